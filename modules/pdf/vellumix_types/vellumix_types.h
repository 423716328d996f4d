#pragma once
// What the scanned-page steps hand each other: straight segments in page
// pixels (y downwards), a bundle of them with where they came from, and the
// result of one pipeline run.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelmio::vellumix_types {

/// One straight segment; compares by value.
struct LineSegment {
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 0.0;
    double y2 = 0.0;
    double confidence = 1.0;           ///< 0 to 1
    std::string line_type = "unknown";  ///< "solid", "dashed", "dotted", "unknown" or "curve"

    bool operator==(const LineSegment&) const = default;

    double length() const;
    /// Direction from start to end in degrees, (−180, 180]; with y downwards a
    /// positive angle turns clockwise on screen.
    double angle_deg() const;
};

/// Segments with the size of the image they were found in and free notes on
/// how they were made.
struct LineSegmentBundle {
    std::vector<LineSegment> segments;
    std::optional<std::pair<int, int>> image_size;  ///< (width, height) in pixels
    nlohmann::json meta = nlohmann::json::object();

    std::size_t size() const { return segments.size(); }
    /// A new bundle of the segments at least `min_length` long; its meta
    /// records the threshold as "filtered_min_length".
    LineSegmentBundle filter_by_length(double min_length) const;
    /// A new bundle of the segments with at least `min_confidence`; its meta
    /// records the threshold as "filtered_min_confidence".
    LineSegmentBundle filter_by_confidence(double min_confidence) const;
};

/// One run of the derived-preset pipeline.
struct PipelineResult {
    bool success = false;
    std::optional<std::string> output_path;  ///< the DXF written; absent on failure
    nlohmann::json stats = nlohmann::json::object();
    std::vector<std::string> warnings;
    std::optional<std::string> error;  ///< absent on success
};

} // namespace pelmio::vellumix_types
