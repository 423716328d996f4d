#include "dxf/io/tag_reader.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <deque>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

#include "dxf/errors.h"
#include "dxf/io/ascii.h"
#include "dxf/io/binary_dxf.h"
#include "dxf/io/buffers.h"
#include "dxf/io/tag_writer.h"
#include "dxf/util/parallel.h"

namespace pelmio::dxf {

namespace {

constexpr std::string_view UTF8_BOM{"\xEF\xBB\xBF"};

} // namespace

std::string_view trim_blanks(std::string_view s) noexcept {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::optional<int> parse_group_code(std::string_view line) noexcept {
    // Nearly every code line is a few digits after some blanks.
    if (line.size() <= 6) {
        std::size_t i = 0;
        while (i < line.size() && line[i] == ' ') ++i;
        if (i < line.size()) {
            int code = 0;
            for (; i < line.size(); ++i) {
                const unsigned d = static_cast<unsigned char>(line[i]) - '0';
                if (d > 9) break;
                code = code * 10 + static_cast<int>(d);
            }
            if (i == line.size()) return code;
        }
    }
    std::string_view s = trim_blanks(line);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int code = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), code);
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return code;
}

namespace {

std::optional<double> parse_coordinate(std::string_view text) noexcept {
    double v = 0.0;
    // As nearly every coordinate is written: no blanks, no '+'.
    if (read_short_decimal(text, v)) return v;
    std::string_view s = trim_blanks(text);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (read_short_decimal(s, v)) return v;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Printable ASCII excerpt of bad input for an error message.
std::string excerpt(std::string_view s) {
    std::string out;
    for (char c : s.substr(0, 40)) {
        out.push_back(static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) < 127 ? c : '?');
    }
    if (s.size() > 40) out += "...";
    return out;
}

std::string at_line(std::size_t line) { return std::to_string(line) + " 行目"; }

// What a UTF-8 file holds that is not UTF-8 was written in its code page.
void fall_back_to_file_codepage(Codec& codec, std::string_view bytes) {
    codec.set_fallback(codepage_to_encoding(sniff_header(bytes).dwgcodepage));
}

// The first LF or CR in [p, e), else e. DXF lines are a few bytes long, too
// short for a library search to pay its call: eight bytes are tested at once.
const char* find_line_end(const char* p, const char* e) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
        while (e - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            const std::uint64_t lf = w ^ (ONES * '\n');
            const std::uint64_t cr = w ^ (ONES * '\r');
            // The lowest marked byte is the first zero byte of lf or cr.
            const std::uint64_t hit = ((lf - ONES) & ~lf & HIGHS) | ((cr - ONES) & ~cr & HIGHS);
            if (hit) return p + std::countr_zero(hit) / 8;
            p += 8;
        }
    }
    while (p < e && *p != '\n' && *p != '\r') ++p;
    return p;
}

std::uint64_t load_le(const unsigned char* p, int n) noexcept {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

} // namespace

// ---------------------------------------------------------------------------

DecodedLineSource::DecodedLineSource(std::string_view bytes, std::string_view encoding, DecodeErrors errors)
    : bytes_(bytes), codec_(encoding), errors_(errors) {
    if (bytes_.substr(0, 3) == UTF8_BOM) pos_ = 3;
    if (errors_ == DecodeErrors::Fallback) fall_back_to_file_codepage(codec_, bytes_);
}

bool DecodedLineSource::next_line(std::string& line) {
    if (pos_ >= bytes_.size()) return false;
    const std::size_t end = static_cast<std::size_t>(
        find_line_end(bytes_.data() + pos_, bytes_.data() + bytes_.size()) - bytes_.data());
    std::string_view raw = bytes_.substr(pos_, end - pos_);
    // LF, CR LF, CR CR LF or a lone CR end the line.
    std::size_t next = end;
    while (next < bytes_.size() && bytes_[next] == '\r') ++next;
    if (next < bytes_.size() && bytes_[next] == '\n') {
        ++next;
    } else if (next > end + 1) {
        next = end + 1;
    }
    pos_ = next;
    ++line_;
    line.clear();
    try {
        codec_.decode_append(raw, line, errors_);
    } catch (const DxfDecodeError& e) {
        throw DxfDecodeError(at_line(line_) + ": " + e.what());
    }
    return true;
}

// ---------------------------------------------------------------------------

