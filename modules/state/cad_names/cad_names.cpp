/*
 * Validates, compares and generates names given as UTF-8 text. decode splits the text into code
 * points with their byte positions, trim uses these to cut white space at both ends, and name_key
 * passes the trimmed text to dxf::name_key for the comparison form. check_name and next_free_name
 * both compare such keys, so they agree on when two names are the same. Problems come back as a
 * message for the user, with an empty string for a usable name.
 */
#include "modules/state/cad_names/cad_names.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "dxf/document/tables.h"

namespace pelmio::cad_names {
namespace {

/// One decoded code point and where its bytes lie.
struct CodePoint {
    // begin and end are byte offsets into the decoded text, end exclusive, so a range of points
    // can be cut from the original bytes.
    char32_t value;
    std::size_t begin, end;
};

/// Decodes UTF-8; a byte that starts no valid sequence stands for itself.
std::vector<CodePoint> decode(std::string_view text) {
    std::vector<CodePoint> out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The top bits of the first byte give the length: 0xE3 is 1110 0011, so three bytes. 0
        // marks a byte that cannot start a sequence, such as a lone continuation byte.
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t value = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        if (length == 0 || i + length > text.size()) {
            length = 1;
            value = lead;
        } else {
            for (std::size_t k = 1; k < length; ++k) {
                const auto next = static_cast<unsigned char>(text[i + k]);
                // Only the first byte is consumed when a sequence breaks off, so the byte that
                // broke it is decoded afresh on the next round.
                if ((next & 0xC0) != 0x80) {
                    length = 1;
                    value = lead;
                    break;
                }
                // Each further byte adds six bits: E3 80 80 goes 0x3, 0xC0, 0x3000, the full-width
                // space.
                value = (value << 6) | (next & 0x3F);
            }
        }
        out.push_back({value, i, i + length});
        i += length;
    }
    return out;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

} // namespace

std::string trim(std::string_view name) {
    const std::vector<CodePoint> points = decode(name);
    auto first = std::find_if(points.begin(), points.end(), [](const CodePoint& p) { return !is_white_space(p.value); });
    if (first == points.end()) return {};
    // Cannot fail, since the search from the front has already found a visible character.
    auto last = std::find_if(points.rbegin(), points.rend(), [](const CodePoint& p) { return !is_white_space(p.value); });
    return std::string(name.substr(first->begin, last->end - first->begin));
}

std::string name_key(std::string_view name) { return dxf::name_key(trim(name)); }

bool same_name(std::string_view a, std::string_view b) { return name_key(a) == name_key(b); }

std::string name_problem(std::string_view name) {
    const std::string trimmed = trim(name);
    if (trimmed.empty()) return "名前が空です。名前を入れてください";
    const std::vector<CodePoint> points = decode(trimmed);
    // Counts code points, not bytes: 255 Japanese characters pass although they take 765 bytes.
    if (points.size() > NAME_MAX_LENGTH) return "名前が長すぎます (255 文字まで)";
    // The set names each bad character once, however often it occurs.
    std::set<char> invalid;
    for (char c : trimmed)
        if (INVALID_CHARS.find(c) != std::string_view::npos) invalid.insert(c);
    if (!invalid.empty()) {
        std::string listed;
        for (char c : invalid) {
            if (!listed.empty()) listed += ' ';
            listed += c;
        }
        return "名前に使えない文字があります: " + listed + " (使えない文字: " + std::string(INVALID_CHARS) + ")";
    }
    // Tabs and line breaks at the ends are already trimmed away, so this finds those inside the
    // name.
    if (std::any_of(points.begin(), points.end(), [](const CodePoint& p) { return p.value < 0x20; }))
        return "名前に改行やタブは使えません";
    return {};
}

std::string check_name(std::string_view name, const std::vector<std::string>& existing,
                       const std::optional<std::string_view>& current) {
    if (std::string problem = name_problem(name); !problem.empty()) return problem;
    const std::string trimmed = trim(name);
    const std::string key = dxf::name_key(trimmed);
    // When renaming, the object's own present name is among the existing ones and must not block
    // it. Without a current name `own` is empty and equals no key, so every match counts.
    const std::optional<std::string> own = current ? std::optional(name_key(*current)) : std::nullopt;
    for (const std::string& other : existing) {
        const std::string other_key = name_key(other);
        if (other_key == key && other_key != own) return "「" + other + "」という名前がすでにあります。別の名前にしてください";
    }
    return {};
}

std::string next_free_name(std::string_view prefix, const std::vector<std::string>& existing) {
    std::unordered_set<std::string> keys;
    for (const std::string& name : existing) keys.insert(name_key(name));
    // Takes the lowest free number, filling gaps: with "A1" and "A3" present, the prefix "A" gives
    // "A2". The loop ends because the existing names are finite.
    for (unsigned long long n = 1;; ++n) {
        std::string candidate = std::string(prefix) + std::to_string(n);
        if (!keys.count(name_key(candidate))) return candidate;
    }
}

} // namespace pelmio::cad_names
