// The offset's both-sides switch with its menu check.
#include <QAction>
#include <QSignalBlocker>

#include "app/modify/modify_clicks.h"
#include "app/tools/tool.h"
#include "app/modify/offset_tool.h"

namespace pelmio {

void set_offset_both(ToolRegistry& tools, QAction* check, std::optional<bool> on) {
    auto* offset = dynamic_cast<OffsetTool*>(tools.find(ToolMode::OFFSET));
    // Without an offset tool in the registry, the menu check is left untouched as well.
    if (!offset) return;
    const bool both = on.value_or(!offset->both_sides());
    offset->set_both_sides(both);
    if (check) {
        // The tick only mirrors the tool's state; a toggled signal here could start the switch
        // over again.
        const QSignalBlocker quiet(check);
        check->setChecked(both);
    }
}

} // namespace pelmio
