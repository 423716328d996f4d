/*
 * Matches names against a typed filter text, ignoring case and compatibility forms such as
 * full-width letters. The typed text goes through needle once, and needle_matches then folds each
 * name the same way and looks for the needle as a substring. Pure ASCII text skips ICU, with the
 * same folded result.
 */
#include "modules/state/layer_filter/layer_filter.h"

#include <algorithm>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace pelmio::layer_filter {
namespace {

bool is_ascii(std::string_view text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
    // the cast.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

/// NFKC leaves plain ASCII as it is, so folding is lowering the letters.
std::string fold_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

icu::UnicodeString folded_unicode(std::string_view text) {
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    icu::UnicodeString normal;
    if (U_SUCCESS(status) && nfkc) normal = nfkc->normalize(source, status);
    if (U_FAILURE(status) || !nfkc) normal = source; // no normalisation data: compare case only
    // Runs after NFKC, so a full-width "Ａ" has become "A" and folds to "a".
    normal.foldCase(U_FOLD_CASE_DEFAULT);
    return normal;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool is_space_ascii(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

} // namespace

std::string fold(std::string_view text) {
    if (is_ascii(text)) return fold_ascii(text);
    return utf8(folded_unicode(text));
}

std::string needle(std::string_view text) {
    if (is_ascii(text)) {
        while (!text.empty() && is_space_ascii(text.front())) text.remove_prefix(1);
        while (!text.empty() && is_space_ascii(text.back())) text.remove_suffix(1);
        return fold_ascii(text);
    }
    icu::UnicodeString u = folded_unicode(text);
    int32_t start = 0;
    int32_t end = u.length();
    while (start < end && u_isUWhiteSpace(u.char32At(start))) start = u.moveIndex32(start, 1);
    // Indices count UTF-16 units and end is exclusive; moveIndex32 steps by whole code points, so
    // no surrogate pair is split.
    while (end > start) {
        const int32_t prev = u.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(u.char32At(prev))) break;
        end = prev;
    }
    return utf8(u.tempSubStringBetween(start, end));
}

// The needle is not folded here: an unfolded "WALL" would never match.
bool needle_matches(std::string_view name, std::string_view folded_needle) {
    if (folded_needle.empty()) return true;
    return fold(name).find(folded_needle) != std::string::npos;
}

std::string count_text(long long shown, long long total) {
    // Raised first because clamp needs low <= high; (7, 5) gives "5 / 5".
    total = std::max(0LL, total);
    shown = std::clamp(shown, 0LL, total);
    return std::to_string(shown) + " / " + std::to_string(total);
}

} // namespace pelmio::layer_filter
