#include "modules/io/dxf_load/dwg_document.h"

#include "core/base/log.h"
#include "core/base/user_error.h"
#include "dxf/io/dxf_version.h"
#include "modules/io/dxf_load/detect_encoding.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "modules/io/dwg/dwg_versions.h"
#include "modules/io/dxf_load/sanitize.h"
#include "modules/io/files/file_steps.h"

#include <any>
#include <variant>
#include <filesystem>

namespace pelmio {

namespace {

// True when the dwg2dxf converter wrote R2007 or later, which is UTF-8 by
// definition; the bundled program writes R2018 without saying so.
bool utf8_output(const DwgInfo& info) {
    const auto out = info.find("out_version");
    if (out == info.end() || !std::holds_alternative<std::string>(out->second)) return true;
    const auto version = dxf::parse_version(std::get<std::string>(out->second));
    return !version || *version >= dxf::R2007;
}

std::unique_ptr<dxf::Document> read_conversion(const std::string& dwg, DwgConversion conversion) {
    const auto reader = conversion.info.find("reader");
    const bool bundled = reader != conversion.info.end() && reader->second == DwgValue(std::string("acadsharp"));
    // The bundled converter writes R2018 in UTF-8. An older version (a
    // converter that keeps the DWG's own) and ODA's output name their own
    // code page, so the library chooses. Text of a damaged DWG that does
    // not come out as UTF-8 is read through the code page.
    const bool utf8 = bundled && utf8_output(conversion.info);
    DecodedRead read;
    try {
        read = read_dxf_decoded(conversion.dxf_path, utf8 ? std::optional<std::string>("utf-8") : std::nullopt,
                                dxf::DecodeErrors::Fallback);
    } catch (const UserError&) {
        throw;
    } catch (const std::exception& e) {
        // A damaged DWG often converts into a damaged DXF: recovery reads what it can.
        read.doc = recover_dxf(conversion.dxf_path, utf8 ? "utf-8" : detect_encoding(conversion.dxf_path));
        if (!read.doc) throw read_failure(dwg, "DWG を変換した DXF を読み込めませんでした。", e.what());
        log_line("dwg", "converted DXF of " + dwg + " recovered: " + e.what());
    }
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
        if (!error) name = absolute;
    }
    name.replace_extension(".dxf");
    read.doc->set_filename(name);
    read.doc->app_data()[DWG_INFO_KEY] = std::move(info);
    return std::move(read.doc);
}

} // namespace

std::unique_ptr<dxf::Document> read_dwg_document(const std::string& dwg, const CancelTest& cancel) {
    DwgReadRoute route;
    route.converters = dwg_converters();
    route.preference = reader_preference();
    return read_dwg_document(dwg, cancel, route);
}

std::unique_ptr<dxf::Document> read_dwg_document(const std::string& dwg, const CancelTest& cancel,
                                                 const DwgReadRoute& route) {
    try {
        return read_conversion(dwg, read_dwg_file(dwg, cancel, route));
    } catch (const UserError&) {
        throw;
    } catch (const DwgCancelled&) {
        throw;
    } catch (const std::exception& e) {
        // What no step explained still reaches the user in Japanese, its own words as the detail.
        log_line("dwg", "reading " + dwg + " failed: " + e.what());
        throw read_failure(dwg, "図面を読み込めませんでした。", e.what());
    }
}

const DwgInfo* dwg_info(const dxf::Document& doc) {
    const auto found = doc.app_data().find(DWG_INFO_KEY);
    if (found == doc.app_data().end()) return nullptr;
    return std::any_cast<DwgInfo>(&found->second);
}

DwgLosses dwg_losses(const DwgInfo& info) {
    const auto counts = [&info](const char* key) {
        const auto found = info.find(key);
        if (found == info.end() || !std::holds_alternative<std::string>(found->second)) return std::map<std::string, int>{};
        return parse_counts_text(std::get<std::string>(found->second));
    };
    return {counts("left_out"), counts("simplified")};
}

} // namespace pelmio
