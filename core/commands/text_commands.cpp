/*
 * Changes the content, font, style and height of texts, attributes and dimension texts, with undo.
 * Execute keeps what it found in the command's members, and undo writes that back once the
 * executed flag is set. A dimension's text lives both in the dimension and in the texts of its
 * geometry block, so the dimension commands handle the two together. Style changes are left to
 * StyleEdit objects, which are applied to a document and reverted on it. Some steps are covered by
 * an EditTransaction, while others log a failure and carry on.
 */
#include "core/commands/text_commands.h"

#include <exception>

#include "core/base/log.h"
#include "core/history/edit_transaction.h"
#include "core/text/text_anchor.h"
#include "core/text/text_codes.h"
#include "dxf/dimensions/dim_override.h"
#include "dxf/document/blocks.h"
#include "dxf/errors.h"

namespace pelmio {
namespace {

// Dimension style overrides are stored in the extended data under this application name, which is
// why the dimension height command saves and restores that data around its override.
constexpr const char* DIM_XDATA_APP = "ACAD";

void put_text(dxf::Entity& e, const StoredValue& value) { put_stored(e, "text", value); }

bool is_mtext(const dxf::Entity& e) { return e.dxftype() == "MTEXT"; }

} // namespace

// Follows the geometry attribute, a block name, to the block and collects its TEXT and MTEXT
// entities in block order. A dimension without a document, a name or a matching block gives an
// empty list, so callers can loop without a check.
std::vector<EntityPtr> dim_geometry_texts(const dxf::Entity& d) {
    std::vector<EntityPtr> texts;
    try {
        if (!d.doc() || !d.is_supported("geometry")) return texts;
        const auto stored = d.get("geometry");
        const std::string* name = stored ? std::get_if<std::string>(&*stored) : nullptr;
        if (!name || name->empty()) return texts;
        const dxf::BlockLayoutPtr block = d.doc()->blocks().find(*name);
        if (!block) return texts;
        for (const EntityPtr& e : *block) {
            if (e->dxftype() == "TEXT" || is_mtext(*e)) texts.push_back(e);
        }
    } catch (const std::exception& e) {
        log_line("commands", std::string("the geometry block of a dimension could not be read: ") + e.what());
        // A list cut short by the error would pass for a complete one, so it is emptied.
        texts.clear();
    }
    return texts;
}


// ------------------------------------------------------------------ ChangeText

ChangeTextCommand::ChangeTextCommand(EntityPtr e_, std::string new_text_)
    : e(std::move(e_)), new_text(std::move(new_text_)) {}

// The old text waits in a local until the new one is set, so a set that throws leaves the record
// of an earlier run as it was. sync_insert follows the write, and what it returns is kept for
// restore_insert.
void ChangeTextCommand::execute() {
    StoredValue old = e->get("text");
    e->set("text", new_text);
    _old_text = std::move(old);
    _old_insert = text_anchor::sync_insert(*e);
    _executed = true;
}

void ChangeTextCommand::undo() {
    if (!_executed) return;
    // The content goes back before the insertion point, the same order as in execute.
    put_text(*e, _old_text);
    text_anchor::restore_insert(*e, _old_insert);
}

// ------------------------------------------------------------ ChangeAttribText

ChangeAttribTextCommand::ChangeAttribTextCommand(EntityPtr insert_, EntityPtr attrib, std::string new_text_)
    : insert(std::move(insert_)), e(std::move(attrib)), new_text(std::move(new_text_)) {}

// The insert is not touched; it is held so that visit_entity_refs can report it along with the
// attribute. Unlike ChangeTextCommand, this one does not adjust an insertion point.
void ChangeAttribTextCommand::execute() {
    StoredValue old = e->get("text");
    e->set("text", new_text);
    _old_text = std::move(old);
    _executed = true;
}

void ChangeAttribTextCommand::undo() {
    if (_executed) put_text(*e, _old_text);
}

void ChangeAttribTextCommand::visit_entity_refs(EntityRefVisitor& v) {
    v.ref("insert", insert);
    v.ref("e", e);
}

// --------------------------------------------------------------- ChangeDimText

ChangeDimTextCommand::ChangeDimTextCommand(EntityPtr d_, std::string new_text_,
                                           std::vector<DimBlockTextUpdate> block_updates_)
    : d(std::move(d_)), new_text(std::move(new_text_)), block_updates(std::move(block_updates_)) {}

// Old values stay in locals until commit, so a failed run neither sets the flag nor disturbs the
// record of an earlier one.
void ChangeDimTextCommand::execute() {
    const StoredValue old = d->get("text");
    std::vector<StoredValue> old_block;
    {
        // The inner scope ends the transaction before old_block is moved out, as the rollback
        // action refers to that list.
        EditTransaction edit("commands");
        edit.on_rollback("the text of a dimension", [&] {
            // If the third block text fails, old_block holds two entries: those two texts and the
            // dimension's own text are put back.
            for (std::size_t i = old_block.size(); i > 0; --i) put_text(*block_updates[i - 1].text, old_block[i - 1]);
            put_text(*d, old);
        });
        d->set("text", new_text);
        for (const DimBlockTextUpdate& u : block_updates) {
            StoredValue found = u.text->get("text");
            u.text->set("text", u.new_text);
            // Pushed after the write, which keeps the list's size equal to the number of block
            // texts changed.
            old_block.push_back(std::move(found));
        }
        edit.commit();
    }
    _old_text = old;
    _old_block_texts = std::move(old_block);
    _executed = true;
}

void ChangeDimTextCommand::undo() {
    if (!_executed) return;
    put_text(*d, _old_text);
    // A text that cannot be restored is logged and does not keep the others from getting their
    // content back. The second bound holds the index inside block_updates should the lists differ
    // in length.
    for (std::size_t i = 0; i < _old_block_texts.size() && i < block_updates.size(); ++i) {
        try {
            put_text(*block_updates[i].text, _old_block_texts[i]);
        } catch (const std::exception&) {
            log_caught("commands", "a text of a dimension's block kept its new content on undo");
        }
    }
}

void ChangeDimTextCommand::visit_entity_refs(EntityRefVisitor& v) {
    v.ref("d", d);
    // The block texts that execute writes are entity references as well, reported within the
    // record for block_updates.
    v.record("block_updates", &block_updates, [&] {
        for (DimBlockTextUpdate& u : block_updates) v.ref("text", u.text);
    });
}

// ------------------------------------------------------------- ChangeTextFont

ChangeTextFontCommand::ChangeTextFontCommand(EntityPtr e_, std::string style_name_,
                                             std::shared_ptr<StyleEdit> font_edit)
    : e(std::move(e_)), style_name(std::move(style_name_)) {
    // The font edit, if there is one, comes before the step that assigns the style, and one batch
    // holds both so that a single revert takes them back. The list is built from the member e,
    // since the parameter has already been moved from.
    std::vector<std::shared_ptr<StyleEdit>> edits;
    if (font_edit) edits.push_back(std::move(font_edit));
    edits.push_back(std::make_shared<ApplyStyleToTexts>(std::vector<EntityPtr>{e}, style_name));
    batch = std::make_shared<EditBatch>(std::move(edits));
}

void ChangeTextFontCommand::execute() {
    dxf::Document* doc = e->doc();
    // Refused before anything changes, because the batch needs a document to work on.
    if (!doc) throw dxf::DxfValueError("the text belongs to no drawing");
    batch->apply(*doc);
    _old_content.reset();
    // MTEXT content can carry inline font codes that override its style; unless they are stripped,
    // the new font would not show on those parts.
    if (is_mtext(*e)) {
        EditTransaction edit("commands");
        // The batch is already applied at this point, so a failure while stripping has to revert
        // it too. The content goes back first, the reverse of the order in which the changes were
        // made.
        edit.on_rollback("the fonts of a text", [this, doc] {
            if (_old_content) e->set("text", *_old_content);
            _old_content.reset();
            batch->revert(*doc);
        });
        const auto stored = e->get("text");
        const std::string* content = stored ? std::get_if<std::string>(&*stored) : nullptr;
        if (content) {
            std::string stripped = strip_inline_fonts(*content);
            // Content without inline fonts is not rewritten, and the empty _old_content then tells
            // undo to leave the text alone.
            if (stripped != *content) {
                std::string before = *content;
                e->set("text", stripped);
                _old_content = std::move(before);
            }
        }
        edit.commit();
    }
    _executed = true;
}

void ChangeTextFontCommand::undo() {
    if (!_executed) return;
    // Cleared first, so that a second undo does not revert the batch again, even if a step below
    // throws.
    _executed = false;
    if (_old_content) e->set("text", *_old_content);
    if (dxf::Document* doc = e->doc()) batch->revert(*doc);
}

void ChangeTextFontCommand::visit_entity_refs(EntityRefVisitor& v) {
    v.ref("e", e);
    if (batch) v.record("batch", batch.get(), [&] { batch->visit_entity_refs(v); });
}

// ----------------------------------------------------------- ChangeTextHeight

ChangeTextHeightCommand::ChangeTextHeightCommand(EntityPtr e_, double new_height_)
    : e(std::move(e_)), new_height(new_height_) {}

void ChangeTextHeightCommand::execute() {
    // These records decide what undo does, so values from an earlier run must go before either
    // branch fills its own.
    _mtext_before.reset();
    _old_height.reset();
    _old_insert.reset();
    if (is_mtext(*e)) {
        // A write that fails halfway must not leave the height changed and the width not.
        const StoredValue height = e->get("char_height"), width = e->get("width"), content = e->get("text");
        EditTransaction edit("commands");
        edit.on_rollback("the height of a text", [&] {
            put_stored(*e, "char_height", height);
            put_stored(*e, "width", width);
            put_stored(*e, "text", content);
        });
        // Besides holding what restore_mtext_height needs, a value here is what sends undo down
        // the MTEXT branch.
        _mtext_before = set_mtext_height(*e, new_height);
        edit.commit();
    } else {
        _old_height = e->get("height");
        e->set("height", new_height);
        _old_insert = text_anchor::sync_insert(*e);
    }
    _executed = true;
}

void ChangeTextHeightCommand::undo() {
    if (!_executed) return;
    if (_mtext_before) {
        restore_mtext_height(*e, *_mtext_before);
        return;
    }
    // An empty _old_height removes the attribute, so a text that stored no height is left without
    // one again.
    put_stored(*e, "height", _old_height);
    text_anchor::restore_insert(*e, _old_insert);
}

// -------------------------------------------------------- ChangeDimTextHeight

ChangeDimTextHeightCommand::ChangeDimTextHeightCommand(EntityPtr d_, double new_height_)
    : d(std::move(d_)), new_height(new_height_) {}

// Works in three steps: the texts in the geometry block, a copy of the ACAD extended data, then
// the dimtxt override. The copy must come before the override, because committing the override
// changes that same data.
void ChangeDimTextHeightCommand::execute() {
    _block_texts.clear();
    for (const EntityPtr& text : dim_geometry_texts(*d)) {
        if (is_mtext(*text)) {
            _block_texts.push_back({text, set_mtext_height(*text, new_height)});
        } else {
            // For a text that is not MTEXT, only the two height fields are filled; undo asks
            // is_mtext again to know which way to restore.
            MTextHeightBefore before;
            before.height_stored = text->has("height");
            if (before.height_stored) before.height = text->get_double(text->schema().index_of("height"), 0.0);
            text->set("height", new_height);
            _block_texts.push_back({text, before});
        }
    }
    // Set to true with no data kept, the flag means that the dimension had none, and undo discards
    // it; false means that reading failed, and undo falls back to the dimtxt override.
    _xdata_captured = false;
    _old_acad_xdata.reset();
    try {
        if (d->has_xdata(DIM_XDATA_APP)) _old_acad_xdata = d->get_xdata(DIM_XDATA_APP);
        _xdata_captured = true;
    } catch (const std::exception&) {
        log_caught("commands", "the ACAD extended data of a dimension could not be kept for undo");
    }
    _had_dimtxt = false;
    _old_dimtxt.reset();
    try {
        // The former override is copied out before the new one is set, so undo can tell a
        // dimension with its own dimtxt from one without. For a height of 5 and a scale of 2, the
        // value written is 2.5.
        dxf::DimStyleOverride view = dxf::dim_override(d);
        const auto found = view.raw().find("dimtxt");
        _had_dimtxt = found != view.raw().end();
        if (_had_dimtxt) _old_dimtxt = found->second;
        // The value is drawn at dimtxt × dimscale.
        view.set("dimtxt", new_height / dim_scale_of(view));
        view.commit();
    } catch (const std::exception&) {
        // The command still counts as executed after this, so undo can put back the block texts
        // that were already changed.
        log_caught("commands", "the dimtxt override of a dimension was not written");
    }
    _executed = true;
}

void ChangeDimTextHeightCommand::undo() {
    if (!_executed) return;
    for (const BlockText& b : _block_texts) {
        try {
            if (is_mtext(*b.text)) {
                restore_mtext_height(*b.text, b.before);
            } else if (b.before.height_stored) {
                b.text->set("height", b.before.height);
            } else {
                b.text->discard("height");
            }
        } catch (const std::exception&) {
            log_caught("commands", "a text of a dimension's block kept its new height on undo");
        }
    }
    if (_xdata_captured) {
        try {
            // Committing fewer overrides leaves old extended data in place: only
            // the captured data gives the entity back as it was.
            if (_old_acad_xdata) d->set_xdata(DIM_XDATA_APP, *_old_acad_xdata);
            else d->discard_xdata(DIM_XDATA_APP);
            // The extended data carries the old override with it; going on to the steps below
            // would commit over what was just restored.
            return;
        } catch (const std::exception&) {
            log_caught("commands", "the ACAD extended data of a dimension could not be put back");
        }
    }
    // Reached when the extended data was not captured or could not be put back: only dimtxt then
    // returns to its former value or is discarded.
    try {
        dxf::DimStyleOverride view = dxf::dim_override(d);
        if (_had_dimtxt && _old_dimtxt) view.set("dimtxt", *_old_dimtxt);
        else view.discard("dimtxt");
        view.commit();
    } catch (const std::exception&) {
        log_caught("commands", "the dimtxt override of a dimension could not be put back");
    }
}

void ChangeDimTextHeightCommand::visit_entity_refs(EntityRefVisitor& v) {
    v.ref("d", d);
    // Filled by execute, so before the first run only the dimension itself is reported.
    v.record("_block_texts", &_block_texts, [&] {
        for (BlockText& b : _block_texts) v.ref("text", b.text);
    });
}

// ----------------------------------------------------------- TextStyleEdit

TextStyleEditCommand::TextStyleEditCommand(dxf::Document* doc_, std::shared_ptr<StyleEdit> edit_)
    : doc(doc_), edit(std::move(edit_)) {}

void TextStyleEditCommand::execute() {
    if (!doc) throw dxf::DxfValueError("a text style edit needs a drawing");
    // The flag follows apply, so undo does not revert an edit whose apply threw.
    edit->apply(*doc);
    _executed = true;
}

void TextStyleEditCommand::undo() {
    if (!_executed) return;
    _executed = false;
    edit->revert(*doc);
}

std::string TextStyleEditCommand::description() const {
    // A null edit and one with an empty description both get the fixed text.
    std::string text = edit ? edit->description() : std::string();
    return text.empty() ? std::string("文字スタイル") : text;
}

void TextStyleEditCommand::visit_entity_refs(EntityRefVisitor& v) {
    if (edit) v.record("edit", edit.get(), [&] { edit->visit_entity_refs(v); });
}

} // namespace pelmio
