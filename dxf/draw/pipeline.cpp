/*
 * Turns primitives given in current coordinates into back-end calls in world coordinates. A line
 * or path is dashed first, in its own coordinates, then moved by the top of the transform stack
 * and last cut by the clip polygons, which are kept in world coordinates. Curves reach the back
 * end unflattened unless dashing or clipping needs points. The transform, clip and entity stacks
 * and the colour cache are shared by the draw calls, so callers must pair each push or enter with
 * its pop or exit.
 */
#include "dxf/draw/pipeline.h"

#include <algorithm>
#include <cmath>

#include "dxf/draw/colors.h"
#include "dxf/draw/linetypes.h"
#include "dxf/math/flatten.h"
#include "dxf/math/polygons.h"
#include "dxf/model/entity.h"

namespace pelmio::dxf {
namespace {

/// The path's points within `distance` of it into `out`; a configured
/// distance that is no usable number gives way to 0.01.
void flatten_within(const Path& path, double distance, std::vector<Vec3>& out) {
    try {
        flatten_path_into(path, distance, 4, out);
    } catch (const std::exception&) { // error value: an unusable distance gives way to 0.01
        flatten_path_into(path, 0.01, 4, out);
    }
}

/// The dash pattern as drawn for `props` under `config`; empty for solid.
std::vector<double> dash_pattern(const Properties& props, const Configuration& config) {
    if (config.linetype_policy == LinetypePolicy::SOLID || props.linetype_pattern.size() < 2) return {};
    // Each element gets its minimum length before the approximation adds them up. {5, -1, 0, -1}
    // at scale 2 with minimum 0.1 becomes {10, 2, 0.1, 2}, and then {10.1, 4}.
    std::vector<double> pattern = scaled_pattern(props.linetype_pattern, props.linetype_scale, config.min_dash_length);
    if (config.linetype_policy == LinetypePolicy::APPROXIMATE) pattern = approximate_pattern(pattern);
    return pattern;
}

// Only A to F are changed, which is enough to compare hex colours.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

/// Parameter intervals of segment a→b inside `poly` (any simple polygon).
std::vector<std::pair<double, double>> inside_intervals(Vec2 a, Vec2 b, const std::vector<Vec2>& poly) {
    // The segment is cut at its crossings with the polygon, and each piece is kept or dropped by
    // its midpoint, so concave polygons may give several intervals.
    std::vector<double> ts = {0.0, 1.0};
    const Vec2 d = b - a;
    const std::size_t n = poly.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 p = poly[i], q = poly[(i + 1) % n];
        const Vec2 e = q - p;
        const double den = d.x * e.y - d.y * e.x;
        if (std::abs(den) < 1e-300) continue;
        const Vec2 ap = p - a;
        const double t = (ap.x * e.y - ap.y * e.x) / den;
        const double u = (ap.x * d.y - ap.y * d.x) / den;
        // The slack on u keeps a crossing at a corner from slipping between two edges through
        // rounding; a cut too many does no harm, as touching pieces are joined below.
        if (t > 0 && t < 1 && u >= -1e-12 && u <= 1 + 1e-12) ts.push_back(t);
    }
    std::sort(ts.begin(), ts.end());
    std::vector<std::pair<double, double>> out;
    for (std::size_t i = 1; i < ts.size(); ++i) {
        const double t0 = ts[i - 1], t1 = ts[i];
        if (t1 - t0 <= 1e-12) continue;
        const Vec2 mid = a + d * ((t0 + t1) / 2);
        // A piece on the border counts as inside, so a line drawn along the edge of a portal
        // survives.
        if (point_in_polygon(mid, poly) != PointLocation::OUTSIDE) {
            if (!out.empty() && std::abs(out.back().second - t0) <= 1e-12) out.back().second = t1;
            else out.emplace_back(t0, t1);
        }
    }
    return out;
}

// Common parts of two interval lists: {(0, 0.5), (0.6, 1)} with {(0.4, 0.8)} gives {(0.4, 0.5),
// (0.6, 0.8)}. Ascending, disjoint input stays ascending, which clip_polyline relies on when it
// joins pieces.
std::vector<std::pair<double, double>> intersect(const std::vector<std::pair<double, double>>& x,
                                                 const std::vector<std::pair<double, double>>& y) {
    std::vector<std::pair<double, double>> out;
    for (const auto& [a0, a1] : x)
        for (const auto& [b0, b1] : y) {
            const double lo = std::max(a0, b0), hi = std::min(a1, b1);
            if (hi - lo > 1e-12) out.emplace_back(lo, hi);
        }
    return out;
}

/// Clips a polygon by a convex clip polygon (Sutherland–Hodgman); a concave
/// clip gives an approximation.
std::vector<Vec3> clip_by(const std::vector<Vec3>& subject, const std::vector<Vec2>& clip) {
    std::vector<Vec3> out = subject;
    // The sign of the area makes side() positive on the inner side for both windings of the clip
    // polygon.
    const double orient = signed_area(clip) >= 0 ? 1.0 : -1.0;
    const std::size_t n = clip.size();
    for (std::size_t i = 0; i < n && !out.empty(); ++i) {
        const Vec2 p = clip[i], q = clip[(i + 1) % n];
        auto side = [&](const Vec3& v) { const Vec2 e = q - p, w = v.xy() - p; return orient * (e.x * w.y - e.y * w.x); };
        // Each clip edge works on what the edge before it left over, so the list is moved out and
        // rebuilt in every round.
        std::vector<Vec3> in = std::move(out);
        out.clear();
        for (std::size_t k = 0; k < in.size(); ++k) {
            const Vec3& cur = in[k];
            // The point before the first is the last one: the subject is a closed ring and needs
            // no repeated end point.
            const Vec3& prev = in[(k + in.size() - 1) % in.size()];
            const double sc = side(cur), sp = side(prev);
            if (sc >= 0) {
                // The crossing divides the edge in the ratio of the two side values: sp = -1 and
                // sc = 3 give -1 / -4, a quarter of the way from prev to cur. The scale of side()
                // cancels out, and z is interpolated along.
                if (sp < 0) out.push_back(prev + (cur - prev) * (sp / (sp - sc)));
                out.push_back(cur);
            } else if (sp >= 0) {
                out.push_back(prev + (cur - prev) * (sp / (sp - sc)));
            }
        }
    }
    return out;
}

Path path_through(const std::vector<Vec3>& pts, bool closed) {
    Path p(pts.empty() ? Vec3{} : pts.front());
    for (std::size_t i = 1; i < pts.size(); ++i) p.line_to(pts[i]);
    if (closed) p.close();
    return p;
}

} // namespace

