#pragma once
// Deleting and copying single entities. Each holds live entity objects of its
// drawing in the reference fields the history, the gate and the refresh read.
#include <functional>
#include <optional>
#include <string>

#include "core/history/command.h"
#include "core/history/clipboard_metadata.h"
#include "dxf/document/blocks.h"

namespace pelmio {

/// Deletes one entity: takes the very object, with its handle, out of its
/// layout and the handle table without destroying it; undo puts it back at
/// its old position, so every reference to it stays valid. A delete that
/// cannot happen raises and changes nothing.
class DeleteEntityCommand : public Command {
public:
    DeleteEntityCommand(dxf::Document* doc, EntityPtr entity);
    void execute() override;
    void undo() override;
    std::string description() const override;
    void visit_entity_refs(EntityRefVisitor& v) override;
    dxf::Document* command_doc() const override { return doc; }
    std::optional<std::vector<std::string_view>> touched_fields() const override {
        return std::vector<std::string_view>{"entity", "_dxf_copy"};
    }
    LockLeaf lock_leaf() const override { return {true, true, {"entity"}}; }
    /// Undo puts back the very entity it took out.
    bool keeps_entity_refs() const override { return true; }

    /// The layout the entity stands in, ready to be taken out; raises the
    /// message the user sees when it has left the drawing or its layout.
    dxf::BlockLayoutPtr layout_to_delete_from() const;
    /// Records that a batch took the entity out of `layout` together with others.
    void taken_out_by_batch(dxf::BlockLayoutPtr layout, dxf::Handle owner, dxf::SpaceSlot slot);
    /// Where the entity stood while it is out (its layout holds it again after undo).
    bool is_taken_out() const noexcept { return _slot.has_value(); }
    const dxf::BlockLayoutPtr& taken_from() const noexcept { return _layout; }
    dxf::Handle taken_owner() const noexcept { return _owner; }
    const dxf::SpaceSlot& taken_slot() const { return *_slot; }
    /// Forgets the slot after the entity was put back by a batch, and tells
    /// the group sync that it came back.
    void put_back_by_batch();

    dxf::Document* doc;
    EntityPtr entity;
    /// Stays empty: the entity itself is kept for undo, never a copy.
    EntityPtr _dxf_copy;
    /// Set by a batch that takes out and puts back the storage of all its members.
    bool _batch_restores_storage = false;

private:
    dxf::BlockLayoutPtr _layout;
    dxf::Handle _owner = 0;
    std::optional<dxf::SpaceSlot> _slot;
};

/// Adds a detached copy of `original` (a dimension's copy gets a geometry
/// block of its own) to model space, shifted by (dx, dy). Every execute makes
/// a new copy; undo deletes it and keeps it in `_removed`.
class CopyEntityCommand : public Command {
public:
    CopyEntityCommand(dxf::Document* doc, EntityPtr original, double dx, double dy);
    void execute() override;
    void undo() override;
    std::string description() const override { return "Copy"; }
    void visit_entity_refs(EntityRefVisitor& v) override;
    dxf::Document* command_doc() const override { return doc; }
    std::optional<std::vector<std::string_view>> touched_fields() const override {
        return std::vector<std::string_view>{"copied", "_removed"};
    }
    LockLeaf lock_leaf() const override { return {true, true, {"original"}}; }

    dxf::Document* doc;
    EntityPtr original;
    double dx;
    double dy;
    /// A copy that cannot be shifted raises instead of staying on its source
    /// (arrays, where such a copy would stack unseen).
    bool must_move = false;
    EntityPtr copied;
    EntityPtr _removed;

protected:
    /// A detached copy of `original`; DxfTypeError for types kept as tags only.
    EntityPtr make_copy() const;
    /// Adds the copy to model space and keeps it in `copied`; returns the
    /// name of the geometry block a dimension copy received ("" for none).
    std::string add_copy(const EntityPtr& copy);
};

/// A copy without a shift; a creation on its `layer` (or the original's).
class AddEntityCopyCommand : public CopyEntityCommand {
public:
    AddEntityCopyCommand(dxf::Document* doc, EntityPtr original, std::string layer = {});
    void execute() override;
    std::string description() const override { return "Add"; }
    LockLeaf lock_leaf() const override { return {}; }
    CreationLayers creation_layers() const override;

    std::string layer;
};

/// Called with the target drawing and the copy right after the copy was added.
using PasteFix = std::function<void(dxf::Document* doc, const EntityPtr& copy)>;

/// Pastes a copy of `original`: a pasted fill is tied to no boundary objects,
/// a pasted leader to no annotation; then layer, fix function and offset.
/// Undo deletes the copy and the geometry block this paste made for it,
/// unless another entity names that block by then.
class PasteEntityCopyCommand : public AddEntityCopyCommand {
public:
    PasteEntityCopyCommand(dxf::Document* doc, EntityPtr original, double dx = 0.0, double dy = 0.0,
                           std::string layer = {}, PasteFix fix = {});
    void execute() override;
    void undo() override;
    std::string description() const override { return "Paste"; }

    PasteFix fix;
    /// The "*D" block the last execute made for its dimension copy ("" for none).
    std::string _made_block;
    /// The extended data of the clipboard entity this pastes (set by the clipboard).
    std::optional<MetadataPacket> clipboard_metadata;
};

} // namespace pelmio
