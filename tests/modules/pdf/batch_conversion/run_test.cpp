// The batch run over stand-in converters that give what real pages would:
// the passes, the names and markers of the published files, the log, the
// summary, cancels, errors and the mends of names, backups and reports. The
// real converters run in real_input_test.cpp.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "modules/io/files/file_steps.h"
#include "tests/modules/pdf/batch_conversion/text_files.h"
#include "modules/pdf/batch_conversion/batch_conversion.h"
#include "modules/pdf/batch_conversion/publish.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"

namespace fs = std::filesystem;
using namespace pelmio::batch_conversion::test_files;
using nlohmann::json;

namespace pelmio::batch_conversion::run_tests {

/// What a stand-in page converts to.
struct Page {
    // Not explicit, so that tests can list pages as brace pairs: `{100, "medium"}` is a page whose
    // first pass finds 1:100 with medium confidence.
    Page(double s = 1.0, std::string c = "none") : scale(s), confidence(std::move(c)) {}
    double scale = 1.0;
    std::string confidence = "none";
    bool empty = false;
    // What the title block gives. Without a value the page has no scale there.
    std::optional<double> title;
    /// What the OCR pass reads, when it runs.
    double ocr_scale = 1.0;
    std::string ocr_confidence = "none";
    /// The raster conversion of an empty page.
    std::string raster_confidence = "low";
    bool raster_fails = false;
    // The first pass throws instead of returning an error, which takes the run through its
    // exception handling.
    bool first_throws = false;
    // Conversion with a given scale returns an error and writes nothing, so the first file stays
    // as it was.
    bool pass2_fails = false;
};

// Stands in for the PDFs, the converters and the machine. The functions from `converters()` hold a
// pointer to this object, so it must outlive the batch that uses them. Pages may run on several
// threads, hence the atomic flags; `pdfs` is filled before the run and just read during it.
struct Stub {
    std::map<std::string, std::vector<Page>> pdfs;  ///< by file name
    // The same flag is handed to the batch, so a page that sets it acts as the user pressing
    // cancel. It stays set, and a test that runs twice has to clear it in between.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    bool cancel_in_ocr = false;
    /// The first-pass page (from 0) during which the user cancels.
    int cancel_on_page = -1;
    /// The first-pass page during which the user cancels while the page does
    /// not look at the flag: it holds on until `released` (or 5 s), then ends
    /// as if it had never seen the cancel.
    int hold_on_page = -1;
    std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
    // Tells a page that ended because it was released from one that ran into the time limit.
    std::shared_ptr<std::atomic<bool>> held_until_released = std::make_shared<std::atomic<bool>>(false);
    /// The held page cancels only once this is set (or 5 s passed).
    std::shared_ptr<std::atomic<bool>> may_cancel = std::make_shared<std::atomic<bool>>(true);
    bool jitter = false;
    // The processor count and memory are fixed here, so what the batch derives from them does not
    // depend on the machine running the tests.
    int cpus = 4;
    double ram = 16.0;

    // Looks pages up by file name without the folder, so `a/plan.pdf` and `b/plan.pdf` share one
    // list. An unknown name or a page out of range throws.
    const Page& page(const std::string& pdf, int index) const {
        return pdfs.at(utf8_from_path(path_from_utf8(pdf).filename())).at(static_cast<std::size_t>(index));
    }

