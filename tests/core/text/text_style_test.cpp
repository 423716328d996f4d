/*
 * Checks the text style model: which installed fonts are offered, how a style's font is labelled,
 * which style new texts go to, what counts as a use of a style, and which names are accepted. Most
 * tests build a small drawing in memory, set header variables and table rows directly, and compare
 * what the text_style functions return; the last one reads drawings from the corpus. The usage
 * tests go through the process-wide purge service, so each of them installs the one it needs
 * before asking. Names are compared without regard to case throughout, while results keep the
 * spelling of the table.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/services/purge.h"
#include "core/text/text_style.h"
#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/document/blocks.h"
#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "modules/state/purge/purge.h"
#include "tests/core/core_fixtures.h"
#include "tests/corpus_dir.h"

namespace pelmio {
namespace {

namespace ts = text_style;

using testing::new_drawing;

std::unique_ptr<dxf::Document> corpus(const std::string& name) {
    return dxf::read_file(test::corpus_file("dxf/" + name));
}

// Compares the exact spelling and returns a reference into `rows`, so the vector has to be a named
// one that outlives the use.
const StyleRow& row_named(const std::vector<StyleRow>& rows, const std::string& name) {
    for (const StyleRow& r : rows)
        if (r.name == name) return r;
    // Throwing ends the test with the missing name in the message, where a default row would let
    // the EXPECT_FALSE checks pass by accident.
    throw std::runtime_error("no row " + name);
}

TEST(TextStyleFonts, KnownFontsComeFirstAndEachOtherFamilyOnceByItsRegularFile) {
    // Each record probes one rule. The bold DejaVu file comes first but loses to the regular one,
    // a family with only an italic is dropped, and so are an @ family, a blank family and an .shx
    // file. msmincho.ttc has no family and is recognised by its file name. An empty style name
    // with weight 500 still counts as regular.
    const std::vector<dxf::FontRecord> records = {
        {"MSGothic.ttc", "MS Gothic", "Regular", 400},
        {"ipag.ttf", "MS Gothic", "Regular", 400},          // hidden by the known font of that family
        {"Dejavu-Bold.ttf", "DejaVu Sans", "Bold", 700},
        {"dejavu.ttf", "DejaVu Sans", "Regular", 400},
        {"slanted.ttf", "Only Italic", "Italic", 400},
        {"@vert.ttf", "@Vertical", "Regular", 400},
        {"blank.ttf", "  ", "Regular", 400},
        {"shape.shx", "Shapes", "Regular", 400},
        {"msmincho.ttc", "", "Regular", 400},
        {"abc.otf", "abc Sans", "", 500},
    };
    const std::vector<FontChoice> choices = ts::installed_fonts(records);
    // Known fonts lead, with files in lower case. The others are sorted without regard to case:
    // "abc Sans" stands before "DejaVu Sans", although a plain byte order would put the capital D
    // first.
    const std::vector<FontChoice> expected = {
        {"MS ゴシック", "msgothic.ttc", "MS Gothic", true},
        {"MS 明朝", "msmincho.ttc", "MS 明朝", true},
        {"abc Sans", "abc.otf", "abc Sans", false},
        {"DejaVu Sans", "dejavu.ttf", "DejaVu Sans", false},
    };
    EXPECT_EQ(choices, expected);

    // The lookup accepts a family, a file or a label, ignoring outer blanks and the case of Latin
    // letters.
    EXPECT_EQ(ts::find_choice(choices, " MS Gothic ")->file, "msgothic.ttc");
    EXPECT_EQ(ts::find_choice(choices, "MSGOTHIC.TTC")->label, "MS ゴシック");
    EXPECT_EQ(ts::find_choice(choices, "ms 明朝")->file, "msmincho.ttc");
    EXPECT_EQ(ts::find_choice(choices, ""), std::nullopt);
    EXPECT_EQ(ts::find_choice(choices, "Arial"), std::nullopt);
    // Known fonts are not listed unconditionally: without a record for them the list stays empty.
    EXPECT_TRUE(ts::installed_fonts(std::vector<dxf::FontRecord>{}).empty());
}

TEST(TextStyleFonts, LineFontsAreToldByTheirName) {
    struct Case {
        const char* font;
        bool shx;
    };
    // A name without an extension counts as a line font, and only the last path component is
    // examined, so the dots in "fonts.d" and "v1.2" do not pass for extensions. An empty or blank
    // name is not a line font.
    for (const Case& c : {Case{"simplex.SHX", true}, Case{"txt", true}, Case{" extfont ", true},
                          Case{"arial.ttf", false}, Case{"C:\\Windows\\Fonts\\msgothic.ttc", false},
                          Case{"C:\\fonts.d\\v1.2\\romans", true}, Case{"", false}, Case{"   ", false}}) {
        EXPECT_EQ(ts::is_shx_name(c.font), c.shx) << '"' << c.font << '"';
    }
}

TEST(TextStyleFonts, FontLabelsNameTheFontAsTheUserKnowsIt) {
    auto doc = new_drawing();
    // One installed font is enough to tell the cases apart: msgothic.ttc gets its known label, and
    // gone.ttf gets the note that this PC lacks it.
    const std::vector<FontChoice> choices = ts::installed_fonts({{{"msgothic.ttc", "MS Gothic", "Regular", 400}}});
    struct Case {
        const char* font;
        const char* bigfont;
        const char* family;
        const char* label;
    };
    int n = 0;
    // The file name decides first and the family is the fallback when it is empty. A family that
    // is not installed is shown bare, without the note a missing file gets.
    for (const Case& c : {Case{"txt.shx", "extfont.shx", nullptr, "txt.shx + extfont.shx (SHX)"},
                          Case{"romans", "", nullptr, "romans (SHX)"},
                          Case{"C:\\Windows\\Fonts\\MSGOTHIC.TTC", "", nullptr, "MS ゴシック"},
                          Case{"gone.ttf", "", nullptr, "gone.ttf (この PC に無い書体)"},
                          Case{"", "", "MS Gothic", "MS ゴシック"},
                          Case{"", "", "Some Family", "Some Family"},
                          Case{"", "", nullptr, "(書体の指定なし)"}}) {
        // Every case gets a row of its own, S0, S1 and so on, so no font data carries over from
        // the case before.
        dxf::RowPtr row = doc->styles().add("S" + std::to_string(n++));
        dxf::TextStyle style(row);
        style.set_font(c.font);
        style.set_bigfont(c.bigfont);
        if (c.family) style.set_font_family(c.family);
        EXPECT_EQ(ts::font_label(*row, choices), c.label) << c.label;
    }
}

TEST(TextStyleModel, DrawTargetFollowsTheHeaderAndTheTable) {
    auto doc = new_drawing();
    doc->styles().add("Notes");
    struct Case {
        std::optional<std::string> header;
        const char* current;
    };
    // The header's "NOTES" finds the row and comes back as "Notes", in the table's spelling. A
    // name that is not in the table, an empty one and an absent variable all fall back to
    // Standard.
    for (const Case& c : {Case{"NOTES", "Notes"}, Case{"Missing", "Standard"}, Case{"", "Standard"},
                          Case{std::nullopt, "Standard"}}) {
        if (c.header) doc->header().set("$TEXTSTYLE", *c.header);
        else doc->header().discard("$TEXTSTYLE");
        EXPECT_EQ(ts::current_style(*doc), c.current) << c.header.value_or("(absent)");
        // draw_style gives no name for Standard, so a caller sees a value only when a new text
        // needs a style other than the default.
        const std::optional<std::string> expected =
            std::string(c.current) == "Standard" ? std::nullopt : std::optional<std::string>(c.current);
        EXPECT_EQ(ts::draw_style(*doc), expected);
    }
}

TEST(TextStyleModel, SetupDefaultStateDrawsInStandard) {
    auto doc = new_drawing(dxf::DocumentSetup::Standard);
    // Header and font file are written in odd case and with blanks, so that recognising the
    // library's default state cannot depend on exact spelling.
    doc->header().set("$TEXTSTYLE", std::string("opensans"));
    doc->styles().get("OpenSans")->set("font", std::string(" OpenSans-Regular.TTF "));
    EXPECT_TRUE(ts::is_setup_default(*doc));
    EXPECT_EQ(ts::current_style(*doc), "Standard");
    EXPECT_EQ(ts::draw_style(*doc), std::nullopt);
    const std::vector<StyleRow> rows = ts::style_rows(*doc, std::vector<FontChoice>{});
    EXPECT_FALSE(row_named(rows, "OpenSans").is_current);
    // The header still names OpenSans, yet in this state that alone must not make the style count
    // as used.
    EXPECT_FALSE(row_named(rows, "OpenSans").in_use);
    EXPECT_TRUE(row_named(rows, "Standard").is_current);
    // The scan put the header back.
    EXPECT_EQ(ts::header_text(*doc, "$TEXTSTYLE"), std::optional<std::string>("opensans"));

    // With another font in the row the style is no longer the library's sample, so the header's
    // choice is honoured again.
    doc->styles().get("OpenSans")->set("font", std::string("msgothic.ttc"));
    EXPECT_FALSE(ts::is_setup_default(*doc));
    EXPECT_EQ(ts::current_style(*doc), "OpenSans");
}

TEST(TextStyleModel, CountsAndUsesTellUserTextsFromEverythingElse) {
    purge::install_purge();
    auto doc = new_drawing();
    doc->styles().add("InBlock");
    doc->styles().add("InDimension");
    doc->styles().add("ByDimStyle");
    doc->styles().add("ByHandle");
    doc->styles().add("Unused");
    // A text without a style attribute is counted under Standard.
    dxf::add_text(doc->modelspace(), "plain", {});
    dxf::add_mtext(doc->modelspace(), "styled", {{"style", std::string("inblock")}});
    dxf::BlockLayoutPtr named = doc->blocks().new_block("DOOR");
    dxf::add_text(*named, "door", {{"style", std::string("InBlock")}});
    // Anonymous D blocks hold the drawn picture of a dimension. Their texts keep a style in use
    // but are not counted as texts of the user.
    dxf::BlockLayoutPtr picture = doc->blocks().new_anonymous_block(dxf::AnonymousKind::D);
    dxf::add_text(*picture, "100", {{"style", std::string("InDimension")}});
    dxf::DimStyle(*doc, "Standard").set("dimtxsty", std::string("ByDimStyle"));
    dxf::EntityPtr line = dxf::add_line(doc->modelspace(), {0, 0, 0}, {1, 1, 0});
    dxf::register_appid(*doc, "PELMIO_TEST");
    // Group code 1005 holds a handle in extended data, so this style is used through its handle
    // and not through its name.
    line->set_xdata("PELMIO_TEST", {dxf::Tag(1005, doc->styles().get("ByHandle")->handle())});

    const std::map<std::string, std::size_t> counts = ts::usage_counts(*doc);
    // Keys are in lower case, and "inblock" gets 2 from one text in model space and one in the
    // DOOR block, written in different case.
    EXPECT_EQ(counts, (std::map<std::string, std::size_t>{{"standard", 1}, {"inblock", 2}}));
    const std::set<std::string> used = ts::used_names(*doc);
    for (const char* key : {"inblock", "indimension", "bydimstyle", "byhandle", "standard"})
        EXPECT_TRUE(used.count(key)) << key;
    EXPECT_FALSE(used.count("unused"));

    const std::vector<StyleRow> rows = ts::style_rows(*doc, std::vector<FontChoice>{});
    EXPECT_EQ(row_named(rows, "InDimension").count, 0u);
    EXPECT_TRUE(row_named(rows, "InDimension").in_use);
    EXPECT_EQ(row_named(rows, "ByDimStyle").count, 0u);
    EXPECT_TRUE(row_named(rows, "ByDimStyle").in_use);
    EXPECT_FALSE(row_named(rows, "Unused").in_use);
    // Standard comes first and the rest follow by name, not in the order they were added.
    EXPECT_EQ(ts::style_names(*doc), (std::vector<std::string>{"Standard", "ByDimStyle", "ByHandle", "InBlock",
                                                               "InDimension", "Unused"}));
}

/// A usage scan that fails, as on a drawing the scan cannot read.
class FailingScan : public PurgeService {
public:
    std::map<std::string, std::set<std::string>> collect_used(dxf::Document&) override {
        throw std::runtime_error("unreadable drawing");
    }
};

TEST(TextStyleModel, AFailingScanCountsEveryTextsStyleAndPutsTheHeaderBack) {
    auto doc = new_drawing(dxf::DocumentSetup::Standard);
    doc->styles().add("InPicture");
    dxf::BlockLayoutPtr picture = doc->blocks().new_anonymous_block(dxf::AnonymousKind::D);
    dxf::add_text(*picture, "100", {{"style", std::string("InPicture")}});
    dxf::add_text(doc->modelspace(), "plain", {});
    // This replaces the service for the whole process, so the real one is installed again before
    // the results are checked.
    set_purge_service(std::make_shared<FailingScan>());
    const std::set<std::string> used = ts::used_names(*doc);
    purge::install_purge();
    // The fallback includes the text in the dimension picture, but not OpenSans, which is named by
    // the header alone.
    EXPECT_EQ(used, (std::set<std::string>{"inpicture", "standard"}));
    EXPECT_EQ(ts::header_text(*doc, "$TEXTSTYLE"), std::optional<std::string>("OpenSans"));
}

TEST(TextStyleModel, NameRules) {
    auto doc = new_drawing();
    doc->styles().add("Notes");
    const std::string long_name(255, 'x');
    struct Case {
        std::string name;
        std::string ignore;
        std::optional<std::string> problem;
    };
    const std::string bad = "名前に使えない文字 (< > / \\ \" : ; ? * | = ` など) が入っています。";
    // The order of the checks shows in "a|b" plus 300 letters: it is also too long, but the
    // forbidden character is reported. 255 characters pass and 256 do not. " notes " is trimmed
    // before it clashes with "Notes", while the ignored name lets a style keep its own name in
    // another case.
    for (const Case& c : {
             Case{"  ", "", "名前を入れてください。"},
             Case{"a<b", "", bad},
             Case{"a|b" + std::string(300, 'x'), "", bad},
             Case{long_name, "", std::nullopt},
             Case{long_name + "x", "", "名前が長すぎます (255 文字まで)。"},
             Case{std::string(256, 'x').replace(0, 1, "漢"), "", "名前が長すぎます (255 文字まで)。"},
             Case{" notes ", "", "「notes」という文字スタイルは、もうあります。別の名前にしてください。"},
             Case{"NOTES", "Notes", std::nullopt},
             Case{"Fresh", "", std::nullopt},
         }) {
        EXPECT_EQ(ts::name_problem(*doc, c.name, c.ignore), c.problem) << c.name.substr(0, 20);
    }
}

TEST(TextStyleCorpus, StylesOfRealDrawings) {
    purge::install_purge();
    PELMIO_REQUIRE_CORPUS();
    // Only Arial is offered, so the label of "Arial Black" must carry the note about a missing
    // font.
    const std::vector<FontChoice> choices = ts::installed_fonts({{{"arial.ttf", "Arial", "Regular", 400}}});

    auto fonts = corpus("text_fonts.dxf");
    const std::vector<StyleRow> font_rows = ts::style_rows(*fonts, choices);
    EXPECT_EQ(row_named(font_rows, "ARIAL").font_label, "Arial");
    EXPECT_EQ(row_named(font_rows, "Arial Black").font_label, "ariblk.ttf (この PC に無い書体)");
    EXPECT_EQ(row_named(font_rows, "Standard").font_label, "txt (SHX)");
    EXPECT_TRUE(row_named(font_rows, "Standard").is_current);
    std::size_t counted = 0;
    for (const StyleRow& r : font_rows) counted += r.count;
    // The counts of the rows add up to the number of text entities, so no text is lost or counted
    // twice.
    EXPECT_EQ(counted, ts::iter_text_entities(*fonts).size());

    // Standard by family only, and a shape-file entry without a name.
    auto text = corpus("text.dxf");
    const std::vector<std::string> names = ts::style_names(*text);
    EXPECT_EQ(names.front(), "Standard");
    EXPECT_EQ(std::count(names.begin(), names.end(), std::string()), 0);
    const std::vector<StyleRow> text_rows = ts::style_rows(*text, choices);
    EXPECT_EQ(row_named(text_rows, "Standard").font_label, "Arial");
    EXPECT_TRUE(row_named(text_rows, "Simplex_100").is_current);
    EXPECT_TRUE(row_named(text_rows, "Simplex_2.5").is_shx);

    // Set up by the library: the sample style is the header's, yet new texts go to Standard.
    auto frame = corpus("mtext_text_frame.dxf");
    EXPECT_TRUE(ts::is_setup_default(*frame));
    EXPECT_EQ(ts::draw_style(*frame), std::nullopt);
    const std::vector<StyleRow> frame_rows = ts::style_rows(*frame, choices);
    EXPECT_FALSE(row_named(frame_rows, "OpenSans").is_current);
    EXPECT_TRUE(row_named(frame_rows, "OpenSansCondensed-Light").in_use); // $DIMTXSTY
    EXPECT_EQ(ts::header_text(*frame, "$TEXTSTYLE"), std::optional<std::string>("OpenSans"));
}

} // namespace
} // namespace pelmio
