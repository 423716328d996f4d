/*
 * Keeps the block definitions of a copy in a document of their own and brings them, with the line
 * types and styles the copied entities need, into the drawing that is pasted into. hold_blocks()
 * comes first: it replaces the held document, the source and the table of names given per target.
 * clipboard_block_name() then finds or imports a block for a target and remembers the name it got
 * there. clipboard_import_tables() takes its rows from the source document, not from the held one.
 * Failed imports are logged and not thrown, so a paste can go on with what is available.
 */
#include "modules/io/clipboard/clipboard_state.h"

#include <algorithm>
#include <cmath>

#include "core/base/log.h"
#include "dxf/document/tables.h"
#include "dxf/geometry/bbox.h"
#include "dxf/importer/importer.h"
#include "dxf/entities/types.h"
#include "modules/io/clipboard/resource_hooks.h"

namespace pelmio::clipboard {
namespace {

// Drops floating-point noise, so that equal shapes compare equal: 0.1 + 0.2 becomes the same value
// as 0.3.
double round6(double v) { return std::round(v * 1e6) / 1e6; }

// These three names need no row copied: two refer to the block or layer, and the third is the
// standard solid line. The literals are lower case, so the test depends on name_key() folding to
// lower case, despite the variable's name.
bool is_plain_name(const std::string& name) {
    if (name.empty()) return false;
    const std::string upper = dxf::name_key(name);
    return upper != "byblock" && upper != "bylayer" && upper != "continuous";
}

// Null when the key is missing or holds something other than text. The pointer leads into
// `attributes` and is valid only while that map keeps the value.
const std::string* text_value(const dxf::DxfAttribs& attributes, const char* key) {
    auto it = attributes.find(key);
    return it == attributes.end() ? nullptr : std::get_if<std::string>(&it->second);
}

// Keeps the order of first appearance. The comparison is exact, so spellings that differ in case
// both stay.
void add_unique(std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

struct NeededRows {
    std::vector<std::string> linetypes, styles, dimstyles;

    void from_entity(const dxf::Entity& e) {
        // Entity types differ in the attributes they support, so support is tested before the
        // value is looked up.
        for (auto [key, into] : {std::pair{"linetype", &linetypes}, {"style", &styles}, {"dimstyle", &dimstyles}})
            if (e.is_supported(key) && e.has(key)) add_unique(*into, std::string(e.get_text(e.schema().index_of(key))));
    }
};

/// The held definition's name in a target that defines the name itself: the
/// same name when both shapes are equal and known.
bool same_shape(const dxf::Document& held, const dxf::Document& target, const std::string& name) {
    const dxf::BlockLayoutPtr ours = held.blocks().find(name);
    const dxf::BlockLayoutPtr theirs = target.blocks().find(name);
    if (!ours || !theirs) return false;
    const std::optional<ShapeKey> a = block_shape_key(*ours);
    const std::optional<ShapeKey> b = block_shape_key(*theirs);
    // Both keys must be present: comparing the optionals directly would call two unreadable blocks
    // equal.
    return a && b && *a == *b;
}

} // namespace

// A cheap fingerprint: the entity types in order, the rounded extents and the rounded base point
// in x and y. Layers and colours are not part of it. A failure gives no key, which same_shape()
// takes as different.
std::optional<ShapeKey> block_shape_key(const dxf::BlockLayout& block) {
    try {
        std::vector<std::string> types;
        types.reserve(block.size());
        for (const dxf::EntityPtr& e : block) types.push_back(e->dxftype());
        std::optional<std::array<double, 4>> extents;
        const dxf::BoundingBox box = dxf::bbox(block.space().entities(), true);
        // A block without measurable content has no extents, which compare equal only to other
        // absent extents.
        if (box.has_data())
            extents = std::array<double, 4>{round6(box.extmin().x), round6(box.extmin().y), round6(box.extmax().x),
                                            round6(box.extmax().y)};
        const dxf::Vec3 base = block.base_point();
        return ShapeKey{std::move(types), extents, {round6(base.x), round6(base.y)}};
    } catch (const std::exception&) {
        log_caught("コピー", "the shape of block " + block.name() + " could not be read");
        return std::nullopt;
    }
}

std::set<std::string> hold_blocks(ClipboardState& state, const std::shared_ptr<dxf::Document>& source,
                                  const std::vector<std::string>& names) {
    // Everything of the previous copy is dropped before any early return, since its remembered
    // names stand for other definitions.
    state.blocks.reset();
    state.source = source;
    state.blockmap.clear();
    std::vector<std::string> wanted;
    for (const std::string& name : names)
        if (!name.empty()) add_unique(wanted, name);
    std::set<std::string> held;
    if (wanted.empty() || !source) return held;
    try {
        std::shared_ptr<dxf::Document> holding = dxf::new_document(dxf::R2010);
        dxf::Importer importer(*source, *holding);
        for (const std::string& name : wanted) {
            if (!source->blocks().exists(name)) continue;
            try {
                importer.import_block(name);
            } catch (const std::exception&) {
                // One block that fails does not cost the others; it is missing from the returned
                // set.
                log_caught("コピー", "a block definition could not be held for the clipboard");
            }
        }
        importer.finalize();
        for (const std::string& name : wanted)
            if (holding->blocks().exists(name)) held.insert(name);
        // Set only after the import has been finalised, so the state never holds a half-filled
        // document.
        state.blocks = std::move(holding);
    } catch (const std::exception&) {
        log_caught("コピー", "the block definitions of the copy could not be held");
        // Without a held document no name may be reported as held.
        held.clear();
    }
    return held;
}

std::optional<std::string> clipboard_block_name(ClipboardState& state, const std::shared_ptr<dxf::Document>& target,
                                                const std::string& name) {
    if (!target || name.empty()) return std::nullopt;
    dxf::Document& doc = *target;
    // Pasting into the source itself needs no import, because its own definitions are used.
    if (target == state.source) return doc.blocks().exists(name) ? std::optional(name) : std::nullopt;
    TargetBlockNames& table = state.blockmap[target.get()];
    // The map is keyed by address, and a new document can get the address of one already
    // destroyed. The weak pointer reveals that, as well as a table just created, and the names
    // start afresh.
    if (table.target.lock() != target) table = TargetBlockNames{target, {}};
    // A remembered name counts only while its block still exists; if it was deleted in between,
    // the block is brought in again.
    if (auto it = table.names.find(name); it != table.names.end() && doc.blocks().exists(it->second))
        return it->second;
    // A block that was not held can still be used if the target defines one by that name.
    if (!state.blocks || !state.blocks->blocks().exists(name))
        return doc.blocks().exists(name) ? std::optional(name) : std::nullopt;
    // An equal definition in the target is reused, which avoids a second copy under another name.
    if (doc.blocks().exists(name) && same_shape(*state.blocks, doc, name)) {
        table.names[name] = name;
        return name;
    }
    try {
        dxf::Importer importer(*state.blocks, doc);
        const std::string given = importer.import_block(name, true);
        importer.finalize();
        // The import may bring in nested blocks too, so every imported layout is adapted for a
        // legacy drawing and not just the one asked for.
        if (is_legacy_doc(doc)) {
            for (const auto& [from, to] : importer.imported_blocks())
                if (const dxf::BlockLayoutPtr block = doc.blocks().find(to)) downgrade_layout_for_legacy(doc, *block);
        }
        if (given.empty() || !doc.blocks().exists(given)) return std::nullopt;
        // The import may give a name other than the one asked for. Remembering it lets the next
        // paste of this copy reuse the block.
        table.names[name] = given;
        return given;
    } catch (const std::exception&) {
        log_caught("貼り付け", "a block could not be brought into the drawing");
        return std::nullopt;
    }
}

// Collects names from the specs' dimension overrides, their attributes and the copied entities,
// then imports only the rows the target lacks. Does nothing without a source or when pasting into
// the source itself.
void clipboard_import_tables(const ClipboardState& state, dxf::Document* target, const std::vector<EntitySpec>& specs) {
    const dxf::Document* source = state.source.get();
    if (!source || !target || source == target) return;
    NeededRows need;
    for (const EntitySpec& spec : specs) {
        if (spec.dstyle) {
            if (auto it = spec.dstyle->find("dimtxsty"); it != spec.dstyle->end())
                if (const auto* s = std::get_if<std::string>(&it->second)) add_unique(need.styles, *s);
            for (const std::string& key : dim_ltype_keys())
                if (auto it = spec.dstyle->find(key); it != spec.dstyle->end())
                    if (const auto* s = std::get_if<std::string>(&it->second)) add_unique(need.linetypes, *s);
        }
        if (const std::string* s = text_value(spec.attributes, "linetype")) add_unique(need.linetypes, *s);
        if (const std::string* s = text_value(spec.attributes, "style")) add_unique(need.styles, *s);
        if (const std::string* s = text_value(spec.attributes, "dimstyle")) add_unique(need.dimstyles, *s);
        if (spec.is_copy() && spec.copy) {
            need.from_entity(*spec.copy);
            // The parts of a dimension's picture carry line types and styles of their own, which
            // the dimension's attributes do not mention.
            if (const auto* dim = dynamic_cast<const dxf::Dimension*>(spec.copy.get()))
                for (const dxf::EntityPtr& part : dim->picture())
                    if (part) need.from_entity(*part);
        }
    }
    try {
        // A row already in the target stays as it is. If DASHED, ByLayer and HIDDEN are needed,
        // the source defines DASHED and HIDDEN and the target has HIDDEN, only DASHED is returned.
        auto missing = [&](const char* table, const std::vector<std::string>& names) {
            std::vector<std::string> out;
            for (const std::string& name : names)
                if (is_plain_name(name) && !target->table(table).has(name) && source->table(table).has(name))
                    out.push_back(name);
            return out;
        };
        const std::vector<std::string> linetypes = missing("LTYPE", need.linetypes);
        const std::vector<std::string> styles = missing("STYLE", need.styles);
        const std::vector<std::string> dimstyles = missing("DIMSTYLE", need.dimstyles);
        if (linetypes.empty() && styles.empty() && dimstyles.empty()) return;
        dxf::Importer importer(*source, *target);
        importer.import_table_rows("LTYPE", linetypes);
        importer.import_table_rows("STYLE", styles);
        importer.import_table_rows("DIMSTYLE", dimstyles);
        importer.finalize();
    } catch (const std::exception& e) {
        log_line("貼り付け", std::string("線種・スタイルを写せませんでした: ") + e.what());
    }
}

} // namespace pelmio::clipboard
