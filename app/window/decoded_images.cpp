#include "app/window/decoded_images.h"

#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include "app/support/status_bar.h"
#include <QTimer>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "app/canvas/raster.h"
#include "app/window/main_window.h"
#include "app/window/scene_controller.h"
#include "core/base/log.h"
#include "modules/image_attach/display_cache.h"
#include "render/image_item.h"
#include "render/lod.h"

namespace pelmio {
namespace {

/// Draws the shown scene's images again: the cache now gives their full pixels.
void show_full_images(MainWindow& window) {
    const std::shared_ptr<QGraphicsScene> scene = window.scene().shown_scene();
    dxf::Document* doc = window.document();
    DocumentContext* ctx = window.context();
    if (!scene || !doc || !ctx) return;
    if (HeavyScene* heavy = heavy_renderer_of(scene.get())) {
        // Only the entities that drew images are emitted again.
        std::vector<dxf::EntityPtr> touched;
        try {
            for (const auto& [entity, items] : heavy->extra_items())
                if (entity)
                    if (auto e = std::dynamic_pointer_cast<dxf::Entity>(doc->entitydb().get(entity->handle())))
                        touched.push_back(std::move(e));
            if (touched.empty()) return;
            incremental_update_scene(*scene, touched, window.scene().heavy_visible_layers(), ctx->hidden_handles.get());
        } catch (const std::exception& e) {
            log_line("image", std::string("the full pixels of an image could not be shown: ") + e.what());
            return;
        }
        window.canvas()->raster_invalidate();
        window.canvas()->viewport()->update();
        return;
    }
    if (!image_items(scene.get()).isEmpty()) window.scene().refresh();
}

/// Whether the scene shows a preview whose full pixels are in the cache.
bool shows_stale_preview(const QGraphicsScene& scene) {
    const auto stale = [](const QGraphicsItem* item) {
        const std::string key = item->data(IMAGE_KEY_ROLE).toString().toStdString();
        return !key.empty() && full_pixels_ready(key);
    };
    if (const HeavyScene* heavy = heavy_renderer_of(&scene)) {
        for (const auto& [entity, items] : heavy->extra_items())
            if (std::any_of(items.begin(), items.end(), stale)) return true;
        return false;
    }
    const QList<QGraphicsItem*> items = image_items(&scene);
    return std::any_of(items.begin(), items.end(), stale);
}

/// Lives as a child of the window; the decoding worker's calls reach it
/// through the window thread's event queue, and none comes once it is gone.
class DecodedImageWatch : public QObject {
public:
    explicit DecodedImageWatch(MainWindow& window) : QObject(&window), _window(window) {
        QPointer<DecodedImageWatch> self(this);
        _listener = add_display_ready_listener([self](const DisplayImageReady& ready) {
            // The worker's thread: only the queued call touches the window.
            QMetaObject::invokeMethod(
                self.data(), [self, ready] { if (self) self->arrived(ready); }, Qt::QueuedConnection);
        });
    }
    ~DecodedImageWatch() override { remove_display_ready_listener(_listener); }

private:
    void arrived(const DisplayImageReady& ready) {
        if (!ready.ok) {
            _window.status_line()->showMessage(preview_only_message(QString::fromStdString(ready.path)), 10000);
            return;
        }
        // Several pictures finishing together are shown by one redraw.
        if (_redraw_queued) return;
        _redraw_queued = true;
        QTimer::singleShot(0, this, [this] {
            _redraw_queued = false;
            show_full_images(_window);
        });
    }

    MainWindow& _window;
    std::size_t _listener = 0;
    bool _redraw_queued = false;
};

} // namespace

void watch_decoded_images(MainWindow& window) { new DecodedImageWatch(window); }

void show_ready_full_images(MainWindow& window) {
    const std::shared_ptr<QGraphicsScene> scene = window.scene().shown_scene();
    if (!scene) return;
    QTimer::singleShot(0, &window, [&window, weak = std::weak_ptr<QGraphicsScene>(scene)] {
        const std::shared_ptr<QGraphicsScene> now = weak.lock();
        if (now && now == window.scene().shown_scene() && shows_stale_preview(*now)) show_full_images(window);
    });
}

QString preview_only_message(const QString& path) {
    return QStringLiteral("画像「%1」を最後まで読み込めなかったため、縮小した画像のまま表示しています。図面は変わっていません。")
        .arg(QFileInfo(path).fileName());
}

} // namespace pelmio
