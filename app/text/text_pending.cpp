#include "app/text/text_pending.h"

#include "core/base/log.h"
#include "dxf/model/type_ids.h"

namespace pelmio {

bool is_text_entity(const dxf::EntityPtr& e) {
    if (!e || !e->is_alive()) return false;
    const auto type = e->type_id();
    return type == dxf::type_ids::TEXT || type == dxf::type_ids::MTEXT;
}

std::optional<std::string> text_draw_style(const dxf::Document* doc) {
    if (!doc) return std::nullopt;
    try {
        return text_style::draw_style(*doc);
    } catch (const std::exception& e) {
        log_line("text", std::string("the draw-target text style could not be read: ") + e.what());
        return std::nullopt;
    }
}

void ensure_pending_text_font(const dxf::Document* doc, TextPending& pending) {
    if (!doc || !pending.style || !pending.font_choice) return;
    const dxf::RowPtr present = doc->find_style(*pending.style);
    if (pending.font_edit) {
        if (!present) return;
        // A redo brought the planned name back: a style of the planned font
        // is the one the plan would make; another font needs a name of its own.
        const auto font = present->get("font");
        const std::string* file = font ? std::get_if<std::string>(&*font) : nullptr;
        if (file && text_style::style_key(*file) == text_style::style_key(pending.font_choice->file)) {
            pending.font_edit.reset();
            pending.measure_doc.reset();
            pending.ghost.reset();
            return;
        }
    } else if (present) {
        return;
    }
    // The number the undone placement used may be free again, or another may be taken meanwhile.
    auto [name, edit] = text_style::font_plan(*doc, *pending.font_choice);
    pending.style = std::move(name);
    pending.font_edit = std::move(edit);
    pending.measure_doc.reset();
    pending.ghost.reset();
}

dxf::Document* text_measure_doc(dxf::Document* doc, TextPending& pending) {
    if (!pending.font_edit) return doc;
    if (!pending.measure_doc) {
        // A drawing of its own, so that measuring never adds the style to the real one.
        std::shared_ptr<dxf::Document> scratch = dxf::new_document();
        NewStyle(pending.font_edit->name, pending.font_edit->choice).apply(*scratch);
        pending.measure_doc = std::move(scratch);
    }
    return pending.measure_doc.get();
}

dxf::DxfAttribs text_style_attrib(const dxf::Document* doc, const TextPending* pending) {
    if (!pending || !pending->style || !doc) return {};
    if (pending->font_edit) return {{"style", *pending->style}};
    if (const dxf::RowPtr row = doc->find_style(*pending->style)) return {{"style", row->name()}};
    return {};
}

QString text_style_note(const TextPending* pending) {
    if (!pending || !pending->style || pending->style->empty()) return {};
    if (text_style::style_key(*pending->style) == text_style::style_key(text_style::STANDARD)) return {};
    return QStringLiteral(" (文字スタイル: %1)").arg(QString::fromStdString(*pending->style));
}

} // namespace pelmio
