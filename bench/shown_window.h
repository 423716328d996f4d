#pragma once
// A shown main window for the benchmarks of window features: its redraws
// make empty scenes, so that only the feature itself is measured.
#include <QApplication>
#include <QGraphicsScene>

#include <memory>

#include "app/window/main_window.h"
#include "app/window/scene_controller.h"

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

} // namespace pelmio::bench
