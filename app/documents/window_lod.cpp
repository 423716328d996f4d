// A change of level of detail in the window: scenes already made are kept per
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

#include "app/documents/busy_notice.h"
#include "app/layers/layer_panel_controller.h"
#include "app/main_window.h"
#include "app/status_bar.h"
#include "app/theme/theme_controller.h"
#include "core/base/log.h"

namespace pelmio {
namespace {

// Picks the scene to show when the level changes, and makes the shared scene of a heavy drawing.
// _on_lod_changed looks first in _lod_scene_cache, then turns to _build_heavy_scene for a heavy
// model space or renders a light scene for the one level asked for. Both roads file their result
// under level and background name. That key says nothing of layout, layers or hidden entities, so
// code that changes these has to clear the cache or update its scenes.
const QString LEVELS[] = {QStringLiteral("high"), QStringLiteral("medium"), QStringLiteral("low")};

} // namespace

void MainWindow::_drop_lod_scene_cache() { _lod_scene_cache.clear(); }

ShownLayers MainWindow::_heavy_visible_layers() const { return layer_panel().shown_layers(); }

QString MainWindow::_initial_lod_for_extent(const std::optional<SceneExtent>& extent) const {
    if (!extent) return QStringLiteral("high");
    double vw = viewport ? viewport->viewport()->width() : 0;
    double vh = viewport ? viewport->viewport()->height() : 0;
    // A missing canvas, or one under 50 pixels either way, would blow up the ratio below, so a
    // usual window size stands in.
    if (vw < 50 || vh < 50) {
        vw = 1600;
        vh = 900;
    }
    const double w = extent->x1 - extent->x0;
    const double h = extent->y1 - extent->y0;
    const double margin = 0.05 * std::max(w, h);
    const double ww = w + 2 * margin;
    const double hh = h + 2 * margin;
    // The negated tests also catch NaN. A single point ends here, while a vertical line of height
    // 100 gets a margin of 5, so a width of 10, and goes on.
    if (!(ww > 0) || !(hh > 0)) return QStringLiteral("high");
    // The tighter direction decides: 16000 by 4500 units on 1600 by 900 pixels gets a margin of
    // 800, so 17600 / 1600 = 11 beats 6100 / 900 = 6.8.
    return lod_level_for(std::max(ww / vw, hh / vh));
}

std::shared_ptr<QGraphicsScene> MainWindow::_build_heavy_scene(
    const QString& level, const QColor& background, const std::function<void()>& alongside,
    const std::function<std::optional<SceneExtent>()>& extent) {
    (void)level; // one scene serves every level
    const QString bg = background.name();
    std::shared_ptr<QGraphicsScene> scene;
    for (const QString& l : LEVELS) {
        auto it = _lod_scene_cache.find({l, bg});
        // Light scenes are filed in the same cache, so a hit counts only if the scene is a heavy
        // one.
        if (it != _lod_scene_cache.end() && it->second && is_heavy_scene(*it->second)) {
            scene = it->second;
            break;
        }
    }
    if (!scene) {
        const dxf::Document* doc = _doc();
        const DocumentContext* ctx = _ctx();
        if (!doc || !ctx) return nullptr;
        const BusyNotice busy(status, QStringLiteral("大規模図面を描画中… (") +
                                         QLocale(QLocale::English).toString(qlonglong(doc->modelspace().size())) +
                                         QStringLiteral(" 図形)"));
        // The window waits for the scene: every core emits a share of it, and
        // the side work, which only reads the drawing too, runs beside it.
        std::exception_ptr side_error;
        std::thread side;
        if (alongside)
            side = std::thread([&alongside, &side_error] {
                // An exception that left the thread function would end the program, so it is
                // carried over to the calling thread.
                try {
                    alongside();
                } catch (...) {
                    side_error = std::current_exception();
                }
            });
        // Rendering or extent() may throw, and destroying a thread still joinable ends the
        // program. The guard also joins before side_error goes away.
        const auto join_side = qScopeGuard([&side] {
            if (side.joinable()) side.join();
        });
        // extent() may block until the side work delivers its value, as in _refresh_heavy, so the
        // side thread has to be running by now.
        const std::optional<SceneExtent> tiles = extent ? extent() : _index_scene_extent();
        scene.reset(render_to_scene_lod(*doc, bg, "high", nullptr, tiles, _heavy_visible_layers(),
                                        hidden_or_null(ctx->hidden_handles), {}, true, heavy_emit_threads())
                        .release());
        if (side.joinable()) side.join();
        // Thrown before the scene is filed, so a failed side task leaves no new cache entry.
        if (side_error) std::rethrow_exception(side_error);
    } else if (alongside) {
        // A cache hit renders nothing, but the caller still counts on the side work; it runs on
        // this thread and extent is not asked.
        alongside();
    }
    for (const QString& l : LEVELS) _lod_scene_cache[{l, bg}] = scene;
    return scene;
}

void MainWindow::_on_lod_changed(const QString& level) {
    DocumentContext* ctx = _ctx();
    dxf::Document* doc = _doc();
    if (!ctx || !doc) {
        _lod_label->setText(QStringLiteral("[LOD: %1]").arg(level));
        return;
    }
    QElapsedTimer timer;
    timer.start();
    const QColor background = theme().canvas_bg();
    const std::pair<QString, QString> key{level, background.name()};
    std::shared_ptr<QGraphicsScene> scene;
    bool cached = false;
    if (auto it = _lod_scene_cache.find(key); it != _lod_scene_cache.end() && it->second) {
        scene = it->second;
        cached = true;
    } else if (_heavy_model()) {
        scene = _build_heavy_scene(level, background);
    } else {
        SceneRequest request;
        request.layout = _in_paperspace() ? ctx->active_layout : std::string("Model");
        request.background = background;
        request.shown = layer_panel().shown_layers();
        if (!_in_paperspace()) request.hidden_handles = ctx->hidden_handles;
        ++_lod_renders;
        std::unique_ptr<QGraphicsScene> made;
        if (lod_scene_builder) {
            made = lod_scene_builder(*doc, request, level);
        } else {
            const dxf::LayoutPtr layout = _in_paperspace() ? _layout_obj(ctx->active_layout) : nullptr;
            made = render_to_scene_lod(*doc, background.name(), level.toStdString(), layout.get(), std::nullopt,
                                       std::nullopt, hidden_or_null(request.hidden_handles), *request.shown);
        }
        // The cache test above wants a non-null scene, so an empty one stands in for a null
        // result.
        scene.reset(made ? made.release() : new QGraphicsScene);
        _lod_scene_cache[key] = scene;
    }
    _lod_label->setText(QStringLiteral("[LOD: ") + level + QStringLiteral("]"));
    const QString seconds = QString::number(timer.elapsed() / 1000.0, 'f', 2);
    // A heavy drawing going from high to medium gets the same pointer back, and the canvas need
    // not be set again.
    if (scene == _shown_scene) {
        _perf_label->setText(QStringLiteral("[lod ") + seconds + QStringLiteral("s same]"));
        return;
    }
    set_shown_scene(scene);
    _perf_label->setText(QStringLiteral("[lod ") + seconds + QStringLiteral("s") +
                         (cached ? QStringLiteral(" cached") : QString()) + QStringLiteral("]"));
}

} // namespace pelmio
