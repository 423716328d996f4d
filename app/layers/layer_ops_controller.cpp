// The layer operations of the window that change only which layers are
// shown, never the drawing: show only the layers of the selection, hide the
// layer of a clicked entity, show every layer, and step back through the
// earlier states, kept per document apart from the undo history. Also the
// draw-target layer chosen by name or by a clicked entity, and the panel's
// "選択" of a layer's entities.
#include "app/layers/layer_ops_controller.h"

#include <QSignalBlocker>

#include <algorithm>

#include "app/command_table/command_table.h"
#include "app/layers/layer_name_sets.h"
#include "app/layers/layer_panel.h"
#include "app/layers/layer_panel_controller.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/selection_access.h"
#include "app/host/status_sink.h"
#include "app/host/tool_switch.h"
#include "app/support/qt_text.h"
#include "core/base/log.h"
#include "core/history/entity_refs.h"
#include "dxf/named/table_rows.h"

namespace pelmio {
namespace {

// These texts open the status messages of their operations, and layer_ops_ready puts the same text
// before its refusals, so the user can tell which command is speaking.
const QString LAYISO_WHAT = QStringLiteral("選んだ図形のレイヤだけ表示");
const QString LAYON_WHAT = QStringLiteral("すべてのレイヤを表示");
const QString LAYUNISO_WHAT = QStringLiteral("レイヤの表示を元に戻す");
const QString LAYOFF_WHAT = QStringLiteral("指した図形のレイヤを非表示");
const QString LAYMCUR_WHAT = QStringLiteral("指した図形のレイヤを作図先にする");


/// The layer attribute as the entity spells it, "0" for none or empty.
std::string entity_layer_name(const dxf::Entity& e) {
    // layer() gives a view, so the name is copied into a string of its own before it is returned.
    const std::string_view layer = e.layer();
    return layer.empty() ? std::string("0") : std::string(layer);
}

/// The names of the frozen layers; none when the table cannot be read.
std::set<std::string> frozen_set(const dxf::Document* doc) {
    // A missing document and a failed read both give an empty set, so callers go on as if no layer
    // were frozen; the failure is logged.
    if (!doc) return {};
    try {
        const std::vector<std::string> frozen = frozen_names(*doc);
        return {frozen.begin(), frozen.end()};
    } catch (const std::exception& e) {
        log_line("layers", std::string("the frozen layers could not be read: ") + e.what());
        return {};
    }
}

} // namespace

LayerOpsController::LayerOpsController(DocumentAccess& documents, SelectionAccess& selection, ToolSwitch& tools,
                                       SceneAccess& scene, StatusSink& status, LayerPanelController& layer_panel)
    : documents_(documents),
      selection_(selection),
      tools_(tools),
      scene_(scene),
      status_(status),
      layer_panel_(layer_panel) {}

// The lambdas hold this, so the controller must live as long as the table can run them. The
// ToolEntry results of the two pick commands are dropped here.
void LayerOpsController::register_commands(CommandTable& table) {
    table.add_run(CommandId::layer_isolate_selection, [this] { layer_isolate_selection(); });
    table.add_run(CommandId::layer_show_all, [this] { layer_show_all(); });
    table.add_run(CommandId::layer_restore_visibility, [this] { layer_restore_visibility(); });
    table.add_run(CommandId::layer_off_pick_start, [this] { layer_off_pick_start(); });
    table.add_run(CommandId::layer_current_pick_start, [this] { layer_current_pick_start(); });
}

LayerPanelController& LayerOpsController::layer_panel() const { return layer_panel_; }

// Returns true only when the draw target was set. Spaces around the name are removed first, so " A
// " finds layer A, and a name of spaces alone is refused without a message.
bool LayerOpsController::set_current_layer(const std::string& given) {
    DocumentContext* ctx = documents_.context();
    dxf::Document* doc = documents_.document();
    const QString trimmed = q(given).trimmed();
    if (!ctx || !doc || trimmed.isEmpty()) return false;
    const std::string name = trimmed.toStdString();
    const dxf::RowPtr row = doc->find_layer(name);
    // "0" passes even without a table row; any other name needs one. On refusal the panel is
    // synced again, so that it shows the target still in force and not the rejected choice.
    if (!row && name != "0") {
        layer_panel().sync_current_layer_ui();
        status_.show_status(QStringLiteral("作図先レイヤ: '%1' は図面にありません").arg(trimmed), 4000);
        return false;
    }
    bool frozen = false;
    try {
        // The row can be null here for "0", so it is tested before the flag is read. A read that
        // throws leaves frozen at false.
        frozen = row && dxf::Layer(row).is_frozen();
    } catch (const std::exception& e) {
        log_line("layers", std::string("a layer's frozen flag could not be read: ") + e.what());
    }
    if (frozen) {
        layer_panel().sync_current_layer_ui();
        status_.show_status(
            QStringLiteral("作図先レイヤ: '%1' は凍結中のため作図先にできません (レイヤプロパティで解凍)").arg(trimmed), 5000);
        return false;
    }
    ctx->current_layer = name;
    layer_panel().sync_current_layer_ui();
    QString note;
    // Drawing on a hidden layer would give entities that cannot be seen, so the target is switched
    // on. The relayout and the note follow only when the panel reports true for that.
    if (layer_panel().panel()->set_layer_visible(trimmed, true)) {
        scene_.relayout();
        note = QStringLiteral(" (非表示だったので表示に戻しました)");
    }
    status_.show_status(QStringLiteral("作図先レイヤ: ") + trimmed + note, 5000);
    return true;
}

// The common gate of the operations started by command: it needs an open document in model space
// and explains a refusal itself, so callers just return. Callers rely on it before they use the
// document or its context.
bool LayerOpsController::layer_ops_ready(const QString& what) {
    if (!documents_.document()) {
        status_.show_status(what + QStringLiteral(": 図面がありません。先に図面を開くか、新しく作ってください"), 5000);
        return false;
    }
    if (documents_.in_paperspace()) {
        status_.show_status(
            what + QStringLiteral(": 紙空間では使えません。画面下の「モデル」タブに切り替えてから使ってください"), 5000);
        return false;
    }
    layer_panel().layer_panel_add_new(std::vector<EntityPtr>{});
    return true;
}

// Works from what is really shown, not from the panel's check marks: with rows 0, A and B and
// shown layers 0 and A, the result is B. Without a document the panel's own hidden set is all
// there is.
std::set<std::string> LayerOpsController::layer_hidden_now() const {
    const std::set<std::string> rows = s_set(layer_panel().panel()->all_layers());
    if (!documents_.document()) return s_set(layer_panel().panel()->hidden_layers());
    const ShownLayers shown = layer_panel().shown_layers();
    std::set<std::string> out;
    for (const std::string& row : rows)
        if (!shown.contains(row)) out.insert(row);
    return out;
}

// Stores the state before a change, newest at the back. Once the list is one over the limit, the
// oldest entry is erased, so a long session keeps the latest steps.
void LayerOpsController::layer_vis_remember(const std::set<std::string>& hidden) {
    DocumentContext* ctx = documents_.context();
    if (!ctx) return;
    std::vector<std::set<std::string>>& history = ctx->layer_vis_history;
    history.push_back(hidden);
    if (history.size() > LAYER_VIS_HISTORY_MAX)
        history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(history.size() - LAYER_VIS_HISTORY_MAX));
}