    // Waits 0 to 14 ms. The time is drawn from a generator seeded with the key, so it differs
    // between pages but is the same in every run, and pages side by side can end out of order.
    void wait_a_little(const std::string& key) const {
        if (!jitter) return;
        std::seed_seq seed(key.begin(), key.end());
        std::mt19937 random(seed);
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 15));
    }

    Converters converters() {
        Converters c;
        c.vector = [this](const std::string& pdf, const std::string& out, const pdf_vectorizer::ConvertOptions& o) {
            const Page& p = page(pdf, o.page_index);
            // The suffixes give the passes of one page different keys and so different waits.
            const std::string key = pdf + std::to_string(o.page_index) + (o.scale_override ? "s" : "") +
                                    (o.defer_ocr_scale ? "d" : "");
            wait_a_little(key);
            o.progress_callback("PDFを開いています...", 5);
            pdf_vectorizer::ConversionResult r;
            // In the first pass OCR may be enabled but deferred. Testing `enable_ocr` alone would
            // take that pass for the OCR pass.
            const bool ocr_pass = o.enable_ocr && !o.defer_ocr_scale;
            if (!o.scale_override && !ocr_pass && p.first_throws) throw std::runtime_error("boom");
            // This page notices the cancel itself: it sets the flag, returns as cancelled and
            // writes no file.
            if ((ocr_pass && cancel_in_ocr) || (!o.scale_override && !ocr_pass && o.page_index == cancel_on_page)) {
                cancel->store(true);
                r.cancelled = true;
                r.error = "cancelled";
                return r;
            }
            if (!o.scale_override && !ocr_pass && o.page_index == hold_on_page) {
                // One deadline covers both waits below, so a run that never answers the cancel
                // makes the test fail after 5 s instead of hanging.
                const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (!may_cancel->load() && std::chrono::steady_clock::now() < give_up)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // Unlike the cancelled page above, this one goes on after the flag is set, writes
                // its file and reports success. The run has to discard that late result.
                cancel->store(true);
                while (!released->load() && std::chrono::steady_clock::now() < give_up)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // Read after the loop: still false here means that the deadline ended the wait.
                held_until_released->store(released->load());
            }
            if (o.scale_override && p.pass2_fails) {
                r.error = "再変換に失敗";
                return r;
            }
            // The given scale is tested before the OCR pass, so it is used unchanged and reported
            // with high confidence whatever the page itself holds.
            if (o.scale_override) {
                r.scale_factor = *o.scale_override;
                r.scale_confidence = "high";
            } else if (ocr_pass) {
                r.scale_factor = p.ocr_scale;
                r.scale_confidence = p.ocr_confidence;
            } else {
                r.scale_factor = p.scale;
                r.scale_confidence = p.confidence;
                // Set just when OCR is on and the first pass found no scale: the page's reading
                // was put off to the OCR pass.
                if (o.enable_ocr && p.confidence == "none") r.stats["ocr_scale_deferred"] = true;
            }
            r.scale_source = "stub";
            r.is_empty = p.empty;
            // Four digits, so that the log line shows the thousands separator: LINE=1,234.
            r.stats["line_entities"] = p.empty ? 0 : 1234;
            // The text names the page, counted from 0, and the scale, so a test can read from a
            // file which conversion wrote it: "vector 2 1:100" is page 3 converted at 1:100.
            write_text(path_from_utf8(out), "vector " + std::to_string(o.page_index) + " 1:" +
                                                std::to_string(static_cast<int>(r.scale_factor)));
            o.progress_callback("完了", 100);
            r.success = true;
            return r;
        };
        c.raster = [this](const std::string& pdf, int index, const std::string& out, const RasterCoreOptions& o) {
            const Page& p = page(pdf, index);
            wait_a_little(pdf + std::to_string(index) + "r");
            o.progress_callback("画像を読み込み中...", 10);
            RasterCoreResult r;
            r.pdf_path = pdf;
            r.page_index = index;
            r.out_path = out;
            // Fails before anything is written, with `out_path` still the unmarked name.
            if (p.raster_fails) {
                r.error = "変換失敗";
                return r;
            }
            write_text(path_from_utf8(out), "raster");
            r.success = true;
            r.segments = 4321;
            r.confidence = p.raster_confidence;
            r.scale_source = "none";
            // The result carries the marked path. A confidence of "low" puts (低) into the name, as
            // in `plan_p03_(低).dxf`.
            r.out_path = apply_confidence_marker(out, r.confidence);
            return r;
        };
        c.page_count = [this](const std::string& pdf) {
            return static_cast<int>(pdfs.at(utf8_from_path(path_from_utf8(pdf).filename())).size());
        };
        c.title_block_scale = [this](const std::string& pdf, int index) { return page(pdf, index).title; };
        c.cpu_count = [this] { return std::optional<int>(cpus); };
        c.ram_gb = [this] { return std::optional<double>(ram); };
        return c;
    }
};

// The settings the tests start from: all pages, no regions, no VLM, backups on. OCR and raster
// mode are off unless asked for. Tests change single entries afterwards, and taking out
// `raster_mode` ends the run with a fatal error.
json params_for(const std::string& out_dir, const std::string& raster_mode = "off", bool enable_ocr = false) {
    return json{{"enable_ocr", enable_ocr},   {"noise_min_pt", nullptr},     {"noise_filter", false},
                {"extract_regions", false},   {"bridge_openings", false},    {"dim_exact_fit", false},
                {"all_pages", true},          {"select_mode", false},        {"page_selection", json::object()},
                {"out_dir", out_dir},         {"raster_mode", raster_mode},  {"raster_cfg", "skeleton"},
                {"raster_scale", 0},          {"raster_vlm", "off"},         {"make_bak", true}};
}

