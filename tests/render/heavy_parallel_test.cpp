// The emission of a large-drawing scene on several threads against the same
// emission on one: the bundles (keys, ranks, pens, fragments in order), the
// entities each bundle holds, the issues and their order, the sharing of
// glyph outlines, and what later updates do with the result must all agree.
#include <gtest/gtest.h>

#include <QThread>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <string>

#include "bench/generated_drawing.h"
#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "modules/state/draw_order/draw_order.h"
#include "render/frontend.h"
#include "render/heavy_scene/heavy_scene.h"
#include "render/qt_backend.h"
#include "render/qt_font_engine.h"
#include "tests/corpus_dir.h"

using namespace pelmio;
using dxf::Vec3;

namespace {

const SceneExtent SPREAD{0, 0, 100000, 100000};

std::unique_ptr<HeavyScene> emitted(const dxf::Document& doc, int threads, std::optional<SceneExtent> extent) {
    auto heavy = std::make_unique<HeavyScene>(doc, render_config(BG_COLOR), extent);
    heavy->emit_all(nullptr, threads);
    return heavy;
}

std::vector<const Fragment*> fragments_of(const Bundle& b) {
    std::vector<const Fragment*> out;
    b.for_each_fragment([&out](const Fragment& f) { out.push_back(&f); });
    return out;
}

/// Whether two fragments hold the same geometry (glyph outlines compared by
/// their paths, since each scene has its own).
bool same_fragment(const Fragment& a, const Fragment& b) {
    if (a.index() != b.index()) return false;
    if (const auto* ga = std::get_if<GlyphRun>(&a)) {
        const auto& gb = std::get<GlyphRun>(b);
        if (ga->size() != gb.size()) return false;
        for (std::size_t i = 0; i < ga->size(); ++i) {
            const PlacedOutline &x = (*ga)[i], &y = gb[i];
            if (!x.outline || !y.outline || !(*x.outline == *y.outline)) return false;
            if (x.m11 != y.m11 || x.m12 != y.m12 || x.m21 != y.m21 || x.m22 != y.m22 || x.dx != y.dx || x.dy != y.dy)
                return false;
        }
        return true;
    }
    if (const auto* run = std::get_if<FlatRun>(&a)) return *run == std::get<FlatRun>(b);
    if (const auto* path = std::get_if<QPainterPath>(&a)) return *path == std::get<QPainterPath>(b);
    return std::get<QPointF>(a) == std::get<QPointF>(b);
}

/// The distinct glyph outlines every text of the scene points to.
std::size_t shared_outlines(const HeavyScene& heavy) {
    std::set<const QPainterPath*> seen;
    for (const auto& b : heavy.bundles())
        b->for_each_fragment([&seen](const Fragment& f) {
            if (const auto* run = std::get_if<GlyphRun>(&f))
                for (const PlacedOutline& g : *run) seen.insert(g.outline.get());
        });
    return seen.size();
}

/// Expects `got` to be exactly `want`: every bundle in the same place with
/// the same key, rank, pen, brush and fragments in order, each holding the
/// same entities of `entities`, and the same issues.
void expect_same_scene(const HeavyScene& want, const HeavyScene& got, const std::vector<dxf::EntityPtr>& entities) {
    ASSERT_EQ(got.bundles().size(), want.bundles().size());
    for (std::size_t i = 0; i < want.bundles().size(); ++i) {
        const Bundle &w = *want.bundles()[i], &g = *got.bundles()[i];
        SCOPED_TRACE("bundle " + std::to_string(i) + " of layer " + w.layer());
        ASSERT_TRUE(g.key == w.key);
        EXPECT_EQ(g.rank, w.rank);
        EXPECT_EQ(g.z, w.z);
        EXPECT_EQ(g.pen, w.pen);
        EXPECT_EQ(g.brush, w.brush);
        EXPECT_EQ(g.member_count(), w.member_count());
        EXPECT_EQ(g.bounds(), w.bounds());
        const std::vector<const Fragment*> fw = fragments_of(w), fg = fragments_of(g);
        ASSERT_EQ(fg.size(), fw.size());
        for (std::size_t k = 0; k < fw.size(); ++k) ASSERT_TRUE(same_fragment(*fg[k], *fw[k])) << "fragment " << k;
        for (const dxf::EntityPtr& e : entities) ASSERT_EQ(g.holds(e.get()), w.holds(e.get()));
    }
    EXPECT_EQ(got.render_issues(), want.render_issues());
    EXPECT_EQ(shared_outlines(got), shared_outlines(want)) << "every glyph outlined once for the scene";
}

/// Every 7th model-space entity: enough to meet every kind and many bundles.
std::vector<dxf::EntityPtr> sample(const dxf::Document& doc) {
    std::vector<dxf::EntityPtr> out;
    const dxf::BlockLayout& ms = doc.modelspace();
    for (std::size_t i = 0; i < ms.size(); i += 7) out.push_back(ms[i]);
    return out;
}

/// The generated mixed drawing with references that cannot be drawn spread
/// through it: missing blocks of several names and a block that inserts
/// itself, so that issues come from every run.
std::unique_ptr<dxf::Document> mixed_with_issues(int count) {
    std::unique_ptr<dxf::Document> doc = bench::generated_mixed_drawing(count);
    auto self = doc->blocks().new_block("自己参照");
    dxf::add_line(*self, {0, 0, 0}, {10, 0, 0});
    dxf::add_blockref(*self, "自己参照", {5, 5, 0});
    dxf::BlockLayout& ms = doc->modelspace();
    for (int i = 0; i < count; i += count / 9) {
        ms.move_to(dxf::add_blockref(ms, "無い部品" + std::to_string(i % 4), {double(i), 0, 0}), i);
        ms.move_to(dxf::add_blockref(ms, "自己参照", {double(i), 50, 0}), i + 1);
    }
    return doc;
}

/// Runs emit_all on a QThread and keeps what it raised.
class EmitThread : public QThread {
public:
    EmitThread(HeavyScene& heavy, EmitState& state, int threads) : _heavy(heavy), _state(state), _threads(threads) {}
    std::optional<std::pair<std::int64_t, std::int64_t>> cancelled;

protected:
    void run() override {
        try {
            _heavy.emit_all(&_state, _threads);
        } catch (const HeavyScene::Cancelled& c) {
            cancelled = std::make_pair(c.done, c.total);
        }
    }

private:
    HeavyScene& _heavy;
    EmitState& _state;
    int _threads;
};

} // namespace

