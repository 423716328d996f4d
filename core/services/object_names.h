#pragma once
// The name rules shared by the drawing's named objects (groups, named views,
// layer states): a name is trimmed, must not be empty, must be a name the DXF
// tables accept and must not be another object's, compared without regard to case.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelmio {

/// The name rules of the named-object module: its trim and its checks of
/// the name itself ("" for a usable name, else the reason). The program
/// installs them at start; until then names lose ASCII blanks at either end
/// and are checked as DXF table names.
struct NameRules {
    std::function<std::string(std::string_view)> trim;
    std::function<std::string(std::string_view)> problem;
};
void set_name_rules(NameRules rules);

/// The name without blanks at either end.
std::string trimmed_name(std::string_view name);

/// The message of the name rules for a trimmed name, or nothing when the name
/// is allowed; `taken` tells whether another object has the name already.
std::optional<std::string> name_rule_problem(std::string_view name, const std::function<bool(std::string_view)>& taken);

/// Raises UserError with the message when a trimmed name may not be used:
/// checked, under all the name rules; unchecked (an undo giving back a name
/// another program wrote), only an empty name or one another object has.
void require_name(std::string_view name, bool check, const std::function<bool(std::string_view)>& taken);

/// The refusal of a name that another object has.
std::string name_taken_message(std::string_view name);

} // namespace pelmio