// Results are collected in a list, not a single value, so that a summary sent twice would be
// noticed.
struct RunRecord {
    std::vector<std::string> log;
    std::vector<std::string> progress;
    std::vector<json> results;
    // Throws when the run gave no summary, which fails the test with a clear cause.
    const json& summary() const { return results.at(0); }
    // Compares whole entries, so a line break at the start of an entry belongs to the text a test
    // has to give.
    bool logged(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
    std::string all() const {
        std::string text;
        for (const std::string& e : log) text += e + "\n";
        return text;
    }
};

class BatchRun : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Stub stub;
    fs::path root() const { return path_from_utf8(dir.path().toStdString()); }
    fs::path out() const { return root() / "out"; }
    std::string pdf(const std::string& name) const { return utf8_from_path(root() / path_from_utf8(name)); }
    bool has(const std::string& name) const { return fs::exists(out() / path_from_utf8(name)); }

    // The slots are connected before `run()`, since the first messages come from inside it. They
    // write into the local record, which is complete when `run()` returns.
    RunRecord run(std::vector<std::string> pdfs, json params, int threads = 0) {
        RunRecord r;
        BatchConversion batch(std::move(pdfs), std::move(params), "test", stub.cancel, stub.converters());
        // 0 leaves the number of threads to the batch.
        if (threads > 0) batch.set_threads_override(threads);
        batch.log.connect([&](const std::string& t) { r.log.push_back(t); });
        batch.progress.connect([&](int v, int m, const std::string& s) {
            r.progress.push_back(std::to_string(v) + "/" + std::to_string(m) + " " + s);
        });
        batch.result_ready.connect([&](const json& s) { r.results.push_back(s); });
        batch.run();
        return r;
    }
};

TEST_F(BatchRun, WeakPageTakesTheDominantScaleAndKeepsItsFirstFileAsBackup) {
    // Among the pages with a medium scale 1:100 appears twice and 1:200 once, so 1:100 is
    // dominant. Page 3 has no scale and takes it; page 4 is sure enough to keep its 1:200.
    stub.pdfs["plan.pdf"] = {{100, "medium"}, {100, "medium"}, {1, "none"}, {200, "medium"}};
    const RunRecord r = run({pdf("plan.pdf")}, params_for(utf8_from_path(out())));
    ASSERT_EQ(r.results.size(), 1u);
    const json& s = r.summary();
    EXPECT_EQ(s["ok_count"], 4);
    EXPECT_EQ(s["corrected"], 1);
    EXPECT_EQ(s["total"], 4);
    EXPECT_TRUE(r.logged("  ↺ plan.pdf p3: 1:1 → 1:100 (文書多数派で補完)")) << r.all();
    // Marked medium although the conversion with the given scale reports "high": a scale taken
    // over from other pages does not earn the top mark.
    EXPECT_TRUE(has("plan_p03_(中).dxf"));
    EXPECT_EQ(read_text(out() / "plan_p03_(中).dxf"), "vector 2 1:100");
    // The backup carries the plain name, because the second pass runs before the confidence marks
    // are put into the names.
    EXPECT_EQ(read_text(out() / "plan_p03.dxf.bak"), "vector 2 1:1");
    EXPECT_TRUE(has("plan_p01_(中).dxf") && has("plan_p02_(中).dxf") && has("plan_p04_(中).dxf"));
    EXPECT_FALSE(has("plan_p03.dxf"));
    // The entry of the first pass also shows the plain name; the marked one does not exist yet at
    // that point.
    EXPECT_TRUE(r.logged("[OK   1/4] plan.pdf p1 → plan_p01.dxf | 信頼度:中 | stub | LINE=1,234")) << r.all();
    EXPECT_TRUE(r.logged("\n=== 完了: 4 成功 / 0 失敗 / 1 スケール補完 ==="));
    EXPECT_EQ(r.progress.front(), "0/4 処理開始: 全 4 ページ");
    EXPECT_TRUE(std::find(r.progress.begin(), r.progress.end(), "4/4 処理中: 4/4  (OK=4 / NG=0)") != r.progress.end());
    EXPECT_FALSE(s["log_path"].get<std::string>().empty());
    EXPECT_TRUE(fs::exists(path_from_utf8(s["log_path"].get<std::string>())));
}

