#pragma once
// Undoable changes of the drawing's named objects: groups, named views, layer
// states, and the transparency of entities and layers. Each command applies
// itself through one operation of its service and takes itself back through
// the opposite one, keeping what it needs to bring the very same object back.
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/history/command.h"
#include "core/services/groups.h"
#include "core/services/layer_states.h"

namespace pelmio {

/// A command that changes named objects of a drawing and no entity: the
/// refresh after it redraws nothing.
class NamedObjectCommand : public Command {
public:
    explicit NamedObjectCommand(dxf::Document* doc_) : doc(doc_) {}
    bool touches_no_entities() const override { return true; }
    dxf::Document* command_doc() const override { return doc; }

    dxf::Document* doc;
};

/// Makes a group of the members; undo removes it and keeps the members it had
/// then, so that a redo groups those.
class GroupCommand : public NamedObjectCommand {
public:
    GroupCommand(dxf::Document* doc, std::string_view name, std::vector<EntityPtr> members);
    void execute() override;
    void undo() override;
    std::string description() const override;
    void visit_entity_refs(EntityRefVisitor& v) override { v.refs("members", members); }

    std::string name;
    std::vector<EntityPtr> members;
};

/// Removes the named groups; when one cannot be removed the ones already
/// removed come back before the error passes on.
class UngroupCommand : public NamedObjectCommand {
public:
    UngroupCommand(dxf::Document* doc, std::vector<std::string> names);
    void execute() override;
    void undo() override;
    std::string description() const override;
    void visit_entity_refs(EntityRefVisitor& v) override;

    std::vector<std::string> names;
    std::vector<GroupSnapshot> _snaps;
};

class RenameGroupCommand : public NamedObjectCommand {
public:
    RenameGroupCommand(dxf::Document* doc, std::string old_name, std::string_view new_name);
    void execute() override;
    void undo() override;
    std::string description() const override;

    /// The name as the drawing stores it once the command has run.
    std::string old;
    std::string new_name;
    bool _was_unnamed = false;
};

/// Adds a named view; a redo puts the very same VIEW entry back.
class AddNamedViewCommand : public NamedObjectCommand {
public:
    /// Centre x, centre y, width, height.
    using Rect = std::array<double, 4>;
    AddNamedViewCommand(dxf::Document* doc, std::string_view name, Rect rect);
    void execute() override;
    void undo() override;
    std::string description() const override;

    std::string name;
    Rect rect;
    dxf::RowPtr _view;
};

class DeleteNamedViewCommand : public NamedObjectCommand {
public:
    DeleteNamedViewCommand(dxf::Document* doc, std::string name);
    void execute() override;
    void undo() override;
    std::string description() const override;

    std::string name;
    /// The entry taken out of the table, until undo puts it back.
    dxf::RowPtr _view;
};

class RenameNamedViewCommand : public NamedObjectCommand {
public:
    RenameNamedViewCommand(dxf::Document* doc, std::string old_name, std::string_view new_name);
    void execute() override;
    void undo() override;
    std::string description() const override;

    std::string old;
    std::string new_name;
};

class SaveLayerStateCommand : public NamedObjectCommand {
public:
    SaveLayerStateCommand(dxf::Document* doc, std::string_view name, std::vector<LayerProps> props,
                          std::string note = {});
    void execute() override;
    void undo() override;
    std::string description() const override;

    std::string name;
    std::vector<LayerProps> props;
    std::string note;
};

/// Deletes a layer state; undo files the same content again, at the end of the list.
class DeleteLayerStateCommand : public NamedObjectCommand {
public:
    DeleteLayerStateCommand(dxf::Document* doc, std::string name);
    void execute() override;
    void undo() override;
    std::string description() const override;

    std::string name;
    std::optional<dxf::Tags> _tags;
};

class RenameLayerStateCommand : public NamedObjectCommand {
public:
    RenameLayerStateCommand(dxf::Document* doc, std::string old_name, std::string_view new_name);
    void execute() override;
    void undo() override;
    std::string description() const override;

    std::string old;
    std::string new_name;
};

/// Writes a layer state's properties to the layers and tells the layer panel
/// which layers to show unchecked; undo writes the earlier properties back.
class RestoreLayerStateCommand : public Command {
public:
    using OnChange = std::function<void(const std::set<std::string>& hidden)>;
    RestoreLayerStateCommand(dxf::Document* doc, std::string name, RestorePlan plan,
                             std::set<std::string> hidden_before, std::set<std::string> hidden_after,
                             OnChange on_change = {});
    void execute() override;
    void undo() override;
    std::string description() const override;
    dxf::Document* command_doc() const override { return doc; }

    dxf::Document* doc;
    std::string name;
    RestorePlan plan;
    std::set<std::string> hidden_before;
    std::set<std::string> hidden_after;
    OnChange _on_change;

private:
    void _apply(const std::vector<LayerProps>& props, const std::vector<LayerProps>& fallback,
                const std::set<std::string>& hidden);
};

/// Sets one entity's transparency (0.0 opaque to 1.0); undo writes the stored
/// value back, or removes the attribute from an entity that had none.
class ChangeTransparencyCommand : public Command {
public:
    ChangeTransparencyCommand(EntityPtr entity, double new_transparency);
    void execute() override;
    void undo() override;
    std::string description() const override;
    void visit_entity_refs(EntityRefVisitor& v) override { v.ref("entity", entity); }
    std::optional<std::vector<std::string_view>> touched_fields() const override {
        return std::vector<std::string_view>{"entity"};
    }
    LockLeaf lock_leaf() const override { return {true, true, {"entity"}}; }

    EntityPtr entity;
    double new_transparency;
    bool _had_transparency = false;
    std::optional<std::int64_t> _old_raw;
};

/// Sets the transparency of layers by name. Undo gives each layer back the
/// transparency data it had, and none to a layer that had none. Layers that
/// cannot be found or read are skipped both ways.
class BatchLayerTransparencyCommand : public Command {
public:
    BatchLayerTransparencyCommand(dxf::Document* doc, const std::map<std::string, double>& transparencies);
    void execute() override;
    void undo() override;
    std::string description() const override;
    dxf::Document* command_doc() const override { return _doc; }

    dxf::Document* _doc;
    std::map<std::string, double> _map;
    /// Layer name -> its transparency data as stored before (nothing: none).
    std::map<std::string, std::optional<dxf::Tags>> _old;
};

} // namespace pelmio
