/*
 * Reads a drawn dimension into a plain `DimSource` value and computes from it the dimensions that
 * follow. Control runs from `pick_dimension` or `read_source` to `start`, which fixes origin, side
 * and spacing; then `plan_next` answers a click, `plan_segments` gives the plan's outline,
 * `dim_kwargs` turns it into factory arguments and `advance` gives the state for the next click.
 * Plans and states come back as new values, so a plan can be previewed or dropped without touching
 * the row, which moves on once the caller keeps what `advance` returns.
 */
#include "modules/annotate/dim_chain/dim_chain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <regex>

#include "core/base/log.h"
#include "core/base/number_format.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/math/angles.h"
#include "dxf/model/type_ids.h"
#include "modules/geom/dim_autosize/dim_sizes.h"

namespace pelmio::dim_chain {
namespace {

namespace T = dxf::type_ids;

/// The attributes of the source's own look that its row copies, when it sets them.
constexpr const char* GRAPHIC_ATTRIBUTES[] = {"color", "true_color", "linetype", "ltscale", "lineweight"};

/// Below this a click adds nothing: it lies on the origin or only across the line from it.
constexpr double MIN_LENGTH = 1e-06;
/// The extrusion of a dimension whose stored text midpoint is in world coordinates.
constexpr double Z_UP_TOLERANCE = 1e-09;

bool finite(dxf::Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The point without its Z. A missing or non-finite one gives nothing, and `read_source` then
// refuses the whole dimension.
std::optional<Vec2> defpoint(const dxf::Entity& e, const dxf::AttrKey& key) {
    if (!e.has(key)) return std::nullopt;
    const dxf::Vec3 p = e.get_point(key);
    if (!finite(p)) return std::nullopt;
    return p.xy();
}

double distance_to_segment(Vec2 p, const dxf::Segment& s) {
    return s.distance(p, EPS);
}

/// The style values a row needs, read through the dimension's override view.
/// A failure leaves what was not read yet at its default.
void read_style_values(const dxf::EntityPtr& dimension, DimSource& source, std::optional<double>& dimtxt) {
    try {
        const dxf::DimStyleOverride view = dxf::dim_override(dimension);
        source.overrides = view.raw();
        // Has to be read before dimdli, which is multiplied by it below. Zero, negative and
        // non-finite scales leave the default of 1.
        const double scale = view.get_double("dimscale");
        if (std::isfinite(scale) && scale > EPS) source.dimscale = scale;
        // The sign is dropped, so a negative factor cannot turn a written length negative.
        const double lfac = std::abs(view.get_double("dimlfac"));
        if (std::isfinite(lfac) && lfac > EPS) source.dimlfac = lfac;
        const double txt = view.get_double("dimtxt");
        if (std::isfinite(txt) && txt > 0.0) dimtxt = txt;
        // Only a spacing the drawing writes counts: the library's default is no one's choice.
        if (view.is_explicit("dimdli")) {
            const double dli = view.get_double("dimdli");
            if (std::isfinite(dli)) source.dimdli = dli * source.dimscale;
        }
    } catch (const std::exception& e) {
        log_line("dim_chain", std::string("the style values of a source dimension could not be read: ") + e.what());
    }
}

/// A decimal number as dimension texts are written: optional sign, digits
/// with or without comma groups of three, optional decimals.
const std::regex& number_pattern() {
    // Built once, on the first call. "1,250.5" and "1250" match; "12,50" does not, because a comma
    // must be followed by exactly three digits.
    static const std::regex pattern(R"(^[+-]?(\d{1,3}(,\d{3})+|\d+)(\.\d+)?$)");
    return pattern;
}

std::string without_commas(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ','), s.end());
    return s;
}

std::string trimmed(const std::string& s) {
    // Takes an unsigned char because std::isspace is undefined for negative values, which a plain
    // char can hold in non-ASCII text.
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    const auto first = std::find_if_not(s.begin(), s.end(), blank);
    const auto last = std::find_if_not(s.rbegin(), s.rend(), blank).base();
    // In an all-blank string `first` is the end and `last` the beginning, so the comparison guards
    // against a reversed range.
    return first < last ? std::string(first, last) : std::string();
}

} // namespace

