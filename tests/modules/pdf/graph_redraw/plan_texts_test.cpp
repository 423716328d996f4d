// The corpus floor plan scanned at 300 dpi, read through the real Tesseract:
// what text candidates come back, and how many words the correction loses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "modules/pdf/graph_redraw/texts_boxes.h"
#include "modules/pdf/ocr_jp/ocr_jp.h"
#include "tests/corpus_dir.h"
#include "tests/modules/pdf/pdf_backend/scanned_plan.h"

using namespace pelmio;

TEST(RedrawTextsOnPlan, ReadsTheScannedPlansLabels) {
    PELMIO_REQUIRE_CORPUS();
    ocr_jp::set_engine_factory({});
    unsetenv(ocr_jp::BACKEND_ENV);
    if (!ocr_jp::tesseract_usable()) GTEST_SKIP() << "Tesseract with jpn and eng is not installed";
    const cv::Mat& clean = test::clean_plan_scan(test::corpus_dir().string(), 300);
    ASSERT_FALSE(clean.empty());
    const graph_redraw::RealizedTexts r = graph_redraw::realize_texts(clean);
    std::string all;
    for (const graph_redraw::TextItem& t : r.items) all += "[" + t.text + "]" + t.kind + (t.suspicious ? "(?)" : "") + " ";
    std::string dropped;
    for (const std::string& w : r.dropped_words) dropped += "[" + w + "] ";
    std::printf("[plan texts] %s\n%s\ndropped: %s\n", r.stats.dump().c_str(), all.c_str(), dropped.c_str());

    // The plan's dimension labels come back as text lines of their own (the
    // reader may put a space after the thousands comma).
    const auto found = [&](const std::string& label) {
        return std::any_of(r.items.begin(), r.items.end(), [&](const graph_redraw::TextItem& t) {
            std::string bare = t.text;
            bare.erase(std::remove(bare.begin(), bare.end(), ' '), bare.end());
            return bare == label;
        });
    };
    int labels = 0;
    for (const char* label : {"5,915", "9,100", "1,820", "8,645", "2,730", "1,365", "4,095", "6,370"}) labels += found(label);
    EXPECT_GE(labels, 6);
    EXPECT_GE(r.items.size(), 30U);
    EXPECT_EQ(r.stats.at("ocr_texts"), static_cast<int>(r.items.size()));
    for (const graph_redraw::TextItem& t : r.items) {
        EXPECT_FALSE(t.text.empty());
        EXPECT_LT(t.bbox[0], t.bbox[2]);
        EXPECT_LT(t.bbox[1], t.bbox[3]);
        EXPECT_LE(t.bbox[2], clean.cols);
        EXPECT_LE(t.bbox[3], clean.rows);
    }
    // The correction keeps Japanese only near its construction words; the
    // room names and notes of this plan it loses are counted, not hidden.
    EXPECT_EQ(r.stats.at("ocr_dropped_words"), static_cast<int>(r.dropped_words.size()));
    EXPECT_GT(r.dropped_words.size(), 0U);
}
