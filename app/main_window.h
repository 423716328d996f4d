#pragma once
// The one main window of the editor: its size, the settings it reads at
// start, the central area with the document and layout tab bars, and the
// status bar with its permanent widgets. The open documents, the canvas,
// the docks, menus and toolbars are added by the parts that own them.
#include <QMainWindow>

#include <array>

#include "app/app_info.h"
#include "app/command_table/command_table.h"
#include "app/canvas/cad_viewport.h"
#include "app/input/command_aliases.h"
#include "app/documents/layer_item_cache.h"
#include "app/documents/open_state.h"
#include "app/documents/scene_request.h"
#include "app/tools/tool.h"
#include "app/tools/tool_mode.h"
#include "app/tool_progress.h"

#include "app/toolbars/toolbar_size.h"
#include "core/lock_gate.h"
#include "core/document_context.h"
#include "dxf/math/matrix44.h"
#include "modules/files/safe_write.h"
#include "modules/version_save/export_version.h"
#include "modules/layer_visibility/pick_scope.h"
#include "render/layer_visibility.h"
#include "render/lod.h"
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QAbstractButton;
class QAction;
class QActionGroup;
class QDialog;
class QPainterPath;
class QDockWidget;
class QElapsedTimer;
class QLabel;
class QMenu;
class QProgressDialog;
class QTimer;
class QPushButton;
class QSlider;
class QToolBar;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QImage;
class QUrl;

namespace pelmio {

class TrackingStatusBar;
class WindowToolHost;
class AutosaveController;
class RecentFilesController;
class TemplatesController;
class GuideController;
class ThemeController;
class LayerPanelController;
class LayerOpsController;
class DrawingAidsController;
class DimensionSettingsController;
class DocksController;
struct ConvertFeatures;
class _ToolGroup;
class PurgeController;
class CommandLineEdit;
class PropertiesController;
class ColorPresetsController;
class StyleEditsController;
class CommandBarController;
class DynamicInputController;
class MirrorPanel;
class NamedViewsController;
class LayerStatesController;
class GroupsController;
class ClipboardController;
class TempHideController;

struct _ToolbarMetrics;

class EngineSnapSource;

// selection by condition
class QuickSelectDialog;
struct Signature;
struct Condition;

/// Answers a message box instead of showing it (tests); returns the button.
using MessageBoxHook = std::function<QMessageBox::StandardButton(
    QMessageBox::Icon icon, const QString& title, const QString& text, QMessageBox::StandardButtons buttons)>;

/// Answers a save file dialog instead of showing it (tests); "" cancels.
using SaveDialogHook = std::function<QString(const QString& title, const QString& proposed, const QString& filter)>;

/// The background open while it runs: its record, dialog, poll timer and start.
struct OpenJob {
    std::shared_ptr<OpenState> state;
    QPointer<QProgressDialog> dialog;
    QPointer<QTimer> timer;
    QString path;
    qint64 started_ms = 0;
    /// When the dialog was last brought up to date.
    qint64 shown_ms = 0;
    /// Whether the scene's start was tried once the index stood.
    bool drawing_tried = false;
};

/// A background read begun before the window could take it: the file named
/// on the command line, read while the window is built. The open of the same
/// path takes it over in place of a read of its own.
struct ReadAhead {
    QString path;
    std::shared_ptr<OpenState> state;
    /// When the read began (milliseconds since the epoch).
    qint64 started_ms = 0;
};

/// Starts the background open worker on `path` with its own copies of the
/// reader and preparation; the worker keeps `state` alive until it ends.
void start_open_worker(const std::shared_ptr<OpenState>& state, const QString& path, DocumentLoader loader,
                       OpenPreparation prep);

/// Begins reading `path` with the window's default reader and preparation
/// when it is a drawing the window opens in the background (.dxf/.dwg/.jww);
/// nothing otherwise.
std::optional<ReadAhead> start_read_ahead(const QString& path);

/// Whether `path` names a drawing the window opens (.dxf, .dwg or .jww, any case).
bool opens_as_drawing(const QString& path);

/// How often the window looks at a running background open, and how often
/// its dialog follows, in milliseconds.
inline constexpr int OPEN_POLL_MS = 20;
inline constexpr int OPEN_DIALOG_UPDATE_MS = 100;
/// The longest slice of the window thread that makes a scene's items.
inline constexpr int OPEN_SLICE_MS = 50;

/// Above this many model-space entities the synchronous open asks first.
inline constexpr long long LARGE_DRAWING_ENTITIES = 100000;

/// Fits the wanted window size into the available screen area less
/// `margin`, but never below 640 × 400, so that the status bar stays above
/// the task bar on small or high-DPI screens.
QSize fit_window_size(int want_w, int want_h, int avail_w, int avail_h, int margin = 40);

/// Status-bar text shown once after the first show while no drawing is open.
inline const QString STARTUP_HINT =
    QStringLiteral("[Pelmio] ファイル → 開く(Ctrl+O) でDXF/DWG/JWWファイルを読み込んでください");


/// How an entry through `MainWindow::_activate_tool` ended: the tool entered,
/// the work done at once without a tool (the draw-target layer taken from the
/// selection), or refused (a locked layer, no model space, a cancelled dialog).
enum class ToolEntry { Entered, DoneAtOnce, Refused };

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    /// What the entries of the window run: every operation the window and its
    /// controllers registered.
    const CommandTable& commands() const { return _commands; }

    /// Shows STARTUP_HINT unless a message is on show, retrying every 3 s
    /// while `retries` lasts; nothing when a drawing is open.
    void _show_startup_hint(int retries = 3);

    ~MainWindow() override;

    // Closing and dropped files (app/diagnostics/window_closing.cpp) ----------
    /// Route of dropped paths or of a file named on the command line: the
    /// first .dxf/.dwg/.jww opens ("dxf"); else one PDF is converted
    /// ("pdf_single") or several go to the batch ("pdf_batch") while the
    /// converter is there; else the supported formats are named ("").
    QString _handle_dropped_paths(const QStringList& paths);
    QStringList _last_dropped_paths;
    /// The single-PDF conversion with a path, until that feature is built.
    std::function<void(const QString& pdf_path)> convert_pdf_hook;
    /// The batch conversion dialog with PDFs, until that feature is built.
    std::function<void(const QStringList& pdf_paths)> batch_pdf_hook;
    /// While the batch dialog is open: its close request, false when it refuses.
    std::function<bool()> batch_dialog_close_hook;
    /// Stops the canvas's background rasteriser, once that exists.
    std::function<void()> raster_shutdown_hook;
    /// SIGTERM or SIGHUP: unsaved drawings are kept as autosaves for the
    /// next start, and the window closes without asking.
    void _close_on_request(int signal);
    bool _closing_on_request = false;

