/*
 * Converts colours between RGB values and the hex texts that back ends take. Parsing reads two
 * digits per channel and ignores what follows the sixth digit, so a text with alpha gives its
 * plain colour.
 */
#include "dxf/draw/colors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "dxf/io/ascii.h"

namespace pelmio::dxf {
namespace {

int hex_pair(std::string_view s, std::size_t at) noexcept {
    // -1 stands for a missing or non-hex digit; parse_rgb turns it into "nothing".
    if (at + 2 > s.size()) return -1;
    const int hi = hex_value(s[at]), lo = hex_value(s[at + 1]);
    return (hi < 0 || lo < 0) ? -1 : hi * 16 + lo;
}

std::string_view strip_hash(std::string_view s) noexcept {
    while (!s.empty() && s.front() == '#') s.remove_prefix(1);
    return s;
}

} // namespace

std::string rgb_hex(RGB c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
    return buf;
}

std::optional<RGB> parse_rgb(std::string_view color) noexcept {
    const std::string_view s = strip_hash(color);
    if (s.size() < 6) return std::nullopt;
    const int r = hex_pair(s, 0), g = hex_pair(s, 2), b = hex_pair(s, 4);
    if (r < 0 || g < 0 || b < 0) return std::nullopt;
    return RGB{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
}

std::string with_transparency(std::string_view rgb_color, double transparency) {
    // Cutting at seven characters drops an alpha already there, so it is never appended twice.
    std::string out(rgb_color.substr(0, std::min<std::size_t>(rgb_color.size(), 7)));
    // Negated so that NaN counts as opaque too.
    if (!(transparency > 0.0)) return out;
    const double t = std::min(transparency, 1.0);
    // Transparency 0.5 gives 127.5, rounded to 128, written as "80".
    const int alpha = static_cast<int>(std::lround((1.0 - t) * 255.0));
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02x", alpha);
    return out + buf;
}

bool is_dark_color(std::string_view color) noexcept {
    const std::optional<RGB> c = parse_rgb(color);
    if (!c) return false;
    return 0.299 * c->r + 0.587 * c->g + 0.114 * c->b < 128.0;
}

} // namespace pelmio::dxf
