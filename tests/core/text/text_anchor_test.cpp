/*
 * Exercises the placement of TEXT and MTEXT entities by one of nine anchor keys such as TL or MC.
 * text_attribs measures a text and yields the attributes that put its anchor on a point; add_text
 * turns them into an entity, and outline, start_point, anchor_of and anchor_point read the
 * placement back from it. When new content changes the width, sync_insert moves the derived insert
 * and returns the old one, which restore_insert takes to undo the step. Measuring fills a shared
 * face cache, so the test that counts its entries clears it first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "core/history/command_history.h"
#include "core/commands/text_commands.h"
#include "core/text/text_anchor.h"
#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "dxf/draw/text_params.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "dxf/text/face_cache.h"
#include "tests/core/core_fixtures.h"
#include "tests/corpus_dir.h"

namespace pelmio {
namespace {

using dxf::Vec2;
using dxf::Vec3;

using testing::new_drawing;

Vec3 point_of(const dxf::DxfAttribs& attribs, const char* name) { return std::get<Vec3>(attribs.at(name)); }

// Dereferences the result of get() unchecked, so the entity must carry the attribute, and as a
// Vec3.
Vec3 stored(const dxf::Entity& e, const char* name) { return std::get<Vec3>(*e.get(name)); }

/// A TEXT anchored by its alignment point as text_attribs places it.
dxf::EntityPtr anchored_text(dxf::Document& doc, const std::string& text, const char* key, Vec2 at, double height = 2.5) {
    // The height passed here serves the measuring and does not come back in the result, so it has
    // to be set on the attributes separately.
    dxf::DxfAttribs attribs = text_anchor::text_attribs(doc, text, height, 0.0, key, at);
    attribs["height"] = height;
    return dxf::add_text(doc.modelspace(), text, attribs);
}

TEST(TextAnchor, KeysNormaliseToTheNineOrTheDefaultOfTheKind) {
    struct Case {
        std::optional<std::string> key;
        bool mtext;
        const char* expected;
    };
    for (const Case& c : {Case{" mc ", false, "MC"}, Case{"tr", true, "TR"}, Case{"XX", false, "BL"},
                          Case{"XX", true, "TL"}, Case{"", false, "BL"}, Case{std::nullopt, true, "TL"},
                          Case{std::nullopt, false, "BL"}}) {
        // The view borrows c.key, which outlives the call. An absent key stays nullopt instead of
        // turning into an empty string, so both ways of reaching the default are tried.
        const std::optional<std::string_view> key = c.key ? std::optional<std::string_view>(*c.key) : std::nullopt;
        EXPECT_EQ(text_anchor::normalize(key, c.mtext), c.expected) << c.key.value_or("(absent)");
    }
    EXPECT_EQ(text_anchor::label("mc", false), "中央");
    EXPECT_EQ(text_anchor::label("nonsense", true), "左上");
    // The default depends on the kind: TL for MTEXT, BL for TEXT. The same key therefore gives
    // opposite answers in these two lines.
    EXPECT_TRUE(text_anchor::is_default("tl", true));
    EXPECT_FALSE(text_anchor::is_default("TL", false));
}

TEST(TextAnchor, PlacementAttributesFollowTheDxfDefinition) {
    auto doc = new_drawing();
    const dxf::DxfAttribs bl = text_anchor::text_attribs(*doc, "ABC", 2.5, 0.0, "BL", {10, 20});
    // Bottom left is how DXF places a TEXT that has no alignment, so insert alone is enough. MC
    // and BR below also need align_point, halign and valign.
    EXPECT_EQ(bl.size(), 1u);
    EXPECT_EQ(point_of(bl, "insert"), (Vec3{10, 20, 0}));

    // Blank text has no width to shift by, so insert falls on the clicked point itself, while the
    // centre and middle codes are still written and take effect once content arrives.
    const dxf::DxfAttribs blank = text_anchor::text_attribs(*doc, "   ", 2.5, 0.0, "MC", {10, 20});
    EXPECT_EQ(point_of(blank, "insert"), (Vec3{10, 20, 0}));
    EXPECT_EQ(point_of(blank, "align_point"), (Vec3{10, 20, 0}));
    EXPECT_EQ(std::get<std::int64_t>(blank.at("halign")), 1);
    EXPECT_EQ(std::get<std::int64_t>(blank.at("valign")), 2);

    const dxf::DxfAttribs br = text_anchor::text_attribs(*doc, "ABC", 2.5, 0.0, "BR", {10, 20});
    // align_point keeps the clicked point and insert moves left by the advance of the text. The
    // baseline is the anchor row here (valign 0), so y stays at 20.
    EXPECT_LT(point_of(br, "insert").x, 10.0 - 1.0);
    EXPECT_NEAR(point_of(br, "insert").y, 20.0, 1e-9);
    EXPECT_EQ(point_of(br, "align_point"), (Vec3{10, 20, 0}));
    EXPECT_EQ(std::get<std::int64_t>(br.at("halign")), 2);
    EXPECT_EQ(std::get<std::int64_t>(br.at("valign")), 0);

    // TL is the default attachment of MTEXT and needs no code of its own. The attachment points
    // count row by row from 1 at the top left, which makes BR number 9.
    const dxf::DxfAttribs tl = text_anchor::mtext_attribs("TL", {1, 2});
    EXPECT_EQ(tl.size(), 1u);
    const dxf::DxfAttribs mbr = text_anchor::mtext_attribs("BR", {1, 2});
    EXPECT_EQ(std::get<std::int64_t>(mbr.at("attachment_point")), 9);
}

TEST(TextAnchor, AnchoredTextIsDrawnWithItsAnchorOnTheClickedPoint) {
    auto doc = new_drawing();
    for (const text_anchor::Anchor& a : text_anchor::ANCHORS) {
        // The temporary string lives until the call returns, so the pointer taken from it stays
        // valid throughout.
        const dxf::EntityPtr text = anchored_text(*doc, "Agy漢", std::string(a.key).c_str(), {100, 50});
        const std::vector<Vec2> box = text_anchor::outline(*text);
        // Has to be an ASSERT, since the corners are indexed below.
        ASSERT_EQ(box.size(), 4u) << a.key;
        // The box runs from the descender to the glyph tops; the left, centre
        // or right of its advance and the baseline lie on the clicked point.
        const Vec2 start = *text_anchor::start_point(*text);
        EXPECT_NEAR(start.x, stored(*text, "insert").x, 1e-9) << a.key;
        const double advance = box[1].x - box[0].x;
        // The start lies left of the click by none, half or all of the advance. With an advance of
        // 8, halign 0, 1 and 2 expect 100, 96 and 92, give or take 2 % of the advance.
        const double expected_x = 100.0 - (a.halign == 0 ? 0.0 : a.halign == 1 ? advance / 2 : advance);
        EXPECT_NEAR(start.x, expected_x, advance * 0.02) << a.key;
        EXPECT_EQ(text_anchor::anchor_of(*text), std::optional<std::string>(a.key));
        EXPECT_EQ(*text_anchor::anchor_point(*text), (Vec2{100, 50})) << a.key;
    }
}

TEST(TextAnchor, OutlineOfBlankTextIsEmptyAndTwoLineMtextSpansTwoLines) {
    auto doc = new_drawing();
    dxf::BlockLayout& msp = doc->modelspace();
    for (const char* blank : {"", "   "}) {
        // Blank content gives an empty vector, not a box without width, so callers must check the
        // size before they index a corner.
        EXPECT_TRUE(text_anchor::outline(*dxf::add_text(msp, blank, {{"height", 2.5}})).empty()) << '"' << blank << '"';
        EXPECT_TRUE(text_anchor::outline(*dxf::add_mtext(msp, blank, {{"char_height", 2.5}})).empty());
    }
    const dxf::EntityPtr one = dxf::add_mtext(msp, "several words on a line", {{"char_height", 2.5}});
    const dxf::EntityPtr two = dxf::add_mtext(msp, "several words\\Pon two lines", {{"char_height", 2.5}});
    // Corners run from the lower left anticlockwise: 0 to 1 is the width, 0 to 3 the height.
    const auto height = [](const std::vector<Vec2>& box) { return box[3].y - box[0].y; };
    const std::vector<Vec2> b1 = text_anchor::outline(*one), b2 = text_anchor::outline(*two);
    ASSERT_EQ(b1.size(), 4u);
    ASSERT_EQ(b2.size(), 4u);
    // The bounds leave room for line spacing: a one-line box 3 units tall lets the two-line box be
    // between 5.4 and 9.
    EXPECT_GT(height(b2), height(b1) * 1.8);
    EXPECT_LT(height(b2), height(b1) * 3.0);
}

TEST(TextAnchor, AttributeDefinitionsAreOutlinedByTheirTag) {
    auto doc = new_drawing();
    dxf::EntityPtr attdef = doc->new_entity("ATTDEF");
    attdef->set("tag", std::string("ROOM_NUMBER"));
    // The default value is a single character, so a box wider than 12.5, five text heights, can
    // come only from the tag.
    attdef->set("text", std::string("1"));
    attdef->set("height", 2.5);
    const std::vector<Vec2> box = text_anchor::outline(*attdef);
    ASSERT_EQ(box.size(), 4u);
    EXPECT_GT(box[1].x - box[0].x, 2.5 * 5); // eleven characters, not one
}

TEST(TextAnchor, SyncInsertLeavesTextsItDoesNotOwnUntouched) {
    auto doc = new_drawing();
    dxf::BlockLayout& msp = doc->modelspace();
    const auto text_with = [&](const dxf::DxfAttribs& extra) {
        // This insert does not fit the alignment point (50, 50) used below, so an unwanted
        // recalculation would show as a changed value.
        dxf::DxfAttribs attribs{{"insert", Vec3{1, 2, 0}}, {"height", 2.5}};
        for (const auto& [k, v] : extra) attribs[k] = v;
        return dxf::add_text(msp, "ABC", attribs);
    };
    const Vec3 align{50, 50, 0};
    struct Case {
        const char* what;
        dxf::EntityPtr e;
    };
    // Aligned (3) and fit (5) texts are defined by both of their points, so insert is real data
    // there and must not be derived again. An MTEXT has no second point at all: its insert is the
    // anchor.
    for (const Case& c : {
             Case{"aligned", text_with({{"halign", std::int64_t{3}}, {"align_point", align}})},
             Case{"fit", text_with({{"halign", std::int64_t{5}}, {"align_point", align}})},
             Case{"without alignment", text_with({})},
             Case{"mirrored", text_with({{"halign", std::int64_t{2}}, {"align_point", align},
                                         {"text_generation_flag", std::int64_t{2}}})},
             Case{"tilted extrusion", text_with({{"halign", std::int64_t{2}}, {"align_point", align},
                                                 {"extrusion", Vec3{0, 0.6, 0.8}}})},
             Case{"mtext", dxf::add_mtext(msp, "ABC", {{"insert", Vec3{1, 2, 0}}, {"attachment_point", std::int64_t{9}}})},
         }) {
        // nullopt reports that nothing was written, which the stored insert then confirms.
        EXPECT_EQ(text_anchor::sync_insert(*c.e), std::nullopt) << c.what;
        EXPECT_EQ(stored(*c.e, "insert"), (Vec3{1, 2, 0})) << c.what;
    }
    const dxf::EntityPtr right = text_with({{"halign", std::int64_t{2}}, {"align_point", align}});
    // Restoring nullopt does nothing, so a caller can pass back whatever sync_insert returned
    // without looking at it.
    text_anchor::restore_insert(*right, std::nullopt);
    EXPECT_EQ(stored(*right, "insert"), (Vec3{1, 2, 0}));
    // The result is the insert from before the write, which is all that restore_insert needs.
    const std::optional<Vec3> old = text_anchor::sync_insert(*right);
    EXPECT_EQ(old, (Vec3{1, 2, 0}));
    EXPECT_NE(stored(*right, "insert"), (Vec3{1, 2, 0}));
    EXPECT_EQ(text_anchor::sync_insert(*right), std::nullopt); // already in step
    text_anchor::restore_insert(*right, old);
    EXPECT_EQ(stored(*right, "insert"), (Vec3{1, 2, 0}));
}

TEST(TextAnchor, TextsSeenFromBelowAreMeasuredButTheirInsertStays) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = dxf::read_file(test::corpus_file("dxf/text_negative_extrusion.dxf"));
    std::size_t anchored = 0;
    for (const dxf::EntityPtr& e : doc->modelspace()) {
        if (e->dxftype() != "TEXT") continue;
        EXPECT_EQ(text_anchor::outline(*e).size(), 4u) << e->handle();
        // Texts without a point anchor are still outlined above, but they prove nothing about
        // sync_insert and are not counted.
        if (!text_anchor::is_point_anchored(*e)) continue;
        ++anchored;
        const Vec3 before = stored(*e, "insert");
        EXPECT_EQ(text_anchor::sync_insert(*e), std::nullopt) << e->handle();
        EXPECT_EQ(stored(*e, "insert"), before) << e->handle();
    }
    // Without this count the test would also pass on a file that holds no anchored text.
    EXPECT_GT(anchored, 0u);
}

TEST(TextAnchor, AnchorOfTellsTheNineFromOtherAlignments) {
    auto doc = new_drawing();
    dxf::BlockLayout& msp = doc->modelspace();
    const Vec3 p{5, 5, 0};
    // The bottom row of the nine keys means the baseline (valign 0). True bottom alignment (valign
    // 1) and the "middle" alignment (halign 4) therefore match no key and give nullopt, not a near
    // neighbour.
    EXPECT_EQ(text_anchor::anchor_of(*dxf::add_text(msp, "x", {{"valign", std::int64_t{1}}, {"align_point", p}})),
              std::nullopt);
    EXPECT_EQ(text_anchor::anchor_of(*dxf::add_text(msp, "x", {{"halign", std::int64_t{4}}, {"align_point", p}})),
              std::nullopt);
    // Missing alignment attributes count as the default of the kind, BL for TEXT and TL for MTEXT.
    EXPECT_EQ(text_anchor::anchor_of(*dxf::add_text(msp, "x", {})), std::optional<std::string>("BL"));
    EXPECT_EQ(text_anchor::anchor_of(*dxf::add_mtext(msp, "x", {{"attachment_point", std::int64_t{5}}})),
              std::optional<std::string>("MC"));
    EXPECT_EQ(text_anchor::anchor_of(*dxf::add_mtext(msp, "x", {})), std::optional<std::string>("TL"));
    EXPECT_EQ(*text_anchor::anchor_point(*dxf::add_mtext(msp, "x", {{"insert", Vec3{7, 8, 0}}})), (Vec2{7, 8}));
}

TEST(TextAnchor, GhostOutlineIsAnOffsetFromTheAnchor) {
    auto doc = new_drawing();
    // No point is passed: corners are relative to an anchor at the origin, so adding a position to
    // each places the ghost there. With TR the box stretches to the left and its x values run from
    // below -2 to about 0.
    const std::vector<Vec2> tr = text_anchor::ghost_outline(*doc, "ABC", 2.5, 0.0, "TR", false);
    ASSERT_EQ(tr.size(), 4u);
    EXPECT_NEAR(tr[2].x, 0.0, 0.2); // upper right near the anchor
    EXPECT_LT(tr[0].x, -2.0);
    EXPECT_TRUE(text_anchor::ghost_outline(*doc, " ", 2.5, 0.0, "TR", false).empty());
    const std::vector<Vec2> mtext = text_anchor::ghost_outline(*doc, "ABC", 2.5, 0.0, "BL", true);
    ASSERT_EQ(mtext.size(), 4u);
    EXPECT_NEAR(mtext[0].x, 0.0, 1e-9);
}

TEST(TextAnchor, ChangingTheContentOfATopRightTextKeepsItsAlignmentPoint) {
    auto doc = new_drawing();
    const dxf::EntityPtr text = anchored_text(*doc, "AB", "TR", {100, 50});
    const Vec3 first_insert = stored(*text, "insert");
    CommandHistory history;
    // Going from two letters to six widens the text, and since the right end is fixed, the command
    // has to move the stored insert to the left.
    history.execute(std::make_shared<ChangeTextCommand>(text, "ABCDEF"));
    EXPECT_EQ(stored(*text, "align_point"), (Vec3{100, 50, 0}));
    const Vec3 moved = stored(*text, "insert");
    EXPECT_LT(moved.x, first_insert.x - 1.0);
    // Moving left is not enough: the stored insert must equal the start measured from the new
    // content.
    EXPECT_NEAR(moved.x, text_anchor::start_point(*text)->x, 1e-9);
    history.undo();
    // Exact equality, because undo puts the saved insert back and must not leave a rounding
    // difference.
    EXPECT_EQ(stored(*text, "insert"), first_insert);
}

// The cache keeps at most 256 faces. A request for one more empties it before the new face goes
// in, so the size climbs from 1 to 256 and then drops to 1.
TEST(TextAnchor, TheFaceCacheStartsAgainWithThe257thFont) {
    auto doc = new_drawing();
    // The cache is shared by the process, so faces loaded by earlier tests would upset the counts.
    dxf::face_cache().clear();
    dxf::BlockLayout& msp = doc->modelspace();
    for (int i = 0; i <= 256; ++i) {
        const std::string name = "FONT" + std::to_string(i);
        doc->styles().add(name)->set("font", "font" + std::to_string(i) + ".ttf");
        const dxf::EntityPtr text = dxf::add_text(msp, "A", {{"style", name}, {"height", 2.5}});
        // Called for its side effect: measuring loads the face of the style into the cache. The
        // outline itself is not needed.
        text_anchor::outline(*text);
        EXPECT_EQ(dxf::face_cache().size(), static_cast<std::size_t>(i == 256 ? 1 : i + 1)) << name;
    }
    dxf::StyleInfo last;
    // Setting the font file alone is enough to match the entry, as the styles above differ from
    // the defaults in nothing else that the lookup compares.
    last.font_file = "font256.ttf";
    EXPECT_TRUE(dxf::face_cache().contains(last));
}

} // namespace
} // namespace pelmio
