/*
 * Checks the state kept for one open drawing: whether it is modified, its title, what is
 * remembered about layers and hidden entities, and the path reported to a hook. The modified state
 * depends on which command tops the history compared with the one there at the last save, so the
 * tests drive cmd_history together with mark_clean and mark_unsaved. The path hook is shared by
 * all contexts and has to be removed after use.
 */
#include <gtest/gtest.h>

#include "core/history/document_context.h"
#include "core_fixtures.h"

namespace pelmio {
namespace {

using testing::CountingCommand;

TEST(DocumentContext, StartsEmptyAndUntitled) {
    DocumentContext ctx;
    EXPECT_EQ(ctx.doc(), nullptr);
    EXPECT_FALSE(ctx.is_modified());
    EXPECT_EQ(ctx.title(), "無題");
    EXPECT_EQ(ctx.active_layout, "Model");
    EXPECT_EQ(ctx.current_layer, "0");
    EXPECT_EQ(ctx.drawing_scale, "1:1");
    EXPECT_EQ(ctx.clean_cmd, nullptr);
    // Without a drawing it is never modified.
    ctx.mark_unsaved();
    EXPECT_FALSE(ctx.is_modified());
}

// Undoing past a save makes the drawing modified and redoing back to it clears that again: "esu"
// ends modified, "esur" does not.
TEST(DocumentContext, IsModifiedFollowsHistoryAndSaveMarks) {
    // Steps: e = execute, u = undo, r = redo, s = save (mark_clean), n = mark_unsaved.
    struct Case {
        const char* steps;
        bool modified;
    };
    // In "eeusr" the save happens with one command on the stack, so the redo to two leaves it.
    // After "n" no undo helps: "neuu" stays modified even with an empty stack, and its second undo
    // finds nothing to take back. A save ends that, as in "nes". In "eue" the second command is a
    // new one, so the state differs from the untouched drawing.
    for (const Case& c : {Case{"", false}, Case{"e", true}, Case{"eu", false}, Case{"esu", true},
                          Case{"esur", false}, Case{"eesuu", true}, Case{"eesur", false}, Case{"eeusr", true}, Case{"nee", true},
                          Case{"neuu", true}, Case{"nes", false}, Case{"eue", true}}) {
        DocumentContext ctx(testing::make_drawing());
        for (const char* p = c.steps; *p; ++p) {
            switch (*p) {
            case 'e': ctx.cmd_history.execute(std::make_shared<CountingCommand>()); break;
            case 'u': ctx.cmd_history.undo(); break;
            case 'r': ctx.cmd_history.redo(); break;
            case 's': ctx.mark_clean(); break;
            case 'n': ctx.mark_unsaved(); break;
            }
        }
        EXPECT_EQ(ctx.is_modified(), c.modified) << c.steps;
    }
}

// The saved command is the oldest, with a hundred more run after it. When the loop can undo no
// further, the empty undo stack must not be taken for the saved state.
TEST(DocumentContext, TheSavedCommandDroppedFromTheHistoryKeepsItModified) {
    DocumentContext ctx(testing::make_drawing());
    ctx.cmd_history.execute(std::make_shared<CountingCommand>());
    ctx.mark_clean();
    for (int i = 0; i < 100; ++i) ctx.cmd_history.execute(std::make_shared<CountingCommand>());
    while (ctx.cmd_history.can_undo()) ctx.cmd_history.undo();
    EXPECT_TRUE(ctx.is_modified());
}

// The undo of b throws, yet b leaves the stack and a is on top. The drawing may now be half undone
// and match no saved state, so the save mark and the autosave mark both become NEVER_SAVED.
TEST(DocumentContext, AFailedUndoMarksItUnsavedAndDueForAutosave) {
    DocumentContext ctx(testing::make_drawing());
    auto a = std::make_shared<CountingCommand>();
    auto b = std::make_shared<CountingCommand>();
    ctx.cmd_history.execute(a);
    ctx.cmd_history.execute(b);
    ctx.mark_clean();
    ctx.autosave_top = b;
    b->fail_undo = true;
    EXPECT_THROW(ctx.cmd_history.undo(), std::runtime_error);
    EXPECT_EQ(ctx.cmd_history.top(), a);
    EXPECT_TRUE(ctx.is_modified());
    EXPECT_EQ(ctx.clean_cmd, NEVER_SAVED());
    EXPECT_EQ(ctx.autosave_top, NEVER_SAVED());
    // A null marker could not be told from the null clean_cmd of a fresh context, which counts as
    // unmodified.
    EXPECT_NE(NEVER_SAVED(), nullptr);
}

// The history outlives the context it was moved from, so its callbacks must notice that the
// context is gone: one gives null, the other returns without throwing.
TEST(DocumentContext, TheHistoryKeepsNoClosedContextAlive) {
    auto ctx = std::make_unique<DocumentContext>(testing::make_drawing());
    CommandHistory history = std::move(ctx->cmd_history);
    ctx.reset();
    EXPECT_EQ(history.doc_getter(), nullptr);
    EXPECT_NO_THROW(history.on_diverged());
}

TEST(DocumentContext, ANewDrawingForgetsTheOldDrawingsMemory) {
    auto doc = testing::make_drawing();
    DocumentContext ctx(doc);
    ctx.hidden_handles = make_handle_set({"1F"});
    ctx.layer_panel_hidden = std::set<std::string>{"A"};
    ctx.layer_panel_known = {"A", "B"};
    // A null entry will do, since only the length of the list is checked.
    ctx.selected_entities = {nullptr};
    // Setting the same drawing again keeps everything. Only a different drawing clears the handles
    // and layer names, which would mean nothing there; the selection list is left as it is.
    ctx.set_doc(doc);
    EXPECT_EQ(ctx.hidden_handles->size(), 1u);
    EXPECT_TRUE(ctx.layer_panel_hidden.has_value());
    ctx.set_doc(testing::make_drawing());
    EXPECT_TRUE(ctx.hidden_handles->empty());
    EXPECT_FALSE(ctx.layer_panel_hidden.has_value());
    EXPECT_TRUE(ctx.layer_panel_known.empty());
    EXPECT_EQ(ctx.selected_entities.size(), 1u);
}

TEST(DocumentContext, TitlePrefersTheFileName) {
    struct Case {
        std::optional<std::string> path;
        std::optional<std::string> display;
        const char* expected;
    };
    // Both kinds of path separator are accepted, and an empty string counts as absent, for the
    // path as well as for the display title.
    for (const Case& c : {Case{"C:\\図面\\平面図.dxf", "復元", "平面図.dxf"}, Case{"/home/a/b.dxf", {}, "b.dxf"},
                          Case{"", "復元した図面 1", "復元した図面 1"}, Case{{}, "", "無題"}}) {
        DocumentContext ctx(nullptr, c.path);
        ctx.display_title = c.display;
        EXPECT_EQ(ctx.title(), c.expected);
    }
}

TEST(DocumentContext, TellsTheImageCodeWhereTheDrawingLives) {
    std::vector<std::optional<std::string>> told;
    DocumentContext::set_drawing_path_hook([&](dxf::Document*, const std::optional<std::string>& p) {
        told.push_back(p);
        // Thrown after the path is recorded, so the failing call still counts among the four
        // below.
        if (p && *p == "bad") throw std::runtime_error("ignored");
    });
    {
        DocumentContext ctx(testing::make_drawing());
        ctx.set_autosave_origin(std::string("/orig/a.dxf"));
        ctx.set_filepath(std::string("/new/a.dxf"));
        EXPECT_NO_THROW(ctx.set_filepath(std::string("bad")));
    }
    // The hook is static and captures a local vector, so it must be removed before this test
    // returns.
    DocumentContext::set_drawing_path_hook(nullptr);
    // One call comes from the constructor, without a path, and three from the setters; destroying
    // the context adds none.
    ASSERT_EQ(told.size(), 4u);
    EXPECT_EQ(told[0], std::nullopt);
    EXPECT_EQ(told[1], "/orig/a.dxf");
    EXPECT_EQ(told[2], "/new/a.dxf");
}

} // namespace
} // namespace pelmio
