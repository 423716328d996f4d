// dxf_save_versions IN OUTDIR: reads IN as the editor does (strict with
// undecodable bytes kept, recovered when that fails), writes it in its own
// version and as copies in R2000, R2010, R2018 and R12 into OUTDIR, and prints
// one manifest line "IN<TAB>WRITTEN" per file written, for the independent
// reader. Exit 0 when every file was written whole, 1 when a write or a part
// of a copy failed, 2 when IN cannot be read.
//
// A copy is a new drawing of the target version filled through the library's
// copier; the program's own save-as-version is a separate piece of work.
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/document/write_check.h"
#include "dxf/document/writer.h"
#include "dxf/geometry/copies.h"
#include "dxf/importer/importer.h"
#include "dxf/errors.h"
#include "tests/dxf/corpus_files.h"

using namespace pelmio::dxf;
namespace fs = std::filesystem;

namespace {

bool is_handle_code(int code) { return (code >= 320 && code <= 369) || (code >= 390 && code <= 399); }

/// Header variables of the source the target version knows; pointers follow
/// the copied objects, a variable pointing at something not copied is left out.
void copy_header(const Document& src, Document& dst, const std::map<std::string, std::string>& copied) {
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
void copy_space(Importer& imp, const Layout& from, const Layout& to) {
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
void copy_layouts(Importer& imp, const Document& src, Document& dst) {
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
std::unique_ptr<Document> copy_as(const Document& src, DxfVersion version, bool& complete) {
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

/// Says which entities the copies lack: types the copier does not carry.
void report_left_out(const Document& src) {
    std::map<std::string, int> left_out;
    for (const BlockLayoutPtr& b : src.blocks()) {
        for (const EntityPtr& e : *b) {
            if (!is_copyable_entity_type(e->dxftype())) ++left_out[e->dxftype()];
        }
    }
    for (const auto& [type, n] : left_out) std::cerr << "[interop] the copies leave out " << n << " " << type << "\n";
}

/// Writes `doc` to `path`; false (with the reason) when the writer fails.
bool write_to(Document& doc, const fs::path& path) {
    try {
        saveas(doc, path);
        return true;
    } catch (const std::exception& e) {
        std::cerr << "[interop] cannot write " << path.string() << ": " << e.what() << "\n";
        return false;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: dxf_save_versions IN.dxf OUTDIR\n";
        return 2;
    }
    const fs::path in = argv[1];
    const fs::path out_dir = argv[2];
    // A file the writer's own consistency check finds fault with is not written:
    // the independent reader should only ever see what we stand behind.
    set_write_check_mode(WriteCheckMode::Strict);
    std::unique_ptr<Document> doc = test::read_corpus_drawing(in);
    if (!doc) {
        std::cerr << "[interop] cannot read " << in.string() << "\n";
        return 2;
    }
    fs::create_directories(out_dir);
    const std::string stem = in.stem().string();
    bool ok = true;
    auto written = [&](const fs::path& path) { std::cout << fs::absolute(in).string() << '\t' << fs::absolute(path).string() << '\n'; };

    const fs::path own = out_dir / (stem + ".own.dxf");
    if (write_to(*doc, own)) written(own);
    else ok = false;
    report_left_out(*doc);
    for (DxfVersion v : {R2000, R2010, R2018, R12}) {
        const fs::path path = out_dir / (stem + "." + version_release(v) + ".dxf");
        std::unique_ptr<Document> copy;
        try {
            copy = copy_as(*doc, v, ok);
        } catch (const std::exception& e) {
            std::cerr << "[interop] cannot copy " << in.string() << " as " << version_release(v) << ": " << e.what() << "\n";
            ok = false;
            continue;
        }
        if (write_to(*copy, path)) written(path);
        else ok = false;
    }
    return ok ? 0 : 1;
}
