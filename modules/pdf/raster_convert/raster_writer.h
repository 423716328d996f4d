#pragma once
// The one writer of raster conversion results: the result's geometry into a
// drawing's model space, and in its header where the geometry came from and
// how the page's pixels map to millimetres, which the review reads back.
#include <string>

#include "dxf/document/document.h"
#include "modules/pdf/raster_vectorizer/raster_result.h"

namespace pelmio::raster_convert {

inline constexpr const char* RASTER_LAYER = "PELMIO_RASTER";
inline constexpr const char* REDRAW_CHECK_LAYER = "PELMIO_REDRAW_CHECK";
inline constexpr const char* REDRAW_DIM_LAYER = "PELMIO_REDRAW_DIM";
inline constexpr const char* REDRAW_TEXT_LAYER = "PELMIO_REDRAW_TEXT";
inline constexpr const char* REDRAW_TODO_LAYER = "PELMIO_REDRAW_TODO";
inline constexpr const char* REDRAW_DIMSTYLE = "PELMIO_REDRAW";
/// The label of a box around ink that no output explains.
inline constexpr const char* TODO_LABEL = "未回収: 要確認";

/// The two header values: "path|page|mode" and "dpi|mm per pixel".
inline constexpr const char* RASTER_SRC_VAR = "PELMIO_RASTER_SRC";
inline constexpr const char* RASTER_XFORM_VAR = "PELMIO_RASTER_XFORM";

/// The `PELMIO_RASTER_XFORM` text of a rendering: "300|8.466667".
std::string raster_xform_text(int dpi, double px_to_mm);

/// The height of a TODO box's label: half the box, at least 1.0, at most 3.5 × d.
double todo_label_height(double box_height, double scale_denom);

/// Writes `result` into the model space of `doc` (segments as LINEs on
/// `layer`, or the primitives with their layers, styles and the axis grid)
/// and returns the number of entities added. The axis grid's outcome is
/// recorded in the result's `axis_grid` statistics. Header values that
/// cannot be written and a failing axis grid are logged or recorded and
/// skipped; an invalid point throws.
int add_result_to_modelspace(dxf::Document& doc, raster_vectorizer::RasterConvertResult& result,
                             const std::string& layer = RASTER_LAYER);

} // namespace pelmio::raster_convert
