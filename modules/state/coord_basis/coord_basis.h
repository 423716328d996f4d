#pragma once
// The coordinate basis of a drawing: whether one unit is a millimetre of the
// real object or a millimetre on the sheet. The detection only proposes; the
// window asks the user and keeps the answer in memory.
#include <optional>
#include <string>
#include <string_view>

#include "dxf/document/document.h"

namespace pelmio::coord_basis {

inline constexpr std::string_view BASIS_REAL = "real";
inline constexpr std::string_view BASIS_PAPER = "paper";

/// A median text height above this is real size.
inline constexpr double PAPER_TEXT_HEIGHT_MAX = 10.0;
/// With small texts, an extent diagonal above this (several sheets) is still real size.
inline constexpr double PAPER_EXTENT_DIAG_MULTI = 5000.0;
/// Without texts, an extent diagonal up to this fits on paper.
inline constexpr double PAPER_EXTENT_DIAG_MAX = 2000.0;

/// The label of a basis: "実寸" for real, "用紙のmm" for paper, "" otherwise.
std::string basis_label(std::string_view basis);

/// The proposed basis, why, and the scale denominator the header names.
struct BasisGuess {
    std::string basis;
    std::string reason;
    std::optional<double> denom_hint;
};

/// "a:b" → b / a; none unless the text splits at one colon into two finite
/// numbers above 0 (white space around them allowed).
std::optional<double> parse_denom(std::string_view text);

/// The dimension value factor (DIMLFAC): the denominator for the paper basis
/// (when above 0), else 1.
double dim_scale_factor(std::string_view basis, std::optional<double> denom);

/// The default print scale: "1:1" for the paper basis, else the drawing scale as it is.
std::string print_scale_text(const std::optional<std::string>& basis, const std::string& scale);

/// "1:" and the denominator with up to six significant digits.
std::string scale_text(double denom);

/// The diagonal of the fast box of the model-space entities other than
/// DIMENSION; none when there is no box, it is 0 or measuring fails.
std::optional<double> measure_extent_diagonal(const dxf::Document& doc);

/// The basis that the header variables prove (a JWW import or a converted
/// PDF), or none when they prove nothing.
std::optional<BasisGuess> header_basis(const dxf::Document& doc);

/// Proposes the basis from the header, the median text height and the
/// extent. `diagonal` is the caller's cached extent diagonal; without it the
/// extent is measured. Never raises.
BasisGuess detect_coord_basis(const dxf::Document* doc, std::optional<double> diagonal = std::nullopt);

/// The scale denominator of a real-size drawing: the drawing scale when it
/// is above 1 and the chosen basis is not paper, else a denominator above 1
/// that the header names for a real-size drawing; none otherwise.
std::optional<double> known_scale_denominator(const dxf::Document* doc, const std::string& scale,
                                              const std::optional<std::string>& basis);

} // namespace pelmio::coord_basis
