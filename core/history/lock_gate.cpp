/*
 * Checks a command against the locked layers of its drawings and words the outcome for the user.
 * `lock_gate` first collects the layers the command would put entities on; one locked layer among
 * them refuses the whole command. Otherwise it walks the command tree for entities on locked
 * layers, then either refuses or strips the affected members, which changes the batch in place.
 * Both passes share one cache of locked layers. The remaining functions split entity lists, build
 * verdicts and merge them into one notice.
 */
#include "core/history/lock_gate.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "core/base/trim.h"
#include "core/history/batch_command.h"
#include "dxf/document/tables.h"
#include "dxf/named/table_rows.h"
#include "dxf/util/prefetch.h"

namespace pelmio {
namespace {

bool row_locked(const dxf::RowPtr& row) { return dxf::Layer(row).is_locked(); }

std::string thousands(int n) {
    std::string digits = std::to_string(n < 0 ? -static_cast<long long>(n) : n);
    std::string out;
    const std::size_t first = digits.size() % 3;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (i - first) % 3 == 0) out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

// `lock_gate` lets an applied batch through unchecked when it is the command itself. Nested in
// another batch, it counts as one unit for `gather` and `strip`, which do not open it.
bool is_applied(const Command& c) { return dynamic_cast<const AppliedBatchCommand*>(&c) != nullptr; }

/// Locked-layer keys computed at most once per drawing during one gate call.
class KeyCache {
public:
    const std::set<std::string>& keys(const dxf::Document* doc) {
        // A `std::map` keeps its elements in place, so the returned reference stays valid when
        // keys of further drawings are added.
        auto it = _cache.find(doc);
        if (it == _cache.end()) it = _cache.emplace(doc, locked_layer_keys(doc)).first;
        return it->second;
    }

private:
    std::map<const dxf::Document*, std::set<std::string>> _cache;
};

void collect_destinations(Command& cmd, KeyCache& cache, std::vector<std::string>& out) {
    // A batch is judged through its members alone; its own `creation_layers` is not asked.
    if (auto* batch = dynamic_cast<BatchCommand*>(&cmd)) {
        for (const CommandPtr& m : batch->members()) {
            if (m) collect_destinations(*m, cache, out);
        }
        return;
    }
    const CreationLayers dest = cmd.creation_layers();
    if (!dest.doc) return;
    const std::set<std::string>& keys = cache.keys(dest.doc);
    if (keys.empty()) return;
    for (const std::string& name : dest.names) {
        // Matching goes by key, but the name is kept as the command spelled it, for the notice.
        // Repeats are left to `sorted_layer_names`.
        if (keys.count(dxf::name_key(name))) out.push_back(name);
    }
}

struct HitWalk {
    KeyCache& cache;
    // Each locked entity once, with its layer name; the size of this list becomes the verdict's
    // count.
    std::vector<std::pair<EntityPtr, std::string>> hits;
    std::unordered_set<const dxf::Entity*> seen;
    // The leaves that name a locked entity: exactly the commands that `strip` removes.
    std::unordered_set<const Command*> hit_commands;
    // Set when some command in the tree does not describe itself as a leaf. Together with a hit,
    // this refuses the whole command instead of stripping it.
    bool holds_other = false;
    // Set when a leaf with a hit says it cannot be separated from the rest; this too refuses the
    // whole command.
    bool linked = false;
    /// The entities the leaves name in their locked-layer fields, gathered
    /// before any of them is read: a batch delete names one per member,
    /// scattered over the heap, and read in one pass afterwards the next
    /// ones are fetched while one is checked.
    struct Named {
        // Plain pointers are enough: the command tree holds the entities, and `strip` changes it
        // only after this list has been read.
        Command* cmd;
        const dxf::Entity* entity;
    };
    std::vector<Named> named;

    /// Walks the command tree, then reads the gathered entities; only the
    /// leaves with an entity on a locked layer are walked again, to note
    /// their hits.
    void run(Command& root) {
        gather(root);
        const Command* noted = nullptr;
        for (std::size_t k = 0; k < named.size(); ++k) {
            if (k + dxf::PREFETCH_AHEAD < named.size()) dxf::prefetch_object(named[k + dxf::PREFETCH_AHEAD].entity);
            // `gather` finishes one leaf before it starts the next, so a leaf's entries stand side
            // by side and remembering the last noted command avoids walking it again for each
            // further entity.
            if (named[k].cmd == noted || !locked(*named[k].entity)) continue;
            note_hits(*named[k].cmd);
            noted = named[k].cmd;
        }
    }

