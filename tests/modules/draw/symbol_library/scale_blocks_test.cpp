// The factor a symbol is placed at, its previews and its block definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "dxf/math/angles.h"
#include "modules/draw/symbol_library/placement_scale.h"
#include "modules/annotate/scale_hint/scale_hint.h"
#include "modules/draw/symbol_library/symbol_blocks.h"
#include "modules/io/clipboard/resource_hooks.h"
#include "modules/io/version_save/export_version.h"

namespace {

using namespace pelmio;
using namespace pelmio::symbol_library;

// Takes symbols from the library by id and follows them through placing: a factor from scale and
// unit, a shape for the display mode, then a block definition in a document. The block tests rest
// on one rule: a definition of the wanted name is reused only if it matches the planned content,
// and otherwise a new name is found. That rule is tried after edits, after a save and reopen, and
// after a conversion to R12. Tests that need a document make their own, so no state passes between
// them. The lookup throws on an unknown id, so a wrong id fails with its name instead of through a
// null pointer.
const Symbol& sym(const char* id) {
    const Symbol* s = find_symbol(id);
    if (!s) throw std::runtime_error(std::string("no symbol ") + id);
    return *s;
}

// The round trip stays in memory, but the numbers still pass through the written file format, as
// in a real save.
std::unique_ptr<dxf::Document> reopened(const dxf::Document& doc) { return dxf::read_bytes(dxf::write_string(doc)); }

std::map<std::string, int> kinds(const dxf::BlockLayout& block) {
    std::map<std::string, int> out;
    for (const dxf::EntityPtr& e : block) ++out[e->dxftype()];
    return out;
}

// A paper symbol grows by the scale and is divided by the millimetres per drawing unit: in metres
// at 1:100, 100 / 1000 = 0.1. A real-size symbol only converts units, 1 / 1000 = 0.001. On paper
// the roles turn round: the paper symbol stays at 1 and the real one shrinks to 1/100. A NaN scale
// and a negative unit both count as 1.
TEST(PlacementScale, FactorFollowsUnitBasisAndScale) {
    const Symbol& paper = sym("EL_OUT1");
    const Symbol& real = sym("AR_DOOR1");
    struct Case { const char* drawing; std::optional<double> denom; bool on_paper; std::optional<double> paper_denom;
                  double unit; double paper_factor; double real_factor; };
    for (const Case& c : {Case{"mm 1:100", 100.0, false, {}, 1.0, 100, 1},
                          Case{"mm, no scale", {}, false, {}, 1.0, 1, 1},
                          Case{"metres 1:100", 100.0, false, {}, 1000.0, 0.1, 0.001},
                          Case{"inches 1:50", 50.0, false, {}, 25.4, 50 / 25.4, 1 / 25.4},
                          Case{"paper 1:100", {}, true, 100.0, 1.0, 1, 0.01},
                          Case{"paper, no scale", {}, true, {}, 1.0, 1, 1},
                          Case{"nan scale and unit", std::nan(""), false, {}, -3.0, 1, 1}}) {
        EXPECT_DOUBLE_EQ(symbol_scale(paper, c.denom, c.on_paper, c.paper_denom, c.unit), c.paper_factor) << c.drawing;
        EXPECT_DOUBLE_EQ(symbol_scale(real, c.denom, c.on_paper, c.paper_denom, c.unit), c.real_factor) << c.drawing;
    }
}

TEST(PlacementScale, TheDrawingUnitConvertsMillimetres) {
    struct Case { std::int64_t insunits; std::optional<double> text_height; double paper_factor; };
    // The unit code alone does not decide. Code 6 is metres, and a text height of 0.25 fits that,
    // giving 100 / 1000 = 0.1; a height of 250 does not, so the drawing is taken as millimetres
    // and the factor is 100. Inches with a height of 120 go the same way. Without a text height
    // the code is believed.
    for (const Case& c : {Case{6, 0.25, 0.1}, Case{6, 250.0, 100}, Case{1, 2.5, 100 / 25.4}, Case{1, 120.0, 100},
                          Case{4, std::nullopt, 100}, Case{5, std::nullopt, 10}}) {
        auto doc = dxf::new_document(dxf::R2018);
        doc->header().set("$INSUNITS", c.insunits);
        const scale_hint::DrawingUnit unit = scale_hint::drawing_unit(doc.get(), c.text_height);
        EXPECT_NEAR(symbol_scale(sym("EL_OUT1"), 100.0, false, std::nullopt, unit.mm), c.paper_factor, 1e-12)
            << c.insunits;
    }
}

TEST(PlacementScale, BodySizesLeaveTextsOutAndMeasureSwitchesByTheirDot) {
    struct Case { const char* id; double w, h; };
    // The sizes are in the symbol's own unit: paper millimetres for the electrical symbols, real
    // ones for the door and the table.
    for (const Case& c : {Case{"EL_SW", 2.4, 2.4}, Case{"EL_DIMMER", 2.4, 2.4}, Case{"EL_OUT1", 5.0, 3.5},
                          Case{"EL_OUT20A250", 5.0, 3.5}, Case{"AR_DOOR1", 800, 860}, Case{"AR_TABLE4", 1200, 1720}}) {
        const auto [w, h] = symbol_body_size(sym(c.id));
        EXPECT_NEAR(w, c.w, 1e-9) << c.id;
        EXPECT_NEAR(h, c.h, 1e-9) << c.id;
    }
    // The factor 100 turns 5 x 3.5 into 500 x 350 in the drawing, and dividing by the scale 100
    // gives the paper size back.
    auto dims = placement_dimensions(sym("EL_OUT1"), 100, 100.0);
    EXPECT_EQ(dims["model"], (std::pair<double, double>{500, 350}));
    EXPECT_EQ(dims["real"], (std::pair<double, double>{500, 350}));
    EXPECT_EQ(dims["paper"], (std::pair<double, double>{5, 3.5}));
    // Without a scale the paper size is unknown, so it is left empty rather than guessed.
    EXPECT_FALSE(placement_dimensions(sym("EL_OUT1"), 100, std::nullopt)["paper"].has_value());
    // In paper coordinates the scale works the other way: 800 * 0.01 = 8 is both the model and the
    // paper size, and 8 * 100 = 800 is the real one.
    dims = placement_dimensions(sym("AR_DOOR1"), 0.01, 100.0, true);
    EXPECT_NEAR(dims["model"]->first, 8, 1e-12);
    EXPECT_NEAR(dims["paper"]->second, 8.6, 1e-12);
    EXPECT_NEAR(dims["real"]->first, 800, 1e-9);
    EXPECT_NEAR(dims["real"]->second, 860, 1e-9);
}

TEST(PlacementScale, PaperCoordinatesOnlyFromConversionMetadata) {
    struct Case { std::vector<std::pair<const char*, const char*>> vars; bool paper; };
    // Only the part before the first bar counts, and it must be 1 within a small tolerance, so
    // 1.001 passes. Text, NaN, 0 and 100 do not. A PELMIO_JWW_SCALE entry overrules a scale of 1,
    // and PELMIO_JWW_MAIN_SCALE alone proves nothing.
    for (const Case& c : {Case{{{"PELMIO_SCALE", "1|x|y"}}, true}, Case{{{"PELMIO_SCALE", "1.001"}}, true},
                          Case{{{"PELMIO_SCALE", "100|auto"}}, false}, Case{{{"PELMIO_SCALE", "abc|1"}}, false},
                          Case{{{"PELMIO_SCALE", "nan"}}, false}, Case{{{"PELMIO_SCALE", "0"}}, false},
                          Case{{{"PELMIO_SCALE", "1"}, {"PELMIO_JWW_SCALE", "1:100"}}, false},
                          Case{{{"PELMIO_JWW_MAIN_SCALE", "1:1"}}, false}, Case{{}, false}}) {
        auto doc = dxf::new_document(dxf::R2010);
        for (const auto& [name, value] : c.vars) doc->header().custom_append(name, value);
        EXPECT_EQ(paper_coordinates_from_metadata(doc.get()), c.paper) << (c.vars.empty() ? "none" : c.vars[0].second);
    }
    EXPECT_FALSE(paper_coordinates_from_metadata(nullptr));
}

TEST(PlacementScale, PaperDisplayModeSwapsTheFixtureShape) {
    const Symbol swapped = symbol_for_placement(sym("EL_FL1"), "paper");
    EXPECT_EQ(swapped.unit, UNIT_PAPER);
    EXPECT_EQ(swapped.prims, sym("EL_FL1").paper_prims);
    // The swapped shape keeps the base name of the real one, so both compete for the same block
    // name; the reuse test below covers that clash.
    EXPECT_EQ(swapped.block_base(), "SYM_EL_FL1");
    const auto [w, h] = symbol_body_size(swapped);
    EXPECT_DOUBLE_EQ(w, 8);
    EXPECT_DOUBLE_EQ(h, 1.6);
    // The outlet has the same shape in both modes, and the fixture changes only in paper mode.
    for (const char* mode : {"paper", "real"}) EXPECT_EQ(symbol_for_placement(sym("EL_OUT1"), mode).prims, sym("EL_OUT1").prims);
    EXPECT_EQ(symbol_for_placement(sym("EL_FL1"), "real").prims, sym("EL_FL1").prims);
}

TEST(PlacementScale, ArcSamplingAndTransforms) {
    struct Case { double a0, a1; std::size_t points; };
    // A full circle has 32 steps and so 33 points, which is 11.25 degrees a step: 180 degrees give
    // 16 steps and 90 give 8. For 120 degrees the 10.67 is cut to 10. Equal angles mean the full
    // circle, and 350 to 10 runs forward through 0, its short sweep still getting 4 steps.
    for (const Case& c : {Case{0, 0, 33}, Case{180, 360, 17}, Case{0, 90, 9}, Case{120, 240, 11}, Case{-60, 60, 11},
                          Case{350, 10, 5}}) {
        const auto pts = arc_pts(0, 0, 1, c.a0, c.a1);
        EXPECT_EQ(pts.size(), c.points) << c.a0 << "→" << c.a1;
        EXPECT_NEAR(pts.front().x, std::cos(c.a0 * dxf::PI / 180), 1e-12);
        EXPECT_NEAR(pts.back().y, std::sin(c.a1 * dxf::PI / 180), 1e-12);
    }
    const Polylines lines = prims_polylines({T(0, 0, 2, "AB"), HA(0, 0, 1, 180, 360), P({{0, 0}, {1, 0}}, true)}, 10);
    ASSERT_EQ(lines.size(), 3u);
    // A text shows as a closed box round its centre, 0.8 of the height wide per character: 2 * 0.8
    // * 2 * 10 = 32 wide and 2 * 10 = 20 high.
    EXPECT_EQ(lines[0], (Polyline{{-16, -10}, {16, -10}, {16, 10}, {-16, 10}, {-16, -10}}));
    // The half disc has 17 arc points plus the first one again to close it; the closed two-point
    // line becomes three points in the same way.
    EXPECT_EQ(lines[1].size(), 18u);
    EXPECT_EQ(lines[2].size(), 3u);
    // The order is scale, turn, move: (1,0) becomes (2,0), then (0,2), then (10,22). Moving first
    // would give another point.
    const Polylines moved = transform_polylines({{{1, 0}}}, 2, 90, 10, 20);
    EXPECT_NEAR(moved[0][0].x, 10, 1e-12);
    EXPECT_NEAR(moved[0][0].y, 22, 1e-12);
    EXPECT_FALSE(bbox_of_polylines({}).has_value());
    EXPECT_EQ(*bbox_of_polylines({{{1, 2}, {-3, 5}}}), (Box{-3, 2, 1, 5}));
}

TEST(SymbolBlocks, NamesCarryTheFactor) {
    struct Case { double factor; const char* suffix; };
    // The factor is written with six significant digits, the dot as p and the minus as m, while a
    // plus stays. A factor within rounding error of 1 gets no suffix, but 0.999999 already does.
    for (const Case& c : {Case{1, ""}, Case{1 + 1e-10, ""}, Case{100, "_S100"}, Case{12.5, "_S12p5"},
                          Case{1 / 25.4, "_S0p0393701"}, Case{0.999999, "_S0p999999"}, Case{1e-05, "_S1em05"},
                          Case{2500000, "_S2p5e+06"}}) {
        EXPECT_EQ(block_name_for(sym("EL_OUT1"), c.factor), std::string("SYM_EL_OUT1") + c.suffix) << c.factor;
    }
}

TEST(SymbolBlocks, ReusesAMatchingDefinitionAndNeverTouchesAnother) {
    auto doc = dxf::new_document(dxf::R2018);
    const Symbol& out = sym("EL_OUT1");
    const std::string first = ensure_symbol_block(*doc, out, 100);
    EXPECT_EQ(first, "SYM_EL_OUT1_S100");
    const std::size_t blocks = doc->blocks().size();
    // The second call compares the existing definition with the plan, finds it equal and adds
    // nothing.
    EXPECT_EQ(ensure_symbol_block(*doc, out, 100), first);
    EXPECT_EQ(doc->blocks().size(), blocks);

    // the user edits the definition: a tagged name, then a numbered one
    dxf::add_line(*doc->blocks().get(first), {0, 0, 0}, {9, 9, 0});
    const std::string tagged = ensure_symbol_block(*doc, out, 100);
    // The tag adds eight characters: "_V" and six hex digits, checked below.
    ASSERT_EQ(tagged.size(), first.size() + 8);
    EXPECT_EQ(tagged.substr(0, first.size() + 2), first + "_V");
    EXPECT_EQ(tagged.find_first_not_of("0123456789ABCDEF", first.size() + 2), std::string::npos);
    // Three entities of the symbol and the line added by the user: the edited definition was not
    // rebuilt.
    EXPECT_EQ(doc->blocks().get(first)->size(), 4u);
    dxf::add_line(*doc->blocks().get(tagged), {0, 0, 0}, {1, 1, 0});
    // With the tagged definition edited too, a number is added. The second call finds the numbered
    // one and does not go on to _3.
    EXPECT_EQ(ensure_symbol_block(*doc, out, 100), tagged + "_2");
    EXPECT_EQ(ensure_symbol_block(*doc, out, 100), tagged + "_2");

    // the real outline and the paper symbol of a fixture share the base name
    const std::string real = ensure_symbol_block(*doc, sym("EL_FL1"), 1);
    const std::string paper = ensure_symbol_block(*doc, symbol_for_placement(sym("EL_FL1"), "paper"), 1);
    EXPECT_EQ(real, "SYM_EL_FL1");
    EXPECT_EQ(paper.substr(0, 12), "SYM_EL_FL1_V");

    // everything on layer 0 by block; a text centred on its planned point
    const dxf::BlockLayoutPtr pend = doc->blocks().get(ensure_symbol_block(*doc, sym("EL_PEND"), 100));
    for (const dxf::EntityPtr& e : *pend) {
        // Entities on layer 0 with colour 0 (by block) take the layer and colour of the reference,
        // so one definition serves on every layer.
        EXPECT_EQ(std::get<std::string>(*e->get("layer")), "0");
        EXPECT_EQ(std::get<std::int64_t>(*e->get("color")), 0);
    }
    EXPECT_EQ(entity_signature(*(*pend)[1]), (PlanEntry{"TEXT", {0, 0, 10000}, "P"}));
}

TEST(SymbolBlocks, UnknownPrimitiveWritesNothing) {
    auto doc = dxf::new_document(dxf::R2018);
    // This is a copy, so the bad primitive does not get into the shared library.
    Symbol bad = sym("EL_OUT1");
    bad.prims.push_back(Prim{"Z", {1}, {}, false, {}});
    const std::size_t blocks = doc->blocks().size();
    try {
        ensure_symbol_block(*doc, bad, 1);
        ADD_FAILURE() << "accepted a Z primitive";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "unknown prim 'Z'");
    }
    // An unknown primitive must be found before the block is made, or an empty definition would
    // stay behind under the symbol's name.
    EXPECT_EQ(doc->blocks().size(), blocks);
    // The later step refuses too: XLINE is a real DXF entity but not a kind that a plan may hold.
    EXPECT_THROW(build_plan(*doc->blocks().new_block("B"), {{"XLINE", {}, ""}}), std::runtime_error);
}

