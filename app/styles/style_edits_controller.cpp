// The colour, linetype and transparency edits: each dialog only reads, and
// its answer reaches the drawing as one undo step.
#include "app/styles/style_edits_controller.h"

#include <QDialog>
#include <QPushButton>

#include <array>
#include <cmath>

#include "app/properties/properties_panel.h"
#include "app/properties/properties_controller.h"
#include "app/command_table/command_table.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/selection_access.h"
#include "app/host/status_sink.h"
#include "app/support/qt_text.h"
#include "app/styles/style_dialogs.h"
#include "app/styles/transparency_dialog.h"
#include "core/history/batch_command.h"
#include "core/commands/layer_commands.h"
#include "core/commands/named_object_commands.h"
#include "core/commands/property_commands.h"
#include "core/history/entity_refs.h"
#include "dxf/document/tables.h"
#include "modules/state/line_styles/line_styles.h"

namespace pelmio {
namespace {

// An empty string counts as not set, as does a value of another type, so edit_linetype() shows
// such an entity as BYLAYER.
std::string stored_text(const dxf::Entity& e, const char* name, const std::string& fallback) {
    const auto v = e.get(name);
    const auto* s = v ? std::get_if<std::string>(&*v) : nullptr;
    return s && !s->empty() ? *s : fallback;
}

// Only a stored double is taken; an integer gives the fallback too, not its converted value.
double stored_number(const dxf::Entity& e, const char* name, double fallback) {
    const auto v = e.get(name);
    const auto* d = v ? std::get_if<double>(&*v) : nullptr;
    return d ? *d : fallback;
}

/// Runs one edit through the history; false (after its message) when it
/// failed, or when the lock gate refused it (the gate shows its own notice).
bool run_edit(DocumentAccess& documents, StatusSink& status, DocumentContext& ctx, const CommandPtr& cmd,
              const QString& failure) {
    // An exception from the command ends here as a status message, so the callers see only false
    // and skip their redraw and success text.
    try {
        ctx.cmd_history.execute(cmd);
    } catch (const std::exception& e) {  // boundary: the failure is the status text
        status.show_status(failure + QString::fromUtf8(e.what()), 8000);
        documents.update_undo_redo_state();
        return false;
    }
    // execute() can return normally without having taken the command, so success is read from the
    // history itself: its newest entry must be this very object, compared by pointer.
    if (ctx.cmd_history.top() == cmd) return true;
    documents.update_undo_redo_state();
    return false;
}

} // namespace

StyleEditsController::StyleEditsController(DocumentAccess& documents, SelectionAccess& selection,
                                           SceneAccess& scene, StatusSink& status, DialogHost& dialogs,
                                           LayerPanelController& layer_panel)
    : documents_(documents), selection_(selection), scene_(scene), status_(status), dialogs_(dialogs),
      layer_panel_(layer_panel) {}

// The lambdas hold a plain pointer to this controller, so it must still exist whenever the table
// runs one of them.
void StyleEditsController::register_commands(CommandTable& table) {
    using C = CommandId;
    table.add_run(C::layer_properties, [this] { layer_properties(); });
    table.add_run(C::edit_color, [this] { edit_color(); });
    table.add_run(C::edit_linetype, [this] { edit_linetype(); });
    table.add_run(C::edit_transparency, [this] { edit_transparency(); });
}

// Call this once, when the panel and its buttons exist. A second call would connect the buttons
// again, and one click would then run the edit twice.
void StyleEditsController::connect_panel_buttons(PropertiesController& properties) {
    properties_ = &properties;
    PropertiesPanel& panel = *properties.panel();
    // The order must match the panel's _prop_buttons: index 0 runs the colour edit, 1 the linetype
    // edit and 2 the transparency edit.
    const std::array<void (StyleEditsController::*)(), 3> edits = {
        &StyleEditsController::edit_color, &StyleEditsController::edit_linetype,
        &StyleEditsController::edit_transparency};
    // The button is also the context of its connection, so the connection ends with the button.
    // The member pointer is copied into the lambda because the array is gone after this method
    // returns.
    for (std::size_t i = 0; i < edits.size(); ++i)
        QObject::connect(panel._prop_buttons[i], &QPushButton::clicked, panel._prop_buttons[i],
                         [this, edit = edits[i]] { (this->*edit)(); });
}

void StyleEditsController::update_panel() {
    // The pointer is null until connect_panel_buttons() has run; an edit made before that just
    // leaves the panel out.
    if (properties_) properties_->update_properties_panel();
}

void StyleEditsController::edit_color() {
    DocumentContext* ctx = documents_.context();
    if (!ctx || !documents_.document()) return;
    selection_.prune_dead_selection();
    // This is a copy, so the commands are built for the entities that were selected when the
    // dialog opened, even if the selection changes meanwhile.
    const std::vector<EntityPtr> selected = ctx->selected_entities;
    if (selected.empty()) {
        status_.show_status(QStringLiteral("先にエンティティを選択してください"), 3000);
        return;
    }
    // The first entity alone supplies the starting values, but OK gives both the colour number and
    // the true colour to the whole selection, including entities that differed from the first.
    ColorEditDialog dialog(selected.front(), dialogs_.dialog_parent());
    if (dialogs_.exec_dialog(dialog) != QDialog::Accepted) return;
    const auto [aci, rgb] = dialog.get_result();
    auto commands = std::make_shared<CommandList>();
    for (const EntityPtr& e : selected) commands->push_back(std::make_shared<ChangeColorCommand>(e, aci, rgb));
    // A lone command goes into the history as it is; several are wrapped so that one undo takes
    // them all back.
    const CommandPtr cmd = commands->size() == 1
                               ? commands->front()
                               : std::make_shared<BatchCommand>(
                                     commands, "Color (" + std::to_string(commands->size()) + " entities)");
    if (!run_edit(documents_, status_, *ctx, cmd, QStringLiteral("色を変更できませんでした: "))) return;
    // The batch shares the list: what the lock gate left in it is what ran.
    const std::size_t n = commands->size();
    scene_.layer_cache().invalidate();
    scene_.refresh();
    update_panel();
    status_.show_status(QStringLiteral("色変更完了: %1個のエンティティ").arg(n), 3000);
}

void StyleEditsController::edit_linetype() {
    DocumentContext* ctx = documents_.context();
    dxf::Document* doc = documents_.document();
    if (!ctx || !doc) return;
    selection_.prune_dead_selection();
    std::vector<EntityPtr> targets;
    for (const EntityPtr& e : ctx->selected_entities) {
        if (still_in_drawing(e)) targets.push_back(e);
    }
    std::optional<std::string> layer;
    // With no live entity selected, the edit turns to a layer: the one the panel is showing in its
    // layer mode, else the current drawing layer. From here on, a set layer means layer mode.
    if (targets.empty()) {
        const PropertiesPanel* panel = properties_ ? properties_->panel() : nullptr;
        layer = panel && panel->_prop_layer_mode ? panel->_prop_layer_mode->toStdString() : documents_.draw_layer();
    }
    // The flag is true for entities and false for a layer. apply_linetype() asks for its choices
    // with the same flag, so a name picked from these rows is found again there.
    const std::vector<line_styles::Choice> rows = line_styles::choices(*doc, !layer);
    QString target;
    std::string current;
    std::optional<double> scale;
    if (layer) {
        target = QStringLiteral("対象: レイヤ「%1」").arg(q(*layer));
        // Stands when the layer has no row in the table or its row names no linetype.
        current = "Continuous";
        if (const dxf::RowPtr row = doc->layers().find(*layer)) {
            const auto v = row->get("linetype");
            const auto* s = v ? std::get_if<std::string>(&*v) : nullptr;
            if (s && !s->empty()) current = *s;
        }
    } else {
        target = QStringLiteral("対象: 選択図形 %1 個").arg(targets.size());
        current = stored_text(*targets.front(), "linetype", "BYLAYER");
        // The scale is filled in only for entities. For a layer it stays empty, which disables the
        // scale field in the dialog.
        scale = stored_number(*targets.front(), "ltscale", 1.0);
    }
    LinetypeDialog dialog(rows, target, q(current), scale, dialogs_.dialog_parent());
    if (dialogs_.exec_dialog(dialog) != QDialog::Accepted) return;
    // The targets are passed on explicitly, so apply_linetype() does not read the selection a
    // second time after the dialog.
    if (layer) apply_linetype(dialog.chosen_name(), std::nullopt, std::nullopt, layer);
    else apply_linetype(dialog.chosen_name(), dialog.chosen_scale(), targets, std::nullopt);
}

// Everything is checked before a command is built, and a failed check returns false without a
// message; only run_edit() reports a failure. When a layer is given, the scale and the entities
// are ignored.
bool StyleEditsController::apply_linetype(const std::string& name, std::optional<double> scale,
                                          std::optional<std::vector<EntityPtr>> entities,
                                          std::optional<std::string> layer) {
    DocumentContext* ctx = documents_.context();
    dxf::Document* doc = documents_.document();
    if (!ctx || !doc) return false;
    std::string chosen;
    for (const line_styles::Choice& c : line_styles::choices(*doc, !layer)) {
        if (dxf::name_key(c.name) == dxf::name_key(name)) chosen = c.name;
    }
    // A name that is not among the choices is refused here, so no command ever gets an unknown
    // linetype.
    if (chosen.empty()) return false;
    // The list's own spelling: a preset is made only under its exact name.
    const std::string& linetype = chosen;
    CommandPtr cmd;
    if (layer) {
        // Only the linetype is filled in; the properties passed as nothing are not part of this
        // edit.
        cmd = std::make_shared<ChangeLayerPropertyCommand>(doc, *layer, std::nullopt, linetype, std::nullopt);
    } else {
        // A list that is given but empty does not fall back to the selection; it is refused on the
        // next line.
        const std::vector<EntityPtr> targets = entities ? *entities : ctx->selected_entities;
        if (targets.empty()) return false;
        // All or nothing: one entity that has left the drawing or belongs to another document
        // stops the edit for the whole list.
        for (const EntityPtr& e : targets) {
            if (!still_in_drawing(e) || e->doc() != doc) return false;
        }
        // The comparison alone would let infinity through, so finiteness is tested as well; zero,
        // negative numbers and NaN are refused too.
        if (scale && !(std::isfinite(*scale) && *scale > 0)) return false;
        CommandList members;
        // BYLAYER and BYBLOCK are no linetype definitions to make.
        const std::string k = dxf::name_key(linetype);
        // The definition goes first in the batch, ahead of the entities that will refer to it.
        // Three entities set to DASHED make four members, while three set to BYLAYER make three.
        if (k != dxf::name_key("BYLAYER") && k != dxf::name_key("BYBLOCK"))
            members.push_back(std::make_shared<EnsureLineTypeCommand>(doc, linetype));
        for (const EntityPtr& e : targets) {
            std::map<std::string, StoredValue> values = {{"linetype", dxf::DxfValue(linetype)}};
            // Without a scale, ltscale is left out of the map, so the command is given the
            // linetype alone.
            if (scale) values["ltscale"] = dxf::DxfValue(*scale);
            members.push_back(std::make_shared<MatchPropCommand>(e, values));
        }
        cmd = std::make_shared<BatchCommand>(std::move(members), "線種");
    }
    if (!run_edit(documents_, status_, *ctx, cmd, QStringLiteral("線種を設定できませんでした: "))) return false;
    scene_.layer_cache().invalidate();
    scene_.refresh();
    update_panel();
    status_.show_status(QStringLiteral("線種を設定しました: %1 | Ctrl+Z: 戻す").arg(q(linetype)), 4000);
    return true;
}

void StyleEditsController::edit_transparency() {
    DocumentContext* ctx = documents_.context();
    dxf::Document* doc = documents_.document();
    if (!ctx || !doc) {
        status_.show_status(QStringLiteral("ファイルを開いてください"), 3000);
        return;
    }
    selection_.prune_dead_selection();
    const std::vector<EntityPtr> selected = ctx->selected_entities;
    // An empty selection is allowed: the dialog then gets no entity and offers only the layers.
    TransparencyDialog dialog(*doc, selected.empty() ? nullptr : selected.front(), dialogs_.dialog_parent());
    if (dialogs_.exec_dialog(dialog) != QDialog::Accepted) return;
    auto commands = std::make_shared<CommandList>();
    // The entities are touched only if the user changed their value. Otherwise, pressing OK after
    // a layer edit would store the displayed value on each of them.
    if (!selected.empty() && dialog.entity_transparency_changed()) {
        const double value = std::clamp(dialog.get_entity_transparency(), 0.0, 1.0);
        for (const EntityPtr& e : selected) commands->push_back(std::make_shared<ChangeTransparencyCommand>(e, value));
    }
    // Counted before the layer command joins the list, so that a layers-only edit can be
    // recognised at the end.
    const std::size_t entity_commands = commands->size();
    const std::map<std::string, double> layers = dialog.get_layer_transparencies();
    if (!layers.empty()) commands->push_back(std::make_shared<BatchLayerTransparencyCommand>(doc, layers));
    if (commands->empty()) return;
    // Wrapped in a batch even when there is a single command, because members() is read after the
    // run to see what was left. With five entities and one layer command, if the gate takes out
    // two, four members remain and n is 3.
    auto batch = std::make_shared<BatchCommand>(commands, "Transparency");
    if (!run_edit(documents_, status_, *ctx, batch, QStringLiteral("透過度を変更できませんでした: "))) return;
    // The gate may have taken the entity commands of locked layers out of the batch.
    std::size_t n = 0;
    for (const CommandPtr& c : batch->members()) {
        if (dynamic_cast<const ChangeTransparencyCommand*>(c.get())) ++n;
    }
    // A layers-only edit has no entity command to count, so the number of changed layers is shown.
    if (entity_commands == 0) n = layers.size();
    scene_.layer_cache().invalidate();
    scene_.refresh();
    status_.show_status(QStringLiteral("透過度変更完了: %1個のエンティティ").arg(n), 3000);
}

} // namespace pelmio
