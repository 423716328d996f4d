// The bundled print scene of a large model space. One Qt item per drawn
// piece costs a print of 200,000 entities half a gigabyte and, before every
// page, a pen change on every item, which Qt answers with a geometry change
// and a repaint mark each. The canvas's large-drawing renderer draws the
// same pieces into few items of one style each; printing takes it over with
// the pen number in the bundle key, so that every pen-table width, paper
// pen and monochrome colour is one change of a bundle's pen.
#include <QGraphicsItem>

#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <future>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "core/base/log.h"
#include "dxf/document/layouts.h"
#include "dxf/geometry/bbox.h"
#include "dxf/util/parallel.h"
#include "render/heavy_scene/heavy_scene.h"
#include "render/layer_visibility.h"
#include "render/lod.h"
#include "render/print_scene.h"

namespace pelmio {
namespace {

/// Runs the caller's tick once per top-level entity before it is drawn;
/// what the tick throws ends the emission and reaches the caller.
class TickedBundles : public HeavyScene {
public:
    TickedBundles(const dxf::Document& doc, dxf::Configuration config, std::optional<SceneExtent> extent,
                  QGraphicsScene* scene, std::function<void()> tick, bool screen_contrast)
        : HeavyScene(doc, std::move(config), extent, scene, screen_contrast), _tick(std::move(tick)) {}

protected:
    void _emit_top(const dxf::Entity& entity) override {
        _tick();
        HeavyScene::_emit_top(entity);
    }

private:
    std::function<void()> _tick;
};

/// Entities measured between two calls of the caller's pause.
constexpr std::size_t PAUSE_EVERY = 512;
/// Bundles tagged between two: tagging one sets three item data, and a few
/// thousand bundles took 5 to 11 ms between two pauses at 512.
constexpr std::size_t TAG_PAUSE_EVERY = 64;
/// The length of one slice of item making between two pauses: the call that
/// ends the item making walks every item once more (up to a dozen
/// milliseconds for 200,000 entities), so a slice is kept short enough that
/// the two together stay within what a caller's window may wait.
constexpr std::chrono::milliseconds ASSEMBLY_SLICE{4};
/// How often the calling thread looks in on an emission on the worker.
constexpr std::chrono::milliseconds EMIT_LOOK_IN{2};

/// Raised inside the worker's emission once the calling thread has stopped
/// it; a standard error, so that the emission ends its run as on any failure.
struct EmissionStopped : std::runtime_error {
    EmissionStopped() : std::runtime_error("the emission was stopped") {}
};

/// Emits the whole model space on a worker thread while the calling thread
/// runs the caller's tick once per entity drawn and its pause in between:
/// the emission's own end (finishing the pieces, sorting the entity table,
/// a tenth of a second's work in all for 200,000 entities, some of it in
/// one piece after the last entity) then no longer holds up the caller's
/// window. What the tick or pause throws stops the emission and reaches the
/// caller; so does a failure of the emission. False, with nothing emitted,
/// when no thread can be had.
bool emit_beside(const dxf::Document& doc, PrintScene& scene, const std::string& background,
                 std::optional<SceneExtent> extent, bool screen_contrast, const std::function<void()>& tick,
                 const std::function<void()>& pause, const std::function<void(HeavyScene&)>& set_up) {
    auto drawn = std::make_shared<std::atomic<std::size_t>>(0);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    scene.bundled = std::make_unique<TickedBundles>(
        doc, render_config(background), extent, &scene,
        [drawn, stop] {
            if (stop->load(std::memory_order_relaxed)) throw EmissionStopped{};
            drawn->fetch_add(1, std::memory_order_relaxed);
        },
        screen_contrast);
    HeavyScene& heavy = *scene.bundled;
    set_up(heavy);
    std::packaged_task<void()> task([&heavy] { heavy.emit_all(nullptr, 1); });
    std::future<void> done = task.get_future();
    std::thread worker;
    try {
        worker = std::thread(std::move(task));
    } catch (const std::system_error& err) {
        log_line("print", std::string("the drawing is emitted on the calling thread: ") + err.what());
        scene.bundled.reset();
        return false;
    }
    std::size_t ticked = 0;
    const auto catch_up = [&] {
        for (const std::size_t now = drawn->load(std::memory_order_relaxed); ticked < now; ++ticked) tick();
    };
    try {
        while (done.wait_for(EMIT_LOOK_IN) != std::future_status::ready) {
            catch_up();
            pause();
        }
        catch_up();
    } catch (...) { // boundary: the worker is stopped and joined before the caller's error goes on
        stop->store(true);
        worker.join();
        throw;
    }
    worker.join();
    done.get();
    return true;
}

/// Adds the defining points of entities [begin, end) to `box`.
void extend_fast(dxf::BoundingBox& box, const std::vector<dxf::EntityPtr>& entities, std::size_t begin,
                 std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
        const dxf::EntityPtr& e = entities[i];
        if (!e) continue;
        try {
            const dxf::BoundingBox one = dxf::bbox(*e, /*fast=*/true);
            if (one.has_data()) {
                box.extend(one.extmin());
                box.extend(one.extmax());
            }
        } catch (const std::exception&) { // error value: an entity that does not measure adds nothing
            continue;
        }
    }
}

/// The extent the tiles are cut from: the defining points of the model
/// space (fast, and tiles only need to be about right); none when empty.
/// With a pause, measured on the calling thread with a pause every
/// PAUSE_EVERY entities; without, the fifth of a second it takes over
/// 200,000 entities is shared out among threads (the ranges joined in order).
std::optional<SceneExtent> model_extent(const dxf::Document& doc, const std::function<void()>& pause) {
    const std::vector<dxf::EntityPtr>& entities = doc.modelspace().space().entities();
    dxf::BoundingBox box;
    if (pause) {
        for (std::size_t begin = 0; begin < entities.size(); begin += PAUSE_EVERY) {
            extend_fast(box, entities, begin, std::min(entities.size(), begin + PAUSE_EVERY));
            pause();
        }
    } else {
        dxf::RangeSplit split;
        split.count = entities.size();
        split.threads = entities.size() <= dxf::PASS_ALONE_UP_TO ? 1 : dxf::PASS_THREADS;
        std::vector<dxf::BoundingBox> parts(split.threads);
        split.fewer_threads = [](const std::system_error& err) {
            log_line("print", std::string("the extent is measured on fewer threads: ") + err.what());
        };
        dxf::for_ranges(split, [&](std::size_t begin, std::size_t end, std::size_t worker) {
            extend_fast(parts[worker], entities, begin, end);
        });
        for (const dxf::BoundingBox& part : parts) box.extend(part);
    }
    if (!box.has_data()) return std::nullopt;
    return SceneExtent{box.extmin().x, box.extmin().y, box.extmax().x, box.extmax().y};
}

} // namespace

