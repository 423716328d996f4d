// The verify-and-refine loop on small drawn pages, and its vision-model
// paths against a stand-in server on this machine.
#include "modules/pdf/raster_redraw/verify.h"

#include <cstdlib>
#include <mutex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include "dxf/math/angles.h"
#include "tests/fake_http_server.h"

namespace pelmio::raster_redraw {
namespace verify_test {

using nlohmann::json;
using test::FakeReply;
using test::FakeRequest;

// The body carries only message.content, the one field these tests fill in. The json library does
// the quoting, so Japanese labels and punctuation pass through dump() intact.
std::string answer(const std::string& content) {
    return test::http_reply(200, json{{"message", {{"content", content}}}}.dump());
}

/// A chat server that gives its replies in turn (the last one again when
/// they run out) and keeps the prompts it was asked.
class ReplyServer {
public:
    // The server picks its own port, and the client learns it through OLLAMA_HOST. That variable
    // belongs to the whole process, so two of these alive at once would redirect each other's
    // requests.
    explicit ReplyServer(std::vector<std::string> replies)
        : _replies(std::move(replies)), _server([this](const FakeRequest& request) {
              // The lock covers both the push and the size read below, so a request is matched to
              // its own reply even if handlers overlap.
              std::lock_guard<std::mutex> lock(_mutex);
              _prompts.push_back(json::parse(request.body)["messages"][0]["content"]);
              // The prompt was just pushed, so size() - 1 is this request's index, clamped to the
              // last reply. With one reply, the fifth request has index 4 and gets reply 0. An
              // empty reply list makes at() throw.
              return FakeReply{answer(_replies.at(std::min(_prompts.size() - 1, _replies.size() - 1)))};
          }) {
        ::setenv("OLLAMA_HOST", ("127.0.0.1:" + std::to_string(_server.port())).c_str(), 1);
    }
    ~ReplyServer() { ::unsetenv("OLLAMA_HOST"); }
    // Hands out a copy taken under the lock, so a test can index it freely while the server is
    // still up.
    std::vector<std::string> prompts() {
        std::lock_guard<std::mutex> lock(_mutex);
        return _prompts;
    }

private:
    std::vector<std::string> _replies;
    std::mutex _mutex;
    std::vector<std::string> _prompts;
    // Declared last on purpose: members are built in this order and destroyed in reverse, so the
    // handler finds the replies, mutex and prompts ready, and the server goes before they do.
    test::FakeHttpServer _server;
};

// An ink mask holds 0 for paper and 1 for ink. Sizes are given width first here, while
// cv::Mat::zeros wants rows first, hence the swap.
cv::Mat blank(int w = 600, int h = 400) { return cv::Mat::zeros(h, w, CV_8U); }
// Turns a 0/1 mask into the grey page a scan would show: ink 1 becomes 0 (black), paper 0 becomes
// 255. A mask already holding 255 would not convert properly.
cv::Mat picture_of(const cv::Mat& ink) { return 255 - ink * 255; }

RedrawResult result_at(double s, std::optional<double> denom = std::nullopt) {
    RedrawResult res;
    res.scale_mm_per_px = s;
    res.scale_denom = denom;
    return res;
}

TEST(RedrawVerify, ClassifierReadsTheFirstKnownWordOfTheLoweredReply) {
    struct Case { const char* reply; std::optional<std::string> kind; };
    // The second case names two known kinds, and the one standing first in the reply is expected.
    // The third needs the lowering, and "a drawing" holds no known kind at all.
    for (const Case& c : {Case{"Text.", "text"}, Case{"element, maybe text", "element"}, Case{"STAIN", "stain"},
                          Case{"a drawing", std::nullopt}, Case{"", std::nullopt}}) {
        // A fresh server for each case starts the prompt list empty, which lets the count below be
        // exactly one.
        ReplyServer server({c.reply});
        const cv::Mat page(300, 900, CV_8U, cv::Scalar(255));
        EXPECT_EQ(vlm_classify_region(page, cv::Rect(10, 10, 600, 100), "eye:1b"), c.kind) << c.reply;
        ASSERT_EQ(server.prompts().size(), 1u);
        EXPECT_EQ(server.prompts()[0], CLASSIFY_PROMPT);
    }
    ReplyServer server({"text"});
    // The box starts at 60 on a picture 50 px wide and high, so they share no pixel and there is
    // nothing to crop.
    EXPECT_EQ(vlm_classify_region(cv::Mat(50, 50, CV_8U, cv::Scalar(255)), cv::Rect(60, 60, 10, 10), "eye:1b"),
              std::nullopt)
        << "a box off the picture is not asked";
    EXPECT_TRUE(server.prompts().empty());
}

TEST(RedrawVerify, AnnotationsAreExactLabelsAtMostTwiceWithHeightsOfTheScale) {
    // Three candidates at 1:100; the model says the label plainly, then with
    // a full stop, then plainly again, then for a third copy.
    ReplyServer server({"防火塀", "防火塀。", "防火塀", "防火塀"});
    // Millimetres of the real object per pixel: 300 dpi gives 25.4 / 300 = 0.0847 mm on paper,
    // times 100 for the scale, about 8.47.
    const double s = 25.4 / 300 * 100;
    RedrawResult res = result_at(s, 100.0);
    const cv::Mat page(1200, 1600, CV_8U, cv::Scalar(255));
    std::vector<AnnotationCandidate> cands;
    // The boxes stand 300 px apart, so none passes for a repeat of its neighbour, and the falling
    // scores keep them in a definite order.
    for (int k = 0; k < 4; ++k) cands.push_back({{100 + 300 * k, 200, 120, 30}, 1000 - k});
    int asked = 0;
    const int placed = vlm_read_annotations(res, page, "eye:1b", 1.0, 10, cands, [&](int done, int total) {
        asked = done;
        EXPECT_EQ(total, 4);
        return false;
    });
    EXPECT_EQ(placed, 2);
    // Progress reaches all four candidates although only two texts are placed: the limit on copies
    // drops a text, it does not cut the progress short.
    EXPECT_EQ(asked, 4);
    ASSERT_EQ(res.texts_mm.size(), 2u);
    for (const RedrawResult::Text& t : res.texts_mm) {
        EXPECT_EQ(t.text, "防火塀");
        EXPECT_FALSE(t.rotation);
        // At 1:100 these bounds are 1.8 mm and 5 mm on paper. The 30 px box itself measures 30 ×
        // 8.47 = 254 mm, which lies between them.
        EXPECT_GE(t.height, 180.0);
        EXPECT_LE(t.height, 500.0);
    }
    EXPECT_NEAR(res.texts_mm[0].insert.x, 100 * s, 1e-6);
    // The text sits at the lower left corner of its box. The box ends at row 200 + 30 = 230, and
    // since y runs up in the result, that is 1200 - 230 = 970 px above the page's bottom edge.
    EXPECT_NEAR(res.texts_mm[0].insert.y, (1200 - 230) * s, 1e-6);
    EXPECT_NE(server.prompts()[0].find("防火塀, 遠方注油口"), std::string::npos);
}

TEST(RedrawVerify, AnnotationHeightsWithoutAScaleStayOnPaperSizes) {
    ReplyServer server({"通気口"});
    RedrawResult res = result_at(0.0);
    RedrawResult::TodoRegion region{{10, 10, 200, 12}, {10, 20, 190, 2}, "text"};
    // Only the first entry can be read: the second is marked as text but has an all-zero second
    // box, and the third is of another kind.
    res.todo_regions = {region, {{0, 0, 1, 1}, {0, 0, 0, 0}, "text"}, {{0, 0, 1, 1}, {5, 5, 5, 5}, "unknown"}};
    EXPECT_EQ(vlm_read_annotations(res, cv::Mat(100, 300, CV_8U, cv::Scalar(255)), "eye:1b", 1.0), 1);
    ASSERT_EQ(res.texts_mm.size(), 1u);
    // At 0 mm per pixel any height measured on the picture would come out as 0. The expected 1.8
    // equals the lower bound of the 1:100 test, 180 / 100.
    EXPECT_DOUBLE_EQ(res.texts_mm[0].height, 1.8);
    EXPECT_EQ(res.todo_regions.size(), 2u) << "the read entry leaves, the boxless and unknown ones stay";
}

TEST(RedrawVerify, AskedCandidateNearAPlacedTextIsSkippedAndFailuresStopTheCandidates) {
    {
        ReplyServer server({"軽油"});
        RedrawResult res = result_at(1.0);
        // At 1 mm per pixel the first candidate's lower left corner is (100, 1000 - 130) = (100,
        // 870), so this text at (105, 875) is only 5 mm off each way. The second candidate lies
        // 300 px further right and is still asked.
        res.texts_mm.push_back({{105, 1000 - 125}, 2.0, "軽油", std::nullopt});
        const std::vector<AnnotationCandidate> cands = {{{100, 100, 50, 30}, 10}, {{400, 100, 50, 30}, 9}};
        EXPECT_EQ(vlm_read_annotations(res, cv::Mat(1000, 1000, CV_8U, cv::Scalar(255)), "eye:1b", 1.0, 10, cands),
                  1);
        EXPECT_EQ(server.prompts().size(), 1u);
    }
    {
        ReplyServer server({"?"});  // answered, not a label: no failure
        RedrawResult res = result_at(1.0);
        // Five copies of one box are fine here: no text gets placed, so nothing makes a later copy
        // count as already read.
        const std::vector<AnnotationCandidate> cands(5, AnnotationCandidate{{10, 10, 50, 30}, 10});
        EXPECT_EQ(vlm_read_annotations(res, cv::Mat(100, 100, CV_8U, cv::Scalar(255)), "eye:1b", 1.0, 10, cands), 0);
        EXPECT_EQ(server.prompts().size(), 5u);
    }
    {
        // ReplyServer can only answer with status 200, so the failing server is built directly and
        // the host variable set and cleared by hand.
        test::FakeHttpServer broken([](const FakeRequest&) { return FakeReply{test::http_reply(500, "{}")}; });
        ::setenv("OLLAMA_HOST", ("127.0.0.1:" + std::to_string(broken.port())).c_str(), 1);
        RedrawResult res = result_at(1.0);
        const std::vector<AnnotationCandidate> cands(5, AnnotationCandidate{{10, 10, 50, 30}, 10});
        EXPECT_EQ(vlm_read_annotations(res, cv::Mat(100, 100, CV_8U, cv::Scalar(255)), "eye:1b", 1.0, 10, cands), 0);
        // The bound leaves room for two requests per failed candidate. Without the early stop,
        // five candidates would send at least five requests and break it.
        EXPECT_LE(broken.requests().size(), 2u * 2u) << "two failures in a row end the candidates";
        ::unsetenv("OLLAMA_HOST");
    }
}

TEST(RedrawVerify, CancelDuringAnnotationReadingThrows) {
    ReplyServer server({"軽油"});
    RedrawResult res = result_at(1.0);
    const std::vector<AnnotationCandidate> cands = {{{10, 10, 50, 30}, 10}};
    // Returning true from the progress callback cancels. It is consulted before the first request
    // goes out, so the model is never asked.
    EXPECT_THROW(vlm_read_annotations(res, cv::Mat(100, 100, CV_8U, cv::Scalar(255)), "eye:1b", 1.0, 10, cands,
                                      [](int, int) { return true; }),
                 RedrawCancelled);
    EXPECT_TRUE(server.prompts().empty());
}

TEST(RedrawVerify, ARingFoundTwiceIsOneCircleAndArcsAreNotDoubled) {
    RedrawResult res = result_at(2.0);
    // A sweep of 355 degrees is near enough to a full turn to be stored as a circle, not an arc.
    const dxf::Arc ring{{100, 100}, 30, 0.0, 355 * dxf::DEG};
    EXPECT_TRUE(admit_region_arc(res, ring, "solid", 400, 1.0));
    // The centre is about 6.4 px away (5 across, 4 up) and the radius 3 px larger, which still
    // counts as the same ring.
    EXPECT_FALSE(admit_region_arc(res, {{105, 96}, 33, 0.0, 355 * dxf::DEG}, "solid", 400, 1.0));
    ASSERT_EQ(res.circles_mm.size(), 1u);
    // Pixels become millimetres with y turned up: x is 100 × 2 = 200, y is (400 - 100) × 2 = 600,
    // and the radius 30 × 2 = 60.
    EXPECT_EQ(res.circles_mm[0].center, (dxf::Vec2{200, 600}));
    EXPECT_DOUBLE_EQ(res.circles_mm[0].radius, 60);

    const dxf::Arc half{{300, 100}, 30, 0.0, dxf::PI};
    EXPECT_TRUE(admit_region_arc(res, half, "dashed", 400, 1.0));
    // The same geometry in another style is refused, so style does not make an arc a new one; the
    // first one's style stays.
    EXPECT_FALSE(admit_region_arc(res, half, "solid", 400, 1.0));
    EXPECT_TRUE(admit_region_arc(res, {{300, 100}, 45, 0.0, dxf::PI}, "solid", 400, 1.0)) << "radius 15 px apart";
    ASSERT_EQ(res.arcs_mm.size(), 2u);
    EXPECT_EQ(res.arcs_mm[0].style, "dashed");
    EXPECT_NEAR(res.arcs_mm[0].arc.sweep, dxf::PI, 1e-12);
}

TEST(RedrawVerify, AnExplainedPageNeedsOneRoundAndNothingToCheck) {
    cv::Mat ink = blank();
    cv::line(ink, {50, 200}, {550, 200}, 1, 3);
    RedrawResult res = result_at(1.0);
    // Row 200 of a 400 px page is its own mirror image, so the line lies on its ink whichever way
    // y runs.
    append_line(res, {{{50, 200}, {550, 200}}, "solid"});
    const json report = verify_and_refine(res, ink, ink, picture_of(ink), 1.0);
    EXPECT_EQ(report["iterations"], 1);
    EXPECT_EQ(report["lines_recovered"], 0);
    EXPECT_EQ(report["todo_regions"], 0);
    EXPECT_EQ(res.todo_regions.size(), 0u);
    EXPECT_GE(report["coverage"].get<double>(), 0.99);
    EXPECT_FALSE(report.contains("annot_candidates")) << "no model, no reading";
    // The two lists run in parallel, one meta entry per line, and refining must keep them the same
    // length.
    EXPECT_EQ(res.lines_mm.size(), res.lines_meta.size());
}

TEST(RedrawVerify, CoverageLeavesOutTheSheetFrameThatIsStripped) {
    // A sheet border and a title-block rule, both in the frame zone, and one
    // wall inside with its line: the frame goes, and what the redraw is
    // there to explain is all explained.
    cv::Mat ink = blank();
    // The border runs 8 px inside each edge of the 600 × 400 page.
    cv::rectangle(ink, {8, 8}, {591, 391}, 1, 3);
    cv::line(ink, {8, 370}, {591, 370}, 1, 3);
    cv::line(ink, {100, 200}, {500, 200}, 1, 3);
    RedrawResult res = result_at(1.0);
    append_line(res, {{{100, 200}, {500, 200}}, "solid"});
    const json framed = verify_and_refine(res, ink, ink, picture_of(ink), 1.0);
    // If the frame counted, its roughly 7,500 px of ink against the wall's 1,200 would hold
    // coverage near 14 %.
    EXPECT_GE(framed["coverage"].get<double>(), 0.99);

    // A stroke inside the drawing that nothing explains still counts.
    cv::Mat blot = ink.clone();
    cv::rectangle(blot, {250, 90}, {290, 130}, 1, cv::FILLED);
    // Starts from a new result, because verify_and_refine changes the one it is given.
    RedrawResult again = result_at(1.0);
    append_line(again, {{{100, 200}, {500, 200}}, "solid"});
    const json blotted = verify_and_refine(again, blot, blot, picture_of(blot), 1.0);
    // The blot is 41 × 41 = 1,681 px beside about 1,200 px of explained wall, so coverage falls to
    // around 42 %.
    EXPECT_LT(blotted["coverage"].get<double>(), 0.9);
}

TEST(RedrawVerify, TheSheetFrameDoesNotTakeTheRegionsOfTheDrawing) {
    // Sixty-four blots in the side bands of the sheet, each larger than the
    // door swing in the middle: the frame's ink, cleared by the frame strip
    // in the end, must not use up the regions the recovery looks at.
    cv::Mat ink = blank(2000, 1000);
    // Four columns, eight rows and two sides give the 64 blots, at columns 10 to 150 and 1850 to
    // 1990. Each holds 20 × 60 = 1,200 px of ink against roughly 565 for the swing, so ordering by
    // ink would put them all first.
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 8; ++row)
            for (int x : {10 + 40 * col, 1850 + 40 * col})
                cv::rectangle(ink, cv::Rect(x, 100 + 90 * row, 20, 60), 1, cv::FILLED);
    cv::ellipse(ink, {1000, 500}, {60, 60}, 0, 180, 360, 1, 3);
    RedrawResult res = result_at(1.0);
    const json report = verify_and_refine(res, ink, ink, picture_of(ink), 1.0);
    EXPECT_EQ(report["arcs_recovered"], 1);
    ASSERT_EQ(res.arcs_mm.size(), 1u);
    EXPECT_NEAR(res.arcs_mm[0].arc.center.x, 1000, 3);
    EXPECT_NEAR(res.arcs_mm[0].arc.center.y, 500, 3);
    EXPECT_TRUE(res.todo_regions.empty()) << "the frame's blots are not queued either";
}

TEST(RedrawVerify, UnexplainedStrokesAreRecoveredAndTheRestQueued) {
    cv::Mat ink = blank();
    cv::line(ink, {60, 100}, {400, 100}, 1, 3);          // a wall the redraw missed
    cv::ellipse(ink, {300, 280}, {60, 60}, 0, 180, 360, 1, 3);  // the upper half of a circle
    RedrawResult res = result_at(1.0);
    const json report = verify_and_refine(res, ink, ink, picture_of(ink), 1.0);
    EXPECT_GE(report["lines_recovered"].get<int>(), 1);
    EXPECT_EQ(report["arcs_recovered"], 1);
    // The half circle must come back as exactly one shape, whichever of the two lists it lands in.
    ASSERT_EQ(res.arcs_mm.size() + res.circles_mm.size(), 1u);
    bool wall = false;
    // Row 100 becomes y = 400 - 100 = 300. The drawn wall is 340 px long, and anything over 250
    // passes, so a somewhat shortened recovery is accepted.
    for (const auto& l : res.lines_mm) wall |= std::abs(l.line.a.y - 300) < 3 && l.line.length() > 250;
    EXPECT_TRUE(wall) << "the wall comes back in millimetres, y up";
    // The half circle's two ends lie on row 280, which is y 120 here.
    for (const auto& l : res.lines_mm) EXPECT_GT(std::abs(l.line.a.y - 120), 30) << "no line taken from the arc";
    EXPECT_EQ(res.lines_mm.size(), res.lines_meta.size());
}

TEST(RedrawVerify, ElevationLosesItsArcsAndLeftoverCirclesWithAWarning) {
    RedrawResult res = result_at(1.0);
    // This count stands for circles turned down earlier, and is what marks the page as an
    // elevation. The circle removed below is added to it: 41 + 1 = 42.
    res.stats["circles_suppressed"] = 41;
    res.arcs_mm.push_back({dxf::Arc{{100, 100}, 20, 0.0, 1.0}, "solid"});
    res.arcs_mm.push_back({dxf::Arc{{200, 100}, 20, 0.0, 1.0}, "solid"});
    res.circles_mm.push_back({{300, 300}, 5});
    verify_and_refine(res, blank(), blank(), picture_of(blank()), 1.0);
    EXPECT_TRUE(res.arcs_mm.empty());
    EXPECT_TRUE(res.circles_mm.empty());
    EXPECT_EQ(res.stats["arcs_suppressed"], 2);
    EXPECT_EQ(res.stats["circles_suppressed"], 42);
    ASSERT_FALSE(res.warnings.empty());
    // The count in the message is that of the arcs alone; the leftover circle shows only in the
    // stats.
    EXPECT_EQ(res.warnings[0], "円弧の検出を見送り: 2個は文字・質感の誤認とみられます (立面図に円弧記号はほぼありません)。");
}

TEST(RedrawVerify, CancelInTheRoundsEndsOnlyTheRounds) {
    cv::Mat ink = blank();
    cv::line(ink, {60, 100}, {400, 100}, 1, 3);
    RedrawResult res = result_at(1.0);
    std::vector<int> percents;
    const json report = verify_and_refine(res, ink, ink, picture_of(ink), 1.0, std::nullopt, 2,
                                          [&](const std::string&, int p) {
                                              percents.push_back(p);
                                              return true;
                                          });
    // The callback asks to stop at its first call, so no round is completed and the missed wall
    // stays unrecovered.
    EXPECT_EQ(report["iterations"], 0);
    EXPECT_EQ(report["lines_recovered"], 0);
    EXPECT_TRUE(report.contains("coverage")) << "the stage runs to its end";
    // The second call also returns true, yet nothing is thrown. Without a model, a cancel only
    // skips work and the report is still filled in.
    EXPECT_EQ(percents, (std::vector<int>{82, 90}));
}

TEST(RedrawVerify, ModelClassifiesUnknownRegionsAndCancelThrows) {
    cv::Mat ink = blank();
    cv::rectangle(ink, {100, 100, 60, 60}, 1, cv::FILLED);  // a blot, neither line nor letters
    {
        // This one reply also serves any later annotation request, as the last reply is repeated.
        ReplyServer server({"stain"});
        RedrawResult res = result_at(1.0);
        const json report = verify_and_refine(res, ink, ink, picture_of(ink), 1.0, std::string("eye:1b"));
        ASSERT_FALSE(res.todo_regions.empty());
        EXPECT_EQ(res.todo_regions[0].kind, "stain");
        EXPECT_TRUE(report.contains("annot_candidates"));
    }
    // Built only after the block above has closed: the earlier server's destructor clears
    // OLLAMA_HOST and would otherwise wipe out this one's address.
    ReplyServer server({"element"});
    RedrawResult res = result_at(1.0);
    EXPECT_THROW(verify_and_refine(res, ink, ink, picture_of(ink), 1.0, std::string("eye:1b"), 2,
                                   [](const std::string& message, int) {
                                       // rfind with position 0 tests for a prefix. Only the
                                       // classification message cancels, so the rounds before it
                                       // run normally and the throw comes from the model stage.
                                       return message.rfind("残差領域をAI分類中", 0) == 0;
                                   }),
                 RedrawCancelled);
}

TEST(RedrawVerify, AnnotationCandidatesAreWordsOfLettering) {
    cv::Mat full = blank(800, 400), structure = blank(800, 400);
    // A word: five letters 20 px high with small gaps.
    cv::Mat word = blank(800, 400);
    // Letters 9 px wide start every 14 px, leaving gaps of about 5 px to be joined into one word.
    for (int k = 0; k < 5; ++k) cv::rectangle(word, {100 + 14 * k, 100, 9, 20}, 1, 2);
    full |= word;
    // A line of the structure ink, not a candidate.
    cv::line(full, {50, 300}, {700, 300}, 1, 3);
    // The same line goes into both masks, which is how the collector knows it as structure and
    // leaves it out.
    cv::line(structure, {50, 300}, {700, 300}, 1, 3);
    // A blob far too tall for a word.
    cv::rectangle(full, {500, 50, 40, 150}, 1, 2);
    const std::vector<AnnotationCandidate> found = collect_annotation_regions(full, structure, 1.0);
    ASSERT_EQ(found.size(), 1u);
    // The word's own box: joining the letters moves none of them.
    const cv::Rect ink_box = cv::boundingRect(word);
    EXPECT_EQ(found[0].bbox_px[0], ink_box.x);
    EXPECT_EQ(found[0].bbox_px[1], ink_box.y);
    EXPECT_EQ(found[0].bbox_px[2], ink_box.width);
    EXPECT_EQ(found[0].bbox_px[3], ink_box.height);
    // With both masks equal, no ink is left over that could be lettering.
    EXPECT_TRUE(collect_annotation_regions(structure, structure, 1.0).empty());
}

} // namespace verify_test
} // namespace pelmio::raster_redraw
