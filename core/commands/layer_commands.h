#pragma once
// Commands that change the drawing's tables rather than its geometry:
// linetypes, layer properties and states, layer renames and deletes, the
// purge of unused definitions, and one entity's lineweight. Layers are found
// by name at every execute and undo, because a rename or delete and its undo
// may leave another row object under the same name.
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/history/command.h"
#include "core/commands/property_commands.h"
#include "core/services/lineweights.h"
#include "core/services/purge.h"

namespace pelmio {

/// The graphic entities of model space, every layout and every block
/// definition whose layer is exactly `layer` (case included); an error ends
/// the count and answers the count so far.
int count_entities_on_layer(dxf::Document& doc, std::string_view layer);

/// Makes sure the drawing has a linetype, creating it from the presets.
class EnsureLineTypeCommand : public Command {
public:
    EnsureLineTypeCommand(dxf::Document* doc, std::string name);
    void execute() override;
    /// Removes the linetype when the last execute created it.
    void undo() override;
    std::string description() const override { return "線種定義"; }
    bool touches_no_entities() const override { return true; }
    dxf::Document* command_doc() const override { return doc; }

    dxf::Document* doc;
    std::string name;
    /// Whether the last execute created the linetype.
    bool created = false;
};

/// Sets a layer's colour, linetype and lineweight (each only when given). A
/// layer that is off stays off; an attribute the layer did not store is
/// removed again by undo.
class ChangeLayerPropertyCommand : public Command {
public:
    ChangeLayerPropertyCommand(dxf::Document* doc, std::string layer, std::optional<int> color = std::nullopt,
                               std::optional<std::string> linetype = std::nullopt,
                               std::optional<int> lineweight = std::nullopt);
    /// Does nothing for a missing layer; raises with the layer as it was when
    /// the linetype is unknown or the lineweight is not a layer's.
    void execute() override;
    void undo() override;
    std::string description() const override { return "LayerProp: " + layer; }
    dxf::Document* command_doc() const override { return doc; }

    dxf::Document* doc;
    std::string layer;
    std::optional<int> color;
    std::optional<std::string> linetype;
    std::optional<int> lineweight;

private:
    /// An attribute as stored before the last execute; `changed` false when it left it alone.
    struct Old {
        bool changed = false;
        StoredValue value;
    };
    /// Puts back what the last execute changed on `row`.
    void put_back(dxf::TableRow& row);

    Old _old_color;
    Old _old_linetype;
    Old _old_lineweight;
    bool _created_linetype = false;
};

/// Freezes or thaws and locks or unlocks a layer.
class SetLayerStateCommand : public Command {
public:
    SetLayerStateCommand(dxf::Document* doc, std::string layer, bool frozen, bool locked);
    void execute() override;
    void undo() override;
    std::string description() const override { return "LayerProperties"; }
    dxf::Document* command_doc() const override { return doc; }

    dxf::Document* doc;
    std::string layer;
    bool frozen;
    bool locked;
    /// (frozen, locked) before the last execute; nothing when the layer was missing.
    std::optional<std::pair<bool, bool>> old_state;

private:
    /// Whether the layer stored no flags before the last execute.
    bool _flags_absent = false;
};

/// Sets one entity's lineweight. The old value is read when the command is built.
class ChangeEntityLineweightCommand : public Command {
public:
    ChangeEntityLineweightCommand(EntityPtr entity, int lineweight);
    void execute() override;
    /// Gives back the lineweight as stored at build time: none when the entity had none.
    void undo() override;
    std::string description() const override { return "Lineweight: " + lineweight_label(lineweight); }
    void visit_entity_refs(EntityRefVisitor& v) override { v.ref("entity", entity); }
    std::optional<std::vector<std::string_view>> touched_fields() const override {
        return std::vector<std::string_view>{"entity"};
    }
    LockLeaf lock_leaf() const override { return {true, true, {"entity"}}; }

