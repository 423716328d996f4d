/*
 * Stores sets of layer properties as named XRECORDs in one dictionary of the drawing and writes
 * them back onto the layers. Saving runs from capture through to_tags to put_tags. Restoring runs
 * from get_state, which parses with from_tags, through plan_restore, whose `after` list is fit to
 * hand to apply_props. Names are matched through cad_names, so lookups, clash tests and renames
 * share one idea of "the same name". The drawing holds all the state, and each call looks the
 * dictionary up afresh. The module is reached from the core only after install_layer_states has
 * registered it.
 */
#include "modules/state/layer_states/layer_states.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>

#include "core/base/user_error.h"
#include "core/history/edit_transaction.h"
#include "dxf/entities/colors.h"
#include "dxf/errors.h"
#include "dxf/named/dictionaries.h"
#include "dxf/named/table_rows.h"
#include "core/services/object_names.h"
#include "modules/state/cad_names/cad_names.h"

namespace pelmio::layer_states {

namespace {

// Group codes of a stored state. NAME opens a layer record and the codes after it belong to that
// layer, so it has to be written first in each record.
constexpr int VERSION = 90, DESCRIPTION = 300, NAME = 8, FLAGS = 70, COLOR = 62, TRUE_COLOR = 92, LINETYPE = 6,
              LINEWEIGHT = 71;
// Keeps the low 24 bits of a true colour, so 0x1FF0000 is read and written as 0xFF0000.
constexpr std::int64_t RGB_MASK = 0xFFFFFF;

/// A real number cut toward zero; `fallback` when not a finite number.
std::int64_t whole(double v, std::int64_t fallback) {
    // The bound lies just below 2^63 (about 9.22e18), because casting a double outside the
    // integer's range is undefined.
    if (!std::isfinite(v) || std::abs(v) > 9.0e18) return fallback;
    return static_cast<std::int64_t>(std::trunc(v));
}

// Takes an attribute of whichever type the row holds. Text counts only when strtod consumes it to
// the end: "12.7" gives 12, while "12x" and an empty text give the fallback, as does an absent
// value.
std::int64_t whole(const std::optional<dxf::DxfValue>& v, std::int64_t fallback) {
    if (!v) return fallback;
    if (const auto* i = std::get_if<std::int64_t>(&*v)) return *i;
    if (const auto* d = std::get_if<double>(&*v)) return whole(*d, fallback);
    if (const auto* s = std::get_if<std::string>(&*v)) {
        const char* begin = s->c_str();
        char* end = nullptr;
        const double d = std::strtod(begin, &end);
        return (end != begin && end && *end == '\0') ? whole(d, fallback) : fallback;
    }
    return fallback;
}

std::int64_t whole(const dxf::Tag& tag, std::int64_t fallback) {
    try {
        return whole(tag.as_double(), fallback);
    } catch (const dxf::DxfError&) { // boundary: a value that is no number takes the fallback, as text that is none does
        return fallback;
    }
}

// The colour number without its sign, since the sign of a layer's colour only says whether the
// layer is off. -5 gives 5, and 0, which is no layer colour, gives 7. The cap at 2^30 keeps the
// result within int; numbers such as 300 pass through and are left for valid_color to refuse.
int colour_number(std::int64_t v) {
    const std::int64_t a = v < 0 ? -v : v;
    if (a == 0) return 7;
    return static_cast<int>(std::min<std::int64_t>(a, 1 << 30));
}

// Narrows to int by clamping, so a huge stored lineweight stays an invalid one instead of wrapping
// round to a number that might look valid.
int small(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, -(1 << 30), 1 << 30)); }

dxf::DxfKeyError not_found(std::string_view name) { return dxf::DxfKeyError("'" + std::string(name) + "'"); }

const dxf::Table* layer_table(const dxf::Document& doc) { return doc.find_table("LAYER"); }

