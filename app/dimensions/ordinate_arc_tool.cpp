// The ordinate and arc-length tools: the measured point or arc is held
// between the two clicks, the preview follows the cursor, and each dimension
// goes through the host with the dimension settings' sizes and format.
#include "app/dimensions/ordinate_arc_tool.h"

#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <unordered_set>

#include "app/canvas/overlays.h"
#include "app/dimensions/dim_place.h"
#include "app/tools/tool_clicks.h"
#include "core/base/log.h"
#include "core/history/document_context.h"
#include "core/history/entity_refs.h"
#include "core/edit/transforms.h"
#include "dxf/model/type_ids.h"
#include "modules/state/layer_visibility/pick_scope.h"

namespace pelmio {
namespace {

using dxf::Vec2;
using dxf::Vec3;

/// A leader end this close to the measured point points nowhere.
constexpr double SAME_POINT = 1e-9;
/// An arc that goes round this far is taken for a whole circle, which has no ends to measure between.
constexpr double FULL_TURN_DEG = 359.999;
constexpr int NOTE_MS = 8000;

const QString ORD_AGAIN = QStringLiteral(" | Enter: 基準点を選び直す | Esc: 終了");

// Takes exactly one character from the axis name, which need not be zero-terminated.
QString axis_text(OrdinateKind kind) { return QString::fromLatin1(ordinate_axis(kind).data(), 1); }

} // namespace

QString OrdinateArcTool::label() const { return QStringLiteral("[%1] ").arg(tool_display_name(mode_)); }

// Returns true when the work must stop, with the reason already on the status bar. It is asked at
// the first click, to spare the user a wasted second one, and again just before writing, because
// the layer may have been locked in between.
bool OrdinateArcTool::refused_by_lock() {
    const QString note = host_.dim_layer_lock_note();
    if (note.isEmpty()) return false;
    host_.show_status(label() + note, NOTE_MS);
    return true;
}

// Tests for a document once for both modes; pick_arc_like() relies on this, as it uses the
// document without a check of its own.
void OrdinateArcTool::press(Vec2 at) {
    DocumentContext* ctx = host_.document();
    if (!ctx || !ctx->doc()) return;
    if (mode_ == ToolMode::DIM_ORDINATE) ordinate_click(at);
    else arclen_click(at);
}

// One click handler for three situations, tested in order: a base point was asked for, no measured
// point is held yet, or the click is the end of the leader. The base is kept from one dimension to
// the next, so a series is measured from the same place.
void OrdinateArcTool::ordinate_click(Vec2 at) {
    std::vector<Vec3>& points = host_.tool_points();
    if (pick_base_) {
        base_ = at;
        pick_base_ = false;
        // A measured point taken against the old base is dropped, and the ortho anchor goes with
        // it.
        points.clear();
        host_.set_ortho_anchor(std::nullopt);
        host_.show_status(label() + QStringLiteral("基準点 (%1, %2) — 測る点をクリック").arg(number_text(at.x), number_text(at.y)) +
                              ORD_AGAIN,
                          0);
        return;
    }
    if (points.empty()) {
        if (refused_by_lock()) return;
        points.push_back(Vec3(at));
        // Ortho, polar and typed input take the leader end from the measured point.
        host_.set_ortho_anchor(at);
        host_.show_status(label() +
                              QStringLiteral("引出しの先をクリック (横に引く = Y の距離・縦に引く = X の距離) | 数値入力: "
                                             "長さ<角度 / dx,dy") +
                              ORD_AGAIN,
                          0);
        return;
    }
    const Vec2 feature = points.front().xy();
    // The measured point stays held, so the next click is read as another attempt at the leader
    // end.
    if (at.distance(feature) <= SAME_POINT) {
        host_.show_status(
            label() + QStringLiteral("引出しの先が測る点と同じ位置なので、書けません。引出しの先をクリックしてください"), 0);
        return;
    }
    // The point was copied into `feature` before this clears the list it came from. Points, anchor
    // and preview are all released before writing, so a refused dimension still leaves the tool
    // ready for a new point.
    points.clear();
    host_.set_ortho_anchor(std::nullopt);
    if (ToolPreview* preview = host_.preview()) preview->clear();
    create_ordinate(feature, at);
}

// The direction of the leader chooses the axis: pulled sideways it measures Y, pulled up or down
// it measures X. With the base at (10,5) and the point at (30,20), a sideways leader gives 15 and
// an upright one 20. The leader end is sent as an offset from the point, not as a position.
bool OrdinateArcTool::create_ordinate(Vec2 feature, Vec2 leader_end) {
    if (refused_by_lock()) return false;
    const OrdinateKind kind = ordinate_kind(feature, leader_end);
    const double value = ordinate_value(feature, base_, kind);
    DimRequest request{"ordinate_dim",
                       {{"feature_location", Vec3(feature)},
                        {"offset", Vec3(ordinate_offset(feature, leader_end))},
                        {"dtype", std::string(ordinate_axis(kind))},
                        {"origin", Vec3(base_)}},
                       value,
                       {}};
    request.error_ms = NOTE_MS;
    if (!host_.place_dimension(request, label() + QStringLiteral("書けませんでした: "))) return false;
    host_.show_status(label() + QStringLiteral("%1 = %2 を書きました — 続けて次の点をクリック")
                                      .arg(axis_text(kind), host_.dim_value_text(value)) +
                          ORD_AGAIN,
                      0);
    return true;
}

// The first click picks and holds an arc, the second places its dimension. A failed pick leaves
// arc_ empty, so the next click picks again.
void OrdinateArcTool::arclen_click(Vec2 at) {
    if (!arc_) {
        if (refused_by_lock()) return;
        const std::optional<ArcGeom> arc = pick_arc_like(at);
        if (!arc) {
            host_.show_status(label() + QStringLiteral("円弧が見つかりません。円弧 (またはポリラインの円弧の辺) の上を"
                                                         "クリックしてください | Esc: 終了"),
                              0);
            return;
        }
        // Refused before arc_ is set, so the tool goes on waiting for an arc.
        if (arc->span_deg() >= FULL_TURN_DEG) {
            host_.show_status(label() + QStringLiteral("一周した弧は測れません。円弧をクリックしてください"), 0);
            return;
        }
        arc_ = arc;
        host_.show_status(label() + QStringLiteral("弧の長さ %1 — 寸法線の位置をクリック | Esc: 終了")
                                          .arg(host_.dim_value_text(arc->length())),
                          0);
        return;
    }
    // Copied and released before writing; the held arc is used up even when the dimension is
    // refused.
    const ArcGeom arc = *arc_;
    arc_.reset();
    if (ToolPreview* preview = host_.preview()) preview->clear();
    create_arclen(arc, at);
}

// Finds the arc nearest to the click within the pick radius, or nothing. The lambda keeps the best
// candidate across calls, so the search can feed it entity lists piece by piece.
std::optional<ArcGeom> OrdinateArcTool::pick_arc_like(Vec2 at) {
    const DocumentContext* ctx = host_.document();
    const double threshold = host_.pick_radius();
    const PickFilter scope = host_.pick_filter();
    std::optional<ArcGeom> best;
    double best_distance = std::numeric_limits<double>::infinity();
    std::unordered_set<const dxf::Entity*> seen;
    const auto nearest_of = [&](const std::vector<dxf::EntityPtr>& candidates) {
        for (const dxf::EntityPtr& e : candidates) {
            if (!e) continue;
            const dxf::TypeId type = e->type_id();
            if (type != dxf::type_ids::ARC && type != dxf::type_ids::LWPOLYLINE) continue;
            // A wider square hands back what a narrower one held: each is read once.
            if (!seen.insert(e.get()).second) continue;
            if (!still_in_drawing(e) || !in_pick_scope(e, scope)) continue;
            // Reading a candidate may throw; that entity is logged and skipped, and the search
            // goes on with the others.
            try {
                // An arc tilted out of the drawing plane has no length the plan shows.
                const int ocs = ocs_state_of(e);
                if (ocs == 2) continue;
                const dxf::EntityPtr view = ocs == 1 ? wcs_view(e) : e;
                // The click goes in as well because a polyline can hold several arc edges, and the
                // one meant depends on where it was clicked.
                const std::optional<ArcGeom> arc = arc_of(*view, at);
                if (!arc) continue;
                const double d = arc->distance_to(at);
                // The comparison is strict, so of two arcs at equal distance the one read first
                // stays.
                if (d < best_distance) {
                    best_distance = d;
                    best = arc;
                }
            } catch (const std::exception& error) {
                log_line("dimensions", std::string("an arc candidate could not be read: ") + error.what());
            }
        }
    };
    // Asked with a zero radius purely to learn whether an index is available: an empty optional
    // says no, an empty list would still say yes.
    if (!host_.indexed_near(at, 0.0)) {
        // Without an index standing for this drawing every entity is a candidate.
        const dxf::BlockLayout& ms = ctx->doc()->modelspace();
        nearest_of(std::vector<dxf::EntityPtr>(ms.begin(), ms.end()));
    } else {
        // Zoomed out, the pick square holds a large part of the drawing: search
        // a small square first and widen it. An arc at distance d has a point in
        // the square of half side d, so a best arc no farther than the square's
        // half side is the nearest of the whole pick square.
        for (double r = threshold / 256.0;; r = std::min(threshold, 4.0 * r)) {
            if (std::optional<std::vector<dxf::EntityPtr>> near = host_.indexed_near(at, r)) nearest_of(*near);
            // With a threshold of 256 the half sides run 1, 4, 16, 64, 256. An arc at distance 3
            // that turns up in the first square does not end the search, since something nearer
            // might lie outside it; the square of 4 does. The second condition ends the loop once
            // the full threshold has been searched, even with nothing found.
            if ((best && best_distance <= r) || !(r < threshold)) break;
        }
    }
    // Needed after both searches: the full scan has no distance limit, and the corners of a square
    // reach past the radius. With a threshold of 10, an arc point 9 across and 9 up is about 12.7
    // away and is rejected.
    if (best && best_distance < threshold) return best;
    return std::nullopt;
}

// The click sets only where the dimension goes; the value is the length of the picked arc, with
// the arc symbol in front of it as text.
bool OrdinateArcTool::create_arclen(const ArcGeom& arc, Vec2 location) {
    if (refused_by_lock()) return false;
    const ArcDimPoints p = arc_dim_points(arc, location);
    DimRequest request{"arc_dim_3p",
                       {{"base", Vec3(p.base)}, {"center", Vec3(p.center)}, {"p1", Vec3(p.p1)}, {"p2", Vec3(p.p2)}},
                       arc.length(),
                       QString::fromUtf8(ARC_SYMBOL.data(), static_cast<qsizetype>(ARC_SYMBOL.size()))};
    // The prefix already carries the symbol, so the dimension's own one is switched off; otherwise
    // it would appear twice.
    request.own_override = {{"dimarcsym", std::int64_t{ARC_SYMBOL_NONE}}};
    request.error_ms = NOTE_MS;
    if (!host_.place_dimension(request, label() + QStringLiteral("書けませんでした: "))) return false;
    host_.show_status(label() + QStringLiteral("%1%2 を書きました — 続けて次の円弧をクリック | Esc: 終了")
                                      .arg(request.text_prefix, host_.dim_value_text(arc.length())),
                      0);
    return true;
}

// Returns true only when a preview was drawn. Without a preview object, a held arc or a measured
// point there is nothing to follow the cursor.
bool OrdinateArcTool::move(Vec2 at) {
    ToolPreview* preview = host_.preview();
    if (!preview) return false;
    if (mode_ == ToolMode::DIM_ARCLEN) {
        if (!arc_) return false;
        preview->show_polyline(arc_dim_preview(*arc_, at));
        return true;
    }
    const std::vector<Vec3>& points = host_.tool_points();
    if (pick_base_ || points.size() != 1) return false;
    const Vec2 feature = points.front().xy();
    // Axis and value come from the same functions as in create_ordinate(), so the status text
    // announces what a click at this position would write.
    const OrdinateKind kind = ordinate_kind(feature, at);
    preview->show_polyline(ordinate_leader(feature, at, kind));
    host_.show_status(label() + QStringLiteral("%1 = %2 — クリックで書く (横に引く = Y・縦に引く = X) | Esc: 終了")
                                      .arg(axis_text(kind), host_.dim_value_text(ordinate_value(feature, base_, kind))),
                      0);
    return true;
}

// In the ordinate mode this asks for a new base point and drops a half-finished dimension. The old
// base stays in base_ until the next click replaces it. The arc-length mode has no such step and
// returns false.
bool OrdinateArcTool::finish() {
    if (mode_ != ToolMode::DIM_ORDINATE) return false;
    pick_base_ = true;
    host_.tool_points().clear();
    host_.set_ortho_anchor(std::nullopt);
    if (ToolPreview* preview = host_.preview()) preview->clear();
    host_.show_status(label() + QStringLiteral("基準点をクリック (X・Y の距離をここから測ります) | Esc: 終了"), 0);
    return true;
}

// Resets the tool's own members alone; the points, ortho anchor and preview belong to the host and
// are not touched here. Measuring then starts from the default base again, with no base point
// asked for until finish() requests one.
void OrdinateArcTool::cancel() {
    base_ = {};
    pick_base_ = false;
    arc_.reset();
}

// One instance per mode, so a base point held by the ordinate tool and an arc held by the
// arc-length tool cannot mix.
void add_ordinate_arc_tools(ToolRegistry& tools, ToolHost& host) {
    for (const ToolMode mode : {ToolMode::DIM_ORDINATE, ToolMode::DIM_ARCLEN})
        tools.add(mode, std::make_unique<OrdinateArcTool>(host, mode));
}

} // namespace pelmio
