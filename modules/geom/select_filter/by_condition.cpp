/*
 * Picks, counts and combines entities by their type, layer, colour and linetype. An entity first
 * passes SelectableRule, then SignatureReader reduces it to a Signature, which ConditionTest
 * judges or inventory_of tallies; select_similar compares type and layer, or block name, instead.
 * Each pass builds its own helper objects, whose memos remember answers by the address of a name,
 * so they are meant to live for one pass over entities that stay unchanged. combine and invert
 * work on entity identity, not on content.
 */
#include "modules/geom/select_filter/by_condition.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>

#include "core/base/log.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/model/attribs.h"
#include "modules/geom/select_filter/entity_reads.h"

namespace pelmio {
namespace {

using namespace select_filter_detail;

/// Verdicts and names keyed by where a text lives. Names of a drawing are
/// interned, so one pass meets a handful of addresses; a miss works the value
/// out again, and a collision only overwrites a slot, so the memo stays small
/// and exact even for texts that are not interned.
template <class Value, std::size_t N = 64>
class ViewMemo {
public:
    // The key is address and length, not characters, so an answer holds only while the memory
    // behind the view keeps its text. The returned reference is good until another call lands in
    // the same slot.
    template <class Compute>
    const Value& get(std::string_view a, std::string_view b, Compute&& compute) {
        // The low three address bits are dropped because they vary little between aligned texts,
        // and the factor on `a` keeps a pair and its swap from mixing alike.
        const auto mix = (reinterpret_cast<std::uintptr_t>(a.data()) >> 3) * 31u ^
                         (reinterpret_cast<std::uintptr_t>(b.data()) >> 3) ^ (a.size() << 7) ^ b.size();
        Slot& slot = _slots[(mix ^ (mix >> 11)) % N];
        // `compute` finishes before the slot is assigned, so if it throws the slot keeps its
        // former, still valid entry.
        if (!slot.used || !same(slot.a, a) || !same(slot.b, b)) slot = {a, b, compute(), true};
        return slot.value;
    }
    template <class Compute>
    const Value& get(std::string_view a, Compute&& compute) {
        return get(a, {}, std::forward<Compute>(compute));
    }

private:
    static bool same(std::string_view x, std::string_view y) { return x.data() == y.data() && x.size() == y.size(); }
    struct Slot {
        std::string_view a, b;
        Value value{};
        // Tells a fresh slot from a stored empty view; both have a null address and length 0.
        bool used = false;
    };
    std::array<Slot, N> _slots{};
};

std::string upper(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF. The text is changed byte by byte.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

/// A name that lives as long as the program.
std::string_view lasting(std::string_view name) { return *dxf::intern(name); }

/// Signatures of one pass: each distinct name is interned once.
class SignatureReader {
public:
    // A null entity gives a default signature. Layer and linetype are read in separate try blocks,
    // so failing to read one is logged and does not cost the other.
    Signature operator()(const dxf::EntityPtr& entity) {
        Signature sig;
        if (!entity) return sig;
        const std::string& type = entity->dxftype();
        // The memo hands out views, so the name is interned first and stays valid after the entity
        // is gone.
        sig.type = _types.get(type, [&] { return lasting(type); });
        try {
            if (const auto layer = entity->attribs().get_text(dxf::ATTR_LAYER))
                sig.layer = _names.get(*layer, [&] { return lasting(*layer); });
        } catch (const std::exception& e) {
            log_unreadable("layer", e);
        }
        sig.color = entity_color(entity);
        try {
            // An empty linetype leaves the default. The upper-cased text is a temporary and lives
            // on only through interning.
            if (const auto linetype = entity->attribs().get_text(dxf::ATTR_LINETYPE); linetype && !linetype->empty())
                sig.linetype = _linetypes.get(*linetype, [&] { return lasting(upper(*linetype)); });
        } catch (const std::exception& e) {
            log_unreadable("linetype", e);
        }
        return sig;
    }

private:
    ViewMemo<std::string_view> _types, _names, _linetypes;
};

/// `signature_matches` for a pass: each criterion's verdict on a name is worked out once.
class ConditionTest {
public:
    explicit ConditionTest(const Condition& condition)
        : _c(condition), _linetype(condition.linetype ? upper(*condition.linetype) : std::string()) {}

    // The criteria that are set must all hold, and one that is not set lets everything pass. A set
    // of types or layers that is present but empty matches nothing.
    bool operator()(const Signature& sig) {
        if (_c.types && !_types.get(sig.type, [&] { return _c.types->count(sig.type) != 0; })) return false;
        if (_c.layers && !_layers.get(sig.layer, [&] { return _c.layers->count(sig.layer) != 0; })) return false;
        if (_c.color && !(*_c.color == sig.color)) return false;
        // Both sides are upper-cased, so linetypes compare without regard to case; the condition's
        // side is prepared once in the constructor.
        if (_c.linetype && !_linetypes.get(sig.linetype, [&] { return upper(sig.linetype) == _linetype; }))
            return false;
        return true;
    }

private:
    // Held by reference: the condition must outlive the test.
    const Condition& _c;
    std::string _linetype;
    ViewMemo<bool> _types, _layers, _linetypes;
};

/// Counts per name; addresses first, then the text, so equal names at two
/// addresses share one count.
class NameTally {
public:
    void add(std::string_view name) {
        // The memo keeps a position rather than a pointer, because `_counts` may move as it grows.
        // If "WALL" appears at a second address, the memo misses but `_index` finds the same
        // position, and one count goes on.
        const std::size_t slot = _slot_of.get(name, [&] {
            const auto [it, fresh] = _index.try_emplace(std::string(name), _counts.size());
            if (fresh) _counts.emplace_back(std::string(name), 0);
            return it->second;
        });
        ++_counts[slot].second;
    }
    // Must be the last call: the counts are moved out while the memo and `_index` still hold
    // positions in them.
    std::vector<std::pair<std::string, std::size_t>> take() { return std::move(_counts); }

private:
    ViewMemo<std::size_t> _slot_of;
    std::unordered_map<std::string, std::size_t> _index;
    std::vector<std::pair<std::string, std::size_t>> _counts;
};

/// Whether the key of `entity` is among `keys`, worked out once per name pair.
class SimilarTest {
public:
    explicit SimilarTest(const std::set<SimilarKey>& keys) : _keys(keys) {
        // Noting whether any key is a block reference lets an INSERT be refused without reading
        // its name when none is.
        for (const SimilarKey& key : keys) _any_insert = _any_insert || key.first == "INSERT";
    }
    // Expects a non-null entity, so the selectable test has to run first. The choice of key here
    // must agree with similar_key, or an exemplar would not match itself.
    bool operator()(const dxf::EntityPtr& entity) {
        const std::string& type = entity->dxftype();
        if (type == "INSERT") {
            if (!_any_insert) return false;
            const std::string_view block = entity->get_text(dxf::keys::insert.NAME);
            return _blocks.get(block, [&] { return _keys.count({"INSERT", std::string(block)}) != 0; });
        }
        const std::string_view layer = entity->layer();
        return _pairs.get(type, layer, [&] { return _keys.count({type, std::string(layer)}) != 0; });
    }

private:
    const std::set<SimilarKey>& _keys;
    bool _any_insert = false;
    ViewMemo<bool> _blocks, _pairs;
};

/// Entity identities in one flat open-addressed table: no allocation per
/// entry, so a set of a million selected entities builds in a few milliseconds.
class IdentitySet {
public:
    // The table has at least twice the expected entries plus 16, rounded up to a power of two: 100
    // entries need 216 and get 256 slots. It does not grow, so no more than `expected` distinct
    // entities may go in; the free slots are what ends a search.
    explicit IdentitySet(std::size_t expected) {
        while ((std::size_t{1} << _bits) < expected * 2 + 16) ++_bits;
        _slots.assign(std::size_t{1} << _bits, nullptr);
    }
    explicit IdentitySet(const std::vector<dxf::EntityPtr>& entities) : IdentitySet(entities.size()) {
        for (const dxf::EntityPtr& e : entities) insert(e.get());
    }
    /// False when it was there already (or is null).
    bool insert(const dxf::Entity* e) {
        if (!e) return false;
        // Probing moves on slot by slot from the home position, and the mask wraps it round at the
        // end of the table.
        for (std::size_t i = home(e);; i = (i + 1) & mask()) {
            if (_slots[i] == e) return false;
            if (!_slots[i]) {
                _slots[i] = e;
                return true;
            }
        }
    }
    bool contains(const dxf::Entity* e) const {
        if (!e) return false;
        for (std::size_t i = home(e);; i = (i + 1) & mask()) {
            if (_slots[i] == e) return true;
            // Entries are not removed, so the first free slot proves the entity absent.
            if (!_slots[i]) return false;
        }
    }

private:
    std::size_t mask() const { return (std::size_t{1} << _bits) - 1; }
    std::size_t home(const dxf::Entity* e) const {
        // The product carries address differences into its high bits, and the shift keeps the top
        // `_bits` of them, which is an index within the table.
        return static_cast<std::size_t>((reinterpret_cast<std::uint64_t>(e) * 0x9E3779B97F4A7C15ull) >> (64 - _bits));
    }
    unsigned _bits = 4;
    std::vector<const dxf::Entity*> _slots;
};

// Sorts ACI colours before the others and 256 ahead of the other ACI values: 256, 0, 1, 2 and so
// on. Comparing 256 with itself gives false, as the map's strict ordering needs.
bool aci_before(const ColorKey& a, const ColorKey& b) {
    if (a.kind != b.kind) return a.kind == ColorKey::Kind::Aci;
    if (a.kind == ColorKey::Kind::Aci && (a.value == 256 || b.value == 256)) return a.value == 256 && b.value != 256;
    return a.value < b.value;
}

} // namespace

struct SelectableRule::Memo {
    ViewMemo<bool> layers;
};

// Hidden handles are turned into numbers once here, so testing an entity needs a number lookup and
// no text.
SelectableRule::SelectableRule(const PickFilter& visible, const std::set<std::string>& frozen)
    : _visible(visible), _frozen(frozen), _memo(std::make_unique<Memo>()) {
    // A hidden text that is not the exact spelling of a handle matches no entity.
    for (const std::string& text : visible.hidden())
        if (const auto h = dxf::parse_handle(text); h && dxf::handle_hex(*h) == text) _hidden.insert(*h);
}

// Defined where Memo is complete, which destroying it through its unique pointer requires.
SelectableRule::~SelectableRule() = default;

bool SelectableRule::operator()(const dxf::EntityPtr& entity) {
    if (!entity || !entity->is_alive()) return false;
    std::string_view layer;
    try {
        layer = entity->layer();
    } catch (const std::exception& e) {
        log_unreadable("layer", e);
        // An entity whose layer cannot be read is not selectable, since it could lie on a frozen
        // one.
        return false;
    }
    const bool layer_ok = _memo->layers.get(layer, [&] {
        // A filter that tests false lets every layer through, but a frozen layer is refused either
        // way.
        return (!_visible || _visible.contains(layer)) && !_frozen.count(std::string(layer));
    });
    if (!layer_ok) return false;
    // An entity with handle value 0 cannot be named by the hidden list and passes.
    return _hidden.empty() || !entity->handle_value() || !_hidden.count(entity->handle_value());
}

// Block references are alike by block name whatever their layer, other entities by type and layer
// together: a LINE on layer A is not similar to a LINE on layer B.
SimilarKey similar_key(const dxf::EntityPtr& entity) {
    if (const auto block = block_name(entity)) return {"INSERT", *block};
    return {entity_type(entity), entity_layer(entity)};
}

std::vector<dxf::EntityPtr> select_similar(const std::vector<dxf::EntityPtr>& entities,
                                           const std::vector<dxf::EntityPtr>& exemplars, const PickFilter& visible,
                                           const std::set<std::string>& frozen) {
    std::set<SimilarKey> keys;
    for (const dxf::EntityPtr& example : exemplars) {
        // Null and erased exemplars add no key, and one that cannot be read is logged and skipped,
        // so the rest still count.
        if (!example || !example->is_alive()) continue;
        try {
            keys.insert(similar_key(example));
        } catch (const std::exception& e) {
            log_unreadable("kind", e);
        }
    }
    std::vector<dxf::EntityPtr> out;
    if (keys.empty()) return out;
    SelectableRule selectable(visible, frozen);
    SimilarTest similar(keys);
    // The order matters: `selectable` turns away null entities before `similar` dereferences them.
    // The result keeps the order of `entities`.
    for (const dxf::EntityPtr& e : entities)
        if (selectable(e) && similar(e)) out.push_back(e);
    return out;
}

Signature signature(const dxf::EntityPtr& entity) { return SignatureReader{}(entity); }

std::vector<Signature> signatures(const std::vector<dxf::EntityPtr>& entities, const PickFilter& visible,
                                  const std::set<std::string>& frozen) {
    std::vector<Signature> out;
    out.reserve(entities.size());
    SelectableRule selectable(visible, frozen);
    SignatureReader read;
    for (const dxf::EntityPtr& e : entities)
        if (selectable(e)) out.push_back(read(e));
    return out;
}

// Builds a test for a single verdict; passes over many signatures keep one ConditionTest so its
// memos pay off.
bool signature_matches(const Signature& signature, const Condition& condition) {
    return ConditionTest(condition)(signature);
}

bool matches(const dxf::EntityPtr& entity, const Condition& condition) {
    return signature_matches(signature(entity), condition);
}

std::size_t count_matches(const std::vector<Signature>& signatures, const Condition& condition) {
    if (condition.is_empty()) return signatures.size();
    ConditionTest test(condition);
    // std::count_if takes its predicate by value; std::ref avoids copying the memos and fills the
    // ones in `test`.
    return static_cast<std::size_t>(std::count_if(signatures.begin(), signatures.end(), std::ref(test)));
}

std::vector<dxf::EntityPtr> filter_entities(const std::vector<dxf::EntityPtr>& entities, const Condition& condition,
                                            const PickFilter& visible, const std::set<std::string>& frozen) {
    std::vector<dxf::EntityPtr> out;
    SelectableRule selectable(visible, frozen);
    SignatureReader read;
    ConditionTest test(condition);
    // The signature is read only for entities that are selectable.
    for (const dxf::EntityPtr& e : entities)
        if (selectable(e) && test(read(e))) out.push_back(e);
    return out;
}

std::vector<dxf::EntityPtr> combine(const std::vector<dxf::EntityPtr>& current,
                                    const std::vector<dxf::EntityPtr>& found, std::string_view how) {
    if (how == HOW_ADD) {
        IdentitySet have(current.size() + found.size());
        for (const dxf::EntityPtr& e : current) have.insert(e.get());
        std::vector<dxf::EntityPtr> out = current;
        // insert is false for null and for entities seen before, also within `found`: [A, B] with
        // [B, C, C] gives [A, B, C].
        for (const dxf::EntityPtr& e : found)
            if (have.insert(e.get())) out.push_back(e);
        return out;
    }
    if (how == HOW_REMOVE) {
        const IdentitySet drop(found);
        std::vector<dxf::EntityPtr> out;
        out.reserve(current.size());
        for (const dxf::EntityPtr& e : current)
            if (!drop.contains(e.get())) out.push_back(e);
        return out;
    }
    // Any other value of `how` replaces the current selection.
    return found;
}

std::vector<dxf::EntityPtr> invert(const std::vector<dxf::EntityPtr>& entities,
                                   const std::vector<dxf::EntityPtr>& selected, const PickFilter& visible,
                                   const std::set<std::string>& frozen) {
    SelectableRule selectable(visible, frozen);
    std::vector<dxf::EntityPtr> out;
    // The sizes are unsigned, so the comparison keeps a selection longer than the list from
    // wrapping to a huge reservation.
    out.reserve(entities.size() > selected.size() ? entities.size() - selected.size() : 0);
    // A selection made by select all or by a pass like this one lies in stored
    // order: then walking both lists side by side needs no set of a million
    // entries. Whether it does is told by comparing addresses alone, before
    // any entity is read.
    std::size_t next = 0;
    // `next` reaches the end only if the selection appears within `entities` in the same order.
    // For [A, B, C, D], the selection [B, D] gets to 2, while [D, B] stops at 1 and goes to the
    // set below.
    for (const dxf::EntityPtr& e : entities)
        if (next < selected.size() && selected[next] == e) ++next;
    if (next == selected.size() && std::adjacent_find(selected.begin(), selected.end()) == selected.end()) {
        next = 0;
        // Repeats the same matching, so every selected entity is met and skipped without being
        // read.
        for (const dxf::EntityPtr& e : entities) {
            if (next < selected.size() && selected[next] == e) {
                ++next;
                continue;
            }
            if (selectable(e)) out.push_back(e);
        }
        return out;
    }
    const IdentitySet chosen(selected);
    // A null entity is never in the set, so it is `selectable` that drops it.
    for (const dxf::EntityPtr& e : entities)
        if (!chosen.contains(e.get()) && selectable(e)) out.push_back(e);
    return out;
}

std::vector<dxf::EntityPtr> selectable_entities(const std::vector<dxf::EntityPtr>& entities,
                                                const PickFilter& visible, const std::set<std::string>& frozen) {
    SelectableRule selectable(visible, frozen);
    std::vector<dxf::EntityPtr> out;
    out.reserve(entities.size());
    for (const dxf::EntityPtr& e : entities)
        if (selectable(e)) out.push_back(e);
    return out;
}

Inventory inventory_of(const std::vector<Signature>& signatures) {
    NameTally types, layers, linetypes;
    // One counter for each ACI value from 0 to 256 spares a map lookup per signature. Other kinds,
    // and ACI values above 256, go to the map.
    std::array<std::size_t, 257> aci{};
    std::map<ColorKey, std::size_t, decltype(&aci_before)> other(&aci_before);
    for (const Signature& sig : signatures) {
        types.add(sig.type);
        layers.add(sig.layer);
        linetypes.add(sig.linetype);
        if (sig.color.kind == ColorKey::Kind::Aci && sig.color.value <= 256) ++aci[sig.color.value];
        else ++other[sig.color];
    }
    // Only values that occur enter the map, whose ordering then gives `inv.colors` its sequence.
    for (std::uint32_t v = 0; v <= 256; ++v)
        if (aci[v]) other[{ColorKey::Kind::Aci, v}] = aci[v];

    Inventory inv;
    inv.total = signatures.size();
    inv.types = types.take();
    std::sort(inv.types.begin(), inv.types.end(),
              [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : a.first < b.first; });
    inv.layers = layers.take();
    // The tally holds each name once, so the pairs are ordered by name and the counts do not
    // decide.
    std::sort(inv.layers.begin(), inv.layers.end());
    inv.colors.assign(other.begin(), other.end());
    inv.linetypes = linetypes.take();
    std::sort(inv.linetypes.begin(), inv.linetypes.end(), [](const auto& a, const auto& b) {
        // Puts BYLAYER ahead of all other linetypes; when both or neither are BYLAYER, the names
        // decide.
        if ((a.first == "BYLAYER") != (b.first == "BYLAYER")) return a.first == "BYLAYER";
        return a.first < b.first;
    });
    return inv;
}

Inventory inventory(const std::vector<dxf::EntityPtr>& entities, const PickFilter& visible,
                    const std::set<std::string>& frozen) {
    return inventory_of(signatures(entities, visible, frozen));
}

} // namespace pelmio
