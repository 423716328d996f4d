// The dimension snap: records read from a page's labels and lines, the axes
// of a converted drawing, the robust solve with its refusals, and the moves.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "core/base/number_format.h"
#include "dxf/entities/factories.h"
#include "dxf/entities/types.h"
#include "modules/pdf/pdf_backend/page_geometry.h"
#include "modules/pdf/vector_dim_snap/vector_dim_snap.h"

namespace pelmio::vector_dim_snap {
namespace {

using pdf_scale::PT_TO_MM;

// One millimetre on paper is 100 mm in world at this scale, so limits set on paper convert by
// sight: 0.3 paper mm is 30 world mm.
constexpr double S = 100;          // 1:100
constexpr double A3_H = 841.89;    // A3 landscape, points
const dxf::DxfAttribs LINE_LAYER{{"layer", std::string("PDF_000000_035")}};

// Page y runs down from the top and world y runs up, hence the subtraction. One point is about
// 35.28 world mm, so page y 360 becomes (841.89 - 360) × 35.28, about 17,000.
dxf::Vec2 to_world(double x, double y) { return {x * PT_TO_MM * S, (A3_H - y) * PT_TO_MM * S}; }
// With page_y this is the exact inverse of to_world. A plan can therefore be given in world
// millimetres, stored in page points and still read back within 1e-6.
double page_x(double wx) { return wx / (PT_TO_MM * S); }
double page_y(double wy) { return A3_H - wy / (PT_TO_MM * S); }

/// A converted plan and the page it came from: vertical axis lines, and
/// horizontal dimension lines with their labels written 4 pt above them,
/// drawn into the drawing as the converter writes lines.
struct Plan {
    // The plan is held twice: `doc` is what the snap moves, while `lines` and `segments` are what
    // the records are read from. Both must describe the same geometry, because record ends are
    // matched to axes found in the drawing.
    std::unique_ptr<dxf::Document> doc = dxf::new_document();
    std::vector<pdf_backend::TextLine> lines;
    std::vector<pdf_scale::PageSegment> segments;

