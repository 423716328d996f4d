/*
 * Builds entities through recipes and factories, then checks what they hold, how they are copied
 * and restored, which resources they name and whether they survive saving. Tests that build a
 * drawing start from an empty document and work on its modelspace; the others read fixture files
 * with odd contents or a corpus directory. A round trip writes the document to a string, reads
 * that back and either compares both documents or finds one entity again by its handle. An empty
 * list from compare_documents means no difference.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "dxf/document/doc_compare.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/entities/catalogue.h"
#include "dxf/entities/factories.h"
#include "dxf/entities/hatch.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/copies.h"
#include "dxf/errors.h"
#include "dxf/model/registry.h"
#include "dxf/named/resources.h"
#include "test_files.h"
#include "tests/corpus_dir.h"
#include "tests/test_paths.h"

using namespace pelmio::dxf;
namespace fs = std::filesystem;

namespace {

using test::fixture_path;

} // namespace

// The cases must match recipe_names() exactly, so adding a recipe without adding a case here makes
// the test fail.
TEST(Recipes, EveryNameBuildsItsEntityWithItsAttributes) {
    auto doc = new_document(R2018);
    BlockLayout& msp = doc->modelspace();
    const PointList square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // One call: the recipe name, its positional arguments and the DXF type it must produce. A
    // PointList is a single argument, while add_polyline2d gets its points as separate Vec3
    // arguments.
    struct Case {
        const char* method;
        std::vector<RecipeValue> args;
        const char* type;
    };
    // Strings and integers are written with their exact type so that the intended kind of
    // RecipeValue is chosen. No DOOR block is defined in this test, so add_blockref has to accept
    // a name without a definition.
    const std::vector<Case> cases = {
        {"add_line", {Vec3{0, 0, 0}, Vec3{5, 0, 0}}, "LINE"},
        {"add_point", {Vec3{1, 2, 0}}, "POINT"},
        {"add_circle", {Vec3{0, 0, 0}, 2.0}, "CIRCLE"},
        {"add_arc", {Vec3{0, 0, 0}, 2.0, 0.0, 90.0}, "ARC"},
        {"add_ellipse", {Vec3{0, 0, 0}, Vec3{4, 0, 0}, 0.5}, "ELLIPSE"},
        {"add_spline", {square}, "SPLINE"},
        {"add_lwpolyline", {square}, "LWPOLYLINE"},
        {"add_polyline2d", {Vec3{0, 0, 0}, Vec3{1, 0, 0.5}, Vec3{1, 1, 0}}, "POLYLINE"},
        {"add_polyline3d", {square}, "POLYLINE"},
        {"add_text", {std::string("文字")}, "TEXT"},
        {"add_mtext", {std::string("a\\Pb")}, "MTEXT"},
        {"add_blockref", {std::string("DOOR"), Vec3{1, 1, 0}}, "INSERT"},
        {"add_solid", {square}, "SOLID"},
        {"add_trace", {square}, "TRACE"},
        {"add_3dface", {square}, "3DFACE"},
        {"add_hatch", {std::int64_t{3}}, "HATCH"},
        {"add_xline", {Vec3{0, 0, 0}, Vec3{1, 0, 0}}, "XLINE"},
        {"add_ray", {Vec3{0, 0, 0}, Vec3{0, 1, 0}}, "RAY"},
        {"add_leader", {square}, "LEADER"},
        {"add_image", {std::string("2A"), Vec3{0, 0, 0}, Vec3{100, 50, 0}, Vec3{200, 100, 0}}, "IMAGE"},
        {"add_viewport", {Vec3{50, 50, 0}, Vec3{100, 80, 0}, Vec3{0, 0, 0}, 40.0}, "VIEWPORT"},
    };
    std::vector<std::string> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // The same two attributes go to every recipe, which shows that layer and color are applied
        // whatever the entity type.
        EntityPtr e = apply_recipe(msp, c.method, c.args, {{"layer", std::string("壁")}, {"color", std::int64_t{5}}});
        ASSERT_TRUE(e);
        EXPECT_EQ(e->dxftype(), c.type);
        EXPECT_EQ(e->layer(), "壁");
        EXPECT_EQ(e->color(), 5);
        EXPECT_NE(e->handle_value(), 0u);
        // A new entity must be the last one in the layout: the first case has index 0 in a layout
        // of size 1. The cast is there because index_of returns a signed value.
        EXPECT_EQ(msp.index_of(e), static_cast<std::ptrdiff_t>(msp.size() - 1));
        seen.push_back(c.method);
    }
    // Both lists are sorted because the order of recipe_names() does not matter here. Comparing
    // them whole catches a missing name, an extra one and a duplicate.
    std::vector<std::string> names = recipe_names();
    std::sort(names.begin(), names.end());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, names);
    // the whole drawing saves and reads back the same
    auto back = read_bytes(write_string(*doc));
    EXPECT_EQ(compare_documents(*doc, *back), std::vector<std::string>{});
}

// All refusals run against the same empty modelspace, so the single size check at the end covers
// each of them. An entity added before its arguments were checked would be left behind and counted
// there.
TEST(Recipes, RefusalsLeaveTheLayoutAlone) {
    auto doc = new_document(R2010);
    BlockLayout& msp = doc->modelspace();
    // An unknown attribute name has its own error type; a wrong count or kind of argument, an
    // unknown recipe and a bad format are value errors.
    EXPECT_THROW(apply_recipe(msp, "add_line", {Vec3{}, Vec3{1, 0, 0}}, {{"no_such", 1.0}}), DxfAttributeError);
    EXPECT_THROW(apply_recipe(msp, "add_line", {Vec3{}}), DxfValueError);
    EXPECT_THROW(apply_recipe(msp, "add_circle", {Vec3{}, std::string("r")}), DxfValueError);
    EXPECT_THROW(apply_recipe(msp, "add_banana", {}), DxfValueError);
    // The empty braces are the attributes; the format travels in the separate options that follow
    // them. The letter q is not a valid point field.
    EXPECT_THROW(apply_recipe(msp, "add_lwpolyline", {PointList{{0, 0}}}, {}, {{"format", std::string("xyq")}}),
                 DxfValueError);
    // Calls the factory directly, so the check of attribute values is shown to work without
    // apply_recipe as well.
    EXPECT_THROW(add_line(msp, {}, {1, 0, 0}, {{"color", std::string("red")}}), DxfValueError);
    EXPECT_EQ(msp.size(), 0u);
}

// The format string says what each number of a point means, in order. With "xyseb" the point {10,
// 0, 1, 2, 0} is x 10, y 0, start width 1, end width 2 and bulge 0.
TEST(Factories, LwpolylineFormatsAndClose) {
    auto doc = new_document(R2010);
    auto e = std::static_pointer_cast<LWPolyline>(
        add_lwpolyline(doc->modelspace(), {{0, 0, 0, 0, 1}, {10, 0, 1, 2, 0}}, "xyseb", true));
    ASSERT_EQ(e->vertices().size(), 2u);
    EXPECT_EQ(e->vertices()[0].bulge, 1.0);
    EXPECT_EQ(e->vertices()[1].start_width, 1.0);
    EXPECT_EQ(e->vertices()[1].end_width, 2.0);
    // The last argument of the factory closes the polyline, which is stored as bit 1 of the flags;
    // no other bit may be set.
    EXPECT_EQ(std::get<std::int64_t>(*e->get("flags")), 1);
    // With "xyb" the third number is the bulge, so 0.25 must not end up as a start width.
    auto b = std::static_pointer_cast<LWPolyline>(add_lwpolyline(doc->modelspace(), {{5, 6, 0.25}}, "xyb"));
    EXPECT_EQ(b->vertices()[0].bulge, 0.25);
    EXPECT_EQ(b->vertices()[0].x, 5.0);
}

// A copy keeps its content (xdata, application data, attributes of the reference) but loses what
// ties the original to its place: handle, owner, reactors and extension dictionary. It gets new
// handles only when it is added to a layout.
TEST(Copies, DetachedCopyCarriesDataButNotLinks) {
    auto doc = new_document(R2010);
    BlockLayout& msp = doc->modelspace();
    doc->blocks().new_block("DOOR");
    EntityPtr ref = add_blockref(msp, "DOOR", {1, 2, 0});
    EntityPtr a1 = add_attrib(*ref, "NO", "1", {0, 0, 0});
    EntityPtr a2 = add_attrib(*ref, "NAME", "扉", {0, 1, 0});
    // An attribute added to a reference that is already stored gets its handle at once, unlike
    // those of the detached copy below.
    ASSERT_NE(a1->handle_value(), 0u);
    ref->set_xdata("PELMIO", {Tag(1000, "x")});
    ref->set_app_data("ACME", {Tag(1, "y")});
    ref->append_reactor("1F");
    ref->new_extension_dict();

    EntityPtr c = copy(*ref);
    EXPECT_EQ(c->handle_value(), 0u);
    EXPECT_EQ(c->owner_value(), 0u);
    // The copy still knows its document although it is not stored there.
    EXPECT_EQ(c->doc(), doc.get());
    EXPECT_TRUE(c->has_xdata("PELMIO"));
    EXPECT_TRUE(c->has_app_data("ACME"));
    EXPECT_TRUE(c->reactors().empty());
    EXPECT_FALSE(c->has_extension_dict());
    ASSERT_EQ(c->sub_entities().size(), 2u);
    EXPECT_EQ(c->sub_entities()[0]->handle_value(), 0u);

    // Storing the copy must also give its attached attributes handles and make the copy their
    // owner, not the original reference.
    msp.add_entity(c);
    std::vector<Handle> handles = {ref->handle_value(), a1->handle_value(), a2->handle_value(), c->handle_value()};
    for (const EntityPtr& s : c->sub_entities()) {
        handles.push_back(s->handle_value());
        EXPECT_EQ(s->owner_value(), c->handle_value());
    }
    // std::unique only finds equal neighbours, hence the sort. It returns the end when all six
    // handles differ: the original, its two attributes, the copy and the copy's two.
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(std::unique(handles.begin(), handles.end()), handles.end());
    EXPECT_NE(c->handle_value(), 0u);
}

// Copying an ACAD_TABLE must be refused with a type error instead of giving a partial copy. A
// hatch keeps its paths in a member beside its attributes, so a copy of the attributes alone would
// lose them.
TEST(Copies, RawTypesRefuseAndHatchDataComesAlong) {
    auto doc = read_file(fixture_path("inconsistent_counts.dxf"));
    EntityPtr table;
    for (const EntityPtr& e : doc->modelspace()) {
        if (e->dxftype() == "ACAD_TABLE") table = e;
    }
    ASSERT_TRUE(table);
    EXPECT_THROW(copy(*table), DxfTypeError);

    auto h = add_hatch(doc->modelspace());
    h->add_polyline_path({{0, 0, 0}, {1, 0, 0.5}, {1, 1, 0}});
    auto hc = std::static_pointer_cast<Hatch>(copy(*h));
    EXPECT_EQ(hc->paths, h->paths);
}

// Covers the ways an entity can change after the snapshot: an attribute overwritten, an attribute
// added, the fill switched from solid to pattern, and the paths cleared.
TEST(Snapshot, RestoreBringsBackEveryAttributeAndTypeData) {
    auto doc = new_document(R2010);
    auto h = add_hatch(doc->modelspace(), 7, {{"layer", std::string("A")}});
    h->add_polyline_path({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}});
    const Handle handle = h->handle_value();
    Snapshot snap = snapshot(*h);
    h->set("layer", std::string("B"));
    h->set("linetype", std::string("DASHED"));
    h->set_pattern_fill("ANSI31", 2.0, 45.0, {PatternLine{45.0, {0, 0}, {-2.2450640303, 2.2450640303}, {}}});
    h->paths.clear();
    restore(*h, snap);
    EXPECT_EQ(h->layer(), "A");
    // The linetype was set after the snapshot, so restore has to remove attributes as well as
    // write the old values back.
    EXPECT_FALSE(h->has("linetype"));
    EXPECT_TRUE(h->is_solid());
    EXPECT_TRUE(h->pattern_lines.empty());
    EXPECT_EQ(h->paths.size(), 1u);
    EXPECT_EQ(h->handle_value(), handle);
    EntityPtr line = add_line(doc->modelspace(), {}, {1, 0, 0});
    // A snapshot fits only the type it was taken from; one of a HATCH is refused by a LINE.
    EXPECT_THROW(restore(*line, snap), DxfTypeError);
}

TEST(Hatch, PatternLinesScaleAndRotateConsistently) {
    const std::vector<PatternLine> base = {PatternLine{0.0, {1, 0}, {0, 3}, {2.0, -1.0}}};
    auto doc = new_document(R2010);
    auto h = add_hatch(doc->modelspace());
    // Scale 2 and rotation 90 act on the base point and the offset: (1, 0) becomes (0, 2) and (0,
    // 3) becomes (-6, 0). The dashes are lengths along the line, so they are only scaled, from 2
    // and -1 to 4 and -2.
    h->set_pattern_fill("MINE", 2.0, 90.0, base);
    ASSERT_EQ(h->pattern_lines.size(), 1u);
    const PatternLine& l = h->pattern_lines[0];
    EXPECT_DOUBLE_EQ(l.angle, 90.0);
    EXPECT_NEAR(l.base.x, 0.0, 1e-12);
    EXPECT_NEAR(l.base.y, 2.0, 1e-12);
    EXPECT_NEAR(l.offset.x, -6.0, 1e-12);
    EXPECT_NEAR(l.offset.y, 0.0, 1e-12);
    EXPECT_EQ(l.dashes, (std::vector<double>{4.0, -2.0}));
    EXPECT_EQ(std::get<double>(*h->get("pattern_scale")), 2.0);
    // scaling again multiplies, rotating again adds
    h->scale_rotate_pattern_by(0.5, -90.0);
    EXPECT_NEAR(h->pattern_lines[0].offset.y, 3.0, 1e-12);
    EXPECT_NEAR(h->pattern_lines[0].angle, 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(std::get<double>(*h->get("pattern_scale")), 1.0);
    // A scale of zero would collapse the pattern to a point, so it is refused.
    EXPECT_THROW(h->set_pattern_fill("MINE", 0.0, 0.0, base), DxfValueError);

    // paths and pattern survive save and load
    h->add_polyline_path({{0, 0, 0}, {1, 0, 0.5}, {1, 1, 0}});
    // This is a reference into the hatch, so the edges assigned through it below become part of h
    // itself.
    HatchPath& edges = h->add_edge_path();
    HatchEdge line;
    line.type = HatchEdge::Line;
    line.start = {0, 0};
    line.end = {5, 0};
    // At 270 and 90 degrees this circle passes through (5, 0), the end of the line, and (5, 4),
    // the first control point of the spline. Being clockwise, it also tests that the direction
    // survives.
    HatchEdge arc;
    arc.type = HatchEdge::Arc;
    arc.center = {5, 2};
    arc.radius = 2;
    arc.start_angle = 270;
    arc.end_angle = 90;
    arc.ccw = false;
    HatchEdge spline;
    spline.type = HatchEdge::Spline;
    spline.knots = {0, 0, 0, 0, 1, 1, 1, 1};
    spline.control_points = {{5, 4}, {3, 5}, {1, 5}, {0, 0}};
    // No fit points are given, so this checks that fit data that is present but empty is written
    // and read correctly.
    spline.has_fit_data = true;
    edges.edges = {line, arc, spline};
    // the boundary objects of a hatch are entities of the drawing
    edges.source_handles = {add_line(doc->modelspace(), {0, 0, 0}, {5, 0, 0})->handle()};
    auto back = read_bytes(write_string(*doc));
    // Finding the hatch by its old handle also requires that handles survive the round trip. The
    // cast gives null for a different type, which the next line catches.
    auto hb = std::dynamic_pointer_cast<Hatch>(back->entitydb().get(h->handle()));
    ASSERT_TRUE(hb);
    EXPECT_EQ(hb->paths, h->paths);
    EXPECT_EQ(hb->pattern_lines, h->pattern_lines);
}

// The lists are compared in order, so the sequence of the uses matters as well as their content.
// Names are reported from the entity alone; DOOR, for example, is not defined in this test.
TEST(Resources, NameExactlyWhatIsUsed) {
    auto doc = new_document(R2010);
    BlockLayout& msp = doc->modelspace();
    EntityPtr t = add_text(msp, "x", {{"layer", std::string("文字")}, {"style", std::string("JIS")},
                                      {"linetype", std::string("DASHED")}});
    EXPECT_EQ(used_resources(*t), (std::vector<ResourceUse>{{"LAYER", "文字"}, {"LTYPE", "DASHED"}, {"STYLE", "JIS"}}));
    // ByLayer is a rule and not a linetype of its own, so it is not reported. The layer was not
    // set and is reported as "0".
    EntityPtr l = add_line(msp, {}, {1, 0, 0}, {{"linetype", std::string("ByLayer")}});
    EXPECT_EQ(used_resources(*l), (std::vector<ResourceUse>{{"LAYER", "0"}}));
    EntityPtr ref = add_blockref(msp, "DOOR", {});
    EXPECT_EQ(used_resources(*ref), (std::vector<ResourceUse>{{"LAYER", "0"}, {"BLOCK", "DOOR"}}));
    EntityPtr dim = doc->new_entity("DIMENSION");
    dim->set("geometry", std::string("*D1"));
    dim->set("dimstyle", std::string("NORVANG_DIM"));
    // The handle 3A appears only inside the xdata, between the braces of the DSTYLE section, and
    // must still be found there.
    dim->set_xdata("ACAD", {Tag(1000, "DSTYLE"), Tag(1002, "{"), Tag(1070, "341"), Tag(1005, "3A"), Tag(1002, "}")});
    EXPECT_EQ(used_resources(*dim), (std::vector<ResourceUse>{{"LAYER", "0"}, {"BLOCK", "*D1"},
                                                              {"DIMSTYLE", "NORVANG_DIM"}, {"HANDLE", "3A"}}));
    EntityPtr img = add_image(msp, "4B", {}, {10, 10}, {100, 100});
    // Only the image definition 4B counts as a used resource; the reactor handle 4C must not
    // appear in the result.
    img->set("image_def_reactor_handle", std::string("4C"));
    EXPECT_EQ(used_resources(*img), (std::vector<ResourceUse>{{"LAYER", "0"}, {"HANDLE", "4B"}}));
}

TEST(RealWorld, InconsistentCountsAreReadAsFound) {
    auto doc = read_file(fixture_path("inconsistent_counts.dxf"));
    std::shared_ptr<Hatch> hatch;
    std::shared_ptr<Spline> spline;
    std::shared_ptr<LWPolyline> lw;
    std::shared_ptr<MLine> mline;
    for (const EntityPtr& e : doc->modelspace()) {
        // The cast gives null for other types, so each pointer stays empty until the first entity
        // of its type and then keeps it.
        if (!hatch) hatch = std::dynamic_pointer_cast<Hatch>(e);
        if (!spline) spline = std::dynamic_pointer_cast<Spline>(e);
        if (!lw) lw = std::dynamic_pointer_cast<LWPolyline>(e);
        if (!mline) mline = std::dynamic_pointer_cast<MLine>(e);
    }
    ASSERT_TRUE(hatch && spline && lw && mline);
    // HATCH says 3 paths, 9 edges and 5 seeds: it holds 2 paths, 3 edges, 1 seed
    ASSERT_EQ(hatch->paths.size(), 2u);
    EXPECT_EQ(hatch->paths[0].vertices.size(), 4u);
    EXPECT_EQ(hatch->paths[1].edges.size(), 3u);
    EXPECT_EQ(hatch->seeds.size(), 1u);
    EXPECT_EQ(hatch->pattern_lines.size(), 1u);
    // SPLINE: 8 knots for 5 control points (degree 3 wants 9)
    EXPECT_EQ(spline->knots.size(), 8u);
    EXPECT_EQ(spline->control_points.size(), 5u);
    // The mismatch is neither repaired nor rejected on loading; is_consistent is how a caller
    // learns of it.
    EXPECT_FALSE(spline->is_consistent());
    // LWPOLYLINE says 7 vertices and has 3
    EXPECT_EQ(lw->vertices().size(), 3u);
    EXPECT_FALSE(mline->vertex_tags().empty());
    // writing gives the counts of what is there, and reads back the same
    auto back = read_bytes(write_string(*doc));
    EXPECT_EQ(compare_documents(*doc, *back), std::vector<std::string>{});
}

TEST(RealWorld, DegenerateDataLoadsAsIs) {
    auto doc = read_file(fixture_path("degenerate_entities.dxf"));
    std::vector<EntityPtr> es(doc->modelspace().begin(), doc->modelspace().end());
    ASSERT_EQ(es.size(), 3u);
    // zero extrusion, zero length, zero radius and explicit zero thickness are kept as read
    EXPECT_EQ(std::get<Vec3>(*es[0]->get("extrusion")), (Vec3{0, 0, 0}));
    EXPECT_EQ(std::get<Vec3>(*es[0]->get("start")), std::get<Vec3>(*es[0]->get("end")));
    EXPECT_EQ(std::get<double>(*es[1]->get("radius")), 0.0);
    // has() tells an explicit zero from an absent attribute; a default value would hide the
    // difference.
    ASSERT_TRUE(es[2]->has("thickness"));
    EXPECT_EQ(std::get<double>(*es[2]->get("thickness")), 0.0);
    auto back = read_bytes(write_string(*doc));
    EXPECT_EQ(compare_documents(*doc, *back), std::vector<std::string>{});
}

TEST(Corpus, EveryFileRoundTripsWithTheCatalogueTypes) {
    fs::path dir = fs::path(PELMIO_CORPUS_DIR) / "dxf";
    // This stands before the loop because directory_iterator throws when the directory does not
    // exist.
    PELMIO_REQUIRE_CORPUS();
    std::size_t catalogued = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".dxf") continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::unique_ptr<Document> doc;
        // Files that normal reading refuses go through recover, so they are still part of the
        // round trip. Exceptions other than DxfError make the test fail.
        try {
            doc = read_file(entry.path(), std::nullopt, DecodeErrors::Preserve);
        } catch (const DxfError&) {
            doc = recover(entry.path()).doc;
        }
        ASSERT_TRUE(doc);
        for (const auto& [h, obj] : doc->entitydb().objects()) {
            if (obj->is_entity() && find_catalogue_type(obj->dxftype())) ++catalogued;
        }
        // Reads with the same decode setting as the first normal read, so that bytes which cannot
        // be decoded are treated alike on both sides.
        auto back = read_bytes(write_string(*doc), std::nullopt, DecodeErrors::Preserve);
        EXPECT_EQ(compare_documents(*doc, *back), std::vector<std::string>{});
    }
    // Guards against a run that passes because no file was found or no object had a catalogue
    // type.
    EXPECT_GT(catalogued, 0u);
}
