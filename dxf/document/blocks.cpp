/*
 * Keeps the entities of each block record in a fixed order and ties that order to the document's
 * handle database. A space stamps each entity with a pointer to itself and its index, so each
 * operation that shifts the list must restamp the entities behind the change. A block layout wraps
 * one space: entities pass through store, which settles document, handle, owner and SEQEND, before
 * they enter the list, and deletion takes them out of the list before it destroys them. The block
 * collection holds the layouts in a vector with two indexes, by name key and by record handle,
 * which have to follow every change of the vector.
 */
#include "dxf/document/blocks.h"

#include <algorithm>
#include <iterator>

#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/errors.h"
#include "dxf/io/ascii.h"
#include "dxf/io/buffers.h"
#include "dxf/model/registry.h"
#include "dxf/util/prefetch.h"

namespace pelmio::dxf {

// ---------------------------------------------------------------- EntitySpace

bool EntitySpace::contains(const Entity& e) const noexcept {
    // The three tests run in this order because the stamped position may be stale or the
    // UINT32_MAX marker of put_back; the range test must pass before the list is read at that
    // position.
    return e._space == this && e._space_pos < _entities.size() && _entities[e._space_pos].get() == &e;
}

std::ptrdiff_t EntitySpace::index_of(const Entity& e) const noexcept {
    return contains(e) ? static_cast<std::ptrdiff_t>(e._space_pos) : -1;
}

namespace {

/// Entities in a space from which its list grows by huge pages (a megabyte of pointers).
constexpr std::size_t HUGE_GROWTH_FROM = std::size_t{1} << 16;

} // namespace

// The position is taken before the entity goes in, so it equals the old size: the first entity
// gets 0.
void EntitySpace::append(EntityPtr e) {
    e->_space = this;
    e->_space_pos = static_cast<std::uint32_t>(_entities.size());
    // Only a full list of 65536 or more entities takes this path; a full one of 65536 gets room
    // for 131072. Smaller lists grow by the vector's own rule in push_back.
    if (_entities.size() == _entities.capacity() && _entities.size() >= HUGE_GROWTH_FROM) {
        // The list of a large space is megabytes: the doubled room asks for
        // huge pages before the entities move in.
        std::vector<EntityPtr> grown;
        grown.reserve(_entities.size() * 2);
        prefer_huge_pages(grown.data(), grown.capacity() * sizeof(EntityPtr));
        std::move(_entities.begin(), _entities.end(), std::back_inserter(grown));
        _entities.swap(grown);
    }
    _entities.push_back(std::move(e));
}

// Entities before `from` must already have correct stamps. The cost is the length of the tail, so
// callers pass the lowest index that changed.
void EntitySpace::renumber(std::size_t from) {
    for (std::size_t i = from; i < _entities.size(); ++i) {
        _entities[i]->_space = this;
        _entities[i]->_space_pos = static_cast<std::uint32_t>(i);
    }
}

void EntitySpace::insert(std::size_t index, const EntityPtr& e) {
    index = std::min(index, _entities.size());
    _entities.insert(_entities.begin() + static_cast<std::ptrdiff_t>(index), e);
    renumber(index);
}

// `index` is the position in the finished list. Moving the entity at 1 to 3 in A B C D rotates the
// range 1 to 3 and gives A C D B; moving the one at 3 to 1 gives A D B C.
void EntitySpace::move_to(const Entity& e, std::size_t index) {
    std::ptrdiff_t from = index_of(e);
    if (from < 0) throw DxfValueError("the entity is not stored here");
    // The subtraction cannot wrap: the entity was found here, so the list holds at least one.
    index = std::min(index, _entities.size() - 1);
    auto f = static_cast<std::size_t>(from);
    if (f < index) {
        std::rotate(_entities.begin() + from, _entities.begin() + from + 1,
                    _entities.begin() + static_cast<std::ptrdiff_t>(index) + 1);
    } else if (f > index) {
        std::rotate(_entities.begin() + static_cast<std::ptrdiff_t>(index), _entities.begin() + from,
                    _entities.begin() + from + 1);
    }
    // Positions below the lower of the two ends did not move and keep their stamps.
    renumber(std::min(f, index));
}

std::ptrdiff_t EntitySpace::remove(const Entity& e) {
    std::ptrdiff_t at = index_of(e);
    if (at < 0) return -1;
    _entities.erase(_entities.begin() + at);
    // With the space pointer cleared, contains answers false for this entity even though its old
    // position is still in it.
    const_cast<Entity&>(e)._space = nullptr;
    renumber(static_cast<std::size_t>(at));
    return at;
}

// Survivors slide down over the gaps and are restamped as they go: with B and D out of A B C D E,
// C moves to 1 and E to 2. The pointers in `victims` are only compared, so ones that are not
// stored here do no harm.
std::size_t EntitySpace::remove_many(const std::unordered_set<const Entity*>& victims) {
    std::size_t out = 0;
    std::size_t removed = 0;
    for (std::size_t i = 0; i < _entities.size(); ++i) {
        EntityPtr& e = _entities[i];
        if (victims.count(e.get())) {
            e->_space = nullptr;
            ++removed;
            continue;
        }
        if (out != i) _entities[out] = std::move(e);
        _entities[out]->_space_pos = static_cast<std::uint32_t>(out);
        ++out;
    }
    _entities.resize(out);
    return removed;
}

std::vector<SpaceSlot> EntitySpace::take_out(const std::vector<EntityPtr>& victims) {
    // positions mark the victims: one byte per stored entity beats hashing them
    std::vector<char> hit(_entities.size(), 0);
    std::size_t count = 0;
    for (std::size_t k = 0; k < victims.size(); ++k) {
        if (k + PREFETCH_AHEAD < victims.size() && victims[k + PREFETCH_AHEAD])
            prefetch_object(victims[k + PREFETCH_AHEAD].get());
        const EntityPtr& e = victims[k];
        // contains must come before the look into `hit`, since it proves that the position lies
        // within the list. A repeat finds its byte already set, which keeps `count` exact for the
        // reserve.
        if (!e || !contains(*e) || hit[e->_space_pos]) continue;
        hit[e->_space_pos] = 1;
        ++count;
    }
    std::vector<SpaceSlot> places;
    if (count == 0) return places;
    places.reserve(count);
    std::size_t out = 0;
    // Walking the list rather than `victims` yields the slots in storage order, with indices
    // counted before anything left. Taking D and B out of A B C D gives the slots 1 for B and 3
    // for D.
    for (std::size_t i = 0; i < _entities.size(); ++i) {
        if (hit[i]) {
            EntityPtr& e = _entities[i];
            e->_space = nullptr;
            e->_space_pos = UINT32_MAX;
            places.push_back({i, std::move(e)});
            continue;
        }
        if (out != i) _entities[out] = std::move(_entities[i]);
        _entities[out]->_space_pos = static_cast<std::uint32_t>(out);
        ++out;
    }
    _entities.resize(out);
    return places;
}

// Merges the kept list with the returning slots, sorted by index. With A C stored and B due at 1
// and D at 3, A fills place 0, B lands at 1, C at 2 and D at 3.
void EntitySpace::put_back(const std::vector<SpaceSlot>& places) {
    // Accepted entities are marked as "here, without a position" so that a
    // repeat is recognised; the final renumbering gives them their places.
    std::vector<const SpaceSlot*> coming;
    coming.reserve(places.size());
    for (const SpaceSlot& slot : places) {
        const EntityPtr& e = slot.entity;
        // The last test catches a repeat within this call: contains is false for an entity marked
        // with UINT32_MAX, because that position is past the end of the list.
        if (!e || contains(*e) || (e->_space == this && e->_space_pos == UINT32_MAX)) continue;
        e->_space = this;
        e->_space_pos = UINT32_MAX;
        coming.push_back(&slot);
    }
    if (coming.empty()) return;
    // Slots from take_out are already in order and skip the sort. The sort is stable so that slots
    // with equal indices stay in the order they were given.
    const auto by_index = [](const SpaceSlot* a, const SpaceSlot* b) { return a->index < b->index; };
    if (!std::is_sorted(coming.begin(), coming.end(), by_index)) std::stable_sort(coming.begin(), coming.end(), by_index);
    std::vector<EntityPtr> merged;
    merged.reserve(_entities.size() + coming.size());
    std::size_t from = 0;
    for (const SpaceSlot* slot : coming) {
        while (merged.size() < slot->index && from < _entities.size()) merged.push_back(std::move(_entities[from++]));
        merged.push_back(slot->entity);
    }
    while (from < _entities.size()) merged.push_back(std::move(_entities[from++]));
    _entities = std::move(merged);
    // Every position may have shifted, and the accepted entities still carry the marker, so the
    // whole list is renumbered.
    renumber(0);
}

// The check throws before the list is touched, so a refused order leaves the space as it was.
void EntitySpace::set_order(const std::vector<EntityPtr>& order) {
    check_order(order);
    _entities = order;
    renumber(0);
}

void EntitySpace::set_order(std::vector<EntityPtr>&& order) {
    check_order(order);
    _entities = std::move(order);
    renumber(0);
}

// Equal length, each entity stored here and none seen twice together make `order` a permutation of
// the list. For A B C, the order C A A has the right length but fails at the second A.
void EntitySpace::check_order(const std::vector<EntityPtr>& order) const {
    if (order.size() != _entities.size()) throw DxfValueError("the new order must hold every stored entity once");
    std::vector<char> seen(_entities.size(), 0);
    for (const EntityPtr& e : order) {
        if (!e || !contains(*e) || seen[e->_space_pos]) throw DxfValueError("the new order must hold every stored entity once");
        seen[e->_space_pos] = 1;
    }
}

void EntitySpace::clear() {
    // Entities may outlive the list through other pointers, so each must stop naming this space as
    // its home.
    for (const EntityPtr& e : _entities) e->_space = nullptr;
    _entities.clear();
}

// ---------------------------------------------------------------- BlockLayout

BlockLayout::BlockLayout(Document* doc, RowPtr record, EntityPtr block, EntityPtr endblk)
    : _doc(doc), _record(std::move(record)), _block(std::move(block)), _endblk(std::move(endblk)) {}

namespace {

// The record's name where it is kept: asked for every entity a read places.
std::string_view record_name(const TableRow& record) {
    // Returns a view of the row's text rather than a copy, so it must not be kept across a change
    // of the row. A missing name gives an empty view, which matches no layout name.
    return record.attribs().get_text(0).value_or(std::string_view());
}

} // namespace

bool BlockLayout::is_modelspace() const { return equals_folded(record_name(*_record), "*model_space"); }

// Paper space is matched by prefix, so "*Paper_Space0" counts as a layout too, while model space
// needs the whole name.
bool BlockLayout::is_layout() const {
    const std::string_view n = record_name(*_record);
    return equals_folded(n, "*model_space") || starts_with_folded(n, "*paper_space");
}

bool BlockLayout::is_anonymous() const {
    std::string n = name();
    // The empty test protects front(). "*U1" is anonymous; "*Paper_Space" starts with the same
    // character but is a layout.
    return !n.empty() && n.front() == '*' && !is_layout();
}

std::int64_t BlockLayout::flags() const {
    if (!_block) return 0;
    return _block->attribs().get_int(_block->schema().index_of("flags")).value_or(0);
}

// Either bit is enough. The mask is 36, so flags of 1, as new_anonymous_block sets them, give
// false; a layout without a BLOCK has flags 0 and gives false as well.
bool BlockLayout::is_xref() const { return (flags() & (4 | 32)) != 0; }

Vec3 BlockLayout::base_point() const {
    if (!_block) return {};
    return _block->attribs().get_point(_block->schema().index_of("base_point")).value_or(Vec3{});
}

// Prepares an entity for this block without placing it in the list; the callers do that next. Both
// checks come before the first change, so a refused entity is left untouched.
void BlockLayout::store(const EntityPtr& e) {
    if (!e) throw DxfValueError("no entity");
    if (!e->is_alive()) throw DxfValueError("a destroyed entity cannot be stored");
    e->set_doc(_doc);
    // This comes before the sub-entities and the SEQEND are handled, because they take the
    // entity's handle as their owner and readd may give it a new one.
    _doc->entitydb().readd(e);
    e->set_owner(record_handle());
    // paper space entities carry 67 = 1, which R12 files and readers rely on
    if (is_layout() && !is_modelspace()) e->attribs().set_int(ATTR_PAPERSPACE, 1);
    else if (e->in_paperspace()) e->attribs().discard(ATTR_PAPERSPACE);
    for (const EntityPtr& sub : e->sub_entities()) {
        sub->set_doc(_doc);
        _doc->entitydb().readd(sub);
        sub->set_owner(e->handle_value());
    }
    // A POLYLINE gets a SEQEND even without vertices, any other type only when it has
    // sub-entities. The new one is then picked up by the step below, which enters it in the
    // database.
    if (!e->seqend() && (e->dxftype() == "POLYLINE" || !e->sub_entities().empty())) {
        // a compound entity is always closed by its SEQEND
        EntityPtr seq = create_entity("SEQEND");
        seq->set_layer(e->layer());
        e->set_seqend(seq);
    }
    if (EntityPtr s = e->seqend()) {
        s->set_doc(_doc);
        _doc->entitydb().readd(s);
        s->set_owner(e->handle_value());
    }
}

void BlockLayout::add_entity(const EntityPtr& e) {
    store(e);
    _space.append(e);
}

void BlockLayout::insert_entity(std::size_t index, const EntityPtr& e) {
    store(e);
    _space.insert(index, e);
}

void BlockLayout::move_to(const EntityPtr& e, std::size_t index) { _space.move_to(*e, index); }

std::ptrdiff_t BlockLayout::unlink(const EntityPtr& e) { return e ? _space.remove(*e) : -1; }

void BlockLayout::relink(const EntityPtr& e, std::optional<std::size_t> index) {
    if (!e) return;
    // An entity already in the list stays where it is, even when `index` names another place; use
    // move_to for that.
    if (_space.contains(*e)) return;
    store(e);
    if (index) _space.insert(*index, e);
    else _space.append(e);
}

namespace {

// The sub-entities and the SEQEND are reached through the entity, so they are destroyed before it.
void destroy_with_subs(EntityDB& db, const EntityPtr& e) {
    for (const EntityPtr& sub : e->sub_entities()) db.destroy(sub);
    if (EntityPtr s = e->seqend()) db.destroy(s);
    db.destroy(e);
}

} // namespace

void BlockLayout::delete_entity(const EntityPtr& e) {
    if (!e) return;
    _space.remove(*e);
    destroy_with_subs(_doc->entitydb(), e);
}

std::size_t BlockLayout::delete_many(const std::vector<EntityPtr>& victims) {
    std::unordered_set<const Entity*> set;
    set.reserve(victims.size() * 2);
    for (const EntityPtr& e : victims) {
        // Only entities stored in this block enter the set, so victims that belong elsewhere are
        // neither removed nor destroyed. `victims` keeps the objects alive after the list has let
        // go of them.
        if (e && _space.contains(*e)) set.insert(e.get());
    }
    std::size_t n = _space.remove_many(set);
    for (const EntityPtr& e : victims) {
        if (e && set.count(e.get())) destroy_with_subs(_doc->entitydb(), e);
    }
    return n;
}

TakenOut BlockLayout::take_out(const std::vector<EntityPtr>& victims) {
    TakenOut taken;
    // Remembered so that put_back can refuse entities that came from another block record.
    taken.owner = record_handle();
    taken.places = _space.take_out(victims);
    // Only objects stored under their own handle leave the table.
    std::vector<const DxfObject*> objects;
    objects.reserve(taken.places.size());
    for (std::size_t k = 0; k < taken.places.size(); ++k) {
        if (k + PREFETCH_AHEAD < taken.places.size()) prefetch_object(taken.places[k + PREFETCH_AHEAD].entity.get());
        const SpaceSlot& slot = taken.places[k];
        // The raw pointers stay valid until remove_stored is done, because `taken.places` still
        // holds the entities that own these parts.
        for (const EntityPtr& sub : slot.entity->sub_entities()) objects.push_back(sub.get());
        if (EntityPtr s = slot.entity->seqend()) objects.push_back(s.get());
        objects.push_back(slot.entity.get());
    }
    _doc->entitydb().remove_stored(objects);
    return taken;
}

void BlockLayout::put_back(const TakenOut& taken) {
    if (taken.places.empty()) return;
    if (taken.owner != record_handle())
        throw DxfValueError("the entities were taken out of another block record");
    // All slots are checked before the first one is stored; a throw in the middle of storing would
    // leave some entities back in the database and others not.
    for (const SpaceSlot& slot : taken.places) {
        if (slot.entity && !slot.entity->is_alive()) throw DxfValueError("a destroyed entity cannot be put back");
    }
    for (const SpaceSlot& slot : taken.places) {
        if (slot.entity && !_space.contains(*slot.entity)) store(slot.entity);
    }
    _space.put_back(taken.places);
}

void BlockLayout::delete_all_entities() {
    // The copy keeps the entities alive once the space is cleared, so that they can still be
    // destroyed one by one.
    std::vector<EntityPtr> all = _space.entities();
    _space.clear();
    for (const EntityPtr& e : all) destroy_with_subs(_doc->entitydb(), e);
}

std::vector<EntityPtr> BlockLayout::query_type(std::string_view dxftype) const {
    std::vector<EntityPtr> out;
    for (const EntityPtr& e : _space) {
        // The type is compared exactly, including case, unlike the layer name in query_layer.
        if (e->dxftype() == dxftype) out.push_back(e);
    }
    return out;
}

std::vector<EntityPtr> BlockLayout::query_layer(std::string_view layer) const {
    std::vector<EntityPtr> out;
    const std::string key = name_key(layer);
    for (const EntityPtr& e : _space) {
        if (name_key(e->layer()) == key) out.push_back(e);
    }
    return out;
}

// ---------------------------------------------------------------- Blocks

BlockLayoutPtr Blocks::find(std::string_view name) const {
    auto it = _by_key.find(name_key(name));
    return it == _by_key.end() ? nullptr : it->second;
}

BlockLayoutPtr Blocks::get(std::string_view name) const {
    if (auto b = find(name)) return b;
    throw DxfKeyError("no block '" + std::string(name) + "'");
}

BlockLayoutPtr Blocks::by_record_handle(Handle h) const {
    auto it = _by_handle.find(h);
    return it == _by_handle.end() ? nullptr : it->second;
}

void Blocks::append_loaded(const BlockLayoutPtr& b) {
    _blocks.push_back(b);
    std::string key = name_key(b->name());
    // emplace does not overwrite, so of two blocks with one name key the first keeps answering to
    // it. The handle index below does the opposite: the latest block wins.
    if (!_by_key.emplace(std::move(key), b).second) _shared_keys = true;
    _by_handle[b->record_handle()] = b;
}

std::ptrdiff_t Blocks::remove_layout(const BlockLayoutPtr& b) {
    auto it = std::find(_blocks.begin(), _blocks.end(), b);
    if (it == _blocks.end()) return -1;
    const std::ptrdiff_t index = it - _blocks.begin();
    _blocks.erase(it);
    // A full rebuild lets another block with the same name key take over the name and works out
    // the shared flag afresh.
    reindex();
    return index;
}

void Blocks::put_back(const BlockLayoutPtr& b, std::size_t index) {
    if (std::find(_blocks.begin(), _blocks.end(), b) != _blocks.end()) return;
    if (exists(b->name())) throw DxfTableNameError("block '" + b->name() + "' exists");
    _blocks.insert(_blocks.begin() + static_cast<std::ptrdiff_t>(std::min(index, _blocks.size())), b);
    if (!_by_key.emplace(name_key(b->name()), b).second) _shared_keys = true;
    _by_handle[b->record_handle()] = b;
}

// The indexes hold copies of the name keys and handles, so they go stale when a record is renamed
// or gets another handle, until this runs.
void Blocks::reindex() {
    _by_key.clear();
    _shared_keys = false;
    _by_handle.clear();
    for (const BlockLayoutPtr& b : _blocks) {
        if (!_by_key.emplace(name_key(b->name()), b).second) _shared_keys = true;
        _by_handle[b->record_handle()] = b;
    }
}

// Each object goes into the database before its handle is used: the record first, since BLOCK and
// ENDBLK are owned by it. The layout is registered last, when all three parts are complete.
BlockLayoutPtr Blocks::create(std::string_view name, std::int64_t flags, Vec3 base_point) {
    Table& records = _doc->block_records();
    auto record = std::make_shared<TableRow>(table_row_schema("BLOCK_RECORD"));
    record->set_name(name);
    record->set_doc(_doc);
    _doc->entitydb().add(record);
    if (records.head()) record->set_owner(records.head()->handle_value());
    records.append_loaded(record);
    auto block = std::make_shared<Entity>(block_schema());
    block->set_doc(_doc);
    block->set("name", std::string(name));
    block->set("flags", flags);
    block->set("base_point", base_point);
    block->set("name2", std::string(name));
    block->set("xref_path", std::string());
    _doc->entitydb().add(block);
    block->set_owner(record->handle_value());
    auto endblk = std::make_shared<Entity>(endblk_schema());
    endblk->set_doc(_doc);
    _doc->entitydb().add(endblk);
    endblk->set_owner(record->handle_value());
    if (std::string_view(name).rfind("*Paper_Space", 0) == 0) {
        block->attribs().set_int(ATTR_PAPERSPACE, 1);
        endblk->attribs().set_int(ATTR_PAPERSPACE, 1);
    }
    auto b = std::make_shared<BlockLayout>(_doc, record, block, endblk);
    append_loaded(b);
    return b;
}

BlockLayoutPtr Blocks::new_block(std::string_view name, Vec3 base_point) {
    if (name.empty() || !is_valid_table_name(name)) throw DxfTableNameError("invalid block name '" + std::string(name) + "'");
    if (exists(name)) throw DxfTableNameError("block '" + std::string(name) + "' exists");
    return create(name, 0, base_point);
}

BlockLayoutPtr Blocks::new_anonymous_block(AnonymousKind kind, Vec3 base_point) {
    std::string name;
    // The counter is shared by all kinds and is not reset, so "*U1" is followed by "*D2". Names
    // already taken, for example by a loaded file, are stepped over.
    do {
        name = std::string("*") + static_cast<char>(kind) + std::to_string(++_anonymous_counter);
    } while (exists(name));
    return create(name, 1, base_point);
}

void Blocks::delete_block(std::string_view name) {
    BlockLayoutPtr b = get(name);
    if (b->is_layout()) throw DxfValueError("a layout block cannot be deleted as a block");
    b->delete_all_entities();
    EntityDB& db = _doc->entitydb();
    if (b->block()) db.destroy(b->block());
    if (b->endblk()) db.destroy(b->endblk());
    std::erase(_blocks, b);
    // Only this block's entries go from the indexes: rebuilding them for each
    // deletion made deleting many blocks quadratic.
    if (const auto found = _by_key.find(name_key(b->name())); found != _by_key.end() && found->second == b) {
        // Copied because erasing the entry destroys the string it refers to.
        const std::string key = found->first;
        _by_key.erase(found);
        // A later block of the same name, if any, now answers to it.
        for (const BlockLayoutPtr& other : _blocks) {
            // Without shared keys no other block can have this name, so the scan ends at once. The
            // flag stays set until the next reindex, which at worst costs a needless scan.
            if (!_shared_keys) break;
            if (same_name_key(other->name(), b->name())) {
                _by_key.emplace(key, other);
                break;
            }
        }
    }
    // The entry goes only if it points to this very block, since another one with the same record
    // handle may have replaced it.
    if (const auto found = _by_handle.find(b->record_handle()); found != _by_handle.end() && found->second == b)
        _by_handle.erase(found);
    // the record leaves the table and the database
    _doc->block_records().remove_row(b->block_record());
    // The handle is read while the record is still intact; destroying the record comes last.
    db.remove_handle(b->record_handle());
    b->block_record()->destroy();
}

bool Blocks::is_layout(std::string_view name) const {
    auto b = find(name);
    return b && b->is_layout();
}

bool Blocks::is_xref(std::string_view name) const {
    auto b = find(name);
    return b && b->is_xref();
}

} // namespace pelmio::dxf
