/*
 * Reads damaged DXF data into a well-formed tag list and describes what was mended or dropped in
 * the repairs of the result. Text data goes through split_lines and lenient_header, which supplies
 * the values the encoding is chosen from; the lines are then paired into raw tags, turned into
 * typed tags and put into sections by restructure. Binary data is read by TagReader instead and
 * joins the same path at restructure. The tag list and its list of line numbers must grow in step,
 * because restructure finds the line of a tag by its index.
 */
#include "dxf/io/recover.h"

#include <charconv>
#include <cmath>
#include <map>
#include <optional>

#include "dxf/io/binary_dxf.h"
#include "dxf/io/codec.h"
#include "dxf/errors.h"
#include "dxf/io/escapes.h"
#include "dxf/io/tag_reader.h"
#include "dxf/io/tag_writer.h"

namespace pelmio::dxf {

namespace {

// Counts NUL bytes as blanks along with spaces and tabs. The result is a view into the same
// memory, and a line of nothing but such bytes comes back empty.
std::string_view trim_junk(std::string_view s) noexcept {
    auto junk = [](char c) { return c == ' ' || c == '\t' || c == '\0'; };
    while (!s.empty() && junk(s.front())) s.remove_prefix(1);
    while (!s.empty() && junk(s.back())) s.remove_suffix(1);
    return s;
}

// from_chars accepts neither blanks nor a plus sign, so both are removed first. The whole rest
// must be a number: " 10" gives 10, "10a" gives nothing.
std::optional<int> lenient_code(std::string_view line) noexcept {
    std::string_view s = trim_junk(line);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int code = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), code);
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return code;
}

struct RawLine {
    std::string_view text;
    std::size_t number;
};

struct Lines {
    std::vector<RawLine> lines;
    bool cut_short = false; // the data stops inside a line or in NUL padding
};

// The lines are views into `bytes`, not copies, so the data must outlive them and the raw tags
// later built from them.
Lines split_lines(std::string_view bytes, std::vector<std::string>& repairs) {
    Lines out;
    std::size_t pos = 0;
    // Skips a UTF-8 byte-order mark, which would otherwise stick to the first group code and make
    // it unreadable as a number.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
    std::size_t end_of_data = bytes.size();
    while (end_of_data > pos && bytes[end_of_data - 1] == '\0') --end_of_data;
    if (end_of_data < bytes.size()) {
        repairs.push_back("ignored " + std::to_string(bytes.size() - end_of_data) + " NUL bytes of padding at the end");
        out.cut_short = true;
    }
    std::size_t number = 0;
    while (pos < end_of_data) {
        std::size_t end = pos;
        while (end < end_of_data && bytes[end] != '\n' && bytes[end] != '\r') ++end;
        // CRLF, a lone LF, a lone CR and CR CR LF each count as one line end. Several CRs with no
        // LF behind them are taken one at a time, so CR CR ends a line and adds an empty one.
        std::size_t next = end;
        while (next < end_of_data && bytes[next] == '\r') ++next;
        if (next < end_of_data && bytes[next] == '\n') {
            ++next;
        } else if (next > end + 1) {
            next = end + 1;
        }
        out.lines.push_back({bytes.substr(pos, end - pos), ++number});
        if (end == end_of_data && end_of_data == bytes.size()) {
            // The last line has no line end: normal after EOF, a cut otherwise.
            out.cut_short = out.cut_short || trim_junk(out.lines.back().text) != "EOF";
        }
        pos = next;
    }
    return out;
}

// $ACADVER and $DWGCODEPAGE from raw lines, tolerating damage.
DxfHeaderInfo lenient_header(const std::vector<RawLine>& lines) {
    DxfHeaderInfo info;
    const std::size_t limit = std::min<std::size_t>(lines.size(), 20000);
    // A header variable takes three lines: its name at i, the group code at i + 1 and the value at
    // i + 2. The first value found that is not empty wins, and the line limit keeps the scan short
    // when no ENDSEC turns up.
    for (std::size_t i = 0; i + 2 < limit; ++i) {
        std::string_view t = trim_junk(lines[i].text);
        if (t == "ENDSEC") break;
        if (t == "$ACADVER" && info.acadver.empty()) info.acadver = std::string(trim_junk(lines[i + 2].text));
        if (t == "$DWGCODEPAGE" && info.dwgcodepage.empty()) {
            info.dwgcodepage = std::string(trim_junk(lines[i + 2].text));
        }
    }
    return info;
}

bool is_int_kind(TagKind k) noexcept {
    return k == TagKind::Int16 || k == TagKind::Int32 || k == TagKind::Int64 || k == TagKind::Bool;
}

