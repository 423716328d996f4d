/*
 * Decides whether a group name can be used and proposes numbered names that are still free. Both
 * jobs compare names by the key group_name_key builds from the trimmed name, so two spellings with
 * one key count as the same name.
 */
#include "modules/groups/name_rules.h"

#include <unordered_set>

#include "core/services/object_names.h"
#include "dxf/document/tables.h"

namespace pelmio::groups {

std::string group_name_key(std::string_view name) { return dxf::name_key(trimmed_name(name)); }

std::string group_name_problem(std::string_view name, const std::vector<std::string>& existing,
                               std::optional<std::string_view> current) {
    // An empty result means the name is acceptable; otherwise the text is a sentence for the user.
    const std::string wanted = trimmed_name(name);
    if (wanted.empty()) return "名前が空です。名前を入れてください";
    if (auto problem = name_rule_problem(wanted, {})) return *problem;
    const std::string key = group_name_key(wanted);
    const std::optional<std::string> own = current ? std::optional(group_name_key(*current)) : std::nullopt;
    for (const std::string& other : existing) {
        const std::string other_key = group_name_key(other);
        // A group being renamed may keep its own key; without a current name, own is empty and
        // every match is a clash.
        if (other_key == key && other_key != own) return "「" + other + "」という名前がすでにあります。別の名前にしてください";
    }
    return {};
}

std::string next_free_group_name(std::string_view prefix, const std::vector<std::string>& existing) {
    std::unordered_set<std::string> taken;
    for (const std::string& n : existing) taken.insert(group_name_key(n));
    // Takes the lowest free number: with G1 and G3 present, prefix G gives G2.
    for (long long i = 1;; ++i) {
        std::string candidate = std::string(prefix) + std::to_string(i);
        if (!taken.count(group_name_key(candidate))) return candidate;
    }
}

} // namespace pelmio::groups
