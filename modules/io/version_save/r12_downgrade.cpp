/*
 * Replaces the entities an R12 drawing cannot hold with ones it can: polylines for LWPOLYLINE,
 * ELLIPSE and SPLINE, SOLID triangles for filled hatches, single TEXT lines for MTEXT. Each
 * converter appends its pieces to the layout and returns them; the layout pass then deletes the
 * original, moves the pieces to its place in the drawing order and notes which handle took over
 * from which. A converter's result has two kinds of "none": no value means the entity stays and is
 * counted, while an empty list means it is removed with nothing in its place. After all layouts
 * are done, the handles in extended data are remapped in one go.
 */
#include "modules/io/version_save/r12_downgrade.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <unordered_set>

#include "dxf/document/writer.h"
#include "dxf/geometry/attr_access.h"
#include "dxf/geometry/hatch_geometry.h"
#include "dxf/geometry/make_path.h"
#include "dxf/math/angles.h"
#include "dxf/math/bbox.h"
#include "dxf/math/earcut.h"
#include "dxf/math/ocs.h"
#include "dxf/math/polygons.h"

namespace pelmio {

using dxf::EntityPtr;
using dxf::Vec2;
using dxf::Vec3;

namespace {

constexpr const char* LOG_TAG = "[版を指定して保存] ";

/// Triangles whose doubled area is this small or less draw nothing.
constexpr double DEGENERATE_AREA = 1e-12;
/// Points this close are the same point when a ring or polyline closes.
constexpr double SAME_POINT = 1e-9;

/// The layer, colour, linetype and lineweight the entity has set.
dxf::DxfAttribs carried_attributes(const dxf::Entity& e) {
    dxf::DxfAttribs attributes;
    for (const char* name : {"layer", "color", "linetype", "lineweight"}) {
        if (!e.is_supported(name)) continue;
        if (auto value = e.get(name)) attributes[name] = *value;
    }
    return attributes;
}

// No value covers three cases: the type has no extrusion, none is set, or the stored value is not
// a vector. Callers then leave the attribute off the new entity.
std::optional<Vec3> stored_extrusion(const dxf::Entity& e) {
    if (!e.is_supported("extrusion")) return std::nullopt;
    auto value = e.get("extrusion");
    if (!value) return std::nullopt;
    if (const Vec3* v = std::get_if<Vec3>(&*value)) return *v;
    return std::nullopt;
}

/// The larger of the x and y extents of the points; 0 for none.
double planar_size(const std::vector<Vec3>& points) {
    dxf::BoundingBox box(points);
    if (!box.has_data()) return 0.0;
    const Vec3 extent = box.extmax() - box.extmin();
    return std::max(extent.x, extent.y);
}

std::vector<Vec2> planar(const std::vector<Vec3>& points) {
    std::vector<Vec2> out;
    out.reserve(points.size());
    for (const Vec3& p : points) out.emplace_back(p.x, p.y);
    return out;
}

// Keeps bulges, widths, elevation and extrusion, so arcs stay arcs and nothing is flattened. Fewer
// than two vertices give an empty list, which removes the entity.
std::vector<EntityPtr> lwpolyline_to_polyline(dxf::BlockLayout& layout, const dxf::LWPolyline& lw,
                                              dxf::DxfAttribs attributes) {
    const std::vector<dxf::LwVertex>& vertices = lw.vertices();
    if (vertices.size() < 2) return {};
    const double width = dxf::geometry_detail::double_attr(lw, "const_width");
    if (width != 0.0) {
        attributes["default_start_width"] = width;
        attributes["default_end_width"] = width;
    }
    const double elevation = dxf::geometry_detail::double_attr(lw, "elevation");
    if (elevation != 0.0) attributes["elevation"] = Vec3{0, 0, elevation};
    if (auto extrusion = stored_extrusion(lw)) attributes["extrusion"] = *extrusion;
    std::vector<Vec3> points;
    points.reserve(vertices.size());
    // The third component carries the bulge, not a height; the height travels separately in the
    // elevation attribute.
    for (const dxf::LwVertex& v : vertices) points.emplace_back(v.x, v.y, v.bulge);
    const bool closed = (dxf::geometry_detail::int_attr(lw, "flags") & 1) != 0;
    EntityPtr polyline = dxf::add_polyline2d(layout, points, closed, attributes);
    const std::vector<EntityPtr>& subs = polyline->sub_entities();
    for (std::size_t i = 0; i < subs.size() && i < vertices.size(); ++i) {
        // A non-zero constant width overrides the widths stored at the vertices. Zero widths are
        // not written.
        const double start = width != 0.0 ? width : vertices[i].start_width;
        const double end = width != 0.0 ? width : vertices[i].end_width;
        if (start != 0.0) subs[i]->set("start_width", start);
        if (end != 0.0) subs[i]->set("end_width", end);
    }
    return {polyline};
}

std::vector<EntityPtr> ellipse_to_polyline(dxf::BlockLayout& layout, const dxf::Entity& ellipse,
                                           const dxf::DxfAttribs& attributes) {
    const dxf::ConstructionEllipse curve = dxf::geometry_detail::construction_ellipse_of(ellipse);
    // The size is twice the length of the major axis vector: a vector of length 10 gives size 20
    // and so a tolerance of 0.1, unless the cap in r12_flat_tol is lower.
    const double tolerance = r12_flat_tol(2.0 * curve.major_axis.magnitude());
    const double start = dxf::geometry_detail::double_attr(ellipse, "start_param", 0.0);
    const double end = dxf::geometry_detail::double_attr(ellipse, "end_param", dxf::TAU);
    // A sweep within 1e-6 of a full turn becomes a closed polyline. Missing parameters default to
    // 0 and TAU, which also counts as full.
    const bool full = std::abs((end - start) - dxf::TAU) < 1e-6;
    return r12_polyline(layout, planar(curve.flattening(tolerance)), full, attributes);
}

std::vector<EntityPtr> spline_to_polyline(dxf::BlockLayout& layout, const dxf::Spline& spline,
                                          const dxf::DxfAttribs& attributes) {
    // The points only measure the size of the curve for the tolerance; fit points stand in when
    // there are no control points. The shape itself comes from make_path.
    const std::vector<Vec3>& reference = spline.control_points.empty() ? spline.fit_points : spline.control_points;
    const double tolerance = r12_flat_tol(planar_size(reference));
    const dxf::Path path = dxf::make_path(spline);
    std::vector<Vec2> points;
    if (!path.empty()) points = planar(path.flattening(tolerance));
    return r12_polyline(layout, std::move(points), spline.closed(), attributes);
}

/// A gradient block with 450 = 0 is what newer writers put on every solid
/// fill; only a non-zero 450 makes the fill a gradient.
bool has_gradient(const dxf::Hatch& hatch) {
    // The first 450 tag settles the answer; a list without one means no gradient.
    for (const dxf::Tag& tag : hatch.gradient) {
        if (tag.code != 450) continue;
        try {
            return tag.as_int() != 0;
        } catch (const std::exception&) { // boundary: an unreadable 450 is taken as a gradient, which keeps the fill
            return true;
        }
    }
    return false;
}

} // namespace

// A linear search over a list keeps the types in the order in which they were first met.
void TypeCounts::add(const std::string& type, int n) {
    for (auto& [name, count] : items) {
        if (name == type) {
            count += n;
            return;
        }
    }
    items.emplace_back(type, n);
}

int TypeCounts::of(const std::string& type) const {
    for (const auto& [name, count] : items)
        if (name == type) return count;
    return 0;
}

// One two-hundredth of the size, at most R12_FLAT_MM but never below 0.000001. A size of 0 gives
// 0.000001, so flattening receives a positive distance even for a degenerate curve.
double r12_flat_tol(double size) { return std::max(0.000001, std::min(R12_FLAT_MM, size / 200.0)); }

std::vector<EntityPtr> r12_polyline(dxf::BlockLayout& layout, std::vector<Vec2> points, bool closed,
                                     const dxf::DxfAttribs& attributes) {
    // The closed flag already draws the last segment, so a repeated end point would add a segment
    // of no length. Two-point input is left alone.
    if (closed && points.size() > 2 && points.back().is_close(points.front(), SAME_POINT)) points.pop_back();
    if (points.size() < 2) return {};
    std::vector<Vec3> vertices;
    vertices.reserve(points.size());
    // Here z is the bulge, and 0 makes every segment straight, as the curve has already been
    // flattened.
    for (const Vec2& p : points) vertices.emplace_back(p.x, p.y, 0.0);
    return {dxf::add_polyline2d(layout, vertices, closed, attributes)};
}

// Gives no value, so that the hatch stays and is counted, when it is not a plain solid fill, has
// no usable boundary, needs more than R12_MAX_SOLIDS triangles or yields none with an area. All
// these checks come before the first SOLID is added, so a refusal leaves the layout untouched.
std::optional<std::vector<EntityPtr>> r12_hatch_to_solids(dxf::BlockLayout& layout, const dxf::Hatch& hatch,
                                                           const dxf::DxfAttribs& attributes) {
    if (!hatch.is_solid() || has_gradient(hatch)) return std::nullopt;
    std::vector<dxf::Path> paths;
    for (dxf::Path& path : dxf::hatch_paths(hatch))
        if (!path.empty()) paths.push_back(std::move(path));
    if (paths.empty()) return std::nullopt;

    // The boundary comes in world coordinates; the SOLIDs take the hatch's
    // extrusion, so their corners go back into its object coordinates.
    const std::optional<Vec3> extrusion = stored_extrusion(hatch);
    const dxf::OCS ocs(extrusion.value_or(dxf::Z_AXIS));
    std::vector<Vec3> control;
    for (const dxf::Path& path : paths)
        for (const Vec3& p : path.control_vertices()) control.push_back(ocs.from_wcs(p));
    // One tolerance serves all rings, taken from the extent of the whole hatch in object
    // coordinates.
    const double tolerance = r12_flat_tol(planar_size(control));
    const int style = static_cast<int>(dxf::geometry_detail::int_attr(hatch, "hatch_style", 0));

    std::vector<std::vector<Vec2>> rings;
    rings.reserve(paths.size());
    for (const dxf::Path& path : paths) {
        std::vector<Vec2> ring = planar(ocs.points_from_wcs(path.flattening(tolerance)));
        if (ring.size() > 1 && ring.back().is_close(ring.front(), SAME_POINT)) ring.pop_back();
        // Rings with too few points are stored as well, because fill.outer and fill.holes are
        // indices into this list. They are filtered out where they are used.
        rings.push_back(std::move(ring));
    }

    std::vector<dxf::Triangle> triangles;
    for (const dxf::FillPolygon& fill : dxf::fill_polygons(dxf::nest_polygons(rings), style)) {
        const std::vector<Vec2>& outer = rings[fill.outer];
        if (outer.size() < 3) continue;
        std::vector<std::vector<Vec2>> holes;
        for (std::size_t h : fill.holes)
            if (rings[h].size() >= 3) holes.push_back(rings[h]);
        for (const dxf::Triangle& t : dxf::earcut(outer, holes)) {
            // Cross product of two edges: (0,0), (4,0), (0,3) gives 4 * 3 - 0 * 0 = 12, twice the
            // area of 6. The sign depends only on the winding, hence the absolute value below.
            const double doubled_area = (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y);
            if (std::abs(doubled_area) > DEGENERATE_AREA) triangles.push_back(t);
        }
        // Checked after each polygon, so an oversized hatch stops early. Exactly R12_MAX_SOLIDS
        // triangles are still accepted.
        if (triangles.size() > R12_MAX_SOLIDS) return std::nullopt;
    }
    if (triangles.empty()) return std::nullopt;

    dxf::DxfAttribs solid_attributes = attributes;
    if (extrusion) solid_attributes["extrusion"] = *extrusion;
    const double z = hatch.has("elevation") ? dxf::geometry_detail::point_attr(hatch, "elevation").z : 0.0;
    std::vector<EntityPtr> solids;
    solids.reserve(triangles.size());
    for (const dxf::Triangle& t : triangles) {
        solids.push_back(dxf::add_solid(layout, {Vec3{t[0].x, t[0].y, z}, Vec3{t[1].x, t[1].y, z}, Vec3{t[2].x, t[2].y, z}},
                                        solid_attributes));
    }
    return solids;
}

// Writes one TEXT per non-blank paragraph and places each from the attachment point, the line
// spacing and the rotation. Text with no positive height, or lying in a plane other than the
// default one, gives no value and is kept as it is.
std::optional<std::vector<EntityPtr>> r12_mtext_to_texts(dxf::BlockLayout& layout, const dxf::MText& mtext,
                                                          const dxf::DxfAttribs& attributes) {
    using dxf::geometry_detail::double_attr;
    const double height = double_attr(mtext, "char_height", 0.0);
    // Written as a negation so that a NaN height is refused too.
    if (!(height > 0.0)) return std::nullopt;
    if (auto extrusion = stored_extrusion(mtext); extrusion && !extrusion->is_close(dxf::Z_AXIS)) return std::nullopt;

    const std::vector<std::string> lines = mtext.paragraphs();
    const auto n = static_cast<double>(lines.size());
    double rotation = double_attr(mtext, "rotation", 0.0);
    // A stored direction vector takes precedence over the rotation angle: (0, 1) gives 90 degrees.
    if (auto direction = dxf::geometry_detail::stored_point(mtext, "text_direction"))
        rotation = std::atan2(direction->y, direction->x) * 180.0 / dxf::PI;
    std::int64_t attachment = dxf::geometry_detail::int_attr(mtext, "attachment_point", 1);
    if (attachment < 1 || attachment > 9) attachment = 1;
    // Attachment points count 1 to 9 row by row from the top left: 5 gives column 1 and row 1, the
    // middle centre. The column doubles as the halign value below.
    const std::int64_t column = (attachment - 1) % 3;
    const std::int64_t row = (attachment - 1) / 3;

    // Height 3 with factor 1 gives a step of 5, and three lines a total of 3 + 5 * 2 = 13. For a
    // middle row the top is 6.5, so the lines hang at 6.5, 1.5 and -3.5 along the up direction;
    // the last one ends at -6.5, which centres the block on the insert point.
    const double step = height * 5.0 / 3.0 * double_attr(mtext, "line_spacing_factor", 1.0);
    const double total = height + step * std::max(0.0, n - 1.0);
    const double top = row == 0 ? 0.0 : row == 1 ? total / 2.0 : total;
    const double radians = rotation * dxf::PI / 180.0;
    const Vec2 up{-std::sin(radians), std::cos(radians)};
    const Vec3 insert = dxf::geometry_detail::point_attr(mtext, "insert");

    dxf::DxfAttribs text_attributes = attributes;
    text_attributes["height"] = height;
    text_attributes["rotation"] = rotation;
    if (mtext.has("style")) text_attributes["style"] = *mtext.get("style");
    text_attributes["halign"] = column;
    // Value 3 aligns a TEXT by its top, which is why the offsets above are measured to the top of
    // each line.
    text_attributes["valign"] = std::int64_t{3};

    std::vector<EntityPtr> texts;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const bool blank = std::all_of(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c) != 0; });
        // A blank line makes no entity, but its index still counts, so the gap it leaves between
        // the other lines is kept.
        if (blank) continue;
        const double d = top - step * static_cast<double>(i);
        const Vec3 at{insert.x + up.x * d, insert.y + up.y * d, insert.z};
        text_attributes["insert"] = at;
        text_attributes["align_point"] = at;
        texts.push_back(dxf::add_text(layout, line, text_attributes));
    }
    return texts;
}

