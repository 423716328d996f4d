// Text candidates over a stand-in OCR engine, the mark for labels that lost
// their leading digit, and the boxes round ink the output leaves unexplained.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "modules/pdf/graph_redraw/regularize.h"
#include "modules/pdf/graph_redraw/texts_boxes.h"
#include "tests/modules/pdf/ocr_jp/fake_engine.h"

using namespace pelmio::graph_redraw;

namespace {

// Several expectations scale with this page: 90 % of it is 360 by 270 px, and 35 % of its area is
// 42000 px.
constexpr int W = 400;
constexpr int H = 300;

/// The pixels within the measure's tolerance of `drawn` (non-zero).
cv::Mat near_to(const cv::Mat& drawn) { return ink_within(drawn, 3.0); }

/// Nothing drawn: no pixel near the output.
cv::Mat nothing_drawn(int rows = H, int cols = W) { return cv::Mat::zeros(rows, cols, CV_8UC1); }

/// A room name read over `box`.
std::vector<TextItem> room_name_at(std::array<int, 4> box) {
    TextItem t;
    t.bbox = box;
    t.text = "寝室";
    return {t};
}

} // namespace

TEST(RedrawTexts, SuspiciousLabelsStartWithAPointOrComma) {
    struct Case {
        const char* text;
        bool suspicious;
    };
    // Only the first character matters, so a comma further in is fine. The full-width point in the
    // last case does not count as a point.
    for (const Case& c : {Case{".275", true}, Case{",5", true}, Case{"2,275", false}, Case{"GL+4,030", false},
                          Case{"", false}, Case{"．275", false}}) {
        EXPECT_EQ(dim_suspicious(c.text), c.suspicious) << c.text;
    }
}

TEST(RedrawTexts, ItemsFollowThePageReadWithTheirMarks) {
    pelmio::test::FakeEngines engines([](const cv::Mat& image, const pelmio::ocr_jp::ReadRequest&) {
        std::vector<pelmio::ocr_jp::Detection> found;
        // Images of another height get an empty list, so the counts below come only from reads of
        // an image 300 rows high.
        if (image.rows == H) {
            found = {pelmio::test::detection("2,275", 0.9, 10, 10, 60, 25),
                     pelmio::test::detection(".275", 0.9, 100, 10, 140, 25),
                     pelmio::test::detection("洋室", 0.9, 200, 10, 240, 25),
                     pelmio::test::detection("鉛筆削り器", 0.9, 200, 100, 300, 120),
                     pelmio::test::detection("1:100", 0.5, 10, 200, 60, 215)};
        }
        return std::optional(found);
    });
    // The page is blank white: the texts come from the fake engine, not from pixels.
    const RealizedTexts r = realize_texts(cv::Mat(H, W, CV_8UC1, cv::Scalar(255)));
    ASSERT_EQ(r.items.size(), 2U);
    EXPECT_EQ(r.items[0].text, "2,275");
    // The box grows by 3 px on each side: 10, 10, 60, 25 becomes 7, 7, 63, 28.
    EXPECT_EQ(r.items[0].bbox, (std::array<int, 4>{7, 7, 63, 28}));
    EXPECT_EQ(r.items[0].kind, "pattern");
    EXPECT_EQ(r.items[0].rot, 0);
    EXPECT_FALSE(r.items[0].suspicious);
    EXPECT_EQ(r.items[1].text, ".275");
    EXPECT_TRUE(r.items[1].suspicious);
    EXPECT_EQ(r.stats["ocr_texts"], 2);
    EXPECT_EQ(r.stats["ocr_suspicious"], 1);
    // two Japanese words far from the construction vocabulary are lost, and said so
    EXPECT_EQ(r.stats["ocr_dropped_words"], 2);
    // The order differs from that of the detections, where the shorter word came first.
    EXPECT_EQ(r.dropped_words, (std::vector<std::string>{"鉛筆削り器", "洋室"}));
    // This key reports a missing engine, so it must be absent after a normal read.
    EXPECT_FALSE(r.stats.contains("ocr"));

    // a lower floor lets the 0.5 read through
    EXPECT_EQ(realize_texts(cv::Mat(H, W, CV_8UC1, cv::Scalar(255)), 0.4).items.size(), 3U);
}

TEST(RedrawTexts, NoEngineOrNothingFound) {
    {
        // The inner scope destroys this object before the next fake is built, so the two never
        // overlap.
        pelmio::test::NoEngine none;
        const RealizedTexts r = realize_texts(cv::Mat(H, W, CV_8UC1, cv::Scalar(255)));
        EXPECT_TRUE(r.items.empty());
        // The whole object is compared, so no count may appear beside the key. An engine that
        // finds nothing reports zero counts instead, which keeps the two cases apart.
        EXPECT_EQ(r.stats, nlohmann::json({{"ocr", "unavailable"}}));
    }
    pelmio::test::FakeEngines empty([](const cv::Mat&, const pelmio::ocr_jp::ReadRequest&) {
        return std::optional(std::vector<pelmio::ocr_jp::Detection>{});
    });
    const RealizedTexts r = realize_texts(cv::Mat(H, W, CV_8UC1, cv::Scalar(255)));
    EXPECT_TRUE(r.items.empty());
    EXPECT_EQ(r.stats["ocr_texts"], 0);
    EXPECT_EQ(r.stats["ocr_suspicious"], 0);
}

