/*
 * Turns entities into primitives for the pipeline: draw_entity resolves an entity's properties,
 * applies the overrides and lets dispatch choose the way of drawing by type. Compound entities are
 * broken into parts that run through draw_entities again, while the block path and the context's
 * state stack carry the nesting. A DxfError from one entity ends up in the list of skipped
 * entities and drawing goes on with the next. set_background has to run before entities are drawn,
 * because ACI 7 text, proxy colours and wipeouts read the layout colours it stores.
 */
#include "dxf/draw/frontend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/draw/colors.h"
#include "dxf/draw/frontend_parts.h"
#include "dxf/draw/proxy_graphics.h"
#include "dxf/draw/text_params.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/explode.h"
#include "dxf/geometry/make_path.h"
#include "dxf/errors.h"
#include "dxf/math/angles.h"
#include "dxf/math/ocs.h"
#include "dxf/named/sortents.h"
#include "dxf/text/mtext_layout.h"
#include "dxf/text/text_layout.h"

namespace pelmio::dxf {

using namespace frontend_detail;

namespace {

/// A dimension's block name: "geometry" when the schema has it.
std::string dimension_block(const Entity& e) {
    std::string name(e.get_text(keys::dimension_keys(e.type_id()).GEOMETRY));
    if (name.empty()) {
        // Where the schema gives no name, the first unknown tag with group code 2 serves. Without
        // one the name stays empty and draw_composite_entity makes a key from type and handle.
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
    // For a filled segment this is a ring whose first point is not repeated at the end; for an
    // unfilled one it is an open line.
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
    // A closed polyline has one more segment, from the last vertex back to the first: four
    // vertices give four segments closed and three open.
    const std::size_t segments = closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
        const WideVertex& a = vs[i];
        const WideVertex& b = vs[(i + 1) % n];
        // The widths belong to the vertex a segment starts from; those of b are used by the next
        // segment.
        const double w0 = a.start_width, w1 = a.end_width;
        Path seg;
        // The segment is built flat, at elevation 0 along the Z axis, because the widths are set
        // off in the plane of the OCS. Elevation and extrusion come in only when the finished
        // points go through to_wcs.
        add_bulge_polyline(seg, {{a.point, a.bulge}, {b.point, 0.0}}, false, 0.0, Z_AXIS);
        std::vector<Vec3> pts = seg.flattening(flattening);
        if (pts.size() < 2) continue;
        std::vector<Vec3> left, right;
        double total = 0;
        std::vector<double> at(pts.size(), 0.0);
        // at[k] is the length walked from the segment's start to point k, and total ends as the
        // whole length; their ratio drives the width along flattened arcs as well as straight
        // segments.
        for (std::size_t k = 1; k < pts.size(); ++k) at[k] = total += pts[k - 1].distance(pts[k]);
        // Coincident vertices give no length and no direction, and total is a divisor below.
        if (!(total > 0)) continue;
        if (w0 == 0 && w1 == 0) {
            for (Vec3& q : pts) q = ocs.to_wcs(Vec3(q.x, q.y, elevation));
            out.push_back({std::move(pts), false});
            continue;
        }
        for (std::size_t k = 0; k < pts.size(); ++k) {
            // The last point has no chord after it and takes the direction of the one before.
            const Vec3 d = (k + 1 < pts.size() ? pts[k + 1] - pts[k] : pts[k] - pts[k - 1]).normalized();
            const Vec3 nrm{-d.y, d.x, 0};
            // Widths 2 and 4 give 3 at the middle of the segment, so the two sides lie 1.5 from
            // the centre line there.
            const double w = w0 + (w1 - w0) * at[k] / total;
            left.push_back(pts[k] + nrm * (w / 2));
            right.push_back(pts[k] - nrm * (w / 2));
        }
        // The left side forwards and then the right side backwards makes one ring around the
        // segment; both sides in the same direction would cross it.
        std::vector<Vec3> poly = left;
        poly.insert(poly.end(), right.rbegin(), right.rend());
        for (Vec3& q : poly) q = ocs.to_wcs(Vec3(q.x, q.y, elevation));
        out.push_back({std::move(poly), true});
    }
    return out;
}

} // namespace

Frontend::Frontend(RenderContext& ctx, Backend& out, Configuration config)
    : _ctx(ctx), _pipeline(std::make_unique<Pipeline>(out, std::move(config))) {
    // The configuration was moved into the pipeline, so it is read back from there. Validation
    // comes before the context is touched: a bad setting throws and leaves the caller's context as
    // it was.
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
    // The foreground is read back from the context because fg is still empty here when neither a
    // custom colour nor the exchange policy set one.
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
    // A handle value of 0 is recorded as an empty text.
    _skipped.push_back({entity.handle_value() ? entity.handle() : std::string(), entity.dxftype(), std::string(reason)});
}

void Frontend::draw_entity(const Entity& entity) {
    Properties p = _ctx.resolve_all(entity);
    // Overrides run after the resolving and before the visibility test, so an override can hide an
    // entity or bring a hidden one back.
    for (const PropertyOverride& f : _overrides) f(entity, p);
    if (!p.is_visible) return;
    // From here on each way out must call exit_entity once, or the nesting seen by the pipeline
    // gets out of step. A DxfError falls through to the call at the end; other standard exceptions
    // make the call in their own handler and are passed on.
    _pipeline->enter_entity(entity, p);
    try {
        dispatch(entity, p);
    } catch (const DxfError& err) { // error value: the entity is left out and noted among the skipped
        skip_entity(entity, std::string("cannot draw: ") + err.what());
    } catch (const std::exception&) {
        _pipeline->exit_entity(entity);
        throw;
    }
    _pipeline->exit_entity(entity);
}

void Frontend::dispatch(const Entity& e, const Properties& p) {
    namespace t = type_ids;
    switch (e.type_id()) {
    case t::LINE:
    case t::XLINE:
    case t::RAY: return draw_line_entity(e, p);
    case t::INSERT: return draw_composite_entity(e, p);
    case t::IMAGE: return draw_image_entity(e, p);
    case t::POINT: return draw_point_entity(e, p);
    case t::CIRCLE: {
        const double r = finite_double(e, keys::circle.RADIUS, 1.0);
        Path path;
        add_circle(path, e.get_point(keys::circle.CENTER), r, extrusion_or_z(e));
        // A radius of zero or less draws nothing and is not noted as skipped; the arc below does
        // the same.
        if (r > 0) _pipeline->draw_path(path, p);
        return;
    }
    case t::ARC: {
        const double r = finite_double(e, keys::arc.RADIUS, 1.0);
        if (r <= 0) return;
        Path path;
        add_arc(path, e.get_point(keys::arc.CENTER), r, finite_double(e, keys::arc.START_ANGLE, 0),
                finite_double(e, keys::arc.END_ANGLE, 360), extrusion_or_z(e));
        return _pipeline->draw_path(path, p);
    }
    case t::ELLIPSE: {
        ConstructionEllipse ce;
        ce.center = e.get_point(keys::ellipse.CENTER);
        ce.major_axis = e.get_point(keys::ellipse.MAJOR_AXIS, X_AXIS);
        ce.extrusion = extrusion_or_z(e);
        ce.ratio = finite_double(e, keys::ellipse.RATIO, 1.0);
        ce.start_param = finite_double(e, keys::ellipse.START_PARAM, 0.0);
        ce.end_param = finite_double(e, keys::ellipse.END_PARAM, TAU);
        // A null major axis or a ratio of 0 spans no ellipse, so nothing is drawn or noted.
        if (ce.major_axis.is_null() || ce.ratio == 0) return;
        Path path;
        add_ellipse(path, ce);
        return _pipeline->draw_path(path, p);
    }
    case t::LWPOLYLINE: return draw_lwpolyline(e, p);
    case t::POLYLINE: return draw_polyline(e, p);
    case t::TEXT:
    case t::ATTRIB: return draw_text_entity(e, p);
    case t::ATTDEF:
        if (_block_path.empty()) draw_text_entity(e, p); // inside blocks the ATTRIBs are drawn instead
        return;
    case t::MTEXT: return draw_mtext_entity(e, p);
    case t::SOLID:
    case t::TRACE:
    case t::FACE3D: return draw_face(e, p);
    case t::HATCH:
    case t::MPOLYGON: return draw_hatch_entity(e, p);
    case t::WIPEOUT: return draw_wipeout(e, p);
    case t::VIEWPORT: return draw_viewport(e, p);
    case t::SPLINE: return _pipeline->draw_path(make_path(e), p);
    // These only delimit or belong to other entities. draw_polyline, for one, reads its VERTEX
    // entities through the polyline, so drawing them here would show them a second time.
    case t::SEQEND:
    case t::VERTEX:
    case t::ENDBLK:
    case t::BLOCK: return;
    default: break;
    }
    // The order matters: entities that can be built from their own data are drawn from it, and the
    // stored picture is consulted only for types that neither the switch nor can_decompose knows.
    if (can_decompose(e)) return draw_composite_entity(e, p);
    // Types the library cannot draw itself show the picture stored with them.
    if (config().proxy_graphics && draw_proxy_graphic(e, p)) return;
    // With proxy graphics switched off a proxy entity is passed over without a note; with them on,
    // coming this far means that it holds no picture.
    if (e.type_id() == type_ids::ACAD_PROXY_ENTITY) {
        if (config().proxy_graphics) skip_entity(e, "proxy entity without proxy graphics");
        return;
    }
    skip_entity(e, "unsupported entity type " + e.dxftype());
}

// ------------------------------------------------------------------ hooks

void Frontend::draw_line_entity(const Entity& e, const Properties& p) {
    if (e.type_id() == type_ids::LINE) {
        const Vec3 a = e.get_point(keys::line.START), b = e.get_point(keys::line.END);
        // A line without length is drawn as a point so that it still shows.
        if (a.is_close(b)) return _pipeline->draw_point(a, p);
        return _pipeline->draw_line(a, b, p);
    }
    // The library draws infinite lines as a stretch of fixed length; front
    // ends that know the drawing's extent draw them across it instead.
    constexpr double LENGTH = INFINITE_LINE_LENGTH;
    const keys::RayKeys& k = keys::ray_keys(e.type_id());
    const Vec3 s = e.get_point(k.START);
    const Vec3 d = e.get_point(k.UNIT_VECTOR, X_AXIS).normalized();
    // Without a direction or a finite start there is nowhere to put the line, so it is passed
    // over.
    if (d.is_null() || !s.is_finite()) return;
    if (e.type_id() == type_ids::RAY) return _pipeline->draw_line(s, s + d * LENGTH, p);
    // An XLINE runs both ways from its start point and so comes out twice as long as a RAY.
    _pipeline->draw_line(s - d * LENGTH, s + d * LENGTH, p);
}

// INSERT is not among these types although draw_composite_entity takes it: it branches off to
// draw_insert first, and decompose throws DxfTypeError for it.
bool Frontend::can_decompose(const Entity& entity) {
    switch (entity.type_id()) {
    case type_ids::LEADER:
    case type_ids::MLINE:
    case type_ids::MULTILEADER:
    case type_ids::MLEADER: return true;
    default: return is_dimension(entity);
    }
}

bool Frontend::is_dimension(const Entity& entity) {
    switch (entity.type_id()) {
    case type_ids::DIMENSION:
    case type_ids::ARC_DIMENSION:
    case type_ids::LARGE_RADIAL_DIMENSION: return true;
    default: return false;
    }
}

std::vector<EntityPtr> Frontend::decompose(const Entity& entity) const {
    if (!can_decompose(entity)) throw DxfTypeError(entity.dxftype() + " has no parts");
    if (!is_dimension(entity)) {
        std::vector<EntityPtr> parts = virtual_entities(entity);
        // Only a multileader counts an empty list as an error. A LEADER or MLINE without parts
        // returns the empty list and simply draws nothing.
        if (parts.empty() && (entity.type_id() == type_ids::MULTILEADER || entity.type_id() == type_ids::MLEADER))
            throw DxfStructureError("the multileader gives no parts");
        return parts;
    }
    // The stored picture block, else the private picture, else the
    // dimension drawn through its style on the spot (nothing is stored).
    std::vector<EntityPtr> parts;
    for (EntityPtr& sub : dimension_parts(entity))
        if (sub && sub->type_id() != type_ids::ATTDEF) parts.push_back(std::move(sub));
    // Tested after null parts and ATTDEFs were dropped, so a picture that holds nothing else
    // counts as no picture.
    if (parts.empty()) throw DxfStructureError("the dimension has no picture and cannot be drawn");
    return parts;
}

void Frontend::draw_composite_entity(const Entity& e, const Properties& p) {
    if (e.type_id() == type_ids::INSERT) return draw_insert(e, p);
    std::vector<EntityPtr> parts;
    try {
        // Runs before any state is pushed, so a failure here can return without undoing anything.
        parts = decompose(e);
    } catch (const DxfError& err) { // error value: the entity is left out and noted among the skipped
        return skip_entity(e, std::string("cannot build the contents: ") + err.what());
    }
    // The parts take BYBLOCK properties (and layer "0") from the entity. A
    // picture block is guarded against holding itself; parts made on the
    // spot get a key of their own.
    const std::string block_name = is_dimension(e) ? dimension_block(e) : std::string();
    // A LEADER with handle 2F gets the key "*LEADER:2F". A dimension with a picture block uses the
    // block's name key, so a dimension inside its own picture block finds that key already on the
    // path.
    const std::string key = block_name.empty() ? "*" + e.dxftype() + ":" + e.handle() : name_key(block_name);
    if (std::find(_block_path.begin(), _block_path.end(), key) != _block_path.end())
        return skip_entity(e, "cyclic block reference");
    _ctx.push_state(p);
    // A path that is not empty also tells dispatch that it is inside a block, where ATTDEFs are
    // not drawn.
    _block_path.push_back(key);
    BlockPathGuard guard{_block_path, _ctx};
    // No filter is passed on: the one given to draw_layout judges the layout's own entities, not
    // the parts they are made of.
    draw_entities(parts);
}

void Frontend::draw_image_entity(const Entity& e, const Properties& p) {
    const ImagePolicy policy = config().image_policy;
    if (policy == ImagePolicy::NONE) return;
    const std::vector<Vec3> frame = image_boundary_world(e);
    // DISPLAY hands over the image and then draws the frame on top of it; FRAME draws the frame
    // alone.
    if (policy == ImagePolicy::DISPLAY) {
        ImageData data;
        const keys::ImageKeys& k = keys::image;
        const Vec3 size = e.get_point(k.IMAGE_SIZE);
        data.cols = static_cast<int>(size.x);
        data.rows = static_cast<int>(size.y);
        data.transform = image_matrix(e);
        if (const auto* img = dynamic_cast<const Image*>(&e)) data.clip_boundary = img->boundary;
        // Both the flag bit of value 4 and the clipping switch must be set. Missing flags count as
        // 3, which lacks that bit, so such an image is not clipped.
        data.use_clipping_boundary = (e.get_int(k.FLAGS, 3) & 4) != 0 && e.get_int(k.CLIPPING, 0) != 0;
        data.remove_outside = e.get_int(k.CLIP_MODE, 0) == 0;
        const Document* doc = e.doc();
        const std::string def = std::string(e.get_text(k.IMAGE_DEF_HANDLE));
        // The pixels stay null here; the back end gets only the file name, found through the
        // handle of the image definition. Without a document, a handle or a matching object the
        // name stays empty.
        if (doc && !def.empty())
            if (ObjectPtr o = doc->entitydb().get(def))
                data.filename = std::string(o->get_text(keys::image_def.FILENAME));
        _pipeline->draw_image(data, p);
    }
    if (frame.size() >= 2) {
        LinePairs lines;
        for (std::size_t i = 0; i < frame.size(); ++i) lines.emplace_back(frame[i], frame[(i + 1) % frame.size()]);
        _pipeline->draw_solid_lines(lines, p);
    }
}

Matrix44 Frontend::image_matrix(const Entity& image) {
    const keys::ImageKeys& k = keys::image_keys(image.type_id());
    const Vec3 u = image.get_point(k.U_PIXEL, X_AXIS), v = image.get_point(k.V_PIXEL, Y_AXIS);
    const Vec3 size = image.get_point(k.IMAGE_SIZE, Vec3{1, 1, 0});
    const Vec3 insert = image.get_point(k.INSERT);
    // Pixel (x, y) with row 0 at the top and pixel centres at whole numbers:
    // world = insert + (x + 0.5) u + (H - 0.5 - y) v.
    const Vec3 origin = insert + u * 0.5 + v * (size.y - 0.5);
    // The second axis is -v because rows count downwards while v points up. With a height of 100,
    // pixel (0, 0) lands at insert + 0.5 u + 99.5 v, and row 99 at insert + 0.5 u + 0.5 v.
    return Matrix44::ucs(u, -v, u.cross(v).normalized(), origin);
}

std::vector<Vec3> Frontend::image_boundary_world(const Entity& image) {
    const keys::ImageKeys& k = keys::image_keys(image.type_id());
    const Vec3 size = image.get_point(k.IMAGE_SIZE, Vec3{1, 1, 0});
    std::vector<Vec2> px;
    // A WIPEOUT uses its boundary even with the clipping switch off; an image needs the switch on.
    // With fewer than two points the full image rectangle below takes over.
    if (const auto* img = dynamic_cast<const Image*>(&image))
        if ((image.get_int(k.CLIPPING, 0) != 0 || image.type_id() == type_ids::WIPEOUT) && img->boundary.size() >= 2)
            px = img->boundary;
    // Two points are opposite corners of a rectangle: (0, 0) and (10, 5) become (0, 0), (10, 0),
    // (10, 5), (0, 5).
    if (px.size() == 2) {
        const Vec2 a = px[0], b = px[1];
        px = {a, {b.x, a.y}, b, {a.x, b.y}};
    }
    // Pixel centres lie at whole numbers, so the outer edges are half a pixel further out: 100 by
    // 50 pixels span -0.5 to 99.5 and -0.5 to 49.5.
    if (px.empty()) px = {{-0.5, -0.5}, {size.x - 0.5, -0.5}, {size.x - 0.5, size.y - 0.5}, {-0.5, size.y - 0.5}};
    // Callers close the ring themselves, so a repeated first point would add an edge without
    // length.
    if (px.size() > 2 && px.front().is_close(px.back())) px.pop_back();
    const Matrix44 m = image_matrix(image);
    std::vector<Vec3> out;
    for (const Vec2& q : px) out.push_back(m.transform(Vec3(q)));
    return out;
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
    // A number outside the layer table keeps the entity's own layer.
    if (a.layer_index && *a.layer_index >= 0 && static_cast<std::size_t>(*a.layer_index) < layers.size())
        p.layer = layers[static_cast<std::size_t>(*a.layer_index)];
    const LayerProperties& layer = ctx.layer(p.layer);
    // Only a layer set by the stream can hide the primitive; otherwise the visibility resolved for
    // the entity stands.
    if (a.layer_index && !layer.is_visible) p.is_visible = false;
    // A true colour wins over a colour number when both are set. Either way the transparency
    // remains that of the entity.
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
            // ACI 7 has no fixed colour: it takes the layout's foreground, which depends on the
            // background.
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
        // An empty name, from a number outside the table, and BYBLOCK both leave the entity's own
        // linetype in place.
        if (!name.empty() && name_key(name) != name_key("BYBLOCK")) {
            if (name_key(name) == name_key("BYLAYER")) name = layer.linetype;
            p.linetype_name = name;
            p.linetype_pattern = ctx.linetype_pattern(name);
        }
    }
    // The stream's scale replaces the entity's, so the global scale has to be multiplied in again.
    if (a.linetype_scale && *a.linetype_scale > 0) p.linetype_scale = *a.linetype_scale * ctx.global_linetype_scale();
    if (a.lineweight) {
        const std::int32_t w = *a.lineweight;
        // Values from 0 up are hundredths of a millimetre: 25 gives 0.25. -1 takes the layer's
        // lineweight, or the default when that is negative; -3 takes the default; other negative
        // values keep the entity's lineweight.
        if (w >= 0) p.lineweight = w / 100.0;
        else if (w == -1) p.lineweight = layer.lineweight >= 0 ? layer.lineweight : config.default_lineweight;
        else if (w == -3) p.lineweight = config.default_lineweight;
    }
    return p;
}

} // namespace

