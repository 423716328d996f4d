#pragma once
// What a paper millimetre is in a drawing: the length of one drawing unit
// (from $INSUNITS, which the texts' heights confirm or overrule for the two
// codes whose header value often lies) and the scale denominator N of a
// real-size drawing at 1:N inferred from how high its dimension values and
// texts are. Symbols, text heights and centre-line overshoots are sized in
// paper millimetres and need both. Reads the drawing, never changes it.
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "dxf/document/document.h"
#include "modules/geom/dim_autosize/dim_sizes.h"

namespace pelmio::scale_hint {

/// The size of one drawing unit.
struct DrawingUnit {
    double mm = 1.0;           ///< millimetres per drawing unit
    std::string label = "mm";  ///< shown after heights in reasons
    int header = 0;            ///< the drawing's $INSUNITS code
    std::string note;          ///< why the header's unit was overruled, else empty
};

/// A metre drawing is believed only with texts lower than this (a new
/// drawing of the DXF library says metres, so the header alone proves nothing).
inline constexpr double METER_TEXT_HEIGHT_MAX = 1.0;
/// An inch drawing whose texts reach this height is a millimetre drawing.
inline constexpr double INCH_TEXT_HEIGHT_MAX = 100.0;
/// Typical height of dimension and annotation text on the sheet, paper mm.
inline constexpr double NOMINAL_PAPER_TEXT_MM = 3.0;
/// A smaller inferred denominator means paper millimetres or no judgement.
inline constexpr double MIN_INFERRED_DENOMINATOR = 2.0;
inline constexpr std::array<double, 16> STANDARD_DENOMINATORS = {1,   2,   5,   10,  20,   25,   30,   50,
                                                                 100, 200, 250, 300, 500, 1000, 2000, 5000};

/// Whether a text-height measurement came from the drawing's own entities
/// ("text", "dimension", "numeric_text", "block_dimension"), not from a
/// viewport's scale or the header.
bool is_measured_source(std::string_view source);

/// The $INSUNITS code: 0 when absent or empty, none when it is not an integer.
std::optional<int> insunits_code(const dxf::Document& doc);

/// Whether a unit code is one of the table's non-millimetre units.
bool is_unit_code(int code);

/// The unit of `doc` given its representative text height (none when not
/// measured): the header's unit, except that metres need texts below 1.0
/// and inches with texts from 100 on are millimetres (with a note).
DrawingUnit drawing_unit(const dxf::Document* doc, std::optional<double> text_height = std::nullopt);

/// The representative text height from the dimension-size inference when it
/// was measured from the drawing's own entities; none otherwise.
std::optional<double> measured_height_of(const std::optional<dim_autosize::DimSizeHint>& hint);
/// The same, running the inference with the two diagonals.
std::optional<double> measured_text_height(const dxf::Document* doc, std::optional<double> diagonal = std::nullopt,
                                           std::optional<double> core_diagonal = std::nullopt);

/// The nearest standard denominator by ratio (the smaller on a tie); 1 for
/// a value that is not finite and above 0.
double snap_denominator(double d);

/// An inferred denominator and the sentence that says where it came from.
struct InferredScale {
    double denominator = 1.0;
    std::string reason;
    bool operator==(const InferredScale&) const = default;
};

/// The scale inferred from a dimension-size inference of `doc`: the text
/// height in millimetres over 3 paper mm, snapped; none below 1:2.
std::optional<InferredScale> scale_from_hint(const dxf::Document* doc,
                                             const std::optional<dim_autosize::DimSizeHint>& hint);
/// The same, running the inference with the two diagonals.
std::optional<InferredScale> infer_scale_denominator(const dxf::Document* doc,
                                                     std::optional<double> diagonal = std::nullopt,
                                                     std::optional<double> core_diagonal = std::nullopt);

} // namespace pelmio::scale_hint
