#pragma once
// The construction-term glossary: a Japanese-keyed dictionary with English
// and Vietnamese wording. It answers exact matches in both directions,
// collects the terms inside a longer text, locks terms behind placeholders
// (⟦T0⟧, ⟦T1⟧, ...) before a text goes to an engine and puts the fixed
// wording back afterwards, and scrubs placeholder remains out of any output.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "verbamill/engine.h"

namespace pelmio::verbamill {

struct GlossaryEntry {
    std::string ja;
    /// Translation language → wording; an absent or empty value means no translation.
    std::vector<std::pair<std::string, std::string>> translations;
    std::string category;
    /// False keeps the term out of placeholder locking (signs and general words).
    bool lock = true;
    std::string note;

    /// The wording in `lang` ("ja" gives the term itself); empty when there is none.
    std::string_view value(std::string_view lang) const;
};

/// Placeholder → fixed translation, in the order the placeholders were made.
using PlaceholderMap = std::vector<std::pair<std::string, std::string>>;

struct LockResult {
    std::string text;
    PlaceholderMap placeholders;
    /// Every locked occurrence's term, in order (a term met twice is listed twice).
    std::vector<std::string> hits;
};

struct UnlockResult {
    std::string text;
    std::vector<std::string> warnings;
};

class Glossary {
public:
    /// From a parsed glossary document (version, review_status, languages, entries).
    explicit Glossary(const nlohmann::json& document);
    Glossary(std::string version, std::string review_status, std::vector<std::string> languages,
             std::vector<GlossaryEntry> entries);

    /// The built-in data; throws the decoding error when the blob is damaged.
    static Glossary load();
    /// A glossary document file read as UTF-8 JSON; throws when it is missing or unreadable.
    static Glossary load(const std::string& path);
    /// A blob of the built-in form (base64 of a zlib stream of the JSON).
    static Glossary from_blob(std::string_view base64);

    const std::string& version() const { return _version; }
    const std::string& review_status() const { return _review_status; }
    const std::vector<std::string>& languages() const { return _languages; }
    /// The entries by term, one per distinct `ja`, in document order.
    std::vector<const GlossaryEntry*> entries() const;
    /// How many distinct terms the glossary holds.
    std::size_t size() const { return _order.size(); }

    /// The exact translation of the trimmed text (case-folded unless `src` is "ja"), or none.
    std::optional<std::string> lookup(std::string_view text, std::string_view tgt,
                                      std::string_view src = "ja") const;
    /// The entry of a Japanese term, or null.
    const GlossaryEntry* entry(std::string_view ja) const;
    /// The terms found in the text (longest at each place, left to right) that
    /// have a translation into `tgt`; past `limit`, the longest are kept.
    TermMap terms_in(std::string_view text, std::string_view tgt, std::size_t limit = 40) const;
    /// Replaces every lockable term that has a translation into `tgt` by the next placeholder.
    LockResult lock(std::string_view text, std::string_view tgt) const;
    /// Puts the translations back; `tgt` ("en", "id", "vi") decides whether
    /// spaces are adjusted. Never throws.
    static UnlockResult unlock(std::string_view text, const PlaceholderMap& map,
                               const std::optional<std::string>& tgt);

private:
    struct Node {
        std::vector<std::pair<unsigned char, std::int32_t>> next;
        std::int32_t entry = -1;
    };
    struct Match {
        std::size_t length = 0;
        std::int32_t entry = -1;
    };

    void build();
    /// The longest term starting at `pos` (lockable ones only when asked).
    Match longest_at(std::string_view text, std::size_t pos, bool lockable_only) const;

    std::string _version;
    std::string _review_status;
    std::vector<std::string> _languages;
    std::vector<GlossaryEntry> _all;
    std::unordered_map<std::string, std::size_t> _by_ja;
    std::vector<std::size_t> _order;
    /// Per language ("ja" first, then the listed ones): trimmed (folded) value → entry.
    std::vector<std::pair<std::string, std::unordered_map<std::string, std::size_t>>> _index;
    std::vector<Node> _trie;
    bool _any_lockable = false;
};

/// The canonical placeholder of a number: "⟦T" number "⟧".
std::string placeholder(int number);
/// Removes placeholder residue: (text, whether anything changed).
std::pair<std::string, bool> scrub_placeholders(std::string_view text);
bool has_placeholder_residue(std::string_view text);

} // namespace pelmio::verbamill
