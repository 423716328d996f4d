/*
 * Covers layer states from their tag form up to undoable commands. Layer properties are turned
 * into tags and back, filed under a key in a dictionary of the drawing, and compared with the
 * current layers to make a restore plan, which a command then applies or undoes. The tests follow
 * that path, then try what cannot be restored, names that clash, drawings that cannot hold states,
 * and a file written to disk and read again. Tests that go through the service install it first
 * and clear it afterwards, because it is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/base/user_error.h"
#include "core/history/command_history.h"
#include "core/commands/named_object_commands.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/errors.h"
#include "dxf/named/dictionaries.h"
#include "dxf/named/table_rows.h"
#include "modules/state/layer_states/layer_states.h"

namespace pelmio {
namespace {

using layer_states::LayerProps;

// release() hands the new document over to the shared pointer, which is then its only owner.
std::shared_ptr<dxf::Document> make_drawing(dxf::DxfVersion version = dxf::R2010) {
    return std::shared_ptr<dxf::Document>(dxf::new_document(version, dxf::DocumentSetup::Minimal).release());
}

// The returned Layer works on the row inside the table, so a change made through it, even through
// a temporary one, shows up in the next read().
dxf::Layer add_layer(dxf::Document& doc, const std::string& name, int color = 7) {
    dxf::RowPtr row = doc.layers().add(name);
    dxf::Layer layer(row);
    layer.set_color(color);
    return layer;
}

// The other fields keep their LayerProps defaults, and the comparisons of whole records below rely
// on that.
LayerProps props(const std::string& name, bool on = true) {
    LayerProps p;
    p.name = name;
    p.on = on;
    return p;
}

LayerProps read(dxf::Document& doc, const std::string& name) {
    return layer_states::read_layer(*doc.layers().get(name));
}

// Gives each test a fresh drawing and history with the layer state service installed. TearDown
// clears the service so that it does not leak into other tests.
class LayerStates : public ::testing::Test {
protected:
    void SetUp() override {
        layer_states::install_layer_states();
        doc = make_drawing();
        history.doc_getter = [this] { return doc.get(); };
    }
    void TearDown() override { set_layer_states_service(nullptr); }

    // Declared before the history so that it is destroyed after it: the commands are built with a
    // raw pointer to this drawing.
    std::shared_ptr<dxf::Document> doc;
    CommandHistory history;
};

TEST(LayerStateTags, ReadingSkipsWhatItDoesNotKnowAndNeverFailsOnValues) {
    // Code 8 opens a record, and what follows belongs to it until the next 8. Before the first
    // one, only the description in code 300 counts, and the last one wins; the early 62 is
    // ignored, and so is the 300 inside a record.
    const dxf::Tags tags = {
        {90, "7"},        {62, "3"},          {300, "first"},   {300, "説明"}, {999, "x"},
        {8, "A"},         {70, "7"},          {62, "-5"},       {1, "other program"},
        {92, "16777471"}, {6, ""},            {71, "25.9"},     {300, "ignored"},
        {8, ""},          {62, "2"},          // a nameless record is dropped
        {8, "B"},         {62, "0"},          {71, "heavy"},    {70, "abc"},   {62, "1e400"},
    };
    const auto [description, records] = layer_states::from_tags(tags);
    EXPECT_EQ(description, "説明");
    ASSERT_EQ(records.size(), 2u);
    const LayerProps& a = records[0];
    EXPECT_EQ(a.name, "A");
    // Flags of 7 set off, frozen and locked together, and the color -5 is read as 5.
    EXPECT_FALSE(a.on);
    EXPECT_TRUE(a.frozen);
    EXPECT_TRUE(a.locked);
    EXPECT_EQ(a.color, 5);
    // Only the low 24 bits are kept: 16777471 is 0x10000FF, which leaves 0xFF.
    EXPECT_EQ(a.true_color, 0xFFu);
    EXPECT_EQ(a.linetype, "Continuous");
    // A fraction is cut off, not rounded: 25.9 gives 25.
    EXPECT_EQ(a.lineweight, 25);
    const LayerProps& b = records[1];
    EXPECT_EQ(b.name, "B");
    // An unreadable flag value counts as no flags, so the layer is on.
    EXPECT_TRUE(b.on);
    EXPECT_EQ(b.color, 7) << "0 reads 7, and a number that is not finite takes the fallback";
    EXPECT_EQ(b.lineweight, -3);
    EXPECT_FALSE(b.true_color);
}

TEST(LayerStateTags, WrittenTagsReadBackAsTheSameRecords) {
    LayerProps a = props("壁", false);
    a.frozen = true;
    a.color = -5;
    a.true_color = 0x12345678;
    a.linetype = "DASHED";
    a.lineweight = 50;
    const dxf::Tags tags = layer_states::to_tags({a, props("B")}, "note");
    EXPECT_EQ(tags[0].code, 90);
    EXPECT_EQ(tags[1].code, 300);
    // XRECORD data is limited to group codes 1 to 369, so a code outside that range would make the
    // record invalid.
    for (const dxf::Tag& t : tags) EXPECT_TRUE(t.code >= 1 && t.code <= 369) << t.code;
    const auto [description, records] = layer_states::from_tags(tags);
    // The round trip is not exact for odd input: the color loses its sign and the true color its
    // top byte, 0x12345678 becoming 0x345678.
    a.color = 5;
    a.true_color = 0x345678;
    EXPECT_EQ(description, "note");
    EXPECT_EQ(records, (std::vector<LayerProps>{a, props("B")}));
    // An empty description writes no 300 tag, which leaves the 90 alone.
    EXPECT_EQ(layer_states::to_tags({}, "")[0].code, 90);
    EXPECT_EQ(layer_states::to_tags({}, "").size(), 1u);
}

TEST_F(LayerStates, SavedOnOffOnComesBackSoAndUndoGivesTheLayersBack) {
    add_layer(*doc, "A");
    add_layer(*doc, "B");
    add_layer(*doc, "C");
    // The second argument names layers to record as off. B is still on in the table, yet the saved
    // state has it off, as the restore below shows.
    const auto saved = layer_states::capture(*doc, {"B"});
    history.execute(std::make_shared<SaveLayerStateCommand>(doc.get(), "s1", saved));
    add_layer(*doc, "D"); // made after saving: left alone, its check kept
    dxf::Layer(doc->layers().get("A")).off();
    dxf::Layer(doc->layers().get("C")).set_color(3);
    dxf::Layer(doc->layers().get("C")).lock();

    // Keys are found in any letter case, and the state reports the stored spelling, which the
    // command then uses.
    const auto state = layer_states::get_state(*doc, "S1");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->key, "s1");
    const auto plan = layer_states::plan_restore(*doc, state->records);
    EXPECT_TRUE(plan.changed());
    EXPECT_EQ(plan.untouched_layers, std::vector<std::string>{"D"});
    // Layers hidden in the panel before the restore. A is saved as on and leaves the set, B is
    // saved as off and joins it, and D has no record and stays, which gives B and D.
    const std::set<std::string> before{"A", "D"};
    std::set<std::string> hidden;
    // The callback gets the hidden set on execute and again on undo. It refers to a local
    // variable, so this command must not run once the test body has ended.
    history.execute(std::make_shared<RestoreLayerStateCommand>(
        doc.get(), state->key, plan, before, layer_states::hidden_after(plan, before),
        [&hidden](const std::set<std::string>& h) { hidden = h; }));
    EXPECT_TRUE(read(*doc, "A").on);
    EXPECT_FALSE(read(*doc, "B").on);
    EXPECT_TRUE(read(*doc, "C").on);
    EXPECT_EQ(read(*doc, "C").color, 7);
    EXPECT_FALSE(read(*doc, "C").locked);
    EXPECT_EQ(hidden, (std::set<std::string>{"B", "D"}));
    history.undo();
    EXPECT_FALSE(read(*doc, "A").on);
    EXPECT_TRUE(read(*doc, "B").on);
    EXPECT_EQ(read(*doc, "C").color, 3);
    EXPECT_TRUE(read(*doc, "C").locked);
    EXPECT_EQ(hidden, before);
}

TEST_F(LayerStates, ThePlanNamesWhatItCannotGiveBack) {
    add_layer(*doc, "Wall");
    add_layer(*doc, "Door");
    add_layer(*doc, "New");
    std::vector<LayerProps> records;
    const char* linetypes[] = {"L1", "L2", "L3", "L4", "L5"};
    for (const char* lt : linetypes) {
        LayerProps p = props(std::string("gone_") + lt);
        records.push_back(p);
    }
    // Spelled unlike the drawing's Wall to show that records find their layer in any case. Color
    // 300 is past the 255 color numbers, and both it and the lineweight -1 are left out of the
    // plan.
    LayerProps wall = props("WALL");
    wall.linetype = "L1";
    wall.color = 300;
    wall.lineweight = -1;
    LayerProps door = props("Door");
    // Not one of the standard lineweights, so Door is reported too.
    door.lineweight = 7;
    records.insert(records.begin(), {wall, door});
    for (int i = 0; i < 5; ++i) {
        LayerProps p = props("Door");
        p.linetype = linetypes[i];
        records.push_back(p); // a later record of the same layer does not count
    }
    LayerProps lt_only = props("0");
    lt_only.linetype = "L2";
    records.push_back(lt_only);
    for (const char* lt : {"L3", "L4", "L5"}) {
        LayerProps p = props("new");
        p.linetype = lt;
        if (std::string(lt) == "L3") records.push_back(p);
    }
    const auto plan = layer_states::plan_restore(*doc, records);
    EXPECT_EQ(plan.missing_layers,
              (std::vector<std::string>{"gone_L1", "gone_L2", "gone_L3", "gone_L4", "gone_L5"}));
    EXPECT_TRUE(plan.untouched_layers.empty());
    // The order follows the layer table (0, Wall, Door, New) and not the records, which begin with
    // WALL. L4 and L5 are absent because just the repeated Door records ask for them.
    EXPECT_EQ(plan.missing_linetypes, (std::vector<std::string>{"L2", "L1", "L3"}));
    EXPECT_EQ(plan.bad_values, (std::vector<std::string>{"Wall", "Door"}));
    // One entry for each layer of the drawing: 0, Wall, Door and New. The gone_ records add none.
    ASSERT_EQ(plan.after.size(), 4u);
    EXPECT_EQ(plan.after[1].name, "Wall") << "the drawing's spelling";
    EXPECT_EQ(plan.after[1].color, 7);
    EXPECT_EQ(plan.after[1].lineweight, -3);
    EXPECT_EQ(plan.after[1].linetype, "Continuous");
    // With the unusable values dropped, what remains equals what the layers already have, so there
    // is nothing to restore.
    EXPECT_FALSE(plan.changed());
}

TEST_F(LayerStates, ALayerWithALineweightTheLibraryRefusesPassesRestoreAndUndo) {
    dxf::RowPtr row = doc->layers().add("Heavy");
    // Written straight to the row, as a file from elsewhere might bring it; the largest standard
    // lineweight is 211.
    row->set("lineweight", std::int64_t{250});
    row->discard("true_color");
    LayerProps saved = read(*doc, "Heavy");
    ASSERT_EQ(saved.lineweight, 250);
    saved.on = false;
    saved.lineweight = 250;
    const auto plan = layer_states::plan_restore(*doc, {saved});
    EXPECT_EQ(plan.bad_values, std::vector<std::string>{"Heavy"});
    history.execute(std::make_shared<RestoreLayerStateCommand>(doc.get(), "s", plan, std::set<std::string>{},
                                                               std::set<std::string>{"Heavy"}));
    // The usable part of the record is still applied: the layer goes off while its lineweight of
    // 250 stays as it was.
    EXPECT_FALSE(read(*doc, "Heavy").on);
    EXPECT_EQ(std::get<std::int64_t>(*row->get("lineweight")), 250);
    history.undo();
    EXPECT_TRUE(read(*doc, "Heavy").on);
    EXPECT_EQ(std::get<std::int64_t>(*row->get("lineweight")), 250);
    EXPECT_FALSE(row->has("true_color")) << "absent stays absent";
}

TEST_F(LayerStates, RenameKeepsTheRecordAndDeleteUndoFilesItAgainAtTheEnd) {
    layer_states::save_state(*doc, "one", {props("0")});
    layer_states::save_state(*doc, "two", {props("0", false)});
    // Looks up the handle filed under a key, to tell a renamed record from a new one. The
    // dictionary must exist already, so a state has to be saved first.
    const auto handle_of = [this](const std::string& key) {
        auto root = doc->rootdict();
        auto dict = std::dynamic_pointer_cast<dxf::Dictionary>(root->get_object(layer_states::DICT_NAME));
        return dict->get_handle(key);
    };
    const std::string one = handle_of("one");
    history.execute(std::make_shared<RenameLayerStateCommand>(doc.get(), "ONE", "first"));
    // Renaming files the same object under a new key, which moves it to the end of the list. Undo
    // does the same again, so "one" comes back last and not first.
    EXPECT_EQ(layer_states::list_states(*doc), (std::vector<std::string>{"two", "first"}));
    EXPECT_EQ(handle_of("first"), one);
    history.undo();
    EXPECT_EQ(layer_states::list_states(*doc), (std::vector<std::string>{"two", "one"}));

    auto del = std::make_shared<DeleteLayerStateCommand>(doc.get(), "TWO");
    history.execute(del);
    EXPECT_EQ(layer_states::list_states(*doc), std::vector<std::string>{"one"});
    history.undo();
    EXPECT_EQ(layer_states::list_states(*doc), (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(layer_states::get_state(*doc, "two")->records[0].on);

    // Names that differ only in case clash. Passing false to put_tags lets an unusual name such as
    // "night,2" in further down, but a taken or blank one is refused all the same.
    EXPECT_THROW(layer_states::save_state(*doc, "One", {}), UserError);
    EXPECT_THROW(layer_states::put_tags(*doc, "ONE", {}, false), UserError);
    EXPECT_THROW(layer_states::put_tags(*doc, "  ", {}, false), UserError);
    // An unknown key is a lookup error and not a UserError, so callers have to tell the two apart.
    EXPECT_THROW(layer_states::delete_state(*doc, "none"), dxf::DxfKeyError);
    EXPECT_THROW(layer_states::rename_state(*doc, "none", "x"), dxf::DxfKeyError);
    EXPECT_EQ(layer_states::next_name(*doc), "レイヤ状態1");
}

TEST(LayerStatesStorage, AnR12DrawingOrAForeignEntryCannotHoldStates) {
    auto r12 = make_drawing(dxf::R12);
    try {
        layer_states::save_state(*r12, "s", {});
        ADD_FAILURE() << "stored in R12";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "この図面にはレイヤ状態を残せません");
    }
    EXPECT_TRUE(layer_states::list_states(*r12).empty());

    auto doc = make_drawing();
    // Puts a plain record where the dictionary of states belongs. Saving has to refuse, while
    // listing just finds no states.
    dxf::add_xrecord(*doc->rootdict(), layer_states::DICT_NAME);
    EXPECT_THROW(layer_states::save_state(*doc, "s", {}), UserError);
    EXPECT_TRUE(layer_states::list_states(*doc).empty());
}

TEST(LayerStatesStorage, SaveAndReopenKeepTheRecordAndACopyTakesEveryState) {
    layer_states::install_layer_states();
    auto doc = make_drawing();
    add_layer(*doc, "A", 3);
    LayerProps a = layer_states::read_layer(*doc->layers().get("A"));
    a.on = false;
    a.true_color = 0x102030;
    layer_states::save_state(*doc, "昼", {a, props("0")}, "説明");
    // another tool's state with a code this program does not write
    layer_states::put_tags(*doc, "night,2", {{90, "1"}, {8, "A"}, {40, "2.5"}, {62, "4"}}, false);
    const auto dir = std::filesystem::temp_directory_path() / "pelmio_layer_states_test";
    std::filesystem::create_directories(dir);
    const auto path = dir / "states.dxf";
    dxf::saveas(*doc, path);

    auto back = std::shared_ptr<dxf::Document>(dxf::read_file(path).release());
    EXPECT_EQ(layer_states::list_states(*back), (std::vector<std::string>{"昼", "night,2"}));
    const auto day = layer_states::get_state(*back, "昼");
    ASSERT_TRUE(day);
    EXPECT_EQ(day->description, "説明");
    EXPECT_EQ(day->records, (std::vector<LayerProps>{a, props("0")}));
    EXPECT_EQ(layer_states::get_state(*back, "night,2")->records[0].color, 4);

    auto copy = make_drawing(dxf::R2018);
    // The pair counts copied and refused states. The second run finds both names taken in the
    // target, so the counts swap.
    EXPECT_EQ(layer_states::copy_states(*back, *copy), (std::pair<int, int>{2, 0}));
    EXPECT_EQ(layer_states::get_state(*copy, "昼")->records, day->records);
    EXPECT_EQ(layer_states::copy_states(*back, *copy), (std::pair<int, int>{0, 2}));
    // Cleared by hand because this test has no fixture, and before GTEST_SKIP, which returns from
    // the test.
    set_layer_states_service(nullptr);

    const std::string script =
        "import sys, ezdxf\n"
        "d = ezdxf.readfile(sys.argv[1])\n"
        "states = d.rootdict['PELMIO_LAYER_STATES']\n"
        "assert states.dxf.hard_owned == 1\n"
        "keys = list(states.keys())\n"
        "assert keys == ['\\u663c', 'night,2'], keys\n"
        "x = states['\\u663c']\n"
        "assert x.dxftype() == 'XRECORD'\n"
        "tags = [(t.code, t.value) for t in x.tags]\n"
        "assert tags[:2] == [(90, 1), (300, '\\u8aac\\u660e')], tags\n"
        "assert (8, 'A') in tags and (70, 1) in tags and (62, 3) in tags and (92, 0x102030) in tags, tags\n"
        "assert (40, 2.5) in [(t.code, t.value) for t in states['night,2'].tags]\n";
    std::ofstream(dir / "check.py") << script;
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no independent reader";
    // The chain returns 0 only if ezdxf can be imported and each assert in the script holds.
    const std::string command = "/usr/bin/python3 -c 'import ezdxf' 2>/dev/null && /usr/bin/python3 " +
                                (dir / "check.py").string() + " " + path.string();
    EXPECT_EQ(std::system(command.c_str()), 0);
}

} // namespace
} // namespace pelmio
