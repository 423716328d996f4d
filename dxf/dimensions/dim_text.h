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
/// A length in alternate units: × dimlfac × dimaltf, rounded to dimaltrnd,
/// dimaltd decimals, zeros suppressed by dimaltz, framed by dimapost.
std::string format_alt_length(double value, const DimStyleOverride& ovr);
/// The tolerance after a length when dimtol is on: "%%p<tp>" when dimtp equals
/// dimtm, else the MTEXT stack "+<tp>" over "-<tm>" (dimtdec, dimtzin); its
/// height is dimtfac × the text's. Empty when dimtol is off.
std::string tolerance_text(const DimStyleOverride& ovr);
/// The limits that replace a length when dimlim is on: value + dimtp stacked
/// over value - dimtm, in the length format, dimtfac high.
std::string limits_text(double value, const DimStyleOverride& ovr);
/// An angle in degrees as shown: dimaunit (0 decimal degrees "°", 1 deg/min/sec,
/// 2 grads "g", 3 radians "r") with dimadec decimals.
std::string format_angle(double degrees, const DimStyleOverride& ovr);
/// The arc-length prefix: "⌒" when dimarcsym is 0, else none.
std::string arc_length_prefix(const DimStyleOverride& ovr);

/// The shown text of `explicit_text` for a formatted `value`: "" or "<>"
/// give the value, " " gives no text, otherwise "<>" is replaced by the value.
std::string dimension_text(std::string_view explicit_text, std::string_view value);

/// The shown text of the override's dimension (kind, measurement and its text
/// attribute). A length carries its limits or tolerance and, with dimalt, the
/// alternate value in brackets: "1000 [39.37]".
std::string dimension_text(const DimStyleOverride& ovr, double measurement);

} // namespace pelmio::dxf
