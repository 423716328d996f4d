#pragma once
// The one main window of the editor: its size, the settings it reads at
// start, the central area with the document and layout tab bars, and the
// status bar with its permanent widgets. The open documents, the canvas,
// the docks, menus and toolbars are added by the parts that own them.
#include <QMainWindow>

#include <array>

#include "app/support/app_info.h"
#include "app/support/window_size.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/document_list.h"
#include "app/host/selection_access.h"
#include "app/host/status_sink.h"
#include "app/host/tool_switch.h"
#include "app/command_table/command_table.h"
#include "app/canvas/cad_viewport.h"
#include "app/input/command_aliases.h"
#include "app/menus/menu_bar_entries.h"
#include "app/scene/layer_item_cache.h"
#include "app/documents/open_state.h"
#include "app/scene/scene_request.h"
#include "app/tools/tool.h"
#include "app/tools/tool_mode.h"
#include "app/tools/tool_values.h"

#include "app/toolbars/toolbar_size.h"
#include "core/history/lock_gate.h"
#include "core/history/document_context.h"
#include "dxf/math/matrix44.h"
#include "modules/io/files/safe_write.h"
#include "modules/io/version_save/export_version.h"
#include "modules/state/layer_visibility/pick_scope.h"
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
class OpenController;
class SaveController;
class TemplatesController;
class GuideController;
class ThemeController;
class LayerPanelController;
class LayerOpsController;
class DrawingAidsController;
class DimensionSettingsController;
class DimensionEditController;
class DocksController;
class SymbolPlacement;
class BlockCommands;
class ImageAttachController;
class ToolbarsController;
class UnderlayController;
class SceneController;
class StatusBarController;
class HelpController;
struct ConvertFeatures;
class PurgeController;
class SxfExportController;
class CompareController;
class CommandLineEdit;
class PropertiesController;
class ColorPresetsController;
class StyleEditsController;
class CommandBarController;
class DynamicInputController;
class NamedViewsController;
class LayerStatesController;
class GroupsController;
class ClipboardController;
class SelectionWaysController;
class TransformController;
class SelectionEditsController;
class DrawOrderController;
class EraseController;
class PlineMenu;
class QuickSelectController;
class TempHideController;
class WelcomePage;
class PickingController;
class TextPlaceController;
class TextStylesController;
class TextEditController;
class TextSizeBatchController;
class PrintingController;
class ImageExportController;
class BatchPrintController;
class TextFindController;
class PdfConvertController;
class RasterConversion;
class RasterRedrawController;
class RasterReviewController;
class BatchPdfController;
class TranslationController;


/// Status-bar text shown once after the first show while no drawing is open.
inline const QString STARTUP_HINT =
    QStringLiteral("[Pelmio] ファイル → 開く(Ctrl+O) でDXF/DWG/JWWファイルを読み込んでください");

