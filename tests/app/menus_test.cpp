// The menu bar: its menus and entries, the Convert menu of each build, the
// first states of its checkable entries, the entries of handlers not built
// yet, and the list of keyboard shortcuts.
#include <QAction>
#include <QActionGroup>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "app/guide/guide_controller.h"
#include "app/help/help_controller.h"
#include "app/window/main_window.h"
#include "app/toolbars/toolbars_controller.h"
#include "app/menus/menus.h"
#include "app/help/shortcuts.h"
#include "app/support/status_bar.h"
#include "app/status/status_bar_controller.h"
#include "core/base/settings.h"
#include "settings_support.h"
#include "documents_support.h"

using pelmio::ConvertFeatures;
using pelmio::MainWindow;

namespace {

using settings_test::StoredSettings;

// Builds main windows on a temporary folder and compares their menus with the expected texts, the
// stored settings and the command registry. Small helpers turn menus into string lists, so one
// comparison covers the entries, their order and the separators. Checkable entries take their
// first state while the window is being built, so a test stores its settings before it creates the
// window. The shortcut tests compare the table with the keys really bound to actions, then check
// the HTML made from it and the dialog that shows it.
const QString SEP = QStringLiteral("—");


// The folder is declared before the window, so it is destroyed after it and the window never
// outlives its files. The arrow operator passes through to the MainWindow.
struct MainMenuWindow {
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> w = docs_test::window_in(dir);
    // Entering a tool the first time offers its guide in a box that waits for a click.
    MainMenuWindow() { w->guide().set_show_tool_guides(false); }
    MainWindow* operator->() const { return w.get(); }
};

/// The entries of a menu as shown: texts, "—" for a separator.
QStringList shown(const QMenu* menu) {
    // Only the menu's own level is listed; a submenu appears as its title alone.
    QStringList out;
    for (const QAction* action : menu->actions()) out << (action->isSeparator() ? SEP : action->text());
    return out;
}

QStringList titles(const QMenuBar* bar) {
    QStringList out;
    for (const QAction* action : bar->actions()) out << action->text();
    return out;
}

// The title must match exactly, with its mnemonic, as in "編集(&E)". The result is null when no
// title matches, so a caller can tell a missing menu from an empty one.
QMenu* menu_titled(const QMenuBar* bar, const QString& title) {
    for (QAction* action : bar->actions())
        if (action->text() == title) return action->menu();
    return nullptr;
}

// Looks at this level only and returns the first exact match, or null when there is none.
QAction* menu_entry(const QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text) return action;
    return nullptr;
}

/// Every action under a menu, submenus included.
void collect(const QMenu* menu, QList<QAction*>& out) {
    // Appends to the list without clearing it. Each action comes before those of its submenu, and
    // separators are included.
    for (QAction* action : menu->actions()) {
        out << action;
        if (action->menu()) collect(action->menu(), out);
    }
}

// In the order of the bar, with mnemonics as part of the text. The Convert menu is not here; tests
// that expect it insert it at index 3, between View and Draw.
const QStringList EIGHT_MENUS = {QStringLiteral("ファイル(&F)"), QStringLiteral("編集(&E)"), QStringLiteral("表示(&V)"),
                                 QStringLiteral("描画(&D)"),     QStringLiteral("寸法線(&N)"), QStringLiteral("変形(&T)"),
                                 QStringLiteral("ブロック(&B)"), QStringLiteral("ヘルプ(&H)")};

} // namespace