bool Frontend::draw_proxy_graphic(const Entity& e, const Properties& p) {
    const std::vector<std::uint8_t> bytes = proxy_graphic_bytes(e);
    // False is returned only here. Once there are bytes the entity counts as handled, even if
    // decoding stops early, and dispatch adds no "unsupported" note.
    if (bytes.empty()) return false;
    const Document* doc = e.doc() ? e.doc() : _ctx.doc();
    const ProxyGraphic graphic = decode_proxy_graphic(bytes, doc && !doc->encoding().empty() ? doc->encoding() : "cp1252");
    std::vector<std::string> layers, linetypes;
    auto names = [&](std::string_view table, std::vector<std::string>& out) {
        // A null row still takes a place, with an empty name: the stream refers to rows by
        // position, and leaving one out would shift the numbers of all rows after it.
        if (const Table* t = doc->find_table(table))
            for (const RowPtr& r : *t) out.push_back(r ? r->name() : std::string());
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
            // The hatch policy governs filled shapes only: NORMAL fills them, OUTLINE draws their
            // edge and NONE drops them. Shapes that are not filled are drawn under each policy.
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
            // Points are taken in pairs and a last one without a partner is dropped: five points
            // give two lines.
            for (std::size_t i = 0; i + 1 < prim.points.size(); i += 2) lines.emplace_back(prim.points[i], prim.points[i + 1]);
            _pipeline->draw_solid_lines(lines, pp);
            break;
        }
        case ProxyPrimitive::Kind::POINT: _pipeline->draw_point(prim.points[0], pp); break;
        case ProxyPrimitive::Kind::XLINE:
        case ProxyPrimitive::Kind::RAY: {
            // The second point serves only for the direction; its distance from the first has no
            // effect.
            const Vec3 s = prim.points[0], d = (prim.points[1] - prim.points[0]).normalized();
            _pipeline->draw_line(prim.kind == ProxyPrimitive::Kind::RAY ? s : s - d * INFINITE_LINE_LENGTH,
                                 s + d * INFINITE_LINE_LENGTH, pp);
            break;
        }
        case ProxyPrimitive::Kind::TEXT: {
            const ProxyText& t = prim.text;
            const OCS ocs(t.normal);
            // The rotation is an angle in the plane of the text, so the world direction is first
            // turned into the OCS of the normal. With the normal along Z, direction (0, 1, 0)
            // gives 90 degrees.
            const Vec3 dir = ocs.from_wcs(t.direction);
            TextParams tp;
            tp.text = t.text;
            tp.insert = ocs.from_wcs(t.position);
            tp.height = t.height;
            tp.rotation = std::atan2(dir.y, dir.x) / DEG;
            // A width factor of zero or less would flatten or mirror the text, so it counts as 1.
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
    // What was decoded before the error has been drawn by now, so such an entity is both in the
    // picture and on the skipped list.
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
            // A header variable may hold a real or a whole number; both are accepted, and any
            // other kind gives the fallback.
            if (auto d = std::get_if<double>(&*v)) return *d;
            if (auto i = std::get_if<std::int64_t>(&*v)) return static_cast<double>(*i);
            return fallback;
        };
        mode = static_cast<std::int64_t>(read("$PDMODE", 0));
        size = read("$PDSIZE", 0);
    }
    const Vec3 loc = OCS(extrusion_or_z(e)).to_wcs(e.get_point(keys::point.LOCATION));
    // Mode 0 is a plain dot, and mode 1 shows nothing at all.
    if (mode == 0 || mode == 1) {
        if (mode == 0) _pipeline->draw_point(loc, p);
        return;
    }
    if (!std::isfinite(size) || size == 0) size = 1.0;
    // A $PDSIZE of -5 gives a figure 0.05 units wide.
    if (size < 0) size = -size / 100.0; // percentage of the view: relative to a unit view
    const double h = size / 2;
    LinePairs lines;
    // The low three bits choose the inner figure; 32 adds a circle and 64 a square around it. Mode
    // 34 is 2 + 32, a plus sign in a circle, and mode 32 alone a dot in a circle. The figures lie
    // along the world axes; the extrusion affects only the location.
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
            // The corners run from the lower left round by the lower right, upper right and upper
            // left; each side ends where the next one starts.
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
    const bool closed = (e.get_int(keys::lwpolyline.FLAGS, 0) & 1) != 0;
    const double elevation = finite_double(e, keys::lwpolyline.ELEVATION, 0.0);
    const Vec3 extrusion = extrusion_or_z(e);
    const double cw = finite_double(e, keys::lwpolyline.CONST_WIDTH, 0.0);
    // A single width above zero anywhere makes the whole polyline wide; wide_segments then returns
    // its zero-width segments as centre lines.
    bool wide = cw > 0;
    for (const LwVertex& v : vs) wide = wide || v.start_width > 0 || v.end_width > 0;
    if (!wide || vs.size() < 2) {
        std::vector<BulgeVertex> bv;
        for (const LwVertex& v : vs) bv.push_back({{v.x, v.y}, v.bulge});
        // A lone vertex has no segment and is drawn as a point, raised to the elevation and turned
        // into WCS like the path would be.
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
    const keys::VertexKeys& vk = keys::vertex;
    const std::int64_t flags = e.get_int(keys::polyline.FLAGS, 0);
    // Borrowed pointers: the entity keeps owning its vertices, and SEQEND or null entries are left
    // out.
    std::vector<const Entity*> vertices;
    for (const EntityPtr& v : e.sub_entities())
        if (v && v->type_id() == type_ids::VERTEX) vertices.push_back(v.get());
    if (vertices.empty()) return;
    const bool closed = flags & 1;
    if (flags & 64) { // polyface mesh: faces name their vertices by 1-based index
        std::vector<Vec3> points;
        LinePairs lines;
        // Bit 64 marks a vertex that carries a location. They are gathered first, because the
        // faces refer to them by their place in this list.
        for (const Entity* v : vertices)
            if (v->get_int(vk.FLAGS, 0) & 64) points.push_back(v->get_point(vk.LOCATION));
        for (const Entity* v : vertices) {
            // Of the bits 64 and 128, a face record has only 128; a location vertex with both set
            // (192) must not be read as a face.
            if ((v->get_int(vk.FLAGS, 0) & 192) != 128) continue;
            std::vector<Vec3> face;
            for (const AttrKey* corner : {&vk.VTX0, &vk.VTX1, &vk.VTX2, &vk.VTX3}) {
                // The sign is dropped, and an index of 0 or beyond the points leaves its corner
                // out: 1, 2, -3, 0 gives a triangle.
                const std::int64_t idx = std::llabs(v->get_int(*corner, 0));
                if (idx >= 1 && idx <= static_cast<std::int64_t>(points.size()))
                    face.push_back(points[static_cast<std::size_t>(idx - 1)]);
            }
            // One edge per corner, the last leading back to the first; a face left with a single
            // corner draws nothing.
            for (std::size_t k = 0; k + 1 < face.size() + 1 && face.size() > 1; ++k)
                lines.emplace_back(face[k], face[(k + 1) % face.size()]);
        }
        return _pipeline->draw_solid_lines(lines, p);
    }
    if (flags & 16) { // polygon mesh: an m × n grid
        const std::int64_t m = e.get_int(keys::polyline.M_COUNT, 0), n = e.get_int(keys::polyline.N_COUNT, 0);
        // The grid is read by position, so a mesh with fewer vertices than its counts promise is
        // not drawn at all.
        if (m < 1 || n < 1 || static_cast<std::size_t>(m * n) > vertices.size()) return;
        LinePairs lines;
        auto at = [&](std::int64_t i, std::int64_t j) {
            // Vertices are stored row by row: with n = 4, place (1, 2) is vertex 6.
            return vertices[static_cast<std::size_t>(i * n + j)]->get_point(vk.LOCATION);
        };
        for (std::int64_t i = 0; i < m; ++i)
            for (std::int64_t j = 0; j < n; ++j) {
                // Each vertex draws to its next neighbour in both directions, so no edge comes
                // twice in an open mesh: 3 × 2 vertices give 7 lines. Bit 32 closes the mesh along
                // n and bit 1 along m; the modulo then leads back to the start.
                if (j + 1 < n || (flags & 32)) lines.emplace_back(at(i, j), at(i, (j + 1) % n));
                if (i + 1 < m || (flags & 1)) lines.emplace_back(at(i, j), at((i + 1) % m, j));
            }
        return _pipeline->draw_solid_lines(lines, p);
    }
    Path path;
    // A 3D polyline: its vertices are taken as world points, without bulges, widths or extrusion.
    if (flags & 8) {
        std::vector<Vec3> pts;
        for (const Entity* v : vertices) pts.push_back(v->get_point(vk.LOCATION));
        add_polyline_3d(path, pts, closed);
    } else {
        // A vertex without its own widths takes the polyline's default widths.
        const double default_start = finite_double(e, keys::polyline.DEFAULT_START_WIDTH, 0.0);
        const double default_end = finite_double(e, keys::polyline.DEFAULT_END_WIDTH, 0.0);
        std::vector<BulgeVertex> bv;
        std::vector<WideVertex> wv;
        bool wide = false;
        for (const Entity* v : vertices) {
            if (v->get_int(vk.FLAGS, 0) & 16) continue; // spline frame points
            // Asking has() keeps a stored width of 0 apart from a missing one: the stored 0 holds,
            // and only the missing one takes the default.
            const WideVertex w{v->get_point(vk.LOCATION).xy(), finite_double(*v, vk.BULGE, 0.0),
                               v->has(vk.START_WIDTH) ? finite_double(*v, vk.START_WIDTH, 0.0) : default_start,
                               v->has(vk.END_WIDTH) ? finite_double(*v, vk.END_WIDTH, 0.0) : default_end};
            wide = wide || w.start_width > 0 || w.end_width > 0;
            bv.push_back({w.point, w.bulge});
            wv.push_back(w);
        }
        // Counted after the spline frame points were left out. Unlike an LWPOLYLINE, a single
        // vertex is not drawn as a point.
        if (bv.size() < 2) return;
        if (wide) return draw_wide_polyline(wv, closed, e.get_point(keys::polyline.ELEVATION).z, extrusion_or_z(e), p);
        add_bulge_polyline(path, bv, closed, e.get_point(keys::polyline.ELEVATION).z, extrusion_or_z(e));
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
            // A run's true colour wins over its colour number. Numbers outside 1 to 255, such as
            // BYLAYER, keep the colour of the entity.
            if (run.true_color) rp.color = with_transparency(rgb_hex(int_to_rgb(*run.true_color)), p.transparency);
            else if (run.aci && *run.aci >= 1 && *run.aci <= 255)
                rp.color = with_transparency(*run.aci == 7 ? _ctx.current_layout_fg() : rgb_hex(aci_to_rgb(*run.aci)),
                                             p.transparency);
            // The run is first placed within its line, then the line's frame takes it to world
            // coordinates; the product depends on this order.
            _pipeline->draw_text(run.text, run.matrix() * frame, rp, run.height);
        }
        if (!line.strokes.empty()) {
            LinePairs lines;
            for (const TextStroke& s : line.strokes) lines.emplace_back(line.frame.to_wcs(s[0]), line.frame.to_wcs(s[1]));
            // Strokes belong to the line, not to a run, and so take the entity's colour even where
            // a run has its own.
            _pipeline->draw_solid_lines(lines, p);
        }
    }
}

