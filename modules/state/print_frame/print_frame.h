#pragma once
// The print frame: a sheet of paper laid on the drawing at 1:N with a margin.
// What lies inside its print rectangle is exactly what reaches the page. The
// frame is a plain value; the window shares one object per layout between
// the canvas and the print dialog, attached to the in-memory drawing. Only
// the model-space frame is written into the file.
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dxf/document/document.h"
#include "dxf/math/shapes.h"

namespace pelmio::print_frame {

struct PaperSize {
    std::string_view name;
    double width;
    double height;
};

/// The papers in the order the print dialog lists them; 縦 portrait, 横 landscape.
inline constexpr std::array<PaperSize, 10> PAPER_SIZES_MM{{
    {"A4 縦", 210, 297},
    {"A4 横", 297, 210},
    {"A3 縦", 297, 420},
    {"A3 横", 420, 297},
    {"A2 縦", 420, 594},
    {"A2 横", 594, 420},
    {"A1 縦", 594, 841},
    {"A1 横", 841, 594},
    {"A0 縦", 841, 1189},
    {"A0 横", 1189, 841},
}};

inline constexpr std::string_view DEFAULT_PAPER = "A3 横";
/// The standard scales a standard fit tries, smallest first.
inline constexpr std::array<double, 10> STANDARD_DENOMS{1, 2, 5, 10, 20, 30, 50, 100, 200, 500};

struct Anchor {
    std::string_view name;
    double fx;
    double fy;
};
/// Reference points of the frame as fractions of the paper from its lower-left corner.
inline constexpr std::array<Anchor, 5> ANCHORS{{
    {"左下", 0.0, 0.0},
    {"中央", 0.5, 0.5},
    {"左上", 0.0, 1.0},
    {"右下", 1.0, 0.0},
    {"右上", 1.0, 1.0},
}};

inline constexpr double MAX_MARGIN_MM = 50.0;
inline constexpr double MIN_DENOM = 1e-6;
inline constexpr double MAX_DENOM = 1e9;
/// Characters per string of the stored XRECORD.
inline constexpr std::size_t XRECORD_CHUNK = 200;
inline constexpr std::string_view MODEL_LAYOUT = "Model";
/// Name of the custom header property and key of the root-dictionary XRECORD.
inline constexpr std::string_view FRAME_KEY = "PELMIO_PRINT_FRAME";
/// Keys of the frames on the in-memory drawing (`app_data()`).
inline constexpr const char* MODEL_FRAME_SLOT = "pelmio_print_frame";
inline constexpr const char* LAYOUT_FRAMES_SLOT = "pelmio_print_frames";

/// The drawing's extent in drawing units.
using Bbox = dxf::Box;
/// Counts as an extent: positive width and height.
inline bool is_extent(const Bbox& box) { return box.xmax > box.xmin && box.ymax > box.ymin; }

/// Width and height of a paper; (420, 297) for a name not in the table.
std::pair<double, double> paper_size_mm(std::string_view name);
bool is_paper_name(std::string_view name);

struct PrintFrame {
    std::string paper{DEFAULT_PAPER};
    /// N of 1:N: paper millimetres × N = drawing units.
    double denom = 1.0;
    double margin_mm = 10.0;
    /// Lower-left corner of the paper outline.
    double x0 = 0.0;
    double y0 = 0.0;
    bool visible = true;
    /// Set by the exact fit: paper and margin changes fit again.
    bool fit = false;
    /// The 100 % of a drawing without a scale of its own; 0 for none.
    double base_denom = 0.0;

    std::pair<double, double> paper_mm() const { return paper_size_mm(paper); }
    /// The sheet in drawing units (paper size times the scale denominator).
    dxf::Box paper_rect() const;
    /// The paper less the margin on every side; zero size at the centre when nothing is left.
    dxf::Box print_rect() const;
    std::pair<double, double> center() const;
    bool contains(double px, double py) const;
    void move_center_to(double cx, double cy);
    /// Puts the reference point `anchor` (any unknown name counts as 左下) at the point.
    void anchor_at(std::string_view anchor, double px, double py);
    /// N = max(1e-6, n) about the paper's centre.
    void set_denom(double n, bool fit_flag = false);
    /// Takes only a name of the table; the centre stays.
    void set_paper(std::string_view name);
    void set_margin(double m);
    /// Fits the bbox (standard scales or exactly) and centres on it; returns N.
    double fit_to(const Bbox& bbox, bool standard = true);
    bool bbox_fits(const Bbox& bbox) const;
    double resolved_base(std::optional<double> base = std::nullopt) const;
    double scale_percent(std::optional<double> base = std::nullopt) const;
    void set_scale_percent(double p, std::optional<double> base = std::nullopt);
    /// "1:100", "1:85.75 (合わせ)".
    std::string scale_text() const;
    /// "A3 横 1:100", with " 倍率 100%" when a base is given or known.
    std::string label(std::optional<double> base = std::nullopt) const;

    /// The stored text: eight keys in order, shortest round-trip reals, pure ASCII.
    std::string to_json() const;
    bool operator==(const PrintFrame&) const = default;
};

using FramePtr = std::shared_ptr<PrintFrame>;

/// Reads a stored frame; none for anything unreadable or out of range.
std::optional<PrintFrame> from_json(std::string_view text);

/// A version after R12 keeps the frame in its file.
bool can_persist(const dxf::Document& doc);
/// Writes the frame into the header property (and the XRECORD where the
/// version needs it); whether a file of this version keeps it. Never raises.
bool store(const PrintFrame& frame, dxf::Document& doc);
/// The stored frame, header property first; none when there is none. Never raises.
std::optional<PrintFrame> load(const dxf::Document& doc);

/// The frame of a layout ("Model", "*Model_Space" or empty mean model space); null for none.
FramePtr frame_for(const dxf::Document* doc, std::string_view layout = {});
/// Sets the frame of a layout; nothing without a drawing.
void attach_frame(dxf::Document* doc, std::string_view layout, FramePtr frame);

/// The N at which the bbox fits inside the margins of a paper (w × h mm).
double fit_denom(const Bbox& bbox, std::pair<double, double> paper, double margin_mm, bool standard = true);
/// The frame of a model space without one: at the drawing's scale `base`
/// (0 for none), else the standard fit that then counts as 100 %.
PrintFrame default_frame(const std::optional<Bbox>& bbox, double base, std::string_view paper = DEFAULT_PAPER,
                         double margin_mm = 10.0);
/// The frame of a paper-space layout: 1:1, fitted exactly when the contents do not fit.
PrintFrame paper_space_frame(const std::optional<Bbox>& bbox, std::string_view paper = DEFAULT_PAPER,
                             double margin_mm = 10.0);
/// Writes the drawing's model-space frame into `target` right before a save
/// (a version copy is the target); whether the file keeps it. Never raises.
bool store_print_frame(const dxf::Document& doc, dxf::Document& target);
/// The same into the drawing itself.
inline bool store_print_frame(dxf::Document& doc) { return store_print_frame(doc, doc); }

/// A real in the %.4g form ("85.75", "100", "1e+04").
std::string format_g4(double value);

} // namespace pelmio::print_frame