    bool locked(const dxf::Entity& e) {
        // An entity that is dead or belongs to no drawing never counts as locked. The others are
        // judged by the layers of their own drawing, so one command may span several drawings.
        if (!e.is_alive() || !e.doc()) return false;
        const std::set<std::string>& keys = cache.keys(e.doc());
        return !keys.empty() && keys.count(dxf::name_key(e.layer())) != 0;
    }

    /// Notes the entity of a leaf's field when it lies on a locked layer.
    void check(const LockLeaf& leaf, std::string_view path, const EntityPtr& e, bool& any) {
        if (!e || std::find(leaf.fields.begin(), leaf.fields.end(), path) == leaf.fields.end()) return;
        if (!locked(*e)) return;
        any = true;
        // `any` is already set here, so a second leaf naming the same entity is still stripped,
        // while the entity is counted once.
        if (seen.insert(e.get()).second) hits.emplace_back(e, layer_name_of(e));
    }

    void gather(Command& cmd) {
        if (auto* batch = dynamic_cast<BatchCommand*>(&cmd); batch && !is_applied(cmd)) {
            // read in place: the walk changes no member list
            for (const CommandPtr& m : batch->members()) {
                if (m) gather(*m);
            }
            return;
        }
        const LockLeaf leaf = cmd.lock_leaf();
        if (!leaf.leaf) {
            holds_other = true;
            return;
        }
        // The fields are read in place: a batch delete has a leaf per entity,
        // and a copy of each leaf's references costs more than the check.
        EntityRefVisitor v(
            [&](std::string_view path, EntityPtr& e) {
                if (e && std::find(leaf.fields.begin(), leaf.fields.end(), path) != leaf.fields.end())
                    named.push_back({&cmd, e.get()});
            },
            [](Command&, int depth) { return depth == 0; });
        v.walk(cmd);
    }

    void note_hits(Command& cmd) {
        const LockLeaf leaf = cmd.lock_leaf();
        struct Visit {
            HitWalk& walk;
            const LockLeaf& leaf;
            bool any = false;
        } visit{*this, leaf};
        EntityRefVisitor v([&visit](std::string_view path, EntityPtr& e) { visit.walk.check(visit.leaf, path, e, visit.any); },
                           [](Command&, int depth) { return depth == 0; });
        v.walk(cmd);
        if (!visit.any) return;
        if (!leaf.separable) linked = true;
        hit_commands.insert(&cmd);
    }
};

/// Removes the hit commands from the batch and its nested batches (not applied
/// ones), rewriting each member list in place; a nested batch left empty goes too.
void strip(BatchCommand& batch, const std::unordered_set<const Command*>& hit) {
    CommandList& members = batch.members();
    CommandList kept;
    kept.reserve(members.size());
    for (const CommandPtr& m : members) {
        if (!m) continue;
        if (hit.count(m.get())) continue;
        if (auto* nested = dynamic_cast<BatchCommand*>(m.get()); nested && !is_applied(*m)) {
            const std::size_t before = nested->members().size();
            strip(*nested, hit);
            // Only a batch emptied by this call is dropped. With B hit, [A, [B], []] becomes [A,
            // []]: the batch that was empty before stays.
            if (before != 0 && nested->members().empty()) continue;
        }
        kept.push_back(m);
    }
    members.swap(kept);
}

} // namespace

std::set<std::string> locked_layer_keys(const dxf::Document* doc) {
    std::set<std::string> keys;
    if (!doc) return keys;
    // A drawing without a layer table has no locked layers.
    if (const dxf::Table* layers = doc->find_table("LAYER")) {
        for (const dxf::RowPtr& row : *layers) {
            if (row && row_locked(row)) keys.insert(dxf::name_key(row->name()));
        }
    }
    return keys;
}

std::string layer_name_of(const EntityPtr& e) {
    if (!e) return "0";
    return std::string(e->layer());
}

bool layer_is_locked(const dxf::Document* doc, std::string_view layer) {
    if (!doc) return false;
    const dxf::RowPtr row = doc->find_layer(layer);
    return row && row_locked(row);
}

std::vector<std::string> sorted_layer_names(std::vector<std::string> names) {
    // The spelling breaks ties between equal keys, so identical names end up adjacent, as
    // `std::unique` needs. Two different spellings with one key both stay.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string ka = dxf::name_key(a), kb = dxf::name_key(b);
        return ka != kb ? ka < kb : a < b;
    });
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::optional<LockVerdict> lock_gate(Command& cmd) {
    if (is_applied(cmd)) return std::nullopt;
    KeyCache cache;

    std::vector<std::string> destinations;
    collect_destinations(cmd, cache, destinations);
    // A count of 0 marks a refusal because of the destination; `lock_notice_text` picks its
    // wording by it.
    if (!destinations.empty()) return LockVerdict{0, sorted_layer_names(std::move(destinations)), true};

    // The initialisers follow the member order of `HitWalk`, so a reordered or added member must
    // be matched here.
    HitWalk walk{cache, {}, {}, {}, false, false, {}};
    walk.run(cmd);
    if (walk.hits.empty()) return std::nullopt;

    std::vector<std::string> layers;
    for (const auto& hit : walk.hits) layers.push_back(hit.second);
    LockVerdict verdict{static_cast<int>(walk.hits.size()), sorted_layer_names(std::move(layers)), true};

    auto* batch = dynamic_cast<BatchCommand*>(&cmd);
    // Returning here leaves the command untouched and the verdict refused. A single command that
    // is no batch has nothing to strip, so any hit refuses it.
    if (walk.linked || walk.holds_other || !batch) return verdict;

    strip(*batch, walk.hit_commands);
    // For three separable deletes of which one hits a locked layer, the batch keeps two, the count
    // is 1 and `refused` becomes false. If all three hit, the batch is empty and the verdict stays
    // refused.
    verdict.refused = batch->members().empty();
    return verdict;
}

