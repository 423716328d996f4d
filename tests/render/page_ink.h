#pragma once
// The ink of a rendered PDF page: how dark a pixel is, and summed across a
// line, the line's width in pixels.
#include <cstddef>

#include "modules/pdf/pdf_pages/pdf_pages.h"

namespace page_ink {

struct PageInk {
    const pelmio::pdf_pages::PageImage& page;
    /// 0 for white, 1 for black.
    double at(int x, int y) const {
        const std::size_t i = (std::size_t(y) * std::size_t(page.width) + std::size_t(x)) * 3;
        return (255.0 * 3 - page.rgb[i] - page.rgb[i + 1] - page.rgb[i + 2]) / (255.0 * 3);
    }
    /// The darkness along row `y` from `from` to `to`: the width of a vertical line there.
    double across_x(int y, int from, int to) const {
        double sum = 0;
        for (int x = from; x < to; ++x) sum += at(x, y);
        return sum;
    }
    /// The darkness down column `x`: the width of a horizontal line there.
    double across_y(int x, int from, int to) const {
        double sum = 0;
        for (int y = from; y < to; ++y) sum += at(x, y);
        return sum;
    }
};

} // namespace page_ink
