/*
 * Finds the entity nearest to a click and lets repeated clicks on one spot step through
 * overlapping entities. find_pick_candidate measures candidates from the spatial index, or from
 * the model space while the index is absent or empty, and can collect what it measures. cycle_hits
 * turns that collection into ordered hits, start_cycle records them, and cycle_step decides
 * whether a later click advances or starts over. A separate function gives an entity's reference
 * point.
 */
#include "modules/geom/click_pick/click_pick.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/base/log.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/attr_keys.h"
#include "modules/state/image_attach/image_attach.h"
#include "modules/geom/pick_geom/pick.h"

namespace pelmio {
namespace {

namespace ids = dxf::type_ids;

// A candidate of the walk without an index, with a lower bound on its distance. The pointers refer
// to storage held elsewhere, so the model space and the index's boxes must stay unchanged while
// the list is in use.
struct Bounded {
    double lower = 0.0;
    const dxf::EntityPtr* entity = nullptr;
    /// The box the index files the entity under, or null.
    const Box* box = nullptr;
};

/// The image's distance under the inside rule, or nothing to pass it over.
std::optional<double> image_distance(const dxf::Entity& image, double x, double y, double threshold) {
    // Exceptions stop here, because one unreadable image would otherwise end the whole search.
    try {
        if (is_on_locked_layer(image)) return std::nullopt;
        double d = distance_to_frame(image, x, y);
        if (!std::isfinite(d)) return std::nullopt;
        const double inside = IMAGE_INSIDE_SHARE * threshold;
        // With a threshold of 10 a click deep inside counts as 9, so a line at 8 wins over the
        // image. A click 3 away from the frame keeps its 3.
        if (d >= inside && point_in_image(image, x, y)) d = inside;
        return d;
    } catch (const std::exception& e) {
        log_line("pick", std::string("an image frame could not be read: ") + e.what());
        return std::nullopt;
    }
}

} // namespace

PickCandidate find_pick_candidate(const SpatialIndex* index, const dxf::Document& doc, double x, double y,
                                  double threshold, const PickScopeTest& in_scope,
                                  std::vector<MeasuredPick>* collect) {
    PickCandidate result;
    // hit() compares against this value, so it is set before any return.
    result.threshold = threshold;
    const auto measure = [&](const dxf::EntityPtr& entity, const Box* box) {
        const dxf::Entity& e = *entity;
        // Tested only for what the walk reaches: the scope may look up a
        // handle among many hidden ones.
        if (in_scope && !in_scope(e)) return;
        // An image can win the search but is not added to `collect`, so a cycle built from that
        // list passes over it.
        if (e.type_id() == ids::IMAGE) {
            const std::optional<double> d = image_distance(e, x, y, threshold);
            if (d && *d < result.distance) {
                result.distance = *d;
                result.entity = entity;
            }
            return;
        }
        const std::optional<double> d = pick_distance(e, x, y, threshold, box ? std::optional<Box>(*box) : std::nullopt);
        // NaN has to go before collecting: it compares false with everything and would break the
        // ordering that cycle_hits sorts by.
        if (!d || std::isnan(*d)) return;
        if (collect) collect->push_back({*d, entity});
        if (*d < result.distance) {
            result.distance = *d;
            result.entity = entity;
        }
    };

    if (index && index->entity_count() > 0) {
        // Nearest box first, so that a zoomed-out click, whose reach spans
        // much of the drawing, measures what lies near it and no more. A
        // search that collects goes on through every box that may hold a hit.
        // An outline measured in placed coordinates may come out a rounding
        // nearer than its box: the walk goes on that much further.
        const double slack = 1e-9 * (std::abs(threshold) + std::abs(x) + std::abs(y));
        try {
            index->nearest_each(x, y, threshold, [&](const SpatialIndex::Near& c) {
                if (*c.entity && (*c.entity)->is_alive()) measure(*c.entity, c.box);
                // The returned value is how far the walk still has to go, and it shrinks as closer
                // entities turn up. With a threshold of 10 and a best distance of 4 it is 4 plus
                // the slack, or 10 plus the slack when collecting.
                return (collect ? std::max(result.distance, threshold) : result.distance) + slack;
            });
        } catch (const std::exception& e) {
            log_line("pick", std::string("the candidates of a click could not be gathered: ") + e.what());
            // The best of a walk that broke off need not be the nearest, so it is dropped. Entries
            // already added to `collect` remain there.
            PickCandidate none;
            none.threshold = threshold;
            return none;
        }
        return result;
    }

    // The index is not built yet: every model-space entity is a candidate,
    // in storage order, with the boxes the index may hold of them.
    const BoxById* boxes = index ? &index->_bbox_by_id() : nullptr;
    std::vector<Bounded> order;
    try {
        const auto& ms = doc.modelspace();
        order.reserve(ms.size());
        for (const dxf::EntityPtr& e : ms) {
            if (!e || !e->is_alive()) continue;
            const Box* box = boxes ? boxes->find(e.get()) : nullptr;
            // An entity without a known box gets the bound 0: nothing rules it out, so it sorts to
            // the front and is measured.
            order.push_back({box ? box_distance(*box, x, y) : 0.0, &e, box});
        }
    } catch (const std::exception& e) {
        log_line("pick", std::string("the candidates of a click could not be gathered: ") + e.what());
        return result;
    }
    // The stable sort keeps storage order among equal bounds, which then decides between equal
    // distances.
    std::stable_sort(order.begin(), order.end(), [](const Bounded& a, const Bounded& b) { return a.lower < b.lower; });
    for (const Bounded& c : order) {
        // Bounds only grow from here on, so once one exceeds the best distance, no later entity
        // can be nearer. A collecting search needs the others too and goes on.
        if (!collect && c.lower > result.distance) break;
        measure(*c.entity, c.box);
    }
    return result;
}

std::vector<dxf::EntityPtr> cycle_hits(std::vector<MeasuredPick> collected, double threshold,
                                       const std::function<bool(const dxf::EntityPtr&)>& selectable) {
    std::stable_sort(collected.begin(), collected.end(),
                     [](const MeasuredPick& a, const MeasuredPick& b) { return a.distance < b.distance; });
    std::vector<dxf::EntityPtr> hits;
    // The strict comparison agrees with PickCandidate::hit(): a distance equal to the threshold is
    // no hit. An empty `selectable` accepts every entity.
    for (const MeasuredPick& m : collected)
        if (m.distance < threshold && (!selectable || selectable(m.entity))) hits.push_back(m.entity);
    return hits;
}

PickCycle start_cycle(double x, double y, const std::vector<dxf::EntityPtr>& hits) {
    PickCycle cycle{x, y, {}, 0};
    // The weak pointers keep the order of `hits` without keeping the entities alive. Empty `hits`
    // give a cycle that cycle_step refuses.
    cycle.ids.assign(hits.begin(), hits.end());
    return cycle;
}

std::optional<std::size_t> cycle_step(const PickCycle& cycle, double x, double y, double threshold,
                                      const std::vector<dxf::EntityPtr>& hits,
                                      const std::vector<dxf::EntityPtr>& selection) {
    const std::size_t n = cycle.ids.size();
    // The checks on n and i also protect the indexing and the modulo below.
    if (hits.size() < 2 || n == 0 || cycle.i >= n) return std::nullopt;
    // The distance is taken from the click that started the cycle, so small drifts from click to
    // click cannot add up. A threshold of 10 allows 5.
    if (std::hypot(x - cycle.x, y - cycle.y) > CYCLE_NEAR_SHARE * threshold) return std::nullopt;
    std::vector<const dxf::Entity*> recorded;
    recorded.reserve(n);
    for (const std::weak_ptr<dxf::Entity>& id : cycle.ids) {
        const dxf::EntityPtr e = id.lock();
        if (!e) return std::nullopt;
        // The address serves only for comparison and is not dereferenced below, so the lock may
        // end here.
        recorded.push_back(e.get());
    }
    std::vector<const dxf::Entity*> now;
    now.reserve(hits.size());
    for (const dxf::EntityPtr& e : hits) now.push_back(e.get());
    // This must be read before the sort, since cycle.i counts in the recorded order.
    const dxf::Entity* current = recorded[cycle.i];
    // Sorted and stripped of duplicates, both lists compare as sets: a slightly moved click may
    // rank the same entities differently and still continue the cycle.
    std::sort(recorded.begin(), recorded.end());
    std::sort(now.begin(), now.end());
    recorded.erase(std::unique(recorded.begin(), recorded.end()), recorded.end());
    now.erase(std::unique(now.begin(), now.end()), now.end());
    if (recorded != now) return std::nullopt;
    if (selection.size() != 1 || selection.front().get() != current) return std::nullopt;
    // Three candidates go 0, 1, 2 and back to 0. The cycle itself is not changed here, so the
    // caller has to store the new index.
    return (cycle.i + 1) % n;
}

dxf::Vec2 entity_centroid(const dxf::Entity& e) {
    try {
        switch (e.type_id()) {
        case ids::LINE: {
            const dxf::Vec3 a = e.get_point(dxf::keys::line.START), b = e.get_point(dxf::keys::line.END);
            return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
        }
        case ids::CIRCLE:
        case ids::ARC:
        case ids::ELLIPSE: {
            const dxf::Vec3 c = e.get_point(e.type_id() == ids::ELLIPSE ? dxf::keys::ellipse.CENTER
                                                                        : dxf::keys::circle_keys(e.type_id()).CENTER);
            return {c.x, c.y};
        }
        case ids::LWPOLYLINE: {
            const auto* lw = dynamic_cast<const dxf::LWPolyline*>(&e);
            // Leaving on an empty list also avoids dividing by a count of zero.
            if (!lw || lw->vertices().empty()) return {0.0, 0.0};
            double sx = 0.0, sy = 0.0;
            for (const dxf::LwVertex& v : lw->vertices()) {
                sx += v.x;
                sy += v.y;
            }
            const double n = static_cast<double>(lw->vertices().size());
            // Each vertex weighs the same whatever the segment lengths: x values 0, 1 and 10 give
            // about 3.67, not the middle 5.
            return {sx / n, sy / n};
        }
        case ids::INSERT:
        case ids::TEXT:
        case ids::MTEXT: {
            const dxf::TypeId t = e.type_id();
            const dxf::Vec3 p = e.get_point(t == ids::INSERT  ? dxf::keys::insert.INSERT
                                            : t == ids::MTEXT ? dxf::keys::mtext.INSERT
                                                              : dxf::keys::text.INSERT);
            return {p.x, p.y};
        }
        case ids::IMAGE: {
            const std::array<double, 4> b = image_bbox(e);
            return {(b[0] + b[2]) / 2.0, (b[1] + b[3]) / 2.0};
        }
        // (0, 0) is also a real position, so the result alone does not tell a caller that no
        // reference point was found.
        default: return {0.0, 0.0};
        }
    } catch (const std::exception& err) {
        log_line("pick", std::string("the reference point of an entity could not be read: ") + err.what());
        return {0.0, 0.0};
    }
}

} // namespace pelmio
