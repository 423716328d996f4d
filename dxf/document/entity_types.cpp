/*
 * Lays down how the basic entities are arranged as DXF tags and holds the code for data that a
 * fixed list of attributes cannot express. Each schema is built on first use and shared from then
 * on; the order of its groups and attributes matters, because code below addresses them by index.
 * The first group of an entity's own data has index 2. load_data_tag() and export_data() handle
 * the repeated tags, which are the vertices of a light polyline and the frozen layers of a
 * viewport. For viewports, loaded() then turns settings found in extended data into attributes.
 */
#include "dxf/document/entity_types.h"

#include <algorithm>
#include <charconv>

#include "dxf/document/document.h"
#include "dxf/document/tables.h"

#include "dxf/errors.h"
#include "dxf/io/tag_writer.h"
#include "dxf/model/schema_defaults.h"

namespace pelmio::dxf {

namespace {

using G = Schema::Group;
using T = AttrType;

using schema_builders::def;

using namespace schema_defaults;

// Shared by TEXT, ATTRIB and ATTDEF, so a change here reaches all three. The vertical alignment is
// left out, as its group code differs: 73 in TEXT, but 74 in the attributes, where 73 is the field
// length. align_point has no default, so a missing one is not mistaken for the origin.
std::vector<AttrDef> text_attrs() {
    return {def("thickness", 39, T::Double, ZERO),  def("insert", 10, T::Point3, ORIGIN),
            def("height", 40, T::Double, 2.5),      def("text", 1, T::String, std::string()),
            def("rotation", 50, T::Double, ZERO),   def("width", 41, T::Double, ONE),
            def("oblique", 51, T::Double, ZERO),    def("style", 7, T::Name, std::string("Standard")),
            def("text_generation_flag", 71, T::Int, IZERO), def("halign", 72, T::Int, IZERO),
            def("align_point", 11, T::Point3),      def("extrusion", 210, T::Point3, Z_EXTRUSION)};
}

// Code 280 occurs twice, first as the version and later as the lock flag. Only the position tells
// them apart, so neither may be moved past the other. The prompt belongs to ATTDEF alone.
std::vector<AttrDef> attribute_tail(bool definition) {
    std::vector<AttrDef> a;
    a.push_back(def("version", 280, T::Int, IZERO, R2010));
    if (definition) a.push_back(def("prompt", 3, T::String, std::string()));
    a.push_back(def("tag", 2, T::String, std::string()));
    a.push_back(def("flags", 70, T::Int, IZERO));
    a.push_back(def("field_length", 73, T::Int, IZERO));
    a.push_back(def("valign", 74, T::Int, IZERO));
    a.push_back(def("lock_position", 280, T::Int, IZERO, R2010));
    return a;
}

} // namespace

// start and end must stay second and third in this list: the accessors of Line reach them as
// COMMON_ATTR_COUNT + 1 and + 2 without a search by name.
const Schema& line_schema() {
    static const Schema s = make_entity_schema(
        "LINE", {G{{"AcDbLine"}, {def("thickness", 39, T::Double, ZERO), def("start", 10, T::Point3, ORIGIN),
                                  def("end", 11, T::Point3, ORIGIN), def("extrusion", 210, T::Point3, Z_EXTRUSION)}}});
    return s;
}

const Schema& point_schema() {
    static const Schema s = make_entity_schema(
        "POINT", {G{{"AcDbPoint"}, {def("location", 10, T::Point3, ORIGIN), def("thickness", 39, T::Double, ZERO),
                                    def("extrusion", 210, T::Point3, Z_EXTRUSION), def("angle", 50, T::Double, ZERO)}}});
    return s;
}

// Also the first group of ARC, which adds its angles in a group of its own.
static std::vector<AttrDef> circle_attrs() {
    return {def("thickness", 39, T::Double, ZERO), def("center", 10, T::Point3, ORIGIN),
            def("radius", 40, T::Double, ONE), def("extrusion", 210, T::Point3, Z_EXTRUSION)};
}

const Schema& circle_schema() {
    static const Schema s = make_entity_schema("CIRCLE", {G{{"AcDbCircle"}, circle_attrs()}});
    return s;
}

// Without its angles an arc runs from 0 to 360 degrees, a full circle.
const Schema& arc_schema() {
    static const Schema s = make_entity_schema(
        "ARC", {G{{"AcDbCircle"}, circle_attrs()},
                G{{"AcDbArc"}, {def("start_angle", 50, T::Double, ZERO), def("end_angle", 51, T::Double, 360.0)}}});
    return s;
}

// The marker AcDbText appears twice because TEXT has two groups of that name; the second holds
// only the vertical alignment.
const Schema& text_schema() {
    static const Schema s = make_entity_schema(
        "TEXT", {G{{"AcDbText"}, text_attrs()}, G{{"AcDbText"}, {def("valign", 73, T::Int, IZERO)}}});
    return s;
}

const Schema& attrib_schema() {
    static const Schema s =
        make_entity_schema("ATTRIB", {G{{"AcDbText"}, text_attrs()}, G{{"AcDbAttribute"}, attribute_tail(false)}});
    return s;
}

const Schema& attdef_schema() {
    static const Schema s = make_entity_schema(
        "ATTDEF", {G{{"AcDbText"}, text_attrs()}, G{{"AcDbAttributeDefinition"}, attribute_tail(true)}});
    return s;
}

// The defaults describe a plain insert: scale 1, no rotation and a grid of one column by one row.
// The second marker is an alternative name for the same group.
const Schema& insert_schema() {
    static const Schema s = make_entity_schema(
        "INSERT", {G{{"AcDbBlockReference", {"AcDbMInsertBlock"}},
                     {def("attribs_follow", 66, T::Int, IZERO), def("name", 2, T::Name, std::string()),
                      def("insert", 10, T::Point3, ORIGIN), def("xscale", 41, T::Double, ONE),
                      def("yscale", 42, T::Double, ONE), def("zscale", 43, T::Double, ONE),
                      def("rotation", 50, T::Double, ZERO), def("column_count", 70, T::Int, std::int64_t{1}),
                      def("row_count", 71, T::Int, std::int64_t{1}), def("column_spacing", 44, T::Double, ZERO),
                      def("row_spacing", 45, T::Double, ZERO), def("extrusion", 210, T::Point3, Z_EXTRUSION)}}});
    return s;
}

const Schema& lwpolyline_schema() {
    static const Schema s = make_entity_schema(
        "LWPOLYLINE", {G{{"AcDbPolyline", {}, R2000},
                         {def("flags", 70, T::Int, IZERO), def("const_width", 43, T::Double, ZERO),
                          def("elevation", 38, T::Double, ZERO), def("thickness", 39, T::Double, ZERO),
                          def("extrusion", 210, T::Point3, Z_EXTRUSION, R12, true)}}});
    return s;
}

// One schema serves all four kinds of polyline, whose markers are the main name and the
// alternatives of a single group. Polyline::subclass_marker() picks the one to write.
const Schema& polyline_schema() {
    static const Schema s = make_entity_schema(
        "POLYLINE",
        {G{{"AcDb2dPolyline", {"AcDb3dPolyline", "AcDbPolyFaceMesh", "AcDbPolygonMesh"}},
           {def("attribs_follow", 66, T::Int, IZERO), def("elevation", 10, T::Point3, ORIGIN),
            def("thickness", 39, T::Double, ZERO), def("flags", 70, T::Int, IZERO),
            def("default_start_width", 40, T::Double, ZERO), def("default_end_width", 41, T::Double, ZERO),
            def("m_count", 71, T::Int, IZERO), def("n_count", 72, T::Int, IZERO),
            def("m_smooth_density", 73, T::Int, IZERO), def("n_smooth_density", 74, T::Int, IZERO),
            def("smooth_type", 75, T::Int, IZERO), def("extrusion", 210, T::Point3, Z_EXTRUSION)}}});
    return s;
}

// AcDbVertex is an empty group of its own, so the vertex data has index 3 and not 2, as
// Vertex::subclass_marker() expects. The tangent, the four face indices and the identifier have no
// default, so their absence can be told from 0.
const Schema& vertex_schema() {
    static const Schema s = make_entity_schema(
        "VERTEX", {G{{"AcDbVertex"}, {}},
                   G{{"AcDb2dVertex",
                      {"AcDb3dPolylineVertex", "AcDbPolyFaceMeshVertex", "AcDbPolygonMeshVertex", "AcDbFaceRecord"}},
                     {def("location", 10, T::Point3, ORIGIN), def("start_width", 40, T::Double, ZERO),
                      def("end_width", 41, T::Double, ZERO), def("bulge", 42, T::Double, ZERO),
                      def("flags", 70, T::Int, IZERO), def("tangent", 50, T::Double),
                      def("vtx0", 71, T::Int), def("vtx1", 72, T::Int), def("vtx2", 73, T::Int),
                      def("vtx3", 74, T::Int), def("vertex_identifier", 91, T::Int)}}});
    return s;
}

const Schema& seqend_schema() {
    static const Schema s = make_entity_schema("SEQEND", {});
    return s;
}

const Schema& block_schema() {
    static const Schema s = make_entity_schema(
        "BLOCK", {G{{"AcDbBlockBegin"},
                    {def("name", 2, T::Name, std::string()), def("flags", 70, T::Int, IZERO),
                     def("base_point", 10, T::Point3, ORIGIN), def("name2", 3, T::Name),
                     def("xref_path", 1, T::String, std::string()), def("description", 4, T::String, std::nullopt, R2000)}}});
    return s;
}

const Schema& endblk_schema() {
    static const Schema s = make_entity_schema("ENDBLK", {G{{"AcDbBlockEnd"}, {}}});
    return s;
}

// ---------------------------------------------------------------- LINE

Vec3 Line::start() const { return attribs().get_point(COMMON_ATTR_COUNT + 1).value_or(Vec3{}); }
// A missing point reads as the origin. The offset is the place of `end` in the list of
// line_schema().
Vec3 Line::end() const { return attribs().get_point(COMMON_ATTR_COUNT + 2).value_or(Vec3{}); }
void Line::set_start(Vec3 p) { attribs().set_point(COMMON_ATTR_COUNT + 1, p); }
void Line::set_end(Vec3 p) { attribs().set_point(COMMON_ATTR_COUNT + 2, p); }

// ---------------------------------------------------------------- POLYLINE / VERTEX

std::string Polyline::subclass_marker(std::size_t subclass) const {
    // A marker read from the file wins over the flags, so an entity is written back under the name
    // it came with. Otherwise the flags decide, in this order: 9 has bit 8 set and gives
    // AcDb3dPolyline, 64 a polyface mesh, 16 a polygon mesh, and missing flags count as 0, a 2D
    // polyline.
    if (subclass != 2) return Entity::subclass_marker(subclass);
    if (const std::string* m = loaded_marker(subclass)) return *m;
    std::int64_t flags = attribs().get_int(schema().index_of("flags")).value_or(0);
    if (flags & 8) return "AcDb3dPolyline";
    if (flags & 64) return "AcDbPolyFaceMesh";
    if (flags & 16) return "AcDbPolygonMesh";
    return "AcDb2dPolyline";
}

std::string Vertex::subclass_marker(std::size_t subclass) const {
    if (subclass != 3) return Entity::subclass_marker(subclass);
    if (const std::string* m = loaded_marker(subclass)) return *m;
    std::int64_t flags = attribs().get_int(schema().index_of("flags")).value_or(0);
    // Bit 128 alone is a face record, while 192 (128 + 64) is a corner of a polyface mesh and 64
    // alone one of a polygon mesh. Hence the test for 128 without 64 comes first.
    if ((flags & 128) && !(flags & 64)) return "AcDbFaceRecord";
    if (flags & 32) return "AcDb3dPolylineVertex";
    if (flags & 64) return (flags & 128) ? "AcDbPolyFaceMeshVertex" : "AcDbPolygonMeshVertex";
    return "AcDb2dVertex";
}

// ---------------------------------------------------------------- LWPOLYLINE

bool LWPolyline::load_data_tag(std::size_t subclass, const Tag& tag) {
    // True means that the tag has been taken in, false that it is left to be kept as unknown. Data
    // is accepted in the polyline's own group and in group 0.
    if (subclass != 2 && subclass != 0) return false;
    switch (tag.code) {
    case 90: // the count follows the vertices on write; it only sizes the list here
        if (std::size_t n = 0; _vertices.empty() &&
                               std::from_chars(tag.value.data(), tag.value.data() + tag.value.size(), n).ec == std::errc()) {
            // The count is only a hint and may be wrong, so at most 65536 places are reserved; a
            // longer list grows as its points arrive. An unreadable count is ignored.
            _vertices.reserve(std::min<std::size_t>(n, 1 << 16));
        }
        return true;
    // Each 10 starts a new vertex, and the widths, bulge and identifier that follow belong to it
    // until the next 10.
    case 10:
        _vertices.push_back(LwVertex{tag.point.x, tag.point.y});
        return true;
    case 40:
    case 41:
    case 42:
    case 91: {
        // Before the first point there is no vertex that the value could belong to.
        if (_vertices.empty()) return false;
        LwVertex& v = _vertices.back();
        // a number that does not parse is kept as an unknown tag
        if (tag.code == 91) {
            const std::optional<std::int64_t> id = tag.parsed_int();
            if (!id) return false;
            v.id = *id;
            v.present |= LwVertex::ID;
            return true;
        }
        const std::optional<double> d = tag.parsed_double();
        if (!d) return false;
        // The bit in `present` records that the file had the value, so an explicit 0 is written
        // again and an absent one is not.
        if (tag.code == 40) { v.start_width = *d; v.present |= LwVertex::START_WIDTH; }
        if (tag.code == 41) { v.end_width = *d; v.present |= LwVertex::END_WIDTH; }
        if (tag.code == 42) { v.bulge = *d; v.present |= LwVertex::BULGE; }
        return true;
    }
    default: return false;
    }
}

void LWPolyline::export_data(std::size_t subclass, Tags& out, const WriteContext& ctx) const {
    if (subclass != 2) return;
    // The count comes first in the subclass; insert it before the flags.
    std::size_t at = out.size();
    while (at > 0 && out[at - 1].code != 100 && out[at - 1].code != 0) --at;
    // The walk back ends just behind the last marker (100) or entity start (0). With 100, 70, 43
    // at the end of `out`, the 90 goes between 100 and 70. The count comes from the list itself,
    // so it cannot disagree with the vertices written below.
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), Tag(90, std::to_string(_vertices.size())));
    for (const LwVertex& v : _vertices) {
        // The point must precede its other values, since load_data_tag() gives those to the last
        // point read. It is written without z; the height of the whole polyline is the attribute
        // `elevation`.
        out.emplace_back(10, Vec3{v.x, v.y, 0}, false);
        if (v.present & LwVertex::START_WIDTH) out.emplace_back(40, format_double(v.start_width));
        if (v.present & LwVertex::END_WIDTH) out.emplace_back(41, format_double(v.end_width));
        if (v.present & LwVertex::BULGE) out.emplace_back(42, format_double(v.bulge));
        // Identifiers are left out for versions before R2010, even when the file had them.
        if ((v.present & LwVertex::ID) && ctx.version >= R2010) out.emplace_back(91, std::to_string(v.id));
    }
}

} // namespace pelmio::dxf

