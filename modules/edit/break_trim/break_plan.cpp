/*
 * Plans how an entity is broken: which stretch goes and which pieces replace it. Positions are
 * lengths along the curve, and a Span runs forward from its first to its second value, so on a
 * closed curve it may pass the start point. A click plan goes from cut positions to the span
 * around the click and then to the remaining pieces; a two-point plan takes the span from the
 * projected points, or splits without removing anything when they coincide. A refusal returns no
 * plan but a reason.
 */
#include "modules/edit/break_trim/break_plan.h"

#include <algorithm>
#include <cmath>

#include "dxf/math/angles.h"
#include "modules/edit/break_trim/intersect.h"

namespace pelmio::break_trim {

namespace {

/// A cluster of positions within tol keeps its smallest member.
std::vector<double> unique_positions(std::vector<double> positions, double length, double tol) {
    for (double& s : positions) s = std::clamp(s, 0.0, length);
    std::sort(positions.begin(), positions.end());
    std::vector<double> out;
    // Each position is compared with the last one kept, not with its neighbour: with tol 1, the
    // values 0, 0.8, 1.5 leave 0 and 1.5.
    for (double s : positions)
        if (out.empty() || s > out.back() + tol) out.push_back(s);
    return out;
}

Plan plan_pieces(const dxf::Entity& entity, const Curve& curve, const std::vector<Curve>& pieces,
           std::optional<Span> span) {
    Plan plan{{}, 0.0, span, curve};
    const dxf::DxfAttribs attribs = carry_attribs(entity);
    // A piece for which piece_spec gives no recipe is left out of the plan.
    for (const Curve& piece : pieces)
        if (std::optional<dxf::Recipe> r = piece_spec(piece, attribs)) plan.specs.push_back(std::move(*r));
    if (span) {
        const auto [s0, s1] = *span;
        // On a closed curve of length 10 the span (8, 3) passes the start and removes 10 − 8 + 3 =
        // 5; equal ends count as the whole loop.
        plan.removed = curve.closed() && s1 <= s0 ? curve.length() - s0 + s1 : s1 - s0;
    }
    return plan;
}

} // namespace

std::vector<double> cut_positions(const Curve& curve, const std::vector<CurvePiece>& cutters, std::optional<double> tol,
                                  const CurveIndex* index) {
    const double t = tol.value_or(auto_tol(curve));
    std::optional<CurveIndex> own;
    // An index made for another curve would give wrong segment numbers, so a local one replaces
    // it.
    if (!index || !index->curve().same_as(curve)) {
        own.emplace(curve, t);
        index = &*own;
    }
    const std::vector<CurvePiece>& segs = curve.segs();
    const std::vector<double>& cum = curve.cum();
    std::vector<double> found;
    for (const CurvePiece& cutter : cutters) {
        if (!(cutter.length() > 0)) continue;
        for (std::size_t i : index->near(cutter.bbox(), t)) {
            // Adding cum[i] turns the place within segment i into a position along the whole
            // curve.
            for (const Vec2& p : seg_intersections(segs[i], cutter, t)) found.push_back(cum[i] + segs[i].project(p).t);
        }
    }
    const double length = curve.length();
    std::vector<double> out = unique_positions(std::move(found), length, t);
    // Cuts on both sides of the start point are one crossing: with length 100 and t 0.01, 0.002
    // and 99.995 lie 0.007 apart, so the last is dropped.
    if (curve.closed() && out.size() >= 2 && out.front() + length - out.back() <= t) out.pop_back();
    if (curve.closed() && !out.empty() && length - out.back() <= t) {
        // A remaining cut just before the end is moved to the equivalent position 0, which breaks
        // the order until the sort.
        out.back() = 0.0;
        std::sort(out.begin(), out.end());
    }
    return out;
}

std::optional<Span> span_by_click(const Curve& curve, const std::vector<double>& cuts, double s_click,
                                  std::optional<double> tol) {
    const double length = curve.length();
    if (cuts.empty() || length <= 0) return std::nullopt;
    // The cut positions come sorted; the last one ≤ s and the first one > s bound the span.
    const auto bounds = [&](double s) {
        const auto above = std::upper_bound(cuts.begin(), cuts.end(), s);
        return std::pair<std::optional<double>, std::optional<double>>{
            above == cuts.begin() ? std::nullopt : std::optional<double>(*(above - 1)),
            above == cuts.end() ? std::nullopt : std::optional<double>(*above)};
    };
    if (curve.closed()) {
        // One cut cannot bound a stretch of a loop.
        if (cuts.size() < 2) return std::nullopt;
        double s = std::fmod(s_click, length);
        if (s < 0) s += length;
        const auto [below, above] = bounds(s);
        // With cuts 20 and 70 on a length of 100, a click at 10 has no cut below it and gives (70,
        // 20), across the start point.
        return Span{below.value_or(cuts.back()), above.value_or(cuts.front())};
    }
    // Keeps the click off the ends, where a cut lying on the end would otherwise give an empty
    // span. The quarter-length limit keeps the clamp's bounds in order on very short curves.
    const double lim = std::min(tol.value_or(auto_tol(curve)), length / 4.0);
    const double s = std::clamp(s_click, lim, length - lim);
    const auto [below, above] = bounds(s);
    return Span{below.value_or(0.0), above.value_or(length)};
}

Span span_by_two_points(const Curve& curve, double sa, double sb) {
    if (!curve.closed()) return {std::min(sa, sb), std::max(sa, sb)};
    // The removed part runs counter-clockwise from the first point to the second whichever way the
    // curve is drawn, so the order of the points matters on a closed curve.
    if (curve.signed_area() >= 0) return {sa, sb};
    return {sb, sa};
}

std::vector<Curve> remove_span(const Curve& curve, double s0, double s1, std::optional<double> tol) {
    const double t = tol.value_or(auto_tol(curve));
    std::vector<Curve> out;
    if (curve.closed()) {
        // What remains of a loop is one piece, from the span's end round to its start.
        Curve rest = curve.sub(s1, s0);
        if (rest.length() > t) out.push_back(std::move(rest));
        return out;
    }
    // Remainders no longer than the tolerance are dropped, so the result can be empty.
    if (s0 > t) out.push_back(curve.sub(0.0, s0));
    if (curve.length() - s1 > t) out.push_back(curve.sub(s1, curve.length()));
    return out;
}

std::optional<std::vector<Curve>> split_at(const Curve& curve, double s, std::optional<double> tol) {
    const double t = tol.value_or(auto_tol(curve));
    if (curve.closed()) {
        if (curve.kind() == "CIRCLE") return std::nullopt;
        // A loop cut at one point stays a single piece that starts and ends there.
        return std::vector<Curve>{curve.sub(s, s)};
    }
    if (s <= t || curve.length() - s <= t) return std::nullopt;
    return std::vector<Curve>{curve.sub(0.0, s), curve.sub(s, curve.length())};
}

std::vector<Vec2> outline(const Curve& curve, double s0, double s1, double step_deg) {
    std::vector<Vec2> out;
    // On a closed curve s1 <= s0 is a valid span across the start point, so only open curves stop
    // here.
    if (!curve.closed() && s1 <= s0) return out;
    const Curve span = curve.sub(s0, s1);
    const double step = std::max(step_deg, 0.5);
    const auto add = [&out](Vec2 p) {
        // Neighbouring segments share an end point, which is added once.
        if (out.empty() || !(out.back() == p)) out.push_back(p);
    };
    for (const CurvePiece& s : span.segs()) {
        if (!s.is_arc()) {
            add(s.p0());
            add(s.p1());
            continue;
        }
        const double steps = std::max(2.0, std::ceil(std::abs(s.sweep()) * 180.0 / dxf::PI / step));
        // A 90° arc with a 5° step gets 18 steps, so 19 points. The finite test and the cap keep
        // the conversion to int within range.
        const int n = std::isfinite(steps) ? static_cast<int>(std::min(steps, 1e6)) : 2;
        for (int k = 0; k <= n; ++k) add(s.point_at(s.length() * k / n));
    }
    return out;
}

PlanOrReason plan_break_by_click(const dxf::Entity& entity, const std::vector<CurvePiece>& cutters, Vec2 click) {
    auto [curve, reason] = curve_from_entity(entity);
    if (!curve) return {std::nullopt, reason};
    const double tol = auto_tol(*curve);
    const std::vector<double> cuts = cut_positions(*curve, cutters, tol);
    const double s = curve->project(click).s;
    const std::optional<Span> span = span_by_click(*curve, cuts, s, tol);
    if (!span) return {std::nullopt, curve->closed() && cuts.size() == 1 ? ONE_CUT_MESSAGE : NO_CUT_MESSAGE};
    return {plan_pieces(entity, *curve, remove_span(*curve, span->first, span->second, tol), span), ""};
}

PlanOrReason plan_break_two_points(const dxf::Entity& entity, Vec2 pa, Vec2 pb) {
    auto [curve, reason] = curve_from_entity(entity);
    if (!curve) return {std::nullopt, reason};
    const double tol = auto_tol(*curve);
    const double sa = curve->project(pa).s;
    const double sb = curve->project(pb).s;
    double gap = std::abs(sa - sb);
    // On a loop the shorter way round counts: positions 1 and 99 of 100 are 2 apart, not 98.
    if (curve->closed()) gap = std::min(gap, curve->length() - gap);
    if (gap <= tol) {
        if (curve->kind() == "CIRCLE") return {std::nullopt, CIRCLE_ONE_POINT_MESSAGE};
        std::optional<std::vector<Curve>> pieces = split_at(*curve, sa, tol);
        // split_at has already accepted closed curves here, so a refusal means the point lies at
        // an end of an open one.
        if (!pieces) return {std::nullopt, END_POINT_MESSAGE};
        return {plan_pieces(entity, *curve, *pieces, std::nullopt), ""};
    }
    const Span span = span_by_two_points(*curve, sa, sb);
    return {plan_pieces(entity, *curve, remove_span(*curve, span.first, span.second, tol), span), ""};
}

} // namespace pelmio::break_trim
