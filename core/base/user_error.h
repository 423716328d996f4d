#pragma once
// A failure the user can act on. Its message is a complete Japanese sentence
// that the window shows unchanged.
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace pelmio {

class UserError : public std::runtime_error {
public:
    explicit UserError(const std::string& message) : std::runtime_error(message) {}
};

/// The kind of a failure as the tools name it after "図面を変えられませんでした":
/// "UserError", "ValueError" (invalid values), "KeyError" (out of range) or "Error".
inline const char* error_kind_name(const std::exception& error) {
    if (dynamic_cast<const UserError*>(&error)) return "UserError";
    if (dynamic_cast<const std::invalid_argument*>(&error)) return "ValueError";
    if (dynamic_cast<const std::out_of_range*>(&error)) return "KeyError";
    return "Error";
}

} // namespace pelmio
