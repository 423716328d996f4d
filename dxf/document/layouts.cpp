/*
 * Finds, orders, creates, renames, activates and deletes the pages of a drawing. Lookups scan one
 * list and work out names and the active page from the blocks and LAYOUT objects at call time, so
 * no name is cached here. An edit therefore has to keep several places in step: the block's names,
 * the indexes of blocks and block records, the LAYOUT object and its entry in ACAD_LAYOUT.
 */
#include "dxf/document/layouts.h"

#include <algorithm>

#include "dxf/document/document.h"
#include "dxf/errors.h"

namespace pelmio::dxf {

// The LAYOUT object's name wins; without one the name comes from the block, so "*Paper_Space0"
// gives "Paper_Space0".
std::string Layout::name() const {
    if (_block->is_modelspace()) return "Model";
    if (_object) {
        if (auto n = _object->attribs().get_text(_object->schema().index_of("name"))) return std::string(*n);
    }
    // R12 drawings have no LAYOUT objects: their one paper space is "Layout1"
    std::string block = _block->name();
    if (name_key(block) == "*paper_space") return "Layout1";
    return block.size() > 1 ? block.substr(1) : block;
}

std::int64_t Layout::taborder() const {
    if (_block->is_modelspace()) return 0;
    if (_object) return _object->attribs().get_int(_object->schema().index_of("taborder")).value_or(1);
    return 1;
}

std::vector<LayoutPtr> Layouts::in_tab_order() const {
    std::vector<LayoutPtr> out = _layouts;
    // Model space is tested before the tab numbers, so a paper layout numbered 0 or less still
    // comes after it. The stable sort keeps layouts with equal numbers in list order.
    std::stable_sort(out.begin(), out.end(), [](const LayoutPtr& a, const LayoutPtr& b) {
        if (a->is_modelspace() != b->is_modelspace()) return a->is_modelspace();
        return a->taborder() < b->taborder();
    });
    return out;
}

std::vector<std::string> Layouts::names() const {
    std::vector<std::string> out;
    for (const LayoutPtr& l : in_tab_order()) out.push_back(l->name());
    return out;
}

// Names are folded on each call, so a renamed layout is found at once without an index to update.
LayoutPtr Layouts::find(std::string_view name) const {
    const std::string key = name_key(name);
    for (const LayoutPtr& l : _layouts) {
        if (name_key(l->name()) == key) return l;
    }
    return nullptr;
}

LayoutPtr Layouts::get(std::string_view name) const {
    if (auto l = find(name)) return l;
    throw DxfKeyError("no layout '" + std::string(name) + "'");
}

LayoutPtr Layouts::by_key(Handle h) const {
    for (const LayoutPtr& l : _layouts) {
        if (l->key() == h) return l;
    }
    return nullptr;
}

LayoutPtr Layouts::modelspace() const {
    for (const LayoutPtr& l : _layouts) {
        if (l->is_modelspace()) return l;
    }
    return nullptr;
}

LayoutPtr Layouts::active_layout() const {
    for (const LayoutPtr& l : _layouts) {
        if (name_key(l->block()->name()) == "*paper_space") return l;
    }
    return nullptr;
}

namespace {

// Does not touch the indexes of either table; the caller reindexes once its renames are done.
void rename_block(Document& doc, BlockLayout& b, const std::string& name) {
    b.block_record()->set_name(name);
    if (b.block()) {
        b.block()->set("name", name);
        if (b.block()->has("name2")) b.block()->set("name2", name);
    }
    (void)doc;
}

} // namespace

void Layouts::set_active_layout(std::string_view name) {
    LayoutPtr target = get(name);
    if (target->is_modelspace()) throw DxfValueError("model space cannot be the active paper layout");
    LayoutPtr current = active_layout();
    if (current == target) return;
    // Kept before any rename, because the two blocks swap names: with A in "*Paper_Space" and B in
    // "*Paper_Space0", activating B leaves A in "*Paper_Space0". Between the two renames both
    // carry the same name, so the indexes are rebuilt only after the second.
    std::string target_block = target->block()->name();
    if (current) {
        rename_block(*_doc, *current->block(), target_block);
        for (const EntityPtr& e : current->space()) e->attribs().set_int(ATTR_PAPERSPACE, 1);
    }
    rename_block(*_doc, *target->block(), "*Paper_Space");
    _doc->block_records().reindex();
    _doc->blocks().reindex();
}

LayoutPtr Layouts::new_layout(std::string_view name, const Layout* source) {
    if (name.empty() || !is_valid_table_name(name) || find(name)) {
        throw DxfTableNameError("invalid or taken layout name '" + std::string(name) + "'");
    }
    std::string block_name = "*Paper_Space";
    // Tries the plain name, then the suffixes 0, 1 and so on: with "*Paper_Space" and
    // "*Paper_Space0" taken, the new block is "*Paper_Space1".
    for (int i = 0; _doc->blocks().exists(block_name); ++i) block_name = "*Paper_Space" + std::to_string(i);
    BlockLayoutPtr block = _doc->blocks().create(block_name, 0, {});
    ObjectPtr obj;
    if (_doc->dxfversion() >= R2000 && _doc->rootdict()) {
        obj = std::make_shared<DxfObject>(layout_schema());
        if (source && source->dxf_layout()) {
            for (const auto& [attr, value] : source->dxf_layout()->all_set()) {
                // Handle attributes stay behind, since they would tie the new page to the source's
                // records. Name and tab order are copied too, so they must be set after this loop.
                if (attr.find("handle") == std::string::npos) obj->set(attr, value);
            }
        }
        std::int64_t order = 0;
        // The new page goes last: with tab orders 0, 1 and 2 in use it gets 3.
        for (const LayoutPtr& l : _layouts) order = std::max(order, l->taborder());
        obj->set("name", std::string(name));
        obj->set("taborder", order + 1);
        obj->set("block_record_handle", block->block_record()->handle());
        DictionaryPtr dict = _doc->objects().required_dict("ACAD_LAYOUT");
        obj->set_owner(dict->handle_value());
        _doc->objects().add_object(obj);
        dict->set_entry(name, obj->handle());
        block->block_record()->set("layout_handle", obj->handle());
        obj->set_reactors({dict->handle()});
    }
    auto layout = std::make_shared<Layout>(block, obj);
    _layouts.push_back(layout);
    return layout;
}

void Layouts::rename(std::string_view old_name, std::string_view new_name) {
    LayoutPtr l = get(old_name);
    if (l->is_modelspace()) throw DxfValueError("model space cannot be renamed");
    if (!is_valid_table_name(new_name) || new_name.empty()) throw DxfTableNameError("invalid layout name '" + std::string(new_name) + "'");
    // Finding the layout itself is allowed, so a change of case only, "plan" to "Plan", goes
    // through.
    if (auto other = find(new_name); other && other != l) throw DxfTableNameError("layout '" + std::string(new_name) + "' exists");
    // Read before the object changes, because name() would then give the new name and the old
    // dictionary entry would not be found.
    std::string old = l->name();
    if (l->dxf_layout()) {
        l->dxf_layout()->set("name", std::string(new_name));
        if (auto root = _doc->rootdict()) {
            if (auto dict = std::dynamic_pointer_cast<Dictionary>(root->get_object("ACAD_LAYOUT"))) {
                std::string h = dict->get_handle(old);
                if (!h.empty()) {
                    dict->remove_entry(old);
                    dict->set_entry(new_name, h);
                }
            }
        }
    }
}

void Layouts::delete_layout(std::string_view name) {
    LayoutPtr l = get(name);
    if (l->is_modelspace()) throw DxfValueError("model space cannot be deleted");
    std::size_t papers = 0;
    for (const LayoutPtr& x : _layouts) papers += x->is_modelspace() ? 0 : 1;
    if (papers <= 1) throw DxfValueError("the last paper layout cannot be deleted");
    // Asked while the layout is still in the list, which is what active_layout() scans.
    bool was_active = l == active_layout();
    std::string lname = l->name();
    std::erase(_layouts, l);
    if (was_active) {
        for (const LayoutPtr& x : in_tab_order()) {
            if (!x->is_modelspace()) {
                // The outgoing block gives up the active name before the first remaining paper
                // layout in tab order takes it over.
                rename_block(*_doc, *l->block(), "*Paper_Space_deleted");
                rename_block(*_doc, *x->block(), "*Paper_Space");
                _doc->blocks().reindex();
                break;
            }
        }
    }
    if (l->dxf_layout()) {
        if (auto root = _doc->rootdict()) {
            if (auto dict = std::dynamic_pointer_cast<Dictionary>(root->get_object("ACAD_LAYOUT"))) dict->remove_entry(lname);
        }
        _doc->objects().delete_object(l->dxf_layout());
    }
    // The layout block goes like any block.
    BlockLayoutPtr b = l->block();
    b->delete_all_entities();
    _doc->block_records().reindex();
    _doc->blocks().reindex();
    // delete_block refuses layout blocks: rename first to a plain name
    rename_block(*_doc, *b, "$deleted_layout$" + handle_hex(b->record_handle()));
    // The block is deleted by name, so the index has to know the new name first.
    _doc->blocks().reindex();
    _doc->blocks().delete_block(b->name());
}

void Layouts::set_taborder(std::string_view name, std::int64_t order) {
    LayoutPtr l = get(name);
    // Model space, and a layout without a LAYOUT object, are left as they are without an error.
    if (l->is_modelspace() || !l->dxf_layout()) return;
    l->dxf_layout()->set("taborder", order);
}

} // namespace pelmio::dxf
