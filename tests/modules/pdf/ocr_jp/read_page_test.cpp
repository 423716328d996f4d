// Page reading over stand-in engines: the two passes, the boxes, the
// overlap choice before the confidence filter, and the engine choice.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/modules/pdf/ocr_jp/fake_engine.h"

namespace pelmio::ocr_jp {
namespace {

using test::detection;
using test::FakeEngines;
using test::NoEngine;

// A page 400 pixels wide and 300 high; turned a quarter turn it is 400 high.
constexpr int W = 400;
constexpr int H = 300;

// Answers with canned reads and ignores the pixels, so white pages are enough. Each detection is
// text, confidence, then left, top, right and bottom in the image passed in, which in the second
// pass is the turned page.
std::optional<std::vector<Detection>> page_reads(const cv::Mat& image, const ReadRequest&) {
    if (image.rows == H) {
        return std::vector<Detection>{
            detection("2,350", 0.74, 10, 10, 60, 25),  // just below the default floor
            detection("1:100", 0.75, 100, 10, 150, 25),
            // fragments the upright pass reads across the vertical value
            detection("3", 0.9, 200, 100, 215, 115),
            detection("5", 0.9, 200, 130, 215, 145),
            // a long low read over a short sure one: both go
            detection("12,345,678", 0.5, 300, 200, 390, 220),
            detection("345", 0.95, 330, 200, 360, 220),
            // equal length: the surer read wins the place
            detection("1:50", 0.8, 20, 250, 80, 270),
            detection("1:60", 0.9, 22, 250, 82, 270),
            detection("底造塔", 0.9, 100, 150, 160, 170),
            detection("鉛筆削り器", 0.9, 100, 200, 200, 220),  // refused
        };
    }
    // the turned page: the vertical label at page x 200–215, y 100–180
    return std::vector<Detection>{
        detection("3,500", 0.9, H - 1 - 180, 200, H - 1 - 100, 215),
        detection("XYZ-9", 0.9, 10, 10, 20, 60),  // wide on the page: not vertical text
    };
}

// The overlap choice has to come before the confidence filter: 12,345,678 at 0.5 first displaces
// the shorter 345 at 0.95 and is then dropped itself. With the steps swapped, 345 would show up as
// a value of its own.
TEST(OcrJpReadPage, PassesBoxesOverlapsAndConfidence) {
    FakeEngines engines(page_reads);
    const std::vector<OcrTextBox> boxes = read_page(cv::Mat(H, W, CV_8UC1, cv::Scalar(255)));
    EXPECT_EQ(engines.reads.load(), 2);
    EXPECT_EQ(engines.languages_seen(), "jpn+eng");
    // Boxes come back 3 pixels wider on each side: 100, 10, 150, 25 becomes 97, 7, 153, 28. In the
    // turned pass page x is the turned y, and page y is H - 1 minus the turned x, so turned x 119
    // to 199 gives y 180 to 100, then 97 to 183 with the margin.
    struct Expected {
        std::string text;
        std::array<int, 4> bbox;
        const char* kind;
        int rot;
    };
    // longest first, then the surest
    const std::vector<Expected> expected = {
        {"3,500", {197, 97, 218, 183}, "pattern", 90},
        {"1:100", {97, 7, 153, 28}, "pattern", 0},
        {"1:60", {19, 247, 85, 273}, "pattern", 0},
        {"広告塔", {97, 147, 163, 173}, "fixed", 0},
    };
    // Fatal on a mismatch, because the loop below indexes both lists with one counter.
    ASSERT_EQ(boxes.size(), expected.size()) << [&] {
        std::string all;
        for (const OcrTextBox& b : boxes) all += b.text + " ";
        return all;
    }();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(boxes[i].text, expected[i].text) << i;
        EXPECT_EQ(boxes[i].bbox, expected[i].bbox) << boxes[i].text;
        EXPECT_EQ(boxes[i].kind, expected[i].kind) << boxes[i].text;
        EXPECT_EQ(boxes[i].rot, expected[i].rot) << boxes[i].text;
    }
    // a lower floor lets the 0.74 read through
    const std::vector<OcrTextBox> all = read_page(cv::Mat(H, W, CV_8UC1, cv::Scalar(255)), 0.7);
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const OcrTextBox& b) { return b.text == "2,350"; }));
}

// With the 3 pixel margin the read would span -8, -2, 407, 302. It is cut to 0, 0, 400, 300, so
// right and bottom may equal the page's width and height.
TEST(OcrJpReadPage, BoxesAreClampedToThePage) {
    FakeEngines engines([](const cv::Mat& image, const ReadRequest&) -> std::optional<std::vector<Detection>> {
        if (image.rows != H) return std::vector<Detection>{};
        return std::vector<Detection>{detection("1:200", 0.9, -5, 1, W + 4, H - 1)};
    });
    const std::vector<OcrTextBox> boxes = read_page(cv::Mat(H, W, CV_8UC1, cv::Scalar(255)));
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0].bbox, (std::array<int, 4>{0, 0, W, H}));
}

