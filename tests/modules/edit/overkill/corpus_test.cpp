// The clean-up over real drawings: a plan carried out leaves nothing for a
// second plan to find, and undo brings every entity back.
#include <gtest/gtest.h>

#include "core/commands/delete_commands.h"
#include "modules/edit/overkill/overkill.h"
#include "tests/corpus_dir.h"
#include "tests/dxf/corpus_files.h"

namespace pelmio::overkill {
namespace {

std::vector<EntityPtr> model_space(const dxf::Document& doc) {
    const auto& all = doc.modelspace().space().entities();
    return {all.begin(), all.end()};
}

TEST(OverkillCorpus, APlanCarriedOutLeavesNothingToCleanAndUndoesWhole) {
    PELMIO_REQUIRE_CORPUS();
    struct Case {
        const char* file;
        int least_duplicates;
        bool settles;
    };
    for (const Case& c : {Case{"examples__edgeminer__4_world.dxf", 11, false}, Case{"wipeout_door.dxf", 20, true}}) {
        auto doc = dxf::test::read_corpus_drawing(pelmio::test::corpus_file(std::string("dxf/") + c.file));
        ASSERT_TRUE(doc) << c.file;
        const std::vector<EntityPtr> before = model_space(*doc);
        const Plan first = plan(before);
        EXPECT_GE(first.n_duplicates, c.least_duplicates) << c.file << ": " << first.summary();
        EXPECT_FALSE(first.is_empty()) << c.file;
        BulkEntitiesCommand command(doc.get(), first.remove, first.add);
        command.execute();
        EXPECT_EQ(doc->modelspace().size(), before.size() - first.remove.size() + first.add.size()) << c.file;
        // No duplicate is left. Lines along a curve drawn as short segments
        // may join again: a joined line is longer, and the pair test measures
        // offsets from the longer line of each pair.
        const Plan again = plan(model_space(*doc));
        EXPECT_EQ(again.n_duplicates, 0) << c.file << ": " << again.summary();
        EXPECT_LT(again.n_join_in, first.n_join_in) << c.file << ": " << again.summary();
        EXPECT_EQ(again.is_empty(), c.settles) << c.file << ": " << again.summary();
        command.undo();
        EXPECT_EQ(model_space(*doc), before) << c.file;
    }
}

} // namespace
} // namespace pelmio::overkill
