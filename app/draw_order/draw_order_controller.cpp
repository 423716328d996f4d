// Draw order: the selection moved to the front or the back of the model
// space as one undo step, with the reason when it cannot move.
#include "app/draw_order/draw_order_controller.h"

#include <QInputDialog>
#include <QStringList>

#include <exception>
#include <memory>
#include <string>

#include "app/command_table/command_table.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/selection_access.h"
#include "app/host/status_sink.h"
#include "app/support/qt_text.h"
#include "core/history/document_context.h"
#include "core/base/log.h"
#include "core/commands/draw_order_command.h"
#include "modules/state/draw_order/draw_order.h"

namespace pelmio {

namespace {

const QString DRAW_ORDER_TAG = QStringLiteral("[表示順序] ");

// at() throws std::out_of_range for an unknown key; apply() has refused everything except FRONT
// and BACK before it calls this.
QString label_of(std::string_view where) { return q(draw_order::WHERE_LABEL.at(std::string(where))); }

} // namespace

DrawOrderController::DrawOrderController(DocumentAccess& documents, SelectionAccess& selection, SceneAccess& scene,
                                         StatusSink& status, DialogHost& dialogs)
    : documents_(documents), selection_(selection), scene_(scene), status_(status), dialogs_(dialogs) {}

// The callbacks hold this controller, so it must live as long as the table can run them.
void DrawOrderController::register_commands(CommandTable& table) {
    table.add_run(CommandId::draworder_front, [this] { front(); });
    table.add_run(CommandId::draworder_back, [this] { back(); });
    table.add_run(CommandId::draworder_ask, [this] { ask(); });
}

bool DrawOrderController::ready() {
    if (!documents_.document()) {
        status_.show_status(QStringLiteral("ファイルが開かれていません"), 3000);
        return false;
    }
    if (documents_.in_paperspace()) {
        status_.show_status(
            DRAW_ORDER_TAG + QStringLiteral("紙空間のレイアウトを表示中は変えられません。画面下の「モデル」タブで使ってください"), 6000);
        return false;
    }
    // Dead entries are dropped before the test for emptiness, so a selection whose entities are
    // all gone is reported as no selection.
    selection_.prune_dead_selection();
    if (documents_.context()->selected_entities.empty()) {
        status_.show_status(
            DRAW_ORDER_TAG + QStringLiteral("先に［選択］で図形を選んでください（選んだ図形を、最前面または最背面へ移します）"), 5000);
        return false;
    }
    return true;
}

bool DrawOrderController::apply(std::string_view where) {
    if (where != draw_order::FRONT && where != draw_order::BACK) {
        status_.show_status(DRAW_ORDER_TAG + QStringLiteral("行き先が分かりません: ") + q(std::string(where)), 4000);
        return false;
    }
    // Checked here even though ask() has done so already, because front() and back() come straight
    // to this method.
    if (!ready()) return false;
    DocumentContext* ctx = documents_.context();
    dxf::Document* doc = documents_.document();
    // Entities that the lock check excludes do not move; the rest of the selection still does. The
    // selection itself is not changed.
    const std::vector<EntityPtr> selection = documents_.lock_exclude(ctx->selected_entities);
    if (selection.empty()) return false;

    dxf::BlockLayout& ms = doc->modelspace();
    draw_order::Plan plan;
    try {
        // The plan is worked out before anything is altered, so a failure here needs no restoring.
        plan = draw_order::plan_move(ms, selection, where);
    } catch (const std::exception& e) {  // boundary: the failure is the status text
        status_.show_status(DRAW_ORDER_TAG + QStringLiteral("変えられませんでした: ") + q(e.what()), 8000);
        return false;
    }
    if (plan.moved.empty()) {
        status_.show_status(
            DRAW_ORDER_TAG + QStringLiteral("選んだ図形は、モデル空間に直接置いた図形ではないので、順を変えられません"), 6000);
        return false;
    }
    const QString label = label_of(where);
    // No command is made when the order would stay the same, for example when the only selected
    // entity is already frontmost. The history thus gets no undo step that does nothing.
    if (!plan.changed) {
        status_.show_status(DRAW_ORDER_TAG + QStringLiteral("選んだ図形は、すでに%1にあります（図面は変えていません）").arg(label),
                            4000);
        return false;
    }
    // Counted before the plan is moved into the command; afterwards the local plan can no longer
    // be relied on.
    const std::size_t n = plan.moved.size();
    auto cmd = std::make_shared<DrawOrderCommand>(doc, std::move(plan));
    try {
        // The command may fail partway, so the handler applies the order recorded in the plan's
        // before state. It reads that through cmd, which now owns the plan. If this throws too,
        // the second failure is only logged and does not leave the method.
        ctx->cmd_history.execute(cmd);
    } catch (const std::exception& e) {
        log_line("表示順序", std::string("the move failed and the order before is put back: ") + e.what());
        try {
            draw_order::apply_state(ms, cmd->plan.before);
        } catch (const std::exception& again) {
            log_line("表示順序", std::string("the order before could not be put back: ") + again.what());
        }
        scene_.refresh();
        status_.show_status(DRAW_ORDER_TAG + QStringLiteral("変えられませんでした（元の順に戻しました）: ") + q(e.what()), 8000);
        return false;
    }
    // The new order becomes visible only once the scene is refreshed; the failure path refreshes
    // as well, since entities may already have moved.
    scene_.refresh();
    // When the drawing cannot store an order table, the message adds that the order is kept by the
    // sequence of the entities themselves.
    const QString tail =
        draw_order::can_store_table(*doc) ? QString() : QStringLiteral("・この図面の版では、図形の並び順で残します");
    status_.show_status(
        DRAW_ORDER_TAG + QStringLiteral("%1 個の図形を%2へ移しました%3 | Ctrl+Z: 戻す").arg(n).arg(label, tail), 6000);
    return true;
}

void DrawOrderController::front() { apply(draw_order::FRONT); }

void DrawOrderController::back() { apply(draw_order::BACK); }

void DrawOrderController::ask() {
    // Tested before the dialog opens, so the user is not asked for a direction when nothing could
    // move.
    if (!ready()) return;
    const QStringList choices = {QStringLiteral("最前面へ"), QStringLiteral("最背面へ")};
    QInputDialog dialog(dialogs_.dialog_parent());
    dialog.setWindowTitle(QStringLiteral("表示順序"));
    // This counts the whole selection, before locked entities are taken out, so the number
    // reported after the move can be smaller.
    dialog.setLabelText(
        QStringLiteral("選んだ図形（%1 個）を、どこへ移しますか:").arg(documents_.context()->selected_entities.size()));
    dialog.setComboBoxItems(choices);
    dialog.setComboBoxEditable(false);
    dialog.setTextValue(choices[1]);
    if (dialogs_.exec_dialog(dialog) != QDialog::Accepted) {
        status_.show_status(DRAW_ORDER_TAG + QStringLiteral("変更をやめました（図面は変えていません）"), 3000);
        return;
    }
    // The list cannot be edited, so the text is one of the two choices and whatever is not the
    // first means the back.
    apply(dialog.textValue() == choices[0] ? draw_order::FRONT : draw_order::BACK);
}

} // namespace pelmio
