// End-point snapping and the collinear gap merge: the cases a drafter meets
// (corners that miss, dashed runs), and both checked against a plain
// all-pairs reading of their rules on random line work.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "modules/pdf/pdf_vectorizer/geometry.h"

namespace pelmio::pdf_vectorizer {
namespace {

LineRecord dash_record(Point a, Point b, std::string layer = "PDF_000000_018") {
    return LineRecord{{a, b}, std::move(layer), 0, std::nullopt};
}

TEST(PdfEndpointSnap, ClustersAreTransitiveAndMoveToTheirMean) {
    // Three ends 1.5 apart at a tolerance of 2: one cluster, though the outer two are 3 apart.
    std::vector<Segment> lines{{{0, 0}, {0, 50}}, {{1.5, 0}, {30, -40}}, {{3, 0}, {3, 80}}, {{100, 100}, {200, 100}}};
    const SnapResult r = snap_endpoints_globally(lines, 2.0);
    EXPECT_EQ(r.clusters, 1);
    ASSERT_EQ(r.lines.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.lines[static_cast<std::size_t>(i)].a, (Point{1.5, 0})) << i;
    EXPECT_EQ(r.lines[0].b, (Point{0, 50}));
    EXPECT_EQ(r.lines[3], lines[3]);

    struct Case {
        const char* what;
        Point a, b;
        double tol;
        int clusters;
    };
    for (const Case& c : {Case{"exactly the tolerance apart", {0, 0}, {2, 0}, 2.0, 1},
                          Case{"across a cell boundary", {1.9, 1.9}, {2.1, 2.1}, 2.0, 1},
                          Case{"negative coordinates", {-0.1, -0.1}, {0.1, 0.1}, 0.5, 1},
                          Case{"just beyond", {0, 0}, {2.0001, 0}, 2.0, 0}}) {
        const SnapResult s = snap_endpoints_globally({{c.a, {500, 500}}, {c.b, {-500, 900}}}, c.tol);
        EXPECT_EQ(s.clusters, c.clusters) << c.what;
    }
    EXPECT_EQ(snap_endpoints_globally(std::vector<Segment>{}, 2.0).clusters, 0);

    // Cells too many to number in 64 bits: the far-apart way finds the same pair.
    const SnapResult far = snap_endpoints_globally({{{3e8, 3e8}, {-3e8, -3e8}}, {{3e8 + 5e-11, 3e8}, {0, 0}}}, 1e-10);
    EXPECT_EQ(far.clusters, 1);
    EXPECT_EQ(far.lines[0].a, far.lines[1].a);
    EXPECT_EQ(far.lines[0].b, (Point{-3e8, -3e8}));
}

TEST(PdfEndpointSnap, RecordsKeepLayerColourAndTriple) {
    AttrTriple triple{"壁", pdf_layers::DashPattern{6, -3}, 0.35};
    std::vector<LineRecord> records{LineRecord{{{0, 0}, {10, 0}}, "PDF_FF0000_035", 0xFF0000, triple},
                                    LineRecord{{{10.5, 0.5}, {10, 20}}, "PDF_000000_018", 0, std::nullopt}};
    EXPECT_EQ(snap_endpoints_globally(records, 1.0), 1);
    EXPECT_EQ(records[0].line.b, (Point{10.25, 0.25}));
    EXPECT_EQ(records[1].line.a, (Point{10.25, 0.25}));
    EXPECT_EQ(records[0].layer, "PDF_FF0000_035");
    EXPECT_EQ(records[0].color, 0xFF0000);
    EXPECT_EQ(records[0].attrs, triple);
    EXPECT_FALSE(records[1].attrs);
}

/// The snap of `lines` at `tol` against a plain all-pairs reading of its rules.
void expect_all_pairs_agree(const std::vector<Segment>& lines, double tol, int least_clusters) {
    const SnapResult got = snap_endpoints_globally(lines, tol);

    const std::size_t n = lines.size() * 2;
    const auto point = [&](std::size_t i) { return i % 2 == 0 ? lines[i / 2].a : lines[i / 2].b; };
    std::vector<std::size_t> group(n);
    std::iota(group.begin(), group.end(), 0);
    const auto root = [&](std::size_t i) {
        while (group[i] != i) i = group[i];
        return i;
    };
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (std::hypot(point(i).x - point(j).x, point(i).y - point(j).y) <= tol) {
                const std::size_t a = root(i), b = root(j);
                group[std::max(a, b)] = std::min(a, b);
            }
        }
    }
    std::map<std::size_t, std::vector<std::size_t>> members;
    for (std::size_t i = 0; i < n; ++i) members[root(i)].push_back(i);
    int clusters = 0;
    for (const auto& [r, m] : members) {
        if (m.size() < 2) continue;
        ++clusters;
        Point mean{0, 0};
        for (const std::size_t i : m) mean = {mean.x + point(i).x, mean.y + point(i).y};
        mean = {mean.x / static_cast<double>(m.size()), mean.y / static_cast<double>(m.size())};
        for (const std::size_t i : m) {
            const Point moved = i % 2 == 0 ? got.lines[i / 2].a : got.lines[i / 2].b;
            EXPECT_NEAR(moved.x, mean.x, 1e-9);
            EXPECT_NEAR(moved.y, mean.y, 1e-9);
        }
    }
    EXPECT_GT(clusters, least_clusters);
    EXPECT_EQ(got.clusters, clusters);
}