// Picks the converter by type and passes on the layer, colour, linetype and lineweight. Types
// without a converter end at the final return and are counted by the caller.
std::optional<std::vector<EntityPtr>> r12_replacement(dxf::BlockLayout& layout, const dxf::Entity& entity) {
    const dxf::DxfAttribs attributes = carried_attributes(entity);
    const std::string& type = entity.dxftype();
    if (type == "LWPOLYLINE") {
        if (const auto* lw = dynamic_cast<const dxf::LWPolyline*>(&entity)) return lwpolyline_to_polyline(layout, *lw, attributes);
    } else if (type == "ELLIPSE") {
        return ellipse_to_polyline(layout, entity, attributes);
    } else if (type == "SPLINE") {
        if (const auto* spline = dynamic_cast<const dxf::Spline*>(&entity)) return spline_to_polyline(layout, *spline, attributes);
    } else if (type == "HATCH") {
        if (const auto* hatch = dynamic_cast<const dxf::Hatch*>(&entity)) return r12_hatch_to_solids(layout, *hatch, attributes);
    } else if (type == "MTEXT") {
        if (const auto* mtext = dynamic_cast<const dxf::MText*>(&entity)) return r12_mtext_to_texts(layout, *mtext, attributes);
    }
    return std::nullopt;
}