// Frozen layers are added to a copy, so their rows are unchecked too while the caller's set, used
// for counts and messages, stays as it was. The method does not touch the history; callers that
// want a step back save it first.
void LayerOpsController::layer_apply_hidden(const std::set<std::string>& hidden) {
    std::set<std::string> unchecked = hidden;
    const std::set<std::string> frozen = frozen_set(documents_.document());
    unchecked.insert(frozen.begin(), frozen.end());
    layer_panel().panel()->set_hidden_layers(q_set(unchecked));
    scene_.relayout(false);
    const DocumentContext* ctx = documents_.context();
    // The highlights are drawn again after the relayout, and only if something is selected.
    if (ctx && !ctx->selected_entities.empty()) selection_.show_selection_visuals();
}

// Empty unless the layer that new entities go to is among the hidden ones; callers test for that
// before adding a separator.
QString LayerOpsController::layer_draw_target_note(const std::set<std::string>& hidden) {
    return hidden.count(documents_.draw_layer())
               ? QStringLiteral("作図先のレイヤを非表示にしました（描いた図形が見えません）")
               : QString();
}

void LayerOpsController::layer_isolate_selection() {
    const QString& what = LAYISO_WHAT;
    if (!layer_ops_ready(what)) return;
    selection_.prune_dead_selection();
    const DocumentContext* ctx = documents_.context();
    std::set<std::string> kept;
    // Names are brought to the panel's spelling before they enter the set, because they are
    // compared with the panel's rows below; a different spelling would make a kept layer count as
    // hidden.
    for (const EntityPtr& e : ctx->selected_entities)
        if (still_in_drawing(e)) kept.insert(layer_panel().layer_panel_spelling(entity_layer_name(*e)));
    if (kept.empty()) {
        status_.show_status(what + QStringLiteral(": 先に図形を選んでください"), 5000);
        return;
    }
    // Names the layer table lacks get list-only rows.
    QStringList rows;
    QSet<QString> list_only;
    for (const std::string& name : kept) {
        rows.append(q(name));
        if (!documents_.document()->find_layer(name)) list_only.insert(q(name));
    }
    // A non-empty result means that rows were added, and then the marks are refreshed.
    if (!layer_panel().panel()->ensure_layers(rows, {}, list_only).isEmpty()) layer_panel().layer_panel_mark();

    std::set<std::string> hidden;
    for (const std::string& row : s_set(layer_panel().panel()->all_layers()))
        if (!kept.count(row)) hidden.insert(row);
    // Read after the missing rows were added, so that before and hidden are drawn from the same
    // list of rows.
    const std::set<std::string> before = layer_hidden_now();
    // Both the layers really shown and the panel's own marks must already agree with the goal. If
    // just one does, the operation still runs and brings them together.
    if (hidden == before && hidden == layer_panel().panel_hidden_layers()) {
        status_.show_status(what + QStringLiteral(": すでに、選んだ図形のレイヤだけを表示しています"), 5000);
        return;
    }
    // Saved after the no-change return, so repeating the command does not fill the history with
    // equal states.
    layer_vis_remember(before);
    layer_apply_hidden(hidden);

    QStringList first;
    for (const std::string& name : kept) {
        // At most three names are listed, in the set's sorted order. With five kept layers the
        // message shows three names, then "ほか", and the count 5.
        if (first.size() == 3) break;
        first.append(q(name));
    }
    QString names = first.join(QStringLiteral("・"));
    if (kept.size() > 3) names += QStringLiteral(" ほか");
    QString message = what + QStringLiteral(": %1 (%2 レイヤ) を表示、ほかの %3 レイヤを非表示にしました")
                                 .arg(names)
                                 .arg(kept.size())
                                 .arg(hidden.size());
    const QString note = layer_draw_target_note(hidden);
    if (!note.isEmpty()) message += QStringLiteral(" | ") + note;
    status_.show_status(message + QStringLiteral(" | ") + LAYER_OP_UNDO_HINT, 0);
}