TEST(SymbolBlocks, LegacyDrawingsGetR12Kinds) {
    auto doc = dxf::new_document(dxf::R12);
    // R12 counts as legacy and R2000 does not, so the version decides which kinds are written.
    ASSERT_TRUE(clipboard::is_legacy_doc(*doc));
    EXPECT_FALSE(clipboard::is_legacy_doc(*dxf::new_document(dxf::R2000)));
    struct Case { const char* id; std::map<std::string, int> kinds; };
    // R12 has no HATCH, so fills become fans of SOLIDs with two triangles each. The 32 points of a
    // circle make 30 triangles and so 15 SOLIDs; the 17 points of the outlet's half disc make 15
    // triangles and so 8.
    for (const Case& c : {Case{"EL_EMG", {{"CIRCLE", 1}, {"SOLID", 15}}},
                          Case{"EL_OUT1", {{"CIRCLE", 1}, {"SOLID", 8}, {"LINE", 1}}},
                          Case{"PL_WC", {{"POLYLINE", 3}}}}) {
        const dxf::BlockLayoutPtr block = doc->blocks().get(ensure_symbol_block(*doc, sym(c.id), 1));
        EXPECT_EQ(kinds(*block), c.kinds) << c.id;
    }
    const dxf::BlockLayoutPtr wc = doc->blocks().get("SYM_PL_WC");
    EXPECT_EQ(entity_signature(*(*wc)[1]).nums.size(), 128u);
    // An odd number of triangles needs one more SOLID: 11 arc points make 9 triangles, which fill
    // 4 SOLIDs and half of a fifth.
    EXPECT_EQ(fan_solids(arc_pts(0, 0, 1, 120, 240)).size(), 5u);
}

