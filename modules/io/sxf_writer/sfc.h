#pragma once
// The drawing's model space as an SXF file in the feature-comment form (SFC):
// an ISO 10303-21 exchange structure of the SXF level-2 feature mode whose
// data section holds one comment block per SXF feature. Japanese CAD systems
// read it for the electronic delivery of public works drawings. The drawing
// is only read.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/entities/colors.h"

namespace pelmio::sxf_writer {

/// One predefined colour: its SXF name and the RGB the published rules give it.
struct PreColour {
    const char* name;
    dxf::colors::RGB rgb;
};
/// The 16 predefined colours; the code written is the position + 1.
extern const std::vector<PreColour> PRE_COLOURS;
/// The 15 predefined line fonts, codes 1 to 15.
extern const std::vector<const char*> PRE_LINE_FONTS;
/// The 9 line widths in millimetres, codes 1 to 9.
extern const std::vector<double> PRE_WIDTHS;
/// At most this many layers and this colour code (predefined and user colours together).
inline constexpr int MAX_LAYERS = 256;
inline constexpr int MAX_COLOUR_CODE = 256;

struct SfcOptions {
    /// 0 chooses the smallest standard scale at which the drawing fits A0.
    double scale_denom = 0.0;
    std::string author;
    std::string org;
    std::string app_name = "Pelmio";
    /// Real millimetres inside one sub-figure placed at 1/denominator,
    /// instead of paper millimetres.
    bool sfig_mode = false;
};

struct SfcExportResult {
    bool success = false;
    std::string path;
    double scale_denom = 100.0;
    /// "A4" … "A0", or "自由" for a free-size sheet.
    std::string sheet_name;
    std::pair<double, double> sheet_wh{0.0, 0.0};
    bool portrait = false;
    /// "line", "circle", "arc", "point", "text", "ellipse_approx",
    /// "spline_approx", "hatch_boundary_only", "skipped_<type>", "error_<type>".
    std::map<std::string, int> counts;
    int layers = 0;
    std::vector<std::string> warnings;
    std::string error;
    bool sfig_mode = false;
    double locate_ratio = 0.0;
    std::vector<std::string> layer_names;
    std::vector<dxf::colors::RGB> user_colours;
};

/// Writes `path` (through a temporary file, so a failure never leaves half a
/// file over an older one). Never throws: every failure ends in `error`.
SfcExportResult export_sfc(const dxf::Document& doc, const std::string& path, const SfcOptions& options = {});

struct SfcFeature {
    std::string name;
    std::vector<std::string> args;
};

struct SfcParse {
    bool header_ok = false;
    bool schema_ok = false;
    bool level_ok = false;
    bool end_ok = false;
    std::vector<SfcFeature> features;
    std::vector<long long> numbers;
};

/// Reads an SFC file back: its header checks and its features with their
/// arguments, quotes removed. A file that cannot be read gives all checks false.
SfcParse parse_sfc(const std::string& path);

/// Splits a feature's argument text at the commas outside strings and
/// parentheses; a comma inside a quoted text ("5,500") never splits.
std::vector<std::string> split_args(std::string_view text);

/// A number with exactly six decimals ("-0.000000" written as "0.000000").
std::string f(double v);
/// Apostrophe → "’", backslash → "￥", characters below the space dropped:
/// the text can then stand inside any quoted SXF argument.
std::string sanitize(std::string_view text);
/// A text for an ISO 10303-21 string: apostrophes doubled, backslashes
/// doubled, each run of non-ASCII characters as \X2\…\X0\ (four hex digits
/// per character), characters beyond U+FFFF as \X4\…\X0\ (eight digits).
std::string p21_name_escape(std::string_view text);

} // namespace pelmio::sxf_writer
