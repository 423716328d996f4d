#pragma once
// Commands that change the properties of one entity or of the layer table.
// Every command remembers an attribute that was absent as absent and takes it
// away again on undo, so that an undone change leaves the file as it was.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/history/command.h"
#include "core/history/looks_only.h"

namespace pelmio {

/// An attribute value as found: nothing when the entity does not store it.
using StoredValue = std::optional<dxf::DxfValue>;

/// Sets the colour number and the true colour of one entity (no true colour
/// removes any the entity has).
class ChangeColorCommand : public Command, public LooksOnlyChange {
public:
    ChangeColorCommand(EntityPtr entity, int color, std::optional<std::int64_t> true_color = std::nullopt);
    void execute() override;
    void undo() override;
    std::string description() const override { return "ChangeColorCommand"; }
    bool keeps_entity_refs() const override { return true; }
    void visit_entity_refs(EntityRefVisitor& v) override { v.ref("entity", entity); }
    std::optional<std::vector<std::string_view>> touched_fields() const override {
        return std::vector<std::string_view>{"entity"};
    }
    LockLeaf lock_leaf() const override { return {true, true, {"entity"}}; }

    EntityPtr entity;
    int color;
    std::optional<std::int64_t> true_color;

private:
    bool _executed = false;
    StoredValue _old_color;
    StoredValue _old_true_color;
};

/// Puts one entity on another layer.
class ChangeEntityLayerCommand : public Command, public LooksOnlyChange {
public:
    ChangeEntityLayerCommand(EntityPtr entity, std::string new_layer);
    void execute() override;
    void undo() override;
    std::string description() const override { return "ChangeEntityLayerCommand"; }
    bool keeps_entity_refs() const override { return true; }
    void visit_entity_refs(EntityRefVisitor& v) override { v.ref("entity", entity); }
    std::optional<std::vector<std::string_view>> touched_fields() const override {
        return std::vector<std::string_view>{"entity"};
    }
    LockLeaf lock_leaf() const override { return {true, true, {"entity"}}; }
    CreationLayers creation_layers() const override;

    EntityPtr entity;
    std::string new_layer;

protected:
    bool _executed = false;
    /// The layer attribute as it was stored (nothing: the entity had none, "0").
    StoredValue _old_layer;
};

/// Copies the properties of another entity onto one entity: a value of nothing
/// removes the attribute (back to its default, such as BYLAYER).
class MatchPropCommand : public ChangeEntityLayerCommand {
public:
    static constexpr std::array<std::string_view, 7> KEYS = {"layer",    "color",   "true_color",  "linetype",
                                                             "lineweight", "ltscale", "transparency"};
    /// Keys outside KEYS are dropped.
    MatchPropCommand(EntityPtr entity, const std::map<std::string, StoredValue>& values);
    /// Writes every value; when one cannot be written the ones before it are
    /// taken back and the error passes on.
    void execute() override;
    void undo() override;
    std::string description() const override { return "プロパティコピー"; }

    /// The values to write, in the order of KEYS.
    std::vector<std::pair<std::string, StoredValue>> values;

private:
    /// The values found before the last execute, in the same order.
    std::vector<std::pair<std::string, StoredValue>> _old_values;
};

/// Copies one set of properties onto many entities as one step. The values
/// to write are held once; each entity has a mask of the keys it takes (only
/// those that differ on it), and the values found before the last run lie in
/// one flat list: matching onto 100,000 entities makes no command, map or
/// string per entity. Undo gives every entity back what it had, an absent
/// attribute taken away again.
class MatchPropsCommand : public Command, public LooksOnlyChange {
public:
    /// Bit i of a mask: KEYS[i] is written.
    using Mask = std::uint8_t;
    static constexpr std::array<std::string_view, 7> KEYS = MatchPropCommand::KEYS;
    static constexpr Mask LAYER_BIT = 1;

    /// `values`: what each key writes (nothing removes the attribute); keys
    /// outside KEYS are dropped, and so is a layer of nothing.
    MatchPropsCommand(dxf::Document* doc, const std::map<std::string, StoredValue>& values);
    /// The bit of `key` among KEYS; 0 when the command writes no such key.
    Mask bit(std::string_view key) const;
    /// Adds an entity that takes the keys of `mask` (those the command has).
    void add(EntityPtr entity, Mask mask);
    bool empty() const noexcept { return entities.empty(); }

