#pragma once
// Stand-ins for the OCR engine, for the tests of every module that reads
// pictures: an engine that answers as the test says, or none at all. The
// real engine comes back when the stand-in goes.
#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>

#include "modules/pdf/ocr_jp/ocr_jp.h"

namespace pelmio::test {

/// What a stand-in engine answers for an image and a request.
using FakeRead =
    std::function<std::optional<std::vector<ocr_jp::Detection>>(const cv::Mat&, const ocr_jp::ReadRequest&)>;

/// Puts engines that answer through `read` in place of Tesseract, with
/// PELMIO_OCR_BACKEND unset; counts the engines made and the reads.
class FakeEngines {
public:
    explicit FakeEngines(FakeRead read) : read_(std::move(read)) {
        unsetenv(ocr_jp::BACKEND_ENV);
        ocr_jp::set_engine_factory([this](const std::string& languages) -> std::unique_ptr<ocr_jp::OcrEngine> {
            ++made;
            const std::lock_guard<std::mutex> guard(lock_);
            languages_ = languages;
            return std::make_unique<Engine>(*this);
        });
    }
    ~FakeEngines() { ocr_jp::set_engine_factory({}); }
    FakeEngines(const FakeEngines&) = delete;
    FakeEngines& operator=(const FakeEngines&) = delete;

    std::atomic<int> made{0};
    std::atomic<int> reads{0};
    /// The languages of the last engine made.
    std::string languages_seen() const {
        const std::lock_guard<std::mutex> guard(lock_);
        return languages_;
    }

private:
    mutable std::mutex lock_;
    std::string languages_;
    class Engine final : public ocr_jp::OcrEngine {
    public:
        explicit Engine(FakeEngines& owner) : owner_(owner) {}
        std::optional<std::vector<ocr_jp::Detection>> read(const cv::Mat& image,
                                                           const ocr_jp::ReadRequest& request) override {
            ++owner_.reads;
            return owner_.read_(image, request);
        }

    private:
        FakeEngines& owner_;
    };
    FakeRead read_;
};

/// No engine can be made: as on a machine without Tesseract or its data.
class NoEngine {
public:
    NoEngine() {
        unsetenv(ocr_jp::BACKEND_ENV);
        ocr_jp::set_engine_factory([](const std::string&) { return std::unique_ptr<ocr_jp::OcrEngine>(); });
    }
    ~NoEngine() { ocr_jp::set_engine_factory({}); }
    NoEngine(const NoEngine&) = delete;
    NoEngine& operator=(const NoEngine&) = delete;
};

/// A detection of `text` over the box (x0, y0)–(x1, y1).
inline ocr_jp::Detection detection(std::string text, double conf, double x0, double y0, double x1, double y1) {
    ocr_jp::Detection d;
    d.quad = {dxf::Vec2(x0, y0), dxf::Vec2(x1, y0), dxf::Vec2(x1, y1), dxf::Vec2(x0, y1)};
    d.text = std::move(text);
    d.conf = conf;
    return d;
}

} // namespace pelmio::test

namespace pelmio::test {

/// A read that finds `text` on any picture, as one line over the whole of it.
inline FakeRead reads_always(std::string text) {
    return [text = std::move(text)](const cv::Mat& image, const ocr_jp::ReadRequest&) {
        return std::optional<std::vector<ocr_jp::Detection>>(
            std::vector<ocr_jp::Detection>{detection(text, 0.9, 0, 0, image.cols, image.rows)});
    };
}

} // namespace pelmio::test
