/*
 * Turns symbol primitives into block definitions and reuses a definition that already has the same
 * geometry. plan_prims first reduces the primitives to a plan, a list of entity kinds with their
 * numbers and a tag; build_plan writes such a plan into a layout, and block_matches reads an
 * existing block back through entity_signature to compare it. These functions must agree on the
 * order and meaning of the numbers, or a block would fail to match the plan it was built from and
 * each placement would add another definition. ensure_symbol_block runs the whole sequence and
 * chooses the name.
 */
#include "modules/draw/symbol_library/symbol_blocks.h"

#include <QCryptographicHash>
#include <QByteArray>
#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "core/base/log.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/hatch.h"
#include "dxf/geometry/attr_access.h"
#include "dxf/math/angles.h"
#include "modules/draw/symbol_library/placement_scale.h"
#include "modules/io/clipboard/resource_hooks.h"

namespace pelmio::symbol_library {
namespace {

using dxf::Vec3;
using dxf::geometry_detail::double_attr;
using dxf::geometry_detail::int_attr;
using dxf::geometry_detail::point_attr;
using dxf::geometry_detail::stored_point;

// Six significant digits: 0.33333333 becomes "0.333333". Block names and plan tags are made from
// this text, so changing the format changes both.
std::string g6(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
    return buffer;
}

void add_points(std::vector<double>& nums, const std::vector<Vec2>& points, double k) {
    for (const Vec2& p : points) {
        nums.push_back(p.x * k);
        nums.push_back(p.y * k);
    }
}

/// The fan of SOLIDs of a convex polygon, each piece's corners in outline order.
void plan_fan(Plan& plan, const std::vector<Vec2>& polygon) {
    // The corners arrive already scaled, hence the factor 1.0 below.
    for (const std::vector<Vec2>& piece : fan_solids(polygon)) {
        PlanEntry e{"SOLID", {}, ""};
        std::vector<Vec2> four = piece;
        // A SOLID has four corners; a triangle is stored by repeating its third.
        if (four.size() == 3) four.push_back(four[2]);
        add_points(e.nums, four, 1.0);
        plan.push_back(std::move(e));
    }
}

std::vector<Vec2> pairs(const std::vector<double>& nums) {
    std::vector<Vec2> out;
    // A last number without a partner is ignored.
    for (std::size_t i = 0; i + 1 < nums.size(); i += 2) out.emplace_back(nums[i], nums[i + 1]);
    return out;
}

std::vector<Vec3> flat(const std::vector<Vec2>& points) {
    std::vector<Vec3> out;
    out.reserve(points.size());
    for (const Vec2& p : points) out.emplace_back(p.x, p.y, 0.0);
    return out;
}

// The relative part allows about 0.002 at a value of 1000; the small absolute part keeps values
// near zero comparable, where a relative tolerance shrinks to nothing.
bool same(double a, double b) { return std::abs(a - b) <= 1e-9 + 2e-6 * std::max(std::abs(a), std::abs(b)); }

// plan_prims never produces the kind "?", so this signature cannot match a plan entry.
PlanEntry unknown() { return PlanEntry{"?", {}, "?"}; }

} // namespace

// A factor of 0.5 gives "_S0p5" and 0.00001 gives "_S1em05"; a factor within 1e-9 of 1 adds
// nothing. Factors that agree to six digits share a suffix, and ensure_symbol_block then tells
// them apart by comparing the geometry.
std::string scale_name(double factor) {
    if (std::abs(factor - 1.0) < 1e-9) return "";
    std::string text = g6(factor);
    for (char& c : text) {
        if (c == '.') c = 'p';
        else if (c == '-') c = 'm';
    }
    return "_S" + text;
}

std::string block_name_for(const Symbol& symbol, double factor) { return symbol.block_base() + scale_name(factor); }

// Each piece starts at corner 0 and takes two more outline edges where it can, one at the end.
// Five corners give the quad 0, 1, 2, 3 and the triangle 0, 3, 4; fewer than three give nothing.
// The outline must be convex, or pieces would reach outside it.
std::vector<std::vector<Vec2>> fan_solids(const std::vector<Vec2>& p) {
    std::vector<std::vector<Vec2>> out;
    const std::size_t n = p.size();
    std::size_t i = 1;
    while (i + 1 < n) {
        if (i + 2 < n) {
            out.push_back({p[0], p[i], p[i + 1], p[i + 2]});
            i += 2;
        } else {
            out.push_back({p[0], p[i], p[i + 1]});
            i += 1;
        }
    }
    return out;
}

// With legacy set, only kinds that R12 can hold come out: polylines become POLYLINE, fills become
// fans of SOLIDs and ellipses become closed polygons. One primitive can therefore give several
// entries. Lengths are scaled by k, while angles stay in degrees as they are.
Plan plan_prims(const Prims& prims, double k, bool legacy) {
    Plan plan;
    for (const Prim& p : prims) {
        const std::vector<double>& v = p.v;
        const auto need = [&](std::size_t n) {
            // Too few numbers are reported like an unknown kind; throwing here prevents a read
            // past the end of the vector.
            if (v.size() < n) throw std::runtime_error("unknown prim '" + p.kind + "'");
        };
        if (p.kind == "L") {
            need(4);
            plan.push_back({"LINE", {v[0] * k, v[1] * k, v[2] * k, v[3] * k}, ""});
        } else if (p.kind == "C") {
            need(3);
            plan.push_back({"CIRCLE", {v[0] * k, v[1] * k, v[2] * k}, ""});
        } else if (p.kind == "A") {
            need(5);
            plan.push_back({"ARC", {v[0] * k, v[1] * k, v[2] * k, v[3], v[4]}, ""});
        } else if (p.kind == "P") {
            PlanEntry e{legacy ? "POLYLINE" : "LWPOLYLINE", {}, p.closed ? "closed" : "open"};
            add_points(e.nums, p.pts, k);
            plan.push_back(std::move(e));
        } else if (p.kind == "T") {
            need(3);
            plan.push_back({"TEXT", {v[0] * k, v[1] * k, v[2] * k}, p.text});
        } else if (p.kind == "S") {
            if (p.pts.size() < 3) throw std::runtime_error("unknown prim '" + p.kind + "'");
            // Corners after the fourth are left out, since a SOLID cannot hold them.
            std::vector<Vec2> four(p.pts.begin(), p.pts.begin() + std::min<std::size_t>(4, p.pts.size()));
            if (four.size() == 3) four.push_back(four[2]);
            PlanEntry e{"SOLID", {}, ""};
            add_points(e.nums, four, k);
            plan.push_back(std::move(e));
        } else if (p.kind == "H") {
            need(3);
            if (!legacy) {
                plan.push_back({"HATCH", {v[0] * k, v[1] * k, v[2] * k, 0.0, 360.0}, "arc"});
            } else {
                std::vector<Vec2> polygon;
                // The first corner is not repeated at the end: the fan closes the polygon by
                // itself, and a duplicate would add a piece without area.
                for (int i = 0; i < LEGACY_FILL_SEGMENTS; ++i) {
                    const double t = dxf::TAU * i / LEGACY_FILL_SEGMENTS;
                    polygon.emplace_back((v[0] + v[2] * std::cos(t)) * k, (v[1] + v[2] * std::sin(t)) * k);
                }
                plan_fan(plan, polygon);
            }
        } else if (p.kind == "HA") {
            need(5);
            // The piece between an arc and its chord is convex for any sweep up to a full turn, so
            // the legacy branch can fan it out from the first arc point.
            if (!legacy) plan.push_back({"HATCH", {v[0] * k, v[1] * k, v[2] * k, v[3], v[4]}, "arc+chord"});
            else plan_fan(plan, arc_pts(v[0] * k, v[1] * k, v[2] * k, v[3], v[4]));
        } else if (p.kind == "E") {
            need(4);
            if (!legacy) {
                plan.push_back({"ELLIPSE", {v[0] * k, v[1] * k, v[2] * k, v[3] * k}, ""});
            } else {
                // The closed tag supplies the last side, so the loop stops one step short of the
                // starting point.
                PlanEntry e{"POLYLINE", {}, "closed"};
                for (int i = 0; i < LEGACY_ELLIPSE_SEGMENTS; ++i) {
                    const double t = dxf::TAU * i / LEGACY_ELLIPSE_SEGMENTS;
                    e.nums.push_back((v[0] + v[2] * std::cos(t)) * k);
                    e.nums.push_back((v[1] + v[3] * std::sin(t)) * k);
                }
                plan.push_back(std::move(e));
            }
        } else {
            throw std::runtime_error("unknown prim '" + p.kind + "'");
        }
    }
    return plan;
}

// A single line from (0, 0) to (10, 0) is hashed as "LINE:0,0,10,0:", with "|" between entries.
// Equal plans get equal tags in any drawing, so the same variant finds its name again. Six hex
// digits can coincide for different plans, which the counter in ensure_symbol_block covers.
std::string plan_tag(const Plan& plan) {
    std::string text;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (i) text += "|";
        text += plan[i].kind + ":";
        for (std::size_t j = 0; j < plan[i].nums.size(); ++j) {
            if (j) text += ",";
            text += g6(plan[i].nums[j]);
        }
        text += ":" + plan[i].tag;
    }
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha1);
    return "V" + digest.toHex().toUpper().left(6).toStdString();
}

