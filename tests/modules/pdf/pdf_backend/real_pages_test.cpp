/*
 * Checks what the PDF backend reads and renders from one-page corpus drawings and from small pages
 * that PdfBuilder writes in memory. The corpus tests open a file below the corpus folder and
 * compare its text lines, paths or pixels with values known for that drawing. The made pages go
 * through a TempDir file, so the same open() call reads them, and their expected positions follow
 * from the content streams. The helpers at the top flatten or search a TextDict, and both look at
 * the first span of a line only.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "tests/corpus_dir.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"

using namespace pelmio;
using namespace pelmio::pdf_backend;
using pelmio::test::PdfBuilder;
using pelmio::test::TempDir;

namespace {

// Lines come out in block order, then line order, so a whole-vector comparison also checks reading
// order. A line without spans makes at(0) throw, which fails the test.
std::vector<std::string> line_texts(const TextDict& dict) {
    std::vector<std::string> out;
    for (const TextBlock& b : dict.blocks)
        for (const TextLine& l : b.lines) out.push_back(l.spans.at(0).text);
    return out;
}

// Matches a whole line, not a part of one: "洋室" is not found in a line that reads "洋室（6帖）".
bool has(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// The pointer leads into `dict`, so the dict must outlive it; keep it in a local variable rather
// than passing a temporary. With several equal lines the first one wins, and no match gives null.
const TextLine* find_line(const TextDict& dict, const std::string& text) {
    for (const TextBlock& b : dict.blocks)
        for (const TextLine& l : b.lines)
            if (l.spans.at(0).text == text) return &l;
    return nullptr;
}

} // namespace

TEST(PdfCorpusPages, WhatTheRealDrawingsCarry) {
    PELMIO_REQUIRE_CORPUS();
    struct Case {
        const char* file;
        std::vector<std::string> lines;   ///< lines that must be there
        double width_scale;               ///< of most paths
        std::vector<std::string> layers;  ///< layer names of the paths
        std::vector<std::vector<double>> dashes;
        bool curves;
    };
    const std::vector<Case> cases = {
        {"pdf/ajc_01_shikichizu_site-plan.pdf", {"7.370", "隣地境界線", "道路境界線", "敷 地 面 積 (㎡)"}, 0.75, {}, {}, false},
        {"pdf/ajc_02_kanseikei_floor-plans.pdf", {"トイレ", "洋室", "（6.2帖）", "アルミ樹脂サッシ標準マスタ"}, 1.0, {}, {}, false},
        {"pdf/mech_edocr2_Aufspannung_Ecke.pdf", {"SECTION A-A", "SCALE 1 : 2", "Ø24.0 H9", "4xØ5.8-5.85"}, 1.0, {},
         {{43.2, 3.6, 3.6, 3.6}, {18, 3.6, 3.6, 3.6, 3.6, 3.6}}, false},
        {"pdf/mech_waterscope-cartridge_A3.pdf", {}, 0.06, {"Annotations", "Border", "Dimensions", "TitleBlock", "Visible"},
         {}, true},
    };
    for (const Case& c : cases) {
        const std::string path = test::corpus_file(c.file).string();
        PdfDocument doc = open(path);
        ASSERT_EQ(doc.page_count(), 1) << c.file;
        const PdfPage page = doc[0];
        const std::vector<std::string> lines = line_texts(page.get_text_dict());
        for (const std::string& want : c.lines) EXPECT_TRUE(has(lines, want)) << c.file << ": " << want;

        const std::vector<Drawing> drawings = page.get_drawings();
        ASSERT_FALSE(drawings.empty()) << c.file;
        std::size_t at_scale = 0;
        std::set<std::string> layers;
        std::set<std::vector<double>> dashes;
        bool curves = false;
        for (const Drawing& d : drawings) {
            // Scales are computed doubles, so they are compared within 1e-4 rather than for
            // equality.
            if (std::abs(d.width_scale - c.width_scale) < 1e-4) ++at_scale;
            if (d.ocg) layers.insert(*d.ocg);
            if (d.dashes) {
                std::vector<double> rounded;
                // Rounding to three decimals lets the set lookup below use exact equality: a dash
                // of 3.60004 becomes 3.6 and matches the literal.
                for (double v : *d.dashes) rounded.push_back(std::round(v * 1000) / 1000);
                dashes.insert(rounded);
            }
            for (const PathItem& item : d.items) curves = curves || item.kind == PathItem::Kind::curve;
        }
        // A strict majority: of 10 paths, 6 must have the expected scale, as 5 would give 10 > 10.
        EXPECT_GT(at_scale * 2, drawings.size()) << c.file;
        // Layers must match exactly, so an empty list in the case means that no path may name a
        // layer. Dashes are looser: the wanted patterns must occur, but others may too.
        EXPECT_EQ(layers, std::set<std::string>(c.layers.begin(), c.layers.end())) << c.file;
        for (const auto& want : c.dashes) EXPECT_TRUE(dashes.count(want)) << c.file;
        EXPECT_EQ(curves, c.curves) << c.file;
    }
}

TEST(PdfCorpusPages, SitePlanLabelsRunInTheirOwnDirectionsAndTableRowsSplit) {
    PELMIO_REQUIRE_CORPUS();
    PdfDocument doc = open(test::corpus_file("pdf/ajc_01_shikichizu_site-plan.pdf").string());
    const TextDict dict = doc[0].get_text_dict();
    int upright = 0;
    int vertical = 0;
    // The absolute value counts text running up the page and text running down it alike as
    // vertical.
    for (const TextBlock& b : dict.blocks)
        for (const TextLine& l : b.lines)
            if (l.spans[0].text == "隣地境界線") (std::abs(l.dir.y) > 0.9 ? vertical : upright) += 1;
    EXPECT_GE(upright, 1);
    EXPECT_GE(vertical, 1);
    // 138 text objects: one break between each two
    const std::string text = doc[0].get_text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 137);
    const TextLine* row = find_line(dict, "3-9.182-9.628");
    ASSERT_NE(row, nullptr);
    // Stops the test unless there are three runs, since the next checks index into them. The minus
    // sign has to stay with the number that follows it.
    ASSERT_EQ(row->runs.size(), 3u);
    EXPECT_EQ(row->runs[1].text, "-9.182");
    EXPECT_TRUE(row->runs[1].adv.has_value());
}

TEST(PdfCorpusPages, OneFloorPlanObjectSplitsIntoLinesByPosition) {
    PELMIO_REQUIRE_CORPUS();
    PdfDocument doc = open(test::corpus_file("pdf/ajc_02_kanseikei_floor-plans.pdf").string());
    // the labels of three rooms come as one text object...
    EXPECT_NE(doc[0].get_text().find("トイレ洋室（6.2帖）洋室（6帖）"), std::string::npos);
    // ...and leave as lines of their own, the closing bracket mended
    const std::vector<std::string> lines = line_texts(doc[0].get_text_dict());
    for (const char* want : {"トイレ", "洋室", "（6.2帖）", "（6帖）"}) EXPECT_TRUE(has(lines, want)) << want;
}

TEST(PdfCorpusPages, EveryPageRendersAtItsDisplaySize) {
    PELMIO_REQUIRE_CORPUS();
    for (const char* file : {"pdf/ajc_01_shikichizu_site-plan.pdf", "pdf/ajc_02_kanseikei_floor-plans.pdf",
                             "pdf/mech_edocr2_Aufspannung_Ecke.pdf", "pdf/mech_waterscope-cartridge_A3.pdf"}) {
        PdfDocument doc = open(test::corpus_file(file).string());
        const PdfPage page = doc[0];
        const Pixmap pix = page.get_pixmap(Matrix::zoom(0.5));
        // The small subtraction absorbs floating-point excess before rounding up: a scaled width
        // of 421.0000005 still gives 421 pixels, while 421.3 gives 422.
        EXPECT_EQ(pix.width, static_cast<int>(std::ceil(page.rect().width() * 0.5 - 1e-6))) << file;
        // something is drawn: not every sample is white
        EXPECT_TRUE(std::any_of(pix.samples.begin(), pix.samples.end(), [](std::uint8_t v) { return v < 128; })) << file;
    }
}

TEST(PdfMadeText, CharactersOfTestMadePages) {
    TempDir tmp;
    PdfBuilder pdf;
    // The builder reserves objects 1 and 2 for the catalog and page tree, so this font becomes
    // object 3 and the layer below object 4.
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const int ocg = pdf.add("<< /Type /OCG /Name <FEFF58C182AF> >>");
    pdf.catalog_entries = "/OCProperties << /OCGs [" + std::to_string(ocg) + " 0 R] /D << >> >>";
    // The content stream names its layer /W, and this /Properties entry ties that name to the
    // layer object.
    const std::string resources = "/Resources << /Font << /F1 " + std::to_string(font) +
                                  " 0 R >> /Properties << /W " + std::to_string(ocg) + " 0 R >> >>";
    // upright words, a word on a layer, a word hidden by a clip, and a turned word
    pdf.add_page("BT /F1 10 Tf 100 700 Td (Hello World) Tj ET "
                 "/OC /W BDC BT /F1 10 Tf 100 650 Td (Wall) Tj ET EMC "
                 "q 0 0 50 50 re W n BT /F1 10 Tf 100 600 Td (Hidden) Tj ET Q "
                 "BT /F1 10 Tf 0 1 -1 0 300 300 Tm (Up) Tj ET",
                 "/MediaBox [0 0 595 842] " + resources);
    pdf.add_page("BT /F1 12 Tf 100 700 Td (Turned) Tj ET", "/MediaBox [0 0 595 842] /Rotate 90 " + resources);
    PdfDocument doc = open(tmp.write("t.pdf", pdf));

    const TextDict dict = doc[0].get_text_dict();
    EXPECT_EQ(line_texts(dict), (std::vector<std::string>{"Hello World", "Wall", "Up"}));
    const TextLine* hello = find_line(dict, "Hello World");
    ASSERT_NE(hello, nullptr);
    EXPECT_NEAR(hello->spans[0].size, 10, 1e-3);
    EXPECT_NEAR(hello->spans[0].origin.x, 100, 1e-3);
    // PDF measures y up from the page bottom, the backend down from the top: a baseline at 700 on
    // an 842 high page lands at 142. The box top therefore has a smaller y than the baseline.
    EXPECT_NEAR(hello->spans[0].origin.y, 842 - 700, 1e-3);
    EXPECT_LT(hello->bbox.y0, 142);
    // The layer name is written as UTF-16 with a byte order mark and must come back as UTF-8.
    EXPECT_EQ(find_line(dict, "Wall")->spans[0].ocg, std::optional<std::string>("壁芯"));
    const TextLine* up = find_line(dict, "Up");
    // The text matrix 0 1 -1 0 sends the writing direction to +y in PDF space, which becomes -1
    // once y points down.
    EXPECT_NEAR(up->dir.y, -1, 1e-6);  // reads upward in unrotated space
    // The clip covers 0 to 50 in both directions and the word starts at 100, 600, so it lies
    // wholly outside. Only dict_all keeps it; the default dict and the plain text leave it out.
    EXPECT_TRUE(has(line_texts(doc[0].get_text_dict(TextKind::dict_all)), "Hidden"));
    EXPECT_EQ(doc[0].get_text().find("Hidden"), std::string::npos);
    EXPECT_NE(doc[0].get_text().find("Hello World\nWall"), std::string::npos);

    const TextDict turned = doc[1].get_text_dict();
    EXPECT_EQ(line_texts(turned), (std::vector<std::string>{"Turned"}));
}

TEST(PdfMadeText, AFontWithoutAUnicodeMapStillGivesCharacters) {
    TempDir tmp;
    PdfBuilder pdf;
    // glyph names no Unicode table knows: the codes come through as they are or not at all
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding "
                             "/Differences [65 /g001 /g002] >> >>");
    pdf.add_page("BT /F1 10 Tf 100 700 Td (AB) Tj ET",
                 "/MediaBox [0 0 595 842] /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >>");
    PdfDocument doc = open(tmp.write("u.pdf", pdf));
    const std::vector<CharRecord> chars = doc[0].chars(TextKind::dict_all);
    ASSERT_EQ(chars.size(), 2u);
    // Which characters come back is left open; each code must give some text at the font size set
    // in the stream.
    for (const CharRecord& c : chars) {
        EXPECT_FALSE(c.text.empty());
        EXPECT_NEAR(c.size, 10, 1e-3);
    }
}

TEST(PdfCorpusPages, APictureBegunAheadIsTheOneDrawnDirectly) {
    PELMIO_REQUIRE_CORPUS();
    for (const char* file : {"pdf/ajc_01_shikichizu_site-plan.pdf", "pdf/ajc_02_kanseikei_floor-plans.pdf",
                             "pdf/mech_edocr2_Aufspannung_Ecke.pdf", "pdf/mech_waterscope-cartridge_A3.pdf"}) {
        const std::string path = test::corpus_file(file).string();
        // Two separate documents are opened, so the direct picture cannot come from work begun on
        // the other one.
        PdfDocument direct = open(path);
        const Pixmap want = direct[0].get_pixmap_min_line(Matrix::zoom(2), 1.0);
        PdfDocument ahead = open(path);
        // Zoom and minimum line width are the same here as in the fetch that follows, so both
        // calls ask for one picture.
        ahead[0].begin_pixmap_min_line(Matrix::zoom(2), 1.0);
        const Pixmap got = ahead[0].get_pixmap_min_line(Matrix::zoom(2), 1.0);
        // EXPECT_TRUE on the comparison keeps a failure from printing the sample buffers. The
        // width is checked as well because equal samples alone do not fix the picture's shape.
        EXPECT_TRUE(got.samples == want.samples && got.width == want.width) << file;
    }
}
