/*
 * Finds layers, blocks, linetypes, text styles and dimension styles that nothing in a document
 * refers to, takes them out and can put them back. A scan first maps the handles of all table
 * entries, then walks blocks, tables, objects and header and collects the names in use. What
 * remains is offered as unused, or as held when other data is attached to it. Taking out repeats
 * that search, moves the objects out of the entity database and the tables, and files a record per
 * entry. Those records carry the handles and indices needed to put entries back, which is done in
 * reverse order.
 */
#include "modules/state/purge/purge.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "core/base/log.h"
#include "core/history/edit_transaction.h"
#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/document/blocks.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/model/type_ids.h"
#include "dxf/named/object_types.h"
#include "dxf/named/resources.h"

namespace pelmio::purge {
namespace {

// The values double as indices into KINDS, KIND_LABELS and the scan's arrays, so their order must
// match KINDS.
enum Kind : int { LAYER = 0, BLOCK, LINETYPE, TEXTSTYLE, DIMSTYLE };

// Gives -1 for an unknown kind, which callers must test before using it as an index.
int kind_index(std::string_view kind) {
    for (std::size_t i = 0; i < KINDS.size(); ++i)
        if (KINDS[i] == kind) return static_cast<int>(i);
    return -1;
}

/// The header variables that name a definition.
const std::array<std::pair<const char*, Kind>, 12> HEADER_NAMES = {{
    {"$CLAYER", LAYER},     {"$CELTYPE", LINETYPE}, {"$TEXTSTYLE", TEXTSTYLE}, {"$DIMSTYLE", DIMSTYLE},
    {"$DIMTXSTY", TEXTSTYLE}, {"$DIMBLK", BLOCK},     {"$DIMBLK1", BLOCK},       {"$DIMBLK2", BLOCK},
    {"$DIMLDRBLK", BLOCK},  {"$DIMLTYPE", LINETYPE}, {"$DIMLTEX1", LINETYPE},  {"$DIMLTEX2", LINETYPE},
}};

/// The name variables of a dimension style.
const std::array<std::pair<const char*, Kind>, 5> DIMSTYLE_NAMES = {{
    {"dimtxsty", TEXTSTYLE}, {"dimblk", BLOCK}, {"dimblk1", BLOCK}, {"dimblk2", BLOCK}, {"dimldrblk", BLOCK},
}};

bool is_text_type(dxf::TypeId t) {
    namespace ids = dxf::type_ids;
    return t == ids::TEXT || t == ids::MTEXT || t == ids::ATTDEF || t == ids::ATTRIB;
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

/// The usage record while it is gathered. Names come in by the million on a
/// large drawing but are few and repeat, so each spelling is folded once.
class Scan {
public:
    // Maps the handle of each table entry to its kind and name. This has to be complete before any
    // scanning, because mark_handle can only resolve handles found here. A table that fails is
    // logged and the others are still read.
    explicit Scan(dxf::Document& doc) : _doc(doc) {
        for (std::size_t k = 0; k < KINDS.size(); ++k) {
            try {
                for (const dxf::RowPtr& row : table_of(doc, KINDS[k]))
                    if (row) _entries.emplace(row->handle_value(), std::pair{static_cast<Kind>(k), row->name()});
            } catch (const std::exception&) {
                log_caught("purge", "a table could not be read for the scan");
            }
        }
    }

    // The spelling is tested first and folded only when new, so "Wall" met a thousand times costs
    // one fold. Empty names are no use of anything.
    void mark(Kind kind, std::string_view name) {
        if (name.empty()) return;
        if (_seen[kind].contains(name)) return;
        _seen[kind].emplace(name);
        _used[kind].insert(dxf::name_key(name));
    }

    /// An arrow block is written without its leading "_" in the header and in
    /// older dimension styles: both spellings are kept.
    void mark_arrow(std::string_view name) {
        mark(BLOCK, name);
        // "DOT" marks both "DOT" and "_DOT"; a name that already has the underscore is marked
        // once.
        if (!name.empty() && name.front() != '_') mark(BLOCK, "_" + std::string(name));
    }

    // Turns a pointer into a use of the entry it points at. Null handles, text that is no handle
    // and handles of objects outside the five tables are passed over.
    void mark_handle(std::string_view text) {
        if (dxf::is_null_handle(text)) return;
        const std::optional<dxf::Handle> h = dxf::parse_handle(text);
        if (!h) return;
        if (auto it = _entries.find(*h); it != _entries.end()) mark(it->second.first, it->second.second);
    }

    /// Handle fields, pointers among the kept tags, and extended data (1003
    /// names a layer, 1005 points at an object).
    void links(const dxf::DxfObject& obj) {
        const dxf::AttribStore& attribs = obj.attribs();
        for (std::size_t k = 0; k < attribs.size(); ++k) {
            const dxf::AttrDef& def = obj.schema().attr(attribs.index_at(k));
            // The suffix includes the underscore, so a field named just "handle" does not match.
            // If a row's own handle counted, rows passed to object_links would mark themselves as
            // used and could not be purged.
            if (def.type != dxf::AttrType::Handle || !ends_with(def.name, "_handle")) continue;
            if (auto text = attribs.get_text(attribs.index_at(k))) mark_handle(*text);
        }
        // Pointers the schema does not know are kept as raw tags; without this, an entry reached
        // only through them would look unused.
        for (const auto& [subclass, tag] : obj.unknown_tags())
            if (dxf::is_pointer_code(tag.code)) mark_handle(tag.value);
        for (const dxf::XDataGroup& group : obj.xdata()) {
            for (const dxf::Tag& tag : group.tags) {
                if (tag.code == 1003) mark(LAYER, tag.value);
                else if (tag.code == 1005) mark_handle(tag.value);
            }
        }
    }

    /// What the library reports the object uses; application ids and other
    /// resources that are not purged are passed over.
    void resources(const dxf::DxfObject& obj) {
        for (const dxf::ResourceUse& use : dxf::used_resources(obj)) {
            if (use.kind == "LAYER") mark(LAYER, use.name);
            else if (use.kind == "LTYPE") mark(LINETYPE, use.name);
            else if (use.kind == "STYLE") mark(TEXTSTYLE, use.name);
            else if (use.kind == "DIMSTYLE") mark(DIMSTYLE, use.name);
            else if (use.kind == "BLOCK") mark(BLOCK, use.name);
            else if (use.kind == "HANDLE") mark_handle(use.name);
        }
    }

    // Reads the names an entity states directly, then follows its handles and reported resources.
    // The second step lies outside the try block, so it runs even when a name could not be read.
    void entity(const dxf::Entity& e) {
        try {
            mark(LAYER, e.layer());
            const dxf::AttribStore& attribs = e.attribs();
            if (auto lt = attribs.get_text(dxf::ATTR_LINETYPE)) mark(LINETYPE, *lt);
            const dxf::TypeId type = e.type_id();
            // On these types the style attribute names a text style. Other entities can still
            // report one through resources.
            if (is_text_type(type)) {
                if (auto s = attribs.get_text(dxf::keys::common.STYLE.in(e.schema()))) mark(TEXTSTYLE, *s);
            }
            if (auto d = attribs.get_text(dxf::keys::common.DIMSTYLE.in(e.schema()))) mark(DIMSTYLE, *d);
            if (type == dxf::type_ids::INSERT) {
                if (auto n = attribs.get_text(dxf::keys::insert.NAME.in(e.schema()))) mark(BLOCK, *n);
            }
            if (auto g = attribs.get_text(dxf::keys::common.GEOMETRY.in(e.schema()))) mark(BLOCK, *g);
            // A viewport lists its frozen layers by name, so such a layer counts as used even when
            // nothing is drawn on it.
            if (const auto* vp = dynamic_cast<const dxf::Viewport*>(&e)) {
                for (const std::string& layer : vp->frozen_layer_names()) mark(LAYER, layer);
            }
        } catch (const std::exception&) {
            log_caught("purge", "an entity's names could not be read");
        }
        object_links(e);
    }

    void object_links(const dxf::DxfObject& obj) {
        try {
            links(obj);
            resources(obj);
        } catch (const std::exception&) {
            log_caught("purge", "the links of an object could not be read");
        }
    }

    // Contents count as uses even when the block itself is unused. If block A is not inserted but
    // contains an insert of block B, only A is unused at first; B turns up in a new search once A
    // is gone.
    void block_records() {
        for (const dxf::BlockLayoutPtr& block : _doc.blocks()) {
            try {
                // The BLOCK and ENDBLK entities are not among the block's contents but have layers
                // of their own.
                for (const dxf::EntityPtr* end : {&block->block(), &block->endblk()})
                    if (*end) mark(LAYER, (*end)->layer());
                for (const dxf::EntityPtr& e : *block) {
                    entity(*e);
                    // Sub-entities can lie on another layer or use another style than their
                    // parent, so each is scanned as an entity.
                    for (const dxf::EntityPtr& sub : e->sub_entities())
                        if (sub) entity(*sub);
                }
            } catch (const std::exception&) {
                log_caught("purge", "a block record could not be scanned");
            }
        }
    }

    // The references between table entries: layers to linetypes, dimension styles to text styles
    // and arrow blocks, and linetypes to whatever they point at. As with blocks, an unused entry
    // still keeps what it names.
    void tables() {
        for (const dxf::RowPtr& row : _doc.layers()) {
            if (!row) continue;
            const std::string_view lt = row->get_text(dxf::keys::layer_row.LINETYPE);
            // A layer row without a linetype is taken to use Continuous.
            mark(LINETYPE, lt.empty() ? std::string_view("Continuous") : lt);
        }
        for (const dxf::RowPtr& row : _doc.dimstyles()) {
            if (!row) continue;
            try {
                const dxf::DimStyle style(_doc, row->name());
                for (const auto& [var, kind] : DIMSTYLE_NAMES) {
                    const std::optional<dxf::DxfValue> value = style.get(var);
                    // A variable that is unset or holds something other than text gives a null
                    // pointer and is skipped.
                    const std::string* name = value ? std::get_if<std::string>(&*value) : nullptr;
                    if (!name) continue;
                    if (kind == BLOCK) mark_arrow(*name);
                    else mark(kind, *name);
                }
            } catch (const std::exception&) {
                log_caught("purge", "the names of a dimension style could not be read");
            }
            // Adds the references held as handles and in extended data, which the variables read
            // above do not cover.
            object_links(*row);
        }
        // A linetype with embedded text or shapes points at a text style by handle.
        for (const dxf::RowPtr& row : _doc.linetypes())
            if (row) object_links(*row);
    }

    void objects() {
        for (const dxf::ObjectPtr& obj : _doc.objects()) {
            // Erased objects may still sit in the list; what they refer to no longer counts.
            if (!obj || !obj->is_alive()) continue;
            object_links(*obj);
            // Each line of a multiline style names its own linetype, read here from the elements.
            if (const auto* style = dynamic_cast<const dxf::MLineStyle*>(obj.get())) {
                for (const dxf::MLineStyleElement& element : style->elements()) mark(LINETYPE, element.linetype);
            }
        }
    }

    // The current settings count as uses, so the layer in $CLAYER stays even when it is empty.
    void header() {
        for (const auto& [var, kind] : HEADER_NAMES) {
            try {
                const std::optional<dxf::DxfValue> value = _doc.header().get(var);
                const std::string* name = value ? std::get_if<std::string>(&*value) : nullptr;
                if (!name || name->empty()) continue;
                if (kind == BLOCK) mark_arrow(*name);
                else mark(kind, *name);
            } catch (const std::exception&) {
                log_caught("purge", "a header variable could not be read");
            }
        }
    }

    // The key must already be folded with name_key; a raw spelling may miss.
    bool used(Kind kind, const std::string& key) const { return _used[kind].contains(key); }

    Usage usage() const {
        Usage out;
        for (std::size_t k = 0; k < KINDS.size(); ++k)
            out[std::string(KINDS[k])] = std::set<std::string>(_used[k].begin(), _used[k].end());
        return out;
    }

private:
    // The transparent hash, with std::equal_to<>, lets mark look up a string_view without first
    // building a string.
    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    using Names = std::unordered_set<std::string, StringHash, std::equal_to<>>;

    dxf::Document& _doc;
    // Folded names in use, one set per kind and indexed by Kind. This is what the results are read
    // from.
    std::array<Names, 5> _used;
    // Spellings already handled, exactly as written, kept only to save folding. Two spellings of
    // one name take two places here and one in _used.
    std::array<Names, 5> _seen;
    // Handle to kind and name, filled by the constructor and only read afterwards.
    std::unordered_map<dxf::Handle, std::pair<Kind, std::string>> _entries;
};

// The four passes only add marks, so their order does not change the result, but leaving one out
// would make used entries look unused.
Scan scan(dxf::Document& doc) {
    Scan s(doc);
    s.block_records();
    s.tables();
    s.objects();
    s.header();
    return s;
}

// An extension dictionary or reactors tie an object to others that the name scan does not judge,
// so such entries are listed as held and not offered for purging.
bool has_attached_data(const dxf::DxfObject& obj) { return obj.has_extension_dict() || !obj.reactors().empty(); }

/// Anonymous, model- and paper-space blocks, blocks of layouts and external
/// references (and their dependents), and blocks whose flags cannot be read.
bool is_special(const dxf::BlockLayout* block, const dxf::TableRow& record) {
    try {
        const std::string name = record.name();
        // The null test comes first because the lines below dereference the block.
        if (!block || name.empty() || name.front() == '*') return true;
        if (block->is_layout() || block->is_modelspace()) return true;
        if (!dxf::is_null_handle(record.get_text(dxf::keys::block_record.LAYOUT_HANDLE))) return true;
        return (block->flags() & (4 | 16 | 32)) != 0;
    } catch (const std::exception&) {
        log_caught("purge", "the flags of a block could not be read");
        // A block that cannot be judged counts as special and so stays in the drawing.
        return true;
    }
}

/// Every object of a block definition: record, BLOCK, ENDBLK, the entities
/// with their sub-entities and SEQENDs.
std::vector<dxf::ObjectPtr> block_members(const dxf::BlockLayout& block) {
    // Some of these may be null, as may the SEQEND of an entity; the erase at the end drops them
    // so that callers can dereference each member.
    std::vector<dxf::ObjectPtr> out{block.block_record(), block.block(), block.endblk()};
    out.reserve(block.size() + 3);
    for (const dxf::EntityPtr& e : block) {
        out.push_back(e);
        for (const dxf::EntityPtr& sub : e->sub_entities()) out.push_back(sub);
        out.push_back(e->seqend());
    }
    std::erase(out, nullptr);
    return out;
}

// The folded name lets a request match whatever its letter case, and the line break keeps kind and
// name apart.
std::string item_key(std::string_view kind, std::string_view name) {
    return std::string(kind) + '\n' + dxf::name_key(name);
}

/// Puts what a record took out back, without the checks of attach: each
/// object whose handle is free and that still exists goes back under its
/// handle, the entry back into its table when the table lacks its name.
void restore(dxf::Document& doc, const Detached& record) {
    dxf::EntityDB& db = doc.entitydb();
    for (const auto& [h, obj] : record.objects) {
        // Skipping what is still in place lets this also undo a removal that stopped halfway: only
        // the parts that had left go back.
        if (!obj || !obj->is_alive() || db.contains(h)) continue;
        // The old handle is set before the object is handed back, so that the database gets it
        // with that handle.
        obj->set_handle(h);
        db.readd(obj);
    }
    auto row = std::static_pointer_cast<dxf::TableRow>(record.entry);
    dxf::Table& table = table_of(doc, record.kind);
    if (row && !table.has(record.name)) {
        // A negative index means no position is known, and the row goes to the end of the table.
        table.put_back(row, record.entry_index < 0 ? table.size() : static_cast<std::size_t>(record.entry_index));
    }
    if (record.block && !doc.blocks().exists(record.name)) {
        doc.blocks().put_back(record.block, record.block_index < 0 ? doc.blocks().size()
                                                                   : static_cast<std::size_t>(record.block_index));
    }
}

} // namespace

// An unknown kind is returned as its own label. The view then refers to the caller's text and
// lives only as long as that does.
std::string_view kind_label(std::string_view kind) {
    const int k = kind_index(kind);
    return k < 0 ? kind : KIND_LABELS[static_cast<std::size_t>(k)];
}

// Entries that are never offered, whether used or not. The name is folded first, so the comparison
// uses lower-case keys. Blocks have no fixed names here; is_special covers them.
bool is_protected(std::string_view kind, std::string_view name) {
    const std::string key = dxf::name_key(name);
    switch (kind_index(kind)) {
    case LAYER: return key == "0" || key == "defpoints";
    case LINETYPE: return key == "byblock" || key == "bylayer" || key == "continuous";
    case TEXTSTYLE:
    case DIMSTYLE: return key == "standard";
    default: return false;
    }
}

// Counts the unused entries, for one kind or for all when none is given. Held entries are counted
// by held_count instead.
int PurgePlan::count(std::optional<std::string_view> kind) const {
    int n = 0;
    for (const auto& [k, list] : unused)
        if (!kind || k == *kind) n += static_cast<int>(list.size());
    return n;
}

// Follows the order of KINDS rather than that of the container, and keeps the sorting by name
// within each kind.
std::vector<PurgeItem> PurgePlan::items() const {
    std::vector<PurgeItem> out;
    for (std::string_view kind : KINDS) {
        auto it = unused.find(std::string(kind));
        if (it != unused.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    }
    return out;
}

int PurgePlan::held_count() const {
    int n = 0;
    for (const auto& [k, list] : held) n += static_cast<int>(list.size());
    return n;
}

Usage collect_used(dxf::Document& doc) { return scan(doc).usage(); }

PurgePlan find_unused(dxf::Document& doc, const std::vector<std::string>& keep_layers) {
    const Scan usage = scan(doc);
    std::unordered_set<std::string> kept;
    for (const std::string& name : keep_layers)
        if (!name.empty()) kept.insert(dxf::name_key(name));
    PurgePlan plan;
    for (std::size_t k = 0; k < KINDS.size(); ++k) {
        const std::string kind(KINDS[k]);
        // Indexing creates both lists, so the plan has an entry for each kind even when nothing is
        // found.
        std::vector<PurgeItem>& unused = plan.unused[kind];
        std::vector<PurgeItem>& held = plan.held[kind];
        const std::vector<dxf::RowPtr> rows = table_of(doc, kind).rows();
        for (const dxf::RowPtr& row : rows) {
            try {
                if (!row) continue;
                const std::string name = row->name();
                const std::string key = dxf::name_key(name);
                // The layers to keep apply to the layer table only: a block with the same name as
                // a kept layer can still be listed.
                if (key.empty() || is_protected(kind, name) || (k == LAYER && kept.contains(key))) continue;
                if (usage.used(static_cast<Kind>(k), key)) continue;
                if (k == BLOCK) {
                    const dxf::BlockLayoutPtr block = doc.blocks().by_record_handle(row->handle_value());
                    if (is_special(block.get(), *row)) continue;
                    const std::vector<dxf::ObjectPtr> members = block_members(*block);
                    // Looks at the record, the end markers and the contents as well: one member
                    // with attached data holds back the whole block.
                    const bool attached = std::any_of(members.begin(), members.end(),
                                                      [](const dxf::ObjectPtr& o) { return has_attached_data(*o); });
                    PurgeItem item{kind, name, "図形 " + std::to_string(block->size()) + " 個"};
                    (attached ? held : unused).push_back(std::move(item));
                } else {
                    (has_attached_data(*row) ? held : unused).push_back(PurgeItem{kind, name, {}});
                }
            } catch (const std::exception&) {
                log_caught("purge", "a table entry could not be read");
            }
        }
        for (std::vector<PurgeItem>* list : {&unused, &held}) {
            // Sorted by folded name, so letter case does not split the list. The stable sort
            // leaves entries with equal keys in table order.
            std::stable_sort(list->begin(), list->end(), [](const PurgeItem& a, const PurgeItem& b) {
                return dxf::name_key(a.name) < dxf::name_key(b.name);
            });
        }
    }
    return plan;
}

std::pair<std::vector<Detached>, std::vector<PurgeItem>> detach(dxf::Document& doc, const std::vector<PurgeItem>& items,
                                                                 const std::vector<std::string>& keep_layers) {
    std::unordered_set<std::string> allowed;
    // The search is run again on the document as it is now, so an item from an older plan that has
    // come into use since is not taken out. It runs once: a block that only becomes unused through
    // this very call is returned among those left.
    for (const PurgeItem& item : find_unused(doc, keep_layers).items()) allowed.insert(item_key(item.kind, item.name));
    std::vector<Detached> detached;
    std::vector<PurgeItem> left;
    dxf::EntityDB& db = doc.entitydb();
    // Declared after the list of records and so destroyed before it: a rollback on the way out
    // still finds the records it refers to.
    EditTransaction edit("purge");
    for (const PurgeItem& item : items) {
        auto allow = allowed.find(item_key(item.kind, item.name));
        dxf::RowPtr row;
        if (allow != allowed.end()) row = table_of(doc, item.kind).find(item.name);
        if (!row) {
            left.push_back(item);
            continue;
        }
        Detached record;
        record.kind = item.kind;
        record.name = row->name();
        record.entry = row;
        std::vector<dxf::ObjectPtr> members{row};
        if (item.kind == KIND_BLOCK) {
            record.block = doc.blocks().by_record_handle(row->handle_value());
            if (!record.block) {
                left.push_back(item);
                continue;
            }
            // Replaces the list that held only the row; block_members begins with the block
            // record, so the table entry is still included.
            members = block_members(*record.block);
        }
        for (const dxf::ObjectPtr& obj : members) {
            // Only objects the database really holds under their handle are filed, so a later
            // restore does not add any that were not there before.
            if (db.get(obj->handle_value()) == obj) record.objects.emplace_back(obj->handle_value(), obj);
        }
        // Filed before anything moves, so a failure below puts this one back too.
        detached.push_back(record);
        // Captures the position and not a reference to the record, because the vector may move its
        // elements as it grows.
        edit.on_rollback("the purged entry " + record.name,
                         [&doc, &detached, at = detached.size() - 1] { restore(doc, detached[at]); });
        // The filed copy is the one updated from here on. Handles go first, then the table row,
        // then the block layout, and each index is noted as its part leaves.
        Detached& filed = detached.back();
        for (const auto& [h, obj] : filed.objects) db.remove_handle(h);
        filed.entry_index = table_of(doc, item.kind).remove_row(row);
        if (filed.block) filed.block_index = doc.blocks().remove_layout(filed.block);
        // An item listed twice is taken out the first time and lands among those left the second
        // time.
        allowed.erase(allow);
    }
    // Must come before the records are moved into the result, since the rollback steps refer to
    // that vector.
    edit.commit();
    return {std::move(detached), std::move(left)};
}

// Puts records back and returns those that could not go, in the order they were given. A record is
// checked completely before anything of it is touched, so one that is refused leaves the document
// unchanged.
std::vector<Detached> attach(dxf::Document& doc, const std::vector<Detached>& detached) {
    std::vector<Detached> not_restored;
    dxf::EntityDB& db = doc.entitydb();
    // Back in the reverse order of taking out, so that each entry lands at the index it left.
    for (auto it = detached.rbegin(); it != detached.rend(); ++it) {
        // Two entries from places 3 and 4 both left from index 3, the second having moved up.
        // Going backwards, the second returns to 3 and the first then pushes it on to 4.
        const Detached& record = *it;
        bool free = record.entry && record.entry->is_alive() && !table_of(doc, record.kind).has(record.name);
        if (free && record.block) free = !doc.blocks().exists(record.name);
        for (const auto& [h, obj] : record.objects) {
            if (!free) break;
            // A handle may be empty or still belong to the same object; a different object under
            // it refuses the whole record.
            if (dxf::ObjectPtr there = db.get(h); there && there != obj) free = false;
        }
        if (!free) {
            not_restored.push_back(record);
            continue;
        }
        restore(doc, record);
    }
    std::reverse(not_restored.begin(), not_restored.end());
    return not_restored;
}

// Lists the kinds in the order of KINDS as label and number, joined by "・". Kinds that are missing
// or zero are left out, so the text is empty when nothing counts.
std::string summary_text(const std::map<std::string, int>& counts) {
    std::string out;
    for (std::size_t k = 0; k < KINDS.size(); ++k) {
        auto it = counts.find(std::string(KINDS[k]));
        if (it == counts.end() || it->second <= 0) continue;
        if (!out.empty()) out += "・";
        out += std::string(KIND_LABELS[k]) + " " + std::to_string(it->second);
    }
    return out;
}

namespace {
template <class T>
std::map<std::string, int> count_kinds(const std::vector<T>& list) {
    std::map<std::string, int> counts;
    // Starts each known kind at 0, so that callers find an entry for it even when the list has
    // none.
    for (std::string_view kind : KINDS) counts[std::string(kind)] = 0;
    for (const T& x : list) ++counts[x.kind];
    return counts;
}
} // namespace

std::map<std::string, int> count_by_kind(const std::vector<PurgeItem>& items) { return count_kinds(items); }
std::map<std::string, int> count_by_kind(const std::vector<Detached>& detached) { return count_kinds(detached); }

namespace {

// Passes the service interface on to the free functions and holds no state of its own. The calls
// are qualified with the namespace because the member names hide those functions, and an
// unqualified call would call itself.
class ModulePurgeService : public PurgeService {
public:
    std::pair<std::vector<DetachedRecord>, std::vector<PurgeItem>>
    detach(dxf::Document& doc, const std::vector<PurgeItem>& items, const std::vector<std::string>& keep_layers) override {
        return purge::detach(doc, items, keep_layers);
    }
    std::vector<DetachedRecord> attach(dxf::Document& doc, const std::vector<DetachedRecord>& records) override {
        return purge::attach(doc, records);
    }
    std::map<std::string, std::set<std::string>> collect_used(dxf::Document& doc) override {
        return purge::collect_used(doc);
    }
};

} // namespace

// Registers one shared instance, through which code that knows only the PurgeService interface
// reaches this module.
void install_purge() { set_purge_service(std::make_shared<ModulePurgeService>()); }

} // namespace pelmio::purge
