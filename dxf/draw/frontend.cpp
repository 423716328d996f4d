#include "dxf/draw/frontend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/draw/colors.h"
#include "dxf/draw/proxy_graphics.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/explode.h"
#include "dxf/geometry/hatch_geometry.h"
#include "dxf/geometry/make_path.h"
#include "dxf/errors.h"
#include "dxf/math/ocs.h"
#include "dxf/math/polygons.h"
#include "dxf/named/sortents.h"
#include "dxf/named/spatial_filter.h"
#include "dxf/text/mtext_layout.h"
#include "dxf/text/text_layout.h"

namespace pelmio::dxf {
namespace {

constexpr double DEG = std::numbers::pi / 180.0;
/// Most cells of a MINSERT array that are drawn one by one.
constexpr std::int64_t MAX_ARRAY_CELLS = 100000;
/// Half the length drawn for XLINE and RAY.
constexpr double INFINITE_LINE_LENGTH = 1000.0;

// Attribute reads that never raise: absent or unknown names give the fallback.
double dbl(const Entity& e, std::string_view name, double fallback) {
    const double v = e.attribs().get_double(e.schema().index_of(name)).value_or(fallback);
    return std::isfinite(v) ? v : fallback;
}
std::int64_t num(const Entity& e, std::string_view name, std::int64_t fallback) {
    return e.attribs().get_int(e.schema().index_of(name)).value_or(fallback);
}
Vec3 pnt(const Entity& e, std::string_view name, Vec3 fallback = {}) {
    return e.attribs().get_point(e.schema().index_of(name)).value_or(fallback);
}
bool has(const Entity& e, std::string_view name) {
    return e.attribs().has(e.schema().index_of(name));
}
std::string str(const Entity& e, std::string_view name, std::string fallback = {}) {
    auto t = e.attribs().get_text(e.schema().index_of(name));
    return t ? std::string(*t) : fallback;
}
Vec3 extrusion_of(const Entity& e) {
    Vec3 z = pnt(e, "extrusion", Z_AXIS);
    return (z.is_null() || !z.is_finite()) ? Z_AXIS : z;
}

/// A dimension's block name: "geometry" when the schema has it.
std::string dimension_block(const Entity& e) {
    std::string name = str(e, "geometry");
    if (name.empty()) {
        for (const auto& [sub, tag] : e.unknown_tags()) {
            (void)sub;
            if (tag.code == 2) return tag.value;
        }
    }
    return name;
}

/// One segment of a wide polyline in WCS: its outline, or its centre line
/// when both of its widths are zero.
struct WideSegment {
    std::vector<Vec3> points;
    bool filled = true;
};

/// The segments of a wide polyline in WCS (bulged ones through their
/// flattened arc), the width changing linearly from the start width to the
/// end width of the segment's first vertex.
std::vector<WideSegment> wide_segments(const std::vector<WideVertex>& vs, bool closed, double elevation,
                                                     const Vec3& extrusion, double flattening) {
    std::vector<WideSegment> out;
    const OCS ocs(extrusion);
    const std::size_t n = vs.size();
    if (n < 2) return out;
    const std::size_t segments = closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
        const WideVertex& a = vs[i];
        const WideVertex& b = vs[(i + 1) % n];
        const double w0 = a.start_width, w1 = a.end_width;
        Path seg;
        add_bulge_polyline(seg, {{a.point, a.bulge}, {b.point, 0.0}}, false, 0.0, Z_AXIS);
        std::vector<Vec3> pts = seg.flattening(flattening);
        if (pts.size() < 2) continue;
        std::vector<Vec3> left, right;
        double total = 0;
        std::vector<double> at(pts.size(), 0.0);
        for (std::size_t k = 1; k < pts.size(); ++k) at[k] = total += pts[k - 1].distance(pts[k]);
        if (!(total > 0)) continue;
        if (w0 == 0 && w1 == 0) {
            for (Vec3& q : pts) q = ocs.to_wcs(Vec3(q.x, q.y, elevation));
            out.push_back({std::move(pts), false});
            continue;
        }
        for (std::size_t k = 0; k < pts.size(); ++k) {
            const Vec3 d = (k + 1 < pts.size() ? pts[k + 1] - pts[k] : pts[k] - pts[k - 1]).normalized();
            const Vec3 nrm{-d.y, d.x, 0};
            const double w = w0 + (w1 - w0) * at[k] / total;
            left.push_back(pts[k] + nrm * (w / 2));
            right.push_back(pts[k] - nrm * (w / 2));
        }
        std::vector<Vec3> poly = left;
        poly.insert(poly.end(), right.rbegin(), right.rend());
        for (Vec3& q : poly) q = ocs.to_wcs(Vec3(q.x, q.y, elevation));
        out.push_back({std::move(poly), true});
    }
    return out;
}

struct BlockPathGuard {
    std::vector<std::string>& path;
    RenderContext& ctx;
    ~BlockPathGuard() {
        path.pop_back();
        ctx.pop_state();
    }
};

} // namespace

Frontend::Frontend(RenderContext& ctx, Backend& out, Configuration config)
    : _ctx(ctx), _pipeline(std::make_unique<Pipeline>(out, std::move(config))) {
    _pipeline->config().validate();
    _ctx.set_default_lineweight(_pipeline->config().default_lineweight);
}

Frontend::Frontend(RenderContext& ctx, std::unique_ptr<Pipeline> pipeline) : _ctx(ctx), _pipeline(std::move(pipeline)) {
    if (!_pipeline) throw DxfValueError("front end without a pipeline");
    _pipeline->config().validate();
    _ctx.set_default_lineweight(_pipeline->config().default_lineweight);
}

void Frontend::set_background(const std::string& color) {
    const Configuration& c = config();
    const bool dark = is_dark_color(color);
    // With the black-and-white exchange, ACI 7 resolves to black so that the
    // exchange shows it white on a dark background (and black on a light one
    // it stays black: the exchange is for dark backgrounds only).
    std::string fg;
    if (c.custom_fg_color) fg = *c.custom_fg_color;
    else if (c.color_policy == ColorPolicy::BLACK_WHITE_EXCHANGE) fg = dark ? "#000000" : "#ffffff";
    _ctx.set_current_layout_colors(color, fg);
    _pipeline->set_layout_colors(color, _ctx.current_layout_fg());
    _pipeline->backend().set_background(color);
}