TEST(RedrawTodoBoxes, NineHundredPixelsGetABoxEightNinetyNineDoNot) {
    cv::Mat ink = cv::Mat::zeros(H, W, CV_8UC1);
    ink(cv::Rect(50, 50, 30, 30)).setTo(1);
    ink(cv::Rect(200, 50, 30, 30)).setTo(1);
    // The indices are row, then column, so this clears the top left pixel of the second square.
    // Its bounding box may still be 30 by 30, which shows that ink pixels are counted, not box
    // area.
    ink.at<std::uint8_t>(50, 200) = 0;  // 899
    const std::vector<TodoBox> boxes = residual_todo_boxes(ink, nothing_drawn());
    ASSERT_EQ(boxes.size(), 1U);
    // Right and bottom are exclusive: 50 + 30 = 80.
    EXPECT_EQ(boxes[0], (TodoBox{50, 50, 80, 80}));
}

TEST(RedrawTodoBoxes, TextBoxesBorderBandAndPageWideLinesAreNeverBoxed) {
    cv::Mat ink = cv::Mat::zeros(H, W, CV_8UC1);
    ink(cv::Rect(100, 100, 40, 40)).setTo(1);
    // a frame line along 95 % of the width, thick enough to pass the area floor
    ink(cv::Rect(10, 250, 380, 4)).setTo(1);
    EXPECT_TRUE(residual_todo_boxes(ink, nothing_drawn(), room_name_at({95, 95, 145, 145})).empty());
    // the text box covers only part of the blob: the rest still counts
    const std::vector<TodoBox> partly =
        residual_todo_boxes(ink, nothing_drawn(), room_name_at({95, 95, 145, 110}));
    ASSERT_EQ(partly.size(), 1U);
    // Rows 100 to 109 fall under the text box. The 30 rows left hold 40 × 30 = 1200 px, still over
    // the floor, and the box shrinks to them.
    EXPECT_EQ(partly[0], (TodoBox{100, 110, 140, 140}));

    cv::Mat edge = cv::Mat::zeros(H, W, CV_8UC1);
    // Columns 2 to 13 hold 1200 px. The default band leaves enough of them for a box, while a band
    // of 15 covers columns 0 to 14 and removes them all.
    edge(cv::Rect(2, 100, 12, 100)).setTo(1);
    EXPECT_EQ(residual_todo_boxes(edge, nothing_drawn()).size(), 1U);
    EXPECT_TRUE(residual_todo_boxes(edge, nothing_drawn(), {}, 15).empty());
}

TEST(RedrawTodoBoxes, ThirteenBlobsGiveTheTwelveLargest) {
    cv::Mat ink = cv::Mat::zeros(H, W, CV_8UC1);
    std::vector<TodoBox> expected;
    for (int k = 0; k < 13; ++k) {
        // Areas run from 900 to 42 × 42 = 1764 px. Even the smallest passes the floor, so only the
        // cap of twelve can leave it out.
        const int side = 30 + k;
        const int x = 10 + (k % 5) * 75, y = 10 + (k / 5) * 90;
        ink(cv::Rect(x, y, side, side)).setTo(1);
        // Inserting at the front puts the largest first, the order the result must have.
        if (k > 0) expected.insert(expected.begin(), TodoBox{x, y, x + side, y + side});
    }
    EXPECT_EQ(residual_todo_boxes(ink, nothing_drawn()), expected);
}

TEST(RedrawTodoBoxes, InkNearTheOutputIsCovered) {
    cv::Mat ink = cv::Mat::zeros(H, W, CV_8UC1);
    ink(cv::Rect(100, 100, 100, 7)).setTo(1);  // rows 100–106
    cv::Mat drawn = cv::Mat::zeros(H, W, CV_8UC1);
    // Both end points are drawn, so the line spans the same 100 columns as the ink. A reach of 3
    // rows from row 103 covers exactly rows 100 to 106.
    cv::line(drawn, {100, 103}, {199, 103}, 1, 1);
    EXPECT_TRUE(residual_todo_boxes(ink, near_to(drawn)).empty());
    // drawn along the top edge of a thicker stroke: its lower rows are missed
    cv::Mat off = cv::Mat::zeros(H, W, CV_8UC1);
    cv::line(off, {100, 99}, {199, 99}, 1, 1);
    cv::Mat thick = cv::Mat::zeros(H, W, CV_8UC1);
    thick(cv::Rect(100, 100, 100, 12)).setTo(1);  // rows 100–111: rows 103–111 are missed, 900 px
    const std::vector<TodoBox> boxes = residual_todo_boxes(thick, near_to(off));
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0], (TodoBox{100, 103, 200, 112}));
}

