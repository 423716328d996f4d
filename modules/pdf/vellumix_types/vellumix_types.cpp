/*
 * Measures straight segments and thins bundles of them; both public filters hand a note key, a
 * threshold and a test to one helper, which builds a new bundle and leaves the source as it was.
 */
#include "modules/pdf/vellumix_types/vellumix_types.h"

#include <cmath>

#include "dxf/math/angles.h"

namespace pelmio::vellumix_types {

double LineSegment::length() const { return std::hypot(x2 - x1, y2 - y1); }

double LineSegment::angle_deg() const {
    const double a = std::atan2(y2 - y1, x2 - x1) * dxf::RAD_TO_DEG;
    // atan2 gives −180 for a leftward segment whose y difference is a negative zero; folding it
    // keeps one value per direction.
    return a == -180.0 ? 180.0 : a;
}

namespace {

template <class Keep>
LineSegmentBundle filtered(const LineSegmentBundle& from, const char* key, double threshold, Keep keep) {
    LineSegmentBundle out;
    out.image_size = from.image_size;
    out.meta = from.meta;
    // Filtering again by the same key overwrites the earlier threshold; other notes carry over.
    out.meta[key] = threshold;
    for (const LineSegment& s : from.segments)
        if (keep(s)) out.segments.push_back(s);
    return out;
}

} // namespace

LineSegmentBundle LineSegmentBundle::filter_by_length(double min_length) const {
    return filtered(*this, "filtered_min_length", min_length,
                    [&](const LineSegment& s) { return s.length() >= min_length; });
}

LineSegmentBundle LineSegmentBundle::filter_by_confidence(double min_confidence) const {
    return filtered(*this, "filtered_min_confidence", min_confidence,
                    [&](const LineSegment& s) { return s.confidence >= min_confidence; });
}

} // namespace pelmio::vellumix_types