TEST(Menus, ConvertMenuFollowsTheBuiltFeatures) {
    const QString pdf = QStringLiteral("📐 PDF→DXF 変換...");
    const QString batch = QStringLiteral("📦 PDF 一括変換...");
    const QString clean = QStringLiteral("🧹 PDF修正（画像クリーニング）...");
    const QString open_bg = QStringLiteral("📄 背景を開く...");
    const QString clear_bg = QStringLiteral("✕ 背景を消す");
    const QString review = QStringLiteral("🔍 1次確認 (原本と比較・修正 → 再描画)...");
    struct Case {
        ConvertFeatures features;
        QStringList convert;  // empty: no Convert menu
    };
    // All eight combinations of the three features. The page cleaner counts only together with the
    // vector converter: alone it gives no menu, and beside the underlay it adds nothing. The
    // review entry closes each Convert menu that exists, after a separator.
    const std::vector<Case> cases = {
        {{false, false, false}, {}},
        {{false, true, false}, {}},
        {{false, false, true}, {open_bg, clear_bg, SEP, review}},
        {{false, true, true}, {open_bg, clear_bg, SEP, review}},
        {{true, false, false}, {pdf, batch, SEP, review}},
        {{true, true, false}, {pdf, batch, clean, SEP, review}},
        {{true, false, true}, {pdf, batch, SEP, open_bg, clear_bg, SEP, review}},
        {{true, true, true}, {pdf, batch, clean, SEP, open_bg, clear_bg, SEP, review}},
    };
    for (const Case& c : cases) {
        const QString name = QStringLiteral("vector=%1 cleaner=%2 underlay=%3")
                                 .arg(c.features.vector_converter)
                                 .arg(c.features.page_cleaner)
                                 .arg(c.features.underlay);
        MainMenuWindow win;
        // The window comes with its bar already filled, so each case starts from an empty one.
        // QMainWindow takes ownership of the new bar and disposes of the old one.
        win->setMenuBar(new QMenuBar(win.w.get()));
        win->build_menus(c.features);
        QStringList expected = EIGHT_MENUS;
        // Index 3 puts Convert after the File, Edit and View menus. Comparing the whole list also
        // proves that the menu is absent when no entries are expected.
        if (!c.convert.isEmpty()) expected.insert(3, QStringLiteral("変換・PDF(&C)"));
        EXPECT_EQ(titles(win->menuBar()), expected) << name.toStdString();
        // The comparison of titles has already shown that there is no Convert menu, so there is
        // nothing to look up.
        if (c.convert.isEmpty()) continue;
        const QMenu* convert = menu_titled(win->menuBar(), QStringLiteral("変換・PDF(&C)"));
        ASSERT_NE(convert, nullptr) << name.toStdString();
        EXPECT_EQ(shown(convert), c.convert) << name.toStdString();
    }
}

TEST(Menus, TheRealWindowHasTheConvertMenuOfTheConverterAndTheUnderlay) {
    MainMenuWindow win;
    QStringList expected = EIGHT_MENUS;
    expected.insert(3, QStringLiteral("変換・PDF(&C)"));
    EXPECT_EQ(titles(win->menuBar()), expected);
    const QMenu* convert = menu_titled(win->menuBar(), QStringLiteral("変換・PDF(&C)"));
    ASSERT_NE(convert, nullptr);
    // Only the first six entries are compared; what follows them is left open here.
    EXPECT_EQ(shown(convert).mid(0, 6), (QStringList{QStringLiteral("📐 PDF→DXF 変換..."), QStringLiteral("📦 PDF 一括変換..."),
                                                     QStringLiteral("🧹 PDF修正（画像クリーニング）..."), SEP,
                                                     QStringLiteral("📄 背景を開く..."), QStringLiteral("✕ 背景を消す")}));
    const QList<QAction*> actions = convert->actions();
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[1]->isEnabled());
    EXPECT_TRUE(actions[2]->isEnabled());
}

