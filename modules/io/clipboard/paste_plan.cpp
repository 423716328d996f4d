/*
 * Turns clipboard recipes into the commands that add them to a target drawing. plan_paste first
 * swaps in R12 recipes for a legacy target, then adds missing layers, imports tables, and finally
 * builds one command per usable recipe, finding block names on the way. Layers, tables and blocks
 * are changed in the target while planning, before a command runs, so undoing the commands does
 * not take them back. The drawings that stored copies refer to are shared by the fix-ups and the
 * keeper command.
 */
#include "modules/io/clipboard/paste_plan.h"

#include "core/base/log.h"
#include "core/commands/add_commands.h"
#include "core/commands/entity_commands.h"
#include "dxf/document/tables.h"
#include "modules/io/clipboard/paste_repair.h"
#include "modules/io/clipboard/r12_specs.h"
#include "modules/io/clipboard/resource_hooks.h"

namespace pelmio::clipboard {
namespace {

/// The drawings a stored copy refers to (the clipboard source, R12 scratch
/// drawings); a paste command holds them for its redo.
using KeepAlive = std::shared_ptr<std::vector<std::shared_ptr<dxf::Document>>>;

// Does nothing when run or undone; its lifetime is the point. As long as it sits in a batch, the
// drawings in the list stay alive.
class KeepDrawings : public Command {
public:
    explicit KeepDrawings(KeepAlive drawings) : _drawings(std::move(drawings)) {}
    void execute() override {}
    void undo() override {}
    bool touches_no_entities() const override { return true; }

private:
    KeepAlive _drawings;
};

bool is_dimension_or_leader(const std::string& type) {
    return type == "DIMENSION" || type == "ARC_DIMENSION" || type == "LEADER";
}

// The pointer leads into the recipe's own map and is valid only while that recipe lives unchanged.
// A missing or non-text layer gives null.
const std::string* layer_of(const EntitySpec& spec) {
    auto it = spec.attributes.find("layer");
    return it == spec.attributes.end() ? nullptr : std::get_if<std::string>(&it->second);
}

/// The fix-up a pasted copy gets in another drawing: its references made
/// to stand on the target, the blocks it draws provided, and for an R12
/// target its geometry block downgraded. A paste into the source drawing
/// needs none.
PasteFix copy_fix(ClipboardState& state, const std::shared_ptr<dxf::Document>& target, const EntitySpec& spec,
                  KeepAlive keep) {
    // Even the fix-up that does nothing captures the list, so the drawings live as long as the
    // command that holds it.
    if (!target || target == state.source || !spec.copy) return [keep](dxf::Document*, const EntityPtr&) {};
    std::optional<dxf::DimOverrideMap> dstyle = spec.dstyle;
    const std::string type = spec.copy->dxftype();
    if (!dstyle && is_dimension_or_leader(type)) dstyle = dim_override_names(*spec.copy);
    // clip_copy_block_names reads arrow names from the recipe's dstyle, so a local recipe carries
    // the overrides that may just have been read from the copy.
    EntitySpec named = spec;
    named.dstyle = dstyle;
    BlockMap block_map;
    // Names are settled now, once, and captured by value, so each run of the fix-up uses the same
    // map. A block that cannot be provided gets no entry.
    for (const std::string& name : clip_copy_block_names(named))
        if (auto given = clipboard_block_name(state, target, name)) block_map[name] = *given;
    const bool legacy = is_legacy_doc(*target);
    return [keep, dstyle, block_map, legacy, type](dxf::Document* doc, const EntityPtr& copy) {
        if (!doc || !copy) return;
        paste_fix_resources(*doc, copy, dstyle.value_or(dxf::DimOverrideMap{}), block_map);
        if (!legacy || type != "DIMENSION" || !copy->is_supported("geometry")) return;
        try {
            const std::string block(copy->get_text(copy->schema().index_of("geometry"), ""));
            // The picture block is looked up in the drawing pasted into, by the name the copy
            // bears after its references were fixed.
            if (const dxf::BlockLayoutPtr layout = doc->blocks().find(block)) downgrade_layout_for_legacy(*doc, *layout);
        } catch (const std::exception&) {
            log_caught("貼り付け", "the picture of a pasted dimension could not be made R12");
        }
    };
}

} // namespace

PastePlan plan_paste(ClipboardState& state, const std::shared_ptr<dxf::Document>& target,
                     const std::vector<EntitySpec>& given) {
    PastePlan plan;
    // Without a target the plan stays empty and has no keeper, so batch_members gives an empty
    // list.
    if (!target) return plan;
    dxf::Document* doc = target.get();
    const std::vector<EntitySpec>* specs = &given;
    // Declared outside the branch because specs may point into it until the end of the function.
    R12Specs r12;
    auto keep = std::make_shared<std::vector<std::shared_ptr<dxf::Document>>>();
    if (state.source) keep->push_back(state.source);
    if (is_legacy_doc(*doc)) {
        r12 = clipboard_specs_for_r12(given);
        specs = &r12.specs;
        plan.r12_note = clipboard_r12_note(r12.left_out);
        keep->insert(keep->end(), r12.scratch.begin(), r12.scratch.end());
    }
    for (const EntitySpec& spec : *specs) {
        const std::string* layer = layer_of(spec);
        // Recipes sharing a missing layer add it once, since the second one already finds it in
        // the table.
        if (!layer || layer->empty() || doc->layers().has(*layer)) continue;
        try {
            doc->layers().add(*layer);
        } catch (const std::exception&) {
            log_caught("貼り付け", "a layer for the pasted entities could not be added");
        }
    }
    clipboard_import_tables(state, doc, *specs);
    plan.commands.reserve(specs->size());
    for (const EntitySpec& spec : *specs) {
        if (spec.is_copy()) {
            if (!spec.copy) continue;
            const std::string* layer = layer_of(spec);
            auto cmd = std::make_shared<PasteEntityCopyCommand>(doc, spec.copy, spec.dx.value_or(0.0),
                                                                spec.dy.value_or(0.0), layer ? *layer : std::string(),
                                                                copy_fix(state, target, spec, keep));
            cmd->clipboard_metadata = spec.metadata;
            plan.commands.push_back(std::move(cmd));
            continue;
        }
        RecipeArgs args = spec.args;
        if (spec.method == "add_blockref") {
            const std::optional<std::string> name =
                clipboard_block_name(state, target, std::get<std::string>(args.at(0)));
            // One block that cannot be provided skips its own recipe and is counted; the rest of
            // the paste goes on.
            if (!name) {
                ++plan.no_block;
                continue;
            }
            args[0] = *name;
        }
        auto cmd = std::make_shared<AddEntityDirectCommand>(doc, spec.method, std::move(args), spec_keywords(spec));
        cmd->clipboard_metadata = spec.metadata;
        plan.commands.push_back(std::move(cmd));
    }
    plan.keeper = std::make_shared<KeepDrawings>(keep);
    return plan;
}

CommandList PastePlan::batch_members() const {
    CommandList members = commands;
    // The keeper goes last, so member i of the batch is still command i of the plan.
    if (keeper) members.push_back(keeper);
    return members;
}

// Null, the keeper and other kinds of command give null, so a caller can walk a whole batch
// without sorting it first.
dxf::EntityPtr pasted_entity(const CommandPtr& command) {
    if (auto* paste = dynamic_cast<PasteEntityCopyCommand*>(command.get())) return paste->copied;
    if (auto* add = dynamic_cast<AddEntityDirectCommand*>(command.get())) return add->entity;
    return nullptr;
}

} // namespace pelmio::clipboard
