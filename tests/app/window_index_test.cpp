// The window's spatial index: filed when a drawing is shown, filed again
// after every command, bound to the document it was built for, prepared by
// the background open, and lending its extent to the large-drawing scene.
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/dimensions/dimension_settings_controller.h"
#include "app/documents/open_controller.h"
#include "app/window/scene_controller.h"
#include "core/history/batch_command.h"
#include "core/commands/entity_commands.h"
#include "core/commands/transform_commands.h"
#include "documents_support.h"
#include "render/heavy_scene/heavy_road.h"
#include "render/lod.h"
#include "tests/modules/geom/spatial_index/same_boxes.h"

using pelmio::MainWindow;
using pelmio::SceneExtent;
using namespace docs_test;

namespace {

// The opened lines stand side by side, line i at x = i, so the entity at position 9 is the one at
// x = 9. The test deletes it and takes the deletion back, and after each step compares the count,
// a point query and the extent with what the drawing then holds.
TEST(WindowIndex, AShownDrawingIsIndexedAndFiledAgainAfterEveryCommand) {
    SquareWindow win;
    open_lines(win, 10);
    // This reference serves only until the first command. The later checks ask the scene again, so
    // they hold whether the index is refilled or replaced by another object.
    pelmio::SpatialIndex& index = *win->scene().spatial_index();
    EXPECT_EQ(index.entity_count(), 10u);
    EXPECT_EQ(win->scene().spatial_index_owner(), win->context());

    const pelmio::dxf::EntityPtr last = win->document()->modelspace()[9];
    delete_by_command(*win.w, last);
    EXPECT_EQ(win->scene().spatial_index()->entity_count(), 9u);
    // The point lies halfway up the deleted line. With a tolerance of 0.1 the neighbour at x = 8
    // is out of reach, so an empty answer can only mean that the line has left the index.
    EXPECT_TRUE(win->scene().spatial_index()->query_point(9, 0.5, 0.1).empty());
    // A light drawing is built again: the extent no longer reaches the line.
    EXPECT_DOUBLE_EQ(win->scene().spatial_index()->geometry_extent()->xmax, 8);

    win->undo();
    EXPECT_EQ(win->scene().spatial_index()->entity_count(), 10u);
    EXPECT_EQ(win->scene().spatial_index()->query_point(9, 0.5, 0.1).size(), 1u);
}

// The owner is checked together with the contents, because an index with the right count could
// still belong to another document. A new drawing brings an empty index, and switching back brings
// the ten lines again.
TEST(WindowIndex, FollowsTheActiveDocumentAndLetsGoOfAClosedOne) {
    SquareWindow win;
    open_lines(win, 10);
    // The context is kept as a plain pointer and only compared by address. The first drawing stays
    // open in its tab until the last part of the test.
    pelmio::DocumentContext* first = win->context();
    win->new_document();
    EXPECT_EQ(win->scene().spatial_index_owner(), win->context());
    EXPECT_EQ(win->scene().spatial_index()->entity_count(), 0u);
    // The box covers all ten lines of the first drawing, so an entry left over from it would show
    // up here.
    EXPECT_TRUE(win->scene().spatial_index()->query(-100, -100, 100, 100).empty());

    win->activate_document(0);
    EXPECT_EQ(win->scene().spatial_index_owner(), first);
    EXPECT_EQ(win->scene().spatial_index()->entity_count(), 10u);

    // Closing the last drawing leaves nothing of it in the index.
    win->on_doc_tab_close(1);
    // The tabs are closed from the higher number down: with tab 1 gone, number 0 still means the
    // first drawing.
    win->on_doc_tab_close(0);
    EXPECT_FALSE(win->document());
    // With no document open the scene still hands out an index that can be asked. It is empty and
    // has no owner, so callers get a count of 0.
    EXPECT_EQ(win->scene().spatial_index()->entity_count(), 0u);
    EXPECT_EQ(win->scene().spatial_index_owner(), nullptr);
}

/// The real large-drawing road, noting the tiling extent it is given.
struct ExtentRoad {
    // The outer optional tells whether the function ran at all, the inner one is the extent it was
    // given, which may itself be absent. A run without an extent therefore differs from no run.
    std::optional<std::optional<SceneExtent>> started, built;
    // Installs the real road, takes a copy, wraps its two entry points and puts the copy back in
    // place. The wrappers note the extent and pass the call on, so scenes are still made as usual.
    // They hold a pointer to this object, which must therefore stay where it was created.
    ExtentRoad() {
        pelmio::install_heavy_road();
        pelmio::HeavyRoad road = pelmio::heavy_road();
        // The capture copies the original function before the assignment replaces it, so the
        // wrapper calls the real one and not itself.
        road.build = [this, build = road.build](const pelmio::dxf::Document& doc, const pelmio::HeavySceneArgs& a) {
            built = a.extent;
            return build(doc, a);
        };
        road.start = [this, start = road.start](const pelmio::dxf::Document& doc, const pelmio::HeavySceneArgs& a) {
            started = a.extent;
            return start(doc, a);
        };
        pelmio::set_heavy_road(std::move(road));
    }
    // Takes the wrappers out before the object they point to is gone. The tests declare the road
    // ahead of the window, so the window is destroyed first, while the road is still installed.
    ~ExtentRoad() { pelmio::set_heavy_road({}); }
};

// Compares the extent given to the road with a box from the index, corner by corner: x0 with xmin,
// y1 with ymax. Both must be present before they are read. A failed ASSERT leaves only this
// helper, and the calling test runs on.
void expect_extent(const std::optional<SceneExtent>& got, const std::optional<pelmio::Box>& want) {
    ASSERT_TRUE(got);
    ASSERT_TRUE(want);
    EXPECT_DOUBLE_EQ(got->x0, want->xmin);
    EXPECT_DOUBLE_EQ(got->y0, want->ymin);
    EXPECT_DOUBLE_EQ(got->x1, want->xmax);
    EXPECT_DOUBLE_EQ(got->y1, want->ymax);
}

// Follows one index object through the whole open: the preparation fills it, the scene is started
// on its extent, and the window then holds the very same object instead of building its own.
TEST(WindowIndexHeavy, TheBackgroundOpenIndexesFirstAndHandsTheIndexOver) {
    ExtentRoad road;
    SquareWindow win;
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.w.get()));
    // A count above the merge limit makes the drawing a heavy one.
    const long long count = pelmio::LOD_MERGE_MIN_LINES + 1000;
    const QString path = win.dir.filePath("heavy.dxf");
    write_lines_dxf(path, count);
    std::shared_ptr<pelmio::SpatialIndex> prepared;
    // The outer optional shows that the hook ran, the inner one whether a hint could be inferred
    // from the drawing.
    std::optional<std::optional<pelmio::dim_autosize::DimSizeHint>> inferred;
    std::vector<QString> phases;
    // The original step is kept and called from the wrapper, so the index is really built and the
    // test only looks at the state before and after.
    const auto build_index = win->opening().open_preparation.build_index;
    win->opening().open_preparation.build_index = [&](pelmio::dxf::Document& doc, pelmio::OpenState& state) {
        phases.push_back(state.phase());
        build_index(doc, state);
        prepared = state.spatial_index();
        inferred = state.dim_size_hint();
    };
    win->opening().open_path_async(path);
    // The wait keeps the event loop running, which the open needs to finish. What the hook noted
    // is read only after the job is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !win->opening().open_job().has_value(); }, 120000));
    ASSERT_TRUE(win->document());
    // One entry means that the step ran once, and its value that the phase was already set when
    // the step began.
    EXPECT_EQ(phases, std::vector<QString>{pelmio::PHASE_INDEX});
    ASSERT_TRUE(prepared);
    EXPECT_EQ(win->scene().spatial_index(), prepared);
    EXPECT_EQ(win->scene().spatial_index_owner(), win->context());
    EXPECT_EQ(win->scene().spatial_index()->entity_count(), static_cast<std::size_t>(count));
    ASSERT_TRUE(road.started);
    // The scene was started with the extent of the prepared index, so the index had to be complete
    // before that.
    expect_extent(*road.started, prepared->robust_extent());
    EXPECT_FALSE(road.built); // the emitted scene was shown, not built again
    // The dimension sizes were inferred beside the index, as the window infers them.
    ASSERT_TRUE(inferred);
    pelmio::DimensionSettingsController& dims = win->dimension_settings();
    const std::optional<pelmio::dim_autosize::DimSizeHint> taken = dims.dim_size_hint_from_drawing();
    // With the cache emptied, the second call has to work the hint out afresh. The three results,
    // from the open, from the window and from this new run, must agree on whether there is a hint.
    dims.dim_autosize_cache().reset();
    const std::optional<pelmio::dim_autosize::DimSizeHint> own = dims.dim_size_hint_from_drawing();
    ASSERT_EQ(taken.has_value(), own.has_value());
    ASSERT_EQ(inferred->has_value(), own.has_value());
    if (own) { EXPECT_EQ((*inferred)->text_height, own->text_height); }

    // An edit of a heavy drawing files only the touched entity again: the
    // extent keeps the deleted line until the next full build.
    const pelmio::dxf::EntityPtr last = win->document()->modelspace()[static_cast<std::size_t>(count - 1)];
    delete_by_command(*win.w, last);
    // The edit kept the same index object; only its contents changed.
    EXPECT_EQ(win->scene().spatial_index(), prepared);
    EXPECT_EQ(win->scene().spatial_index()->entity_count(), static_cast<std::size_t>(count - 1));
    EXPECT_TRUE(win->scene().spatial_index()->query_point(double(count - 1), 0.5, 0.1).empty());
    // The deleted line stood at x = count - 1 and the extent still reaches there, although the
    // query above no longer finds the line. In the light drawing of the first test the same edit
    // drew the extent in from 9 to 8.
    EXPECT_DOUBLE_EQ(win->scene().spatial_index()->geometry_extent()->xmax, double(count - 1));
}