    // Documents and tabs ----------------------------------------------------
    /// The open documents, one per tab, never empty.
    std::vector<std::unique_ptr<DocumentContext>> _docs;
    int _active_doc = 0;
    DocumentContext* _ctx() const;
    /// The active drawing, or null.
    dxf::Document* _doc() const;

    void _new_document();
    void _add_or_replace_document(std::unique_ptr<DocumentContext> ctx);
    void _open_converted_doc(std::shared_ptr<dxf::Document> doc, const QString& path);
    void _on_active_document_changed();
    void _settle_before_leaving_document();
    void _drop_tool_progress();
    void _activate_document(int index);
    void _on_doc_tab_changed(int index);
    void _on_doc_tab_close(int index);
    bool _confirm_unsaved(int index);
    void _sync_doc_tab_title();
    void _sync_window_title();
    /// Enables the undo and redo buttons, shows a waiting group-sync failure
    /// once, and brings the titles in line when the modified state flipped.
    void _update_undo_redo_state();
    // Undo and redo ------------------------------------------------------------
    /// Undo (Ctrl+Z) and redo (Ctrl+Y) of the active document's history.
    void _undo();
    void _redo();
    /// Reports a failed undo or redo; `word` is "取り消し" or "やり直し".
    void _undo_redo_failed(const QString& word, const QString& error);
    /// The status-bar name of a command; "操作" on any error.
    static QString _undo_label(const CommandPtr& cmd);
    QAction* _undo_action = nullptr;
    QAction* _redo_action = nullptr;
    bool _in_paperspace() const;
    dxf::LayoutPtr _layout_obj(const std::optional<std::string>& name) const;
    static bool _layout_has_content(const dxf::Layout& layout);
    void _populate_layout_tabs();
    void _on_layout_tab_changed(int index);
    /// Layout names behind the layout tabs, "Model" first.
    std::vector<std::string> _layout_tab_names;
    // Saving -------------------------------------------------------------------
    /// Save (Ctrl+S): DXF drawings in place, anything else through Save As;
    /// true when the document was written.
    bool _save_file();
    /// Save As (Ctrl+Shift+S): DXF, or DWG through ODA File Converter; true when written.
    bool _save_as();
    /// The backup switch of the settings; any failure reads as true.
    bool _make_bak_enabled() const;
    /// Writes the drawing as DXF through the safe save; the drawing's file
    /// name becomes `path` on success and stays as it was on failure.
    SaveResult _write_doc_safely(dxf::Document& doc, const std::string& path);
    /// The backup part of the save notice and the notice's time in ms.
    static std::pair<QString, int> _bak_note(const std::optional<SaveResult>& result);
    /// "DXFバージョン指定で保存...": asks for the version and the path, writes
    /// a copy of the drawing in that version and reports what it left out.
    void _save_as_version();
    /// Writes the active drawing to `path` as `version` ("R2010"); returns the
    /// DXF code written and what was not saved.
    std::pair<std::string, DropReport> _export_doc_as_version(const std::string& path, const std::string& version);
    /// True to go on with a save as `version`: at once when the version can
    /// hold images or the drawing has none, else the user's answer.
    bool _confirm_images_dropped(const QString& version);
    /// Before a save to `target`: stored image names follow the new folder
    /// and the drawing looks for its images there. A failure is shown and
    /// never stops the save.
    void _rebase_images_for_save(const QString& target);
    /// Reports the attached images whose files are not found (after the
    /// block report when `after_block_refs`).
    void _report_missing_images(bool after_block_refs = false);

    // Templates (app/documents/templates_controller.h) ------------------------------
    TemplatesController& templates() const;

    // Opening and recent files ----------------------------------------------
    void _open_file();
    void _open_path_async(const QString& path);
    void _open_path_sync(const QString& path);
    bool _activate_open_path(const QString& path);
    void _finish_open(std::shared_ptr<dxf::Document> doc, const QString& path);
    /// For a drawing read from JWW: the status-bar line of what the import did
    /// (in place of the completion message); nothing for any other drawing.
    void _report_jww_import(const dxf::Document& doc, const QString& path);
    void _poll_open();
    /// Starts the emission of the read drawing's large-drawing scene on a
    /// worker when its model space is heavy; false when there is none to emit.
    bool _start_open_drawing(const std::shared_ptr<OpenState>& state);
    /// Ends a background open whose worker is done (after the dialog has gone
    /// and the event loop has turned once).
    void _complete_open(const std::shared_ptr<OpenState>& state, const QString& path);
    /// The recent-files list and its menu (app/documents/recent_files_controller.h).
    RecentFilesController& recent_files() const;
    /// "最近使ったファイル"; the menu builder sets it through its member table.
    QMenu* _recent_menu = nullptr;
    /// The running background open, or nothing.
    std::optional<OpenJob> _open_dialog;
    /// Hands the window a read begun before it stood; the open of its path
    /// takes it over.
    void set_read_ahead(ReadAhead read);
    /// Cancels the read begun ahead when no open took it over.
    void _drop_read_ahead();
    /// The read begun ahead of `path`, taken out of the window; a read
    /// ahead of another path is cancelled. Null when there is none.
    std::shared_ptr<OpenState> _take_read_ahead(const QString& path, qint64& started_ms);
    std::optional<ReadAhead> _read_ahead;

    // Autosave and recovery (app/documents/autosave_controller.h) ----------------
    AutosaveController& autosave() const;