Vec2 DimSource::u() const {
    const double a = angle * dxf::PI / 180.0;
    return {std::cos(a), std::sin(a)};
}

Vec2 DimSource::n() const {
    const Vec2 d = u();
    return {-d.y, d.x};
}

bool is_chainable(const dxf::EntityPtr& entity) {
    if (!entity || !entity->is_alive() || entity->type_id() != T::DIMENSION) return false;
    try {
        // The mask drops the flag bits stored above the kind: 33 & 7 is 1, an aligned dimension.
        const auto kind = static_cast<int>(entity->get_int(dxf::keys::dimension.DIMTYPE, 0) & 7);
        return std::find(CHAINABLE_TYPES.begin(), CHAINABLE_TYPES.end(), kind) != CHAINABLE_TYPES.end();
    } catch (const std::exception& e) {
        log_line("dim_chain", std::string("the kind of a dimension could not be read: ") + e.what());
        return false;
    }
}

std::optional<DimSource> read_source(const dxf::EntityPtr& dimension) {
    if (!is_chainable(dimension)) return std::nullopt;
    const dxf::Entity& e = *dimension;
    const dxf::keys::DimensionKeys& k = dxf::keys::dimension;
    const std::optional<Vec2> base = defpoint(e, k.DEFPOINT), p1 = defpoint(e, k.DEFPOINT2), p2 = defpoint(e, k.DEFPOINT3);
    if (!base || !p1 || !p2) return std::nullopt;
    DimSource source;
    source.p1 = *p1;
    source.p2 = *p2;
    source.base = *base;
    source.entity = dimension;
    if ((e.get_int(k.DIMTYPE, 0) & 7) == 1) {
        // An aligned dimension takes its direction from its two points, so coincident points leave
        // it without one.
        if (p1->distance(*p2) < EPS) return std::nullopt;
        const Vec2 d = *p2 - *p1;
        source.angle = std::atan2(d.y, d.x) * 180.0 / dxf::PI;
    } else {
        const double angle = e.get_double(k.ANGLE, 0.0);
        source.angle = std::isfinite(angle) ? angle : 0.0;
    }
    source.dimstyle = std::string(e.get_text(k.DIMSTYLE, "Standard"));
    if (source.dimstyle.empty()) source.dimstyle = "Standard";
    source.layer = std::string(e.layer());
    source.text = std::string(e.get_text(k.TEXT, ""));
    // An attribute the source does not set stays absent from `graphic`, so `dim_kwargs` passes on
    // no value for it.
    for (const char* name : GRAPHIC_ATTRIBUTES)
        if (e.has(name))
            if (const std::optional<dxf::DxfValue> value = e.get(name)) source.graphic[name] = *value;
    std::optional<double> dimtxt;
    read_style_values(dimension, source, dimtxt);
    source.text_height = dim_autosize::picture_text_height(dimension);
    // The style's height is a fallback and is scaled to drawn size: dimtxt 2.5 at dimscale 100
    // gives 250.
    if (!source.text_height && dimtxt) source.text_height = *dimtxt * source.dimscale;
    return source;
}

// Signed position on the dimension line, with zero at `base` and growing along `u`.
double along(const DimSource& source, Vec2 p) { return (p - source.base).dot(source.u()); }

Vec2 project_to_dim_line(const DimSource& source, Vec2 p, std::optional<Vec2> base) {
    const Vec2 origin = base.value_or(source.base);
    const Vec2 u = source.u();
    return origin + u * (p - origin).dot(u);
}

// Only the part along `u` counts: at angle 0 the points (0,0) and (3,4) measure 3, not 5.
double measure(const DimSource& source, Vec2 a, Vec2 b) { return std::abs((b - a).dot(source.u())); }

int nearest_end(const DimSource& source, Vec2 click) {
    const double at = along(source, click);
    return std::abs(at - along(source, source.p1)) < std::abs(at - along(source, source.p2)) ? 1 : 2;
}

