#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <map>
#include <sstream>

#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "dxf/geometry/explode.h"
#include "dxf/errors.h"
#include "dxf/model/registry.h"
#include "dxf/named/dictionaries.h"
#include "dxf/named/images.h"
#include "dxf/named/object_types.h"
#include "dxf/named/resources.h"
#include "dxf/named/sortents.h"
#include "dxf/named/spatial_filter.h"
#include "test_files.h"
#include "tests/corpus_dir.h"
#include "tests/test_paths.h"

using namespace pelmio::dxf;
namespace fs = std::filesystem;

namespace {

using test::fixture_path;

EntityPtr entity(const Document& doc, const std::string& handle) {
    return std::dynamic_pointer_cast<Entity>(doc.entitydb().get(handle));
}

void expect_boundary_points(const std::vector<Vec2>& got, const std::vector<Vec2>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << "point " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-9) << "point " << i;
    }
}

void expect_matrix(const Matrix44& got, const Matrix44& want) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(got.get(r, c), want.get(r, c), 1e-9) << r << "," << c;
    }
}

/// The block-to-world matrix of a reference without extrusion: base point off, scale, turn, move.
Matrix44 block_to_world(Vec3 base, double scale, double degrees, Vec3 insert) {
    return Matrix44::chain({Matrix44::translate(-base), Matrix44::scale(scale),
                            Matrix44::z_rotate(degrees * 3.141592653589793 / 180.0), Matrix44::translate(insert)});
}

} // namespace

// ---------------------------------------------------------------- SPATIAL_FILTER

TEST(SpatialFilter, ReadsTheClipOfAReferenceAndItsMatrices) {
    auto doc = read_file(fixture_path("clipped_block_references.dxf"));
    // INSERT 50: BLK (base 1,1) at (10,20), scale 2, turned 90°, clipped by a triangle with a front plane
    SpatialFilterPtr f = find_xclip(*entity(*doc, "50"));
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->is_clipping_enabled());
    expect_boundary_points(f->boundary(), {{6, 20}, {14, 20}, {10, 28}});
    EXPECT_EQ(f->front_clip(), std::optional<double>(5.0));
    EXPECT_FALSE(f->back_clip());
    EXPECT_EQ(f->extrusion(), (Vec3{0, 0, 1}));
    // the first matrix undoes the reference's own transform, the second is the identity
    expect_matrix(f->inverse_insert_matrix(), block_to_world({1, 1, 0}, 2.0, 90.0, {10, 20, 0}).inverse());
    expect_matrix(f->transform_matrix(), Matrix44());
    // in block space the triangle lies over the block's own line from (1,1) to (9,5)
    expect_boundary_points(xclip_boundary_in_block(*f), {{1, 3}, {1, -1}, {5, 1}});

    // INSERT 51: a rectangle stored upper-right first, clipping off, a back plane, a shifted boundary space
    SpatialFilterPtr r = find_xclip(*entity(*doc, "51"));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->is_clipping_enabled());
    expect_boundary_points(r->boundary(), {{105, 8}, {101, 2}}); // as stored
    expect_boundary_points(r->boundary_polygon(), {{101, 2}, {105, 2}, {105, 8}, {101, 8}});
    EXPECT_FALSE(r->front_clip());
    EXPECT_EQ(r->back_clip(), std::optional<double>(-2.5));
    expect_matrix(r->transform_matrix(), Matrix44::translate(-3, 0, 0));
    expect_boundary_points(xclip_boundary_in_block(*r), {{5, 3}, {9, 3}, {9, 9}, {5, 9}});

    // no filter: an empty extension dictionary, no dictionary, a SPATIAL entry that names nothing
    for (const char* h : {"52", "53", "54"}) {
        EXPECT_FALSE(find_xclip(*entity(*doc, h))) << h;
        EXPECT_FALSE(is_xclipped(*entity(*doc, h))) << h;
    }
    EXPECT_TRUE(is_xclipped(*entity(*doc, "50")));
    EXPECT_FALSE(is_xclipped(*entity(*doc, "51"))) << "a filter switched off leaves the reference whole";
}

TEST(SpatialFilter, CopiesOfAClippedReferenceClipTheSameBlockContent) {
    // A 7 × 7 square block clipped by a triangle at (5, 5), then copied, turned and scaled: every copy keeps
    // the filter, and in block space the triangle stands on the square's base with its tip at the top edge.
    const fs::path file = fs::path(PELMIO_CORPUS_DIR) / "dxf" / "exploration__BlockClippedBasicTransform.dxf";
    PELMIO_REQUIRE_CORPUS();
    auto doc = read_file(file);
    int clipped = 0;
    for (const EntityPtr& e : doc->modelspace()) {
        if (e->dxftype() != "INSERT") continue;
        SpatialFilterPtr f = find_xclip(*e);
        ASSERT_TRUE(f) << e->handle();
        ++clipped;
        expect_boundary_points(xclip_boundary_in_block(*f), {{0, 0}, {7, 0}, {3.5, 7}});
    }
    EXPECT_EQ(clipped, 6);
}

