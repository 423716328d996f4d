// The view history of each document: jumps of the view (fit all, zoom window,
// a named view, a found text) remember the view they leave, and zoom previous
// walks back through the last twenty. Also the visible area as a world
// rectangle and back, for named views.
#include "app/views/named_views_controller.h"

#include <QScrollBar>

#include <cmath>

#include "app/canvas/cad_viewport.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/status_sink.h"
#include "core/base/log.h"

namespace pelmio {

void NamedViewsController::push_view_history() {
    try {
        DocumentContext* ctx = documents_.context();
        CadViewport* viewport = &scene_.canvas();
        if (!ctx || !viewport) return;
        const QTransform t = viewport->transform();
        DocumentContext::ViewHistoryEntry entry;
        entry.transform = {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()};
        entry.h_scroll = viewport->horizontalScrollBar()->value();
        entry.v_scroll = viewport->verticalScrollBar()->value();
        auto& history = ctx->view_history;
        history.push_back(entry);
        if (history.size() > VIEW_HISTORY_MAX)
            history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(history.size() - VIEW_HISTORY_MAX));
    } catch (const std::exception& e) {
        log_line("view", std::string("the view could not be remembered: ") + e.what());
    }
}

void NamedViewsController::zoom_previous() {
    DocumentContext* ctx = documents_.context();
    if (!ctx || ctx->view_history.empty()) {
        status_.show_status(QStringLiteral("直前ズーム: 履歴がありません"), 2500);
        return;
    }
    const DocumentContext::ViewHistoryEntry entry = ctx->view_history.back();
    ctx->view_history.pop_back();
    CadViewport* viewport = &scene_.canvas();
    const auto& m = entry.transform;
    const QTransform transform(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
    viewport->setTransform(transform);
    // The scroll values are the transformed position of the viewport's
    // top-left corner. The scene rectangle may have changed since (a redraw
    // sets it anew, a pan grew it), and the scroll bars would clamp to it, so
    // the drawing point of that corner is pinned back instead.
    bool invertible = false;
    const QTransform back = transform.inverted(&invertible);
    if (invertible) {
        viewport->_pin_scene_point_to_view(back.map(QPointF(entry.h_scroll, entry.v_scroll)), QPointF(0, 0));
    } else {
        viewport->horizontalScrollBar()->setValue(entry.h_scroll);
        viewport->verticalScrollBar()->setValue(entry.v_scroll);
    }
    viewport->resetCachedContent();
    if (QGraphicsScene* scene = viewport->scene()) scene->invalidate();
    viewport->viewport()->update();
    viewport->_update_lod();
    status_.show_status(QStringLiteral("↩ 直前のビューに戻しました"), 2500);
}

std::optional<NamedViewsController::ViewRect> NamedViewsController::current_view_rect() const {
    const CadViewport* viewport = &scene_.canvas();
    if (!viewport) return std::nullopt;
    const QRectF area = viewport->mapToScene(viewport->viewport()->rect()).boundingRect();
    const ViewRect r{area.center().x(), area.center().y(), area.width(), area.height()};
    const bool finite = std::isfinite(r.cx) && std::isfinite(r.cy) && std::isfinite(r.width) && std::isfinite(r.height);
    if (!finite || !(r.width > 0.0) || !(r.height > 0.0)) return std::nullopt;
    return r;
}

bool NamedViewsController::apply_view_rect(double cx, double cy, double width, double height) {
    CadViewport* viewport = &scene_.canvas();
    if (!viewport || !std::isfinite(cx) || !std::isfinite(cy)) return false;
    // a zero side would make its ratio infinite and leave the other side alone to decide
    if (!(width > 0.0) || !(height > 0.0)) return false;
    const double vw = std::max(1, viewport->viewport()->width());
    const double vh = std::max(1, viewport->viewport()->height());
    const double s = std::min(vw / width, vh / height);
    if (!std::isfinite(s) || !(s > 0.0)) return false;
    // The canvas keeps its transform invertible and its scroll positions
    // inside the scroll bars' integer range; an area beyond either is refused
    // rather than shown wrongly.
    if (s < 1.0 / CadViewport::MAX_WORLD_PER_PIXEL || s > 1.0 / CadViewport::MIN_WORLD_PER_PIXEL) return false;
    if (std::abs(cx) * s > CadViewport::MAX_SCROLL_PIXELS || std::abs(cy) * s > CadViewport::MAX_SCROLL_PIXELS)
        return false;
    viewport->setTransform(QTransform::fromScale(s, -s));
    viewport->_pin_scene_point_to_view(QPointF(cx, cy), QPointF(vw / 2.0, vh / 2.0));
    viewport->resetCachedContent();
    if (QGraphicsScene* scene = viewport->scene()) scene->invalidate();
    viewport->viewport()->update();
    viewport->_update_lod();
    return true;
}

} // namespace pelmio
