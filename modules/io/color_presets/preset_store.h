#pragma once
// Colour presets: named sets of layer colours, optionally with the
// instruction to write the layer colours into the entities that follow their
// layer. One JSON file per user keeps them; every change is written at once.
#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmio {

/// Red, green and blue, each 0 … 255.
using ColorTriple = std::array<int, 3>;

struct ColorPreset {
    std::string name;
    /// Layer name → colour; "*" stands for every layer the map does not name.
    std::map<std::string, ColorTriple> layer_colors;
    /// Afterwards also give every by-layer model-space entity its layer's colour.
    bool flatten = false;
};

/// The five presets a new store starts with, in their order.
std::vector<ColorPreset> builtin_presets();

/// The file text of `presets`: one JSON array, indent 2, members "name",
/// "layer_colors", "flatten" in this order, non-ASCII characters as they are.
std::string presets_to_json(const std::vector<ColorPreset>& presets);

/// The presets of a file's text, nothing when the text is no JSON array.
/// Elements that are not objects, members of the wrong JSON type and colours
/// that are not three integers 0 … 255 are skipped, each logged with
/// "[presets]" and `source`; a missing member takes its default. `skipped`
/// counts the elements that were no objects.
std::optional<std::vector<ColorPreset>> presets_from_json(std::string_view text, std::string_view source,
                                                          std::size_t* skipped = nullptr);

class PresetStore {
public:
    /// Loads the file at `path` (UTF-8), by default platform::preset_file_path()
    /// (whose folder is then created). A missing file, or one holding "[]",
    /// gets the built-in presets written into it. A file that cannot be read
    /// is moved aside to a free name beside it before anything is written
    /// there, and the store starts from the built-in presets.
    explicit PresetStore(std::optional<std::string> path = std::nullopt);

    /// Inserts the preset, or replaces the one of its name in its place; writes.
    void add(const ColorPreset& preset);
    /// Drops the preset of that name when there is one; writes either way.
    void remove(const std::string& name);
    std::optional<ColorPreset> get(const std::string& name) const;
    /// The names in store order.
    std::vector<std::string> names() const;

    /// Writes every preset to `path` in the file format; the number written.
    /// Throws UserError when the file cannot be written.
    int export_json(const std::string& path) const;
    /// Takes every preset of the file at `path` that has a name (replacing
    /// presets of the same name) and writes the store once; the number taken.
    /// Throws UserError when the file cannot be read as a preset array.
    int import_json(const std::string& path);

    const std::string& path() const noexcept { return _path; }
    /// What the user should be told about the preset file (an unreadable
    /// file moved aside, a write that failed), once: empty afterwards.
    std::string take_notice();

private:
    void _load();
    /// Moves the unreadable file aside; false when it had to stay.
    bool _move_aside();
    /// Writes the store's file; a failure is logged and kept as the notice.
    void _write();

    std::string _path;
    std::vector<ColorPreset> _presets;
    std::string _notice;
    /// The unreadable file could not be moved aside: it is never written over.
    bool _keep_file = false;
};

} // namespace pelmio
