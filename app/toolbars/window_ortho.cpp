// The ortho switch (F8): the canvas's ortho mode with its status-bar toggle
// and toolbar action kept in step. Ortho and polar tracking exclude each other.
#include <QAction>
#include <QPushButton>
#include <QSignalBlocker>

#include "app/main_window.h"
#include "app/status_bar.h"
#include "app/status_bar_controller.h"

namespace pelmio {

void MainWindow::_toggle_ortho(std::optional<bool> on) {
    const bool ortho = on.value_or(!viewport->ortho_mode);
    viewport->ortho_mode = ortho;
    // Polar belongs to the drawing aids, reached through the command table.
    if (ortho && viewport->polar_mode) {
        if (const std::function<void(bool)> polar = _commands.check_effect(CommandId::toggle_polar)) polar(false);
    }
    if (status_bar().stat_ortho()) {
        const QSignalBlocker block(status_bar().stat_ortho());
        status_bar().stat_ortho()->setChecked(ortho);
    }
    if (_act_ortho) {
        // Not blocked: the grouped button follows the action's change signal,
        // and setting the check does not trigger the action.
        _act_ortho->setChecked(ortho);
        _act_ortho->setText(ortho ? QStringLiteral("直交 ON") : QStringLiteral("直交 OFF"));
    }
    status->showMessage(ortho ? QStringLiteral("直交モード ON — 水平/垂直に拘束") : QStringLiteral("直交モード OFF"), 2000);
}

}  // namespace pelmio
