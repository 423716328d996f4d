/*
 * Turns a new value for one linear dimension into a plan of edits over the model space. A first
 * walk gathers lines, labels, text heights and dimensions; from these come the scale, the
 * tolerances, the axis models and the constraints that tie dimensions to axes. plan_dimension_edit
 * then sets the weights, solves for new axis positions and walks the model space again, recording
 * old and new states of what moves. The document itself is not changed here. build_model_from_doc
 * shares the first steps and returns the model alone. Entities that throw while being read are
 * logged and skipped, whereas unusable input ends in a UserError.
 */
#include "modules/annotate/dim_drive/dim_drive.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <unordered_map>

#include "core/base/log.h"
#include "core/base/user_error.h"
#include "core/edit/dim_transform.h"
#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/model/type_ids.h"
#include "modules/annotate/dim_drive/dim_text.h"

namespace pelmio::dim_drive {

namespace {

namespace T = dxf::type_ids;
using dim_constraints::DisplacementField;

/// The definition points a planned edit moves, in the order it records them.
const char* const DIM_MOVED_POINTS[] = {"defpoint", "defpoint2", "defpoint3", "text_midpoint"};

bool finite2(dxf::Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool finite3(const dxf::Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

/// Where an entity's own plane faces. An entity facing −Z stores its x
/// mirrored; one on any other plane is left alone.
enum class Facing { Up, Down, Tilted };

// An entity without an extrusion faces up. A direction that is not finite counts as tilted, which
// makes the callers leave the entity's points alone.
Facing facing_of(const dxf::Entity& e) {
    if (!e.has(dxf::keys::common.EXTRUSION)) return Facing::Up;
    const dxf::Vec3 z = e.get_point(dxf::keys::common.EXTRUSION);
    if (!finite3(z)) return Facing::Tilted;
    if (std::abs(z.x) < 1e-9 && std::abs(z.y) < 1e-9) return z.z < 0.0 ? Facing::Down : Facing::Up;
    return Facing::Tilted;
}

/// A TEXT or MTEXT as a label, its text read only when a bay needs naming.
struct LabelRef {
    dxf::Vec2 at;
    // Borrowed from the document, so it is valid only while the document keeps the entity.
    const dxf::Entity* entity = nullptr;
};

/// The text of a TEXT or MTEXT label.
std::string label_text(const dxf::Entity& e) {
    return std::string(e.get_text(e.type_id() == T::MTEXT ? dxf::keys::mtext.TEXT : dxf::keys::text.TEXT));
}

/// Everything the first walk of the model space collects.
struct Gathered {
    std::vector<std::pair<dxf::Vec2, dxf::Vec2>> lines;
    std::vector<LabelRef> labels;
    /// Linear dimensions (kinds 0 and 1) facing +Z.
    std::vector<EntityPtr> dimensions;
    std::vector<double> text_heights;
};

// Each entity is read in its own try block, so one that throws costs only itself and not the whole
// model.
Gathered gather(const dxf::Document& doc) {
    Gathered g;
    const dxf::BlockLayout& ms = doc.modelspace();
    g.lines.reserve(ms.size());
    for (const EntityPtr& e : ms) {
        try {
            switch (e->type_id()) {
            case T::LINE: {
                const dxf::Vec2 a = e->get_point(dxf::keys::line.START).xy(), b = e->get_point(dxf::keys::line.END).xy();
                if (finite2(a) && finite2(b)) g.lines.emplace_back(a, b);
                break;
            }
            case T::TEXT: {
                const Facing f = facing_of(*e);
                const dxf::Vec3 p = e->get_point(dxf::keys::text.INSERT);
                if (f != Facing::Tilted && finite3(p))
                    g.labels.push_back({{f == Facing::Down ? -p.x : p.x, p.y}, e.get()});
                // The height counts even when the label's position was refused above. MTEXT adds
                // no height, in line with estimate_scale_denom, which reads TEXT alone.
                const double h = e->get_double(dxf::keys::text.HEIGHT, 0.0);
                if (std::isfinite(h) && h > 0.0) g.text_heights.push_back(h);
                break;
            }
            case T::MTEXT: {
                // MTEXT keeps its insertion point in world coordinates whatever its plane.
                const dxf::Vec3 p = e->get_point(dxf::keys::mtext.INSERT);
                if (finite3(p)) g.labels.push_back({p.xy(), e.get()});
                break;
            }
            case T::DIMENSION: {
                const int kind = dimtype_kind(*e);
                if ((kind == 0 || kind == 1) && facing_of(*e) == Facing::Up) g.dimensions.push_back(e);
                break;
            }
            default:
                break;
            }
        } catch (const std::exception&) {
            log_caught("dim_drive", "an entity could not be read for the axis model; it is left out");
        }
    }
    return g;
}

// Estimates the drawing's scale denominator from a text height divided by 2.5, first from the
// dimension style's dimtxt, then from the median TEXT height, and falls back to 100. A result
// outside 5 to 2000 is refused and the next source is tried; a dimtxt of 250 gives 100. The
// heights are taken by value because finding the median reorders them.
double denom_from(const dxf::Document& doc, std::vector<double> text_heights) {
    const auto usable = [](double k) { return std::isfinite(k) && k >= 5.0 && k <= 2000.0; };
    try {
        const dxf::DimVarDef* dimtxt = dxf::dimvar_by_name("dimtxt");
        if (const dxf::RowPtr style = doc.table("DIMSTYLE").find("PELMIO_REDRAW"); style && dimtxt) {
            if (const auto v = dxf::dimstyle_row_value(doc, *style, *dimtxt)) {
                // Starting from NAN makes a value of any other type fail usable() and fall through
                // to the median.
                double h = NAN;
                if (const double* d = std::get_if<double>(&*v)) h = *d;
                else if (const std::int64_t* i = std::get_if<std::int64_t>(&*v)) h = static_cast<double>(*i);
                if (usable(h / 2.5)) return h / 2.5;
            }
        }
    } catch (const std::exception&) {
        log_caught("dim_drive", "the clean redraw's dimension style could not be read");
    }
    if (!text_heights.empty()) {
        const std::size_t n = text_heights.size(), mid = n / 2;
        // After this the element at mid is in its sorted place with nothing larger before it, so
        // for an even count the lower middle is the largest of the first half. Heights 200, 250,
        // 300 and 500 give 275, a denominator of 110.
        std::nth_element(text_heights.begin(), text_heights.begin() + static_cast<std::ptrdiff_t>(mid), text_heights.end());
        double median = text_heights[mid];
        if (n % 2 == 0) median = (median + *std::max_element(text_heights.begin(), text_heights.begin() + static_cast<std::ptrdiff_t>(mid))) / 2.0;
        if (usable(median / 2.5)) return median / 2.5;
    }
    return 100.0;
}

/// Python-style remainder: the result has the sign of the divisor.
double floor_mod(double a, double m) { return a - m * std::floor(a / m); }

/// The constraints of the gathered dimensions against the models.
std::vector<DimCon> constraints_of(const Gathered& g, const AxisModel& mx, const AxisModel& my, double dim_tol) {
    // A dimension becomes a constraint only when it has both measured points, a positive value, a
    // level or upright direction and two different axes within dim_tol. The others are passed over
    // without a message, unless reading them throws.
    std::vector<DimCon> out;
    for (const EntityPtr& d : g.dimensions) {
        try {
            const dxf::keys::DimensionKeys& k = dxf::keys::dimension;
            if (!d->has(k.DEFPOINT2) || !d->has(k.DEFPOINT3)) continue;
            const dxf::Vec3 p2 = d->get_point(k.DEFPOINT2), p3 = d->get_point(k.DEFPOINT3);
            if (!finite3(p2) || !finite3(p3)) continue;
            // Opposite directions measure the same thing, so 270 becomes 90. An angle of −0.5
            // becomes 179.5, which is why nearness to 180 is tested as well.
            const double a = floor_mod(d->get_double(k.ANGLE, 0.0), 180.0);
            const std::optional<double> value = dim_value(*d);
            if (!value || !std::isfinite(*value) || *value <= 0.0) continue;
            const AxisModel* model = nullptr;
            double u = 0.0, v = 0.0;
            if (a < 1.0 || std::abs(a - 180.0) < 1.0) model = &mx, u = p2.x, v = p3.x;
            else if (std::abs(a - 90.0) < 1.0) model = &my, u = p2.y, v = p3.y;
            else continue;
            // Taking the smaller coordinate for i makes the order of the two points in the drawing
            // irrelevant: points at 5004 and 12 look up 12 first.
            const auto i = dim_constraints::nearest_axis(model->pos, std::min(u, v), dim_tol);
            const auto j = dim_constraints::nearest_axis(model->pos, std::max(u, v), dim_tol);
            if (!i || !j || *i == *j) continue;
            // Every constraint starts with weight 1.0; plan_dimension_edit later treats any other
            // weight as a sign that the constraint was given a special role. The entity pointer is
            // borrowed and serves as the key for finding the dimension again.
            out.push_back({model->axis, *i, *j, *value, 1.0, std::string(d->get_text(k.TEXT)), d->handle(), d.get(), 0.0});
        } catch (const std::exception&) {
            log_caught("dim_drive", "a dimension could not be tied to the axes; it is left out");
        }
    }
    return out;
}

/// A label worth showing: "<>" only stands for the measurement.
std::string shown_label(const std::string& label) { return label == "<>" ? std::string() : label; }

std::string number_g(double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string signed_whole(double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%+.0f", v);
    return buf;
}

void check_value(double v) {
    // NaN has to be caught first, since it compares false with 0 and would pass the test below.
    if (!std::isfinite(v)) {
        const char* shown = std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
        throw UserError(std::string("寸法値が数値ではありません (") + shown + ") — 0 より大きい数を入力してください");
    }
    if (v <= 0.0)
        throw UserError("寸法値は 0 より大きい数にしてください (入力: " + number_g(v) +
                        ") — 0 や負の値では壁が重なったり反転したりします");
}

/// A point of an entity through the fields, in world coordinates: an entity
/// facing −Z is read with x mirrored and written back the same way.
dxf::Vec2 warp_own(dxf::Vec2 p, bool mirrored, const DisplacementField& fx, const DisplacementField& fy) {
    // For a mirrored entity a stored x of −500 is 500 in the world; if the field takes that to
    // 510, −510 is written back.
    const double sign = mirrored ? -1.0 : 1.0;
    return {sign * fx(sign * p.x), fy(p.y)};
}

/// Records a point move of `key` when the point is there, finite and moves.
void plan_point(EditPlan& plan, const EntityPtr& e, const dxf::AttrKey& key, bool mirrored, const DisplacementField& fx,
                const DisplacementField& fy) {
    if (!e->has(key)) return;
    const dxf::Vec2 old = e->get_point(key).xy();
    if (!finite2(old)) return;
    const dxf::Vec2 moved = warp_own(old, mirrored, fx, fy);
    if (moved.x != old.x || moved.y != old.y) plan.point_moves.push_back({e, std::string(key.name()), moved, old});
}

// Plans the whole polyline or nothing: a single vertex that is not finite leaves it out. The first
// pass only looks for a change above 1e-9, so polylines that stay put are not copied.
void plan_polyline(EditPlan& plan, const EntityPtr& e, bool mirrored, const DisplacementField& fx, const DisplacementField& fy) {
    const auto* pl = dynamic_cast<const dxf::LWPolyline*>(e.get());
    if (!pl) return;
    const std::vector<dxf::LwVertex>& old = pl->vertices();
    bool moved = false;
    for (const dxf::LwVertex& v : old) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y)) return;
        const dxf::Vec2 p = warp_own({v.x, v.y}, mirrored, fx, fy);
        moved = moved || std::abs(p.x - v.x) > 1e-9 || std::abs(p.y - v.y) > 1e-9;
    }
    if (!moved) return;
    // Copying the old vertices first keeps whatever else they carry; only x and y are replaced.
    std::vector<dxf::LwVertex> now = old;
    for (dxf::LwVertex& v : now) {
        const dxf::Vec2 p = warp_own({v.x, v.y}, mirrored, fx, fy);
        v.x = p.x;
        v.y = p.y;
    }
    plan.poly_moves.push_back({e, std::move(now), old});
}

/// What the walk needs to know of each linear dimension.
struct DimInfo {
    /// Its first constraint in the edited direction, when it has one.
    const DimCon* constraint = nullptr;
    bool edited = false;
};

// Plans the points and the text of one linear dimension as a single update. Every finite point
// present is recorded with its old and new place, even if that point stays, but the update is
// added only when some point or the text changes.
void plan_dimension(EditPlan& plan, const EntityPtr& e, const DimInfo& info, double new_value,
                    const std::vector<double>& new_pos, const DisplacementField& fx, const DisplacementField& fy) {
    DimUpdate update{e, {}, {}};
    bool changed = false;
    const dxf::keys::DimensionKeys& dk = dxf::keys::dimension;
    // Must keep the order and length of DIM_MOVED_POINTS, as the same k picks the key here and the
    // name there.
    const dxf::AttrKey* const moved_keys[] = {&dk.DEFPOINT, &dk.DEFPOINT2, &dk.DEFPOINT3, &dk.TEXT_MIDPOINT};
    for (std::size_t k = 0; k < std::size(moved_keys); ++k) {
        if (!e->has(*moved_keys[k])) continue;
        const dxf::Vec3 p = e->get_point(*moved_keys[k]);
        if (!finite3(p)) continue;
        const dxf::Vec3 q{fx(p.x), fy(p.y), p.z};
        update.old_values.emplace(DIM_MOVED_POINTS[k], p);
        update.new_values.emplace(DIM_MOVED_POINTS[k], q);
        changed = changed || q.x != p.x || q.y != p.y;
    }
    // The edited dimension's measured points lie up to the axis tolerance off
    // the axes they were tied to, so the field leaves it a little off the
    // typed value: its two points are set apart by exactly that value, the
    // difference shared by both ends.
    if (info.edited && info.constraint && update.new_values.count("defpoint2") && update.new_values.count("defpoint3")) {
        dxf::Vec3& q2 = std::get<dxf::Vec3>(update.new_values.at("defpoint2"));
        dxf::Vec3& q3 = std::get<dxf::Vec3>(update.new_values.at("defpoint3"));
        double& a = info.constraint->axis == 'x' ? q2.x : q2.y;
        double& b = info.constraint->axis == 'x' ? q3.x : q3.y;
        // dir remembers which point lies on the higher side, so the correction never depends on
        // their order. With points at 0 and 3010 and a typed 3000, the error is −10; the points go
        // to 5 and 3005, exactly 3000 apart.
        const double dir = b >= a ? 1.0 : -1.0, error = new_value - std::abs(b - a);
        if (std::abs(error) > 1e-9) {
            a -= dir * error / 2.0;
            b += dir * error / 2.0;
            changed = true;
        }
    }
    const std::string old_text(e->get_text(dxf::keys::dimension.TEXT));
    std::optional<std::string> text;
    // The edited dimension always gets a new text, shaped after its old one.
    if (info.edited) {
        text = format_like(new_value, old_text);
    } else if (info.constraint && !old_text.empty() && old_text != "<>") {
        const DimCon& c = *info.constraint;
        const double span = new_pos[c.j] - new_pos[c.i];
        if (std::abs(span - c.value) > 0.5) text = format_like(span, old_text);
    }
    if (text) {
        update.new_values.emplace("text", *text);
        update.old_values.emplace("text", old_text);
    }
    // Added last, so an exception thrown further up leaves no half-filled update in the plan.
    if (changed || text) plan.dim_updates.push_back(std::move(update));
}

} // namespace

double estimate_scale_denom(const dxf::Document& doc) {
    std::vector<double> heights;
    for (const EntityPtr& e : doc.modelspace()) {
        if (e->type_id() != T::TEXT) continue;
        const double h = e->get_double(dxf::keys::text.HEIGHT, 0.0);
        if (std::isfinite(h) && h > 0.0) heights.push_back(h);
    }
    return denom_from(doc, std::move(heights));
}

// Returns the axis tolerance first and the dimension-to-axis tolerance second. Both are
// proportional to the denominator k, with the fixed constants as lower bounds.
std::pair<double, double> scale_tolerances_for(double k) {
    return {std::max(AXIS_TOL_MM, AXIS_TOL_PER_SCALE * k), std::max(DIM_TO_AXIS_TOL_MM, DIM_TOL_PER_SCALE * k)};
}

std::pair<double, double> scale_tolerances(const dxf::Document& doc) {
    return scale_tolerances_for(estimate_scale_denom(doc));
}

DocModel build_model_from_doc(const dxf::Document& doc) {
    Gathered g = gather(doc);
    const auto [axis_tol, dim_tol] = scale_tolerances_for(denom_from(doc, std::move(g.text_heights)));
    DocModel model;
    std::tie(model.x, model.y) = build_axis_models(g.lines, axis_tol);
    // The constraints hold indices into the axis positions, so the models must be complete first.
    // It also has to come before g.dimensions is moved away on the next line.
    model.constraints = constraints_of(g, model.x, model.y, dim_tol);
    model.dimensions = std::move(g.dimensions);
    model.labels.reserve(g.labels.size());
    for (const LabelRef& l : g.labels) model.labels.push_back({l.at, label_text(*l.entity)});
    return model;
}

// Parses what the user typed and hands over to the overload for numbers, which checks the range.
// Text that is no number raises a UserError.
EditPlan plan_dimension_edit(const dxf::Document& doc, const EntityPtr& dimension, std::string_view new_value) {
    const std::optional<double> v = parse_typed_number(new_value);
    if (!v) throw UserError("寸法値が数値ではありません ('" + std::string(new_value) + "')");
    return plan_dimension_edit(doc, dimension, *v);
}

// The direction measured by the edited dimension is the only one solved; axes in the other
// direction stay as drawn. Throws a UserError for a bad value, for a dimension tied to no axes and
// for a shift above MAX_SHIFT_MM, and in each case no plan is returned.
EditPlan plan_dimension_edit(const dxf::Document& doc, const EntityPtr& dimension, double new_value) {
    check_value(new_value);
    // First walk: lines, labels and linear dimensions.
    Gathered g = gather(doc);
    const auto [axis_tol, dim_tol] = scale_tolerances_for(denom_from(doc, std::move(g.text_heights)));
    const auto [mx, my] = build_axis_models(g.lines, axis_tol);
    std::vector<DimCon> all = constraints_of(g, mx, my, dim_tol);
    // The match is by object identity, so the caller must pass the entity held by this document's
    // model space; an equal copy is not found.
    const auto target_at = std::find_if(all.begin(), all.end(), [&](const DimCon& c) { return c.entity == dimension.get(); });
    if (!dimension || target_at == all.end())
        throw UserError("この寸法は図面の線 (軸) に対応付けられません — 測点が線上に無いか、水平/垂直寸法ではありません");
    // The new value must be in place before the solve, which takes its target length from the
    // constraint.
    target_at->value = new_value;

    const char axis = target_at->axis;
    const AxisModel& model = axis == 'x' ? mx : my;
    std::vector<DimCon> cons;
    std::size_t target = 0;
    for (std::size_t k = 0; k < all.size(); ++k) {
        if (all[k].axis != axis) continue;
        // The size before the push is the index the edited constraint is about to get in cons.
        if (&all[k] == &*target_at) target = cons.size();
        cons.push_back(std::move(all[k]));
    }
    EditPlan plan;
    // By default the axes up to the lower end of the edited dimension are the ones held more like
    // wall centres, so the anchor is that lower axis.
    std::optional<std::size_t> anchor = cons[target].i;
    // Two cases need a constraint to give way. If the edited dimension is a total, one of its bays
    // takes up the change: with bays of 3000, 3000 and 3000 and a total typed as 9500, one bay
    // should become 3500. If it is a bay, the totals containing it follow: 3200 in one bay should
    // make the total 9200.
    for (const auto& [total, bays] : find_totals(cons)) {
        if (total == target) {
            std::vector<Label> labels;
            labels.reserve(g.labels.size());
            for (const LabelRef& l : g.labels) labels.push_back({l.at, label_text(*l.entity)});
            const std::size_t place = pick_absorber(bays, cons, model, labels);
            DimCon& bay = cons[bays[place]];
            bay.weight = W_ABSORBER;
            const std::string name = shown_label(bay.label);
            // A bay without a label of its own is named by its place in the chain, counted from 1.
            plan.absorber = name.empty() ? "区画" + std::to_string(place + 1) : name;
            // The anchor moves to the lower end of the absorbing bay, since that is where the
            // change is to be taken up.
            anchor = bay.i;
        } else if (std::find(bays.begin(), bays.end(), target) != bays.end()) {
            cons[total].weight = W_ABSORBER;
        }
    }
    // A span dimensioned more than once (above and below the plan, as a
    // redrawn scan keeps them) is one span: the copies of the edited
    // dimension, of the absorbing bay and of a following total give way as
    // those do, or they would pull the span back half-way.
    cons[target].weight = W_TYPED;
    for (DimCon& c : cons) {
        if (&c == &cons[target]) continue;
        for (const DimCon& o : cons)
            if (&o != &c && o.i == c.i && o.j == c.j && o.weight != 1.0) c.weight = std::min(c.weight, W_ABSORBER);
    }
    const dim_constraints::SolvedAxes solved = solve_field(model, cons, anchor);
    for (const DimCon& c : cons) {
        // Constraints with a weight below 1.0 were meant to give way and are not reported. The
        // others are listed when they miss by more than 1 mm or 0.5 % of their value, whichever is
        // larger: 15 mm for 3000, 1 mm for 100.
        if (c.weight < 1.0 || std::abs(c.residual) <= std::max(1.0, 0.005 * c.value)) continue;
        std::string name = shown_label(c.label);
        if (name.empty()) name = std::to_string(static_cast<long long>(c.value));
        plan.inconsistent.push_back(name + ": 残差 " + signed_whole(c.residual) + "mm");
    }
    for (std::size_t k = 0; k < model.pos.size(); ++k) {
        const double shift = std::abs(solved.axes[k] - model.pos[k]);
        plan.max_shift = std::max(plan.max_shift, shift);
        // Shifts up to 0.01 count as rounding noise for the tally, though max_shift still takes
        // them in.
        if (shift > 0.01) ++plan.n_axes_moved;
    }
    if (plan.max_shift > MAX_SHIFT_MM) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.0f", plan.max_shift);
        throw UserError(std::string("変位が大きすぎます (") + buf + "mm) — 入力値を確認してください");
    }
    // No moves or text updates are planned in this case, but the plan still carries the absorber's
    // name and the list of inconsistent dimensions.
    if (plan.n_axes_moved == 0) return plan;