TEST(SpatialFilter, SurvivesSaveAndReloadAndSettersCheckTheirInput) {
    auto doc = read_file(fixture_path("clipped_block_references.dxf"));
    SpatialFilterPtr f = find_xclip(*entity(*doc, "50"));
    ASSERT_TRUE(f);
    f->set_boundary({{9, 9}, {3, 4}}); // two points become lower-left and upper-right
    expect_boundary_points(f->boundary(), {{3, 4}, {9, 9}});
    f->set_front_clip(std::nullopt);
    f->set_back_clip(-1.0);
    f->set_clipping_enabled(false);
    f->set_transform_matrix(Matrix44::translate(1, 2, 0));
    EXPECT_THROW(f->set_boundary({{1, 1}}), DxfValueError);
    EXPECT_THROW(f->set_boundary({{0, 0}, {1, std::nan("")}}), DxfValueError);
    EXPECT_THROW(f->set_extrusion({0, 0, 0}), DxfValueError);
    Matrix44 projective;
    projective.set(0, 3, 0.5);
    EXPECT_THROW(f->set_inverse_insert_matrix(projective), DxfValueError);
    expect_boundary_points(f->boundary(), {{3, 4}, {9, 9}}); // the refused calls changed nothing

    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        WriteOptions options;
        options.binary = binary;
        auto again = read_bytes(write_string(*doc, options));
        SpatialFilterPtr g = find_xclip(*entity(*again, "50"));
        ASSERT_TRUE(g);
        expect_boundary_points(g->boundary(), f->boundary());
        EXPECT_EQ(g->front_clip(), f->front_clip());
        EXPECT_EQ(g->back_clip(), f->back_clip());
        EXPECT_FALSE(g->is_clipping_enabled());
        expect_matrix(g->inverse_insert_matrix(), f->inverse_insert_matrix());
        expect_matrix(g->transform_matrix(), Matrix44::translate(1, 2, 0));
        EXPECT_TRUE(g->unknown_tags().empty());
        SpatialFilterPtr r = find_xclip(*entity(*again, "51"));
        ASSERT_TRUE(r);
        expect_boundary_points(r->boundary(), {{105, 8}, {101, 2}});
    }
}

TEST(SpatialFilter, IncompleteMatricesAreKeptAsRead) {
    // a filter with only 5 matrix numbers: the matrices read as the identity, and the numbers are written back
    auto f = std::make_shared<SpatialFilter>();
    Tags tags{Tag(0, "SPATIAL_FILTER"), Tag(5, "ABC"), Tag(100, "AcDbFilter"), Tag(100, "AcDbSpatialFilter"),
              Tag(70, "2"), Tag(10, Vec3{0, 0, 0}, false), Tag(10, Vec3{4, 3, 0}, false), Tag(71, "1"),
              Tag(72, "0"), Tag(73, "0")};
    for (int i = 0; i < 5; ++i) tags.emplace_back(40, std::to_string(i + 2));
    f->load_tags(tags, 0, tags.size(), LoadContext{R2010});
    expect_matrix(f->inverse_insert_matrix(), Matrix44());
    auto forties = [](const Tags& out) {
        return std::count_if(out.begin(), out.end(), [](const Tag& t) { return t.code == 40; });
    };
    EXPECT_EQ(forties(export_tags(*f, R2010)), 5);
    // setting one matrix writes both whole, the other as it read (the identity)
    f->set_transform_matrix(Matrix44::translate(2, 0, 0));
    EXPECT_EQ(forties(export_tags(*f, R2010)), 24);
    expect_matrix(f->inverse_insert_matrix(), Matrix44());
    expect_matrix(f->transform_matrix(), Matrix44::translate(2, 0, 0));
}

// ---------------------------------------------------------------- images