TEST(PdfEndpointSnap, AgreesWithAllPairs) {
    // Random line work, and the same few lines drawn over themselves forty
    // times, as a page whose content repeats: its cells are crowded with
    // copies, which are told apart before the pairs are compared.
    std::mt19937 rng(87);
    std::uniform_real_distribution<double> coord(0, 60);
    std::vector<Segment> random_lines, copied;
    for (int i = 0; i < 1500; ++i) random_lines.push_back({{coord(rng), coord(rng)}, {coord(rng), coord(rng)}});
    for (int copy = 0; copy < 40; ++copy)
        for (int i = 0; i < 150; ++i) copied.push_back(random_lines[static_cast<std::size_t>(i)]);
    for (const std::vector<Segment>* input : {&random_lines, &copied})
        expect_all_pairs_agree(*input, 0.7, input == &random_lines ? 100 : 20);
}

TEST(PdfGapMerge, BridgesDashesOnlyWhereTheRulesAllow) {
    struct Case {
        const char* what;
        std::vector<LineRecord> records;
        double small_gap;
        GapMergeKey key;
        int bridged;
    };
    const auto pair_with_gap = [](double gap, std::string second_layer = "PDF_000000_018") {
        return std::vector<LineRecord>{dash_record({0, 0}, {10, 0}),
                                       dash_record({10 + gap, 0}, {20 + gap, 0}, std::move(second_layer))};
    };
    const GapMergeKey by_side = [](const LineRecord& r) { return std::to_string(r.line.a.x > 5); };
    std::vector<LineRecord> shared_end = pair_with_gap(4);
    shared_end.push_back(dash_record({14, 0}, {14, 30}));  // a T on the second dash's start
    const Case cases[] = {
        {"4 mm gap between 10 mm dashes", pair_with_gap(4), 1.0, {}, 1},
        {"6 mm gap is above half the shorter dash", pair_with_gap(6), 1.0, {}, 0},
        {"6 mm gap within a small gap of 7", pair_with_gap(6), 7.0, {}, 1},
        {"another layer", pair_with_gap(4, "PDF_FF0000_018"), 1.0, {}, 0},
        {"another key", pair_with_gap(4), 1.0, by_side, 0},
        {"an end shared with a third line", shared_end, 1.0, {}, 0},
        {"parallel but offset", {dash_record({0, 0}, {10, 0}), dash_record({14, 0.5}, {24, 0.5})}, 1.0, {}, 0},
        {"at an angle", {dash_record({0, 0}, {10, 0}), dash_record({14, 0}, {24, 1})}, 1.0, {}, 0},
        {"beyond the largest gap", pair_with_gap(60), 100.0, {}, 0},
    };
    for (const Case& c : cases) {
        const GapMergeResult r = merge_gap_collinear(c.records, 50.0, 1.0, c.small_gap, c.key);
        EXPECT_EQ(r.bridged, c.bridged) << c.what;
        EXPECT_EQ(r.records.size(), c.records.size() - static_cast<std::size_t>(c.bridged)) << c.what;
    }
}