    // Redraws -----------------------------------------------------------------
    void _render_and_show(bool fit = true);
    void _relayout(bool fit = false);
    void _refresh();
    void _report_missing_block_refs(const QStringList& names, const QStringList& broken = {});
    /// For a drawing read from JWW, the extent of its model-space entities on
    /// the paper, which zoom to fit prefers; nothing otherwise or on any failure.
    std::optional<WorldBox> _jww_fit_extent() const;
    /// True for a heavy model space in the model tab; false on any error and
    /// while no large-drawing road is installed (every drawing is then light).
    bool _heavy_model() const;
    /// The layers a large-drawing scene draws: the window's shown layers.
    ShownLayers _heavy_visible_layers() const;
    /// The level of a fit-all view of `extent` on this canvas; "high" without one.
    QString _initial_lod_for_extent(const std::optional<SceneExtent>& extent) const;
    /// The one large-drawing scene of `background`, entered under all three levels;
    /// `alongside` (work that only reads the drawing) runs on a thread meanwhile.
    /// `extent`, when given, is asked for the tiling extent once `alongside`
    /// has started (it may wait for that work); else the index's is taken.
    std::shared_ptr<QGraphicsScene> _build_heavy_scene(const QString& level, const QColor& background,
                                                       const std::function<void()>& alongside = {},
                                                       const std::function<std::optional<SceneExtent>()>& extent = {});
    /// The refresh of a heavy model space after a command that changed
    /// `touched` (none: unknown): in place when few enough, else a full rebuild.
    void _refresh_heavy(std::optional<std::vector<dxf::EntityPtr>> touched, const QColor& background,
                        const QElapsedTimer& timer);
    /// Empties the level-of-detail scene cache.
    void _drop_lod_scene_cache();
    /// Scenes made for a change of level, by (level, background colour
    /// text); a heavy drawing keeps one scene under all three levels.
    std::map<std::pair<QString, QString>, std::shared_ptr<QGraphicsScene>> _lod_scene_cache;
    /// The large-drawing scene a background open made for the document it
    /// adds; taken by the next full redraw instead of building one.
    std::shared_ptr<QGraphicsScene> _opened_heavy_scene;
    /// Up to this many touched entities a heavy drawing is updated in place ...
    static constexpr std::size_t HEAVY_INCREMENTAL_ALWAYS = 1000;
    /// ... above it only while touched × this does not exceed the model-space entities.
    static constexpr std::size_t HEAVY_INCREMENTAL_MAX_SHARE = 4;
    // Spatial index --------------------------------------------------------------
    /// The index of the active document's model space; never null.
    std::shared_ptr<SpatialIndex> _spatial_index = std::make_shared<SpatialIndex>();
    /// The document the index was built for; null when none is recorded or it is gone.
    DocumentContext* _spatial_index_owner() const;
    /// Records the active document as the one the index belongs to.
    void _set_spatial_index_owner();
    /// Empties the index when it belongs to another document than the active one.
    void _clear_foreign_spatial_index();
    /// Files the active drawing's model space into the index; a very large
    /// drawing under the busy notice.
    void _rebuild_spatial_index(bool busy);
    /// The index's robust extent as the tiling extent of a large-drawing scene.
    std::optional<SceneExtent> _index_scene_extent() const;
    /// The drawing of the document the index was built for.
    std::weak_ptr<dxf::Document> _spatial_index_doc;
    /// The index a background open built for the document it adds; taken by
    /// the next full redraw in the model space instead of building one.
    std::shared_ptr<SpatialIndex> _opened_spatial_index;
    // Object snap engine (app/snap/) ----------------------------------------
    /// The canvas's snap source over the engine of the shown drawing.
    std::shared_ptr<EngineSnapSource> _snap_source;
    /// The engine a background open built; installed with its drawing.
    std::shared_ptr<SnapEngine> _opened_snap_engine;
    /// Gives the canvas its snap source.
    void _install_snap_source();
    /// Model space shown: candidates built afresh (or the opened engine
    /// taken); a layout shown: none, so nothing snaps there.
    void _snap_rebuild();
    /// After a command on a very large drawing: only the touched entities.
    void _snap_follow(const std::vector<dxf::EntityPtr>& touched);
    // Layer panel and shown layers (app/layers/layer_panel_controller.h) ------
    LayerPanelController& layer_panel() const;
    // Layer visibility operations and the draw-target layer (app/layers/layer_ops_controller.h)
    LayerOpsController& layer_ops() const;
    QString _last_missing_report;
    /// What the canvas shows; kept alive here because the canvas does not own it.
    std::shared_ptr<QGraphicsScene> _shown_scene;
    /// Shows `scene` on the canvas and keeps it alive.
    void set_shown_scene(std::shared_ptr<QGraphicsScene> scene);
    /// A scene of `doc` by scene_builder (an empty one when it makes none), counted in _scene_builds.
    std::unique_ptr<QGraphicsScene> build_scene(const dxf::Document& doc, const SceneRequest& request);
    PerLayerGroupCache _layer_cache;

    // Temporary hiding (app/hiding) ----------------------------------------------
    TempHideController& temp_hide() const { return *temp_hide_; }

    // Pick scope (app/picking/window_pick_scope.cpp) -------------------------------
    /// The shown layers, or no value without a drawing.
    PickFilter _pick_layers_only() const;
    PickFilter _with_temp_hidden(const PickFilter& layers) const;
    /// What every picker and selection way may reach.
    PickFilter _pick_layer_filter() const;
    /// The pick filter for the snap engine; no value when it lets all through.
    PickFilter _snap_layer_filter() const;
    /// Origin of tangent and perpendicular snaps: the active tool's last point.
    std::optional<dxf::Vec2> _snap_from_point() const;
    /// Takes out of the selection what has left the pick scope.
    void _drop_hidden_from_selection();
    /// (pick filter, frozen layer names): the arguments of is_selectable.
    std::pair<PickFilter, std::set<std::string>> _selection_scope() const;

