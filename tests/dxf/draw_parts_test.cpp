/*
 * Checks how drawings turn into backend records. Each test builds or reads a document, wraps it in
 * a RenderContext and lets a Frontend draw a layout or a list of entities into a RecordingBackend.
 * The assertions then look at the recorded kinds, points, handles and colours, and in several
 * tests at Frontend::skipped(), which lists what was left undrawn and why. Contexts are made once
 * the drawing is complete, and the records are read after the draw call returns.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "dxf/draw/frontend.h"
#include "dxf/draw/recording_backend.h"
#include "dxf/entities/types.h"
#include "dxf/errors.h"
#include "tests/corpus_dir.h"
#include "viewport_fixture.h"
#include "tests/test_paths.h"

using namespace pelmio::dxf;

namespace {

// The entity comes from the layout's own document and enters the layout only after both ends are
// set. Tests that index the recorded lines rely on the order of these calls.
EntityPtr add_raw_line(BlockLayout& space, Vec3 a, Vec3 b) {
    EntityPtr e = space.doc()->new_entity("LINE");
    e->set("start", a);
    e->set("end", b);
    space.add_entity(e);
    return e;
}

/// A 2D POLYLINE with default widths and vertices (x, y, optional start and end widths).
struct V {
    double x, y;
    // An empty optional leaves the attribute off the vertex, so the polyline's default applies; a
    // stored 0.0 is a width of its own and overrides that default.
    std::optional<double> start_width, end_width;
};
EntityPtr add_polyline(BlockLayout& space, const std::vector<V>& vs, double default_start, double default_end,
                       bool closed = false) {
    Document& doc = *space.doc();
    EntityPtr pl = doc.new_entity("POLYLINE");
    pl->set("flags", std::int64_t{closed ? 1 : 0});
    // A zero default is left unset, so a call with 0, 0 and no vertex widths makes a polyline that
    // carries no width attribute at all.
    if (default_start != 0) pl->set("default_start_width", default_start);
    if (default_end != 0) pl->set("default_end_width", default_end);
    for (const V& v : vs) {
        EntityPtr vertex = doc.new_entity("VERTEX");
        vertex->set("location", Vec3{v.x, v.y, 0});
        if (v.start_width) vertex->set("start_width", *v.start_width);
        if (v.end_width) vertex->set("end_width", *v.end_width);
        pl->add_sub_entity(vertex);
    }
    space.add_entity(pl);
    return pl;
}

/// The extent of a polygon across the x axis at its first and last vertices (its width along y).
double width_at(const std::vector<Vec3>& poly, double x) {
    // If no vertex lies at x, the bounds keep their start values and the result is -2e300. An
    // expected width of 0 therefore fails for a missing edge and passes only for a real point.
    double lo = 1e300, hi = -1e300;
    for (const Vec3& p : poly)
        if (std::abs(p.x - x) < 1e-9) {
            lo = std::min(lo, p.y);
            hi = std::max(hi, p.y);
        }
    return hi - lo;
}

} // namespace

TEST(DrawPolyline, WidthsComeFromTheVertexOrTheDefaults) {
    auto doc = new_document();
    // Defaults 2 → 2; the middle vertex tapers from 4 to 0; the last segment of
    // the closed outline has zero widths and stays a line.
    add_polyline(doc->modelspace(), {{0, 0, {}, {}}, {10, 0, 4.0, 0.0}, {20, 0, 0.0, 0.0}}, 2.0, 2.0, true);
    RenderContext ctx(doc.get());
    RecordingBackend out;
    Frontend fe(ctx, out);
    fe.draw_layout(*doc->layouts().modelspace());
    const auto polys = out.of_kind(Record::Kind::FILLED_POLYGON);
    // A segment takes its widths from its start vertex: the first vertex has none and falls back
    // to 2 → 2, the second carries 4 → 0, and each of these segments becomes a polygon of its own.
    ASSERT_EQ(polys.size(), 2u);
    EXPECT_NEAR(width_at(polys[0].points, 0), 2.0, 1e-9);
    EXPECT_NEAR(width_at(polys[0].points, 10), 2.0, 1e-9);
    // Both polygons touch x = 10 with different widths, 2 where the first ends and 4 where the
    // second starts, so the outline steps there.
    EXPECT_NEAR(width_at(polys[1].points, 10), 4.0, 1e-9);
    EXPECT_NEAR(width_at(polys[1].points, 20), 0.0, 1e-9);
    const auto lines = out.of_kind(Record::Kind::PATH);
    ASSERT_EQ(lines.size(), 1u); // the closing segment 20 → 0
    EXPECT_TRUE(lines[0].paths[0].start().is_close({20, 0, 0}));
    EXPECT_TRUE(lines[0].paths[0].end().is_close({0, 0, 0}));
}

TEST(DrawPolyline, WithoutWidthsItIsOnePath) {
    auto doc = new_document();
    add_polyline(doc->modelspace(), {{0, 0, {}, {}}, {10, 0, {}, {}}, {10, 10, {}, {}}}, 0.0, 0.0);
    RenderContext ctx(doc.get());
    RecordingBackend out;
    Frontend(ctx, out).draw_layout(*doc->layouts().modelspace());
    // Counting all records, not just paths, also rules out a separate line or polygon for each
    // segment.
    ASSERT_EQ(out.records.size(), 1u);
    EXPECT_EQ(out.records[0].kind, Record::Kind::PATH);
}

TEST(DrawViewport, NonPlanViewProjectsAlongTheViewDirection) {
    auto doc = new_document();
    add_raw_line(doc->modelspace(), {0, 0, 0}, {0, 0, 10}); // up the z axis
    add_raw_line(doc->modelspace(), {0, 0, 0}, {0, 10, 0}); // along y
    add_raw_line(doc->modelspace(), {0, 0, 0}, {10, 0, 0}); // along the view direction: a point
    LayoutPtr paper = doc->layouts().find("Layout1");
    ASSERT_TRUE(paper);
    // scale 1/2, looking from +x: y to the right, z up
    EntityPtr vp = test::add_paper_viewport(*doc, {50, 50, 0}, 100.0, 200.0, {1, 0, 0});
    RenderContext ctx(doc.get());
    RecordingBackend out;
    Frontend fe(ctx, out);
    fe.draw_layout(*paper);
    EXPECT_TRUE(fe.skipped().empty());
    std::vector<std::pair<Vec3, Vec3>> lines;
    // The records are matched to the model lines by position, in the order in which the lines were
    // added.
    for (const Record& r : out.records)
        if (r.kind == Record::Kind::LINE) lines.emplace_back(r.points[0], r.points[1]);
    // The line seen end on still counts: it is recorded with its far end on the centre instead of
    // being dropped.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].first.is_close({50, 50, 0}, 1e-9));
    EXPECT_TRUE(lines[0].second.is_close({50, 55, 0}, 1e-9)); // z shows upwards
    EXPECT_TRUE(lines[1].second.is_close({55, 50, 0}, 1e-9)); // y shows to the right
    EXPECT_TRUE(lines[2].second.is_close({50, 50, 0}, 1e-9)); // x runs away from the viewer
    // The plan view keeps the world axes.
    const Matrix44 plan = [&] {
        // The direction is changed on a copy, so the viewport in the drawing keeps its own view.
        // Looking down z at the same scale, (10, 0, 0) lands at 50 + 10 / 2 = 55 in x.
        EntityPtr p = vp->copy_entity();
        p->set("view_direction_vector", Vec3{0, 0, 1});
        return Frontend::viewport_matrix(*p);
    }();
    EXPECT_TRUE(plan.transform({10, 0, 0}).is_close({55, 50, 0}, 1e-9));
}

TEST(DrawViewport, IsometricViewClipsToTheViewport) {
    auto doc = new_document();
    add_raw_line(doc->modelspace(), {-1000, 0, 0}, {1000, 0, 0});
    LayoutPtr paper = doc->layouts().find("Layout1");
    test::add_paper_viewport(*doc, {0, 0, 0}, 10.0, 10.0, {1, -1, 1});
    RenderContext ctx(doc.get());
    RecordingBackend out;
    Frontend(ctx, out).draw_layout(*paper);
    // Without this check an empty recording would pass, since the loops below would have nothing
    // to test.
    ASSERT_FALSE(out.records.empty());
    for (const Record& r : out.records)
        for (const Vec3& p : r.points) {
            // The viewport is 10 wide and 10 high around the origin, which leaves 5 to either
            // side.
            EXPECT_LE(std::abs(p.x), 5 + 1e-9);
            EXPECT_LE(std::abs(p.y), 5 + 1e-9);
        }
}

TEST(DrawParts, LeaderAndMlineDrawThroughTheirParts) {
    const std::string dxf =
        "0\nSECTION\n2\nENTITIES\n"
        "0\nLEADER\n5\n30\n100\nAcDbEntity\n8\n0\n62\n1\n100\nAcDbLeader\n3\nStandard\n71\n0\n76\n3\n"
        "10\n0\n20\n0\n30\n0\n10\n5\n20\n5\n30\n0\n10\n10\n20\n5\n30\n0\n"
        "0\nMLINE\n5\n31\n100\nAcDbEntity\n8\n0\n100\nAcDbMline\n2\nSTANDARD\n40\n1\n70\n0\n71\n1\n72\n2\n73\n2\n"
        "10\n0\n20\n0\n30\n0\n210\n0\n220\n0\n230\n1\n"
        "11\n0\n21\n0\n31\n0\n12\n1\n22\n0\n32\n0\n13\n0\n23\n1\n33\n0\n74\n1\n41\n0.5\n75\n0\n74\n1\n41\n-0.5\n75\n0\n"
        "11\n10\n21\n0\n31\n0\n12\n1\n22\n0\n32\n0\n13\n0\n23\n1\n33\n0\n74\n1\n41\n0.5\n75\n0\n74\n1\n41\n-0.5\n75\n0\n"
        "0\nENDSEC\n0\nEOF\n";
    // The file holds an ENTITIES section and nothing else, so reading and drawing must manage
    // without the tables and objects that its style names refer to.
    auto doc = read_bytes(dxf);
    RenderContext ctx(doc.get());
    RecordingBackend out;
    Frontend fe(ctx, out);
    fe.draw_layout(*doc->layouts().modelspace());
    EXPECT_TRUE(fe.skipped().empty());
    std::vector<std::pair<Vec3, Vec3>> leader, mline;
    for (const Record& r : out.records) {
        if (r.kind != Record::Kind::LINE) continue;
        // The parts are picked as the entity they belong to.
        (r.props.handle == "30" ? leader : mline).emplace_back(r.points[0], r.points[1]);
        // The braces keep the else bound to this if, because EXPECT_EQ expands to an if/else of
        // its own. A line that is not the leader's must carry the MLINE's handle.
        if (r.props.handle == "30") { EXPECT_EQ(r.props.color, "#ff0000"); }
        else EXPECT_EQ(r.props.handle, "31");
    }
    // Three leader vertices, (0, 0), (5, 5) and (10, 5), give two segments.
    ASSERT_EQ(leader.size(), 2u);
    EXPECT_TRUE(leader[1].second.is_close({10, 5, 0}));
    // One line for each of the two elements, in the order of their offsets 0.5 and -0.5 from the
    // axis between (0, 0) and (10, 0).
    ASSERT_EQ(mline.size(), 2u);
    EXPECT_TRUE(mline[0].first.is_close({0, 0.5, 0}));
    EXPECT_TRUE(mline[1].second.is_close({10, -0.5, 0}));
}

TEST(DrawParts, MultileaderWithoutPartsIsSkippedWithAReason) {
    auto doc = new_document();
    EntityPtr ml = doc->new_entity("MULTILEADER");
    doc->modelspace().add_entity(ml);
    RenderContext ctx(doc.get());
    RecordingBackend out;
    Frontend fe(ctx, out);
    fe.draw_layout(*doc->layouts().modelspace());
    EXPECT_TRUE(out.records.empty());
    // The entity was given no contents, so the frontend must report it instead of dropping it
    // silently. The size is asserted first because the next lines index the list.
    ASSERT_EQ(fe.skipped().size(), 1u);
    EXPECT_EQ(fe.skipped()[0].dxftype, "MULTILEADER");
    EXPECT_NE(fe.skipped()[0].reason.find("cannot build the contents"), std::string::npos);
}

TEST(DrawXclip, ClippedReferenceDrawsInsideItsBoundary) {
    PELMIO_REQUIRE_CORPUS();
    // BaseBlock: a 7 × 7 square with its two centre lines and inscribed
    // circle. The reference at (5, 5) is clipped to the triangle (5, 5),
    // (12, 5), (8.5, 12); its copy moved by (10, 0) keeps the clip.
    struct Case {
        const char* file;
        const char* handle;
        double dx;
    };
    for (const Case& c : {Case{"exploration__BlockClipped.dxf", "B9", 0.0},
                          Case{"exploration__BlockClippedBasicTransform.dxf", "C7", 10.0}}) {
        auto doc = read_file(std::filesystem::path(PELMIO_CORPUS_DIR) / "dxf" / c.file);
        RenderContext ctx(doc.get());
        RecordingBackend out;
        Frontend fe(ctx, out);
        fe.draw_layout(*doc->layouts().modelspace());
        const std::vector<Vec2> triangle = {{5 + c.dx, 5}, {12 + c.dx, 5}, {8.5 + c.dx, 12}};
        std::vector<Vec3> points;
        std::vector<std::pair<double, double>> horizontal; // pieces of the centre line y = 8.5
        for (const Record& r : out.records) {
            // What the reference draws is recorded under the reference's handle, so this filter
            // leaves out the rest of the layout.
            if (r.props.handle != c.handle) continue;
            points.insert(points.end(), r.points.begin(), r.points.end());
            for (const Path& p : r.paths) {
                const auto flat = p.flattening(0.01);
                points.insert(points.end(), flat.begin(), flat.end());
                // The clipped centre line may arrive as a two-point path or as a LINE record, so
                // both forms are gathered. Ordering the ends by x makes the drawing direction
                // irrelevant.
                if (flat.size() == 2 && std::abs(flat[0].y - 8.5) < 1e-9 && std::abs(flat[1].y - 8.5) < 1e-9)
                    horizontal.emplace_back(std::min(flat[0].x, flat[1].x), std::max(flat[0].x, flat[1].x));
            }
            if (r.kind == Record::Kind::LINE && std::abs(r.points[0].y - 8.5) < 1e-9 && std::abs(r.points[1].y - 8.5) < 1e-9)
                horizontal.emplace_back(std::min(r.points[0].x, r.points[1].x), std::max(r.points[0].x, r.points[1].x));
        }
        // Keeps the containment check below from passing on a drawing with little or no geometry.
        ASSERT_GT(points.size(), 10u) << c.file;
        for (const Vec3& q : points) {
            // Inside or on the triangle: on the inner side of each edge.
            for (std::size_t i = 0; i < 3; ++i) {
                const Vec2 a = triangle[i], b = triangle[(i + 1) % 3];
                // The corners run counterclockwise, so the determinant is positive to the left of
                // an edge, which is the inside. For the edge (5, 5) to (12, 5) and the point (8.5,
                // 8.5) it is 7 × 3.5 - 0 × 3.5 = 24.5. The small negative bound admits points
                // lying on an edge.
                EXPECT_GE((b - a).det(q.xy() - a), -1e-6) << c.file << " " << q.x << "," << q.y;
            }
        }
        ASSERT_EQ(horizontal.size(), 1u) << c.file;
        // The slanted edges rise 7 over 3.5, so at y = 8.5, which is 3.5 above the base, each has
        // moved in by 1.75: 5 + 1.75 = 6.75 and 12 - 1.75 = 10.25.
        EXPECT_NEAR(horizontal[0].first, 6.75 + c.dx, 1e-6);
        EXPECT_NEAR(horizontal[0].second, 10.25 + c.dx, 1e-6);
    }
}

TEST(DrawParts, MultileaderFromAFileDrawsItsParts) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = read_file(std::filesystem::path(PELMIO_CORPUS_DIR) / "dxf" / "uncommon.dxf");
    RenderContext ctx(doc.get());
    std::string handle;
    // If the drawing holds several, the handle of the last one is kept.
    for (const EntityPtr& e : doc->modelspace())
        if (e && e->dxftype() == "MULTILEADER") handle = e->handle();
    ASSERT_FALSE(handle.empty());
    RecordingBackend out;
    Frontend fe(ctx, out);
    fe.draw_layout(*doc->layouts().modelspace());
    // Other entities of the file may be skipped; only this handle must not be among them.
    for (const SkipRecord& s : fe.skipped()) EXPECT_NE(s.handle, handle) << s.reason;
    std::size_t drawn = 0;
    for (const Record& r : out.records) drawn += r.props.handle == handle;
    EXPECT_GE(drawn, 2u); // at least the leader line and its text
}

TEST(DrawInsert, HugeArrayDrawsItsFirstCellAndRecordsASkip) {
    auto doc = new_document();
    auto block = doc->blocks().new_block("CELL");
    add_raw_line(*block, {0, 0, 0}, {1, 0, 0});
    // Each case gives columns, rows and the expected number of lines. The block holds a single
    // line, so records count cells: 3 × 2 = 6, while 10000 × 10000 would be a hundred million and
    // is cut to the first cell.
    for (auto [cols, rows, lines] : {std::tuple{3, 2, 6}, {10000, 10000, 1}}) {
        EntityPtr ref = doc->new_entity("INSERT");
        ref->set("name", std::string("CELL"));
        ref->set("column_count", std::int64_t{cols});
        ref->set("row_count", std::int64_t{rows});
        ref->set("column_spacing", 2.0);
        ref->set("row_spacing", 2.0);
        RenderContext ctx(doc.get());
        RecordingBackend out;
        Frontend fe(ctx, out);
        // The reference was never added to a layout; draw_entities takes it directly.
        fe.draw_entities({ref});
        EXPECT_EQ(out.records.size(), static_cast<std::size_t>(lines)) << cols;
        // An expected count of 1 marks the oversized case, the only one that must leave a skip
        // record.
        EXPECT_EQ(fe.skipped().size(), lines == 1 ? 1u : 0u) << cols;
    }
}
