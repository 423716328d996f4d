#include "dxf/dimensions/dim_render.h"

#include <cmath>

#include "dxf/dimensions/arrows.h"
#include "dxf/dimensions/dim_reads.h"
#include "dxf/dimensions/dim_text.h"
#include "dxf/dimensions/measurement.h"
#include "dxf/document/blocks.h"
#include "dxf/document/document.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/attr_access.h"
#include "dxf/errors.h"
#include "dxf/math/angles.h"
#include "dxf/text/font_engine.h"
#include "dxf/text/mtext_layout.h"

namespace pelmio::dxf {
namespace {

using namespace dim_detail;

constexpr const char* DEFPOINTS = "Defpoints";

Vec3 perp(Vec3 u) { return {-u.y, u.x, 0}; }
double direction_deg(Vec3 v) { return std::atan2(v.y, v.x) / DEG; }

/// Reading direction of a text at `deg`: never upside down.
double readable(double deg) {
    double a = std::fmod(std::round(std::fmod(deg, 360.0) * 1e9) / 1e9, 360.0);
    if (a < 0) a += 360.0;
    if (a > 90.000001 && a < 270.000001) a = std::fmod(a - 180.0 + 360.0, 360.0);
    return a;
}

/// Collects the picture's entities with the style's colours, lineweights and linetypes.
class Painter {
public:
    Painter(DimStyleOverride& ovr) : _ovr(ovr), _doc(ovr.doc()) {
        scale = ovr.get_double("dimscale");
        if (scale <= 0) scale = 1.0;
        asz = ovr.get_double("dimasz") * scale;
        txt = ovr.get_double("dimtxt") * scale;
        gap = ovr.get_double("dimgap") * scale;
        exo = ovr.get_double("dimexo") * scale;
        exe = ovr.get_double("dimexe") * scale;
        dle = ovr.get_double("dimdle") * scale;
        tsz = ovr.get_double("dimtsz") * scale;
    }

    double scale, asz, txt, gap, exo, exe, dle, tsz;
    std::vector<EntityPtr> out;

