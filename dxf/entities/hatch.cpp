/*
 * Reads, edits and writes the boundary paths, pattern lines, seed points and gradient tags of a
 * hatch. On load, load_data_tag sorts tags by phase, because the same group code means different
 * things in different sections; path and pattern tags are only collected there, and loaded()
 * parses them afterwards. On export, write_subclass goes through the schema attributes and a hook
 * puts the type data behind the right ones, with counts taken from the vectors. The editing
 * methods keep pattern_lines at their final scale and angle, in step with pattern_scale and
 * pattern_angle.
 */
#include "dxf/entities/hatch.h"

#include <cmath>

#include "dxf/entities/schema_util.h"
#include "dxf/errors.h"
#include "dxf/math/angles.h"

namespace pelmio::dxf {

using catalogue_detail::double_tag;
using catalogue_detail::int_tag;
using catalogue_detail::point2;
using catalogue_detail::TYPE_SUB;

namespace {

// A value that does not parse reads as 0, so one bad number does not stop the rest of the hatch
// from loading.
double num(const Tag& t) { return t.parsed_double().value_or(0.0); }

std::int64_t inum(const Tag& t) { return t.parsed_int().value_or(0); }

Vec2 p2(const Tag& t) { return Vec2{t.point.x, t.point.y}; }

// Turns v counter-clockwise about the origin: (1, 0) by 90 degrees gives (0, 1), up to rounding.
Vec2 rotate(Vec2 v, double deg) {
    const double a = deg * PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    return Vec2{v.x * c - v.y * s, v.x * s + v.y * c};
}

// Codes that close the boundary section: attributes that follow the paths, the pattern count 78,
// the seed count 98 and the gradient range. An attribute added behind the paths in a schema needs
// its code here, or load_data_tag would swallow it as path data.
bool ends_paths(int code) {
    switch (code) {
    case 75: case 76: case 52: case 41: case 77: case 78: case 47: case 98: case 63: case 99: return true;
    default: return code >= 450 && code <= 470;
    }
}

// 79 is listed although read_pattern ignores its value: a code missing here would end the pattern
// phase in the middle of a line.
bool is_pattern_code(int code) {
    return code == 53 || code == 43 || code == 44 || code == 45 || code == 46 || code == 79 || code == 49;
}

/// Reads the boundary paths from their tags; counts are not trusted, the
/// tags found are what is read.
class PathReader {
public:
    // Keeps a reference, so the tags must outlive the reader.
    explicit PathReader(const Tags& t) : _t(t) {}

    // Each 92 opens a path, and its flags pick the form of what follows: 3 (External and Polyline)
    // goes to read_polyline, 1 to read_edges. The helpers share _i, and each stops at the first
    // tag that is not its own.
    std::vector<HatchPath> read() {
        std::vector<HatchPath> out;
        while (_i < _t.size()) {
            if (_t[_i].code != 92) {
                // stray tags before the first path are kept with the next one
                _stray.push_back(_t[_i++]);
                continue;
            }
            HatchPath path;
            path.flags = inum(_t[_i++]);
            path.unknown = std::move(_stray);
            // A moved-from vector has no promised content, so it is emptied before new strays are
            // collected.
            _stray.clear();
            if (path.is_polyline()) read_polyline(path);
            else read_edges(path);
            read_sources(path);
            out.push_back(std::move(path));
        }
        // Tags behind the last path have no next one to go with, so they join the last.
        if (!_stray.empty() && !out.empty()) {
            out.back().unknown.insert(out.back().unknown.end(), _stray.begin(), _stray.end());
        }
        return out;
    }

private:
    bool at(int code) const { return _i < _t.size() && _t[_i].code == code; }
    // 97 opens the source handles and so ends the geometry. Splines need their own test, as 97
    // also counts their fit points.
    bool path_end() const { return _i >= _t.size() || _t[_i].code == 92 || _t[_i].code == 97; }

    void read_polyline(HatchPath& path) {
        // The struct starts out closed, but a path read without a 73 must come out open.
        path.closed = false;
        while (!path_end()) {
            const Tag& t = _t[_i++];
            switch (t.code) {
            case 72: path.has_bulge = inum(t) != 0; break;
            case 73: path.closed = inum(t) != 0; break;
            case 93: break;
            case 10: path.vertices.push_back(HatchVertex{t.point.x, t.point.y, 0}); break;
            // A bulge follows its vertex, so it belongs to the last one read.
            case 42:
                if (!path.vertices.empty()) path.vertices.back().bulge = num(t);
                else path.unknown.push_back(t);
                break;
            default: path.unknown.push_back(t); break;
            }
        }
    }

