/*
 * Breaks compound entities into simpler ones: block references into placed copies of the block's
 * content, polylines into lines, arcs and faces, multilines into lines, dimensions and leaders
 * into their drawn parts. virtual_entities picks the splitter by type and leaves the layout alone;
 * explode adds the parts to a layout and removes the source. References run through
 * for_each_insert_part, which makes one matrix per grid cell and hands block entities to a
 * visitor. Callbacks set through set_drawn_parts draw leaders and dimensions without a stored
 * picture; they must be registered first, or such entities give no parts.
 */
#include "dxf/geometry/explode.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>
#include <optional>
#include <string>
#include <unordered_set>

#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/objects.h"
#include "dxf/document/tables.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/attr_access.h"
#include "dxf/geometry/transform.h"
#include "dxf/errors.h"
#include "dxf/math/angles.h"
#include "dxf/math/bulge.h"
#include "dxf/math/construction_ellipse.h"
#include "dxf/math/ocs.h"
#include "dxf/model/registry.h"
#include "dxf/model/type_ids.h"
#include "dxf/named/spatial_filter.h"

namespace pelmio::dxf {

using namespace geometry_detail;

namespace {


// Creates an entity that looks like `source`: the common attributes are copied by index, which
// relies on them holding the first COMMON_ATTR_COUNT places in both schemas. Attributes not set in
// the source stay unset, so defaults still apply.
EntityPtr new_entity_like(const Entity& source, const char* type) {
    EntityPtr e = source.doc() ? source.doc()->new_entity(type) : create_entity(type);
    // An entity without a `layer` attribute is taken as a sign that the type name is not known.
    if (!e->is_supported("layer")) throw DxfTypeError(std::string("no entity type ") + type);
    for (std::size_t i = 0; i < COMMON_ATTR_COUNT; ++i) {
        if (auto v = source.attribs().get(source.schema(), i)) e->attribs().set(e->schema(), i, *v);
    }
    return e;
}

std::string block_name_of(const Entity& insert) {
    auto v = insert.get_or("name", std::string());
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return {};
}

// Null when the reference belongs to no document or names a block that does not exist; callers
// must test for both.
BlockLayoutPtr block_of(const Entity& insert) {
    if (!insert.doc()) return nullptr;
    return insert.doc()->blocks().find(block_name_of(insert));
}

/// True when `start` reaches itself through the INSERTs of its entities.
bool block_inserts_itself(const Document& doc, const BlockLayoutPtr& start) {
    // Most blocks insert nothing: that is told without a search.
    if (std::none_of(start->begin(), start->end(), [](const EntityPtr& e) { return e->type_id() == type_ids::INSERT; }))
        return false;
    std::vector<const BlockLayout*> todo{start.get()};
    // Each block is queued once, so the search also ends on a cycle that leaves out `start`. If A
    // inserts B, B inserts C and C inserts B, the answer is false for A and true for B.
    std::unordered_set<const BlockLayout*> seen{start.get()};
    while (!todo.empty()) {
        const BlockLayout* b = todo.back();
        todo.pop_back();
        for (const EntityPtr& e : *b) {
            if (e->dxftype() != "INSERT") continue;
            BlockLayoutPtr child = doc.blocks().find(block_name_of(*e));
            if (!child) continue;
            // Tested before `seen`, which holds `start` from the beginning and would hide the way
            // back to it.
            if (child == start) return true;
            if (seen.insert(child.get()).second) todo.push_back(child.get());
        }
    }
    return false;
}

// ELLIPSE stores its centre and major axis in WCS, so the values go in without an OCS conversion.
EntityPtr ellipse_from(const Entity& source, const ConstructionEllipse& ce) {
    EntityPtr e = new_entity_like(source, "ELLIPSE");
    e->set("center", ce.center);
    e->set("major_axis", ce.major_axis);
    e->set("ratio", ce.ratio);
    e->set("start_param", ce.start_param);
    e->set("end_param", ce.end_param);
    e->set("extrusion", ce.extrusion);
    return e;
}

/// A block entity placed by `m`. CIRCLE and ARC that an unequal scale turns
/// into ellipses become ELLIPSE entities; nothing when it cannot be placed.
EntityPtr placed_copy(const Entity& source, const Matrix44& m) {
    EntityPtr c = source.copy_entity();
    try {
        transform(*c, m);
        return c;
    } catch (const NonUniformScalingError&) {
        const std::string& t = source.dxftype();
        // Other types have no substitute here; the error goes on to the caller, which logs the
        // part and leaves it out.
        if (t != "CIRCLE" && t != "ARC") throw;
        const double r = std::abs(double_attr(source, "radius", 1.0));
        const double s = t == "ARC" ? double_attr(source, "start_angle") : 0.0;
        // A circle is handled as an arc from 0 to 360 degrees.
        const double en = t == "ARC" ? double_attr(source, "end_angle", 360.0) : 360.0;
        // Built from the source, since the copy may be half changed after the failed transform.
        // Example: radius 2 under an x scale of 3 and a y scale of 1 gives half axes 6 and 2, so a
        // major axis of length 6 and a ratio of 1/3.
        ConstructionEllipse ce = ConstructionEllipse::from_arc(point_attr(source, "center"), r, s, en, extrusion_of(source));
        ce.transform(m);
        return ellipse_from(source, ce);
    }
}

std::vector<EntityPtr> insert_parts(const Entity& insert) {
    std::vector<EntityPtr> out;
    for_each_insert_part(insert, [&out](const BlockPart& part) {
        // A part that could not be placed comes back null and is dropped. Returning true keeps the
        // visit going through the whole grid.
        if (EntityPtr e = part.place()) out.push_back(std::move(e));
        return true;
    });
    return out;
}

EntityPtr line_like(const Entity& source, const Vec3& a, const Vec3& b) {
    EntityPtr l = new_entity_like(source, "LINE");
    l->set("start", a);
    l->set("end", b);
    return l;
}

/// Lines and arcs of a bulged 2D polyline in its OCS.
void bulge_parts(const Entity& source, const std::vector<BulgeVertex>& v, bool closed, double elevation,
                 std::vector<EntityPtr>& out) {
    const Vec3 ext = extrusion_of(source);
    const OCS ocs(ext);
    const std::size_t n = v.size();
    // Four vertices give three edges when open and four when closed; a single vertex gives none,
    // closed or not.
    const std::size_t edges = closed && n > 1 ? n : (n > 0 ? n - 1 : 0);
    for (std::size_t i = 0; i < edges; ++i) {
        const Vec2 a = v[i].point, b = v[(i + 1) % n].point;
        // An edge without an arc becomes a line, unless its ends coincide, in which case it adds
        // nothing.
        if (auto arc = bulge_to_arc(a, b, v[i].bulge)) {
            EntityPtr e = new_entity_like(source, "ARC");
            e->set("center", Vec3(arc->center, elevation));
            // ARC keeps its centre in OCS together with the extrusion, while LINE below is stored
            // in WCS. That is why only the line's points are converted.
            e->set("radius", arc->radius);
            // The arc's angles are in radians and the attributes in degrees: dividing by DEG turns
            // π/2 into 90.
            e->set("start_angle", arc->start_angle / DEG);
            e->set("end_angle", arc->end_angle / DEG);
            if (!ocs.is_wcs()) e->set("extrusion", ext);
            out.push_back(e);
        } else if (!a.is_close(b)) {
            out.push_back(line_like(source, ocs.to_wcs(a, elevation), ocs.to_wcs(b, elevation)));
        }
    }
}

// Fills up to four corners by repeating the last one: a triangle a, b, c becomes a, b, c, c. `pts`
// must not be empty, because its last element is read.
EntityPtr make_face(const Entity& source, std::vector<Vec3> pts) {
    EntityPtr f = new_entity_like(source, "3DFACE");
    while (pts.size() < 4) pts.push_back(pts.back());
    f->set("vtx0", pts[0]);
    f->set("vtx1", pts[1]);
    f->set("vtx2", pts[2]);
    f->set("vtx3", pts[3]);
    return f;
}

std::vector<EntityPtr> polyline_parts(const Entity& pl) {
    std::vector<EntityPtr> out;
    const std::int64_t flags = int_attr(pl, "flags");
    const bool closed = (flags & 1) != 0;
    std::vector<Vec3> points;
    // The flag bits tell the kinds apart, tested in this order: 64 polyface mesh, 16 polygon mesh,
    // 8 3D polyline, and otherwise a 2D polyline with bulges.
    if (flags & 64) {
        std::vector<const Entity*> faces;
        for (const EntityPtr& v : pl.sub_entities()) {
            const std::int64_t vf = int_attr(*v, "flags");
            // Positions and faces share one vertex list; bit 128 without bit 64 marks a face
            // record. Faces are put aside first because their indices refer to the finished list
            // of positions.
            if ((vf & 128) && !(vf & 64)) faces.push_back(v.get());
            else points.push_back(point_attr(*v, "location"));
        }
        for (const Entity* f : faces) {
            std::vector<Vec3> ring;
            for (const char* n : {"vtx0", "vtx1", "vtx2", "vtx3"}) {
                // Indices count from 1, and a negative sign marks an invisible edge: -3 means
                // points[2]. Zero and indices past the end are skipped, and a face left with fewer
                // than three corners is dropped.
                const std::int64_t i = std::llabs(int_attr(*f, n, 0));
                if (i >= 1 && static_cast<std::size_t>(i) <= points.size()) ring.push_back(points[static_cast<std::size_t>(i - 1)]);
            }
            if (ring.size() >= 3) out.push_back(make_face(pl, ring));
        }
        return out;
    }
    for (const EntityPtr& v : pl.sub_entities()) {
        // Bit 16 marks control points of a spline frame, which do not lie on the drawn curve.
        if (!(int_attr(*v, "flags") & 16)) points.push_back(point_attr(*v, "location"));
    }
    if (flags & 16) {
        const auto m = static_cast<std::size_t>(std::max<std::int64_t>(int_attr(pl, "m_count"), 0));
        const auto n = static_cast<std::size_t>(std::max<std::int64_t>(int_attr(pl, "n_count"), 0));
        // The size test keeps the index i * n + j within `points`. A mesh with fewer than two rows
        // or columns has no faces.
        if (m * n > points.size() || m < 2 || n < 2) return out;
        // Bit 1 closes the mesh in the M direction and bit 32 in N. An open 4 × 3 mesh gives 3 × 2
        // = 6 faces; closed in M it gives 4 × 2 = 8.
        const std::size_t mi = (flags & 1) ? m : m - 1, ni = (flags & 32) ? n : n - 1;
        for (std::size_t i = 0; i < mi; ++i)
            for (std::size_t j = 0; j < ni; ++j) {
                // The modulo leads the last row or column of a closed mesh back to the first.
                const std::size_t i1 = (i + 1) % m, j1 = (j + 1) % n;
                out.push_back(make_face(pl, {points[i * n + j], points[i * n + j1], points[i1 * n + j1], points[i1 * n + j]}));
            }
        return out;
    }
    // Vertices of a 3D polyline are already in WCS, so the lines take them as they are.
    if (flags & 8) {
        const std::size_t count = points.size();
        const std::size_t edges = closed && count > 1 ? count : (count > 0 ? count - 1 : 0);
        for (std::size_t i = 0; i < edges; ++i) out.push_back(line_like(pl, points[i], points[(i + 1) % count]));
        return out;
    }
    std::vector<BulgeVertex> bv;
    for (const EntityPtr& v : pl.sub_entities()) {
        if (int_attr(*v, "flags") & 16) continue;
        const Vec3 loc = point_attr(*v, "location");
        // The z of the vertex is dropped: a 2D polyline lies at one height, which is the z of its
        // `elevation` point.
        bv.push_back({{loc.x, loc.y}, double_attr(*v, "bulge")});
    }
    bulge_parts(pl, bv, closed, point_attr(pl, "elevation").z, out);
    return out;
}

} // namespace

namespace {

DrawnParts& drawn_parts() {
    // Created on first use, so callbacks can be registered while other static objects are still
    // being set up.
    static DrawnParts parts;
    return parts;
}

} // namespace

// Looks for parts in a fixed order: the geometry block, the private picture, then a fresh drawing
// if `render_missing` allows it. Parts are new entities, so the caller may change them without
// touching the block or the picture.
std::vector<EntityPtr> dimension_parts(const Entity& dim, bool render_missing) {
    if (!dim.doc()) return {};
    const Vec3 ext = extrusion_of(dim);
    Matrix44 m = Matrix44::translate(point_attr(dim, "insert"));
    // `insert` is in OCS, so the move is applied before the turn into WCS.
    if (!OCS(ext).is_wcs()) m = m * OCS(ext).matrix();
    const bool identity = m.is_identity();
    auto placed = [&](const std::vector<EntityPtr>& parts) {
        std::vector<EntityPtr> out;
        for (const EntityPtr& e : parts) {
            try {
                // An identity placement needs a plain copy and skips the transform, which could
                // fail for some types.
                out.push_back(identity ? e->copy_entity() : placed_copy(*e, m));
            } catch (const DxfError& err) {
                std::cerr << "[dxf] a " << e->dxftype() << " is left out of a dimension's parts: " << err.what() << '\n';
            }
        }
        return out;
    };
    auto name = dim.get_or("geometry", std::string());
    const auto* s = std::get_if<std::string>(&name);
    if (BlockLayoutPtr block = s && !s->empty() ? dim.doc()->blocks().find(*s) : nullptr) {
        if (block_inserts_itself(*dim.doc(), block)) throw DxfError("block '" + block->name() + "' inserts itself");
        return placed(block->space().entities());
    }
    if (const auto* d = dynamic_cast<const Dimension*>(&dim); d && d->has_picture()) {
        std::vector<EntityPtr> out;
        // The picture is already in WCS, so it is copied without the placement that block parts
        // and drawn parts get.
        for (const EntityPtr& e : d->picture()) out.push_back(e->copy_entity());
        return out;
    }
    if (!render_missing || !drawn_parts().dimension_picture) return {};
    try {
        return placed(drawn_parts().dimension_picture(dim));
    } catch (const DxfError&) { // error value: a dimension that cannot be drawn has no parts
        return {};
    }
}

void set_drawn_parts(const DrawnParts& parts) { drawn_parts() = parts; }

namespace {

/// The element lines of an MLINE from its vertex data: per vertex the
/// position (11), direction (12), miter (13), then per element its
/// parameters (74 count, 41 values) and fill parameters (75 count, 42 values).
std::vector<EntityPtr> mline_parts(const MLine& ml) {
    // `offsets` has one entry per element line; NaN means the element has begun but its first
    // value has not come yet.
    struct V { Vec3 pos, miter; std::vector<double> offsets; };
    std::vector<V> vertices;
    // Code 74 opens an element with NaN and the first 41 after it replaces the NaN; later 41
    // values are ignored. The tags 74, 41 = 0.5, 41 = 0 therefore give the offset 0.5. Tags before
    // the first 11 belong to no vertex and are skipped.
    for (const Tag& t : ml.vertex_tags()) {
        if (t.code == 11) vertices.push_back({t.point, {}, {}});
        else if (vertices.empty()) continue;
        else if (t.code == 13) vertices.back().miter = t.point;
        else if (t.code == 74) vertices.back().offsets.push_back(std::nan(""));
        else if (t.code == 41 && !vertices.back().offsets.empty() && std::isnan(vertices.back().offsets.back())) {
            if (const std::optional<double> v = t.parsed_double()) vertices.back().offsets.back() = *v;
        }
    }
    std::vector<EntityPtr> out;
    const double scale = double_attr(ml, "scale_factor", 1.0);
    const bool closed = (int_attr(ml, "flags") & 2) != 0;
    std::size_t elements = vertices.empty() ? 0 : vertices.front().offsets.size();
    // The smallest count is used, so offsets[k] exists at each vertex even when the data is
    // uneven.
    for (const V& v : vertices) elements = std::min(elements, v.offsets.size());
    for (std::size_t k = 0; k < elements; ++k) {
        std::vector<Vec3> pts;
        for (const V& v : vertices) {
            // An element without a value runs through the vertex positions themselves.
            const double o = std::isnan(v.offsets[k]) ? 0.0 : v.offsets[k];
            // The miter vector is the direction to the element's corner: offset 0.5 and scale 20
            // move the point by 10 times the miter.
            pts.push_back(v.pos + v.miter * (o * scale));
        }
        const std::size_t n = pts.size();
        // Closing takes at least three points; with two, the closing edge would repeat the first
        // line.
        const std::size_t edges = closed && n > 2 ? n : (n > 0 ? n - 1 : 0);
        for (std::size_t i = 0; i < edges; ++i) out.push_back(line_like(ml, pts[i], pts[(i + 1) % n]));
    }
    return out;
}

/// The placement of `insert`, whose block is `block` (null: none).
Matrix44 placement(const Entity& insert, const BlockLayout* block) {
    Vec3 base;
    if (block) base = block->base_point();
    const Vec3 ext = extrusion_of(insert);
    const OCS ocs(ext);
    // The factors apply from left to right, and their order matters. With base (1,0), x scale 2,
    // rotation 90 and insert (10,0), the point (3,0) becomes (2,0), (4,0), (0,4) and finally
    // (10,4).
    Matrix44 m = Matrix44::chain({Matrix44::translate(-base),
                                  Matrix44::scale(double_attr(insert, "xscale", 1.0), double_attr(insert, "yscale", 1.0),
                                                  double_attr(insert, "zscale", 1.0)),
                                  Matrix44::z_rotate(double_attr(insert, "rotation") * DEG),
                                  Matrix44::translate(point_attr(insert, "insert"))});
    // Comes last because the steps before it, the insertion point included, are in OCS.
    if (!ocs.is_wcs()) m = m * ocs.matrix();
    return m;
}

} // namespace

// Places the first grid cell; the offsets from minsert_offsets have to be added for the others.
// Without a block the base point keeps its default.
Matrix44 insert_matrix44(const Entity& insert) { return placement(insert, block_of(insert).get()); }

EntityPtr BlockPart::place() const {
    try {
        return placed_copy(source, m);
    } catch (const DxfError& err) {
        // A part the placement cannot represent is left out.
        std::cerr << "[dxf] a " << source.dxftype() << " of block '" << block.name()
                  << "' is left out of the reference's parts: " << err.what() << '\n';
        // Null tells the caller to go on without this part.
        return nullptr;
    }
}

// Visits the block's entities cell by cell until the visitor returns false, so a caller can stop
// early without building the rest. A missing block means no visits and no error.
void for_each_insert_part(const Entity& insert, const std::function<bool(const BlockPart&)>& visit) {
    BlockLayoutPtr block = block_of(insert);
    if (!block) return;
    // Checked before the first visit, so a visitor never receives part of a block that contains
    // itself.
    if (block_inserts_itself(*insert.doc(), block))
        throw DxfError("block '" + block->name() + "' inserts itself");
    const Matrix44 base = placement(insert, block.get());
    const std::vector<Vec3> offsets = minsert_offsets(insert);
    // Counts the entities of all cells and goes along with each part, so a visitor knows the full
    // amount from its first call.
    const std::size_t total = offsets.size() * block->size();
    for (const Vec3& offset : offsets) {
        // The offsets are WCS vectors, so they are applied after the placement and are not scaled
        // or rotated again.
        const Matrix44 m = base * Matrix44::translate(offset);
        for (const EntityPtr& e : *block) {
            if (!visit(BlockPart{*e, m, *block, total})) return;
        }
    }
}

std::vector<Vec3> minsert_offsets(const Entity& insert) {
    // Missing, zero or negative counts are treated as one.
    const std::int64_t cols = std::max<std::int64_t>(int_attr(insert, "column_count", 1), 1);
    const std::int64_t rows = std::max<std::int64_t>(int_attr(insert, "row_count", 1), 1);
    const double cs = double_attr(insert, "column_spacing"), rs = double_attr(insert, "row_spacing");
    // Without any spacing the cells would lie on top of each other, so a single one stands for
    // them.
    if (cols * rows == 1 || (cs == 0.0 && rs == 0.0)) return {Vec3{}};
    const OCS ocs(extrusion_of(insert));
    const double rot = double_attr(insert, "rotation");
    // The grid turns with the reference: with rotation 90 and column spacing 5 in the default OCS,
    // dx is (0,5,0).
    const Vec3 dx = ocs.angle_to_wcs_direction(rot) * cs, dy = ocs.angle_to_wcs_direction(rot + 90.0) * rs;
    std::vector<Vec3> out;
    out.reserve(static_cast<std::size_t>(cols * rows));
    // Columns run fastest, and the box code picks its corner cells by this order, so it must be
    // kept.
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t c = 0; c < cols; ++c) out.push_back(dx * static_cast<double>(c) + dy * static_cast<double>(r));
    return out;
}

