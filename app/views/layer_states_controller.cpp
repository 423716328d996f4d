/*
 * Saves, lists, restores, renames and deletes named snapshots of a drawing's layer properties.
 * Each operation first passes _layer_states_ready, directly or through _state_asked_for, and only
 * then uses the document. Changes to the drawing are made by command objects handed to
 * named_flow::run, and the outcome goes to the status line. A restore must also keep the layer
 * panel, the selection and the drawing target in step with the layers, so it gives its command a
 * callback for the panel. The list dialog calls the same methods as direct use does.
 */
#include "app/views/layer_states_controller.h"

#include <QMessageBox>

#include "app/command_table/command_table.h"
#include "app/layers/layer_panel.h"
#include "app/layers/layer_ops_controller.h"
#include "app/layers/layer_panel_controller.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/pick_access.h"
#include "app/host/scene_access.h"
#include "app/host/status_sink.h"
#include "app/support/qt_text.h"
#include "app/views/named_flow.h"
#include "core/base/log.h"
#include "core/commands/named_object_commands.h"
#include "modules/state/layer_states/layer_states.h"

namespace pelmio {

namespace {

// These labels head the status messages through tagged; those for saving and renaming also title
// the warning boxes.
const QString STATE_LABEL_LIST = QStringLiteral("レイヤ状態");
const QString STATE_LABEL_SAVE = QStringLiteral("レイヤ状態を保存");
const QString STATE_LABEL_RESTORE = QStringLiteral("レイヤ状態を戻す");
const QString STATE_LABEL_RENAME = QStringLiteral("レイヤ状態の名前を変える");
const QString STATE_LABEL_DELETE = QStringLiteral("レイヤ状態を削除");
using named_flow::tagged;

QSet<QString> q_names(const std::set<std::string>& names) {
    QSet<QString> out;
    for (const std::string& n : names) out.insert(q(n));
    return out;
}

// Captures without a hidden set, just to learn which layers are frozen; layer_states_save needs
// this to tell frozen layers from hidden ones.
std::set<std::string> captured_frozen_layers(const dxf::Document& doc) {
    std::set<std::string> out;
    for (const LayerProps& p : layer_states::capture(doc)) {
        if (p.frozen) out.insert(p.name);
    }
    return out;
}

// Names at most three linetypes so the status line stays short: for A, B, C, D the list reads
// "A・B・C ほか".
QString missing_linetypes_note(const std::vector<std::string>& names) {
    QStringList first;
    for (std::size_t i = 0; i < names.size() && i < 3; ++i) first << q(names[i]);
    QString list = first.join(QStringLiteral("・"));
    if (names.size() > 3) list += QStringLiteral(" ほか");
    return QStringLiteral("図面に無い線種 (%1) は、線種だけ今のまま").arg(list);
}

} // namespace

LayerStatesController::LayerStatesController(DocumentAccess& documents, SceneAccess& scene, PickAccess& picking,
                                             StatusSink& status, DialogHost& dialogs,
                                             LayerPanelController& layer_panel, LayerOpsController& layer_ops)
    : documents_(documents),
      scene_(scene),
      picking_(picking),
      status_(status),
      dialogs_(dialogs),
      layer_panel_(layer_panel),
      layer_ops_(layer_ops) {}

// Checks in order that a document is open, that model space is active and that the format is newer
// than R12, and shows the reason when one fails. Callers dereference the document after a true
// result without testing it again.
bool LayerStatesController::_layer_states_ready(const QString& label) {
    dxf::Document* doc = documents_.document();
    if (!doc) {
        status_.show_status(tagged(label, QStringLiteral("ファイルが開かれていません")), 4000);
        return false;
    }
    if (documents_.in_paperspace()) {
        status_.show_status(tagged(label, QStringLiteral("紙空間では使えません。画面下の「モデル」タブに切り替えてから使ってください")),
                                    6000);
        return false;
    }
    if (doc->dxfversion() <= dxf::R12) {
        status_.show_status(
            tagged(label, QStringLiteral("R12 形式の図面にはレイヤ状態を残せません。R2000 以降の形式で保存し直してから使ってください")),
            8000);
        return false;
    }
    // A passing check also calls on the panel, with no entities, before callers read its hidden or
    // shown layers.
    layer_panel_.layer_panel_add_new(std::vector<EntityPtr>{});
    return true;
}

// An empty result has already been explained on the status line, so callers simply return. The
// readiness check must come first because the lookup dereferences the document.
std::optional<layer_states::State> LayerStatesController::_state_asked_for(const QString& label, const QString& name) {
    if (!_layer_states_ready(label)) return std::nullopt;
    std::optional<layer_states::State> state = layer_states::get_state(*documents_.document(), name.toStdString());
    if (!state)
        status_.show_status(tagged(label, QStringLiteral("「%1」というレイヤ状態はありません").arg(name)), 5000);
    return state;
}

// Reads the states afresh at each call, so the dialog can ask again after a change. Without a
// document the list is empty.
std::vector<NamedItemsDialog::Row> LayerStatesController::_layer_state_rows() {
    std::vector<NamedItemsDialog::Row> rows;
    const dxf::Document* doc = documents_.document();
    if (!doc) return rows;
    for (const std::string& name : layer_states::list_states(*doc)) {
        const std::optional<layer_states::State> state = layer_states::get_state(*doc, name);
        if (!state) continue;
        int off = 0, frozen = 0, locked = 0;
        // The counts are independent: a layer that is both off and frozen adds one to each.
        for (const LayerProps& p : state->records) {
            off += p.on ? 0 : 1;
            frozen += p.frozen ? 1 : 0;
            locked += p.locked ? 1 : 0;
        }
        QString detail = QStringLiteral("レイヤ %1 個（非表示 %2・凍結 %3・ロック %4）")
                             .arg(state->records.size())
                             .arg(off)
                             .arg(frozen)
                             .arg(locked);
        if (!state->description.empty()) detail += QStringLiteral(" ") + q(state->description);
        // A state without layers gets a reason here, matching layer_states_restore, which refuses
        // such a state.
        const QString reason = state->records.empty() ? QStringLiteral("レイヤが 1 つも入っていません") : QString();
        rows.push_back({q(state->key), detail, reason});
    }
    return rows;
}

bool LayerStatesController::layer_states_save(std::optional<QString> name) {
    const QString& label = STATE_LABEL_SAVE;
    if (!_layer_states_ready(label)) return false;
    dxf::Document& doc = *documents_.document();
    const std::set<std::string> frozen = captured_frozen_layers(doc);
    std::set<std::string> hidden;
    // Frozen layers are left out, so that being frozen is not also recorded as being hidden. With
    // A and B hidden and B frozen, only A is passed to capture.
    for (const std::string& n : layer_ops_.layer_hidden_now()) {
        if (!frozen.count(n)) hidden.insert(n);
    }
    std::vector<LayerProps> records = layer_states::capture(doc, hidden);
    // `on` means what the canvas shows: an off layer forced on in the panel is recorded on.
    const ShownLayers shown = layer_panel_.shown_layers();
    for (LayerProps& p : records) {
        // Frozen layers are skipped, so one that the panel lists as shown is not switched on in
        // the record.
        if (!p.on && !p.frozen && shown.contains(p.name)) p.on = true;
    }
    // The records are captured before the name is asked for, and the prompt states their number.
    // Nothing in the drawing has changed yet, so giving up on the name needs no clean-up.
    const std::optional<std::string> wanted = named_flow::settle_name(
        status_, dialogs_, label, std::move(name),
        QStringLiteral("レイヤ状態の名前 (今の %1 個のレイヤの表示/非表示・凍結・ロック・色・線種・線の太さを図面に残します):")
            .arg(records.size()),
        q(layer_states::next_name(doc)), std::nullopt,
        [&doc](const std::string& n) { return layer_states::check_name(doc, n); }, QStringLiteral("残しませんでした: "),
        [this, &label](const QString& reason) { dialogs_.ask(QMessageBox::Warning, label, reason, QMessageBox::Ok); });
    if (!wanted) return false;
    // Both numbers for the final message are taken now, because the command below takes the
    // records by move.
    int off = 0;
    for (const LayerProps& p : records) off += p.on ? 0 : 1;
    const std::size_t n = records.size();
    if (!named_flow::run(documents_, status_,
                         std::make_shared<SaveLayerStateCommand>(&doc, *wanted, std::move(records)), label,
                         QStringLiteral("残せませんでした: %1")))
        return false;
    status_.show_status(
        tagged(label, QStringLiteral("「%1」を残しました (レイヤ %2 個・うち非表示 %3 個) — 表示 → レイヤの操作 → レイヤ状態を戻す で戻せます。Ctrl+Z で元に戻せます")
                          .arg(q(*wanted))
                          .arg(n)
                          .arg(off)),
        8000);
    return true;
}

// Returns true when the layers already match the state, even though no command is run; false means
// that nothing was restored and the reason was shown.
bool LayerStatesController::layer_states_restore(const QString& name) {
    const QString& label = STATE_LABEL_RESTORE;
    const std::optional<layer_states::State> state = _state_asked_for(label, name);
    if (!state) return false;
    dxf::Document& doc = *documents_.document();
    const QString key = q(state->key);
    if (state->records.empty()) {
        status_.show_status(tagged(label, QStringLiteral("「%1」にはレイヤが 1 つも入っていません (図面は変わっていません)").arg(key)),
                                    6000);
        return false;
    }
    // The plan compares the saved records with the current layers and drives everything that
    // follows: the early exits, the notes, the command and the count in the message.
    const layer_states::RestorePlan plan = layer_states::plan_restore(doc, state->records);
    if (plan.after.empty()) {
        status_.show_status(
            tagged(label, QStringLiteral("「%1」のレイヤは、どれも今の図面にありません (図面は変わっていません)").arg(key)), 6000);
        return false;
    }
    // Read before the command runs, because the command needs the panel's state from before the
    // restore.
    const std::set<std::string> before = layer_panel_.panel_hidden_layers();
    std::set<std::string> after = layer_states::hidden_after(plan, before);
    // Layers that end up frozen are added to the hidden set, so their boxes in the panel are
    // unchecked too.
    for (const LayerProps& p : plan.after) {
        if (p.frozen) after.insert(p.name);
    }
    QStringList notes;
    if (!plan.untouched_layers.empty())
        notes << QStringLiteral("残した後に作ったレイヤ %1 個はそのまま").arg(plan.untouched_layers.size());
    if (!plan.missing_layers.empty())
        notes << QStringLiteral("今の図面に無いレイヤ %1 個は飛ばしました").arg(plan.missing_layers.size());
    if (!plan.missing_linetypes.empty()) notes << missing_linetypes_note(plan.missing_linetypes);
    if (!plan.bad_values.empty())
        notes << QStringLiteral("色・線の太さが使えない値だったレイヤ %1 個は、その値だけ今のまま").arg(plan.bad_values.size());
    // Used only when the layers already match; the path that runs the command joins the notes
    // itself, after one more may have been added.
    const QString tail = notes.isEmpty() ? QString() : QStringLiteral(" | ") + notes.join(QStringLiteral(" | "));

    // With no layer to change, no command is run and so no undo step is made. The panel may still
    // differ: if it hides A and the state calls for A and B, only the checks are corrected and the
    // view is laid out again.
    if (!plan.changed()) {
        QString outcome = QStringLiteral("すでにこの状態です");
        if (after != before) {
            layer_panel_.panel()->set_hidden_layers(q_names(after));
            layer_panel_.layer_panel_remember();
            scene_.relayout(false);
            outcome = QStringLiteral("図面のレイヤはすでに同じだったので、レイヤパネルのチェックだけ合わせました");
        }
        status_.show_status(tagged(label, QStringLiteral("「%1」: %2 (図面は変わっていません)").arg(key, outcome)) + tail, 8000);
        return true;
    }
    // The command holds both hidden sets and a callback that captures this, so the controller must
    // outlive the command, which may stay in the undo history.
    auto cmd = std::make_shared<RestoreLayerStateCommand>(
        &doc, state->key, plan, before, after, [this](const std::set<std::string>& hidden) { _layer_state_panel_sync(hidden); });
    if (!named_flow::run(documents_, status_, cmd, label, QStringLiteral("戻せませんでした (図面は変わっていません): %1"))) return false;
    scene_.refresh();
    // Asked only after the command has run, because the note reads the frozen flags from the
    // document and these must already be the restored ones. The call may also move the drawing
    // target.
    const QString target_note = _layer_state_draw_target_note(after);
    if (!target_note.isEmpty()) notes << target_note;
    QString message = QStringLiteral("「%1」に戻しました (レイヤ %2 個)").arg(key).arg(plan.after.size());
    for (const QString& note : notes) message += QStringLiteral(" | ") + note;
    status_.show_status(tagged(label, message + QStringLiteral(" | Ctrl+Z で元に戻せます")), 12000);
    return true;
}

// Brings the panel in line with a given hidden set. The order matters: the set is applied first,
// frozen layers are unchecked on top of it, and only then is the result remembered. The selection
// comes last, so that it is judged by the final visibility.
void LayerStatesController::_layer_state_panel_sync(const std::set<std::string>& hidden) {
    // The callback can be called when no document is open; there is nothing to align then.
    if (!documents_.document()) return;
    layer_panel_.layer_panel_add_new(std::vector<EntityPtr>{});
    layer_panel_.panel()->set_hidden_layers(q_names(hidden));
    layer_panel_.layer_panel_uncheck_frozen();
    layer_panel_.layer_panel_remember();
    layer_panel_.layer_panel_mark();
    picking_.drop_hidden_from_selection();
}

// Returns a warning for the status line, or an empty string without a document or context. A
// frozen target is dealt with here; a target that is not frozen, or has no row in the layer table,
// is left to layer_draw_target_note, which judges it by the hidden set.
QString LayerStatesController::_layer_state_draw_target_note(const std::set<std::string>& hidden_after) {
    dxf::Document* doc = documents_.document();
    DocumentContext* ctx = documents_.context();
    if (!doc || !ctx) return {};
    const std::string target = documents_.draw_layer();
    const dxf::RowPtr row = doc->layers().find(target);
    if (row && layer_states::read_layer(*row).frozen) {
        const dxf::RowPtr zero = doc->layers().find("0");
        // Layer 0 takes over only if it exists, is not frozen and is not the target itself. With
        // target WALL frozen and 0 usable, drawing moves to 0; if 0 is frozen as well, the target
        // stays and the user is only warned.
        if (target != "0" && zero && !layer_states::read_layer(*zero).frozen) {
            // Set directly on the context and not through the restore command; the panel's display
            // of the current layer has to be updated by hand afterwards.
            ctx->current_layer = "0";
            layer_panel_.sync_current_layer_ui();
            return QStringLiteral("作図先のレイヤ '%1' が凍結になったので、作図先を 0 にしました").arg(q(target));
        }
        return QStringLiteral("作図先のレイヤ '%1' は凍結しています（描いた図形が見えません）").arg(q(target));
    }
    return layer_ops_.layer_draw_target_note(hidden_after);
}

bool LayerStatesController::layer_states_rename(const QString& name, std::optional<QString> new_name) {
    const QString& label = STATE_LABEL_RENAME;
    const std::optional<layer_states::State> state = _state_asked_for(label, name);
    if (!state) return false;
    dxf::Document& doc = *documents_.document();
    const QString old = q(state->key);
    // The old name serves as the suggestion. The check also receives the state's own key, so it
    // can tell this state from the others. The lambda holds state by reference, which works
    // because it is used only during this call.
    const std::optional<std::string> wanted = named_flow::settle_name(
        status_, dialogs_, label, std::move(new_name), QStringLiteral("「%1」の新しい名前:").arg(old), old, old,
        [&doc, &state](const std::string& n) { return layer_states::check_name(doc, n, state->key); },
        QStringLiteral("変えませんでした: "),
        [this, &label](const QString& reason) { dialogs_.ask(QMessageBox::Warning, label, reason, QMessageBox::Ok); });
    if (!wanted) return false;
    // The pointer is kept after the run because the message takes both names from the command.
    auto cmd = std::make_shared<RenameLayerStateCommand>(&doc, state->key, *wanted);
    if (!named_flow::run(documents_, status_, cmd, label, QStringLiteral("変えられませんでした: %1"))) return false;
    status_.show_status(tagged(label, QStringLiteral("「%1」→「%2」 — Ctrl+Z で元に戻せます").arg(q(cmd->old), q(cmd->new_name))),
                                8000);
    return true;
}

// Deletes by the key of the state that was found, not by the text passed in. The layers keep their
// present properties, since only the saved state goes.
bool LayerStatesController::layer_states_delete(const QString& name) {
    const QString& label = STATE_LABEL_DELETE;
    const std::optional<layer_states::State> state = _state_asked_for(label, name);
    if (!state) return false;
    auto cmd = std::make_shared<DeleteLayerStateCommand>(documents_.document(), state->key);
    if (!named_flow::run(documents_, status_, cmd, label, QStringLiteral("削除できませんでした: %1"))) return false;
    status_.show_status(
        tagged(label, QStringLiteral("「%1」を削除しました (レイヤは変わっていません) — Ctrl+Z で元に戻せます").arg(q(cmd->name))), 8000);
    return true;
}

// The check here guards the opening of the list; restoring, saving, renaming and deleting each
// check again when called from it.
void LayerStatesController::layer_states_dialog() {
    if (!_layer_states_ready(STATE_LABEL_LIST)) return;
    NamedItemsDialog::Setup setup;
    setup.title = QStringLiteral("レイヤ状態");
    setup.intro = QStringLiteral(
        "図面に残したレイヤ状態 (全部のレイヤの表示/非表示・凍結・ロック・色・線種・線の太さ) の一覧です。選んで「この状態に戻す」(ダブルクリックでも) で、全部のレイヤを一度に戻します (図面が変わります。左のレイヤパネルのチェックも変わります)。残した後に作ったレイヤはそのまま、消したレイヤは飛ばします。戻す・残す・名前を変える・削除は、閉じた後に Ctrl+Z で元に戻せます。");
    setup.go_text = QStringLiteral("この状態に戻す");
    setup.add_text = QStringLiteral("今の状態を保存...");
    setup.rows = [this] { return _layer_state_rows(); };
    // The boolean results go back to the dialog. Saving and renaming are called without a new
    // name, which leaves settle_name to obtain one.
    setup.on_go = [this](const QString& n) { return layer_states_restore(n); };
    setup.on_add = [this] { return layer_states_save(); };
    setup.on_rename = [this](const QString& n) { return layer_states_rename(n); };
    setup.on_delete = [this](const QString& n) { return layer_states_delete(n); };
    setup.empty_text = QStringLiteral(
        "この図面には、まだレイヤ状態がありません。「今の状態を保存...」で今のレイヤの表示・色などを残せます");
    named_flow::show_list(status_, dialogs_, std::move(setup));
}

// Only saving and the list are registered. Restoring, renaming and deleting need the name of a
// state, which the list's callbacks supply.
void LayerStatesController::register_commands(CommandTable& table) {
    table.add_run(CommandId::layer_states_save, [this] { layer_states_save(); });
    table.add_run(CommandId::layer_states_dialog, [this] { layer_states_dialog(); });
}

} // namespace pelmio