Pipeline::Pipeline(Backend& out, Configuration config) : _out(out), _config(std::move(config)) {
    // This bottom entry is never popped, so transform() can read the top of the stack unchecked.
    _transforms.emplace_back();
}

void Pipeline::set_layout_colors(const std::string& bg, const std::string& fg) {
    _bg = bg;
    _fg = fg;
    // Cached colours may depend on the old foreground, as they do under MONOCHROME, so they have
    // to be mapped anew.
    _color_map.clear();
}

// The new matrix stands on the left because it applies first; the result leads straight to world,
// and a pop restores the outer level without an inverse.
void Pipeline::push_transform(const Matrix44& m) { _transforms.push_back(m * _transforms.back()); }

void Pipeline::pop_transform() {
    if (_transforms.size() > 1) _transforms.pop_back();
}

void Pipeline::push_clipping_polygon(const std::vector<Vec2>& polygon) {
    std::vector<Vec2> world;
    world.reserve(polygon.size());
    // Clipping happens after the transform, so the portal is fixed in world now, and transforms
    // pushed or popped later do not move it.
    for (const Vec2& p : polygon) world.push_back(transform().transform(Vec3(p)).xy());
    _clips.push_back(std::move(world));
}

void Pipeline::pop_clipping() {
    if (!_clips.empty()) _clips.pop_back();
}

void Pipeline::enter_entity(const Entity& entity, const Properties& props) {
    // The stack grows with nested entities; its first handle is the one backend_properties gives
    // to everything drawn inside.
    _entered.push_back(props.handle);
    _out.enter_entity(entity, props.handle);
}

void Pipeline::exit_entity(const Entity& entity) {
    _out.exit_entity(entity);
    if (!_entered.empty()) _entered.pop_back();
}

