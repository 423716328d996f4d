#include "dxf/io/tag_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "dxf/errors.h"

namespace pelmio::dxf {

namespace {

void check_finite(double value) {
    if (!std::isfinite(value)) throw DxfValueError("DXF に書けない数値です（NaN または無限大）");
}

/// Room for the text of one double: the shortest round-trip form is at most
/// 24 characters ("-2.2250738585072014e-308"), plus the ".0" added below.
constexpr std::size_t DOUBLE_ROOM = 32;
/// Room for one code line and one number line with their line ends.
constexpr std::size_t LINE_ROOM = 16 + DOUBLE_ROOM;

/// Writes the shortest text that reads back as the finite `value` at `at`
/// and returns its end.
char* put_double(char* at, double value) {
    char* end = std::to_chars(at, at + DOUBLE_ROOM - 2, value).ptr;
    // Keep it recognisably a real number for readers that look for a point.
    if (std::find_if(at, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
        *end++ = '.';
        *end++ = '0';
    }
    return end;
}

char* put_line_end(char* at) {
    *at++ = '\r';
    *at++ = '\n';
    return at;
}

/// Writes the code right-aligned in three columns with its line end.
char* put_code(char* at, int code) {
    if (code >= 0 && code < 1000) {
        // nearly every code: three columns without a conversion call
        at[0] = code >= 100 ? static_cast<char>('0' + code / 100) : ' ';
        at[1] = code >= 10 ? static_cast<char>('0' + code / 10 % 10) : ' ';
        at[2] = static_cast<char>('0' + code % 10);
        return put_line_end(at + 3);
    }
    char digits[16];
    const auto len = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, code).ptr - digits);
    for (std::size_t i = len; i < 3; ++i) *at++ = ' ';
    return put_line_end(std::copy(digits, digits + len, at));
}

/// Writes a code line and the line of a finite `value`.
char* put_double_tag(char* at, int code, double value) { return put_line_end(put_double(put_code(at, code), value)); }

} // namespace

std::string format_double(double value) {
    check_finite(value);
    char buf[DOUBLE_ROOM];
    return std::string(buf, put_double(buf, value));
}

namespace {

void replace_line_breaks(std::string_view value, LineBreaks breaks, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c != '\r' && c != '\n') {
            out.push_back(c);
            continue;
        }
        const bool crlf = c == '\r' && i + 1 < value.size() && value[i + 1] == '\n';
        if (breaks == LineBreaks::Paragraph) {
            out += "\\P";
        } else {
            out += (c == '\n' || crlf) ? "^J" : "^M";
        }
        if (crlf) ++i;
    }
}

bool has_line_break(std::string_view s) noexcept { return s.find_first_of("\r\n") != std::string_view::npos; }

/// True when the text is ASCII without line breaks, so that it goes out as it is.
bool plain_ascii(std::string_view s) noexcept {
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 || c == '\r' || c == '\n') return false;
    }
    return true;
}

} // namespace

TagWriter::TagWriter(std::string& out, std::string_view encoding, EncodeRule rule)
    : out_(out), codec_(encoding), rule_(rule ? std::move(rule) : default_encode_rule()) {}

void TagWriter::append(const char* begin, const char* end) {
    out_.append(begin, static_cast<std::size_t>(end - begin));
}

void TagWriter::code_line(int code) {
    char buf[16];
    append(buf, put_code(buf, code));
}

void TagWriter::write(int code, std::string_view value, LineBreaks breaks) {
    code_line(code);
    if (codec_.ascii_identity() && plain_ascii(value)) {
        out_.append(value);
    } else if (has_line_break(value)) {
        replace_line_breaks(value, breaks, scratch_);
        codec_.encode_append(scratch_, out_, rule_);
    } else {
        codec_.encode_append(value, out_, rule_);
    }
    out_ += "\r\n";
}

void TagWriter::write_double(int code, double value) {
    check_finite(value);
    char buf[LINE_ROOM];
    append(buf, put_double_tag(buf, code, value));
}

void TagWriter::write_int(int code, std::int64_t value) {
    char buf[LINE_ROOM];
    char* at = put_code(buf, code);
    at = std::to_chars(at, at + 24, value).ptr;
    append(buf, put_line_end(at));
}

void TagWriter::write_point(int code, const Vec3& point, bool with_z) {
    check_finite(point.x);
    check_finite(point.y);
    if (with_z) check_finite(point.z);
    char buf[3 * LINE_ROOM];
    char* at = put_double_tag(buf, code, point.x);
    at = put_double_tag(at, code + 10, point.y);
    if (with_z) at = put_double_tag(at, code + 20, point.z);
    append(buf, at);
}

void TagWriter::write(const Tag& tag) {
    if (tag.is_point()) {
        write_point(tag.code, tag.point, tag.has_z);
    } else {
        write(tag.code, tag.value);
    }
}

void TagWriter::write(const Tags& tags) {
    for (const Tag& t : tags) write(t);
}

} // namespace pelmio::dxf
