#pragma once
// The name rules as groups apply them: the comparison key of a name, the
// refusal of a typed name, and the first free automatic name. Private to
// the groups module.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmio::groups {

/// The key under which two group names are the same name.
std::string group_name_key(std::string_view name);
/// "" when `name` may be used beside `existing`, else the reason; `current`
/// is the present name of the group being renamed (its own key is no clash).
std::string group_name_problem(std::string_view name, const std::vector<std::string>& existing,
                               std::optional<std::string_view> current);
/// `prefix` followed by the first number whose name is not in use.
std::string next_free_group_name(std::string_view prefix, const std::vector<std::string>& existing);

} // namespace pelmio::groups
