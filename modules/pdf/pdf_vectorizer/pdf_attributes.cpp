// The attribute take-over, written as a journal of changes: every entity
// attribute, layer and linetype it touches is noted before it changes, and
// unless the whole take-over gets through, the journal puts everything back
// newest first. A take-over that failed half-way would otherwise save a
// drawing half on PDF layers while the summary tells the user the entities
// stayed where they were.
#include "modules/pdf/pdf_vectorizer/pdf_attributes.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/base/log.h"
#include "dxf/document/tables.h"
#include "dxf/named/table_rows.h"

namespace pelmio::pdf_vectorizer {
namespace {

constexpr const char* TAG = "pdf_vectorizer";

/// Every change of one take-over, to be taken back unless it commits.
class Journal {
public:
    /// `entity_steps`: about how many entity changes to expect, so that a
    /// take-over of a large page does not grow its journal piece by piece.
    Journal(dxf::Document& doc, std::size_t entity_steps) : _doc(doc) { _entity_steps.reserve(entity_steps); }
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    ~Journal() {
        if (!_committed) rollback();
    }

    void set_text(dxf::Entity& e, dxf::CommonAttr attr, std::string_view value) {
        note(e, attr);
        e.attribs().set_text(attr, value, dxf::AttrType::Name);
    }
    /// Puts the entity on `layer`, its layer so far `was` already read.
    void set_layer(dxf::Entity& e, std::string_view layer, std::string_view was) {
        _entity_steps.push_back(EntityStep{&e, dxf::ATTR_LAYER, true, 0, was});
        e.attribs().set_text(dxf::ATTR_LAYER, layer, dxf::AttrType::Name);
    }
    void set_int(dxf::Entity& e, dxf::CommonAttr attr, std::int64_t value) {
        note(e, attr);
        e.attribs().set_int(attr, value);
    }
    void layer_made(const std::string& name) { _table_steps.push_back({Step::made_layer, name, nullptr, 0, {}}); }
    void linetype_made(const std::string& name) { _table_steps.push_back({Step::made_linetype, name, nullptr, 0, {}}); }
    /// Notes the layer's lineweight before it changes.
    void layer_lineweight(const dxf::RowPtr& row) {
        _table_steps.push_back({Step::layer_lineweight, row->name(), row, 0, row->get("lineweight")});
    }
    /// Takes a layer out of the table, kept whole until the take-over commits.
    void remove_layer(const dxf::RowPtr& row) {
        dxf::Table& layers = _doc.layers();
        _table_steps.push_back({Step::removed_layer, row->name(), row, 0, {}});
        const dxf::Handle handle = row->handle_value();
        _table_steps.back().index = layers.remove_row(row);
        _doc.entitydb().remove_handle(handle);
    }

    void commit() {
        _committed = true;
        for (const TableStep& step : _table_steps)
            if (step.kind == Step::removed_layer) step.row->destroy();
    }

private:
    enum class Step { made_layer, made_linetype, layer_lineweight, removed_layer };
    struct TableStep {
        Step kind;
        std::string name;
        dxf::RowPtr row;
        std::ptrdiff_t index = 0;
        std::optional<dxf::DxfValue> before;
    };
    /// One attribute as it was. Layer and linetype names are kept as views:
    /// the drawing stores each name once for the life of the program, so the
    /// view outlives the entity's change.
    struct EntityStep {
        dxf::Entity* entity;
        dxf::CommonAttr attr;
        bool had = false;
        std::int64_t int_before = 0;
        std::string_view text_before;
    };

    void note(dxf::Entity& e, dxf::CommonAttr attr) {
        const dxf::AttribStore& a = e.attribs();
        EntityStep& step = _entity_steps.emplace_back(EntityStep{&e, attr, false, 0, {}});
        if (attr == dxf::ATTR_LAYER || attr == dxf::ATTR_LINETYPE) {
            if (const std::optional<std::string_view> text = a.get_text(attr)) {
                step.had = true;
                step.text_before = *text;
            }
        } else if (const std::optional<std::int64_t> value = a.get_int(attr)) {
            step.had = true;
            step.int_before = *value;
        }
    }

