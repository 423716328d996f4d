/*
 * Places one-line TEXT in space and measures laid-out lines. layout_text splits the content into
 * spans, settles height, width factor and anchor, then builds one line whose runs follow each
 * other along its baseline. The glyph functions carry the engine's outlines through each run's
 * matrix into the line frame, and outline joins them with the advance boxes and maps the corners
 * to WCS. measured_insert goes through the same layout, so a stored insert point agrees with what
 * is drawn.
 */
#include "dxf/text/text_layout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dxf/math/angles.h"
#include "dxf/math/bbox.h"
#include "dxf/math/ocs.h"
#include "dxf/text/code_points.h"
#include "dxf/text/plain_text.h"

namespace pelmio::dxf {

namespace {


// Decoration strokes relative to the cap height of their run.
constexpr double UNDERLINE_Y = -0.2;
// Above 1, so that the stroke clears the cap tops: at a cap height of 2.5 it lies at 3.0.
constexpr double OVERLINE_Y = 1.2;
constexpr double STRIKE_Y = 0.5;

} // namespace

// A glyph point (x, y) goes to (width_factor * x + tan(oblique) * y, y) and then moves by the
// run's position. With 15 degrees a point at height 1 shifts right by about 0.27, while the
// baseline stays put. The width factor does not scale the slant.
Matrix44 TextRun::matrix() const {
    const double slant = std::tan(oblique * DEG);
    return Matrix44::ucs({width_factor, 0.0, 0.0}, {slant, 1.0, 0.0}, Z_AXIS, Vec3{position, 0.0});
}

std::string TextLine::text() const {
    std::string out;
    for (const TextRun& run : runs) out += run.text;
    return out;
}

// A line without runs counts as blank too, since all_of holds for an empty range.
bool TextLine::is_blank() const {
    return std::all_of(runs.begin(), runs.end(), [](const TextRun& run) { return text::is_blank(run.text); });
}

// Needs position, advance and height of each run to be final. Strokes are appended without a check
// for earlier ones, so a second call on the same line doubles them. Neighbouring runs get separate
// strokes, which meet where one run's advance ends at the next one's position.
void add_decorations(TextLine& line) {
    for (const TextRun& run : line.runs) {
        const Vec2 a = run.position;
        const Vec2 b = run.position + Vec2{run.advance, 0.0};
        if (run.underline) line.strokes.push_back({a + Vec2{0, UNDERLINE_Y * run.height}, b + Vec2{0, UNDERLINE_Y * run.height}});
        if (run.overline) line.strokes.push_back({a + Vec2{0, OVERLINE_Y * run.height}, b + Vec2{0, OVERLINE_Y * run.height}});
        if (run.strike) line.strokes.push_back({a + Vec2{0, STRIKE_Y * run.height}, b + Vec2{0, STRIKE_Y * run.height}});
    }
}

TextLayout layout_text(const TextParams& p, const FontEngine& engine) {
    TextLayout layout;
    layout.face = p.face;
    const std::vector<TextSpan> spans = text_spans(p.text);

    double height = p.height;
    // A zero or negative factor would collapse or mirror the glyphs, so it reads as 1.
    double width_factor = p.width_factor > 0.0 ? p.width_factor : 1.0;
    auto natural_advance = [&](double h, double wf) {
        double total = 0.0;
        for (const TextSpan& span : spans) total += engine.advance(p.face, span.text, h) * wf;
        return total;
    };
    double advance = natural_advance(height, width_factor);

    const OCS ocs(p.extrusion);
    const Vec3 insert_wcs = ocs.to_wcs(p.insert);
    Vec3 anchor = insert_wcs;
    Vec3 x_axis = ocs.angle_to_wcs_direction(p.rotation);
    Vec2 offset;  // the anchor in the line frame

    const bool two_points = (p.halign == 3 || p.halign == 5) && p.align_point;
    // Without an alignment point the end falls on the insert, which makes the span length zero.
    const Vec3 end_wcs = p.align_point ? ocs.to_wcs(*p.align_point) : insert_wcs;
    const double span_length = (end_wcs - insert_wcs).magnitude();
    // Both lengths must be positive: one divides the axis, the other the scale. Otherwise the text
    // keeps its own height, width and rotation and starts at the insert.
    if (two_points && span_length > 0.0 && advance > 0.0) {
        // Aligned keeps the proportions and scales the height; fit keeps the
        // height and stretches the width.
        x_axis = (end_wcs - insert_wcs) / span_length;
        // Points 10 apart and a natural advance of 4 give 2.5: an aligned height of 2 becomes 5, a
        // fit width factor of 1 becomes 2.5.
        const double scale = span_length / advance;
        if (p.halign == 3) height *= scale; else width_factor *= scale;
        advance = span_length;
        anchor = insert_wcs;
    } else if (!(p.halign == 0 && p.valign == 0) && !(p.halign == 3 || p.halign == 5)) {
        if (p.align_point) anchor = end_wcs;
        const FontMetrics m = engine.metrics(p.face, height);
        switch (p.halign) {
        case 1: case 4: offset.x = advance / 2.0; break;
        case 2: offset.x = advance; break;
        default: break;
        }
        // Middle takes the point halfway between descender and cap top and ignores valign. With a
        // cap height of 10 and a descender of 2 the text reaches from -2 to 10, so the offset is
        // 4.
        if (p.halign == 4) {
            offset.y = (m.cap_height - m.descender) / 2.0;
        } else {
            switch (p.valign) {
            case 1: offset.y = -m.descender; break;
            case 2: offset.y = m.cap_height / 2.0; break;
            case 3: offset.y = m.cap_height; break;
            default: break;
            }
        }
    }

    // Taken from the unmirrored x axis; after the backward flip the cross product would turn y
    // over as well.
    Vec3 y_axis = ocs.uz().cross(x_axis).normalized();
    x_axis = x_axis.normalized();
    if (p.backward) x_axis = -x_axis;
    if (p.upside_down) y_axis = -y_axis;
    // Backward text runs against the span, so it has to start at the far point to cover the same
    // stretch.
    if (two_points && p.backward && span_length > 0.0) anchor = end_wcs;

    TextLine line;
    line.frame.x_axis = x_axis;
    line.frame.y_axis = y_axis;
    // Uses the mirrored axes, so the anchor keeps its place within the text and the glyphs turn
    // over around it.
    line.frame.origin = anchor - x_axis * offset.x - y_axis * offset.y;
    line.cap_height = height;
    double x = 0.0;
    for (const TextSpan& span : spans) {
        TextRun run;
        run.text = span.text;
        run.face = p.face;
        run.height = height;
        run.position = {x, 0.0};
        run.width_factor = width_factor;
        run.oblique = p.oblique;
        // Measured again because aligned text may have changed the height since the first
        // measurement.
        run.advance = engine.advance(p.face, span.text, height) * width_factor;
        run.underline = span.underline;
        run.overline = span.overline;
        x += run.advance;
        line.runs.push_back(std::move(run));
    }
    line.advance = x;
    add_decorations(line);
    // Content that leaves no spans, such as switches alone, gives no line and leaves the metrics
    // at their defaults.
    if (!line.runs.empty()) {
        layout.lines.push_back(std::move(line));
        layout.metrics = engine.metrics(p.face, height);
    }
    return layout;
}

std::vector<Path> line_glyph_paths(const TextLine& line, const FontEngine& engine) {
    std::vector<Path> out;
    for (const TextRun& run : line.runs) {
        const Matrix44 m = run.matrix();
        // The engine is asked for outlines at the run's height only; width factor and slant come
        // from the matrix, and applying them elsewhere too would count them twice.
        for (const Path& glyph : engine.glyph_paths(run.face, run.text, run.height))
            out.push_back(glyph.transformed(m));
    }
    return out;
}

BoundingBox line_glyph_extents(const TextLine& line, const FontEngine& engine) {
    BoundingBox box;
    for (const Path& glyph : line_glyph_paths(line, engine)) box.extend(glyph.bbox());
    return box;
}

std::vector<Vec3> outline(const TextLayout& layout, const FontEngine& engine) {
    return outline(layout, [&engine](const TextLine& line) { return line_glyph_extents(line, engine); });
}

// Works in the frame of the first line. With lines at y 0 and -5, a cap height of 3 and a
// descender of 1, the box reaches from -6 to 3 before glyphs widen it. A blank line among others
// still adds its advance box.
std::vector<Vec3> outline(const TextLayout& layout, const std::function<BoundingBox(const TextLine&)>& glyph_extents) {
    if (layout.lines.empty()) return {};
    if (std::all_of(layout.lines.begin(), layout.lines.end(), [](const TextLine& l) { return l.is_blank(); }))
        return {};
    const TextFrame& first = layout.lines.front().frame;
    const double top = layout.metrics.cap_height;
    const double bottom = -layout.metrics.descender;
    BoundingBox box;
    for (const TextLine& line : layout.lines) {
        const Vec2 d = first.to_local(line.frame.origin);
        box.extend(Vec3{d.x, d.y + bottom, 0.0});
        box.extend(Vec3{d.x + line.advance, d.y + top, 0.0});
        if (line.is_blank()) continue;
        // The glyphs of a line are in its own frame; the lines of one text
        // share their orientation, so a shift carries them over.
        const BoundingBox extent = glyph_extents(line);
        if (!extent.has_data()) continue;
        box.extend(extent.extmin() + Vec3{d, 0.0});
        box.extend(extent.extmax() + Vec3{d, 0.0});
    }
    if (!box.has_data()) return {};
    const Vec2 lo = box.extmin().xy();
    const Vec2 hi = box.extmax().xy();
    // Corners are mapped one by one, so rotated or mirrored text keeps its order as seen from the
    // text.
    return {first.to_wcs(lo), first.to_wcs({hi.x, lo.y}), first.to_wcs(hi), first.to_wcs({lo.x, hi.y})};
}

std::optional<Vec3> start_point(const TextLayout& layout) {
    if (layout.lines.empty() || layout.lines.front().is_blank()) return std::nullopt;
    return layout.lines.front().frame.origin;
}

// For centred baseline text with an advance of 4, no rotation and an alignment point at (10, 5),
// the layout starts at (8, 5), and that is the insert returned.
Vec3 measured_insert(const TextParams& params, const FontEngine& engine) {
    const std::optional<Vec3> start = start_point(layout_text(params, engine));
    if (!start) return params.align_point.value_or(params.insert);
    return OCS(params.extrusion).from_wcs(*start);
}

} // namespace pelmio::dxf
