/*
 * Measures entities in WCS by dispatching on the type name: block references and dimensions
 * recurse into their block's content, text goes through the layout code, images and exact circles,
 * arcs and ellipses are computed directly, and the rest is turned into a path. One Ctx travels
 * down the recursion with the fast flag and the stack of blocks being measured, which ends cycles
 * and bounds the depth. Partial boxes are merged on the way back up. The public functions turn an
 * exception into an empty box, so one entity that fails does not spoil the box of a whole list.
 */
#include "dxf/geometry/bbox.h"

#include <cmath>
#include <exception>
#include <iostream>
#include <numbers>
#include <string>

#include "dxf/document/document.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/attr_access.h"
#include "dxf/geometry/explode.h"
#include "dxf/geometry/make_path.h"
#include "dxf/geometry/transform.h"
#include "dxf/math/arcs.h"
#include "dxf/math/construction_ellipse.h"
#include "dxf/math/ocs.h"
#include "dxf/text/mtext_layout.h"
#include "dxf/text/plain_text.h"
#include "dxf/text/text_layout.h"

namespace pelmio::dxf {

using namespace geometry_detail;

namespace {

/// Deepest nesting of block references measured; deeper content is left out.
constexpr int MAX_BLOCK_DEPTH = 32;

struct Ctx {
    // Handed down unchanged, so nested block content is measured in the same mode as the outer
    // entity.
    bool fast = false;
    /// Blocks being measured, innermost last.
    std::vector<const BlockLayout*> stack;
};

// Declared ahead because the functions call each other: entity_box calls insert_box, which calls
// placed_block_box, which comes back here for the block's children.
BoundingBox entity_box(const Entity& e, Ctx& ctx);

std::size_t char_count(const std::string& s) {
    std::size_t n = 0;
    // UTF-8 continuation bytes have the bit form 10xxxxxx and are not counted: "é" is C3 A9, and
    // A9 & C0 gives 80, so the two bytes count as one character.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

/// The estimate for text that cannot be laid out: 0.9 × height per
/// character along the text direction from the insertion point.
BoundingBox estimated_text_box(const Vec3& insert_wcs, const Vec3& dir, const Vec3& up, double height,
                               const std::string& text) {
    // Zero or negative heights fall back to 2.5, so the box cannot collapse or flip.
    const double h = height > 0 ? height : 2.5;
    // An empty string still counts as one character. With height 2.5 and four characters the width
    // is 2.5 × 4 × 0.9 = 9.
    const double w = h * static_cast<double>(std::max<std::size_t>(char_count(text), 1)) * 0.9;
    return BoundingBox({insert_wcs, insert_wcs + dir * w, insert_wcs + up * h, insert_wcs + dir * w + up * h});
}

BoundingBox text_box(const Entity& e, const Ctx& ctx) {
    const Vec3 ext = extrusion_of(e);
    const OCS ocs(ext);
    const Vec3 insert = point_attr(e, "insert");
    if (ctx.fast) {
        BoundingBox b;
        // TEXT keeps both of its points in OCS, so each has to be converted before it may enter a
        // WCS box.
        b.extend(ocs.to_wcs(insert));
        if (auto a = stored_point(e, "align_point")) b.extend(ocs.to_wcs(*a));
        return b;
    }
    const TextParams p = text_params_of(e);
    const std::vector<Vec3> corners = outline(layout_text(p));
    if (!corners.empty()) return BoundingBox(corners);
    // Text whose plain form is empty draws nothing; it shrinks to its insertion point instead of
    // getting an estimated width.
    if (text_plain_text(p.text).empty()) return BoundingBox({ocs.to_wcs(insert)});
    const Vec3 dir = ocs.angle_to_wcs_direction(p.rotation), up = ocs.angle_to_wcs_direction(p.rotation + 90.0);
    return estimated_text_box(ocs.to_wcs(insert), dir, up, p.height, p.text);
}

BoundingBox mtext_box(const Entity& e, const Ctx& ctx) {
    const Vec3 insert = point_attr(e, "insert");
    // Unlike in text_box, the insertion point of MTEXT is used as WCS without a conversion.
    if (ctx.fast) return BoundingBox({insert});
    const MTextParams p = mtext_params_of(e);
    const std::vector<Vec3> corners = outline(layout_mtext(p));
    if (!corners.empty()) return BoundingBox(corners);
    // A stored direction vector wins over the rotation angle, which is read in the OCS of the
    // extrusion.
    const Vec3 dir = p.direction ? p.direction->normalized() : OCS(p.extrusion).angle_to_wcs_direction(p.rotation);
    // The cross product gives the up direction: extrusion (0,0,1) and direction (1,0,0) give
    // (0,1,0).
    return estimated_text_box(insert, dir, p.extrusion.cross(dir).normalized(), p.char_height, p.text);
}

/// Content of a block placed by `m` (plus cell offsets), measured on
/// placed copies so rotated curves keep their exact extent.
BoundingBox placed_block_box(const BlockLayout& block, const Matrix44& m, const std::vector<Vec3>& offsets, Ctx& ctx,
                             bool skip_points) {
    BoundingBox content;
    // Tested before the push, so 32 nested blocks are measured and a 33rd yields an empty box.
    if (static_cast<int>(ctx.stack.size()) >= MAX_BLOCK_DEPTH) return content;
    for (const BlockLayout* b : ctx.stack)
        if (b == &block) return content; // a block inside itself adds nothing more
    // Push and pop must stay paired. A child that fails to be placed or measured is caught inside
    // the loop, so the pop is still reached and sibling references see the stack as it was.
    ctx.stack.push_back(&block);
    for (const EntityPtr& child : block) {
        if (child->attribs().get_int(ATTR_INVISIBLE).value_or(0) != 0) continue;
        const std::string& t = child->dxftype();
        if (skip_points && t == "POINT") continue;
        if (t == "ATTDEF" && !(int_attr(*child, "flags") & 2)) continue; // only constant ones are drawn
        try {
            // The transform changes its entity in place, so it works on a copy and the block
            // definition stays as it is.
            EntityPtr placed = child->copy_entity();
            transform(*placed, m);
            content.extend(entity_box(*placed, ctx));
        } catch (const std::exception&) {
            // Unequal scale of a curve and other unplaceable content: measure
            // its own box under the matrix instead.
            try {
                const BoundingBox own = entity_box(*child, ctx);
                if (own.has_data()) {
                    const Vec3 a = own.extmin(), b = own.extmax();
                    // The bits of i choose the corner: i = 5 (binary 101) takes b.x, a.y and b.z.
                    // The result encloses the content but may be larger than it, for example under
                    // a rotation.
                    for (int i = 0; i < 8; ++i)
                        content.extend(m.transform({(i & 1) ? b.x : a.x, (i & 2) ? b.y : a.y, (i & 4) ? b.z : a.z}));
                }
            } catch (const std::exception& err) {
                std::cerr << "[dxf] a " << child->dxftype() << " of block '" << block.name()
                          << "' is left out of the reference's box: " << err.what() << '\n';
            }
        }
    }
    ctx.stack.pop_back();
    if (!content.has_data()) return content;
    BoundingBox out;
    // An offset shifts the box without changing its shape, so the content is measured once however
    // many cells there are.
    for (const Vec3& o : offsets) {
        out.extend(content.extmin() + o);
        out.extend(content.extmax() + o);
    }
    return out;
}

/// The four corner cells of a MINSERT span the whole grid.
std::vector<Vec3> corner_offsets(const Entity& insert) {
    // Offsets are whole multiples of a column step plus a row step, so the extremes lie in the
    // corner cells. They come row by row: 3 columns and 4 rows give 12 entries, of which 0, 2, 9
    // and 11 are taken.
    const std::vector<Vec3> all = minsert_offsets(insert);
    if (all.size() <= 4) return all;
    const auto cols = static_cast<std::size_t>(std::max<std::int64_t>(int_attr(insert, "column_count", 1), 1));
    const std::size_t rows = all.size() / cols;
    return {all[0], all[cols - 1], all[(rows - 1) * cols], all[rows * cols - 1]};
}

BoundingBox insert_box(const Entity& insert, Ctx& ctx) {
    BoundingBox box;
    const std::vector<Vec3> offsets = corner_offsets(insert);
    if (insert.doc()) {
        auto name = insert.get_or("name", std::string());
        if (const auto* s = std::get_if<std::string>(&name)) {
            // A name without a block adds nothing here, but the attributes below are still
            // measured.
            if (BlockLayoutPtr block = insert.doc()->blocks().find(*s))
                box.extend(placed_block_box(*block, insert_matrix44(insert), offsets, ctx, false));
        }
    }
    // Attributes are stored where they are drawn, so the reference's matrix is not applied to
    // them, just the grid offsets.
    for (const EntityPtr& a : insert.sub_entities()) {
        if (int_attr(*a, "flags") & 1) continue; // invisible attribute
        const BoundingBox ab = entity_box(*a, ctx);
        if (!ab.has_data()) continue;
        for (const Vec3& o : offsets) {
            box.extend(ab.extmin() + o);
            box.extend(ab.extmax() + o);
        }
    }
    return box;
}

BoundingBox dimension_box(const Entity& dim, Ctx& ctx) {
    if (!dim.doc()) return {};
    auto name = dim.get_or("geometry", std::string());
    const auto* s = std::get_if<std::string>(&name);
    BlockLayoutPtr block = s ? dim.doc()->blocks().find(*s) : nullptr;
    // With no picture block to measure, the stored definition points stand in for it; those not
    // set are skipped.
    if (!block) {
        BoundingBox b;
        for (const char* n : {"defpoint", "defpoint2", "defpoint3", "defpoint4"})
            if (auto p = stored_point(dim, n)) b.extend(*p);
        return b;
    }
    Matrix44 m = Matrix44::translate(point_attr(dim, "insert"));
    const OCS ocs(extrusion_of(dim));
    // The insertion point is in OCS, so the move comes first and the turn into WCS second.
    if (!ocs.is_wcs()) m = m * ocs.matrix();
    // A dimension has no grid, hence the single zero offset. POINT entities in its block are
    // skipped, so they cannot widen the box.
    return placed_block_box(*block, m, {Vec3{}}, ctx, true);
}

BoundingBox image_box(const Entity& e) {
    const Vec3 o = point_attr(e, "insert");
    // These vectors are the step of one pixel, so multiplying by the size in pixels gives an edge:
    // u = (0.1,0,0) and 640 pixels make an edge 64 long. The vectors may be rotated, so all four
    // corners are needed.
    const Vec3 u = point_attr(e, "u_pixel", X_AXIS), v = point_attr(e, "v_pixel", Y_AXIS);
    const Vec3 size = point_attr(e, "image_size", {1, 1, 0});
    const Vec3 a = o - (u + v) * 0.5, du = u * size.x, dv = v * size.y;
    return BoundingBox({a, a + du, a + dv, a + du + dv});
}

BoundingBox entity_box(const Entity& e, Ctx& ctx) {
    const std::string& t = e.dxftype();
    if (t == "TEXT" || t == "ATTRIB" || t == "ATTDEF") return text_box(e, ctx);
    if (t == "MTEXT") return mtext_box(e, ctx);
    if (t == "INSERT") return insert_box(e, ctx);
    if (t == "DIMENSION" || t == "ARC_DIMENSION" || t == "LARGE_RADIAL_DIMENSION") return dimension_box(e, ctx);
    if (t == "IMAGE" || t == "WIPEOUT") return image_box(e);
    // These types are measured through the simple entities they break into; when there are none,
    // the box stays empty.
    if (t == "MLINE" || t == "MULTILEADER" || t == "MLEADER") {
        BoundingBox b;
        for (const EntityPtr& line : virtual_entities(e)) b.extend(entity_box(*line, ctx));
        return b;
    }
    // In fast mode circles, arcs and ellipses skip these exact formulas and end up at the control
    // vertices of their path.
    if (!ctx.fast && (t == "CIRCLE" || t == "ARC")) {
        const Vec3 c = point_attr(e, "center");
        const double r = std::abs(double_attr(e, "radius", 1.0));
        if (t == "CIRCLE") return circle_bbox(c, r, extrusion_of(e));
        return arc_bbox(c, r, double_attr(e, "start_angle"), double_attr(e, "end_angle", 360.0), extrusion_of(e));
    }
    if (!ctx.fast && t == "ELLIPSE" && e.is_supported("major_axis")) {
        ConstructionEllipse ce = construction_ellipse_of(e);
        return ce.bbox();
    }
    if (!has_path(e)) return {};
    const Path p = make_path(e);
    // A path without segments still has a start point, which is then the whole extent.
    if (p.empty()) return BoundingBox({p.start()});
    return ctx.fast ? BoundingBox(p.control_vertices()) : p.bbox();
}

} // namespace

BoundingBox bbox(const Entity& e, bool fast) {
    // A fresh context per call: the block stack must start empty, or blocks of an earlier entity
    // would be taken for a cycle.
    Ctx ctx;
    ctx.fast = fast;
    try {
        return entity_box(e, ctx);
    } catch (const std::exception&) { // error value: an entity that cannot be measured has an empty box
        return {};
    }
}

BoundingBox bbox(const std::vector<EntityPtr>& entities, bool fast) {
    BoundingBox box;
    // Null entries are skipped, and each entity has its own context and its own error handling.
    for (const EntityPtr& e : entities)
        if (e) box.extend(bbox(*e, fast));
    return box;
}

} // namespace pelmio::dxf