class MainWindow : public QMainWindow,
                   public DocumentAccess,
                   public SelectionAccess,
                   public ToolSwitch,
                   public StatusSink,
                   public DialogHost,
                   public DocumentList {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    /// What the entries of the window run: every operation the window and its
    /// controllers registered.
    const CommandTable& commands() const { return commands_; }

    /// Shows STARTUP_HINT unless a message is on show, retrying every 3 s
    /// while `retries` lasts; nothing when a drawing is open.
    void show_startup_hint(int retries = 3);

    ~MainWindow() override;

    // Closing and dropped files (app/window/window_closing.cpp) ---------------
    /// While the batch dialog is open: its close request, false when it
    /// refuses; an empty function when no batch dialog is open.
    void set_batch_dialog_close(std::function<bool()> close_request);
    /// What stops the canvas's background rasteriser as the window closes;
    /// gives back the one it replaces, so that a caller can wrap it.
    std::function<void()> set_raster_shutdown(std::function<void()> shutdown);
    /// SIGTERM or SIGHUP: unsaved drawings are kept as autosaves for the
    /// next start, and the window closes without asking.
    void close_on_request(int signal);

    // Documents and tabs ----------------------------------------------------
    /// The open documents, one per tab, never empty.
    const std::vector<std::unique_ptr<DocumentContext>>& open_documents() const { return documents; }
    std::vector<DocumentContext*> open_contexts() const override;
    /// The tab of the active document.
    int active_document_index() const { return active_index; }
    DocumentContext* context() const override;
    /// The active drawing, or null.
    dxf::Document* document() const override;

    void new_document();
    void add_or_replace_document(std::unique_ptr<DocumentContext> ctx);
    void drop_tool_progress();
    void activate_document(int index);
    void on_doc_tab_close(int index);
    void sync_doc_tab_title();
    /// Names tab `index` after its drawing (the window's title too when it is
    /// the active one).
    void sync_tab_title(int index);
    void sync_window_title();
    /// Enables the undo and redo buttons, shows a waiting group-sync failure
    /// once, and brings the titles in line when the modified state flipped.
    void update_undo_redo_state() override;
    // Undo and redo ------------------------------------------------------------
    /// Undo (Ctrl+Z) and redo (Ctrl+Y) of the active document's history.
    void undo();
    void redo();
    bool in_paperspace() const override;
    dxf::LayoutPtr layout_obj(const std::optional<std::string>& name) const override;
    void populate_layout_tabs();
    /// Layout names behind the layout tabs, "Model" first.
    const std::vector<std::string>& layout_names() const { return layout_tab_names; }
    // Saving (app/documents/save_controller.h) ---------------------------------
    SaveController& saving() const;

    // Templates (app/documents/templates_controller.h) ------------------------------
    TemplatesController& templates() const;

    // Opening (app/documents/open_controller.h) and recent files --------------
    OpenController& opening() const;
    /// The recent-files list and its menu (app/documents/recent_files_controller.h).
    RecentFilesController& recent_files() const;

    // Autosave and recovery (app/documents/autosave_controller.h) ----------------
    AutosaveController& autosave() const;

    // What the canvas shows: redraws, level-of-detail scenes, the spatial index
    // and the snap engine (app/window/scene_controller.h).
    SceneController& scene() const;
    /// Brings the canvas up in place of the welcome page.
    void show_viewport();
    // Layer panel and shown layers (app/layers/layer_panel_controller.h) ------
    LayerPanelController& layer_panel() const;
    // Layer visibility operations and the draw-target layer (app/layers/layer_ops_controller.h)
    LayerOpsController& layer_ops() const;

    // Temporary hiding (app/hiding) ----------------------------------------------
    TempHideController& temp_hide() const { return *temp_hide_; }

    // Click picking and the pick scope (app/window/picking_controller.h) -----
    PickingController& picking() const { return *picking_; }

    // Tools -------------------------------------------------------------------
    /// The active tool.
    ToolMode tool_mode() const override { return tool_mode_; }
    /// The last tool other than SELECT, for the repeat key.
    std::optional<ToolMode> repeat_tool() const { return last_command_tool; }
    /// The tools, one object per mode.
    const ToolRegistry& tools() const { return tools_; }
    ToolRegistry& tools() { return tools_; }
    /// The view of the window its tools have.
    ToolHost& tool_host();
    /// Shows the floating panel of the tool entered and hides the others'.
    void settle_tool_panels(ToolMode mode);
    /// Enters a tool; false when the entry was refused (the tool stays as it was).
    bool set_tool(ToolMode mode) override;
    /// The entry of the command bar, guide panel and repeat key: the layer
    /// pick tools check the drawing first, then it enters; false when nothing
    /// was entered.
    bool activate_tool(ToolMode mode) override;
    using ToolEntry = pelmio::ToolEntry;
    ToolEntry activate_tool_outcome(ToolMode mode) override;
    /// Presses exactly the button of the active tool's button tool.
    void sync_tool_buttons() override;
    /// Hands a world point to the active tool, through the gates.
    void on_point_clicked(double wx, double wy);
    /// A right click snapped to an endpoint: picks in SELECT, erases in ERASE,
    /// else a point from the right button.
    void on_right_point_clicked(double wx, double wy);
    /// The draw-target layer; a layer gone from the drawing falls back to "0".
    std::string draw_layer() override;
    /// Gathers the lock notices of one turn of the event loop into one message.
    void lock_notice(int count, const std::vector<std::string>& layers, bool refused) override;
    /// Runs a tool's command through the active history and refreshes; true
    /// when it ran (the lock gate may refuse it). A failing command is
    /// reported after `failure`.
    bool run_tool_command(const CommandPtr& cmd,
                          const QString& failure = QStringLiteral("作図できませんでした: ")) override;
    /// The active document's unfinished points (empty without a document).
    std::vector<dxf::Vec3>& tool_points() override;
    // Selection ------------------------------------------------------------------
    /// Keeps, in order, only the selected entities still in the drawing.
    void prune_dead_selection() override;
    /// Prunes, then highlights the selection (boxes from the spatial index),
    /// grips only in STRETCH, and refreshes the properties panel.
    void show_selection_visuals() override;
    /// Clears highlight and grips; the selection itself stays.
    void clear_selection_visuals() override;
    /// Replaces the selection and shows `message` until the next one.
    void set_selection(const std::vector<EntityPtr>& entities, const QString& message) override;
    /// Empties the selection and says "選択解除".
    void clear_selection() override;
    // Properties panel (app/properties/properties_controller.h) ----------------
    PropertiesController& properties() const { return *properties_; }
    // Draw tools: the polygon dialog; erase.
    /// The regular-polygon dialog: (sides, inscribed), nothing when cancelled.
    std::optional<PolygonParams> ask_polygon_params();
    /// A click of the erase-pick mode, handed to the active tool.
    void on_erase_pick(double x, double y);
    // Deleting the selection and the delete button (app/erase/erase_controller.h)
    EraseController& erase() const { return *erase_; }

    // Keys, double click and the canvas menu ---------------------------------------
    /// Slot of the canvas's double click: in SELECT and STRETCH a text or a
    /// dimension there is edited; anything else in SELECT enters STRETCH.
    void on_point_double_clicked(double wx, double wy);
    /// The canvas's menu for the current selection, not yet shown; entries
    /// whose handler is not built yet stand disabled.
    QMenu* build_canvas_context_menu(QWidget* parent);
    /// Opens that menu at a screen position through the dialog host; it is
    /// deleted after it closes.
    void show_canvas_context_menu(const QPoint& global_pos);

    // Guide panel (app/guide/guide_controller.h) ---------------------------------
    GuideController& guide() const;

    // Docks and their arrangement (app/docks/docks_controller.h) ---------------
    DocksController& docks() const;
    /// The symbol panel follows the drawing's scale hint again (after a redraw
    /// or a change of the drawing scale).
    void update_symbol_scale_hint();

    // Groups (app/groups) ------------------------------------------------------------
    GroupsController& groups() const { return *groups_; }

    // Layer properties and colour, linetype, transparency edits (app/styles/style_edits_controller.h)
    StyleEditsController& style_edits() const { return *style_edits_; }

    // Colour presets: batch recolouring and the quick workflow (app/color_presets/color_presets_controller.h)
    ColorPresetsController& color_presets() const { return *color_presets_; }

    // Rotate, scale, mirror, grip edits and the copy counter (app/modify) -------
    /// The entities not on locked layers, in order; the others are reported by the lock notice.
    std::vector<EntityPtr> lock_exclude(const std::vector<EntityPtr>& entities) override;
    /// The quick rotate, the rotate and scale dialogs, the mirror and its panel (app/modify/transform_controller.h).
    TransformController& transform() const { return *transform_; }
    /// The union of the selection's pick boxes, or none.
    std::optional<WorldBox> selection_bbox() override;
    /// The drawn extents of `entities` (default the selection), or none.
    std::optional<WorldBox> selection_true_bbox(std::optional<std::vector<EntityPtr>> entities = std::nullopt) override;

    /// Divide, data clean-up, explode and join of the selection (app/selection_edits).
    SelectionEditsController& selection_edits() const { return *selection_edits_; }

    // Named views and the view history (app/views) ---------------------------------
    NamedViewsController& named_views() const { return *named_views_; }

    // Layer states (app/views) ----------------------------------------------------
    LayerStatesController& layer_states() const { return *layer_states_; }

    // Purge of unused definitions (app/purge) ----------------------------------
    PurgeController& purge() const { return *purge_; }
    CompareController& compare() const { return *compare_; }

    // SXF export (app/sxf) ------------------------------------------------------
    SxfExportController& sxf_export() const { return *sxf_export_; }

    // The batch text-size change (app/text/text_size_batch_controller.h) ---------
    TextSizeBatchController& text_size_batch() const { return *text_size_batch_; }
    // Finding and replacing text (app/text/text_find_controller.h) ---------------
    TextFindController& text_find() const { return *text_find_; }
    // One PDF page into a DXF drawing (app/pdf/pdf_convert_controller.h)
    PdfConvertController& pdf_convert() const { return *pdf_convert_; }
    // A scanned page into a DXF drawing (app/raster/raster_conversion.h)
    RasterConversion& raster_conversion() const { return *raster_conversion_; }
    // The clean redraw and the review of a converted scan (app/raster/)
    RasterRedrawController& raster_redraw() const { return *raster_redraw_; }
    RasterReviewController& raster_review() const { return *raster_review_; }
    // Many PDFs at once in a child process (app/pdf_batch/batch_pdf_controller.h)
    BatchPdfController& batch_pdf() const { return *batch_pdf_; }
    // Translating the drawing's notes (app/translation/translation_controller.h)
    TranslationController& translation() const { return *translation_; }

    // Dimensions and drawing scale (app/dimensions/dimension_settings_controller.h)
    DimensionSettingsController& dimension_settings() const;
    /// Giving a dimension a new value (app/dimensions/dimension_edit_controller.h).
    DimensionEditController& dimension_edit() const { return *dimension_edit_; }

    // Text styles and editing the content of texts (app/text) -------------------
    TextStylesController& text_styles() const { return *text_styles_; }
    TextEditController& text_edit() const { return *text_edit_; }
    /// The TEXT and MTEXT tools' input dialog and start (app/text/text_place_controller.h).
    TextPlaceController& text_place() const { return *text_place_; }
    /// Placing library symbols and figures (app/symbols/symbol_placement.h).
    SymbolPlacement& symbol_placement() const { return *symbol_placement_; }
    /// Attaching pictures (app/images/image_attach_controller.h).
    ImageAttachController& image_attach() const { return *image_attach_; }

    // Dynamic input (app/input/dynamic_input_controller.h) ----------------------
    DynamicInputController& dyn_input() const { return *dyn_input_; }
    /// Enter on an empty box: finishes the running multi-point tool; true when a tool applies.
    bool finish_multipoint_tool();
    /// A grip dragged (or typed) to a world point: one undoable edit.
    void on_grip_edited(const dxf::EntityPtr& entity, int index, const QString& type, double x, double y);
    /// A grip drag began: an edge grip gets fresh alignment levels (the
    /// drawing may have changed since the last drag) and a hint.
    void on_grip_drag_started(const dxf::EntityPtr& entity, int index, const QString& type);
    /// A press in STRETCH with no grips shown: pick there so that the same
    /// press can grab an edge of what it picked.
    void on_stretch_pick_requested(double x, double y);

    // Command bar (app/input/command_bar_controller.h) -------------------------
    CommandBarController& command_bar() const { return *command_bar_; }

    // Internal clipboard (app/clipboard/): copy, cut and the pastes ---------------
    ClipboardController& clipboard() const { return *clipboard_; }
    /// Remembers the view, then fits the whole drawing.
    void fit_all_view();

    // Menu bar -------------------------------------------------------------------
    /// Builds the nine menus once; `features` says which optional PDF
    /// features of the Convert menu this build has.
    void build_menus(const ConvertFeatures& features);
    /// The menu bar's entries that other parts check, enable or fill.
    MenuBarEntries& menu_bar_entries() { return menu_entries; }
    const MenuBarEntries& menu_bar_entries() const { return menu_entries; }
    /// An action of the window with `text`, the shortcut `shortcut` when it is
    /// not empty, and `handler` on its triggered signal.
    QAction* make_action(const QString& text, const QString& shortcut, std::function<void()> handler);

    // Toolbars, their size and the accent panel (app/toolbars/toolbars_controller.h)
    ToolbarsController& toolbars() const;
    /// The right-click menu of the toolbar area: one entry per pair.
    QMenu* createPopupMenu() override;
    // Guides, shortcuts, about box and video guide (app/help/help_controller.h) ----
    HelpController& help() const;

    // Tracing underlay (app/underlay/underlay_controller.h) ------------------------
    UnderlayController& underlay() const;

    // Themes and the canvas background (app/theme/theme_controller.h) --------
    ThemeController& theme() const;

    // Drawing aids: polar, object snap and its kinds, tracking, grid and grid
    // snap, the ortho lock of move vectors and the live vector status
    // (app/aids/drawing_aids_controller.h; the ortho switch is with the toolbars).
    DrawingAidsController& drawing_aids() const;

    // Printing: the print frame, the print dialog, preview and PDF (app/printing/printing_controller.h)
    PrintingController& printing() const { return *printing_; }
    // Image export and copy as image (app/printing/image_export_controller.h)
    ImageExportController& image_export() const { return *image_export_; }
    // Batch printing (app/printing/batch_print_controller.h)
    BatchPrintController& batch_print() const { return *batch_print_; }

    // Selection by condition (app/selection/quick_select_controller.h) --------
    QuickSelectController& quick_select() const { return *quick_select_; }

    // Selection ways and the direct drag-move (app/selection/selection_ways_controller.h)
    SelectionWaysController& selection_ways() const { return *selection_ways_; }

    // The canvas's right-click takers: a chained taker is asked first, the previous hook only when it declines.
    void chain_right_pick(std::function<bool(double, double)> taker);

    // Dialogs -----------------------------------------------------------------
    /// Every box, dialog and menu of the window and its parts goes through
    /// `host` from now on; null brings back the window's own Qt dialogs.
    void answer_dialogs_with(std::unique_ptr<DialogHost> host);
    /// The host that answers the window's dialogs now.
    DialogHost& dialog_answers() { return *dialogs_; }
    /// A message box over the window, `labels` renaming its buttons.
    QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton default_button = QMessageBox::NoButton,
                                    const std::map<QMessageBox::StandardButton, QString>& labels = {}) override;
    /// A box with an OK button whose `details` (technical text, lists) sit
    /// behind the toolkit's details button.
    void show_with_details(QMessageBox::Icon icon, const QString& title, const QString& text,
                           const QString& details) override;
    /// A modal text-input box over the window prefilled with `text` (a
    /// multi-line editor when asked); nothing when cancelled.
    std::optional<QString> ask_text(const QString& title, const QString& label, const QString& text,
                                    bool multiline = false) override;
    /// A modal, not editable list of `items` starting on `current`; nothing
    /// when cancelled.
    std::optional<QString> ask_item(const QString& title, const QString& label, const QStringList& items,
                                    int current) override;
    void show_menu(QMenu& menu, const QPoint& global_pos) override;

    /// The click being handled is a corner a right click picked.
    bool clicks_from_right() const { return click_from_right; }
    /// Treats the clicks that follow as right-click corners (a driver that
    /// places corners without the right button sets it).
    void set_clicks_from_right(bool on) { click_from_right = on; }
    /// The startup hint still waits for its first show.
    bool startup_hint_waiting() const { return startup_hint_pending; }

    /// The welcome page and the canvas, one at a time.
    QStackedWidget* central_pages() const { return central_stack; }
    /// The one canvas of all document tabs.
    CadViewport* canvas() const { return viewport; }
    // Welcome page (app/welcome/), shown while no drawing is open --------------
    WelcomePage& welcome() const { return *welcome_; }
    QTabBar* document_tabs() const { return doc_tabs; }
    QTabBar* layout_tab_bar() const { return layout_tabs; }
    /// The status bar with its message line.
    TrackingStatusBar* status_line() const { return status; }
    // The message line, the dialogs' parent and their modal run, as the
    // narrow interfaces offer them.
    void show_status(const QString& text, int timeout_ms = 0) override;
    QString status_text() const override;
    QWidget* dialog_parent() override;
    int exec_dialog(QDialog& dialog) override;
    /// The permanent widgets of the status bar (app/window/status_bar_controller.h).
    StatusBarController& status_bar() const;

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
    std::vector<std::unique_ptr<DocumentContext>> documents;
    int active_index = 0;
    std::vector<std::string> layout_tab_names;
    std::optional<ToolMode> last_command_tool;
    MenuBarEntries menu_entries;
    // Settings read at construction.
    bool click_from_right = false;
    bool startup_hint_pending = false;
    QStackedWidget* central_stack = nullptr;
    CadViewport* viewport = nullptr;
    QTabBar* doc_tabs = nullptr;
    QTabBar* layout_tabs = nullptr;
    TrackingStatusBar* status = nullptr;

    // What only the window's own parts use.
    /// Where the window's dialogs go: the Qt ones, or a host that answers them.
    std::unique_ptr<DialogHost> dialogs_;
    std::function<bool()> batch_dialog_close_;
    std::function<void()> raster_shutdown_;
    ToolMode tool_mode_ = ToolMode::SELECT;
    bool closing_on_request = false;
    void on_active_document_changed();
    void settle_before_leaving_document();
    void on_doc_tab_changed(int index);
    bool confirm_unsaved(int index);
    /// Reports a failed undo or redo; `word` is "取り消し" or "やり直し".
    void undo_redo_failed(const QString& word, const QString& error);
    void on_layout_tab_changed(int index);
    /// False (after the lock notice) while the draw-target layer is locked.
    bool new_drawing_allowed();
    int polygon_last_n = 6;
    bool polygon_last_inscribed = true;
    LockNoticeCollector lock_notices;
    /// Connects the canvas's clicks and sets the canvas flags of SELECT.
    void init_tools();
    /// Connects the canvas's double click.
    void init_keys();
    /// A right click on empty space that finishes the active tool's shape;
    /// true when one applied (no menu opens then).
    bool right_click_finishes();
    /// Connects the grip drag preview to the grip-edit geometry.
    void init_modify();
    /// Last pointer position in world coordinates (for the readout without a snap).
    dxf::Vec2 last_pointer{};
    /// Shows the welcome page instead of the canvas.
    void show_welcome();
    /// The union box of the selection with what it was measured for: measured
    /// again only when the selection or the drawing changed.
    struct SelectionBoxMemo {
        const DocumentContext* ctx = nullptr;
        std::weak_ptr<dxf::Document> doc;
        std::weak_ptr<Command> top;
        std::size_t undo = 0, redo = 0, count = 0, fingerprint = 0;
        std::optional<WorldBox> box;
    };
    std::optional<SelectionBoxMemo> selection_box_memo;
    CommandTable commands_;
    std::unique_ptr<WindowToolHost> tool_host_;
    ToolRegistry tools_;
    /// Sizes the window to the primary screen's work area; returns that
    /// area's height, 0 when unknown.
    int fit_to_screen();
    void read_shell_settings();
    void build_central_area();
    void on_mouse_moved(double x, double y);
    void on_snap_changed(std::optional<SnapPoint> snap);
    /// The common steps of undo and redo; `undo` picks the history operation.
    void undo_or_redo(bool undo);
    /// True when the active document shows a drawing.
    bool has_open_drawing() const { return document() != nullptr; }
    void store_view(DocumentContext& ctx);
    void restore_view(const DocumentContext& ctx);
    void set_doc_tabs_visibility();

    std::unique_ptr<AutosaveController> autosave_;
    std::unique_ptr<RecentFilesController> recent_files_;
    std::unique_ptr<OpenController> opening_;
    std::unique_ptr<SaveController> saving_;
    std::unique_ptr<TemplatesController> templates_;
    std::unique_ptr<GuideController> guide_;
    // The window's features that are not tools.
    std::unique_ptr<NamedViewsController> named_views_;
    std::unique_ptr<LayerStatesController> layer_states_;
    std::unique_ptr<GroupsController> groups_;
    std::unique_ptr<ClipboardController> clipboard_;
    std::unique_ptr<SelectionWaysController> selection_ways_;
    std::unique_ptr<TransformController> transform_;
    std::unique_ptr<SelectionEditsController> selection_edits_;
    std::unique_ptr<EraseController> erase_;
    std::unique_ptr<PlineMenu> pline_menu_;
    std::unique_ptr<DrawOrderController> draw_order_;
    std::unique_ptr<QuickSelectController> quick_select_;
    std::unique_ptr<PurgeController> purge_;
    std::unique_ptr<SxfExportController> sxf_export_;
    std::unique_ptr<CompareController> compare_;
    std::unique_ptr<TextSizeBatchController> text_size_batch_;
    std::unique_ptr<TextFindController> text_find_;
    std::unique_ptr<PdfConvertController> pdf_convert_;
    std::unique_ptr<RasterConversion> raster_conversion_;
    std::unique_ptr<RasterRedrawController> raster_redraw_;
    std::unique_ptr<RasterReviewController> raster_review_;
    std::unique_ptr<BatchPdfController> batch_pdf_;
    std::unique_ptr<TranslationController> translation_;
    std::unique_ptr<TempHideController> temp_hide_;
    std::unique_ptr<PickingController> picking_;
    std::unique_ptr<PrintingController> printing_;
    std::unique_ptr<ImageExportController> image_export_;
    std::unique_ptr<BatchPrintController> batch_print_;
    std::unique_ptr<ThemeController> theme_;
    std::unique_ptr<LayerPanelController> layer_panel_;
    std::unique_ptr<LayerOpsController> layer_ops_;
    std::unique_ptr<DrawingAidsController> drawing_aids_;
    std::unique_ptr<DimensionSettingsController> dimension_settings_;
    std::unique_ptr<DimensionEditController> dimension_edit_;
    std::unique_ptr<TextStylesController> text_styles_;
    std::unique_ptr<TextPlaceController> text_place_;
    std::unique_ptr<TextEditController> text_edit_;
    std::unique_ptr<DocksController> docks_;
    std::unique_ptr<SymbolPlacement> symbol_placement_;
    std::unique_ptr<BlockCommands> block_commands_;
    std::unique_ptr<ImageAttachController> image_attach_;
    std::unique_ptr<ToolbarsController> toolbars_;
    std::unique_ptr<UnderlayController> underlay_;
    std::unique_ptr<SceneController> scene_;
    std::unique_ptr<StatusBarController> status_bar_;
    std::unique_ptr<HelpController> help_;
    std::unique_ptr<PropertiesController> properties_;
    std::unique_ptr<ColorPresetsController> color_presets_;
    std::unique_ptr<StyleEditsController> style_edits_;
    std::unique_ptr<CommandBarController> command_bar_;
    std::unique_ptr<DynamicInputController> dyn_input_;
    std::unique_ptr<WelcomePage> welcome_;
};

} // namespace pelmio
