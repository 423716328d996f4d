// The background open of a heavy drawing: the large-drawing scene is emitted
// on the open's worker, and the window thread only makes its items and shows it.
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/dimensions/dimension_settings_controller.h"
#include "app/documents/open_controller.h"
#include "app/window/scene_controller.h"
#include "app/support/status_bar.h"
#include "documents_support.h"
#include "render/heavy_scene/heavy_road.h"
#include "render/lod.h"
#include "tests/support/fake_dialog_host.h"

using pelmio::MainWindow;
using namespace docs_test;

namespace {

// Wraps the steps of the real road: records the emitting thread, and can hold
// the emission until the open is cancelled.
class WatchedBuild : public pelmio::HeavyBuild {
public:
    struct Log {
        std::atomic<bool> hold{false};
        std::atomic<bool> emitting{false};
        std::atomic<QThread*> emit_thread{nullptr};
        std::atomic<QThread*> gone_on{nullptr};
        int finishes = 0;
    };
    WatchedBuild(std::unique_ptr<pelmio::HeavyBuild> inner, Log& log) : _inner(std::move(inner)), _log(log) {}
    ~WatchedBuild() override { _log.gone_on = QThread::currentThread(); }
    bool emit_all(int threads) override {
        _log.emit_thread = QThread::currentThread();
        _log.emitting = true;
        for (int i = 0; i < 6000 && _log.hold && !_cancelled; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return _inner->emit_all(threads);
    }
    void cancel() override {
        _cancelled = true;
        _inner->cancel();
    }
    std::pair<long long, long long> progress() const override { return _inner->progress(); }
    bool finish_until(std::chrono::steady_clock::time_point until) override { return _inner->finish_until(until); }
    void set_paint_disabled(bool flag) override { _inner->set_paint_disabled(flag); }
    std::unique_ptr<QGraphicsScene> finish() override {
        ++_log.finishes;
        return _inner->finish();
    }

private:
    std::unique_ptr<pelmio::HeavyBuild> _inner;
    Log& _log;
    std::atomic<bool> _cancelled{false};
};

// The real road with its steps watched and its one-go builds counted.
struct WatchedRoad {
    WatchedBuild::Log log;
    int builds = 0;
    WatchedRoad() {
        pelmio::install_heavy_road();
        pelmio::HeavyRoad road = pelmio::heavy_road();
        auto build = road.build;
        auto start = road.start;
        road.build = [this, build](const pelmio::dxf::Document& doc, const pelmio::HeavySceneArgs& args) {
            ++builds;
            return build(doc, args);
        };
        road.start = [this, start](const pelmio::dxf::Document& doc, const pelmio::HeavySceneArgs& args) {
            return std::make_unique<WatchedBuild>(start(doc, args), log);
        };
        pelmio::set_heavy_road(std::move(road));
    }
    ~WatchedRoad() { pelmio::set_heavy_road({}); }
};

struct HeavyOpen : ::testing::Test {
    QTemporaryDir dir;
    Boxes boxes;
    WatchedRoad road;
    std::unique_ptr<MainWindow> w;
    QString path;

    void SetUp() override {
        w = docs_test::window_in(dir);
        pelmio::fake_dialogs(*w).box = boxes.hook();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        // Solid lines enough for the heavy road.
        path = dir.filePath("heavy.dxf");
        write_lines_dxf(path, pelmio::LOD_MERGE_MIN_LINES + 1000);
    }
};

TEST_F(HeavyOpen, TheSceneIsEmittedOnTheWorkerAndShownWithoutASecondBuild) {
    w->opening().open_path_async(path);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !w->opening().open_job().has_value(); }, 60000));
    ASSERT_TRUE(w->document());
    EXPECT_TRUE(boxes.seen.empty());
    ASSERT_NE(road.log.emit_thread.load(), nullptr);
    EXPECT_NE(road.log.emit_thread.load(), QThread::currentThread());
    EXPECT_EQ(road.log.finishes, 1);
    EXPECT_EQ(road.builds, 0);
    ASSERT_TRUE(w->scene().shown_scene());
    EXPECT_TRUE(pelmio::is_heavy_scene(*w->scene().shown_scene()));
    EXPECT_FALSE(w->scene().shown_scene()->items().isEmpty());
    EXPECT_TRUE(w->scene().shown_scene()->sceneRect().width() > 0);
    // Every level shows the same emitted scene.
    EXPECT_EQ(w->scene().lod_scene_cache().size(), 3u);
    for (const auto& [key, scene] : w->scene().lod_scene_cache()) EXPECT_EQ(scene, w->scene().shown_scene());
}