namespace pelmio::dxf {

// No attribute is given a default here, so a setting missing from the file stays unset. loaded()
// relies on this when it fills gaps from extended data.
const Schema& viewport_schema() {
    using T = AttrType;
    auto d = [](const char* name, int code, AttrType type, std::optional<DxfValue> dflt = std::nullopt) {
        AttrDef a;
        a.name = name;
        a.code = code;
        a.type = type;
        a.default_value = std::move(dflt);
        return a;
    };
    // The frozen layers (331) stand between the circle zoom and the flags.
    auto late = [&](const char* name, int code, AttrType type) {
        // after_data moves an attribute behind the tags of export_data(): 72 is written first,
        // then the 331 list, then 90 and the rest.
        AttrDef a = d(name, code, type);
        a.after_data = true;
        return a;
    };
    static const Schema s = make_entity_schema(
        "VIEWPORT",
        {Schema::Group{{"AcDbViewport"},
                       {d("center", 10, T::Point3), d("width", 40, T::Double), d("height", 41, T::Double),
                        d("status", 68, T::Int), d("id", 69, T::Int), d("view_center_point", 12, T::Point2),
                        d("snap_base_point", 13, T::Point2), d("snap_spacing", 14, T::Point2),
                        d("grid_spacing", 15, T::Point2), d("view_direction_vector", 16, T::Point3),
                        d("view_target_point", 17, T::Point3), d("perspective_lens_length", 42, T::Double),
                        d("front_clip_plane_z_value", 43, T::Double), d("back_clip_plane_z_value", 44, T::Double),
                        d("view_height", 45, T::Double), d("snap_angle", 50, T::Double), d("view_twist_angle", 51, T::Double),
                        d("circle_zoom", 72, T::Int), late("flags", 90, T::Int),
                        late("clipping_boundary_handle", 340, T::Handle), late("plot_style_name", 1, T::String),
                        late("render_mode", 281, T::Int), late("ucs_per_viewport", 71, T::Int), late("ucs_icon", 74, T::Int),
                        late("ucs_origin", 110, T::Point3), late("ucs_x_axis", 111, T::Point3),
                        late("ucs_y_axis", 112, T::Point3), late("ucs_handle", 345, T::Handle),
                        late("ucs_base_handle", 346, T::Handle), late("ucs_ortho_type", 79, T::Int),
                        late("elevation", 146, T::Double)}}});
    return s;
}

} // namespace pelmio::dxf