TEST(HeavyParallel, ManyThreadsMakeWhatOneMakes) {
    install_render_fonts();
    const std::unique_ptr<dxf::Document> doc = mixed_with_issues(3000);
    const std::vector<dxf::EntityPtr> some = sample(*doc);
    struct Case {
        int threads;
        std::optional<SceneExtent> extent;
    };
    // Tiled and untiled; runs of a few hundred entities and far more runs
    // than the drawing has texts of one kind.
    for (const Case& c : {Case{2, SPREAD}, Case{3, SPREAD}, Case{8, SPREAD}, Case{5, std::nullopt}}) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads" + (c.extent ? ", tiled" : ""));
        const std::unique_ptr<HeavyScene> one = emitted(*doc, 1, c.extent);
        const std::unique_ptr<HeavyScene> many = emitted(*doc, c.threads, c.extent);
        EXPECT_EQ(many->progress, one->progress);
        expect_same_scene(*one, *many, some);
        one->assemble();
        many->assemble();
        for (const char* mark : {"pelmio_missing_block_refs", "pelmio_broken_entities"})
            EXPECT_EQ(many->scene().property(mark).toStringList(), one->scene().property(mark).toStringList()) << mark;
        EXPECT_FALSE(one->scene().property("pelmio_missing_block_refs").toStringList().isEmpty());
    }
}

