// The closed regions of a conversion, done for real: small plans drawn at
// 1:100 for the purpose, turned and drawn sideways, and the corpus drawings
// with regions on.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cstdlib>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "dxf/document/entity_types.h"
#include "dxf/named/table_rows.h"
#include "modules/pdf/pdf_vectorizer/pdf_vectorizer.h"
#include "modules/pdf/pdf_vectorizer/region_stage.h"
#include "tests/corpus_dir.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"
#include "tests/modules/pdf/pdf_vectorizer/pipeline_helpers.h"

namespace pelmio::pdf_vectorizer {
namespace {

using test::PdfBuilder;
using test::TempDir;

// The settings sandbox of pipeline_test.cpp serves this file too.

constexpr double SCALE = 100;
// Page points for one real millimetre, about 0.0283, so a 7,280 mm wall is drawn 206.4 pt long.
// The plans below are written in real millimetres, pass through a Place into page points, and are
// converted with the same SCALE as override. That brings the region polylines back in real
// millimetres, and the tests can compare their areas with the sizes the plan was written in.
constexpr double PT_PER_REAL_MM = 72.0 / 25.4 / SCALE;

/// Content-stream text of a plan given in real millimetres at 1:100, placed
/// on the page through `place` (page points from real millimetres).
class PlanWriter {
public:
    using Place = std::function<std::pair<double, double>(double, double)>;
    explicit PlanWriter(Place place) : _place(std::move(place)) {}

