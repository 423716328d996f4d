// The batch runner with a test printer and a test loader: which rows use a
// page, cancels while reading and while painting, a run where every row
// fails, the printer's minimum margin, per-drawing names, open drawings, and
// a PDF that replaces the user's file only when it is complete.
#include <gtest/gtest.h>

#include <QFile>
#include <QGraphicsScene>
#include <QTemporaryDir>

#include <atomic>
#include <fstream>
#include <thread>

#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "modules/pdf/pdf_pages/pdf_pages.h"
#include "render/batch_print_runner.h"
#include "tests/corpus_dir.h"

using namespace pelmio;
namespace bp = pelmio::batch_print;

namespace {

// A temporary directory with the files of one test; it is deleted with everything in it when the
// object goes out of scope. `path` gives the name as a UTF-8 string for the runner, `path_of` the
// same place as a filesystem path for writing and listing.
struct Folder {
    QTemporaryDir dir;
    std::string path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }
    /// A drawing of a few lines, written as DXF.
    std::string drawing(const std::string& name, int lines = 3) const {
        auto doc = dxf::new_document(dxf::R2010);
        // Line i runs from (0, 100i) to (4000, 100i + 50). The three default lines cover 4000 by
        // 250 units, far wider than tall, so the row takes a landscape page.
        for (int i = 0; i < lines; ++i) dxf::add_line(doc->modelspace(), {0, i * 100.0}, {4000, i * 100.0 + 50});
        dxf::saveas(*doc, path_of(name));
        return path(name);
    }
    /// A drawing taller than wide, which takes a portrait page.
    std::string tall(const std::string& name) const {
        auto doc = dxf::new_document(dxf::R2010);
        // The axes are swapped against `drawing`: three lines cover 250 by 4000 units.
        for (int i = 0; i < 3; ++i) dxf::add_line(doc->modelspace(), {i * 100.0, 0}, {i * 100.0 + 50, 4000});
        dxf::saveas(*doc, path_of(name));
        return path(name);
    }
    std::string text(const std::string& name, const std::string& content) const {
        // The stream is a temporary, so it is flushed and closed at the end of this statement, and
        // the content is on disk before the path is returned.
        std::ofstream(path_of(name)) << content;
        return path(name);
    }
    std::filesystem::path path_of(const std::string& name) const {
        const std::string p = path(name);
        // The string is UTF-8 and some names are Japanese. Going through `u8string` states that
        // encoding; a plain `std::string` would be read in the system's narrow encoding, which on
        // Windows can be another one.
        return std::filesystem::path(std::u8string(p.begin(), p.end()));
    }
};

// Only the path is set, so the row has to be read from disk. A row for an open drawing carries
// `doc` and `label` instead.
bp::BatchItem file_row(std::string path) {
    bp::BatchItem item;
    item.path = std::move(path);
    return item;
}

// A PDF whose pages cannot be counted gives -1, which matches no expected count, so the comparison
// fails with a readable number instead of an exception.
int pages_of(const std::string& pdf) { return pdf_pages::page_count(pdf).value_or(-1); }

/// A page target whose printer prints no closer to the edge than `minimum` mm.
class MinimumMarginPrinter : public PrintPageTarget {
public:
    explicit MinimumMarginPrinter(QPrinter& printer, double minimum) : inner_(printer), minimum_(minimum) {}
    void set_page(const QPageSize& size, QPageLayout::Orientation o) override { inner_.set_page(size, o); }
    // The minimum is tested first, so a margin that is too small is refused without reaching the
    // real printer. With a minimum of 4.2, a margin of 3 returns false and 4.2 is passed on.
    bool set_margins_mm(double margin) override { return margin >= minimum_ && inner_.set_margins_mm(margin); }
    std::optional<QMarginsF> minimum_margins_mm() override { return QMarginsF(minimum_, minimum_, minimum_, minimum_); }

private:
    PrinterPageTarget inner_;
    double minimum_;
};

} // namespace

