#include "dxf/io/tag_writer.h"

#include <charconv>
#include <cmath>

#include "dxf/errors.h"

namespace pelmio::dxf {

std::string format_double(double value) {
    if (!std::isfinite(value)) throw DxfValueError("DXF に書けない数値です（NaN または無限大）");
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    std::string out(buf, r.ptr);
    // Keep it recognisably a real number for readers that look for a point.
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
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

} // namespace

TagWriter::TagWriter(std::string& out, std::string_view encoding, EncodeRule rule)
    : out_(out), codec_(encoding), rule_(rule ? std::move(rule) : default_encode_rule()) {}

void TagWriter::code_line(int code) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, code);
    const auto len = static_cast<std::size_t>(r.ptr - buf);
    if (len < 3) out_.append(3 - len, ' ');
    out_.append(buf, len);
    out_ += "\r\n";
}

void TagWriter::write(int code, std::string_view value, LineBreaks breaks) {
    code_line(code);
    if (has_line_break(value)) {
        replace_line_breaks(value, breaks, scratch_);
        codec_.encode_append(scratch_, out_, rule_);
    } else {
        codec_.encode_append(value, out_, rule_);
    }
    out_ += "\r\n";
}

void TagWriter::write_double(int code, double value) {
    std::string text = format_double(value);
    code_line(code);
    out_ += text;
    out_ += "\r\n";
}

void TagWriter::write_int(int code, std::int64_t value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    code_line(code);
    out_.append(buf, r.ptr);
    out_ += "\r\n";
}

void TagWriter::write_point(int code, const Vec3& point, bool with_z) {
    write_double(code, point.x);
    write_double(code + 10, point.y);
    if (with_z) write_double(code + 20, point.z);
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