void Frontend::draw_layout(const Layout& layout, const EntityFilter& filter, bool finalize) {
    const Configuration& c = config();
    _paper_space = !layout.is_modelspace();
    std::string bg = c.background_policy == BackgroundPolicy::CUSTOM
                         ? c.custom_bg_color
                         : (_paper_space ? c.default_paper_bg_color : c.default_model_bg_color);
    set_background(bg);
    // The layout's sort table, when it has one, says what is drawn over what.
    draw_entities(entities_in_draw_order(layout.space()), filter);
    if (finalize) _pipeline->backend().finalize();
}

void Frontend::draw_entities(const std::vector<EntityPtr>& entities, const EntityFilter& filter) {
    for (const EntityPtr& e : entities) {
        if (!e) continue;
        if (filter && !filter(*e)) continue;
        draw_entity(*e);
    }
}

void Frontend::skip_entity(const Entity& entity, std::string_view reason) {
    _skipped.push_back({entity.handle_value() ? entity.handle() : std::string(), entity.dxftype(), std::string(reason)});
}

void Frontend::draw_entity(const Entity& entity) {
    Properties p = _ctx.resolve_all(entity);
    for (const PropertyOverride& f : _overrides) f(entity, p);
    if (!p.is_visible) return;
    _pipeline->enter_entity(entity, p);
    try {
        dispatch(entity, p);
    } catch (const DxfError& err) {
        skip_entity(entity, std::string("cannot draw: ") + err.what());
    } catch (...) {
        _pipeline->exit_entity(entity);
        throw;
    }
    _pipeline->exit_entity(entity);
}

void Frontend::dispatch(const Entity& e, const Properties& p) {
    const std::string& t = e.dxftype();
    if (t == "LINE" || t == "XLINE" || t == "RAY") return draw_line_entity(e, p);
    if (t == "INSERT" || can_decompose(e)) return draw_composite_entity(e, p);
    if (t == "IMAGE") return draw_image_entity(e, p);
    if (t == "POINT") return draw_point_entity(e, p);
    if (t == "CIRCLE") {
        Path path;
        add_circle(path, pnt(e, "center"), dbl(e, "radius", 1.0), extrusion_of(e));
        if (dbl(e, "radius", 1.0) > 0) _pipeline->draw_path(path, p);
        return;
    }
    if (t == "ARC") {
        const double r = dbl(e, "radius", 1.0);
        if (r <= 0) return;
        Path path;
        add_arc(path, pnt(e, "center"), r, dbl(e, "start_angle", 0), dbl(e, "end_angle", 360), extrusion_of(e));
        return _pipeline->draw_path(path, p);
    }
    if (t == "ELLIPSE") {
        ConstructionEllipse ce;
        ce.center = pnt(e, "center");
        ce.major_axis = pnt(e, "major_axis", X_AXIS);
        ce.extrusion = extrusion_of(e);
        ce.ratio = dbl(e, "ratio", 1.0);
        ce.start_param = dbl(e, "start_param", 0.0);
        ce.end_param = dbl(e, "end_param", 2 * std::numbers::pi);
        if (ce.major_axis.is_null() || ce.ratio == 0) return;
        Path path;
        add_ellipse(path, ce);
        return _pipeline->draw_path(path, p);
    }
    if (t == "LWPOLYLINE") return draw_lwpolyline(e, p);
    if (t == "POLYLINE") return draw_polyline(e, p);
    if (t == "TEXT" || t == "ATTRIB") return draw_text_entity(e, p);
    if (t == "ATTDEF") {
        if (_block_path.empty()) draw_text_entity(e, p); // inside blocks the ATTRIBs are drawn instead
        return;
    }
    if (t == "MTEXT") return draw_mtext_entity(e, p);
    if (t == "SOLID" || t == "TRACE" || t == "3DFACE") return draw_face(e, p);
    if (t == "HATCH" || t == "MPOLYGON") return draw_hatch_entity(e, p);
    if (t == "WIPEOUT") return draw_wipeout(e, p);
    if (t == "VIEWPORT") return draw_viewport(e, p);
    if (t == "SPLINE") return _pipeline->draw_path(make_path(e), p);
    if (t == "SEQEND" || t == "VERTEX" || t == "ENDBLK" || t == "BLOCK") return;
    // Types the library cannot draw itself show the picture stored with them.
    if (config().proxy_graphics && draw_proxy_graphic(e, p)) return;
    if (t == "ACAD_PROXY_ENTITY") {
        if (config().proxy_graphics) skip_entity(e, "proxy entity without proxy graphics");
        return;
    }
    skip_entity(e, "unsupported entity type " + t);
}

// ------------------------------------------------------------------ hooks

void Frontend::draw_line_entity(const Entity& e, const Properties& p) {
    const std::string& t = e.dxftype();
    if (t == "LINE") {
        const Vec3 a = pnt(e, "start"), b = pnt(e, "end");
        if (a.is_close(b)) return _pipeline->draw_point(a, p);
        return _pipeline->draw_line(a, b, p);
    }
    // The library draws infinite lines as a stretch of fixed length; front
    // ends that know the drawing's extent draw them across it instead.
    constexpr double LENGTH = INFINITE_LINE_LENGTH;
    const Vec3 s = pnt(e, "start");
    const Vec3 d = pnt(e, "unit_vector", X_AXIS).normalized();
    if (d.is_null() || !s.is_finite()) return;
    if (t == "RAY") return _pipeline->draw_line(s, s + d * LENGTH, p);
    _pipeline->draw_line(s - d * LENGTH, s + d * LENGTH, p);
}

bool Frontend::can_decompose(const Entity& entity) {
    const std::string& t = entity.dxftype();
    return is_dimension(entity) || t == "LEADER" || t == "MLINE" || t == "MULTILEADER" || t == "MLEADER";
}

