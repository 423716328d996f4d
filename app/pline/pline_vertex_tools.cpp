// The steps of the two vertex tools, their preview and the one undo step of
// each edit.
#include "app/pline/pline_vertex_tools.h"

#include <QGraphicsPathItem>
#include <QPainterPath>
#include <QPen>

#include <cmath>
#include <exception>
#include <optional>
#include <string>

#include "app/canvas/overlays.h"
#include "app/support/qt_text.h"
#include "core/base/log.h"
#include "core/history/document_context.h"
#include "core/history/entity_refs.h"
#include "core/history/lock_gate.h"
#include "core/edit/transforms.h"

namespace pelmio {
namespace {

namespace pe = pline_edit;

// Closes the prompts that stay up while the tool is active; the timed notes about a failed edit go
// without it.
const QString VERTEX_ESC_TAIL = QStringLiteral(" | Esc: 終了");
/// The preview of these tools: solid where the shared preview is dashed.
const QColor PREVIEW_COLOR(0, 200, 255, 220);
// The width is in screen pixels and not in drawing units, because show_runs makes the pen
// cosmetic.
constexpr double PREVIEW_PEN_PX = 2.5;
/// The marker circle's radius as a share of the pick distance.
constexpr double MARKER_SHARE = 0.4;

double point_distance(pe::Point a, pe::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

/// The two edges around vertex `k` of `vertices`, flattened into one run.
std::vector<pe::Point> edges_around(const pe::Vertices& vertices, bool closed, std::size_t k) {
    // `k` must be at least 1: it is unsigned, so `k - 1` at 0 would wrap to a huge index. The
    // preview passes the picked edge plus one, which keeps this rule.
    const pe::Edge before = pe::edge(vertices, k - 1, closed);
    const pe::Edge after = pe::edge(vertices, k, closed);
    std::vector<pe::Point> run = pe::flatten_edge(before.p0, before.p1, before.bulge);
    const std::vector<pe::Point> rest = pe::flatten_edge(after.p0, after.p1, after.bulge);
    // The second run starts on the vertex where the first one ends, so its first point is left
    // out; otherwise the shared vertex would be in the path twice. Runs of 5 and 4 points join to
    // 8.
    run.insert(run.end(), rest.begin() + 1, rest.end());
    return run;
}

// For a closed polyline `i` may be the last index too, whose edge leads back to vertex 0; the
// preview of a deleted vertex 0 depends on that.
std::vector<pe::Point> flattened_edge(const pe::Vertices& vertices, bool closed, std::size_t i) {
    const pe::Edge e = pe::edge(vertices, i, closed);
    return pe::flatten_edge(e.p0, e.p1, e.bulge);
}

} // namespace

// Forgets the pending edge, the running count, the skip reason and the cached wide entities.
// Unlike add_restart it leaves the raw-pick switch and the preview as they are.
void PlineVertexTool::cancel() {
    add_.reset();
    count_ = 0;
    skip_why_.clear();
    wide_ = BreakWideCache{};
}

// Posts the reason itself, so a caller just returns on true. A missing context and a context
// without a document both count as no drawing.
bool PlineVertexTool::refused(const QString& tag) {
    const DocumentContext* ctx = host_.document();
    const std::optional<std::pair<QString, int>> refusal =
        pline_refusal(tag, ctx && ctx->doc(), host_.in_paper_space());
    if (refusal) host_.show_status(refusal->first, refusal->second);
    return refusal.has_value();
}

QString PlineVertexTool::locked_text(const dxf::EntityPtr& e) {
    const DocumentContext* ctx = host_.document();
    return pline_locked_text(ctx ? ctx->doc().get() : nullptr, e);
}

// `closed` is passed for both the new and the old state, since adding or deleting a vertex does
// not open or close the polyline. The document is dereferenced here, so one must be open when this
// is called.
PlineApplied PlineVertexTool::apply(const dxf::EntityPtr& e, const pe::Vertices& new_vertices, bool closed,
                                    const pe::Vertices& old_vertices, const QString& what) {
    return pline_apply(*host_.document(), [this] { host_.refresh(); }, e, new_vertices, closed, old_vertices, closed,
                        what);
}

std::optional<pe::Point> PlineVertexTool::placement(const PlineAddPick& pick, std::optional<dxf::Vec2> at) {
    if (!at) return std::nullopt;
    const pe::Point q = to_wcs_xy(pick.ent, at->x, at->y);
    // The distance is measured in plane coordinates and the limit itself still counts as on the
    // edge. With a pick radius of 5 and the edge picked at (10, 0), a click at (13, 4) is exactly
    // 5 away and gives nothing, while (14, 4) is about 5.7 away and is returned.
    if (point_distance(q, pick.on) <= host_.pick_radius()) return std::nullopt;
    return q;
}

// Both tests are needed: the entity can be gone, or it can still be there while the history has
// moved on, and then the stored vertices and edge index may describe an older shape.
bool PlineVertexTool::pick_current(const PlineAddPick& pick) {
    return still_in_drawing(pick.ent) && break_same_key(pick.key, break_history_key(host_.document()));
}

void PlineVertexTool::clear_preview() {
    if (ToolPreview* shown = host_.preview()) shown->clear();
}

void PlineVertexTool::press(dxf::Vec2 at) {
    if (mode_ == ToolMode::PLINE_DEL_VERTEX) {
        delete_click(at);
        return;
    }
    if (refused(PE_ADD_TAG)) return;
    // If the picked polyline has left the drawing, the pending edge is dropped first, so this same
    // click picks a new edge instead of being spent on an error.
    if (add_ && !still_in_drawing(add_->ent)) add_restart();
    if (!add_) add_pick(at);
    else add_commit(at);
}

// Returns false in the delete tool and while no edge is waiting. Otherwise it commits without a
// point, which placement turns into a vertex on the edge.
bool PlineVertexTool::finish() {
    if (mode_ != ToolMode::PLINE_ADD_VERTEX || !add_) return false;
    add_commit(std::nullopt);
    return true;
}

// Raw picks go back on because the next click chooses an edge again. The running count is kept, so
// it goes on over several additions.
void PlineVertexTool::add_restart() {
    add_.reset();
    host_.set_raw_picks(true);
    clear_preview();
}

void PlineVertexTool::add_pick(dxf::Vec2 clicked) {
    const auto drag = host_.pointer_drag(clicked);
    // A drag picks its edge where the button went down; the release point is used further below as
    // the place of the vertex.
    const dxf::Vec2 at = drag ? drag->first : clicked;
    const std::optional<PlinePick> found = pick(at, false);
    if (!found) {
        host_.show_status(PE_ADD_TAG + " " + miss_text(at, false) + VERTEX_ESC_TAIL);
        return;
    }
    if (const QString locked = locked_text(found->entity); !locked.isEmpty()) {
        host_.show_status(PE_ADD_TAG + " " + locked + VERTEX_ESC_TAIL);
        return;
    }
    try {
        // A trial run whose result is thrown away: a polyline that cannot take a vertex on this
        // edge is refused now, before the user is asked for a place.
        pe::insert_vertex(found->vertices, found->closed, found->edge->edge, found->edge->t);
    } catch (const std::exception& e) {
        // A PlineEditError is an expected refusal and is just shown; other exceptions are logged
        // as well.
        if (!dynamic_cast<const pe::PlineEditError*>(&e)) log_line("ポリライン編集", e.what());
        host_.show_status(PE_ADD_TAG + " " + q(e.what()) + VERTEX_ESC_TAIL);
        return;
    }
    // The vertices and the history key are stored together, so that pick_current can later tell
    // whether the vertices still match the drawing.
    add_ = PlineAddPick{found->entity,   found->edge->edge, found->edge->t, found->edge->point,
                        found->vertices, found->closed,     *break_history_key(host_.document())};
    if (drag) {
        add_commit(drag->second);
        // A refused release point keeps the edge; the next place is a snapped click like any placement.
        if (add_) host_.set_raw_picks(false);
        return;
    }
    // Snapping is wanted from here on, because the next click places the vertex instead of picking
    // an edge.
    host_.set_raw_picks(false);
    preview(clicked);
    host_.show_status(PE_ADD_TAG +
                      QStringLiteral(" 2/2 頂点を置く位置をクリック (スナップ有効) | 同じ所をもう一度クリック・Enter = "
                                     "辺の上 (形は変わらない)") +
                      VERTEX_ESC_TAIL);
}

void PlineVertexTool::add_commit(std::optional<dxf::Vec2> at) {
    if (!add_) return;
    // This has to be a copy: add_restart below empties `add_`, and the entity and its old vertices
    // are still needed for the edit after that.
    const PlineAddPick pick = *add_;
    // Here the entity may still exist although the drawing has changed. The user has to pick
    // again, since the stored edge index may no longer fit.
    if (!pick_current(pick)) {
        add_restart();
        host_.show_status(PE_ADD_TAG + QStringLiteral(" 図面が変わったので、辺をもう一度クリックしてください") + VERTEX_ESC_TAIL);
        return;
    }
    const std::optional<pe::Point> target = placement(pick, at);
    pe::Vertices added;
    try {
        added = pe::insert_vertex(pick.pts, pick.closed, pick.edge, pick.t, target);
    } catch (const std::exception& e) {
        // The pending edge is kept on this path, so the user can click another place without
        // picking the edge again.
        if (!dynamic_cast<const pe::PlineEditError*>(&e)) log_line("ポリライン編集", e.what());
        host_.show_status(PE_ADD_TAG + " " + q(e.what()) + QStringLiteral(" (置く位置を指し直せます)") + VERTEX_ESC_TAIL);
        return;
    }
    // The tool returns to picking before the edit runs, so the refresh called by the edit finds no
    // pending edge, and a failed edit also leaves the tool ready for a new pick.
    add_restart();
    const PlineApplied applied = apply(pick.ent, added, pick.closed, pick.pts, QStringLiteral("頂点を追加"));
    if (!applied.entity) {
        // An empty note means that the lock gate has already posted its own notice, which a
        // message here would overwrite.
        if (!applied.note.isEmpty()) host_.show_status(PE_ADD_TAG + " " + applied.note, 6000);
        return;
    }
    // Counted after the edit has succeeded. The first vertex added to a polyline of 4 is reported
    // as 5 vertices and 1 place.
    ++count_;
    const QString where = target ? QStringLiteral("指した位置") : QStringLiteral("辺の上 (形は同じ)");
    host_.show_status(PE_ADD_TAG + QStringLiteral(" %1に頂点を足しました (頂点 %2 個・計 %3 か所)%4 — 続けて次の辺をクリック | "
                                                  "Ctrl+Z: 戻す")
                                       .arg(where)
                                       .arg(added.size())
                                       .arg(count_)
                                       .arg(applied.note) +
                      VERTEX_ESC_TAIL);
}

// Picks, checks the lock, computes the remaining vertices and applies them within one click;
// nothing is kept pending between clicks except the count.
void PlineVertexTool::delete_click(dxf::Vec2 at) {
    if (refused(PE_DEL_TAG)) return;
    const std::optional<PlinePick> found = pick(at, true);
    if (!found) {
        host_.show_status(PE_DEL_TAG + " " + miss_text(at, true) + VERTEX_ESC_TAIL);
        return;
    }
    if (const QString locked = locked_text(found->entity); !locked.isEmpty()) {
        host_.show_status(PE_DEL_TAG + " " + locked + VERTEX_ESC_TAIL);
        return;
    }
    pe::Vertices rest;
    try {
        rest = pe::delete_vertex(found->vertices, found->closed, found->vertex->index);
    } catch (const std::exception& e) {
        if (!dynamic_cast<const pe::PlineEditError*>(&e)) log_line("ポリライン編集", e.what());
        host_.show_status(PE_DEL_TAG + " " + q(e.what()) + VERTEX_ESC_TAIL);
        return;
    }
    // The marker still shows the vertex that is about to go, so it is removed before the drawing
    // changes.
    clear_preview();
    const PlineApplied applied = apply(found->entity, rest, found->closed, found->vertices, QStringLiteral("頂点を削除"));
    if (!applied.entity) {
        if (!applied.note.isEmpty()) host_.show_status(PE_DEL_TAG + " " + applied.note, 6000);
        return;
    }
    ++count_;
    host_.show_status(PE_DEL_TAG + QStringLiteral(" 頂点を消しました (残りの頂点 %1 個・計 %2 か所)%3 — 続けて次の頂点をクリック | "
                                                  "Ctrl+Z: 戻す")
                                       .arg(rest.size())
                                       .arg(count_)
                                       .arg(applied.note) +
                      VERTEX_ESC_TAIL);
}

// Plane points are mapped to world coordinates one by one, and all runs and the marker share a
// single path. The radius is in world units, taken by the callers from the pick distance.
void PlineVertexTool::show_runs(const dxf::EntityPtr& e, const std::vector<std::vector<pe::Point>>& runs,
                                std::optional<pe::Point> marker, double radius) {
    ToolPreview* shown = host_.preview();
    if (!shown) return;
    QPainterPath path;
    for (const std::vector<pe::Point>& run : runs) {
        // A run of one point has no line to draw, and an empty one has no first point to move to.
        if (run.size() < 2) continue;
        const dxf::Vec2 first = to_wcs_xy(e, run[0].x, run[0].y);
        path.moveTo(first.x, first.y);
        for (std::size_t i = 1; i < run.size(); ++i) {
            const dxf::Vec2 p = to_wcs_xy(e, run[i].x, run[i].y);
            path.lineTo(p.x, p.y);
        }
    }
    if (marker && radius > 0.0) {
        const dxf::Vec2 m = to_wcs_xy(e, marker->x, marker->y);
        path.addEllipse(QPointF(m.x, m.y), radius, radius);
    }
    if (path.isEmpty()) {
        shown->clear();
        return;
    }
    shown->show_path(path);
    if (QGraphicsPathItem* item = shown->item()) {
        QPen pen(PREVIEW_COLOR, PREVIEW_PEN_PX, Qt::SolidLine);
        // Keeps the line equally thick on screen at every zoom level.
        pen.setCosmetic(true);
        item->setPen(pen);
        item->setBrush(Qt::NoBrush);
    }
}

bool PlineVertexTool::move(dxf::Vec2 at) {
    preview(at);
    return true;
}

void PlineVertexTool::preview(dxf::Vec2 at) {
    const DocumentContext* ctx = host_.document();
    if (!host_.preview() || !ctx || !ctx->doc() || host_.in_paper_space()) return;
    try {
        const double thr = host_.pick_radius();
        const bool adding = mode_ == ToolMode::PLINE_ADD_VERTEX;
        // A stale pick is dropped while hovering, and the code goes on below as if no edge had
        // been picked.
        if (adding && add_ && !pick_current(*add_)) add_restart();
        if (adding && add_) {
            const PlineAddPick& pending = *add_;
            const std::optional<pe::Point> target = placement(pending, at);
            pe::Vertices added;
            try {
                added = pe::insert_vertex(pending.pts, pending.closed, pending.edge, pending.t, target);
            } catch (const pe::PlineEditError&) {  // boundary: a refused place previews nothing; the click says why
                clear_preview();
                return;
            }
            // The new vertex follows the start of the picked edge. With edge 2 picked it gets
            // index 3, and edges 2 and 3 of the new list are the ones that meet in it.
            const std::size_t k = pending.edge + 1;
            show_runs(pending.ent, {edges_around(added, pending.closed, k)}, added[k].xy(), MARKER_SHARE * thr);
            return;
        }
        // Picking: at the raw cursor, where a raw click would land.
        const std::optional<PlinePick> found = pick(host_.raw_cursor(at), !adding);
        if (!found) {
            clear_preview();
            return;
        }
        if (adding) {
            show_runs(found->entity, {flattened_edge(found->vertices, found->closed, found->edge->edge)},
                      found->edge->point, MARKER_SHARE * thr);
            return;
        }
        const std::size_t index = found->vertex->index;
        const std::size_t n = found->vertices.size();
        const auto merged_edge = [&]() -> std::optional<std::vector<pe::Point>> {
            try {
                const pe::Vertices rest = pe::delete_vertex(found->vertices, found->closed, index);
                const std::size_t m = rest.size();
                // The edge that closes the gap starts at the vertex before the deleted one. With 5
                // vertices, deleting index 2 leaves m = 4 and gives edge 1; deleting index 0 of a
                // closed polyline gives (0 + 3) % 4 = 3, the closing edge.
                return flattened_edge(rest, found->closed, (index + m - 1) % m);
            } catch (const pe::PlineEditError&) {  // boundary: a refused deletion shows the marker alone; the click says why
                return std::nullopt;
            }
        };
        std::vector<std::vector<pe::Point>> runs;
        // Deleting an end vertex of an open polyline joins no two neighbours, so only the marker
        // is shown there.
        if (found->closed || (index > 0 && index + 1 < n)) {
            if (std::optional<std::vector<pe::Point>> edge = merged_edge()) runs.push_back(std::move(*edge));
        }
        show_runs(found->entity, runs, found->vertices[index].xy(), MARKER_SHARE * thr);
    } catch (const std::exception& e) {
        // A failure while hovering is logged and clears the preview instead of reaching the mouse
        // handling.
        log_line("ポリライン編集", std::string("the preview failed: ") + e.what());
        clear_preview();
    }
}

// Registers one object per mode, so the pending edge and the count of one tool are separate from
// those of the other.
void add_pline_vertex_tools(ToolRegistry& tools, ToolHost& host) {
    for (const ToolMode mode : {ToolMode::PLINE_ADD_VERTEX, ToolMode::PLINE_DEL_VERTEX})
        tools.add(mode, std::make_unique<PlineVertexTool>(host, mode));
}

} // namespace pelmio