TEST(PdfGapMerge, SharedEndsAreToldAnywhereOnTheSheet) {
    // Whether an end is shared is read from its 0.01 key, and the keys are
    // packed one way near the origin and another far from it: a key on the
    // negative side must not be taken for another, nor one 0.01 apart.
    struct Case {
        const char* what;
        Point offset;
    };
    const Case cases[] = {
        {"at the origin", {0, 0}},
        {"left of and below the origin", {-3000, -4000}},
        {"just inside 20 km", {-19999000, 19999000}},
        {"beyond 20 km", {25000000, -31000000}},
        {"a thousand km off", {1e9, 1e9}},
    };
    for (const Case& c : cases) {
        const auto at = [&](double x, double y) { return Point{c.offset.x + x, c.offset.y + y}; };
        std::vector<LineRecord> records{dash_record(at(0, 0), at(10, 0)), dash_record(at(14, 0), at(24, 0))};
        EXPECT_EQ(merge_gap_collinear(records, 50.0, 1.0).bridged, 1) << c.what;
        records.push_back(dash_record(at(14, 0), at(14, 30)));  // a T on the second dash's start
        EXPECT_EQ(merge_gap_collinear(records, 50.0, 1.0).bridged, 0) << c.what;
        records.back() = dash_record(at(14, 0.01), at(14, 30));  // a T 0.01 beside it
        EXPECT_EQ(merge_gap_collinear(records, 50.0, 1.0).bridged, 1) << c.what;
    }
}

TEST(PdfGapMerge, JoinedRecordKeepsItsOwnFieldsAndSpansBoth) {
    const AttrTriple triple{"破線", pdf_layers::DashPattern{6, -3}, 0.18};
    std::vector<LineRecord> records{LineRecord{{{0, 0}, {10, 0}}, "L", 0x112233, triple},
                                    LineRecord{{{24, 0}, {14, 0}}, "L", 0x445566, std::nullopt},
                                    LineRecord{{{0, 40}, {10, 40}}, "L", 7, std::nullopt}};
    const GapMergeResult r = merge_gap_collinear(records, 500.0, 1.0);
    ASSERT_EQ(r.bridged, 1);
    ASSERT_EQ(r.records.size(), 2u);
    EXPECT_EQ(r.records[0].line, (Segment{{0, 0}, {24, 0}}));  // the far end of the reversed dash
    EXPECT_EQ(r.records[0].color, 0x112233);
    EXPECT_EQ(r.records[0].attrs, triple);
    EXPECT_EQ(r.records[1], records[2]);
    EXPECT_EQ(merge_gap_collinear({}, 500.0, 1.0).bridged, 0);
}

TEST(PdfGapMerge, RepeatedPassesCloseARunOfDashes) {
    std::vector<LineRecord> run;
    for (int i = 0; i < 20; ++i) run.push_back(dash_record({i * 9.0, 3.0}, {i * 9.0 + 6, 3.0}));
    int passes = 0, bridged = 0;
    for (; passes < GAP_MERGE_ITERATIONS; ++passes) {
        GapMergeResult r = merge_gap_collinear(std::move(run), 500.0, 1.0);
        run = std::move(r.records);
        bridged += r.bridged;
        if (r.bridged == 0) break;
    }
    EXPECT_EQ(bridged, 19);
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0].line, (Segment{{0, 3}, {177, 3}}));
}

// The pass exactly as its rules read: one grid of cell side max_gap, cells in
// the order first filled, candidates column by column, the first one joined.
GapMergeResult gap_merge_by_the_rules(std::vector<LineRecord> recs, double max_gap, double tol_deg, double small) {
    const std::size_t n = recs.size();
    std::map<std::pair<long long, long long>, int> key_count;
    const auto end_of = [&](std::size_t r, int w) -> Point& { return w == 0 ? recs[r].line.a : recs[r].line.b; };
    const auto key = [](const Point& p) { return std::make_pair(std::llround(p.x * 100), std::llround(p.y * 100)); };
    for (std::size_t r = 0; r < n; ++r) {
        for (int w = 0; w < 2; ++w) ++key_count[key(end_of(r, w))];
    }
    struct Entry {
        std::size_t r;
        int w;
        Point p;
    };
    std::map<std::pair<long long, long long>, std::vector<Entry>> grid;
    std::vector<std::pair<long long, long long>> first_filled;
    for (std::size_t r = 0; r < n; ++r) {
        for (int w = 0; w < 2; ++w) {
            const Point p = end_of(r, w);
            if (key_count[key(p)] != 1) continue;
            const auto cell = std::make_pair(static_cast<long long>(std::floor(p.x / max_gap)),
                                             static_cast<long long>(std::floor(p.y / max_gap)));
            if (!grid.contains(cell)) first_filled.push_back(cell);
            grid[cell].push_back({r, w, p});
        }
    }
    std::vector<bool> dead(n, false);
    GapMergeResult out;
    const auto length = [&](std::size_t r) {
        return std::hypot(recs[r].line.b.x - recs[r].line.a.x, recs[r].line.b.y - recs[r].line.a.y);
    };
    for (const auto& cell : first_filled) {
        for (const Entry& a : grid[cell]) {
            if (dead[a.r]) continue;
            bool joined = false;
            for (long long dx = -1; dx <= 1 && !joined; ++dx) {
                for (long long dy = -1; dy <= 1 && !joined; ++dy) {
                    const auto it = grid.find({cell.first + dx, cell.second + dy});
                    if (it == grid.end()) continue;
                    for (const Entry& b : it->second) {
                        if (b.r == a.r || dead[b.r] || recs[a.r].layer != recs[b.r].layer) continue;
                        const double d = std::hypot(a.p.x - b.p.x, a.p.y - b.p.y);
                        if (d > max_gap || d * d < 1e-9) continue;
                        if (d > small && d > 0.5 * std::min(length(a.r), length(b.r))) continue;
                        if (!angles_collinear(line_angle(recs[a.r]), line_angle(recs[b.r]), tol_deg)) continue;
                        if (!angles_collinear(line_angle(recs[a.r]), line_angle(Segment{b.p, a.p}), tol_deg)) continue;
                        end_of(a.r, a.w) = end_of(b.r, 1 - b.w);
                        dead[b.r] = true;
                        ++out.bridged;
                        joined = true;
                        break;
                    }
                }
            }
        }
    }
    for (std::size_t r = 0; r < n; ++r) {
        if (!dead[r]) out.records.push_back(recs[r]);
    }
    return out;
}

