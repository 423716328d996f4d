/*
 * Turns an arrow name into geometry, either as loose entities at a given tip or as a block that a
 * style or INSERT can point at. Public functions first bring the name to its canonical spelling,
 * then draw_standard picks the shape in unit coordinates and Placer scales, turns and moves it
 * into new entities. Blocks are drawn at size 1 with the tip at the origin, so a reference scales
 * them by the arrow size. The empty name is a real value here, the closed filled arrow, and
 * differs from "no standard arrow", which is nullopt.
 */
#include "dxf/dimensions/arrows.h"

#include <cmath>
#include <numbers>

#include "dxf/document/blocks.h"
#include "dxf/document/document.h"
#include "dxf/errors.h"
#include "dxf/math/angles.h"

namespace pelmio::dxf {
namespace {


// Drops underscores and raises ASCII letters without consulting the locale, so "_Open30" and
// "open_30" both give "OPEN30". A name made of underscores alone gives an empty key.
std::string key_of(std::string_view name) {
    std::string k;
    for (char c : name) {
        if (c == '_') continue;
        k.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return k;
}

/// Places unit-size shapes: tip at the origin, tail along -x.
struct Placer {
    Document& doc;
    Vec3 tip;
    double size;
    double rot;
    // Borrowed from the caller, so the vector must outlive the placer; entities are appended in
    // drawing order.
    std::vector<EntityPtr>& out;

    // Rotates, then scales, then moves to the tip, keeping the tip's z. With size 2 and rot 90 the
    // tail point (-1, 0) lands at tip + (0, -2).
    Vec3 at(double x, double y) const {
        const double c = std::cos(rot * DEG), s = std::sin(rot * DEG);
        return tip + Vec3{(x * c - y * s) * size, (x * s + y * c) * size, 0};
    }
    void line(double x1, double y1, double x2, double y2, std::optional<std::int64_t> lineweight = {}) {
        EntityPtr e = doc.new_entity("LINE");
        e->set("start", at(x1, y1));
        e->set("end", at(x2, y2));
        if (lineweight) e->set("lineweight", *lineweight);
        out.push_back(e);
    }
    // SOLID corners run in a zigzag: the outline goes a, b, d, c. Passing them around the
    // perimeter would fill a bow tie; repeating the third corner as the fourth gives a triangle.
    void solid(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
        EntityPtr e = doc.new_entity("SOLID");
        e->set("vtx0", at(a.x, a.y));
        e->set("vtx1", at(b.x, b.y));
        e->set("vtx2", at(c.x, c.y));
        e->set("vtx3", at(d.x, d.y));
        out.push_back(e);
    }
    void circle(double x, double y, double r) {
        EntityPtr e = doc.new_entity("CIRCLE");
        e->set("center", at(x, y));
        e->set("radius", r * size);
        out.push_back(e);
    }
    void arc(double x, double y, double r, double a0, double a1) {
        EntityPtr e = doc.new_entity("ARC");
        e->set("center", at(x, y));
        e->set("radius", r * size);
        // Scaling is uniform, so the angles need just the rotation added, in degrees.
        e->set("start_angle", a0 + rot);
        e->set("end_angle", a1 + rot);
        out.push_back(e);
    }
    /// A filled disc as SOLID strips (SOLID is the one fill every version has).
    void disc(double r) {
        constexpr int N = 8;
        // Walks down the left half of an octagon from 90 to 270 degrees and mirrors each edge in
        // x, giving four strips. For k = 0 the edge runs from 90 to 135 degrees, and its top side
        // shrinks to a point because p0.x is practically 0.
        for (int k = 0; k < N / 2; ++k) {
            const double a0 = 90.0 + k * 360.0 / N, a1 = a0 + 360.0 / N;
            const Vec2 p0{r * std::cos(a0 * DEG), r * std::sin(a0 * DEG)};
            const Vec2 p1{r * std::cos(a1 * DEG), r * std::sin(a1 * DEG)};
            solid(p0, Vec2{-p0.x, p0.y}, p1, Vec2{-p1.x, p1.y});
        }
    }
};

// Expects the canonical spelling from normalize_arrow_name; a name that matches no branch adds no
// entity and raises no error.
void draw_standard(Placer& p, const std::string& name) {
    // Half the width of the closed heads, which makes them a third as wide as they are long.
    const double h = 1.0 / 6.0;
    if (name.empty()) {
        p.solid({0, 0}, {-1, h}, {-1, -h}, {-1, -h});
    } else if (name == "_CLOSEDBLANK" || name == "_CLOSED") {
        p.line(0, 0, -1, h);
        p.line(-1, h, -1, -h);
        p.line(-1, -h, 0, 0);
        if (name == "_CLOSED") p.line(-1, 0, 0, 0);
    } else if (name == "_OPEN" || name == "_OPEN30" || name == "_OPEN90") {
        // The strokes mirror each other about the x axis, so t carries half the opening: tan(15)
        // at x = -1 gives 30 degrees in all, and (-0.5, 0.5) gives 45 on each side, 90 in all.
        const Vec2 t = name == "_OPEN" ? Vec2{-1, h} : name == "_OPEN30" ? Vec2{-1, std::tan(15 * DEG)} : Vec2{-0.5, 0.5};
        p.line(0, 0, t.x, t.y);
        p.line(0, 0, t.x, -t.y);
        p.line(-1, 0, 0, 0);
    } else if (name == "_DOT") {
        p.disc(0.25);
    } else if (name == "_DOTSMALL") {
        p.disc(1.0 / 16);
    } else if (name == "_DOTBLANK") {
        p.circle(0, 0, 0.25);
    } else if (name == "_SMALL") {
        p.circle(0, 0, 1.0 / 16);
    } else if (name == "_ARCHTICK") {
        // The tick has the same stroke as "_OBLIQUE" but a heavier pen: DXF lineweights count
        // hundredths of a millimetre, so 50 is 0.50 mm.
        p.line(-0.5, -0.5, 0.5, 0.5, 50);
    } else if (name == "_OBLIQUE") {
        p.line(-0.5, -0.5, 0.5, 0.5);
    } else if (name == "_ORIGIN") {
        p.circle(0, 0, 0.5);
    } else if (name == "_ORIGIN2") {
        p.circle(0, 0, 0.5);
        p.circle(0, 0, 0.25);
    } else if (name == "_BOXFILLED") {
        p.solid({-0.5, -0.5}, {0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5});
    } else if (name == "_BOXBLANK") {
        p.line(-0.5, -0.5, 0.5, -0.5);
        p.line(0.5, -0.5, 0.5, 0.5);
        p.line(0.5, 0.5, -0.5, 0.5);
        p.line(-0.5, 0.5, -0.5, -0.5);
    } else if (name == "_DATUMFILLED") {
        // The base stands at the tip and the point faces the tail, the reverse of the closed
        // arrows.
        p.solid({0, 0.5}, {0, -0.5}, {-1, 0}, {-1, 0});
    } else if (name == "_DATUMBLANK") {
        p.line(0, 0.5, -1, 0);
        p.line(-1, 0, 0, -0.5);
        p.line(0, -0.5, 0, 0.5);
    } else if (name == "_INTEGRAL") {
        // The second arc is the first turned by 180 degrees about the tip. The radius equals the
        // distance from each centre to the origin, so both arcs pass through the tip and join into
        // one S curve.
        p.arc(0.4449, 0.0913, 0.4542, 180, 258.4);
        p.arc(-0.4449, -0.0913, 0.4542, 0, 78.4);
    }
    // "_NONE" draws nothing.
}

/// The block `block_name` drawing the standard arrow `arrow`, made when missing.
std::string standard_arrow_block(Document& doc, const std::string& block_name, const std::string& arrow) {
    // A block already under this name is used as it is and not redrawn, so a drawing's own version
    // of the arrow is kept.
    if (auto existing = doc.blocks().find(block_name)) return existing->name();
    BlockLayoutPtr block = doc.blocks().new_block(block_name);
    std::vector<EntityPtr> parts;
    Placer p{doc, {}, 1.0, 0.0, parts};
    draw_standard(p, arrow);
    for (const EntityPtr& e : parts) {
        // Entities on layer "0" inside a block take the layer of the reference that inserts it.
        e->set_layer("0");
        e->set_color(0); // ByBlock: the arrow takes the dimension line's colour
        block->add_entity(e);
    }
    return block->name();
}

} // namespace

const std::vector<std::string>& standard_arrow_names() {
    static const std::vector<std::string> names = {
        "",          "_CLOSEDBLANK", "_CLOSED",   "_DOT",       "_ARCHTICK",  "_OBLIQUE",     "_OPEN",
        "_ORIGIN",   "_ORIGIN2",     "_OPEN90",   "_OPEN30",    "_DOTSMALL",  "_DOTBLANK",    "_SMALL",
        "_BOXBLANK", "_BOXFILLED",   "_DATUMBLANK", "_DATUMFILLED", "_INTEGRAL", "_NONE"};
    return names;
}

// Standard names win over user blocks: "Open30" means "_OPEN30" even if the drawing has a block
// spelled "Open30". The empty entry is skipped in the loop because the test above has already
// handled it.
std::optional<std::string> normalize_arrow_name(std::string_view name) {
    const std::string k = key_of(name);
    if (k.empty() || k == "CLOSEDFILLED") return std::string();
    for (const std::string& n : standard_arrow_names())
        if (!n.empty() && key_of(n) == k) return n;
    return std::nullopt;
}

bool is_standard_arrow(std::string_view name) { return normalize_arrow_name(name).has_value(); }

// The heads listed here reach back one full unit, so the line has to stop at their tail. "_CLOSED"
// is absent because its shape includes a centre line up to the tip. User blocks give 0 as well.
double arrow_line_gap(std::string_view name, double size) {
    const auto n = normalize_arrow_name(name);
    if (!n) return 0.0;
    if (n->empty() || *n == "_CLOSEDBLANK" || *n == "_DATUMFILLED" || *n == "_DATUMBLANK") return size;
    return 0.0;
}

std::string create_arrow_block(Document& doc, std::string_view name) {
    if (auto std_name = normalize_arrow_name(name)) {
        if (std_name->empty()) return {};
        return standard_arrow_block(doc, *std_name, *std_name);
    }
    if (auto existing = doc.blocks().find(name)) return existing->name();
    throw DxfKeyError("no arrow block '" + std::string(name) + "'");
}

// "_CLOSEDFILLED" itself normalizes to "", for which create_arrow_block returns no block name. An
// INSERT needs one, so this case goes straight to standard_arrow_block with the empty shape name.
std::string create_arrow_insert_block(Document& doc, std::string_view name) {
    const std::optional<std::string> std_name = normalize_arrow_name(name);
    if (!std_name || !std_name->empty()) return create_arrow_block(doc, name);
    return standard_arrow_block(doc, "_CLOSEDFILLED", std::string());
}

std::vector<EntityPtr> arrow_entities(Document& doc, std::string_view name, Vec3 tip, double size, double rotation) {
    std::vector<EntityPtr> out;
    Placer p{doc, tip, size, rotation, out};
    // The name is tried as a standard arrow, then as a block of the drawing, and at last falls
    // back to the closed filled shape, so an unknown name draws something instead of raising as
    // create_arrow_block does.
    if (auto std_name = normalize_arrow_name(name)) {
        draw_standard(p, *std_name);
    } else if (auto block = doc.blocks().find(name)) {
        EntityPtr ins = doc.new_entity("INSERT");
        ins->set("name", block->name());
        ins->set("insert", tip);
        ins->set("xscale", size);
        ins->set("yscale", size);
        ins->set("rotation", rotation);
        out.push_back(ins);
    } else {
        draw_standard(p, std::string());
    }
    return out;
}

} // namespace pelmio::dxf
