#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "modules/pdf/region_closer/free_ends.h"
#include "modules/pdf/region_closer/gap_bridging.h"
#include "modules/pdf/region_closer/polygonize.h"
#include "tests/corpus_dir.h"
#include "tests/modules/pdf/region_closer/fixtures.h"
#include "tests/modules/pdf/region_closer/page_lines.h"

namespace pelmio::region_closer {
namespace {

struct PageRun {
    std::vector<Segment> given;
    StageResult extension;
    StageResult openings;
    PolygonizeResult faces;
};

// The stages as the region extraction runs them on a converted page at
// 1:scale: extension and weld tolerance from the scale, opening bridges
// with their defaults, the snap tolerance from the scale.
PageRun run_page(const std::string& file, double scale) {
    pdf_backend::PdfDocument doc = pdf_backend::open(pelmio::test::corpus_file("pdf/" + file).string());
    PageRun run;
    run.given = test::page_segments(doc.load_page(0), scale);
    const double ext = std::clamp(std::max(1.0, scale) * 0.18, 8.0, 30.0);
    const double snap = std::clamp(std::max(1.0, scale) * 0.08, 3.0, 40.0);
    run.extension = extend_free_ends(run.given, ext, ext);
    std::vector<Segment> work = test::joined(run.given, run.extension.segments);
    run.openings = bridge_wall_openings(work);
    run.faces = polygonize_segments(test::joined(work, run.openings.segments), snap);
    return run;
}

using test::ring_area;

bool inside(const std::vector<Vec2>& ring, Vec2 p) {
    bool in = false;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const Vec2 a = ring[i], b = ring[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

// The smallest returned ring around p: the room a label stands in.
std::optional<std::size_t> room_at(const PolygonizeResult& faces, Vec2 p) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < faces.regions.size(); ++i)
        if (inside(faces.regions[i], p) &&
            (!best || ring_area(faces.regions[i]) < ring_area(faces.regions[*best])))
            best = i;
    return best;
}

// Room names of both floors of the sample house, by the centre of their
// label in page points, and the area in 帖 written under some of them. The
// toilet under the 1F stairs is left out: its side towards the stairs is a
// broken line of short strokes with gaps wider than a weld, which no stage
// is meant to close.
struct RoomLabel {
    const char* name;
    double x, y;
    double jo;
};
const RoomLabel AJC02_ROOMS[] = {
    {"ＵＢ", 278.2, 169.5, 0},          {"洗面脱衣室", 278.3, 221.1, 0},    {"階段 1F", 278.2, 259.7, 0},
    {"ホール", 278.3, 324.3, 0},        {"玄関", 278.2, 369.4, 0},
    {"物入 1F", 316.9, 337.1, 0},       {"ＬＤＫ", 362.1, 233.9, 15.8},     {"洋室 1F", 375.0, 362.9, 5.3},
    {"洋室 6.2帖", 669.9, 198.1, 6.2}, {"洋室 6帖", 753.7, 198.1, 6.0},   {"ｸﾛｰｾﾞｯﾄ W", 650.6, 239.7, 0},
    {"ｸﾛｰｾﾞｯﾄ E", 766.7, 261.8, 0},    {"階段 2F", 650.5, 275.5, 0},       {"廊下", 708.6, 275.5, 0},
    {"トイレ 2F", 766.7, 288.4, 0},     {"物入 2F", 669.9, 288.4, 0},       {"寝室", 682.8, 346.4, 7.9},
};

TEST(RegionCorpus, FloorPlansGiveEachRoomOnce) {
    PELMIO_REQUIRE_CORPUS();
    const PageRun run = run_page("ajc_02_kanseikei_floor-plans.pdf", 100.0);
    std::map<std::size_t, std::string> taken;
    for (const RoomLabel& room : AJC02_ROOMS) {
        const Vec2 at = test::page_mm({room.x, room.y}, 100.0);
        const std::optional<std::size_t> face = room_at(run.faces, at);
        ASSERT_TRUE(face) << room.name;
        const double m2 = ring_area(run.faces.regions[*face]) / 1e6;
        EXPECT_LT(m2, 40.0) << room.name;
        // A 帖 is about 1.62 m² measured to the wall centres; the face is the room inside the walls.
        if (room.jo > 0) {
            EXPECT_GT(m2, room.jo * 1.62 * 0.8) << room.name;
            EXPECT_LT(m2, room.jo * 1.62 * 1.05) << room.name;
        }
        const auto [it, fresh] = taken.emplace(*face, room.name);
        EXPECT_TRUE(fresh) << room.name << " shares its face with " << it->second;
    }
    // Opening bridges come in twins one wall thickness apart.
    EXPECT_EQ(run.openings.segments.size() % 2, 0u);
    EXPECT_EQ(run.openings.stats["bridges_added"].get<std::size_t>(), run.openings.segments.size());
}

TEST(RegionCorpus, SitePlanGivesTheLotAsOneFace) {
    PELMIO_REQUIRE_CORPUS();
    const PageRun run = run_page("ajc_01_shikichizu_site-plan.pdf", 100.0);
    // The coordinate table gives the lot 126.07 m².
    int lots = 0;
    for (const std::vector<Vec2>& ring : run.faces.regions) {
        const double m2 = ring_area(ring) / 1e6;
        if (std::abs(m2 - 126.07) <= 0.01 * 126.07) ++lots;
    }
    EXPECT_EQ(lots, 1);
}

TEST(RegionCorpus, MechanicalPagesRunThrough) {
    PELMIO_REQUIRE_CORPUS();
    struct Case {
        const char* file;
        double scale;
    };
    for (const Case& c : {Case{"mech_edocr2_Aufspannung_Ecke.pdf", 2.0}, Case{"mech_waterscope-cartridge_A3.pdf", 1.0}}) {
        const PageRun run = run_page(c.file, c.scale);
        // At 1:1 and 1:2 most of a part's faces are below the room-sized minimum area.
        EXPECT_GE(run.faces.regions.size(), 1u) << c.file;
        EXPECT_EQ(run.faces.stats["polygons"].get<std::size_t>(), run.faces.regions.size()) << c.file;
        EXPECT_EQ(run.extension.stats["extension_segments_added"].get<std::size_t>(), run.extension.segments.size())
            << c.file;
    }
}

} // namespace
} // namespace pelmio::region_closer
