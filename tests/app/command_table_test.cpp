// The command table: what registering gives an entry, and a walk over every
// menu entry, toolbar button, canvas-menu row and command-bar alias checking
// that each enabled one reaches a built operation or a tool that answers a
// click, that each disabled one says why, and that the README's "Not yet"
// list names every feature whose entries wait.
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "app/menus/context_menu.h"
#include "app/command_table/command_table.h"
#include "app/help/guide_pages.h"
#include "app/help/shortcuts.h"
#include "app/input/command_aliases.h"
#include "app/menus/menus.h"
#include "documents_support.h"
#include "tests/test_paths.h"

namespace {

using pelmio::CommandId;
using pelmio::CommandTable;
using pelmio::MainWindow;
using pelmio::ToolMode;

TEST(CommandTable, EachKindOfOperationIsCalledTheWayItsEntryNeeds) {
    CommandTable table;
    int runs = 0;
    std::optional<bool> toggled = false;
    QString chosen;
    table.add_run(CommandId::undo, [&] { ++runs; });
    table.add_toggle(CommandId::toggle_snap, [&](std::optional<bool> on) { toggled = on; });
    table.add_choice(CommandId::set_canvas_bg, [&](const QString& key) { chosen = key; });
    table.add_query(CommandId::grid_snap_applies, [] { return false; });

    table.call(CommandId::undo)();
    table.check_effect(CommandId::undo)(true);  // a plain operation under a check runs as it stands
    EXPECT_EQ(runs, 2);
    table.call(CommandId::toggle_snap)();  // a key or alias flips: no state to pass
    EXPECT_EQ(toggled, std::nullopt);
    table.check_effect(CommandId::toggle_snap)(true);
    EXPECT_EQ(toggled, true);
    table.choice(CommandId::set_canvas_bg)(QStringLiteral("#000000"));
    EXPECT_EQ(chosen, QStringLiteral("#000000"));
    EXPECT_FALSE(table.query(CommandId::grid_snap_applies, true));
    EXPECT_TRUE(table.query(CommandId::redo, true)) << "an operation not built answers the fallback";

    // Nothing callable comes out of an operation for the wrong use, or of one not built.
    EXPECT_FALSE(table.call(CommandId::set_canvas_bg));
    EXPECT_FALSE(table.choice(CommandId::undo));
    EXPECT_FALSE(table.call(CommandId::redo));
    EXPECT_FALSE(table.call(CommandId::none));
    EXPECT_FALSE(table.built(CommandId::none));

    // A second owner of one operation does not take it over.
    table.add_run(CommandId::undo, [&] { runs = -1; });
    table.call(CommandId::undo)();
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(table.registered(),
              (std::vector<CommandId>{CommandId::grid_snap_applies, CommandId::set_canvas_bg, CommandId::toggle_snap,
                                      CommandId::undo}));
}

TEST(CommandTable, NamesFollowTheOperationsTheyRun) {
    EXPECT_EQ(pelmio::command_name(CommandId::new_document), "new_document");
    EXPECT_EQ(pelmio::command_name(CommandId::none), "");
    std::set<std::string_view> names;
    for (std::size_t i = 1; i < pelmio::COMMAND_COUNT; ++i) {
        const std::string_view name = pelmio::command_name(static_cast<CommandId>(i));
        EXPECT_FALSE(name.empty());
        EXPECT_TRUE(names.insert(name).second) << name;
    }
}

/// The window with its entries built, and what they name.
struct WalkedWindow {
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> w = docs_test::window_in(dir);
    MainWindow* operator->() const { return w.get(); }

    /// Whether `mode` answers a click once entered.
    bool tool_answers(ToolMode mode) const {
        return w->tools().find(mode) != nullptr;
    }

    /// Checks one operation an entry names: built, or not built with a reason.
    void expect_known(CommandId id, const std::string& where) const {
        ASSERT_NE(id, CommandId::none) << where;
        const bool built = w->commands().built(id);
        const QString reason = pelmio::not_built_reason(id);
        EXPECT_NE(built, !reason.isEmpty()) << where << ": " << pelmio::command_name(id)
                                            << (built ? " is built but still listed as to come"
                                                      : " is neither built nor explained");
    }
};

QAction* entry_in(const QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text) return action;
    return nullptr;
}

