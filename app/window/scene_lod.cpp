// A change of level of detail on the canvas: scenes already made are kept per
// level and canvas background, so zooming back and forth does not render
// again; a heavy drawing has one large-drawing scene for every level.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QScopeGuard>
#include <algorithm>
#include <exception>
#include <thread>

#include "app/canvas/cad_viewport.h"
#include "app/documents/busy_notice.h"
#include "app/host/document_access.h"
#include "app/window/scene_controller.h"
#include "core/base/log.h"

namespace pelmio {
namespace {

// Answers a level change by looking up a scene by level and background colour name, then by
// building the large-drawing scene if the model is heavy, and otherwise by rendering a light one
// and storing it. The key says nothing of document, layout, shown layers or hidden handles, so a
// change of those calls for dropping the stored entries. Cache and shown scene share ownership, so
// emptying the cache leaves the displayed scene alive.
const QString LEVELS[] = {QStringLiteral("high"), QStringLiteral("medium"), QStringLiteral("low")};

} // namespace

void SceneController::drop_lod_scene_cache() { lod_scene_cache_.clear(); }

// A shown heavy scene keeps its entry under each level, since the pointers are equal.
void SceneController::keep_only_shown_lod_scene() {
    for (auto it = lod_scene_cache_.begin(); it != lod_scene_cache_.end();) {
        if (it->second != shown_scene_) it = lod_scene_cache_.erase(it);
        else ++it;
    }
}

ShownLayers SceneController::heavy_visible_layers() const { return calls_.shown_layers(); }

// Takes the larger of the two drawing-units-per-pixel ratios after a 5% margin on each side. A
// 3200 by 900 extent on 1600 by 900 pixels gets margin 160, so 3520/1600 = 2.2 beats 1220/900 and
// decides the level.
QString SceneController::initial_lod_for_extent(const std::optional<SceneExtent>& extent) const {
    if (!extent) return QStringLiteral("high");
    double vw = canvas_ ? canvas_->viewport()->width() : 0;
    double vh = canvas_ ? canvas_->viewport()->height() : 0;
    // A missing or not yet laid out canvas would give a zero or meaningless divisor.
    if (vw < 50 || vh < 50) {
        vw = 1600;
        vh = 900;
    }
    const double w = extent->x1 - extent->x0;
    const double h = extent->y1 - extent->y0;
    const double margin = 0.05 * std::max(w, h);
    const double ww = w + 2 * margin;
    const double hh = h + 2 * margin;
    // Reached by a single-point extent; the negated form also catches NaN. A flat line passes,
    // because its margin comes from the longer side.
    if (!(ww > 0) || !(hh > 0)) return QStringLiteral("high");
    return lod_level_for(std::max(ww / vw, hh / vh));
}

std::shared_ptr<QGraphicsScene> SceneController::build_heavy_scene(
    const QString& level, const QColor& background, const std::function<void()>& alongside,
    const std::function<std::optional<SceneExtent>()>& extent) {
    (void)level; // one scene serves every level
    const QString bg = background.name();
    std::shared_ptr<QGraphicsScene> scene;
    for (const QString& l : LEVELS) {
        auto it = lod_scene_cache_.find({l, bg});
        // Light scenes share the same keys, so a hit counts only if it is a heavy one.
        if (it != lod_scene_cache_.end() && it->second && is_heavy_scene(*it->second)) {
            scene = it->second;
            break;
        }
    }
    if (!scene) {
        const dxf::Document* doc = documents_.document();
        const DocumentContext* ctx = documents_.context();
        if (!doc || !ctx) return nullptr;
        const BusyNotice busy(status_, QStringLiteral("大規模図面を描画中… (") +
                                         QLocale(QLocale::English).toString(qlonglong(doc->modelspace().size())) +
                                         QStringLiteral(" 図形)"));
        // The window waits for the scene: every core emits a share of it, and
        // the side work, which only reads the drawing too, runs beside it.
        std::exception_ptr side_error;
        std::thread side;
        if (alongside)
            side = std::thread([&alongside, &side_error] {
                try {
                    alongside();
                } catch (...) {  // boundary: the side thread's body; the error is raised after the join
                    side_error = std::current_exception();
                }
            });
        // If the render throws, the thread must still be joined: it uses locals by reference, and
        // destroying a joinable std::thread ends the program.
        const auto join_side = qScopeGuard([&side] {
            if (side.joinable()) side.join();
        });
        // A given callback's answer is used even when empty; the index is asked only without one.
        const std::optional<SceneExtent> tiles = extent ? extent() : index_scene_extent();
        scene.reset(render_to_scene_lod(*doc, bg, "high", nullptr, tiles, heavy_visible_layers(),
                                        hidden_or_null(ctx->hidden_handles), {}, true, heavy_emit_threads())
                        .release());
        // The join must precede reading the error, which the thread writes. A rethrow leaves
        // before the scene is cached.
        if (side.joinable()) side.join();
        if (side_error) std::rethrow_exception(side_error);
    } else if (alongside) {
        // With a scene at hand the work runs on the calling thread, and its exceptions pass
        // straight out.
        alongside();
    }
    for (const QString& l : LEVELS) lod_scene_cache_[{l, bg}] = scene;
    return scene;
}

void SceneController::on_lod_changed(const QString& level) {
    DocumentContext* ctx = documents_.context();
    dxf::Document* doc = documents_.document();
    if (!ctx || !doc) {
        calls_.lod_label()->setText(QStringLiteral("[LOD: %1]").arg(level));
        return;
    }
    QElapsedTimer timer;
    timer.start();
    const QColor background = calls_.canvas_background();
    const std::pair<QString, QString> key{level, background.name()};
    std::shared_ptr<QGraphicsScene> scene;
    bool cached = false;
    if (auto it = lod_scene_cache_.find(key); it != lod_scene_cache_.end() && it->second) {
        scene = it->second;
        cached = true;
    } else if (heavy_model()) {
        scene = build_heavy_scene(level, background);
    } else {
        SceneRequest request;
        request.layout = documents_.in_paperspace() ? ctx->active_layout : std::string("Model");
        request.background = background;
        request.shown = calls_.shown_layers();
        // Hidden handles are applied to model space only.
        if (!documents_.in_paperspace()) request.hidden_handles = ctx->hidden_handles;
        ++lod_renders_;
        std::unique_ptr<QGraphicsScene> made;
        if (lod_scene_builder) {
            made = lod_scene_builder(*doc, request, level);
        } else {
            const dxf::LayoutPtr layout = documents_.in_paperspace() ? documents_.layout_obj(ctx->active_layout) : nullptr;
            made = render_to_scene_lod(*doc, background.name(), level.toStdString(), layout.get(), std::nullopt,
                                       std::nullopt, hidden_or_null(request.hidden_handles), *request.shown);
        }
        // A failed build becomes an empty scene, which is cached too and not retried until its
        // entry is dropped.
        scene.reset(made ? made.release() : new QGraphicsScene);
        lod_scene_cache_[key] = scene;
    }
    calls_.lod_label()->setText(QStringLiteral("[LOD: ") + level + QStringLiteral("]"));
    // Read before the scene is put on the canvas, so that step is not in the figure.
    const QString seconds = QString::number(timer.elapsed() / 1000.0, 'f', 2);
    // Usual for a heavy drawing, whose levels share one scene.
    if (scene == shown_scene_) {
        perf_label()->setText(QStringLiteral("[lod ") + seconds + QStringLiteral("s same]"));
        return;
    }
    set_shown_scene(scene);
    perf_label()->setText(QStringLiteral("[lod ") + seconds + QStringLiteral("s") +
                         (cached ? QStringLiteral(" cached") : QString()) + QStringLiteral("]"));
}

} // namespace pelmio
