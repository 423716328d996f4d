// The window side of the menu bar: the actions of its entries, the build of
// the nine menus from their tables, and the checkable entries' first states.
#include <QAction>
#include <QActionGroup>
#include <QDockWidget>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>

#include <exception>

#include "app/support/app_info.h"
#include "app/window/main_window.h"
#include "app/menus/menus.h"
#include "app/support/status_bar.h"
#include "app/status/status_bar_controller.h"
#include "app/theme/theme_controller.h"
#include "app/toolbars/toolbar_size.h"
#include "app/toolbars/toolbars_controller.h"
#include "app/command_table/command_table.h"
#include "core/base/log.h"
#include "core/base/settings.h"
#include "render/screen_colors.h"

namespace pelmio {
namespace {

/// The tooltips of the toolbar size entries.
const QString SIZE_AUTO_TIP =
    QStringLiteral("窓の幅に全部のボタンが入り、高さが窓の 2 割までに収まる中で、いちばん大きくします");
const QString SIZE_FIXED_TIP = QStringLiteral("この大きさに固定します (窓が狭いと、入りきらないグループは » の中)");
const QString CANVAS_AUTO = QStringLiteral("自動 (テーマ連動)");
const QString CANVAS_TIP = QStringLiteral("線・文字の明暗差を自動調整します。保存色・印刷色・透過率は変わりません。");
const QString OPENGL_UNAVAILABLE = QStringLiteral("⚡ GPU加速 (OpenGL) — 利用不可");

/// Runs a menu handler; a failure its handler let through is logged and
/// shown instead of leaving the event loop.
void run_menu_action(MainWindow& window, const QString& text, const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        log_line("menu", "the entry " + text.toStdString() + " failed: " + e.what());
        // The status line can be missing, so the failure is logged before this test.
        if (window.status_line())
            window.status_line()->showMessage(QStringLiteral("%1: 実行できませんでした: %2").arg(text, QString::fromUtf8(e.what())),
                                       4000);
    }
}

QIcon colour_swatch(const QString& colour) {
    QPixmap swatch(24, 16);
    swatch.fill(QColor(colour));
    QPainter painter(&swatch);
    painter.setPen(QColor(128, 128, 128));
    // With a one pixel pen, drawRect covers one pixel more than its width and height. 23 by 15
    // therefore outlines the 24 by 16 swatch exactly.
    painter.drawRect(0, 0, 23, 15);
    return QIcon(swatch);
}

// Turns the tables of MenuEntry into Qt menus. Entries go through add_entry, which branches by
// kind, and child lists come back through add_entries, so submenus nest. The builder lives only
// while the menus are built but its actions live on, so connected lambdas capture the window
// pointer and copies, never the builder itself.
class MenuBuilder {
public:
    explicit MenuBuilder(MainWindow& window)
        : w(window), parts{window, window.commands(), *window.canvas(), window.guide(), window.toolbars(),
                           window.transform()} {}

    /// Adds the entries in order; a separator stands only between two
    /// entries, never at the start, the end or twice in a row.
    void add_entries(QMenu* menu, const std::vector<MenuEntry>& entries) {
        bool separator_due = false;
        for (const MenuEntry& entry : entries) {
            if (entry.kind == EntryKind::Separator) {
                // The separator is only noted here and added when the next entry arrives. A,
                // separator, separator, B gives A, one separator, B. A leading one is dropped
                // because the menu is still empty, a trailing one because no entry follows.
                separator_due = !menu->actions().isEmpty();
                continue;
            }
            if (separator_due) menu->addSeparator();
            separator_due = false;
            add_entry(menu, entry);
        }
    }

private:
    MainWindow& w;
    MenuParts parts;

