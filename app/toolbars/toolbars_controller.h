#pragma once
// The window's toolbars: the one-row bars with their actions and the grouped
// twins that mirror them, the accent panel "変換・PDF" at the head of the
// first row, the icons and names on the buttons, the View menu's toolbar
// entries, the toolbar size with its automatic mode, and the ortho switch
// whose action stands on the basic bar.
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "app/command_table/command_id.h"
#include "app/toolbars/toolbar_size.h"
#include "app/tools/tool_mode.h"

class QAction;
class QActionGroup;
class QLabel;
class QMainWindow;
class QMenu;
class QTimer;
class QToolBar;
class QToolButton;
class QWidget;

namespace pelmio {

class CommandTable;
class DocksController;
class SceneAccess;
class StatusBarController;
class StatusSink;
class ThemeController;
class ToolSwitch;
class UnderlayController;
class ToolGroup;
struct ConvertFeatures;

/// The View menu's toolbar entries; the menu builder makes them and hands them over.
struct ToolbarMenuEntries {
    QAction* show_text = nullptr;
    QAction* grouped = nullptr;
    /// "ツールバーの大きさ" with its exclusive entries by size key.
    QMenu* size_menu = nullptr;
    QActionGroup* size_group = nullptr;
    std::map<QString, QAction*> size_actions;
    /// "🛠 ツールバー表示", filled by `populate_menu`.
    QMenu* display_menu = nullptr;
};

class ToolbarsController {
public:
    /// What the measured toolbar widths depend on: labels, grouped, the hidden
    /// keys sorted, grouped buttons with an icon, pixel ratio in hundredths, font.
    using NeedKey = std::tuple<bool, bool, QStringList, int, int, QString>;

    /// The parts of the window made after this one, asked for when the bars
    /// are built or used.
    struct LaterParts {
        std::function<UnderlayController&()> underlay;
        std::function<StatusBarController&()> status_bar;
        std::function<DocksController&()> docks;
    };

    /// Reads the stored name, form and size settings; the bars come with
    /// `build`. `window` holds the bars and the actions' shortcuts.
    ToolbarsController(QMainWindow& window, const CommandTable& commands, ToolSwitch& tools, SceneAccess& scene,
                       StatusSink& status, ThemeController& theme, LaterParts later);
    /// Registers the toggles of names, form and ortho and the size choice.
    void register_commands(CommandTable& table);

    // Building ---------------------------------------------------------------
    /// Builds every toolbar once, after the menus; the underlay's bar only
    /// when `features` has the underlay.
    void build(const ConvertFeatures& features);
    /// Puts the icons on every toolbar action (taking each leading symbol off
    /// once) and applies the name setting.
    void apply_icons();
    /// Fills "🛠 ツールバー表示" with one entry per toolbar key.
    void populate_menu();
    /// The right-click menu of the toolbar area: one entry per pair.
    QMenu* popup_menu();
    ToolbarMenuEntries& menu_entries() { return menu_entries_; }

    // Settings and their toggles -----------------------------------------------
    bool show_text() const { return show_text_; }
    bool is_grouped() const { return grouped_; }
    const QString& size_mode() const { return size_mode_; }
    void toggle_grouped(bool checked);
    void toggle_text(bool checked);
    void set_shown(const QString& key, bool shown);
    /// The View menu's "ツールバーの大きさ": stores the mode, checks its entry,
    /// applies it and says what it gave.
    void set_size_mode(const QString& key);

    // State the window and its other parts follow ------------------------------
    /// Presses exactly the button of `mode`'s button tool.
    void sync_tool_buttons(ToolMode mode);
    /// The undo and redo buttons follow the active history.
    void set_undo_redo_enabled(bool undo, bool redo);
    /// Ortho on, off, or flipped (none); keeps the canvas, the status-bar
    /// toggle and the toolbar action in step.
    void toggle_ortho(std::optional<bool> on = std::nullopt);
    /// The window's theme changed: icons, groups, the accent panel and the role label follow.
    void follow_theme();

    // Automatic size -------------------------------------------------------------
    /// The window grew or shrank: a shrink applies at once, growing waits.
    void on_resize();
    /// The show hook: the size at once; a failure is logged and the size kept.
    void on_show();
    double scale() const { return scale_; }
    /// The widest row at `scale`, measured with the real widgets once per
    /// configuration and scale.
    int need_w(double scale);
    int need_h(double scale) const;
    NeedKey need_key() const;
    /// Configuration → scale in hundredths → measured width.
    std::map<NeedKey, std::map<int, int>>& need_cache() { return need_cache_; }
    double target_scale();
    void set_scale(double scale);
    /// Applies the target scale now and returns it; 1.0 before the toolbars exist.
    double autosize();
    /// Gives the accent panel the accent sizes of toolbar metrics and restyles it.
    void size_accent_panel(const ToolbarMetrics& metrics);

