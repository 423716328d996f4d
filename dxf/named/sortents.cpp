/*
 * Keeps the draw order of a block's entities as rows that pair an entity handle with a sort
 * handle, and applies it. The table hangs in the extension dictionary of the block record and
 * shares its row list with others, copying it before a change when it must. For sorting, the rows
 * become SortKeys, a look-up by handle value, and an entity without a row sorts by its own handle.
 * Keys belong to one particular row list, so a change of rows through the table drops the keys it
 * holds.
 */
#include "dxf/named/sortents.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "dxf/errors.h"
#include "dxf/io/buffers.h"

namespace pelmio::dxf {

namespace {

using G = Schema::Group;
using schema_builders::def;

constexpr const char* SORTENTS_KEY = "ACAD_SORTENTS";
// Position of the AcDbSortentsTable group in the schema; the unnamed group is 0.
constexpr std::size_t TABLE_DATA = 1;

// Sixteen hex digits are 64 bits, the longest handle accepted. "0" passes, an empty text does not.
bool is_hex_text(std::string_view s) noexcept {
    if (s.empty() || s.size() > 16) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
}

// Only a to f need changing, as callers pass hex text or a look-up key. Rows are compared as text,
// so stored handles have to share one case.
void upper_in_place(std::string& s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
}

/// Checks a row and writes its handles in upper case.
void make_checked(SortEntsRow& row) {
    // Both halves are checked before either is changed, so a refused row is left as it came.
    if (!is_hex_text(row.first)) throw DxfValueError("'" + row.first + "' is not an entity handle");
    if (!is_hex_text(row.second)) throw DxfValueError("'" + row.second + "' is not a sort handle");
    upper_in_place(row.first);
    upper_in_place(row.second);
}

std::string upper_hex(std::string_view s) {
    std::string r(s);
    upper_in_place(r);
    return r;
}

SortEntsRow checked_row(std::string_view entity, std::string_view sort) {
    SortEntsRow row{std::string(entity), std::string(sort)};
    make_checked(row);
    return row;
}

// Null when the block record has no extension dictionary, or one that is deleted or of another
// type. It never creates one.
DictionaryPtr xdict_of(const BlockLayout& block) {
    auto d = std::dynamic_pointer_cast<Dictionary>(block.block_record()->get_extension_dict());
    return d && d->is_alive() ? d : nullptr;
}

} // namespace

const Schema& sortents_table_schema() {
    static const Schema s("SORTENTSTABLE",
                          {G{{""}, {}}, G{{"AcDbSortentsTable"}, {def("block_record_handle", 330, AttrType::Handle)}}});
    return s;
}

// ---------------------------------------------------------------- SortEntsTable

const SharedSortEntsRows& SortEntsTable::no_rows() {
    // One shared empty list, which lets clear() leave `_rows` pointing at something that can be
    // read without a null test.
    static const SharedSortEntsRows none = std::make_shared<const std::vector<SortEntsRow>>();
    return none;
}

// Every change to the rows goes through here. If a snapshot shares the list, the use count is 2,
// the table gets a copy and the snapshot keeps the old rows. A list handed in is copied even at a
// count of 1, because it may have been created const and writing to it would be undefined. The
// call can replace the vector, so iterators taken before it must not be used after it.
std::vector<SortEntsRow>& SortEntsTable::_writable_rows() {
    // The keys describe the rows as they were before the change about to happen.
    _keys.reset();
    // Rows a remembered state still holds, or rows handed in, are never changed in place.
    if (!_own_rows || _rows.use_count() != 1) {
        _rows = std::make_shared<std::vector<SortEntsRow>>(*_rows);
        _own_rows = true;
    }
    // made here as a changeable vector and held by nothing else
    return const_cast<std::vector<SortEntsRow>&>(*_rows);
}

// Walks the rows from the start, so the first row of an entity wins. The key is put in upper case
// first: "2f" finds the row of "2F".
std::optional<std::string> SortEntsTable::sort_handle(std::string_view entity_handle) const {
    const std::string key = upper_hex(entity_handle);
    for (const auto& [e, s] : *_rows) {
        if (e == key) return s;
    }
    return std::nullopt;
}

// The new row is checked before anything is touched, so a bad handle leaves the table as it was.
// An entity that has a row keeps its place in the list and gets the new sort handle; another is
// added at the end.
void SortEntsTable::set_row(std::string_view entity_handle, std::string_view sort_handle) {
    SortEntsRow row = checked_row(entity_handle, sort_handle);
    for (std::size_t i = 0; i < _rows->size(); ++i) {
        if ((*_rows)[i].first == row.first) {
            _writable_rows()[i].second = std::move(row.second);
            return;
        }
    }
    _writable_rows().push_back(std::move(row));
}

bool SortEntsTable::remove_row(std::string_view entity_handle) {
    const std::string key = upper_hex(entity_handle);
    const auto it = std::find_if(_rows->begin(), _rows->end(), [&](const SortEntsRow& r) { return r.first == key; });
    if (it == _rows->end()) return false;
    // Kept as an index, because _writable_rows may copy the list and `it` would still point into
    // the old one.
    const auto at = it - _rows->begin();
    std::vector<SortEntsRow>& rows = _writable_rows();
    rows.erase(rows.begin() + at);
    return true;
}

void SortEntsTable::clear() noexcept {
    _rows = no_rows();
    _own_rows = false;
    _keys.reset();
}

namespace {

/// The value of a handle text as a table writes it (1 to 16 upper-case hex
/// digits, "0" too); nothing for any other text.
std::optional<Handle> written_handle(std::string_view s) noexcept {
    // Reads "2F" as 2 * 16 + 15 = 47. A lower-case digit gives nothing, which tells the shared
    // form of replace_rows that the list cannot be taken as it is.
    if (s.empty() || s.size() > 16) return std::nullopt;
    Handle h = 0;
    for (const char c : s) {
        if (c >= '0' && c <= '9') {
            h = h << 4 | static_cast<Handle>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            h = h << 4 | static_cast<Handle>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
    }
    return h;
}

/// DxfValueError for an entity given twice among the rows' entity handles:
/// one pass, over a bit per handle while the handles are dense (a table may
/// order a whole drawing), else over a flat hash.
void check_once_each(const std::vector<Handle>& handles) {
    const auto twice = [](Handle h) { throw DxfValueError("entity " + handle_hex(h) + " has two rows"); };
    const Handle top = handles.empty() ? 0 : *std::max_element(handles.begin(), handles.end());
    // With 1000 handles the bit list is used up to a highest handle of 68096, about 8.5 KB. A few
    // handles with very high values would need a huge list, so those go to the hash.
    if (top <= 64 * handles.size() + 4096) {
        std::vector<bool> seen(top + 1, false);
        for (const Handle h : handles) {
            if (seen[h]) twice(h);
            seen[h] = true;
        }
        return;
    }
    HandleTable<char> seen(handles.size());
    bool zero_seen = false; // "0" names no entity but is hex
    for (const Handle h : handles) {
        // exchange returns the old flag, so the first "0" passes and a second one throws.
        if (h == 0 ? std::exchange(zero_seen, true) : seen.contains(h)) twice(h);
        seen.set(h, 1);
    }
}

} // namespace

// Works on its own copy and stores it only after all checks, so a throw leaves the old rows and
// keys in force.
void SortEntsTable::replace_rows(std::vector<SortEntsRow> rows) {
    std::vector<Handle> handles;
    handles.reserve(rows.size());
    for (SortEntsRow& row : rows) {
        make_checked(row);
        // The text has just been made upper-case hex, so it can be read. Comparing values rather
        // than texts makes "02F" and "2F" the same entity.
        handles.push_back(written_handle(row.first).value_or(0));
    }
    check_once_each(handles);
    _rows = std::make_shared<std::vector<SortEntsRow>>(std::move(rows));
    _own_rows = true;
    _keys.reset();
}

// Takes over a shared list without copying when each handle is already in written form. A null
// list clears the table.
void SortEntsTable::replace_rows(SharedSortEntsRows rows) {
    if (!rows) {
        clear();
        return;
    }
    // The table already holds this very list, so its keys remain valid and are kept.
    if (rows == _rows) return;
    std::vector<Handle> handles;
    handles.reserve(rows->size());
    for (const auto& [entity, sort] : *rows) {
        const std::optional<Handle> h = written_handle(entity);
        // rows that need upper case are checked and written as a copy of their own
        if (!h || !written_handle(sort)) return replace_rows(std::vector<SortEntsRow>(*rows));
        handles.push_back(*h);
    }
    check_once_each(handles);
    _rows = std::move(rows);
    // Marks the list as shared property: the next change copies it first.
    _own_rows = false;
    _keys.reset();
}

void SortEntsTable::replace_rows(SharedSortEntsRows rows, SharedSortKeys keys) {
    // Keys built from another list would give wrong positions, so they are dropped and the rows
    // are taken on their own.
    if (!rows || !keys || !keys->made_of(rows)) return replace_rows(std::move(rows));
    // Without that assurance the rows go through the full check, which may throw or store an
    // upper-case copy in place of the list.
    if (!keys->vouch_for(rows)) {
        replace_rows(rows);
        // rows that needed upper case were copied: the keys are not theirs
        if (_rows != rows) return;
    }
    _rows = std::move(rows);
    _own_rows = false;
    _keys = std::move(keys);
}

std::string SortEntsTable::block_record_handle() const {
    return std::string(attribs().get_text(0).value_or(""));
}

// Adds the entity handle of each row to what the base class reports; the sort handles are not
// added.
void SortEntsTable::collect_handles(std::vector<std::string>& out) const {
    DxfObject::collect_handles(out);
    for (const auto& r : *_rows) out.push_back(r.first);
}

// The visitor gets a copy of each entity handle and empties it to have the row dropped. Removal
// waits until the walk is over, so a shared list is copied only if a row really goes.
void SortEntsTable::visit_typed_pointers(const TypedPointerVisitor& f) {
    std::vector<std::size_t> gone;
    for (std::size_t i = 0; i < _rows->size(); ++i) {
        std::string h = (*_rows)[i].first;
        f(PointerTarget::Entity, 331, h);
        if (h.empty()) gone.push_back(i);
    }
    if (gone.empty()) return;
    std::vector<SortEntsRow>& rows = _writable_rows();
    // Erases from the back so that the remaining indexes stay right: for rows 1 and 3, row 3 goes
    // first and row 1 has not moved.
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(*it));
}

// A row arrives as two tags: 331 is held in `_pending` until the 5 that completes it. So 331/2f
// and 5/30 give the row ("2F", "30"). A 5 with no entity waiting is refused. Repeated entities are
// not checked here; look-ups settle them by taking the first row.
bool SortEntsTable::load_data_tag(std::size_t subclass, const Tag& tag) {
    if (subclass != TABLE_DATA) return false;
    if (tag.code == 331) {
        if (_pending) add_unknown_tag(TABLE_DATA, Tag(331, *_pending)); // an entity without sort handle
        _pending = tag.value;
        return true;
    }
    if (tag.code == 5 && _pending) {
        std::string entity = std::move(*_pending);
        _pending.reset();
        if (is_hex_text(entity) && is_hex_text(tag.value)) {
            _writable_rows().emplace_back(upper_hex(entity), upper_hex(tag.value));
        } else {
            // A pair that is not hex is kept as two unknown tags, in the order it was read.
            add_unknown_tag(TABLE_DATA, Tag(331, std::move(entity)));
            add_unknown_tag(TABLE_DATA, tag);
        }
        return true;
    }
    return false;
}

void SortEntsTable::export_data(std::size_t subclass, Tags& out, const WriteContext& ctx) const {
    if (subclass != TABLE_DATA) return;
    for (const auto& [e, s] : *_rows) {
        // The row of an entity that left the drawing stays for its undo but is not written.
        if (ctx.gone && ctx.gone(e)) continue;
        out.emplace_back(331, e);
        out.emplace_back(5, s);
    }
    // A last 331 that never got its sort handle is written back too.
    if (_pending) out.emplace_back(331, *_pending);
}

// ---------------------------------------------------------------- per block record

SortEntsTablePtr find_sortents_table(const BlockLayout& block) {
    DictionaryPtr xdict = xdict_of(block);
    if (!xdict) return nullptr;
    auto t = std::dynamic_pointer_cast<SortEntsTable>(xdict->get_object(SORTENTS_KEY));
    return t && t->is_alive() ? t : nullptr;
}

SortEntsTablePtr get_sortents_table(BlockLayout& block, bool create) {
    // An existing table is returned before the version is looked at, so only creating one can fail
    // in an older drawing.
    if (SortEntsTablePtr t = find_sortents_table(block); t || !create) return t;
    Document* doc = block.doc();
    if (!doc || doc->dxfversion() < R2000) {
        throw DxfVersionError("a sort-entities table needs DXF R2000 or later");
    }
    const RowPtr& record = block.block_record();
    if (DictionaryPtr xdict = xdict_of(block)) {
        // The key may hold a live object of another type, which find_sortents_table reports as no
        // table. Going on would replace its entry.
        if (ObjectPtr other = xdict->get_object(SORTENTS_KEY); other && other->is_alive()) {
            throw DxfTypeError("ACAD_SORTENTS of block '" + block.name() + "' holds a " + other->dxftype());
        }
    }
    auto xdict = std::dynamic_pointer_cast<Dictionary>(record->new_extension_dict());
    if (!xdict) throw DxfTypeError("the extension dictionary of block '" + block.name() + "' is not a dictionary");
    auto table = std::make_shared<SortEntsTable>();
    // Ties the table to its surroundings: owner and reactor name the dictionary, 330 names the
    // block record. The dictionary entry comes last and is what makes find_sortents_table see the
    // table.
    table->set_owner(xdict->handle_value());
    doc->objects().add_object(table);
    table->set_reactors({xdict->handle()});
    table->set("block_record_handle", record->handle());
    xdict->set_entry(SORTENTS_KEY, table->handle());
    return table;
}

SortEntsTablePtr get_sortents_table(const Layout& layout, bool create) {
    return get_sortents_table(layout.space(), create);
}

void delete_sortents_table(BlockLayout& block, bool drop_empty_xdict) {
    DictionaryPtr xdict = xdict_of(block);
    if (!xdict) return;
    // Fetched before the key is removed, as it is needed afterwards to delete the object. A key
    // that leads to nothing alive is removed as well.
    ObjectPtr entry = xdict->get_object(SORTENTS_KEY);
    // another kind of object under the key is not ours to delete
    if (entry && entry->is_alive() && !std::dynamic_pointer_cast<SortEntsTable>(entry)) return;
    if (xdict->has(SORTENTS_KEY)) xdict->remove_entry(SORTENTS_KEY);
    Document* doc = block.doc();
    if (entry && entry->is_alive() && doc) doc->objects().delete_object(entry);
    if (drop_empty_xdict && xdict->size() == 0) block.block_record()->discard_extension_dict();
}

// ---------------------------------------------------------------- drawing order

std::uint64_t sort_key(std::string_view entity_handle, const SortEntsTable* table) {
    constexpr std::uint64_t LAST = std::numeric_limits<std::uint64_t>::max();
    std::optional<std::string> row = table ? table->sort_handle(entity_handle) : std::nullopt;
    return parse_handle(row ? std::string_view(*row) : entity_handle).value_or(LAST);
}

SortKeys::SortKeys(const std::vector<SortEntsRow>& rows) {
    constexpr std::uint64_t LAST = std::numeric_limits<std::uint64_t>::max();
    Handle top = 0;
    for (const auto& row : rows) top = std::max(top, parse_handle(row.first).value_or(0));
    // For 1000 rows the plain list serves handles up to 8096; beyond that a hash avoids a mostly
    // empty list.
    const bool dense = top <= 4 * rows.size() + 4096;
    if (dense) {
        // Zero marks a handle without a row, and of() then falls back to the handle itself.
        _dense.assign(rows.empty() ? 0 : top + 1, 0);
    } else {
        _keys = HandleTable<std::uint64_t>(rows.size());
    }
    for (const auto& [e, s] : rows) {
        const Handle h = parse_handle(e).value_or(0);
        if (h == 0) continue;
        // the first row of an entity counts, as the linear look-up finds it
        // (a key is never 0: a sort handle that reads as 0 sorts last)
        const std::uint64_t key = parse_handle(s).value_or(LAST);
        if (dense) {
            if (_dense[h] != 0) continue;
            _dense[h] = key;
            ++_count;
        } else if (!_keys.contains(h)) {
            _keys.set(h, key);
            ++_count;
        }
    }
}

SortKeys::SortKeys(const SharedSortEntsRows& rows) : SortKeys(rows ? *rows : std::vector<SortEntsRow>{}) {
    _rows = rows;
}

// True only for the same list object, not for an equal one. Once that list is gone, lock() gives
// null and the answer is false.
bool SortKeys::made_of(const SharedSortEntsRows& rows) const noexcept {
    return rows && _rows.lock() == rows;
}

// Does not look for an earlier key, so each entity may be set only once, and a dense list must
// already reach the handle.
void SortKeys::set_key(Handle entity_handle, std::uint64_t key, bool dense) {
    if (dense) {
        _dense[entity_handle] = key;
    } else {
        _keys.set(entity_handle, key);
    }
    ++_count;
}

// Builds the row texts and their keys in one pass from numbers, so nothing has to be parsed back.
// Zero is refused in either place: a zero key would read as "no row".
KeyedSortEntsRows KeyedSortEntsRows::of_handles(const std::vector<std::pair<Handle, Handle>>& rows) {
    std::vector<Handle> entities;
    entities.reserve(rows.size());
    for (const auto& [entity, sort] : rows) {
        if (entity == 0 || sort == 0) throw DxfValueError("a sort-entities row needs two handles");
        entities.push_back(entity);
    }
    check_once_each(entities);
    const Handle top = entities.empty() ? 0 : *std::max_element(entities.begin(), entities.end());
    auto text = std::make_shared<std::vector<SortEntsRow>>();
    text->reserve(rows.size());
    prefer_huge_pages(text->data(), text->capacity() * sizeof(SortEntsRow));
    // the same choice of a dense list or a hash as when the keys are read from texts
    const bool dense = top <= 4 * rows.size() + 4096;
    auto keys = std::shared_ptr<SortKeys>(new SortKeys());
    if (dense) {
        keys->_dense.assign(rows.empty() ? 0 : top + 1, 0);
    } else {
        keys->_keys = HandleTable<std::uint64_t>(rows.size());
    }
    for (const auto& [entity, sort] : rows) {
        text->emplace_back(handle_hex(entity), handle_hex(sort));
        keys->set_key(entity, sort, dense);
    }
    KeyedSortEntsRows out;
    out.rows = std::move(text);
    // Ties the keys to the very list handed out, so made_of recognises the two when they are given
    // to a table together.
    keys->_rows = out.rows;
    keys->_checked = true;
    out.keys = std::move(keys);
    return out;
}

std::uint64_t SortKeys::of(Handle entity_handle) const {
    if (entity_handle == 0) return std::numeric_limits<std::uint64_t>::max();
    // Also taken when there are no rows at all: the size test then fails and the entity keeps its
    // own handle as key.
    if (!_dense.empty() || _keys.empty()) {
        return entity_handle < _dense.size() && _dense[entity_handle] != 0 ? _dense[entity_handle] : entity_handle;
    }
    const std::uint64_t* key = _keys.find(entity_handle);
    return key ? *key : entity_handle;
}

std::uint64_t SortKeys::of(std::string_view entity_handle) const {
    return of(parse_handle(entity_handle).value_or(0));
}

namespace {

std::vector<EntityPtr> alive_in(const BlockLayout& block) {
    std::vector<EntityPtr> alive;
    alive.reserve(block.size());
    // A whole layout's order, made on every draw-order move: in huge pages
    // it is not opened a page at a time.
    prefer_huge_pages(alive.data(), alive.capacity() * sizeof(EntityPtr));
    for (const EntityPtr& e : block) {
        // Null and deleted entries are left out, so the result can be shorter than the block.
        if (e && e->is_alive()) alive.push_back(e);
    }
    return alive;
}

std::vector<EntityPtr> sorted_by_keys(std::vector<EntityPtr> alive, const SortKeys& keys) {
    // Without keys the storage order stands; entities are not sorted by handle.
    if (keys.empty()) return alive;
    // A move stores its layout in drawing order, so the storage order is
    // mostly sorted already: checked in one pass before any sort.
    bool in_order = true;
    std::uint64_t previous = 0;
    for (const EntityPtr& e : alive) {
        const std::uint64_t key = keys.of(e->handle_value());
        if (key < previous) {
            in_order = false;
            break;
        }
        previous = key;
    }
    if (in_order) return alive;
    // The index breaks ties, so equal keys keep their storage order although std::sort is not
    // stable. Keys 48, 47, 48 at places 0, 1, 2 come out as places 1, 0, 2.
    std::vector<std::pair<std::uint64_t, std::size_t>> order;
    order.reserve(alive.size());
    for (std::size_t i = 0; i < alive.size(); ++i) order.emplace_back(keys.of(alive[i]->handle_value()), i);
    std::sort(order.begin(), order.end());
    std::vector<EntityPtr> out;
    out.reserve(alive.size());
    // Each index occurs once, so the pointers can be moved out of the old list.
    for (const auto& [key, i] : order) out.push_back(std::move(alive[i]));
    return out;
}

} // namespace

std::vector<EntityPtr> entities_in_draw_order(const BlockLayout& block) {
    SortEntsTablePtr table = find_sortents_table(block);
    if (!table || table->empty()) return alive_in(block);
    // one hash of the rows by handle value: a table can order a whole drawing
    return sorted_by_keys(alive_in(block), SortKeys(table->rows()));
}

std::vector<EntityPtr> entities_in_draw_order(const BlockLayout& block, const std::vector<SortEntsRow>& rows) {
    if (rows.empty()) return alive_in(block);
    return sorted_by_keys(alive_in(block), SortKeys(rows));
}

// For callers that already hold the keys, which saves building them from the rows again.
std::vector<EntityPtr> entities_in_draw_order(const BlockLayout& block, const SortKeys& keys) {
    return sorted_by_keys(alive_in(block), keys);
}

} // namespace pelmio::dxf