    void add_entry(QMenu* menu, const MenuEntry& entry) {
        switch (entry.kind) {
        case EntryKind::Check:
            add_check(menu, entry);
            return;
        case EntryKind::Submenu:
            add_submenu(menu, entry);
            return;
        default:
            break;
        }
        // Stays empty if the command is not built or the kind has no branch below. The entry is
        // still added, but disabled and with the reason as its tooltip.
        std::function<void()> run;
        MainWindow* window = &w;
        const ToolMode mode = entry.tool;
        if (entry.kind == EntryKind::Handler) run = w.commands().call(entry.command);
        else if (entry.kind == EntryKind::Tool) run = [window, mode] { window->set_tool(mode); };
        else if (entry.kind == EntryKind::ActivateTool) run = [window, mode] { window->activate_tool(mode); };
        else if (entry.kind == EntryKind::Close) run = [window] { window->close(); };
        QAction* action = w.make_action(entry.text, entry.shortcut, run);
        const QString tooltip = run ? entry.tooltip : not_built_reason(entry.command);
        if (!run) action->setEnabled(false);
        if (!tooltip.isEmpty()) {
            action->setToolTip(tooltip);
            // The status bar shows a single line, so line breaks are taken out. The copy keeps the
            // tooltip itself unchanged.
            action->setStatusTip(QString(tooltip).remove(QLatin1Char('\n')));
        }
        // A pointer to member names the field that keeps this action, which is how build_menus
        // later finds act_grid and act_opengl.
        if (entry.action_member) w.menu_bar_entries().*entry.action_member = action;
        if (entry.keep_action) entry.keep_action(parts, action);
        menu->addAction(action);
    }

    void add_check(QMenu* menu, const MenuEntry& entry) {
        auto* action = new QAction(entry.text, &w);
        action->setCheckable(true);
        if (!entry.shortcut.isEmpty()) action->setShortcut(QKeySequence(entry.shortcut));
        if (!entry.tooltip.isEmpty()) action->setToolTip(entry.tooltip);
        // Set before the signal is connected below, so the first state does not run the effect,
        // even for an entry that listens to toggled.
        action->setChecked(entry.initial ? entry.initial(parts) : entry.initial_default);
        std::function<void(bool)> effect;
        // An entry's own effect wins over the command table. The parts are copied into the lambda
        // because the builder is gone when the user clicks.
        if (entry.own_effect) effect = [parts = parts, own = entry.own_effect](bool on) { own(parts, on); };
        else effect = w.commands().check_effect(entry.command);
        if (effect) {
            MainWindow* window = &w;
            const QString text = entry.text;
            // toggled also fires when code changes the check, while triggered answers only to an
            // activation. on_toggled thus decides whether a setChecked from elsewhere runs the
            // effect.
            QObject::connect(action, entry.on_toggled ? &QAction::toggled : &QAction::triggered, &w,
                             [window, text, effect](bool on) { run_menu_action(*window, text, [&] { effect(on); }); });
        } else {
            action->setEnabled(false);
            if (const QString why = not_built_reason(entry.command); !why.isEmpty()) action->setToolTip(why);
        }
        if (entry.action_member) w.menu_bar_entries().*entry.action_member = action;
        if (entry.keep_action) entry.keep_action(parts, action);
        // With the action on the window too, its shortcut does not depend on the menu being shown.
        if (entry.window_action) w.addAction(action);
        menu->addAction(action);
    }

