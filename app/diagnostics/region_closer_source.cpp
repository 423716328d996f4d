/*
 * Adapts the region_closer module to the narrow RegionCloser interface that the region self-test
 * calls. Input lines are copied into the module's own records and the closed rings are copied back
 * as plain coordinate pairs; writing to a document takes the reverse path. The self-test can reach
 * this adapter only after install_region_closer has registered the factory.
 */
#include "app/diagnostics/region_closer_source.h"

#include "dxf/document/document.h"
#include "modules/pdf/region_closer/region_closer.h"

namespace pelmio {

namespace {

namespace rc = region_closer;

class ModuleRegionCloser : public RegionCloser {
public:
    bool geos_available() const override { return rc::geos_available(); }
    std::string load_error() const override { return rc::geos_load_error(); }
    std::string geos_version() const override { return rc::geos_version(); }

    RegionResult close_regions(const std::vector<RegionLine>& lines, double scale_factor) override {
        std::vector<rc::LineRecord> records;
        records.reserve(lines.size());
        for (const RegionLine& l : lines)
            records.push_back({{l.start[0], l.start[1]}, {l.end[0], l.end[1]}, l.layer, l.color});
        rc::RegionOptions options;
        options.scale_factor = scale_factor;
        // The module object lives for this one call, and the adapter keeps nothing between calls,
        // so the caller has to carry the result over to add_regions_to_modelspace.
        const rc::RegionResult found = rc::RegionCloser().close_regions(records, options);
        RegionResult out;
        out.success = found.success;
        for (const auto& ring : found.polygons) {
            auto& polygon = out.polygons.emplace_back();
            for (const rc::Vec2& p : ring) polygon.push_back({p.x, p.y});
        }
        out.statistics = found.stats.dump();
        return out;
    }

    // Reads only the polygons; a caller that cares about the success flag must check it itself.
    int add_regions_to_modelspace(dxf::Document& doc, const RegionResult& result) override {
        std::vector<std::vector<rc::Vec2>> rings;
        for (const auto& polygon : result.polygons) {
            auto& ring = rings.emplace_back();
            for (const auto& p : polygon) ring.push_back({p[0], p[1]});
        }
        return rc::add_regions_to_modelspace(doc.modelspace(), doc, rings);
    }
};

} // namespace

std::unique_ptr<RegionCloser> make_module_region_closer() { return std::make_unique<ModuleRegionCloser>(); }

void install_region_closer() { set_region_closer_factory(make_module_region_closer); }

} // namespace pelmio
