#pragma once
// Selections made by condition rather than by pointing: select similar, quick
// select (signatures, conditions, inventories) and invert. Each search is one
// pass over its source in stored order and admits only selectable entities;
// nothing here changes a drawing.
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "modules/geom/select_filter/select_filter.h"

namespace pelmio {

/// Where quick select looks: the model space or the current selection.
inline constexpr std::string_view SCOPE_ALL = "all";
inline constexpr std::string_view SCOPE_SELECTION = "selection";
/// How a quick-select result meets the current selection.
inline constexpr std::string_view HOW_NEW = "new";
inline constexpr std::string_view HOW_ADD = "add";
inline constexpr std::string_view HOW_REMOVE = "remove";

/// `is_selectable` for a pass over many entities: the verdict of each layer
/// is worked out once and the hidden handles are read once, so a drawing of a
/// million entities costs a few nanoseconds per entity.
class SelectableRule {
public:
    explicit SelectableRule(const PickFilter& visible = {}, const std::set<std::string>& frozen = {});
    SelectableRule(const SelectableRule&) = delete;
    SelectableRule& operator=(const SelectableRule&) = delete;
    ~SelectableRule();
    bool operator()(const dxf::EntityPtr& entity);

private:
    struct Memo;
    PickFilter _visible;
    std::set<std::string> _frozen;
    std::unordered_set<dxf::Handle> _hidden;
    std::unique_ptr<Memo> _memo;
};

/// The four-part copy of an entity that quick select counts with. The texts
/// view names that live as long as the program (interned names, literals).
struct Signature {
    /// DXF type name; "" when unreadable.
    std::string_view type;
    /// Layer attribute; "0" when absent or unreadable.
    std::string_view layer = "0";
    ColorKey color;
    /// Linetype in upper case; "BYLAYER" when absent, empty or unreadable.
    std::string_view linetype = "BYLAYER";
    friend bool operator==(const Signature&, const Signature&) = default;
};

/// Four criteria; a criterion of no value does not restrict, an empty set matches nothing.
struct Condition {
    using Names = std::set<std::string, std::less<>>;
    std::optional<Names> types;
    /// Exact layer names.
    std::optional<Names> layers;
    /// Compared with the entity's own colour key, never resolved through the layer.
    std::optional<ColorKey> color;
    /// Compared without regard to case.
    std::optional<std::string> linetype;
    bool is_empty() const { return !types && !layers && !color && !linetype; }
};

/// What a list of signatures holds, each with its count.
struct Inventory {
    /// Most frequent first, ties by name.
    std::vector<std::pair<std::string, std::size_t>> types;
    /// By name.
    std::vector<std::pair<std::string, std::size_t>> layers;
    /// Colour numbers (BYLAYER first, then ascending), then true colours ascending.
    std::vector<std::pair<ColorKey, std::size_t>> colors;
    /// "BYLAYER" first, then by name.
    std::vector<std::pair<std::string, std::size_t>> linetypes;
    std::size_t total = 0;
};

/// ("INSERT", block name) for a block reference on any layer; (type, layer) otherwise.
using SimilarKey = std::pair<std::string, std::string>;
SimilarKey similar_key(const dxf::EntityPtr& entity);

/// The selectable entities of `entities`, in order, whose similar key is that
/// of a live example (the examples included); empty without such a key.
std::vector<dxf::EntityPtr> select_similar(const std::vector<dxf::EntityPtr>& entities,
                                           const std::vector<dxf::EntityPtr>& exemplars,
                                           const PickFilter& visible = {}, const std::set<std::string>& frozen = {});

Signature signature(const dxf::EntityPtr& entity);
/// The signatures of the selectable entities, in order.
std::vector<Signature> signatures(const std::vector<dxf::EntityPtr>& entities, const PickFilter& visible = {},
                                  const std::set<std::string>& frozen = {});

/// Type, layer, colour key, linetype: the first criterion that fails rejects.
bool signature_matches(const Signature& signature, const Condition& condition);
bool matches(const dxf::EntityPtr& entity, const Condition& condition);
std::size_t count_matches(const std::vector<Signature>& signatures, const Condition& condition);

/// The selectable entities that match, in order.
std::vector<dxf::EntityPtr> filter_entities(const std::vector<dxf::EntityPtr>& entities, const Condition& condition,
                                            const PickFilter& visible = {},
                                            const std::set<std::string>& frozen = {});

/// "add": current then the found ones not in it; "remove": current without
/// the found ones; anything else: the found ones.
std::vector<dxf::EntityPtr> combine(const std::vector<dxf::EntityPtr>& current,
                                    const std::vector<dxf::EntityPtr>& found, std::string_view how = HOW_NEW);

/// The selectable entities, in order, that are not selected.
std::vector<dxf::EntityPtr> invert(const std::vector<dxf::EntityPtr>& entities,
                                   const std::vector<dxf::EntityPtr>& selected, const PickFilter& visible = {},
                                   const std::set<std::string>& frozen = {});

/// The selectable entities, in order (select all passes the pick scope).
std::vector<dxf::EntityPtr> selectable_entities(const std::vector<dxf::EntityPtr>& entities,
                                                const PickFilter& visible = {},
                                                const std::set<std::string>& frozen = {});

Inventory inventory_of(const std::vector<Signature>& signatures);
Inventory inventory(const std::vector<dxf::EntityPtr>& entities, const PickFilter& visible = {},
                    const std::set<std::string>& frozen = {});

} // namespace pelmio
