#pragma once
// The general invalid-value error: a typed or read value that cannot be used.
// Callers that catch invalid values in general catch its kinds too (the
// expression reader's refusals among them).
#include <stdexcept>
#include <string>

namespace pelmio {

class ValueError : public std::invalid_argument {
public:
    explicit ValueError(const std::string& what) : std::invalid_argument(what) {}
};

} // namespace pelmio
