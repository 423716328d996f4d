/*
 * Converts text between the bytes of a named encoding and the UTF-8 used internally, where a byte
 * b that does not decode is kept as the code point U+DC00 + b, so that it can be told apart later.
 * A name is normalised and looked up in one table, and the row found decides whether a Codec
 * checks UTF-8 itself, uses a 256-entry table or calls an ICU converter. Decoding and encoding
 * first try to copy the whole text unchanged and go piece by piece only where that fails. Calls
 * change the converter, buffer and fallback codec held in Impl, so one Codec must serve one thread
 * at a time.
 */
#include "dxf/io/codec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include "dxf/io/ascii.h"
#include "dxf/io/encode_rules.h"
#include "dxf/errors.h"

namespace pelmio::dxf {

namespace {

// One row selects the codec's way of working: a null `icu` means UTF-8 without ICU, `single_byte`
// means a lookup table built once from the converter, and the rest go through ICU on every call.
struct EncodingEntry {
    const char* name;      // the library's name
    const char* icu;       // ICU converter name; nullptr for UTF-8
    const char* codepage;  // $DWGCODEPAGE value; nullptr when not a DXF code page
    // True only where every byte is a character of its own: the constructor then decodes the 256
    // bytes one at a time, which would lose each pair of a double-byte page.
    bool single_byte;
};

// The array size must equal the number of rows. A spare row would have a null name, and the
// lookups compare and fold every name without a null check.
constexpr std::array<EncodingEntry, 18> ENCODINGS{{
    {"utf-8", nullptr, nullptr, false},
    {"cp932", "ibm-943_P15A-2003", "ANSI_932", false},
    {"shift_jis", "ibm-943_P15A-2003", "ANSI_932", false},
    {"latin-1", "ISO-8859-1", nullptr, true},
    {"cp874", "windows-874-2000", "ANSI_874", true},
    {"cp936", "windows-936-2000", "ANSI_936", false},
    {"cp949", "windows-949-2000", "ANSI_949", false},
    {"cp950", "windows-950-2000", "ANSI_950", false},
    {"johab", "ibm-1361", "ANSI_1361", false},
    {"cp1250", "windows-1250", "ANSI_1250", true},
    {"cp1251", "windows-1251", "ANSI_1251", true},
    {"cp1252", "windows-1252", "ANSI_1252", true},
    {"cp1253", "windows-1253", "ANSI_1253", true},
    {"cp1254", "windows-1254", "ANSI_1254", true},
    {"cp1255", "windows-1255", "ANSI_1255", true},
    {"cp1256", "windows-1256", "ANSI_1256", true},
    {"cp1257", "windows-1257", "ANSI_1257", true},
    {"cp1258", "windows-1258", "ANSI_1258", true},
}};

struct Alias {
    // Must be written in the form folded() returns, since the key is folded before the comparison
    // and this string is not.
    const char* alias;
    // Must match a name in ENCODINGS letter for letter ("shift_jis", not "shift-jis"), because
    // find_entry compares it unfolded.
    const char* name;
};

// Lower case, '_' and ' ' read as '-'.
constexpr std::array<Alias, 27> ALIASES{{
    {"utf8", "utf-8"},         {"utf-8", "utf-8"},          {"cp65001", "utf-8"},
    {"ms932", "cp932"},        {"windows-31j", "cp932"},    {"windows-932", "cp932"},
    {"mskanji", "cp932"},      {"ms-kanji", "cp932"},       {"shift-jis", "shift_jis"},
    {"sjis", "shift_jis"},     {"s-jis", "shift_jis"},      {"shiftjis", "shift_jis"},
    {"latin-1", "latin-1"},    {"latin1", "latin-1"},       {"iso-8859-1", "latin-1"},
    {"iso8859-1", "latin-1"},  {"l1", "latin-1"},           {"gbk", "cp936"},
    {"windows-936", "cp936"},  {"ms936", "cp936"},          {"windows-949", "cp949"},
    {"uhc", "cp949"},          {"windows-950", "cp950"},    {"ms950", "cp950"},
    {"big5", "cp950"},         {"cp1361", "johab"},         {"windows-874", "cp874"},
}};

// Changes ASCII letters only and drops '-' at the end but not at the start: "Shift_JIS " becomes
// "shift-jis".
std::string folded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '_' || c == ' ') c = '-';
        out.push_back(c);
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

// Accepts any spelling normalize_encoding knows. The result points into the constant table, so it
// stays valid and is not to be freed; nullptr means an unknown name.
const EncodingEntry* find_entry(std::string_view name) {
    std::string key = normalize_encoding(name);
    if (key.empty()) return nullptr;
    for (const auto& e : ENCODINGS) {
        if (key == e.name) return &e;
    }
    return nullptr;
}

struct ConverterCloser {
    void operator()(UConverter* c) const noexcept { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Returns nullptr when ICU has no such converter. ICU warnings do not count as failures, so a
// converter opened with one is kept.
ConverterPtr open_converter(const char* icu_name) {
    UErrorCode err = U_ZERO_ERROR;
    ConverterPtr conv(ucnv_open(icu_name, &err));
    if (U_FAILURE(err)) return nullptr;
    return conv;
}

// ICU callback: each byte that does not decode becomes U+DC00 + byte.
void preserve_bytes_callback(const void*, UConverterToUnicodeArgs* args, const char* units, int32_t length,
                             UConverterCallbackReason reason, UErrorCode* err) {
    // ICU also calls this on reset and close, when there are no bytes to replace; those calls must
    // write nothing.
    if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
    UChar buf[32];
    int32_t n = 0;
    for (int32_t i = 0; i < length && n < 32; ++i) {
        buf[n++] = static_cast<UChar>(0xDC00 + static_cast<unsigned char>(units[i]));
    }
    *err = U_ZERO_ERROR;
    // The error has to be cleared first: ICU functions do nothing while the code they are given
    // holds a failure, and the conversion would stop here instead of going on.
    ucnv_cbToUWriteUChars(args, buf, n, 0, err);
}

// Joins surrogate pairs and passes a lone surrogate on as it is. That keeps preserved bytes: 0x81
// arrives as U+DC81 and is stored as ED B2 81.
void append_utf16(std::string& out, const UChar* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        append_utf8(out, c);
    }
}

// Names a single byte and no position, for example "cannot decode byte 0x9D as cp1252".
[[noreturn]] void throw_decode(std::string_view encoding, unsigned char byte) {
    static const char* hex = "0123456789ABCDEF";
    std::string msg = "cannot decode byte 0x";
    msg += hex[byte >> 4];
    msg += hex[byte & 15];
    msg += " as ";
    msg += encoding;
    throw DxfDecodeError(msg);
}

// Length of the well-formed UTF-8 sequence at p (strict: no surrogates,
// no overlongs, at most U+10FFFF), or 0.
std::size_t utf8_sequence_length(const unsigned char* p, std::size_t avail) noexcept {
    // Read without looking at `avail`, so at least one byte must be left; the callers' loop
    // conditions see to that.
    unsigned char b = p[0];
    if (b < 0x80) return 1;
    // 80..BF are continuation bytes, and C0 and C1 could only begin overlong forms of ASCII.
    if (b < 0xC2) return 0;
    if (b < 0xE0) return (avail >= 2 && (p[1] & 0xC0) == 0x80) ? 2 : 0;
    if (b < 0xF0) {
        if (avail < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
        // E0 9F BF would be U+07FF, which fits in two bytes. The other second-byte checks work the
        // same way: ED from A0 up would be a surrogate, F0 below 90 would fit in three bytes, and
        // F4 from 90 up would pass U+10FFFF.
        if (b == 0xE0 && p[1] < 0xA0) return 0;
        if (b == 0xED && p[1] >= 0xA0) return 0;
        return 3;
    }
    if (b < 0xF5) {
        if (avail < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return 0;
        if (b == 0xF0 && p[1] < 0x90) return 0;
        if (b == 0xF4 && p[1] >= 0x90) return 0;
        return 4;
    }
    return 0;
}

// The character of a UTF-16 surrogate pair written as two three-byte
// sequences (ED A0..AF xx ED B0..BF xx), as converters that encode UTF-16
// unit by unit do; 0 when there is none at p.
char32_t surrogate_pair_at(const unsigned char* p, std::size_t avail) noexcept {
    // The length test comes first so that p[3] to p[5] are read only when they exist. Returning 0
    // for "none" is unambiguous, since a real pair gives at least U+10000.
    if (avail < 6 || p[0] != 0xED || p[3] != 0xED) return 0;
    if (p[1] < 0xA0 || p[1] > 0xAF || p[4] < 0xB0 || p[4] > 0xBF) return 0;
    if ((p[2] & 0xC0) != 0x80 || (p[5] & 0xC0) != 0x80) return 0;
    // ED contributes 0xD000. For ED A0 BD ED B8 80 the halves are 0xD000 + 0x800 + 0x3D = D83D and
    // 0xD000 + 0xE00 = DE00, together U+1F600.
    const char32_t high = 0xD000 + ((p[1] & 0x3F) << 6) + (p[2] & 0x3F);
    const char32_t low = 0xD000 + ((p[4] & 0x3F) << 6) + (p[5] & 0x3F);
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// next_code_point returns the same value for a stored preserved byte and for a raw byte that is
// not UTF-8, so the two are not told apart here.
bool has_preserved_bytes(std::string_view text) noexcept {
    for (std::size_t pos = 0; pos < text.size();) {
        if (is_preserved_byte(next_code_point(text, pos))) return true;
    }
    return false;
}

// Appends `text` with each preserved byte as the Latin-1 character of that byte.
void append_as_characters(std::string& out, std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t at = pos;
        const char32_t cp = next_code_point(text, pos);
        // U+DC81 becomes U+0081, written as C2 81; everything else is copied with the bytes it
        // already has.
        if (is_preserved_byte(cp)) append_utf8(out, cp - 0xDC00);
        else out.append(text.substr(at, pos - at));
    }
}

} // namespace

// Tries the aliases, then the table's own names, then known prefixes, and returns an empty string
// when nothing matches. "Windows-1252" has no alias, loses its prefix and is found as "cp1252".
std::string normalize_encoding(std::string_view name) {
    std::string key = folded(name);
    for (const auto& a : ALIASES) {
        if (key == a.alias) return a.name;
    }
    for (const auto& e : ENCODINGS) {
        if (key == folded(e.name)) return e.name;
    }
    // "windows-125x", "cp-1252", "ansi-1252"
    for (std::string_view prefix : {"windows-", "cp-", "ansi-", "ms"}) {
        if (key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0) {
            std::string cp = "cp" + key.substr(prefix.size());
            // Only table names are tried after a prefix is replaced, not the aliases; names that
            // need another target, such as "windows-31j", are therefore aliases themselves and are
            // caught earlier.
            for (const auto& e : ENCODINGS) {
                if (cp == e.name) return e.name;
            }
        }
    }
    return {};
}

// False for UTF-8 and Latin-1 too: a Codec can handle them, but they have no $DWGCODEPAGE value.
bool is_supported_codepage(std::string_view encoding) {
    const EncodingEntry* e = find_entry(encoding);
    return e != nullptr && e->codepage != nullptr;
}

// Never fails: an empty or unknown value gives "cp1252". "ANSI_1250" folds to "ansi-1250" and then
// becomes "cp1250".
std::string codepage_to_encoding(std::string_view dwgcodepage) {
    std::string key = folded(dwgcodepage);
    while (!key.empty() && key.front() == '-') key.erase(0, 1);
    static constexpr std::array<Alias, 11> CP_ALIASES{{
        {"dos932", "cp932"},  {"dos936", "cp936"}, {"dos949", "cp949"},   {"dos950", "cp950"},
        {"dos874", "cp874"},  {"big5", "cp950"},   {"gb2312", "cp936"},   {"ksc5601", "cp949"},
        {"johab", "johab"},   {"ansi-1361", "johab"}, {"ansi-65001", "utf-8"},
    }};
    // Has to run before the general "ansi-" rule, which would turn "ansi-1361" into "cp1361", a
    // name the table does not have.
    for (const auto& a : CP_ALIASES) {
        if (key == a.alias) return a.name;
    }
    if (key.rfind("ansi-", 0) == 0) {
        std::string cp = "cp" + key.substr(5);
        for (const auto& e : ENCODINGS) {
            if (cp == e.name && e.codepage != nullptr) return e.name;
        }
    }
    return "cp1252";
}

// Unknown names, UTF-8 and Latin-1 all give "ANSI_1252"; is_supported_codepage tells these apart
// from a real cp1252.
std::string encoding_to_codepage(std::string_view encoding) {
    const EncodingEntry* e = find_entry(encoding);
    if (e == nullptr || e->codepage == nullptr) return "ANSI_1252";
    return e->codepage;
}

bool is_codec_available(std::string_view encoding) {
    const EncodingEntry* e = find_entry(encoding);
    if (e == nullptr) return false;
    if (e->icu == nullptr) return true;
    // A known name is not enough, since the ICU data in use may lack the converter. The converter
    // is opened and closed again on each call.
    return open_converter(e->icu) != nullptr;
}

// `missing` may be null. Otherwise it is overwritten, with an empty string when everything opens.
// cp932 and shift_jis share a converter, so they are listed together.
bool check_codecs(std::string* missing) {
    bool ok = true;
    std::string names;
    for (const auto& e : ENCODINGS) {
        if (e.icu != nullptr && open_converter(e.icu) == nullptr) {
            ok = false;
            if (!names.empty()) names += ", ";
            names += e.name;
        }
    }
    if (missing != nullptr) *missing = names;
    return ok;
}

// `ok` may be null and is only ever set to false, so the caller sets it to true first. A byte
// order mark is not removed but converted like any other unit.
std::string utf16_bytes_to_utf8(std::string_view bytes, bool big_endian, bool* ok) {
    std::string out;
    out.reserve(bytes.size());
    const auto unit = [&](std::size_t i) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        // Reads bytes i and i + 1, so both must exist; the loop and the low-surrogate test check
        // this before they call it.
        return static_cast<char32_t>(big_endian ? (first << 8 | second) : (second << 8 | first));
    };
    const auto bad = [&] {
        if (ok) *ok = false;
        append_utf8(out, 0xFFFD);
    };
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                // Together with the loop's own step this skips the four bytes of the pair:
                // little-endian 3D D8 00 DE gives one U+1F600.
                i += 2;
                continue;
            }
        }
        // A surrogate without its partner gives one U+FFFD. The unit after it is not swallowed but
        // read on its own in the next round.
        if (u >= 0xD800 && u <= 0xDFFF) bad();
        else append_utf8(out, u);
    }
    // An odd length leaves one byte over, which also counts as an error.
    if (i < bytes.size()) bad();
    return out;
}

