/*
 * Builds parallel lines along a chain of points. Both builders clean the points, check that they
 * can carry the shape, turn the justification into signed distances, and let offset_path work out
 * each corner once and place it at every distance. The results are then stripped of repeated
 * points and refused if too few remain. build_multiline uses build_double_line for the two-line
 * case and, for more lines, as the check of points and spacing that has to pass before offset_path
 * runs. Refusals are thrown as DoubleLineError.
 */
#include "modules/draw/double_line/double_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <numeric>

#include "modules/edit/offset_geom/offset_geom.h"

namespace pelmio::double_line {
namespace {

using offset_geom::vec_add;
using offset_geom::vec_cross;
using offset_geom::point_distance;
using offset_geom::vec_scale;
using offset_geom::vec_length;
using offset_geom::vec_sub;

const char* const NOT_A_NUMBER = "点の座標が数ではありません";
const char* const SPACING_NOT_POSITIVE = "間隔は 0 より大きい数を入れてください";
const char* const NO_SPACING = "間隔を入れてください";
// The text spells out the limits, so it has to change together with MIN_COUNT and MAX_COUNT.
const char* const BAD_COUNT = "本数は 2～16 本で指定してください";
const char* const CLOSE_TOO_FEW = "閉じるには、ちがう位置に 3 点以上が必要です";
const char* const CLOSE_COLLINEAR = "点が一直線に並んでいるので閉じられません";
const char* const OPEN_TOO_FEW = "2 線には、ちがう位置に 2 点以上が必要です";
const char* const DOUBLE_COLLAPSED = "この点の並びでは 2 線を作れません";
const char* const WIDTH_TOO_LARGE = "間隔が大きすぎます";
const char* const MULTI_COLLAPSED = "この点の並びではマルチラインを作れません";
const char* const RESULT_TOO_LARGE = "座標が大きすぎます";

/// Points this close are one; the tolerance grows with the coordinates so
/// that a drawing far from the origin still tells its clicks apart.
double same_point_tol(const std::vector<Vec2>& points) {
    // Starting at 1 gives small drawings a floor of about 1e-9; coordinates around 1,000,000 give
    // about 1e-6.
    double largest = 1.0;
    for (const Vec2& p : points) largest = std::max({largest, std::abs(p.x), std::abs(p.y)});
    return 1e-09 + 1e-12 * largest;
}

// The two points must differ, since the length is divided by; clean_points sees to that for
// neighbours in the chain.
Vec2 unit_dir(Vec2 from, Vec2 to) {
    const Vec2 d = vec_sub(to, from);
    return vec_scale(d, 1.0 / vec_length(d));
}

// A quarter turn counter-clockwise, which is what makes positive distances lie to the left of
// travel.
Vec2 left_normal(Vec2 u) { return {-u.y, u.x}; }

/// What one inner vertex gives every line: nothing (a straight run), one
/// mitre point or the two ends of a cut corner. The choice does not depend on
/// the distance, so it is made once for all lines.
struct Corner {
    enum Kind { Straight, Mitre, Cut } kind = Straight;
    Vec2 at;
    /// Mitre: the point of a line at distance d is at + d·dir. Cut: at + d·dir, then at + d·dir2.
    Vec2 dir;
    Vec2 dir2;
};

// a and b are the unit directions into and out of the vertex, so s and c are the sine and cosine
// of the turn.
Corner corner_at(Vec2 at, Vec2 a, Vec2 b) {
    const double s = vec_cross(a, b);
    const double c = a.dot(b);
    // The cosine must be positive too: a chain that doubles back also has a sine near zero, but it
    // has to become a cut corner.
    if (c > 0.0 && std::abs(s) < COLLINEAR_SIN) return {Corner::Straight, at, {}, {}};
    const Vec2 an = left_normal(a);
    const Vec2 bn = left_normal(b);
    // The mitre vector has length sqrt(2 / (1 + c)), so staying under a limit of 10 means 1 + c >
    // 0.02, a turn of up to about 168 degrees. For a right angle from (1, 0) to (0, 1) the vector
    // is (-1, 1), of length 1.41.
    if (1.0 + c > 2.0 / (MITER_LIMIT * MITER_LIMIT)) return {Corner::Mitre, at, vec_scale(vec_add(an, bn), 1.0 / (1.0 + c)), {}};
    return {Corner::Cut, at, an, bn};
}

/// One line per distance, all built from one walk over the points.
std::vector<Line> offset_path(const std::vector<Vec2>& points, bool closed, const std::vector<double>& distances) {
    const std::size_t n = points.size();
    std::vector<Corner> corners;
    corners.reserve(n + 1);
    if (closed) {
        for (std::size_t i = 0; i < n; ++i) {
            // n is added first because i - 1 would wrap around for the unsigned index 0.
            const Vec2& prev = points[(i + n - 1) % n];
            const Vec2& next = points[(i + 1) % n];
            corners.push_back(corner_at(points[i], unit_dir(prev, points[i]), unit_dir(points[i], next)));
        }
    } else {
        // The open ends are corners of their own: moved along their segment's normal.
        const Vec2 first = left_normal(unit_dir(points[0], points[1]));
        // With the plain unit normal as its direction, the end point moves exactly d square to the
        // segment.
        corners.push_back({Corner::Mitre, points[0], first, {}});
        for (std::size_t i = 1; i + 1 < n; ++i)
            corners.push_back(corner_at(points[i], unit_dir(points[i - 1], points[i]), unit_dir(points[i], points[i + 1])));
        const Vec2 last = left_normal(unit_dir(points[n - 2], points[n - 1]));
        corners.push_back({Corner::Mitre, points[n - 1], last, {}});
    }
    // Lines come out in the order of the distances; callers rely on this to know which is
    // leftmost.
    std::vector<Line> lines(distances.size());
    for (std::size_t k = 0; k < distances.size(); ++k) {
        const double d = distances[k];
        Line& line = lines[k];
        line.reserve(corners.size() + 2);
        for (const Corner& corner : corners) {
            if (corner.kind == Corner::Straight) continue;
            line.push_back(vec_add(corner.at, vec_scale(corner.dir, d)));
            if (corner.kind == Corner::Cut) line.push_back(vec_add(corner.at, vec_scale(corner.dir2, d)));
        }
    }
    return lines;
}

// Distinct input points can land on one spot once offset: a 10 by 10 ring moved 5 inwards puts all
// four corners on its centre. Only one is kept, and the caller's minimum then refuses the line.
void dedupe(Line& line, bool closed, double tol) {
    Line kept;
    kept.reserve(line.size());
    for (const Vec2& p : line)
        if (kept.empty() || point_distance(p, kept.back()) > tol) kept.push_back(p);
    if (closed && kept.size() >= 2 && point_distance(kept.back(), kept.front()) <= tol) kept.pop_back();
    line = std::move(kept);
}

// Neither line may be empty; the builders' minimum point counts guarantee that.
std::vector<Cap> end_caps(const Line& left, const Line& right) {
    return {{left.front(), right.front()}, {left.back(), right.back()}};
}

/// The checks of the points a shape needs before any line is built.
void check_shape(const std::vector<Vec2>& points, bool closed, double tol) {
    if (!closed) {
        if (points.size() < 2) throw DoubleLineError(OPEN_TOO_FEW);
        return;
    }
    if (points.size() < 3) throw DoubleLineError(CLOSE_TOO_FEW);
    // The point farthest from the first gives the longest and so steadiest base line; the ring is
    // refused when no point lies more than tol to the side of it. (0,0), (10,0), (5,0) has a
    // widest distance of 0.
    const Vec2 origin = points.front();
    std::size_t far = 0;
    double far_dist = -1.0;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (const double d = point_distance(points[i], origin); d > far_dist) {
            far = i;
            far_dist = d;
        }
    const Vec2 u = unit_dir(origin, points[far]);
    double widest = 0.0;
    for (const Vec2& p : points) widest = std::max(widest, std::abs(vec_cross(u, vec_sub(p, origin))));
    if (widest <= tol) throw DoubleLineError(CLOSE_COLLINEAR);
}

// Finite input is not enough for a finite result, as adding a large distance to a large coordinate
// can overflow.
bool all_finite(const std::vector<Line>& lines) {
    for (const Line& line : lines)
        for (const Vec2& p : line)
            if (!p.is_finite()) return false;
    return true;
}

void check_count(int count) {
    if (count < MIN_COUNT || count > MAX_COUNT) throw DoubleLineError(BAD_COUNT);
}

// The result is a view into the caller's text and lives no longer than it; text of blanks alone
// gives an empty view.
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

} // namespace

// Keys are compared exactly, so a stored number or a key with blanks around it needs
// normalize_justify first.
std::string justify_label(std::string_view key) {
    for (const JustifyLabel& entry : JUSTIFY_LABELS)
        if (key == entry.key) return entry.label;
    return JUSTIFY_LABELS[0].label;
}

std::string normalize_justify(double value) {
    // Checked and truncated as a double: an integer conversion of a huge or
    // infinite value would be undefined.
    if (!std::isfinite(value)) return JUSTIFY_CENTER;
    // 1.9 becomes 1 and gives "left"; 3 or -1 matches no index and gives "center".
    const double index = std::trunc(value);
    if (index == 0.0 || index == 1.0 || index == 2.0) return JUSTIFIES[static_cast<std::size_t>(index)];
    return JUSTIFY_CENTER;
}

std::string normalize_justify(std::optional<std::string_view> value) {
    if (!value) return JUSTIFY_CENTER;
    const std::string_view text = trimmed(*value);
    for (const JustifyLabel& entry : JUSTIFY_LABELS)
        if (text == entry.key || text == entry.label) return entry.key;
    std::string_view digits = text;
    // std::from_chars does not accept a leading plus sign, so "+1" would otherwise fail to parse.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    double number = 0.0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The whole text must be the number: "2.7" goes on and gives "right", while "2mm" gives
    // "center".
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return JUSTIFY_CENTER;
    return normalize_justify(number);
}

// The first distance minus the second is the full width in every case: 150 gives 75 and -75
// centred, 150 and 0 for left, 0 and -150 for right.
std::pair<double, double> side_offsets(double width, std::string_view justify) {
    const std::string key = normalize_justify(justify);
    if (key == JUSTIFY_LEFT) return {width, 0.0};
    if (key == JUSTIFY_RIGHT) return {0.0, -width};
    return {width / 2.0, -width / 2.0};
}

std::vector<Vec2> clean_points(const std::vector<Vec2>& points, bool closed) {
    for (const Vec2& p : points)
        if (!p.is_finite()) throw DoubleLineError(NOT_A_NUMBER);
    // Taken only after the check above, since an infinite coordinate would make the tolerance
    // infinite and merge everything.
    const double tol = same_point_tol(points);
    std::vector<Vec2> kept;
    kept.reserve(points.size());
    for (const Vec2& p : points)
        if (kept.empty() || point_distance(p, kept.back()) > tol) kept.push_back(p);
    if (closed && kept.size() >= 2 && point_distance(kept.back(), kept.front()) <= tol) kept.pop_back();
    return kept;
}

DoubleLineResult build_double_line(const std::vector<Vec2>& points, double width, std::string_view justify,
                                   bool closed, bool caps) {
    // The finiteness test also catches NaN, which would pass the comparison with zero.
    if (!std::isfinite(width) || width <= 0.0) throw DoubleLineError(SPACING_NOT_POSITIVE);
    const std::vector<Vec2> clean = clean_points(points, closed);
    const double tol = same_point_tol(clean);
    check_shape(clean, closed, tol);
    const auto [left_d, right_d] = side_offsets(width, justify);
    std::vector<Line> lines = offset_path(clean, closed, {left_d, right_d});
    // A ring needs three points to enclose anything, an open line two.
    const std::size_t least = closed ? 3 : 2;
    for (Line& line : lines) {
        dedupe(line, closed, tol);
        if (line.size() < least) throw DoubleLineError(DOUBLE_COLLAPSED);
    }
    DoubleLineResult result{std::move(lines[0]), std::move(lines[1]), closed, {}};
    // A ring has no open ends, so asking for caps on one is ignored rather than refused.
    if (caps && !closed) result.caps = end_caps(result.left, result.right);
    return result;
}

// The count is checked first so that count - 1 is at least 1 below. Values beyond the count are
// still checked before being cut off. For four lines, {100, 50} becomes {100, 50, 50}.
std::vector<double> normalize_spacings(const std::vector<double>& spacings, int count) {
    check_count(count);
    for (const double s : spacings)
        if (!std::isfinite(s) || s <= 0.0) throw DoubleLineError(SPACING_NOT_POSITIVE);
    if (spacings.empty()) throw DoubleLineError(NO_SPACING);
    std::vector<double> out(spacings.begin(), spacings.begin() + std::min<std::size_t>(spacings.size(), count - 1));
    out.resize(static_cast<std::size_t>(count - 1), out.back());
    return out;
}

// Starts at the left outer distance and steps right by each spacing: {100, 50} centred gives 75,
// -25, -75.
std::vector<double> line_offsets(const std::vector<double>& spacings, std::string_view justify) {
    const double width = std::accumulate(spacings.begin(), spacings.end(), 0.0);
    std::vector<double> out;
    out.reserve(spacings.size() + 1);
    out.push_back(side_offsets(width, justify).first);
    for (const double s : spacings) out.push_back(out.back() - s);
    return out;
}

MultiLineResult build_multiline(const std::vector<Vec2>& points, double spacing, int count, std::string_view justify,
                                bool closed, bool caps, const std::optional<std::vector<double>>& spacings) {
    check_count(count);
    std::vector<double> gaps;
    bool per_line = false;
    if (spacings) {
        gaps = normalize_spacings(*spacings, count);
        // Equal gaps take the plain path with that one spacing, replacing the spacing argument. A
        // single gap always equals itself, so per_line implies at least three lines.
        per_line = !std::all_of(gaps.begin(), gaps.end(), [&](double s) { return s == gaps.front(); });
        if (!per_line) spacing = gaps.front();
    }
    if (!per_line) {
        // For two lines this is the result. For more, it only checks the points and the spacing,
        // by throwing.
        DoubleLineResult two = build_double_line(points, spacing, justify, closed, caps);
        if (count == 2) return {{std::move(two.left), std::move(two.right)}, two.closed, std::move(two.caps)};
        gaps.assign(static_cast<std::size_t>(count - 1), spacing);
    }
    // Each gap is finite, but their sum may not be: two gaps of 1e308 already overflow.
    const double width = std::accumulate(gaps.begin(), gaps.end(), 0.0);
    // Before the input check of the per-line case, which would refuse an
    // infinite width as a spacing that is not positive.
    if (!std::isfinite(width)) throw DoubleLineError(WIDTH_TOO_LARGE);
    // Called for its exceptions only. offset_path does not check its points and reads the first
    // two of an open chain, so check_shape must have run by now on this path as well.
    if (per_line) build_double_line(points, width, justify, closed, caps);
    const std::vector<Vec2> clean = clean_points(points, closed);
    const double tol = same_point_tol(clean);
    std::vector<Line> lines = offset_path(clean, closed, line_offsets(gaps, justify));
    const std::size_t least = closed ? 3 : 2;
    for (Line& line : lines) {
        dedupe(line, closed, tol);
        if (line.size() < least) throw DoubleLineError(MULTI_COLLAPSED);
    }
    if (!all_finite(lines)) throw DoubleLineError(RESULT_TOO_LARGE);
    MultiLineResult result{std::move(lines), closed, {}};
    // The caps join the two outermost lines, so each spans the full width, not the single gaps.
    if (caps && !closed) result.caps = end_caps(result.lines.front(), result.lines.back());
    return result;
}

} // namespace pelmio::double_line
