// The clean redraw's window-free side: the job's outcomes (cancel, failure,
// save, save failure), the grade, the summary and the review queue's places.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "modules/pdf/pdf_convert/redraw_job.h"
#include "modules/pdf/pdf_convert/review_source.h"
#include "modules/state/image_attach/codec_library.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"
#include "tests/modules/pdf/raster_convert/independent_check.h"

using namespace pelmio;
using namespace pelmio::pdf_convert;
using raster_redraw::RedrawResult;
namespace fs = std::filesystem;

namespace {

/// A redraw of a 1:100 page with a little of everything.
RedrawResult redrawn() {
    // One fixture feeds the summary, grade, queue and job tests, so a changed number here moves
    // expected texts and boxes in all of them.
    RedrawResult r;
    r.success = true;
    r.scale_denom = 100.0;
    r.scale_source = "dimension";
    r.scale_mm_per_px = 25.4 / 300 * 100;
    r.page_size_mm = {42000, 29700};
    // Six lines of 800 mm, one starting every 1000 mm at y = 5000. Numbers 2 and 4 are dashed,
    // which gives the summary's six lines with two dashed; number 4 runs from x = 4000 to 4800 and
    // is the one the review queue must find.
    for (int i = 0; i < 6; ++i)
        r.lines_mm.push_back({{{1000.0 * i, 5000}, {1000.0 * i + 800, 5000}}, i == 2 || i == 4 ? "dashed" : "solid"});
    r.check_lines = {4, 9};  // the second lies past the lines: not listed
    r.circles_mm = {{{3000, 3000}, 150}};
    r.dims_mm = {{{2000, 8000}, {7915, 8000}, {4000, 8600}, 0.0, 5915}};
    r.todo_regions = {{{100, 100, 900, 700}, {}, "element"},
                      {{1, 1, 2, 2}, {}, "text"},
                      {{3, 3, 4, 4}, {}, "stain"},
                      {{2000, 2500, 2600, 2700}, {}, "unknown"}};
    // The summary's check line is worked out from these: coverage 0.876 is shown as 88%, and the
    // recovered arcs are the plain and the dashed ones together, 2 + 1 = 3.
    r.stats = {{"n_dim_constraints", 12},
               {"vlm_model", "qwen2.5vl:7b"},
               {"dim_calib", {{"vlm_read", 5}}},
               {"verify", {{"coverage", 0.876}, {"arcs_recovered", 2}, {"dashed_arcs", 1}, {"lines_recovered", 4}}}};
    return r;
}

RedrawRequest request_in(const test::TempDir& tmp) {
    // The input path need not exist, because the job tests hand in their own redraw function and
    // no PDF is read. The output lies in the temporary folder, so an empty folder proves that
    // nothing was written.
    return {"/nowhere/scan.pdf", 0, (tmp.dir / "plan.dxf").string(), 0.0};
}

} // namespace

TEST(RedrawSummary, ListsTheRedrawInItsFixedOrder) {
    RedrawResult r = redrawn();
    r.warnings = {"円が多すぎます"};
    // The file name is passed in ready-made, while the grade in the second line follows from the
    // scale source "dimension". CHECK2 counts both entries of check_lines, including the one past
    // the lines that the review queue leaves out.
    const std::vector<std::string> expected = {
        "✅ 清書完了: plan_(中).dxf",
        "信頼度: 中",
        "",
        "構成: 🧹 清書 (直交・寸法駆動の引き直し・実験)",
        "縮尺: 1:100  (寸法実測 (書かれた寸法で解決))",
        "線分: 6 本 (うち破線 2) / 円: 1 / 寸法: 1",
        "寸法拘束: 12 本 (AI読取 5件・画像: qwen2.5vl:7b)",
        "検証: 構造インク説明率 88% / 回収 弧3・線4 / 要確認 TODO2・CHECK2",
        "",
        "⚠ 警告:",
        "  - 円が多すぎます",
        "",
        "※ 清書は実験機能です。原図PDFを背景表示して重ね、要所を確認してください。",
        "",
        "清書した DXF を Pelmio で開きますか？",
    };
    EXPECT_EQ(redraw_summary_lines(r, "plan_(中).dxf"), expected);
}