bool Frontend::is_dimension(const Entity& entity) {
    const std::string& t = entity.dxftype();
    return t == "DIMENSION" || t == "ARC_DIMENSION" || t == "LARGE_RADIAL_DIMENSION";
}

std::vector<EntityPtr> Frontend::decompose(const Entity& entity) const {
    if (!can_decompose(entity)) throw DxfTypeError(entity.dxftype() + " has no parts");
    if (!is_dimension(entity)) {
        std::vector<EntityPtr> parts = virtual_entities(entity);
        if (parts.empty() && (entity.dxftype() == "MULTILEADER" || entity.dxftype() == "MLEADER"))
            throw DxfStructureError("the multileader gives no parts");
        return parts;
    }
    // The stored picture block, else the private picture, else the
    // dimension drawn through its style on the spot (nothing is stored).
    std::vector<EntityPtr> parts;
    for (EntityPtr& sub : dimension_parts(entity))
        if (sub && sub->dxftype() != "ATTDEF") parts.push_back(std::move(sub));
    if (parts.empty()) throw DxfStructureError("the dimension has no picture and cannot be drawn");
    return parts;
}

bool Frontend::insert_block_missing(const Entity& insert) const {
    try {
        const Document* doc = insert.doc() ? insert.doc() : _ctx.doc();
        return !doc || !doc->blocks().find(str(insert, "name"));
    } catch (const std::exception&) {
        return true;
    }
}

void Frontend::draw_composite_entity(const Entity& e, const Properties& p) {
    if (e.dxftype() == "INSERT") return draw_insert(e, p);
    std::vector<EntityPtr> parts;
    try {
        parts = decompose(e);
    } catch (const DxfError& err) {
        return skip_entity(e, std::string("cannot build the contents: ") + err.what());
    }
    // The parts take BYBLOCK properties (and layer "0") from the entity. A
    // picture block is guarded against holding itself; parts made on the
    // spot get a key of their own.
    const std::string block_name = is_dimension(e) ? dimension_block(e) : std::string();
    const std::string key = block_name.empty() ? "*" + e.dxftype() + ":" + e.handle() : name_key(block_name);
    if (std::find(_block_path.begin(), _block_path.end(), key) != _block_path.end())
        return skip_entity(e, "cyclic block reference");
    _ctx.push_state(p);
    _block_path.push_back(key);
    BlockPathGuard guard{_block_path, _ctx};
    draw_entities(parts);
}

void Frontend::draw_image_entity(const Entity& e, const Properties& p) {
    const ImagePolicy policy = config().image_policy;
    if (policy == ImagePolicy::NONE) return;
    const std::vector<Vec3> frame = image_boundary_world(e);
    if (policy == ImagePolicy::DISPLAY) {
        ImageData data;
        const Vec3 size = pnt(e, "image_size");
        data.cols = static_cast<int>(size.x);
        data.rows = static_cast<int>(size.y);
        data.transform = image_matrix(e);
        if (const auto* img = dynamic_cast<const Image*>(&e)) data.clip_boundary = img->boundary;
        data.use_clipping_boundary = (num(e, "flags", 3) & 4) != 0 && num(e, "clipping", 0) != 0;
        data.remove_outside = num(e, "clip_mode", 0) == 0;
        const Document* doc = e.doc();
        const std::string def = str(e, "image_def_handle");
        if (doc && !def.empty())
            if (ObjectPtr o = doc->entitydb().get(def))
                if (o->is_supported("filename")) data.filename = std::get<std::string>(o->get_or("filename", std::string()));
        _pipeline->draw_image(data, p);
    }
    if (frame.size() >= 2) {
        LinePairs lines;
        for (std::size_t i = 0; i < frame.size(); ++i) lines.emplace_back(frame[i], frame[(i + 1) % frame.size()]);
        _pipeline->draw_solid_lines(lines, p);
    }
}

Matrix44 Frontend::image_matrix(const Entity& image) {
    const Vec3 u = pnt(image, "u_pixel", X_AXIS), v = pnt(image, "v_pixel", Y_AXIS);
    const Vec3 size = pnt(image, "image_size", Vec3{1, 1, 0});
    const Vec3 insert = pnt(image, "insert");
    // Pixel (x, y) with row 0 at the top and pixel centres at whole numbers:
    // world = insert + (x + 0.5) u + (H - 0.5 - y) v.
    const Vec3 origin = insert + u * 0.5 + v * (size.y - 0.5);
    return Matrix44::ucs(u, -v, u.cross(v).normalized(), origin);
}

std::vector<Vec3> Frontend::image_boundary_world(const Entity& image) {
    const Vec3 size = pnt(image, "image_size", Vec3{1, 1, 0});
    std::vector<Vec2> px;
    if (const auto* img = dynamic_cast<const Image*>(&image))
        if ((num(image, "clipping", 0) != 0 || image.dxftype() == "WIPEOUT") && img->boundary.size() >= 2)
            px = img->boundary;
    if (px.size() == 2) {
        const Vec2 a = px[0], b = px[1];
        px = {a, {b.x, a.y}, b, {a.x, b.y}};
    }
    if (px.empty()) px = {{-0.5, -0.5}, {size.x - 0.5, -0.5}, {size.x - 0.5, size.y - 0.5}, {-0.5, size.y - 0.5}};
    if (px.size() > 2 && px.front().is_close(px.back())) px.pop_back();
    const Matrix44 m = image_matrix(image);
    std::vector<Vec3> out;
    for (const Vec2& q : px) out.push_back(m.transform(Vec3(q)));
    return out;
}

// ------------------------------------------------------------------ blocks

Matrix44 Frontend::insert_matrix(const Entity& insert, Vec3 base_point, int column, int row) {
    const double sx = dbl(insert, "xscale", 1.0), sy = dbl(insert, "yscale", 1.0), sz = dbl(insert, "zscale", 1.0);
    const double rot = dbl(insert, "rotation", 0.0) * DEG;
    const Vec3 offset{column * dbl(insert, "column_spacing", 0.0), row * dbl(insert, "row_spacing", 0.0), 0.0};
    return Matrix44::chain({Matrix44::translate(-base_point), Matrix44::scale(sx, sy, sz), Matrix44::translate(offset),
                            Matrix44::z_rotate(rot), Matrix44::translate(pnt(insert, "insert")),
                            OCS(extrusion_of(insert)).matrix()});
}

