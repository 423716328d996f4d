/*
 * Assembles the main window and takes it down again. The constructor creates the first document,
 * the controllers, the canvas, the status bar, the docks, the command table, the menus and the
 * toolbars in a fixed order, because later parts use pointers and commands set up by earlier ones.
 * The controllers receive the window itself and are reached from outside through the accessors.
 * The first show schedules a start hint on the event loop, and the destructor cancels a running
 * background open before it detaches the scene from the canvas.
 */
#include "app/input/dynamic_input_controller.h"
#include "app/main_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/aids/drawing_aids_controller.h"
#include "app/app_info.h"
#include "app/dimensions/dimension_settings_controller.h"
#include "app/docks/docks_controller.h"
#include "app/clipboard/clipboard_controller.h"
#include "app/color_presets/color_presets_controller.h"
#include "app/documents/autosave_controller.h"
#include "app/documents/recent_files_controller.h"
#include "app/documents/templates_controller.h"
#include "app/groups/groups_controller.h"
#include "app/guide/guide_controller.h"
#include "app/hiding/temp_hide_controller.h"
#include "app/input/command_bar_controller.h"
#include "app/layers/layer_ops_controller.h"
#include "app/layers/layer_panel_controller.h"
#include "app/menus/menus.h"
#include "app/properties/panel_key_guard.h"
#include "app/properties/properties_controller.h"
#include "app/purge/purge_controller.h"
#include "app/status_bar.h"
#include "app/styles/style_edits_controller.h"
#include "app/theme/theme_controller.h"
#include "app/toolbars/toolbar_size.h"
#include "app/views/layer_states_controller.h"
#include "app/views/named_views_controller.h"
#include "app/window_commands.h"
#include "app/window_tool_host.h"
#include "core/base/log.h"
#include "core/base/settings.h"
#include "modules/line_styles/line_styles.h"

