// The steps that do nothing until their features are built, and the
// conversion's layer cache.
#include "modules/pdf/pdf_vectorizer/stages.h"

#include "dxf/named/table_rows.h"

namespace pelmio::pdf_vectorizer {

// The first colour wins: a later call with the same name and another rgb changes nothing, as the
// name is then in _known.
void LayerCache::ensure(const std::string& name, std::int64_t rgb) {
    if (_known.count(name)) return;
    if (!_doc->layers().has(name)) dxf::Layer(_doc->layers().add(name)).set_true_color(rgb);
    // Recorded last, so a name whose layer could not be added is tried again on the next call.
    _known.insert(name);
}

// Success with no polygons, so that doing nothing does not read as a failure.
RegionOutcome RegionStage::close_regions(const RegionRequest&) const {
    RegionOutcome out;
    out.success = true;
    return out;
}

int RegionStage::add_regions_to_modelspace(dxf::BlockLayout&, dxf::Document&, const std::vector<Polygon>&) const {
    return 0;
}

// The figures are null rather than left out, so a reader finds all three keys.
nlohmann::json ShapeCheckStage::check_shape(const ShapeCheckRequest&) const {
    return {{"grade", "none"}, {"recall_pct", nullptr}, {"surplus_pct", nullptr}};
}

// Splits at the bars into six fields, with "none" third and the others empty.
std::string ShapeCheckStage::header_value(const nlohmann::json&) const { return "||none|||"; }

VecSnapResult DimSnapStage::snap(const DimSnapRequest&) const {
    VecSnapResult out;
    out.reason = "unavailable";
    return out;
}

nlohmann::json DimSnapStage::summary(const VecSnapResult& result) const {
    return {{"applied", result.applied}, {"reason", result.reason}, {"n_constraints", result.n_constraints}};
}

// The std::string wrapper makes the + operators join text; for applied false and reason
// "unavailable" the result is "not_applied|unavailable".
std::string DimSnapStage::header_value(const VecSnapResult& result) const {
    return std::string(result.applied ? "applied" : "not_applied") + "|" + result.reason;
}

FillOutcome PdfAttributeStage::emit_fill_hatch(const FillRequest&) const { return {}; }

nlohmann::json PdfAttributeStage::apply_pdf_attributes(dxf::Document&, const std::vector<GeometryItem>&,
                                                       const std::vector<LayeredText>&,
                                                       const std::vector<LayeredHatch>&,
                                                       const pdf_layers::InheritFlags&, double) const {
    // An empty object adds no keys when merged, whereas a default-made json would be null.
    return nlohmann::json::object();
}

} // namespace pelmio::pdf_vectorizer
