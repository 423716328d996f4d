/*
 * Checks how the paper rectangle and the fitted extent are computed from JWW statistics, and the
 * texts that report an import and its scale. Most tests fill a JwwStats by hand and compare exact
 * numbers or whole strings. The scale test goes the long way: stats_of_file writes a real file,
 * read_jww loads it, and the statistics attached to the document are passed to jww_drawing_scale.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <map>
#include <stdexcept>

#include "modules/io/jww_reader/jww_paper.h"
#include "tests/modules/io/jww_reader/jww_writer.h"

namespace pelmio {

// These two operators stand outside the unnamed namespace so that GoogleTest's templates can find
// them through the type of their arguments. The comparison is exact, with no tolerance.
bool operator==(const Box& a, const Box& b) {
    return a.xmin == b.xmin && a.ymin == b.ymin && a.xmax == b.xmax && a.ymax == b.ymax;
}
std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << "(" << b.xmin << ", " << b.ymin << ", " << b.xmax << ", " << b.ymax << ")";
}

namespace {

// A landscape A4 sheet, 297 x 210, with other statistics left at their defaults.
JwwStats a4(double main_scale) {
    JwwStats s;
    s.paper = {297.0, 210.0};
    s.main_scale = main_scale;
    return s;
}

TEST(JwwPaper, ThePaperAtRealSize) {
    EXPECT_EQ(paper_rect_of(a4(1.0)), (Box{0, 0, 297, 210}));
    // The sheet is multiplied by the scale: 297 x 100 = 29,700 and 210 x 100 = 21,000.
    EXPECT_EQ(paper_rect_of(a4(100.0)), (Box{0, 0, 29700, 21000}));
    // Missing statistics, a scale of 0 and a paper side of 0 each give no rectangle instead of an
    // empty one.
    EXPECT_FALSE(paper_rect_of(std::nullopt));
    EXPECT_FALSE(paper_rect_of(a4(0.0)));
    JwwStats flat = a4(1.0);
    flat.paper = {0.0, 210.0};
    EXPECT_FALSE(paper_rect_of(flat));
}

// A square given by its centre, since the paper test looks at centres. With half = 1 it spans 2
// units.
Box around(double cx, double cy, double half = 1.0) { return {cx - half, cy - half, cx + half, cy + half}; }

// The paper is widened by 5 percent of its size on each side: 297 x 0.05 = 14.85 and 210 x 0.05 =
// 10.5. A centre exactly on the widened border still counts as inside.
TEST(JwwPaper, CentresOnTheWidenedPaperCountInclusively) {
    const std::optional<JwwStats> s = a4(1.0);
    // -14.85 and 311.85 are the widened borders in x, -10.5 and 220.5 in y.
    for (const auto& [x, y, inside] : {std::tuple{-14.85, 100.0, true}, std::tuple{311.85, 100.0, true},
                                       std::tuple{-14.9, 100.0, false}, std::tuple{311.9, 100.0, false},
                                       std::tuple{100.0, 220.5, true}, std::tuple{100.0, 220.6, false}}) {
        // The second box is always on the paper, so at least half of the two are and an extent
        // exists in every case.
        const std::vector<Box> boxes = {around(x, y), around(100, 100)};
        const std::optional<Box> extent = paper_fit_extent(boxes, s);
        ASSERT_TRUE(extent);
        // The fixed box spans 99 to 101, so an extent beyond that shows that the tested box was
        // taken in. No case lies below the paper, so ymin is not looked at.
        const bool widened = extent->xmin < 99 || extent->xmax > 101 || extent->ymax > 101;
        EXPECT_EQ(widened, inside) << x << "," << y;
    }
}

// Five of ten boxes on the paper is enough, and the extent covers just those: centres 10 to 50
// give 9 to 51. Moving one away leaves four of ten and no extent.
TEST(JwwPaper, AtLeastHalfTheBoxesMustLieOnThePaper) {
    const std::optional<JwwStats> s = a4(1.0);
    std::vector<Box> boxes;
    for (int i = 0; i < 5; ++i) boxes.push_back(around(10.0 + i * 10, 50));
    for (int i = 0; i < 5; ++i) boxes.push_back(around(5000, 5000 + i));
    EXPECT_EQ(paper_fit_extent(boxes, s), (Box{9, 49, 51, 51}));
    boxes[0] = around(9000, 9000);
    EXPECT_FALSE(paper_fit_extent(boxes, s));
}

// Being on the paper depends on the centre, so the box around (150, 100) counts in full and gives
// -850 to 1150 in x. The box with a NaN and the one far away leave the result unchanged.
TEST(JwwPaper, ABigBoxCentredOnThePaperWidensTheResultButBadBoxesDoNot) {
    const std::optional<JwwStats> s = a4(1.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Box> boxes = {around(100, 100), around(150, 100, 1000), {nan, 0, 1, 1},
                                         {-1e9, -1e9, -1e9 + 1, -1e9 + 1}};
    EXPECT_EQ(paper_fit_extent(boxes, s), (Box{-850, -900, 1150, 1100}));
    // This box has its centre on the paper but no width, and no extent comes back.
    EXPECT_FALSE(paper_fit_extent({Box{10, 0, 10, 100}}, s));
    EXPECT_FALSE(paper_fit_extent({}, s));
    EXPECT_FALSE(paper_fit_extent({around(100, 100)}, std::nullopt));
}

TEST(JwwImportReport, TheLineTellsWhatTheImportDid) {
    JwwStats s;
    s.counters.lines = 1234;
    s.counters.texts = 5;
    s.main_scale = 100;
    s.version = 600;
    EXPECT_EQ(jww_import_report(s),
              "JWW を読み込みました (Jw_cad 内部版 600・縮尺 1:100): 線 1,234・文字 5 — 保存は DXF 形式 (名前を付けて保存)");

    // Against the main scale of 100 only the group at 50 is reported as different; the group at
    // 1:1 is not mentioned.
    s.groups = {{0, "", 1.0, 3}, {1, "", 50.0, 3}, {2, "", 100.0, 3}};
    s.hidden.groups = {4, 5};
    s.hidden.entities = 3000;
    s.counters.skipped = 1500;
    s.counters.exploded = 12;
    s.counters.jw_markup = 2;
    s.warnings = {"w1"};
    EXPECT_EQ(jww_import_report(s),
              "JWW を読み込みました (Jw_cad 内部版 600・縮尺 1:100): 線 1,234・文字 5"
              "・ブロック参照 12 個は分解して図形に (編集・採寸のため)"
              " — 縮尺の違うグループあり (1:50): その部分の長さは 1:100 で換算"
              " — Jw_cad で非表示のグループ 2 (図形 3,000) は読んでいません"
              " — 文字の書式記号 2 個を ㎡・上付きなどに直しました"
              " — 未対応 1500 個 (円ソリッド・仮点・画像など) は省略"
              " | w1 — 保存は DXF 形式 (名前を付けて保存)");

    // With no version set the report shows a question mark, and with main_scale left at its
    // default it takes the scale from the scale field.
    JwwStats bare;
    bare.scale = 30;
    bare.hidden.layers = {{1, 2}};
    bare.hidden.entities = 1;
    EXPECT_EQ(jww_import_report(bare), "JWW を読み込みました (Jw_cad 内部版 ?・縮尺 1:30):  — Jw_cad で非表示のレイヤ 1 (図形 1) は読んでいません"
                                       " — 保存は DXF 形式 (名前を付けて保存)");
    EXPECT_EQ(jww_import_report(JwwStats{}), "JWW を読み込みました — 保存は DXF 形式 (名前を付けて保存)");
}

} // namespace
} // namespace pelmio

namespace pelmio {
namespace {

/// A JWW file written with the given group scales, write group and lines per
/// group, read back as the window reads it.
JwwStats stats_of_file(const std::string& name, const std::map<int, double>& scales, int write_glay,
                       const std::map<int, int>& lines_per_group) {
    test::HeaderSpec h;
    // Groups not named in the map keep the scale 1 of HeaderSpec.
    for (const auto& [group, scale] : scales) h.group_scale[static_cast<std::size_t>(group)] = scale;
    h.write_glay = static_cast<std::uint32_t>(write_glay);
    // Only the write group gets a name, so PLAN in an expected text identifies that group.
    h.group_names[write_glay] = "PLAN";
    test::JwwWriter w;
    w.header(h);
    // The total is summed first because the count stands before the lines in the file.
    int total = 0;
    for (const auto& [group, n] : lines_per_group) total += n;
    w.count(static_cast<std::uint32_t>(total));
    for (const auto& [group, n] : lines_per_group)
        for (int i = 0; i < n; ++i) w.sen(test::line(0, i, 10, i, test::on(group, 0)));
    w.count(0);
    // The case name becomes the file name, so the cases of a test do not overwrite each other.
    const std::filesystem::path path = std::filesystem::temp_directory_path() / (name + ".jww");
    w.save(path.string());
    const std::unique_ptr<dxf::Document> doc = read_jww(path.string());
    std::filesystem::remove(path);
    const std::optional<JwwStats> stats = jww_stats(*doc);
    // Throwing fails the calling test with a clear message, which a function returning a value
    // could not do with ASSERT.
    if (!stats) throw std::runtime_error("no statistics attached");
    return *stats;
}

TEST(JwwDrawingScale, EachWayAFileStoresItsScalesGivesTheConvertedScaleAndSaysWhich) {
    struct Case {
        const char* name;
        std::map<int, double> scales;
        int write_glay;
        std::map<int, int> lines;
        double denominator;
        const char* source;
    };
    // The scale of the write group wins when it holds most lines (5 of 7) and loses when it holds
    // few (2 of 7). A group at 1:1 is passed over even with 9 of 13 lines, unless the lines lie
    // only in groups at 1:1. With no objects at all the write group decides alone.
    const Case cases[] = {
        {"one_scale", {{0, 100.0}, {1, 100.0}}, 0, {{0, 3}, {1, 2}}, 100.0, "すべてのグループに共通の縮尺"},
        {"write_group_holds_most", {{0, 50.0}, {1, 100.0}}, 0, {{0, 5}, {1, 2}}, 50.0,
         "作図中のレイヤグループ 0「PLAN」の縮尺（縮尺の違うグループあり）"},
        {"write_group_holds_few", {{1, 100.0}, {2, 50.0}}, 2, {{1, 5}, {2, 2}}, 100.0,
         "1:1 のグループを除いて図形の最も多いグループの縮尺（作図中のレイヤグループ 2「PLAN」は 1:50）"},
        // A title block drawn at 1:1 holds the most objects and is passed over.
        {"title_block_at_one", {{0, 1.0}, {11, 200.0}}, 0, {{0, 9}, {11, 4}}, 200.0,
         "1:1 のグループを除いて図形の最も多いグループの縮尺（作図中のレイヤグループ 0「PLAN」は 1:1）"},
        {"everything_at_one", {}, 0, {{0, 2}, {3, 2}}, 1.0, "すべてのグループに共通の縮尺"},
        {"objects_only_at_one", {{5, 30.0}}, 5, {{0, 2}}, 1.0,
         "図形のあるグループの縮尺（作図中のレイヤグループ 5「PLAN」は 1:30）"},
        {"no_objects", {{4, 30.0}}, 4, {}, 30.0, "作図中のレイヤグループ 4「PLAN」の縮尺（図形なし）"},
    };
    for (const Case& c : cases) {
        const JwwStats stats = stats_of_file(c.name, c.scales, c.write_glay, c.lines);
        const JwwDrawingScale got = jww_drawing_scale(stats);
        EXPECT_EQ(got.denominator, c.denominator) << c.name;
        EXPECT_EQ(got.source, c.source) << c.name;
        // The shown scale is the one every coordinate was converted with.
        EXPECT_EQ(got.denominator, stats.main_scale) << c.name;
    }
}

// NaN and -5 are both refused as scales, which leaves 1. The write group 99 is shown as F, the
// hexadecimal digit of 15, the last group, and its scale is given as unknown.
TEST(JwwDrawingScale, StatisticsWithoutAUsableScaleShowOneToOne) {
    JwwStats stats;
    stats.main_scale = std::numeric_limits<double>::quiet_NaN();
    stats.scale = -5.0;
    stats.write_glay = 99;
    const JwwDrawingScale got = jww_drawing_scale(stats);
    EXPECT_EQ(got.denominator, 1.0);
    EXPECT_EQ(got.source, "図形のあるグループの縮尺（作図中のレイヤグループ F は 不明）");
}

} // namespace
} // namespace pelmio
