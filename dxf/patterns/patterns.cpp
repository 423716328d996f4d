/*
 * Parses the pattern text built into the program into an imperial and an ISO table and answers
 * lookups by name from them. The first lookup builds both tables through build_table, which hands
 * each data row to parse_numbers and then make_line. Nothing changes the tables afterwards, so the
 * references given out by pattern_definition stay valid while the program runs. table_for picks
 * the table that suits a drawing.
 */
#include "dxf/patterns/patterns.h"

#include <charconv>
#include <cmath>
#include <map>

#include "dxf/document/document.h"
#include "dxf/errors.h"
#include "dxf/io/ascii.h"
#include "dxf/math/angles.h"

namespace pelmio::dxf::patterns {
namespace {

constexpr double MM_PER_INCH = 25.4;

const char* const PATTERN_TEXT =
#include "dxf/patterns/pattern_data.inc"
    ;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Keeps each number at its place: an empty or unreadable field counts as 0, so "1,,2" gives 1, 0,
// 2. A comma at the end adds nothing.
std::vector<double> parse_numbers(std::string_view line) {
    std::vector<double> out;
    while (!line.empty()) {
        const std::size_t comma = line.find(',');
        std::string_view field = trim(line.substr(0, comma));
        double v = 0;
        // from_chars does not accept a plus sign; left in place, it would turn the field into 0.
        if (!field.empty() && field.front() == '+') field.remove_prefix(1);
        // ".5" and "-.5" are valid in pattern files; from_chars wants a leading digit.
        std::string buf;
        if (!field.empty() && field.front() == '.') buf = "0" + std::string(field);
        else if (field.size() > 1 && field[0] == '-' && field[1] == '.') buf = "-0" + std::string(field.substr(1));
        else buf = std::string(field);
        std::from_chars(buf.data(), buf.data() + buf.size(), v);
        out.push_back(v);
        if (comma == std::string_view::npos) break;
        line.remove_prefix(comma + 1);
    }
    return out;
}

/// A pattern-file line as a HATCH stores it: the shift/offset pair turned
/// from the line's own axes into drawing axes.
PatternLine make_line(const std::vector<double>& n, double unit) {
    PatternLine l;
    // Angle, base point, shift and offset take five numbers. A shorter row gives a default line,
    // not a read past the end.
    if (n.size() < 5) return l;
    l.angle = n[0];
    const double a = n[0] * PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    l.base = Vec2{n[1] * unit, n[2] * unit};
    // Rotates the pair by the line's angle. At 90 degrees, shift 0 and offset 0.125 become
    // (-0.125, 0), or (-3.175, 0) when inches are turned into millimetres.
    l.offset = Vec2{(n[3] * c - n[4] * s) * unit, (n[3] * s + n[4] * c) * unit};
    for (std::size_t i = 5; i < n.size(); ++i) l.dashes.push_back(n[i] * unit);
    return l;
}

struct Table {
    // Keeps the order of the text, which the sorted map loses.
    std::vector<std::string> names;
    std::map<std::string, std::vector<PatternLine>, std::less<>> lines;
};

Table build_table(PatternTable which) {
    Table t;
    std::string_view text(PATTERN_TEXT);
    std::vector<PatternLine>* current = nullptr;
    double unit = 1.0;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (line.empty()) continue;
        if (line.front() == '*') {
            std::string_view name = line.substr(1);
            // A trailing "!" is not part of the name; it marks values that stay unscaled in the
            // ISO table too. The unit then holds for each row up to the next header.
            const bool metric_only = !name.empty() && name.back() == '!';
            if (metric_only) name.remove_suffix(1);
            unit = (which == PatternTable::Iso && !metric_only) ? MM_PER_INCH : 1.0;
            t.names.emplace_back(name);
            // Inserting into a std::map does not move its other values, so this pointer stays good
            // while the rows are added.
            current = &t.lines[std::string(name)];
            continue;
        }
        if (current) current->push_back(make_line(parse_numbers(line), unit));
    }
    return t;
}

const Table& table(PatternTable which) {
    // Built once on first use; function-local statics are thread-safe.
    static const Table imperial = build_table(PatternTable::Imperial);
    static const Table iso = build_table(PatternTable::Iso);
    return which == PatternTable::Imperial ? imperial : iso;
}

} // namespace

PatternTable table_for(const Document& doc) {
    const auto m = doc.header().get("$MEASUREMENT");
    // Only a stored integer 0 selects the imperial table; a missing value or one of another type
    // means ISO.
    if (m && std::holds_alternative<std::int64_t>(*m) && std::get<std::int64_t>(*m) == 0) return PatternTable::Imperial;
    return PatternTable::Iso;
}

bool has_pattern(std::string_view name, PatternTable which) {
    // The request is put in upper case but the keys are kept as written, so pattern names in the
    // text must be in upper case to be found.
    return table(which).lines.count(ascii_upper(name)) != 0;
}

std::vector<std::string> pattern_names(PatternTable which) { return table(which).names; }

const std::vector<PatternLine>& pattern_definition(std::string_view name, PatternTable which) {
    const Table& t = table(which);
    const auto it = t.lines.find(ascii_upper(name));
    if (it == t.lines.end()) throw DxfKeyError("unknown hatch pattern '" + std::string(name) + "'");
    return it->second;
}

std::vector<PatternLine> pattern_lines(std::string_view name, double scale, double angle, PatternTable which) {
    return scale_rotate_pattern(pattern_definition(name, which), scale, angle);
}

// Projects the offset onto the line's normal, which removes any shift along the line: an offset of
// (-0.125, 0) at 90 degrees gives 0.125.
double line_spacing(const PatternLine& line) {
    const double a = line.angle * PI / 180.0;
    return std::abs(-line.offset.x * std::sin(a) + line.offset.y * std::cos(a));
}

} // namespace pelmio::dxf::patterns
