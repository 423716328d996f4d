/*
 * Checks the order in which the entities of a layout are drawn, and the commands and bookkeeping
 * that change or keep it. The order comes from a table that pairs entity handles with sort
 * handles, or from the storage order if there are no rows. A move is first planned against the
 * present drawing, then carried out by DrawOrderCommand, which rewrites storage and table and
 * restores both on undo. Other tests delete entities and bring them back, where the sort key has
 * to follow a changed handle. The last group covers levels, which bundle runs of entities into a
 * few z values, and real files that are written and read again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/user_error.h"
#include "core/history/command_history.h"
#include "core/commands/delete_commands.h"
#include "core/commands/draw_order_command.h"
#include "core/commands/entity_commands.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/model/registry.h"
#include "modules/state/draw_order/draw_order.h"
#include "tests/corpus_dir.h"

namespace pelmio {
namespace {

namespace dord = draw_order;
using Rows = std::vector<dxf::SortEntsRow>;

// The commands hold a raw pointer to the drawing, so each test declares the drawing before its
// commands or history, which are then destroyed first.
std::shared_ptr<dxf::Document> make_drawing(dxf::DxfVersion version = dxf::R2010) {
    return std::shared_ptr<dxf::Document>(dxf::new_document(version, dxf::DocumentSetup::Minimal).release());
}

std::shared_ptr<dxf::Document> load(const std::string& name) {
    return std::shared_ptr<dxf::Document>(dxf::read_file(test::corpus_file("dxf/" + name)).release());
}

EntityPtr add_line(dxf::Document& doc, double y, dxf::BlockLayout* into = nullptr) {
    EntityPtr e = dxf::create_entity("LINE");
    e->set("start", dxf::Vec3{0, y, 0});
    e->set("end", dxf::Vec3{10, y, 0});
    e->set_doc(&doc);
    (into ? *into : doc.modelspace()).add_entity(e);
    return e;
}

// Line i lies at y = i and is stored at index i. Handles rise in the same order, which the
// expected orders below build on: an entity without a row sorts by its own handle.
std::vector<EntityPtr> add_lines(dxf::Document& doc, int n) {
    std::vector<EntityPtr> out;
    for (int i = 0; i < n; ++i) out.push_back(add_line(doc, i));
    return out;
}

std::vector<EntityPtr> storage(const dxf::BlockLayout& layout) { return layout.space().entities(); }

// Keeps the order of the given indices, so an expected order can be written as a list of numbers.
// The indices aren't checked and must lie within the vector.
std::vector<EntityPtr> pick(const std::vector<EntityPtr>& from, std::initializer_list<int> at) {
    std::vector<EntityPtr> out;
    for (int i : at) out.push_back(from[static_cast<std::size_t>(i)]);
    return out;
}

// Passing true creates the table if the layout has none. Empty rows therefore leave an empty table
// behind, which is not the same as no table.
void set_rows(dxf::BlockLayout& ms, const Rows& rows) { dxf::get_sortents_table(ms, true)->replace_rows(rows); }

// The marker row keeps a missing table apart from an empty one when rows are compared.
Rows rows_of(const dxf::BlockLayout& ms) {
    const dxf::SortEntsTablePtr t = dxf::find_sortents_table(ms);
    return t ? t->rows() : Rows{{"<no table>", ""}};
}

// The draw order service is global, so it is installed before each test of this fixture and
// removed afterwards. The DrawOrderLevels tests run without it.
class DrawOrder : public ::testing::Test {
protected:
    void SetUp() override { dord::install_draw_order(); }
    void TearDown() override { set_draw_order_service(nullptr); }
};

TEST_F(DrawOrder, TheDrawingOrderFollowsSortKeysWithTiesInStorageOrder) {
    auto doc = make_drawing();
    const std::vector<EntityPtr> l = add_lines(*doc, 4);
    dxf::BlockLayout& ms = doc->modelspace();
    struct Case {
        const char* what;
        Rows rows;
        std::vector<EntityPtr> expected;
    };
    // In the last case l[3] gets the handle of l[1] as its key. The two tie, storage order puts 1
    // before 3, and both come before l[2] with its greater handle.
    const Case cases[] = {
        {"an empty table is no table", {}, l},
        {"a sort handle 0 is drawn after all others", {{l[0]->handle(), "0"}}, pick(l, {1, 2, 3, 0})},
        {"equal keys keep storage order", {{l[3]->handle(), l[1]->handle()}}, pick(l, {0, 1, 3, 2})},
    };
    for (const Case& c : cases) {
        set_rows(ms, c.rows);
        EXPECT_EQ(dord::effective_order(ms), c.expected) << c.what;
        // Rows handed in directly must give the same order as the same rows read from the layout's
        // table.
        EXPECT_EQ(dord::effective_order(ms, &c.rows), c.expected) << c.what;
    }
    // Keys are read as hexadecimal. "0" and unreadable text become the greatest value and so sort
    // last, while "1A" is 26.
    EXPECT_EQ(dord::key_int("0", nullptr), UINT64_MAX);
    EXPECT_EQ(dord::key_int("XYZ", nullptr), UINT64_MAX);
    EXPECT_EQ(dord::key_int("1A", nullptr), 0x1Au);
}

TEST_F(DrawOrder, MovesKeepTheRelativeOrderOfTheMovedAndOfTheOthers) {
    auto doc = make_drawing();
    const std::vector<EntityPtr> l = add_lines(*doc, 6);
    const dxf::BlockLayout& ms = doc->modelspace();
    const std::vector<EntityPtr> chosen = pick(l, {4, 1, 2}); // not in drawing order
    const dord::Plan front = dord::plan_move(ms, chosen, dord::FRONT);
    EXPECT_EQ(dord::effective_order(ms), l) << "planning leaves the drawing alone";
    // The plan lists the moved entities in drawing order, not in the order they were chosen, so a
    // selection made in another sequence doesn't shuffle them.
    EXPECT_EQ(front.moved, pick(l, {1, 2, 4}));
    std::vector<EntityPtr> after;
    for (const auto& [e, h] : front.after.order) after.push_back(e);
    EXPECT_EQ(after, pick(l, {0, 3, 5, 1, 2, 4}));
    EXPECT_TRUE(front.changed);
    // The first plan was not executed, so this one starts from the same order 0 to 5.
    const dord::Plan back = dord::plan_move(ms, chosen, dord::BACK);
    after.clear();
    for (const auto& [e, h] : back.after.order) after.push_back(e);
    EXPECT_EQ(after, pick(l, {1, 2, 4, 0, 3, 5}));

    EXPECT_FALSE(dord::plan_move(ms, pick(l, {4, 5}), dord::FRONT).changed) << "already the last ones";
    EXPECT_THROW(dord::plan_move(ms, chosen, "middle"), UserError);
    try {
        dord::moved_order(l, chosen, "side");
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "行き先が分かりません: side");
    }
}

// An entity inside a block has no place of its own in the model space order. Choosing one gives an
// empty plan without a change, not an error.
TEST_F(DrawOrder, OnlyEntitiesPlacedDirectlyInTheLayoutMove) {
    auto doc = make_drawing();
    add_lines(*doc, 2);
    dxf::BlockLayoutPtr block = doc->blocks().new_block("B");
    const EntityPtr inside = add_line(*doc, 5, block.get());
    const dord::Plan plan = dord::plan_move(doc->modelspace(), {inside}, dord::FRONT);
    EXPECT_TRUE(plan.moved.empty());
    EXPECT_FALSE(plan.changed);
}

// From R2004 on the order is written as table rows; for R2000 it is kept by storage order alone,
// and an existing table is removed. Both ways must show the same order after the move and return
// to the starting state on undo.
TEST_F(DrawOrder, AMoveIsKeptByVersion) {
    struct Case {
        const char* what;
        dxf::DxfVersion version;
        bool table_before;
        bool table_after;
    };
    for (const Case& c : {Case{"R2004 writes rows", dxf::R2004, false, true},
                          Case{"R2018 replaces a table", dxf::R2018, true, true},
                          Case{"R2000 removes a table", dxf::R2000, true, false},
                          Case{"R2000 writes none", dxf::R2000, false, false}}) {
        auto doc = make_drawing(c.version);
        const std::vector<EntityPtr> l = add_lines(*doc, 5);
        dxf::BlockLayout& ms = doc->modelspace();
        // A row of an entity that has left the layout stays for its undo.
        const Rows before = {{l[0]->handle(), "FFF0"}, {"FFFFA", "3"}};
        if (c.table_before) set_rows(ms, before);
        const std::vector<EntityPtr> drawn = dord::effective_order(ms);

        // The plan is made from the order as it stands now, so it has to come after the rows are
        // set and before anything else changes the layout.
        DrawOrderCommand cmd(doc.get(), dord::plan_move(ms, {l[3]}, dord::BACK));
        cmd.execute();
        const std::vector<EntityPtr> now = dord::effective_order(ms);
        EXPECT_EQ(now.front(), l[3]) << c.what;
        EXPECT_EQ(storage(ms), now) << c.what << ": storage follows the drawing order";
        EXPECT_EQ(dxf::find_sortents_table(ms) != nullptr, c.table_after) << c.what;
        if (c.table_after) {
            // Every sort handle is a handle value that is there, each used once.
            std::vector<std::string> own, sorts;
            for (const EntityPtr& e : l) own.push_back(e->handle());
            for (const auto& [e, s] : rows_of(ms)) sorts.push_back(s);
            // The move hands out the handles of the lines again among themselves. The sort handle
            // "3" of the absent entity would fail this check, so its row must be gone while the
            // move is in force.
            for (const std::string& s : sorts) EXPECT_NE(std::find(own.begin(), own.end(), s), own.end()) << c.what;
            std::sort(sorts.begin(), sorts.end());
            EXPECT_EQ(std::adjacent_find(sorts.begin(), sorts.end()), sorts.end()) << c.what;
        }
        cmd.undo();
        EXPECT_EQ(dord::effective_order(ms), drawn) << c.what;
        EXPECT_EQ(storage(ms), l) << c.what;
        if (c.table_before) {
            // Undo brings back the exact rows, including the one whose entity is not in the
            // layout.
            EXPECT_EQ(rows_of(ms), before) << c.what;
        } else {
            EXPECT_EQ(dxf::find_sortents_table(ms), nullptr) << c.what;
            // The extension dictionary that was made to hold the table must go along with it.
            EXPECT_FALSE(ms.block_record()->has_extension_dict()) << c.what;
        }
    }
}

// Storage starts as 2, 0, 1, and moving l[2] to the front gives 0, 1, 2. Each entity would then
// have its own handle as key, so no rows are needed. A table that was there is emptied but kept,
// and a missing one is not created.
TEST_F(DrawOrder, AMoveBackToHandleOrderLeavesAnEmptyTableOrNone) {
    for (const bool had_table : {true, false}) {
        auto doc = make_drawing();
        const std::vector<EntityPtr> l = add_lines(*doc, 3);
        dxf::BlockLayout& ms = doc->modelspace();
        ms.set_order(pick(l, {2, 0, 1}));
        if (had_table) set_rows(ms, {});
        DrawOrderCommand cmd(doc.get(), dord::plan_move(ms, {l[2]}, dord::FRONT));
        cmd.execute();
        EXPECT_EQ(storage(ms), l);
        const dxf::SortEntsTablePtr table = dxf::find_sortents_table(ms);
        EXPECT_EQ(table != nullptr, had_table);
        if (table) {
            EXPECT_TRUE(table->empty());
        } else {
            EXPECT_FALSE(ms.block_record()->has_extension_dict()) << "no new extension dictionary";
        }
    }
}

TEST_F(DrawOrder, PermutationTableRefusesMissingAndSharedHandles) {
    auto doc = make_drawing();
    const std::vector<EntityPtr> l = add_lines(*doc, 2);
    const EntityPtr loose = dxf::create_entity("LINE");
    EXPECT_THROW(dord::permutation_table({l[0], loose}), UserError);
    EXPECT_THROW(dord::permutation_table({l[0], l[1], l[0]}), UserError);
    EXPECT_EQ(dord::permutation_table(l), Rows{});
    // The handles are dealt out in rising order along the wanted order: l[1] comes first and gets
    // the smaller handle, that of l[0], and l[0] gets the other.
    EXPECT_EQ(dord::permutation_table({l[1], l[0]}),
              (Rows{{l[1]->handle(), l[0]->handle()}, {l[0]->handle(), l[1]->handle()}}));
}

// Undo runs backwards through both commands: the deleted line has to be back in the layout before
// the move can be undone with it. The redo then applies the recorded move to that same entity.
TEST_F(DrawOrder, SentBackDeletedAndRestoredItStaysAtTheBack) {
    auto doc = make_drawing();
    const std::vector<EntityPtr> l = add_lines(*doc, 4);
    dxf::BlockLayout& ms = doc->modelspace();
    CommandHistory h;
    h.execute(std::make_shared<DrawOrderCommand>(doc.get(), dord::plan_move(ms, {l[2]}, dord::BACK)));
    h.execute(std::make_shared<DeleteEntitiesCommand>(doc.get(), std::vector<EntityPtr>{l[2]}));
    // An index of -1 means the entity is not in the layout.
    EXPECT_EQ(ms.index_of(l[2]), -1);
    h.undo();
    h.undo();
    EXPECT_EQ(dord::effective_order(ms), l);
    h.redo();
    EXPECT_EQ(dord::effective_order(ms).front(), l[2]);
}

TEST_F(DrawOrder, AnEntityBackUnderANewHandleKeepsItsKeyItsIndexAndItsLevel) {
    for (const bool batch : {false, true}) {
        auto doc = make_drawing();
        const std::vector<EntityPtr> l = add_lines(*doc, 5);
        dxf::BlockLayout& ms = doc->modelspace();
        // The middle line is drawn first.
        set_rows(ms, {{l[2]->handle(), "1"}});
        const std::string old_handle = l[2]->handle();
        const std::vector<EntityPtr> drawn = dord::effective_order(ms);
        CommandHistory h;
        h.execute(batch ? CommandPtr(std::make_shared<DeleteEntitiesCommand>(doc.get(), std::vector<EntityPtr>{l[2]}))
                        : CommandPtr(std::make_shared<DeleteEntityCommand>(doc.get(), l[2])));
        // Another object takes the free handle meanwhile.
        EntityPtr squatter = dxf::create_entity("CIRCLE");
        // The deleted line still knows its old handle value, so the circle can take exactly that
        // one and force the undo to find another.
        squatter->set_handle(l[2]->handle_value());
        squatter->set_doc(doc.get());
        dxf::BlockLayoutPtr block = doc->blocks().new_block(batch ? "SQ1" : "SQ2");
        block->add_entity(squatter);
        ASSERT_EQ(squatter->handle(), old_handle);
        // The row was stored under the old handle. Undo has to move it to the new one, or the line
        // would sort by its new handle and no longer be drawn first.
        h.undo();
        ASSERT_NE(l[2]->handle(), old_handle) << "the entity needed a new handle";
        EXPECT_EQ(ms.index_of(l[2]), 2);
        EXPECT_EQ(dord::effective_order(ms), drawn) << "sorted by its old key";
        EXPECT_EQ(dord::sort_key_of(ms, l[2]->handle()), std::optional<std::string>("1"));
        EXPECT_EQ(dord::same_place_handles(l[2].get()), std::vector<std::string>{old_handle});
    }
}

// A remembered key pairs the old handle with the sort handle. It exists only when the layout has a
// table, and an entity without a row is remembered with its own handle as key.
TEST_F(DrawOrder, CarryingASortKey) {
    auto doc = make_drawing();
    const std::vector<EntityPtr> l = add_lines(*doc, 3);
    dxf::BlockLayout& ms = doc->modelspace();
    EXPECT_EQ(dord::remember_key(ms, l[0]), std::nullopt) << "no table";
    EXPECT_FALSE(dord::carry_sort_key(ms, RememberedKey{"AA", "1"}, l[0]));
    set_rows(ms, {{l[0]->handle(), "1"}, {"AA", "2"}});
    EXPECT_EQ(dord::remember_key(ms, l[0]), (RememberedKey{l[0]->handle(), "1"}));
    EXPECT_EQ(dord::remember_key(ms, l[1]), (RememberedKey{l[1]->handle(), l[1]->handle()}));
    // The row of "AA" is rewritten for l[1] with its key 2, so no row is left under the old
    // handle.
    EXPECT_TRUE(dord::carry_sort_key(ms, RememberedKey{"AA", "2"}, l[1]));
    EXPECT_EQ(rows_of(ms), (Rows{{l[0]->handle(), "1"}, {l[1]->handle(), "2"}}));
    // The row of l[0] is dropped, and the carried key is the handle of l[2] itself. The call still
    // returns true because the table changed.
    EXPECT_TRUE(dord::carry_sort_key(ms, RememberedKey{l[0]->handle(), l[2]->handle()}, l[2]));
    EXPECT_EQ(rows_of(ms), (Rows{{l[1]->handle(), "2"}})) << "a key equal to the new handle needs no row";
    EXPECT_FALSE(dord::carry_sort_key(ms, std::nullopt, l[2]));
}

TEST_F(DrawOrder, ARecordedTableFollowsEntitiesThatCameBackUnderNewHandles) {
    auto doc = make_drawing();
    const std::vector<EntityPtr> l = add_lines(*doc, 3);
    dord::State state;
    // Each entity is paired with the handle it had when the state was recorded. l[0] takes over
    // the row of A0. l[2] had no row and sorted by B0, so it now needs a row with B0 to keep its
    // place under its present handle.
    state.order = {{l[0], 0xA0}, {l[1], l[1]->handle_value()}, {l[2], 0xB0}};
    state.table = std::make_shared<const Rows>(Rows{{"A0", "5"}, {l[1]->handle(), "6"}});
    EXPECT_EQ(dord::table_for_now(state),
              (Rows{{l[0]->handle(), "5"}, {l[1]->handle(), "6"}, {l[2]->handle(), "B0"}}));
    state.table.reset();
    EXPECT_EQ(dord::table_for_now(state), std::nullopt);
}

TEST_F(DrawOrder, AMoveAfterAnotherChangeOfTheTableReadsTheTableAsItIsNow) {
    auto doc = make_drawing();
    const std::vector<EntityPtr> l = add_lines(*doc, 6);
    dxf::BlockLayout& ms = doc->modelspace();
    DrawOrderCommand first(doc.get(), dord::plan_move(ms, pick(l, {0, 2}), dord::FRONT));
    first.execute();
    // the table changes behind the moves' back, as a delete's undo does
    const struct {
        const char* what;
        std::function<void()> change;
        EntityPtr drawn_first;
    } changes[] = {
        {"a carried key", [&] { dord::carry_sort_key(ms, RememberedKey{"FFFF", "1"}, l[5]); }, l[5]},
        {"rows set anew", [&] { set_rows(ms, {{l[4]->handle(), "1"}}); }, l[4]},
    };
    for (const auto& c : changes) {
        c.change();
        const std::vector<EntityPtr> drawn = dord::effective_order(ms);
        ASSERT_EQ(drawn.front(), c.drawn_first) << c.what;
        const Rows rows = rows_of(ms);
        DrawOrderCommand cmd(doc.get(), dord::plan_move(ms, pick(l, {3}), dord::FRONT));
        cmd.execute();
        // moved_order works on the order read after the change, so a plan based on the table left
        // by the first move would differ here.
        EXPECT_EQ(dord::effective_order(ms), dord::moved_order(drawn, pick(l, {3}), dord::FRONT)) << c.what;
        EXPECT_EQ(dord::levels_of(ms).order, dord::effective_order(ms)) << c.what;
        auto again = dxf::read_bytes(dxf::write_string(*doc));
        std::vector<std::string> saved, shown;
        // The drawing read back holds other entity objects, so the two orders are compared by
        // handle.
        for (const EntityPtr& x : dxf::entities_in_draw_order(again->modelspace())) saved.push_back(x->handle());
        for (const EntityPtr& x : dord::effective_order(ms)) shown.push_back(x->handle());
        EXPECT_EQ(saved, shown) << c.what;
        cmd.undo();
        EXPECT_EQ(rows_of(ms), rows) << c.what;
        EXPECT_EQ(dord::effective_order(ms), drawn) << c.what;
    }
}

TEST_F(DrawOrder, StoragePositionAndSamePlaceMemory) {
    auto doc = make_drawing();
    std::vector<EntityPtr> l = add_lines(*doc, 4);
    dxf::BlockLayout& ms = doc->modelspace();
    // l[3] is taken from index 3 and put at index 1, which gives 0, 3, 1, 2. The handles given
    // along are remembered for it.
    dord::restore_storage_position(ms, l[3], 1, {"11", "12"});
    EXPECT_EQ(storage(ms), pick(l, {0, 3, 1, 2}));
    // An index past the end puts the entity last. No handles are given this time, and the ones
    // noted before stay.
    dord::restore_storage_position(ms, l[3], 99);
    EXPECT_EQ(storage(ms), l);
    // Without an index nothing happens at all: the storage order stays, and "13" is not
    // remembered.
    dord::restore_storage_position(ms, l[0], std::nullopt, {"13"});
    EXPECT_EQ(storage(ms), l);
    EXPECT_EQ(dord::same_place_handles(l[3].get()), (std::vector<std::string>{"11", "12"}));
    EXPECT_TRUE(dord::same_place_handles(l[0].get()).empty());
    // The memory does not keep an entity alive.
    EntityPtr loose = dxf::create_entity("LINE");
    const long uses = loose.use_count();
    dord::note_same_place(loose, {"1"});
    EXPECT_EQ(loose.use_count(), uses);
}

TEST(DrawOrderLevels, MergingRunsKeepsTheFirstAndTheLastApart) {
    std::vector<int> forty(40), three_hundred(300);
    for (int i = 0; i < 40; ++i) forty[static_cast<std::size_t>(i)] = i;
    for (int i = 0; i < 300; ++i) three_hundred[static_cast<std::size_t>(i)] = i;
    // The first and the last run keep a level of their own, and the 38 runs between them share
    // levels 1 to 30. The expected values fit 1 + (run - 1) * 30 / 38 in whole numbers: run 19
    // gives 1 + 540 / 38 = 15.
    const auto [levels, count] = dord::merge_runs(forty, 40);
    EXPECT_EQ(count, 32);
    struct Case {
        int run, level;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{19, 15}, Case{38, 30}, Case{39, 31}})
        EXPECT_EQ(levels[static_cast<std::size_t>(c.run)], c.level) << "run " << c.run;
    const auto [few, three] = dord::merge_runs(three_hundred, 300, 3);
    EXPECT_EQ(three, 3);
    EXPECT_EQ(few.front(), 0);
    EXPECT_EQ(few.back(), 2);
    EXPECT_TRUE(std::all_of(few.begin() + 1, few.end() - 1, [](int v) { return v == 1; }));
    // Five runs fit under the default limit of 32, so each keeps its own level.
    const auto [same, five] = dord::merge_runs({0, 1, 2, 3, 4}, 5);
    EXPECT_EQ(same, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(five, 5);
}

// The values fit (level + 1) / count - 1: level 0 of 4 gives 1 / 4 - 1 = -0.75. The top level lies
// at 0, and so does the only level of a default object.
TEST(DrawOrderLevels, ZValuesStackTheLevelsBelowZero) {
    dord::Levels four;
    four.count = 4;
    EXPECT_DOUBLE_EQ(four.z_of(0), -0.75);
    EXPECT_DOUBLE_EQ(four.z_of(1), -0.5);
    EXPECT_DOUBLE_EQ(four.z_of(2), -0.25);
    EXPECT_DOUBLE_EQ(four.z_of(3), 0.0);
    EXPECT_DOUBLE_EQ(dord::Levels{}.z_of(0), 0.0);
}

TEST(DrawOrderLevels, LevelsOfUnmovedAndMovedDrawings) {
    auto doc = make_drawing();
    const std::vector<EntityPtr> l = add_lines(*doc, 6);
    dxf::BlockLayout& ms = doc->modelspace();
    const dord::Levels plain = dord::levels_of(ms);
    EXPECT_TRUE(plain.single());
    EXPECT_FALSE(plain.order) << "painted as without levels";

    // Without a table: the storage order 3 4 5 0 1 2 makes two runs.
    ms.set_order(pick(l, {3, 4, 5, 0, 1, 2}));
    // A new run starts where the handle falls, here from l[5] to l[0].
    const dord::Levels two = dord::levels_of(ms);
    EXPECT_EQ(two.count, 2);
    EXPECT_FALSE(two.order);
    EXPECT_EQ(two.level_of(*l[4]), 0);
    EXPECT_EQ(two.level_of(*l[1]), 1);
    const EntityPtr later = add_line(*doc, 9);
    EXPECT_EQ(two.level_of(*later), 1) << "a new entity is drawn on top";

    // With a table: l[1] and l[2] first, then the rest.
    ms.delete_entity(later);
    ms.set_order(l);
    // The drawing order becomes 1, 2, 0, 3, 4, 5. The handle falls once, from l[2] to l[0], so
    // there are two levels, starting at key 1 and at the handle of l[0].
    set_rows(ms, {{l[1]->handle(), "1"}, {l[2]->handle(), "2"}});
    const dord::Levels keyed = dord::levels_of(ms);
    EXPECT_EQ(keyed.count, 2);
    ASSERT_TRUE(keyed.order);
    EXPECT_EQ(keyed.order->front(), l[1]);
    EXPECT_EQ(keyed.start_keys.size(), 2u);
    const EntityPtr added = add_line(*doc, 10);
    EXPECT_EQ(keyed.level_of(*added), 1) << "by its key among the start keys";
    EntityPtr behind = dxf::create_entity("LINE");
    behind->set_handle(1); // sorts before every start key but the first
    EXPECT_EQ(keyed.level_of(*behind), 0);
    // A copy standing in for l[1] takes its level.
    const EntityPtr copy = add_line(*doc, 11);
    // By its own high handle the copy would land in level 1. The remembered handle of l[1] puts it
    // in level 0, and "FFFFF", which fits no entity here, is passed over.
    dord::note_same_place(copy, {"FFFFF", l[1]->handle()});
    EXPECT_EQ(keyed.level_of(*copy), 0);
}

// In reversed order the handle falls at each step, so 600 lines make 600 runs. That is above the
// default run limit, and only the first and the last run stay apart from the rest. Raising the
// limit to 1000 merges them into 32 levels instead.
TEST(DrawOrderLevels, ManyRunsGetThreeLevels) {
    auto doc = make_drawing();
    const std::vector<EntityPtr> l = add_lines(*doc, 600);
    dxf::BlockLayout& ms = doc->modelspace();
    std::vector<EntityPtr> reversed(l.rbegin(), l.rend());
    ms.set_order(reversed);
    const dord::Levels levels = dord::levels_of(ms);
    EXPECT_EQ(levels.count, 3);
    EXPECT_EQ(levels.level_of(*l.back()), 0);
    EXPECT_EQ(levels.level_of(*l[300]), 1);
    EXPECT_EQ(levels.level_of(*l.front()), 2);
    EXPECT_EQ(dord::levels_of(ms, 32, 1000).count, 32);
}

// ------------------------------------------------------------------ real input

TEST_F(DrawOrder, RealSortTablesMoveAndComeBackExactly) {
    PELMIO_REQUIRE_CORPUS();
    for (const char* name : {"hatches_1.dxf", "wipeout_door.dxf", "uncommon.dxf"}) {
        auto doc = load(name);
        dxf::BlockLayout& ms = doc->modelspace();
        const dxf::SortEntsTablePtr table = dxf::find_sortents_table(ms);
        ASSERT_TRUE(table && !table->empty()) << name << " orders its model space by a table";
        const Rows rows = table->rows();
        const std::vector<EntityPtr> drawn = dord::effective_order(ms);
        const std::vector<EntityPtr> stored = storage(ms);
        // Both directions can use the orders read above, because the undo at the end of each round
        // puts rows and storage back.
        for (const std::string_view where : {dord::FRONT, dord::BACK}) {
            // The entity drawn first goes to the front; the last one to the back.
            const EntityPtr e = where == dord::FRONT ? drawn.front() : drawn.back();
            DrawOrderCommand cmd(doc.get(), dord::plan_move(ms, {e}, where));
            ASSERT_TRUE(cmd.plan.changed) << name;
            cmd.execute();
            const std::vector<EntityPtr> now = dord::effective_order(ms);
            EXPECT_EQ(where == dord::FRONT ? now.back() : now.front(), e) << name;
            // Another reader of the saved file sees the same order.
            auto again = dxf::read_bytes(dxf::write_string(*doc));
            std::vector<std::string> saved, shown;
            for (const EntityPtr& x : dxf::entities_in_draw_order(again->modelspace())) saved.push_back(x->handle());
            for (const EntityPtr& x : now) shown.push_back(x->handle());
            EXPECT_EQ(saved, shown) << name << " " << where;
            cmd.undo();
            EXPECT_EQ(rows_of(ms), rows) << name;
            EXPECT_EQ(storage(ms), stored) << name;
        }
    }
}

// An R12 drawing gets no sort table, so the order has to survive in the sequence of the stored
// entities alone.
TEST_F(DrawOrder, AnR12DrawingKeepsAMoveAsStorageOrder) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = load("ASCII_R12.dxf");
    dxf::BlockLayout& ms = doc->modelspace();
    // With a single entity there would be nothing to move past.
    ASSERT_GE(ms.size(), 2u);
    const EntityPtr first = storage(ms).front();
    DrawOrderCommand cmd(doc.get(), dord::plan_move(ms, {first}, dord::FRONT));
    cmd.execute();
    EXPECT_EQ(storage(ms).back(), first);
    EXPECT_EQ(dxf::find_sortents_table(ms), nullptr);
    auto again = dxf::read_bytes(dxf::write_string(*doc));
    EXPECT_EQ(storage(again->modelspace()).back()->handle(), first->handle());
}

} // namespace
} // namespace pelmio
