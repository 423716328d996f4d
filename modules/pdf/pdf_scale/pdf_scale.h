#pragma once
// The scale of a vector PDF page: read from its dimension labels, its written
// scale, the pitch of its grid lines or, on request, from a picture of the
// page read by OCR; checked once more against the labels; and recorded in the
// converted drawing's header for the readers that tell paper from real size.
// Everything here is a pure function of the page: nothing is cached between
// calls beyond the one page snapshot a decision reads through.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modules/pdf/pdf_backend/pdf_backend.h"

namespace pelmio {
class JobContext;
}
namespace pelmio::dxf {
class Header;
}

namespace pelmio::pdf_scale {

using pdf_backend::PageAccess;
using pdf_backend::Rect;
using pdf_backend::TextDict;

using pdf_backend::PT_TO_MM;

// Label reading and pairing.
constexpr double DIM_TICK_MIN_PT = 1.5;
constexpr double DIM_MIN_PIECE_PT = 4.0;
constexpr double DIM_LONG_LINE_PT = 10.0;
constexpr double DIM_TICK_GAP_MAX_PT = 6.0;
constexpr double DIM_CHAIN_POS_TOL_PT = 0.6;
constexpr double DIM_CHAIN_OVERLAP_PT = 0.5;
constexpr double DIM_TICK_GAP_MIN_PT = 1.0;
constexpr int DIM_TICK_MIN_CHAINS = 3;
constexpr int DIM_TICK_SPAN_MAX_PIECES = 8;
constexpr double DIM_PERP_EXT_MAX_PT = 7.5;
constexpr double DIM_PERP_OVERLAP_PT = 3.0;
constexpr double PERP_TOL_PT = 8.0;
constexpr double PROJ_MARGIN_PT = 5.0;
constexpr int DIM_MULTI_K = 4;
constexpr double DIM_MODE_TOL = 0.012;
constexpr double DIM_MODE_TIGHT_TOL = 0.003;
constexpr double DIM_PICK_TOL = 0.1;
constexpr double NEAR_STD_TOL = 0.008;
constexpr double SNAP_TOL_STD = 0.0005;
constexpr double MIN_SCALE = 5;
constexpr double MAX_SCALE = 2000;
inline constexpr double STD_SCALES[] = {1,   2,   5,   10,  20,  25,  30,  40,   50,   60,   75,   100, 120,
                                        150, 200, 250, 300, 400, 500, 600, 750, 1000, 1200, 1500, 2000};

// The residual check and the other sources.
constexpr double DIM_CHECK_WIDE_TOL = 0.1;
constexpr double DIM_CHECK_FINE_TOL = 0.012;
constexpr double DIM_CHECK_OK_MED_PCT = 0.2;
inline constexpr double STANDARD_PITCHES_MM[] = {910,  1820, 2730, 3640, 1000, 1500, 2000, 3000,
                                                 4000, 5000, 6000, 7200, 8000, 8100, 9000, 10000};
inline constexpr double STANDARD_SCALES[] = {5,   10,  15,  20,  30,  50,  75,   100,  150,
                                             200, 250, 300, 400, 500, 750, 1000, 1500, 2000};

/// One straight piece of a painted path, in unrotated page points.
struct PageSegment {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

/// What the scale sources read of a page: its text and its straight segments
/// are read once, on first use, and shared by every source of one decision.
/// A failed read is not kept, so the next source tries again and fails in
/// its own guard.
class ScalePage {
public:
    explicit ScalePage(const PageAccess& page) : _page(&page) {}
    /// A page given as plain text lines and segments (tests, benchmarks).
    ScalePage(TextDict text, std::vector<PageSegment> segments, Rect rect);
    /// A page whose text and paths a conversion has read already: the
    /// sources share them instead of reading the page again, and still reach
    /// the page itself for its hidden text and its picture.
    ScalePage(const PageAccess& page, TextDict text, std::vector<PageSegment> segments);