namespace pelmio {
namespace {

// The preferred size, used unchanged when no usable screen geometry is found and otherwise limited
// by fit_window_size.
constexpr int WANTED_WIDTH = 1400;
constexpr int WANTED_HEIGHT = 900;

const QString TOGGLE_STYLE = QStringLiteral(
    "QPushButton { color: #9a9da5; border: none; padding: 3px 10px; font-size: 10pt; border-radius: 6px; }"
    "QPushButton:checked { color: #3b82f6; font-weight: 600; background: #26314a; }"
    "QPushButton:hover { background: #2f3136; }");
const QString GPU_STYLE = QStringLiteral(
    "QPushButton { color: #9a9da5; border: none; padding: 3px 10px; font-size: 10pt; border-radius: 6px; }"
    "QPushButton:checked { color: #22c55e; font-weight: 600; }"
    "QPushButton:hover { background: #2f3136; }");
const QString GPU_UNAVAILABLE_STYLE = QStringLiteral("QPushButton { color: #888; border: none; padding: 2px 8px; }");
const QString SCALE_STYLE = QStringLiteral(
    "QPushButton { color: #3b82f6; border: none; padding: 3px 10px; font-size: 10pt; font-weight: 600;"
    " border-radius: 6px; }"
    "QPushButton:hover { background: #2f3136; color: #5b9bf8; }");
const QString TEMP_HIDDEN_STYLE = QStringLiteral(
    "QPushButton { color: #e0a83a; border: none; padding: 3px 10px; font-size: 10pt; font-weight: 600;"
    " border-radius: 6px; }"
    "QPushButton:hover { background: #2f3136; }");

// The parent owns the returned button, so callers keep only a plain pointer.
QPushButton* flat_button(const QString& text, const QString& style, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(style);
    return button;
}

} // namespace

// Limits each side to the available length minus the margin, then applies a minimum of 640 by 400.
// With a margin of 40, 1400 by 900 on an area of 1280 by 720 becomes 1240 by 680. On 600 by 300
// the minimum wins and gives 640 by 400, which is larger than the area.
QSize fit_window_size(int want_w, int want_h, int avail_w, int avail_h, int margin) {
    const int width = std::max(640, std::min(want_w, std::max(1, avail_w - margin)));
    const int height = std::max(400, std::min(want_h, std::max(1, avail_h - margin)));
    return {width, height};
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(APP_TITLE);
    // The linetype and layer commands create linetypes from the program's own presets.
    line_styles::install_line_styles();
    // Kept for the docks, which are created much later; it is 0 when no screen geometry was
    // available.
    const int screen_avail_h = fit_to_screen();
    // The toolbar choices must be loaded before the toolbars are built further down.
    read_shell_settings();
    theme_ = std::make_unique<ThemeController>(*this);
    // Every start is dark; the sheet is in place before the widgets that measure their text.
    theme_->apply_dark_theme();
    // One document context exists from here on, matching the single tab that build_central_area
    // adds.
    _docs.push_back(std::make_unique<DocumentContext>());
    // The panel's dock comes with the other docks; the shown layers are asked for before.
    layer_panel_ = std::make_unique<LayerPanelController>(*this);
    layer_ops_ = std::make_unique<LayerOpsController>(*this);
    recent_files_ = std::make_unique<RecentFilesController>(*this);
    templates_ = std::make_unique<TemplatesController>(*this);
    color_presets_ = std::make_unique<ColorPresetsController>(*this);
    style_edits_ = std::make_unique<StyleEditsController>(*this);
    named_views_ = std::make_unique<NamedViewsController>(*this);
    layer_states_ = std::make_unique<LayerStatesController>(*this);
    groups_ = std::make_unique<GroupsController>(*this);
    clipboard_ = std::make_unique<ClipboardController>(*this);
    purge_ = std::make_unique<PurgeController>(*this);
    // Creates the canvas, the stack and both tab bars. Code that touches `viewport` or the tabs
    // has to come after this call.
    build_central_area();
    dyn_input_ = std::make_unique<DynamicInputController>(*this);
    _install_snap_source();  // before the status bar, which loads the stored snap kinds
    build_status_bar();
    drawing_aids_ = std::make_unique<DrawingAidsController>(*this);
    dimension_settings_ = std::make_unique<DimensionSettingsController>(*this);
    guide_ = std::make_unique<GuideController>(*this);
    docks_ = std::make_unique<DocksController>(*this, screen_avail_h);
    docks_->build_docks();
    // Every operation is in the table before any entry looks for it.
    register_window_commands(*this, _commands);
    recent_files_->register_commands(_commands);
    templates_->register_commands(_commands);
    named_views_->register_commands(_commands);
    layer_states_->register_commands(_commands);
    groups_->register_commands(_commands);
    theme_->register_commands(_commands);
    layer_ops_->register_commands(_commands);
    drawing_aids_->register_commands(_commands);
    dimension_settings_->register_commands(_commands);
    docks_->register_commands(_commands);
    clipboard_->register_commands(_commands);
    purge_->register_commands(_commands);
    color_presets_->register_commands(_commands);
    style_edits_->register_commands(_commands);
    _build_menus(built_convert_features());
    // Toolbars: built after the menus, whose toolbar entries they keep in step.
    _build_toolbars(built_convert_features());
    _apply_toolbar_icons();
    _populate_toolbar_menu();
    _init_tools();
    _init_keys();
    _init_select_ways();
    _init_modify();
    temp_hide_ = std::make_unique<TempHideController>(*this);
    // Both callbacks capture the window and ask it at the time of the call, so the canvas gets the
    // present state and not a copy taken here.
    viewport->snap_layer_filter = [this] { return _snap_layer_filter(); };
    viewport->snap_from_point = [this] { return _snap_from_point(); };
    command_bar_ = std::make_unique<CommandBarController>(*this);
    command_bar_->build_command_bar();
    properties_ = std::make_unique<PropertiesController>(*this);
    // The panel has to be built before the next line, which dereferences it to connect its
    // buttons.
    properties_->build_properties_panel();
    style_edits_->connect_panel_buttons(*properties_->panel());
    // Keeps single-key shortcuts from firing while a list or combo box of the window has the focus.
    install_panel_key_guard(*this);
    // Connected only now because a tab bar reports a current change when its first tab is added.
    // Connecting earlier would run the handler in a half-built window.
    connect(_doc_tabs, &QTabBar::currentChanged, this, &MainWindow::_on_doc_tab_changed);
    connect(_doc_tabs, &QTabBar::tabCloseRequested, this, &MainWindow::_on_doc_tab_close);
    connect(_layout_tabs, &QTabBar::currentChanged, this, &MainWindow::_on_layout_tab_changed);
    connect(viewport, &CadViewport::mouse_world_moved, this, &MainWindow::_on_mouse_moved);
    connect(viewport, &CadViewport::erase_pick_requested, this, &MainWindow::_on_erase_pick);
    connect(viewport, &CadViewport::snap_changed, this, &MainWindow::_on_snap_changed);
    connect(viewport, &CadViewport::lod_changed, this, &MainWindow::_on_lod_changed);
    // Read and cleared by the first showEvent, so hiding and showing the window later does not
    // bring the hint back.
    _startup_hint_pending = true;
    autosave_ = std::make_unique<AutosaveController>(*this);
    setAcceptDrops(true);
    // The canvas takes its chosen or automatic background.
    viewport->setBackgroundBrush(theme_->canvas_bg());
}

MainWindow::~MainWindow() {
    // A background open still running finds its record cancelled and ends
    // on its own; the window no longer waits for a read.
    _drop_read_ahead();
    if (_open_dialog) {
        // This copy of the shared pointer keeps the open's record alive for the whole block, even
        // if the worker lets go of its own.
        const std::shared_ptr<OpenState> state = _open_dialog->state;
        // Set before the drawing is looked at, so the worker can notice the cancel whether or not
        // a scene is already being built.
        state->cancel = true;
        if (std::shared_ptr<HeavyBuild> drawing = state->drawing()) {
            // A scene being emitted belongs to this thread: once the emission
            // has seen the cancel (within a few hundred entities) it is let go
            // here, not on the worker when the worker drops the open's record.
            drawing->cancel();
            // Bounds the time that closing can block. The loop checks every 5 ms and ends as soon
            // as the emission reports that it has stopped.
            constexpr auto LONGEST_WAIT = std::chrono::seconds(3);
            // The steady clock is not affected by changes of the system time, so the limit stays
            // at three seconds.
            const auto until = std::chrono::steady_clock::now() + LONGEST_WAIT;
            while (!state->drawn && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // The drawing is released only after its emission has ended. After a timeout it stays
            // in the record and the case is logged, since dropping it while it is in use would
            // pull it from under the emission.
            if (state->drawn) state->set_drawing(nullptr);
            else log_line("open", "the emission of a drawing did not stop in time while the window closed");
        }
    }
    // The canvas lets go of the scene before the scene goes.
    viewport->set_scene(nullptr, false);
}

// The accessors below dereference their pointers without a test. Each one is valid only after the
// constructor has created that controller, and this one is created last, so code run during
// construction must not ask for it.
AutosaveController& MainWindow::autosave() const { return *autosave_; }

RecentFilesController& MainWindow::recent_files() const { return *recent_files_; }

TemplatesController& MainWindow::templates() const { return *templates_; }

GuideController& MainWindow::guide() const { return *guide_; }

ThemeController& MainWindow::theme() const { return *theme_; }

LayerPanelController& MainWindow::layer_panel() const { return *layer_panel_; }

LayerOpsController& MainWindow::layer_ops() const { return *layer_ops_; }

DrawingAidsController& MainWindow::drawing_aids() const { return *drawing_aids_; }

DimensionSettingsController& MainWindow::dimension_settings() const { return *dimension_settings_; }

// Created after the status bar; the central area and the earlier controllers cannot use it while
// they are being built.
DocksController& MainWindow::docks() const { return *docks_; }

// Resizes the window and returns the height of the primary screen's available area, or 0 if there
// is no screen or its geometry is not valid. In that case the window takes the full preferred
// size.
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
    _toolbar_show_text = setting_bool(QStringLiteral("ui/toolbar_labels"), true);
    _toolbar_grouped = setting_bool(QStringLiteral("ui/toolbar_grouped"), true);
    const QString size = setting_value(QStringLiteral("ui/toolbar_size")).toString().trimmed();
    // The stored text is not used directly: toolbar_size_choice turns it into one of its choices,
    // and only the key of that choice is kept.
    _toolbar_size_mode = toolbar_size_choice(size).key;
    _offset_both = setting_bool(QStringLiteral("edit/offset_both_sides"), false);
    _mirror_keep_source = setting_bool(QStringLiteral("edit/mirror_keep_source"), false);
}

void MainWindow::build_central_area() {
    // The welcome page goes in first and so has index 0, which is the page selected below.
    _welcome_widget = _build_welcome_widget();
    _central_stack = new QStackedWidget(this);
    _central_stack->addWidget(_welcome_widget);
    viewport = new CadViewport(this);
    // The lambda reads `viewport` when it is called, so it must not run after the canvas has been
    // destroyed.
    raster_shutdown_hook = [this] { viewport->raster_shutdown(); };
    _central_stack->addWidget(viewport);
    _central_stack->setCurrentIndex(0);

    _doc_tabs = new QTabBar(this);
    _doc_tabs->setTabsClosable(true);
    _doc_tabs->setMovable(false);
    _doc_tabs->setExpanding(false);
    _doc_tabs->setDrawBase(false);
    _doc_tabs->setUsesScrollButtons(true);
    // The tab for the document made in the constructor. The bar stays hidden at first, as does the
    // layout bar below.
    _doc_tabs->addTab(QStringLiteral("無題"));
    _doc_tabs->hide();

    _layout_tabs = new QTabBar(this);
    _layout_tabs->setExpanding(false);
    _layout_tabs->setDrawBase(true);
    _layout_tabs->setUsesScrollButtons(true);
    _layout_tabs->setToolTip(QStringLiteral("モデル空間 / 紙空間レイアウトの切替。紙空間は閲覧・プロット用。"));
    _layout_tabs->hide();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_doc_tabs);
    // Only the stack has a stretch factor, so it takes the spare height while the tab bars keep
    // their own.
    layout->addWidget(_central_stack, 1);
    layout->addWidget(_layout_tabs);
    setCentralWidget(central);
}