TEST(BatchPrintRunner, UnreadableRowsUseNoPageAndAreExplained) {
    Folder f;
    // This file is valid DXF with no entity in it. It can be read, so it must fail for having
    // nothing to draw, not with the reading error that `note.dxf` gets.
    auto empty = dxf::new_document(dxf::R2010);
    dxf::saveas(*empty, f.path_of("empty.dxf"));
    const std::vector<bp::BatchItem> rows{file_row(f.drawing("a.dxf")), file_row(f.path("missing.dxf")),
                                          file_row(f.text("note.dxf", "これは図面ではありません\n")),
                                          file_row(f.path("empty.dxf")), file_row(f.drawing("b.dxf"))};
    const std::string out = f.path("図面5_まとめ.pdf");
    BatchPrintRunner runner(rows, bp::BatchSettings{}, out);
    const bp::BatchResult r = runner.run();
    ASSERT_EQ(r.done.size(), 2u);
    // Page numbers count painted pages, not rows. `b.dxf` is the fifth row but gets page 2,
    // because the three rows before it use no page.
    EXPECT_EQ(r.done[0].page, 1);
    EXPECT_EQ(r.done[1].page, 2);
    EXPECT_EQ(r.done[1].source, "b.dxf");
    EXPECT_EQ(pages_of(out), 2);
    EXPECT_EQ(r.outputs, std::vector<std::string>{out});
    ASSERT_EQ(r.failed.size(), 3u);
    EXPECT_EQ(r.failed[0].reason, "ファイルが見つかりません（移動したか、名前が変わっていませんか）。");
    EXPECT_TRUE(r.failed[1].reason.starts_with("図面を読み込めません: ")) << r.failed[1].reason;
    EXPECT_NE(r.failed[1].reason.find("note.dxf"), std::string::npos);
    EXPECT_EQ(r.failed[1].reason.find(f.path("")), std::string::npos) << "the folder is cut from the reason";
    EXPECT_EQ(r.failed[2].reason, "図形がありません（空の図面か、表示される図形がありません）。");
    EXPECT_TRUE(r.not_run.empty());
    EXPECT_FALSE(r.cancelled);
}

