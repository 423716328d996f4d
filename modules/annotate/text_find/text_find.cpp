/*
 * Searches the texts of a drawing as a reader sees them and works out replacements that keep the
 * formatting codes. Raw content is cut into tokens that remember their byte range; find compares
 * the folded visible text and returns pairs of token indexes, and replace rebuilds the raw string
 * from the same tokens. scan collects the hits of a document, and plan turns one hit into new
 * content or a reason for refusal. Neither writes to an entity. Tokens, matches and raw string
 * belong together: indexes from one tokenisation mean nothing for another string or format.
 */
#include "modules/annotate/text_find/text_find.h"

#include <algorithm>
#include <exception>
#include <map>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "core/base/log.h"
#include "core/commands/text_commands.h"
#include "dxf/document/blocks.h"
#include "dxf/document/document.h"
#include "dxf/document/tables.h"
#include "dxf/named/table_rows.h"
#include "dxf/text/code_points.h"
#include "dxf/text/plain_text.h"

namespace pelmio::text_find {
namespace {

constexpr std::string_view LOG_TAG = "text_find";

/// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;
}

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_text_fmt(std::string_view fmt) { return fmt == FMT_TEXT; }

// Cuts a raw string into tokens that follow one another without gaps, so the byte ranges joined in
// order give the raw string back. A code that cannot be read as one falls through to plain() and
// counts as visible characters.
class Tokenizer {
public:
    Tokenizer(std::string_view s, std::string_view fmt) : _s(s), _text(is_text_fmt(fmt)), _dim(fmt == FMT_DIM) {}

    std::vector<Token> run() {
        while (_i < _s.size()) {
            // Backslashes come before bare braces, so that "\{" is read as a visible brace and not
            // as the start of a group.
            if (!_text && _s[_i] == '\\' && try_backslash()) continue;
            if (!_text && (_s[_i] == '{' || _s[_i] == '}')) {
                push(CODE, {}, 1);
                continue;
            }
            if (_s[_i] == '^' && try_caret()) continue;
            if (_s[_i] == '%' && try_percent()) continue;
            // As a break, the placeholder for the measured value ends the run being searched; no
            // match can span it and no replacement can swallow it.
            if (_dim && _i + 1 < _s.size() &&
                ((_s[_i] == '<' && _s[_i + 1] == '>') || (_s[_i] == '[' && _s[_i + 1] == ']'))) {
                push(BREAK, std::string(_s.substr(_i, 2)), 2);
                continue;
            }
            plain();
        }
        return std::move(_out);
    }

private:
    // Must be called with _i still at the token's first byte, since it takes the start from there
    // and then moves _i past the token.
    void push(std::string_view kind, std::string vis, std::size_t len) {
        _out.push_back(Token{kind, std::move(vis), _i, _i + len});
        _i += len;
    }

    /// A control character reached through caret notation or stored as it is.
    void control(char32_t c, std::size_t len) {
        if (c == '\t') push(CHAR, " ", len);
        else if (c == '\n') _text ? push(CODE, {}, len) : push(BREAK, std::string(LINE_BREAK), len);
        else push(CODE, {}, len);
    }

    void plain() {
        const auto lead = static_cast<unsigned char>(_s[_i]);
        if (lead < 0x20) {
            control(lead, 1);
            return;
        }
        // The clamp keeps a multi-byte sequence cut off by the end of the string from reaching
        // beyond it.
        const std::size_t len = std::min(utf8_length(lead), _s.size() - _i);
        push(CHAR, std::string(_s.substr(_i, len)), len);
    }

    // The renderer decodes a caret only before "@".."_" and a space; anything
    // else after a caret is drawn as typed, so it is read that way here too.
    bool try_caret() {
        if (_i + 1 >= _s.size()) return false;
        const char next = _s[_i + 1];
        // A caret and a space stand for one literal caret; escape() writes carets in this form.
        if (next == ' ') {
            push(CHAR, "^", 2);
            return true;
        }
        if (next >= '@' && next <= '_') {
            // "^I" gives 'I' − '@' = 9, a tab, and "^J" gives 10, a line feed; both bytes go into
            // one token.
            control(static_cast<char32_t>(next - '@'), 2);
            return true;
        }
        return false;
    }

