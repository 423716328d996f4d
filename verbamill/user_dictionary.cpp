/*
 * Turns a term table saved by a spreadsheet into glossary entries and lays them over a base
 * glossary. Reading settles the encoding and delimiter for the whole file, then takes it line by
 * line: split into cells, test for a header, check the characters, map cells to columns. A row
 * that fails a step becomes a warning and reading goes on. Merging works on copies and builds a
 * new Glossary, so the base stays as it was.
 */
#include "verbamill/user_dictionary.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include <unicode/ucnv.h>

#include "verbamill/text_util.h"

namespace pelmio::verbamill {
namespace {

// What the cell at a given position means. Other marks a column whose cells are ignored, which a
// blank header cell produces.
enum class Column { Ja, En, Vi, Lock, Other };

/// CP932 bytes as UTF-8; characters it cannot map come out as U+FFFD or U+001A.
std::string cp932_to_utf8(const std::string& bytes) {
    // Three output bytes per input byte is enough: a one-byte half-width katakana and a two-byte
    // kanji both take three bytes in UTF-8. Ten input bytes get a 46-byte buffer.
    std::string out(bytes.size() * 3 + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written = ucnv_convert("UTF-8", "windows-31j", out.data(), static_cast<int32_t>(out.size()),
                                         bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    // Bytes that fail conversion survive as U+FFFD, so row_problem later rejects the affected rows
    // and not the whole file.
    if (U_FAILURE(status)) return valid_utf8(bytes);
    out.resize(static_cast<std::size_t>(written));
    return out;
}

/// One line's cells; quotes as spreadsheets write them ("a ""b""" → a "b"). None when a quote is left open.
std::optional<std::vector<std::string>> split_cells(std::string_view line, char delimiter) {
    std::vector<std::string> cells(1);
    bool quoted = false;
    bool was_quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char ch = line[i];
        if (quoted) {
            if (ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                cells.back() += '"';
                ++i;
            } else if (ch == '"') {
                quoted = false;
            } else {
                cells.back() += ch;
            }
        } else if (ch == '"' && trim(cells.back()).empty() && !was_quoted) {
            cells.back().clear();
            quoted = was_quoted = true;
        } else if (ch == delimiter) {
            cells.emplace_back();
            was_quoted = false;
        } else {
            cells.back() += ch;
        }
    }
    // Lines are split before cells, so a quoted cell with a line break inside ends up here too.
    if (quoted) return std::nullopt;
    for (std::string& cell : cells) cell = std::string(trim(cell));
    return cells;
}

// An empty cell means locked, the same as a row without the cell; a word outside both lists gives
// none, and the caller skips the row.
std::optional<bool> lock_value(const std::string& text) {
    const std::string v = lower_ascii(text);
    if (v.empty() || v == "true" || v == "1" || v == "yes" || v == "y") return true;
    if (v == "false" || v == "0" || v == "no" || v == "n") return false;
    return std::nullopt;
}

/// A first row that names the columns: ja among them and nothing but column names.
bool is_header(const std::vector<std::string>& cells) {
    bool ja = false;
    for (const std::string& cell : cells) {
        const std::string key = lower_ascii(cell);
        ja = ja || key == "ja";
        // One unknown name makes the row data; blank cells are tolerated.
        if (key != "ja" && key != "en" && key != "vi" && key != "lock" && !key.empty()) return false;
    }
    return ja;
}

/// Why a row cannot be used, or empty.
std::string row_problem(const std::vector<std::string>& cells) {
    for (const std::string& cell : cells) {
        for (std::size_t pos = 0; pos < cell.size();) {
            const char32_t c = next_code_point(cell, pos);
            // Must precede the control check, because U+001A is below 0x20 and would otherwise be
            // reported as binary data.
            if (c == 0xFFFD || c == 0x1A) return "not readable as UTF-8 or CP932 text";
            if (c < 0x20 || c == 0x7F) return "holds control characters (binary data?)";
        }
        if (length_in_chars(cell) > USER_CELL_MAX)
            return "a cell is longer than " + std::to_string(USER_CELL_MAX) + " characters";
    }
    return {};
}

} // namespace

UserTable read_user_table(const std::string& path) {
    UserTable table;
    std::error_code error;
    // The error_code overload keeps a failed lookup from throwing; a directory also gives the
    // empty table.
    if (!std::filesystem::is_regular_file(path, error)) return table;
    std::string bytes;
    try {
        bytes = read_file_bytes(path);
    } catch (const std::runtime_error& failure) {
        table.warnings.push_back(std::string("user dictionary: ") + failure.what());
        return table;
    }
    // Left in place, the BOM would stick to the first cell and "ja" would not match in the header.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
    // Decided once for the file: a single malformed UTF-8 sequence sends all of it through CP932.
    const std::string text = is_valid_utf8(bytes) ? bytes : cp932_to_utf8(bytes);
    const char delimiter = lower_ascii(std::filesystem::path(path).extension().string()) == ".csv" ? ',' : '\t';

    std::vector<Column> columns = {Column::Ja, Column::En, Column::Vi, Column::Lock};
    bool first_row = true;
    const std::vector<std::string> lines = split_lines(text);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string line = lines[n];
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string_view content = trim(line);
        // Skipped before first_row is cleared, so a header may follow comments and blank lines.
        if (content.empty() || content.front() == '#') continue;
        const auto skip = [&](const std::string& why) {
            table.warnings.push_back("user dictionary line " + std::to_string(n + 1) + ": " + why + "; row skipped");
        };
        // Splits the untrimmed line: trimming would drop a leading tab and move the cells one
        // column to the left.
        const std::optional<std::vector<std::string>> cells = split_cells(line, delimiter);
        if (!cells) {
            skip("a quote is not closed");
            continue;
        }
        if (first_row && is_header(*cells)) {
            // The header names the columns in its own order.
            columns.clear();
            for (const std::string& name : *cells) {
                const std::string key = lower_ascii(name);
                columns.push_back(key == "ja" ? Column::Ja : key == "en" ? Column::En : key == "vi" ? Column::Vi
                                                         : key == "lock" ? Column::Lock : Column::Other);
            }
            first_row = false;
            continue;
        }
        first_row = false;
        if (const std::string problem = row_problem(*cells); !problem.empty()) {
            skip(problem);
            continue;
        }
        if (cells->size() < 2) {
            skip("needs the ja column and at least one translation");
            continue;
        }
        GlossaryEntry entry;
        entry.category = "user";
        std::string en, vi;
        std::optional<bool> lock = true;
        // Stops at the shorter of the two: surplus cells are ignored, and absent ones keep the
        // defaults, empty text and locked.
        for (std::size_t c = 0; c < cells->size() && c < columns.size(); ++c) {
            const std::string& cell = (*cells)[c];
            switch (columns[c]) {
            case Column::Ja: entry.ja = cell; break;
            case Column::En: en = cell; break;
            case Column::Vi: vi = cell; break;
            case Column::Lock: lock = lock_value(cell); break;
            case Column::Other: break;
            }
        }
        if (entry.ja.empty()) {
            skip("the ja cell is empty");
            continue;
        }
        if (en.empty() && vi.empty()) {
            skip("neither an en nor a vi translation");
            continue;
        }
        if (!lock) {
            skip("the lock cell is not true or false");
            continue;
        }
        entry.lock = *lock;
        entry.translations = {{"en", en}, {"vi", vi}};
        table.rows.push_back(std::move(entry));
    }
    return table;
}

Glossary merge_user_table(const Glossary& base, const UserTable& table) {
    std::vector<std::string> languages = base.languages();
    for (const char* lang : {"en", "vi"})
        if (std::find(languages.begin(), languages.end(), lang) == languages.end()) languages.emplace_back(lang);
    std::vector<GlossaryEntry> entries;
    for (const GlossaryEntry* e : base.entries()) entries.push_back(*e);
    std::unordered_map<std::string, std::size_t> place;
    // With duplicate terms in the base, emplace keeps the first index, so a user row replaces the
    // first of them.
    for (std::size_t i = 0; i < entries.size(); ++i) place.emplace(entries[i].ja, i);
    for (const GlossaryEntry& row : table.rows) {
        if (const auto it = place.find(row.ja); it != place.end()) {
            // Replaces the whole entry, so the old category and translations go with it.
            entries[it->second] = row;
        } else {
            // The size before push_back is the index the row will get. With three base entries a
            // new term lands at 3, and a later user row with the same ja overwrites it there, so
            // the last one wins.
            place.emplace(row.ja, entries.size());
            entries.push_back(row);
        }
    }
    return Glossary(base.version(), base.review_status(), std::move(languages), std::move(entries));
}

} // namespace pelmio::verbamill
