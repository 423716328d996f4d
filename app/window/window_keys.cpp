// The keys that reach the window after no focused widget used them, the
// canvas's double click and its right-click menu. Together they finish,
// cancel and repeat tools: Enter, Space, Esc and a right click on empty
// space finish a polyline or spline with the points so far.
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

#include "app/dimensions/dimension_edit_controller.h"
#include "app/double_line/double_line_tool.h"
#include "app/input/dynamic_input_controller.h"
#include "app/menus/context_menu.h"
#include "app/command_table/command_table.h"
#include "app/window/picking_controller.h"
#include "app/selection/object_gesture.h"
#include "app/selection/selection_ways_controller.h"
#include "app/groups/groups_controller.h"
#include "app/hiding/temp_hide_controller.h"
#include "app/window/main_window.h"
#include "app/text/text_edit_controller.h"
#include "app/text/text_pending.h"
#include "app/support/status_bar.h"
#include "core/base/log.h"

namespace pelmio {
namespace {

// Narrower than QChar::isDigit, which takes digits of other scripts too. For example, U+FF15
// (full-width 5) passes and an Arabic-Indic five does not.
bool is_digit_char(QChar c) {
    // Full-width digits come from a Japanese input method left in full-width mode.
    return (c >= u'0' && c <= u'9') || (c >= u'\uFF10' && c <= u'\uFF19');
}

/// A character that opens the input box beside the cursor.
bool starts_point_input(QChar c) {
    // A null character matches none of these, so a key without exactly one character of text never
    // opens the box.
    return is_digit_char(c) || c == u'.' || c == u'-' || c == u'<' || c == u'(' || c == u'（' || c == u'＠' ||
           c == u'@';
}

} // namespace

void MainWindow::init_keys() {
    connect(viewport, &CadViewport::point_double_clicked, this, &MainWindow::on_point_double_clicked);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // The order of the branches decides who gets a key: Esc, the function keys, the wall spacing,
    // the input box, Enter and Space, then select all. A branch that uses the key returns, and
    // what is left goes to QMainWindow.
    const int key = event->key();
    const std::size_t points = tool_points().size();
    const QString text = event->text();
    const QChar typed = text.size() == 1 ? text.at(0) : QChar();

    if (key == Qt::Key_Escape) {
        if (viewport->object_gesture) {
            bool dropped = false;
            try {
                // An object gesture in progress gets Esc first. If it was dropped, the tool and
                // the selection stay untouched; if cancel throws, dropped stays false and Esc goes
                // on to act on the tool.
                dropped = viewport->object_gesture->cancel();
            } catch (const std::exception& e) {
                log_line("keys", std::string("the object gesture could not be cancelled: ") + e.what());
            }
            if (dropped) return;
        }
        // A selection way has its own cancel, so the general clean-up below is not reached for it.
        if (is_select_way(tool_mode_)) {
            selection_ways().cancel_select_way();
            return;
        }
        // Esc keeps an unfinished wall as drawn so far; the tool leaves itself.
        if (tool_mode_ == ToolMode::DOUBLE_LINE)
            if (auto* walls = dynamic_cast<DoubleLineTool*>(tools_.find(tool_mode_))) {
                // The same clean-up as the general path below, but without the switch to SELECT.
                // If the cast fails, control falls through to that path.
                if (DocumentContext* ctx = context()) ctx->selected_entities.clear();
                walls->end();
                if (ToolPreview* preview = viewport->tool_preview()) preview->clear();
                viewport->_otrack_clear();
                return;
            }
        // Esc keeps an unfinished polyline or spline as drawn so far.
        if (tool_mode_ == ToolMode::POLYLINE || tool_mode_ == ToolMode::SPLINE)
            if (Tool* tool = tools_.find(tool_mode_)) tool->finish();
        // The result of finish is not looked at: Esc leaves the tool whether or not a shape was
        // kept.
        if (DocumentContext* ctx = context()) ctx->selected_entities.clear();
        set_tool(ToolMode::SELECT);
        if (ToolPreview* preview = viewport->tool_preview()) preview->clear();
        viewport->_otrack_clear();
        return;
    }

    // CommandId::none marks a key that is no switch, which lets the later branches see it.
    const CommandId toggle = key == Qt::Key_F3    ? CommandId::toggle_snap
                             : key == Qt::Key_F10 ? CommandId::toggle_polar
                             : key == Qt::Key_F11 ? CommandId::toggle_otrack
                                                  : CommandId::none;
    if (toggle != CommandId::none) {
        // The key is used up even when its command is missing; the log then holds the only trace
        // of it.
        if (const std::function<void()> action = commands_.call(toggle)) action();
        else log_line("keys", "the switch behind the key is not available: " + std::string(command_name(toggle)));
        return;
    }

    // Before the first point of a wall, a number typed on the canvas is its spacing.
    if (tool_mode_ == ToolMode::DOUBLE_LINE && points == 0)
        if (auto* walls = dynamic_cast<DoubleLineTool*>(tools_.find(tool_mode_)); walls && walls->type_width(text)) return;

    // The box opens only once a point is placed, a tool other than SELECT is active and the box is
    // not already showing. The typed character is handed over, so pressing 5 starts the box with
    // "5" and the keystroke is not lost.
    if (viewport->dyn_input_enabled && points >= 1 && tool_mode_ != ToolMode::SELECT && !dyn_input().dyn_visible() &&
        starts_point_input(typed)) {
        dyn_input().start_dyn_input(QString(typed));
        return;
    }

    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        // The shapes and selection ways an empty Enter in the input box finishes too.
        if (finish_multipoint_tool()) return;
        // Yields the action to run, or an empty function if there is none. Only SELECT has one:
        // repeating the last command, provided no point is placed and a tool is remembered.
        const auto other = [&]() -> std::function<void()> {
            switch (tool_mode_) {
            case ToolMode::SELECT:
                if (points == 0 && last_command_tool)
                    return [this] {
                        const ToolMode repeat = *last_command_tool;
                        // The message appears only if activate_tool reports success.
                        if (activate_tool(repeat))
                            status->showMessage(
                                QStringLiteral("↻ 直前コマンド反復: %1").arg(tool_display_name(repeat)), 2000);
                    };
                break;
            default: break;
            }
            return {};
        }();
        if (other) {
            other();
            return;
        }
        // An unused Space stops here, while an unused Enter goes on to the base class.
        if (key == Qt::Key_Space) return;
    }