// Without a background open the scene comes from the road's build function, not from start. It
// must already receive the extent of the index, which is why the index has to be filed first.
TEST(WindowIndexHeavy, AHeavyDrawingOpenedAtOnceIsIndexedBeforeItsSceneIsBuilt) {
    ExtentRoad road;
    SquareWindow win;
    open_lines(win, pelmio::LOD_MERGE_MIN_LINES + 10);
    EXPECT_EQ(win->scene().spatial_index_owner(), win->context());
    ASSERT_TRUE(road.built);
    expect_extent(*road.built, win->scene().spatial_index()->robust_extent());
}

TEST(WindowIndexHeavy, ALargeEditFilesTheIndexAgainAndTilesTheSceneOnTheNewExtent) {
    ExtentRoad road;
    SquareWindow win;
    const long long count = pelmio::LOD_MERGE_MIN_LINES + 10;
    open_lines(win, count);
    pelmio::DocumentContext* ctx = win->context();
    // Every line moves: far too many to update one by one, so the scene and the index are made anew.
    pelmio::CommandList moves;
    // One command per entity goes into a single batch, so one undo takes all the moves back.
    for (const pelmio::dxf::EntityPtr& e : win->document()->modelspace())
        moves.push_back(std::make_shared<pelmio::MoveEntityCommand>(ctx->doc().get(), e, 5000.0, 300.0));
    // The batch goes straight to the history, not through the window, so the first pass below has
    // to ask for the refresh itself. The undo of the second pass goes through the window and needs
    // no such call.
    ctx->cmd_history.execute(std::make_shared<pelmio::AtomicBatchCommand>(std::move(moves), "move"));
    for (const bool undo : {false, true}) {
        // Clears what the previous pass noted, so that an extent found below was given during this
        // pass.
        road.built.reset();
        if (undo) win->undo();
        else win->scene().refresh();
        const double dx = undo ? 0.0 : 5000.0, dy = undo ? 0.0 : 300.0;
        SCOPED_TRACE(undo ? "after the undo" : "after the move");
        EXPECT_EQ(win->scene().spatial_index_owner(), win->context());
        // An index built from the document as it now stands serves as the measure for extent,
        // boxes, cell size and query results.
        pelmio::SpatialIndex fresh;
        fresh.build_from_doc(*win->document());
        ASSERT_TRUE(fresh.robust_extent());
        EXPECT_GE(fresh.robust_extent()->xmin, dx);
        EXPECT_LT(fresh.robust_extent()->xmin, dx + count);
        ASSERT_TRUE(road.built);
        expect_extent(*road.built, fresh.robust_extent());
        expect_extent(*road.built, win->scene().spatial_index()->robust_extent());
        pelmio::test::expect_same_boxes(*win->scene().spatial_index(), fresh, win->document()->modelspace());
        EXPECT_DOUBLE_EQ(win->scene().spatial_index()->cell_size(), fresh.cell_size());
        EXPECT_EQ(win->scene().spatial_index()->query_point(dx + 7, dy + 0.5, 0.1), fresh.query_point(dx + 7, dy + 0.5, 0.1));
        EXPECT_EQ(win->scene().spatial_index()->query_point(dx + 7, dy + 0.5, 0.1).size(), 1u);
        // Asks at the place where the lines are not: (7, 0.5) after the move, (5007, 300.5) after
        // the undo. The shift of 300 in y keeps the two places apart even where their x ranges
        // would overlap.
        EXPECT_TRUE(win->scene().spatial_index()->query_point(5000.0 - dx + 7, 300.0 - dy + 0.5, 0.1).empty());
    }
}

} // namespace
