#pragma once
// Pixel coordinates for OpenCV's drawing calls. A converted curve may run far
// off the page (one kept whole past a clip), and its pixel coordinates then
// overflow a cast to int; these cut outlines and polygons to a band around
// the image first, so what lies on the image is drawn as it is and nothing
// far away reaches the cast. Points that are not finite are left out.
#include <vector>

#include <opencv2/core/types.hpp>

#include "dxf/math/vec.h"

namespace pelmio::shape_check {

/// A point in image pixels, before rounding.
using Vec2d = dxf::Vec2;

/// Open polylines in whole pixels, one after another: what OpenCV draws in
/// one call, without a vector of its own for each of a drawing's outlines.
struct PixelPieces {
    std::vector<cv::Point> points;
    std::vector<int> counts;  ///< how many of `points` each piece takes, in order

    /// Where each piece starts in `points`, as OpenCV's drawing calls take them.
    std::vector<const cv::Point*> starts() const;
};

class PixelBand {
public:
    /// The band reaches this many pixels beyond every edge of the image:
    /// wider than any line or growth drawn, so nothing cut there shows.
    static constexpr double MARGIN = 256.0;

    PixelBand(int width, int height)
        : _x0(-MARGIN), _y0(-MARGIN), _x1(width + MARGIN), _y1(height + MARGIN) {}

    /// The open polyline `points` as whole-pixel pieces inside the band,
    /// appended to `out`; it breaks where it leaves the band or meets a point
    /// that is not finite.
    void clip_polyline(const std::vector<Vec2d>& points, PixelPieces& out) const;
    /// The closed polygon `points` cut to the band, in whole pixels.
    std::vector<cv::Point> clip_polygon(const std::vector<Vec2d>& points) const;

private:
    double _x0, _y0, _x1, _y1;
};

} // namespace pelmio::shape_check