    // "%%%" and "%%nnn" are drawn as one character, so they are one here too.
    bool try_percent() {
        if (_i + 2 >= _s.size() || _s[_i + 1] != '%') return false;
        // Setting bit 0x20 lowers an ASCII letter, so "%%U" and "%%u" are both taken as the
        // underline switch.
        const char c = static_cast<char>(_s[_i + 2] | 0x20);
        if (_text && (c == 'k' || c == 'o' || c == 'u')) {
            push(CODE, {}, 3);
            return true;
        }
        const auto symbol = dxf::percent_symbol(_s, _i);
        if (!symbol) return false;
        if (symbol->text.empty()) push(CODE, {}, symbol->length);
        else push(CHAR, symbol->text, symbol->length);
        return true;
    }

    /// The index of the ";" that ends a code starting at `from`, skipping escaped pairs.
    std::optional<std::size_t> terminator(std::size_t from) const {
        // In "\S1\;2;" the first semicolon is escaped and passed over, so the code ends at the
        // last one.
        for (std::size_t k = from; k < _s.size(); ++k) {
            if (_s[k] == '\\') {
                ++k;
                continue;
            }
            if (_s[k] == ';') return k;
        }
        return std::nullopt;
    }

    bool try_backslash() {
        if (_i + 1 >= _s.size()) return false;
        const char c = _s[_i + 1];
        switch (c) {
        case '\\':
        case '{':
        case '}': push(CHAR, std::string(1, c), 2); return true;
        case '~': push(CHAR, " ", 2); return true;
        case 'P':
        case 'N':
        case 'X': push(BREAK, std::string(LINE_BREAK), 2); return true;
        case 'L':
        case 'l':
        case 'O':
        case 'o':
        case 'K':
        case 'k': push(CODE, {}, 2); return true;
        case 'S': {
            // A stack is one break token whose visible text is its content: "\S1^2;" shows as
            // "1/2". Searches do not look inside it, so replace copies it whole.
            const auto end = terminator(_i + 2);
            if (!end) return false;
            std::string vis;
            for (std::size_t k = _i + 2; k < *end; ++k) {
                if (_s[k] == '\\') continue;
                vis += (_s[k] == '^' || _s[k] == '#') ? '/' : _s[k];
            }
            push(BREAK, std::move(vis), *end + 1 - _i);
            return true;
        }
        case 'A':
        case 'C':
        case 'c':
        case 'F':
        case 'f':
        case 'H':
        case 'Q':
        case 'T':
        case 'W':
        case 'p': {
            // The code and its argument form one invisible token, such as the six bytes of
            // "\H2.5;". Without a closing semicolon the backslash is ordinary text.
            const auto end = terminator(_i + 2);
            if (!end) return false;
            push(CODE, {}, *end + 1 - _i);
            return true;
        }
        default: return false;
        }
    }

    std::string_view _s;
    bool _text;
    bool _dim;
    std::size_t _i = 0;
    std::vector<Token> _out;
};

// Full-width ASCII, half-width katakana and the full-width signs. Other compatibility characters
// stay outside, so a circled digit one does not match a plain "1".
bool width_folds(char32_t c) {
    return (c >= 0xFF01 && c <= 0xFF5E) || (c >= 0xFF61 && c <= 0xFF9F) || (c >= 0xFFE0 && c <= 0xFFE6);
}

// Half-width and full-width kana meet in decomposed form: "ガ" becomes "カ" plus a combining voiced
// mark, and so does the half-width pair "ｶﾞ". Each code point is normalised by itself, which lets
// find() fold token by token and still compare with a needle folded in one piece.
icu::UnicodeString fold_width_unicode(const icu::UnicodeString& in) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || !nfkd || !nfd) return in; // no normalisation data: compare as stored
    icu::UnicodeString out;
    for (int32_t k = 0; k < in.length(); k = in.moveIndex32(k, 1)) {
        const UChar32 c = in.char32At(k);
        const icu::UnicodeString one(c);
        UErrorCode st = U_ZERO_ERROR;
        if (c == 0x3000) out.append(static_cast<UChar>(' '));
        else if (width_folds(static_cast<char32_t>(c))) out.append(nfkd->normalize(one, st));
        else if (c >= 0x3040 && c <= 0x30FF) out.append(nfd->normalize(one, st));
        else out.append(c);
        if (U_FAILURE(st)) out.append(c);
    }
    return out;
}