    // Tools -------------------------------------------------------------------
    /// The active tool.
    ToolMode tool_mode = ToolMode::SELECT;
    /// The last tool other than SELECT, for the repeat key.
    std::optional<ToolMode> _last_command_tool;
    /// The unfinished progress of the tools (the points live in the document).
    ToolProgress progress;
    /// The tools built as objects, by mode; the others go through the routing table.
    const ToolRegistry& tools() const { return _tools; }
    /// The view of the window its tools have.
    ToolHost& tool_host();
    /// The checkable toolbar action of each button tool; the toolbars fill it.
    std::map<ToolMode, QAction*> _tool_buttons;
    /// Enters a tool; false when the entry was refused (the tool stays as it was).
    bool _set_tool(ToolMode mode);
    /// The entry of the command bar, guide panel and repeat key: the layer
    /// pick tools check the drawing first, then it enters; false when nothing
    /// was entered.
    bool _activate_tool(ToolMode mode);
    using ToolEntry = pelmio::ToolEntry;
    ToolEntry _activate_tool_outcome(ToolMode mode);
    /// Presses exactly the button of the active tool's button tool.
    void _sync_tool_buttons();
    /// Hands a world point to the active tool, through the gates.
    void _on_point_clicked(double wx, double wy);
    /// A right click snapped to an endpoint: picks in SELECT, erases in ERASE,
    /// else a point from the right button.
    void _on_right_point_clicked(double wx, double wy);
    /// The draw-target layer; a layer gone from the drawing falls back to "0".
    std::string _draw_layer();
    /// False (after the lock notice) while the draw-target layer is locked.
    bool _new_drawing_allowed();
    /// Gathers the lock notices of one turn of the event loop into one message.
    void _lock_notice(int count, const std::vector<std::string>& layers, bool refused);
    /// Runs a tool's command through the active history and refreshes; true
    /// when it ran (the lock gate may refuse it). A failing command is
    /// reported after `failure`.
    bool _run_tool_command(const CommandPtr& cmd, const QString& failure = QStringLiteral("作図できませんでした: "));
    /// The active document's unfinished points (empty without a document).
    std::vector<dxf::Vec3>& _tool_points();
    // Selection ------------------------------------------------------------------
    /// Keeps, in order, only the selected entities still in the drawing.
    void _prune_dead_selection();
    /// Prunes, then highlights the selection (boxes from the spatial index),
    /// grips only in STRETCH, and refreshes the properties panel.
    void _show_selection_visuals();
    /// Clears highlight and grips; the selection itself stays.
    void _clear_selection_visuals();
    /// Replaces the selection and shows `message` until the next one.
    void _set_selection(const std::vector<EntityPtr>& entities, const QString& message);
    /// Empties the selection and says "選択解除".
    void _clear_selection();
    // Properties panel (app/properties/properties_controller.h) ----------------
    PropertiesController& properties() const { return *properties_; }
    /// A point request of the conversion review; false without a drawing.
    bool _begin_review_pick(int count, std::function<void(const std::vector<dxf::Vec2>&)> callback,
                            const QString& prompt = {}, const QString& next_prompt = {});
    // Draw tools: the polygon dialog; erase.
    /// The regular-polygon dialog: (sides, inscribed), nothing when cancelled.
    std::optional<PolygonParams> _ask_polygon_params();
    int _polygon_last_n = 6;
    bool _polygon_last_inscribed = true;
    /// Runs the polygon dialog instead of exec() (tests).
    std::function<int(QDialog&)> polygon_dialog_hook;
    /// Answers the hatch's pattern choice among `patterns` instead of asking (tests); nothing cancels.
    std::function<std::optional<QString>(const QStringList& patterns)> hatch_pattern_hook;
    /// A click of the erase-pick mode: erases in ERASE, forwards the vertex tools.
    void _on_erase_pick(double x, double y);
    /// Deletes the selection when there is one, then enters ERASE.
    void _delete_button();
    // Click picking ---------------------------------------------------------------
    /// The pick threshold: 2 × SNAP_RADIUS pixels in drawing units at the
    /// current zoom; 0 when the view cannot map points.
    double _world_pick_radius() const;
    /// The nearest pickable entity to a world point; never changes the
    /// selection. With `collect` every measured candidate but images is listed.
    PickCandidate _find_pick_candidate(double wx, double wy, std::vector<MeasuredPick>* collect = nullptr);
    /// Applies a search result to the selection (Ctrl adds or removes, group
    /// mates come along), the visuals and the status bar.
    void _apply_pick(const dxf::EntityPtr& best, double best_distance, double threshold, double wx, double wy);
    /// The nearest pickable entity within the pick distance, or null; the selection stays.
    dxf::EntityPtr _entity_at(double wx, double wy);
    /// Picks without cycling.
    void _pick_entity(double wx, double wy);
    /// The SELECT tool's click: picks, and steps through overlapping
    /// candidates on repeated clicks at one spot.
    void _pick_entity_cycle(double wx, double wy);
    void _pick_cycle_message(const dxf::EntityPtr& entity, std::size_t i, std::size_t n);
    /// The reference point of an entity.
    dxf::Vec2 _entity_centroid(const dxf::EntityPtr& entity) const;
    LockNoticeCollector _lock_notices;
    /// Connects the canvas's clicks and sets the canvas flags of SELECT.
    void _init_tools();

    // Keys, double click and the canvas menu ---------------------------------------
    /// Connects the canvas's double click.
    void _init_keys();
    /// Slot of the canvas's double click: in SELECT and STRETCH a text or a
    /// dimension there is edited; anything else in SELECT enters STRETCH.
    void _on_point_double_clicked(double wx, double wy);
    /// Leaves a selection way for SELECT; the selection stays as it was.
    void _cancel_select_way();
    /// A right click on empty space that finishes the active tool's shape;
    /// true when one applied (no menu opens then).
    bool _right_click_finishes();
    /// The canvas's menu for the current selection, not yet shown; entries
    /// whose handler is not built yet stand disabled.
    QMenu* _build_canvas_context_menu(QWidget* parent);
    /// Opens that menu at a screen position; it is deleted after it closes.
    void _canvas_context_menu(const QPoint& global_pos);
    /// Shows the menu instead of exec() (tests); the menu is deleted afterwards.
    std::function<void(QMenu&, const QPoint&)> context_menu_hook;

    // Guide panel (app/guide/guide_controller.h) ---------------------------------
    GuideController& guide() const;
    /// The illustrated guide: the beginner's manual with the pictures in the current theme (F1).
    void _show_illustrated_guide();

    // Docks and their arrangement (app/docks/docks_controller.h) ---------------
    DocksController& docks() const;

    // Groups (app/groups) ------------------------------------------------------------
    GroupsController& groups() const { return *groups_; }

    // Layer properties and colour, linetype, transparency edits (app/styles/style_edits_controller.h)
    StyleEditsController& style_edits() const { return *style_edits_; }

    // Colour presets: batch recolouring and the quick workflow (app/color_presets/color_presets_controller.h)
    ColorPresetsController& color_presets() const { return *color_presets_; }

    // Rotate, scale, mirror, grip edits and the copy counter (app/modify) -------
    /// Connects the grip drag preview to the grip-edit geometry.
    void _init_modify();
    /// The entities not on locked layers, in order; the others are reported by the lock notice.
    std::vector<EntityPtr> _lock_exclude(const std::vector<EntityPtr>& entities);
    /// Turns the selection about the mean of its entities' centres by the angle the dialog asks.
    void _quick_rotate_selection();
    /// The angle of RotateDialog and the factor of ScaleDialog; nothing on Cancel.
    std::optional<double> _ask_rotate_angle();
    std::optional<double> _ask_scale_factor();
    /// Runs the rotate and scale dialogs instead of exec() (tests); returns their result.
    std::function<int(QDialog&)> transform_dialog_hook;
    /// Mirrors about the line p1–p2 as one undo step; the Japanese result text.
    /// `keep` unset follows the setting; `entities` unset is the selection less locked layers.
    QString _mirror_selection_about(dxf::Vec2 p1, dxf::Vec2 p2, std::optional<bool> keep = std::nullopt,
                                    std::optional<std::vector<EntityPtr>> entities = std::nullopt);
    /// The panel's flip in place: "h" left-right, "v" up-down.
    void _flip_selection(const QString& direction);
    /// Forward and inverse matrices of one entity: texts turn and move, everything else reflects.
    static std::pair<dxf::Matrix44, dxf::Matrix44> _mirror_matrices_for(const EntityPtr& entity,
                                                                       const dxf::Matrix44& reflection, double x1,
                                                                       double y1, double a, double b, double axis_deg);
    /// The union of the selection's pick boxes, or none.
    std::optional<WorldBox> _selection_bbox();
    /// The drawn extents of `entities` (default the selection), or none.
    std::optional<WorldBox> _selection_true_bbox(std::optional<std::vector<EntityPtr>> entities = std::nullopt);
    /// The ghost of the mirror about p1–p2: the long axis line and the reflected outlines.
    QPainterPath _mirror_ghost_path(dxf::Vec2 p1, dxf::Vec2 p2);
    void _set_mirror_keep_source(bool on);
    QString _mirror_mode_text() const;
    MirrorPanel* _mirror_panel();
    void _show_mirror_panel();
    void _hide_mirror_panel();
    /// The copies of the last mirror that kept its source.
    std::vector<EntityPtr> _last_mirror_copies;
    QPointer<MirrorPanel> _mirror_panel_widget;
    bool _mirror_panel_placed = false;

