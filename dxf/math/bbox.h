#pragma once
// Axis-parallel bounding box. A default box holds no data: extending it by
// nothing keeps it empty, and callers read "no data" as "no extent".
#include <initializer_list>
#include <iterator>

#include "vec.h"

namespace pelmio::dxf {

class BoundingBox {
public:
    BoundingBox() = default;
    BoundingBox(const Vec3& a, const Vec3& b) { extend(a); extend(b); }
    template <class Range>
        requires requires(const Range& r) { std::begin(r); }
    explicit BoundingBox(const Range& points) { extend(points); }
    BoundingBox(std::initializer_list<Vec3> points) { for (const Vec3& p : points) extend(p); }

    /// False for a box that has never been extended.
    bool has_data() const { return has_data_; }
    const Vec3& extmin() const { return min_; }
    const Vec3& extmax() const { return max_; }

    /// Points that are not finite are ignored, so one bad coordinate cannot
    /// swallow a whole drawing's extent.
    void extend(const Vec3& p) {
        if (!p.is_finite()) return;
        if (!has_data_) { min_ = max_ = p; has_data_ = true; return; }
        min_ = Vec3::min(min_, p);
        max_ = Vec3::max(max_, p);
    }
    void extend(Vec2 p) { extend(Vec3(p)); }
    void extend(const BoundingBox& other) {
        if (other.has_data_) { extend(other.min_); extend(other.max_); }
    }
    template <class Range>
        requires requires(const Range& r) { std::begin(r); }
    void extend(const Range& points) { for (const auto& p : points) extend(p); }

    /// The union of both boxes; an empty side gives the other.
    BoundingBox united(const BoundingBox& other) const { BoundingBox r = *this; r.extend(other); return r; }

    /// Zero size without data.
    Vec3 size() const { return has_data_ ? max_ - min_ : Vec3{}; }
    Vec3 center() const { return has_data_ ? (min_ + max_) * 0.5 : Vec3{}; }
    /// Inclusive test in x, y and z; nothing is inside an empty box.
    bool inside(const Vec3& p) const {
        return has_data_ && p.x >= min_.x && p.x <= max_.x && p.y >= min_.y && p.y <= max_.y &&
               p.z >= min_.z && p.z <= max_.z;
    }
    bool inside(Vec2 p) const { return inside(Vec3(p, min_.z)); }
    /// True when the boxes share at least one point (touching counts).
    bool has_intersection(const BoundingBox& o) const {
        return has_data_ && o.has_data_ && min_.x <= o.max_.x && o.min_.x <= max_.x &&
               min_.y <= o.max_.y && o.min_.y <= max_.y && min_.z <= o.max_.z && o.min_.z <= max_.z;
    }
    /// The box grown by `d` on every side (shrinks for d < 0, never past its centre).
    BoundingBox grown(double d) const {
        if (!has_data_) return {};
        Vec3 c = center();
        Vec3 lo = min_ - Vec3(d, d, d), hi = max_ + Vec3(d, d, d);
        return BoundingBox(Vec3::min(lo, c), Vec3::max(hi, c));
    }
    bool operator==(const BoundingBox& o) const {
        return has_data_ == o.has_data_ && (!has_data_ || (min_ == o.min_ && max_ == o.max_));
    }

private:
    Vec3 min_;
    Vec3 max_;
    bool has_data_ = false;
};

} // namespace pelmio::dxf
