/*
 * Checks what happens when the window is asked to close and when files are dropped on it. Closing
 * goes through the unsaved drawings, the batch dialog, the autosave timer and the raster shutdown,
 * and one refusal has to leave the window working. Drops are sorted by file kind into opening a
 * drawing, PDF conversion or a hint about supported formats. Hooks stand in for questions, saving
 * and some conversions, while close and drag events are built by hand. The PDF converter flag is
 * shared state, so a test that changes it puts the old value back.
 */
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <csignal>

#include "app/documents/autosave_controller.h"
#include "app/documents/open_controller.h"
#include "app/pdf_batch/batch_pdf_controller.h"
#include "app/pdf_batch/batch_pdf_convert_dialog.h"
#include "app/documents/save_controller.h"
#include "app/window/main_window.h"
#include "app/support/status_bar.h"
#include "documents_support.h"
#include "tests/corpus_dir.h"
#include "tests/support/fake_dialog_host.h"

using namespace pelmio;
using docs_test::SquareWindow;

namespace {

// Compared in full with the status line, so it has to change along with the message in the
// application.
const QString SUPPORTED = QStringLiteral("対応形式: .dxf / .dwg / .jww (開く) / .pdf (変換 — 複数なら一括変換)");

QString corpus_r12() { return QString::fromStdString(test::corpus_file("dxf/ASCII_R12.dxf").string()); }

/// A hidden window with three changed drawings; every question is recorded
/// and answered from `answers` in turn.
struct ThreeChanged : SquareWindow {
    // Used up from the front. When none are left the answer is Cancel, so an unexpected question
    // stops the closing and is noticed.
    std::vector<QMessageBox::StandardButton> answers;
    std::vector<QString> asked;
    int saves = 0;
    ThreeChanged() {
        for (int i = 0; i < 3; ++i) {
            w->new_document();
            change();
        }
        pelmio::fake_dialogs(*w).box = [this](QMessageBox::Icon, const QString&, const QString& text, QMessageBox::StandardButtons) {
            asked.push_back(text);
            const auto answer = answers.empty() ? QMessageBox::Cancel : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            return answer;
        };
        // Takes the place of writing a file. Clearing the modified mark and returning true is what
        // a successful save looks like to the window.
        w->saving().save_hook = [this](DocumentContext& ctx) {
            ++saves;
            ctx.mark_clean();
            return true;
        };
    }
    // Sends the event straight to the window, so it works without showing it. A new close event
    // counts as accepted, so false means that the window turned it down.
    bool close_request() {
        QCloseEvent event;
        QCoreApplication::sendEvent(w.get(), &event);
        return event.isAccepted();
    }
};

// The caller owns the result, and an event only points to it, so it has to outlive the event.
QMimeData* urls_data(const QList<QUrl>& urls) {
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

} // namespace

TEST(CloseRequest, CancelAtTheSecondKeepsTheWindowAndNeverAsksTheThird) {
    ThreeChanged win;
    ASSERT_EQ(win->open_documents().size(), 3u);
    // Save lets the closing go on to the second drawing, and Cancel there ends it.
    win.answers = {QMessageBox::Save, QMessageBox::Cancel};
    EXPECT_FALSE(win.close_request());
    EXPECT_EQ(win.asked.size(), 2u);  // the third was never asked about
    EXPECT_EQ(win.saves, 1);
    EXPECT_FALSE(win->open_documents()[0]->is_modified());  // the first stays saved
    EXPECT_TRUE(win->open_documents()[1]->is_modified());
    EXPECT_TRUE(win->open_documents()[2]->is_modified());
    EXPECT_EQ(win->active_document_index(), 1);  // its tab was brought forward
    ASSERT_TRUE(win->autosave().timer());
    EXPECT_TRUE(win->autosave().timer()->isActive());  // nothing was shut down
}

TEST(CloseRequest, ABatchDialogThatRefusesKeepsTheWindowAndAnIdleOneClosesWithIt) {
    for (const bool refuses : {true, false}) {
        ThreeChanged win;
        // Enough answers to let all three drawings go, so the batch dialog alone decides whether
        // the window closes.
        win.answers = {QMessageBox::Discard, QMessageBox::Discard, QMessageBox::Discard};
        int asked_batch = 0;
        int raster_stops = 0;
        win->set_batch_dialog_close([&] {
            ++asked_batch;
            return !refuses;
        });
        win->set_raster_shutdown([&] { ++raster_stops; });
        // With a refusal the window stays, the raster work goes on and the autosave timer keeps
        // running. Without one all three are reversed. The dialog is asked once either way.
        EXPECT_EQ(win.close_request(), !refuses);
        EXPECT_EQ(asked_batch, 1);
        EXPECT_EQ(raster_stops, refuses ? 0 : 1);
        EXPECT_EQ(win->autosave().timer()->isActive(), refuses);
    }
}

TEST(CloseRequest, TerminationKeepsUnsavedWorkAsAutosavesWithoutAsking) {
    QTemporaryDir autosaves;
    // Set before the window is built, so autosaves go to a folder of this test's own. It is
    // removed again at the end because the environment belongs to the whole process.
    qputenv("PELMIO_AUTOSAVE_DIR", autosaves.path().toUtf8());
    {
        ThreeChanged win;
        // Leaves two changed drawings out of three, so the expected count of 2 also shows that a
        // clean one is passed over.
        win->open_documents()[1]->mark_clean();
        int written = 0;
        win->autosave().autosave_writer = [&written](dxf::Document&, const std::string& path) {
            ++written;
            QFile f(QString::fromStdString(path));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // The shortest ending a DXF file has: group code 0 with the value EOF. The test counts
            // files and does not read them back.
            f.write("0\nEOF\n");
        };
        // Calls the handler with the signal number; no signal is raised. Nobody can answer a
        // question at this point, so none may be asked.
        win->close_on_request(SIGTERM);
        EXPECT_TRUE(win.asked.empty());
        EXPECT_EQ(written, 2);
        EXPECT_FALSE(win->autosave().timer()->isActive());
        EXPECT_FALSE(win->isVisible());
    }
    // The two unsaved drawings stay for the next start to offer.
    EXPECT_EQ(QDir(autosaves.path()).entryList({QStringLiteral("*.dxf")}, QDir::Files).size(), 2);
    qunsetenv("PELMIO_AUTOSAVE_DIR");
}

TEST(DroppedPaths, RoutingTable) {
    PELMIO_REQUIRE_CORPUS();
    SquareWindow win;
    const QString dxf = win.dir.filePath("plan.DXF");  // a drawing named in capitals
    ASSERT_TRUE(QFile::copy(corpus_r12(), dxf));
    const QString second = win.dir.filePath("second.dxf");
    ASSERT_TRUE(QFile::copy(corpus_r12(), second));
    const QString pdf = win.dir.filePath("scan.pdf");
    // An empty file is enough, as its name decides the route. The temporary QFile closes it at the
    // end of the statement.
    QFile(pdf).open(QIODevice::WriteOnly);
    const QString text = win.dir.filePath("notes.txt");
    QFile(text).open(QIODevice::WriteOnly);

    // A PDF and two drawings: only the first drawing opens.
    EXPECT_EQ(win->opening().handle_dropped_paths({pdf, dxf, second}), QStringLiteral("dxf"));
    ASSERT_EQ(win->open_documents().size(), 1u);
    ASSERT_TRUE(win->context()->filepath());
    EXPECT_EQ(QFileInfo(QString::fromStdString(*win->context()->filepath())).fileName(), QStringLiteral("plan.DXF"));

    // Again: its tab is brought forward instead of a second copy.
    EXPECT_EQ(win->opening().handle_dropped_paths({dxf}), QStringLiteral("dxf"));
    EXPECT_EQ(win->open_documents().size(), 1u);
    EXPECT_TRUE(win->status_line()->last_text.startsWith(QStringLiteral("既に開いています: plan.DXF")));

    // `message` tells whether the hint about supported formats is expected. An empty drop is the
    // one case that passes in silence.
    struct Case { QStringList paths; bool message; };
    const Case cases[] = {
        {{text}, true},
        {{win.dir.path()}, true},  // a folder
        {{pdf}, true},             // the PDF converter is not there
        {{pdf, pdf}, true},
        {{}, false},
    };
    // The flag is shared by the whole process, so its value is kept and put back after the loop.
    const bool converter = capabilities().pdf_vectorizer_available;
    capabilities().pdf_vectorizer_available = false;
    for (const Case& c : cases) {
        // Cleared in every round, so a hint left by the case before cannot pass for a new one.
        win->status_line()->last_text.clear();
        EXPECT_EQ(win->opening().handle_dropped_paths(c.paths), QString()) << c.paths.join(' ').toStdString();
        EXPECT_EQ(win->status_line()->last_text, c.message ? SUPPORTED : QString()) << c.paths.join(' ').toStdString();
        if (c.message) {
            EXPECT_EQ(win->status_line()->last_timeout, 6000);
        }
    }
    capabilities().pdf_vectorizer_available = converter;
    EXPECT_EQ(win->open_documents().size(), 1u);
}

// The paths need not exist: the hooks receive them before any conversion. One PDF goes to the
// single conversion, even beside a text file and with its ending in capitals; two go to the batch.
TEST(DroppedPaths, PdfsGoToTheConversionsWhenTheConverterIsThere) {
    SquareWindow win;
    const bool converter = capabilities().pdf_vectorizer_available;
    capabilities().pdf_vectorizer_available = true;
    QStringList single;
    QStringList batch;
    win->opening().convert_pdf_hook = [&single](const QString& path) { single << path; };
    win->opening().batch_pdf_hook = [&batch](const QStringList& paths) { batch = paths; };
    EXPECT_EQ(win->opening().handle_dropped_paths({"a.txt", "one.PDF"}), QStringLiteral("pdf_single"));
    EXPECT_EQ(win->opening().handle_dropped_paths({"one.pdf", "two.pdf"}), QStringLiteral("pdf_batch"));
    capabilities().pdf_vectorizer_available = converter;
    EXPECT_EQ(single, QStringList{"one.PDF"});
    EXPECT_EQ(batch, (QStringList{"one.pdf", "two.pdf"}));
}

TEST(DroppedPaths, DragAndDropOfFilesAndWebLinks) {
    PELMIO_REQUIRE_CORPUS();
    SquareWindow win;
    EXPECT_TRUE(win->acceptDrops());

    std::unique_ptr<QMimeData> plain(new QMimeData);
    plain->setText(QStringLiteral("just text"));
    // The event is built without a real drag and has a plain text payload, so there is no file the
    // window could take.
    QDragEnterEvent no_urls(QPoint(5, 5), Qt::CopyAction, plain.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(win.w.get(), &no_urls);
    EXPECT_FALSE(no_urls.isAccepted());

    // Any file is welcome on entering; its kind counts on the drop.
    std::unique_ptr<QMimeData> any(urls_data({QUrl::fromLocalFile(win.dir.filePath("x.bin"))}));
    QDragEnterEvent with_urls(QPoint(5, 5), Qt::CopyAction, any.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(win.w.get(), &with_urls);
    EXPECT_TRUE(with_urls.isAccepted());

    // Only web links: nothing happens.
    std::unique_ptr<QMimeData> links(urls_data({QUrl(QStringLiteral("https://example.com/plan.dxf"))}));
    QDropEvent web(QPointF(5, 5), Qt::CopyAction, links.get(), Qt::LeftButton, Qt::NoModifier);
    win->status_line()->last_text.clear();
    // Outside a drag that the toolkit started itself, a sent drop event is not
    // passed to the window, so the handler is called as the toolkit would.
    static_cast<QObject*>(win.w.get())->event(&web);
    EXPECT_EQ(win->opening().last_dropped_paths(), QStringList());
    EXPECT_EQ(win->status_line()->last_text, QString());
    EXPECT_FALSE(win->document());

    // A web link beside the corpus drawing: the drawing opens.
    std::unique_ptr<QMimeData> mixed(
        urls_data({QUrl(QStringLiteral("https://example.com/a.dxf")), QUrl::fromLocalFile(corpus_r12())}));
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, mixed.get(), Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject*>(win.w.get())->event(&drop);
    // The web link has been filtered out, so the list holds the local path alone.
    EXPECT_EQ(win->opening().last_dropped_paths(), QStringList{corpus_r12()});
    EXPECT_TRUE(win->document());
}

namespace pelmio {
namespace {

// Uses the real batch dialog instead of a hook, so it covers the way from the drop to the dialog
// and on to the closing of the window.
TEST(DroppedPaths, SeveralPdfsOpenTheBatchDialogWhichTheWindowAsksWhenClosing) {
    ThreeChanged win;
    win.answers = {QMessageBox::Discard, QMessageBox::Discard, QMessageBox::Discard};
    const bool converter = capabilities().pdf_vectorizer_available;
    capabilities().pdf_vectorizer_available = true;
    EXPECT_EQ(win->opening().handle_dropped_paths({"/p/one.pdf", "/p/two.pdf"}), QStringLiteral("pdf_batch"));
    // The second drop goes to the dialog that is already open. two.pdf is in both drops but is
    // listed once, and three.pdf is added at the end.
    EXPECT_EQ(win->opening().handle_dropped_paths({"/p/two.pdf", "/p/three.pdf"}), QStringLiteral("pdf_batch"));
    capabilities().pdf_vectorizer_available = converter;
    BatchPdfConvertDialog* dialog = win->batch_pdf().dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->files(), (QStringList{"/p/one.pdf", "/p/two.pdf", "/p/three.pdf"}));
    // An idle dialog closes with the window.
    EXPECT_TRUE(win.close_request());
    EXPECT_FALSE(dialog->isVisible());
}

} // namespace
} // namespace pelmio
