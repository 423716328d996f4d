/*
 * Turns tags into binary DXF bytes and recognises such data by its opening sentinel. The writer
 * appends to a string owned by the caller: the sentinel once on construction, then for each tag a
 * group code followed by a value laid out according to the tag's kind. Numeric and hex values are
 * parsed and checked before their group code goes out, so a rejected value leaves no half-written
 * tag behind.
 */
#include "dxf/io/binary_dxf.h"

#include <cstring>
#include <limits>

#include "dxf/errors.h"
#include "dxf/io/ascii.h"

namespace pelmio::dxf {

namespace {

// Shifting instead of copying memory gives the low byte first on a host of either byte order; 1001
// in two bytes becomes E9 03.
void put_le(std::string& out, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) {
        out.push_back(static_cast<char>(v & 0xFF));
        v >>= 8;
    }
}

void put_le_double(std::string& out, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    put_le(out, bits, 8);
}

std::int64_t checked_int(const Tag& tag, std::int64_t lo, std::int64_t hi) {
    std::int64_t v = tag.as_int();
    if (v < lo || v > hi) {
        throw DxfValueError("グループコード " + std::to_string(tag.code) + " の値が範囲外です: " + tag.value);
    }
    return v;
}

} // namespace

bool is_binary_dxf(std::string_view bytes) noexcept {
    return bytes.size() >= BINARY_DXF_SENTINEL.size() &&
           bytes.substr(0, BINARY_DXF_SENTINEL.size()) == BINARY_DXF_SENTINEL;
}

// `out` is kept by reference and must outlive the writer. Its existing content stays, with the
// sentinel appended after it; an empty `rule` selects the default one.
BinaryTagWriter::BinaryTagWriter(std::string& out, std::string_view encoding, BinaryCodeWidth width,
                                 EncodeRule rule)
    : out_(out), codec_(encoding), width_(width), rule_(rule ? std::move(rule) : default_encode_rule()) {
    out_.append(BINARY_DXF_SENTINEL);
}

void BinaryTagWriter::code(int code) {
    if (width_ == BinaryCodeWidth::OneByte) {
        // 255 itself is the escape mark, so only 0 to 254 fit in one byte. Code 1001 becomes FF E9
        // 03.
        if (code >= 0 && code < 255) {
            out_.push_back(static_cast<char>(code));
            return;
        }
        out_.push_back(static_cast<char>(255));
    }
    put_le(out_, static_cast<std::uint16_t>(static_cast<std::int16_t>(code)), 2);
}

void BinaryTagWriter::write(const Tag& tag) {
    switch (tag.kind()) {
    case TagKind::Point:
        code(tag.code);
        put_le_double(out_, tag.point.x);
        // Y and Z go out as tags of their own: a point at code 10 uses 10, 20 and, if it has a Z,
        // 30.
        code(tag.code + 10);
        put_le_double(out_, tag.point.y);
        if (tag.has_z) {
            code(tag.code + 20);
            put_le_double(out_, tag.point.z);
        }
        return;
    case TagKind::Double: {
        double v = tag.as_double();
        code(tag.code);
        put_le_double(out_, v);
        return;
    }
    case TagKind::Int16: {
        // The range spans signed and unsigned 16-bit values, so -1 and 65535 are both accepted and
        // give the same bytes FF FF.
        auto v = checked_int(tag, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::uint16_t>::max());
        code(tag.code);
        put_le(out_, static_cast<std::uint64_t>(v), 2);
        return;
    }
    case TagKind::Int32: {
        auto v = checked_int(tag, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::uint32_t>::max());
        code(tag.code);
        put_le(out_, static_cast<std::uint64_t>(v), 4);
        return;
    }
    case TagKind::Int64: {
        auto v = tag.as_int();
        code(tag.code);
        put_le(out_, static_cast<std::uint64_t>(v), 8);
        return;
    }
    case TagKind::Bool: {
        auto v = checked_int(tag, 0, 255);
        code(tag.code);
        out_.push_back(static_cast<char>(v));
        return;
    }
    case TagKind::Binary: {
        std::string bytes;
        std::string_view hex = tag.value;
        while (!hex.empty() && (hex.back() == ' ' || hex.back() == '\t')) hex.remove_suffix(1);
        if (hex.size() % 2 != 0) throw DxfValueError("グループコード " + std::to_string(tag.code) + " のバイナリ値が不正です");
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            int hi = hex_value(hex[i]), lo = hex_value(hex[i + 1]);
            if (hi < 0 || lo < 0) throw DxfValueError("グループコード " + std::to_string(tag.code) + " のバイナリ値が不正です");
            bytes.push_back(static_cast<char>(hi * 16 + lo));
        }
        // A chunk holds at most 255 bytes; longer data goes into several tags.
        std::size_t pos = 0;
        // The body runs at least once, so an empty value still writes a chunk of length 0. 600
        // bytes become chunks of 255, 255 and 90, each with the same group code.
        do {
            std::size_t n = std::min<std::size_t>(255, bytes.size() - pos);
            code(tag.code);
            out_.push_back(static_cast<char>(n));
            out_.append(bytes, pos, n);
            pos += n;
        } while (pos < bytes.size());
        return;
    }
    case TagKind::String:
    case TagKind::Handle:
        break;
    }
    // NUL ends a string in the output, so one inside the value would cut it short and make the
    // rest read as tags.
    if (tag.value.find('\0') != std::string::npos) {
        throw DxfValueError("グループコード " + std::to_string(tag.code) + " の文字列に NUL 文字があります");
    }
    code(tag.code);
    codec_.encode_append(tag.value, out_, rule_);
    out_.push_back('\0');
}

void BinaryTagWriter::write(const Tags& tags) {
    for (const Tag& t : tags) write(t);
}

std::string write_binary_dxf(const Tags& tags, std::string_view encoding, BinaryCodeWidth width, EncodeRule rule) {
    std::string out;
    BinaryTagWriter writer(out, encoding, width, std::move(rule));
    writer.write(tags);
    return out;
}

} // namespace pelmio::dxf
