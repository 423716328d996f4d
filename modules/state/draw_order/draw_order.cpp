/*
 * Moves selected entities to the front or back of a layout's drawing order and lets the move be
 * undone. plan_move takes a snapshot and returns the states before and after without changing the
 * layout; apply_state writes either one, so doing and undoing are the same call. The order lives
 * in two places that must agree: the storage order of the layout, and the sort-entities rows that
 * let an entity sort by another handle than its own. A weak memory of earlier handles ties
 * re-created entities to those they replace. levels_of condenses the order into a few render
 * levels, and Levels::level_of uses that memory to place entities it has no level for.
 */
#include "modules/state/draw_order/draw_order.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

#include "core/base/log.h"
#include "core/base/user_error.h"
#include "dxf/io/buffers.h"
#include "dxf/errors.h"

namespace pelmio::draw_order {

namespace {

constexpr std::uint64_t LAST = std::numeric_limits<std::uint64_t>::max();

/// Room for `n` in one go, asked for in huge pages: a move copies the order
/// of a whole layout several times over, and on a fresh page at a time the
/// faults cost more than the copying.
template <typename T>
void reserve_whole_layout(std::vector<T>& v, std::size_t n) {
    // The reserve comes first because the hint applies to the block just allocated. Callers should
    // add no more than n elements, since growth would move the data to a block without the hint.
    v.reserve(n);
    dxf::prefer_huge_pages(v.data(), v.capacity() * sizeof(T));
}

// Compares values, not spellings, so a row is found even if its text writes the handle
// differently. The first matching row wins, and each call walks the rows from the start.
const dxf::SortEntsRow* row_of(const TableMap& rows, std::string_view handle) {
    const dxf::Handle h = handle_int(handle);
    for (const dxf::SortEntsRow& r : rows) {
        if (handle_int(r.first) == h) return &r;
    }
    return nullptr;
}

/// Sorts handle values by their digits, least significant first: a move
/// sorts the handles of a whole layout, and a handle has few significant bits.
void sort_handles(std::vector<dxf::Handle>& values) {
    // Eleven bits a pass mean 2048 buckets. Handles below 400000 hex fit into 22 bits and need two
    // passes.
    constexpr int BITS = 11;
    constexpr std::size_t BUCKETS = std::size_t{1} << BITS;
    const dxf::Handle top = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    std::vector<dxf::Handle> spare(values.size());
    std::vector<std::size_t> start(BUCKETS);
    // The largest value decides the number of passes; an empty list or one of zeros needs none.
    // The test for 64 stands first so that the shift behind it stays below the width of a 64-bit
    // value.
    for (int shift = 0; shift < 64 && (top >> shift) != 0; shift += BITS) {
        std::fill(start.begin(), start.end(), 0);
        for (const dxf::Handle v : values) ++start[(v >> shift) & (BUCKETS - 1)];
        std::size_t at = 0;
        // Turns the counts into start positions: 3, 0, 2 become 0, 3, 3.
        for (std::size_t& n : start) at += std::exchange(n, at);
        // Values are placed in the order they stand in, so those with the same digit keep the
        // order of the earlier passes. Without that the sorting by lower digits would be lost.
        for (const dxf::Handle v : values) spare[start[(v >> shift) & (BUCKETS - 1)]++] = v;
        values.swap(spare);
    }
}

} // namespace

// The handle value 0 means that the entity has no handle yet, and is answered like a null entity.
std::optional<std::string> handle_of(const dxf::Entity* entity) {
    if (!entity || entity->handle_value() == 0) return std::nullopt;
    return entity->handle();
}

// Text that does not parse becomes 0, the value that stands for no handle; key_int instead puts
// such text last.
std::uint64_t handle_int(std::string_view handle) { return dxf::parse_handle(handle).value_or(0); }

// An entity with a row sorts by the second handle of that row, one without a row by its own. Text
// that is no handle gets LAST and so sorts behind the readable ones.
std::uint64_t key_int(std::string_view handle, const TableMap* mapping) {
    const dxf::SortEntsRow* row = mapping ? row_of(*mapping, handle) : nullptr;
    return dxf::parse_handle(row ? std::string_view(row->second) : handle).value_or(LAST);
}

bool can_store_table(const dxf::Document& doc) {
    return dxf::version_code(doc.dxfversion()) >= TABLE_MIN_VERSION;
}

// A table that cannot be read counts as no table, so a damaged one does not stop a move or the
// drawing of the layout.
dxf::SortEntsTablePtr table_object(const dxf::BlockLayout& layout) {
    try {
        return dxf::find_sortents_table(layout);
    } catch (const std::exception& err) {
        log_caught("draw_order", std::string("the sort-entities table could not be read: ") + err.what());
        return nullptr;
    }
}

std::vector<EntityPtr> effective_order(const dxf::BlockLayout& layout, const TableMap* mapping) {
    if (!mapping) return dxf::entities_in_draw_order(layout);
    return dxf::entities_in_draw_order(layout, *mapping);
}

// Both groups keep their inner order. Moving B and D of A B C D E to the front gives A C E B D, to
// the back B D A C E. The front is the end of the list, since what is drawn last lies on top.
// Selected entities that are not in the order have no effect.
std::vector<EntityPtr> moved_order(const std::vector<EntityPtr>& order, const std::vector<EntityPtr>& selected,
                                   std::string_view where) {
    if (where != FRONT && where != BACK) throw UserError("行き先が分かりません: " + std::string(where));
    std::unordered_set<const dxf::Entity*> chosen;
    chosen.reserve(selected.size());
    for (const EntityPtr& e : selected) chosen.insert(e.get());
    std::vector<EntityPtr> picked, others;
    // the list that comes first takes the other one behind it
    reserve_whole_layout(where == FRONT ? others : picked, order.size());
    for (const EntityPtr& e : order) (chosen.contains(e.get()) ? picked : others).push_back(e);
    std::vector<EntityPtr>& first = where == FRONT ? others : picked;
    std::vector<EntityPtr>& last = where == FRONT ? picked : others;
    first.insert(first.end(), std::make_move_iterator(last.begin()), std::make_move_iterator(last.end()));
    // first is a reference, so a plain return would copy the list.
    return std::move(first);
}

namespace {

/// The (entity, sort handle) values that make the entities with the handle
/// values `own`, in this order, the drawing order: the i-th sorts by the i-th
/// smallest value, with no row where that is its own.
std::vector<std::pair<dxf::Handle, dxf::Handle>> permutation_values(const std::vector<dxf::Handle>& own) {
    // A row names its entity by handle, so an entity without one cannot be given a place.
    if (std::find(own.begin(), own.end(), dxf::Handle{0}) != own.end()) throw UserError("ハンドルの無い図形があります");
    // For the wanted order 10, 30, 20 the sorted values are 10, 20, 30. The rows are then 30 to 20
    // and 20 to 30, while 10 keeps its place without a row. The values are only dealt out anew
    // among the same entities, so no sort value is used twice.
    std::vector<dxf::Handle> sorted = own;
    sort_handles(sorted);
    // Equal values are neighbours after sorting. Two entities with one handle would share a row,
    // and their order could not be told apart.
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) throw UserError("同じハンドルの図形があります");
    // exactly as many rows as needed: an undo step keeps them as long as it lives
    std::size_t needed = 0;
    for (std::size_t i = 0; i < own.size(); ++i) needed += sorted[i] != own[i] ? 1 : 0;
    std::vector<std::pair<dxf::Handle, dxf::Handle>> rows;
    reserve_whole_layout(rows, needed);
    for (std::size_t i = 0; i < own.size(); ++i) {
        if (sorted[i] != own[i]) rows.emplace_back(own[i], sorted[i]);
    }
    return rows;
}

} // namespace

