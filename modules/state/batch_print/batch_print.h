#pragma once
// The decisions of printing many drawings in one run, without the window
// toolkit: the run's settings and their checks, the list of drawings, the
// page of each drawing (paper, orientation, scale, printed area), the output
// file names, the probe that an output can be written and the texts of the
// report. The runner loads and paints, the dialog gathers the choices; both
// ask only this module. A page is planned exactly like a print frame, so the
// page painter takes its print rectangle and denominator unchanged.
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/value_error.h"
#include "dxf/document/document.h"
#include "modules/state/layer_visibility/layer_visibility.h"
#include "modules/state/print_frame/print_frame.h"

namespace pelmio::batch_print {

/// Drawing files that may be listed (compared in lower case).
inline constexpr std::array<std::string_view, 3> SUPPORTED_EXTS{".dxf", ".dwg", ".jww"};

inline constexpr std::string_view OUTPUT_SINGLE_PDF = "single_pdf";
inline constexpr std::string_view OUTPUT_PER_FILE_PDF = "per_file_pdf";
inline constexpr std::string_view OUTPUT_PRINTER = "printer";
inline constexpr std::array<std::string_view, 4> PAPER_BASES{"A4", "A3", "A2", "A1"};
inline constexpr std::string_view ORIENT_AUTO = "auto";
inline constexpr std::string_view ORIENT_PORTRAIT = "portrait";
inline constexpr std::string_view ORIENT_LANDSCAPE = "landscape";
inline constexpr std::string_view SIZE_FIT = "fit";
inline constexpr std::string_view SIZE_SCALE = "scale";
/// Allowed N of a chosen 1:N, narrower than the frame's own limits.
inline constexpr double MIN_DENOM = 0.0001;
inline constexpr double MAX_DENOM = 100000;

struct Label {
    std::string_view value;
    std::string_view text;
};
/// What the dialog shows for each choice, in the order it lists them.
inline constexpr std::array<Label, 3> OUTPUT_LABELS{{
    {OUTPUT_SINGLE_PDF, "1 つの PDF にまとめる"},
    {OUTPUT_PER_FILE_PDF, "図面ごとに別の PDF"},
    {OUTPUT_PRINTER, "プリンタへ続けて印刷"},
}};
inline constexpr std::array<Label, 3> ORIENT_LABELS{{
    {ORIENT_AUTO, "自動（図面の形に合わせる）"},
    {ORIENT_PORTRAIT, "縦"},
    {ORIENT_LANDSCAPE, "横"},
}};
inline constexpr std::array<Label, 2> SIZE_LABELS{{
    {SIZE_FIT, "用紙に収める"},
    {SIZE_SCALE, "縮尺を指定（1:N）"},
}};

/// The failure of planning or writing one drawing; its text is that
/// drawing's reason, shown unchanged.
class BatchPlanError : public ValueError {
public:
    using ValueError::ValueError;
};

/// The choices of one run.
struct BatchSettings {
    std::string output{OUTPUT_SINGLE_PDF};
    std::string paper = "A3";
    std::string orientation{ORIENT_AUTO};
    std::string size_mode{SIZE_FIT};
    /// N of 1:N, used with `scale`.
    double denom = 100.0;
    /// A drawing with a stored print frame prints through that frame.
    bool use_saved_frame = false;
    double margin_mm = 10.0;
    /// Everything black.
    bool mono = false;
    /// Pen table: ACI → millimetres; none for no table.
    std::optional<std::map<int, double>> pen_widths_mm;
    double line_scale = 1.0;
    /// Objects' own lineweights become widths on paper.
    bool object_lineweights = true;
    /// Per-file PDFs may replace existing files.
    bool overwrite = false;

    /// The messages that keep the settings from running, in a fixed order; empty when they can run.
    std::vector<std::string> problems() const;
};

/// One row of the list: a file, or an open drawing printed from memory.
struct BatchItem {
    std::string path;
    /// Tab title of an open drawing.
    std::string label;
    std::shared_ptr<const dxf::Document> doc;
    /// Layers to print for an open drawing; none for the drawing's own state.
    std::optional<ShownLayers> shown;

