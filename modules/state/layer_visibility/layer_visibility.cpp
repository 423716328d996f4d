/*
 * Works out which layers of a drawing are shown, from its LAYER table and from name lists given by
 * the caller. Names are compared by their folded key, with an empty name standing for layer "0".
 * ShownLayers is a handle to shared constant data, built from names and hidden names by as_shown
 * and doc_visible_layers. LayerTableMemo keeps the table's facts between calls and counts a
 * revision when they change, while extra_names finds layers that entities use but the table lacks.
 * Rows and entities that throw while being read are logged and skipped.
 */
#include "modules/state/layer_visibility/layer_visibility.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/base/log.h"
#include "dxf/document/document.h"
#include "dxf/document/tables.h"
#include "dxf/named/table_rows.h"

namespace pelmio {
namespace {

std::string row_name(const dxf::TableRow& row) {
    std::string name = row.name();
    return name.empty() ? std::string("0") : name;
}

/// The rows of the LAYER table, leaving out entries that cannot be read.
template <typename F>
void for_each_layer(const dxf::Document& doc, F&& f) {
    // The try block sits inside the loop, so one bad row costs only itself. The callbacks below
    // add their result as the last step, so a row that throws leaves nothing half added.
    const dxf::Table* table = doc.find_table("LAYER");
    if (!table) return;
    for (const dxf::RowPtr& row : *table) {
        if (!row) continue;
        try {
            f(*row);
        } catch (const std::exception&) {
            log_caught("layers", "a layer entry could not be read and is left out");
        }
    }
}

} // namespace

std::string key(std::string_view name) { return dxf::name_key(name.empty() ? std::string_view("0") : name); }

// Default objects share one empty Data, so `_data` is not null and creating them allocates nothing
// after the first.
ShownLayers::ShownLayers() {
    static const std::shared_ptr<const Data> none = std::make_shared<const Data>();
    _data = none;
}

// Hidden names are matched by key, but repeats are dropped by exact text: the same spelling twice
// is listed once, while two spellings of one key both stay. `seen` holds views into `names`, which
// outlives it.
ShownLayers::ShownLayers(const std::vector<std::string>& names, const std::vector<std::string>& hidden) {
    auto data = std::make_shared<Data>();
    for (const std::string& h : hidden) data->hidden_keys.insert(key(h));
    std::unordered_set<std::string_view> seen;
    seen.reserve(names.size());
    data->names.reserve(names.size());
    for (const std::string& n : names)
        if (!data->hidden_keys.count(key(n)) && seen.insert(n).second) data->names.push_back(n);
    _data = std::move(data);
}

// Takes both parts as they are: the keys must already be folded with key(), and the names must
// already leave out the hidden layers, as nothing is filtered here.
ShownLayers ShownLayers::from_keys(std::vector<std::string> names, std::unordered_set<std::string> hidden_keys) {
    ShownLayers out;
    out._data = std::make_shared<const Data>(Data{std::move(names), std::move(hidden_keys)});
    return out;
}

namespace {

/// The frozen bit of a layer's flags (70).
constexpr std::int64_t FROZEN_FLAG = 1;

/// An integer attribute as the layer rows read it: a finite real counts by
/// its whole part, anything else as absent.
std::int64_t row_int(const dxf::TableRow& row, dxf::AttrIndex index, std::int64_t fallback) {
    // 7.9 counts as 7; an absent, infinite or NaN value gives the fallback.
    const std::optional<double> v = row.attribs().get_double(index);
    return v && std::isfinite(*v) ? static_cast<std::int64_t>(*v) : fallback;
}

} // namespace

// Brings the kept list in line with the table by overwriting it in place, and returns a pointer
// into the memo that the next call may change. Callers can compare the revision instead of the
// list. Without a table the result is null, and both the list and the revision stay as they were.
const std::vector<LayerFacts>* LayerTableMemo::facts(const dxf::Document& doc) {
    const dxf::Table* table = doc.find_table("LAYER");
    if (!table) return nullptr;
    // Asked on every pick and redraw: the flags and the colour are read at
    // their places in the row, not looked up by name row by row.
    std::size_t n = 0;
    bool changed = false;
    for (const dxf::RowPtr& row : *table) {
        if (!row) continue;
        // Attribute positions belong to a schema, so they are looked up again only when a row has
        // a different one from the row before.
        if (&row->schema() != _schema) {
            _schema = &row->schema();
            _is_layer = row->dxftype() == "LAYER";
            _flags = _schema->index_of("flags");
            _color = _schema->index_of("color");
        }
        if (!_is_layer) {
            log_caught("layers", "a layer entry could not be read and is left out");
            continue;
        }
        std::string_view name = row->attribs().get_text(0).value_or("");
        if (name.empty()) name = "0";
        // `n` is the place of the next readable row, so skipped rows leave no gap in the list.
        if (n == _facts.size()) {
            _facts.emplace_back();
            changed = true;
        }
        LayerFacts& f = _facts[n];
        // The key is folded again only when the name at this place has changed, which keeps an
        // unchanged table cheap.
        if (f.name != name) {
            f.name.assign(name);
            f.key = key(name);
            changed = true;
        }
        const bool frozen = (row_int(*row, _flags, 0) & FROZEN_FLAG) != 0;
        // A negative colour number marks a layer that is off; an absent one counts as 7 and so as
        // on.
        const bool off = row_int(*row, _color, 7) < 0;
        if (f.frozen != frozen || f.off != off) {
            f.frozen = frozen;
            f.off = off;
            changed = true;
        }
        ++n;
    }
    // Drops the facts left over when the table has shrunk: with five kept and four rows read, the
    // last one goes.
    if (_facts.size() != n) {
        _facts.resize(n);
        changed = true;
    }
    // One step per call however many rows differ, and none when all are the same.
    if (changed) ++_revision;
    return &_facts;
}

std::unordered_set<std::string> table_keys(const dxf::Document& doc) {
    std::unordered_set<std::string> keys;
    for_each_layer(doc, [&](const dxf::TableRow& row) { keys.insert(key(row_name(row))); });
    return keys;
}

std::vector<std::string> table_names(const dxf::Document& doc) {
    std::vector<std::string> out;
    for_each_layer(doc, [&](const dxf::TableRow& row) { out.push_back(row_name(row)); });
    return out;
}

std::vector<std::string> frozen_names(const dxf::Document& doc) {
    std::vector<std::string> out;
    for_each_layer(doc, [&](dxf::TableRow& row) {
        if (dxf::Layer(row).is_frozen()) out.push_back(row_name(row));
    });
    return out;
}

std::vector<std::string> hidden_at_open(const dxf::Document& doc) {
    std::vector<std::string> out;
    for_each_layer(doc, [&](dxf::TableRow& row) {
        const dxf::Layer layer(row);
        // Off layers count as hidden here, unlike in frozen_names.
        if (layer.is_frozen() || !layer.is_on()) out.push_back(row_name(row));
    });
    return out;
}

// Maps each key to the first spelling met, since emplace does not replace, so earlier layouts
// decide how a name is written.
std::map<std::string, std::string> used_names(const std::vector<dxf::LayoutPtr>& layouts) {
    std::map<std::string, std::string> out;
    for (const dxf::LayoutPtr& layout : layouts) {
        if (!layout) continue;
        try {
            std::string last_stored;
            bool have_last = false;
            for (const dxf::EntityPtr& e : layout->space()) {
                if (!e) continue;
                try {
                    const std::string_view stored = e->layer();
                    // Entities often follow one another on the same layer, and such a run is
                    // folded once. `have_last` is needed because `last_stored` starts empty:
                    // without it, a first entity with an empty layer name would be skipped and "0"
                    // missed.
                    if (have_last && stored == last_stored) continue; // same name: no folding needed
                    last_stored.assign(stored);
                    have_last = true;
                    out.emplace(key(stored), stored.empty() ? std::string("0") : std::string(stored));
                } catch (const std::exception&) {
                    log_caught("layers", "the layer of an entity could not be read");
                }
            }
        } catch (const std::exception&) {
            // Names already gathered from this layout are kept; only the rest of its entities is
            // given up.
            log_caught("layers", "the entities of layout " + layout->name() + " could not be walked for layer names");
        }
    }
    return out;
}

std::vector<std::string> extra_names(const dxf::Document& doc, const std::vector<std::string>* known) {
    std::vector<dxf::LayoutPtr> layouts;
    try {
        layouts = doc.layouts().in_tab_order();
    } catch (const std::exception&) {
        log_caught("layers", "the layouts could not be listed for layer names outside the table");
        return {};
    }
    std::unordered_set<std::string> have = table_keys(doc);
    if (known)
        for (const std::string& n : *known) have.insert(key(n));
    std::vector<std::string> out;
    for (const auto& [k, written] : used_names(layouts))
        if (!have.count(k)) out.push_back(written);
    // used_names is ordered by folded key, so the written spellings need their own sort.
    std::sort(out.begin(), out.end());
    return out;
}

// No choice at all gives nullopt, a ready set is passed through, and a list of names is turned
// into a set against the table.
std::optional<ShownLayers> as_shown(const dxf::Document& doc, const ShownInput& visible) {
    if (std::holds_alternative<std::monostate>(visible)) return std::nullopt;
    if (const auto* set = std::get_if<ShownLayers>(&visible)) return *set;
    std::unordered_set<std::string> wanted;
    for (const std::string& n : std::get<std::vector<std::string>>(visible)) wanted.insert(key(n));
    const std::vector<std::string> names = table_names(doc);
    // Frozen layers stay hidden even when asked for: with A, B and C in the table, B frozen and A
    // and B wanted, only A is shown. Whether a layer is off is not looked at here, since the list
    // decides that.
    std::vector<std::string> hidden = frozen_names(doc);
    for (const std::string& n : names)
        if (!wanted.count(key(n))) hidden.push_back(n);
    return ShownLayers(names, hidden);
}

ShownLayers doc_visible_layers(const dxf::Document& doc) { return ShownLayers(table_names(doc), hidden_at_open(doc)); }

} // namespace pelmio