TableMap permutation_table(const std::vector<EntityPtr>& order) {
    std::vector<dxf::Handle> own;
    own.reserve(order.size());
    for (const EntityPtr& e : order) {
        // One entity without a handle refuses the whole order before a row is made, so the caller
        // gets no partial table.
        if (!e || e->handle_value() == 0) throw UserError("ハンドルの無い図形があります");
        own.push_back(e->handle_value());
    }
    const std::vector<std::pair<dxf::Handle, dxf::Handle>> values = permutation_values(own);
    TableMap rows;
    reserve_whole_layout(rows, values.size());
    for (const auto& [entity, sort] : values) rows.emplace_back(dxf::handle_hex(entity), dxf::handle_hex(sort));
    return rows;
}

// Records what apply_state needs to bring the layout back. Each entity is kept with its handle of
// this moment, because it may later return under another one, and rekeyed_rows finds such changes
// by comparing the two.
State snapshot(const dxf::BlockLayout& layout) {
    State state;
    try {
        state.had_xdict = layout.block_record()->has_extension_dict();
    } catch (const std::exception& err) {
        log_caught("draw_order", std::string("the extension dictionary could not be read: ") + err.what());
    }
    if (const dxf::SortEntsTablePtr table = table_object(layout)) {
        state.table = table->shared_rows();
        state.keys = table->shared_keys();
    }
    reserve_whole_layout(state.order, layout.size());
    for (const EntityPtr& e : layout) {
        // Dead entities are left out, so a position in this list can differ from the position in
        // the layout. plan_move counts in positions of this list throughout.
        if (e && e->is_alive()) state.order.emplace_back(e, e->handle_value());
    }
    return state;
}

