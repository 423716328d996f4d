// The Help menu's pages: the illustrated guide in both themes, with and
// without its pictures, its table of main shortcuts, the user guide's links,
// the about box and the video guide when no browser opens.
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include "app/command_table/command_table.h"
#include "app/support/app_info.h"
#include "app/guide/guide_controller.h"
#include "app/guide/guide_diagrams.h"
#include "app/guide/guide_panel.h"
#include "app/help/guide_pages.h"
#include "app/help/help_controller.h"
#include "app/help/video_guide.h"
#include "app/window/main_window.h"
#include "app/help/shortcuts.h"
#include "app/theme/theme_controller.h"
#include "tests/support/fake_dialog_host.h"

using pelmio::MainWindow;

namespace {

/// What a guide dialog showed while it ran.
struct Shown {
    QString title;
    QSize size;
    QString browser_style;
    QString html;
    QString plain;
    // Stays -1 when the dialog holds no text browser, so a test that expects 0 also proves that a
    // browser was found.
    int cursor_position = -1;
    QStringList images;
    // Keyed by the full resource name, such as "diag:line". A picture the page did not register
    // has no entry, so the size of the map is the number of pictures present.
    std::map<QString, QImage> resources;
    QStringList buttons;
};

// A main window whose message boxes and dialogs end in the hooks set here. The hooks capture
// `this`, so an instance has to stay where it was made; the tests keep it as a local. What a
// dialog held is read from `shown` once the call that opened it has returned.
struct HelpWindow {
    HelpWindow() {
        w = std::make_unique<MainWindow>();
        w->guide().set_show_tool_guides(false);
        pelmio::fake_dialogs(*w).box = [this](QMessageBox::Icon, const QString& title, const QString& text,
                             QMessageBox::StandardButtons) {
            boxes.emplace_back(title, text);
            return QMessageBox::Ok;
        };
        // Stands in for running the dialog: the contents are copied first and `on_dialog` comes
        // last, so `shown` describes the dialog as it opened, whatever the test then clicks. A
        // second dialog in the same window overwrites the plain fields but adds to `buttons` and
        // `resources`.
        pelmio::fake_dialogs(*w).dialog = [this](QDialog& dialog) {
            shown.title = dialog.windowTitle();
            shown.size = dialog.size();
            auto* browser = dialog.findChild<QTextBrowser*>();
            if (browser) {
                shown.browser_style = browser->styleSheet();
                shown.html = browser->toHtml();
                shown.plain = browser->toPlainText();
                shown.cursor_position = browser->textCursor().position();
                // The document is asked for each catalogue picture by name, because it offers no
                // list of its resources. An invalid answer means the page never registered that
                // picture, and it is left out.
                for (const pelmio::DiagramEntry& entry : pelmio::diagram_catalogue()) {
                    const QString name = QStringLiteral("diag:") + QString::fromLatin1(entry.key);
                    const QVariant image = browser->document()->resource(QTextDocument::ImageResource, QUrl(name));
                    if (image.isValid()) shown.resources[name] = image.value<QImage>();
                }
            }
            for (QPushButton* button : dialog.findChildren<QPushButton*>()) shown.buttons << button->text();
            // Looked up when the dialog runs, not when the hook is installed, so a test may set
            // `on_dialog` at any time before it opens the page.
            if (on_dialog) on_dialog(dialog);
            // 0 is QDialog::Rejected and is returned whichever button was clicked, so a test that
            // cares how the dialog ended has to watch the dialog's own signals.
            return 0;
        };
    }
    MainWindow* operator->() { return w.get(); }