TEST(SymbolBlocks, EveryDefinitionMatchesAgainAfterSaveAndReopen) {
    for (dxf::DxfVersion version : {dxf::R12, dxf::R2018}) {
        auto doc = dxf::new_document(version);
        std::vector<std::string> names;
        // Every symbol of the library goes in, and the names are kept in library order so that
        // they can be compared one by one below.
        for (const Symbol* s : symbols()) names.push_back(ensure_symbol_block(*doc, *s, 100));
        auto again = reopened(*doc);
        const std::size_t blocks = again->blocks().size();
        std::size_t i = 0;
        // Numbers may change slightly when written as text. If the comparison were too strict, a
        // tagged duplicate would appear here instead of the first name.
        for (const Symbol* s : symbols()) EXPECT_EQ(ensure_symbol_block(*again, *s, 100), names[i++]) << s->id;
        EXPECT_EQ(again->blocks().size(), blocks);
    }
}

TEST(SymbolBlocks, ADefinitionSavedAsR12IsComparedWithTheR12Plan) {
    auto doc = dxf::new_document(dxf::R2018);
    for (const char* id : {"EL_EMG", "EL_PEND", "PL_WC"}) ensure_symbol_block(*doc, sym(id), 1);
    // The process id in the file name keeps parallel test runs from overwriting each other's file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("pelmio_symbols_r12_" + std::to_string(::getpid()) + ".dxf");
    export_document_as_version(*doc, path.string(), "R12");
    auto r12 = dxf::read_file(path);
    std::filesystem::remove(path);
    ASSERT_TRUE(clipboard::is_legacy_doc(*r12));
    // the saved fill is SOLID triangles, not the fan of the plan: a tagged definition
    const std::string emg = ensure_symbol_block(*r12, sym("EL_EMG"), 1);
    // The plain name is taken by the converted block, which does not match the R12 plan, so a new
    // definition is made beside it.
    EXPECT_EQ(emg.substr(0, 12), "SYM_EL_EMG_V");
    EXPECT_EQ(kinds(*r12->blocks().get(emg)), (std::map<std::string, int>{{"CIRCLE", 1}, {"SOLID", 15}}));
    EXPECT_EQ(ensure_symbol_block(*r12, sym("EL_PEND"), 1), "SYM_EL_PEND") << "circles and texts convert unchanged";
    // The tagged definition is found on the next call, so repeated placing does not pile up
    // copies.
    EXPECT_EQ(ensure_symbol_block(*r12, sym("EL_EMG"), 1), emg);
}

