// The whole clean redraw from a PDF page: its decisions one by one (circle
// guard, dashed lines joining clusters, the scale, line ends, page texts),
// then whole runs over small drawn pages wrapped as image-only PDFs, bad
// input, cancellation and the same result on every run.
#include "modules/pdf/raster_redraw/pipeline.h"

#include <QTcpServer>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "modules/pdf/ocr_jp/ocr_jp.h"
#include "modules/pdf/raster_vectorizer/page_gray.h"
#include "tests/fake_http_server.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"

namespace pelmio::raster_redraw {
namespace pipeline_test {

// One pixel is 25.4 / 100 = 0.254 mm on paper and 25.4 mm at 1:100. The drawn pages of 1169 × 827
// px are A4 landscape only at this value, and the pixel positions in the tests below rest on it.
constexpr int DPI = 100;

/// A folder that goes away with the test.
struct Folder {
    std::string path;
    Folder() {
        // mkdtemp writes the final name over the six X's, so the pattern has to be a writable
        // array rather than a pointer to a literal.
        char pattern[] = "/tmp/pelmio_redraw_XXXXXX";
        path = ::mkdtemp(pattern);
    }
    // Removes the folder with whatever was written into it, also when an ASSERT leaves the test
    // early.
    ~Folder() { std::filesystem::remove_all(path); }
    // Returns the full path for redraw_page. Binary mode keeps the PDF bytes as they are. The
    // unnamed stream is destroyed at the end of its statement, so the file is flushed and closed
    // before the path is handed back. Writing the same name again replaces the file.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string file = path + "/" + name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
};

/// No OCR engine for the test's life: runs stay fast and alike on every machine.
struct NoOcr {
    // The factory yields a null engine, which the pipeline counts as no engine: the OCR stage is
    // left out and ocr_texts is -1. The factory is shared by the whole process, so declare this
    // before the first redraw_page of a test.
    NoOcr() {
        ocr_jp::set_engine_factory([](const std::string&) { return std::unique_ptr<ocr_jp::OcrEngine>(); });
    }
    // Hands over an empty function, so that the null-returning factory does not live on into later
    // tests.
    ~NoOcr() { ocr_jp::set_engine_factory({}); }
};

/// An A4 landscape page at DPI with a small plan: an outer wall rectangle,
/// inner walls, a dashed line and a small ring.
cv::Mat small_plan() {
    // cv::Mat takes rows before columns, while the points and rectangles drawn below are x before
    // y.
    cv::Mat page(827, 1169, CV_8U, cv::Scalar(255));
    // The four numbers are x, y, width and height, not two corners: the walls run at x = 150 and
    // 999 and at y = 120 and 639.
    cv::rectangle(page, {150, 120, 850, 520}, cv::Scalar(0), 3);
    // This wall runs from the top wall to the bottom one; the next ends on it at y = 400. Together
    // they cut the rectangle into three rooms, the right one holding the dashes and the ring.
    cv::line(page, {500, 120}, {500, 640}, cv::Scalar(0), 3);
    cv::line(page, {150, 400}, {500, 400}, cv::Scalar(0), 3);
    // Dashes and the circle as thin and small as they come at this resolution.
    for (int x = 560; x < 960; x += 20) cv::line(page, {x, 300}, {x + 9, 300}, cv::Scalar(0), 1);
    cv::circle(page, {760, 500}, 9, cv::Scalar(0), 2);
    return page;
}

/// The page redrawn at 1:100 on one, four and again four threads.
std::vector<RedrawResult> runs_on_one_and_four_threads(const std::string& pdf) {
    // The thread count is a setting of OpenCV for the whole process, so it is remembered here and
    // put back after the runs.
    const int threads = cv::getNumThreads();
    std::vector<RedrawResult> runs;
    // The first run against the others shows a result that depends on the thread count; the two
    // runs on four threads show one that depends on how the threads happen to interleave.
    for (int n : {1, 4, 4}) {
        cv::setNumThreads(n);
        runs.push_back(redraw_page(pdf, 0, DPI, 100, "off"));
    }
    cv::setNumThreads(threads);
    return runs;
}

// The limit of 40 is inclusive. One circle more drops the whole list, not just the surplus, and
// leaves a count and a warning in the result.
TEST(RedrawPipeline, CircleGuardDropsMoreThanForty) {
    for (int n : {40, 41}) {
        RedrawResult res;
        const std::vector<dxf::Circle> kept = guard_circles(res, std::vector<dxf::Circle>(n, dxf::Circle{{1, 1}, 2}));
        if (n == 40) {
            EXPECT_EQ(kept.size(), 40u);
            // With nothing suppressed the key is absent rather than 0, so readers of the stats
            // have to test for it first.
            EXPECT_FALSE(res.stats.contains("circles_suppressed"));
            EXPECT_TRUE(res.warnings.empty());
        } else {
            EXPECT_TRUE(kept.empty());
            EXPECT_EQ(res.stats["circles_suppressed"], 41);
            ASSERT_EQ(res.warnings.size(), 1u);
            EXPECT_EQ(res.warnings[0],
                      "円の検出を見送り: 41個は窓ハッチ等の質感の誤認とみられます (実在の円記号は通常数十個以下)。");
        }
    }
}

// A dashed chain joins a parallel cluster up to 7 px away; from 8 px it opens a cluster of its
// own.
TEST(RedrawPipeline, DashChainJoinsAClusterSevenPixelsAwayNotEight) {
    for (double offset : {7.0, 8.0}) {
        AxisCluster solid;
        solid.axis = "h";
        solid.pos_px = 500;
        solid.runs = {{100, 300, "solid"}};
        std::vector<AxisCluster> hs = {solid}, vs;
        // Of the three chains, the first lies 7 or 8 px from the solid cluster at 500. The second,
        // at 10, is inside the border band and must add nothing to either list. The third is
        // vertical and finds no cluster, so it starts the single entry of vs in both passes.
        add_dash_chains(hs, vs, {{"h", 500 + offset, 400, 700}, {"h", 10, 0, 100}, {"v", 300, 100, 200}}, 1.0, 2000,
                        1000, 40);
        ASSERT_EQ(vs.size(), 1u);
        if (offset == 7.0) {
            ASSERT_EQ(hs.size(), 1u) << "the chain in the border band is left out";
            // The chain is appended as a second run from 400 to 700 behind the solid one from 100
            // to 300; the two are not merged, so each keeps its style.
            ASSERT_EQ(hs[0].runs.size(), 2u);
            EXPECT_EQ(hs[0].runs[1].style, "dashed");
            EXPECT_EQ(hs[0].runs[1].lo, 400);
        } else {
            ASSERT_EQ(hs.size(), 2u);
            // The new cluster sits where the chain was, 500 + 8 = 508, and dashes alone give it no
            // support length.
            EXPECT_EQ(hs[1].pos_px, 508);
            EXPECT_EQ(hs[1].support_px, 0);
        }
    }
}

TEST(RedrawPipeline, ScaleDecision) {
    // Millimetres of paper per pixel at 300 dpi, about 0.0847. Multiplied by N it is the size a
    // pixel has at 1:N, so px * 125 in the table stands for dimensions that measured 1:125.
    const double px = 25.4 / 300;
    // One row of inputs and expected results. A caller of 0 means that no scale was given;
    // constraints is the number of dimension readings going in, constraints_left the number
    // decide_scale leaves in the list.
    struct Case {
        const char* what;
        std::optional<double> s_dim;
        double caller;
        std::optional<double> title;
        int constraints;
        std::string source;
        std::optional<double> denom;
        int warnings;
        int constraints_left;
    };
    // The same constraint is repeated as often as a row asks, so rows with equal scales differ
    // only in the number of readings.
    const DimConstraint one{"v", 0, 1, 1000, 10, 100};
    // A measured scale 15 % off the title (115 against 100) passes silently, one 25 % off (125)
    // wins with a warning. Further off, the number of readings decides: three at 1:150 beat the
    // caller's 1:100, while one at 1:150, or two at 1:420 against a title, lose, and their
    // constraints are emptied so that they cannot pull the geometry to a rejected scale. A single
    // reading at 1:110 is near enough to be used.
    for (const Case& c : {
             Case{"dimension wins over the caller", px * 98.7, 100, std::nullopt, 3, "dimension", 98.7, 0, 3},
             Case{"title 1:100, measured 1:125", px * 125, 0, 100.0, 3, "dimension", 125.0, 1, 3},
             Case{"title 1:100, measured 1:115", px * 115, 0, 100.0, 3, "dimension", 115.0, 0, 3},
             Case{"the caller's scale far from many readings", px * 150, 100, std::nullopt, 3, "dimension", 150.0, 1,
                  3},
             Case{"a lone reading far from the caller's scale", px * 150, 100, std::nullopt, 1, "manual", 100.0, 1, 0},
             Case{"two readings far from the title", px * 420, 0, 100.0, 2, "ocr", 100.0, 1, 0},
             Case{"three readings far from the title: a reduced copy", px * 141.4, 0, 100.0, 3, "dimension", 141.4, 1,
                  3},
             Case{"a lone reading near the caller's scale", px * 110, 100, std::nullopt, 1, "dimension", 110.0, 0, 1},
             Case{"caller only", std::nullopt, 50, std::nullopt, 0, "manual", 50.0, 0, 0},
             Case{"title only", std::nullopt, 0, 200.0, 0, "ocr", 200.0, 0, 0},
             Case{"nothing known", std::nullopt, 0, std::nullopt, 0, "none", std::nullopt, 1, 0},
         }) {
        RedrawResult res;
        // Built anew for each row, since decide_scale may empty the list it is given.
        std::vector<DimConstraint> cons(c.constraints, one);
        decide_scale(res, c.s_dim, c.caller, c.title, 300, cons);
        EXPECT_EQ(res.scale_source, c.source) << c.what;
        // An ASSERT, because the value is dereferenced just below.
        ASSERT_EQ(res.scale_denom.has_value(), c.denom.has_value()) << c.what;
        if (c.denom) {
            EXPECT_NEAR(*res.scale_denom, *c.denom, 1e-9) << c.what;
        }
        EXPECT_EQ(static_cast<int>(res.warnings.size()), c.warnings) << c.what;
        EXPECT_EQ(static_cast<int>(cons.size()), c.constraints_left) << c.what;
        // With no scale known, a pixel keeps its paper size, so lengths come out as millimetres on
        // the sheet.
        if (c.source == "none") {
            EXPECT_DOUBLE_EQ(res.scale_mm_per_px, px) << c.what;
        }
        // A scale from the caller or the title sets the pixel size directly: for 1:50 it is 0.0847
        // × 50, about 4.23 mm. The measured pixel size plays no part.
        if (c.source == "manual" || c.source == "ocr") {
            EXPECT_DOUBLE_EQ(res.scale_mm_per_px, px * *c.denom) << c.what;
        }
        // Both rows that have a caller and a warning use 1:100 against a measured 1:150, so one
        // text serves them. A new row of this kind with other numbers needs its own text here.
        if (c.warnings && c.caller > 0) {
            EXPECT_NE(res.warnings[0].find("1:100 と寸法実測 1:150"), std::string::npos) << c.what;
        }
    }
}

// A line end takes the millimetre position of the nearest perpendicular cluster within reach,
// which makes corners meet exactly. Clusters whose runs do not reach the line's own position p are
// passed over.
TEST(RedrawPipeline, LineEndsSnapToReachingPerpendicularClusters) {
    AxisCluster a, b, far;
    a.pos_px = 100, a.pos_mm = 1000, a.runs = {{0, 500, "solid"}};
    b.pos_px = 130, b.pos_mm = 1300, b.runs = {{0, 500, "solid"}};
    // At 105 this is the nearest cluster to an end at 110, and its 777 mm does not fit the 10 mm
    // per pixel of the others, so a wrong snap to it shows in the result.
    far.pos_px = 105, far.pos_mm = 777, far.runs = {{600, 900, "solid"}};  // does not reach p = 300
    // The order counts: at equal distance the cluster listed first wins. An end at 115 is 15 px
    // from both a and b, and a comes before b.
    const std::vector<AxisCluster> perp = {far, a, b};
    EXPECT_DOUBLE_EQ(snap_end(110, 300, perp, 1.0, 10.0), 1000);
    EXPECT_DOUBLE_EQ(snap_end(115, 300, perp, 1.0, 10.0), 1000) << "equal distance: the earlier cluster";
    EXPECT_DOUBLE_EQ(snap_end(150, 300, perp, 1.0, 10.0), 1300) << "20 px away still snaps";
    // b at 130 is the nearest, but 22 px is beyond the reach. The end then gets its plain
    // position, 152 × 10 = 1520 mm.
    EXPECT_DOUBLE_EQ(snap_end(152, 300, perp, 1.0, 10.0), 1520) << "22 px away stays";
    // The position 515 lies 15 px past the end of a's run at 500, inside the 20 px allowed. The
    // run of far starts at 600, still 85 px away.
    EXPECT_DOUBLE_EQ(snap_end(110, 515, perp, 1.0, 10.0), 1000) << "a run reaches 20 px past its end";
}

// Text heights follow the box but are held between 1.2 and 4.0 mm on paper. The first box is 4 px
// high, 0.34 mm, and is raised to 1.2; the second is 200 px, 16.9 mm, and is cut to 4.0.
TEST(RedrawPipeline, PageTextHeightsWithoutAScaleStayOnPaper) {
    const std::vector<PageText> texts = {{{10, 10, 200, 14}, "小", 0}, {{10, 30, 300, 230}, "大", 0},
                                         {{400, 10, 430, 200}, "縦", 90}};
    const auto placed = place_page_texts(texts, 25.4 / 300, std::nullopt, 1000);
    ASSERT_EQ(placed.size(), 3u);
    for (const auto& t : placed) {
        EXPECT_GE(t.height, 1.2);
        EXPECT_LE(t.height, 4.0);
    }
    EXPECT_DOUBLE_EQ(placed[0].height, 1.2);
    EXPECT_DOUBLE_EQ(placed[1].height, 4.0);
    // A text turned by 90° is inserted at the right edge of its box, x = 430 px or about 36.4 mm,
    // not at the left edge.
    EXPECT_NEAR(placed[2].insert.x, 430 * 25.4 / 300, 1e-9);
    EXPECT_EQ(placed[2].rotation, 90);
    // At 1:100 a pixel is 25.4 / 300 × 100 = 25.4 / 3 mm. The limits grow with the scale: the 4 px
    // box gives 33.9 mm and is raised to 1.2 × 100 = 120 mm.
    const auto at_100 = place_page_texts(texts, 25.4 / 3, 100.0, 1000);
    EXPECT_DOUBLE_EQ(at_100[0].height, 120.0);
}

// Exactly 30 % overlap is still allowed. A shift of 4.9 leaves 7 - 4.9 = 2.1 of 7 in common, which
// is 30 %; a shift of 4.83 leaves 2.17, which is 31 %, and one text goes.
TEST(RedrawPipeline, TextsOverlappingByThirtyPercentBothStay) {
    // Two one-character texts 10 high (boxes 7 × 10); shifted so the overlap is 30 % and 31 % of a box.
    for (const auto& [shift, kept] : {std::pair{4.9, 2u}, std::pair{4.83, 1u}}) {
        std::vector<RedrawResult::Text> texts = {{{0, 0}, 10, "A", std::nullopt}, {{shift, 0}, 10, "B", std::nullopt}};
        const int dropped = thin_overlapping_texts(texts);
        EXPECT_EQ(texts.size(), kept) << shift;
        EXPECT_EQ(dropped, 2 - static_cast<int>(kept));
        // Between texts that are otherwise equal, the one listed first stays.
        EXPECT_EQ(texts[0].text, "A");
    }
    // A rotation of 0 is a known rotation and differs from nullopt, so B goes ahead of A although
    // it is listed later and covers the same place.
    std::vector<RedrawResult::Text> texts = {{{0, 0}, 10, "A", std::nullopt}, {{0, 0}, 10, "B", 0}};
    thin_overlapping_texts(texts);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "B") << "a text with a rotation is kept first";
}

// Input that cannot be redrawn has to come back as a result with success false, an error text and
// no lines, never as an exception.
TEST(RedrawPipeline, BadInputFailsWithAJapaneseError) {
    NoOcr no_ocr;
    Folder dir;
    const cv::Mat black(827, 1169, CV_8U, cv::Scalar(0));
    const cv::Mat tiny(1, 1, CV_8U, cv::Scalar(255));
    // A document that asks for a password it was not given.
    std::string locked = test::image_only_pdf(small_plan(), DPI);
    // The end of the trailer as the test helper writes it. The /Encrypt entry must go inside that
    // dictionary, before its closing brackets. The check comes first because replace throws when
    // the text is not found.
    const std::string root = "/Root 1 0 R >>";
    ASSERT_NE(locked.find(root), std::string::npos);
    locked.replace(locked.find(root), root.size(),
                   "/Root 1 0 R /Encrypt << /Filter /Standard /V 1 /R 2 /P -44 /O <" + std::string(64, 'a') +
                       "> /U <" + std::string(64, 'b') + "> >> /ID [<0123456789abcdef0123456789abcdef>"
                       "<0123456789abcdef0123456789abcdef>] >>");
    // The rows are evaluated from top to bottom, and plan.pdf is written by the out-of-range row.
    // The negative page and the oversized run further down open the same file, so that row has to
    // stay ahead of them.
    const std::vector<std::pair<std::string, std::pair<std::string, int>>> cases = {
        {"missing", {dir.path + "/none.pdf", 0}},
        {"not a PDF", {dir.write("text.pdf", "hello, this is no PDF"), 0}},
        {"page out of range", {dir.write("plan.pdf", test::image_only_pdf(small_plan(), DPI)), 3}},
        {"negative page", {dir.path + "/plan.pdf", -1}},
        {"all black", {dir.write("black.pdf", test::image_only_pdf(black, DPI)), 0}},
        {"1 x 1", {dir.write("tiny.pdf", test::image_only_pdf(tiny, 72)), 0}},
        {"encrypted", {dir.write("locked.pdf", locked), 0}},
    };
    for (const auto& [what, input] : cases) {
        RedrawResult res;
        EXPECT_NO_THROW(res = redraw_page(input.first, input.second, DPI, 0, "off")) << what;
        EXPECT_FALSE(res.success) << what;
        ASSERT_FALSE(res.error.empty()) << what;
        // Looks for a byte with the high bit set. Japanese in UTF-8 has such bytes and plain ASCII
        // has none, so an English message passed through from a library fails here.
        EXPECT_TRUE(std::any_of(res.error.begin(), res.error.end(), [](char ch) { return ch & 0x80; }))
            << what << ": " << res.error;
        EXPECT_TRUE(res.lines_mm.empty()) << what;
    }
    // A resolution that would make the page larger than the access layer draws.
    const RedrawResult huge = redraw_page(dir.path + "/plan.pdf", 0, 30000, 0, "off");
    // The page is 1169 × 827 px at 100 dpi, so 30000 dpi would make it about 350,700 × 248,100 px.
    // The refusal has to arrive as an ordinary error result.
    EXPECT_FALSE(huge.success);
    EXPECT_TRUE(std::any_of(huge.error.begin(), huge.error.end(), [](char ch) { return ch & 0x80; })) << huge.error;
}

TEST(RedrawPipeline, BlankPageSucceedsAtPaperSizeWithFrameAndUnderlay) {
    NoOcr no_ocr;
    Folder dir;
    const std::string pdf = dir.write("blank.pdf", test::image_only_pdf(cv::Mat(827, 1169, CV_8U, cv::Scalar(255)), DPI));
    std::vector<std::pair<std::string, int>> stages;
    // The callback records the stages and returns false to let the run go on; returning true
    // cancels it.
    const RedrawResult res = redraw_page(pdf, 0, DPI, 0, "off", [&](const std::string& m, int p) {
        stages.emplace_back(m, p);
        return false;
    });
    ASSERT_TRUE(res.success) << res.error;
    // A page without lines is a success and still carries its frame and underlay, so callers
    // cannot take an empty list for a failure.
    EXPECT_TRUE(res.lines_mm.empty());
    EXPECT_TRUE(res.frame.has_value());
    EXPECT_TRUE(res.underlay_png.has_value());
    EXPECT_EQ(res.scale_source, "none");
    EXPECT_FALSE(res.scale_denom);
    EXPECT_DOUBLE_EQ(res.scale_mm_per_px, 25.4 / DPI);
    EXPECT_NEAR(res.page_size_mm.first, 1169 * 25.4 / DPI, 1e-9);
    // -1 says that no engine was there. An engine that ran and found nothing gives 0, as the next
    // test shows.
    EXPECT_EQ(res.stats["ocr_texts"], -1);
    EXPECT_EQ(res.stats["vlm_model"], "none");
    EXPECT_TRUE(res.stats.is_object());
    EXPECT_TRUE(res.stats["verify"].contains("coverage"));
    EXPECT_EQ(res.stats["lines"], 0);
    std::vector<int> percents;
    for (const auto& [m, p] : stages) percents.push_back(p);
    // The OCR stage would report 15, between 3 and 20. The exact list also fixes the order of the
    // other stages.
    EXPECT_EQ(percents, (std::vector<int>{3, 20, 32, 45, 58, 72, 82, 90})) << "no OCR stage without an engine";
    EXPECT_EQ(stages.front().first, "画像を読み込み中...");
}

TEST(RedrawPipeline, OcrStageNamesTesseract) {
    struct Reads : ocr_jp::OcrEngine {
        // Returns an empty list rather than nullopt: the page was read and holds no text.
        std::optional<std::vector<ocr_jp::Detection>> read(const cv::Mat&, const ocr_jp::ReadRequest&) override {
            return std::vector<ocr_jp::Detection>{};
        }
    };
    ocr_jp::set_engine_factory([](const std::string&) { return std::make_unique<Reads>(); });
    ::unsetenv(ocr_jp::BACKEND_ENV);
    Folder dir;
    const std::string pdf = dir.write("blank.pdf", test::image_only_pdf(cv::Mat(827, 1169, CV_8U, cv::Scalar(255)), DPI));
    std::vector<std::string> messages;
    const RedrawResult res = redraw_page(pdf, 0, DPI, 100, "off", [&](const std::string& m, int p) {
        // Keeps only the message of the OCR stage, which is the one reported at 15 percent.
        if (p == 15) messages.push_back(m);
        return false;
    });
    // Reset before the first ASSERT, which would otherwise leave the test with this engine still
    // set for the ones after it.
    ocr_jp::set_engine_factory({});
    ASSERT_TRUE(res.success) << res.error;
    EXPECT_EQ(messages, (std::vector<std::string>{"注記を読み取り中... (Tesseract)"}));
    EXPECT_EQ(res.stats["ocr_texts"], 0);
    EXPECT_EQ(res.scale_source, "manual");
}

// The engine stands in for OCR and keeps the pictures it is shown. They are then compared pixel by
// pixel with bands cut from a fresh render of the same page.
TEST(RedrawPipeline, TitleBandIsReadFromThePageAsFirstRenderedEvenWhenCleaned) {
    // Every band the engine is shown for the title (one block of text), kept.
    struct Shown {
        // Guards the list, which is shared by every engine the factory makes, whichever thread
        // reads with it.
        std::mutex lock;
        std::vector<cv::Mat> bands;
    } shown;
    struct Bands : ocr_jp::OcrEngine {
        explicit Bands(Shown& shown) : shown(shown) {}
        std::optional<std::vector<ocr_jp::Detection>> read(const cv::Mat& image,
                                                           const ocr_jp::ReadRequest& request) override {
            if (request.layout == ocr_jp::Layout::Block) {
                std::lock_guard<std::mutex> guard(shown.lock);
                // Copying a cv::Mat shares its pixels, so the band is cloned to keep it as it was
                // at the time of the call.
                shown.bands.push_back(image.clone());
            }
            return std::vector<ocr_jp::Detection>{};
        }
        Shown& shown;
    };
    // Each engine gets a reference to the same local list, so the factory has to be reset before
    // the list goes out of scope.
    ocr_jp::set_engine_factory([&](const std::string&) { return std::make_unique<Bands>(shown); });
    ::unsetenv(ocr_jp::BACKEND_ENV);
    Folder dir;
    const std::string pdf = dir.write("old.pdf", test::image_only_pdf(test::old_scan(small_plan()), DPI));
    const RedrawResult res = redraw_page(pdf, 0, DPI, 0, "off");
    ocr_jp::set_engine_factory({});
    ASSERT_TRUE(res.success) << res.error;
    // Without cleaning, the render and the page worked on would be the same picture, and the
    // comparison below would prove nothing.
    ASSERT_EQ(res.stats.value("auto_clean_applied", false), true) << "the old scan is cleaned first";
    const cv::Mat rendered = raster_vectorizer::load_page_gray(pdf, 0, DPI);
    // The bands are the top and bottom 14 % of the page, rounded down: 115 of 827 rows.
    const int band = static_cast<int>(rendered.rows * 0.14);
    cv::Mat top, bottom;
    cv::threshold(rendered.rowRange(0, band), top, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    // Otsu picks its threshold from the pixels it is given, so each band is thresholded by itself;
    // one threshold for the whole page could give other pixels.
    cv::threshold(rendered.rowRange(rendered.rows - band, rendered.rows), bottom, 0, 255,
                  cv::THRESH_BINARY | cv::THRESH_OTSU);
    ASSERT_GE(shown.bands.size(), 2u);
    // Size and type are compared first, because comparing the pixels of unlike matrices throws.
    const auto same = [](const cv::Mat& a, const cv::Mat& b) {
        return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
    };
    EXPECT_TRUE(same(shown.bands[0], top)) << "the top band of the render, not of the cleaned page";
    EXPECT_TRUE(same(shown.bands[1], bottom));
}

// Counts the page reads to show when the title search can reuse the run's own read. On a clean
// page both look at the same picture, so two passes are enough; on a cleaned one the title needs
// the original render, giving 2 + 2 = 4.
TEST(RedrawPipeline, TitleWithoutAScaleTakesTheRunsPageReadOfTheSamePicture) {
    // Page reads (upright and turned passes) counted; no read finds a text.
    struct Counts : ocr_jp::OcrEngine {
        explicit Counts(std::atomic<int>& pages) : pages(pages) {}
        std::optional<std::vector<ocr_jp::Detection>> read(const cv::Mat&, const ocr_jp::ReadRequest& request) override {
            // Only reads with the sparse layout are page reads; the title bands come as blocks and
            // are not counted.
            if (request.layout == ocr_jp::Layout::Sparse) ++pages;
            return std::vector<ocr_jp::Detection>{};
        }
        std::atomic<int>& pages;
    };
    struct Case {
        const char* name;
        cv::Mat page;
        int page_reads;  // the run's two passes, and the title's own two when its picture differs
    };
    const Case cases[] = {{"a clean page, read once", small_plan(), 2},
                          {"an old scan, cleaned and levelled", test::old_scan(small_plan()), 4}};
    ::unsetenv(ocr_jp::BACKEND_ENV);
    for (const Case& c : cases) {
        std::atomic<int> pages{0};
        ocr_jp::set_engine_factory([&](const std::string&) { return std::make_unique<Counts>(pages); });
        Folder dir;
        const std::string pdf = dir.write("page.pdf", test::image_only_pdf(c.page, DPI));
        const RedrawResult res = redraw_page(pdf, 0, DPI, 0, "off");
        // Cleared inside the loop: the factory holds a reference to this round's counter, which
        // ends with the round.
        ocr_jp::set_engine_factory({});
        ASSERT_TRUE(res.success) << c.name << ": " << res.error;
        EXPECT_EQ(res.scale_source, "none") << c.name;
        EXPECT_EQ(pages.load(), c.page_reads) << c.name;
    }
}

TEST(RedrawPipeline, CancelAtFortyFiveLeavesNoLines) {
    NoOcr no_ocr;
    Folder dir;
    const std::string pdf = dir.write("plan.pdf", test::image_only_pdf(small_plan(), DPI));
    // Returns true at one stage only. The test therefore depends on 45 being among the reported
    // percentages, as the blank page run lists them; without it the run would go through to
    // success.
    const RedrawResult res = redraw_page(pdf, 0, DPI, 0, "off", [](const std::string&, int p) { return p == 45; });
    EXPECT_FALSE(res.success);
    EXPECT_EQ(res.error, "キャンセルされました");
    // A cancelled run hands back no partial drawing.
    EXPECT_TRUE(res.lines_mm.empty());
}

TEST(RedrawPipeline, NoServerMeansNoModelAndTheRunOfOff) {
    NoOcr no_ocr;
    Folder dir;
    const std::string pdf = dir.write("plan.pdf", test::image_only_pdf(small_plan(), DPI));
    int port = 0;
    {
        // Port 0 lets the system choose a free port. The probe closes at the end of the block,
        // which leaves a port number where nobody listens.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        // Has to be read while the probe still listens.
        port = probe.serverPort();
    }
    ::setenv("OLLAMA_HOST", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    // With "auto" the run looks for a server at OLLAMA_HOST, finds none and must carry on without
    // a model instead of failing.
    const RedrawResult automatic = redraw_page(pdf, 0, DPI, 100, "auto");
    ::unsetenv("OLLAMA_HOST");
    const RedrawResult off = redraw_page(pdf, 0, DPI, 100, "off");
    ASSERT_TRUE(automatic.success) << automatic.error;
    EXPECT_EQ(automatic.stats["vlm_model"], "none");
    // Comparing the dumped stats covers each key at once, so a key added only on the way through
    // "auto" would show too.
    EXPECT_EQ(automatic.stats.dump(), off.stats.dump());
    EXPECT_EQ(automatic.lines_mm.size(), off.lines_mm.size());
}

TEST(RedrawPipeline, SmallPlanIsRedrawnTheSameOnEveryRunAndThreadCount) {
    NoOcr no_ocr;
    Folder dir;
    const std::string pdf = dir.write("plan.pdf", test::image_only_pdf(small_plan(), DPI));
    const std::vector<RedrawResult> runs = runs_on_one_and_four_threads(pdf);
    // The run on one thread is the reference for the two on four threads.
    const RedrawResult& res = runs[0];
    ASSERT_TRUE(res.success) << res.error;
    EXPECT_EQ(res.scale_source, "manual");
    // The two lists belong together by index, so a line added or removed in one needs the same in
    // the other.
    EXPECT_EQ(res.lines_mm.size(), res.lines_meta.size());
    // The wall rectangle's long sides: 850 px = 21,590 mm at 1:100 and 100 dpi.
    int long_walls = 0;
    // The tolerance is 3 px, or 76.2 mm, which leaves room for the thickness of the walls at the
    // corners.
    for (const auto& l : res.lines_mm)
        if (l.style == "solid" && std::abs(l.line.length() - 850 * 25.4) < 3 * 25.4) ++long_walls;
    EXPECT_GE(long_walls, 2);
    bool dashed = false;
    for (const auto& l : res.lines_mm) dashed |= l.style == "dashed";
    EXPECT_TRUE(dashed) << res.stats.dump();
    for (std::size_t k = 1; k < runs.size(); ++k) {
        ASSERT_EQ(runs[k].lines_mm.size(), res.lines_mm.size()) << k;
        for (std::size_t i = 0; i < res.lines_mm.size(); ++i) {
            // Compared without a tolerance: even a different order of adding up floating-point
            // values between threads would count as a failure.
            EXPECT_EQ(runs[k].lines_mm[i].line, res.lines_mm[i].line) << k << " " << i;
            EXPECT_EQ(runs[k].lines_mm[i].style, res.lines_mm[i].style);
        }
        EXPECT_EQ(runs[k].circles_mm, res.circles_mm);
        EXPECT_EQ(runs[k].stats.dump(), res.stats.dump());
        EXPECT_EQ(runs[k].warnings, res.warnings);
    }
}

TEST(RedrawPipeline, BoxedTagsLoneStrokesAndDashDotLinesAreDrawn) {
    // At 100 dpi the lettering mask's fixed 120 px take a box of 40 px and
    // any short stroke: a window tag (two letters inside), a sash stroke
    // and the long dashes of a dash-dot line, all thin.
    NoOcr no_ocr;
    Folder dir;
    cv::Mat page = small_plan();
    // Given by two corners, both drawn, so the box is 40 px wide and 32 px high.
    cv::rectangle(page, {300, 200}, {339, 231}, cv::Scalar(0), 1);
    cv::line(page, {300, 215}, {339, 215}, cv::Scalar(0), 1);
    // Filled blocks in place of letters, 6 × 8 px above the divider and 6 × 9 px below it; neither
    // touches a line of the tag.
    cv::rectangle(page, {306, 204}, {311, 211}, cv::Scalar(0), cv::FILLED);
    cv::rectangle(page, {316, 219}, {321, 227}, cv::Scalar(0), cv::FILLED);
    cv::line(page, {600, 250}, {634, 250}, cv::Scalar(0), 1);
    // Eight periods of 46 px: a dash of 40, a gap of 2, a dot of 2 and a gap of 2. The last one
    // starts at 520 + 46 × 7 = 842.
    for (int x = 520; x < 880; x += 46) {
        cv::line(page, {x, 600}, {x + 39, 600}, cv::Scalar(0), 1);
        cv::line(page, {x + 42, 600}, {x + 43, 600}, cv::Scalar(0), 1);  // the dot
    }
    const std::string pdf = dir.write("tags.pdf", test::image_only_pdf(page, DPI));
    const RedrawResult res = redraw_page(pdf, 0, DPI, 100, "off");
    ASSERT_TRUE(res.success) << res.error;
    // The drawing has y upwards in millimetres and the picture y downwards in pixels, so a height
    // is turned back with H - y / s.
    const double s = res.scale_mm_per_px, H = page.rows;
    // A line of the style along y (pixels) from x0 to x1, within 1.5 px.
    const auto drawn = [&](const char* style, double y, double x0, double x1, bool vertical) {
        for (const auto& l : res.lines_mm) {
            const dxf::Segment& g = l.line;
            const double at = vertical ? g.a.x / s : H - g.a.y / s;
            const double a = vertical ? H - g.a.y / s : g.a.x / s, b = vertical ? H - g.b.y / s : g.b.x / s;
            // The line must be parallel to the axis to within a millionth of a millimetre; the 1.5
            // px below apply only to its place and its ends. Taking min and max of the ends makes
            // the direction of the line irrelevant.
            const bool axis = vertical ? std::abs(g.a.x - g.b.x) < 1e-6 : std::abs(g.a.y - g.b.y) < 1e-6;
            if (l.style == style && axis && std::abs(at - y) <= 1.5 && std::abs(std::min(a, b) - x0) <= 1.5 &&
                std::abs(std::max(a, b) - x1) <= 1.5)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(drawn("solid", 200, 300, 339, false)) << "the tag's top";
    EXPECT_TRUE(drawn("solid", 231, 300, 339, false)) << "its foot";
    EXPECT_TRUE(drawn("solid", 215, 300, 339, false)) << "its divider";
    EXPECT_TRUE(drawn("solid", 300, 200, 231, true)) << "its left side";
    EXPECT_TRUE(drawn("solid", 339, 200, 231, true)) << "its right side";
    EXPECT_TRUE(drawn("solid", 250, 600, 634, false)) << "the sash stroke";
    // The end is 520 + 322 + 39 = 881, the end of the last long dash. The dot after it, at 884 and
    // 885, lies outside the 1.5 px allowed.
    EXPECT_TRUE(drawn("dashed", 600, 520, 520 + 46 * 7 + 39, false)) << "the dash-dot line as one dashed line";
    // A dashed line alone would not be enough: the long dashes must not also be drawn as solid
    // pieces on top of it.
    for (const auto& l : res.lines_mm) {
        const double y = H - l.line.a.y / s;
        EXPECT_FALSE(l.style == "solid" && std::abs(y - 600) < 3 && std::abs(l.line.a.y - l.line.b.y) < 1e-6)
            << "no solid piece of the dash-dot line";
    }
}

TEST(RedrawPipeline, AFreeStandingSashIsRedrawnThoughLetteringSized) {
    // Inside the plan, a sash standing free (100 × 2 px at 100 dpi, a box
    // the lettering mask takes for a character) and beside it a character
    // drawn as a box of 14 px strokes. The sash becomes a line, the
    // character none.
    NoOcr no_ocr;
    Folder dir;
    cv::Mat page = small_plan();
    // Covers rows 200 and 201, so its middle is at 200.5, the height asked for below.
    cv::rectangle(page, cv::Rect(560, 200, 100, 2), cv::Scalar(0), cv::FILLED);
    cv::rectangle(page, cv::Rect(700, 195, 14, 14), cv::Scalar(0), 2);
    const std::string pdf = dir.write("sash.pdf", test::image_only_pdf(page, DPI));
    const RedrawResult res = redraw_page(pdf, 0, DPI, 100, "off");
    ASSERT_TRUE(res.success) << res.error;
    const double s = res.scale_mm_per_px, top = page.rows * s;
    // Is satisfied by a horizontal line within 1 px of the height that overlaps the x range at
    // all. That is strict when used to show that the character left no line, and lenient for the
    // sash.
    const auto horizontal_near = [&](double y_px, double x0_px, double x1_px) {
        for (const auto& l : res.lines_mm) {
            if (std::abs(l.line.a.y - l.line.b.y) > 1e-6 || std::abs(top - l.line.a.y - y_px * s) > 1.0 * s) continue;
            const double lo = std::min(l.line.a.x, l.line.b.x) / s, hi = std::max(l.line.a.x, l.line.b.x) / s;
            if (lo < x1_px && hi > x0_px) return true;
        }
        return false;
    };
    EXPECT_TRUE(horizontal_near(200.5, 570, 650)) << "the sash";
    // Asks at the upper and lower strokes of the box, over a range 2 px wider than the box on both
    // sides.
    EXPECT_FALSE(horizontal_near(195.5, 698, 716) || horizontal_near(207.5, 698, 716)) << "the character";
}

TEST(RedrawPipeline, AHairlineOnAPageCleanedForItsSpecksIsRedrawn) {
    // The small plan with a hairline as a printer puts it down (one black
    // pixel between two grey ones) and dust enough on the paper for the
    // page to be cleaned first. The cleaner's closing takes the hairline;
    // the redraw still draws it, and the cleaned page's walls as before.
    NoOcr no_ocr;
    Folder dir;
    cv::Mat page = small_plan();
    // A sash's two strokes 4 px either side of it.
    page.rowRange(245, 247).colRange(560, 940).setTo(0);
    // The three rows are 180, 0 and 195: only the middle one is black, as when a thin line is
    // printed and scanned.
    page.row(249).colRange(560, 940).setTo(180);
    page.row(250).colRange(560, 940).setTo(0);
    page.row(251).colRange(560, 940).setTo(195);
    page.rowRange(254, 256).colRange(560, 940).setTo(0);
    // Single black pixels every 7 rows and 9 columns, 112 × 13 = 1456 in all, in the left margin
    // clear of the outer wall at x = 150.
    for (int y = 20; y < 800; y += 7)
        for (int x = 20; x < 130; x += 9) page.at<std::uint8_t>(y, x) = 0;
    const std::string pdf = dir.write("hairline.pdf", test::image_only_pdf(page, DPI));
    const RedrawResult res = redraw_page(pdf, 0, DPI, 100, "off");
    ASSERT_TRUE(res.success) << res.error;
    // If the page were not cleaned, the hairline would never be at risk and the test would pass
    // without showing anything.
    ASSERT_EQ(res.stats.value("auto_clean_applied", false), true) << res.stats.dump();
    const double s = res.scale_mm_per_px, top = page.rows * s;
    // Unlike the helper of the sash test, this one wants a single line that covers the whole
    // range, so a hairline drawn in broken pieces does not count.
    const auto horizontal_near = [&](double y_px, double x0_px, double x1_px) {
        for (const auto& l : res.lines_mm) {
            if (std::abs(l.line.a.y - l.line.b.y) > 1e-6 || std::abs(top - l.line.a.y - y_px * s) > 1.0 * s) continue;
            const double lo = std::min(l.line.a.x, l.line.b.x) / s, hi = std::max(l.line.a.x, l.line.b.x) / s;
            if (lo <= x0_px && hi >= x1_px) return true;
        }
        return false;
    };
    // The sash strokes have their middles at 245.5 and 254.5, 4.5 px away, so neither can pass for
    // the hairline under the 1 px tolerance.
    EXPECT_TRUE(horizontal_near(250, 600, 900)) << "the hairline";
    EXPECT_TRUE(horizontal_near(121, 200, 950)) << "the outer wall's top";
    EXPECT_TRUE(horizontal_near(401, 200, 450)) << "the inner wall";
}

TEST(RedrawPipeline, PageReadByTesseractKeepsItsOrderOnEveryThreadCount) {
    // Needs a real engine, so NoOcr is not used here and the test is skipped where none is found.
    if (ocr_jp::select_backend().empty()) GTEST_SKIP() << "no OCR engine";
    Folder dir;
    cv::Mat page = small_plan();
    cv::putText(page, "ROOM 12", {200, 250}, cv::FONT_HERSHEY_SIMPLEX, 0.9, cv::Scalar(0), 2);
    cv::putText(page, "HALL 3", {600, 450}, cv::FONT_HERSHEY_SIMPLEX, 0.9, cv::Scalar(0), 2);
    const std::string pdf = dir.write("plan.pdf", test::image_only_pdf(page, DPI));
    const std::vector<RedrawResult> runs = runs_on_one_and_four_threads(pdf);
    ASSERT_TRUE(runs[0].success) << runs[0].error;
    // Zero or more means that the engine ran. What it read is left open; the test only compares
    // the runs with each other.
    EXPECT_GE(runs[0].stats["ocr_texts"].get<int>(), 0);
    for (std::size_t k = 1; k < runs.size(); ++k) {
        ASSERT_EQ(runs[k].texts_mm.size(), runs[0].texts_mm.size()) << k;
        // Compared index by index, so the same texts in another order count as a difference.
        for (std::size_t i = 0; i < runs[0].texts_mm.size(); ++i) {
            EXPECT_EQ(runs[k].texts_mm[i].text, runs[0].texts_mm[i].text);
            EXPECT_EQ(runs[k].texts_mm[i].insert, runs[0].texts_mm[i].insert);
        }
        EXPECT_EQ(runs[k].stats.dump(), runs[0].stats.dump());
    }
}

TEST(RedrawPipeline, AutoPicksTheServersVisionModelAndAsksItOneCropAtATime) {
    NoOcr no_ocr;
    using nlohmann::json;
    // Atomic because the handler may be called on another thread than the one that reads the count
    // at the end.
    std::atomic<int> chats{0};
    test::FakeHttpServer server(test::vision_model_handler([&](const test::FakeRequest& request) {
        ++chats;
        const json body = json::parse(request.body);
        EXPECT_EQ(body["messages"][0]["images"].size(), 1u) << "one crop a request";
        return std::string("?");
    }));
    ::setenv("OLLAMA_HOST", ("127.0.0.1:" + std::to_string(server.port())).c_str(), 1);
    Folder dir;
    cv::Mat page = small_plan();
    // A filled square of 40 px beside the outer wall's right side, large and solid enough to be
    // left over for the model to look at.
    cv::rectangle(page, {1000, 200, 40, 40}, cv::Scalar(0), cv::FILLED);  // a blot for the classifier
    const std::string pdf = dir.write("plan.pdf", test::image_only_pdf(page, DPI));
    std::vector<int> percents;
    const RedrawResult res = redraw_page(pdf, 0, DPI, 100, "auto", [&](const std::string&, int p) {
        percents.push_back(p);
        return false;
    });
    ::unsetenv("OLLAMA_HOST");
    ASSERT_TRUE(res.success) << res.error;
    EXPECT_EQ(res.stats["vlm_model"], "gemma3:12b");
    EXPECT_TRUE(res.stats["verify"].contains("annot_candidates"));
    // The default of -1 makes a missing key fail instead of passing for zero texts.
    EXPECT_EQ(res.stats["verify"].value("annot_texts", -1), 0) << "\"?\" places nothing";
    EXPECT_GT(chats.load(), 0);
    // The sum is 76, an upper limit on the requests for one page. Raising one of the pipeline's
    // limits means raising its part here.
    EXPECT_LE(chats.load(), 8 + 10 + 18 + 40) << "classification, annotations and at most 40 dimension crops";
    // Equal neighbours are allowed, so a stage may report the same percentage several times, but
    // progress must never go back.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

} // namespace pipeline_test
} // namespace pelmio::raster_redraw
