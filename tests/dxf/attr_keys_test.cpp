/*
 * Checks that the named attribute keys fit the DXF kinds they are meant for. The first test walks
 * a table of kinds, fetches each kind's schema through schema_of and looks up each listed key in
 * it; the outcome has to agree with the names the row declares absent. The second test stands
 * apart from this and checks that the picker functions, given a type id, return the key set of
 * that kind. The table is written by hand, so a new key or kind is covered only once it has been
 * added there.
 */
#include "dxf/entities/attr_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dxf/document/tables.h"
#include "dxf/model/registry.h"
#include "dxf/named/images.h"

using namespace pelmio::dxf;

namespace {

/// The kind's schema: an entity type's, or a table row's or object's by its own name.
const Schema& schema_of(const std::string& kind) {
    // These kinds are answered from a schema function without making an object. A name not caught
    // here or below goes to create_entity, so a further table row or object kind needs a branch of
    // its own.
    if (kind == "LAYER" || kind == "BLOCK_RECORD")
        return table_row_schema(kind);
    if (kind == "IMAGEDEF")
        return image_def_schema();
    static std::vector<EntityPtr> made; // keeps the schemas' entities alive
    // Each call adds one entity, even for a kind met before. When the vector grows it moves its
    // pointers, not the entities they point to, so a schema reference handed out earlier stays
    // valid for the rest of the run.
    made.push_back(create_entity(kind));
    return made.back()->schema();
}

} // namespace

