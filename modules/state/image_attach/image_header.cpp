#include "modules/state/image_attach/image_header.h"

#include <cstdint>
#include <fstream>
#include <optional>

#include "platform/path_style.h"

namespace pelmio {
namespace {

constexpr const char* FORMATS_HINT = " (PNG・JPEG・BMP・TIFF が使えます)";

/// Random access to the first bytes of a file or a buffer; a read past the
/// end gives fewer bytes.
class Source {
public:
    virtual ~Source() = default;
    virtual std::string read_at(std::uint64_t offset, std::size_t n) = 0;
};

class FileSource : public Source {
public:
    explicit FileSource(const std::string& path) : _in(path, std::ios::binary) {}
    bool ok() const { return static_cast<bool>(_in); }
    std::string read_at(std::uint64_t offset, std::size_t n) override {
        _in.clear();
        _in.seekg(static_cast<std::streamoff>(offset));
        std::string out(n, '\0');
        _in.read(out.data(), static_cast<std::streamsize>(n));
        out.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, _in.gcount())));
        return out;
    }

private:
    std::ifstream _in;
};

class BytesSource : public Source {
public:
    explicit BytesSource(std::string_view bytes) : _bytes(bytes) {}
    std::string read_at(std::uint64_t offset, std::size_t n) override {
        if (offset >= _bytes.size()) return {};
        return std::string(_bytes.substr(static_cast<std::size_t>(offset), n));
    }

private:
    std::string_view _bytes;
};

/// Thrown inside the parsers for a header that cannot be read.
struct Unreadable {};
/// Thrown for a file of a known format that images cannot use.
struct OtherFormat {};