TEST_F(HeavyOpen, CancellingWhileTheSceneIsEmittedOpensNothing) {
    road.log.hold = true;
    w->opening().open_path_async(path);
    ASSERT_TRUE(w->opening().open_job().has_value());
    QProgressDialog* dialog = w->opening().open_job()->dialog;
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitFor([this] { return road.log.emitting.load(); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([dialog] { return dialog->labelText().contains(QStringLiteral("描画中")); }, 5000))
        << dialog->labelText().toStdString();
    dialog->cancel();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !w->opening().open_job().has_value(); }, 60000));
    EXPECT_EQ(w->status_line()->currentMessage(), QStringLiteral("読み込みを中止しました"));
    EXPECT_FALSE(w->document());
    EXPECT_EQ(road.log.finishes, 0);
    EXPECT_EQ(road.builds, 0);
    EXPECT_TRUE(boxes.seen.empty());
}

/// Waits up to ten seconds for `flag`; whether it came.
bool await_flag(const std::atomic<bool>& flag) {
    for (int i = 0; i < 1000 && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return flag;
}

// The scene is emitted while the index is still being filed (it waits only
// for the measured extent), and the snap candidates are made once the
// drawing has been handed to the window, taking no processor from the open.
TEST_F(HeavyOpen, TheSceneIsMadeBesideTheIndexAndTheSnapCandidatesAfterTheOpen) {
    std::atomic<bool> index_done{false}, index_saw_scene{false}, snap_after_index{false}, snap_after_shown{false};
    const pelmio::OpenPreparation real = w->opening().open_preparation;
    w->opening().open_preparation.build_index = [&](pelmio::dxf::Document& doc, pelmio::OpenState& state) {
        real.build_index(doc, state);
        index_saw_scene = await_flag(road.log.emitting);
        index_done = true;
    };
    w->opening().open_preparation.build_snap = [&](pelmio::dxf::Document& doc, pelmio::OpenState& state) {
        snap_after_index = index_done.load();
        snap_after_shown = state.shown.load();
        real.build_snap(doc, state);
    };
    w->opening().open_path_async(path);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !w->opening().open_job().has_value(); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !w->scene().snap_worker() && !w->scene().index_worker(); }, 60000));
    EXPECT_TRUE(index_saw_scene);
    EXPECT_TRUE(snap_after_index);
    EXPECT_TRUE(snap_after_shown);
    ASSERT_TRUE(w->document());
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_EQ(road.log.finishes, 1);
    ASSERT_TRUE(w->scene().shown_scene());
    EXPECT_TRUE(pelmio::is_heavy_scene(*w->scene().shown_scene()));
    EXPECT_EQ(w->scene().spatial_index()->entity_count(), static_cast<std::size_t>(pelmio::LOD_MERGE_MIN_LINES + 1000));
    ASSERT_TRUE(w->scene().snap_source());
    const double last = double(pelmio::LOD_MERGE_MIN_LINES + 999);
    const auto corner = w->canvas()->snap_engine()->find_nearest_endpoint({last + 0.05, 1.05}, 0.2, {});
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->point, pelmio::dxf::Vec2(last, 1));
}

/// The corner the canvas reads near (x, y), or none.
std::optional<pelmio::dxf::Vec2> corner_near(MainWindow& w, double x, double y) {
    const auto found = w.canvas()->snap_engine()->find_nearest_endpoint({x, y}, 0.2, {});
    if (!found) return std::nullopt;
    return found->point;
}

/// A snap build held until it is released or cancelled, which it notes.
struct HeldSnap {
    std::atomic<bool> started{false}, release{false}, saw_cancel{false}, fail{false};
    std::atomic<int> runs{0};
    void install(MainWindow& w) {
        const auto real = w.opening().open_preparation.build_snap;
        w.opening().open_preparation.build_snap = [this, real](pelmio::dxf::Document& doc, pelmio::OpenState& state) {
            ++runs;
            started = true;
            while (!state.cancel && !release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (state.cancel) {
                saw_cancel = true;
                return;
            }
            if (fail) throw std::runtime_error("スナップ候補を作れませんでした。");
            real(doc, state);
        };
    }
};

// The drawing and its index are shown while the snap candidates are still
// being made; nothing snaps until they come, then the corners do. A failed
// build leaves the drawing open without candidates and no message box.
TEST_F(HeavyOpen, TheDrawingIsShownBeforeItsSnapCandidatesWhichComeLater) {
    const pelmio::OpenPreparation real = w->opening().open_preparation;
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failure" : "success");
        w->opening().open_preparation = real;
        HeldSnap held;
        held.fail = fail;
        held.install(*w);
        w->opening().open_path_async(path);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !w->opening().open_job().has_value(); }, 60000));
        ASSERT_TRUE(w->document());
        ASSERT_TRUE(QTest::qWaitFor([&held] { return held.started.load(); }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !w->scene().index_worker(); }, 10000));
        EXPECT_TRUE(boxes.seen.empty());
        EXPECT_TRUE(pelmio::is_heavy_scene(*w->scene().shown_scene()));
        EXPECT_EQ(w->scene().spatial_index()->entity_count(),
                  static_cast<std::size_t>(pelmio::LOD_MERGE_MIN_LINES + 1000));
        ASSERT_TRUE(w->scene().snap_worker());
        const double last = double(pelmio::LOD_MERGE_MIN_LINES + 999);
        EXPECT_FALSE(corner_near(*w, last + 0.05, 1.05));

        held.release = true;
        ASSERT_TRUE(QTest::qWaitFor([this] { return !w->scene().snap_worker(); }, 60000));
        EXPECT_FALSE(held.saw_cancel);
        EXPECT_EQ(held.runs, 1);
        EXPECT_TRUE(boxes.seen.empty());
        if (fail) { EXPECT_FALSE(corner_near(*w, last + 0.05, 1.05)); }
        else EXPECT_EQ(corner_near(*w, last + 0.05, 1.05), pelmio::dxf::Vec2(last, 1));
        w->on_doc_tab_close(0);
        ASSERT_FALSE(w->document());
    }
}

