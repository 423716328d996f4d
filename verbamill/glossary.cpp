/*
 * Turns a glossary document into lookup tables and uses them to translate exact terms and to
 * protect terms on their way through a translation engine. Every constructor fills _all and then
 * runs build(), which derives the term table, the per-language indexes and a byte trie. These
 * refer to entries by their position in _all, so _all must not change afterwards. terms_in() and
 * lock() scan text through the trie. lock() returns a text with numbered placeholders and a map,
 * and unlock() needs that same map to put the wordings back. scrub_placeholders() removes whatever
 * placeholder remains are still in a text.
 */
#include "verbamill/glossary.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include "verbamill/dict_blob.h"
#include "verbamill/text_util.h"

namespace pelmio::verbamill {
namespace {

// Inflates in 64 KiB windows until zlib reports the end of the stream. Any other outcome throws,
// so a caller never receives a partial document.
std::string inflate_zlib(const QByteArray& compressed) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) throw std::runtime_error("glossary blob: zlib could not start");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    char buffer[65536];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
        // Input used up with room left in the window means the stream stops short of its end
        // marker. A full window is different: zlib may still hold pending output, so the loop has
        // to go round again.
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) status = Z_BUF_ERROR;
    }
    // The message is copied while the stream is still alive, and inflateEnd runs before the throw
    // so that a broken stream frees its state too.
    const std::string message = stream.msg ? stream.msg : "truncated stream";
    inflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::runtime_error("glossary blob: broken zlib stream (" + message + ")");
    return out;
}

// A missing key and a value of another type both give an empty string, so a faulty field does not
// reject the whole document.
std::string text_field(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Covers ASCII letters and digits and the Latin letters with diacritics, including the 0x1E00
// block that Vietnamese uses. The gaps at 0xD7 and 0xF7 leave out the multiplication and division
// signs. Kana and kanji are not word characters here, so unlock() adds no space beside them.
bool is_word_char(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x24F) ||
           (c >= 0x1E00 && c <= 0x1EFF);
}

/// Characters after which a space may be needed before a word.
bool ends_word(char32_t c) { return is_word_char(c) || c == ')' || c == ']' || c == '}' || c == '%'; }

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, then decodes from there:
// for "é", bytes C3 A9, start moves from 1 to 0. Empty text gives 0, which is no word character.
char32_t last_char(const std::string& text) {
    if (text.empty()) return 0;
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    return next_code_point(text, start);
}

