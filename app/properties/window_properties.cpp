// The main window's side of the properties panel: its dock, filling it from
// the selection, and the layer, lineweight and size changes it makes, each
// one undo step.
#include <QAbstractItemView>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

#include "app/docks/docks.h"
#include "app/layers/layer_panel_controller.h"
#include "app/docks/docks_controller.h"
#include "app/erase/erase_controller.h"
#include "app/main_window.h"
#include "app/number_fields.h"
#include "app/properties/panel_key_guard.h"
#include "app/properties/properties_panel.h"
#include "app/properties/selection_summary.h"
#include "app/qt_text.h"
#include "app/scene_controller.h"
#include "app/status_bar.h"
#include "core/base/log.h"
#include "core/batch_command.h"
#include "core/commands/geometry_commands.h"
#include "core/commands/layer_commands.h"
#include "core/commands/property_commands.h"
#include "core/entity_refs.h"
#include "core/services/lineweights.h"
#include "core/transforms.h"
#include "dxf/document/entity_types.h"
#include "modules/layer_visibility/layer_visibility.h"

namespace pelmio {
namespace {

/// One command alone, several as one batch named `desc`; the batch shares
/// `commands`, so what the lock gate leaves in it is what ran.
CommandPtr one_step(const std::shared_ptr<CommandList>& commands, const std::string& desc) {
    // A lone command is returned unwrapped, and desc is then unused. An empty list would make an
    // empty batch, so both callers return first when nothing is selected.
    if (commands->size() == 1) return commands->front();
    return std::make_shared<BatchCommand>(commands, desc);
}

/// The live selection (pruned first).
std::vector<EntityPtr> live_selection(MainWindow& w) {
    // Pruning comes before the context's list is read. The result is a copy, so a command that
    // alters the selection while it runs does not disturb the caller's vector.
    w._prune_dead_selection();
    const DocumentContext* ctx = w._ctx();
    return ctx ? ctx->selected_entities : std::vector<EntityPtr>{};
}

} // namespace

// Creates the panel and its dock, then wires the widgets to the handlers below. _properties is set
// before anything else because the handlers and _update_properties_panel return at once while it
// is null. The closing update fills the new panel from the current selection.
void MainWindow::_build_properties_panel() {
    _properties = new PropertiesPanel();
    _prop_dock = scrolled_panel_dock(this, QStringLiteral("プロパティ"), QStringLiteral("PropertiesDock"), _properties);
    addDockWidget(Qt::RightDockWidgetArea, _prop_dock);
    layer_panel().set_layer_info(_properties);

    // activated is emitted when the user picks an entry, not when code sets the current index.
    // Filling the combos from the selection therefore runs no command; currentIndexChanged would
    // turn a refresh into an edit.
    connect(_properties->_prop_layer_combo, &QComboBox::activated, this, &MainWindow::_on_prop_layer_changed);
    connect(_properties->_prop_lw, &QComboBox::activated, this, &MainWindow::_on_prop_lineweight_changed);
    connect(_properties->_prop_w_edit, &QLineEdit::returnPressed, this, &MainWindow::_apply_prop_size);
    connect(_properties->_prop_h_edit, &QLineEdit::returnPressed, this, &MainWindow::_apply_prop_size);
    connect(_properties->_prop_size_btn, &QPushButton::clicked, this, &MainWindow::_apply_prop_size);
    // The order must match the panel's _prop_buttons: 0 runs the colour action, 1 the linetype and
    // 2 the transparency. Button 3 is connected separately because its action belongs to the erase
    // controller, not to a method of this class.
    const std::array<void (MainWindow::*)(), 3> actions = {&MainWindow::_edit_color, &MainWindow::_edit_linetype,
                                                           &MainWindow::_edit_transparency};
    for (std::size_t i = 0; i < actions.size(); ++i)
        connect(_properties->_prop_buttons[i], &QPushButton::clicked, this, actions[i]);
    connect(_properties->_prop_buttons[3], &QPushButton::clicked, this, [this] { erase().delete_button(); });

    docks().attach_right_docks();
    _update_properties_panel();
}

void MainWindow::_update_properties_panel() {
    if (!_properties) return;
    const std::vector<EntityPtr> selected = live_selection(*this);
    const dxf::Document* doc = _doc();
    // Filling the panel reads entities and tables, which can throw. The error ends here in the
    // log, so the code that asked for a refresh carries on.
    try {
        std::vector<std::string> names = doc ? table_names(*doc) : std::vector<std::string>{};
        std::sort(names.begin(), names.end());
        _properties->set_layer_names(names);
        // The summary needs both a document and a selection; without either the panel is told to
        // show nothing. The layer names are set before this in both cases.
        if (!doc || selected.empty()) _properties->show_nothing();
        else _properties->show_summary(summarize_selection(*doc, selected));
    } catch (const std::exception& e) {
        log_line("プロパティ", std::string("the properties panel could not be filled: ") + e.what());
    }
}

// Moves the live selection to the layer picked in the combo. The document, the selection and the
// row are checked first, and a blank entry counts as no choice, so those cases leave the undo
// history untouched.
void MainWindow::_on_prop_layer_changed(int row) {
    if (!_properties || !_doc()) return;
    const std::vector<EntityPtr> selected = live_selection(*this);
    const QComboBox* combo = _properties->_prop_layer_combo;
    if (selected.empty() || row < 0 || row >= combo->count()) return;
    const QString name = combo->itemText(row);
    if (name.isEmpty()) return;
    auto commands = std::make_shared<CommandList>();
    for (const EntityPtr& e : selected) commands->push_back(std::make_shared<ChangeEntityLayerCommand>(e, name.toStdString()));
    if (!_run_tool_command(one_step(commands, "Layer->" + name.toStdString()),
                           QStringLiteral("レイヤを移せませんでした: ")))
        return;
    // The count is taken after the run on purpose. If five entities were selected and the lock
    // gate left three commands in the shared list, the message says 3.
    status->showMessage(QStringLiteral("レイヤ移動: %1個 → %2").arg(commands->size()).arg(name), 3000);
}

// Serves two modes with one combo: when _prop_layer_mode holds a name the width goes to that
// layer, otherwise to the selected entities. The layer branch comes first and returns, so in that
// mode the selection is not touched.
void MainWindow::_on_prop_lineweight_changed(int row) {
    dxf::Document* doc = _doc();
    if (!_properties || !doc) return;
    const QComboBox* combo = _properties->_prop_lw;
    if (row < 0 || row >= combo->count()) return;
    bool ok = false;
    // The lineweight is the entry's stored data, not its text. An entry whose data is no integer
    // leaves ok false and is ignored, instead of being applied as 0.
    int value = combo->itemData(row).toInt(&ok);
    if (!ok) return;
    const QString failure = QStringLiteral("線幅を変更できませんでした: ");
    // The name is copied out of the panel, so the click and the message after the command still
    // refer to the layer that was changed, even if the panel is refilled in between.
    if (const std::optional<QString> layer = _properties->_prop_layer_mode) {
        // A layer has no ByLayer.
        if (value == -1) value = -3;
        // The layer's items are drawn again with the new width.
        scene().layer_cache().invalidate();
        if (!_run_tool_command(
                std::make_shared<ChangeLayerPropertyCommand>(doc, layer->toStdString(), std::nullopt, std::nullopt, value),
                failure))
            return;
        layer_panel().on_layer_clicked(*layer);
        status->showMessage(QStringLiteral("レイヤ '%1' の線幅 → %2").arg(*layer, q(_lineweight_label(value))), 3000);
        return;
    }
    const std::vector<EntityPtr> selected = live_selection(*this);
    if (selected.empty()) return;
    auto commands = std::make_shared<CommandList>();
    for (const EntityPtr& e : selected) commands->push_back(std::make_shared<ChangeEntityLineweightCommand>(e, value));
    if (!_run_tool_command(one_step(commands, "Lineweight"), failure)) return;
    // -1 stands for ByLayer on an entity and is labelled here; other values get their label from
    // _lineweight_label.
    const QString label = value == -1 ? QStringLiteral("ByLayer") : q(_lineweight_label(value));
    status->showMessage(QStringLiteral("線幅 → %1: %2個").arg(label).arg(commands->size()), 3000);
}

// Resizes the polyline the panel last showed to the sizes in the two fields. Return in either
// field and the button all lead here, so both fields are read each time, whichever was edited. The
// work runs in order: check the target, read, validate, compute the points, run one command.
void MainWindow::_apply_prop_size() {
    if (!_properties || !_doc()) return;
    const EntityPtr target = _properties->_prop_size_target;
    if (!target) return;
    // The panel's pointer keeps the entity object alive even after it has left the drawing, so
    // being non-null is not enough. A target that has gone is forgotten, and the next call stops
    // at the null check.
    if (!_in_drawing(target)) {
        _properties->_prop_size_target.reset();
        return;
    }
    // A field left as the panel filled it keeps the exact extent, which its
    // six digits may not spell; that axis then keeps its scale of 1.
    const auto read = [this](const QLineEdit* field) {
        // The flag tells a kept extent from typed text. An extent of 1820.125 is shown as 1820.12;
        // reading that text back would shrink the polyline slightly, while the kept value divides
        // to a scale of exactly 1.
        if (const std::optional<double> kept = _properties->unchanged_size(field)) return std::make_pair(*kept, true);
        // Commas are dropped as thousands separators, so 1,200 reads as 1200. Text that is not a
        // usable number throws into the handler below.
        return std::make_pair(_finite_num(QString(field->text()).remove(QLatin1Char(','))), false);
    };
    std::pair<double, bool> width, height;
    try {
        // Both fields are read before anything is applied, so a bad height also holds back a good
        // width and the polyline is not resized halfway.
        width = read(_properties->_prop_w_edit);
        height = read(_properties->_prop_h_edit);
    } catch (const std::exception& e) {
        const QString why = _num_error_text(e);
        if (!why.isEmpty()) status->showMessage(QStringLiteral("サイズ適用: ") + why, 6000);
        else status->showMessage(QStringLiteral("サイズ適用: 幅/高さは数値で入力してください"), 3000);
        return;
    }
    // An untouched field may stand for a flat axis (extent 0), which stays flat.
    if ((!width.second && width.first <= 0) || (!height.second && height.first <= 0)) {
        status->showMessage(QStringLiteral("サイズ適用: 幅/高さは正の値で入力してください"), 3000);
        return;
    }
    try {
        const auto* pl = dynamic_cast<const dxf::LWPolyline*>(target.get());
        if (!pl) return;
        // The old vertices are copied before the change, because the command receives them beside
        // the new ones as the state to go back to.
        const PolylinePoints old_points = pl->vertices();
        // Under a −Z extrusion the stored x runs against the world's: the
        // world's lower-left corner is the one that stays.
        PolylinePoints new_points = resized_vertices(old_points, width.first, height.first, _ocs_state(target) == 1);
        const auto cmd = std::make_shared<_SetPolylinePointsCommand>(target, std::move(new_points), old_points);
        if (!_run_tool_command(cmd, QStringLiteral("サイズ適用エラー: "))) return;
        status->showMessage(QStringLiteral("サイズ適用: 幅 %1 × 高さ %2 (左下角は固定・Ctrl+Zで戻せます)")
                                .arg(size_text(width.first), size_text(height.first)),
                            3000);
    } catch (const std::exception& e) {
        log_line("プロパティ", std::string("the size could not be applied: ") + e.what());
        status->showMessage(QStringLiteral("サイズ適用エラー: ") + QString::fromUtf8(e.what()), 3000);
    }
}

// Installs one shared event filter on the item views and combo boxes found below the window.
// findChildren sees just the widgets that exist at this moment, so this must run after the docks
// and panels are built; a view created later gets no guard. A second call would add a second guard
// object to the same widgets.
void MainWindow::_install_panel_key_guard() {
    auto* guard = new PanelKeyGuard(this);
    for (QAbstractItemView* view : findChildren<QAbstractItemView*>()) view->installEventFilter(guard);
    for (QComboBox* combo : findChildren<QComboBox*>()) combo->installEventFilter(guard);
}

} // namespace pelmio