using Matches = std::vector<std::pair<std::size_t, std::size_t>>;

// One stretch of visible text between breaks. The three members run in parallel, one entry per
// byte of `text`, so a byte position found in the folded text leads back to its token.
struct FoldedRun {
    std::string text;
    std::vector<std::size_t> token;
    /// Bit 1: first byte of its token's folded text; bit 2: the last.
    std::vector<unsigned char> edge;
};

// Needs a needle that is not empty, which find() ensures. Hits do not overlap: "aa" is found once
// in "aaa".
void search_run(const FoldedRun& run, std::string_view needle, Matches& out) {
    std::size_t from = 0;
    while (from + needle.size() <= run.text.size()) {
        const std::size_t a = run.text.find(needle, from);
        if (a == std::string::npos) return;
        const std::size_t b = a + needle.size();
        // A hit must begin and end on token borders. "ß" folds to "ss" within a single token, so a
        // search for "s" is refused there; otherwise half a character would be replaced.
        if ((run.edge[a] & 1) && (run.edge[b - 1] & 2)) {
            out.emplace_back(run.token[a], run.token[b - 1]);
            from = b;
        } else {
            // A refused position moves the search by one byte only, because a valid hit may begin
            // inside the refused stretch.
            from = a + 1;
        }
    }
}

std::string text_attr(const dxf::Entity& e) {
    const auto stored = e.get("text");
    const std::string* s = stored ? std::get_if<std::string>(&*stored) : nullptr;
    return s ? *s : std::string();
}

/// Locked and hidden states of layers, read once per scan.
class LayerStates {
public:
    // Both pointers are borrowed and must outlive the object. When `shown` is given, it alone
    // decides what is hidden; the layer's own on and frozen flags are then not read.
    LayerStates(const dxf::Document* doc, const ShownTest* shown) : _doc(doc), _shown(shown) {}

    // Locked on one of the layers outranks hidden on another, so the loop returns at once for a
    // lock but only remembers a hidden layer.
    std::string status(std::initializer_list<std::string_view> names) {
        bool hidden = false;
        for (std::string_view name : names) {
            if (name.empty()) continue;
            const State s = state(name);
            if (s.locked) return std::string(STATUS_LOCKED);
            hidden = hidden || s.hidden;
        }
        return hidden ? std::string(STATUS_HIDDEN) : std::string();
    }

private:
    struct State {
        bool locked = false;
        bool hidden = false;
    };

    State state(std::string_view name) {
        const std::string key(name);
        if (auto it = _cache.find(key); it != _cache.end()) return it->second;
        State s;
        try {
            const dxf::Table* table = _doc ? _doc->find_table("LAYER") : nullptr;
            const dxf::RowPtr row = table ? table->find(name) : nullptr;
            if (row) {
                const dxf::Layer layer(row);
                s.locked = layer.is_locked();
                if (!_shown) s.hidden = !layer.is_on() || layer.is_frozen();
            }
        } catch (const std::exception& e) {
            log_line(LOG_TAG, std::string("the state of layer ") + key + " could not be read: " + e.what());
            // An unreadable layer counts as unlocked. The result is cached like any other, so the
            // failure is logged once per layer and scan.
            s = State{};
        }
        if (_shown) s.hidden = !(*_shown)(name);
        _cache.emplace(key, s);
        return s;
    }

