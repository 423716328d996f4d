// The page's text as TEXT entities of a converted drawing: the code-page
// repairs, the height convention, the width fit, the direction on turned
// pages, the dropped shadows, and the text of the public sample plans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/named/table_rows.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "modules/pdf/pdf_vectorizer/text_output.h"
#include "tests/corpus_dir.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"

namespace pelmio::pdf_vectorizer {
namespace {

using pdf_backend::Matrix;
using pdf_backend::PagePoint;
using pdf_backend::Rect;
using pdf_backend::TextDict;
using pdf_backend::TextLine;
using pdf_backend::TextRun;

// Feeds page text to write_page_text() and examines the TEXT entities, counters, warnings and
// header record that come out. Most tests build a TextDict by hand with run(), line_of() and
// dict_of() and pair it with a RecordedPage, which supplies the rotation and page height; others
// read the dictionary from a PDF. Either way it usually goes through convert(), which fills the
// input and returns a Converted holding the document and its counters. Tests that need a prepared
// document fill a Converted themselves and call write_page_text() directly. The first few tests
// check the text and angle helpers on their own.
constexpr double MM_PER_PT = 25.4 / 72.0;

/// The conversion's mapping: into display space, y flipped against the
/// display height, scaled to real millimetres.
PageToWorld world_of(const pdf_backend::PageAccess& page, double scale) {
    // The matrix and the height are copied into the returned function, so it does not reach back
    // to the page. On a page 842 pt high, a point at y = 200 lands 642 pt above the foot.
    const Matrix m = page.rotation_matrix();
    const double h = page.rect().height();
    return [m, h, scale](double x, double y) {
        const PagePoint d = PagePoint{x, y} * m;
        return dxf::Vec2(d.x * MM_PER_PT * scale, (h - d.y) * MM_PER_PT * scale);
    };
}

// Page y runs downwards, so the box reaches from the baseline up by one size. It is one size wide
// whatever the text. An empty adv means no advance is known, and an empty ocg means no PDF layer.
TextRun run(std::string text, PagePoint origin, double size = 10.0, std::optional<double> adv = std::nullopt,
            std::optional<std::string> ocg = std::nullopt) {
    TextRun r;
    r.text = std::move(text);
    r.origin = origin;
    r.size = size;
    r.bbox = Rect{origin.x, origin.y - size, origin.x + size, origin.y};
    r.adv = adv;
    r.ocg = std::move(ocg);
    return r;
}

TextDict dict_of(std::vector<TextLine> lines) {
    TextDict d;
    d.blocks.push_back({0, std::move(lines)});
    return d;
}

// Besides the runs, the line gets one span that copies the first run only. This gives a test
// something to fall back on when it clears the runs. The runs must be moved in before the span is
// filled, because it reads them from the line.
TextLine line_of(std::vector<TextRun> runs, PagePoint dir = {1, 0}) {
    TextLine l;
    l.dir = dir;
    l.runs = std::move(runs);
    pdf_backend::TextSpan s;
    if (!l.runs.empty()) {
        s.text = l.runs.front().text;
        s.origin = l.runs.front().origin;
        s.size = l.runs.front().size;
    }
    l.spans.push_back(s);
    return l;
}

std::string text_of(const dxf::EntityPtr& e) { return std::get<std::string>(*e->get("text")); }
// std::get throws if the attribute holds another type, so an integer value would not pass as a
// number here.
double number(const dxf::EntityPtr& e, const char* name) { return std::get<double>(*e->get(name)); }

// The document exists from the start, so a test can change its styles or encoding before any text
// is written. The counters begin as an empty JSON object.
struct Converted {
    std::unique_ptr<dxf::Document> doc = dxf::new_document();
    nlohmann::json stats = nlohmann::json::object();
    std::vector<std::string> warnings;
    PageTextOutput out;

