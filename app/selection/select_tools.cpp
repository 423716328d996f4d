/*
 * Turns canvas clicks into a new selection, working on the drawing through the tool's host. A
 * plain click is resolved by the host's pick, and a repeated click at the same spot steps through
 * the candidates that overlap there. The fence, polygon and chain ways first gather entities, then
 * hand them to one shared ending that goes back to SELECT, brings in group mates, and replaces or
 * extends the selection. Points of an unfinished shape live in the host, while the cycle state and
 * the add flag live in the tool objects. Failures while gathering are logged and shown, and the
 * selection stays as it was.
 */
#include "app/selection/select_tools.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <unordered_set>

#include "app/canvas/overlays.h"
#include "app/support/qt_text.h"
#include "app/selection/select_support.h"
#include "app/selection/shifted_box.h"
#include "core/base/log.h"
#include "core/history/document_context.h"
#include "core/base/type_names.h"
#include "dxf/model/type_ids.h"
#include "modules/geom/select_filter/select_filter.h"
#include "modules/geom/select_geom/select_geom.h"

namespace pelmio {
namespace {

const QString SELECT_WAY_TAIL = QStringLiteral(" | Delete: 削除 / Esc: 選択解除 / Space: 同じ選び方をもう一度");
const QString CHAIN_WAY_NAME = QStringLiteral("連続した線");

bool has_drawing(HostDocument& documents) { return documents.document() && documents.document()->doc(); }

/// The layer an entity is on as the cycle's message names it, "0" when it has none or it cannot be read.
QString cycle_layer_name(const dxf::Entity& e) {
    // Reading the layer may throw on a broken entity. The name is needed for a message alone, so
    // the failure is logged and the click still goes through.
    try {
        const std::string_view layer = e.layer();
        return layer.empty() ? QStringLiteral("0") : q(std::string(layer));
    } catch (const std::exception& err) {
        log_line("pick", std::string("the layer of an entity could not be read: ") + err.what());
        return QStringLiteral("0");
    }
}

/// The end of a selection way: back in SELECT with what it found (group
/// mates along), added to the selection when `add`, and the count said.
void finish_select_way(HostDocument& documents, HostPicking& picking, HostFeatures& features,
                       const std::vector<dxf::EntityPtr>& found, const QString& name, bool add,
                       const QString& note = {}) {
    // Pruning comes before `selected_entities` is copied below, so an added selection starts from
    // the pruned list. `add` is passed by value, so a change of the tool's own flag during the
    // switch to SELECT cannot alter it here.
    picking.prune_selection();
    features.set_tool(ToolMode::SELECT);
    const std::vector<dxf::EntityPtr> widened = picking.with_group_mates(found);
    DocumentContext* ctx = documents.document();
    std::vector<dxf::EntityPtr> result;
    QString message;
    if (add && ctx) {
        result = ctx->selected_entities;
        // The set holds the current selection and grows with each insert, so it also drops
        // duplicates inside `widened`. With 3 selected and 4 found, one of them already selected,
        // the message reports 3 added and 6 in total.
        std::unordered_set<const dxf::Entity*> have;
        for (const dxf::EntityPtr& e : result) have.insert(e.get());
        std::size_t added = 0;
        for (const dxf::EntityPtr& e : widened)
            if (have.insert(e.get()).second) {
                result.push_back(e);
                ++added;
            }
        message = QStringLiteral("%1: %2 個を足しました — 選択中 %3 個").arg(name, grouped_count(added), grouped_count(result.size()));
    } else {
        // Also reached with `add` set when there is no document context, because there is then no
        // selection to extend.
        result = widened;
        message = result.empty() ? QStringLiteral("%1: 当てはまる図形はありません").arg(name)
                                 : QStringLiteral("%1: %2 個を選びました").arg(name, grouped_count(result.size()));
    }
    if (!note.isEmpty()) message += QStringLiteral(" (%1)").arg(note);
    picking.set_selection(result, message + SELECT_WAY_TAIL);
}

} // namespace

void SelectTool::press(dxf::Vec2 at) {
    DocumentContext* ctx = host_.document();
    if (!ctx || !ctx->doc()) return;
    std::vector<MeasuredPick> collected;
    // One pick fills both results: `found` is the hit a plain click would take, and `collected` is
    // the raw list from which cycle_hits keeps the selectable candidates. The list is moved away,
    // so it must not be read after this.
    const PickCandidate found = host_.find_pick(at, &collected);
    const bool ctrl = host_.ctrl_held();
    const std::vector<dxf::EntityPtr> hits = cycle_hits(std::move(collected), found.threshold,
                                                        [this](const dxf::EntityPtr& e) { return host_.selectable(e); });
    // Stepping needs a running cycle and no Ctrl. cycle_step compares the click, the fresh hits
    // and the current selection with the stored cycle, and gives no index when the click does not
    // continue it.
    if (!ctrl && cycle_) {
        if (const std::optional<std::size_t> next =
                cycle_step(*cycle_, at.x, at.y, found.threshold, hits, ctx->selected_entities)) {
            // The cycle does not keep its entities alive, so the next candidate may be gone. The
            // code then falls through and treats the click as a fresh pick.
            const dxf::EntityPtr chosen = cycle_->ids[*next].lock();
            if (chosen) {
                cycle_->i = *next;
                ctx->selected_entities = {chosen};
                host_.show_selection();
                show_cycle_message(chosen, *next, cycle_->ids.size());
                return;
            }
        }
    }
    // Dropped before the ordinary pick, so a Ctrl click, a click elsewhere or a vanished candidate
    // leaves no old cycle behind.
    cycle_.reset();
    host_.apply_pick(found, at);
    // A cycle starts when at least two candidates overlap and the pick left exactly the first of
    // them selected. If apply_pick selected more than one entity, or another one, stepping would
    // begin from a state that does not match index 0.
    if (!ctrl && hits.size() >= 2 && ctx->selected_entities.size() == 1 && ctx->selected_entities.front() == hits.front()) {
        cycle_ = start_cycle(at.x, at.y, hits);
        show_cycle_message(hits.front(), 0, hits.size());
    }
}

bool SelectTool::move(dxf::Vec2 at) {
    const std::optional<dxf::Vec2> press = host_.selection_drag_origin();
    if (!press) return false;
    // The offset is measured from where the drag began, not from the last move, so it does not
    // accumulate: a press at (10, 5) and a cursor at (13, 4) give a shift of (3, -1).
    show_shifted_box(host_.preview(), host_.selection_box(), at.x - press->x, at.y - press->y);
    return true;
}

void SelectTool::show_cycle_message(const dxf::EntityPtr& entity, std::size_t i, std::size_t n) {
    const QString label = entity ? q(type_name(entity->dxftype())) : QString();
    const QString layer = entity ? cycle_layer_name(*entity) : QStringLiteral("0");
    // The index is zero-based and shown from 1. Label and layer go in through one two-argument
    // call, so a layer name that itself contains something like "%4" is not taken for a place
    // marker.
    host_.show_status(QStringLiteral("重なった候補 %1/%2: %3 (レイヤ: %4) — 少し間をあけて同じ所をもう一度クリックで次の候補 "
                                     "| Delete: 削除 / Esc: 選択解除")
                          .arg(i + 1)
                          .arg(n)
                          .arg(label, layer));
}

void SelectShapeTool::press(dxf::Vec2 at) {
    const std::optional<SelectShape> shape = select_shape(mode_);
    if (!shape || !has_drawing(host_)) return;
    const QString name = QString::fromUtf8(shape->label);
    const int need = shape->least_points;
    std::vector<dxf::Vec3>& points = host_.tool_points();
    // One Ctrl click during the shape is enough; releasing the key for later clicks does not take
    // the flag back.
    if (host_.ctrl_held()) adding_ = true;
    const bool polygon = mode_ != ToolMode::SELECT_FENCE;
    // The closing click is tested before the repeated-point test and is not stored as a point.
    // With fewer than three points there is no area to close, so the click goes on to the tests
    // below. The 1e-9 floor keeps an exact hit working when the pick radius is zero.
    if (polygon && points.size() >= 3 &&
        std::hypot(at.x - points.front().x, at.y - points.front().y) <= std::max(host_.pick_radius(), 1e-9)) {
        complete();
        return;
    }
    // A click within three pixels of the last point finishes the shape or explains what is
    // missing, and adds no point. At 0.2 units per pixel that is 0.6 units, so the second press of
    // a double click creates no zero-length edge.
    if (!points.empty() &&
        std::hypot(at.x - points.back().x, at.y - points.back().y) <= std::max(3 * host_.pixel_size(), 1e-9)) {
        if (static_cast<int>(points.size()) >= need) {
            complete();
        } else {
            host_.show_status(
                QStringLiteral("[%1] 直前の点と同じ位置です — 次の点をクリック (%2 点から確定できます) | Esc: 中止")
                    .arg(name)
                    .arg(need));
        }
        return;
    }
    points.push_back({at.x, at.y, 0.0});
    host_.set_ortho_anchor(at);
    // Redraws the preview at once, so the new point shows before the mouse moves again.
    move(at);
    const QString add = adding_ ? QStringLiteral(" (選択に足す)") : QString();
    const int n = static_cast<int>(points.size());
    if (n < need) {
        host_.show_status(QStringLiteral("[%1]%2 %3 点 — 次の点をクリック (%4 点から確定できます) | Esc: 中止")
                              .arg(name, add)
                              .arg(n)
                              .arg(need));
    } else {
        const QString close = polygon ? QStringLiteral("・1 点目をクリック") : QStringLiteral("・最後の点をもう一度クリック");
        host_.show_status(QStringLiteral("[%1]%2 %3 点 — 次の点をクリック / 確定: Enter・右クリック%4 | Esc: 中止")
                              .arg(name, add)
                              .arg(n)
                              .arg(close));
    }
}

bool SelectShapeTool::move(dxf::Vec2 at) {
    ToolPreview* preview = host_.preview();
    if (!preview) return false;
    const std::vector<dxf::Vec3>& points = host_.tool_points();
    if (points.empty()) return false;
    std::vector<dxf::Vec2> line;
    line.reserve(points.size() + 1);
    for (const dxf::Vec3& p : points) line.emplace_back(p.x, p.y);
    // The cursor is appended to a copy as a provisional last point; the placed points in the host
    // stay unchanged.
    line.push_back(at);
    if (mode_ == ToolMode::SELECT_FENCE) preview->show_polyline(line);
    else preview->show_area({line}, QStringLiteral("select_polygon"));
    return true;
}

bool SelectShapeTool::finish() {
    if (host_.tool_points().empty()) return false;
    complete();
    return true;
}

bool SelectShapeTool::complete() {
    const std::optional<SelectShape> shape = select_shape(mode_);
    if (!shape) return false;
    const QString name = QString::fromUtf8(shape->label);
    // This refers to the host's own list. Both failure exits leave it and the tool as they are, so
    // the user can go on placing points.
    const std::vector<dxf::Vec3>& placed = host_.tool_points();
    const int n = static_cast<int>(placed.size());
    if (n < shape->least_points) {
        host_.show_status(QStringLiteral("[%1] 確定するには %2 点以上が要ります (いま %3 点) — 次の点をクリック | Esc: 中止")
                              .arg(name)
                              .arg(shape->least_points)
                              .arg(n));
        return false;
    }
    std::vector<dxf::Vec2> points;
    for (const dxf::Vec3& p : placed) points.emplace_back(p.x, p.y);
    std::vector<dxf::EntityPtr> hits;
    try {
        hits = host_.shape_hits(mode_, points);
    } catch (const std::exception& e) {
        log_line("select", std::string("a fence or polygon could not be tested: ") + e.what());
        host_.show_status(QStringLiteral("[%1] 選べませんでした: %2 — 点を打ち直すか Esc で中止").arg(name, q(e.what())),
                          8000);
        return false;
    }
    // The host is passed three times because it serves as document access, picking and features at
    // once.
    finish_select_way(host_, host_, host_, hits, name, adding_);
    return true;
}

void SelectChainTool::press(dxf::Vec2 at) {
    if (!has_drawing(host_)) return;
    const PickCandidate found = host_.find_pick(at, nullptr);
    if (!found.hit() || !host_.selectable(found.entity)) {
        host_.show_status(QStringLiteral("[連続した線] 線・円弧・ポリラインの上をクリックしてください | Esc: 中止"));
        return;
    }
    const dxf::EntityPtr start = found.entity;
    // A circle is let through besides the chain types although it has no ends to follow; the note
    // below then explains why it is selected alone.
    if (!is_chain_type(*start) && start->type_id() != dxf::type_ids::CIRCLE) {
        host_.show_status(QStringLiteral("[連続した線] %1 は、たどれません — 線・円弧・ポリラインをクリックしてください | Esc: 中止")
                              .arg(q(type_label(start->dxftype()))));
        return;
    }
    const bool add = host_.ctrl_held();
    std::vector<dxf::EntityPtr> chain;
    try {
        chain = host_.trace_chain(start);
    } catch (const std::exception& e) {
        log_line("select", std::string("a chain could not be traced: ") + e.what());
        host_.show_status(QStringLiteral("[連続した線] 選べませんでした: %1 | Esc: 中止").arg(q(e.what())), 8000);
        return;
    }
    // Without free ends nothing can be joined on, so the message says that the closed shape was
    // taken by itself.
    const QString note = chain_ends(start.get()) ? QString() : QStringLiteral("閉じた図形なので、その図形だけ");
    finish_select_way(host_, host_, host_, chain, CHAIN_WAY_NAME, add, note);
}

void StretchTool::press(dxf::Vec2 at) {
    host_.select_at(at);
    host_.show_selection();
    const DocumentContext* ctx = host_.document();
    // The selection is read again after the pick, so the grip hint appears only when something is
    // selected.
    if (ctx && !ctx->selected_entities.empty())
        host_.show_status(QStringLiteral("[伸縮] 青=頂点 / 緑=辺(面)グリップをドラッグ | 辺は反対側固定・"
                                         "桃色ガイドに自動吸着 | 数値はプロパティの幅/高さ"));
}

void add_select_tools(ToolRegistry& tools, ToolHost& host) {
    tools.add(ToolMode::SELECT, std::make_unique<SelectTool>(host));
    // Each mode gets its own instance, so the add flag of a fence is separate from that of a
    // polygon.
    for (const ToolMode mode : {ToolMode::SELECT_FENCE, ToolMode::SELECT_WPOLY, ToolMode::SELECT_CPOLY})
        tools.add(mode, std::make_unique<SelectShapeTool>(host, mode));
    tools.add(ToolMode::SELECT_CHAIN, std::make_unique<SelectChainTool>(host));
    tools.add(ToolMode::STRETCH, std::make_unique<StretchTool>(host));
}

} // namespace pelmio
