// The built-in symbol set as the panel lists, groups and searches it.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "modules/draw/symbol_library/symbols.h"

namespace {

using namespace pelmio::symbol_library;

// Keeps the order of the list, so comparing two results checks the order of the symbols as well as
// which ones are there.
std::vector<std::string> ids_of(const std::vector<const Symbol*>& list) {
    std::vector<std::string> out;
    for (const Symbol* s : list) out.push_back(s->id);
    return out;
}

// Returns the first text prim whose text matches exactly, as a reference into `s.prims`, so the
// symbol must outlive it. A missing text throws, which fails the test with the text and id named
// instead of comparing a wrong prim.
const Prim& text_prim(const Symbol& s, const std::string& text) {
    for (const Prim& p : s.prims)
        if (p.kind == "T" && p.text == text) return p;
    throw std::runtime_error("no text " + text + " in " + s.id);
}

TEST(SymbolCatalogue, HoldsTheFourCategoriesInOrder) {
    ASSERT_TRUE(library_available()) << library_error();
    const auto by_category = symbols_by_category();
    ASSERT_EQ(by_category.size(), 4u);
    const std::vector<std::pair<std::string, std::size_t>> expected = {
        {CAT_ELEC, 109}, {CAT_PLUMB, 32}, {CAT_HVAC, 20}, {CAT_ARCH, 41}};
    // The size assertion above stops the test first if there are not four categories, so indexing
    // here stays in range. The expected counts add up to the total below: 109 + 32 + 20 + 41 =
    // 202.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(by_category[i].first, expected[i].first);
        EXPECT_EQ(by_category[i].second.size(), expected[i].second) << expected[i].first;
    }
    const auto all = symbols();
    ASSERT_EQ(all.size(), 202u);
    std::set<std::string> ids;
    for (const Symbol* s : all) {
        // `insert` reports false in `second` when the id is already in the set, so a doubled id
        // fails here under its own name.
        EXPECT_TRUE(ids.insert(s->id).second) << s->id;
        EXPECT_FALSE(s->prims.empty()) << s->id;
        EXPECT_TRUE(s->unit == UNIT_PAPER || s->unit == UNIT_REAL) << s->id;
        // a search for its Japanese name finds it
        const auto found = ids_of(search(s->name));
        EXPECT_NE(std::find(found.begin(), found.end(), s->id), found.end()) << s->name;
    }
    // The 109 electrical symbols take indices 0 to 108, so index 109 must be the first plumbing
    // symbol. This ties the flat list to the category order.
    EXPECT_EQ(ids_of(all).at(109), "PL_WC");
    EXPECT_EQ(ids_of(all).at(86), "EL_STD_SW_WIDE");
}

TEST(SymbolCatalogue, ElectricalSubgroupsFollowTheTags) {
    const std::vector<std::string> names = subgroup_names(CAT_ELEC);
    ASSERT_EQ(names, (std::vector<std::string>{"照明・誘導灯", "コンセント", "スイッチ", "開閉器・盤", "防災",
                                               "弱電・センサー", "機器・その他"}));
    std::map<std::string, std::vector<std::string>> members;
    const auto by_category = symbols_by_category();
    // Entry 0 is the electrical category, as the first test pins. A group that gets no symbol
    // reads as an empty list below and fails on its count.
    for (const Symbol* s : by_category[0].second) members[subgroup_of(*s)].push_back(s->id);
    // The counts add up to 109, the whole electrical category, so no symbol can fall outside the
    // seven groups without one of the counts failing.
    const std::vector<std::size_t> counts = {11, 30, 32, 8, 6, 17, 5};
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(members[names[i]].size(), counts[i]) << names[i];
    EXPECT_EQ(members["機器・その他"], (std::vector<std::string>{"EL_FAN", "EL_MOTOR", "EL_WHM", "EL_SERV", "EL_GND"}));
    struct Case { const char* id; const char* group; };
    for (const Case& c : {Case{"EL_EMG", "照明・誘導灯"}, Case{"EL_SWRAS", "スイッチ"},
                          Case{"EL_STD_OUT_EMERGENCY", "コンセント"}, Case{"EL_MDF", "開閉器・盤"},
                          Case{"EL_STD_PBX", "弱電・センサー"}, Case{"EL_ROSS", "照明・誘導灯"}}) {
        ASSERT_NE(find_symbol(c.id), nullptr) << c.id;
        EXPECT_EQ(subgroup_of(*find_symbol(c.id)), c.group) << c.id;
    }
    // A category without subgroups gives an empty list of names, and its symbols an empty group
    // name rather than an error.
    EXPECT_TRUE(subgroup_names(CAT_ARCH).empty());
    EXPECT_EQ(subgroup_of(*find_symbol("AR_DOOR1")), "");
}