void walk_entries(const WalkedWindow& win, const QMenu* menu, const std::vector<pelmio::MenuEntry>& entries,
                  std::set<CommandId>& named) {
    using pelmio::EntryKind;
    for (const pelmio::MenuEntry& e : entries) {
        const std::string where = "menu entry " + e.text.toStdString();
        if (e.kind == EntryKind::Separator || e.kind == EntryKind::Close) continue;
        if (e.kind == EntryKind::Tool || e.kind == EntryKind::ActivateTool) {
            EXPECT_TRUE(win.tool_answers(e.tool)) << where << " starts a tool that does nothing on a click";
            continue;
        }
        if (e.kind == EntryKind::Check && e.own_effect) continue;
        if (e.kind == EntryKind::Submenu && e.fill == pelmio::SubmenuFill::Children) {
            const QAction* sub = entry_in(menu, e.text);
            ASSERT_TRUE(sub && sub->menu()) << where;
            walk_entries(win, sub->menu(), e.children, named);
            continue;
        }
        if (e.kind == EntryKind::Submenu && e.fill == pelmio::SubmenuFill::Later) continue;
        win.expect_known(e.command, where);
        named.insert(e.command);
        if (e.kind == EntryKind::Submenu && e.fill == pelmio::SubmenuFill::AddsItself) continue;
        const QAction* action = entry_in(menu, e.text);
        ASSERT_NE(action, nullptr) << where;
        if (win->commands().built(e.command)) continue;
        EXPECT_FALSE(action->isEnabled()) << where;
        EXPECT_EQ(action->toolTip(), pelmio::not_built_reason(e.command)) << where;
    }
}

std::set<CommandId> walk_menus(const WalkedWindow& win) {
    std::set<CommandId> named;
    // The operations the Convert menu names in a build with every PDF feature.
    for (const pelmio::MenuSpec& spec : pelmio::menu_tables({true, true, true}))
        for (const pelmio::MenuEntry& e : spec.entries) named.insert(e.command);
    for (const pelmio::MenuSpec& spec : pelmio::menu_tables(pelmio::built_convert_features())) {
        const QMenu* menu = nullptr;
        for (QAction* action : win->menuBar()->actions())
            if (action->text() == spec.title) menu = action->menu();
        if (!menu) {
            ADD_FAILURE() << "menu " << spec.title.toStdString() << " is missing";
            continue;
        }
        walk_entries(win, menu, spec.entries, named);
    }
    return named;
}

void walk_context_items(const WalkedWindow& win, const std::vector<pelmio::ContextItem>& items,
                        std::set<CommandId>& named) {
    using Kind = pelmio::ContextItem::Kind;
    for (const pelmio::ContextItem& item : items) {
        const std::string where = "canvas menu row " + item.text.toStdString();
        if (item.kind == Kind::Submenu) walk_context_items(win, item.children, named);
        if (item.kind != Kind::Entry) continue;
        if (item.tool) {
            EXPECT_TRUE(win.tool_answers(*item.tool)) << where;
        } else if (item.command != CommandId::none) {
            win.expect_known(item.command, where);
            named.insert(item.command);
        } else {
            EXPECT_FALSE(item.enabled) << where << " runs nothing";
        }
    }
}

TEST(CommandTable, EveryEntryReachesABuiltOperationOrAnsweringToolOrSaysWhy) {
    WalkedWindow win;
    std::set<CommandId> named = walk_menus(win);

    for (const pelmio::AliasRow& row : pelmio::COMMAND_ALIASES) {
        const std::string where = std::string("alias ") + row.aliases;
        if (row.tool) {
            EXPECT_TRUE(win.tool_answers(*row.tool)) << where;
            continue;
        }
        win.expect_known(row.command, where);
        named.insert(row.command);
    }

    // The canvas menu over nothing, one line, one text, a group and hidden objects.
    for (const pelmio::ContextFacts& facts :
         {pelmio::ContextFacts{}, pelmio::ContextFacts{1, 0, true, true, false, 0},
          pelmio::ContextFacts{1, 1, false, false, false, 0}, pelmio::ContextFacts{2, 0, false, false, true, 3}})
        walk_context_items(win, pelmio::canvas_context_items(facts), named);

    // Toolbar buttons: a disabled one says why; an enabled tool button enters a tool that answers.
    const std::set<QString> reasons = [&] {
        std::set<QString> out;
        for (CommandId id : pelmio::not_built_commands()) out.insert(pelmio::not_built_reason(id));
        return out;
    }();
    // A tool that asks something first (sides of a polygon, a hatch pattern) is answered "cancel".
    QTimer dismiss;
    QObject::connect(&dismiss, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
    });
    dismiss.start(20);
    for (const QToolBar* bar : win->findChildren<QToolBar*>()) {
        for (QAction* action : bar->actions()) {
            const std::string where = "toolbar button " + action->text().toStdString();
            if (action->isSeparator() || action->text().isEmpty()) continue;
            if (!action->isEnabled()) {
                // Undo and redo wait for something to undo; every other button waits for its feature.
                const bool waits_for_history = action->text().contains(QStringLiteral("戻す")) ||
                                               action->text().contains(QStringLiteral("やり直し"));
                if (!waits_for_history) {
                    EXPECT_TRUE(reasons.count(action->toolTip())) << where;
                }
                continue;
            }
            if (!action->isCheckable()) continue;
            win->set_tool(ToolMode::SELECT);
            action->trigger();
            if (win->tool_mode() != ToolMode::SELECT) {
                EXPECT_TRUE(win.tool_answers(win->tool_mode())) << where;
            }
        }
    }

    // Every operation still to come is named by some entry: the list holds no stale feature.
    for (CommandId id : pelmio::not_built_commands())
        EXPECT_TRUE(named.count(id)) << pelmio::command_name(id) << " is listed as to come but no entry names it";
}

