#pragma once
// The docks around the canvas: which exist and where they start, the left
// pair (layers and symbol library) tabbed on short screens, one checkable
// panel action per dock, putting every dock back, and the title bars of
// tabbed docks. The layer and guide docks belong to their own features; this
// only arranges them.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QDockWidget;
class QMainWindow;
class QMenu;
class QTabBar;

namespace pelmio {

class CommandTable;
class DimensionSettingsController;
class GuideController;
class LayerPanelController;
class SceneAccess;
class StatusSink;
class SymbolLibraryPanel;
class SymbolPlacement;

class DocksController {
public:
    /// `screen_avail_h`: the work-area height the window was sized for (0 when
    /// unknown), which the first arrangement of the left docks goes by.
    /// The docks stand in `frame`, among them those of `layer_panel` and
    /// `guide`; `panel_menu` and `symbol_check` are the window's places of the
    /// panel menu and the symbol library's check, which the menus fill later;
    /// the tab bars of the documents and layouts are the frame's own, never the docks'.
    DocksController(QMainWindow& frame, int screen_avail_h, SceneAccess& scene, StatusSink& status,
                    LayerPanelController& layer_panel, GuideController& guide,
                    DimensionSettingsController& dimension_settings, QMenu* const& panel_menu,
                    QAction* const& symbol_check, const QTabBar* doc_tabs, const QTabBar* layout_tabs);

    /// Registers the panel menu's fill, the panel actions' sync and the
    /// restore in the window's command table.
    void register_commands(CommandTable& table);

    /// The layer, symbol library and guide docks, their widths and tabs, and
    /// the left pair arranged for the remembered screen height.
    void build_docks();
    /// Tabs the properties dock behind the guide (guide in front), lets moves
    /// of the four side docks resync the title bars, and syncs them once.
    void attach_right_docks();
    /// The docks that exist with their labels: layer, symbol library, guide,
    /// properties, command.
    std::vector<std::pair<QDockWidget*, QString>> docks() const;
    /// Tabs or stacks the left docks for `avail_h` (default the remembered
    /// height); true when it tabbed them. A failed arrangement changes nothing.
    bool arrange_left_docks(std::optional<double> avail_h = std::nullopt);
    /// Tabs `second` behind `first`; true when they are tabbed together afterwards.
    bool tabify_docks(QDockWidget* first, QDockWidget* second);
    /// The one checkable action that shows or hides `dock`, made on first use.
    QAction* panel_action(QDockWidget* dock, const QString& label);
    /// Every panel action (and the block menu's symbol library check) is
    /// checked exactly when its dock is not hidden.
    void sync_panel_actions();
    /// Shows and raises the dock, or hides it (a focus inside goes to the canvas).
    void set_panel_visible(QDockWidget* dock, bool visible);
    /// Shown and docked but covered by another dock's tab.
    bool panel_is_behind_tab(QDockWidget* dock) const;
    /// Refills "パネル" of the View menu.
    void fill_panel_menu();
    /// Takes a new reading of the work area into the remembered height, which it returns.
    int refresh_screen_avail_h();
    /// The height the restore arranges the left docks for: the present screen,
    /// raised to the window's height plus the margin while it is shown and not minimised.
    int left_docks_avail_h();
    /// "すべて表示して初期配置に戻す".
    void restore_panels();
    /// Hides the title bars of tabbed side docks and gives the others theirs
    /// back; connects new dock tab bars to the symbol library's tab click.
    void sync_dock_title_bars();

    /// The symbol library dock; null before the docks are built.
    QDockWidget* symbol_dock() const { return symbol_dock_; }
    /// The symbol library panel; null before the docks are built.
    SymbolLibraryPanel* symbol_panel() const { return symbol_panel_; }
    /// The window's placement of what the panel asks for.
    void set_symbol_placement(SymbolPlacement* placement) { placement_ = placement; }
    /// Opens the library as a popup with the focus in its search field.
    void show_symbol_panel();
    /// "図形ライブラリ パネル": opens the popup, or hides it while it floats in sight.
    void toggle_symbol_panel();
    /// The symbol panel takes the drawing's scale hint again.
    void update_symbol_scale_hint();
    /// The remembered work-area height and the last reading that set it.
    int screen_avail_h() const { return screen_avail_h_; }
    int screen_avail_h_read() const { return screen_avail_h_read_; }

    /// The panel's "図形登録...": saves the selection as a figure.
    std::function<void()> register_figure;

    /// Reads the work-area height instead of the screen (tests).
    std::function<int()> screen_avail_h_hook;

private:
    /// The work-area height of the window's screen now; 0 when unreadable.
    int screen_avail_h_now() const;
    /// The title-bar sync after the toolkit has finished moving docks.
    void queue_dock_title_sync();

    // The symbol library's side of the window.
    std::optional<double> symbol_scale_hint() const;
    void on_symbol_insert_requested(const QVariantMap& request);
    void on_symbol_placement_changed(const QVariantMap& request);
    void cancel_symbol_placement();
    void toggle_symbol_presentation();
    void size_symbol_popup(bool expanded);
    void register_figure_from_selection();
    void sync_symbol_presentation(bool floating);
    void symbol_tab_clicked(const QTabBar* bar, int index);

    QMainWindow& frame_;
    SceneAccess& scene_;
    StatusSink& status_;
    LayerPanelController& layer_panel_;
    GuideController& guide_;
    DimensionSettingsController& dimension_settings_;
    QMenu* const& panel_menu_;
    QAction* const& symbol_check_;
    const QTabBar* doc_tabs_;
    const QTabBar* layout_tabs_;
    /// The receiver of this controller's connections and queued calls, so
    /// that they end with it: the window destroys its docks, which still
    /// signal, only after its controllers are gone.
    QObject receiver_;
    /// Panel actions by dock object name.
    std::map<QString, QPointer<QAction>> panel_actions_;
    bool dock_title_syncing_ = false;
    QDockWidget* symbol_dock_ = nullptr;
    SymbolLibraryPanel* symbol_panel_ = nullptr;
    SymbolPlacement* placement_ = nullptr;
    int screen_avail_h_ = 0;
    int screen_avail_h_read_ = 0;
};

} // namespace pelmio