TEST_F(BatchRun, TitleBlockFarFromTheDominantScaleWins) {
    Page weak{1, "none"};
    // 1300 is thirteen times the dominant 1:100. A title block that far off is believed over the
    // majority.
    weak.title = 1300;
    Page same{1, "low"};
    same.scale = 100;  // already at the dominant scale: left as it is
    stub.pdfs["plan.pdf"] = {{100, "medium"}, weak, same};
    const RunRecord r = run({pdf("plan.pdf")}, params_for(utf8_from_path(out())));
    EXPECT_TRUE(r.logged("  ↺ plan.pdf p2: 1:1 → 1:1300 (表題欄で補完)")) << r.all();
    EXPECT_EQ(r.summary()["corrected"], 1);
    EXPECT_TRUE(has("plan_p02_(中).dxf"));
    EXPECT_TRUE(has("plan_p03_(低).dxf"));  // keeps its own confidence
}

TEST_F(BatchRun, EmptyPageInAutoLeavesTheEmptyFileBesideTheMarkedRasterFile) {
    Page empty{1, "none"};
    empty.empty = true;
    stub.pdfs["plan.pdf"] = {{100, "medium"}, {100, "medium"}, empty};
    const RunRecord r = run({pdf("plan.pdf")}, params_for(utf8_from_path(out()), "auto"));
    // The empty vector file keeps its plain name without a mark, so it does not collide with the
    // raster file of the same page.
    EXPECT_TRUE(has("plan_p03.dxf"));
    EXPECT_TRUE(has("plan_p03_(低).dxf"));
    EXPECT_EQ(read_text(out() / "plan_p03_(低).dxf"), "raster");
    const json& s = r.summary();
    EXPECT_EQ(s["ras_ok"], 1);
    EXPECT_EQ(s["ras_low"], json::array({"plan_p03_(低).dxf"}));
    // Page indexes in the summary count from 0, while names and log entries count from 1: index 2
    // is p3.
    EXPECT_EQ(s["ras_low_items"][0]["page_index"], 2);
    EXPECT_EQ(s["empty_pages"], json::array({"plan.pdf p3"}));
    EXPECT_TRUE(r.logged("  plan_p03_(低).dxf  [ラスタ]")) << r.all();
    EXPECT_TRUE(r.logged("[RAS   1/1] plan.pdf p3 → plan_p03_(低).dxf | 信頼度:低 | 紙寸1:1 (none) | 線=4,321"));
    EXPECT_TRUE(r.logged("--- 空ページ → 🖨ラスタ図面モードで再変換済み (上記[RAS]参照) ---"));
}

TEST_F(BatchRun, ReportSaysHowManyEmptyPagesFailedInRasterMode) {
    Page empty{1, "none"};
    empty.empty = true;
    // Both pages are empty, and the copy differs only in its failing raster conversion, so the
    // closing report has to give one success and one failure.
    Page broken = empty;
    broken.raster_fails = true;
    stub.pdfs["plan.pdf"] = {empty, broken};
    const RunRecord r = run({pdf("plan.pdf")}, params_for(utf8_from_path(out()), "auto"));
    EXPECT_EQ(r.summary()["ras_ok"], 1);
    EXPECT_EQ(r.summary()["ras_failed"], 1);
    EXPECT_TRUE(r.logged("[RAS-NG   2/2] plan.pdf p2: 変換失敗")) << r.all();
    EXPECT_TRUE(r.logged("--- 空ページ → 🖨ラスタ図面モードで再変換: 1 件成功 / 1 件失敗 (上記[RAS]・[RAS-NG]参照) ---"))
        << r.all();
    EXPECT_TRUE(r.logged("  ✗ plan.pdf p2 (ラスタ再変換): 変換失敗"));
}

TEST_F(BatchRun, CancelInTheOcrPassStillMarksEveryFinishedPage) {
    stub.pdfs["plan.pdf"] = {{1, "none"}, {1, "none"}};
    stub.cancel_in_ocr = true;
    // Neither page has a scale and there is no majority to fill in, so both wait for the OCR pass,
    // where the first page read cancels the run.
    const RunRecord r = run({pdf("plan.pdf")}, params_for(utf8_from_path(out()), "off", true));
    EXPECT_TRUE(r.summary()["cancelled"].get<bool>());
    EXPECT_TRUE(r.logged("\n--- 縮尺OCR: 多数派でも決まらなかった 2 ページを読み取り ---")) << r.all();
    EXPECT_TRUE(r.logged("\n--- 信頼度マーカー付与 ---"));
    // Both files were finished in the first pass. Without marking after a cancel they would keep
    // plain names, and a reader could not tell that their scale is unknown.
    EXPECT_TRUE(has("plan_p01_(ー).dxf"));
    EXPECT_TRUE(has("plan_p02_(ー).dxf"));
}