void Frontend::draw_insert(const Entity& e, const Properties& p) {
    const Document* doc = e.doc() ? e.doc() : _ctx.doc();
    const std::string name = str(e, "name");
    BlockLayoutPtr block = doc ? doc->blocks().find(name) : nullptr;
    if (!block) return skip_entity(e, "block definition does not exist");
    const std::string key = name_key(name);
    if (std::find(_block_path.begin(), _block_path.end(), key) != _block_path.end() ||
        static_cast<int>(_block_path.size()) >= config().max_block_depth)
        return skip_entity(e, "cyclic or too deeply nested block reference");
    int cols = static_cast<int>(std::clamp<std::int64_t>(num(e, "column_count", 1), 1, 10000));
    int rows = static_cast<int>(std::clamp<std::int64_t>(num(e, "row_count", 1), 1, 10000));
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
        if (!a || a->dxftype() != "ATTRIB") continue;
        if (num(*a, "flags", 0) & 1) continue;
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
        if (!sub || sub->dxftype() == "ATTDEF") continue;
        draw_entity(*sub);
    }
}

// ------------------------------------------------------------------ viewports

Matrix44 Frontend::viewport_matrix(const Entity& viewport) {
    // Model space is looked at along the view direction (a parallel
    // projection about the target, depth dropped), with the world's z axis
    // upright on the sheet: the view's x axis is z × direction. A view along
    // the z axis keeps the world axes.
    Vec3 dir = pnt(viewport, "view_direction_vector", Z_AXIS);
    if (!dir.is_finite()) dir = Z_AXIS;
    const Vec3 target = pnt(viewport, "view_target_point");
    const Vec3 vc = pnt(viewport, "view_center_point");
    const Vec3 c = pnt(viewport, "center");
    const double h = dbl(viewport, "height", 0), vh = dbl(viewport, "view_height", 0);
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
                            Matrix44::z_rotate(dbl(viewport, "view_twist_angle", 0) * DEG), Matrix44::scale(s, s, s),
                            Matrix44::translate(c.x, c.y, 0)});
}

void Frontend::draw_viewport(const Entity& e, const Properties& p) {
    (void)p;
    if (!_paper_space || _in_viewport) return;
    if (num(e, "id", 2) == 1 || num(e, "status", 1) <= 0) return; // the sheet itself, or switched off
    const Document* doc = e.doc() ? e.doc() : _ctx.doc();
    if (!doc) return;
    const Vec3 c = pnt(e, "center");
    const double w = dbl(e, "width", 0), h = dbl(e, "height", 0), vh = dbl(e, "view_height", 0);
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
        if (!sub || sub->dxftype() == "VIEWPORT") continue;
        draw_entity(*sub);
    }
}

// ------------------------------------------------------------------ proxy graphics

namespace {

/// The properties of a proxy graphic primitive: the entity's own, changed by
/// the attributes the stream set. Layer and linetype numbers index the tables
/// in table order.
Properties proxy_properties(const Properties& base, const ProxyAttributes& a, const RenderContext& ctx,
                            const Configuration& config, const std::vector<std::string>& layers,
                            const std::vector<std::string>& linetypes) {
    Properties p = base;
    if (a.layer_index && *a.layer_index >= 0 && static_cast<std::size_t>(*a.layer_index) < layers.size())
        p.layer = layers[static_cast<std::size_t>(*a.layer_index)];
    const LayerProperties& layer = ctx.layer(p.layer);
    if (a.layer_index && !layer.is_visible) p.is_visible = false;
    if (a.true_color) {
        p.color = with_transparency(rgb_hex(int_to_rgb(static_cast<int>(*a.true_color))), base.transparency);
        p.is_aci7 = false;
    } else if (a.color) {
        const int aci = *a.color;
        if (aci == ACI_BYLAYER) {
            p.color = with_transparency(layer.color, base.transparency);
            p.pen = layer.pen;
            p.is_aci7 = layer.is_aci7;
        } else if (aci >= 1 && aci <= 255) {
            p.color = with_transparency(aci == 7 ? ctx.current_layout_fg() : rgb_hex(aci_to_rgb(aci)), base.transparency);
            p.pen = aci;
            p.is_aci7 = aci == 7;
        } // BYBLOCK and unknown numbers: the entity's colour
    }
    if (a.linetype_index) {
        const std::int32_t i = *a.linetype_index;
        std::string name;
        if (i == PROXY_LINETYPE_BYLAYER) name = "BYLAYER";
        else if (i >= 0 && static_cast<std::size_t>(i) < linetypes.size()) name = linetypes[static_cast<std::size_t>(i)];
        if (!name.empty() && name_key(name) != name_key("BYBLOCK")) {
            if (name_key(name) == name_key("BYLAYER")) name = layer.linetype;
            p.linetype_name = name;
            p.linetype_pattern = ctx.linetype_pattern(name);
        }
    }
    if (a.linetype_scale && *a.linetype_scale > 0) p.linetype_scale = *a.linetype_scale * ctx.global_linetype_scale();
    if (a.lineweight) {
        const std::int32_t w = *a.lineweight;
        if (w >= 0) p.lineweight = w / 100.0;
        else if (w == -1) p.lineweight = layer.lineweight >= 0 ? layer.lineweight : config.default_lineweight;
        else if (w == -3) p.lineweight = config.default_lineweight;
    }
    return p;
}

} // namespace