void LayerOpsController::layer_show_all() {
    const QString& what = LAYON_WHAT;
    if (!layer_ops_ready(what)) return;
    const std::set<std::string> before = layer_hidden_now();
    const std::set<std::string> frozen = frozen_set(documents_.document());
    std::size_t shown_again = 0;
    std::size_t frozen_left = 0;
    // Each hidden layer raises one of two counters: with A, B and C hidden and B frozen,
    // shown_again is 2 and frozen_left is 1.
    for (const std::string& name : before) (frozen.count(name) ? frozen_left : shown_again) += 1;
    // If only frozen layers were hidden, nothing comes back into view and no step is saved.
    if (shown_again > 0) layer_vis_remember(before);
    {
        // The panel's own "全ON" would report a user's change; this is the program's.
        const QSignalBlocker block(layer_panel().panel());
        layer_panel().panel()->_all_on();
    }
    scene_.relayout(false);
    if (!documents_.context()->selected_entities.empty()) selection_.show_selection_visuals();

    const QString note =
        frozen_left > 0
            ? QStringLiteral(" | 凍結中の %1 レイヤは表示しません (レイヤプロパティで凍結を外すと表示できます)").arg(frozen_left)
            : QString();
    if (shown_again > 0)
        status_.show_status(what + QStringLiteral(": 非表示だった %1 レイヤを表示しました").arg(shown_again) +
                                        note + QStringLiteral(" | ") + LAYER_OP_UNDO_HINT,
                                    0);
    else
        status_.show_status(what + QStringLiteral(": すべてのレイヤを表示しています (非表示のレイヤはありませんでした)") + note,
                                    5000);
}