char32_t first_char(std::string_view text) {
    std::size_t pos = 0;
    return text.empty() ? 0 : next_code_point(text, pos);
}

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Each alternative has its own capture group for the number, so a match fills just one of them and
// unlock() has to search for it. A new form needs exactly one group as well.
const QRegularExpression& loose_placeholder() {
    // Every form an engine has been seen to return a placeholder in; the
    // doubled and worded forms come before the single ones they contain.
    static const QRegularExpression re(
        QStringLiteral(R"(⟦\s*T\s*(\d+)\s*⟧)"
                       R"(|\[\[\s*T\s*(\d+)\s*\]\])"
                       R"(|\[\s*(?:placeholder\s*)?T\s*(\d+)\s*\])"
                       R"(|\(\s*(?:placeholder\s*)?T\s*(\d+)\s*\))"
                       R"(|\{\{?\s*T\s*(\d+)\s*\}\}?)"
                       R"(|[〔【]\s*T\s*(\d+)\s*[〕】])"
                       R"(|<\s*T\s*(\d+)\s*>)"
                       R"(|\bplaceholder\s*T\s*(\d+)\b)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// What counts as a leftover: a bracket pair with up to 32 characters inside, a lone bracket, or
// the doubled and worded forms. The pair comes before the lone bracket so that its content goes
// with it.
const QRegularExpression& residue() {
    static const QRegularExpression re(QStringLiteral(R"(⟦[^⟧]{0,32}⟧|[⟦⟧]|\[\[\s*T\s*\d+\s*\]\]|\bplaceholder\s*T\s*\d+\b)"),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// The cap is applied at every digit, so a long run of digits can overflow neither the long long
// nor the final int. digitValue() also reads non-ASCII digits, which the Unicode option lets \d
// match, and leading zeros vanish: "007" gives 7.
int digits_value(const QString& digits) {
    long long value = 0;
    for (const QChar ch : digits) value = std::min<long long>(value * 10 + ch.digitValue(), 1'000'000'000);
    return static_cast<int>(value);
}

} // namespace

// The result is a view into this entry and lasts only as long as the entry stays unchanged. "ja"
// is answered from the term itself, before the translations are searched.
std::string_view GlossaryEntry::value(std::string_view lang) const {
    if (lang == "ja") return ja;
    for (const auto& [code, text] : translations)
        if (code == lang) return text;
    return {};
}

Glossary::Glossary(const nlohmann::json& document) {
    if (!document.is_object()) throw std::runtime_error("glossary document is not a JSON object");
    _version = text_field(document, "version");
    _review_status = text_field(document, "review_status");
    // The languages must be read before the entries, because each entry picks up its wordings by
    // these codes.
    if (const auto it = document.find("languages"); it != document.end() && it->is_array())
        for (const auto& lang : *it)
            if (lang.is_string()) _languages.push_back(lang.get<std::string>());
    if (const auto it = document.find("entries"); it != document.end() && it->is_array()) {
        for (const auto& item : *it) {
            if (!item.is_object()) continue;
            GlossaryEntry entry;
            entry.ja = text_field(item, "ja");
            for (const std::string& lang : _languages) entry.translations.emplace_back(lang, text_field(item, lang.c_str()));
            entry.category = text_field(item, "category");
            // Without a boolean "lock" the entry keeps its default of true, so terms are lockable
            // unless the document says otherwise.
            if (const auto lock = item.find("lock"); lock != item.end() && lock->is_boolean()) entry.lock = lock->get<bool>();
            entry.note = text_field(item, "note");
            _all.push_back(std::move(entry));
        }
    }
    build();
}

// Only the listed languages get a reverse index. A translation under an unlisted code can still be
// a target of lookup(), but not its source language.
Glossary::Glossary(std::string version, std::string review_status, std::vector<std::string> languages,
                   std::vector<GlossaryEntry> entries)
    : _version(std::move(version)), _review_status(std::move(review_status)), _languages(std::move(languages)),
      _all(std::move(entries)) {
    build();
}

Glossary Glossary::load() { return from_blob(DICT_BLOB); }

Glossary Glossary::load(const std::string& path) {
    return Glossary(nlohmann::json::parse(read_file_bytes(path)));
}

// Undoes the layers in turn: base64, zlib, a UTF-8 check, JSON. Decoding is strict, so a stray
// character fails here with its own message instead of surfacing later as a zlib error.
Glossary Glossary::from_blob(std::string_view base64) {
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray(base64.data(), static_cast<qsizetype>(base64.size())),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw std::runtime_error("glossary blob: invalid base64");
    const std::string text = inflate_zlib(*decoded);
    if (!is_valid_utf8(text)) throw std::runtime_error("glossary blob: the document is not UTF-8");
    return Glossary(nlohmann::json::parse(text));
}

// Derives every table from _all. Terms come first, since the trie is built from _order and must
// see the final entry of each repeated term.
void Glossary::build() {
    _index.clear();
    _index.emplace_back("ja", std::unordered_map<std::string, std::size_t>{});
    for (const std::string& lang : _languages)
        if (lang != "ja") _index.emplace_back(lang, std::unordered_map<std::string, std::size_t>{});
    for (std::size_t i = 0; i < _all.size(); ++i) {
        const GlossaryEntry& e = _all[i];
        // An entry without a term stays out of _by_ja, _order and the trie, but its wordings still
        // enter the indexes below.
        if (!e.ja.empty()) {
            const auto [it, fresh] = _by_ja.try_emplace(e.ja, i);
            if (fresh) _order.push_back(i);
            else it->second = i;  // a repeated term: the later entry answers, in the first one's place
        }
        for (auto& [lang, index] : _index) {
            const std::string_view value = trim(e.value(lang));
            if (value.empty()) continue;
            // try_emplace lets the earlier entry keep a wording that two entries share. Japanese
            // keys keep their case while the others are folded, and lookup() has to prepare its
            // key in the same way.
            index.try_emplace(lang == "ja" ? std::string(value) : case_fold(value), i);
        }
    }
    // _order still holds the position where each term first appeared; this swaps in the entry that
    // answers for it. With terms A, B, A the list 0, 1 becomes 2, 1.
    for (std::size_t& i : _order) i = _by_ja.at(_all[i].ja);
    // One byte trie over every term: at each place the scan answers with the
    // longest term that starts there, as a longest-first alternation would.
    _trie.assign(1, Node{});
    for (const std::size_t i : _order) {
        const std::string& term = _all[i].ja;
        std::int32_t node = 0;
        for (const char ch : term) {
            const auto byte = static_cast<unsigned char>(ch);
            auto& next = _trie[node].next;
            auto it = std::find_if(next.begin(), next.end(), [&](const auto& p) { return p.first == byte; });
            if (it == next.end()) {
                // The edge is stored before the node exists, because growing _trie may move its
                // nodes and leave `next` and `it` dangling. The child's number is the current
                // size, which is the place emplace_back fills two lines down.
                next.emplace_back(byte, static_cast<std::int32_t>(_trie.size()));
                node = static_cast<std::int32_t>(_trie.size());
                _trie.emplace_back();
            } else {
                node = it->second;
            }
        }
        _trie[node].entry = static_cast<std::int32_t>(i);
        // Lets lock() return at once when no term may be locked.
        _any_lockable = _any_lockable || _all[i].lock;
    }
}

// The pointers lead into _all and are valid only while this glossary lives.
std::vector<const GlossaryEntry*> Glossary::entries() const {
    std::vector<const GlossaryEntry*> out;
    out.reserve(_order.size());
    for (const std::size_t i : _order) out.push_back(&_all[i]);
    return out;
}

// Follows the trie byte by byte and remembers the last node that ends an acceptable term. With the
// terms 鉄 and 鉄骨造, the text 鉄骨 leads past 鉄 but never reaches the longer term, so the answer is 鉄
// with length 3. No match leaves entry at -1.
Glossary::Match Glossary::longest_at(std::string_view text, std::size_t pos, bool lockable_only) const {
    Match best;
    std::int32_t node = 0;
    for (std::size_t i = pos; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto& next = _trie[node].next;
        auto it = std::find_if(next.begin(), next.end(), [&](const auto& p) { return p.first == byte; });
        if (it == next.end()) break;
        node = it->second;
        const std::int32_t entry = _trie[node].entry;
        // The length is in bytes, ready to be added to a position in the text. With lockable_only,
        // a longer term that may not be locked does not hide a shorter one that may.
        if (entry >= 0 && (!lockable_only || _all[entry].lock)) best = {i + 1 - pos, entry};
    }
    return best;
}

// The source language selects the index and the target language selects the wording of the entry
// found. " Steel " from "en" is trimmed and folded to "steel" before the search. An unlisted
// source, an unknown text and an empty wording all give no answer.
std::optional<std::string> Glossary::lookup(std::string_view text, std::string_view tgt, std::string_view src) const {
    const auto index = std::find_if(_index.begin(), _index.end(), [&](const auto& p) { return p.first == src; });
    if (index == _index.end()) return std::nullopt;
    const std::string_view trimmed = trim(text);
    const auto it = src == "ja" ? index->second.find(std::string(trimmed)) : index->second.find(case_fold(trimmed));
    if (it == index->second.end()) return std::nullopt;
    const std::string_view value = _all[it->second].value(tgt);
    if (value.empty()) return std::nullopt;
    return std::string(value);
}

// Matches the term exactly, without trimming. For a repeated term this is the later entry, and the
// pointer is valid while the glossary lives.
const GlossaryEntry* Glossary::entry(std::string_view ja) const {
    const auto it = _by_ja.find(std::string(ja));
    return it == _by_ja.end() ? nullptr : &_all[it->second];
}

TermMap Glossary::terms_in(std::string_view text, std::string_view tgt, std::size_t limit) const {
    TermMap found;
    if (_order.empty() || text.empty()) return found;
    for (std::size_t pos = 0; pos < text.size();) {
        const Match m = longest_at(text, pos, false);
        if (m.entry < 0) {
            // Moves on by a whole character, so the scan never starts inside a multi-byte
            // sequence.
            next_code_point(text, pos);
            continue;
        }
        const GlossaryEntry& e = _all[m.entry];
        const std::string_view wording = e.value(tgt);
        const bool known = std::any_of(found.begin(), found.end(), [&](const auto& p) { return p.first == e.ja; });
        if (!known && !wording.empty()) found.emplace_back(e.ja, std::string(wording));
        // A matched term is passed over even when it has no wording for tgt, so shorter terms
        // inside it are not reported in its place.
        pos += m.length;
    }
    if (found.size() <= limit) return found;
    // Keep the longest (the most specific), the earlier found first among equals, in the order found.
    std::vector<std::size_t> rank(found.size());
    // Sorts positions rather than the terms, so that the text order can be recovered. Lengths 3,
    // 2, 5, 3 with limit 2 rank as 2, 0, 3, 1; the cut leaves 2, 0, and the second sort gives 0,
    // 2.
    for (std::size_t i = 0; i < rank.size(); ++i) rank[i] = i;
    std::stable_sort(rank.begin(), rank.end(), [&](std::size_t a, std::size_t b) {
        return length_in_chars(found[a].first) > length_in_chars(found[b].first);
    });
    rank.resize(limit);
    std::sort(rank.begin(), rank.end());
    TermMap kept;
    for (const std::size_t i : rank) kept.push_back(found[i]);
    return kept;
}

// Copies the text in stretches: `copied` marks the end of what is already in the output, while
// `pos` runs ahead looking for terms.
LockResult Glossary::lock(std::string_view text, std::string_view tgt) const {
    LockResult out;
    if (!_any_lockable) {
        out.text = std::string(text);
        return out;
    }
    out.text.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const Match m = longest_at(text, pos, true);
        if (m.entry < 0) {
            next_code_point(text, pos);
            continue;
        }
        const GlossaryEntry& e = _all[m.entry];
        const std::string_view wording = e.value(tgt);
        // A term without a wording stays in the text as it is, because `copied` is not moved and
        // the next append takes it along.
        if (!wording.empty()) {
            out.text.append(text.substr(copied, pos - copied));
            // The number is the token's position in the placeholder list. Each occurrence gets its
            // own, so a term met twice yields two tokens with the same wording.
            std::string token = placeholder(static_cast<int>(out.placeholders.size()));
            out.text += token;
            out.placeholders.emplace_back(std::move(token), std::string(wording));
            out.hits.push_back(e.ja);
            copied = pos + m.length;
        }
        pos += m.length;
    }
    out.text.append(text.substr(copied));
    return out;
}

// Works in two passes: the first rewrites loose forms to the canonical one, the second replaces
// canonical tokens through the map. It is static, so the map alone carries what lock() decided.
UnlockResult Glossary::unlock(std::string_view text, const PlaceholderMap& map, const std::optional<std::string>& tgt) {
    // Every loose form the engine wrote becomes the canonical placeholder of its number.
    const QString source = qs(text);
    QString normal;
    normal.reserve(source.size());
    qsizetype copied = 0;
    for (auto it = loose_placeholder().globalMatch(source); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        normal += QStringView(source).mid(copied, m.capturedStart() - copied);
        for (int group = 1; group <= m.lastCapturedIndex(); ++group)
            if (m.capturedLength(group) > 0) {
                // Rebuilding the token from its number makes it equal to the map's key:
                // "[placeholder t 3]" and "⟦T 03⟧" both become "⟦T3⟧".
                normal += QString::fromStdString(placeholder(digits_value(m.captured(group))));
                break;
            }
        copied = m.capturedEnd();
    }
    normal += QStringView(source).mid(copied);
    const std::string canonical = normal.toStdString();

    const bool spaced = tgt && (*tgt == "en" || *tgt == "id" || *tgt == "vi");
    UnlockResult out;
    std::vector<std::string> restored;
    std::vector<std::string> unresolved;
    // These two must agree with what placeholder() writes, or no token would be recognised here.
    const std::string open = "⟦T";
    const std::string close = "⟧";
    std::size_t done = 0;  // bytes of `canonical` copied so far
    for (std::size_t start = canonical.find(open); start != std::string::npos; start = canonical.find(open, start + 1)) {
        std::size_t digits_end = start + open.size();
        while (digits_end < canonical.size() && canonical[digits_end] >= '0' && canonical[digits_end] <= '9') ++digits_end;
        // An opening without digits or without the closing bracket is ordinary text and is copied
        // later, since `done` has not moved. digits_end may equal the size of the text, where
        // compare() sees an empty rest and reports a difference.
        if (digits_end == start + open.size() || canonical.compare(digits_end, close.size(), close) != 0) continue;
        const std::size_t end = digits_end + close.size();
        const std::string token = canonical.substr(start, end - start);
        out.text.append(canonical, done, start - done);
        done = end;
        const auto mapped = std::find_if(map.begin(), map.end(), [&](const auto& p) { return p.first == token; });
        // A number the map does not know stays visible in the output and earns a warning for each
        // occurrence.
        if (mapped == map.end()) {
            out.text += token;
            unresolved.push_back(token);
            continue;
        }
        restored.push_back(token);
        const std::string& wording = mapped->second;
        // An empty wording removes the token from the text, yet the token counts as restored and
        // gives no warning.
        if (wording.empty()) continue;
        // Engines may join a token to its neighbours, so a space goes in where two words would
        // touch: "10%⟦T0⟧" with "steel" becomes "10% steel".
        if (spaced && ends_word(last_char(out.text)) && is_word_char(first_char(wording))) out.text += ' ';
        out.text += wording;
        // Looks at the raw text after the token. If another token follows, its bracket is no word
        // character, so no space is added here and the check before the next wording supplies it;
        // two adjacent tokens therefore get one space, not two.
        if (spaced && ends_word(last_char(wording)) && is_word_char(first_char(std::string_view(canonical).substr(end))))
            out.text += ' ';
    }
    out.text.append(canonical, done, std::string::npos);
    // A token restored at least once is not lost, however often the engine repeated it. The lost
    // ones are reported first, in the order of the map.
    for (const auto& [token, wording] : map)
        if (std::find(restored.begin(), restored.end(), token) == restored.end())
            out.warnings.push_back("placeholder " + token + " was lost by the engine (expected term: " + wording + ")");
    for (const std::string& token : unresolved)
        out.warnings.push_back("unresolved placeholder " + token + " remained in output");
    return out;
}

// The one place that writes the canonical form. Tokens are compared as whole strings, so lock(),
// unlock() and the map depend on it being identical everywhere.
std::string placeholder(int number) { return "⟦T" + std::to_string(number) + "⟧"; }

bool has_placeholder_residue(std::string_view text) {
    return residue().match(qs(text)).hasMatch();
}

// Text without residue comes back exactly as given. Whitespace is tidied only after something was
// removed, and that tidying covers the whole text.
std::pair<std::string, bool> scrub_placeholders(std::string_view text) {
    const QString source = qs(text);
    if (!residue().match(source).hasMatch()) return {std::string(text), false};
    QString cleaned = source;
    cleaned.remove(residue());
    // Removing a token leaves the blanks from both sides: "a ⟦T1⟧ b" becomes "a  b" and then "a
    // b". Line breaks are not matched, so lines are not merged.
    static const QRegularExpression blanks(QStringLiteral("[ \\t]{2,}"));
    cleaned.replace(blanks, QStringLiteral(" "));
    std::string joined;
    const std::vector<std::string> lines = split_lines(cleaned.toStdString());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) joined += '\n';
        joined += trim(lines[i]);
    }
    // The last trim drops lines at either end that became empty; blank lines in the middle remain.
    return {std::string(trim(joined)), true};
}

} // namespace pelmio::verbamill