TEST(HeavyParallel, KeptSideRunsAreHandedOverOnceAndOutliveTheScene) {
    install_render_fonts();
    const std::unique_ptr<dxf::Document> doc = mixed_with_issues(3000);
    const std::unique_ptr<HeavyScene> one = emitted(*doc, 1, SPREAD);
    auto kept = std::make_unique<HeavyScene>(*doc, render_config(BG_COLOR), SPREAD);
    kept->keep_side_runs = true;
    kept->emit_all(nullptr, 4);
    std::function<void()> leftovers = kept->take_side_runs();
    ASSERT_TRUE(leftovers) << "four runs leave three side runs";
    EXPECT_FALSE(kept->take_side_runs()) << "handed over once";
    expect_same_scene(*one, *kept, sample(*doc));
    // The task refers to nothing of the scene: it may run after the scene went.
    kept->assemble();
    kept.reset();
    leftovers();
    // One thread makes no side runs; a scene not asked keeps none.
    auto single = std::make_unique<HeavyScene>(*doc, render_config(BG_COLOR), SPREAD);
    single->keep_side_runs = true;
    single->emit_all(nullptr, 1);
    EXPECT_FALSE(single->take_side_runs());
    EXPECT_FALSE(emitted(*doc, 4, SPREAD)->take_side_runs());
}

TEST(HeavyParallel, DrawOrderLevelsComeOutAsOnOneThread) {
    install_render_fonts();
    const std::unique_ptr<dxf::Document> doc = mixed_with_issues(2400);
    dxf::BlockLayout& ms = doc->modelspace();
    // Entities sent back and brought forward split the drawing into levels.
    for (std::size_t i = 5; i < ms.size(); i += 97) {
        const dxf::EntityPtr e = ms[i];
        draw_order::apply_state(ms, draw_order::plan_move(ms, {e}, i % 2 ? draw_order::BACK : draw_order::FRONT).after);
    }
    ASSERT_GT(draw_order::levels_of(ms).count, 2);
    const std::unique_ptr<HeavyScene> one = emitted(*doc, 1, SPREAD), many = emitted(*doc, 6, SPREAD);
    std::set<int> levels;
    for (const auto& b : one->bundles()) levels.insert(b->key.level);
    EXPECT_GT(levels.size(), 2u);
    expect_same_scene(*one, *many, sample(*doc));
}

TEST(HeavyParallel, UpdatesAfterAParallelRunFindEveryEntitysBundles) {
    install_render_fonts();
    const std::unique_ptr<dxf::Document> doc = mixed_with_issues(2400);
    dxf::BlockLayout& ms = doc->modelspace();
    const std::vector<dxf::EntityPtr> some = sample(*doc);
    const std::unique_ptr<HeavyScene> one = emitted(*doc, 1, SPREAD), many = emitted(*doc, 4, SPREAD);
    one->assemble();
    many->assemble();
    // Moved far (into other tiles), then deleted, then brought back as an undo does.
    std::vector<dxf::EntityPtr> moved;
    for (std::size_t i = 0; i < ms.size(); i += 11)
        if (ms[i]->dxftype() == "LINE") moved.push_back(ms[i]);
    ASSERT_FALSE(moved.empty());
    for (const dxf::EntityPtr& e : moved) {
        e->set("start", Vec3{99000, 99000, 0});
        e->set("end", Vec3{99100, 99050, 0});
    }
    EXPECT_EQ(many->update_entities(moved), one->update_entities(moved));
    expect_same_scene(*one, *many, some);
    std::vector<dxf::EntityPtr> gone(some.begin(), some.begin() + static_cast<long>(some.size() / 2));
    const dxf::TakenOut taken = ms.take_out(gone);
    EXPECT_EQ(many->update_entities(gone), one->update_entities(gone));
    expect_same_scene(*one, *many, some);
    ms.put_back(taken);
    EXPECT_EQ(many->update_entities(gone), gone.size());
    one->update_entities(gone);
    expect_same_scene(*one, *many, some);
}

