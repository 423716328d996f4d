#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/user_error.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"

using namespace pelmio;
using namespace pelmio::pdf_backend;

namespace {

/// A picture of `w` × `h` RGB pixels, white with a red square at its top left.
std::vector<std::uint8_t> picture(int w, int h) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 3), 255);
    for (int y = 0; y < h / 4; ++y)
        for (int x = 0; x < w / 4; ++x) {
            px[static_cast<std::size_t>((y * w + x) * 3 + 1)] = 0;
            px[static_cast<std::size_t>((y * w + x) * 3 + 2)] = 0;
        }
    return px;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(ImagePdf, WritesOnePagePerPictureAtItsResolution) {
    test::TempDir tmp;
    const std::vector<std::uint8_t> a = picture(200, 100);
    const std::vector<std::uint8_t> b = picture(90, 150);
    const std::string path = (tmp.dir / "pictures.pdf").string();
    write_image_pdf(path, {{a.data(), 200, 100, 600}, {b.data(), 90, 150, 270}}, 100);
    PdfDocument doc = open(path);
    ASSERT_EQ(doc.page_count(), 2);
    EXPECT_NEAR(doc.load_page(0).rect().width(), 144.0, 0.01);
    EXPECT_NEAR(doc.load_page(0).rect().height(), 72.0, 0.01);
    EXPECT_NEAR(doc.load_page(1).rect().width(), 64.8, 0.01);
    EXPECT_EQ(doc.load_page(0).get_image_info().size(), 1u);
    // the picture comes back where it was drawn
    const Pixmap back = doc.load_page(0).get_pixmap(std::nullopt, false, 100.0);
    ASSERT_EQ(back.width, 200);
    ASSERT_EQ(back.height, 100);
    const auto at = [&](int x, int y, int c) { return back.samples[static_cast<std::size_t>(y * back.stride + x * 3 + c)]; };
    EXPECT_GT(at(10, 10, 0), 200);
    EXPECT_LT(at(10, 10, 1), 50);
    EXPECT_GT(at(150, 80, 1), 200);
}

TEST(ImagePdf, RefusesNothingToWriteAndLeavesAnOlderFileWhole) {
    test::TempDir tmp;
    const std::string path = tmp.write("older.pdf", std::string("%PDF-1.4 older content\n"));
    const std::vector<std::uint8_t> a = picture(20, 20);
    EXPECT_THROW(write_image_pdf(path, {}, 100), UserError);
    EXPECT_THROW(write_image_pdf(path, {{nullptr, 20, 20, 60}}, 100), UserError);
    EXPECT_THROW(write_image_pdf(path, {{a.data(), 20, 20, 30}}, 100), UserError);
    EXPECT_THROW(write_image_pdf(path, {{a.data(), 20, 20, 60}}, 0), UserError);
    EXPECT_EQ(slurp(path), "%PDF-1.4 older content\n");
    // a folder that is not there is refused by the safe save, writing nothing
    EXPECT_ANY_THROW(write_image_pdf((tmp.dir / "missing" / "out.pdf").string(), {{a.data(), 20, 20, 60}}, 100));
    EXPECT_FALSE(std::filesystem::exists(tmp.dir / "missing"));
    // and a good write replaces the older file without a backup beside it
    write_image_pdf(path, {{a.data(), 20, 20, 60}}, 100);
    EXPECT_EQ(open(path).page_count(), 1);
    EXPECT_FALSE(std::filesystem::exists(path + ".bak"));
}

// Pages taken out by an appended update: the others stay in order, and a
// request the file cannot meet changes nothing.
TEST(RemovePages, LeavesTheOtherPagesInOrder) {
    struct Case {
        const char* what;
        std::vector<int> removed;
        std::vector<double> widths;  // of the pages left, in points; empty: refused
    };
    const std::vector<Case> cases{
        {"the last", {3}, {10, 20, 30}},
        {"the first and a middle one, in any order", {2, 0}, {20, 40}},
        {"one twice", {1, 1}, {10, 30, 40}},
        {"none", {}, {10, 20, 30, 40}},
        {"one past the end", {4}, {}},
        {"a negative number", {-1, 2}, {}},
    };
    const std::vector<std::uint8_t> pixels = picture(40, 10);
    for (const Case& c : cases) {
        test::TempDir tmp;
        const std::string path = (tmp.dir / "pages.pdf").string();
        // pages 10, 20, 30 and 40 points wide at 72 dpi
        write_image_pdf(path, {{pixels.data(), 10, 10, 120}, {pixels.data(), 20, 10, 120},
                               {pixels.data(), 30, 10, 120}, {pixels.data(), 40, 10, 120}}, 72);
        const std::string before = slurp(path);
        if (c.widths.empty()) {
            EXPECT_THROW(remove_pages(path, c.removed), UserError) << c.what;
            EXPECT_EQ(slurp(path), before) << c.what;
            continue;
        }
        remove_pages(path, c.removed);
        PdfDocument doc = open(path);
        ASSERT_EQ(doc.page_count(), static_cast<int>(c.widths.size())) << c.what;
        for (int i = 0; i < doc.page_count(); ++i)
            EXPECT_NEAR(doc.load_page(i).rect().width(), c.widths[static_cast<std::size_t>(i)], 0.01) << c.what;
        // the pages kept are not written again: the update only adds to the file
        EXPECT_EQ(slurp(path).substr(0, before.size()), before) << c.what;
    }
}
