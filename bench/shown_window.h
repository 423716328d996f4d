#pragma once
// A shown main window for the benchmarks of window features: its redraws
// make empty scenes, so that only the feature itself is measured.
#include <QApplication>
#include <QGraphicsScene>

#include <memory>

#include "app/documents/open_controller.h"
#include "app/window/main_window.h"
#include "app/window/scene_controller.h"
#include "bench/mixed_drawing.h"

namespace pelmio::bench {

/// A 1600 × 1000 window, shown, with `doc` open and indexed.
inline std::unique_ptr<MainWindow> shown_window_on(std::shared_ptr<dxf::Document> doc) {
    auto w = std::make_unique<MainWindow>();
    w->scene().scene_builder = [](const dxf::Document&, const SceneRequest&) { return std::make_unique<QGraphicsScene>(); };
    w->resize(1600, 1000);
    w->show();
    QApplication::processEvents();
    w->add_or_replace_document(std::make_unique<DocumentContext>(std::move(doc)));
    w->scene().render_and_show(false);
    return w;
}

/// Opens `doc` (a mixed drawing) in `window` as a converted drawing, builds
/// its scene and shows its centre at one unit per pixel.
inline void open_mixed_at_centre(MainWindow& window, std::shared_ptr<dxf::Document> doc) {
    window.opening().open_converted_doc(std::move(doc), QStringLiteral("mixed.dxf"));
    window.scene().render_and_show(true);
    QApplication::processEvents();
    window.canvas()->setTransform(QTransform::fromScale(1, -1));
    window.canvas()->centerOn(MIXED_SPAN / 2, MIXED_SPAN / 2);
    window.canvas()->_update_lod();
}

} // namespace pelmio::bench
