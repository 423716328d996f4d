/*
 * Keeps named colour presets in memory and in a JSON file. Loading falls back to the built-in set
 * when the file is missing or gives no preset, and moves an unusable file aside before a new one
 * is written. Adding, removing and importing change the list in memory first and then rewrite the
 * whole file; a failed write is logged and left as a notice for the caller to take. If an unusable
 * file cannot be moved, a flag blocks these writes. Damaged entries or members are logged and
 * skipped while the rest is kept.
 */
#include "modules/io/color_presets/preset_store.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "core/base/log.h"
#include "core/base/user_error.h"
#include "modules/io/files/file_steps.h"
#include "modules/io/files/safe_write.h"
#include "platform/user_folders.h"

namespace pelmio {
namespace {

constexpr std::string_view TAG = "presets";
/// Free names for an unreadable file are looked for this far.
constexpr int MAX_ASIDE_NAMES = 1000;

std::string bracketed(std::string_view text) { return "「" + std::string(text) + "」"; }

/// The colour of one map entry, or nothing (logged) when it is not three integers 0 … 255.
std::optional<ColorTriple> read_rgb(const nlohmann::json& value, std::string_view where) {
    if (value.is_array() && value.size() == 3) {
        ColorTriple rgb{};
        bool ok = true;
        for (std::size_t i = 0; i < 3 && ok; ++i) {
            const nlohmann::json& c = value[i];
            // The type is tested first, so 255.0, a float in JSON, is refused although its value
            // fits; -1 and 256 fail the range.
            ok = c.is_number_integer() && c.get<long long>() >= 0 && c.get<long long>() <= 255;
            if (ok) rgb[i] = static_cast<int>(c.get<long long>());
        }
        if (ok) return rgb;
    }
    log_line(TAG, std::string(where) + ": 色は 0〜255 の整数 3 つではないため読み飛ばしました: " +
                      value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return std::nullopt;
}

void wrong_type(std::string_view where, std::string_view member, std::string_view expected) {
    log_line(TAG, std::string(where) + ": \"" + std::string(member) + "\" が" + std::string(expected) +
                      "ではないため読み飛ばしました");
}

// No member is required: one that is missing or of the wrong type keeps its default, and a bad
// colour costs its own layer alone. A preset without a usable name comes back with an empty one.
ColorPreset read_preset(const nlohmann::json& object, const std::string& where) {
    ColorPreset preset;
    if (const auto it = object.find("name"); it != object.end()) {
        if (it->is_string()) preset.name = it->get<std::string>();
        else wrong_type(where, "name", "文字列");
    }
    const std::string at = preset.name.empty() ? where : where + " " + bracketed(preset.name);
    if (const auto it = object.find("layer_colors"); it != object.end()) {
        if (it->is_object()) {
            for (const auto& [layer, value] : it->items()) {
                if (const std::optional<ColorTriple> rgb = read_rgb(value, at + " のレイヤ" + bracketed(layer)))
                    preset.layer_colors[layer] = *rgb;
            }
        } else {
            wrong_type(at, "layer_colors", "オブジェクト");
        }
    }
    if (const auto it = object.find("flatten"); it != object.end()) {
        if (it->is_boolean()) preset.flatten = it->get<bool>();
        else wrong_type(at, "flatten", "真偽値");
    }
    return preset;
}

/// Inserts or replaces by name, keeping the place of a replaced preset.
void put(std::vector<ColorPreset>& presets, const ColorPreset& preset) {
    const auto it = std::find_if(presets.begin(), presets.end(),
                                 [&preset](const ColorPreset& p) { return p.name == preset.name; });
    if (it == presets.end()) presets.push_back(preset);
    else *it = preset;
}

/// The whole file, nothing when it cannot be opened or read.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

/// Writes the presets through the safe save, without a backup.
void write_presets(const std::string& path, const std::vector<ColorPreset>& presets) {
    const std::string text = presets_to_json(presets);
    safe_write(
        path,
        [&text](const std::string& part) {
            std::ofstream out(path_from_utf8(part), std::ios::binary | std::ios::trunc);
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            // Closing flushes the buffer, so the test after it also sees a write that fails only
            // then, such as on a full disk.
            out.close();
            if (!out) throw UserError("プリセットファイルを書き込めませんでした: " + part);
        },
        false);
}

} // namespace

std::vector<ColorPreset> builtin_presets() {
    return {
        {"📄 すべて黒 (印刷用)", {{"*", {0, 0, 0}}}, true},
        {"🎨 控えめグレー (薄い)", {{"*", {180, 180, 180}}}, true},
        {"🎨 青系統一", {{"*", {60, 100, 180}}}, true},
        {"🎨 赤強調 (チェック用)", {{"*", {220, 30, 30}}}, true},
        {"🔄 ByLayer 復元 (元色に戻す)", {}, false},
    };
}

std::string presets_to_json(const std::vector<ColorPreset>& presets) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const ColorPreset& p : presets) {
        nlohmann::ordered_json colors = nlohmann::ordered_json::object();
        for (const auto& [layer, rgb] : p.layer_colors) colors[layer] = {rgb[0], rgb[1], rgb[2]};
        nlohmann::ordered_json object;
        object["name"] = p.name;
        object["layer_colors"] = std::move(colors);
        object["flatten"] = p.flatten;
        array.push_back(std::move(object));
    }
    // Invalid UTF-8 in a name is written as a replacement character; the default handler would
    // throw and stop the save.
    return array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<std::vector<ColorPreset>> presets_from_json(std::string_view text, std::string_view source,
                                                          std::size_t* skipped) {
    // With exceptions off, broken JSON comes back as a discarded value. Nothing returned means no
    // list at all, while an empty vector means a list without a usable entry.
    const nlohmann::json parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
    std::vector<ColorPreset> presets;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        const std::string where = std::string(source) + " の " + std::to_string(i + 1) + " 番目";
        if (!parsed[i].is_object()) {
            log_line(TAG, where + " はプリセットのオブジェクトではないため読み飛ばしました");
            // Counts just the entries that are not objects; _load uses it to tell [] from a list
            // like [5].
            if (skipped) ++*skipped;
            continue;
        }
        presets.push_back(read_preset(parsed[i], where));
    }
    return presets;
}