    const dxf::Document* _doc;
    const ShownTest* _shown;
    std::map<std::string, State, std::less<>> _cache;
};

/// The content of the MTEXT embedded in a multi-line attribute; nothing for a one-line attribute.
std::optional<std::string> embedded_mtext(const dxf::Entity& attrib) {
    bool embedded = false;
    std::string chunks, last;
    bool has_content = false;
    for (const auto& [subclass, tag] : attrib.unknown_tags()) {
        (void)subclass;
        // Code 101 opens the embedded object; tags before it belong to the attribute itself and
        // are passed over.
        if (tag.code == 101) {
            embedded = true;
            continue;
        }
        if (!embedded) continue;
        if (tag.code == 3) chunks += tag.value;
        if (tag.code == 1) {
            last = tag.value;
            has_content = true;
        }
    }
    if (!embedded) return std::nullopt;
    if (!has_content && chunks.empty()) return text_attr(attrib);
    // Long content is stored as code 3 pieces followed by a closing code 1 piece, so the pieces
    // are joined in that order.
    return chunks + last;
}

bool is_attrib_invisible(const dxf::Entity& attrib) {
    const auto flags = attrib.get("flags");
    const std::int64_t* v = flags ? std::get_if<std::int64_t>(&*flags) : nullptr;
    return v && (*v & 1);
}

bool is_dead(const EntityPtr& e) { return !e || !e->is_alive(); }

// A visible or break token with its index in the token list. Comparing units instead of raw
// strings lets an override equal its block text even where their formatting codes differ.
struct Unit {
    std::string text;
    std::size_t token = 0;
};

std::vector<Unit> units_of(const std::vector<Token>& tokens) {
    std::vector<Unit> units;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        if (tokens[k].kind == CODE) continue;
        units.push_back(Unit{tokens[k].vis, k});
    }
    return units;
}

// The caller must make sure that `a` holds at least b.size() units from `a_from` on; there is no
// bounds check here.
bool same_units(const std::vector<Unit>& a, std::size_t a_from, const std::vector<Unit>& b) {
    for (std::size_t k = 0; k < b.size(); ++k)
        if (a[a_from + k].text != b[k].text) return false;
    return true;
}

/// The block texts of a dimension rewritten where they show the override; nothing when unmapped.
std::optional<std::vector<std::pair<EntityPtr, std::string>>>
dim_block_updates(const dxf::Entity& d, const Query& query, std::string_view replacement, int override_matches) {
    std::vector<std::pair<EntityPtr, std::string>> updates;
    const std::vector<EntityPtr> texts = dim_geometry_texts(d);
    // An empty list is a success with nothing to rewrite, unlike the nullopt returned when texts
    // exist but none can be mapped.
    if (texts.empty()) return updates;
    const std::vector<Token> tokens = tokenize(raw_of(d), FMT_DIM);
    std::vector<std::size_t> placeholders;
    for (std::size_t k = 0; k < tokens.size(); ++k)
        if (tokens[k].kind == BREAK && (tokens[k].vis == "<>" || tokens[k].vis == "[]")) placeholders.push_back(k);
    // With two placeholders it cannot be told which part of the drawn text belongs to which.
    if (placeholders.size() > 1) return std::nullopt;
    const std::vector<Unit> all = units_of(tokens);
    std::vector<Unit> head, tail;
    if (placeholders.empty()) {
        head = all;
    } else {
        // The override is split around its placeholder: "L=<> typ" gives the head "L=" and the
        // tail " typ", which the drawn text "L=1200 typ" must begin and end with.
        for (const Unit& u : all) {
            if (u.token < placeholders.front()) head.push_back(u);
            else if (u.token > placeholders.front()) tail.push_back(u);
        }
    }
    for (const EntityPtr& text : texts) {
        const std::string_view fmt = text->dxftype() == "MTEXT" ? FMT_MTEXT : FMT_TEXT;
        const std::string raw = raw_of(*text);
        const std::vector<Token> own = tokenize(raw, fmt);
        const std::vector<Unit> units = units_of(own);
        Matches matches;
        if (placeholders.empty()) {
            if (units.size() != head.size() || !same_units(units, 0, head)) continue;
            matches = find(own, query);
        } else {
            // The length test comes first: it keeps head and tail from overlapping in a short text
            // and makes the two comparisons stay in range.
            if (units.size() < head.size() + tail.size() || !same_units(units, 0, head)) continue;
            if (!tail.empty() && !same_units(units, units.size() - tail.size(), tail)) continue;
            const std::optional<std::size_t> head_last =
                head.empty() ? std::nullopt : std::optional<std::size_t>(units[head.size() - 1].token);
            const std::size_t tail_first = tail.empty() ? own.size() : units[units.size() - tail.size()].token;
            for (const auto& m : find(own, query)) {
                // Only hits wholly inside the head or the tail count. In "L=1200 typ" a hit within
                // 1200 is dropped, because those digits are the measured value and not part of the
                // override.
                if ((head_last && m.second <= *head_last) || m.first >= tail_first) matches.push_back(m);
            }
        }
        // A text with a different number of hits than the override is left out, since rewriting it
        // would make the drawn text and the override disagree.
        if (static_cast<int>(matches.size()) != override_matches) continue;
        updates.emplace_back(text, replace(raw, own, matches, replacement, fmt));
    }
    if (updates.empty()) return std::nullopt;
    return updates;
}

} // namespace

