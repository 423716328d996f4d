/*
 * Builds a copy of a drawing in a chosen DXF version, writes it, and tallies what could not be
 * carried over. export_document_as_version resolves the version name, has copy_doc_as_version fill
 * a new document, and saves that document; the source is only read. One TrackingImporter serves
 * the whole copy and records what it brought across, so tables, entities, blocks and layouts come
 * first, and the steps that read its record come after finalize. Losses from each step gather in
 * one DropReport, which the message functions at the end turn into text for the user.
 */
#include "modules/io/version_save/export_version.h"

#include <iostream>
#include <unordered_set>

#include "core/base/log.h"
#include "core/base/user_error.h"
#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/document/writer.h"
#include "dxf/errors.h"
#include "dxf/geometry/copies.h"
#include "dxf/io/encode_rules.h"
#include "dxf/model/registry.h"
#include "modules/state/draw_order/draw_order.h"
#include "modules/state/groups/groups.h"
#include "modules/state/image_attach/image_attach.h"
#include "modules/state/layer_states/layer_states.h"
#include "modules/state/named_views/named_views.h"
#include "modules/state/print_frame/print_frame.h"
#include "modules/io/version_save/extension_dicts.h"

namespace pelmio {

namespace {

constexpr const char* TAG = "[版を指定して保存] ";
/// The write rule of legacy saves for characters the code page lacks.
constexpr const char* UESC_RULE = "pelmio_dxf_uesc";

/// The tables whose rows the save copies first, in this order.
constexpr std::string_view VERSION_TABLES[] = {"LTYPE", "LAYER", "STYLE", "DIMSTYLE"};

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

/// Gives an existing target row the values the source row has set, in place
/// so that what refers to it by handle keeps doing so.
void update_row(const dxf::TableRow& from, dxf::TableRow& to) {
    for (const auto& [name, value] : from.all_set()) {
        // Handles are numbers of the source drawing and would point at unrelated objects in the
        // target. The name is what the two rows were matched by.
        if (name == "name" || ends_with(name, "_handle")) continue;
        try {
            to.set(name, value);
        } catch (const dxf::DxfError&) {
            // a value the target refuses stays as the target has it
            log_caught("版を指定して保存", "a table value " + std::string(name) + " was not taken");
        }
    }
}

/// The same for the dimension variables of a DIMSTYLE row, by name; a
/// reference the target cannot resolve yet is left to the style's resources.
void update_dimstyle(const dxf::Document& source, dxf::Document& target, const std::string& name) {
    // DimStyle takes a document that can be changed, hence the cast; from is only read.
    dxf::DimStyle from(const_cast<dxf::Document&>(source), name);
    dxf::DimStyle to(target, name);
    for (const dxf::DimVarDef& def : dxf::dimvar_table()) {
        // Variables newer than the target version are passed over, since that version has no place
        // for them.
        if (ends_with(def.name, "_handle") || def.min_version > target.dxfversion()) continue;
        try {
            // A variable unset in the source leaves the target's value alone.
            if (auto v = from.get(def.name)) to.set(def.name, *v);
        } catch (const dxf::DxfError&) {
            log_caught("版を指定して保存", "the value " + std::string(def.name) + " was not carried over");
        }
    }
}

/// Source rows of the copied tables that the copy does not hold.
int missing_rows(const dxf::Document& source, const dxf::Document& target) {
    int n = 0;
    for (std::string_view table : VERSION_TABLES) {
        for (const dxf::RowPtr& row : source.table(table)) {
            const std::string name = row->name();
            // Rows without a name are not counted, just as copy_tables_for_version does not copy
            // them.
            if (!name.empty() && !target.table(table).has(name)) ++n;
        }
    }
    return n;
}

/// Source objects with extended data among what was copied: what an extended
/// data copy that broke off as a whole did not carry.
int objects_with_xdata(const TrackingImporter& copier, const dxf::Document& source) {
    // An object can turn up both among the entity pairs and among the imported handles; the set of
    // pointers counts it once.
    std::unordered_set<const dxf::DxfObject*> seen;
    for (const auto& [s, d] : copier.entity_pairs) {
        if (!s->xdata().empty()) seen.insert(s.get());
    }
    for (const auto& [from, to] : copier.imported_objects()) {
        // The record holds handles, so each is looked up again in the source and may find nothing.
        dxf::ObjectPtr s = source.entitydb().get(from);
        if (s && !s->xdata().empty()) seen.insert(s.get());
    }
    return static_cast<int>(seen.size());
}

/// Entities that the copier did not copy: the model space's without its
/// images (they have a copy of their own), then the paper layouts' and the
/// copied blocks', with images under their own label.
DropReport left_out_entities(const TrackingImporter& copier, const dxf::Document& source,
                             const std::vector<LayoutPair>& layouts) {
    DropReport out;
    for (const auto& [type, n] : entities_not_copied(copier, {&source.modelspace()}).items) {
        // Model-space images are counted by copy_doc_as_version after copy_images; adding them
        // here as well would report them twice.
        if (type != "IMAGE") out.add(type, n);
    }
    std::vector<const dxf::BlockLayout*> others;
    for (const auto& [from, to] : layouts) {
        if (from) others.push_back(from->block().get());
    }
    for (const auto& [from, to] : copier.imported_blocks()) {
        if (dxf::BlockLayoutPtr b = source.blocks().find(from)) others.push_back(b.get());
    }
    // Images in paper space and in blocks have no later copy step, so they go under the label that
    // the model-space images use too.
    for (const auto& [type, n] : entities_not_copied(copier, others).items) out.add(type == "IMAGE" ? DROP_IMAGES : type, n);
    return out;
}

/// Entities of the copy that the writer would leave out without a word
/// because the version cannot hold their type (arc-length dimensions in
/// R2000 and the like). R12 copies have had theirs counted by the downgrade.
DropReport unwritable_in_version(const dxf::Document& copy) {
    DropReport out;
    if (copy.dxfversion() <= dxf::R12) return out;
    for (const dxf::BlockLayoutPtr& block : copy.blocks()) {
        for (const dxf::EntityPtr& e : *block) {
            // A type whose minimum version equals the copy's can still be written and is not
            // counted.
            if (dxf::min_version(e->dxftype()) > copy.dxfversion()) out.add(e->dxftype());
        }
    }
    return out;
}

} // namespace

// Each name must equal its label up to the first blank, because version_name_of cuts the label
// there and version_of_name looks for the result.
const std::vector<VersionChoice> VERSION_CHOICES = {
    {"R2018", "R2018", dxf::R2018},
    {"R2013", "R2013", dxf::R2013},
    {"R2010 (推奨・既定)", "R2010", dxf::R2010},
    {"R2007", "R2007", dxf::R2007},
    {"R2004", "R2004", dxf::R2004},
    {"R2000", "R2000", dxf::R2000},
    {"R12 (最小互換・一部図形非対応)", "R12", dxf::R12},
};

const std::vector<std::string> VERSION_HEADER_VALUES = {
    "$INSUNITS", "$MEASUREMENT", "$LUNITS",    "$LUPREC",    "$AUNITS",    "$AUPREC",   "$ANGBASE",
    "$ANGDIR",   "$UNITMODE",    "$INSBASE",   "$LTSCALE",   "$CELTSCALE", "$PSLTSCALE", "$CELWEIGHT",
    "$LWDISPLAY", "$PDMODE",     "$PDSIZE",    "$TEXTSIZE",  "$MIRRTEXT",  "$QTEXTMODE", "$FILLMODE",
    "$CECOLOR",  "$LIMMIN",      "$LIMMAX",    "$EXTMIN",    "$EXTMAX",    "$ORTHOMODE", "$SNAPMODE",
    "$GRIDMODE", "$SNAPUNIT",    "$GRIDUNIT",  "$OSMODE",    "$TILEMODE"};

// The loop over "$DIM" names in copy_header_for_version must not take these, since they name
// blocks, styles or dimension styles that the target may lack. $DIMSTYLE and $DIMTXSTY are still
// copied through VERSION_HEADER_NAMES when their row exists.
const std::vector<std::string> VERSION_HEADER_SKIP = {"$DIMBLK",   "$DIMBLK1",   "$DIMBLK2",
                                                       "$DIMSTYLE", "$DIMTXSTY", "$DIMLDRBLK"};

// Header variables whose value is the name of a row, each with the table to look in.
const std::vector<std::pair<std::string, std::string>> VERSION_HEADER_NAMES = {
    {"$CLAYER", "LAYER"}, {"$TEXTSTYLE", "STYLE"}, {"$DIMSTYLE", "DIMSTYLE"}, {"$CELTYPE", "LTYPE"}, {"$DIMTXSTY", "STYLE"}};

// "R12 (最小互換・一部図形非対応)" gives "R12". Without a blank, find returns npos and the whole entry is
// kept.
std::string version_name_of(std::string_view entry) { return std::string(entry.substr(0, entry.find(' '))); }

// Compares exactly, so a full label has to go through version_name_of first.
std::optional<dxf::DxfVersion> version_of_name(std::string_view name) {
    for (const VersionChoice& c : VERSION_CHOICES) {
        if (name == c.name) return c.version;
    }
    return std::nullopt;
}

// DXF files before R2007 store text in a code page, from R2007 on in UTF-8; the encoding settings
// of the copy depend on this.
bool is_legacy_version(dxf::DxfVersion version) { return version < dxf::R2007; }

void copy_tables_for_version(dxf::Importer& copier, const dxf::Document& source, dxf::Document& target) {
    // Layers refer to line types, and dimension styles to text styles and line types, so the
    // tables referred to come earlier in VERSION_TABLES.
    for (std::string_view table : VERSION_TABLES) {
        std::vector<std::string> fresh;
        for (const dxf::RowPtr& row : source.table(table)) {
            const std::string name = row->name();
            if (name.empty()) continue;
            // The new document can already hold rows of the same name. Those are updated in place,
            // and only names it lacks are collected for the import after the loop.
            dxf::RowPtr have = target.table(table).find(name);
            if (!have) {
                fresh.push_back(name);
                continue;
            }
            if (table == "DIMSTYLE") {
                update_dimstyle(source, target, name);
                try {
                    // Runs after update_dimstyle, which leaves out the "_handle" variables; this
                    // call brings the arrows and styles that the dimension style refers to.
                    copier.import_dimstyle_resources(name);
                } catch (const dxf::DxfError&) {
                    // the style keeps what it could take
                    log_caught("版を指定して保存", "the arrows and styles of dimension style " + name + " were not all taken");
                }
            } else {
                update_row(*row, *have);
            }
        }
        copier.import_table_rows(table, fresh);
    }
}

int copy_header_for_version(const dxf::Document& source, dxf::Document& target) {
    std::vector<std::string> names;
    // Shared by both loops below, so that a "$DIM" name also present in the fixed list would be
    // set only once.
    std::unordered_set<std::string> listed;
    for (const std::string& name : VERSION_HEADER_VALUES) {
        if (source.header().has(name) && listed.insert(name).second) names.push_back(name);
    }
    for (const std::string& name : source.header().names()) {
        // True only when the name begins with "$DIM": rfind with position 0 cannot match further
        // in.
        if (name.rfind("$DIM", 0) != 0) continue;
        if (std::find(VERSION_HEADER_SKIP.begin(), VERSION_HEADER_SKIP.end(), name) != VERSION_HEADER_SKIP.end()) continue;
        if (listed.insert(name).second) names.push_back(name);
    }
    int set = 0;
    auto copy_one = [&](const std::string& name, const dxf::DxfValue& value) {
        const dxf::HeaderVarDef* def = dxf::header_var_def(name);
        // Unknown variables and those newer than the target version are passed over without a log
        // line.
        if (!def || def->min_version > target.dxfversion()) return;
        try {
            target.header().set(name, value);
            // Reached only when set did not throw, so the result counts the variables really
            // taken.
            ++set;
        } catch (const dxf::DxfError&) {
            // a value the target refuses: its own stays
            log_caught("版を指定して保存", "the header variable " + name + " was refused");
        }
    };
    for (const std::string& name : names) {
        try {
            if (auto v = source.header().get(name)) copy_one(name, *v);
        } catch (const dxf::DxfError&) {
            // a variable the source holds in a form that cannot be read
            log_caught("版を指定して保存", "the header variable " + name + " could not be read");
        }
    }
    for (const auto& [name, table] : VERSION_HEADER_NAMES) {
        std::optional<dxf::DxfValue> v;
        try {
            v = source.header().get(name);
        } catch (const dxf::DxfError&) {
            log_caught("版を指定して保存", "the header variable " + std::string(name) + " could not be read");
            continue;
        }
        const auto* text = v ? std::get_if<std::string>(&*v) : nullptr;
        // The name is copied only when its row arrived in the target; otherwise the target keeps
        // its own value rather than naming a row it does not have. This is why the header has to
        // follow the tables.
        if (text && !text->empty() && target.table(table).has(*text)) copy_one(name, *v);
    }
    return set;
}

int bind_imported_dimensions(dxf::Document& doc) { return dxf::bind_geometry_blocks(doc); }

DropReport copy_named_items_for_version(const dxf::Document& source, dxf::Document& target) {
    DropReport out;
    const bool r12 = target.dxfversion() <= dxf::R12;

    int lost_views = 0;
    try {
        lost_views = named_views::copy_views(source, target).second;
    } catch (const std::exception& e) {
        // When the copy breaks off as a whole, each view of the source that is not a paper-space
        // one counts as lost.
        for (const named_views::ViewInfo& v : named_views::list_views(source)) lost_views += v.paper ? 0 : 1;
        std::cerr << "[named_views] 版を指定して保存: ビューを写せませんでした: " << e.what() << '\n';
    }
    if (lost_views > 0) out.add(DROP_VIEWS, lost_views);

    // The source is counted first, so a drawing without layer states adds no entry to the report,
    // not even for R12.
    if (const int n = static_cast<int>(layer_states::list_states(source).size()); n > 0) {
        if (r12) {
            out.add(DROP_STATES_R12, n);
        } else if (const int lost = layer_states::copy_states(source, target).second; lost > 0) {
            out.add(DROP_STATES_FAILED, lost);
        }
    }

    if (const int n = static_cast<int>(groups::iter_groups(source).size()); n > 0) {
        if (r12) {
            out.add(DROP_GROUPS_R12, n);
        } else {
            // step by step the model space was copied in exactly this order
            std::vector<dxf::EntityPtr> from;
            for (const dxf::EntityPtr& e : draw_order::effective_order(source.modelspace())) {
                // copy_groups gets two lists to be matched, so entities of types that cannot be
                // imported have to be left out here; one extra entry would shift all that follow.
                if (dxf::is_copyable_entity_type(e->dxftype())) from.push_back(e);
            }
            // Holds the imported entities only as long as nothing else has been added to the model
            // space; copy_doc_as_version therefore brings the images in after this function.
            const std::vector<dxf::EntityPtr>& to = target.modelspace().space().entities();
            if (const int lost = groups::copy_groups(source, target, from, to).second; lost > 0) {
                out.add(DROP_GROUPS_FAILED, lost);
            }
        }
    }
    return out;
}

VersionCopy copy_doc_as_version(const dxf::Document& source, dxf::DxfVersion version, const std::string& path,
                                const VersionSaveSteps& steps) {
    VersionCopy out;
    out.doc = dxf::new_document(version, dxf::DocumentSetup::Minimal);
    dxf::Document& target = *out.doc;
    DropReport& report = out.dropped;
    // cp932 is the Japanese Windows code page. The encoding and the header variable have to agree,
    // or a reader would decode the text with the wrong table.
    if (is_legacy_version(version)) {
        target.set_encoding("cp932");
        target.header().set("$DWGCODEPAGE", std::string("ANSI_932"));
    }
    TrackingImporter copier(source, target);
    try {
        // A failure here does not end the save: the entities are copied all the same, and rows
        // that did not arrive are counted by missing_rows below.
        steps.copy_tables(copier, source, target);
    } catch (const std::exception& e) {
        std::cerr << TAG << "表を写せませんでした: " << e.what() << '\n';
    }
    // the draw order of the source becomes the storage order of the copy
    for (const dxf::EntityPtr& e : draw_order::effective_order(source.modelspace())) copier.import_entity(*e);
    // Takes over blocks after the model-space entities, and before copied_blocks' contents are
    // compared in left_out_entities.
    add_counts(report, import_all_blocks(copier, source));
    // The layout pairs are needed again for the extension dictionaries, the extended data and the
    // count of entities left out.
    PaperLayoutsCopy layouts = copy_paper_layouts(copier, source, target);
    add_counts(report, layouts.labels);
    copier.finalize();
    // Compares what the two documents hold, so it also covers a table step that broke off above.
    if (const int n = missing_rows(source, target); n > 0) report.add(DROP_TABLE_ROWS, n);
    // The dimensions are bound to their geometry blocks here, before the later steps work on the
    // copy.
    bind_imported_dimensions(target);
    copy_header_for_version(source, target);
    add_counts(report, copy_custom_vars(source, target));
    add_counts(report, copy_extension_dicts(copier, source, target, layouts.pairs));
    try {
        const XDataCopy x = steps.copy_xdata(copier, source, target, layouts.pairs);
        if (x.failed > 0) report.add(DROP_XDATA, x.failed);
    } catch (const std::exception& e) {
        std::cerr << TAG << "拡張データを写せませんでした: " << e.what() << '\n';
        // An exception gives no count of its own, so the objects with extended data among those
        // copied are reported in its place.
        if (const int n = objects_with_xdata(copier, source); n > 0) report.add(DROP_XDATA, n);
    }
    // Taken before the downgrade changes the entities of an R12 copy, although it joins the report
    // after the downgrade's own counts.
    const DropReport left_out = left_out_entities(copier, source, layouts.pairs);
    if (version <= dxf::R12) add_counts(report, downgrade_r12_entities(target));
    add_counts(report, left_out);
    add_counts(report, unwritable_in_version(target));
    add_counts(report, copy_named_items_for_version(source, target));

    // the model-space images, their stored names made for the new file's folder
    if (const std::size_t n = count_images(&source, true); n > 0) {
        // With 5 images in the source and 3 copied, 2 are reported. The path goes along because
        // stored image names depend on the folder of the new file.
        const std::size_t copied = copy_images(&source, &target, std::nullopt, path);
        if (copied < n) report.add(DROP_IMAGES, static_cast<int>(n - copied));
    }
    print_frame::store_print_frame(source, target);
    // a dimension added since the binding step would otherwise be written without its picture
    dxf::bind_geometry_blocks(target);
    return out;
}

dxf::WriteOptions version_copy_options(const dxf::Document& copy) {
    dxf::WriteOptions options;
    // other programs read the copy: its layer names are ones an R12 reader accepts
    options.fit_r12_layer_names = true;
    // From R2007 on the writer's own encoding applies; only older versions need the code page and
    // a rule for characters outside it.
    if (!is_legacy_version(copy.dxfversion())) return options;
    options.encoding = "cp932";
    // The rule is looked up by its registered name; when none is found, the library's
    // dxf_uesc_upper takes its place.
    options.rule = dxf::find_encode_rule(UESC_RULE).value_or(dxf::EncodeRule(dxf::dxf_uesc_upper));
    return options;
}

bool r12_would_leave_out(const dxf::Document& doc) {
    // Only documents below R2000 are looked at; for the others the answer is false without a scan.
    if (doc.dxfversion() >= dxf::R2000) return false;
    for (const auto& block : doc.blocks()) {
        for (const dxf::EntityPtr& e : *block) {
            if (!e) continue;
            const std::string& type = e->dxftype();
            // Types that the document was read with are exempt, so only a type added since can
            // make the answer true. One such entity is enough.
            if (!dxf::is_r12_entity_type(type) && !doc.types_read().count(type)) return true;
        }
    }
    return false;
}

VersionExport export_document_as_version(const dxf::Document& source, const std::string& path, std::string_view version,
                                     const VersionSaveSteps& steps) {
    const std::optional<dxf::DxfVersion> v = version_of_name(version);
    // An unknown name is refused before anything is copied or written.
    if (!v) throw UserError("DXF のバージョン「" + std::string(version) + "」では保存できません");
    VersionCopy copy = copy_doc_as_version(source, *v, path, steps);
    const dxf::WriteOptions options = version_copy_options(*copy.doc);
    // Worked out from the same copy and the same options as the save below, so that the names
    // reported match those written.
    std::vector<dxf::LayerRename> renamed = dxf::r12_layer_renames(*copy.doc, options);
    dxf::saveas(*copy.doc, path, options);
    // The code is taken from the finished copy rather than from the requested name.
    return {dxf::version_code(copy.doc->dxfversion()), std::move(copy.dropped), std::move(renamed)};
}

std::string version_saved_message(const std::string& file_name, std::string_view version, std::string_view code) {
    return "💾 " + file_name + " を DXF " + std::string(version) + " (" + std::string(code) + ") で保存しました";
}

std::string dropped_message(std::string_view version, const DropReport& dropped) {
    std::string text = "DXF " + std::string(version) + " では、次のものを保存していません: ";
    bool first = true;
    // Entries are joined as label and count: two hatches and one leader give "HATCH×2、LEADER×1"
    // when the labels are type names.
    for (const auto& [label, n] : dropped.items) {
        if (!first) text += "、";
        first = false;
        text += label + "×" + std::to_string(n);
    }
    text += "\n（ブロックの中や紙空間の図形も数えています）\n\n";
    // Compares with the short name, so the caller must pass "R12" and not the full label. For R12
    // the text explains the replaced shapes, for other versions how to keep everything.
    if (version == "R12") {
        text += "ポリライン・楕円・スプライン・単色の塗り・複数行の文字は、R12 の図形に置き換えて保存しました。\n"
                "模様のハッチ・引出線などは R12 では保存できません。必要なら R2000 以降で保存してください。";
    } else {
        text += "元の図面は変わっていません。\nすべて残すには、ふつうの保存（上書き保存・名前を付けて保存）を使ってください。";
    }
    return text;
}

std::string renamed_layers_message(const std::vector<dxf::LayerRename>& renamed) {
    // No renamed layers give an empty string, not a sentence with a count of 0.
    if (renamed.empty()) return {};
    std::string text = "R12 のレイヤ名に使えない文字を「_」に変えて保存しました (" + std::to_string(renamed.size()) + " 個): ";
    bool first = true;
    for (const dxf::LayerRename& r : renamed) {
        if (!first) text += "、";
        first = false;
        text += r.from + " → " + r.to;
    }
    return text;
}

} // namespace pelmio
