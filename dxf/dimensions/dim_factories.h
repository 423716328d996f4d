#pragma once
// New dimensions and leaders in a layout. Each factory stores the entity with
// its definition points and returns its override object; nothing is drawn
// until render() (dim_render.h), so overrides can be set first.
#include <string>
#include <string_view>
#include <vector>

#include "dxf/dimensions/dim_override.h"
#include "dxf/entities/factories.h"

namespace pelmio::dxf {

class BlockLayout;

struct DimOptions {
    std::string text = "<>";
    std::string dimstyle = "Standard";
    DimOverrideMap override;
    DxfAttribs dxfattribs;
};

/// A linear dimension: measured along `angle` (degrees) between p1 and p2,
/// the dimension line through `base`.
DimStyleOverride add_linear_dim(BlockLayout& layout, Vec3 base, Vec3 p1, Vec3 p2, double angle = 0.0,
                                const DimOptions& options = {});
/// An aligned dimension of p1-p2 with its line `distance` to the left of p1 -> p2.
DimStyleOverride add_aligned_dim(BlockLayout& layout, Vec3 p1, Vec3 p2, double distance, const DimOptions& options = {});
/// Radius and diameter of a circle of `radius` about `center`, measured at `angle` degrees.
DimStyleOverride add_radius_dim(BlockLayout& layout, Vec3 center, double radius, double angle,
                                const DimOptions& options = {});
DimStyleOverride add_diameter_dim(BlockLayout& layout, Vec3 center, double radius, double angle,
                                  const DimOptions& options = {});
/// An ordinate dimension: `offset` is the leader end relative to the feature;
/// `dtype` "X" or "Y"; `origin` the origin of the ordinates.
DimStyleOverride add_ordinate_dim(BlockLayout& layout, Vec3 feature_location, Vec3 offset, std::string_view dtype,
                                  Vec3 origin = {}, const DimOptions& options = {});
/// The angle between two lines (start, end); `base` on the dimension arc
/// chooses which of the four sectors is dimensioned.
DimStyleOverride add_angular_dim_2l(BlockLayout& layout, Vec3 base, std::pair<Vec3, Vec3> line1,
                                    std::pair<Vec3, Vec3> line2, const DimOptions& options = {});
/// The angle at `center` counter-clockwise from p1 to p2, the arc through `base`.
DimStyleOverride add_angular_dim_3p(BlockLayout& layout, Vec3 base, Vec3 center, Vec3 p1, Vec3 p2,
                                    const DimOptions& options = {});
/// The arc length about `center` counter-clockwise from p1 to p2, the dimension arc through `base`.
DimStyleOverride add_arc_dim_3p(BlockLayout& layout, Vec3 base, Vec3 center, Vec3 p1, Vec3 p2,
                                const DimOptions& options = {});
/// A LEADER through `vertices` (at least two) with its style and overrides.
DimStyleOverride add_leader(BlockLayout& layout, const std::vector<Vec3>& vertices, std::string_view dimstyle,
                            const DimOverrideMap& override = {},
                            const DxfAttribs& dxfattribs = {});

} // namespace pelmio::dxf