    std::unique_ptr<MainWindow> w;
    Shown shown;
    std::function<void(QDialog&)> on_dialog;
    std::vector<std::pair<QString, QString>> boxes;
};

TEST(IllustratedGuide, TheLightPageIsWhiteWithLightPictures) {
    HelpWindow win;
    // One toggle reaches the light theme only because a new window starts dark, which the dark
    // page's test asserts. It has to come before the guide opens, as the style is read at that
    // moment.
    win->theme().toggle_theme();  // to the light theme
    win->help().show_illustrated_guide();
    EXPECT_EQ(win.shown.title, QStringLiteral("Pelmio 使い方ガイド（図解）"));
    EXPECT_EQ(win.shown.size, QSize(700, 780));
    // indexOf gives -1 when the text is absent, so this reads as "contains". The match is literal:
    // a change of spacing or letter case in the style sheet fails it.
    EXPECT_NE(win.shown.browser_style.indexOf(QStringLiteral("background: #ffffff")), -1);
    EXPECT_NE(win.shown.browser_style.indexOf(QStringLiteral("color: #1f2430")), -1);
    // Every picture of the catalogue is there, drawn in the light palette.
    ASSERT_EQ(win.shown.resources.size(), pelmio::diagram_catalogue().size());
    const QImage& line = win.shown.resources.at(QStringLiteral("diag:line"));
    EXPECT_EQ(line.size(), QSize(pelmio::DIAGRAM_W, pelmio::DIAGRAM_H));
    // A pixel beside the corner stands for the background, so a diagram that drew there would
    // break this check. rgb() leaves the alpha out of the comparison.
    EXPECT_EQ(line.pixelColor(1, 1).rgb(), pelmio::diagram_palette(QStringLiteral("light")).bg.rgb());
    EXPECT_NE(win.shown.html.indexOf(QStringLiteral("diag:firstroom")), -1);
    EXPECT_EQ(win.shown.cursor_position, 0) << "the page opens at its top";
    EXPECT_TRUE(win.shown.buttons.contains(pelmio::VIDEO_GUIDE_LABEL));
}

TEST(IllustratedGuide, TheDarkPageUsesTheDarkColours) {
    HelpWindow win;
    // Stops the test here if the default theme ever changes, instead of letting the colour checks
    // below fail for a reason that is hard to see.
    ASSERT_EQ(win->theme().current_theme(), QStringLiteral("dark"));
    win->help().show_illustrated_guide();
    EXPECT_NE(win.shown.browser_style.indexOf(QStringLiteral("background: #1e1f22")), -1);
    EXPECT_NE(win.shown.browser_style.indexOf(QStringLiteral("color: #d7dae0")), -1);
    const QImage& line = win.shown.resources.at(QStringLiteral("diag:line"));
    EXPECT_EQ(line.pixelColor(1, 1).rgb(), pelmio::diagram_palette(QStringLiteral("dark")).bg.rgb());
}

TEST(IllustratedGuide, WithoutPicturesTheTextStandsAlone) {
    HelpWindow win;
    QStringList asked;
    // Covers both ways of having no picture: "rect" throws and the other names give an empty
    // optional. The page must treat the two alike and still open.
    win->help().diagram_maker = [&asked](const QString& name, const QString&) -> std::optional<QImage> {
        asked << name;
        if (name == QLatin1String("rect")) throw std::runtime_error("no painter");
        return std::nullopt;
    };
    win->help().show_illustrated_guide();
    // As many requests as catalogue entries: the throw for "rect" must not end the round of
    // requests for the others.
    EXPECT_EQ(asked.size(), static_cast<qsizetype>(pelmio::diagram_catalogue().size()));
    EXPECT_TRUE(win.shown.resources.empty());
    // The HTML is read back from the browser's document, so this also rules out an image tag left
    // behind with nothing to show.
    EXPECT_EQ(win.shown.html.indexOf(QStringLiteral("<img")), -1);
    for (const char* heading : {"⓪ はじめての 10 分（CAD が初めての方へ）", "④ 図形を編集する", "⑩ 主なショートカット"})
        EXPECT_NE(win.shown.plain.indexOf(QString::fromUtf8(heading)), -1) << heading;
    EXPECT_NE(win.shown.plain.indexOf(QStringLiteral("CADがはじめての方向けに、基本操作から便利機能までを図で説明します。")), -1);
    EXPECT_NE(win.shown.plain.indexOf(QStringLiteral("いまの操作をやめて選択に戻る（迷ったらまず Esc）")), -1);
}

TEST(IllustratedGuide, TheShortcutTableFollowsTheShortcutList) {
    const auto all = pelmio::shortcut_descriptions();
    const auto rows = pelmio::guide_shortcut_rows(all, pelmio::GUIDE_SHORTCUT_KEYS);
    // The number is fixed on purpose: a key that has no description gets no row, so a shortcut
    // lost from the list shows up as a smaller count. Adding a key to the guide means raising it,
    // and the 13 below with it.
    ASSERT_EQ(rows.size(), 14u);
    // The text is compared with the shortcut list itself, so rewording a shortcut needs no change
    // here. at() throws for a key the list does not know.
    for (const auto& [key, description] : rows) EXPECT_EQ(description, all.at(key)) << key.toStdString();

    auto fewer = all;
    // Taking F10 out of the list must drop its row, not leave one with an empty description: 14
    // rows become 13, and the neighbouring F11 stays in the page.
    fewer.erase(QStringLiteral("F10"));
    const auto without = pelmio::guide_shortcut_rows(fewer, pelmio::GUIDE_SHORTCUT_KEYS);
    EXPECT_EQ(without.size(), 13u);
    const QString page = pelmio::illustrated_guide_html(pelmio::guide_page_colours(QStringLiteral("dark")), without, {});
    EXPECT_EQ(page.indexOf(QStringLiteral("<td><code>F10</code></td>")), -1);
    EXPECT_NE(page.indexOf(QStringLiteral("<td><code>F11</code></td>")), -1);
}

TEST(IllustratedGuide, ChapterHeadingsTakeTheRuleOfTheirTheme) {
    const QString light = pelmio::illustrated_guide_html(pelmio::guide_page_colours(QStringLiteral("light")), {}, {});
    const QString dark = pelmio::illustrated_guide_html(pelmio::guide_page_colours(QStringLiteral("dark")), {}, {});
    // One rule for each chapter heading, so a new chapter changes the 12 here and in the dark
    // count below. The next check makes sure that the dark rule's colour does not slip into the
    // light page.
    EXPECT_EQ(light.count(QStringLiteral("1px solid #d9dce3")), 12);
    EXPECT_EQ(light.count(QStringLiteral("#34353a")), 0);
    EXPECT_EQ(dark.count(QStringLiteral("1px solid #34353a")), 12);
}

TEST(IllustratedGuide, ShortcutRowsAreEscapedButKeepTheirQuotes) {
    // The single row carries markup in both columns. "<A&B>" has to become "&lt;A&amp;B&gt;": were
    // the ampersand replaced after the brackets, the result would read "&amp;lt;" and the reader
    // would see the entity. Quotes are harmless in element text and stay as typed.
    const QString page = pelmio::illustrated_guide_html(
        pelmio::guide_page_colours(QStringLiteral("light")),
        {{QStringLiteral("<A&B>"), QStringLiteral("\"引用\" <b>太</b>")}}, {});
    EXPECT_NE(page.indexOf(QStringLiteral("<code>&lt;A&amp;B&gt;</code>")), -1);
    EXPECT_NE(page.indexOf(QStringLiteral("\"引用\" &lt;b&gt;太&lt;/b&gt;")), -1);
    EXPECT_NE(page.indexOf(QStringLiteral("color:#374151")), -1);
}

TEST(IllustratedGuide, TheGuidePanelsHelpButtonOpensIt) {
    HelpWindow win;
    // The panel exists even though HelpWindow has switched the tool guides off, and its signal
    // must still reach the help pages.
    ASSERT_NE(win->guide().panel(), nullptr);
    // Raises the panel's signal directly instead of clicking its button, so what is tested is the
    // connection from the panel to the guide. The title can be checked on the next line because
    // the slot has run by the time emit returns.
    emit win->guide().panel()->help_requested();
    EXPECT_EQ(win.shown.title, QStringLiteral("Pelmio 使い方ガイド（図解）"));
}

TEST(UserGuide, LinksLeaveForTheBrowserAndCloseClosesIt) {
    HelpWindow win;
    QList<QUrl> opened;
    // Takes the place of the real browser and only notes the addresses, in the order they were
    // asked for. Returning true counts as a browser that opened.
    win->help().url_opener = [&opened](const QUrl& url) {
        opened << url;
        return true;
    };
    bool closed = false;
    // An ASSERT in here leaves only this lambda, not the test. The checks after show_user_guide()
    // still run, and `closed` and `opened` then show that the steps were cut short.
    win.on_dialog = [&](QDialog& dialog) {
        auto* browser = dialog.findChild<QTextBrowser*>();
        ASSERT_NE(browser, nullptr);
        emit browser->anchorClicked(QUrl(pelmio::SYMBOL_STANDARD_URL));
        // source() is set only when the browser itself loads a page. It must stay empty, or
        // following a link would have replaced the guide's text.
        EXPECT_TRUE(browser->source().isEmpty()) << "the page did not move";
        QPushButton* video = dialog.findChild<QPushButton*>(QStringLiteral("videoGuideButton"));
        ASSERT_NE(video, nullptr);
        video->click();
        // Accepting the dialog would have set the result to 1.
        EXPECT_EQ(dialog.result(), 0) << "the video button leaves the guide open";
        // Connected only after the video button was clicked, so `closed` can come from nothing but
        // the close button below. The signal is needed because the dialog hook returns 0 in any
        // case.
        QObject::connect(&dialog, &QDialog::accepted, [&closed] { closed = true; });
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("閉じる")) button->click();
    };
    win->help().show_user_guide();
    EXPECT_EQ(win.shown.title, QStringLiteral("Pelmio 使い方ガイド"));
    EXPECT_EQ(win.shown.size, QSize(820, 640));
    EXPECT_TRUE(closed);
    // Exactly two, the link and then the video button: closing the guide must not open anything.
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], QUrl(pelmio::SYMBOL_STANDARD_URL));
    EXPECT_EQ(opened[1], QUrl(pelmio::VIDEO_GUIDE_URL));
    EXPECT_NE(win.shown.html.indexOf(pelmio::SYMBOL_STANDARD_URL), -1);
    for (const char* heading : {"📂 ファイル操作", "🧰 ツールバーの表示", "🖨 印刷・出力", "🎬 操作解説動画"})
        EXPECT_NE(win.shown.plain.indexOf(QString::fromUtf8(heading)), -1) << heading;
}