// Reads a number leniently: blanks, a decimal comma, non-finite -> 0.
// `repaired` names what was mended; nothing when it is not a number at all.
std::optional<double> lenient_number(std::string_view text, std::string& repaired) {
    std::string s(trim_junk(text));
    // The comma is replaced only when there is no point: "12,5" becomes 12.5, while "1,234.5"
    // keeps its comma, is not read to its end and counts as no number.
    if (s.find(',') != std::string::npos && s.find('.') == std::string::npos) {
        for (char& c : s) {
            if (c == ',') c = '.';
        }
        repaired = "decimal comma";
    }
    if (!s.empty() && s.front() == '+') s.erase(0, 1);
    std::string lower;
    for (char c : s) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    // Looking for a part of the text also catches printed forms such as "-nan(ind)" and "1.#IND".
    if (lower.find("nan") != std::string::npos || lower.find("#ind") != std::string::npos ||
        lower.find("inf") != std::string::npos) {
        repaired = "non-finite number";
        return 0.0;
    }
    double v = 0.0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec == std::errc::invalid_argument || ptr != s.data() + s.size()) return std::nullopt;
    // A number too large for a double, such as 1e999, becomes 0 instead of dropping the tag.
    if (ec == std::errc::result_out_of_range || !std::isfinite(v)) {
        repaired = "number out of range";
        return 0.0;
    }
    return v;
}

class Recoverer {
public:
    // Refers to the caller's list, so the notes land among the other repairs in the order they
    // arise; the list must outlive this object.
    std::vector<std::string>& repairs;
    std::size_t escapes = 0;

    explicit Recoverer(std::vector<std::string>& r) : repairs(r) {}

    void note(std::size_t line, const std::string& what) {
        repairs.push_back("line " + std::to_string(line) + ": " + what);
    }

    // A numeric value in the form the strict reader accepts, or nothing.
    std::optional<std::string> numeric_value(int code, std::string_view text, std::size_t line) {
        TagKind kind = tag_kind(code);
        std::string_view t = trim_junk(text);
        if (is_int_kind(kind)) {
            std::int64_t iv = 0;
            std::string_view s = t;
            if (!s.empty() && s.front() == '+') s.remove_prefix(1);
            auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), iv);
            // An integer that reads cleanly keeps its written digits, less blanks and a plus sign,
            // and causes no note.
            if (!s.empty() && ec == std::errc() && ptr == s.data() + s.size()) return std::string(s);
            std::string why;
            auto v = lenient_number(t, why);
            if (!v) {
                note(line, "dropped group code " + std::to_string(code) + " with the non-numeric value '" +
                               std::string(t.substr(0, 40)) + "'");
                return std::nullopt;
            }
            // A fraction is cut towards zero, so "3.7" gives 3 and "-3.7" gives -3. Converting a
            // double beyond the int64 range is undefined, so values past 9.2e18, just inside that
            // range, become 0 first.
            double clipped = std::trunc(*v);
            if (clipped > 9.2e18 || clipped < -9.2e18) clipped = 0;
            std::string out = std::to_string(static_cast<std::int64_t>(clipped));
            note(line, "integer group code " + std::to_string(code) + ": '" + std::string(t.substr(0, 40)) +
                           "' read as " + out);
            return out;
        }
        std::string why;
        auto v = lenient_number(t, why);
        if (!v) {
            note(line, "dropped group code " + std::to_string(code) + " with the non-numeric value '" +
                           std::string(t.substr(0, 40)) + "'");
            return std::nullopt;
        }
        // A number that needed no mending keeps its written form instead of going through
        // format_double, so its digits do not change. t cannot be empty here, since lenient_number
        // gives nothing for an empty text.
        if (why.empty()) return std::string(t[0] == '+' ? t.substr(1) : t);
        std::string out = format_double(*v);
        note(line, "group code " + std::to_string(code) + ": " + why + " '" + std::string(t.substr(0, 40)) +
                       "' read as " + out);
        return out;
    }

    std::string text_value(std::string&& decoded) {
        if (!has_escapes(decoded)) return std::move(decoded);
        return decode_escapes(decoded, &escapes);
    }
};

struct Section {
    std::string name;
    Tags body;
};

