#pragma once
// A failure the user can act on. Its message is a complete Japanese sentence
// that the window shows unchanged.
#include <stdexcept>
#include <string>

namespace pelmio {

class UserError : public std::runtime_error {
public:
    explicit UserError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace pelmio
