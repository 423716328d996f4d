// Selections by condition: select all, select similar, quick select and
// invert. They change only the active document's selection and the status
// bar: no command, no undo entry, no change mark.
#include "app/selection/quick_select_controller.h"

#include <QStatusBar>

#include "app/command_table/command_table.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/pick_access.h"
#include "app/host/selection_access.h"
#include "app/host/status_sink.h"
#include "app/support/qt_text.h"
#include "app/selection/quick_select_dialog.h"
#include "app/selection/select_support.h"
#include "core/base/log.h"
#include "modules/geom/select_filter/by_condition.h"

namespace pelmio {
namespace {

const QString ESC_HINT = QStringLiteral(" | Esc: 選択解除");
const QString NO_DRAWING = QStringLiteral("図面がありません");

const std::vector<EntityPtr>& model_entities(const dxf::Document& doc) { return doc.modelspace().space().entities(); }

/// The active document with its selection pruned, or null after "図面がありません".
DocumentContext* ready_for_selection(DocumentAccess& documents, SelectionAccess& selection, StatusSink& status) {
    DocumentContext* ctx = documents.context();
    if (!ctx || !documents.document()) {
        status.show_status(NO_DRAWING, 3000);
        return nullptr;
    }
    // Done before the callers test the selection for being empty, so that they judge the pruned
    // list and not the earlier one.
    selection.prune_dead_selection();
    return ctx;
}

} // namespace

QuickSelectController::QuickSelectController(DocumentAccess& documents, SelectionAccess& selection, PickAccess& picking,
                                             StatusSink& status, DialogHost& dialogs)
    : documents_(documents), selection_(selection), picking_(picking), status_(status), dialogs_(dialogs) {}

// The handlers capture this controller by pointer, so it has to stay alive for as long as the
// table can run them.
void QuickSelectController::register_commands(CommandTable& table) {
    table.add_run(CommandId::select_all, [this] { select_all(); });
    table.add_run(CommandId::select_similar, [this] { select_similar(); });
    table.add_run(CommandId::quick_select, [this] { quick_select(); });
    table.add_run(CommandId::invert_selection, [this] { invert_selection(); });
}

// Writes the selection list of the document itself and then has the visuals redrawn, where the
// other commands go through set_selection. Without a drawing it returns silently.
void QuickSelectController::select_all() {
    DocumentContext* ctx = documents_.context();
    const dxf::Document* doc = documents_.document();
    if (!ctx || !doc) return;
    std::vector<EntityPtr> all;
    try {
        all = selectable_entities(model_entities(*doc), picking_.pick_layer_filter());
    } catch (const std::exception& e) {
        // The list is assigned only when the call returns, so after an exception it is still empty
        // and the branch below clears the selection, just as for a drawing with nothing
        // selectable.
        log_line("select", std::string("select all could not read the model space: ") + e.what());
    }
    if (all.empty()) {
        ctx->selected_entities.clear();
        selection_.clear_selection_visuals();
        status_.show_status(QStringLiteral("選択対象なし"), 2000);
        return;
    }
    // Counted before the move below, after which the size of the vector can no longer be relied
    // on.
    const std::size_t n = all.size();
    ctx->selected_entities = std::move(all);
    selection_.show_selection_visuals();
    status_.show_status(QStringLiteral("全選択: %1個 — ドラッグで移動 / Delete: 削除").arg(n), 3000);
}

void QuickSelectController::select_similar() {
    DocumentContext* ctx = ready_for_selection(documents_, selection_, status_);
    if (!ctx) return;
    const dxf::Document* doc = documents_.document();
    // The selected entities are the examples to compare with, so without one there is nothing to
    // look for and the message asks for it.
    if (ctx->selected_entities.empty()) {
        status_.show_status(QStringLiteral("先に手本の図形を選んでください"), 5000);
        return;
    }
    std::vector<EntityPtr> found;
    try {
        const auto [visible, frozen] = picking_.selection_scope();
        // The namespace is spelled out because the plain name would find this class's own member,
        // which takes no arguments.
        found = pelmio::select_similar(model_entities(*doc), ctx->selected_entities, visible, frozen);
    } catch (const std::exception& e) {
        log_line("select", std::string("select similar failed: ") + e.what());
        status_.show_status(QStringLiteral("類似選択ができません: ") + q(e.what()), 6000);
        return;
    }
    if (found.empty()) {
        status_.show_status(QStringLiteral("手本と同じ種類・同じレイヤの図形が、見えているレイヤにありません (選択は変えていません)"),
                            5000);
        return;
    }
    const std::size_t n = found.size();
    selection_.set_selection(found, QStringLiteral("%1 個を選びました (手本と同じ種類・同じレイヤ)").arg(grouped_count(n)) + ESC_HINT);
}

// Serves as the dialog's callback and is run again whenever the scope there changes. Exceptions
// are not caught here; the dialog catches them and goes on with an empty list.
std::vector<Signature> QuickSelectController::quick_select_signatures(const std::string& scope) {
    DocumentContext* ctx = documents_.context();
    const dxf::Document* doc = documents_.document();
    if (!ctx || !doc) return {};
    const auto [visible, frozen] = picking_.selection_scope();
    if (scope == SCOPE_SELECTION) {
        selection_.prune_dead_selection();
        return signatures(ctx->selected_entities, visible, frozen);
    }
    return signatures(model_entities(*doc), visible, frozen);
}

// Whether there is a selection is settled once, after pruning, and decides which of the dialog's
// choices are enabled. After the dialog closes, apply_quick_select looks up the document afresh,
// so no pointer from before the dialog is used after it.
void QuickSelectController::quick_select() {
    DocumentContext* ctx = ready_for_selection(documents_, selection_, status_);
    if (!ctx) return;
    QuickSelectDialog dialog(
        dialogs_.dialog_parent(), [this](const std::string& scope) { return quick_select_signatures(scope); },
        !ctx->selected_entities.empty());
    const int answer = dialogs_.exec_dialog(dialog);
    if (answer != QDialog::Accepted) return;
    apply_quick_select(dialog.condition(), dialog.how(), dialog.scope());
}

// The result is the number of matches, not the size of the new selection nor the number added or
// removed. It is 0 without a drawing, after a failure or when nothing matches; in these cases no
// new selection is set, though pruning may already have run.
std::size_t QuickSelectController::apply_quick_select(const Condition& condition, const std::string& how,
                                                      const std::string& scope) {
    DocumentContext* ctx = documents_.context();
    const dxf::Document* doc = documents_.document();
    if (!ctx || !doc) return 0;
    selection_.prune_dead_selection();
    // The selection before the change has three uses: it is the searched list in the selection
    // scope, the base that combine works on, and the size the message compares with.
    const std::vector<EntityPtr> current = ctx->selected_entities;
    std::vector<EntityPtr> found;
    try {
        const auto [visible, frozen] = picking_.selection_scope();
        // Both branches are const vectors, so the chosen one is passed on by reference and the
        // model space is not copied.
        found = filter_entities(scope == SCOPE_SELECTION ? current : model_entities(*doc), condition, visible, frozen);
    } catch (const std::exception& e) {
        log_line("select", std::string("quick select failed: ") + e.what());
        status_.show_status(QStringLiteral("条件で選択ができません: ") + q(e.what()), 6000);
        return 0;
    }
    if (found.empty()) {
        status_.show_status(QStringLiteral("条件に当てはまる図形がありません (選択は変えていません)"), 5000);
        return 0;
    }
    // The messages below report the change in size, not the matches: if 10 entities are selected,
    // 4 match and combine gives 11, the status bar says 1 was added while the function returns 4.
    // The subtractions are unsigned, so they rely on combine not shrinking the list when adding
    // and not growing it when removing.
    const std::vector<EntityPtr> chosen = combine(current, found, how);
    const QString total = grouped_count(chosen.size());
    QString message;
    if (how == HOW_ADD)
        message = QStringLiteral("%1 個を足しました — いま %2 個を選んでいます").arg(grouped_count(chosen.size() - current.size()), total);
    else if (how == HOW_REMOVE)
        message = QStringLiteral("%1 個を外しました — いま %2 個を選んでいます").arg(grouped_count(current.size() - chosen.size()), total);
    else
        message = QStringLiteral("%1 個を選びました").arg(total);
    selection_.set_selection(chosen, message + ESC_HINT);
    return found.size();
}

// An empty result is a valid outcome here, unlike in the other condition commands: when everything
// reachable was selected, the inversion leaves nothing selected. Only an exception keeps the old
// selection.
void QuickSelectController::invert_selection() {
    DocumentContext* ctx = ready_for_selection(documents_, selection_, status_);
    if (!ctx) return;
    const dxf::Document* doc = documents_.document();
    std::vector<EntityPtr> inverted;
    try {
        const auto [visible, frozen] = picking_.selection_scope();
        inverted = invert(model_entities(*doc), ctx->selected_entities, visible, frozen);
    } catch (const std::exception& e) {
        log_line("select", std::string("invert failed: ") + e.what());
        status_.show_status(QStringLiteral("選択の反転ができません: ") + q(e.what()), 6000);
        return;
    }
    // The plus binds tighter than the conditional, so the Esc hint is appended only to the message
    // that reports selected entities; with nothing selected there is nothing for Esc to clear.
    const QString message =
        inverted.empty() ? QStringLiteral("選択を反転しました — 選ぶ図形がありません (見えている図形をすべて選んでいました)")
                         : QStringLiteral("選択を反転しました — %1 個を選びました").arg(grouped_count(inverted.size())) + ESC_HINT;
    selection_.set_selection(inverted, message);
}

} // namespace pelmio
