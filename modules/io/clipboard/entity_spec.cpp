/*
 * Turns one drawing entity at a time into a recipe that can be rebuilt elsewhere, then shifts,
 * measures and unpacks such recipes. serialize_clipboard_geometry chooses between a plain recipe
 * flattened to z 0, a detached copy that keeps its full geometry, and nothing. The functions after
 * it branch on the method string chosen there and find points by their position in args, so a
 * change to the argument order in recipe_spec must be repeated in translate_spec and
 * specs_lower_left. A copy's geometry is left untouched, and its displacement is gathered beside
 * it in dx and dy.
 */
#include "modules/io/clipboard/entity_spec.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/log.h"
#include "dxf/dimensions/arrows.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/bbox.h"
#include "dxf/geometry/copies.h"
#include "modules/io/clipboard/paste_repair.h"
#include "modules/io/version_save/clipboard_packets.h"

namespace pelmio::clipboard {
namespace {

// Applied to the x and y parts of an extrusion, while z is tested by sign alone. An x of 1e-10
// still counts as upright, an x of 1e-8 as tilted.
constexpr double EXTRUSION_TOL = 1e-09;

/// The common attributes every recipe carries over when the source sets them.
const std::vector<std::string>& common_keys() {
    static const std::vector<std::string> keys = {"layer",      "color",        "linetype",  "lineweight",
                                                  "true_color", "ltscale",      "transparency", "thickness"};
    return keys;
}

// An attribute the type does not know and one that is merely unset both give nothing, so callers
// may ask for a name without checking the type first.
std::optional<dxf::DxfValue> set_value(const dxf::Entity& e, std::string_view name) {
    // One schema look-up per attribute: a copy reads some thirty of them per entity.
    const dxf::AttrIndex index = e.schema().index_of(name);
    if (!index || !e.has(index)) return std::nullopt;
    return e.attribs().get(e.schema(), *index);
}

// An unset attribute leaves no key behind, so the recipe does not turn a default into an explicit
// value.
void copy_if_set(const dxf::Entity& e, std::string_view name, dxf::DxfAttribs& into) {
    if (auto v = set_value(e, name)) into[std::string(name)] = *v;
}

// Plain recipes are planar, so every point that goes into one loses its height here.
dxf::Vec3 flat(const dxf::Vec3& p) { return {p.x, p.y, 0.0}; }

dxf::Vec3 point_of(const dxf::Entity& e, std::string_view name) {
    return flat(e.get_point(e.schema().index_of(name), {}));
}

// Accepts a value stored as a real or as an integer, which lets the row and column counts of an
// insert go through the same reader as a radius. Unset values and other kinds give the fallback.
double number_of(const dxf::Entity& e, std::string_view name, double fallback) {
    if (auto v = set_value(e, name)) {
        if (const double* d = std::get_if<double>(&*v)) return *d;
        if (const std::int64_t* i = std::get_if<std::int64_t>(&*v)) return static_cast<double>(*i);
    }
    return fallback;
}

// A real is cut toward zero, so 2.9 gives 2. Unset reads as 0, which the callers take as no flag
// or default alignment.
std::int64_t int_of(const dxf::Entity& e, std::string_view name) {
    if (auto v = set_value(e, name)) {
        if (const std::int64_t* i = std::get_if<std::int64_t>(&*v)) return *i;
        if (const double* d = std::get_if<double>(&*v)) return static_cast<std::int64_t>(*d);
    }
    return 0;
}

/// 0 for no OCS or +Z, 1 for exactly -Z, 2 for any other direction; only
/// the types that have an OCS count.
int ocs_state(const dxf::Entity& e) {
    using namespace dxf::type_ids;
    const dxf::TypeId t = e.type_id();
    // A tilted TEXT or MTEXT also gives 0 here, which is why serialize_clipboard_geometry tests
    // those two separately.
    if (t != CIRCLE && t != ARC && t != LWPOLYLINE) return 0;
    if (extrusion_is_up(e)) return 0;
    const dxf::Vec3 z = e.get_point(e.schema().index_of("extrusion"), {0, 0, 1});
    if (std::abs(z.x) < EXTRUSION_TOL && std::abs(z.y) < EXTRUSION_TOL && z.z < 0) return 1;
    return 2;
}

EntitySpec copy_spec(const dxf::Entity& e) {
    EntitySpec spec;
    spec.method = std::string(COPY_METHOD);
    spec.copy = dxf::copy(e);
    // The layer is written even if the entity does not set it explicitly, because plan_paste reads
    // it from the attributes to create the layer in the target and to pass it to the paste
    // command.
    spec.attributes["layer"] = std::string(e.layer());
    const std::string& type = e.dxftype();
    // Read while the source drawing still exists: its handles mean nothing elsewhere.
    if (type == "DIMENSION" || type == "ARC_DIMENSION" || type == "LEADER") spec.dstyle = dim_override_names(e);
    return spec;
}

// Expects one of the seven types the caller lets through; for another type the method would stay
// empty and no construction could be chosen. Points of most kinds go into args, but those of TEXT
// and MTEXT go into the attributes.
EntitySpec recipe_spec(const dxf::Entity& e) {
    EntitySpec spec;
    for (const std::string& key : common_keys()) copy_if_set(e, key, spec.attributes);
    const std::string& type = e.dxftype();
    if (type == "LINE") {
        spec.method = "add_line";
        spec.args = {point_of(e, "start"), point_of(e, "end")};
    } else if (type == "LWPOLYLINE") {
        spec.method = "add_lwpolyline";
        const auto& poly = static_cast<const dxf::LWPolyline&>(e);
        dxf::PointList vertices;
        vertices.reserve(poly.vertices().size());
        // Each vertex becomes five numbers in fixed order: x, y, start width, end width, bulge. A
        // vertex at (10, 20) without widths that starts a half circle is {10, 20, 0, 0, 1}. Later
        // steps rely on x and y being the first two.
        for (const dxf::LwVertex& v : poly.vertices())
            vertices.push_back({v.x, v.y, v.start_width, v.end_width, v.bulge});
        spec.args = {std::move(vertices)};
        copy_if_set(e, "const_width", spec.attributes);
        copy_if_set(e, "elevation", spec.attributes);
        // Only the lowest bit, the closed flag, survives: flags of 129 give true and 128 gives
        // false. The other bits are not carried over.
        spec.close = (int_of(e, "flags") & 1) != 0;
    } else if (type == "CIRCLE") {
        spec.method = "add_circle";
        spec.args = {point_of(e, "center"), number_of(e, "radius", 1.0)};
    } else if (type == "ARC") {
        spec.method = "add_arc";
        spec.args = {point_of(e, "center"), number_of(e, "radius", 1.0), number_of(e, "start_angle", 0.0),
                     number_of(e, "end_angle", 360.0)};
    } else if (type == "TEXT") {
        spec.method = "add_text";
        auto text = set_value(e, "text");
        spec.args = {text ? std::get<std::string>(*text) : std::string()};
        // The insertion point is kept under its attribute name, where translate_spec and
        // specs_lower_left look for it by key.
        spec.attributes["insert"] = point_of(e, "insert");
        spec.attributes["height"] = number_of(e, "height", 250.0);
        spec.attributes["rotation"] = number_of(e, "rotation", 0.0);
        for (const char* key : {"style", "width", "oblique", "text_generation_flag"})
            copy_if_set(e, key, spec.attributes);
        const std::int64_t halign = int_of(e, "halign"), valign = int_of(e, "valign");
        // The three alignment values travel together or not at all. In DXF an aligned text is
        // placed by its align point, so a halign of 1 without that point is dropped and the text
        // stands on its insertion point.
        if ((halign != 0 || valign != 0) && set_value(e, "align_point")) {
            spec.attributes["halign"] = halign;
            spec.attributes["valign"] = valign;
            spec.attributes["align_point"] = point_of(e, "align_point");
        }
    } else if (type == "MTEXT") {
        spec.method = "add_mtext";
        spec.args = {static_cast<const dxf::MText&>(e).text()};
        spec.attributes["insert"] = point_of(e, "insert");
        spec.attributes["char_height"] = number_of(e, "char_height", 250.0);
        spec.attributes["rotation"] = number_of(e, "rotation", 0.0);
        for (const char* key : {"style", "attachment_point", "width", "line_spacing_factor", "line_spacing_style",
                                "flow_direction", "bg_fill", "box_fill_scale", "bg_fill_color", "bg_fill_true_color",
                                "bg_fill_color_name", "bg_fill_transparency", "text_direction"})
            copy_if_set(e, key, spec.attributes);
    } else if (type == "POINT") {
        spec.method = "add_point";
        spec.args = {point_of(e, "location")};
    }
    return spec;
}

// Refuses an insert whose recipe would lose something: a grid, attached attributes or a tilted
// plane. Unset counts read as 1, so a single insert gives 1 * 1 and passes, while 1 row by 3
// columns gives 3 and is refused.
bool insert_copyable(const dxf::Entity& e) {
    if (number_of(e, "row_count", 1.0) * number_of(e, "column_count", 1.0) > 1.0) return false;
    if (!e.sub_entities().empty() || int_of(e, "attribs_follow") != 0) return false;
    const dxf::Vec3 z = e.get_point(e.schema().index_of("extrusion"), {0, 0, 1});
    return !(std::abs(z.x) > EXTRUSION_TOL || std::abs(z.y) > EXTRUSION_TOL || z.z < 0);
}

// An argument that is not a point is left as it is, and z is kept.
void move_point(dxf::RecipeValue& value, double dx, double dy) {
    if (auto* p = std::get_if<dxf::Vec3>(&value)) *p = {p->x + dx, p->y + dy, p->z};
}

// A missing key is ignored, so this can be called on any recipe.
void move_attribute(dxf::DxfAttribs& attributes, const char* key, double dx, double dy) {
    auto it = attributes.find(key);
    if (it == attributes.end()) return;
    if (auto* p = std::get_if<dxf::Vec3>(&it->second)) *p = {p->x + dx, p->y + dy, p->z};
}

} // namespace

const std::vector<std::string>& clip_copy_types() {
    static const std::vector<std::string> types = {"RAY",    "HATCH",    "SOLID",     "TRACE",
                                                   "XLINE",  "3DFACE",   "LEADER",    "SPLINE",
                                                   "ELLIPSE", "POLYLINE", "DIMENSION", "ARC_DIMENSION"};
    return types;
}

const std::vector<std::string>& dim_arrow_keys() {
    static const std::vector<std::string> keys = {"dimblk", "dimblk1", "dimblk2", "dimldrblk"};
    return keys;
}

const std::vector<std::string>& dim_ltype_keys() {
    static const std::vector<std::string> keys = {"dimltype", "dimltex1", "dimltex2"};
    return keys;
}

bool extrusion_is_up(const dxf::Entity& e) {
    if (!e.is_supported("extrusion") || !e.has("extrusion")) return true;
    const dxf::Vec3 z = e.get_point(e.schema().index_of("extrusion"), {0, 0, 1});
    // The length of the vector does not matter: (0, 0, 5) is as upright as (0, 0, 1).
    return std::abs(z.x) < EXTRUSION_TOL && std::abs(z.y) < EXTRUSION_TOL && z.z > 0;
}

std::optional<EntitySpec> serialize_clipboard_geometry(const dxf::Entity& e) {
    const std::string& type = e.dxftype();
    const auto& copies = clip_copy_types();
    // A circle with extrusion (0, 0, -1) has its centre stored in its own coordinate system, and
    // the plain recipe carries no extrusion. Rebuilt from a recipe it would land mirrored, so
    // these types leave as copies before the recipe branch is reached.
    if (std::find(copies.begin(), copies.end(), type) != copies.end() || ocs_state(e) != 0)
        return copy_spec(e);
    // A text's recipe has no extrusion: off the +Z plane it would land
    // mirrored or elsewhere, so it travels as it is.
    if ((type == "TEXT" || type == "MTEXT") && !extrusion_is_up(e)) return copy_spec(e);
    if (type == "LINE" || type == "LWPOLYLINE" || type == "CIRCLE" || type == "ARC" || type == "TEXT" ||
        type == "MTEXT" || type == "POINT")
        return recipe_spec(e);
    if (type != "INSERT" || !insert_copyable(e)) return std::nullopt;
    EntitySpec spec;
    spec.method = "add_blockref";
    for (const std::string& key : common_keys()) copy_if_set(e, key, spec.attributes);
    // The block name comes first and the point second. plan_paste replaces argument 0 with the
    // name used in the target, and translate_spec moves argument 1.
    spec.args = {std::string(static_cast<const dxf::Insert&>(e).block_name()), point_of(e, "insert")};
    for (const char* key : {"xscale", "yscale", "zscale", "rotation"}) copy_if_set(e, key, spec.attributes);
    return spec;
}

std::vector<std::string> clip_copy_block_names(const EntitySpec& spec) {
    std::vector<std::string> names;
    if (!spec.is_copy() || !spec.copy) return names;
    // The linear search drops repeats while keeping the order in which names were first seen.
    auto add = [&names](const std::string& name) {
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    if (const auto* dim = dynamic_cast<const dxf::Dimension*>(spec.copy.get())) {
        for (const dxf::EntityPtr& part : dim->picture())
            if (part && part->type_id() == dxf::type_ids::INSERT)
                add(std::string(static_cast<const dxf::Insert&>(*part).block_name()));
    }
    // Arrow names come from the stored overrides, not from the entity, so a caller that wants them
    // must have filled dstyle beforehand. Values that are not text are passed over.
    if (spec.dstyle) {
        for (const std::string& key : dim_arrow_keys()) {
            auto it = spec.dstyle->find(key);
            if (it == spec.dstyle->end()) continue;
            const std::string* name = std::get_if<std::string>(&it->second);
            if (name && !dxf::is_standard_arrow(*name)) add(*name);
        }
    }
    return names;
}

EntitySpec translate_spec(const EntitySpec& spec, double dx, double dy) {
    EntitySpec moved = spec;
    if (spec.metadata) moved.metadata = translate_clipboard_metadata(*spec.metadata, dx, dy);
    if (spec.is_copy()) {
        // Shifts add up: a copy moved by 10 and then by 5 holds a dx of 15. The detached entity is
        // not moved here, since the paste command receives the total.
        moved.dx = spec.dx.value_or(0.0) + dx;
        moved.dy = spec.dy.value_or(0.0) + dy;
        return moved;
    }
    if (spec.method == "add_line") {
        for (std::size_t i = 0; i < moved.args.size() && i < 2; ++i) move_point(moved.args[i], dx, dy);
    } else if (spec.method == "add_lwpolyline") {
        // Only the first two numbers of a vertex move; widths and bulge do not depend on position.
        if (!moved.args.empty())
            if (auto* vertices = std::get_if<dxf::PointList>(&moved.args[0]))
                for (std::vector<double>& v : *vertices)
                    if (v.size() >= 2) v[0] += dx, v[1] += dy;
    } else if (spec.method == "add_circle" || spec.method == "add_arc" || spec.method == "add_point") {
        if (!moved.args.empty()) move_point(moved.args[0], dx, dy);
    } else if (spec.method == "add_blockref") {
        if (moved.args.size() > 1) move_point(moved.args[1], dx, dy);
    }
    // Runs for every plain recipe but takes effect on the text kinds alone. A block reference
    // keeps its point in args, so it is not shifted twice.
    move_attribute(moved.attributes, "insert", dx, dy);
    move_attribute(moved.attributes, "align_point", dx, dy);
    return moved;
}

// The smallest x and the smallest y are found separately, so the result need not be a real point:
// (0, 10) and (5, 2) give (0, 2).
dxf::Vec2 specs_lower_left(const std::vector<EntitySpec>& specs) {
    constexpr double INF = std::numeric_limits<double>::infinity();
    double x = INF, y = INF;
    auto take = [&](double px, double py) {
        // A pair with one unusable number is dropped whole. x and y therefore become finite
        // together, and the final test needs to look at x only.
        if (!std::isfinite(px) || !std::isfinite(py)) return;
        x = std::min(x, px);
        y = std::min(y, py);
    };
    auto take_arg = [&](const EntitySpec& s, std::size_t i) {
        if (i >= s.args.size()) return;
        if (const auto* p = std::get_if<dxf::Vec3>(&s.args[i])) take(p->x, p->y);
    };
    for (const EntitySpec& s : specs) {
        if (s.method == "add_lwpolyline") {
            if (!s.args.empty())
                if (const auto* vertices = std::get_if<dxf::PointList>(&s.args[0]))
                    for (const std::vector<double>& v : *vertices)
                        if (v.size() >= 2) take(v[0], v[1]);
        } else if (s.method == "add_line") {
            take_arg(s, 0);
            take_arg(s, 1);
        } else if (s.method == "add_circle" || s.method == "add_arc" || s.method == "add_point") {
            // The centre counts, not the outline: a circle at (10, 10) with radius 5 gives 10, not
            // 5.
            take_arg(s, 0);
        } else if (s.method == "add_blockref") {
            take_arg(s, 1);
        } else if (s.is_copy()) {
            if (!s.copy) continue;
            try {
                const dxf::BoundingBox box = dxf::bbox(*s.copy);
                // The box is measured on the unmoved entity, so the gathered shift is added: a
                // left edge at 3 with a dx of 10 counts as 13.
                if (box.has_data()) take(box.extmin().x + s.dx.value_or(0.0), box.extmin().y + s.dy.value_or(0.0));
            } catch (const std::exception&) {
                // A copy whose box cannot be measured adds no reference point.
                log_caught("貼り付け", "the box of a copied " + s.copy->dxftype() + " could not be measured");
            }
        } else if (auto it = s.attributes.find("insert"); it != s.attributes.end()) {
            if (const auto* p = std::get_if<dxf::Vec3>(&it->second)) take(p->x, p->y);
        }
    }
    if (!std::isfinite(x)) return {0.0, 0.0};
    return {x, y};
}

RecipeKeywords spec_keywords(const EntitySpec& spec) {
    RecipeKeywords keywords;
    keywords.dxfattribs = spec.attributes;
    // A polyline gets the option in either case, as 1 or 0, and an unset flag counts as open.
    if (spec.method == "add_lwpolyline") keywords.options["close"] = std::int64_t{spec.close.value_or(false) ? 1 : 0};
    return keywords;
}

} // namespace pelmio::clipboard