TEST(Images, DefinitionReactorsAndRasterVariablesSurviveSaveAndReload) {
    auto doc = new_document(R2010);
    EXPECT_FALSE(raster_variables(*doc));
    ImageDefPtr def = add_image_def(*doc, "img\\site plan.png", {4000, 3000});
    // the key is the file name without folder and extension; raster variables come with the first definition
    ASSERT_EQ(image_defs(*doc).size(), 1u);
    EXPECT_EQ(image_defs(*doc)[0].first, "site plan");
    ASSERT_TRUE(raster_variables(*doc));
    EXPECT_EQ(raster_variables(*doc)->frame, 0);
    EXPECT_EQ(raster_variables(*doc)->quality, 1);
    EXPECT_EQ(raster_variables(*doc)->units, 1);
    EXPECT_THROW(add_image_def(*doc, "other/site plan.jpg", {10, 10}), DxfKeyError);
    EXPECT_THROW(add_image_def(*doc, "zero.png", {0, 10}), DxfValueError);
    EXPECT_EQ(image_defs(*doc).size(), 1u);

    EntityPtr a = add_image(doc->modelspace(), def, {0, 0, 0}, {400, 300});
    EntityPtr b = add_image(doc->modelspace(), def, {500, 0, 0}, {40, 30}, 90.0, {{"layer", std::string("写真")}});
    // each image has its own reactor object, owned by the image and listed by the definition
    for (const EntityPtr& img : {a, b}) {
        const std::string rh = std::get<std::string>(*img->get("image_def_reactor_handle"));
        ObjectPtr reactor = doc->entitydb().get(rh);
        ASSERT_TRUE(reactor);
        EXPECT_EQ(reactor->dxftype(), "IMAGEDEF_REACTOR");
        EXPECT_EQ(reactor->owner_value(), img->handle_value());
        EXPECT_EQ(std::get<std::string>(*reactor->get("image_handle")), img->handle());
        const std::vector<std::string> listed = def->reactors();
        EXPECT_NE(std::find(listed.begin(), listed.end(), rh), listed.end());
        EXPECT_EQ(image_def_of(*img), def);
    }
    EXPECT_EQ(images_using(*doc, *def).size(), 2u);
    EXPECT_NEAR(std::get<Vec3>(*a->get("u_pixel")).x, 0.1, 1e-12); // 400 units over 4000 pixels
    set_raster_variables(*doc, {2, 0, 5});
    EXPECT_THROW(set_raster_variables(*doc, {3, 0, 5}), DxfValueError);

    auto again = read_bytes(write_string(*doc));
    auto defs = image_defs(*again);
    ASSERT_EQ(defs.size(), 1u);
    ImageDefPtr d2 = defs[0].second;
    EXPECT_EQ(d2->filename(), "img\\site plan.png");
    EXPECT_EQ(d2->image_size(), (Vec2{4000, 3000}));
    EXPECT_EQ(d2->reactors(), def->reactors());
    EXPECT_EQ(images_using(*again, *d2).size(), 2u);
    EXPECT_EQ(again->entitydb().get(std::get<std::string>(*a->get("image_def_reactor_handle")))->dxftype(),
              "IMAGEDEF_REACTOR");
    ASSERT_TRUE(raster_variables(*again));
    EXPECT_EQ(raster_variables(*again)->frame, 2);
    EXPECT_EQ(raster_variables(*again)->quality, 0);
    EXPECT_EQ(raster_variables(*again)->units, 5);

    // deleting one image takes its reactor with it; the definition goes only when asked
    const std::string ra = std::get<std::string>(*a->get("image_def_reactor_handle"));
    delete_image(doc->modelspace(), a);
    EXPECT_FALSE(doc->entitydb().get(ra));
    const std::vector<std::string> left = def->reactors();
    EXPECT_EQ(std::count(left.begin(), left.end(), ra), 0);
    EXPECT_EQ(images_using(*doc, *def).size(), 1u);
    delete_image(doc->modelspace(), b);
    delete_image_def(*doc, def);
    EXPECT_FALSE(def->is_alive());
    EXPECT_TRUE(image_defs(*doc).empty());
}

TEST(Images, OldVersionsCannotHoldImages) {
    auto r12 = new_document(R12);
    EXPECT_FALSE(supports_images(*r12));
    EXPECT_THROW(add_image_def(*r12, "a.png", {10, 10}), DxfVersionError);
    EXPECT_THROW(set_raster_variables(*r12, {}), DxfVersionError);
    auto r2000 = new_document(R2000);
    EXPECT_TRUE(supports_images(*r2000));
    EXPECT_NO_THROW(add_image_def(*r2000, "a.png", {10, 10}));
}

TEST(Images, LinkingRefusesWhatCannotBeTied) {
    auto doc = new_document(R2010);
    ImageDefPtr def = add_image_def(*doc, "a.png", {10, 10});
    auto loose = doc->new_entity("IMAGE"); // not stored
    EXPECT_THROW(link_image(*loose, *def), DxfValueError);
    auto line = add_line(doc->modelspace(), {0, 0, 0}, {1, 1, 0});
    EXPECT_THROW(link_image(*line, *def), DxfTypeError);
    auto other = new_document(R2010);
    ImageDefPtr foreign = add_image_def(*other, "b.png", {10, 10});
    EXPECT_THROW(add_image(doc->modelspace(), foreign, {0, 0, 0}, {1, 1}), DxfValueError);
    // re-linking an image to another definition moves its reactor
    ImageDefPtr second = add_image_def(*doc, "c.png", {20, 20});
    EntityPtr img = add_image(doc->modelspace(), def, {0, 0, 0}, {1, 1});
    link_image(*img, *second);
    EXPECT_EQ(image_def_of(*img), second);
    EXPECT_EQ(def->reactors().size(), 1u); // only its dictionary
    EXPECT_EQ(second->reactors().size(), 2u);

    // a reactor whose owner a writer left "0" still belongs to its image; a foreign object named there does not
    const std::string rh = std::get<std::string>(*img->get("image_def_reactor_handle"));
    doc->entitydb().get(rh)->set_owner(0);
    unlink_image(*img);
    EXPECT_FALSE(doc->entitydb().get(rh));
    EntityPtr other_image = add_image(doc->modelspace(), def, {0, 0, 0}, {1, 1});
    other_image->set("image_def_reactor_handle", second->handle());
    unlink_image(*other_image);
    EXPECT_TRUE(second->is_alive());
    EXPECT_FALSE(other_image->has("image_def_reactor_handle"));
}

