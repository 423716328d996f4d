/*
 * Makes undoable changes to the colour, layer and other common attributes of entities and layers.
 * Execute records the stored values and then writes; undo writes the record back, by attribute
 * name through put_stored or, for many entities at once, by attribute index. Where several writes
 * must stand or fall together, an EditTransaction holds a rollback action until commit.
 * FlattenColorCommand instead catches failures entity by entity and goes on. Undo depends on what
 * execute recorded: without a run before it, an unset flag or an empty record makes it do nothing.
 */
#include "core/commands/property_commands.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <set>
#include <unordered_map>

#include "core/base/log.h"
#include "core/history/edit_transaction.h"
#include "dxf/entities/colors.h"
#include "dxf/named/table_rows.h"

namespace pelmio {

void put_stored(dxf::DxfObject& object, std::string_view name, const StoredValue& value) {
    if (value) object.set(name, *value);
    else object.discard(name);
}

// ---------------------------------------------------------------- ChangeColor

ChangeColorCommand::ChangeColorCommand(EntityPtr entity_, int color_, std::optional<std::int64_t> true_color_)
    : entity(std::move(entity_)), color(color_), true_color(true_color_) {}

// The rollback action puts back both attributes whichever write failed: one that was not reached
// yet just gets the value it already has. The flag is set after commit, so undo ignores a first
// run that failed.
void ChangeColorCommand::execute() {
    _old_color = entity->get("color");
    _old_true_color = entity->get("true_color");
    EditTransaction edit("commands");
    edit.on_rollback("the colour of an entity", [this] {
        put_stored(*entity, "color", _old_color);
        put_stored(*entity, "true_color", _old_true_color);
    });
    entity->set_color(color);
    // An entity with number 5 and a true colour that is given number 1 alone ends without a true
    // colour; undo brings both back.
    if (true_color) entity->set("true_color", *true_color);
    else entity->discard("true_color");
    edit.commit();
    _executed = true;
}

void ChangeColorCommand::undo() {
    if (!_executed) return;
    put_stored(*entity, "color", _old_color);
    put_stored(*entity, "true_color", _old_true_color);
}

// ---------------------------------------------------------- ChangeEntityLayer

ChangeEntityLayerCommand::ChangeEntityLayerCommand(EntityPtr entity_, std::string new_layer_)
    : entity(std::move(entity_)), new_layer(std::move(new_layer_)) {}

void ChangeEntityLayerCommand::execute() {
    // One step writes here, so no rollback action is registered; if it throws, this run does not
    // reach the flag.
    _old_layer = entity->get("layer");
    entity->set_layer(new_layer);
    _executed = true;
}

void ChangeEntityLayerCommand::undo() {
    if (_executed) put_stored(*entity, "layer", _old_layer);
}

// Reports the target layer with the entity's document, or a null document when there is no entity.
// MatchPropCommand inherits this, so it must keep new_layer filled.
CreationLayers ChangeEntityLayerCommand::creation_layers() const {
    return {entity ? entity->doc() : nullptr, {new_layer}};
}

// ------------------------------------------------------------------ MatchProp

MatchPropCommand::MatchPropCommand(EntityPtr entity_, const std::map<std::string, StoredValue>& values_)
    : ChangeEntityLayerCommand(std::move(entity_), "") {
    // Walking KEYS and not the map puts the values in KEYS order, layer first. A key mapped to
    // nothing is kept, since it asks for removal.
    for (std::string_view key : KEYS) {
        auto it = values_.find(std::string(key));
        if (it != values_.end()) values.emplace_back(it->first, it->second);
    }
    auto layer = values_.find("layer");
    const std::string* given = layer != values_.end() && layer->second ? std::get_if<std::string>(&*layer->second)
                                                                          : nullptr;
    // The base class was built with an empty layer name. It is replaced by the given layer or,
    // when none is given as text, by the entity's present one, so that the inherited
    // creation_layers has a name to report.
    new_layer = given ? *given : std::string(entity ? entity->layer() : "0");
}

void MatchPropCommand::execute() {
    _old_layer = entity->get("layer");
    // Old values are all read before the first write, in the order of values, so found[i] belongs
    // to values[i]. They reach _old_values only after commit, which keeps an earlier record intact
    // if this run fails.
    std::vector<std::pair<std::string, StoredValue>> found;
    for (const auto& [key, value] : values) found.emplace_back(key, entity->get(key));
    std::size_t written = 0;
    EditTransaction edit("commands");
    edit.on_rollback("the matched properties of an entity", [&] {
        // If the third write throws, written is 2: the first two keys are put back and the failed
        // one is left alone.
        for (std::size_t i = 0; i < written; ++i) put_stored(*entity, found[i].first, found[i].second);
    });
    for (const auto& [key, value] : values) {
        // A layer of nothing writes nothing but still counts, because the index has to stay in
        // step with found. Putting its old value back then changes nothing.
        if (!(key == "layer" && !value)) put_stored(*entity, key, value);
        ++written;
    }
    edit.commit();
    _old_values = std::move(found);
    _executed = true;
}

void MatchPropCommand::undo() {
    if (!_executed) return;
    // The layer key is skipped only when the command was given no layer: a
    // layer that was absent before is removed again like every other key.
    for (const auto& [key, old] : _old_values) {
        // With the values layer: nothing and color: 1, execute left the layer alone, so undo
        // restores just the colour and keeps a layer set by something else in between.
        if (key == "layer") {
            auto given = std::find_if(values.begin(), values.end(), [](const auto& kv) { return kv.first == "layer"; });
            if (given != values.end() && !given->second) continue;
        }
        put_stored(*entity, key, old);
    }
}

// ----------------------------------------------------------------- MatchProps

namespace {

/// The common attribute of each of MatchPropsCommand::KEYS, in that order.
constexpr std::array<dxf::CommonAttr, 7> MATCH_ATTRS = {dxf::ATTR_LAYER,      dxf::ATTR_COLOR,   dxf::ATTR_TRUE_COLOR,
                                                        dxf::ATTR_LINETYPE,   dxf::ATTR_LINEWEIGHT, dxf::ATTR_LTSCALE,
                                                        dxf::ATTR_TRANSPARENCY};

// By the common attribute's index: the same store as by name, without the
// name's look-up in the schema for each of many entities.
StoredValue read_common(const dxf::Entity& e, dxf::CommonAttr attr) { return e.attribs().get(e.schema(), attr); }

void put_common(dxf::Entity& e, dxf::CommonAttr attr, const StoredValue& value) {
    if (value) e.attribs().set(e.schema(), attr, *value);
    else e.attribs().discard(attr);
}

} // namespace

MatchPropsCommand::MatchPropsCommand(dxf::Document* doc_, const std::map<std::string, StoredValue>& values_)
    : _doc(doc_) {
    for (std::size_t k = 0; k < KEYS.size(); ++k) {
        const auto it = values_.find(std::string(KEYS[k]));
        if (it == values_.end()) continue;
        if (k == 0 && !it->second) continue; // no layer: the entities keep theirs
        values[k] = it->second;
        // The bit tells what the value alone cannot: an empty slot may mean "not given" or
        // "remove". With layer (bit 0) and ltscale (bit 5) given, _given is 1 + 32 = 33.
        _given |= static_cast<Mask>(1u << k);
    }
}

// Callers can OR these bits into a mask for add; a key that was not given yields 0 and so adds
// nothing.
MatchPropsCommand::Mask MatchPropsCommand::bit(std::string_view key) const {
    for (std::size_t k = 0; k < KEYS.size(); ++k)
        if (KEYS[k] == key) return static_cast<Mask>(_given & (1u << k));
    return 0;
}

void MatchPropsCommand::add(EntityPtr entity, Mask mask) {
    // Cutting the mask down to _given leaves only bits that stand for a key, so popcount equals
    // the number of values read for the entity, which restore relies on. An entity left with no
    // bits is not stored.
    mask &= _given;
    if (!entity || mask == 0) return;
    entities.push_back(std::move(entity));
    masks.push_back(mask);
    _used |= mask;
}

CreationLayers MatchPropsCommand::creation_layers() const {
    // _used and not _given decides: a layer that was given but that no added entity takes is not
    // reported.
    if (!(_used & LAYER_BIT)) return {};
    // The dereference holds because the constructor sets the layer bit only when a value is
    // present.
    const auto* layer = std::get_if<std::string>(&*values[0]);
    return {_doc, {layer ? *layer : std::string("0")}};
}

void MatchPropsCommand::execute() {
    std::vector<StoredValue> found;
    // One slot per set bit over all masks: masks 3 and 33 need 2 + 2 = 4.
    std::size_t room = 0;
    for (const Mask m : masks) room += static_cast<std::size_t>(std::popcount(m));
    found.reserve(room);
    std::size_t done = 0, partial = 0;
    // Dropping the old record first means that a failed run leaves undo with nothing to do.
    _old.clear();
    _executed = false;
    EditTransaction edit("commands");
    // On a throw, done is the index of the unfinished entity and partial the number of keys
    // already passed on it. restore reads from _old, so found is moved there for the call.
    edit.on_rollback("the matched properties", [&] {
        _old = std::move(found);
        restore(done, partial);
        _old.clear();
    });
    for (; done < entities.size(); ++done) {
        dxf::Entity& e = *entities[done];
        const Mask mask = masks[done];
        // An entity's values are read completely before its first write. A throw while reading
        // finds partial at 0, so restore does not touch this entity.
        for (std::size_t k = 0; k < KEYS.size(); ++k)
            if (mask & (1u << k)) found.push_back(read_common(e, MATCH_ATTRS[k]));
        for (partial = 0; partial < KEYS.size(); ++partial)
            if (mask & (1u << partial)) put_common(e, MATCH_ATTRS[partial], values[partial]);
        // Left at 7, partial would make a throw in the next entity's reading look like finished
        // writes, and restore would read values that were never found.
        partial = 0;
    }
    edit.commit();
    _old = std::move(found);
    _executed = true;
}

void MatchPropsCommand::restore(std::size_t count, std::size_t partial) {
    // Last first, so that an entity listed twice ends with what it had first.
    std::size_t at = 0;
    // Finds where the values of entity `count` begin in _old. With masks 3, 33 and 1 and a count
    // of 2, that is 4.
    for (std::size_t i = 0; i < count; ++i) at += static_cast<std::size_t>(std::popcount(masks[i]));
    if (count < entities.size() && partial > 0) {
        // The unfinished entity was written last and so goes back first; own moves on by one for
        // each set bit.
        dxf::Entity& e = *entities[count];
        std::size_t own = at;
        for (std::size_t k = 0; k < partial; ++k)
            if (masks[count] & (1u << k)) put_common(e, MATCH_ATTRS[k], _old[own++]);
    }
    for (std::size_t i = count; i-- > 0;) {
        const Mask mask = masks[i];
        // Stepping back by the popcount gives the entity's own start: from 4 to 2 for mask 33,
        // then to 0 for mask 3.
        at -= static_cast<std::size_t>(std::popcount(mask));
        dxf::Entity& e = *entities[i];
        std::size_t own = at;
        for (std::size_t k = 0; k < KEYS.size(); ++k)
            if (mask & (1u << k)) put_common(e, MATCH_ATTRS[k], _old[own++]);
    }
}

void MatchPropsCommand::undo() {
    if (!_executed) return;
    // After a completed run no entity is unfinished, hence the 0.
    restore(entities.size(), 0);
}

// ------------------------------------------------------------- BatchLayerColor

BatchLayerColorCommand::BatchLayerColorCommand(dxf::Document* doc_, std::map<std::string, Rgb> color_map_)
    : _doc(doc_), _color_map(std::move(color_map_)) {}

std::string BatchLayerColorCommand::description() const {
    // Counts map entries, so "*" is one however many layers it covers.
    return "BatchLayerColor (" + std::to_string(_color_map.size()) + " layers)";
}

void BatchLayerColorCommand::execute() {
    // Layer names compare without case: a named entry wins over "*" for its
    // layer however the map spells it.
    std::vector<std::pair<std::string, Rgb>> entries;
    std::set<std::string> named;
    std::optional<Rgb> others;
    for (const auto& [name, rgb] : _color_map) {
        if (name == "*") {
            others = rgb;
        } else {
            entries.emplace_back(name, rgb);
            named.insert(dxf::name_key(name));
        }
    }
    if (others) {
        // Expands "*" into one entry per remaining layer before anything is written, so that the
        // loop below treats both kinds alike.
        for (const dxf::RowPtr& row : _doc->layers()) {
            const std::string name = row->name();
            if (!named.count(dxf::name_key(name))) entries.emplace_back(name, *others);
        }
    }
    _old_colors.clear();
    EditTransaction edit("commands");
    // undo can serve as the rollback because a layer's old colour is recorded before the layer is
    // written. The record is then dropped, so a later undo finds nothing.
    edit.on_rollback("the colours of the layers", [this] {
        undo();
        _old_colors.clear();
    });
    for (const auto& [name, rgb] : entries) {
        dxf::RowPtr row = _doc->layers().find(name);
        if (!row) continue;
        // Keyed by the layer's own name and recorded once, so that two
        // spellings of one layer still undo to the colour it had.
        _old_colors.emplace(row->name(), std::pair{row->get("color"), row->get("true_color")});
        // Packs red, green and blue into 24 bits: {255, 128, 0} gives 16711680 + 32768 + 0 =
        // 16744448. Channels are not clamped, so they must lie within 0 to 255.
        dxf::Layer(row).set_true_color((std::int64_t{rgb[0]} << 16) | (std::int64_t{rgb[1]} << 8) | rgb[2]);
    }
    edit.commit();
}

void BatchLayerColorCommand::undo() {
    for (const auto& [name, old] : _old_colors) {
        dxf::RowPtr row = _doc->layers().find(name);
        // The layer is looked up by name again; one that has gone since is passed over.
        if (!row) continue;
        // Execute never changes the colour number, and the layer may have
        // been switched on or off since: only the true colour goes back.
        put_stored(*row, "true_color", old.second);
    }
}

// ---------------------------------------------------------------- FlattenColor

FlattenColorCommand::FlattenColorCommand(dxf::Document* doc_) : _doc(doc_) {}

std::string FlattenColorCommand::description() const {
    // The count comes from the record that execute fills, so it is 0 until then.
    return "FlattenColor (" + std::to_string(_old_colors.size()) + " entities)";
}

// An error on one entity is logged and the loop goes on, so the caller may get a partly changed
// drawing without an exception.
void FlattenColorCommand::execute() {
    for (const EntityPtr& e : modelspace_of(_doc)) {
        try {
            if (e->color() != 256) continue;
            // Recorded before the first write, so an entity that fails between two writes can
            // still be put back. The key is the handle, through which undo finds the entity again.
            _old_colors[e->handle()] = {e->get("color"), e->get("true_color")};
            dxf::RowPtr row = _doc->layers().find(e->layer());
            if (!row) continue;
            const dxf::Layer layer(row);
            if (const auto rgb = layer.true_color()) {
                e->set("true_color", *rgb);
                e->set_color(0);
            } else {
                e->set_color(layer.color());
            }
        } catch (const std::exception&) {
            log_caught("commands", "an entity kept its colour in writing layer colours");
        }
    }
}

void FlattenColorCommand::undo() {
    // One pass builds an index, in place of a search through model space for each recorded handle.
    // Entities no longer in model space are skipped below.
    std::unordered_map<std::string, EntityPtr> by_handle;
    for (const EntityPtr& e : modelspace_of(_doc)) by_handle.emplace(e->handle(), e);
    for (const auto& [handle, old] : _old_colors) {
        auto it = by_handle.find(handle);
        if (it == by_handle.end()) continue;
        try {
            put_stored(*it->second, "color", old.first);
            put_stored(*it->second, "true_color", old.second);
        } catch (const std::exception&) {
            log_caught("commands", "an entity's colour could not be put back");
        }
    }
}

// ------------------------------------------------------- NearestIndexColor

namespace {

/// Calls `f` for every entity of every layout and block with its
/// attributes, vertices and other parts, and then for every layer.
template <class FEntity, class FLayer>
void for_each_colored(const dxf::Document& doc, FEntity&& entity, FLayer&& layer) {
    for (const dxf::BlockLayoutPtr& b : doc.blocks()) {
        for (const EntityPtr& e : *b) {
            entity(e);
            // Goes one level down: the parts of an entity are visited, but not parts of those
            // parts.
            for (const EntityPtr& s : e->sub_entities()) entity(s);
        }
    }
    if (const dxf::Table* layers = doc.find_table("LAYER"))
        for (const dxf::RowPtr& row : layers->rows()) layer(row);
}

bool has_true_color(const dxf::DxfObject& o) { return o.is_supported("true_color") && o.get("true_color").has_value(); }

} // namespace

// Uses the same walk and the same test as NearestIndexColorCommand::execute, but changes nothing.
TrueColorCount count_true_colors(const dxf::Document& doc) {
    TrueColorCount n;
    for_each_colored(
        doc, [&n](const EntityPtr& e) { n.entities += has_true_color(*e) ? 1 : 0; },
        [&n](const dxf::RowPtr& row) { n.layers += has_true_color(*row) ? 1 : 0; });
    return n;
}

NearestIndexColorCommand::NearestIndexColorCommand(dxf::Document* doc_) : _doc(doc_) {}

void NearestIndexColorCommand::execute() {
    _old.clear();
    changed = {};
    EditTransaction edit("commands");
    edit.on_rollback("the true colours", [this] { undo(); });
    auto nearest = [this](const dxf::ObjectPtr& o, bool layer) {
        if (!has_true_color(*o)) return;
        const StoredValue rgb = o->get("true_color");
        const std::int64_t* value = std::get_if<std::int64_t>(&*rgb);
        if (!value) return;
        const StoredValue color = o->get("color");
        // Pushed before the two writes, so that undo, which is also the rollback, covers an object
        // that failed halfway.
        _old.push_back({o, color, rgb});
        int aci = dxf::colors::rgb_to_aci(dxf::colors::int_to_rgb(*value & 0xFFFFFF));
        // A layer that is off keeps its colour number negative.
        const std::int64_t* was = color ? std::get_if<std::int64_t>(&*color) : nullptr;
        // A layer storing -7 whose nearest number is 1 gets -1 and so stays off.
        if (layer && was && *was < 0) aci = -aci;
        o->set("color", std::int64_t{aci});
        o->discard("true_color");
        (layer ? changed.layers : changed.entities) += 1;
    };
    for_each_colored(
        *_doc, [&nearest](const EntityPtr& e) { nearest(e, false); },
        [&nearest](const dxf::RowPtr& row) { nearest(row, true); });
    edit.commit();
}

void NearestIndexColorCommand::undo() {
    // Runs backwards, so that an object recorded twice would end with the values found first.
    for (auto it = _old.rbegin(); it != _old.rend(); ++it) {
        put_stored(*it->object, "color", it->color);
        put_stored(*it->object, "true_color", it->true_color);
    }
}

} // namespace pelmio
