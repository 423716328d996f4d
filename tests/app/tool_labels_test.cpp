// What the window calls each tool and operation: the menus, the canvas menu,
// both forms of the toolbars, the guide's row of buttons and the shortcut
// list show the labels of its one row, and a row never writes the name out
// again.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "app/command_table/command_labels.h"
#include "app/labels/tool_labels.h"
#include "app/guide/guide_panel.h"
#include "app/help/shortcuts.h"
#include "app/menus/context_menu.h"
#include "app/menus/menus.h"
#include "app/toolbars/tool_group.h"

using pelmio::CommandId;
using pelmio::ToolMode;

namespace {

/// Every entry of the menu bar with every optional feature built, submenus included.
std::vector<pelmio::MenuEntry> all_menu_entries() {
    // Depth first: each entry is copied in before its children, so a submenu's title stands ahead
    // of what it holds. Separators, submenu titles and handlers are in the list too, so callers
    // pick what they need by kind.
    std::vector<pelmio::MenuEntry> out;
    // A lambda has no name to call itself by. The std::function gives it one, and the capture by
    // reference lets the body reach walk once it has been assigned.
    std::function<void(const std::vector<pelmio::MenuEntry>&)> walk = [&](const auto& entries) {
        for (const pelmio::MenuEntry& e : entries) {
            out.push_back(e);
            walk(e.children);
        }
    };
    for (const pelmio::MenuSpec& spec : pelmio::menu_tables({true, true, true})) walk(spec.entries);
    return out;
}

} // namespace

// Checks both sides of the table. A tool without a row must fall back to its display name for
// menu, button and tip and have no key. A tool with a row may hold only texts that differ from
// that name.
TEST(ToolLabels, ARowWritesOnlyTextsThatDifferFromTheName) {
    for (const pelmio::ToolInfo& info : pelmio::TOOL_TABLE) {
        const pelmio::ToolLabel* row = pelmio::tool_label(info.mode);
        const QString name = QString::fromUtf8(info.display);
        if (!row) {
            EXPECT_EQ(pelmio::tool_menu_label(info.mode), name) << info.name;
            EXPECT_EQ(pelmio::tool_button_label(info.mode), name) << info.name;
            EXPECT_EQ(pelmio::tool_button_tip(info.mode), name) << info.name;
            EXPECT_TRUE(pelmio::tool_key(info.mode).isEmpty()) << info.name;
            continue;
        }
        // A null text means the row writes nothing of its own for that place, so it is passed
        // over. Only texts that are written out are compared with the name.
        for (const char* text : {row->button, row->menu, row->context, row->note}) {
            if (text) {
                EXPECT_NE(QString::fromUtf8(text), name) << info.name << " writes its name again";
            }
        }
        // Exactly the tools with a one-row button have its tooltip.
        EXPECT_EQ(row->bar == nullptr, row->bar_tip == nullptr) << info.name;
    }
}

TEST(ToolLabels, TheMenuBarShowsEachToolOnceWithItsLabelAndKey) {
    std::map<ToolMode, int> seen;
    std::set<QString> texts;
    for (const pelmio::MenuEntry& e : all_menu_entries()) {
        // Separators leave before the uniqueness check, so a text they have in common cannot fail
        // it.
        if (e.kind == pelmio::EntryKind::Separator) continue;
        // Two entries of one text would leave the user guessing which is which.
        EXPECT_TRUE(texts.insert(e.text).second) << e.text.toStdString();
        // The uniqueness check above covers handlers and submenu titles across all menus. From
        // here on only tool entries count.
        if (e.kind != pelmio::EntryKind::Tool) continue;
        ++seen[e.tool];
        EXPECT_EQ(e.text, pelmio::tool_menu_label(e.tool)) << pelmio::tool_name(e.tool).toStdString();
        EXPECT_EQ(e.shortcut, pelmio::tool_key(e.tool)) << pelmio::tool_name(e.tool).toStdString();
    }
    // Holds only the tools met in the menus, so a tool with no entry at all passes here. The loop
    // below catches it if it has a key.
    for (const auto& [mode, count] : seen) EXPECT_EQ(count, 1) << pelmio::tool_name(mode).toStdString();
    // Every tool with a key is reachable from the menu bar, where the key is bound.
    for (const pelmio::ToolInfo& info : pelmio::TOOL_TABLE) {
        if (!pelmio::tool_key(info.mode).isEmpty()) {
            EXPECT_TRUE(seen.count(info.mode)) << info.name;
        }
    }
}