bool Frontend::draw_proxy_graphic(const Entity& e, const Properties& p) {
    const std::vector<std::uint8_t> bytes = proxy_graphic_bytes(e);
    if (bytes.empty()) return false;
    const Document* doc = e.doc() ? e.doc() : _ctx.doc();
    const ProxyGraphic graphic = decode_proxy_graphic(bytes, doc && !doc->encoding().empty() ? doc->encoding() : "cp1252");
    std::vector<std::string> layers, linetypes;
    auto names = [&](std::string_view table, std::vector<std::string>& out) {
        try {
            for (const RowPtr& r : doc->table(table)) out.push_back(r ? r->name() : std::string());
        } catch (const DxfKeyError&) {
        }
    };
    if (doc) {
        names("LAYER", layers);
        names("LTYPE", linetypes);
    }
    const Configuration& c = config();
    for (const ProxyPrimitive& prim : graphic.primitives) {
        const Properties pp = proxy_properties(p, prim.attributes, _ctx, c, layers, linetypes);
        if (!pp.is_visible) continue;
        switch (prim.kind) {
        case ProxyPrimitive::Kind::PATH:
            if (prim.filled && c.hatch_policy == HatchPolicy::NORMAL) _pipeline->draw_filled_paths({prim.path}, pp);
            else if (!prim.filled || c.hatch_policy == HatchPolicy::OUTLINE) _pipeline->draw_path(prim.path, pp);
            break;
        case ProxyPrimitive::Kind::POLYGON:
            if (prim.filled && c.hatch_policy == HatchPolicy::NORMAL) {
                _pipeline->draw_filled_polygon(prim.points, pp);
            } else if (!prim.filled || c.hatch_policy == HatchPolicy::OUTLINE) {
                Path outline;
                add_polyline_3d(outline, prim.points, true);
                _pipeline->draw_path(outline, pp);
            }
            break;
        case ProxyPrimitive::Kind::LINES: {
            LinePairs lines;
            for (std::size_t i = 0; i + 1 < prim.points.size(); i += 2) lines.emplace_back(prim.points[i], prim.points[i + 1]);
            _pipeline->draw_solid_lines(lines, pp);
            break;
        }
        case ProxyPrimitive::Kind::POINT: _pipeline->draw_point(prim.points[0], pp); break;
        case ProxyPrimitive::Kind::XLINE:
        case ProxyPrimitive::Kind::RAY: {
            const Vec3 s = prim.points[0], d = (prim.points[1] - prim.points[0]).normalized();
            _pipeline->draw_line(prim.kind == ProxyPrimitive::Kind::RAY ? s : s - d * INFINITE_LINE_LENGTH,
                                 s + d * INFINITE_LINE_LENGTH, pp);
            break;
        }
        case ProxyPrimitive::Kind::TEXT: {
            const ProxyText& t = prim.text;
            const OCS ocs(t.normal);
            const Vec3 dir = ocs.from_wcs(t.direction);
            TextParams tp;
            tp.text = t.text;
            tp.insert = ocs.from_wcs(t.position);
            tp.height = t.height;
            tp.rotation = std::atan2(dir.y, dir.x) / DEG;
            tp.width_factor = t.width_factor > 0 ? t.width_factor : 1.0;
            tp.oblique = t.oblique;
            tp.backward = t.backward;
            tp.upside_down = t.upside_down;
            tp.face = pp.font;
            tp.extrusion = t.normal;
            draw_text_layout(layout_text(tp, _pipeline->text_engine()), pp);
            break;
        }
        }
    }
    if (!graphic.error.empty()) skip_entity(e, "proxy graphics stop early: " + graphic.error);
    return true;
}

// ------------------------------------------------------------------ simple types

void Frontend::draw_point_entity(const Entity& e, const Properties& p) {
    const Document* doc = e.doc() ? e.doc() : _ctx.doc();
    std::int64_t mode = 0;
    double size = 0;
    if (doc) {
        auto read = [&](const char* name, double fallback) {
            auto v = doc->header().get(name);
            if (!v) return fallback;
            if (auto d = std::get_if<double>(&*v)) return *d;
            if (auto i = std::get_if<std::int64_t>(&*v)) return static_cast<double>(*i);
            return fallback;
        };
        mode = static_cast<std::int64_t>(read("$PDMODE", 0));
        size = read("$PDSIZE", 0);
    }
    const Vec3 loc = OCS(extrusion_of(e)).to_wcs(pnt(e, "location"));
    if (mode == 0 || mode == 1) {
        if (mode == 0) _pipeline->draw_point(loc, p);
        return;
    }
    if (!std::isfinite(size) || size == 0) size = 1.0;
    if (size < 0) size = -size / 100.0; // percentage of the view: relative to a unit view
    const double h = size / 2;
    LinePairs lines;
    switch (mode & 7) {
    case 0: _pipeline->draw_point(loc, p); break;
    case 2: lines = {{loc - Vec3{h, 0, 0}, loc + Vec3{h, 0, 0}}, {loc - Vec3{0, h, 0}, loc + Vec3{0, h, 0}}}; break;
    case 3: lines = {{loc - Vec3{h, h, 0}, loc + Vec3{h, h, 0}}, {loc + Vec3{-h, h, 0}, loc + Vec3{h, -h, 0}}}; break;
    case 4: lines = {{loc, loc + Vec3{0, h, 0}}}; break;
    default: break;
    }
    if (mode & 32) {
        Path circle;
        add_circle(circle, loc, h);
        _pipeline->draw_path(circle, p);
    }
    if (mode & 64)
        for (int i = 0; i < 4; ++i) {
            const Vec3 c0 = loc + Vec3{(i == 1 || i == 2) ? h : -h, i >= 2 ? h : -h, 0};
            const Vec3 c1 = loc + Vec3{(i == 0 || i == 1) ? h : -h, (i == 1 || i == 2) ? h : -h, 0};
            lines.emplace_back(c0, c1);
        }
    if (!lines.empty()) _pipeline->draw_solid_lines(lines, p);
}

void Frontend::draw_lwpolyline(const Entity& e, const Properties& p) {
    const auto* lw = dynamic_cast<const LWPolyline*>(&e);
    if (!lw || lw->vertices().empty()) return;
    const auto& vs = lw->vertices();
    const bool closed = (num(e, "flags", 0) & 1) != 0;
    const double elevation = dbl(e, "elevation", 0.0);
    const Vec3 extrusion = extrusion_of(e);
    const double cw = dbl(e, "const_width", 0.0);
    bool wide = cw > 0;
    for (const LwVertex& v : vs) wide = wide || v.start_width > 0 || v.end_width > 0;
    if (!wide || vs.size() < 2) {
        std::vector<BulgeVertex> bv;
        for (const LwVertex& v : vs) bv.push_back({{v.x, v.y}, v.bulge});
        if (bv.size() == 1) return _pipeline->draw_point(OCS(extrusion).to_wcs(Vec3(bv[0].point, elevation)), p);
        Path path;
        add_bulge_polyline(path, bv, closed, elevation, extrusion);
        return _pipeline->draw_path(path, p);
    }
    std::vector<WideVertex> wv;
    for (const LwVertex& v : vs)
        wv.push_back({{v.x, v.y}, v.bulge, cw > 0 ? cw : v.start_width, cw > 0 ? cw : v.end_width});
    draw_wide_polyline(wv, closed, elevation, extrusion, p);
}