TEST(BatchPrintRunner, CancelWhileReadingDoesNotWaitForTheReader) {
    Folder f;
    const std::vector<bp::BatchItem> rows{file_row(f.drawing("a.dxf")), file_row(f.drawing("b.dxf")),
                                          file_row(f.drawing("c.dxf"))};
    BatchPrintRunner runner(rows, bp::BatchSettings{}, f.path("out.pdf"));
    // The two flags are shared with the reader's thread, hence atomic. `release` keeps the reader
    // of `b.dxf` hanging until the test lets go, and `reader_done` tells whether it got past that
    // point.
    std::atomic<bool> release{false};
    std::atomic<bool> reader_done{false};
    // The cancel test is left unnamed and unused: this reader stands for one that does not notice
    // a cancel, so the run has to leave it behind to return.
    runner.loader = [&](const std::string& path, const LoadCancelTest&) {
        if (path.ends_with("b.dxf")) {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            reader_done = true;
        }
        return load_dxf(path);
    };
    int waits = 0;
    runner.progress = [&](int index, int, const std::string&, const std::string& phase, const std::string& detail, double) {
        // The counter comes last in the chain, so it counts only loading reports of the second row
        // that end in seconds (秒). Cancelling at the second such report means the run is already
        // waiting for the hanging reader.
        if (index == 1 && phase == BatchPrintRunner::PHASE_LOAD && detail.ends_with("秒") && ++waits == 2) runner.cancel();
    };
    const bp::BatchResult r = runner.run();
    // The run came back while the reader still hung: nothing waited for it.
    EXPECT_FALSE(reader_done);
    release = true;
    // The abandoned reader finishes alone; it touches this test's flags until then.
    while (!reader_done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(r.cancelled);
    // `a.dxf` was painted before the cancel. `b.dxf` was only being read, so it is listed as not
    // run together with `c.dxf`, and not as failed.
    EXPECT_EQ(r.done.size(), 1u);
    EXPECT_EQ(r.not_run, (std::vector<std::string>{"b.dxf", "c.dxf"}));
    // A cancelled run keeps the pages it painted.
    EXPECT_EQ(pages_of(f.path("out.pdf")), 1);
    EXPECT_NE(r.report_text().find("中止したため"), std::string::npos);
}

TEST(BatchPrintRunner, CancelWhilePaintingTheThirdOfFiveKeepsThreePages) {
    Folder f;
    std::vector<bp::BatchItem> rows;
    for (const char* name : {"1.dxf", "2.dxf", "3.dxf", "4.dxf", "5.dxf"}) rows.push_back(file_row(f.drawing(name)));
    BatchPrintRunner runner(rows, bp::BatchSettings{}, f.path("out.pdf"));
    runner.threaded = false;
    int painted = 0;
    runner.paint_page = [&](QPainter& painter, QPrinter& printer, QGraphicsScene& scene, const PrintPageRequest& request) {
        // The cancel comes before the third page is drawn, yet that page is still painted in full
        // on the next line and counts as done. The cancel takes effect before the fourth row.
        if (++painted == 3) runner.cancel();  // the user presses cancel while the page is painted
        paint_print_page(painter, printer, scene, request);
    };
    const bp::BatchResult r = runner.run();
    EXPECT_EQ(r.done.size(), 3u);
    EXPECT_EQ(r.not_run, (std::vector<std::string>{"4.dxf", "5.dxf"}));
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(pages_of(f.path("out.pdf")), 3);
    EXPECT_EQ(r.outputs.size(), 1u);
}

TEST(BatchPrintRunner, APaintingFailureKeepsItsPageAndNamesOnlyThePainting) {
    Folder f;
    const std::vector<bp::BatchItem> rows{file_row(f.drawing("a.dxf")), file_row(f.drawing("b.dxf")),
                                          file_row(f.drawing("c.dxf"))};
    BatchPrintRunner runner(rows, bp::BatchSettings{}, f.path("out.pdf"));
    int calls = 0;
    runner.paint_page = [&calls](QPainter& painter, QPrinter& printer, QGraphicsScene& scene,
                                 const PrintPageRequest& request) {
        paint_print_page(painter, printer, scene, request);
        // The exception comes after the second page has been painted, so the printer already holds
        // that page and the PDF keeps it.
        if (++calls == 2) throw std::runtime_error("ペンが壊れました");
    };
    const bp::BatchResult r = runner.run();
    ASSERT_EQ(r.failed.size(), 1u);
    EXPECT_EQ(r.failed[0].source, "b.dxf");
    EXPECT_EQ(r.failed[0].reason, "紙へ写す途中で失敗しました（PDF の 2 ページ目は途中までの絵です）: ペンが壊れました");
    ASSERT_EQ(r.done.size(), 2u);
    // `b.dxf` failed but its page stays in the file, so `c.dxf` is on page 3. Numbering it 2 would
    // send the user to the wrong sheet. That is also why the PDF has three pages for two finished
    // rows.
    EXPECT_EQ(r.done[1].page, 3);
    EXPECT_EQ(pages_of(f.path("out.pdf")), 3);
}

// One PDF holds exactly the pages painted, each on its row's paper, whatever
// the rows after a page do: change the paper, fail to read, or cancel.
TEST(BatchPrintRunner, OnePdfHoldsExactlyThePaintedPagesOnTheirPaper) {
    // Each letter of `rows` makes one row, and each letter of `pages` one expected page. In "wmt"
    // the middle row has no file and uses no page, so the result is "yt": page 1 landscape, page 2
    // portrait.
    struct Case {
        const char* what;
        std::string rows;   // w: wide drawing, t: tall drawing, m: missing file, c: cancelled while read
        std::string pages;  // the orientation of each page of the PDF: y 横 (landscape), t 縦 (portrait)
    };
    const std::vector<Case> cases{
        {"one row", "w", "y"},
        {"the same paper throughout", "www", "yyy"},
        {"the paper changes from row to row", "wtwt", "ytyt"},
        {"the last rows cannot be read", "wtmm", "yt"},
        {"an unreadable row between two papers", "wmt", "yt"},
        {"cancelled while the third row is read", "twcw", "ty"},
        {"cancelled after a change of paper", "wtc", "yt"},
        {"only the first row prints", "tmmm", "t"},
    };
    for (const Case& c : cases) {
        Folder f;
        std::vector<bp::BatchItem> rows;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            // The file is named after its row, "0.dxf" for the first, so that the loader below can
            // tell from the path alone which row it is reading.
            const std::string name = std::to_string(i) + ".dxf";
            const char kind = c.rows[i];
            // Only 'm' leaves the file unwritten. A 'c' row gets a real wide drawing, so if it has
            // no page, the cancel is the reason and not a failed read.
            rows.push_back(file_row(kind == 'm' ? f.path(name) : kind == 't' ? f.tall(name) : f.drawing(name)));
        }
        const std::string out = f.path("out.pdf");
        BatchPrintRunner runner(rows, bp::BatchSettings{}, out);
        runner.threaded = false;
        runner.loader = [&](const std::string& path, const LoadCancelTest& cancel) {
            // This turns the path back into the row number: "2.dxf" has the stem "2", which
            // indexes the third letter of `c.rows`. Renaming the files above breaks this.
            const std::size_t row = static_cast<std::size_t>(std::stoi(std::filesystem::path(path).stem().string()));
            if (c.rows[row] == 'c') runner.cancel();  // the user cancels while the row is read
            return load_dxf(path, cancel);
        };
        const bp::BatchResult r = runner.run();
        ASSERT_EQ(r.outputs, std::vector<std::string>{out}) << c.what << "\n" << r.report_text();
        ASSERT_EQ(r.done.size(), c.pages.size()) << c.what;
        pdf_backend::PdfDocument pdf = pdf_backend::open(out);
        ASSERT_EQ(pdf.page_count(), static_cast<int>(c.pages.size())) << c.what;
        for (int i = 0; i < pdf.page_count(); ++i) {
            const std::size_t at = static_cast<std::size_t>(i);
            EXPECT_EQ(r.done[at].page, i + 1) << c.what;
            // The page size comes back in points, 72 to the inch. The longer side of A3 is about
            // 1190.6 points, and 1190.6 * 25.4 / 72 gives the 420 mm expected below.
            const pdf_backend::PdfPage page = pdf.load_page(i);
            const bool landscape = page.rect().width() > page.rect().height();
            EXPECT_EQ(landscape, c.pages[at] == 'y') << c.what << ", page " << i + 1;
            // The row's own report must name the same orientation as the page in the PDF, so a
            // report taken from the plan alone cannot drift from what was printed.
            EXPECT_EQ(landscape, r.done[at].detail.find("横") != std::string::npos) << c.what << ", page " << i + 1;
            // A3 as planned, and the drawing on it: no page is blank
            EXPECT_NEAR(std::max(page.rect().width(), page.rect().height()) * 25.4 / 72, 420, 1) << c.what;
            EXPECT_FALSE(page.get_drawings().empty()) << c.what << ", page " << i + 1;
        }
    }
}