TEST(RedrawTodoBoxes, ComponentsJoinDiagonallyAndAroundBends) {
    // a staircase of 4-pixel runs touching only at corners, 225 × 4 pixels
    cv::Mat ink = cv::Mat::zeros(800, 1000, CV_8UC1);
    // Run i ends at column 23 + 4i, and the next starts one column on and one row down. Joined by
    // edges only, this would be 225 specks of 4 px; joined by corners it reaches exactly 900. The
    // width of 900 is also just within 90 % of the 1000 columns.
    for (int i = 0; i < 225; ++i) ink(cv::Rect(20 + 4 * i, 20 + i, 4, 1)).setTo(1);
    const std::vector<TodoBox> stairs = residual_todo_boxes(ink, nothing_drawn(800, 1000));
    ASSERT_EQ(stairs.size(), 1U);
    EXPECT_EQ(stairs[0], (TodoBox{20, 20, 920, 245}));

    // a U whose arms meet only at the bottom, 3 px thick: 330 + 330 + 291 pixels
    cv::Mat u = cv::Mat::zeros(H, W, CV_8UC1);
    // Each arm has only 330 px, below the floor, so a box appears only if both arms and the bottom
    // count as one component. Seen from the top, the arms are separate until row 197.
    u(cv::Rect(100, 90, 3, 110)).setTo(1);
    u(cv::Rect(200, 90, 3, 110)).setTo(1);
    u(cv::Rect(103, 197, 97, 3)).setTo(1);
    // This lone pixel on top of the bottom bar starts in a row above it and must also join the
    // same component.
    u.at<std::uint8_t>(196, 150) = 1;
    const std::vector<TodoBox> cup = residual_todo_boxes(u, nothing_drawn());
    ASSERT_EQ(cup.size(), 1U);
    EXPECT_EQ(cup[0], (TodoBox{100, 90, 203, 200}));
}

TEST(RedrawTodoBoxes, ComponentsMatchTheLibraryLabellingOnRandomInk) {
    std::size_t boxed = 0;
    for (int seed = 1; seed <= 5; ++seed) {
        // Fixed seeds make each run draw the same strokes.
        cv::RNG rng(seed);
        cv::Mat ink = cv::Mat::zeros(H, W, CV_8UC1);
        for (int i = 0; i < 60; ++i) {
            const cv::Point a(rng.uniform(0, W), rng.uniform(0, H));
            // The end may fall outside the page; cv::line clips it.
            const cv::Point b = a + cv::Point(rng.uniform(-60, 60), rng.uniform(-60, 60));
            cv::line(ink, a, b, 1, rng.uniform(1, 6));
        }
        cv::Mat labels, stats, centroids;
        const int n = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
        std::vector<std::pair<int, TodoBox>> reference;
        // Label 0 is the background, so components start at 1.
        for (int i = 1; i < n; ++i) {
            const int x = stats.at<int>(i, cv::CC_STAT_LEFT), y = stats.at<int>(i, cv::CC_STAT_TOP);
            const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
            // These are the rules the boxes must follow: at least 900 px of ink, a bounding box of
            // at most 35 % of the page, and no more than 90 % of its width or height.
            if (stats.at<int>(i, cv::CC_STAT_AREA) < 900 || w * h > 0.35 * W * H || w > 0.9 * W || h > 0.9 * H) continue;
            reference.push_back({stats.at<int>(i, cv::CC_STAT_AREA), TodoBox{x, y, x + w, y + h}});
        }
        // Largest area first; equal areas fall back to the box itself in descending order, which
        // settles ties in the exact comparison below.
        std::sort(reference.rbegin(), reference.rend());
        std::vector<TodoBox> expected;
        for (std::size_t i = 0; i < reference.size() && i < 12; ++i) expected.push_back(reference[i].second);
        EXPECT_EQ(residual_todo_boxes(ink, nothing_drawn()), expected) << "seed " << seed;
        boxed += expected.size();
    }
    EXPECT_GE(boxed, 5U);  // the cases hold real components, not only noise
}

TEST(RedrawTodoBoxes, BlankOrEmptyPagesGiveNoBoxes) {
    EXPECT_TRUE(residual_todo_boxes(cv::Mat(), cv::Mat()).empty());
    EXPECT_TRUE(residual_todo_boxes(cv::Mat::zeros(H, W, CV_8UC1), nothing_drawn()).empty());
    // a page whose only ink is its frame: the band takes it
    cv::Mat frame = cv::Mat::zeros(H, W, CV_8UC1);
    cv::rectangle(frame, {5, 5}, {W - 6, H - 6}, 1, 4);
    // The frame is about 390 px wide, past the 360 px limit for a box. With a band of 15 its
    // strokes, all within about 8 px of the edge, are removed outright.
    EXPECT_TRUE(residual_todo_boxes(frame, nothing_drawn()).empty());
    EXPECT_TRUE(residual_todo_boxes(frame, nothing_drawn(), {}, 15).empty());
}