    void read_edges(HatchPath& path) {
        if (at(93)) ++_i;
        while (!path_end()) {
            const Tag& t = _t[_i++];
            if (t.code != 72) {
                path.unknown.push_back(t);
                continue;
            }
            HatchEdge e;
            std::int64_t type = inum(t);
            // A type outside 1 to 4, or one that did not parse and reads as 0, becomes a line;
            // this keeps the cast within the enum.
            if (type < 1 || type > 4) type = 1;
            e.type = static_cast<HatchEdge::Type>(type);
            if (e.type == HatchEdge::Spline) read_spline(e, path);
            else read_simple(e, path);
            path.edges.push_back(std::move(e));
        }
    }

    // The meaning of a code depends on the type set before: 10 is the start of a line but the
    // centre of an arc or ellipse, and 40 is a radius or an ellipse's ratio. Stops before the next
    // 72 and leaves it to read_edges.
    void read_simple(HatchEdge& e, HatchPath& path) {
        while (!path_end() && !at(72)) {
            const Tag& t = _t[_i++];
            switch (t.code) {
            case 10: (e.type == HatchEdge::Line ? e.start : e.center) = p2(t); break;
            case 11: (e.type == HatchEdge::Line ? e.end : e.major_axis) = p2(t); break;
            case 40: e.radius = num(t); break;
            case 50: e.start_angle = num(t); break;
            case 51: e.end_angle = num(t); break;
            case 73: e.ccw = inum(t) != 0; break;
            default: path.unknown.push_back(t); break;
            }
        }
    }

    void read_spline(HatchEdge& e, HatchPath& path) {
        while (_i < _t.size() && !at(92) && !at(72)) {
            const Tag& t = _t[_i];
            if (t.code == 97) {
                // the fit count of the spline, or the path's source count after it
                const int next = _i + 1 < _t.size() ? _t[_i + 1].code : 0;
                // The next tag decides: with 11, 12 or 13 behind it, 97 opens fit data; with 97 or
                // 72 it is an empty fit count; with 330 or nothing it is the source count and
                // stays unread for read_sources. After one fit count, a further 97 can only be the
                // source count.
                if (e.has_fit_data || !(next == 11 || next == 12 || next == 13 || next == 97 || next == 72)) return;
                // Set even for a count of 0, so that write_path puts the 97 back.
                e.has_fit_data = true;
                ++_i;
                continue;
            }
            ++_i;
            switch (t.code) {
            case 94: e.degree = inum(t); break;
            case 73: e.rational = inum(t) != 0; break;
            case 74: e.periodic = inum(t) != 0; break;
            case 95: case 96: break;
            case 40: e.knots.push_back(num(t)); break;
            case 10: e.control_points.push_back(p2(t)); break;
            case 42: e.weights.push_back(num(t)); break;
            case 11: e.fit_points.push_back(p2(t)); break;
            case 12: e.start_tangent = p2(t); break;
            case 13: e.end_tangent = p2(t); break;
            default: path.unknown.push_back(t); break;
            }
        }
    }

    // Takes the 330 tags that directly follow, however many the count announced.
    void read_sources(HatchPath& path) {
        if (!at(97)) return;
        ++_i;
        while (at(330)) path.source_handles.push_back(_t[_i++].value);
    }

