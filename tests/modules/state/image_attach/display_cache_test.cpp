/*
 * Checks how picture files become RGBA images for display: reduced in size, cached, adjusted in
 * colour and transparency, and decoded by codecs loaded at run time. Each file test writes its own
 * pictures into a scratch folder and loads them through load_display_image. A cache hit shows as
 * pointer equality, a decode as a step in display_decode_count. That counter and the cache outlive
 * a single test, so tests read the count just before the step they check and compare differences.
 * The thread test also changes the shared budget and has to put it back.
 */
#include <gtest/gtest.h>

#include <thread>

#include "modules/state/image_attach/codec_library.h"
#include "modules/state/image_attach/display_cache.h"
#include "tests/modules/state/image_attach/image_fixtures.h"

namespace pelmio {
namespace {

// Pixels lie row by row without padding, four bytes each, so row 3, column 5 of an 8-wide image
// starts at (3 * 8 + 5) * 4 = 116. Casting the row first makes the whole product std::size_t
// instead of int.
std::uint8_t channel(const DisplayImagePtr& image, int row, int col, int c) {
    return (*image->array)[(std::size_t(row) * image->cols + col) * 4 + c];
}

TEST(DisplayCache, ReducesLargePicturesAndKeepsSmallOnesWhole) {
    const auto dir = test::fresh_dir("cache_size");
    const auto big = test::write_image(dir / "big.png", cv::Mat(3000, 4000, CV_8UC3, cv::Scalar(10, 20, 30)));
    const auto small = test::write_image(dir / "small.png", cv::Mat(1500, 2000, CV_8UC3, cv::Scalar(10, 20, 30)));
    const DisplayImagePtr reduced = load_display_image(big.string());
    ASSERT_TRUE(reduced);
    // 3265 * 2449 is 7,995,985 pixels, down from 12 million. Both sides are whole numbers, so the
    // two factors differ slightly: 4000 / 3265 = 1.22511 and 3000 / 2449 = 1.22499. That is why kx
    // and ky are kept separately.
    EXPECT_EQ(reduced->cols, 3265);
    EXPECT_EQ(reduced->rows, 2449);
    EXPECT_NEAR(reduced->kx, 1.2251, 1e-4);
    EXPECT_NEAR(reduced->ky, 1.2250, 1e-4);
    EXPECT_EQ(reduced->nbytes, 3265u * 2449u * 4u);
    // Stored as B, G, R by the writer: shown as R, G, B.
    EXPECT_EQ(channel(reduced, 0, 0, 0), 30);
    EXPECT_EQ(channel(reduced, 0, 0, 2), 10);
    const DisplayImagePtr whole = load_display_image(small.string());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->cols, 2000);
    EXPECT_EQ(whole->rows, 1500);
    // A picture that was not reduced has factors of exactly 1, so an exact comparison is right
    // here.
    EXPECT_EQ(whole->kx, 1.0);
    EXPECT_EQ(whole->ky, 1.0);
}

TEST(DisplayCache, RefusesAHugeHeaderWithoutDecoding) {
    const auto dir = test::fresh_dir("cache_huge");
    const auto huge = test::write_png_header_only(dir / "huge.png", 20000, 15000);
    // A null result alone could also come from a decode that failed, as the file has no pixel
    // data. The unchanged count proves that the 300 million pixels claimed by the header were
    // refused before a decode began.
    const std::size_t before = display_decode_count();
    EXPECT_EQ(load_display_image(huge.string()), nullptr);
    EXPECT_EQ(display_decode_count(), before);
    EXPECT_EQ(load_display_image((dir / "gone.png").string()), nullptr);
    EXPECT_EQ(load_display_image(""), nullptr);
}

TEST(DisplayCache, AnOpaquePictureAnswersBothOpacitiesFromOneDecode) {
    const auto dir = test::fresh_dir("cache_opaque");
    // The file has four channels but every alpha byte is 255. The decoded pixels are therefore the
    // same for both values of the second argument, and one entry can serve both.
    const auto opaque = test::write_image(dir / "opaque.png", test::ramp(64, 32, 4, false));
    const std::size_t before = display_decode_count();
    const DisplayImagePtr a = load_display_image(opaque.string(), false);
    const DisplayImagePtr b = load_display_image(opaque.string(), true);
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(display_decode_count(), before + 1);

    const auto alpha = test::write_image(dir / "alpha.png", test::ramp(64, 32, 4, true));
    // Here the two requests need different pixels, so they must not share an entry, whichever
    // comes first. Pixel (0, 0) lies in the left half, where ramp writes alpha 64; the opaque
    // request gets 255 there.
    const DisplayImagePtr shown_opaque = load_display_image(alpha.string(), true);
    const DisplayImagePtr with_alpha = load_display_image(alpha.string(), false);
    ASSERT_TRUE(shown_opaque && with_alpha);
    EXPECT_NE(shown_opaque, with_alpha);
    EXPECT_EQ(channel(shown_opaque, 0, 0, 3), 255);
    EXPECT_EQ(channel(with_alpha, 0, 0, 3), 64);
}

TEST(DisplayCache, ATouchedFileIsDecodedAgain) {
    const auto dir = test::fresh_dir("cache_touch");
    const auto file = test::write_image(dir / "t.png", test::ramp(16, 16, 3));
    const DisplayImagePtr first = load_display_image(file.string());
    EXPECT_EQ(load_display_image(file.string()), first);
    // The bytes and the size stay the same, so the newer modification time by itself must make the
    // cached entry stale.
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
    const std::size_t before = display_decode_count();
    const DisplayImagePtr second = load_display_image(file.string());
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(display_decode_count(), before + 1);
}

TEST(DisplayCache, EXIFOrientationStaysOutOfThePixels) {
    const auto dir = test::fresh_dir("cache_exif");
    // Orientation 6 stands for a quarter turn. Had the loader applied it, the sides would come
    // back swapped as 32 × 64.
    const auto file = test::write_jpeg_with_orientation(dir / "turned.jpg", 64, 32, 6);
    const DisplayImagePtr image = load_display_image(file.string());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->cols, 64);
    EXPECT_EQ(image->rows, 32);
}