namespace {

// One (code, value) pair before points are compiled. Coordinates carry
// their number (ASCII ones also their undecoded text, in `raw`), everything
// else its decoded text.
struct RawTag {
    int code = 0;
    std::string text;
    double number = 0.0;
    bool has_number = false;
    std::string_view raw;
    std::size_t line = 0;
    /// Byte offset of the code line (ASCII bytes only).
    std::size_t at = 0;
};

// Codes that hold one coordinate of a point (x, y or z).
bool is_coordinate_code(int code) noexcept {
    return is_point_code(code) || is_point_code(code - 10) || is_point_code(code - 20);
}

} // namespace

namespace {

thread_local ReadProgress t_read_progress;
/// Tags read between two reports of the progress.
constexpr std::size_t TAGS_PER_REPORT = 1 << 15;

} // namespace

ReadProgressScope::ReadProgressScope(ReadProgress progress) : _previous(std::move(t_read_progress)) {
    t_read_progress = std::move(progress);
}

ReadProgressScope::~ReadProgressScope() { t_read_progress = std::move(_previous); }

struct TagReader::Impl {
    enum class Mode { Ascii, Binary, Lines };
    Mode mode = Mode::Ascii;
    std::unique_ptr<std::string> owned;
    std::string_view bytes;
    std::size_t pos = 0;
    std::size_t line = 0;      // lines consumed so far (ASCII, lines)
    std::size_t tag_line = 0;
    /// Byte offset of the code line of the tag returned last (ASCII bytes);
    /// NO_OFFSET when it came from the queue of reordered coordinates.
    std::size_t tag_at = 0;
    static constexpr std::size_t NO_OFFSET = static_cast<std::size_t>(-1);
    /// The encoding values are decoded with (see set_encoding), and the code
    /// page of the file that DecodeErrors::Fallback falls back to.
    std::string encoding, fallback;
    std::size_t since_report = 0;
    bool done = false;
    std::optional<Codec> codec;
    /// ASCII values decode to themselves (see Codec::ascii_identity).
    bool ascii_copy = false;
    DecodeErrors errors = DecodeErrors::Strict;
    BinaryCodeWidth width = BinaryCodeWidth::TwoBytes;
    // Line source mode.
    LineSource* source = nullptr;
    std::string code_buf;
    // Point compiling.
    RawTag ra, rb, rc, pushback;
    bool has_pushback = false;
    /// A code and value line of ASCII bytes read past a point without a z,
    /// not decoded yet; the next tag.
    struct Pair {
        int code = 0;
        std::string_view value;
        std::size_t line = 0; // of the code line; its value line is the next
        std::size_t at = 0;
    };
    Pair pending;
    bool has_pending = false;
    std::deque<Tag> queue;
    std::deque<std::size_t> queue_lines;

    void init_bytes(std::string_view b, std::string_view encoding, DecodeErrors e) {
        bytes = b;
        errors = e;
        set_encoding(encoding);
        if (is_binary_dxf(bytes)) {
            mode = Mode::Binary;
            pos = BINARY_DXF_SENTINEL.size();
            // R12 writes one-byte codes: the first tag (0, "SECTION") shows
            // which: 00 'S' or 00 00 'S'.
            width = (pos + 1 < bytes.size() && bytes[pos] == 0 && bytes[pos + 1] != 0) ? BinaryCodeWidth::OneByte
                                                                                       : BinaryCodeWidth::TwoBytes;
        } else {
            mode = Mode::Ascii;
            if (bytes.substr(0, 3) == UTF8_BOM) pos = 3;
        }
    }

    void set_encoding(std::string_view name) {
        encoding = name;
        codec.emplace(name);
        ascii_copy = codec->ascii_identity();
        if (errors == DecodeErrors::Fallback) {
            // Found once in the whole file, so that readers of stretches of it fall back alike.
            if (fallback.empty()) fallback = codepage_to_encoding(sniff_header(bytes).dwgcodepage);
            codec->set_fallback(fallback);
        }
    }

    // ---- ASCII bytes -------------------------------------------------------

