#pragma once
// Dynamic input: the box beside the cursor where the next point of a tool,
// or the number of a clicked grip, is typed, and the reading of what was
// typed into a world point relative to the tool's anchor.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include "core/edit/grip_points.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"

namespace pelmio {

class DynInputEdit;
class SceneAccess;
class SelectionAccess;
class StatusSink;
class ToolSwitch;

class DynamicInputController {
public:
    /// The grip whose numeric input is open.
    struct GripNumericPending {
        dxf::EntityPtr entity;
        int index = 0;
        GripType type = GripType::Vertex;
    };

    /// What the typed input is handed to: the window's click, multipoint
    /// finish and grip edit.
    struct InputCalls {
        /// A point given as if clicked at world (x, y).
        std::function<void(double, double)> point_clicked;
        /// Ends a multipoint tool; false when none was running.
        std::function<bool()> finish_multipoint_tool;
        /// A grip of `entity` moved to world (x, y); type is its grip kind's name.
        std::function<void(const dxf::EntityPtr&, int, const QString&, double, double)> grip_edited;
        /// The active tool's own reading of the text, asked first: whether it
        /// took it, and (set) whether the box is to close.
        std::function<bool(const QString&, bool&)> tool_typed;
    };

    DynamicInputController(SceneAccess& scene, ToolSwitch& tools, SelectionAccess& selection, StatusSink& status,
                           InputCalls calls);
    /// Lets go of the box's signals: the box outlives this while the window's children go.
    ~DynamicInputController();

    /// Shows the empty box for the next point (the active tool has a point).
    void prompt_dyn_input();
    /// Shows the box with `character` typed (the active tool has a point).
    void start_dyn_input(const QString& character);
    /// A grip clicked without dragging: opens the box for its number.
    void on_grip_clicked(const dxf::EntityPtr& entity, int index, const QString& type);
    /// Enter in the box (or a point typed in the command bar).
    void dyn_commit(const QString& text);
    /// Esc, focus lost or a canvas click: closes the box without taking its text.
    void dyn_cancel();
    void dyn_hide();
    bool dyn_visible() const;

    /// The box; null before its first use.
    DynInputEdit* edit() const;
    /// The grip whose numeric input is open, if any.
    const std::optional<GripNumericPending>& grip_numeric_pending() const { return grip_numeric_pending_; }

private:
    /// The box, made anew when the canvas's viewport widget was replaced.
    DynInputEdit* ensure_dyn_edit();
    void grip_numeric_commit(const QString& text);
    void dyn_preview(const QString& text);
    /// Where typed input of the active tool is measured from: its last
    /// point, but the centre for an arc's end point and an ellipse's second
    /// radius, whose prompts ask for a radius; none before the first point.
    std::optional<dxf::Vec2> dyn_anchor();

    SceneAccess& scene_;
    ToolSwitch& tools_;
    SelectionAccess& selection_;
    StatusSink& status_;
    InputCalls calls_;
    /// The receiver of the box's and the canvas's signals, so they end with this.
    QObject receiver_;
    /// The box beside the cursor; made on first use, a child of the canvas's viewport widget.
    QPointer<DynInputEdit> edit_;
    std::optional<GripNumericPending> grip_numeric_pending_;
};

} // namespace pelmio
