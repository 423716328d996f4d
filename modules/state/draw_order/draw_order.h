#pragma once
// Draw order: the order in which the entities of a layout are painted. It is
// the storage order, or, when the layout's sort-entities table has rows, the
// ascending sort key (a row's sort handle, else the entity's own handle) with
// equal keys in storage order. A move to the front or the back is planned
// here without touching the drawing; the command applies the plan's states.
// From R2004 on a move writes a table that only reuses the handle values
// already there; older versions keep the order as storage order alone.
//
// Nothing here changes a drawing unless its description says so.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/services/draw_order.h"
#include "dxf/document/document.h"
#include "dxf/model/handle_table.h"
#include "dxf/named/sortents.h"

namespace pelmio::draw_order {

inline constexpr std::string_view FRONT = "front";
inline constexpr std::string_view BACK = "back";
/// The lowest version (R2004) whose drawings get a sort-entities table from a move.
inline constexpr std::string_view TABLE_MIN_VERSION = "AC1018";
inline constexpr std::string_view TABLE_KEY = "ACAD_SORTENTS";
/// Most render levels of a layout.
inline constexpr int MAX_LEVELS = 32;
/// Above this many runs a layout gets only three render levels.
inline constexpr int MANY_RUNS = 256;
using pelmio::WHERE_LABEL;

using State = DrawOrderState;
using Plan = DrawOrderPlan;
/// Table rows, entity handle → sort handle, in their order.
using TableMap = std::vector<dxf::SortEntsRow>;

/// The entity's handle; nothing when it has none.
std::optional<std::string> handle_of(const dxf::Entity* entity);
inline std::optional<std::string> handle_of(const EntityPtr& entity) { return handle_of(entity.get()); }
/// The handle text read as hex; 0 when it cannot be read.
std::uint64_t handle_int(std::string_view handle);
/// The sort key of a handle under the rows (none: its own handle); 0 and
/// unreadable keys give 2^64 − 1, drawn last.
std::uint64_t key_int(std::string_view handle, const TableMap* mapping);
/// Whether a move may write a table into the drawing (R2004 and later).
bool can_store_table(const dxf::Document& doc);
/// The layout's sort-entities table, never created here.
dxf::SortEntsTablePtr table_object(const dxf::BlockLayout& layout);
/// The entities in drawing order under the rows, or the live table without them.
std::vector<EntityPtr> effective_order(const dxf::BlockLayout& layout, const TableMap* mapping = nullptr);
/// FRONT puts the selected entities (by identity) after all others, BACK
/// before them, each group keeping its order. UserError
/// "行き先が分かりません: {where}" for another place.
std::vector<EntityPtr> moved_order(const std::vector<EntityPtr>& order, const std::vector<EntityPtr>& selected,
                                   std::string_view where);
/// The rows that make `order` the drawing order while reusing the handle
/// values there: the i-th entity sorts by the i-th smallest handle, with no
/// row where that is its own. UserError for an entity without a handle or a
/// handle used twice.
TableMap permutation_table(const std::vector<EntityPtr>& order);
/// The layout's draw order now.
State snapshot(const dxf::BlockLayout& layout);
/// The state's rows with entities that came back under new handles moved to
/// those handles; nothing when the state has no table.
std::optional<TableMap> table_for_now(const State& state);
/// Writes the state's storage order and table into the layout (changes the drawing).
void apply_state(dxf::BlockLayout& layout, const State& state);
/// Plans moving the selected entities of the layout; `use_table` forces or
/// forbids a table, else the drawing's version decides.
Plan plan_move(const dxf::BlockLayout& layout, const std::vector<EntityPtr>& selected, std::string_view where,
               std::optional<bool> use_table = std::nullopt);
/// The entity's sort key text while the layout has a table with rows.
std::optional<std::string> sort_key_of(const dxf::BlockLayout& layout, const std::optional<std::string>& handle);
/// (handle, sort key text) taken before the entity leaves; nothing when it
/// has no handle, belongs to another layout or the layout has no table rows.
std::optional<RememberedKey> remember_key(const dxf::BlockLayout& layout, const EntityPtr& entity);
/// Gives an entity back under a new handle its predecessor's sort key
/// (changes the live table); false when nothing was done.
bool carry_sort_key(dxf::BlockLayout& layout, const std::optional<RememberedKey>& remembered, const EntityPtr& entity);

/// Records, process-wide and without keeping the entity alive, that it
/// stands where the entities with these handles (oldest first) stood.
/// Safe to call while another thread reads the memory.
void note_same_place(const EntityPtr& entity, const std::vector<std::string>& old_handles);
/// The handles recorded for the entity; empty when none.
std::vector<std::string> same_place_handles(const dxf::Entity* entity);
/// Moves the entity to `index` (the end when past it) and records the
/// handles; nothing without an index.
void restore_storage_position(dxf::BlockLayout& layout, const EntityPtr& entity, std::optional<std::size_t> index,
                              const std::vector<std::string>& handles = {});

/// (level of each run, number of levels): at most max(3, max_levels)
/// levels, the first and the last run keeping a level of their own.
std::pair<std::vector<int>, int> merge_runs(const std::vector<int>& runs, int count, int max_levels = MAX_LEVELS);

/// The render levels of a layout's drawing order: level 0 is painted first.
class Levels {
public:
    /// The entities in drawing order; nothing when storage order serves.
    std::optional<std::vector<EntityPtr>> order;
    int count = 1;
    bool single() const noexcept { return count <= 1; }
    /// 0 … count − 1.
    int level_of(const dxf::Entity& entity) const;
    /// 0 for the top level, negative above −1 below it.
    double z_of(int level) const;

    /// Level by handle value.
    dxf::HandleTable<int> by_handle;
    /// The sort key of the first entity of each level, while the layout has table rows.
    std::vector<std::uint64_t> start_keys;
    /// The table's keys when the levels were made. Between full builds the
    /// table changes only where an entity came back under a new handle, and
    /// such an entity finds its level through its old handles first.
    std::shared_ptr<const dxf::SortKeys> keys;
};

/// The render levels of the layout (also on the thread that opens a drawing).
Levels levels_of(const dxf::BlockLayout& layout, std::optional<int> max_levels = std::nullopt,
                 std::optional<int> many_runs = std::nullopt);

/// Makes the draw-order command and the deletes use this module.
void install_draw_order();

} // namespace pelmio::draw_order
