// The docks around the canvas: which exist and where they start, the left
// pair tabbed on short screens, one checkable panel action per dock, putting
// every dock back, and the title bars of tabbed docks. Docks the toolkit has
// already destroyed are skipped, never touched.
#include "app/docks/docks_controller.h"

#include <QAction>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMessageBox>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

#include "app/command_table/command_table.h"
#include "app/dimensions/dimension_settings_controller.h"
#include "app/docks/docks.h"
#include "app/guide/guide_controller.h"
#include "app/guide/guide_panel.h"
#include "app/layers/layer_panel.h"
#include "app/layers/layer_panel_controller.h"
#include "app/canvas/cad_viewport.h"
#include "app/host/scene_access.h"
#include "app/host/status_sink.h"
#include "app/support/status_bar.h"
#include "app/symbols/symbol_library_panel.h"
#include "app/symbols/symbol_placement.h"
#include "app/widgets/restyle_scroll_area.h"

namespace pelmio {
namespace {

/// Marks the empty title bar a tabbed dock gets, so only that one is taken back.
const char* const HIDDEN_TITLE_MARK = "pelmio_hidden_title";
/// Set on a dock-area tab bar once its clicks reach the symbol library's tab handler.
const char* const SYMBOL_CLICK_MARK = "pelmio_symbol_click";

// The dock carries one of these two titles: arrange_left_docks picks the short one while the left
// docks are tabbed, and sync_symbol_presentation puts the long one back whenever the dock floats
// or docks.
const QString SYMBOL_TITLE = QStringLiteral("図形ライブラリ");
const QString SYMBOL_TAB_TITLE = QStringLiteral("図形");

/// Whether a shown, docked dock shares its place with another shown, docked one.
bool tabbed_with_shown(const QMainWindow& window, QDockWidget* dock) {
    // isHidden rather than isVisible: a dock behind another tab, or in a window not yet shown, is
    // not visible but still counts as open here.
    for (QDockWidget* other : window.tabifiedDockWidgets(dock))
        if (other && !other->isHidden() && !other->isFloating()) return true;
    return false;
}

} // namespace

bool left_docks_tabbed(double avail_h) {
    if (!std::isfinite(avail_h) || std::abs(avail_h) > std::numeric_limits<int>::max()) return false;
    const int height = static_cast<int>(avail_h);
    return height > 0 && height < LEFT_DOCKS_TAB_BELOW_H;
}

QDockWidget* scrolled_panel_dock(QMainWindow* window, const QString& title, const QString& object_name,
                                 const std::function<QWidget*(QWidget* parent)>& make_panel) {
    // Every part is made inside the widget it stays in: a widget moved into
    // another is styled again, with all its children, under the window's sheet.
    auto* dock = new QDockWidget(title, window);
    // The object name is the key by which docks(), restore_panels and sync_panel_actions find the
    // dock again, so it must match the names listed there.
    dock->setObjectName(object_name);
    // Without DockWidgetClosable the title bar has no close button. The symbol dock gains one
    // while it floats, in sync_symbol_presentation.
    dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    auto* scroll = new RestyleScrollArea(dock);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumHeight(60);
    dock->setWidget(scroll);
    // make_panel runs here, before this function returns, so a pointer it stores is ready as soon
    // as the caller has the dock.
    scroll->setWidget(make_panel(scroll->viewport()));
    return dock;
}

// Both height members start from the same reading, so the first refresh_screen_avail_h changes
// nothing unless the screen reports another height by then.
DocksController::DocksController(QMainWindow& frame, int screen_avail_h, SceneAccess& scene, StatusSink& status,
                                 LayerPanelController& layer_panel, GuideController& guide,
                                 DimensionSettingsController& dimension_settings,
                                 QMenu* const& panel_menu, QAction* const& symbol_check, const QTabBar* doc_tabs,
                                 const QTabBar* layout_tabs)
    : frame_(frame), scene_(scene), status_(status), layer_panel_(layer_panel), guide_(guide),
      dimension_settings_(dimension_settings), panel_menu_(panel_menu), symbol_check_(symbol_check),
      doc_tabs_(doc_tabs), layout_tabs_(layout_tabs), screen_avail_h_(screen_avail_h),
      screen_avail_h_read_(screen_avail_h) {}

void DocksController::register_commands(CommandTable& table) {
    using C = CommandId;
    table.add_run(C::fill_panel_menu, [this] { fill_panel_menu(); });
    table.add_run(C::sync_panel_actions, [this] { sync_panel_actions(); });
    table.add_run(C::restore_panels, [this] { restore_panels(); });
    // The wanted state the toggle command passes is ignored: toggle_symbol_panel decides from
    // whether the dock is hidden or floating.
    table.add_toggle(C::toggle_symbol_panel, [this](std::optional<bool>) { toggle_symbol_panel(); });
}

// Builds the left pair and the guide dock. The layer dock comes first because the symbol dock is
// split off below it, and arrange_left_docks comes last because it needs both. The right-hand tabs
// wait for attach_right_docks, which also needs the properties dock.
void DocksController::build_docks() {
    QMainWindow& w = frame_;
    layer_panel_.build_layer_dock();

    // The lambda sets symbol_panel_ while the dock is being made, which is why the lines below can
    // use it at once.
    symbol_dock_ = scrolled_panel_dock(&w, SYMBOL_TITLE, QStringLiteral("SymbolDock"), [this](QWidget* parent) {
        return symbol_panel_ = new SymbolLibraryPanel(parent);
    });
    symbol_panel_->set_scale_hint_provider([this] { return symbol_scale_hint(); });
    // placement_ is read on each call, not now, so it may be set after the docks are built. Until
    // then the panel gets a default context.
    symbol_panel_->set_context_provider(
        [this] { return placement_ ? placement_->placement_context() : PlacementContext{}; });
    symbol_panel_->ask_yes_no = [this](const QString& title, const QString& text) {
        // No is the default button, so pressing Enter at once never confirms.
        return QMessageBox::question(&frame_, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    };
    symbol_panel_->warn = [this](const QString& title, const QString& text) {
        QMessageBox::warning(&frame_, title, text);
    };
    w.addDockWidget(Qt::LeftDockWidgetArea, symbol_dock_);
    w.splitDockWidget(layer_panel_.dock(), symbol_dock_, Qt::Vertical);
    QObject::connect(symbol_panel_, &SymbolLibraryPanel::insert_requested, &receiver_,
                     [this](const QVariantMap& request) { on_symbol_insert_requested(request); });
    QObject::connect(symbol_panel_, &SymbolLibraryPanel::placement_changed, &receiver_,
                     [this](const QVariantMap& request) { on_symbol_placement_changed(request); });
    QObject::connect(symbol_panel_, &SymbolLibraryPanel::cancel_requested, &receiver_,
                     [this] { cancel_symbol_placement(); });
    QObject::connect(symbol_panel_, &SymbolLibraryPanel::presentation_requested, &receiver_,
                     [this] { toggle_symbol_presentation(); });
    QObject::connect(symbol_panel_, &SymbolLibraryPanel::popup_size_requested, &receiver_,
                     [this](bool expanded) { size_symbol_popup(expanded); });
    QObject::connect(symbol_panel_, &SymbolLibraryPanel::register_requested, &receiver_,
                     [this] { register_figure_from_selection(); });
    // Floating can change by dragging, by the title bar button or from code. Following the signal
    // keeps the panel's button, title and dock features right for all three.
    QObject::connect(symbol_dock_, &QDockWidget::topLevelChanged, &receiver_,
                     [this](bool floating) { sync_symbol_presentation(floating); });

    guide_.build_guide_dock();

    // The minimum widths stay below the 150 and 205 pixels asked for in the deferred resize, so
    // the user can still make both docks narrower than they start.
    layer_panel_.panel()->set_minimum_panel_width(110);
    guide_.panel()->setMinimumWidth(175);
    // The docks take their widths once the window has laid them out.
    QTimer::singleShot(0, &w, [this] {
        if (QDockWidget* guide_dock = guide_.dock(); layer_panel_.dock() && guide_dock)
            frame_.resizeDocks({layer_panel_.dock(), guide_dock}, {150, 205}, Qt::Horizontal);
    });
    // Qt puts the tabs of docks below them unless told otherwise; here they go on top in every
    // area.
    for (Qt::DockWidgetArea area :
         {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea, Qt::TopDockWidgetArea, Qt::BottomDockWidgetArea})
        w.setTabPosition(area, QTabWidget::North);
    layer_panel_.panel()->setMinimumHeight(60);
    guide_.panel()->setMinimumHeight(60);
    // No height is passed, so the one held from the constructor decides between tabs and a split.
    arrange_left_docks();
}

// Call after build_docks and once the properties dock exists: both are looked up here once, and a
// dock that is missing now gets no title bar syncing from these connections.
void DocksController::attach_right_docks() {
    QMainWindow& w = frame_;
    auto* properties = w.findChild<QDockWidget*>(QStringLiteral("PropertiesDock"));
    QDockWidget* guide_dock = guide_.dock();
    if (guide_dock && properties) {
        tabify_docks(guide_dock, properties);
        // Tabbing leaves open which of the two is in front; raising makes the guide the one shown.
        guide_dock->raise();
    }
    for (QDockWidget* dock : {guide_dock, properties, layer_panel_.dock(), symbol_dock_}) {
        if (!dock) continue;
        // Each of these signals can change whether a dock is tabbed, and so whether it needs its
        // title bar. They arrive while the toolkit is still rearranging, so the sync is queued
        // rather than run inside them.
        QObject::connect(dock, &QDockWidget::topLevelChanged, &receiver_, [this] { queue_dock_title_sync(); });
        QObject::connect(dock, &QDockWidget::dockLocationChanged, &receiver_, [this] { queue_dock_title_sync(); });
        QObject::connect(dock, &QDockWidget::visibilityChanged, &receiver_, [this] { queue_dock_title_sync(); });
    }
    QObject::connect(&w, &QMainWindow::tabifiedDockWidgetActivated, &receiver_, [this] { queue_dock_title_sync(); });
    sync_dock_title_bars();
}

// Looks the docks up by object name on every call, so one that is gone or not yet built simply
// drops out of the list. A floating dock is still a direct child of the window and is found too.
// The order here is the order of the panel menu.
std::vector<std::pair<QDockWidget*, QString>> DocksController::docks() const {
    std::vector<std::pair<QDockWidget*, QString>> out;
    const std::pair<QString, QString> named[] = {
        {QStringLiteral("LayerDock"), QStringLiteral("レイヤ")},
        {QStringLiteral("SymbolDock"), SYMBOL_TITLE},
        {QStringLiteral("GuideDock"), QStringLiteral("ガイド")},
        {QStringLiteral("PropertiesDock"), QStringLiteral("プロパティ")},
        {QStringLiteral("CommandDock"), QStringLiteral("コマンド")},
    };
    for (const auto& [object_name, label] : named)
        if (auto* dock = frame_.findChild<QDockWidget*>(object_name, Qt::FindDirectChildrenOnly))
            out.emplace_back(dock, label);
    return out;
}

// Returns true only when the pair ends up tabbed. False covers a finished split as well as nothing
// done, as when a dock is missing or floating, so it does not tell the caller that the docks were
// split.
bool DocksController::arrange_left_docks(std::optional<double> avail_h) {
    QMainWindow& w = frame_;
    QDockWidget* layer_dock = layer_panel_.dock();
    if (!layer_dock || !symbol_dock_) return false;
    const bool tab = left_docks_tabbed(avail_h.value_or(screen_avail_h_));
    if (tab) {
        // A floating dock makes tabify_docks fail; the title is then left as it is, since the pair
        // was not rearranged.
        if (!tabify_docks(layer_dock, symbol_dock_)) return false;
        layer_dock->raise();
    } else {
        if (layer_dock->isFloating() || symbol_dock_->isFloating()) return false;
        // Splitting from a dock that sits in a tab group would add the second dock to that group
        // as another tab. The symbol dock therefore leaves the layout and comes back before the
        // split, and show() is needed because removeDockWidget hides it.
        if (w.tabifiedDockWidgets(layer_dock).contains(symbol_dock_)) {
            w.removeDockWidget(symbol_dock_);
            w.addDockWidget(Qt::LeftDockWidgetArea, symbol_dock_);
            symbol_dock_->show();
        }
        w.splitDockWidget(layer_dock, symbol_dock_, Qt::Vertical);
        if (w.tabifiedDockWidgets(layer_dock).contains(symbol_dock_)) return false;
    }
    // The tab text follows the window title, so changing the title is what shortens the tab.
    symbol_dock_->setWindowTitle(tab ? SYMBOL_TAB_TITLE : SYMBOL_TITLE);
    queue_dock_title_sync();
    return tab;
}

// Puts `second` behind the same tab bar as `first` and answers whether they now share it. Floating
// docks are refused, and a pair already tabbed is left untouched, so repeated calls do not disturb
// the layout. Which one is in front is up to the caller, by raise().
bool DocksController::tabify_docks(QDockWidget* first, QDockWidget* second) {
    QMainWindow& w = frame_;
    if (!first || !second || first == second || first->isFloating() || second->isFloating()) return false;
    if (w.tabifiedDockWidgets(first).contains(second)) return true;
    // Out of the layout first: tabbing two docks that stand side by side in
    // one area of a shown window can leave the toolkit a second tab bar that
    // it deletes and later uses.
    w.removeDockWidget(second);
    {
        // The toolkit lays out a hidden window in full (every panel and
        // toolbar styled and measured) before it gives out a second tab bar,
        // only to take back tab bars left unused; a tab bar it then makes
        // anew instead is taken back when the window is first laid out.
        // Every window tabs its second pair while it is built and hidden.
        QLayout* layout = w.isVisible() ? nullptr : w.layout();
        // The earlier state is kept so that a layout someone else had disabled is not switched on
        // here.
        const bool enabled = layout && layout->isEnabled();
        if (enabled) layout->setEnabled(false);
        w.tabifyDockWidget(first, second);
        if (enabled) layout->setEnabled(true);
    }
    // removeDockWidget hid the dock, and a hidden dock gets no tab.
    second->show();
    return w.tabifiedDockWidgets(first).contains(second);
}

// Returns the one action of a dock, made on first use and kept under its object name, so refilling
// the menu adds no second action or connection. The QPointer turns null if the action is
// destroyed, and a new one is then made.
QAction* DocksController::panel_action(QDockWidget* dock, const QString& label) {
    if (!dock) return nullptr;
    const QString key = dock->objectName();
    QPointer<QAction>& action = panel_actions_[key];
    if (!action) {
        action = new QAction(&frame_);
        action->setCheckable(true);
        const QPointer<QDockWidget> target(dock);
        // triggered, not toggled: it fires when the user picks the action but not on setChecked,
        // so updating the check mark never shows or hides a dock. The dock is held by a QPointer,
        // and set_panel_visible ignores a null one.
        QObject::connect(action, &QAction::triggered, &receiver_,
                         [this, target](bool on) { set_panel_visible(target, on); });
        QObject::connect(dock, &QDockWidget::visibilityChanged, &receiver_, [this] { sync_panel_actions(); });
    }
    action->setText(label + QStringLiteral(" パネル"));
    const QSignalBlocker block(action);
    action->setChecked(!dock->isHidden());
    return action;
}

// Brings the check marks in line with the docks, which can also be shown or hidden without their
// actions. A dock behind another tab is not hidden and stays checked.
void DocksController::sync_panel_actions() {
    for (const auto& [key, action] : panel_actions_) {
        if (!action) continue;
        const auto* dock = frame_.findChild<QDockWidget*>(key, Qt::FindDirectChildrenOnly);
        if (!dock) continue;
        const QSignalBlocker block(action.data());
        action->setChecked(!dock->isHidden());
    }
    if (QAction* symbol_check = symbol_check_; symbol_check && symbol_dock_) {
        const QSignalBlocker block(symbol_check);
        symbol_check->setChecked(!symbol_dock_->isHidden());
    }
}

void DocksController::set_panel_visible(QDockWidget* dock, bool visible) {
    if (!dock) return;
    if (visible) {
        dock->show();
        // show() alone may leave a tabbed dock behind its neighbour; raise() brings its tab to the
        // front.
        dock->raise();
    } else {
        // The window's focus widget, even while another window is active.
        QWidget* focused = frame_.focusWidget();
        // Must be read before hide(), which takes the focus away from the widgets inside the dock.
        // The canvas gets the keyboard only if the dock had it, so hiding a panel does not pull
        // the focus out of another one.
        const bool had_focus = focused && (focused == dock || dock->isAncestorOf(focused));
        dock->hide();
        if (had_focus) scene_.canvas().setFocus(Qt::OtherFocusReason);
    }
    sync_panel_actions();
    queue_dock_title_sync();
}

// True only for a dock that is open but covered by another tab. Hidden, floating and untabbed
// docks all answer false.
bool DocksController::panel_is_behind_tab(QDockWidget* dock) const {
    if (!dock || dock->isHidden() || dock->isFloating()) return false;
    if (!tabbed_with_shown(frame_, dock)) return false;
    // The window moves the docks behind the current tab out of its own area.
    // The dock's visible region tells nothing here: a dock in front has none
    // either once its panel (opaque under the window's sheet) covers it.
    return !dock->isVisible() || !frame_.rect().intersects(dock->geometry());
}

void DocksController::fill_panel_menu() {
    QMenu* menu = panel_menu_;
    if (!menu) return;
    // clear() deletes the actions the menu itself owns, such as the restore entry made below, but
    // the panel actions belong to the window and survive to be added again.
    menu->clear();
    for (const auto& [dock, label] : docks()) menu->addAction(panel_action(dock, label));
    menu->addSeparator();
    QAction* restore = menu->addAction(QStringLiteral("すべて表示して初期配置に戻す"));
    QObject::connect(restore, &QAction::triggered, &receiver_, [this] { restore_panels(); });
}

// The hook, when set, replaces the real screen. A result of 0 means that the height is unknown.
int DocksController::screen_avail_h_now() const {
    if (screen_avail_h_hook) return screen_avail_h_hook();
    const QScreen* present = frame_.screen();
    if (!present) present = QGuiApplication::primaryScreen();
    if (!present) return 0;
    const QRect avail = present->availableGeometry();
    return avail.isValid() ? avail.height() : 0;
}

int DocksController::refresh_screen_avail_h() {
    const int now = screen_avail_h_now();
    // The new reading is compared with the last reading. An unknown height of 0 changes nothing,
    // so the last good value stays in use.
    if (now > 0 && now != screen_avail_h_read_) screen_avail_h_ = screen_avail_h_read_ = now;
    return screen_avail_h_;
}

// A shown window taller than its screen's work area counts with its own height. With 800 available
// and a window 900 high, the result is max(800, 940) = 940 and the docks are split; a window 700
// high gives max(800, 740) = 800 and they are tabbed.
int DocksController::left_docks_avail_h() {
    int height = refresh_screen_avail_h();
    if (frame_.isVisible() && !frame_.isMinimized())
        height = std::max(height, frame_.height() + LEFT_DOCKS_WINDOW_MARGIN);
    return height;
}

// First every dock is docked, placed and shown, then the right pair is tabbed and the left pair
// arranged. That order matters because tabify_docks and arrange_left_docks refuse floating docks.
void DocksController::restore_panels() {
    QMainWindow& w = frame_;
    const std::pair<QString, Qt::DockWidgetArea> places[] = {
        {QStringLiteral("LayerDock"), Qt::LeftDockWidgetArea},   {QStringLiteral("SymbolDock"), Qt::LeftDockWidgetArea},
        {QStringLiteral("GuideDock"), Qt::RightDockWidgetArea},  {QStringLiteral("PropertiesDock"), Qt::RightDockWidgetArea},
        {QStringLiteral("CommandDock"), Qt::BottomDockWidgetArea},
    };
    for (const auto& [object_name, area] : places) {
        auto* dock = w.findChild<QDockWidget*>(object_name, Qt::FindDirectChildrenOnly);
        if (!dock) continue;
        dock->setFloating(false);
        w.addDockWidget(area, dock);
        dock->show();
        dock->raise();
    }
    auto* properties = w.findChild<QDockWidget*>(QStringLiteral("PropertiesDock"), Qt::FindDirectChildrenOnly);
    if (QDockWidget* guide_dock = guide_.dock(); guide_dock && properties) {
        tabify_docks(guide_dock, properties);
        guide_dock->raise();
    }
    arrange_left_docks(left_docks_avail_h());
    // arrange_left_docks has queued a sync already, but this one gives the title bars their final
    // state before control returns to the event loop.
    sync_dock_title_bars();
    sync_panel_actions();
    status_.show_status(QStringLiteral("パネルを初期配置に戻しました (表示→パネル で個別に切替)"), 3000);
}

// Tabbed docks lose their title bar and all others get it back. Running it again without a change
// in the docks does nothing, so several queued calls do no harm.
void DocksController::sync_dock_title_bars() {
    if (dock_title_syncing_) return;
    dock_title_syncing_ = true;
    QMainWindow& w = frame_;
    // The toolkit's own signals during the sync start no second one, and the
    // mark goes whatever happens below.
    struct EndSync {
        bool& running;
        ~EndSync() { running = false; }
    } end_sync{dock_title_syncing_};
    auto* properties = w.findChild<QDockWidget*>(QStringLiteral("PropertiesDock"), Qt::FindDirectChildrenOnly);
    for (QDockWidget* dock : {guide_.dock(), properties, layer_panel_.dock(), symbol_dock_}) {
        if (!dock) continue;
        const bool tabbed = !dock->isFloating() && tabbed_with_shown(w, dock);
        QWidget* title = dock->titleBarWidget();
        if (tabbed && !title) {
            // The tab already names the panel, and the panel shows its own title.
            auto* empty = new QWidget(dock);
            empty->setProperty(HIDDEN_TITLE_MARK, true);
            // An empty widget is needed because a null title bar widget means the standard bar,
            // not none.
            dock->setTitleBarWidget(empty);
        } else if (!tabbed && title && title->property(HIDDEN_TITLE_MARK).toBool()) {
            // The standard title bar is what the user grabs to move or dock again.
            dock->setTitleBarWidget(nullptr);
            // Qt removes a replaced title bar widget without deleting it. Deleting it later rather
            // than now keeps it alive for any event still under way.
            title->deleteLater();
        }
    }

    // The toolkit makes a tab bar per tabbed dock group; each is connected once.
    const QList<QTabBar*> bars = w.findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly);
    // Each bar is held by a QPointer because the toolkit deletes and remakes these bars as groups
    // change. The mark lives on the bar itself, so a new bar gets its own connection.
    for (const QPointer<QTabBar> bar : bars) {
        if (!bar || bar == doc_tabs_ || bar == layout_tabs_ || bar->property(SYMBOL_CLICK_MARK).toBool()) continue;
        QObject::connect(bar, &QTabBar::tabBarClicked, &receiver_, [this, bar](int index) { symbol_tab_clicked(bar, index); });
        bar->setProperty(SYMBOL_CLICK_MARK, true);
    }
}

// Waits for the event loop, when the dock change that asked for it is over. With receiver_ as
// context, a call still waiting is dropped once receiver_ is destroyed.
void DocksController::queue_dock_title_sync() {
    QTimer::singleShot(0, &receiver_, [this] { sync_dock_title_bars(); });
}

// The symbol library's side: its presentation here, the placement in SymbolPlacement.
std::optional<double> DocksController::symbol_scale_hint() const {
    return dimension_settings_.symbol_scale_hint();
}

void DocksController::update_symbol_scale_hint() {
    if (symbol_panel_) symbol_panel_->update_scale_hint();
}
// This and the next two pass the panel's signals on to the placement; with none set, the request
// is dropped.
void DocksController::on_symbol_insert_requested(const QVariantMap& request) {
    if (placement_) placement_->on_symbol_insert_requested(request);
}
void DocksController::on_symbol_placement_changed(const QVariantMap& request) {
    if (placement_) placement_->on_symbol_placement_changed(request);
}
void DocksController::cancel_symbol_placement() {
    if (placement_) placement_->cancel_symbol_placement();
}
void DocksController::register_figure_from_selection() {
    if (register_figure) register_figure();
}

// Always ends with the library floating, even if it was docked. The default size is applied only
// on the change to floating, so a popup the user has resized keeps its size when it is called up
// again.
void DocksController::show_symbol_panel() {
    if (!symbol_dock_) return;
    if (!symbol_dock_->isFloating()) {
        symbol_dock_->setFloating(true);
        size_symbol_popup(false);
    }
    symbol_dock_->show();
    symbol_dock_->raise();
    // The popup is a window of its own and must be active before the search field can take typing.
    symbol_dock_->activateWindow();
    if (symbol_panel_) symbol_panel_->search_field()->setFocus(Qt::OtherFocusReason);
    sync_panel_actions();
}

// A docked library counts as not yet open, so the first call pops it out and the next one hides
// it. It stays floating while hidden.
void DocksController::toggle_symbol_panel() {
    if (!symbol_dock_) return;
    if (symbol_dock_->isHidden() || !symbol_dock_->isFloating()) {
        show_symbol_panel();
    } else {
        set_panel_visible(symbol_dock_, false);
    }
}

void DocksController::toggle_symbol_presentation() {
    if (!symbol_dock_) return;
    if (symbol_dock_->isFloating()) {
        // Emits topLevelChanged, so sync_symbol_presentation updates the button and title before
        // the dock is placed under the layers.
        symbol_dock_->setFloating(false);
        frame_.addDockWidget(Qt::LeftDockWidgetArea, symbol_dock_);
        if (layer_panel_.dock()) frame_.splitDockWidget(layer_panel_.dock(), symbol_dock_, Qt::Vertical);
        symbol_dock_->show();
    } else {
        show_symbol_panel();
    }
}

// On a work area of 1366 by 728 at the origin, the small popup is 480 wide and min(820, 728 - 64)
// = 664 high. With the window's corner point at y 80, the lowest allowed top is 727 - 664 - 32 =
// 31, so it moves up to 31. The outer max keeps the left and top edges on the screen even when the
// popup does not fit.
void DocksController::size_symbol_popup(bool expanded) {
    if (!symbol_dock_) return;
    const QScreen* screen = frame_.screen() ? frame_.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect avail = screen->availableGeometry();
    const int w = std::min(expanded ? 680 : 480, avail.width() - 32);
    const int h = std::min(expanded ? 1000 : 820, avail.height() - 64);
    const QPoint corner = frame_.mapToGlobal(QPoint(24, 80));
    const int x = std::max(avail.left(), std::min(corner.x(), avail.right() - w));
    const int y = std::max(avail.top(), std::min(corner.y(), avail.bottom() - h - 32));
    symbol_dock_->setGeometry(x, y, w, h);
}

void DocksController::sync_symbol_presentation(bool floating) {
    if (!symbol_dock_ || !symbol_panel_) return;
    symbol_panel_->popup_size_row()->setVisible(floating);
    symbol_panel_->presentation_button()->setText(floating ? QStringLiteral("レイヤ下へ収納")
                                                           : QStringLiteral("大きく開く"));
    symbol_dock_->setWindowTitle(SYMBOL_TITLE);
    QDockWidget::DockWidgetFeatures features = QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable;
    // Only the popup can be closed from its title bar; docked, the library is hidden through its
    // panel action like the other docks.
    if (floating) features |= QDockWidget::DockWidgetClosable;
    symbol_dock_->setFeatures(features);
}

// Clicking the library's tab opens it as a popup. The tab is recognised by its text, which equals
// the dock's current title whether long or short; a click beside the tabs has index -1 and an
// empty text, which does not match.
void DocksController::symbol_tab_clicked(const QTabBar* bar, int index) {
    if (!bar || !symbol_dock_ || !frame_.isVisible() || symbol_dock_->isFloating()) return;
    if (bar->tabText(index) != symbol_dock_->windowTitle()) return;
    // Popping the dock out changes the tab bar that is still handling this click, so it waits
    // until the click is done.
    QTimer::singleShot(0, &receiver_, [this] { show_symbol_panel(); });
}

} // namespace pelmio