    void rollback() noexcept {
        for (auto it = _table_steps.rbegin(); it != _table_steps.rend(); ++it) {
            try {
                switch (it->kind) {
                case Step::made_layer:
                    if (_doc.layers().has(it->name)) _doc.layers().remove(it->name);
                    break;
                case Step::made_linetype:
                    if (_doc.linetypes().has(it->name)) _doc.linetypes().remove(it->name);
                    break;
                case Step::layer_lineweight:
                    if (it->before) it->row->set("lineweight", *it->before);
                    else it->row->discard("lineweight");
                    break;
                case Step::removed_layer:
                    _doc.entitydb().readd(it->row);
                    _doc.layers().put_back(it->row, static_cast<std::size_t>(std::max<std::ptrdiff_t>(it->index, 0)));
                    break;
                }
            } catch (const std::exception&) {
                log_caught(TAG, "taking back the take-over's change of " + it->name);
            }
        }
        for (auto it = _entity_steps.rbegin(); it != _entity_steps.rend(); ++it) {
            dxf::AttribStore& a = it->entity->attribs();
            const bool text = it->attr == dxf::ATTR_LAYER || it->attr == dxf::ATTR_LINETYPE;
            if (!it->had) a.discard(it->attr);
            else if (text) a.set_text(it->attr, it->text_before, dxf::AttrType::Name);
            else a.set_int(it->attr, it->int_before);
        }
    }

    dxf::Document& _doc;
    bool _committed = false;
    std::vector<TableStep> _table_steps;
    std::vector<EntityStep> _entity_steps;
};

bool alive(const dxf::EntityPtr& e) { return e && e->is_alive(); }

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

/// The DXF layer of each raw PDF layer name, asked of the namer once per
/// distinct spelling: a page repeats a handful of names over thousands of paths.
class LayerLookup {
public:
    explicit LayerLookup(pdf_layers::LayerNamer& namer) : _namer(namer) {}
    /// The index of the DXF layer among the namer's names, or -1 for no usable name.
    int of(const std::string& raw) {
        // paths of one layer mostly follow each other
        if (_last && *_last == raw) return _last_index;
        _last = &raw;
        _last_index = find(raw);
        return _last_index;
    }

private:
    int find(const std::string& raw) {
        auto [it, added] = _by_raw.try_emplace(raw, -1);
        if (!added) return it->second;
        const std::optional<std::string> name = _namer.name_for(raw);
        if (!name) return -1;
        const auto& made = _namer.names();
        for (std::size_t i = made.size(); i-- > 0;)
            if (made[i] == *name) return it->second = static_cast<int>(i);
        return -1;
    }