TEST(Menus, SeparatorsStandOnlyBetweenEntries) {
    MainMenuWindow win;
    const QMenu* help = menu_titled(win->menuBar(), QStringLiteral("ヘルプ(&H)"));
    ASSERT_NE(help, nullptr);
    // The whole Help menu is spelled out, version text included, so a change of the version or of
    // an entry must be made here too.
    EXPECT_EQ(shown(help), (QStringList{QStringLiteral("🎬 操作解説動画を見る（ブラウザで開く）"),
                                        QStringLiteral("📘 図解で学ぶ使い方（初心者向け）"),
                                        QStringLiteral("📖 使い方ガイド (テキスト)"),
                                        QStringLiteral("⌨️ キーボードショートカット一覧"),
                                        QStringLiteral("DWG の読み書き (同梱変換器 / ODA File Converter) の状態..."),
                                        SEP,
                                        QStringLiteral("🌐 翻訳エンジンの接続を確認..."),
                                        SEP,
                                        QStringLiteral("バージョン情報 (Pelmio v6.11.89)")}));
    for (QAction* top : win->menuBar()->actions()) {
        QList<QAction*> all;
        collect(top->menu(), all);
        const QStringList items = shown(top->menu());
        // Must hold before first() and last() are called, as both need a list with at least one
        // item.
        ASSERT_FALSE(items.isEmpty()) << top->text().toStdString();
        EXPECT_NE(items.first(), SEP) << top->text().toStdString();
        EXPECT_NE(items.last(), SEP) << top->text().toStdString();
        // Joining with a bar makes two neighbouring separators show up as "—|—". An entry between
        // them breaks the pattern.
        EXPECT_FALSE(items.join(QLatin1Char('|')).contains(SEP + QLatin1Char('|') + SEP)) << top->text().toStdString();
    }
}

TEST(Menus, AnEntryIsEnabledExactlyWhenItsHandlerIsBuilt) {
    MainMenuWindow win;
    // Plain entries of every table; checks and submenus have their own rules.
    for (const pelmio::MenuSpec& spec : pelmio::menu_tables(pelmio::built_convert_features())) {
        // The tables may describe a menu that this bar does not show, so a title that is not found
        // is passed over.
        const QMenu* menu = menu_titled(win->menuBar(), spec.title);
        if (!menu) continue;
        for (const pelmio::MenuEntry& e : spec.entries) {
            // Other kinds of entry may be enabled by rules of their own, so comparing them with
            // built() would prove nothing.
            if (e.kind != pelmio::EntryKind::Handler) continue;
            const QAction* action = menu_entry(menu, e.text);
            ASSERT_NE(action, nullptr) << e.text.toStdString();
            // Equality checks both directions: a built handler must not be greyed out, and an
            // entry without one must not be clickable.
            EXPECT_EQ(action->isEnabled(), win->commands().built(e.command)) << e.text.toStdString();
        }
    }
    const QMenu* file = menu_titled(win->menuBar(), QStringLiteral("ファイル(&F)"));
    EXPECT_TRUE(menu_entry(file, QStringLiteral("開く(&O)"))->isEnabled());
    EXPECT_TRUE(menu_entry(file, QStringLiteral("終了(&Q)"))->isEnabled());
    // The stored pointer must be the submenu really hanging in the File menu, or filling the
    // recent files through it would change nothing on screen.
    EXPECT_EQ(win->menu_bar_entries().recent_menu, menu_entry(file, QStringLiteral("最近使ったファイル(&R)"))->menu());
}

TEST(Menus, GridShownFollowsTheStoredTextOnly) {
    struct Case {
        QVariant stored;
        bool checked;
    };
    // The text counts as on when it is "1" or "true" in any case; a stored boolean true reads as
    // "true". Spaces are not trimmed, so " true" is off, as are "yes" and "on". The invalid
    // QVariant stands for a key that was never stored.
    for (const Case& c : {Case{QStringLiteral("1"), true}, Case{QStringLiteral("TRUE"), true},
                          Case{QStringLiteral("true"), true}, Case{true, true}, Case{QStringLiteral("yes"), false},
                          Case{QStringLiteral("on"), false}, Case{QStringLiteral(" true"), false},
                          Case{QStringLiteral("false"), false}, Case{QVariant(), false}}) {
        // Stays empty for the case without a stored value, so that the key is really absent. It is
        // declared before the window, so the setting is in place during construction and outlasts
        // the window.
        std::optional<StoredSettings> stored;
        if (c.stored.isValid()) stored.emplace(std::initializer_list<std::pair<const char*, QVariant>>{{"view/grid", c.stored}});
        MainMenuWindow win;
        ASSERT_NE(win->menu_bar_entries().act_grid, nullptr);
        EXPECT_EQ(win->menu_bar_entries().act_grid->isChecked(), c.checked) << c.stored.toString().toStdString();
        EXPECT_EQ(win->menu_bar_entries().act_grid->text(), QStringLiteral("グリッド表示"));
    }
}