namespace {

/// The state's rows re-keyed to entities that came back under new handles;
/// nothing when the state has no table or no entity moved.
std::optional<TableMap> rekeyed_rows(const State& state) {
    if (!state.table) return std::nullopt;
    std::unordered_map<dxf::Handle, dxf::Handle> moves;
    for (const auto& [e, was] : state.order) {
        // Without a handle both then and now there is no pair of old and new to follow.
        if (was == 0 || !e || !e->is_alive() || e->handle_value() == 0) continue;
        if (was != e->handle_value()) moves.emplace(was, e->handle_value());
    }
    if (moves.empty()) return std::nullopt;
    TableMap rows;
    rows.reserve(state.table->size() + moves.size());
    std::unordered_set<dxf::Handle> with_row;
    std::unordered_set<dxf::Handle> moved_with_row;
    for (const auto& [entity, sort] : *state.table) {
        const dxf::Handle h = handle_int(entity);
        auto it = moves.find(h);
        if (it == moves.end()) {
            rows.emplace_back(entity, sort);
            with_row.insert(h);
        } else {
            // Only the entity side is re-keyed. The sort handle is just a place in the order and
            // stays valid even if the entity that once owned it has a new handle.
            rows.emplace_back(dxf::handle_hex(it->second), sort);
            with_row.insert(it->second);
            moved_with_row.insert(h);
        }
    }
    // A re-created entity whose predecessor sorted by its own handle sorts by that handle now.
    for (const auto& [was, now] : moves) {
        // An entity that was 2A without a row and came back as 5F gets the row 5F to 2A, so it
        // draws where it did before. One that already has a row is skipped, which keeps a single
        // row per entity.
        if (moved_with_row.contains(was) || with_row.contains(now) || was == now) continue;
        rows.emplace_back(dxf::handle_hex(now), dxf::handle_hex(was));
        with_row.insert(now);
    }
    return rows;
}

} // namespace

// The result is a copy of the rows, re-keyed where entities have new handles. No value means that
// the state had no table, which differs from a table without rows.
std::optional<TableMap> table_for_now(const State& state) {
    if (std::optional<TableMap> rows = rekeyed_rows(state)) return rows;
    if (!state.table) return std::nullopt;
    return *state.table;
}

// Sets the storage order first and the table after it. The layout may have changed since the state
// was taken, so the state is matched against what is there now.
void apply_state(dxf::BlockLayout& layout, const State& state) {
    std::vector<EntityPtr> order;
    reserve_whole_layout(order, layout.size());
    std::vector<char> placed(layout.size(), 0); // by storage position
    for (const auto& [e, handle] : state.order) {
        const std::ptrdiff_t at = layout.index_of(e);
        // Entities that have left the layout are skipped, and the mark keeps one listed twice from
        // being placed twice.
        if (at < 0 || placed[static_cast<std::size_t>(at)]) continue;
        placed[static_cast<std::size_t>(at)] = 1;
        order.push_back(e);
    }
    for (std::size_t i = 0; i < layout.size(); ++i) {
        // Entities the state does not know follow at the end in their present order. A state of C
        // A B on a layout that now holds A C D gives C A D, so set_order receives a permutation of
        // the present content.
        if (!placed[i]) order.push_back(layout[i]);
    }
    layout.set_order(std::move(order));

    if (state.table) {
        // Not caught: a failed write reaches the window, which puts the state before back.
        const dxf::SortEntsTablePtr table = dxf::get_sortents_table(layout, true);
        // Re-keyed rows go in alone, since the keys kept in the state belong to the old handles.
        // Unchanged rows take their ready keys with them.
        if (std::optional<TableMap> rekeyed = rekeyed_rows(state)) {
            table->replace_rows(std::move(*rekeyed));
        } else {
            table->replace_rows(state.table, state.keys);
        }
        return;
    }
    try {
        // The state had no table, so a present one must go, or its rows would go on overriding the
        // storage order just set. A failure is only logged because that order is already in place.
        dxf::delete_sortents_table(layout, !state.had_xdict);
    } catch (const std::exception& err) {
        log_caught("draw_order", std::string("the sort-entities table could not be removed: ") + err.what());
    }
}