std::uint32_t be(std::string_view b, std::size_t at, int n) {
    if (at + n > b.size()) throw Unreadable{};
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

std::uint32_t le(std::string_view b, std::size_t at, int n) {
    if (at + n > b.size()) throw Unreadable{};
    std::uint32_t v = 0;
    for (int i = n; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

/// The fields of a TIFF structure's first directory that matter here.
struct TiffFields {
    std::optional<std::uint32_t> width, height, orientation, extra_samples, samples, photometric;
};

/// Reads the first image directory of a TIFF structure that starts at
/// `base` of the source (a TIFF file, or the EXIF block of a JPEG or PNG).
TiffFields read_tiff(Source& src, std::uint64_t base) {
    const std::string head = src.read_at(base, 8);
    if (head.size() < 8) throw Unreadable{};
    const bool little = head.compare(0, 2, "II") == 0;
    if (!little && head.compare(0, 2, "MM") != 0) throw Unreadable{};
    auto num = [little](std::string_view b, std::size_t at, int n) { return little ? le(b, at, n) : be(b, at, n); };
    if (num(head, 2, 2) != 42) throw Unreadable{};
    const std::uint32_t ifd = num(head, 4, 4);
    const std::string count_bytes = src.read_at(base + ifd, 2);
    const std::uint32_t count = num(count_bytes, 0, 2);
    const std::string entries = src.read_at(base + ifd + 2, std::size_t{count} * 12);
    if (entries.size() < std::size_t{count} * 12) throw Unreadable{};
    TiffFields f;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = std::size_t{i} * 12;
        const std::uint32_t tag = num(entries, at, 2), type = num(entries, at + 2, 2);
        // SHORT values sit in the first two bytes of the value field, LONG in all four.
        std::uint32_t value = 0;
        if (type == 3) value = num(entries, at + 8, 2);
        else if (type == 4) value = num(entries, at + 8, 4);
        else continue;
        switch (tag) {
        case 256: f.width = value; break;
        case 257: f.height = value; break;
        case 274: f.orientation = value; break;
        case 338: f.extra_samples = value; break;
        case 277: f.samples = value; break;
        case 262: f.photometric = value; break;
        default: break;
        }
    }
    return f;
}

/// The orientation of an EXIF block ("Exif\0\0" followed by a TIFF
/// structure) at `offset`; 1 when it cannot be read.
int exif_orientation(Source& src, std::uint64_t offset) {
    try {
        if (src.read_at(offset, 6) != std::string("Exif\0\0", 6)) return 1;
        return static_cast<int>(read_tiff(src, offset + 6).orientation.value_or(1));
    } catch (const Unreadable&) { // boundary: an unreadable orientation tag means the picture stands upright
        return 1;
    }
}

ImageInfo read_png(Source& src) {
    const std::string ihdr = src.read_at(8, 25);
    if (ihdr.size() < 25 || ihdr.compare(4, 4, "IHDR") != 0) throw Unreadable{};
    ImageInfo info;
    info.format = "PNG";
    info.width = static_cast<int>(std::min<std::uint32_t>(be(ihdr, 8, 4), INT32_MAX));
    info.height = static_cast<int>(std::min<std::uint32_t>(be(ihdr, 12, 4), INT32_MAX));
    const std::uint32_t color_type = be(ihdr, 17, 1);
    info.has_alpha = color_type == 4 || color_type == 6;
    // The chunks before the pixel data say whether a transparency entry or
    // an EXIF block comes with the picture.
    std::uint64_t at = 8 + 25;
    for (int guard = 0; guard < 10000; ++guard) {
        const std::string head = src.read_at(at, 8);
        if (head.size() < 8) break;
        const std::uint32_t length = be(head, 0, 4);
        const std::string type = head.substr(4, 4);
        if (type == "IDAT" || type == "IEND") break;
        if (type == "tRNS") info.has_alpha = true;
        if (type == "eXIf") {
            // The chunk holds the TIFF structure without the "Exif" prefix.
            try {
                info.orientation = static_cast<int>(read_tiff(src, at + 8).orientation.value_or(1));
            } catch (const Unreadable&) { // boundary: an unreadable orientation tag means the picture stands upright
                info.orientation = 1;
            }
        }
        at += 12 + std::uint64_t{length};
    }
    return info;
}

bool is_sof(unsigned m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

ImageInfo read_jpeg(Source& src) {
    ImageInfo info;
    info.format = "JPEG";
    std::uint64_t at = 2;
    for (int guard = 0; guard < 100000; ++guard) {
        std::string b = src.read_at(at, 2);
        if (b.size() < 2 || static_cast<unsigned char>(b[0]) != 0xFF) throw Unreadable{};
        unsigned marker = static_cast<unsigned char>(b[1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
        if (marker == 0xD9 || marker == 0xDA) throw Unreadable{}; // no frame header before the data
        const std::uint32_t length = be(src.read_at(at, 2), 0, 2);
        if (length < 2) throw Unreadable{};
        if (marker == 0xE1 && info.orientation == 1) info.orientation = exif_orientation(src, at + 2);
        if (is_sof(marker)) {
            const std::string sof = src.read_at(at + 2, 5);
            info.height = static_cast<int>(be(sof, 1, 2));
            info.width = static_cast<int>(be(sof, 3, 2));
            return info;
        }
        at += length;
    }
    throw Unreadable{};
}

ImageInfo read_bmp(Source& src) {
    const std::string h = src.read_at(0, 58);
    if (h.size() < 26) throw Unreadable{};
    ImageInfo info;
    info.format = "BMP";
    const std::uint32_t header_size = le(h, 14, 4);
    if (header_size == 12) {
        info.width = static_cast<int>(le(h, 18, 2));
        info.height = static_cast<int>(le(h, 20, 2));
        return info;
    }
    if (header_size < 40 || h.size() < 34) throw Unreadable{};
    info.width = static_cast<std::int32_t>(le(h, 18, 4));
    const std::int32_t height = static_cast<std::int32_t>(le(h, 22, 4));
    info.height = height == INT32_MIN ? 0 : std::abs(height); // negative: rows stored top down
    const std::uint32_t bits = le(h, 28, 2), compression = le(h, 30, 4);
    // Only a 32-bit picture with an alpha mask (bit fields) carries transparency.
    if (bits == 32 && header_size >= 56 && h.size() >= 58 && (compression == 3 || compression == 6))
        info.has_alpha = le(h, 54, 4) != 0;
    return info;
}

ImageInfo read_tiff_file(Source& src) {
    const TiffFields f = read_tiff(src, 0);
    if (!f.width || !f.height) throw Unreadable{};
    ImageInfo info;
    info.format = "TIFF";
    info.width = static_cast<int>(std::min<std::uint32_t>(*f.width, INT32_MAX));
    info.height = static_cast<int>(std::min<std::uint32_t>(*f.height, INT32_MAX));
    // A sample beyond the colour ones is alpha, whether or not the writer
    // marked it as such (some leave the extra-samples tag out).
    const std::uint32_t samples = f.samples.value_or(1), photometric = f.photometric.value_or(2);
    const std::uint32_t colours = photometric == 0 || photometric == 1 ? 1 : 3;
    info.has_alpha = (f.extra_samples && (*f.extra_samples == 1 || *f.extra_samples == 2)) ||
                     ((photometric <= 2) && samples > colours);
    info.orientation = static_cast<int>(f.orientation.value_or(1));
    return info;
}

ImageInfo read_any(Source& src) {
    const std::string sig = src.read_at(0, 12);
    if (sig.size() >= 8 && sig.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return read_png(src);
    if (sig.size() >= 3 && sig.compare(0, 3, "\xFF\xD8\xFF") == 0) return read_jpeg(src);
    if (sig.size() >= 2 && sig.compare(0, 2, "BM") == 0) return read_bmp(src);
    if (sig.size() >= 4 && (sig.compare(0, 4, std::string("II*\0", 4)) == 0 ||
                            sig.compare(0, 4, std::string("MM\0*", 4)) == 0))
        return read_tiff_file(src);
    if (sig.size() >= 4 && (sig.compare(0, 4, "GIF8") == 0 ||
                            (sig.size() >= 12 && sig.compare(0, 4, "RIFF") == 0 && sig.compare(8, 4, "WEBP") == 0)))
        throw OtherFormat{};
    throw Unreadable{};
}

ImageInfo checked(Source& src, const std::string& name) {
    ImageInfo info;
    try {
        info = read_any(src);
    } catch (const Unreadable&) {
        throw ImageAttachError(std::string(TEXT_UNREADABLE) + ": " + name + FORMATS_HINT);
    } catch (const OtherFormat&) {
        throw ImageAttachError("この形式の画像は貼り付けられません: " + name + FORMATS_HINT);
    }
    if (info.width <= 0 || info.height <= 0)
        throw ImageAttachError(std::string(TEXT_UNREADABLE) + ": " + name + " (画素数が 0 です)");
    if (info.orientation < 1 || info.orientation > 8) info.orientation = 1;
    return info;
}

} // namespace

ImageInfo read_image_info(const std::string& path) {
    const std::string absolute = platform::path_absolute(path);
    const std::string name = platform::path_filename(absolute);
    if (!platform::is_file(absolute)) throw ImageAttachError(std::string(TEXT_MISSING) + ": " + name);
    FileSource src(absolute);
    if (!src.ok()) throw ImageAttachError(std::string(TEXT_UNREADABLE) + ": " + name + FORMATS_HINT);
    ImageInfo info = checked(src, name);
    info.path = absolute;
    return info;
}

ImageInfo read_image_info_bytes(std::string_view bytes, const std::string& name) {
    BytesSource src(bytes);
    return checked(src, name);
}

} // namespace pelmio