void Frontend::draw_wide_polyline(const std::vector<WideVertex>& vertices, bool closed, double elevation,
                                  const Vec3& extrusion, const Properties& p) {
    for (const WideSegment& seg : wide_segments(vertices, closed, elevation, extrusion, config().max_flattening_distance)) {
        if (seg.filled) {
            _pipeline->draw_filled_polygon(seg.points, p);
        } else {
            Path line;
            add_polyline_3d(line, seg.points);
            _pipeline->draw_path(line, p);
        }
    }
}

void Frontend::draw_polyline(const Entity& e, const Properties& p) {
    const std::int64_t flags = num(e, "flags", 0);
    std::vector<const Entity*> vertices;
    for (const EntityPtr& v : e.sub_entities())
        if (v && v->dxftype() == "VERTEX") vertices.push_back(v.get());
    if (vertices.empty()) return;
    const bool closed = flags & 1;
    if (flags & 64) { // polyface mesh: faces name their vertices by 1-based index
        std::vector<Vec3> points;
        LinePairs lines;
        for (const Entity* v : vertices)
            if (num(*v, "flags", 0) & 64) points.push_back(pnt(*v, "location"));
        for (const Entity* v : vertices) {
            if ((num(*v, "flags", 0) & 192) != 128) continue;
            std::vector<Vec3> face;
            for (const char* name : {"vtx0", "vtx1", "vtx2", "vtx3"}) {
                const std::int64_t idx = std::llabs(num(*v, name, 0));
                if (idx >= 1 && idx <= static_cast<std::int64_t>(points.size()))
                    face.push_back(points[static_cast<std::size_t>(idx - 1)]);
            }
            for (std::size_t k = 0; k + 1 < face.size() + 1 && face.size() > 1; ++k)
                lines.emplace_back(face[k], face[(k + 1) % face.size()]);
        }
        return _pipeline->draw_solid_lines(lines, p);
    }
    if (flags & 16) { // polygon mesh: an m × n grid
        const std::int64_t m = num(e, "m_count", 0), n = num(e, "n_count", 0);
        if (m < 1 || n < 1 || static_cast<std::size_t>(m * n) > vertices.size()) return;
        LinePairs lines;
        auto at = [&](std::int64_t i, std::int64_t j) { return pnt(*vertices[static_cast<std::size_t>(i * n + j)], "location"); };
        for (std::int64_t i = 0; i < m; ++i)
            for (std::int64_t j = 0; j < n; ++j) {
                if (j + 1 < n || (flags & 32)) lines.emplace_back(at(i, j), at(i, (j + 1) % n));
                if (i + 1 < m || (flags & 1)) lines.emplace_back(at(i, j), at((i + 1) % m, j));
            }
        return _pipeline->draw_solid_lines(lines, p);
    }
    Path path;
    if (flags & 8) {
        std::vector<Vec3> pts;
        for (const Entity* v : vertices) pts.push_back(pnt(*v, "location"));
        add_polyline_3d(path, pts, closed);
    } else {
        // A vertex without its own widths takes the polyline's default widths.
        const double default_start = dbl(e, "default_start_width", 0.0), default_end = dbl(e, "default_end_width", 0.0);
        std::vector<BulgeVertex> bv;
        std::vector<WideVertex> wv;
        bool wide = false;
        for (const Entity* v : vertices) {
            if (num(*v, "flags", 0) & 16) continue; // spline frame points
            const WideVertex w{pnt(*v, "location").xy(), dbl(*v, "bulge", 0.0),
                               has(*v, "start_width") ? dbl(*v, "start_width", 0.0) : default_start,
                               has(*v, "end_width") ? dbl(*v, "end_width", 0.0) : default_end};
            wide = wide || w.start_width > 0 || w.end_width > 0;
            bv.push_back({w.point, w.bulge});
            wv.push_back(w);
        }
        if (bv.size() < 2) return;
        if (wide) return draw_wide_polyline(wv, closed, pnt(e, "elevation").z, extrusion_of(e), p);
        add_bulge_polyline(path, bv, closed, pnt(e, "elevation").z, extrusion_of(e));
    }
    _pipeline->draw_path(path, p);
}

void Frontend::draw_text_layout(const TextLayout& layout, const Properties& p) {
    for (const TextLine& line : layout.lines) {
        const Matrix44 frame = line.frame.matrix();
        for (const TextRun& run : line.runs) {
            if (run.text.empty()) continue;
            Properties rp = p;
            rp.font = run.face;
            if (run.true_color) rp.color = with_transparency(rgb_hex(int_to_rgb(*run.true_color)), p.transparency);
            else if (run.aci && *run.aci >= 1 && *run.aci <= 255)
                rp.color = with_transparency(*run.aci == 7 ? _ctx.current_layout_fg() : rgb_hex(aci_to_rgb(*run.aci)),
                                             p.transparency);
            _pipeline->draw_text(run.text, run.matrix() * frame, rp, run.height);
        }
        if (!line.strokes.empty()) {
            LinePairs lines;
            for (const TextStroke& s : line.strokes) lines.emplace_back(line.frame.to_wcs(s[0]), line.frame.to_wcs(s[1]));
            _pipeline->draw_solid_lines(lines, p);
        }
    }
}

