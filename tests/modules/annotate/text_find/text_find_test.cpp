/*
 * Checks finding and replacing text, from single strings up to whole drawings. The engine tests
 * split a stored string into tokens, match against what the screen shows and write the replacement
 * back around the format codes. The scan test looks at how layers, attributes and block references
 * decide a hit's status. The plan test turns hits into proposed new strings or reasons for
 * refusal, and changes entities between calls because plan reads them afresh.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dxf/dimensions/dim_factories.h"
#include "dxf/document/blocks.h"
#include "dxf/document/document.h"
#include "dxf/document/tables.h"
#include "dxf/entities/factories.h"
#include "dxf/io/tags.h"
#include "dxf/named/table_rows.h"
#include "modules/annotate/text_find/text_find.h"

using namespace pelmio;
using namespace pelmio::text_find;

namespace {

Query q(std::string text, bool match_case = false, bool fold_width = false) {
    return Query{std::move(text), match_case, fold_width};
}

} // namespace

// One row per case: the stored string and its format, the query, and either the
// expected number of matches or (with a replacement) the new stored string.
TEST(TextFindEngine, FindsAndReplacesByWhatTheScreenShows) {
    struct Case {
        const char* what;
        std::string_view fmt;
        const char* raw;
        Query query;
        int matches;
        // Null in rows that only count. A row that sets it must set expected too, which is
        // compared without a null check.
        const char* replacement = nullptr;
        const char* expected = nullptr;
    };
    // The replacement goes in where the match begins and codes inside the match are kept after it:
    // with BC replaced by X, AB\LCD becomes AX\LD. It is escaped for the format, so a caret is
    // stored as caret and space, and braces and backslashes gain a backslash in MTEXT. A character
    // that folds to two, such as ß to ss, matches whole or not at all.
    const Case cases[] = {
        {"voiced kana found by half-width with width folding", FMT_TEXT, "ガラス", q("ｶﾞ", false, true), 1},
        {"half width distinct without width folding", FMT_TEXT, "ガラス", q("ｶﾞ"), 0},
        {"base kana never cuts a voiced kana (folding)", FMT_TEXT, "ガ", q("カ", false, true), 0},
        {"base kana never cuts a voiced kana (no folding)", FMT_TEXT, "ガ", q("カ"), 0},
        {"full-width letters fold to ASCII", FMT_TEXT, "ＡＢＣ", q("abc", false, true), 1},
        {"ideographic space folds to a space", FMT_TEXT, "A\u3000B", q("a b", false, true), 1},
        {"ss finds sharp s", FMT_TEXT, "Straße", q("ss"), 1},
        {"s never cuts sharp s", FMT_TEXT, "ß", q("s"), 0},
        {"match case keeps letters apart", FMT_TEXT, "Wall", q("wall", true), 0},
        {"case folded by default", FMT_TEXT, "Wall", q("WALL"), 1},
        {"underline code inside a match", FMT_TEXT, "A%%uB", q("AB"), 1, "X", "X%%u"},
        {"degree sign as drawn", FMT_TEXT, "90%%d", q("90°"), 1},
        {"%%% is one percent sign", FMT_TEXT, "50%%%", q("50%"), 1, "60%", "60%"},
        {"%%nnn is one character", FMT_TEXT, "%%065B", q("AB"), 1},
        {"%% at the end is plain", FMT_TEXT, "5%%", q("5%%"), 1},
        {"mtext line break closes a run", FMT_MTEXT, "A\\PB", q("AB"), 0},
        {"mtext hard space", FMT_MTEXT, "a\\~b", q("a b"), 1},
        {"fraction never matched", FMT_MTEXT, "x\\S1/2;y", q("1/2"), 0},
        {"fraction never matched in part", FMT_MTEXT, "x\\S1/2;y", q("1"), 0},
        {"codes inside a match follow the replacement", FMT_MTEXT, "AB\\LCD", q("BC"), 1, "X", "AX\\LD"},
        {"font code survives", FMT_MTEXT, "{\\fArial|b0;AB}C", q("BC"), 1, "Z", "{\\fArial|b0;AZ}"},
        {"escaped brace is a character", FMT_MTEXT, "a\\{b", q("a{b"), 1},
        {"caret I is a tab read as a space", FMT_TEXT, "a^Ib", q("a b"), 1},
        {"caret J invisible in TEXT", FMT_TEXT, "a^Jb", q("ab"), 1},
        {"caret J breaks a line in MTEXT", FMT_MTEXT, "a^Jb", q("ab"), 0},
        {"caret space is a caret", FMT_TEXT, "a^ b", q("a^b"), 1},
        {"caret before a lower-case letter is drawn as typed", FMT_TEXT, "^a", q("^a"), 1},
        {"caret at the end is plain", FMT_TEXT, "a^", q("a^"), 1},
        {"backslash codes are plain in TEXT", FMT_TEXT, "a\\Pb", q("a\\Pb"), 1},
        {"unterminated parameter code is plain", FMT_MTEXT, "\\fArial", q("fArial"), 1},
        {"line feed in a replacement writes a space", FMT_TEXT, "ab", q("b"), 1, "c\r\nd", "ac d"},
        {"caret in a replacement", FMT_TEXT, "ab", q("b"), 1, "^", "a^ "},
        {"brace and backslash in an MTEXT replacement", FMT_MTEXT, "ab", q("b"), 1, "{\\}", "a\\{\\\\\\}"},
        {"typed %%d passes unchanged", FMT_TEXT, "ab", q("b"), 1, "%%d", "a%%d"},
        {"placeholder is a break in a dimension", FMT_DIM, "<>mm", q(">m"), 0},
        {"override around a placeholder", FMT_DIM, "<>mm", q("mm"), 1, "cm", "<>cm"},
        {"matches never overlap", FMT_TEXT, "aaa", q("aa"), 1, "b", "ba"},
        {"empty query finds nothing", FMT_TEXT, "abc", q(""), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(count(c.raw, c.fmt, c.query), c.matches);
        if (c.replacement) {
            const auto [out, n] = replace_all(c.raw, c.fmt, c.query, c.replacement);
            EXPECT_EQ(out, c.expected);
            EXPECT_EQ(n, c.matches);
        }
    }
}

TEST(TextFindEngine, TokensCoverTheStoredStringAndShowTheVisibleText) {
    struct Case {
        std::string_view fmt;
        const char* raw;
        const char* visible;
    };
    // A line break is shown as a slash between spaces and the fraction stored as 1#2 as 1/2.
    // Formatting codes vanish, %%c becomes Ø, a tab becomes a space, and a lone backslash stays as
    // text.
    for (const Case& c : {Case{FMT_MTEXT, "{\\H2.5x;A}\\PB\\S1#2;", "A / B1/2"}, Case{FMT_TEXT, "%%uφ%%c5^I", "φØ5 "},
                          Case{FMT_DIM, "<>mm\\X[]", "<>mm / []"}, Case{FMT_MTEXT, "\\", "\\"}}) {
        SCOPED_TRACE(c.raw);
        std::string joined;
        // Token offsets are positions in the stored string, so a gap or overlap between tokens
        // would make the joined string differ from it.
        for (const Token& t : tokenize(c.raw, c.fmt)) joined += std::string(c.raw).substr(t.start, t.end - t.start);
        EXPECT_EQ(joined, c.raw);
        EXPECT_EQ(visible_text(c.raw, c.fmt), c.visible);
    }
}

namespace {

struct Drawing {
    std::unique_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010);
    dxf::BlockLayout& msp() { return doc->modelspace(); }
    void layer(const char* name, bool locked, bool off) {
        dxf::Layer l(doc->layers().add(name));
        if (locked) l.lock();
        if (off) l.off();
    }
};

// Looks a hit up by its entity, so the tests don't depend on the order scan returns. The pointer
// leads into the given vector and must not outlive it; null means no hit.
const Hit* hit_of(const std::vector<Hit>& hits, const EntityPtr& e) {
    for (const Hit& h : hits)
        if (h.entity == e) return &h;
    return nullptr;
}

} // namespace

TEST(TextFindScan, StatusesFollowLayersAttributesAndDimensions) {
    Drawing d;
    d.layer("LOCKED", true, false);
    d.layer("OFF", false, true);
    d.layer("BOTH", true, true);
    EntityPtr plain = dxf::add_text(d.msp(), "壁A");
    EntityPtr locked = dxf::add_text(d.msp(), "壁B", {{"layer", std::string("LOCKED")}});
    EntityPtr off = dxf::add_mtext(d.msp(), "壁C", {{"layer", std::string("OFF")}});
    EntityPtr both = dxf::add_text(d.msp(), "壁D", {{"layer", std::string("BOTH")}});
    d.doc->blocks().new_block("B");
    EntityPtr ref = dxf::add_blockref(d.msp(), "B", {}, {{"layer", std::string("LOCKED")}});
    // The attribute is given no layer of its own here; its locked status comes from the block
    // reference it belongs to.
    EntityPtr att_on_locked_ref = dxf::add_attrib(*ref, "T", "壁E", {});
    EntityPtr ref2 = dxf::add_blockref(d.msp(), "B", {});
    // Flag 1 makes the attribute invisible, which counts as hidden although no layer is switched
    // off for it.
    EntityPtr invisible = dxf::add_attrib(*ref2, "T", "壁F", {}, {{"flags", std::int64_t{1}}});
    EntityPtr multiline = dxf::add_attrib(*ref2, "M", "壁G", {});
    // The embedded object after tag 101 carries the multi-line text, and the display string
    // checked below comes from there, not from the attribute's own value.
    multiline->add_unknown_tag(2, dxf::Tag(101, "Embedded Object"));
    multiline->add_unknown_tag(2, dxf::Tag(1, "壁G\\P二行目"));
    EntityPtr shown_dim = dxf::add_linear_dim(d.msp(), {0, 5, 0}, {0, 0, 0}, {10, 0, 0}).dimension();
    shown_dim->set("text", std::string(" <> "));
    dxf::add_text(d.msp(), "別");

    const std::vector<Hit> hits = scan(d.doc.get(), q("壁"));
    // The dimension and the last text hold no 壁, so seven entities remain. The multi-line
    // attribute gives one hit though 壁G is stored twice.
    ASSERT_EQ(hits.size(), 7u);
    struct Expect {
        EntityPtr e;
        std::string_view status;
        std::string_view kind;
    };
    for (const Expect& x : {Expect{plain, STATUS_OK, KIND_TEXT}, Expect{locked, STATUS_LOCKED, KIND_TEXT},
                            Expect{off, STATUS_HIDDEN, KIND_MTEXT}, Expect{both, STATUS_LOCKED, KIND_TEXT},
                            Expect{att_on_locked_ref, STATUS_LOCKED, KIND_ATTRIB},
                            Expect{invisible, STATUS_HIDDEN, KIND_ATTRIB},
                            Expect{multiline, STATUS_MULTILINE_ATTRIB, KIND_ATTRIB}}) {
        const Hit* h = hit_of(hits, x.e);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->status, x.status) << h->display;
        EXPECT_EQ(h->kind, x.kind);
    }
    EXPECT_EQ(hit_of(hits, multiline)->display, "壁G / 二行目");
    EXPECT_EQ(hit_of(hits, att_on_locked_ref)->owner, ref);
    EXPECT_EQ(hit_of(hits, att_on_locked_ref)->kind_label(), "ブロックの属性");

    // A shown-layer test replaces the table's off state; locked still wins.
    const ShownTest shown = [](std::string_view layer) { return layer != "0"; };
    const std::vector<Hit> by_panel = scan(d.doc.get(), q("壁"), nullptr, &shown);
    EXPECT_EQ(hit_of(by_panel, plain)->status, STATUS_HIDDEN);
    EXPECT_EQ(hit_of(by_panel, off)->status, STATUS_OK);
    EXPECT_EQ(hit_of(by_panel, both)->status, STATUS_LOCKED);

    // An empty selection finds nothing; it never falls back to the model space.
    const std::vector<EntityPtr> none;
    EXPECT_TRUE(scan(d.doc.get(), q("壁"), &none).empty());
    EXPECT_TRUE(scan(d.doc.get(), q("")).empty());
    EXPECT_TRUE(scan(nullptr, q("壁")).empty());
}

TEST(TextFindPlan, RefusalsAndDimensionBlockTexts) {
    Drawing d;
    EntityPtr text = dxf::add_text(d.msp(), "AB");
    EntityPtr dim = dxf::add_linear_dim(d.msp(), {0, 5, 0}, {0, 0, 0}, {1500, 0, 0}).dimension();
    dxf::BlockLayoutPtr geo = d.doc->blocks().new_block("DIMGEO");
    EntityPtr shown = dxf::add_text(*geo, "1500mm");
    // The block holds the text as drawn, so a change to the dimension's override must be carried
    // into it as well.
    dim->set("geometry", std::string("DIMGEO"));
    dim->set("text", std::string("<>mm"));

    std::vector<Hit> hits = scan(d.doc.get(), q("mm"));
    ASSERT_EQ(hits.size(), 1u);
    // The stored <>mm is laid over the drawn 1500mm: the placeholder stands for 1500, so the plan
    // turns <>mm into <>cm and 1500mm into 1500cm together.
    auto [dim_plan, why] = plan(hits[0], q("mm"), "cm");
    ASSERT_TRUE(dim_plan) << why;
    EXPECT_EQ(dim_plan->new_raw, "<>cm");
    ASSERT_EQ(dim_plan->block_updates.size(), 1u);
    EXPECT_EQ(dim_plan->block_updates[0].first, shown);
    EXPECT_EQ(dim_plan->block_updates[0].second, "1500cm");
    // A replacement that would itself read as a placeholder is refused.
    EXPECT_EQ(plan(hits[0], q("mm"), "<>").second, REASON_DIM_PLACEHOLDER);
    EXPECT_EQ(plan(hits[0], q("mm"), "[]").second, REASON_DIM_PLACEHOLDER);

    dim->set("text", std::string("<>mm<>"));
    // With a second placeholder after mm, the drawn 1500mm no longer fits the stored text, so no
    // new block text can be worked out.
    EXPECT_EQ(plan(scan(d.doc.get(), q("mm"))[0], q("mm"), "cm").second, REASON_DIM_UNMAPPED);
    dim->set("text", std::string("<>mm"));
    shown->set("text", std::string("1500"));
    // The override is back to <>mm, but now the drawn text has no mm to replace.
    EXPECT_EQ(plan(hits[0], q("mm"), "cm").second, REASON_DIM_UNMAPPED);

    std::vector<Hit> text_hits = scan(d.doc.get(), q("AB"));
    ASSERT_EQ(text_hits.size(), 1u);
    // Spaces alone count as empty when they would be all that is left of the text.
    EXPECT_EQ(plan(text_hits[0], q("AB"), "  ").second, REASON_EMPTY);
    text->set("text", std::string("CD"));
    // The hit was found on AB, but plan goes by the entity's present text, CD.
    EXPECT_EQ(plan(text_hits[0], q("AB"), "X").second, REASON_NO_MATCH);
    Hit locked = text_hits[0];
    locked.status = std::string(STATUS_LOCKED);
    // The text is still CD here, so this also shows that the status is looked at before the match;
    // the status itself serves as the reason.
    EXPECT_EQ(plan(locked, q("AB"), "X").second, STATUS_LOCKED);
    d.msp().delete_entity(text);
    // The deletion comes last because the checks above need the entity in the drawing; the old hit
    // still refers to it and is refused.
    EXPECT_EQ(plan(text_hits[0], q("AB"), "X").second, REASON_GONE);
}
