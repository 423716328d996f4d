/*
 * Forwards the name questions of groups to cad_names, so group names are compared, refused and
 * numbered by that module's rules, and a change there reaches groups without an edit here.
 */
#include "modules/state/groups/name_rules.h"

#include "modules/state/cad_names/cad_names.h"

namespace pelmio::groups {

std::string group_name_key(std::string_view name) { return cad_names::name_key(name); }

std::string group_name_problem(std::string_view name, const std::vector<std::string>& existing,
                               std::optional<std::string_view> current) {
    return cad_names::check_name(name, existing, current);
}

std::string next_free_group_name(std::string_view prefix, const std::vector<std::string>& existing) {
    return cad_names::next_free_name(prefix, existing);
}

} // namespace pelmio::groups