TEST(RedrawSummary, NoScaleNoModelAndNoCheckReadPlainly) {
    RedrawResult r = redrawn();
    r.scale_denom.reset();
    r.scale_source = "none";
    // An empty object stands for a redraw that recorded no statistics: the counts must fall back
    // to zero and the model to its "none" text instead of failing on a missing key.
    r.stats = nlohmann::json::object();
    const std::vector<std::string> lines = redraw_summary_lines(r, "plan_(ー).dxf");
    EXPECT_EQ(lines[1], "信頼度: ー");
    EXPECT_EQ(lines[4], "縮尺: 検出失敗 (紙寸 1:1)");
    EXPECT_EQ(lines[6], "寸法拘束: 0 本 (AI読取なし・画像: モデルなし — Ollama 未起動か vision 対応モデル未導入)");
    EXPECT_EQ(lines[7], "");  // no coverage line, no warnings
    // The full summary has 15 lines. The check line goes, and so do the three lines of the warning
    // block (blank, heading, one warning), which leaves 11.
    EXPECT_EQ(lines.size(), 11u);
    EXPECT_FALSE(redraw_drawing_scale(r));
}

TEST(RedrawGrade, TheScaleSourceDecidesTheConfidence) {
    const struct {
        const char* source;
        // An empty source grades like "none", so a result that never had its source set is not
        // shown as trusted.
        const char* confidence;
    } cases[] = {{"manual", "high"}, {"ocr", "medium"}, {"dimension", "medium"}, {"none", "none"}, {"", "none"}};
    for (const auto& c : cases) EXPECT_EQ(redraw_confidence(c.source), c.confidence) << c.source;
    RedrawResult r = redrawn();
    // The denominator is written with six significant digits, so 141.42135 becomes 141.421 and a
    // whole number gets no decimals.
    r.scale_denom = 141.42135;
    EXPECT_EQ(redraw_drawing_scale(r), "1:141.421");
    r.scale_denom = 1.0;  // paper size: the drawing scale stays
    EXPECT_FALSE(redraw_drawing_scale(r));
    EXPECT_EQ(redraw_opened_status(42), "✅ 清書完了: 42 実体 (線/円/弧/寸法)");
}

TEST(RedrawReviewQueue, ListsUnexplainedShapesThenCheckLines) {
    const std::vector<ReviewItem> items = redraw_review_items(redrawn());
    // Two of the four regions and one of the two check lines remain. Index 9 has no line behind it
    // and must be dropped, not read past the end of the six lines.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].label, "⚠ 未回収の図形候補 (TODO枠)");
    EXPECT_EQ(items[0].box, (dxf::Box{100, 100, 900, 700}));
    EXPECT_EQ(items[1].box, (dxf::Box{2000, 2500, 2600, 2700}));
    EXPECT_EQ(items[2].label, "❓ 実インク支持の弱い線 (CHECKレイヤ)");
    EXPECT_EQ(items[2].box, (dxf::Box{4000, 5000, 4800, 5000}));
    RedrawResult clean = redrawn();
    clean.todo_regions = {{{1, 1, 2, 2}, {}, "text"}};
    clean.check_lines.clear();
    EXPECT_TRUE(redraw_review_items(clean).empty());
}

TEST(RedrawReviewQueue, AHorizontalLineZoomsOneMillimetreHighBeforeTheMargins) {
    // The corners come in swapped and are put in order first. Each side then gets a quarter of the
    // extent as margin: 800 wide gives 200, so 3800 to 5000. The zero height is raised to 1 before
    // that, so the margin is 0.25 and y runs from 4999.75 to 5001.25.
    EXPECT_EQ(zoom_target_rect(4800, 5000, 4000, 5000), (dxf::Box{3800, 4999.75, 5000, 5001.25}));
    EXPECT_EQ(zoom_target_rect(10, 20, 0, 0), (dxf::Box{-2.5, -5, 12.5, 25}));
}

