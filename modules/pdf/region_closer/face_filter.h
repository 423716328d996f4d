#pragma once
// The bolder second collinear pass of a traced scan pairs loop tips and
// lands ends on crossing lines. Inside a room that is already closed such a
// bridge only cuts it wrongly (the dashed outline of equipment in a yard),
// so a bridge through the inside of a closed face of 1 m² or more is
// refused, unless the line it continues runs right across that face from
// boundary to boundary: a real partition the tracing broke.
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "modules/pdf/region_closer/region_types.h"

namespace pelmio::region_closer {

/// Least area of a protected face (1 m²).
inline constexpr double RASTER_LOOPTIP_PROTECT_MIN_MM2 = 1000000.0;
/// Erosion of a protected face before the cut test.
inline constexpr double RASTER_LOOPTIP_PROTECT_SHRINK_MM = 40.0;
/// Longest cut through an eroded face that is still allowed.
inline constexpr double RASTER_LOOPTIP_PROTECT_CUT_MM = 5.0;
/// A chain end this close to the face's outer ring reaches it.
inline constexpr double RASTER_SPAN_EXEMPT_TOL_MM = 250.0;
/// Largest gap the chain walk steps over.
inline constexpr double RASTER_SPAN_CHAIN_GAP_MM = 450.0;
/// Half width of the bridge's own line band; bin width of companion offsets.
inline constexpr double RASTER_SPAN_LATERAL_MM = 40.0;
/// Offset range of a companion line, the other face of a double-line wall.
inline constexpr double RASTER_SPAN_PAIR_MIN_MM = 60.0;
inline constexpr double RASTER_SPAN_PAIR_MAX_MM = 350.0;
/// Least share of the reach that own and companion lines must each cover.
inline constexpr double RASTER_SPAN_PAIR_MIN_COVER = 0.15;

/// The bridges kept, in order of acceptance, and how many were refused.
struct FaceFilterResult {
    std::vector<Segment> retained;
    std::size_t refused = 0;
};

/// What the line work says along each bridge's line, read before the faces
/// are known: the larger part of the filter's work, which a caller can do
/// while the faces are still being found. The filter takes it for the same
/// bridges and line work only, and reads a line again wherever a bridge it
/// accepts lies near enough to change what the line work says.
class BridgeLineReadings {
public:
    BridgeLineReadings(const std::vector<Segment>& bridges, const std::vector<Segment>& segments);
    BridgeLineReadings(BridgeLineReadings&&) noexcept;
    BridgeLineReadings& operator=(BridgeLineReadings&&) noexcept;
    ~BridgeLineReadings();

    struct Store;
    const Store& store() const { return *_store; }

private:
    std::unique_ptr<Store> _store;
};

/// Refuses every bridge that cuts the inside of a closed face (a ring as
/// polygonization returns it) of at least `least_area_mm2`, eroded by
/// `shrink_mm`, by more than `cut_tol_mm`, unless the line work in
/// `segments` carries its line across that face. Up to three passes, so a
/// bridge accepted later can extend the chain of one refused before it.
/// Absorbs every GEOS failure as stated per step; never throws for them.
/// `readings`, made of these bridges and `segments`, spare reading the
/// lines again; the result is the same with or without them.
FaceFilterResult filter_bridges_by_closed_faces(const std::vector<Segment>& bridges,
                                                const std::vector<std::vector<Vec2>>& faces,
                                                std::optional<double> least_area_mm2 = std::nullopt,
                                                std::optional<double> shrink_mm = std::nullopt,
                                                std::optional<double> cut_tol_mm = std::nullopt,
                                                const std::vector<Segment>* segments = nullptr,
                                                const BridgeLineReadings* readings = nullptr);

} // namespace pelmio::region_closer
