/*
 * Binds command ids to lambdas that act on the main window or one of its controllers, so that an
 * id looked up in the table gives a ready callable. The lambdas capture the window by reference,
 * so it must outlive the table's entries. Controllers and tools are fetched through the window
 * when a command runs, not when it is registered. Tool commands go through either set_tool or
 * activate_tool, and one command takes an optional on/off state.
 */
#include "app/window/window_commands.h"

#include "app/documents/autosave_controller.h"
#include "app/hiding/temp_hide_controller.h"
#include "app/window/main_window.h"
#include "app/modify/modify_clicks.h"
#include "app/window/window_object_gesture.h"
#include "app/tools/centerline_tool.h"

namespace pelmio {

void register_window_commands(MainWindow& w, CommandTable& table) {
    using C = CommandId;
    // One line per operation, named as the operation it runs.
    table.add_run(C::new_document, [&w] { w.new_document(); });
    table.add_run(C::show_autosave_settings, [&w] { w.autosave().show_autosave_settings(); });
    table.add_run(C::undo, [&w] { w.undo(); });
    table.add_run(C::redo, [&w] { w.redo(); });
    table.add_run(C::clear_selection, [&w] { w.clear_selection(); });
    table.add_run(C::fit_all_view, [&w] { w.fit_all_view(); });
    table.add_run(C::hide_selected_objects, [&w] { w.temp_hide().hide_selected_objects(); });
    table.add_run(C::isolate_selected_objects, [&w] { w.temp_hide().isolate_selected_objects(); });
    table.add_run(C::show_all_hidden_objects, [&w] { w.temp_hide().show_all_hidden_objects(); });
    // The optional state is passed on as it comes, so set_offset_both decides what an empty one
    // means. The menu action is read when the command runs, so it may be created after this
    // registration.
    table.add_toggle(C::set_offset_both, [&w](std::optional<bool> on) {
        set_offset_both(w.tools(), w.menu_bar_entries().act_offset_both, on);
    });
    // the details of an object (object gestures)
    table.add_run(C::show_object_properties, [&w] { show_object_properties(w); });
    // continued and baseline dimensions
    table.add_run(C::dim_continue, [&w] { w.activate_tool(ToolMode::DIM_CONTINUE); });
    table.add_run(C::dim_baseline, [&w] { w.activate_tool(ToolMode::DIM_BASELINE); });
    // walls and pipe runs
    table.add_run(C::double_line, [&w] { w.set_tool(ToolMode::DOUBLE_LINE); });
    table.add_run(C::measure_area, [&w] { w.set_tool(ToolMode::MEASURE_AREA); });
    table.add_run(C::measure_angle, [&w] { w.set_tool(ToolMode::MEASURE_ANGLE); });
    // the break tools
    table.add_run(C::break_at_point, [&w] { w.set_tool(ToolMode::BREAK_SEG); });
    table.add_run(C::break_between_points, [&w] { w.set_tool(ToolMode::BREAK_2P); });
    // the wall envelope
    table.add_run(C::envelope, [&w] { w.set_tool(ToolMode::ENVELOPE); });
    // match properties
    table.add_run(C::match_properties, [&w] { w.set_tool(ToolMode::MATCH_PROP); });
    // centre lines: the selection's first, then the tool
    table.add_run(C::start_centerline_tool, [&w] {
        // The cast covers two cases at once: no tool found for the mode, and a tool of another
        // class. In both the command does nothing.
        if (auto* tool = dynamic_cast<CenterlineTool*>(w.tools().find(ToolMode::CENTERLINE))) {
            ToolHost& host = w.tool_host();
            // The same host fills two parameters, so both references name one object.
            start_centerline_tool(host, host, *tool);
        }
    });
}

} // namespace pelmio
