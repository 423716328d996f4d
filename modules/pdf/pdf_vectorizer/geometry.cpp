/*
 * Maps page points and colours into drawing terms, turns cubic curves into points or fitted
 * circles and arcs, and supplies the angle and tolerance arithmetic for joining lines. The longest
 * path is curves_as_circle_or_arc: it maps control points through ToWorld, flattens each curve,
 * resamples when too few points result, and hands the run to detect_circle_or_arc, which fits a
 * circle and then judges spread and gaps of the angles. The functions share no state; results are
 * returned or appended to the caller's vector.
 */
#include "modules/pdf/pdf_vectorizer/geometry.h"

#include <algorithm>
#include <cmath>

#include "dxf/math/angles.h"

namespace pelmio::pdf_vectorizer {

namespace {


Point geo_mid(const Point& a, const Point& b) { return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5}; }
double geo_cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }
double geo_dist(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Deeper pieces of a curve whose ends differ; each appends its end point.
void flatten_piece(const Point& q0, const Point& q1, const Point& q2, const Point& q3, double tol, int depth,
                   std::vector<Point>& out) {
    const double cx = q3.x - q0.x, cy = q3.y - q0.y;
    const double chord = std::hypot(cx, cy);
    // The division by the chord below needs a length above zero, so a piece whose ends meet stops
    // here.
    if (chord < 1e-9) {
        out.push_back(q3);
        return;
    }
    // Each cross product over the chord length is a control point's distance from the chord line.
    // The two are summed: offsets of 0.03 each give 0.06, which still splits at a tolerance of
    // 0.05.
    const double flatness = (std::abs(geo_cross(q1.x - q0.x, q1.y - q0.y, cx, cy)) +
                             std::abs(geo_cross(q2.x - q0.x, q2.y - q0.y, cx, cy))) /
                            chord;
    // NaN coordinates make the flatness NaN; ending the piece keeps the depth bounded all the same.
    if (!(flatness >= tol) || depth > 12) {
        out.push_back(q3);
        return;
    }
    // De Casteljau halving at t = 0.5: m lies on the curve and ends the left half. Left goes
    // before right so that points come out in curve order, with m appended once.
    const Point a = geo_mid(q0, q1), b = geo_mid(q1, q2), c = geo_mid(q2, q3);
    const Point ab = geo_mid(a, b), bc = geo_mid(b, c);
    const Point m = geo_mid(ab, bc);
    flatten_piece(q0, a, ab, m, tol, depth + 1, out);
    flatten_piece(m, bc, c, q3, tol, depth + 1, out);
}

// Half-to-even rounding whatever rounding mode a caller left behind.
double color_round_half_even(double v) {
    const double r = std::round(v);
    // std::round takes ties away from zero, so ties go through the half: 2.5 gives 1.25, 1, then
    // 2; 3.5 gives 1.75, 2, then 4. Half of a tie is never a tie itself.
    if (std::abs(v - std::trunc(v)) == 0.5) return 2.0 * std::round(v / 2.0);
    return r;
}

} // namespace

Point pt_to_mm_world(double x, double y, double page_height_pt, double scale) {
    return {x * PT_TO_MM * scale, (page_height_pt - y) * PT_TO_MM * scale};
}

Point ToWorld::operator()(double x, double y) const {
    // Rotation comes first because the y flip measures from the height of the page as displayed.
    const PagePoint display = PagePoint{x, y} * rotation;
    return pt_to_mm_world(display.x, display.y, display_height, scale);
}

int color_rgb_to_int(const std::optional<Rgb>& color) {
    if (!color) return 0;
    int word = 0;
    for (const double component : *color) {
        const double v = color_round_half_even(component * 255.0);
        // Clamping precedes the cast, since converting a double outside the int range is
        // undefined. Components 1, 0.5, 0 become 255, 128, 0, hence 0xFF8000.
        const int c = v >= 255.0 ? 255 : v > 0.0 ? static_cast<int>(v) : 0;  // NaN reads as 0
        word = word * 256 + c;
    }
    return word;
}

