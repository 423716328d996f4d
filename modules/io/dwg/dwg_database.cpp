/*
 * Builds a DXF document from a JSON drawing database and words what was lost on the way.
 * build_dwg_document_file parses and checks the file, then build_dwg_document creates an R2018
 * document and has build_tables_and_blocks fill it through a Build given that document and both
 * loss maps. The dwgdb readers fetch typed values and use a fallback where a field is missing or
 * of the wrong type; need_point throws instead. Loss counts become compact text, which
 * parse_counts_text can read back, or Japanese messages.
 */
#include "modules/io/dwg/dwg_database.h"

#include "core/base/log.h"
#include "core/base/type_names.h"
#include "dxf/entities/colors.h"
#include "dxf/math/angles.h"
#include "modules/io/dwg/dwg_database_parts.h"
#include "modules/io/files/file_steps.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace pelmio {

namespace dwgdb {

namespace {

// Folds a non-object, an absent key and a JSON null into one nullptr, so the readers below handle
// a single missing case. The pointer refers into `object` and must not outlive it.
const json* member(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

} // namespace

double number(const json& object, std::string_view key, double fallback) {
    const json* value = member(object, key);
    if (!value || !value->is_number()) return fallback;
    const double v = value->get<double>();
    // Only the value read is tested for being finite, not the fallback, which lets point() pass
    // NAN as a marker for a missing coordinate.
    return std::isfinite(v) ? v : fallback;
}

std::int64_t integer(const json& object, std::string_view key, std::int64_t fallback) {
    const json* value = member(object, key);
    if (!value) return fallback;
    if (value->is_number_integer()) return value->get<std::int64_t>();
    // Reals round to the nearest integer with halves away from zero, so 2.5 gives 3 and -2.5 gives
    // -3.
    if (value->is_number()) return static_cast<std::int64_t>(std::llround(value->get<double>()));
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    return fallback;
}

std::string text(const json& object, std::string_view key, std::string_view fallback) {
    const json* value = member(object, key);
    if (!value || !value->is_string()) return std::string(fallback);
    return value->get<std::string>();
}

bool flag(const json& object, std::string_view key, bool fallback) {
    const json* value = member(object, key);
    if (!value) return fallback;
    if (value->is_boolean()) return value->get<bool>();
    // Any nonzero number counts as true, so flags written as 0 and 1 work like booleans.
    if (value->is_number()) return value->get<double>() != 0;
    return fallback;
}

// x and y are required, while a missing z becomes 0: {"x":1,"y":2} gives (1, 2, 0), and {"x":1}
// gives no point.
std::optional<dxf::Vec3> point(const json& object, std::string_view key) {
    const json* value = member(object, key);
    if (!value || !value->is_object()) return std::nullopt;
    const double x = number(*value, "x", NAN);
    const double y = number(*value, "y", NAN);
    const double z = number(*value, "z", 0.0);
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return dxf::Vec3{x, y, z};
}

// For geometry that makes no sense without the point: the exception names the key instead of
// letting a made-up position through.
dxf::Vec3 need_point(const json& object, std::string_view key) {
    if (const auto p = point(object, key)) return *p;
    throw std::invalid_argument("no point '" + std::string(key) + "'");
}

double degrees(double radians) { return radians * 180.0 / dxf::PI; }

// Codes that match no case give -1, the DXF value for BYLAYER, which common_attribs then leaves
// unwritten.
int lineweight_from_dwg(std::int64_t code) {
    // Codes 0–23 index the standard lineweights.
    const auto& weights = dxf::colors::standard_lineweights();
    if (code >= 0 && code < static_cast<std::int64_t>(weights.size())) return weights[static_cast<std::size_t>(code)];
    if (code == 30) return -2;
    if (code == 31) return -3;
    // In this range the code is already the lineweight itself, so 50 stays 50.
    if (code > 31 && code <= 211) return static_cast<int>(code);
    return -1;
}

dxf::DxfAttribs common_attribs(const Build& build, const json& entity) {
    dxf::DxfAttribs attribs;
    const std::string layer = text(entity, "layer", "0");
    // The fallback of text() covers a missing name but not an empty string, which therefore needs
    // its own test to end up on layer "0".
    attribs["layer"] = layer.empty() ? std::string("0") : layer;
    const std::int64_t aci = integer(entity, "colorIndex", 256);
    // 256 is BYLAYER in DXF; it stands in for a missing index and for one outside 0 to 256.
    attribs["color"] = aci >= 0 && aci <= 256 ? aci : std::int64_t{256};
    if (const json* rgb = member(entity, "color"); rgb && rgb->is_number()) {
        // Keeps the low 24 bits, the red, green and blue bytes: 0xC2FF8000 becomes 0xFF8000. The
        // indexed color set above stays beside it.
        attribs["true_color"] = integer(entity, "color") & 0xFFFFFF;
    }
    const std::string linetype = text(entity, "lineType");
    // A linetype is named only if the document already has it, so the linetype table must be
    // filled before entities come through here; otherwise the attribute is silently dropped.
    if (!linetype.empty() && build.doc.linetypes().has(linetype)) attribs["linetype"] = linetype;
    // The default code 29 maps to -1, so an entity without a lineweight gets no attribute.
    const int weight = lineweight_from_dwg(integer(entity, "lineweight", 29));
    if (weight != -1) attribs["lineweight"] = std::int64_t{weight};
    // A scale of zero or below is ignored like the default 1.0, leaving the attribute out.
    if (const double scale = number(entity, "lineTypeScale", 1.0); scale != 1.0 && scale > 0) attribs["ltscale"] = scale;
    if (!flag(entity, "isVisible", true)) attribs["invisible"] = std::int64_t{1};
    // 0 by layer, 1 by block, 3 an own alpha value.
    const std::int64_t transparency = integer(entity, "transparencyType");
    if (transparency == 1) attribs["transparency"] = std::int64_t{0x01000000};
    // The alpha value fills the low byte under the type bits: 128 gives 0x02000080. Type 0 writes
    // nothing, which leaves the entity by layer.
    if (transparency == 3) attribs["transparency"] = std::int64_t{0x02000000} | (integer(entity, "transparency") & 0xFF);
    return attribs;
}

} // namespace dwgdb

DwgDatabaseBuild build_dwg_document(const nlohmann::json& database) {
    DwgDatabaseBuild result;
    result.doc = dxf::new_document(dxf::R2018, dxf::DocumentSetup::Minimal);
    dwgdb::Build build{*result.doc, result.left_out, result.simplified, {}, {}, {}, {}, {}, {}};
    dwgdb::build_tables_and_blocks(build, database);
    // Entities the reader read but could not hand over count as left out too.
    if (const auto lost = database.find("readerLeftOut"); lost != database.end() && lost->is_object()) {
        for (const auto& [type, count] : lost->items()) {
            // Adds to what the build itself left out: 2 there and 3 from the reader make 5 under
            // that type. Zero, negative and non-integer counts are skipped.
            if (count.is_number_integer() && count.get<int>() > 0) result.left_out[type] += count.get<int>();
        }
    }
    if (!result.left_out.empty()) log_line("dwg", "left out of the drawing: " + counts_text(result.left_out));
    if (!result.simplified.empty()) {
        log_line("dwg", "carried as lines and text only: " + counts_text(result.simplified));
    }
    return result;
}

DwgDatabaseBuild build_dwg_document_file(const std::string& json_path) {
    // Binary mode hands the parser the bytes as written, without newline translation.
    std::ifstream in(path_from_utf8(json_path), std::ios::binary);
    if (!in) throw std::runtime_error("the DWG reader's output cannot be opened: " + json_path);
    nlohmann::json database;
    try {
        database = nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& e) {
        // The parser's words say where and why, for the log and the box's details.
        throw std::runtime_error("the DWG reader's output is not a drawing database: " + std::string(e.what()));
    }
    // Valid JSON is not enough: an object without "tables" is refused here, before a document is
    // created.
    if (!database.is_object() || !database.contains("tables")) {
        throw std::runtime_error("the DWG reader's output is not a drawing database: it holds no tables");
    }
    return build_dwg_document(database);
}

std::string counts_text(const std::map<std::string, int>& counts) {
    std::string out;
    for (const auto& [type, count] : counts) {
        out += (out.empty() ? "" : ", ") + type + " " + std::to_string(count);
    }
    return out;
}

// Gives an empty note when nothing was lost, and otherwise one line for each non-empty map, the
// simplified entities first.
std::string dwg_build_note(const DwgDatabaseBuild& build) {
    std::string note;
    if (!build.simplified.empty()) {
        note += "次の要素は線と文字だけで取り込みました (矢印などは省かれています): " + counts_text(build.simplified) + "。";
    }
    if (!build.left_out.empty()) {
        note += std::string(note.empty() ? "" : "\n") + "次の要素は取り込めませんでした: " + counts_text(build.left_out) + "。";
    }
    return note;
}

std::map<std::string, int> parse_counts_text(std::string_view text) {
    std::map<std::string, int> counts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(", ", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = text.substr(start, end - start);
        // The last blank is the divider because kinds may contain blanks themselves: "LAYER
        // property 3" splits into "LAYER property" and 3.
        const size_t blank = piece.rfind(' ');
        if (blank != std::string_view::npos && blank > 0) {
            int count = 0;
            const std::string_view digits = piece.substr(blank + 1);
            const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
            if (ec == std::errc() && ptr == digits.data() + digits.size() && count > 0) {
                counts[std::string(piece.substr(0, blank))] += count;
            }
        }
        // Skips the two-character separator; after the last piece this passes the end of the text
        // and stops the loop.
        start = end + 2;
    }
    return counts;
}

int DwgLosses::total() const {
    int n = 0;
    for (const auto& [kind, count] : left_out) n += count;
    for (const auto& [kind, count] : simplified) n += count;
    return n;
}

namespace {

// A loss is counted under a drawn entity's DXF type, which is named as the
// rest of the program names it, or under one of the kinds below: parts of
// tables and settings, and entity kinds the drawing library does not read.
// "BLOCK" here counts whole block definitions, not the entity that opens one.
std::string kind_label(const std::string& kind) {
    static const std::map<std::string, std::string> other_kinds = {
        {"ARCALIGNEDTEXT", "円弧沿い文字"},
        {"BLOCK", "ブロック定義"},
        {"DIMSTYLE", "寸法スタイル"},
        {"DIMSTYLE variable", "寸法スタイルの設定値"},
        {"LAYER property", "レイヤの設定"},
        {"LAYOUT", "レイアウト"},
        {"LIGHT", "照明"},
        {"LTYPE", "線種"},
        {"LTYPE text or shape element", "線種の文字・シェイプ要素"},
        {"OLEFRAME", "OLE オブジェクト"},
        {"POLYLINE_MESH", "ポリゴンメッシュ"},
        {"POLYLINE_PFACE", "ポリフェイスメッシュ"},
        {"PROXY_ENTITY", "プロキシ図形"},
        {"SECTIONOBJECT", "断面オブジェクト"},
        {"STYLE", "文字スタイル"},
        {"TABLE", "表"},
    };
    // This table is asked before the program's own type names, so its wording wins for a kind
    // known to both. The raw kind follows in parentheses, as in "線種 (LTYPE)"; an unknown kind
    // appears alone.
    if (const auto found = other_kinds.find(kind); found != other_kinds.end()) return found->second + " (" + kind + ")";
    if (find_type_names(kind)) return type_name(kind) + " (" + kind + ")";
    return kind;
}

} // namespace

std::string dwg_loss_status(const DwgLosses& losses) {
    return "DWG から一部の図形を移せませんでした（" + std::to_string(losses.total()) + " 件）";
}

std::string dwg_loss_details(const DwgLosses& losses) {
    std::string text;
    // The newline goes before every line but the first, so the text never ends in one, and with no
    // losses it stays empty.
    const auto add = [&](const std::string& line) { text += (text.empty() ? "" : "\n") + line; };
    if (!losses.left_out.empty()) {
        add("取り込めなかったもの:");
        for (const auto& [kind, count] : losses.left_out) add("・" + kind_label(kind) + ": " + std::to_string(count) + " 件");
    }
    if (!losses.simplified.empty()) {
        add("線と文字だけで取り込んだもの (矢印などは省かれています):");
        for (const auto& [kind, count] : losses.simplified) {
            add("・" + kind_label(kind) + ": " + std::to_string(count) + " 件");
        }
    }
    return text;
}

} // namespace pelmio