    const Tags& _t;
    std::size_t _i = 0;
    Tags _stray;
};

// A 53 starts a line and the tags up to the next 53 fill it: 53, 43, 44, 45, 46, 79, 49, 49 make
// one line with two dashes.
std::vector<PatternLine> read_pattern(const Tags& t) {
    std::vector<PatternLine> out;
    for (const Tag& tag : t) {
        if (tag.code == 53) {
            out.push_back(PatternLine{num(tag), {}, {}, {}});
            continue;
        }
        if (out.empty()) out.emplace_back(); // a line without its angle
        PatternLine& l = out.back();
        switch (tag.code) {
        case 43: l.base.x = num(tag); break;
        case 44: l.base.y = num(tag); break;
        case 45: l.offset.x = num(tag); break;
        case 46: l.offset.y = num(tag); break;
        case 49: l.dashes.push_back(num(tag)); break;
        default: break; // 79: the dash count follows the dashes
        }
    }
    return out;
}

void write_path(const HatchPath& p, Tags& out) {
    out.push_back(int_tag(92, p.flags));
    if (p.is_polyline()) {
        bool bulges = p.has_bulge;
        // has_bulge can lag behind when a caller edits the vertices, so the bulges are looked at
        // too. If one vertex has a bulge, every vertex gets a 42, zeros included.
        for (const HatchVertex& v : p.vertices) bulges = bulges || v.bulge != 0.0;
        out.push_back(int_tag(72, bulges ? 1 : 0));
        out.push_back(int_tag(73, p.closed ? 1 : 0));
        out.push_back(int_tag(93, static_cast<std::int64_t>(p.vertices.size())));
        for (const HatchVertex& v : p.vertices) {
            out.push_back(point2(10, Vec2{v.x, v.y}));
            if (bulges) out.push_back(double_tag(42, v.bulge));
        }
    } else {
        out.push_back(int_tag(93, static_cast<std::int64_t>(p.edges.size())));
        for (const HatchEdge& e : p.edges) {
            out.push_back(int_tag(72, e.type));
            switch (e.type) {
            case HatchEdge::Line:
                out.push_back(point2(10, e.start));
                out.push_back(point2(11, e.end));
                break;
            case HatchEdge::Arc:
            case HatchEdge::Ellipse:
                out.push_back(point2(10, e.center));
                if (e.type == HatchEdge::Ellipse) out.push_back(point2(11, e.major_axis));
                out.push_back(double_tag(40, e.radius));
                out.push_back(double_tag(50, e.start_angle));
                out.push_back(double_tag(51, e.end_angle));
                out.push_back(int_tag(73, e.ccw ? 1 : 0));
                break;
            case HatchEdge::Spline:
                out.push_back(int_tag(94, e.degree));
                out.push_back(int_tag(73, e.rational ? 1 : 0));
                out.push_back(int_tag(74, e.periodic ? 1 : 0));
                out.push_back(int_tag(95, static_cast<std::int64_t>(e.knots.size())));
                out.push_back(int_tag(96, static_cast<std::int64_t>(e.control_points.size())));
                for (double k : e.knots) out.push_back(double_tag(40, k));
                for (std::size_t i = 0; i < e.control_points.size(); ++i) {
                    out.push_back(point2(10, e.control_points[i]));
                    // If there are fewer weights than control points, the later points go without
                    // a 42.
                    if (e.rational && i < e.weights.size()) out.push_back(double_tag(42, e.weights[i]));
                }
                if (e.has_fit_data || !e.fit_points.empty()) {
                    out.push_back(int_tag(97, static_cast<std::int64_t>(e.fit_points.size())));
                    for (const Vec2& f : e.fit_points) out.push_back(point2(11, f));
                }
                if (e.start_tangent) out.push_back(point2(12, *e.start_tangent));
                if (e.end_tangent) out.push_back(point2(13, *e.end_tangent));
                break;
            }
        }
    }
    // Unknown tags go before the source count. Behind the 330s the reader would take them for
    // strays and give them to the next path.
    out.insert(out.end(), p.unknown.begin(), p.unknown.end());
    out.push_back(int_tag(97, static_cast<std::int64_t>(p.source_handles.size())));
    for (const std::string& h : p.source_handles) out.emplace_back(330, h);
}

} // namespace

// Builds a new list, so a hatch's own pattern_lines may be passed in and the result assigned back.
// With scale 2 and angle 90, a line at 45 degrees with offset (0, 1) and dash 0.5 gets 135
// degrees, offset (-2, 0) and dash 1.
std::vector<PatternLine> scale_rotate_pattern(const std::vector<PatternLine>& lines, double scale, double angle) {
    std::vector<PatternLine> out;
    out.reserve(lines.size());
    for (const PatternLine& l : lines) {
        PatternLine n;
        n.angle = std::fmod(l.angle + angle, 360.0);
        // fmod keeps the sign: 350 + 30 gives 20, but 10 - 30 gives -20, which is lifted to 340.
        if (n.angle < 0) n.angle += 360.0;
        n.base = rotate(Vec2{l.base.x * scale, l.base.y * scale}, angle);
        n.offset = rotate(Vec2{l.offset.x * scale, l.offset.y * scale}, angle);
        for (double d : l.dashes) n.dashes.push_back(d * scale);
        out.push_back(std::move(n));
    }
    return out;
}

void Hatch::assign_data(const DxfObject& other) {
    if (auto o = dynamic_cast<const Hatch*>(&other)) {
        paths = o->paths;
        pattern_lines = o->pattern_lines;
        seeds = o->seeds;
        gradient = o->gradient;
    }
}

void Hatch::visit_pointers(const PointerVisitor& f) {
    Entity::visit_pointers(f);
    for (HatchPath& p : paths) {
        for (std::string& h : p.source_handles) f(PointerKind::Data, 330, h);
        // The visitor may empty a handle. Empty ones are removed only after the loop, so the
        // vector does not shift while it is walked.
        std::erase_if(p.source_handles, [](const std::string& h) { return h.empty(); });
    }
}

void Hatch::visit_typed_pointers(const TypedPointerVisitor& f) {
    for (HatchPath& p : paths) {
        for (std::string& h : p.source_handles) f(PointerTarget::Entity, 330, h);
        std::erase_if(p.source_handles, [](const std::string& h) { return h.empty(); });
    }
}

// Without a stored solid_fill, HATCH counts as solid and MPOLYGON does not, in line with their
// schema defaults.
bool Hatch::is_solid() const { return attribs().get_int(schema().index_of("solid_fill")).value_or(dxftype() == "HATCH") != 0; }

// Drops what only a pattern needs, so export_data writes no pattern section afterwards. With
// nullopt the colour stays as it was.
void Hatch::set_solid_fill(std::optional<int> color) {
    set("solid_fill", std::int64_t{1});
    set("pattern_name", std::string("SOLID"));
    set("pattern_type", std::int64_t{1});
    discard("pattern_angle");
    discard("pattern_scale");
    discard("pattern_double");
    pattern_lines.clear();
    if (color) set("color", std::int64_t{*color});
}

void Hatch::set_pattern_fill(std::string_view name, double scale, double angle, const std::vector<PatternLine>& lines) {
    // Both checks come before the first set, so a rejected call changes nothing. isfinite is
    // needed for NaN, since NaN <= 0 is false.
    if (!std::isfinite(scale) || scale <= 0) throw DxfValueError("a hatch pattern scale must be above zero");
    if (!std::isfinite(angle)) throw DxfValueError("a hatch pattern angle must be finite");
    set("solid_fill", std::int64_t{0});
    set("pattern_name", std::string(name));
    set("pattern_type", std::int64_t{1});
    set("pattern_scale", scale);
    set("pattern_angle", angle);
    set("pattern_double", std::int64_t{0});
    pattern_lines = scale_rotate_pattern(lines, scale, angle);
}

// The stored lines already carry the earlier scale and angle, so only the change is applied to
// them. Scale 2 and angle 350, changed by 0.5 and 20, end at 1 and 10.
void Hatch::scale_rotate_pattern_by(double factor, double angle) {
    pattern_lines = scale_rotate_pattern(pattern_lines, factor, angle);
    const double s = std::get<double>(get_or("pattern_scale", 1.0));
    const double a = std::get<double>(get_or("pattern_angle", 0.0));
    set("pattern_scale", s * factor);
    double na = std::fmod(a + angle, 360.0);
    set("pattern_angle", na < 0 ? na + 360.0 : na);
}

// The z of a point is its bulge, not a height. The returned reference points into paths, so adding
// another path may leave it dangling.
HatchPath& Hatch::add_polyline_path(const std::vector<Vec3>& points, std::int64_t flags, bool closed) {
    HatchPath p;
    // Forced on, since is_polyline() decides how the path is written: 1 becomes 3.
    p.flags = flags | HatchPath::Polyline;
    p.closed = closed;
    for (const Vec3& v : points) {
        p.vertices.push_back(HatchVertex{v.x, v.y, v.z});
        if (v.z != 0.0) p.has_bulge = true;
    }
    paths.push_back(std::move(p));
    return paths.back();
}

HatchPath& Hatch::add_edge_path(std::int64_t flags) {
    HatchPath p;
    // With the polyline bit set, write_path would ignore the edges, so it is cleared: 3 becomes 1.
    p.flags = flags & ~std::int64_t{HatchPath::Polyline};
    paths.push_back(std::move(p));
    return paths.back();
}

// Returns true if the hatch keeps the tag, false to leave it to the caller. Tags must come in file
// order: code 10 is the elevation before 91, a point inside the paths, and a seed after 98.
bool Hatch::load_data_tag(std::size_t subclass, const Tag& tag) {
    if (subclass != TYPE_SUB) {
        // a file without markers: everything that is not a common attribute is the hatch's
        if (subclass >= TYPE_SUB || schema().first_with_code(1, tag.code) || tag.code == 100) return false;
    }
    if (_phase == Phase::Paths) {
        if (!ends_paths(tag.code)) {
            _raw_paths.push_back(tag);
            return true;
        }
        // The tag that ends a section is not used up here. It falls through to the tests below,
        // since it may open the next section, as 78 does.
        _phase = Phase::None;
    } else if (_phase == Phase::Pattern) {
        if (is_pattern_code(tag.code)) {
            _raw_pattern.push_back(tag);
            return true;
        }
        _phase = Phase::None;
    } else if (_phase == Phase::Seeds) {
        if (tag.code == 10) {
            seeds.push_back(p2(tag));
            return true;
        }
        _phase = Phase::None;
    }
    // The count itself is dropped. Only the first 91 opens the paths.
    if (tag.code == 91 && !_paths_seen) {
        _paths_seen = true;
        _phase = Phase::Paths;
        return true;
    }
    if (tag.code == 78) {
        _phase = Phase::Pattern;
        return true;
    }
    if (tag.code == 98) {
        _phase = Phase::Seeds;
        return true;
    }
    // A gradient colour is a 463 with its 63 and 421.
    const bool gradient_colour = !gradient.empty() && (tag.code == 421 || (tag.code == 63 && gradient.back().code == 463));
    // Kept raw and in order, because the colour test looks at the tag just before. A 63 not
    // directly behind a 463 is left to the attributes, such as fill_color of MPOLYGON.
    if ((tag.code >= 450 && tag.code <= 470) || gradient_colour) {
        gradient.push_back(tag);
        return true;
    }
    return false;
}

// Replaces paths and pattern_lines with what the collected tags hold, then empties the buffers.
// Seeds and gradient need no step here, as load_data_tag fills them directly.
void Hatch::loaded() {
    paths = PathReader(_raw_paths).read();
    pattern_lines = read_pattern(_raw_pattern);
    _raw_paths.clear();
    _raw_paths.shrink_to_fit();
    _raw_pattern.clear();
    _raw_pattern.shrink_to_fit();
    _phase = Phase::Done;
}

void Hatch::export_data(std::size_t subclass, Tags& out, const WriteContext& ctx) const {
    if (subclass != TYPE_SUB) return;
    const Schema& s = schema();
    // value() throws if the name is unknown, so a schema used with this class must define both
    // attributes.
    const std::size_t after_assoc = s.index_of("associative").value();
    const std::size_t after_double = s.index_of("pattern_double").value();
    const bool hatch = dxftype() == "HATCH";
    const std::size_t last = s.attrs().size() - 1;
    catalogue_detail::write_subclass(*this, out, ctx, subclass, [&](std::size_t i) {
        if (i == after_assoc) {
            out.push_back(int_tag(91, static_cast<std::int64_t>(paths.size())));
            for (const HatchPath& p : paths) write_path(p, out);
        } else if (i == after_double) {
            // A solid hatch without lines gets no 78 at all; a non-solid one gets it even with a
            // count of 0.
            if (!is_solid() || !pattern_lines.empty()) {
                out.push_back(int_tag(78, static_cast<std::int64_t>(pattern_lines.size())));
                for (const PatternLine& l : pattern_lines) {
                    out.push_back(double_tag(53, l.angle));
                    out.push_back(double_tag(43, l.base.x));
                    out.push_back(double_tag(44, l.base.y));
                    out.push_back(double_tag(45, l.offset.x));
                    out.push_back(double_tag(46, l.offset.y));
                    out.push_back(int_tag(79, static_cast<std::int64_t>(l.dashes.size())));
                    for (double d : l.dashes) out.push_back(double_tag(49, d));
                }
            }
        }
        // The closing data goes behind whichever attribute is last, pixel_size for HATCH and
        // degenerate_count for MPOLYGON. Only HATCH writes seeds.
        if (i == last) {
            if (hatch) {
                out.push_back(int_tag(98, static_cast<std::int64_t>(seeds.size())));
                for (const Vec2& p : seeds) out.push_back(point2(10, p));
            }
            out.insert(out.end(), gradient.begin(), gradient.end());
        }
    });
}

} // namespace pelmio::dxf