Outline outline_segments(const DimSource& source) {
    const Vec2 f1 = project_to_dim_line(source, source.p1), f2 = project_to_dim_line(source, source.p2);
    return {dxf::Segment{f1, f2}, dxf::Segment{source.p1, f1}, dxf::Segment{source.p2, f2}};
}

// The text is treated as a disc of radius `h` around its centre: with a height of 2.5, a click 4
// from the centre is 1.5 away, and one inside the disc is at 0.
double distance_to(const DimSource& source, Vec2 p) {
    const Outline outline = outline_segments(source);
    double best = std::numeric_limits<double>::infinity();
    for (const dxf::Segment& s : outline) best = std::min(best, distance_to_segment(p, s));
    const double h = source.text_height.value_or(0.0);
    if (h > 0.0) {
        // The middle of the dimension line stands in whenever the stored midpoint is absent, not
        // finite or not in world coordinates.
        Vec2 centre = outline[0].at(0.5);
        if (const dxf::EntityPtr& e = source.entity; e && e->has(dxf::keys::dimension.TEXT_MIDPOINT)) {
            const dxf::Vec3 z = e->get_point(dxf::keys::dimension.EXTRUSION, {0, 0, 1});
            const dxf::Vec3 mid = e->get_point(dxf::keys::dimension.TEXT_MIDPOINT);
            if (std::abs(z.z - 1.0) <= Z_UP_TOLERANCE && finite(mid)) centre = mid.xy();
        }
        best = std::min(best, std::max(0.0, p.distance(centre) - h));
    }
    return best;
}

PickedSource pick_dimension(const std::vector<dxf::EntityPtr>& entities, Vec2 p, double tolerance,
                            const PickFilter& layers) {
    PickedSource best;
    double best_distance = std::numeric_limits<double>::infinity();
    for (const dxf::EntityPtr& e : entities) {
        if (!is_chainable(e) || (layers && !in_pick_scope(e, layers))) continue;
        // Read again after `is_chainable`, since a dimension of the right kind can still lack
        // usable points.
        std::optional<DimSource> source = read_source(e);
        if (!source) continue;
        const double d = distance_to(*source, p);
        if (d < best_distance) {
            best_distance = d;
            best = {e, std::move(source)};
        }
    }
    if (!best.dimension || best_distance > tolerance) return {};
    return best;
}

// A written spacing wins unless it is too tight for the text. At height 2.5 the limit is 3, so
// 3.75 is used, while 2 is replaced by twice the height, 5. With neither a spacing nor a height,
// the step is a tenth of the measured length but at least 1.
double baseline_spacing(const DimSource& source) {
    const double h = source.text_height.value_or(0.0);
    if (source.dimdli && (h <= 0.0 || *source.dimdli >= MIN_DIMDLI_RATIO * h)) return *source.dimdli;
    if (h > 0.0) return BASELINE_SPACING_RATIO * h;
    return std::max(0.1 * measure(source, source.p1, source.p2), 1.0);
}

