/*
 * Exercises the named rows of a drawing's tables: how names are folded into keys and compared,
 * which names are accepted, and how rows are added, looked up, detached, renamed and removed.
 * Several tests keep the RowPtr they were given, so a later lookup is checked for the same row and
 * not merely for an equal name. The last two look at the attributes new rows start with, and one
 * of them sends a changed view through write_string and read_bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/errors.h"

using namespace pelmio::dxf;

TEST(NameKey, FoldsCaseFully) {
    struct Case { const char* a; const char* b; bool same; };
    // Full folding is needed: ß becomes the two letters ss, and the final ς of σίσυφος must meet
    // the Σ of the capitals, which lower-casing letter by letter would miss. The last pair holds
    // lone surrogates in three-byte form, differing in their final byte, so the keys must differ
    // too.
    for (const Case& c : {Case{"Wall", "WALL", true}, Case{"Straße", "STRASSE", true}, Case{"ΣΊΣΥΦΟΣ", "σίσυφος", true},
                          Case{"壁", "壁", true}, Case{"ＡＢＣ", "ａｂｃ", true}, Case{"Wall", "Wal", false},
                          Case{"a\xed\xb2\x80", "A\xed\xb2\x81", false}}) {
        EXPECT_EQ(name_key(c.a) == name_key(c.b), c.same) << c.a << " / " << c.b;
    }
}

TEST(NameKey, ComparingTwoNamesAgreesWithTheirKeys) {
    // The comparison skips building keys for ASCII names; it must still say
    // what the full keys say, also where a non-ASCII letter folds to ASCII.
    const char* names[] = {"Wall", "WALL", "wal", "", "DIMSTYLE", "dimstyle", "DimStyle ", "Straße", "STRASSE",
                           "\xe2\x84\xaa", "k", "K", "\xc5\xbf", "s", "S", "壁", "[", "{", "@", "`", "a\xed\xb2\x80"};
    // The signs [ and { differ by the bit 0x20 alone, as do @ and `, just like the two cases of a
    // letter; a shortcut that masked that bit without checking for letters would call them equal.
    for (const char* a : names)
        for (const char* b : names)
            EXPECT_EQ(same_name_key(a, b), name_key(a) == name_key(b)) << a << " / " << b;
}

TEST(TableName, RefusesReservedCharactersAndOverlongNames) {
    for (const char* bad : {"a<b", "a>b", "a/b", "a\\b", "a\"b", "a:b", "a;b", "a?b", "a*b", "a|b", "a=b", "a`b", "a\tb"}) {
        EXPECT_FALSE(is_valid_table_name(bad)) << bad;
    }
    EXPECT_TRUE(is_valid_table_name("壁-1 (既存)"));
    // The limit counts characters, not bytes: 255 times 壁 takes 765 bytes in UTF-8 and passes,
    // while one more x makes 256 characters and is refused.
    std::string long_name;
    for (int i = 0; i < 255; ++i) long_name += "壁";
    EXPECT_TRUE(is_valid_table_name(long_name));
    EXPECT_FALSE(is_valid_table_name(long_name + "x"));
}

TEST(Table, LooksUpIgnoringCaseAndKeepsTheSpelling) {
    auto doc = new_document(R2010);
    Table& layers = doc->layers();
    layers.add("WALL");
    EXPECT_TRUE(layers.has("wall"));
    EXPECT_EQ(layers.get("wall")->name(), "WALL");
    EXPECT_THROW(layers.add("Wall"), DxfTableNameError);
    EXPECT_THROW(layers.add("bad|name"), DxfTableNameError);
    EXPECT_THROW(layers.get("nothing"), DxfKeyError);
    EXPECT_EQ(layers.find("nothing"), nullptr);
}

TEST(Table, DetachedRowComesBackUnderItsHandle) {
    auto doc = new_document(R2010);
    RowPtr row = doc->layers().add("DOORS");
    // Noted before the row leaves, because take clears it from the entity database as well as from
    // the table while the row stays alive. add_row must file it under this same handle again;
    // remove, in contrast, ends the row's life although the test still holds its pointer.
    const Handle h = row->handle_value();
    RowPtr taken = doc->layers().take("doors");
    EXPECT_EQ(taken, row);
    EXPECT_TRUE(row->is_alive());
    EXPECT_FALSE(doc->layers().has("DOORS"));
    EXPECT_FALSE(doc->entitydb().contains(h));
    doc->layers().add_row(row);
    EXPECT_EQ(row->handle_value(), h);
    EXPECT_EQ(doc->entitydb().get(h), row);
    EXPECT_EQ(doc->layers().get("Doors"), row);
    doc->layers().remove("DOORS");
    EXPECT_FALSE(row->is_alive());
}

TEST(Table, UnnamedRowsAreAllowed) {
    auto doc = new_document(R2010);
    RowPtr a = doc->appids().add("");
    RowPtr b = doc->appids().add("");
    EXPECT_NE(a, b);
    // Two empty names do not clash, and neither row is found by asking for the empty name.
    EXPECT_FALSE(doc->appids().has(""));
}

TEST(Table, RenameRefilesTheSameRow) {
    auto doc = new_document(R2010);
    RowPtr row = doc->views().add("正面");
    const Handle h = row->handle_value();
    EXPECT_EQ(doc->views().rename("正面", "Front"), "正面");
    EXPECT_EQ(doc->views().get("front"), row);
    EXPECT_EQ(row->handle_value(), h);
    EXPECT_FALSE(doc->views().has("正面"));
    // The new key equals the old one, so the row must not count as a clash with itself; what comes
    // back is the former spelling.
    EXPECT_EQ(doc->views().rename("FRONT", "FRONT"), "Front"); // letter case alone
    EXPECT_EQ(row->name(), "FRONT");

    doc->views().add("Top");
    EXPECT_THROW(doc->views().rename("Front", "top"), DxfTableNameError);
    EXPECT_THROW(doc->views().rename("Front", "a*b"), DxfTableNameError);
    EXPECT_THROW(doc->views().rename("Front", ""), DxfTableNameError);
    EXPECT_THROW(doc->views().rename("Side", "Back"), DxfKeyError);
    EXPECT_THROW(doc->block_records().rename("*Model_Space", "X"), DxfTypeError);
    // The refused renames must leave the row as it was.
    EXPECT_EQ(row->name(), "FRONT");

    // undo gives back a name another program wrote; only a clash is refused then
    EXPECT_EQ(doc->views().rename("Front", "正面:旧", false), "FRONT");
    EXPECT_EQ(doc->views().get("正面:旧"), row);
    // Passing false lets a colon through, yet TOP still meets Top by key, and an empty name is
    // refused as before.
    EXPECT_THROW(doc->views().rename("正面:旧", "TOP", false), DxfTableNameError);
    EXPECT_THROW(doc->views().rename("正面:旧", "", false), DxfTableNameError);
}

TEST(Table, NewViewIsWrittenWithItsDefaults) {
    auto doc = new_document(R2010);
    RowPtr view = doc->views().add("Plan");
    struct Case { const char* name; DxfValue value; };
    for (const Case& c : {Case{"flags", std::int64_t{0}}, Case{"height", 1.0}, Case{"width", 1.0},
                          Case{"center", Vec3{0, 0, 0}}, Case{"direction", Vec3{0, 0, 1}}, Case{"target", Vec3{0, 0, 0}},
                          Case{"view_twist", 0.0}, Case{"ucs", std::int64_t{0}}}) {
        ASSERT_TRUE(view->has(c.name)) << c.name;
        EXPECT_EQ(*view->get(c.name), c.value) << c.name;
    }
    view->set("center", Vec3{100, 50, 0});
    view->set("width", 40.0);
    view->set("height", 30.0);
    view->set("view_twist", 15.0);
    view->set("flags", std::int64_t{1});

    auto back = read_bytes(write_string(*doc));
    RowPtr read = back->views().get("plan");
    EXPECT_EQ(std::get<Vec3>(*read->get("center")).x, 100.0);
    EXPECT_EQ(std::get<Vec3>(*read->get("center")).y, 50.0);
    EXPECT_EQ(*read->get("direction"), DxfValue(Vec3{0, 0, 1}));
    EXPECT_EQ(*read->get("width"), DxfValue(40.0));
    EXPECT_EQ(*read->get("height"), DxfValue(30.0));
    EXPECT_EQ(*read->get("view_twist"), DxfValue(15.0));
    EXPECT_EQ(*read->get("flags"), DxfValue(std::int64_t{1}));
    EXPECT_EQ(*read->get("ucs"), DxfValue(std::int64_t{0}));

    // the tags of a VIEW row as written, in file order
    std::vector<int> codes;
    for (const Tag& t : export_tags(*view, R2010)) codes.push_back(t.code);
    std::vector<int> wanted = {2, 70, 40, 10, 41, 11, 12, 42, 43, 44, 50, 71, 281, 72};
    // A point is one tag, so its y and z codes do not appear in the list. The run must be
    // unbroken: a swapped or extra code inside it fails the search, while tags before and after it
    // are left free.
    auto at = std::search(codes.begin(), codes.end(), wanted.begin(), wanted.end());
    EXPECT_NE(at, codes.end());
    // R12 has no render mode or UCS flag
    for (const Tag& t : export_tags(*view, R12)) {
        EXPECT_NE(t.code, 72);
        EXPECT_NE(t.code, 281);
    }
}

TEST(Table, NewUcsHasItsAxes) {
    auto doc = new_document(R2010);
    RowPtr ucs = doc->ucs().add("Tilted");
    EXPECT_EQ(*ucs->get("xaxis"), DxfValue(Vec3{1, 0, 0}));
    EXPECT_EQ(*ucs->get("yaxis"), DxfValue(Vec3{0, 1, 0}));
    EXPECT_EQ(*ucs->get("origin"), DxfValue(Vec3{0, 0, 0}));
}