    bool is_open_drawing() const { return doc != nullptr; }
    /// The label, else the file's base name, else "無題".
    std::string name() const;
    /// Keeps one drawing from being listed twice: the open drawing's identity
    /// or the file's absolute path in the platform's comparison form.
    std::string key() const;
};

/// The plan of one page.
struct PagePlan {
    /// Key of the frame's paper table, "A3 横".
    std::string paper;
    /// Width and height as placed, millimetres.
    std::pair<double, double> paper_mm;
    double margin_mm = 0;
    double denom = 1;
    /// The print rectangle in drawing units.
    dxf::Box source_rect;
    bool from_saved_frame = false;
    /// The drawing's extent lies inside `source_rect`.
    bool fits = true;
    /// Planned by `fit`.
    bool fitted = false;

    bool landscape() const { return paper_mm.first > paper_mm.second; }
    /// "1:100", or N with four significant digits ("1:37.52", "1:0.5").
    std::string scale_text() const;
    /// "A3 横・1:100（縮尺を指定）".
    std::string describe() const;
};

struct PageDone {
    std::string source;
    /// PDF path, or printer name.
    std::string output;
    int page = 1;
    std::string detail;
    std::vector<std::string> notes;
};

struct PageFailed {
    std::string source;
    std::string reason;
};

struct BatchResult {
    int total = 0;
    std::string output_mode{OUTPUT_SINGLE_PDF};
    std::vector<PageDone> done;
    std::vector<PageFailed> failed;
    std::vector<std::string> not_run;
    std::vector<std::string> outputs;
    bool cancelled = false;
    /// The failure that stopped the run; empty when none.
    std::string fatal;

    bool ok() const { return !done.empty() && failed.empty() && !cancelled && fatal.empty(); }
    std::string headline() const;
    /// The full report, ending in one line break.
    std::string report_text() const;
};

/// Four finite values with a non-negative width and height, one of them
/// above 0: a line counts, a point does not.
bool bbox_is_valid(const std::optional<print_frame::Bbox>& extent);
/// `portrait` for an extent taller than wide, else `landscape`.
std::string auto_orientation(const std::optional<print_frame::Bbox>& extent);
std::string resolve_orientation(std::string_view orientation, const std::optional<print_frame::Bbox>& extent);
/// "A3 横" / "A3 縦"; BatchPlanError for a paper the frame's table lacks.
std::string paper_key(std::string_view base, std::string_view orientation);

/// The page of one drawing; the margin override (a printer's minimum margin)
/// replaces the settings' margin. BatchPlanError when nothing can be printed.
PagePlan plan_page(const std::optional<print_frame::Bbox>& extent, const BatchSettings& settings,
                   const std::optional<print_frame::PrintFrame>& saved_frame = std::nullopt,
                   std::optional<double> margin_override = std::nullopt);

bool is_supported(std::string_view path);

/// Sort key of a file name: digit runs compare by value and before text runs,
/// so "図面2" comes before "図面10".
struct NaturalKey {
    /// (is text, digits as value or text) per run.
    std::vector<std::pair<bool, std::string>> runs;
    bool operator<(const NaturalKey& other) const;
};
NaturalKey natural_key(std::string_view name);
/// The supported drawing files directly in the folder, in natural order;
/// empty when the folder cannot be listed.
std::vector<std::string> collect_folder(const std::string& folder);

/// Appends the items whose key is not listed yet; (added, skipped).
std::pair<int, int> add_items(std::vector<BatchItem>& list, const std::vector<BatchItem>& items);
/// Swaps a row with its neighbour (delta −1 or +1); the new index, or the old one when nothing moved.
int move_item(std::vector<BatchItem>& list, int index, int delta);

/// A file-name stem safe on Windows: bad characters become "_", trailing
/// dots and spaces go, "図面" for nothing left, "_" before device names.
std::string safe_stem(std::string_view name);

/// Whether a path exists; injectable so tests can mimic a case-blind file system.
using ExistsTest = std::function<bool(const std::string&)>;
/// One output path per name, in order: stem + ext, else stem_2 + ext and so
/// on, never twice in one run (case ignored) and, unless overwriting, never
/// over a file that exists.
std::vector<std::string> plan_output_paths(const std::vector<std::string>& names, const std::string& out_dir,
                                           bool overwrite, const ExistsTest& exists = {},
                                           std::string_view ext = ".pdf");

/// Empty when the file can be written, else why not. Writes nothing and
/// leaves no file that was not there.
std::string check_writable(const std::string& path);

/// The reason shown for a drawing that failed; the drawing's path in the
/// error text is cut to its file name.
std::string explain_error(const std::exception_ptr& error, const std::string& path = {});
/// A warning for a drawing in paper millimetres printed at a chosen scale; empty otherwise.
std::string paper_basis_note(const dxf::Document* doc, const PagePlan& plan);

} // namespace pelmio::batch_print
