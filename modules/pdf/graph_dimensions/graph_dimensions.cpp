/*
 * Checks the dimension labels read from a drawing page against the lines drawn there, and repairs
 * digits the reader confused. Each label's text is parsed to whole millimetres, and its box and
 * value drive a search for a dimension line with a tick on either side. Vector lines are tried
 * first, and ticks traced in the ink pixels serve as the fallback. The measured span then marks
 * the label confirmed, corrected, mismatched or unpaired, and a last pass allows for a page
 * printed off scale. The resulting records can afterwards be used to cut the dimension lines out
 * of the line list.
 */
#include "modules/pdf/graph_dimensions/graph_dimensions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <tuple>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "modules/pdf/raster_vectorizer/dim_scale.h"

namespace pelmio::graph_dimensions {

namespace {

// ------------------------------------------------------------ label texts

// The first code point of every run of ten decimal digits (0 to 9) in
// Unicode; OCR engines return full-width and other-script digits alike.
constexpr char32_t DIGIT_ZEROS[] = {
    0x30,    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,   0xC66,
    0xCE6,   0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,  0x1810,  0x1946,
    0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,  0xA8D0,  0xA900,  0xA9D0,
    0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066, 0x110F0, 0x11136, 0x111D0, 0x112F0,
    0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0, 0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x16A60,
    0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8, 0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E950, 0x1FBF0};

/// The value 0 to 9 of a decimal digit of any script, or −1.
int digit_value(char32_t c) {
    // Each run is ten consecutive code points, so the offset from its zero is the value:
    // full-width five is 0xFF15, and 0xFF15 − 0xFF10 gives 5.
    for (const char32_t zero : DIGIT_ZEROS)
        if (c >= zero && c < zero + 10) return static_cast<int>(c - zero);
    return -1;
}

// Takes in more than ASCII blanks, such as the no-break space (0xA0) and the ideographic space
// (0x3000). The label forms are recognised by exact length, so one blank left in would make a good
// label unreadable.
bool is_blank(char32_t c) {
    return c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000 || c == 0x1C || c == 0x1D || c == 0x1E || c == 0x1F;
}

/// Code points of UTF-8 text; a broken byte stands for itself.
std::u32string code_points(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto lead = static_cast<unsigned char>(s[i]);
        // The lead byte gives the number of continuation bytes. Full-width "1" is EF BC 91: 0xEF
        // means two more, its low four bits give 0xF, and shifting in 0x3C and 0x11 yields 0xFF11.
        int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        // A sequence cut off by the end of the text is taken byte by byte, which keeps the reads
        // below inside the string.
        if (i + static_cast<std::size_t>(extra) >= s.size()) extra = 0;
        char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// Inverse of code_points for well-formed text. A broken byte that was kept as a code point from
// 0x80 to 0xFF comes back as two bytes, not as the original one.
std::string utf8_of(const std::u32string& s) {
    std::string out;
    for (const char32_t c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

/// The label without any blank.
std::u32string compact(std::string_view label) {
    std::u32string s = code_points(label);
    std::erase_if(s, is_blank);
    return s;
}

/// The value of a run of decimal digits, or −1 when one is not a digit.
int digits_value(const std::u32string& s, std::size_t from, std::size_t count) {
    // Callers keep the range inside the string and pass at most five digits, so the value stays
    // below 100000 and cannot overflow.
    int v = 0;
    for (std::size_t k = from; k < from + count; ++k) {
        const int d = digit_value(s[k]);
        if (d < 0) return -1;
        v = v * 10 + d;
    }
    return v;
}

/// "d,ddd"-style: (thousands, separator, remainder) when `s` is one.
struct SepForm {
    int thousands = 0;
    char32_t sep = U',';
    int rest = 0;
};
std::optional<SepForm> sep_form(const std::u32string& s) {
    // One to three digits, a separator and exactly three digits make 5 to 7 characters, so the
    // separator can only sit fourth from the end. "2,275" has its head at index 1 and gives 2 and
    // 275.
    if (s.size() < 5 || s.size() > 7) return std::nullopt;
    const std::size_t head = s.size() - 4;
    const char32_t sep = s[head];
    // A point counts as a thousands separator just like a comma: "2.275" means 2275, not a decimal
    // fraction.
    if (sep != U',' && sep != U'.') return std::nullopt;
    const int thousands = digits_value(s, 0, head), rest = digits_value(s, head + 1, 3);
    if (thousands < 0 || rest < 0) return std::nullopt;
    return SepForm{thousands, sep, rest};
}

// Two to five digits without a separator, so 10 to 99999. A leading zero such as "05" is refused.
std::optional<int> plain_form(const std::u32string& s) {
    // The leading digit is one of the ASCII digits 1 to 9; the others may be
    // of any script.
    if (s.size() < 2 || s.size() > 5 || s[0] < U'1' || s[0] > U'9') return std::nullopt;
    const int v = digits_value(s, 0, s.size());
    if (v < 0) return std::nullopt;
    return v;
}

/// Look-alike digits, in the order the confusion pairs list them.
const std::vector<char>& alternatives_of(char digit) {
    // Built once on first use, with each pair entered in both directions. '0' therefore maps to 6,
    // 9, 8 in that order, and the order matters because some callers take the first reading that
    // fits. The argument must be an ASCII digit, since it indexes the table directly.
    static const std::array<std::vector<char>, 10> table = [] {
        std::array<std::vector<char>, 10> t;
        constexpr std::pair<char, char> pairs[] = {{'2', '3'}, {'5', '6'}, {'8', '3'}, {'0', '6'},
                                                   {'1', '7'}, {'9', '0'}, {'4', '1'}, {'8', '0'}};
        for (const auto& [a, b] : pairs) {
            t[static_cast<std::size_t>(a - '0')].push_back(b);
            t[static_cast<std::size_t>(b - '0')].push_back(a);
        }
        return t;
    }();
    return table[static_cast<std::size_t>(digit - '0')];
}

// ------------------------------------------------------------ geometry

bool is_h(const LinePrim& l) { return std::abs(l.p0.y - l.p1.y) < 1e-6; }
bool is_v(const LinePrim& l) { return std::abs(l.p0.x - l.p1.x) < 1e-6; }

/// An axis-parallel line seen along its own direction.
struct AxisLine {
    double pos = 0.0;
    double s0 = 0.0;
    double s1 = 0.0;
};

/// The exactly horizontal (along x) or vertical (along y) lines, sorted by position.
std::vector<AxisLine> axis_lines(const std::vector<LinePrim>& lines, bool horizontal) {
    std::vector<AxisLine> out;
    for (const LinePrim& l : lines) {
        // Sloping lines are dropped. A zero-length line passes both tests and so appears in the
        // horizontal and the vertical list.
        if (horizontal ? !is_h(l) : !is_v(l)) continue;
        if (horizontal) out.push_back({l.p0.y, std::min(l.p0.x, l.p1.x), std::max(l.p0.x, l.p1.x)});
        else out.push_back({l.p0.x, std::min(l.p0.y, l.p1.y), std::max(l.p0.y, l.p1.y)});
    }
    // pos_range searches these lists by bisection and depends on this order.
    std::stable_sort(out.begin(), out.end(), [](const AxisLine& a, const AxisLine& b) { return a.pos < b.pos; });
    return out;
}

/// Indexes of the sorted lines with a position in [lo, hi].
std::pair<std::size_t, std::size_t> pos_range(const std::vector<AxisLine>& v, double lo, double hi) {
    const auto first = std::lower_bound(v.begin(), v.end(), lo, [](const AxisLine& l, double p) { return l.pos < p; });
    const auto last = std::upper_bound(first, v.end(), hi, [](double p, const AxisLine& l) { return p < l.pos; });
    // The pair is half-open: the second index is one past the last match, and equal indexes mean
    // no line.
    return {static_cast<std::size_t>(first - v.begin()), static_cast<std::size_t>(last - v.begin())};
}

// Rounds to a tenth of a pixel, so that a tick found both as a line end and as a crossing line
// becomes one separator: 100.02 and 100.04 both turn into 100.0.
double round1(double v) { return std::nearbyint(v * 10.0) / 10.0; }

/// The label seen along its dimension.
struct LabelFrame {
    double centre_along = 0.0;
    double centre_across = 0.0;
    double start = 0.0;
    double end = 0.0;
    double thickness = 0.0;
};
// Maps the box (x0, y0, x1, y1) to along and across, so the search needs no separate code for
// vertical labels. Box {100, 40, 160, 60} with rot 0 gives centre 130 along and 50 across, start
// 100, end 160 and thickness 20; any other rot swaps the axes.
LabelFrame frame_of(const std::array<int, 4>& b, int rot) {
    const double cx = (b[0] + b[2]) / 2.0, cy = (b[1] + b[3]) / 2.0;
    if (rot == 0) return {cx, cy, static_cast<double>(b[0]), static_cast<double>(b[2]), static_cast<double>(b[3] - b[1])};
    return {cy, cx, static_cast<double>(b[1]), static_cast<double>(b[3]), static_cast<double>(b[2] - b[0])};
}

// Finds candidate tick positions left and right of a label, one bracket per dimension line near
// it, nearest line first. `along` holds the lines parallel to the label, `cross` those at right
// angles, and both must be sorted by position. An expected length of 0 or less switches off the
// narrowing, chaining and far reach below.
std::vector<Bracket> brackets_of(const std::vector<AxisLine>& along, const std::vector<AxisLine>& cross,
                                 const LabelFrame& f, double expected_px) {
    std::vector<Bracket> out;
    const double th = f.thickness;
    std::vector<std::size_t> cands;
    const auto [c0, c1] = pos_range(along, f.centre_across - DIM_LINE_DIST_FACTOR * th,
                                    f.centre_across + DIM_LINE_DIST_FACTOR * th);
    for (std::size_t i = c0; i < c1; ++i) {
        const AxisLine& l = along[i];
        const bool covers = l.s0 - 6.0 <= f.centre_along && f.centre_along <= l.s1 + 6.0;
        // Accepts a line that stops short of the text or starts after it, as when the label
        // interrupts its dimension line. With a thickness of 20, the line's end may lie up to 30
        // pixels from the label's edge.
        const bool beside = std::abs(l.s1 - f.start) <= 1.5 * th || std::abs(l.s0 - f.end) <= 1.5 * th;
        if (covers || beside) cands.push_back(i);
    }
    if (cands.empty()) return out;

    // Already sorted by position: collinear pieces form one group.
    std::vector<std::vector<std::size_t>> groups;
    for (const std::size_t i : cands) {
        // Compared with the first member of the group, not the last, so a series of small steps
        // cannot drift into one wide group.
        if (!groups.empty() && std::abs(along[i].pos - along[groups.back().front()].pos) <= DIM_COLLINEAR_PX)
            groups.back().push_back(i);
        else groups.push_back({i});
    }

    // Separators between the cuts are ignored, because strokes under or right beside the text are
    // more likely glyphs than ticks.
    double left_cut = f.start - DIM_GUARD_PX, right_cut = f.end + DIM_GUARD_PX;
    if (expected_px > 0.0 && expected_px < (f.end - f.start) + 2.0 * DIM_GUARD_PX) {
        // The label is wider than its span: its ticks hide under the text.
        left_cut = right_cut = f.centre_along;
    }
    // Reach measured from the label's centre, not from a tick: a label may sit near one end of its
    // span, so almost the whole length can lie on one side. An expected 400 pixels gives a reach
    // of 460.
    const double far = expected_px > 0.0 ? 1.15 * expected_px : 0.0;

    for (std::vector<std::size_t>& group : groups) {
        double sum = 0.0, lo = along[group.front()].s0, hi = along[group.front()].s1;
        for (const std::size_t i : group) {
            sum += along[i].pos;
            lo = std::min(lo, along[i].s0);
            hi = std::max(hi, along[i].s1);
        }
        // Fixed before the chaining below, so pieces added later widen the extent but do not move
        // the line's position.
        const double pl = sum / static_cast<double>(group.size());
        if (expected_px > 0.0) {
            // Chain the collinear pieces beyond the candidates, so the far tick
            // of a long overall dimension is found from the piece at the label.
            const auto [g0, g1] = pos_range(along, pl - DIM_COLLINEAR_PX, pl + DIM_COLLINEAR_PX);
            std::vector<bool> in(g1 - g0, false);
            for (const std::size_t i : group)
                if (i >= g0 && i < g1) in[i - g0] = true;
            // Repeats until nothing is added, because the pieces are ordered by position across
            // the line, not along it. A distant piece may connect only after a later one has
            // closed the gap, and `in` keeps each from being added twice.
            for (bool grown = true; grown;) {
                grown = false;
                for (std::size_t i = g0; i < g1; ++i) {
                    if (in[i - g0]) continue;
                    const AxisLine& l = along[i];
                    if (l.s0 > hi + DIM_CHAIN_GAP_PX || l.s1 < lo - DIM_CHAIN_GAP_PX) continue;
                    in[i - g0] = true;
                    group.push_back(i);
                    lo = std::min(lo, l.s0);
                    hi = std::max(hi, l.s1);
                    grown = true;
                }
            }
        }
        // The ends of the pieces count as separators too, so a span can be found where no crossing
        // tick was drawn or recognised.
        std::vector<double> seps;
        for (const std::size_t i : group) {
            seps.push_back(round1(along[i].s0));
            seps.push_back(round1(along[i].s1));
        }
        double w0 = lo - 8.0, w1 = hi + 8.0;
        if (far > 0.0) {
            w0 = std::min(w0, f.centre_along - far);
            w1 = std::max(w1, f.centre_along + far);
        }
        const auto [x0, x1] = pos_range(cross, w0, w1);
        for (std::size_t i = x0; i < x1; ++i) {
            const AxisLine& c = cross[i];
            // A long crossing line is given its own tolerance for ending short of the dimension
            // line, separate from that of a short tick.
            const double touch = c.s1 - c.s0 >= DIM_TICK_LONG_PX ? DIM_TOUCH_LONG_PX : DIM_TOUCH_PX;
            if (c.s0 - touch <= pl && pl <= c.s1 + touch) seps.push_back(round1(c.pos));
        }
        // Sorting and removing duplicates lets the loops below walk outwards from the label, and
        // keeps repeats from using up the DIM_NCAND places.
        std::sort(seps.begin(), seps.end());
        seps.erase(std::unique(seps.begin(), seps.end()), seps.end());

        Bracket b{pl, {}, {}, std::abs(pl - f.centre_across)};
        // Left: below the cut, nearest first; the nearest few, and with a far
        // reach every one within it.
        int taken = 0;
        for (auto it = std::lower_bound(seps.begin(), seps.end(), left_cut); it != seps.begin();) {
            --it;
            // Distances only grow from here on, so the first separator that fails both tests ends
            // the walk.
            if (taken < DIM_NCAND || (far > 0.0 && f.centre_along - *it <= far)) b.left.push_back(*it);
            else break;
            ++taken;
        }
        taken = 0;
        for (auto it = std::upper_bound(seps.begin(), seps.end(), right_cut); it != seps.end(); ++it) {
            if (taken < DIM_NCAND || (far > 0.0 && *it - f.centre_along <= far)) b.right.push_back(*it);
            else break;
            ++taken;
        }
        out.push_back(std::move(b));
    }
    // best_pair relies on the nearest line coming first; the stable sort keeps lines at equal
    // distance in order of position.
    std::stable_sort(out.begin(), out.end(), [](const Bracket& a, const Bracket& b) { return a.distance < b.distance; });
    return out;
}

// ------------------------------------------------------------ measuring

struct Measurement {
    // Signed relative error of the measured length against the value tried: 0.01 means the drawing
    // is 1 % longer than the label says. `a`, `b` and `pl` are pixels along and across the label's
    // direction.
    double dev = 0.0;
    double a = 0.0;
    double b = 0.0;
    double pl = 0.0;
    const char* source = "vector";
};

/// Everything one page's pairing measures against.
class Pairer {
public:
    // Sorts the page's lines once for all labels. The ink is held by reference and must outlive
    // this object.
    Pairer(const std::vector<LinePrim>& lines, const DimInk& ink, double dpi, double px_to_mm)
        : h_(axis_lines(lines, true)), v_(axis_lines(lines, false)), ink_(ink), dpi_(dpi), k_(px_to_mm) {}

    /// A new label: the ticks traced in its pixels do not depend on the
    /// value tried, so they are traced at most once per label.
    void start_label() { span_.reset(); }

    // Finds the span that best matches `value`, which must be above zero because it divides the
    // deviation. Vector lines come first; the pixels are consulted only when no vector pair is
    // accepted. The value also steers which separators are collected, so a different reading can
    // yield a different span.
    std::optional<Measurement> measure(const DimTextItem& item, int value, double min_support) {
        const LabelFrame f = frame_of(item.bbox, item.rot);
        const bool upright = item.rot == 0;
        const std::vector<Bracket> brackets =
            brackets_of(upright ? h_ : v_, upright ? v_ : h_, f, static_cast<double>(value) / k_);
        const auto accept = [&](double pl, double a, double b) { return support(pl, a, b, upright) >= min_support; };
        if (std::optional<Measurement> m = best_pair(brackets, value, accept)) return m;
        if (ink_.raw().empty()) return std::nullopt;
        if (!span_) span_ = pixel_span(item);
        const std::optional<std::array<double, 3>>& span = *span_;
        if (!span) return std::nullopt;
        // With 5 mm per pixel, a span of 200 pixels measures 1000 mm; tried against 1010 that
        // gives −10 / 1010, about −0.0099.
        const double dev = (((*span)[1] - (*span)[0]) * k_ - value) / value;
        if (std::abs(dev) > DIM_SEARCH_WIN) return std::nullopt;
        return Measurement{dev, (*span)[0], (*span)[1], (*span)[2], "pixel"};
    }

private:
    template <class Accept>
    std::optional<Measurement> best_pair(const std::vector<Bracket>& brackets, int value, const Accept& accept) const {
        const auto best_in = [&](const Bracket& br, double tol, std::optional<Measurement>& best) {
            for (const double a : br.left)
                for (const double b : br.right) {
                    const double dev = ((b - a) * k_ - value) / value;
                    // The cheap comparisons run first, because `accept` samples the ink. Only a
                    // strictly smaller deviation replaces the best, so on a tie the pair found
                    // first stays.
                    if (std::abs(dev) > tol || (best && std::abs(dev) >= std::abs(best->dev))) continue;
                    if (accept(br.line_pos, a, b)) best = Measurement{dev, a, b, br.line_pos, "vector"};
                }
        };
        // The label's own line decides when it has a close pair: a parallel
        // chain nearby sharing the separators cannot win by a hair.
        for (const Bracket& br : brackets) {
            std::optional<Measurement> best;
            best_in(br, DIM_CONFIRM_TOL, best);
            if (best) return best;
        }
        // No line had a close pair, so all brackets now compete within the wider window and the
        // smallest deviation wins, whatever the distance to the label.
        std::optional<Measurement> best;
        for (const Bracket& br : brackets) best_in(br, DIM_SEARCH_WIN, best);
        return best;
    }

    // Share of 41 evenly spaced points from `a` to `b`, both ends included, that have ink close
    // by; 33 hits give about 0.80. It rejects pairs of ticks with no line drawn between them.
    double support(double pl, double a, double b, bool upright) const {
        const cv::Mat& raw = ink_.raw();
        // Without an ink image there is nothing to contradict the vector lines, so every pair
        // passes.
        if (raw.empty()) return 1.0;
        const double lo = std::min(a, b), hi = std::max(a, b);
        int near = 0;
        for (int i = 0; i <= 40; ++i) {
            const double t = lo + (hi - lo) * i / 40.0;
            const double x = std::nearbyint(upright ? t : pl), y = std::nearbyint(upright ? pl : t);
            // Points outside the image still count in the 41, so a span that runs off the page
            // loses support.
            if (x < 0 || y < 0 || x >= raw.cols || y >= raw.rows) continue;
            if (ink_.near_ink(static_cast<int>(x), static_cast<int>(y))) ++near;
        }
        return near / 41.0;
    }

    /// (a, b, line position) of the ticks traced in the pixels.
    std::optional<std::array<double, 3>> pixel_span(const DimTextItem& item) const {
        const auto& [x0, y0, x1, y1] = item.bbox;
        if (item.rot == 0) {
            const auto t = raster_vectorizer::measure_dim_ticks(ink_.raw(), cv::Rect(x0, y0, x1 - x0, y1 - y0), dpi_);
            if (!t) return std::nullopt;
            return std::array<double, 3>{double(t->t1), double(t->t2), double(t->line_row)};
        }
        // The tracer is given horizontal text, so a vertical label is measured on the page turned
        // clockwise, where pixel (x, y) lands at (h − 1 − y, x). The box is turned the same way.
        const int h = ink_.raw().rows;
        const auto t =
            raster_vectorizer::measure_dim_ticks(ink_.turned(), cv::Rect(h - 1 - y1, x0, y1 - y0, x1 - x0), dpi_);
        if (!t) return std::nullopt;
        // Turning back reverses the direction along the label, so `t2` supplies the smaller
        // coordinate and must come first to keep a ≤ b.
        return std::array<double, 3>{double(h - 1 - t->t2), double(h - 1 - t->t1), double(t->line_row)};
    }

    std::vector<AxisLine> h_;
    std::vector<AxisLine> v_;
    const DimInk& ink_;
    double dpi_;
    double k_;
    // The outer optional tells whether the pixels were traced for this label, the inner one
    // whether ticks were found. A failed trace is thus remembered and not repeated for each
    // alternative reading.
    std::optional<std::optional<std::array<double, 3>>> span_;
};

// Stores the span in pixels and its length in millimetres; the scale pass and the trimming read
// these fields later.
void set_span(DimRecord& r, const Measurement& m, double k) {
    r.p1 = m.a;
    r.p2 = m.b;
    r.line_pos = m.pl;
    r.measured_mm = (m.b - m.a) * k;
    r.dev = m.dev;
    r.source = m.source;
}

// Turns a record into a corrected one and counts it. `as_read` must not refer to `r.text`, which
// is overwritten here before `as_read` is used for the last time.
void mark_corrected(DimRecord& r, int value, const std::string& as_read, nlohmann::json& stats) {
    r.status = "corrected";
    r.corrected_from = as_read;
    r.text = format_like(value, as_read);
    r.value_mm = value;
    stats["dim_corrected"] = stats["dim_corrected"].get<int>() + 1;
    stats["dim_corrections"].push_back(as_read + "\u2192" + r.text);
}

// Needs at least one value; the caller passes four or more. With an even count it averages the
// middle two.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

} // namespace

// The separated form goes first: "2,275" gives 2 × 1000 + 275 = 2275. Zero can come out of it
// ("0,000"), so callers check for a positive value.
std::optional<int> parse_dim_value(std::string_view text) {
    const std::u32string s = compact(text);
    if (const std::optional<SepForm> sep = sep_form(s)) return sep->thousands * 1000 + sep->rest;
    return plain_form(s);
}

// Writes a value in the style of an existing label: 3005 after "3,006" becomes "3,005", the
// padding keeping the zeros. Values below 1000 and labels without a separator give plain digits.
// The output uses ASCII digits, whatever the label's script.
std::string format_like(int value, std::string_view label) {
    const std::optional<SepForm> sep = sep_form(compact(label));
    if (!sep || value < 1000) return std::to_string(value);
    char rest[8];
    std::snprintf(rest, sizeof rest, "%03d", value % 1000);
    return std::to_string(value / 1000) + (sep->sep == U',' ? "," : ".") + rest;
}

// Lists readings that differ from the label in one digit, best guesses not ranked: the order is
// that of the positions and of the look-alike table. Results are not checked for being valid
// dimensions, so callers parse each one.
std::vector<std::string> digit_alternatives(std::string_view label) {
    const std::u32string s = compact(label);
    std::vector<std::u32string> alts;
    if (!s.empty() && (s[0] == U'.' || s[0] == U',')) {
        // A lost leading digit: ".275" read for "2,275".
        for (char32_t d = U'1'; d <= U'9'; ++d) alts.push_back(d + s);
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        // The look-alike table covers ASCII digits only; digits of other scripts are left as they
        // are.
        if (s[i] < U'0' || s[i] > U'9') continue;
        for (const char alt : alternatives_of(static_cast<char>(s[i]))) {
            std::u32string t = s;
            t[i] = static_cast<char32_t>(alt);
            alts.push_back(std::move(t));
        }
    }
    std::vector<std::string> out;
    std::vector<std::u32string> seen;
    for (std::u32string& a : alts) {
        if (a == s || std::find(seen.begin(), seen.end(), a) != seen.end()) continue;
        out.push_back(utf8_of(a));
        seen.push_back(std::move(a));
    }
    return out;
}

std::vector<Bracket> vector_brackets(const std::vector<LinePrim>& lines, const std::array<int, 4>& bbox, int rot,
                                     double expected_px) {
    const bool upright = rot == 0;
    return brackets_of(axis_lines(lines, upright), axis_lines(lines, !upright), frame_of(bbox, rot), expected_px);
}

DimInk::DimInk(const cv::Mat& ink_raw) {
    if (ink_raw.empty()) return;
    // An 8-bit image is shared, not copied, so its pixels must stay unchanged while this object is
    // in use. Other single-channel types are converted, since the look-ups read bytes.
    if (ink_raw.type() == CV_8UC1) raw_ = ink_raw;
    else if (ink_raw.channels() == 1) ink_raw.convertTo(raw_, CV_8U);
    else std::cerr << "[graph_dimensions] 多チャンネルの墨画像は使わず線の裏付けを省きます\n";
}

bool DimInk::near_ink(int x, int y) const {
    // The pixels within 3.0 of (x, y): the disc the distance to the nearest
    // ink is compared with, checked directly instead of a whole-page
    // distance map (the same verdict, at a fraction of the cost).
    static constexpr std::array<std::array<int, 2>, 29> disc = {{
        {0, 0},  {1, 0},  {-1, 0}, {0, 1},  {0, -1}, {1, 1},   {1, -1},  {-1, 1},  {-1, -1}, {2, 0},
        {-2, 0}, {0, 2},  {0, -2}, {2, 1},  {2, -1},  {-2, 1}, {-2, -1}, {1, 2},   {1, -2},  {-1, 2},
        {-1, -2}, {2, 2}, {2, -2}, {-2, 2}, {-2, -2}, {3, 0},  {-3, 0},  {0, 3},   {0, -3},
    }};
    for (const auto& [dx, dy] : disc) {
        const int px = x + dx, py = y + dy;
        // Neighbours outside the image are skipped, so a point at or beyond the border can be
        // asked about as well.
        if (px < 0 || py < 0 || px >= raw_.cols || py >= raw_.rows) continue;
        if (raw_.at<std::uint8_t>(py, px) != 0) return true;
    }
    return false;
}

const cv::Mat& DimInk::turned() const {
    // The turned page is made only when a vertical label first needs it, and call_once keeps
    // threads sharing this object from building it twice.
    std::call_once(turned_once_, [this] { cv::rotate(raw_, turned_, cv::ROTATE_90_CLOCKWISE); });
    return turned_;
}

Pairing pair_dimensions(const std::vector<LinePrim>& lines, const std::vector<DimTextItem>& items,
                        const cv::Mat& ink_raw, double dpi, double px_to_mm) {
    // An unusable scale yields an empty result anyway, so the image is not converted for it.
    if (!(px_to_mm > 0.0) || !std::isfinite(px_to_mm)) return pair_dimensions(lines, items, DimInk(), dpi, px_to_mm);
    return pair_dimensions(lines, items, DimInk(ink_raw), dpi, px_to_mm);
}

Pairing pair_dimensions(const std::vector<LinePrim>& lines, const std::vector<DimTextItem>& items, const DimInk& ink,
                        double dpi, double px_to_mm) {
    Pairing out;
    nlohmann::json& stats = out.stats;
    // Every numeric label ends in exactly one of confirmed, corrected, mismatch or unpaired, so
    // these four add up to dim_numeric. The keys must exist before `bump` reads them.
    stats = {{"dim_numeric", 0},  {"dim_confirmed", 0}, {"dim_corrected", 0},
             {"dim_mismatch", 0}, {"dim_unpaired", 0},  {"dim_corrections", nlohmann::json::array()}};
    // Written as a negated comparison so that NaN is refused too, as are zero, negative and
    // infinite scales.
    if (!(px_to_mm > 0.0) || !std::isfinite(px_to_mm)) return out;
    Pairer pairer(lines, ink, dpi, px_to_mm);
    const auto bump = [&stats](const char* key) { stats[key] = stats[key].get<int>() + 1; };

    for (const DimTextItem& item : items) {
        const std::optional<int> written = parse_dim_value(item.text);
        // Labels that are not dimensions leave no record, so positions in `records` do not match
        // those in `items`.
        if (!written || *written <= 0) continue;
        bump("dim_numeric");
        // Must come before the first measurement of each label, or the pixel span of the previous
        // one would be reused.
        pairer.start_label();
        DimRecord r;
        r.text = item.text;
        r.value_mm = *written;
        r.orient = item.rot == 0 ? "h" : "v";
        r.bbox = item.bbox;
        const std::vector<std::string> alternatives = digit_alternatives(item.text);
        const std::optional<Measurement> m = pairer.measure(item, *written, DIM_LINE_MIN_SUPPORT);
        if (!m) {
            // The written value finds no span: a reading one confusion away
            // may, and then the geometry vouches for it.
            for (const std::string& alt : alternatives) {
                const std::optional<int> value = parse_dim_value(alt);
                if (!value || *value <= 0) continue;
                const std::optional<Measurement> am = pairer.measure(item, *value, DIM_LINE_MIN_SUPPORT_CORR);
                // The first reading in list order that fits is taken, not the best of them; each
                // one has to find its own span, under its own support threshold.
                if (!am || std::abs(am->dev) > DIM_CORRECT_TOL) continue;
                set_span(r, *am, px_to_mm);
                mark_corrected(r, *value, item.text, stats);
                break;
            }
            if (r.status != "corrected") bump("dim_unpaired");
            out.records.push_back(std::move(r));
            continue;
        }
        // Done before the verdict, because the comparison of alternative readings below needs
        // `measured_mm`.
        set_span(r, *m, px_to_mm);
        if (std::abs(m->dev) <= DIM_CONFIRM_TOL) {
            r.status = "confirmed";
            bump("dim_confirmed");
            out.records.push_back(std::move(r));
            continue;
        }
        // Measured but off: the same span judges the readings one digit away.
        struct Hit {
            double adev;
            int value;
            std::string text;
        };
        std::vector<Hit> hits;
        for (const std::string& alt : alternatives) {
            const std::optional<int> value = parse_dim_value(alt);
            if (!value || *value <= 0) continue;
            // If "2,215" measures 2276 mm, the reading 2275 is off by about 0.0004 and 2245 by
            // about 0.0138, so 2275 comes first.
            const double adev = (*r.measured_mm - *value) / *value;
            if (std::abs(adev) <= DIM_CORRECT_TOL) hits.push_back({adev, *value, alt});
        }
        // Value and text break ties, so the outcome does not depend on the order of the
        // alternatives.
        std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
            return std::make_tuple(std::abs(a.adev), a.value, a.text) <
                   std::make_tuple(std::abs(b.adev), b.value, b.text);
        });
        // With several fitting readings, the best must be more than twice as close as the next.
        // Deviations of 0.002 and 0.005 settle it; 0.002 and 0.003 leave the label a mismatch.
        const bool unique =
            hits.size() == 1 || (hits.size() > 1 && std::abs(hits[0].adev) < 0.5 * std::abs(hits[1].adev));
        if (unique) {
            r.dev = hits[0].adev;
            mark_corrected(r, hits[0].value, item.text, stats);
        } else {
            r.status = "mismatch";
            bump("dim_mismatch");
        }
        out.records.push_back(std::move(r));
    }

    // A page printed slightly off its scale: when the confirmed labels agree
    // on one ratio, mismatches that fit that ratio are confirmed too.
    std::vector<double> ratios;
    // Corrected labels are left out, since their values were themselves chosen to fit the measured
    // geometry.
    for (const DimRecord& r : out.records)
        if (r.status == "confirmed" && r.measured_mm && r.value_mm > 0) ratios.push_back(*r.measured_mm / r.value_mm);
    // With fewer than four confirmed labels, one odd measurement could pass for a page-wide scale
    // error.
    if (ratios.size() >= 4) {
        const double ratio = median(ratios);
        stats["dim_scale_ratio"] = std::nearbyint(ratio * 10000.0) / 10000.0;
        // Below half a percent the scale needs no allowance, and above four percent it is not
        // accepted as a mere printing error.
        if (std::abs(ratio - 1.0) > 0.005 && std::abs(ratio - 1.0) <= 0.04) {
            int rescued = 0;
            for (DimRecord& r : out.records) {
                if (r.status != "mismatch" || !r.measured_mm) continue;
                // At a ratio of 1.02, a label of 1000 measured at 1030 mm becomes about 1009.8, so
                // its deviation drops from 3 % to about 1 %. The stored `measured_mm` stays
                // unscaled; only `dev` is relative to the ratio.
                const double dev2 = (*r.measured_mm / ratio - r.value_mm) / r.value_mm;
                if (std::abs(dev2) > DIM_CONFIRM_TOL) continue;
                r.status = "confirmed";
                r.dev = dev2;
                ++rescued;
            }
            if (rescued > 0) {
                stats["dim_confirmed"] = stats["dim_confirmed"].get<int>() + rescued;
                stats["dim_mismatch"] = stats["dim_mismatch"].get<int>() - rescued;
                stats["dim_rescued_by_scale"] = rescued;
            }
        }
    }
    return out;
}

// Cuts the measured spans of confirmed and corrected labels out of the lines lying on them, and
// returns the remaining lines with the number of lines cut. With a tolerance of 2, a line from 0
// to 500 on a span from 100 to 300 leaves 0–100 and 300–500.
std::pair<std::vector<LinePrim>, int> trim_dim_line_pieces(const std::vector<LinePrim>& lines,
                                                           const std::vector<DimRecord>& records, double tol_px) {
    struct Span {
        bool horizontal;
        double pos, lo, hi;
    };
    std::vector<Span> spans;
    for (const DimRecord& r : records) {
        if ((r.status != "confirmed" && r.status != "corrected") || !r.p1 || !r.p2 || !r.line_pos) continue;
        spans.push_back({r.orient == "h", *r.line_pos, std::min(*r.p1, *r.p2), std::max(*r.p1, *r.p2)});
    }
    std::vector<LinePrim> out;
    out.reserve(lines.size());
    int touched = 0;
    for (const LinePrim& l : lines) {
        const Span* on = nullptr;
        double s0 = 0.0, s1 = 0.0;
        for (const Span& sp : spans) {
            const bool fits = sp.horizontal ? is_h(l) && std::abs(l.p0.y - sp.pos) <= tol_px
                                            : is_v(l) && std::abs(l.p0.x - sp.pos) <= tol_px;
            if (!fits) continue;
            s0 = sp.horizontal ? std::min(l.p0.x, l.p1.x) : std::min(l.p0.y, l.p1.y);
            s1 = sp.horizontal ? std::max(l.p0.x, l.p1.x) : std::max(l.p0.y, l.p1.y);
            // A line that overlaps the span by no more than the tolerance merely meets it end to
            // end and stays whole.
            if (s1 <= sp.lo + tol_px || s0 >= sp.hi - tol_px) continue;
            on = &sp;
            break;
        }
        if (!on) {
            out.push_back(l);
            continue;
        }
        ++touched;
        const auto remnant = [&](double from, double to) {
            // Leftovers shorter than 8 pixels are dropped, so a line entirely inside the span or
            // barely beyond it vanishes but still counts as touched.
            if (to - from < 8.0) return;
            const double pos = on->horizontal ? l.p0.y : l.p0.x;
            // Copying the line first keeps its other attributes; only the end points change, and
            // they now run from the smaller to the larger coordinate.
            LinePrim piece = l;
            piece.p0 = on->horizontal ? dxf::Vec2{from, pos} : dxf::Vec2{pos, from};
            piece.p1 = on->horizontal ? dxf::Vec2{to, pos} : dxf::Vec2{pos, to};
            out.push_back(std::move(piece));
        };
        if (s0 < on->lo - tol_px) remnant(s0, on->lo);
        if (s1 > on->hi + tol_px) remnant(on->hi, s1);
    }
    return {std::move(out), touched};
}

} // namespace pelmio::graph_dimensions
