/*
 * Takes single entities out of a drawing and adds copies of them, each command keeping what its
 * undo needs. A delete records layout, owner and slot; a batch may move the storage itself and
 * then call only the two bookkeeping methods. The copy commands share add_copy, which fills
 * `copied`, and undo moves that reference on to `_removed`. Paste cuts a copy's ties before adding
 * it and shifts it last.
 */
#include "core/commands/add_commands.h"
#include "core/commands/entity_commands.h"
#include "core/commands/property_commands.h"
#include "core/commands/transform_commands.h"
#include "core/edit/transforms.h"

#include <exception>
#include <utility>
#include <variant>

#include "core/base/log.h"
#include "core/base/type_names.h"
#include "core/base/user_error.h"
#include "core/edit/dimension_service.h"
#include "core/history/edit_transaction.h"
#include "core/history/entity_refs.h"
#include "core/services/draw_order.h"
#include "core/edit/transforms.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/tables.h"
#include "dxf/entities/hatch.h"
#include "dxf/geometry/copies.h"
#include "dxf/errors.h"

namespace pelmio {
// --------------------------------------------------------------- DeleteEntity

DeleteEntityCommand::DeleteEntityCommand(dxf::Document* doc_, EntityPtr entity_)
    : doc(doc_), entity(std::move(entity_)) {}

std::string DeleteEntityCommand::description() const {
    return "Delete " + (entity ? entity->dxftype() : (_dxf_copy ? _dxf_copy->dxftype() : std::string()));
}

void DeleteEntityCommand::visit_entity_refs(EntityRefVisitor& v) {
    v.ref("entity", entity);
    v.ref("_dxf_copy", _dxf_copy);
}

dxf::BlockLayoutPtr DeleteEntityCommand::layout_to_delete_from() const {
    // A destroyed entity and one another delete holds taken out are both gone.
    if (!still_in_drawing(entity))
        throw UserError(type_name(entity ? entity->dxftype() : std::string()) + "は、もう図面にありません");
    dxf::Document* drawing = doc ? doc : entity->doc();
    dxf::BlockLayoutPtr layout;
    // Owner handle 0 means no owner is recorded. Then, or when the handle leads to no layout,
    // model space is tried, and the index check below decides whether the entity really stands
    // there.
    if (drawing && entity->owner_value() != 0) layout = drawing->blocks().by_record_handle(entity->owner_value());
    if (!layout && drawing) layout = drawing->layouts().modelspace()->block();
    if (!layout || layout->index_of(entity) < 0)
        throw UserError(type_name(entity->dxftype()) + "が図面の中にありません");
    return layout;
}

void DeleteEntityCommand::execute() {
    dxf::BlockLayoutPtr layout = layout_to_delete_from();
    dxf::TakenOut taken = layout->take_out({entity});
    if (taken.places.size() != 1) throw UserError(type_name(entity->dxftype()) + "が図面の中にありません");
    // Recorded only after exactly one place came back; until then `_slot` is empty and undo
    // returns at once.
    taken_out_by_batch(std::move(layout), taken.owner, std::move(taken.places.front()));
}

void DeleteEntityCommand::taken_out_by_batch(dxf::BlockLayoutPtr layout, dxf::Handle owner, dxf::SpaceSlot slot) {
    _layout = std::move(layout);
    _owner = owner;
    _slot = std::move(slot);
}

void DeleteEntityCommand::undo() {
    if (!_slot) return;
    // Storage comes first: put_back_by_batch clears the slot and layout read here. If putting back
    // raises, both are still held.
    put_back_in_place(*_layout, dxf::TakenOut{_owner, {*_slot}});
    put_back_by_batch();
}

void DeleteEntityCommand::put_back_by_batch() {
    _slot.reset();
    _layout.reset();
    // The very entity came back: no reference changes, but its groups take it back.
    REPLACED_NOTES().push_back({entity, entity});
}

// ----------------------------------------------------------------- CopyEntity


CopyEntityCommand::CopyEntityCommand(dxf::Document* doc_, EntityPtr original_, double dx_, double dy_)
    : doc(doc_), original(std::move(original_)), dx(dx_), dy(dy_) {}

EntityPtr CopyEntityCommand::make_copy() const { return dxf::copy(*original); }

// `copied` is set before the geometry block is tried, so undo can find the copy whatever happens
// next. A block that cannot be made is logged and does not fail the copy; the caller gets an empty
// name.
std::string CopyEntityCommand::add_copy(const EntityPtr& copy) {
    modelspace_of(doc).add_entity(copy);
    copied = copy;
    if (!is_dimension(*copy)) return {};
    try {
        // The block is the program's own drawing, so a later clean-up may drop it once unused.
        const std::string block = dxf::bind_geometry_block(*copy);
        if (!block.empty() && copy->doc()) redrawn_dim_blocks(*copy->doc()).insert(block);
        return block;
    } catch (const std::exception&) {
        log_caught("commands", "the copied dimension could not get a geometry block of its own");
    }
    return {};
}

void CopyEntityCommand::execute() {
    add_copy(make_copy());
    // The shift is tried in either case, but its failure counts only with `must_move`; otherwise
    // the copy stays where its source is.
    if (move_entity(copied, dx, dy) || !must_move) return;
    // The copy would stay on its source; it is taken back and the caller's batch undoes the rest.
    undo();
    throw UserError(entity_type_name(original) + "の複写を移動できませんでした。");
}

// A deletion that raises is only logged. The reference moves to `_removed` either way, so a second
// undo finds `copied` null and does nothing.
void CopyEntityCommand::undo() {
    if (!copied) return;
    try {
        modelspace_of(doc).delete_entity(copied);
    } catch (const std::exception&) {
        log_caught("commands", "the copy could not be taken out on undo");
    }
    _removed = copied;
    copied = nullptr;
}

void CopyEntityCommand::visit_entity_refs(EntityRefVisitor& v) {
    v.ref("original", original);
    v.ref("copied", copied);
    v.ref("_removed", _removed);
}

AddEntityCopyCommand::AddEntityCopyCommand(dxf::Document* doc_, EntityPtr original_, std::string layer_)
    : CopyEntityCommand(doc_, std::move(original_), 0.0, 0.0), layer(std::move(layer_)) {}

void AddEntityCopyCommand::execute() {
    EntityPtr copy = make_copy();
    // An empty layer name leaves the copy on the layer it took over from the original.
    if (!layer.empty()) copy->set_layer(layer);
    add_copy(copy);
}

// Names the layer the copy will land on: the given one, else the original's, else "0" without an
// original. With an empty `layer` and an original on "WALL", the answer is "WALL".
CreationLayers AddEntityCopyCommand::creation_layers() const {
    if (!layer.empty()) return {doc, {layer}};
    return {doc, {original ? std::string(original->layer()) : std::string("0")}};
}

// ---------------------------------------------------------------- PasteEntity

PasteEntityCopyCommand::PasteEntityCopyCommand(dxf::Document* doc_, EntityPtr original_, double dx_, double dy_,
                                               std::string layer_, PasteFix fix_)
    : AddEntityCopyCommand(doc_, std::move(original_), std::move(layer_)), fix(std::move(fix_)) {
    // The base constructor passes a zero shift up, so the real offset is stored here.
    dx = dx_;
    dy = dy_;
}

void PasteEntityCopyCommand::execute() {
    // Cleared first, so a run that raises before add_copy does not leave undo the block name of an
    // earlier run.
    _made_block.clear();
    EntityPtr copy = make_copy();
    if (auto* hatch = dynamic_cast<dxf::Hatch*>(copy.get())) {
        // A pasted fill belongs to none of the entities its source followed.
        if (hatch->has("associative")) hatch->set("associative", std::int64_t{0});
        for (dxf::HatchPath& path : hatch->paths) path.source_handles.clear();
    }
    if (copy->type_id() == dxf::type_ids::LEADER) copy->discard("annotation_handle");
    if (!layer.empty()) copy->set_layer(layer);
    // Both `copied` and `_made_block` must be set before `fix` runs, because the rollback below
    // undoes the paste through them.
    _made_block = add_copy(copy);
    if (fix) {
        // Nothing stays half pasted: the copy and its block go again.
        EditTransaction edit("commands");
        // Runs this class's undo, which removes the copy and its block. Undo parks the copy in
        // `_removed`; that is emptied too, so a failed paste holds on to no entity.
        edit.on_rollback("a half-made paste", [this] {
            undo();
            _removed = nullptr;
        });
        fix(doc, copy);
        edit.commit();
    }
    // The shift follows `fix`, which therefore sees the copy at the original's coordinates. Only a
    // zero pair is skipped: dx = 0 with dy = 5 still moves.
    if (dx != 0.0 || dy != 0.0) move_entity(copy, dx, dy);
}

void PasteEntityCopyCommand::undo() {
    // Held locally because the base undo sets `copied` to null, while the search for other users
    // of the block must still leave this copy out.
    const EntityPtr copy = copied;
    CopyEntityCommand::undo();
    if (!copy || _made_block.empty()) return;
    // Taking the name out of the member makes the block clean-up a single attempt per execute.
    const std::string block = std::exchange(_made_block, std::string());
    try {
        dxf::Document& drawing = *modelspace_of(doc).doc();
        if (!dxf::name_key(block).starts_with("*d") || !drawing.blocks().exists(block)) return;
        // Only the block made for this very copy goes, and only while nothing else names it.
        if (block_named_elsewhere(drawing, block, copy.get())) return;
        drawing.blocks().delete_block(block);
    } catch (const std::exception&) {
        log_caught("commands", "the geometry block of the pasted dimension could not be deleted");
    }
}

} // namespace pelmio
