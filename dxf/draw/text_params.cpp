/*
 * Reads text entities into the values the layout code needs. `text_face` goes from the entity's
 * style name to the STYLE row and on to a face; the two parameter readers take a face from the
 * caller and copy the entity's attributes with a fallback for each number. They return nothing
 * when there is no text or no positive height, so callers must test the result before using it.
 */
#include "dxf/draw/text_params.h"

#include <iostream>

#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/tables.h"
#include "dxf/draw/frontend_parts.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/entities/types.h"
#include "dxf/named/table_rows.h"
#include "dxf/text/face_cache.h"

namespace pelmio::dxf {

using namespace frontend_detail;

StyleInfo style_info(const TableRow& row) {
    if (row.type_id() != type_ids::STYLE) return {};
    // `TextStyle` wraps a mutable row, hence the cast; the row is only read.
    return TextStyle(const_cast<TableRow&>(row)).style_info();
}

FontFace text_face(const Document* doc, const Entity& text) {
    if (!doc) return font_manager().default_face();
    try {
        const TypeId t = text.type_id();
        // MTEXT has a key set of its own, which `text_keys` does not cover: it would return the
        // TEXT keys.
        const std::string style(text.get_text(t == type_ids::MTEXT ? keys::mtext.STYLE : keys::text_keys(t).STYLE, "Standard"));
        if (RowPtr row = doc->find_style(style)) return face_cache().face_for_style(style_info(*row));
    } catch (const std::exception& e) {
        // A style that cannot be read draws like a missing one.
        std::cerr << "[dxf] a text style could not be read; the text takes the default face: " << e.what() << '\n';
    }
    return font_manager().default_face();
}

std::optional<TextParams> drawn_text_params(const Entity& e, const FontFace& face) {
    TextParams tp;
    const keys::TextKeys& k = keys::text_keys(e.type_id());
    tp.text = e.get_text(e.type_id() == type_ids::ATTDEF ? k.TAG : k.TEXT);
    if (tp.text.empty()) return std::nullopt;
    tp.height = finite_double(e, k.HEIGHT, 2.5);
    // Written as a negation so that NaN is rejected along with zero and negative heights.
    if (!(tp.height > 0)) return std::nullopt;
    tp.insert = e.get_point(k.INSERT);
    // Set only when stored, so an absent point is not mistaken for one at the origin.
    if (e.has(k.ALIGN_POINT)) tp.align_point = e.get_point(k.ALIGN_POINT);
    tp.rotation = finite_double(e, k.ROTATION, 0.0);
    tp.width_factor = finite_double(e, k.WIDTH, 1.0);
    tp.oblique = finite_double(e, k.OBLIQUE, 0.0);
    tp.halign = static_cast<int>(e.get_int(k.HALIGN, 0));
    tp.valign = static_cast<int>(e.get_int(k.VALIGN, 0));
    const std::int64_t gen = e.get_int(k.TEXT_GENERATION_FLAG, 0);
    // Bit 2 mirrors the text and bit 4 turns it upside down; 6 does both, and other bits are
    // ignored.
    tp.backward = gen & 2;
    tp.upside_down = gen & 4;
    tp.face = face;
    tp.extrusion = extrusion_or_z(e);
    return tp;
}

std::optional<MTextParams> drawn_mtext_params(const Entity& e, const FontFace& face) {
    const keys::MTextKeys& k = keys::mtext;
    MTextParams mp;
    // An `MText` object supplies its text itself; an entity of another class falls back to the
    // plain attribute.
    if (const auto* mt = dynamic_cast<const MText*>(&e)) mp.text = mt->text();
    else mp.text = std::string(e.get_text(k.TEXT));
    if (mp.text.empty()) return std::nullopt;
    mp.char_height = finite_double(e, k.CHAR_HEIGHT, 2.5);
    if (!(mp.char_height > 0)) return std::nullopt;
    mp.insert = e.get_point(k.INSERT);
    mp.width = finite_double(e, k.WIDTH, 0.0);
    mp.attachment_point = static_cast<int>(e.get_int(k.ATTACHMENT_POINT, 1));
    mp.rotation = finite_double(e, k.ROTATION, 0.0);
    // The direction is passed on beside the rotation, and only when the entity stores one.
    if (e.has(k.TEXT_DIRECTION)) mp.direction = e.get_point(k.TEXT_DIRECTION);
    mp.line_spacing_style = static_cast<int>(e.get_int(k.LINE_SPACING_STYLE, 1));
    mp.line_spacing_factor = finite_double(e, k.LINE_SPACING_FACTOR, 1.0);
    mp.face = face;
    mp.extrusion = extrusion_or_z(e);
    return mp;
}

} // namespace pelmio::dxf
