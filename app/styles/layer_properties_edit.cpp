// The layer properties operation: the dialog's edits run as one batch, and
// only once it ran do the draw target and the layer panel follow the renames
// and deletes.
#include <QDialog>

#include <set>

#include "app/layers/layer_panel.h"
#include "app/layers/layer_properties_dialog.h"
#include "app/layers/layer_panel_controller.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/status_sink.h"
#include "app/support/qt_text.h"
#include "app/styles/style_edits_controller.h"
#include "core/base/log.h"
#include "core/history/batch_command.h"
#include "core/commands/layer_commands.h"
#include "dxf/named/table_rows.h"
#include "modules/state/layer_visibility/layer_visibility.h"

namespace pelmio {
namespace {

const QString LABEL = QStringLiteral("[レイヤプロパティ] ");

using Renames = std::vector<std::pair<std::string, std::string>>;

/// The name a drawing name has after the renames, in their order (compared by key).
std::string renamed(const Renames& renames, std::string name) {
    // Each pair is compared with the name as changed so far, so renames chain: with A to B and
    // then B to C, A comes out as C.
    for (const auto& [from, to] : renames) {
        if (key(from) == key(name)) name = to;
    }
    return name;
}

/// The drawing's name of a row's shown name (the first pair that led to it).
std::string drawing_name(const Renames& renames, const std::string& shown) {
    for (const auto& [from, to] : renames) {
        if (to == shown) return from;
    }
    return shown;
}

// Compares through key(), so spellings that share a key count as the same layer.
bool among(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names) {
        if (key(n) == key(name)) return true;
    }
    return false;
}

QSet<QString> renamed_set(const Renames& renames, const std::set<std::string>& names) {
    QSet<QString> out;
    for (const std::string& n : names) out.insert(q(renamed(renames, n)));
    return out;
}

} // namespace

