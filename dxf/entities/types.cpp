/*
 * Defines the attribute tables of many entity types, and the load, export and copy code of those
 * whose data does not fit a table. On load, a type's load_data_tag takes repeated tags such as
 * vertices and knots into its own members and returns false for the rest, which leaves them to the
 * attributes. On export that data goes out again, either through a hook that runs behind a named
 * attribute or appended to the subclass. The order of entries in a table is therefore part of the
 * written format. Dimension also picks subclass markers by its kind, and the functions at the end
 * handle transparency and plain text.
 */
#include "dxf/entities/types.h"

#include "dxf/entities/colors.h"
#include "dxf/entities/hatch.h"
#include "dxf/entities/schema_util.h"
#include "dxf/errors.h"
#include "dxf/math/angles.h"
#include "dxf/model/schema_defaults.h"
#include "dxf/text/mtext_parser.h"
#include "dxf/text/plain_text.h"

namespace pelmio::dxf {

using catalogue_detail::def;
using catalogue_detail::double_tag;
using catalogue_detail::int_tag;
using catalogue_detail::point2;
using catalogue_detail::TYPE_SUB;
using catalogue_detail::write_subclass;
using Grp = Schema::Group;
using AT = AttrType;

namespace {

using namespace schema_defaults;

// Made at compile time, as the shared defaults are: see schema_defaults.h.
constinit const DxfValue UNIT_X_VALUE = Vec3{1, 0, 0};

/// Whether a tag read before any type marker belongs to the type (files without markers).
bool type_tag_without_marker(const DxfObject& o, std::size_t subclass, const Tag& tag) {
    // Subclasses 0 and 1 come before the type's own. A code that group 1 knows is a common entity
    // attribute and stays one, and a 100 is a marker, not data.
    return subclass < TYPE_SUB && !o.schema().first_with_code(1, tag.code) && tag.code != 100;
}

// The first group of each of the three dimension schemas. Attributes given nullopt have no
// default, so a missing actual_measurement can be told from a measured 0.
std::vector<AttrDef> dimension_base() {
    return {def("version", 280, AT::Int, IZERO, R2010),
            def("geometry", 2, AT::Name, std::string()),
            def("dimstyle", 3, AT::Name, std::string("Standard")),
            def("defpoint", 10, AT::Point3, ORIGIN),
            def("text_midpoint", 11, AT::Point3, ORIGIN),
            def("insert", 12, AT::Point3, ORIGIN),
            def("dimtype", 70, AT::Int, IZERO),
            def("attachment_point", 71, AT::Int, std::int64_t{5}, R2000),
            def("line_spacing_style", 72, AT::Int, std::int64_t{1}, R2000),
            def("line_spacing_factor", 41, AT::Double, ONE, R2000),
            def("actual_measurement", 42, AT::Double, std::nullopt, R2000),
            def("flip_arrow1", 74, AT::Int, std::nullopt, R2010),
            def("flip_arrow2", 75, AT::Int, std::nullopt, R2010),
            def("text", 1, AT::String, std::string()),
            def("oblique_angle_text", 52, AT::Double, std::nullopt, R2000),
            def("text_rotation", 53, AT::Double, ZERO),
            def("horizontal_direction", 51, AT::Double, ZERO),
            def("extrusion", 210, AT::Point3, Z_EXTRUSION)};
}

// Shared by IMAGE and WIPEOUT. The boundary count 91 and its points 14 have no entry, because
// Image keeps them itself and writes them behind clipping_boundary_type, ahead of clip_mode.
std::vector<AttrDef> image_attrs() {
    return {def("class_version", 90, AT::Int, IZERO),
            def("insert", 10, AT::Point3, ORIGIN),
            def("u_pixel", 11, AT::Point3, UNIT_X_VALUE),
            def("v_pixel", 12, AT::Point3, Vec3{0, 1, 0}),
            def("image_size", 13, AT::Point2, Vec3{1, 1, 0}),
            def("image_def_handle", 340, AT::Handle),
            def("flags", 70, AT::Int, std::int64_t{3}),
            def("clipping", 280, AT::Int, IZERO),
            def("brightness", 281, AT::Int, std::int64_t{50}),
            def("contrast", 282, AT::Int, std::int64_t{50}),
            def("fade", 283, AT::Int, IZERO),
            def("image_def_reactor_handle", 360, AT::Handle),
            def("clipping_boundary_type", 71, AT::Int, std::int64_t{1}),
            def("clip_mode", 290, AT::Int, IZERO, R2010)};
}

// Placed right after associative in both hatch schemas, because Hatch::export_data writes the
// paths between the two. pattern_double has the pattern lines written behind it. Each code here is
// also in ends_paths, which is how the reader knows that the paths are over.
std::vector<AttrDef> hatch_tail() {
    return {def("hatch_style", 75, AT::Int, IZERO),
            def("pattern_type", 76, AT::Int, std::int64_t{1}),
            def("pattern_angle", 52, AT::Double, ZERO),
            def("pattern_scale", 41, AT::Double, ONE),
            def("pattern_double", 77, AT::Int, IZERO)};
}

} // namespace

// ---------------------------------------------------------------- schemas

const Schema& ellipse_schema() {
    // A local static is built once, on the first call, and lives until the program ends, so
    // entities can refer to it freely. The defaults together describe a full unit circle: axis (1,
    // 0, 0), ratio 1 and parameters from 0 to TAU.
    static const Schema s = make_entity_schema(
        "ELLIPSE", {Grp{{"AcDbEllipse", {}, R2000},
                      {def("center", 10, AT::Point3, ORIGIN), def("major_axis", 11, AT::Point3, UNIT_X_VALUE),
                       def("extrusion", 210, AT::Point3, Z_EXTRUSION), def("ratio", 40, AT::Double, ONE),
                       def("start_param", 41, AT::Double, ZERO), def("end_param", 42, AT::Double, TAU)}}});
    return s;
}

// Knots, weights and points repeat, so Spline keeps them and they have no entry. Its export puts
// the counts behind degree and the values behind end_tangent; moving either entry moves that data
// in the file. The tangents have no default, so an unset one is not taken for a zero vector.
const Schema& spline_schema() {
    static const Schema s = make_entity_schema(
        "SPLINE", {Grp{{"AcDbSpline", {}, R2000},
                     {def("extrusion", 210, AT::Point3, Z_EXTRUSION), def("flags", 70, AT::Int, IZERO),
                      def("degree", 71, AT::Int, std::int64_t{3}), def("knot_tolerance", 42, AT::Double, 1e-10),
                      def("control_point_tolerance", 43, AT::Double, 1e-10), def("fit_tolerance", 44, AT::Double, 1e-10),
                      def("start_tangent", 12, AT::Point3), def("end_tangent", 13, AT::Point3)}}});
    return s;
}

// SOLID and TRACE share these fields and even the subclass name AcDbTrace; only the type name
// tells them apart.
static std::vector<AttrDef> trace_attrs() {
    return {def("vtx0", 10, AT::Point3, ORIGIN), def("vtx1", 11, AT::Point3, ORIGIN), def("vtx2", 12, AT::Point3, ORIGIN),
            def("vtx3", 13, AT::Point3, ORIGIN), def("thickness", 39, AT::Double, ZERO),
            def("extrusion", 210, AT::Point3, Z_EXTRUSION)};
}

const Schema& solid_schema() {
    static const Schema s = make_entity_schema("SOLID", {Grp{{"AcDbTrace"}, trace_attrs()}});
    return s;
}

const Schema& trace_schema() {
    static const Schema s = make_entity_schema("TRACE", {Grp{{"AcDbTrace"}, trace_attrs()}});
    return s;
}

const Schema& face3d_schema() {
    static const Schema s = make_entity_schema(
        "3DFACE", {Grp{{"AcDbFace"},
                     {def("vtx0", 10, AT::Point3, ORIGIN), def("vtx1", 11, AT::Point3, ORIGIN),
                      def("vtx2", 12, AT::Point3, ORIGIN), def("vtx3", 13, AT::Point3, ORIGIN),
                      def("invisible_edge", 70, AT::Int, IZERO)}}});
    return s;
}

// text is a single attribute of any length: MText joins its chunks on load and splits them again
// on export. Column tags have no entry, as MText keeps them raw; their code 50 is the same as that
// of rotation.
const Schema& mtext_schema() {
    static const Schema s = make_entity_schema(
        "MTEXT", {Grp{{"AcDbMText", {}, R2000},
                    {def("insert", 10, AT::Point3, ORIGIN), def("char_height", 40, AT::Double, 2.5),
                     def("width", 41, AT::Double, ZERO), def("defined_height", 46, AT::Double, ZERO, R2007),
                     def("attachment_point", 71, AT::Int, std::int64_t{1}),
                     def("flow_direction", 72, AT::Int, std::int64_t{1}), def("text", 1, AT::String, std::string()),
                     def("style", 7, AT::Name, std::string("Standard")),
                     def("extrusion", 210, AT::Point3, Z_EXTRUSION), def("text_direction", 11, AT::Point3, UNIT_X_VALUE),
                     def("rect_width", 42, AT::Double), def("rect_height", 43, AT::Double),
                     def("rotation", 50, AT::Double, ZERO), def("line_spacing_style", 73, AT::Int, std::int64_t{1}),
                     def("line_spacing_factor", 44, AT::Double, ONE), def("bg_fill", 90, AT::Int, IZERO, R2004),
                     def("bg_fill_color", 63, AT::Int, std::nullopt, R2004),
                     def("bg_fill_true_color", 421, AT::Int, std::nullopt, R2004),
                     def("bg_fill_color_name", 431, AT::String, std::nullopt, R2004),
                     def("box_fill_scale", 45, AT::Double, std::nullopt, R2004),
                     def("bg_fill_transparency", 441, AT::Int, std::nullopt, R2004)}}});
    return s;
}

const Schema& shape_schema() {
    static const Schema s = make_entity_schema(
        "SHAPE", {Grp{{"AcDbShape"},
                    {def("thickness", 39, AT::Double, ZERO), def("insert", 10, AT::Point3, ORIGIN),
                     def("size", 40, AT::Double, ONE), def("name", 2, AT::Name, std::string()),
                     def("rotation", 50, AT::Double, ZERO), def("xscale", 41, AT::Double, ONE),
                     def("oblique", 51, AT::Double, ZERO), def("extrusion", 210, AT::Point3, Z_EXTRUSION)}}});
    return s;
}

// Hatch depends on this order: paths go behind associative, pattern lines behind pattern_double,
// and seeds and gradient behind the last entry, pixel_size. Code 10 is the elevation only until
// the 91 is read; inside paths and seeds Hatch takes the 10s itself.
const Schema& hatch_schema() {
    std::vector<AttrDef> a = {def("elevation", 10, AT::Point3, ORIGIN), def("extrusion", 210, AT::Point3, Z_EXTRUSION),
                              def("pattern_name", 2, AT::String, std::string("SOLID")),
                              def("solid_fill", 70, AT::Int, std::int64_t{1}), def("associative", 71, AT::Int, IZERO)};
    // hatch_tail() returns a fresh vector that lives as long as the loop, so its entries can be
    // moved out instead of copied.
    for (AttrDef& d : hatch_tail()) a.push_back(std::move(d));
    a.push_back(def("pixel_size", 47, AT::Double));
    static const Schema s = make_entity_schema("HATCH", {Grp{{"AcDbHatch", {}, R2000}, std::move(a)}});
    return s;
}

// Code 70 stands twice, first as version and then as solid_fill. solid_fill defaults to 0 where
// HATCH has 1, and Hatch::is_solid() repeats that difference, so the two must be changed together.
const Schema& mpolygon_schema() {
    std::vector<AttrDef> a = {def("version", 70, AT::Int, std::int64_t{1}), def("elevation", 10, AT::Point3, ORIGIN),
                              def("extrusion", 210, AT::Point3, Z_EXTRUSION),
                              def("pattern_name", 2, AT::String, std::string("SOLID")),
                              def("solid_fill", 70, AT::Int, IZERO), def("associative", 71, AT::Int, IZERO)};
    for (AttrDef& d : hatch_tail()) a.push_back(std::move(d));
    // Shares code 63 with the gradient colours; load_data_tag tells them apart by the 463 just
    // before.
    a.push_back(def("fill_color", 63, AT::Int));
    a.push_back(def("x_dir", 11, AT::Point2));
    a.push_back(def("degenerate_count", 99, AT::Int));
    static const Schema s = make_entity_schema("MPOLYGON", {Grp{{"AcDbMPolygon", {}, R2000}, std::move(a)}});
    return s;
}

// The second group accepts any of six marker names, because those kinds share its fields;
// Dimension::subclass_marker picks the name. The third group has no attributes and is there for
// its marker alone. Code 52 occurs in the first and the second group, so a code identifies an
// attribute only together with its group.
const Schema& dimension_schema() {
    static const Schema s = make_entity_schema(
        "DIMENSION",
        {Grp{{"AcDbDimension"}, dimension_base()},
         Grp{{"AcDbAlignedDimension",
            {"AcDbRadialDimension", "AcDbDiametricDimension", "AcDb3PointAngularDimension", "AcDb2LineAngularDimension",
             "AcDbOrdinateDimension"}},
           {def("defpoint2", 13, AT::Point3, ORIGIN), def("defpoint3", 14, AT::Point3, ORIGIN),
            def("defpoint4", 15, AT::Point3, ORIGIN), def("defpoint5", 16, AT::Point3, ORIGIN),
            def("leader_length", 40, AT::Double), def("angle", 50, AT::Double, ZERO),
            def("oblique_angle", 52, AT::Double, ZERO)}},
         Grp{{"AcDbRotatedDimension"}, {}}});
    return s;
}

// Codes 41, 70, 71 and 72 mean something else here than in dimension_base(), so the two groups
// have to stay separate subclasses.
const Schema& arc_dimension_schema() {
    static const Schema s = make_entity_schema(
        "ARC_DIMENSION", {Grp{{"AcDbDimension", {}, R2004}, dimension_base()},
                          Grp{{"AcDbArcDimension", {}, R2004},
                            {def("defpoint2", 13, AT::Point3, ORIGIN), def("defpoint3", 14, AT::Point3, ORIGIN),
                             def("defpoint4", 15, AT::Point3, ORIGIN), def("arc_type", 70, AT::Int, IZERO),
                             def("start_angle", 40, AT::Double, ZERO), def("end_angle", 41, AT::Double, ZERO),
                             def("is_partial", 71, AT::Int, IZERO), def("leader_point1", 16, AT::Point3, ORIGIN),
                             def("leader_point2", 17, AT::Point3, ORIGIN), def("has_leader", 72, AT::Int, IZERO)}}});
    return s;
}

// Codes 13 to 15 are chord_point, override_center and jog_point here but defpoint2 to defpoint4 in
// the other dimension types, so shared code must look fields up by the names of the type at hand.
const Schema& large_radial_dimension_schema() {
    static const Schema s = make_entity_schema(
        "LARGE_RADIAL_DIMENSION", {Grp{{"AcDbDimension", {}, R2004}, dimension_base()},
                                   Grp{{"AcDbRadialDimensionLarge", {}, R2004},
                                     {def("chord_point", 13, AT::Point3, ORIGIN),
                                      def("override_center", 14, AT::Point3, ORIGIN),
                                      def("jog_point", 15, AT::Point3, ORIGIN), def("jog_angle", 40, AT::Double, ZERO)}}});
    return s;
}

// The vertices have no entry, since their code 10 repeats. Leader writes them behind text_width
// and so ahead of block_color.
const Schema& leader_schema() {
    static const Schema s = make_entity_schema(
        "LEADER", {Grp{{"AcDbLeader", {}, R2000},
                     {def("dimstyle", 3, AT::Name, std::string("Standard")), def("has_arrowhead", 71, AT::Int, std::int64_t{1}),
                      def("path_type", 72, AT::Int, IZERO), def("annotation_type", 73, AT::Int, std::int64_t{3}),
                      def("hookline_direction", 74, AT::Int, IZERO), def("has_hookline", 75, AT::Int, IZERO),
                      def("text_height", 40, AT::Double, ONE), def("text_width", 41, AT::Double, ZERO),
                      def("block_color", 77, AT::Int, std::int64_t{7}), def("annotation_handle", 340, AT::Handle),
                      def("normal_vector", 210, AT::Point3, Z_EXTRUSION),
                      def("horizontal_direction", 211, AT::Point3, UNIT_X_VALUE),
                      def("leader_offset_block_ref", 212, AT::Point3, ORIGIN),
                      def("leader_offset_annotation_placement", 213, AT::Point3, ORIGIN)}}});
    return s;
}

const Schema& image_schema() {
    static const Schema s = make_entity_schema("IMAGE", {Grp{{"AcDbRasterImage", {}, R2000}, image_attrs()}});
    return s;
}

const Schema& wipeout_schema() {
    // Files carry the image fields under "AcDbWipeout" alone; an earlier
    // "AcDbRasterImage" marker before it is read as the same subclass.
    static const Schema s =
        make_entity_schema("WIPEOUT", {Grp{{"AcDbWipeout", {"AcDbRasterImage"}, R2000}, image_attrs()}});
    return s;
}

const Schema& xline_schema() {
    static const Schema s = make_entity_schema(
        "XLINE", {Grp{{"AcDbXline", {}, R2000},
                    {def("start", 10, AT::Point3, ORIGIN), def("unit_vector", 11, AT::Point3, UNIT_X_VALUE)}}});
    return s;
}

// The fields match those of XLINE, so code that reads start and unit_vector by name works for
// both.
const Schema& ray_schema() {
    static const Schema s = make_entity_schema(
        "RAY", {Grp{{"AcDbRay", {}, R2000}, {def("start", 10, AT::Point3, ORIGIN), def("unit_vector", 11, AT::Point3, UNIT_X_VALUE)}}});
    return s;
}

// These attributes are read only up to the first code 11; from there on MLine keeps the tags raw.
// count is a plain attribute too: its stored value is written, not one worked out from the vertex
// tags.
const Schema& mline_schema() {
    static const Schema s = make_entity_schema(
        "MLINE", {Grp{{"AcDbMline", {}, R2000},
                    {def("style_name", 2, AT::Name, std::string("Standard")), def("style_handle", 340, AT::Handle),
                     def("scale_factor", 40, AT::Double, ONE), def("justification", 70, AT::Int, IZERO),
                     def("flags", 71, AT::Int, std::int64_t{1}), def("count", 72, AT::Int, IZERO),
                     def("style_element_count", 73, AT::Int, IZERO), def("start_location", 10, AT::Point3, ORIGIN),
                     def("extrusion", 210, AT::Point3, Z_EXTRUSION)}}});
    return s;
}

const Schema& tolerance_schema() {
    static const Schema s = make_entity_schema(
        "TOLERANCE", {Grp{{"AcDbFcf", {}, R2000},
                        {def("dimstyle", 3, AT::Name, std::string("Standard")), def("insert", 10, AT::Point3, ORIGIN),
                         def("content", 1, AT::String, std::string()), def("extrusion", 210, AT::Point3, Z_EXTRUSION),
                         def("x_axis_direction", 11, AT::Point3, UNIT_X_VALUE)}}});
    return s;
}

const Schema& mleader_schema() {
    // Its data stays as tags: too rich to model here, written back as read.
    static const Schema s = make_entity_schema("MULTILEADER", {Grp{{"AcDbMLeader", {}, R2007}, {}}});
    return s;
}

// ---------------------------------------------------------------- MTEXT

void MText::assign_data(const DxfObject& other) {
    // Only the columns are copied, since the text is an attribute and _buffer is in use only until
    // loaded() has run.
    if (auto o = dynamic_cast<const MText*>(&other)) _columns = o->_columns;
}

// A missing text reads as an empty string. The result is a copy, so it stays good after
// set_text().
std::string MText::text() const { return std::string(attribs().get_text(schema().index_of("text")).value_or("")); }

void MText::set_text(std::string_view text) { set("text", std::string(text)); }

std::string MText::plain_text() const { return mtext_plain_text(text()); }

std::vector<std::string> MText::paragraphs() const { return mtext_paragraphs(text()); }

bool MText::load_data_tag(std::size_t subclass, const Tag& tag) {
    if (subclass != TYPE_SUB && !type_tag_without_marker(*this, subclass, tag)) return false;
    // Once a 75 has opened the columns, 50 is one of their values; before that it is the rotation
    // and is left to the attributes. The tags must therefore arrive in file order.
    if (!_columns.empty()) {
        switch (tag.code) {
        case 75: case 76: case 78: case 79: case 48: case 49: case 50: _columns.push_back(tag); return true;
        default: break;
        }
    }
    switch (tag.code) {
    case 3:
    case 1:
        // Long text comes as several 3 chunks and a closing 1, so appending in file order puts it
        // back together.
        _buffer += tag.value;
        // Set even when the chunk is empty, so that loaded() can tell an empty text from none at
        // all.
        _buffered = true;
        return true;
    case 75: _columns.push_back(tag); return true;
    default: return false;
    }
}

void MText::loaded() {
    // If no text tag came, the attribute is left alone rather than set to an empty string.
    if (_buffered) set_text(_buffer);
    _buffer.clear();
    _buffer.shrink_to_fit();
    _buffered = false;
}

// Works on the attributes already in out instead of calling write_subclass: the one code 1 tag is
// replaced by chunks. A text of 600 characters becomes two 3 tags of 250 and a 1 of 100, while 250
// or fewer stay a single 1.
void MText::export_data(std::size_t subclass, Tags& out, const WriteContext& ctx) const {
    if (subclass != TYPE_SUB) return;
    std::size_t start = catalogue_detail::subclass_start(out, ctx);
    // Without markers subclass_start returns out.size(), which would leave nothing to search, so
    // the whole of out is searched.
    if (ctx.version < R2000) start = 0;
    // Goes backwards, so the last code 1 tag is the one that is split. Lowering the index inside
    // the test lets the unsigned loop end at start without wrapping below 0.
    for (std::size_t i = out.size(); i-- > start;) {
        if (out[i].code != 1) continue;
        // 250 characters a chunk, never splitting a character; a caret
        // sequence ("^I" for a tab) is the one character it stands for.
        const std::string text = std::move(out[i].value);
        Tags chunks;
        std::size_t pos = 0;
        while (true) {
            std::size_t end = pos;
            int chars = 0;
            while (end < text.size() && chars < 250) {
                // Steps over the caret so that it and the next character count as one. A caret at
                // the very end has no partner and counts alone.
                if (text[end] == '^' && end + 1 < text.size()) ++end;
                // The loop after this also passes UTF-8 continuation bytes, those of the form
                // 10xxxxxx, so a two-byte letter moves end by 2 but chars by 1.
                ++end;
                while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
                ++chars;
            }
            // True at once for an empty text, which still gets its code 1 tag. A text of exactly
            // 500 characters gives a 3 and a 1 of 250 each, with no empty tail.
            if (end >= text.size()) {
                chunks.emplace_back(1, text.substr(pos));
                break;
            }
            chunks.emplace_back(3, text.substr(pos, end - pos));
            pos = end;
        }
        // The value of this tag was moved out above. The chunks take its place, which keeps the
        // order of the attributes around it.
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(i), chunks.begin(), chunks.end());
        break;
    }
    // Columns go behind the attributes, so that on the next load the rotation's 50 comes before
    // the 75 that would claim it.
    out.insert(out.end(), _columns.begin(), _columns.end());
}