    // The next raw line, without its line end; false at the end of the data.
    // LF, CR LF (any number of CRs before the LF) or a lone CR end a line.
    bool raw_line(std::string_view& out) noexcept {
        const char* const data = bytes.data();
        const char* const e = data + bytes.size();
        const char* const p = data + pos;
        if (p >= e) return false;
        const char* q = find_line_end(p, e);
        const char* after = q < e ? q + 1 : e;
        if (q < e && *q == '\r') {
            const char* r = q;
            while (r < e && *r == '\r') ++r;
            if (r == e) after = e;
            else if (*r == '\n') after = r + 1;
        }
        out = std::string_view(p, static_cast<std::size_t>(q - p));
        pos = static_cast<std::size_t>(after - data);
        ++line;
        return true;
    }

    // A code line and its value line; false at a clean end of data.
    bool raw_pair(int& code, std::string_view& value) {
        std::string_view code_line;
        const std::size_t at = pos;
        if (!raw_line(code_line)) return false;
        std::size_t cl = line;
        auto c = parse_group_code(code_line);
        if (!c) {
            throw DxfStructureError("DXF の構造が不正です（" + at_line(cl) + "）: グループコードではありません: '" +
                                    excerpt(code_line) + "'");
        }
        if (!raw_line(value)) {
            throw DxfStructureError("DXF の構造が不正です（" + at_line(cl) + "）: グループコード " +
                                    std::to_string(*c) + " の値がありません");
        }
        code = *c;
        tag_line = cl;
        tag_at = at;
        return true;
    }

    void decode_value(std::string_view raw, std::string& out) { decode_value(raw, out, line); }

    /// Decodes the value line numbered `value_line`.
    void decode_value(std::string_view raw, std::string& out, std::size_t value_line) {
        if (ascii_copy && all_ascii(raw)) {
            out.assign(raw);
            return;
        }
        out.clear();
        try {
            codec->decode_append(raw, out, errors);
        } catch (const DxfDecodeError& e) {
            throw DxfDecodeError(at_line(value_line) + ": " + e.what());
        }
    }

    double coordinate(std::string_view text, int code, std::size_t at) {
        auto v = parse_coordinate(text);
        if (!v) {
            throw DxfValueError("不正な座標値です（" + at_line(at) + "、グループコード " + std::to_string(code) +
                                "）: '" + excerpt(text) + "'");
        }
        return *v;
    }

    bool raw_ascii(RawTag& r) {
        Pair pair;
        if (!ascii_pair(pair)) return false;
        fill_raw(r, pair);
        return true;
    }

    void fill_raw(RawTag& r, const Pair& pair) {
        r.code = pair.code;
        r.line = pair.line;
        r.at = pair.at;
        // A coordinate is read as a number straight from the file; its text
        // is decoded only when it turns out not to belong to a point.
        if (is_coordinate_code(pair.code)) {
            if (auto v = parse_coordinate(pair.value)) {
                r.number = *v;
                r.has_number = true;
                r.raw = pair.value;
                return;
            }
        }
        r.has_number = false;
        r.raw = {};
        decode_value(pair.value, r.text, pair.line + 1);
    }

    /// The next code line and its value line (the pending pair first);
    /// false at a clean end of data. Most code lines are a few digits after
    /// some blanks, ended by LF: those are read here in one pass, the rest
    /// as raw_pair reads them.
    bool ascii_pair(Pair& out) {
        if (has_pending) {
            has_pending = false;
            out = pending;
            return true;
        }
        const char* const data = bytes.data();
        const char* const e = data + bytes.size();
        const char* q = data + pos;
        if (q >= e) return false;
        out.at = pos;
        while (q < e && *q == ' ') ++q;
        const char* const digits = q;
        int code = 0;
        while (q < e && q - digits < 6) {
            const unsigned d = static_cast<unsigned char>(*q) - '0';
            if (d > 9) break;
            code = code * 10 + static_cast<int>(d);
            ++q;
        }
        // LF or CR LF ends it.
        const char* after = q < e && *q == '\r' ? q + 1 : q;
        if (q == digits || after >= e || *after != '\n') {
            if (!raw_pair(out.code, out.value)) return false;
            out.line = tag_line;
            return true;
        }
        pos = static_cast<std::size_t>(after + 1 - data);
        out.line = ++line;
        if (!raw_line(out.value)) {
            throw DxfStructureError("DXF の構造が不正です（" + at_line(out.line) + "）: グループコード " +
                                    std::to_string(code) + " の値がありません");
        }
        out.code = code;
        return true;
    }

    // ---- binary ------------------------------------------------------------

    [[noreturn]] void binary_truncated() const {
        throw DxfStructureError("バイナリ DXF が途中で終わっています（" + std::to_string(pos) + " バイト目）");
    }