/// The states dictionary; null when the drawing has none (reading never creates it).
dxf::DictionaryPtr find_dict(const dxf::Document& doc) {
    dxf::DictionaryPtr root = doc.rootdict();
    if (!root || !root->has(DICT_NAME)) return nullptr;
    // An entry of another kind under this name makes the cast null, so readers treat the drawing
    // as having no states.
    return std::dynamic_pointer_cast<dxf::Dictionary>(root->get_object(DICT_NAME));
}

/// The states dictionary, created (owning its entries) when missing.
dxf::DictionaryPtr require_dict(dxf::Document& doc) {
    const std::string cannot = "この図面にはレイヤ状態を残せません";
    dxf::DictionaryPtr root = doc.rootdict();
    // Drawings up to R12, or without a root dictionary, are refused before anything is created.
    if (doc.dxfversion() <= dxf::R12 || !root) throw UserError(cannot);
    if (root->has(DICT_NAME)) {
        auto dict = std::dynamic_pointer_cast<dxf::Dictionary>(root->get_object(DICT_NAME));
        // Something else already filed under the name is refused rather than overwritten, since it
        // may hold data of another origin.
        if (!dict || !dict->is_alive()) throw UserError(cannot);
        return dict;
    }
    return dxf::add_dict(*root, DICT_NAME, true);
}

/// (key, XRECORD) of every live state in dictionary order.
std::vector<std::pair<std::string, std::shared_ptr<dxf::XRecord>>> states_of(const dxf::Document& doc) {
    std::vector<std::pair<std::string, std::shared_ptr<dxf::XRecord>>> out;
    dxf::DictionaryPtr dict = find_dict(doc);
    if (!dict) return out;
    for (const auto& [key, handle] : dict->entries()) {
        // Handles are resolved through the entity database. Entries that are not live XRECORDs are
        // passed over, so a key can be taken in the dictionary without being listed as a state;
        // put_tags tests for that separately.
        auto record = std::dynamic_pointer_cast<dxf::XRecord>(doc.entitydb().get(handle));
        if (record && record->is_alive()) out.emplace_back(key, record);
    }
    return out;
}

/// The stored key of the first state that is the same name.
std::optional<std::pair<std::string, std::shared_ptr<dxf::XRecord>>> find_state(const dxf::Document& doc,
                                                                                 std::string_view name) {
    for (auto& entry : states_of(doc)) {
        // Returns a copy of the pair, so the key and the shared record outlive the temporary list.
        if (cad_names::same_name(entry.first, name)) return entry;
    }
    return std::nullopt;
}

/// The unchecked name test: empty and a clash with another key are refused.
/// Returns the trimmed name.
std::string require_unchecked(const dxf::Document& doc, std::string_view name,
                              std::optional<std::string_view> old_key) {
    const std::string wanted = cad_names::trim(name);
    if (wanted.empty()) throw UserError("名前が空です");
    for (const std::string& key : list_states(doc)) {
        // When renaming, a key that is the same name as `old_key` is no clash, which lets a state
        // be respelled under what counts as its own name.
        if (cad_names::same_name(key, wanted) && !(old_key && cad_names::same_name(key, *old_key))) {
            throw UserError("「" + key + "」という名前がすでにあります");
        }
    }
    return wanted;
}

std::string require_name(const dxf::Document& doc, std::string_view name, bool check,
                         std::optional<std::string_view> old_key = std::nullopt) {
    if (!check) return require_unchecked(doc, name, old_key);
    // check_name answers with a message for the user, and an empty message means the name is
    // acceptable.
    if (std::string problem = check_name(doc, name, old_key); !problem.empty()) throw UserError(problem);
    return cad_names::trim(name);
}