TEST(AdjustedDisplayImage, AppliesTheImageAttributes) {
    const auto dir = test::fresh_dir("cache_adjust");
    const auto file = test::write_image(dir / "a.png", test::ramp(8, 8, 4, true));
    const DisplayImagePtr base = load_display_image(file.string());
    ASSERT_TRUE(base);
    EXPECT_EQ(adjusted_display_image(base), base);
    // Neutral values hand back the base itself, not an equal copy, and the background colour plays
    // no part in that.
    EXPECT_EQ(adjusted_display_image(base, 50, 0, 50, 0.0, {0, 0, 0}), base);

    struct Case {
        const char* what;
        int contrast, fade, brightness;
        double transparency;
        // Called once for each sampled pixel of the adjusted image. The lambdas hold base by
        // reference and compare against its untouched pixels.
        std::function<void(const DisplayImagePtr&, int r, int c)> check;
    };
    const std::vector<Case> cases = {
        {"brightness 100 is white", 50, 0, 100, 0.0,
         [&](const DisplayImagePtr& out, int r, int c) {
             for (int k = 0; k < 3; ++k) EXPECT_EQ(channel(out, r, c, k), 255);
             EXPECT_EQ(channel(out, r, c, 3), channel(base, r, c, 3));
         }},
        {"brightness 0 is black", 50, 0, 0, 0.0,
         [&](const DisplayImagePtr& out, int r, int c) {
             for (int k = 0; k < 3; ++k) EXPECT_EQ(channel(out, r, c, k), 0);
         }},
        {"fade 100 is the background", 50, 100, 50, 0.0,
         [&](const DisplayImagePtr& out, int r, int c) {
             // At full fade nothing of the picture's colour is left: the three channels equal the
             // background {10, 20, 30} passed in the loop below.
             EXPECT_EQ(channel(out, r, c, 0), 10);
             EXPECT_EQ(channel(out, r, c, 1), 20);
             EXPECT_EQ(channel(out, r, c, 2), 30);
         }},
        {"transparency 0.5 halves alpha", 50, 0, 50, 0.5,
         [&](const DisplayImagePtr& out, int r, int c) {
             // The half is rounded down: 64 becomes 32 and 255 becomes 127. The colour bytes stay
             // as they were, so they are not premultiplied by alpha.
             EXPECT_EQ(channel(out, r, c, 3), channel(base, r, c, 3) / 2);
             EXPECT_EQ(channel(out, r, c, 0), channel(base, r, c, 0));
         }},
        {"transparency 2 is fully transparent", 50, 0, 50, 2.0,
         [&](const DisplayImagePtr& out, int r, int c) { EXPECT_EQ(channel(out, r, c, 3), 0); }},
        {"transparency -1 changes nothing", 50, 0, 50, -1.0,
         [&](const DisplayImagePtr& out, int r, int c) {
             // A transparency below 0 acts like 0, just as 2.0 above acts like 1.
             for (int k = 0; k < 4; ++k) EXPECT_EQ(channel(out, r, c, k), channel(base, r, c, k));
         }},
        {"contrast 0 is the mean grey", 0, 0, 50, 0.0,
         [&](const DisplayImagePtr& out, int r, int c) {
             // Compared with pixel (0, 0) of the result instead of a fixed number: what counts is
             // that the ramp has become one flat tone.
             EXPECT_EQ(channel(out, r, c, 0), channel(out, 0, 0, 0));
             EXPECT_EQ(channel(out, r, c, 1), channel(out, 0, 0, 0));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DisplayImagePtr out = adjusted_display_image(base, c.contrast, c.fade, c.brightness, c.transparency, {10, 20, 30});
        ASSERT_TRUE(out);
        // Holds for transparency -1 too: the pixels are equal there, yet the result is an object
        // of its own.
        EXPECT_NE(out, base);
        EXPECT_EQ(out->kx, base->kx);
        // In the 8-wide ramp, columns 0 to 3 have alpha 64 and the rest 255, so (0, 0) samples the
        // transparent half and the other two the opaque one.
        for (auto [r, col] : {std::pair{0, 0}, std::pair{3, 5}, std::pair{7, 7}}) c.check(out, r, col);
        // The same attributes again come from the cache.
        EXPECT_EQ(adjusted_display_image(base, c.contrast, c.fade, c.brightness, c.transparency, {10, 20, 30}), out);
    }
}

TEST(DisplayCache, ThreadsLoadAndEvictTogether) {
    const auto dir = test::fresh_dir("cache_threads");
    std::vector<std::string> files;
    // Widths run from 64 to 75, and every second file has real transparency, so both the shared
    // and the separate entries for the two opacities occur.
    for (int i = 0; i < 12; ++i)
        files.push_back(test::write_image(dir / ("f" + std::to_string(i) + ".png"), test::ramp(64 + i, 48, 4, i % 2)).string());
    // A budget of a few pictures keeps the threads evicting each other's entries.
    set_display_cache_budget(4 * 64 * 48 * 4);
    // The workers only count failures; the main thread asserts on the total after joining them.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 40; ++round) {
                // The eight threads start at eight different files, since 5 and 12 have no common
                // factor: thread 0 at file 0, thread 1 at 5, thread 2 at 10. Forty rounds pass
                // over the list more than three times, so evicted files are asked for again.
                const std::string& f = files[(t * 5 + round) % files.size()];
                const DisplayImagePtr image = load_display_image(f, round % 2 == 0);
                // The image must stay whole while this thread holds it, even when another thread
                // has its entry evicted meanwhile.
                if (!image || image->array->size() != std::size_t(image->rows) * image->cols * 4) ++failures;
                else if (adjusted_display_image(image, 50, 10, 50, 0.0) == nullptr) ++failures;
            }
        });
    for (std::thread& th : threads) th.join();
    // Drops the small budget again, since it would otherwise stay in force for later tests in this
    // process.
    set_display_cache_budget(std::nullopt);
    EXPECT_EQ(failures.load(), 0);
    // The budget is 49,152 bytes. The slack of 80 * 48 * 4 = 15,360 bytes leaves room for one more
    // picture, the largest here taking 75 * 48 * 4 = 14,400.
    EXPECT_LE(display_cache_usage().second, std::size_t(4 * 64 * 48 * 4) + 80 * 48 * 4);
}

