#pragma once
// Block definitions and the storage order of their entities. Every block
// record (model space, paper layouts and named blocks) owns one BlockLayout:
// its BLOCK_RECORD row, the BLOCK/ENDBLK pair and an EntitySpace.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dxf/document/tables.h"
#include "dxf/model/entity.h"

namespace pelmio::dxf {

class Document;

/// Where a taken-out entity stood: its index in the list before it was taken out.
struct SpaceSlot {
    std::size_t index = 0;
    EntityPtr entity;
};

/// The entities of one block record in storage order. Every entity knows its
/// position, so index_of and membership are O(1); bulk operations run in one
/// pass over the list.
class EntitySpace {
public:
    std::size_t size() const noexcept { return _entities.size(); }
    bool empty() const noexcept { return _entities.empty(); }
    const std::vector<EntityPtr>& entities() const noexcept { return _entities; }
    auto begin() const { return _entities.begin(); }
    auto end() const { return _entities.end(); }
    const EntityPtr& operator[](std::size_t i) const { return _entities[i]; }

    bool contains(const Entity& e) const noexcept;
    /// Position of the entity; -1 when it is not here.
    std::ptrdiff_t index_of(const Entity& e) const noexcept;
    /// Appends; an entity handed over by move costs no count up and down of its owners.
    void append(EntityPtr e);
    /// Inserts at `index` (clamped to the size).
    void insert(std::size_t index, const EntityPtr& e);
    /// Moves a stored entity to `index`; DxfValueError when it is not here.
    void move_to(const Entity& e, std::size_t index);
    /// Takes the entity out of the list; returns its former position (-1 when absent).
    std::ptrdiff_t remove(const Entity& e);
    /// Takes every entity of `victims` out in one sweep; returns how many.
    std::size_t remove_many(const std::unordered_set<const Entity*>& victims);
    /// Takes every stored entity of `victims` out in one pass (entities not
    /// stored here and repeats are passed over); returns where they stood, in
    /// storage order, for put_back.
    std::vector<SpaceSlot> take_out(const std::vector<EntityPtr>& victims);
    /// Puts entities back at their places in one pass. Each lands at its
    /// recorded index counted in the resulting list, so places from take_out
    /// given back to an unchanged list restore the former order exactly. When
    /// the list changed in between, the entities that stayed keep their order,
    /// the returning ones take their recorded indices, and those whose index
    /// lies past the end follow at the end in index order. Slots may come in
    /// any order (equal indices keep theirs); null entities, entities already
    /// here and repeats are passed over. The entities must not be stored in
    /// another space.
    void put_back(const std::vector<SpaceSlot>& places);
    /// Replaces the order in one rebuild. `order` must hold exactly the stored
    /// entities; DxfValueError otherwise.
    void set_order(const std::vector<EntityPtr>& order);
    /// The same, taking the list over instead of copying it.
    void set_order(std::vector<EntityPtr>&& order);
    void clear();

private:
    void renumber(std::size_t from);
    /// DxfValueError unless `order` holds exactly the stored entities.
    void check_order(const std::vector<EntityPtr>& order) const;
    std::vector<EntityPtr> _entities;
};

/// Entities taken out of a block record in one pass, ready to be put back.
struct TakenOut {
    /// Record handle of the block record they were taken from.
    Handle owner = 0;
    /// Where each stood, in storage order.
    std::vector<SpaceSlot> places;
};

/// One block record with its definition and entities.
class BlockLayout {
public:
    BlockLayout(Document* doc, RowPtr record, EntityPtr block, EntityPtr endblk);

    Document* doc() const noexcept { return _doc; }
    const RowPtr& block_record() const noexcept { return _record; }
    Handle record_handle() const noexcept { return _record->handle_value(); }
    std::string name() const { return _record->name(); }
    const EntityPtr& block() const noexcept { return _block; }
    const EntityPtr& endblk() const noexcept { return _endblk; }
    void set_block(EntityPtr b) { _block = std::move(b); }
    void set_endblk(EntityPtr e) { _endblk = std::move(e); }

    bool is_modelspace() const;
    bool is_layout() const;
    bool is_anonymous() const;
    bool is_xref() const;
    Vec3 base_point() const;
    std::int64_t flags() const;