    void add_submenu(QMenu* menu, const MenuEntry& entry) {
        if (entry.fill == SubmenuFill::AddsItself) {
            // This kind of fill receives the parent menu and adds its own entry there. If it is
            // not built, a disabled submenu with the entry's text takes its place.
            if (std::function<void(QMenu*)> fill = w.commands().fill(entry.command)) fill(menu);
            else disable_unbuilt(menu->addMenu(entry.text), entry.command);
            return;
        }
        QMenu* sub = menu->addMenu(entry.text);
        // Stored before any filling, so a fill can already find the submenu there.
        if (entry.menu_member) w.menu_bar_entries().*entry.menu_member = sub;
        if (entry.keep_menu) entry.keep_menu(parts, sub);
        switch (entry.fill) {
        case SubmenuFill::Children:
            add_entries(sub, entry.children);
            return;
        case SubmenuFill::Later:
            // Left empty on purpose at this point; the kept pointer is the way to fill it
            // afterwards.
            return;
        case SubmenuFill::ToolbarSize:
            add_toolbar_sizes(sub, entry.command);
            return;
        case SubmenuFill::CanvasColour:
            add_canvas_colours(sub, entry.command);
            return;
        default:
            break;
        }
        const std::function<void(QMenu*)> fill = w.commands().fill(entry.command);
        if (!fill) {
            disable_unbuilt(sub, entry.command);
            return;
        }
        // Once fills now and EachShow fills at every opening; any other mode that gets this far
        // does both. The submenu is not cleared here between openings, so a fill that runs again
        // must replace its old entries itself.
        if (entry.fill != SubmenuFill::EachShow) fill(sub);
        if (entry.fill != SubmenuFill::Once) {
            MainWindow* window = &w;
            const QString text = entry.text;
            QObject::connect(sub, &QMenu::aboutToShow, &w,
                             [window, sub, text, fill] { run_menu_action(*window, text, [&] { fill(sub); }); });
        }
    }

    /// A submenu whose operation is not built: disabled, saying why.
    static void disable_unbuilt(QMenu* sub, CommandId command) {
        sub->setEnabled(false);
        // The tooltip goes on the menu's action, since that is the item the parent menu shows.
        sub->menuAction()->setToolTip(not_built_reason(command));
    }

    /// Connects an exclusive entry to the choice operation with its key.
    void connect_choice(QAction* action, const CommandTable::Choose& choose, const QString& key) {
        // Without a choice operation the entry stays visible but cannot be picked.
        if (!choose) {
            action->setEnabled(false);
            return;
        }
        MainWindow* window = &w;
        const QString text = action->text();
        QObject::connect(action, &QAction::triggered, &w,
                         [window, choose, key, text] { run_menu_action(*window, text, [&] { choose(key); }); });
    }

    void add_toolbar_sizes(QMenu* sub, CommandId command) {
        sub->setToolTipsVisible(true);
        ToolbarMenuEntries& kept = w.toolbars().menu_entries();
        kept.size_group = new QActionGroup(sub);
        kept.size_group->setExclusive(true);
        // The kept map is emptied first, so it holds only actions of this build.
        kept.size_actions.clear();
        const CommandTable::Choose choose = w.commands().choice(command);
        for (const ToolbarSizeChoice& choice : TOOLBAR_SIZE_CHOICES) {
            const QString& key = choice.key;
            QAction* action = sub->addAction(choice.name);
            action->setCheckable(true);
            // Compared by key, so at most the entry of the current size mode starts checked.
            action->setChecked(key == w.toolbars().size_mode());
            action->setToolTip(key == QLatin1String("auto") ? SIZE_AUTO_TIP : SIZE_FIXED_TIP);
            kept.size_group->addAction(action);
            kept.size_actions[key] = action;
            connect_choice(action, choose, key);
        }
    }

    void add_canvas_colours(QMenu* sub, CommandId command) {
        sub->setToolTipsVisible(true);
        w.menu_bar_entries().canvas_bg_group = new QActionGroup(sub);
        w.menu_bar_entries().canvas_bg_group->setExclusive(true);
        w.menu_bar_entries().canvas_bg_actions.clear();
        const CommandTable::Choose choose = w.commands().choice(command);
        // The automatic entry comes first and has no colour; the presets follow in their own
        // order.
        std::vector<std::pair<std::optional<QString>, QString>> choices = {{std::nullopt, CANVAS_AUTO}};
        for (const auto& [name, colour] : canvas_presets())
            choices.emplace_back(QString::fromStdString(colour), QString::fromStdString(name));
        for (const auto& [colour, name] : choices) {
            QAction* action = sub->addAction(name);
            action->setCheckable(true);
            if (colour) action->setIcon(colour_swatch(*colour));
            action->setToolTip(CANVAS_TIP);
            // Two empty optionals compare equal, so the automatic entry is checked when there is
            // no override. An override that matches no preset leaves every entry unchecked.
            action->setChecked(colour == w.theme().canvas_bg_override());
            w.menu_bar_entries().canvas_bg_group->addAction(action);
            w.menu_bar_entries().canvas_bg_actions.emplace_back(colour, action);
            // The operation takes a plain string, so the automatic entry passes a default QString,
            // while canvas_bg_actions keeps the empty optional.
            connect_choice(action, choose, colour.value_or(QString()));
        }
    }
};

} // namespace

