/*
 * Works out the factor and the resulting sizes of a placed symbol, and reduces primitives,
 * entities and block definitions to plain point lists for previews. For a block, block_polylines
 * finds the definition and its base point, and layout_outlines walks the entities, expands
 * references and hands the rest to append_outlines, which shifts them and counts their points. One
 * point counter and one output list are shared by the whole walk, so the budget holds across
 * nesting levels. Entities that throw while being outlined cost only their own lines, not the
 * preview.
 */
#include "modules/draw/symbol_library/placement_scale.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/base/log.h"
#include "dxf/geometry/explode.h"
#include "dxf/geometry/hatch_geometry.h"
#include "dxf/geometry/make_path.h"
#include "dxf/math/angles.h"
#include "dxf/model/type_ids.h"
#include "modules/geom/pick_geom/extents.h"
#include "modules/state/coord_basis/coord_basis.h"

namespace pelmio::symbol_library {
namespace {

/// Curves of previews stay within this many drawing units of the curve.
constexpr double PREVIEW_FLAT = 0.5;

bool has_tag(const Symbol& s, std::string_view tag) {
    return std::find(s.tags.begin(), s.tags.end(), tag) != s.tags.end();
}

Polyline planar(const std::vector<dxf::Vec3>& points) {
    Polyline out;
    out.reserve(points.size());
    for (const dxf::Vec3& p : points) out.emplace_back(p.x, p.y);
    return out;
}

Polyline box_ring(const Box& b) {
    return {{b.xmin, b.ymin}, {b.xmax, b.ymin}, {b.xmax, b.ymax}, {b.xmin, b.ymax}, {b.xmin, b.ymin}};
}

} // namespace

// A null document, an absent guess and a failed read all give false; the failed read is also
// logged.
bool paper_coordinates_from_metadata(const dxf::Document* doc) {
    if (!doc) return false;
    try {
        const std::optional<coord_basis::BasisGuess> guess = coord_basis::header_basis(*doc);
        return guess && guess->basis == coord_basis::BASIS_PAPER;
    } catch (const std::exception&) {
        log_caught("symbol_library", "the conversion metadata could not be read");
        return false;
    }
}

// Asking for paper does not guarantee a paper symbol: without paper primitives the copy keeps its
// own unit. symbol_scale goes by that unit and not by the display mode, so pass it the symbol
// returned here.
Symbol symbol_for_placement(const Symbol& symbol, std::string_view display_mode) {
    if (display_mode != UNIT_PAPER || symbol.paper_prims.empty()) return symbol;
    Symbol paper = symbol;
    paper.unit = UNIT_PAPER;
    paper.prims = symbol.paper_prims;
    return paper;
}

// A switch with circles of radius 3 and 5 measures 10 by 10, whatever lines stick out of it. Only
// "C" primitives count for this, not filled "H" ones. A switch without circles falls through to
// the bounding box, and a symbol with nothing but texts gives 0 by 0.
std::pair<double, double> symbol_body_size(const Symbol& symbol) {
    Prims body;
    for (const Prim& p : symbol.prims)
        if (p.kind != "T") body.push_back(p);
    if (has_tag(symbol, "スイッチ")) {
        // Starting below zero lets the test after the loop tell "no circle found" from a circle of
        // radius 0.
        double r = -1;
        for (const Prim& p : body)
            if (p.kind == "C" && p.v.size() >= 3) r = std::max(r, p.v[2]);
        if (r >= 0) return {2 * r, 2 * r};
    }
    const std::optional<Box> box = bbox_of_polylines(prims_polylines(body));
    if (!box) return {0.0, 0.0};
    return {box->xmax - box->xmin, box->ymax - box->ymin};
}

// Turns NaN, infinity, zero and negative numbers into none, so the callers here can divide by the
// result or replace it with 1.
std::optional<double> positive(std::optional<double> value) {
    if (value && std::isfinite(*value) && *value > 0.0) return value;
    return std::nullopt;
}

// Example off paper: a 600 by 300 body at factor 0.001 in a drawing in metres (unit_mm 1000) is
// 0.6 by 0.3 in the model, 600 by 300 real and, at 1:100, 6 by 3 on paper. On paper the model size
// is the paper size and unit_mm plays no part. The three keys are present in both cases; an
// unknown size is an empty value, not a missing key.
std::map<std::string, SizePair> placement_dimensions(const Symbol& symbol, double factor,
                                                     std::optional<double> denominator, bool on_paper,
                                                     double unit_mm) {
    const auto [w, h] = symbol_body_size(symbol);
    const std::pair<double, double> model{w * factor, h * factor};
    const std::optional<double> n = positive(denominator);
    const double u = positive(unit_mm).value_or(1.0);
    std::map<std::string, SizePair> out;
    out["model"] = model;
    if (on_paper) {
        out["paper"] = model;
        out["real"] = n ? SizePair{{model.first * *n, model.second * *n}} : std::nullopt;
    } else {
        const std::pair<double, double> real{model.first * u, model.second * u};
        out["real"] = real;
        out["paper"] = n ? SizePair{{real.first / *n, real.second / *n}} : std::nullopt;
    }
    return out;
}

// Example: a paper symbol in a millimetre drawing at 1:50 gets factor 50, and in a drawing in
// metres 50 / 1000 = 0.05. A real symbol gets 1 and 0.001 there, and 1/50 in a paper drawing at
// 1:50. A denominator or unit that is missing or not positive counts as 1.
double symbol_scale(const Symbol& symbol, std::optional<double> scale_denominator, bool on_paper,
                    std::optional<double> paper_denominator, double unit_mm) {
    const bool paper = symbol.unit == UNIT_PAPER;
    if (on_paper) return paper ? 1.0 : 1.0 / positive(paper_denominator).value_or(1.0);
    const double u = positive(unit_mm).value_or(1.0);
    if (paper) return positive(scale_denominator).value_or(1.0) / u;
    return 1.0 / u;
}

// The end angle gains whole turns until it lies past the start, so 350 to 10 becomes a sweep of 20
// degrees and equal angles become a full turn. That sweep would earn one segment at 32 per turn,
// so the minimum of 4 applies; 100 degrees gives 8.
std::vector<Vec2> arc_pts(double cx, double cy, double r, double a0, double a1, std::optional<int> n) {
    double t0 = a0 * dxf::PI / 180.0;
    double t1 = a1 * dxf::PI / 180.0;
    while (t1 <= t0) t1 += dxf::TAU;
    const int count = n ? std::max(1, *n) : std::max(4, static_cast<int>(std::floor((t1 - t0) / dxf::TAU * 32)));
    std::vector<Vec2> out;
    out.reserve(static_cast<std::size_t>(count) + 1);
    // Both ends are included, so n segments give n + 1 points and a full circle repeats its first
    // point at the end.
    for (int i = 0; i <= count; ++i) {
        const double t = t0 + (t1 - t0) * i / count;
        out.emplace_back(cx + r * std::cos(t), cy + r * std::sin(t));
    }
    return out;
}

// A primitive of unknown kind or with too few numbers is skipped, whereas plan_prims throws for
// it, so a preview can succeed where building the block fails. The factor applies to lengths and
// positions but not to the arc angles.
Polylines prims_polylines(const Prims& prims, double factor) {
    Polylines out;
    const double k = factor;
    for (const Prim& p : prims) {
        const std::vector<double>& v = p.v;
        Polyline line;
        if (p.kind == "L" && v.size() >= 4) {
            line = {{v[0] * k, v[1] * k}, {v[2] * k, v[3] * k}};
        } else if ((p.kind == "C" || p.kind == "H") && v.size() >= 3) {
            line = arc_pts(v[0] * k, v[1] * k, v[2] * k, 0, 360, 32);
        } else if ((p.kind == "A" || p.kind == "HA") && v.size() >= 5) {
            line = arc_pts(v[0] * k, v[1] * k, v[2] * k, v[3], v[4]);
            // Going back to the first arc point draws the chord that bounds the filled segment.
            if (p.kind == "HA") line.push_back(line.front());
        } else if (p.kind == "P" || p.kind == "S") {
            for (const Vec2& q : p.pts) line.emplace_back(q.x * k, q.y * k);
            if (!line.empty() && (p.kind == "S" || p.closed)) line.push_back(line.front());
        } else if (p.kind == "T" && v.size() >= 3) {
            const double h = v[2] * k;
            // Each character is taken as 0.8 of the height wide, with at least one character's
            // width: height 2.5 with four characters gives a box 8 wide, centred on the text
            // point.
            const double w = h * 0.8 * std::max(1.0, char_count(p.text));
            const double x = v[0] * k, y = v[1] * k;
            line = box_ring({x - w / 2, y - h / 2, x + w / 2, y + h / 2});
        } else if (p.kind == "E" && v.size() >= 4) {
            for (int i = 0; i <= 32; ++i) {
                const double t = dxf::TAU * i / 32;
                line.emplace_back((v[0] + v[2] * std::cos(t)) * k, (v[1] + v[3] * std::sin(t)) * k);
            }
        } else {
            continue;
        }
        out.push_back(std::move(line));
    }
    return out;
}

void entity_polylines(const dxf::Entity& e, Polylines& out) {
    const dxf::TypeId t = e.type_id();
    if (t == dxf::type_ids::TEXT || t == dxf::type_ids::MTEXT || t == dxf::type_ids::ATTRIB ||
        t == dxf::type_ids::ATTDEF) {
        // Texts are drawn as their box; a box with neither width nor height is dropped because it
        // would show nothing.
        const std::optional<Box> box = ::pelmio::text_box(e);
        if (box && (box->xmax > box->xmin || box->ymax > box->ymin)) out.push_back(box_ring(*box));
        return;
    }
    if (t == dxf::type_ids::HATCH) {
        for (const dxf::Path& path : dxf::hatch_paths(e))
            for (const dxf::Path& sub : path.sub_paths()) {
                if (sub.empty()) continue;
                Polyline ring = planar(sub.flattening(PREVIEW_FLAT));
                if (ring.size() >= 2) out.push_back(std::move(ring));
            }
        return;
    }
    if (t == dxf::type_ids::POINT) {
        const dxf::Path path = dxf::make_path(e);
        const dxf::Vec3 p = path.start();
        // A point has no extent, so it is shown as a horizontal dash one drawing unit long,
        // centred on it.
        out.push_back({{p.x - 0.5, p.y}, {p.x + 0.5, p.y}});
        return;
    }
    // Types that offer no path leave the output untouched instead of reaching make_path.
    if (!dxf::has_path(e)) return;
    const dxf::Path path = dxf::make_path(e);
    for (const dxf::Path& sub : path.sub_paths()) {
        if (sub.empty()) continue;
        Polyline line = planar(sub.flattening(PREVIEW_FLAT));
        if (line.size() >= 2) out.push_back(std::move(line));
    }
}

void append_outlines(const dxf::Entity& e, Vec2 base, std::size_t& points, Polylines& out) {
    // Outlines are collected apart first, so an entity that fails halfway leaves neither stray
    // lines in the output nor points in the count.
    Polylines one;
    try {
        entity_polylines(e, one);
    } catch (const std::exception&) {
        return; // an entity whose outline fails is left out of the preview
    }
    for (Polyline& line : one) {
        for (Vec2& p : line) p = {p.x - base.x, p.y - base.y};
        points += line.size();
        out.push_back(std::move(line));
    }
}

namespace {

/// How deep references inside references are followed for an outline; a
/// definition that refers to itself stops here too.
constexpr int OUTLINE_NESTING = 8;
/// How many references one outline may expand: a tree of references that
/// draws little or nothing would otherwise be walked to the end of every
/// branch, its size the product of its fan-outs. A drawing's real nesting
/// reaches the point budget long before.
constexpr std::size_t OUTLINE_EXPANSIONS = 5000;

// The counter and the output list are references to locals of layout_outlines, so a walk must not
// outlive that call. The number of expansions is kept for the whole walk, not per branch.
struct OutlineWalk {
    Vec2 base;
    std::size_t& points;
    Polylines& out;
    std::size_t max_points;
    std::size_t expansions = 0;

