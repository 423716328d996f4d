#pragma once
// Failures the program lives with go to stderr with a bracketed tag, e.g.
// "[autosave] could not write ...". They never stop the operation.
#include <string_view>

namespace pelmio {

void log_line(std::string_view tag, std::string_view message);

} // namespace pelmio
