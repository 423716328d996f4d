/*
 * Builds small JWW drawings in memory, runs them through JwwConverter and reads the resulting DXF
 * document back. The converter picks one main scale, moves coordinates to the paper corner, and
 * maps texts, arcs, solids, blocks and dimensions to DXF entities on named layers. Tests that need
 * counters or the hidden summary keep the converter and ask it after convert(); the others use the
 * helper and look at the document alone. Entities come back in stored order unless the sort table
 * is asked, so several tests index them by the order in which they were added.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "dxf/math/angles.h"
#include "dxf/named/sortents.h"
#include "dxf/named/table_rows.h"
#include "modules/io/jww_reader/jww_convert.h"
#include "tests/modules/io/jww_reader/jww_writer.h"

namespace pelmio {
namespace {

using test::line;
using test::on;

using dxf::PI;

// The converter is a temporary, so its counters are gone on return while the caller owns the
// document. With respect set, hidden groups and layers are left out; with explode set, block
// references are replaced by their contents.
std::unique_ptr<dxf::Document> convert(const JwwDrawing& d, bool explode = true, bool respect = true) {
    return JwwConverter(d, "", respect).convert(explode);
}

std::vector<dxf::EntityPtr> of_type(const dxf::Document& doc, std::string_view type) {
    return doc.modelspace().query_type(type);
}

// The attribute must be present and hold a double; an integer value would make std::get throw
// std::bad_variant_access.
double attr(const dxf::EntityPtr& e, const char* name) { return std::get<double>(*e->get(name)); }
dxf::Vec3 point(const dxf::EntityPtr& e, const char* name) { return std::get<dxf::Vec3>(*e->get(name)); }

/// A drawing with `n` lines on group `g` at scale `scale`.
void add_lines(JwwDrawing& d, int g, double scale, int n) {
    d.groups[static_cast<std::size_t>(g)].scale = scale;
    for (int i = 0; i < n; ++i) d.entities.emplace_back(line(0, 0, 1, 1, on(g, 0)));
}

TEST(JwwScales, TheMainScaleIsTheBusiestGroupThatIsNot1To1) {
    JwwDrawing a;
    add_lines(a, 0, 1.0, 15959);
    add_lines(a, 1, 200.0, 12431);
    JwwConverter big(a);
    EXPECT_EQ(big.scales(), (std::vector<double>{1.0, 200.0}));
    // Group 0 has more lines, 15959 against 12431, and so leads scales(), but 1:1 is passed over
    // when the main scale is chosen.
    EXPECT_EQ(big.main_scale(), 200.0);

    JwwDrawing b;
    add_lines(b, 0, 100.0, 3);
    add_lines(b, 1, 50.0, 3);
    // With equal counts 50 comes ahead of 100, although 100 sits on the lower group. In the next
    // drawing 100 likewise comes ahead of 1.
    EXPECT_EQ(JwwConverter(b).scales(), (std::vector<double>{50.0, 100.0}));
    JwwDrawing c;
    add_lines(c, 0, 1.0, 3);
    add_lines(c, 1, 100.0, 3);
    EXPECT_EQ(JwwConverter(c).scales(), (std::vector<double>{100.0, 1.0}));
    JwwDrawing ones;
    add_lines(ones, 0, 1.0, 3);
    EXPECT_EQ(JwwConverter(ones).main_scale(), 1.0);
    JwwDrawing empty;
    // Without entities there is nothing to count, so the scale of the group named by write_glay
    // decides.
    empty.write_glay = 4;
    empty.groups[4].scale = 30.0;
    EXPECT_EQ(JwwConverter(empty).main_scale(), 30.0);
    // Zero and negative scales are not usable, and 1 + 1e-12 has to count as 1:1. The comparison
    // is exact, so returning that last value instead of 1.0 would fail.
    EXPECT_EQ(main_scale_of({1.0, -2.0, 0.0, 1.0 + 1e-12}), 1.0);
}

TEST(JwwCoordinates, PaperCornerIsTheOriginAndEveryGroupTakesTheMainScale) {
    JwwDrawing d;
    d.zumen = 1; // A1, 841 x 594
    add_lines(d, 0, 20.0, 2);
    d.groups[1].scale = 1.0; // a title block group
    d.entities.emplace_back(line(0, 0, 10, 0, on(1, 0)));
    const auto doc = convert(d);
    const auto lines = of_type(*doc, "LINE");
    ASSERT_EQ(lines.size(), 3u);
    // The stored origin is the middle of the sheet. Half of 841 × 594 is 420.5 and 297, which
    // times the main scale of 20 gives 8410 and 5940.
    EXPECT_EQ(point(lines[0], "start"), (dxf::Vec3{8410.0, 5940.0, 0.0}));
    // The line lies on a 1:1 group, yet its 10 units become 200: the main scale is applied to it
    // instead of the group's own, which keeps the title block in proportion to the drawing.
    EXPECT_EQ(point(lines[2], "end"), (dxf::Vec3{8410.0 + 200.0, 5940.0, 0.0}));
    EXPECT_EQ(doc->header().get("$LTSCALE"), dxf::DxfValue(20.0));
    // In DXF, unit code 4 stands for millimetres.
    EXPECT_EQ(doc->header().get("$INSUNITS"), dxf::DxfValue(std::int64_t{4}));
}

TEST(JwwTexts, HeightBaselineWidthAndMarkup) {
    JwwDrawing d;
    d.groups[0].scale = 100.0;
    Moji m;
    m.x1 = 10;
    m.y1 = 20;
    m.size_x = 2.5;
    m.size_y = 2.5;
    m.font = "ＭＳ 明朝";
    m.text = "131.32ｍ^u2\r\nB";
    d.entities.emplace_back(std::make_unique<Moji>(m));
    // Copied from m, so position, height and scale stay the same and just the changed fields can
    // explain a different result.
    Moji wide = m;
    wide.size_x = 100.0;
    wide.text = "plain";
    wide.font = "";
    d.entities.emplace_back(std::make_unique<Moji>(wide));
    Moji image = m;
    // Text of this form refers to a picture. It yields no TEXT entity and is counted as skipped.
    image.text = "^@BM picture.bmp";
    d.entities.emplace_back(std::make_unique<Moji>(image));
    const auto doc = convert(d);
    const auto texts = of_type(*doc, "TEXT");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_DOUBLE_EQ(attr(texts[0], "height"), 2.5 * 100 * 0.7042253521126761);
    const dxf::Vec3 at = point(texts[0], "insert");
    // 210 and 148.5 are half of the 420 × 297 sheet that applies when zumen is left alone. The
    // shift comes before the scaling: (10 + 210) · 100 = 22000.
    EXPECT_DOUBLE_EQ(at.x, (10 + 210) * 100.0);
    EXPECT_NEAR(at.y - (20 + 148.5) * 100.0, 33.525, 1e-9);
    // The letter and its raised 2 merge into one square-metre sign, and the line break, CR and LF
    // together, becomes a single space because TEXT holds one line.
    EXPECT_EQ(std::get<std::string>(*texts[0]->get("text")), "131.32㎡ B");
    EXPECT_EQ(std::get<std::string>(*texts[0]->get("style")), "JWW_ＭＳ_明朝");
    EXPECT_EQ(dxf::TextStyle(doc->styles().get("JWW_ＭＳ_明朝")).font(), "msmincho.ttc");
    // 100 wide against 2.5 high is 40 to 1, but the width factor stops at 10. The empty font name
    // leads to the Standard style rather than to a JWW style of its own.
    EXPECT_EQ(attr(texts[1], "width"), 10.0);
    EXPECT_EQ(std::get<std::string>(*texts[1]->get("style")), "Standard");
    JwwConverter counted(d);
    counted.convert();
    EXPECT_EQ(counted.counters().jw_markup, 1);
    EXPECT_EQ(counted.counters().skipped, 1);
    EXPECT_EQ(counted.counters().texts, 2);
}

TEST(JwwArcs, SweepsTiltsAndRatiosBecomeArcsCirclesAndEllipses) {
    JwwDrawing d;
    d.zumen = 4;
    Enko arc;
    arc.r = 10;
    // A negative sweep runs clockwise, while a DXF ARC runs counter-clockwise from start to end.
    // The ends are therefore swapped: 0 to -90 degrees is written as -90 to 0.
    arc.sweep = -PI / 2;
    Enko circle;
    circle.r = 5;
    circle.sweep = 2 * PI;
    Enko ellipse;
    ellipse.r = 10;
    // DXF wants the ratio of minor to major axis to be at most 1. With 2, the second axis is the
    // longer one, so the major axis becomes 10 · 2 = 20 along y and the ratio 1 / 2. Parameters
    // are counted from the major axis, which is why both lose a quarter turn: 0.25 becomes 0.25 -
    // π/2.
    ellipse.ratio = 2;
    ellipse.start = 0.25;
    ellipse.sweep = 1.0;
    Enko zero;
    // A circle without radius has no DXF form; it accounts for the one skipped entity below.
    zero.r = 0;
    for (const Enko& e : {arc, circle, ellipse, zero}) d.entities.emplace_back(e);
    JwwConverter c(d);
    const auto doc = c.convert();
    const auto arcs = of_type(*doc, "ARC");
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_NEAR(attr(arcs[0], "start_angle"), -90.0, 1e-9);
    EXPECT_NEAR(attr(arcs[0], "end_angle"), 0.0, 1e-9);
    EXPECT_EQ(of_type(*doc, "CIRCLE").size(), 1u);
    const auto ellipses = of_type(*doc, "ELLIPSE");
    ASSERT_EQ(ellipses.size(), 1u);
    const dxf::Vec3 axis = point(ellipses[0], "major_axis");
    EXPECT_NEAR(axis.x, 0.0, 1e-9);
    EXPECT_NEAR(axis.y, 20.0, 1e-9);
    EXPECT_EQ(attr(ellipses[0], "ratio"), 0.5);
    EXPECT_NEAR(attr(ellipses[0], "start_param"), 0.25 - PI / 2, 1e-9);
    EXPECT_NEAR(attr(ellipses[0], "end_param"), 1.25 - PI / 2, 1e-9);
    EXPECT_EQ(c.counters().skipped, 1);
}

TEST(JwwSolids, OutlineOrderAndOwnColour) {
    JwwDrawing d;
    Solid s;
    s.base.pen_color = 10;
    // A COLORREF keeps red in its lowest byte and a DXF true colour in the highest of its three,
    // so the bytes are reversed: 0x0000FF becomes 0xFF0000.
    s.rgb = 0x000000FF; // red in a COLORREF
    s.points = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    d.entities.emplace_back(s);
    Solid round = s;
    // The same points with this pen style must not come out as a second SOLID.
    round.base.pen_style = 101;
    d.entities.emplace_back(round);
    const auto doc = convert(d);
    const auto solids = of_type(*doc, "SOLID");
    ASSERT_EQ(solids.size(), 1u);
    const double x0 = 210, y0 = 148.5;
    // The JWW corners run around the outline, but a DXF SOLID takes its last two corners
    // crosswise. Stored corner 3, (0,1), is thus vtx2 and corner 2, (1,1), is vtx3; without the
    // swap the square would be drawn as a bow tie.
    EXPECT_EQ(point(solids[0], "vtx2"), (dxf::Vec3{x0, y0 + 1, 0}));
    EXPECT_EQ(point(solids[0], "vtx3"), (dxf::Vec3{x0 + 1, y0 + 1, 0}));
    EXPECT_EQ(solids[0]->get("true_color"), dxf::DxfValue(std::int64_t{0xFF0000}));
    EXPECT_EQ(solids[0]->color(), 1);
}

TEST(JwwColours, PenColoursFromTheHeaderOrTheDefaults) {
    JwwDrawing d;
    d.pen_rgb[2] = {255, 255, 255};
    // The order matters, since lines[0] to lines[3] below stand for pens 0, 50, 2 and 1.
    for (int pen : {0, 50, 2, 1}) {
        Sen s = line(0, 0, 1, 1);
        s.base.pen_color = static_cast<std::uint16_t>(pen);
        d.entities.emplace_back(s);
    }
    const auto doc = convert(d);
    const auto lines = of_type(*doc, "LINE");
    EXPECT_FALSE(lines[0]->has("color"));
    EXPECT_EQ(lines[1]->color(), 7);
    EXPECT_FALSE(lines[1]->has("true_color"));
    EXPECT_EQ(lines[2]->color(), 255);
    EXPECT_EQ(lines[2]->get("true_color"), dxf::DxfValue(std::int64_t{0xFFFFFF}));
    EXPECT_EQ(lines[3]->get("true_color"), dxf::DxfValue(std::int64_t{0x00C0C0}));
    // ACI 7 is shown black or white depending on the background, so a true white has to take a
    // fixed entry, here 255.
    EXPECT_NE(nearest_aci({255, 255, 255}), 7);
    EXPECT_EQ(pen_color_aci(d).at(2), 255);
    EXPECT_EQ(pen_color_aci(d).size(), 9u);
}

TEST(JwwLayers, NamesByGroupAndLayerInHexWithTheCleanedName) {
    JwwDrawing d;
    d.groups[10].lay_names[15] = "A/B";
    d.groups[15].lay_names[0] = "\xE3\x80\x80 壁 ";
    // Group 10 and layer 15 are written as the hex digits a and f, and the slash, which a DXF
    // layer name may not contain, turns into an underscore.
    EXPECT_EQ(layer_name(d, 10, 15), "_a-f_A_B");
    EXPECT_EQ(layer_name(d, 0, 0), "_0-0_");
    // Group 20 is out of range and held at 15, so both the digit f and the name come from the last
    // group. The blanks around the name are trimmed.
    EXPECT_EQ(layer_name(d, 20, 0), "_f-0_壁");
}

TEST(JwwLinetypes, PenStylesBecomeDefinedLinetypes) {
    JwwDrawing d;
    d.entities.emplace_back(line(0, 0, 1, 1, on(0, 0, 1, 5)));
    d.entities.emplace_back(line(0, 0, 1, 1, on(0, 0, 1, 1)));
    const auto doc = convert(d);
    const auto lines = of_type(*doc, "LINE");
    EXPECT_EQ(lines[0]->linetype(), "CENTER1");
    // Pen style 1 leaves the attribute unset, so the line follows its layer.
    EXPECT_FALSE(lines[1]->has("linetype"));
    const dxf::Linetype center(doc->linetypes().get("CENTER1"));
    EXPECT_EQ(center.total_length(), 16.0);
    EXPECT_EQ(center.description(), "Jw_cad 線種 5");
    // This linetype is defined although neither line uses it.
    EXPECT_TRUE(doc->linetypes().has("JWW_HOJO"));
}

// The drawing owns the definition, and the returned pointer is for filling it afterwards. It stays
// valid while the entry exists; adding the same number again destroys the old definition and
// leaves its pointer dangling.
BlockDef* add_block(JwwDrawing& d, std::uint32_t number, std::string name) {
    auto def = std::make_unique<BlockDef>();
    def->number = number;
    def->name = std::move(name);
    BlockDef* raw = def.get();
    d.blocks[number] = std::move(def);
    return raw;
}

TEST(JwwBlocks, NamesOfDefinitions) {
    JwwDrawing d;
    add_block(d, 7, "");
    add_block(d, 8, "扉");
    add_block(d, 9, "   ");
    add_block(d, 10, "扉");
    const auto doc = convert(d, false);
    // The number keeps the two blocks named 扉 apart. An empty name and one made of blanks both
    // fall back to BLOCK plus the four-digit number, the second still behind its numbered prefix.
    for (const char* name : {"JWW_BLOCK0007", "JWW_0008_扉", "JWW_0009_BLOCK0009", "JWW_0010_扉"})
        EXPECT_TRUE(doc->blocks().exists(name)) << name;
}

TEST(JwwBlocks, ReferencesAreExplodedAndTheirDefinitionsDeleted) {
    JwwDrawing d;
    d.groups[0].scale = 10.0;
    BlockDef* inner = add_block(d, 1, "inner");
    inner->entities.emplace_back(line(0, 0, 1, 0));
    BlockDef* outer = add_block(d, 2, "outer");
    BlockRef nested;
    nested.number = 1;
    nested.x = 5;
    outer->entities.emplace_back(nested);
    BlockRef ref;
    ref.number = 2;
    d.entities.emplace_back(ref);
    BlockRef missing;
    missing.number = 99;
    d.entities.emplace_back(missing);
    JwwConverter c(d);
    const auto doc = c.convert();
    const auto lines = of_type(*doc, "LINE");
    ASSERT_EQ(lines.size(), 1u);
    // The scale of 10 is applied once however deep the line is nested: its length is 1 · 10, where
    // scaling at both levels would give 100.
    EXPECT_NEAR(point(lines[0], "end").x - point(lines[0], "start").x, 10.0, 1e-9);
    EXPECT_TRUE(of_type(*doc, "INSERT").empty());
    EXPECT_FALSE(doc->blocks().exists("JWW_0001_inner"));
    EXPECT_FALSE(doc->blocks().exists("JWW_0002_outer"));
    // The placed reference and the one nested inside it make two; the reference to number 99,
    // which has no definition, is the skipped one.
    EXPECT_EQ(c.counters().exploded, 2);
    EXPECT_EQ(c.counters().skipped, 1);
    EXPECT_EQ(doc->header().custom_get("PELMIO_JWW_BLOCKS"), "exploded");
}

TEST(JwwBlocks, AReferenceThatStaysIsCountedOnceAndKeepsItsDefinitions) {
    // A definition that places itself never explodes; after the passes its
    // reference stays, counted once, and the definitions it needs remain.
    JwwDrawing d;
    BlockDef* self = add_block(d, 1, "self");
    BlockRef back;
    back.number = 1;
    self->entities.emplace_back(back);
    BlockDef* used = add_block(d, 2, "plain");
    used->entities.emplace_back(line(0, 0, 1, 0));
    BlockRef a;
    a.number = 1;
    BlockRef b;
    b.number = 2;
    d.entities.emplace_back(a);
    d.entities.emplace_back(b);
    JwwConverter c(d);
    const auto doc = c.convert();
    EXPECT_EQ(c.counters().skipped, 1);
    EXPECT_EQ(of_type(*doc, "INSERT").size(), 1u);
    EXPECT_TRUE(doc->blocks().exists("JWW_0001_self"));
    // The plain reference was exploded and nothing else places its definition, so that one is
    // deleted while the self-placing one stays.
    EXPECT_FALSE(doc->blocks().exists("JWW_0002_plain"));
}

TEST(JwwDimensions, PartsLieOnTheDimensionsLayerAndLeaveTheStoredPartAlone) {
    JwwDrawing d;
    auto dim = std::make_unique<Sunpou>();
    dim->base = on(0, 1);
    // The dimension lies on group 0, layer 1, and its line on group 2, layer 3. The converted line
    // has to take the dimension's layer.
    dim->sen = line(0, 0, 10, 0, on(2, 3));
    dim->moji.text = "10";
    dim->sxf_mode = 1;
    // Start and end coincide, so this line is dropped; the dimension line and ho2 are the two that
    // remain.
    dim->ho1 = line(1, 1, 1, 1);
    dim->ho2 = line(0, 0, 0, 5);
    dim->tens = {Ten{}, Ten{}};
    dim->tens[1].x = 3;
    d.entities.emplace_back(std::move(dim));
    // Converting the same drawing twice shows that the layer change is made without altering the
    // stored part: its group is still 2 after both rounds.
    for (int round = 0; round < 2; ++round) {
        JwwConverter c(d);
        const auto doc = c.convert();
        const auto lines = of_type(*doc, "LINE");
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0]->layer(), "_0-1_");
        EXPECT_EQ(of_type(*doc, "POINT").size(), 1u);
        EXPECT_EQ(c.counters().dims, 1);
        EXPECT_EQ(c.counters().lines, 2);
        EXPECT_EQ(c.counters().texts, 1);
        EXPECT_EQ(std::get<std::unique_ptr<Sunpou>>(d.entities[0])->sen.base.glayer, 2);
    }
}

TEST(JwwVisibility, HiddenGroupsAreSkippedOrReadOntoLayersThatAreOff) {
    JwwDrawing d;
    d.groups[3].state = 0;
    d.groups[1].lay_state[2] = 0;
    d.entities.emplace_back(line(0, 0, 1, 1, on(3, 0)));
    d.entities.emplace_back(line(0, 0, 1, 1, on(3, 4)));
    d.entities.emplace_back(line(0, 0, 1, 1, on(1, 2)));
    d.entities.emplace_back(line(0, 0, 1, 1, on(1, 1)));
    JwwConverter skip(d);
    const auto skipped = skip.convert();
    EXPECT_EQ(of_type(*skipped, "LINE").size(), 1u);
    EXPECT_EQ(skip.counters().hidden_skipped, 3);
    const JwwHiddenSummary hidden = skip.hidden_summary();
    // Group 3 is listed once though two of its layers carry lines, and these layers are not
    // repeated in the layer list, which names just the layer hidden on its own in group 1.
    EXPECT_EQ(hidden.groups, std::vector<int>{3});
    EXPECT_EQ(hidden.layers, (std::vector<std::pair<int, int>>{{1, 2}}));
    EXPECT_EQ(skipped->header().custom_get("PELMIO_JWW_HIDDEN"), "skipped");

    // With respect off nothing is dropped. The four lines are converted, and hiding survives as
    // layers that are switched off, so a user can turn them on again.
    JwwConverter read(d, "", false);
    const auto all = read.convert();
    EXPECT_EQ(of_type(*all, "LINE").size(), 4u);
    EXPECT_FALSE(dxf::Layer(all->layers().get("_3-0_")).is_on());
    EXPECT_FALSE(dxf::Layer(all->layers().get("_1-2_")).is_on());
    EXPECT_TRUE(dxf::Layer(all->layers().get("_1-1_")).is_on());
    EXPECT_EQ(all->header().custom_get("PELMIO_JWW_HIDDEN"), "read");
}

/// The model-space entities' layer names in the order of the sort table.
std::vector<std::string> drawn_layers(const dxf::Document& doc) {
    std::vector<std::string> out;
    // Type and layer are joined into one label, which lets a test compare the whole order with a
    // single list.
    for (const dxf::EntityPtr& e : dxf::entities_in_draw_order(doc.modelspace()))
        out.emplace_back(std::string(e->dxftype()) + ":" + std::string(e->layer()));
    return out;
}

TEST(JwwDrawOrder, SolidsFirstByLayerDescendingThenPenColour) {
    JwwDrawing d;
    d.bitmap_first = 61;
    d.print_layer_order = 2;
    d.print_color_order = 1;
    Solid s;
    auto solid_on = [&](int g, int l, int pen) {
        Solid x = s;
        x.base = on(g, l, pen);
        return x;
    };
    d.entities.emplace_back(line(0, 0, 1, 1, on(0, 0)));
    d.entities.emplace_back(solid_on(0, 1, 3));
    d.entities.emplace_back(solid_on(0, 2, 5));
    d.entities.emplace_back(solid_on(0, 2, 4));
    d.entities.emplace_back(line(0, 0, 1, 1, on(0, 3)));
    const auto doc = convert(d);
    // The solids go first, layer 2 before layer 1. The lines keep their stored order, 0 before 3,
    // so the descending layer rule is not applied to them.
    EXPECT_EQ(drawn_layers(*doc), (std::vector<std::string>{"SOLID:_0-2_", "SOLID:_0-2_", "SOLID:_0-1_", "LINE:_0-0_",
                                                            "LINE:_0-3_"}));
    // Both solids of layer 2 carry the same label above, so their colour has to tell them apart.
    const auto order = dxf::entities_in_draw_order(doc->modelspace());
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order[0]->get("true_color"), dxf::DxfValue(std::int64_t{0xC0C000})); // pen 4 before pen 5
}

TEST(JwwDrawOrder, TextLastAndReverseDraw) {
    JwwDrawing d;
    d.text_last = 1;
    d.reverse_draw = 1;
    Moji m;
    m.text = "t";
    m.base = on(0, 5);
    d.entities.emplace_back(std::make_unique<Moji>(m));
    d.entities.emplace_back(line(0, 0, 1, 1, on(0, 1)));
    d.entities.emplace_back(line(0, 0, 1, 1, on(0, 2)));
    const auto doc = convert(d);
    // The lines come out in reverse of their stored order. The text was stored first and still
    // ends up last, as text_last requires.
    EXPECT_EQ(drawn_layers(*doc), (std::vector<std::string>{"LINE:_0-2_", "LINE:_0-1_", "TEXT:_0-5_"}));
}

TEST(JwwHeaderVars, ScalesAreWrittenLikePrintfG) {
    JwwDrawing d;
    d.version = 600;
    add_lines(d, 0, 2.5, 1);
    const auto doc = JwwConverter(d, "C:/a.jww").convert(false);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"PELMIO_JWW_SRC", "C:/a.jww"},   {"PELMIO_JWW_VERSION", "600"},      {"PELMIO_JWW_SCALE", "1:2.5"},
        {"PELMIO_JWW_BLOCKS", "kept"},    {"PELMIO_JWW_HIDDEN", "skipped"},   {"PELMIO_JWW_MAIN_SCALE", "1:2.5"}};
    // The comparison is of whole vectors, so the order of the properties is checked along with
    // their values. Scales lose trailing zeros: 2.5 stays 2.5 and 100.0 becomes 100.
    EXPECT_EQ(doc->header().custom_properties(), expected);
    EXPECT_EQ(scale_text(100.0), "100");
}

} // namespace
} // namespace pelmio