// Adapter that lets the core call this module through its service interface. The calls are
// qualified with layer_states:: because an unqualified name would find the member itself and
// recurse or fail to compile.
class ModuleLayerStates : public LayerStatesService {
public:
    void save_state(dxf::Document& doc, std::string_view name, const std::vector<LayerProps>& props,
                    std::string_view description) override {
        layer_states::save_state(doc, name, props, description);
    }
    std::pair<std::string, dxf::Tags> delete_state(dxf::Document& doc, std::string_view name) override {
        return layer_states::delete_state(doc, name);
    }
    void put_tags(dxf::Document& doc, std::string_view name, const dxf::Tags& tags, bool check) override {
        layer_states::put_tags(doc, name, tags, check);
    }
    std::string rename_state(dxf::Document& doc, std::string_view old_name, std::string_view new_name,
                             bool check) override {
        return layer_states::rename_state(doc, old_name, new_name, check);
    }
    void apply_props(dxf::Document& doc, const std::vector<LayerProps>& props) override {
        layer_states::apply_props(doc, props);
    }
    std::vector<std::string> list_states(dxf::Document& doc) override { return layer_states::list_states(doc); }
};

} // namespace

// The sign is ignored because an off layer carries its number negated: -7 and 7 pass, 0 and 256 do
// not.
bool valid_color(int color) {
    const int a = std::abs(color);
    return a >= 1 && a <= 255;
}

bool valid_lineweight(int lineweight) {
    const auto& standard = dxf::colors::standard_lineweights();
    return lineweight == LINEWEIGHT_DEFAULT || std::find(standard.begin(), standard.end(), lineweight) != standard.end();
}

// Reads the row's raw attributes with fallbacks, so absent or unusable values still give a
// complete record. capture, apply_props and plan_restore all read through here, which makes their
// records comparable field by field.
LayerProps read_layer(const dxf::TableRow& row, bool hidden) {
    LayerProps p;
    p.name = row.name();
    const std::int64_t raw_color = whole(row.get("color"), 7);
    const std::int64_t flags = whole(row.get("flags"), 0);
    // A negative colour number means the layer is off; `hidden` adds the layers switched off only
    // in the panel.
    p.on = raw_color >= 0 && !hidden;
    // These are the bits of the drawing's own layer flags, not the FLAG_ constants of the stored
    // state: frozen is 1 here but 2 there.
    p.frozen = (flags & 1) != 0;
    p.locked = (flags & 4) != 0;
    p.color = colour_number(raw_color);
    if (row.is_supported("true_color")) {
        if (auto v = row.get("true_color")) {
            const std::int64_t rgb = whole(v, -1);
            // The fallback -1 marks a value that is no number and leaves the true colour unset. A
            // genuine integer is kept even when negative, cut to 24 bits, so -1 becomes 0xFFFFFF.
            if (rgb >= 0 || std::holds_alternative<std::int64_t>(*v)) p.true_color = rgb & RGB_MASK;
        }
    }
    const auto linetype = row.get("linetype");
    const auto* text = linetype ? std::get_if<std::string>(&*linetype) : nullptr;
    // An empty linetype is read as Continuous, the same substitution from_tags makes, so the two
    // sides do not differ over it.
    p.linetype = text && !text->empty() ? *text : std::string("Continuous");
    p.lineweight = row.is_supported("lineweight") ? small(whole(row.get("lineweight"), LINEWEIGHT_DEFAULT))
                                                  : LINEWEIGHT_DEFAULT;
    return p;
}

std::vector<LayerProps> capture(const dxf::Document& doc, const std::set<std::string>& hidden) {
    std::vector<LayerProps> out;
    const dxf::Table* layers = layer_table(doc);
    if (!layers) return out;
    out.reserve(layers->size());
    for (const dxf::RowPtr& row : *layers) out.push_back(read_layer(*row, hidden.count(row->name()) != 0));
    return out;
}

