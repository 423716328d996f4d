#pragma once
// The text waiting to be placed while the TEXT or MTEXT tool runs, and the
// glue between it and the drawing's text styles: which style a new text is
// drawn with, a new style planned for a font picked for the text and not yet
// in the drawing, and the scratch drawing the text is measured in meanwhile.
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text/text_style.h"
#include "core/text/text_style_edits.h"
#include "dxf/document/document.h"
#include "dxf/math/vec.h"
#include "dxf/entities/factories.h"

namespace pelmio {

/// A text waiting to be placed, as the placement dialog left it.
struct TextPending {
    /// The content as typed (line feeds allowed for MTEXT).
    QString text;
    double height = 2.5;
    /// Degrees, counter-clockwise.
    double rotation = 0.0;
    QString layer;
    /// The anchor key, normalised for the kind.
    QString anchor;
    /// The style written into the new text; nothing for Standard.
    std::optional<std::string> style;
    /// A new style not yet in the drawing, made together with the first text.
    std::shared_ptr<NewStyle> font_edit;
    /// The font of that planned style, kept so that it can be planned again.
    std::optional<FontChoice> font_choice;
    /// The ghost outline as offsets from the anchor, measured once.
    std::optional<std::vector<dxf::Vec2>> ghost;
    /// The drawing that holds only the planned style, to measure with its font.
    std::shared_ptr<dxf::Document> measure_doc;
};

/// A TEXT or MTEXT still in its drawing.
bool is_text_entity(const dxf::EntityPtr& e);

/// The style new texts of `doc` are drawn with; nothing for Standard, without
/// a drawing and when it cannot be read.
std::optional<std::string> text_draw_style(const dxf::Document* doc);

/// Plans the new style again when the record names a style `doc` lacks, has
/// a font and no planned edit: after an undo took away the style the first
/// placement made, the next text plans the next free name with a fresh
/// measuring drawing and ghost. When a redo brought a planned name back, the
/// plan is dropped for that style if it has the planned font, else the next
/// free name is planned.
void ensure_pending_text_font(const dxf::Document* doc, TextPending& pending);

/// The drawing to measure the pending text in: `doc` without a planned
/// style, else a scratch drawing holding only that style, made once per plan.
dxf::Document* text_measure_doc(dxf::Document* doc, TextPending& pending);

/// The attributes the new text takes for its style: the planned name while a
/// style is planned (the command makes it with the text), the table's own
/// spelling of an existing style, else none (Standard).
dxf::DxfAttribs text_style_attrib(const dxf::Document* doc, const TextPending* pending);

/// " (文字スタイル: name)" for the tool's prompt; empty for no style and Standard.
QString text_style_note(const TextPending* pending);

} // namespace pelmio
