/*
 * Turns the JSON read from a DWG database into the header variables, table rows, blocks and
 * layouts of a dxf::Document. build_tables_and_blocks runs the steps in a fixed order, because
 * later ones look up what earlier ones left in the document or in the handle maps of Build: layers
 * look for linetypes, dimension styles for text styles and block names. Blocks are filled only
 * once all of them exist, and the MULTILEADERs follow at the very end. In the linetype, layer,
 * style, dimension style and block loops a DxfError is logged and counted in left_out, and the
 * loop goes on with the next entry.
 */
#include "modules/io/dwg/dwg_database_parts.h"

#include "core/base/log.h"
#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/errors.h"
#include "dxf/named/table_rows.h"
#include "modules/io/dwg/ascii_case.h"

#include <cmath>
#include <cstdio>

namespace pelmio::dwgdb {

namespace {

// The linetypes and layouts every document has from the start.
bool is_builtin_linetype(std::string_view name) {
    // Both sides pass through name_key, so spellings the document treats as one name match here
    // too.
    const std::string key = dxf::name_key(name);
    return key == dxf::name_key("ByBlock") || key == dxf::name_key("ByLayer") || key == dxf::name_key("Continuous");
}

// Gives an empty array when the table is absent or malformed, so callers can loop without
// checking. The array is static because a reference to it is returned. Otherwise the reference
// points into `database` itself.
const json& entries(const json& database, const char* table) {
    static const json none = json::array();
    const auto tables = database.find("tables");
    if (tables == database.end() || !tables->is_object()) return none;
    const auto found = tables->find(table);
    // contains() is false for anything that is not an object, and it must come first: operator[]
    // on const json may not be used with a key that is absent.
    if (found == tables->end() || !found->contains("entries") || !(*found)["entries"].is_array()) return none;
    return (*found)["entries"];
}

// The row of that name, added when the table has none. Names another
// program wrote are taken as they are.
dxf::RowPtr row_for(dxf::Table& table, const std::string& name) {
    // A row that is already there is reused, so an entry named twice writes to the same row and
    // the later values win.
    if (dxf::RowPtr row = table.find(name)) return row;
    return table.add_reserved(name);
}

// The reader gives references of dimension styles as handle numbers.
std::string hex_handle(std::int64_t value) {
    // A 64-bit value needs at most 16 hex digits and the terminator, so 24 is enough. The form is
    // upper case without leading zeros, 31 giving "1F"; it has to equal the handle strings the
    // maps use as keys.
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%llX", static_cast<unsigned long long>(value));
    return buffer;
}

void add_header(Build& build, const json& header) {
    if (!header.is_object()) return;
    dxf::Header& vars = build.doc.header();
    const auto set_int = [&](const char* key, const char* var) {
        // The test is needed because integer() would turn an absent value into 0 and overwrite the
        // new document's own setting.
        if (header.contains(key) && header[key].is_number()) vars.set(var, integer(header, key));
    };
    const auto set_double = [&](const char* key, const char* var) {
        if (header.contains(key) && header[key].is_number()) vars.set(var, number(header, key));
    };
    set_int("INSUNITS", "$INSUNITS");
    set_int("MEASUREMENT", "$MEASUREMENT");
    set_double("LTSCALE", "$LTSCALE");
    set_double("DIMSCALE", "$DIMSCALE");
    // An empty drawing holds inverted extents (1e20 / -1e20): the new document's own are kept then.
    const auto low = point(header, "EXTMIN");
    const auto high = point(header, "EXTMAX");
    // Both corners are set or neither. Equal corners pass, and z is not compared.
    if (low && high && low->x <= high->x && low->y <= high->y) {
        vars.set("$EXTMIN", *low);
        vars.set("$EXTMAX", *high);
    }
}

void add_linetypes(Build& build, const json& database) {
    for (const json& entry : entries(database, "LTYPE")) {
        const std::string name = text(entry, "name");
        if (name.empty()) continue;
        // Recorded before the built-in names are skipped, so a handle that stands for ByLayer or
        // Continuous can be resolved as well.
        if (const std::string handle = text(entry, "handle"); !handle.empty()) build.linetype_by_handle[handle] = name;
        if (is_builtin_linetype(name)) continue;
        try {
            dxf::Linetype linetype(row_for(build.doc.linetypes(), name));
            linetype.set_description(text(entry, "description"));
            std::vector<dxf::LinetypeElement> elements;
            if (entry.contains("pattern") && entry["pattern"].is_array()) {
                for (const json& item : entry["pattern"]) {
                    dxf::LinetypeElement element;
                    element.length = number(item, "elementLength");
                    element.type = static_cast<int>(integer(item, "elementTypeFlag"));
                    element.shape_number = static_cast<int>(integer(item, "shapeNumber"));
                    element.scale = number(item, "scale", 1.0);
                    // The reader gives radians and the element holds degrees: pi/2 becomes 90.
                    element.rotation = degrees(number(item, "rotation"));
                    element.x_offset = number(item, "offsetX");
                    element.y_offset = number(item, "offsetY");
                    element.text = text(item, "text");
                    // A text or shape element needs the style it is drawn in, which the reader does not give.
                    if (element.is_complex()) {
                        ++build.left_out["LTYPE text or shape element"];
                        // The element keeps its length and its place in the list, so the pattern
                        // still repeats over the same distance, with a plain element where the
                        // text or shape was.
                        element.type = 0;
                    }
                    elements.push_back(std::move(element));
                }
            }
            linetype.set_elements(elements);
        } catch (const dxf::DxfError& e) {
            log_line("dwg", "linetype '" + name + "' not carried: " + e.what());
            ++build.left_out["LTYPE"];
        }
    }
}

// Needs the linetypes in the document already, since a layer's linetype is set only when the table
// has it. When a setter throws, the properties set before it stay and the rest of that layer is
// skipped.
void add_layers(Build& build, const json& database) {
    for (const json& entry : entries(database, "LAYER")) {
        const std::string name = text(entry, "name");
        if (name.empty()) continue;
        try {
            dxf::Layer layer(row_for(build.doc.layers(), name));
            const std::int64_t aci = integer(entry, "colorIndex", 7);
            // 1 to 255 are real colours. 0 (by block) and 256 (by layer) mean nothing for a layer
            // and take the other branch, as does a negative number. An absent index counts as 7.
            if (aci >= 1 && aci <= 255) {
                layer.set_color(static_cast<int>(aci));
            } else {
                // A layer in true colour only: its ACI stays the default white.
                layer.set_color(7);
                if (entry.contains("color") && entry["color"].is_number()) {
                    // The mask keeps the 24 bits of red, green and blue and drops the byte above
                    // them: 0xC2FF8000 becomes 0xFF8000.
                    layer.set_true_color(integer(entry, "color") & 0xFFFFFF);
                }
            }
            layer.set_on(!flag(entry, "off"));
            layer.set_frozen(flag(entry, "frozen"));
            // The reader's "locked" reads a field the layer does not have and
            // comes out true for every layer; the layer's flags (bit 4) say it.
            const json* flags = entry.contains("standardFlag") && entry["standardFlag"].is_number() ? &entry["standardFlag"] : nullptr;
            // Flags of 5 (4 + 1) mean locked, flags of 1 do not. "locked" is read only when the
            // entry has no numeric flags.
            layer.set_locked(flags ? (flags->get<std::int64_t>() & 4) != 0 : flag(entry, "locked"));
            layer.set_plot(integer(entry, "plotFlag", 1) != 0);
            const int weight = lineweight_from_dwg(integer(entry, "lineweight", 31));
            // The negative lineweights are by layer, by block and default. A layer cannot defer to
            // a layer or a block, so each of them becomes -3, the default.
            layer.set_lineweight(weight < 0 ? -3 : weight);
            const std::string linetype = text(entry, "lineType", "Continuous");
            // A name the table does not hold is passed over and the row keeps the linetype it has.
            if (!linetype.empty() && build.doc.linetypes().has(linetype)) layer.row().set("linetype", linetype);
            // The reader gives the layer's alpha: 255 opaque, 0 where the
            // layer stores none; anything between is a transparency.
            const std::int64_t alpha = integer(entry, "transparency");
            // Alpha measures opacity, so it is inverted: 51 of 255 is 0.2 opaque and gives a
            // transparency of 0.8.
            if (alpha > 0 && alpha < 255) layer.set_transparency(1.0 - static_cast<double>(alpha) / 255.0);
        } catch (const dxf::DxfError& e) {
            log_line("dwg", "layer '" + name + "' not fully carried: " + e.what());
            ++build.left_out["LAYER property"];
        }
    }
}

// Has to run before add_dimstyles, which finds text styles through the handles recorded here.
void add_styles(Build& build, const json& database) {
    for (const json& entry : entries(database, "STYLE")) {
        const std::string name = text(entry, "name");
        const std::string handle = text(entry, "handle");
        // Unnamed rows are shape files that linetypes use; they have no text to draw.
        if (name.empty()) continue;
        try {
            dxf::RowPtr row = row_for(build.doc.styles(), name);
            row->set("font", text(entry, "font", "txt"));
            row->set("bigfont", text(entry, "bigFont"));
            row->set("width", number(entry, "widthFactor", 1.0));
            row->set("oblique", degrees(number(entry, "obliqueAngle")));
            row->set("height", number(entry, "fixedTextHeight"));
            row->set("last_height", number(entry, "lastHeight", 2.5));
            row->set("generation_flags", integer(entry, "textGenerationFlag"));
            // Reached only when the whole row was set, so a style that failed cannot be found by
            // its handle.
            if (!handle.empty()) build.style_by_handle[handle] = name;
        } catch (const dxf::DxfError& e) {
            log_line("dwg", "text style '" + name + "' not carried: " + e.what());
            ++build.left_out["STYLE"];
        }
    }
}

// A dimension variable's JSON value in the kind the variable holds; colours
// come as objects with their ACI, references as handle numbers.
std::optional<dxf::DxfValue> dimvar_value(const Build& build, const dxf::DimVarDef& def, const json& value,
                                          const std::unordered_map<std::string, std::string>& blocks) {
    // Tested before the variable's own kind. Only the colour index is taken from the object;
    // without one the variable is left alone.
    if (value.is_object()) {
        if (!value.contains("index")) return std::nullopt;
        return dxf::DxfValue(integer(value, "index"));
    }
    if (def.ref != dxf::DimRef::None) {
        std::string name;
        if (value.is_string()) {
            name = value.get<std::string>();
        } else if (value.is_number_integer()) {
            const std::string handle = hex_handle(value.get<std::int64_t>());
            // Text styles have their own map; every other kind of reference is looked up among the
            // block records. An unknown handle gives nothing, and the style keeps the value it
            // has.
            const auto& names = def.ref == dxf::DimRef::TextStyle ? build.style_by_handle : blocks;
            const auto found = names.find(handle);
            if (found == names.end()) return std::nullopt;
            name = found->second;
        }
        // Also catches a value that is neither a string nor an integer, since the name is still
        // empty then.
        if (name.empty()) return std::nullopt;
        return dxf::DxfValue(name);
    }
    if (def.type == dxf::AttrType::Int) {
        // Rounded instead of cut off, so a number that arrives as 2.9999999 becomes 3.
        if (value.is_number()) return dxf::DxfValue(static_cast<std::int64_t>(std::llround(value.get<double>())));
        // The decimal separator comes as its character.
        if (value.is_string() && value.get<std::string>().size() == 1) {
            // The character's code is stored: "." gives 46 and "," gives 44. The cast to unsigned
            // char keeps bytes above 127 from turning negative.
            return dxf::DxfValue(static_cast<std::int64_t>(static_cast<unsigned char>(value.get<std::string>()[0])));
        }
        return std::nullopt;
    }
    if (def.type == dxf::AttrType::Double) {
        if (!value.is_number()) return std::nullopt;
        return dxf::DxfValue(value.get<double>());
    }
    if (value.is_string()) return dxf::DxfValue(value.get<std::string>());
    return std::nullopt;
}

void add_dimstyles(Build& build, const json& database, const std::unordered_map<std::string, std::string>& blocks) {
    for (const json& entry : entries(database, "DIMSTYLE")) {
        const std::string name = text(entry, "name");
        if (name.empty() || !entry.is_object()) continue;
        try {
            // A new style starts with the values new_dimstyle gives it, and one the document
            // already has is reused. Either way, variables the entry lacks or cannot convert keep
            // their values.
            if (!build.doc.dimstyles().has(name)) dxf::new_dimstyle(build.doc, name);
            dxf::DimStyle style(build.doc, name);
            for (const auto& [key, value] : entry.items()) {
                // rfind with position 0 tests the start of the key only, which passes over fields
                // such as "name".
                if (key.rfind("DIM", 0) != 0) continue;
                const dxf::DimVarDef* def = dxf::dimvar_by_name(key);
                if (!def) continue;
                const auto converted = dimvar_value(build, *def, value, blocks);
                if (!converted) continue;
                // The inner try limits a refused value to its own variable; the outer one would
                // give up the rest of the style.
                try {
                    style.set(def->name, *converted);
                } catch (const dxf::DxfError& e) {
                    log_line("dwg", "dimension style '" + name + "': " + key + " not carried: " + e.what());
                    ++build.left_out["DIMSTYLE variable"];
                }
            }
        } catch (const dxf::DxfError& e) {
            log_line("dwg", "dimension style '" + name + "' not carried: " + e.what());
            ++build.left_out["DIMSTYLE"];
        }
    }
}

void add_appids(Build& build, const json& database) {
    for (const json& entry : entries(database, "APPID")) {
        const std::string name = text(entry, "name");
        if (name.empty() || build.doc.appids().has(name)) continue;
        build.doc.appids().add_reserved(name);
    }
}

using dwg_detail::lower;

bool is_model_space(std::string_view name) { return lower(name) == "*model_space"; }
// A prefix test, because further paper spaces carry a number after the name, as in *Paper_Space0.
// Model space must match in full.
bool is_paper_space(std::string_view name) { return lower(name).rfind("*paper_space", 0) == 0; }

// The layout names by the handle of their block record.
std::unordered_map<std::string, std::string> layout_names(const json& database) {
    std::unordered_map<std::string, std::string> names;
    const auto objects = database.find("objects");
    if (objects == database.end() || !objects->contains("LAYOUT") || !(*objects)["LAYOUT"].is_array()) return names;
    for (const json& layout : (*objects)["LAYOUT"]) {
        const std::string block = text(layout, "paperSpaceTableId");
        // A layout without a name is stored with an empty one; paper_layout decides what becomes
        // of it.
        if (!block.empty()) names[block] = text(layout, "layoutName");
    }
    return names;
}

// The block that holds a paper layout's entities: the first one goes into
// the document's own first layout, the others into new layouts.
dxf::BlockLayout* paper_layout(Build& build, const std::string& name, bool& first_taken) {
    if (!first_taken) {
        first_taken = true;
        dxf::LayoutPtr first = build.doc.layouts().active_layout();
        if (!first) return nullptr;
        // With no name given, the first layout keeps the one the document gave it.
        if (!name.empty() && first->name() != name) build.doc.layouts().rename(first->name(), name);
        return &first->space();
    }
    // Later layouts need a name of their own. An empty one or one in use, including the name just
    // given to the first layout, yields null, which add_blocks counts as a layout left out.
    if (name.empty() || build.doc.layouts().find(name)) return nullptr;
    return &build.doc.layouts().new_layout(name)->space();
}

// Works in two passes: the first finds or makes the target of each record and queues its entity
// list, the second adds the entities. The queue holds plain pointers, so neither the document's
// blocks nor the JSON may be removed in between.
void add_blocks(Build& build, const json& database) {
    const json& records = entries(database, "BLOCK_RECORD");
    const auto layouts = layout_names(database);
    // Every definition exists before any entity is added, so references between blocks hold.
    std::vector<std::pair<dxf::BlockLayout*, const json*>> filled;
    bool model_found = false;
    bool first_paper_taken = false;
    for (const json& record : records) {
        const std::string name = text(record, "name");
        if (name.empty()) continue;
        dxf::BlockLayout* target = nullptr;
        try {
            if (is_model_space(name)) {
                target = &build.doc.modelspace();
                model_found = true;
            } else if (is_paper_space(name)) {
                const auto layout = layouts.find(text(record, "handle"));
                target = paper_layout(build, layout == layouts.end() ? std::string() : layout->second, first_paper_taken);
                if (!target) {
                    log_line("dwg", "paper layout of block '" + name + "' not carried");
                    ++build.left_out["LAYOUT"];
                }
            } else if (!build.doc.blocks().exists(name)) {
                const dxf::Vec3 base = point(record, "basePoint").value_or(dxf::Vec3{});
                // Anonymous blocks (*D, *U, *X ...) keep their names: dimensions find theirs by it.
                const std::int64_t flags = name.front() == '*' ? 1 : 0;
                dxf::BlockLayoutPtr block = build.doc.blocks().create(name, flags, base);
                block->block_record()->set("units", integer(record, "insertionUnits"));
                block->block_record()->set("explode", integer(record, "explodability", 1));
                // Set last, so if creating the block or setting a property throws, target is still
                // null and the entities are not queued.
                target = block.get();
            }
        } catch (const dxf::DxfError& e) {
            log_line("dwg", "block '" + name + "' not carried: " + e.what());
            ++build.left_out["BLOCK"];
        }
        if (target && record.contains("entities")) filled.emplace_back(target, &record["entities"]);
    }
    for (const auto& [layout, list] : filled) add_entities(build, *layout, *list);
    // Without a model space record the database's own list holds its entities.
    if (!model_found && database.contains("entities")) add_entities(build, build.doc.modelspace(), database["entities"]);
}

// The IMAGEDEF objects by handle and the names the image dictionary files
// them under, for the IMAGEs that name them.
void index_image_definitions(Build& build, const json& database) {
    const auto objects = database.find("objects");
    if (objects == database.end() || !objects->is_object()) return;
    if (const auto defs = objects->find("IMAGEDEF"); defs != objects->end() && defs->is_array()) {
        for (const json& def : *defs) {
            const std::string handle = text(def, "handle");
            // Stores a pointer into the database, which must therefore outlive the build and stay
            // unchanged.
            if (!handle.empty()) build.images.sources[handle] = &def;
        }
    }
    const auto dictionaries = objects->find("DICTIONARY");
    if (dictionaries == objects->end() || !dictionaries->is_array()) return;
    for (const json& dictionary : *dictionaries) {
        const auto items = dictionary.find("entries");
        if (items == dictionary.end() || !items->is_object()) continue;
        for (const auto& [key, value] : items->items()) {
            if (!value.is_string()) continue;
            const std::string handle = value.get<std::string>();
            // The dictionaries hold many other objects, so only handles already in `sources`
            // count; that is why the definitions are indexed first. emplace keeps the first key
            // when several entries name one image.
            if (build.images.sources.count(handle)) build.images.keys.emplace(handle, key);
        }
    }
}

} // namespace

void build_tables_and_blocks(Build& build, const json& database) {
    // Comes before any entity is added, because the IMAGEs look up their definitions by handle.
    index_image_definitions(build, database);
    if (database.contains("header")) add_header(build, database["header"]);
    add_appids(build, database);
    add_linetypes(build, database);
    add_layers(build, database);
    add_styles(build, database);
    // Dimension styles refer to blocks by handle, but the blocks are made later. The names in the
    // records are enough to resolve them.
    std::unordered_map<std::string, std::string> block_names;
    for (const json& record : entries(database, "BLOCK_RECORD")) {
        block_names[text(record, "handle")] = text(record, "name");
    }
    add_dimstyles(build, database, block_names);
    build.block_by_handle = block_names;
    add_blocks(build, database);
    // Must stay last: adding entities puts the MULTILEADERs on the waiting list, and the blocks
    // and ATTDEFs they name are complete only now.
    add_multileaders(build);
}

} // namespace pelmio::dwgdb
