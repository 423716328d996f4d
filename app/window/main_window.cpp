/*
 * Assembles the application window: the constructor creates the controllers one after another,
 * wires them together, fills the command table and then builds menus, toolbars, tools and signal
 * connections from it. The window passes itself to the parts in place of the interfaces they ask
 * for, and links between parts that need each other run through callbacks. All parts work on the
 * shared list of documents and the one canvas. The remaining methods give access to the parts,
 * build the central area with its tabs, and show the start-up hint.
 */
#include "app/input/dynamic_input_controller.h"
#include "app/window/main_window.h"
#include "app/window/qt_dialog_host.h"
#include "app/welcome/welcome_page.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/aids/drawing_aids_controller.h"
#include "app/support/app_info.h"
#include "app/dimensions/dimension_edit_controller.h"
#include "app/dimensions/dimension_settings_controller.h"
#include "app/docks/docks_controller.h"
#include "app/clipboard/clipboard_controller.h"
#include "app/color_presets/color_presets_controller.h"
#include "app/documents/autosave_controller.h"
#include "app/documents/open_controller.h"
#include "app/erase/erase_controller.h"
#include "app/documents/recent_files_controller.h"
#include "app/documents/save_controller.h"
#include "app/documents/templates_controller.h"
#include "app/groups/groups_controller.h"
#include "app/draw_order/draw_order_controller.h"
#include "app/guide/guide_controller.h"
#include "app/help/help_controller.h"
#include "app/hiding/temp_hide_controller.h"
#include "app/pline/pline_menu.h"
#include "app/window/picking_controller.h"
#include "app/input/command_bar_controller.h"
#include "app/layers/layer_ops_controller.h"
#include "app/layers/layer_panel_controller.h"
#include "app/menus/menus.h"
#include "app/modify/transform_controller.h"
#include "app/selection_edits/selection_edits_controller.h"
#include "app/properties/panel_key_guard.h"
#include "app/properties/properties_controller.h"
#include "app/printing/batch_print_controller.h"
#include "app/printing/image_export_controller.h"
#include "app/printing/printing_controller.h"
#include "app/pdf/pdf_convert_controller.h"
#include "app/raster/raster_conversion.h"
#include "app/raster/raster_redraw_controller.h"
#include "app/raster/raster_review_controller.h"
#include "app/tools/review_pick_tool.h"
#include "app/pdf_batch/batch_pdf_controller.h"
#include "app/translation/translation_controller.h"
#include "app/purge/purge_controller.h"
#include "app/sxf/sxf_export_controller.h"
#include "app/compare/compare_controller.h"
#include "app/text/text_edit_controller.h"
#include "app/text/text_place_controller.h"
#include "app/symbols/block_commands.h"
#include "app/images/image_attach_controller.h"
#include "app/symbols/symbol_placement.h"
#include "app/text/text_styles_controller.h"
#include "app/selection/selection_ways_controller.h"
#include "app/selection/quick_select_controller.h"
#include "app/window/scene_controller.h"
#include "app/window/window_object_gesture.h"
#include "app/support/qt_text.h"
#include "app/support/status_bar.h"
#include "app/guide/guide_panel.h"
#include "app/status/status_bar_controller.h"
#include "app/styles/style_edits_controller.h"
#include "app/text/text_size_batch_controller.h"
#include "app/text/text_find_controller.h"
#include "app/theme/theme_controller.h"
#include "app/toolbars/toolbars_controller.h"
#include "app/underlay/underlay_controller.h"
#include "app/views/layer_states_controller.h"
#include "app/views/named_views_controller.h"
#include "app/window/window_commands.h"
#include "app/window/window_tool_host.h"
#include "core/base/log.h"
#include "core/base/settings.h"
#include "modules/state/line_styles/line_styles.h"

