#include "dxf/dimensions/dim_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "dxf/dimensions/dim_override.h"
#include "dxf/dimensions/measurement.h"

namespace pelmio::dxf {
namespace {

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

std::string apply_zin(std::string s, std::int64_t zin) {
    const std::size_t dot = s.find('.');
    if ((zin & 8) && dot != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    if (zin & 4) {
        const std::size_t start = (s[0] == '-') ? 1 : 0;
        if (s.size() > start + 1 && s[start] == '0' && s[start + 1] == '.') s.erase(start, 1);
    }
    return s;
}

std::string replace_separator(std::string s, std::int64_t dsep) {
    if (dsep <= 0 || dsep == '.' || dsep > 127) return s;
    for (char& c : s)
        if (c == '.') c = static_cast<char>(dsep);
    return s;
}

std::string frame(const std::string& value, const std::string& post) {
    if (post.empty()) return value;
    if (const std::size_t p = post.find("<>"); p != std::string::npos) return post.substr(0, p) + value + post.substr(p + 2);
    return value + post;
}

} // namespace

std::string format_length(double value, const DimStyleOverride& ovr) {
    double lfac = ovr.get_double("dimlfac");
    if (lfac == 0.0) lfac = 1.0;
    double v = value * lfac;
    const double rnd = ovr.get_double("dimrnd");
    if (rnd > 0) v = std::round(v / rnd) * rnd;
    std::string s = fixed(v, static_cast<int>(ovr.get_int("dimdec")));
    s = apply_zin(s, ovr.get_int("dimzin"));
    s = replace_separator(s, ovr.get_int("dimdsep"));
    return frame(s, ovr.get_string("dimpost"));
}

std::string format_angle(double degrees, const DimStyleOverride& ovr) {
    const int dec = static_cast<int>(ovr.get_int("dimadec"));
    const std::int64_t zin = ovr.get_int("dimazin") & 12;
    std::string s;
    switch (ovr.get_int("dimaunit")) {
    case 1: {
        const double total = std::round(degrees * 3600.0);
        const long d = static_cast<long>(total / 3600), m = static_cast<long>(std::fmod(total, 3600.0) / 60);
        const long sec = static_cast<long>(std::fmod(total, 60.0));
        s = std::to_string(d) + "°";
        if (dec > 0) s += std::to_string(m) + "'";
        if (dec > 2) s += std::to_string(sec) + "\"";
        return replace_separator(s, ovr.get_int("dimdsep"));
    }
    case 2: s = apply_zin(fixed(degrees * 400.0 / 360.0, dec), zin) + "g"; break;
    case 3: s = apply_zin(fixed(degrees * std::numbers::pi / 180.0, dec), zin) + "r"; break;
    default: s = apply_zin(fixed(degrees, dec), zin) + "°"; break;
    }
    return replace_separator(s, ovr.get_int("dimdsep"));
}

std::string arc_length_prefix(const DimStyleOverride& ovr) { return ovr.get_int("dimarcsym") == 0 ? "⌒" : ""; }

std::string dimension_text(std::string_view explicit_text, std::string_view value) {
    if (explicit_text.empty() || explicit_text == "<>") return std::string(value);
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
        value = format_length(measurement, ovr);
        if (kind == 3) value = "%%c" + value;
        else if (kind == 4 || kind == 9) value = "R" + value;
        else if (kind == 8) value = arc_length_prefix(ovr) + value;
    }
    std::string text;
    if (dim.is_supported("text")) {
        const DxfValue t = dim.get_or("text", std::string());
        if (auto p = std::get_if<std::string>(&t)) text = *p;
    }
    return dimension_text(text, value);
}

} // namespace pelmio::dxf