    // Clicks of the modify, dimension and leader tools (app/modify, app/annotate)
    /// The offset distance dialog (start value the last distance, 100 the first
    /// time); accepted: the distance and the both-sides choice are stored. True when accepted.
    bool _ask_offset_distance();
    /// Offsets the selection by the stored distance towards `side`, or on both
    /// sides without one, as one batch "Offset"; clears the points and the selection.
    void _execute_offset(std::optional<dxf::Vec2> side);
    /// The nearest LINE, LWPOLYLINE edge (the closing one too) or POLYLINE edge
    /// within the pick distance on a pickable layer, in world coordinates.
    std::optional<LinePick> _pick_line_like(double wx, double wy);
    /// Moves the picked segment's moving end to `to` as one command and refreshes; throws on failure.
    void _apply_trim(const LinePick& target, dxf::Vec2 to);
    /// Joins two LINEs at their intersection, keeping the clicked sides; the status text.
    QString _apply_corner(const EntityPtr& a, dxf::Vec2 click_a, const EntityPtr& b, dxf::Vec2 click_b);
    /// Cuts the corner of two LINEs by `distance` with a new line; the status text.
    QString _apply_chamfer(const EntityPtr& a, dxf::Vec2 click_a, const EntityPtr& b, dxf::Vec2 click_b,
                           double distance);
    /// Rounds the corner of two LINEs with an arc of `radius`; the status text.
    QString _apply_fillet(const EntityPtr& a, dxf::Vec2 click_a, const EntityPtr& b, dxf::Vec2 click_b,
                          double radius);
    /// Asks the count and the total angle and adds the rotated copies of the selection about `centre`.
    void _apply_array_polar(dxf::Vec2 centre);
    /// The radius ("R") and diameter ("⌀") dimensions of a circle or arc towards `pos`.
    void _create_radius_dimension(const EntityPtr& entity, dxf::Vec2 pos);
    void _create_diameter_dimension(const EntityPtr& entity, dxf::Vec2 pos);
    /// "引出線" / "注記テキスト:": the trimmed text, or nothing when cancelled or blank.
    std::optional<QString> _ask_leader_text();
    /// Answers the leader's text box instead of showing it (tests); nothing cancels.
    std::function<std::optional<QString>()> leader_text_hook;
    /// Runs the offset, chamfer, fillet and polar array dialogs instead of exec() (tests).
    std::function<int(QDialog&)> modify_dialog_hook;

    // Named views and the view history (app/views) ---------------------------------
    NamedViewsController& named_views() const { return *named_views_; }

    // Layer states (app/views) ----------------------------------------------------
    LayerStatesController& layer_states() const { return *layer_states_; }

    // Purge of unused definitions (app/purge) ----------------------------------
    PurgeController& purge() const { return *purge_; }

    // Dimensions and drawing scale (app/dimensions/dimension_settings_controller.h)
    DimensionSettingsController& dimension_settings() const;
    /// The linear (horizontal when dx ≥ dy, else vertical) and aligned dimensions of three clicks.
    void _create_linear_dimension(dxf::Vec2 p1, dxf::Vec2 p2, dxf::Vec2 dim_pos);
    void _create_aligned_dimension(dxf::Vec2 p1, dxf::Vec2 p2, dxf::Vec2 dim_pos);
    /// Signed distance of `pt` from the line p1→p2, positive on its left.
    static double _point_to_line_dist(dxf::Vec2 pt, dxf::Vec2 p1, dxf::Vec2 p2);

    // Dynamic input (app/input/dynamic_input_controller.h) ----------------------
    DynamicInputController& dyn_input() const { return *dyn_input_; }
    /// Closes the dynamic input box (the controller's `dyn_hide`).
    void _dyn_hide();
    /// Enter on an empty box: finishes the running multi-point tool; true when a tool applies.
    bool _finish_multipoint_tool();
    /// A grip dragged (or typed) to a world point: one undoable edit.
    void _on_grip_edited(const dxf::EntityPtr& entity, int index, const QString& type, double x, double y);

    // Command bar (app/input/command_bar_controller.h) -------------------------
    CommandBarController& command_bar() const { return *command_bar_; }
    /// Deletes the selection as one step; the number deleted.
    int _delete_selected();

    // Internal clipboard (app/clipboard/): copy, cut and the pastes ---------------
    ClipboardController& clipboard() const { return *clipboard_; }
    /// Remembers the view, then fits the whole drawing.
    void _fit_all_view();

    // Menu bar -------------------------------------------------------------------
    /// Builds the nine menus once; `features` says which optional PDF
    /// features of the Convert menu this build has.
    void _build_menus(const ConvertFeatures& features);
    /// An action of the window with `text`, the shortcut `shortcut` when it is
    /// not empty, and `handler` on its triggered signal.
    QAction* _action(const QString& text, const QString& shortcut, std::function<void()> handler);
    /// The modal list of keyboard shortcuts (Help menu).
    void _show_shortcuts();
    /// Runs the shortcut list instead of exec() (tests).
    std::function<int(QDialog&)> shortcuts_dialog_hook;
    QAction* _act_purge = nullptr;
    QAction* _act_group_select = nullptr;
    QAction* _act_grid = nullptr;
    QAction* _act_grid_snap = nullptr;
    QMenu* _snap_menu = nullptr;
    QMenu* _panel_menu = nullptr;
    QMenu* _layer_ops_menu = nullptr;
    QAction* _act_print_frame = nullptr;
    QAction* _act_guide_toggle = nullptr;
    QAction* _act_first_guide = nullptr;
    QAction* _act_toolbar_text = nullptr;
    QAction* _act_toolbar_grouped = nullptr;
    QMenu* _toolbar_size_menu = nullptr;
    QActionGroup* _toolbar_size_group = nullptr;
    /// The entries of "ツールバーの大きさ" by size key.
    std::map<QString, QAction*> _toolbar_size_actions;
    QMenu* _canvas_bg_menu = nullptr;
    QActionGroup* _canvas_bg_group = nullptr;
    /// The entries of "キャンバス配色" with their colour (none for the automatic one).
    std::vector<std::pair<std::optional<QString>, QAction*>> _canvas_bg_actions;
    /// "🛠 ツールバー表示", filled by the toolbars.
    QMenu* _tb_menu = nullptr;
    QAction* _act_opengl = nullptr;
    QAction* _act_mirror_keep = nullptr;
    QAction* _act_offset_both = nullptr;
    QMenu* _pline_menu = nullptr;
    QAction* _act_symbol_panel = nullptr;

