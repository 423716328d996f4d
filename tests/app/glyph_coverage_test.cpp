// No character the user is shown may come out as an empty box: every
// character of the menus, tool bars, docks, the guide, the dialogs' labels,
// the operations still to come and the program's messages must be drawn by
// some installed font. Each character is laid out as Qt lays out a label,
// font fallback included, and a glyph 0 (the missing-glyph box) fails it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGlyphRun>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPdfWriter>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTest>

#include <map>

#include "app/command_table/command_table.h"
#include "app/support/convert_features.h"
#include "app/dimensions/dimension_style_dialog.h"
#include "app/guide/guide_content.h"
#include "app/help/guide_pages.h"
#include "app/icons/icons.h"
#include "app/window/main_window.h"
#include "app/modify/transform_dialogs.h"
#include "app/pdf/pdf_page_select_dialog.h"
#include "app/pdf/scale_method_dialog.h"
#include "app/printing/print_dialog.h"
#include "app/theme/theme_controller.h"
#include "documents_support.h"
#include "tests/test_paths.h"

using namespace pelmio;

namespace glyph_coverage_test {

/// Whether Qt draws `code_point` with a real glyph of some font in `font`'s fallback chain.
bool drawable(char32_t code_point, const QFont& font) {
    static QHash<char32_t, bool> known;
    if (const auto it = known.constFind(code_point); it != known.constEnd()) return *it;
    QTextLayout layout(QString::fromUcs4(&code_point, 1), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    bool ok = !runs.isEmpty();
    for (const QGlyphRun& run : runs)
        for (const quint32 glyph : run.glyphIndexes()) ok = ok && glyph != 0;
    known.insert(code_point, ok);
    return ok;
}

/// Characters that draw nothing of their own: blanks, controls, joiners,
/// variation selectors and other marks that lean on the character before.
bool draws_nothing(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

/// Where each undrawable character was first seen.
using Findings = std::map<char32_t, QString>;

void check_text(const QString& text, const QString& where, Findings& found) {
    const QFont font = QApplication::font();
    for (const char32_t c : text.toUcs4()) {
        if (c < 0x7f || draws_nothing(c) || drawable(c, font)) continue;
        found.emplace(c, where + QStringLiteral(": ") + text.left(60));
    }
}

QString plain(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText();
}

/// Every text a widget tree shows: titles, labels, button and entry texts,
/// tips, list entries and the text of its text views.
void check_widget_tree(QWidget* root, Findings& found) {
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        const QString name = QString::fromLatin1(w->metaObject()->className());
        check_text(w->windowTitle(), name, found);
        check_text(plain(w->toolTip()), name, found);
        if (auto* label = qobject_cast<QLabel*>(w)) check_text(plain(label->text()), name, found);
        if (auto* button = qobject_cast<QAbstractButton*>(w)) check_text(button->text(), name, found);
        if (auto* box = qobject_cast<QGroupBox*>(w)) check_text(box->title(), name, found);
        if (auto* edit = qobject_cast<QLineEdit*>(w)) check_text(edit->placeholderText(), name, found);
        if (auto* view = qobject_cast<QTextEdit*>(w)) check_text(view->toPlainText(), name, found);
        if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i) check_text(combo->itemText(i), name, found);
        if (auto* tabs = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < tabs->count(); ++i) check_text(tabs->tabText(i), name, found);
        if (auto* menu = qobject_cast<QMenu*>(w)) check_text(menu->title(), name, found);
    }
    for (QAction* action : root->findChildren<QAction*>()) {
        check_text(action->text(), QStringLiteral("QAction"), found);
        check_text(plain(action->toolTip()), QStringLiteral("QAction tip"), found);
        check_text(action->statusTip(), QStringLiteral("QAction status"), found);
    }
}

std::string report(const Findings& found) {
    std::string out;
    for (const auto& [c, where] : found)
        out += QStringLiteral("U+%1 「%2」 in %3\n")
                   .arg(quint32(c), 4, 16, QLatin1Char('0'))
                   .arg(QString::fromUcs4(&c, 1), where)
                   .toStdString();
    return out;
}

/// A one-page PDF for the page selection dialog.
QString tiny_pdf(const QTemporaryDir& dir) {
    const QString path = dir.filePath("page.pdf");
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.drawLine(0, 0, 1000, 1000);
    return path;
}

} // namespace glyph_coverage_test

using namespace glyph_coverage_test;

// The detector itself: a code point no font has is found, a kana is not.
TEST(GlyphCoverage, TheDetectorFindsAMissingGlyph) {
    Findings found;
    check_text(QString::fromUcs4(U"\u0378あ"), QStringLiteral("probe"), found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.begin()->first, char32_t(0x378));
}

TEST(GlyphCoverage, TheWindowItsMenusBarsAndDocksDrawEveryCharacter) {
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> w = docs_test::window_in(dir);
    w->new_document();
    Findings found;
    check_widget_tree(w.get(), found);
    // the menus of a build with every optional PDF feature
    w->setMenuBar(new QMenuBar(w.get()));
    w->build_menus({true, true, true});
    check_widget_tree(w->menuBar(), found);
    for (const CommandId id : not_built_commands()) check_text(not_built_reason(id), QStringLiteral("not built"), found);
    EXPECT_TRUE(found.empty()) << report(found);
}