// A key whose name the kind does not have reads every value as absent, with
// no error: a misspelt name would turn reads into fallbacks without a sound.
TEST(AttrKeys, EveryKeyOfAKindNamesAnAttributeOfThatKind) {
    namespace k = keys;
    struct Case {
        std::string kind;
        std::vector<const AttrKey*> keys;
        std::set<std::string> absent; // names the set holds for its sibling kinds only
    };
    const auto& c = k::circle;
    const auto& t = k::text;
    const auto& m = k::mtext;
    const auto& i = k::insert;
    const auto& v = k::vertex;
    const auto& f = k::solid;
    const auto& d = k::dimension;
    const auto& im = k::image;
    const auto& vp = k::viewport;
    // Sibling kinds share one list, taken from the set of one of them. That works because a key is
    // looked up by its name in whatever schema it is given: the keys of circle can be tried on ARC
    // too.
    const std::vector<const AttrKey*> circle_keys = {&c.CENTER,    &c.RADIUS,    &c.START_ANGLE,
                                                     &c.END_ANGLE, &c.THICKNESS, &c.EXTRUSION};
    const std::vector<const AttrKey*> text_keys = {
        &t.TEXT,    &t.TAG,   &t.FLAGS,  &t.INSERT, &t.ALIGN_POINT,          &t.HEIGHT,    &t.ROTATION, &t.WIDTH,
        &t.OBLIQUE, &t.STYLE, &t.HALIGN, &t.VALIGN, &t.TEXT_GENERATION_FLAG, &t.THICKNESS, &t.EXTRUSION};
    // Serves SOLID, TRACE and 3DFACE, though none of them has all six names: the first two lack
    // invisible_edge and 3DFACE lacks extrusion. Their rows below say so.
    const std::vector<const AttrKey*> face_keys = {&f.VTX0, &f.VTX1, &f.VTX2, &f.VTX3, &f.INVISIBLE_EDGE, &f.EXTRUSION};
    const std::vector<const AttrKey*> image_keys = {&im.INSERT,           &im.U_PIXEL, &im.V_PIXEL,  &im.IMAGE_SIZE,
                                                    &im.IMAGE_DEF_HANDLE, &im.FLAGS,   &im.CLIPPING, &im.BRIGHTNESS,
                                                    &im.CONTRAST,         &im.FADE,    &im.CLIP_MODE};
    const std::vector<const AttrKey*> dim_keys = {
        &d.DIMTYPE,   &d.GEOMETRY,      &d.DIMSTYLE, &d.DEFPOINT, &d.DEFPOINT2, &d.DEFPOINT3, &d.DEFPOINT4,
        &d.DEFPOINT5, &d.TEXT_MIDPOINT, &d.INSERT,   &d.TEXT,     &d.ANGLE,     &d.EXTRUSION};
    const auto& cm = k::common;
    // These keys are tried on LINE and TEXT as samples, not on each entity kind in the table.
    const std::vector<const AttrKey*> entity_wide = {&cm.LAYER,      &cm.COLOR,      &cm.LINETYPE,
                                                     &cm.LINEWEIGHT, &cm.TRUE_COLOR, &cm.LTSCALE};
    // A kind may have more than one row: LINE, TEXT, DIMENSION and LWPOLYLINE return at the end
    // for keys of the common set. The rows do not depend on each other or on their order.
    const std::vector<Case> cases = {
        {"LINE", {&k::line.START, &k::line.END, &k::line.THICKNESS, &k::line.EXTRUSION}, {}},
        {"RAY", {&k::ray.START, &k::ray.UNIT_VECTOR}, {}},
        {"XLINE", {&k::xline.START, &k::xline.UNIT_VECTOR}, {}},
        {"POINT", {&k::point.LOCATION, &k::point.ANGLE, &k::point.THICKNESS, &k::point.EXTRUSION}, {}},
        {"CIRCLE", circle_keys, {"start_angle", "end_angle"}},
        {"ARC", circle_keys, {}},
        {"ELLIPSE",
         {&k::ellipse.CENTER, &k::ellipse.MAJOR_AXIS, &k::ellipse.RATIO, &k::ellipse.START_PARAM, &k::ellipse.END_PARAM,
          &k::ellipse.EXTRUSION},
         {}},
        {"SPLINE", {&k::spline.FLAGS}, {}},
        {"TEXT", text_keys, {"tag", "flags"}},
        {"ATTRIB", text_keys, {}},
        {"ATTDEF", text_keys, {}},
        {"MTEXT",
         {&m.TEXT, &m.INSERT, &m.CHAR_HEIGHT, &m.WIDTH, &m.ATTACHMENT_POINT, &m.ROTATION, &m.TEXT_DIRECTION,
          &m.LINE_SPACING_STYLE, &m.LINE_SPACING_FACTOR, &m.STYLE, &m.EXTRUSION},
         {}},
        {"INSERT",
         {&i.NAME, &i.INSERT, &i.XSCALE, &i.YSCALE, &i.ZSCALE, &i.ROTATION, &i.COLUMN_COUNT, &i.ROW_COUNT,
          &i.COLUMN_SPACING, &i.ROW_SPACING, &i.EXTRUSION},
         {}},
        {"LWPOLYLINE",
         {&k::lwpolyline.FLAGS, &k::lwpolyline.CONST_WIDTH, &k::lwpolyline.ELEVATION, &k::lwpolyline.THICKNESS,
          &k::lwpolyline.EXTRUSION},
         {}},
        {"POLYLINE",
         {&k::polyline.FLAGS, &k::polyline.ELEVATION, &k::polyline.DEFAULT_START_WIDTH, &k::polyline.DEFAULT_END_WIDTH,
          &k::polyline.M_COUNT, &k::polyline.N_COUNT, &k::polyline.EXTRUSION},
         {}},
        {"VERTEX",
         {&v.LOCATION, &v.START_WIDTH, &v.END_WIDTH, &v.BULGE, &v.FLAGS, &v.VTX0, &v.VTX1, &v.VTX2, &v.VTX3},
         {}},
        {"SOLID", face_keys, {"invisible_edge"}},
        {"TRACE", face_keys, {"invisible_edge"}},
        {"3DFACE", face_keys, {"extrusion"}},
        {"HATCH", {&k::hatch.HATCH_STYLE, &k::hatch.ELEVATION, &k::hatch.EXTRUSION}, {}},
        {"MPOLYGON", {&k::mpolygon.HATCH_STYLE, &k::mpolygon.ELEVATION, &k::mpolygon.EXTRUSION}, {}},
        {"DIMENSION", dim_keys, {}},
        {"ARC_DIMENSION", dim_keys, {"defpoint5", "angle"}},
        {"LARGE_RADIAL_DIMENSION", dim_keys, {"defpoint2", "defpoint3", "defpoint4", "defpoint5", "angle"}},
        {"IMAGE", image_keys, {}},
        {"WIPEOUT", image_keys, {}},
        {"VIEWPORT",
         {&vp.CENTER, &vp.WIDTH, &vp.HEIGHT, &vp.ID, &vp.STATUS, &vp.VIEW_CENTER_POINT, &vp.VIEW_DIRECTION_VECTOR,
          &vp.VIEW_TARGET_POINT, &vp.VIEW_HEIGHT, &vp.VIEW_TWIST_ANGLE},
         {}},
        {"IMAGEDEF", {&k::image_def.FILENAME}, {}},
        {"LAYER", {&k::layer_row.FLAGS, &k::layer_row.COLOR, &k::layer_row.LINETYPE}, {}},
        {"BLOCK_RECORD", {&k::block_record.LAYOUT_HANDLE}, {}},
        {"LINE", entity_wide, {}},
        {"TEXT", entity_wide, {}},
        {"TEXT", {&cm.STYLE, &cm.EXTRUSION, &cm.THICKNESS}, {}},
        {"DIMENSION", {&cm.DIMSTYLE, &cm.GEOMETRY}, {}},
        {"LWPOLYLINE", {&cm.ELEVATION}, {}},
    };
    for (const Case& cs : cases) {
        const Schema& schema = schema_of(cs.kind);
        for (const AttrKey* key : cs.keys) {
            const std::string name(key->name());
            // The check works in both directions. For CIRCLE, "radius" is not in absent, so the
            // count is 0 and the key must have an index; "start_angle" is, so the count is 1 and
            // the key must have none. An entry in absent that the kind does have therefore fails
            // as well, and the lists cannot go stale unnoticed.
            EXPECT_EQ(key->in(schema).has_value(), cs.absent.count(name) == 0) << cs.kind << " " << name;
        }
    }
}

