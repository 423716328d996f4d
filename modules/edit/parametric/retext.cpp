/*
 * Rewrites the one number in a text that shows an old value so that it shows the new one, leaving
 * the other bytes as they were. retext decodes the UTF-8 text into characters with byte ranges,
 * collects the candidate number tokens outside formatting codes, reads each against the old value
 * and goes on only when exactly one matches. The grouping style and decimal count found in that
 * token go to format_token, so the new number keeps the look of the old one. The helpers work on
 * character indexes; only the final splice goes back to byte offsets.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "modules/edit/parametric/parametric.h"

namespace pelmio::parametric {

namespace {

/// One character of the text with the byte range it takes.
struct Char {
    UChar32 c;
    std::size_t begin, end;
};

std::vector<Char> decode(std::string_view text) {
    std::vector<Char> out;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t begin = i;
        UChar32 c = 0;
        // U8_NEXT moves i past the sequence and gives a negative value for ill-formed bytes. Those
        // bytes still get a range here, and the character tests below refuse negative values.
        U8_NEXT(s, i, length, c);
        out.push_back({c, static_cast<std::size_t>(begin), static_cast<std::size_t>(i)});
    }
    return out;
}

/// The value of a decimal digit of any script, −1 for anything else.
int digit(UChar32 c) { return c >= 0 && u_charType(c) == U_DECIMAL_DIGIT_NUMBER ? u_charDigitValue(c) : -1; }
bool is_digit(UChar32 c) { return digit(c) >= 0; }
bool is_hex(UChar32 c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }
// The range test comes before the narrowing to char, so a character beyond ASCII cannot be taken
// for one in the set.
bool one_of(UChar32 c, std::string_view set) { return c >= 0 && c < 128 && set.find(static_cast<char>(c)) != set.npos; }

/// Marks the characters inside formatting codes, which hide their numbers.
std::vector<bool> code_mask(const std::vector<Char>& t) {
    std::vector<bool> mask(t.size(), false);
    const std::size_t n = t.size();
    const auto through_semicolon = [&](std::size_t from) -> std::optional<std::size_t> {
        for (std::size_t k = from; k < n; ++k)
            if (t[k].c == ';') return k + 1;
        return std::nullopt;
    };
    const auto hex_run = [&](std::size_t from, std::size_t count) {
        if (from + count > n) return false;
        for (std::size_t k = from; k < from + count; ++k)
            if (!is_hex(t[k].c)) return false;
        return true;
    };
    std::size_t i = 0;
    while (i < n) {
        std::optional<std::size_t> end;
        if (t[i].c == '\\' && i + 1 < n) {
            const UChar32 next = t[i + 1].c;
            // These codes take an argument up to a semicolon, so in "\H2.5;12" the 2.5 is masked
            // and the 12 stays visible. Without a semicolon nothing is masked and the scan goes on
            // after the backslash.
            if (one_of(next, "ACcFfHhQqTtWwpS")) end = through_semicolon(i + 2);
            else if (one_of(next, "Uu") && i + 2 < n && t[i + 2].c == '+' && hex_run(i + 3, 4)) end = i + 7;
            else if (one_of(next, "Mm") && i + 2 < n && t[i + 2].c == '+' && hex_run(i + 3, 5)) end = i + 8;
            // Two-character codes. Taking an escaped backslash as a pair keeps its second half
            // from starting another code.
            if (!end && one_of(next, "\\{}LlOoKkNPXx~")) end = i + 2;
        } else if (t[i].c == '%' && i + 4 < n && t[i + 1].c == '%' && is_digit(t[i + 2].c) && is_digit(t[i + 3].c) &&
                   is_digit(t[i + 4].c)) {
            end = i + 5;
        }
        if (!end) {
            ++i;
            continue;
        }
        for (std::size_t k = i; k < *end; ++k) mask[k] = true;
        i = *end;
    }
    return mask;
}

/// Digits from `i`; how many.
std::size_t digits_at(const std::vector<Char>& t, std::size_t i, std::size_t limit = SIZE_MAX) {
    // A limit lets a caller ask for "three digits here" without running through the rest of a
    // longer number.
    std::size_t k = i;
    while (k < t.size() && k - i < limit && is_digit(t[k].c)) ++k;
    return k - i;
}

/// The end of ".digits" at `i`, or `i` when there is none.
std::size_t decimal_part(const std::vector<Char>& t, std::size_t i) {
    if (i < t.size() && t[i].c == '.') {
        const std::size_t d = digits_at(t, i + 1);
        // A digit must follow the point, so in "12." the point stays outside the number.
        if (d > 0) return i + 1 + d;
    }
    return i;
}

/// The end of a comma-grouped number at `i` (1–3 digits, then ",ddd" groups), or nothing.
std::optional<std::size_t> comma_grouped(const std::vector<Char>& t, std::size_t i) {
    const std::size_t lead = digits_at(t, i);
    if (lead == 0 || lead > 3) return std::nullopt;
    std::size_t k = i + lead, groups = 0;
    while (k < t.size() && t[k].c == ',' && digits_at(t, k + 1, 3) == 3) {
        // Steps over the comma and its three digits. For "12,345.6" k goes from 2 to 6, and the
        // decimal part then moves the end to 8.
        k += 4;
        ++groups;
    }
    if (groups == 0) return std::nullopt;
    return decimal_part(t, k);
}

/// The (begin, end) character ranges of the number tokens outside formatting codes.
std::vector<std::pair<std::size_t, std::size_t>> value_tokens(const std::vector<Char>& t) {
    const std::vector<bool> mask = code_mask(t);
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t i = 0;
    while (i < t.size()) {
        if (!is_digit(t[i].c)) {
            ++i;
            continue;
        }
        // Zero can stand for "not grouped" because a real end lies past i.
        std::size_t end = comma_grouped(t, i).value_or(0);
        if (end == 0) end = decimal_part(t, i + digits_at(t, i));
        // Tokens are cut without regard to the mask, and one that touches a masked character is
        // dropped whole.
        bool hidden = false;
        for (std::size_t k = i; k < end; ++k) hidden = hidden || mask[k];
        if (!hidden) out.emplace_back(i, end);
        i = end;
    }
    return out;
}

/// A token read as a number.
struct Reading {
    double value = 0.0;
    NumberStyle style = NumberStyle::plain;
    int decimals = 0;
};

double number_of(const std::string& ascii) { return std::strtod(ascii.c_str(), nullptr); }

/// Reads a token (spaces dropped) against the value it should be near.
std::optional<Reading> token_value(const std::vector<Char>& token_chars, double reference) {
    // The characters as ASCII: digits by their value, the rest as they are.
    std::string s;
    // Digits of other scripts become ASCII here, so the checks and the conversion below need only
    // handle one digit set.
    for (const Char& ch : token_chars) {
        if (ch.c == ' ') continue;
        const int d = digit(ch.c);
        if (d >= 0) s += static_cast<char>('0' + d);
        else if (ch.c == ',' || ch.c == '.') s += static_cast<char>(ch.c);
        else return std::nullopt;
    }
    const auto all_digits = [](std::string_view v) {
        return !v.empty() && v.find_first_not_of("0123456789") == std::string_view::npos;
    };
    const std::size_t point = s.find('.');
    const std::string whole = s.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : s.substr(point + 1);
    // With several points, as in 1.234.567, the fraction itself holds a point and fails this test,
    // which leaves only the point-group reading.
    const bool fraction_ok = point == std::string::npos || all_digits(fraction);
    // 1. Comma groups: 1–3 digits, then groups of three.
    if (whole.find(',') != std::string::npos && fraction_ok) {
        bool ok = true;
        std::size_t first = whole.find(',');
        ok = first >= 1 && first <= 3 && all_digits(whole.substr(0, first));
        // Each step covers one comma and three digits: "1,234,567" is checked at 1 and 5 and ends
        // at 9. A shorter last group fails the length test.
        for (std::size_t k = first; ok && k < whole.size(); k += 4)
            ok = whole[k] == ',' && k + 4 <= whole.size() && all_digits(whole.substr(k + 1, 3));
        if (ok) {
            std::string plain;
            for (char c : whole)
                if (c != ',') plain += c;
            if (!fraction.empty()) plain += "." + fraction;
            return Reading{number_of(plain), NumberStyle::comma, static_cast<int>(fraction.size())};
        }
        // A comma is not read as a decimal mark, so "12,5" gives no reading.
        return std::nullopt;
    }
    // 2. Point groups: 1–3 digits, then ".ddd" groups (12.000, 1.234.567).
    if (point != std::string::npos && s.find(',') == std::string::npos) {
        bool groups = point >= 1 && point <= 3 && all_digits(whole);
        std::size_t count = 0;
        for (std::size_t k = point; groups && k < s.size(); k += 4, ++count)
            groups = s[k] == '.' && k + 4 <= s.size() && all_digits(s.substr(k + 1, 3));
        if (groups) {
            std::string plain;
            for (char c : s)
                if (c != '.') plain += c;
            const double thousands = number_of(plain);
            // A single group is ambiguous: 12.000 is twelve with three decimals or twelve
            // thousand. The reading nearer the reference wins, thousands on a tie; with more
            // groups only thousands are possible.
            if (count == 1) {
                const double decimal = number_of(s);
                if (std::abs(decimal - reference) < std::abs(thousands - reference))
                    return Reading{decimal, NumberStyle::plain, 3};
            }
            return Reading{thousands, NumberStyle::dot, 0};
        }
    }
    // 3. Plain digits with an optional decimal part.
    if (all_digits(whole) && fraction_ok && s.find(',') == std::string::npos)
        return Reading{number_of(s), NumberStyle::plain, static_cast<int>(fraction.size())};
    return std::nullopt;
}

std::string grouped(const std::string& digits, char separator) {
    std::string out;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Counts from the right: seven digits get a separator before indexes 1 and 4, giving
        // 1,234,567.
        if (i > 0 && (n - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    return out;
}

} // namespace

std::string format_token(double value, NumberStyle style, int decimals) {
    // The point already separates groups in this style, so it cannot also mark decimals.
    if (style == NumberStyle::dot) decimals = 0;
    decimals = std::clamp(decimals, 0, 12);
    // Rounded once at the last shown decimal, halves to even (the default rounding mode).
    const double scaled = std::nearbyint(value * std::pow(10.0, decimals));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", std::abs(scaled));
    std::string digits = buf;
    // Pads so that a digit remains before the point: 0.05 at two decimals scales to "5", becomes
    // "005" and splits into "0" and "05".
    if (static_cast<int>(digits.size()) <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
    std::string whole = digits.substr(0, digits.size() - decimals);
    const std::string fraction = digits.substr(digits.size() - decimals);
    if (style == NumberStyle::comma) whole = grouped(whole, ',');
    if (style == NumberStyle::dot) whole = grouped(whole, '.');
    // The sign comes from the rounded number, so −0.001 at two decimals is written 0.00 without a
    // minus.
    std::string out = (scaled < 0 ? "-" : "") + whole;
    if (decimals > 0) out += "." + fraction;
    return out;
}

Retext retext(std::string_view text, double old_value, double new_value) {
    const std::vector<Char> t = decode(text);
    std::vector<std::pair<std::size_t, std::size_t>> candidates;
    // A text that is only a number (spaces as group separators allowed) is one candidate.
    std::size_t first = 0, last = t.size();
    while (first < last && is_space(t[first].c)) ++first;
    while (last > first && is_space(t[last - 1].c)) --last;
    // Here "12 345" is read as one number, while inside a longer text the same characters are two
    // tokens.
    bool whole_number = first < last && is_digit(t[first].c);
    for (std::size_t k = first; whole_number && k < last; ++k)
        whole_number = is_digit(t[k].c) || t[k].c == ',' || t[k].c == '.' || is_space(t[k].c);
    if (whole_number) candidates.emplace_back(first, last);
    else candidates = value_tokens(t);

    Retext out;
    int matches = 0;
    std::pair<std::size_t, std::size_t> matched;
    Reading reading;
    for (const auto& [b, e] : candidates) {
        const std::optional<Reading> r =
            token_value(std::vector<Char>(t.begin() + static_cast<std::ptrdiff_t>(b), t.begin() + static_cast<std::ptrdiff_t>(e)), old_value);
        if (!r) continue;
        const double unit = std::pow(10.0, -r->decimals);
        // Accepts a token that is the old value rounded to its shown decimals: 12.35 has the unit
        // 0.01 and matches 12.3456, being 0.0044 away with 0.005 allowed. The relative allowance
        // takes over when it is the larger.
        if (std::abs(r->value - old_value) > std::max(0.5 * unit, VALUE_MATCH_REL * std::abs(old_value))) continue;
        ++matches;
        matched = {b, e};
        reading = *r;
        out.resolution = unit;
    }
    // With no match there is nothing to change, and with several, as in "12 x 12", it is unclear
    // which one to change.
    if (matches != 1) return out;
    // The change is added to the written number instead of writing new_value itself: 12.35 with a
    // change from 12.3456 to 20.3456 becomes 20.35. Negative results are refused because a token
    // starts at a digit and does not include a sign.
    const double value = reading.value + (new_value - old_value);
    if (!std::isfinite(value) || value < 0.0) return out;
    // The token's end is exclusive, so its last character is one before it.
    const std::size_t from = t[matched.first].begin, to = t[matched.second - 1].end;
    out.text = std::string(text.substr(0, from)) + format_token(value, reading.style, reading.decimals) +
               std::string(text.substr(to));
    return out;
}

} // namespace pelmio::parametric