// Goes from the tool table to the shortcut list: each key must belong to one tool, be in the list,
// and be described there by the tool's display name.
TEST(ToolLabels, TheShortcutListNamesEachToolKeyByTheToolsName) {
    const std::map<QString, QString> described = pelmio::shortcut_descriptions();
    std::set<QString> keys;
    for (const pelmio::ToolInfo& info : pelmio::TOOL_TABLE) {
        const QString key = pelmio::tool_key(info.mode);
        if (key.isEmpty()) continue;
        // insert gives false in second when the key is already in the set, which is how a second
        // tool with the same key shows up.
        EXPECT_TRUE(keys.insert(key).second) << "two tools share the key " << key.toStdString();
        const auto it = described.find(key);
        // Must be an ASSERT: it leaves the test when the key is not listed, and the next line
        // would otherwise dereference the end iterator.
        ASSERT_NE(it, described.end()) << info.name;
        EXPECT_EQ(it->second, pelmio::tool_display_name(info.mode)) << info.name;
    }
}

// Collects the labels of the grouped toolbar by tool first, then holds the guide's buttons against
// them. A tool found in just one of the two places is not compared across.
TEST(ToolLabels, TheGuideRowAndTheGroupedToolbarShowTheSameButtons) {
    std::map<ToolMode, QString> toolbar;
    const QString prefix = QStringLiteral("mode:");
    for (const auto& [bar, groups] : pelmio::TOOLBAR_GROUPS)
        for (const pelmio::ToolbarGroupSpec& group : groups)
            for (const pelmio::ToolbarItem& item : group.items) {
                // Items whose key lacks the prefix stand for something other than a tool and have
                // no mode to look up.
                if (!item.key.startsWith(prefix)) continue;
                // Cuts off the five characters of "mode:" and looks up the rest as a tool name. An
                // unknown name gives an empty optional, and the ASSERT stops the test before it is
                // dereferenced.
                const std::optional<ToolMode> mode = pelmio::tool_from_name(item.key.mid(prefix.size()).toStdString());
                ASSERT_TRUE(mode) << item.key.toStdString();
                toolbar[*mode] = item.label;
                // A grouped button mirrors a one-row button of the same tool.
                EXPECT_FALSE(pelmio::tool_bar_text(*mode).isEmpty()) << item.key.toStdString();
            }
    for (const pelmio::GuideToolGroup& group : pelmio::tool_groups())
        for (const pelmio::GuideGroupTool& tool : group.tools) {
            EXPECT_EQ(tool.label, pelmio::tool_button_label(tool.mode)) << pelmio::tool_name(tool.mode).toStdString();
            // The lookup is guarded because at() throws for a tool that is in no toolbar group.
            if (toolbar.count(tool.mode)) {
                EXPECT_EQ(tool.label, toolbar.at(tool.mode));
            }
        }
    // Written-out texts pin the real wording, since the comparisons above would still pass if both
    // sides changed together. The first tip below carries a note in parentheses, the second is the
    // bare name.
    EXPECT_EQ(toolbar.at(ToolMode::MIRROR), QStringLiteral("鏡像"));
    EXPECT_EQ(pelmio::group_tool_tip(ToolMode::CORNER), QStringLiteral("コーナー接続 (残す側を2本クリック)"));
    EXPECT_EQ(pelmio::group_tool_tip(ToolMode::PARAMETRIC), QStringLiteral("パラメトリック変形"));
}

TEST(ToolLabels, TheCanvasMenuShowsItsOwnTextOrTheName) {
    std::vector<pelmio::ContextItem> items;
    // Two states of the canvas: the default facts, and two selected objects with an editable
    // polyline. Their items go into one list, so a tool offered in both is checked twice.
    for (const pelmio::ContextFacts& facts : {pelmio::ContextFacts{}, pelmio::ContextFacts{.selected = 2,
                                                                                          .pline_editable = true}}) {
        std::function<void(const std::vector<pelmio::ContextItem>&)> walk = [&](const auto& rows) {
            for (const pelmio::ContextItem& item : rows) {
                // A copy, because the rows passed to walk are a temporary that ends with the call.
                items.push_back(item);
                walk(item.children);
            }
        };
        walk(pelmio::canvas_context_items(facts));
    }
    // Tools that are ways of selecting show their menu label on the canvas menu. The other tools
    // show their context label.
    std::set<ToolMode> ways;
    for (const pelmio::SelectWayLabel& way : pelmio::select_way_labels()) ways.insert(way.mode);
    int tools = 0;
    for (const pelmio::ContextItem& item : items) {
        if (!item.tool) continue;
        ++tools;
        const QString expected =
            ways.count(*item.tool) ? pelmio::tool_menu_label(*item.tool) : pelmio::tool_context_label(*item.tool);
        EXPECT_EQ(item.text, expected) << pelmio::tool_name(*item.tool).toStdString();
    }
    // Without this the loop would pass on menus that offer no tool. The count takes both menus
    // together, repeats included.
    EXPECT_GT(tools, 8);
}