namespace {

/// The drawing order as positions in the storage order of `stored`:
/// ascending key, equal keys in storage order.
std::vector<std::uint32_t> drawing_positions(const std::vector<std::pair<EntityPtr, dxf::Handle>>& stored,
                                             const dxf::SortKeys* keys) {
    std::vector<std::uint32_t> order;
    reserve_whole_layout(order, stored.size());
    bool in_order = true;
    std::uint64_t previous = 0;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        order.push_back(static_cast<std::uint32_t>(i));
        // Without rows no key is read and the positions come back as 0, 1, 2 and so on. After the
        // first falling key the comparing stops, since a full sort is needed anyway.
        if (!keys || keys->empty() || !in_order) continue;
        const std::uint64_t key = keys->of(stored[i].second);
        in_order = key >= previous;
        previous = key;
    }
    // A move stores its layout in drawing order, so mostly nothing is left to sort.
    if (in_order) return order;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
    reserve_whole_layout(keyed, stored.size());
    for (const std::uint32_t i : order) keyed.emplace_back(keys->of(stored[i].second), i);
    // Pairs compare by key and then by position, so equal keys keep their storage order without a
    // stable sort. Keys 5, 9, 7 give the positions 0, 2, 1.
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].second;
    return order;
}

} // namespace

Plan plan_move(const dxf::BlockLayout& layout, const std::vector<EntityPtr>& selected, std::string_view where,
               std::optional<bool> use_table) {
    if (where != FRONT && where != BACK) throw UserError("行き先が分かりません: " + std::string(where));
    bool table_used = false;
    // An explicit choice by the caller wins. Otherwise the document's version decides, and a
    // layout without a document gets no table.
    if (use_table) {
        table_used = *use_table;
    } else if (layout.doc()) {
        table_used = can_store_table(*layout.doc());
    }
    Plan plan;
    plan.where = std::string(where);
    plan.before = snapshot(layout);
    // The keys are made once and go with the rows, so the undo and the next
    // move do not read the texts of a table that may order a whole drawing.
    if (plan.before.table && !plan.before.keys) plan.before.keys = std::make_shared<const dxf::SortKeys>(plan.before.table);

    // Positions in the snapshot's storage order, which holds exactly the live
    // entities of the layout: the order is planned without copying entity
    // references until the new state is written.
    const std::vector<std::pair<EntityPtr, dxf::Handle>>& stored = plan.before.order;
    const std::vector<std::uint32_t> order = drawing_positions(stored, plan.before.keys.get());
    std::unordered_set<const dxf::Entity*> chosen;
    chosen.reserve(selected.size());
    for (const EntityPtr& e : selected) {
        // Null, dead and foreign entities are dropped here, so a stale selection plans the move of
        // what is left of it.
        if (e && e->is_alive() && layout.index_of(e) >= 0) chosen.insert(e.get());
    }
    std::vector<char> chosen_at(stored.size(), 0);
    for (std::size_t i = 0; i < stored.size() && !chosen.empty(); ++i) chosen_at[i] = chosen.contains(stored[i].first.get());
    std::vector<std::uint32_t> now;
    reserve_whole_layout(now, order.size());
    // The first pass takes one group and the second pass the other, each in drawing order. With B
    // chosen from A B C D in storage order, the back gives positions 1, 0, 2, 3 and the front 0,
    // 2, 3, 1.
    const char chosen_first = where == BACK;
    for (const std::uint32_t i : order) {
        if (chosen_at[i] == chosen_first) now.push_back(i);
    }
    for (const std::uint32_t i : order) {
        if (chosen_at[i] != chosen_first) now.push_back(i);
    }
    for (const std::uint32_t i : now) {
        // The moved entities are listed in their drawing order, not in the order of selection.
        if (chosen_at[i]) plan.moved.push_back(stored[i].first);
    }
    // Moving the frontmost entity to the front leaves the positions equal. The plan then says that
    // nothing changed, although its after state is still filled in.
    plan.changed = now != order;

    if (table_used) {
        std::vector<dxf::Handle> own;
        reserve_whole_layout(own, now.size());
        for (const std::uint32_t i : now) own.push_back(stored[i].second);
        // Throws on a missing or doubled handle. The layout is untouched at this point, so nothing
        // has to be put back.
        const std::vector<std::pair<dxf::Handle, dxf::Handle>> values = permutation_values(own);
        // No rows are needed when the handles already rise in the new order, but a layout that had
        // a table gets its old rows replaced all the same. If this block is skipped, the after
        // state has no table and apply_state removes a present one.
        if (!values.empty() || plan.before.table) {
            dxf::KeyedSortEntsRows rows = dxf::KeyedSortEntsRows::of_handles(values);
            plan.after.table = std::move(rows.rows);
            plan.after.keys = std::move(rows.keys);
        }
    }
    plan.after.had_xdict = plan.before.had_xdict;
    reserve_whole_layout(plan.after.order, now.size());
    // Stored in drawing order, so the next drawing_positions normally finds the keys rising and
    // skips its sort.
    for (const std::uint32_t i : now) plan.after.order.push_back(stored[i]);
    return plan;
}

