#include "dxf/text/font_engine.h"

#include <atomic>
#include <mutex>
#include <string_view>

#include "dxf/text/code_points.h"
#include "dxf/text/font_manager.h"

namespace pelmio::dxf {

namespace {

/// Lower-case Latin letters that stop at the x height.
bool is_short_lower(char32_t cp) {
    // The listed letters rise above the x height; g, p, q and y are not among them and count as
    // short.
    return cp >= U'a' && cp <= U'z' && std::u32string_view(U"bdfhijklt").find(cp) == std::u32string_view::npos;
}

} // namespace

void GlyphOutline::move_to(Vec2 p) {
    verbs.push_back(Verb::MOVE);
    points.push_back(p);
}

void GlyphOutline::line_to(Vec2 p) {
    verbs.push_back(Verb::LINE);
    points.push_back(p);
}

void GlyphOutline::cubic_to(Vec2 c1, Vec2 c2, Vec2 end) {
    verbs.push_back(Verb::CUBIC);
    points.insert(points.end(), {c1, c2, end});
}

// k walks the points in step with the verbs: one for MOVE or LINE, three for CUBIC. A point at x
// 0.5 with scale 2 and glyph x 10 lands at 11. A glyph without an outline gives an empty path.
Path placed_glyph_path(const PlacedGlyph& glyph, const Matrix44* m) {
    Path path;
    if (!glyph.outline) return path;
    const GlyphOutline& o = *glyph.outline;
    const double s = glyph.scale, x = glyph.x;
    auto at = [&](std::size_t i) { return Vec3{x + o.points[i].x * s, o.points[i].y * s, 0.0}; };
    bool first = true;
    std::size_t k = 0;
    for (const GlyphOutline::Verb v : o.verbs) {
        switch (v) {
        case GlyphOutline::Verb::MOVE:
            if (first) path = Path(at(k));
            else {
                // Outlines store no closing verb, so the next MOVE ends the contour before it.
                path.close();
                path.move_to(at(k));
            }
            first = false;
            ++k;
            break;
        case GlyphOutline::Verb::LINE: path.line_to(at(k++)); break;
        case GlyphOutline::Verb::CUBIC:
            // curve4_to is given the end point first, while the outline stores it after both
            // controls.
            path.curve4_to(at(k + 2), at(k), at(k + 1));
            k += 3;
            break;
        }
    }
    // The last contour has no MOVE after it and is closed here.
    if (!path.empty()) path.close();
    return m ? path.transformed(*m) : path;
}

std::optional<std::vector<PlacedGlyph>> FontEngine::glyph_run(const FontFace&, std::string_view, double) const {
    return std::nullopt;
}

FontFace FontEngine::glyph_face(const FontFace& face, char32_t cp) const {
    if (has_glyph(face, cp)) return face;
    // The fallback face is returned without asking whether it has the glyph.
    return font_manager().fallback_face();
}

// A cap of 0.7 gives an em of 1, with x height 0.5, ascender 0.86 and descender 0.14; the last two
// add up to the em.
FontMetrics StandInFontEngine::metrics(const FontFace&, double cap) const {
    const double em = cap * CAP_TO_EM;
    return {cap, 0.5 * em, 0.86 * em, 0.14 * em};
}

double StandInFontEngine::em_advance(char32_t cp) {
    if (text::is_zero_width(cp)) return 0.0;
    return text::is_cjk(cp) ? 1.0 : 0.5;
}

double StandInFontEngine::advance(const FontFace&, std::string_view s, double cap) const {
    double total = 0.0;
    std::size_t pos = 0;
    while (pos < s.size()) total += em_advance(text::next_code_point(s, pos));
    return total * cap * CAP_TO_EM;
}

std::vector<Path> StandInFontEngine::glyph_paths(const FontFace& face, std::string_view s, double cap) const {
    std::vector<Path> glyphs;
    const FontMetrics m = metrics(face, cap);
    const double em = cap * CAP_TO_EM;
    double x = 0.0;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const char32_t cp = text::next_code_point(s, pos);
        const double adv = em_advance(cp) * em;
        // White space draws no box but still moves x below.
        if (adv > 0.0 && !text::is_space(cp)) {
            const bool wide = text::is_cjk(cp);
            const bool descends = cp == U'g' || cp == U'j' || cp == U'p' || cp == U'q' || cp == U'y';
            // At cap 0.7 a leading "g" has advance 0.5, so its box spans x 0.05 to 0.45 and y
            // -0.14 to 0.5.
            const double y0 = (wide || descends) ? -m.descender : 0.0;
            const double y1 = wide ? m.ascender : (is_short_lower(cp) ? m.x_height : m.cap_height);
            const double x0 = x + 0.1 * adv;
            const double x1 = x + 0.9 * adv;
            Path box(Vec3{x0, y0, 0.0});
            box.line_to({x1, y0, 0.0});
            box.line_to({x1, y1, 0.0});
            box.line_to({x0, y1, 0.0});
            box.close();
            glyphs.push_back(std::move(box));
        }
        x += adv;
    }
    return glyphs;
}

bool StandInFontEngine::has_glyph(const FontFace&, char32_t cp) const {
    return cp < 0xD800 || cp > 0xDFFF;
}

namespace {

// Lets font_engine() read without the lock; engine_owner keeps the object alive.
std::atomic<const FontEngine*> registered_engine{nullptr};
std::mutex registration_lock;
std::unique_ptr<FontEngine> engine_owner;

} // namespace

bool register_font_engine(std::unique_ptr<FontEngine> engine) {
    // A null engine is refused without using up the single registration.
    if (!engine) return false;
    std::lock_guard lock(registration_lock);
    if (registered_engine.load()) return false;
    engine_owner = std::move(engine);
    // Published only after the owner is set, so a reader that sees the pointer sees a complete
    // engine.
    registered_engine.store(engine_owner.get());
    return true;
}

const FontEngine& font_engine() {
    if (const FontEngine* engine = registered_engine.load()) return *engine;
    static const StandInFontEngine stand_in;
    return stand_in;
}

} // namespace pelmio::dxf
