/*
 * Keeps a list of ellipses and of polylines with arc edges together with their measured boxes, in
 * step with the undo history. A key made of the top command and length of both history lists tells
 * whether anything has changed since the list was made. On an equal key the list is returned as it
 * is; when exactly one command lies between, only the entities it touched are measured again; in
 * other cases the modelspace is walked anew. A separate check tells whether the spatial index
 * belongs to the current drawing.
 */
#include "app/modify/break_history.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <unordered_set>

#include "app/host/scene_access.h"
#include "modules/geom/spatial_index/spatial_index.h"
#include "core/base/log.h"
#include "core/history/command_history.h"
#include "core/history/entity_refs.h"
#include "dxf/document/entity_types.h"
#include "modules/edit/break_trim/cutters.h"

namespace pelmio {
namespace {

namespace ids = dxf::type_ids;

bool has_arc_edge(const dxf::LWPolyline& pl) {
    const auto& vertices = pl.vertices();
    // A single vertex draws no edge, and leaving here also keeps the size minus one below from
    // wrapping round on an empty list.
    if (vertices.size() < 2) return false;
    const bool closed = (std::get<std::int64_t>(pl.get_or_default("flags")) & 1) != 0;
    // The last vertex's bulge draws an edge only when the polyline is closed.
    const std::size_t edges = closed ? vertices.size() : vertices.size() - 1;
    for (std::size_t i = 0; i < edges; ++i)
        if (vertices[i].bulge != 0.0) return true;
    return false;
}

// A missing bulge, or one that is not a double, counts as straight. Whether the polyline is closed
// is not looked at, so a bulge on the last vertex counts in either case.
bool has_bulged_vertex(const dxf::Entity& pl) {
    for (const dxf::EntityPtr& v : pl.sub_entities()) {
        if (!v || v->dxftype() != "VERTEX") continue;
        const std::optional<dxf::DxfValue> bulge = v->get("bulge");
        if (bulge && std::holds_alternative<double>(*bulge) && std::get<double>(*bulge) != 0.0) return true;
    }
    return false;
}

// Joins the boxes of all curve pieces; nothing when the entity yields no piece.
std::optional<Box> segs_box(const dxf::Entity& e) {
    std::optional<Box> box;
    for (const break_trim::CurvePiece& s : break_trim::cutter_segs(e)) {
        const Box b = s.bbox();
        if (!box) box = b;
        else box = Box{std::min(box->xmin, b.xmin), std::min(box->ymin, b.ymin), std::max(box->xmax, b.xmax),
                       std::max(box->ymax, b.ymax)};
    }
    return box;
}

std::optional<Box> ellipse_box(const dxf::Entity& e) {
    const dxf::Vec3 c = std::get<dxf::Vec3>(e.get_or_default("center"));
    const dxf::Vec3 m = std::get<dxf::Vec3>(e.get_or_default("major_axis"));
    const double a = std::hypot(m.x, m.y);
    // Written as a negation so that a NaN length is refused along with zero, before the divisions
    // below.
    if (!(a > 0.0)) return std::nullopt;
    const double b = a * std::get<double>(e.get_or_default("ratio"));
    const double ux = m.x / a, uy = m.y / a;
    // The half width combines the x parts of both half axes, the half height their y parts. Major
    // axis (6, 8) with ratio 0.5 gives a = 10 and b = 5, so dx = hypot(6, 4) ≈ 7.21 and dy =
    // hypot(8, 3) ≈ 8.54. Start and end parameters are not read: an elliptical arc gets the box of
    // its whole ellipse.
    const double dx = std::hypot(a * ux, b * uy), dy = std::hypot(a * uy, b * ux);
    return Box{c.x - dx, c.y - dy, c.x + dx, c.y + dy};
}

bool in_model_space(const dxf::EntityPtr& e, const dxf::BlockLayout& msp) {
    // The owner test leaves out entities that live in a block or a paper layout.
    return still_in_drawing(e) && e->owner_value() == msp.record_handle();
}

void build(BreakWideCache& cache, const dxf::Document& doc) {
    cache.list.clear();
    for (const dxf::EntityPtr& e : doc.modelspace())
        if (std::optional<Box> box = break_true_box(e)) cache.list.push_back({e, *box});
}

/// The command whose run separates `old` from `now` when exactly one command
/// was executed, undone or redone in between; else null.
CommandPtr single_step(const CommandHistory& history, const HistoryKey& old, const HistoryKey& now) {
    const auto& undo = history.undo_stack();
    const auto& redo = history.redo_stack();
    // Null means that no step lies below, which matches the null top recorded for an empty list.
    // So the very first command, taking the length from 0 to 1, is recognised as a single step
    // too.
    const CommandPtr below = undo.size() >= 2 ? undo[undo.size() - 2] : nullptr;
    // Executed: the old top lies just under the new one and the redo list was
    // emptied (a full list drops its oldest step, so the length may stay).
    const bool full = static_cast<int>(old.undo_len) == history.max_depth();
    // The step below has to be the old top: after two commands the second lies on the first, and
    // the test fails. With a depth limit of 100, a list that was full stays at 100 and is still
    // accepted.
    if (now.undo_top && now.undo_top != old.undo_top && below == old.undo_top && now.redo_len == 0 &&
        (now.undo_len == old.undo_len + 1 || (full && now.undo_len == old.undo_len)))
        return now.undo_top;
    // Redone: the old redo top moved onto the undo list.
    if (now.undo_top && now.undo_top == old.redo_top && below == old.undo_top && now.undo_len == old.undo_len + 1 &&
        now.redo_len + 1 == old.redo_len)
        return now.undo_top;
    // Undone: the old undo top moved onto the redo list.
    const CommandPtr redo_below = redo.size() >= 2 ? redo[redo.size() - 2] : nullptr;
    // Undoing two steps fails here, because the redo top is then the step before the old undo top.
    if (now.redo_top && now.redo_top == old.undo_top && redo_below == old.redo_top &&
        now.undo_len + 1 == old.undo_len && now.redo_len == old.redo_len + 1)
        return now.redo_top;
    // Any other difference, such as several steps at once, makes the caller rebuild the list.
    return nullptr;
}

/// Brings the list up to date from the entities `cmd` touched; false when they are not known.
bool update_from(BreakWideCache& cache, const CommandPtr& cmd, const dxf::Document& doc) {
    const std::optional<std::vector<EntityPtr>> touched = command_touched_entities(cmd);
    // Nothing has been removed from the list yet, so the caller can fall back to a full build.
    if (!touched) return false;
    std::unordered_set<const dxf::Entity*> changed;
    for (const EntityPtr& e : *touched)
        if (e) changed.insert(e.get());
    // Touched entities are taken out first and then measured in their present state, so no
    // outdated box stays beside the new one. Only the present state counts, which is why the same
    // steps serve a command that was run, undone or redone.
    std::erase_if(cache.list, [&](const WideEntry& w) { return changed.contains(w.entity.get()) || !still_in_drawing(w.entity); });
    const dxf::BlockLayout& msp = doc.modelspace();
    for (const EntityPtr& e : *touched) {
        if (!e || !in_model_space(e, msp)) continue;
        if (std::optional<Box> box = break_true_box(e)) cache.list.push_back({e, *box});
    }
    return true;
}

} // namespace

std::optional<HistoryKey> break_history_key(const DocumentContext* ctx) {
    if (!ctx) return std::nullopt;
    const CommandHistory& h = ctx->cmd_history;
    return HistoryKey{h.undo_stack().empty() ? nullptr : h.undo_stack().back(),
                      h.redo_stack().empty() ? nullptr : h.redo_stack().back(), h.undo_stack().size(),
                      h.redo_stack().size()};
}

bool break_same_key(const std::optional<HistoryKey>& a, const std::optional<HistoryKey>& b) {
    // Two absent keys are not the same: without a context nothing can be said to be unchanged.
    return a && b && a->undo_top == b->undo_top && a->redo_top == b->redo_top && a->undo_len == b->undo_len &&
           a->redo_len == b->redo_len;
}

bool break_index_ready(const SceneAccess& scene, const DocumentContext* ctx) {
    try {
        // An index without entities counts as not ready.
        if (!scene.spatial_index() || scene.spatial_index()->entity_count() == 0) return false;
        if (!ctx) return false;
        if (const std::shared_ptr<dxf::Document> owner = scene.spatial_index_doc().lock()) return owner == ctx->doc();
        // Never recorded counts as the current drawing's; a recorded drawing that is gone does not.
        const std::weak_ptr<dxf::Document> never;
        // lock() returns null both for a pointer that was never set and for one whose drawing is
        // gone. Comparing ownership with an empty weak_ptr separates them, as an expired pointer
        // still refers to its old control block.
        return !scene.spatial_index_doc().owner_before(never) && !never.owner_before(scene.spatial_index_doc());
    } catch (const std::exception& e) {
        log_line("break", std::string("the spatial index could not be asked: ") + e.what());
        return false;
    }
}

// No box means that the entity stays off the list: it is of another kind, has only straight edges
// or could not be measured. Errors are caught here for each entity, so one that fails does not
// stop a build over the rest.
std::optional<Box> break_true_box(const dxf::EntityPtr& e) {
    if (!e) return std::nullopt;
    try {
        switch (e->type_id()) {
        case ids::ELLIPSE: return ellipse_box(*e);
        case ids::LWPOLYLINE: {
            const auto* pl = dynamic_cast<const dxf::LWPolyline*>(e.get());
            if (!pl || !has_arc_edge(*pl)) return std::nullopt;
            return segs_box(*e);
        }
        case ids::POLYLINE:
            if (!has_bulged_vertex(*e)) return std::nullopt;
            return segs_box(*e);
        default: return std::nullopt;
        }
    } catch (const std::exception& ex) {
        log_line("break", std::string("the true box could not be measured: ") + ex.what());
        return std::nullopt;
    }
}

// The result refers to the list inside `cache`, so a later call with the same cache may change it.
// `fresh` forces a full build even when the key is unchanged.
const std::vector<WideEntry>& break_wide_list(const DocumentContext* ctx, BreakWideCache& cache, bool fresh) {
    try {
        const std::optional<HistoryKey> key = break_history_key(ctx);
        if (!ctx || !ctx->doc() || !key) {
            cache = BreakWideCache{};
            return cache.list;
        }
        const dxf::Document& doc = *ctx->doc();
        const bool same_doc = cache.doc.lock() == ctx->doc();
        // Every change through the history moves the key; what can take an
        // entity away besides is its destruction, which this cheap test sees.
        const bool all_in = std::all_of(cache.list.begin(), cache.list.end(),
                                        [](const WideEntry& entry) { return entry.entity->is_alive(); });
        if (!fresh && same_doc && all_in && break_same_key(cache.key, key)) return cache.list;
        // The stored key means something only for the drawing it was taken from, so another
        // drawing goes straight to a full build. So does an unchanged key with a destroyed entity
        // in the list, since no single step is found.
        const CommandPtr step = same_doc && !fresh ? single_step(ctx->cmd_history, cache.key, *key) : nullptr;
        if (!step || !update_from(cache, step, doc)) build(cache, doc);
        // Drawing and key are recorded only once the list matches them.
        cache.doc = ctx->doc();
        cache.key = *key;
    } catch (const std::exception& e) {
        log_line("break", std::string("the wide-entity list could not be built: ") + e.what());
        // An emptied cache has no drawing recorded, so the next call builds the list again instead
        // of using a half-updated one.
        cache = BreakWideCache{};
    }
    return cache.list;
}

} // namespace pelmio
