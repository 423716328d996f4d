#include "modules/pdf/raster_redraw/redraw_types.h"

namespace pelmio::raster_redraw {

dxf::Vec2 page_point_mm(double x_px, double y_px, double height_px, double mm_per_px) {
    return {x_px * mm_per_px, height_px * mm_per_px - y_px * mm_per_px};
}

double resolution_factor(double dpi) { return dpi / 300.0; }

} // namespace pelmio::raster_redraw