    const TextDict& text() const;
    /// The text with what clipping hides ("dict_all"); the plain text when
    /// that read fails or the page has no file behind it.
    TextDict hidden_text() const;
    const std::vector<PageSegment>& segments() const;
    /// The page box in display orientation, points.
    Rect rect() const;
    /// Unrotated page space → display space; none for plain records.
    pdf_backend::Matrix rotation() const;
    /// The page behind the snapshot, for its picture; null for plain records.
    const PageAccess* access() const { return _page; }

private:
    const PageAccess* _page = nullptr;
    mutable std::optional<TextDict> _text;
    mutable std::optional<std::vector<PageSegment>> _segments;
    std::optional<Rect> _rect;
};

/// The straight segments of a page's paths: lines, and the edges of
/// rectangles and quads; curves are left out.
std::vector<PageSegment> page_segments(const std::vector<pdf_backend::Drawing>& drawings);

// ---- Scale from dimension labels ----------------------------------------

struct DimLabel {
    long long value = 0;  ///< millimetres
    double cx = 0, cy = 0;
    double dir_x = 1, dir_y = 0;
    double height = 0;
};

enum class SpanKind { piece, tick_span, perp_span };

/// A horizontal or vertical stretch that may be a label's dimension line.
struct CandidateLine {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    double length = 0;
    SpanKind kind = SpanKind::piece;
};

/// One straight line of one orientation: its level across the axis and its
/// ends along it (a < b).
struct AxisLine {
    double pos = 0, a = 0, b = 0;
};

struct PairGeometry {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    SpanKind kind = SpanKind::piece;
};

struct DimPairCandidate {
    double scale = 0;
    double paper_len = 0;  ///< mm
    long long value = 0;
    int label = 0;
    double score = 0;
    std::optional<PairGeometry> geometry;  ///< only when asked for
};

/// The chosen pairing of one label: (scale, paper length, value).
struct PickedPair {
    double scale = 0;
    double paper_len = 0;
    double value = 0;
    int label = 0;
};

struct DimCalibration {
    double scale = 0;
    std::string grade;  ///< "high" or "medium"
    int pairs = 0;
    double residual_med_pct = 0;
    double residual_max_pct = 0;
    int distinct_values = 0;
    double scale_lsq = 0;
    std::optional<double> near_std;
    std::optional<double> snapped_from;
    std::optional<double> residual_med_pct_lsq;
    std::optional<double> residual_max_pct_lsq;
};

/// The labels of the page's text whose value lies in [value_min, value_max].
std::vector<DimLabel> collect_dim_texts_ex(const TextDict& text, long long value_min = 2000,
                                          long long value_max = 60000);
/// Tick spans of one orientation's long lines (the lines themselves first).
std::vector<CandidateLine> tick_spans(const std::vector<AxisLine>& lines, bool horizontal,
                                      double gap_max_pt = DIM_TICK_GAP_MAX_PT,
                                      double pos_tol_pt = DIM_CHAIN_POS_TOL_PT);
/// Pieces lengthened to the perpendicular ticks at their ends.
std::vector<CandidateLine> perp_spans(const std::vector<AxisLine>& pieces, const std::vector<AxisLine>& perp,
                                      bool horizontal, double ext_max_pt = DIM_PERP_EXT_MAX_PT);
/// Candidate lines of both orientations: horizontal first.
std::pair<std::vector<CandidateLine>, std::vector<CandidateLine>> candidate_lines(
    const std::vector<PageSegment>& segments);
/// Every label's pairings with lines of its orientation, best first.
std::vector<DimPairCandidate> dim_pair_candidates(const std::vector<DimLabel>& labels,
                                                  const std::vector<PageSegment>& segments, bool geom = false);
/// The consensus scale of a non-empty candidate list.
double mode_scale(const std::vector<DimPairCandidate>& candidates, double tol = DIM_MODE_TOL);
/// Per label, its candidate closest to `ref_scale` within `tol`.
std::vector<PickedPair> pick_per_text(const std::vector<DimPairCandidate>& candidates, double ref_scale,
                                      double tol);
std::optional<DimCalibration> calibrate_from_candidates(const std::vector<PickedPair>& picked);
std::optional<DimCalibration> calibrate_in_range(const ScalePage& page, long long value_min,
                                                 long long value_max);
bool calib_better(const std::optional<DimCalibration>& a, const std::optional<DimCalibration>& b);
std::optional<DimCalibration> auto_calibrate_from_dimensions_ex(const ScalePage& page);

// ---- Residual check and the other sources -------------------------------

struct DimResidualCheck {
    std::string verdict;  ///< "ok", "rescue", "fail" or "insufficient"
    int n_pairs = 0;
    int n_wide = 0;
    double scale = 0;
    std::optional<double> residual_med_pct;
    std::optional<double> residual_max_pct;
    bool from_consensus = false;
    std::optional<int> n_alt;
    std::optional<double> scale_alt;
    std::optional<int> n_fine;
    std::optional<double> scale_new;
    std::optional<double> residual_med_new_pct;
    std::optional<double> residual_max_new_pct;
};

std::optional<DimResidualCheck> dim_residual_check(const ScalePage& page, double scale, int min_fine = 3);

/// One written scale found in a text: its denominator and where it starts
/// and ends.
struct WrittenScale {
    int denominator = 0;
    std::size_t offset = 0;
    std::size_t end = 0;
    /// Written with a colon ("1:5"), which page numbers ("1/3") never are.
    bool colon = false;
    /// An architect's scale in inches and feet (1/4" = 1'-0" is 1:48).
    bool imperial = false;
};
/// Every "1/N" or "1:N" of `text` that reads as a scale, and every
/// inch-to-foot scale, left to right; the text is searched as given (callers
/// fold it first where they should). Dates, longer numbers, bare inch
/// fractions, slopes and fractions inside arithmetic ("a*b*1/2") are left out.
std::vector<WrittenScale> find_written_scales(std::string_view text);

/// The text as the written-scale reader compares it: NFKC (full-width
/// digits, signs and letters become ASCII) and case folded (ß reads ss).
std::string fold_for_reading(std::string_view text);

/// How a written scale stands on the sheet, which decides what it says.
enum class ScaleMark : std::uint8_t {
    title_heading,  ///< under or beside a scale heading in the title block
    heading,        ///< under or beside a scale heading elsewhere: a view's own scale
    title_cell,     ///< alone in a cell of the title block, without a heading
    loose,          ///< anywhere else in the text
};

/// One written scale of a page, with the times it was written in that way.
struct FoundScale {
    int denominator = 0;
    ScaleMark mark = ScaleMark::loose;
    int count = 0;
    std::string text;  ///< the first text it was read from, as written
};

/// The written scales of a page, and the one that is the sheet's.
struct TitleBlockReading {
    /// The sheet's scale: a title-block heading's value before a view's,
    /// before a lone value in the title block, before the most frequent loose one.
    std::optional<double> scale;
    /// Each different N with its count, most frequent first.
    std::vector<std::pair<int, int>> counts;
    /// Every written scale by denominator and standing, in reading order.
    std::vector<FoundScale> found;
    /// How the chosen scale was written.
    std::optional<ScaleMark> mark;
    /// False when the choice fell among other, different scales of the same
    /// standing (two view scales, two loose fractions): a guess.
    bool settled = true;
};
TitleBlockReading read_title_block(const ScalePage& page, bool include_hidden = false);
/// The written scale of a text read without positions (OCR): a value
/// following a scale heading first, else the first scale of 5 to 2000 or an
/// inch-to-foot one.
std::optional<double> scale_in_plain_text(std::string_view text);
/// Where a written scale of this standing stands, in Japanese ("表題欄の縮尺欄").
std::string scale_mark_text(ScaleMark mark);

/// Whether a character stands for a glyph whose meaning the PDF does not
/// give: the replacement character a font without character codes reads as,
/// and private-use codes.
bool unreadable_char(char32_t c);
/// How much of a page's text can be read.
struct TextLegibility {
    int characters = 0;  ///< all but white space
    int unreadable = 0;
    /// A page whose text says little: a few symbols from a private-use font
    /// do not make it one, a fifth of all its characters does.
    bool unreadable_page() const { return unreadable >= 4 && unreadable * 5 >= characters; }
};
TextLegibility text_legibility(const TextDict& text);
std::optional<double> detect_scale_from_title_block(const ScalePage& page, bool include_hidden = false);

std::optional<double> detect_scale_from_grid_pitch(const ScalePage& page, double min_line_length_pt = 50.0,
                                                   int min_cluster_count = 5, double pitch_quantize_pt = 2.0,
                                                   double pitch_tolerance_pct = 0.02);
double building_size_plausibility(double scale, double page_width_mm, double page_height_mm);

// ---- OCR -----------------------------------------------------------------

/// The OCR engine a conversion reads pictures with: "tesseract" when
/// Tesseract and its language data load in the process, else empty;
/// PELMIO_OCR_BACKEND may ask for an engine by name. Raises nothing.
std::string select_backend();

/// The written scale read by OCR from a picture of the page at `dpi`: its
/// lower right quarter, where the title block sits, else the whole page;
/// and the engine used (empty when none could be). A cancel of `job` stops
/// the engine and reads as nothing found.
std::pair<std::optional<double>, std::string> detect_scale_via_ocr(const ScalePage& page, double dpi = 200,
                                                                   const JobContext* job = nullptr);

// ---- The decision and its header records ---------------------------------

struct TwoPointCalibration {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  ///< page points
    double real_mm = 0;
};

struct ScaleRequest {
    std::optional<TwoPointCalibration> calibration;
    std::optional<double> scale_override;
    bool enable_ocr = false;
    bool defer_ocr_scale = false;
    bool dim_exact_fit = false;
};

struct ScaleDecision {
    double scale_factor = 1.0;
    std::string scale_source;
    std::string scale_confidence = "none";
    std::vector<std::string> warnings;
    std::optional<DimCalibration> dim_calib;
    bool dim_exact_fit_applied = false;
    bool ocr_scale_deferred = false;
    std::optional<DimResidualCheck> dim_residual_check;
    std::optional<double> dim_residual_rescued_from;
    bool cancelled = false;  ///< the user stopped the conversion during OCR
    /// Every written scale of the page's visible text (the hidden text's when
    /// that was taken), and how the one taken was written.
    std::vector<FoundScale> written_scales;
    std::optional<ScaleMark> written_mark;
    /// The written scale the decision took, before any correction.
    std::optional<int> written_taken;
    /// Characters of the page that no font code makes readable, when they
    /// make the page's text unreadable; 0 otherwise.
    int unreadable_chars = 0;
};

/// The sources a decision asks; tests put failing or fixed ones in place.
struct ScaleSources {
    std::function<std::optional<DimCalibration>(const ScalePage&)> dimensions = auto_calibrate_from_dimensions_ex;
    std::function<TitleBlockReading(const ScalePage&, bool)> title_block = read_title_block;
    std::function<std::optional<double>(const ScalePage&)> grid_pitch = [](const ScalePage& p) {
        return detect_scale_from_grid_pitch(p);
    };
    std::function<std::pair<std::optional<double>, std::string>(const ScalePage&, const JobContext*)> ocr =
        [](const ScalePage& p, const JobContext* j) { return detect_scale_via_ocr(p, 200, j); };
    std::function<std::optional<DimResidualCheck>(const ScalePage&, double, int)> residual_check =
        dim_residual_check;
};

/// One line per written scale of the page for the summary: the scale, how
/// often and where it is written, and whether it was taken and why not.
std::vector<std::string> written_scale_notes(const ScaleDecision& decision);

/// Picks the one scale of a page. Throws UserError when the two calibration
/// points coincide on paper.
ScaleDecision decide_scale(const ScalePage& page, const ScaleRequest& request, const JobContext* job = nullptr,
                           const ScaleSources& sources = {});

/// The shortest decimal that reads back as `value`; with `point`, a whole
/// value keeps ".0" (100 → "100.0").
std::string shortest(double value, bool point = false);

/// Sets the custom header record `name` (its first value when there are
/// several). A conversion goes on without a record it cannot write: the
/// failure is logged under `tag`.
void put_header_record(dxf::Header& header, std::string_view tag, const std::string& name, const std::string& value);

/// The three header records: PELMIO_SCALE and PELMIO_SCALE_SOURCE always,
/// PELMIO_DIM_CHECK when the check gave a result. Failures are logged.
void write_scale_records(dxf::Header& header, const ScaleDecision& decision);
std::string scale_record(const ScaleDecision& decision);
std::string dim_check_record(const DimResidualCheck& check);
/// The first `max_chars` characters of a UTF-8 text.
std::string cut_chars(const std::string& text, std::size_t max_chars);

} // namespace pelmio::pdf_scale