// ---------------------------------------------------------------- SORTENTSTABLE

TEST(SortEnts, CreateReplaceReadDeleteAndRoundTrip) {
    auto doc = new_document(R2018);
    BlockLayout& msp = doc->modelspace();
    EXPECT_FALSE(get_sortents_table(msp));
    EXPECT_FALSE(msp.block_record()->has_extension_dict());
    std::vector<EntityPtr> lines;
    for (int i = 0; i < 4; ++i) lines.push_back(add_line(msp, {0, double(i), 0}, {1, double(i), 0}));
    // without a table the drawing order is the storage order
    EXPECT_EQ(entities_in_draw_order(msp), lines);

    SortEntsTablePtr table = get_sortents_table(*doc->layouts().modelspace(), true);
    ASSERT_TRUE(table);
    EXPECT_EQ(get_sortents_table(msp, true), table); // a second create finds the same one
    EXPECT_EQ(table->block_record_handle(), msp.block_record()->handle());
    EXPECT_EQ(entities_in_draw_order(msp), lines); // an empty table changes nothing

    // send the last line to the back: it takes the smallest handle, the others move up one
    const std::string h0 = lines[0]->handle(), h1 = lines[1]->handle(), h2 = lines[2]->handle(),
                      h3 = lines[3]->handle();
    table->replace_rows({{h3, h0}, {h0, h1}, {h1, h2}, {h2, h3}});
    EXPECT_EQ(entities_in_draw_order(msp), (std::vector<EntityPtr>{lines[3], lines[0], lines[1], lines[2]}));
    EXPECT_EQ(table->sort_handle(h3), h0);
    EXPECT_FALSE(table->sort_handle("FFFF"));
    // bad rows are refused whole
    EXPECT_THROW(table->replace_rows({{h0, h1}, {"XYZ", h2}}), DxfValueError);
    EXPECT_THROW(table->replace_rows({{h0, h1}, {h0, h2}}), DxfValueError);
    EXPECT_EQ(table->size(), 4u);

    auto again = read_bytes(write_string(*doc));
    SortEntsTablePtr t2 = get_sortents_table(again->modelspace());
    ASSERT_TRUE(t2);
    EXPECT_EQ(t2->rows(), table->rows());
    std::vector<std::string> order;
    for (const EntityPtr& e : entities_in_draw_order(again->modelspace())) order.push_back(e->handle());
    EXPECT_EQ(order, (std::vector<std::string>{h3, h0, h1, h2}));

    // equal keys keep storage order; a sort handle 0 draws last; rows of entities that are gone are ignored
    table->replace_rows({{h0, "0"}, {h2, h1}, {"FFFFF", "1"}});
    EXPECT_EQ(entities_in_draw_order(msp), (std::vector<EntityPtr>{lines[1], lines[2], lines[3], lines[0]}));
    msp.delete_entity(lines[3]);
    EXPECT_EQ(entities_in_draw_order(msp), (std::vector<EntityPtr>{lines[1], lines[2], lines[0]}));

    // deleting: the entry and the object go; the emptied extension dictionary goes when asked
    const std::string th = table->handle();
    delete_sortents_table(msp, false);
    EXPECT_FALSE(get_sortents_table(msp));
    EXPECT_FALSE(doc->entitydb().get(th));
    EXPECT_TRUE(msp.block_record()->has_extension_dict());
    get_sortents_table(msp, true);
    delete_sortents_table(msp, true);
    EXPECT_FALSE(msp.block_record()->has_extension_dict());
    EXPECT_NO_THROW(delete_sortents_table(msp, true)); // nothing left to delete
}