// Compares each record with the layer's present values and calls a setter only on a difference.
// Linetype and lineweight are written as given, without a validity test, so records from a stored
// state should first pass through plan_restore, which swaps unusable values for the present ones.
void apply_props(dxf::Document& doc, const std::vector<LayerProps>& records) {
    dxf::Table& layers = doc.layers();
    for (const LayerProps& p : records) {
        dxf::RowPtr row = layers.find(p.name);
        if (!row) continue;
        // Read without a `hidden` argument, so `on` is compared with the drawing itself and not
        // with the panel's check marks.
        const LayerProps now = read_layer(*row);
        dxf::Layer layer(row);
        const int color = colour_number(p.color);
        // the colour first: an off layer keeps its colour number negated
        if (color != now.color) layer.set_color(color);
        if (p.on != now.on) layer.set_on(p.on);
        if (p.frozen != now.frozen) layer.set_frozen(p.frozen);
        if (p.locked != now.locked) layer.set_locked(p.locked);
        // Masked like the value from read_layer, so stray high bits cannot cause a needless write.
        const std::optional<std::int64_t> rgb =
            p.true_color ? std::optional<std::int64_t>(*p.true_color & RGB_MASK) : std::nullopt;
        if (rgb != now.true_color && row->is_supported("true_color")) layer.set_true_color(rgb);
        if (p.linetype != now.linetype) row->set("linetype", p.linetype);
        if (p.lineweight != now.lineweight && row->is_supported("lineweight")) layer.set_lineweight(p.lineweight);
    }
}

// Walks the drawing's layers, not the records, so `before` and `after` run parallel in table order
// and a layer the state does not mention appears in neither.
RestorePlan plan_restore(const dxf::Document& doc, const std::vector<LayerProps>& records) {
    RestorePlan plan;
    std::map<std::string, const LayerProps*> by_key;
    // emplace keeps the first of several records whose names fold to the same key. The map points
    // into `records`, which must not change while the plan is built.
    for (const LayerProps& r : records) by_key.emplace(cad_names::name_key(r.name), &r);
    std::set<std::string> matched;
    const dxf::Table* layers = layer_table(doc);
    const dxf::Table* linetypes = doc.find_table("LTYPE");
    auto add_once = [](std::vector<std::string>& list, const std::string& name) {
        if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
    };
    if (layers) {
        for (const dxf::RowPtr& row : *layers) {
            const std::string name = row->name();
            const std::string key = cad_names::name_key(name);
            auto it = by_key.find(key);
            if (it == by_key.end()) {
                plan.untouched_layers.push_back(name);
                continue;
            }
            matched.insert(key);
            LayerProps before = read_layer(*row);
            LayerProps after = *it->second;
            // Takes the drawing's spelling, so that comparing `before` with `after` does not
            // report a change over letter case alone.
            after.name = name;
            // A linetype the drawing lacks is reported and the layer keeps its present one, so the
            // restored layer never refers to an undefined linetype because of the state.
            if (!linetypes || !linetypes->find(after.linetype)) {
                add_once(plan.missing_linetypes, after.linetype);
                after.linetype = before.linetype;
            }
            if (!valid_color(after.color)) {
                after.color = before.color;
                add_once(plan.bad_values, name);
            }
            if (!valid_lineweight(after.lineweight)) {
                after.lineweight = before.lineweight;
                add_once(plan.bad_values, name);
            }
            plan.before.push_back(std::move(before));
            plan.after.push_back(std::move(after));
        }
    }
    // Records whose key met no layer are reported in the state's own order and spelling.
    for (const LayerProps& r : records) {
        if (!matched.count(cad_names::name_key(r.name))) plan.missing_layers.push_back(r.name);
    }
    return plan;
}

// Only layers in the plan change their mark; the others keep theirs. With A and B hidden before,
// and a plan that turns A on and C off, the result is B and C.
std::set<std::string> hidden_after(const RestorePlan& plan, const std::set<std::string>& hidden_before) {
    std::set<std::string> out = hidden_before;
    for (const LayerProps& p : plan.after) out.erase(p.name);
    for (const LayerProps& p : plan.after) {
        if (!p.on) out.insert(p.name);
    }
    return out;
}

