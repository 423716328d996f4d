#pragma once
// The two polyline vertex tools (add a vertex, delete a vertex) and the
// helpers the polyline edit menu shares with them: the guard, the lock test,
// reading a polyline into plane coordinates, and building and applying one
// edit as one undo step. An LWPOLYLINE is edited in place; an old 2D POLYLINE
// is replaced by an LWPOLYLINE of the same shape and look in the same step.
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/command.h"
#include "dxf/entities/factories.h"
#include "dxf/model/entity.h"
#include "modules/pline_edit/pline_edit.h"

namespace pelmio {

class MainWindow;

/// The status tags of the two tools.
inline const QString PE_ADD_TAG = QStringLiteral("[頂点を追加]");
inline const QString PE_DEL_TAG = QStringLiteral("[頂点を削除]");

/// A polyline read for editing: its vertices in its own plane coordinates
/// and its closed flag, or the reason why it cannot be edited.
struct PlineState {
    pline_edit::Vertices vertices;
    bool closed = false;
    QString reason;
    bool editable() const { return reason.isEmpty(); }
};

/// One polyline edit ready to run: the command and, once it has run, the
/// edited entity (the replacement of an old POLYLINE is known only then).
struct PlineCommand {
    CommandPtr command;
    std::function<dxf::EntityPtr()> edited;
};

/// The outcome of `_pline_apply`: the edited entity and the note for the
/// success text, or no entity and the reason (empty when the lock gate
/// refused and posts its own notice).
struct PlineApplied {
    dxf::EntityPtr entity;
    QString note;
};

/// A picked polyline: its state at the pick and the nearest edge or vertex
/// (plane coordinates).
struct PlinePick {
    dxf::EntityPtr entity;
    pline_edit::Vertices vertices;
    bool closed = false;
    std::optional<pline_edit::EdgeHit> edge;
    std::optional<pline_edit::VertexHit> vertex;
    double distance = 0.0;
};

/// True (with the reason in the status bar) when no drawing is open or the
/// paper space is shown.
bool _pline_guard(MainWindow& w, const QString& tag);
/// The refusal for a polyline on a locked layer, else empty.
QString _pline_locked_text(MainWindow& w, const dxf::EntityPtr& e);
/// Reads an LWPOLYLINE or an editable old 2D POLYLINE; never raises.
PlineState _pline_state(const dxf::EntityPtr& e);
/// The look, plane and elevation an old POLYLINE hands to its replacement
/// (with `flags` 128 when its linetype runs on over the vertices).
dxf::DxfAttribs _pline_old_attrs(const dxf::EntityPtr& e);
PlineCommand _pline_command(MainWindow& w, const dxf::EntityPtr& e, const pline_edit::Vertices& new_vertices,
                            bool new_closed, const pline_edit::Vertices& old_vertices, bool old_closed,
                            const std::string& description);
/// Runs the edit "ポリライン編集 ({what})" through the history, keeps the
/// selection on the edited polyline and refreshes the window.
PlineApplied _pline_apply(MainWindow& w, const dxf::EntityPtr& e, const pline_edit::Vertices& new_vertices,
                          bool new_closed, const pline_edit::Vertices& old_vertices, bool old_closed,
                          const QString& what);

/// The pick distance: 2 × SNAP_RADIUS pixels in drawing units.
double _pline_threshold(const MainWindow& w);
/// The editable polyline nearest to the world point within the pick
/// distance, by its nearest vertex (`vertex`) or edge. Never changes the
/// selection; remembers in `_pe_skip_why` why the nearest unusable one was passed over.
std::optional<PlinePick> _pline_pick(MainWindow& w, double x, double y, bool vertex);
/// The world distance to the straight pieces between consecutive points, no
/// closing piece, no bulges; infinite when the points cannot be read.
double _pline_rough_distance(const dxf::EntityPtr& e, double x, double y);
/// Why a pick found nothing.
QString _pline_miss_text(MainWindow& w, double x, double y, bool vertex);

/// A click of either tool: snapped points from the click dispatch, raw ones from the erase-pick mode.
void _pline_vertex_click(MainWindow& w, double x, double y);
/// Back to picking an edge in the add-vertex tool.
void _pline_add_restart(MainWindow& w);
/// (press point, release point) when the click ended a drag; else nothing.
std::optional<std::pair<dxf::Vec2, dxf::Vec2>> _pline_drag(MainWindow& w, double x, double y);
/// Step 1 of the add-vertex tool: the edge (and for a drag the vertex at once).
void _pline_add_pick(MainWindow& w, double x, double y);
/// Step 2: the vertex at the world point, or on the picked edge without one (Enter).
void _pline_add_vertex_commit(MainWindow& w, std::optional<dxf::Vec2> at);
/// The delete-vertex tool's click.
void _pline_delete_click(MainWindow& w, double x, double y);
/// Shows runs of plane points and a marker circle of the entity on the preview, solid.
void _pline_show(MainWindow& w, const dxf::EntityPtr& e, const std::vector<std::vector<pline_edit::Point>>& runs,
                 std::optional<pline_edit::Point> marker, double radius);
/// What the next click would do at the cursor; never changes the drawing.
void _pline_preview(MainWindow& w, double x, double y);

} // namespace pelmio