bool is_xclipped(const Entity& insert) {
    // A filter that was switched off leaves the reference whole.
    const auto filter = find_xclip(insert);
    return filter && filter->is_clipping_enabled();
}

std::vector<EntityPtr> virtual_entities(const Entity& e) {
    const std::string& t = e.dxftype();
    if (t == "INSERT") return insert_parts(e);
    if (t == "LWPOLYLINE") {
        std::vector<EntityPtr> out;
        // The class is checked besides the name, since the vertices can be read only from an
        // LWPolyline object.
        if (const auto* p = dynamic_cast<const LWPolyline*>(&e)) {
            std::vector<BulgeVertex> v;
            for (const LwVertex& lv : p->vertices()) v.push_back({{lv.x, lv.y}, lv.bulge});
            bulge_parts(e, v, (int_attr(e, "flags") & 1) != 0, double_attr(e, "elevation"), out);
        }
        return out;
    }
    if (t == "POLYLINE") return polyline_parts(e);
    // Nothing is rendered here: a dimension without a block and without a picture gives an empty
    // list.
    if (t == "DIMENSION" || t == "ARC_DIMENSION" || t == "LARGE_RADIAL_DIMENSION") return dimension_parts(e, false);
    // With no callback registered a leader has no parts, which is not treated as an error.
    if (t == "LEADER") return drawn_parts().leader ? drawn_parts().leader(e) : std::vector<EntityPtr>{};
    if (t == "MULTILEADER" || t == "MLEADER")
        return drawn_parts().mleader ? drawn_parts().mleader(e) : std::vector<EntityPtr>{};
    if (t == "MLINE") {
        if (const auto* ml = dynamic_cast<const MLine*>(&e)) return mline_parts(*ml);
        return {};
    }
    // Types that cannot be split raise an error, so the caller can tell them from a compound
    // entity that turned out empty.
    throw DxfTypeError("cannot explode " + t);
}

