// Line work that the lettering mask takes for lettering, given back to the
// redraw's structure ink: straight thin strokes clearly longer than the
// page's letters and the sides of hollow box outlines larger than them,
// while the letters themselves, also those inside a box, stay out.
#include "modules/pdf/raster_redraw/line_work.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "modules/pdf/raster_redraw/perception.h"
#include "modules/pdf/vellumix_pipeline/page_assessment.h"

namespace pelmio::raster_redraw {
namespace line_work_test {

void fill(cv::Mat& m, int x, int y, int w, int h) { cv::rectangle(m, cv::Rect(x, y, w, h), cv::Scalar(1), cv::FILLED); }

/// The outline of a box exactly `w` × `h` with sides `stroke` thick.
void outline(cv::Mat& m, int x, int y, int w, int h, int stroke) {
    fill(m, x, y, w, stroke);
    fill(m, x, y + h - stroke, w, stroke);
    fill(m, x, y, stroke, h);
    fill(m, x + w - stroke, y, stroke, h);
}

/// A page of `w` × `h` with two rows of twelve letters at its foot: 口-like
/// outlines `size` px square, strokes a tenth of that (at least 1 px).
cv::Mat page_with_letters(int w, int h, int size) {
    cv::Mat m = cv::Mat::zeros(h, w, CV_8U);
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 12; ++i)
            outline(m, 10 + i * (size + 10), h - 2 * (size + 10) + row * (size + 10), size, size, std::max(1, size / 10));
    return m;
}

/// Whether the lettering mask (as the other conversions use it) takes all of `ink` on `page`.
bool mask_takes(const cv::Mat& page, const cv::Mat& ink) {
    const cv::Mat picture = 255 - page * 255;
    const cv::Mat left = vellumix_pipeline::mask_text_components(picture).first < 128;
    return cv::countNonZero(left & ink) == 0;
}

/// The letters' ink: the foot of the page where page_with_letters puts them.
cv::Rect letters_area(const cv::Mat& m, int size) { return {0, m.rows - 2 * (size + 10), m.cols, 2 * (size + 10)}; }

TEST(RedrawLineWork, AStraightStrokeClearlyLongerThanTheLettersIsLineWork) {
    enum Shape { H, V, DIAGONAL, HOOKED, THICK, IN_TITLE_BAND };
    struct Case {
        const char* what;
        int letters;  // px
        double f;
        Shape shape;
        int length;
        bool kept;
    };
    // The least length is twice the letters' height, never under 60 · f.
    const Case cases[] = {
        {"under the floor of 60 px", 25, 1.0, H, 58, false},
        {"over it", 25, 1.0, H, 62, true},
        {"a 一 as long as a letter", 25, 1.0, H, 28, false},
        {"under twice letters of 40 px", 40, 1.0, H, 75, false},
        {"over twice them, standing", 40, 1.0, V, 85, true},
        {"over twice them, sloping", 40, 1.0, DIAGONAL, 100, true},
        {"a stroke with a hook", 40, 1.0, HOOKED, 100, false},
        {"a bar 9 px thick", 40, 1.0, THICK, 100, false},
        {"in the title band", 25, 1.0, IN_TITLE_BAND, 100, false},
        {"at 150 dpi under 30 px", 12, 0.5, H, 28, false},
        {"at 150 dpi over 30 px", 12, 0.5, H, 33, true},
    };
    for (const Case& c : cases) {
        cv::Mat page = page_with_letters(800, 500, c.letters);
        cv::Mat stroke = cv::Mat::zeros(page.size(), CV_8U);
        const int thick = c.f < 1.0 ? 2 : 3;
        switch (c.shape) {
            case H: fill(stroke, 100, 150, c.length, thick); break;
            case V: fill(stroke, 100, 100, thick, c.length); break;
            case DIAGONAL:
                cv::line(stroke, {100, 100}, {100 + cvRound(c.length * std::cos(0.17)), 100 + cvRound(c.length * std::sin(0.17))},
                         cv::Scalar(1), thick);
                break;
            case HOOKED:
                fill(stroke, 100, 100, c.length, thick);
                fill(stroke, 100 + c.length - thick, 100, thick, 12);
                break;
            case THICK: fill(stroke, 100, 150, c.length, 9); break;
            case IN_TITLE_BAND: fill(stroke, 100, 20, c.length, thick); break;
        }
        page |= stroke;
        ASSERT_TRUE(mask_takes(page, stroke)) << c.what;
        const cv::Mat structure = structure_ink(page, c.f);
        EXPECT_EQ(cv::countNonZero(structure & stroke), c.kept ? cv::countNonZero(stroke) : 0) << c.what;
        EXPECT_EQ(cv::countNonZero(structure(letters_area(page, c.letters))), 0) << c.what << ": the letters stay out";
    }
}

TEST(RedrawLineWork, ABoxOutlineKeepsItsSidesAndLosesItsLetters) {
    // A window tag as a plan draws it: 109 × 92, two dividers across it,
    // letters between them, one of them touching the left side, and the
    // right side broken where a letter stood in front of it.
    cv::Mat page = page_with_letters(800, 500, 30);
    cv::Mat sides = cv::Mat::zeros(page.size(), CV_8U);
    outline(sides, 100, 100, 109, 92, 2);
    fill(sides, 100, 130, 109, 2);
    fill(sides, 100, 160, 109, 2);
    sides(cv::Rect(207, 165, 2, 15)).setTo(0);
    cv::Mat letters = cv::Mat::zeros(page.size(), CV_8U);
    for (int i = 0; i < 4; ++i) cv::rectangle(letters, cv::Rect(120 + i * 22, 138, 18, 18), cv::Scalar(1), 2);
    fill(letters, 102, 106, 14, 3);  // 一 touching the left side: one component with the box
    fill(letters, 110, 106, 3, 16);
    page |= sides | letters;
    ASSERT_TRUE(mask_takes(page, sides));
    const cv::Mat structure = structure_ink(page, 1.0);
    EXPECT_EQ(cv::countNonZero(sides & ~structure), 0) << "every pixel of the sides and dividers";
    EXPECT_EQ(cv::countNonZero(letters & ~sides & structure), 0) << "no pixel of the letters";
    EXPECT_EQ(cv::countNonZero(structure(letters_area(page, 30))), 0);

    // What stays lettering, with letters of 30 px (the least side 60 px).
    struct Case {
        const char* what;
        int w, h, stroke;  // a stroke of half the height or more fills the box
        bool open;         // the bottom side left out
    };
    const Case lettering[] = {
        {"a 口 of 50 px", 50, 50, 3, false},
        {"a filled block", 100, 80, 40, false},
        {"an open outline (a 凵 upside down)", 100, 80, 6, true},
    };
    for (const Case& c : lettering) {
        cv::Mat m = page_with_letters(800, 500, 30);
        cv::Mat shape = cv::Mat::zeros(m.size(), CV_8U);
        outline(shape, 100, 100, c.w, c.h, c.stroke);
        if (c.open) shape(cv::Rect(100 + c.stroke, 100 + c.h - c.stroke, c.w - 2 * c.stroke, c.stroke)).setTo(0);
        m |= shape;
        ASSERT_TRUE(mask_takes(m, shape)) << c.what;
        EXPECT_EQ(cv::countNonZero(structure_ink(m, 1.0)), 0) << c.what;
    }
}

TEST(RedrawLineWork, TheLettersHeightIsTheLargerLettersOfThePage) {
    const auto letters = [](int n, int side, int w_side) {
        std::vector<vellumix_types::InkComponent> out;
        for (int i = 0; i < n; ++i) out.push_back({0, 0, w_side - 1, side - 1, side, 0.0, 0.0});
        return out;
    };
    // Fewer than twenty letters: 3.4 mm on paper.
    EXPECT_DOUBLE_EQ(lettering_height_px(letters(19, 30, 30), 1.0), 40.0);
    EXPECT_DOUBLE_EQ(lettering_height_px(letters(19, 30, 30), 0.5), 20.0);
    // The 90th percentile: of 18 small and 2 large letters, the large.
    std::vector<vellumix_types::InkComponent> mixed = letters(18, 20, 20);
    for (const auto& large : letters(2, 44, 40)) mixed.push_back(large);
    EXPECT_DOUBLE_EQ(lettering_height_px(mixed, 1.0), 44.0);
    // Strokes (one side over twice the other) and specks under 10 · f are no letters.
    std::vector<vellumix_types::InkComponent> others = letters(20, 30, 30);
    for (const auto& stroke : letters(30, 90, 3)) others.push_back(stroke);
    for (const auto& speck : letters(30, 9, 9)) others.push_back(speck);
    EXPECT_DOUBLE_EQ(lettering_height_px(others, 1.0), 30.0);
}

} // namespace line_work_test
} // namespace pelmio::raster_redraw