    // Returns the entities in modelspace order. Tests that index the result rely on the texts
    // being written in the order of the runs.
    std::vector<dxf::EntityPtr> texts() const {
        std::vector<dxf::EntityPtr> found;
        for (const dxf::EntityPtr& e : doc->modelspace())
            if (e->dxftype() == "TEXT") found.push_back(e);
        return found;
    }
    // Groups equal texts, so the size of a group tells how often a label was written. Callers keep
    // their own copy, and indexing it with an unknown text adds an empty group; a size check then
    // fails without throwing.
    std::map<std::string, std::vector<dxf::EntityPtr>> by_text() const {
        std::map<std::string, std::vector<dxf::EntityPtr>> found;
        for (const dxf::EntityPtr& e : texts()) found[text_of(e)].push_back(e);
        return found;
    }
};

// The input only points at the dictionary, which therefore has to live until the call returns. At
// the default scale of 1 the results are paper millimetres.
Converted convert(const TextDict& dict, const pdf_backend::PageAccess& page, double scale = 1.0,
                  const std::string& mode = "cap", bool use_layers = false) {
    Converted c;
    PageTextInput in;
    in.text = &dict;
    in.rotation = page.rotation_matrix();
    in.to_world = world_of(page, scale);
    in.scale_factor = scale;
    in.text_height_mode = mode;
    in.use_pdf_layers = use_layers;
    c.out = write_page_text(*c.doc, in, c.stats, c.warnings);
    return c;
}


TEST(SjisSafe, KeepsWhatTheCodePageHoldsAndRepairsTheRest) {
    struct Case {
        const char* in;
        const char* out;
        // Counts characters replaced by '?', not runs or bytes: two emoji give 2.
        int lost;
    };
    // A changed text is not a lost one: rows with a substitute keep lost at 0. Circled numbers up
    // to 20 keep or regain a circle, as in ⓫ to ⑪, while the higher ones here become digits in
    // brackets, as in ㉑ to (21).
    const Case cases[] = {
        {"①②", "①②", 0},
        {"洋室 ＬＤＫ 6.2帖", "洋室 ＬＤＫ 6.2帖", 0},
        {"❶", "①", 0},
        {"➉➊➓", "⑩①⑩", 0},
        {"⓫⓴", "⑪⑳", 0},
        {"㊱番", "(36)番", 0},
        {"㉑㉟㊿", "(21)(35)(50)", 0},
        {"10㎥ 5㎤ 2㎢ 3㎠", "10m3 5cm3 2km2 3cm2", 0},
        {"m² m³ x¹", "m2 m3 x1", 0},
        {"◀◁▶▷", "←←→→", 0},
        {"▪▫", "■□", 0},
        {"1–2 −3", "1-2 -3", 0},
        {"A—B", "A―B", 0},
        {"•‣", "・・", 0},
        {"≤≥", "≦≧", 0},
        {"Pelmio® CAD™", "Pelmio(R) CADTM", 0},
        {"ﬁt", "fit", 0},  // not in the table: NFKC places it
        {"1〜3階 ‖ ¢£¬", "1～3階 ∥ ￠￡￢", 0},  // the code page's own forms of these
        {"Ø24.0 H9 ø6 ⌀8", "φ24.0 H9 φ6 φ8", 0},
        {"窓😀", "窓?", 1},
        {"😀😀", "??", 2},
    };
    for (const Case& c : cases) {
        const SjisSafeText s = sjis_safe(c.in);
        EXPECT_EQ(s.text, c.out) << c.in;
        EXPECT_EQ(s.lost, c.lost) << c.in;
    }
}

TEST(TextNominalEm, WideAndAmbiguousCountOneOthersHalf) {
    struct Case {
        const char* text;
        double em;
    };
    // "A洋" is 0.5 + 1 = 1.5. Half-width katakana count as halves, so two of them make 1.0, while
    // the ambiguous ① counts as a full one.
    for (const Case& c : {Case{"10", 1.0}, Case{"洋室", 2.0}, Case{"ＬＤＫ", 3.0}, Case{"A洋", 1.5}, Case{"①", 1.0},
                          Case{"ｱｲ", 1.0}, Case{"", 0.0}}) {
        EXPECT_DOUBLE_EQ(text_nominal_em(c.text), c.em) << c.text;
    }
}

TEST(DirToDxfDeg, YDownDirectionsBecomeCounterClockwiseDegrees) {
    struct Case {
        double dx, dy, deg;
    };
    // The y component is negated, since page y runs down: (0, -1) points up the page and gives 90.
    // The direction (-1, 0) must give +180, although a negated zero would make atan2 return -180.
    for (const Case& c : {Case{1, 0, 0}, Case{0, -1, 90}, Case{0, 1, -90}, Case{-1, 0, 180}, Case{1, -1, 45}}) {
        EXPECT_NEAR(dir_to_dxf_deg(c.dx, c.dy), c.deg, 1e-9) << c.dx << "," << c.dy;
    }
    // A negated zero would give -0.0, which compares equal to 0 above but still carries a sign.
    EXPECT_FALSE(std::signbit(dir_to_dxf_deg(1, 0)));
}

TEST(WritePageText, RunsBecomeTextOnTheTextLayerInTheGothicStyle) {
    pdf_backend::RecordedPage page;
    // The first run has ordinary spaces in front and an ideographic space behind; both are
    // expected to be trimmed.
    const TextDict dict = dict_of({line_of({run("  洋室　", {100, 200}), run("ＬＤＫ", {200, 200})})});
    Converted c = convert(dict, page);
    const auto texts = c.texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(text_of(texts[0]), "洋室");
    EXPECT_EQ(text_of(texts[1]), "ＬＤＫ");
    for (const auto& t : texts) {
        EXPECT_EQ(std::get<std::string>(*t->get("layer")), "PDF_TEXT");
        EXPECT_EQ(std::get<std::string>(*t->get("style")), "PDF_JP");
    }
    ASSERT_TRUE(c.doc->layers().has("PDF_TEXT"));
    ASSERT_TRUE(c.doc->styles().has("PDF_JP"));
    EXPECT_EQ(dxf::TextStyle(c.doc->styles().get("PDF_JP")).font(), "msgothic.ttc");
    // the left end of the baseline, y up from the page's foot
    const dxf::Vec3 at = std::get<dxf::Vec3>(*texts[0]->get("insert"));
    EXPECT_NEAR(at.x, 100 * MM_PER_PT, 1e-9);
    // The recorded page is 842 pt high, so a baseline at 200 pt from the top stands 642 pt, about
    // 226.5 mm, above the foot.
    EXPECT_NEAR(at.y, (842 - 200) * MM_PER_PT, 1e-9);
    EXPECT_EQ(c.stats["text_entities"], 2);
    EXPECT_EQ(c.stats["text_width_fitted"], 0);
    EXPECT_EQ(c.stats["duplicate_text_skipped"], 0);
    EXPECT_EQ(c.stats["sjis_mapped_spans"], 0);
    EXPECT_TRUE(c.warnings.empty());
}

TEST(WritePageText, HeightFollowsTheConventionAndTheHeaderRecordsIt) {
    pdf_backend::RecordedPage page;
    // The second run has size 0, to exercise the fallback size.
    const TextDict dict = dict_of({line_of({run("1F", {100, 200}, 10.0)}), line_of({run("GL", {100, 300}, 0.0)})});
    struct Case {
        const char* mode;
        const char* stat;
        double height;
        const char* record;
    };
    // At 1:100, 10 pt are 10 × 25.4 / 72 × 100 = 352.78 mm, the em height. The capital height is
    // 0.7616 of that, 268.68 mm. An empty mode is treated as "cap".
    for (const Case& k : {Case{"em", "em", 352.78, "em:1.0000"}, Case{"cap", "cap", 268.68, "cap:0.7616"},
                          Case{"", "cap", 268.68, "cap:0.7616"}}) {
        Converted c = convert(dict, page, 100.0, k.mode);
        const auto texts = c.texts();
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_NEAR(number(texts[0], "height"), k.height, 0.005) << k.mode;
        // a run without a size is taken as 10 pt lettering
        EXPECT_NEAR(number(texts[1], "height"), k.height, 0.005) << k.mode;
        EXPECT_EQ(c.stats["text_height_mode"], k.stat);
        EXPECT_EQ(c.doc->header().custom_get("PELMIO_TEXT_HEIGHT"), std::optional<std::string>(k.record));
    }
}

TEST(WritePageText, ControlAndPrivateUseCharactersMarkedOrTheRunSkipped) {
    pdf_backend::RecordedPage page;
    struct Case {
        const char* in;
        const char* out;  ///< nullptr: skipped
    };
    // Marks stand in for unreadable characters while they are less than half of the run: one in
    // four is kept as '?', but one in two or two in three drops the run. The literals with \x01
    // and \x02 are split because a hex escape would otherwise swallow the letters after it, which
    // are hex digits too.
    const Case cases[] = {
        {"\uE001\uE002\uE003", nullptr},
        {"ab\uE001c", "ab?c"},
        {"a\uE001", nullptr},  // half of the run
        {"a\x01" "bc", "a?bc"},
        {"\x01\x02" "a", nullptr},
        {"   ", nullptr},
    };
    for (const Case& k : cases) {
        Converted c = convert(dict_of({line_of({run(k.in, {100, 100})})}), page);
        const auto texts = c.texts();
        if (!k.out) {
            EXPECT_TRUE(texts.empty()) << k.in;
            continue;
        }
        ASSERT_EQ(texts.size(), 1u) << k.in;
        EXPECT_EQ(text_of(texts[0]), k.out);
        // marks made for these are no code-page loss
        EXPECT_TRUE(c.warnings.empty());
    }
}

TEST(WritePageText, CodePageRepairsCountAndLossesWarn) {
    pdf_backend::RecordedPage page;
    // The last run loses two of its five characters, less than half, so it is still written.
    const TextDict dict = dict_of({line_of({run("①②", {100, 100})}), line_of({run("❶", {100, 150})}),
                                   line_of({run("㊱番", {100, 200})}), line_of({run("換気😀扇😀", {100, 250})})});
    Converted c = convert(dict, page);
    const auto texts = c.texts();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(text_of(texts[0]), "①②");
    EXPECT_EQ(text_of(texts[1]), "①");
    EXPECT_EQ(text_of(texts[2]), "(36)番");
    EXPECT_EQ(text_of(texts[3]), "換気?扇?");
    // ❶ and ㊱番 changed without a loss; the emoji run lost characters
    EXPECT_EQ(c.stats["sjis_mapped_spans"], 2);
    ASSERT_EQ(c.warnings.size(), 1u);
    // One warning covers the whole page and gives the number of characters, not of runs.
    EXPECT_EQ(c.warnings[0], "Shift-JIS で表現できない文字 2 個を '?' に置換しました");
}

TEST(WritePageText, TextsComeBackWholeFromAJapaneseCodePageFile) {
    // what a drafter's older program or Jw_cad reads: the drawing saved in code page 932
    pdf_backend::RecordedPage page;
    const TextDict dict = dict_of({line_of({run("❶洋室", {100, 100})}), line_of({run("1〜3階 −5 m²", {100, 150})}),
                                   line_of({run("ＬＤＫ ㊱番", {100, 200})})});
    Converted c;
    // R2004 is a version whose DXF text is stored in the drawing's code page; from R2007 on it is
    // UTF-8, and the round trip would prove nothing.
    c.doc = dxf::new_document(dxf::R2004);
    c.doc->set_encoding("cp932");
    PageTextInput in;
    in.text = &dict;
    in.to_world = world_of(page, 1.0);
    write_page_text(*c.doc, in, c.stats, c.warnings);
    dxf::WriteOptions options;
    options.encoding = std::string("cp932");
    const std::string bytes = dxf::write_string(*c.doc, options);
    // nothing had to be escaped as \U+ on the way out
    EXPECT_EQ(bytes.find("\\U+"), std::string::npos);
    // The encoding is passed explicitly, so the check does not hang on the reader detecting it.
    const std::unique_ptr<dxf::Document> back = dxf::read_bytes(bytes, std::string("cp932"));
    std::vector<std::string> read;
    for (const dxf::EntityPtr& e : back->modelspace())
        if (e->dxftype() == "TEXT") read.push_back(text_of(e));
    // The texts come back in their repaired forms, so the repairs took place before the file was
    // encoded.
    EXPECT_EQ(read, (std::vector<std::string>{"①洋室", "1～3階 -5 m2", "ＬＤＫ (36)番"}));
}

TEST(WritePageText, WidthFactorFitsTheAdvance) {
    pdf_backend::RecordedPage page;
    struct Case {
        const char* text;
        std::optional<double> adv;
        std::optional<double> width;  ///< none: no factor written
    };
    // The factor is the advance divided by the nominal em count times the size. "10" at 10 pt is
    // nominally 10 pt wide, so 12 gives 1.2, while 40 and 2 are held to 2.0 and 0.5. "洋室" is 20 pt
    // wide, so 16 gives 0.8. "10.123" has six half-width characters, 30 pt, and 33.3333 / 30 is
    // rounded to 1.111. A missing or zero advance gives no factor.
    const Case cases[] = {
        {"10", 10.0, std::nullopt},      // nominal 10 pt: as drawn
        {"10", 12.0, 1.2},
        {"10", 10.2, std::nullopt},      // within 0.02 of 1
        {"10", 10.3, 1.03},
        {"10", 40.0, 2.0},               // held to the bounds
        {"10", 2.0, 0.5},
        {"洋室", 16.0, 0.8},
        {"1", 12.0, std::nullopt},       // one character never gets one
        {"10", std::nullopt, std::nullopt},
        {"10", 0.0, std::nullopt},
        {"10.123", 33.3333, 1.111},      // three decimals
    };
    for (const Case& k : cases) {
        Converted c = convert(dict_of({line_of({run(k.text, {100, 100}, 10.0, k.adv)})}), page);
        const auto texts = c.texts();
        ASSERT_EQ(texts.size(), 1u);
        const std::optional<dxf::DxfValue> w = texts[0]->get("width");
        // A width of 1.0 counts as no factor, so the check holds whether get() returns nothing or
        // a default.
        const bool has_width = w && std::get<double>(*w) != 1.0;
        // An ASSERT, because the comparison below dereferences the value.
        ASSERT_EQ(has_width, k.width.has_value()) << k.text << " " << k.adv.value_or(-1);
        if (k.width) {
            EXPECT_DOUBLE_EQ(std::get<double>(*w), *k.width) << k.text;
        }
        EXPECT_EQ(c.stats["text_width_fitted"], k.width ? 1 : 0);
    }
}

TEST(WritePageText, AShadowedLabelGivesOneText) {
    pdf_backend::RecordedPage page;
    // the same label drawn twice on one spot, a different label there, and the
    // label again elsewhere
    const TextDict dict = dict_of({line_of({run("洋室", {100, 100})}), line_of({run("洋室", {100.001, 100.002})}),
                                   line_of({run("和室", {100, 100})}), line_of({run("洋室", {300, 100})})});
    // At 1:100 the second copy is only about 0.08 mm away from the first and is dropped. The other
    // label on that spot and the same label elsewhere stay, so both text and place decide.
    Converted c = convert(dict, page, 100.0);
    EXPECT_EQ(c.texts().size(), 3u);
    EXPECT_EQ(c.stats["duplicate_text_skipped"], 1);
    EXPECT_EQ(c.stats["text_entities"], 3);
}

TEST(WritePageText, RotationFollowsTheDisplayedPage) {
    struct Case {
        int turn;
        PagePoint dir;
        double deg;
    };
    // A page turned by 90 is shown clockwise: its x axis points down the display, giving -90, and
    // its downward direction points left, giving 180.
    const Case cases[] = {
        {0, {1, 0}, 0},
        {0, {0, -1}, 90},   // vertical text reading upward
        {90, {1, 0}, -90},  // along the unrotated x axis of a page turned by 90
        {90, {0, 1}, 180},
        {180, {1, 0}, 180},
        {270, {1, 0}, 90},
    };
    for (const Case& k : cases) {
        pdf_backend::RecordedPage page;
        // Has to be set before convert(), which reads the page's rotation and height.
        page.turn = k.turn;
        Converted c = convert(dict_of({line_of({run("GL", {100, 100})}, k.dir)}), page);
        const auto texts = c.texts();
        ASSERT_EQ(texts.size(), 1u);
        // The remainder compares angles modulo a full turn, so 270 and -90, or 180 and -180, count
        // as equal.
        EXPECT_NEAR(std::remainder(number(texts[0], "rotation") - k.deg, 360.0), 0.0, 1e-9) << k.turn;
    }
}

TEST(WritePageText, ALineWithoutRunsIsWrittenFromItsSpan) {
    pdf_backend::RecordedPage page;
    TextLine l = line_of({run("階段", {50, 60})});
    // Only the span that line_of() copied from the run is left to write from.
    l.runs.clear();
    Converted c = convert(dict_of({l}), page);
    const auto texts = c.texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(text_of(texts[0]), "階段");
}

TEST(WritePageText, PdfLayersAreRememberedOnlyWhenAsked) {
    pdf_backend::RecordedPage page;
    // The three runs differ in their layer: a name, none at all, and an empty name. Only the first
    // is expected to be remembered.
    const TextDict dict = dict_of({line_of({run("A", {10, 10}, 10, std::nullopt, "注記"), run("B", {60, 10}),
                                            run("C", {110, 10}, 10, std::nullopt, "")})});
    const Converted on = convert(dict, page, 1.0, "cap", true);
    ASSERT_EQ(on.out.layered.size(), 1u);
    EXPECT_EQ(on.out.layered[0].ocg, "注記");
    EXPECT_EQ(text_of(on.out.layered[0].entity), "A");
    EXPECT_TRUE(convert(dict, page, 1.0, "cap", false).out.layered.empty());
}

TEST(WritePageText, APageWithoutLetteringStillRecordsTheConvention) {
    pdf_backend::RecordedPage page;
    const Converted c = convert(TextDict{}, page, 100.0, "em");
    EXPECT_TRUE(c.texts().empty());
    // The text layer is not created when there is nothing to put on it, although the header record
    // and the counters are still written.
    EXPECT_FALSE(c.doc->layers().has("PDF_TEXT"));
    EXPECT_EQ(c.doc->header().custom_get("PELMIO_TEXT_HEIGHT"), std::optional<std::string>("em:1.0000"));
    EXPECT_EQ(c.stats["text_entities"], 0);
    EXPECT_EQ(c.stats["text_height_mode"], "em");
    EXPECT_TRUE(c.warnings.empty());
}

TEST(WritePageText, AnExistingTextStyleIsKept) {
    pdf_backend::RecordedPage page;
    Converted c;
    // The style is in place before any text is written, so its font shows whether the writer
    // reuses it or replaces it.
    dxf::TextStyle(c.doc->styles().add("PDF_JP")).set_font("msmincho.ttc");
    const TextDict dict = dict_of({line_of({run("X1", {10, 10})})});
    PageTextInput in;
    in.text = &dict;
    in.to_world = world_of(page, 1.0);
    write_page_text(*c.doc, in, c.stats, c.warnings);
    EXPECT_EQ(dxf::TextStyle(c.doc->styles().get("PDF_JP")).font(), "msmincho.ttc");
    EXPECT_EQ(c.texts().size(), 1u);
}

TEST(WritePageTextMadePdf, LetteringWithoutAUnicodeMapIsLeftOutAndCounted) {
    test::TempDir tmp;
    test::PdfBuilder pdf;
    // glyph numbers of an unembedded font with neither a ToUnicode map nor a
    // known character collection: the reader cannot tell which characters they are
    const int descriptor = pdf.add(
        "<< /Type /FontDescriptor /FontName /NoMap /Flags 4 /FontBBox [0 -200 1000 800] /ItalicAngle 0 "
        "/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>");
    const int cid_font = pdf.add(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /NoMap /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
        std::to_string(descriptor) + " 0 R /DW 1000 >>");
    const int no_map = pdf.add("<< /Type /Font /Subtype /Type0 /BaseFont /NoMap /Encoding /Identity-H "
                               "/DescendantFonts [" + std::to_string(cid_font) + " 0 R] >>");
    const int helvetica = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // Identity-H reads two bytes for each code, so the hex string holds four glyphs, the count
    // expected below. The Helvetica line on the same page shows that readable text is still
    // written.
    pdf.add_page("BT /F1 10 Tf 100 700 Td <0012003400560078> Tj ET BT /F2 10 Tf 100 600 Td (Hello) Tj ET",
                 "/MediaBox [0 0 595 842] /Resources << /Font << /F1 " + std::to_string(no_map) + " 0 R /F2 " +
                     std::to_string(helvetica) + " 0 R >> >>");
    pdf_backend::PdfDocument doc = pdf_backend::open(tmp.write("no_map.pdf", pdf));
    const pdf_backend::PdfPage page = doc[0];
    const TextDict dict = page.get_text_dict();
    const Converted c = convert(dict, page);
    auto by_text = c.by_text();
    // a row of "?" would say nothing: the run is left out, counted and named
    ASSERT_EQ(by_text.size(), 1u);
    // Indexing can add an entry to the map, so its size had to be checked before this line.
    ASSERT_EQ(by_text["Hello"].size(), 1u);
    EXPECT_EQ(c.stats["unreadable_text_runs"], 1);
    EXPECT_EQ(c.stats["unreadable_text_chars"], 4);
    ASSERT_EQ(c.warnings.size(), 1u);
    EXPECT_EQ(c.warnings[0], "読めない文字列 1 件 (4 文字) は DXF に書き出していません (文字コードの無いフォント、または "
                             "Shift-JIS に無い文字)");
}

TEST(WritePageText, NoTextIsMadeOfPlaceholders) {
    pdf_backend::RecordedPage page;
    struct Case {
        const char* in;
        const char* out;  ///< nullptr: left out and counted
    };
    const Case cases[] = {
        {"\uFFFD\uFFFD\uFFFD", nullptr},     // a font without character codes
        {"A\uFFFD", nullptr},                // half of the run
        {"AB\uFFFDC", "AB?C"},               // one glyph among readable ones keeps its place
        {"\U0001F600\U0001F600", nullptr},   // nothing the code page holds
        {"OK\U0001F600", "OK?"},
    };
    for (const Case& k : cases) {
        Converted c = convert(dict_of({line_of({run(k.in, {100, 100})})}), page);
        const auto texts = c.texts();
        if (!k.out) {
            EXPECT_TRUE(texts.empty()) << k.in;
            EXPECT_EQ(c.stats.value("unreadable_text_runs", 0), 1) << k.in;
            continue;
        }
        ASSERT_EQ(texts.size(), 1u) << k.in;
        EXPECT_EQ(text_of(texts[0]), k.out);
        // The counter is absent when no run was left out, which is why the check above reads it
        // with a fallback.
        EXPECT_FALSE(c.stats.contains("unreadable_text_runs")) << k.in;
    }
}

/// TEXT of a sample plan converted at 1:100 from its first page.
Converted convert_sample(const char* file, const std::string& mode) {
    pdf_backend::PdfDocument doc = pdf_backend::open(test::corpus_file(file).string());
    const pdf_backend::PdfPage page = doc[0];
    const TextDict dict = page.get_text_dict();
    return convert(dict, page, 100.0, mode);
}

TEST(WritePageTextCorpus, SitePlanLettering) {
    PELMIO_REQUIRE_CORPUS();
    // The dimension labels are set in 40.96 pt under a 0.75 × 0.2304 transform,
    // 7.08 pt on paper: at 1:100 a capital height of 190.2 mm and an em of 249.7 mm.
    for (const auto& [mode, height] : {std::pair{"cap", 190.2}, std::pair{"em", 249.7}}) {
        const Converted c = convert_sample("pdf/ajc_01_shikichizu_site-plan.pdf", mode);
        std::map<std::string, std::vector<dxf::EntityPtr>> by_text = c.by_text();
        // The counter must agree with the TEXT entities really present in the modelspace.
        EXPECT_EQ(c.stats["text_entities"], static_cast<int>(c.texts().size()));
        ASSERT_EQ(by_text["17.248"].size(), 1u) << mode;
        const dxf::EntityPtr& boundary = by_text["17.248"][0];
        EXPECT_NEAR(number(boundary, "height"), height, 0.1) << mode;
        // the label runs up the page beside its boundary line
        EXPECT_NEAR(number(boundary, "rotation"), 90.0, 1e-3);
        // the area table reads upright, a label along a slanted boundary keeps its slope
        ASSERT_EQ(by_text["丸め切り捨て"].size(), 1u);
        EXPECT_NEAR(number(by_text["丸め切り捨て"][0], "rotation"), 0.0, 1e-6);
        ASSERT_EQ(by_text["7.370"].size(), 1u);
        EXPECT_NEAR(number(by_text["7.370"][0], "rotation"), -1.1, 0.05);
        int vertical = 0;
        // Each comparison adds 0 or 1, so this counts the labels that run straight up the page.
        // Others with the same text may follow slanted boundaries.
        for (const auto& t : by_text["隣地境界線"]) vertical += std::abs(number(t, "rotation") - 90.0) < 1e-3;
        EXPECT_GE(vertical, 2);
        EXPECT_EQ(c.stats["sjis_mapped_spans"], 0);
        EXPECT_TRUE(c.warnings.empty());
    }
}

TEST(WritePageTextCorpus, MachinePartDiametersKeepTheirMark) {
    PELMIO_REQUIRE_CORPUS();
    const Converted c = convert_sample("pdf/mech_edocr2_Aufspannung_Ecke.pdf", "cap");
    // φ is what the code-page repair makes of Ø, ø and ⌀, so the text is looked up in its repaired
    // form.
    EXPECT_EQ(c.by_text()["φ24.0 H9"].size(), 1u);
    // The message is evaluated only when the check fails, and then the list has a first element.
    EXPECT_TRUE(c.warnings.empty()) << c.warnings.front();
}

TEST(WritePageTextCorpus, FloorPlanRoomNames) {
    PELMIO_REQUIRE_CORPUS();
    const Converted c = convert_sample("pdf/ajc_02_kanseikei_floor-plans.pdf", "cap");
    auto by_text = c.by_text();
    EXPECT_GE(by_text["洋室"].size(), 1u);
    EXPECT_GE(by_text["ＬＤＫ"].size(), 1u);
    // A '?' would mark a character that could not be written. The byte search is exact, since no
    // byte of a multi-byte UTF-8 character has an ASCII value.
    for (const auto& [text, found] : by_text) EXPECT_EQ(text.find('?'), std::string::npos) << text;
}

} // namespace
} // namespace pelmio::pdf_vectorizer