TEST(PdfGapMerge, AgreesWithThePlainReadingOfItsRules) {
    // Dashed runs in four directions, dashes of mixed length, some runs on a
    // second layer, crossing one another, plus long lines: the short lines
    // take the fine grid and the long ones the coarse, and crowded cells are
    // cut finer than sparse ones.
    std::mt19937 rng(8711);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<LineRecord> records;
    for (int run = 0; run < 300; ++run) {
        const double x0 = unit(rng) * 3000, y0 = unit(rng) * 3000;
        const double angle = (run % 4) * std::numbers::pi / 4 + (unit(rng) - 0.5) * 0.01;
        const double dash = 2 + unit(rng) * 40, gap = 0.2 + unit(rng) * dash * 0.7;
        const std::string layer = run % 3 == 0 ? "B" : "A";
        double s = 0;
        for (int k = 0; k < 12; ++k) {
            const double len = dash * (0.5 + unit(rng));
            const Point a{x0 + s * std::cos(angle), y0 + s * std::sin(angle)};
            const Point b{x0 + (s + len) * std::cos(angle), y0 + (s + len) * std::sin(angle)};
            records.push_back(k % 2 == 0 ? dash_record(a, b, layer) : dash_record(b, a, layer));
            s += len + gap;
        }
    }
    for (int i = 0; i < 200; ++i) {
        const Point a{unit(rng) * 3000, unit(rng) * 3000};
        const double t = unit(rng) * 2 * std::numbers::pi, len = 300 + unit(rng) * 900;
        records.push_back(dash_record(a, {a.x + len * std::cos(t), a.y + len * std::sin(t)}, "A"));
    }
    // The same drawing again with every third run moved far off: cells too
    // far apart for a table over their box are numbered by a hash instead.
    std::vector<LineRecord> scattered = records;
    for (std::size_t i = 0; i < scattered.size(); i += 36) {
        for (std::size_t k = i; k < i + 12 && k < scattered.size(); ++k) {
            scattered[k].line.a.x += 4e9;
            scattered[k].line.b.x += 4e9;
            scattered[k].line.a.y -= 7e9;
            scattered[k].line.b.y -= 7e9;
        }
    }
    // Five such drawings side by side after a lone line on a layer of its
    // own, some with their layers swapped or renamed: a page this large is
    // read in parts on several threads, each part numbering the layers in
    // the order it meets them, and ends of one drawing read by different
    // parts must still compare by name.
    std::vector<LineRecord> large{dash_record({-9000, -9000}, {-8000, -9000}, "Z")};
    for (int copy = 0; copy < 5; ++copy) {
        for (LineRecord r : records) {
            r.line.a.x += copy * 4000;
            r.line.b.x += copy * 4000;
            if (copy % 2 == 1) r.layer = r.layer == "A" ? "B" : "A";
            if (copy >= 2) r.layer += std::to_string(copy % 3);
            large.push_back(std::move(r));
        }
    }
    const std::vector<double> every_gap{500.0, 60.0, 5.0}, one_gap{60.0};
    for (const auto& [input, gaps] : {std::pair{&records, &every_gap}, {&scattered, &every_gap}, {&large, &one_gap}}) {
        for (const double max_gap : *gaps) {
            const GapMergeResult got = merge_gap_collinear(*input, max_gap, 1.0, 1.0);
            const GapMergeResult want = gap_merge_by_the_rules(*input, max_gap, 1.0, 1.0);
            EXPECT_GT(want.bridged, 100) << max_gap;
            EXPECT_EQ(got.bridged, want.bridged) << max_gap;
            ASSERT_EQ(got.records.size(), want.records.size()) << max_gap;
            for (std::size_t i = 0; i < got.records.size(); ++i) {
                EXPECT_EQ(got.records[i], want.records[i]) << max_gap << " " << i;
            }
        }
    }
    // Lines whose ends are no numbers, among the large page's: their ends
    // have no key, so they stay as they are, and the rest join as
    // without them, whichever part of the page they fall in; an end at the
    // origin, whose key is all zeros, is still free and joins.
    large.push_back(dash_record({-20, -50}, {0, 0}, "A"));
    large.push_back(dash_record({2, 5}, {12, 30}, "A"));
    std::vector<LineRecord> with_far;
    const double nowhere = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t i = 0; i < large.size(); ++i) {
        if (i % 4999 == 17) with_far.push_back(dash_record({nowhere, 0}, {nowhere, 5}, "A"));
        with_far.push_back(large[i]);
    }
    const GapMergeResult plain = merge_gap_collinear(large, 60.0, 1.0, 1.0);
    EXPECT_EQ(plain.records.back().line, (Segment{{-20, -50}, {12, 30}}));
    GapMergeResult far = merge_gap_collinear(with_far, 60.0, 1.0, 1.0);
    EXPECT_EQ(far.bridged, plain.bridged);
    const auto off_sheet = [](const LineRecord& r) { return std::isnan(r.line.a.x); };
    EXPECT_EQ(std::count_if(far.records.begin(), far.records.end(), off_sheet), 4);
    std::erase_if(far.records, off_sheet);
    EXPECT_EQ(far.records, plain.records);
}

