#include "core/services/object_names.h"

namespace pelmio {
namespace {

// Installed once at start-up, before any drawing is opened.
NameTrim& installed_trim() {
    static NameTrim trim;
    return trim;
}

} // namespace

void set_name_trim(NameTrim trim) { installed_trim() = std::move(trim); }

std::string trimmed_name(std::string_view name) {
    if (const NameTrim& trim = installed_trim()) return trim(name);
    return std::string(name);
}

} // namespace pelmio