dxf::Tags to_tags(const std::vector<LayerProps>& records, std::string_view description) {
    dxf::Tags tags{dxf::Tag(VERSION, std::to_string(FORMAT_VERSION))};
    if (!description.empty()) tags.emplace_back(DESCRIPTION, std::string(description));
    for (const LayerProps& p : records) {
        // The three switches share one number: an off and locked layer gives 1 | 4 = 5. The colour
        // can therefore be stored without a sign.
        const int flags = (p.on ? 0 : FLAG_OFF) | (p.frozen ? FLAG_FROZEN : 0) | (p.locked ? FLAG_LOCKED : 0);
        tags.emplace_back(NAME, p.name);
        tags.emplace_back(FLAGS, std::to_string(flags));
        tags.emplace_back(COLOR, std::to_string(colour_number(p.color)));
        // Written only when set, because from_tags takes the presence of this tag to mean that the
        // layer has a true colour.
        if (p.true_color) tags.emplace_back(TRUE_COLOR, std::to_string(*p.true_color & RGB_MASK));
        tags.emplace_back(LINETYPE, p.linetype);
        tags.emplace_back(LINEWEIGHT, std::to_string(p.lineweight));
    }
    return tags;
}

// Collects one record at a time: a NAME tag closes the previous record and opens the next. Tags
// missing from a record leave the LayerProps defaults, and the version tag is passed over without
// being compared.
std::pair<std::string, std::vector<LayerProps>> from_tags(const dxf::Tags& tags) {
    std::string description;
    std::vector<LayerProps> records;
    std::optional<LayerProps> current;
    std::int64_t flags = 0;
    // Flags are applied only when the record closes, so their place among the record's tags does
    // not matter. A record with an empty name is dropped, as no layer could be found for it.
    auto finish = [&] {
        if (!current || current->name.empty()) return;
        current->on = (flags & FLAG_OFF) == 0;
        current->frozen = (flags & FLAG_FROZEN) != 0;
        current->locked = (flags & FLAG_LOCKED) != 0;
        records.push_back(std::move(*current));
    };
    for (const dxf::Tag& tag : tags) {
        if (tag.code == NAME) {
            finish();
            current = LayerProps{};
            current->name = tag.value;
            flags = 0;
            continue;
        }
        if (!current) {
            // Counts only before the first NAME; later the same code falls to the switch and is
            // ignored.
            if (tag.code == DESCRIPTION) description = tag.value;
            continue;
        }
        switch (tag.code) {
        case FLAGS: flags = whole(tag, 0); break;
        case COLOR: current->color = colour_number(whole(tag, 7)); break;
        // Text that is no number becomes 0 here, a set true colour of black, and not an unset one.
        case TRUE_COLOR: current->true_color = whole(tag, 0) & RGB_MASK; break;
        case LINETYPE: current->linetype = tag.value.empty() ? std::string("Continuous") : tag.value; break;
        case LINEWEIGHT: current->lineweight = small(whole(tag, LINEWEIGHT_DEFAULT)); break;
        default: break;
        }
    }
    // No further NAME follows the last layer, so it has to be closed here or it would be lost.
    finish();
    return {std::move(description), std::move(records)};
}

std::vector<std::string> list_states(const dxf::Document& doc) {
    std::vector<std::string> out;
    for (const auto& [key, record] : states_of(doc)) out.push_back(key);
    return out;
}

std::optional<State> get_state(const dxf::Document& doc, std::string_view name) {
    auto found = find_state(doc, name);
    if (!found) return std::nullopt;
    auto [description, records] = from_tags(found->second->data());
    // Hands back the key as stored, which may be spelled differently from the name asked for.
    return State{found->first, std::move(description), std::move(records)};
}