void Frontend::draw_text_entity(const Entity& e, const Properties& p) {
    if ((e.dxftype() == "ATTRIB" || e.dxftype() == "ATTDEF") && (num(e, "flags", 0) & 1)) return;
    TextParams tp;
    tp.text = str(e, e.dxftype() == "ATTDEF" ? "tag" : "text");
    if (tp.text.empty()) return;
    tp.insert = pnt(e, "insert");
    if (has(e, "align_point")) tp.align_point = pnt(e, "align_point");
    tp.height = dbl(e, "height", 2.5);
    tp.rotation = dbl(e, "rotation", 0.0);
    tp.width_factor = dbl(e, "width", 1.0);
    tp.oblique = dbl(e, "oblique", 0.0);
    tp.halign = static_cast<int>(num(e, "halign", 0));
    tp.valign = static_cast<int>(num(e, "valign", 0));
    const std::int64_t gen = num(e, "text_generation_flag", 0);
    tp.backward = gen & 2;
    tp.upside_down = gen & 4;
    tp.face = p.font;
    tp.extrusion = extrusion_of(e);
    if (!(tp.height > 0)) return;
    draw_text_layout(layout_text(tp, _pipeline->text_engine()), p);
}

void Frontend::draw_mtext_entity(const Entity& e, const Properties& p) {
    MTextParams mp;
    if (const auto* mt = dynamic_cast<const MText*>(&e)) mp.text = mt->text();
    else mp.text = str(e, "text");
    if (mp.text.empty()) return;
    mp.insert = pnt(e, "insert");
    mp.char_height = dbl(e, "char_height", 2.5);
    mp.width = dbl(e, "width", 0.0);
    mp.attachment_point = static_cast<int>(num(e, "attachment_point", 1));
    mp.rotation = dbl(e, "rotation", 0.0);
    if (has(e, "text_direction")) mp.direction = pnt(e, "text_direction");
    mp.line_spacing_style = static_cast<int>(num(e, "line_spacing_style", 1));
    mp.line_spacing_factor = dbl(e, "line_spacing_factor", 1.0);
    mp.face = p.font;
    mp.extrusion = extrusion_of(e);
    if (!(mp.char_height > 0)) return;
    draw_text_layout(layout_mtext(mp, _pipeline->text_engine()), p);
}

void Frontend::draw_face(const Entity& e, const Properties& p) {
    std::vector<Vec3> v = {pnt(e, "vtx0"), pnt(e, "vtx1"), pnt(e, "vtx2"), has(e, "vtx3") ? pnt(e, "vtx3") : pnt(e, "vtx2")};
    if (e.dxftype() == "3DFACE") {
        const std::int64_t hidden = num(e, "invisible_edge", 0);
        LinePairs lines;
        for (int i = 0; i < 4; ++i)
            if (!(hidden & (1 << i)) && !v[static_cast<std::size_t>(i)].is_close(v[static_cast<std::size_t>((i + 1) % 4)]))
                lines.emplace_back(v[static_cast<std::size_t>(i)], v[static_cast<std::size_t>((i + 1) % 4)]);
        return _pipeline->draw_solid_lines(lines, p);
    }
    // SOLID and TRACE: corners in the order 1-2-4-3, in the entity's OCS.
    const OCS ocs(extrusion_of(e));
    std::vector<Vec3> poly = {v[0], v[1], v[3], v[2]};
    if (poly[2].is_close(poly[3])) poly.pop_back();
    for (Vec3& q : poly) q = ocs.to_wcs(q);
    if (config().hatch_policy == HatchPolicy::NORMAL) return _pipeline->draw_filled_polygon(poly, p);
    if (config().hatch_policy == HatchPolicy::NONE) return;
    Path outline;
    add_polyline_3d(outline, poly, true);
    _pipeline->draw_path(outline, p);
}

void Frontend::draw_wipeout(const Entity& e, const Properties& p) {
    std::vector<Vec3> poly = image_boundary_world(e);
    Properties bg = p;
    bg.color = _ctx.current_layout_bg().substr(0, 7);
    _pipeline->draw_filled_polygon(poly, bg);
}

void Frontend::draw_hatch_entity(const Entity& e, const Properties& p) {
    const auto* hatch = dynamic_cast<const Hatch*>(&e);
    if (!hatch) return skip_entity(e, "hatch data is not available");
    HatchData data;
    const OCS ocs(extrusion_of(e));
    for (const Path& loop : hatch_paths(e)) data.loops.push_back(ocs.is_wcs() ? loop : loop.transformed(ocs.matrix().inverse()));
    data.style = static_cast<int>(num(e, "hatch_style", 0));
    data.solid = hatch->is_solid();
    data.pattern_lines = hatch->pattern_lines;
    if (!ocs.is_wcs()) _pipeline->push_transform(ocs.matrix());
    try {
        draw_hatch(e, data, p);
    } catch (...) {
        if (!ocs.is_wcs()) _pipeline->pop_transform();
        throw;
    }
    if (!ocs.is_wcs()) _pipeline->pop_transform();
}

namespace {

/// Parameter intervals of a→b inside the fill region of `outer` minus `holes`.
std::vector<std::pair<double, double>> fill_intervals(Vec2 a, Vec2 b, const std::vector<Vec2>& outer,
                                                      const std::vector<const std::vector<Vec2>*>& holes) {
    std::vector<double> ts = {0.0, 1.0};
    const Vec2 d = b - a;
    auto cut = [&](const std::vector<Vec2>& ring) {
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const Vec2 p = ring[i], q = ring[(i + 1) % ring.size()];
            const Vec2 e = q - p;
            const double den = d.x * e.y - d.y * e.x;
            if (std::abs(den) < 1e-300) continue;
            const Vec2 ap = p - a;
            const double t = (ap.x * e.y - ap.y * e.x) / den, u = (ap.x * d.y - ap.y * d.x) / den;
            if (t > 0 && t < 1 && u >= 0 && u <= 1) ts.push_back(t);
        }
    };
    cut(outer);
    for (const auto* h : holes) cut(*h);
    std::sort(ts.begin(), ts.end());
    std::vector<std::pair<double, double>> out;
    for (std::size_t i = 1; i < ts.size(); ++i) {
        if (ts[i] - ts[i - 1] <= 1e-12) continue;
        const Vec2 mid = a + d * ((ts[i] + ts[i - 1]) / 2);
        bool in = point_in_polygon(mid, outer) == PointLocation::INSIDE;
        for (const auto* h : holes)
            if (in && point_in_polygon(mid, *h) == PointLocation::INSIDE) in = false;
        if (!in) continue;
        if (!out.empty() && std::abs(out.back().second - ts[i - 1]) <= 1e-12) out.back().second = ts[i];
        else out.emplace_back(ts[i - 1], ts[i]);
    }
    return out;
}

} // namespace

