// The properties panel: its dock, filling it from the selection, and the
// layer, lineweight and size changes it makes, each one undo step.
#include "app/properties/properties_controller.h"

#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>

#include <algorithm>

#include "app/docks/docks.h"
#include "app/layers/layer_panel_controller.h"
#include "app/docks/docks_controller.h"
#include "app/erase/erase_controller.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/selection_access.h"
#include "app/host/status_sink.h"
#include "app/support/number_fields.h"
#include "app/properties/properties_panel.h"
#include "app/properties/selection_summary.h"
#include "app/support/qt_text.h"
#include "core/base/log.h"
#include "core/history/batch_command.h"
#include "core/commands/geometry_commands.h"
#include "core/commands/layer_commands.h"
#include "core/commands/property_commands.h"
#include "core/history/entity_refs.h"
#include "core/services/lineweights.h"
#include "core/edit/transforms.h"
#include "dxf/document/entity_types.h"
#include "modules/state/layer_visibility/layer_visibility.h"

namespace pelmio {
namespace {

/// One command alone, several as one batch named `desc`; the batch shares
/// `commands`, so what the lock gate leaves in it is what ran.
CommandPtr one_step(const std::shared_ptr<CommandList>& commands, const std::string& desc) {
    // A single command goes into the history under its own name, without a batch around it. Both
    // callers return on an empty selection, so the list holds at least one command here and
    // front() is valid.
    if (commands->size() == 1) return commands->front();
    return std::make_shared<BatchCommand>(commands, desc);
}

/// The live selection (pruned first).
std::vector<EntityPtr> live_selection(SelectionAccess& selection, const DocumentAccess& documents) {
    // Pruning comes first, so entities that have left the drawing are gone before the list is
    // read. The result is a copy: the loops and commands built from it keep their entities even if
    // the live selection changes meanwhile.
    selection.prune_dead_selection();
    const DocumentContext* ctx = documents.context();
    return ctx ? ctx->selected_entities : std::vector<EntityPtr>{};
}

} // namespace

// Just binds references, so the collaborators must outlive this object. The panel and dock stay
// null until build_properties_panel runs.
PropertiesController::PropertiesController(QMainWindow& window, DocumentAccess& documents, SelectionAccess& selection,
                                           SceneAccess& scene, StatusSink& status, LayerPanelController& layer_panel,
                                           DocksController& docks, EraseController& erase)
    : window_(window),
      documents_(documents),
      selection_(selection),
      scene_(scene),
      status_(status),
      layer_panel_(layer_panel),
      docks_(docks),
      erase_(erase) {}

void PropertiesController::build_properties_panel() {
    QMainWindow& w = window_;
    // The factory lambda sets panel_ while the dock is being made. The lines below dereference
    // panel_, so this call has to come before them.
    dock_ = scrolled_panel_dock(&w, QStringLiteral("プロパティ"), QStringLiteral("PropertiesDock"),
                                [this](QWidget* parent) { return panel_ = new PropertiesPanel(parent); });
    w.addDockWidget(Qt::RightDockWidgetArea, dock_);
    // The panel is also a LayerInfoView, which lets a click on a layer name write into the same
    // widgets that the selection fills.
    layer_panel_.set_layer_info(panel_);

    // activated reports a user's choice, not a change made in code. Refilling the combo or setting
    // its row from the selection therefore runs no command.
    QObject::connect(panel_->_prop_layer_combo, &QComboBox::activated, &w,
                     [this](int row) { on_prop_layer_changed(row); });
    QObject::connect(panel_->_prop_lw, &QComboBox::activated, &w,
                     [this](int row) { on_prop_lineweight_changed(row); });
    // Enter in either field applies both sizes together, just as the button does.
    for (QLineEdit* field : {panel_->_prop_w_edit, panel_->_prop_h_edit})
        QObject::connect(field, &QLineEdit::returnPressed, &w, [this] { apply_prop_size(); });
    QObject::connect(panel_->_prop_size_btn, &QPushButton::clicked, &w, [this] { apply_prop_size(); });
    // The colour, linetype and transparency buttons are the style edits' own.
    QObject::connect(panel_->_prop_buttons[3], &QPushButton::clicked, &w, [this] { erase_.delete_button(); });

    docks_.attach_right_docks();
    update_properties_panel();
}

void PropertiesController::update_properties_panel() {
    // Callers may refresh before the panel is built; nothing happens then.
    if (!panel_) return;
    const std::vector<EntityPtr> selected = live_selection(selection_, documents_);
    const dxf::Document* doc = documents_.document();
    try {
        // Without a document the list is empty, which clears the layer choice. Sorting gives the
        // same names the same order each time, so set_layer_names can recognise an unchanged list
        // and skip the refill.
        std::vector<std::string> names = doc ? table_names(*doc) : std::vector<std::string>{};
        std::sort(names.begin(), names.end());
        // The names go in before the summary, because show_summary looks for the selection's layer
        // among the combo's rows.
        panel_->set_layer_names(names);
        if (!doc || selected.empty()) panel_->show_nothing();
        else panel_->show_summary(summarize_selection(*doc, selected));
    } catch (const std::exception& e) {
        // A failed fill is written to the log and goes no further, so the action that asked for
        // the refresh carries on.
        log_line("プロパティ", std::string("the properties panel could not be filled: ") + e.what());
    }
}

void PropertiesController::on_prop_layer_changed(int row) {
    if (!panel_ || !documents_.document()) return;
    const std::vector<EntityPtr> selected = live_selection(selection_, documents_);
    const QComboBox* combo = panel_->_prop_layer_combo;
    // Row −1 means no choice, and a row past the end cannot be read; both leave the drawing as it
    // is.
    if (selected.empty() || row < 0 || row >= combo->count()) return;
    // Copied out of the combo, since the status text needs the name after the command has run,
    // whatever that run does to the rows.
    const QString name = combo->itemText(row);
    if (name.isEmpty()) return;
    auto commands = std::make_shared<CommandList>();
    for (const EntityPtr& e : selected) commands->push_back(std::make_shared<ChangeEntityLayerCommand>(e, name.toStdString()));
    if (!documents_.run_tool_command(one_step(commands, "Layer->" + name.toStdString()),
                           QStringLiteral("レイヤを移せませんでした: ")))
        return;
    // Counted after the run, from the list the batch shares. With five entities selected and two
    // taken out by the lock gate, the message says 3.
    status_.show_status(QStringLiteral("レイヤ移動: %1個 → %2").arg(commands->size()).arg(name), 3000);
}

void PropertiesController::on_prop_lineweight_changed(int row) {
    dxf::Document* doc = documents_.document();
    if (!panel_ || !doc) return;
    const QComboBox* combo = panel_->_prop_lw;
    if (row < 0 || row >= combo->count()) return;
    bool ok = false;
    // The value is the item data that _fill_lw_combo stored with the row: −1 for ByLayer, −3, or a
    // width. The row number itself means nothing, because the rows differ between the layer and
    // the entity view.
    int value = combo->itemData(row).toInt(&ok);
    if (!ok) return;
    const QString failure = QStringLiteral("線幅を変更できませんでした: ");
    // The panel's mode decides the target: a layer shown by a click takes the width, otherwise the
    // selection does. The name is a copy, so it stays valid below even if a refresh during the
    // command resets the panel's mode.
    if (const std::optional<QString> layer = panel_->_prop_layer_mode) {
        // A layer has no ByLayer.
        if (value == -1) value = -3;
        // The layer's items are drawn again with the new width.
        scene_.layer_cache().invalidate();
        if (!documents_.run_tool_command(
                std::make_shared<ChangeLayerPropertyCommand>(doc, layer->toStdString(), std::nullopt, std::nullopt, value),
                failure))
            return;
        // Shows the layer again as a click on its name would, now with the new width, so the next
        // choice in the combo still goes to this layer.
        layer_panel_.on_layer_clicked(*layer);
        status_.show_status(QStringLiteral("レイヤ '%1' の線幅 → %2").arg(*layer, q(lineweight_label(value))), 3000);
        return;
    }
    // No layer is shown, so the width goes to the entities. Here −1 is kept as it is and makes
    // them follow their layer.
    const std::vector<EntityPtr> selected = live_selection(selection_, documents_);
    if (selected.empty()) return;
    auto commands = std::make_shared<CommandList>();
    for (const EntityPtr& e : selected) commands->push_back(std::make_shared<ChangeEntityLineweightCommand>(e, value));
    if (!documents_.run_tool_command(one_step(commands, "Lineweight"), failure)) return;
    // ByLayer can reach this line but not the layer branch above, which has already turned −1 into
    // −3.
    const QString label = value == -1 ? QStringLiteral("ByLayer") : q(lineweight_label(value));
    status_.show_status(QStringLiteral("線幅 → %1: %2個").arg(label).arg(commands->size()), 3000);
}

void PropertiesController::apply_prop_size() {
    if (!panel_ || !documents_.document()) return;
    // A copy of the pointer, so the entity stays at hand if a refresh during the command resets
    // the panel's own target.
    const EntityPtr target = panel_->_prop_size_target;
    if (!target) return;
    // The polyline may have been deleted since the fields were filled. Forgetting it makes further
    // attempts stop at the null check above.
    if (!still_in_drawing(target)) {
        panel_->_prop_size_target.reset();
        return;
    }
    // A field left as the panel filled it keeps the exact extent, which its
    // six digits may not spell; that axis then keeps its scale of 1.
    const auto read = [this](const QLineEdit* field) {
        // The pair is the size and whether the field was left untouched. The flag matters further
        // down, where a typed size must be positive but an untouched one need not be.
        if (const std::optional<double> kept = panel_->unchanged_size(field)) return std::make_pair(*kept, true);
        // Commas count as thousands separators: "1,200" is read as 1200. Text that is no number
        // throws, which the catch below turns into a status message.
        return std::make_pair(finite_num(QString(field->text()).remove(QLatin1Char(','))), false);
    };
    // Both fields are read before anything is changed, so an unreadable height does not leave a
    // new width applied on its own.
    std::pair<double, bool> width, height;
    try {
        width = read(panel_->_prop_w_edit);
        height = read(panel_->_prop_h_edit);
    } catch (const std::exception& e) {  // boundary: the unreadable size is the status text
        // A reader's own explanation, where there is one, is shown for twice as long as the
        // general hint.
        const QString why = num_error_text(e);
        if (!why.isEmpty()) status_.show_status(QStringLiteral("サイズ適用: ") + why, 6000);
        else status_.show_status(QStringLiteral("サイズ適用: 幅/高さは数値で入力してください"), 3000);
        return;
    }
    // An untouched field may stand for a flat axis (extent 0), which stays flat.
    if ((!width.second && width.first <= 0) || (!height.second && height.first <= 0)) {
        // A typed 0 or −5 ends here, while the untouched height 0 of a horizontal polyline passes.
        status_.show_status(QStringLiteral("サイズ適用: 幅/高さは正の値で入力してください"), 3000);
        return;
    }
    try {
        const auto* pl = dynamic_cast<const dxf::LWPolyline*>(target.get());
        if (!pl) return;
        // The old points are copied before the change because the command needs them for undo. For
        // a polyline 10 wide and 5 high with 20 typed as the width, the call below gets 20 and the
        // exact 5: x doubles from the fixed corner and y keeps its scale.
        const PolylinePoints old_points = pl->vertices();
        // Under a −Z extrusion the stored x runs against the world's: the
        // world's lower-left corner is the one that stays.
        PolylinePoints new_points = resized_vertices(old_points, width.first, height.first, ocs_state_of(target) == 1);
        const auto cmd = std::make_shared<SetPolylinePointsCommand>(target, std::move(new_points), old_points);
        // On failure the prefix goes into the command runner's message, so no success text may
        // follow it.
        if (!documents_.run_tool_command(cmd, QStringLiteral("サイズ適用エラー: "))) return;
        status_.show_status(QStringLiteral("サイズ適用: 幅 %1 × 高さ %2 (左下角は固定・Ctrl+Zで戻せます)")
                                .arg(size_text(width.first), size_text(height.first)),
                            3000);
    } catch (const std::exception& e) {
        // Reached when computing or building the new points throws; the reason goes both to the
        // log and to the status line.
        log_line("プロパティ", std::string("the size could not be applied: ") + e.what());
        status_.show_status(QStringLiteral("サイズ適用エラー: ") + QString::fromUtf8(e.what()), 3000);
    }
}

} // namespace pelmio