    // Each call is a complete path with its own stroke, so neighbouring walls share no path even
    // where their ends meet.
    void line(double x0, double y0, double x1, double y1) {
        move(x0, y0);
        to(x1, y1);
        _s << "S\n";
    }
    // Three line segments are enough, since the closing operator h draws the fourth side back to
    // the start.
    void box(double x0, double y0, double x1, double y1) {
        move(x0, y0);
        to(x1, y0);
        to(x1, y1);
        to(x0, y1);
        _s << "h S\n";
    }
    /// A quarter circle about (cx, cy) from angle a0 to a0 + 90°, as one Bézier curve.
    void swing(double cx, double cy, double r, double a0_deg) {
        // A handle of 0.5523 r lets one cubic curve follow a quarter circle closely. With r = 900
        // and a0 = 90°, the curve starts at (cx, cy + 900), has its handles at (cx - 497, cy +
        // 900) and (cx - 900, cy + 497), and ends at (cx - 900, cy).
        const double a0 = a0_deg * M_PI / 180, a1 = a0 + M_PI / 2, k = 0.5523 * r;
        move(cx + r * std::cos(a0), cy + r * std::sin(a0));
        point(cx + r * std::cos(a0) - k * std::sin(a0), cy + r * std::sin(a0) + k * std::cos(a0));
        point(cx + r * std::cos(a1) + k * std::sin(a1), cy + r * std::sin(a1) - k * std::cos(a1));
        point(cx + r * std::cos(a1), cy + r * std::sin(a1));
        _s << "c S\n";
    }
    void raw(const std::string& text) { _s << text << '\n'; }
    std::string str() const { return _s.str(); }
    // Gives the page point without writing it, for operators such as the clip rectangle whose
    // operands are not plain points.
    std::pair<double, double> at(double x, double y) const { return _place(x, y); }

private:
    // Writes the operands only and leaves the operator to the caller, which lets swing() put three
    // points before a single c. The stream keeps six significant digits, so a coordinate between
    // 100 and 1,000 pt is rounded to 0.001 pt, about 0.035 mm in the real plan.
    void point(double x, double y) {
        const auto [px, py] = _place(x, y);
        _s << px << ' ' << py << ' ';
    }
    void move(double x, double y) {
        point(x, y);
        _s << "m ";
    }
    void to(double x, double y) {
        point(x, y);
        _s << "l ";
    }
    Place _place;
    std::ostringstream _s;
};

// Puts the plan's origin at (60, 100) on the page. The 7,430 mm width of plan (b) then ends near x
// = 270.6, well inside a page 595 pt wide.
PlanWriter::Place upright() {
    return [](double x, double y) { return std::pair{60 + x * PT_PER_REAL_MM, 100 + y * PT_PER_REAL_MM}; };
}
/// Turned a quarter, so that a page shown under /Rotate 90 shows it upright.
PlanWriter::Place sideways() {
    // Plan x runs up the page and plan y runs to the left from x = 500, so the 3,790 mm depth of
    // plan (b) ends near x = 392.6.
    return [](double x, double y) { return std::pair{500 - y * PT_PER_REAL_MM, 100 + x * PT_PER_REAL_MM}; };
}

// (a): a 7,280 × 3,640 outline whose partition stops 12 mm short of the far wall.
std::string plan_a() {
    PlanWriter w(upright());
    w.raw("0.5 w");
    w.box(0, 0, 7280, 3640);
    // At 1:100 the 12 mm gap is only about 0.34 pt on the page, but the partition's end still does
    // not touch the wall.
    w.line(3640, 0, 3640, 3640 - 12);
    return w.str();
}

// The default is the plain plan. The case table further down fills these fields by position, so
// their order matters.
struct PlanB {
    bool dashed_partition = false;
    bool swings = false;
    bool clipped_wall = false;
};

// (b): two 3,490 × 3,490 rooms in 150 mm double-line walls, a 900 mm gap
// without jambs in both faces of the partition.
std::string plan_b(PlanWriter w, const PlanB& how = {}) {
    // The x values come to x1 = 3640 and x2 = 7430, and y1 is 3790. The partition's faces
    // therefore stand at x = 3640 and x = 3790.
    const double t = 150, r = 3490, x1 = t + r, x2 = x1 + t + r + t, y1 = t + r + t;
    // The opening runs from 1350 to 2250, which leaves each partition face in two pieces, 150 to
    // 1350 and 2250 to 3640.
    const double g0 = t + 1200, g1 = g0 + 900;
    w.raw("0.5 w");
    if (how.clipped_wall) {
        // the whole plan clipped to its outline; the bottom wall runs on past it
        const auto [ax, ay] = w.at(-5, -5);
        // A Place may turn the plan, so the second corner need not be the upper right one:
        // sideways() puts it left of the first. Taking the minimum and the absolute difference
        // gives the clip rectangle its lower left corner and a positive size either way.
        const auto [bx, by] = w.at(x2 + 5, y1 + 5);
        w.raw("q " + std::to_string(std::min(ax, bx)) + " " + std::to_string(std::min(ay, by)) + " " +
              std::to_string(std::abs(bx - ax)) + " " + std::to_string(std::abs(by - ay)) + " re W n");
        // The wall is drawn 3,000 mm too long at both ends and relies on the clip to cut it 5 mm
        // outside the outline. Its corners are thus crossings instead of shared end points.
        w.line(-3000, 0, x2 + 3000, 0);
        w.line(x2, 0, x2, y1);
        w.line(x2, y1, 0, y1);
        w.line(0, y1, 0, 0);
    } else {
        w.box(0, 0, x2, y1);
    }
    // inner faces of the outer walls
    w.line(t, t, x1, t);
    w.line(t, t, t, t + r);
    w.line(t, t + r, x1, t + r);
    w.line(x1 + t, t, x2 - t, t);
    w.line(x2 - t, t, x2 - t, t + r);
    w.line(x1 + t, t + r, x2 - t, t + r);
    // the partition's two faces, each with the opening
    if (how.dashed_partition) w.raw("[3 1.5] 0 d");
    // Both faces get the same gap, so bridging the doorway takes two lines, one for each face.
    for (double x : {x1, x1 + t}) {
        w.line(x, t, x, g0);
        w.line(x, g1, x, t + r);
    }
    // Returns to solid lines before the swings, so that the dash pattern stays on the partition.
    if (how.dashed_partition) w.raw("[] 0 d");
    // Each arc starts at the far end of its opening. The first is centred on (3640, 1350) and runs
    // from (3640, 2250) to (2740, 1350); the second is centred on (3790, 2250) and runs from
    // (3790, 1350) to (4690, 2250).
    if (how.swings) {
        w.swing(x1, g0, 900, 90);      // into the left room from the lower jamb
        w.swing(x1 + t, g1, 900, 270);  // into the right room from the upper jamb
    }
    // Closes the q written with the clip, so it must hang on the same condition.
    if (how.clipped_wall) w.raw("Q");
    return w.str();
}

// The override matches the scale the plans are drawn at. Only the bridging differs between
// callers, which lets a test compare the same drawing with and without it.
ConvertOptions with_regions(bool bridges) {
    ConvertOptions o;
    o.scale_override = SCALE;
    o.extract_regions = true;
    o.region_bridge_openings = bridges;
    return o;
}

// Shoelace formula over the vertices, with the modulo joining the last one to the first. The
// absolute value makes the winding direction irrelevant, and 1e6 turns mm² into m². A 3,640 mm
// square sums to 26,499,200, which gives 13.2496. Arc segments are not taken into account, and an
// entity of another type makes the cast throw.
double ring_m2(const dxf::EntityPtr& e) {
    const auto& v = dynamic_cast<dxf::LWPolyline&>(*e).vertices();
    double twice = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const auto& a = v[i];
        const auto& b = v[(i + 1) % v.size()];
        twice += a.x * b.y - a.y * b.x;
    }
    return std::abs(twice) / 2 / 1e6;
}

// Collects the areas in drawing order and checks the form of each polyline on the way. These are
// EXPECTs, so a wrong flag or colour is reported while the list is still completed for the caller.
std::vector<double> region_areas(const dxf::Document& doc) {
    std::vector<double> out;
    for (const dxf::EntityPtr& e : doc.modelspace().query_layer("PELMIO_REGION")) {
        EXPECT_EQ(e->dxftype(), "LWPOLYLINE");
        // Bit 1 of an LWPOLYLINE's flags marks it closed; the mask leaves the other bits free.
        EXPECT_EQ(std::get<std::int64_t>(*e->get("flags")) & 1, 1);
        EXPECT_EQ(std::get<std::int64_t>(*e->get("true_color")), 0x00C878);
        out.push_back(ring_m2(e));
    }
    return out;
}

std::size_t near(const std::vector<double>& areas, double m2, double rel = 0.002) {
    return std::count_if(areas.begin(), areas.end(), [&](double a) { return std::abs(a - m2) <= m2 * rel; });
}

// Compares whole messages, so a changed count inside the text also counts as a missing warning.
bool has(const std::vector<std::string>& warnings, const std::string& text) {
    return std::find(warnings.begin(), warnings.end(), text) != warnings.end();
}

// The text includes the number of bridges, so it matches only when exactly two were added.
const std::string BRIDGE_WARNING =
    "開口部ブリッジ: 2 本の仮境界を PELMIO_BRIDGE レイヤに追加 (ドア等の開口を閉鎖。実在の線ではありません)";

TEST(PdfConvertRegions, RegionsAreTheDefaultStep) {
    // The pointer form of dynamic_cast yields null both for another stage type and for an empty
    // pointer, so one check covers the two.
    EXPECT_NE(dynamic_cast<const ClosedRegionStage*>(ConversionStages{}.regions.get()), nullptr);
}

TEST(PdfConvertRegions, AnOutlineWithAShortPartitionGivesTwoRooms) {
    TempDir tmp;
    PdfBuilder pdf;
    pdf.add_page(plan_a());
    const Converted r = run(tmp.write("a.pdf", pdf), tmp.dir / "a.dxf", with_regions(false));
    ASSERT_TRUE(r.result.success) << r.result.error.value_or("");
    const std::vector<double> areas = region_areas(*r.doc);
    EXPECT_EQ(areas.size(), 2u);
    // Each room is 3,640 mm square, 13.2496 m², measured right up to the far wall. Had the
    // partition's free end not been joined to that wall, the outline would enclose a single face.
    EXPECT_EQ(near(areas, 13.2496), 2u);
    EXPECT_EQ(r.result.stats["region_polygons"], 2);
    EXPECT_EQ(r.result.stats["region_stats"]["free_end_tees"], 1);
    // With bridging off the key is absent altogether instead of being zero.
    EXPECT_FALSE(r.result.stats.contains("region_bridges"));
    EXPECT_TRUE(r.doc->modelspace().query_layer("PELMIO_BRIDGE").empty());
    // the drawing's own lines stay as they were written
    EXPECT_EQ(r.doc->modelspace().query_type("LINE").size(), r.result.stats["line_entities"].get<std::size_t>());
}

TEST(PdfConvertRegions, DoorOpeningsAreBridgedOnlyWhenAsked) {
    struct Case {
        const char* what;
        PlanWriter::Place place;
        std::string entries;
        PlanB how;
    };
    const std::string a4 = "/MediaBox [0 0 595 842]";
    // The first case is the plain plan. The second puts all the complications in one drawing and
    // must still give the same rooms.
    const std::vector<Case> cases = {
        {"upright", upright(), a4, {}},
        {"under /Rotate 90, drawn sideways, dashed, with swings and a clipped wall", sideways(), a4 + " /Rotate 90",
         {true, true, true}},
    };
    for (const Case& c : cases) {
        TempDir tmp;
        PdfBuilder pdf;
        pdf.add_page(plan_b(PlanWriter(c.place), c.how), c.entries);
        const std::string file = tmp.write("b.pdf", pdf);

        // One file is converted twice and only the bridging option changes, so differences between
        // the two results come from the bridges.
        const Converted bridged = run(file, tmp.dir / "b1.dxf", with_regions(true));
        ASSERT_TRUE(bridged.result.success) << c.what;
        const std::vector<double> areas = region_areas(*bridged.doc);
        // A room between its inner wall faces is 3.49 × 3.49 = 12.1801 m².
        EXPECT_EQ(near(areas, 3.49 * 3.49), 2u) << c.what;
        EXPECT_EQ(areas.size(), 3u) << c.what << ": the two rooms and the wall band's outline";
        EXPECT_EQ(bridged.doc->modelspace().query_layer("PELMIO_BRIDGE").size(), 2u) << c.what;
        EXPECT_EQ(bridged.result.stats["region_bridges"], 2) << c.what;
        EXPECT_TRUE(has(bridged.result.warnings, BRIDGE_WARNING)) << c.what;

        const Converted open = run(file, tmp.dir / "b2.dxf", with_regions(false));
        ASSERT_TRUE(open.result.success) << c.what;
        const std::vector<double> joined = region_areas(*open.doc);
        EXPECT_EQ(near(joined, 3.49 * 3.49), 0u) << c.what;
        // the rooms, the doorway and the wall band run into one face inside the outline
        ASSERT_EQ(joined.size(), 1u) << c.what;
        // The outline measures 7,430 × 3,790 mm, or 28.1597 m². The tolerance is absolute here,
        // 0.001 m².
        EXPECT_NEAR(joined[0], 7.43 * 3.79, 1e-3) << c.what;
        EXPECT_TRUE(open.doc->modelspace().query_layer("PELMIO_BRIDGE").empty()) << c.what;
        EXPECT_FALSE(has(open.result.warnings, BRIDGE_WARNING)) << c.what;
    }
}

TEST(PdfConvertRegions, ACancelDuringTheRegionsWritesNoFile) {
    TempDir tmp;
    PdfBuilder pdf;
    pdf.add_page(plan_a());
    const std::string file = tmp.write("a.pdf", pdf);
    ConvertOptions o = with_regions(true);
    // Stays true once set, so every later progress report asks for the cancel as well.
    bool stop = false;
    std::vector<std::string> seen;
    o.progress_callback = [&](const std::string& message, int) {
        seen.push_back(message);
        // The cancel depends on the exact wording of this progress message. If the wording
        // changed, stop would never be set and the conversion would run to its end.
        if (message == "閉領域: ポリゴン化中...") stop = true;
        return stop;
    };
    const ConversionResult r = PdfVectorizer().convert(file, (tmp.dir / "a.dxf").string(), o);
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.success);
    EXPECT_FALSE(std::filesystem::exists(tmp.dir / "a.dxf"));
    // The cancel shows up in two places: the region step ends with this warning, and the
    // conversion itself stops at the next report, the one for the text.
    EXPECT_TRUE(has(r.warnings, "閉領域化スキップ: 閉領域化がキャンセルされました"));
    EXPECT_EQ(seen.back(), "テキストを抽出中...");
    // the extraction's own reports reach the caller unchanged, between 78 and 80
    EXPECT_NE(std::find(seen.begin(), seen.end(), "閉領域: 境界線を選別中..."), seen.end());
}

