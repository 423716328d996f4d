#pragma once
// The rotate, scale and mirror features of the window that are not canvas
// tools: the quick rotate about the selection's centre, the rotate and scale
// dialogs the tools ask, mirroring the selection about a line as one undo
// step, the in-place flips and keep-source setting of the mirror panel, and
// the panel's life with the mirror tool.
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

class QAction;
class QPainterPath;

namespace pelmio {

class CommandTable;
class DialogHost;
class DocumentAccess;
class MirrorPanel;
class SceneAccess;
class SelectionAccess;
class StatusSink;
class HostCanvas;
class HostDocument;
class HostPicking;
class HostPrompts;
class ToolSwitch;

class TransformController {
public:
    /// Reads the stored keep-source setting. `keep_action` gives the menu's
    /// keep-source check when the menus have one.
    TransformController(DocumentAccess& documents, SelectionAccess& selection, SceneAccess& scene, StatusSink& status,
                        DialogHost& dialogs, ToolSwitch& tools, HostDocument& tool_documents,
                        HostPicking& tool_picking, HostCanvas& tool_canvas, HostPrompts& tool_prompts,
                        std::function<QAction*()> keep_action);
    /// Registers the operations its menu entries, keys and aliases run.
    void register_commands(CommandTable& table);

    /// Turns the selection about the mean of its entities' centres by the angle the dialog asks.
    void quick_rotate_selection();
    /// The angle of RotateDialog and the factor of ScaleDialog; nothing on Cancel.
    std::optional<double> ask_rotate_angle();
    std::optional<double> ask_scale_factor();

    /// Mirrors about the line p1–p2 as one undo step; the Japanese result text.
    /// `keep` unset follows the setting; `entities` unset is the selection less locked layers.
    QString mirror_selection_about(dxf::Vec2 p1, dxf::Vec2 p2, std::optional<bool> keep = std::nullopt,
                                   std::optional<std::vector<dxf::EntityPtr>> entities = std::nullopt);
    /// The panel's flip in place: "h" left-right, "v" up-down.
    void flip_selection(const QString& direction);
    /// The ghost of the mirror about p1–p2: the long axis line and the reflected outlines.
    QPainterPath mirror_ghost_path(dxf::Vec2 p1, dxf::Vec2 p2);
    /// The copies of the last mirror that kept its source.
    const std::vector<dxf::EntityPtr>& last_mirror_copies() const { return last_mirror_copies_; }

    /// Whether the mirror copies, keeping its source; stored and shown in the menu and the panel.
    bool mirror_keep_source() const { return mirror_keep_source_; }
    void set_mirror_keep_source(bool on);
    /// How the mirror treats its source, as the prompts name it.
    QString mirror_mode_text() const;

    /// The panel beside the canvas while the mirror tool is active; null before it was first shown.
    MirrorPanel* mirror_panel_widget() const;
    void show_mirror_panel();
    void hide_mirror_panel();

private:
    /// The panel, made on first use.
    MirrorPanel* mirror_panel();

    DocumentAccess& documents_;
    SelectionAccess& selection_;
    SceneAccess& scene_;
    StatusSink& status_;
    DialogHost& dialogs_;
    ToolSwitch& tools_;
    // What the rectangular array and the flip's clean-up use of the tools' host.
    HostDocument& tool_documents_;
    HostPicking& tool_picking_;
    HostCanvas& tool_canvas_;
    HostPrompts& tool_prompts_;
    std::function<QAction*()> keep_action_;
    bool mirror_keep_source_ = false;
    std::vector<dxf::EntityPtr> last_mirror_copies_;
    QPointer<MirrorPanel> mirror_panel_widget_;
    bool mirror_panel_placed_ = false;
};

} // namespace pelmio
