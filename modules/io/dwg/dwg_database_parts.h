#pragma once
// Shared by the two halves of the DWG database step (tables and entities):
// reading the JSON's values and the entity properties every type has.
#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "dxf/named/images.h"

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pelmio::dwgdb {

using nlohmann::json;

/// The database's IMAGEDEF objects by handle, with the key each one has in
/// the image dictionary; a definition is made when an IMAGE first names it.
struct ImageDefinitions {
    std::unordered_map<std::string, const json*> sources;
    std::unordered_map<std::string, std::string> keys;
    std::unordered_map<std::string, dxf::ImageDefPtr> made;
    std::set<std::string> keys_taken;
};

/// The document under construction and the counts of what could not be carried.
struct Build {
    dxf::Document& doc;
    std::map<std::string, int>& left_out;
    std::map<std::string, int>& simplified;
    /// Text style names by the handle the reader gives (MULTILEADER names its style by handle).
    std::unordered_map<std::string, std::string> style_by_handle;
    ImageDefinitions images;
    /// Linetype and block names by the handle the reader gives (MULTILEADER names them by handle).
    std::unordered_map<std::string, std::string> linetype_by_handle;
    std::unordered_map<std::string, std::string> block_by_handle;
    /// The handles the drawing gave the ATTDEFs, by the DWG's own (a MULTILEADER's block
    /// content names the definitions of its attributes).
    std::unordered_map<std::string, std::string> attdef_handles;
    /// MULTILEADERs wait until every block and ATTDEF they name is in the drawing.
    std::vector<std::pair<dxf::BlockLayout*, const json*>> multileaders;
};

/// A number of `object[key]`, `fallback` when absent, null or not a number.
double number(const json& object, std::string_view key, double fallback = 0.0);
std::int64_t integer(const json& object, std::string_view key, std::int64_t fallback = 0);
std::string text(const json& object, std::string_view key, std::string_view fallback = {});
bool flag(const json& object, std::string_view key, bool fallback = false);
/// A point {x, y[, z]}; nothing when absent or not finite.
std::optional<dxf::Vec3> point(const json& object, std::string_view key);
/// A point that must be there; throws std::invalid_argument naming the key.
dxf::Vec3 need_point(const json& object, std::string_view key);
/// Radians as degrees.
double degrees(double radians);

/// The DWG lineweight code (0–23 standard weights, 29 by layer, 30 by block,
/// 31 default) as a DXF lineweight in 1/100 mm; a value above 31 is taken as one already.
int lineweight_from_dwg(std::int64_t code);

/// Layer, colour (ACI and true colour), linetype, lineweight, linetype scale,
/// visibility and transparency of an entity, as factory attributes.
dxf::DxfAttribs common_attribs(const Build& build, const json& entity);

/// Adds the entities of a block, a layout or model space.
void add_entities(Build& build, dxf::BlockLayout& layout, const json& entities);

/// Adds the MULTILEADERs that waited, each at the end of its layout.
void add_multileaders(Build& build);

/// Header variables, tables, block definitions with their entities, model
/// space and the paper layouts.
void build_tables_and_blocks(Build& build, const json& database);

} // namespace pelmio::dwgdb
