// The start of a grip drag and the stretch tool's pick: an edge drag
// collects the alignment levels afresh (leaving out the dragged entity), so
// the pink guides never snap to levels of an earlier drag.
#include <QString>
#include <cmath>
#include <exception>
#include <unordered_set>

#include "app/canvas/cad_viewport.h"
#include "app/window/main_window.h"
#include "app/window/picking_controller.h"
#include "app/selection/selection_ways_controller.h"
#include "app/support/status_bar.h"
#include "core/base/log.h"
#include "modules/geom/canvas_aids/grips.h"

namespace pelmio {

void MainWindow::on_grip_drag_started(const dxf::EntityPtr& entity, int index, const QString& type) {
    if (type == QLatin1String("edge")) {
        selection_ways().collect_align_levels(entity ? std::unordered_set<const dxf::Entity*>{entity.get()}
                                                     : std::unordered_set<const dxf::Entity*>{});
        QString hint = QStringLiteral("辺の直角方向に伸縮します");
        try {
            if (const auto side = entity ? edge_segment(*entity, index) : std::nullopt) {
                if (std::abs(side->second.y - side->first.y) < 1e-9)
                    hint = QStringLiteral("⬍ この水平の辺は【上下】に伸縮します — 左右に広げるには縦の辺を掴んでください");
                else if (std::abs(side->second.x - side->first.x) < 1e-9)
                    hint = QStringLiteral("⬌ この垂直の辺は【左右】に伸縮します — 上下に広げるには横の辺を掴んでください");
            }
        } catch (const std::exception& e) {
            log_line("grip", std::string("the grabbed edge could not be read: ") + e.what());
        }
        status->showMessage(QStringLiteral("辺を移動中 — %1 / 桃色ガイドに自動吸着").arg(hint), 0);
        return;
    }
    viewport->_align_levels_x.clear();
    viewport->_align_levels_y.clear();
    if (type == QLatin1String("vertex"))
        status->showMessage(QStringLiteral("頂点を移動中 (1点だけ動きます — 面で動かすには辺を掴む)"), 0);
}

void MainWindow::on_stretch_pick_requested(double x, double y) {
    if (!has_open_drawing()) return;
    picking().pick_entity(x, y);
    show_selection_visuals();
}

} // namespace pelmio