    pdf_layers::LayerNamer& _namer;
    std::unordered_map<std::string, int> _by_raw;
    const std::string* _last = nullptr;
    int _last_index = -1;
};

/// The DXF lineweight of each stroke width, worked out once per width: a
/// page draws with a handful of widths, but paths of different widths
/// follow each other, so remembering only the last one misses on most.
class LineweightOf {
public:
    int operator()(double width_mm) {
        for (const auto& [width, weight] : _known)
            if (width == width_mm) return weight;
        const int weight = pdf_layers::nearest_lineweight(width_mm);
        if (_known.size() < MAX_KNOWN) _known.emplace_back(width_mm, weight);
        return weight;
    }

private:
    static constexpr std::size_t MAX_KNOWN = 16;  ///< past these, a width is worked out each time
    std::vector<std::pair<double, int>> _known;
};

} // namespace

nlohmann::json apply_pdf_attributes(dxf::Document& doc, const std::vector<GeometryItem>& geometry,
                                    const std::vector<LayeredText>& texts, const std::vector<LayeredHatch>& hatches,
                                    const pdf_layers::InheritFlags& options, double units_per_pt,
                                    const TakeOverCheckpoint& checkpoint) {
    const auto reached = [&checkpoint](std::string_view step) {
        if (checkpoint) checkpoint(step);
    };
    nlohmann::json stats = nlohmann::json::object();
    const std::size_t per_entity = (options.use_pdf_layers ? 2 : 0) + (options.keep_dashes ? 1 : 0) +
                                   (options.keep_lineweights ? 1 : 0);
    Journal journal(doc, per_entity * (geometry.size() + texts.size() + hatches.size()));
    // the PDF layer each geometry item went to, -1 when none: those keep a
    // lineweight of their own, and their layer need not be read again
    std::vector<int> moved_to(geometry.size(), -1);
    LineweightOf lineweight_of;
    // Whether each geometry item is still in the drawing, asked once: the
    // entities lie far apart in memory, and each step that asks again pays a
    // cache miss per entity. Nothing here takes an entity out of the drawing.
    std::vector<signed char> known_alive(geometry.size(), -1);
    const auto live = [&](std::size_t i) {
        signed char& known = known_alive[i];
        if (known < 0) known = alive(geometry[i].entity) ? 1 : 0;
        return known == 1;
    };
    std::vector<std::string> pdf_names;

    if (options.use_pdf_layers) {
        std::vector<std::string> taken;
        for (const dxf::RowPtr& row : doc.layers()) taken.push_back(row->name());
        pdf_layers::LayerNamer namer(taken);
        LayerLookup lookup(namer);
        std::vector<Tally<std::int64_t>> line_colours, fill_colours;
        // the layers entities left, by the address of their stored name
        std::unordered_map<const char*, std::string_view> old_layers;
        long long entities = 0, unusable = 0;
        const auto move = [&](dxf::Entity& e, const std::string& raw) -> int {
            const int index = lookup.of(raw);
            if (index < 0) {
                ++unusable;
                return -1;
            }
            const std::string& name = namer.names()[static_cast<std::size_t>(index)];
            const std::optional<std::string_view> had = e.attribs().get_text(dxf::ATTR_LAYER);
            const std::string_view was = had.value_or("0");
            old_layers.try_emplace(was.data(), was);
            if (had) journal.set_layer(e, name, was);
            else journal.set_text(e, dxf::ATTR_LAYER, name);
            ++entities;
            if (line_colours.size() <= static_cast<std::size_t>(index)) {
                line_colours.resize(static_cast<std::size_t>(index) + 1);
                fill_colours.resize(static_cast<std::size_t>(index) + 1);
            }
            return index;
        };
        // An entity moved onto a PDF layer always keeps a lineweight of its
        // own: it is given here, while the entity is at hand, instead of in a
        // later pass that would fetch every entity from memory again.
        for (std::size_t i = 0; i < geometry.size(); ++i) {
            const GeometryItem& g = geometry[i];
            if (!g.triple.pdf_layer || !live(i)) continue;
            const int index = move(*g.entity, *g.triple.pdf_layer);
            if (index < 0) continue;
            moved_to[i] = index;
            if (auto rgb = g.entity->attribs().get_int(dxf::ATTR_TRUE_COLOR))
                line_colours[static_cast<std::size_t>(index)].add(*rgb);
            if (options.keep_lineweights && g.triple.width_mm)
                journal.set_int(*g.entity, dxf::ATTR_LINEWEIGHT, lineweight_of(*g.triple.width_mm));
        }
        for (const LayeredHatch& h : hatches) {
            if (!alive(h.entity) || h.ocg.empty()) continue;
            const int index = move(*h.entity, h.ocg);
            if (index < 0) continue;
            if (auto rgb = h.entity->attribs().get_int(dxf::ATTR_TRUE_COLOR))
                fill_colours[static_cast<std::size_t>(index)].add(*rgb);
        }
        for (const LayeredText& t : texts) {
            if (!alive(t.entity) || t.ocg.empty()) continue;
            if (move(*t.entity, t.ocg) >= 0) journal.set_int(*t.entity, dxf::ATTR_COLOR, 7);
        }
        reached("layers");
        const std::vector<std::string>& made = namer.names();
        for (std::size_t i = 0; i < made.size(); ++i) {
            if (doc.layers().has(made[i])) continue;
            dxf::Layer layer(doc.layers().add(made[i]));
            journal.layer_made(made[i]);
            std::optional<std::int64_t> colour;
            if (i < line_colours.size()) colour = most_common(line_colours[i]);
            if (!colour && i < fill_colours.size()) colour = most_common(fill_colours[i]);
            if (colour) layer.set_true_color(*colour);
        }
        long long removed = 0;
        if (entities > 0) {
            // the layers model space still uses: each name is stored once, so
            // entities are told apart by the address of their layer name and
            // each distinct name is folded once
            std::unordered_map<const char*, std::string_view> spellings;
            for (const dxf::EntityPtr& e : doc.modelspace()) {
                const std::string_view layer = e->layer();
                spellings.try_emplace(layer.data(), layer);
            }
            std::unordered_set<std::string> used;
            for (const auto& [address, name] : spellings) used.insert(dxf::name_key(name));
            std::set<std::string> left;
            for (const auto& [address, name] : old_layers) left.emplace(name);
            for (const std::string& old : left) {
                const std::string up = upper(old);
                if (up == "PDF_TEXT" || used.count(dxf::name_key(old)) || !up.starts_with("PDF_") ||
                    !pdf_layers::is_reserved_layer_name(old))
                    continue;
                try {
                    const dxf::RowPtr row = doc.layers().find(old);
                    if (!row) continue;
                    journal.remove_layer(row);
                    ++removed;
                } catch (const std::exception&) {
                    log_caught(TAG, "the emptied layer " + old + " stays");
                }
            }
        }
        reached("layer_removal");
        pdf_names = made;
        stats["pdf_layers"] = made.size();
        stats["pdf_layer_names"] = made;
        stats["pdf_layer_entities"] = entities;
        stats["pdf_layer_unusable_names"] = unusable;
        stats["pdf_layer_empty_removed"] = removed;
    }

    if (options.keep_dashes) {
        std::map<pdf_layers::DashPattern, std::string> names;
        std::unordered_set<std::string> seen;
        long long dashed = 0;
        for (std::size_t i = 0; i < geometry.size(); ++i) {
            const GeometryItem& g = geometry[i];
            if (!g.triple.dashes || !live(i)) continue;
            const pdf_layers::DashPattern& pattern = *g.triple.dashes;
            auto [it, added] = names.try_emplace(pattern);
            if (added) {
                it->second = pdf_layers::dash_linetype_name(pattern);
                if (seen.insert(it->second).second && !doc.linetypes().has(it->second)) {
                    dxf::add_linetype(doc, it->second, pdf_layers::dash_pattern(pattern, units_per_pt),
                                      pdf_layers::dash_description(pattern));
                    journal.linetype_made(it->second);
                }
            }
            journal.set_text(*g.entity, dxf::ATTR_LINETYPE, it->second);
            ++dashed;
        }
        reached("dashes");
        stats["dash_linetypes"] = seen.size();
        stats["dash_entities"] = dashed;
    }

    if (options.keep_lineweights) {
        // each entity's lineweight, tallied under the layer it is on now
        std::unordered_map<std::string, std::size_t> layer_index;
        // entities share each layer name's one stored copy, so its address
        // finds the layer without hashing the name again
        std::unordered_map<const char*, std::size_t> by_address;
        std::vector<std::string> layer_names;
        std::vector<Tally<int>> tallies;
        std::vector<int> weight(geometry.size(), -1);
        std::vector<std::size_t> on_layer(geometry.size(), 0);
        for (std::size_t i = 0; i < geometry.size(); ++i) {
            const GeometryItem& g = geometry[i];
            if (!g.triple.width_mm || !live(i)) continue;
            weight[i] = lineweight_of(*g.triple.width_mm);
            const int to = moved_to[i];
            const std::string_view layer =
                to >= 0 ? std::string_view(pdf_names[static_cast<std::size_t>(to)]) : g.entity->layer();
            auto [known, fresh] = by_address.try_emplace(layer.data(), 0);
            if (fresh) {
                auto [it, added] = layer_index.try_emplace(std::string(layer), layer_names.size());
                if (added) {
                    layer_names.push_back(it->first);
                    tallies.emplace_back();
                }
                known->second = it->second;
            }
            on_layer[i] = known->second;
            tallies[known->second].add(weight[i]);
        }
        std::vector<std::optional<int>> layer_weight(layer_names.size());
        long long layers_given = 0;
        for (std::size_t k = 0; k < layer_names.size(); ++k) {
            const std::optional<int> common = most_common(tallies[k]);
            const dxf::RowPtr row = doc.layers().find(layer_names[k]);
            if (!common || !row) continue;
            journal.layer_lineweight(row);
            try {
                dxf::Layer(row).set_lineweight(*common);
                layer_weight[k] = common;
                ++layers_given;
            } catch (const std::exception&) {
                log_caught(TAG, "the layer " + layer_names[k] + " keeps its lineweight");
            }
        }
        reached("layer_lineweights");
        long long with_width = 0, by_entity = 0, thin = 0, zero = 0;
        std::set<int> values;
        int last_value = -1;
        for (std::size_t i = 0; i < geometry.size(); ++i) {
            if (weight[i] < 0) continue;
            ++with_width;
            if (weight[i] != last_value) values.insert(last_value = weight[i]);
            if (weight[i] < pdf_layers::SCREEN_DEFAULT_LINEWEIGHT) ++thin;
            if (weight[i] == 0) ++zero;
            if (moved_to[i] >= 0) {
                ++by_entity;  // given with its layer
            } else if (layer_weight[on_layer[i]] != weight[i]) {
                journal.set_int(*geometry[i].entity, dxf::ATTR_LINEWEIGHT, weight[i]);
                ++by_entity;
            }
        }
        reached("entity_lineweights");
        stats["lineweight_entities"] = with_width;
        stats["lineweight_by_entity"] = by_entity;
        stats["lineweight_layers"] = layers_given;
        stats["lineweight_values"] = std::vector<int>(values.begin(), values.end());
        stats["lineweight_thin"] = thin;
        stats["lineweight_zero"] = zero;
    }
    journal.commit();
    return stats;
}

} // namespace pelmio::pdf_vectorizer