TEST(BatchPrintRunner, AllRowsFailingWriteNoPdfAndKeepTheUsersFile) {
    Folder f;
    // The older file is plain text, which lets the test compare it byte for byte after the run.
    const std::string out = f.text("out.pdf", "older PDF");
    BatchPrintRunner runner({file_row(f.path("none1.dxf")), file_row(f.path("none2.dxf"))}, bp::BatchSettings{}, out);
    const bp::BatchResult r = runner.run();
    EXPECT_EQ(r.failed.size(), 2u);
    EXPECT_TRUE(r.outputs.empty());
    std::ifstream in(f.path_of("out.pdf"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "older PDF");
    // Nothing else was left in the folder: no temporary file, no probe.
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(f.path_of(""))) ++files;
    // The one file is `out.pdf` itself; the two drawings were never written.
    EXPECT_EQ(files, 1);

    // The second folder covers the case with no older file: a run without a page must not create
    // the output either.
    Folder g;
    BatchPrintRunner fresh({file_row(g.path("none.dxf"))}, bp::BatchSettings{}, g.path("new.pdf"));
    fresh.run();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(g.path("new.pdf"))));
}

TEST(BatchPrintRunner, ACompletePdfReplacesTheOlderFile) {
    Folder f;
    const std::string out = f.text("out.pdf", "older PDF");
    BatchPrintRunner runner({file_row(f.drawing("a.dxf"))}, bp::BatchSettings{}, out);
    const bp::BatchResult r = runner.run();
    EXPECT_TRUE(r.ok());
    // One countable page shows that the text written above has been replaced, since that text is
    // no PDF.
    EXPECT_EQ(pages_of(out), 1);
}

