#pragma once
// The entries of the menu bar that other parts of the window reach after the
// menus are built: checks kept in step with a setting, entries enabled with
// a drawing, and submenus filled when they open. The menu tables say which
// entry goes where.
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;

namespace pelmio {

struct MenuBarEntries {
    QAction* undo_action = nullptr;
    QAction* redo_action = nullptr;
    QMenu* recent_menu = nullptr;
    QAction* act_purge = nullptr;
    QAction* act_group_select = nullptr;
    QAction* act_grid = nullptr;
    QAction* act_grid_snap = nullptr;
    QMenu* snap_menu = nullptr;
    QMenu* panel_menu = nullptr;
    QMenu* layer_ops_menu = nullptr;
    QAction* act_print_frame = nullptr;
    QAction* act_guide_toggle = nullptr;
    QAction* act_first_guide = nullptr;
    QMenu* canvas_bg_menu = nullptr;
    QActionGroup* canvas_bg_group = nullptr;
    /// The entries of "キャンバス配色" with their colour (none for the automatic one).
    std::vector<std::pair<std::optional<QString>, QAction*>> canvas_bg_actions;
    QAction* act_opengl = nullptr;
    QAction* act_mirror_keep = nullptr;
    QAction* act_offset_both = nullptr;
    QMenu* pline_menu = nullptr;
    QAction* act_symbol_panel = nullptr;
};

} // namespace pelmio
