#pragma once
// What the two polyline vertex tools (app/pline/pline_vertex_tools.h) and the
// polyline edit menu share: the guard, the lock test,
// reading a polyline into plane coordinates, and building and applying one
// edit as one undo step. An LWPOLYLINE is edited in place; an old 2D POLYLINE
// is replaced by an LWPOLYLINE of the same shape and look in the same step.
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/history/command.h"
#include "dxf/entities/factories.h"
#include "dxf/model/entity.h"
#include "modules/edit/pline_edit/pline_edit.h"

namespace pelmio {

class DocumentContext;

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

/// The outcome of `pline_apply`: the edited entity and the note for the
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

/// The status text and its time when no drawing is open or the paper space
/// is shown; nothing when an edit may go ahead.
std::optional<std::pair<QString, int>> pline_refusal(const QString& tag, bool has_drawing, bool paper_space);
/// The refusal for a polyline of `doc` on a locked layer, else empty.
QString pline_locked_text(const dxf::Document* doc, const dxf::EntityPtr& e);
/// Reads an LWPOLYLINE or an editable old 2D POLYLINE; never raises.
PlineState pline_state(const dxf::EntityPtr& e);
/// The look, plane and elevation an old POLYLINE hands to its replacement
/// (with `flags` 128 when its linetype runs on over the vertices).
dxf::DxfAttribs pline_old_attrs(const dxf::EntityPtr& e);
PlineCommand pline_command(dxf::Document* doc, const dxf::EntityPtr& e, const pline_edit::Vertices& new_vertices,
                            bool new_closed, const pline_edit::Vertices& old_vertices, bool old_closed,
                            const std::string& description);
/// Runs the edit "ポリライン編集 ({what})" through the history of `ctx`, keeps
/// the selection on the edited polyline and calls `refresh`.
PlineApplied pline_apply(DocumentContext& ctx, const std::function<void()>& refresh, const dxf::EntityPtr& e,
                          const pline_edit::Vertices& new_vertices, bool new_closed,
                          const pline_edit::Vertices& old_vertices, bool old_closed, const QString& what);

/// The world distance to the straight pieces between consecutive points, no
/// closing piece, no bulges; infinite when the points cannot be read.
double pline_rough_distance(const dxf::EntityPtr& e, double x, double y);

} // namespace pelmio