// Closing the drawing, or the window, while its snap candidates are being
// made cancels them; the worker keeps what it reads alive until it ends.
TEST_F(HeavyOpen, ClosingBeforeTheSnapCandidatesComeCancelsThem) {
    const pelmio::OpenPreparation real = w->opening().open_preparation;
    for (const bool whole_window : {false, true}) {
        SCOPED_TRACE(whole_window ? "the window" : "the tab");
        w->opening().open_preparation = real;
        HeldSnap held;
        held.install(*w);
        w->opening().open_path_async(path);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !w->opening().open_job().has_value(); }, 60000));
        ASSERT_TRUE(w->document());
        ASSERT_TRUE(QTest::qWaitFor([&held] { return held.started.load(); }, 10000));
        const std::weak_ptr<pelmio::dxf::Document> doc = w->context()->doc();
        if (whole_window) {
            w.reset();
            ASSERT_TRUE(await_flag(held.saw_cancel));
        } else {
            w->on_doc_tab_close(0);
            EXPECT_FALSE(w->document());
            // The window sees the drawing gone on its next look.
            ASSERT_TRUE(QTest::qWaitFor([&held] { return held.saw_cancel.load(); }, 10000));
        }
        // The worker lets the drawing go once it has ended.
        for (int i = 0; i < 1000 && !doc.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(doc.expired());
        if (!whole_window) {
            ASSERT_TRUE(QTest::qWaitFor([this] { return !w->scene().snap_worker(); }, 5000));
            EXPECT_FALSE(w->canvas()->snap_engine()->find_nearest_endpoint({0.05, 1.05}, 0.2, {}));
        }
    }
}

// An edit while the snap candidates are being made stops their build before
// the drawing changes and starts it again after: the candidates that come
// are those of the edited drawing.
TEST_F(HeavyOpen, AnEditStopsTheSnapCandidatesFirstAndMakesThemAgain) {
    HeldSnap held;
    held.install(*w);
    std::atomic<long long> size_at_cancel{-1};
    const auto held_build = w->opening().open_preparation.build_snap;
    w->opening().open_preparation.build_snap = [&](pelmio::dxf::Document& doc, pelmio::OpenState& state) {
        held_build(doc, state);
        // The edit must wait for this: the drawing is still read here.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        size_at_cancel = static_cast<long long>(doc.modelspace().size());
    };
    w->opening().open_path_async(path);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !w->opening().open_job().has_value(); }, 60000));
    ASSERT_TRUE(w->document());
    ASSERT_TRUE(QTest::qWaitFor([&held] { return held.started.load(); }, 10000));
    const long long count = pelmio::LOD_MERGE_MIN_LINES + 1000;
    delete_by_command(*w, w->document()->modelspace()[static_cast<std::size_t>(count - 1)]);
    EXPECT_TRUE(held.saw_cancel);
    EXPECT_EQ(size_at_cancel, count);
    // Made again for the edited drawing, by the window's own build.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !w->scene().snap_worker(); }, 60000));
    EXPECT_EQ(held.runs, 1);
    const double last = double(count - 1);
    EXPECT_FALSE(corner_near(*w, last + 0.05, 1.05));
    EXPECT_EQ(corner_near(*w, last - 0.95, 1.05), pelmio::dxf::Vec2(last - 1, 1));
}

