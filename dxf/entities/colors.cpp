/*
 * Converts between ACI numbers, RGB triples, packed true colours, raw transparency values and
 * standard lineweights. The palette is computed once, on first use, and both ACI conversions then
 * read that same table. The other conversions are plain arithmetic or searches in the lineweight
 * table, and keep no state.
 */
#include "dxf/entities/colors.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "dxf/errors.h"

namespace pelmio::dxf::colors {

namespace {

/// Channel fractions of a hue at full saturation and value.
void hue_fractions(double hue, double& r, double& g, double& b) {
    // Expects a hue from 0 up to 360. In each 60° sector one channel is 1, one is 0 and one ramps:
    // hue 30 gives r 1, g 0.5, b 0.
    if (hue < 60) { r = 1; g = hue / 60; b = 0; }
    else if (hue < 120) { r = (120 - hue) / 60; g = 1; b = 0; }
    else if (hue < 180) { r = 0; g = 1; b = (hue - 120) / 60; }
    else if (hue < 240) { r = 0; g = (240 - hue) / 60; b = 1; }
    else if (hue < 300) { r = (hue - 240) / 60; g = 0; b = 1; }
    else { r = 1; g = 0; b = (360 - hue) / 60; }
}

std::array<RGB, 256> build_palette() {
    std::array<RGB, 256> p{};
    const RGB basics[10] = {{0, 0, 0},     {255, 0, 0},   {255, 255, 0},   {0, 255, 0},   {0, 255, 255},
                            {0, 0, 255},   {255, 0, 255}, {255, 255, 255}, {128, 128, 128}, {192, 192, 192}};
    for (int i = 0; i < 10; ++i) p[static_cast<std::size_t>(i)] = basics[i];
    // 10–249: 24 hues in 15° steps; per hue five values, each at full and at half saturation.
    const double values[5] = {255, 165, 127, 76, 38};
    for (int i = 10; i < 250; ++i) {
        const int hue_index = (i - 10) / 10;
        const int step = (i - 10) % 10;
        // Steps go in pairs: even is full saturation, odd is half. Index 11 is hue 0, step 1,
        // value 255, so green and blue are (255 + 0) / 2 = 127.5, cut to 127: (255, 127, 127).
        const double v = values[step / 2];
        double fr, fg, fb;
        hue_fractions(hue_index * 15.0, fr, fg, fb);
        auto channel = [&](double f) {
            double full = f * v;
            double c = (step % 2 == 0) ? full : (v + full) / 2.0;
            // The small addend keeps a product that lands a hair below a whole number from being
            // floored one too low.
            return static_cast<int>(std::floor(c + 1e-9));
        };
        p[static_cast<std::size_t>(i)] = RGB{channel(fr), channel(fg), channel(fb)};
    }
    const int grays[6] = {51, 80, 105, 130, 190, 255};
    for (int i = 0; i < 6; ++i) p[static_cast<std::size_t>(250 + i)] = RGB{grays[i], grays[i], grays[i]};
    return p;
}

constexpr const std::array<int, 24>& LINEWEIGHTS = STANDARD_LINEWEIGHTS;

} // namespace

const std::array<RGB, 256>& aci_palette() {
    static const std::array<RGB, 256> p = build_palette();
    return p;
}

RGB aci_to_rgb(int aci) noexcept {
    if (aci < 1 || aci > 255) aci = 7;
    return aci_palette()[static_cast<std::size_t>(aci)];
}

int rgb_to_aci(RGB rgb) {
    const auto& p = aci_palette();
    int best = 1;
    long best_d = -1;
    // Entry 0 is left out of the search, so pure black gives 18, which is (38, 0, 0), and not 0.
    for (int i = 1; i < 256; ++i) {
        const RGB& c = p[static_cast<std::size_t>(i)];
        long dr = c.r - rgb.r, dg = c.g - rgb.g, db = c.b - rgb.b;
        long d = dr * dr + dg * dg + db * db;
        if (best_d < 0 || d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

std::int64_t rgb_to_int(RGB rgb) {
    // Without the clamp a channel of 300 would carry into its neighbour.
    auto clamp = [](int v) { return static_cast<std::int64_t>(std::clamp(v, 0, 255)); };
    return clamp(rgb.r) * 65536 + clamp(rgb.g) * 256 + clamp(rgb.b);
}

RGB int_to_rgb(std::int64_t v) {
    return RGB{static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)};
}

std::int64_t float_to_transparency(double t) {
    // NaN passes both range comparisons, hence the separate finite test.
    if (!std::isfinite(t) || t < 0.0 || t > 1.0) throw DxfValueError("a transparency runs from 0.0 to 1.0");
    // The stored byte is opacity, the reverse of `t`: 0.5 gives 127.5, rounded to 128, so the raw
    // value is 0x02000080 and reads back as about 0.498.
    const auto alpha = static_cast<std::int64_t>(std::lround((1.0 - t) * 255.0));
    return 0x02000000 | alpha;
}

std::optional<double> transparency_to_float(std::int64_t raw) {
    if (!(raw & 0x02000000)) return std::nullopt;
    return 1.0 - static_cast<double>(raw & 0xFF) / 255.0;
}

const std::array<int, 24>& standard_lineweights() { return LINEWEIGHTS; }

bool is_valid_lineweight(int lw) {
    if (lw == LINEWEIGHT_BYLAYER || lw == LINEWEIGHT_BYBLOCK || lw == LINEWEIGHT_DEFAULT) return true;
    return std::find(LINEWEIGHTS.begin(), LINEWEIGHTS.end(), lw) != LINEWEIGHTS.end();
}

int nearest_lineweight(int lw) {
    // Negative codes such as ByLayer would otherwise end up as 0.
    if (lw < 0) return lw;
    int best = LINEWEIGHTS[0];
    for (int w : LINEWEIGHTS) {
        // The strict comparison on an ascending table gives ties to the thinner weight: 7 lies
        // between 5 and 9 and becomes 5. Values above 211 become 211.
        if (std::abs(w - lw) < std::abs(best - lw)) best = w;
    }
    return best;
}

} // namespace pelmio::dxf::colors