// No value means that no rows decide the order. With rows, an entity that has none gets its own
// handle back, because that is what it sorts by.
std::optional<std::string> sort_key_of(const dxf::BlockLayout& layout, const std::optional<std::string>& handle) {
    if (!handle) return std::nullopt;
    const dxf::SortEntsTablePtr table = table_object(layout);
    if (!table || table->empty()) return std::nullopt;
    return table->sort_handle(*handle).value_or(*handle);
}

std::optional<RememberedKey> remember_key(const dxf::BlockLayout& layout, const EntityPtr& entity) {
    const std::optional<std::string> handle = handle_of(entity);
    // The owner must be this layout's block record, since the rows looked up next belong to this
    // layout only.
    if (!handle || entity->owner_value() != layout.record_handle()) return std::nullopt;
    std::optional<std::string> key = sort_key_of(layout, handle);
    if (!key) return std::nullopt;
    return RememberedKey{*handle, std::move(*key)};
}

// The counterpart of remember_key for an entity that was replaced. With 2A and the key 10
// remembered and the entity now 5F, the row of 2A goes and 5F to 10 comes. If 2A sorted by itself,
// the new row is 5F to 2A. The result is false when there was nothing to carry or no rows to carry
// it into.
bool carry_sort_key(dxf::BlockLayout& layout, const std::optional<RememberedKey>& remembered, const EntityPtr& entity) {
    const std::optional<std::string> now = handle_of(entity);
    if (!remembered || remembered->second.empty() || !now) return false;
    const dxf::SortEntsTablePtr table = table_object(layout);
    if (!table || table->empty()) return false;
    const auto& [old_handle, key] = *remembered;
    if (handle_int(old_handle) != handle_int(*now)) table->remove_row(old_handle);
    // A row that sorts an entity by its own handle says nothing, so it is removed instead of
    // written.
    if (handle_int(key) == handle_int(*now)) {
        table->remove_row(*now);
    } else {
        table->set_row(*now, key);
    }
    return true;
}

// ------------------------------------------------------------ same-place memory

namespace {

/// Weak: an entry goes with its entity. Written on the window thread and read
/// by the large-drawing scene on the thread that opens a drawing.
class SamePlaceMemory {
public:
    void note(const EntityPtr& entity, const std::vector<std::string>& handles) {
        std::unique_lock lock(_mutex);
        // Sweeping walks the whole map, so it waits until the map has grown to the threshold. If
        // 40 of 64 entries are still alive, the next sweep comes at 80, which spreads the cost
        // over many notes.
        if (_map.size() >= _sweep_at) {
            std::erase_if(_map, [](const auto& item) { return item.second.entity.expired(); });
            _sweep_at = std::max<std::size_t>(64, 2 * _map.size());
        }
        // Replaces an earlier entry, including an expired one left by another entity at this
        // address; the handle lists are not joined.
        _map[entity.get()] = Entry{entity, handles};
    }
    std::vector<std::string> handles(const dxf::Entity* entity) const {
        // Readers can run side by side. The list is returned as a copy made while the lock is
        // held, so no reference into the map gets out to a thread that no longer holds it.
        std::shared_lock lock(_mutex);
        auto it = _map.find(entity);
        // An expired entry belonged to an earlier entity at the same address.
        if (it == _map.end() || it->second.entity.lock().get() != entity) return {};
        return it->second.handles;
    }

private:
    struct Entry {
        std::weak_ptr<dxf::Entity> entity;
        std::vector<std::string> handles;
    };
    mutable std::shared_mutex _mutex;
    std::unordered_map<const dxf::Entity*, Entry> _map;
    std::size_t _sweep_at = 64;
};

SamePlaceMemory& same_place_memory() {
    static SamePlaceMemory memory;
    return memory;
}

} // namespace