// The two calls report failure differently: read_page gives an empty list, which looks the same as
// a blank page, while ocr_text_of gives an unset optional that stays distinct from empty text.
TEST(OcrJpReadPage, NothingWithoutAnEngineOrWhenItFails) {
    {
        NoEngine none;
        EXPECT_TRUE(read_page(cv::Mat(H, W, CV_8UC1, cv::Scalar(255))).empty());
        EXPECT_FALSE(ocr_text_of(cv::Mat(20, 20, CV_8UC1, cv::Scalar(255))));
    }
    FakeEngines failing([](const cv::Mat&, const ReadRequest&) { return std::optional<std::vector<Detection>>(); });
    EXPECT_TRUE(read_page(cv::Mat(H, W, CV_8UC1, cv::Scalar(255))).empty());
    EXPECT_FALSE(ocr_text_of(cv::Mat(20, 20, CV_8UC1, cv::Scalar(255))));
}

// ocr_text_of keeps what read_page would drop or change: the 0.3 read stays, and 底造塔 is not turned
// into 広告塔.
TEST(OcrJpTextOf, LinesJoinedUncorrectedAndEmptyForNoPicture) {
    FakeEngines engines([](const cv::Mat&, const ReadRequest& r) -> std::optional<std::vector<Detection>> {
        if (r.layout == Layout::Word) return std::vector<Detection>{};
        return std::vector<Detection>{detection("S=1/1OO", 0.3, 0, 0, 5, 5), detection("底造塔", 0.9, 0, 6, 5, 9)};
    });
    EXPECT_EQ(ocr_text_of(cv::Mat(20, 40, CV_8UC3, cv::Scalar::all(255))), "S=1/1OO\n底造塔");
    ReadRequest word;
    word.layout = Layout::Word;
    word.languages = "eng";
    EXPECT_EQ(ocr_text_of(cv::Mat(20, 40, CV_8UC1, cv::Scalar(255)), word), "");
    EXPECT_EQ(engines.languages_seen(), "eng");
    EXPECT_EQ(ocr_text_of(cv::Mat()), "");  // an empty or out-of-page crop
}

TEST(OcrJpBackend, ChoiceByVariableWithAndWithoutTesseract) {
    // The value is compared without regard to case or surrounding blanks. An unknown name such as
    // onnx counts as unset, while builtin turns the engine off even where it is present.
    struct Case {
        const char* value;  ///< nullptr: unset
        const char* with_engine;
    };
    const Case cases[] = {
        {nullptr, "tesseract"}, {"", "tesseract"},      {" Tesseract ", "tesseract"},
        {"builtin", ""},        {" BUILTIN", ""},       {"onnx", "tesseract"},
    };
    for (const bool present : {true, false}) {
        std::unique_ptr<FakeEngines> engines;
        std::unique_ptr<NoEngine> none;
        if (present)
            engines = std::make_unique<FakeEngines>([](const cv::Mat&, const ReadRequest&) {
                return std::optional<std::vector<Detection>>(std::vector<Detection>{});
            });
        else
            none = std::make_unique<NoEngine>();
        for (const Case& c : cases) {
            if (c.value) setenv(BACKEND_ENV, c.value, 1);
            else unsetenv(BACKEND_ENV);
            EXPECT_EQ(select_backend(), present ? c.with_engine : "") << (c.value ? c.value : "(unset)") << present;
            EXPECT_FALSE(is_available());
        }
        // The last case leaves the process-wide variable at onnx; clearing it keeps that value
        // from reaching later tests.
        unsetenv(BACKEND_ENV);
        EXPECT_EQ(tesseract_usable(), present);
    }
}

TEST(OcrJpPool, AFailureIsFinalAndEveryReadHasItsEngineAlone) {
    int tries = 0;
    // A null engine stands for a failed start. The count of 1 after three requests shows that the
    // failure is remembered and not tried again.
    set_engine_factory([&tries](const std::string&) {
        ++tries;
        return std::unique_ptr<OcrEngine>();
    });
    EXPECT_FALSE(tesseract_usable());
    EXPECT_FALSE(tesseract_usable());
    EXPECT_FALSE(lease_engine(PAGE_LANGUAGES));
    EXPECT_EQ(tries, 1);
    set_engine_factory({});

    // engines that notice being used by two threads at once
    std::atomic<int> shared{0};
    class Watched final : public OcrEngine {
    public:
        explicit Watched(std::atomic<int>& shared) : shared_(shared) {}
        std::optional<std::vector<Detection>> read(const cv::Mat&, const ReadRequest&) override {
            // exchange returns the old value, so true means another thread is still inside this
            // engine. The flag belongs to one engine and the counter is common to them all; the 2
            // ms sleep widens the window in which an overlap would show.
            if (busy_.exchange(true)) ++shared_;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            busy_ = false;
            return std::vector<Detection>{};
        }

    private:
        std::atomic<int>& shared_;
        std::atomic<bool> busy_{false};
    };
    std::atomic<int> made{0};
    set_engine_factory([&](const std::string&) {
        ++made;
        return std::unique_ptr<OcrEngine>(std::make_unique<Watched>(shared));
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 10; ++i) EXPECT_EQ(ocr_text_of(cv::Mat(8, 8, CV_8UC1, cv::Scalar(255))), "");
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(shared.load(), 0);
    EXPECT_GE(made.load(), 1);
    // hardware_concurrency() may return 0 when the number is unknown, so the limit is at least one
    // engine.
    EXPECT_LE(made.load(), static_cast<int>(std::max(1U, std::thread::hardware_concurrency())));
    // The factory holds references to made and shared, which end with this test, so it must be
    // removed here.
    set_engine_factory({});
}

} // namespace
} // namespace pelmio::ocr_jp