    void dim_line(Vec3 a, Vec3 b) { style_line(line(a, b), "dimclrd", "dimlwd", "dimltype"); }
    void ext_line(Vec3 a, Vec3 b, int side) {
        style_line(line(a, b), "dimclre", "dimlwe", side == 1 ? "dimltex1" : "dimltex2");
    }
    void dim_arc(Vec3 c, double r, double a0, double a1) {
        EntityPtr e = _doc.new_entity("ARC");
        e->set("center", c);
        e->set("radius", r);
        e->set("start_angle", a0);
        e->set("end_angle", a1);
        style_line(e, "dimclrd", "dimlwd", "dimltype");
    }
    /// An arrow or, with dimtsz > 0, a tick; `tail_dir` points from the tip along the line.
    void arrow(Vec3 tip, Vec3 tail_dir, int side) {
        if (tsz > 0) {
            const Vec3 t = (tail_dir + perp(tail_dir)).normalized() * (tsz * std::sqrt(0.5));
            EntityPtr e = line(tip - t, tip + t);
            style_line(e, "dimclrd", "dimlwd", "");
            return;
        }
        const bool separate = _ovr.get_int("dimsah") != 0;
        const std::string name = separate ? _ovr.get_string(side == 1 ? "dimblk1" : "dimblk2") : _ovr.get_string("dimblk");
        for (EntityPtr& e : arrow_entities(_doc, name, tip, asz, direction_deg(-tail_dir))) {
            if (e->type_id() != type_ids::INSERT) set_color(e, "dimclrd");
            e->set_layer("0");
            out.push_back(e);
        }
    }
    /// How much of the line an arrow covers at one end.
    double arrow_gap(int side) const {
        if (tsz > 0) return 0.0;
        const bool separate = _ovr.get_int("dimsah") != 0;
        return arrow_line_gap(_ovr.get_string(separate ? (side == 1 ? "dimblk1" : "dimblk2") : "dimblk"), asz);
    }
    /// Width and height of a text as laid out (stacks and height codes measured as drawn).
    Vec2 text_size(const std::string& text) const {
        if (text.empty()) return {0.0, 0.0};
        MTextParams params;
        params.text = text;
        params.char_height = txt;
        const TextLayout layout = layout_mtext(params);
        double w = 0.0;
        for (const TextLine& line : layout.lines) w = std::max(w, line.advance);
        const std::size_t n = std::max<std::size_t>(layout.lines.size(), 1);
        return {w, txt + static_cast<double>(n - 1) * txt * LINE_STEP};
    }
    double text_width(const std::string& text) const { return text_size(text).x; }
    /// A dimension line from a to b that leaves out the stretch [gap.first,
    /// gap.second], measured along `along` from `origin`.
    void dim_line_gap(Vec3 a, Vec3 b, Vec3 origin, Vec3 along, std::optional<std::pair<double, double>> gap) {
        const double ta = (a - origin).dot(along), tb = (b - origin).dot(along);
        if (!gap || std::abs(tb - ta) < 1e-12 || std::max(ta, tb) <= gap->first || std::min(ta, tb) >= gap->second) {
            dim_line(a, b);
            return;
        }
        const auto at = [&](double t) { return a + (b - a) * ((t - ta) / (tb - ta)); };
        const double lo = std::min(ta, tb), hi = std::max(ta, tb);
        constexpr double EPS = 1e-9;
        if (gap->first - lo > EPS) dim_line(at(lo), at(gap->first));
        if (hi - gap->second > EPS) dim_line(at(gap->second), at(hi));
    }
    void text(const std::string& s, Vec3 at, double rotation) {
        if (s.empty()) return;
        EntityPtr e = _doc.new_entity("MTEXT");
        e->set("insert", at);
        e->set("char_height", txt);
        e->set("attachment_point", std::int64_t{5});
        e->set("text", s);
        e->set("text_direction", unit(rotation));
        const std::string style = _ovr.get_string("dimtxsty");
        if (!style.empty() && _doc.styles().has(style)) e->set("style", style);
        set_color(e, "dimclrt");
        e->set_layer("0");
        out.push_back(e);
    }
    void center_mark(Vec3 c, double radius) {
        const double cen = _ovr.get_double("dimcen") * scale;
        if (cen == 0) return;
        const double m = std::abs(cen);
        dim_line(c - Vec3{m, 0, 0}, c + Vec3{m, 0, 0});
        dim_line(c - Vec3{0, m, 0}, c + Vec3{0, m, 0});
        if (cen < 0 && radius > 2 * m) { // centre lines run past the circle
            dim_line(c + Vec3{2 * m, 0, 0}, c + Vec3{radius + m, 0, 0});
            dim_line(c - Vec3{2 * m, 0, 0}, c - Vec3{radius + m, 0, 0});
            dim_line(c + Vec3{0, 2 * m, 0}, c + Vec3{0, radius + m, 0});
            dim_line(c - Vec3{0, 2 * m, 0}, c - Vec3{0, radius + m, 0});
        }
    }

private:
    EntityPtr line(Vec3 a, Vec3 b) {
        EntityPtr e = _doc.new_entity("LINE");
        e->set("start", a);
        e->set("end", b);
        e->set_layer("0");
        out.push_back(e);
        return e;
    }
    void set_color(const EntityPtr& e, const char* var) {
        e->set_color(static_cast<int>(_ovr.get_int(var)));
    }
    void style_line(const EntityPtr& e, const char* color, const char* lw, const char* ltype) {
        // An arc is the first piece of a degenerate arc dimension (all points
        // at one place draw no extension lines), so the list may still be empty.
        if (out.empty() || e != out.back()) out.push_back(e);
        set_color(e, color);
        e->set("lineweight", _ovr.get_int(lw));
        if (*ltype) {
            const std::string lt = _ovr.get_string(ltype);
            if (!lt.empty() && _doc.linetypes().has(lt)) e->set("linetype", lt);
        }
    }

