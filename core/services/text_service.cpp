#include "core/services/text_service.h"

#include <cmath>
#include <exception>

#include "core/base/log.h"
#include "dxf/geometry/attr_access.h"
#include "dxf/named/table_rows.h"
#include "dxf/text/face_cache.h"
#include "dxf/text/text_layout.h"

namespace pelmio {
namespace {

using namespace dxf::geometry_detail;

/// The face the text's style names, the library's default face when the
/// drawing has no such style.
dxf::FontFace face_of(const dxf::Entity& text) {
    dxf::Document* doc = text.doc();
    if (!doc) return dxf::font_manager().default_face();
    const auto style_name = text.get("style");
    const std::string* name = style_name ? std::get_if<std::string>(&*style_name) : nullptr;
    dxf::RowPtr row = doc->styles().find(name ? *name : std::string("Standard"));
    if (!row) return dxf::font_manager().default_face();
    return dxf::face_cache().face_for_style(dxf::TextStyle(row).style_info());
}

bool anchored_by_alignment_point(const dxf::Entity& text) {
    if (text.dxftype() != "TEXT") return false;
    const std::int64_t halign = int_attr(text, "halign"), valign = int_attr(text, "valign");
    if (halign == 0 && valign == 0) return false;
    if ((halign == 3 || halign == 5) && valign == 0) return false;
    if (!stored_point(text, "align_point")) return false;
    if (int_attr(text, "text_generation_flag") != 0) return false;
    const dxf::Vec3 ext = extrusion_of(text);
    return std::abs(ext.x) < 1e-12 && std::abs(ext.y) < 1e-12 && ext.z > 0;
}

class MeasuringTextService : public TextService {};

std::shared_ptr<TextService>& service_slot() {
    static std::shared_ptr<TextService> service = std::make_shared<MeasuringTextService>();
    return service;
}

} // namespace

std::optional<dxf::Vec3> TextService::sync_insert(dxf::Entity& text) {
    try {
        if (!anchored_by_alignment_point(text)) return std::nullopt;
        dxf::TextParams p = text_params_of(text);
        p.face = face_of(text);
        const dxf::Vec3 old = p.insert;
        const dxf::Vec3 start = dxf::measured_insert(p);
        if (std::abs(start.x - old.x) < 1e-9 && std::abs(start.y - old.y) < 1e-9) return std::nullopt;
        text.set("insert", dxf::Vec3{start.x, start.y, old.z});
        return old;
    } catch (const std::exception& e) {
        log_line("text", std::string("the start of a text could not be measured: ") + e.what());
        return std::nullopt;
    }
}

void TextService::restore_insert(dxf::Entity& text, const std::optional<dxf::Vec3>& old_insert) {
    if (!old_insert) return;
    try {
        text.set("insert", *old_insert);
    } catch (const std::exception& e) {
        log_line("text", std::string("the old insertion point could not be written back: ") + e.what());
    }
}

std::string TextService::strip_inline_fonts(std::string_view content) {
    std::string out;
    out.reserve(content.size());
    std::size_t i = 0;
    while (i < content.size()) {
        if (content[i] != '\\' || i + 1 == content.size()) {
            out += content[i++];
            continue;
        }
        const char code = content[i + 1];
        if (code == 'f' || code == 'F') {
            const std::size_t end = content.find(';', i + 2);
            if (end != std::string_view::npos) {
                i = end + 1;
                continue;
            }
        }
        out.append(content.substr(i, 2));
        i += 2;
    }
    return out;
}

// ------------------------------------------------------------------ EditBatch

EditBatch::EditBatch(std::vector<std::shared_ptr<StyleEdit>> edits_) : edits(std::move(edits_)) {}

void EditBatch::apply(dxf::Document& doc) {
    std::size_t applied = 0;
    try {
        for (; applied < edits.size(); ++applied) edits[applied]->apply(doc);
    } catch (...) {
        while (applied > 0) {
            try {
                edits[--applied]->revert(doc);
            } catch (...) {
                log_caught("text", "an edit of a failed style batch could not be reverted");
            }
        }
        throw;
    }
}

void EditBatch::revert(dxf::Document& doc) {
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) (*it)->revert(doc);
}

void EditBatch::visit_entity_refs(EntityRefVisitor& v) {
    for (const auto& edit : edits) {
        if (edit) v.record("edits", edit.get(), [&] { edit->visit_entity_refs(v); });
    }
}

// ---------------------------------------------------------- ApplyStyleToTexts

ApplyStyleToTexts::ApplyStyleToTexts(const std::vector<EntityPtr>& entities, std::string style_name_)
    : style_name(std::move(style_name_)) {
    for (const EntityPtr& e : entities) {
        if (e && (e->dxftype() == "TEXT" || e->dxftype() == "MTEXT")) texts.push_back(e);
    }
}

void ApplyStyleToTexts::apply(dxf::Document& doc) {
    dxf::RowPtr row = doc.styles().find(style_name);
    if (!row) throw StyleEditError("「" + style_name + "」という文字スタイルはありません。");
    std::vector<EntityPtr> live;
    for (const EntityPtr& e : texts) {
        if (e && e->is_alive()) live.push_back(e);
    }
    if (live.empty()) throw StyleEditError("文字が選ばれていません。");
    const std::string name = row->name();
    _before.clear();
    try {
        for (const EntityPtr& e : live) {
            _before.push_back({e, e->get("style"), std::nullopt});
            e->set("style", name);
            if (e->dxftype() == "TEXT") _before.back().insert = text_service().sync_insert(*e);
        }
    } catch (...) {
        revert(doc);
        throw;
    }
}

void ApplyStyleToTexts::revert(dxf::Document&) {
    for (auto it = _before.rbegin(); it != _before.rend(); ++it) {
        if (it->style) it->text->set("style", *it->style);
        else it->text->discard("style");
        text_service().restore_insert(*it->text, it->insert);
    }
    _before.clear();
}

void ApplyStyleToTexts::visit_entity_refs(EntityRefVisitor& v) {
    v.refs("texts", texts);
    v.record("_before", &_before, [&] {
        for (Before& b : _before) v.ref("text", b.text);
    });
}

TextService& text_service() { return *service_slot(); }

void set_text_service(std::shared_ptr<TextService> service) {
    service_slot() = service ? std::move(service) : std::make_shared<MeasuringTextService>();
}

} // namespace pelmio