namespace pelmio {
namespace {

// The size asked for on a large enough screen; fit_to_screen() hands it to fit_window_size()
// together with the space available.
constexpr int WANTED_WIDTH = 1400;
constexpr int WANTED_HEIGHT = 900;

} // namespace

// The order of the statements matters. A part passed as *part_ must already exist on that line,
// while a lambda that captures `this` looks its part up when called and may name one made further
// down. Such a callback must not run before that part is made. When moving a line, check both
// kinds of use.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), dialogs_(std::make_unique<QtDialogHost>(this)) {
    setWindowTitle(APP_TITLE);
    // The linetype and layer commands create linetypes from the program's own presets.
    line_styles::install_line_styles();
    // Kept for the docks, which are made much later; it is 0 when no usable screen was found.
    const int screen_avail_h = fit_to_screen();
    read_shell_settings();
    // The scene and picking are given to most parts below, so they come first.
    scene_ = std::make_unique<SceneController>(
        *this, *this, *this, documents,
        SceneController::Calls{
            .shown_layers = [this] { return layer_panel_->shown_layers(); },
            .show_layers = [this] { layer_panel_->layer_panel_follow_document(); },
            .settle_layer_checks = [this] { layer_panel_->layer_panel_settle_checks(); },
            .follow_edit_layers = [this](const std::optional<std::vector<EntityPtr>>& touched) {
                layer_panel_->layer_panel_follow_edit(touched);
            },
            .drop_hidden_from_selection = [this] { picking_->drop_hidden_from_selection(); },
            .canvas_background = [this] { return theme_->canvas_bg(); },
            .show_canvas = [this] { show_viewport(); },
            .populate_layout_tabs = [this] { populate_layout_tabs(); },
            .update_symbol_scale_hint = [this] { update_symbol_scale_hint(); },
            .report_missing_images = [this](bool after_block_refs) {
                saving_->report_missing_images(after_block_refs);
            },
            .take_dim_size_hint = [this](std::optional<dim_autosize::DimSizeHint> hint) {
                dimension_settings_->take_opened_dim_size_hint(std::move(hint));
            },
            .perf_label = [this] { return status_bar_->perf_label(); },
            .lod_label = [this] { return status_bar_->lod_label(); }});
    // The scene exists and goes in by reference. The layer panel, the temporary hiding and the
    // groups are made further down, so picking reaches them through calls.
    picking_ = std::make_unique<PickingController>(
        *this, *this, *scene_, *this,
        PickingController::Calls{
            .shown_layers = [this] { return layer_panel_->shown_layers(); },
            .temp_hidden = [this] { return temp_hide_->temp_hidden(); },
            .with_group_mates = [this](const std::vector<EntityPtr>& entities) {
                return groups_->group_expand(entities);
            }});
    // Both lookups test for null because the theme is applied a few lines below, before the status
    // bar and the guide are made. The guide can also exist without a panel.
    theme_ = std::make_unique<ThemeController>(
        *this, *scene_, *this, *this, menu_entries.canvas_bg_actions,
        ThemeController::Restyled{[this] { return status_bar_ ? status_bar_->scale_label() : nullptr; },
                                  [this](const QString& theme) {
                                      if (GuidePanel* panel = guide_ ? guide_->panel() : nullptr) panel->set_theme(theme);
                                  }});
    // Every start is dark; the sheet is in place before the widgets that measure their text.
    theme_->apply_dark_theme();
    // The tools' view of the window; the transform commands use it before the tools exist.
    tool_host_ = std::make_unique<WindowToolHost>(*this);
    // Its settings before the menus that show them; it follows the theme from here on.
    toolbars_ = std::make_unique<ToolbarsController>(
        *this, commands_, *this, *scene_, *this, *theme_,
        ToolbarsController::LaterParts{[this]() -> UnderlayController& { return *underlay_; },
                                       [this]() -> StatusBarController& { return *status_bar_; },
                                       [this]() -> DocksController& { return *docks_; }});
    // The named views are made later, so the call that sets the view area looks them up when it
    // runs. Its bool answer is dropped: an area the views refuse leaves the canvas as it was.
    underlay_ = std::make_unique<UnderlayController>(
        *scene_, *this, [this] { show_viewport(); },
        [this](double cx, double cy, double w, double h) { named_views_->apply_view_rect(cx, cy, w, h); });
    // The window starts with one blank document, matching the single tab that build_central_area()
    // adds. Documents and tabs share their indexes, so the two have to be added and removed
    // together.
    documents.push_back(std::make_unique<DocumentContext>());
    // The panel's dock comes with the other docks; the shown layers are asked for before.
    layer_panel_ = std::make_unique<LayerPanelController>(
        *this, documents, *this, *scene_, *this,
        LayerPanelController::LayerCalls{
            [this](const std::string& name) { return layer_ops_->set_current_layer(name); },
            [this](const std::string& name) { layer_ops_->select_layer_entities(name); },
            [this]() -> QLabel* { return status_bar_ ? status_bar_->stat_clayer() : nullptr; }});
    // The layer panel and the layer operations need each other. The panel was made first with
    // callbacks, which lets the operations take it by reference here.
    layer_ops_ = std::make_unique<LayerOpsController>(*this, *this, *this, *scene_, *this, *layer_panel_);
    // The same kind of pair: opening_ takes this list by reference below, while the list reaches
    // opening_ through a call made when a path is chosen.
    recent_files_ = std::make_unique<RecentFilesController>(
        *this, *this, menu_entries, [this](const QString& path) { opening_->open_path_async(path); });
    // What the documents folder's parts do with a drawing they open into a tab.
    const auto add_document = [this](std::unique_ptr<DocumentContext> ctx) {
        // Ownership of the opened document moves on with the pointer; the part that opened it
        // keeps nothing.
        add_or_replace_document(std::move(ctx));
    };
    // This lambda and the one above capture nothing but `this`, so the copies given to the parts
    // stay valid after the constructor's local variables are gone.
    const auto sync_titles = [this] {
        sync_doc_tab_title();
        sync_window_title();
    };
    opening_ = std::make_unique<OpenController>(
        *this, *this, *this, *scene_, documents, *theme_, *layer_panel_, *recent_files_,
        OpenController::Calls{
            [this](int index) {
                // Activating the document that is already active is skipped.
                if (index != active_index) activate_document(index);
            },
            add_document,
            [this] { sync_doc_tab_title(); },
            [this](std::optional<dim_autosize::DimSizeHint> hint) {
                dimension_settings_->take_opened_dim_size_hint(std::move(hint));
            },
            [this](int index) { sync_tab_title(index); }});
    // The first call reaches autosave_, which is the last part made, so it must not run while the
    // constructor is still at work.
    saving_ = std::make_unique<SaveController>(
        *this, *this, *this, *scene_, *recent_files_,
        SaveController::Calls{[this](DocumentContext* ctx) { autosave_->autosave_drop(ctx); },
                              [this] { return status_bar_->perf_label(); }});
    templates_ = std::make_unique<TemplatesController>(*this, *this, *this, *scene_, *opening_,
                                                       TemplatesController::Calls{add_document, sync_titles});
    color_presets_ = std::make_unique<ColorPresetsController>(
        *this, *scene_, *this, *this, *recent_files_,
        [this] {
            // An empty string stands for "nothing is hidden", so a note is made just when there
            // are hidden entities to mention.
            const std::vector<EntityPtr> hidden = temp_hide().temp_hidden_entities();
            return hidden.empty() ? QString() : temp_hide().temp_hidden_included_note(hidden);
        },
        [this] {
            QStringList paths;
            for (const auto& ctx : documents)
                if (ctx && ctx->filepath()) paths << q(*ctx->filepath());
            return paths;
        });
    style_edits_ = std::make_unique<StyleEditsController>(*this, *this, *scene_, *this, *this, *layer_panel_);
    named_views_ = std::make_unique<NamedViewsController>(*this, *scene_, *this, *this);
    layer_states_ = std::make_unique<LayerStatesController>(*this, *scene_, *picking_, *this, *this, *layer_panel_,
                                                            *layer_ops_);
    groups_ = std::make_unique<GroupsController>(*this, *this, *this, *picking_, *this, *this, menu_entries);
    // The tool host is passed four times because it fills four separate parameters. The mirror
    // action is read when asked for, since the menus are built further down.
    transform_ = std::make_unique<TransformController>(*this, *this, *scene_, *this, *this, *this, *tool_host_,
                                                       *tool_host_, *tool_host_, *tool_host_,
                                                       [this] { return menu_entries.act_mirror_keep; });
    selection_edits_ = std::make_unique<SelectionEditsController>(*this, *this, *scene_, *picking_, *this, *this);
    pline_menu_ = std::make_unique<PlineMenu>(*this, *scene_, *this, *this, *this);
    draw_order_ = std::make_unique<DrawOrderController>(*this, *this, *scene_, *this, *this);
    erase_ = std::make_unique<EraseController>(*this, *this, *this, *this);
    // Takes erase_ by reference, so it has to stay below it.
    clipboard_ = std::make_unique<ClipboardController>(*this, *this, *this, *erase_, [this] { new_document(); });
    quick_select_ = std::make_unique<QuickSelectController>(*this, *this, *picking_, *this, *this);
    purge_ = std::make_unique<PurgeController>(*this, *scene_, *this, *this, *layer_panel_);
    sxf_export_ = std::make_unique<SxfExportController>(*this, *this, *this);
    compare_ = std::make_unique<CompareController>(*this, *this);
    // Creates the canvas and both tab bars. The lines below use these pointers directly, from
    // attach_canvas() to the docks, so nothing that needs them can move above this call.
    build_central_area();
    // Before the parts that reach the canvas through the scene, and before the
    // status bar, which loads the stored snap kinds.
    scene_->attach_canvas(*viewport);
    dyn_input_ = std::make_unique<DynamicInputController>(
        *scene_, *this, *this, *this,
        DynamicInputController::InputCalls{
            [this](double wx, double wy) { on_point_clicked(wx, wy); }, [this] { return finish_multipoint_tool(); },
            [this](const dxf::EntityPtr& entity, int index, const QString& type, double x, double y) {
                on_grip_edited(entity, index, type, x, y);
            },
            [this](const QString& text, bool& done) {
                // The image part is made later; until then this answers false and leaves `done`
                // untouched.
                return image_attach_ && image_attach_->image_dyn_commit(text, done);
            }});
    status_bar_ = std::make_unique<StatusBarController>(*this);
    // A shortcut to the status line, used by showEvent(), by the start-up hint and as an argument
    // for autosave_.
    status = status_bar_->status_line();
    drawing_aids_ = std::make_unique<DrawingAidsController>(*this, *this, *scene_, *this, *this, *status_bar_,
                                                            *toolbars_, menu_entries);
    temp_hide_ = std::make_unique<TempHideController>(*this, *this, *scene_, *this, *status_bar_, *theme_,
                                                      *layer_panel_);
    selection_ways_ = std::make_unique<SelectionWaysController>(
        *this, *this, *this, *scene_, *picking_, *this, tools_, *groups_, *drawing_aids_, *temp_hide_,
        SelectionWaysController::WindowCalls{
            [this](std::function<bool(double, double)> taker) { chain_right_pick(std::move(taker)); },
            object_gesture_calls(*this)});
    // scale_label() is called right here, not later through a lambda, so the status bar must
    // already exist. The hint call may come before the docks do; update_symbol_scale_hint() tests
    // for that.
    dimension_settings_ = std::make_unique<DimensionSettingsController>(
        *this, *scene_, *this, *this, documents, status_bar_->scale_label(), [this] { update_symbol_scale_hint(); });
    dimension_edit_ = std::make_unique<DimensionEditController>(*this, *this, *this, *this);
    text_find_ = std::make_unique<TextFindController>(*this, *this, *this, *this, *this, *picking_, *scene_,
                                                      *temp_hide_, *named_views_);
    pdf_convert_ = std::make_unique<PdfConvertController>(*this, *this, *scene_, *opening_, *dimension_settings_,
                                                          [this](const QString& title) { setWindowTitle(title); });
    raster_redraw_ = std::make_unique<RasterRedrawController>(
        *this, *this, *scene_, *opening_, *dimension_settings_, [this](const QString& title) { setWindowTitle(title); },
        [this](const QRectF& window) { tool_host_->zoom_to(window); });
    // Gathers what the review may ask of the window, so that it depends on these calls and not on
    // MainWindow. The bundle is moved into the controller below and must not be used after that.
    ReviewWindowCalls review_calls;
    review_calls.tool_mode = [this] { return tool_mode(); };
    review_calls.set_tool = [this](ToolMode mode) { set_tool(mode); };
    review_calls.begin_pick = [this](int count, std::function<void(const std::vector<dxf::Vec2>&)> callback,
                                     const QString& prompt1, const QString& prompt2) {
        // By the first pick tools_ has to hold a ReviewPickTool under REVIEW_PICK. The cast is to
        // a reference, so a tool of another type makes it throw std::bad_cast instead of giving
        // null.
        return dynamic_cast<ReviewPickTool&>(*tools_.find(ToolMode::REVIEW_PICK))
            .begin(count, std::move(callback), prompt1, prompt2);
    };
    review_calls.centre_on = [this](dxf::Vec2 at, const QRect& covered) {
        QGraphicsView* view = canvas();
        const QPointF point(at.x, at.y);
        // This alone is enough when the free part of the canvas has the same middle as the whole.
        view->centerOn(point);
        // The review lies beside or over the window: the point goes to the
        // middle of what it leaves of the canvas, not under it.
        QWidget* port = view->viewport();
        // The canvas is compared with the covered area in desktop coordinates, and the result is
        // mapped back into the viewport.
        const QRect on_desktop(port->mapToGlobal(QPoint(0, 0)), port->size());
        const QPoint wanted = port->mapFromGlobal(visible_canvas_centre(on_desktop, covered));
        const QPoint middle = port->rect().center();
        // Centring on a point shifted by the scene distance from `wanted` to `middle` puts the
        // real point at `wanted`. At 2 pixels per unit, with the middle at x 400 and wanted at
        // 200, the shift is 100 units, so the point lands 200 pixels left of the middle.
        if (wanted != middle) view->centerOn(point + (view->mapToScene(middle) - view->mapToScene(wanted)));
    };
    review_calls.refresh = [this] { scene_->refresh(); };
    review_calls.status = [this](const QString& text, int ms) { show_status(text, ms); };
    review_calls.ensure_dim_style = [this] { return dimension_settings_->ensure_dim_style(); };
    review_calls.window_frame = [this] { return frameGeometry(); };
    // A window without a screen gives an empty rectangle.
    review_calls.screen_area = [this] { return screen() ? screen()->availableGeometry() : QRect(); };
    raster_review_ = std::make_unique<RasterReviewController>(
        *this, [this] { return context(); },
        [this](DocumentContext* ctx, bool raise_window) {
            // Looks for the tab that holds the given document. If it is already active, or no
            // longer in the list, the current tab stays.
            for (std::size_t i = 0; i < documents.size(); ++i)
                if (documents[i].get() == ctx && static_cast<int>(i) != active_index) {
                    doc_tabs->setCurrentIndex(static_cast<int>(i));
                    activate_document(static_cast<int>(i));
                }
            // Bringing the window to the front is separate from switching tabs, so the review can
            // change the document without taking the focus.
            if (!raise_window) return;
            raise();
            activateWindow();
        },
        std::move(review_calls));
    // Takes pdf_convert_ by reference, so the way back from there is the run_raster_conversion
    // hook set below, once both exist.
    raster_conversion_ = std::make_unique<RasterConversion>(*this, *pdf_convert_);
    // The configuration "redraw" is the clean redraw; a traced graph or
    // redraw2 drawing opens beside its source page for review.
    raster_conversion_->run_raster_redraw = [this](const RasterRequest& r) {
        raster_redraw_->run_raster_redraw(r.pdf_path, r.page_index, r.out_path, r.denominator);
    };
    raster_conversion_->open_raster_review = [this](const QString& pdf, int page, const QString& config) {
        raster_review_->open_raster_review(
            pdf_convert::RasterSource{pdf.toStdString(), page, config.toStdString()});
    };
    pdf_convert_->run_raster_conversion = [this](const RasterRequest& request) {
        raster_conversion_->run_raster_conversion(request);
    };
    batch_pdf_ = std::make_unique<BatchPdfController>(*this);
    printing_ = std::make_unique<PrintingController>(*this, *this, *this, *this, *scene_, menu_entries,
                                                     *dimension_settings_, *temp_hide_, *layer_panel_);
    image_export_ = std::make_unique<ImageExportController>(*this, *this, *this, *scene_, *temp_hide_, *layer_panel_,
                                                           *printing_, [this] { return theme_->canvas_bg(); });
    batch_print_ = std::make_unique<BatchPrintController>(
        *this, *this, *layer_panel_,
        [this] {
            // The list is built anew at each call and holds plain pointers. The documents stay
            // owned by the window, so a pointer is good just as long as its tab is open.
            std::vector<DocumentContext*> tabs;
            for (const std::unique_ptr<DocumentContext>& ctx : documents) tabs.push_back(ctx.get());
            return tabs;
        },
        [this] { return context(); });
    // Leaving for another tool hides a print frame shown without its dialog.
    connect(this, &MainWindow::tool_entered, this, [this](ToolMode mode) { printing_->on_tool_entered(mode); });
    text_size_batch_ =
        std::make_unique<TextSizeBatchController>(*this, *this, *this, *dimension_settings_, *temp_hide_);
    translation_ = std::make_unique<TranslationController>(*this, *this, *this, *temp_hide_);
    text_place_ = std::make_unique<TextPlaceController>(*this, *this, *this, *this, tools_, *dimension_settings_);
    text_edit_ = std::make_unique<TextEditController>(*this, *this, *this, *this, *this, *picking_, *scene_);
    text_styles_ =
        std::make_unique<TextStylesController>(*this, *this, *scene_, *this, *this, *dimension_settings_, *text_edit_);
    help_ = std::make_unique<HelpController>(*this, [this] { return theme_->current_theme(); });
    guide_ = std::make_unique<GuideController>(*this, *this, *this, commands_);
    // Qt runs slots in the order they were connected, so printing_ has dealt with the new tool
    // before the guide follows it.
    connect(this, &MainWindow::tool_entered, this, [this](ToolMode mode) { guide_->follow_tool(mode); });
    docks_ = std::make_unique<DocksController>(*this, screen_avail_h, *scene_, *this, *layer_panel_, *guide_,
                                               *dimension_settings_, menu_entries.panel_menu,
                                               menu_entries.act_symbol_panel, doc_tabs, layout_tabs);
    // Separate from the constructor of the docks, so docks_ is already set if a callback asks for
    // it while the panels are being built.
    docks_->build_docks();
    symbol_placement_ = std::make_unique<SymbolPlacement>(*this, *this, *this, tools_, *dimension_settings_);
    // The panel is asked for at each use and not stored, so the placement holds no pointer of its
    // own to it.
    symbol_placement_->panel = [this] { return docks_->symbol_panel(); };
    symbol_placement_->focus_canvas = [this] { viewport->setFocus(Qt::OtherFocusReason); };
    // The docks were made before the placement and get it through a setter. Ownership stays with
    // symbol_placement_.
    docks_->set_symbol_placement(symbol_placement_.get());
    block_commands_ = std::make_unique<BlockCommands>(*this, *this, *this, *this, *this, *symbol_placement_);
    block_commands_->panel = [this] { return docks_->symbol_panel(); };
    block_commands_->show_library = [this] { docks_->show_symbol_panel(); };
    block_commands_->scale_hint = [this] { return dimension_settings_->symbol_scale_hint(); };
    // Closes the circle between the two: the block commands reach the panel through the docks, and
    // the docks start the registering of a figure through the block commands.
    docks_->register_figure = [this] { block_commands_->register_figure_from_selection(); };
    image_attach_ = std::make_unique<ImageAttachController>(*this, *this, *this, *this, tools_);
    image_attach_->new_document = [this] { new_document(); };
    // Every operation is in the table before any entry looks for it.
    register_window_commands(*this, commands_);
    // A new part belongs in this run of calls, above build_menus(), and has to be created before
    // it.
    recent_files_->register_commands(commands_);
    opening_->register_commands(commands_);
    saving_->register_commands(commands_);
    templates_->register_commands(commands_);
    named_views_->register_commands(commands_);
    layer_states_->register_commands(commands_);
    groups_->register_commands(commands_);
    theme_->register_commands(commands_);
    layer_ops_->register_commands(commands_);
    drawing_aids_->register_commands(commands_);
    dimension_settings_->register_commands(commands_);
    dimension_edit_->register_commands(commands_);
    text_styles_->register_commands(commands_);
    text_place_->register_commands(commands_);
    text_edit_->register_commands(commands_);
    docks_->register_commands(commands_);
    block_commands_->register_commands(commands_);
    image_attach_->register_commands(commands_);
    clipboard_->register_commands(commands_);
    selection_ways_->register_commands(commands_);
    transform_->register_commands(commands_);
    selection_edits_->register_commands(commands_);
    pline_menu_->register_commands(commands_);
    draw_order_->register_commands(commands_);
    erase_->register_commands(commands_);
    quick_select_->register_commands(commands_);
    purge_->register_commands(commands_);
    sxf_export_->register_commands(commands_);
    compare_->register_commands(commands_);
    text_size_batch_->register_commands(commands_);
    translation_->register_commands(commands_);
    printing_->register_commands(commands_);
    image_export_->register_commands(commands_);
    batch_print_->register_commands(commands_);
    text_find_->register_commands(commands_);
    pdf_convert_->register_commands(commands_);
    raster_review_->register_commands(commands_);
    // A dropped PDF, or one named on the command line, starts the same conversion.
    opening_->convert_pdf_hook = [this](const QString& path) { pdf_convert_->convert_pdf_to_dxf(path); };
    batch_pdf_->register_commands(commands_);
    // Several PDFs dropped at once go to the batch dialog.
    opening_->batch_pdf_hook = [this](const QStringList& paths) { batch_pdf_->show_batch_pdf_dialog(paths); };
    set_batch_dialog_close([this] { return batch_pdf_->close_dialog(); });
    toolbars_->register_commands(commands_);
    underlay_->register_commands(commands_);
    help_->register_commands(commands_);
    color_presets_->register_commands(commands_);
    style_edits_->register_commands(commands_);
    // The menus and the toolbars are given the result of the same function; a different set for
    // one of them would let the two disagree about the conversions on offer.
    build_menus(built_convert_features());
    // Toolbars: built after the menus, whose toolbar entries they keep in step.
    toolbars_->build(built_convert_features());
    toolbars_->apply_icons();
    toolbars_->populate_menu();
    init_tools();
    init_keys();
    selection_ways_->connect_canvas();
    init_modify();
    // The canvas asks back through these hooks and so needs no knowledge of the picking and text
    // parts. They capture the window, and the parts they use already exist here.
    viewport->snap_layer_filter = [this] { return picking().snap_layer_filter(); };
    viewport->snap_from_point = [this] { return picking().snap_from_point(); };
    viewport->text_context_pick = [this](double x, double y) { return text_edit_->text_context_pick(x, y); };
    command_bar_ = std::make_unique<CommandBarController>(*this, *this, commands_, *dyn_input_, *this);
    command_bar_->build_command_bar();
    // Needs the layer panel, the docks and the erase part by reference, which is why it comes this
    // late.
    properties_ = std::make_unique<PropertiesController>(*this, *this, *this, *scene_, *this, *layer_panel_, *docks_,
                                                         *erase_);
    properties_->build_properties_panel();
    // Has to follow build_properties_panel(), so that the panel's buttons are there to connect.
    style_edits_->connect_panel_buttons(*properties_);
    // Keeps single-key shortcuts from firing while a list or combo box of the window has the focus.
    install_panel_key_guard(*this);
    // The tab bars are connected at this point and not where they are made: adding the first tab
    // makes it current and emits currentChanged, which would otherwise reach the handlers before
    // most parts exist.
    connect(doc_tabs, &QTabBar::currentChanged, this, &MainWindow::on_doc_tab_changed);
    connect(doc_tabs, &QTabBar::tabCloseRequested, this, &MainWindow::on_doc_tab_close);
    connect(layout_tabs, &QTabBar::currentChanged, this, &MainWindow::on_layout_tab_changed);
    connect(viewport, &CadViewport::mouse_world_moved, this, &MainWindow::on_mouse_moved);
    connect(viewport, &CadViewport::erase_pick_requested, this, &MainWindow::on_erase_pick);
    connect(viewport, &CadViewport::snap_changed, this, &MainWindow::on_snap_changed);
    connect(viewport, &CadViewport::lod_changed, this, [this](const QString& level) { scene_->on_lod_changed(level); });
    // Set here and cleared by the first showEvent(), which starts the hint.
    startup_hint_pending = true;
    // Takes the opening, the printing and the status line by reference, so those come first.
    autosave_ = std::make_unique<AutosaveController>(*this, *this, *scene_, documents, *opening_, *printing_, *status,
                                                     AutosaveController::Calls{add_document, sync_titles});
    setAcceptDrops(true);
    // The canvas takes its chosen or automatic background.
    viewport->setBackgroundBrush(theme_->canvas_bg());
}