    const unsigned char* take(std::size_t n) {
        if (bytes.size() - pos < n) binary_truncated();
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + pos;
        pos += n;
        return p;
    }

    bool binary_code(int& code) {
        if (pos >= bytes.size()) return false;
        tag_line = pos;
        if (width == BinaryCodeWidth::OneByte) {
            unsigned char b = *take(1);
            code = b == 255 ? static_cast<std::int16_t>(load_le(take(2), 2)) : b;
        } else {
            code = static_cast<std::int16_t>(load_le(take(2), 2));
        }
        return true;
    }

    double binary_double() {
        std::uint64_t bits = load_le(take(8), 8);
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }

    std::string_view binary_string() {
        const void* nul = std::memchr(bytes.data() + pos, 0, bytes.size() - pos);
        if (nul == nullptr) binary_truncated();
        std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data());
        std::string_view s = bytes.substr(pos, end - pos);
        pos = end + 1;
        return s;
    }

    void binary_value(int code, std::string& out) {
        char buf[32];
        auto put_int = [&](std::int64_t v) {
            auto r = std::to_chars(buf, buf + sizeof buf, v);
            out.assign(buf, r.ptr);
        };
        switch (tag_kind(code)) {
        case TagKind::Double:
        case TagKind::Point: {
            double v = binary_double();
            out = std::isfinite(v) ? format_double(v) : (std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf"));
            return;
        }
        case TagKind::Int16:
            put_int(static_cast<std::int16_t>(load_le(take(2), 2)));
            return;
        case TagKind::Int32:
            put_int(static_cast<std::int32_t>(load_le(take(4), 4)));
            return;
        case TagKind::Int64:
            put_int(static_cast<std::int64_t>(load_le(take(8), 8)));
            return;
        case TagKind::Bool:
            put_int(*take(1));
            return;
        case TagKind::Binary: {
            std::size_t len = *take(1);
            const unsigned char* p = take(len);
            static const char* hex = "0123456789ABCDEF";
            out.clear();
            for (std::size_t i = 0; i < len; ++i) {
                out.push_back(hex[p[i] >> 4]);
                out.push_back(hex[p[i] & 15]);
            }
            return;
        }
        case TagKind::String:
        case TagKind::Handle:
            break;
        }
        std::string_view raw = binary_string();
        out.clear();
        try {
            codec->decode_append(raw, out, errors);
        } catch (const DxfDecodeError& e) {
            throw DxfDecodeError(std::to_string(tag_line) + " バイト目: " + e.what());
        }
    }

    bool raw_binary(RawTag& r) {
        int code = 0;
        if (!binary_code(code)) return false;
        r.code = code;
        r.line = tag_line;
        if (is_point_code(code) || is_coordinate_code(code)) {
            r.number = binary_double();
            r.has_number = true;
            r.raw = {};
            r.text.clear();
        } else {
            r.has_number = false;
            binary_value(code, r.text);
        }
        tag_line = r.line;
        return true;
    }

    // ---- caller's lines ----------------------------------------------------

    bool raw_lines(RawTag& r) {
        if (!source->next_line(code_buf)) return false;
        ++line;
        if (line == 1 && std::string_view(code_buf).substr(0, 3) == UTF8_BOM) code_buf.erase(0, 3);
        const std::size_t cl = line;
        auto c = parse_group_code(code_buf);
        if (!c) {
            throw DxfStructureError("DXF の構造が不正です（" + at_line(cl) + "）: グループコードではありません: '" +
                                    excerpt(code_buf) + "'");
        }
        if (!source->next_line(r.text)) {
            throw DxfStructureError("DXF の構造が不正です（" + at_line(cl) + "）: グループコード " +
                                    std::to_string(*c) + " の値がありません");
        }
        ++line;
        r.code = *c;
        r.line = cl;
        r.has_number = false;
        return true;
    }

    // ---- point compiling over raw tags ------------------------------------

    bool raw_next(RawTag& r) {
        if (has_pushback) {
            has_pushback = false;
            std::swap(r, pushback);
            return true;
        }
        if (has_pending) {
            has_pending = false;
            fill_raw(r, pending);
            return true;
        }
        switch (mode) {
        case Mode::Ascii: return raw_ascii(r);
        case Mode::Binary: return raw_binary(r);
        case Mode::Lines: return raw_lines(r);
        }
        return false;
    }

    void push_back(RawTag& r) {
        std::swap(pushback, r);
        has_pushback = true;
    }

    double number_of(const RawTag& r) {
        if (r.has_number) {
            if (!std::isfinite(r.number)) {
                throw DxfValueError("不正な座標値です（" + std::to_string(r.line) + " バイト目、グループコード " +
                                    std::to_string(r.code) + "）");
            }
            return r.number;
        }
        return coordinate(r.text, r.code, r.line);
    }

    [[noreturn]] void missing_y(const RawTag& x) const {
        throw DxfStructureError("DXF の構造が不正です（" + std::string(mode == Mode::Binary ? std::to_string(x.line) + " バイト目" : at_line(x.line)) +
                                "）: グループコード " + std::to_string(x.code) + " の点に Y 座標がありません");
    }

    void plain_tag(RawTag& r, Tag& out) {
        out.code = r.code;
        if (r.has_number && !r.raw.empty()) {
            decode_value(r.raw, out.value); // the text of a number, as it stood
        } else if (r.has_number) {
            out.value = format_double(r.number);
        } else {
            out.value.swap(r.text);
        }
        out.has_z = false;
    }

    bool next(Tag& out) {
        if (!queue.empty()) {
            out = std::move(queue.front());
            tag_line = queue_lines.front();
            tag_at = NO_OFFSET;
            queue.pop_front();
            queue_lines.pop_front();
            return true;
        }
        if (mode == Mode::Ascii && !has_pushback) return next_ascii(out);
        if (!raw_next(ra)) return false;
        if (!is_point_code(ra.code)) {
            plain_tag(ra, out);
            tag_line = ra.line;
            tag_at = ra.at;
            return true;
        }
        return point_after_x(out);
    }

    // A point whose x is in ra: reads its y into rb.
    bool point_after_x(Tag& out) {
        if (!raw_next(rb)) missing_y(ra);
        return point_after_y(out);
    }

    // A point whose x is in ra and the tag after it in rb.
    bool point_after_y(Tag& out) {
        const int c = ra.code;
        if (rb.code != c + 10) {
            // Coordinates out of order (old writers put 10, 11, 20, 21, ...):
            // gather the rest of the entity and pair them up there.
            gather_entity();
            return next(out);
        }
        out.code = c;
        out.value.clear();
        out.point.x = number_of(ra);
        out.point.y = number_of(rb);
        out.point.z = 0.0;
        out.has_z = false;
        if (raw_next(rc)) {
            if (rc.code == c + 20) {
                out.point.z = number_of(rc);
                out.has_z = true;
            } else {
                push_back(rc);
            }
        }
        tag_line = ra.line;
        tag_at = ra.at;
        return true;
    }

    // The tags of ASCII bytes as next() makes them, without the raw tags in
    // between: a value is decoded into the tag, a coordinate parsed where it
    // stands. Anything out of the ordinary (coordinates out of order, one
    // that is not a number) goes on through the raw tags, so that it reads,
    // and fails, as there.
    bool next_ascii(Tag& out) {
        Pair first;
        if (!ascii_pair(first)) return false;
        if (!is_point_code(first.code)) {
            out.code = first.code;
            decode_value(first.value, out.value, first.line + 1);
            out.has_z = false;
            tag_line = first.line;
            tag_at = first.at;
            return true;
        }
        const std::optional<double> x = parse_coordinate(first.value);
        if (!x) {
            fill_raw(ra, first);
            return point_after_x(out);
        }
        Pair second;
        if (!ascii_pair(second)) {
            fill_raw(ra, first);
            missing_y(ra);
        }
        const std::optional<double> y =
            second.code == first.code + 10 ? parse_coordinate(second.value) : std::nullopt;
        if (!y) {
            fill_raw(ra, first);
            fill_raw(rb, second);
            return point_after_y(out);
        }
        out.code = first.code;
        out.value.clear();
        out.point = Vec3{*x, *y, 0.0};
        out.has_z = false;
        Pair third;
        if (ascii_pair(third)) {
            if (third.code == first.code + 20) {
                const std::optional<double> z = parse_coordinate(third.value);
                if (z) {
                    out.point.z = *z;
                } else {
                    fill_raw(rc, third);
                    out.point.z = number_of(rc);
                }
                out.has_z = true;
            } else {
                pending = third;
                has_pending = true;
            }
        }
        tag_line = first.line;
        tag_at = first.at;
        return true;
    }

    // Slow path: ra and rb are read; collects up to the next code 0 and
    // compiles the points of that stretch into the queue.
    void gather_entity() {
        std::vector<RawTag> buf;
        buf.push_back(ra);
        buf.push_back(rb);
        if (rb.code != 0) {
            RawTag r;
            while (raw_next(r)) {
                if (r.code == 0) {
                    push_back(r);
                    break;
                }
                buf.push_back(r);
            }
        }
        std::vector<bool> used(buf.size(), false);
        for (std::size_t i = 0; i < buf.size(); ++i) {
            if (used[i]) continue;
            RawTag& r = buf[i];
            if (!is_point_code(r.code)) {
                Tag t;
                plain_tag(r, t);
                queue.push_back(std::move(t));
                queue_lines.push_back(r.line);
                continue;
            }
            auto find = [&](int wanted) -> std::optional<std::size_t> {
                for (std::size_t k = i + 1; k < buf.size(); ++k) {
                    if (used[k]) continue;
                    if (buf[k].code == r.code) break;
                    if (buf[k].code == wanted) return k;
                }
                return std::nullopt;
            };
            auto yi = find(r.code + 10);
            if (!yi) missing_y(r);
            Tag t(r.code, Vec3{number_of(r), number_of(buf[*yi]), 0.0}, false);
            used[*yi] = true;
            if (auto zi = find(r.code + 20)) {
                t.point.z = number_of(buf[*zi]);
                t.has_z = true;
                used[*zi] = true;
            }
            queue.push_back(std::move(t));
            queue_lines.push_back(r.line);
        }
    }
};

