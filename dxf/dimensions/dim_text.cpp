/*
 * Turns a dimension's measured value into the text drawn for it. The measurement is scaled,
 * rounded, stripped of zeros and given its separator, then framed, joined by tolerance or limits,
 * and finally merged with the entity's own text. The formatters keep no state: each reads the
 * variables it needs through DimStyleOverride, so overrides take effect before style values and
 * defaults. The result is MTEXT content, with stacks, height codes and %% codes, which
 * dimension_picture lays out and draws.
 */
#include "dxf/dimensions/dim_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dxf/dimensions/dim_override.h"
#include "dxf/dimensions/measurement.h"
#include "dxf/math/angles.h"

namespace pelmio::dxf {
namespace {

// Decimals outside 0 to 8 are clamped, so -1 prints as 0 decimals.
std::string fixed(double v, int decimals) {
    decimals = std::clamp(decimals, 0, 8);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s(buf);
    if (s == "-0" || s.find_first_not_of("-0.") == std::string::npos) {
        if (s[0] == '-') s.erase(0, 1); // no "-0.00"
    }
    return s;
}

// Bit 8 drops trailing zeros and bit 4 the leading one: with 12, "0.500" becomes ".5". Expects a
// point as separator, so it must run before replace_separator.
std::string apply_zin(std::string s, std::int64_t zin) {
    const std::size_t dot = s.find('.');
    // Without the test for a point, "100" would shrink to "1".
    if ((zin & 8) && dot != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    if (zin & 4) {
        const std::size_t start = (s[0] == '-') ? 1 : 0;
        // Needs a point right after the zero, so a lone "0" stays.
        if (s.size() > start + 1 && s[start] == '0' && s[start + 1] == '.') s.erase(start, 1);
    }
    return s;
}

std::string replace_separator(std::string s, std::int64_t dsep) {
    // The separator is a character code: 44 turns "2.50" into "2,50". Codes that do not fit one
    // ASCII byte leave the point.
    if (dsep <= 0 || dsep == '.' || dsep > 127) return s;
    for (char& c : s)
        if (c == '.') c = static_cast<char>(dsep);
    return s;
}

// Only the first "<>" in `post` takes the value; without one, `post` is a plain suffix.
std::string frame(const std::string& value, const std::string& post) {
    if (post.empty()) return value;
    if (const std::size_t p = post.find("<>"); p != std::string::npos) return post.substr(0, p) + value + post.substr(p + 2);
    return value + post;
}

/// A number rounded to `rnd` (when positive), with `decimals`, zeros suppressed by `zin`, in the style's separator.
std::string number_text(double v, double rnd, std::int64_t decimals, std::int64_t zin, const DimStyleOverride& ovr) {
    // Rounds to the nearest multiple: 2.37 with `rnd` 0.25 gives 9 steps, so 2.25.
    if (rnd > 0) v = std::round(v / rnd) * rnd;
    std::string s = fixed(v, static_cast<int>(decimals));
    s = apply_zin(s, zin);
    return replace_separator(s, ovr.get_int("dimdsep"));
}

// A factor of 0 counts as 1, otherwise each length would read zero.
double lfac_of(const DimStyleOverride& ovr) {
    const double lfac = ovr.get_double("dimlfac");
    return lfac == 0.0 ? 1.0 : lfac;
}

/// A smaller part of the text: MTEXT height factor dimtfac when it is not 1.
std::string scaled(const std::string& text, const DimStyleOverride& ovr) {
    const double f = ovr.get_double("dimtfac");
    if (f <= 0 || f == 1.0) return text;
    // The braces confine the height change to this part. The factor bypasses dimdsep, so the code
    // keeps its point: 0.5 gives "\H0.5x;".
    return "{\\H" + apply_zin(fixed(f, 4), 8) + "x;" + text + "}";
}

/// A tolerance value with its sign; zero has none.
std::string signed_text(double v, const DimStyleOverride& ovr) {
    std::string s = number_text(std::abs(v), 0.0, ovr.get_int("dimtdec"), ovr.get_int("dimtzin"), ovr);
    // The separator is already replaced here, hence the comma in the set. The test runs on the
    // rounded text, so 0.001 at two decimals also loses its sign.
    if (s.find_first_not_of("0.,") == std::string::npos) return s.empty() ? "0" : s;
    return (v < 0 ? "-" : "+") + s;
}

/// Escapes the characters a stack reads as its own.
std::string stack_part(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '^' || c == '/' || c == '#' || c == ';') out += '\\';
        out += c;
    }
    return out;
}

} // namespace

std::string format_length(double value, const DimStyleOverride& ovr) {
    const std::string s = number_text(value * lfac_of(ovr), ovr.get_double("dimrnd"), ovr.get_int("dimdec"),
                                      ovr.get_int("dimzin"), ovr);
    return frame(s, ovr.get_string("dimpost"));
}

