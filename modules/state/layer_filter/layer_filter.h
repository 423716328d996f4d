#pragma once
// The layer panel's name filter: what a typed text and a layer name look like
// when they are compared, and the count text beside the field. Full-width and
// half-width forms and letter case compare equal; hiragana and katakana stay
// different characters.
#include <string>
#include <string_view>

namespace pelmio::layer_filter {

/// The longest filter text the field accepts, in characters.
inline constexpr int MAX_LENGTH = 100;

/// The comparison form of a text: NFKC normalisation, then full case folding
/// ("Ａ－１" and "a-1", "ｶﾍﾞ" and "カベ", "Straße" and "STRASSE" fold alike).
std::string fold(std::string_view text);

/// The folded text without leading and trailing white space (a full-width
/// space becomes an ordinary one first); an empty needle filters nothing out.
std::string needle(std::string_view text);

/// True when `folded_needle` is empty or occurs anywhere in the folded name.
bool needle_matches(std::string_view name, std::string_view folded_needle);

/// "{shown} / {total}": negative counts read 0 and shown never exceeds total.
std::string count_text(long long shown, long long total);

} // namespace pelmio::layer_filter
