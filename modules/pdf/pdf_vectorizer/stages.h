#pragma once
// The steps of a vector conversion that other features own: closed regions
// for area take-off, the shape self-check, the snap onto written dimensions,
// and fill hatches with the take-over of PDF layers, dashes and widths. The
// pipeline reaches each through one narrow interface. The base classes do
// nothing, so a conversion without a feature still gives its line work,
// text and scale; `ConversionStages` takes the real shape check, dimension
// snap and fills and take-over (post_stages.h) and leaves the regions to do
// nothing until they are built. A test puts a fake in place to see how the
// pipeline handles each answer.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "dxf/document/document.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "modules/pdf/pdf_scale/pdf_scale.h"
#include "modules/pdf/pdf_vectorizer/geometry.h"
#include "modules/pdf/pdf_vectorizer/text_output.h"
#include "modules/pdf/vector_dim_snap/vector_dim_snap.h"

namespace pelmio::pdf_vectorizer {

/// Progress of a step: a Japanese message and a percentage of the whole
/// conversion; true asks the conversion to stop.
using ProgressCallback = std::function<bool(const std::string& message, int percent)>;

/// The conversion's layers made so far: a layer is made on first use with
/// its true colour, and one the drawing already holds keeps its properties.
/// The line layers and the fill layers share it.
class LayerCache {
public:
    explicit LayerCache(dxf::Document& doc) : _doc(&doc) {}
    /// Makes `name` with the true colour `rgb` unless the drawing has it.
    void ensure(const std::string& name, std::int64_t rgb);

private:
    dxf::Document* _doc;
    std::unordered_set<std::string> _known;
};

// ---- Closed regions ------------------------------------------------------

struct RegionLine {
    Point start, end;
    std::string layer;
    int color = 0;
};

struct RegionRect {
    std::array<Point, 4> corners;
    std::string layer;
    int color = 0;
};

struct RegionRequest {
    std::vector<RegionLine> lines;
    std::vector<RegionRect> rects;
    double scale_factor = 1.0;
    /// Above this many boundary segments the extraction skips itself.
    int max_segments = 0;
    bool bridge_openings = false;
    /// Every report of the extraction; true makes it end as a failure.
    ProgressCallback progress_callback;
};

using Polygon = std::vector<Point>;

struct RegionOutcome {
    bool success = false;
    std::vector<Polygon> polygons;
    nlohmann::json stats = nlohmann::json::object();
    std::vector<std::string> warnings;
    std::string error;
    /// Provisional boundaries drawn across door openings.
    std::vector<std::pair<Point, Point>> bridges;
};

class RegionStage {
public:
    virtual ~RegionStage() = default;
    /// Never raises; a failure comes back with `success` false and `error`.
    virtual RegionOutcome close_regions(const RegionRequest& request) const;
    /// The number of region outlines added to `msp`.
    virtual int add_regions_to_modelspace(dxf::BlockLayout& msp, dxf::Document& doc,
                                          const std::vector<Polygon>& polygons) const;
};

// ---- Shape self-check -----------------------------------------------------

struct ShapeCheckRequest {
    const pdf_backend::PageAccess* page = nullptr;
    dxf::BlockLayout* msp = nullptr;
    double scale_factor = 1.0;
    double page_width_pt = 0, page_height_pt = 0;
    std::optional<std::string> debug_png;
};

class ShapeCheckStage {
public:
    virtual ~ShapeCheckStage() = default;
    /// Whether the check may run at all (its environment switch).
    virtual bool enabled() const { return false; }
    /// Called as soon as the page is open, when the check will run: lets the
    /// page start on the picture the check compares with. `msp` is not set.
    virtual void begin(const ShapeCheckRequest& request) const { (void)request; }
    /// A map with at least `grade`, `recall_pct` and `surplus_pct`.
    virtual nlohmann::json check_shape(const ShapeCheckRequest& request) const;
    /// The text of the PELMIO_SHAPE header record for a result map.
    virtual std::string header_value(const nlohmann::json& result) const;
};

// ---- Dimension snap -------------------------------------------------------

/// The snap's own outcome: the pipeline reads its fields for the warnings
/// and files its summary, so it takes the record as the snap makes it.
using VecSnapResult = vector_dim_snap::VecSnapResult;

struct DimSnapRequest {
    const pdf_backend::PageAccess* page = nullptr;
    double scale_factor = 1.0;
    const ToWorld* to_world = nullptr;
    dxf::BlockLayout* msp = nullptr;
    /// The page's text and segments as the scale decision read them, when at
    /// hand: the labels are paired from them without reading the page again.
    const pdf_scale::ScalePage* scale_page = nullptr;
};

class DimSnapStage {
public:
    virtual ~DimSnapStage() = default;
    /// Collects the page's dimension records and moves the model space onto them.
    virtual VecSnapResult snap(const DimSnapRequest& request) const;
    /// The map filed under `dim_snap` in the statistics.
    virtual nlohmann::json summary(const VecSnapResult& result) const;
    /// The text of the PELMIO_DIM_SNAP header record.
    virtual std::string header_value(const VecSnapResult& result) const;
};

// ---- Fill hatches and the attribute take-over ------------------------------

/// A written entity with the triple of the record it came from.
struct GeometryItem {
    dxf::EntityPtr entity;
    AttrTriple triple;
};

/// A written hatch with the PDF layer of its path.
struct LayeredHatch {
    dxf::EntityPtr entity;
    std::string ocg;
};

struct FillRequest {
    const pdf_backend::Drawing* path = nullptr;
    pdf_backend::Rgb fill{};
    dxf::Document* doc = nullptr;
    LayerCache* layers = nullptr;
    const ToWorld* to_world = nullptr;
    double scale_factor = 1.0;
    bool use_pdf_layers = false;
};

struct FillOutcome {
    int hatches = 0;
    bool white_skipped = false;
    /// With `use_pdf_layers`, the hatches of a path that has a PDF layer.
    std::vector<LayeredHatch> layered;
};

class PdfAttributeStage {
public:
    virtual ~PdfAttributeStage() = default;
    /// Writes one filled path as solid hatches beneath the line work.
    virtual FillOutcome emit_fill_hatch(const FillRequest& request) const;
    /// Moves entities onto PDF layers, gives them linetypes and lineweights;
    /// the statistics it returns join the conversion's. May raise.
    virtual nlohmann::json apply_pdf_attributes(dxf::Document& doc, const std::vector<GeometryItem>& geometry,
                                                const std::vector<LayeredText>& texts,
                                                const std::vector<LayeredHatch>& hatches,
                                                const pdf_layers::InheritFlags& options, double units_per_pt) const;
};

/// The real shape self-check, dimension snap and fill and take-over steps
/// (post_stages.cpp), and the real closed regions (region_stage.cpp).
std::shared_ptr<const ShapeCheckStage> real_shape_check_stage();
std::shared_ptr<const DimSnapStage> real_dim_snap_stage();
std::shared_ptr<const PdfAttributeStage> real_pdf_attribute_stage();
std::shared_ptr<const RegionStage> closed_region_stage();

/// The steps one conversion hands over to others, the real ones by
/// default: the scale sources, the closed regions, the shape self-check,
/// the dimension snap and the fills and take-over.
struct ConversionStages {
    pdf_scale::ScaleSources scale;
    std::shared_ptr<const RegionStage> regions = closed_region_stage();
    std::shared_ptr<const ShapeCheckStage> shape = real_shape_check_stage();
    std::shared_ptr<const DimSnapStage> dim_snap = real_dim_snap_stage();
    std::shared_ptr<const PdfAttributeStage> attributes = real_pdf_attribute_stage();
};

} // namespace pelmio::pdf_vectorizer