    DimStyleOverride& _ovr;
    Document& _doc;
};

/// Where a text of a dimension line stands.
struct TextPlace {
    Vec3 center;
    double rotation = 0.0; ///< degrees
    bool outside = false;  ///< beyond the second end: no room between the ends
};

/// Text along a line from a to b (dimension line), placed by dimtad, dimjust,
/// dimtih/dimtoh; moves outside when it does not fit. dimjust 3 and 4 stand
/// the text along the extension line at a or b (directions `ext1`, `ext2`,
/// pointing away from the measured points), beyond the dimension line.
TextPlace place_linear_text(Painter& p, DimStyleOverride& ovr, const std::string& s, Vec3 a, Vec3 b,
                            std::optional<Vec3> user, Vec3 ext1 = {}, Vec3 ext2 = {}) {
    const Vec3 u = (b - a).normalized();
    const Vec3 n = perp(u);
    const double len = a.distance(b);
    const double w = p.text_width(s);
    const bool above = ovr.get_int("dimtad") != 0;
    const std::int64_t just = ovr.get_int("dimjust");
    TextPlace t;
    if (!user && (just == 3 || just == 4)) {
        const Vec3 e = (just == 3 ? ext1 : ext2).normalized();
        if (!e.is_null()) {
            t.rotation = ovr.get_int("dimtih") != 0 ? 0.0 : readable(direction_deg(e));
            const Vec3 r = unit(t.rotation);
            // Half the text's reach along the extension line.
            const double reach = std::abs(r.dot(e)) * w / 2 + std::abs(perp(r).dot(e)) * p.txt / 2;
            t.center = (just == 3 ? a : b) + e * (p.exe + p.gap + reach);
            if (above) t.center = t.center + perp(r) * (p.txt / 2 + p.gap);
            p.text(s, t.center, t.rotation);
            return t;
        }
    }
    t.outside = w + 2 * p.gap + 2 * p.asz > len && !user;
    if (ovr.get_int("dimtix") != 0) t.outside = false;
    double rot = readable(direction_deg(u));
    if ((!t.outside && ovr.get_int("dimtih") != 0) || (t.outside && ovr.get_int("dimtoh") != 0)) rot = 0.0;
    t.rotation = rot;
    if (user) {
        t.center = *user;
        p.text(s, *user, rot);
        return t;
    }
    Vec3 c = a.lerp(b, 0.5);
    if (just == 1) c = a + u * (p.asz * 2 + w / 2 + p.gap);
    if (just == 2) c = b - u * (p.asz * 2 + w / 2 + p.gap);
    if (t.outside) c = b + u * (p.asz * 2 + w / 2 + p.gap);
    // The text sits above the line for dimtad > 0, on it otherwise. "Above" is
    // the side the upright text reads upwards from.
    Vec3 up = perp(unit(rot));
    if (up.dot(n) < 0 && rot != 0.0) up = -up;
    if (above) c = c + up * (p.txt / 2 + p.gap);
    t.center = c;
    p.text(s, c, rot);
    return t;
}

/// The stretch of a line (origin, unit direction `along`) that a text covers,
/// widened by dimgap, as distances along the line; nothing when the text's
/// box does not reach the line.
std::optional<std::pair<double, double>> text_gap(const Painter& p, const std::string& s, const TextPlace& t,
                                                  Vec3 origin, Vec3 along) {
    if (s.empty()) return std::nullopt;
    const Vec2 size = p.text_size(s);
    const Vec3 r = unit(t.rotation);
    const Vec3 across = perp(along);
    const double half_along = std::abs(r.dot(along)) * size.x / 2 + std::abs(perp(r).dot(along)) * size.y / 2;
    const double half_across = std::abs(r.dot(across)) * size.x / 2 + std::abs(perp(r).dot(across)) * size.y / 2;
    const Vec3 d = t.center - origin;
    if (std::abs(d.dot(across)) >= half_across) return std::nullopt;
    const double mid = d.dot(along);
    return std::make_pair(mid - half_along - p.gap, mid + half_along + p.gap);
}

void draw_linear(Painter& p, DimStyleOverride& ovr, const Entity& dim, int kind, const std::string& s,
                 std::optional<Vec3> user, Vec3& midpoint) {
    const Vec3 p1 = point(dim, "defpoint2"), p2 = point(dim, "defpoint3"), base = point(dim, "defpoint");
    Vec3 u = kind == 1 ? (p2 - p1).normalized() : unit(number(dim, "angle"));
    if (u.is_null()) u = {1, 0, 0};
    const Vec3 d1 = base + u * (p1 - base).dot(u);
    const Vec3 d2 = base + u * (p2 - base).dot(u);
    // Extension lines.
    const double oblique = number(dim, "oblique_angle");
    Vec3 ext_dir[2];
    for (int side = 1; side <= 2; ++side) {
        const Vec3 from = side == 1 ? p1 : p2, to = side == 1 ? d1 : d2;
        Vec3 dir = (to - from).normalized();
        // A point on the dimension line itself: its extension line would point away from the other one.
        if (dir.is_null()) dir = (base - (p1.lerp(p2, 0.5))).dot(perp(u)) >= 0 ? perp(u) : -perp(u);
        if (oblique != 0.0 && oblique != 90.0) dir = unit(direction_deg(u) + oblique) * (dir.dot(perp(u)) >= 0 ? 1 : -1);
        ext_dir[side - 1] = dir;
        if (ovr.get_int(side == 1 ? "dimse1" : "dimse2") != 0 || from.is_close(to)) continue;
        p.ext_line(from + dir * p.exo, to + dir * p.exe, side);
    }
    const TextPlace place = place_linear_text(p, ovr, s, d1, d2, user, ext_dir[0], ext_dir[1]);
    const bool outside = place.outside;
    midpoint = place.center;
    const Vec3 along = (d2 - d1).normalized().is_null() ? u : (d2 - d1).normalized();
    // Arrows point outwards; text outside or no room turns them in.
    const bool room = d1.distance(d2) >= 2 * p.asz || p.tsz > 0;
    const Vec3 t1 = room ? along : -along, t2 = room ? -along : along;
    p.arrow(d1, t1, 1);
    p.arrow(d2, t2, 2);
    const double ext = p.tsz > 0 ? p.dle : 0.0;
    const bool sd1 = ovr.get_int("dimsd1") != 0, sd2 = ovr.get_int("dimsd2") != 0;
    const Vec3 mid = d1.lerp(d2, 0.5);
    const Vec3 a = d1 - along * ext + t1 * (room ? p.arrow_gap(1) : 0.0);
    const Vec3 b = d2 + along * ext + t2 * (room ? p.arrow_gap(2) : 0.0);
    // A text on the line breaks it.
    const auto gap = text_gap(p, s, place, d1, along);
    if (!sd1) p.dim_line_gap(a, mid, d1, along, gap);
    if (!sd2) p.dim_line_gap(mid, b, d1, along, gap);
    if (!room) { // short tails outside the extension lines
        if (!sd1) p.dim_line(d1, d1 - along * (2 * p.asz));
        if (!sd2) p.dim_line(d2, d2 + along * (2 * p.asz));
    }
    if (outside && !user) p.dim_line(d2, d2 + along * (2 * p.asz));
}

void draw_radial(Painter& p, DimStyleOverride& ovr, const Entity& dim, int kind, const std::string& s,
                 std::optional<Vec3> user, Vec3& midpoint) {
    const Vec3 a = point(dim, "defpoint"), b = point(dim, "defpoint4");
    const Vec3 center = kind == 3 ? a.lerp(b, 0.5) : a;
    const double radius = kind == 3 ? a.distance(b) / 2 : a.distance(b);
    Vec3 u = (b - center).normalized();
    if (u.is_null()) u = {1, 0, 0};
    p.center_mark(center, radius);
    const Vec3 start = kind == 3 ? a : center;
    const TextPlace place = place_linear_text(p, ovr, s, start, b, user);
    midpoint = place.center;
    p.dim_line_gap(start + u * (kind == 3 ? p.arrow_gap(1) : 0.0), b - u * p.arrow_gap(2), start, u,
                   text_gap(p, s, place, start, u));
    p.arrow(b, -u, 2);
    if (kind == 3) p.arrow(a, u, 1);
}

/// A jogged radius: the dimension line runs from the arc (chord point) towards
/// the true centre, jogs at the jog point across to the line through the
/// shown centre (override_center) and ends there.
void draw_jogged(Painter& p, DimStyleOverride& ovr, const Entity& dim, const std::string& s,
                 std::optional<Vec3> user, Vec3& midpoint) {
    const Vec3 c = point(dim, "defpoint"), q = point(dim, "chord_point");
    const Vec3 shown = point(dim, "override_center"), jog = point(dim, "jog_point");
    Vec3 u = (q - c).normalized();
    if (u.is_null()) u = {1, 0, 0};
    const Vec3 n = perp(u);
    double angle = number(dim, "jog_angle");
    if (!(angle > 1e-6 && angle < PI - 1e-6)) angle = ovr.get_double("dimjogang");
    if (!(angle > 1e-6 && angle < PI - 1e-6)) angle = PI / 4;
    // The jog crosses from the radial line to its parallel through the shown
    // centre at `angle` to the line, centred on the jog point.
    const double offset = (shown - c).dot(n);
    const double run = std::abs(offset) / std::tan(angle);
    const double tj = (jog - c).dot(u);
    const Vec3 a = c + u * (tj + run / 2);
    const Vec3 b = c + n * offset + u * (tj - run / 2);
    const TextPlace place = place_linear_text(p, ovr, s, a, q, user);
    midpoint = place.center;
    p.dim_line_gap(a, q - u * p.arrow_gap(2), a, u, text_gap(p, s, place, a, u));
    if (std::abs(offset) > 1e-12) p.dim_line(a, b);
    p.dim_line(b, c + n * offset + u * (shown - c).dot(u));
    p.arrow(q, -u, 2);
}

void draw_angular(Painter& p, DimStyleOverride& ovr, const Entity& dim, int kind, const std::string& s,
                  std::optional<Vec3> user, Vec3& midpoint) {
    Vec3 c;
    double a0 = 0, a1 = 0, r = 0;
    Vec3 e1, e2; // extension line origins
    if (kind == 2) {
        const auto sec = angular_2l_sector(dim);
        if (!sec) throw DxfValueError("angular dimension of parallel lines");
        c = sec->center;
        a0 = sec->start_angle;
        a1 = sec->end_angle;
        r = c.distance(point(dim, "defpoint5"));
        // The nearest end of each line on the sector's rays.
        auto nearest = [&](Vec3 q1, Vec3 q2, double ang) {
            const Vec3 u = unit(ang);
            const double t1 = (q1 - c).dot(u), t2 = (q2 - c).dot(u);
            return c + u * std::max(0.0, std::max(t1, t2));
        };
        const Vec3 l1s = point(dim, "defpoint2"), l1e = point(dim, "defpoint3");
        const Vec3 l2s = point(dim, "defpoint4"), l2e = point(dim, "defpoint");
        const double da1 = std::abs(std::remainder(direction_deg(l1e - l1s) - a0, 180.0));
        const bool first_is_l1 = da1 < 1e-6;
        e1 = first_is_l1 ? nearest(l1s, l1e, a0) : nearest(l2s, l2e, a0);
        e2 = first_is_l1 ? nearest(l2s, l2e, a1) : nearest(l1s, l1e, a1);
    } else if (kind == 5) {
        c = point(dim, "defpoint4");
        e1 = point(dim, "defpoint2");
        e2 = point(dim, "defpoint3");
        a0 = direction_deg(e1 - c);
        a1 = direction_deg(e2 - c);
        r = c.distance(point(dim, "defpoint"));
    } else { // arc length
        c = point(dim, "defpoint4");
        e1 = point(dim, "defpoint2");
        e2 = point(dim, "defpoint3");
        a0 = direction_deg(e1 - c);
        a1 = direction_deg(e2 - c);
        r = c.distance(point(dim, "defpoint"));
    }
    const double sweep = std::fmod(std::fmod(a1 - a0, 360.0) + 360.0, 360.0);
    const Vec3 q0 = c + unit(a0) * r, q1 = c + unit(a1) * r;
    for (int side = 1; side <= 2; ++side) {
        if (ovr.get_int(side == 1 ? "dimse1" : "dimse2") != 0) continue;
        const Vec3 from = side == 1 ? e1 : e2, to = side == 1 ? q0 : q1;
        const Vec3 dir = (to - from).normalized();
        if (dir.is_null()) continue;
        p.ext_line(from + dir * p.exo, to + dir * p.exe, side);
    }
    p.dim_arc(c, r, a0, a1);
    p.arrow(q0, unit(a0 + 90), 1);
    p.arrow(q1, unit(a1 - 90), 2);
    const double mid = a0 + sweep / 2;
    const Vec3 at = user ? *user : c + unit(mid) * (r + (ovr.get_int("dimtad") != 0 ? p.txt / 2 + p.gap : 0.0));
    p.text(s, at, user ? 0.0 : readable(mid - 90));
    midpoint = at;
}

void draw_ordinate(Painter& p, const Entity& dim, const std::string& s, std::optional<Vec3> user, Vec3& midpoint) {
    const Vec3 feature = point(dim, "defpoint2"), end = point(dim, "defpoint3");
    const bool x_type = (dimtype(dim) & 64) != 0;
    // An X ordinate leads vertically, a Y ordinate horizontally, with a jog when needed.
    const Vec3 leg = x_type ? Vec3{0, end.y > feature.y ? 1.0 : -1.0, 0} : Vec3{end.x > feature.x ? 1.0 : -1.0, 0, 0};
    const Vec3 start = feature + leg * p.exo;
    const Vec3 knee = x_type ? Vec3{feature.x, end.y - leg.y * 2 * p.asz, 0} : Vec3{end.x - leg.x * 2 * p.asz, feature.y, 0};
    p.ext_line(start, knee, 1);
    p.ext_line(knee, end, 1);
    const double w = p.text_width(s);
    const double rot = x_type ? 90.0 : 0.0;
    const Vec3 at = user ? *user : end + leg * (p.gap + w / 2);
    p.text(s, at, user ? 0.0 : rot);
    midpoint = at;
}

} // namespace

std::vector<EntityPtr> dimension_picture(DimStyleOverride& ovr, std::optional<Vec3> user_location) {
    const Entity& dim = *ovr.dimension();
    const int kind = dim_kind(dim);
    Painter p(ovr);
    const double measurement = get_measurement(dim);
    const std::string s = dimension_text(ovr, measurement);
    Vec3 midpoint;
    switch (kind) {
    case 0:
    case 1: draw_linear(p, ovr, dim, kind, s, user_location, midpoint); break;
    case 3:
    case 4: draw_radial(p, ovr, dim, kind, s, user_location, midpoint); break;
    case 2:
    case 5:
    case 8: draw_angular(p, ovr, dim, kind, s, user_location, midpoint); break;
    case 6: draw_ordinate(p, dim, s, user_location, midpoint); break;
    case 9: draw_jogged(p, ovr, dim, s, user_location, midpoint); break;
    default: throw DxfTypeError("dimension kind " + std::to_string(kind) + " cannot be rendered");
    }
    // Definition points on "Defpoints", never plotted.
    for (const char* name : {"defpoint", "defpoint2", "defpoint3"}) {
        if (!dim.is_supported(name) || !dim.has(name)) continue;
        EntityPtr pt = ovr.doc().new_entity("POINT");
        pt->set("location", point(dim, name));
        pt->set_layer(DEFPOINTS);
        p.out.push_back(pt);
    }
    // The default text place becomes the dimension's text_midpoint.
    if (!user_location) ovr.dimension()->set("text_midpoint", midpoint);
    return std::move(p.out);
}

std::string render(DimStyleOverride& ovr, std::optional<Vec3> user_location) {
    Document& doc = ovr.doc();
    const EntityPtr& dim = ovr.dimension();
    ovr.commit();
    std::vector<EntityPtr> parts = dimension_picture(ovr, user_location);
    if (!doc.layers().has(DEFPOINTS)) {
        RowPtr layer = doc.layers().add(DEFPOINTS);
        layer->set("plot", std::int64_t{0});
    }
    BlockLayoutPtr block = doc.blocks().new_anonymous_block(AnonymousKind::D);
    for (const EntityPtr& e : parts) block->add_entity(e);
    dim->set("geometry", block->name());
    // A picture carried from a copy is stale once the dimension has its own block.
    if (auto* d = dynamic_cast<Dimension*>(dim.get())) d->take_picture();
    std::int64_t flags = dimtype(*dim);
    flags |= 32; // the block belongs to this dimension only
    if (user_location) {
        dim->set("text_midpoint", *user_location);
        flags |= 128;
    } else {
        flags &= ~std::int64_t{128};
    }
    if (dim->is_supported("dimtype")) dim->set("dimtype", flags);
    if (dim->is_supported("actual_measurement") && doc.dxfversion() >= R2000) dim->set("actual_measurement", get_measurement(*dim));
    return block->name();
}

} // namespace pelmio::dxf