TagReader::TagReader(std::string_view bytes, std::string_view encoding, DecodeErrors errors)
    : impl_(std::make_unique<Impl>()) {
    impl_->init_bytes(bytes, encoding, errors);
}

TagReader::TagReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TagReader::TagReader(LineSource& source) : impl_(std::make_unique<Impl>()) {
    impl_->mode = Impl::Mode::Lines;
    impl_->source = &source;
}

TagReader TagReader::open(const std::filesystem::path& path, std::string_view encoding, DecodeErrors errors) {
    auto data = std::make_unique<std::string>(read_file_bytes(path));
    TagReader reader(std::string_view(*data), encoding, errors);
    reader.impl_->owned = std::move(data);
    return reader;
}

TagReader::TagReader(TagReader&&) noexcept = default;
TagReader& TagReader::operator=(TagReader&&) noexcept = default;
TagReader::~TagReader() = default;

bool TagReader::next(Tag& out) {
    Impl& d = *impl_;
    if (d.done) return false;
    if (!d.next(out)) {
        d.done = true;
        return false;
    }
    // Whatever follows 0/EOF is not part of the drawing.
    if (out.code == 0 && out.value == "EOF") d.done = true;
    if (++d.since_report >= TAGS_PER_REPORT && t_read_progress && d.mode != Impl::Mode::Lines) {
        d.since_report = 0;
        t_read_progress(d.pos, d.bytes.size());
    }
    return true;
}

