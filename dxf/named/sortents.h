#pragma once
// SORTENTSTABLE: the draw order of one block record (a layout or block),
// filed in the block record's extension dictionary under ACAD_SORTENTS. Each
// row gives an entity handle the handle it sorts by; an entity without a row
// sorts by its own handle.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/model/handle_table.h"

namespace pelmio::dxf {

const Schema& sortents_table_schema();

/// One row: entity handle (331) → sort handle (5), both upper-case hex.
using SortEntsRow = std::pair<std::string, std::string>;
/// Rows that a table and the remembered states of a drawing order share:
/// never changed while shared, so a move or its undo hands the rows over
/// instead of copying a table that may order a whole drawing.
using SharedSortEntsRows = std::shared_ptr<const std::vector<SortEntsRow>>;

class SortKeys;
/// Sort keys made once for shared rows and handed on with them.
using SharedSortKeys = std::shared_ptr<const SortKeys>;

class SortEntsTable : public DxfObject {
public:
    explicit SortEntsTable(const Schema& s = sortents_table_schema()) : DxfObject(s), _rows(no_rows()) {}
    ObjectPtr clone() const override { return std::make_shared<SortEntsTable>(*this); }

    /// The rows in stored order, also rows of entities that no longer exist.
    const std::vector<SortEntsRow>& rows() const noexcept { return *_rows; }
    /// The same rows, shared: a later change of the table leaves them as they are.
    SharedSortEntsRows shared_rows() const noexcept { return _rows; }
    std::size_t size() const noexcept { return _rows->size(); }
    bool empty() const noexcept { return _rows->empty(); }
    /// The sort handle of an entity's row; nothing when it has none. Linear in
    /// the rows: whole layouts go through entities_in_draw_order.
    std::optional<std::string> sort_handle(std::string_view entity_handle) const;
    /// Sets one row (keeps its place when the entity has one). DxfValueError
    /// for a text that is not a hex handle.
    void set_row(std::string_view entity_handle, std::string_view sort_handle);
    /// Removes an entity's row; false when it had none.
    bool remove_row(std::string_view entity_handle);
    /// Replaces every row, in the given order. DxfValueError, with nothing
    /// changed, for a text that is not a hex handle or an entity given twice.
    void replace_rows(std::vector<SortEntsRow> rows);
    /// The same, sharing the given rows (null: none) instead of copying them.
    void replace_rows(SharedSortEntsRows rows);
    /// The same, keeping keys made of these rows for shared_keys; rows that
    /// the keys vouch for (made by rows_of_handles) are not checked again.
    void replace_rows(SharedSortEntsRows rows, SharedSortKeys keys);
    /// The keys of the rows as they stand when they came with them; null
    /// otherwise (any other change of the rows drops them).
    SharedSortKeys shared_keys() const noexcept { return _keys; }
    void clear() noexcept;
    /// The block record the table orders (330 in its own subclass).
    std::string block_record_handle() const;
    void collect_handles(std::vector<std::string>& out) const override;
    void visit_typed_pointers(const TypedPointerVisitor& f) override;

protected:
    bool load_data_tag(std::size_t subclass, const Tag& tag) override;
    void export_data(std::size_t subclass, Tags& out, const WriteContext& ctx) const override;

private:
    /// The rows to change in place: a copy first unless this table alone holds rows it made.
    std::vector<SortEntsRow>& _writable_rows();
    /// The one empty set of rows that tables without rows share.
    static const SharedSortEntsRows& no_rows();

    SharedSortEntsRows _rows;
    /// Whether _rows were made here as a changeable vector (never so for rows handed in).
    bool _own_rows = false;
    /// Keys of _rows, kept so that a draw-order move does not read every row's texts again.
    SharedSortKeys _keys;
    /// An entity handle read whose sort handle has not come yet.
    std::optional<std::string> _pending;
};
using SortEntsTablePtr = std::shared_ptr<SortEntsTable>;

/// The table of a layout or block. Without `create`: null when the block
/// record has no such entry, or the entry is missing, dead or not a
/// SORTENTSTABLE. With `create`: makes the extension dictionary and an empty
/// table when needed; DxfVersionError below R2000 (no objects), DxfTypeError
/// when ACAD_SORTENTS holds another kind of object.
SortEntsTablePtr get_sortents_table(BlockLayout& block, bool create = false);
SortEntsTablePtr get_sortents_table(const Layout& layout, bool create = false);
SortEntsTablePtr find_sortents_table(const BlockLayout& block);

/// Removes the ACAD_SORTENTS entry and deletes the table. With
/// `drop_empty_xdict`, an extension dictionary left empty is deleted and
/// detached from the block record too. Nothing happens without a table.
void delete_sortents_table(BlockLayout& block, bool drop_empty_xdict = false);

/// The sort key of a handle text under a table: its row's sort handle, else
/// the handle itself, read as hex; 0 and unreadable texts give 2^64 − 1 (drawn last).
std::uint64_t sort_key(std::string_view entity_handle, const SortEntsTable* table);

/// The sort keys of table rows by entity handle, for many look-ups: the one
/// rule of sort_key, at the cost of one hash of the rows.
class SortKeys {
public:
    explicit SortKeys(const std::vector<SortEntsRow>& rows);
    /// The keys of shared rows, remembering which rows they were made of.
    explicit SortKeys(const SharedSortEntsRows& rows);
    /// The key of an entity handle; 0 (no handle) gives 2^64 − 1.
    std::uint64_t of(Handle entity_handle) const;
    /// The key of a handle text; 0 and unreadable texts give 2^64 − 1.
    std::uint64_t of(std::string_view entity_handle) const;
    bool empty() const noexcept { return _count == 0; }
    /// Whether the keys were made of these very rows.
    bool made_of(const SharedSortEntsRows& rows) const noexcept;
    /// Whether the keys were made together with these rows from handle
    /// values, so the rows are known to be well written, each entity once.
    bool vouch_for(const SharedSortEntsRows& rows) const noexcept { return _checked && made_of(rows); }

private:
    friend struct KeyedSortEntsRows;
    SortKeys() = default;
    void set_key(Handle entity_handle, std::uint64_t key, bool dense);

    /// Keys by handle value (0: no row) while the handles are dense, as
    /// those a drawing hands out are; else the hash below.
    std::vector<std::uint64_t> _dense;
    HandleTable<std::uint64_t> _keys;
    std::size_t _count = 0;
    /// The rows the keys were made of (not kept alive by them).
    std::weak_ptr<const std::vector<SortEntsRow>> _rows;
    bool _checked = false;
};

/// Rows and their keys, made from handle values.
struct KeyedSortEntsRows {
    SharedSortEntsRows rows;
    SharedSortKeys keys;

    /// Rows (entity handle value, sort handle value) written as upper-case
    /// hex in the given order, with their keys made of the values, not read
    /// back from the texts: a draw-order move writes a whole layout's rows.
    /// DxfValueError for a value 0 or an entity given twice.
    static KeyedSortEntsRows of_handles(const std::vector<std::pair<Handle, Handle>>& rows);
};

/// The live entities of a block record in drawing order: storage order when
/// it has no table or an empty one, else ascending sort key with equal keys
/// in storage order.
std::vector<EntityPtr> entities_in_draw_order(const BlockLayout& block);
/// The same under the given rows instead of the block record's own table.
std::vector<EntityPtr> entities_in_draw_order(const BlockLayout& block, const std::vector<SortEntsRow>& rows);
/// The same under keys already made of rows (an empty set: storage order).
std::vector<EntityPtr> entities_in_draw_order(const BlockLayout& block, const SortKeys& keys);

} // namespace pelmio::dxf