TEST(BatchPrintRunner, LaterPagesLeaveTheRunningPrinterAlone) {
    // The colour mode is the run's, set before the first page; setting it
    // again on a printer that is printing only makes Qt complain.
    static QStringList warnings;
    // Qt takes the message handler as a plain function pointer, so the lambda cannot capture and
    // the list has to be static. It then outlives the test and must be emptied in case the test
    // runs again in the same process.
    warnings.clear();
    const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        warnings << text;
    });
    Folder f;
    bp::BatchSettings settings;
    // Monochrome gives the run a colour mode to set, and three rows give two later pages on which
    // setting it again would produce the warning.
    settings.mono = true;
    BatchPrintRunner runner({file_row(f.drawing("a.dxf")), file_row(f.drawing("b.dxf")), file_row(f.drawing("c.dxf"))},
                            settings, f.path("out.pdf"));
    const bp::BatchResult r = runner.run();
    // The former handler is put back before the checks, so messages from later tests do not end up
    // in this list.
    qInstallMessageHandler(before);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(pages_of(f.path("out.pdf")), 3);
    // Only messages that name QPrinter count. Others, such as font warnings of the platform, must
    // not fail the test.
    EXPECT_TRUE(warnings.filter(QStringLiteral("QPrinter")).isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

TEST(BatchPrintRunner, PrinterMinimumMarginWidensThePageWithANote) {
    Folder f;
    bp::BatchSettings s;
    s.output = std::string(bp::OUTPUT_PRINTER);
    s.margin_mm = 3;
    BatchPrintRunner runner({file_row(f.drawing("a.dxf"))}, s);
    std::string printed_to;
    // The factory stands in for the chosen printer with one that writes a PDF, so the pages sent
    // to it can be counted without a device. The path is kept in `printed_to` for that.
    runner.printer_factory = [&](int, const std::string&) {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printed_to = f.path("job.pdf");
        printer->setOutputFileName(QString::fromStdString(printed_to));
        return printer;
    };
    // The run asks for 3 mm, this target refuses it and reports 4.2 mm, and the run prints with
    // 4.2. The note has to give both numbers.
    runner.page_target = [](QPrinter& printer) { return std::make_unique<MinimumMarginPrinter>(printer, 4.2); };
    const bp::BatchResult r = runner.run();
    ASSERT_EQ(r.done.size(), 1u);
    ASSERT_FALSE(r.done[0].notes.empty());
    EXPECT_EQ(r.done[0].notes[0], "このプリンタは用紙の端から 4.2 mm より内側にしか印刷できないため、余白を 3 mm → 4.2 mm にしました。");
    EXPECT_EQ(r.done[0].output, "選んだプリンタ");
    EXPECT_EQ(pages_of(printed_to), 1);

    BatchPrintRunner none({file_row(f.drawing("b.dxf"))}, s);
    // A null printer means none could be had. The drawing itself exists, so the row is listed as
    // not run, and the problem is reported once for the whole run in `fatal`.
    none.printer_factory = [](int, const std::string&) { return std::unique_ptr<QPrinter>(); };
    const bp::BatchResult r2 = none.run();
    EXPECT_EQ(r2.fatal, "プリンタを使えません（プリンタが選ばれていません）。");
    EXPECT_EQ(r2.not_run, std::vector<std::string>{"b.dxf"});
}

TEST(BatchPrintRunner, PerDrawingNamesHoldEvenWhenARowFails) {
    Folder f;
    QDir(f.dir.path()).mkpath("x");
    QDir(f.dir.path()).mkpath("y");
    QDir(f.dir.path()).mkpath("out");
    bp::BatchSettings s;
    s.output = std::string(bp::OUTPUT_PER_FILE_PDF);
    // Both rows are called `a.dxf`, in different folders, and only the one in `y` exists. The path
    // for a combined PDF stays empty because each drawing gets its own file in `out`.
    BatchPrintRunner runner({file_row(f.path("x/a.dxf")), file_row(f.drawing("y/a.dxf"))}, s, {}, f.path("out"));
    const bp::BatchResult r = runner.run();
    EXPECT_EQ(r.failed.size(), 1u);
    ASSERT_EQ(r.done.size(), 1u);
    // The first row keeps the name `a.pdf` although it fails, so the second is `a_2.pdf`. A
    // drawing's file name therefore does not depend on whether the rows before it could be read.
    EXPECT_EQ(std::filesystem::path(r.done[0].output).filename(), "a_2.pdf");
    EXPECT_EQ(pages_of(r.done[0].output), 1);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(f.path("out/a.pdf"))));
}

