/*
 * Translates between the conversion's region interface and the region closer, which does the
 * geometry. Lines and rectangles are copied into the closer's own records, and its rings, bridges,
 * warnings and statistics are copied or moved into the outcome. The stage keeps nothing between
 * calls, so the caller carries the polygons from the closing step to the drawing step.
 */
#include "modules/pdf/pdf_vectorizer/region_stage.h"

#include "modules/pdf/region_closer/region_closer.h"

namespace pelmio::pdf_vectorizer {

namespace rc = region_closer;

namespace {

rc::Vec2 vec(const Point& p) { return {p.x, p.y}; }
Point point(const rc::Vec2& v) { return {v.x, v.y}; }

// Takes the high byte first, so 0xFF8000 gives {255, 128, 0}; bits above the low 24 are masked
// off.
std::array<int, 3> channels(int rgb) { return {(rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF}; }

} // namespace

std::shared_ptr<const RegionStage> closed_region_stage() { return std::make_shared<ClosedRegionStage>(); }

RegionOutcome ClosedRegionStage::close_regions(const RegionRequest& request) const {
    std::vector<rc::LineRecord> lines;
    lines.reserve(request.lines.size());
    for (const RegionLine& l : request.lines) lines.push_back({vec(l.start), vec(l.end), l.layer, channels(l.color)});
    rc::RegionOptions options;
    options.scale_factor = request.scale_factor;
    options.rect_buffer.reserve(request.rects.size());
    // Corner order is kept, but only the layer goes along: a rectangle's colour is not passed on.
    for (const RegionRect& r : request.rects)
        options.rect_buffer.push_back({{vec(r.corners[0]), vec(r.corners[1]), vec(r.corners[2]), vec(r.corners[3])},
                                       r.layer});
    // Zero or a negative limit leaves the closer's default in place; without the test, -1 would
    // turn into a huge std::size_t.
    if (request.max_segments > 0) options.max_segments = static_cast<std::size_t>(request.max_segments);
    options.bridge_openings = request.bridge_openings;
    options.progress_callback = request.progress_callback;

    rc::RegionResult result = rc::RegionCloser().close_regions(lines, options);
    RegionOutcome out;
    out.success = result.success;
    out.polygons.reserve(result.polygons.size());
    for (const auto& ring : result.polygons) {
        Polygon& p = out.polygons.emplace_back();
        p.reserve(ring.size());
        for (const rc::Vec2& v : ring) p.push_back(point(v));
    }
    out.stats = nlohmann::json(result.stats);
    out.warnings = std::move(result.warnings);
    // An absent error becomes an empty string, as the outcome's field is not optional.
    out.error = result.error.value_or("");
    out.bridges.reserve(result.bridges.size());
    for (const auto& [a, b] : result.bridges) out.bridges.emplace_back(point(a), point(b));
    return out;
}

int ClosedRegionStage::add_regions_to_modelspace(dxf::BlockLayout& msp, dxf::Document& doc,
                                                 const std::vector<Polygon>& polygons) const {
    std::vector<std::vector<rc::Vec2>> rings;
    rings.reserve(polygons.size());
    for (const Polygon& p : polygons) {
        auto& ring = rings.emplace_back();
        ring.reserve(p.size());
        for (const Point& q : p) ring.push_back(vec(q));
    }
    return rc::add_regions_to_modelspace(msp, doc, rings);
}

} // namespace pelmio::pdf_vectorizer
