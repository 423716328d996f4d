/*
 * Changes layers, linetypes, lineweights and unused table entries of a drawing through commands
 * that can be undone. Each command keeps what it found as a record in its own fields, and its undo
 * works from that record, so execute has to run first; where the layer does not exist, execute
 * changes nothing. Commands that touch entities walk every block through one shared helper and
 * remember handles, which undo looks up again. Renaming and deleting a layer also carry the
 * drawing's current layer along. Purging passes records out of the tables and back through the
 * purge service.
 */
#include "core/commands/layer_commands.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "core/base/log.h"
#include "core/history/edit_transaction.h"
#include "core/services/linetype_presets.h"
#include "dxf/errors.h"
#include "dxf/named/table_rows.h"

namespace pelmio {
namespace {

/// Calls `f` for every top-level graphic entity of model space, every layout
/// and every block definition, and for their sub-entities (attributes,
/// vertices) when `subs` is set.
template <class F>
void for_each_graphic_entity(dxf::Document& doc, bool subs, F&& f) {
    // A snapshot of the block list: `f` may not change it, but a callback
    // must never see a half-updated list either.
    const std::vector<dxf::BlockLayoutPtr> blocks = doc.blocks().all();
    for (const dxf::BlockLayoutPtr& block : blocks) {
        // The walk runs over a copy of the block's entities, so `f` may change an entity without
        // disturbing the iteration.
        const std::vector<EntityPtr> entities(block->begin(), block->end());
        for (const EntityPtr& e : entities) {
            f(e);
            if (!subs) continue;
            for (const EntityPtr& sub : e->sub_entities()) f(sub);
        }
    }
}

/// The current layer of the drawing ("0" when `$CLAYER` is absent).
std::string current_layer(const dxf::Document& doc) {
    const auto value = doc.header().get("$CLAYER");
    // A value that is not text is treated like an absent one.
    const std::string* name = value ? std::get_if<std::string>(&*value) : nullptr;
    return name ? *name : std::string("0");
}

// Layer names are matched by key and not by plain comparison, because two spellings can stand for
// the same layer.
bool same_layer_name(std::string_view a, std::string_view b) { return dxf::name_key(a) == dxf::name_key(b); }

// A failure is only logged: callers have already renamed, removed or restored the layer at this
// point, and raising would make a finished change look failed.
void set_current_layer(dxf::Document& doc, const std::string& name) {
    try {
        doc.header().set("$CLAYER", name);
    } catch (const std::exception&) {
        log_caught("layers", "the current layer could not follow the layer");
    }
}

} // namespace

// Attributes and vertices are not counted apart from the entity that owns them. When reading
// fails, the answer is the count reached so far.
int count_entities_on_layer(dxf::Document& doc, std::string_view layer) {
    int count = 0;
    try {
        for_each_graphic_entity(doc, false, [&](const EntityPtr& e) {
            if (e->layer() == layer) ++count;
        });
    } catch (const std::exception&) {
        log_caught("layers", "counting the entities of a layer stopped early");
    }
    return count;
}

// ------------------------------------------------------------ EnsureLineType

EnsureLineTypeCommand::EnsureLineTypeCommand(dxf::Document* doc_, std::string name_)
    : doc(doc_), name(std::move(name_)) {}

void EnsureLineTypeCommand::execute() {
    // Cleared first, so that if the next line raises, undo does not remove a linetype that an
    // earlier run of this command had added.
    created = false;
    created = linetype_presets().ensure(*doc, name);
}

void EnsureLineTypeCommand::undo() {
    // A linetype that was in the drawing before the command stays; one the command added is
    // removed if it is still there.
    if (created && doc->linetypes().has(name)) doc->linetypes().remove(name);
}

// ------------------------------------------------------- ChangeLayerProperty

ChangeLayerPropertyCommand::ChangeLayerPropertyCommand(dxf::Document* doc_, std::string layer_,
                                                       std::optional<int> color_,
                                                       std::optional<std::string> linetype_,
                                                       std::optional<int> lineweight_)
    : doc(doc_), layer(std::move(layer_)), color(color_), linetype(std::move(linetype_)), lineweight(lineweight_) {}

void ChangeLayerPropertyCommand::execute() {
    // The records start empty on each run, so a redo does not mix its values with those of the run
    // before.
    _old_color = {};
    _old_linetype = {};
    _old_lineweight = {};
    _created_linetype = false;
    dxf::RowPtr row = doc->layers().find(layer);
    if (!row) return;
    EditTransaction edit("layers");
    // Rollback and undo share put_back. Each record is marked as changed only after its write has
    // succeeded, so if the lineweight is refused after the colour was set, the colour goes back
    // and the lineweight is left alone.
    edit.on_rollback("a layer's properties", [this, row] { put_back(*row); });
    if (color) {
        const StoredValue old = row->get("color");
        dxf::Layer(row).set_color(*color);
        _old_color = {true, old};
    }
    if (linetype) {
        // Noted apart from `_old_linetype`, so that a linetype added here is taken out again even
        // when writing it to the layer fails.
        _created_linetype = linetype_presets().ensure(*doc, *linetype);
        const StoredValue old = row->get("linetype");
        row->set("linetype", *linetype);
        _old_linetype = {true, old};
    }
    if (lineweight) {
        const StoredValue old = row->get("lineweight");
        dxf::Layer(row).set_lineweight(*lineweight);
        _old_lineweight = {true, old};
    }
    edit.commit();
}

void ChangeLayerPropertyCommand::put_back(dxf::TableRow& row) {
    if (_old_color.changed) {
        // The colour number goes back; whether the layer is on is its state now.
        const auto* old = _old_color.value ? std::get_if<std::int64_t>(&*_old_color.value) : nullptr;
        // The stored colour of a layer is negative while the layer is off, so -3 and 3 both give 3
        // here. Anything outside 1 to 255, or no number at all, goes back exactly as it was
        // stored.
        const std::int64_t number = old ? std::llabs(*old) : 0;
        if (old && number >= 1 && number <= 255) dxf::Layer(row).set_color(static_cast<int>(number));
        else put_stored(row, "color", _old_color.value);
    }
    // The layer gets its old linetype back before the added one is removed; the other order would
    // leave the layer naming a linetype that is gone.
    if (_old_linetype.changed) put_stored(row, "linetype", _old_linetype.value);
    if (_created_linetype && linetype && doc->linetypes().has(*linetype)) doc->linetypes().remove(*linetype);
    if (_old_lineweight.changed) put_stored(row, "lineweight", _old_lineweight.value);
    // With the records cleared, an undo that follows a rollback finds nothing to put back.
    _old_color = {};
    _old_linetype = {};
    _old_lineweight = {};
    _created_linetype = false;
}

void ChangeLayerPropertyCommand::undo() {
    dxf::RowPtr row = doc->layers().find(layer);
    if (!row) return;
    put_back(*row);
}

// ------------------------------------------------------------- SetLayerState

SetLayerStateCommand::SetLayerStateCommand(dxf::Document* doc_, std::string layer_, bool frozen_, bool locked_)
    : doc(doc_), layer(std::move(layer_)), frozen(frozen_), locked(locked_) {}

void SetLayerStateCommand::execute() {
    // An empty state tells undo that no layer was found and nothing was changed.
    old_state.reset();
    dxf::RowPtr row = doc->layers().find(layer);
    if (!row) return;
    dxf::Layer view(row);
    old_state = std::pair{view.is_frozen(), view.is_locked()};
    // Has to be read before the setters below, which may create the attribute.
    _flags_absent = !row->has("flags");
    view.set_frozen(frozen);
    view.set_locked(locked);
}

void SetLayerStateCommand::undo() {
    if (!old_state) return;
    dxf::RowPtr row = doc->layers().find(layer);
    if (!row) return;
    dxf::Layer view(row);
    view.set_frozen(old_state->first);
    view.set_locked(old_state->second);
    // An attribute the layer did not have is dropped again, but only while it is 0. Any other
    // value means that some flag is set, and dropping it would lose that flag.
    if (_flags_absent && std::get<std::int64_t>(row->get_or_default("flags")) == 0) row->discard("flags");
}

// ---------------------------------------------------- ChangeEntityLineweight

ChangeEntityLineweightCommand::ChangeEntityLineweightCommand(EntityPtr entity_, int lineweight_)
    : entity(std::move(entity_)), lineweight(lineweight_), old_lineweight(-1) {
    if (!entity) return;
    // The old value is read when the command is built and not in execute, so a redo cannot
    // overwrite it. The optional also keeps the case that the entity had no lineweight of its own,
    // which undo hands to put_stored.
    _old_stored = entity->get("lineweight");
    if (const auto* value = _old_stored ? std::get_if<std::int64_t>(&*_old_stored) : nullptr) {
        old_lineweight = static_cast<int>(*value);
    }
}

void ChangeEntityLineweightCommand::execute() { entity->set("lineweight", std::int64_t{lineweight}); }

void ChangeEntityLineweightCommand::undo() { put_stored(*entity, "lineweight", _old_stored); }

// --------------------------------------------------------------- RenameLayer

RenameLayerCommand::RenameLayerCommand(dxf::Document* doc_, std::string old_name_, std::string new_name_)
    : doc(doc_), old_name(std::move(old_name_)), new_name(std::move(new_name_)) {}

// Answers false, with nothing changed, when the layer does not exist. `$CLAYER` is compared with
// the old name after the renaming and follows when it named this layer. execute has the new name
// checked; undo does not.
bool RenameLayerCommand::rename(const std::string& from, const std::string& to, bool check_name) {
    if (!doc->layers().has(from)) return false;
    dxf::rename_layer(*doc, from, to, check_name);
    if (same_layer_name(current_layer(*doc), from)) set_current_layer(*doc, to);
    return true;
}

void RenameLayerCommand::execute() {
    // Gathered before the renaming, because afterwards the entities no longer show how they
    // spelled the old name. Only spellings that differ from `old_name` are listed; the renaming in
    // undo restores the others by itself.
    std::vector<std::pair<std::string, std::string>> spellings;
    const std::string key = dxf::name_key(old_name);
    for_each_graphic_entity(*doc, true, [&](const EntityPtr& e) {
        const std::string_view name = e->layer();
        if (name != old_name && dxf::name_key(name) == key) spellings.emplace_back(e->handle(), std::string(name));
    });
    const std::string clayer = current_layer(*doc);
    if (!rename(old_name, new_name, true)) return;
    // Kept only once the renaming has gone through, so a refused name leaves the earlier records
    // untouched.
    _other_spellings = std::move(spellings);
    _old_clayer = clayer;
}

// Undo gives back a name that another program may have written, in the
// letter case each entity and `$CLAYER` had.
void RenameLayerCommand::undo() {
    if (!rename(new_name, old_name, false)) return;
    for (const auto& [handle, name] : _other_spellings) {
        try {
            auto e = std::dynamic_pointer_cast<dxf::Entity>(doc->entitydb().get(handle));
            // An entity that was erased or has since gone to another layer keeps its present
            // state; only those still on this layer get their own spelling back.
            if (e && e->is_alive() && same_layer_name(e->layer(), name)) e->set_layer(name);
        } catch (const std::exception&) {
            log_caught("layers", "an entity could not get its layer's spelling back");
        }
    }
    // Restores the spelling only while `$CLAYER` still names this layer, so a current layer chosen
    // in the meantime stays.
    if (_old_clayer && same_layer_name(current_layer(*doc), *_old_clayer)) set_current_layer(*doc, *_old_clayer);
}

// --------------------------------------------------------------- DeleteLayer

DeleteLayerCommand::DeleteLayerCommand(dxf::Document* doc_, std::string layer_, std::string target_)
    : doc(doc_), layer(std::move(layer_)), target(std::move(target_)) {}

void DeleteLayerCommand::execute() {
    kept.clear();
    moved.clear();
    was_current = false;
    _row_copy.reset();
    dxf::RowPtr row = doc->layers().find(layer);
    if (!row) return;
    // Refused before anything is changed or recorded; `_row_copy` is already empty, so undo does
    // nothing after this error.
    if (same_layer_name(row->name(), "0") || same_layer_name(row->name(), "Defpoints")) {
        throw dxf::DxfValueError("the layer '" + row->name() + "' cannot be deleted");
    }
    // These values are kept beside the full copy for the case that a layer of this name exists
    // again at undo time; they are then written onto that layer. An attribute that cannot be read
    // is skipped and does not stop the deletion.
    for (std::string_view key : KEPT_ATTRIBUTES) {
        try {
            if (auto value = row->get(key)) kept.emplace(std::string(key), *value);
        } catch (const std::exception&) {
            log_caught("layers", "a layer attribute could not be kept for undo");
        }
    }
    // Both the copy and the list of entities are taken while the row is still in the table. Moving
    // the entities waits until the walk over the blocks is over.
    auto copy = std::static_pointer_cast<dxf::TableRow>(row->clone());
    std::vector<EntityPtr> on_layer;
    for_each_graphic_entity(*doc, true, [&](const EntityPtr& e) {
        if (e->layer() == layer) on_layer.push_back(e);
    });
    // Remove the row first: the only step that can refuse (layer "0"), and
    // nothing has changed when it does.
    doc->layers().remove(row->name());
    // Set only after the removal succeeded, since its presence tells undo that the layer was
    // really deleted.
    _row_copy = copy;
    for (const EntityPtr& e : on_layer) {
        e->set_layer(target);
        // Each handle is noted after its entity has moved, so undo touches only entities that did
        // change layer.
        moved.push_back(e->handle());
    }
    if (same_layer_name(current_layer(*doc), layer)) {
        set_current_layer(*doc, target);
        was_current = true;
    }
}

void DeleteLayerCommand::undo() {
    // Nothing was deleted, so there is nothing to bring back.
    if (!_row_copy) return;
    dxf::RowPtr row = doc->layers().find(layer);
    if (row) {
        // Something made the layer again: it takes the kept attributes and extended data.
        for (const auto& [key, value] : kept) {
            try {
                row->set(key, value);
            } catch (const std::exception&) {
                log_caught("layers", "a layer attribute could not be put back");
            }
        }
        for (const dxf::XDataGroup& group : _row_copy->xdata()) row->set_xdata(group.app, group.tags);
    } else {
        // A new entry with a new handle, every stored attribute and the
        // extended data as the layer had them.
        row = std::static_pointer_cast<dxf::TableRow>(_row_copy->clone());
        doc->layers().add_row(row);
    }
    // The name comes from the row and not from `layer`, because a layer made again may be spelled
    // differently. An entity that cannot be moved back is logged and the rest still go.
    const std::string name = row->name();
    for (const std::string& handle : moved) {
        try {
            auto e = std::dynamic_pointer_cast<dxf::Entity>(doc->entitydb().get(handle));
            if (e && e->is_alive()) e->set_layer(name);
        } catch (const std::exception&) {
            log_caught("layers", "an entity could not go back to its layer");
        }
    }
    if (was_current) set_current_layer(*doc, name);
}

// --------------------------------------------------------------------- Purge

PurgeCommand::PurgeCommand(dxf::Document* doc_, std::vector<PurgeItem> items_, KeepLayers keep_layers_,
                           OnChange on_change_)
    : doc(doc_), items(std::move(items_)), keep_layers(std::move(keep_layers_)), on_change(std::move(on_change_)) {}

std::string PurgeCommand::description() const {
    return "不要データの削除 (" + std::to_string(items.size()) + " 件)";
}

std::vector<std::string> PurgeCommand::layers_to_keep() const {
    std::vector<std::string> names;
    try {
        // The layers come either from a fixed list or from a function. The function is asked at
        // each execute, so a redo goes by the layers to be kept at that moment.
        if (const auto* list = std::get_if<std::vector<std::string>>(&keep_layers)) names = *list;
        else if (const auto& ask = std::get<1>(keep_layers)) names = ask();
    } catch (const std::exception&) {
        log_caught("purge", "the layers to keep could not be asked");
        return {};
    }
    std::erase(names, std::string());
    return names;
}

// The callback receives the command itself and may read its results, which is why execute and undo
// call this last. The tables are already changed by then, so an error in the callback is logged
// and does not pass on.
void PurgeCommand::notify() {
    if (!on_change) return;
    try {
        on_change(*this);
    } catch (const std::exception&) {
        log_caught("purge", "the purge's change callback failed");
    }
}

void PurgeCommand::execute() {
    std::vector<PurgeItem> asked;
    // The first run asks for every item. A redo asks only for entries that the first run removed,
    // and only while the table still holds the very same entry, so a new one made later under the
    // same name is not purged.
    if (!_first_entries) {
        asked = items;
    } else {
        for (const PurgeItem& item : items) {
            auto it = _first_entries->find({item.kind, dxf::name_key(item.name)});
            if (it == _first_entries->end()) continue;
            dxf::RowPtr row = table_of(*doc, item.kind).find(item.name);
            if (row && row == it->second) asked.push_back(item);
        }
    }
    auto [taken, left] = purge_service().detach(*doc, asked, layers_to_keep());
    detached = std::move(taken);
    skipped = std::move(left);
    // Filled once and then kept, so that the limit for each later redo stays what the first run
    // removed, even if one redo removes less.
    if (!_first_entries) {
        _first_entries.emplace();
        for (const DetachedRecord& record : detached) {
            _first_entries->emplace(std::pair{record.kind, dxf::name_key(record.name)}, record.entry);
        }
    }
    // Rebuilt from what was really detached, not from what was asked, and before the callback that
    // may read it.
    last_removed_layers.clear();
    for (const DetachedRecord& record : detached) {
        if (record.kind == "layer") last_removed_layers.push_back(record.name);
    }
    notify();
}

// The detached records are handed to the service before they are cleared; what could not be put
// back stays in `not_restored`. Clearing them means that a second undo has nothing left to attach.
void PurgeCommand::undo() {
    not_restored = purge_service().attach(*doc, detached);
    detached.clear();
    last_removed_layers.clear();
    notify();
}

} // namespace pelmio