PresetStore::PresetStore(std::optional<std::string> path) {
    if (path) {
        _path = *path;
    } else {
        const QString file = platform::preset_file_path();
        QDir().mkpath(QFileInfo(file).absolutePath());
        _path = file.toStdString();
    }
    _load();
}

void PresetStore::_load() {
    const std::filesystem::path file = path_from_utf8(_path);
    std::error_code error;
    // Only a clear no counts as missing. When the check itself fails the file may exist, so
    // reading it is tried next instead of writing over it.
    if (!std::filesystem::exists(file, error) && !error) {
        _presets = builtin_presets();
        _write();
        return;
    }
    const std::optional<std::string> text = read_file(file);
    std::size_t skipped = 0;
    const std::optional<std::vector<ColorPreset>> read =
        text ? presets_from_json(*text, _path, &skipped) : std::nullopt;
    if (read && !read->empty()) {
        // A name used twice in the file ends up once, at its first place with its last content.
        for (const ColorPreset& p : *read) put(_presets, p);
        return;
    }
    _presets = builtin_presets();
    // "[]" holds nothing to keep; anything else that gave no preset is the
    // user's and is kept beside the new file.
    const bool empty_array = read && skipped == 0;
    // [] is written over in place. [5] and broken JSON go aside first, and if that fails nothing
    // is written.
    if (empty_array || _move_aside()) _write();
}