// ---------------------------------------------------------------- SPLINE

void Spline::assign_data(const DxfObject& other) {
    // A source of another type is ignored, as in the other assign_data methods here.
    if (auto o = dynamic_cast<const Spline*>(&other)) {
        knots = o->knots;
        weights = o->weights;
        control_points = o->control_points;
        fit_points = o->fit_points;
    }
}

// Bit 1 of flags marks a closed spline; missing flags count as open.
bool Spline::closed() const { return (attribs().get_int(schema().index_of("flags")).value_or(0) & 1) != 0; }

void Spline::set_closed(bool on) {
    // The old value is read first so that only bit 1 changes: flags of 8 become 9 when closed and
    // 8 again when opened.
    std::int64_t f = attribs().get_int(schema().index_of("flags")).value_or(0);
    set("flags", on ? (f | 1) : (f & ~std::int64_t{1}));
}

// Checks the counts that a B-spline needs: degree 3 with 4 control points takes 4 + 3 + 1 = 8
// knots. Weights may be absent, but a partial list fails. Without control points, fit points alone
// are enough and the knots are not looked at.
bool Spline::is_consistent() const {
    std::int64_t degree = attribs().get_int(schema().index_of("degree")).value_or(3);
    if (control_points.empty()) return !fit_points.empty();
    if (!weights.empty() && weights.size() != control_points.size()) return false;
    return knots.size() == control_points.size() + static_cast<std::size_t>(degree) + 1;
}