// Goes through text because a setting may come back as a bool or a string. true, "TRUE" and 1
// count as on; anything else, including a missing value, is off.
bool grid_setting_on(const QVariant& stored) {
    const QString text = stored.toString().toLower();
    return text == QLatin1String("true") || text == QLatin1String("1");
}

bool grid_shown_at_start() {
    QSettings settings(SETTINGS_ORGANISATION, SETTINGS_APPLICATION);
    const QVariant stored = settings.value(QStringLiteral("view/grid"), QStringLiteral("false"));
    // The status is read after the value, so a failed read counts as grid off.
    return settings.status() == QSettings::NoError && grid_setting_on(stored);
}

bool dock_shown(const QMainWindow& window, const QString& object_name) {
    const auto* dock = window.findChild<QDockWidget*>(object_name);
    // isHidden, not isVisible: before the window is first shown, isVisible is false even for docks
    // that will appear. A dock that is not found counts as not shown.
    return dock && !dock->isHidden();
}

QAction* MainWindow::make_action(const QString& text, const QString& shortcut, std::function<void()> handler) {
    auto* action = new QAction(text, this);
    if (!shortcut.isEmpty()) action->setShortcut(QKeySequence(shortcut));
    // The action belongs to the window, and so does the connection's context. An empty handler
    // gives an action that does nothing when triggered.
    connect(action, &QAction::triggered, this, [this, text, run = std::move(handler)] {
        if (run) run_menu_action(*this, text, run);
    });
    return action;
}

void MainWindow::build_menus(const ConvertFeatures& features) {
    MenuBuilder builder(*this);
    for (const MenuSpec& spec : menu_tables(features)) {
        QMenu* menu = menuBar()->addMenu(spec.title);
        builder.add_entries(menu, spec.entries);
        // Found by its title, so this text must equal the one in the menu tables, or the sync
        // before each opening is lost without an error.
        if (spec.title == QLatin1String("ブロック(&B)")) {
            if (std::function<void()> sync = commands_.call(CommandId::sync_panel_actions))
                connect(menu, &QMenu::aboutToShow, this, sync);
        }
    }

    // The grid: drawn when its stored check says so, which tools snap to it,
    // its stored snap state and pitch.
    if (menu_entries.act_grid) viewport->grid_enabled = menu_entries.act_grid->isChecked();
    // The filter is installed only when the query is built. It asks again on each call, so no
    // answer is kept.
    if (commands_.built(CommandId::grid_snap_applies))
        viewport->grid_snap_filter = [this] { return commands_.query(CommandId::grid_snap_applies, true); };
    // Runs after the menus are built, so the entries exist by the time the settings are loaded.
    if (std::function<void()> load = commands_.call(CommandId::load_grid_snap_settings)) load();

    if (!capabilities().has_opengl) {
        // Used without a null test, so the menu tables must contain the entry that fills
        // act_opengl.
        menu_entries.act_opengl->setEnabled(false);
        menu_entries.act_opengl->setText(OPENGL_UNAVAILABLE);
    }
    // Copies the menu's state to the status bar once, at the end, when the entry has its first
    // state.
    status_bar().gpu_label()->setChecked(menu_entries.act_opengl->isChecked());
}

} // namespace pelmio
