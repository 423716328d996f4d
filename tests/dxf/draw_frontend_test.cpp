/*
 * Checks drawing from end to end: a document built in memory or read from the test data goes
 * through a RenderContext, which resolves colours, layers and linetypes, and a Frontend, which
 * walks the layout into a RecordingBackend. Expectations then read the back end's records and
 * events and the front end's list of skipped entities. The context must be built over the document
 * first, and the front end over both context and back end, before draw_layout runs. A few tests go
 * below that level and call the colour, dash, pipeline, hatch and image functions directly. The
 * helpers build entities and boil the records down to x ranges that can be compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "corpus_files.h"
#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/draw/colors.h"
#include "dxf/draw/frontend.h"
#include "dxf/draw/linetypes.h"
#include "dxf/draw/pipeline.h"
#include "dxf/draw/recording_backend.h"
#include "dxf/errors.h"
#include "dxf/named/sortents.h"
#include "dxf/named/table_rows.h"
#include "viewport_fixture.h"
#include "tests/test_paths.h"

using namespace pelmio::dxf;
namespace fs = std::filesystem;

namespace {

// Takes the document from the space itself, so the same helper fills model space and block
// definitions. The entity comes back so that a test can still set its colour or linetype, which
// drawing reads later.
EntityPtr add_layer_line(BlockLayout& space, Vec3 a, Vec3 b, std::string layer = "0") {
    EntityPtr e = space.doc()->new_entity("LINE");
    e->set("start", a);
    e->set("end", b);
    e->set_layer(layer);
    space.add_entity(e);
    return e;
}

EntityPtr add_block_insert(BlockLayout& space, const std::string& block, Vec3 at = {}) {
    EntityPtr e = space.doc()->new_entity("INSERT");
    e->set("name", block);
    e->set("insert", at);
    space.add_entity(e);
    return e;
}

/// A front end with the policies a screen front end adds: missing blocks and
/// broken composites are counted, then the library's handling runs.
class CountingFrontend : public Frontend {
public:
    using Frontend::Frontend;
    // Names in the order the references were met, which the test compares: a missing block nested
    // in another comes before a top-level one that follows it.
    std::vector<std::string> missing_block_refs;
    // Holds the DXF type, not the handle, of composites whose contents could not be built.
    std::vector<std::string> broken_entities;

protected:
    // The order of the checks matters. A reference to a missing block is counted and skipped
    // first, so it cannot end up among the broken composites. What can be decomposed is drawn part
    // by part through draw_entities, and composites among those parts can come back here. The rest
    // goes to the base class.
    void draw_composite_entity(const Entity& e, const Properties& p) override {
        if (e.dxftype() == "INSERT" && insert_block_missing(e)) {
            // std::get throws std::bad_variant_access when the variant holds another alternative,
            // so the index is checked first; a name that is not a string is recorded as an empty
            // one.
            missing_block_refs.push_back(std::string(e.get_or("name", std::string()).index() == 3
                                                         ? std::get<std::string>(e.get_or("name", std::string()))
                                                         : std::string()));
            skip_entity(e, "block definition does not exist");
            return;
        }
        if (can_decompose(e)) {
            // Covers both building the parts and drawing them: a DxfError from either skips this
            // one entity and the drawing goes on. Exceptions of other types pass through.
            try {
                draw_entities(decompose(e));
            } catch (const DxfError& err) {
                broken_entities.push_back(e.dxftype());
                skip_entity(e, std::string("cannot build the contents: ") + err.what());
            }
            return;
        }
        Frontend::draw_composite_entity(e, p);
    }
};

Configuration screen_config(const std::string& bg) {
    Configuration c;
    c.background_policy = BackgroundPolicy::CUSTOM;
    c.custom_bg_color = bg;
    // "#1e1e1e" is dark and selects BLACK_WHITE_EXCHANGE, "#ffffff" selects AS_STORED. A malformed
    // colour counts as not dark and so is also taken as stored.
    c.color_policy = is_dark_color(bg) ? ColorPolicy::BLACK_WHITE_EXCHANGE : ColorPolicy::AS_STORED;
    return c;
}

// Reduces the drawing to (start x, end x) pairs in drawing order, ignoring records that are
// neither LINE nor SOLID_LINES. Start and end are not sorted, so a line drawn from right to left
// gives a pair with the larger x first.
std::vector<std::pair<double, double>> xs_of_lines(const RecordingBackend& out) {
    std::vector<std::pair<double, double>> xs;
    for (const Record& r : out.records) {
        if (r.kind == Record::Kind::LINE) xs.emplace_back(r.points[0].x, r.points[1].x);
        // Points 0 and 1 form the first segment, 2 and 3 the second, hence the step of two.
        if (r.kind == Record::Kind::SOLID_LINES)
            for (std::size_t i = 0; i + 1 < r.points.size(); i += 2) xs.emplace_back(r.points[i].x, r.points[i + 1].x);
    }
    return xs;
}

} // namespace

TEST(DrawColors, AciPaletteAndHexForms) {
    EXPECT_EQ(rgb_hex(aci_to_rgb(1)), "#ff0000");
    EXPECT_EQ(rgb_hex(aci_to_rgb(7)), "#ffffff");
    EXPECT_EQ(rgb_hex(aci_to_rgb(11)), "#ff7f7f");
    EXPECT_EQ(rgb_hex(aci_to_rgb(12)), "#a50000");
    EXPECT_EQ(rgb_hex(aci_to_rgb(20)), "#ff3f00");
    EXPECT_EQ(rgb_hex(aci_to_rgb(250)), "#333333");
    EXPECT_EQ(with_transparency("#ff0000", 0.0), "#ff0000");
    // Half transparent leaves an opacity of 127.5 out of 255, which is rounded up to 128, hex 80.
    // The full opacity above adds no suffix at all.
    EXPECT_EQ(with_transparency("#ff0000", 0.5), "#ff000080");
    // The low byte is opacity, not transparency: 0x33 is 51, 51 / 255 is 0.2, so the result is
    // 0.8.
    EXPECT_NEAR(*colors::transparency_to_float(0x02000000 | 0x33), 1.0 - 0x33 / 255.0, 1e-12);
    EXPECT_FALSE(colors::transparency_to_float(0x01000000)); // BYBLOCK
    // An eight-digit colour is judged by its first six digits. Five digits or a non-hex digit give
    // false instead of an error.
    for (auto [text, dark] : {std::pair{"#1e1e1e", true}, {"#FFFFFF", false}, {"#12345", false}, {"#1e1e1e80", true},
                              {"#zz0000", false}})
        EXPECT_EQ(is_dark_color(text), dark) << text;
}

// Zero-length dots are drawn at min_dash_length, so it has to be above zero. The constructor of
// Frontend refuses the configuration as well, before anything is drawn.
TEST(DrawConfig, MinimumDashMustBePositive) {
    Configuration c;
    c.min_dash_length = 0.0;
    EXPECT_THROW(c.validate(), DxfValueError);
    RenderContext ctx;
    RecordingBackend out;
    EXPECT_THROW(Frontend(ctx, out, c), DxfValueError);
}

TEST(DrawContext, Aci7OnLayerZeroFollowsTheBackground) {
    auto doc = new_document();
    add_layer_line(doc->modelspace(), {0, 0}, {1, 0});
    for (auto [bg, expected] : {std::pair{"#1e1e1e", "#ffffff"}, {"#ffffff", "#000000"}}) {
        RenderContext ctx(doc.get());
        RecordingBackend out;
        Frontend fe(ctx, out, screen_config(bg));
        fe.draw_layout(*doc->layouts().modelspace());
        ASSERT_EQ(out.records.size(), 1u) << bg;
        EXPECT_EQ(out.records[0].props.color, expected) << bg;
        // The pen stays 7 on both backgrounds; only the display colour changes.
        EXPECT_EQ(out.records[0].props.pen, 7);
        EXPECT_EQ(out.background, bg);
    }
}

TEST(DrawContext, ByblockInsideAnInsertTakesTheReferenceColour) {
    auto doc = new_document();
    auto blk = doc->blocks().new_block("B");
    EntityPtr line = add_layer_line(*blk, {0, 0}, {1, 0});
    // Colour 0 is BYBLOCK, so this line has no colour of its own.
    line->set_color(0);
    EntityPtr layer0 = add_layer_line(*blk, {0, 1}, {1, 1}); // layer "0", BYLAYER
    EntityPtr ref = add_block_insert(doc->modelspace(), "B", {10, 0});
    ref->set_color(1);
    RowPtr red = doc->layers().add("RED");
    red->set("color", std::int64_t{1});
    ref->set_layer("RED");
    // The reference's own colour (5, blue) differs from that of its layer (1, red), so the
    // expectations can tell which of the two an entity in the block inherited.
    ref->set_color(5);
    RenderContext ctx(doc.get());
    RecordingBackend out;
    Frontend fe(ctx, out);
    fe.draw_layout(*doc->layouts().modelspace());
    ASSERT_EQ(out.records.size(), 2u);
    EXPECT_EQ(out.records[0].props.color, "#0000ff"); // BYBLOCK: the reference's blue
    EXPECT_EQ(out.records[1].props.color, "#ff0000"); // layer 0 in a block: the reference's layer
    EXPECT_EQ(out.records[1].props.layer, "RED");
    EXPECT_DOUBLE_EQ(out.records[0].points[0].x, 10.0);  // moved by the reference
    EXPECT_EQ(out.records[0].props.handle, ref->handle()); // items carry the pickable entity
}

TEST(DrawContext, OffLayerHiddenButDrawnWithPositivePenThroughAHook) {
    auto doc = new_document();
    RowPtr off = doc->layers().add("OFF");
    // A negative colour number marks the layer as off; its absolute value, 3, is still the layer's
    // colour.
    off->set("color", std::int64_t{-3});
    RowPtr frozen = doc->layers().add("FROZEN");
    // Bit 1 of a layer's flags means frozen.
    frozen->set("flags", std::int64_t{1});
    add_layer_line(doc->modelspace(), {0, 0}, {1, 0}, "OFF");
    add_layer_line(doc->modelspace(), {0, 0}, {1, 0}, "FROZEN");
    {
        RenderContext ctx(doc.get());
        RecordingBackend out;
        Frontend(ctx, out).draw_layout(*doc->layouts().modelspace());
        EXPECT_TRUE(out.records.empty());
    }
    RenderHooks hooks;
    hooks.layer = [](LayerProperties& lp, bool) {
        // Tested before is_off so that a layer that is both frozen and off stays hidden.
        if (lp.is_frozen) return;
        if (lp.is_off) {
            lp.is_visible = true;
            // raw_color keeps the sign from the file, so -3 gives pen 3, which is green. The ACI 7
            // flag is worked out again from the new pen, because colour 7 follows the background.
            lp.pen = std::abs(lp.raw_color);
            lp.is_aci7 = lp.pen == 7;
        }
    };
    RenderContext ctx(doc.get(), hooks);
    RecordingBackend out;
    Frontend(ctx, out).draw_layout(*doc->layouts().modelspace());
    ASSERT_EQ(out.records.size(), 1u); // the frozen layer never draws
    EXPECT_EQ(out.records[0].props.color, "#00ff00");
    EXPECT_EQ(out.records[0].props.pen, 3);
    EXPECT_EQ(out.records[0].props.layer, "OFF");
}

TEST(DrawContext, TransparencyFromEntityThenLayer) {
    auto doc = new_document();
    RowPtr glass = doc->layers().add("GLASS");
    // Layer transparency is stored as extended data, here with opacity 0x80 in the low byte. Tag
    // values are text, so the number is written in decimal.
    glass->set_xdata("AcCmTransparency", {Tag(1071, std::to_string(0x02000000 | 0x80))});
    EntityPtr a = add_layer_line(doc->modelspace(), {0, 0}, {1, 0}, "GLASS");
    a->set_color(1);
    EntityPtr b = add_layer_line(doc->modelspace(), {0, 0}, {1, 0}, "GLASS");
    b->set_color(1);
    // Opacity 0xff is fully opaque. An explicit value on the entity wins over the layer, so its
    // colour has no alpha suffix, while the first line takes the layer's 80.
    b->set("transparency", std::int64_t{0x02000000 | 0xff});
    RenderContext ctx(doc.get());
    EXPECT_EQ(ctx.resolve_all(*a).color, "#ff000080");
    EXPECT_EQ(ctx.resolve_all(*b).color, "#ff0000");
}

TEST(DrawFrontend, MissingBlocksReachTheHookWhileTheRestDraws) {
    auto doc = read_file(fs::path(PELMIO_TEST_DATA_DIR) / "dxf" / "draw_missing_block.dxf");
    RenderContext ctx(doc.get());
    RecordingBackend out;
    CountingFrontend fe(ctx, out);
    fe.draw_layout(*doc->layouts().modelspace());
    // The nested reference is met while the parent block is being drawn, so it is recorded before
    // the top-level one.
    EXPECT_EQ(fe.missing_block_refs, (std::vector<std::string>{"NESTED_GONE", "GONE"}));
    // Both lines of the parent block and the top-level line are drawn.
    EXPECT_EQ(xs_of_lines(out), (std::vector<std::pair<double, double>>{{0, 1}, {2, 3}, {5, 6}}));
}

// The block's own content is drawn once; the reference to itself inside the block is skipped with
// an entry, where following it would never end.
TEST(DrawFrontend, SelfInsertingBlockIsDrawnOnceAndSkipped) {
    auto doc = read_file(fs::path(PELMIO_TEST_DATA_DIR) / "dxf" / "draw_self_insert.dxf");
    RenderContext ctx(doc.get());
    RecordingBackend out;
    Frontend fe(ctx, out);
    fe.draw_layout(*doc->layouts().modelspace());
    EXPECT_EQ(out.records.size(), 1u);
    ASSERT_EQ(fe.skipped().size(), 1u);
    EXPECT_EQ(fe.skipped()[0].dxftype, "INSERT");
}

TEST(DrawFrontend, DimensionWithoutBlockIsDrawnOnTheSpotOrReachesTheHook) {
    auto doc = read_file(fs::path(PELMIO_TEST_DATA_DIR) / "dxf" / "draw_dimension_without_block.dxf");
    // Relies on the dimension being the first entity in the file's model space, which the next
    // assertion confirms.
    EntityPtr dim = *doc->modelspace().begin();
    ASSERT_EQ(dim->dxftype(), "DIMENSION");
    // One context serves all three drawings. The change of dimtype further down still takes
    // effect, as the entity is read when it is drawn.
    RenderContext ctx(doc.get());
    {
        // Its "*D7" is missing: the dimension is drawn through its style and nothing is stored.
        RecordingBackend out;
        CountingFrontend fe(ctx, out);
        fe.draw_layout(*doc->layouts().modelspace());
        EXPECT_TRUE(fe.broken_entities.empty());
        std::size_t parts = 0;
        // The comparison adds 0 or 1. The parts made for the dimension carry its handle, so
        // picking one of them finds the dimension.
        for (const Record& r : out.records) parts += r.props.handle == dim->handle();
        EXPECT_GE(parts, 3u); // extension lines, dimension line, arrows, text
        EXPECT_FALSE(doc->blocks().find("*D7"));
    }
    // A kind of dimension that cannot be drawn reaches the hook as broken.
    dim->set("dimtype", std::int64_t{7});
    RecordingBackend out;
    CountingFrontend fe(ctx, out);
    fe.draw_layout(*doc->layouts().modelspace());
    EXPECT_EQ(fe.broken_entities, (std::vector<std::string>{"DIMENSION"}));
    EXPECT_EQ(out.records.size(), 1u); // the LINE after it
    // Without the hook the library skips it with a reason.
    RecordingBackend out2;
    Frontend plain(ctx, out2);
    plain.draw_layout(*doc->layouts().modelspace());
    ASSERT_EQ(plain.skipped().size(), 1u);
    EXPECT_NE(plain.skipped()[0].reason.find("cannot build the contents"), std::string::npos);
}

TEST(DrawFrontend, LayoutDrawsInTheOrderOfItsSortTable) {
    auto doc = new_document(R2010);
    BlockLayout& ms = doc->modelspace();
    std::vector<EntityPtr> lines;
    // The lines span 0 to 0.5, 1 to 1.5 and 2 to 2.5, so the start x alone identifies a line in
    // the drawn order.
    for (int i = 0; i < 3; ++i) lines.push_back(add_layer_line(ms, {double(i), 0, 0}, {i + 0.5, 0, 0}));
    // Builds a new context and front end on each call, so nothing kept from an earlier drawing can
    // hide a change to the sort table.
    const auto drawn_xs = [&] {
        RenderContext ctx(doc.get());
        RecordingBackend out;
        Frontend fe(ctx, out);
        fe.draw_layout(*doc->layouts().modelspace());
        return xs_of_lines(out);
    };
    EXPECT_EQ(drawn_xs(), (std::vector<std::pair<double, double>>{{0, 0.5}, {1, 1.5}, {2, 2.5}}));
    // The first line is brought to the front: it sorts after the others.
    SortEntsTablePtr table = get_sortents_table(ms, true);
    // The sort handle FFFF is above the handles of the other two lines in this small document, so
    // the first line is drawn last, on top of them.
    table->set_row(lines[0]->handle(), "FFFF");
    EXPECT_EQ(drawn_xs(), (std::vector<std::pair<double, double>>{{1, 1.5}, {2, 2.5}, {0, 0.5}}));
}

TEST(DrawFrontend, RowsOfAnotherKindInATableDoNotStopTheDrawing) {
    // Damaged files that file a TEXT, or a row of another table, among the layers.
    for (const char* name : {"layer_table_with_a_text.dxf", "layer_table_foreign_row.dxf"}) {
        SCOPED_TRACE(name);
        const fs::path file = fs::path(PELMIO_TEST_DATA_DIR) / "dxf" / "fuzz" / name;
        std::unique_ptr<Document> doc;
        // Strict reading may refuse a damaged file. Recovery is then the second way to a document,
        // and the drawing is tested whichever of the two succeeded.
        try {
            doc = read_file(file, std::nullopt, DecodeErrors::Preserve);
        } catch (const DxfError&) {
            doc = recover(file).doc;
        }
        ASSERT_TRUE(doc);
        RenderContext ctx(doc.get());
        RecordingBackend out;
        Frontend fe(ctx, out);
        EXPECT_NO_THROW(fe.draw_layout(*doc->layouts().modelspace()));
        // The default layer must still resolve, whatever else was filed in the table.
        EXPECT_EQ(ctx.layer("0").name, "0");
    }
}

TEST(DrawFrontend, FilterExceptionReachesTheCaller) {
    auto doc = new_document();
    add_layer_line(doc->modelspace(), {0, 0}, {1, 0});
    RenderContext ctx(doc.get());
    RecordingBackend out;
    Frontend fe(ctx, out);
    // A std::runtime_error from the caller's filter is no fault of the drawing, so it is not
    // turned into a skipped entity.
    EXPECT_THROW(fe.draw_layout(*doc->layouts().modelspace(), [](const Entity&) -> bool { throw std::runtime_error("stop"); }),
                 std::runtime_error);
    int seen = 0;
    // The same front end is used again after the exception, so the aborted run must not leave it
    // unusable. The filter is asked once for the single line, and returning false leaves that line
    // out.
    fe.draw_layout(*doc->layouts().modelspace(), [&](const Entity&) { ++seen; return false; });
    EXPECT_EQ(seen, 1);
}

TEST(DrawFrontend, PropertyOverridesApplyInOrder) {
    auto doc = new_document();
    EntityPtr e = add_layer_line(doc->modelspace(), {0, 0}, {1, 0});
    e->set("true_color", std::int64_t{0xffffff});
    RenderContext ctx(doc.get());
    RecordingBackend out;
    Frontend fe(ctx, out);
    // Compares the first seven characters and puts the rest back, so an alpha suffix survives:
    // "#ffffff80" would become "#00000080".
    fe.push_property_override([](const Entity&, Properties& p) {
        if (p.color.substr(0, 7) == "#ffffff") p.color = "#000000" + p.color.substr(7);
    });
    fe.draw_layout(*doc->layouts().modelspace());
    ASSERT_EQ(out.records.size(), 1u);
    EXPECT_EQ(out.records[0].props.color, "#000000");
    // The back end is told when an entity starts and ends, with the handle in both events.
    EXPECT_EQ(out.events, (std::vector<std::string>{"enter " + e->handle(), "exit " + e->handle()}));
}

TEST(DrawLinetypes, DashesAlongALineAndTheMinimumDash) {
    auto doc = new_document();
    RowPtr lt = doc->linetypes().add("DASH31");
    // Tags with code 49 hold the pattern: a positive length is a dash, a negative one a gap. Dash
    // 3 and gap 1 repeat every 4 units, so a line of 10 gives 0 to 3, 4 to 7 and a last dash cut
    // off at 10.
    lt->add_unknown_tag(2, Tag(49, "3.0"));
    lt->add_unknown_tag(2, Tag(49, "-1.0"));
    RowPtr dot = doc->linetypes().add("DOTS");
    // A length of zero is a dot.
    dot->add_unknown_tag(2, Tag(49, "0.0"));
    dot->add_unknown_tag(2, Tag(49, "-1.0"));
    EntityPtr dashed = add_layer_line(doc->modelspace(), {0, 0}, {10, 0});
    dashed->set("linetype", std::string("DASH31"));
    RenderContext ctx(doc.get());
    RecordingBackend out;
    Frontend fe(ctx, out);
    fe.draw_layout(*doc->layouts().modelspace());
    EXPECT_EQ(xs_of_lines(out), (std::vector<std::pair<double, double>>{{0, 3}, {4, 7}, {8, 10}}));

    dashed->set("linetype", std::string("DOTS"));
    // A new back end, since the first one still holds the dashes of DASH31 and they would be
    // counted along with the dots.
    RecordingBackend dots;
    Frontend fe2(ctx, dots);
    fe2.draw_layout(*doc->layouts().modelspace());
    auto xs = xs_of_lines(dots);
    ASSERT_FALSE(xs.empty());
    EXPECT_NEAR(xs[0].second - xs[0].first, Configuration{}.min_dash_length, 1e-12);
    // The dot is lengthened to the minimum and the gap of 1 follows in full, so the second dot
    // starts at the minimum plus 1.
    EXPECT_NEAR(xs[1].first, Configuration{}.min_dash_length + 1.0, 1e-12);
}

TEST(DrawLinetypes, PatternRunsOnAcrossVerticesAndApproximates) {
    // The polyline is 4 long. The first dash of 3 uses 2 units up to the corner and 1 beyond it,
    // which gives two segments ending at (2, 1); the gap of 1 takes up the rest.
    auto dashes = dash_polyline({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}}, {3, 1});
    ASSERT_TRUE(dashes);
    ASSERT_EQ(dashes->size(), 2u); // the first dash turns the corner
    EXPECT_TRUE((*dashes)[1].second.is_close({2, 1, 0}));
    // Dashes and gaps are added up separately: 1 + 2 = 3 and 0.5 + 0.5 = 1. The period of 4 stays
    // the same.
    EXPECT_EQ(approximate_pattern({1, 0.5, 2, 0.5}), (std::vector<double>{3, 1}));
    // A period of 0.2 over 1e9 units would need billions of dashes, far above the limit of 1000,
    // so there is no result instead of a huge list.
    EXPECT_FALSE(dash_polyline({{0, 0, 0}, {1e9, 0, 0}}, {0.1, 0.1}, 1000));
    // The result alternates dash and gap as positive lengths. A leading gap gets a zero dash in
    // front of it, and the neighbouring dashes 2 and 3 merge into 5.
    EXPECT_EQ(simplified_pattern({-1, 2, 3, -1}), (std::vector<double>{0, 1, 5, 1}));
}

// Dashed paths reuse lists between calls: each path must give its own
// dashes only, sub-path by sub-path, mapped by the current transform.
TEST(DrawLinetypes, DashedPathsOneAfterAnotherGiveOnlyTheirOwnDashes) {
    RecordingBackend out;
    Pipeline pipe(out);
    Properties props;
    props.linetype_pattern = {3, -1};
    Path two(Vec3{0, 0, 0});
    two.line_to({10, 0, 0});
    // The pattern starts afresh at each sub-path, so the second one gives 0 to 3. Carried over
    // from the first, which ends 2 units into a dash, it would begin with a dash from 0 to 1.
    two.move_to({0, 5, 0});
    two.line_to({4, 5, 0});
    Path short_one(Vec3{0, 9, 0});
    // Shorter than one dash, so it gives a single piece. Anything left over from the longer path
    // before it would show up as extra pieces.
    short_one.line_to({2, 9, 0});
    pipe.draw_path(two, props);
    pipe.draw_path(short_one, props);
    // Moves the same path by 100, so 0 to 2 becomes 100 to 102. The pop below restores the
    // pipeline's earlier transform.
    pipe.push_transform(Matrix44::translate(100, 0, 0));
    pipe.draw_path(short_one, props);
    pipe.pop_transform();
    using Xs = std::vector<std::pair<double, double>>;
    const std::vector<Xs> expected{{{0, 3}, {4, 7}, {8, 10}, {0, 3}}, {{0, 2}}, {{100, 102}}};
    const std::vector<Record> lines = out.of_kind(Record::Kind::SOLID_LINES);
    // Each draw_path call gives one SOLID_LINES record, even for a path with two sub-paths.
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        Xs xs;
        for (std::size_t i = 0; i + 1 < lines[k].points.size(); i += 2)
            xs.emplace_back(lines[k].points[i].x, lines[k].points[i + 1].x);
        ASSERT_EQ(xs.size(), expected[k].size()) << k;
        for (std::size_t i = 0; i < xs.size(); ++i) {
            EXPECT_NEAR(xs[i].first, expected[k][i].first, 1e-9) << k << " " << i;
            EXPECT_NEAR(xs[i].second, expected[k][i].second, 1e-9) << k << " " << i;
        }
    }
}

TEST(DrawHatch, MillionLinePatternDrawsItsBoundaryAndRecordsASkip) {
    auto doc = new_document();
    // This line only lends its handle and properties to the hatch. draw_hatch is called directly,
    // so the line itself is not drawn.
    EntityPtr e = add_layer_line(doc->modelspace(), {0, 0}, {1, 0});
    RenderContext ctx(doc.get());
    RecordingBackend out;
    Frontend fe(ctx, out);
    HatchData h;
    Path square({0, 0, 0});
    square.line_to({10, 0, 0});
    square.line_to({10, 10, 0});
    square.line_to({0, 10, 0});
    square.close();
    h.loops = {square};
    h.pattern_lines = {PatternLine{0.0, {0, 0}, {0, 1e-5}, {}}};
    fe.draw_hatch(*e, h, ctx.resolve_all(*e));
    ASSERT_EQ(out.records.size(), 1u);
    EXPECT_EQ(out.records[0].kind, Record::Kind::PATH);
    ASSERT_EQ(fe.skipped().size(), 1u);
    EXPECT_NE(fe.skipped()[0].reason.find("pattern lines"), std::string::npos);
}

TEST(DrawHatch, PatternLinesKeepStyleParity) {
    auto doc = new_document();
    EntityPtr e = add_layer_line(doc->modelspace(), {0, 0}, {1, 0});
    RenderContext ctx(doc.get());
    // Builds a closed square from (a, a) to (b, b).
    auto rect = [](double a, double b) {
        Path p({a, a, 0});
        p.line_to({b, a, 0});
        p.line_to({b, b, 0});
        p.line_to({a, b, 0});
        p.close();
        return p;
    };
    HatchData h;
    h.loops = {rect(0, 10), rect(4, 6)};
    // Horizontal lines at y = 0.5, 1.5 and so on. The one at 5.5 crosses both the outer square and
    // the inner one, which spans 4 to 6.
    h.pattern_lines = {PatternLine{0.0, {0, 0.5}, {0, 1}, {}}};
    // With style 0 the inner square is a hole, so the line at 5.5 breaks into 0 to 4 and 6 to 10.
    // Style 2 ignores the inner loop and leaves one piece.
    for (auto [style, pieces_at_5] : {std::pair{0, 2}, {2, 1}}) {
        h.style = style;
        RecordingBackend out;
        Frontend fe(ctx, out);
        fe.draw_hatch(*e, h, ctx.resolve_all(*e));
        int at5 = 0;
        for (const Record& r : out.records)
            for (std::size_t i = 0; i + 1 < r.points.size(); i += 2)
                if (std::abs(r.points[i].y - 5.5) < 1e-9) ++at5;
        EXPECT_EQ(at5, pieces_at_5) << "style " << style;
    }
}

TEST(DrawViewport, PaperViewportClipsModelSpace) {
    auto doc = new_document();
    add_layer_line(doc->modelspace(), {-100, 0}, {100, 0});
    LayoutPtr paper = doc->layouts().find("Layout1");
    ASSERT_TRUE(paper);
    EntityPtr vp = test::add_paper_viewport(*doc, {50, 50, 0}, 20.0, 40.0);
    RenderContext ctx(doc.get());
    RecordingBackend out;
    Frontend fe(ctx, out);
    fe.draw_layout(*paper);
    auto xs = xs_of_lines(out);
    ASSERT_EQ(xs.size(), 1u);
    // The viewport is centred on x = 50 and 20 wide, so the long line is cut to 40 to 60. Minimum
    // and maximum are taken because the direction of the clipped piece does not matter.
    EXPECT_NEAR(std::min(xs[0].first, xs[0].second), 40.0, 1e-9);
    EXPECT_NEAR(std::max(xs[0].first, xs[0].second), 60.0, 1e-9);

    // A layer frozen in this viewport is not drawn through it, also after a save and reload.
    doc->layers().add("設備");
    add_layer_line(doc->modelspace(), {-100, 5}, {100, 5}, "設備");
    // The static_cast is unchecked and relies on the fixture returning a real Viewport. The layer
    // name is not ASCII, so after the reload the freeze holds only if the text survived the round
    // trip.
    static_cast<Viewport&>(*vp).set_frozen_layer_names({"設備"});
    // Looks up the layout and builds a context for the document it is given, so the original and
    // the reloaded copy are counted in the same way.
    const auto lines_drawn = [](const Document& d) {
        RenderContext c(&d);
        RecordingBackend rec;
        Frontend f(c, rec);
        f.draw_layout(*d.layouts().find("Layout1"));
        return xs_of_lines(rec).size();
    };
    EXPECT_EQ(lines_drawn(*doc), 1u);
    EXPECT_EQ(lines_drawn(*read_bytes(write_string(*doc))), 1u);
}

namespace {

/// An IMAGE at (10, 20) with square pixels of `pixel` drawing units.
EntityPtr add_image(Document& doc, double pixel) {
    EntityPtr img = doc.new_entity("IMAGE");
    img->set("insert", Vec3{10, 20, 0});
    img->set("u_pixel", Vec3{pixel, 0, 0});
    img->set("v_pixel", Vec3{0, pixel, 0});
    doc.modelspace().add_entity(img);
    return img;
}

// Returns the records by value, as the back end holding them ends with this call.
std::vector<Record> images_drawn(const Document& doc) {
    RenderContext ctx(&doc);
    RecordingBackend out;
    Frontend fe(ctx, out);
    fe.draw_layout(*doc.layouts().modelspace());
    return out.of_kind(Record::Kind::IMAGE);
}

} // namespace

TEST(DrawImage, TransformMapsTheCornersIntoTheWorld) {
    auto doc = new_document();
    EntityPtr img = add_image(*doc, 0.5);
    img->set("image_size", Vec3{100, 50, 0});
    // Pixel centres lie on whole numbers, so the picture's edges are half a pixel further out.
    // Rows count downwards while the world's y goes up: the bottom-left corner (-0.5, 49.5) lands
    // on the insert point, and the top-right one on x = 10 + 100 * 0.5 = 60 and y = 20 + 50 * 0.5
    // = 45.
    const Matrix44 m = Frontend::image_matrix(*img);
    EXPECT_TRUE(m.transform({-0.5, 49.5, 0}).is_close({10, 20, 0}, 1e-9));  // bottom-left pixel corner
    EXPECT_TRUE(m.transform({99.5, -0.5, 0}).is_close({60, 45, 0}, 1e-9));  // top-right pixel corner
    const auto frame = Frontend::image_boundary_world(*img);
    ASSERT_EQ(frame.size(), 4u);
    auto images = images_drawn(*doc);
    ASSERT_EQ(images.size(), 1u);
    // The matrix handed to the back end maps the top-left corner the same way, to x = 10 and y =
    // 45.
    EXPECT_TRUE(images[0].image.transform.transform({-0.5, -0.5, 0}).is_close({10, 45, 0}, 1e-9));
}

TEST(DrawImage, AnImageWithoutItsSizeDrawsAtTheSizeItsFrameHas) {
    // An absent size reads as the schema's one pixel for the picture as it
    // does for the frame, so the two agree.
    auto doc = new_document();
    EntityPtr img = add_image(*doc, 2.0);
    auto images = images_drawn(*doc);
    ASSERT_EQ(images.size(), 1u);
    const auto frame = Frontend::image_boundary_world(*img);
    ASSERT_EQ(frame.size(), 4u);
    EXPECT_EQ(images[0].image.cols, 1);
    EXPECT_EQ(images[0].image.rows, 1);
    // One pixel of 2 drawing units makes a frame side 2 long. The first side is compared with the
    // columns, the next one with the rows.
    EXPECT_NEAR(frame[0].distance(frame[1]), images[0].image.cols * 2.0, 1e-9);
    EXPECT_NEAR(frame[1].distance(frame[2]), images[0].image.rows * 2.0, 1e-9);
}

namespace {

/// Whether every coordinate a primitive hands the back end is a number: a NaN
/// or infinity there comes from a fault in the drawing, never from the file.
bool all_finite(const Record& r) {
    auto finite = [](const std::vector<Vec3>& points) {
        return std::all_of(points.begin(), points.end(), [](const Vec3& v) { return v.is_finite(); });
    };
    if (!finite(r.points)) return false;
    // Paths keep their coordinates apart from the record's points, so their control vertices are
    // checked as well.
    for (const Path& path : r.paths)
        if (!finite(path.control_vertices())) return false;
    return true;
}

} // namespace

// Whatever a real file holds, drawing a layout finishes the back end once,
// leaves every entity it enters, hands over finite coordinates only, marks each
// primitive with an entity of the drawing to pick, and says why it skipped what
// it skipped.
TEST(DrawCorpus, EveryLayoutOfEveryFileDrawsSoundPrimitives) {
    PELMIO_REQUIRE_CORPUS();
    int drawn = 0;
    std::size_t primitives = 0;
    for (const fs::path& file : test::corpus_dxf_files()) {
        std::unique_ptr<Document> doc = test::read_corpus_drawing(file);
        // A file that yields no document is passed over and does not count as drawn.
        if (!doc) continue;
        RenderContext ctx(doc.get());
        for (const LayoutPtr& layout : doc->layouts().in_tab_order()) {
            SCOPED_TRACE(file.filename().string() + " " + layout->name());
            // Back end and front end are new for each layout, so the finalize count, the events
            // and the skip list belong to that layout alone. The context is shared by the layouts
            // of a file.
            RecordingBackend out;
            Frontend fe(ctx, out);
            EXPECT_NO_THROW(fe.draw_layout(*layout));
            EXPECT_EQ(out.finalized, 1);
            // rfind with position 0 tests for a prefix. If entries make up exactly half of the
            // events, there is one other event for each of them; the order is not checked.
            const auto entered = std::count_if(out.events.begin(), out.events.end(),
                                               [](const std::string& e) { return e.rfind("enter ", 0) == 0; });
            EXPECT_EQ(static_cast<std::size_t>(entered) * 2, out.events.size());
            for (const Record& r : out.records) {
                EXPECT_TRUE(all_finite(r)) << "primitive of " << r.props.handle;
                // the handle a pick finds: the entity of the layout the primitive belongs to
                EXPECT_TRUE(doc->entitydb().get(r.props.handle)) << "'" << r.props.handle << "'";
            }
            for (const auto& skip : fe.skipped()) {
                EXPECT_FALSE(skip.dxftype.empty());
                EXPECT_FALSE(skip.reason.empty()) << skip.dxftype << " " << skip.handle;
            }
            primitives += out.records.size();
        }
        ++drawn;
    }
    // Without these two checks the test would also pass when no file could be read or nothing was
    // drawn.
    EXPECT_GT(drawn, 0);
    EXPECT_GT(primitives, 0u);
}