std::string Pipeline::map_color(const std::string& resolved) const {
    // The first seven characters are the colour and the rest is alpha, which is carried over
    // unchanged. Under BLACK_WHITE_EXCHANGE "#FFFFFF80" therefore becomes "#00000080".
    const std::string rgb = lower(resolved.substr(0, std::min<std::size_t>(7, resolved.size())));
    const std::string alpha = resolved.size() > 7 ? resolved.substr(7) : std::string();
    switch (_config.color_policy) {
    case ColorPolicy::AS_STORED: return resolved;
    case ColorPolicy::BLACK_WHITE_EXCHANGE:
        if (rgb == "#000000") return "#ffffff" + alpha;
        if (rgb == "#ffffff") return "#000000" + alpha;
        return resolved;
    case ColorPolicy::MONOCHROME: return _fg.substr(0, 7) + alpha;
    }
    return resolved;
}

BackendProperties Pipeline::backend_properties(const Properties& props) {
    BackendProperties bp;
    // The cache is keyed by the resolved colour, so map_color runs only for a colour not met since
    // the last set_layout_colors.
    auto it = _color_map.find(props.color);
    if (it == _color_map.end()) it = _color_map.emplace(props.color, map_color(props.color)).first;
    bp.color = it->second;
    bp.lineweight = _config.lineweight_policy == LineweightPolicy::RELATIVE
                        ? props.lineweight * _config.lineweight_scaling
                        : props.lineweight;
    bp.layer = props.layer;
    bp.pen = props.pen;
    // Parts of a block report the handle of the outermost entity entered; when there is none, or
    // it is empty, their own handle is used.
    bp.handle = _entered.empty() || _entered.front().empty() ? props.handle : _entered.front();
    return bp;
}

bool Pipeline::inside_clip(const Vec3& p) const {
    for (const auto& clip : _clips)
        if (point_in_polygon(p.xy(), clip) == PointLocation::OUTSIDE) return false;
    return true;
}

std::vector<std::vector<Vec3>> Pipeline::clip_polyline(const std::vector<Vec3>& pts) const {
    std::vector<std::vector<Vec3>> pieces;
    for (std::size_t i = 1; i < pts.size(); ++i) {
        const Vec3 a = pts[i - 1], b = pts[i];
        std::vector<std::pair<double, double>> iv = {{0.0, 1.0}};
        // Starting from the whole segment, each portal can only narrow the intervals, so what
        // remains lies inside all of them.
        for (const auto& clip : _clips) iv = intersect(iv, inside_intervals(a.xy(), b.xy(), clip));
        for (const auto& [t0, t1] : iv) {
            const Vec3 p0 = a + (b - a) * t0, p1 = a + (b - a) * t1;
            // A piece that begins at the segment's start continues the previous one if that ended
            // there, so an unclipped corner stays within one path. A line that left the portal and
            // comes back starts a new piece.
            if (t0 <= 1e-12 && !pieces.empty() && pieces.back().back().is_close(p0, 1e-9)) pieces.back().push_back(p1);
            else pieces.push_back({p0, p1});
        }
    }
    return pieces;
}

std::vector<Vec3> Pipeline::clip_polygon(std::vector<Vec3> poly) const {
    for (const auto& clip : _clips) poly = clip_by(poly, clip);
    return poly;
}

std::vector<Vec3> Pipeline::flatten(const Path& world_path) const {
    std::vector<Vec3> out;
    flatten_within(world_path, _config.max_flattening_distance, out);
    return out;
}

void Pipeline::emit_polyline(const std::vector<Vec3>& pts, const BackendProperties& bp, const Properties& props) {
    (void)props;
    if (pts.size() < 2) return;
    if (!is_clipping()) {
        _out.draw_path(path_through(pts, false), bp);
        return;
    }
    for (const auto& piece : clip_polyline(pts)) _out.draw_path(path_through(piece, false), bp);
}

void Pipeline::draw_point(const Vec3& pos, const Properties& props) {
    const Vec3 w = transform().transform(pos);
    if (is_clipping() && !inside_clip(w)) return;
    _out.draw_point(w, backend_properties(props));
}

