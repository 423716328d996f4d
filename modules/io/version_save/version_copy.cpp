/*
 * Brings over to a new drawing what a plain entity copy leaves behind: unused block definitions,
 * paper layouts, custom properties and extended data. The steps share the TrackingImporter, whose
 * records fill while entities are copied and are read afterwards, so entities_not_copied and
 * copy_all_xdata have to run once the copying is done. The layout pairs that copy_paper_layouts
 * returns are meant for copy_all_xdata. That step pairs source objects with their copies, builds
 * one handle map from the pairs, and then writes each object's extended data through it. A block,
 * layout setting or application that fails is logged and the work goes on with the next.
 */
#include "modules/io/version_save/version_copy.h"

#include <algorithm>
#include <iostream>

#include "core/base/log.h"
#include "dxf/dimensions/dim_override.h"
#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/errors.h"

namespace pelmio {

namespace {

// Folds A to Z and nothing else, so the bytes of a multi-byte layout name pass through unchanged.
// That is enough for the comparisons with "model" below.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The types for which copy_xdata runs copy_dstyle after the plain copy, because their extended
// data can hold dimension variable overrides.
bool has_dim_overrides(std::string_view type) {
    return type == "DIMENSION" || type == "ARC_DIMENSION" || type == "LARGE_RADIAL_DIMENSION" || type == "LEADER" ||
           type == "TOLERANCE";
}

// The match is exact, case included: a tag that differs in case from the listed one counts as lost
// in copy_custom_vars.
bool is_own_custom_var(std::string_view tag) {
    return std::find(std::begin(OWN_CUSTOM_VARS), std::end(OWN_CUSTOM_VARS), tag) != std::end(OWN_CUSTOM_VARS);
}

/// The attributes of a LAYOUT object that are its page setup: all but its
/// identity, its tab place and its pointers at other objects.
std::vector<std::pair<std::string, dxf::DxfValue>> layout_attribs(const dxf::Layout& layout) {
    std::vector<std::pair<std::string, dxf::DxfValue>> out;
    if (!layout.dxf_layout()) return out;
    for (auto& [name, value] : layout.dxf_layout()->all_set()) {
        // Name and tab place are set through the target's layout table instead. The test for
        // "handle" also drops viewport_handle, which would still name a source object;
        // follow_main_viewport sets it from the copier's record.
        if (name == "name" || name == "taborder" || name.find("handle") != std::string::npos) continue;
        out.emplace_back(name, value);
    }
    return out;
}

void set_layout_attribs(dxf::Layout& layout, const std::vector<std::pair<std::string, dxf::DxfValue>>& attribs) {
    if (!layout.dxf_layout()) return;
    for (const auto& [name, value] : attribs) {
        // Caught for each setting, so that one refused value does not keep the following ones from
        // being set. Other exception types pass on to copy_paper_layouts, which then counts the
        // whole layout as failed.
        try {
            layout.dxf_layout()->set(name, value);
        } catch (const dxf::DxfError&) {
            // a setting the target refuses stays as the target has it
            log_caught("版を指定して保存", "the layout setting " + std::string(name) + " was refused");
        }
    }
}

/// Empties a layout the new drawing made for itself (its sheet viewport)
/// before a source layout's entities come in, so that the copy does not hold
/// two main viewports; the LAYOUT's pointer at it goes too.
void clear_own_entities(dxf::Layout& layout) {
    if (layout.space().size() == 0) return;
    layout.space().delete_all_entities();
    if (layout.dxf_layout()) layout.dxf_layout()->discard("viewport_handle");
}

/// Points the target LAYOUT's main viewport at the copy of the source's.
void follow_main_viewport(dxf::Importer& copier, const dxf::Layout& from, dxf::Layout& to) {
    if (!from.dxf_layout() || !to.dxf_layout()) return;
    const auto v = from.dxf_layout()->get("viewport_handle");
    const auto* h = v ? std::get_if<std::string>(&*v) : nullptr;
    if (!h) return;
    // The copier knows the viewport's new handle once the viewport has been copied, so this has to
    // run after the layout's entities are in. Without an entry the target's pointer is left as it
    // is.
    const auto& objects = copier.imported_objects();
    if (auto it = objects.find(handle_key(*h)); it != objects.end()) to.dxf_layout()->set("viewport_handle", it->second);
}

} // namespace

void add_counts(DropReport& into, const DropReport& from) {
    for (const auto& [label, n] : from.items) into.add(label, n);
}

dxf::EntityPtr TrackingImporter::import_entity(const dxf::Entity& entity, dxf::BlockLayout* layout) {
    dxf::BlockLayout& dest = layout ? *layout : target().modelspace();
    // The size is taken before the copy because growth by one is the sign of a one-for-one copy.
    // With 7 entities beforehand and 8 afterwards, the new one is read at dest[7]. An entity that
    // added nothing or several entities has no single counterpart and is not recorded.
    const std::size_t before = dest.size();
    dxf::EntityPtr copy = Importer::import_entity(entity, &dest);
    if (dest.size() == before + 1) {
        // the pair holds the source entity as its drawing stores it
        auto stored = std::dynamic_pointer_cast<dxf::Entity>(source().entitydb().get(entity.handle_value()));
        // The database has to return this very object for the handle. When it does not, the entity
        // still counts as copied, but without a pair copy_all_xdata does not reach its extended
        // data this way.
        if (stored.get() == &entity) entity_pairs.emplace_back(stored, dest[before]);
        // Entities are known by address, so was_copied has to be asked with the source drawing's
        // own objects while they are alive.
        copied_ids.insert(&entity);
    }
    return copy;
}

DropReport import_all_blocks(TrackingImporter& copier, const dxf::Document& source) {
    int failed = 0;
    for (const dxf::BlockLayoutPtr& block : source.blocks()) {
        const std::string name = block->name();
        if (name.empty() || name.front() == '*' || is_layout_block(name)) continue;
        try {
            copier.import_block(name, false);
        } catch (const std::exception& e) {
            std::cerr << "[版を指定して保存] ブロック定義「" << name << "」を写せませんでした: " << e.what() << '\n';
            ++failed;
        }
    }
    DropReport out;
    // The label is added for a count above 0 only, so an empty report means that no block failed.
    if (failed) out.add(DROP_BLOCKS_FAILED, failed);
    return out;
}

bool is_layout_block(std::string_view name) {
    const std::string upper = handle_key(name);
    // Tests the beginning of the name, so numbered layout blocks match as well: "*Paper_Space0" is
    // compared as "*PAPER_SPACE0".
    return upper.rfind("*MODEL_SPACE", 0) == 0 || upper.rfind("*PAPER_SPACE", 0) == 0;
}

// A target after R12 gives each source layout a place in three tries: the layout of the same name,
// then a spare one renamed, then a new one. With A and B in the source and only Layout1 in the
// target, A takes over Layout1 and B is created.
PaperLayoutsCopy copy_paper_layouts(TrackingImporter& copier, const dxf::Document& source, dxf::Document& target) {
    PaperLayoutsCopy out;
    std::vector<dxf::LayoutPtr> sources;
    for (const dxf::LayoutPtr& l : source.layouts().in_tab_order()) {
        if (lower(l->name()) != "model") sources.push_back(l);
    }
    if (sources.empty()) return out;
    dxf::LayoutPtr active;
    try {
        active = source.layouts().active_layout();
    } catch (const dxf::DxfError&) {
        active = nullptr;
    }
    // When model space is active, or no active layout can be had, the first paper layout in tab
    // order stands in. From here on active is not null.
    if (!active || lower(active->name()) == "model") active = sources.front();

    if (target.dxfversion() <= dxf::R12) {
        dxf::LayoutPtr paper = target.layouts().active_layout();
        if (paper) {
            // Cleared only when entities are coming in; for an empty source layout the target
            // keeps the viewport it made for itself.
            if (active->space().size() > 0) clear_own_entities(*paper);
            for (const dxf::EntityPtr& e : active->space()) copier.import_entity(*e, paper->block().get());
            out.pairs.emplace_back(active, paper);
        }
        // Counts only layouts that had something to lose: of three sheets, one active and one
        // empty, 1 is reported.
        int lost = 0;
        for (const dxf::LayoutPtr& l : sources) {
            if (l != active && l->space().size() > 0) ++lost;
        }
        if (lost) out.labels.add(DROP_LAYOUTS_R12, lost);
        return out;
    }

    // Target layouts that share no name with a source layout may be renamed. One that does share a
    // name is held back for its namesake, which may come later in the loop.
    std::vector<dxf::LayoutPtr> spare;
    for (const dxf::LayoutPtr& l : target.layouts().in_tab_order()) {
        if (l->is_modelspace()) continue;
        const bool named = std::any_of(sources.begin(), sources.end(), [&](const dxf::LayoutPtr& s) {
            return dxf::name_key(s->name()) == dxf::name_key(l->name());
        });
        if (!named) spare.push_back(l);
    }
    // a layout the new drawing made itself holds only its sheet viewport
    std::unordered_set<const dxf::Layout*> fresh;
    // Collected before the loop, so a layout that create_paper_layout_like adds below is not in
    // the set and is not emptied.
    for (const dxf::LayoutPtr& l : target.layouts().all()) {
        if (!l->is_modelspace()) fresh.insert(l.get());
    }
    int failed = 0;
    for (const dxf::LayoutPtr& from : sources) {
        dxf::LayoutPtr to;
        try {
            to = target.layouts().find(from->name());
            if (!to && !spare.empty()) {
                to = spare.front();
                spare.erase(spare.begin());
                target.layouts().rename(to->name(), from->name());
            }
            if (to) {
                set_layout_attribs(*to, layout_attribs(*from));
            } else {
                to = copier.create_paper_layout_like(*from);
            }
        } catch (const std::exception& e) {
            std::cerr << "[版を指定して保存] レイアウト「" << from->name() << "」を用意できませんでした: " << e.what()
                      << '\n';
            ++failed;
            // Skips the entities too, and no pair is made, so tab numbering and extended data pass
            // this layout by.
            continue;
        }
        // The order matters: emptying after the copy would delete the copied entities, and the
        // main viewport can be followed only when its copy is on record.
        if (fresh.count(to.get()) && from->space().size() > 0) clear_own_entities(*to);
        for (const dxf::EntityPtr& e : from->space()) copier.import_entity(*e, to->block().get());
        follow_main_viewport(copier, *from, *to);
        out.pairs.emplace_back(from, to);
    }
    if (failed) out.labels.add(DROP_LAYOUTS_FAILED, failed);
    for (std::size_t i = 0; i < out.pairs.size(); ++i) {
        try {
            // Numbers run over the pairs, so a failed layout leaves no gap: when B of A, B and C
            // fails, A gets 1 and C gets 2.
            target.layouts().set_taborder(out.pairs[i].second->name(), static_cast<std::int64_t>(i + 1));
        } catch (const std::exception& e) {
            std::cerr << "[版を指定して保存] タブの順を付けられませんでした: " << e.what() << '\n';
        }
    }
    try {
        // Looked up by name, since the active layout may be one that failed; the target's own
        // choice then stands.
        if (dxf::LayoutPtr a = target.layouts().find(active->name()); a && !a->is_modelspace()) {
            target.layouts().set_active_layout(a->name());
        }
    } catch (const std::exception& e) {
        std::cerr << "[版を指定して保存] 開いていたレイアウトを選べませんでした: " << e.what() << '\n';
    }
    return out;
}

DropReport entities_not_copied(const TrackingImporter& copier, const std::vector<const dxf::BlockLayout*>& layouts) {
    DropReport out;
    for (const dxf::BlockLayout* layout : layouts) {
        if (!layout) continue;
        for (const dxf::EntityPtr& e : *layout) {
            if (!copier.was_copied(*e)) out.add(e->dxftype());
        }
    }
    return out;
}

DropReport copy_custom_vars(const dxf::Document& source, dxf::Document& target) {
    const auto props = source.header().custom_properties();
    for (const auto& [tag, value] : props) {
        try {
            // A tag the new drawing already holds is replaced, so that it is not listed twice.
            if (target.header().custom_get(tag)) target.header().custom_replace(tag, value);
            else target.header().custom_append(tag, value);
        } catch (const std::exception& e) {
            std::cerr << "[版を指定して保存] 図面のプロパティ「" << tag << "」を写せませんでした: " << e.what() << '\n';
        }
    }
    DropReport out;
    // The properties go into the target in memory whatever its version; here only the loss in the
    // older file is counted.
    if (target.dxfversion() < CUSTOM_VARS_MIN) {
        const auto lost = std::count_if(props.begin(), props.end(), [](const auto& p) { return !is_own_custom_var(p.first); });
        if (lost > 0) out.add(DROP_CUSTOM_VARS, static_cast<int>(lost));
    }
    return out;
}

ObjectPairs sub_entity_pairs(const dxf::Entity& source, const dxf::Entity& copy) {
    ObjectPairs out;
    const std::string& type = source.dxftype();
    if (type != "INSERT" && type != "POLYLINE") return out;
    const auto& a = source.sub_entities();
    const auto& b = copy.sub_entities();
    // Pairing by position makes sense only for equal numbers. With 4 VERTEXes against 3, index i
    // could be a different vertex, so none are paired; the SEQENDs still are.
    if (a.size() == b.size()) {
        for (std::size_t i = 0; i < a.size(); ++i) out.emplace_back(a[i], b[i]);
    }
    if (source.seqend() && copy.seqend()) out.emplace_back(source.seqend(), copy.seqend());
    return out;
}

ObjectPairs table_pairs(dxf::Importer& copier, const dxf::Document& source, const dxf::Document& target) {
    ObjectPairs out;
    // Source objects paired by name, so that the copier's record below does not add them a second
    // time.
    std::unordered_set<const dxf::DxfObject*> paired;
    for (std::string_view table : NAMED_TABLES) {
        for (const dxf::RowPtr& row : source.table(table)) {
            const std::string name = row->name();
            if (name.empty()) continue;
            // Matching by name also reaches rows that the target had from the start, such as layer
            // 0.
            if (dxf::RowPtr other = target.table(table).find(name)) {
                out.emplace_back(row, other);
                paired.insert(row.get());
            }
        }
    }
    for (const auto& [from, to] : copier.imported_objects()) {
        dxf::ObjectPtr s = source.entitydb().get(from);
        dxf::ObjectPtr d = target.entitydb().get(to);
        // entities come in pairs of their own (entity, sub-entity and block pairs)
        if (!s || !d || s->is_entity() || paired.count(s.get())) continue;
        out.emplace_back(s, d);
        paired.insert(s.get());
    }
    return out;
}

ObjectPairs block_pairs(dxf::Importer& copier, const dxf::Document& source, const dxf::Document& target) {
    ObjectPairs out;
    // Maps source names to target names, so a block copied under another name still finds its
    // partner.
    for (const auto& [from, to] : copier.imported_blocks()) {
        dxf::BlockLayoutPtr a = source.blocks().find(from);
        dxf::BlockLayoutPtr b = target.blocks().find(to);
        if (!a || !b) continue;
        out.emplace_back(a->block_record(), b->block_record());
        if (a->block() && b->block()) out.emplace_back(a->block(), b->block());
    }
    return out;
}

ObjectPairs layout_pairs(const std::vector<LayoutPair>& pairs, const dxf::Document& source, const dxf::Document& target) {
    ObjectPairs out;
    // Model space is paired here without being in the list, so its block record is covered even
    // when no paper layouts are given.
    out.emplace_back(source.modelspace().block_record(), target.modelspace().block_record());
    for (const auto& [a, b] : pairs) {
        if (!a || !b) continue;
        if (a->block() && b->block()) out.emplace_back(a->block()->block_record(), b->block()->block_record());
        if (a->dxf_layout() && b->dxf_layout()) out.emplace_back(a->dxf_layout(), b->dxf_layout());
    }
    return out;
}

// A handle value of 0 stands for no handle; build_handle_map leaves out pairs in which either side
// gives "".
std::string handle_or_empty(const dxf::DxfObject& obj) { return obj.handle_value() ? obj.handle() : std::string(); }

bool any_object_with(const dxf::Document& doc, const std::function<bool(const dxf::DxfObject&)>& test) {
    for (const auto& [handle, object] : doc.entitydb().objects()) {
        if (object && test(*object)) return true;
    }
    return false;
}

HandleMapping build_handle_map(const ObjectPairs& pairs) {
    HandleMapping map;
    map.reserve(pairs.size());
    for (const auto& [s, d] : pairs) {
        if (!s || !d) continue;
        const std::string hs = handle_or_empty(*s);
        const std::string hd = handle_or_empty(*d);
        // emplace leaves an existing key alone, so the order of the pairs decides which target a
        // handle used twice gets.
        if (!hs.empty() && !hd.empty()) map.emplace(hs, hd);
    }
    return map;
}

void register_appid(dxf::Document& target, std::string_view name) {
    if (name.empty() || target.appids().has(name)) return;
    target.appids().add(name);
}

dxf::Tags remap(const dxf::Tags& tags, const HandleMapping& map) {
    dxf::Tags out = tags;
    for (dxf::Tag& t : out) {
        // 1005 is the extended data group code for a handle; the other tags are copied as they
        // are.
        if (t.code != 1005) continue;
        const std::string h = handle_key(t.value);
        if (h.empty() || h == NULL_HANDLE) {
            t.value = h;
            continue;
        }
        auto it = map.find(h);
        // With 2F mapped to 41, a reference to 2F becomes 41. Without an entry it becomes 0,
        // because the old number could belong to an unrelated object in the target.
        t.value = it != map.end() ? it->second : std::string(NULL_HANDLE);
    }
    return out;
}

bool copy_dstyle(const dxf::Entity& source, dxf::Entity& copy, dxf::Document& target,
                  const std::map<std::string, std::string>* blocks) {
    try {
        dxf::DimOverrideMap overrides = dxf::read_dstyle(source);
        // Nothing to rewrite; the copy keeps what copy_xdata gave it.
        if (overrides.empty()) return false;
        // names read in the source, written in the target's form: a block
        // copied under another name is named so
        for (auto& [var, value] : overrides) {
            const dxf::DimVarDef* def = dxf::dimvar_by_name(var);
            auto* name = std::get_if<std::string>(&value);
            if (!blocks || !def || def->ref != dxf::DimRef::Block || !name) continue;
            // Only variables that name a block get here. If ARROW was copied as ARROW_1, an
            // override naming ARROW now names ARROW_1; a name without an entry stays.
            if (auto it = blocks->find(*name); it != blocks->end()) *name = it->second;
        }
        copy.set_xdata_list("ACAD", "DSTYLE", dxf::encode_dstyle(target, overrides));
        return true;
    } catch (const dxf::DxfError& e) {
        std::cerr << "[版を指定して保存] 寸法の上書き設定を書き直せませんでした (" << source.dxftype() << " "
                  << source.handle() << "): " << e.what() << '\n';
        return false;
    }
}

bool copy_xdata(const dxf::DxfObject& source, dxf::DxfObject& copy, dxf::Document& target, const HandleMapping& map,
                const std::map<std::string, std::string>* blocks, int* failed_apps) {
    const auto& groups = source.xdata();
    if (groups.empty()) return false;
    // In R12 a VIEWPORT keeps its view settings in its ACAD extended data, so a source group of
    // that name is left out rather than written over them. It does not count as failed.
    const bool r12_viewport = target.dxfversion() <= dxf::R12 && copy.dxftype() == "VIEWPORT";
    bool any = false;
    for (const dxf::XDataGroup& g : groups) {
        if (r12_viewport && g.app == "ACAD") continue;
        try {
            // Extended data may be used only under an application listed in the APPID table, so
            // the name is registered before the data are set.
            register_appid(target, g.app);
            copy.set_xdata(g.app, remap(g.tags, map));
            any = true;
        } catch (const std::exception& e) {
            std::cerr << "[版を指定して保存] 拡張データ「" << g.app << "」を写せませんでした (" << source.dxftype() << " "
                      << source.handle() << "): " << e.what() << '\n';
            if (failed_apps) ++*failed_apps;
        }
    }
    // Runs after the loop because it replaces the plainly remapped overrides. Its result is not
    // needed: on failure the remapped tags stay. The is_entity tests are what make the casts
    // valid.
    if (any && source.is_entity() && copy.is_entity() && has_dim_overrides(source.dxftype())) {
        copy_dstyle(static_cast<const dxf::Entity&>(source), static_cast<dxf::Entity&>(copy), target, blocks);
    }
    return any;
}

XDataCopy copy_all_xdata(TrackingImporter& copier, const dxf::Document& source, dxf::Document& target,
                         const std::vector<LayoutPair>& layouts) {
    // Done before the early return, so the application names carry over even when no object has
    // extended data.
    for (const dxf::RowPtr& row : source.table("APPID")) register_appid(target, row->name());
    // One pass over the database spares the pairing when there is nothing to carry.
    if (!any_object_with(source, [](const dxf::DxfObject& o) { return !o.xdata().empty(); })) return {};
    ObjectPairs entities;
    entities.reserve(copier.entity_pairs.size());
    for (const auto& [s, d] : copier.entity_pairs) {
        entities.emplace_back(s, d);
        for (ObjectPair& sub : sub_entity_pairs(*s, *d)) entities.push_back(std::move(sub));
    }
    ObjectPairs pairs = table_pairs(copier, source, target);
    for (ObjectPair& p : block_pairs(copier, source, target)) pairs.push_back(std::move(p));
    for (ObjectPair& p : layout_pairs(layouts, source, target)) pairs.push_back(std::move(p));
    pairs.insert(pairs.end(), entities.begin(), entities.end());
    // Built from the full list before anything is written, so an object may refer to one whose
    // turn comes later. Tables come first in the list, then blocks, layouts and entities, and the
    // first entry for a handle holds.
    const HandleMapping map = build_handle_map(pairs);
    XDataCopy out;
    const auto& blocks = copier.imported_blocks();
    for (const auto& [s, d] : pairs) {
        int failed_apps = 0;
        try {
            if (copy_xdata(*s, *d, target, map, &blocks, &failed_apps)) ++out.copied;
        } catch (const std::exception& e) {
            std::cerr << "[版を指定して保存] 拡張データを写せませんでした (" << s->dxftype() << " " << s->handle()
                      << "): " << e.what() << '\n';
            failed_apps = 1;
        }
        // Counts objects, not applications: two refused applications on one object add 1. The same
        // object also counts as copied when another application went through.
        if (failed_apps) ++out.failed;
    }
    return out;
}

} // namespace pelmio