TEST_F(BatchRun, CancelDuringAPageStopsThereAndPublishesNothingAfter) {
    // All eight pages have a scale, so there is nothing to correct and the cancel falls in the
    // first pass.
    stub.pdfs["plan.pdf"] = std::vector<Page>(8, Page{100, "medium"});
    stub.cancel_on_page = 2;
    for (int threads : {1, 4}) {
        const fs::path folder = out() / std::to_string(threads);
        fs::create_directories(folder / ".stage");
        // The flag is still set from the round before and would stop this one at once.
        stub.cancel->store(false);
        json params = params_for(utf8_from_path(folder));
        params["stage_dirs"] = {{utf8_from_path(folder), utf8_from_path(folder / ".stage")}};
        const RunRecord r = run({pdf("plan.pdf")}, params, threads);
        EXPECT_TRUE(r.summary()["cancelled"].get<bool>());
        const int ok = r.summary()["ok_count"].get<int>();
        if (threads == 1) {
            EXPECT_TRUE(r.logged("[中止] 2/8 完了で中断 (plan.pdf p3 は途中で打ち切り)")) << r.all();
            // One at a time, pages 1 and 2 are done when page 3 cancels, so the count is exact.
            // With four threads it can be lower, hence the looser check below.
            EXPECT_EQ(ok, 2);
        }
        // Side by side, pages still running when the cancel came are dropped
        // as the one at fault is; none after it is ever published.
        EXPECT_LE(ok, 2);
        int files = 0;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".dxf") ++files;
        // The folder must hold exactly the pages the summary counts: a dropped page leaves no
        // drawing behind.
        EXPECT_EQ(files, ok) << threads;
        // The published pages run from page 1 without a gap.
        for (int page = 1; page <= ok; ++page)
            EXPECT_TRUE(fs::exists(folder / ("plan_p0" + std::to_string(page) + "_(中).dxf"))) << page;
        // Files of dropped pages must not stay behind in the staging folder.
        EXPECT_TRUE(fs::is_empty(folder / ".stage")) << threads;
    }
}

TEST_F(BatchRun, ACancelIsAnsweredBeforeThePageUnderWayNoticesIt) {
    stub.pdfs["plan.pdf"] = std::vector<Page>(4, Page{100, "medium"});
    stub.hold_on_page = 1;
    for (int threads : {1, 4}) {
        const fs::path folder = out() / std::to_string(threads);
        stub.cancel->store(false);
        stub.released->store(false);
        stub.held_until_released->store(false);
        // Holds the cancel back until page 1 is in. With four threads both pages start together,
        // and page 2 could otherwise cancel first and leave nothing finished.
        stub.may_cancel->store(false);
        RunRecord r;
        // Built here and not through `run()`, because the log slot has to steer the held page
        // while the batch is running.
        BatchConversion batch({pdf("plan.pdf")}, params_for(utf8_from_path(folder)), "", stub.cancel,
                              stub.converters());
        batch.set_threads_override(threads);
        // The order this produces: page 1 is logged as OK, page 2 sets the cancel but keeps going,
        // the run logs the stop, and that entry lets page 2 end.
        batch.log.connect([&](const std::string& t) {
            r.log.push_back(t);
            // The user cancels once the first page is in, and the page under
            // way lets go only once the run has answered the cancel.
            if (t.rfind("[OK", 0) == 0) stub.may_cancel->store(true);
            if (t.rfind("[中止]", 0) == 0) stub.released->store(true);
        });
        batch.result_ready.connect([&](const json& s) { r.results.push_back(s); });
        batch.run();
        // False would mean that the run waited for page 2 before answering, and that the page gave
        // up at its deadline.
        EXPECT_TRUE(stub.held_until_released->load()) << threads;
        EXPECT_TRUE(r.logged("[中止] 1/4 完了で中断 (plan.pdf p2 は途中で打ち切り)")) << r.all();
        EXPECT_TRUE(r.summary()["cancelled"].get<bool>());
        EXPECT_EQ(r.summary()["ok_count"], 1);
        // The page that ended after the answer is not published; the one before it is marked.
        EXPECT_TRUE(fs::exists(folder / "plan_p01_(中).dxf")) << threads;
        EXPECT_FALSE(fs::exists(folder / "plan_p02.dxf")) << threads;
        EXPECT_FALSE(fs::exists(folder / "plan_p02_(中).dxf")) << threads;
    }
}