// Reads an entity back into the form plan_prims would have given it. Layer, colour and elevation
// are not part of the signature, so blocks that differ only in these count as equal.
PlanEntry entity_signature(const dxf::Entity& e) {
    const std::string& type = e.dxftype();
    if (type == "LINE") {
        const Vec3 a = point_attr(e, "start"), b = point_attr(e, "end");
        return {type, {a.x, a.y, b.x, b.y}, ""};
    }
    if (type == "CIRCLE") {
        const Vec3 c = point_attr(e, "center");
        return {type, {c.x, c.y, double_attr(e, "radius")}, ""};
    }
    if (type == "ARC") {
        const Vec3 c = point_attr(e, "center");
        return {type, {c.x, c.y, double_attr(e, "radius"), double_attr(e, "start_angle"), double_attr(e, "end_angle")}, ""};
    }
    if (type == "LWPOLYLINE") {
        const auto* lw = dynamic_cast<const dxf::LWPolyline*>(&e);
        if (!lw) return unknown();
        PlanEntry out{type, {}, (int_attr(e, "flags") & 1) ? "closed" : "open"};
        for (const dxf::LwVertex& v : lw->vertices()) {
            // Plans hold straight segments only, so a curved one returns the tag "bulge", which no
            // plan carries.
            if (std::abs(v.bulge) > 1e-12) return {type, {}, "bulge"};
            out.nums.push_back(v.x);
            out.nums.push_back(v.y);
        }
        return out;
    }
    if (type == "POLYLINE") {
        PlanEntry out{type, {}, (int_attr(e, "flags") & 1) ? "closed" : "open"};
        for (const dxf::EntityPtr& vertex : e.sub_entities()) {
            // Sub-entities other than vertices carry no corner and would upset the number count.
            if (vertex->dxftype() != "VERTEX") continue;
            const Vec3 p = point_attr(*vertex, "location");
            out.nums.push_back(p.x);
            out.nums.push_back(p.y);
        }
        return out;
    }
    if (type == "TEXT") {
        // For centred text the alignment point is the one that fixes the position, and it is where
        // build_plan puts the planned point. The insert point serves only when no alignment point
        // is stored.
        const Vec3 p = stored_point(e, "align_point").value_or(point_attr(e, "insert"));
        return {type, {p.x, p.y, double_attr(e, "height")}, dxf::geometry_detail::string_attr(e, "text")};
    }
    if (type == "SOLID") {
        PlanEntry out{type, {}, ""};
        // SOLID stores its last two corners crosswise; reading vtx3 before vtx2 restores the
        // outline order that the plan uses and build_plan swaps.
        for (const char* name : {"vtx0", "vtx1", "vtx3", "vtx2"}) {
            const Vec3 p = point_attr(e, name);
            out.nums.push_back(p.x);
            out.nums.push_back(p.y);
        }
        return out;
    }
    if (type == "HATCH") {
        const auto* hatch = dynamic_cast<const dxf::Hatch*>(&e);
        // build_plan writes fills with one path whose first edge is an arc, so other hatches are
        // rejected as unknown.
        if (!hatch || hatch->paths.size() != 1) return unknown();
        const dxf::HatchPath& path = hatch->paths.front();
        if (path.is_polyline() || path.edges.empty() || path.edges.size() > 2 ||
            path.edges.front().type != dxf::HatchEdge::Arc)
            return unknown();
        const dxf::HatchEdge& arc = path.edges.front();
        return {type, {arc.center.x, arc.center.y, arc.radius, arc.start_angle, arc.end_angle},
                path.edges.size() == 1 ? "arc" : "arc+chord"};
    }
    if (type == "ELLIPSE") {
        const Vec3 c = point_attr(e, "center");
        const Vec3 axis = point_attr(e, "major_axis");
        const double major = axis.magnitude();
        const double minor = major * double_attr(e, "ratio", 1.0);
        // The plan keeps the half-width in x and then in y, whichever is longer. A major axis of
        // (0, 5) with ratio 0.4 therefore reads back as 2, 5.
        const bool along_x = std::abs(axis.x) >= std::abs(axis.y);
        return {type, {c.x, c.y, along_x ? major : minor, along_x ? minor : major}, ""};
    }
    return unknown();
}