TEST(CommandLabels, TheMenusAndTheShortcutListShowTheOperationsRow) {
    std::set<CommandId> in_menus;
    for (const pelmio::MenuEntry& e : all_menu_entries()) {
        // Handlers without a row have no label to compare with and are skipped.
        if (e.kind != pelmio::EntryKind::Handler || !pelmio::command_label(e.command)) continue;
        in_menus.insert(e.command);
        const std::string what(pelmio::command_name(e.command));
        EXPECT_EQ(e.text, pelmio::command_menu_label(e.command)) << what;
        EXPECT_EQ(e.shortcut, pelmio::command_key(e.command)) << what;
    }
    // Proves that the loop above met at least one operation with a row.
    EXPECT_TRUE(in_menus.count(CommandId::save_file));
    const std::map<QString, QString> described = pelmio::shortcut_descriptions();
    // One key runs one thing: no operation shares its key with a tool or another operation.
    std::map<QString, std::string> owners;
    for (const pelmio::ToolInfo& info : pelmio::TOOL_TABLE) {
        const QString key = pelmio::tool_key(info.mode);
        // Tools enter first, so an operation that takes a tool's key fails at the emplace below.
        // Assignment overwrites silently; two tools with one key are caught by the shortcut list
        // test instead.
        if (!key.isEmpty()) owners[key] = info.name;
    }
    // Walks the ids as plain numbers from 1 to COMMAND_COUNT - 1, leaving out 0.
    for (std::size_t i = 1; i < pelmio::COMMAND_COUNT; ++i) {
        const auto id = static_cast<CommandId>(i);
        const pelmio::CommandLabel* row = pelmio::command_label(id);
        if (!row) continue;
        const std::string what(pelmio::command_name(id));
        const QString name = QString::fromUtf8(row->name);
        ASSERT_FALSE(name.isEmpty()) << what;
        // A text written out differs from the one it stands in for.
        const QString usual_menu = row->asks ? name + QStringLiteral("...") : name;
        // For a row that asks, the usual text is the name plus "...", so writing exactly that is
        // refused while the bare name would be accepted.
        if (row->menu) {
            EXPECT_NE(QString::fromUtf8(row->menu), usual_menu) << what;
        }
        // The canvas text stands in for the menu label, so it is compared with that and not with
        // the name.
        if (row->context) {
            EXPECT_NE(QString::fromUtf8(row->context), pelmio::command_menu_label(id)) << what;
        }
        if (row->bar_tip) {
            EXPECT_NE(QString::fromUtf8(row->bar_tip), name) << what;
        }
        const QString key = pelmio::command_key(id);
        if (key.isEmpty()) continue;
        // emplace leaves an existing entry alone, so owners[key] in the message still names the
        // first holder of the key.
        EXPECT_TRUE(owners.emplace(key, what).second) << key.toStdString() << " also runs " << owners[key];
        const auto it = described.find(key);
        ASSERT_NE(it, described.end()) << what;
        EXPECT_EQ(it->second, pelmio::command_key_description(id)) << what;
        // The description may add to the name but has to begin with it.
        EXPECT_TRUE(it->second.startsWith(name)) << what;
    }
    EXPECT_EQ(described.at(QStringLiteral("Ctrl+S")), QStringLiteral("保存"));
}

TEST(CommandLabels, TheCanvasMenuShowsTheOperationsRow) {
    for (const pelmio::ContextFacts& facts : {pelmio::ContextFacts{}, pelmio::ContextFacts{.selected = 1}}) {
        // Looks at the top level of the menu only; children are not walked.
        for (const pelmio::ContextItem& item : pelmio::canvas_context_items(facts)) {
            if (item.kind != pelmio::ContextItem::Kind::Entry || !pelmio::command_label(item.command)) continue;
            EXPECT_EQ(item.text, pelmio::command_context_label(item.command))
                << pelmio::command_name(item.command);
        }
    }
    EXPECT_EQ(pelmio::command_context_label(CommandId::paste_clipboard), QStringLiteral("元の位置に貼り付け (Ctrl+V)"));
}
