#pragma once
// The conversion's closed regions, done by the region closer: the page's
// lines and rectangles go in, the room faces come back and are written as
// closed polylines for the area calculation.
#include <memory>
#include <vector>

#include "modules/pdf/pdf_vectorizer/stages.h"

namespace pelmio::pdf_vectorizer {

class ClosedRegionStage : public RegionStage {
public:
    RegionOutcome close_regions(const RegionRequest& request) const override;
    int add_regions_to_modelspace(dxf::BlockLayout& msp, dxf::Document& doc,
                                  const std::vector<Polygon>& polygons) const override;
};

} // namespace pelmio::pdf_vectorizer