// Puts tags into well-formed sections and adds what is missing.
Tags restructure(const Tags& flat, const std::vector<std::size_t>& lines, bool cut_short, bool had_eof,
                 std::vector<std::string>& repairs) {
    // Sections are kept in the order they first appear. `index` and `current` hold positions
    // rather than pointers, because the vector may move its elements when it grows.
    std::vector<Section> sections;
    std::map<std::string, std::size_t> index;
    std::optional<std::size_t> current;
    auto line_of = [&](std::size_t i) { return i < lines.size() ? lines[i] : 0; };
    auto note = [&](std::size_t i, const std::string& what) {
        repairs.push_back("line " + std::to_string(line_of(i)) + ": " + what);
    };
    // Makes the named section current. A name seen before continues its first body, so the result
    // holds each section name once.
    auto open = [&](const std::string& name, std::size_t at) {
        auto it = index.find(name);
        if (it == index.end()) {
            index.emplace(name, sections.size());
            sections.push_back({name, {}});
            current = sections.size() - 1;
        } else {
            note(at, "merged a second " + name + " section into the first");
            current = it->second;
        }
    };
    for (std::size_t i = 0; i < flat.size(); ++i) {
        const Tag& t = flat[i];
        if (t.code == 0 && t.value == "SECTION") {
            if (current) note(i, "supplied the missing ENDSEC of section " + sections[*current].name);
            current.reset();
            // The name must be the very next tag, and it is consumed here because the output loop
            // writes it again from Section::name.
            if (i + 1 < flat.size() && flat[i + 1].code == 2) {
                open(flat[i + 1].value, i);
                ++i;
            } else {
                note(i, "dropped a SECTION without a name");
            }
            continue;
        }
        if (t.code == 0 && t.value == "ENDSEC") {
            if (!current) note(i, "dropped a stray ENDSEC");
            current.reset();
            continue;
        }
        if (!current) {
            // Group code 999 is a DXF comment, so outside a section it is dropped without a note.
            if (t.code == 999) continue;
            if (t.code != 0) {
                note(i, "dropped group code " + std::to_string(t.code) + " outside any section");
                continue;
            }
            note(i, "put " + t.value + " outside any section into ENTITIES");
            // The section stays open, so the tags that follow this one also go to ENTITIES until
            // the next SECTION or ENDSEC.
            open("ENTITIES", i);
        }
        sections[*current].body.push_back(t);
    }
    if (current) {
        Section& last = sections[*current];
        if (cut_short && !had_eof) {
            // The data was cut: the entity in progress is incomplete.
            std::size_t k = last.body.size();
            while (k > 0 && last.body[k - 1].code != 0) --k;
            // k is now one past the last tag with code 0. For the codes 0, 8, 10, 0, 8 it stops at
            // 4, and resize(3) removes the second entity with its tags. A body without any code 0
            // is left whole.
            if (k > 0) {
                repairs.push_back("dropped the incomplete last " + last.body[k - 1].value + " of section " +
                                  last.name);
                last.body.resize(k - 1);
            }
        }
        repairs.push_back("supplied the missing ENDSEC of section " + last.name);
    }
    if (!had_eof) repairs.push_back("supplied the missing EOF");
    Tags out;
    for (Section& s : sections) {
        out.emplace_back(0, "SECTION");
        out.emplace_back(2, s.name);
        for (Tag& t : s.body) out.push_back(std::move(t));
        out.emplace_back(0, "ENDSEC");
    }
    out.emplace_back(0, "EOF");
    return out;
}

RecoveredTags recover_binary(std::string_view bytes) {
    RecoveredTags result;
    DxfHeaderInfo info = sniff_header(bytes);
    result.encoding = default_encoding(info);
    Tags flat;
    std::vector<std::size_t> offsets;
    bool had_eof = false;
    bool cut = false;
    // An error from the reader ends the loop but keeps the tags read so far; `cut` then makes
    // restructure drop the entity that was in progress.
    try {
        TagReader reader(bytes, result.encoding, DecodeErrors::Fallback);
        Tag tag;
        while (reader.next(tag)) {
            if (tag.code == 0 && tag.value == "EOF") {
                had_eof = true;
                break;
            }
            decode_tag_escapes(tag);
            flat.push_back(tag);
            offsets.push_back(reader.line_number());
        }
    } catch (const DxfError& e) {
        cut = true;
        result.repairs.push_back(std::string("binary data unreadable from here on: ") + e.what());
    }
    result.tags = restructure(flat, offsets, cut, had_eof, result.repairs);
    return result;
}

} // namespace

