/*
 * Copies entities, blocks, table rows, paper layouts, extension dictionaries and extended data
 * from one drawing into another. A copy's resources are brought over first; then it is stripped of
 * what ties it to the source, added to the target, and its old and new handles are paired in
 * _objects, while _blocks pairs block names. References by handle cannot be settled on the way,
 * because the object they name may be copied later, so they are queued. finalize() settles them
 * and has to follow the imports. copy_xdata() looks handles up at once, so what its data refers to
 * must be copied before it is called.
 */
#include "dxf/importer/importer.h"

#include <algorithm>
#include <iostream>
#include <utility>

#include "dxf/dimensions/dim_override.h"
#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/document/entity_types.h"
#include "dxf/entities/hatch.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/copies.h"
#include "dxf/errors.h"
#include "dxf/model/registry.h"
#include "dxf/named/resources.h"

namespace pelmio::dxf {

namespace {

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Handles are compared as text, so " 2f" has to become "2F" before it is looked up in _objects.
std::string upper_trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Group codes whose value is a handle to another object; finalize() maps these in XRECORD data and
// leaves other values as they are.
bool is_handle_code(int code) {
    return (code >= 320 && code <= 369) || (code >= 390 && code <= 399) || code == 480 || code == 481 || code == 1005;
}

// Both kinds of data can hold handles that mean something else in the target. copy_xdata() can put
// the extended data back later with its handles mapped.
void strip_extras(DxfObject& obj) {
    for (const std::string& app : obj.xdata_apps()) obj.discard_xdata(app);
    for (const std::string& name : obj.app_data_names()) obj.discard_app_data(name);
}

void bind_to(Entity& e, Document* doc) {
    e.set_doc(doc);
    for (const EntityPtr& s : e.sub_entities()) s->set_doc(doc);
    if (EntityPtr s = e.seqend()) s->set_doc(doc);
}

bool has_dim_overrides(std::string_view type) {
    return type == "DIMENSION" || type == "ARC_DIMENSION" || type == "LARGE_RADIAL_DIMENSION" || type == "LEADER" ||
           type == "TOLERANCE";
}

/// The dimension overrides of `obj` by name, read in its own drawing; empty
/// for other types or when they cannot be read.
DimOverrideMap dim_overrides_of(const DxfObject& obj) {
    if (!obj.is_entity() || !has_dim_overrides(obj.dxftype()) || !obj.has_xdata("ACAD")) return {};
    try {
        // The cast relies on the is_entity() test above.
        return read_dstyle(static_cast<const Entity&>(obj));
    } catch (const DxfError&) { // error value: unreadable overrides are not copied
        return {};
    }
}

} // namespace

bool is_copyable_entity_type(std::string_view dxftype) noexcept { return can_import(dxftype); }

Importer::Importer(const Document& source, Document& target) : _source(source), _target(target) {
    if (&source == &target) throw DxfValueError("the copier needs two different drawings");
}

// The first pair for a source handle stays: importing the same entity twice makes two copies, but
// references go to the first. An object without a handle is passed over.
void Importer::record(const DxfObject& from, const DxfObject& to) {
    if (from.handle_value() && to.handle_value()) _objects.emplace(from.handle(), to.handle());
}

// Detaches a copy from source handles in two ways. Attributes named "..._handle" are removed and
// queued in _pending under their name; other pointers stay in place with their present value noted
// in _copied, so that map_pointers() can recognize them later.
void Importer::clear_handles(const ObjectPtr& copy) {
    // walked by index: naming every value of every copy costs a large copy dearly
    const Schema& schema = copy->schema();
    AttribStore& store = copy->attribs();
    // Collected first and discarded in a second loop, since removing an attribute shifts the
    // positions being walked.
    std::vector<std::size_t> pointers;
    for (std::size_t k = 0; k < store.size(); ++k) {
        const std::size_t i = store.index_at(k);
        if (ends_with(schema.attr(i).name, "_handle")) pointers.push_back(i);
    }
    for (std::size_t i : pointers) {
        const auto value = store.get(schema, i);
        store.discard(i);
        // An empty or "0" handle points at nothing, so the attribute is dropped without being
        // queued.
        if (auto h = value ? std::get_if<std::string>(&*value) : nullptr; h && !h->empty() && *h != "0") {
            _pending.push_back(Pending{copy, schema.attr(i).name, upper_trimmed(*h)});
        }
    }
    Copied noted{copy, {}};
    copy->visit_pointers([&](PointerKind kind, int, std::string& v) { noted.pointers.emplace_back(kind, v); });
    if (!noted.pointers.empty()) _copied.push_back(std::move(noted));
}

// Gives the target handle that stands for a source handle, or an empty string if there is none.
// Table rows are the one kind of object copied on demand here; an entity that was not imported
// stays unresolved.
std::string Importer::target_of(const std::string& source_handle) {
    if (auto it = _objects.find(source_handle); it != _objects.end()) return it->second;
    // a table row stands for its name: the target's row of that name
    auto row = std::dynamic_pointer_cast<TableRow>(_source.entitydb().get(source_handle));
    // A block record makes sense only together with its block, which import_block() creates, so it
    // is not copied as a bare row.
    if (!row || row->dxftype() == "BLOCK_RECORD") return {};
    const auto name = row->get("name");
    const auto* n = name ? std::get_if<std::string>(&*name) : nullptr;
    if (!n || n->empty()) return {};
    try {
        import_table_rows(row->dxftype(), {*n});
    } catch (const DxfError& e) {
        std::cerr << "[dxf] copier: the " << row->dxftype() << " row '" << *n << "' cannot be copied: " << e.what() << '\n';
        return {};
    }
    // Looked up again because the import pairs the handles both for a new row and for one the
    // target already had. A row the target refused leaves no pair, and the result is empty.
    auto it = _objects.find(source_handle);
    return it != _objects.end() ? it->second : std::string();
}

// Replaces the noted source handles inside the copy and returns true if a pointer of kind Data
// lost its object. finalize() uses that answer to end a hatch's associativity.
bool Importer::map_pointers(DxfObject& copy, const std::vector<std::pair<PointerKind, std::string>>& from_source) {
    // Pointers are told apart by kind and rank: those the copier set since
    // (extension dictionary, extended data) already name target objects.
    std::map<PointerKind, std::vector<const std::string*>> noted;
    for (const auto& [kind, h] : from_source) noted[kind].push_back(&h);
    std::map<PointerKind, std::size_t> rank;
    bool dropped_data = false;
    copy.visit_pointers([&](PointerKind kind, int, std::string& v) {
        const std::size_t r = rank[kind]++;
        const auto& of_kind = noted[kind];
        // The n-th pointer of a kind must still hold the n-th noted value. With "1A" and "2B"
        // noted, a second pointer that now reads "7C" was set later and is left alone.
        if (r >= of_kind.size() || *of_kind[r] != v || is_null_handle(v)) return;
        // Without a counterpart the pointer becomes empty, so it cannot hit an unrelated target
        // object that happens to have the same handle.
        v = target_of(upper_trimmed(v));
        if (v.empty() && kind == PointerKind::Data) dropped_data = true;
    });
    return dropped_data;
}

// Brings over what the object refers to by name. It has to run before rename_references(), which
// finds the new block names in _blocks. Blocks are imported without renaming, so a block of that
// name in the target is used as it is.
void Importer::import_resources(const DxfObject& obj) {
    // a dimension copy carries its picture instead of its geometry block
    const bool pictured = dynamic_cast<const Dimension*>(&obj) != nullptr;
    std::string geometry;
    if (pictured) {
        if (auto v = obj.get("geometry"); v && std::holds_alternative<std::string>(*v)) geometry = std::get<std::string>(*v);
    }
    for (const ResourceUse& use : used_resources(obj)) {
        if (use.kind == "LAYER" || use.kind == "LTYPE" || use.kind == "STYLE") {
            import_table_rows(use.kind, {use.name});
        } else if (use.kind == "DIMSTYLE") {
            import_table_rows("DIMSTYLE", {use.name});
        } else if (use.kind == "BLOCK") {
            if (pictured && use.name == geometry) continue;
            // import_block() throws for an unknown name; a reference to a missing block is skipped
            // instead.
            if (_source.blocks().find(use.name)) import_block(use.name, false);
        }
    }
    // what the dimension overrides name: arrow blocks, the text style, linetypes
    for (const auto& [var, value] : dim_overrides_of(obj)) {
        const DimVarDef* def = dimvar_by_name(var);
        const auto* name = std::get_if<std::string>(&value);
        // Only overrides with a text value can name a resource; numbers and unknown variables need
        // nothing imported.
        if (!def || !name || name->empty()) continue;
        try {
            if (def->ref == DimRef::Block && _source.blocks().find(*name)) import_block(*name, false);
            else if (def->ref == DimRef::TextStyle) import_table_rows("STYLE", {*name});
            else if (def->ref == DimRef::Linetype) import_table_rows("LTYPE", {*name});
        } catch (const DxfError&) {
            continue; // the override is left to fall back on the style
        }
    }
}

// Points the copy at the block names used in the target. If "DOOR" was copied as "DOOR$0", an
// INSERT of "DOOR" now names "DOOR$0"; names without an entry in _blocks stay.
void Importer::rename_references(Entity& copy) {
    for (const char* attr : {"name", "geometry"}) {
        if (!copy.is_supported(attr) || !copy.has(attr)) continue;
        // In other types "name" is not a block reference, so a matching text there must not be
        // changed.
        if (copy.dxftype() != "INSERT" && copy.dxftype() != "MINSERT" && std::string_view(attr) == "name") continue;
        const auto v = copy.get(attr);
        const auto* n = v ? std::get_if<std::string>(&*v) : nullptr;
        if (!n) continue;
        if (auto it = _blocks.find(*n); it != _blocks.end()) copy.set(attr, it->second);
    }
}

// Returns the copy, or null for a type that cannot be copied; without a layout it goes to the
// modelspace. Blocks come here for their contents, and an INSERT among them leads back to
// import_block() through import_resources(), so nested blocks are copied depth first.
EntityPtr Importer::import_entity(const Entity& entity, BlockLayout* layout) {
    if (!is_copyable_entity_type(entity.dxftype())) return nullptr;
    BlockLayout& dest = layout ? *layout : _target.modelspace();
    import_resources(entity);
    for (const EntityPtr& s : entity.sub_entities()) import_resources(*s);
    EntityPtr c = copy(entity);
    bind_to(*c, &_target);
    // Pairs each part of the copy with the source part it came from, for recording below. The
    // entity itself has null here because it is recorded separately, as does a part with no
    // counterpart.
    std::vector<std::pair<EntityPtr, EntityPtr>> parts{{nullptr, c}};
    for (std::size_t i = 0; i < c->sub_entities().size(); ++i) {
        parts.emplace_back(i < entity.sub_entities().size() ? entity.sub_entities()[i] : nullptr, c->sub_entities()[i]);
    }
    if (c->seqend()) parts.emplace_back(entity.seqend(), c->seqend());
    for (const auto& [from, to] : parts) {
        // Stripping comes first, so that clear_handles() does not note pointers from data that is
        // about to go.
        strip_extras(*to);
        clear_handles(to);
    }
    if (auto* dim = dynamic_cast<Dimension*>(c.get())) import_picture(*dim);
    if (auto* vp = dynamic_cast<Viewport*>(c.get())) {
        // the frozen layers came along by name; the copy finds them in the target
        if (const auto* from = dynamic_cast<const Viewport*>(&entity)) {
            vp->set_frozen_layer_names(from->frozen_layer_names());
            vp->resolve_frozen_layers();
        }
    }
    // the paper-space flag follows the target layout
    c->attribs().set_int(ATTR_PAPERSPACE, dest.is_layout() && !dest.is_modelspace() ? 1 : 0);
    // A zero flag is removed rather than stored. This also clears a flag brought from a paper
    // layout when the copy goes into the modelspace or a block.
    if (!c->attribs().get_int(ATTR_PAPERSPACE).value_or(0)) c->attribs().discard(ATTR_PAPERSPACE);
    rename_references(*c);
    dest.add_entity(c);
    // Recorded after the copy is in its layout, because record() ignores an object that has no
    // handle.
    record(entity, *c);
    for (const auto& [from, to] : parts) {
        if (from) record(*from, *to);
    }
    return c;
}

// Prepares the entities that a dimension copy carries as its picture, in the same order as
// import_entity(): resources, binding, stripping, handles, names. They go back into the dimension,
// not into a layout, and get no pair in _objects.
void Importer::import_picture(Dimension& dim) {
    std::vector<EntityPtr> picture = dim.take_picture();
    for (const EntityPtr& part : picture) {
        import_resources(*part);
        for (const EntityPtr& s : part->sub_entities()) import_resources(*s);
        bind_to(*part, &_target);
        strip_extras(*part);
        clear_handles(part);
        for (const EntityPtr& s : part->sub_entities()) {
            strip_extras(*s);
            clear_handles(s);
        }
        rename_references(*part);
    }
    dim.set_picture(std::move(picture));
}

void Importer::import_entities(const std::vector<EntityPtr>& entities, BlockLayout* layout) {
    for (const EntityPtr& e : entities) {
        // Null entries are skipped, and types that cannot be copied are passed over without
        // stopping the rest.
        if (e) import_entity(*e, layout);
    }
}

// Returns the block's name in the target, which may differ from `name`. On a clash
// `rename_on_clash` chooses between a copy under a free name and the target's own block. Throws
// for an unknown name and for a layout block.
std::string Importer::import_block(std::string_view name, bool rename_on_clash) {
    BlockLayoutPtr src = _source.blocks().find(name);
    if (!src || src->is_layout()) throw DxfKeyError("no block '" + std::string(name) + "' in the source drawing");
    const std::string src_name = src->name();
    // The first outcome holds for this importer, so a later call with the other clash setting
    // still gets the same block.
    if (auto it = _blocks.find(src_name); it != _blocks.end()) return it->second;
    BlockLayoutPtr dst;
    if (src->is_anonymous()) {
        // The letter after the star gives the kind: "*D12" asks for a new D block. Anonymous names
        // are only numbers within one drawing, so an equal name in the target is no match; other
        // letters fall back to U.
        const char k = src_name.size() > 1 ? src_name[1] : 'U';
        const AnonymousKind kind = k == 'D' ? AnonymousKind::D : k == 'T' ? AnonymousKind::T
                                 : k == 'X' ? AnonymousKind::X : k == 'A' ? AnonymousKind::A : AnonymousKind::U;
        dst = _target.blocks().new_anonymous_block(kind, src->base_point());
    } else if (BlockLayoutPtr existing = _target.blocks().find(src_name)) {
        // The target's definition stands in for the source's, whose entities are not copied;
        // references by name or handle go to it.
        if (!rename_on_clash) {
            _blocks[src_name] = existing->name();
            record(*src->block_record(), *existing->block_record());
            return existing->name();
        }
        std::string free;
        for (int i = 0;; ++i) {
            // Tries "DOOR$0", "DOOR$1" and so on until the target has no such block.
            free = src_name + "$" + std::to_string(i);
            if (!_target.blocks().find(free)) break;
        }
        dst = _target.blocks().new_block(free, src->base_point());
    } else {
        dst = _target.blocks().new_block(src_name, src->base_point());
    }
    // recorded before the entities: a block that uses itself ends here
    _blocks[src_name] = dst->name();
    record(*src->block_record(), *dst->block_record());
    if (src->block() && dst->block()) record(*src->block(), *dst->block());
    for (const EntityPtr& e : *src) import_entity(*e, dst.get());
    return dst->name();
}

// Copies the named rows of one table. A name missing in the source is skipped, and a row the
// target already has is kept unchanged and only paired with the source's.
void Importer::import_table_rows(std::string_view table, const std::vector<std::string>& names) {
    const Table& from = _source.table(table);
    Table& to = _target.table(table);
    for (const std::string& name : names) {
        RowPtr row = from.find(name);
        if (!row) continue;
        if (RowPtr have = to.find(name)) {
            record(*row, *have);
            continue;
        }
        for (const ResourceUse& use : used_resources(*row)) {
            // A layer's or style's linetype goes in before the row that names it. Rows of LTYPE
            // itself are excluded.
            if (use.kind == "LTYPE" && table != "LTYPE") import_table_rows("LTYPE", {use.name});
        }
        auto c = std::static_pointer_cast<TableRow>(row->clone());
        c->set_doc(&_target);
        strip_extras(*c);
        clear_handles(c);
        try {
            to.add_row(c);
        } catch (const DxfTableNameError&) {
            continue; // a name the target cannot hold
        }
        // Only a row that was really added gets a pair, so a refused one is not taken for a valid
        // target.
        record(*row, *c);
        // Runs once the row is in the target, since it writes to that row. A dimension style that
        // existed before does not get here and keeps its own arrows and text style.
        if (table == "DIMSTYLE") import_dimstyle_resources(name);
    }
}

// Imports the blocks, text style and linetypes a dimension style names and writes their target
// names into the copied style. It works with import_table_rows() in both directions.
void Importer::import_dimstyle_resources(std::string_view dimstyle) {
    // Marked as done before anything is imported: the row import below calls back here, and an
    // arrow block may hold a dimension of the same style. Both end at this test.
    if (!_source.table("DIMSTYLE").has(dimstyle) || !_dimstyles_done.insert(name_key(dimstyle)).second) return;
    if (!_target.table("DIMSTYLE").has(dimstyle)) import_table_rows("DIMSTYLE", {std::string(dimstyle)});
    if (!_target.table("DIMSTYLE").has(dimstyle)) return;
    // DimStyle takes a changeable drawing; the source is only read through get() here.
    DimStyle src(const_cast<Document&>(_source), dimstyle);
    DimStyle dst(_target, dimstyle);
    struct Ref {
        const char* var;
        const char* table; // nullptr: a block
    };
    const Ref refs[] = {{"dimblk", nullptr},   {"dimblk1", nullptr},  {"dimblk2", nullptr}, {"dimldrblk", nullptr},
                        {"dimtxsty", "STYLE"}, {"dimltype", "LTYPE"}, {"dimltex1", "LTYPE"}, {"dimltex2", "LTYPE"}};
    for (const Ref& r : refs) {
        try {
            auto v = src.get(r.var);
            const auto* n = v ? std::get_if<std::string>(&*v) : nullptr;
            if (!n || n->empty()) continue;
            std::string used = *n;
            if (r.table) {
                // The name is kept even if the target had such a row already, which is then the
                // one used.
                import_table_rows(r.table, {used});
            } else if (_source.blocks().find(used)) {
                used = import_block(used, false);
            }
            dst.set(r.var, used);
        } catch (const DxfError&) {
            continue; // the row keeps what it had for this variable
        }
    }
}

// Creates an empty paper layout with the source's name and settings. Its entities are not copied
// here; the caller imports them with the new layout's block as destination.
LayoutPtr Importer::create_paper_layout_like(const Layout& source_layout) {
    if (_target.dxfversion() < R2000) throw DxfVersionError("an R12 drawing has one paper space only");
    LayoutPtr l = _target.layouts().new_layout(source_layout.name());
    const ObjectPtr& from = source_layout.dxf_layout();
    const ObjectPtr& to = l->dxf_layout();
    if (from && to) {
        for (const auto& [name, value] : from->all_set()) {
            // new_layout() has settled the name and the tab position, and handle attributes would
            // point into the source.
            if (name == "name" || name == "taborder" || ends_with(name, "_handle")) continue;
            try {
                to->set(name, value);
            } catch (const DxfError&) { // error value: a layout setting the target refuses keeps its default
                continue;
            }
        }
        record(*from, *to);
    }
    // Pairs the two paper-space block records, so that pointers to the source layout's block find
    // the new one.
    record(*source_layout.block()->block_record(), *l->block()->block_record());
    return l;
}

// Copies a dictionary or XRECORD with what lies below it. Null means nothing was copied; the
// reason goes to skip_xdict(), and the caller leaves the key out. The first call has depth 0, so
// levels 0 to MAX_XDICT_DEPTH are copied.
ObjectPtr Importer::clone_xdict_object(const ObjectPtr& s, Handle owner, int depth) {
    if (!s) {
        skip_xdict("dangling");
        return nullptr;
    }
    if (depth > MAX_XDICT_DEPTH) {
        skip_xdict("too deep");
        return nullptr;
    }
    // An object reached by two paths is copied once, and both entries name the same copy.
    if (auto it = _objects.find(s->handle()); it != _objects.end()) return _target.entitydb().get(it->second);
    if (auto sd = std::dynamic_pointer_cast<Dictionary>(s)) {
        // Without a stored flag the copy is made a hard owner.
        const bool hard = sd->has("hard_owned") ? sd->is_hard_owner() : true;
        DictionaryPtr nd = _target.objects().add_dictionary(owner, hard);
        // Recorded before its entries are walked, so a dictionary that contains itself ends at the
        // lookup above.
        record(*sd, *nd);
        for (const auto& [key, h] : sd->entries()) {
            // The sort table lists the source's entities by handle and is left out at every level.
            if (key == "ACAD_SORTENTS") continue;
            ObjectPtr child = _source.entitydb().get(h);
            if (ObjectPtr c = clone_xdict_object(child, nd->handle_value(), depth + 1)) nd->set_entry(key, c->handle());
        }
        return nd;
    }
    if (auto sx = std::dynamic_pointer_cast<XRecord>(s)) {
        auto nx = _target.objects().add_xrecord(owner);
        if (sx->has("cloning")) nx->set("cloning", sx->get_or("cloning", std::int64_t{1}));
        record(*sx, *nx);
        // The new record is still empty; its contents may name objects not yet copied, so
        // finalize() fills it in.
        _xrecords.emplace_back(sx, nx);
        return nx;
    }
    skip_xdict("unsupported: " + s->dxftype());
    return nullptr;
}

void Importer::clone_extension_dict(const DxfObject& source_obj, DxfObject& copy) {
    auto sd = std::dynamic_pointer_cast<Dictionary>(source_obj.get_extension_dict());
    if (!sd) return;
    // Filtered before the copy gets a dictionary, so an object with only a sort table does not end
    // up with an empty one.
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& e : sd->entries()) {
        if (e.first != "ACAD_SORTENTS") entries.push_back(e);
    }
    if (entries.empty()) return;
    // R12 has no extension dictionaries.
    if (_target.dxfversion() < R2000) {
        skip_xdict("R12");
        return;
    }
    auto td = std::dynamic_pointer_cast<Dictionary>(copy.new_extension_dict());
    if (!td) return;
    _objects.emplace(sd->handle(), td->handle());
    for (const auto& [key, h] : entries) {
        // An entry the copy already has under this key is kept.
        if (td->has(key)) continue;
        if (ObjectPtr c = clone_xdict_object(_source.entitydb().get(h), td->handle_value(), 0)) td->set_entry(key, c->handle());
    }
}