std::size_t TagReader::line_number() const noexcept { return impl_->tag_line; }

std::optional<std::size_t> TagReader::tag_offset() const noexcept {
    const Impl& d = *impl_;
    if (d.mode != Impl::Mode::Ascii || d.tag_at == Impl::NO_OFFSET) return std::nullopt;
    return d.tag_at;
}

std::string_view TagReader::bytes() const noexcept {
    return impl_->mode == Impl::Mode::Lines ? std::string_view() : impl_->bytes;
}

std::size_t TagReader::lines_read() const noexcept { return impl_->line; }

TagReader TagReader::stretch(std::size_t begin, std::size_t end) const {
    const Impl& d = *impl_;
    if (d.mode != Impl::Mode::Ascii || begin > end || end > d.bytes.size()) {
        throw DxfValueError("a stretch of a tag stream needs ASCII bytes and a range within them");
    }
    auto part = std::make_unique<Impl>();
    part->bytes = d.bytes.substr(0, end);
    part->errors = d.errors;
    part->fallback = d.fallback;
    part->set_encoding(d.encoding);
    part->pos = begin;
    return TagReader(std::move(part));
}

void TagReader::resume_at(std::size_t offset, std::size_t lines_before) {
    Impl& d = *impl_;
    if (d.mode != Impl::Mode::Ascii || offset > d.bytes.size()) {
        throw DxfValueError("a tag stream resumes only at an offset of its ASCII bytes");
    }
    d.pos = offset;
    d.line = lines_before;
    d.has_pushback = false;
    d.has_pending = false;
    d.queue.clear();
    d.queue_lines.clear();
    d.done = false;
}