    // Toolbars: one-row bars and their grouped twins ---------------------------
    /// Builds every toolbar once, after the menus; the underlay's bar only
    /// when `features` has the underlay.
    void _build_toolbars(const ConvertFeatures& features);
    /// Puts the icons on every toolbar action (taking each leading symbol off
    /// once) and applies the name setting.
    void _apply_toolbar_icons();
    /// Fills "🛠 ツールバー表示" with one entry per toolbar key.
    void _populate_toolbar_menu();
    void _set_toolbar_shown(const QString& key, bool shown);
    bool _toolbar_is_grouped() const;
    /// Shows exactly the forms the settings and the hidden keys ask for.
    void _apply_toolbar_layout();
    /// The action of a group item ("mode:LINE" or a short name), or null.
    QAction* _toolbar_action(const QString& item_key) const;
    void _fill_grouped_toolbar(const QString& key, QToolBar* twin);
    void _sync_tool_groups();
    void _tighten_toolbars();
    void _toggle_toolbar_grouped(bool checked);
    void _toggle_toolbar_text(bool checked);
    // Guides, about box and video guide ------------------------------------------
    /// The text guide: the reference manual by menu path, command and key.
    void _show_user_guide();
    /// The standard about box with the title, version and open-source notice.
    void _show_about();
    /// Opens web addresses (the video guide, the user guide's links); the desktop's browser when unset.
    std::function<bool(const QUrl&)> url_opener;
    /// Draws a guide picture by name in a theme; the diagram module when unset.
    std::function<std::optional<QImage>(const QString& name, const QString& theme)> diagram_maker;
    /// Runs a guide dialog instead of exec() (tests).
    std::function<int(QDialog&)> guide_dialog_hook;

    // Toolbar size and automatic sizing -----------------------------------------
    /// What the measured toolbar widths depend on: labels, grouped, the hidden
    /// keys sorted, grouped buttons with an icon, pixel ratio in hundredths, font.
    using ToolbarNeedKey = std::tuple<bool, bool, QStringList, int, int, QString>;
    /// (Re)starts the one check of the automatic size after `delay_ms`.
    void _queue_toolbar_autosize(int delay_ms = 80);
    /// The shown toolbars row by row; empty rows left out.
    std::vector<std::vector<QToolBar*>> _toolbar_rows() const;
    int _toolbar_need_h(double scale) const;
    ToolbarNeedKey _toolbar_need_key() const;
    /// The widest row at `scale`, measured with the real widgets once per
    /// configuration and scale.
    int _toolbar_need_w(double scale);
    void _apply_toolbar_metrics(const _ToolbarMetrics& metrics);
    void _set_toolbar_scale(double scale);
    double _toolbar_target_scale();
    bool _toolbar_is_auto_sized() const;
    void _pin_toolbar_min_height();
    /// Applies the target scale now and returns it; 1.0 before the toolbars exist.
    double _autosize_toolbar();
    void _autosize_toolbar_if_shown();
    /// The show hook: the size at once; a failure is logged and the size kept.
    void _autosize_toolbar_on_show();
    /// The View menu's "ツールバーの大きさ": stores the mode, checks its entry,
    /// applies it and says what it gave.
    void _set_toolbar_size_mode(const QString& key);
    /// The metrics applied now; none counts as those of 1.0.
    std::optional<_ToolbarMetrics> _toolbar_metrics;
    /// Configuration → scale in hundredths → measured width.
    std::map<ToolbarNeedKey, std::map<int, int>> _toolbar_need_cache;
    QTimer* _toolbar_autosize_timer = nullptr;
    /// Ortho on, off, or flipped (none); keeps the canvas, the status-bar
    /// toggle and the toolbar action in step.
    void _toggle_ortho(std::optional<bool> on = std::nullopt);
    /// The right-click menu of the toolbar area: one entry per pair.
    QMenu* createPopupMenu() override;
    QToolBar* _make_toolbar(const QString& title);
    QAction* _toolbar_plain(QToolBar* bar, const QString& text, const QString& tooltip, CommandId command,
                            const QString& short_name = {});
    QAction* _toolbar_tool(QToolBar* bar, const QString& text, const QString& tooltip, ToolMode mode);
    std::map<QString, QAction*> _tb_named;
    std::map<QString, QWidget*> _toolbar_widgets;
    /// Key → (one-row bar, grouped twin), in toolbar order.
    std::vector<std::pair<QString, std::pair<QToolBar*, QToolBar*>>> _toolbar_pairs;
    std::map<QString, QToolBar*> _toolbar_singles;
    QStringList _toolbar_order;
    QSet<QString> _toolbar_user_hidden;
    std::vector<_ToolGroup*> _tool_groups;
    /// Key → its entry of the toolbar display menu, in toolbar order.
    std::vector<std::pair<QString, QAction*>> _tb_menu_actions;
    /// Operations of toolbar buttons that are not built yet (their buttons are disabled).
    std::vector<CommandId> _toolbar_unbuilt;
    QToolBar* _tb_accent = nullptr;
    QToolBar* _tb_pdfcolor = nullptr;
    QToolBar* _tb_bg = nullptr;
    QAction* _act_undo = nullptr;
    QAction* _act_redo = nullptr;
    QAction* _act_ortho = nullptr;
    QAction* _action_bg_clear = nullptr;
    QLabel* _bg_slider_label = nullptr;
    QSlider* _bg_slider = nullptr;
    QSlider* _bg_slider_g = nullptr;
    /// "CAD作図" at the head of the tools row; the theme colours it.
    QLabel* _cad_role_label = nullptr;

    // Tracing underlay (app/underlay/) ------------------------------------------
    /// Asks for a PDF page or a picture and lays it under the drawing.
    void _open_background();
    /// Takes the underlay picture away; its place is replaced at the next opening.
    void _clear_background();
    /// The opacity slider moved: value / 100 is the underlay's opacity.
    void _on_bg_opacity_changed(int value);
    /// Answers the underlay's file dialog without showing it when set (tests); "" cancels.
    std::function<QString()> background_file_hook;
    /// Answers the page question of a PDF with `pages` pages without showing it
    /// when set (tests): the page from 1, nothing for Cancel.
    std::function<std::optional<int>(int pages)> background_page_hook;

    // Themes and the canvas background (app/theme/theme_controller.h) --------
    ThemeController& theme() const;
    // The accent panel (app/toolbars/accent_panel.cpp), built with the toolbars
    /// The accent panel "変換・PDF" with one button per feature of `features`; null without any.
    QWidget* _build_accent_panel(const ConvertFeatures& features);
    /// Gives the panel the accent sizes of toolbar metrics and restyles it.
    void _size_accent_panel(const _ToolbarMetrics& metrics);
    QWidget* _accent_panel = nullptr;
    QLabel* _accent_label = nullptr;
    std::vector<QToolButton*> _accent_buttons;
    QStringList _accent_icon_names;
    /// The accent font size of the toolbar metrics last given to the panel.
    double _accent_pt = 8.0;
    /// Runs an accent button's operation instead of the command table (tests, fakes).
    std::function<void(CommandId command)> accent_action_hook;

