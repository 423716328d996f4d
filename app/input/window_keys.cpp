// The keys that reach the window after no focused widget used them, the
// canvas's double click and its right-click menu. Together they finish,
// cancel and repeat tools: Enter, Space, Esc and a right click on empty
// space finish a polyline, spline or double line with the points so far.
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

#include "app/canvas/context_menu.h"
#include "app/selection/object_gesture.h"
#include "app/hiding/temp_hide_controller.h"
#include "app/main_window.h"
#include "app/status_bar.h"
#include "core/base/log.h"

namespace pelmio {
namespace {

// The null QChar that keyPressEvent passes for a key without exactly one character fails both
// ranges, so such a key never counts as a digit.
bool is_digit_char(QChar c) {
    // Full-width digits come from a Japanese input method left in full-width mode.
    return (c >= u'0' && c <= u'9') || (c >= u'\uFF10' && c <= u'\uFF19');
}

/// A character that opens the spacing entry of the double line.
bool starts_spacing(QChar c) { return is_digit_char(c) || c == u'.' || c == u'(' || c == u'（'; }

/// A character that opens the input box beside the cursor.
bool starts_point_input(QChar c) {
    // This set holds what starts_spacing takes plus the minus, the < and both widths of @. The
    // minus and the < count in half width only.
    return is_digit_char(c) || c == u'.' || c == u'-' || c == u'<' || c == u'(' || c == u'（' || c == u'＠' ||
           c == u'@';
}

// _finish_multipoint_tool finishes the same three modes on Enter, so a new shape mode has to be
// added in both places.
bool is_shape_way(ToolMode mode) {
    return mode == ToolMode::SELECT_FENCE || mode == ToolMode::SELECT_WPOLY || mode == ToolMode::SELECT_CPOLY;
}

// The comparison is exact and case-sensitive; an ATTRIB, for example, is not text here.
bool is_text_type(const std::string& type) { return type == "TEXT" || type == "MTEXT"; }

} // namespace

// Run this once, after the viewport exists: a second call would connect the signal again, and one
// double click would then run the handler twice.
void MainWindow::_init_keys() {
    connect(viewport, &CadViewport::point_double_clicked, this, &MainWindow::_on_point_double_clicked);
}

// The name is read before the switch because tool_mode is SELECT afterwards and the message must
// name the mode that was left. Unlike the general Esc path, this one does not clear
// selected_entities.
void MainWindow::_cancel_select_way() {
    const QString name = tool_display_name(tool_mode);
    _set_tool(ToolMode::SELECT);
    viewport->_otrack_clear();
    status->showMessage(QStringLiteral("%1を中止しました — いまの選択はそのままです").arg(name), 4000);
}

// The tests run from most to least specific: Esc, the function keys, typed characters, the
// finishing keys, select all. Each branch that uses the key returns, and what is left goes to the
// base class.
void MainWindow::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const std::size_t points = _tool_points().size();
    const QString text = event->text();
    const QChar typed = text.size() == 1 ? text.at(0) : QChar();

    if (key == Qt::Key_Escape) {
        // A running object gesture gets Esc first. If it reports that it dropped something, the
        // tool stays as it is; if it had nothing to drop or threw, the same key press goes on to
        // cancel the tool.
        if (viewport->object_gesture) {
            bool dropped = false;
            try {
                dropped = viewport->object_gesture->cancel();
            } catch (const std::exception& e) {
                log_line("keys", std::string("the object gesture could not be cancelled: ") + e.what());
            }
            if (dropped) return;
        }
        // This must come before the general path, which would empty the selection that these modes
        // are meant to add to.
        if (is_select_way(tool_mode)) {
            _cancel_select_way();
            return;
        }
        QString double_line_failure;
        // Points placed so far become an entity if there are enough of them: two for a polyline or
        // double line, three for a spline. With two spline points nothing is finalized and the
        // tool is simply left.
        if (tool_mode == ToolMode::POLYLINE && points >= 2) {
            _finalize_polyline();
        } else if (tool_mode == ToolMode::SPLINE && points >= 3) {
            _finalize_spline();
        } else if (tool_mode == ToolMode::DOUBLE_LINE && points >= 2) {
            // The reason for the failure is in the status bar at this moment. It is kept here
            // because the tool switch below may write over it.
            if (!tool_delegates->finalize_double_line(false)) double_line_failure = status->currentMessage();
        }
        progress._text_pending.reset();
        progress._block_pending.reset();
        if (DocumentContext* ctx = _ctx()) ctx->selected_entities.clear();
        _set_tool(ToolMode::SELECT);
        if (ToolPreview* preview = viewport->tool_preview()) preview->clear();
        viewport->_otrack_clear();
        // Shown last, so that no message from the steps above covers the reason for the failure.
        if (!double_line_failure.isEmpty()) status->showMessage(double_line_failure, 8000);
        return;
    }