TEST(UserGuide, TheStandInAddressesStayUnderTheExampleDomain) {
    // Nothing may leave for a real host until the product's addresses are known.
    for (const QString& address : {pelmio::VIDEO_GUIDE_URL, pelmio::SYMBOL_STANDARD_URL}) {
        const QUrl url(address);
        // Only the host is examined, so the word elsewhere in the address does not count. The
        // leading dot matters too: a host that merely ends in the same letters fails. The .example
        // domain is reserved and belongs to no real site.
        EXPECT_TRUE(url.host().endsWith(QStringLiteral(".example"))) << address.toStdString();
    }
    const QUrl video(pelmio::VIDEO_GUIDE_URL);
    EXPECT_EQ(video.path(), QStringLiteral("/products/pelmio/"));
    EXPECT_EQ(video.query(), QStringLiteral("ref=app-pelmio"));
}

/// The two guide pages, each made when asked with what `pending` says.
const std::vector<std::pair<std::string, std::function<QString(const pelmio::PendingQuery&)>>> GUIDE_PAGES = {
    {"illustrated guide",
     [](const pelmio::PendingQuery& pending) {
         // No shortcut rows and no pictures are passed, so the counts in the test below cover the
         // page's own text and marks alone.
         return pelmio::illustrated_guide_html(pelmio::guide_page_colours(QStringLiteral("light")), {}, {}, pending);
     }},
    {"user guide", [](const pelmio::PendingQuery& pending) { return pelmio::user_guide_html(pending); }},
};