// Takes the repeated codes only; the tangents 12 and 13 and the tolerances 42 to 44 reach the
// default case and are left to the attributes.
bool Spline::load_data_tag(std::size_t subclass, const Tag& tag) {
    if (subclass != TYPE_SUB && !type_tag_without_marker(*this, subclass, tag)) return false;
    // a number that does not parse is kept as an unknown tag
    std::optional<double> number;
    if (tag.code == 40 || tag.code == 41) {
        number = tag.parsed_double();
        if (!number) return false;
    }
    switch (tag.code) {
    case 72: case 73: case 74: return true; // counts: the data is what counts
    // number holds a value here, because a 40 or 41 that failed to parse has already returned
    // above.
    case 40: knots.push_back(*number); return true;
    case 41: weights.push_back(*number); return true;
    case 10: control_points.push_back(tag.point); return true;
    case 11: fit_points.push_back(tag.point); return true;
    default: return false;
    }
}

void Spline::export_data(std::size_t subclass, Tags& out, const WriteContext& ctx) const {
    if (subclass != TYPE_SUB) return;
    const Schema& s = schema();
    const std::size_t after_degree = s.index_of("degree").value();
    const std::size_t after_tangent = s.index_of("end_tangent").value();
    // The attributes already in out are cut off and written again, this time with the hook behind
    // each index. The hook also runs for an absent attribute, so the knots and points are written
    // even if end_tangent is not set.
    write_subclass(*this, out, ctx, subclass, [&](std::size_t i) {
        if (i == after_degree) {
            out.push_back(int_tag(72, static_cast<std::int64_t>(knots.size())));
            out.push_back(int_tag(73, static_cast<std::int64_t>(control_points.size())));
            out.push_back(int_tag(74, static_cast<std::int64_t>(fit_points.size())));
        } else if (i == after_tangent) {
            for (double k : knots) out.push_back(double_tag(40, k));
            for (double w : weights) out.push_back(double_tag(41, w));
            for (const Vec3& p : control_points) out.emplace_back(10, p, true);
            for (const Vec3& p : fit_points) out.emplace_back(11, p, true);
        }
    });
}

