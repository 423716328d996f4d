// Pages an attacker would write end within their budgets with a message that
// names the budget and the figure, nothing written: a content stream that
// inflates past its budget, q and clip nests a hundred thousand deep, more
// segments than a sheet has, and a job that is stopped or runs out of time
// while the engine reads. Small budgets keep each case short.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "modules/pdf/pdf_vectorizer/pdf_vectorizer.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"
#include "tests/modules/pdf/pdf_vectorizer/hostile_pdfs.h"

namespace pelmio::pdf_vectorizer {
namespace {

using pdf_backend::PdfBudgets;
using test::TempDir;

struct Outcome {
    ConversionResult result;
    bool written = false;
};

Outcome convert_with(const std::string& pdf, const PdfBudgets& budgets, std::function<bool()> stop = {},
                     double seconds = 10) {
    TempDir tmp;
    const std::string in = tmp.write("in.pdf", pdf);
    const std::filesystem::path out = tmp.dir / "out.dxf";
    ConvertOptions options;
    options.budgets = budgets;
    options.stop_requested = std::move(stop);
    // every case must end on its own budget well before this one
    options.time_budget_s = seconds;
    Outcome o;
    o.result = PdfVectorizer().convert(in, out.string(), options);
    o.written = std::filesystem::exists(out);
    return o;
}

PdfBudgets small() {
    PdfBudgets b;
    b.memory_bytes = std::uint64_t{256} << 20;
    b.content_bytes = std::uint64_t{16} << 20;
    return b;
}

TEST(PdfHostilePages, EachEndsOnItsOwnBudgetWithItsMessage) {
    struct Case {
        const char* what;
        std::string pdf;
        PdfBudgets budgets;
        std::string message;
    };
    PdfBudgets few_segments = small();
    few_segments.segments = 50'000;
    PdfBudgets few_lines = small();
    few_lines.lines = 100'000;  // 400 large circles flatten into more
    std::string circles = "0.2 w\n";
    for (int i = 0; i < 400; ++i)
        circles += "100 400 m 100 700 500 700 500 400 c 500 100 100 100 100 400 c S\n";
    test::PdfBuilder circle_page;
    circle_page.add_page(circles, "/MediaBox [0 0 600 800]");
    PdfBudgets deep = small();
    deep.nesting = 1'000'000;  // past the count of q's: the engine's memory is what stops it
    deep.memory_bytes = std::uint64_t{48} << 20;
    const std::vector<Case> cases{
        {"a content stream inflating to 24 MB, twice deflated to a few KB", test::bomb_pdf(std::size_t{24} << 20),
         small(), "PDF の内容が大きすぎます: 展開後 24 MB (上限 16 MB)"},
        {"a content stream inflating to 64 MB", test::bomb_pdf(std::size_t{64} << 20), small(),
         "PDF の内容が大きすぎます: 展開後 32 MB 超 (上限 16 MB)"},
        {"100,000 nested q … W n", test::clip_nest_pdf(100'000), small(),
         "PDF の内容が大きすぎます: q … Q の入れ子 1,000 段超 (上限 1,000 段)"},
        {"100,000 clips without q", test::clip_nest_pdf(100'000, false), small(),
         "PDF の内容が大きすぎます: クリップの入れ子 1,000 段超 (上限 1,000 段)"},
        {"100,000 nested q under a large nesting budget", test::clip_nest_pdf(100'000), deep,
         "PDF の内容が大きすぎます: 読み取りに要るメモリ"},
        {"curves that flatten into more lines than the budget", circle_page.bytes(), few_lines,
         "PDF の内容が大きすぎます: 曲線を分割した後の線分の数 100,000 本超 (上限 100,000 本)"},
        {"200,000 random segments", test::random_segments_pdf(200'000), few_segments,
         "PDF の内容が大きすぎます: 線分の数 50,000 本超 (上限 50,000 本)"},
    };
    for (const Case& c : cases) {
        EXPECT_LT(c.pdf.size(), std::size_t{6} << 20) << c.what;
        const Outcome o = convert_with(c.pdf, c.budgets);
        EXPECT_FALSE(o.result.success) << c.what;
        EXPECT_FALSE(o.result.cancelled) << c.what;
        EXPECT_FALSE(o.written) << c.what;
        ASSERT_TRUE(o.result.error) << c.what;
        EXPECT_EQ(o.result.error->rfind(c.message, 0), 0u) << c.what << ": " << *o.result.error;
    }
}

TEST(PdfHostilePages, AStopOrTheDeadlineEndsTheReadingOfALongPage) {
    // 64 MB of strokes within every budget but time: the engine reads them
    // for seconds, so the stop comes while it reads; nothing is written.
    const std::string pdf = test::bomb_pdf(std::size_t{64} << 20);
    PdfBudgets roomy = small();
    roomy.content_bytes = std::uint64_t{128} << 20;
    roomy.paths = roomy.segments = 100'000'000;
    const auto begun = std::chrono::steady_clock::now();
    std::atomic<int> asked{0};  // the stop is asked from the watch's thread too
    const Outcome stopped = convert_with(pdf, roomy, [&] {
        ++asked;
        return std::chrono::steady_clock::now() - begun > std::chrono::milliseconds(300);
    });
    EXPECT_TRUE(stopped.result.cancelled);
    EXPECT_EQ(stopped.result.error, "cancelled");
    EXPECT_FALSE(stopped.written);
    EXPECT_GT(asked, 2);  // asked while reading, not only between stages

    const Outcome late = convert_with(pdf, roomy, {}, 0.3);
    EXPECT_FALSE(late.result.success);
    EXPECT_FALSE(late.result.cancelled);
    EXPECT_FALSE(late.written);
    ASSERT_TRUE(late.result.error);
    EXPECT_EQ(late.result.error->rfind("PDF の変換に時間がかかりすぎるため中止しました: 処理時間 ", 0), 0u)
        << *late.result.error;
    EXPECT_NE(late.result.error->find(" (上限 0.3 秒)"), std::string::npos) << *late.result.error;
}

} // namespace
} // namespace pelmio::pdf_vectorizer
