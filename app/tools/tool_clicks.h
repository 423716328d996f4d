#pragma once
// Where a click goes: the table that routes the active tool's click to its
// handler. The tools' handlers live in their folders; tools built as objects
// take no row.
#include <functional>
#include <vector>

#include "app/tools/tool_mode.h"

namespace pelmio {

class MainWindow;

using ClickHandler = void (*)(MainWindow&, ToolMode, double, double);

/// One row of the routing table: the tools it takes and its handler.
struct ClickRoute {
    std::vector<ToolMode> tools;
    ClickHandler handle;
};

/// The rows; every tool is in exactly one.
const std::vector<ClickRoute>& click_routes();
/// The row that takes a click of `mode`, or null (the click is ignored).
const ClickRoute* click_route_for(ToolMode mode);


/// A length or coordinate as the status texts show it: one decimal,
/// thousands separated when `grouped`.
QString number_text(double value, int decimals = 1, bool grouped = false);

} // namespace pelmio