// ---------------------------------------------------------------- LEADER

void Leader::assign_data(const DxfObject& other) {
    if (auto o = dynamic_cast<const Leader*>(&other)) vertices = o->vertices;
}

bool Leader::load_data_tag(std::size_t subclass, const Tag& tag) {
    if (subclass != TYPE_SUB && !type_tag_without_marker(*this, subclass, tag)) return false;
    // The vertex count is taken so that it does not linger as an unknown tag; the export counts
    // the vertices afresh.
    if (tag.code == 76) return true;
    if (tag.code == 10) {
        vertices.push_back(tag.point);
        return true;
    }
    return false;
}

void Leader::export_data(std::size_t subclass, Tags& out, const WriteContext& ctx) const {
    if (subclass != TYPE_SUB) return;
    const std::size_t at = schema().index_of("text_width").value();
    write_subclass(*this, out, ctx, subclass, [&](std::size_t i) {
        if (i != at) return;
        // Written even when there are no vertices, as a count of 0.
        out.push_back(int_tag(76, static_cast<std::int64_t>(vertices.size())));
        for (const Vec3& v : vertices) out.emplace_back(10, v, true);
    });
}

// ---------------------------------------------------------------- IMAGE / WIPEOUT

void Image::assign_data(const DxfObject& other) {
    if (auto o = dynamic_cast<const Image*>(&other)) boundary = o->boundary;
}

