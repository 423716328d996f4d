// libFuzzer entry for the parts of the tag layer that face hostile files: the
// ASCII and binary readers, recover_tags, the escape decoder and the codecs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dxf/io/binary_dxf.h"
#include "dxf/io/codec.h"
#include "dxf/errors.h"
#include "dxf/io/escapes.h"
#include "dxf/io/recover.h"
#include "dxf/io/tag_reader.h"
#include "dxf/io/tag_writer.h"

using namespace pelmio::dxf;

namespace {

void read_all(std::string_view bytes, const char* encoding, DecodeErrors errors) {
    try {
        TagReader reader(bytes, encoding, errors);
        Tag tag;
        while (reader.next(tag)) {
        }
    } catch (const DxfError&) {
        // Refusing bad input is fine; crashing is not.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 6) {
    case 0: {
        RecoveredTags r = recover_tags(input);
        // The result is always well formed and writes without trouble.
        std::string out;
        TagWriter(out, "utf-8").write(r.tags);
        if (r.tags.empty() || !(r.tags.back() == Tag(0, "EOF"))) __builtin_trap();
        break;
    }
    case 1:
        read_all(input, "utf-8", DecodeErrors::Strict);
        read_all(input, "cp932", DecodeErrors::Preserve);
        break;
    case 2: {
        std::string bin(BINARY_DXF_SENTINEL);
        bin.append(input);
        read_all(bin, "cp1252", DecodeErrors::Preserve);
        recover_tags(bin);
        break;
    }
    case 3: {
        std::size_t n = 0;
        std::string text = decode(input, "utf-8", DecodeErrors::Preserve);
        decode_escapes(text, &n);
        break;
    }
    default: {
        // Preserved bytes make every decode reversible in these code pages.
        for (const char* enc : {"utf-8", "cp1252"}) {
            Codec codec(enc);
            std::string text = codec.decode(input, DecodeErrors::Preserve);
            if (codec.encode(text) != input) __builtin_trap();
        }
        Codec cp932("cp932");
        cp932.encode(cp932.decode(input, DecodeErrors::Preserve), dxf_replace);
        // The fallback leaves nothing that is not UTF-8.
        Codec utf8("utf-8");
        utf8.set_fallback("cp932");
        try {
            Codec("utf-8").decode(utf8.decode(input, DecodeErrors::Fallback), DecodeErrors::Strict);
        } catch (const DxfDecodeError&) {
            __builtin_trap();
        }
        break;
    }
    }
    return 0;
}