std::string lock_notice_text(int count, const std::vector<std::string>& layers, bool refused, std::string_view current) {
    std::string part;
    // At most three names are written out: five layers give three names and a remark about 2 more.
    for (std::size_t i = 0; i < layers.size() && i < 3; ++i) part += "「" + layers[i] + "」";
    if (layers.size() > 3) part += " ほか " + thousands(static_cast<int>(layers.size() - 3)) + " 個のレイヤ";

    if (refused && count == 0) {
        return "レイヤ" + part +
               "はロックされています。新規作図・貼り付け・移動先には使えません。作図先を変更するか、表示 → "
               "レイヤプロパティでロックを解除してください。選択・計測・スナップは使えます。";
    }
    if (refused) {
        return "レイヤ" + part + "はロックされているので、図形を変えませんでした (ロックした図形 " + thousands(count) +
               " 個) — ロックを外すには、レイヤプロパティ (表示 メニュー) の「ロック」をクリック";
    }
    const std::string note = "ロックしたレイヤの図形 " + thousands(count) + " 個は変えませんでした";
    if (trim_white_space(current).empty()) return note + " (レイヤ" + part + ")";
    // A text that already contains this note comes back unchanged, so passing a result in again
    // does not repeat it.
    if (current.find(note) != std::string_view::npos) return std::string(current);
    return std::string(current) + " — " + note;
}

std::pair<std::vector<EntityPtr>, std::vector<EntityPtr>> lock_split(const dxf::Document* doc,
                                                                     const std::vector<EntityPtr>& entities) {
    std::pair<std::vector<EntityPtr>, std::vector<EntityPtr>> out;
    const std::set<std::string> keys = locked_layer_keys(doc);
    if (keys.empty()) {
        out.first = entities;
        return out;
    }
    for (const EntityPtr& e : entities) {
        // Null and dead entities go to the first list, with the unlocked ones. Both lists keep the
        // input order.
        const bool locked = e && e->is_alive() && keys.count(dxf::name_key(layer_name_of(e)));
        (locked ? out.second : out.first).push_back(e);
    }
    return out;
}

std::optional<LockVerdict> lock_exclusion_notice(const std::vector<EntityPtr>& excluded, bool refused) {
    if (excluded.empty()) return std::nullopt;
    std::unordered_set<const dxf::Entity*> distinct;
    std::vector<std::string> layers;
    for (const EntityPtr& e : excluded) {
        // An entity listed twice counts once.
        if (distinct.insert(e.get()).second) layers.push_back(layer_name_of(e));
    }
    return LockVerdict{static_cast<int>(distinct.size()), sorted_layer_names(std::move(layers)), refused};
}

bool LockNoticeCollector::add(int count, const std::vector<std::string>& layers, bool refused) {
    // True tells the caller that a new notice has begun; later verdicts are merged into it and
    // return false until `take` empties the collector.
    if (!_waiting) {
        _waiting = LockVerdict{count, layers, refused};
        return true;
    }
    _waiting->count += count;
    std::vector<std::string> merged = _waiting->layers;
    merged.insert(merged.end(), layers.begin(), layers.end());
    _waiting->layers = sorted_layer_names(std::move(merged));
    // The merged notice stays refused only if every verdict was: a refused one of 2 and a partial
    // one of 3 give a count of 5, not refused.
    _waiting->refused = _waiting->refused && refused;
    return false;
}

std::optional<LockVerdict> LockNoticeCollector::take() {
    std::optional<LockVerdict> out;
    // The swap hands over the waiting verdict and leaves none behind, so a second call returns
    // nothing.
    out.swap(_waiting);
    return out;
}

} // namespace pelmio
