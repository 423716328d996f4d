// Layer and table commands: layers are found by name in both directions,
// undo gives back what the layer or entity stored (absent stays absent), a
// deleted layer comes back with its extended data, and a purge puts the very
// objects back under their handles.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/user_error.h"
#include "core/history/command_history.h"
#include "core/commands/layer_commands.h"
#include "core/services/linetype_presets.h"
#include "core/services/purge.h"
#include "core_fixtures.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "modules/state/line_styles/line_styles.h"
#include "modules/state/purge/purge.h"
#include "tests/corpus_dir.h"
#include "tests/test_paths.h"

namespace pelmio {
namespace {

using namespace pelmio::testing;

// The commands create missing linetypes through the line-style feature, as in the program.
const bool line_styles_installed = (line_styles::install_line_styles(), true);

// The loaded document is released from its first owner straight into the shared pointer, which
// then frees it.
std::shared_ptr<dxf::Document> load_path(const std::filesystem::path& path) {
    return std::shared_ptr<dxf::Document>(dxf::read_file(path).release());
}

/// Layers WALL (colour 3, DASHED, 0.50 mm, frozen, not plotted, a true
/// colour, transparency and description) with two lines in model space and
/// a circle in block DOOR; a line on "wall" that has no row of its own; OFF
/// (colour 5, off) with one line; `$CLAYER` WALL.
std::shared_ptr<dxf::Document> layer_fixture() {
    return load_path(std::filesystem::path(PELMIO_TEST_DATA_DIR) / "dxf" / "layer_off_transparency_description.dxf");
}

/// The first line where two written drawings differ, "" when they are the same.
std::string first_difference(const std::string& a, const std::string& b) {
    // Walks both texts to the first unequal character. If one text is the start of the other, the
    // walk stops at the shorter length, and that still counts as a difference.
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    if (i == a.size() && i == b.size()) return "";
    // Starts up to 80 characters before the difference, so that the message shows the tags leading
    // to it. Near the start of the text it begins at 0 instead, as the unsigned subtraction would
    // wrap.
    const std::size_t from = i >= 80 ? i - 80 : 0;
    return "at " + std::to_string(i) + ": " + a.substr(from, 160) + "\n---\n" + b.substr(from, 160);
}

/// The drawing as written, with the handle seed left out: handles that a
/// created and removed linetype took are never given out again.
std::string written_without_seed(const dxf::Document& doc) {
    std::string text = dxf::write_string(doc);
    // The searched text is 16 characters long, so the seed's value begins at `at + 16`. Looking
    // for the line end from `at + 18` suits a value of two or more digits, and the erase stops
    // before that line end.
    const std::size_t at = text.find("$HANDSEED\r\n  5\r\n");
    if (at != std::string::npos) text.erase(at, text.find("\r\n", at + 18) - at);
    return text;
}

// Needs a header that holds `$CLAYER` as text; the value is read without a check for absence.
std::string clayer(const dxf::Document& doc) { return std::get<std::string>(*doc.header().get("$CLAYER")); }

// Gives the layer names in the order of the handles, spelled as the entities store them. Each
// handle must belong to an entity in the database, as the result of the cast is used directly.
std::vector<std::string> layers_of(dxf::Document& doc, const std::vector<std::string>& handles) {
    std::vector<std::string> out;
    for (const std::string& h : handles) {
        out.emplace_back(std::dynamic_pointer_cast<dxf::Entity>(doc.entitydb().get(h))->layer());
    }
    return out;
}

/// The tags of a table row as written, without its handle and owner.
dxf::Tags row_tags_without_handle(const dxf::RowPtr& row) {
    // Codes 5 and 105 carry handles and 330 the owner. A row that is made anew gets another
    // handle, so only the remaining tags can be compared with those of the old row. The row must
    // belong to a document, which supplies the version to write.
    dxf::Tags tags = dxf::export_tags(*row, row->doc()->dxfversion());
    std::erase_if(tags, [](const dxf::Tag& t) { return t.code == 5 || t.code == 105 || t.code == 330; });
    return tags;
}

TEST(LayerCommands, RenameTakesEntitiesAndCurrentLayerAlongAndBack) {
    auto doc = layer_fixture();
    const std::string before = dxf::write_string(*doc);
    // Held to show that a rename keeps the row object and changes only its name, in both
    // directions.
    const dxf::RowPtr row = doc->layers().get("WALL");
    CommandHistory h;
    auto cmd = std::make_shared<RenameLayerCommand>(doc.get(), "WALL", "BAU");
    EXPECT_EQ(cmd->description(), "RenameLayer: WALL → BAU");
    h.execute(cmd);
    EXPECT_EQ(doc->layers().find("BAU"), row);
    EXPECT_EQ(clayer(*doc), "BAU");
    // The library moves "wall" along: layer names compare without regard to case.
    EXPECT_EQ(count_entities_on_layer(*doc, "BAU"), 4);
    // The 4 are the three entities on WALL and the one on "wall". The count itself minds case, so
    // this line alone would not show that "wall" had moved.
    EXPECT_EQ(count_entities_on_layer(*doc, "WALL"), 0);
    h.undo();
    EXPECT_EQ(doc->layers().find("WALL"), row);
    EXPECT_EQ(clayer(*doc), "WALL");
    // Undo has to give this entity its own lower-case spelling back, not the name of the renamed
    // layer; the comparison of the written drawings depends on it.
    EXPECT_EQ(count_entities_on_layer(*doc, "wall"), 1);
    EXPECT_EQ(first_difference(dxf::write_string(*doc), before), "");
    h.redo();
    EXPECT_EQ(clayer(*doc), "BAU");
}

TEST(LayerCommands, RenameRefusedByTheLibraryIsNotRecorded) {
    auto doc = layer_fixture();
    const std::string before = dxf::write_string(*doc);
    CommandHistory h;
    // The three refusals differ: the target name is already taken, layer 0 cannot be renamed, and
    // "<" is not allowed in a name.
    for (auto [from, to] : {std::pair{"WALL", "OFF"}, std::pair{"0", "ZERO"}, std::pair{"WALL", "a<b"}}) {
        SCOPED_TRACE(std::string(from) + " -> " + to);
        EXPECT_ANY_THROW(h.execute(std::make_shared<RenameLayerCommand>(doc.get(), from, to)));
        // A command that throws while executing must not reach the undo stack, or a later undo
        // would reverse something that never happened.
        EXPECT_FALSE(h.can_undo());
    }
    // A missing source changes nothing and is still recorded.
    h.execute(std::make_shared<RenameLayerCommand>(doc.get(), "NOPE", "X"));
    EXPECT_TRUE(h.can_undo());
    h.undo();
    EXPECT_EQ(first_difference(dxf::write_string(*doc), before), "");
}

TEST(LayerCommands, DeleteMovesExactNameMatchesAndUndoRestoresTheWholeLayer) {
    auto doc = layer_fixture();
    const dxf::RowPtr row = doc->layers().get("WALL");
    // Taken before the delete, as the row that undo makes is compared with these tags.
    const dxf::Tags row_before = row_tags_without_handle(row);
    // Two lines in model space and the circle in DOOR make three, so the count reaches into
    // blocks. It also tells "WALL", "wall" and "Wall" apart.
    EXPECT_EQ(count_entities_on_layer(*doc, "WALL"), 3);
    EXPECT_EQ(count_entities_on_layer(*doc, "wall"), 1);
    EXPECT_EQ(count_entities_on_layer(*doc, "Wall"), 0);

    CommandHistory h;
    auto cmd = std::make_shared<DeleteLayerCommand>(doc.get(), "WALL");
    EXPECT_EQ(cmd->description(), "DeleteLayer: WALL");
    h.execute(cmd);
    EXPECT_FALSE(doc->layers().has("WALL"));
    ASSERT_EQ(cmd->moved.size(), 3u);
    // The command keeps the handles of what it moved, and undo needs them: once the entities are
    // on layer 0, nothing else tells them from those that were there before.
    EXPECT_EQ(layers_of(*doc, cmd->moved), (std::vector<std::string>{"0", "0", "0"}));
    EXPECT_EQ(count_entities_on_layer(*doc, "wall"), 1);
    EXPECT_EQ(doc->blocks().get("DOOR")->begin()->get()->layer(), "0");
    // Deleting the current layer makes 0 current. The command remembers that it did so, and undo
    // then sets `$CLAYER` back to WALL.
    EXPECT_TRUE(cmd->was_current);
    EXPECT_EQ(clayer(*doc), "0");
    // Every attribute on the list was stored on WALL, so all of them are kept; this layer
    // therefore exercises the whole list.
    EXPECT_EQ(cmd->kept.size(), DeleteLayerCommand::KEPT_ATTRIBUTES.size());

    h.undo();
    const dxf::RowPtr back = doc->layers().get("WALL");
    // Undo adds a new row under a new handle and does not revive the old object. Code that holds a
    // row across a delete and its undo must look it up again by name.
    EXPECT_NE(back, row);
    EXPECT_NE(back->handle(), row->handle());
    const dxf::Layer layer(back);
    EXPECT_EQ(layer.color(), 3);
    EXPECT_EQ(std::get<std::string>(*back->get("linetype")), "DASHED");
    EXPECT_EQ(layer.lineweight(), 50);
    EXPECT_TRUE(layer.is_frozen());
    EXPECT_FALSE(layer.plot());
    EXPECT_EQ(layer.true_color(), 0x336699);
    // Transparency is stored in coarse steps, so 0.3 comes back only approximately.
    EXPECT_NEAR(layer.transparency(), 0.3, 0.01);
    EXPECT_EQ(back->get_xdata("AcAecLayerStandard").at(1).value, "外壁の線");
    EXPECT_EQ(row_tags_without_handle(back), row_before);
    EXPECT_EQ(count_entities_on_layer(*doc, "WALL"), 3);
    EXPECT_EQ(count_entities_on_layer(*doc, "wall"), 1);
    EXPECT_EQ(clayer(*doc), "WALL");

    // Redo finds the re-created layer by its name.
    h.redo();
    EXPECT_FALSE(doc->layers().has("WALL"));
    EXPECT_EQ(count_entities_on_layer(*doc, "WALL"), 0);
    // A second round must restore as much as the first, so redo has to collect the handles and
    // attributes from the re-created row.
    h.undo();
    EXPECT_EQ(row_tags_without_handle(doc->layers().get("WALL")), row_before);
}

// Between delete and undo a layer of that name appears, spelled "wall". Undo must not add a second
// row: it takes the one it finds and writes the kept attributes onto it.
TEST(LayerCommands, DeleteUndoOntoALayerMadeAgainSetsTheKeptAttributes) {
    auto doc = layer_fixture();
    DeleteLayerCommand cmd(doc.get(), "WALL");
    cmd.execute();
    const dxf::RowPtr again = doc->layers().add("wall");
    cmd.undo();
    EXPECT_EQ(doc->layers().get("WALL"), again);
    EXPECT_EQ(dxf::Layer(again).color(), 3);
    EXPECT_NEAR(dxf::Layer(again).transparency(), 0.3, 0.01);
    // The entities get the spelling of the row found, not the "WALL" that the command was given.
    EXPECT_EQ(layers_of(*doc, cmd.moved), (std::vector<std::string>{"wall", "wall", "wall"}));
}

TEST(LayerCommands, DeleteOfAMissingLayerChangesNothingEitherWay) {
    auto doc = layer_fixture();
    const std::string before = dxf::write_string(*doc);
    // With no such layer, execute has nothing to keep and undo must not create a layer called
    // NOPE.
    DeleteLayerCommand cmd(doc.get(), "NOPE");
    cmd.execute();
    cmd.undo();
    EXPECT_TRUE(cmd.moved.empty());
    EXPECT_EQ(first_difference(dxf::write_string(*doc), before), "");
    // Layer 0 is where a delete moves entities to, so deleting it is refused, and before anything
    // has changed.
    EXPECT_ANY_THROW(DeleteLayerCommand(doc.get(), "0").execute());
    EXPECT_EQ(first_difference(dxf::write_string(*doc), before), "");
}

TEST(LayerCommands, ColourOnAnOffLayerKeepsItOff) {
    auto doc = layer_fixture();
    const std::string before = dxf::write_string(*doc);
    // The name is given in lower case and still finds OFF, since table lookups ignore case.
    ChangeLayerPropertyCommand cmd(doc.get(), "off", 3);
    EXPECT_EQ(cmd.description(), "LayerProp: off");
    cmd.execute();
    // An off layer stores its colour as a negative number, so the sign has to survive the change:
    // -5 becomes -3, and undo brings back -5.
    EXPECT_EQ(std::get<std::int64_t>(*doc->layers().get("OFF")->get("color")), -3);
    cmd.undo();
    EXPECT_EQ(std::get<std::int64_t>(*doc->layers().get("OFF")->get("color")), -5);
    EXPECT_EQ(first_difference(dxf::write_string(*doc), before), "");
}

TEST(LayerCommands, NewLinetypeIsCreatedAndUndoRemovesItAndLeavesAbsentAttributesAbsent) {
    auto doc = make_drawing();
    add_layer(*doc, "A", false);
    const dxf::RowPtr row = doc->layers().get("A");
    // These three checks secure the starting point: if the row or the drawing already had the
    // values, the test could not tell "removed" from "set back".
    ASSERT_FALSE(row->has("linetype"));
    ASSERT_FALSE(row->has("lineweight"));
    ASSERT_FALSE(doc->linetypes().has("DASHED"));
    CommandHistory h;
    h.execute(std::make_shared<ChangeLayerPropertyCommand>(doc.get(), "A", std::nullopt, "DASHED", 35));
    ASSERT_TRUE(doc->linetypes().has("DASHED"));
    EXPECT_EQ(dxf::Linetype(doc->linetypes().get("DASHED")).simplified_pattern(), (std::vector<double>{12, 6}));
    EXPECT_EQ(std::get<std::string>(*row->get("linetype")), "DASHED");
    EXPECT_EQ(dxf::Layer(row).lineweight(), 35);
    h.undo();
    // The linetype goes because this command created it; one that was in the drawing before would
    // have to stay.
    EXPECT_FALSE(doc->linetypes().has("DASHED"));
    // Absent and default are different states in the written file, so undo removes the attributes
    // instead of storing default values.
    EXPECT_FALSE(row->has("linetype"));
    EXPECT_FALSE(row->has("lineweight"));
    h.redo();
    // Undo took the linetype out, so redo has to create it again before the layer can use it.
    EXPECT_TRUE(doc->linetypes().has("DASHED"));
}

TEST(LayerCommands, ARefusedPropertyChangeLeavesTheLayerAsItWas) {
    struct Case {
        const char* what;
        std::optional<std::string> linetype;
        std::optional<int> lineweight;
    };
    // Each case fails on one value and passes a valid colour 2 beside it, so a partly applied
    // change would show in the row. In the second case the linetype is valid too and only the
    // lineweight 7 is refused.
    for (const Case& c : {Case{"unknown linetype", "NO_SUCH", std::nullopt}, Case{"bad lineweight", "DASHED", 7}}) {
        SCOPED_TRACE(c.what);
        auto doc = layer_fixture();
        // Taken out so that the second case would have to create DASHED; after the refusal it must
        // not be left behind in the table.
        doc->linetypes().remove("DASHED");
        const dxf::Tags row_before = row_tags_without_handle(doc->layers().get("OFF"));
        const std::size_t linetypes = doc->linetypes().size();
        CommandHistory h;
        EXPECT_ANY_THROW(h.execute(
            std::make_shared<ChangeLayerPropertyCommand>(doc.get(), "OFF", 2, c.linetype, c.lineweight)));
        EXPECT_FALSE(h.can_undo());
        EXPECT_EQ(row_tags_without_handle(doc->layers().get("OFF")), row_before);
        EXPECT_FALSE(doc->linetypes().has("DASHED"));
        EXPECT_EQ(doc->linetypes().size(), linetypes);
    }
    auto doc = make_drawing();
    // Written as a try block because the message shown to the user is checked too, not just the
    // type of the exception.
    try {
        linetype_presets().ensure(*doc, "NO_SUCH");
        ADD_FAILURE() << "an unknown linetype was made";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "線種「NO_SUCH」の定義が図面にありません");
    }
}

TEST(LayerCommands, EnsureLineTypeUndoRemovesOnlyWhatItCreated) {
    auto doc = make_drawing();
    CommandHistory h;
    auto make = std::make_shared<EnsureLineTypeCommand>(doc.get(), "PELMIO_DOTTED");
    EXPECT_EQ(make->description(), "線種定義");
    EXPECT_TRUE(make->touches_no_entities());
    h.execute(make);
    EXPECT_TRUE(make->created);
    // The lower-case name matches the linetype just made, so this command creates nothing. It is
    // still recorded, and its undo must leave the linetype in place.
    auto again = std::make_shared<EnsureLineTypeCommand>(doc.get(), "pelmio_dotted");
    h.execute(again);
    EXPECT_FALSE(again->created);
    h.undo();
    EXPECT_TRUE(doc->linetypes().has("PELMIO_DOTTED"));
    // The second undo reaches the command that did create the linetype, and only now does it go.
    h.undo();
    EXPECT_FALSE(doc->linetypes().has("PELMIO_DOTTED"));
    // A failed execute throws and is not recorded; as both earlier commands are undone, the undo
    // stack stays empty.
    EXPECT_THROW(h.execute(std::make_shared<EnsureLineTypeCommand>(doc.get(), "NO_SUCH")), UserError);
    EXPECT_FALSE(h.can_undo());
}

TEST(LayerCommands, SetLayerStateFreezesAndLocksAndGivesTheOldPairBack) {
    auto doc = layer_fixture();
    const std::string before = dxf::write_string(*doc);
    CommandHistory h;
    auto cmd = std::make_shared<SetLayerStateCommand>(doc.get(), "off", true, true);
    EXPECT_EQ(cmd->description(), "LayerProperties");
    h.execute(cmd);
    const dxf::Layer off(doc->layers().get("OFF"));
    EXPECT_TRUE(off.is_frozen());
    EXPECT_TRUE(off.is_locked());
    // Off is held in the sign of the colour and not in the flags, so freezing and locking must not
    // switch the layer on.
    EXPECT_FALSE(off.is_on());
    h.undo();
    EXPECT_EQ(first_difference(dxf::write_string(*doc), before), "");
    // A layer deleted earlier in the same batch: nothing either way.
    DeleteLayerCommand del(doc.get(), "OFF");
    del.execute();
    SetLayerStateCommand missing(doc.get(), "OFF", true, false);
    missing.execute();
    // An empty `old_state` marks that no layer was found at execute. Undo relies on it and must
    // not bring the layer back.
    EXPECT_FALSE(missing.old_state);
    missing.undo();
    EXPECT_FALSE(doc->layers().has("OFF"));
}

TEST(LayerCommands, EntityLineweightUndoLeavesAnAbsentLineweightAbsent) {
    auto doc = make_drawing();
    EntityPtr line = add_line(*doc, {0, 0}, {1, 0});
    ASSERT_FALSE(line->has("lineweight"));
    auto cmd = std::make_shared<ChangeEntityLineweightCommand>(line, 35);
    // -1 is the value that stands for an absent lineweight here. On its own it cannot tell
    // "absent" from "stored as -1", which is why the test also asks `has` after the undo.
    EXPECT_EQ(cmd->old_lineweight, -1);
    CommandHistory h;
    h.execute(cmd);
    EXPECT_EQ(std::get<std::int64_t>(*line->get("lineweight")), 35);
    h.undo();
    EXPECT_FALSE(line->has("lineweight"));
    EXPECT_EQ(std::get<std::int64_t>(line->get_or_default("lineweight")), -1);
    line->set("lineweight", std::int64_t{50});
    // The other direction: -1 asked for explicitly is stored as a value, and undo returns to the
    // stored 50.
    ChangeEntityLineweightCommand stored(line, -1);
    stored.execute();
    EXPECT_EQ(std::get<std::int64_t>(*line->get("lineweight")), -1);
    stored.undo();
    EXPECT_EQ(std::get<std::int64_t>(*line->get("lineweight")), 50);
}

TEST(LayerCommands, LineweightDescriptions) {
    struct Case {
        int lineweight;
        const char* description;
    };
    // The number is in hundredths of a millimetre: 35 reads 0.35 mm and 211 reads 2.11 mm. Zero
    // has a wording of its own, and -1 and -3 share one text.
    for (const Case& c : {Case{35, "Lineweight: 0.35 mm"}, Case{0, "Lineweight: 極細 (0.00 mm)"},
                          Case{211, "Lineweight: 2.11 mm"}, Case{-1, "Lineweight: 既定"},
                          Case{-3, "Lineweight: 既定"}}) {
        // The description is made from the number alone, so a null entity will do; execute is not
        // called here.
        EXPECT_EQ(ChangeEntityLineweightCommand(nullptr, c.lineweight).description(), c.description);
    }
}

TEST(PurgeCommand, UndoBringsBackTheSameObjectsAndRedoLeavesALayerMadeAgainAlone) {
    purge::install_purge();
    auto doc = layer_fixture();
    // The row is held for the whole test, because undo has to return this very object and not a
    // copy.
    const dxf::RowPtr unused = doc->layers().add("UNUSED");
    const std::string handle = unused->handle();
    int changes = 0;
    CommandHistory h;
    auto cmd = std::make_shared<PurgeCommand>(
        doc.get(), std::vector<PurgeItem>{{"layer", "UNUSED", ""}, {"layer", "OFF", ""}, {"layer", "unused", ""}},
        std::vector<std::string>{}, [&](PurgeCommand&) { ++changes; });
    // The description counts the items asked for, 3, and not the single one that is removed.
    EXPECT_EQ(cmd->description(), "不要データの削除 (3 件)");
    h.execute(cmd);
    ASSERT_EQ(cmd->detached.size(), 1u);
    EXPECT_EQ(cmd->skipped.size(), 2u); // OFF is in use, UNUSED asked twice
    EXPECT_EQ(cmd->last_removed_layers, (std::vector<std::string>{"UNUSED"}));
    EXPECT_FALSE(doc->layers().has("UNUSED"));
    EXPECT_FALSE(doc->entitydb().contains(handle));
    // Purged means detached, not destroyed: the row leaves the table and the database but stays
    // alive in the command, which is what lets undo put it back with its old handle.
    EXPECT_TRUE(unused->is_alive());
    h.undo();
    EXPECT_EQ(doc->layers().find("UNUSED"), unused);
    EXPECT_EQ(unused->handle(), handle);
    EXPECT_EQ(doc->entitydb().get(handle), unused);
    EXPECT_TRUE(cmd->not_restored.empty());
    h.redo();
    EXPECT_FALSE(doc->layers().has("UNUSED"));
    // Made again outside the history: undo cannot put the old one back, and
    // redo does not take the new one out.
    const dxf::RowPtr again = doc->layers().add("Unused");
    h.undo();
    // The name is taken by the new row, so the old one is listed in `not_restored` and the new one
    // is left as it is.
    ASSERT_EQ(cmd->not_restored.size(), 1u);
    EXPECT_EQ(cmd->not_restored[0].entry, unused);
    EXPECT_EQ(doc->layers().find("UNUSED"), again);
    h.redo();
    EXPECT_EQ(doc->layers().find("UNUSED"), again);
    // Redo compares the object and not just the name: the table now holds another row, so nothing
    // is detached.
    EXPECT_TRUE(cmd->detached.empty());
    // The callback runs once for each execute, undo and redo, even when nothing could be restored
    // or removed: 1 + 2 undos + 2 redos = 5.
    EXPECT_EQ(changes, 5);
}

TEST(PurgeCommand, KeepsLayersItIsToldToAndProtectedAndUsedDefinitions) {
    purge::install_purge();
    auto doc = layer_fixture();
    doc->layers().add("KEEP");
    dxf::add_linetype(*doc, "SPARE", {2.0, 1.0, -1.0});
    // Of the ten items only SPARE may go. KEEP is held by the callback, DASHED is used by layer
    // WALL, and MISSING is not in the drawing; the rest stay as protected or used definitions.
    const std::vector<PurgeItem> items = {
        {"layer", "KEEP", ""},          {"layer", "0", ""},          {"layer", "Defpoints", ""},
        {"linetype", "Continuous", ""}, {"linetype", "DASHED", ""},  {"linetype", "SPARE", ""},
        {"textstyle", "Standard", ""},  {"dimstyle", "Standard", ""}, {"block", "DOOR", ""},
        {"layer", "MISSING", ""},
    };
    // The names to keep come from a function here instead of a list. "keep" must protect KEEP
    // whatever the case, and an empty name must do no harm.
    PurgeCommand cmd(doc.get(), items, std::function<std::vector<std::string>()>([] {
                         return std::vector<std::string>{"keep", ""};
                     }));
    cmd.execute();
    ASSERT_EQ(cmd.detached.size(), 1u);
    EXPECT_EQ(cmd.detached[0].name, "SPARE");
    // Each item that is not removed is reported as skipped, the unknown one included: 10 - 1 = 9.
    EXPECT_EQ(cmd.skipped.size(), items.size() - 1);
}

TEST(PurgeCommand, ABlockDefinitionComesBackWithItsHandles) {
    purge::install_purge();
    auto doc = layer_fixture();
    dxf::BlockLayoutPtr spare = doc->blocks().new_block("SPARE");
    dxf::add_line(*spare, {0, 0, 0}, {1, 1, 0});
    // A block is more than its record: the BLOCK and ENDBLK entities and the content have handles
    // too, and all four must leave the database and return together.
    std::vector<std::string> handles = {spare->block_record()->handle(), spare->block()->handle(),
                                        spare->endblk()->handle(), (*spare->begin())->handle()};
    // Taken with SPARE already in the drawing, as this is the state that undo has to reach.
    const std::string before = dxf::write_string(*doc);
    PurgeCommand cmd(doc.get(), {{"block", "SPARE", ""}});
    cmd.execute();
    ASSERT_EQ(cmd.detached.size(), 1u);
    EXPECT_FALSE(doc->blocks().exists("SPARE"));
    for (const std::string& h : handles) EXPECT_FALSE(doc->entitydb().contains(h)) << h;
    // Looks for the name in the whole written text, so a leftover in any section would be found.
    EXPECT_EQ(dxf::write_string(*doc).find("SPARE"), std::string::npos);
    cmd.undo();
    EXPECT_EQ(doc->blocks().find("SPARE"), spare);
    for (const std::string& h : handles) EXPECT_TRUE(doc->entitydb().contains(h)) << h;
    EXPECT_EQ(first_difference(dxf::write_string(*doc), before), "");
}

TEST(PurgeCommand, WithoutThePurgeFeatureItRefusesAndChangesNothing) {
    set_purge_service(nullptr);
    // The service is shared by the whole test program. The destructor installs it again even if a
    // failed check or an exception ends the test early, so later tests still find it.
    struct Reinstall {
        ~Reinstall() { purge::install_purge(); }
    } reinstall;
    auto doc = layer_fixture();
    const dxf::RowPtr unused = doc->layers().add("UNUSED");
    const std::string before = dxf::write_string(*doc);
    PurgeCommand cmd(doc.get(), {{"layer", "UNUSED", ""}});
    try {
        cmd.execute();
        ADD_FAILURE() << "the purge ran without the purge feature";
    } catch (const UserError& e) {
        // The message has to name the function that is not available, so that the user can tell
        // what was refused.
        EXPECT_NE(std::string(e.what()).find("不要データの削除"), std::string::npos) << e.what();
    }
    EXPECT_EQ(doc->layers().find("UNUSED"), unused);
    EXPECT_EQ(first_difference(dxf::write_string(*doc), before), "");
    // With nothing installed, `purge_service()` can still be called, and its use throws the same
    // kind of error.
    EXPECT_THROW(purge_service().collect_used(*doc), UserError);
}

TEST(LayerCommands, UndoOnRealDrawingsGivesBackTheSameFile) {
    PELMIO_REQUIRE_CORPUS();
    for (const char* file : {"dxf/valid_lineweights.dxf", "dxf/groups.dxf"}) {
        SCOPED_TRACE(file);
        auto doc = load_path(test::corpus_file(file));
        doc->layers().add("A");
        std::vector<EntityPtr> entities(doc->modelspace().begin(), doc->modelspace().end());
        ASSERT_FALSE(entities.empty());
        // Every second entity goes onto A, so each file has some that a command on the layer must
        // touch and, with two or more entities, some that it must not.
        for (std::size_t i = 0; i < entities.size(); i += 2) entities[i]->set_layer("A");
        // Taken after the set-up, which is no part of the history. The seed is left out because
        // the linetypes created below use up handles that undo does not return.
        const std::string before = written_without_seed(*doc);
        CommandHistory h;
        h.execute(std::make_shared<RenameLayerCommand>(doc.get(), "A", "B"));
        // From here on the layer is called B, so the order counts: the rename has to run first,
        // and undo must go back through it last.
        h.execute(std::make_shared<ChangeLayerPropertyCommand>(doc.get(), "B", 2, "PELMIO_DASHDOT", 70));
        h.execute(std::make_shared<SetLayerStateCommand>(doc.get(), "B", true, true));
        for (const EntityPtr& e : entities) h.execute(std::make_shared<ChangeEntityLineweightCommand>(e, 25));
        h.execute(std::make_shared<EnsureLineTypeCommand>(doc.get(), "PELMIO_DOUBLE_DOT"));
        // Makes sure that the commands did change the drawing; without this the comparison after
        // the undos could pass for nothing.
        EXPECT_NE(written_without_seed(*doc), before);
        while (h.can_undo()) h.undo();
        EXPECT_EQ(first_difference(written_without_seed(*doc), before), "");

        // A delete comes back as a new entry: every tag but the handle is the same.
        const dxf::Tags row_before = row_tags_without_handle(doc->layers().get("A"));
        const int on_a = count_entities_on_layer(*doc, "A");
        // Without an entity on A the counts after the delete and its undo would agree trivially.
        EXPECT_GT(on_a, 0);
        h.execute(std::make_shared<DeleteLayerCommand>(doc.get(), "A"));
        EXPECT_EQ(count_entities_on_layer(*doc, "A"), 0);
        h.undo();
        EXPECT_EQ(row_tags_without_handle(doc->layers().get("A")), row_before);
        EXPECT_EQ(count_entities_on_layer(*doc, "A"), on_a);
    }
}

} // namespace
} // namespace pelmio