TEST_F(BatchRun, CancelBeforeTheTaskListReturnsTheShortSummary) {
    stub.pdfs["plan.pdf"] = {{100, "medium"}};
    stub.cancel->store(true);
    const RunRecord r = run({pdf("plan.pdf")}, params_for(utf8_from_path(out())));
    const json& s = r.summary();
    EXPECT_TRUE(s["cancelled"].get<bool>());
    EXPECT_EQ(s["ok_count"], 0);
    EXPECT_EQ(s["ng_count"], 0);
    // The cancel comes before the pages are counted, so the summary has no total to give.
    EXPECT_FALSE(s.contains("total"));
    EXPECT_TRUE(s.contains("log_path"));
    EXPECT_FALSE(r.logged("=== 一括変換開始: 1 ページ ==="));
}

TEST_F(BatchRun, AnEscapingErrorBecomesAFatalSummaryEmittedOnce) {
    stub.pdfs["plan.pdf"] = {{100, "medium"}};
    json params = params_for(utf8_from_path(out()));
    // The run needs this entry. Its absence raises an error that no single page is to blame for.
    params.erase("raster_mode");
    const RunRecord r = run({pdf("plan.pdf")}, params);
    // Exactly one summary, and it is the fatal one: the usual summary must not follow it.
    ASSERT_EQ(r.results.size(), 1u);
    const json& s = r.summary();
    ASSERT_TRUE(s.contains("fatal"));
    EXPECT_NE(s["fatal"].get<std::string>().find("raster_mode"), std::string::npos) << s.dump();
    EXPECT_FALSE(s.contains("ok_count"));
    EXPECT_FALSE(s["cancelled"].get<bool>());
    ASSERT_FALSE(r.log.empty());
    // The fatal entry closes the log; nothing is logged after it.
    EXPECT_EQ(r.log.back().rfind("[FATAL] ", 0), 0u);
}

TEST_F(BatchRun, ErrorsOfPagesAndPdfsAreLoggedAndTheRunGoesOn) {
    Page throws{100, "medium"};
    throws.first_throws = true;
    stub.pdfs["plan.pdf"] = {throws, {100, "medium"}};
    // A text file named .pdf, opened by the real access layer.
    write_text(root() / "bad.pdf", "this is not a PDF");
    RunRecord r;
    Converters c = stub.converters();
    c.page_count = [inner = c.page_count](const std::string& p) {
        return p.find("bad.pdf") != std::string::npos ? pdf_backend::open(p).page_count() : inner(p);
    };
    BatchConversion batch({pdf("bad.pdf"), pdf("plan.pdf")}, params_for(utf8_from_path(out())), "", stub.cancel, c);
    batch.log.connect([&](const std::string& t) { r.log.push_back(t); });
    batch.result_ready.connect([&](const json& s) { r.results.push_back(s); });
    batch.run();
    const auto err = std::find_if(r.log.begin(), r.log.end(), [](const std::string& e) { return e.rfind("[ERR] bad.pdf: ", 0) == 0; });
    EXPECT_NE(err, r.log.end()) << r.all();
    // The entry gives the kind of the exception before its message.
    EXPECT_TRUE(r.logged("[ERR   1/2] plan.pdf p1: runtime_error: boom")) << r.all();
    // A PDF that cannot be opened adds no pages, so the total is the two of `plan.pdf`, and the
    // single failure is the page that threw.
    EXPECT_EQ(r.summary()["total"], 2);
    EXPECT_EQ(r.summary()["ng_count"], 1);
    EXPECT_EQ(r.summary()["failed_pages"], json::array({"plan.pdf p1: runtime_error: boom"}));
    EXPECT_TRUE(has("plan_p02_(中).dxf"));
}

TEST_F(BatchRun, SameNamedPdfsIntoOneFolderGetUniqueNames) {
    fs::create_directories(root() / "a");
    fs::create_directories(root() / "b");
    stub.pdfs["plan.pdf"] = {{100, "medium"}};
    const RunRecord r = run({pdf("a/plan.pdf"), pdf("b/plan.pdf")}, params_for(utf8_from_path(out())));
    EXPECT_TRUE(has("plan_p01_(中).dxf"));
    // The second PDF gets its own stem before the page number, so all its pages stay together
    // under `plan_2`.
    EXPECT_TRUE(has("plan_2_p01_(中).dxf"));
    EXPECT_TRUE(r.logged("[INFO] plan.pdf: 同名のPDFの出力と重ならないよう plan_2_p01.dxf の形で書き出します"))
        << r.all();
    // A backup would show that the second PDF had written over the file of the first.
    EXPECT_FALSE(has("plan_p01.dxf.bak"));
}

