#pragma once
// The layer operations that change only which layers are shown, never the
// drawing: show only the layers of the selection, hide the layer of a clicked
// entity, show every layer, and step back through the earlier states, kept
// per document apart from the undo history. Also the draw-target layer
// chosen by name or by a clicked entity, and the panel's "選択" of a layer's
// entities.
#include <QString>

#include <cstddef>
#include <set>
#include <string>

#include "dxf/model/entity.h"

namespace pelmio {

class CommandTable;
class DocumentAccess;
class LayerPanelController;
class SceneAccess;
class SelectionAccess;
class StatusSink;
class ToolSwitch;
/// How a tool entry ended (app/host/tool_switch.h).
enum class ToolEntry;

class LayerOpsController {
public:
    /// The most entries the per-document visibility history keeps.
    static constexpr std::size_t LAYER_VIS_HISTORY_MAX = 50;
    static inline const QString LAYER_OP_UNDO_HINT =
        QStringLiteral("戻す: 表示 → レイヤの操作 → レイヤの表示を元に戻す (コマンド欄 LAYERP)");

    LayerOpsController(DocumentAccess& documents, SelectionAccess& selection, ToolSwitch& tools, SceneAccess& scene,
                       StatusSink& status, LayerPanelController& layer_panel);

    /// LAYISO, LAYON, LAYUNISO/LAYERP and the two layer pick tools.
    void register_commands(CommandTable& table);

    /// LAYISO: shows only the layers of the selected entities.
    void layer_isolate_selection();
    /// LAYON: checks every layer and remembers what was hidden.
    void layer_show_all();
    /// LAYUNISO and LAYERP: one step back through the visibility history.
    void layer_restore_visibility();
    /// LAYOFF: enters the tool that hides the layer of each clicked entity.
    ToolEntry layer_off_pick_start();
    /// LAYMCUR: the one layer of the selection becomes the draw target at
    /// once; otherwise the tool that takes the layer of a clicked entity.
    ToolEntry layer_current_pick_start();
    /// Hides one layer for the layer-off tool, remembered for the way back
    /// (a name the table lacks gets its panel row); the name as the panel spells it.
    std::string hide_layer(const std::string& layer);
    /// The panel's "選択": every model-space entity of exactly that layer name.
    void select_layer_entities(const std::string& name);
    /// Makes a layer the draw target; false for a missing or frozen layer.
    bool set_current_layer(const std::string& name);

    /// The panel's row names that are not drawn now.
    std::set<std::string> layer_hidden_now() const;
    /// Pushes a hidden set onto the active document's visibility history.
    void layer_vis_remember(const std::set<std::string>& hidden);
    /// The warning when the draw-target layer is among `hidden`, else "".
    QString layer_draw_target_note(const std::set<std::string>& hidden);

private:
    /// The window's layer panel, whose checks these operations change.
    LayerPanelController& layer_panel() const;
    /// False, with the reason shown, without a drawing or in paper space.
    bool layer_ops_ready(const QString& what);
    /// Makes the panel's checks follow a hidden set (frozen layers stay
    /// unchecked) and redraws once.
    void layer_apply_hidden(const std::set<std::string>& hidden);

    DocumentAccess& documents_;
    SelectionAccess& selection_;
    ToolSwitch& tools_;
    SceneAccess& scene_;
    StatusSink& status_;
    LayerPanelController& layer_panel_;
};

} // namespace pelmio
