#pragma once
// Builds a window's toolbars again as a build with other conversion
// features has them (the features stood in by the tests).
#include <QToolBar>

#include "app/main_window.h"
#include "app/menus/menus.h"

namespace toolbar_test {

inline void rebuild_toolbars(pelmio::MainWindow& w, const pelmio::ConvertFeatures& features) {
    for (QToolBar* bar : w.findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        w.removeToolBar(bar);
        delete bar;
    }
    w._build_toolbars(features);
    w._apply_toolbar_icons();
    w._populate_toolbar_menu();
}

} // namespace toolbar_test