// Works in two passes. With a query that calls everything built, no note may appear, which catches
// notes typed by hand. With the real command table, the notes must equal the number of times the
// query answered "pending".
TEST(GuidePages, TheNotYetNoteStandsOnExactlyTheFeaturesStillToCome) {
    const QString phrase = QStringLiteral("この版ではまだ使えません");
    // Built or not, every mark names an operation, and no note is written into the text by hand.
    for (const auto& [name, make] : GUIDE_PAGES) {
        // A mark that names a known operation vanishes when the answer is false, while one with an
        // unknown name stays in the text as written. Whatever "{pending:" is left over is
        // therefore a misspelt name.
        const QString page = make([](pelmio::CommandId) { return false; });
        EXPECT_EQ(page.count(phrase), 0) << name << " says a feature is missing without asking the command table";
        EXPECT_EQ(page.indexOf(QStringLiteral("{pending:")), -1) << name << " has a mark naming no operation";
    }
    std::vector<pelmio::CommandId> asked;
    // Passes on the command table's real answer and keeps each id that was asked about. Repeats
    // are kept too, since an operation marked in two places puts two notes in the page.
    const auto recording = [&asked](pelmio::CommandId id) {
        asked.push_back(id);
        return pelmio::command_pending(id);
    };
    std::set<pelmio::CommandId> marked_pending;
    std::set<pelmio::CommandId> marked_built;
    for (const auto& [name, make] : GUIDE_PAGES) {
        const QString page = make(recording);
        const auto notes = std::count_if(asked.begin(), asked.end(), pelmio::command_pending);
        EXPECT_EQ(page.count(pelmio::GUIDE_PENDING_NOTE), notes) << name;
        // The bare phrase is counted as well as the whole note: a higher number here would mean
        // that the wording also stands somewhere outside a mark.
        EXPECT_EQ(page.count(phrase), notes) << name;
        for (pelmio::CommandId id : asked) (pelmio::command_pending(id) ? marked_pending : marked_built).insert(id);
        // The counts are per page, so the list starts empty for the next one, while the two sets
        // go on gathering over both pages.
        asked.clear();
    }
    // A guide that marks nothing would pass the count alone. (Every feature
    // the guides name is built now; the note itself is tested below with a
    // feature held back.)
    EXPECT_FALSE(marked_built.empty());
    for (pelmio::CommandId id : marked_pending)
        EXPECT_FALSE(pelmio::not_built_reason(id).isEmpty()) << pelmio::command_name(id);
}

