/*
 * Works out which colour to show so that it stands out from a background, and remembers how each
 * answer came about. display_color asks the cache first; on a miss compute_display_color keeps a
 * colour with enough contrast, or shifts its lightness by bisection, and the result goes into both
 * the cache and ShownFrom. recoloured reads ShownFrom backwards, from shown colour to sources, and
 * puts those through display_color for another background. The cache and the record are
 * process-wide, each under its own mutex, and no code here holds both at once. The cache may drop
 * pairs at any time, since they can be computed again.
 */
#include "render/screen_colors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace pelmio {
namespace {

constexpr double LIGHT_BACKGROUND_LUMINANCE = 0.179;
// Sixteen halvings narrow the amount to 1/65536, far finer than one step of an 8-bit channel.
constexpr int BISECTION_STEPS = 16;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// The three channels 0..1 of "#rrggbb..."; nothing when they do not parse.
std::optional<std::array<double, 3>> channels(std::string_view color) {
    // Anything after the seventh character is ignored here, so an alpha pair neither helps nor
    // hinders parsing.
    if (color.size() < 7 || color[0] != '#') return std::nullopt;
    std::array<double, 3> out{};
    for (int i = 0; i < 3; ++i) {
        const int hi = hex_digit(color[1 + 2 * i]), lo = hex_digit(color[2 + 2 * i]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[static_cast<std::size_t>(i)] = (hi * 16 + lo) / 255.0;
    }
    return out;
}

// The sRGB transfer curve: straight near black, a power curve above it.
double linear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

double luminance_of(const std::array<double, 3>& c) {
    return 0.2126 * linear(c[0]) + 0.7152 * linear(c[1]) + 0.0722 * linear(c[2]);
}

// The added 0.05 keeps the divisor above zero and sets the range: black against white gives 1.05 /
// 0.05 = 21.
double ratio_of(double la, double lb) {
    const double hi = std::max(la, lb), lo = std::min(la, lb);
    return (hi + 0.05) / (lo + 0.05);
}

// Hue is a fraction of a full turn, not degrees; lightness and saturation run from 0 to 1.
struct Hls {
    double h = 0, l = 0, s = 0;
};

// The hexcone model (lightness = (max + min) / 2).
Hls to_hls(const std::array<double, 3>& c) {
    const double r = c[0], g = c[1], b = c[2];
    const double maxc = std::max({r, g, b}), minc = std::min({r, g, b});
    Hls out;
    out.l = (minc + maxc) / 2.0;
    // A grey has no hue, and going on would divide by a range of zero. Hue and saturation stay 0,
    // which from_hls takes as grey.
    if (minc == maxc) return out;
    const double range = maxc - minc;
    out.s = out.l <= 0.5 ? range / (maxc + minc) : range / (2.0 - maxc - minc);
    const double rc = (maxc - r) / range, gc = (maxc - g) / range, bc = (maxc - b) / range;
    double h;
    if (r == maxc) h = bc - gc;
    else if (g == maxc) h = 2.0 + rc - bc;
    else h = 4.0 + gc - rc;
    h = h / 6.0;
    // Wraps a negative hue into 0..1. Magenta (1, 0, 1) gives bc - gc = -1, then -1/6, which
    // becomes 5/6.
    out.h = h - std::floor(h);
    return out;
}

// One channel as a function of hue: it climbs from m1 to m2 over a sixth of a turn, stays there
// until one half, falls back by two thirds and then rests at m1. The wrap is needed because
// from_hls passes hues a third of a turn to either side.
double hls_value(double m1, double m2, double hue) {
    hue = hue - std::floor(hue);
    if (hue < 1.0 / 6.0) return m1 + (m2 - m1) * hue * 6.0;
    if (hue < 0.5) return m2;
    if (hue < 2.0 / 3.0) return m1 + (m2 - m1) * (2.0 / 3.0 - hue) * 6.0;
    return m1;
}

// m2 and m1 are the largest and smallest channel. Pure blue (h 2/3, l 0.5, s 1) gives m2 = 1 and
// m1 = 0, and only the blue channel, read at hue 1/3, lands on m2.
std::array<double, 3> from_hls(const Hls& c) {
    if (c.s == 0.0) return {c.l, c.l, c.l};
    const double m2 = c.l <= 0.5 ? c.l * (1.0 + c.s) : c.l + c.s - c.l * c.s;
    const double m1 = 2.0 * c.l - m2;
    return {hls_value(m1, m2, c.h + 1.0 / 3.0), hls_value(m1, m2, c.h), hls_value(m1, m2, c.h - 1.0 / 3.0)};
}

/// "#rrggbb" in lower case, channels rounded half to even.
std::string hex_of(const std::array<double, 3>& c) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out = "#";
    for (double v : c) {
        // The clamp keeps both digit indexes within 0..15 should the conversion overshoot 0..1
        // slightly.
        const int n = static_cast<int>(std::clamp(std::nearbyint(v * 255.0), 0.0, 255.0));
        out += DIGITS[n / 16];
        out += DIGITS[n % 16];
    }
    return out;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

std::string compute_display_color(std::string_view color, std::string_view background) {
    const std::string_view rgb = color.substr(0, std::min<std::size_t>(7, color.size()));
    const std::string_view alpha = color.size() > 7 ? color.substr(7) : std::string_view{};
    const auto fg = channels(rgb);
    const auto bg = channels(background.substr(0, std::min<std::size_t>(7, background.size())));
    // Without two readable colours no contrast can be measured, so the text goes through as it
    // came.
    if (!fg || !bg) return std::string(color);
    const double lbg = luminance_of(*bg);
    if (ratio_of(luminance_of(*fg), lbg) >= MIN_CONTRAST) return std::string(color);
    const bool light = lbg > LIGHT_BACKGROUND_LUMINANCE;
    const std::string key = lower(rgb);
    // Pure black and white jump to the opposite end instead of stopping at a grey that is just
    // sufficient: "#00000080" on a dark background becomes "#ffffff80".
    if (key == "#000000" || key == "#ffffff") return (light ? "#000000" : "#ffffff") + std::string(alpha);

    const Hls hls = to_hls(*fg);
    const double target = light ? 0.0 : 1.0;
    auto candidate = [&](double amount) {
        Hls moved = hls;
        moved.l = hls.l + (target - hls.l) * amount;
        return hex_of(from_hls(moved));
    };
    // Measures the rounded hex text, not the exact channels, so the colour that is returned has
    // itself passed the test.
    auto reaches = [&](const std::string& c) {
        const auto ch = channels(c);
        return ch && ratio_of(luminance_of(*ch), lbg) >= MIN_CONTRAST;
    };
    // low always fails and high always passes: 0 is the original colour, 1 is black or white. For
    // "#0000ff" on "#000000", 0.5 gives "#8080ff" at about 6.4 and becomes high; 0.25 gives
    // "#4040ff" at about 3.4 and becomes low. Returning high, not the last midpoint, keeps the
    // contrast sufficient.
    double low = 0.0, high = 1.0;
    for (int i = 0; i < BISECTION_STEPS; ++i) {
        const double mid = (low + high) / 2.0;
        if (reaches(candidate(mid))) high = mid;
        else low = mid;
    }
    return candidate(high) + std::string(alpha);
}

/// A least-recently-used map of (colour, background) → display colour.
class DisplayColorCache {
public:
    std::optional<std::string> get(const std::string& key) {
        std::lock_guard lock(_mutex);
        auto it = _index.find(key);
        if (it == _index.end()) return std::nullopt;
        // Splicing moves the node without invalidating its iterator, so the index needs no update.
        // It also means that a lookup changes the list and needs the lock.
        _order.splice(_order.begin(), _order, it->second);
        return it->second->second;
    }
    void put(const std::string& key, const std::string& value) {
        std::lock_guard lock(_mutex);
        // Another thread may have stored the pair since this one's failed get. A second node for
        // the same key would leave the list and the index out of step.
        if (auto it = _index.find(key); it != _index.end()) {
            _order.splice(_order.begin(), _order, it->second);
            return;
        }
        _order.emplace_front(key, value);
        _index.emplace(key, _order.begin());
        if (_order.size() > DISPLAY_COLOR_CACHE_SIZE) {
            // The index entry goes first, because its key is read from the node that pop_back
            // destroys.
            _index.erase(_order.back().first);
            _order.pop_back();
        }
    }
    std::size_t size() {
        std::lock_guard lock(_mutex);
        return _order.size();
    }

private:
    std::mutex _mutex;
    std::list<std::pair<std::string, std::string>> _order; // most recent first
    std::unordered_map<std::string, std::list<std::pair<std::string, std::string>>::iterator> _index;
};

DisplayColorCache& cache() {
    static DisplayColorCache instance;
    return instance;
}

/// What each colour shown on a background came from: (background, shown) →
/// the colours display_color was given, or KEPT for a colour that went on as
/// it is. Drawings use few colours, so it stays small; should it outgrow
/// SHOWN_FROM_MAX_KEYS it stops answering, and scenes are drawn again.
class ShownFrom {
public:
    static constexpr const char* KEPT = "";
    static constexpr std::size_t SHOWN_FROM_MAX_KEYS = 65536;

    void note(std::string_view background, std::string_view shown, std::string_view source) {
        std::lock_guard lock(_mutex);
        // Once full, the record stays so for the rest of the process. Answering from a partial
        // record could miss a source and recolour wrongly.
        if (_full) return;
        std::string key = key_of(background, shown);
        auto it = _from.find(key);
        if (it == _from.end()) {
            if (_from.size() >= SHOWN_FROM_MAX_KEYS) {
                _full = true;
                _from.clear();
                return;
            }
            it = _from.emplace(std::move(key), std::vector<std::string>{}).first;
        }
        if (std::find(it->second.begin(), it->second.end(), source) == it->second.end())
            it->second.emplace_back(source);
    }

    /// The colours `shown` came from on `background`; nothing when unknown.
    std::optional<std::vector<std::string>> sources(std::string_view background, std::string_view shown) {
        // The caller gets a copy and the lock is released on return. recoloured needs that: its
        // loop calls display_color, which may call note and take this same mutex.
        std::lock_guard lock(_mutex);
        if (_full) return std::nullopt;
        auto it = _from.find(key_of(background, shown));
        if (it == _from.end()) return std::nullopt;
        return it->second;
    }

private:
    static std::string key_of(std::string_view background, std::string_view shown) {
        std::string key;
        key.reserve(background.size() + shown.size() + 1);
        key.append(background).push_back('|');
        key.append(shown);
        return key;
    }

    std::mutex _mutex;
    std::unordered_map<std::string, std::vector<std::string>> _from;
    bool _full = false;
};

ShownFrom& shown_from() {
    static ShownFrom instance;
    return instance;
}

} // namespace

const std::vector<std::pair<std::string, std::string>>& canvas_presets() {
    static const std::vector<std::pair<std::string, std::string>> presets = {
        {"白", "#FFFFFF"},     {"ペーパー（やわらかな白）", "#F7F7F2"}, {"ミストグレー", "#E4E9ED"},
        {"チャコール", "#1e1e1e"}, {"スレート", "#303B46"},              {"ネイビー", "#15283B"},
    };
    return presets;
}

const std::vector<std::pair<std::string, std::string>>& legacy_backgrounds() {
    // The first text of each pair must be in lower case, since normalize_background compares it
    // with a lowered key.
    static const std::vector<std::pair<std::string, std::string>> legacy = {
        {"#f4f3ef", "#F7F7F2"}, {"#e6e6e2", "#E4E9ED"}, {"#d2d2ce", "#E4E9ED"}};
    return legacy;
}

std::optional<std::string> normalize_background(const std::optional<std::string>& color) {
    if (!color || color->empty()) return std::nullopt;
    const std::string key = lower(*color);
    for (const auto& [stored, now] : legacy_backgrounds())
        if (stored == key) return now;
    return color;
}

// An unreadable colour counts as black, so contrast_ratio gives 21 for it against white.
double luminance(std::string_view color) {
    const auto c = channels(color.substr(0, std::min<std::size_t>(7, color.size())));
    return c ? luminance_of(*c) : 0.0;
}

double contrast_ratio(std::string_view a, std::string_view b) { return ratio_of(luminance(a), luminance(b)); }

// The lock is not held while computing, so two threads may work out the same pair; both get the
// same text. The key is the literal spelling, so "#FF0000" and "#ff0000" take separate entries.
std::string display_color(std::string_view color, std::string_view background) {
    std::string key;
    key.reserve(color.size() + background.size() + 1);
    key.append(color).push_back('|');
    key.append(background);
    if (auto hit = cache().get(key)) return *hit;
    std::string shown = compute_display_color(color, background);
    cache().put(key, shown);
    // A pair the cache dropped comes here again: noting it twice is harmless.
    shown_from().note(background, shown, color);
    return shown;
}

std::optional<std::string> recoloured(std::string_view shown, std::string_view from, std::string_view to) {
    const std::optional<std::vector<std::string>> sources = shown_from().sources(from, shown);
    if (!sources || sources->empty()) return std::nullopt;
    std::optional<std::string> answer;
    // The first candidate sets the answer and each later one must equal it exactly. With source
    // "#000000" and a white `to`, black stays and white turns black, so both agree on "#000000".
    // Where `to` has a luminance of about 0.175 to 0.183, both pass unchanged and differ, so there
    // is no answer.
    const auto agree = [&answer](const std::string& candidate) {
        if (!answer) answer = candidate;
        return *answer == candidate;
    };
    for (const std::string& source : *sources) {
        if (source == ShownFrom::KEPT) return std::nullopt;
        const std::string rgb = lower(std::string_view(source).substr(0, std::min<std::size_t>(7, source.size())));
        const std::string alpha = source.size() > 7 ? source.substr(7) : std::string();
        if (rgb == "#000000" || rgb == "#ffffff") {
            // Black or white may be the foreground colour, which follows the
            // background: both must come out alike on the new one.
            if (!agree(display_color("#000000" + alpha, to)) || !agree(display_color("#ffffff" + alpha, to)))
                return std::nullopt;
        } else if (!agree(display_color(source, to))) {
            return std::nullopt;
        }
    }
    return answer;
}

// The kept mark joins any sources already noted for the same shown colour, and that one mark is
// enough to make recoloured give up.
void note_kept_color(std::string_view color, std::string_view background) {
    shown_from().note(background, color, ShownFrom::KEPT);
}

std::size_t display_color_cache_size() { return cache().size(); }

} // namespace pelmio