TEST(SortEnts, SharedRowsStayAsTheyWereWhileTheTableChanges) {
    using Rows = std::vector<SortEntsRow>;
    SortEntsTable t;
    t.replace_rows(Rows{{"1A", "5"}, {"2B", "6"}});
    const SharedSortEntsRows before = t.shared_rows();
    t.set_row("1A", "7");
    t.remove_row("2B");
    t.set_row("3C", "8");
    EXPECT_EQ(*before, (Rows{{"1A", "5"}, {"2B", "6"}}));
    EXPECT_EQ(t.rows(), (Rows{{"1A", "7"}, {"3C", "8"}}));
    // handed back, the rows are shared again, and a clone's change leaves both alone
    t.replace_rows(before);
    EXPECT_EQ(t.shared_rows(), before);
    auto copy = std::static_pointer_cast<SortEntsTable>(t.clone());
    copy->set_row("2B", "9");
    EXPECT_EQ(t.rows(), (Rows{{"1A", "5"}, {"2B", "6"}}));
    EXPECT_EQ(*before, t.rows());
    t.clear();
    EXPECT_EQ(before->size(), 2u);

    // lower case is written upper case into rows of the table's own; bad or repeated rows change nothing
    const auto lower = std::make_shared<const Rows>(Rows{{"1a", "ff"}});
    t.replace_rows(lower);
    EXPECT_EQ(t.rows(), (Rows{{"1A", "FF"}}));
    EXPECT_EQ(lower->front(), (SortEntsRow{"1a", "ff"}));
    for (const Rows& bad : {Rows{{"1A", "5"}, {"XY", "6"}}, Rows{{"1A", "5"}, {"1a", "6"}},
                            Rows{{"FFFFFFFF", "5"}, {"2", "1"}, {"FFFFFFFF", "6"}}}) {
        EXPECT_THROW(t.replace_rows(std::make_shared<const Rows>(bad)), DxfValueError) << bad.back().first;
        EXPECT_THROW(t.replace_rows(bad), DxfValueError) << bad.back().first;
        EXPECT_EQ(t.rows(), (Rows{{"1A", "FF"}}));
    }
    t.replace_rows(SharedSortEntsRows{});
    EXPECT_TRUE(t.empty());

    // the keys read the first row of an entity, whether the handles lie close together or far apart
    const std::uint64_t LAST = ~std::uint64_t{0};
    const SortKeys close(Rows{{"3", "1"}, {"3", "9"}, {"4", "0"}});
    const SortKeys apart(Rows{{"FFFFFFFF", "2"}, {"FFFFFFFF", "9"}, {"1", "FFFFFFFF"}});
    EXPECT_EQ((std::vector<std::uint64_t>{close.of(3), close.of(4), close.of(5), close.of(Handle{0}), close.of(0x10000)}),
              (std::vector<std::uint64_t>{1, LAST, 5, LAST, 0x10000}));
    EXPECT_EQ((std::vector<std::uint64_t>{apart.of(0xFFFFFFFF), apart.of(1), apart.of(5)}),
              (std::vector<std::uint64_t>{2, 0xFFFFFFFF, 5}));
    EXPECT_TRUE(SortKeys(Rows{{"0", "5"}, {"ZZ", "1"}}).empty());
}

TEST(SortEnts, KeysMadeWithRowsGoWithThemUntilTheRowsChange) {
    using Rows = std::vector<SortEntsRow>;
    const KeyedSortEntsRows made = KeyedSortEntsRows::of_handles({{0x1A, 0x5}, {0x2B, 0x1FF}, {0xFFFFFFFF, 0x2}});
    EXPECT_EQ(*made.rows, (Rows{{"1A", "5"}, {"2B", "1FF"}, {"FFFFFFFF", "2"}}));
    // the keys made of the values are those read back from the texts
    const SortKeys read(*made.rows);
    for (const Handle h : {Handle{0x1A}, Handle{0x2B}, Handle{0xFFFFFFFF}, Handle{0x3C}, Handle{0}})
        EXPECT_EQ(made.keys->of(h), read.of(h)) << h;
    EXPECT_TRUE(made.keys->vouch_for(made.rows));
    EXPECT_FALSE(made.keys->vouch_for(std::make_shared<const Rows>(*made.rows))) << "an equal copy is other rows";
    EXPECT_THROW(KeyedSortEntsRows::of_handles({{0x1A, 0x5}, {0x1A, 0x6}}), DxfValueError);
    EXPECT_THROW(KeyedSortEntsRows::of_handles({{0x1A, 0}}), DxfValueError);

    SortEntsTable t;
    t.replace_rows(made.rows, made.keys);
    EXPECT_EQ(t.shared_rows(), made.rows);
    EXPECT_EQ(t.shared_keys(), made.keys);
    // keys of other rows, or of rows the table had to write anew, are not kept
    const auto lower = std::make_shared<const Rows>(Rows{{"1a", "5"}});
    t.replace_rows(lower, std::make_shared<const SortKeys>(lower));
    EXPECT_EQ(t.rows(), (Rows{{"1A", "5"}}));
    EXPECT_FALSE(t.shared_keys());
    t.replace_rows(made.rows, std::make_shared<const SortKeys>(lower));
    EXPECT_FALSE(t.shared_keys());
    // keys read from texts are kept with their rows, which are checked still
    const auto twice = std::make_shared<const Rows>(Rows{{"1A", "5"}, {"1A", "6"}});
    EXPECT_THROW(t.replace_rows(twice, std::make_shared<const SortKeys>(twice)), DxfValueError);
    const auto plain = std::make_shared<const Rows>(Rows{{"1A", "5"}});
    const auto plain_keys = std::make_shared<const SortKeys>(plain);
    t.replace_rows(plain, plain_keys);
    EXPECT_EQ(t.shared_keys(), plain_keys);

    // every other change of the rows drops the keys
    const struct {
        const char* what;
        std::function<void(SortEntsTable&)> change;
    } changes[] = {
        {"set a row", [](SortEntsTable& x) { x.set_row("2B", "7"); }},
        {"remove a row", [](SortEntsTable& x) { x.remove_row("1A"); }},
        {"clear", [](SortEntsTable& x) { x.clear(); }},
        {"replace by a list", [](SortEntsTable& x) { x.replace_rows(Rows{{"1A", "5"}}); }},
        {"replace by other shared rows", [&](SortEntsTable& x) { x.replace_rows(std::make_shared<const Rows>(*made.rows)); }},
    };
    for (const auto& c : changes) {
        t.replace_rows(made.rows, made.keys);
        c.change(t);
        EXPECT_FALSE(t.shared_keys()) << c.what;
    }
}

