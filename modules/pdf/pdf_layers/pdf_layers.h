#pragma once
// The rules behind the three take-over options of the vector conversion: PDF
// layers become DXF layer names, dash arrays become linetypes, paper widths
// become standard lineweights; and the texts that report what the options
// did. Names and numbers only: nothing here reads a PDF or touches a drawing,
// and no function throws on odd input, since a PDF may say anything.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "dxf/entities/colors.h"

namespace pelmio::pdf_layers {

/// Longest layer name, in code points.
inline constexpr std::size_t LAYER_NAME_MAX = 255;
/// The characters a layer name may not hold (13, the backquote last).
inline constexpr std::string_view LAYER_INVALID_CHARS = "<>/\\\":;?*|=,`";
/// Put in front of a name that would clash with one the converter reserves.
inline constexpr std::string_view LAYER_COLLISION_PREFIX = "PDF_";
/// Never taken over unchanged; compared in upper case.
inline constexpr std::array<std::string_view, 4> RESERVED_LAYER_NAMES = {"0", "PDF_TEXT", "DEFPOINTS", "TRANSLATED"};
inline constexpr std::array<std::string_view, 2> RESERVED_LAYER_PREFIXES = {"PELMIO_", "PDF_FILL_"};
/// The 24 lineweights of the DXF standard, hundredths of a millimetre.
inline constexpr const auto& DXF_LINEWEIGHTS = dxf::colors::STANDARD_LINEWEIGHTS;
inline constexpr std::string_view DASH_LINETYPE_PREFIX = "PDF_DASH_";
/// Most elements of a usable pattern.
inline constexpr std::size_t DASH_MAX_ELEMENTS = 12;
/// Longest linetype name before the short CRC form is used.
inline constexpr std::size_t DASH_NAME_MAX = 64;
/// Dash and gap lengths are rounded to this many points.
inline constexpr double DASH_ROUND_PT = 0.01;
/// Lineweights below this look fainter on screen than lines without one.
inline constexpr int SCREEN_DEFAULT_LINEWEIGHT = 25;

/// What the name of a converted line's layer says: its colour and its paper
/// width in hundredths of a millimetre.
struct LineLayerName {
    std::uint32_t rgb = 0;
    long long hundredths = 0;
    bool operator==(const LineLayerName&) const = default;
};
/// "PDF_RRGGBB_www": the colour as six upper-case hex digits and the width
/// with at least three digits (a black line of 0.04 mm is PDF_000000_004).
std::string line_layer_name(std::uint32_t rgb, long long hundredths);
/// The colour and width a `PDF_RRGGBB_www` name carries, hex digits in either
/// case; whatever follows the width's digits is passed over. Nothing for a
/// name of another pattern.
std::optional<LineLayerName> parse_line_layer_name(std::string_view name);

/// Alternating dash and gap in PDF points, beginning with a dash: a dash is
/// positive, a dot 0.0, a gap negative; 2 to 12 elements, an even number.
using DashPattern = std::vector<double>;

/// A raw PDF layer name made usable as a DXF layer name: control characters,
/// lone surrogates, bytes that are not UTF-8 and the invalid characters become
/// "_"; white space trimmed; cut to 255 code points. "" when nothing usable
/// is left (none, empty, or only underscores and spaces). Clashes are not looked at.
std::string sanitize_layer_name(const std::optional<std::string_view>& raw);

/// Whether a name may not be used unchanged: a reserved name, a reserved
/// prefix, or the converter's own `PDF_RRGGBB_www` pattern, in any case.
bool is_reserved_layer_name(const std::optional<std::string_view>& name);

/// Turns the PDF layer names of one conversion into valid, unique DXF layer
/// names. Names that differ only in case or surrounding white space share one
/// layer, spelled as first met; different names that sanitise alike get
/// "_2", "_3" …; the drawing's existing layer names are never reused.
class LayerNamer {
public:
    /// `taken`: the layer names the drawing already has.
    explicit LayerNamer(const std::vector<std::string>& taken = {});

    /// The DXF layer for a raw PDF layer name, or none when it gives no usable
    /// name (the caller then leaves the entity on its previous layer).
    std::optional<std::string> name_for(const std::optional<std::string_view>& raw);
    /// The layer names created so far, in order of creation.
    const std::vector<std::string>& names() const noexcept { return _created; }

private:
    std::unordered_set<std::string> _taken;                          ///< name_key of every name in use
    std::unordered_map<std::string, std::optional<std::string>> _answers;  ///< trimmed, folded raw name → answer
    std::vector<std::string> _created;
};

/// The lineweight of `table` (ascending, hundredths of a millimetre) nearest
/// to a paper width in millimetres; a tie keeps the thinner one. NaN, 0 or
/// negative give 0, +infinity gives the table's last.
int nearest_lineweight(double width_mm, std::span<const int> table = DXF_LINEWEIGHTS);

/// A PDF dash array as a signed pattern: elements rounded to 0.01 pt, an odd
/// array doubled, zero gaps joining their dashes, a leftover dash folded into
/// the first. None for a solid line (none, empty, no gap) or an unusable array
/// (NaN, negative or infinite elements, more than 12 elements, all zero).
std::optional<DashPattern> normalize_dashes(const std::optional<std::vector<double>>& dashes);

/// "PDF_DASH_6_3", "PDF_DASH_1p5_0p75"; longer than 64 characters becomes
/// "PDF_DASH_N{count}_{CRC-32 of the joined numbers, 8 upper-case hex digits}".
std::string dash_linetype_name(const DashPattern& pattern);

/// The DXF linetype pattern: the total length, then the elements, each scaled
/// by `units_per_pt` (the converter passes millimetres per point × scale).
std::vector<double> dash_pattern(const DashPattern& pattern, double units_per_pt);

/// The linetype description, ASCII only: "PDF dash 6 3 pt".
std::string dash_description(const DashPattern& pattern);

/// One take-over option: its name (also `convert`'s argument and the batch
/// request's key), settings key, check-box label and tooltip (lines joined by "\n").
struct InheritOption {
    std::string_view name;
    std::string_view settings_key;
    std::string_view label;
    std::string_view help;
};
extern const std::array<InheritOption, 3> INHERIT_OPTIONS;

/// ("use_pdf_layers", "keep_dashes", "keep_lineweights").
std::array<std::string_view, 3> inherit_option_names();

/// The three take-over options; none is on by default.
struct InheritFlags {
    bool use_pdf_layers = false;
    bool keep_dashes = false;
    bool keep_lineweights = false;
    bool any() const noexcept { return use_pdf_layers || keep_dashes || keep_lineweights; }
};

/// The lines of a single conversion's summary for what the options did,
/// read from the conversion's statistics (missing or unreadable counts are 0).
std::vector<std::string> inherit_summary_lines(const nlohmann::json& stats, const InheritFlags& flags);

/// A text to append to a log or status line: " | 破線の線種 1,234 本" …; ""
/// when no option is on.
std::string inherit_log_tag(const nlohmann::json& stats, const InheritFlags& flags);

/// The closing lines of a batch run over the statistics of the pages that
/// converted (null entries count as empty statistics).
std::vector<std::string> inherit_batch_summary(const std::vector<nlohmann::json>& page_stats,
                                               const InheritFlags& flags);

} // namespace pelmio::pdf_layers
