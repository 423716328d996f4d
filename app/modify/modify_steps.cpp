// The steps the modify tools share, for those still clicked through the
// window: picking first while nothing is selected, clearing a finished step,
// and running their dialogs.
#include <QDialog>

#include "app/main_window.h"
#include "app/modify/base_point_steps.h"
#include "app/modify/modify_clicks.h"

namespace pelmio {

bool pick_when_empty(MainWindow& w, double x, double y, const QString& picked, const QString& missed) {
    return pick_when_empty(w.tool_host(), {x, y}, picked, missed);
}

void clear_tool_state(MainWindow& w) { clear_tool_state(w.tool_host()); }

int run_modify_dialog(MainWindow& w, QDialog& dialog) {
    return w.modify_dialog_hook ? w.modify_dialog_hook(dialog) : dialog.exec();
}

} // namespace pelmio