    // Drawing aids: polar, object snap and its kinds, tracking, grid and grid
    // snap (app/aids/drawing_aids_controller.h); here the ortho lock of move
    // vectors and the live vector status (ortho is with the toolbars).
    DrawingAidsController& drawing_aids() const;
    /// Ortho mode is on or Shift was held at the last mouse move or release.
    bool _ortho_lock_active() const;
    /// A move vector held to its larger axis while the lock is active (ties horizontal).
    dxf::Vec2 _ortho_lock_vector(double dx, double dy) const;
    /// A locked move vector after alignment guides changed it, with the guides kept.
    struct OrthoRelock {
        dxf::Vec2 vector;
        std::vector<CadViewport::Guide> guides;
    };
    /// Puts a guided vector back on the axis of `raw` (the vector before the
    /// guides) and keeps only the guides along that axis.
    OrthoRelock _ortho_relock(dxf::Vec2 raw, double dx, double dy, std::vector<CadViewport::Guide> guides) const;
    /// The status line of distance, angle and deltas from a base to the cursor.
    void _live_vector_status(const QString& label, double base_x, double base_y, double cursor_x, double cursor_y,
                             const QString& tail);
    // Alignment guides of a move drag ---------------------------------------------
    /// Collects onto the canvas the y of every horizontal and the x of every
    /// vertical side of model-space lines and polylines, leaving out `excluded`.
    void _collect_align_levels(const std::unordered_set<const dxf::Entity*>& excluded = {});
    /// A move vector after the selection's box edges snapped to the levels, and the guides to show.
    struct MoveGuideAdjust {
        double dx = 0.0;
        double dy = 0.0;
        std::vector<CadViewport::Guide> guides;
    };
    MoveGuideAdjust _move_guide_adjust(double dx, double dy);
    /// The MOVE tool's live drag collected the levels; only then does its drop apply guides.
    bool _move_guides_ready = false;
    /// While the canvas drags the selection in MOVE: the shifted box, the
    /// alignment guides and the read-out; false when no such drag is under way.
    bool _show_move_drag(double x, double y);
    // Live previews of the tools (app/tools/mouse_previews.cpp) -----------------
    /// The union box of the selection with what it was measured for: measured
    /// again only when the selection or the drawing changed.
    struct SelectionBoxMemo {
        const DocumentContext* ctx = nullptr;
        std::weak_ptr<dxf::Document> doc;
        std::weak_ptr<Command> top;
        std::size_t undo = 0, redo = 0, count = 0, fingerprint = 0;
        std::optional<WorldBox> box;
    };
    std::optional<SelectionBoxMemo> _selection_box_memo;

    // Selection by condition ----------------------------------------------------
    /// Every model-space entity inside the pick scope becomes the selection.
    void _select_all();
    /// The entities of the same kind (block, or type and layer) as the selected examples.
    void _select_similar();
    /// The quick-select dialog, then its condition applied.
    void _quick_select();
    /// The reachable entities that are not selected become the selection.
    void _invert_selection();
    /// The signatures of the selectable entities of the selection ("selection")
    /// or of the model space (any other scope); empty without a drawing.
    std::vector<Signature> _quick_select_signatures(const std::string& scope);
    /// Selects by `condition` in `scope`, combined with the selection by `how`;
    /// the number of entities found.
    std::size_t _apply_quick_select(const Condition& condition, const std::string& how = "new",
                                    const std::string& scope = "all");
    /// Answers the quick-select dialog without showing it when set (tests).
    std::function<int(QuickSelectDialog&)> quick_select_dialog_hook;

    // Selection ways and the direct drag-move (app/selection/) ----------------------
    /// Connects the canvas's area, press and drag-move signals, the right-click
    /// hook of the fence and polygon ways, and installs the object gesture.
    void _init_select_ways();
    /// Slot of `area_selected`: the SELECT tool's rubber band (crossing when released to the left).
    void _on_area_selected(double x1, double y1, double x2, double y2);
    /// The entities of a rectangle under the window or crossing rule, filtered by `accept`.
    std::vector<EntityPtr> _area_hits(double xmin, double ymin, double xmax, double ymax, bool crossing,
                                      const std::function<bool(const EntityPtr&)>& accept);
    /// Box tests against the rectangle of two corners (either order).
    bool _entity_fully_contained(const EntityPtr& entity, double x1, double y1, double x2, double y2) const;
    bool _entity_crosses(const EntityPtr& entity, double x1, double y1, double x2, double y2) const;
    /// The XLINE and RAY entities that area tests consider.
    std::vector<EntityPtr> _infinite_candidates();
    /// The drawing length of one screen pixel; 0 when the view cannot map.
    double _world_px() const;
    /// Parallel lists of the entities whose box meets the rectangle and their boxes.
    std::pair<std::vector<EntityPtr>, std::vector<Box>> _select_candidates(double xmin, double ymin, double xmax,
                                                                          double ymax);
    /// Adds the submenu "選び方" to `parent` and returns it.
    QMenu* _add_select_way_menu(QMenu* parent);
    /// The name of a selection way (the current tool by default); "" for other tools.
    QString _select_way_name(std::optional<ToolMode> tool = std::nullopt) const;
    void _select_shape_click(double wx, double wy);
    /// The fence or polygon so far with the cursor; false when nothing was drawn.
    bool _select_shape_preview(double wx, double wy);
    std::vector<EntityPtr> _select_shape_hits(ToolMode tool, const std::vector<dxf::Vec2>& points);
    bool _select_shape_finish();
    void _select_chain_click(double wx, double wy);
    void _finish_select_way(const std::vector<EntityPtr>& found, const QString& name, const QString& note = {});
    /// A right click that finishes a fence or polygon; true when it was used.
    bool _select_way_right_pick(double wx, double wy);

    // The canvas's right-click takers: a chained taker is asked first, the previous hook only when it declines.
    void _chain_right_pick(std::function<bool(double, double)> taker);
    /// OFFSET: a right click on an entity picks it at the last distance; true when taken.
    bool _offset_right_pick(double x, double y);
    /// LENGTHEN: a right click ends the tool; true when taken.
    bool _lengthen_right_pick(double x, double y);
    /// Slot of `hit_test_selection`: writes the retarget answer into `result[0]`.
    void _on_hit_test_selection(double wx, double wy, std::vector<bool>* result);
    bool _selection_hit(double wx, double wy);
    bool _move_retarget_at_press(double wx, double wy);
    /// Slot of `drag_move_finished` and the end of a left drag on an object: one undoable move.
    void _on_drag_move_finished(double x1, double y1, double x2, double y2);
    /// The SELECT tool's drag on an object, offered every canvas press first.
    std::unique_ptr<ObjectGesture> _object_gesture;