    // What the bars hold ------------------------------------------------------------
    /// The actions of the plain buttons by short name.
    const std::map<QString, QAction*>& named_actions() const { return named_; }
    /// The checkable action of each button tool.
    std::map<ToolMode, QAction*>& tool_buttons() { return tool_buttons_; }
    /// Key → (one-row bar, grouped twin), in toolbar order.
    const std::vector<std::pair<QString, std::pair<QToolBar*, QToolBar*>>>& pairs() const { return pairs_; }
    const QStringList& order() const { return order_; }
    const std::vector<ToolGroup*>& tool_groups() const { return tool_groups_; }
    /// Operations of toolbar buttons that are not built yet (their buttons are disabled).
    const std::vector<CommandId>& unbuilt() const { return unbuilt_; }
    QToolBar* accent_bar() const { return tb_accent_; }
    QAction* undo_action() const { return act_undo_; }
    QAction* redo_action() const { return act_redo_; }
    QAction* ortho_action() const { return act_ortho_; }
    /// "CAD作図" at the head of the tools row; the theme colours it.
    QLabel* cad_role_label() const { return cad_role_label_; }
    QWidget* accent_panel() const { return accent_panel_; }
    QLabel* accent_label() const { return accent_label_; }
    const std::vector<QToolButton*>& accent_buttons() const { return accent_buttons_; }
    const QStringList& accent_icon_names() const { return accent_icon_names_; }
    /// The accent font size of the toolbar metrics last given to the panel.
    double accent_pt() const { return accent_pt_; }

    /// Runs an accent button's operation instead of the command table (tests, fakes).
    std::function<void(CommandId command)> accent_action_hook;

private:
    QToolBar* make_toolbar(const QString& title);
    QAction* toolbar_plain(QToolBar* bar, const QString& text, const QString& tooltip, CommandId command);
    QAction* toolbar_tool(QToolBar* bar, const QString& text, const QString& tooltip, ToolMode mode);
    /// The accent panel, made inside `parent`, with one button per feature of
    /// `features`; null without any.
    QWidget* build_accent_panel(const ConvertFeatures& features, QWidget* parent);
    /// Shows exactly the forms the settings and the hidden keys ask for.
    void apply_layout();
    /// The action of a group item ("mode:LINE" or a short name), or null.
    QAction* toolbar_action(const QString& item_key) const;
    void fill_grouped_toolbar(const QString& key, QToolBar* twin);
    void sync_tool_groups();
    void tighten_toolbars();
    /// (Re)starts the one check of the automatic size after `delay_ms`.
    void queue_autosize(int delay_ms = 80);
    /// The shown toolbars row by row; empty rows left out.
    std::vector<std::vector<QToolBar*>> rows() const;
    void apply_metrics(const ToolbarMetrics& metrics);
    bool is_auto_sized() const;
    void pin_min_height();
    void autosize_if_shown();

    QMainWindow& window_;
    const CommandTable& commands_;
    ToolSwitch& tools_;
    SceneAccess& scene_;
    StatusSink& status_;
    ThemeController& theme_;
    LaterParts later_;
    bool show_text_ = true;
    bool grouped_ = true;
    QString size_mode_ = QStringLiteral("auto");
    double scale_ = 1.0;
    ToolbarMenuEntries menu_entries_;

    std::map<QString, QAction*> named_;
    std::map<ToolMode, QAction*> tool_buttons_;
    std::map<QString, QWidget*> widgets_;
    std::vector<std::pair<QString, std::pair<QToolBar*, QToolBar*>>> pairs_;
    std::map<QString, QToolBar*> singles_;
    QStringList order_;
    QSet<QString> user_hidden_;
    std::vector<ToolGroup*> tool_groups_;
    /// Key → its entry of the toolbar display menu, in toolbar order.
    std::vector<std::pair<QString, QAction*>> menu_actions_;
    std::vector<CommandId> unbuilt_;
    QToolBar* tb_accent_ = nullptr;
    QToolBar* tb_pdfcolor_ = nullptr;
    QToolBar* tb_bg_ = nullptr;
    QAction* act_undo_ = nullptr;
    QAction* act_redo_ = nullptr;
    QAction* act_ortho_ = nullptr;
    QLabel* cad_role_label_ = nullptr;

    QWidget* accent_panel_ = nullptr;
    QLabel* accent_label_ = nullptr;
    std::vector<QToolButton*> accent_buttons_;
    QStringList accent_icon_names_;
    double accent_pt_ = 8.0;

    /// The metrics applied now; none counts as those of 1.0.
    std::optional<ToolbarMetrics> metrics_;
    /// Set while autosize tries scales: need_w leaves the scale it measured applied.
    bool keep_trials_ = false;
    std::map<NeedKey, std::map<int, int>> need_cache_;
    QTimer* autosize_timer_ = nullptr;
};

} // namespace pelmio
