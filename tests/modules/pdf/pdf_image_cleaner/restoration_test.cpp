/*
 * Exercises line restoration with no real network: FakeEngine takes the model's place, records
 * each tile it is given and answers with logits the test chooses. The tile tests check how a page
 * is cut into overlapping tiles, how the answers are averaged into one probability map and which
 * connected pieces survive, down to a byte comparison with a slow reference. The door tests pass
 * ModelDoor a finder and a loader of their own and count the loads, to see when a session is kept,
 * refused or tried again. The last two tests change environment variables of the whole process, so
 * both clear the model variable, and HOME is put back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <QTemporaryDir>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "modules/io/files/file_steps.h"
#include "modules/pdf/pdf_image_cleaner/pdf_image_cleaner.h"
#include "modules/pdf/pdf_image_cleaner/restoration_model.h"

using namespace pelmio;
using namespace pelmio::pdf_image_cleaner;

namespace {

/// An engine of the right shapes; `answer` gives the logits of each call.
class FakeEngine : public RestorationEngine {
public:
    // The defaults are shapes the door accepts; the door tests overwrite them to get an engine
    // refused.
    std::vector<std::int64_t> in{1, 3, DL_TILE, DL_TILE};
    bool floats = true;
    std::vector<std::int64_t> out{1, 1, DL_TILE, DL_TILE};
    // Every tile in the order it came. Its length before a call is that call's number, counted
    // from 0.
    std::vector<std::vector<float>> seen;
    // Has to be set before run is called, since an empty std::function throws.
    std::function<float(int call, const std::vector<float>& tile, int r, int c)> answer;

    std::vector<std::int64_t> input_shape() const override { return in; }
    bool input_is_float() const override { return floats; }
    std::vector<std::int64_t> output_shape() const override { return out; }
    std::vector<float> run(const std::vector<float>& tile) override {
        const int call = static_cast<int>(seen.size());
        seen.push_back(tile);
        const std::size_t cols = static_cast<std::size_t>(out[3]);
        // Everything starts at −50, a probability of practically 0, and only the first output
        // plane is filled in below; a second class would stay at −50. The last two sides of `out`
        // must be at least DL_TILE for the writes to fit.
        std::vector<float> logits(static_cast<std::size_t>(out[0] * out[1] * out[2]) * cols, -50.0f);
        for (int r = 0; r < DL_TILE; ++r)
            for (int c = 0; c < DL_TILE; ++c) logits[static_cast<std::size_t>(r) * cols + static_cast<std::size_t>(c)] = answer(call, tile, r, c);
        return logits;
    }
};

/// The model the tests stand in for: logit 10 on dark pixels, −10 on white.
std::shared_ptr<FakeEngine> dark_pixel_model() {
    auto engine = std::make_shared<FakeEngine>();
    engine->answer = [](int, const std::vector<float>& tile, int r, int c) {
        const std::size_t plane = static_cast<std::size_t>(DL_TILE) * DL_TILE;
        const std::size_t i = static_cast<std::size_t>(r) * DL_TILE + static_cast<std::size_t>(c);
        // The three colour planes lie one after the other, so one pixel's values are a whole plane
        // apart.
        const float mean = (tile[i] + tile[plane + i] + tile[2 * plane + i]) / 3.0f;
        return mean < 0.5f ? 10.0f : -10.0f;
    };
    return engine;
}

// The inverse of the sigmoid, for p strictly between 0 and 1: 0.2 gives ln(0.25), about −1.39.
float logit_of(double p) { return static_cast<float>(std::log(p / (1.0 - p))); }

// The content is no real network; the search tests only need a file to exist under the path.
void write_file(const std::filesystem::path& p) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << "model";
}

} // namespace

TEST(RestorationTiles, OriginsEndFlushWithTheFarEdge) {
    const struct {
        int side;
        std::vector<int> origins;
    } cases[] = {
        {600, {0, 192, 344}}, {256, {0}}, {100, {0}}, {1, {0}},
        {448, {0, 192}},      {449, {0, 192, 193}}, {640, {0, 192, 384}},
    };
    // Tiles of 256 start 192 apart. For 600 the third would start at 384 and end at 640, past the
    // edge, so it is pulled back to 600 − 256 = 344. For 449 that leaves two tiles a single pixel
    // apart.
    for (const auto& c : cases) EXPECT_EQ(tile_origins(c.side), c.origins) << "side " << c.side;
}

TEST(RestorationTiles, APixelUnderTwoTilesGetsTheirMean) {
    // columns 0 … 255 and 192 … 447: the 64 in between lie under both
    auto engine = std::make_shared<FakeEngine>();
    // Constant tiles make the share of each one readable from the result.
    engine->answer = [](int call, const std::vector<float>&, int, int) { return logit_of(call == 0 ? 0.2 : 0.6); };
    const cv::Mat page(256, 448, CV_8UC3, cv::Scalar::all(255));
    const cv::Mat prob = line_probability(page, *engine);
    ASSERT_EQ(engine->seen.size(), 2u);
    EXPECT_NEAR(prob.at<float>(10, 100), 0.2f, 1e-5);
    // (0.2 + 0.6) / 2 = 0.4. The mean is taken over probabilities: averaging the logits and
    // converting afterwards would give about 0.38.
    EXPECT_NEAR(prob.at<float>(10, 200), 0.4f, 1e-5);
    // Column 255 is the last one the first tile covers.
    EXPECT_NEAR(prob.at<float>(255, 255), 0.4f, 1e-5);
    EXPECT_NEAR(prob.at<float>(10, 300), 0.6f, 1e-5);
}

TEST(RestorationTiles, ASmallPageIsMirroredIntoOneTileAndOnlyItsPixelsCount) {
    cv::Mat page(100, 100, CV_8UC3);
    cv::randu(page, cv::Scalar::all(0), cv::Scalar::all(256));
    auto engine = std::make_shared<FakeEngine>();
    // the padding says "line" and the real pixels "no line": no padded value may leak in
    engine->answer = [](int, const std::vector<float>&, int r, int c) { return r >= 100 || c >= 100 ? 50.0f : -50.0f; };
    const cv::Mat prob = line_probability(page, *engine);
    ASSERT_EQ(engine->seen.size(), 1u);
    EXPECT_EQ(prob.size(), page.size());
    double top = 0;
    cv::minMaxLoc(prob, nullptr, &top);
    // The real pixels stand at sigmoid(−50), far below the limit, while one padded value would
    // lift the maximum to nearly 1.
    EXPECT_LT(top, 1e-6);
    // blue, green, red planes scaled to 0…1, mirrored with the edge repeated
    const std::vector<float>& tile = engine->seen[0];
    const std::size_t plane = static_cast<std::size_t>(DL_TILE) * DL_TILE;
    const auto at = [&](int ch, int r, int c) { return tile[static_cast<std::size_t>(ch) * plane + static_cast<std::size_t>(r) * DL_TILE + static_cast<std::size_t>(c)]; };
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_FLOAT_EQ(at(ch, 5, 7), page.at<cv::Vec3b>(5, 7)[ch] / 255.0f);
        // Row 100 repeats row 99 and row 101 repeats row 98. A mirror that leaves the edge out
        // would put row 98 at 100 and fail here.
        EXPECT_FLOAT_EQ(at(ch, 100, 7), at(ch, 99, 7));
        EXPECT_FLOAT_EQ(at(ch, 101, 7), at(ch, 98, 7));
        EXPECT_FLOAT_EQ(at(ch, 5, 100), at(ch, 5, 99));
        // Counted from the edge, column 103 reads 199 − 103 = 96.
        EXPECT_FLOAT_EQ(at(ch, 5, 103), at(ch, 5, 96));
    }
}

TEST(RestorationTiles, EveryChannelValueReachesTheModelAsExactlyItsShareOf255) {
    // every byte value in every channel, at every column position of a row
    cv::Mat page(DL_TILE, DL_TILE, CV_8UC3);
    // The page is exactly one tile, so there is no padding and tile positions equal page
    // positions. Blue rises and green falls along the row; red steps by 7, which is odd, so it
    // passes through all 256 byte values in each row, shifted by one from row to row.
    for (int r = 0; r < page.rows; ++r)
        for (int c = 0; c < page.cols; ++c)
            page.at<cv::Vec3b>(r, c) = cv::Vec3b(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(255 - c),
                                                 static_cast<std::uint8_t>(c * 7 + r));
    auto engine = std::make_shared<FakeEngine>();
    engine->answer = [](int, const std::vector<float>&, int, int) { return 0.0f; };
    // The returned map is of no interest here, only the tile the engine recorded.
    line_probability(page, *engine);
    ASSERT_EQ(engine->seen.size(), 1u);
    const std::vector<float>& tile = engine->seen[0];
    const std::size_t plane = static_cast<std::size_t>(DL_TILE) * DL_TILE;
    int wrong = 0;
    for (int ch = 0; ch < 3; ++ch)
        for (int r = 0; r < page.rows; ++r)
            for (int c = 0; c < page.cols; ++c) {
                const float want = page.at<cv::Vec3b>(r, c)[ch] / 255.0f;
                const float got = tile[static_cast<std::size_t>(ch) * plane + static_cast<std::size_t>(r) * DL_TILE + static_cast<std::size_t>(c)];
                // Compared without tolerance, because multiplying by a rounded 1/255 could differ
                // in the last bit. Every mismatch is counted, but only the first five are printed.
                if (got != want && wrong++ < 5) ADD_FAILURE() << "channel " << ch << " at " << r << ", " << c << ": " << got << " for " << want;
            }
    EXPECT_EQ(wrong, 0);
}

TEST(RestorationTiles, KeepsLinesOfTwentyPixelsDarkenedAndDropsSmallerSpecks) {
    cv::Mat page(300, 600, CV_8UC3, cv::Scalar(240, 235, 230));
    // The mean of this colour is 120.3 of 255, about 0.47, so the fake model just takes it for a
    // line. Both ends of a line are drawn: 10 to 28 is 19 pixels.
    cv::line(page, {10, 50}, {28, 50}, cv::Scalar(101, 120, 140), 1);   // 19 px
    cv::line(page, {10, 100}, {29, 100}, cv::Scalar(101, 120, 140), 1);  // 20 px
    cv::line(page, {50, 250}, {580, 250}, cv::Scalar(20, 40, 60), 2);    // a wall across three tiles
    // An area of exactly 20 is enough to stay; 19 is not.
    const cv::Mat out = restore_with_engine(page, *dark_pixel_model(), 0.4, 20);
    ASSERT_EQ(out.type(), CV_8UC3);
    EXPECT_EQ(out.at<cv::Vec3b>(50, 20), cv::Vec3b(255, 255, 255));
    // 101 · 0.55 = 55.55 comes out as 55, which tells cutting off from rounding.
    EXPECT_EQ(out.at<cv::Vec3b>(100, 20), cv::Vec3b(55, 66, 77));  // trunc(× 0.55)
    EXPECT_EQ(out.at<cv::Vec3b>(250, 300), cv::Vec3b(11, 22, 33));
    EXPECT_EQ(out.at<cv::Vec3b>(10, 10), cv::Vec3b(255, 255, 255));  // the paper turns white
    cv::Mat grey_in;
    cv::Mat grey_out;
    cv::cvtColor(page, grey_in, cv::COLOR_BGR2GRAY);
    cv::cvtColor(out, grey_out, cv::COLOR_BGR2GRAY);
    // All dark pixels of the input survive except the 19 of the short line, so nothing is lost or
    // added at the tile seams.
    EXPECT_EQ(cv::countNonZero(grey_out < 255), cv::countNonZero(grey_in < 128) - 19);
}

namespace {

/// The probability of a logit as the tiling computes it.
float sigmoid(float l) { return 1.0f / (1.0f + std::exp(-l)); }

/// A logit whose probability is the float nearest 0.4 exactly, so that a
/// mean can sit right on a threshold of 0.4.
float logit_of_exactly_point_four() {
    float l = logit_of(0.4);
    // The sigmoid rises with its argument, so each step moves to the neighbouring float on the
    // side that is needed. The step limit ends the search even if no float hits 0.4f, and the
    // caller asserts that one did.
    for (int i = 0; i < 1000 && sigmoid(l) != 0.4f; ++i) l = std::nextafter(l, sigmoid(l) < 0.4f ? 1.0f : -1.0f);
    return l;
}

/// A spread of 0 … 1 from a tile's call and a pixel, the same on every run.
double scatter(int call, int y, int x) {
    // Unsigned arithmetic wraps by definition, so the mixing gives the same value on every
    // platform.
    std::uint32_t h = static_cast<std::uint32_t>(call) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u ^
                      static_cast<std::uint32_t>(x) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    // Sixteen bits over 65536 stay below 1, so scaling by a list's length and cutting off always
    // gives a valid index.
    return (h & 0xFFFF) / 65536.0;
}

/// The restored page made the plain way: every tile's probabilities summed
/// and counted over a whole-page map, OpenCV's threshold and 8-connected
/// labelling, then each line pixel darkened. `logit(call, y, x)` is what the
/// engine answers for page pixel (y, x) in its call-th tile.
cv::Mat restored_the_plain_way(const cv::Mat& bgr, const std::function<float(int, int, int)>& logit, double threshold,
                               int min_area) {
    cv::Mat sum(bgr.size(), CV_32FC1, cv::Scalar(0));
    cv::Mat count(bgr.size(), CV_32FC1, cv::Scalar(0));
    int call = 0;
    // Tiles go left to right, then down, and `call` counts them in that order; the engine's
    // answers in the test rely on the same order.
    for (int y0 : tile_origins(bgr.rows))
        for (int x0 : tile_origins(bgr.cols)) {
            // On a side shorter than a tile the loop stops at the page's edge, so padding never
            // enters the sums.
            for (int y = y0; y < std::min(bgr.rows, y0 + DL_TILE); ++y)
                for (int x = x0; x < std::min(bgr.cols, x0 + DL_TILE); ++x) {
                    sum.at<float>(y, x) += sigmoid(logit(call, y, x));
                    count.at<float>(y, x) += 1.0f;
                }
            ++call;
        }
    cv::Mat mask;
    // Strictly greater: a mean equal to the threshold is no line.
    cv::compare(sum / count, threshold, mask, cv::CMP_GT);
    cv::Mat labels;
    cv::Mat stats;
    cv::Mat centroids;
    cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
    // Starts all white, so whatever is skipped below is already right.
    cv::Mat out(bgr.size(), CV_8UC3, cv::Scalar::all(255));
    for (int y = 0; y < bgr.rows; ++y)
        for (int x = 0; x < bgr.cols; ++x) {
            const int label = labels.at<int>(y, x);
            // Label 0 is the background, whose area would otherwise pass. A smallest area of 0
            // keeps every piece.
            if (label == 0 || stats.at<int>(label, cv::CC_STAT_AREA) < min_area) continue;
            for (int k = 0; k < 3; ++k)
                out.at<cv::Vec3b>(y, x)[k] = static_cast<std::uint8_t>(bgr.at<cv::Vec3b>(y, x)[k] * 0.55);
        }
    return out;
}

} // namespace

TEST(RestorationTiles, TheRestoredPageMatchesThePlainWholePageWayToTheByte) {
    const float on_threshold = logit_of_exactly_point_four();
    // The case whose threshold is 0.4f only means something if this logit lands on it exactly.
    ASSERT_EQ(sigmoid(on_threshold), 0.4f);
    struct Case {
        const char* what;
        cv::Size size;
        double threshold;
        int min_area;
        bool grey;
    };
    // Sizes are width by height. 600 by 449 gives origins 0, 192, 344 across and 0, 192, 193 down,
    // nine tiles, with some pixels under as many as nine.
    const Case cases[] = {
        {"several tiles both ways", {600, 449}, 0.4, 20, false},
        {"a thin page mirrored downwards", {700, 100}, 0.4, 20, false},
        {"one tile", {256, 256}, 0.4, 5, false},
        {"a narrow tall page", {130, 520}, 0.4, 1, false},
        {"threshold a mean can equal", {600, 449}, static_cast<double>(0.4f), 20, false},
        {"higher threshold, every piece", {600, 449}, 0.6, 0, false},
        {"grey input", {520, 400}, 0.4, 12, true},
    };
    for (const Case& c : cases) {
        cv::Mat page(c.size, c.grey ? CV_8UC1 : CV_8UC3);
        cv::randu(page, cv::Scalar::all(0), cv::Scalar::all(256));
        // where the engine leans to "line": pieces of every size about the
        // smallest kept, one-pixel diagonals joined only at corners, a U whose
        // arms meet only at its foot, across tile seams
        cv::Mat lines(c.size, CV_8UC1, cv::Scalar(0));
        // Seeded from the page's area, so the drawn lines are the same on every run.
        cv::RNG rng(static_cast<std::uint64_t>(c.size.area()));
        for (int i = 0; i < 60; ++i) {
            const cv::Point at(rng.uniform(0, c.size.width), rng.uniform(0, c.size.height));
            const int len = rng.uniform(0, 30);
            // The factor is −1, 0 or 1: a diagonal up, a level line or a diagonal down, 1 to 30
            // pixels long before the page's edge cuts it.
            cv::line(lines, at, at + cv::Point(len, rng.uniform(-1, 2) * len), cv::Scalar(255), 1, cv::LINE_8);
        }
        for (int i = 0; i < 15; ++i) {
            const cv::Point at(rng.uniform(0, c.size.width), rng.uniform(0, c.size.height));
            cv::rectangle(lines, at, at + cv::Point(rng.uniform(0, 6), rng.uniform(0, 6)), cv::Scalar(255), cv::FILLED);
        }
        // Going down the rows, the two arms look like separate pieces until row 300 joins them, so
        // their areas have to be merged late. Smaller pages get only the part that fits.
        cv::line(lines, {150, 5}, {150, 300}, cv::Scalar(255));
        cv::line(lines, {250, 5}, {250, 300}, cv::Scalar(255));
        cv::line(lines, {150, 300}, {250, 300}, cv::Scalar(255));
        // As probabilities these are 0.4, about 0.55, 0.73 and nearly 1. Single tiles therefore
        // fall on both sides of the thresholds and some exactly on one.
        const float choices_on[] = {on_threshold, 0.2f, 1.0f, 8.0f};
        const float choices_off[] = {-8.0f, -1.0f, on_threshold};
        const auto logit = [&](int call, int y, int x) {
            // The call number is part of the scatter, so overlapping tiles disagree about a pixel
            // and the mean really decides.
            const double s = scatter(call, y, x);
            return lines.at<std::uint8_t>(y, x) ? choices_on[static_cast<int>(s * 4)] : choices_off[static_cast<int>(s * 3)];
        };
        auto engine = std::make_shared<FakeEngine>();
        const std::vector<int> ys = tile_origins(c.size.height);
        const std::vector<int> xs = tile_origins(c.size.width);
        engine->answer = [&](int call, const std::vector<float>&, int r, int col) {
            // Turns the call number back into a tile: with three tiles across, call 4 is row 1,
            // column 1, which starts at (192, 192) on the 600 by 449 page.
            const int y = ys[static_cast<std::size_t>(call) / xs.size()] + r;
            const int x = xs[static_cast<std::size_t>(call) % xs.size()] + col;
            // Padding answers a strong "line", so any of it that reached the page would show as a
            // difference.
            return y < c.size.height && x < c.size.width ? logit(call, y, x) : 50.0f;
        };
        cv::Mat bgr = page;
        // The reference needs three channels, while restore_with_engine is given the grey page
        // itself. The conversion allocates new pixels, so `page` stays grey.
        if (c.grey) cv::cvtColor(page, bgr, cv::COLOR_GRAY2BGR);
        const cv::Mat want = restored_the_plain_way(bgr, logit, c.threshold, c.min_area);
        const cv::Mat got = restore_with_engine(page, *engine, c.threshold, c.min_area);
        ASSERT_EQ(got.type(), CV_8UC3) << c.what;
        ASSERT_EQ(got.size(), page.size()) << c.what;
        cv::Mat differ;
        // As one channel the image has three bytes per pixel, so x in the message is 3 · column +
        // channel.
        cv::compare(got.reshape(1), want.reshape(1), differ, cv::CMP_NE);
        std::vector<cv::Point> where;
        cv::findNonZero(differ, where);
        // The message is built only on failure, so where[0] is read only when there is a first
        // difference.
        EXPECT_TRUE(where.empty()) << c.what << ": " << where.size() << " bytes differ, first at row " << where[0].y
                                   << " byte " << where[0].x;
        // the case is worth its name: some line pixels kept and some dropped
        cv::Mat kept;
        cv::compare(want.reshape(1), 255, kept, cv::CMP_NE);
        EXPECT_GT(cv::countNonZero(kept), 0) << c.what;
        // A kept pixel is at most 255 · 0.55 = 140 in each channel, so it always counts as three
        // bytes, hence the factor 3.
        EXPECT_LT(cv::countNonZero(kept), 3 * cv::countNonZero(lines)) << c.what;
    }
}

TEST(RestorationModelDoor, RefusesEnginesOfTheWrongShapes) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> in;
        bool floats;
        std::vector<std::int64_t> out;
        bool usable;
    };
    // The refused rows depart from the accepted shape in one respect each, apart from the small
    // tile, whose input and output shrink together.
    const Case cases[] = {
        {"right", {1, 3, 256, 256}, true, {1, 1, 256, 256}, true},
        {"two classes out", {1, 3, 256, 256}, true, {1, 2, 256, 256}, true},
        {"grey in", {1, 1, 256, 256}, true, {1, 1, 256, 256}, false},
        {"bytes in", {1, 3, 256, 256}, false, {1, 1, 256, 256}, false},
        {"small tile", {1, 3, 128, 128}, true, {1, 1, 128, 128}, false},
        {"small out", {1, 3, 256, 256}, true, {1, 1, 128, 256}, false},
        {"flat out", {1, 3, 256, 256}, true, {256, 256}, false},
    };
    for (const Case& c : cases) {
        int loads = 0;
        // The path is only handed on to the loader, which ignores it, so no file has to exist.
        ModelDoor door([] { return std::filesystem::path("m.onnx"); },
                       [&](const std::filesystem::path&) -> RestorationSession {
                           ++loads;
                           auto e = std::make_shared<FakeEngine>();
                           e->in = c.in;
                           e->floats = c.floats;
                           e->out = c.out;
                           return e;
                       });
        testing::internal::CaptureStderr();
        const RestorationSession first = door.session();
        const RestorationSession second = door.session();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(first != nullptr, c.usable) << c.what;
        if (c.usable) {
            // The second call must return the very same runner, not a second one built alike.
            EXPECT_EQ(first, second) << c.what;
            EXPECT_EQ(loads, 1) << c.what;
            EXPECT_TRUE(log.empty()) << c.what;
        } else {
            // refused with a log line each time, and not remembered
            EXPECT_EQ(second, nullptr) << c.what;
            EXPECT_EQ(loads, 2) << c.what;
            EXPECT_NE(log.find("[Pelmio] DL_RESTORE:"), std::string::npos) << c.what;
        }
    }
}

TEST(RestorationModelDoor, BuildsTheRunnerOnceWhenManyAskAtOnce) {
    // Atomic because a door that let several threads into the loader at once would have them count
    // at the same time.
    std::atomic<int> loads{0};
    ModelDoor door([] { return std::filesystem::path("m.onnx"); },
                   [&](const std::filesystem::path&) -> RestorationSession {
                       ++loads;
                       // Keeps the first load running long enough for the other threads to ask
                       // while it is under way.
                       std::this_thread::sleep_for(std::chrono::milliseconds(20));
                       return dark_pixel_model();
                   });
    std::vector<RestorationSession> got(4);
    std::vector<std::thread> threads;
    // Each thread writes to its own slot of a vector sized beforehand, so the writes need no lock.
    // `i` is captured by value because the loop goes on changing it.
    for (std::size_t i = 0; i < got.size(); ++i) threads.emplace_back([&, i] { got[i] = door.session(); });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(loads.load(), 1);
    for (const RestorationSession& s : got) EXPECT_EQ(s, got[0]);

    // a loader that fails is tried again on the next call
    int failing = 0;
    ModelDoor broken([] { return std::filesystem::path("m.onnx"); },
                     [&](const std::filesystem::path&) -> RestorationSession {
                         ++failing;
                         // The exception must not leave session(): the caller gets null and the
                         // text goes to stderr.
                         throw std::runtime_error("broken file");
                     });
    testing::internal::CaptureStderr();
    EXPECT_EQ(broken.session(), nullptr);
    EXPECT_EQ(broken.session(), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("broken file"), std::string::npos);
    EXPECT_EQ(failing, 2);
    // nothing found: nothing loaded
    int never = 0;
    // With no path from the finder the loader must not be reached; the comma expression would
    // count such a call before returning null.
    ModelDoor empty([] { return std::optional<std::filesystem::path>(); },
                    [&](const std::filesystem::path&) -> RestorationSession { return ++never, nullptr; });
    EXPECT_EQ(empty.session(), nullptr);
    EXPECT_EQ(never, 0);
}

TEST(RestorationModelDoor, LooksForTheModelInTheVariableThenBesideTheProgram) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path root = path_from_utf8(dir.path().toStdString());
    const std::filesystem::path program = root / "program";
    std::filesystem::create_directories(program);
    const std::filesystem::path named = root / "mine.onnx";
    write_file(named);
    const std::string named_text = utf8_from_path(named);
    const std::string missing = utf8_from_path(root / "gone.onnx");

    EXPECT_EQ(find_dl_model(named_text.c_str(), program), named);
    // Nothing lies in the program's folder yet, so a variable naming a missing file leaves nothing
    // to find. The files are written step by step so that each check sees only the candidates it
    // is about.
    EXPECT_EQ(find_dl_model(missing.c_str(), program), std::nullopt);
    write_file(program / "models" / "unet_v1" / DL_MODEL_FILE);
    // a variable naming a missing file moves on to the program's folder
    EXPECT_EQ(find_dl_model(missing.c_str(), program), program / "models" / "unet_v1" / DL_MODEL_FILE);
    write_file(program / "models" / DL_MODEL_FILE);
    // Both places hold a model by now, and the one directly under models comes before unet_v1.
    EXPECT_EQ(find_dl_model(nullptr, program), program / "models" / DL_MODEL_FILE);
    // An empty variable counts as one that is not set.
    EXPECT_EQ(find_dl_model("", program), program / "models" / DL_MODEL_FILE);
    // A named file that exists wins over both of the program's own.
    EXPECT_EQ(find_dl_model(named_text.c_str(), program), named);

    // a file left on the user's desktop under the model's name is never loaded
    const QByteArray home = qgetenv("HOME");
    write_file(root / "Desktop" / "Pelmio_学習データ" / "models" / DL_MODEL_FILE);
    qputenv("HOME", dir.path().toUtf8());
    // Cleared so that a value set outside the test cannot decide the call without arguments below.
    qunsetenv(DL_MODEL_ENV);
    EXPECT_EQ(find_dl_model(nullptr, root / "no-program"), std::nullopt);
    EXPECT_EQ(find_dl_model(), std::nullopt);
    qputenv("HOME", home);
}

TEST(RestorationModelDoor, ThisBuildLoadsNoModelEvenWhenOneIsNamed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path model = path_from_utf8(dir.path().toStdString()) / DL_MODEL_FILE;
    // The file exists, so the null below does not come from a path that leads nowhere.
    write_file(model);
    qputenv(DL_MODEL_ENV, utf8_from_path(model).c_str());
    EXPECT_EQ(get_dl_session(), nullptr);
    // The variable would otherwise go on naming a file in a folder that is deleted when the test
    // ends.
    qunsetenv(DL_MODEL_ENV);
}
