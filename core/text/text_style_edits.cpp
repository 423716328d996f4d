/*
 * Carries out changes to a drawing's text styles as edits that can be taken back. An apply checks
 * its conditions, throws StyleEditError with a sentence for the user if one fails, and saves the
 * old values that its revert later writes back. An EditTransaction left before commit runs the
 * registered rollbacks, which in several edits is the edit's own revert. The reverts log a failed
 * step and go on, so one bad object does not keep the rest from being restored. EditBatch chains
 * edits and undoes them last to first.
 */
#include "core/text/text_style_edits.h"

#include <exception>

#include "core/base/log.h"
#include "core/base/trim.h"
#include "core/history/edit_transaction.h"
#include "core/text/text_anchor.h"
#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/model/type_ids.h"
#include "dxf/named/table_rows.h"

namespace pelmio {
namespace {

using text_style::style_key;

constexpr const char* ACAD = "ACAD";

std::string no_such_style(std::string_view name) { return "「" + std::string(name) + "」という文字スタイルはありません。"; }

dxf::RowPtr find_style(dxf::Document& doc, std::string_view name) { return doc.styles().find(name); }

void log_step(const char* what, const std::exception& e) { log_line("text", std::string(what) + ": " + e.what()); }

/// Writes a header value back as it was: the value, or no variable at all.
void put_header(dxf::Document& doc, std::string_view var, const std::optional<std::string>& value) {
    try {
        // An empty optional means the variable did not exist, which differs from an empty value:
        // it is removed, not set to "".
        if (value) doc.header().set(var, *value);
        else doc.header().discard(var);
    } catch (const std::exception& e) {
        log_step("a style header could not be put back", e);
    }
}

// Keeps the same difference between absent and empty as put_header, but lets exceptions out; the
// reverts that call it catch them.
void put_attribute(dxf::DxfObject& obj, std::string_view name, const std::optional<dxf::DxfValue>& value) {
    if (value) obj.set(name, *value);
    else obj.discard(name);
}

std::optional<dxf::Tags> acad_xdata(const dxf::DxfObject& obj) {
    if (!obj.has_xdata(ACAD)) return std::nullopt;
    return obj.get_xdata(ACAD);
}

void put_acad_xdata(dxf::DxfObject& obj, const std::optional<dxf::Tags>& tags) {
    // The present data is dropped first, so an entry that had none before ends up with none again.
    obj.discard_xdata(ACAD);
    if (tags) obj.set_xdata(ACAD, *tags);
}

/// The dimension style's text style by name; nothing when it cannot be read.
std::optional<std::string> dim_text_style(dxf::Document& doc, const std::string& dimstyle) {
    const std::optional<dxf::DxfValue> v = dxf::DimStyle(doc, dimstyle).get("dimtxsty");
    // A value that is not text counts as unreadable.
    if (const std::string* s = v ? std::get_if<std::string>(&*v) : nullptr) return *s;
    return std::nullopt;
}

} // namespace

void set_font_data(dxf::TableRow& style, const FontChoice& choice) {
    dxf::TextStyle row(style);
    row.set_font(choice.file);
    row.set_bigfont("");
    // DXF requires the application name of extended data to be registered in the drawing. An entry
    // that belongs to no document has nowhere to register it.
    if (dxf::Document* doc = style.doc()) dxf::register_appid(*doc, ACAD);
    // Group 1000 holds the family as text and group 1071 the font flags as an integer.
    style.set_xdata(ACAD, {dxf::Tag(1000, choice.family),
                           dxf::Tag(1071, std::to_string(dxf::TextStyle::DEFAULT_FONT_FLAGS))});
}

// ------------------------------------------------------------------ NewStyle

NewStyle::NewStyle(std::string name_, FontChoice choice_) : name(trim_white_space(name_)), choice(std::move(choice_)) {}

void NewStyle::apply(dxf::Document& doc) {
    // The first apply builds the entry. Any later one, after a revert, puts the same row object
    // back, so whatever still points at it finds the same style.
    if (!_entry) {
        if (std::optional<std::string> problem = text_style::name_problem(doc, name)) throw StyleEditError(*problem);
        dxf::RowPtr row = doc.styles().add(name);
        EditTransaction edit("text");
        // Registered after the add, so it runs only when there is a row to take out. It refers to
        // the local `row`, which is why the row is moved into _entry only after the commit.
        edit.on_rollback("a half-made style", [&doc, &row] { doc.styles().take(row->name()); });
        dxf::TextStyle(row).set_font(choice.file);
        set_font_data(*row, choice);
        edit.commit();
        // Set only once the entry is complete; an apply that failed earlier starts from the
        // beginning next time.
        _entry = std::move(row);
        _handle = _entry->handle_value();
    } else {
        // Another style may have taken the name since the entry was removed.
        if (doc.styles().has(name))
            throw StyleEditError("「" + name + "」という文字スタイルが、もうあります。");
        doc.styles().add_row(_entry);
    }
    _applied = true;
}

void NewStyle::revert(dxf::Document& doc) {
    // _entry survives the revert for a later apply; _applied alone tells whether the style is in
    // the table at present.
    if (!_entry || !_applied) return;
    _applied = false;
    try {
        doc.styles().remove_row(_entry);
    } catch (const std::exception& e) {
        log_step("a new style could not be taken out of the table", e);
    }
    try {
        // The handle is released only while it still leads to this row, so an entry of another
        // object under that handle is left alone.
        if (doc.entitydb().get(_handle) == _entry) doc.entitydb().remove_handle(_handle);
    } catch (const std::exception& e) {
        log_step("a new style's handle could not be released", e);
    }
}

// --------------------------------------------------------------- DeleteStyle

DeleteStyle::DeleteStyle(std::string name_) : name(trim_white_space(name_)) {}

void DeleteStyle::apply(dxf::Document& doc) {
    if (style_key(name) == style_key(text_style::STANDARD))
        throw StyleEditError("Standard は図面に必ず要る文字スタイルなので、消せません。");
    const dxf::RowPtr entry = find_style(doc, name);
    if (!entry) throw StyleEditError(no_such_style(name));
    // The specific refusals come before the general one, so that the user learns what to do first.
    // In the set-up default state the sample style is not the draw target and can pass this check.
    if (style_key(name) == style_key(text_style::current_style(doc)))
        throw StyleEditError("「" + name + "」は作図先の文字スタイルなので消せません。先に別のスタイルを作図先にしてください。");
    if (text_style::used_names(doc).count(style_key(name)))
        throw StyleEditError("「" + name + "」は文字・寸法などが使っているので消せません。");

    // The header may still name the sample style that is about to go. Parking points it to
    // Standard first, so that it does not name a deleted entry.
    std::optional<std::string> parked = text_style::park_setup_default(doc, name);
    std::pair<std::vector<DetachedRecord>, std::vector<PurgeItem>> result;
    {
        // The service has put back what it took.
        EditTransaction edit("text");
        if (parked) edit.on_rollback("$TEXTSTYLE", [&doc, &parked] { put_header(doc, "$TEXTSTYLE", parked); });
        result = purge_service().detach(doc, {PurgeItem{std::string(KIND_TEXTSTYLE), entry->name(), {}}}, {});
        edit.commit();
    }
    // Reached after the commit, so the rollback no longer applies and both the detached records
    // and the header are put back by hand. An item in the second list or an empty first list means
    // that the style was not removed.
    if (!result.second.empty() || result.first.empty()) {
        if (!result.first.empty()) {
            try {
                purge_service().attach(doc, result.first);
            } catch (const std::exception&) {
                log_caught("text", "a style detached for a refused delete could not be put back");
            }
        }
        if (parked) put_header(doc, "$TEXTSTYLE", parked);
        throw StyleEditError("「" + name + "」は図面の中で参照されているので消せません。");
    }
    // Stored only on success. After a refused delete both members are still empty and revert has
    // nothing to do.
    _detached = std::move(result.first);
    _parked = std::move(parked);
}

void DeleteStyle::revert(dxf::Document& doc) {
    if (!_detached.empty()) {
        try {
            const std::vector<DetachedRecord> left = purge_service().attach(doc, _detached);
            if (!left.empty()) log_line("text", "a deleted style could not be put back: " + name);
        } catch (const std::exception& e) {
            log_step("a deleted style could not be put back", e);
        }
    }
    // The header follows the style, so that it does not name an entry that is not back yet.
    if (_parked) put_header(doc, "$TEXTSTYLE", _parked);
    _detached.clear();
    _parked.reset();
}

// --------------------------------------------------------------- RenameStyle

RenameStyle::RenameStyle(std::string old_name_, std::string new_name_)
    : old_name(trim_white_space(old_name_)), new_name(trim_white_space(new_name_)) {}

void RenameStyle::apply(dxf::Document& doc) {
    if (style_key(old_name) == style_key(text_style::STANDARD)) throw StyleEditError("Standard は名前を変えられません。");
    dxf::RowPtr entry = find_style(doc, old_name);
    if (!entry) throw StyleEditError(no_such_style(old_name));
    if (std::optional<std::string> problem = text_style::name_problem(doc, new_name, old_name))
        throw StyleEditError(*problem);

    // Gather everything before anything changes.
    const std::string old_key = style_key(old_name);
    // Must be read before the rename, because the state depends on the entry's name.
    const bool setup_default = text_style::is_setup_default(doc);
    _entry = entry;
    _stored_name = entry->name();
    _texts.clear();
    _dimstyles.clear();
    _headers.clear();
    // Texts in generated blocks are included, since they would otherwise go on naming the old
    // style.
    text_style::for_each_text(doc, true, [&](const EntityPtr& e) {
        // A text without the attribute uses Standard, which cannot be renamed, so there is nothing
        // to update.
        if (!e->has(dxf::keys::common.STYLE)) return;
        const std::string_view style = e->get_text(dxf::keys::common.STYLE);
        // Each text is saved with its own spelling; if one says "KANJI" and another "Kanji", a
        // revert gives each its own back.
        if (style_key(style) == old_key) _texts.push_back({e, std::string(style)});
    });
    for (const dxf::RowPtr& row : doc.dimstyles()) {
        const std::string dimstyle = row->name();
        if (dimstyle.empty()) continue;
        if (std::optional<std::string> s = dim_text_style(doc, dimstyle); s && style_key(*s) == old_key)
            _dimstyles.emplace_back(dimstyle, *s);
    }
    for (const char* var : {"$TEXTSTYLE", "$DIMTXSTY"}) {
        if (std::optional<std::string> v = text_style::header_text(doc, var); v && style_key(*v) == old_key)
            _headers.push_back({var, *v});
    }

    // Set before the transaction starts, because the rollback calls revert, which does nothing
    // while this is false.
    _applied = true;
    // A half-done rename would leave texts naming a style that is gone.
    EditTransaction edit("text");
    edit.on_rollback("a half-done rename of a style", [this, &doc] { revert(doc); });
    doc.styles().rename(_stored_name, new_name);
    for (TextBefore& t : _texts) t.text->set("style", new_name);
    for (const auto& [dimstyle, value] : _dimstyles) dxf::DimStyle(doc, dimstyle).set("dimtxsty", new_name);
    for (const HeaderBefore& h : _headers) {
        // After the rename the style no longer counts as the set-up default, so a header naming it
        // would turn it into the draw target. Standard keeps new texts as they were.
        const bool parks = h.var == "$TEXTSTYLE" && setup_default;
        doc.header().set(h.var, parks ? std::string(text_style::STANDARD) : new_name);
    }
    edit.commit();
}

void RenameStyle::revert(dxf::Document& doc) {
    if (!_applied) return;
    _applied = false;
    try {
        // The rollback may come before the rename took effect; the entry then still has its stored
        // name and is left alone.
        if (_entry->name() != _stored_name) doc.styles().rename(_entry->name(), _stored_name, false);
    } catch (const std::exception& e) {
        log_step("a renamed style could not get its old name back", e);
    }
    // Each text has its own try block, so a failure on one does not leave the others with the new
    // name.
    for (TextBefore& t : _texts) {
        try {
            t.text->set("style", t.style);
        } catch (const std::exception& e) {
            log_step("a text could not get its old style back", e);
        }
    }
    for (const auto& [dimstyle, value] : _dimstyles) {
        try {
            dxf::DimStyle(doc, dimstyle).set("dimtxsty", value);
        } catch (const std::exception& e) {
            log_step("a dimension style could not get its old text style back", e);
        }
    }
    for (const HeaderBefore& h : _headers) put_header(doc, h.var, h.value);
    // Drops the references to the row and the texts; the next apply gathers them afresh.
    _entry.reset();
    _texts.clear();
    _dimstyles.clear();
    _headers.clear();
}

// Reports the texts held in the undo data. A new member that keeps entities has to be reported
// here as well.
void RenameStyle::visit_entity_refs(EntityRefVisitor& v) {
    v.record("_texts", &_texts, [&] {
        for (TextBefore& t : _texts) v.ref("text", t.text);
    });
}

// -------------------------------------------------------------- SetStyleFont

SetStyleFont::SetStyleFont(std::string name_, FontChoice choice_) : name(trim_white_space(name_)), choice(std::move(choice_)) {}

void SetStyleFont::apply(dxf::Document& doc) {
    dxf::RowPtr entry = find_style(doc, name);
    if (!entry) throw StyleEditError(no_such_style(name));
    _entry = entry;
    // Saved as optionals, so a field that was absent is removed again on revert and not written as
    // empty.
    _font = entry->get("font");
    _bigfont = entry->get("bigfont");
    _xdata = acad_xdata(*entry);
    _starts.clear();
    _parked.reset();
    _applied = true;
    EditTransaction edit("text");
    edit.on_rollback("a half-done change of a style's font", [this, &doc] { revert(doc); });
    // Has to come before the font changes, since the new font ends the set-up default state.
    // Without parking, the header's "OpenSans" would then count as the draw target and new texts
    // would silently leave Standard.
    _parked = text_style::park_setup_default(doc, name);
    set_font_data(*entry, choice);
    const std::string key = style_key(name);
    std::string last_style, last_key; // texts name a handful of styles: key each spelling once
    text_style::for_each_text(doc, false, [&](const EntityPtr& e) {
        if (e->type_id() != dxf::type_ids::TEXT) return;
        std::string_view style = e->get_text(dxf::keys::text.STYLE, text_style::STANDARD);
        if (style.empty()) style = text_style::STANDARD;
        // last_style starts empty while `style` cannot be empty here, so the first text always
        // gets its key worked out.
        if (style != last_style) {
            last_style = style;
            last_key = style_key(style);
        }
        if (last_key != key) return;
        // A value from sync_insert is the insert point to give back on revert; a text without one
        // is not recorded.
        if (std::optional<dxf::Vec3> old = text_anchor::sync_insert(*e)) _starts.push_back({e, *old});
    });
    edit.commit();
}

void SetStyleFont::revert(dxf::Document& doc) {
    if (!_applied) return;
    _applied = false;
    try {
        put_attribute(*_entry, "font", _font);
        put_attribute(*_entry, "bigfont", _bigfont);
        put_acad_xdata(*_entry, _xdata);
    } catch (const std::exception& e) {
        log_step("a style's old font could not be put back", e);
    }
    for (const StartBefore& s : _starts) text_anchor::restore_insert(*s.text, s.insert);
    // Comes after the font: with the old font back in the entry, the header's old value means the
    // set-up default state again.
    if (_parked) put_header(doc, "$TEXTSTYLE", _parked);
    _entry.reset();
    _starts.clear();
    _parked.reset();
}

void SetStyleFont::visit_entity_refs(EntityRefVisitor& v) {
    v.record("_starts", &_starts, [&] {
        for (StartBefore& s : _starts) v.ref("text", s.text);
    });
}

// ----------------------------------------------------------- SetCurrentStyle

SetCurrentStyle::SetCurrentStyle(std::string name_) : name(trim_white_space(name_)) {}

void SetCurrentStyle::apply(dxf::Document& doc) {
    const dxf::RowPtr entry = find_style(doc, name);
    if (!entry) throw StyleEditError(no_such_style(name));
    // Naming this style in the header while it has its original font is just the set-up default
    // state, in which current_style answers Standard; the choice would have no effect.
    if (style_key(name) == style_key(text_style::SETUP_DEFAULT_NAME) &&
        style_key(dxf::TextStyle(entry).font()) == text_style::SETUP_DEFAULT_FONT) {
        throw StyleEditError("「" + name +
                             "」は見本のスタイル (書体がこの PC に無い) のままなので、作図先にできません。"
                             "先に「書体を変える」で書体を選んでください。");
    }
    // A missing variable is kept as no value and is removed again on revert. One that exists but
    // cannot be read as text is kept as an empty string.
    _old = doc.header().has("$TEXTSTYLE") ? text_style::header_text(doc, "$TEXTSTYLE").value_or(std::string())
                                          : std::optional<std::string>();
    doc.header().set("$TEXTSTYLE", entry->name());
    _applied = true;
}

void SetCurrentStyle::revert(dxf::Document& doc) {
    if (!_applied) return;
    _applied = false;
    put_header(doc, "$TEXTSTYLE", _old);
    _old.reset();
}

// --------------------------------------------------------- ApplyStyleToTexts

ApplyStyleToTexts::ApplyStyleToTexts(const std::vector<EntityPtr>& entities, std::string style_name_)
    : style_name(trim_white_space(style_name_)) {
    for (const EntityPtr& e : entities) {
        // Null pointers, attributes and other entities are dropped here, so a selection without
        // TEXT or MTEXT ends in the "no text selected" refusal of apply.
        if (e && (e->type_id() == dxf::type_ids::TEXT || e->type_id() == dxf::type_ids::MTEXT)) texts.push_back(e);
    }
}

void ApplyStyleToTexts::apply(dxf::Document& doc) {
    const dxf::RowPtr row = find_style(doc, style_name);
    if (!row) throw StyleEditError(no_such_style(style_name));
    if (texts.empty()) throw StyleEditError("文字が選ばれていません。");
    const std::string name = row->name();
    _before.clear();
    EditTransaction edit("text");
    edit.on_rollback("a half-done change of the texts' style", [this, &doc] { revert(doc); });
    for (const EntityPtr& e : texts) {
        // Entities deleted since the edit was made are passed over and leave no record for revert.
        if (!e->is_alive()) continue;
        // Recorded before the change, so that a failure in the calls below is still rolled back
        // for this text.
        _before.push_back({e, e->get("style"), std::nullopt});
        e->set("style", name);
        if (e->type_id() == dxf::type_ids::TEXT) _before.back().insert = text_anchor::sync_insert(*e);
    }
    edit.commit();
}

void ApplyStyleToTexts::revert(dxf::Document&) {
    // Last to first matters when a text is listed twice: its second record already holds the new
    // style, and the first, restored last, holds the original one.
    for (auto it = _before.rbegin(); it != _before.rend(); ++it) {
        try {
            put_attribute(*it->text, "style", it->style);
        } catch (const std::exception& e) {
            log_step("a text could not get its old style back", e);
        }
        text_anchor::restore_insert(*it->text, it->insert);
    }
    _before.clear();
}

// Both lists hold pointers to the texts: the selection stays for a later apply, the records only
// until a revert.
void ApplyStyleToTexts::visit_entity_refs(EntityRefVisitor& v) {
    v.refs("texts", texts);
    v.record("_before", &_before, [&] {
        for (Before& b : _before) v.ref("text", b.text);
    });
}

// ------------------------------------------------------------------ EditBatch

EditBatch::EditBatch(std::vector<std::shared_ptr<StyleEdit>> edits_, std::string description)
    : edits(std::move(edits_)), _description(std::move(description)) {}

void EditBatch::apply(dxf::Document& doc) {
    EditTransaction edit("text");
    // The order is significant: an edit that creates a style has to stand before one that assigns
    // it to texts.
    for (const std::shared_ptr<StyleEdit>& e : edits) {
        e->apply(doc);
        // Registered only after the edit succeeded; one that throws is expected to have undone its
        // own part. The lambda holds its own shared pointer to the edit.
        edit.on_rollback("an edit of a failed style batch", [&doc, e] { e->revert(doc); });
    }
    edit.commit();
}

void EditBatch::revert(dxf::Document& doc) {
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) (*it)->revert(doc);
}

void EditBatch::visit_entity_refs(EntityRefVisitor& v) {
    for (const auto& edit : edits) {
        if (edit) v.record("edits", edit.get(), [&] { edit->visit_entity_refs(v); });
    }
}

// ------------------------------------------------------------------ font_plan

namespace text_style {

// Takes the lowest free number: with 1 and 3 in the table the name ends in 2. The drawing is not
// changed, so the name becomes taken only when the returned edit is applied, and a second call
// before that gives the same name.
std::pair<std::string, std::shared_ptr<NewStyle>> font_plan(const dxf::Document& doc, const FontChoice& choice) {
    const dxf::Table& styles = doc.table("STYLE");
    for (int n = 1;; ++n) {
        std::string name = "PELMIO_TEXT_" + std::to_string(n);
        if (!styles.has(name)) return {name, std::make_shared<NewStyle>(name, choice)};
    }
}

} // namespace text_style
} // namespace pelmio