    void add(const dxf::Entity& e, int depth) {
        if (e.type_id() != dxf::type_ids::INSERT) {
            append_outlines(e, base, points, out);
            return;
        }
        // Top-level entities have depth 0, so references at depths 0 to 7 are expanded and deeper
        // ones draw nothing.
        if (depth >= OUTLINE_NESTING || ++expansions > OUTLINE_EXPANSIONS) return;
        std::vector<dxf::EntityPtr> parts;
        try {
            parts = dxf::virtual_entities(e);
        } catch (const std::exception&) {
            return; // a reference that cannot be expanded draws nothing here
        }
        for (const dxf::EntityPtr& part : parts) {
            // The test comes before each part, so the entity that crosses the limit is still drawn
            // whole and the count may end above it.
            if (points > max_points) return;
            if (part) add(*part, depth + 1);
        }
    }
};

} // namespace

Polylines layout_outlines(dxf::BlockLayout& layout, Vec2 base, std::size_t max_points) {
    Polylines out;
    std::size_t points = 0;
    OutlineWalk walk{base, points, out, max_points};
    for (const dxf::EntityPtr& e : layout) {
        if (points > max_points) break;
        if (e) walk.add(*e, 0);
    }
    return out;
}

Polylines block_polylines(const dxf::Document& doc, std::string_view block_name, std::size_t max_points) {
    Polylines out;
    dxf::BlockLayoutPtr block;
    try {
        block = doc.blocks().find(block_name);
    } catch (const std::exception&) {
        log_caught("symbol_library", "the block could not be looked up");
        return out;
    }
    if (!block) return out;
    // An unreadable base point falls back to the origin, so the preview still appears, in the
    // block's own coordinates.
    const dxf::Vec3 base = [&] {
        try {
            return block->base_point();
        } catch (const std::exception&) {
            log_caught("symbol_library", "the base point of the block could not be read");
            return dxf::Vec3{0, 0, 0};
        }
    }();
    return layout_outlines(*block, {base.x, base.y}, max_points);
}

// The rotation is about the origin, so the input must already be relative to the base point, as
// block_polylines returns it. With factor 2, 90 degrees and a move to (10, 5), the point (1, 0)
// lands on (10, 7).
Polylines transform_polylines(const Polylines& polylines, double factor, double angle_deg, double dx, double dy) {
    const double a = angle_deg * dxf::PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    Polylines out;
    out.reserve(polylines.size());
    for (const Polyline& line : polylines) {
        Polyline moved;
        moved.reserve(line.size());
        for (const Vec2& p : line) moved.emplace_back(dx + factor * (p.x * c - p.y * s), dy + factor * (p.x * s + p.y * c));
        out.push_back(std::move(moved));
    }
    return out;
}

std::optional<Box> bbox_of_polylines(const Polylines& polylines) {
    // The box starts from the first point rather than from zero, which would pull the origin into
    // it.
    std::optional<Box> box;
    for (const Polyline& line : polylines)
        for (const Vec2& p : line) box = box ? box->united(p) : Box{p.x, p.y, p.x, p.y};
    return box;
}

} // namespace pelmio::symbol_library