TEST(SymbolBlocks, BlockPolylinesAreRelativeToTheBasePoint) {
    auto doc = dxf::new_document(dxf::R2018);
    // A base other than the origin is needed here; with (0, 0) a missing shift would go unnoticed.
    dxf::BlockLayoutPtr block = doc->blocks().new_block("B", {10, 20, 0});
    dxf::add_line(*block, {10, 20, 0}, {20, 20, 0});
    dxf::add_point(*block, {10, 20, 0});
    dxf::add_text(*block, "AB", {{"insert", dxf::Vec3{10, 20, 0}}, {"height", 2.5}});
    // The reference is added before its block exists. It holds only the name, which is looked up
    // when the outline is drawn.
    dxf::add_blockref(*block, "SYM_EL_OUT1", {30, 20, 0});
    ensure_symbol_block(*doc, sym("EL_OUT1"), 1);
    const Polylines lines = block_polylines(*doc, "B");
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], (Polyline{{0, 0}, {10, 0}}));
    // A point has no length, so it is drawn as a dash one unit long, centred on its place.
    EXPECT_EQ(lines[1], (Polyline{{-0.5, 0}, {0.5, 0}}));
    const auto text = bbox_of_polylines({lines[2]});
    EXPECT_NEAR(text->ymin, 0, 0.5);
    EXPECT_GT(text->xmax, 1.0);
    // The first three polylines are the line, the point and the text, in the order they were
    // added; the rest belong to the outlet.
    const auto outlet = bbox_of_polylines(Polylines(lines.begin() + 3, lines.end()));
    // The outlet sits at 30 - 10 = 20 and is 5 wide, so its left edge is at 20 - 2.5 = 17.5.
    EXPECT_NEAR(outlet->xmin, 17.5, 1e-6);
    EXPECT_NEAR(outlet->ymax, 3.5, 0.01);
    // An unknown block name gives an empty outline, not an error, and the third argument below
    // limits how many polylines come back.
    EXPECT_TRUE(block_polylines(*doc, "NONE").empty());
    EXPECT_LE(block_polylines(*doc, "B", 3).size(), 3u);
}