std::string Hit::kind_label() const {
    // The order must match that of KIND_LABELS, because the index found here picks the label; an
    // unknown kind is returned as it is.
    const std::string_view kinds[] = {KIND_TEXT, KIND_MTEXT, KIND_DIM, KIND_ATTRIB};
    for (std::size_t k = 0; k < 4; ++k)
        if (kind == kinds[k]) return std::string(KIND_LABELS[k]);
    return std::string(kind);
}

std::vector<Token> tokenize(std::string_view raw, std::string_view fmt) { return Tokenizer(raw, fmt).run(); }

std::string visible_text(std::string_view raw, std::string_view fmt) {
    std::string out;
    for (const Token& t : tokenize(raw, fmt))
        if (t.kind != CODE) out += t.vis;
    return out;
}

// Needle and tokens must both pass through here with the same query, or they would not compare.
// The ASCII branch can ignore `fold_width`, as width folding leaves ASCII unchanged.
std::string fold(std::string_view text, const Query& query) {
    if (is_ascii(text)) {
        std::string out(text);
        if (!query.match_case)
            for (char& c : out)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    if (query.match_case && !query.fold_width) return std::string(text);
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (query.fold_width) u = fold_width_unicode(u);
    if (!query.match_case) u.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Returns pairs of first and last token index, both inclusive, ascending and without overlap, as
// replace() requires. Codes are skipped without ending the run, so "AB" is found in "A\LB" as the
// pair (0, 2); a break ends the run.
Matches find(const std::vector<Token>& tokens, const Query& query) {
    Matches out;
    const std::string needle = fold(query.text, query);
    if (needle.empty()) return out;
    FoldedRun run;
    auto close = [&] {
        if (run.text.size() >= needle.size()) search_run(run, needle, out);
        run.text.clear();
        run.token.clear();
        run.edge.clear();
    };
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        if (t.kind == CODE) continue;
        if (t.kind == BREAK) {
            close();
            continue;
        }
        const std::string f = fold(t.vis, query);
        // One character may fold to several bytes, and each gets the token's index; a single byte
        // carries both edge bits, 3.
        for (std::size_t b = 0; b < f.size(); ++b) {
            run.text += f[b];
            run.token.push_back(k);
            run.edge.push_back(static_cast<unsigned char>((b == 0 ? 1 : 0) | (b + 1 == f.size() ? 2 : 0)));
        }
    }
    close();
    return out;
}

int count(std::string_view raw, std::string_view fmt, const Query& query) {
    return static_cast<int>(find(tokenize(raw, fmt), query).size());
}

// Makes the replacement read back as literal text where carets, backslashes and braces would act
// as codes. Line ends cannot stay: "\r\n" becomes one space.
std::string escape(std::string_view replacement, std::string_view fmt) {
    std::string out;
    const bool mtext = !is_text_fmt(fmt);
    for (char c : replacement) {
        if (c == '\r') continue;
        if (c == '\n') out += ' ';
        else if (c == '^') out += "^ ";
        else if (mtext && c == '\\') out += "\\\\";
        else if (mtext && (c == '{' || c == '}')) {
            out += '\\';
            out += c;
        } else out += c;
    }
    return out;
}

// The replacement goes in at the first token of a match, so it takes the formatting in force
// there. Codes inside the match are kept to leave switches and groups intact: replacing "AB" by
// "X" in "A\LB" gives "X\L".
std::string replace(std::string_view raw, const std::vector<Token>& tokens, const Matches& matches,
                    std::string_view replacement, std::string_view fmt) {
    if (matches.empty()) return std::string(raw);
    const std::string written = escape(replacement, fmt);
    std::string out;
    out.reserve(raw.size() + written.size() * matches.size());
    // `m` only moves forward along with `k`, which works because the matches are sorted.
    std::size_t m = 0;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        while (m < matches.size() && matches[m].second < k) ++m;
        const bool inside = m < matches.size() && matches[m].first <= k && k <= matches[m].second;
        if (inside && k == matches[m].first) out += written;
        if (!inside || t.kind == CODE) out += raw.substr(t.start, t.end - t.start);
    }
    return out;
}