bool PresetStore::_move_aside() {
    const std::filesystem::path file = path_from_utf8(_path);
    const std::filesystem::path folder = file.parent_path();
    const std::string stem = utf8_from_path(file.stem());
    const std::string ext = utf8_from_path(file.extension());
    std::error_code error;
    for (int n = 1; n <= MAX_ASIDE_NAMES; ++n) {
        // For presets.json the names tried are presets.unreadable.json, presets.unreadable2.json
        // and so on up to 1000; the extension stays last.
        const std::filesystem::path aside =
            folder / path_from_utf8(stem + ".unreadable" + (n > 1 ? std::to_string(n) : std::string()) + ext);
        // A rename can replace an existing file, so a taken name is passed over, and so is one
        // that cannot be checked.
        if (std::filesystem::exists(aside, error) || error) continue;
        std::filesystem::rename(file, aside, error);
        if (error) break;
        log_line(TAG, "読めないプリセットファイル " + _path + " を " + utf8_from_path(aside) + " に移しました");
        _notice = "プリセットファイルを読めなかったため、" + utf8_from_path(aside.filename()) +
                  " という名前で同じフォルダに残し、組み込みのプリセットで始めます。";
        return true;
    }
    log_line(TAG, "読めないプリセットファイル " + _path + " を移せませんでした" +
                      (error ? ": " + error.message() : std::string()));
    _notice = "プリセットファイル " + _path +
              " を読めず、別の名前に移すこともできませんでした。このファイルはそのまま残し、プリセットの変更は保存しません。";
    // From here on _write leaves the file alone; presets can still be changed in memory, and
    // nothing clears the flag again.
    _keep_file = true;
    return false;
}

// Does not pass a failed save on to add, remove or import_json: the change stays in memory and the
// reason goes to the log and the notice.
void PresetStore::_write() {
    if (_keep_file) {
        log_line(TAG, "読めないプリセットファイルを残すため、変更を " + _path + " に書きませんでした");
        return;
    }
    try {
        write_presets(_path, _presets);
    } catch (const std::exception& e) {
        log_line(TAG, "プリセットファイル " + _path + " を書けませんでした: " + e.what());
        _notice = "プリセットファイルを保存できませんでした: " + std::string(e.what());
    }
}

void PresetStore::add(const ColorPreset& preset) {
    put(_presets, preset);
    _write();
}

void PresetStore::remove(const std::string& name) {
    std::erase_if(_presets, [&name](const ColorPreset& p) { return p.name == name; });
    _write();
}

std::optional<ColorPreset> PresetStore::get(const std::string& name) const {
    for (const ColorPreset& p : _presets)
        if (p.name == name) return p;
    return std::nullopt;
}

std::vector<std::string> PresetStore::names() const {
    std::vector<std::string> out;
    out.reserve(_presets.size());
    for (const ColorPreset& p : _presets) out.push_back(p.name);
    return out;
}

int PresetStore::export_json(const std::string& path) const {
    try {
        // Goes past _write, so an export still works, and reports failure by exception, while the
        // store's own file is being kept untouched.
        write_presets(path, _presets);
    } catch (const std::exception& e) {
        throw UserError("プリセットを書き出せませんでした: " + std::string(e.what()));
    }
    return static_cast<int>(_presets.size());
}

int PresetStore::import_json(const std::string& path) {
    const std::optional<std::string> text = read_file(path_from_utf8(path));
    if (!text) throw UserError("プリセットファイルを読めませんでした: " + path);
    const std::optional<std::vector<ColorPreset>> read = presets_from_json(*text, path);
    // Both refusals come before the first put, so an unusable file leaves the presets as they
    // were.
    if (!read) throw UserError("プリセットの一覧 (JSON の配列) として読めないファイルです: " + path);
    int taken = 0;
    for (const ColorPreset& p : *read) {
        // Nameless presets cannot be told apart, and put would merge them into one; they are left
        // out and not counted. A name that occurs twice in the file counts twice.
        if (p.name.empty()) continue;
        put(_presets, p);
        ++taken;
    }
    _write();
    return taken;
}

// Hands the notice out once: a second call gives an empty text until a new notice is set.
std::string PresetStore::take_notice() { return std::exchange(_notice, std::string()); }

} // namespace pelmio
