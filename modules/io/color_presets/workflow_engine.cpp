#include "modules/io/color_presets/workflow_engine.h"

#include <QString>

#include <filesystem>
#include <system_error>

#include "core/base/user_error.h"
#include "core/commands/property_commands.h"
#include "core/history/edit_transaction.h"
#include "dxf/document/writer.h"
#include "dxf/io/dxf_version.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "modules/io/files/file_steps.h"
#include "modules/io/recent/recent_files.h"

namespace pelmio {
namespace {

constexpr const char* NO_DRAWING = "色を変える図面が読み込まれていません。先に図面を読み込んでください。";
/// Numbered names are tried this far before the folder counts as full.
constexpr int MAX_NAME_NUMBER = 10000;

bool is_dxf(const std::filesystem::path& path) {
    return QString::fromStdString(utf8_from_path(path.extension())).compare(QStringLiteral(".dxf"), Qt::CaseInsensitive) == 0;
}

/// Writes the drawing through the safe save. The library takes the written
/// (temporary) file as the drawing's name: afterwards it is `target` on
/// success and what it was before on failure.
SaveResult write_drawing(dxf::Document& doc, const std::string& target, bool backup) {
    const std::filesystem::path before = doc.filename();
    EditTransaction naming("color_presets");
    naming.on_rollback("the drawing's name", [&] { doc.set_filename(before); });
    SaveResult result =
        safe_write(target, [&doc](const std::string& part) { dxf::saveas(doc, path_from_utf8(part)); }, backup);
    doc.set_filename(path_from_utf8(target));
    naming.commit();
    return result;
}

} // namespace

dxf::Document& WorkflowEngine::_loaded() const {
    if (!doc) throw UserError(NO_DRAWING);
    return *doc;
}

dxf::Document& WorkflowEngine::load(const std::string& path) {
    std::unique_ptr<dxf::Document> read = load_dxf(path);
    doc = std::move(read);
    filepath = path;
    return *doc;
}

std::vector<CommandPtr> WorkflowEngine::apply_preset(const ColorPreset& preset) {
    dxf::Document& drawing = _loaded();
    // Layer colours are true colours, which a file before R2004 cannot hold:
    // written back, the layers would keep their old colours and flattened
    // entities would turn BYBLOCK. Refused before anything changes.
    if (!preset.layer_colors.empty() && drawing.dxfversion() < dxf::R2004) {
        throw UserError("この図面は " + dxf::version_release(drawing.dxfversion()) +
                        " 形式の DXF のため、RGB の色を保存できません。「DXFバージョン指定で保存...」で R2004 "
                        "以降の形式にしてから実行してください。");
    }
    std::vector<CommandPtr> done;
    if (!preset.layer_colors.empty()) {
        auto colors = std::make_shared<BatchLayerColorCommand>(&drawing, preset.layer_colors);
        colors->execute();
        done.push_back(colors);
    }
    if (preset.flatten) {
        auto flatten = std::make_shared<FlattenColorCommand>(&drawing);
        flatten->execute();
        done.push_back(flatten);
    }
    return done;
}

void WorkflowEngine::save(const std::string& path) { write_drawing(_loaded(), path, false); }

std::string WorkflowEngine::free_dxf_path(const std::string& source) {
    const std::filesystem::path src = path_from_utf8(source);
    const std::filesystem::path folder = src.parent_path();
    const std::string stem = utf8_from_path(src.stem());
    std::error_code error;
    for (int n = 0; n <= MAX_NAME_NUMBER; ++n) {
        std::string name = stem;
        if (n >= 1) name += RECOLOR_SUFFIX;
        if (n >= 2) name += std::to_string(n);
        const std::filesystem::path candidate = folder / path_from_utf8(name + ".dxf");
        if (!std::filesystem::exists(candidate, error) && !error) return utf8_from_path(candidate);
    }
    throw UserError("保存先の DXF の名前を決められませんでした (" + utf8_from_path(folder) +
                    " に同じ名前のファイルが多すぎるか、フォルダを調べられません)。");
}

bool WorkflowEngine::same_file(const std::string& a, const std::string& b) {
    return fold_path(resolved_path(QString::fromStdString(a))) == fold_path(resolved_path(QString::fromStdString(b)));
}

std::string WorkflowEngine::save_inplace(std::optional<bool> backup) {
    dxf::Document& drawing = _loaded();
    if (!filepath) throw UserError(NO_DRAWING);
    if (!is_dxf(path_from_utf8(*filepath))) {
        // The source stays as it is: a JWW or DWG is never written over.
        const std::string target = free_dxf_path(*filepath);
        write_drawing(drawing, target, false);
        return target;
    }
    const bool make_bak = backup.value_or(make_bak_enabled());
    last_save = write_drawing(drawing, *filepath, make_bak);
    return *filepath;
}

} // namespace pelmio