std::pair<std::string, int> replace_all(std::string_view raw, std::string_view fmt, const Query& query,
                                        std::string_view replacement) {
    const std::vector<Token> tokens = tokenize(raw, fmt);
    const Matches matches = find(tokens, query);
    return {replace(raw, tokens, matches, replacement, fmt), static_cast<int>(matches.size())};
}

std::string raw_of(const dxf::Entity& entity) { return text_attr(entity); }

// Blank text and a lone "<>" show just the measured value, so " <> " is no override, while "<> mm"
// is one.
bool has_override(const dxf::Entity& dimension) {
    const std::string raw = text_attr(dimension);
    std::string stripped;
    for (char c : raw)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') stripped += c;
    return !stripped.empty() && stripped != "<>";
}

// Goes through the given entities, or the whole model space when the pointer is null; an empty
// list therefore finds nothing. Hits on locked or hidden layers are still returned, with the
// obstacle in their status.
std::vector<Hit> scan(const dxf::Document* doc, const Query& query, const std::vector<EntityPtr>* entities,
                      const ShownTest* shown) {
    std::vector<Hit> hits;
    if (!doc || query.text.empty()) return hits;
    LayerStates layers(doc, shown);
    auto consider = [&](const EntityPtr& e, const EntityPtr& owner, std::string_view kind, std::string_view fmt,
                        std::string raw, std::string status_hint, bool attrib) {
        const std::vector<Token> tokens = tokenize(raw, fmt);
        const std::size_t n = find(tokens, query).size();
        if (n == 0) return;
        Hit h;
        h.entity = e;
        h.kind = kind;
        h.owner = owner;
        const std::string_view layer = e->layer();
        h.layer = layer.empty() ? std::string("0") : std::string(layer);
        h.fmt = fmt;
        std::string display;
        for (const Token& t : tokens)
            if (t.kind != CODE) display += t.vis;
        h.raw = std::move(raw);
        h.display = std::move(display);
        h.count = static_cast<int>(n);
        // An attribute is held back by its own layer as well as by that of the INSERT that owns
        // it.
        h.status = attrib ? layers.status({e->layer(), owner->layer()}) : layers.status({e->layer()});
        // The hint fills in only where the layers raise no objection, so a layer's status takes
        // precedence.
        if (h.status.empty()) h.status = std::move(status_hint);
        hits.push_back(std::move(h));
    };
    auto visit = [&](const EntityPtr& e) {
        if (is_dead(e)) return;
        // An exception costs only the entity that raised it; it is logged and the scan goes on
        // with the next.
        try {
            const std::string_view type = e->dxftype();
            if (type == "TEXT") consider(e, e, KIND_TEXT, FMT_TEXT, raw_of(*e), {}, false);
            else if (type == "MTEXT") consider(e, e, KIND_MTEXT, FMT_MTEXT, raw_of(*e), {}, false);
            else if (type == "DIMENSION") {
                if (has_override(*e)) consider(e, e, KIND_DIM, FMT_DIM, raw_of(*e), {}, false);
            } else if (type == "INSERT") {
                for (const EntityPtr& a : e->sub_entities()) {
                    if (is_dead(a) || a->dxftype() != "ATTRIB") continue;
                    if (auto content = embedded_mtext(*a)) {
                        consider(a, e, KIND_ATTRIB, FMT_MTEXT, std::move(*content),
                                 std::string(STATUS_MULTILINE_ATTRIB), true);
                    } else {
                        consider(a, e, KIND_ATTRIB, FMT_TEXT, raw_of(*a),
                                 is_attrib_invisible(*a) ? std::string(STATUS_HIDDEN) : std::string(), true);
                    }
                }
            }
        } catch (const std::exception& ex) {
            log_line(LOG_TAG, std::string("an entity was skipped by the text search: ") + ex.what());
        }
    };
    if (entities) {
        for (const EntityPtr& e : *entities) visit(e);
    } else if (const dxf::BlockLayout* msp = doc->find_modelspace()) {
        for (const EntityPtr& e : *msp) visit(e);
    }
    return hits;
}