void flatten_cubic_bezier(const Point& p0, const Point& p1, const Point& p2, const Point& p3, double tol,
                          std::vector<Point>& out) {
    if (std::hypot(p3.x - p0.x, p3.y - p0.y) < 1e-9) {
        out.push_back(p3);
        return;
    }
    // flatten_piece appends only end points, so the start has to be written here.
    out.push_back(p0);
    flatten_piece(p0, p1, p2, p3, tol, 0, out);
}

std::vector<Point> flatten_cubic_bezier(const Point& p0, const Point& p1, const Point& p2, const Point& p3,
                                        double tol) {
    std::vector<Point> out;
    flatten_cubic_bezier(p0, p1, p2, p3, tol, out);
    return out;
}

Point cubic_point(const Point& p0, const Point& p1, const Point& p2, const Point& p3, double t) {
    const double u = 1.0 - t;
    const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
    return {b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x, b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y};
}

std::optional<CircleOrArc> detect_circle_or_arc(std::span<const Point> points, double tol) {
    if (points.size() < 5) return std::nullopt;
    const auto fit = fit_circle_kasa(points);
    if (!fit) return std::nullopt;
    const double r = fit->r;
    // The negated test also refuses a NaN radius.
    if (!(r >= 0.5 && r <= 1e7)) return std::nullopt;
    // The relative limit governs small circles: at r = 10 and tol = 1.5 the residual may reach
    // only 0.3.
    if (fit->max_residual > tol || fit->max_residual > 0.03 * r) return std::nullopt;

    const auto angle_of = [&](const Point& p) { return std::atan2(p.y - fit->cy, p.x - fit->cx); };
    const double a0 = angle_of(points.front());
    double turning = 0.0, previous = a0;
    for (const Point& p : points) {
        const double a = angle_of(p);
        // The remainder keeps a crossing of ±π small: from 170° to −170° counts as +20°, not
        // −340°. The sign of the sum gives the drawing direction.
        turning += std::remainder(a - previous, dxf::TAU);  // each step into −π..π
        previous = a;
    }
    // Angles are measured in the direction the points run. Measured
    // counter-clockwise always, a clockwise arc would read as a lone first
    // point and a gap of most of the turn, and half the arcs of a page (those
    // drawn the other way round) would stay as segments.
    const double direction = turning < 0 ? -1.0 : 1.0;
    std::vector<double> rel;
    rel.reserve(points.size());
    for (const Point& p : points) {
        double d = std::fmod(direction * (angle_of(p) - a0), dxf::TAU);
        // fmod keeps the sign of its dividend, so negative results are shifted into one positive
        // turn.
        if (d < 0) d += dxf::TAU;
        rel.push_back(d);
    }
    std::sort(rel.begin(), rel.end());
    const double span = rel.back() - rel.front();
    double sequential_gap = 0.0;
    for (std::size_t i = 1; i < rel.size(); ++i) sequential_gap = std::max(sequential_gap, rel[i] - rel[i - 1]);
    // Adds the opening between the last and first angle, which matters for a full circle but is
    // natural for an arc.
    const double wrap_gap = std::max(sequential_gap, dxf::TAU - span);

    const bool closed = geo_dist(points.front(), points.back()) < std::max(2 * tol, 0.05 * r);
    if (closed && span * dxf::RAD_TO_DEG > 300.0 && wrap_gap * dxf::RAD_TO_DEG < 90.0) {
        return CircleOrArc{CircleOrArc::Kind::circle, fit->cx, fit->cy, r, 0.0, 0.0};
    }
    // A short arc is hard to tell from a slightly bent line, so spans between 12° and 30° pass
    // only with at least 8 points and a much closer fit.
    const bool tight = points.size() >= 8 && fit->max_residual <= std::min(tol / 2, 0.015 * r);
    const double min_span_deg = tight ? 12.0 : 30.0;
    if (span * dxf::RAD_TO_DEG > min_span_deg && sequential_gap * dxf::RAD_TO_DEG < 40.0) {
        double start = a0 * dxf::RAD_TO_DEG, end = angle_of(points.back()) * dxf::RAD_TO_DEG;
        // Arcs are stored counter-clockwise, so a clockwise run from 90° to 0° becomes start 0°,
        // end 90°.
        if (turning < 0) std::swap(start, end);
        return CircleOrArc{CircleOrArc::Kind::arc, fit->cx, fit->cy, r, start, end};
    }
    return std::nullopt;
}