/// An index build that files the drawing and then holds, as a long filing
/// of the measured boxes would (reading the drawing no more), until it is
/// released or cancelled, which it notes.
struct HeldIndex {
    std::atomic<bool> release{false}, saw_cancel{false};
    void install(MainWindow& w) {
        const auto real = w.opening().open_preparation.build_index;
        w.opening().open_preparation.build_index = [this, real](pelmio::dxf::Document& doc, pelmio::OpenState& state) {
            real(doc, state);
            while (!state.cancel && !release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (state.cancel) saw_cancel = true;
        };
    }
};

// A heavy drawing is shown as soon as its scene stands, while its index is
// still being filed: meanwhile the index is empty (a pick finds nothing
// instead of waiting), and the filed one is installed when it comes.
TEST_F(HeavyOpen, TheDrawingIsShownBeforeItsIndexWhichComesLater) {
    HeldIndex held;
    held.install(*w);
    w->opening().open_path_async(path);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !w->opening().open_job().has_value(); }, 60000));
    ASSERT_TRUE(w->document());
    EXPECT_TRUE(pelmio::is_heavy_scene(*w->scene().shown_scene()));
    EXPECT_EQ(road.log.finishes, 1);
    ASSERT_TRUE(w->scene().index_worker());
    EXPECT_EQ(w->scene().spatial_index()->entity_count(), 0u);
    EXPECT_EQ(w->scene().spatial_index_owner(), w->context());
    // The snap candidates wait for the index; so does the scale hint, which
    // would otherwise measure the whole drawing on the window thread.
    EXPECT_TRUE(w->scene().snap_worker());
    EXPECT_FALSE(w->dimension_settings().inferred_scale_cache());

    held.release = true;
    ASSERT_TRUE(QTest::qWaitFor([this] { return !w->scene().index_worker() && !w->scene().snap_worker(); }, 60000));
    EXPECT_FALSE(held.saw_cancel);
    // The hint came with the index, from its measures.
    ASSERT_TRUE(w->dimension_settings().inferred_scale_cache());
    EXPECT_TRUE(w->dimension_settings().inferred_scale_cache()->diagonal);
    EXPECT_EQ(w->scene().spatial_index()->entity_count(), static_cast<std::size_t>(pelmio::LOD_MERGE_MIN_LINES + 1000));
    const double last = double(pelmio::LOD_MERGE_MIN_LINES + 999);
    EXPECT_EQ(corner_near(*w, last + 0.05, 1.05), pelmio::dxf::Vec2(last, 1));
}

// An edit while the index is still being filed cancels the filing (which
// reads the drawing no more, so the edit does not wait for it), and the
// drawing is filed again as it is after the edit. Closing the drawing while
// it is filed cancels the filing too.
TEST_F(HeavyOpen, AnEditOrACloseStopsTheIndexStillBeingFiled) {
    const long long count = pelmio::LOD_MERGE_MIN_LINES + 1000;
    const pelmio::OpenPreparation real = w->opening().open_preparation;
    // The close first: the edited drawing would ask whether to save.
    for (const bool close : {true, false}) {
        SCOPED_TRACE(close ? "close" : "edit");
        w->opening().open_preparation = real;
        HeldIndex held;
        held.install(*w);
        w->opening().open_path_async(path);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !w->opening().open_job().has_value(); }, 60000));
        ASSERT_TRUE(w->document());
        ASSERT_TRUE(w->scene().index_worker());
        if (close) {
            const std::weak_ptr<pelmio::dxf::Document> doc = w->context()->doc();
            w->on_doc_tab_close(0);
            ASSERT_TRUE(QTest::qWaitFor([&held] { return held.saw_cancel.load(); }, 10000));
            ASSERT_TRUE(QTest::qWaitFor([&doc] { return doc.expired(); }, 10000));
            EXPECT_FALSE(w->scene().index_worker());
            continue;
        }
        delete_by_command(*w, w->document()->modelspace()[static_cast<std::size_t>(count - 1)]);
        ASSERT_TRUE(QTest::qWaitFor([&held] { return held.saw_cancel.load(); }, 10000));
        // Filed again for the edited drawing, by the window's own build.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !w->scene().index_worker() && !w->scene().snap_worker(); }, 60000));
        EXPECT_EQ(w->scene().spatial_index()->entity_count(), static_cast<std::size_t>(count - 1));
        const double last = double(count - 1);
        EXPECT_FALSE(corner_near(*w, last + 0.05, 1.05));
        EXPECT_EQ(corner_near(*w, last - 0.95, 1.05), pelmio::dxf::Vec2(last - 1, 1));
    }
}

// The scene being emitted was made on the window thread and must go there:
// closing the window stops the emission and lets the scene go at once.
TEST_F(HeavyOpen, ClosingTheWindowWhileTheSceneIsEmittedLetsItGoOnTheWindowThread) {
    road.log.hold = true;
    w->opening().open_path_async(path);
    ASSERT_TRUE(QTest::qWaitFor([this] { return road.log.emitting.load(); }, 60000));
    w.reset();
    EXPECT_EQ(road.log.gone_on.load(), QThread::currentThread());
}

} // namespace