TEST(SortEnts, SortKeysAndTheEntriesThatAreNoTable) {
    struct Case { const char* handle; std::uint64_t key; };
    SortEntsTable t;
    t.set_row("1a", "5"); // stored upper-case
    t.set_row("2B", "0");
    t.set_row("3C", "20");
    EXPECT_EQ(t.rows()[0], (SortEntsRow{"1A", "5"}));
    const std::uint64_t LAST = ~std::uint64_t{0};
    // a row's sort handle, else the handle itself; 0 and unreadable texts sort last
    for (const Case& c : {Case{"1A", 5}, Case{"2B", LAST}, Case{"FF", 255}, Case{"", LAST}, Case{"ZZ", LAST}}) {
        EXPECT_EQ(sort_key(c.handle, &t), c.key) << c.handle;
    }
    EXPECT_TRUE(t.remove_row("3c"));
    EXPECT_FALSE(t.remove_row("3c"));

    // ACAD_SORTENTS holding something else is no table, and creating refuses to replace it
    auto doc = new_document(R2010);
    BlockLayout& msp = doc->modelspace();
    auto xdict = std::dynamic_pointer_cast<Dictionary>(msp.block_record()->new_extension_dict());
    add_xrecord(*xdict, "ACAD_SORTENTS");
    EXPECT_FALSE(get_sortents_table(msp));
    EXPECT_THROW(get_sortents_table(msp, true), DxfTypeError);
    delete_sortents_table(msp, true); // leaves the stranger alone
    EXPECT_TRUE(xdict->has("ACAD_SORTENTS"));
    // an R12 drawing has no objects to hold a table
    auto r12 = new_document(R12);
    EXPECT_FALSE(get_sortents_table(r12->modelspace()));
    EXPECT_THROW(get_sortents_table(r12->modelspace(), true), DxfVersionError);
}

TEST(SortEnts, LoadingKeepsRowsItCannotRead) {
    SortEntsTable t;
    Tags tags{Tag(0, "SORTENTSTABLE"), Tag(5, "99"), Tag(330, "98"), Tag(100, "AcDbSortentsTable"),
              Tag(330, "1F"), Tag(331, "a1"), Tag(5, "b2"), Tag(331, "NOT HEX"), Tag(5, "C3"), Tag(331, "D4"),
              Tag(5, "E5")};
    t.load_tags(tags, 0, tags.size(), LoadContext{R2010});
    EXPECT_EQ(t.rows(), (std::vector<SortEntsRow>{{"A1", "B2"}, {"D4", "E5"}}));
    EXPECT_EQ(t.block_record_handle(), "1F");
    EXPECT_EQ(t.unknown_tags().size(), 2u); // the unreadable pair is written back, not dropped
}

// ---------------------------------------------------------------- MLINESTYLE and the other objects

TEST(MLineStyles, NewDrawingsHaveStandardAndElementsRoundTrip) {
    auto doc = new_document(R2010);
    MLineStylePtr standard = find_mline_style(*doc, "Standard");
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->elements(), (std::vector<MLineStyleElement>{{0.5, 256, "BYLAYER"}, {-0.5, 256, "BYLAYER"}}));
    EXPECT_FALSE(find_mline_style(*new_document(R12), "Standard"));

    std::vector<MLineStyleElement> wall{{120, 1, "CENTER"}, {0, 0, "BYBLOCK"}, {-120, 256, "BYLAYER"}};
    MLineStylePtr s = add_mline_style(*doc, "壁", wall, "壁芯と両側");
    s->set("fill_color", std::int64_t{3}); // a fill colour stands before the elements and must not join them
    EXPECT_THROW(add_mline_style(*doc, "壁", wall), DxfKeyError);
    EXPECT_THROW(s->set_elements({{0, 300, "BYLAYER"}}), DxfValueError);
    EXPECT_THROW(s->set_elements({{0, 1, ""}}), DxfValueError);
    EXPECT_EQ(s->elements(), wall);
    // the linetypes of the elements are resources the style uses (purge must keep them)
    EXPECT_EQ(used_resources(*s), (std::vector<ResourceUse>{{"LTYPE", "CENTER"}}));

    auto again = read_bytes(write_string(*doc));
    MLineStylePtr s2 = find_mline_style(*again, "壁");
    ASSERT_TRUE(s2);
    EXPECT_EQ(s2->elements(), wall);
    EXPECT_EQ(std::get<std::int64_t>(*s2->get("fill_color")), 3);
    EXPECT_EQ(std::get<std::string>(*s2->get("description")), "壁芯と両側");
    EXPECT_EQ(mline_styles(*again).size(), 2u);
    EXPECT_TRUE(s2->unknown_tags().empty());
}