// Entities are compared position by position, so the same shapes in another order do not match. A
// block that cannot be read counts as different, which makes ensure_symbol_block try another name
// instead of failing.
bool block_matches(const dxf::BlockLayout& block, const Plan& plan) {
    try {
        if (block.size() != plan.size()) return false;
        for (std::size_t i = 0; i < plan.size(); ++i) {
            const PlanEntry sig = entity_signature(*block[i]);
            const PlanEntry& want = plan[i];
            if (sig.kind != want.kind || sig.tag != want.tag || sig.nums.size() != want.nums.size()) return false;
            for (std::size_t j = 0; j < want.nums.size(); ++j)
                if (!same(sig.nums[j], want.nums[j])) return false;
        }
        return true;
    } catch (const std::exception&) {
        log_caught("symbol_library", "a block definition could not be compared");
        return false;
    }
}

// Relies on the number counts that plan_prims guarantees and does not check them again. An
// exception leaves the entities added so far in the layout, so the caller has to clean up.
int build_plan(dxf::BlockLayout& layout, const Plan& plan, const dxf::DxfAttribs& given) {
    dxf::DxfAttribs attributes = given;
    // These only fill gaps; attributes given by the caller win. Layer "0" and colour 0 (BYBLOCK)
    // let the entities of a block take the layer and colour of the reference that places it.
    attributes.try_emplace("layer", std::string("0"));
    attributes.try_emplace("color", std::int64_t{0});
    int made = 0;
    for (const PlanEntry& e : plan) {
        const std::vector<double>& n = e.nums;
        if (e.kind == "LINE") {
            dxf::add_line(layout, {n[0], n[1], 0}, {n[2], n[3], 0}, attributes);
        } else if (e.kind == "CIRCLE") {
            dxf::add_circle(layout, {n[0], n[1], 0}, n[2], attributes);
        } else if (e.kind == "ARC") {
            dxf::add_arc(layout, {n[0], n[1], 0}, n[2], n[3], n[4], true, attributes);
        } else if (e.kind == "LWPOLYLINE") {
            dxf::PointList points;
            for (const Vec2& p : pairs(n)) points.push_back({p.x, p.y});
            dxf::add_lwpolyline(layout, points, "xy", e.tag == "closed", attributes);
        } else if (e.kind == "POLYLINE") {
            dxf::add_polyline2d(layout, flat(pairs(n)), e.tag == "closed", attributes);
        } else if (e.kind == "TEXT") {
            dxf::DxfAttribs text = attributes;
            // Set after the caller's attributes, so these values win over given ones. The codes 1
            // and 2 centre the text on the point in both directions, matching the box that
            // prims_polylines draws.
            text["insert"] = Vec3{n[0], n[1], 0};
            text["align_point"] = Vec3{n[0], n[1], 0};
            text["height"] = n[2];
            text["rotation"] = 0.0;
            text["halign"] = std::int64_t{1};
            text["valign"] = std::int64_t{2};
            dxf::add_text(layout, e.tag, text);
        } else if (e.kind == "SOLID") {
            const std::vector<Vec2> q = pairs(n);
            // The last two corners are swapped because SOLID expects them crosswise; in outline
            // order the quad would fill as a bow tie.
            dxf::add_solid(layout, {{q[0].x, q[0].y, 0}, {q[1].x, q[1].y, 0}, {q[3].x, q[3].y, 0}, {q[2].x, q[2].y, 0}},
                           attributes);
        } else if (e.kind == "HATCH") {
            // The colour entry exists by now, but a caller may have given it as another type; the
            // fill colour is then 0.
            const auto color = std::get_if<std::int64_t>(&attributes.at("color"));
            auto hatch = dxf::add_hatch(layout, color ? static_cast<int>(*color) : 0, attributes);
            dxf::HatchPath& path = hatch->add_edge_path();
            dxf::HatchEdge arc;
            arc.type = dxf::HatchEdge::Arc;
            arc.center = {n[0], n[1]};
            arc.radius = n[2];
            arc.start_angle = n[3];
            arc.end_angle = n[4];
            arc.ccw = true;
            path.edges.push_back(arc);
            if (e.tag == "arc+chord") {
                const double a0 = n[3] * dxf::PI / 180.0, a1 = n[4] * dxf::PI / 180.0;
                dxf::HatchEdge chord;
                chord.type = dxf::HatchEdge::Line;
                // The chord runs from the end of the arc back to its start, so the two edges join
                // head to tail in a closed loop.
                chord.start = {n[0] + n[2] * std::cos(a1), n[1] + n[2] * std::sin(a1)};
                chord.end = {n[0] + n[2] * std::cos(a0), n[1] + n[2] * std::sin(a0)};
                path.edges.push_back(chord);
            }
        } else if (e.kind == "ELLIPSE") {
            // An ellipse needs its longer half-axis as the major axis, since the ratio may not
            // exceed 1. Half-widths 2 and 5 give the axis (0, 5) and the ratio 0.4.
            const bool along_x = n[2] >= n[3];
            const Vec3 axis = along_x ? Vec3{n[2], 0, 0} : Vec3{0, n[3], 0};
            const double ratio = along_x ? n[3] / n[2] : n[2] / n[3];
            dxf::add_ellipse(layout, {n[0], n[1], 0}, axis, ratio, 0.0, dxf::TAU, attributes);
        } else {
            throw std::runtime_error("unknown entity '" + e.kind + "'");
        }
        ++made;
    }
    // Counts entities written, so a legacy fill counts once for each of its SOLIDs.
    return made;
}

