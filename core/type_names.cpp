/*
 * Finds the Japanese name of a DXF type by upper-casing the given name and searching a fixed table
 * from front to back, with a general word when nothing matches.
 */
#include "core/type_names.h"

#include <algorithm>
#include <cctype>

namespace pelmio {

// Keys must be upper case to match the upper-cased lookup. The size is repeated in the header's
// declaration and must change together with it.
const std::pair<std::string_view, std::string_view> TYPE_NAMES[26] = {
    {"LINE", "線"},          {"ARC", "円弧"},           {"CIRCLE", "円"},
    {"ELLIPSE", "楕円"},     {"SPLINE", "スプライン"},   {"LWPOLYLINE", "ポリライン"},
    {"POLYLINE", "ポリライン"}, {"POINT", "点"},           {"TEXT", "文字"},
    {"MTEXT", "文字"},       {"ATTRIB", "属性"},         {"ATTDEF", "属性定義"},
    {"INSERT", "ブロック"},  {"DIMENSION", "寸法"},      {"ARC_DIMENSION", "弧長寸法"},
    {"LEADER", "引出線"},    {"MLEADER", "引出線"},      {"HATCH", "ハッチ"},
    {"SOLID", "塗り"},       {"TRACE", "塗り"},          {"3DFACE", "面"},
    {"WIPEOUT", "マスク"},   {"IMAGE", "画像"},          {"XLINE", "構築線"},
    {"RAY", "放射線"},       {"REGION", "領域"},
};

std::string type_name(std::string_view dxftype) {
    std::string key(dxftype);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (const auto& [type, name] : TYPE_NAMES) {
        if (type == key) return std::string(name);
    }
    return "図形";
}

} // namespace pelmio
