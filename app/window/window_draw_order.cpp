/*
 * Reorders the selected entities within model space as one undoable command. The three entry
 * points end in _apply_draw_order, which checks that a move can start, filters the selection, has
 * a plan computed and runs a command built from that plan through the document's history. The
 * scene is refreshed only after the command was tried, whether it worked or threw.
 */
#include "app/window/window_draw_order.h"

#include <QInputDialog>
#include <QStringList>

#include <exception>
#include <memory>
#include <string>

#include "app/window/main_window.h"
#include "app/support/qt_text.h"
#include "app/window/scene_controller.h"
#include "app/support/status_bar.h"
#include "core/base/log.h"
#include "core/commands/draw_order_command.h"
#include "modules/draw_order/draw_order.h"

namespace pelmio {

namespace {

const QString DRAW_ORDER_TAG = QStringLiteral("[表示順序] ");

// Throws for a key the table lacks, so the direction must be checked first, as _apply_draw_order
// does.
QString label_of(std::string_view where) { return q(draw_order::WHERE_LABEL.at(std::string(where))); }

} // namespace

bool _draw_order_ready(MainWindow& w) {
    if (!w.document()) {
        w.status->showMessage(QStringLiteral("ファイルが開かれていません"), 3000);
        return false;
    }
    if (w.in_paperspace()) {
        w.status->showMessage(
            DRAW_ORDER_TAG + QStringLiteral("紙空間のレイアウトを表示中は変えられません。画面下の「モデル」タブで使ってください"), 6000);
        return false;
    }
    // Pruning comes before the emptiness test, so the test sees only what pruning left.
    w.prune_dead_selection();
    if (w.context()->selected_entities.empty()) {
        w.status->showMessage(
            DRAW_ORDER_TAG + QStringLiteral("先に［選択］で図形を選んでください（選んだ図形を、最前面または最背面へ移します）"), 5000);
        return false;
    }
    return true;
}

bool _apply_draw_order(MainWindow& w, std::string_view where) {
    // Rejected before any other work, because label_of looks the direction up later, outside any
    // try block.
    if (where != draw_order::FRONT && where != draw_order::BACK) {
        w.status->showMessage(DRAW_ORDER_TAG + QStringLiteral("行き先が分かりません: ") + q(std::string(where)), 4000);
        return false;
    }
    // Checked here as well as in _draworder_ask, since the front and back commands come here
    // directly. The context and document used below rely on it.
    if (!_draw_order_ready(w)) return false;
    DocumentContext* ctx = w.context();
    dxf::Document* doc = w.document();
    // The filtered list can be empty although the selection was not; the function then ends
    // without a message of its own.
    const std::vector<EntityPtr> selection = w.lock_exclude(ctx->selected_entities);
    if (selection.empty()) return false;

    dxf::BlockLayout& ms = doc->modelspace();
    draw_order::Plan plan;
    try {
        plan = draw_order::plan_move(ms, selection, where);
    } catch (const std::exception& e) {  // boundary: the failure is the status text
        w.status->showMessage(DRAW_ORDER_TAG + QStringLiteral("変えられませんでした: ") + q(e.what()), 8000);
        return false;
    }
    // An empty moved list means that none of the entities could be ordered. A false changed,
    // tested further down, means they already stand where they were asked to go.
    if (plan.moved.empty()) {
        w.status->showMessage(
            DRAW_ORDER_TAG + QStringLiteral("選んだ図形は、モデル空間に直接置いた図形ではないので、順を変えられません"), 6000);
        return false;
    }
    const QString label = label_of(where);
    if (!plan.changed) {
        w.status->showMessage(DRAW_ORDER_TAG + QStringLiteral("選んだ図形は、すでに%1にあります（図面は変えていません）").arg(label),
                              4000);
        return false;
    }
    // Counted before the plan is moved into the command; plan.moved can be empty afterwards.
    const std::size_t n = plan.moved.size();
    auto cmd = std::make_shared<DrawOrderCommand>(doc, std::move(plan));
    try {
        ctx->cmd_history.execute(cmd);
    } catch (const std::exception& e) {
        log_line("表示順序", std::string("the move failed and the order before is put back: ") + e.what());
        try {
            // The command owns the plan now, so the earlier order is read from there. The inner
            // try keeps a second exception from skipping the refresh and the message below.
            draw_order::apply_state(ms, cmd->plan.before);
        } catch (const std::exception& again) {
            log_line("表示順序", std::string("the order before could not be put back: ") + again.what());
        }
        w.scene().refresh();
        w.status->showMessage(DRAW_ORDER_TAG + QStringLiteral("変えられませんでした（元の順に戻しました）: ") + q(e.what()), 8000);
        return false;
    }
    w.scene().refresh();
    const QString tail =
        draw_order::can_store_table(*doc) ? QString() : QStringLiteral("・この図面の版では、図形の並び順で残します");
    // The count fills %1 first, then label and tail fill %2 and %3 together. An empty tail adds
    // nothing before the bar.
    w.status->showMessage(
        DRAW_ORDER_TAG + QStringLiteral("%1 個の図形を%2へ移しました%3 | Ctrl+Z: 戻す").arg(n).arg(label, tail), 6000);
    return true;
}

void _draworder_front(MainWindow& w) { _apply_draw_order(w, draw_order::FRONT); }

void _draworder_back(MainWindow& w) { _apply_draw_order(w, draw_order::BACK); }

void _draworder_ask(MainWindow& w) {
    // Tested before the dialog opens, so nobody is asked for a direction that cannot be used.
    if (!_draw_order_ready(w)) return;
    const QStringList choices = {QStringLiteral("最前面へ"), QStringLiteral("最背面へ")};
    QInputDialog dialog(&w);
    dialog.setWindowTitle(QStringLiteral("表示順序"));
    // This counts the whole selection, while the final message counts plan.moved, so the two
    // numbers can differ.
    dialog.setLabelText(
        QStringLiteral("選んだ図形（%1 個）を、どこへ移しますか:").arg(w.context()->selected_entities.size()));
    dialog.setComboBoxItems(choices);
    dialog.setComboBoxEditable(false);
    // Index 1 is the back, so accepting the dialog untouched sends the selection there.
    dialog.setTextValue(choices[1]);
    if (w.exec_dialog(dialog) != QDialog::Accepted) {
        w.status->showMessage(DRAW_ORDER_TAG + QStringLiteral("変更をやめました（図面は変えていません）"), 3000);
        return;
    }
    // The list is not editable, so a text other than the first choice can only be the second.
    _apply_draw_order(w, dialog.textValue() == choices[0] ? draw_order::FRONT : draw_order::BACK);
}

} // namespace pelmio