TEST(RedrawJob, ACancelWhileReadingWritesNothing) {
    test::TempDir tmp;
    int calls = 0;
    // The stub checks the settings the job passes on and reports progress once. It does not look
    // at the answer to that report, so stopping is left to the job's own handling of the cancel.
    const auto run = [&](const std::string&, int, int dpi, double, const std::string& vlm,
                         const raster_redraw::RedrawProgress& progress) {
        EXPECT_EQ(dpi, 300);
        EXPECT_EQ(vlm, "auto");
        ++calls;
        progress("AI読取中...", 40);  // the user pressed cancel here
        return redrawn();             // a late result is not used
    };
    const auto cancel = [](const std::string&, int percent) { return percent >= 40; };
    // An empty optional means cancelled. A failed redraw or a failed save still returns a job, so
    // callers can tell the three apart.
    EXPECT_FALSE(run_redraw_job(request_in(tmp), cancel, run));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(fs::is_empty(tmp.dir));
    // a cancel that comes just before writing leaves nothing either
    const auto late = [](const std::string& message, int) { return message == "DXF を書き出し中..."; };
    RedrawResult with_picture = redrawn();
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(pelmio::encode_image(".png", cv::Mat(20, 30, CV_8U, cv::Scalar(200)), png));
    // With an underlay there are two files to write, the picture and the drawing, so the empty
    // folder shows that the cancel is asked before either of them.
    with_picture.underlay_png = png;
    EXPECT_FALSE(run_redraw_job(request_in(tmp), late, [&](auto&&...) { return with_picture; }));
    EXPECT_TRUE(fs::is_empty(tmp.dir));
}

TEST(RedrawJob, AFailedRedrawComesBackAloneAndWritesNothing) {
    test::TempDir tmp;
    RedrawResult failed;
    failed.error = "ページを読めません";
    // The empty callback stands for a caller that neither shows progress nor cancels; the job must
    // run without calling it.
    const auto job = run_redraw_job(request_in(tmp), {}, [&](auto&&...) { return failed; });
    ASSERT_TRUE(job);
    EXPECT_FALSE(job->saved);
    EXPECT_EQ(job->result.error, "ページを読めません");
    EXPECT_TRUE(fs::is_empty(tmp.dir));
}

TEST(RedrawJob, SavesTheDrawingWithItsUnderlayFirst) {
    test::TempDir tmp;
    RedrawResult r = redrawn();
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(pelmio::encode_image(".png", cv::Mat(20, 30, CV_8U, cv::Scalar(200)), png));
    r.underlay_png = png;
    std::vector<int> percents;
    const auto job = run_redraw_job(
        request_in(tmp),
        [&](const std::string&, int percent) {
            percents.push_back(percent);
            return false;
        },
        [&](auto&&...) { return r; });
    ASSERT_TRUE(job);
    EXPECT_TRUE(job->saved);
    EXPECT_FALSE(job->save_error);
    // The stub reports no progress, so the single 92 is the job's own report before writing.
    // Another report added to the job would change this list.
    EXPECT_EQ(percents, std::vector<int>{92});
    EXPECT_GE(job->entity_count, 8);  // 6 lines, a circle, a dimension and more
    EXPECT_TRUE(fs::is_regular_file(tmp.dir / "plan_下絵.png"));
    // A separate program reads the file back. The picture must be the first entity because
    // entities are drawn in file order unless told otherwise, and a later one would cover the
    // lines. AC1024 is the DXF version of AutoCAD 2010.
    const int status = test::independent_check(tmp.dir / "plan.dxf",
                                               "msp = list(doc.modelspace())\n"
                                               "assert doc.dxfversion == 'AC1024', doc.dxfversion\n"
                                               "assert msp[0].dxftype() == 'IMAGE'\n"
                                               "assert len(doc.modelspace().query('LINE')) >= 6\n"
                                               "assert len(doc.modelspace().query('CIRCLE')) == 1\n"
                                               "assert len(doc.modelspace().query('DIMENSION')) == 1\n");
    // Status 77 means that the reader is not available. The skip stands last so that the checks
    // above have run in any case.
    if (status == 77) GTEST_SKIP() << "no independent reader";
    EXPECT_EQ(status, 0);
}

