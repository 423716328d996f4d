#pragma once
// Builds a window's toolbars again as a build with other conversion
// features has them (the features stood in by the tests).
#include <QToolBar>

#include "app/window/main_window.h"
#include "app/toolbars/toolbars_controller.h"
#include "app/menus/menus.h"

namespace toolbar_test {

inline void rebuild_toolbars(pelmio::MainWindow& w, const pelmio::ConvertFeatures& features) {
    for (QToolBar* bar : w.findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        w.removeToolBar(bar);
        delete bar;
    }
    w.toolbars().build(features);
    w.toolbars().apply_icons();
    w.toolbars().populate_menu();
}

} // namespace toolbar_test