void TagReader::report_progress(std::size_t done) const {
    if (t_read_progress && impl_->mode != Impl::Mode::Lines) t_read_progress(done, impl_->bytes.size());
}
bool TagReader::is_binary() const noexcept { return impl_->mode == Impl::Mode::Binary; }

void TagReader::set_encoding(std::string_view encoding) {
    if (impl_->mode != Impl::Mode::Lines) impl_->set_encoding(encoding);
}

Tags TagReader::read_all() {
    Tags tags;
    Tag tag;
    while (next(tag)) tags.push_back(tag);
    return tags;
}

Tags read_tags(std::string_view bytes, std::string_view encoding, DecodeErrors errors) {
    return TagReader(bytes, encoding, errors).read_all();
}

std::string read_file_bytes(const std::filesystem::path& path) {
    const std::u8string u8 = path.u8string();
    const std::string name(u8.begin(), u8.end());
    std::ifstream in(path, std::ios::binary);
    if (!in) throw DxfError("ファイル「" + name + "」を開けません。");
    std::string data;
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    if (size < 0) throw DxfError("ファイル「" + name + "」を読み込めません。");
    data.reserve(static_cast<std::size_t>(size));
    prefer_huge_pages(data);
    data.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    if (size > 0 && !in.read(data.data(), size)) throw DxfError("ファイル「" + name + "」を読み込めません。");
    return data;
}

// ---------------------------------------------------------------------------

namespace {

// Where the line after the line end at `q` begins, as the reader ends lines
// (LF, CRs before an LF, a lone CR).
std::size_t after_line_end(std::string_view bytes, std::size_t q) noexcept {
    if (q >= bytes.size()) return bytes.size();
    if (bytes[q] == '\n') return q + 1;
    std::size_t r = q;
    while (r < bytes.size() && bytes[r] == '\r') ++r;
    if (r < bytes.size() && bytes[r] == '\n') return r + 1;
    return q + 1;
}

std::size_t line_end_from(std::string_view bytes, std::size_t x) noexcept {
    return static_cast<std::size_t>(find_line_end(bytes.data() + x, bytes.data() + bytes.size()) - bytes.data());
}

// Whether a line begins at `x` whatever came before: after an LF, or after a
// lone CR. After two CRs the reader may see an empty line between them,
// which a stretch that ends there would not.
bool clean_line_start(std::string_view bytes, std::size_t x) noexcept {
    if (x == 0 || x >= bytes.size() || bytes[x] == '\n' || bytes[x] == '\r') return false;
    if (bytes[x - 1] == '\n') return true;
    return bytes[x - 1] == '\r' && (x < 2 || bytes[x - 2] != '\r');
}

// A code line "0" at `x` whose value line begins with a capital letter.
bool object_start_at(std::string_view bytes, std::size_t x) noexcept {
    if (!clean_line_start(bytes, x)) return false;
    const std::size_t q = line_end_from(bytes, x);
    if (q >= bytes.size() || parse_group_code(bytes.substr(x, q - x)) != 0) return false;
    const std::size_t value = after_line_end(bytes, q);
    return value < bytes.size() && bytes[value] >= 'A' && bytes[value] <= 'Z';
}

} // namespace

std::vector<std::size_t> likely_object_starts(std::string_view bytes, std::size_t begin, std::size_t end,
                                              std::size_t every) {
    std::vector<std::size_t> cuts;
    end = std::min(end, bytes.size());
    every = std::max<std::size_t>(every, 1);
    for (std::size_t from = begin + every; from < end;) {
        std::size_t x = from;
        while (x < end && !object_start_at(bytes, x)) ++x;
        if (x >= end) break;
        cuts.push_back(x);
        from = x + every;
    }
    return cuts;
}

