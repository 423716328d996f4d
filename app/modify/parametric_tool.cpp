/*
 * Runs a stretch in four clicks: two corners set a window, then a base point and a target give the
 * shift for the window's points. Clicks gather in the host's point list, and whether a window is
 * stored decides if a pair of clicks means corners or a shift. Window, candidates and drawing are
 * stored together once a window is accepted and dropped together before the stretch runs. The
 * preview reads that same state without changing it.
 */
#include "app/modify/parametric_tool.h"

#include <cmath>
#include <unordered_set>

#include "app/canvas/overlays.h"
#include "app/modify/base_point_steps.h"
#include "core/base/log.h"
#include "core/base/number_format.h"
#include "core/history/document_context.h"
#include "core/history/lock_gate.h"
#include "core/edit/transforms.h"
#include "modules/state/layer_visibility/pick_scope.h"
#include "app/support/qt_text.h"

namespace pelmio {
namespace {

namespace ids = dxf::type_ids;
using dxf::Vec2;


} // namespace

void ParametricTool::cancel() { forget(); }

// Drops the tool's own state only; the host's point list, ortho anchor and preview are not touched
// here.
void ParametricTool::forget() {
    _param_win.reset();
    _param_cands.clear();
    _param_doc = nullptr;
}

// Works in two passes, the spatial index first and then dimensions and hatches, with `taken`
// shared so that an entity found by both is listed once. An entity that throws while being read is
// logged and left out, and the search goes on.
std::vector<dxf::EntityPtr> ParametricTool::_collect_candidates(const parametric::Window& win) {
    const PickFilter scope = host_.pick_filter();
    const WorldBox box{win[0], win[1], win[2], win[3]};
    std::vector<dxf::EntityPtr> out;
    std::unordered_set<const dxf::Entity*> taken;
    for (const dxf::EntityPtr& e : host_.indexed_in(box)) {
        try {
            if (!e || !e->is_alive() || !in_pick_scope(e, scope) || !host_.crosses_box(e, box)) continue;
            // The insert succeeds only the first time an entity is seen, so the result has no
            // duplicates and keeps the order found.
            if (taken.insert(e.get()).second) out.push_back(e);
        } catch (const std::exception&) {
            log_caught("parametric", "an entity could not be read for the window");
        }
    }
    // Dimensions count by their measured points and hatches by their extents,
    // wherever the index files their pictures.
    for (const dxf::EntityPtr& e : host_.dimensions_and_hatches()) {
        if (!e) continue;
        try {
            // Entities the first pass took are not tested again, but one it turned down can still
            // come in here by its points.
            if (taken.contains(e.get()) || !in_pick_scope(e, scope)) continue;
            const bool in = parametric::takes_by_points(*e, win);
            if (in && taken.insert(e.get()).second) out.push_back(e);
        } catch (const std::exception&) {
            log_caught("parametric", "a dimension or hatch could not be read for the window");
        }
    }
    return out;
}

// Stores the window or refuses it. After a refusal no window is stored and the point list is
// already empty, so the next click counts as a first corner again. The caller must have checked
// that there is a context with a drawing.
void ParametricTool::take_window(Vec2 a, Vec2 b) {
    const parametric::Window win = parametric::ordered({a.x, a.y, b.x, b.y});
    ToolPreview* preview = host_.preview();
    // Corners (10,20) and (10,80) give a width of 0 and are refused. The negated form also refuses
    // NaN, which a plain `<= 0` test would let through.
    if (!(win[2] - win[0] > 0.0) || !(win[3] - win[1] > 0.0)) {
        host_.show_status(QStringLiteral("[パラメ] 範囲が空です。角 → 対角の順にクリックしてください"), 4000);
        if (preview) preview->clear();
        return;
    }
    DocumentContext* ctx = host_.document();
    // Entities on locked layers are set aside before anything is stored, so the ghost and the
    // stretch see only the movable ones.
    const auto [movable, locked] = lock_split(ctx->doc().get(), _collect_candidates(win));
    if (movable.empty()) {
        host_.tell_locked(locked, true);
        host_.show_status(QStringLiteral("[パラメ] 範囲に図形がありません。範囲を取り直してください (角をクリック)"), 4000);
        if (preview) preview->clear();
        return;
    }
    // Set only after both refusals are passed, so a stored window comes with at least one
    // candidate and its drawing.
    _param_win = win;
    _param_cands = movable;
    _param_doc = ctx->doc().get();
    if (preview) preview->show_rect(win[0], win[1], win[2], win[3]);
    const QString lock_note =
        locked.empty() ? QString()
                       : QStringLiteral(" (ロックしたレイヤの図形 %1 個は動かしません)")
                             .arg(QString::fromStdString(format_thousands(static_cast<double>(locked.size()), 0)));
    host_.show_status(
        QStringLiteral("[パラメ 3/4] 対象 %1 図形%2 → 基点をクリック | Esc: 中止").arg(movable.size()).arg(lock_note), 0);
}

void ParametricTool::_parametric_click(Vec2 at) {
    DocumentContext* ctx = host_.document();
    if (!ctx || !ctx->doc()) return;
    std::vector<dxf::Vec3>& points = host_.tool_points();
    // The point is added before the step is worked out, so a size of 1 below means that this click
    // is the first of its pair.
    points.push_back({at.x, at.y, 0.0});
    if (!_param_win) {
        if (points.size() == 1) {
            host_.show_status(QStringLiteral("[パラメ 2/4] 範囲の対角をクリック (角: %1,%2) | Esc: 中止")
                                  .arg(one_decimal(at.x), one_decimal(at.y)),
                              0);
            return;
        }
        const Vec2 first = points.front().xy();
        // Emptied before the window is taken: the next click must be the first of a new pair, be
        // it a base point or another first corner.
        points.clear();
        take_window(first, at);
        return;
    }
    if (points.size() == 1) {
        host_.set_ortho_anchor(at);
        host_.show_status(
            QStringLiteral("[パラメ 4/4] 基点(%1,%2) → 移動先をクリック または dx,dy を入力 (例: 1000,0) | Esc: 中止")
                .arg(one_decimal(at.x), one_decimal(at.y)),
            0);
        // The number box is only an aid. If it fails to open, the base point is already stored and
        // the target can still be clicked.
        try {
            host_.prompt_number();
        } catch (const std::exception&) {
            log_caught("parametric", "the number box could not be opened");
        }
        return;
    }
    // The shift is target minus base: base (100,50) and target (1100,50) give (1000,0).
    const Vec2 base = points.front().xy();
    points.clear();
    _parametric_apply(at.x - base.x, at.y - base.y);
}

// Moves the stored state into locals and forgets it before any check, so each return below leaves
// the tool ready for a new first corner.
void ParametricTool::_parametric_apply(double dx, double dy) {
    const std::optional<parametric::Window> win = _param_win;
    const std::vector<dxf::EntityPtr> cands = std::move(_param_cands);
    const dxf::Document* taken_in = _param_doc;
    forget();
    host_.set_ortho_anchor(std::nullopt);
    if (ToolPreview* preview = host_.preview()) preview->clear();
    if (!win || cands.empty()) return;
    DocumentContext* ctx = host_.document();
    // The candidates belong to the drawing they were taken in, so a plan for them must not run in
    // the history of another one.
    if (!ctx || ctx->doc().get() != taken_in) {
        host_.show_status(
            QStringLiteral("[パラメ] 範囲を取った図面と違う図面です — この図面で範囲の角からやり直してください"), 5000);
        return;
    }
    // Both parts must be near zero to count as no move; (1000,0) goes through.
    if (std::abs(dx) < 1e-9 && std::abs(dy) < 1e-9) {
        host_.show_status(QStringLiteral("[パラメ] 移動量 0 のため何もしていません — 続けて範囲の角をクリック"), 3000);
        return;
    }
    EditPlan plan = parametric::plan_stretch(cands, *win, dx, dy);
    const QString summary = QString::fromStdString(parametric::summary(plan));
    if (parametric::plan_is_empty(plan)) {
        host_.show_status(QStringLiteral("[パラメ] 範囲の内側に動かせる点がありません (%1)").arg(summary), 5000);
        return;
    }
    const auto command = std::make_shared<ParametricCommand>(ctx->doc().get(), std::move(plan));
    // A false result ends without a message from here, while an exception is logged and reported
    // as a stretch that was not made.
    try {
        if (!host_.run_edit(command)) return;
    } catch (const std::exception& e) {
        log_line("parametric", std::string("the stretch was taken back: ") + e.what());
        host_.show_status(QStringLiteral("[パラメ] 変形できませんでした。図面は変えていません (%1)").arg(QString::fromUtf8(e.what())),
                          5000);
        return;
    }
    // Entries that failed were passed over (undo relies on that); the user hears how many.
    const QString failed = command->n_failed > 0
                               ? QStringLiteral(" / ⚠%1 個は変えられませんでした").arg(command->n_failed)
                               : QString();
    host_.show_status(QStringLiteral("パラメトリック変形 完了: %1%2 (Δ %3, %4) — 続けて範囲の角をクリック | Ctrl+Z: 戻す")
                          .arg(summary, failed, one_decimal(dx), one_decimal(dy)),
                      6000);
}

// Moves the points inside the window and leaves the others, so a line crossing the edge is
// stretched. With a window from (0,0) to (10,10) and a shift of (3,0), a line from (5,5) to (20,5)
// is drawn from (8,5) to (20,5). Only lines and polylines are drawn.
QPainterPath ParametricTool::_ghost(Vec2 shift, int* pieces_out) const {
    QPainterPath path;
    if (!_param_win) return path;
    const parametric::Window& win = *_param_win;
    const auto moved = [&](Vec2 p) {
        return parametric::inside(p.x, p.y, win) ? Vec2{p.x + shift.x, p.y + shift.y} : p;
    };
    int pieces = 0;
    for (const dxf::EntityPtr& e : _param_cands) {
        // Tested between entities, so one long polyline can carry the count past the limit. A line
        // counts as one piece and a polyline as one per vertex.
        if (pieces > PARAM_GHOST_LIMIT) break;
        try {
            if (e->type_id() == ids::LINE) {
                const Vec2 a = moved(std::get<dxf::Vec3>(e->get_or_default("start")).xy());
                const Vec2 b = moved(std::get<dxf::Vec3>(e->get_or_default("end")).xy());
                path.moveTo(a.x, a.y);
                path.lineTo(b.x, b.y);
                ++pieces;
            } else if (e->type_id() == ids::LWPOLYLINE) {
                const auto* lw = dynamic_cast<const dxf::LWPolyline*>(e.get());
                // Tilted polylines cannot be drawn in the plan; −Z ones are drawn where they are seen.
                if (!lw || lw->vertices().empty() || ocs_state_of(e) == 2) continue;
                bool first = true;
                for (const dxf::LwVertex& v : lw->vertices()) {
                    const Vec2 p = moved(to_wcs_xy(e, v.x, v.y));
                    if (first) path.moveTo(p.x, p.y);
                    else path.lineTo(p.x, p.y);
                    first = false;
                    ++pieces;
                }
                // Bit 1 of the flags marks a closed polyline, whose last segment is not stored as
                // a vertex.
                if (std::get<std::int64_t>(e->get_or_default("flags")) & 1) path.closeSubpath();
            }
        } catch (const std::exception&) {
            log_caught("parametric", "an entity could not be drawn in the ghost");
        }
    }
    // Added after the loop and not counted, so the window stays visible even when no candidate
    // could be drawn.
    path.addRect(QRectF(QPointF(win[0], win[1]), QPointF(win[2], win[3])));
    if (pieces_out) *pieces_out = pieces;
    return path;
}

// Follows the steps of the clicks: a rubber box from the first corner, then the fixed window, then
// the ghost.
bool ParametricTool::_parametric_preview(Vec2 at) {
    ToolPreview* preview = host_.preview();
    if (!preview) return false;
    const std::vector<dxf::Vec3>& points = host_.tool_points();
    if (!_param_win) {
        if (points.empty()) return false;
        preview->show_rect(points.front().x, points.front().y, at.x, at.y);
        return true;
    }
    if (points.empty()) {
        const parametric::Window& w = *_param_win;
        preview->show_rect(w[0], w[1], w[2], w[3]);
        return true;
    }
    const Vec2 base = points.front().xy();
    // The shift is always measured from the base point and applied to the unchanged entities, so
    // mouse moves do not add up.
    preview->show_path(_ghost({at.x - base.x, at.y - base.y}));
    return true;
}

} // namespace pelmio