TEST(OtherObjects, ModelledTypesLoadAsTheirClasses) {
    struct Case { const char* type; const char* field; };
    for (const Case& c : {Case{"DICTIONARYVAR", "value"}, Case{"MLEADERSTYLE", "text_style_handle"},
                          Case{"PLOTSETTINGS", "paper_size"}, Case{"RASTERVARIABLES", "units"},
                          Case{"IMAGEDEF_REACTOR", "image_handle"}, Case{"ACDBPLACEHOLDER", nullptr}}) {
        ObjectPtr o = create_object(c.type, false);
        EXPECT_EQ(o->dxftype(), c.type);
        if (c.field) {
            EXPECT_TRUE(o->is_supported(c.field)) << c.type;
        }
    }
    // the handle fields of a multileader style report what it uses (purge keeps its text style and arrow)
    ObjectPtr style = create_object("MLEADERSTYLE", false);
    style->set("text_style_handle", std::string("29"));
    style->set("arrow_head_handle", std::string("3A"));
    const auto used = used_resources(*style);
    EXPECT_NE(std::find(used.begin(), used.end(), ResourceUse{"HANDLE", "29"}), used.end());
    EXPECT_NE(std::find(used.begin(), used.end(), ResourceUse{"HANDLE", "3A"}), used.end());

    EXPECT_TRUE(std::dynamic_pointer_cast<MLineStyle>(create_object("MLINESTYLE", false)));
    EXPECT_TRUE(std::dynamic_pointer_cast<SortEntsTable>(create_object("SORTENTSTABLE", false)));
    EXPECT_TRUE(std::dynamic_pointer_cast<ImageDef>(create_object("IMAGEDEF", false)));
    EXPECT_TRUE(std::dynamic_pointer_cast<SpatialFilter>(create_object("SPATIAL_FILTER", false)));
}

TEST(OtherObjects, PageSetupsAndDictionaryVariablesKeepTheirFields) {
    auto doc = new_document(R2010);
    // a named page setup under ACAD_PLOTSETTINGS, with the fields a LAYOUT's page setup has
    ObjectPtr setup = create_object("PLOTSETTINGS", false);
    setup->set("page_setup_name", std::string("A3横 1:100"));
    setup->set("paper_size", std::string("ISO_A3_(420.00_x_297.00_MM)"));
    setup->set("plot_rotation", std::int64_t{1});
    setup->set("scale_denominator", 100.0);
    setup->set("shade_plot_custom_dpi", std::int64_t{600});
    add_object(*get_required_dict(*doc, "ACAD_PLOTSETTINGS"), "A3横 1:100", setup);
    ObjectPtr var = create_object("DICTIONARYVAR", false);
    var->set("value", std::string("0.010000"));
    add_object(*get_required_dict(*doc, "AcDbVariableDictionary"), "LTSCALE_TEST", var);
    // a LAYOUT carries the same page-setup fields
    ObjectPtr layout = doc->layouts().get("Layout1")->dxf_layout();
    for (const auto& [name, value] : setup->all_set()) EXPECT_TRUE(layout->is_supported(name)) << name;

    auto again = read_bytes(write_string(*doc));
    ObjectPtr s2 = again->entitydb().get(setup->handle());
    ASSERT_TRUE(s2);
    EXPECT_EQ(s2->dxftype(), "PLOTSETTINGS");
    EXPECT_EQ(s2->all_set(), setup->all_set());
    EXPECT_TRUE(s2->unknown_tags().empty());
    ObjectPtr v2 = again->entitydb().get(var->handle());
    ASSERT_TRUE(v2);
    EXPECT_EQ(v2->all_set(), var->all_set());
}

// ---------------------------------------------------------------- corpus