bool Image::load_data_tag(std::size_t subclass, const Tag& tag) {
    if (subclass != TYPE_SUB && !type_tag_without_marker(*this, subclass, tag)) return false;
    if (tag.code == 91) return true; // the count follows the points on write
    if (tag.code == 14) {
        // Clip points are kept in 2D, so a z in the file is dropped.
        boundary.push_back(Vec2{tag.point.x, tag.point.y});
        return true;
    }
    return false;
}

void Image::export_data(std::size_t subclass, Tags& out, const WriteContext& ctx) const {
    if (subclass != TYPE_SUB) return;
    const std::size_t type_at = schema().index_of("clipping_boundary_type").value();
    write_subclass(*this, out, ctx, subclass, [&](std::size_t i) {
        // Without a boundary, neither the 91 nor a 14 is written.
        if (i != type_at || boundary.empty()) return;
        out.push_back(int_tag(91, static_cast<std::int64_t>(boundary.size())));
        for (const Vec2& p : boundary) out.push_back(point2(14, p));
    });
}

// ---------------------------------------------------------------- MLINE

void MLine::assign_data(const DxfObject& other) {
    if (auto o = dynamic_cast<const MLine*>(&other)) _vertex_tags = o->_vertex_tags;
}

bool MLine::load_data_tag(std::size_t subclass, const Tag& tag) {
    if (subclass != TYPE_SUB && !type_tag_without_marker(*this, subclass, tag)) return false;
    // Everything from the first vertex on is vertex data.
    if (_vertex_tags.empty() && tag.code != 11) return false;
    // From here on the code no longer matters: even one that the table knows, such as 40 or 73, is
    // kept as vertex data. The attributes must therefore come before the first 11.
    _vertex_tags.push_back(tag);
    return true;
}