TEST(RedrawJob, ASaveFailureIsReportedNotRaised) {
    test::TempDir tmp;
    RedrawRequest request = request_in(tmp);
    request.out_path = (tmp.dir / "gone" / "plan.dxf").string();  // its folder does not exist
    const auto job = run_redraw_job(request, {}, [&](auto&&...) { return redrawn(); });
    ASSERT_TRUE(job);
    EXPECT_FALSE(job->saved);
    // The drawing is lost but the job still comes back, with a text the caller can show. The
    // missing folder is not created on the way.
    ASSERT_TRUE(job->save_error);
    EXPECT_FALSE(job->save_error->empty());
    EXPECT_FALSE(fs::exists(request.out_path));
}

TEST(ReviewSource, ReadsTheSourceAndThePixelSizeFromTheHeader) {
    const auto src = parse_raster_src("scan.pdf|2|redraw2");
    ASSERT_TRUE(src);
    EXPECT_EQ(src->pdf_path, "scan.pdf");
    EXPECT_EQ(src->page, 2);
    EXPECT_EQ(src->mode, "redraw2");
    // The mode is optional and reads as empty when left out, while the path and a whole page
    // number from 0 up are required.
    EXPECT_EQ(parse_raster_src("scan.pdf|0")->mode, "");
    for (const char* bad : {"x|abc", "scan.pdf", "", "|0", "scan.pdf|-1", "scan.pdf|1.5"})
        EXPECT_FALSE(parse_raster_src(bad)) << bad;
    EXPECT_DOUBLE_EQ(*parse_raster_xform("300|8.466666"), 8.466666);
    // The value is brought to pixels at 300 dpi: 2 mm at 150 dpi is 2 × 150 / 300 = 1 mm. A zero
    // resolution or size is refused.
    EXPECT_DOUBLE_EQ(*parse_raster_xform("150|2"), 1.0);
    for (const char* bad : {"0|0", "300|-1", "abc", "300|x", "300"}) EXPECT_FALSE(parse_raster_xform(bad)) << bad;
    // Without a scale (0) the size is that of a 1:100 drawing, 25.4 / 300 × 100 = 8.47 mm a pixel.
    EXPECT_DOUBLE_EQ(mm_per_source_px(0.0), 0.08466666666666667 * 100);
    EXPECT_DOUBLE_EQ(mm_per_source_px(50.0), 25.4 / 300 * 50);
}

TEST(ReviewSource, OnlyAnExistingRegularFileMayBeOpened) {
    test::TempDir tmp;
    const std::string pdf = tmp.write("scan.pdf", "%PDF-1.4\n");
    fs::create_directories(tmp.dir / "folder.pdf");
    const fs::path fifo = tmp.dir / "fifo.pdf";
    // Opening a named pipe for reading waits until someone writes to it, which would hang the
    // caller. The link checks that the target's type counts, not the link's name.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, tmp.dir / "link.pdf");
    EXPECT_EQ(openable_source_pdf("scan.pdf", tmp.dir.string()), pdf);  // relative: from the drawing's folder
    EXPECT_EQ(openable_source_pdf(pdf, "/elsewhere"), pdf);
    for (const char* bad : {"missing.pdf", "folder.pdf", "fifo.pdf", "link.pdf", ""})
        EXPECT_FALSE(openable_source_pdf(bad, tmp.dir.string())) << bad;
}

TEST(ReviewSource, TypedValuesReadAsDimensionsOrDecimals) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {{"2,350", 2350.0}, {"2.350", 2350.0}, {"17.248", 17248.0}, {"2350", 2350.0},
                 {" 2350.5 ", 2350.5}, {"12,345.5", 12345.5}, {"abc", std::nullopt}, {"", std::nullopt}};
    // A dot before exactly three digits groups thousands, so "17.248" is 17248, while "2350.5"
    // keeps its decimal. With a comma already grouping, as in "12,345.5", the dot is decimal.
    // Anything without a number gives no value.
    for (const auto& c : cases) EXPECT_EQ(parse_new_dim_value(c.text), c.value) << c.text;
}