// Walks a snapshot, because the converters append to the same layout during the loop. `order`
// collects what shall remain in its final sequence and `dead` what is to go; both are applied
// once, after the loop.
void downgrade_r12_layout(dxf::Document&, dxf::BlockLayout& layout, TypeCounts& counts, HandleRemap* handle_map) {
    std::vector<EntityPtr> order;
    std::vector<EntityPtr> dead;
    const std::vector<EntityPtr> snapshot = layout.space().entities();
    order.reserve(snapshot.size());
    for (const EntityPtr& entity : snapshot) {
        const std::string& type = entity->dxftype();
        if (dxf::is_r12_entity_type(type)) {
            order.push_back(entity);
            continue;
        }
        // Entities from this index on were added by the current attempt, which is how the
        // leftovers of a failed one are found.
        const std::size_t before = layout.size();
        const std::string handle = entity->handle();
        std::optional<std::vector<EntityPtr>> replacement;
        try {
            replacement = r12_replacement(layout, *entity);
        } catch (const std::exception& error) {
            std::cerr << LOG_TAG << type << " (#" << handle << ") を R12 の図形に置き換えられませんでした: " << error.what()
                      << "\n";
            // An exception counts as "no replacement": the original stays, and any pieces already
            // appended are removed below.
            replacement.reset();
        }
        // Whatever the attempt appended and did not hand back goes again.
        // Nearly always it hands back just what it appended, in order: that
        // is seen without a set of them.
        const std::size_t appended = layout.size() - before;
        const bool all_kept = replacement && replacement->size() == appended &&
                              std::equal(replacement->begin(), replacement->end(), layout.space().entities().begin() +
                                                                                       static_cast<std::ptrdiff_t>(before));
        if (!all_kept) {
            std::unordered_set<const dxf::Entity*> kept;
            if (replacement)
                for (const EntityPtr& e : *replacement) kept.insert(e.get());
            for (std::size_t i = before; i < layout.size(); ++i)
                if (!kept.count(layout[i].get())) dead.push_back(layout[i]);
        }

        if (!replacement) {
            counts.add(type);
            order.push_back(entity);
            // References in extended data to an entity that could not be converted become null
            // handles.
            if (handle_map && !handle.empty()) (*handle_map)[handle] = std::string(NULL_HANDLE);
            continue;
        }
        // Done while the original is still in the layout, since it is deleted only after the loop.
        carry_xdata_to_replacements(*entity, *replacement);
        order.insert(order.end(), replacement->begin(), replacement->end());
        dead.push_back(entity);
        if (handle_map && !handle.empty()) {
            // One entity can become many, but a reference holds one handle, so it moves to the
            // first piece: a hatch split into 40 SOLIDs is then represented by the first. With no
            // pieces the reference becomes null.
            const std::string first = replacement->empty() ? std::string() : replacement->front()->handle();
            (*handle_map)[handle] = first.empty() ? std::string(NULL_HANDLE) : first;
        }
    }
    // With nothing to delete no replacement took place and the order is unchanged. Otherwise the
    // deletion comes first, as `order` lists only the survivors.
    if (dead.empty()) return;
    layout.delete_many(dead);
    try {
        layout.set_order(order);
    } catch (const std::exception& error) {
        // The replacements then stay at the end of the layout: drawn, but in another order.
        std::cerr << LOG_TAG << "置き換えた図形を元の位置に並べられませんでした: " << error.what() << "\n";
    }
}