PrintScene::PrintScene() { setItemIndexMethod(QGraphicsScene::NoIndex); }

// The renderer goes before the items it painted (the scene deletes them):
// they paint nothing once it has gone.
PrintScene::~PrintScene() { bundled.reset(); }

bool print_bundled(const dxf::Layout& layout) { return is_heavy_layout(layout); }

bool print_bundled(const dxf::Document& doc, const dxf::Layout* layout) {
    if (layout) return layout->is_modelspace() && print_bundled(*layout);
    const dxf::LayoutPtr model = doc.layouts().modelspace();
    return model && print_bundled(*model);
}

std::unique_ptr<QGraphicsScene> render_to_print_bundles(const dxf::Document& doc, const QString& bg,
                                                        const std::function<void()>& tick, const ShownInput& shown,
                                                        const TaggedStyle& style, const std::function<void()>& pause,
                                                        const std::function<bool(const dxf::Entity&)>& leave_out) {
    auto scene = std::make_unique<PrintScene>();
    const std::string background = bg.toStdString();
    const std::optional<SceneExtent> extent = model_extent(doc, pause);
    const auto set_up = [&](HeavyScene& heavy) {
        heavy.key_by_pen = true;
        heavy.leave_out = leave_out;
        if (style.white_to_black && is_paper_white_text(background)) heavy.property_override = print_white_to_black;
    };
    // Hiding is a screen matter: temporarily hidden entities print, so
    // nothing is left out at emission.
    if (!tick || !pause ||
        !emit_beside(doc, *scene, background, extent, style.screen_contrast, tick, pause, set_up)) {
        if (tick) {
            scene->bundled = std::make_unique<TickedBundles>(doc, render_config(background), extent, scene.get(),
                                                             tick, style.screen_contrast);
        } else {
            scene->bundled = std::make_unique<HeavyScene>(doc, render_config(background), extent, scene.get(),
                                                          style.screen_contrast);
        }
        if (pause) pause();
        set_up(*scene->bundled);
        scene->bundled->emit_all(nullptr, tick ? 1 : heavy_emit_threads());
    }
    if (pause) pause();
    HeavyScene& heavy = *scene->bundled;
    const std::optional<ShownLayers> as_given = as_shown(doc, shown);
    const ShownLayers visible = as_given ? *as_given : doc_visible_layers(doc);
    if (pause) {
        // the items are made in slices with a pause between them
        while (!heavy.assemble_until(std::chrono::steady_clock::now() + ASSEMBLY_SLICE, visible)) pause();
        pause();
    } else {
        heavy.assemble(visible);
    }
    scene->setBackgroundBrush(qcolor_of(background));
    // The renderer marks its scene as the canvas's large-drawing scene; a
    // print scene is never shown on a canvas, whose rasteriser would take
    // over its painting.
    scene->setProperty(HEAVY_SCENE_MARK, false);
    scene->setProperty("pelmio_heavy_scene", QVariant());

    std::size_t n = 0;
    for (const std::unique_ptr<Bundle>& bundle : heavy.bundles()) {
        if (pause && ++n % TAG_PAUSE_EVERY == 0) pause();
        if (!bundle->item || bundle->empty()) continue;
        PrintItem& tags = scene->tagged.emplace_back();
        tags.item = bundle->item;
        tags.bundle = bundle.get();
        tags.aci = bundle->key.pen;
        tags.filled = bundle->kind == BundleKind::FILL;
        tags.lw_mm = bundle->key.lineweight;
        bundle->item->setData(PRINT_ITEM_ACI_ROLE, tags.aci);
        if (tags.filled) bundle->item->setData(PRINT_ITEM_FILLED_ROLE, true);
        bundle->item->setData(PRINT_ITEM_LW_MM_ROLE, tags.lw_mm);
        // A point prints as the one-pixel dot of its lineweight's pen, as
        // one item per point does, not as the canvas's two-pixel mark.
        if (bundle->kind == BundleKind::POINTS)
            static_cast<PointsItem*>(bundle->item)->set_pen(screen_pen(bundle->key.color, bundle->key.lineweight));
    }
    return scene;
}

} // namespace pelmio