std::optional<CircleOrArc> curves_as_circle_or_arc(std::span<const std::array<PagePoint, 4>> curves,
                                                   const ToWorld& to_world) {
    if (curves.empty()) return std::nullopt;
    // At 1:100 this gives 2.5 mm and a detection tolerance of 7.5 mm; up to 1:20 the floor of 0.5
    // holds, giving 1.5 mm.
    const double fit_tol = std::max(0.5, CHORD_TOL_MM_PAPER * to_world.scale * 0.5);
    std::vector<Point> points, piece;
    for (const auto& c : curves) {
        piece.clear();
        flatten_cubic_bezier(to_world(c[0]), to_world(c[1]), to_world(c[2]), to_world(c[3]), fit_tol, piece);
        auto first = piece.begin();
        // Flattening appends at least one point, so first is valid. A joint shared with the
        // previous curve is kept once.
        if (!points.empty() && geo_dist(*first, points.back()) <= 1e-6) ++first;
        points.insert(points.end(), first, piece.end());
    }
    if (points.size() < 7) {
        points.clear();
        for (std::size_t i = 0; i < curves.size(); ++i) {
            const auto& c = curves[i];
            const Point w0 = to_world(c[0]), w1 = to_world(c[1]), w2 = to_world(c[2]), w3 = to_world(c[3]);
            // Later curves start at k = 1 to skip the joint: one curve gives 9 points, two give
            // 17.
            for (int k = i == 0 ? 0 : 1; k <= 8; ++k) points.push_back(cubic_point(w0, w1, w2, w3, k / 8.0));
        }
    }
    return detect_circle_or_arc(points, std::max(1.0, 3 * fit_tol));
}

double merge_tol_scale(double scale, bool scale_found) {
    if (std::isnan(scale)) return 1.0;
    const double s = std::max(scale, 1.0);
    // At scale 50 the factor is 1, or 0.5 when no scale was found; at scale 10 it is 0.5 or 0.1.
    double k = std::min(1.0, s / R1_SAFE_SCALE);
    if (!scale_found) k = std::min(k, s / 100.0);
    return k;
}

// Opposite directions give the same angle: −135° becomes 45°, and π becomes 0. A zero-length line
// gives 0.
double line_angle(const Segment& line) {
    // atan2 lies in −π..π, so the remainder modulo π needs one step either way.
    double a = std::atan2(line.b.y - line.a.y, line.b.x - line.a.x);
    if (a < 0) a += dxf::PI;
    if (a >= dxf::PI) a -= dxf::PI;
    if (a >= dxf::PI) a = 0.0;  // a tiny negative angle rounds up to π itself
    return a;
}

double line_angle(const LineRecord& record) { return line_angle(record.line); }

bool angles_collinear(double a, double b, double tol_deg) {
    double d = std::abs(a - b);
    // Expects angles in [0, π), as line_angle returns them. Directions wrap at π: 179.6° and 0.2°
    // differ by 179.4°, which folds to 0.6°.
    if (d > dxf::PI / 2) d = dxf::PI - d;
    return d < tol_deg / dxf::RAD_TO_DEG;
}

} // namespace pelmio::pdf_vectorizer