TEST_F(BatchRun, WithoutBackupsAFileTheRunDidNotWriteIsStillKept) {
    fs::create_directories(out());
    // One old file lies where the marked page 1 will end up and the other where page 2 is first
    // written, so the two moments at which the run can overwrite something are both met.
    write_text(out() / "plan_p01_(中).dxf", "user's page 1");
    write_text(out() / "plan_p02.dxf", "user's page 2");
    stub.pdfs["plan.pdf"] = {{100, "medium"}, {1, "none"}};
    json params = params_for(utf8_from_path(out()));
    params["make_bak"] = false;
    const RunRecord r = run({pdf("plan.pdf")}, params);
    // An older file under a marked name and one under the plain name: both kept.
    EXPECT_EQ(read_text(out() / "plan_p01_(中).dxf.bak"), "user's page 1");
    // Page 2 is converted twice, yet the backup still holds the user's text: the second conversion
    // must not replace it with the run's own first file.
    EXPECT_EQ(read_text(out() / "plan_p02.dxf.bak"), "user's page 2");
    EXPECT_TRUE(r.logged("  [保持] 以前のファイル plan_p02.dxf を plan_p02.dxf.bak に残しました")) << r.all();
    EXPECT_TRUE(r.logged("  [保持] 以前のファイル plan_p01_(中).dxf を plan_p01_(中).dxf.bak に残しました"));
    // The run's own first file, converted again in pass 2, follows the switch: no backup of it.
    EXPECT_EQ(r.summary()["corrected"], 1);
    EXPECT_EQ(read_text(out() / "plan_p02_(中).dxf"), "vector 1 1:100");
    EXPECT_FALSE(has("plan_p02_(中).dxf.bak"));
}

TEST_F(BatchRun, PassTwoFailuresAreLogged) {
    Page weak{1, "none"};
    weak.pass2_fails = true;
    stub.pdfs["plan.pdf"] = {{100, "medium"}, weak};
    const RunRecord r = run({pdf("plan.pdf")}, params_for(utf8_from_path(out())));
    EXPECT_TRUE(r.logged("  ✗ plan.pdf p2: 再変換に失敗")) << r.all();
    EXPECT_EQ(r.summary()["corrected"], 0);
    // The failed second conversion leaves the first file in place, and it is marked with the
    // confidence it had, here none.
    EXPECT_TRUE(has("plan_p02_(ー).dxf"));
}

TEST_F(BatchRun, SelectModeTakesTheChosenPagesAndAllForAPdfWithoutEntry) {
    stub.pdfs["plan.pdf"] = {{100, "medium"}, {100, "medium"}, {100, "medium"}};
    stub.pdfs["other.pdf"] = {{100, "medium"}, {100, "medium"}};
    stub.pdfs["none.pdf"] = {{100, "medium"}};
    json params = params_for(utf8_from_path(out()));
    params["select_mode"] = true;
    // Page indexes count from 0, so `{1}` is p2. An empty list chooses no page, whereas a PDF
    // without an entry is converted whole: 1 + 2 + 0 gives the total of 3.
    params["page_selection"] = {{pdf("plan.pdf"), {1}}, {pdf("none.pdf"), json::array()}};
    const RunRecord r = run({pdf("plan.pdf"), pdf("other.pdf"), pdf("none.pdf")}, params);
    EXPECT_EQ(r.summary()["total"], 3);
    EXPECT_TRUE(r.logged("[INFO] other.pdf: ページ未選択のため全2ページを変換")) << r.all();
    EXPECT_TRUE(has("plan_p02_(中).dxf"));
    EXPECT_FALSE(has("plan_p01_(中).dxf"));
    EXPECT_FALSE(has("none_p01_(中).dxf"));
}

TEST_F(BatchRun, StagingFoldersAreUsedAndLeftEmpty) {
    fs::create_directories(out() / ".pelmio-batch-x");
    stub.pdfs["plan.pdf"] = {{100, "medium"}, {1, "none"}};
    json params = params_for(utf8_from_path(out()));
    // Maps each output folder to the folder its files are first written in. Here that is a folder
    // inside the output folder, made by the test beforehand.
    params["stage_dirs"] = {{utf8_from_path(out()), utf8_from_path(out() / ".pelmio-batch-x")}};
    std::set<std::string> staged_in;
    Converters c = stub.converters();
    auto inner = c.vector;
    c.vector = [&, inner](const std::string& p, const std::string& o, const pdf_vectorizer::ConvertOptions& opt) {
        staged_in.insert(utf8_from_path(path_from_utf8(o).parent_path().parent_path().filename()));
        return inner(p, o, opt);
    };
    BatchConversion batch({pdf("plan.pdf")}, params, "", stub.cancel, c);
    batch.run();
    EXPECT_EQ(staged_in, std::set<std::string>{".pelmio-batch-x"});
    // The run empties the staging folder but leaves the folder itself, which `is_empty` needs to
    // exist.
    EXPECT_TRUE(fs::is_empty(out() / ".pelmio-batch-x"));
    EXPECT_TRUE(has("plan_p01_(中).dxf") && has("plan_p02_(中).dxf"));
}