namespace {

/// What a modelled object holds, as text: attributes the document's version can hold, type data and
/// the tags it did not understand.
std::string fingerprint(const DxfObject& o, DxfVersion version) {
    std::ostringstream s;
    s.precision(17);
    s << o.dxftype() << '|';
    for (std::size_t i : o.attribs().indices()) {
        const AttrDef& d = o.schema().attr(i);
        if (d.min_version > version) continue; // left out by the writer of an older version, by design
        s << d.name << '=';
        std::visit([&](const auto& x) {
            if constexpr (std::is_same_v<std::decay_t<decltype(x)>, Vec3>) s << x.x << ',' << x.y << ',' << x.z;
            else s << x;
        }, *o.attribs().get(o.schema(), i));
        s << ';';
    }
    for (const std::string& r : o.reactors()) s << "r" << r << ';';
    for (const auto& [sub, t] : o.unknown_tags()) s << "u" << int(sub) << ':' << t.code << '=' << t.value << ';';
    if (auto f = dynamic_cast<const SpatialFilter*>(&o)) {
        for (Vec2 p : f->boundary()) s << 'b' << p.x << ',' << p.y << ';';
        for (const Matrix44& m : {f->inverse_insert_matrix(), f->transform_matrix()}) {
            for (double v : m.values()) s << v << ',';
        }
        s << f->is_clipping_enabled() << f->front_clip().value_or(-1e300) << f->back_clip().value_or(-1e300);
    } else if (auto t = dynamic_cast<const SortEntsTable*>(&o)) {
        for (const auto& [e, k] : t->rows()) s << e << '>' << k << ';';
    } else if (auto m = dynamic_cast<const MLineStyle*>(&o)) {
        for (const auto& e : m->elements()) s << e.offset << '/' << e.color << '/' << e.linetype << ';';
    }
    return s.str();
}

bool is_modelled(const std::string& type) {
    static const std::set<std::string> types = {"SPATIAL_FILTER", "IMAGEDEF",     "IMAGEDEF_REACTOR", "RASTERVARIABLES",
                                                "SORTENTSTABLE",  "MLINESTYLE",   "DICTIONARYVAR",    "MLEADERSTYLE",
                                                "PLOTSETTINGS",   "LAYOUT",       "ACDBPLACEHOLDER"};
    return types.count(type) != 0;
}

} // namespace

TEST(NamedObjectsCorpus, ModelledObjectsResaveWithTheSameData) {
    const fs::path dir = fs::path(PELMIO_CORPUS_DIR) / "dxf";
    PELMIO_REQUIRE_CORPUS();
    std::map<std::string, int> seen;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".dxf") continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::unique_ptr<Document> doc;
        try {
            doc = read_file(entry.path());
        } catch (const DxfError&) {
            continue; // broken files are the recovery tests' business
        }
        if (doc->dxfversion() < R2000) continue; // R12 files are written without objects
        std::map<std::string, std::string> before;
        for (const ObjectPtr& o : doc->objects()) {
            if (!is_modelled(o->dxftype())) continue;
            ++seen[o->dxftype()];
            before[o->handle()] = fingerprint(*o, doc->dxfversion());
            // the types with data of their own understand every tag of the corpus
            if (dynamic_cast<const SpatialFilter*>(o.get()) || dynamic_cast<const SortEntsTable*>(o.get()) ||
                dynamic_cast<const MLineStyle*>(o.get()) || dynamic_cast<const ImageDef*>(o.get())) {
                EXPECT_TRUE(o->unknown_tags().empty()) << o->dxftype() << " " << o->handle();
            }
        }
        if (before.empty()) continue;
        auto again = read_bytes(write_string(*doc));
        for (const auto& [h, fp] : before) {
            ObjectPtr o = again->entitydb().get(h);
            ASSERT_TRUE(o) << h;
            EXPECT_EQ(fingerprint(*o, doc->dxfversion()), fp);
        }
        // every image finds its definition and its reactor (some writers leave the reactor's back link "0")
        for (const BlockLayoutPtr& block : doc->blocks()) {
            for (const EntityPtr& e : *block) {
                if (e->dxftype() != "IMAGE") continue;
                ++seen["image"];
                ImageDefPtr def = image_def_of(*e);
                ASSERT_TRUE(def) << e->handle();
                const auto users = images_using(*doc, *def);
                EXPECT_NE(std::find(users.begin(), users.end(), e), users.end());
                ObjectPtr reactor = doc->entitydb().get(std::get<std::string>(*e->get("image_def_reactor_handle")));
                ASSERT_TRUE(reactor);
                EXPECT_EQ(reactor->dxftype(), "IMAGEDEF_REACTOR");
            }
        }
        // every clipped reference still finds its filter
        for (const EntityPtr& e : doc->modelspace()) {
            if (e->dxftype() != "INSERT" || !find_xclip(*e)) continue;
            ++seen["xclip"];
            EXPECT_FALSE(xclip_boundary_in_block(*find_xclip(*e)).empty());
            EXPECT_TRUE(find_xclip(*entity(*again, e->handle())));
        }
    }
    // the corpus holds each kind, so the sweep tests something
    for (const char* t :
         {"SPATIAL_FILTER", "IMAGEDEF", "SORTENTSTABLE", "MLINESTYLE", "MLEADERSTYLE", "xclip", "image"}) {
        EXPECT_GT(seen[t], 0) << t;
    }
}
