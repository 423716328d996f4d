// Block references (with their arrays, clipping and attributes) and
// paper-space viewports.
#include <algorithm>

#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/draw/frontend.h"
#include "dxf/draw/frontend_parts.h"
#include "dxf/math/ocs.h"
#include "dxf/named/spatial_filter.h"

namespace pelmio::dxf {

using namespace frontend_detail;

namespace {

/// Most cells of a MINSERT array that are drawn one by one.
constexpr std::int64_t MAX_ARRAY_CELLS = 100000;

} // namespace

bool Frontend::insert_block_missing(const Entity& insert) const {
    try {
        const Document* doc = insert.doc() ? insert.doc() : _ctx.doc();
        return !doc || !doc->blocks().find(std::string(insert.get_text(keys::insert.NAME)));
    } catch (const std::exception&) { // error value: a reference whose block cannot be named counts as missing
        return true;
    }
}

Matrix44 Frontend::insert_matrix(const Entity& insert, Vec3 base_point, int column, int row) {
    const keys::InsertKeys& k = keys::insert;
    const double sx = finite_double(insert, k.XSCALE, 1.0), sy = finite_double(insert, k.YSCALE, 1.0);
    const double sz = finite_double(insert, k.ZSCALE, 1.0);
    const double rot = finite_double(insert, k.ROTATION, 0.0) * DEG;
    const Vec3 offset{column * finite_double(insert, k.COLUMN_SPACING, 0.0),
                      row * finite_double(insert, k.ROW_SPACING, 0.0), 0.0};
    return Matrix44::chain({Matrix44::translate(-base_point), Matrix44::scale(sx, sy, sz), Matrix44::translate(offset),
                            Matrix44::z_rotate(rot), Matrix44::translate(insert.get_point(k.INSERT)),
                            OCS(extrusion_or_z(insert)).matrix()});
}

void Frontend::draw_insert(const Entity& e, const Properties& p) {
    const Document* doc = e.doc() ? e.doc() : _ctx.doc();
    const std::string name = std::string(e.get_text(keys::insert.NAME));
    BlockLayoutPtr block = doc ? doc->blocks().find(name) : nullptr;
    if (!block) return skip_entity(e, "block definition does not exist");
    const std::string key = name_key(name);
    if (std::find(_block_path.begin(), _block_path.end(), key) != _block_path.end() ||
        static_cast<int>(_block_path.size()) >= config().max_block_depth)
        return skip_entity(e, "cyclic or too deeply nested block reference");
    int cols = static_cast<int>(std::clamp<std::int64_t>(e.get_int(keys::insert.COLUMN_COUNT, 1), 1, 10000));
    int rows = static_cast<int>(std::clamp<std::int64_t>(e.get_int(keys::insert.ROW_COUNT, 1), 1, 10000));
    if (static_cast<std::int64_t>(cols) * rows > MAX_ARRAY_CELLS) {
        // A hostile array must not stall the render: its first cell stands for it.
        cols = rows = 1;
        skip_entity(e, "too many array cells; first cell drawn");
    }
    _ctx.push_state(p);
    _block_path.push_back(key);
    BlockPathGuard guard{_block_path, _ctx};
    // A clipping filter (XCLIP) keeps the part of each cell inside its
    // boundary, which is fixed to the block's contents.
    std::vector<Vec2> clip;
    if (SpatialFilterPtr filter = find_xclip(e); filter && filter->is_clipping_enabled()) {
        clip = xclip_boundary_in_block(*filter);
        if (clip.size() < 3) {
            clip.clear();
            skip_entity(e, "clipping boundary cannot be used; drawn unclipped");
        }
    }
    const Vec3 base = block->base_point();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            draw_block_contents(*block, insert_matrix(e, base, c, r), clip.empty() ? nullptr : &clip);
    // ATTRIBs stand in the space of the reference, not in block coordinates;
    // the boundary clips them too.
    bool clipped = false;
    if (!clip.empty()) {
        _pipeline->push_transform(insert_matrix(e, base));
        _pipeline->push_clipping_polygon(clip); // kept in world coordinates
        _pipeline->pop_transform();
        clipped = true;
    }
    struct PopClip {
        Pipeline& pipeline;
        bool on;
        ~PopClip() {
            if (on) pipeline.pop_clipping();
        }
    } pop_clip{*_pipeline, clipped};
    for (const EntityPtr& a : e.sub_entities()) {
        if (!a || a->type_id() != type_ids::ATTRIB) continue;
        if (a->get_int(keys::attrib.FLAGS, 0) & 1) continue;
        draw_entity(*a);
    }
}

void Frontend::draw_block_contents(const BlockLayout& block, const Matrix44& m, const std::vector<Vec2>* clip) {
    struct Restore {
        Pipeline& pipeline;
        bool clipped;
        ~Restore() {
            if (clipped) pipeline.pop_clipping();
            pipeline.pop_transform();
        }
    };
    _pipeline->push_transform(m);
    if (clip) _pipeline->push_clipping_polygon(*clip);
    Restore restore{*_pipeline, clip != nullptr};
    for (const EntityPtr& sub : block) {
        if (!sub || sub->type_id() == type_ids::ATTDEF) continue;
        draw_entity(*sub);
    }
}

// ------------------------------------------------------------------ viewports

Matrix44 Frontend::viewport_matrix(const Entity& viewport) {
    // Model space is looked at along the view direction (a parallel
    // projection about the target, depth dropped), with the world's z axis
    // upright on the sheet: the view's x axis is z × direction. A view along
    // the z axis keeps the world axes.
    const keys::ViewportKeys& k = keys::viewport;
    Vec3 dir = viewport.get_point(k.VIEW_DIRECTION_VECTOR, Z_AXIS);
    if (!dir.is_finite()) dir = Z_AXIS;
    const Vec3 target = viewport.get_point(k.VIEW_TARGET_POINT);
    const Vec3 vc = viewport.get_point(k.VIEW_CENTER_POINT);
    const Vec3 c = viewport.get_point(k.CENTER);
    const double h = finite_double(viewport, k.HEIGHT, 0), vh = finite_double(viewport, k.VIEW_HEIGHT, 0);
    const double s = vh > 0 && h > 0 ? h / vh : 1.0;
    const Vec3 d = dir.normalized();
    const Vec3 x = Z_AXIS.cross(d);
    Matrix44 to_view = Matrix44::translate(-target.x, -target.y, 0);
    if (!d.is_null() && x.magnitude() > 1e-9) {
        const Vec3 ux = x.normalized();
        to_view = Matrix44::chain({Matrix44::translate(-target), Matrix44::ucs(ux, d.cross(ux), d).inverse(),
                                   Matrix44::scale(1, 1, 0)});
    }
    return Matrix44::chain({to_view, Matrix44::translate(-vc.x, -vc.y, 0),
                            Matrix44::z_rotate(finite_double(viewport, k.VIEW_TWIST_ANGLE, 0) * DEG),
                            Matrix44::scale(s, s, s),
                            Matrix44::translate(c.x, c.y, 0)});
}

void Frontend::draw_viewport(const Entity& e, const Properties& p) {
    (void)p;
    if (!_paper_space || _in_viewport) return;
    if (e.get_int(keys::viewport.ID, 2) == 1 || e.get_int(keys::viewport.STATUS, 1) <= 0) return; // the sheet itself, or switched off
    const Document* doc = e.doc() ? e.doc() : _ctx.doc();
    if (!doc) return;
    const Vec3 c = e.get_point(keys::viewport.CENTER);
    const double w = finite_double(e, keys::viewport.WIDTH, 0), h = finite_double(e, keys::viewport.HEIGHT, 0);
    const double vh = finite_double(e, keys::viewport.VIEW_HEIGHT, 0);
    if (!(w > 0) || !(h > 0) || !(vh > 0)) return skip_entity(e, "viewport without a size");
    const Matrix44 m = viewport_matrix(e);
    std::vector<std::string> frozen;
    if (const auto* vp = dynamic_cast<const Viewport*>(&e)) frozen = vp->frozen_layer_names();
    _pipeline->push_clipping_polygon({{c.x - w / 2, c.y - h / 2}, {c.x + w / 2, c.y - h / 2},
                                      {c.x + w / 2, c.y + h / 2}, {c.x - w / 2, c.y + h / 2}});
    _pipeline->push_transform(m);
    _ctx.set_viewport_frozen_layers(frozen);
    _in_viewport = true;
    struct Restore {
        Frontend& f;
        ~Restore() {
            f._in_viewport = false;
            f._ctx.clear_viewport_frozen_layers();
            f._pipeline->pop_transform();
            f._pipeline->pop_clipping();
        }
    } restore{*this};
    for (const EntityPtr& sub : doc->modelspace()) {
        if (!sub || sub->type_id() == type_ids::VIEWPORT) continue;
        draw_entity(*sub);
    }
}

} // namespace pelmio::dxf
