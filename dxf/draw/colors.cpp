#include "dxf/draw/colors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace pelmio::dxf {
namespace {

// The palette follows the index scheme: 1..9 named colours, 10..249 24 hues
// in steps of 15° with five brightness levels each, every level once fully
// saturated and once half saturated, 250..255 greys.
std::array<RGB, 256> make_palette() {
    std::array<RGB, 256> p{};
    const std::array<RGB, 10> named = {RGB{0, 0, 0},     RGB{255, 0, 0},     RGB{255, 255, 0}, RGB{0, 255, 0},
                                       RGB{0, 255, 255}, RGB{0, 0, 255},     RGB{255, 0, 255}, RGB{255, 255, 255},
                                       RGB{128, 128, 128}, RGB{192, 192, 192}};
    for (int i = 0; i < 10; ++i) p[static_cast<std::size_t>(i)] = named[static_cast<std::size_t>(i)];
    const double levels[5] = {255.0, 165.0, 127.0, 76.0, 38.0};
    for (int aci = 10; aci < 250; ++aci) {
        const int hue_index = (aci - 10) / 10;
        const int within = (aci - 10) % 10;
        const double v = levels[within / 2];
        const double lo = (within % 2) ? v * 0.5 : 0.0;
        const double h = hue_index * 15.0 / 60.0; // sextant position
        const int sextant = static_cast<int>(h);
        const double f = h - sextant;
        const double rise = lo + (v - lo) * f, fall = v - (v - lo) * f;
        double r = 0, g = 0, b = 0;
        switch (sextant) {
        case 0: r = v; g = rise; b = lo; break;
        case 1: r = fall; g = v; b = lo; break;
        case 2: r = lo; g = v; b = rise; break;
        case 3: r = lo; g = fall; b = v; break;
        case 4: r = rise; g = lo; b = v; break;
        default: r = v; g = lo; b = fall; break;
        }
        p[static_cast<std::size_t>(aci)] = RGB{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                               static_cast<std::uint8_t>(b)};
    }
    const std::array<std::uint8_t, 6> greys = {51, 80, 105, 130, 190, 255};
    for (int i = 0; i < 6; ++i) {
        const std::uint8_t g = greys[static_cast<std::size_t>(i)];
        p[static_cast<std::size_t>(250 + i)] = RGB{g, g, g};
    }
    return p;
}

const std::array<RGB, 256>& palette() {
    static const std::array<RGB, 256> p = make_palette();
    return p;
}

int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int hex_pair(std::string_view s, std::size_t at) noexcept {
    if (at + 2 > s.size()) return -1;
    const int hi = hex_digit(s[at]), lo = hex_digit(s[at + 1]);
    return (hi < 0 || lo < 0) ? -1 : hi * 16 + lo;
}

std::string_view strip_hash(std::string_view s) noexcept {
    while (!s.empty() && s.front() == '#') s.remove_prefix(1);
    return s;
}

} // namespace

RGB aci_to_rgb(int aci) noexcept {
    if (aci < 1 || aci > 255) return RGB{255, 255, 255};
    return palette()[static_cast<std::size_t>(aci)];
}

RGB int_to_rgb(std::int64_t value) noexcept {
    return RGB{static_cast<std::uint8_t>((value >> 16) & 0xff), static_cast<std::uint8_t>((value >> 8) & 0xff),
               static_cast<std::uint8_t>(value & 0xff)};
}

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

int alpha_of(std::string_view color) noexcept {
    const std::string_view s = strip_hash(color);
    const int a = s.size() >= 8 ? hex_pair(s, 6) : -1;
    return a < 0 ? 255 : a;
}

std::string with_transparency(std::string_view rgb_color, double transparency) {
    std::string out(rgb_color.substr(0, std::min<std::size_t>(rgb_color.size(), 7)));
    if (!(transparency > 0.0)) return out;
    const double t = std::min(transparency, 1.0);
    const int alpha = static_cast<int>(std::lround((1.0 - t) * 255.0));
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02x", alpha);
    return out + buf;
}

std::optional<double> transparency_from_raw(std::int64_t raw) noexcept {
    if ((raw & 0x02000000) == 0) return std::nullopt;
    const int alpha = static_cast<int>(raw & 0xff);
    return 1.0 - alpha / 255.0;
}

bool is_dark_color(std::string_view color) noexcept {
    const std::optional<RGB> c = parse_rgb(color);
    if (!c) return false;
    return 0.299 * c->r + 0.587 * c->g + 0.114 * c->b < 128.0;
}

} // namespace pelmio::dxf
