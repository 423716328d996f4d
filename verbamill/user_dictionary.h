#pragma once
// The user's own term table beside the built-in glossary: a TSV or CSV file
// (by its extension) as a spreadsheet saves it, UTF-8 with or without BOM or
// CP932, columns ja, en, vi and an optional lock, an optional header row and
// "#" comment lines. A user row replaces the built-in entry of its term; a
// row that cannot be used is skipped with a warning that names its line.
#include <string>
#include <vector>

#include "verbamill/glossary.h"

namespace pelmio::verbamill {

/// Longest cell a row may hold, in characters; a longer one is not a term.
inline constexpr std::size_t USER_CELL_MAX = 256;

struct UserTable {
    std::vector<GlossaryEntry> rows;
    /// English, one per skipped line: "user dictionary line N: ...; row skipped".
    std::vector<std::string> warnings;
};

/// Reads the table; a missing file gives an empty table and no warning.
UserTable read_user_table(const std::string& path);

/// The base glossary with the table's rows merged in: a row replaces the
/// entry of its `ja` in place, a new term is added at the end.
Glossary merge_user_table(const Glossary& base, const UserTable& table);

} // namespace pelmio::verbamill
