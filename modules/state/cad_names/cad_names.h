#pragma once
// The rules every named object of a drawing shares (named views, layer
// states, groups): what a usable name is, when two names are the same name
// and how an automatic name is made. Names end up in DXF files that other
// CAD programs open, so they may not hold what DXF table names cannot, and
// they compare without regard to case, as in the DXF symbol tables.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmio::cad_names {

/// The longest usable name, in code points after trimming (the system
/// headers own the plain name NAME_MAX).
inline constexpr std::size_t NAME_MAX_LENGTH = 255;
/// The characters a name may not hold, in the order the refusal lists them.
inline constexpr std::string_view INVALID_CHARS = "<>/\\\":;?*|,=`";

/// The name without white space at either end (the 29 Unicode white-space
/// code points, the ideographic space among them).
std::string trim(std::string_view name);
/// The comparison form: the trimmed name, fully case-folded (Straße and
/// STRASSE are one name; a full-width A folds to the full-width a).
std::string name_key(std::string_view name);
/// Whether two names have the same key.
bool same_name(std::string_view a, std::string_view b);
/// "" when the name itself is usable (trimmed, not empty, not too long, no
/// forbidden or control character), else the reason; other names are not asked.
std::string name_problem(std::string_view name);
/// "" when `name` may be used beside `existing` (names as stored), else the
/// reason as a complete Japanese sentence. Renaming: `current` is the
/// object's present name, which does not clash with itself.
std::string check_name(std::string_view name, const std::vector<std::string>& existing,
                       const std::optional<std::string_view>& current = std::nullopt);
/// The first of prefix + 1, 2, 3 … whose key no name in use has.
std::string next_free_name(std::string_view prefix, const std::vector<std::string>& existing);

} // namespace pelmio::cad_names
