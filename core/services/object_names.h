#pragma once
// The named-object commands (groups, named views, layer states) keep the
// trimmed name for their undo. What a name is, how it is trimmed and which
// names are usable are the rules of the named-object module; the program
// installs its trim at start through set_name_trim.
#include <functional>
#include <string>
#include <string_view>

namespace pelmio {

using NameTrim = std::function<std::string(std::string_view)>;
/// Installs the trim of the name rules; null uninstalls it.
void set_name_trim(NameTrim trim);

/// The name as the installed rules trim it; the name unchanged while none
/// are installed (the named-object services, installed with them, refuse then).
std::string trimmed_name(std::string_view name);

} // namespace pelmio