// Copies the extended data group by group and returns true if at least one group was written.
bool Importer::copy_xdata(const DxfObject& source_obj, DxfObject& copy) {
    bool any = false;
    for (const XDataGroup& g : source_obj.xdata()) {
        if (g.app == "ACAD" && copy.dxftype() == "VIEWPORT" && _target.dxfversion() < R2000) continue;
        // An application must have an APPID row before its extended data can be stored in a
        // drawing.
        if (!g.app.empty() && !_target.appids().has(g.app)) _target.appids().add(g.app);
        Tags tags = g.tags;
        for (Tag& t : tags) {
            if (t.code != 1005) continue;
            const std::string h = upper_trimmed(t.value);
            if (h.empty() || h == "0") continue;
            auto it = _objects.find(h);
            // A handle with no pair becomes the null handle. Unlike target_of(), this lookup
            // imports no table row on demand.
            t.value = it != _objects.end() ? it->second : std::string("0");
        }
        copy.set_xdata(g.app, std::move(tags));
        any = true;
    }
    // Must follow the loop, because it replaces the DSTYLE list inside the ACAD group just
    // written.
    if (any) rewrite_dstyle(source_obj, copy);
    return any;
}

void Importer::rewrite_dstyle(const DxfObject& source_obj, DxfObject& copy) {
    DimOverrideMap overrides = dim_overrides_of(source_obj);
    if (overrides.empty()) return;
    // Names read in the source, written in the target's form: handles from
    // R2000 on, names in R12. A block copied under another name is named so.
    for (auto& [var, value] : overrides) {
        const DimVarDef* def = dimvar_by_name(var);
        auto* name = std::get_if<std::string>(&value);
        if (!def || def->ref != DimRef::Block || !name) continue;
        if (auto it = _blocks.find(*name); it != _blocks.end()) *name = it->second;
    }
    try {
        Tags items = encode_dstyle(_target, overrides);
        copy.set_xdata_list("ACAD", "DSTYLE", items);
    } catch (const DxfError& e) {
        // the remapped copy of the source's list stays
        std::cerr << "[dxf] copier: the dimension overrides keep the source's names: " << e.what() << '\n';
    }
}

