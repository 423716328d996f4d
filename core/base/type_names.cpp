/*
 * Maps DXF type names to the Japanese names shown to the user. The three name functions look up a
 * row through find_type_names and differ in which column they prefer and in what they return for a
 * type without a row. An empty column falls back to the row's plain name, so a new row needs only
 * its type and name filled in.
 */
#include "core/base/type_names.h"

#include <algorithm>
#include <cctype>

namespace pelmio {

// An empty list label or outline name is the name: only the entries that a
// list must tell apart from their neighbours, or that the outline tools call
// otherwise, say more.
const std::array<TypeNameRow, 42> TYPE_NAMES = {{
    {"LINE", "線", "直線"},
    {"XLINE", "構築線", ""},
    {"RAY", "放射線", ""},
    {"POINT", "点", ""},
    {"CIRCLE", "円", ""},
    {"ARC", "円弧", ""},
    {"ELLIPSE", "楕円", ""},
    {"SPLINE", "スプライン", ""},
    {"LWPOLYLINE", "ポリライン", "", "折れ線"},
    {"POLYLINE", "ポリライン", "ポリライン (旧形式)"},
    {"VERTEX", "頂点", ""},
    {"SEQEND", "頂点列の終わり", ""},
    {"TEXT", "文字", "テキスト"},
    {"MTEXT", "文字", "マルチテキスト"},
    {"ATTRIB", "属性", ""},
    {"ATTDEF", "属性定義", ""},
    {"SHAPE", "シェイプ", ""},
    {"INSERT", "ブロック", "図形・ブロック"},
    {"BLOCK", "ブロック定義の始まり", ""},
    {"ENDBLK", "ブロック定義の終わり", ""},
    {"SOLID", "塗り", "塗り (4 点)"},
    {"TRACE", "塗り", "塗り (太線)"},
    {"3DFACE", "3D 面", ""},
    {"HATCH", "ハッチ", ""},
    {"MPOLYGON", "ハッチ", "ハッチ (多角形)"},
    {"IMAGE", "画像", ""},
    {"WIPEOUT", "マスク", ""},
    {"VIEWPORT", "ビューポート", ""},
    {"DIMENSION", "寸法", ""},
    {"ARC_DIMENSION", "弧長寸法", ""},
    {"LARGE_RADIAL_DIMENSION", "寸法", "寸法 (大半径)"},
    {"LEADER", "引出線", ""},
    {"MULTILEADER", "引出線", "引出線 (マルチ)"},
    {"MLEADER", "引出線", "引出線 (マルチ)"},
    {"MLINE", "マルチライン", ""},
    {"TOLERANCE", "幾何公差", ""},
    {"3DSOLID", "3D ソリッド", ""},
    {"REGION", "領域", ""},
    {"BODY", "ボディ", ""},
    {"ACAD_TABLE", "表", ""},
    {"ACAD_PROXY_ENTITY", "プロキシ図形", ""},
    {"OLE2FRAME", "OLE オブジェクト", ""},
}};

// The key is put in capitals before the search, so "mtext" finds MTEXT; rows must therefore hold
// their type in capitals. The result points into the constant table, needs no release, and is null
// for an unknown type.
const TypeNameRow* find_type_names(std::string_view dxftype) {
    std::string key(dxftype);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const auto it = std::find_if(TYPE_NAMES.begin(), TYPE_NAMES.end(),
                                 [&](const TypeNameRow& row) { return row.type == key; });
    return it == TYPE_NAMES.end() ? nullptr : &*it;
}

std::string type_name(std::string_view dxftype) {
    const TypeNameRow* row = find_type_names(dxftype);
    return row ? std::string(row->name) : std::string("図形");
}

std::string type_list_label(std::string_view dxftype) {
    const TypeNameRow* row = find_type_names(dxftype);
    // An unknown type is listed under its own name, spelled as passed in, so that different
    // unknown types stay distinguishable.
    if (!row) return std::string(dxftype);
    return std::string(row->list_label.empty() ? row->name : row->list_label);
}

std::string type_outline_name(std::string_view dxftype) {
    const TypeNameRow* row = find_type_names(dxftype);
    // Here an unknown type gets the generic name from type_name instead of its DXF name.
    if (!row) return type_name(dxftype);
    // LWPOLYLINE gives "折れ線" here, while its list label is empty and so reads "ポリライン".
    return std::string(row->outline_name.empty() ? row->name : row->outline_name);
}

} // namespace pelmio