void Pipeline::draw_line(const Vec3& start, const Vec3& end, const Properties& props) {
    const BackendProperties bp = backend_properties(props);
    const std::vector<double> pattern = dash_pattern(props, _config);
    const Matrix44& m = transform();
    // Dashes are laid before the transform, so their lengths scale with the block they are in. A
    // line without length has no room for a pattern and goes on to the solid drawing below.
    if (!pattern.empty() && !start.is_close(end)) {
        // No value means too many pieces or a pattern that cannot be walked; the line is then
        // drawn solid.
        if (auto dashes = dash_polyline({start, end}, pattern, _config.max_dashes_per_path)) {
            LinePairs world;
            world.reserve(dashes->size());
            for (const auto& [a, b] : *dashes) world.emplace_back(m.transform(a), m.transform(b));
            emit_world_lines(world, bp);
            return;
        }
    }
    const Vec3 a = m.transform(start), b = m.transform(end);
    if (!is_clipping()) {
        _out.draw_line(a, b, bp);
        return;
    }
    for (const auto& piece : clip_polyline({a, b})) _out.draw_line(piece.front(), piece.back(), bp);
}

void Pipeline::draw_solid_lines(const LinePairs& lines, const Properties& props) {
    const Matrix44& m = transform();
    // Without a transform the caller's list is passed on directly, which saves a copy of what may
    // be many lines.
    if (m.is_identity()) {
        emit_world_lines(lines, backend_properties(props));
        return;
    }
    LinePairs world;
    world.reserve(lines.size());
    for (const auto& [a, b] : lines) world.emplace_back(m.transform(a), m.transform(b));
    emit_world_lines(world, backend_properties(props));
}

void Pipeline::emit_world_lines(const LinePairs& lines, const BackendProperties& bp) {
    if (lines.empty()) return;
    if (!is_clipping()) {
        _out.draw_solid_lines(lines, bp);
        return;
    }
    LinePairs kept;
    for (const auto& [a, b] : lines)
        for (const auto& piece : clip_polyline({a, b})) kept.emplace_back(piece.front(), piece.back());
    if (!kept.empty()) _out.draw_solid_lines(kept, bp);
}

void Pipeline::draw_path(const Path& path, const Properties& props) {
    if (path.empty()) return;
    const BackendProperties bp = backend_properties(props);
    const std::vector<double> pattern = dash_pattern(props, _config);
    const Matrix44& m = transform();
    if (!pattern.empty()) {
        // Dashed path after dashed path (every dashed arc of a large drawing)
        // reuses the same three lists of its thread: nothing is allocated once
        // they have grown. No back end draws through a pipeline, so nothing
        // comes back here while they are in use.
        thread_local std::vector<Vec3> flat;
        thread_local LinePairs dashes, world;
        // The list still holds the previous path's dashes; dashes and flat are refilled by the
        // calls that write them.
        world.clear();
        bool solid = false;
        auto dash = [&](const Path& sub) {
            flatten_within(sub, _config.max_flattening_distance, flat);
            if (!dash_polyline_into(flat, pattern, _config.max_dashes_per_path, dashes)) return false;
            if (m.is_identity()) {
                world.insert(world.end(), dashes.begin(), dashes.end());
            } else {
                world.reserve(world.size() + dashes.size());
                for (const auto& [a, b] : dashes) world.emplace_back(m.transform(a), m.transform(b));
            }
            return true;
        };
        // Each sub-path is dashed on its own, so the pattern restarts there and no dash bridges
        // the gap between two of them.
        if (!path.has_sub_paths()) {
            solid = !dash(path);
        } else {
            for (const Path& sub : path.sub_paths())
                if (!dash(sub)) {
                    // One sub-path that cannot be dashed makes the whole path solid. The dashes
                    // gathered so far are not emitted, so nothing is drawn twice.
                    solid = true;
                    break;
                }
        }
        if (!solid) emit_world_lines(world, bp);
        // A rare huge path does not keep its room for the thread's life.
        constexpr std::size_t KEEP = 8192;
        if (world.capacity() > KEEP || dashes.capacity() > KEEP || flat.capacity() > KEEP) {
            world = {};
            dashes = {};
            flat = {};
        }
        if (!solid) return;
    }
    const Path w = m.is_identity() ? path : path.transformed(m);
    // Without portals the path goes out with its curves intact; clipping works on straight
    // segments and so needs the flattened form below.
    if (!is_clipping()) {
        _out.draw_path(w, bp);
        return;
    }
    for (const Path& sub : w.sub_paths()) emit_polyline(flatten(sub), bp, props);
}

