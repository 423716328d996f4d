/*
 * Maps operation names to small captureless functions that act on a MainWindow, and gives callers
 * three ways to reach them: the raw entry, a ready-to-run call without arguments, and a yes-or-no
 * query. The signature of an entry decides which alternative of the WindowHandler variant it
 * becomes, and that alternative decides what the lookups do with it. Both window_call and
 * window_query go through window_handler, which searches the one table that window_handlers
 * builds. An unknown name or an unsuitable kind of handler is answered with an empty function or
 * the fallback, not with an error. The table keeps no window; each handler works on the one passed
 * to it.
 */
#include "app/window_handlers.h"

#include "app/draw_order/window_draw_order.h"
#include "app/groups/groups_controller.h"
#include "app/hiding/temp_hide_controller.h"
#include "app/help/video_guide.h"
#include "app/main_window.h"
#include "app/pline/pline_menu.h"
#include "app/modify/modify_clicks.h"
#include "app/selection/object_gesture.h"
#include "app/views/layer_states_controller.h"
#include "app/views/named_views_controller.h"

namespace pelmio {

// Each lambda converts to exactly one of the function pointer types in WindowHandler, so its
// parameters and return type must match one of them precisely. With only the window as parameter,
// a void lambda becomes a PlainHandler and one returning bool a QueryHandler; an added
// optional<bool> makes it a ToggleHandler, a QMenu* a MenuHandler and a const QString& a
// ChoiceHandler. Adding a return to a plain entry therefore changes its kind or stops the table
// from compiling. The lambdas must stay without captures, since a capturing one has no conversion
// to a function pointer. The map holds a single entry per name, even where the list repeats one.
const std::map<QString, WindowHandler>& window_handlers() {
    // One line per handler; keep the names as the window spells them.
    static const std::map<QString, WindowHandler> handlers = {
        {QStringLiteral("_new_document"), [](MainWindow& w) { w._new_document(); }},
        {QStringLiteral("_open_file"), [](MainWindow& w) { w._open_file(); }},
        {QStringLiteral("_rebuild_recent_menu"), [](MainWindow& w) { w._rebuild_recent_menu(); }},
        {QStringLiteral("_save_file"), [](MainWindow& w) { w._save_file(); }},
        {QStringLiteral("_save_as"), [](MainWindow& w) { w._save_as(); }},
        {QStringLiteral("_save_as_version"), [](MainWindow& w) { w._save_as_version(); }},
        {QStringLiteral("_show_autosave_settings"), [](MainWindow& w) { w._show_autosave_settings(); }},
        {QStringLiteral("_new_from_template"), [](MainWindow& w) { w._new_from_template(); }},
        {QStringLiteral("_save_as_template"), [](MainWindow& w) { w._save_as_template(); }},
        {QStringLiteral("_undo"), [](MainWindow& w) { w._undo(); }},
        {QStringLiteral("_redo"), [](MainWindow& w) { w._redo(); }},
        {QStringLiteral("_delete_selected"), [](MainWindow& w) { w._delete_selected(); }},
        // internal clipboard
        {QStringLiteral("_copy_selection"), [](MainWindow& w) { w._copy_selection(); }},
        {QStringLiteral("_cut_selection"), [](MainWindow& w) { w._cut_selection(); }},
        {QStringLiteral("_paste_clipboard"), [](MainWindow& w) { w._paste_clipboard(); }},

        // erase
        {QStringLiteral("_delete_button"), [](MainWindow& w) { w._delete_button(); }},
        {QStringLiteral("_fit_all_view"), [](MainWindow& w) { w._fit_all_view(); }},
        {QStringLiteral("_set_drawing_scale"), [](MainWindow& w) { w._set_drawing_scale(); }},
        {QStringLiteral("_show_shortcuts"), [](MainWindow& w) { w._show_shortcuts(); }},
        {QStringLiteral("_hide_selected_objects"), [](MainWindow& w) { w.temp_hide().hide_selected_objects(); }},
        {QStringLiteral("_isolate_selected_objects"), [](MainWindow& w) { w.temp_hide().isolate_selected_objects(); }},
        {QStringLiteral("_show_all_hidden_objects"), [](MainWindow& w) { w.temp_hide().show_all_hidden_objects(); }},
        // tracing underlay
        {QStringLiteral("_open_background"), [](MainWindow& w) { w._open_background(); }},
        {QStringLiteral("_clear_background"), [](MainWindow& w) { w._clear_background(); }},
        // named views, layer states and the view history
        {QStringLiteral("_zoom_previous"), [](MainWindow& w) { w.named_views().zoom_previous(); }},
        {QStringLiteral("_named_views_dialog"), [](MainWindow& w) { w.named_views().named_views_dialog(); }},
        {QStringLiteral("_named_view_add"), [](MainWindow& w) { w.named_views().named_view_add(); }},
        {QStringLiteral("_layer_states_save"), [](MainWindow& w) { w.layer_states().layer_states_save(); }},
        {QStringLiteral("_layer_states_dialog"), [](MainWindow& w) { w.layer_states().layer_states_dialog(); }},
        // groups
        {QStringLiteral("_group_create"), [](MainWindow& w) { w.groups().group_create(); }},
        {QStringLiteral("_group_ungroup"), [](MainWindow& w) { w.groups().group_ungroup(); }},
        {QStringLiteral("_group_rename"), [](MainWindow& w) { w.groups().group_rename(); }},
        // purge
        {QStringLiteral("_purge_unused"), [](MainWindow& w) { w._purge_unused(); }},
        {QStringLiteral("_toggle_group_select"),
         [](MainWindow& w, std::optional<bool> on) { w.groups().toggle_group_select(on); }},
        {QStringLiteral("_group_select_enabled"), [](MainWindow& w) { return w.groups().group_select_enabled(); }},
        {QStringLiteral("_toggle_toolbar_text"),
         [](MainWindow& w, std::optional<bool> on) { w._toggle_toolbar_text(on.value_or(!w._toolbar_show_text)); }},
        {QStringLiteral("_toggle_toolbar_grouped"),
         [](MainWindow& w, std::optional<bool> on) { w._toggle_toolbar_grouped(on.value_or(!w._toolbar_grouped)); }},
        {QStringLiteral("_toggle_ortho"), [](MainWindow& w, std::optional<bool> on) { w._toggle_ortho(on); }},
        // guides, about box and video guide
        {QStringLiteral("_show_illustrated_guide"), [](MainWindow& w) { w._show_illustrated_guide(); }},
        {QStringLiteral("_show_user_guide"), [](MainWindow& w) { w._show_user_guide(); }},
        {QStringLiteral("_show_about"), [](MainWindow& w) { w._show_about(); }},
        {QStringLiteral("open_video_guide"), [](MainWindow& w) { open_video_guide(&w, w.url_opener, w.box_hook); }},
        // toolbar size
        {QStringLiteral("_set_toolbar_size_mode"),
         [](MainWindow& w, const QString& key) { w._set_toolbar_size_mode(key); }},
        // drawing aids
        {QStringLiteral("_toggle_polar"), [](MainWindow& w, std::optional<bool> on) { w._toggle_polar(on); }},
        {QStringLiteral("_toggle_snap"), [](MainWindow& w, std::optional<bool> on) { w._toggle_snap(on); }},
        {QStringLiteral("_toggle_otrack"), [](MainWindow& w, std::optional<bool> on) { w._toggle_otrack(on); }},
        {QStringLiteral("_toggle_grid"), [](MainWindow& w, std::optional<bool> on) { w._toggle_grid(on); }},
        {QStringLiteral("_toggle_grid_snap"), [](MainWindow& w, std::optional<bool> on) { w._toggle_grid_snap(on); }},
        {QStringLiteral("_grid_snap_pitch_dialog"), [](MainWindow& w) { w._grid_snap_pitch_dialog(); }},
        // selection ways
        {QStringLiteral("_add_select_way_menu"), [](MainWindow& w, QMenu* menu) { w._add_select_way_menu(menu); }},
        {QStringLiteral("_fill_snap_mode_menu"), [](MainWindow& w, QMenu* menu) { w._fill_snap_mode_menu(menu); }},
        {QStringLiteral("_grid_snap_applies"), [](MainWindow& w) { return w._grid_snap_applies(); }},
        {QStringLiteral("_load_grid_snap_settings"), [](MainWindow& w) { w._load_grid_snap_settings(); }},
        {QStringLiteral("_hide_selected_objects"), [](MainWindow& w) { w.temp_hide().hide_selected_objects(); }},
        {QStringLiteral("_isolate_selected_objects"), [](MainWindow& w) { w.temp_hide().isolate_selected_objects(); }},
        {QStringLiteral("_show_all_hidden_objects"), [](MainWindow& w) { w.temp_hide().show_all_hidden_objects(); }},
        // polyline edit menu
        {QStringLiteral("_fill_pline_menu"), [](MainWindow& w, QMenu* menu) { _fill_pline_menu(w, menu); }},
        {QStringLiteral("_pline_edit_ask"), [](MainWindow& w) { _pline_edit_ask(w); }},
        {QStringLiteral("_pline_toggle_closed"), [](MainWindow& w) { _pline_toggle_closed(w); }},
        {QStringLiteral("_pline_convert_lines_arcs"), [](MainWindow& w) { _pline_convert_lines_arcs(w); }},
        // rotate, scale and mirror
        {QStringLiteral("_quick_rotate_selection"), [](MainWindow& w) { w._quick_rotate_selection(); }},
        {QStringLiteral("_set_mirror_keep_source"),
         [](MainWindow& w, std::optional<bool> on) { w._set_mirror_keep_source(on.value_or(!w._mirror_keep_source)); }},
        {QStringLiteral("_set_offset_both"),
         [](MainWindow& w, std::optional<bool> on) { _set_offset_both(w, on.value_or(!w._offset_both)); }},
        {QStringLiteral("_layer_isolate_selection"), [](MainWindow& w) { w._layer_isolate_selection(); }},
        {QStringLiteral("_layer_show_all"), [](MainWindow& w) { w._layer_show_all(); }},
        {QStringLiteral("_layer_restore_visibility"), [](MainWindow& w) { w._layer_restore_visibility(); }},
        {QStringLiteral("_layer_off_pick_start"), [](MainWindow& w) { w._layer_off_pick_start(); }},
        {QStringLiteral("_layer_current_pick_start"), [](MainWindow& w) { w._layer_current_pick_start(); }},
        // draw order
        {QStringLiteral("_draworder_front"), [](MainWindow& w) { _draworder_front(w); }},
        {QStringLiteral("_draworder_back"), [](MainWindow& w) { _draworder_back(w); }},
        {QStringLiteral("_draworder_ask"), [](MainWindow& w) { _draworder_ask(w); }},
        // layer properties; colour, linetype and transparency edits
        {QStringLiteral("_layer_properties"), [](MainWindow& w) { w._layer_properties(); }},
        {QStringLiteral("_edit_color"), [](MainWindow& w) { w._edit_color(); }},
        {QStringLiteral("_edit_linetype"), [](MainWindow& w) { w._edit_linetype(); }},
        {QStringLiteral("_edit_transparency"), [](MainWindow& w) { w._edit_transparency(); }},
        // colour presets
        {QStringLiteral("_batch_color"), [](MainWindow& w) { w._batch_color(); }},
        {QStringLiteral("_quick_workflow"), [](MainWindow& w) { w._quick_workflow(); }},
        // the details of an object (object gestures)
        {QStringLiteral("_show_object_properties"), [](MainWindow& w) { _show_object_properties(w); }},
        // selection by condition
        {QStringLiteral("_select_all"), [](MainWindow& w) { w._select_all(); }},
        {QStringLiteral("_select_similar"), [](MainWindow& w) { w._select_similar(); }},
        {QStringLiteral("_quick_select"), [](MainWindow& w) { w._quick_select(); }},
        {QStringLiteral("_invert_selection"), [](MainWindow& w) { w._invert_selection(); }},
        // docks
        {QStringLiteral("_fill_panel_menu"), [](MainWindow& w) { w._fill_panel_menu(); }},
        {QStringLiteral("_sync_panel_actions"), [](MainWindow& w) { w._sync_panel_actions(); }},
        {QStringLiteral("_restore_panels"), [](MainWindow& w) { w._restore_panels(); }},
        // themes and the canvas background
        {QStringLiteral("_toggle_theme"), [](MainWindow& w) { w._toggle_theme(); }},
        {QStringLiteral("_set_canvas_bg"),
         [](MainWindow& w, const QString& colour) {
             // An empty key is passed on as nullopt, the automatic choice, while a key such as
             // "#202020" arrives as that very string. The explicit optional<QString> is needed
             // because nullopt and a plain QString have no common type for the conditional
             // operator.
             w._set_canvas_bg(colour.isEmpty() ? std::nullopt : std::optional<QString>(colour));
         }},
    };
    // The map is a function-local static, built on the first call and kept until the program ends.
    // It is const, so references and pointers into it stay valid between calls, which
    // window_handler relies on.
    return handlers;
}

// The pointer refers to the entry inside the shared table, so the caller must not delete it and
// may keep it. Callers have to test for null before they look at which alternative the variant
// holds.
const WindowHandler* window_handler(const QString& name) {
    const auto& handlers = window_handlers();
    // The match is exact and case-sensitive, leading underscore included: "_undo" is found, "undo"
    // and "_Undo" are not. The search uses find because the map is const and a miss must not
    // create an entry.
    const auto it = handlers.find(name);
    return it == handlers.end() ? nullptr : &it->second;
}

// Looks the name up right away but runs nothing until the returned function is called. The window
// is captured by reference, so it must outlive that function. Callers should test the result
// before calling it, since invoking an empty std::function throws std::bad_function_call.
std::function<void()> window_call(MainWindow& window, const QString& name) {
    const WindowHandler* handler = window_handler(name);
    // An unknown name ends here; get_if below is then sure to receive a pointer to a real entry.
    if (!handler) return {};
    // The function pointer is copied into the closure, so the call needs no second lookup. get_if
    // yields null when the variant holds another kind, which lets the tests follow one another
    // without exceptions.
    if (const auto* plain = std::get_if<PlainHandler>(handler)) return [&window, run = *plain] { run(window); };
    // A switch is called with nullopt, meaning that no new state is given. Entries that use
    // value_or then take the opposite of the current state: with _toolbar_show_text true,
    // "_toggle_toolbar_text" passes false on. Other entries, such as "_toggle_ortho", hand the
    // nullopt to the window and leave the decision to it.
    if (const auto* toggle = std::get_if<ToggleHandler>(handler))
        return [&window, run = *toggle] { run(window, std::nullopt); };
    // What remains are choice, menu and query handlers. The first two need a key or a menu that
    // this call cannot supply, and the answer of a query would be lost in a void function; queries
    // go through window_query instead.
    return {};
}

// Unlike window_call, this runs the handler at once and returns its answer. The fallback also
// covers a name that exists but is no query: asking for "_undo" returns the fallback and undoes
// nothing.
bool window_query(MainWindow& window, const QString& name, bool fallback) {
    const WindowHandler* handler = window_handler(name);
    // The null test comes first and turns a missing name into a null query, so that one check on
    // the next line handles both a missing handler and one of the wrong kind.
    const auto* query = handler ? std::get_if<QueryHandler>(handler) : nullptr;
    return query ? (*query)(window) : fallback;
}

} // namespace pelmio
