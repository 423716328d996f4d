/*
 * Lists what one object depends on, as pairs of kind and name. The object is handled as an entity,
 * a table row or a multiline style, each with its own named references, and then its handle
 * attributes are gathered whatever it is. All finds go through one collector, which drops empty
 * names and repeats and keeps the order of discovery.
 */
#include "dxf/named/resources.h"

#include <algorithm>

#include "dxf/document/entity_types.h"
#include "dxf/document/tables.h"
#include "dxf/io/ascii.h"
#include "dxf/named/object_types.h"

namespace pelmio::dxf {

namespace {

class Collector {
public:
    // Repeats are found by exact comparison, so the same name in two spellings gives two uses.
    void add(std::string kind, std::string_view name) {
        if (name.empty()) return;
        ResourceUse u{std::move(kind), std::string(name)};
        if (std::find(out.begin(), out.end(), u) == out.end()) out.push_back(std::move(u));
    }
    std::vector<ResourceUse> out;
};

// The fallback stands in only for a missing text. A stored empty one comes back empty, and
// Collector::add then ignores it.
std::string text_of(const DxfObject& o, std::string_view name, std::string fallback = {}) {
    if (auto t = o.attribs().get_text(o.schema().index_of(name))) return std::string(*t);
    return fallback;
}

bool is_text_type_name(std::string_view t) {
    return t == "TEXT" || t == "MTEXT" || t == "ATTRIB" || t == "ATTDEF";
}

} // namespace

std::vector<ResourceUse> used_resources(const DxfObject& obj) {
    Collector c;
    const std::string& type = obj.dxftype();
    if (obj.is_entity()) {
        c.add("LAYER", text_of(obj, "layer", "0"));
        std::string lt = text_of(obj, "linetype");
        const std::string key = ascii_upper(lt);
        // The special names are matched without regard to case, but the linetype is reported as
        // the entity spells it.
        if (!lt.empty() && key != "BYLAYER" && key != "BYBLOCK" && key != "CONTINUOUS") c.add("LTYPE", lt);
        if (is_text_type_name(type)) c.add("STYLE", text_of(obj, "style", "Standard"));
        if (type == "INSERT") c.add("BLOCK", text_of(obj, "name"));
        if (type == "DIMENSION" || type == "ARC_DIMENSION" || type == "LARGE_RADIAL_DIMENSION") {
            c.add("BLOCK", text_of(obj, "geometry"));
            c.add("DIMSTYLE", text_of(obj, "dimstyle", "Standard"));
        }
        if (type == "LEADER" || type == "TOLERANCE") c.add("DIMSTYLE", text_of(obj, "dimstyle", "Standard"));
        // With a style handle present, the handle loop at the end reports the style, so the name
        // is needed only without one.
        if (type == "MLINE" && !obj.has("style_handle")) c.add("MLINESTYLE", text_of(obj, "style_name", "Standard"));
        // dimension overrides that point at rows (arrow blocks, linetypes) by handle
        if (obj.has_xdata("ACAD")) {
            if (auto list = obj.get_xdata_list("ACAD", "DSTYLE")) {
                for (const Tag& t : *list) {
                    if (t.code == 1005) c.add("HANDLE", t.value);
                }
            }
        }
        // the layers frozen in a viewport: it refers to them, by handle or by name
        if (const auto* vp = dynamic_cast<const Viewport*>(&obj)) {
            for (const std::string& name : vp->frozen_layer_names()) c.add("LAYER", name);
        }
    } else if (auto row = dynamic_cast<const TableRow*>(&obj)) {
        (void)row;
        std::string lt = text_of(obj, "linetype");
        if (!lt.empty() && ascii_upper(lt) != "CONTINUOUS") c.add("LTYPE", lt);
        // complex linetypes name their text style by handle in the pattern
        for (const auto& [sub, t] : obj.unknown_tags()) {
            (void)sub;
            if (t.code == 340) c.add("HANDLE", t.value);
        }
    } else if (type == "MLINESTYLE") {
        if (const auto* style = dynamic_cast<const MLineStyle*>(&obj)) {
            for (const MLineStyleElement& element : style->elements()) {
                const std::string key = ascii_upper(element.linetype);
                if (key != "BYLAYER" && key != "BYBLOCK" && key != "CONTINUOUS") c.add("LTYPE", element.linetype);
            }
        }
    }
    // Runs for every kind of object and is the only source for types without a branch above, such
    // as MLEADERSTYLE. On an IMAGE, `image_def_handle` is reported while
    // `image_def_reactor_handle` is passed over by its name. "0" is the null handle and refers to
    // nothing.
    for (std::size_t i : obj.attribs().indices()) {
        const AttrDef& d = obj.schema().attr(i);
        // the reactor object belongs to the entity; it is not a resource it uses
        if (d.type != AttrType::Handle || d.name.find("reactor") != std::string::npos) continue;
        if (auto h = obj.attribs().get_text(i); h && *h != "0") c.add("HANDLE", *h);
    }
    return c.out;
}

} // namespace pelmio::dxf