TEST(GuidePages, AMarkTurnsIntoTheNoteOnlyForAnOperationStillToCome) {
    // Holds back one chosen operation, so the outcome does not depend on which features the
    // command table calls built.
    const auto only_translation = [](pelmio::CommandId id) { return id == pelmio::CommandId::translate_annotations; };
    struct Case {
        const char* text;
        QString expected;
    };
    // The span resets the weight, so the note stays in normal type even where the mark stands
    // inside a bold heading.
    const QString note = QStringLiteral("<span style=\"font-weight:normal;\">") + pelmio::GUIDE_PENDING_NOTE +
                         QStringLiteral("</span>");
    // A held-back operation leaves the note and a built one leaves nothing, so the two adjacent
    // marks of the third case yield a single note. An unknown or empty name is kept exactly as
    // written, which is what lets the test above find misspelt marks.
    for (const Case& c : {Case{"翻訳{pending:translate_annotations}。", QStringLiteral("翻訳") + note + "。"},
                          Case{"印刷{pending:print_pdf}。", QStringLiteral("印刷。")},
                          Case{"{pending:print_pdf}{pending:translate_annotations}", note},
                          Case{"誤記{pending:no_such_operation}", QStringLiteral("誤記{pending:no_such_operation}")},
                          Case{"{pending:}", QStringLiteral("{pending:}")}})
        EXPECT_EQ(pelmio::mark_pending(QString::fromUtf8(c.text), only_translation), c.expected) << c.text;
}

TEST(GuidePages, ScreenshotsAtEachNotYetNote) {
    // A look at the notes where the user reads them. Runs only when
    // PELMIO_GUIDE_SCREENSHOTS names a folder (under a real display, e.g. Xvfb).
    const QString out = qEnvironmentVariable("PELMIO_GUIDE_SCREENSHOTS");
    if (out.isEmpty()) GTEST_SKIP() << "PELMIO_GUIDE_SCREENSHOTS not set";
    QDir().mkpath(out);
    HelpWindow win;
    QString prefix;
    // `prefix` is captured by reference and set before each guide is opened, so one handler serves
    // both pages and their pictures do not overwrite each other.
    win.on_dialog = [&](QDialog& dialog) {
        // The dialog hook never shows the dialog, so it is shown here and waited for before
        // anything is scrolled or grabbed.
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        auto* browser = dialog.findChild<QTextBrowser*>();
        ASSERT_NE(browser, nullptr);
        // Each find() goes on from the match before it and gives false after the last one, which
        // ends the loop. The pictures are numbered from 0, as in "user_guide_0.png"; a page
        // without notes yields none.
        for (int n = 0; browser->find(pelmio::GUIDE_PENDING_NOTE); ++n) {
            browser->ensureCursorVisible();
            // Lets the event loop carry out the scroll and the repaint before the dialog is
            // grabbed.
            QTest::qWait(50);
            EXPECT_TRUE(dialog.grab().save(QDir(out).filePath(QStringLiteral("%1_%2.png").arg(prefix).arg(n))));
        }
    };
    prefix = QStringLiteral("illustrated_guide");
    win->help().show_illustrated_guide();
    prefix = QStringLiteral("user_guide");
    win->help().show_user_guide();
}