void note_same_place(const EntityPtr& entity, const std::vector<std::string>& old_handles) {
    // An empty list is not noted, so it does not wipe out handles noted earlier.
    if (!entity || old_handles.empty()) return;
    same_place_memory().note(entity, old_handles);
}

std::vector<std::string> same_place_handles(const dxf::Entity* entity) {
    if (!entity) return {};
    return same_place_memory().handles(entity);
}

void restore_storage_position(dxf::BlockLayout& layout, const EntityPtr& entity, std::optional<std::size_t> index,
                              const std::vector<std::string>& handles) {
    if (!index || !entity || layout.index_of(entity) < 0) return;
    // The index may come from a time when the layout held more entities, so it is cut to the last
    // position. The subtraction cannot wrap, because the entity was just found and the layout is
    // not empty.
    layout.move_to(entity, std::min(*index, layout.size() - 1));
    note_same_place(entity, handles);
}

// ------------------------------------------------------------ render levels

std::pair<std::vector<int>, int> merge_runs(const std::vector<int>& runs, int count, int max_levels) {
    // Three is the least that keeps the back, the front and something between them apart.
    const int cap = std::max(3, max_levels);
    if (count <= cap) return {runs, count};
    std::vector<int> levels;
    levels.reserve(runs.size());
    for (const int r : runs) {
        // The first and the last run keep a level to themselves, so what was moved to the very
        // back or front is not merged with its neighbours.
        if (r <= 0) {
            levels.push_back(0);
        } else if (r >= count - 1) {
            levels.push_back(cap - 1);
        } else {
            // With 12 runs and a cap of 4, runs 1 to 5 go to level 1 and runs 6 to 10 to level 2.
            // The product is formed in 64 bits so that large run numbers do not overflow, and
            // count is above 3 here, so the divisor is positive.
            levels.push_back(1 + static_cast<int>(static_cast<std::int64_t>(r - 1) * (cap - 2) / (count - 2)));
        }
    }
    return {std::move(levels), cap};
}

int Levels::level_of(const dxf::Entity& entity) const {
    if (single()) return 0;
    const dxf::Handle h = entity.handle_value();
    // An entity that has no handle yet is drawn in front.
    if (h == 0) return count - 1;
    if (const int* level = by_handle.find(h)) return *level;
    const std::vector<std::string> before = same_place_handles(&entity);
    // A re-created entity is unknown under its new handle, so it takes the level of a handle noted
    // for it, tried from the last noted to the first.
    for (auto it = before.rbegin(); it != before.rend(); ++it) {
        if (const int* level = by_handle.find(handle_int(*it))) return *level;
    }
    if (!start_keys.empty() && keys) {
        const std::uint64_t key = keys->of(h);
        // Finds the last level whose start key is not above the key. With starts 10, 40 and 90 a
        // key of 50 gives level 1; a key of 5 lies before the first start and is clamped to level
        // 0.
        const auto at = std::upper_bound(start_keys.begin(), start_keys.end(), key) - start_keys.begin();
        return std::clamp(static_cast<int>(at) - 1, 0, count - 1);
    }
    return count - 1;
}

double Levels::z_of(int level) const {
    if (single()) return 0.0;
    // The front level lies at 0 and the others below it, above -1: four levels give -0.75, -0.5,
    // -0.25 and 0.
    return static_cast<double>(level - (count - 1)) / count;
}