// Does no checking. Surrogates are written in three-byte form, which preserved bytes depend on,
// and the caller must keep `cp` at or below U+10FFFF.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Needs pos < s.size() and moves `pos` by at least one byte, so loops over any input come to an
// end.
char32_t next_code_point(std::string_view s, std::size_t& pos) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
    std::size_t avail = s.size() - pos;
    unsigned char b = p[0];
    if (b < 0x80) {
        ++pos;
        return b;
    }
    // Generalised: surrogates in three-byte form are read as such.
    if (b == 0xED && avail >= 3 && p[1] >= 0xA0 && p[1] <= 0xBF && (p[2] & 0xC0) == 0x80) {
        pos += 3;
        // ED B2 81 gives 0xD000 + 0xC80 + 1 = U+DC81, the preserved byte 0x81. This must precede
        // the strict check below, which refuses surrogates and would break the character into
        // three stray bytes.
        return 0xD000 + ((p[1] & 0x3F) << 6) + (p[2] & 0x3F);
    }
    std::size_t n = utf8_sequence_length(p, avail);
    switch (n) {
    case 2:
        pos += 2;
        return ((b & 0x1F) << 6) | (p[1] & 0x3F);
    case 3:
        pos += 3;
        return ((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    case 4:
        pos += 4;
        return ((b & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    default:
        ++pos;
        // Only the one byte is consumed, so reading can pick up again at the very next one. Bytes
        // here are 0x80 or above, giving U+DC80 to U+DCFF.
        return 0xDC00 + b;
    }
}

// ---------------------------------------------------------------------------

struct Codec::Impl {
    enum class Kind { Utf8, Table, Icu };
    std::string name;
    // The defaults describe UTF-8: the constructor returns early for it and leaves them, with no
    // converter open.
    Kind kind = Kind::Utf8;
    // True only when all of `as_is` is true; it lets both directions copy runs of ASCII without
    // looking at single characters.
    bool ascii_identity = true;
    /// ASCII bytes that decode as themselves, alone and in any run of such
    /// bytes: a value of only those is its own UTF-8. (The IBM tables behind
    /// cp932 read 1A, 1C and 7F as other controls.)
    std::array<bool, 0x80> as_is = make_all_true();
    static std::array<bool, 0x80> make_all_true() {
        std::array<bool, 0x80> a{};
        a.fill(true);
        return a;
    }
    // Table: UTF-8 of each byte (empty = does not decode) and the way back.
    std::array<std::string, 256> to_utf8;
    // Holds only bytes from 0x80 up. Should two bytes decode to the same character, the lower one
    // is written.
    std::unordered_map<char32_t, unsigned char> from_unicode;
    ConverterPtr conv;
    // Kept between calls so that decoding many short values does not allocate each time.
    std::vector<UChar> ubuf;
    // DecodeErrors::Fallback of UTF-8: the code page, opened when first needed.
    std::string fallback_name = "cp1252";
    // Never UTF-8, since set_fallback replaces that by cp1252; decode_not_utf8 can therefore not
    // call itself through it.
    std::unique_ptr<Codec> fallback;

    /// Encodes one code point; false when the code page lacks it.
    bool encode_one(char32_t cp, std::string& out);
    /// Appends UTF-8 `bytes` that are not all UTF-8 as characters (see set_fallback).
    void decode_not_utf8(std::string_view bytes, std::string& out);
};

// Throws DxfValueError both for an unknown name and for a known one whose converter ICU cannot
// open.
Codec::Codec(std::string_view encoding) : impl_(std::make_unique<Impl>()) {
    const EncodingEntry* e = find_entry(encoding);
    if (e == nullptr) throw DxfValueError("unknown encoding '" + std::string(encoding) + "'");
    impl_->name = e->name;
    if (e->icu == nullptr) return;
    impl_->conv = open_converter(e->icu);
    if (!impl_->conv) throw DxfValueError("encoding '" + std::string(e->name) + "' is not available");
    UConverter* c = impl_->conv.get();
    UErrorCode err = U_ZERO_ERROR;
    // By default ICU puts in a substitute character and reports success. The probes below and
    // encode_one tell what is missing by the error, so both directions have to stop instead.
    ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    err = U_ZERO_ERROR;
    ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    // Nearly every code page keeps ASCII as it is; verify rather than trust,
    // byte by byte and then all of them in a row (no byte may start a longer
    // sequence).
    std::string run;
    std::vector<UChar> run_units;
    for (int b = 0; b < 0x80; ++b) {
        char in = static_cast<char>(b);
        UChar u[4];
        err = U_ZERO_ERROR;
        int32_t n = ucnv_toUChars(c, u, 4, &in, 1, &err);
        impl_->as_is[b] = U_SUCCESS(err) && n == 1 && u[0] == b;
        if (impl_->as_is[b]) {
            run += in;
            run_units.push_back(static_cast<UChar>(b));
        }
    }
    // The spare units leave room to see a result longer than the run; a conversion that fails
    // altogether gives an empty vector, which is a mismatch as well.
    std::vector<UChar> decoded(run.size() + 4);
    err = U_ZERO_ERROR;
    const int32_t got = ucnv_toUChars(c, decoded.data(), static_cast<int32_t>(decoded.size()), run.data(),
                                      static_cast<int32_t>(run.size()), &err);
    decoded.resize(U_SUCCESS(err) ? static_cast<std::size_t>(got) : 0);
    // When bytes that decode alone behave differently in a row, none of them can be copied
    // unchecked.
    if (decoded != run_units) impl_->as_is.fill(false);
    impl_->ascii_identity = std::all_of(impl_->as_is.begin(), impl_->as_is.end(), [](bool b) { return b; });
    if (e->single_byte) {
        impl_->kind = Impl::Kind::Table;
        for (int b = 0; b < 256; ++b) {
            char in = static_cast<char>(b);
            UChar u[4];
            err = U_ZERO_ERROR;
            int32_t n = ucnv_toUChars(c, u, 4, &in, 1, &err);
            // Windows code pages leave a few bytes unassigned; ICU maps them to
            // C1 controls, which no drawing holds: treat them as undecodable.
            const bool c1_hole = n == 1 && u[0] >= 0x80 && u[0] <= 0x9F && impl_->name != "latin-1";
            if (U_SUCCESS(err) && n >= 1 && !c1_hole) {
                append_utf16(impl_->to_utf8[b], u, static_cast<std::size_t>(n));
                // The way back exists only for bytes that decode to a single unit. In cp1252 byte
                // 0x80 is U+20AC, so to_utf8[0x80] is E2 82 AC and from_unicode maps U+20AC to
                // 0x80.
                if (n == 1 && b >= 0x80) impl_->from_unicode.emplace(u[0], static_cast<unsigned char>(b));
            }
        }
    } else {
        impl_->kind = Impl::Kind::Icu;
    }
}

Codec::~Codec() = default;
Codec::Codec(Codec&&) noexcept = default;
// A moved-from codec has no Impl, so it may only be destroyed or assigned to.
Codec& Codec::operator=(Codec&&) noexcept = default;

const std::string& Codec::name() const noexcept { return impl_->name; }
bool Codec::is_utf8() const noexcept { return impl_->kind == Impl::Kind::Utf8; }
bool Codec::ascii_identity() const noexcept { return impl_->ascii_identity; }

// Matters only to a UTF-8 codec that decodes with DecodeErrors::Fallback. An unknown name throws
// before anything is changed.
void Codec::set_fallback(std::string_view encoding) {
    const EncodingEntry* e = find_entry(encoding);
    if (e == nullptr) throw DxfValueError("unknown encoding '" + std::string(encoding) + "'");
    // UTF-8 cannot stand in for itself; the DXF default code page does.
    std::string name = e->icu == nullptr ? "cp1252" : e->name;
    // Names are compared in table form, so "windows-1252" after "cp1252" keeps the codec that is
    // already open.
    if (name != impl_->fallback_name) impl_->fallback.reset();
    impl_->fallback_name = std::move(name);
}

// Looks first for any multi-byte character in UTF-8. Without one the bytes are taken as code page
// text as a whole; with one they are mixed, and only the parts that are not UTF-8 go to the code
// page. With cp1252, C3 A9 E9 keeps C3 A9 and decodes E9, giving the same letter twice.
void Codec::Impl::decode_not_utf8(std::string_view bytes, std::string& out) {
    if (!fallback) fallback = std::make_unique<Codec>(fallback_name);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    bool multibyte = false;
    for (std::size_t i = 0; i < n && !multibyte;) {
        const std::size_t len = utf8_sequence_length(p + i, n - i);
        multibyte = len > 1 || surrogate_pair_at(p + i, n - i) != 0;
        i += len > 0 ? len : 1;
    }
    if (!multibyte) {
        // The whole is decoded in one go because a double-byte page may use ASCII values as second
        // bytes: in cp932, 83 5C is one character, but the loop below would take 5C for a
        // backslash.
        std::string whole = fallback->decode(bytes, DecodeErrors::Preserve);
        if (!has_preserved_bytes(whole)) {
            out += whole;
            return;
        }
    }
    std::size_t i = 0;
    while (i < n) {
        if (const std::size_t len = utf8_sequence_length(p + i, n - i); len > 0) {
            out.append(bytes.data() + i, len);
            i += len;
        } else if (const char32_t cp = surrogate_pair_at(p + i, n - i); cp != 0) {
            append_utf8(out, cp);
            i += 6;
        } else {
            // The run extends to the next byte that starts valid UTF-8, so that neighbouring bytes
            // of one code page character reach the fallback together.
            std::size_t end = i + 1;
            while (end < n && utf8_sequence_length(p + end, n - end) == 0 && surrogate_pair_at(p + end, n - end) == 0) ++end;
            // What even the code page cannot decode becomes a Latin-1 character, so the result
            // holds no preserved bytes.
            append_as_characters(out, fallback->decode(bytes.substr(i, end - i), DecodeErrors::Preserve));
            i = end;
        }
    }
}

// Adds to `out` and keeps what is there. When Strict throws, the UTF-8 and table branches may
// already have appended the text before the bad byte.
void Codec::decode_append(std::string_view bytes, std::string& out, DecodeErrors errors) {
    const bool as_is = impl_->ascii_identity ? all_ascii(bytes)
                                             : std::all_of(bytes.begin(), bytes.end(), [this](char ch) {
                                                   const auto b = static_cast<unsigned char>(ch);
                                                   return b < 0x80 && impl_->as_is[b];
                                               });
    if (as_is) {
        out.append(bytes);
        return;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    switch (impl_->kind) {
    case Impl::Kind::Utf8: {
        // Well-formed text (nearly all of it) goes over in one piece.
        std::size_t valid = 0;
        while (valid < n) {
            if (p[valid] < 0x80) {
                ++valid;
                continue;
            }
            const std::size_t len = utf8_sequence_length(p + valid, n - valid);
            if (len == 0) break;
            valid += len;
        }
        if (valid == n) {
            out.append(bytes);
            return;
        }
        // Marks where this call's output begins, so that Fallback can take it back.
        const std::size_t start = out.size();
        std::size_t i = 0;
        while (i < n) {
            std::size_t run = i;
            while (run < n && p[run] < 0x80) ++run;
            out.append(bytes.data() + i, run - i);
            i = run;
            if (i >= n) break;
            std::size_t len = utf8_sequence_length(p + i, n - i);
            if (len == 0) {
                if (errors == DecodeErrors::Strict) throw_decode(impl_->name, p[i]);
                if (errors == DecodeErrors::Fallback) {
                    // The fallback judges all the bytes together, so the part already copied is
                    // dropped and decoded anew.
                    out.resize(start);
                    impl_->decode_not_utf8(bytes, out);
                    return;
                }
                // Surrogates written as three bytes fail the strict check too, so ED A0 80 in the
                // input becomes three preserved bytes and not one character.
                append_utf8(out, 0xDC00 + p[i]);
                ++i;
            } else {
                out.append(bytes.data() + i, len);
                i += len;
            }
        }
        return;
    }
    case Impl::Kind::Table:
        for (std::size_t i = 0; i < n; ++i) {
            const std::string& u = impl_->to_utf8[p[i]];
            if (!u.empty()) {
                out += u;
            } else {
                // Only Strict differs here: Fallback acts like Preserve for every codec that is
                // not UTF-8.
                if (errors == DecodeErrors::Strict) throw_decode(impl_->name, p[i]);
                append_utf8(out, 0xDC00 + p[i]);
            }
        }
        return;
    case Impl::Kind::Icu: {
        UConverter* c = impl_->conv.get();
        // Clears any state left by an earlier call, such as one that stopped inside a sequence.
        ucnv_reset(c);
        UErrorCode err = U_ZERO_ERROR;
        if (errors != DecodeErrors::Strict) {
            // A callback stays installed after the call, so it is set each time to suit the
            // `errors` of this one.
            ucnv_setToUCallBack(c, preserve_bytes_callback, nullptr, nullptr, nullptr, &err);
        } else {
            ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        }
        // Must hold the complete result, since a full buffer is reported as a failure and would
        // end in the throw below. Ten bytes get room for 36 units.
        impl_->ubuf.resize(2 * n + 16);
        UChar* target = impl_->ubuf.data();
        const char* source = bytes.data();
        err = U_ZERO_ERROR;
        // The `true` says that no more input follows, so a sequence cut off at the end is treated
        // as an error and not held back for a later call.
        ucnv_toUnicode(c, &target, impl_->ubuf.data() + impl_->ubuf.size(), &source, bytes.data() + n,
                       nullptr, true, &err);
        if (U_FAILURE(err)) {
            // The failing bytes are those just consumed before `source`.
            char bad[8];
            int8_t len = sizeof bad;
            UErrorCode e2 = U_ZERO_ERROR;
            ucnv_getInvalidChars(c, bad, &len, &e2);
            unsigned char byte = (U_SUCCESS(e2) && len > 0) ? static_cast<unsigned char>(bad[0])
                                                            : static_cast<unsigned char>(source > bytes.data() ? source[-1] : bytes[0]);
            throw_decode(impl_->name, byte);
        }
        append_utf16(out, impl_->ubuf.data(), static_cast<std::size_t>(target - impl_->ubuf.data()));
        return;
    }
    }
}

std::string Codec::decode(std::string_view bytes, DecodeErrors errors) {
    std::string out;
    out.reserve(bytes.size());
    decode_append(bytes, out, errors);
    return out;
}

// The empty rule makes encode_append use default_encode_rule().
std::string Codec::encode(std::string_view text) { return encode(text, EncodeRule{}); }

std::string Codec::encode(std::string_view text, const EncodeRule& rule) {
    std::string out;
    out.reserve(text.size());
    encode_append(text, out, rule);
    return out;
}

void Codec::encode_append(std::string_view text, std::string& out, const EncodeRule& given_rule) {
    if (impl_->ascii_identity && all_ascii(text)) {
        out.append(text);
        return;
    }
    // Internal strings are UTF-8 whose only unencodable parts are surrogates
    // (ED A0..BF xx); a byte that is not UTF-8 at all goes out as it is,
    // which is also what the rules do with a preserved byte.
    if (impl_->kind == Impl::Kind::Utf8 && std::memchr(text.data(), '\xED', text.size()) == nullptr) {
        // ED also starts ordinary characters from U+D000 to U+D7FF; text with those merely takes
        // the slower loop and comes out the same.
        out.append(text);
        return;
    }
    EncodeRule fallback;
    if (!given_rule) fallback = default_encode_rule();
    // Refers to the caller's rule or to the local default, which is declared outside the loop so
    // that it lasts as long as the reference.
    const EncodeRule& rule = given_rule ? given_rule : fallback;
    const std::size_t n = text.size();
    std::size_t i = 0;
    // Decides as the main loop does but writes to a scratch string. The two must agree, or a
    // failing run would take in characters that can be encoded.
    auto fails = [&](std::size_t at, std::size_t& next) {
        std::size_t probe = at;
        char32_t cp = next_code_point(text, probe);
        next = probe;
        if (is_preserved_byte(cp) || (cp >= 0xD800 && cp <= 0xDFFF)) return true;
        if (impl_->kind == Impl::Kind::Utf8) return false;
        std::string scratch;
        return !impl_->encode_one(cp, scratch);
    };
    while (i < n) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80 && impl_->ascii_identity) {
            std::size_t run = i;
            while (run < n && static_cast<unsigned char>(text[run]) < 0x80) ++run;
            out.append(text.data() + i, run - i);
            i = run;
            continue;
        }
        std::size_t next = i;
        char32_t cp = next_code_point(text, next);
        bool ok = false;
        // Preserved bytes and lone surrogates are left to the rule and never reach the converter.
        if (!is_preserved_byte(cp) && !(cp >= 0xD800 && cp <= 0xDFFF)) {
            if (impl_->kind == Impl::Kind::Utf8) {
                out.append(text.data() + i, next - i);
                ok = true;
            } else {
                ok = impl_->encode_one(cp, out);
            }
        }
        if (ok) {
            i = next;
            continue;
        }
        // The failing run: this character and every failing one after it.
        std::size_t end = next;
        while (end < n) {
            std::size_t after = end;
            if (!fails(end, after)) break;
            end = after;
        }
        // The rule sees a failing run as a whole: two three-byte characters that cp1252 lacks,
        // after one letter, give a single call with i = 1 and end = 7.
        EncodeResult r = rule(EncodeFailure{text, i, end, impl_->name});
        out += r.bytes;
        // A rule may stop inside the run and be called again for the rest. A resume point that
        // does not move forward or lies past the end skips one character, so the loop always
        // advances.
        i = (r.resume > i && r.resume <= n) ? r.resume : next;
    }
}

// Appends to `out` only when it returns true, so a failed attempt leaves the output as it was.
bool Codec::Impl::encode_one(char32_t cp, std::string& out) {
    Impl& impl = *this;
    if (cp < 0x80 && impl.ascii_identity) {
        out.push_back(static_cast<char>(cp));
        return true;
    }
    if (impl.kind == Kind::Table) {
        auto it = impl.from_unicode.find(cp);
        if (it == impl.from_unicode.end()) {
            // ASCII is not in from_unicode, so it is checked against the decoding table and
            // written only if that byte decodes to itself.
            if (cp < 0x80) {
                const std::string& u = impl.to_utf8[cp];
                if (u.size() == 1 && static_cast<unsigned char>(u[0]) == cp) {
                    out.push_back(static_cast<char>(cp));
                    return true;
                }
            }
            return false;
        }
        out.push_back(static_cast<char>(it->second));
        return true;
    }
    UChar u[2];
    int32_t un = 0;
    if (cp >= 0x10000) {
        // U+1F600 less 0x10000 is 0xF600; its upper part 0x3D gives D83D and its lower ten bits
        // 0x200 give DE00.
        u[0] = static_cast<UChar>(0xD800 + ((cp - 0x10000) >> 10));
        u[1] = static_cast<UChar>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        un = 2;
    } else {
        u[0] = static_cast<UChar>(cp);
        un = 1;
    }
    char buf[16];
    UErrorCode err = U_ZERO_ERROR;
    int32_t len = ucnv_fromUChars(impl.conv.get(), buf, sizeof buf, u, un, &err);
    if (U_FAILURE(err) || err == U_STRING_NOT_TERMINATED_WARNING || len <= 0) {
        // This warning means that the bytes fill `buf` exactly with no room for the final zero;
        // they are complete and are used.
        if (err == U_STRING_NOT_TERMINATED_WARNING && len > 0) {
            out.append(buf, static_cast<std::size_t>(len));
            return true;
        }
        return false;
    }
    out.append(buf, static_cast<std::size_t>(len));
    return true;
}

// Builds a Codec for each call, with its converter and probes; code that decodes many values
// should keep one Codec.
std::string decode(std::string_view bytes, std::string_view encoding, DecodeErrors errors) {
    Codec codec(encoding);
    return codec.decode(bytes, errors);
}

// Characters the encoding lacks are handled by the default rule, and an unknown encoding throws
// DxfValueError from the constructor.
std::string encode(std::string_view text, std::string_view encoding) {
    Codec codec(encoding);
    return codec.encode(text);
}

} // namespace pelmio::dxf