TEST(AboutBox, ShowsTheTitleVersionDescriptionAndNoticeOnly) {
    HelpWindow win;
    win->help().show_about();
    ASSERT_EQ(win.boxes.size(), 1u);
    EXPECT_EQ(win.boxes[0].first, pelmio::APP_TITLE + QStringLiteral(" について"));
    QTextDocument doc;
    doc.setHtml(win.boxes[0].second);
    QStringList lines = doc.toPlainText().split(QLatin1Char('\n'));
    // Blank lines come from the spacing of the markup and are dropped, so only the wording is
    // compared. The whole list has to match: an extra line fails as surely as a missing one, and
    // the version line must be changed with each release.
    lines.removeAll(QString());
    EXPECT_EQ(lines, QStringList({pelmio::APP_TITLE, QStringLiteral("バージョン: v6.11.89"),
                                  QStringLiteral("DXF/DWG CADエディタ + PDF→DXF変換 (完全オフライン動作)"),
                                  QStringLiteral("本製品はオープンソースソフトウェアを利用しています。詳細はインストール先の "
                                                 "THIRD_PARTY_LICENSES.txt を参照してください。")}));
}

TEST(VideoGuide, ARefusingOpenerShowsTheFullAddressAndGivesFalse) {
    struct Case { const char* name; pelmio::UrlOpener opener; };
    // An opener may fail by answering false or by throwing. Both must end the same way: the
    // exception goes no further, one information box gives the address to copy, and the caller
    // gets false.
    const Case cases[] = {
        {"refuses", [](const QUrl&) { return false; }},
        {"throws", [](const QUrl&) -> bool { throw std::runtime_error("no handler"); }},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<QString, QString>> boxes;
        const pelmio::MessageBoxHook box = [&boxes](QMessageBox::Icon icon, const QString& title, const QString& text,
                                                    QMessageBox::StandardButtons) {
            EXPECT_EQ(icon, QMessageBox::Information);
            boxes.emplace_back(title, text);
            return QMessageBox::Ok;
        };
        pelmio::FakeDialogHost dialogs(nullptr);
        dialogs.box = box;
        EXPECT_FALSE(pelmio::open_video_guide(dialogs, nullptr, c.opener)) << c.name;
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes[0].first, QStringLiteral("操作解説動画"));
        EXPECT_EQ(boxes[0].second, QStringLiteral("ブラウザを開けませんでした。\nお手数ですが、次のアドレスをブラウザに貼り付けてください。\n\n") +
                                       pelmio::VIDEO_GUIDE_URL);
    }
}

TEST(VideoGuide, AnOpenedBrowserShowsNoBox) {
    QUrl given;
    int boxes = 0;
    pelmio::FakeDialogHost dialogs(nullptr);
    // The hook takes whatever arguments the host passes and ignores them, since only the number of
    // boxes matters here.
    dialogs.box = [&boxes](auto...) {
        ++boxes;
        return QMessageBox::Ok;
    };
    const bool opened = pelmio::open_video_guide(dialogs, nullptr, [&given](const QUrl& url) {
        given = url;
        return true;
    });
    EXPECT_TRUE(opened);
    EXPECT_EQ(given, QUrl(pelmio::VIDEO_GUIDE_URL));
    EXPECT_EQ(boxes, 0);
}

TEST(HelpMenu, TheGuideAndAboutEntriesAreEnabled) {
    HelpWindow win;
    QStringList found;
    // Searches the window's whole object tree, so an entry is found by its exact text in whichever
    // menu it sits.
    for (QAction* action : win->findChildren<QAction*>()) {
        const QString text = action->text();
        if (text == QStringLiteral("📘 図解で学ぶ使い方（初心者向け）") || text == QStringLiteral("📖 使い方ガイド (テキスト)") ||
            text == QStringLiteral("バージョン情報 (") + pelmio::APP_TITLE + QStringLiteral(")") ||
            text == pelmio::VIDEO_GUIDE_LABEL + QStringLiteral("（ブラウザで開く）")) {
            EXPECT_TRUE(action->isEnabled()) << text.toStdString();
            found << text;
        }
    }
    // Guards the loop above, which checks nothing when no text matches: a renamed entry gives 3,
    // and one that appears twice gives 5.
    EXPECT_EQ(found.size(), 4);
}

} // namespace
