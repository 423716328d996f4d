#include "core/services/object_names.h"

#include "core/base/user_error.h"
#include "dxf/document/tables.h"

namespace pelmio {

namespace {

NameRules& installed_rules() {
    static NameRules rules;
    return rules;
}

} // namespace

void set_name_rules(NameRules rules) { installed_rules() = std::move(rules); }

std::string trimmed_name(std::string_view name) {
    if (installed_rules().trim) return installed_rules().trim(name);
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = name.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = name.find_last_not_of(blanks);
    return std::string(name.substr(first, last - first + 1));
}

std::string name_taken_message(std::string_view name) {
    return "「" + std::string(name) + "」という名前がすでにあります。別の名前にしてください";
}

std::optional<std::string> name_rule_problem(std::string_view name, const std::function<bool(std::string_view)>& taken) {
    if (installed_rules().problem) {
        if (std::string problem = installed_rules().problem(name); !problem.empty()) return problem;
    } else if (name.empty()) {
        return std::string("名前が空です");
    } else if (!dxf::is_valid_table_name(name)) {
        return "「" + std::string(name) + "」は名前に使えません (<>/\\\":;?*|=` と制御文字は使えません)";
    }
    if (taken && taken(name)) return name_taken_message(name);
    return std::nullopt;
}

} // namespace pelmio

namespace pelmio {

void require_name(std::string_view name, bool check, const std::function<bool(std::string_view)>& taken) {
    if (check) {
        if (auto problem = name_rule_problem(name, taken)) throw UserError(*problem);
    } else if (name.empty()) {
        throw UserError("名前が空です");
    } else if (taken && taken(name)) {
        throw UserError(name_taken_message(name));
    }
}

} // namespace pelmio