void Pipeline::draw_filled_paths(const std::vector<Path>& paths, const Properties& props) {
    if (paths.empty()) return;
    const BackendProperties bp = backend_properties(props);
    const Matrix44& m = transform();
    // Text hands over every glyph here: paths already in world coordinates
    // go on as they are, without a copy.
    const bool as_given = m.is_identity() && std::none_of(paths.begin(), paths.end(), [](const Path& p) {
        return p.empty();
    });
    // An empty path among the input also rules out this shortcut, since the copy below is what
    // drops it.
    if (as_given && !is_clipping()) {
        _out.draw_filled_paths(paths, bp);
        return;
    }
    std::vector<Path> world;
    world.reserve(paths.size());
    for (const Path& p : paths)
        if (!p.empty()) world.push_back(m.is_identity() ? p : p.transformed(m));
    if (world.empty()) return;
    if (!is_clipping()) {
        _out.draw_filled_paths(world, bp);
        return;
    }
    std::vector<Path> kept;
    for (const Path& p : world)
        for (const Path& sub : p.sub_paths()) {
            std::vector<Vec3> ring = flatten(sub);
            // clip_by treats the points as a closed ring, so a repeated end point would only add
            // an edge without length.
            if (ring.size() > 1 && ring.front().is_close(ring.back())) ring.pop_back();
            ring = clip_polygon(std::move(ring));
            // Clipping can leave nothing or a mere sliver; fewer than three points enclose no
            // area. The surviving rings are sent together, so holes stay with their outlines.
            if (ring.size() >= 3) kept.push_back(path_through(ring, true));
        }
    if (!kept.empty()) _out.draw_filled_paths(kept, bp);
}

void Pipeline::draw_filled_polygon(const std::vector<Vec3>& points, const Properties& props) {
    if (points.size() < 3) return;
    const BackendProperties bp = backend_properties(props);
    std::vector<Vec3> world = transform().transform_vertices(points);
    if (is_clipping()) world = clip_polygon(std::move(world));
    // The count is checked again because clipping may have removed points.
    if (world.size() >= 3) _out.draw_filled_polygon(world, bp);
}

// Places each glyph by m and draws the run as one set of filled paths; glyphs without an outline,
// such as blanks, are left out.
void Backend::draw_glyphs(const std::vector<PlacedGlyph>& glyphs, const Matrix44& m, const BackendProperties& props) {
    std::vector<Path> paths;
    paths.reserve(glyphs.size());
    for (const PlacedGlyph& g : glyphs) {
        Path p = placed_glyph_path(g, &m);
        if (!p.empty()) paths.push_back(std::move(p));
    }
    if (!paths.empty()) draw_filled_paths(paths, props);
}

const FontEngine& Pipeline::text_engine() const { return font_engine(); }

double Pipeline::text_width(const FontFace& face, std::string_view text, double cap) const {
    return text_engine().advance(face, text, cap);
}

void Pipeline::draw_text(std::string_view text, const Matrix44& m, const Properties& props, double cap) {
    // Written as a negation so that a NaN cap height is turned away as well.
    if (text.empty() || !(cap > 0)) return;
    // The quick way is limited to unclipped text, because portals can only cut outlines that exist
    // as paths here.
    if (_config.text_policy == TextPolicy::FILLED && !is_clipping()) {
        // Outlines the engine keeps are placed by one matrix in the back end,
        // not rebuilt and copied as paths for every text.
        if (std::optional<std::vector<PlacedGlyph>> run = text_engine().glyph_run(props.font, text, cap)) {
            // An empty run is a finished answer with nothing to draw, whereas no value sends the
            // text on to the path version below.
            if (!run->empty()) _out.draw_glyphs(*run, m * transform(), backend_properties(props));
            return;
        }
    }
    std::vector<Path> glyphs = text_engine().glyph_paths(props.font, text, cap);
    // This brings the glyphs into current coordinates only; the draw calls below add the current
    // transform themselves.
    for (Path& g : glyphs) g = g.transformed(m);
    if (_config.text_policy == TextPolicy::FILLED) {
        draw_filled_paths(glyphs, props);
        return;
    }
    Properties solid = props;
    // Glyph outlines are drawn solid, whatever linetype the text entity has.
    solid.linetype_pattern.clear();
    for (const Path& g : glyphs) draw_path(g, solid);
}

void Pipeline::draw_image(const ImageData& image, const Properties& props) {
    ImageData world = image;
    // Only the matrix changes: pixels go to current coordinates first and then to world. The work
    // is done on a copy, so the caller's image keeps its own transform.
    world.transform = image.transform * transform();
    _out.draw_image(world, backend_properties(props));
}

} // namespace pelmio::dxf