    std::vector<std::size_t> involved;
    involved.reserve(cons.size() * 2);
    for (const DimCon& c : cons) involved.insert(involved.end(), {c.i, c.j});
    // model.pos and solved.axes run in parallel, the drawn and the new position of each axis;
    // involved lists the axes that constraints end on, repeats included.
    const DisplacementField moved(model.pos, solved.axes, involved);
    const DisplacementField fixed;
    const DisplacementField& fx = axis == 'x' ? moved : fixed;
    const DisplacementField& fy = axis == 'x' ? fixed : moved;

    std::unordered_map<const dxf::Entity*, DimInfo> dims;
    dims.reserve(g.dimensions.size());
    for (const EntityPtr& d : g.dimensions) dims.emplace(d.get(), DimInfo{});
    // From here on the map holds pointers into cons, so cons must not be changed until the walk is
    // over.
    for (const DimCon& c : cons) {
        DimInfo& info = dims[c.entity];
        if (!info.constraint) info.constraint = &c;
    }
    dims[dimension.get()].edited = true;

    // Second walk: every entity through the field, whatever its layer.
    for (const EntityPtr& e : doc.modelspace()) {
        try {
            switch (e->type_id()) {
            case T::LINE: {
                const dxf::Vec2 a = e->get_point(dxf::keys::line.START).xy(), b = e->get_point(dxf::keys::line.END).xy();
                if (!finite2(a) || !finite2(b)) break;
                // LINE stores its ends in world coordinates, so no mirroring applies and the
                // fields are used directly.
                const dxf::Vec2 na{fx(a.x), fy(a.y)}, nb{fx(b.x), fy(b.y)};
                if (na.x != a.x || na.y != a.y || nb.x != b.x || nb.y != b.y) plan.line_moves.push_back({e, na, nb, a, b});
                break;
            }
            case T::LWPOLYLINE:
            case T::CIRCLE:
            case T::ARC:
            case T::TEXT: {
                const Facing f = facing_of(*e);
                // The stored x and y of a tilted entity are not plan coordinates, so the fields
                // cannot be applied to them.
                if (f == Facing::Tilted) break;
                const bool mirrored = f == Facing::Down;
                if (e->type_id() == T::LWPOLYLINE) {
                    plan_polyline(plan, e, mirrored, fx, fy);
                } else if (e->type_id() == T::TEXT) {
                    plan_point(plan, e, dxf::keys::text.INSERT, mirrored, fx, fy);
                    // The alignment point goes through the fields on its own, and plan_point
                    // passes over it where the text has none.
                    plan_point(plan, e, dxf::keys::text.ALIGN_POINT, mirrored, fx, fy);
                } else {
                    // Only the centre is planned; circles and arcs keep their radius even where
                    // the axes around them spread.
                    plan_point(plan, e, dxf::keys::circle_keys(e->type_id()).CENTER, mirrored, fx, fy);
                }
                break;
            }
            case T::MTEXT:
                // Never mirrored, because the insertion point is already in world coordinates.
                if (facing_of(*e) != Facing::Tilted) plan_point(plan, e, dxf::keys::mtext.INSERT, false, fx, fy);
                break;
            case T::DIMENSION:
                // dims holds only the linear dimensions gathered in the first walk, so other kinds
                // and those not facing up are left unplanned.
                if (const auto it = dims.find(e.get()); it != dims.end())
                    plan_dimension(plan, e, it->second, new_value, solved.axes, fx, fy);
                break;
            default:
                break;
            }
        } catch (const std::exception&) {
            log_caught("dim_drive", "an entity could not be planned; it stays where it is");
        }
    }
    return plan;
}

} // namespace pelmio::dim_drive
