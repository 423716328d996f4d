// The ortho switch (F8): the canvas's ortho mode with its status-bar toggle
// and toolbar action kept in step. Ortho and polar tracking exclude each other.
#include <QAction>
#include <QPushButton>
#include <QSignalBlocker>

#include "app/toolbars/toolbars_controller.h"

#include "app/host/scene_access.h"
#include "app/host/status_sink.h"
#include "app/canvas/cad_viewport.h"
#include "app/command_table/command_table.h"
#include "app/support/status_bar.h"
#include "app/status/status_bar_controller.h"

namespace pelmio {

void ToolbarsController::toggle_ortho(std::optional<bool> on) {
    const bool ortho = on.value_or(!scene_.canvas().ortho_mode);
    scene_.canvas().ortho_mode = ortho;
    // Polar belongs to the drawing aids, reached through the command table.
    if (ortho && scene_.canvas().polar_mode) {
        const std::function<void(bool)> polar = commands_.check_effect(CommandId::toggle_polar);
        if (polar) polar(false);
    }
    if (QPushButton* toggle = later_.status_bar().stat_ortho()) {
        const QSignalBlocker block(toggle);
        toggle->setChecked(ortho);
    }
    if (act_ortho_) {
        // Not blocked: the grouped button follows the action's change signal,
        // and setting the check does not trigger the action.
        act_ortho_->setChecked(ortho);
        act_ortho_->setText(ortho ? QStringLiteral("直交 ON") : QStringLiteral("直交 OFF"));
    }
    status_.show_status(
        ortho ? QStringLiteral("直交モード ON — 水平/垂直に拘束") : QStringLiteral("直交モード OFF"), 2000);
}

}  // namespace pelmio