TEST(PdfGapMerge, RepeatedPassesGiveWhatPassesOneByOneGive) {
    // Runs whose dashes join in chains over several passes, dashes keyed
    // apart by a key function, long lines in every direction crowding each
    // end's neighbourhood, and ends that become free only once a record
    // sharing their point is joined away: the later passes look again at
    // the changed ends alone, and must still find every join.
    std::mt19937 rng(105);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<LineRecord> records;
    for (int run = 0; run < 200; ++run) {
        const double x0 = unit(rng) * 2000, y0 = unit(rng) * 2000;
        const double angle = unit(rng) * std::numbers::pi;
        double s = 0;
        for (int k = 0; k < 16; ++k) {
            const double len = 5 + unit(rng) * 20;
            const Point a{x0 + s * std::cos(angle), y0 + s * std::sin(angle)};
            const Point b{x0 + (s + len) * std::cos(angle), y0 + (s + len) * std::sin(angle)};
            records.push_back(dash_record(k % 3 == 0 ? b : a, k % 3 == 0 ? a : b, run % 5 == 0 ? "B" : "A"));
            if (k == 7) records.push_back(dash_record(b, {b.x + 3, b.y + 40}));  // a T that is not free
            s += len + 0.5 + unit(rng) * 3;
        }
    }
    for (int i = 0; i < 3000; ++i) {
        const Point a{unit(rng) * 2000, unit(rng) * 2000};
        records.push_back(dash_record(a, {unit(rng) * 2000, unit(rng) * 2000}));
    }
    const GapMergeKey by_layer_length = [](const LineRecord& r) { return r.layer + (r.line.a.x < 1000 ? "w" : "e"); };
    for (const GapMergeKey& key : {GapMergeKey(), by_layer_length}) {
        for (const double max_gap : {500.0, 8.0}) {
            std::vector<LineRecord> one_by_one = records;
            int bridged = 0, passes = 0;
            for (; passes < 10; ++passes) {
                GapMergeResult r = merge_gap_collinear(std::move(one_by_one), max_gap, 1.0, 1.0, key);
                one_by_one = std::move(r.records);
                bridged += r.bridged;
                if (r.bridged == 0) break;
            }
            EXPECT_GE(passes, 3) << max_gap;
            const GapMergeResult got = merge_gap_passes(records, max_gap, 1.0, 1.0, key, 10);
            EXPECT_EQ(got.bridged, bridged) << max_gap;
            ASSERT_EQ(got.records.size(), one_by_one.size()) << max_gap;
            for (std::size_t i = 0; i < got.records.size(); ++i)
                ASSERT_EQ(got.records[i], one_by_one[i]) << max_gap << " " << i;
        }
    }
}

} // namespace
} // namespace pelmio::pdf_vectorizer
