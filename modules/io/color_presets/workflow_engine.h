#pragma once
// The quick colour workflow on a drawing file that is not open in a tab:
// read it, apply a preset directly (no history: the drawing is dropped after
// the run), and write it back. A DXF is written over itself through the safe
// save; a DWG or JWW source is never written, the result goes into a new DXF
// beside it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/history/command.h"
#include "dxf/document/document.h"
#include "modules/io/color_presets/preset_store.h"
#include "modules/io/files/safe_write.h"

namespace pelmio {

/// The name part added to a DXF written beside a DWG or JWW source that
/// already has a DXF of its own name.
inline constexpr const char* RECOLOR_SUFFIX = "_色編集";

class WorkflowEngine {
public:
    /// Reads the drawing with the common reader (DXF, DWG, JWW); its errors
    /// pass on, and a failed read keeps the drawing and path loaded before.
    dxf::Document& load(const std::string& path);
    /// The layer colours, then the flattening when the preset asks for it,
    /// carried out on the loaded drawing; the commands that ran, in order.
    /// Throws UserError, changing nothing, when the preset has colours and
    /// the drawing's version cannot keep true colours (before R2004).
    std::vector<CommandPtr> apply_preset(const ColorPreset& preset);
    /// Writes the loaded drawing as DXF to `path`, through the safe save without a backup.
    void save(const std::string& path);
    /// Writes the drawing back: over a DXF source (with a ".bak" when
    /// `backup`, or when the setting says so if `backup` is nothing), else
    /// into a free DXF name beside the source. The path written.
    std::string save_inplace(std::optional<bool> backup = std::nullopt);

    /// The DXF a DWG or JWW source is written to: "{stem}.dxf", else
    /// "{stem}_色編集.dxf", "{stem}_色編集2.dxf", … whichever does not exist yet.
    static std::string free_dxf_path(const std::string& source);
    /// Whether two paths name the same file, compared absolute and with the
    /// platform's case rules.
    static bool same_file(const std::string& a, const std::string& b);

    std::unique_ptr<dxf::Document> doc;
    std::optional<std::string> filepath;
    /// The result of the last safe save over a DXF source.
    std::optional<SaveResult> last_save;

private:
    dxf::Document& _loaded() const;
};

} // namespace pelmio