std::string format_text(const DimSource& source, double length) {
    const std::string raw = trimmed(source.text);
    if (raw.empty() || raw == "<>") return "<>";
    // The placeholder is filled in with the measurement when the dimension is drawn, so the text
    // is reused whole, with its prefix, suffix and outer blanks.
    if (raw.find("<>") != std::string::npos) return source.text;
    // A literal number has to carry DIMLFAC itself, because `length` is in drawing units.
    const double value = length * source.dimlfac;
    std::string compact = raw;
    compact.erase(std::remove(compact.begin(), compact.end(), ' '), compact.end());
    // Blanks were removed first, so "1 250" still counts as a number. Any other wording gives no
    // pattern to follow, and the value is written without decimals.
    if (!std::regex_match(compact, number_pattern())) return format_thousands(value, 0);
    const std::size_t dot = compact.find('.');
    // For "12.50" the dot is at 2 and the size is 5, which gives 5 - 2 - 1 = 2 decimals.
    const int decimals = dot == std::string::npos ? 0 : static_cast<int>(compact.size() - dot - 1);
    const std::string integer = compact.substr(0, dot);
    const auto digits = std::count_if(integer.begin(), integer.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Up to three digits do not show whether the source groups thousands, so "850" leaves the
    // grouping in, while "1250" has it removed.
    const bool grouped = integer.find(',') != std::string::npos || digits <= 3;
    const std::string written = format_thousands(value, decimals);
    return grouped ? written : without_commas(written);
}

ChainState start(ChainMode mode, DimSource source, int end) {
    ChainState state;
    state.mode = mode;
    state.origin = end == 1 ? source.p1 : source.p2;
    const Vec2 n = source.n();
    // Points from the measured point towards the source's dimension line, so baseline levels move
    // away from the object. A point lying on that line takes `n`.
    state.outward = (source.base - state.origin).dot(n) >= 0.0 ? n : -n;
    state.spacing = baseline_spacing(source);
    // Has to come last: the lines above still read `source`, and the move empties it.
    state.source = std::move(source);
    return state;
}

// Leaves the state as it is, so it can be called repeatedly for a moving cursor; the level and
// origin change in `advance`.
std::optional<ChainPlan> plan_next(const ChainState& state, Vec2 p) {
    const DimSource& source = state.source;
    const double length = measure(source, state.origin, p);
    // Written as a negated comparison so that a NaN length is refused too.
    if (!(length >= MIN_LENGTH)) return std::nullopt;
    ChainPlan plan;
    Vec2 line = source.base;
    if (state.mode == MODE_BASELINE) {
        plan.level = state.level + 1;
        // Counted from the source's line and not from the previous dimension: at spacing 5, level
        // 3 lies 15 outward. The source itself is level 0, so the first new dimension is already
        // one step out.
        line = source.base + state.outward * (state.spacing * plan.level);
    }
    plan.base = project_to_dim_line(source, state.origin, line);
    plan.p1 = state.origin;
    plan.p2 = p;
    plan.angle = source.angle;
    plan.length = length;
    plan.text = format_text(source, length);
    return plan;
}

ChainState advance(const ChainState& state, const ChainPlan& plan) {
    // A baseline row keeps its origin and climbs one level, while a continued row measures next
    // from the point just clicked, which is stored unprojected.
    ChainState next = state;
    if (state.mode == MODE_BASELINE) {
        next.level = plan.level;
    } else {
        next.origin = plan.p2;
        next.level = 0;
    }
    return next;
}

Outline plan_segments(const ChainState& state, const ChainPlan& plan) {
    // Projects onto the plan's own line; the default base would put a baseline preview back on the
    // source's line.
    const Vec2 f1 = project_to_dim_line(state.source, plan.p1, plan.base);
    const Vec2 f2 = project_to_dim_line(state.source, plan.p2, plan.base);
    return {dxf::Segment{f1, f2}, dxf::Segment{plan.p1, f1}, dxf::Segment{plan.p2, f2}};
}

ChainDimArgs dim_kwargs(const DimSource& source, const ChainPlan& plan) {
    ChainDimArgs args;
    auto& options = args.keywords.options;
    options["base"] = dxf::Vec3(plan.base);
    options["p1"] = dxf::Vec3(plan.p1);
    options["p2"] = dxf::Vec3(plan.p2);
    options["angle"] = plan.angle;
    options["text"] = plan.text;
    options["dimstyle"] = source.dimstyle;
    args.dimstyle = source.dimstyle;
    // Copied first so that the dimtxt set below replaces the source's entry. A drawn height of 250
    // at dimscale 100 is stored as 2.5.
    args.overrides = source.overrides;
    // The drawn height stays the source's whatever DIMSCALE the style applies.
    if (source.text_height) args.overrides["dimtxt"] = *source.text_height / source.dimscale;
    // The whole map is assigned before the layer is added, since assigning it afterwards would
    // drop the layer.
    args.keywords.dxfattribs = source.graphic;
    args.keywords.dxfattribs["layer"] = source.layer;
    return args;
}

} // namespace pelmio::dim_chain