TEST(HeavyParallel, RunsOnAQThreadAndCancels) {
    install_render_fonts();
    const std::unique_ptr<dxf::Document> doc = bench::generated_mixed_drawing(6000);
    const auto total = static_cast<std::int64_t>(doc->modelspace().size());
    const std::unique_ptr<HeavyScene> one = emitted(*doc, 1, SPREAD);
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "whole");
        HeavyScene many(*doc, render_config(BG_COLOR), SPREAD);
        EmitState state;
        state.cancel = cancel;
        EmitThread worker(many, state, 4);
        worker.start();
        ASSERT_TRUE(worker.wait(120000));
        EXPECT_EQ(state.total.load(), total);
        if (!cancel) {
            EXPECT_FALSE(worker.cancelled);
            EXPECT_EQ(state.done.load(), total);
            expect_same_scene(*one, many, sample(*doc));
            continue;
        }
        // Every run stops at its first check: four runs of 1,500 entities.
        ASSERT_TRUE(worker.cancelled);
        EXPECT_EQ(*worker.cancelled, std::make_pair(std::int64_t{4 * 500}, total));
        EXPECT_EQ(state.done.load(), worker.cancelled->first);
    }
}

namespace {

/// A scene that leaves out every LINE and counts its calls: its overrides
/// must be called for every entity however many threads it is given.
class NoLines : public HeavyScene {
public:
    using HeavyScene::HeavyScene;
    std::size_t tops = 0, props = 0;

protected:
    void _emit_top(const dxf::Entity& e) override {
        ++tops;
        if (e.dxftype() != "LINE") HeavyScene::_emit_top(e);
    }
    const dxf::Properties& _props(const dxf::Entity& e) override {
        ++props;
        return HeavyScene::_props(e);
    }
};

} // namespace

TEST(HeavyParallel, ADerivedSceneGetsItsOverridesCalled) {
    install_render_fonts();
    const std::unique_ptr<dxf::Document> doc = bench::generated_mixed_drawing(1200);
    NoLines one(*doc, render_config(BG_COLOR), SPREAD), many(*doc, render_config(BG_COLOR), SPREAD);
    one.emit_all(nullptr, 1);
    many.emit_all(nullptr, 4);
    EXPECT_EQ(many.tops, doc->modelspace().size());
    EXPECT_EQ(many.props, one.props);
    EXPECT_GT(many.props, 0u) << "the block references ask for their properties";
    const std::vector<dxf::EntityPtr> lines = doc->modelspace().query_type("LINE");
    ASSERT_FALSE(lines.empty());
    for (const auto& b : many.bundles())
        for (const dxf::EntityPtr& e : lines) ASSERT_FALSE(b->holds(e.get())) << "a line was drawn";
    expect_same_scene(one, many, sample(*doc));
}

TEST(HeavyParallel, BlockHeavyCorpusFilesEmitAlikeOnFourThreads) {
    PELMIO_REQUIRE_CORPUS();
    install_render_fonts();
    namespace fs = std::filesystem;
    const std::vector<fs::path> files = test::corpus_files("dxf", ".dxf");
    int compared = 0;
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        std::unique_ptr<dxf::Document> doc;
        try {
            doc = dxf::read_file(path);
        } catch (const std::exception& err) {
            std::cerr << "[test] " << path.filename().string() << " does not load: " << err.what() << "\n";
            continue;
        }
        // Files whose model space inserts blocks, cut into runs of a few entities.
        const dxf::BlockLayout& ms = doc->modelspace();
        std::vector<dxf::EntityPtr> all;
        std::size_t inserts = 0;
        for (std::size_t i = 0; i < ms.size(); ++i) {
            all.push_back(ms[i]);
            inserts += ms[i]->dxftype() == "INSERT";
        }
        if (inserts == 0 || all.size() < 2) continue;
        const std::unique_ptr<HeavyScene> one = emitted(*doc, 1, std::nullopt);
        const std::unique_ptr<HeavyScene> many = emitted(*doc, 4, std::nullopt);
        expect_same_scene(*one, *many, all);
        ++compared;
    }
    std::cerr << "[test] " << compared << " files with block references compared\n";
    EXPECT_GT(compared, 5);
}