TEST(CommandTable, TheGuidesAndTheShortcutListCiteOnlyWhatIsBuilt) {
    WalkedWindow win;
    // Every key some entry of the window carries, and whether an enabled one does.
    std::map<QString, bool> key_enabled;
    for (const QAction* action : win->findChildren<QAction*>())
        for (const QKeySequence& key : action->shortcuts())
            key_enabled[key.toString()] = key_enabled[key.toString()] || action->isEnabled();
    const std::map<QString, pelmio::AliasTarget> aliases = pelmio::make_alias_map();
    const QString illustrated = pelmio::illustrated_guide_html(
        pelmio::guide_page_colours(QStringLiteral("light")),
        pelmio::guide_shortcut_rows(pelmio::shortcut_descriptions(), pelmio::GUIDE_SHORTCUT_KEYS), {});
    int cited = 0;
    for (const auto& [name, page] : {std::pair{"illustrated guide", illustrated},
                                     std::pair{"user guide", pelmio::user_guide_html()},
                                     std::pair{"shortcut list", pelmio::shortcuts_html()}}) {
        static const QRegularExpression code(QStringLiteral("<(code|b)>([^<]+)</(code|b)>"));
        for (auto it = code.globalMatch(page); it.hasNext();) {
            const QString text = it.next().captured(2).trimmed();
            const std::string where = std::string(name) + ": " + text.toStdString();
            if (const auto alias = aliases.find(text); alias != aliases.end()) {
                ++cited;
                if (alias->second.tool)
                    EXPECT_TRUE(win.tool_answers(*alias->second.tool)) << where;
                else
                    EXPECT_TRUE(win->commands().built(alias->second.command)) << where << " is not built";
            } else if (const auto key = key_enabled.find(QKeySequence(text).toString());
                       !text.isEmpty() && key != key_enabled.end()) {
                ++cited;
                EXPECT_TRUE(key->second) << where << " starts nothing";
            }
        }
    }
    EXPECT_GT(cited, 20) << "the pages cite commands and keys";
}

TEST(CommandTable, TheGuidesMarkAFeatureNotYetExactlyWhenTheWindowLacksIt) {
    WalkedWindow win;
    std::set<CommandId> marked;
    const auto ask = [&marked](CommandId id) {
        marked.insert(id);
        return pelmio::command_pending(id);
    };
    pelmio::illustrated_guide_html(pelmio::guide_page_colours(QStringLiteral("dark")), {}, {}, ask);
    pelmio::user_guide_html(ask);
    ASSERT_FALSE(marked.empty());
    for (CommandId id : marked)
        EXPECT_NE(win->commands().built(id), pelmio::command_pending(id))
            << pelmio::command_name(id) << (pelmio::command_pending(id) ? " is built but the guides say it is not"
                                                                         : " is not built but the guides present it");
}

TEST(CommandTable, TheReadmeNotYetListNamesEveryFeatureStillToCome) {
    QFile readme(QString::fromUtf8(PELMIO_TEST_DATA_DIR) + QStringLiteral("/../../README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly)) << readme.fileName().toStdString();
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype start = text.indexOf(QStringLiteral("\n## Not yet\n"));
    ASSERT_GE(start, 0);
    const qsizetype end = text.indexOf(QStringLiteral("\n## "), start + 1);
    // One line per list item, wrapped lines joined, so that a feature's name may span a line break.
    const QString not_yet = text.mid(start, end < 0 ? -1 : end - start).simplified();
    for (CommandId id : pelmio::not_built_commands()) {
        const QString feature = pelmio::not_built_feature(id);
        EXPECT_TRUE(not_yet.contains(feature, Qt::CaseInsensitive))
            << "README's Not yet list lacks " << feature.toStdString() << " (" << pelmio::command_name(id) << ")";
    }
}

} // namespace