// Turns the accepted dialog into a list of commands, runs them as one batch, then brings the draw
// target, panel ticks and canvas into line. The returns on an error or a refusal come before the
// first change to that outside state, so it cannot drift from the drawing.
void StyleEditsController::layer_properties() {
    DocumentContext* ctx = documents_.context();
    dxf::Document* doc = documents_.document();
    if (!ctx || !doc) return;
    LayerPropertiesDialog dialog(*doc, dialogs_.dialog_parent());
    if (dialogs_.exec_dialog(dialog) != QDialog::Accepted) return;
    const Renames& renames = dialog.renames;
    const std::vector<std::string>& deletes = dialog.deletes;

    // Taken before the batch changes any flag, but stored under the new names, so that it can be
    // compared with the frozen layers found afterwards. A frozen layer A being renamed to B is
    // remembered as B.
    std::set<std::string> frozen_before;
    for (const std::string& n : frozen_names(*doc)) frozen_before.insert(renamed(renames, n));

    auto commands = std::make_shared<CommandList>();
    // Renames go first because the state commands further down address layers by their shown
    // names, which the drawing has only once the renames have run.
    for (const auto& [from, to] : renames) commands->push_back(std::make_shared<RenameLayerCommand>(doc, from, to));
    for (const LayerPropertiesDialog::Change& c : dialog.changes)
        commands->push_back(std::make_shared<ChangeLayerPropertyCommand>(doc, c.name, c.color, c.linetype, c.lineweight));
    for (const std::string& name : deletes) commands->push_back(std::make_shared<DeleteLayerCommand>(doc, name, "0"));
    for (const LayerPropertiesDialog::ViewState& row : dialog.get_view_states()) {
        // No command has run yet, so the current flags must be looked up under the old name.
        const std::string in_drawing = drawing_name(renames, row.name);
        // A layer about to be deleted gets no state command, whichever of its two names the delete
        // list holds.
        if (among(deletes, row.name) || among(deletes, in_drawing)) continue;
        const dxf::RowPtr layer = doc->layers().find(in_drawing);
        if (!layer) continue;
        const dxf::Layer flags(layer);
        // Rows that match the drawing add nothing, so accepting the dialog without edits leaves
        // the list empty and creates no undo step.
        if (flags.is_frozen() != row.frozen || flags.is_locked() != row.locked)
            commands->push_back(std::make_shared<SetLayerStateCommand>(doc, row.name, row.frozen, row.locked));
    }

    if (!commands->empty()) {
        auto batch = std::make_shared<BatchCommand>(commands, "LayerProperties");
        try {
            ctx->cmd_history.execute(batch);
        } catch (const std::exception& e) {  // boundary: the failure is the status text
            // The batch undid what it had done: target, panel and drawing stay as they were.
            status_.show_status(LABEL + QStringLiteral("変更できませんでした (図面は元のままです): ") +
                                  QString::fromUtf8(e.what()),
                              8000);
            documents_.update_undo_redo_state();
            return;
        }
        // execute can return without the batch becoming the newest step; then nothing was applied,
        // and the target and panel must stay as they are.
        if (ctx->cmd_history.top() != batch) {
            documents_.update_undo_redo_state();
            return;
        }
    }

    // The batch ran: the draw target follows the renames and deletes.
    std::string target = renamed(renames, ctx->current_layer);
    // Checked after renaming, so the target is compared under its new name; a deleted target falls
    // back to layer 0.
    if (among(deletes, target)) target = "0";
    ctx->current_layer = target;

    QString text = QStringLiteral("レイヤプロパティを更新しました");
    // The batch is already in the history here, so a failing lookup is only logged and the panel
    // still gets updated.
    try {
        if (key(ctx->current_layer) != key("0")) {
            const dxf::RowPtr row = doc->layers().find(ctx->current_layer);
            if (row && dxf::Layer(row).is_frozen()) {
                // The message is built before the target is reset, because it quotes the layer
                // that was frozen.
                text += QStringLiteral(" — 作図先 '%1' を凍結したので作図先を 0 に戻しました").arg(q(ctx->current_layer));
                ctx->current_layer = "0";
            }
        }
    } catch (const std::exception& e) {
        log_line("layers", std::string("the frozen draw target could not be checked: ") + e.what());
    }

    // The list is refilled only when names changed, and only while the panel shows this drawing.
    if ((!renames.empty() || !deletes.empty()) && layer_panel_.layer_panel_is_current()) {
        std::set<std::string> unticked;
        // The unticked layers must be read before populate refills the panel; they are then
        // translated to their new names so the user's ticks survive.
        for (const QString& n : layer_panel_.panel()->hidden_layers()) unticked.insert(n.toStdString());
        const QSet<QString> hidden = renamed_set(renames, unticked);
        std::set<std::string> forced;
        for (const std::string& n : ctx->layer_panel_forced) forced.insert(renamed(renames, n));
        QStringList table;
        for (const std::string& n : table_names(*doc)) table << q(n);
        QSet<QString> extra;
        for (const std::string& n : extra_names(*doc)) extra.insert(q(n));
        layer_panel_.panel()->populate(table, q(documents_.draw_layer()), hidden, extra);
        layer_panel_.layer_panel_remember();
        // Written after populate and layer_panel_remember, so the renamed set is what remains.
        ctx->layer_panel_forced = std::move(forced);
    }

    if (layer_panel_.layer_panel_is_current()) {
        const std::vector<std::string> frozen_now = frozen_names(*doc);
        for (const std::string& n : frozen_now) layer_panel_.panel()->set_layer_visible(q(n), false);
        // Layers frozen before but not now were thawed, and are ticked again if they are switched
        // on. Deleted ones have no row and are passed over.
        for (const std::string& n : frozen_before) {
            if (among(frozen_now, n)) continue;
            // Caught for each layer, so one failure does not keep the others from being ticked.
            try {
                const dxf::RowPtr row = doc->layers().find(n);
                if (row && dxf::Layer(row).is_on()) layer_panel_.panel()->set_layer_visible(q(n), true);
            } catch (const std::exception& e) {
                log_line("layers", std::string("a thawed layer could not be ticked again: ") + e.what());
            }
        }
        layer_panel_.layer_panel_mark();
        layer_panel_.layer_panel_remember();
    }
    layer_panel_.sync_current_layer_ui();
    scene_.layer_cache().invalidate();
    // Without commands the drawing is unchanged, so a relayout takes the place of the refresh.
    if (!commands->empty()) scene_.refresh();
    else scene_.relayout();
    status_.show_status(text, 3000);
}

} // namespace pelmio
