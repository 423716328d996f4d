/*
 * Checks what read_image_info learns from the start of a picture file: size, transparency, format,
 * EXIF orientation and full path. Good files of each supported format go through one table, bad
 * ones through another that fixes the exact message to show. Cut-off data must end in
 * ImageAttachError, and a last table maps orientations to quarter turns.
 */
#include <gtest/gtest.h>

#include "modules/state/image_attach/image_header.h"
#include "tests/modules/state/image_attach/image_fixtures.h"

namespace pelmio {
namespace {

TEST(ReadImageInfo, ReadsSizeTransparencyAndOrientationOfEachFormat) {
    const auto dir = test::fresh_dir("header");
    struct Case {
        std::filesystem::path file;
        int w, h;
        bool alpha;
        const char* format;
        int orientation;
    };
    // Orientation 9 lies outside the EXIF range of 1 to 8 and is reported as 1. The huge PNG has
    // no pixel data at all, so it passes only if the header is enough.
    const std::vector<Case> cases = {
        {test::write_image(dir / "alpha.png", test::ramp(40, 30, 4, true)), 40, 30, true, "PNG", 1},
        {test::write_image(dir / "opaque.png", test::ramp(41, 29, 3)), 41, 29, false, "PNG", 1},
        {test::write_jpeg_with_orientation(dir / "turned.jpg", 64, 48, 6), 64, 48, false, "JPEG", 6},
        {test::write_jpeg_with_orientation(dir / "odd.jpg", 16, 8, 9), 16, 8, false, "JPEG", 1},
        {test::write_image(dir / "plain.bmp", test::ramp(33, 17, 3)), 33, 17, false, "BMP", 1},
        {test::write_image(dir / "plain.tif", test::ramp(20, 10, 3)), 20, 10, false, "TIFF", 1},
        {test::write_image(dir / "alpha.tif", test::ramp(20, 10, 4, true)), 20, 10, true, "TIFF", 1},
        {test::write_png_header_only(dir / "huge.png", 20000, 15000), 20000, 15000, false, "PNG", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        const ImageInfo info = read_image_info(c.file.string());
        EXPECT_EQ(info.width, c.w);
        EXPECT_EQ(info.height, c.h);
        EXPECT_EQ(info.has_alpha, c.alpha);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.orientation, c.orientation);
        // The path is made absolute and tidied as text, with links left unresolved.
        EXPECT_EQ(info.path, std::filesystem::absolute(c.file).lexically_normal().string());
    }
}

TEST(ReadImageInfo, RefusesWithAMessageNamingTheFile) {
    const auto dir = test::fresh_dir("header_bad");
    test::write_bytes(dir / "notes.png", "this is no picture");
    test::write_bytes(dir / "anim.gif", "GIF89a\x10\0\x10\0");
    test::write_png_header_only(dir / "empty.png", 0, 10);
    struct Case {
        std::filesystem::path file;
        std::string message;
    };
    // One row for each reason to refuse: no such file, content that is no known picture despite
    // its .png name, a known format that is not accepted, and a header with a width of 0.
    const std::vector<Case> cases = {
        {dir / "gone.png", "画像が見つかりません: gone.png"},
        {dir / "notes.png", "画像を読めません: notes.png (PNG・JPEG・BMP・TIFF が使えます)"},
        {dir / "anim.gif", "この形式の画像は貼り付けられません: anim.gif (PNG・JPEG・BMP・TIFF が使えます)"},
        {dir / "empty.png", "画像を読めません: empty.png (画素数が 0 です)"},
    };
    for (const Case& c : cases) {
        try {
            read_image_info(c.file.string());
            ADD_FAILURE() << c.file << " was read";
        } catch (const ImageAttachError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(ReadImageInfo, ATruncatedHeaderIsUnreadableNotACrash) {
    const auto dir = test::fresh_dir("header_cut");
    const std::string whole = test::read_bytes(test::write_jpeg_with_orientation(dir / "whole.jpg", 32, 32, 6));
    // The EXIF block follows the two-byte start marker. 3 and 5 cut inside its marker and length,
    // 12 ends right after "Exif" and its two zeros, and 30 ends after tag, type and count, just
    // before the orientation value.
    for (std::size_t cut : {3u, 5u, 12u, 30u}) {
        EXPECT_THROW(read_image_info_bytes(whole.substr(0, cut), "cut.jpg"), ImageAttachError) << cut;
    }
}

TEST(ExifQuarterTurns, TurnsOnlyTheRotatedOrientations) {
    // Only 3, 6 and 8 turn: 6 gives three quarter turns and 8 gives one, so they are counted
    // anticlockwise. The mirrored orientations 2, 4, 5 and 7 give 0, as do values out of range
    // such as 0 and -6.
    const std::vector<std::pair<int, int>> cases = {{1, 0}, {2, 0}, {3, 2}, {4, 0}, {5, 0},
                                                    {6, 3}, {7, 0}, {8, 1}, {0, 0}, {-6, 0}};
    for (const auto& [orientation, turns] : cases) EXPECT_EQ(exif_quarter_turns(orientation), turns) << orientation;
}

} // namespace
} // namespace pelmio
