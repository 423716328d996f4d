// The window's side of the modify tools: the offset's switch with its menu
// check, and the dialogs of the modify commands.
#include <QAction>
#include <QDialog>
#include <QSignalBlocker>

#include "app/window/main_window.h"
#include "app/modify/base_point_steps.h"
#include "app/modify/modify_clicks.h"
#include "app/modify/offset_tool.h"

namespace pelmio {

void set_offset_both(MainWindow& w, std::optional<bool> on) {
    auto* offset = dynamic_cast<OffsetTool*>(w.tools().find(ToolMode::OFFSET));
    if (!offset) return;
    const bool both = on.value_or(!offset->both_sides());
    offset->set_both_sides(both);
    if (w.menu_entries.act_offset_both) {
        const QSignalBlocker quiet(w.menu_entries.act_offset_both);
        w.menu_entries.act_offset_both->setChecked(both);
    }
}

void clear_tool_state(MainWindow& w) { clear_tool_state(w.tool_host()); }

int run_modify_dialog(MainWindow& w, QDialog& dialog) {
    return w.modify_dialog_hook ? w.modify_dialog_hook(dialog) : dialog.exec();
}

} // namespace pelmio
