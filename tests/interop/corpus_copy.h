#pragma once
// A copy of a drawing as a new drawing of another version, filled through the
// library's copier: table rows, named blocks, model space, paper layouts,
// extended data, extension dictionaries and header variables. The interop
// tools write such copies for the independent reader; the program's own
// save-as-version is a separate piece of work.
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/geometry/copies.h"
#include "dxf/importer/importer.h"
#include "dxf/errors.h"

namespace pelmio::dxf::test {

inline bool is_handle_code(int code) { return (code >= 320 && code <= 369) || (code >= 390 && code <= 399); }

/// Header variables of the source the target version knows; pointers follow
/// the copied objects, a variable pointing at something not copied is left out.
inline void copy_header(const Document& src, Document& dst, const std::map<std::string, std::string>& copied) {
    for (const auto& [name, tags] : src.header().vars()) {
        if (is_volatile_header_var(name)) continue;
        if (const HeaderVarDef* def = header_var_def(name); def && def->min_version > dst.dxfversion()) continue;
        Tags value = tags;
        bool resolved = true;
        for (Tag& t : value) {
            if (!is_handle_code(t.code) || t.value.empty() || t.value == "0") continue;
            auto it = copied.find(t.value);
            if (it == copied.end()) resolved = false;
            else t.value = it->second;
        }
        if (resolved) dst.header().set_raw(name, std::move(value));
    }
    if (dst.dxfversion() >= R2004) {
        for (const auto& [tag, value] : src.header().custom_properties()) dst.header().custom_append(tag, value);
    }
}

/// Copies the entities of a source layout in place of the target layout's
/// own (the sheet viewport of a new drawing): the copy holds what the source
/// holds. The target LAYOUT's main viewport follows the source's.
inline void copy_space(Importer& imp, const Layout& from, const Layout& to) {
    to.space().delete_all_entities();
    const ObjectPtr& to_layout = to.dxf_layout();
    if (to_layout) to_layout->discard("viewport_handle");
    for (const EntityPtr& e : from.space()) imp.import_entity(*e, to.block().get());
    const ObjectPtr& from_layout = from.dxf_layout();
    if (!to_layout || !from_layout || !from_layout->has("viewport_handle")) return;
    const auto main = from_layout->get("viewport_handle");
    const auto* handle = main ? std::get_if<std::string>(&*main) : nullptr;
    if (!handle) return;
    if (auto it = imp.imported_objects().find(*handle); it != imp.imported_objects().end()) {
        to_layout->set("viewport_handle", it->second);
    }
}

/// The paper layouts, made by the copier like the source's in their tab
/// order; the target's own "Layout1" makes way for them. R12 holds the active
/// one only.
inline void copy_layouts(Importer& imp, const Document& src, Document& dst) {
    LayoutPtr src_active = src.layouts().active_layout();
    LayoutPtr spare = dst.layouts().active_layout();
    if (dst.dxfversion() < R2000) {
        if (src_active && spare) copy_space(imp, *src_active, *spare);
        return;
    }
    const std::string spare_name = spare->name();
    const std::string stand_in = "spare layout of the copy";
    dst.layouts().rename(spare_name, stand_in);
    bool any = false;
    for (const LayoutPtr& l : src.layouts().in_tab_order()) {
        if (l->is_modelspace()) continue;
        LayoutPtr copy = imp.create_paper_layout_like(*l);
        dst.layouts().set_taborder(copy->name(), l->taborder());
        copy_space(imp, *l, *copy);
        any = true;
    }
    if (!any) {
        dst.layouts().rename(stand_in, spare_name);
        return;
    }
    if (src_active) dst.layouts().set_active_layout(src_active->name());
    dst.layouts().delete_layout(stand_in);
}

/// A copy of `src` as a drawing of `version`; `complete` turns false when a
/// part could not be copied.
inline std::unique_ptr<Document> copy_as(const Document& src, DxfVersion version, bool& complete) {
    auto dst = new_document(version, DocumentSetup::Minimal);
    if (version < R2007 && src.encoding() != "utf-8") dst->set_encoding(src.encoding());
    Importer imp(src, *dst);
    for (const auto& table : src.tables()) {
        if (table->name() == "BLOCK_RECORD") continue;
        std::vector<std::string> names;
        for (const RowPtr& row : *table) names.push_back(row->name());
        imp.import_table_rows(table->name(), names);
    }
    for (const BlockLayoutPtr& b : src.blocks()) {
        if (b->is_layout() || b->is_anonymous()) continue;
        try {
            imp.import_block(b->name());
        } catch (const DxfError& e) {
            // the copy goes on without it; the run reports the failure
            std::cerr << "[interop] block '" << b->name() << "' not copied: " << e.what() << "\n";
            complete = false;
        }
    }
    imp.import_entities(src.modelspace().space().entities());
    copy_layouts(imp, src, *dst);

    const std::map<std::string, std::string> copied = imp.imported_objects();
    for (const auto& [from, to] : copied) {
        ObjectPtr s = src.entitydb().get(from);
        ObjectPtr d = dst->entitydb().get(to);
        if (!s || !d) continue;
        imp.copy_xdata(*s, *d);
        imp.clone_extension_dict(*s, *d);
    }
    imp.finalize();
    bind_geometry_blocks(*dst);
    copy_header(src, *dst, imp.imported_objects());
    return dst;
}

} // namespace pelmio::dxf::test