    // Matches the platform's own shortcut for select all, not a fixed key pair. The key is used up
    // even if the command is missing.
    if (event->matches(QKeySequence::SelectAll)) {
        if (const std::function<void()> action = commands_.call(CommandId::select_all)) action();
        else log_line("keys", "select all is not available yet");
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::on_point_double_clicked(double wx, double wy) {
    // Double clicks are ignored in tools other than these two.
    const bool selecting = tool_mode_ == ToolMode::SELECT || tool_mode_ == ToolMode::STRETCH;
    if (!has_open_drawing() || !selecting) return;
    // Only looks up what lies under the point. The selection changes with pick_entity further
    // down, so a click that is turned away before that leaves it alone.
    const EntityPtr under = picking().entity_at(wx, wy);
    if (!under) return;
    // Text is tested before the mode, so it opens for editing in SELECT and STRETCH alike.
    if (is_text_entity(under)) {
        picking().pick_entity(wx, wy);
        text_edit().edit_text_entity(under);
        return;
    }
    // In STRETCH only a dimension answers: other objects keep their grips.
    if (tool_mode_ == ToolMode::STRETCH && under->dxftype() != "DIMENSION") return;
    picking().pick_entity(wx, wy);
    const DocumentContext* ctx = context();
    if (!ctx || ctx->selected_entities.empty()) return;
    // From here the selection decides, not the entity under the point, because the pick may have
    // put something else first.
    if (const EntityPtr first = ctx->selected_entities.front(); first && first->dxftype() == "DIMENSION") {
        dimension_edit().edit_dimension_entity(first);
        return;
    }
    // Reached in STRETCH only if the pick gave no dimension; the tool is already the right one
    // then. From SELECT the click leads on to the grips.
    if (tool_mode_ != ToolMode::SELECT) return;
    set_tool(ToolMode::STRETCH);
    status->showMessage(
        QStringLiteral("ダブルクリック → [伸縮]: グリップ/辺をドラッグ | グリップをクリックで数値入力"), 5000);
}

bool MainWindow::right_click_finishes() {
    // The vertex tool's finish puts the vertex on the edge for Enter alone; a
    // right click on nothing keeps the canvas menu there.
    if (tool_mode_ == ToolMode::PLINE_ADD_VERTEX) return false;
    // The tool's answer is passed on; true makes contextMenuEvent hold the canvas menu back.
    if (Tool* tool = tools_.find(tool_mode_)) return tool->right_finish();
    return false;
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    QWidget* canvas = viewport->viewport();
    // The position is tested in canvas coordinates. A click elsewhere goes to QMainWindow, which
    // can offer its own menu for docks and toolbars.
    if (!canvas->rect().contains(canvas->mapFromGlobal(event->globalPos()))) {
        QMainWindow::contextMenuEvent(event);
        return;
    }
    event->accept();
    // The flag is cleared as it is used, so it holds back this one menu and not the next.
    if (viewport->right_click_snapped()) {
        viewport->clear_right_click_snapped();
        return;
    }
    // A right press or release on an object belongs to its gesture, which opens the details itself.
    if (auto* gesture = dynamic_cast<WindowObjectGesture*>(viewport->object_gesture);
        gesture && gesture->take_menu_consumed())
        return;
    // Finishing comes after the snap and gesture checks, so a click that belongs to either of them
    // does not end a shape.
    if (right_click_finishes()) return;
    show_canvas_context_menu(event->globalPos());
}

QMenu* MainWindow::build_canvas_context_menu(QWidget* parent) {
    // Dead entries go first, because the facts that shape the menu are taken from the selection.
    prune_dead_selection();
    DocumentContext* ctx = context();
    const std::vector<EntityPtr> selection = ctx ? ctx->selected_entities : std::vector<EntityPtr>{};
    const bool has_selection = !selection.empty();
    const long long hidden = ctx ? static_cast<long long>(temp_hide().temp_hidden_count()) : 0;
    // The group names are asked for only when something is selected, thanks to the short circuit.
    const ContextFacts facts =
        context_facts(selection, hidden, has_selection && !groups().group_names_of_selection().empty());

    // Held in a std::function because it calls itself for submenus. Capturing by reference works
    // since it runs only inside this method; the click handlers it connects copy what they need.
    const std::function<void(QMenu*, const std::vector<ContextItem>&)> fill = [&](QMenu* menu,
                                                                                const std::vector<ContextItem>& items) {
        for (const ContextItem& item : items) {
            switch (item.kind) {
            case ContextItem::Kind::Separator: menu->addSeparator(); break;
            case ContextItem::Kind::Header: menu->addAction(item.text)->setEnabled(false); break;
            case ContextItem::Kind::Submenu: fill(menu->addMenu(item.text), item.children); break;
            case ContextItem::Kind::Entry: {
                QAction* action = menu->addAction(item.text);
                // A tool entry needs no command lookup: it is connected straight to the window and
                // leaves the switch early.
                if (item.tool) {
                    const ToolMode mode = *item.tool;
                    if (item.activate) connect(action, &QAction::triggered, this, [this, mode] { activate_tool(mode); });
                    else connect(action, &QAction::triggered, this, [this, mode] { set_tool(mode); });
                    action->setEnabled(item.enabled);
                    break;
                }
                const std::function<void()> run = commands_.call(item.command);
                // Both are needed: the item must be enabled for this selection and its command
                // must be built.
                action->setEnabled(item.enabled && run);
                if (!run) {
                    action->setToolTip(not_built_reason(item.command));
                    break;
                }
                // Copied out, because the item list may be gone by the time the entry is clicked.
                const bool focus_canvas = item.focus_canvas;
                connect(action, &QAction::triggered, this, [this, run, focus_canvas] {
                    if (focus_canvas) text_edit().canvas_clipboard(run);
                    else run();
                });
                break;
            }
            }
        }
    };
    auto* menu = new QMenu(parent);
    menu->setToolTipsVisible(true);
    fill(menu, canvas_context_items(facts));
    return menu;
}

void MainWindow::show_canvas_context_menu(const QPoint& global_pos) {
    QMenu* menu = build_canvas_context_menu(this);
    dialogs_->show_menu(*menu, global_pos);
    // Deleted later, not at once, so that work still pending for the menu or its actions can
    // finish first.
    menu->deleteLater();
}

} // namespace pelmio