TEST(SymbolCatalogue, SearchIsCaseInsensitiveWithoutWidthFolding) {
    struct Case { const char* text; std::vector<std::string> ids; };
    // The hits also lie in the middle of an id, as in EL_OUTFL, and the list is compared in order.
    // The same list is expected for " FL ", so blanks around the text must not count.
    const std::vector<std::string> fl = {"EL_FL1", "EL_FL2", "EL_FLOOR", "EL_OUTFL", "EL_STD_LAN_FLOOR", "EL_STD_TEL_FLOOR",
                                         "AR_FL"};
    const std::vector<std::string> doors = {"AR_DOOR1", "AR_DOOR1W", "AR_DOOR2", "AR_DOORPC"};
    // Full-width Latin and half-width katakana find nothing, since widths are not folded. The
    // Latin and the Japanese word for a door must give the same four symbols in the same order.
    for (const Case& c : {Case{"fl", fl}, Case{" FL ", fl}, Case{"lk", {"EL_OUTLK", "EL_OUT2LK", "EL_STD_OUT_CEIL_LK"}},
                          Case{"ｆｌ", {}}, Case{"ｌｋ", {}}, Case{"ｺﾝｾﾝﾄ", {}}, Case{"door", doors}, Case{"ドア", doors}}) {
        EXPECT_EQ(ids_of(search(c.text)), c.ids) << c.text;
    }
    struct Count { const char* text; std::size_t n; };
    // Blank text matches the whole set. コンセント has 31 hits while the subgroup of that name has 30
    // members, so a search is not the same as a subgroup filter; a change to one must not be
    // copied to the other unchecked.
    for (const Count& c : {Count{"", 202}, Count{"   ", 202}, Count{"コンセント", 31}, Count{"ワイド", 8},
                           Count{"標準図", 23}, Count{"pelmio", 23}, Count{"PELMIO", 23}}) {
        EXPECT_EQ(search(c.text).size(), c.n) << c.text;
    }
    EXPECT_EQ(ids_of(search("")).at(2), "EL_CEIL");
    const auto outlets = ids_of(search("コンセント"));
    EXPECT_NE(std::find(outlets.begin(), outlets.end(), "EL_LAN"), outlets.end());
    // Lookup by id is exact in case, unlike the search.
    EXPECT_EQ(find_symbol("el_fl1"), nullptr);
    EXPECT_NE(find_symbol("EL_FL1"), nullptr);
}

TEST(SymbolCatalogue, SideNotesSitWhereTheirHelpersPutThem) {
    const Symbol& out = *find_symbol("EL_OUT20A250");
    const Prim& upper = text_prim(out, "20A250V");
    // `v[0]` and `v[1]` of a text prim are its position. The x values are allowed a rounding error
    // of 1e-12.
    EXPECT_NEAR(upper.v[0], 5.82, 1e-12);
    EXPECT_DOUBLE_EQ(upper.v[1], 3.2);
    const Prim& lower = text_prim(out, "E");
    EXPECT_NEAR(lower.v[0], 2.46, 1e-12);
    EXPECT_DOUBLE_EQ(lower.v[1], 1.5);
    const Prim& label = text_prim(*find_symbol("EL_STD_SW_WIDE_3HL"), "3HL");
    EXPECT_NEAR(label.v[0], 3.68, 1e-12);
    EXPECT_DOUBLE_EQ(label.v[1], -0.5);
}

TEST(SymbolCatalogue, OnlyTheLightingFixturesCarryAPaperSymbol) {
    std::vector<std::string> with_paper;
    // The order is that of `symbols()`, so moving a fixture within the catalogue changes this list
    // too.
    for (const Symbol* s : symbols())
        if (!s->paper_prims.empty()) with_paper.push_back(s->id);
    EXPECT_EQ(with_paper, (std::vector<std::string>{"EL_FL1", "EL_FL2", "EL_CEIL", "EL_DL", "EL_PEND", "EL_BRK", "EL_EMG"}));
    const Symbol& fl1 = *find_symbol("EL_FL1");
    EXPECT_EQ(fl1.unit, UNIT_REAL);
    EXPECT_EQ(fl1.block_base(), "SYM_EL_FL1");
    EXPECT_EQ(fl1.desc, "直管形照明 1250×150 mm。長辺を器具の向きに。代表寸法（最大寸法で調整可）");
}

TEST(SymbolCatalogue, RegistrationRefusesBadAndDoubledIds) {
    struct Case { std::vector<std::string> ids; std::string message; };
    for (const Case& c : {Case{{"EL-1"}, "symbol id must be [A-Za-z0-9_]+: 'EL-1'"},
                          Case{{"EL_事"}, "symbol id must be [A-Za-z0-9_]+: 'EL_事'"},
                          Case{{""}, "symbol id must be [A-Za-z0-9_]+: ''"},
                          Case{{"X1", "X2", "X1"}, "symbol id が重複しています"}}) {
        // A fresh table for each case keeps ids of one case from counting as doubles in the next.
        Catalogue table;
        try {
            // In the last case each id is valid by itself and only the repeated X1 is wrong. `add`
            // and `finish` share one try block, so the test does not fix which of them has to
            // throw.
            for (const std::string& id : c.ids) table.add(id, "n", CAT_ARCH, UNIT_REAL, {L(0, 0, 1, 1)});
            table.finish();
            ADD_FAILURE() << "accepted " << c.ids.front();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // the helpers flatten one level: a CROSS is two lines
    const Prims flat = prims(C(0, 0, 1), CROSS(0, 0, 2), BOWTIE(0, 0));
    // One prim from the circle, two from the cross and three from the bow tie, in argument order:
    // index 0, then 1 and 2, then 3 to 5.
    ASSERT_EQ(flat.size(), 6u);
    EXPECT_EQ(flat[1], L(-2, 0, 2, 0));
    EXPECT_EQ(flat[2], L(0, -2, 0, 2));
    // The points go up the left side, diagonally to the lower right and up the right side, so the
    // order matters: listed around the rectangle they would lose the crossing in the middle.
    EXPECT_EQ(flat[3].pts, (std::vector<Vec2>{{-2.5, -1.5}, {-2.5, 1.5}, {2.5, -1.5}, {2.5, 1.5}}));
    EXPECT_EQ(flat[5], L(2.5, 0, 4.5, 0));
}

} // namespace
