/*
 * Shifts converted model-space geometry so that drawn lengths agree with the dimension values
 * written on the page. Labels paired with dimension geometry become records; long axis-parallel
 * edges are clustered into x and y axes, and a record whose ends fall on two different axes
 * becomes a constraint on their distance. The solver finds new axis positions while discarding
 * values that contradict the drawing, and two displacement fields, one per direction, carry the
 * result to the entities. The records are shared state: the constraint step and the snap fill in
 * their axis indices and measurements. The model space is not touched until the checks on
 * discarded values and on the largest shift have passed.
 */
#include "modules/pdf/vector_dim_snap/vector_dim_snap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <set>
#include <tuple>

#include "core/base/log.h"
#include "core/base/number_format.h"
#include "dxf/document/blocks.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/entities/types.h"
#include "dxf/model/type_ids.h"
#include "modules/pdf/pdf_scale/detail.h"

namespace pelmio::vector_dim_snap {

namespace {

namespace T = dxf::type_ids;
using pdf_scale::detail::median;
using pdf_scale::detail::round_to;

/// Pairings at most this far from the decided scale form the second band.
constexpr double SECOND_BAND = 0.012;
/// Labels of this range take part.
constexpr long long VALUE_MIN = 200, VALUE_MAX = 100000;
/// A record within this many percent of its value after the snap is exact.
constexpr double EXACT_PCT = 0.01;

// The format must hold exactly one floating-point conversion; text beyond 63 characters is cut
// off.
std::string format_fixed(const char* format, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

/// Median and largest size of the given deviations, 4 decimals; none without any.
std::pair<std::optional<double>, std::optional<double>> med_max(const std::vector<double>& devs) {
    if (devs.empty()) return {};
    std::vector<double> sizes;
    sizes.reserve(devs.size());
    for (double d : devs) sizes.push_back(std::abs(d));
    // Has to be found before sizes is moved into the median call.
    const double largest = *std::max_element(sizes.begin(), sizes.end());
    return {round_to(median(std::move(sizes)), 4), round_to(largest, 4)};
}

/// Moves the point `key` of `e` through the fields when the entity has it.
void warp_point(dxf::Entity& e, const dxf::AttrKey& key, const DisplacementField& fx, const DisplacementField& fy, bool only_stored) {
    const dxf::AttrIndex index = key.in(e.schema());
    // With only_stored, a point the entity does not hold is skipped, since writing it back would
    // give the entity an attribute it never had.
    if (!index || (only_stored && !e.has(index))) return;
    const dxf::Vec3 p = e.get_point(index);
    // Each coordinate goes through its own field, so two points with equal x still have equal x
    // afterwards: vertical lines stay vertical and, likewise, horizontal ones stay horizontal.
    e.attribs().set_point(*index, {fx(p.x), fy(p.y), p.z});
}

void warp_points(std::vector<dxf::Vec3>& points, const DisplacementField& fx, const DisplacementField& fy) {
    for (dxf::Vec3& p : points) p = {fx(p.x), fy(p.y), p.z};
}

/// Whether the entity's kind moves, after moving it.
bool warp_entity(dxf::Entity& e, const DisplacementField& fx, const DisplacementField& fy) {
    switch (e.type_id()) {
    case T::LINE:
        warp_point(e, dxf::keys::line.START, fx, fy, false);
        warp_point(e, dxf::keys::line.END, fx, fy, false);
        return true;
    case T::LWPOLYLINE: {
        auto* pl = dynamic_cast<dxf::LWPolyline*>(&e);
        if (!pl) return false;
        // Works on a copy and hands it back whole; only x and y change, so whatever else a vertex
        // carries is kept.
        std::vector<dxf::LwVertex> vertices = pl->vertices();
        for (dxf::LwVertex& v : vertices) {
            v.x = fx(v.x);
            v.y = fy(v.y);
        }
        pl->set_vertices(std::move(vertices));
        return true;
    }
    case T::POLYLINE:
        for (const dxf::EntityPtr& v : e.sub_entities())
            if (v->type_id() == T::VERTEX) warp_point(*v, dxf::keys::vertex.LOCATION, fx, fy, false);
        return true;
    case T::CIRCLE:
    case T::ARC:
    case T::ELLIPSE:
        // Only the centre moves. Radii and ellipse axes keep their size, so a circle stays round
        // even where the field stretches its surroundings.
        warp_point(e, e.type_id() == T::ELLIPSE ? dxf::keys::ellipse.CENTER : dxf::keys::circle_keys(e.type_id()).CENTER,
                   fx, fy, false);
        return true;
    case T::TEXT:
        warp_point(e, dxf::keys::text.INSERT, fx, fy, false);
        // The alignment point is optional, hence moved only when stored; it has to follow the
        // insertion point or the two would drift apart.
        warp_point(e, dxf::keys::text.ALIGN_POINT, fx, fy, true);
        return true;
    case T::MTEXT:
    case T::INSERT:
        warp_point(e, e.type_id() == T::MTEXT ? dxf::keys::mtext.INSERT : dxf::keys::insert.INSERT, fx, fy, false);
        return true;
    case T::POINT:
        warp_point(e, dxf::keys::point.LOCATION, fx, fy, false);
        return true;
    case T::SPLINE: {
        auto* s = dynamic_cast<dxf::Spline*>(&e);
        if (!s) return false;
        warp_points(s->control_points, fx, fy);
        warp_points(s->fit_points, fx, fy);
        return true;
    }
    // Other kinds stay where they are and are not counted as moved.
    default:
        return false;
    }
}

struct Edge {
    double x0, y0, x1, y1;
};

} // namespace

// Signed deviation from the written value before the snap: 1005 measured against 1000 written
// gives +0.5. A value of zero or less has no percentage, which also keeps the division defined.
std::optional<double> VecDimRecord::dev0_pct() const {
    if (value <= 0) return std::nullopt;
    return (measured0 / double(value) - 1.0) * 100.0;
}

// Stays none until the snap has filled in measured1, so records of a refused snap have no figure
// here.
std::optional<double> VecDimRecord::dev1_pct() const {
    if (value <= 0 || !measured1) return std::nullopt;
    return (*measured1 / double(value) - 1.0) * 100.0;
}

VecSnapSummary VecSnapResult::summary() const {
    VecSnapSummary s;
    s.applied = applied;
    s.reason = reason;
    s.n_records = n_records;
    s.n_constraints = n_constraints;
    s.n_axes_x = n_axes_x;
    s.n_axes_y = n_axes_y;
    s.max_shift_mm = round_to(max_shift_mm, 3);
    s.max_shift_paper_mm = round_to(max_shift_paper_mm, 4);
    s.n_inconsistent = static_cast<int>(inconsistent.size());
    s.inconsistent = inconsistent;
    s.residual_med_pct_before = residual_med_pct_before;
    s.residual_max_pct_before = residual_max_pct_before;
    s.residual_med_pct_after = residual_med_pct_after;
    s.residual_max_pct_after = residual_max_pct_after;
    s.n_entities_moved = n_entities_moved;
    s.n_records_exact = n_records_exact;
    return s;
}

std::vector<VecDimRecord> collect_dim_records(const pdf_scale::ScalePage& page, double scale,
                                              const ToWorld& to_world, double fine_tol) {
    std::vector<VecDimRecord> out;
    // Written as a negated comparison so that NaN is refused along with zero and negative scales;
    // the scale is a divisor below.
    if (!(scale > 0) || !std::isfinite(scale)) return out;
    const std::vector<pdf_scale::DimLabel> labels = pdf_scale::collect_dim_texts_ex(page.text(), VALUE_MIN, VALUE_MAX);
    if (labels.empty()) return out;
    const std::vector<pdf_scale::DimPairCandidate> cands = pdf_scale::dim_pair_candidates(labels, page.segments(), true);

    // Per label: the lowest band, then the highest score, then the nearest scale.
    struct Pick {
        const pdf_scale::DimPairCandidate* cand = nullptr;
        int band = 0;
        double d = 0;
    };
    std::vector<Pick> picks(labels.size());
    for (const pdf_scale::DimPairCandidate& c : cands) {
        // A pairing without geometry has no end points to turn into world positions, and the label
        // index is checked because it addresses picks directly.
        if (!c.geometry || c.label < 0 || static_cast<std::size_t>(c.label) >= picks.size()) continue;
        // Relative distance from the decided scale: a pairing at 50.5 against a scale of 50 gives
        // 0.01, which falls in band 1 at the latest, as that band reaches to 0.012.
        const double d = std::abs(c.scale - scale) / scale;
        if (d > fine_tol) continue;
        const int band = d <= INCONSISTENT_TOL_FRAC ? 0 : d <= SECOND_BAND ? 1 : 2;
        Pick& best = picks[static_cast<std::size_t>(c.label)];
        // The score is negated so that a smaller tuple means a higher score. A full tie keeps the
        // candidate met first, so the choice depends only on the order of the candidates.
        if (!best.cand || std::tuple(band, -c.score, d) < std::tuple(best.band, -best.cand->score, best.d))
            best = {&c, band, d};
    }
    for (const Pick& pick : picks) {
        if (!pick.cand) continue;
        const pdf_scale::PairGeometry& g = *pick.cand->geometry;
        const dxf::Vec2 a = to_world(g.x1, g.y1), b = to_world(g.x2, g.y2);
        VecDimRecord r;
        r.value = pick.cand->value;
        // The longer extent decides the direction, and equal extents count as horizontal. Taking
        // the minimum and maximum makes p1 <= p2 whichever way the page geometry ran, so measured0
        // cannot be negative; it is the extent along that direction, not the slanted length.
        if (std::abs(b.y - a.y) <= std::abs(b.x - a.x)) {
            r.orient = "h";
            r.p1 = std::min(a.x, b.x);
            r.p2 = std::max(a.x, b.x);
            r.line_pos = (a.y + b.y) / 2;
        } else {
            r.orient = "v";
            r.p1 = std::min(a.y, b.y);
            r.p2 = std::max(a.y, b.y);
            r.line_pos = (a.x + b.x) / 2;
        }
        r.text = format_thousands(double(r.value), 0);
        r.score = pick.cand->score;
        r.is_span = g.kind != pdf_scale::SpanKind::piece;
        r.measured0 = r.p2 - r.p1;
        out.push_back(std::move(r));
    }
    // Orders horizontal before vertical, then by position. This order carries over to the
    // constraints, where the first of several equal records supplies the label.
    std::stable_sort(out.begin(), out.end(), [](const VecDimRecord& a, const VecDimRecord& b) {
        return std::tie(a.orient, a.line_pos, a.p1) < std::tie(b.orient, b.line_pos, b.p1);
    });
    return out;
}

std::vector<VecDimRecord> collect_dim_records(const pdf_backend::PageAccess& page, double scale,
                                              const ToWorld& to_world, double fine_tol) {
    return collect_dim_records(pdf_scale::ScalePage(page), scale, to_world, fine_tol);
}

AxesMm build_axes_mm(const dxf::BlockLayout& ms, double scale) {
    // Paper tolerances times the scale give world millimetres, the unit of the model space.
    const double lean = AXIS_PARALLEL_TOL_PAPER_MM * scale, shortest = AXIS_MIN_LEN_PAPER_MM * scale;
    std::vector<std::pair<double, double>> xs, ys;
    // A nearly horizontal edge fixes a y position and a nearly vertical one an x position, each
    // taken at the middle of its slight lean and paired with its length. An edge from (0, 100) to
    // (5000, 100.4) adds (100.2, 5000) to ys if 0.4 is within the lean. Slanted and short edges
    // add nothing.
    const auto edge = [&](double x0, double y0, double x1, double y1) {
        const double dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
        if (dy <= lean && dx >= shortest) ys.emplace_back((y0 + y1) / 2, dx);
        else if (dx <= lean && dy >= shortest) xs.emplace_back((x0 + x1) / 2, dy);
    };
    for (const dxf::EntityPtr& e : ms) {
        try {
            if (e->type_id() == T::LINE) {
                const dxf::Vec3 a = e->get_point(dxf::keys::line.START), b = e->get_point(dxf::keys::line.END);
                edge(a.x, a.y, b.x, b.y);
            } else if (e->type_id() == T::LWPOLYLINE) {
                const auto* pl = dynamic_cast<const dxf::LWPolyline*>(e.get());
                if (!pl) continue;
                const std::vector<dxf::LwVertex>& v = pl->vertices();
                for (std::size_t k = 1; k < v.size(); ++k) edge(v[k - 1].x, v[k - 1].y, v[k].x, v[k].y);
                // Bit 1 of the flags marks a closed polyline, whose last side is not stored as a
                // vertex pair; without this step a four-vertex rectangle would lose one of its
                // sides.
                if (v.size() >= 2 && (e->get_int(dxf::keys::lwpolyline.FLAGS, 0) & 1))
                    edge(v.back().x, v.back().y, v.front().x, v.front().y);
            }
        } catch (const std::exception&) {
            log_caught("dim_snap", "an entity could not be read for the axes; it is left out");
        }
    }
    const double tol = AXIS_TOL_PAPER_MM * scale;
    return {dim_constraints::cluster_positions(std::move(xs), tol), dim_constraints::cluster_positions(std::move(ys), tol)};
}

// Ties each record to the two axes nearest its ends and returns one constraint per distinct
// demand. Records are changed in place: those that find their axes get ai, aj and a new measured0,
// the rest keep the values from collection.
std::vector<Constraint> constraints_from_records(std::vector<VecDimRecord>& records, const std::vector<double>& x_axes,
                                                 const std::vector<double>& y_axes, double scale) {
    const double tol = DIM_TO_AXIS_TOL_PAPER_MM * scale;
    std::vector<Constraint> out;
    std::set<std::tuple<char, std::size_t, std::size_t, long long>> seen;
    for (VecDimRecord& r : records) {
        const bool h = r.orient == "h";
        const std::vector<double>& axes = h ? x_axes : y_axes;
        auto i = dim_constraints::nearest_axis(axes, r.p1, tol), j = dim_constraints::nearest_axis(axes, r.p2, tol);
        // An end with no axis in reach, or both ends on the same axis, leaves nothing to solve
        // for. Such a record keeps ai and aj empty and is later measured through the displacement
        // field instead.
        if (!i || !j || *i == *j) continue;
        if (*i > *j) std::swap(i, j);
        r.ai = i;
        r.aj = j;
        // Replaces the dimension's own extent with the distance between the axes, so that the
        // figures before and after the snap are taken between the same two positions.
        r.measured0 = axes[*j] - axes[*i];
        const char letter = h ? 'x' : 'y';
        // The same value between the same axes counts once, however often it is written, yet the
        // repeated record has already received its axes above. Two different values, say 1000 and
        // 1010, between one pair both pass and are left to the solver to sort out.
        if (!seen.emplace(letter, *i, *j, r.value).second) continue;
        Constraint c;
        c.axis = letter;
        c.i = *i;
        c.j = *j;
        // Holds world millimetres here, like the axes, whatever the field's name says.
        c.target_px = double(r.value);
        c.weight = 1.0;
        c.label = r.text;
        out.push_back(std::move(c));
    }
    return out;
}

// Solves for axis positions and discards values that do not fit, in two stages: first those the
// drawing itself contradicts, then one per round among those the solution cannot satisfy. The axes
// come back as given when the first stage alone discards more than the limit. Kept constraints and
// the messages for discarded ones are returned separately.
RobustSolve robust_solve(const std::vector<double>& x_axes, const std::vector<double>& y_axes,
                          std::vector<Constraint> constraints, double scale) {
    RobustSolve out{x_axes, y_axes, {}, {}};
    struct Item {
        Constraint c;
        double tol = 0, drawn = 0, dev0 = 0, rel0 = 0;
        bool dropped = false;
    };
    std::vector<Item> items;
    items.reserve(constraints.size());
    for (Constraint& c : constraints) {
        const std::vector<double>& axes = c.axis == 'x' ? x_axes : y_axes;
        Item it;
        it.drawn = (c.i < axes.size() && c.j < axes.size()) ? axes[c.j] - axes[c.i] : 0.0;
        it.dev0 = it.drawn - c.target_px;
        // The larger of a paper distance and a share of the value, so that short dimensions are
        // not held to less than drawing accuracy and long ones get room in proportion.
        it.tol = std::max(INCONSISTENT_TOL_PAPER_MM * scale, INCONSISTENT_TOL_FRAC * c.target_px);
        it.rel0 = std::abs(it.dev0) / std::max(c.target_px, 1.0);
        it.c = std::move(c);
        items.push_back(std::move(it));
    }
    // Integer division: 8 constraints give a limit of 3, and 3 give a limit of 1, so one misfit is
    // tolerated even in a small set.
    const std::size_t limit = items.size() / 4 + 1;
    std::size_t dropped = 0;
    const auto drop = [&](Item& it) {
        it.dropped = true;
        ++dropped;
        // Drawn length, then its signed difference from the written value: 1000 written and 1012
        // drawn reads 1012mm and +12mm.
        out.inconsistent.push_back(it.c.label + ": 図の実測 " + format_fixed("%.0f", it.drawn) + "mm (" +
                                   format_fixed("%+.0f", it.dev0) + "mm)");
    };
    // A written value the drawing contradicts beyond its tolerance never takes part.
    for (Item& it : items)
        if (std::abs(it.dev0) > it.tol) drop(it);

    if (dropped <= limit) {
        for (std::size_t round = 0; round < limit + 1; ++round) {
            std::vector<Constraint*> xc, yc;
            for (Item& it : items)
                if (!it.dropped) (it.c.axis == 'x' ? xc : yc).push_back(&it.c);
            // Every round starts again from the drawn axes, so a discarded value leaves no trace
            // in the next solution. Passing pointers into items lets the loop below read each
            // constraint's residual; items must not grow while they are in use.
            out.x_axes = dim_constraints::solve_axes(x_axes, xc).axes;
            out.y_axes = dim_constraints::solve_axes(y_axes, yc).axes;
            // Among those still off, the value farthest from what is drawn goes first.
            Item* worst = nullptr;
            for (Item& it : items) {
                if (it.dropped || std::abs(it.c.residual_px) <= it.tol) continue;
                // Ranks by the relative error against the drawing, not by the current residual,
                // because a wrong value also pushes its correct neighbours off. 1000 drawn as 1004
                // (0.004) goes before 5000 drawn as 5010 (0.002). On a tie the earlier one goes.
                if (!worst || it.rel0 > worst->rel0) worst = &it;
            }
            if (!worst) break;
            drop(*worst);
            if (dropped == items.size() || dropped > limit) break;
        }
    }
    for (Item& it : items)
        if (!it.dropped) out.constraints.push_back(std::move(it.c));
    return out;
}

int warp_entities(dxf::BlockLayout& ms, const DisplacementField& fx, const DisplacementField& fy) {
    int moved = 0;
    for (const dxf::EntityPtr& e : ms) {
        try {
            // Counts entities of a kind that can move, including those the fields happen to shift
            // by nothing.
            if (warp_entity(*e, fx, fy)) ++moved;
        } catch (const std::exception&) {
            log_caught("dim_snap", "an entity could not be moved onto the dimensions; it stays where it was");
        }
    }
    return moved;
}

// Runs the whole snap on records already collected. Each early return leaves the model space as it
// was, with applied not set and the reason filled in; the records may have been given axes by
// then.
VecSnapResult snap_modelspace(dxf::BlockLayout& ms, std::vector<VecDimRecord>& records, double scale,
                              double max_shift_paper_mm) {
    VecSnapResult res;
    res.n_records = static_cast<int>(records.size());
    if (records.empty()) {
        res.reason = "no_records";
        return res;
    }
    const AxesMm axes = build_axes_mm(ms, scale);
    res.n_axes_x = static_cast<int>(axes.x.size());
    res.n_axes_y = static_cast<int>(axes.y.size());

    std::vector<Constraint> constraints = constraints_from_records(records, axes.x, axes.y, scale);
    // Gathered after the constraint step on purpose, since that step rewrites measured0.
    std::vector<double> devs;
    for (const VecDimRecord& r : records)
        if (const auto d = r.dev0_pct()) devs.push_back(*d);
    std::tie(res.residual_med_pct_before, res.residual_max_pct_before) = med_max(devs);
    if (constraints.empty()) {
        res.reason = "no_constraints";
        return res;
    }

    // Kept now because the constraints are moved into the solver; repeats were already merged, so
    // it can be smaller than the number of records.
    const std::size_t total = constraints.size();
    RobustSolve solved = robust_solve(axes.x, axes.y, std::move(constraints), scale);
    res.inconsistent = std::move(solved.inconsistent);
    res.constraints = std::move(solved.constraints);
    res.n_constraints = static_cast<int>(res.constraints.size());
    const std::size_t dropped = res.inconsistent.size();
    // Too many contradictions suggest that the pairing or the scale is not to be relied on, so
    // nothing is moved. Three discarded out of eight would read contested(3/8).
    if (double(dropped) > MAX_INCONSISTENT_FRAC * double(total) || res.constraints.empty()) {
        res.reason = "contested(" + std::to_string(dropped) + "/" + std::to_string(total) + ")";
        return res;
    }

    double shift = 0;
    // Relies on the solver returning as many axes as it was given, in the same order.
    for (std::size_t k = 0; k < axes.x.size(); ++k) shift = std::max(shift, std::abs(solved.x_axes[k] - axes.x[k]));
    for (std::size_t k = 0; k < axes.y.size(); ++k) shift = std::max(shift, std::abs(solved.y_axes[k] - axes.y[k]));
    res.max_shift_mm = shift;
    // Back to paper size, so the limit means the same at any scale: 15 mm at scale 50 is 0.3 mm on
    // paper. The figures are set before the check so that a refusal still reports them.
    res.max_shift_paper_mm = shift / scale;
    if (res.max_shift_paper_mm > max_shift_paper_mm) {
        res.reason = "shift_too_large(" + format_fixed("%.2f", res.max_shift_paper_mm) + "mm紙)";
        return res;
    }

    // Only axes that a kept constraint refers to are listed, and an index appears several times
    // when constraints share an axis.
    std::vector<std::size_t> x_involved, y_involved;
    for (const Constraint& c : res.constraints) {
        std::vector<std::size_t>& involved = c.axis == 'x' ? x_involved : y_involved;
        involved.insert(involved.end(), {c.i, c.j});
    }
    const DisplacementField fx(axes.x, solved.x_axes, x_involved), fy(axes.y, solved.y_axes, y_involved);
    res.n_entities_moved = warp_entities(ms, fx, fy);

    devs.clear();
    for (VecDimRecord& r : records) {
        const bool h = r.orient == "h";
        // Records tied to axes are read off the solved positions, the others off the fields at
        // their own ends. Records whose constraint was discarded are included, so the remaining
        // error shows them too.
        if (r.ai && r.aj) {
            const std::vector<double>& now = h ? solved.x_axes : solved.y_axes;
            r.measured1 = now[*r.aj] - now[*r.ai];
        } else {
            const DisplacementField& f = h ? fx : fy;
            r.measured1 = f(r.p2) - f(r.p1);
        }
        if (const auto d = r.dev1_pct()) {
            devs.push_back(*d);
            // The limit of 0.01 percent allows 0.5 mm on a value of 5000.
            if (std::abs(*d) <= EXACT_PCT) ++res.n_records_exact;
        }
    }
    std::tie(res.residual_med_pct_after, res.residual_max_pct_after) = med_max(devs);
    res.applied = true;
    res.reason = "applied";
    return res;
}

// Five fields joined by bars, for example 1|6|0.3000|1|applied. The reason comes last, so cutting
// the text to 250 shortens it and leaves the figures whole.
std::string header_value(const VecSnapResult& r) {
    const std::string text = std::string(r.applied ? "1" : "0") + "|" + std::to_string(r.n_constraints) + "|" +
                             format_fixed("%.4f", r.max_shift_paper_mm) + "|" + std::to_string(r.inconsistent.size()) +
                             "|" + r.reason;
    return pdf_scale::cut_chars(text, 250);
}

} // namespace pelmio::vector_dim_snap
