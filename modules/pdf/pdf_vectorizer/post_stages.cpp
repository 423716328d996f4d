// The conversion's shape check, dimension snap and take-over as the stage
// interfaces hand them over, translated between the modules' own records and
// the maps and texts the conversion files.
#include "modules/pdf/pdf_vectorizer/post_stages.h"

#include "modules/pdf/pdf_vectorizer/fill_hatch.h"

namespace pelmio::pdf_vectorizer {
namespace {

// Keeps the key in the map when the optional is empty, with JSON null as its value, so a reader
// can tell "not measured" from a measured 0: an optional holding 0.0 gives 0.0, an empty one gives
// null.
template <class T>
nlohmann::json or_null(const std::optional<T>& value) {
    // Both branches are built as json because the conditional operator needs one common type for a
    // number and a null.
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// The reverse of or_null for numeric fields: a missing key, a null or a value of another type all
// give an empty optional, and an integer is widened to double.
std::optional<double> number(const nlohmann::json& map, const char* key) {
    const auto it = map.find(key);
    // The type test must come before get, which throws on a null or a string; with it, the nulls
    // that or_null writes come back as empty optionals.
    if (it == map.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

} // namespace

nlohmann::json shape_check_map(const shape_check::ShapeCheck& r) {
    return {{"grade", r.grade},
            {"recall_pct", or_null(r.recall_pct)},
            {"surplus_pct", or_null(r.surplus_pct)},
            {"tol_mm", or_null(r.tol_mm)},
            {"px_per_mm", or_null(r.px_per_mm)},
            {"masked_pct", or_null(r.masked_pct)},
            {"ink_pdf_px", r.ink_pdf_px},
            {"ink_dxf_px", r.ink_dxf_px},
            {"reason", r.reason},
            {"hatches", r.hatches},
            {"lines_skipped_light", r.lines_skipped_light},
            {"ms", or_null(r.ms)}};
}

// Rebuilds a record from what shape_check_map wrote, but only the grade, the reason and the five
// optional measures. The ink counts, hatches, skipped lines and time keep their defaults, so code
// working on the rebuilt record cannot rely on them.
shape_check::ShapeCheck shape_check_from_map(const nlohmann::json& map) {
    shape_check::ShapeCheck r;
    // A map that is not an object, such as JSON null, gives a default record instead of an error.
    if (!map.is_object()) return r;
    if (auto it = map.find("grade"); it != map.end() && it->is_string()) r.grade = it->get<std::string>();
    r.recall_pct = number(map, "recall_pct");
    r.surplus_pct = number(map, "surplus_pct");
    r.tol_mm = number(map, "tol_mm");
    r.px_per_mm = number(map, "px_per_mm");
    r.masked_pct = number(map, "masked_pct");
    if (auto it = map.find("reason"); it != map.end() && it->is_string()) r.reason = it->get<std::string>();
    return r;
}

nlohmann::json dim_snap_map(const vector_dim_snap::VecSnapSummary& s) {
    return {{"applied", s.applied},
            {"reason", s.reason},
            {"n_records", s.n_records},
            {"n_constraints", s.n_constraints},
            {"n_axes_x", s.n_axes_x},
            {"n_axes_y", s.n_axes_y},
            {"max_shift_mm", s.max_shift_mm},
            {"max_shift_paper_mm", s.max_shift_paper_mm},
            {"n_inconsistent", s.n_inconsistent},
            {"inconsistent", s.inconsistent},
            {"residual_med_pct_before", or_null(s.residual_med_pct_before)},
            {"residual_max_pct_before", or_null(s.residual_max_pct_before)},
            {"residual_med_pct_after", or_null(s.residual_med_pct_after)},
            {"residual_max_pct_after", or_null(s.residual_max_pct_after)},
            {"n_entities_moved", s.n_entities_moved},
            {"n_records_exact", s.n_records_exact}};
}

bool ShapeCheckAdapter::enabled() const { return shape_check::enabled(); }

// Needs only the page and its size, not the modelspace, and does nothing when the request has no
// page.
void ShapeCheckAdapter::begin(const ShapeCheckRequest& request) const {
    if (request.page) shape_check::begin_check(*request.page, request.page_width_pt, request.page_height_pt);
}

// Unlike begin, this dereferences page and msp directly, so the caller must have set both. A
// missing debug path is passed on as an empty string.
nlohmann::json ShapeCheckAdapter::check_shape(const ShapeCheckRequest& request) const {
    return shape_check_map(shape_check::check_shape(*request.page, *request.msp, request.scale_factor,
                                                    request.page_width_pt, request.page_height_pt,
                                                    shape_check::SHAPE_MAX_PX, shape_check::SHAPE_TOL_MM,
                                                    request.debug_png.value_or(std::string())));
}

// The stage interface passes the result as JSON, so the record is rebuilt from the map before the
// header text is made.
std::string ShapeCheckAdapter::header_value(const nlohmann::json& result) const {
    return shape_check::header_value(shape_check_from_map(result));
}

VecSnapResult DimSnapAdapter::snap(const DimSnapRequest& request) const {
    const ToWorld& to_world = *request.to_world;
    // Wraps the request's mapping in the function type the snap module expects. It captures by
    // reference, so it must not outlive the request; here it is used only while the records are
    // collected.
    const vector_dim_snap::ToWorld mapping = [&to_world](double x, double y) { return to_world(x, y); };
    // The scale page, when given, is the source of the dimension records and page is then not
    // touched; otherwise page must be set. Both ways use the same scale factor and mapping.
    std::vector<vector_dim_snap::VecDimRecord> records =
        request.scale_page ? vector_dim_snap::collect_dim_records(*request.scale_page, request.scale_factor, mapping)
                           : vector_dim_snap::collect_dim_records(*request.page, request.scale_factor, mapping);
    return vector_dim_snap::snap_modelspace(*request.msp, records, request.scale_factor);
}

nlohmann::json DimSnapAdapter::summary(const VecSnapResult& result) const {
    return dim_snap_map(result.summary());
}

std::string DimSnapAdapter::header_value(const VecSnapResult& result) const {
    return vector_dim_snap::header_value(result);
}

FillOutcome PdfAttributes::emit_fill_hatch(const FillRequest& request) const {
    // The namespace qualifier is required: inside the class the plain name finds this member
    // first, and the call would recurse without end.
    return pdf_vectorizer::emit_fill_hatch(request);
}

nlohmann::json PdfAttributes::apply_pdf_attributes(dxf::Document& doc, const std::vector<GeometryItem>& geometry,
                                                   const std::vector<LayeredText>& texts,
                                                   const std::vector<LayeredHatch>& hatches,
                                                   const pdf_layers::InheritFlags& options,
                                                   double units_per_pt) const {
    // Qualified because the member of the same name hides the free function, which also takes
    // checkpoint as a further argument.
    return pdf_vectorizer::apply_pdf_attributes(doc, geometry, texts, hatches, options, units_per_pt, checkpoint);
}

// Each factory call creates a new adapter, shared through a pointer to the const interface, so
// callers can use only its const methods.
std::shared_ptr<const ShapeCheckStage> real_shape_check_stage() { return std::make_shared<ShapeCheckAdapter>(); }
std::shared_ptr<const DimSnapStage> real_dim_snap_stage() { return std::make_shared<DimSnapAdapter>(); }
std::shared_ptr<const PdfAttributeStage> real_pdf_attribute_stage() { return std::make_shared<PdfAttributes>(); }

} // namespace pelmio::pdf_vectorizer