void MLine::export_data(std::size_t subclass, Tags& out, const WriteContext&) const {
    // The raw tags go behind the attributes, so no hook is needed, and on the next load the first
    // 11 starts them again.
    if (subclass == TYPE_SUB) out.insert(out.end(), _vertex_tags.begin(), _vertex_tags.end());
}

// ---------------------------------------------------------------- DIMENSION

Dimension::Dimension(const Dimension& o) : Entity(o) {
    // The entities of the picture are copied one by one. Copying just the pointers would leave
    // both dimensions with the same entities, and a change to one would show in the other.
    _picture.reserve(o._picture.size());
    for (const EntityPtr& e : o._picture) _picture.push_back(e->copy_entity());
}

// The kind is in the low four bits and the higher ones are masked off: 163 is 0xA3, which gives 3,
// a diametric dimension. A missing dimtype gives 0.
int Dimension::kind() const {
    return static_cast<int>(attribs().get_int(schema().index_of("dimtype")).value_or(0) & 0x0F);
}

// For DIMENSION, subclasses 3 and 4 are named by kind: kind 0 gives AcDbAlignedDimension and then
// AcDbRotatedDimension, while every other kind gets one name at 3 and an empty string at 4.
// Schemas are compared by address, which works because dimension_schema() returns the same object
// on each call.
std::string Dimension::subclass_marker(std::size_t subclass) const {
    // the markers by kind belong to DIMENSION; the other dimension types keep their schema's
    if (subclass < 3 || &schema() != &dimension_schema()) return Entity::subclass_marker(subclass);
    // A marker kept from loading comes before the one the kind would give.
    if (const std::string* m = loaded_marker(subclass)) return *m;
    const int k = kind();
    if (subclass == 4) return k == 0 ? "AcDbRotatedDimension" : "";
    switch (k) {
    case 2: return "AcDb2LineAngularDimension";
    case 3: return "AcDbDiametricDimension";
    case 4: return "AcDbRadialDimension";
    case 5: return "AcDb3PointAngularDimension";
    case 6: return "AcDbOrdinateDimension";
    default: return "AcDbAlignedDimension";
    }
}

// ---------------------------------------------------------------- transparency

std::optional<double> entity_transparency(const Entity& e) {
    auto raw = e.attribs().get_int(ATTR_TRANSPARENCY);
    // nullopt says that the entity states no transparency, which is not the same as a stated 0.
    if (!raw) return std::nullopt;
    return colors::transparency_to_float(*raw);
}

// Stores the integer form that entity_transparency() turns back into a fraction.
void set_entity_transparency(Entity& e, double t) { e.attribs().set_int(ATTR_TRANSPARENCY, colors::float_to_transparency(t)); }

// ---------------------------------------------------------------- TEXT

std::string text_plain_text(const Entity& text) {
    // Looks the attribute up by name, so it serves any type whose schema has a text. A type
    // without one throws, while a text that is merely unset is passed on as an empty string.
    const AttrIndex i = text.schema().index_of("text");
    if (!i) throw DxfTypeError(text.dxftype() + " has no text");
    // Picks the overload that takes a string, so this is not a recursive call.
    return text_plain_text(text.attribs().get_text(*i).value_or(""));
}

} // namespace pelmio::dxf
