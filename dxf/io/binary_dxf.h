#pragma once
// Binary DXF: the 22-byte sentinel "AutoCAD Binary DXF\r\n\x1a\0", then tags
// with little-endian values. Group codes are one byte up to R12 (255 escapes
// a two-byte code) and two bytes from R13 on; strings end with NUL, binary
// chunks carry a one-byte length. Reading goes through TagReader, which
// recognises the sentinel.
#include <cstdint>
#include <string>
#include <string_view>

#include "dxf/io/codec.h"
#include "dxf/io/encode_rules.h"
#include "dxf/io/tags.h"

namespace pelmio::dxf {

inline constexpr std::string_view BINARY_DXF_SENTINEL{"AutoCAD Binary DXF\r\n\x1a\0", 22};

/// True when `bytes` begins with the binary DXF sentinel.
bool is_binary_dxf(std::string_view bytes) noexcept;

enum class BinaryCodeWidth : std::uint8_t {
    OneByte, ///< R12 and older
    TwoBytes ///< R13 and later
};

/// Appends binary DXF to a byte string; writes the sentinel first.
class BinaryTagWriter {
public:
    BinaryTagWriter(std::string& out, std::string_view encoding, BinaryCodeWidth width,
                    EncodeRule rule = {});
    /// Numeric tags are written from their value text; throws DxfValueError
    /// when that is not a number of the code's kind.
    void write(const Tag& tag);
    void write(const Tags& tags);

private:
    void code(int code);
    std::string& out_;
    Codec codec_;
    BinaryCodeWidth width_;
    EncodeRule rule_;
};

/// All tags as binary DXF.
std::string write_binary_dxf(const Tags& tags, std::string_view encoding, BinaryCodeWidth width,
                             EncodeRule rule = {});

} // namespace pelmio::dxf