void Frontend::draw_text_entity(const Entity& e, const Properties& p) {
    const bool attdef = e.type_id() == type_ids::ATTDEF;
    // Bit 1 marks an attribute as invisible. TEXT shares this method but has no such flag, so the
    // test is kept to ATTRIB and ATTDEF.
    if ((attdef || e.type_id() == type_ids::ATTRIB) && (e.get_int(keys::text_keys(e.type_id()).FLAGS, 0) & 1)) return;
    if (const std::optional<TextParams> tp = drawn_text_params(e, p.font))
        draw_text_layout(layout_text(*tp, _pipeline->text_engine()), p);
}

void Frontend::draw_mtext_entity(const Entity& e, const Properties& p) {
    if (const std::optional<MTextParams> mp = drawn_mtext_params(e, p.font))
        draw_text_layout(layout_mtext(*mp, _pipeline->text_engine()), p);
}

void Frontend::draw_face(const Entity& e, const Properties& p) {
    const keys::FaceKeys& k = keys::face_keys(e.type_id());
    std::vector<Vec3> v = {e.get_point(k.VTX0), e.get_point(k.VTX1), e.get_point(k.VTX2),
                           e.has(k.VTX3) ? e.get_point(k.VTX3) : e.get_point(k.VTX2)};
    if (e.type_id() == type_ids::FACE3D) {
        const std::int64_t hidden = e.get_int(k.INVISIBLE_EDGE, 0);
        LinePairs lines;
        for (int i = 0; i < 4; ++i)
            if (!(hidden & (1 << i)) && !v[static_cast<std::size_t>(i)].is_close(v[static_cast<std::size_t>((i + 1) % 4)]))
                lines.emplace_back(v[static_cast<std::size_t>(i)], v[static_cast<std::size_t>((i + 1) % 4)]);
        return _pipeline->draw_solid_lines(lines, p);
    }
    // SOLID and TRACE: corners in the order 1-2-4-3, in the entity's OCS.
    const OCS ocs(extrusion_or_z(e));
    // Taking the stored corners in their own order would give a bow tie instead of a
    // quadrilateral.
    std::vector<Vec3> poly = {v[0], v[1], v[3], v[2]};
    // A triangle holds its third corner twice, and after the reordering these two are neighbours
    // at the end.
    if (poly[2].is_close(poly[3])) poly.pop_back();
    for (Vec3& q : poly) q = ocs.to_wcs(q);
    // SOLID and TRACE are filled areas and follow the hatch policy: filled, outlined or not drawn.
    if (config().hatch_policy == HatchPolicy::NORMAL) return _pipeline->draw_filled_polygon(poly, p);
    if (config().hatch_policy == HatchPolicy::NONE) return;
    Path outline;
    add_polyline_3d(outline, poly, true);
    _pipeline->draw_path(outline, p);
}

void Frontend::draw_wipeout(const Entity& e, const Properties& p) {
    std::vector<Vec3> poly = image_boundary_world(e);
    // The polygon covers what was drawn before it, so a wipeout works only through its place in
    // the draw order.
    Properties bg = p;
    // Cutting to "#rrggbb" drops any alpha of the background, so that what lies beneath does not
    // show through.
    bg.color = _ctx.current_layout_bg().substr(0, 7);
    _pipeline->draw_filled_polygon(poly, bg);
}

} // namespace pelmio::dxf