std::string check_name(const dxf::Document& doc, std::string_view name, std::optional<std::string_view> current) {
    return cad_names::check_name(name, list_states(doc), current);
}

std::string next_name(const dxf::Document& doc) {
    return cad_names::next_free_name(AUTO_NAME_PREFIX, list_states(doc));
}

void put_tags(dxf::Document& doc, std::string_view name, const dxf::Tags& tags, bool check) {
    // The name is tested before require_dict, so a refused name does not leave a new empty
    // dictionary in the drawing.
    const std::string wanted = require_name(doc, name, check);
    dxf::DictionaryPtr dict = require_dict(doc);
    // an entry of another kind under the same key is not a state, but it is not ours to replace
    if (dict->has(wanted)) throw UserError("「" + wanted + "」という名前がすでにあります");
    auto record = dxf::add_xrecord(*dict, wanted);
    try {
        dxf::set_xrecord_data(*record, tags);
    } catch (const dxf::DxfValueError& e) {
        // The entry was filed before its data was accepted, so it is taken out again; otherwise an
        // empty state would remain under the name.
        dxf::remove_entry(*dict, wanted);
        throw UserError("レイヤ状態「" + wanted + "」を残せません: " + e.what());
    }
}

void save_state(dxf::Document& doc, std::string_view name, const std::vector<LayerProps>& records,
                std::string_view description) {
    put_tags(doc, name, to_tags(records, description), true);
}

std::pair<std::string, dxf::Tags> delete_state(dxf::Document& doc, std::string_view name) {
    auto found = find_state(doc, name);
    if (!found) throw not_found(name);
    auto [key, record] = *found;
    // Copied before the entry is removed, since the caller needs the tags to put the state back.
    dxf::Tags tags = record->data();
    dxf::DictionaryPtr dict = find_dict(doc);
    dxf::remove_entry(*dict, key);
    // The dictionary may own its entries and have ended the record along with the entry; it is
    // deleted here only if it is still alive.
    if (record->is_alive()) doc.objects().delete_object(record);
    return {key, std::move(tags)};
}

std::string rename_state(dxf::Document& doc, std::string_view old_name, std::string_view new_name, bool check) {
    auto found = find_state(doc, old_name);
    if (!found) throw not_found(old_name);
    const std::string key = found->first;
    const std::string wanted = require_name(doc, new_name, check, key);
    dxf::DictionaryPtr dict = find_dict(doc);
    // The old entry is taken out before the new one is added, so a new name that differs only in
    // spelling does not meet its own old key.
    dxf::ObjectPtr record = dxf::take_entry(*dict, key);
    EditTransaction edit("layer_states");
    // Registered before the add: if that throws, commit is not reached and the step can file the
    // record under its old key. The lambda refers to `dict`, `key` and `record`, which must stay
    // declared before `edit` so that they outlive it.
    edit.on_rollback("the state under its old name", [&] { dxf::add_object(*dict, key, record); });
    dxf::add_object(*dict, wanted, record);
    edit.commit();
    return key;
}

// A clash or an unusable target costs only that one state: with three states of which one name is
// taken, the result is {2, 1}, and the target's own state stays as it was. Exceptions other than
// UserError end the copying.
std::pair<int, int> copy_states(const dxf::Document& source, dxf::Document& target) {
    std::pair<int, int> out{0, 0};
    for (const auto& [key, record] : states_of(source)) {
        try {
            // Unchecked, so a name that check_name would refuse today can still be carried over.
            put_tags(target, key, record->data(), false);
            ++out.first;
        } catch (const UserError& e) {
            std::cerr << "[layer_states] レイヤ状態「" << key << "」を写せませんでした: " << e.what() << '\n';
            ++out.second;
        }
    }
    return out;
}

void install_layer_states() {
    set_name_trim(cad_names::trim);
    set_layer_states_service(std::make_shared<ModuleLayerStates>());
}

} // namespace pelmio::layer_states
