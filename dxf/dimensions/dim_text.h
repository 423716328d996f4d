#pragma once
// The text a dimension shows: explicit text as given, "<>" replaced by the
// formatted measurement, a single space for no text; lengths and angles in
// the style's format.
#include <string>
#include <string_view>

namespace pelmio::dxf {

class DimStyleOverride;

/// A length as shown: × dimlfac, rounded to dimrnd, dimdec decimals,
/// zeros suppressed by dimzin (4 leading, 8 trailing), decimal separator
/// dimdsep, framed by dimpost ("<>" marks the value, otherwise a suffix).
std::string format_length(double value, const DimStyleOverride& ovr);
/// An angle in degrees as shown: dimaunit (0 decimal degrees "°", 1 deg/min/sec,
/// 2 grads "g", 3 radians "r") with dimadec decimals.
std::string format_angle(double degrees, const DimStyleOverride& ovr);
/// The arc-length prefix: "⌒" when dimarcsym is 0, else none.
std::string arc_length_prefix(const DimStyleOverride& ovr);

/// The shown text of `explicit_text` for a formatted `value`: "" or "<>"
/// give the value, " " gives no text, otherwise "<>" is replaced by the value.
std::string dimension_text(std::string_view explicit_text, std::string_view value);

/// The shown text of the override's dimension (kind, measurement and its text attribute).
std::string dimension_text(const DimStyleOverride& ovr, double measurement);

} // namespace pelmio::dxf