MainWindow::~MainWindow() {
    // Opens still under way are cancelled first, while every part their callbacks lead to is still
    // alive.
    opening_->cancel_opens();
    // The canvas lets go of the scene before the scene goes.
    viewport->set_scene(nullptr, false);
}

// This and the other accessors dereference their pointer without a test, so they may be called
// just after the constructor has made the part in question.
AutosaveController& MainWindow::autosave() const { return *autosave_; }

RecentFilesController& MainWindow::recent_files() const { return *recent_files_; }

OpenController& MainWindow::opening() const { return *opening_; }

SaveController& MainWindow::saving() const { return *saving_; }

TemplatesController& MainWindow::templates() const { return *templates_; }

GuideController& MainWindow::guide() const { return *guide_; }

ThemeController& MainWindow::theme() const { return *theme_; }

LayerPanelController& MainWindow::layer_panel() const { return *layer_panel_; }

LayerOpsController& MainWindow::layer_ops() const { return *layer_ops_; }

DrawingAidsController& MainWindow::drawing_aids() const { return *drawing_aids_; }

DimensionSettingsController& MainWindow::dimension_settings() const { return *dimension_settings_; }

DocksController& MainWindow::docks() const { return *docks_; }

void MainWindow::update_symbol_scale_hint() {
    // The scene and the dimension settings may ask for this before the docks are made; the request
    // is then dropped.
    if (docks_) docks_->update_symbol_scale_hint();
}