    dxf::BlockLayout& ms() { return doc->modelspace(); }
    void axis(double wx) {
        // At 10,000 world mm the line is 100 mm long on paper, far above the 1 paper mm an edge
        // needs to count as an axis.
        dxf::add_line(ms(), {wx, 5000, 0}, {wx, 15000, 0}, LINE_LAYER);
        segments.push_back({page_x(wx), page_y(5000), page_x(wx), page_y(15000)});
    }
    /// A dimension line from wx0 to wx1 at height wy labelled `label`.
    void dim(double wx0, double wx1, double wy, const std::string& label) {
        // A dimension line is horizontal, so it can add a y axis but no x axis. The x axes come
        // from axis() alone.
        dxf::add_line(ms(), {wx0, wy, 0}, {wx1, wy, 0}, LINE_LAYER);
        segments.push_back({page_x(wx0), page_y(wy), page_x(wx1), page_y(wy)});
        pdf_backend::TextSpan span;
        span.text = label;
        // Page y grows downwards, so subtracting 4 places the label above its line. The 4 pt are
        // about 141 world mm.
        const double cx = page_x((wx0 + wx1) / 2), cy = page_y(wy) - 4;
        span.bbox = {cx - 10, cy - 3, cx + 10, cy + 3};
        pdf_backend::TextLine line;
        line.dir = {1, 0};
        line.bbox = span.bbox;
        line.spans.push_back(span);
        lines.push_back(line);
    }
    pdf_scale::ScalePage page() const {
        pdf_backend::TextDict dict;
        if (!lines.empty()) dict.blocks.push_back({0, lines});
        return pdf_scale::ScalePage(dict, segments, {0, 0, 1190.55, A3_H});
    }
    // The records are read afresh on each call. Snapping fills in fields of the records it is
    // given, so a test keeps its own vector and checks that same one afterwards.
    std::vector<VecDimRecord> records() const { return collect_dim_records(page(), S, to_world); }
};

/// Two bays and their overall dimension over axes at x0 + `at`.
Plan chain_plan(const std::vector<double>& at, const std::vector<std::string>& labels, double x0 = 2000) {
    Plan p;
    for (double a : at) p.axis(x0 + a);
    // `labels` needs as many entries as `at`: one for each bay, then the overall dimension last.
    // Axes at 0, 3650 and 7290 make two bays, labelled labels[0] and labels[1], and labels.back()
    // goes on the line from 0 to 7290.
    for (std::size_t k = 0; k + 1 < at.size(); ++k) p.dim(x0 + at[k], x0 + at[k + 1], 17000, labels[k]);
    p.dim(x0 + at.front(), x0 + at.back(), 18000, labels.back());
    return p;
}

// The positions come in the order the lines were added, not sorted. chain_plan adds its axes in
// the order of `at`, so index k is axis k before and after a snap.
std::vector<double> vertical_line_xs(const dxf::BlockLayout& ms) {
    std::vector<double> xs;
    for (const dxf::EntityPtr& e : ms)
        if (auto* l = dynamic_cast<dxf::Line*>(e.get()); l && std::abs(l->start().x - l->end().x) < 1e-9)
            xs.push_back(l->start().x);
    return xs;
}

TEST(VectorDimSnapRecords, ReadTheLabelsWithTheirLinesInWorld) {
    const Plan p = chain_plan({0, 3650, 7290}, {"3,640", "3,640", "7,280"});
    const std::vector<VecDimRecord> records = p.records();
    ASSERT_EQ(records.size(), 3u);
    // Sorted by place across: the two bays at 17000 before the overall at 18000.
    EXPECT_NEAR(records[0].p1, 2000, 1e-6);
    EXPECT_NEAR(records[0].p2, 5650, 1e-6);
    EXPECT_NEAR(records[1].p1, 5650, 1e-6);
    EXPECT_NEAR(records[2].line_pos, 18000, 1e-6);
    EXPECT_EQ(records[2].value, 7280);
    EXPECT_EQ(records[2].text, "7,280");
    EXPECT_EQ(records[0].orient, "h");
    EXPECT_FALSE(records[0].is_span);
    EXPECT_NEAR(records[0].measured0, 3650, 1e-6);
    // The deviation is the drawn length against the written one: 3650 / 3640 - 1 is 0.2747 %. Its
    // counterpart after the snap stays empty until a snap has measured the record again.
    EXPECT_NEAR(*records[0].dev0_pct(), (3650.0 / 3640 - 1) * 100, 1e-9);
    EXPECT_FALSE(records[0].dev1_pct());

    // No scale, or labels that pair only farther than 3 % from it: no records.
    EXPECT_TRUE(collect_dim_records(p.page(), 0, to_world).empty());
    // Read at 1:110, the 3,650 mm line counts as 4,015 mm, 10.3 % over its label, and the overall
    // line is 10.2 % over, so no pair comes within 3 %.
    EXPECT_TRUE(collect_dim_records(p.page(), 110, to_world).empty());
}

/// The same plan read through the page interface: its lines as paths and its
/// labels as characters, as the PDF engine reports them.
TEST(VectorDimSnapRecords, ReadThroughThePageInterface) {
    const Plan p = chain_plan({0, 3650, 7290}, {"3,640", "3,640", "7,280"});
    pdf_backend::RecordedPage page;
    page.width = 1190.55;
    page.height = A3_H;
    for (const pdf_scale::PageSegment& seg : p.segments) {
        pdf_backend::Drawing d;
        d.color = pdf_backend::Rgb{0, 0, 0};
        d.items = {pdf_backend::PathItem::line({seg.x1, seg.y1}, {seg.x2, seg.y2})};
        page.drawings.push_back(d);
    }
    for (const pdf_backend::TextLine& line : p.lines) {
        const std::string& text = line.spans[0].text;
        double x = line.bbox.x0;
        // The baseline lies 1 pt above the bottom of the label's box, so the character boxes, from
        // base - 5 to base + 1, fill the same 6 pt of height as the span they replace.
        const double base = line.bbox.y1 - 1;
        for (char ch : text) {
            pdf_backend::CharRecord c;
            c.text = std::string(1, ch);
            c.box = {x, base - 5, x + 3.5, base + 1};
            c.size = 6;
            c.origin = {x, base};
            page.raw_chars.push_back(c);
            // Five characters of 3.5 pt take 17.5 of the label's 20 pt, so this label sits
            // slightly left of the original. Its pairing with the line must not depend on that.
            x += 3.5;
        }
    }
    const std::vector<VecDimRecord> through_page = collect_dim_records(page, S, to_world);
    const std::vector<VecDimRecord> from_records = p.records();
    ASSERT_EQ(through_page.size(), from_records.size());
    for (std::size_t k = 0; k < from_records.size(); ++k) {
        EXPECT_EQ(through_page[k].value, from_records[k].value);
        EXPECT_NEAR(through_page[k].p1, from_records[k].p1, 1e-6);
        EXPECT_NEAR(through_page[k].p2, from_records[k].p2, 1e-6);
    }
}

/// On a page turned a quarter the plan's horizontal dimensions measure along y in world.
TEST(VectorDimSnapRecords, TakeTheirOrientationFromTheWorld) {
    const Plan p = chain_plan({0, 3650, 7290}, {"3,640", "3,640", "7,280"});
    const pdf_backend::Matrix turn = pdf_backend::rotation_matrix(90, 1190.55, A3_H);
    const double shown_h = 1190.55;
    // The turned page is as high as the unturned one is wide, so y is flipped about 1190.55. Using
    // A3_H here would shift every world y.
    const ToWorld turned = [&](double x, double y) {
        const pdf_backend::PagePoint d = pdf_backend::PagePoint{x, y} * turn;
        return dxf::Vec2{d.x * PT_TO_MM * S, (shown_h - d.y) * PT_TO_MM * S};
    };
    const std::vector<VecDimRecord> records = collect_dim_records(p.page(), S, turned);
    ASSERT_EQ(records.size(), 3u);
    std::vector<double> lengths;
    for (const VecDimRecord& r : records) {
        EXPECT_EQ(r.orient, "v") << r.text;
        lengths.push_back(r.p2 - r.p1);
    }
    // Turning the page can change the order the records come in, so the lengths are compared
    // sorted. They also have to be positive, which needs p1 below p2 after the turn.
    std::sort(lengths.begin(), lengths.end());
    EXPECT_NEAR(lengths[0], 3640, 1e-6);
    EXPECT_NEAR(lengths[1], 3650, 1e-6);
    EXPECT_NEAR(lengths[2], 7290, 1e-6);
}

TEST(VectorDimSnapRecords, PreferTheLineInTheBestBandOverTheBestScore) {
    Plan p;
    // The label sits right over a line 2 % off, and a little aside of one 0.2 % off.
    p.dim(2000, 2000 + 3640 * 1.02, 17000, "3,640");
    // Only the first label goes; its line stays among the segments. The single label added next
    // can then pair with either line, 3712.8 mm long at 17,000 or 3647.28 mm long at 16,800.
    p.lines.clear();
    p.dim(2000, 2000 + 3640 * 1.002, 16800, "3,640");
    const std::vector<VecDimRecord> records = p.records();
    ASSERT_EQ(records.size(), 1u);
    // The label's centre is at about 16,941, so the rejected line at 17,000 is nearer, 59 mm
    // against 141 mm. The closer length wins over the closer place.
    EXPECT_NEAR(records[0].line_pos, 16800, 1e-6);
}

TEST(VectorDimSnap, MovesTheAxesOntoTheWrittenValues) {
    Plan p = chain_plan({0, 3650, 7290}, {"3,640", "3,640", "7,280"});
    auto circle = dxf::add_circle(p.ms(), {2000 + 1825, 10000, 0}, 300, LINE_LAYER);
    auto hatch = dxf::add_hatch(p.ms(), 7, {{"layer", std::string("PDF_FILL_000000")}});
    hatch->add_polyline_path({{2100, 6000, 0}, {2500, 6000, 0}, {2500, 6400, 0}});
    // The insertion point lies exactly on the second axis, so the text must take that axis's full
    // shift, with no blending between neighbours.
    auto text = dxf::add_text(p.ms(), "居間", {{"insert", dxf::Vec3{5650, 9000, 0}}});
    std::vector<VecDimRecord> records = p.records();

    const VecSnapResult r = snap_modelspace(p.ms(), records, S);
    ASSERT_TRUE(r.applied) << r.reason;
    EXPECT_EQ(r.reason, "applied");
    EXPECT_EQ(r.n_records, 3);
    EXPECT_EQ(r.n_constraints, 3);
    EXPECT_EQ(r.n_axes_x, 3);
    EXPECT_TRUE(r.inconsistent.empty());
    EXPECT_EQ(r.n_records_exact, 3);
    EXPECT_NEAR(r.max_shift_mm, 20.0 / 3, 1e-3);
    EXPECT_NEAR(r.max_shift_paper_mm, 20.0 / 300, 1e-5);
    EXPECT_NEAR(*r.residual_med_pct_before, 0.1374, 1e-4);  // 10/7280 and 10/3640: median of 0.2747, 0, 0.1374
    EXPECT_EQ(*r.residual_max_pct_after, 0.0);

    const std::vector<double> xs = vertical_line_xs(p.ms());
    ASSERT_EQ(xs.size(), 3u);
    // The labels fix only the differences between axes: the second must come 10 mm closer to the
    // first, and the third must follow the second. Sharing the move so that the shifts add up to
    // zero gives +6.67, -3.33 and -3.33.
    EXPECT_NEAR(xs[0] - 2000, 20.0 / 3, 1e-3);
    EXPECT_NEAR(xs[1] - 5650, -10.0 / 3, 1e-3);
    EXPECT_NEAR(xs[2] - 9290, -10.0 / 3, 1e-3);
    EXPECT_NEAR(xs[1] - xs[0], 3640, 1e-3);
    EXPECT_NEAR(xs[2] - xs[1], 3640, 1e-3);
    for (const VecDimRecord& rec : records) EXPECT_NEAR(*rec.measured1, double(rec.value), 1e-3) << rec.text;

    // Halfway between axes moving +6.7 and −3.3 the circle moves +1.7 and keeps its radius; the hatch stays.
    EXPECT_NEAR(circle->get_point(dxf::AttrKey("center")).x - 3825, 5.0 / 3, 1e-3);
    EXPECT_EQ(circle->get_double(dxf::AttrKey("radius"), 0), 300);
    EXPECT_EQ(hatch->paths[0].vertices[0].x, 2100);
    EXPECT_NEAR(text->get_point(dxf::AttrKey("insert")).x - 5650, -10.0 / 3, 1e-3);
    // The fields are the applied flag, the constraints kept, the largest shift in paper mm, the
    // labels dropped and the reason. Here 6.67 world mm at 1:100 is 0.0667 on paper.
    EXPECT_EQ(header_value(r), "1|3|0.0667|0|applied");
    EXPECT_EQ(r.summary().n_entities_moved, r.n_entities_moved);
    EXPECT_EQ(r.n_entities_moved, 8);  // six lines, the circle and the text, not the hatch
}

/// The refusals leave every entity where it was.
TEST(VectorDimSnap, ContradictingLabelsAreDroppedAndTooManyRefuseTheSnap) {
    // The bays add up to 7,280 while the overall label says 7,380, so no placement of three axes
    // satisfies all three labels. One label dropped out of three is too large a share.
    Plan p = chain_plan({0, 3640, 7280}, {"3,640", "3,640", "7,380"});
    std::vector<VecDimRecord> records = p.records();
    ASSERT_EQ(records.size(), 3u);
    const std::vector<double> before = vertical_line_xs(p.ms());
    const VecSnapResult r = snap_modelspace(p.ms(), records, S);
    EXPECT_FALSE(r.applied);
    EXPECT_EQ(r.reason, "contested(1/3)");
    ASSERT_EQ(r.inconsistent.size(), 1u);
    // The difference is measured minus written, 7280 - 7380 = -100, so a minus sign means the
    // drawing is shorter than its label.
    EXPECT_EQ(r.inconsistent[0], "7,380: 図の実測 7280mm (-100mm)");
    // The comparison is exact, with no tolerance: a refused snap must not write even a rounding
    // change into the drawing.
    EXPECT_EQ(vertical_line_xs(p.ms()), before);
    EXPECT_EQ(header_value(r), "0|2|0.0000|1|contested(1/3)");

    // Out of four, one dropped is tolerated.
    Plan four = chain_plan({0, 3640, 7280, 10920}, {"3,640", "3,640", "3,640", "11,020"});
    std::vector<VecDimRecord> four_records = four.records();
    const VecSnapResult ok = snap_modelspace(four.ms(), four_records, S);
    EXPECT_TRUE(ok.applied) << ok.reason;
    // Only the labels kept are counted. Three bays of 3,640 make 10,920, which contradicts the
    // fourth label by 100 mm and leaves the kept ones with nothing to correct.
    EXPECT_EQ(ok.n_constraints, 3);
    ASSERT_EQ(ok.inconsistent.size(), 1u);
    EXPECT_EQ(ok.inconsistent[0], "11,020: 図の実測 10920mm (-100mm)");
}

/// Records given in world millimetres, as the page would give them.
VecDimRecord h_record(long long value, double p1, double p2, double line_pos = 17000) {
    VecDimRecord r;
    r.value = value;
    r.orient = "h";
    r.p1 = p1;
    r.p2 = p2;
    r.line_pos = line_pos;
    r.text = format_thousands(double(value), 0);
    // This is the length as drawn. A snap that matches the record to two axes replaces it with the
    // distance between those axes.
    r.measured0 = p2 - p1;
    return r;
}

TEST(VectorDimSnap, RefusesAMoveOfMoreThanItsLimitOnPaper) {
    auto doc = dxf::new_document();
    dxf::add_line(doc->modelspace(), {0, 0, 0}, {0, 5000, 0});
    dxf::add_line(doc->modelspace(), {80360, 0, 0}, {80360, 5000, 0});
    // The line is only 0.45 % over its label, but on this length that is 360 mm. Split between
    // both ends it moves each by 180 mm, or 1.80 mm on paper, so the limit on movement is what
    // refuses it.
    std::vector<VecDimRecord> records{h_record(80000, 0, 80360)};
    const VecSnapResult r = snap_modelspace(doc->modelspace(), records, S);
    EXPECT_FALSE(r.applied);
    EXPECT_EQ(r.reason, "shift_too_large(1.80mm紙)");
    EXPECT_EQ(vertical_line_xs(doc->modelspace()), (std::vector<double>{0, 80360}));
    // Allowed a larger move, the same snap goes through.
    const VecSnapResult allowed = snap_modelspace(doc->modelspace(), records, S, 2.0);
    // The same records and drawing are used again, which works only because the refusal left the
    // axes at 0 and 80,360.
    EXPECT_TRUE(allowed.applied) << allowed.reason;
    const std::vector<double> moved = vertical_line_xs(doc->modelspace());
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_NEAR(moved[0], 180, 1e-3);
    EXPECT_NEAR(moved[1], 80180, 1e-3);
}

TEST(VectorDimSnap, VerticalRecordsMoveTheHorizontalAxes) {
    auto doc = dxf::new_document();
    auto& ms = doc->modelspace();
    auto low = dxf::add_line(ms, {0, 0, 0}, {5000, 0, 0});
    auto high = dxf::add_line(ms, {0, 3650, 0}, {5000, 3650, 0});
    // For a vertical record p1 and p2 are y positions and line_pos is an x, so the helper's
    // numbers serve both directions once the orientation is changed.
    VecDimRecord v = h_record(3640, 0, 3650, -500);
    v.orient = "v";
    std::vector<VecDimRecord> records{v};
    const VecSnapResult r = snap_modelspace(ms, records, S);
    ASSERT_TRUE(r.applied) << r.reason;
    EXPECT_EQ(r.n_axes_y, 2);
    EXPECT_EQ(r.constraints[0].axis, 'y');
    // The 10 mm excess is shared: the lower axis goes up 5 and the upper one comes down 5, leaving
    // 3,640 between them. The x coordinates take no part.
    EXPECT_NEAR(low->get_point(dxf::AttrKey("start")).y, 5, 1e-3);
    EXPECT_NEAR(high->get_point(dxf::AttrKey("end")).y, 3645, 1e-3);
    EXPECT_EQ(high->get_point(dxf::AttrKey("end")).x, 5000);
}

TEST(VectorDimSnap, RecordsThatMeetNoAxesOrRepeatOneGiveNoFurtherConstraint) {
    auto doc = dxf::new_document();
    for (double x : {0.0, 3650.0}) dxf::add_line(doc->modelspace(), {x, 0, 0}, {x, 5000, 0});
    // Ends 31 world mm (0.31 paper mm) from the axes: no constraint.
    std::vector<VecDimRecord> off{h_record(3640, 31, 3619)};
    const VecSnapResult r = snap_modelspace(doc->modelspace(), off, S);
    EXPECT_EQ(r.reason, "no_constraints");
    EXPECT_EQ(header_value(r), "0|0|0.0000|0|no_constraints");
    // A record that finds no axes keeps its axis indices empty, so they must be tested before they
    // are read.
    EXPECT_FALSE(off[0].ai);

    // 0.29 paper mm is near enough; the same label twice is one constraint.
    std::vector<VecDimRecord> twins{h_record(3640, 29, 3621), h_record(3640, 0, 3650, 17500)};
    const VecSnapResult t = snap_modelspace(doc->modelspace(), twins, S);
    EXPECT_TRUE(t.applied) << t.reason;
    // Both records join axes 0 and 1 with the value 3,640. Counting them as one constraint keeps a
    // repeated label from adding weight, while each is still measured and counted as exact.
    EXPECT_EQ(t.n_constraints, 1);
    EXPECT_EQ(*twins[0].ai, 0u);
    EXPECT_EQ(*twins[0].aj, 1u);
    EXPECT_NEAR(twins[0].measured0, 3650, 1e-9);  // from axis to axis, not as drawn
    EXPECT_EQ(t.n_records_exact, 2);

    std::vector<VecDimRecord> none;
    EXPECT_EQ(snap_modelspace(doc->modelspace(), none, S).reason, "no_records");
}

TEST(VectorDimSnapAxes, ComeFromLongStraightEdgesClusteredOnPaper) {
    auto doc = dxf::new_document();
    auto& ms = doc->modelspace();
    dxf::add_line(ms, {0, 0, 0}, {0, 1000, 0});         // x axis, weight 1000
    dxf::add_line(ms, {1, 0, 0}, {1, 3000, 0});         // within 2 mm: the same axis, weight 3000
    // It leans only 4 mm, within the 5 mm allowed at this scale, so its length of about 99 mm is
    // the one thing that rules it out.
    dxf::add_line(ms, {500, 0, 0}, {504, 99, 0});       // shorter than 1 paper mm: none
    dxf::add_line(ms, {800, 0, 0}, {806, 1000, 0});     // leans more than 0.05 paper mm: none
    dxf::add_lwpolyline(ms, {{2000, 2000}, {6000, 2000}, {6000, 4000}}, "xy", true);  // closing edge leans
    const AxesMm axes = build_axes_mm(ms, S);
    ASSERT_EQ(axes.x.size(), 2u);
    // The position is the mean weighted by length: (0 × 1000 + 1 × 3000) / 4000 = 0.75.
    EXPECT_NEAR(axes.x[0], 0.75, 1e-9);
    EXPECT_NEAR(axes.x[1], 6000, 1e-9);
    ASSERT_EQ(axes.y.size(), 1u);
    EXPECT_NEAR(axes.y[0], 2000, 1e-9);
}

TEST(VectorDimSnapWarp, MovesThePointsOfEachKindAndNothingElse) {
    auto doc = dxf::new_document();
    auto& ms = doc->modelspace();
    // `fx` moves both of its axes by +10, so points between them move by 10 too. The default `fy`
    // moves nothing, which lets the checks show that y stays.
    const DisplacementField fx({0, 1000}, {10, 1010}, {0, 1}), fy;
    auto pl = dxf::add_lwpolyline(ms, {{0, 0, 0, 0, 0.5}, {100, 0}}, "xyseb");
    auto spline = std::dynamic_pointer_cast<dxf::Spline>(dxf::add_spline(ms, {{0, 0, 0}, {50, 50, 0}, {100, 0, 0}}));
    auto point = dxf::add_point(ms, {5, 5, 7});
    doc->blocks().new_block("柱");
    auto insert = dxf::add_blockref(ms, "柱", {1, 2, 0});
    dxf::add_hatch(ms, 7);
    // The polyline, the spline, the point and the block reference are counted; the hatch is
    // neither moved nor counted.
    EXPECT_EQ(warp_entities(ms, fx, fy), 4);
    const auto& v = std::dynamic_pointer_cast<dxf::LWPolyline>(pl)->vertices();
    EXPECT_EQ(v[0].x, 10);
    // The bulge is a ratio describing the arc, not a position, so it must pass through unchanged.
    EXPECT_EQ(v[0].bulge, 0.5);
    ASSERT_TRUE(spline);
    EXPECT_EQ(spline->fit_points[1].x, 60);
    EXPECT_EQ(point->get_point(dxf::AttrKey("location")), (dxf::Vec3{15, 5, 7}));
    EXPECT_EQ(insert->get_point(dxf::AttrKey("insert")).x, 11);
}

TEST(VectorDimSnapHeader, IsCutAtTwoHundredFiftyCharactersNeverInsideOne) {
    VecSnapResult r;
    for (int k = 0; k < 300; ++k) r.reason += "紙";
    const std::string h = header_value(r);
    const std::string head = "0|0|0.0000|0|";
    ASSERT_TRUE(h.starts_with(head));
    // The limit counts characters, while size() counts bytes. The head takes 13 ASCII characters,
    // leaving 237 of three UTF-8 bytes each: 13 + 711 = 724 bytes.
    EXPECT_EQ(h.size(), head.size() + (250 - head.size()) * 3);
}

} // namespace
} // namespace pelmio::vector_dim_snap