void LayerOpsController::layer_restore_visibility() {
    const QString& what = LAYUNISO_WHAT;
    if (!layer_ops_ready(what)) return;
    // This must be a reference: the pop below has to change the document's own history, and the
    // message reads the remaining size from it.
    std::vector<std::set<std::string>>& history = documents_.context()->layer_vis_history;
    if (history.empty()) {
        status_.show_status(what + QStringLiteral(": 戻せる操作がありません (この図面でレイヤの操作をまだ使っていません)"), 5000);
        return;
    }
    // The entry is moved out before pop_back destroys its slot. Restoring saves no new step, so
    // repeated calls walk further back instead of switching between two states.
    const std::set<std::string> entry = std::move(history.back());
    history.pop_back();
    const std::set<std::string> rows = s_set(layer_panel().panel()->all_layers());
    std::set<std::string> hidden;
    // Rows may have gone since the state was saved, so only names that still have one are kept: a
    // saved A and B with rows 0 and A gives A. The algorithm needs sorted input, which both sets
    // provide.
    std::set_intersection(entry.begin(), entry.end(), rows.begin(), rows.end(), std::inserter(hidden, hidden.end()));
    layer_apply_hidden(hidden);

    QString message = what + QStringLiteral(": 1 つ前の表示に戻しました (非表示 %1 レイヤ)").arg(hidden.size());
    const QString note = layer_draw_target_note(hidden);
    if (!note.isEmpty()) message += QStringLiteral(" | ") + note;
    message += history.empty() ? QStringLiteral(" | これより前には戻せません")
                               : QStringLiteral(" | あと %1 回戻せます").arg(history.size());
    status_.show_status(message, 0);
}

ToolEntry LayerOpsController::layer_off_pick_start() {
    if (!layer_ops_ready(LAYOFF_WHAT)) {
        // A refused start leaves the tool unchanged, so the buttons are synced to show the tool
        // that is really active and not the one just pressed.
        tools_.sync_tool_buttons();
        return ToolEntry::Refused;
    }
    return tools_.set_tool(ToolMode::LAYER_OFF_PICK) ? ToolEntry::Entered : ToolEntry::Refused;
}

ToolEntry LayerOpsController::layer_current_pick_start() {
    if (!layer_ops_ready(LAYMCUR_WHAT)) {
        tools_.sync_tool_buttons();
        return ToolEntry::Refused;
    }
    std::set<std::string> layers;
    for (const EntityPtr& e : documents_.context()->selected_entities)
        if (still_in_drawing(e)) layers.insert(entity_layer_name(*e));
    // A selection on a single layer already answers the question, so the target is set without
    // entering the pick tool. Entities no longer in the drawing were skipped above and do not
    // count.
    if (layers.size() == 1) {
        const bool set = set_current_layer(*layers.begin());
        // No tool was entered, whether or not the layer was accepted, so the pressed button has to
        // be set back.
        tools_.sync_tool_buttons();
        return set ? ToolEntry::DoneAtOnce : ToolEntry::Refused;
    }
    if (!tools_.set_tool(ToolMode::LAYER_CURRENT_PICK)) return ToolEntry::Refused;
    // Written after the tool switch, so that it replaces any prompt the switch showed. With an
    // empty selection this is skipped.
    if (layers.size() > 1)
        status_.show_status(QStringLiteral("[レイヤを作図先に] 選んだ図形が %1 つのレイヤにまたがっています。作図先に"
                                                   "したいレイヤの図形を 1 つクリックしてください | Esc: 中止")
                                        .arg(layers.size()),
                                    0);
    return ToolEntry::Entered;
}

// Needs an open document, which it does not check. Returns the panel's spelling of the layer,
// which may differ from the name given, so use the result for messages.
std::string LayerOpsController::hide_layer(const std::string& layer) {
    const std::string name = layer_panel().layer_panel_spelling(layer);
    const bool in_table = documents_.document()->find_layer(name) != nullptr;
    // A name that the layer table lacks is passed as list-only as well, as in
    // layer_isolate_selection, so the row exists before the hidden state is worked out.
    if (!layer_panel().panel()->ensure_layers({q(name)}, {}, in_table ? QSet<QString>{} : QSet<QString>{q(name)}).isEmpty())
        layer_panel().layer_panel_mark();
    const std::set<std::string> before = layer_hidden_now();
    layer_vis_remember(before);
    std::set<std::string> hidden = before;
    // The new name is added to what is hidden already, so layers hidden by earlier picks stay
    // hidden, and each call saves one step for layer_restore_visibility.
    hidden.insert(name);
    layer_apply_hidden(hidden);
    return name;
}

void LayerOpsController::select_layer_entities(const std::string& name) {
    DocumentContext* ctx = documents_.context();
    if (!ctx || !documents_.document()) return;
    // This replaces the former selection and does not add to it; a layer without entities leaves
    // it empty, and the message then says 0.
    ctx->selected_entities = layer_panel().layer_entities(name);
    const std::size_t n = ctx->selected_entities.size();
    // Highlighting is secondary: if it throws, the selection already made stands and the count is
    // still reported.
    try {
        selection_.show_selection_visuals();
    } catch (const std::exception& e) {
        log_line("layers", std::string("the selection of a layer could not be highlighted: ") + e.what());
    }
    status_.show_status(QStringLiteral("レイヤ '%1' の図形 %2 個を選択しました").arg(q(name)).arg(n), 3000);
}

} // namespace pelmio
