/*
 * Pairs every copied object with its source and clones the entries of the source's extension
 * dictionary into a new one on the copy. The work takes two passes over one shared handle map: the
 * first clones dictionaries and empty records and extends the map, the second fills the records
 * with their handles translated. The order matters because a record may point at an object that is
 * cloned after it. Whatever cannot be carried is added to the returned report under a label.
 */
#include "modules/io/version_save/extension_dicts.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace pelmio {

namespace {

// Entries under this key are left out at every nesting level, and they are not counted as dropped.
constexpr const char* SORTENTS_KEY = "ACAD_SORTENTS";

/// One run of the copy: the handle map it extends and the clones it made.
class DictCloner {
public:
    DictCloner(TrackingImporter& copier, const dxf::Document& source, dxf::Document& target, HandleMapping map)
        : _copier(copier), _source(source), _target(target), _map(std::move(map)) {}

    void copy_dict_of(const dxf::DxfObject& a, dxf::DxfObject& b) {
        auto sd = std::dynamic_pointer_cast<dxf::Dictionary>(a.get_extension_dict());
        std::vector<std::pair<std::string, std::string>> entries;
        if (sd) {
            for (const auto& e : sd->entries()) {
                if (e.first != SORTENTS_KEY) entries.push_back(e);
            }
        }
        if (entries.empty()) return;
        // Tested after the empty check, so an R12 target counts one per object that has something
        // to lose, not one per entry.
        if (_target.dxfversion() <= dxf::R12) {
            _counts.add(DROP_XDICT_R12);
            return;
        }
        auto td = std::dynamic_pointer_cast<dxf::Dictionary>(b.new_extension_dict());
        if (!td) return;
        // The extension dictionary itself goes into the map too, so a record that points at it
        // finds the new one.
        record(*sd, *td);
        for (const auto& [key, h] : entries) {
            if (td->has(key)) continue;
            if (dxf::ObjectPtr c = clone(_source.entitydb().get(h), td->handle_value(), 0)) td->set_entry(key, c->handle());
        }
    }

    /// Writes the content of every cloned XRECORD, now that all clones exist.
    void fill_records() {
        for (const auto& [from, to] : _records) {
            dxf::Tags data = from->data();
            for (dxf::Tag& t : data) {
                if (!is_xrecord_handle_code(t.code)) continue;
                const std::string h = handle_key(t.value);
                // A handle without a copy becomes "0", since the source number could name an
                // unrelated object in the target. It is counted only if it pointed somewhere: an
                // empty or "0" handle is nulled silently.
                auto it = _map.find(h);
                if (it != _map.end()) {
                    t.value = it->second;
                    continue;
                }
                if (!h.empty() && h != "0") _counts.add(DROP_XDICT_OUTSIDE);
                t.value = std::string("0");
            }
            to->set_data(std::move(data));
        }
    }

    DropReport& counts() { return _counts; }

private:
    // Returns the target counterpart of a source object, or null after counting why there is none.
    // Clones of this run are looked up first, then objects copied by other means, and only then is
    // something new made. Depths 0 to 64 are cloned; an object at depth 65 counts as broken.
    dxf::ObjectPtr clone(const dxf::ObjectPtr& s, dxf::Handle owner, int depth) {
        if (!s || !s->is_alive() || depth > XDICT_MAX_DEPTH) {
            _counts.add(DROP_XDICT_BROKEN);
            return nullptr;
        }
        if (auto it = _clones.find(s.get()); it != _clones.end()) return it->second;
        if (auto it = _map.find(s->handle()); it != _map.end()) {
            // copied by other means: a table row, a block, a layout, an entity
            if (dxf::ObjectPtr copied = _target.entitydb().get(it->second)) return copied;
        }
        if (auto sd = std::dynamic_pointer_cast<dxf::Dictionary>(s)) {
            const bool hard = sd->has("hard_owned") ? sd->is_hard_owner() : true;
            dxf::DictionaryPtr nd = _target.objects().add_dictionary(owner, hard);
            // Registered before the entries are walked, so a dictionary that contains itself meets
            // its own clone instead of recursing.
            _clones.emplace(s.get(), nd);
            record(*sd, *nd);
            for (const auto& [key, h] : sd->entries()) {
                if (key == SORTENTS_KEY) continue;
                if (dxf::ObjectPtr c = clone(_source.entitydb().get(h), nd->handle_value(), depth + 1)) {
                    nd->set_entry(key, c->handle());
                }
            }
            return nd;
        }
        if (auto sx = std::dynamic_pointer_cast<dxf::XRecord>(s)) {
            auto nx = _target.objects().add_xrecord(owner);
            nx->set("cloning", sx->get_or("cloning", std::int64_t{1}));
            _clones.emplace(s.get(), nx);
            record(*sx, *nx);
            // The record stays without content until fill_records, when the map is complete.
            _records.emplace_back(sx, nx);
            return nx;
        }
        _counts.add(std::string(DROP_XDICT_UNSUPPORTED) + s->dxftype() + "）");
        return nullptr;
    }

    void record(const dxf::DxfObject& from, const dxf::DxfObject& to) {
        const std::string a = from.handle();
        const std::string b = to.handle();
        if (a.empty() || b.empty()) return;
        _map[a] = b;
        _copier.imported_objects()[a] = b;
    }

    TrackingImporter& _copier;
    const dxf::Document& _source;
    dxf::Document& _target;
    HandleMapping _map;
    DropReport _counts;
    std::unordered_map<const dxf::DxfObject*, dxf::ObjectPtr> _clones;
    std::vector<std::pair<std::shared_ptr<dxf::XRecord>, std::shared_ptr<dxf::XRecord>>> _records;
};

} // namespace

bool is_xrecord_handle_code(int code) noexcept {
    return (code >= 330 && code <= 369) || (code >= 390 && code <= 399) || code == 480 || code == 481 || code == 1005;
}

DropReport copy_extension_dicts(TrackingImporter& copier, const dxf::Document& source, dxf::Document& target,
                                const std::vector<LayoutPair>& layouts) {
    // Drawings without extension dictionaries skip the cost of building the pairs.
    if (!any_object_with(source, [](const dxf::DxfObject& o) { return o.has_extension_dict(); })) return {};
    ObjectPairs pairs = table_pairs(copier, source, target);
    for (ObjectPair& p : block_pairs(copier, source, target)) pairs.push_back(std::move(p));
    for (ObjectPair& p : layout_pairs(layouts, source, target)) pairs.push_back(std::move(p));
    for (const auto& [s, d] : copier.entity_pairs) {
        pairs.emplace_back(s, d);
        for (ObjectPair& sub : sub_entity_pairs(*s, *d)) pairs.push_back(std::move(sub));
    }
    DictCloner cloner(copier, source, target, build_handle_map(pairs));
    std::unordered_set<const dxf::DxfObject*> seen;
    for (const auto& [a, b] : pairs) {
        // An object may turn up in several pair lists; its first pair wins, so its dictionary is
        // copied once.
        if (!a || !b || !seen.insert(a.get()).second) continue;
        cloner.copy_dict_of(*a, *b);
    }
    cloner.fill_records();
    return std::move(cloner.counts());
}

} // namespace pelmio