// Gives either a plan with an empty reason, or no plan and the reason. The entity is read and
// tokenised afresh instead of using the text stored in the hit, so an edit made since the scan is
// respected.
std::pair<std::optional<Plan>, std::string> plan(const Hit& hit, const Query& query, std::string_view replacement) {
    if (!hit.replaceable()) return {std::nullopt, hit.status};
    if (is_dead(hit.entity) || is_dead(hit.owner)) return {std::nullopt, std::string(REASON_GONE)};
    const bool dim = hit.kind == KIND_DIM;
    // escape() leaves these pairs as they are, so in a dimension they would turn into live
    // placeholders.
    if (dim && (replacement.find("<>") != std::string_view::npos || replacement.find("[]") != std::string_view::npos))
        return {std::nullopt, std::string(REASON_DIM_PLACEHOLDER)};
    const std::string raw = raw_of(*hit.entity);
    const std::vector<Token> tokens = tokenize(raw, hit.fmt);
    const Matches matches = find(tokens, query);
    if (matches.empty()) return {std::nullopt, std::string(REASON_NO_MATCH)};
    Plan p;
    p.hit = hit;
    p.new_raw = replace(raw, tokens, matches, replacement, hit.fmt);
    p.count = static_cast<int>(matches.size());
    std::string content;
    // Codes and line breaks do not count as content, but stacks and placeholders do: an override
    // reduced to "<>" is accepted, one reduced to blanks and codes is refused.
    for (const Token& t : tokenize(p.new_raw, hit.fmt))
        if (t.kind == CHAR || (t.kind == BREAK && t.vis != LINE_BREAK)) content += t.vis;
    if (dxf::text::is_blank(content)) return {std::nullopt, std::string(REASON_EMPTY)};
    if (dim) {
        // The override and the texts drawn in the dimension's block have to change together, so
        // the whole plan is refused when no drawn text can be mapped.
        auto updates = dim_block_updates(*hit.entity, query, replacement, p.count);
        if (!updates) return {std::nullopt, std::string(REASON_DIM_UNMAPPED)};
        p.block_updates = std::move(*updates);
    }
    return {std::move(p), std::string()};
}

} // namespace pelmio::text_find