// Selects the canvas by widget and not by index, so it does not depend on the order of the pages.
void MainWindow::_show_viewport() { _central_stack->setCurrentWidget(viewport); }

void MainWindow::build_status_bar() {
    status = new TrackingStatusBar(this);
    setStatusBar(status);

    _coord_label = new QLabel(QStringLiteral("X: 0.00  Y: 0.00"), status);
    _snap_label = new QLabel(status);
    _tool_label = new QLabel(QStringLiteral("選択"), status);
    _perf_label = new QLabel(status);
    _lod_label = new QLabel(status);

    _gpu_label = flat_button(QStringLiteral("⚡GPU"), GPU_STYLE, status);
    _gpu_label->setCheckable(true);
    _gpu_label->setToolTip(QStringLiteral("GPU加速 (OpenGL viewport)\n緑: ON / グレー: OFF\nクリックで切替"));
    // Without OpenGL the button stays visible but is disabled and relabelled, so the user can see
    // why it does not react.
    if (!capabilities().has_opengl) {
        _gpu_label->setEnabled(false);
        _gpu_label->setText(QStringLiteral("GPU不可"));
        _gpu_label->setStyleSheet(GPU_UNAVAILABLE_STYLE);
    }

    _scale_label = flat_button(QStringLiteral("[1:1]"), SCALE_STYLE, status);

    // Builds one checkable mode button. The initial state is set before anything can be connected
    // to the new button, so setting it triggers no action.
    auto mk_stat_toggle = [this](const QString& text, const QString& tip, bool on_default) {
        QPushButton* toggle = flat_button(text, TOGGLE_STYLE, status);
        toggle->setCheckable(true);
        toggle->setChecked(on_default);
        toggle->setToolTip(tip);
        return toggle;
    };
    _stat_ortho = mk_stat_toggle(QStringLiteral("直交"), QStringLiteral("直交モード (F8)\n水平/垂直に拘束。クリックで切替"),
                                 false);
    _stat_polar = mk_stat_toggle(QStringLiteral("極"),
                                 QStringLiteral("極トラッキング (F10)\n基点からの角度を一定刻みに拘束。\n"
                                                "クリックで切替 / 右クリックで角度選択 (既定15°)。"),
                                 false);
    // The only one of these toggles that starts checked.
    _stat_snap = mk_stat_toggle(
        QStringLiteral("スナップ"),
        QStringLiteral("オブジェクトスナップ (F3)\n端点/中点/中心/四半円/交点/垂線/近接/点/挿入基点に吸着。\n"
                       "接線 (直前の点から円・円弧へ) は、種類で ON にすると働きます。\n"
                       "クリックで切替・右クリックで種類を選択"),
        true);
    _stat_otrack = mk_stat_toggle(
        QStringLiteral("追跡"),
        QStringLiteral("オブジェクトスナップトラッキング (F11)\n"
                       "取得点(ホバーしたスナップ点/作図基点)からの水平・垂直整列に吸着し点線ガイド表示。クリックで切替"),
        false);
    _stat_grid = mk_stat_toggle(QStringLiteral("グリッド"),
                                QStringLiteral("グリッドに合わせる (F9)\n図形のスナップが無いときに、点をグリッドの交点へ寄せる。\n"
                                               "クリックで切替・右クリックで間隔"),
                                false);
    // The right-click menus of 極, スナップ and グリッド open at the button;
    // their contents come with the drawing aids.
    for (QPushButton* toggle : {_stat_polar, _stat_snap, _stat_grid}) toggle->setContextMenuPolicy(Qt::CustomContextMenu);

    // Added as a normal item, which a temporary status message may cover; the permanent widgets
    // below stay visible beside the message.
    status->addWidget(_tool_label);

    // Measured in the font the window's sheet gives the label.
    _coord_label->ensurePolished();
    const int coord_width =
        _coord_label->fontMetrics().horizontalAdvance(QStringLiteral("X: -000000.00  Y: -000000.00")) + 8;
    // The sample has signs and six digits before the point, so the label keeps its width while the
    // cursor moves within that range, and its neighbours do not shift. Longer numbers can still
    // widen it.
    _coord_label->setMinimumWidth(coord_width);
    status->addPermanentWidget(_coord_label);

    _stat_clayer = new QLabel(QStringLiteral("作図先: 0"), status);
    _stat_clayer->setToolTip(QStringLiteral("作図先レイヤ (現在レイヤ)。レイヤパネル上部の「作図先」で切り替え"));
    _stat_temp_hidden = flat_button(QStringLiteral("一時非表示 0"), TEMP_HIDDEN_STYLE, status);
    _stat_temp_hidden->setToolTip(
        QStringLiteral("一時的に隠している図形の数。クリックで、隠した図形をすべて表示します\n"
                       "(隠すのは画面の表示だけ。図面には保存されず、印刷 / PDF / 画像の書き出しには出ます)"));
    status->addPermanentWidget(_stat_clayer);
    status->addPermanentWidget(_stat_temp_hidden);
    // Starts hidden because nothing is temporarily hidden yet.
    _stat_temp_hidden->hide();

    // The list gives the order from left to right. Its element type is written out because buttons
    // and labels are mixed and no common type could be deduced.
    for (QWidget* widget : std::initializer_list<QWidget*>{_stat_ortho, _stat_polar, _stat_otrack, _stat_snap,
                                                           _stat_grid, _scale_label, _gpu_label, _lod_label,
                                                           _perf_label, _snap_label})
        status->addPermanentWidget(widget);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    status->hideOrShow();
    _autosize_toolbar_on_show();
    if (_startup_hint_pending) {
        _startup_hint_pending = false;
        // A zero delay runs the hint after the current events, when the show has been handled.
        // With the window as context object the timer does not fire once the window is gone.
        QTimer::singleShot(0, this, [this] { _show_startup_hint(); });
    }
}

// Shows the hint only while no drawing is open and the status line is free. If a message is there,
// it tries again after three seconds with one retry less: with 2 retries it looks at once, after 3
// and after 6 seconds, and then gives up.
void MainWindow::_show_startup_hint(int retries) {
    // Tested again on each retry, since a drawing may have been opened during the wait.
    if (has_open_drawing()) return;
    if (!status->currentMessage().isEmpty()) {
        if (retries > 0) QTimer::singleShot(3000, this, [this, retries] { _show_startup_hint(retries - 1); });
        return;
    }
    // A timeout of 0 keeps the hint until another message replaces it or it is cleared.
    status->showMessage(STARTUP_HINT, 0);
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_main_window.cpp"
