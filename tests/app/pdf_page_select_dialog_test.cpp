/*
 * Checks the page picker dialog by building it on real PDF files and reading back its widgets,
 * selection and labels, without ever showing it or running its event loop. Most tests write a
 * temporary document through a helper that deletes it on destruction, so the helper is declared
 * before the dialog and outlives it. Page indexes are zero-based in the selection and the check
 * box list, while the visible captions count from one. Label texts are compared exactly, so a
 * change of wording in the dialog has to be repeated here.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "app/pdf/pdf_page_select_dialog.h"
#include "core/base/user_error.h"
#include "tests/modules/pdf/pdf_backend/pdf_builder.h"

using namespace pelmio;

namespace {

/// A PDF of pages of the given sizes in points, written to a file of its own.
struct PagesFile {
    // The destructor deletes the whole parent directory, so this must always point into a
    // directory made for this object alone.
    std::filesystem::path path;
    explicit PagesFile(const std::vector<std::pair<int, int>>& sizes, const std::string& name = "pages.pdf") {
        test::PdfBuilder pdf;
        // Each page gets a small blue square as content, and its MediaBox carries the size that
        // the dialog later reads.
        for (const auto& [w, h] : sizes)
            pdf.add_page("0 0 1 rg 0 0 20 20 re f", "/MediaBox [0 0 " + std::to_string(w) + " " + std::to_string(h) + "]");
        // Process id and test name keep parallel runs apart. Two of these objects alive in one
        // test would share the directory, and the first destroyed would delete the other's file.
        // There has to be a running test, since its name is read here.
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() /
            ("pdf_picker_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        path = dir / name;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a dialog opens it.
        std::ofstream(path, std::ios::binary) << pdf.bytes();
    }
    ~PagesFile() {
        // The error code overload reports failure without throwing, which matters inside a
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path.parent_path(), ec);
    }
    QString q() const { return QString::fromStdString(path.string()); }
};

std::vector<std::pair<int, int>> a4_pages(int n) { return std::vector<std::pair<int, int>>(n, {595, 842}); }

} // namespace

TEST(PdfPageSelectDialog, NinePagesFillRowsOfFour) {
    PagesFile file(a4_pages(9), "九ページ.pdf");
    PdfPageSelectDialog dialog(file.q());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("📄 ページを選択 — 九ページ.pdf"));
    ASSERT_EQ(dialog.check_boxes().size(), 9u);
    // Index 8, the ninth page, lands at row 2, column 0, so the cell to its right must stay empty.
    for (int i = 0; i < 9; ++i) EXPECT_NE(dialog.grid()->itemAtPosition(i / 4, i % 4), nullptr) << i;
    EXPECT_EQ(dialog.grid()->itemAtPosition(2, 1), nullptr);
    EXPECT_EQ(dialog.grid()->rowCount(), 3);
    EXPECT_EQ(dialog.check_boxes()[8]->text(), QStringLiteral("ページ 9"));
    EXPECT_EQ(dialog.accept_button()->text(), QStringLiteral("✅ 選択ページを変換"));
}

TEST(PdfPageSelectDialog, StartingSelectionByMode) {
    struct Case {
        bool multi;
        std::optional<std::set<int>> preselect;
        std::vector<int> expected;
    };
    PagesFile file(a4_pages(10));
    // With several pages allowed, no preselection means every page, and a given set is used as it
    // is. In single mode the preselection is ignored and the first page is chosen: {2, 5} still
    // gives {0}.
    for (const Case& c : {Case{true, std::set<int>{2, 5}, {2, 5}}, Case{true, std::nullopt, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                          Case{false, std::set<int>{2, 5}, {0}}, Case{false, std::nullopt, {0}}}) {
        PdfPageSelectDialog dialog(file.q(), nullptr, c.multi, c.preselect);
        EXPECT_EQ(dialog.get_selected_pages(), c.expected);
    }
}

TEST(PdfPageSelectDialog, InvertAndCount) {
    PagesFile file(a4_pages(10));
    PdfPageSelectDialog dialog(file.q(), nullptr, true, std::set<int>{0, 4, 9});
    EXPECT_EQ(dialog.count_label()->text(), QStringLiteral("選択中: 3 / 10 ページ"));
    dialog.invert_selection();
    EXPECT_EQ(dialog.get_selected_pages(), (std::vector<int>{1, 2, 3, 5, 6, 7, 8}));
    EXPECT_EQ(dialog.count_label()->text(), QStringLiteral("選択中: 7 / 10 ページ"));
    dialog.uncheck_all();
    EXPECT_TRUE(dialog.get_selected_pages().empty());
    EXPECT_EQ(dialog.count_label()->text(), QStringLiteral("選択中: 0 / 10 ページ"));
    // All ten pages are checked again so that the click below has a checked page to clear, leaving
    // nine.
    dialog.check_all();
    EXPECT_EQ(dialog.get_selected_pages().size(), 10u);
    // a click on a thumbnail toggles its page
    QLabel* picture = nullptr;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label->property("pelmio_page_index").toInt() == 3 && label->property("pelmio_page_index").isValid())
            picture = label;
    ASSERT_NE(picture, nullptr);
    QTest::mouseClick(picture, Qt::LeftButton);
    EXPECT_FALSE(dialog.check_boxes()[3]->isChecked());
    EXPECT_EQ(dialog.count_label()->text(), QStringLiteral("選択中: 9 / 10 ページ"));
}

TEST(PdfPageSelectDialog, SingleModeKeepsOnePageAtMost) {
    PagesFile file(a4_pages(4));
    PdfPageSelectDialog dialog(file.q(), nullptr, false);
    EXPECT_EQ(dialog.accept_button()->text(), QStringLiteral("✅ このページを変換"));
    // Page 0 starts out checked, so checking page 2 must also clear it.
    dialog.check_boxes()[2]->setChecked(true);
    EXPECT_EQ(dialog.get_selected_pages(), (std::vector<int>{2}));
    EXPECT_EQ(dialog.count_label()->text(), QStringLiteral("選択中: 1 / 4 ページ"));
    // Unchecking the only chosen page is allowed and leaves the selection empty.
    dialog.check_boxes()[2]->setChecked(false);
    EXPECT_TRUE(dialog.get_selected_pages().empty());
    // no select-all row in this mode
    for (QPushButton* b : dialog.findChildren<QPushButton*>()) EXPECT_NE(b->text(), QStringLiteral("☑ 全選択"));
}

TEST(PdfPageSelectDialog, SizesAndZooms) {
    EXPECT_EQ(PdfPageSelectDialog::size_label(842, 595), QStringLiteral("横 297×210mm"));
    EXPECT_EQ(PdfPageSelectDialog::size_label(595, 842), QStringLiteral("縦 210×297mm"));
    // 500 points are 500 / 72 * 25.4 = 176.4 mm, rounded to 176. A square page counts as
    // landscape.
    EXPECT_EQ(PdfPageSelectDialog::size_label(500, 500), QStringLiteral("横 176×176mm"));
    // The results fit 170 / width held between 0.05 and 1.5: 170 / 100 = 1.7 is cut to 1.5, 170 /
    // 5000 = 0.034 is raised to 0.05, and 170 / 340 = 0.5 passes unchanged. Width 0 gives the
    // upper limit.
    EXPECT_DOUBLE_EQ(PdfPageSelectDialog::thumbnail_zoom(100), 1.5);
    EXPECT_DOUBLE_EQ(PdfPageSelectDialog::thumbnail_zoom(5000), 0.05);
    EXPECT_DOUBLE_EQ(PdfPageSelectDialog::thumbnail_zoom(0), 1.5);
    EXPECT_DOUBLE_EQ(PdfPageSelectDialog::thumbnail_zoom(340), 0.5);

    PagesFile file({{842, 595}, {100, 100}, {5000, 1000}});
    PdfPageSelectDialog dialog(file.q());
    ASSERT_EQ(dialog.thumbnails().size(), 3u);
    // Page width times zoom: 842 points shrink to 170 pixels, 100 * 1.5 = 150, and 5000 * 0.05 =
    // 250, so the limits let thumbnails differ from 170.
    EXPECT_EQ(dialog.thumbnails()[0].width(), 170);
    EXPECT_EQ(dialog.thumbnails()[1].width(), 150);
    EXPECT_EQ(dialog.thumbnails()[2].width(), 250);
    bool labelled = false;
    for (QLabel* label : dialog.findChildren<QLabel*>()) labelled = labelled || label->text() == QStringLiteral("横 297×210mm");
    EXPECT_TRUE(labelled);
}

TEST(PdfPageSelectDialog, PagesWrittenByTheToolkitsPdfWriter) {
    const QString path = QString::fromStdString(
        (std::filesystem::temp_directory_path() / ("pdf_picker_writer_" + std::to_string(::getpid()) + ".pdf")).string());
    {
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Landscape);
        // Declared after the writer, the painter is destroyed first and finishes the document, and
        // the enclosing block ends before the dialog opens the file.
        QPainter painter(&writer);
        for (int i = 0; i < 10; ++i) {
            // The writer already starts on a first page, so a new one is begun only from the
            // second round on; otherwise the count would be 11.
            if (i) writer.newPage();
            painter.drawText(100, 100, QStringLiteral("ページ %1").arg(i + 1));
        }
    }
    {
        PdfPageSelectDialog dialog(path, nullptr, true, std::set<int>{1, 3, 5});
        dialog.invert_selection();
        EXPECT_EQ(dialog.count_label()->text(), QStringLiteral("選択中: 7 / 10 ページ"));
        bool landscape = false;
        for (QLabel* label : dialog.findChildren<QLabel*>())
            landscape = landscape || label->text() == QStringLiteral("横 297×210mm");
        EXPECT_TRUE(landscape);
    }
    std::filesystem::remove(path.toStdString());
}

TEST(PdfPageSelectDialog, AnUnreadableFileFailsWithTheReadersMessage) {
    // The constructor itself opens the document, so a missing file surfaces as an exception there
    // and no dialog object comes into being.
    EXPECT_THROW(PdfPageSelectDialog(QStringLiteral("/nonexistent/none.pdf")), UserError);
}