RecoveredTags recover_tags(std::string_view bytes) {
    if (is_binary_dxf(bytes)) return recover_binary(bytes);
    RecoveredTags result;
    Lines split = split_lines(bytes, result.repairs);
    const std::vector<RawLine>& lines = split.lines;
    DxfHeaderInfo info = lenient_header(lines);
    result.encoding = default_encoding(info);
    Codec codec(result.encoding);
    // When the file is decoded as UTF-8, bytes that are not UTF-8 are read through the code page
    // its own header names, or cp1252 when it names none.
    codec.set_fallback(codepage_to_encoding(info.dwgcodepage));
    Recoverer rec(result.repairs);

    // Pair the lines into raw tags, resynchronising on bad code lines.
    struct Raw {
        int code;
        std::string_view value;
        std::size_t line;
    };
    std::vector<Raw> raw;
    raw.reserve(lines.size() / 2);
    bool had_eof = false;
    bool cut_short = split.cut_short;
    std::size_t i = 0;
    while (i < lines.size()) {
        auto code = lenient_code(lines[i].text);
        if (!code) {
            rec.note(lines[i].number, "skipped a line that is not a group code");
            // Advances by one line, not two, so that pairing can fall back into step: after a
            // stray text line, "0" and "LINE" pair up again.
            ++i;
            continue;
        }
        if (i + 1 >= lines.size()) {
            rec.note(lines[i].number, "dropped group code " + std::to_string(*code) + " without a value line");
            cut_short = true;
            break;
        }
        raw.push_back({*code, lines[i + 1].text, lines[i].number});
        i += 2;
        if (*code == 0 && trim_junk(raw.back().value) == "EOF") {
            had_eof = true;
            if (i < lines.size()) {
                result.repairs.push_back("ignored " + std::to_string(lines.size() - i) + " lines after EOF");
            }
            // The EOF pair is removed because restructure writes its own; had_eof keeps the fact
            // that it was there.
            raw.pop_back();
            break;
        }
    }

    // Typed tags: decode, mend numbers, compile points.
    Tags flat;
    std::vector<std::size_t> tag_lines;
    std::size_t not_utf8 = 0;
    flat.reserve(raw.size());
    for (std::size_t k = 0; k < raw.size(); ++k) {
        const Raw& r = raw[k];
        // A point is gathered from up to three raw tags: x, then y at code + 10 and z at code +
        // 20, as in 10, 20, 30 or 11, 21, 31. They must follow each other directly, and k moves
        // past each one used. A missing y does not stop z from being taken.
        if (is_point_code(r.code)) {
            std::string why;
            auto coord = [&](const Raw& c) {
                auto v = lenient_number(c.value, why);
                if (!why.empty()) {
                    rec.note(c.line, "group code " + std::to_string(c.code) + ": " + why + " read as 0");
                    why.clear();
                }
                if (!v) rec.note(c.line, "coordinate '" + std::string(trim_junk(c.value).substr(0, 40)) + "' read as 0");
                // A coordinate that is no number counts as 0, so the point survives, unlike other
                // numeric tags, which are dropped.
                return v.value_or(0.0);
            };
            Tag t(r.code, Vec3{}, false);
            t.point.x = coord(r);
            if (k + 1 < raw.size() && raw[k + 1].code == r.code + 10) {
                t.point.y = coord(raw[++k]);
            } else {
                rec.note(r.line, "point " + std::to_string(r.code) + " without y: y = 0");
            }
            if (k + 1 < raw.size() && raw[k + 1].code == r.code + 20) {
                t.point.z = coord(raw[++k]);
                // Tells a point with a written z, even one of 0, from a point with two
                // coordinates.
                t.has_z = true;
            }
            flat.push_back(std::move(t));
            tag_lines.push_back(r.line);
            continue;
        }
        TagKind kind = tag_kind(r.code);
        if (kind == TagKind::Double || is_int_kind(kind)) {
            auto v = rec.numeric_value(r.code, r.value, r.line);
            // Skips both lists, so the tags and their line numbers stay in step.
            if (!v) continue;
            flat.emplace_back(r.code, std::move(*v));
        } else {
            std::string text = codec.decode(r.value, DecodeErrors::Fallback);
            // Decoding UTF-8 changes a value only where it was not UTF-8, so a difference marks
            // it. This has to be tested before text_value, which may change the text too. It
            // counts values, not bytes.
            if (codec.is_utf8() && text != r.value) ++not_utf8;
            flat.emplace_back(r.code, rec.text_value(std::move(text)));
        }
        // Structural words are read whatever blanks surround them.
        if (r.code == 0 || r.code == 2) {
            // restructure compares these words exactly, so " SECTION" with its blank would not be
            // recognised there.
            std::string_view s = trim_junk(flat.back().value);
            if (s.size() != flat.back().value.size()) flat.back().value = std::string(s);
        }
        tag_lines.push_back(r.line);
    }
    if (not_utf8 > 0) {
        result.repairs.push_back("read " + std::to_string(not_utf8) + " values that are not UTF-8 through " +
                                 codepage_to_encoding(info.dwgcodepage));
    }
    if (rec.escapes > 0) {
        result.repairs.push_back("decoded " + std::to_string(rec.escapes) + " \\U+/\\M+ sequences");
    }
    result.tags = restructure(flat, tag_lines, cut_short, had_eof, result.repairs);
    return result;
}

} // namespace pelmio::dxf
