/*
 * Binds each `CommandId` to the window operation it stands for, so that menus, buttons and keys
 * can share one table. Registering runs none of the operations; the lambdas do their work when the
 * table calls them. There are four shapes: a plain run, a toggle with an optional state, a choice
 * by key, and a fill that gets the menu to add entries to.
 */
#include "app/window_commands.h"

#include "app/documents/autosave_controller.h"
#include "app/draw_order/window_draw_order.h"
#include "app/hiding/temp_hide_controller.h"
#include "app/help/video_guide.h"
#include "app/main_window.h"
#include "app/pline/pline_menu.h"
#include "app/modify/modify_clicks.h"
#include "app/selection/object_gesture.h"

namespace pelmio {

// The lambdas hold the window by reference, so the window must outlive the table or at least its
// last call. Controllers such as `autosave()` and `temp_hide()` are asked for inside the lambda,
// so they are reached at each run and not at registration.
void register_window_commands(MainWindow& w, CommandTable& table) {
    using C = CommandId;
    // One line per operation, named as the operation it runs.
    table.add_run(C::new_document, [&w] { w._new_document(); });
    table.add_run(C::open_file, [&w] { w._open_file(); });
    table.add_run(C::save_file, [&w] { w._save_file(); });
    table.add_run(C::save_as, [&w] { w._save_as(); });
    table.add_run(C::save_as_version, [&w] { w._save_as_version(); });
    table.add_run(C::show_autosave_settings, [&w] { w.autosave().show_autosave_settings(); });
    table.add_run(C::undo, [&w] { w._undo(); });
    table.add_run(C::redo, [&w] { w._redo(); });
    table.add_run(C::delete_selected, [&w] { w._delete_selected(); });
    table.add_run(C::clear_selection, [&w] { w._clear_selection(); });
    // erase
    table.add_run(C::delete_button, [&w] { w._delete_button(); });
    table.add_run(C::fit_all_view, [&w] { w._fit_all_view(); });
    table.add_run(C::show_shortcuts, [&w] { w._show_shortcuts(); });
    table.add_run(C::hide_selected_objects, [&w] { w.temp_hide().hide_selected_objects(); });
    table.add_run(C::isolate_selected_objects, [&w] { w.temp_hide().isolate_selected_objects(); });
    table.add_run(C::show_all_hidden_objects, [&w] { w.temp_hide().show_all_hidden_objects(); });
    // tracing underlay
    table.add_run(C::open_background, [&w] { w._open_background(); });
    table.add_run(C::clear_background, [&w] { w._clear_background(); });
    // An empty value means flip, a given one means set. With the text shown, no value passes
    // false, while an explicit true passes true and keeps it shown.
    table.add_toggle(C::toggle_toolbar_text, [&w](std::optional<bool> on) { w._toggle_toolbar_text(on.value_or(!w._toolbar_show_text)); });
    table.add_toggle(C::toggle_toolbar_grouped, [&w](std::optional<bool> on) { w._toggle_toolbar_grouped(on.value_or(!w._toolbar_grouped)); });
    // Hands the optional on as it is, unlike the two toggles above, so the empty case is left to
    // `_toggle_ortho`.
    table.add_toggle(C::toggle_ortho, [&w](std::optional<bool> on) { w._toggle_ortho(on); });
    // guides, about box and video guide
    table.add_run(C::show_illustrated_guide, [&w] { w._show_illustrated_guide(); });
    table.add_run(C::show_user_guide, [&w] { w._show_user_guide(); });
    table.add_run(C::show_about, [&w] { w._show_about(); });
    // The opener and the box hook are read from the window at each run, so replacing them after
    // registration takes effect.
    table.add_run(C::open_video_guide, [&w] { open_video_guide(&w, w.url_opener, w.box_hook); });
    // toolbar size
    table.add_choice(C::set_toolbar_size_mode, [&w](const QString& key) { w._set_toolbar_size_mode(key); });
    // selection ways
    table.add_fill(C::add_select_way_menu, [&w](QMenu* menu) { w._add_select_way_menu(menu); });
    // polyline edit menu
    table.add_fill(C::fill_pline_menu, [&w](QMenu* menu) { _fill_pline_menu(w, menu); });
    // The polyline, offset and draw order operations are free functions, so they get the window as
    // an argument.
    table.add_run(C::pline_edit_ask, [&w] { _pline_edit_ask(w); });
    table.add_run(C::pline_toggle_closed, [&w] { _pline_toggle_closed(w); });
    table.add_run(C::pline_convert_lines_arcs, [&w] { _pline_convert_lines_arcs(w); });
    // rotate, scale and mirror
    table.add_run(C::quick_rotate_selection, [&w] { w._quick_rotate_selection(); });
    // The current state is read inside the lambda; read at registration, it would flip from a
    // stale value.
    table.add_toggle(C::set_mirror_keep_source, [&w](std::optional<bool> on) { w._set_mirror_keep_source(on.value_or(!w._mirror_keep_source)); });
    table.add_toggle(C::set_offset_both, [&w](std::optional<bool> on) { _set_offset_both(w, on.value_or(!w._offset_both)); });
    // draw order
    table.add_run(C::draworder_front, [&w] { _draworder_front(w); });
    table.add_run(C::draworder_back, [&w] { _draworder_back(w); });
    table.add_run(C::draworder_ask, [&w] { _draworder_ask(w); });
    // the details of an object (object gestures)
    table.add_run(C::show_object_properties, [&w] { _show_object_properties(w); });
    // selection by condition
    table.add_run(C::select_all, [&w] { w._select_all(); });
    table.add_run(C::select_similar, [&w] { w._select_similar(); });
    table.add_run(C::quick_select, [&w] { w._quick_select(); });
    table.add_run(C::invert_selection, [&w] { w._invert_selection(); });
}

} // namespace pelmio