    const std::optional<QString> toggle = key == Qt::Key_F3    ? std::optional<QString>(QStringLiteral("_toggle_snap"))
                                          : key == Qt::Key_F10 ? std::optional<QString>(QStringLiteral("_toggle_polar"))
                                          : key == Qt::Key_F11 ? std::optional<QString>(QStringLiteral("_toggle_otrack"))
                                                               : std::nullopt;
    if (toggle) {
        // The key counts as used even when the action is missing, so it does not travel on to the
        // base class.
        if (const std::function<void()> action = _command_action(*toggle)) action();
        else log_line("keys", "the switch behind the key is not available: " + toggle->toStdString());
        return;
    }

    // Spacing can be typed only before the first point. If the delegate declines the character,
    // the next test cannot take it either, since that one needs at least one point.
    if (tool_mode == ToolMode::DOUBLE_LINE && points == 0 && starts_spacing(typed) &&
        tool_delegates->double_line_type_width(QString(typed)))
        return;

    // With a line's first point placed, typing 5 opens the box and hands it the 5, so the
    // character that opened it is not lost. While the box is visible this branch stays out of the
    // way.
    if (viewport->dyn_input_enabled && points >= 1 && tool_mode != ToolMode::SELECT && !_dyn_visible() &&
        starts_point_input(typed)) {
        _start_dyn_input(QString(typed));
        return;
    }

    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        // The shapes and selection ways an empty Enter in the input box finishes too.
        if (_finish_multipoint_tool()) return;
        // The choice is made first and run afterwards; an empty function means that this mode has
        // nothing for the key to do.
        const auto other = [&]() -> std::function<void()> {
            switch (tool_mode) {
            case ToolMode::DIM_CONTINUE:
            case ToolMode::DIM_BASELINE: return [this] { tool_delegates->dim_chain_reselect(); };
            case ToolMode::DIM_ORDINATE: return [this] { tool_delegates->ord_pick_base_start(); };
            case ToolMode::PLINE_ADD_VERTEX:
                if (progress._pe_add) return [this] { tool_delegates->pline_add_vertex_commit(); };
                break;
            case ToolMode::SELECT:
                if (points == 0 && _last_command_tool)
                    return [this] {
                        // The mode is copied before activation, so the message names the repeated
                        // tool even if activating it changes _last_command_tool.
                        const ToolMode repeat = *_last_command_tool;
                        if (_activate_tool(repeat))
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
        // Space ends here even when it did nothing, while an unused Enter goes on to the base
        // class.
        if (key == Qt::Key_Space) return;
    }

    if (event->matches(QKeySequence::SelectAll)) {
        if (const std::function<void()> action = _command_action(QStringLiteral("_select_all"))) action();
        else log_line("keys", "select all is not available yet");
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::_on_point_double_clicked(double wx, double wy) {
    if (!has_open_drawing() || (tool_mode != ToolMode::SELECT && tool_mode != ToolMode::STRETCH)) return;
    // The hit test comes first, so a double click on empty space returns before plain_pick can
    // touch the selection.
    if (!tool_delegates->pick_entity(wx, wy)) return;
    tool_delegates->plain_pick(wx, wy);
    DocumentContext* ctx = _ctx();
    if (!ctx || ctx->selected_entities.empty()) return;
    // Taken after plain_pick, so this is the head of the updated selection. The local copy of the
    // pointer does not depend on the list staying unchanged while an editor runs.
    const dxf::EntityPtr first = ctx->selected_entities.front();
    std::string type;
    try {
        type = first->dxftype();
    } catch (const std::exception& e) {
        log_line("keys", std::string("the double-clicked entity could not be read: ") + e.what());
        return;
    }
    if (is_text_type(type)) {
        tool_delegates->edit_text_entity(first);
        return;
    }
    if (type == "DIMENSION") {
        tool_delegates->edit_dimension_entity(first);
        return;
    }
    // In STRETCH, texts and dimensions still open their editors above; for other types there is
    // nothing left to switch to.
    if (tool_mode != ToolMode::SELECT) return;
    _set_tool(ToolMode::STRETCH);
    status->showMessage(
        QStringLiteral("ダブルクリック → [伸縮]: グリップ/辺をドラッグ | グリップをクリックで数値入力"), 5000);
}

// True means that the click was used up and no menu follows. Below the point minimum the tool goes
// on and the menu opens: a spline with two points returns false, with three it is finalized.
bool MainWindow::_right_click_finishes() {
    const std::size_t points = _tool_points().size();
    switch (tool_mode) {
    case ToolMode::POLYLINE:
        if (points < 2) return false;
        _finalize_polyline();
        return true;
    case ToolMode::SPLINE:
        if (points < 3) return false;
        _finalize_spline();
        return true;
    case ToolMode::MEASURE_AREA:
        if (points < 1) return false;
        tool_delegates->area_close();
        return true;
    case ToolMode::DIM_CONTINUE:
    case ToolMode::DIM_BASELINE: tool_delegates->dim_chain_finish(); return true;
    case ToolMode::DOUBLE_LINE:
        if (points < 2) return false;
        tool_delegates->finalize_double_line(false);
        return true;
    default:
        if (!is_shape_way(tool_mode) || points < 1) return false;
        tool_delegates->select_shape_finish();
        return true;
    }
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    QWidget* canvas = viewport->viewport();
    // The event position is global, so it is mapped into the canvas before the test. Clicks on
    // toolbars or panels keep the default menu of QMainWindow.
    if (!canvas->rect().contains(canvas->mapFromGlobal(event->globalPos()))) {
        QMainWindow::contextMenuEvent(event);
        return;
    }
    event->accept();
    // The flag is cleared as it is read, so it holds back one menu and the next right click works
    // normally.
    if (viewport->right_click_snapped()) {
        viewport->clear_right_click_snapped();
        return;
    }
    // A right press or release on an object belongs to its gesture, which opens the details itself.
    if (auto* gesture = dynamic_cast<WindowObjectGesture*>(viewport->object_gesture);
        gesture && gesture->take_menu_consumed())
        return;
    if (_right_click_finishes()) return;
    _canvas_context_menu(event->globalPos());
}

QMenu* MainWindow::_build_canvas_context_menu(QWidget* parent) {
    // Dead entities go before the selection is copied; otherwise the facts would count them and
    // offer entries for them.
    _prune_dead_selection();
    DocumentContext* ctx = _ctx();
    const std::vector<EntityPtr> selection = ctx ? ctx->selected_entities : std::vector<EntityPtr>{};
    const bool has_selection = !selection.empty();
    const long long hidden = ctx ? static_cast<long long>(temp_hide().temp_hidden_count()) : 0;
    const ContextFacts facts =
        context_facts(selection, hidden, has_selection && tool_delegates->selection_in_group());

    // A std::function is used because the lambda calls itself for submenus. It captures by
    // reference, which holds because it runs only inside this method; the slots connected below
    // outlive the method and therefore capture values.
    const std::function<void(QMenu*, const std::vector<ContextItem>&)> fill = [&](QMenu* menu,
                                                                                const std::vector<ContextItem>& items) {
        for (const ContextItem& item : items) {
            switch (item.kind) {
            case ContextItem::Kind::Separator: menu->addSeparator(); break;
            case ContextItem::Kind::Header: menu->addAction(item.text)->setEnabled(false); break;
            case ContextItem::Kind::Submenu: fill(menu->addMenu(item.text), item.children); break;
            case ContextItem::Kind::Entry: {
                QAction* action = menu->addAction(item.text);
                // An item with a tool is handled completely here, and its handler is not looked
                // at.
                if (item.tool) {
                    const ToolMode mode = *item.tool;
                    if (item.activate) connect(action, &QAction::triggered, this, [this, mode] { _activate_tool(mode); });
                    else connect(action, &QAction::triggered, this, [this, mode] { _set_tool(mode); });
                    action->setEnabled(item.enabled);
                    break;
                }
                const std::function<void()> run = item.handler.isEmpty() ? nullptr : _command_action(item.handler);
                // An entry whose command cannot be found stays in the menu greyed out, with
                // nothing connected to it.
                action->setEnabled(item.enabled && run);
                if (!run) break;
                const bool focus_canvas = item.focus_canvas;
                connect(action, &QAction::triggered, this, [this, run, focus_canvas] {
                    // Focus moves before the command runs, so that a command that sets focus
                    // itself has the last word.
                    if (focus_canvas) viewport->setFocus(Qt::OtherFocusReason);
                    run();
                });
                break;
            }
            }
        }
    };
    auto* menu = new QMenu(parent);
    fill(menu, canvas_context_items(facts));
    return menu;
}

void MainWindow::_canvas_context_menu(const QPoint& global_pos) {
    QMenu* menu = _build_canvas_context_menu(this);
    // A hook replaces the blocking exec. It must not keep the menu, which is scheduled for
    // deletion as soon as the hook returns.
    if (context_menu_hook) {
        context_menu_hook(*menu, global_pos);
        menu->deleteLater();
        return;
    }
    menu->exec(global_pos);
    // The menu is a child of the window, so without this each right click would leave one more
    // menu alive until the window closes.
    menu->deleteLater();
}

} // namespace pelmio
