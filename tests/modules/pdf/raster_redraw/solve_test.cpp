// The written dimensions of a scanned page: the reading order, the
// candidates of both page orientations (OCR by a scripted stand-in, the
// vision model by a fake server on 127.0.0.1), the scale-consistency gate
// and the least-squares solve of an axis.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

#include <opencv2/imgproc.hpp>

#include "modules/pdf/local_http/local_http.h"
#include "modules/pdf/raster_redraw/solve.h"
#include "tests/fake_http_server.h"
#include "tests/modules/pdf/ocr_jp/fake_engine.h"

namespace pelmio::raster_redraw {
namespace solve_test {

const double NaN = std::numeric_limits<double>::quiet_NaN();

std::vector<AxisCluster> clusters_at(const std::string& axis, const std::vector<double>& positions) {
    std::vector<AxisCluster> out;
    for (std::size_t k = 0; k < positions.size(); ++k) {
        AxisCluster c;
        c.axis = axis;
        c.pos_px = positions[k];
        c.index = static_cast<int>(k);
        out.push_back(c);
    }
    return out;
}

DimCandidate cand(const std::string& axis, double t1, double t2, double value, double line = 50.0) {
    return {axis, t1, t2, value, line, t2 - t1};
}

TEST(RedrawGate, KeepsTheReadingsNearTheMedianScale) {
    // Implied scales 0.50, 0.51, 0.52, 0.49 and 0.80 mm/px: the median is
    // 0.51, the 0.80 reading deviates by about 0.57 and goes.
    const auto v = clusters_at("v", {100, 200, 300, 400, 500, 600});
    const std::vector<DimCandidate> cands = {cand("v", 101, 199, 50), cand("v", 200, 300, 51),
                                             cand("v", 300, 300 + 100, 52), cand("v", 400, 500, 49),
                                             cand("v", 500, 600, 80)};
    const GateResult g = gate_dims(cands, v, {}, std::nullopt, 300);
    ASSERT_EQ(g.constraints.size(), 4u);
    EXPECT_EQ(g.stats["n_cands"], 5);
    EXPECT_EQ(g.stats["n_matched"], 5);
    EXPECT_EQ(g.stats["rejected"], 1);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(g.constraints[k].i, static_cast<int>(k));
        EXPECT_EQ(g.constraints[k].j, static_cast<int>(k) + 1);
        EXPECT_DOUBLE_EQ(g.constraints[k].span_px, 100.0);  // between the clusters, not the ticks
    }
    ASSERT_TRUE(g.scale);
    EXPECT_DOUBLE_EQ(*g.scale, (50.0 + 51 + 52 + 49) / 400.0);
    EXPECT_DOUBLE_EQ(g.stats["s_mm_per_px"].get<double>(), 0.505);
}

TEST(RedrawGate, BindsATickToTheLineTheSharedScaleAgreesWith) {
    // Three readings agree on 10 mm/px; a fourth, 2000 mm from the line at
    // 700, has its far tick between lines near 900. Bound to the nearest,
    // 906 → 910 would read 210 px, 4.8 % off: inside the scale gate, and
    // the solve would then drag a correct line 10 px.
    struct Case {
        const char* what;
        std::vector<double> near_900;
        double tick;
        double value;
        std::optional<double> bound_to;  // the cluster the far end binds to; none: rejected
        int rebound;
    };
    const Case cases[] = {
        {"two faces, the nearer one 10 px long", {900, 910}, 906, 2000, 900, 1},
        {"two faces, the nearer one agrees", {900, 910}, 903, 2000, 900, 0},
        {"only the wrong line within reach", {910}, 906, 2000, std::nullopt, 0},
        {"a line 3 px off, as paper moves it", {903}, 906, 2000, 903, 0},
        {"both within the margin of each other", {898, 902}, 901, 2000, 902, 0},
        // 14 % off: inside the scale gate, but no pair stands near 180 px.
        {"a misread value no pair agrees with", {900, 910}, 906, 1800, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        std::vector<double> positions = {100, 300, 500, 700};
        positions.insert(positions.end(), c.near_900.begin(), c.near_900.end());
        auto v = clusters_at("v", positions);
        const std::vector<DimCandidate> cands = {cand("v", 101, 299, 2000), cand("v", 301, 499, 2000),
                                                 cand("v", 499, 701, 2000), cand("v", 700, c.tick, c.value)};
        const GateResult g = gate_dims(cands, v, {}, std::nullopt, 300);
        EXPECT_EQ(g.stats["n_matched"], 4) << c.what;
        EXPECT_EQ(g.stats["rebound"], c.rebound) << c.what;
        ASSERT_EQ(g.constraints.size(), c.bound_to ? 4u : 3u) << c.what;
        ASSERT_TRUE(g.scale);
        if (!c.bound_to) {
            EXPECT_DOUBLE_EQ(*g.scale, 10.0) << c.what;
            continue;
        }
        const DimConstraint& far = g.constraints.back();
        EXPECT_EQ(far.i, 3) << c.what;
        EXPECT_DOUBLE_EQ(v[static_cast<std::size_t>(far.j)].pos_px, *c.bound_to) << c.what;
        EXPECT_DOUBLE_EQ(far.span_px, *c.bound_to - 700) << c.what;
        // Solved at the readings' scale, no line moves onto its neighbour.
        solve_axis(v, g.constraints, *g.scale);
        for (const AxisCluster& k : v)
            EXPECT_NEAR(k.pos_mm / *g.scale, k.pos_px, 2.0) << c.what << ": the line at " << k.pos_px;
    }
}

TEST(RedrawGate, TwoReadingsAreBoundToTheirNearestClusters) {
    // Without a scale shared by three readings there is nothing to bind by.
    const auto v = clusters_at("v", {100, 300, 500, 510});
    const GateResult g = gate_dims({cand("v", 101, 299, 2000), cand("v", 300, 506, 2000)}, v, {}, std::nullopt, 300);
    ASSERT_EQ(g.constraints.size(), 2u);
    EXPECT_EQ(g.constraints[1].j, 3);
    EXPECT_FALSE(g.stats.contains("rebound"));
}

TEST(RedrawGate, MatchesTicksWithinNinePixels) {
    const auto v = clusters_at("v", {100, 400});
    struct Case {
        double t1, t2;
        bool matched;
    };
    for (const Case& c : {Case{91, 409, true}, Case{90.5, 400, false}, Case{100, 409.5, false},
                          Case{109, 391, true}}) {
        const GateResult g = gate_dims({cand("v", c.t1, c.t2, 3000)}, v, {}, std::nullopt, 300);
        EXPECT_EQ(g.stats["n_matched"], c.matched ? 1 : 0) << c.t1 << " " << c.t2;
        EXPECT_EQ(g.scale.has_value(), c.matched);
    }
}

TEST(RedrawGate, DropsReadingsWithoutTwoDistinctClusters) {
    const auto v = clusters_at("v", {100, 108, 400});
    const auto h = clusters_at("h", {50, 350});
    const std::vector<DimCandidate> cands = {
        cand("v", 99, 103, 3000),     // both ends on the cluster at 100
        cand("v", 100, 108, 3000),    // clusters 8 px apart: one wall's two faces
        cand("h", 100, 400, 3000),    // the other axis: no horizontal cluster at 400 or 100
        cand("v", NaN, 400, 3000),    // not finite
        cand("v", 100, 400, NaN),
        cand("x", 100, 400, 3000),    // no such axis
    };
    const GateResult g = gate_dims(cands, v, h, 100.0, 300);
    EXPECT_EQ(g.stats["n_cands"], 6);
    EXPECT_EQ(g.stats["n_matched"], 0);
    EXPECT_EQ(g.stats["rejected"], 0);
    EXPECT_TRUE(g.constraints.empty());
    EXPECT_FALSE(g.scale);
    EXPECT_FALSE(g.stats.contains("s_mm_per_px"));
}

TEST(RedrawGate, EqualDistancesTakeTheEarlierCluster) {
    const auto v = clusters_at("v", {100, 110, 400});
    const GateResult g = gate_dims({cand("v", 105, 400, 3000)}, v, {}, std::nullopt, 300);
    ASSERT_EQ(g.constraints.size(), 1u);
    EXPECT_EQ(g.constraints[0].i, 0);
    EXPECT_EQ(g.constraints[0].j, 2);
}

TEST(RedrawGate, TwoDisagreeingReadings) {
    // 0.5 mm/px over 300 px and 0.8 mm/px over 100 px; at 300 dpi 1:6 is
    // 0.508 mm/px, 1:9.5 is 0.804 mm/px, 1:30 is 2.54 mm/px.
    const auto h = clusters_at("h", {100, 400, 500});
    const std::vector<DimCandidate> cands = {cand("h", 100, 400, 150), cand("h", 400, 500, 80)};
    struct Case {
        std::optional<double> denom;
        std::vector<double> kept_values;
    };
    const Case cases[] = {
        {std::nullopt, {150}},  // no title block: the one over the wider span
        {6.0, {150}},
        {9.5, {80}},
        {30.0, {}},  // neither near the title block: no scale at all
    };
    for (const Case& c : cases) {
        const GateResult g = gate_dims(cands, {}, h, c.denom, 300);
        std::vector<double> kept;
        for (const DimConstraint& k : g.constraints) kept.push_back(k.value_mm);
        EXPECT_EQ(kept, c.kept_values) << c.denom.value_or(0);
        EXPECT_EQ(g.stats["rejected"], 2 - static_cast<int>(kept.size()));
        EXPECT_EQ(g.scale.has_value(), !kept.empty());
    }
    // Agreeing within 15 %: both kept, the scale their span-weighted mean.
    const GateResult both = gate_dims({cand("h", 100, 400, 150), cand("h", 400, 500, 55)}, {}, h, 30.0, 300);
    EXPECT_EQ(both.constraints.size(), 2u);
    ASSERT_TRUE(both.scale);
    EXPECT_DOUBLE_EQ(*both.scale, 205.0 / 400.0);
}

TEST(RedrawGate, OneReadingGivesTheScaleWhateverTheTitleSays) {
    const auto v = clusters_at("v", {100, 400});
    const GateResult g = gate_dims({cand("v", 100, 400, 900)}, v, {}, 100.0, 300);
    ASSERT_TRUE(g.scale);
    EXPECT_DOUBLE_EQ(*g.scale, 3.0);
    EXPECT_EQ(g.stats["rejected"], 0);
}

TEST(RedrawSolve, WithoutConstraintsEveryClusterStaysAtItsMeasuredPlace) {
    auto v = clusters_at("v", {12.5, 300, 2999});
    const AxisSolveReport r = solve_axis(v, {}, 0.8467);
    EXPECT_EQ(r.n_constraints, 0);
    EXPECT_EQ(r.residual_mm, 0.0);
    for (const AxisCluster& c : v) EXPECT_DOUBLE_EQ(c.pos_mm, 0.8467 * c.pos_px);
    std::vector<AxisCluster> none;
    const AxisSolveReport empty = solve_axis(none, {DimConstraint{"v", 0, 1, 100.0, 0, 10}}, 1.0);
    EXPECT_EQ(empty.n_constraints, 0);
    EXPECT_EQ(empty.residual_mm, 0.0);
}

TEST(RedrawSolve, ChainedClustersMoveToTheWrittenDistances) {
    // A copy stretched by 2 %: the dimensions pull the chain to the written
    // sizes, the cluster no dimension names stays near its measured place.
    auto v = clusters_at("v", {100, 402, 706, 1500});
    const std::vector<DimConstraint> cons = {{"v", 0, 1, 3000, 0, 302}, {"v", 1, 2, 3000, 0, 304}};
    const AxisSolveReport r = solve_axis(v, cons, 10.0);
    EXPECT_EQ(r.n_constraints, 2);
    EXPECT_LE(r.residual_mm, 0.2);
    EXPECT_NEAR(v[1].pos_mm - v[0].pos_mm, 3000, 0.2);
    EXPECT_NEAR(v[2].pos_mm - v[1].pos_mm, 3000, 0.2);
    EXPECT_NEAR(v[0].pos_mm + v[1].pos_mm + v[2].pos_mm, 10.0 * (100 + 402 + 706), 0.5);  // the chain's mean holds
    EXPECT_NEAR(v[3].pos_mm, 15000, 1e-6);
}

TEST(RedrawSolve, AReadingTwiceWithDifferentValuesShowsAsResidual) {
    auto h = clusters_at("h", {100, 200});
    const std::vector<DimConstraint> cons = {{"h", 0, 1, 1000, 0, 100}, {"h", 0, 1, 1040, 0, 100}};
    const AxisSolveReport r = solve_axis(h, cons, 10.0);
    const double d = h[1].pos_mm - h[0].pos_mm;
    EXPECT_GT(d, 1000);
    EXPECT_LT(d, 1040);
    EXPECT_GE(r.residual_mm, 20.0);  // at least the half-difference
    EXPECT_LE(r.residual_mm, 20.1);
    EXPECT_DOUBLE_EQ(r.residual_mm, std::round(std::max(d - 1000, 1040 - d) * 100) / 100);
}

TEST(RedrawSolve, ConstraintsNamingAMissingClusterAreSkipped) {
    auto v = clusters_at("v", {100, 200, NaN});
    const std::vector<DimConstraint> cons = {
        {"v", 0, 5, 9999, 0, 1}, {"v", -1, 1, 9999, 0, 1}, {"v", 1, 1, 9999, 0, 1},
        {"v", 1, 2, 9999, 0, 1},  // the cluster has no finite position
        {"v", 0, 1, NaN, 0, 1},
    };
    const AxisSolveReport r = solve_axis(v, cons, 2.0);
    EXPECT_EQ(r.n_constraints, 5);
    EXPECT_EQ(r.residual_mm, 0.0);
    EXPECT_NEAR(v[0].pos_mm, 200, 1e-9);
    EXPECT_NEAR(v[1].pos_mm, 400, 1e-9);
    EXPECT_TRUE(std::isnan(v[2].pos_mm));
}

TEST(RedrawCandidates, ReadingOrderTakesTheTwoLongestSpansOfEveryLineFirst) {
    // Line rows 100 (four labels), 300 (two), 502 and 509 (one line: 20 px
    // steps at 300 dpi round both to 25), 700 (one).
    const auto label = [](int id, int span, int row) { return MeasuredLabel{cv::Rect(id, 0, 1, 1), 0, span, row}; };
    const std::vector<MeasuredLabel> labels = {label(1, 100, 100), label(2, 300, 100), label(3, 200, 100),
                                               label(4, 50, 300),  label(5, 400, 300), label(6, 10, 700),
                                               label(7, 20, 502),  label(8, 30, 509),  label(9, 90, 100)};
    std::vector<int> ids;
    for (const MeasuredLabel& l : dim_reading_order(labels, 300)) ids.push_back(l.box.x);
    // Groups by size: row 100 {2, 3, 1, 9}, then rows 300 {5, 4} and 502/509
    // {8, 7} in first-seen order by span, then row 700 {6}.
    EXPECT_EQ(ids, (std::vector<int>{2, 3, 5, 4, 8, 7, 1, 6, 9}));
}

/// A page with dimensions drawn as plans draw them: a line between two
/// crossing extension lines, the value above its middle.
struct DimPage {
    cv::Mat gray;
    explicit DimPage(int rows = 900, int cols = 1400) : gray(rows, cols, CV_8U, cv::Scalar(255)) {}
    void add(int x1, int x2, int y, const std::string& label) {
        cv::line(gray, {x1, y}, {x2, y}, 0, 2);
        for (const int x : {x1, x2}) cv::line(gray, {x, y - 14}, {x, y + 14}, 0, 1);
        const cv::Size size = cv::getTextSize(label, cv::FONT_HERSHEY_SIMPLEX, 0.9, 2, nullptr);
        cv::putText(gray, label, {(x1 + x2) / 2 - size.width / 2, y - 16}, cv::FONT_HERSHEY_SIMPLEX, 0.9, 0, 2);
    }
    cv::Mat ink() const {
        cv::Mat ink;
        cv::compare(gray, 160, ink, cv::CMP_LT);
        return ink / 255;
    }
};

/// OCR by a stand-in that reads `text` everywhere, for the life of the object.
struct ScriptedOcr {
    test::FakeEngines engines;
    explicit ScriptedOcr(const std::string& text) : engines(test::reads_always(text)) {
        setenv(ocr_jp::BACKEND_ENV, "tesseract", 1);
    }
    ~ScriptedOcr() { unsetenv(ocr_jp::BACKEND_ENV); }
};

TEST(RedrawCandidates, VerticalLabelsAreReadOnThePageTurnedAQuarter) {
    // The label drawn upright on the turned picture, ticks at its columns
    // 100 and 400; the page 3000 px high is that picture turned back.
    DimPage turned(1400, 3000);
    turned.add(100, 400, 300, "3400");
    DimPage page;
    cv::rotate(turned.gray, page.gray, cv::ROTATE_90_COUNTERCLOCKWISE);
    ASSERT_EQ(page.gray.rows, 3000);
    page.add(600, 1000, 600, "3400");  // and one upright label
    ScriptedOcr ocr("3,400");
    nlohmann::json stats;
    const std::vector<DimCandidate> cands = collect_dim_candidates(page.ink(), page.gray, 300, std::nullopt, &stats);
    ASSERT_EQ(cands.size(), 2u);
    EXPECT_EQ(cands[0].axis, "v");
    EXPECT_EQ(cands[0].t1, 600);
    EXPECT_EQ(cands[0].t2, 1000);
    EXPECT_NEAR(cands[0].line_px, 600, 3);
    EXPECT_EQ(cands[1].axis, "h");
    EXPECT_EQ(cands[1].t1, 2599);
    EXPECT_EQ(cands[1].t2, 2899);
    EXPECT_EQ(cands[1].value, 3400);
    EXPECT_NEAR(cands[1].line_px, 300, 3);  // a page column
    EXPECT_EQ(cands[1].span, 300);
    EXPECT_EQ(stats["tess_read"], 2);
    EXPECT_EQ(stats["vlm_read"], 0);
}

TEST(RedrawCandidates, NoEngineMeansNoValuesNotAFailure) {
    DimPage page;
    page.add(300, 700, 400, "3400");
    test::NoEngine none;
    nlohmann::json stats = {{"tess_read", 3}};
    EXPECT_TRUE(collect_dim_candidates(page.ink(), page.gray, 300, std::nullopt, &stats).empty());
    EXPECT_EQ(stats["tess_read"], 3);  // added to, never reset
    EXPECT_TRUE(collect_dim_candidates(cv::Mat(), cv::Mat(), 300).empty());
    EXPECT_TRUE(collect_dim_candidates(cv::Mat::ones(1, 1, CV_8U), cv::Mat(1, 1, CV_8U, cv::Scalar(0)), 300).empty());
    EXPECT_THROW(collect_dim_candidates(page.ink(), cv::Mat(10, 10, CV_8U), 300), std::invalid_argument);
}

/// The vision-model server on 127.0.0.1: answers the chats in turn with the
/// given replies (the last one repeated) and counts them; OLLAMA_HOST
/// points at it for the life of the object.
class ModelServer {
public:
    explicit ModelServer(std::vector<std::string> replies)
        : _replies(std::move(replies)), _server([this](const test::FakeRequest&) {
              std::lock_guard<std::mutex> lock(_mutex);
              const std::string raw = _replies.at(std::min(_chats, _replies.size() - 1));
              ++_chats;
              return test::FakeReply{raw};
          }) {
        setenv("OLLAMA_HOST", _server.base_url().c_str(), 1);
    }
    ~ModelServer() { unsetenv("OLLAMA_HOST"); }
    std::size_t chats() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _chats;
    }

private:
    std::vector<std::string> _replies;
    std::mutex _mutex;
    std::size_t _chats = 0;
    test::FakeHttpServer _server;
};

std::string answer(const std::string& content) {
    return test::http_reply(200, nlohmann::json{{"message", {{"content", content}}}}.dump());
}

/// Four dimensions on their own lines, spans 400, 350, 300 and 250 px: the
/// model reads them in that order.
DimPage four_dims() {
    DimPage page;
    page.add(200, 600, 150, "3400");
    page.add(200, 550, 350, "3400");
    page.add(200, 500, 550, "3400");
    page.add(200, 450, 750, "3400");
    return page;
}

std::vector<double> values_of(const std::vector<DimCandidate>& cands) {
    std::vector<double> out;
    for (const DimCandidate& c : cands) out.push_back(c.value);
    return out;
}

TEST(RedrawCandidates, ModelValuesReplaceTheOcrsAndOnlyLabelValuesCount) {
    const DimPage page = four_dims();
    const std::vector<std::string> replies = {answer("9,500"), answer("12"), answer("123456"), answer("60000")};
    {
        ModelServer server(replies);
        test::NoEngine none;
        nlohmann::json stats;
        const auto cands = collect_dim_candidates(page.ink(), page.gray, 300, "eye-a", &stats);
        EXPECT_EQ(values_of(cands), (std::vector<double>{9500}));
        ASSERT_EQ(cands.size(), 1u);
        EXPECT_EQ(cands[0].span, 400);
        EXPECT_EQ(stats["vlm_read"], 1);
        EXPECT_EQ(stats["tess_read"], 0);
    }
    ModelServer server(replies);
    ScriptedOcr ocr("3400");
    nlohmann::json stats;
    const auto cands = collect_dim_candidates(page.ink(), page.gray, 300, "eye-a", &stats);
    EXPECT_EQ(values_of(cands), (std::vector<double>{9500, 3400, 3400, 3400}));
    EXPECT_EQ(stats["tess_read"], 4);
    EXPECT_EQ(stats["vlm_read"], 1);
}

TEST(RedrawCandidates, AModelThatCannotLoadStopsAndTheOcrValuesStay) {
    const DimPage page = four_dims();
    ModelServer server({test::http_reply(500, "{\"error\":\"error loading model eye-b\"}")});
    ScriptedOcr ocr("3400");
    nlohmann::json stats;
    const auto cands = collect_dim_candidates(page.ink(), page.gray, 300, "eye-b", &stats);
    EXPECT_EQ(values_of(cands), (std::vector<double>{3400, 3400, 3400, 3400}));
    EXPECT_EQ(stats["vlm_read"], 0);
    EXPECT_EQ(server.chats(), 1u);  // the first answer ended the reading
}

TEST(RedrawCandidates, CancelDuringTheModelReadingRaises) {
    const DimPage page = four_dims();
    ModelServer server({answer("9500")});
    ScriptedOcr ocr("3400");
    std::vector<std::pair<std::string, int>> seen;
    const RedrawProgress progress = [&](const std::string& message, int percent) {
        seen.emplace_back(message, percent);
        return seen.size() == 2;  // at the second crop
    };
    EXPECT_THROW(collect_dim_candidates(page.ink(), page.gray, 300, "eye-c", nullptr, progress), RedrawCancelled);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, "寸法をAI読取中 (横 1/20)...");
    EXPECT_EQ(seen[0].second, 58);
    EXPECT_EQ(seen[1].first, "寸法をAI読取中 (横 2/20)...");
    EXPECT_EQ(server.chats(), 1u);
}

} // namespace solve_test
} // namespace pelmio::raster_redraw