// Settles the queued references and fills the XRECORDs. _objects and _blocks are kept, so further
// imports can follow if finalize() is called again after them.
void Importer::finalize() {
    // rows copied on the way bring copies and handle attributes of their own
    while (!_copied.empty() || !_pending.empty()) {
        // The list is taken out before it is walked, since target_of() may import rows whose
        // copies append to it. The outer loop then picks those up.
        const std::vector<Copied> copied = std::exchange(_copied, {});
        for (const Copied& c : copied) {
            if (!c.object->is_alive() || !map_pointers(*c.object, c.pointers)) continue;
            // a hatch whose boundary objects were not all copied is no longer associative
            if (auto* hatch = dynamic_cast<Hatch*>(c.object.get())) {
                // One lost boundary object is enough to clear the source handles of every path,
                // because a partly associative hatch cannot be stored as such.
                for (HatchPath& p : hatch->paths) p.source_handles.clear();
                if (hatch->has("associative")) hatch->set("associative", std::int64_t{0});
            }
        }
        const std::vector<Pending> pending = std::exchange(_pending, {});
        for (const Pending& p : pending) {
            if (!p.object->is_alive()) continue;
            const std::string to = target_of(p.source_handle);
            // clear_handles() has already removed the attribute, so without a target it simply
            // stays unset.
            if (to.empty()) continue;
            try {
                p.object->set(p.attribute, to);
            } catch (const DxfError& e) {
                std::cerr << "[dxf] copier: " << p.object->dxftype() << " " << p.object->handle() << " cannot point at " << to
                          << " (" << p.attribute << "): " << e.what() << '\n';
            }
        }
    }
    // XRECORD contents last: records that refer to each other find each other's copies
    for (const auto& [from, to] : _xrecords) {
        Tags data = from->data();
        for (Tag& t : data) {
            if (!is_handle_code(t.code)) continue;
            auto it = _objects.find(upper_trimmed(t.value));
            // If 2F was copied as 91, a 330 tag with "2F" becomes "91"; a handle without a pair
            // becomes "0". Tags keep their number and order.
            t.value = it != _objects.end() ? it->second : std::string("0");
        }
        to->set_data(std::move(data));
    }
    // Emptied so that a later call does not overwrite these records again.
    _xrecords.clear();
}

} // namespace pelmio::dxf
