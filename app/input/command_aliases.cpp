/*
 * Holds the words of the command bar and turns them into a lookup map and a word list.
 * COMMAND_ALIASES is the one source: make_alias_map splits each row into single keys that share
 * the row's target, and alias_keys takes its list from that map, so the two cannot drift apart.
 * Neither function keeps its result; each call builds it anew. The table is a global vector filled
 * at program start, so these functions must not run from the initialisers of globals in other
 * source files, where it may still be empty.
 */
#include "app/input/command_aliases.h"

namespace pelmio {

using T = ToolMode;

// A row fills either tool or command. Tool rows stop after the mode and leave command at
// CommandId::none; action rows must write std::nullopt first, since command is the third field.
// Only blanks separate aliases, so "ARRAY-POLAR" is one key. Similar words can lead to different
// things: "E" runs delete_selected while "EM" enters the erase tool, and "GRID" runs
// generate_axis_grid while "GRIDSNAP" runs toggle_grid_snap. Search the whole table before adding
// an alias, because a second use of a word has no effect.
const std::vector<AliasRow> COMMAND_ALIASES = {
    // Tools ----------------------------------------------------------------
    {"L LINE", T::LINE},
    {"P PL POL POLYLINE PLINE", T::POLYLINE},
    {"C CIRCLE", T::CIRCLE},
    {"A ARC", T::ARC},
    {"R REC RECT RECTANGLE", T::RECTANGLE},
    {"O OFFSET", T::OFFSET},
    {"COR CORNER", T::CORNER},
    {"M MOVE", T::MOVE},
    {"CO CP COPY", T::COPY},
    {"CEN CENTERPOINT", T::CENTER_POINT},
    {"RO ROTATE", T::ROTATE},
    {"MI MIRROR", T::MIRROR},
    {"SC SCALE", T::SCALE},
    {"TR TRIM", T::TRIM},
    {"EM ERASEMODE DELMODE", T::ERASE},
    {"LAYOFF", T::LAYER_OFF_PICK},
    {"LAYMCUR ZOKUSHU", T::LAYER_CURRENT_PICK},
    {"F FILLET", T::FILLET},
    {"CHA CHAMFER", T::CHAMFER},
    {"D DLI DIM DIMLIN", T::DIM_LINEAR},
    {"DAL DIMALI", T::DIM_ALIGNED},
    {"DRA DIMRAD", T::DIM_RADIUS},
    {"DDI DIMDIA", T::DIM_DIAMETER},
    {"DOR DIMORDINATE", T::DIM_ORDINATE},
    {"DAR DIMARC", T::DIM_ARCLEN},
    {"SE SELECT", T::SELECT},
    {"ST STRETCH", T::STRETCH},
    {"ZW ZWIN", T::ZOOM_WINDOW},
    {"FENCE", T::SELECT_FENCE},
    {"WP WPOLY WPOLYGON", T::SELECT_WPOLY},
    {"CPOLY CPOLYGON", T::SELECT_CPOLY},
    {"CHAIN", T::SELECT_CHAIN},
    {"DI DIST", T::MEASURE_DIST},
    {"ID", T::MEASURE_ID},
    {"PG POLYGON", T::POLYGON},
    {"EL ELLIPSE", T::ELLIPSE},
    {"C2P CIRCLE2P", T::CIRCLE_2P},
    {"C3P CIRCLE3P", T::CIRCLE_3P},
    {"A3P ARC3P", T::ARC_3P},
    {"DAN DIMANG", T::DIM_ANGULAR},
    {"LE LEADER", T::LEADER},
    {"HA HATCH", T::HATCH},
    {"CB COPYBASE", T::COPY_BASE},
    {"PB PASTEBASE", T::PASTE_BASE},
    {"SPL SPLINE", T::SPLINE},
    {"REV REVCLOUD", T::REVCLOUD},
    {"PO POINT", T::POINT_DRAW},
    {"ARRAY-POLAR ARRAYPOLAR", T::ARRAY_POLAR},
    {"LEN LENGTHEN", T::LENGTHEN},
    {"AL ALIGN", T::ALIGN},
    {"S PA PARA PARAM PARAMETRIC", T::PARAMETRIC},
    // Actions --------------------------------------------------------------
    {"NEW N", std::nullopt, CommandId::new_document},
    {"OPEN", std::nullopt, CommandId::open_file},
    {"SAVE", std::nullopt, CommandId::save_file},
    {"SAVEAS", std::nullopt, CommandId::save_as},
    {"PLOT PRINT", std::nullopt, CommandId::print_pdf},
    {"AUTOSAVE", std::nullopt, CommandId::show_autosave_settings},
    {"U UNDO", std::nullopt, CommandId::undo},
    {"REDO", std::nullopt, CommandId::redo},
    {"PUBLISH BATCHPLOT RENZOKU", std::nullopt, CommandId::show_batch_print_dialog},
    {"E ERASE DEL DELETE", std::nullopt, CommandId::delete_selected},
    {"SA SELECTALL ALL", std::nullopt, CommandId::select_all},
    {"SELECTSIMILAR SS", std::nullopt, CommandId::select_similar},
    {"QSELECT QS", std::nullopt, CommandId::quick_select},
    {"INVERT", std::nullopt, CommandId::invert_selection},
    {"GRIDSNAP", std::nullopt, CommandId::toggle_grid_snap},
    {"COL COLOR", std::nullopt, CommandId::edit_color},
    {"LT LINETYPE", std::nullopt, CommandId::edit_linetype},
    {"TRANS TRANSPARENCY", std::nullopt, CommandId::edit_transparency},
    {"LAYISO", std::nullopt, CommandId::layer_isolate_selection},
    {"LAYUNISO LAYERP", std::nullopt, CommandId::layer_restore_visibility},
    {"LAYON", std::nullopt, CommandId::layer_show_all},
    {"PU PURGE", std::nullopt, CommandId::purge_unused},
    {"GROUP", std::nullopt, CommandId::group_create},
    {"UNGROUP", std::nullopt, CommandId::group_ungroup},
    {"VIEW", std::nullopt, CommandId::named_views_dialog},
    {"LAYERSTATE", std::nullopt, CommandId::layer_states_dialog},
    {"Z ZOOM ZE EXTENTS", std::nullopt, CommandId::fit_all_view},
    {"ZP", std::nullopt, CommandId::zoom_previous},
    {"PNGOUT JPGOUT IMAGEOUT", std::nullopt, CommandId::export_image},
    {"COPYIMAGE", std::nullopt, CommandId::copy_view_image},
    {"DRAWORDER DR", std::nullopt, CommandId::draworder_ask},
    {"FRONT", std::nullopt, CommandId::draworder_front},
    {"BACK", std::nullopt, CommandId::draworder_back},
    {"X EXPLODE", std::nullopt, CommandId::apply_explode},
    {"J JOIN", std::nullopt, CommandId::apply_join},
    {"DIV DIVIDE", std::nullopt, CommandId::apply_divide},
    {"OVERKILL SEIRI", std::nullopt, CommandId::apply_overkill},
    {"HIDEOBJECTS", std::nullopt, CommandId::hide_selected_objects},
    {"ISOLATEOBJECTS", std::nullopt, CommandId::isolate_selected_objects},
    {"UNISOLATEOBJECTS", std::nullopt, CommandId::show_all_hidden_objects},
    {"PE PEDIT", std::nullopt, CommandId::pline_edit_ask},
    {"ORTHO", std::nullopt, CommandId::toggle_ortho},
    {"OSNAP SNAP OS", std::nullopt, CommandId::toggle_snap},
    {"POLAR", std::nullopt, CommandId::toggle_polar},
    {"OTRACK OT", std::nullopt, CommandId::toggle_otrack},
    {"COPYCLIP", std::nullopt, CommandId::copy_selection},
    {"CUTCLIP", std::nullopt, CommandId::cut_selection},
    {"PASTECLIP", std::nullopt, CommandId::paste_clipboard},
    {"ED DDEDIT", std::nullopt, CommandId::edit_selected_text},
    {"FIND", std::nullopt, CommandId::find_replace_text},
    {"DIMDRIVE DD", std::nullopt, CommandId::edit_selected_dimension},
    {"TEXTSIZE TS", std::nullopt, CommandId::batch_text_size},
    {"STYLE", std::nullopt, CommandId::open_text_styles},
    {"CL CENTERLINE", std::nullopt, CommandId::start_centerline_tool},
    {"AXISGEN GRID", std::nullopt, CommandId::generate_axis_grid},
    {"ARRAY-RECT ARRAYRECT AR ARRAY", std::nullopt, CommandId::apply_array_rect},
    {"TEMPLATE", std::nullopt, CommandId::new_from_template},
    // Tools not built: the names stay, disabled, until their handlers exist.
    {"T DT TEXT", std::nullopt, CommandId::start_text_tool},
    {"MT MTEXT", std::nullopt, CommandId::start_mtext_tool},
    {"ML MLINE MULTILINE DL DLINE 2L", std::nullopt, CommandId::double_line},
    {"ENV ENVELOPE HORAKU", std::nullopt, CommandId::envelope},
    {"BS BREAKSEG", std::nullopt, CommandId::break_at_point},
    {"BR BREAK", std::nullopt, CommandId::break_between_points},
    {"AA AREA", std::nullopt, CommandId::measure_area},
    {"ANG ANGLE", std::nullopt, CommandId::measure_angle},
    {"MA MATCHPROP", std::nullopt, CommandId::match_properties},
    {"DCO DIMCONT DIMCONTINUE", std::nullopt, CommandId::dim_continue},
    {"DBA DIMBASE DIMBASELINE", std::nullopt, CommandId::dim_baseline},
    {"IM IMAGE IMAGEATTACH", std::nullopt, CommandId::start_image_attach},
};

// Keys are whole words compared case-sensitively, so typed text has to be in upper case and free
// of blanks to be found. The map is the caller's own copy, independent of the table.
std::map<QString, AliasTarget> make_alias_map() {
    std::map<QString, AliasTarget> map;
    for (const AliasRow& row : COMMAND_ALIASES) {
        // One target serves the whole row: "C CIRCLE" yields the keys C and CIRCLE, both with
        // ToolMode::CIRCLE and command none.
        const AliasTarget target{row.tool, row.command};
        // The literals are read as Latin-1, so aliases must stay within it; a doubled blank gives
        // no empty key. emplace keeps an entry that is already there: if two rows named the same
        // key, the upper row would win without a message, and tool rows stand above action rows.
        for (const QString& key : QString::fromLatin1(row.aliases).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            map.emplace(key, target);
    }
    return map;
}

// Each key appears once, since the list comes from a map; aliases of tools and of actions are
// mixed.
QStringList alias_keys() {
    QStringList keys;
    // The map returned here lives until the loop ends, so key may refer into it; push_back stores
    // its own string.
    for (const auto& [key, target] : make_alias_map()) keys.push_back(key);
    // The order goes by character code: "2L" comes before "A", and "ARRAY-POLAR" before
    // "ARRAYPOLAR", because digits and the hyphen precede the capital letters.
    keys.sort();
    return keys;
}

} // namespace pelmio