namespace pelmio::dxf {

namespace {

/// The subclass of the viewport's own data.
constexpr std::size_t VIEWPORT_SUB = 2;

/// The layer names listed after the settings of an "MVIEW" list: the
/// 1003 tags of its inner brace.
std::vector<std::string> mview_frozen_layers(const Tags& m) {
    // Starts at 1, as the first tag is the leading 1070. The first "{" opens the layer list and
    // the next closing brace ends it: {, A, B, } gives A and B. A closing brace before that is
    // ignored, and empty names are skipped.
    std::vector<std::string> out;
    bool inner = false;
    for (std::size_t i = 1; i < m.size(); ++i) {
        const Tag& t = m[i];
        if (t.code == 1002) {
            if (t.value == "{") inner = true;
            else if (inner) break;
        } else if (inner && t.code == 1003 && !t.value.empty()) {
            out.push_back(t.value);
        }
    }
    return out;
}

} // namespace

// An entry of `_frozen` holds either a handle or a name. Names are looked up now, so the answer
// follows the current layer table. A name without a layer, or any name in a viewport without a
// document, is left out, and the result can be shorter than the list.
std::vector<std::string> Viewport::frozen_layer_handles() const {
    std::vector<std::string> out;
    for (const FrozenLayer& f : _frozen) {
        if (!f.handle.empty()) {
            out.push_back(f.handle);
        } else if (doc()) {
            if (RowPtr layer = doc()->layers().find(f.name); layer && layer->handle_value()) out.push_back(layer->handle());
        }
    }
    return out;
}

std::vector<std::string> Viewport::frozen_layer_names() const {
    std::vector<std::string> out;
    for (const FrozenLayer& f : _frozen) {
        if (!f.name.empty()) {
            out.push_back(f.name);
        } else if (doc()) {
            // A handle may point to nothing or to some other kind of object, so the type is
            // checked before the cast to TableRow.
            ObjectPtr o = doc()->entitydb().get(std::string_view(f.handle));
            if (o && o->dxftype() == "LAYER") out.push_back(static_cast<const TableRow&>(*o).name());
        }
    }
    return out;
}

// Replaces the whole list. Parsing and printing each handle again gives all of them one spelling;
// text that is not a handle is dropped.
void Viewport::set_frozen_layer_handles(const std::vector<std::string>& handles) {
    _frozen.clear();
    for (const std::string& h : handles) {
        if (auto v = parse_handle(h)) _frozen.push_back({handle_hex(*v), {}});
    }
}

// Names are stored without asking whether such a layer exists, so this also works before the
// layers are loaded. resolve_frozen_layers() can turn them into handles later.
void Viewport::set_frozen_layer_names(const std::vector<std::string>& names) {
    _frozen.clear();
    for (const std::string& n : names) {
        if (!n.empty()) _frozen.push_back({{}, n});
    }
}

// Replaces a name by the handle of its layer. Names that find no layer with a handle stay as they
// are, so a later call can still resolve them.
void Viewport::resolve_frozen_layers() {
    if (!doc()) return;
    for (FrozenLayer& f : _frozen) {
        if (f.name.empty()) continue;
        if (RowPtr layer = doc()->layers().find(f.name); layer && layer->handle_value()) f = {layer->handle(), {}};
    }
}

// Entries still kept by name add nothing, as they do not refer to a stored object yet.
void Viewport::collect_handles(std::vector<std::string>& out) const {
    Entity::collect_handles(out);
    for (const FrozenLayer& f : _frozen) {
        if (!f.handle.empty()) out.push_back(f.handle);
    }
}

void Viewport::visit_typed_pointers(const TypedPointerVisitor& f) {
    // The visitor may empty a handle. Such entries are removed only after the loop, because
    // erasing during it would upset the iteration. The code passed on is 331, also for entries
    // read as 341.
    for (FrozenLayer& layer : _frozen) {
        if (layer.handle.empty()) continue;
        f(PointerTarget::Layer, 331, layer.handle);
    }
    // A layer kept by name keeps its name; one whose handle was emptied has neither.
    std::erase_if(_frozen, [](const FrozenLayer& layer) { return layer.handle.empty() && layer.name.empty(); });
}

bool Viewport::load_data_tag(std::size_t subclass, const Tag& tag) {
    // 341 is how some writers list them; AutoCAD writes 331.
    if (subclass != 1 && (tag.code == 331 || tag.code == 341)) {
        // A value that is not a handle returns false and is not added. Group 1 is excluded above,
        // because there the code does not stand for a frozen layer.
        if (auto h = parse_handle(tag.value)) {
            _frozen.push_back({handle_hex(*h), {}});
            return true;
        }
    }
    return false;
}

void Viewport::export_data(std::size_t subclass, Tags& out, const WriteContext& ctx) const {
    // R12 has no handles: the writer lists the names in "MVIEW".
    if (subclass != VIEWPORT_SUB || ctx.version < R2000) return;
    // Layers kept by name are resolved at this moment; those without a layer in the table are not
    // written.
    for (const std::string& h : frozen_layer_handles()) out.emplace_back(331, h);
}

// Moves the viewport settings from the "MVIEW" list of the ACAD extended data into attributes. The
// list is removed only after everything could be read, so a list that is too short or damaged
// stays in place.
void Viewport::loaded() {
    if (!has_xdata("ACAD")) return;
    std::optional<Tags> mview = get_xdata_list("ACAD", "MVIEW");
    if (!mview || mview->empty() || (*mview)[0].code != 1070) return;
    // Handles read as tags take precedence over the names in the list. This stands before the
    // length test, so the layers are taken over even if the settings turn out to be incomplete.
    if (_frozen.empty()) set_frozen_layer_names(mview_frozen_layers(*mview));
    // The view target and direction are 1010 points; older writers of this
    // library put them as three 1040 reals each. Both read alike.
    Tags m;
    // After this each value has one place of its own: a point counts as three reals, and the fixed
    // order of reads below fits both forms.
    for (const Tag& t : *mview) {
        if (t.is_point()) {
            for (double v : {t.point.x, t.point.y, t.point.z}) m.emplace_back(1040, format_double(v));
        } else {
            m.push_back(t);
        }
    }
    // The reads below use 29 tags: the leading 1070, 13 reals, 8 integers and 7 more reals. The
    // other two leave room for the braces of the layer list, which are there even when it is
    // empty.
    if (m.size() < 31) return;
    std::size_t i = 1;
    try {
        // Each call moves on by one tag, so a value that is not needed must still be read. at()
        // throws past the end, which the catch below handles.
        auto real = [&]() { return m.at(i++).as_double(); };
        auto integer = [&]() { return static_cast<std::int64_t>(m.at(i++).as_int()); };
        auto put = [&](const char* name, DxfValue v, DxfValue fallback) {
            // A value equal to the fallback is not stored, and an attribute read from the file's
            // own tags is not overwritten: a view height of 1 leaves the attribute unset, 297 sets
            // it unless it was already there.
            if (!(v == fallback) && !has(name)) set(name, v);
        };
        // Braces guarantee that the calls run from left to right. As arguments in parentheses they
        // could run in any order and mix up x, y and z.
        const Vec3 target{real(), real(), real()};
        const Vec3 dir{real(), real(), real()};
        const double twist = real(), height = real();
        const Vec3 center{real(), real(), 0};
        const double lens = real(), front = real(), back = real();
        std::int64_t flags = integer();
        const std::int64_t zoom = integer();
        (void)integer(); // fast zoom
        const std::int64_t icon = integer();
        // Three switches become bits of the flags. With flags 1 and the switches 1, 0, 1 the
        // result is 1 + 32768 + 131072 = 163841.
        if (integer()) flags |= 0x8000;
        if (integer()) flags |= 0x10000;
        if (integer()) flags |= 0x20000;
        (void)integer(); // snap isopair
        const double snap_angle = real();
        const Vec3 snap_base{real(), real(), 0}, snap{real(), real(), 0}, grid{real(), real(), 0};
        // Storing begins only after the last read, so a read that throws leaves no half-filled set
        // of attributes.
        put("view_target_point", target, Vec3{});
        put("view_direction_vector", dir, Vec3{0, 0, 1});
        put("view_twist_angle", twist, 0.0);
        put("view_height", height, 1.0);
        put("view_center_point", center, Vec3{});
        put("perspective_lens_length", lens, 50.0);
        put("front_clip_plane_z_value", front, 0.0);
        put("back_clip_plane_z_value", back, 0.0);
        put("flags", flags, std::int64_t{0});
        put("circle_zoom", zoom, std::int64_t{100});
        put("ucs_icon", icon, std::int64_t{0});
        put("snap_angle", snap_angle, 0.0);
        put("snap_base_point", snap_base, Vec3{});
        put("snap_spacing", snap, Vec3{10, 10, 0});
        put("grid_spacing", grid, Vec3{10, 10, 0});
    } catch (const std::exception&) {
        return; // damaged data stays as it was read
    }
    // The attributes now hold these settings, and keeping the list would leave a second copy that
    // could go stale. The ACAD entry goes too when nothing else is left in it.
    discard_xdata_list("ACAD", "MVIEW");
    if (get_xdata("ACAD").empty()) discard_xdata("ACAD");
}

} // namespace pelmio::dxf
