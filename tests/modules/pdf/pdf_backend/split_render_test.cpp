// A path of very many subpaths is drawn in pieces: its ink must be the ink
// of the same strokes painted one by one, dashes and caps included (only the
// grey of edge pixels where strokes overlap may differ, as it does between
// one path and many).
#include <gtest/gtest.h>

#include <random>

#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "modules/pdf/pdf_backend/split_device.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"

using namespace pelmio;
using namespace pelmio::pdf_backend;
using pelmio::test::PdfBuilder;
using pelmio::test::TempDir;

namespace {

/// `n` long random strokes, as one path (one S at the end) or each its own.
std::string strokes_page(int n, bool one_path, const std::string& style) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> x(5, 290), y(5, 410);
    std::string content = style + "\n";
    char line[96];
    for (int i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line, "%.1f %.1f m %.1f %.1f l %.1f %.1f l%s\n", x(rng), y(rng), x(rng), y(rng),
                      x(rng), y(rng), one_path ? "" : " S");
        content += line;
    }
    if (one_path) content += "S\n";
    PdfBuilder pdf;
    pdf.add_page(content, "/MediaBox [0 0 300 420]");
    return pdf.bytes();
}

} // namespace

TEST(PdfSplitRender, AStrokeInPiecesPaintsTheInkOfTheWholePath) {
    // Above the limit the path is drawn in pieces; each page is compared
    // with the same strokes painted one by one, which are never cut.
    TempDir tmp;
    const int n = 3 * SPLIT_STROKE_SUBPATHS + 5;
    for (const std::string style : {"0 G 1.5 w 1 J", "0.2 0 0 RG 0.6 w [4 3] 1 d", "0 0 1 RG 3 w 1 j"}) {
        PdfDocument whole = open(tmp.write("whole.pdf", strokes_page(n, true, style)));
        PdfDocument apart = open(tmp.write("apart.pdf", strokes_page(n, false, style)));
        const Pixmap a = whole[0].get_pixmap(Matrix::zoom(2.0));
        const Pixmap b = apart[0].get_pixmap(Matrix::zoom(2.0));
        ASSERT_EQ(a.samples.size(), b.samples.size());
        std::size_t ink = 0, differ = 0;
        for (std::size_t i = 0; i < a.samples.size(); ++i) {
            const bool ink_a = a.samples[i] < 200, ink_b = b.samples[i] < 200;
            ink += ink_a;
            differ += ink_a != ink_b;
        }
        EXPECT_GT(ink, a.samples.size() / 20) << style;
        EXPECT_LT(differ, ink / 200) << style;
    }
}