// Compares addresses, not contents. The sets of sibling kinds hold keys of the same names, so a
// picker that returned circle for ARC could pass a comparison by name; only the identity of the
// object shows which set was chosen.
TEST(AttrKeys, PickersGiveEachKindItsOwnSet) {
    namespace t = type_ids;
    EXPECT_EQ(&keys::ray_keys(t::RAY), &keys::ray);
    EXPECT_EQ(&keys::ray_keys(t::XLINE), &keys::xline);
    EXPECT_EQ(&keys::circle_keys(t::CIRCLE), &keys::circle);
    EXPECT_EQ(&keys::circle_keys(t::ARC), &keys::arc);
    EXPECT_EQ(&keys::text_keys(t::TEXT), &keys::text);
    EXPECT_EQ(&keys::text_keys(t::ATTRIB), &keys::attrib);
    EXPECT_EQ(&keys::text_keys(t::ATTDEF), &keys::attdef);
    EXPECT_EQ(&keys::face_keys(t::SOLID), &keys::solid);
    EXPECT_EQ(&keys::face_keys(t::TRACE), &keys::trace);
    // FACE3D stands for the type name "3DFACE", since a C++ identifier cannot begin with a digit.
    EXPECT_EQ(&keys::face_keys(t::FACE3D), &keys::face3d);
    EXPECT_EQ(&keys::hatch_keys(t::HATCH), &keys::hatch);
    EXPECT_EQ(&keys::hatch_keys(t::MPOLYGON), &keys::mpolygon);
    EXPECT_EQ(&keys::dimension_keys(t::DIMENSION), &keys::dimension);
    EXPECT_EQ(&keys::dimension_keys(t::ARC_DIMENSION), &keys::arc_dimension);
    EXPECT_EQ(&keys::dimension_keys(t::LARGE_RADIAL_DIMENSION), &keys::large_radial_dimension);
    EXPECT_EQ(&keys::image_keys(t::IMAGE), &keys::image);
    EXPECT_EQ(&keys::image_keys(t::WIPEOUT), &keys::wipeout);
}
