#pragma once
// The pending edge pick of the add-vertex tool, kept by the tool between
// its two clicks: what was picked and the drawing's history key at the time,
// so that a vertex list read before an undo or another edit is never applied.
#include <cstddef>

#include "app/modify/break_history.h"
#include "dxf/model/entity.h"
#include "modules/edit/pline_edit/pline_edit.h"

namespace pelmio {

/// The pick of the add-vertex tool: the polyline, edge and parameter, the nearest point of
/// the edge, the vertex list and closed flag read at the pick (plane
/// coordinates) and the history key then.
struct PlineAddPick {
    dxf::EntityPtr ent;
    std::size_t edge = 0;
    double t = 0.0;
    pline_edit::Point on;
    pline_edit::Vertices pts;
    bool closed = false;
    HistoryKey key;
};

} // namespace pelmio