TEST(PdfConvertRegions, AnImageOnlyPageGivesNoRegionsAndNoFailure) {
    TempDir tmp;
    PdfBuilder pdf;
    // Two by two pixels with three 8-bit components need exactly 12 bytes.
    const int image = pdf.add_stream(std::string(12, '\x80'),
                                     "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                                     "/BitsPerComponent 8");
    // The matrix stretches the unit square of the image to 200 × 200 pt with its corner at (100,
    // 300). Nothing on the page is a vector line.
    pdf.add_page("q 200 0 0 200 100 300 cm /Im0 Do Q",
                 "/MediaBox [0 0 595 842] /Resources << /XObject << /Im0 " + std::to_string(image) + " 0 R >> >>");
    const Converted r = run(tmp.write("img.pdf", pdf), tmp.dir / "img.dxf", with_regions(true));
    ASSERT_TRUE(r.result.success) << r.result.error.value_or("");
    EXPECT_TRUE(r.result.is_empty);
    EXPECT_TRUE(r.doc->modelspace().query_layer("PELMIO_REGION").empty());
    EXPECT_TRUE(has(r.result.warnings, "境界候補の線分が0件 (閉領域なし)"));
    // The count is recorded as zero when there is nothing to trace.
    EXPECT_EQ(r.result.stats["region_polygons"], 0);
}

// ---- the corpus with regions on ---------------------------------------------

std::string region_corpus_pdf(const char* name) { return pelmio::test::corpus_file(std::string("pdf/") + name).string(); }

// Even-odd test: counts the edges crossed by a ray from (x, y) towards larger x. Starting j at the
// last vertex includes the closing edge. The comparison of the two y values skips horizontal
// edges, so the division never meets a zero, and it counts a vertex shared by two edges correctly.
// For an empty ring j wraps around, but the loop body does not run.
bool inside_ring(const std::vector<dxf::LwVertex>& ring, double x, double y) {
    bool in = false;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const auto &a = ring[i], &b = ring[j];
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

/// The areas of the region polylines around (x, y), smallest first.
std::vector<double> regions_around(const dxf::Document& doc, double x, double y) {
    std::vector<double> out;
    for (const dxf::EntityPtr& e : doc.modelspace().query_layer("PELMIO_REGION"))
        if (inside_ring(dynamic_cast<dxf::LWPolyline&>(*e).vertices(), x, y)) out.push_back(ring_m2(e));
    // The smallest area comes first, so front() is the innermost region around the point, ahead of
    // an outline that encloses it too.
    std::sort(out.begin(), out.end());
    return out;
}

// The closed rectangular rooms of the sample house by their label and the
// centre-line sizes of its dimension rows; the walls are 105 mm thick, so
// the room inside them is one wall smaller each way.
struct CorpusRoom {
    const char* label;
    double width, depth;
};
const CorpusRoom AJC02_CLOSED_ROOMS[] = {
    {"洗面脱衣室", 1820, 1820}, {"ｳｫｰｸｲﾝｸﾛｰｾﾞｯﾄ", 1820, 1820}, {"（7.9帖）", 4095, 3185}, {"（5.3帖）", 3185, 2730}};
// Half a wall lies on the room's side of each centre line, so two opposite walls take one full
// thickness off the size.
constexpr double AJC02_WALL_MM = 105;

TEST(PdfConvertRegionsCorpus, FloorPlansGiveEachClosedRoomOneGreenPolyline) {
    PELMIO_REQUIRE_CORPUS();
    TempDir tmp;
    const Converted r =
        run(region_corpus_pdf("ajc_02_kanseikei_floor-plans.pdf"), tmp.dir / "plans.dxf", with_regions(true));
    ASSERT_TRUE(r.result.success) << r.result.error.value_or("");
    for (const CorpusRoom& room : AJC02_CLOSED_ROOMS) {
        const dxf::EntityPtr* label = nullptr;
        // Held in a variable because label points into this list and is used after the loop. If a
        // text occurs more than once, the last match is taken.
        const auto texts = r.doc->modelspace().query_type("TEXT");
        for (const dxf::EntityPtr& t : texts)
            if (std::get<std::string>(*t->get("text")) == room.label) label = &t;
        ASSERT_TRUE(label) << room.label;
        const dxf::Vec3 at = vec(*label, "insert");
        // Looks from a point 100 mm to the right of and above the label's insertion point, relying
        // on the label standing inside its own room.
        const std::vector<double> around = regions_around(*r.doc, at.x + 100, at.y + 100);
        ASSERT_FALSE(around.empty()) << room.label;
        // For a room of 1820 × 1820 this is 1715 × 1715 mm, about 2.94 m².
        const double inner = (room.width - AJC02_WALL_MM) * (room.depth - AJC02_WALL_MM) / 1e6;
        EXPECT_NEAR(around.front(), inner, inner * 0.01) << room.label;
        // With a tolerance this narrow, a second polyline drawn around the same room would be
        // counted, so 1 means the room was written once.
        EXPECT_EQ(near(around, around.front(), 1e-9), 1u) << room.label << ": one polyline";
    }
    // Opening bridges come as twins, one in each face of a wall, each a door's width.
    const auto bridges = r.doc->modelspace().query_layer("PELMIO_BRIDGE");
    EXPECT_EQ(bridges.size() % 2, 0u);
    EXPECT_EQ(r.result.stats["region_bridges"].get<std::size_t>(), bridges.size());
    for (const dxf::EntityPtr& b : bridges) {
        const double len = std::hypot(vec(b, "end").x - vec(b, "start").x, vec(b, "end").y - vec(b, "start").y);
        // The small allowance only absorbs rounding in the coordinates; the accepted lengths are
        // 450 to 1,400 mm.
        EXPECT_GE(len, 450 - 1e-6);
        EXPECT_LE(len, 1400 + 1e-6);
    }
}

TEST(PdfConvertRegionsCorpus, SitePlanGivesTheLotOnce) {
    PELMIO_REQUIRE_CORPUS();
    TempDir tmp;
    const Converted r = run(region_corpus_pdf("ajc_01_shikichizu_site-plan.pdf"), tmp.dir / "site.dxf", with_regions(false));
    ASSERT_TRUE(r.result.success) << r.result.error.value_or("");
    // the coordinate table gives the lot 126.07 m²
    EXPECT_EQ(near(region_areas(*r.doc), 126.07, 0.01), 1u);
}

TEST(PdfConvertRegionsCorpus, MechanicalPagesFinishOrSkipWithTheLimitWarning) {
    PELMIO_REQUIRE_CORPUS();
    struct Case {
        const char* file;
        // Left empty, it clears the override that with_regions() set.
        std::optional<double> scale;
    };
    for (const Case& c : {Case{"mech_edocr2_Aufspannung_Ecke.pdf", 2.0}, Case{"mech_waterscope-cartridge_A3.pdf", {}}}) {
        TempDir tmp;
        ConvertOptions o = with_regions(true);
        o.scale_override = c.scale;
        const Converted r = run(region_corpus_pdf(c.file), tmp.dir / "m.dxf", o);
        ASSERT_TRUE(r.result.success) << c.file;
        // Searches for part of the message only, so whatever else the warning says is left open.
        const bool skipped = std::any_of(r.result.warnings.begin(), r.result.warnings.end(), [](const std::string& w) {
            return w.find("閉領域化をスキップ (重すぎる図面)") != std::string::npos;
        });
        const auto& stats = r.result.stats["region_stats"];
        // The extraction's own polygon count is compared only when it ran to the end.
        if (!skipped) {
            EXPECT_EQ(stats["polygons"].get<std::size_t>(), region_areas(*r.doc).size()) << c.file;
        }
        // This count must agree with the drawn polylines in both outcomes, so a skipped page has
        // to record it too.
        EXPECT_EQ(r.result.stats["region_polygons"].get<std::size_t>(), region_areas(*r.doc).size()) << c.file;
    }
}

TEST(PdfConvertRegionsCorpus, DrawingsWithRegionsPassTheIndependentReader) {
    PELMIO_REQUIRE_CORPUS();
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no independent reader";
    TempDir tmp;
    PdfBuilder pdf;
    pdf.add_page(plan_b(PlanWriter(upright())));
    const std::string made = tmp.write("b.pdf", pdf);
    const std::filesystem::path manifest = tmp.dir / "manifest.txt";
    {
        // The inner block closes the stream, which flushes the manifest before the reader opens
        // it. Each line holds the source PDF and its drawing, separated by a tab.
        std::ofstream m(manifest);
        const std::filesystem::path out = tmp.dir / "b.dxf";
        ASSERT_TRUE(run(made, out, with_regions(true)).result.success);
        m << made << '\t' << out.string() << '\n';
        for (const char* name : {"ajc_01_shikichizu_site-plan.pdf", "ajc_02_kanseikei_floor-plans.pdf"}) {
            const std::filesystem::path file = tmp.dir / (std::string(name) + ".dxf");
            ASSERT_TRUE(run(region_corpus_pdf(name), file, with_regions(true)).result.success) << name;
            m << region_corpus_pdf(name) << '\t' << file.string() << '\n';
        }
    }
    const int status = independent_reader_status(manifest);
    // Status 77 stands for a reader that is not installed, which skips the test; another non-zero
    // status fails it.
    if (status == 77) GTEST_SKIP() << "the independent reader is not installed";
    EXPECT_EQ(status, 0);
}

} // namespace
} // namespace pelmio::pdf_vectorizer
