#pragma once
// How faithfully a converted vector page reproduces the drawing's shape: the
// converted geometry is drawn at paper size and compared with the page as the
// PDF engine renders it. Recall is the share of the page's ink that lies near
// a converted line, surplus the share of converted line pixels far from any
// ink; text, masked fills and images take no part. The grade sits beside the
// scale confidence in the output name, the summary and the drawing's header.
// No state; runs on the conversion's worker thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/pdf/pdf_backend/pdf_backend.h"

namespace pelmio::dxf {
class BlockLayout;
}

namespace pelmio::shape_check {

using pdf_backend::PT_TO_MM;
/// Pixels on the longer side of the page image, whatever the sheet size.
inline constexpr int SHAPE_MAX_PX = 2400;
/// Recall tolerance, paper millimetres.
inline constexpr double SHAPE_TOL_MM = 0.35;
/// Surplus tolerance, paper millimetres.
inline constexpr double SHAPE_SURPLUS_TOL_MM = 1.0;
/// A grey level (0 to 255) below this is ink.
inline constexpr int SHAPE_INK_THRESHOLD = 200;

struct GradeBound {
    std::string_view grade;
    double least_recall_pct;
    double most_surplus_pct;
};
/// Tried in this order; a result that meets neither is "low".
inline constexpr GradeBound SHAPE_GRADES[] = {{"high", 97.0, 5.0}, {"medium", 85.0, 15.0}};
/// Entities on layers beginning with one of these (case-sensitive) are not compared.
inline constexpr std::string_view SHAPE_EXCLUDE_LAYER_PREFIXES[] = {"PELMIO_"};
/// Entity types that are not drawn as lines.
inline constexpr std::string_view SHAPE_EXCLUDE_ENTITIES[] = {"TEXT", "MTEXT", "HATCH", "INSERT", "DIMENSION"};
/// A fill whose box covers more of the page than this share is not masked.
inline constexpr double SHAPE_FILL_MASK_MAX_FRAC = 0.2;
/// The environment variable that switches the check off ("0").
inline constexpr const char* ENV_DISABLE = "PELMIO_SHAPE_CHECK";

/// The result of one check; absent figures are none.
struct ShapeCheck {
    /// "high", "medium", "low" or "none"; "none" until the comparison succeeds.
    std::string grade = "none";
    std::optional<double> recall_pct;   ///< 2 decimals
    std::optional<double> surplus_pct;  ///< 2 decimals
    std::optional<double> tol_mm;       ///< the recall tolerance used
    std::optional<double> px_per_mm;    ///< 3 decimals, once known
    std::optional<double> masked_pct;   ///< 2 decimals, once the masks are drawn
    std::int64_t ink_pdf_px = 0;        ///< reference ink outside the masks
    std::int64_t ink_dxf_px = 0;        ///< converted-line core pixels outside the masks
    std::string reason;                 ///< empty, or why no grade was given
    int hatches = 0;                    ///< fill polygons taken from the drawing's fill hatches
    int lines_skipped_light = 0;        ///< outlines left out for a layer colour lighter than ink
    std::optional<std::int64_t> ms;     ///< whole milliseconds spent
};

/// The image size and tolerances in pixels for a page of `width_pt` ×
/// `height_pt` display points.
struct Resolution {
    double px_per_pt = 0;  ///< p
    int width = 0;         ///< W
    int height = 0;        ///< H
    double px_per_mm = 0;  ///< q
    int recall_px = 0;     ///< r
    int surplus_px = 0;    ///< s
};
Resolution resolution_for(double width_pt, double height_pt, int max_px = SHAPE_MAX_PX,
                          double tol_mm = SHAPE_TOL_MM);

/// Drawing the page for the comparison costs about one step for each
/// picture row each painted item crosses. Above this many (a sheet of long
/// lines in every direction gives a hundred million, the densest real
/// sheets a few million) the check is left out rather than take minutes.
inline constexpr double SHAPE_MAX_INK_ROWS = 2e7;

/// The picture rows the items of `drawings` cross at `px_per_pt`, summed.
double ink_rows(const std::vector<pdf_backend::Drawing>& drawings, double px_per_pt);

/// False exactly when PELMIO_SHAPE_CHECK, trimmed of white space, is "0".
bool enabled();
/// The same rule for a given value (null when unset).
bool enabled_by(const char* value);

/// "none" when either figure is none; else the first row of SHAPE_GRADES
/// whose least recall is reached and whose most surplus is not exceeded;
/// else "low".
std::string grade_of(std::optional<double> recall_pct, std::optional<double> surplus_pct);

/// Recall, surplus, grade, tolerance, pixels per millimetre and masked
/// percent joined by "|"; numbers with two decimals, absent ones empty.
std::string header_value(const ShapeCheck& result);

/// Line width (paper mm) and brightness (0 to 1) of a layer.
struct LayerStyle {
    double width_mm = 0;
    double brightness = 0;
};
/// For the converter's colour layers PDF_RRGGBB_www: www / 100 mm and the
/// plain mean of R, G and B; any other layer is black and thinnest (0, 0).
LayerStyle layer_style(std::string_view layer);

/// The polygons a fill path record paints, in unrotated page points: a
/// rectangle or quadrilateral is one of its own; lines and curves (by their
/// control points) run on while each starts where the last ended. Only
/// polygons of 3 points or more; when none has 3, all points together.
std::vector<std::vector<pdf_backend::PagePoint>> fill_polygons(const pdf_backend::Drawing& drawing);

/// Tells `page` that a check of a `width_pt` × `height_pt` page will ask for
/// its picture, so that a page that renders itself can start drawing it on
/// another thread while the conversion goes on; the check then takes it.
/// Never raises.
void begin_check(const pdf_backend::PageAccess& page, double width_pt, double height_pt, int max_px = SHAPE_MAX_PX);

/// Grades the converted model space against `page`. `scale` is N (world mm
/// = paper mm × N); width and height are the page's in display points. The
/// model space holds the page in world millimetres with the display page's
/// bottom-left corner at the origin, y up. With `debug_png` the comparison
/// is also written there as a picture (the conversion's `shape_debug_png`).
/// Never raises: any failure comes back as grade "none" with its reason.
ShapeCheck check_shape(const pdf_backend::PageAccess& page, const dxf::BlockLayout& modelspace, double scale,
                       double width_pt, double height_pt, int max_px = SHAPE_MAX_PX, double tol_mm = SHAPE_TOL_MM,
                       const std::string& debug_png = {});

} // namespace pelmio::shape_check
