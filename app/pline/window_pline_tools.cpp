// The two vertex tools on the canvas. Adding a vertex takes two steps: an
// edge is picked with raw clicks (the canvas in erase-pick mode), then the
// place is clicked with snapping on; the same place again or Enter puts the
// vertex on the edge without changing the shape. A drag from an edge does
// both at once. Deleting takes one click per vertex. Every change is one
// undo step, and a pick read before any other change of the drawing is
// never applied.
#include <QPainterPath>
#include <QPen>

#include <cmath>
#include <exception>
#include <string>

#include "app/main_window.h"
#include "app/modify/break_history.h"
#include "app/pline/pline_tools.h"
#include "app/qt_text.h"
#include "app/status_bar.h"
#include "core/base/log.h"
#include "core/entity_refs.h"
#include "core/transforms.h"

namespace pelmio {
namespace {

namespace pe = pline_edit;

// Added to the lasting prompts; the notes shown for 6000 ms after a failed edit leave it out.
const QString ESC_TAIL = QStringLiteral(" | Esc: 終了");
/// The preview of these tools: solid where the shared preview is dashed.
const QColor PREVIEW_COLOR(0, 200, 255, 220);
// Measured in screen pixels, as _pline_show sets the pen to cosmetic.
constexpr double PREVIEW_PEN_PX = 2.5;
/// The marker circle's radius as a share of the pick distance.
constexpr double MARKER_SHARE = 0.4;

// Both points have to be in the same coordinates; add_placement compares them in the plane of the
// polyline.
double point_distance(pe::Point a, pe::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

/// The two edges around vertex `k` of `vertices`, flattened into one run.
std::vector<pe::Point> edges_around(const pe::Vertices& vertices, bool closed, std::size_t k) {
    // Needs `k` of 1 or more, since the unsigned `k - 1` would wrap at 0. _pline_preview calls it
    // with the picked edge plus one.
    const pe::Edge before = pe::edge(vertices, k - 1, closed);
    const pe::Edge after = pe::edge(vertices, k, closed);
    std::vector<pe::Point> run = pe::flatten_edge(before.p0, before.p1, before.bulge);
    const std::vector<pe::Point> rest = pe::flatten_edge(after.p0, after.p1, after.bulge);
    // Skips the first point of the second edge, which repeats the last point of the first. Two
    // straight edges of 2 points each become a run of 3.
    run.insert(run.end(), rest.begin() + 1, rest.end());
    return run;
}

// Bulged edges come back as a chain of points, so the preview can draw arcs and straight edges
// alike with line segments.
std::vector<pe::Point> flattened_edge(const pe::Vertices& vertices, bool closed, std::size_t i) {
    const pe::Edge e = pe::edge(vertices, i, closed);
    return pe::flatten_edge(e.p0, e.p1, e.bulge);
}

/// The point of the pending pick in plane coordinates: nothing for on the
/// edge (within the pick distance of the picked point), else the point itself.
std::optional<pe::Point> add_placement(MainWindow& w, const PlineAddPick& pick, std::optional<dxf::Vec2> at) {
    if (!at) return std::nullopt;
    // The click arrives in world coordinates and is brought into the plane of the polyline.
    // _pline_show uses the same call for the way back, so both rely on the mapping being its own
    // inverse.
    const pe::Point q = _wcs_xy(pick.ent, at->x, at->y);
    // The limit is inclusive. With a threshold of 10 and the edge picked at (0, 0), a click at (6,
    // 8) is exactly 10 away and still means on the edge; one at (9, 8) is about 12 away and
    // becomes the place.
    if (point_distance(q, pick.on) <= _pline_threshold(w)) return std::nullopt;
    return q;
}

/// The pending pick still stands for the drawing as it is.
bool pick_current(const MainWindow& w, const PlineAddPick& pick) {
    // The entity may survive a change that makes the stored vertices out of date, so the history
    // key is compared as well as the presence in the drawing.
    return _in_drawing(pick.ent) && _break_same_key(pick.key, _break_history_key(w));
}

// With a timeout of 0 Qt keeps the message until another one replaces it, which suits the prompts;
// failed edits pass 6000 ms.
void show(MainWindow& w, const QString& text, int timeout = 0) { w.status->showMessage(text, timeout); }

void clear_preview(MainWindow& w) {
    if (ToolPreview* preview = w.viewport->tool_preview()) preview->clear();
}

} // namespace

// Sends a click to the step that is due. Deleting is done in one step, while adding depends on
// whether `_pe_add` holds an edge: without one the click picks, with one it places. In other modes
// the click is ignored without a message.
void _pline_vertex_click(MainWindow& w, double x, double y) {
    if (w.tool_mode == ToolMode::PLINE_DEL_VERTEX) {
        _pline_delete_click(w, x, y);
        return;
    }
    if (w.tool_mode != ToolMode::PLINE_ADD_VERTEX || _pline_guard(w, PE_ADD_TAG)) return;
    // An edge whose polyline is no longer in the drawing is forgotten here, and the same click
    // then serves as a new pick.
    if (w.progress._pe_add && !_in_drawing(w.progress._pe_add->ent)) _pline_add_restart(w);
    if (!w.progress._pe_add) _pline_add_pick(w, x, y);
    else _pline_add_vertex_commit(w, dxf::Vec2{x, y});
}

// Goes back to the picking step. Erase-pick mode is switched on only while the add tool is active,
// so a call in another mode does not change how that mode picks. `_pe_count` is left alone.
void _pline_add_restart(MainWindow& w) {
    w.progress._pe_add.reset();
    if (w.tool_mode == ToolMode::PLINE_ADD_VERTEX) w.viewport->erase_pick_mode = true;
    clear_preview(w);
}

// Returns the press and release points in scene coordinates, or nothing when the click was not a
// drag. An error while reading them is logged and also gives nothing, so the click is then handled
// as a plain one.
std::optional<std::pair<dxf::Vec2, dxf::Vec2>> _pline_drag(MainWindow& w, double x, double y) {
    try {
        const CadViewport* view = w.viewport;
        if (!view->is_dragging() || !view->press_pos()) return std::nullopt;
        const QPointF press = view->mapToScene(*view->press_pos());
        // The release point is where the vertex goes, so an active snap takes precedence over the
        // raw position. The press point stays unsnapped because it has to hit the edge.
        const dxf::Vec2 release = view->current_snap() ? view->current_snap()->point : dxf::Vec2{x, y};
        return std::make_pair(dxf::Vec2{press.x(), press.y()}, release);
    } catch (const std::exception& e) {
        log_line("ポリライン編集", std::string("the drag could not be read: ") + e.what());
        return std::nullopt;
    }
}

void _pline_add_pick(MainWindow& w, double x, double y) {
    const auto drag = _pline_drag(w, x, y);
    // In a drag the edge lies under the press point, while x and y belong to the release.
    const dxf::Vec2 at = drag ? drag->first : dxf::Vec2{x, y};
    const std::optional<PlinePick> pick = _pline_pick(w, at.x, at.y, false);
    if (!pick) {
        show(w, PE_ADD_TAG + " " + _pline_miss_text(w, at.x, at.y, false) + ESC_TAIL);
        return;
    }
    if (const QString locked = _pline_locked_text(w, pick->entity); !locked.isEmpty()) {
        show(w, PE_ADD_TAG + " " + locked + ESC_TAIL);
        return;
    }
    try {
        // Run for its exceptions alone; the result is dropped. An edge that cannot be split is
        // reported in this step and not after the place has been clicked.
        pe::insert_vertex(pick->vertices, pick->closed, pick->edge->edge, pick->edge->t);
    } catch (const std::exception& e) {
        // Expected refusals are shown without a log entry; any other exception is logged too, and
        // the user sees its text in both cases.
        if (!dynamic_cast<const pe::PlineEditError*>(&e)) log_line("ポリライン編集", e.what());
        show(w, PE_ADD_TAG + " " + q(e.what()) + ESC_TAIL);
        return;
    }
    // Keeps the vertices as they were read together with the history key of that moment, which
    // pick_current compares before each later use.
    w.progress._pe_add = PlineAddPick{pick->entity,   pick->edge->edge, pick->edge->t, pick->edge->point,
                                      pick->vertices, pick->closed,     *_break_history_key(w)};
    if (drag) {
        // A successful commit clears `_pe_add` and turns erase-pick mode on again, so the check
        // below holds just for a refused place.
        _pline_add_vertex_commit(w, drag->second);
        // A refused release point keeps the edge; the next place is a snapped click like any placement.
        if (w.progress._pe_add) w.viewport->erase_pick_mode = false;
        return;
    }
    w.viewport->erase_pick_mode = false;
    // Shows the result for the current position at once, without waiting for the mouse to move.
    _pline_preview(w, x, y);
    show(w, PE_ADD_TAG + QStringLiteral(" 2/2 頂点を置く位置をクリック (スナップ有効) | 同じ所をもう一度クリック・Enter = "
                                        "辺の上 (形は変わらない)") +
                ESC_TAIL);
}

// Without a point the vertex goes on the picked edge. A place that insert_vertex refuses leaves
// `_pe_add` set for another try; a changed drawing clears it and asks for a new edge.
void _pline_add_vertex_commit(MainWindow& w, std::optional<dxf::Vec2> at) {
    if (!w.progress._pe_add) return;
    // Copied because _pline_add_restart resets `_pe_add` before the entity, the closed flag and
    // the old vertices are handed to _pline_apply.
    const PlineAddPick pick = *w.progress._pe_add;
    if (!pick_current(w, pick)) {
        _pline_add_restart(w);
        show(w, PE_ADD_TAG + QStringLiteral(" 図面が変わったので、辺をもう一度クリックしてください") + ESC_TAIL);
        return;
    }
    const std::optional<pe::Point> target = add_placement(w, pick, at);
    pe::Vertices added;
    try {
        added = pe::insert_vertex(pick.pts, pick.closed, pick.edge, pick.t, target);
    } catch (const std::exception& e) {
        if (!dynamic_cast<const pe::PlineEditError*>(&e)) log_line("ポリライン編集", e.what());
        show(w, PE_ADD_TAG + " " + q(e.what()) + QStringLiteral(" (置く位置を指し直せます)") + ESC_TAIL);
        return;
    }
    // Done ahead of the edit, so the pending edge is already gone when the drawing changes,
    // whether the edit then succeeds or not.
    _pline_add_restart(w);
    const PlineApplied applied = _pline_apply(w, pick.ent, added, pick.closed, pick.pts, pick.closed,
                                              QStringLiteral("頂点を追加"));
    if (!applied.entity) {
        // No entity and no note means the lock gate has shown its own notice, and that one should
        // stay visible.
        if (!applied.note.isEmpty()) show(w, PE_ADD_TAG + " " + applied.note, 6000);
        return;
    }
    // Raised once the edit has gone through, so refused clicks do not count. The add and delete
    // tools use this same counter.
    ++w.progress._pe_count;
    const QString where = target ? QStringLiteral("指した位置") : QStringLiteral("辺の上 (形は同じ)");
    show(w, PE_ADD_TAG + QStringLiteral(" %1に頂点を足しました (頂点 %2 個・計 %3 か所)%4 — 続けて次の辺をクリック | "
                                        "Ctrl+Z: 戻す")
                             .arg(where)
                             .arg(added.size())
                             .arg(w.progress._pe_count)
                             .arg(applied.note) +
                ESC_TAIL);
}

void _pline_delete_click(MainWindow& w, double x, double y) {
    if (_pline_guard(w, PE_DEL_TAG)) return;
    const std::optional<PlinePick> pick = _pline_pick(w, x, y, true);
    if (!pick) {
        show(w, PE_DEL_TAG + " " + _pline_miss_text(w, x, y, true) + ESC_TAIL);
        return;
    }
    // The lock is tested before anything is computed, so a polyline on a locked layer gets its own
    // message and is left unchanged.
    if (const QString locked = _pline_locked_text(w, pick->entity); !locked.isEmpty()) {
        show(w, PE_DEL_TAG + " " + locked + ESC_TAIL);
        return;
    }
    pe::Vertices rest;
    try {
        rest = pe::delete_vertex(pick->vertices, pick->closed, pick->vertex->index);
    } catch (const std::exception& e) {
        if (!dynamic_cast<const pe::PlineEditError*>(&e)) log_line("ポリライン編集", e.what());
        show(w, PE_DEL_TAG + " " + q(e.what()) + ESC_TAIL);
        return;
    }
    // Takes away the marker and the merged edge, which were drawn for the vertices before this
    // deletion.
    clear_preview(w);
    // The old vertices are passed along with the new ones. The closed flag is the same on both
    // sides, because a deletion neither opens nor closes the polyline.
    const PlineApplied applied = _pline_apply(w, pick->entity, rest, pick->closed, pick->vertices, pick->closed,
                                              QStringLiteral("頂点を削除"));
    if (!applied.entity) {
        if (!applied.note.isEmpty()) show(w, PE_DEL_TAG + " " + applied.note, 6000);
        return;
    }
    ++w.progress._pe_count;
    show(w, PE_DEL_TAG + QStringLiteral(" 頂点を消しました (残りの頂点 %1 個・計 %2 か所)%3 — 続けて次の頂点をクリック | "
                                        "Ctrl+Z: 戻す")
                             .arg(rest.size())
                             .arg(w.progress._pe_count)
                             .arg(applied.note) +
                ESC_TAIL);
}

// Builds one path from all runs plus the marker circle, converting each plane point to world
// coordinates. With nothing to draw it clears the preview, so an earlier shape does not stay on
// screen.
void _pline_show(MainWindow& w, const dxf::EntityPtr& e, const std::vector<std::vector<pe::Point>>& runs,
                 std::optional<pe::Point> marker, double radius) {
    ToolPreview* preview = w.viewport->tool_preview();
    if (!preview) return;
    QPainterPath path;
    for (const std::vector<pe::Point>& run : runs) {
        // Guards the access to run[0] and leaves out runs too short to form a line.
        if (run.size() < 2) continue;
        const dxf::Vec2 first = _wcs_xy(e, run[0].x, run[0].y);
        path.moveTo(first.x, first.y);
        for (std::size_t i = 1; i < run.size(); ++i) {
            const dxf::Vec2 p = _wcs_xy(e, run[i].x, run[i].y);
            path.lineTo(p.x, p.y);
        }
    }
    if (marker && radius > 0.0) {
        const dxf::Vec2 m = _wcs_xy(e, marker->x, marker->y);
        path.addEllipse(QPointF(m.x, m.y), radius, radius);
    }
    if (path.isEmpty()) {
        preview->clear();
        return;
    }
    preview->show_path(path);
    // The pen is set after show_path, so that it replaces the dashed look of the shared preview on
    // the item now being shown.
    if (QGraphicsPathItem* item = preview->item()) {
        QPen pen(PREVIEW_COLOR, PREVIEW_PEN_PX, Qt::SolidLine);
        pen.setCosmetic(true);
        item->setPen(pen);
        item->setBrush(Qt::NoBrush);
    }
}

// Works out the result of the next click with the same pick, placement and vertex functions the
// click uses, but without applying it. It does nothing in the paper space or without a drawing.
void _pline_preview(MainWindow& w, double x, double y) {
    if (!w.viewport->tool_preview() || !w._doc() || w._in_paperspace()) return;
    try {
        const double thr = _pline_threshold(w);
        const bool adding = w.tool_mode == ToolMode::PLINE_ADD_VERTEX;
        // After this restart the pending branch is skipped and the cursor looks for an edge again.
        if (adding && w.progress._pe_add && !pick_current(w, *w.progress._pe_add)) _pline_add_restart(w);
        if (adding && w.progress._pe_add) {
            const PlineAddPick& pick = *w.progress._pe_add;
            const std::optional<pe::Point> target = add_placement(w, pick, dxf::Vec2{x, y});
            pe::Vertices added;
            // A place that would be refused shows nothing here; the reason appears in the status
            // bar on the click.
            try {
                added = pe::insert_vertex(pick.pts, pick.closed, pick.edge, pick.t, target);
            } catch (const pe::PlineEditError&) {
                clear_preview(w);
                return;
            }
            // Index of the inserted vertex. On a closed square with edge 3 picked it is 4, the
            // last of 5 vertices, and the edge after it leads back to vertex 0.
            const std::size_t k = pick.edge + 1;
            _pline_show(w, pick.ent, {edges_around(added, pick.closed, k)}, added[k].xy(), MARKER_SHARE * thr);
            return;
        }
        // Picking: at the raw cursor, where a click in erase-pick mode would land.
        const CadViewport* view = w.viewport;
        // The passed position serves as a fallback while the view has no last cursor position.
        const dxf::Vec2 at = view->last_cursor_world()
                                 ? dxf::Vec2{view->last_mouse_scene().x(), view->last_mouse_scene().y()}
                                 : dxf::Vec2{x, y};
        const std::optional<PlinePick> pick = _pline_pick(w, at.x, at.y, !adding);
        if (!pick) {
            clear_preview(w);
            return;
        }
        if (adding) {
            _pline_show(w, pick->entity, {flattened_edge(pick->vertices, pick->closed, pick->edge->edge)},
                        pick->edge->point, MARKER_SHARE * thr);
            return;
        }
        const std::size_t index = pick->vertex->index;
        const std::size_t n = pick->vertices.size();
        std::vector<std::vector<pe::Point>> runs;
        // An open polyline simply gets shorter when an end vertex goes, so there is no merged edge
        // to draw for index 0 or n - 1.
        if (pick->closed || (index > 0 && index + 1 < n)) {
            try {
                const pe::Vertices rest = pe::delete_vertex(pick->vertices, pick->closed, index);
                const std::size_t m = rest.size();
                // Edge between the two neighbours of the deleted vertex, counted in the shortened
                // list. With 4 vertices and index 3 deleted, m is 3 and (3 + 2) % 3 = 2, which on
                // a closed polyline runs from vertex 2 to vertex 0. Adding m before subtracting 1
                // keeps index 0 from wrapping below zero.
                runs.push_back(flattened_edge(rest, pick->closed, (index + m - 1) % m));
            } catch (const pe::PlineEditError&) {
                // A refused deletion shows only the marker.
            }
        }
        _pline_show(w, pick->entity, runs, pick->vertices[index].xy(), MARKER_SHARE * thr);
    } catch (const std::exception& e) {
        // Hovering calls this again and again, so an unexpected error ends in the log with an
        // empty preview and does not travel further up.
        log_line("ポリライン編集", std::string("the preview failed: ") + e.what());
        clear_preview(w);
    }
}

} // namespace pelmio