namespace {

/// The code line of the first likely "0 ENDSEC" whose ENDSEC begins in
/// [from, to), lines looked at no further back than `begin`; npos for none.
std::size_t section_end_between(std::string_view bytes, std::size_t begin, std::size_t from, std::size_t to) {
    constexpr std::string_view ENDSEC = "ENDSEC";
    // Only matches that begin before `to` are found.
    const std::string_view searched = bytes.substr(0, std::min(bytes.size(), to + ENDSEC.size() - 1));
    for (std::size_t a = searched.find(ENDSEC, from); a != std::string_view::npos; a = searched.find(ENDSEC, a + 1)) {
        if (!clean_line_start(bytes, a)) continue;
        const std::size_t after = a + ENDSEC.size();
        if (after < bytes.size() && bytes[after] != '\n' && bytes[after] != '\r') continue;
        // Back over the line end before it to the start of the code line.
        std::size_t q = a;
        while (q > begin && (bytes[q - 1] == '\n' || bytes[q - 1] == '\r')) --q;
        std::size_t x = q;
        while (x > begin && bytes[x - 1] != '\n' && bytes[x - 1] != '\r') --x;
        if (x > begin && object_start_at(bytes, x) && after_line_end(bytes, line_end_from(bytes, x)) == a) return x;
    }
    return std::string_view::npos;
}

/// Bytes searched for the end of a section on the calling thread alone; the
/// search stands before a large read can share out its work, so a longer
/// one is cut into parts searched side by side.
constexpr std::size_t SEARCH_ALONE_UP_TO = std::size_t{4} << 20;
constexpr std::size_t MOST_SEARCH_THREADS = 4;

} // namespace

std::size_t likely_section_end(std::string_view bytes, std::size_t begin) {
    begin = std::min(begin, bytes.size());
    const std::size_t length = bytes.size() - begin;
    const std::size_t parts = length <= SEARCH_ALONE_UP_TO
                                  ? 1
                                  : std::min<std::size_t>(MOST_SEARCH_THREADS, std::max(1u, std::thread::hardware_concurrency()));
    if (parts == 1) {
        const std::size_t x = section_end_between(bytes, begin, begin, bytes.size());
        return x == std::string_view::npos ? bytes.size() : x;
    }
    std::vector<std::size_t> found(parts, std::string_view::npos);
    for_ranges(one_at_a_time(parts, parts, "the end of the section is sought"), [&](std::size_t first, std::size_t last) {
        for (std::size_t p = first; p < last; ++p) {
            found[p] = section_end_between(bytes, begin, begin + length * p / parts, begin + length * (p + 1) / parts);
        }
    });
    for (std::size_t x : found) {
        if (x != std::string_view::npos) return x;
    }
    return bytes.size();
}

DxfHeaderInfo sniff_header(std::string_view bytes) noexcept {
    DxfHeaderInfo info;
    try {
        info.binary = is_binary_dxf(bytes);
        TagReader reader(bytes, "latin-1", DecodeErrors::Preserve);
        Tag tag;
        bool in_header = false;
        std::string pending_var;
        int seen = 0;
        while (reader.next(tag)) {
            if (++seen > 20000) break;
            if (tag.code == 0) {
                if (tag.value == "ENDSEC" && in_header) break;
                if (tag.value != "SECTION" && !in_header && seen > 2) break;
                continue;
            }
            if (tag.code == 2 && !in_header) {
                if (tag.value != "HEADER") break;
                in_header = true;
                continue;
            }
            if (tag.code == 9) {
                pending_var = std::string(trim_blanks(tag.value));
                continue;
            }
            if (pending_var == "$ACADVER" && info.acadver.empty()) {
                info.acadver = std::string(trim_blanks(tag.value));
            } else if (pending_var == "$DWGCODEPAGE" && info.dwgcodepage.empty()) {
                info.dwgcodepage = std::string(trim_blanks(tag.value));
            }
            pending_var.clear();
            if (!info.acadver.empty() && !info.dwgcodepage.empty()) break;
        }
    } catch (const std::exception& e) {
        // What was found before the damage stands.
        std::cerr << "[dxf] the start of the file was read up to damage: " << e.what() << '\n';
    }
    return info;
}

std::string default_encoding(const DxfHeaderInfo& info) {
    if (info.acadver.size() >= 6 && info.acadver.compare(0, 2, "AC") == 0 && info.acadver >= "AC1021") {
        return "utf-8";
    }
    std::string enc = info.dwgcodepage.empty() ? std::string("cp1252") : codepage_to_encoding(info.dwgcodepage);
    if (!is_codec_available(enc)) enc = "cp1252";
    return enc;
}

} // namespace pelmio::dxf
