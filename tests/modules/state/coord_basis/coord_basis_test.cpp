/*
 * Checks how a drawing is judged to be drawn in real size or in paper size, and which scale
 * denominator goes with it. Header variables decide first, then the text heights together with the
 * extent, then the extent alone. The result carries the basis, the reason as exact text and an
 * optional denominator. Most tests build a small drawing in memory and pass the extent as a
 * number, and the last one runs the detection over the DXF files of the corpus.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "dxf/entities/factories.h"
#include "modules/state/coord_basis/coord_basis.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "tests/corpus_dir.h"

using namespace pelmio;
using namespace pelmio::coord_basis;

namespace {

// The texts differ only in height, and the extent is passed to the detection separately, so their
// positions don't matter.
std::unique_ptr<dxf::Document> drawing_with_texts(std::initializer_list<double> heights) {
    auto doc = dxf::new_document(dxf::R2010);
    for (double h : heights) dxf::add_text(doc->modelspace(), "室", {{"height", h}});
    return doc;
}

std::unique_ptr<dxf::Document> drawing_with_header(const char* name, const char* value) {
    auto doc = dxf::new_document(dxf::R2010);
    doc->header().custom_append(name, value);
    return doc;
}

} // namespace

// The result is the second number divided by the first, so 2:1 gives 1 / 2 = 0.5. Zero, negative
// and non-finite parts give no value, and neither does 1e400, which overflows a double.
TEST(ParseDenom, ReadsTwoPositiveFiniteNumbers) {
    struct Case { const char* text; std::optional<double> denom; };
    for (const Case& c : {Case{"1:100", 100.0}, Case{"2:1", 0.5}, Case{" 1 : 50 ", 50.0}, Case{"1:33.3333", 33.3333},
                          Case{"1:0", {}}, Case{"100", {}}, Case{"1:1:2", {}}, Case{"1:inf", {}}, Case{"1:nan", {}},
                          Case{"inf:1", {}}, Case{"1:-5", {}}, Case{"a:b", {}}, Case{"", {}}, Case{"1:1e400", {}}}) {
        EXPECT_EQ(parse_denom(c.text), c.denom) << c.text;
    }
}

// Without a finite denominator the factor falls back to 1, so sizes are never multiplied by
// infinity. A paper drawing prints at 1:1 whatever scale is set, since its coordinates already
// have the size on paper.
TEST(DimScaleFactor, OnlyPaperMultiplies) {
    EXPECT_EQ(dim_scale_factor(BASIS_PAPER, 100.0), 100.0);
    EXPECT_EQ(dim_scale_factor(BASIS_REAL, 100.0), 1.0);
    EXPECT_EQ(dim_scale_factor(BASIS_PAPER, std::nullopt), 1.0);
    EXPECT_EQ(dim_scale_factor(BASIS_PAPER, INFINITY), 1.0);
    EXPECT_EQ(print_scale_text(std::string(BASIS_PAPER), "1:100"), "1:1");
    EXPECT_EQ(print_scale_text(std::string(BASIS_REAL), "1:100"), "1:100");
    EXPECT_EQ(print_scale_text(std::nullopt, "1:50"), "1:50");
}

// An extent of 800 without texts would give paper, so a "real" result here proves that the header
// wins. For PELMIO_SCALE the number before the bar counts. 1.001 is treated like 1, which means no
// scale was settled. A scale of 1:inf still proves real size, but gives no hint.
TEST(DetectCoordBasis, HeaderVariablesProveTheBasis) {
    struct Case { const char* var; const char* value; const char* basis; std::optional<double> hint; const char* reason; };
    for (const Case& c : {
             Case{"PELMIO_JWW_MAIN_SCALE", "1:50", "real", 50.0, "Jw_cad の図面を実寸で読み込みました（縮尺 1:50）"},
             Case{"PELMIO_JWW_SCALE", "1:inf", "real", std::nullopt, "Jw_cad の図面を実寸で読み込みました（縮尺 1:inf）"},
             Case{"PELMIO_SCALE", "100|title", "real", 100.0, "PDF から変換した図面（縮尺 1:100 を適用して実寸にしてあります）"},
             Case{"PELMIO_SCALE", "1", "paper", std::nullopt, "PDF から変換した図面（縮尺が決まらず、紙の上の大きさのままです）"},
             Case{"PELMIO_SCALE", "1.001|x", "paper", std::nullopt, "PDF から変換した図面（縮尺が決まらず、紙の上の大きさのままです）"},
         }) {
        const auto doc = drawing_with_header(c.var, c.value);
        const BasisGuess g = detect_coord_basis(doc.get(), 800.0);
        EXPECT_EQ(g.basis, c.basis) << c.var << "=" << c.value;
        EXPECT_EQ(g.denom_hint, c.hint) << c.var << "=" << c.value;
        EXPECT_EQ(g.reason, c.reason);
    }
    // Not numbers: the PDF variable falls through to the extent rules.
    for (const char* value : {"inf|x", "nan", "abc"}) {
        const auto doc = drawing_with_header("PELMIO_SCALE", value);
        const BasisGuess g = detect_coord_basis(doc.get(), 800.0);
        EXPECT_EQ(g.reason, "図面の範囲 800 が用紙に収まる大きさ（文字なし）") << value;
        EXPECT_FALSE(g.denom_hint);
    }
}

// For an even number of texts the upper middle height is the median: 2, 3, 20, 30 gives 20, not
// 11.5. Without texts an extent of exactly 2000 still counts as paper and 2000.5 does not, though
// both are shown as 2,000. A missing extent gives real and is shown as a dash.
TEST(DetectCoordBasis, TextHeightsAndExtentDecide) {
    struct Case { std::initializer_list<double> heights; std::optional<double> diag; const char* basis; const char* reason; };
    for (const Case& c : {
             Case{{2.5}, 800.0, "paper", "文字の高さ（中央値 2.5）が紙の上の大きさ相当・図面の範囲 800"},
             Case{{2.5}, 40000.0, "real", "文字は小さい（中央値 2.5）が、図面の範囲 40,000 は用紙数枚分を超える"},
             Case{{2, 3, 20, 30}, 800.0, "real", "文字の高さ（中央値 20）が実物の大きさ相当・図面の範囲 800"},
             Case{{}, 2000.0, "paper", "図面の範囲 2,000 が用紙に収まる大きさ（文字なし）"},
             Case{{}, 2000.5, "real", "図面の範囲 2,000（文字なし）"},
             Case{{}, std::nullopt, "real", "図面の範囲 —（文字なし）"},
         }) {
        const auto doc = drawing_with_texts(c.heights);
        const BasisGuess g = detect_coord_basis(doc.get(), c.diag);
        EXPECT_EQ(g.basis, c.basis) << c.reason;
        EXPECT_EQ(g.reason, c.reason);
        EXPECT_FALSE(g.denom_hint);
    }
    const BasisGuess none = detect_coord_basis(nullptr);
    EXPECT_EQ(none.basis, "real");
    EXPECT_EQ(none.reason, "図面が開かれていません");
}

// The set scale counts unless the basis is paper; after that the header is asked. A scale of 1:1
// doesn't settle the matter either, so the header's 1:50 gives 50. With no drawing there is no
// result, even for 1:100.
TEST(KnownScaleDenominator, ScaleUnlessPaperThenHeader) {
    const auto plain = dxf::new_document(dxf::R2010);
    EXPECT_EQ(known_scale_denominator(plain.get(), "1:100", std::nullopt), 100.0);
    EXPECT_EQ(known_scale_denominator(plain.get(), "1:100", std::string("real")), 100.0);
    EXPECT_FALSE(known_scale_denominator(plain.get(), "1:100", std::string("paper")));
    EXPECT_FALSE(known_scale_denominator(plain.get(), "", std::nullopt));
    EXPECT_FALSE(known_scale_denominator(nullptr, "1:100", std::nullopt));
    const auto jww = drawing_with_header("PELMIO_JWW_MAIN_SCALE", "1:50");
    EXPECT_EQ(known_scale_denominator(jww.get(), "1:100", std::string("paper")), 50.0);
    EXPECT_EQ(known_scale_denominator(jww.get(), "1:1", std::nullopt), 50.0);
    const auto pdf = drawing_with_header("PELMIO_SCALE", "1");
    EXPECT_FALSE(known_scale_denominator(pdf.get(), "1:1", std::nullopt));
}

TEST(DetectCoordBasisCorpus, NeverRaisesOnRealDrawings) {
    PELMIO_REQUIRE_CORPUS();
    for (const auto& entry : std::filesystem::directory_iterator(test::corpus_dir() / "dxf")) {
        if (entry.path().extension() != ".dxf") continue;
        std::unique_ptr<dxf::Document> doc;
        try {
            doc = load_dxf(entry.path().string());
        } catch (const std::exception&) {
            // A file that can't be loaded is skipped, because this test is about the detection and
            // not about the loader.
            continue;
        }
        // Catching here ties an exception to its file and lets the loop go on to the remaining
        // drawings.
        EXPECT_NO_THROW({
            const BasisGuess g = detect_coord_basis(doc.get());
            EXPECT_TRUE(g.basis == "real" || g.basis == "paper") << entry.path();
            EXPECT_FALSE(g.reason.empty());
        }) << entry.path();
    }
}