TEST(SymbolBlocks, BlockPolylinesFollowReferencesInsideReferences) {
    // A block made from a placed figure holds a reference whose block holds
    // another: the outline still shows the lines at the bottom, placed by
    // both references. A definition that refers to itself ends.
    auto doc = dxf::new_document(dxf::R2018);
    dxf::add_line(*doc->blocks().new_block("INNER"), {0, 0, 0}, {10, 0, 0});
    dxf::add_blockref(*doc->blocks().new_block("MIDDLE"), "INNER", {5, 0, 0});
    // The inner reference moves the line to 5..15, and the outer one doubles x and lifts it by 7:
    // (10,7) to (30,7).
    dxf::add_blockref(*doc->blocks().new_block("OUTER"), "MIDDLE", {0, 7, 0}, {{"xscale", 2.0}});
    const Polylines lines = block_polylines(*doc, "OUTER");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (Polyline{{10, 7}, {30, 7}}));
    dxf::BlockLayoutPtr loop = doc->blocks().new_block("LOOP");
    dxf::add_line(*loop, {0, 0, 0}, {1, 0, 0});
    dxf::add_blockref(*loop, "LOOP", {1, 0, 0});
    // The block's own line must still be drawn; the reference to itself may only end the walk, not
    // empty the result.
    EXPECT_FALSE(block_polylines(*doc, "LOOP").empty());
    // Twenty references to twenty references ... six deep, drawing nothing:
    // the walk ends long before the 64 million entities of the whole tree.
    doc->blocks().new_block("L0");
    // Each level refers to the one below, already defined, which gives 20^6 = 64 million paths at
    // L6. L0 is empty, so no polyline is ever produced and a limit on polylines alone could not
    // stop the walk; the work itself has to be bounded.
    for (int level = 1; level <= 6; ++level) {
        dxf::BlockLayoutPtr b = doc->blocks().new_block("L" + std::to_string(level));
        for (int i = 0; i < 20; ++i) dxf::add_blockref(*b, "L" + std::to_string(level - 1), {double(i), 0, 0});
    }
    EXPECT_TRUE(block_polylines(*doc, "L6").empty());
}

} // namespace