ToolbarsController& MainWindow::toolbars() const { return *toolbars_; }

UnderlayController& MainWindow::underlay() const { return *underlay_; }

// QMainWindow calls this for a right click on a toolbar or a dock and takes ownership of the menu
// it is given.
QMenu* MainWindow::createPopupMenu() { return toolbars_->popup_menu(); }
SceneController& MainWindow::scene() const { return *scene_; }

StatusBarController& MainWindow::status_bar() const { return *status_bar_; }

HelpController& MainWindow::help() const { return *help_; }

// Sizes the window for the primary screen and returns the height available there. Without a
// screen, or with an invalid area, the wanted 1400 by 900 stays and the result is 0, which callers
// have to read as "unknown".
int MainWindow::fit_to_screen() {
    QSize size(WANTED_WIDTH, WANTED_HEIGHT);
    int avail_h = 0;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        if (avail.isValid()) {
            size = fit_window_size(WANTED_WIDTH, WANTED_HEIGHT, avail.width(), avail.height());
            avail_h = avail.height();
        }
    }
    resize(size);
    return avail_h;
}

void MainWindow::read_shell_settings() {
}

void MainWindow::build_central_area() {
    // Every part is made inside the widget it stays in: a widget moved into
    // another after it was made is styled again, with all its children,
    // under the window's sheet.
    auto* central = new QWidget(this);
    central_stack = new QStackedWidget(central);
    // The welcome page is added first and becomes page 0, the canvas page 1. The stack starts on
    // the welcome page until show_viewport() is called.
    welcome_ = std::make_unique<WelcomePage>(central_stack);
    central_stack->addWidget(welcome_->widget());
    viewport = new CadViewport(central_stack);
    raster_shutdown_ = [this] { viewport->raster_shutdown(); };
    central_stack->addWidget(viewport);
    central_stack->setCurrentIndex(0);

    doc_tabs = new QTabBar(central);
    doc_tabs->setTabsClosable(true);
    // Documents are found by the index of their tab, so tabs that could be dragged would end up
    // pointing at the wrong documents.
    doc_tabs->setMovable(false);
    doc_tabs->setExpanding(false);
    doc_tabs->setDrawBase(false);
    doc_tabs->setUsesScrollButtons(true);
    // The tab of the blank document made in the constructor. The bar is hidden for now, but its
    // one tab keeps the indexes matched from the start.
    doc_tabs->addTab(QStringLiteral("無題"));
    doc_tabs->hide();

    layout_tabs = new QTabBar(central);
    layout_tabs->setExpanding(false);
    layout_tabs->setDrawBase(true);
    layout_tabs->setUsesScrollButtons(true);
    layout_tabs->setToolTip(QStringLiteral("モデル空間 / 紙空間レイアウトの切替。紙空間は閲覧・プロット用。"));
    layout_tabs->hide();

    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(doc_tabs);
    // The stretch gives the stack all the spare height. Hidden tab bars take no room in the
    // layout, so at the start the stack fills the whole area.
    layout->addWidget(central_stack, 1);
    layout->addWidget(layout_tabs);
    setCentralWidget(central);
}