    EntityPtr entity;
    int lineweight;
    /// The lineweight as read at build time (-1 when the entity had none).
    int old_lineweight;

private:
    StoredValue _old_stored;
};

/// Renames a layer with its entities and `$CLAYER`; undo renames it back.
class RenameLayerCommand : public Command {
public:
    RenameLayerCommand(dxf::Document* doc, std::string old_name, std::string new_name);
    /// The library refuses a taken or invalid name and the layers "0" and
    /// "Defpoints"; the error passes on with nothing changed.
    void execute() override;
    void undo() override;
    std::string description() const override { return "RenameLayer: " + old_name + " → " + new_name; }
    dxf::Document* command_doc() const override { return doc; }

    dxf::Document* doc;
    std::string old_name;
    std::string new_name;

private:
    /// Renames and answers whether the layer was there.
    bool rename(const std::string& from, const std::string& to, bool check_name);

    /// Entities (by handle) and `$CLAYER` that named the old layer in
    /// another letter case; undo gives them their spelling back.
    std::vector<std::pair<std::string, std::string>> _other_spellings;
    std::optional<std::string> _old_clayer;
};

/// Deletes a layer, moving the entities on it (exact name) to a target layer.
/// Undo makes the layer again as a new table entry with every attribute and
/// the extended data it had, and moves the entities back.
class DeleteLayerCommand : public Command {
public:
    /// The attributes kept for undo, when the layer has them.
    static constexpr std::array<std::string_view, 6> KEPT_ATTRIBUTES = {"color",      "true_color", "linetype",
                                                              "lineweight", "flags",      "plot"};

    DeleteLayerCommand(dxf::Document* doc, std::string layer, std::string target = "0");
    void execute() override;
    void undo() override;
    std::string description() const override { return "DeleteLayer: " + layer; }
    dxf::Document* command_doc() const override { return doc; }

    dxf::Document* doc;
    std::string layer;
    std::string target;
    /// The KEPT_ATTRIBUTES attributes the layer had.
    std::map<std::string, dxf::DxfValue> kept;
    /// Handles of the entities the last execute moved.
    std::vector<std::string> moved;
    /// Whether `$CLAYER` named the deleted layer.
    bool was_current = false;

private:
    /// A detached copy of the table entry as it was, extended data included.
    dxf::RowPtr _row_copy;
};

/// Takes unused definitions out of the drawing without destroying them; undo
/// puts the very objects back under their handles.
class PurgeCommand : public Command {
public:
    using KeepLayers = std::variant<std::vector<std::string>, std::function<std::vector<std::string>()>>;
    using OnChange = std::function<void(PurgeCommand&)>;

    PurgeCommand(dxf::Document* doc, std::vector<PurgeItem> items, KeepLayers keep_layers = {},
                 OnChange on_change = {});
    /// Raises with the drawing as it was when the purge fails midway.
    void execute() override;
    void undo() override;
    std::string description() const override;
    /// The purge changes no model-space entity.
    std::optional<std::vector<std::string_view>> touched_fields() const override {
        return std::vector<std::string_view>{};
    }
    dxf::Document* command_doc() const override { return doc; }

    dxf::Document* doc;
    std::vector<PurgeItem> items;
    KeepLayers keep_layers;
    OnChange on_change;
    /// What the last execute took out.
    std::vector<DetachedRecord> detached;
    /// Asked-for items the last execute did not take out.
    std::vector<PurgeItem> skipped;
    /// Records the last undo could not put back.
    std::vector<DetachedRecord> not_restored;
    /// Names of the layers the last execute took out.
    std::vector<std::string> last_removed_layers;

private:
    std::vector<std::string> layers_to_keep() const;
    void notify();

    /// (kind, lower-case name) -> the entry taken out by the first execute.
    std::optional<std::map<std::pair<std::string, std::string>, dxf::ObjectPtr>> _first_entries;
};

} // namespace pelmio
