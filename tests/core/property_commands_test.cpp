// Property commands: colours, layers and matched properties come back on undo
// exactly as they were stored, an absent attribute absent again.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "core/history/batch_command.h"
#include "core/history/command_history.h"
#include "core/commands/property_commands.h"
#include "core/commands/transform_commands.h"
#include "core/history/looks_only.h"
#include "core_fixtures.h"
#include "tests/corpus_dir.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/named/table_rows.h"

namespace pelmio {
namespace {

using namespace pelmio::testing;

// release() passes ownership to the shared_ptr, so the document has one owner that frees it.
std::shared_ptr<dxf::Document> load_corpus_file(const std::string& relative) {
    return std::shared_ptr<dxf::Document>(dxf::read_file(test::corpus_file(relative)).release());
}

// Compares the whole written file and not single attributes, so anything a command leaves behind
// shows up, for example a default value written where no attribute stood before.
TEST(PropertyCommands, UndoOnARealDrawingGivesBackTheSameFile) {
    PELMIO_REQUIRE_CORPUS();
    struct Case {
        const char* what;
        std::function<CommandPtr(dxf::Document&, const EntityPtr&)> make;
    };
    // Each case is a factory, because a command keeps the old values of its entity and every
    // entity needs a command of its own.
    const std::vector<Case> cases = {
        {"colour with a true colour",
         [](dxf::Document&, const EntityPtr& e) { return std::make_shared<ChangeColorCommand>(e, 1, 0x123456); }},
        {"colour alone", [](dxf::Document&, const EntityPtr& e) { return std::make_shared<ChangeColorCommand>(e, 5); }},
        {"layer", [](dxf::Document&, const EntityPtr& e) { return std::make_shared<ChangeEntityLayerCommand>(e, "X"); }},
        {"matched properties",
         [](dxf::Document&, const EntityPtr& e) {
             // An entry without a value stands for an attribute that is absent at the source, so
             // matching takes it away from the target.
             return std::make_shared<MatchPropCommand>(
                 e, std::map<std::string, StoredValue>{{"layer", dxf::DxfValue(std::string("X"))},
                                                       {"color", dxf::DxfValue(std::int64_t{2})},
                                                       {"true_color", std::nullopt},
                                                       {"linetype", dxf::DxfValue(std::string("DASHED"))},
                                                       {"lineweight", dxf::DxfValue(std::int64_t{50})},
                                                       {"ltscale", dxf::DxfValue(2.0)},
                                                       {"transparency", std::nullopt}});
         }},
    };
    for (const char* file : {"dxf/colors.dxf", "dxf/groups.dxf"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(file) + ": " + c.what);
            auto doc = load_corpus_file(file);
            // The layer is added before the first writing, so that its table entry is in both
            // texts and does not count as a difference.
            doc->layers().add("X");
            const std::string before = dxf::write_string(*doc);
            CommandHistory h;
            // A copy of the entity list, so the loop does not walk the live modelspace while
            // commands change its entities.
            const std::vector<EntityPtr> entities(doc->modelspace().begin(), doc->modelspace().end());
            ASSERT_FALSE(entities.empty());
            for (const EntityPtr& e : entities) h.execute(c.make(*doc, e));
            // Without this check a command that did nothing would pass the comparison after the
            // undo.
            EXPECT_NE(dxf::write_string(*doc), before);
            while (h.can_undo()) h.undo();
            EXPECT_EQ(dxf::write_string(*doc), before);
        }
    }
}

TEST(PropertyCommands, ChangeColorDropsAndRestoresTheTrueColour) {
    auto doc = make_drawing();
    EntityPtr line = add_line(*doc, {0, 0}, {1, 0});
    line->set_color(256);
    line->set("true_color", std::int64_t{0xFF8000});
    // No true colour is given here, so the command has to remove the one on the line. In DXF a
    // true colour wins over the index, and the new colour 1 would otherwise not show.
    ChangeColorCommand cmd(line, 1);
    cmd.execute();
    EXPECT_EQ(line->color(), 1);
    EXPECT_FALSE(line->has("true_color"));
    cmd.undo();
    EXPECT_EQ(line->color(), 256);
    EXPECT_EQ(std::get<std::int64_t>(*line->get("true_color")), 0xFF8000);
    EXPECT_EQ(cmd.description(), "ChangeColorCommand");
}

TEST(PropertyCommands, MatchPropUndoLeavesNoLinetypeOrLtscaleThatWereAbsent) {
    auto doc = make_drawing();
    EntityPtr line = add_line(*doc, {0, 0}, {1, 0});
    ASSERT_FALSE(line->has("linetype"));
    ASSERT_FALSE(line->has("ltscale"));
    MatchPropCommand cmd(line, {{"ltscale", dxf::DxfValue(2.0)},
                                {"linetype", dxf::DxfValue(std::string("DASHED"))},
                                {"elevation", dxf::DxfValue(5.0)}});
    ASSERT_EQ(cmd.values.size(), 2u);  // the unknown key is dropped
    EXPECT_EQ(cmd.values[0].first, "linetype");  // the order of KEYS
    // The given values contain no layer, so the command falls back to the layer the line is
    // already on.
    EXPECT_EQ(cmd.new_layer, "0");
    EXPECT_EQ(cmd.description(), "プロパティコピー");
    cmd.execute();
    EXPECT_EQ(line->linetype(), "DASHED");
    cmd.undo();
    // Both attributes were absent before, so the undo has to remove them; writing default values
    // would leave the entity different from how it was.
    EXPECT_FALSE(line->has("linetype"));
    EXPECT_FALSE(line->has("ltscale"));
}

TEST(PropertyCommands, MatchPropWithAValueOfTheWrongKindChangesNothing) {
    auto doc = make_drawing();
    EntityPtr line = add_line(*doc, {0, 0}, {1, 0});
    // The colour is valid and the lineweight is not. That the colour is absent afterwards shows
    // that a match never stays half applied.
    MatchPropCommand cmd(line, {{"color", dxf::DxfValue(std::int64_t{3})},
                                {"lineweight", dxf::DxfValue(std::string("thick"))}});
    EXPECT_ANY_THROW(cmd.execute());
    EXPECT_FALSE(line->has("color"));
    EXPECT_FALSE(line->has("lineweight"));
}

// A change of looks leaves the index and the snap candidates alone: of a
// step's touched entities only those a member moved or reshaped need them.
TEST(PropertyCommands, OnlyTheEntitiesAStepMovesAreReshaped) {
    auto doc = make_drawing();
    EntityPtr matched = add_line(*doc, {0, 0}, {1, 0});
    EntityPtr relayered = add_line(*doc, {0, 1}, {1, 1});
    EntityPtr moved = add_line(*doc, {0, 2}, {1, 2});
    // Two members change only looks, while `moved` gets both a new colour and a new position. This
    // separates the touched entities from the reshaped ones.
    const auto batch = std::make_shared<BatchCommand>(CommandList{
        std::make_shared<MatchPropCommand>(matched, std::map<std::string, StoredValue>{
                                                        {"color", dxf::DxfValue(std::int64_t{1})}}),
        std::make_shared<ChangeEntityLayerCommand>(relayered, "WALL"),
        std::make_shared<ChangeColorCommand>(moved, 3),
        std::make_shared<MoveEntityCommand>(doc.get(), moved, 5.0, 0.0)});
    batch->execute();
    // Touched entities are gathered member by member without removing repeats, so `moved` appears
    // twice, once for its colour and once for its move.
    EXPECT_EQ(command_touched_entities(batch), (std::vector<EntityPtr>{matched, relayered, moved, moved}));
    EXPECT_EQ(command_reshaped_entities(batch), std::vector<EntityPtr>{moved});
    // A pure change of looks gives an empty list and not a missing value: it is known that nothing
    // needs reshaping.
    EXPECT_EQ(command_reshaped_entities(std::make_shared<ChangeColorCommand>(matched, 2)), std::vector<EntityPtr>{});
    // A member whose entities cannot be told leaves both unknown.
    const auto unknown = std::make_shared<BatchCommand>(
        CommandList{batch, std::make_shared<BatchLayerColorCommand>(doc.get(), std::map<std::string, BatchLayerColorCommand::Rgb>{{"*", {1, 2, 3}}})});
    EXPECT_FALSE(command_reshaped_entities(unknown).has_value());
}

// Holds a value for each of the seven keys, which together make up the full mask 0x7F used below.
// The two entries without a value remove the attribute from the target.
std::map<std::string, StoredValue> all_match_values() {
    return {{"layer", dxf::DxfValue(std::string("X"))},     {"color", dxf::DxfValue(std::int64_t{2})},
            {"true_color", std::nullopt},                   {"linetype", dxf::DxfValue(std::string("DASHED"))},
            {"lineweight", dxf::DxfValue(std::int64_t{50})}, {"ltscale", dxf::DxfValue(2.0)},
            {"transparency", std::nullopt}};
}

// One command for many entities, each taking its own subset of the keys (one
// entity listed twice): undo gives back the very file, redo the same result.
TEST(PropertyCommands, MatchPropsUndoAndRedoOnARealDrawingAreExact) {
    PELMIO_REQUIRE_CORPUS();
    for (const char* file : {"dxf/colors.dxf", "dxf/groups.dxf"}) {
        SCOPED_TRACE(file);
        auto doc = load_corpus_file(file);
        doc->layers().add("X");
        const std::string before = dxf::write_string(*doc);
        const std::vector<EntityPtr> entities(doc->modelspace().begin(), doc->modelspace().end());
        ASSERT_GE(entities.size(), 2u);
        auto cmd = std::make_shared<MatchPropsCommand>(doc.get(), all_match_values());
        // The masks run from 1 to 127 and start again, so no entity gets an empty one: index 0
        // takes mask 1, index 126 takes 127 and index 127 takes 1 again.
        for (std::size_t i = 0; i < entities.size(); ++i)
            cmd->add(entities[i], static_cast<MatchPropsCommand::Mask>(i % 127 + 1));
        // The first entity is now listed a second time, with all keys. The undo must return to
        // what it had before its first entry, not to what that entry wrote.
        cmd->add(entities[0], 0x7F);
        CommandHistory h;
        h.execute(cmd);
        // Kept so that the redo can be compared with the first run character by character.
        const std::string after = dxf::write_string(*doc);
        EXPECT_NE(after, before);
        // Follows from the second entry of this entity, whose full mask includes the layer.
        EXPECT_EQ(entities[0]->layer(), "X");
        h.undo();
        EXPECT_EQ(dxf::write_string(*doc), before);
        h.redo();
        EXPECT_EQ(dxf::write_string(*doc), after);
        h.undo();
        EXPECT_EQ(dxf::write_string(*doc), before);
    }
}

TEST(PropertyCommands, MatchPropsThatFailsHalfwayTakesBackEveryEntity) {
    auto doc = make_drawing();
    std::vector<EntityPtr> lines;
    for (int i = 0; i < 4; ++i) lines.push_back(add_line(*doc, {0, double(i)}, {1, double(i)}));
    // One line has a linetype scale of its own, so taking back the step must restore an existing
    // value as well as remove those that were absent.
    lines[1]->set("ltscale", dxf::DxfValue(3.0));
    const std::string before = dxf::write_string(*doc);
    MatchPropsCommand cmd(doc.get(), {{"color", dxf::DxfValue(std::int64_t{3})},
                                      {"ltscale", dxf::DxfValue(0.5)},
                                      {"lineweight", dxf::DxfValue(std::string("thick"))}});
    // bit() gives the mask bit of a key, so the subsets below do not depend on the order of the
    // keys.
    const auto color = cmd.bit("color"), ltscale = cmd.bit("ltscale"), lineweight = cmd.bit("lineweight");
    cmd.add(lines[0], color);
    cmd.add(lines[1], color | ltscale);
    cmd.add(lines[2], color | ltscale | lineweight);  // fails after writing its colour
    // Stands after the entity that fails, while the first two stand before it. The comparison of
    // the whole file covers both sides of the failure.
    cmd.add(lines[3], color);
    EXPECT_ANY_THROW(cmd.execute());
    EXPECT_EQ(dxf::write_string(*doc), before);
    cmd.undo();  // a failed run leaves nothing to take back
    EXPECT_EQ(dxf::write_string(*doc), before);
}

TEST(PropertyCommands, MatchPropsIsALooksOnlyChangeOfItsEntitiesThatTheLockGateWeighsWhole) {
    auto doc = make_drawing();
    add_layer(*doc, "LOCKED", true);
    const EntityPtr a = add_line(*doc, {0, 0}, {1, 0});
    const EntityPtr b = add_line(*doc, {0, 1}, {1, 1});
    const EntityPtr locked = add_line(*doc, {0, 2}, {1, 2}, "LOCKED");

    auto colour = std::make_shared<MatchPropsCommand>(doc.get(), all_match_values());
    // The values name seven keys, but this entity takes only the colour. Its layer therefore stays
    // "0" although the values contain the layer "X".
    colour->add(a, colour->bit("color"));
    colour->add(b, 0);  // takes nothing: not part of the step
    // The layers a step writes to depend on the masks and not on the values alone: "X" is among
    // the values, but no entity takes it.
    EXPECT_TRUE(colour->creation_layers().names.empty());  // no entity changes its layer
    CommandHistory h;
    // This step is also the baseline for the refusals below, which must leave it on top of the
    // history.
    h.execute(colour);
    EXPECT_EQ(command_touched_entities(colour), std::vector<EntityPtr>{a});
    EXPECT_EQ(command_reshaped_entities(colour), std::vector<EntityPtr>{});
    EXPECT_EQ(a->color(), 2);
    EXPECT_EQ(a->layer(), "0");

    // Onto a locked layer, or with one entity on one, nothing is written.
    for (const auto& [what, values, target] :
         {std::tuple{"to a locked layer", std::map<std::string, StoredValue>{{"layer", dxf::DxfValue(std::string("LOCKED"))}}, b},
          std::tuple{"one entity locked", std::map<std::string, StoredValue>{{"color", dxf::DxfValue(std::int64_t{4})}}, locked}}) {
        SCOPED_TRACE(what);
        // In each round `a` lies on an unlocked layer and is listed together with a second entity.
        // The step is refused as a whole, unlike a BatchCommand, which leaves out a locked member
        // and runs the others.
        auto step = std::make_shared<MatchPropsCommand>(doc.get(), values);
        step->add(a, 0x7F);
        step->add(target, 0x7F);
        h.execute(step);
        // A refused step is not recorded, so the top is still the earlier one, and `a` keeps the
        // colour 2 that it got there.
        EXPECT_EQ(h.top(), colour);
        EXPECT_EQ(a->color(), 2);
        EXPECT_EQ(a->layer(), "0");
    }
}

TEST(PropertyCommands, BatchLayerColorGivesEveryOtherLayerTheStarColour) {
    auto doc = make_drawing();
    add_layer(*doc, "WALL", false);
    add_layer(*doc, "DOOR", false);
    // Gives this layer a true colour of its own, so the undo has a value to restore here and not
    // just an absent one.
    dxf::Layer(doc->layers().get("DOOR")).set_true_color(0x00FF00);
    // WALL has its own entry and turns red, while DOOR and "0" take the blue of the star. GONE
    // matches no layer and changes nothing, but the description still counts it.
    BatchLayerColorCommand cmd(doc.get(), {{"WALL", {255, 0, 0}}, {"*", {0, 0, 255}}, {"GONE", {1, 2, 3}}});
    EXPECT_EQ(cmd.description(), "BatchLayerColor (3 layers)");
    // Entities on the layers change their looks: the refresh redraws everything.
    EXPECT_FALSE(command_touched_entities(std::make_shared<BatchLayerColorCommand>(cmd)).has_value());
    const std::string before = dxf::write_string(*doc);
    cmd.execute();
    // The three components are packed with red in the highest byte, so {255, 0, 0} reads back as
    // 0xFF0000.
    EXPECT_EQ(dxf::Layer(doc->layers().get("WALL")).true_color(), 0xFF0000);
    EXPECT_EQ(dxf::Layer(doc->layers().get("DOOR")).true_color(), 0x0000FF);
    EXPECT_EQ(dxf::Layer(doc->layers().get("0")).true_color(), 0x0000FF);
    // One old colour is kept for each layer that was changed: WALL, DOOR and "0". GONE has none.
    EXPECT_EQ(cmd._old_colors.size(), 3u);
    cmd.undo();
    EXPECT_EQ(dxf::write_string(*doc), before);
}

TEST(PropertyCommands, BatchLayerColorMatchesLayerNamesWithoutCase) {
    auto doc = make_drawing();
    add_layer(*doc, "WALL", false);
    dxf::Layer(doc->layers().get("WALL")).set_color(3);
    const std::string before = dxf::write_string(*doc);
    // "wall" names the layer WALL: the star must not paint over it, and the
    // second spelling must not record the first one's colour as the old one.
    BatchLayerColorCommand cmd(doc.get(), {{"wall", {255, 0, 0}}, {"WALL", {0, 255, 0}}, {"*", {0, 0, 255}}});
    cmd.execute();
    // Both spellings name the same layer, and a std::map sorts "WALL" before "wall". The red of
    // the later entry is the one that stays.
    EXPECT_EQ(dxf::Layer(doc->layers().get("WALL")).true_color(), 0xFF0000);
    EXPECT_EQ(dxf::Layer(doc->layers().get("0")).true_color(), 0x0000FF);
    // One record for WALL, in spite of its two entries, and one for "0". A second record for WALL
    // would hold the first entry's colour, and the undo could bring back that one.
    EXPECT_EQ(cmd._old_colors.size(), 2u);
    cmd.undo();
    EXPECT_EQ(dxf::write_string(*doc), before);
}

TEST(PropertyCommands, FlattenColorWritesLayerColoursAndUndoLeavesAbsentColoursAbsent) {
    auto doc = make_drawing();
    add_layer(*doc, "WALL", false);
    dxf::Layer(doc->layers().get("WALL")).set_color(3);
    add_layer(*doc, "GLASS", false);
    dxf::Layer(doc->layers().get("GLASS")).set_true_color(0x102030);
    // This line and the next carry no colour of their own and so take that of their layer. The
    // third line gets an explicit colour, which flattening has to leave alone.
    EntityPtr plain = add_line(*doc, {0, 0}, {1, 0}, "WALL");
    EntityPtr glass = add_line(*doc, {0, 1}, {1, 1}, "GLASS");
    EntityPtr red = add_line(*doc, {0, 2}, {1, 2}, "WALL");
    red->set_color(1);
    const std::string before = dxf::write_string(*doc);
    FlattenColorCommand cmd(doc.get());
    cmd.execute();
    // Counts the entities that were changed and not those that were looked at: two of the three
    // lines, since the red one is left out.
    EXPECT_EQ(cmd.description(), "FlattenColor (2 entities)");
    EXPECT_EQ(plain->color(), 3);
    // When the layer has a true colour, the entity receives that value in true_color and its index
    // is set to 0.
    EXPECT_EQ(glass->color(), 0);
    EXPECT_EQ(std::get<std::int64_t>(*glass->get("true_color")), 0x102030);
    EXPECT_EQ(red->color(), 1);
    cmd.undo();
    // The undo has to remove the written colour: with an explicit 3 the line would look the same
    // but would no longer follow its layer.
    EXPECT_FALSE(plain->has("color"));
    EXPECT_EQ(dxf::write_string(*doc), before);
}

} // namespace
} // namespace pelmio