int add_prims(dxf::BlockLayout& layout, const Prims& prims, double factor, const dxf::DxfAttribs& attributes,
              std::optional<bool> legacy) {
    // An explicit choice wins over the drawing's version; a layout without a document is treated
    // as not legacy. The plan is complete before anything is written, so a bad primitive throws
    // with the layout still unchanged.
    const bool old = legacy.value_or(layout.doc() && clipboard::is_legacy_doc(*layout.doc()));
    return build_plan(layout, plan_prims(prims, factor, old), attributes);
}

// Runs while another exception is being handled, so its own failure is logged and not thrown,
// which would hide the first error.
void discard_block(dxf::Document& doc, std::string_view name) {
    try {
        if (doc.blocks().exists(name)) doc.blocks().delete_block(name);
    } catch (const std::exception&) {
        log_caught("symbol_library", "a half-built block definition could not be removed");
    }
}

std::string ensure_symbol_block(dxf::Document& doc, const Symbol& symbol, double factor) {
    // R12 drawings cannot hold LWPOLYLINE, HATCH or ELLIPSE
    const bool legacy = clipboard::is_legacy_doc(doc);
    // Planning comes before the drawing is touched, so an unusable primitive throws without
    // leaving a block behind.
    const Plan plan = plan_prims(symbol.prims, factor, legacy);
    const std::string base = block_name_for(symbol, factor);
    std::string name = base;
    std::string tag;
    int k = 1;
    // Tries the plain name, then the name with the plan's tag, then that with _2, _3 and so on,
    // until a block matches or a name is free. A block that differs is left alone, because
    // references already placed may depend on it.
    while (const dxf::BlockLayoutPtr existing = doc.blocks().find(name)) {
        if (block_matches(*existing, plan)) return name;
        if (tag.empty()) {
            tag = plan_tag(plan);
            name = base + "_" + tag;
        } else {
            name = base + "_" + tag + "_" + std::to_string(++k);
        }
    }
    dxf::BlockLayoutPtr block = doc.blocks().new_block(name);
    try {
        build_plan(*block, plan);
    } catch (const std::exception&) {
        // Left in place, the half-built block would keep the name and push the next attempt on to
        // a tagged one.
        discard_block(doc, name);
        throw;
    }
    return name;
}

} // namespace pelmio::symbol_library