TEST(Menus, GridIsNotShownWhenTheStoreCannotBeRead) {
    QString path;
    {
        // Written and synced through QSettings itself so that a file exists on disk and its path
        // is known. The scope ends before the file is edited by hand.
        QSettings s(pelmio::SETTINGS_ORGANISATION, pelmio::SETTINGS_APPLICATION);
        s.setValue(QStringLiteral("view/grid"), QStringLiteral("true"));
        s.sync();
        path = s.fileName();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Keeps the readable content, for adding the broken line below and for putting the file back
    // afterwards.
    const QByteArray before = file.readAll();
    file.close();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A section header without its closing bracket makes the file malformed, while the lines
    // before it stay intact.
    file.write(before + "\n[broken\n");
    file.close();
    // The store reports a broken file to the first reader after it changed.
    EXPECT_FALSE(pelmio::grid_shown_at_start());
    {
        QSettings s(pelmio::SETTINGS_ORGANISATION, pelmio::SETTINGS_APPLICATION);
        // The value can still be read as "true", so the false answer above comes from the reported
        // error and not from a lost key.
        EXPECT_EQ(s.value(QStringLiteral("view/grid")).toString(), QStringLiteral("true"));
    }
    // The good bytes go back first and the key is removed after that, so later tests find a
    // readable store without view/grid.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(before);
    file.close();
    QSettings(pelmio::SETTINGS_ORGANISATION, pelmio::SETTINGS_APPLICATION).remove(QStringLiteral("view/grid"));
}

TEST(Menus, CanvasColourEntryIsCheckedForTheExactOverride) {
    struct Case {
        QString stored;
        QString checked;  // empty: none
    };
    // The comparison is exact, letter case included: "#1e1e1e" checks the charcoal entry, while
    // "#1E1E1E" is the same colour but checks nothing. An empty text means the automatic colour.
    for (const Case& c : {Case{QString(), QStringLiteral("自動 (テーマ連動)")},
                          Case{QStringLiteral("#1e1e1e"), QStringLiteral("チャコール")},
                          Case{QStringLiteral("#1E1E1E"), QString()},
                          Case{QStringLiteral("#FFFFFF"), QStringLiteral("白")}}) {
        StoredSettings stored({{"ui/canvas_bg", c.stored}});
        MainMenuWindow win;
        ASSERT_EQ(win->menu_bar_entries().canvas_bg_actions.size(), 7u);
        QStringList checked;
        // Collecting every checked entry, instead of asking for the expected one, also catches a
        // second check mark.
        for (const auto& [colour, action] : win->menu_bar_entries().canvas_bg_actions)
            if (action->isChecked()) checked << action->text();
        EXPECT_EQ(checked, c.checked.isEmpty() ? QStringList() : QStringList{c.checked}) << c.stored.toStdString();
    }
    MainMenuWindow win;
    // The first entry is the automatic one: it has no colour, so it has no swatch either. Index 4
    // is charcoal, with a swatch of 24 × 16. The order of the list therefore matters here.
    EXPECT_FALSE(win->menu_bar_entries().canvas_bg_actions.front().first.has_value());
    EXPECT_TRUE(win->menu_bar_entries().canvas_bg_actions.front().second->icon().isNull());
    EXPECT_EQ(win->menu_bar_entries().canvas_bg_actions[4].first, QStringLiteral("#1e1e1e"));
    EXPECT_EQ(win->menu_bar_entries().canvas_bg_actions[4].second->icon().availableSizes().value(0), QSize(24, 16));
    EXPECT_TRUE(win->menu_bar_entries().canvas_bg_group->isExclusive());
}

TEST(Menus, ToolbarSizeEntriesCheckTheStoredMode) {
    StoredSettings stored({{"ui/toolbar_size", QStringLiteral("l")}});
    MainMenuWindow win;
    QStringList names;
    for (QAction* action : win->toolbars().menu_entries().size_menu->actions()) names << action->text();
    EXPECT_EQ(names, (QStringList{QStringLiteral("自動 (窓の大きさに合わせる)"), QStringLiteral("小 (100%)"),
                                  QStringLiteral("中 (120%)"), QStringLiteral("大 (140%)"), QStringLiteral("特大 (160%)")}));
    ASSERT_EQ(win->toolbars().menu_entries().size_actions.size(), 5u);
    // Goes through all five modes, so the stored one must be checked and the other four must not.
    for (const auto& [key, action] : win->toolbars().menu_entries().size_actions)
        EXPECT_EQ(action->isChecked(), key == QStringLiteral("l")) << key.toStdString();
    // QMenu does not show the tooltips of its actions unless told to, so the texts compared below
    // would otherwise stay hidden.
    EXPECT_TRUE(win->toolbars().menu_entries().size_menu->toolTipsVisible());
    EXPECT_NE(win->toolbars().menu_entries().size_actions.at(QStringLiteral("auto"))->toolTip(),
              win->toolbars().menu_entries().size_actions.at(QStringLiteral("s"))->toolTip());
}

TEST(Menus, CheckableEntriesStartFromTheirSettings) {
    // These three entries are given stored values. The others checked below show their defaults:
    // grouped toolbars and both guide entries on, the print frame off.
    StoredSettings stored({{"edit/mirror_keep_source", QStringLiteral("true")},
                           {"edit/offset_both_sides", QStringLiteral("false")},
                           {"ui/toolbar_labels", QStringLiteral("false")}});
    MainMenuWindow win;
    EXPECT_TRUE(win->menu_bar_entries().act_mirror_keep->isChecked());
    EXPECT_FALSE(win->menu_bar_entries().act_offset_both->isChecked());
    EXPECT_FALSE(win->toolbars().menu_entries().show_text->isChecked());
    EXPECT_TRUE(win->toolbars().menu_entries().grouped->isChecked());
    EXPECT_TRUE(win->menu_bar_entries().act_guide_toggle->isChecked());
    EXPECT_TRUE(win->menu_bar_entries().act_first_guide->isChecked());
    EXPECT_FALSE(win->menu_bar_entries().act_print_frame->isChecked());
    // Counts line breaks, so this tooltip has two lines and the next one three.
    EXPECT_EQ(win->menu_bar_entries().act_mirror_keep->toolTip().count(QLatin1Char('\n')), 1);
    EXPECT_EQ(win->menu_bar_entries().act_offset_both->toolTip().count(QLatin1Char('\n')), 2);

    // The first-time guides switch is the window's own.
    win->menu_bar_entries().act_first_guide->trigger();
    EXPECT_FALSE(win->guide().show_tool_guides());
    // The window helper had already turned the tool guides off, so the first trigger ends in the
    // state it found. This second one shows that the entry really switches them.
    win->menu_bar_entries().act_first_guide->trigger();
    EXPECT_TRUE(win->guide().show_tool_guides());
}

TEST(Menus, GridSnapEntryAlsoBelongsToTheWindow) {
    MainMenuWindow win;
    ASSERT_NE(win->menu_bar_entries().act_grid_snap, nullptr);
    EXPECT_EQ(win->menu_bar_entries().act_grid_snap->shortcut(), QKeySequence(QStringLiteral("F9")));
    // Qt delivers a shortcut through the widgets that hold the action. Being among the window's
    // own actions keeps F9 from depending on the menu alone.
    EXPECT_TRUE(win->actions().contains(win->menu_bar_entries().act_grid_snap));
}

TEST(Menus, OpenGlEntryMirrorsTheCanvasAndTheStatusButton) {
    MainMenuWindow win;
    EXPECT_EQ(win->menu_bar_entries().act_opengl->isChecked(), win->canvas()->is_opengl_enabled());
    EXPECT_EQ(win->status_bar().gpu_label()->isChecked(), win->menu_bar_entries().act_opengl->isChecked());

    // The capabilities are shared by the whole process. The flag is down only while the second
    // window is built, and goes back up before the checks, so a failed one cannot leave it off for
    // later tests.
    pelmio::capabilities().has_opengl = false;
    MainMenuWindow without;
    pelmio::capabilities().has_opengl = true;
    // The capability is available again by now, so this also shows that the entry was settled at
    // construction.
    EXPECT_FALSE(without->menu_bar_entries().act_opengl->isEnabled());
    EXPECT_EQ(without->menu_bar_entries().act_opengl->text(), QStringLiteral("⚡ GPU加速 (OpenGL) — 利用不可"));
}

TEST(Menus, AFailingHandlerIsReportedAndTheWindowGoesOn) {
    MainMenuWindow win;
    // The handler given to make_action throws straight out of a trigger. The exception has to be
    // caught inside the action, because letting it travel through Qt's signal delivery is not
    // supported.
    QAction* action = win->make_action(QStringLiteral("壊れた項目"), {}, [] { throw std::runtime_error("読めません"); });
    action->trigger();
    // The message carries both the text of the exception and that of the entry, so the user learns
    // what failed and where.
    EXPECT_TRUE(win->status_line()->currentMessage().contains(QStringLiteral("読めません")));
    EXPECT_TRUE(win->status_line()->currentMessage().contains(QStringLiteral("壊れた項目")));
}

TEST(Shortcuts, TableHasEightSectionsOfUniqueKeys) {
    ASSERT_EQ(pelmio::SHORTCUT_TABLE.size(), 8u);
    std::set<QString> keys;
    std::size_t rows = 0;
    for (const pelmio::ShortcutSection& section : pelmio::SHORTCUT_TABLE) {
        for (const pelmio::ShortcutRow& row : section.rows) {
            // One set serves all sections, so a key listed in two different sections fails as
            // well; insert returns false for the repeat.
            EXPECT_TRUE(keys.insert(row.key).second) << row.key.toStdString();
            ++rows;
        }
    }
    EXPECT_EQ(rows, 48u);
    EXPECT_EQ(keys.size(), 48u);
    const auto descriptions = pelmio::shortcut_descriptions();
    // The guide and the welcome text pick their keys from these lists. A key missing from the
    // table would have no description to show.
    for (const QStringList* list : {&pelmio::GUIDE_SHORTCUT_KEYS, &pelmio::WELCOME_SHORTCUT_KEYS})
        for (const QString& key : *list) EXPECT_TRUE(descriptions.count(key)) << key.toStdString();
    EXPECT_EQ(pelmio::GUIDE_SHORTCUT_KEYS.size(), 14);
    EXPECT_EQ(pelmio::WELCOME_SHORTCUT_KEYS.size(), 12);
}

TEST(Shortcuts, EveryKeyThatStartsSomethingIsDescribedAndEveryOneKeyRowStartsSomething) {
    std::vector<QKeySequence> described;
    std::set<QString> one_keys;
    for (const pelmio::ShortcutSection& section : pelmio::SHORTCUT_TABLE) {
        for (const pelmio::ShortcutRow& row : section.rows) {
            // Every row is parsed as a key sequence, even one that describes typed input. Only the
            // rows of a single character are held to the stricter rule that they must start
            // something.
            described.emplace_back(row.key);
            if (row.key.size() == 1) one_keys.insert(row.key);
        }
    }
    MainMenuWindow win;
    // The search is recursive, so it covers actions owned by menus and other children, not just
    // those of the window itself.
    const QList<QAction*> actions = win->findChildren<QAction*>();
    int bound = 0;
    std::set<QString> started;
    for (const QAction* action : actions) {
        // The key of an entry whose feature is not built starts nothing and is not listed.
        if (!action->isEnabled()) continue;
        for (const QKeySequence& key : action->shortcuts()) {
            ++bound;
            started.insert(key.toString());
            // First direction: a key bound to an enabled action must have a row in the table.
            // Adding a shortcut without describing it fails here, with the entry and key named.
            EXPECT_NE(std::find(described.begin(), described.end(), key), described.end())
                << action->text().toStdString() << " " << key.toString().toStdString();
        }
    }
    // Without this, a window with no bound keys would pass the loop above without checking
    // anything.
    EXPECT_GT(bound, 0);
    // Second direction: a one-letter row whose key starts nothing would promise the user a command
    // that does not exist.
    for (const QString& key : one_keys) EXPECT_TRUE(started.count(key)) << key.toStdString();
    // The set is written out, so adding or dropping a one-letter row has to be repeated here.
    EXPECT_EQ(one_keys, (std::set<QString>{"L", "P", "C", "A", "R", "D", "T", "M", "O", "X", "J", "F"}));
    const QMenu* edit = menu_titled(win->menuBar(), QStringLiteral("編集(&E)"));
    EXPECT_EQ(menu_entry(edit, QStringLiteral("削除"))->shortcut(), QKeySequence(Qt::Key_Delete));
}

TEST(Shortcuts, ListEscapesKeysAndDescriptionsButNotTitles) {
    const QString html = pelmio::shortcuts_html();
    EXPECT_TRUE(html.startsWith(QStringLiteral("<h2>キーボードショートカット一覧</h2>\n")));
    // A raw "<" in a description would be taken as the start of a tag and could swallow the text
    // after it, so "長さ<角度" must be escaped.
    EXPECT_TRUE(html.contains(QStringLiteral("「長さ&lt;角度」で角度も指定 (例 1500&lt;30)")));
    EXPECT_FALSE(html.contains(QStringLiteral("長さ<角度")));
    EXPECT_TRUE(html.contains(QStringLiteral("<h3>描画 / 編集モード</h3>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<b>Ctrl+Shift+S</b>")));
    // Only the first key cell of each of the eight tables is 30 % wide.
    const QStringList tables = html.split(QStringLiteral("<table"));
    // Splitting at the tag gives one part more than there are tables: the heading before the
    // first, then eight. The loop therefore starts at 1.
    ASSERT_EQ(tables.size(), 9);
    for (int i = 1; i < tables.size(); ++i) {
        const QStringList rows = tables[i].split(QStringLiteral("<tr>"));
        ASSERT_GE(rows.size(), 2);
        // rows[0] is the rest of the table tag, so rows[1] is the first real row. Its width sets
        // the column for the whole table.
        EXPECT_TRUE(rows[1].startsWith(QStringLiteral("<td width=\"30%\">"))) << i;
        for (int r = 2; r < rows.size(); ++r) EXPECT_FALSE(rows[r].contains(QStringLiteral("30%"))) << i << " " << r;
    }
}

TEST(Shortcuts, DialogShowsTheListWithACloseButton) {
    MainMenuWindow win;
    // The checks sit inside the callback and would be skipped silently if no dialog opened; this
    // flag makes that a failure.
    bool seen = false;
    // Takes the place of showing the dialog and plays the user: it inspects the content, presses
    // the button and returns the result.
    pelmio::fake_dialogs(*win.w).dialog = [&](QDialog& dialog) {
        seen = true;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Pelmio キーボードショートカット"));
        EXPECT_EQ(dialog.size(), QSize(720, 640));
        const auto* view = dialog.findChild<QTextBrowser*>();
        EXPECT_TRUE(view && view->isReadOnly());
        if (view) {
            // The widget turns the escaped text back into a plain "<", so the reader sees the sign
            // and not "&lt;".
            EXPECT_TRUE(view->toPlainText().contains(QStringLiteral("長さ<角度")));
        }
        auto* close = dialog.findChild<QPushButton*>();
        EXPECT_TRUE(close && close->text() == QStringLiteral("閉じる"));
        if (close) {
            close->click();
        }
        // The close button must end the dialog as accepted; the result is read after the click,
        // since the click is what sets it.
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        return dialog.result();
    };
    const QMenu* help = menu_titled(win->menuBar(), QStringLiteral("ヘルプ(&H)"));
    // The real menu entry is triggered, so its link to the dialog is tested too. The callback runs
    // within this call, and the flag can be read right after it.
    menu_entry(help, QStringLiteral("⌨️ キーボードショートカット一覧"))->trigger();
    EXPECT_TRUE(seen);
}
