/*
 * Replaces image previews on the canvas once their full pixels are decoded. A watch object listens
 * for finished decodes, moves each notice from the worker's thread to its own and then either
 * reports a failure or queues one redraw. A second entry point covers a scene put on show after
 * its pixels were already there. Both end in show_full_images(), which treats scenes with a heavy
 * renderer differently from ordinary ones.
 */
#include "app/window/decoded_images.h"

#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "app/canvas/cad_viewport.h"
#include "app/canvas/raster.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/status_sink.h"
#include "core/base/log.h"
#include "modules/state/image_attach/display_cache.h"
#include "render/image_item.h"
#include "render/lod.h"

namespace pelmio {
namespace {

/// Draws the shown scene's images again: the cache now gives their full pixels.
void show_full_images(SceneAccess& shown, DocumentAccess& documents) {
    // The shared pointer keeps the scene alive until the redraw is done.
    const std::shared_ptr<QGraphicsScene> scene = shown.shown_scene();
    dxf::Document* doc = documents.document();
    DocumentContext* ctx = documents.context();
    if (!scene || !doc || !ctx) return;
    if (HeavyScene* heavy = heavy_renderer_of(scene.get())) {
        // Only the entities that drew images are emitted again.
        std::vector<dxf::EntityPtr> touched;
        // The entities are gathered first and updated afterwards, so extra_items() is not being
        // walked while the update runs. Entries whose handle gives no Entity are passed over.
        try {
            for (const auto& [entity, items] : heavy->extra_items())
                if (entity)
                    if (auto e = std::dynamic_pointer_cast<dxf::Entity>(doc->entitydb().get(entity->handle())))
                        touched.push_back(std::move(e));
            if (touched.empty()) return;
            incremental_update_scene(*scene, touched, shown.heavy_visible_layers(), ctx->hidden_handles.get());
        } catch (const std::exception& e) {
            log_line("image", std::string("the full pixels of an image could not be shown: ") + e.what());
            // After a failed update the raster is not invalidated and no repaint is asked for; the
            // exception goes no further than the log.
            return;
        }
        shown.canvas().raster_invalidate();
        shown.canvas().viewport()->update();
        return;
    }
    // An ordinary scene is refreshed as a whole, and just when it holds images.
    if (!image_items(scene.get()).isEmpty()) shown.refresh();
}

/// Whether the scene shows a preview whose full pixels are in the cache.
bool shows_stale_preview(const QGraphicsScene& scene) {
    // An item without a key has no cached picture to compare with and does not count as stale.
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

/// Lives as a child of its owner; the decoding worker's calls reach it
/// through the window thread's event queue, and none comes once it is gone.
class DecodedImageWatch : public QObject {
public:
    DecodedImageWatch(QObject& owner, SceneAccess& scene, DocumentAccess& documents, StatusSink& status)
        : QObject(&owner), scene_(scene), documents_(documents), status_(status) {
        QPointer<DecodedImageWatch> self(this);
        // The listener's number is kept for the destructor, which has to unregister it: the
        // listener list does not know about QObject parents.
        listener_ = add_display_ready_listener([self](const DisplayImageReady& ready) {
            // The worker's thread: only the queued call touches the scene.
            QMetaObject::invokeMethod(
                self.data(), [self, ready] { if (self) self->arrived(ready); }, Qt::QueuedConnection);
        });
    }
    ~DecodedImageWatch() override { remove_display_ready_listener(listener_); }

private:
    void arrived(const DisplayImageReady& ready) {
        // A failed decode changes nothing on the canvas, so it needs no redraw; the user is told
        // that the preview stays.
        if (!ready.ok) {
            status_.show_status(preview_only_message(QString::fromStdString(ready.path)), 10000);
            return;
        }
        // Several pictures finishing together are shown by one redraw.
        if (redraw_queued_) return;
        redraw_queued_ = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before drawing, so a picture that arrives during the redraw can queue
            // another one.
            redraw_queued_ = false;
            show_full_images(scene_, documents_);
        });
    }

    // These are references: the three parts have to outlive the owner that deletes this watch.
    SceneAccess& scene_;
    DocumentAccess& documents_;
    StatusSink& status_;
    std::size_t listener_ = 0;
    bool redraw_queued_ = false;
};

} // namespace

void watch_decoded_images(QObject& owner, SceneAccess& scene, DocumentAccess& documents, StatusSink& status) {
    // Not leaked: the constructor passes the owner to QObject as parent, and the parent deletes
    // it.
    new DecodedImageWatch(owner, scene, documents, status);
}

void show_ready_full_images(QObject& context, SceneAccess& scene, DocumentAccess& documents) {
    const std::shared_ptr<QGraphicsScene> shown = scene.shown_scene();
    if (!shown) return;
    // The weak pointer does not keep a closed scene alive, and comparing it with the scene on show
    // drops the call if another took its place. The two accesses are captured by reference and
    // must live as long as the context.
    QTimer::singleShot(0, &context, [&scene, &documents, weak = std::weak_ptr<QGraphicsScene>(shown)] {
        const std::shared_ptr<QGraphicsScene> now = weak.lock();
        if (now && now == scene.shown_scene() && shows_stale_preview(*now)) show_full_images(scene, documents);
    });
}

QString preview_only_message(const QString& path) {
    // Just the file name is shown, without its folders.
    return QStringLiteral("画像「%1」を最後まで読み込めなかったため、縮小した画像のまま表示しています。図面は変わっていません。")
        .arg(QFileInfo(path).fileName());
}

} // namespace pelmio