    /// Writes every entity's keys; when one cannot be written, everything
    /// written is taken back and the error passes on.
    void execute() override;
    void undo() override;
    std::string description() const override { return "プロパティコピー"; }
    dxf::Document* command_doc() const override { return _doc; }
    bool keeps_entity_refs() const override { return true; }
    void visit_entity_refs(EntityRefVisitor& v) override { v.refs("entities", entities); }
    std::optional<std::vector<std::string_view>> touched_fields() const override {
        return std::vector<std::string_view>{"entities"};
    }
    /// One change of many entities: the gate refuses it whole when one lies
    /// on a locked layer (callers leave those out beforehand).
    LockLeaf lock_leaf() const override { return {true, false, {"entities"}}; }
    CreationLayers creation_layers() const override;

    std::vector<EntityPtr> entities;
    /// One mask per entity, in the same order.
    std::vector<Mask> masks;
    /// The value of each key; meaningful where `_given` has the key's bit.
    std::array<StoredValue, 7> values;

private:
    /// Puts back the old values of entities [0, count) and, of entity `count`,
    /// its first `partial` keys; last first.
    void restore(std::size_t count, std::size_t partial);

    dxf::Document* _doc;
    Mask _given = 0;
    Mask _used = 0;
    bool _executed = false;
    /// Per entity, per key of its mask in KEYS order: the value found before the last execute.
    std::vector<StoredValue> _old;
};

/// Gives layers true colours; the key "*" stands for every layer not named.
/// Every entity on those layers may look different afterwards, so the refresh
/// after it redraws the whole drawing.
class BatchLayerColorCommand : public Command {
public:
    using Rgb = std::array<int, 3>;
    BatchLayerColorCommand(dxf::Document* doc, std::map<std::string, Rgb> color_map);
    void execute() override;
    void undo() override;
    std::string description() const override;
    dxf::Document* command_doc() const override { return _doc; }

    dxf::Document* _doc;
    std::map<std::string, Rgb> _color_map;
    /// Layer name -> (colour attribute, true colour attribute) as stored before:
    /// one entry per layer recoloured.
    std::map<std::string, std::pair<StoredValue, StoredValue>> _old_colors;
};

/// Writes the layer colour into every model-space entity whose colour is BYLAYER.
class FlattenColorCommand : public Command {
public:
    explicit FlattenColorCommand(dxf::Document* doc);
    void execute() override;
    void undo() override;
    std::string description() const override;
    dxf::Document* command_doc() const override { return _doc; }

    dxf::Document* _doc;
    /// Entity handle -> (colour attribute, true colour attribute) as stored before.
    std::map<std::string, std::pair<StoredValue, StoredValue>> _old_colors;
};

/// The true colours a drawing holds: entities of every layout and block
/// (attributes and vertices too), and layers.
struct TrueColorCount {
    std::size_t entities = 0;
    std::size_t layers = 0;
    bool any() const noexcept { return entities + layers > 0; }
};
TrueColorCount count_true_colors(const dxf::Document& doc);

/// Gives every entity and layer that has a true colour the nearest colour
/// number instead, for a file version that keeps colour numbers only (before
/// R2004): what such a file holds is then what the screen shows.
class NearestIndexColorCommand : public Command {
public:
    explicit NearestIndexColorCommand(dxf::Document* doc);
    void execute() override;
    void undo() override;
    std::string description() const override { return "RGB の色を近い色番号に"; }
    dxf::Document* command_doc() const override { return _doc; }

    dxf::Document* _doc;
    /// What the last execute changed.
    TrueColorCount changed;

private:
    struct Old {
        dxf::ObjectPtr object;
        StoredValue color;
        StoredValue true_color;
    };
    std::vector<Old> _old;
};

/// Writes an attribute as it was found: nothing removes it.
void put_stored(dxf::DxfObject& object, std::string_view name, const StoredValue& value);

} // namespace pelmio