void Frontend::draw_hatch(const Entity& entity, const HatchData& hatch, const Properties& props) {
    const Configuration& c = config();
    if (c.hatch_policy == HatchPolicy::NONE || hatch.loops.empty()) return;
    Properties solid_props = props;
    solid_props.linetype_pattern.clear();
    auto draw_boundary = [&] {
        for (const Path& loop : hatch.loops) _pipeline->draw_path(loop, solid_props);
    };
    if (c.hatch_policy == HatchPolicy::OUTLINE) return draw_boundary();

    std::vector<std::vector<Vec2>> rings;
    for (const Path& loop : hatch.loops) {
        std::vector<Vec2> ring;
        for (const Vec3& q : loop.flattening(c.max_flattening_distance)) ring.push_back(q.xy());
        if (ring.size() > 1 && ring.front().is_close(ring.back())) ring.pop_back();
        if (ring.size() >= 3) rings.push_back(std::move(ring));
    }
    if (rings.empty()) return;
    const std::vector<FillPolygon> fills = fill_polygons(nest_polygons(rings), std::clamp(hatch.style, 0, 2));

    if (hatch.solid) {
        for (const FillPolygon& f : fills) {
            std::vector<Path> paths;
            auto ring_path = [&](const std::vector<Vec2>& r) {
                Path path(Vec3(r.front()));
                for (std::size_t i = 1; i < r.size(); ++i) path.line_to(Vec3(r[i]));
                path.close();
                return path;
            };
            paths.push_back(ring_path(rings[f.outer]));
            for (std::size_t h : f.holes) paths.push_back(ring_path(rings[h]));
            _pipeline->draw_filled_paths(paths, props);
        }
        return;
    }

    // Pattern lines: count first, so that a hostile pattern cannot stall the render.
    BoundingBox box;
    for (const auto& r : rings)
        for (const Vec2& q : r) box.extend(Vec3(q));
    const std::vector<Vec3> corners = {box.extmin(), {box.extmax().x, box.extmin().y, 0}, box.extmax(),
                                       {box.extmin().x, box.extmax().y, 0}};
    struct Family {
        const PatternLine* line;
        Vec2 dir, normal;
        double spacing;
        long long k0, k1;
    };
    std::vector<Family> families;
    double total = 0;
    for (const PatternLine& pl : hatch.pattern_lines) {
        const Vec2 dir{std::cos(pl.angle * DEG), std::sin(pl.angle * DEG)};
        const Vec2 normal{-dir.y, dir.x};
        const double spacing = pl.offset.dot(normal);
        if (!std::isfinite(spacing) || std::abs(spacing) < 1e-12) continue;
        double lo = INFINITY, hi = -INFINITY;
        for (const Vec3& q : corners) {
            const double s = (q.xy() - pl.base).dot(normal) / spacing;
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
        const double count = std::floor(hi) - std::ceil(lo) + 1;
        if (!std::isfinite(count)) {
            total = INFINITY;
            break;
        }
        total += std::max(0.0, count);
        if (total > static_cast<double>(c.max_hatch_pattern_lines)) break;
        families.push_back({&pl, dir, normal, spacing, static_cast<long long>(std::ceil(lo)),
                            static_cast<long long>(std::floor(hi))});
    }
    if (total > static_cast<double>(c.max_hatch_pattern_lines)) {
        draw_boundary();
        return skip_entity(entity, "too many hatch pattern lines; boundary drawn");
    }
    LinePairs lines;
    for (const Family& f : families) {
        const PatternLine& pl = *f.line;
        std::vector<double> dashes;
        double period = 0;
        for (double d : pl.dashes) {
            const double len = std::max(std::abs(d), c.min_dash_length);
            dashes.push_back(d < 0 ? -len : len);
            period += len;
        }
        for (long long k = f.k0; k <= f.k1; ++k) {
            const Vec2 origin = pl.base + pl.offset * static_cast<double>(k);
            double t0 = INFINITY, t1 = -INFINITY;
            for (const Vec3& q : corners) {
                const double t = (q.xy() - origin).dot(f.dir);
                t0 = std::min(t0, t);
                t1 = std::max(t1, t);
            }
            const Vec2 a = origin + f.dir * (t0 - 1.0), b = origin + f.dir * (t1 + 1.0);
            const double len = (t1 - t0) + 2.0;
            for (const FillPolygon& fp : fills) {
                std::vector<const std::vector<Vec2>*> holes;
                for (std::size_t h : fp.holes) holes.push_back(&rings[h]);
                for (const auto& [s0, s1] : fill_intervals(a, b, rings[fp.outer], holes)) {
                    const double u0 = (t0 - 1.0) + s0 * len, u1 = (t0 - 1.0) + s1 * len; // along dir from origin
                    if (dashes.empty() || period <= 0) {
                        lines.emplace_back(Vec3(origin + f.dir * u0), Vec3(origin + f.dir * u1));
                        continue;
                    }
                    // Dashes keep their phase from the line's origin.
                    double pos = std::floor(u0 / period) * period;
                    std::size_t guard = 0;
                    while (pos < u1 && guard++ < c.max_dashes_per_path) {
                        for (double d : dashes) {
                            const double l = std::abs(d);
                            if (d >= 0) {
                                const double x0 = std::max(pos, u0), x1 = std::min(pos + l, u1);
                                if (x1 > x0) lines.emplace_back(Vec3(origin + f.dir * x0), Vec3(origin + f.dir * x1));
                            }
                            pos += l;
                            if (pos >= u1) break;
                        }
                    }
                }
            }
        }
    }
    if (!lines.empty()) _pipeline->draw_solid_lines(lines, solid_props);
}

} // namespace pelmio::dxf