    // Seams -----------------------------------------------------------------
    SceneBuilder scene_builder = default_scene_builder();
    /// Renders a light layout at a level of detail (render_to_scene_lod).
    std::function<std::unique_ptr<QGraphicsScene>(const dxf::Document&, const SceneRequest&, const QString& level)>
        lod_scene_builder;
    DocumentLoader loader = default_document_loader();
    OpenPreparation open_preparation = default_open_preparation();
    /// Answers message boxes without showing them when set (tests).
    MessageBoxHook box_hook;
    /// A message box over the window, `labels` renaming its buttons; `box_hook` answers instead when set.
    QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton default_button = QMessageBox::NoButton,
                                    const std::map<QMessageBox::StandardButton, QString>& labels = {});
    /// Reads a drawing through `loader` while the busy cursor shows; the
    /// cursor comes back whatever happens.
    std::shared_ptr<dxf::Document> load_busy(const std::string& path);
    /// Replaces the ordinary save when set (tests; the save dialogs).
    std::function<bool(DocumentContext&)> save_hook;
    /// Answers the save file dialog without showing it when set (tests).
    SaveDialogHook save_dialog_hook;
    /// Answers the version dialog without showing it when set (tests): the
    /// chosen list entry, nothing for Cancel.
    std::function<std::optional<QString>()> version_dialog_hook;
    /// The steps of the save in another version (tests replace them).
    VersionSaveSteps version_save_steps;
    /// ODA File Converter to use instead of the one found at start-up (tests).
    std::optional<std::string> odafc_override;
    /// Scene builds so far (full redraws, refreshes and cache builds).
    int _scene_builds = 0;
    /// Renders made for a change of level so far.
    int _lod_renders = 0;

    // Settings read at construction.
    bool _toolbar_show_text = true;
    bool _toolbar_grouped = true;
    QString _toolbar_size_mode = QStringLiteral("auto");
    bool _offset_both = false;
    bool _mirror_keep_source = false;

    double _toolbar_scale = 1.0;
    double _offset_dist = 0.0;
    bool _click_from_right = false;
    bool _startup_hint_pending = false;

    QStackedWidget* _central_stack = nullptr;
    /// The one canvas of all document tabs.
    CadViewport* viewport = nullptr;
    /// Last pointer position in world coordinates (for the readout without a snap).
    dxf::Vec2 _last_pointer{};
    QWidget* _welcome_widget = nullptr;
    // Welcome page (app/welcome/) ------------------------------------------------
    /// Builds the page once and returns its scroll area (page 0 of the central stack).
    QWidget* _build_welcome_widget();
    /// Paints the page for "light", or dark for any other name; nothing before it exists.
    void _style_welcome(const QString& theme);
    /// Shows the welcome page instead of the canvas.
    void _show_welcome();
    QWidget* _welcome_root = nullptr;
    QTabBar* _doc_tabs = nullptr;
    QTabBar* _layout_tabs = nullptr;

    TrackingStatusBar* status = nullptr;
    QLabel* _tool_label = nullptr;
    QLabel* _coord_label = nullptr;
    QLabel* _stat_clayer = nullptr;
    QPushButton* _stat_temp_hidden = nullptr;
    QPushButton* _stat_ortho = nullptr;
    QPushButton* _stat_polar = nullptr;
    QPushButton* _stat_otrack = nullptr;
    QPushButton* _stat_snap = nullptr;
    QPushButton* _stat_grid = nullptr;
    QPushButton* _scale_label = nullptr;
    QPushButton* _gpu_label = nullptr;
    QLabel* _lod_label = nullptr;
    QLabel* _perf_label = nullptr;
    QLabel* _snap_label = nullptr;

signals:
    /// A tool was entered: its prompt, button and the selection's marks are
    /// up. The guide follows it.
    void tool_entered(pelmio::ToolMode mode);

protected:
    /// The keys no focused widget used: finishing, cancelling and repeating tools.
    void keyPressEvent(QKeyEvent* event) override;
    /// A right click on the canvas that the canvas did not use itself.
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    /// Shrinks the toolbars at once when the window narrows; growing waits.
    void resizeEvent(QResizeEvent* event) override;
    /// Asks about unsaved changes of every tab in order, then closes the
    /// batch dialog (which may refuse), then stops autosave and the canvas.
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    CommandTable _commands;
    std::unique_ptr<WindowToolHost> _tool_host;
    ToolRegistry _tools;
    /// Sizes the window to the primary screen's work area; returns that
    /// area's height, 0 when unknown.
    int fit_to_screen();
    void read_shell_settings();
    void build_central_area();
    void _on_mouse_moved(double x, double y);
    void _on_snap_changed(std::optional<SnapPoint> snap);
    void _on_lod_changed(const QString& level);
    void _show_viewport();
    void build_status_bar();
    /// The toolbar buttons of undo and redo.
    /// The common steps of undo and redo; `undo` picks the history operation.
    void undo_or_redo(bool undo);
    /// True when the active document shows a drawing.
    bool has_open_drawing() const { return _doc() != nullptr; }
    void store_view(DocumentContext& ctx);
    void restore_view(const DocumentContext& ctx);
    void set_doc_tabs_visibility();
    QString ask_save_path(const QString& title, const QString& proposed, const QString& filter);
    void finish_save(DocumentContext& ctx, const QString& path, const QString& extra,
                     const std::optional<SaveResult>& result);

    std::unique_ptr<AutosaveController> autosave_;
    std::unique_ptr<RecentFilesController> recent_files_;
    std::unique_ptr<TemplatesController> templates_;
    std::unique_ptr<GuideController> guide_;
    // The window's features that are not tools.
    std::unique_ptr<NamedViewsController> named_views_;
    std::unique_ptr<LayerStatesController> layer_states_;
    std::unique_ptr<GroupsController> groups_;
    std::unique_ptr<ClipboardController> clipboard_;
    std::unique_ptr<PurgeController> purge_;
    std::unique_ptr<TempHideController> temp_hide_;
    std::unique_ptr<ThemeController> theme_;
    std::unique_ptr<LayerPanelController> layer_panel_;
    std::unique_ptr<LayerOpsController> layer_ops_;
    std::unique_ptr<DrawingAidsController> drawing_aids_;
    std::unique_ptr<DimensionSettingsController> dimension_settings_;
    std::unique_ptr<DocksController> docks_;
    std::unique_ptr<PropertiesController> properties_;
    std::unique_ptr<ColorPresetsController> color_presets_;
    std::unique_ptr<StyleEditsController> style_edits_;
    std::unique_ptr<CommandBarController> command_bar_;
    std::unique_ptr<DynamicInputController> dyn_input_;
};

} // namespace pelmio
