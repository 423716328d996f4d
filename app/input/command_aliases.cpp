#include "app/input/command_aliases.h"

namespace pelmio {

using T = ToolMode;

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
    // Actions --------------------------------------------------------------
    {"NEW N", std::nullopt, "_new_document"},
    {"OPEN", std::nullopt, "_open_file"},
    {"SAVE", std::nullopt, "_save_file"},
    {"SAVEAS", std::nullopt, "_save_as"},
    {"PLOT PRINT", std::nullopt, "_print_pdf"},
    {"AUTOSAVE", std::nullopt, "_show_autosave_settings"},
    {"U UNDO", std::nullopt, "_undo"},
    {"REDO", std::nullopt, "_redo"},
    {"PUBLISH BATCHPLOT RENZOKU", std::nullopt, "_show_batch_print_dialog"},
    {"E ERASE DEL DELETE", std::nullopt, "_delete_selected"},
    {"SA SELECTALL ALL", std::nullopt, "_select_all"},
    {"SELECTSIMILAR SS", std::nullopt, "_select_similar"},
    {"QSELECT QS", std::nullopt, "_quick_select"},
    {"INVERT", std::nullopt, "_invert_selection"},
    {"GRIDSNAP", std::nullopt, "_toggle_grid_snap"},
    {"COL COLOR", std::nullopt, "_edit_color"},
    {"LT LINETYPE", std::nullopt, "_edit_linetype"},
    {"TRANS TRANSPARENCY", std::nullopt, "_edit_transparency"},
    {"LAYISO", std::nullopt, "_layer_isolate_selection"},
    {"LAYUNISO LAYERP", std::nullopt, "_layer_restore_visibility"},
    {"LAYON", std::nullopt, "_layer_show_all"},
    {"PU PURGE", std::nullopt, "_purge_unused"},
    {"GROUP", std::nullopt, "_group_create"},
    {"UNGROUP", std::nullopt, "_group_ungroup"},
    {"VIEW", std::nullopt, "_named_views_dialog"},
    {"LAYERSTATE", std::nullopt, "_layer_states_dialog"},
    {"Z ZOOM ZE EXTENTS", std::nullopt, "_fit_all_view"},
    {"ZP", std::nullopt, "_zoom_previous"},
    {"PNGOUT JPGOUT IMAGEOUT", std::nullopt, "_export_image"},
    {"COPYIMAGE", std::nullopt, "_copy_view_image"},
    {"DRAWORDER DR", std::nullopt, "_draworder_ask"},
    {"FRONT", std::nullopt, "_draworder_front"},
    {"BACK", std::nullopt, "_draworder_back"},
    {"X EXPLODE", std::nullopt, "_apply_explode"},
    {"J JOIN", std::nullopt, "_apply_join"},
    {"DIV DIVIDE", std::nullopt, "_apply_divide"},
    {"OVERKILL SEIRI", std::nullopt, "_apply_overkill"},
    {"HIDEOBJECTS", std::nullopt, "_hide_selected_objects"},
    {"ISOLATEOBJECTS", std::nullopt, "_isolate_selected_objects"},
    {"UNISOLATEOBJECTS", std::nullopt, "_show_all_hidden_objects"},
    {"PE PEDIT", std::nullopt, "_pline_edit_ask"},
    {"ORTHO", std::nullopt, "_toggle_ortho"},
    {"OSNAP SNAP OS", std::nullopt, "_toggle_snap"},
    {"POLAR", std::nullopt, "_toggle_polar"},
    {"OTRACK OT", std::nullopt, "_toggle_otrack"},
    {"COPYCLIP", std::nullopt, "_copy_selection"},
    {"CUTCLIP", std::nullopt, "_cut_selection"},
    {"PASTECLIP", std::nullopt, "_paste_clipboard"},
    {"ED DDEDIT", std::nullopt, "_edit_selected_text"},
    {"FIND", std::nullopt, "_find_replace_text"},
    {"DIMDRIVE DD", std::nullopt, "_edit_selected_dimension"},
    {"TEXTSIZE TS", std::nullopt, "_batch_text_size"},
    {"STYLE", std::nullopt, "_open_text_styles"},
    {"CL CENTERLINE", std::nullopt, "_start_centerline_tool"},
    {"AXISGEN GRID", std::nullopt, "_generate_axis_grid"},
    {"ARRAY-RECT ARRAYRECT AR ARRAY", std::nullopt, "_apply_array_rect"},
    {"TEMPLATE", std::nullopt, "_new_from_template"},
    // Tools not built: the names stay, disabled, until their handlers exist.
    {"T DT TEXT", std::nullopt, "_start_text_tool"},
    {"MT MTEXT", std::nullopt, "_start_mtext_tool"},
    {"ML MLINE MULTILINE DL DLINE 2L", std::nullopt, "_double_line"},
    {"ENV ENVELOPE HORAKU", std::nullopt, "_envelope"},
    {"BS BREAKSEG", std::nullopt, "_break_at_point"},
    {"BR BREAK", std::nullopt, "_break_between_points"},
    {"DOR DIMORDINATE", std::nullopt, "_dim_ordinate"},
    {"DAR DIMARC", std::nullopt, "_dim_arc_length"},
    {"S PA PARA PARAM PARAMETRIC", std::nullopt, "_parametric_stretch"},
    {"AA AREA", std::nullopt, "_measure_area"},
    {"ANG ANGLE", std::nullopt, "_measure_angle"},
    {"MA MATCHPROP", std::nullopt, "_match_properties"},
    {"DCO DIMCONT DIMCONTINUE", std::nullopt, "_dim_continue"},
    {"DBA DIMBASE DIMBASELINE", std::nullopt, "_dim_baseline"},
    {"IM IMAGE IMAGEATTACH", std::nullopt, "_start_image_attach"},
};

std::map<QString, AliasTarget> make_alias_map() {
    std::map<QString, AliasTarget> map;
    for (const AliasRow& row : COMMAND_ALIASES) {
        const AliasTarget target{row.tool, row.handler ? QString::fromLatin1(row.handler) : QString()};
        for (const QString& key : QString::fromLatin1(row.aliases).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            map.emplace(key, target);
    }
    return map;
}

QStringList alias_keys() {
    QStringList keys;
    for (const auto& [key, target] : make_alias_map()) keys.push_back(key);
    keys.sort();
    return keys;
}

} // namespace pelmio
