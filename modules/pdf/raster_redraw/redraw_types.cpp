/*
 * Converts page pixels to drawing millimetres and edits a result's lines and metas as a pair;
 * keep_lines turns its mask into an index order for select_lines, which rebuilds both lists.
 */
#include "modules/pdf/raster_redraw/redraw_types.h"

#include <algorithm>
#include <stdexcept>

namespace pelmio::raster_redraw {

dxf::Vec2 page_point_mm(double x_px, double y_px, double height_px, double mm_per_px) {
    // At 0.5 mm per pixel and height 1000, pixel (200, 300) gives (100, 350).
    return {x_px * mm_per_px, height_px * mm_per_px - y_px * mm_per_px};
}

double resolution_factor(double dpi) { return dpi / 300.0; }

double result_scale(const RedrawResult& res) { return res.scale_mm_per_px > 0.0 ? res.scale_mm_per_px : 1.0; }

void select_lines(RedrawResult& res, const std::vector<int>& order) {
    // The loop checks indexes against lines_mm only, so the metas must reach at least that far.
    res.lines_meta.resize(std::max(res.lines_meta.size(), res.lines_mm.size()));
    std::vector<RedrawResult::Line> lines;
    std::vector<RedrawResult::LineMeta> metas;
    lines.reserve(order.size());
    metas.reserve(order.size());
    for (const int k : order) {
        if (k < 0 || static_cast<std::size_t>(k) >= res.lines_mm.size()) {
            throw std::out_of_range("select_lines: line index " + std::to_string(k) + " out of range");
        }
        // Copied, not moved, because `order` may repeat an index.
        lines.push_back(res.lines_mm[static_cast<std::size_t>(k)]);
        metas.push_back(res.lines_meta[static_cast<std::size_t>(k)]);
    }
    // Replaced only after the loop, so a bad index leaves the lines unchanged.
    res.lines_mm = std::move(lines);
    res.lines_meta = std::move(metas);
}

int keep_lines(RedrawResult& res, const std::vector<bool>& keep) {
    std::vector<int> order;
    order.reserve(res.lines_mm.size());
    for (std::size_t k = 0; k < res.lines_mm.size(); ++k) {
        if (k >= keep.size() || keep[k]) order.push_back(static_cast<int>(k));
    }
    // Counted before select_lines shrinks lines_mm.
    const int removed = static_cast<int>(res.lines_mm.size() - order.size());
    select_lines(res, order);
    return removed;
}

void append_line(RedrawResult& res, RedrawResult::Line line, RedrawResult::LineMeta meta) {
    // Also cuts surplus metas, so the new pair shares one index.
    res.lines_meta.resize(res.lines_mm.size());
    res.lines_mm.push_back(std::move(line));
    res.lines_meta.push_back(std::move(meta));
}

} // namespace pelmio::raster_redraw
