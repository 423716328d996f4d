#pragma once
// The real steps behind the conversion's stage interfaces: the shape
// self-check over modules/pdf/shape_check, the dimension snap over
// modules/pdf/vector_dim_snap, and the fill hatches and attribute take-over of
// this module. `ConversionStages` takes them by default.
#include <string>

#include <nlohmann/json.hpp>

#include "modules/pdf/pdf_vectorizer/pdf_attributes.h"
#include "modules/pdf/pdf_vectorizer/stages.h"
#include "modules/pdf/shape_check/shape_check.h"
#include "modules/pdf/vector_dim_snap/vector_dim_snap.h"

namespace pelmio::pdf_vectorizer {

/// The shape check's result as the map filed under `shape_check`: every
/// field, absent figures as null.
nlohmann::json shape_check_map(const shape_check::ShapeCheck& result);
/// The result a map stands for (missing or null figures are none).
shape_check::ShapeCheck shape_check_from_map(const nlohmann::json& map);

/// The snap's summary as the map filed under `dim_snap`.
nlohmann::json dim_snap_map(const vector_dim_snap::VecSnapSummary& summary);

class ShapeCheckAdapter : public ShapeCheckStage {
public:
    /// PELMIO_SHAPE_CHECK is not "0".
    bool enabled() const override;
    void begin(const ShapeCheckRequest& request) const override;
    nlohmann::json check_shape(const ShapeCheckRequest& request) const override;
    std::string header_value(const nlohmann::json& result) const override;
};

class DimSnapAdapter : public DimSnapStage {
public:
    VecSnapResult snap(const DimSnapRequest& request) const override;
    nlohmann::json summary(const VecSnapResult& result) const override;
    std::string header_value(const VecSnapResult& result) const override;
};

class PdfAttributes : public PdfAttributeStage {
public:
    FillOutcome emit_fill_hatch(const FillRequest& request) const override;
    nlohmann::json apply_pdf_attributes(dxf::Document& doc, const std::vector<GeometryItem>& geometry,
                                        const std::vector<LayeredText>& texts,
                                        const std::vector<LayeredHatch>& hatches,
                                        const pdf_layers::InheritFlags& options, double units_per_pt) const override;

    /// Between the take-over's steps; a test makes one fail with it.
    TakeOverCheckpoint checkpoint;
};

} // namespace pelmio::pdf_vectorizer