std::string format_alt_length(double value, const DimStyleOverride& ovr) {
    const std::string s = number_text(value * lfac_of(ovr) * ovr.get_double("dimaltf"), ovr.get_double("dimaltrnd"),
                                      ovr.get_int("dimaltd"), ovr.get_int("dimaltz"), ovr);
    return frame(s, ovr.get_string("dimapost"));
}

// dimtm counts downwards: dimtp 0.2 and dimtm 0.1 at two decimals stack "+0.20" over "-0.10".
// Equal values collapse into one plus-minus figure. dimlfac does not scale either.
std::string tolerance_text(const DimStyleOverride& ovr) {
    if (ovr.get_int("dimtol") == 0) return {};
    const double tp = ovr.get_double("dimtp"), tm = ovr.get_double("dimtm");
    if (std::abs(tp - tm) < 1e-12)
        return scaled("%%p" + number_text(std::abs(tp), 0.0, ovr.get_int("dimtdec"), ovr.get_int("dimtzin"), ovr), ovr);
    return scaled("\\S" + stack_part(signed_text(tp, ovr)) + "^" + stack_part(signed_text(-tm, ovr)) + ";", ovr);
}

std::string limits_text(double value, const DimStyleOverride& ovr) {
    // Scaled before the tolerances are applied, so dimtp and dimtm are in displayed units.
    const double v = value * lfac_of(ovr);
    const double rnd = ovr.get_double("dimrnd");
    const std::int64_t dec = ovr.get_int("dimdec"), zin = ovr.get_int("dimzin");
    const std::string upper = number_text(v + ovr.get_double("dimtp"), rnd, dec, zin, ovr);
    const std::string lower = number_text(v - ovr.get_double("dimtm"), rnd, dec, zin, ovr);
    return scaled("\\S" + stack_part(upper) + "^" + stack_part(lower) + ";", ovr);
}

std::string format_angle(double degrees, const DimStyleOverride& ovr) {
    const int dec = static_cast<int>(ovr.get_int("dimadec"));
    const std::int64_t zin = ovr.get_int("dimazin") & 12;
    std::string s;
    switch (ovr.get_int("dimaunit")) {
    case 1: {
        // Rounding to whole seconds before splitting carries properly: 29.99999 degrees gives
        // 108000 seconds, so 30°0'0" and not 29°59'60".
        const double total = std::round(degrees * 3600.0);
        const long d = static_cast<long>(total / 3600), m = static_cast<long>(std::fmod(total, 3600.0) / 60);
        const long sec = static_cast<long>(std::fmod(total, 60.0));
        s = std::to_string(d) + "°";
        if (dec > 0) s += std::to_string(m) + "'";
        if (dec > 2) s += std::to_string(sec) + "\"";
        return replace_separator(s, ovr.get_int("dimdsep"));
    }
    case 2: s = apply_zin(fixed(degrees * 400.0 / 360.0, dec), zin) + "g"; break;
    case 3: s = apply_zin(fixed(degrees * PI / 180.0, dec), zin) + "r"; break;
    default: s = apply_zin(fixed(degrees, dec), zin) + "°"; break;
    }
    return replace_separator(s, ovr.get_int("dimdsep"));
}

std::string arc_length_prefix(const DimStyleOverride& ovr) { return ovr.get_int("dimarcsym") == 0 ? "⌒" : ""; }

std::string dimension_text(std::string_view explicit_text, std::string_view value) {
    if (explicit_text.empty() || explicit_text == "<>") return std::string(value);
    // A single space suppresses the text; Painter::text then draws nothing.
    if (explicit_text == " ") return {};
    std::string out(explicit_text);
    if (const std::size_t p = out.find("<>"); p != std::string::npos) out.replace(p, 2, value);
    return out;
}

std::string dimension_text(const DimStyleOverride& ovr, double measurement) {
    const Entity& dim = *ovr.dimension();
    const int kind = dim_kind(dim);
    std::string value;
    if (kind == 2 || kind == 5) {
        value = format_angle(measurement, ovr);
    } else {
        // Limits replace the value; a tolerance follows it; alternate units come last in brackets.
        value = ovr.get_int("dimlim") != 0 ? limits_text(measurement, ovr) : format_length(measurement, ovr) + tolerance_text(ovr);
        // The prefix goes on before the alternate value, so the bracketed figure carries none.
        if (kind == 3) value = "%%c" + value;
        else if (kind == 4 || kind == 9) value = "R" + value;
        else if (kind == 8) value = arc_length_prefix(ovr) + value;
        if (ovr.get_int("dimalt") != 0) value += " [" + format_alt_length(measurement, ovr) + "]";
    }
    return dimension_text(std::string(dim.get_text(dim.schema().index_of("text"))), value);
}

} // namespace pelmio::dxf