TEST(BatchPrintRunner, AnOpenDrawingPrintsUnsavedWithItsTabsLayers) {
    Folder f;
    auto doc = dxf::new_document(dxf::R2010);
    doc->layers().add("家具");
    dxf::add_line(doc->modelspace(), {0, 0}, {1000, 0});
    dxf::add_line(doc->modelspace(), {0, 100}, {1000, 600}, {{"layer", std::string("家具")}});
    bp::BatchItem open;
    open.label = "図面1";
    // Ownership moves into a shared pointer to const, and `doc` is empty from here on. The test
    // keeps `open`, so it can still look at the drawing after the run.
    open.doc = std::shared_ptr<const dxf::Document>(std::move(doc));
    // Both layers are in the first list, and 家具 alone is in the second, which hides it. Of the two
    // lines only the one on layer 0 reaches the scene.
    open.shown = ShownLayers({"0", "家具"}, {"家具"});
    BatchPrintRunner runner({open}, bp::BatchSettings{}, f.path("out.pdf"));
    std::vector<int> items;
    runner.paint_page = [&](QPainter& painter, QPrinter& printer, QGraphicsScene& scene, const PrintPageRequest& request) {
        // The items are counted before the page is painted, so the number describes the scene as
        // the runner built it.
        items.push_back(static_cast<int>(scene.items().size()));
        paint_print_page(painter, printer, scene, request);
    };
    const bp::BatchResult r = runner.run();
    ASSERT_EQ(r.done.size(), 1u);
    EXPECT_EQ(r.done[0].source, "図面1");
    EXPECT_EQ(items, std::vector<int>{1});  // the hidden layer's line is left out
    EXPECT_EQ(open.doc->modelspace().size(), 2u);  // the tab's drawing is untouched
}

TEST(BatchPrintRunner, SettingsProblemsStopTheRunBeforeAnything) {
    Folder f;
    BatchPrintRunner empty({}, bp::BatchSettings{}, f.path("out.pdf"));
    EXPECT_EQ(empty.run().fatal, "出す図面がありません。一覧に図面を足してください。");
    bp::BatchSettings s;
    // 50.5 lies just above the upper limit of 50. No output path is passed either, so the run must
    // report both problems, one per line, and not stop at the first.
    s.margin_mm = 50.5;
    BatchPrintRunner wrong({file_row(f.drawing("a.dxf"))}, s);
    const bp::BatchResult r = wrong.run();
    EXPECT_EQ(r.fatal, "余白は 0 〜 50 mm で入れてください。\nまとめた PDF の保存先が決まっていません。");
    // The drawing is readable, but the settings are checked before any row, so it is listed as not
    // run.
    EXPECT_EQ(r.not_run, std::vector<std::string>{"a.dxf"});
}

// Real drawings into one PDF: a page each, A3 in the planned orientation
// within 1 mm, and ink inside the margins only.
TEST(BatchPrintRunnerCorpus, RealDrawingsPrintAPageEachOnA3) {
    PELMIO_REQUIRE_CORPUS();
    std::vector<bp::BatchItem> rows;
    for (const char* name : {"dxf/colors.dxf", "dxf/valid_lineweights.dxf", "dxf/hatches_1.dxf", "dxf/VP4.dxf"})
        rows.push_back(file_row(test::corpus_file(name).string()));
    for (const auto& jww : test::corpus_files("jww", ".jww")) rows.push_back(file_row(jww.string()));
    Folder f;
    const std::string out = f.path("corpus.pdf");
    BatchPrintRunner runner(rows, bp::BatchSettings{}, out);
    const bp::BatchResult r = runner.run();
    EXPECT_TRUE(r.failed.empty()) << r.report_text();
    // Rows and pages must agree before the loop, which takes its page numbers from the rows.
    ASSERT_EQ(static_cast<int>(r.done.size()), pages_of(out));
    for (const bp::PageDone& page : r.done) {
        // `PageDone` counts pages from 1 and `render_page` from 0.
        const auto image = pdf_pages::render_page(out, page.page - 1, 25.4);  // one pixel per millimetre
        ASSERT_TRUE(image) << page.source;
        const bool landscape = page.detail.find("横") != std::string::npos;
        EXPECT_NEAR(image->width, landscape ? 420 : 297, 1) << page.source;
        EXPECT_NEAR(image->height, landscape ? 297 : 420, 1) << page.source;
        // Nothing is painted on the 10 mm margin (a row of pixels 3 mm in).
        for (int x = 0; x < image->width; ++x) {
            // The pixels are stored row by row with three bytes each. The first 3 is the row, the
            // last the bytes per pixel: at width 420 and x 10 the index is (3 * 420 + 10) * 3 =
            // 3810.
            const std::size_t at = (static_cast<std::size_t>(3) * image->width + x) * 3;
            ASSERT_GE(image->rgb[at], 200) << page.source << " paints on the margin at x " << x;
        }
    }
}
