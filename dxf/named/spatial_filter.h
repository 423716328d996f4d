#pragma once
// SPATIAL_FILTER: the clipping boundary of a block reference (XCLIP), filed
// in the reference's extension dictionary under ACAD_FILTER / SPATIAL.
//
// Coordinate spaces:
// - boundary space: the stored 2D points (`boundary()`), in the plane of the
//   clip boundary;
// - clip-time space: the coordinates of the space that held the reference
//   when it was clipped (its owner's WCS then); `transform_matrix()` maps
//   clip-time space into boundary space;
// - block space: the coordinates of the block definition's own entities
//   (base point not subtracted); `inverse_insert_matrix()` maps clip-time
//   space into block space. A reference copied or moved after clipping keeps
//   its filter, so the boundary stays fixed to the block's contents.
// To draw a clipped reference: boundary in block space
// (`xclip_boundary_in_block`), then the reference's own block-to-world matrix.
#include <memory>
#include <optional>
#include <vector>

#include "dxf/math/matrix44.h"
#include "dxf/model/entity.h"

namespace pelmio::dxf {

const Schema& spatial_filter_schema();

class SpatialFilter : public DxfObject {
public:
    explicit SpatialFilter(const Schema& s = spatial_filter_schema());
    ObjectPtr clone() const override { return std::make_shared<SpatialFilter>(*this); }

    /// The boundary points as stored, in boundary space: two points are the
    /// opposite corners of an axis-aligned rectangle, three or more a polygon
    /// (closed implicitly).
    const std::vector<Vec2>& boundary() const noexcept { return _boundary; }
    /// The boundary as a polygon: a two-point rectangle becomes its four
    /// corners (counter-clockwise from the lower left); empty when fewer than
    /// two points are stored.
    std::vector<Vec2> boundary_polygon() const;
    /// Normal of the boundary plane (210).
    Vec3 extrusion() const noexcept { return _extrusion; }
    /// Origin of the boundary's local coordinate system (11).
    Vec3 origin() const noexcept { return _origin; }
    /// Clipping on (71 = 1); the reference is drawn unclipped when off.
    bool is_clipping_enabled() const noexcept { return _enabled; }
    /// Front and back clipping planes (72/40, 73/41); nothing when not used.
    std::optional<double> front_clip() const noexcept { return _front; }
    std::optional<double> back_clip() const noexcept { return _back; }
    /// Clip-time space to block space (the first stored matrix); the
    /// identity when the file holds no complete matrix.
    Matrix44 inverse_insert_matrix() const;
    /// Clip-time space to boundary space (the second stored matrix); the
    /// identity when the file holds no complete matrix.
    Matrix44 transform_matrix() const;

    /// Replaces the boundary; DxfValueError for fewer than two points or a
    /// point that is not finite. Two points are normalised to lower-left and
    /// upper-right corners.
    void set_boundary(std::vector<Vec2> points);
    /// DxfValueError for a null normal.
    void set_extrusion(Vec3 normal);
    void set_clipping_enabled(bool on) noexcept { _enabled = on; }
    void set_front_clip(std::optional<double> distance) noexcept { _front = distance; }
    void set_back_clip(std::optional<double> distance) noexcept { _back = distance; }
    /// Only the affine part is stored (the last column must be 0, 0, 0, 1);
    /// DxfValueError otherwise.
    void set_inverse_insert_matrix(const Matrix44& m);
    void set_transform_matrix(const Matrix44& m);

protected:
    bool load_data_tag(std::size_t subclass, const Tag& tag) override;
    void export_data(std::size_t subclass, Tags& out, const WriteContext& ctx) const override;

private:
    void set_matrix(std::size_t which, const Matrix44& m);
    Matrix44 matrix(std::size_t which) const;

    std::vector<Vec2> _boundary;
    Vec3 _extrusion{0, 0, 1};
    Vec3 _origin{};
    bool _enabled = true;
    std::optional<double> _front;
    std::optional<double> _back;
    /// The 40-code numbers of both matrices as read (normally 24), so an
    /// incomplete set is written back as it was.
    std::vector<double> _matrix_values;
    // loading state
    bool _data_seen = false;
    bool _count_seen = false;
    bool _front_flag = false;
    bool _back_flag_seen = false;
};
using SpatialFilterPtr = std::shared_ptr<SpatialFilter>;

/// The clipping filter of a block reference: extension dictionary →
/// "ACAD_FILTER" → "SPATIAL". Null when there is none (or the entry is not a
/// live SPATIAL_FILTER).
SpatialFilterPtr find_xclip(const Entity& insert);

/// The boundary polygon in block space, projected onto the block's XY plane:
/// boundary space → clip-time space (inverse of `transform_matrix`) → block
/// space (`inverse_insert_matrix`). Empty when the filter has no boundary or
/// its transform cannot be inverted.
std::vector<Vec2> xclip_boundary_in_block(const SpatialFilter& filter);

} // namespace pelmio::dxf