// The decoders are loaded on first use; where they cannot be, the reason
// names the library and what was missing instead of a crash at the call.
TEST(DisplayCache, DecoderLibraryProblemsAreNamed) {
    struct Case {
        std::string file;
        std::string said;
    };
    for (const Case& c : {Case{"libpelmio-no-such-decoders.so", "could not be loaded"},
                          Case{"libm.so.6", "have no image reader"}}) {
        // The two names reach different failures: the first library cannot be found at all, the
        // second is the system's maths library, which loads but lacks the image functions.
        const std::optional<std::string> problem = codec_library_problem(c.file);
        ASSERT_TRUE(problem) << c.file;
        EXPECT_NE(problem->find(c.file), std::string::npos) << *problem;
        EXPECT_NE(problem->find(c.said), std::string::npos) << *problem;
    }
}

// Pictures made in memory (a redraw's underlay, the crops sent to a reading
// model) go through the same loaded library: what is encoded decodes back to
// the same pixels, grey, colour and with its transparency, and bytes that are
// no picture decode to nothing instead of throwing.
TEST(DisplayCache, PicturesInMemoryRoundTripThroughTheLoadedCodecs) {
    cv::Mat grey(7, 9, CV_8U);
    cv::randu(grey, 0, 256);
    cv::Mat colour(5, 4, CV_8UC3, cv::Scalar(10, 200, 30));
    // One odd pixel with three different values makes a swapped channel or a shifted row show up.
    colour.at<cv::Vec3b>(2, 1) = {255, 0, 128};
    // The colour below fully transparent pixels must survive as well, so 40 is expected back even
    // where alpha is 0.
    cv::Mat clear(3, 6, CV_8UC4, cv::Scalar(40, 40, 40, 0));
    clear.at<cv::Vec4b>(1, 2) = {40, 40, 40, 200};
    for (const cv::Mat& picture : {grey, colour, clear}) {
        std::vector<std::uint8_t> png;
        ASSERT_TRUE(encode_image(".png", picture, png)) << picture.channels();
        // A PNG starts with an eight-byte signature whose second byte is 'P'; the size is asserted
        // first so that the index below is valid.
        ASSERT_GT(png.size(), 8u);
        EXPECT_EQ(png[1], 'P');
        const cv::Mat back = decode_image(png, cv::IMREAD_UNCHANGED);
        // Type and size are asserted before the norm, because cv::norm throws on matrices that do
        // not match.
        ASSERT_EQ(back.type(), picture.type()) << picture.channels();
        ASSERT_EQ(back.size(), picture.size());
        EXPECT_EQ(cv::norm(back, picture, cv::NORM_INF), 0.0) << picture.channels();
    }
    EXPECT_TRUE(decode_image({}, cv::IMREAD_UNCHANGED).empty());
    EXPECT_TRUE(decode_image({'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'}, cv::IMREAD_UNCHANGED).empty());
}

} // namespace
} // namespace pelmio
