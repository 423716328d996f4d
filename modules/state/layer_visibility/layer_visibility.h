#pragma once
// Which layers are drawn: the layer panel's check marks as one model that
// drawing, picking, snapping, printing and export share. It reads the layer
// table and never writes it; a name is shown unless its key is hidden, so
// layers created later and names missing from the table count as shown.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/document/layouts.h"

namespace pelmio {

/// The comparison form of a layer name (case-folded; an empty name is "0").
std::string key(std::string_view name);

/// An immutable set of layers to draw: the listed names whose key is not
/// hidden, plus the rule that any name whose key is not hidden is shown.
/// Copies share one set: every pick, snap filter and redraw takes one.
class ShownLayers {
public:
    ShownLayers();
    ShownLayers(const std::vector<std::string>& names, const std::vector<std::string>& hidden = {});
    /// From names and hidden keys that the caller has folded already.
    static ShownLayers from_keys(std::vector<std::string> names, std::unordered_set<std::string> hidden_keys);

    /// Whether the layer is drawn (by its key, whatever its case).
    bool contains(std::string_view name) const { return !_data->hidden_keys.count(key(name)); }
    /// The listed names that are shown, in their given written form.
    const std::vector<std::string>& names() const noexcept { return _data->names; }
    const std::unordered_set<std::string>& hidden_keys() const noexcept { return _data->hidden_keys; }
    auto begin() const { return _data->names.begin(); }
    auto end() const { return _data->names.end(); }

private:
    struct Data {
        std::vector<std::string> names;
        std::unordered_set<std::string> hidden_keys;
    };
    /// Never null.
    std::shared_ptr<const Data> _data;
};

/// One row of the layer table as the shown-layers rule reads it.
struct LayerFacts {
    std::string name; ///< table spelling, "0" for an empty name
    std::string key;  ///< key(name)
    bool frozen = false;
    bool off = false;
};

/// The layer table's facts with their folded keys. A key is folded again
/// only when the name at its place in the table changed, so asking after
/// every pick and redraw costs a walk over the rows, not a fold per name.
class LayerTableMemo {
public:
    /// The rows in table order (unreadable rows left out); nothing when the
    /// drawing has no readable layer table.
    const std::vector<LayerFacts>* facts(const dxf::Document& doc);
    /// Counts the calls of facts() that found any fact other than the call
    /// before: what was made of equal facts may be kept.
    std::uint64_t revision() const noexcept { return _revision; }

private:
    std::vector<LayerFacts> _facts;
    std::uint64_t _revision = 0;
    /// The attribute places of the last row schema met.
    const dxf::Schema* _schema = nullptr;
    bool _is_layer = false;
    dxf::AttrIndex _flags, _color;
};

/// What callers hand in as the layers to draw: nothing (the drawing's own
/// layer states), a ShownLayers, or a plain list of names to draw.
using ShownInput = std::variant<std::monostate, ShownLayers, std::vector<std::string>>;

/// The keys of every LAYER table name.
std::unordered_set<std::string> table_keys(const dxf::Document& doc);
/// Names of the LAYER table in table order and written form ("" reads "0").
std::vector<std::string> table_names(const dxf::Document& doc);
/// Names of the frozen layers.
std::vector<std::string> frozen_names(const dxf::Document& doc);
/// Names of the layers that are off or frozen: unchecked when the drawing opens.
std::vector<std::string> hidden_at_open(const dxf::Document& doc);
/// Layer key → first written form met on the top-level entities of the layouts.
std::map<std::string, std::string> used_names(const std::vector<dxf::LayoutPtr>& layouts);
/// Sorted written forms of layer names used in model space and the paper
/// layouts that neither the table nor `known` holds (by key), one per key.
std::vector<std::string> extra_names(const dxf::Document& doc, const std::vector<std::string>* known = nullptr);

/// Nothing stays nothing, a ShownLayers is kept, a list of names becomes the
/// table names with every other table name and every frozen layer hidden.
std::optional<ShownLayers> as_shown(const dxf::Document& doc, const ShownInput& visible);
/// The drawing's own state: table names with the off and frozen ones hidden.
ShownLayers doc_visible_layers(const dxf::Document& doc);

} // namespace pelmio
