#pragma once
// Every operation that a menu entry, toolbar button, canvas menu row, key or
// command-bar alias of the window can run, as one enumeration. An entry names
// its operation by this id, so a misspelt name cannot compile; the command
// table says at run time which of them are built. The ids are named after the
// operations they run, which keeps a menu row easy to follow to its code.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pelmio {

// clang-format off
#define PELMIO_COMMANDS(X) \
    X(add_select_way_menu) X(apply_array_rect) X(apply_divide) X(apply_explode) X(apply_join) X(apply_overkill) \
    X(batch_color) X(batch_convert_pdf) X(batch_text_size) X(block_browser) X(break_at_point) X(break_between_points) \
    X(change_selected_text_style) X(check_translation_engine_dialog) X(clean_pdf_dialog) X(clear_background) \
    X(clear_selection) X(compare_drawings) X(convert_pdf_to_dxf) X(copy_selection) X(copy_text_content) \
    X(copy_view_image) X(create_block_from_selection) X(cut_selection) X(delete_button) X(delete_selected) \
    X(dim_baseline) X(dim_continue) X(dim_style_dialog) X(double_line) \
    X(draworder_ask) X(draworder_back) X(draworder_front) X(edit_color) X(edit_linetype) X(edit_selected_dimension) \
    X(edit_selected_text) X(edit_text_appearance) X(edit_transparency) X(envelope) X(export_image) X(export_sfc) \
    X(fill_panel_menu) X(fill_pline_menu) X(fill_snap_mode_menu) X(find_replace_text) X(fit_all_view) \
    X(generate_axis_grid) X(grid_snap_applies) X(grid_snap_pitch_dialog) X(group_create) X(group_rename) \
    X(group_select_enabled) X(group_ungroup) X(hide_selected_objects) X(invert_selection) \
    X(isolate_selected_objects) X(layer_current_pick_start) X(layer_isolate_selection) X(layer_off_pick_start) \
    X(layer_properties) X(layer_restore_visibility) X(layer_show_all) X(layer_states_dialog) X(layer_states_save) \
    X(load_grid_snap_settings) X(match_properties) X(measure_angle) X(measure_area) X(named_view_add) \
    X(named_views_dialog) X(new_document) X(new_from_template) X(open_background) X(open_file) X(open_raster_review) \
    X(open_text_styles) X(open_video_guide) X(parametric_stretch) X(paste_clipboard) X(pline_convert_lines_arcs) \
    X(pline_edit_ask) X(pline_toggle_closed) X(print_pdf) X(purge_unused) X(quick_rotate_selection) X(quick_select) \
    X(quick_workflow) X(rebuild_recent_menu) X(redo) X(register_figure_from_selection) X(restore_panels) X(save_as) \
    X(save_as_template) X(save_as_version) X(save_file) X(select_all) X(select_similar) X(set_canvas_bg) \
    X(set_drawing_scale) X(set_mirror_keep_source) X(set_offset_both) X(set_toolbar_size_mode) X(show_about) \
    X(show_all_hidden_objects) X(show_autosave_settings) X(show_batch_print_dialog) X(show_illustrated_guide) \
    X(show_object_properties) X(show_oda_status) X(show_shortcuts) X(show_user_guide) \
    X(start_centerline_tool) X(start_image_attach) X(start_mtext_tool) X(start_text_tool) X(sync_panel_actions) \
    X(toggle_grid) X(toggle_grid_snap) X(toggle_group_select) X(toggle_opengl) X(toggle_ortho) X(toggle_otrack) \
    X(toggle_polar) X(toggle_print_frame) X(toggle_snap) X(toggle_symbol_panel) X(toggle_theme) \
    X(toggle_toolbar_grouped) X(toggle_toolbar_text) X(translate_annotations) X(undo) X(zoom_previous)// clang-format on

enum class CommandId : std::uint16_t {
    none,
#define PELMIO_COMMAND_ENUM(name) name,
    PELMIO_COMMANDS(PELMIO_COMMAND_ENUM)
#undef PELMIO_COMMAND_ENUM
};

/// The number of ids, `none` included.
inline constexpr std::size_t COMMAND_COUNT = 0
#define PELMIO_COMMAND_COUNT(name) +1
    PELMIO_COMMANDS(PELMIO_COMMAND_COUNT)
#undef PELMIO_COMMAND_COUNT
    + 1;

/// The operation's name ("new_document"); "" for `none`.
std::string_view command_name(CommandId id);

} // namespace pelmio
