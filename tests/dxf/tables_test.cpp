#include <gtest/gtest.h>

#include "dxf/document.h"
#include "dxf/errors.h"

using namespace pelmio::dxf;

TEST(NameKey, FoldsCaseFully) {
    struct Case { const char* a; const char* b; bool same; };
    for (const Case& c : {Case{"Wall", "WALL", true}, Case{"Straße", "STRASSE", true}, Case{"ΣΊΣΥΦΟΣ", "σίσυφος", true},
                          Case{"壁", "壁", true}, Case{"ＡＢＣ", "ａｂｃ", true}, Case{"Wall", "Wal", false},
                          Case{"a\xed\xb2\x80", "A\xed\xb2\x81", false}}) {
        EXPECT_EQ(name_key(c.a) == name_key(c.b), c.same) << c.a << " / " << c.b;
    }
}

TEST(TableName, RefusesReservedCharactersAndOverlongNames) {
    for (const char* bad : {"a<b", "a>b", "a/b", "a\\b", "a\"b", "a:b", "a;b", "a?b", "a*b", "a|b", "a=b", "a`b", "a\tb"}) {
        EXPECT_FALSE(is_valid_table_name(bad)) << bad;
    }
    EXPECT_TRUE(is_valid_table_name("壁-1 (既存)"));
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
    EXPECT_FALSE(doc->appids().has(""));
}
