#pragma once
// Which entity a click lands on. The spatial index bounds the candidates to
// the square around the click; they are measured nearest box first on their
// visible outline, and the walk stops once the next box lies farther than the
// best distance found. A click inside an attached image counts as a little
// less than the threshold, so that a line drawn over the image wins near the
// line while the empty inside of the image still picks the image.
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/math/vec.h"
#include "dxf/model/entity.h"
#include "modules/geom/spatial_index/spatial_index.h"

namespace pelmio {

/// A click inside an image, far from its frame, is this share of the threshold away.
inline constexpr double IMAGE_INSIDE_SHARE = 0.9;
/// A repeated click moves on to the next overlapping candidate within this
/// share of the threshold from the click that started the cycle.
inline constexpr double CYCLE_NEAR_SHARE = 0.5;

/// The nearest entity found, its distance and the threshold it was measured
/// against. The distance may lie at or beyond the threshold.
struct PickCandidate {
    dxf::EntityPtr entity;
    double distance = std::numeric_limits<double>::infinity();
    double threshold = 0.0;
    /// An entity lies strictly within the threshold.
    bool hit() const { return entity && distance < threshold; }
};

/// One measured candidate of a search that collects them.
struct MeasuredPick {
    double distance = 0.0;
    dxf::EntityPtr entity;
};

/// Whether a candidate may be picked at all (layer shown, not hidden for the moment).
using PickScopeTest = std::function<bool(const dxf::Entity&)>;

/// The nearest entity to (x, y) within reach of `threshold`. Candidates come
/// from `index` (the square of half side `threshold`, then its infinite
/// lines), nearest box first; when the index is null or holds nothing, every
/// model-space entity of `doc` in storage order. Of equal distances the first
/// in that order wins. Candidates the scope refuses are left out.
/// With `collect` every measured candidate except images is appended to it,
/// and every candidate whose box lies nearer than the threshold is measured.
/// Never throws: an entity that cannot be measured is passed over.
PickCandidate find_pick_candidate(const SpatialIndex* index, const dxf::Document& doc, double x, double y,
                                  double threshold, const PickScopeTest& in_scope,
                                  std::vector<MeasuredPick>* collect = nullptr);

/// The collected candidates within the threshold that `selectable` accepts,
/// nearest first (equal distances keep their collected order).
std::vector<dxf::EntityPtr> cycle_hits(std::vector<MeasuredPick> collected, double threshold,
                                       const std::function<bool(const dxf::EntityPtr&)>& selectable);

/// A run of clicks at one spot stepping through the overlapping candidates.
struct PickCycle {
    double x = 0.0;
    double y = 0.0;
    /// The overlapping candidates, nearest first, held weakly: a candidate
    /// that left the drawing ends the cycle.
    std::vector<std::weak_ptr<dxf::Entity>> ids;
    /// The candidate selected now.
    std::size_t i = 0;
};

/// A new cycle at (x, y) over `hits`, at the first of them.
PickCycle start_cycle(double x, double y, const std::vector<dxf::EntityPtr>& hits);

/// The index the click at (x, y) moves the cycle on to, or nothing when the
/// click starts over: it must lie within CYCLE_NEAR_SHARE × threshold of the
/// cycle's first click, find the same candidates (in any order, at least
/// two) and come while the one selected entity is the cycle's current one.
std::optional<std::size_t> cycle_step(const PickCycle& cycle, double x, double y, double threshold,
                                      const std::vector<dxf::EntityPtr>& hits,
                                      const std::vector<dxf::EntityPtr>& selection);

/// The reference point of an entity: the midpoint of a line, the centre of
/// a circle, arc or ellipse, the mean of a polyline's stored vertices, the
/// insertion point of a block reference or text, the centre of an image's
/// box; (0, 0) for any other type or an entity that cannot be read.
dxf::Vec2 entity_centroid(const dxf::Entity& e);

} // namespace pelmio
