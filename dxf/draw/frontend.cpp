#include "dxf/draw/frontend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "dxf/document.h"
#include "dxf/draw/colors.h"
#include "dxf/entities/types.h"
#include "dxf/entity_types.h"
#include "dxf/errors.h"
#include "dxf/geometry/hatch_geometry.h"
#include "dxf/geometry/make_path.h"
#include "dxf/math/ocs.h"
#include "dxf/math/polygons.h"
#include "dxf/text/mtext_layout.h"
#include "dxf/text/text_layout.h"

namespace pelmio::dxf {
namespace {

constexpr double DEG = std::numbers::pi / 180.0;

// Attribute reads that never raise: absent or unknown names give the fallback.
double dbl(const Entity& e, std::string_view name, double fallback) {
    const int i = e.schema().index_of(name);
    if (i < 0) return fallback;
    const double v = e.attribs().get_double(static_cast<std::size_t>(i)).value_or(fallback);
    return std::isfinite(v) ? v : fallback;
}
std::int64_t num(const Entity& e, std::string_view name, std::int64_t fallback) {
    const int i = e.schema().index_of(name);
    if (i < 0) return fallback;
    return e.attribs().get_int(static_cast<std::size_t>(i)).value_or(fallback);
}
Vec3 pnt(const Entity& e, std::string_view name, Vec3 fallback = {}) {
    const int i = e.schema().index_of(name);
    if (i < 0) return fallback;
    return e.attribs().get_point(static_cast<std::size_t>(i)).value_or(fallback);
}
bool has(const Entity& e, std::string_view name) {
    const int i = e.schema().index_of(name);
    return i >= 0 && e.attribs().has(static_cast<std::size_t>(i));
}
std::string str(const Entity& e, std::string_view name, std::string fallback = {}) {
    const int i = e.schema().index_of(name);
    if (i < 0) return fallback;
    auto t = e.attribs().get_text(static_cast<std::size_t>(i));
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
    for (const EntityPtr& e : layout.space()) {
        if (!e) continue;
        if (filter && !filter(*e)) continue;
        draw_entity(*e);
    }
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
    if (t == "INSERT" || can_decompose(e) || t == "DIMENSION" || t == "ARC_DIMENSION" ||
        t == "LARGE_RADIAL_DIMENSION")
        return draw_composite_entity(e, p);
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
    if (t == "ACAD_PROXY_ENTITY" && !config().proxy_graphics) return;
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
    constexpr double LENGTH = 1000.0;
    const Vec3 s = pnt(e, "start");
    const Vec3 d = pnt(e, "unit_vector", X_AXIS).normalized();
    if (d.is_null() || !s.is_finite()) return;
    if (t == "RAY") return _pipeline->draw_line(s, s + d * LENGTH, p);
    _pipeline->draw_line(s - d * LENGTH, s + d * LENGTH, p);
}

bool Frontend::can_decompose(const Entity& entity) {
    const std::string& t = entity.dxftype();
    return t == "DIMENSION" || t == "ARC_DIMENSION" || t == "LARGE_RADIAL_DIMENSION";
}

std::vector<EntityPtr> Frontend::decompose(const Entity& entity) const {
    if (!can_decompose(entity)) throw DxfTypeError(entity.dxftype() + " has no parts");
    const Document* doc = entity.doc() ? entity.doc() : _ctx.doc();
    const std::string name = dimension_block(entity);
    BlockLayoutPtr block = (doc && !name.empty()) ? doc->blocks().find(name) : nullptr;
    if (!block) throw DxfStructureError("dimension block '" + name + "' does not exist");
    std::vector<EntityPtr> parts;
    for (const EntityPtr& sub : *block)
        if (sub && sub->dxftype() != "ATTDEF") parts.push_back(sub);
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
    // Dimension blocks are drawn in the dimension's space with its properties for BYBLOCK.
    const std::string key = name_key(dimension_block(e));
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
    const int cols = static_cast<int>(std::clamp<std::int64_t>(num(e, "column_count", 1), 1, 10000));
    const int rows = static_cast<int>(std::clamp<std::int64_t>(num(e, "row_count", 1), 1, 10000));
    _ctx.push_state(p);
    _block_path.push_back(key);
    BlockPathGuard guard{_block_path, _ctx};
    const Vec3 base = block->base_point();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const Matrix44 m = insert_matrix(e, base, c, r);
            draw_block_contents(*block, e, p, &m);
        }
    // ATTRIBs stand in the space of the reference, not in block coordinates.
    for (const EntityPtr& a : e.sub_entities()) {
        if (!a || a->dxftype() != "ATTRIB") continue;
        if (num(*a, "flags", 0) & 1) continue;
        draw_entity(*a);
    }
}

void Frontend::draw_block_contents(const BlockLayout& block, const Entity& owner, const Properties& p,
                                   const Matrix44* m) {
    (void)owner;
    (void)p;
    if (m) _pipeline->push_transform(*m);
    try {
        for (const EntityPtr& sub : block) {
            if (!sub || sub->dxftype() == "ATTDEF") continue;
            draw_entity(*sub);
        }
    } catch (...) {
        if (m) _pipeline->pop_transform();
        throw;
    }
    if (m) _pipeline->pop_transform();
}

// ------------------------------------------------------------------ viewports

void Frontend::draw_viewport(const Entity& e, const Properties& p) {
    (void)p;
    if (!_paper_space || _in_viewport) return;
    if (num(e, "id", 2) == 1 || num(e, "status", 1) <= 0) return; // the sheet itself, or switched off
    const Document* doc = e.doc() ? e.doc() : _ctx.doc();
    if (!doc) return;
    const Vec3 dir = pnt(e, "view_direction_vector", Z_AXIS);
    if (!dir.is_null() && (std::abs(dir.x) > 1e-9 || std::abs(dir.y) > 1e-9))
        return skip_entity(e, "viewport with a non-plan view");
    const Vec3 c = pnt(e, "center");
    const double w = dbl(e, "width", 0), h = dbl(e, "height", 0), vh = dbl(e, "view_height", 0);
    if (!(w > 0) || !(h > 0) || !(vh > 0)) return skip_entity(e, "viewport without a size");
    const Vec3 vc = pnt(e, "view_center_point");
    const Vec3 target = pnt(e, "view_target_point");
    const double s = h / vh;
    const Matrix44 m = Matrix44::chain({Matrix44::translate(-(vc.x + target.x), -(vc.y + target.y), 0),
                                        Matrix44::z_rotate(dbl(e, "view_twist_angle", 0) * DEG),
                                        Matrix44::scale(s, s, s), Matrix44::translate(c.x, c.y, 0)});
    std::vector<std::string> frozen;
    for (const auto& [sub, tag] : e.unknown_tags()) {
        (void)sub;
        if (tag.code != 341) continue;
        if (ObjectPtr row = doc->entitydb().get(tag.value))
            if (const auto* r = dynamic_cast<const TableRow*>(row.get())) frozen.push_back(r->name());
    }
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
    // Wide segments: each one a filled polygon (bulged ones through their flattened arc).
    const OCS ocs(extrusion);
    const std::size_t n = vs.size(), segments = closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
        const LwVertex& a = vs[i];
        const LwVertex& b = vs[(i + 1) % n];
        const double w0 = cw > 0 ? cw : a.start_width, w1 = cw > 0 ? cw : a.end_width;
        Path seg;
        add_bulge_polyline(seg, {{{a.x, a.y}, a.bulge}, {{b.x, b.y}, 0.0}}, false, 0.0, Z_AXIS);
        std::vector<Vec3> pts = seg.flattening(config().max_flattening_distance);
        if (pts.size() < 2) continue;
        std::vector<Vec3> left, right;
        double total = 0;
        std::vector<double> at(pts.size(), 0.0);
        for (std::size_t k = 1; k < pts.size(); ++k) at[k] = total += pts[k - 1].distance(pts[k]);
        for (std::size_t k = 0; k < pts.size(); ++k) {
            const Vec3 d = (k + 1 < pts.size() ? pts[k + 1] - pts[k] : pts[k] - pts[k - 1]).normalized();
            const Vec3 nrm{-d.y, d.x, 0};
            const double w = total > 0 ? w0 + (w1 - w0) * at[k] / total : w0;
            left.push_back(pts[k] + nrm * (w / 2));
            right.push_back(pts[k] - nrm * (w / 2));
        }
        std::vector<Vec3> poly = left;
        poly.insert(poly.end(), right.rbegin(), right.rend());
        for (Vec3& q : poly) q = ocs.to_wcs(Vec3(q.x, q.y, elevation));
        _pipeline->draw_filled_polygon(poly, p);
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
        std::vector<BulgeVertex> bv;
        for (const Entity* v : vertices) {
            if (num(*v, "flags", 0) & 16) continue; // spline frame points
            bv.push_back({pnt(*v, "location").xy(), dbl(*v, "bulge", 0.0)});
        }
        if (bv.size() < 2) return;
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