void MainWindow::show_viewport() { central_stack->setCurrentWidget(viewport); }

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    status->hideOrShow();
    toolbars_->on_show();
    // A window gets a show event each time it is shown again; the flag limits the hint to the
    // first. The zero timer puts it off until control is back in the event loop, after this event
    // is finished.
    if (startup_hint_pending) {
        startup_hint_pending = false;
        QTimer::singleShot(0, this, [this] { show_startup_hint(); });
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    // The base class goes first, so the toolbars are told after its own handling of the new size.
    QMainWindow::resizeEvent(event);
    toolbars_->on_resize();
}

// Shows the hint unless a drawing is open, and waits while the status line is busy. With retries
// at 2 it looks at once, after 3 seconds and after 6, and then gives up. A drawing opened in the
// meantime ends the series at the next look.
void MainWindow::show_startup_hint(int retries) {
    if (has_open_drawing()) return;
    if (!status->currentMessage().isEmpty()) {
        if (retries > 0) QTimer::singleShot(3000, this, [this, retries] { show_startup_hint(retries - 1); });
        return;
    }
    // A time of 0 keeps the message until another replaces it or it is cleared.
    status->showMessage(STARTUP_HINT, 0);
}

/// Remembers the view, then fits the whole drawing.
void MainWindow::fit_all_view() {
    // push_view_history() stores the canvas's present transform and scroll values, so it has to
    // run before the fit. Called afterwards it would store the fitted view, and zoom_previous()
    // would return to that same view.
    named_views().push_view_history();
    viewport->fit_all();
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_main_window.cpp"