TEST(GlyphCoverage, TheGuideAndTheHelpPagesDrawEveryCharacter) {
    Findings found;
    for (const auto& [mode, html] : guide_content()) check_text(plain(html), QStringLiteral("guide"), found);
    for (const auto& [mode, html] : first_time_guides()) check_text(plain(html), QStringLiteral("first-time guide"), found);
    check_text(plain(guide_common_html()), QStringLiteral("guide"), found);
    check_text(plain(illustrated_guide_html(guide_page_colours(QStringLiteral("dark")), {},
                                            [](const QString&) { return false; })),
               QStringLiteral("illustrated guide"), found);
    check_text(plain(user_guide_html()), QStringLiteral("user guide"), found);
    check_text(plain(about_html()), QStringLiteral("about"), found);
    EXPECT_TRUE(found.empty()) << report(found);
}

TEST(GlyphCoverage, TheDialogsDrawEveryCharacter) {
    QTemporaryDir dir;
    Findings found;
    ConversionSteps every;
    every.ocr = every.dim_snap = every.fills = every.take_over = every.regions = every.raster = true;
    ScaleMethodDialog pdf_options(nullptr, every);
    check_widget_tree(&pdf_options, found);
    PdfPageSelectDialog pages(tiny_pdf(dir), nullptr, true);
    check_widget_tree(&pages, found);
    PdfPageSelectDialog one_page(tiny_pdf(dir), nullptr, false);
    check_widget_tree(&one_page, found);
    PrintDialog print(nullptr, QStringLiteral("1:100"), [] { return std::vector<int>{1, 7}; }, std::nullopt,
                      std::nullopt, std::make_shared<print_frame::PrintFrame>(), std::nullopt,
                      [] { return std::optional<print_frame::Bbox>(); });
    check_widget_tree(&print, found);
    DimensionStyleDialog dims;
    check_widget_tree(&dims, found);
    RotateDialog rotate(nullptr);
    check_widget_tree(&rotate, found);
    ScaleDialog scale(nullptr);
    check_widget_tree(&scale, found);
    EXPECT_TRUE(found.empty()) << report(found);
}

// Messages are made where they are needed, so they are checked where they
// are written: every character inside a string literal of the program's
// window and feature sources (the leading symbol of a tool bar's button
// text excepted: the bar shows its icon instead).
TEST(GlyphCoverage, EveryStringTheProgramWritesDrawsEveryCharacter) {
    const QString root = QString::fromUtf8(PELMIO_TEST_DATA_DIR) + QStringLiteral("/../..");
    static const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\\n]|\\.)*)")re"));
    Findings found;
    int files = 0;
    for (const char* folder : {"app", "modules", "core", "render"}) {
        QDirIterator it(root + QLatin1Char('/') + QLatin1String(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            ++files;
            // a tool bar shows the icon of a known leading symbol, not the symbol
            const bool bar_file = file.fileName().contains(QStringLiteral("/app/toolbars/")) ||
                                  file.fileName().contains(QStringLiteral("/app/icons/"));
            // the one-row toolbar texts kept with the other labels of the tools and operations
            const bool labels_file = file.fileName().contains(QStringLiteral("/app/command_table/")) ||
                                     file.fileName().contains(QStringLiteral("/app/labels/"));
            const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
            for (int n = 0; n < lines.size(); ++n) {
                const QString code = lines[n].trimmed();
                if (code.startsWith(QStringLiteral("//"))) continue;
                const bool bar_texts = bar_file || (labels_file && code.contains(QStringLiteral(".bar = ")));
                for (auto m = literal.globalMatch(code); m.hasNext();) {
                    const QString text = m.next().captured(1);
                    check_text(bar_texts ? icon_for_text(text).text : text,
                               QFileInfo(file.fileName()).fileName() + QLatin1Char(':') + QString::number(n + 1), found);
                }
            }
        }
    }
    ASSERT_GT(files, 100);
    EXPECT_TRUE(found.empty()) << report(found);
}

// A look at the pictograms of the PDF conversion's dialogs in both themes.
// Runs only when PELMIO_GLYPH_SCREENSHOTS names a folder (under a real
// display, e.g. Xvfb): pdf_options_dark.png, pdf_options_light.png and the
// page selection dialog's pdf_pages_*.png are written there.
TEST(GlyphCoverage, PdfDialogsScreenshotsInBothThemes) {
    const QString out = qEnvironmentVariable("PELMIO_GLYPH_SCREENSHOTS");
    if (out.isEmpty()) GTEST_SKIP() << "PELMIO_GLYPH_SCREENSHOTS not set";
    QDir().mkpath(out);
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> w = docs_test::window_in(dir);
    const QString pdf = tiny_pdf(dir);
    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        ConversionSteps every;
        every.ocr = every.dim_snap = every.fills = every.take_over = every.regions = every.raster = true;
        ScaleMethodDialog options(w.get(), every);
        options.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&options));
        EXPECT_TRUE(options.grab().save(QDir(out).filePath(QStringLiteral("pdf_options_%1.png").arg(theme))));
        PdfPageSelectDialog pages(pdf, w.get(), true);
        pages.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pages));
        EXPECT_TRUE(pages.grab().save(QDir(out).filePath(QStringLiteral("pdf_pages_%1.png").arg(theme))));
        w->theme().toggle_theme();
    }
}
