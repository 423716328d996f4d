/*
 * Turns a DWG file into a loaded document by way of a converted DXF. Both read_dwg_document
 * overloads run the conversion and hand its result to read_conversion, which loads the DXF, adds
 * its own figures to the conversion's info and stores that info in the document's app data.
 * dwg_info later finds it there under the same key.
 */
#include "modules/dxf_load/dwg_document.h"

#include "core/base/user_error.h"
#include "dxf/dxf_version.h"
#include "modules/dxf_load/load_dxf.h"
#include "modules/dxf_load/sanitize.h"
#include "modules/files/file_steps.h"

#include <any>
#include <filesystem>

namespace pelmio {

namespace {

std::unique_ptr<dxf::Document> read_conversion(const std::string& dwg, DwgConversion conversion) {
    const auto reader = conversion.info.find("reader");
    const bool bundled = reader != conversion.info.end() && reader->second == DwgValue(std::string("acadsharp"));
    DecodedRead read;
    try {
        // The bundled converter always writes R2018 in UTF-8; ODA's output
        // names its own code page, so the library chooses.
        read = read_dxf_decoded(conversion.dxf_path, bundled ? std::optional<std::string>("utf-8") : std::nullopt);
    } catch (const UserError&) {
        // A UserError already carries text meant for the user, so it passes unwrapped; other
        // exceptions gain the drawing's file name.
        throw;
    } catch (const std::exception& e) {
        throw UserError("DWG を変換した DXF を読み込めませんでした (" + utf8_from_path(path_from_utf8(dwg).filename()) +
                        ")。\n(" + e.what() + ")");
    }
    // The iterator `reader` points into conversion.info, so `bundled` has to be settled before
    // this move.
    DwgInfo info = std::move(conversion.info);
    if (bundled) {
        const SanitizeCounts counts = sanitize(*read.doc);
        info["thickness0"] = static_cast<long long>(counts.thickness0);
        info["decoded"] = static_cast<long long>(counts.decoded);
    } else {
        info["out_version"] = dxf::version_code(read.doc->dxfversion());
    }
    info["unescaped"] = static_cast<long long>(read.count);
    std::filesystem::path name = path_from_utf8(dwg);
    if (!bundled) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(name, error);
        // When no absolute path can be formed, the name stays as given.
        if (!error) name = absolute;
    }
    // Only the document's name changes, from plan.dwg to plan.dxf; no file is renamed here.
    name.replace_extension(".dxf");
    read.doc->set_filename(name);
    read.doc->app_data()[DWG_INFO_KEY] = std::move(info);
    return std::move(read.doc);
}

} // namespace

std::unique_ptr<dxf::Document> read_dwg_document(const std::string& dwg, const CancelTest& cancel) {
    return read_conversion(dwg, read_dwg_file(dwg, cancel));
}

std::unique_ptr<dxf::Document> read_dwg_document(const std::string& dwg, const CancelTest& cancel,
                                                 const DwgReadRoute& route) {
    return read_conversion(dwg, read_dwg_file(dwg, cancel, route));
}

const DwgInfo* dwg_info(const dxf::Document& doc) {
    const auto found = doc.app_data().find(DWG_INFO_KEY);
    if (found == doc.app_data().end()) return nullptr;
    // The pointer form of any_cast yields null for an entry of another type instead of throwing.
    // The result points into the document, which keeps ownership.
    return std::any_cast<DwgInfo>(&found->second);
}

} // namespace pelmio
