#pragma once
// DXF versions a document can have. The numeric value is the number of the
// $ACADVER code, so versions compare with the ordinary operators.
#include <optional>
#include <string>
#include <string_view>

namespace pelmio::dxf {

enum class DxfVersion : int {
    AC1009 = 1009, // R12
    AC1012 = 1012, // R13, loaded as R2000
    AC1014 = 1014, // R14, loaded as R2000
    AC1015 = 1015, // R2000
    AC1018 = 1018, // R2004
    AC1021 = 1021, // R2007
    AC1024 = 1024, // R2010
    AC1027 = 1027, // R2013
    AC1032 = 1032, // R2018
};

constexpr DxfVersion R12 = DxfVersion::AC1009;
constexpr DxfVersion R2000 = DxfVersion::AC1015;
constexpr DxfVersion R2004 = DxfVersion::AC1018;
constexpr DxfVersion R2007 = DxfVersion::AC1021;
constexpr DxfVersion R2010 = DxfVersion::AC1024;
constexpr DxfVersion R2013 = DxfVersion::AC1027;
constexpr DxfVersion R2018 = DxfVersion::AC1032;

/// "AC1024" for R2010.
std::string version_code(DxfVersion v);
/// "R2010" for AC1024.
std::string version_release(DxfVersion v);
/// Accepts "AC1024" or "R2010" (any case); nothing for an unknown text.
std::optional<DxfVersion> parse_version(std::string_view text);
/// The version a document of a file with this $ACADVER gets: AC1012/AC1014
/// become R2000, anything before R12 or unknown becomes R12, newer than R2018 R2018.
DxfVersion load_version(std::string_view acadver);

inline bool operator<(DxfVersion a, DxfVersion b) { return static_cast<int>(a) < static_cast<int>(b); }
inline bool operator<=(DxfVersion a, DxfVersion b) { return static_cast<int>(a) <= static_cast<int>(b); }
inline bool operator>(DxfVersion a, DxfVersion b) { return static_cast<int>(a) > static_cast<int>(b); }
inline bool operator>=(DxfVersion a, DxfVersion b) { return static_cast<int>(a) >= static_cast<int>(b); }

} // namespace pelmio::dxf
