/*
 * Converts between the nine anchor keys and DXF alignment values, and measures texts by laying
 * them out with the drawing front end's own parameters. A text not yet placed is measured by
 * building a temporary entity that joins no layout and passing it through the same path as a
 * stored one: layout_of, then outline or start_point. Glyph extents are shared between calls in a
 * cache guarded by a mutex. Failures while measuring are logged and become an empty result, so
 * callers need a fallback position. For stored texts, sync_insert and restore_insert form a pair
 * for doing and undoing.
 */
#include "core/text/text_anchor.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <unordered_map>

#include "core/base/log.h"
#include "dxf/draw/text_params.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/entities/types.h"
#include "dxf/model/type_ids.h"
#include "dxf/text/mtext_layout.h"
#include "dxf/text/text_layout.h"

namespace pelmio::text_anchor {

// BL must stay first, because anchor_by_key falls back to the first row. No row has valign 1 or a
// halign above 2, so anchor_of finds no key for such texts.
const std::array<Anchor, 9> ANCHORS = {{
    {"BL", "左下", 0, 0, 7},
    {"BC", "中下", 1, 0, 8},
    {"BR", "右下", 2, 0, 9},
    {"ML", "左中", 0, 2, 4},
    {"MC", "中央", 1, 2, 5},
    {"MR", "右中", 2, 2, 6},
    {"TL", "左上", 0, 3, 1},
    {"TC", "中上", 1, 3, 2},
    {"TR", "右上", 2, 3, 3},
}};

const std::array<std::array<std::string_view, 3>, 3> GRID = {{
    {"TL", "TC", "TR"},
    {"ML", "MC", "MR"},
    {"BL", "BC", "BR"},
}};

namespace {

namespace ids = dxf::type_ids;

const Anchor& anchor_by_key(std::string_view normalized) {
    for (const Anchor& a : ANCHORS)
        if (a.key == normalized) return a;
    return ANCHORS[0];
}

bool is_text_kind(dxf::TypeId t) { return t == ids::TEXT || t == ids::ATTRIB || t == ids::ATTDEF; }

// Glyph outlines are the costly part of an outline and the index outlines
// every text of a drawing when it opens, so the extents of each run's glyphs
// are kept at cap height 1 per engine, face and string and scaled: outlines
// grow linearly with the cap height and the width factor. A slanted run is
// outlined afresh, since the box of slanted glyphs is not the slanted box.
constexpr std::size_t EXTENTS_MAX = 16384;

// A function-local static is initialised once even when two threads arrive together, so the lock
// is usable from the first call.
std::mutex& extents_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::unordered_map<std::string, dxf::BoundingBox>& extents_cache() {
    static std::unordered_map<std::string, dxf::BoundingBox> cache;
    return cache;
}

// The separator keeps field boundaries distinct: file "ab" with family "c" must not share a key
// with file "a" and family "bc". The engine is told apart by its address alone. The text comes
// last, so its own characters cannot shift another field.
std::string extents_key(const dxf::FontEngine& engine, const dxf::FontFace& face, std::string_view text) {
    char head[64];
    std::snprintf(head, sizeof head, "%p|%d|%d%d|", static_cast<const void*>(&engine), face.weight, face.italic,
                  face.bold);
    std::string key(head);
    key.reserve(key.size() + face.file.size() + face.family.size() + face.style.size() + text.size() + 3);
    key += face.file;
    key += '\x1f';
    key += face.family;
    key += '\x1f';
    key += face.style;
    key += '\x1f';
    key += text;
    return key;
}

dxf::BoundingBox unit_extents(const dxf::FontEngine& engine, const dxf::FontFace& face, std::string_view text) {
    std::string key = extents_key(engine, face, text);
    {
        std::lock_guard lock(extents_mutex());
        auto& cache = extents_cache();
        // The box is copied out while the lock is held, since another thread may clear the cache
        // right afterwards.
        if (auto it = cache.find(key); it != cache.end()) return it->second;
    }
    dxf::BoundingBox box;
    // Outlining runs without the lock so that a slow glyph does not hold up other threads. Two
    // threads may miss the same key and both do the work; emplace then keeps the first entry, and
    // each caller returns its own box.
    for (const dxf::Path& glyph : engine.glyph_paths(face, text, 1.0)) box.extend(glyph.bbox());
    std::lock_guard lock(extents_mutex());
    auto& cache = extents_cache();
    // A full cache is emptied as a whole, with no tracking of recent use; the dropped entries are
    // simply measured again when needed.
    if (cache.size() >= EXTENTS_MAX) cache.clear();
    cache.emplace(std::move(key), box);
    return box;
}

dxf::BoundingBox run_extents(const dxf::TextRun& run, const dxf::FontEngine& engine) {
    dxf::BoundingBox box;
    // Written as a negation so that a NaN height also takes this path and never reaches the
    // scaling below.
    if (std::abs(run.oblique) > 1e-12 || !(run.height > 0)) {
        const dxf::Matrix44 m = run.matrix();
        for (const dxf::Path& glyph : engine.glyph_paths(run.face, run.text, run.height))
            box.extend(glyph.transformed(m).bbox());
        return box;
    }
    const dxf::BoundingBox unit = unit_extents(engine, run.face, run.text);
    // A run without glyph outlines, such as blanks, has no corners to scale and adds nothing to
    // the line's box.
    if (!unit.has_data()) return box;
    // The width factor stretches x only. With height 5 and factor 0.8, sx is 4 and sy is 5, so a
    // unit box from (0.1, 0) to (0.7, 1) at position (10, 0) becomes (10.4, 0) to (12.8, 5).
    const double sx = run.height * run.width_factor, sy = run.height;
    box.extend(dxf::Vec3{unit.extmin().x * sx + run.position.x, unit.extmin().y * sy + run.position.y, 0.0});
    box.extend(dxf::Vec3{unit.extmax().x * sx + run.position.x, unit.extmax().y * sy + run.position.y, 0.0});
    return box;
}

dxf::BoundingBox cached_line_extents(const dxf::TextLine& line, const dxf::FontEngine& engine) {
    dxf::BoundingBox box;
    for (const dxf::TextRun& run : line.runs) box.extend(run_extents(run, engine));
    return box;
}

/// The entity laid out as the front end draws it; nothing when nothing is drawn.
std::optional<dxf::TextLayout> layout_of(const dxf::Entity& e) {
    const dxf::TypeId type = e.type_id();
    if (type != ids::MTEXT && !is_text_kind(type)) return std::nullopt;
    const dxf::FontFace face = dxf::text_face(e.doc(), e);
    if (type == ids::MTEXT) {
        const std::optional<dxf::MTextParams> params = dxf::drawn_mtext_params(e, face);
        if (!params) return std::nullopt;
        return dxf::layout_mtext(*params, dxf::font_engine());
    }
    const std::optional<dxf::TextParams> params = dxf::drawn_text_params(e, face);
    if (!params) return std::nullopt;
    return dxf::layout_text(*params, dxf::font_engine());
}

void log_failure(const char* what, const std::exception& e) {
    log_line("text", std::string(what) + ": " + e.what());
}

dxf::Vec3 at(dxf::Vec2 p) { return {p.x, p.y, 0.0}; }

/// A TEXT bound to the drawing (for its styles) but added to no layout.
dxf::EntityPtr virtual_text(dxf::Document& doc, std::string_view text, double height, double rotation,
                            const Anchor& anchor, dxf::Vec2 point, const std::optional<std::string>& style,
                            std::optional<double> width_factor) {
    dxf::EntityPtr e = doc.new_entity("TEXT");
    e->set("text", std::string(text));
    e->set("height", height);
    e->set("rotation", rotation);
    e->set("insert", at(point));
    e->set("halign", static_cast<std::int64_t>(anchor.halign));
    e->set("valign", static_cast<std::int64_t>(anchor.valign));
    // The default pair (0, 0) is placed by its insert point alone. Any other pair needs the
    // alignment point as well, the same split text_attribs makes in what it returns.
    if (anchor.halign != 0 || anchor.valign != 0) e->set("align_point", at(point));
    if (style) e->set("style", *style);
    if (width_factor) e->set("width", *width_factor);
    return e;
}

dxf::EntityPtr virtual_mtext(dxf::Document& doc, std::string_view text, double height, double rotation,
                             const Anchor& anchor, dxf::Vec2 point, const std::optional<std::string>& style) {
    dxf::EntityPtr e = doc.new_entity("MTEXT");
    e->set("insert", at(point));
    e->set("char_height", height);
    e->set("rotation", rotation);
    e->set("attachment_point", static_cast<std::int64_t>(anchor.attachment));
    if (style) e->set("style", *style);
    // Content goes through the MText object's own setter; the plain attribute is used only if the
    // entity is not of that class.
    if (auto* mt = dynamic_cast<dxf::MText*>(e.get())) mt->set_text(text);
    else e->set("text", std::string(text));
    return e;
}

std::vector<dxf::Vec2> flat(const std::vector<dxf::Vec3>& corners) {
    std::vector<dxf::Vec2> out;
    out.reserve(corners.size());
    for (const dxf::Vec3& p : corners) out.emplace_back(p.x, p.y);
    return out;
}

// Handles ASCII blanks and letters by hand, so the result does not depend on the locale; the
// anchor keys are plain ASCII capitals.
std::string trimmed_upper(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

} // namespace

// " tc " becomes "TC", while "XX" or an absent key becomes "BL" for a TEXT and "TL" for an MTEXT.
// The result is therefore a key found in ANCHORS, which anchor_by_key relies on.
std::string normalize(std::optional<std::string_view> key, bool mtext) {
    if (key) {
        const std::string k = trimmed_upper(*key);
        for (const Anchor& a : ANCHORS)
            if (a.key == k) return k;
    }
    return default_for(mtext);
}

std::string default_for(bool mtext) { return std::string(mtext ? DEFAULT_MTEXT : DEFAULT_TEXT); }

std::string label(std::optional<std::string_view> key, bool mtext) {
    return std::string(anchor_by_key(normalize(key, mtext)).label);
}

// An unknown or absent key counts as the default too, because it is normalised first.
bool is_default(std::optional<std::string_view> key, bool mtext) { return normalize(key, mtext) == default_for(mtext); }

dxf::DxfAttribs text_attribs(dxf::Document& doc, std::string_view text, double height, double rotation,
                             std::optional<std::string_view> key, dxf::Vec2 point, std::optional<std::string> style,
                             std::optional<double> width_factor) {
    const std::string k = normalize(key, false);
    dxf::DxfAttribs out;
    if (k == DEFAULT_TEXT) {
        out["insert"] = at(point);
        return out;
    }
    const Anchor& anchor = anchor_by_key(k);
    // Stays at the clicked point if measuring yields nothing, so the attributes are complete
    // either way.
    dxf::Vec3 start = at(point);
    try {
        const dxf::EntityPtr e = virtual_text(doc, text, height, rotation, anchor, point, style, width_factor);
        if (const std::optional<dxf::Vec2> s = start_point(*e)) start = at(*s);
    } catch (const std::exception& e) {
        // start_point logs and swallows its own errors, so this catch serves failures while the
        // temporary entity is being built, for example when an attribute is refused.
        log_failure("a new text could not be measured", e);
    }
    out["insert"] = start;
    out["align_point"] = at(point);
    out["halign"] = static_cast<std::int64_t>(anchor.halign);
    out["valign"] = static_cast<std::int64_t>(anchor.valign);
    return out;
}

dxf::DxfAttribs mtext_attribs(std::optional<std::string_view> key, dxf::Vec2 point) {
    const std::string k = normalize(key, true);
    dxf::DxfAttribs out;
    out["insert"] = at(point);
    if (k != DEFAULT_MTEXT) out["attachment_point"] = static_cast<std::int64_t>(anchor_by_key(k).attachment);
    return out;
}

std::vector<dxf::Vec2> ghost_outline(dxf::Document& doc, std::string_view text, double height, double rotation,
                                     std::optional<std::string_view> key, bool mtext, std::optional<std::string> style) {
    try {
        const Anchor& anchor = anchor_by_key(normalize(key, mtext));
        // Anchoring at the origin makes the resulting corners offsets, which the caller can add to
        // any cursor position.
        const dxf::EntityPtr e = mtext ? virtual_mtext(doc, text, height, rotation, anchor, {0, 0}, style)
                                       : virtual_text(doc, text, height, rotation, anchor, {0, 0}, style, std::nullopt);
        return outline(*e);
    } catch (const std::exception& e) {
        log_failure("the outline of a new text could not be measured", e);
        return {};
    }
}

std::vector<dxf::Vec2> outline(const dxf::Entity& text) {
    try {
        const std::optional<dxf::TextLayout> layout = layout_of(text);
        if (!layout) return {};
        const dxf::FontEngine& engine = dxf::font_engine();
        // The layout asks this callback for the extents of each line, which is where the cached
        // glyph boxes replace fresh outlining.
        return flat(dxf::outline(*layout, [&engine](const dxf::TextLine& line) {
            return cached_line_extents(line, engine);
        }));
    } catch (const std::exception& e) {
        log_failure("a text could not be outlined", e);
        return {};
    }
}

std::optional<dxf::Vec2> start_point(const dxf::Entity& text) {
    // Checked before the layout, since layout_of would also accept MTEXT and the attribute kinds.
    if (text.type_id() != ids::TEXT) return std::nullopt;
    try {
        const std::optional<dxf::TextLayout> layout = layout_of(text);
        if (!layout) return std::nullopt;
        const std::optional<dxf::Vec3> start = dxf::start_point(*layout);
        if (!start) return std::nullopt;
        return start->xy();
    } catch (const std::exception& e) {
        log_failure("the start of a text could not be measured", e);
        return std::nullopt;
    }
}

bool is_point_anchored(const dxf::Entity& text) {
    if (text.type_id() != ids::TEXT) return false;
    const dxf::keys::TextKeys& k = dxf::keys::text;
    const std::int64_t halign = text.get_int(k.HALIGN, 0), valign = text.get_int(k.VALIGN, 0);
    if (halign == 0 && valign == 0) return false;
    // Aligned (3) and fit (5) texts are stretched between two points, so no single point anchors
    // them. Middle (4) passes this test, so sync_insert handles it although anchor_of has no key
    // for it.
    if (valign == 0 && (halign == 3 || halign == 5)) return false;
    return text.has(k.ALIGN_POINT);
}

std::optional<std::string> anchor_of(const dxf::Entity& text) {
    try {
        if (text.type_id() == ids::MTEXT) {
            // An MTEXT that stores no attachment point is read as 1, which is TL.
            const std::int64_t attachment = text.get_int(dxf::keys::mtext.ATTACHMENT_POINT, 1);
            for (const Anchor& a : ANCHORS)
                if (a.attachment == attachment) return std::string(a.key);
            return std::nullopt;
        }
        if (text.type_id() != ids::TEXT) return std::nullopt;
        const std::int64_t halign = text.get_int(dxf::keys::text.HALIGN, 0);
        const std::int64_t valign = text.get_int(dxf::keys::text.VALIGN, 0);
        // A pair other than (0, 0) without a stored alignment point gets no key, even if the pair
        // is in the table. The pair (0, 0) needs no such point and matches BL.
        if ((halign != 0 || valign != 0) && !is_point_anchored(text)) return std::nullopt;
        for (const Anchor& a : ANCHORS)
            if (a.halign == halign && a.valign == valign) return std::string(a.key);
    } catch (const std::exception& e) {
        log_failure("the anchor of a text could not be read", e);
    }
    return std::nullopt;
}

std::optional<dxf::Vec2> anchor_point(const dxf::Entity& text) {
    try {
        const dxf::TypeId type = text.type_id();
        if (type != ids::MTEXT && !is_text_kind(type)) return std::nullopt;
        // is_point_anchored answers false for every kind but TEXT, so ATTRIB and ATTDEF reach the
        // insert point below whatever their alignment is.
        if (is_point_anchored(text)) return text.get_point(dxf::keys::text.ALIGN_POINT).xy();
        return text.get_point(type == ids::MTEXT ? dxf::keys::mtext.INSERT : dxf::keys::text_keys(type).INSERT).xy();
    } catch (const std::exception& e) {
        log_failure("the anchor point of a text could not be read", e);
        return std::nullopt;
    }
}

// Call this after a change to content, height or font, and keep the answer: restore_insert takes
// it to undo the write. Every test comes before the single set, so an empty answer from them means
// the entity is untouched.
std::optional<dxf::Vec3> sync_insert(dxf::Entity& text) {
    try {
        if (!is_point_anchored(text)) return std::nullopt;
        const dxf::keys::TextKeys& k = dxf::keys::text;
        if (text.has(k.EXTRUSION)) {
            const dxf::Vec3 z = text.get_point(k.EXTRUSION);
            // With an extrusion along +Z the entity's own axes match the world's, so the measured
            // start can be stored unchanged. (0, 0, 1) passes and (0, 0, -1) is left alone. The
            // negated form also turns away NaN components.
            if (!(std::abs(z.x) <= 1e-9 && std::abs(z.y) <= 1e-9 && z.z > 0)) return std::nullopt;
        }
        if (text.get_int(k.TEXT_GENERATION_FLAG, 0) != 0) return std::nullopt;
        const std::optional<dxf::Vec2> start = start_point(text);
        if (!start) return std::nullopt;
        const dxf::Vec3 old = text.get_point(k.INSERT);
        // A start that has moved less than 1e-9 on both axes is not written, so a second call on
        // an unchanged text normally answers nothing and gives undo nothing to restore.
        if (std::abs(old.x - start->x) < 1e-9 && std::abs(old.y - start->y) < 1e-9) return std::nullopt;
        // The measured start is two-dimensional, so the elevation has to come from the old insert
        // point.
        text.set("insert", dxf::Vec3{start->x, start->y, old.z});
        return old;
    } catch (const std::exception& e) {
        log_failure("the start of a text could not be written", e);
        return std::nullopt;
    }
}

// Only the insert point needs restoring, because sync_insert leaves the alignment point as it was.
void restore_insert(dxf::Entity& text, const std::optional<dxf::Vec3>& old_insert) {
    if (!old_insert) return;
    try {
        text.set("insert", *old_insert);
    } catch (const std::exception& e) {
        log_failure("the old insert point of a text could not be written back", e);
    }
}

} // namespace pelmio::text_anchor
