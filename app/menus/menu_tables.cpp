// The nine menus of the main window as tables, in menu-bar order.
#include <QDockWidget>
#include <QMainWindow>
#include <QVariant>

#include "app/support/app_info.h"
#include "app/guide/guide_controller.h"
#include "app/canvas/cad_viewport.h"
#include "app/command_table/command_labels.h"
#include "app/command_table/command_table.h"
#include "app/labels/tool_labels.h"
#include "app/modify/transform_controller.h"
#include "app/menus/menus.h"
#include "app/toolbars/toolbars_controller.h"
#include "app/modify/offset_tool.h"

namespace pelmio {
namespace {

using M = ToolMode;

// The general form, for an entry whose text and key are written in the table; an empty shortcut
// means no key. `member` is a pointer to a field of MenuBarEntries, not to an action, because no
// QAction exists while the tables are built. It names the field where the action belongs, and null
// means that none is named.
MenuEntry act(const QString& text, const QString& shortcut, CommandId command,
              QAction* MenuBarEntries::*member = nullptr) {
    MenuEntry e;
    e.kind = EntryKind::Handler;
    e.text = text;
    e.shortcut = shortcut;
    e.command = command;
    e.action_member = member;
    return e;
}

/// A tool's entry, with the tool's menu text and key.
MenuEntry tool(ToolMode mode) {
    // Text and key come from the tool's labels, so a table names just the mode. The command is
    // left at its default, since the mode says what the entry does.
    MenuEntry e;
    e.kind = EntryKind::Tool;
    e.text = tool_menu_label(mode);
    e.shortcut = tool_key(mode);
    e.tool = mode;
    return e;
}

/// An operation's entry, with its menu text and key.
MenuEntry act(CommandId command, QAction* MenuBarEntries::*member = nullptr) {
    // Forwards to the general form above, so both kinds of operation entry are filled in one
    // place. Tables use this short form where the operation's own menu text and key fit, and the
    // long one where the menu has its own wording.
    return act(command_menu_label(command), command_key(command), command, member);
}

// A default MenuEntry serves as the separator. Changing the default kind of MenuEntry would
// therefore change the separators in all the menus.
MenuEntry sep() { return MenuEntry{}; }

// Starts from an ordinary operation entry and changes its kind, so text, key, command and member
// are filled as in act(). `on_toggled` has no default, which makes each check state its choice.
// The starting state is not a parameter: callers set `initial` or `initial_default` on the result
// where they need one.
MenuEntry check(const QString& text, const QString& shortcut, CommandId command, const QString& tooltip,
                QAction* MenuBarEntries::*member, bool on_toggled) {
    MenuEntry e = act(text, shortcut, command, member);
    e.kind = EntryKind::Check;
    e.tooltip = tooltip;
    e.on_toggled = on_toggled;
    return e;
}

// `fill` says how and when the submenu gets its rows, and `command` is the operation that goes
// with that way. The submenu carries no children here; for rows known in advance use submenu_of().
MenuEntry submenu(const QString& text, CommandId command, SubmenuFill fill, QMenu* MenuBarEntries::*member = nullptr) {
    MenuEntry e;
    e.kind = EntryKind::Submenu;
    e.text = text;
    e.command = command;
    e.fill = fill;
    e.menu_member = member;
    return e;
}

// For a submenu whose rows are written in the table. It has no command, because the children bring
// their own.
MenuEntry submenu_of(const QString& text, std::vector<MenuEntry> children, QMenu* MenuBarEntries::*member = nullptr) {
    MenuEntry e = submenu(text, {}, SubmenuFill::Children, member);
    e.children = std::move(children);
    return e;
}

// Quitting is an entry of kind Close with no command, and act() can't make that kind, so it is
// filled by hand before the list.
MenuSpec file_menu() {
    MenuEntry quit;
    quit.kind = EntryKind::Close;
    quit.text = QStringLiteral("終了(&Q)");
    quit.shortcut = QStringLiteral("Ctrl+Q");
    // The order inside the braces is the order in the menu. The recent files are not part of the
    // table: the submenu names the operation that rebuilds it and is marked OnShow. It and the
    // purge entry name a MenuBarEntries member, so that other parts of the window can reach them.
    return {QStringLiteral("ファイル(&F)"),
            {
                act(CommandId::new_document),
                act(QStringLiteral("テンプレートから新規..."), {}, CommandId::new_from_template),
                act(QStringLiteral("今の図面をテンプレートとして保存..."), {}, CommandId::save_as_template),
                act(CommandId::open_file),
                submenu(QStringLiteral("最近使ったファイル(&R)"), CommandId::rebuild_recent_menu,
                        SubmenuFill::OnShow, &MenuBarEntries::recent_menu),
                act(CommandId::save_file),
                act(CommandId::save_as),
                act(QStringLiteral("DXFバージョン指定で保存..."), {}, CommandId::save_as_version),
                act(QStringLiteral("SXF(SFC/P21/P2Z) 形式でエクスポート..."), {}, CommandId::export_sfc),
                act(QStringLiteral("自動保存とバックアップの設定..."), {}, CommandId::show_autosave_settings),
                act(QStringLiteral("不要データの削除（使っていないレイヤ・ブロック・線種）..."), {},
                    CommandId::purge_unused, &MenuBarEntries::act_purge),
                sep(),
                act(CommandId::print_pdf),
                act(QStringLiteral("画像として書き出す (PNG / JPEG)..."), {}, CommandId::export_image),
                act(QStringLiteral("連続印刷 / まとめて PDF 出力..."), {}, CommandId::show_batch_print_dialog),
                sep(),
                quit,
            }};
}

// The group switch is prepared first because it needs a starting state beyond what check() takes,
// and is then placed last in the list.
MenuSpec edit_menu() {
    MenuEntry group_select = check(
        QStringLiteral("グループで選ぶ (切り替え)"), QStringLiteral("Ctrl+Shift+A"), CommandId::toggle_group_select,
        QStringLiteral("入っているとき、グループの図形を 1 つクリックすると、グループの図形を全部選びます"),
        &MenuBarEntries::act_group_select, true);
    // A function and not a value: the tables are built from the conversion features alone, with no
    // window at hand. The state is read when the function is called with the window's parts.
    group_select.initial = [](const MenuParts& w) { return w.commands.query(CommandId::group_select_enabled, true); };
    // Undo and redo name members so that they can be reached after the menus are built. The
    // selection ways are marked AddsItself: the entry holds its place in the order, and the named
    // operation adds the submenu.
    return {QStringLiteral("編集(&E)"),
            {
                act(CommandId::undo, &MenuBarEntries::undo_action),
                act(CommandId::redo, &MenuBarEntries::redo_action),
                sep(),
                act(CommandId::copy_selection),
                act(CommandId::cut_selection),
                act(CommandId::paste_clipboard),
                tool(M::COPY_BASE),
                tool(M::PASTE_BASE),
                sep(),
                act(CommandId::select_similar),
                act(CommandId::quick_select),
                act(CommandId::invert_selection),
                submenu(QStringLiteral("選び方"), CommandId::add_select_way_menu, SubmenuFill::AddsItself),
                sep(),
                act(CommandId::delete_selected),
                act(CommandId::edit_color),
                act(CommandId::match_properties),
                act(CommandId::edit_selected_text),
                act(CommandId::batch_text_size),
                act(CommandId::edit_text_appearance),
                act(CommandId::find_replace_text),
                act(QStringLiteral("寸法駆動の変更... (寸法をダブルクリックでも可・実測反映)"), {},
                    CommandId::edit_selected_dimension),
                act(CommandId::translate_annotations),
                act(QStringLiteral("文字スタイル... (書体・作図先の文字スタイル)"), {}, CommandId::open_text_styles),
                sep(),
                act(QStringLiteral("データ整理（重複した図形の削除・つながる線の連結）..."), {},
                    CommandId::apply_overkill),
                sep(),
                act(CommandId::group_create),
                act(CommandId::group_ungroup),
                act(CommandId::group_rename),
                group_select,
            }};
}

// Kept apart from view_menu() to keep that table readable; it becomes the children of one submenu
// there. The entries run operations and have no keys.
std::vector<MenuEntry> layer_ops_entries() {
    return {
        act(QStringLiteral("選んだ図形のレイヤだけ表示 (LAYISO)"), {}, CommandId::layer_isolate_selection),
        act(QStringLiteral("指した図形のレイヤを非表示 (LAYOFF)"), {}, CommandId::layer_off_pick_start),
        act(QStringLiteral("すべてのレイヤを表示 (LAYON)"), {}, CommandId::layer_show_all),
        act(QStringLiteral("指した図形のレイヤを作図先にする (LAYMCUR)"), {}, CommandId::layer_current_pick_start),
        sep(),
        act(QStringLiteral("レイヤの表示を元に戻す (LAYUNISO)"), {}, CommandId::layer_restore_visibility),
        sep(),
        act(QStringLiteral("レイヤ状態を保存..."), {}, CommandId::layer_states_save),
        act(QStringLiteral("レイヤ状態を戻す..."), {}, CommandId::layer_states_dialog),
    };
}

// The checks and two of the submenus are built as variables, since they carry functions that the
// helpers don't take. The list at the end copies them, so a field must be set before the return to
// have an effect.
MenuSpec view_menu() {
    MenuEntry grid = check(QStringLiteral("グリッド表示"), {}, CommandId::toggle_grid, {},
                           &MenuBarEntries::act_grid, true);
    // The parts are not used: the starting state comes from a free function instead of the canvas.
    grid.initial = [](const MenuParts&) { return grid_shown_at_start(); };
    MenuEntry grid_snap = check(
        QStringLiteral("グリッドに合わせる"), QStringLiteral("F9"), CommandId::toggle_grid_snap,
        QStringLiteral("グリッドに合わせる (F9) — 図形のスナップが無いときに、点をグリッドの交点へ寄せる"),
        &MenuBarEntries::act_grid_snap, false);
    // No other entry in these tables sets this flag, so keep it when moving or rewriting the
    // entry.
    grid_snap.window_action = true;
    // Read from the canvas, so that the check starts in step with the snapping actually in force.
    grid_snap.initial = [](const MenuParts& w) { return w.canvas.grid_snap; };
    // Has neither `initial` nor `initial_default`, unlike the grid checks above, so it starts from
    // the defaults of MenuEntry.
    MenuEntry print_frame = check(
        QStringLiteral("印刷枠を表示"), {}, CommandId::toggle_print_frame,
        QStringLiteral("用紙の外形 (実線) と印刷される範囲 (破線) を図面の上に重ねます。設定は「印刷」で。"
                       "ツールを切り替える・印刷を閉じると消えます"),
        &MenuBarEntries::act_print_frame, true);
    // This check and the next name no operation. Their work is done by `own_effect`, and they
    // start checked by a fixed default instead of asking the window.
    MenuEntry guide = check(QStringLiteral("ガイド表示"), {}, {}, {}, &MenuBarEntries::act_guide_toggle, false);
    guide.initial_default = true;
    guide.own_effect = [](const MenuParts& w, bool on) {
        // The dock is looked up by object name at each change, so the name must match the one
        // given to the dock. If there is no such dock, findChild returns null and nothing happens.
        if (auto* dock = w.window.findChild<QDockWidget*>(QStringLiteral("GuideDock"))) dock->setVisible(on);
    };
    MenuEntry first_guide = check(QStringLiteral("初回ツールガイド表示"), {}, {}, {}, &MenuBarEntries::act_first_guide, false);
    first_guide.initial_default = true;
    // Passes the new state straight to the guide controller; no dock is shown or hidden here.
    first_guide.own_effect = [](const MenuParts& w, bool on) { w.guide.set_show_tool_guides(on); };
    // The member is null because this action is not kept in MenuBarEntries. The toolbars have
    // their own record of menu entries, filled through `keep_action`.
    MenuEntry labels = check(QStringLiteral("ツールバーに文字を表示"), {}, CommandId::toggle_toolbar_text,
                             QStringLiteral("ON=アイコンの横に名前を出す / OFF=アイコンのみ (幅が狭くなる)"),
                             nullptr, false);
    // Hands the finished action to the toolbars, which can then reach it. Without this nothing in
    // the table would tell them which action it is.
    labels.keep_action = [](const MenuParts& w, QAction* action) { w.toolbars.menu_entries().show_text = action; };
    // Asks the toolbars, which hold the setting, so the check starts as the bars are.
    labels.initial = [](const MenuParts& w) { return w.toolbars.show_text(); };
    // Follows the same pattern as the text switch above: no member, the action kept by the
    // toolbars, and the starting state asked from them.
    MenuEntry grouped = check(
        QStringLiteral("ツールバーをグループごとに整理 (見出しつき・2 段)"), {}, CommandId::toggle_toolbar_grouped,
        QStringLiteral("ON=役割ごとの見出しでまとめて 2 段に (幅 1280 の画面に全部のボタンが収まる) / OFF=1 段に並べる"),
        nullptr, false);
    grouped.keep_action = [](const MenuParts& w, QAction* action) { w.toolbars.menu_entries().grouped = action; };
    grouped.initial = [](const MenuParts& w) { return w.toolbars.is_grouped(); };
    // The sizes are not listed as children; the fill kind ToolbarSize stands for them, and the
    // command is the operation that sets one.
    MenuEntry sizes = submenu(QStringLiteral("ツールバーの大きさ"), CommandId::set_toolbar_size_mode,
                              SubmenuFill::ToolbarSize);
    // For submenus `keep_menu` plays the part that `keep_action` has for checks.
    sizes.keep_menu = [](const MenuParts& w, QMenu* menu) { w.toolbars.menu_entries().size_menu = menu; };
    // Has neither an operation nor children: the table just fixes its place in the menu. The
    // toolbars receive the empty menu through `keep_menu`.
    MenuEntry shown_bars = submenu(QStringLiteral("🛠 ツールバー表示"), {}, SubmenuFill::Later);
    shown_bars.keep_menu = [](const MenuParts& w, QMenu* menu) { w.toolbars.menu_entries().display_menu = menu; };
    MenuEntry opengl = check(QStringLiteral("⚡ GPU加速 (OpenGL) — 大容量DXF用"), {}, CommandId::toggle_opengl, {},
                             &MenuBarEntries::act_opengl, false);
    // Shows what the canvas reports, so the check agrees with the drawing mode in use when it is
    // asked.
    opengl.initial = [](const MenuParts& w) { return w.canvas.is_opengl_enabled(); };
    // The snap and panel submenus are marked EachShow, each with the operation that fills it,
    // because their rows depend on a state that can change between openings. The layer operations
    // are fixed and are given as children. The colour submenu has a fill kind of its own and names
    // a member.
    return {QStringLiteral("表示(&V)"),
            {
                act(QStringLiteral("図面比較..."), {}, CommandId::compare_drawings),
                sep(),
                act(CommandId::fit_all_view),
                tool(M::ZOOM_WINDOW),
                act(CommandId::zoom_previous),
                sep(),
                act(CommandId::hide_selected_objects),
                act(CommandId::isolate_selected_objects),
                act(CommandId::show_all_hidden_objects),
                sep(),
                grid,
                grid_snap,
                act(QStringLiteral("グリッドの間隔..."), {}, CommandId::grid_snap_pitch_dialog),
                submenu(QStringLiteral("スナップの種類"), CommandId::fill_snap_mode_menu, SubmenuFill::EachShow,
                        &MenuBarEntries::snap_menu),
                submenu(QStringLiteral("パネル"), CommandId::fill_panel_menu, SubmenuFill::EachShow,
                        &MenuBarEntries::panel_menu),
                sep(),
                act(CommandId::layer_properties),
                submenu_of(QStringLiteral("レイヤの操作"), layer_ops_entries(), &MenuBarEntries::layer_ops_menu),
                act(QStringLiteral("名前付きビュー..."), {}, CommandId::named_views_dialog),
                act(QStringLiteral("今の表示に名前を付けて保存..."), {}, CommandId::named_view_add),
                act(QStringLiteral("図面縮尺設定..."), {}, CommandId::set_drawing_scale),
                print_frame,
                sep(),
                guide,
                first_guide,
                labels,
                grouped,
                sizes,
                submenu(QStringLiteral("キャンバス配色"), CommandId::set_canvas_bg, SubmenuFill::CanvasColour,
                        &MenuBarEntries::canvas_bg_menu),
                sep(),
                act(CommandId::toggle_theme),
                sep(),
                shown_bars,
                opengl,
            }};
}

// Returns no menu when neither the converter nor the underlay is there; `page_cleaner` alone does
// not bring it up. With the converter and the cleaner but no underlay, the menu has three
// conversion entries, a separator and the review entry, five in all.
std::optional<MenuSpec> convert_menu(const ConvertFeatures& features) {
    if (!features.vector_converter && !features.underlay) return std::nullopt;
    MenuSpec menu{QStringLiteral("変換・PDF(&C)"), {}};
    if (features.vector_converter) {
        menu.entries.push_back(act(QStringLiteral("📐 PDF→DXF 変換..."), {}, CommandId::convert_pdf_to_dxf));
        menu.entries.push_back(act(QStringLiteral("📦 PDF 一括変換..."), {}, CommandId::batch_convert_pdf));
        // Looked at inside the converter's branch, so the cleaner is offered just together with
        // the converter.
        if (features.page_cleaner)
            menu.entries.push_back(
                act(QStringLiteral("🧹 PDF修正（画像クリーニング）..."), {}, CommandId::clean_pdf_dialog));
    }
    if (features.underlay) {
        menu.entries.push_back(sep());
        menu.entries.push_back(act(QStringLiteral("📄 背景を開く..."), {}, CommandId::open_background));
        menu.entries.push_back(act(CommandId::clear_background));
    }
    // Reached whenever the menu exists, so the review entry closes it whichever features are
    // present.
    menu.entries.push_back(sep());
    menu.entries.push_back(
        act(QStringLiteral("🔍 1次確認 (原本と比較・修正 → 再描画)..."), {}, CommandId::open_raster_review));
    return menu;
}

// A plain list with no checks or submenus. Entries made with tool() enter a mode, those made with
// act() run an operation; the centerline and the two text entries are started by operations
// although they sit among the tools.
MenuSpec draw_menu() {
    // The double line and the multiline are two texts for one operation, double_line, so a change
    // to that operation affects both entries.
    return {QStringLiteral("描画(&D)"),
            {
                tool(M::LINE),
                tool(M::POLYLINE),
                act(QStringLiteral("2線 (壁の二重線)"), {}, CommandId::double_line),
                act(QStringLiteral("マルチライン (本数・間隔を指定)"), {}, CommandId::double_line),
                act(CommandId::edit_linetype),
                tool(M::CIRCLE),
                tool(M::ARC),
                tool(M::RECTANGLE),
                tool(M::POLYGON),
                tool(M::ELLIPSE),
                tool(M::CIRCLE_2P),
                tool(M::CIRCLE_3P),
                tool(M::ARC_3P),
                tool(M::HATCH),
                tool(M::SPLINE),
                tool(M::REVCLOUD),
                tool(M::POINT_DRAW),
                sep(),
                act(CommandId::start_centerline_tool),
                tool(M::CENTER_POINT),
                sep(),
                act(CommandId::start_text_tool),
                act(CommandId::start_mtext_tool),
                sep(),
                act(QStringLiteral("画像を貼り付ける (写真・地図・ロゴ)..."), {}, CommandId::start_image_attach),
            }};
}

// Continued and baseline dimensions borrow the text of their tool but run an operation and show no
// key. Replacing them with tool() would enter the mode directly and pass by dim_continue and
// dim_baseline.
MenuSpec dimension_menu() {
    return {QStringLiteral("寸法線(&N)"),
            {
                tool(M::DIM_LINEAR),
                tool(M::DIM_ALIGNED),
                tool(M::DIM_RADIUS),
                tool(M::DIM_DIAMETER),
                tool(M::DIM_ORDINATE),
                tool(M::DIM_ARCLEN),
                tool(M::DIM_ANGULAR),
                tool(M::LEADER),
                act(tool_menu_label(ToolMode::DIM_CONTINUE), {}, CommandId::dim_continue),
                act(tool_menu_label(ToolMode::DIM_BASELINE), {}, CommandId::dim_baseline),
                sep(),
                act(QStringLiteral("通り芯を自動生成 (X/Y通り・バブル)"), {}, CommandId::generate_axis_grid),
                sep(),
                tool(M::MEASURE_DIST),
                tool(M::MEASURE_ID),
                act(CommandId::measure_area),
                act(CommandId::measure_angle),
                sep(),
                act(CommandId::dim_style_dialog),
            }};
}

// The two switches are placed right after the tool they change: the mirror switch after MIRROR,
// the offset switch after OFFSET. Keep each pair together when reordering.
MenuSpec transform_menu() {
    MenuEntry mirror_keep =
        check(QStringLiteral("鏡像: 元の図形を残す（反転コピー）"), {}, CommandId::set_mirror_keep_source,
              QStringLiteral("ON: 鏡像で元の図形を残し、反転した複製を作る (左右対称の作図)\n"
                             "OFF: 元の図形そのものを反転移動する (従来)"),
              &MenuBarEntries::act_mirror_keep, true);
    // The transform controller holds this switch and is asked through the parts; the offset switch
    // below has to take another way.
    mirror_keep.initial = [](const MenuParts& w) { return w.transform.mirror_keep_source(); };
    // Its tooltip says that the distance dialog can change the same setting, so the action names a
    // member through which it can be kept in step.
    MenuEntry offset_both =
        check(QStringLiteral("オフセットを両側に作る (同じ距離で両方向)"), {}, CommandId::set_offset_both,
              QStringLiteral("ON: 図形を選ぶと、同じ距離で両側に平行複写する (方向クリック不要)\n"
                             "OFF: オフセットしたい側をクリックして片側に作る (従来)\n"
                             "距離ダイアログのチェックでも切り替えられます"),
              &MenuBarEntries::act_offset_both, true);
    // The menus are built before the tools: the stored switch the offset tool reads.
    offset_both.initial = [](const MenuParts&) { return stored_offset_both_sides(); };
    // The polyline submenu is marked Once, unlike the EachShow submenus of the view menu: its rows
    // need no refilling between openings. The drawing order submenu has fixed children and names
    // no member.
    return {QStringLiteral("変形(&T)"),
            {
                tool(M::MOVE),
                tool(M::COPY),
                tool(M::ROTATE),
                tool(M::MIRROR),
                mirror_keep,
                tool(M::SCALE),
                tool(M::LENGTHEN),
                tool(M::ALIGN),
                tool(M::PARAMETRIC),
                tool(M::OFFSET),
                offset_both,
                sep(),
                act(CommandId::apply_explode),
                act(CommandId::apply_join),
                submenu(QStringLiteral("ポリライン編集"), CommandId::fill_pline_menu, SubmenuFill::Once,
                        &MenuBarEntries::pline_menu),
                tool(M::CORNER),
                act(QStringLiteral("包絡処理 (壁の交わりを整理・ENV)"), {}, CommandId::envelope),
                tool(M::CHAMFER),
                tool(M::FILLET),
                act(CommandId::break_at_point),
                act(CommandId::break_between_points),
                act(QStringLiteral("等分割..."), {}, CommandId::apply_divide),
                sep(),
                act(QStringLiteral("▦ 矩形配列複写 (ARRAY-RECT)"), {}, CommandId::apply_array_rect),
                tool(M::ARRAY_POLAR),
                sep(),
                submenu_of(QStringLiteral("表示順序"),
                           {act(CommandId::draworder_front),
                            act(CommandId::draworder_back)}),
            }};
}

// The panel switch is a check because it mirrors whether a dock is visible; the other entries run
// an operation once.
MenuSpec block_menu() {
    MenuEntry symbol_panel =
        check(QStringLiteral("図形ライブラリ パネル"), QStringLiteral("Ctrl+Shift+L"), CommandId::toggle_symbol_panel,
              QStringLiteral("電気・給排水衛生・空調換気・建築の記号 (202 種) と登録図形を図面に置く"),
              &MenuBarEntries::act_symbol_panel, false);
    // Asks for the dock by its object name, so renaming the dock means changing this text too.
    symbol_panel.initial = [](const MenuParts& w) { return dock_shown(w.window, QStringLiteral("SymbolDock")); };
    return {QStringLiteral("ブロック(&B)"),
            {
                act(CommandId::block_browser),
                act(QStringLiteral("選択をブロック定義に変換..."), {}, CommandId::create_block_from_selection),
                sep(),
                symbol_panel,
                act(QStringLiteral("選択を図形登録..."), QStringLiteral("Ctrl+Shift+R"),
                    CommandId::register_figure_from_selection),
            }};
}

// The video entry is a variable because act() takes no tooltip; it is set on the result before the
// list copies the entry.
MenuSpec help_menu() {
    MenuEntry video = act(VIDEO_GUIDE_MENU_TEXT, {}, CommandId::open_video_guide);
    video.tooltip = VIDEO_GUIDE_MENU_TIP;
    // The title is joined in when the table is built, so the version entry always names the
    // running program as APP_TITLE gives it.
    return {QStringLiteral("ヘルプ(&H)"),
            {
                video,
                act(CommandId::show_illustrated_guide),
                act(QStringLiteral("📖 使い方ガイド (テキスト)"), {}, CommandId::show_user_guide),
                act(QStringLiteral("⌨️ キーボードショートカット一覧"), {}, CommandId::show_shortcuts),
                act(QStringLiteral("DWG の読み書き (同梱変換器 / ODA File Converter) の状態..."), {},
                    CommandId::show_oda_status),
                sep(),
                act(QStringLiteral("🌐 翻訳エンジンの接続を確認..."), {}, CommandId::check_translation_engine_dialog),
                sep(),
                act(QStringLiteral("バージョン情報 (") + APP_TITLE + QStringLiteral(")"), {}, CommandId::show_about),
            }};
}

} // namespace

// Builds the tables anew on each call and touches no widget, so it can run before the window's
// parts exist. Whoever turns them into menus must keep the order of the vector, which is the order
// of the menu bar.
std::vector<MenuSpec> menu_tables(const ConvertFeatures& features) {
    std::vector<MenuSpec> menus = {file_menu(), edit_menu(), view_menu()};
    // The conversion menu stands fourth, after the view menu. When it is absent the others close
    // up, giving eight menus instead of nine, so a menu must not be looked up by a fixed index.
    if (std::optional<MenuSpec> convert = convert_menu(features)) menus.push_back(std::move(*convert));
    menus.push_back(draw_menu());
    menus.push_back(dimension_menu());
    menus.push_back(transform_menu());
    menus.push_back(block_menu());
    menus.push_back(help_menu());
    return menus;
}

} // namespace pelmio
