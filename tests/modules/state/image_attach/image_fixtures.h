#pragma once
// Image files written by the tests: real pictures through the decoder's own
// writer, plus the few bytes a header needs where a test wants a header
// without pixels (a 300-megapixel PNG) or an EXIF orientation.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

namespace pelmio::test {

/// A unique empty folder below the system's temporary folder, removed with
/// everything in it when the object goes, also when the test failed. It is a
/// path, so `dir / "name"` works; it moves but does not copy, since a copy
/// would remove the folder under the other one's feet.
class ScratchDir : public std::filesystem::path {
public:
    ScratchDir() = default;
    explicit ScratchDir(std::filesystem::path where) : std::filesystem::path(std::move(where)) {}
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ScratchDir(ScratchDir&& other) noexcept : std::filesystem::path(std::move(other)) { other.clear(); }
    ScratchDir& operator=(ScratchDir&& other) noexcept {
        if (this != &other) {
            remove_folder();
            std::filesystem::path::operator=(std::move(other));
            other.clear();
        }
        return *this;
    }
    ~ScratchDir() { remove_folder(); }

private:
    void remove_folder() noexcept {
        if (empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(*this, ec);
        if (ec) std::fprintf(stderr, "[test] scratch folder %s stays: %s\n", string().c_str(), ec.message().c_str());
    }
};

inline ScratchDir fresh_dir(const std::string& name) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("pelmio_img_" + std::to_string(::getpid()) + "_" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return ScratchDir(dir);
}

/// A picture of `w` × `h` with a colour ramp; `channels` 4 gives transparency
/// in its left half when `transparent` is set.
inline cv::Mat ramp(int w, int h, int channels, bool transparent = false) {
    cv::Mat m(h, w, channels == 4 ? CV_8UC4 : CV_8UC3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = m.ptr(y) + std::size_t(x) * channels;
            p[0] = static_cast<unsigned char>(x * 255 / std::max(1, w - 1));
            p[1] = static_cast<unsigned char>(y * 255 / std::max(1, h - 1));
            p[2] = 128;
            if (channels == 4) p[3] = transparent && x < w / 2 ? 64 : 255;
        }
    return m;
}

inline std::filesystem::path write_image(const std::filesystem::path& path, const cv::Mat& m) {
    cv::imwrite(path.string(), m);
    return path;
}

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

/// The JPEG `bytes` with an EXIF block (big-endian TIFF) saying
/// `orientation`, right after the start-of-image marker.
inline std::string with_exif_orientation(std::string bytes, int orientation) {
    std::string tiff("MM\0\x2a\0\0\0\x08", 8);
    tiff += std::string("\0\x01", 2);                             // one entry
    tiff += std::string("\x01\x12\0\x03\0\0\0\x01", 8);           // 274, SHORT, count 1
    tiff += std::string(1, '\0') + char(orientation) + std::string(2, '\0');
    tiff += std::string(4, '\0'); // no next directory
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    const std::size_t length = payload.size() + 2;
    std::string app1 = "\xFF\xE1";
    app1 += char(length >> 8);
    app1 += char(length & 0xFF);
    app1 += payload;
    bytes.insert(2, app1);
    return bytes;
}

/// A JPEG whose EXIF block says `orientation`.
inline std::filesystem::path write_jpeg_with_orientation(const std::filesystem::path& path, int w, int h,
                                                         int orientation) {
    std::vector<unsigned char> jpeg;
    cv::imencode(".jpg", ramp(w, h, 3), jpeg);
    write_bytes(path, with_exif_orientation(std::string(jpeg.begin(), jpeg.end()), orientation));
    return path;
}

/// A PNG that has only a header claiming `w` × `h` pixels, and no pixel data.
inline std::filesystem::path write_png_header_only(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h) {
    auto be32 = [](std::uint32_t v) {
        return std::string{char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
    };
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    bytes += be32(13) + "IHDR" + be32(w) + be32(h) + std::string("\x08\x02\0\0\0", 5) + be32(0);
    bytes += be32(0) + "IEND" + be32(0);
    write_bytes(path, bytes);
    return path;
}

} // namespace pelmio::test
