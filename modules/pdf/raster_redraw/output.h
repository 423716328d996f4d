#pragma once
// The clean redraw's drawing: the redrawn geometry on its own layers and,
// beneath it, a faint picture of the cleaned page so that whatever the
// vectors missed is still seen. The picture must stay a faint sheet: a
// whole cleaned page made the result look like the scan again (grain
// everywhere, the old frame doubled with the new one), hence the stronger
// despeckle, the blank edge and title bands and the lightened ink.
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "dxf/document/document.h"
#include "modules/pdf/raster_redraw/redraw_types.h"

namespace pelmio::raster_redraw {

inline constexpr const char* REDRAW_LAYER = "PELMIO_REDRAW";
inline constexpr const char* REDRAW_DASH_LAYER = "PELMIO_REDRAW_DASH";
inline constexpr const char* REDRAW_DIM_LAYER = "PELMIO_REDRAW_DIM";
inline constexpr const char* REDRAW_CHECK_LAYER = "PELMIO_REDRAW_CHECK";
inline constexpr const char* REDRAW_TODO_LAYER = "PELMIO_REDRAW_TODO";
inline constexpr const char* REDRAW_TEXT_LAYER = "PELMIO_REDRAW_TEXT";
inline constexpr const char* REDRAW_FRAME_LAYER = "PELMIO_REDRAW_FRAME";
inline constexpr const char* REDRAW_UNDERLAY_LAYER = "PELMIO_REDRAW_UNDERLAY";
/// The text style of the redraw's texts, made with a Japanese font when missing.
inline constexpr const char* REDRAW_TEXT_STYLE = "PELMIO_REDRAW_JP";
inline constexpr const char* REDRAW_TEXT_FONT = "msgothic.ttc";
inline constexpr const char* REDRAW_TEXT_FAMILY = "MS Gothic";
inline constexpr const char* DASHED_LINETYPE = "DASHED";

/// The least ink component kept in the picture (px² at 300 dpi): the
/// vectors' 25 lets yellowed spots through in numbers.
inline constexpr double UNDERLAY_MIN_AREA_PX2 = 60.0;
/// The share of the page's ink darkness the picture keeps.
inline constexpr double UNDERLAY_INK_ATTEN = 0.35;
inline constexpr int UNDERLAY_MAX_SIDE_PX = 2500;

/// The underlay picture (grey, white paper) of the deskewed grey page and
/// its 0/1 ink mask, reduced to at most 2500 pixels on its longer side.
/// std::invalid_argument when the two differ in size.
cv::Mat build_underlay_png(const cv::Mat& grey, const cv::Mat& ink, double f);

/// A grey picture on white paper reduced to `size` by area interpolation,
/// pixel for pixel as OpenCV's INTER_AREA gives it, in the time its darker
/// pixels take: the white paper's share of each output pixel is worked out
/// once. std::invalid_argument unless the picture is grey and the size no
/// larger.
cv::Mat reduce_paper_by_area(const cv::Mat& picture, cv::Size size);

/// The underlay picture as the PNG the drawing shows: grey ink on a clear
/// sheet instead of white paper, a grey-scale PNG with alpha.
/// Over white it looks as the picture does; over the editor's dark canvas
/// the page's own white no longer hides the redraw's white (colour 7)
/// lines. Each pixel is ink of the grey UNDERLAY_INK_GREY whose opacity
/// gives the picture's grey over white, or opaque where the picture is
/// darker than that grey; white is fully clear. Empty when the picture is
/// empty or cannot be encoded.
inline constexpr int UNDERLAY_INK_GREY = 128;
std::vector<std::uint8_t> encode_underlay_png(const cv::Mat& picture);

/// Writes the result's underlay PNG beside the DXF file `dxf_path` as
/// "<stem>_下絵.png" (the first free "<stem>_下絵_2.png", "_3" … when that
/// name is taken: an earlier drawing's picture is never replaced) and puts
/// it first in the model space on the locked underlay layer, over the whole
/// page, named by its bare file name; a picture with alpha is shown with
/// its clear parts clear. False when there is no picture, it
/// cannot be decoded or written (logged under "[redraw]"); never throws.
bool attach_underlay(dxf::Document& doc, const RedrawResult& result, const std::string& dxf_path);

/// Adds the result's entities to the model space and gives their count (a
/// rectangular hatch's outline is not counted). Dimensions and hatches that
/// fail are skipped one by one; any other failure propagates.
int add_redraw_to_doc(dxf::Document& doc, const RedrawResult& result);

} // namespace pelmio::raster_redraw
