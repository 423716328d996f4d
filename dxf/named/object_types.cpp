/*
 * Defines the schemas of three kinds of OBJECTS entry and looks after multiline styles in a
 * drawing. Plain fields travel as schema attributes, while the line elements of a multiline style
 * take their own path: load_data_tag collects them tag by tag and export_data writes them back in
 * the same order. The functions at the end work through the ACAD_MLINESTYLE dictionary; finding
 * and listing leave the drawing as it is, and adding creates the dictionary when needed. Elements
 * handed in by a caller are checked before they are stored, those read from tags are not.
 */
#include "dxf/named/object_types.h"

#include <cmath>

#include "dxf/errors.h"
#include "dxf/io/tag_writer.h"

namespace pelmio::dxf {

namespace {

using G = Schema::Group;
using T = AttrType;
using schema_builders::def;

// Position of the AcDbMlineStyle group in the schema below; the unnamed group before it is 0.
// Element tags are read and written for this group alone.
constexpr std::size_t STYLE_DATA = 1;
// Position of "name" among the schema's attributes, which name() reads by index. Putting another
// attribute before it in the schema would make name() return the wrong field.
constexpr std::size_t STYLE_NAME = 0;
constexpr const char* MLINESTYLE_DICT = "ACAD_MLINESTYLE";

// Throws at the first bad element and changes nothing itself, so callers run it before they store
// the list. Colour 256 (by layer) still passes, 257 does not.
void check_elements(const std::vector<MLineStyleElement>& elements) {
    for (const MLineStyleElement& e : elements) {
        if (!std::isfinite(e.offset)) throw DxfValueError("a multiline element offset must be finite");
        if (e.color < 0 || e.color > 256) throw DxfValueError("a multiline element colour must be ACI 0–256");
        if (e.linetype.empty()) throw DxfValueError("a multiline element needs a linetype name");
    }
}

// Null when there is no root dictionary, no such entry, or an entry that is not a dictionary.
// Readers take null as "no styles"; nothing is created here.
DictionaryPtr mline_style_dict(const Document& doc) {
    DictionaryPtr root = doc.rootdict();
    return root ? std::dynamic_pointer_cast<Dictionary>(root->get_object(MLINESTYLE_DICT)) : nullptr;
}

} // namespace

// Built on the first call and shared from then on, so the type table can hold the function's
// address without the schema having to exist yet.
const Schema& mline_style_schema() {
    static const Schema s("MLINESTYLE", {G{{""}, {}},
                                         G{{"AcDbMlineStyle"},
                                           {def("name", 2, T::String, std::string()),
                                            def("flags", 70, T::Int, std::int64_t{0}),
                                            def("description", 3, T::String, std::string()),
                                            def("fill_color", 62, T::Int, std::int64_t{256}),
                                            def("start_angle", 51, T::Double, 90.0),
                                            def("end_angle", 52, T::Double, 90.0)}}});
    return s;
}

const Schema& dictionary_var_schema() {
    static const Schema s("DICTIONARYVAR", {G{{""}, {}},
                                            G{{"DictionaryVariables"},
                                              {def("schema", 280, T::Int, std::int64_t{0}),
                                               def("value", 1, T::String, std::string())}}});
    return s;
}

// The four T::Handle fields (340 to 343) are what used_resources reports as HANDLE uses; a field
// that points at another object has to keep that type to be found there.
const Schema& mleader_style_schema() {
    // In the order the fields stand in files, so a style is written back as it was read.
    static const Schema s(
        "MLEADERSTYLE",
        {G{{""}, {}},
         G{{"AcDbMLeaderStyle"},
           {def("unknown1", 179, T::Int), def("content_type", 170, T::Int, std::int64_t{2}),
            def("draw_mleader_order_type", 171, T::Int), def("draw_leader_order_type", 172, T::Int),
            def("max_leader_segments_points", 90, T::Int), def("first_segment_angle_constraint", 40, T::Double),
            def("second_segment_angle_constraint", 41, T::Double), def("leader_type", 173, T::Int),
            def("leader_line_color", 91, T::Int), def("leader_linetype_handle", 340, T::Handle),
            def("leader_lineweight", 92, T::Int), def("has_landing", 290, T::Int), def("landing_gap", 42, T::Double),
            def("has_dogleg", 291, T::Int), def("dogleg_length", 43, T::Double), def("description", 3, T::String),
            def("arrow_head_handle", 341, T::Handle), def("arrow_head_size", 44, T::Double),
            def("default_text_content", 300, T::String), def("text_style_handle", 342, T::Handle),
            def("text_left_attachment_type", 174, T::Int), def("text_right_attachment_type", 178, T::Int),
            def("text_angle_type", 175, T::Int), def("text_alignment_type", 176, T::Int),
            def("text_color", 93, T::Int), def("char_height", 45, T::Double), def("has_frame_text", 292, T::Int),
            def("text_align_always_left", 297, T::Int), def("align_space", 46, T::Double),
            def("block_record_handle", 343, T::Handle), def("block_color", 94, T::Int),
            def("block_scale_x", 47, T::Double), def("block_scale_y", 49, T::Double),
            def("block_scale_z", 140, T::Double), def("has_block_scaling", 293, T::Int),
            def("block_rotation", 141, T::Double), def("has_block_rotation", 294, T::Int),
            def("block_connection_type", 177, T::Int), def("scale", 142, T::Double),
            def("overwrite_property_value", 295, T::Int), def("is_annotative", 296, T::Int),
            def("break_gap_size", 143, T::Double), def("text_attachment_direction", 271, T::Int),
            def("text_bottom_attachment_type", 272, T::Int), def("text_top_attachment_type", 273, T::Int),
            def("unknown2", 298, T::Int)}}});
    return s;
}

// ---------------------------------------------------------------- MLineStyle

std::string MLineStyle::name() const { return std::string(attribs().get_text(STYLE_NAME).value_or("")); }

// The list is a copy of the caller's, checked before it is moved in; that order is what leaves the
// old elements in place on a throw.
void MLineStyle::set_elements(std::vector<MLineStyleElement> elements) {
    check_elements(elements);
    _elements = std::move(elements);
}

// A reader with two states. Until code 71 it refuses every tag, so an earlier 62 is left to the
// `fill_color` attribute; after it, 49, 62 and 6 belong to elements. For example 62/3, 71/1,
// 49/0.5, 62/1 gives one element at offset 0.5 with colour 1, and the 3 is not taken for an
// element.
bool MLineStyle::load_data_tag(std::size_t subclass, const Tag& tag) {
    if (subclass != STYLE_DATA) return false;
    if (!_in_elements) {
        if (tag.code != 71) return false;
        _in_elements = true; // the count; the elements that follow are what counts
        return true;
    }
    try {
        switch (tag.code) {
        // Code 49 opens an element with by-layer defaults, so one that lacks its 62 or 6 is still
        // complete.
        case 49: _elements.push_back({tag.as_double(), 256, "BYLAYER"}); return true;
        case 62:
            // A colour or linetype before the first 49 has no element to go to, and back() on an
            // empty vector is undefined.
            if (_elements.empty()) return false;
            _elements.back().color = static_cast<int>(tag.as_int());
            return true;
        case 6:
            if (_elements.empty()) return false;
            _elements.back().linetype = tag.value;
            return true;
        default: return false;
        }
    } catch (const DxfValueError&) {
        return false; // kept as an unknown tag
    }
}

void MLineStyle::export_data(std::size_t subclass, Tags& out, const WriteContext&) const {
    if (subclass != STYLE_DATA) return;
    // The count comes from the list itself, not from the number that was read. Offset must go
    // before colour and linetype, because the reader starts a new element at 49.
    out.emplace_back(71, std::to_string(_elements.size()));
    for (const MLineStyleElement& e : _elements) {
        out.emplace_back(49, format_double(e.offset));
        out.emplace_back(62, std::to_string(e.color));
        out.emplace_back(6, e.linetype);
    }
}

// ---------------------------------------------------------------- styles of a drawing

std::vector<MLineStylePtr> mline_styles(const Document& doc) {
    std::vector<MLineStylePtr> out;
    DictionaryPtr dict = mline_style_dict(doc);
    if (!dict) return out;
    for (const auto& [key, h] : dict->entries()) {
        // Entries whose handle leads nowhere or to another kind of object give null here and are
        // skipped.
        auto s = std::dynamic_pointer_cast<MLineStyle>(doc.entitydb().get(h));
        if (s && s->is_alive()) out.push_back(s);
    }
    return out;
}

MLineStylePtr find_mline_style(const Document& doc, std::string_view name) {
    DictionaryPtr dict = mline_style_dict(doc);
    if (!dict) return nullptr;
    auto s = std::dynamic_pointer_cast<MLineStyle>(dict->get_object(name));
    return s && s->is_alive() ? s : nullptr;
}

MLineStylePtr add_mline_style(Document& doc, std::string_view name, std::vector<MLineStyleElement> elements,
                              std::string_view description) {
    if (doc.dxfversion() < R2000) throw DxfVersionError("multiline styles need DXF R2000 or later");
    if (name.empty()) throw DxfValueError("a multiline style needs a name");
    auto style = std::make_shared<MLineStyle>();
    style->set_elements(std::move(elements));
    // Asks for the key rather than for a live style, so a key held by a dead or foreign object
    // counts as taken too. This and the checks above come before required_dict, so a refused call
    // does not leave a new dictionary behind.
    if (DictionaryPtr existing = mline_style_dict(doc); existing && existing->has(name)) {
        throw DxfKeyError("multiline style '" + std::string(name) + "' exists");
    }
    DictionaryPtr dict = doc.objects().required_dict(MLINESTYLE_DICT);
    style->set("name", std::string(name));
    style->set("flags", std::int64_t{0});
    style->set("description", std::string(description));
    style->set("fill_color", std::int64_t{256});
    style->set("start_angle", 90.0);
    style->set("end_angle", 90.0);
    style->set_owner(dict->handle_value());
    doc.objects().add_object(style);
    style->set_reactors({dict->handle()});
    // Filed last, since the entry needs the handle of a style that is already among the drawing's
    // objects.
    dict->set_entry(name, style->handle());
    return style;
}

} // namespace pelmio::dxf