/// The log without its time stamps and durations.
std::vector<std::string> timeless(const std::string& log_file) {
    std::ifstream in(path_from_utf8(log_file), std::ios::binary);
    std::vector<std::string> lines;
    const std::regex stamp(R"(^\d\d:\d\d:\d\d\.\d\d\d  )"), took(R"(所要 [0-9.]+秒)"), folder(R"(/[^ ]*/out)");
    for (std::string line; std::getline(in, line);) {
        // The stamp has to go first: the test for the closing line below looks at the very start
        // of the text.
        line = std::regex_replace(line, stamp, "");
        if (line.rfind("--- 終了 (ログ: ", 0) == 0) continue;  // names the file, whose name is the time
        line = std::regex_replace(line, took, "所要 -秒");
        // Everything from the first slash to the last `/out` before a space becomes OUT, so the
        // folders `out0/out` and `out1/out` read the same.
        lines.push_back(std::regex_replace(line, folder, "OUT"));
    }
    return lines;
}

// Reads the files of the folder itself and not those of subfolders. The map sorts by name, so the
// order in which the folder is listed does not matter.
std::map<std::string, std::string> files_in(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = utf8_from_path(e.path().filename());
        // The log file has the time in its name and would differ between any two runs.
        if (name.rfind("一括変換ログ_", 0) == 0) continue;
        files[name] = read_text(e.path());
    }
    return files;
}

TEST_F(BatchRun, OneAndFourThreadsGiveTheSameFilesLogAndEvents) {
    Page empty{1, "none"};
    empty.empty = true;
    // Gives no scale in the first pass and 1:50 with medium confidence once the OCR pass reads it.
    Page ocr{1, "none"};
    ocr.ocr_scale = 50;
    ocr.ocr_confidence = "medium";
    Page broken{100, "medium"};
    broken.first_throws = true;
    // Between them the two PDFs bring together a majority, a weak page, a reading by OCR, an empty
    // page in each and a page that throws, so every pass has work to do.
    stub.pdfs["plan.pdf"] = {{100, "medium"}, {1, "none"}, empty, {200, "medium"}, {100, "medium"}, broken};
    stub.pdfs["site.pdf"] = {ocr, {1, "none"}, empty, {1, "low"}};
    // Makes pages of different threads end out of order, so that equal logs cannot come from lucky
    // timing.
    stub.jitter = true;
    RunRecord runs[2];
    std::vector<std::string> logs[2];
    std::map<std::string, std::string> files[2];
    const int threads[2] = {1, 4};
    for (int k = 0; k < 2; ++k) {
        // Both output folders are called `out` and differ in their parent, which the patterns can
        // then cut away.
        const fs::path folder = root() / ("out" + std::to_string(k)) / "out";
        json params = params_for(utf8_from_path(folder), "auto", true);
        runs[k] = run({pdf("plan.pdf"), pdf("site.pdf")}, params, threads[k]);
        logs[k] = timeless(runs[k].summary()["log_path"].get<std::string>());
        files[k] = files_in(folder);
    }
    // Entries are compared in order: with four threads the run has to report in page order,
    // whichever page ends first.
    EXPECT_EQ(runs[0].log, runs[1].log);
    EXPECT_EQ(runs[0].progress, runs[1].progress);
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_EQ(files[0], files[1]);
    json a = runs[0].summary(), b = runs[1].summary();
    // The log path holds the time of the run and is taken out; the folder names left in the
    // summaries are made equal by the pattern below.
    a.erase("log_path");
    b.erase("log_path");
    const std::regex folder(R"(/out[01]/out/)");
    EXPECT_EQ(std::regex_replace(a.dump(), folder, "/OUT/"), std::regex_replace(b.dump(), folder, "/OUT/"));
    // Ten pages less the one that throws. Each PDF has one empty page, which gives two raster
    // files.
    EXPECT_EQ(a["ok_count"], 9);
    EXPECT_EQ(a["ras_ok"], 2);
}

} // namespace pelmio::batch_conversion::run_tests