namespace {

/// Whether the live entities stand in storage order by rising handles, so
/// that they make one level: read in place, without a copy of the order.
bool one_run_in_storage(const dxf::BlockLayout& layout) {
    dxf::Handle previous = 0;
    for (const EntityPtr& e : layout) {
        if (!e || !e->is_alive()) continue;
        const dxf::Handle h = e->handle_value();
        // Equal handles do not end the run, the same rule by which levels_of counts its runs.
        if (h < previous) return false;
        previous = h;
    }
    return true;
}

} // namespace

Levels levels_of(const dxf::BlockLayout& layout, std::optional<int> max_levels, std::optional<int> many_runs) {
    const dxf::SortEntsTablePtr table = table_object(layout);
    const bool keyed = table && !table->empty();
    // Most drawings: no table and handles in storage order. Their one level
    // is told without copying a million entity pointers.
    if (!keyed && one_run_in_storage(layout)) return {};
    // keys a move made are kept with the table's rows
    dxf::SharedSortKeys keys = keyed ? table->shared_keys() : nullptr;
    static const TableMap NO_ROWS;
    if (!keys) keys = std::make_shared<const dxf::SortKeys>(keyed ? table->rows() : NO_ROWS);
    std::vector<EntityPtr> order = dxf::entities_in_draw_order(layout, *keys);

    std::vector<int> runs;
    runs.reserve(order.size());
    // A new run starts where the handle falls: 10, 20, 15, 30, 5 give the runs 0, 0, 1, 1, 2.
    // Inside a run rising handles already tell the order, so its entities can share a level.
    int run = 0;
    dxf::Handle previous = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const dxf::Handle h = order[i]->handle_value();
        if (i > 0 && h < previous) ++run;
        runs.push_back(run);
        previous = h;
    }
    const int run_count = run + 1;

    Levels levels;
    // A single run needs no handle table. If rows decided the order it is still handed on, since
    // the storage order may differ from it.
    if (run_count <= 1) {
        if (keyed) levels.order = std::move(order);
        return levels;
    }
    // Too many runs are cut to three levels: the first run, the last run and all others between
    // them.
    const int cap = run_count > many_runs.value_or(MANY_RUNS) ? 3 : max_levels.value_or(MAX_LEVELS);
    auto [per_entity, count] = merge_runs(runs, run_count, cap);
    levels.count = count;
    levels.by_handle = dxf::HandleTable<int>(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) levels.by_handle.set(order[i]->handle_value(), per_entity[i]);
    if (keyed) {
        levels.start_keys.assign(static_cast<std::size_t>(count), 0);
        int next = 0;
        for (std::size_t i = 0; i < order.size() && next < count; ++i) {
            // Only the first entity of each level gives its start key. The levels do not fall
            // along the order, so the starts rise with the keys, as the binary search in level_of
            // needs.
            if (per_entity[i] < next) continue;
            levels.start_keys[static_cast<std::size_t>(per_entity[i])] = keys->of(order[i]->handle_value());
            next = per_entity[i] + 1;
        }
        // Handed over last, because the loop above still reads the keys.
        levels.keys = std::move(keys);
        levels.order = std::move(order);
    }
    return levels;
}

// ------------------------------------------------------------ service

namespace {

class ModuleDrawOrder : public DrawOrderService {
public:
    DrawOrderPlan plan_move(dxf::BlockLayout& layout, const std::vector<EntityPtr>& selected,
                            const std::string& where) override {
        // The qualifier is needed: inside the class the plain name finds this method, not the free
        // function. No table choice is passed, so the document's version decides.
        return draw_order::plan_move(layout, selected, where);
    }
    void apply_state(dxf::BlockLayout& layout, const DrawOrderState& state) override {
        draw_order::apply_state(layout, state);
    }
    std::optional<RememberedKey> remember_key(const dxf::BlockLayout& layout, const EntityPtr& entity) override {
        return draw_order::remember_key(layout, entity);
    }
    bool carry_sort_key(dxf::BlockLayout& layout, const std::optional<RememberedKey>& remembered,
                        const EntityPtr& entity) override {
        return draw_order::carry_sort_key(layout, remembered, entity);
    }
    void note_same_place(const EntityPtr& entity, const std::vector<std::string>& old_handles) override {
        draw_order::note_same_place(entity, old_handles);
    }
    std::vector<std::string> same_place_handles(const dxf::Entity* entity) override {
        return draw_order::same_place_handles(entity);
    }
};

} // namespace

void install_draw_order() { set_draw_order_service(std::make_shared<ModuleDrawOrder>()); }

} // namespace pelmio::draw_order
