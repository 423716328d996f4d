#pragma once
// Failures the program lives with go to stderr with a bracketed tag, e.g.
// "[autosave] could not write ...". They never stop the operation.
#include <string_view>

namespace pelmio {

void log_line(std::string_view tag, std::string_view message);

/// Inside a catch block: logs what failed and the caught exception's text,
/// for failures the program steps over (a clean-up, a best-effort extra).
void log_caught(std::string_view tag, std::string_view what_failed);

} // namespace pelmio