// Treats model space first, then the other layouts in tab order, then the remaining blocks, each
// once. The returned counts cover the entities that found no replacement.
TypeCounts downgrade_r12_entities(dxf::Document& doc) {
    std::vector<dxf::BlockLayout*> layouts;
    std::unordered_set<const dxf::BlockLayout*> seen;
    const auto take = [&](dxf::BlockLayout* layout) {
        if (layout && seen.insert(layout).second) layouts.push_back(layout);
    };
    take(&doc.modelspace());
    for (const dxf::LayoutPtr& layout : doc.layouts().in_tab_order())
        if (!layout->is_modelspace()) take(layout->block().get());
    for (const dxf::BlockLayoutPtr& block : doc.blocks()) {
        std::string name = block->name();
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        // Layout blocks are left to the two steps above; the name is upper-cased first, so its
        // spelling in the file does not matter.
        if (name.starts_with("*MODEL_SPACE") || name.starts_with("*PAPER_SPACE")) continue;
        take(block.get());
    }

    TypeCounts counts;
    // One map is shared by all layouts and applied only after the last, because extended data in
    // one layout may refer to an entity replaced in another.
    HandleRemap handle_map;
    for (dxf::BlockLayout* layout : layouts) downgrade_r12_layout(doc, *layout, counts, &handle_map);
    try {
        remap_xdata_handles(doc, handle_map);
    } catch (const std::exception& error) {
        // A failure here costs only the references: the replaced entities stay, and the counts are
        // still returned.
        std::cerr << LOG_TAG << "置き換えた図形への参照を付け替えられませんでした: " << error.what() << "\n";
    }
    return counts;
}

} // namespace pelmio