    // Storage order --------------------------------------------------------
    const EntitySpace& space() const noexcept { return _space; }
    std::size_t size() const noexcept { return _space.size(); }
    auto begin() const { return _space.begin(); }
    auto end() const { return _space.end(); }
    const EntityPtr& operator[](std::size_t i) const { return _space[i]; }
    std::ptrdiff_t index_of(const EntityPtr& e) const { return e ? _space.index_of(*e) : -1; }
    /// Adds an entity at the end: stores it in the document (a new handle, or
    /// its old one when free) and sets its owner.
    void add_entity(const EntityPtr& e);
    /// Adds an entity at `index`.
    void insert_entity(std::size_t index, const EntityPtr& e);
    void move_to(const EntityPtr& e, std::size_t index);
    /// Takes the entity out of the order without destroying it (it stays in the document).
    std::ptrdiff_t unlink(const EntityPtr& e);
    /// Puts an unlinked entity back, at `index` or at the end.
    void relink(const EntityPtr& e, std::optional<std::size_t> index = std::nullopt);
    /// Removes the entity from the order and the document and destroys it.
    void delete_entity(const EntityPtr& e);
    /// Deletes every stored entity of `victims` in one sweep; returns how many.
    std::size_t delete_many(const std::vector<EntityPtr>& victims);
    /// Takes every stored entity of `victims` (with its sub-entities and
    /// SEQEND) out of the order and the handle database in one pass, without
    /// destroying it: the very objects and their handles come back with put_back.
    TakenOut take_out(const std::vector<EntityPtr>& victims);
    /// Puts entities taken out of this block record back in one pass, at their
    /// recorded positions (see EntitySpace::put_back) and under their own
    /// handles (a new one only where another object took the handle in the
    /// meantime). DxfValueError, with nothing changed, when they were taken
    /// from another block record or one of them was destroyed since.
    void put_back(const TakenOut& taken);
    void set_order(const std::vector<EntityPtr>& order) { _space.set_order(order); }
    void set_order(std::vector<EntityPtr>&& order) { _space.set_order(std::move(order)); }
    void delete_all_entities();
    /// Entities of a type ("LINE").
    std::vector<EntityPtr> query_type(std::string_view dxftype) const;
    /// Entities on a layer, compared by name key.
    std::vector<EntityPtr> query_layer(std::string_view layer) const;

    /// Appends an entity read from a file (already in the handle database).
    void append_loaded(EntityPtr e) { _space.append(std::move(e)); }

    /// Slots for data of other parts of the program, by key.
    std::map<std::string, std::any>& app_data() { return _app_data; }

private:
    void store(const EntityPtr& e);

    Document* _doc;
    RowPtr _record;
    EntityPtr _block;
    EntityPtr _endblk;
    EntitySpace _space;
    std::map<std::string, std::any> _app_data;
};
using BlockLayoutPtr = std::shared_ptr<BlockLayout>;

/// Anonymous block kinds for new_anonymous_block.
enum class AnonymousKind : char { U = 'U', D = 'D', T = 'T', X = 'X', A = 'A' };

/// All block records in BLOCK_RECORD order, by name (case-insensitive) and by record handle.
class Blocks {
public:
    explicit Blocks(Document* doc) : _doc(doc) {}

    std::size_t size() const noexcept { return _blocks.size(); }
    const std::vector<BlockLayoutPtr>& all() const noexcept { return _blocks; }
    auto begin() const { return _blocks.begin(); }
    auto end() const { return _blocks.end(); }

    bool exists(std::string_view name) const { return find(name) != nullptr; }
    BlockLayoutPtr find(std::string_view name) const;
    /// DxfKeyError when none.
    BlockLayoutPtr get(std::string_view name) const;
    BlockLayoutPtr by_record_handle(Handle h) const;
    /// A new named block; DxfTableNameError for an invalid or taken name.
    BlockLayoutPtr new_block(std::string_view name, Vec3 base_point = {});
    /// A new anonymous block "*U1", "*D2", ... with a name not yet used.
    BlockLayoutPtr new_anonymous_block(AnonymousKind kind = AnonymousKind::U, Vec3 base_point = {});
    /// Deletes the block and its entities without checking references.
    void delete_block(std::string_view name);
    bool is_layout(std::string_view name) const;
    bool is_xref(std::string_view name) const;

    /// Registers a block record read or built by the document (no checks).
    void append_loaded(const BlockLayoutPtr& b);
    /// Takes a block out of the list without destroying anything: its
    /// record, BLOCK, ENDBLK and entities (and their handles) are the
    /// caller's to keep; put_back (or append_loaded) puts it back. Returns
    /// where it stood, -1 when it was not here.
    std::ptrdiff_t remove_layout(const BlockLayoutPtr& b);
    /// Puts the very block that remove_layout took out back at `index`
    /// (clamped to the size). DxfTableNameError when a block of its name
    /// exists now; its record and objects are the caller's to put back.
    void put_back(const BlockLayoutPtr& b, std::size_t index);
    /// Creates record, BLOCK and ENDBLK for `name` without name checks.
    BlockLayoutPtr create(std::string_view name, std::int64_t flags, Vec3 base_point);
    void reindex();

private:
    Document* _doc;
    std::vector<BlockLayoutPtr> _blocks;
    std::unordered_map<std::string, BlockLayoutPtr> _by_key;
    /// Two blocks answered to one key when indexed (a damaged file): deleting one must look for the other.
    bool _shared_keys = false;
    std::unordered_map<Handle, BlockLayoutPtr> _by_handle;
    int _anonymous_counter = 0;
};

} // namespace pelmio::dxf