// Splits a grid reference into single references, one copy per cell.
std::vector<EntityPtr> multi_insert(const Entity& insert) {
    std::vector<EntityPtr> out;
    for (const Vec3& offset : minsert_offsets(insert)) {
        EntityPtr c = insert.copy_entity();
        // The grid attributes must go, or each copy would draw the whole grid again.
        for (const char* n : {"column_count", "row_count", "column_spacing", "row_spacing"})
            if (c->has(n)) c->discard(n);
        if (!offset.is_null(0.0)) translate(*c, offset);
        out.push_back(c);
    }
    return out;
}

EntityPtr attrib_to_text(const Entity& attrib) {
    EntityPtr text = new_entity_like(attrib, "TEXT");
    for (const auto& [name, value] : attrib.all_set()) {
        // Common attributes were copied on creation, so here just the type's own ones are taken
        // over. Apart from `valign`, names that TEXT does not support are left out.
        if (name == "valign" || (text->is_supported(name) && *text->schema().index_of(name) >= COMMON_ATTR_COUNT))
            text->set(name, value);
    }
    return text;
}

std::vector<EntityPtr> explode(const EntityPtr& e, BlockLayout& layout) {
    const bool is_insert = e->dxftype() == "INSERT";
    // Without this check a missing block would give no parts, and the reference would be deleted
    // with nothing in its place.
    if (is_insert && !block_of(*e)) throw DxfKeyError("block '" + block_name_of(*e) + "' does not exist");
    // Done before the layout is touched, so an error while splitting leaves the drawing as it was.
    std::vector<EntityPtr> parts = virtual_entities(*e);
    if (is_insert) {
        for (EntityPtr& p : parts) {
            // Parts on layer "0", with color 0 or with linetype BYBLOCK take these properties from
            // the reference. They must get them now, because the reference is about to go: a part
            // on "0" of a reference on "WALLS" ends up on "WALLS".
            if (p->layer() == "0") p->set_layer(e->layer());
            if (p->color() == 0) p->set_color(e->color());
            if (name_key(p->linetype()) == name_key("BYBLOCK")) p->set("linetype", std::string(e->linetype()));
        }
        // Added after the loop, so attributes turned into text keep their own layer, color and
        // linetype.
        for (const EntityPtr& a : e->sub_entities()) parts.push_back(attrib_to_text(*a));
    }
    for (const EntityPtr& p : parts) layout.add_entity(p);
    // The source is deleted after its parts are in, and only if it belongs to this layout;
    // otherwise it stays where it is.
    if (layout.index_of(e) >= 0) layout.delete_entity(e);
    return parts;
}

} // namespace pelmio::dxf
