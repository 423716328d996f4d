// The docks around the canvas: which exist and where they start, the left
// pair tabbed on short screens, one checkable panel action per dock, putting
// every dock back, and the title bars of tabbed docks. Docks the toolkit has
// already destroyed are skipped, never touched.
#include <QAction>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

#include "app/docks/docks.h"
#include "app/docks/symbol_library_stand_in.h"
#include "app/guide/guide_controller.h"
#include "app/guide/guide_panel.h"
#include "app/layers/layer_panel.h"
#include "app/layers/layer_panel_controller.h"
#include "app/main_window.h"
#include "app/status_bar.h"

namespace pelmio {
namespace {

/// Marks the empty title bar a tabbed dock gets, so only that one is taken back.
const char* const HIDDEN_TITLE_MARK = "pelmio_hidden_title";
/// Set on a dock-area tab bar once its clicks reach the symbol library's tab handler.
const char* const SYMBOL_CLICK_MARK = "pelmio_symbol_click";

// The long title serves while the dock is stacked, the short one while it is a tab beside the
// layer dock.
const QString SYMBOL_TITLE = QStringLiteral("図形ライブラリ");
const QString SYMBOL_TAB_TITLE = QStringLiteral("図形");

/// Whether a shown, docked dock shares its place with another shown, docked one.
bool tabbed_with_shown(const QMainWindow& window, QDockWidget* dock) {
    // A tab partner that is hidden or floating does not count: with it out of the way the dock
    // stands alone and needs its own title bar.
    for (QDockWidget* other : window.tabifiedDockWidgets(dock))
        if (other && !other->isHidden() && !other->isFloating()) return true;
    return false;
}

} // namespace

// Anything not finite or beyond the int range is answered with false before the cast, because
// converting such a double to int is undefined. The fraction is cut off, so half a pixel under the
// limit still tabs. Zero, which stands for an unknown height, and negative heights mean stacked.
bool left_docks_tabbed(double avail_h) {
    if (!std::isfinite(avail_h) || std::abs(avail_h) > std::numeric_limits<int>::max()) return false;
    const int height = static_cast<int>(avail_h);
    return height > 0 && height < LEFT_DOCKS_TAB_BELOW_H;
}

// Puts the content in a scroll area so that a tall panel scrolls instead of forcing its height on
// the dock. The scroll area takes over the content, the dock the scroll area and the window the
// dock. The object name must be unique, since the docks are looked up by it later. The features
// leave out closing, so the title bar offers only moving and floating.
QDockWidget* scrolled_panel_dock(QMainWindow* window, const QString& title, const QString& object_name,
                                 QWidget* content) {
    auto* scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumHeight(60);
    scroll->setWidget(content);
    auto* dock = new QDockWidget(title, window);
    dock->setObjectName(object_name);
    dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    dock->setWidget(scroll);
    return dock;
}

// Builds in a fixed order: the layer dock has to stand before the symbol dock can be split off
// below it, and the guide dock has to exist before its panel gets its sizes. The left pair is
// arranged last, once both of its docks are there.
void MainWindow::_build_docks() {
    layer_panel().build_layer_dock();

    _symbol_panel = new SymbolLibraryPanel();
    // The panel has already written its scale line in its constructor, before this provider was
    // set, so the window's hint shows only from the next update_scale_hint on.
    _symbol_panel->set_scale_hint_provider([this] { return _symbol_scale_hint(); });
    _symbol_dock = scrolled_panel_dock(this, SYMBOL_TITLE, QStringLiteral("SymbolDock"), _symbol_panel);
    addDockWidget(Qt::LeftDockWidgetArea, _symbol_dock);
    splitDockWidget(layer_panel().dock(), _symbol_dock, Qt::Vertical);
    connect(_symbol_panel, &SymbolLibraryPanel::insert_requested, this, &MainWindow::_on_symbol_insert_requested);
    connect(_symbol_panel, &SymbolLibraryPanel::placement_changed, this, &MainWindow::_on_symbol_placement_changed);
    connect(_symbol_panel, &SymbolLibraryPanel::cancel_requested, this, &MainWindow::_cancel_symbol_placement);
    connect(_symbol_panel, &SymbolLibraryPanel::presentation_requested, this,
            &MainWindow::_toggle_symbol_presentation);
    connect(_symbol_panel, &SymbolLibraryPanel::popup_size_requested, this, &MainWindow::_size_symbol_popup);
    connect(_symbol_panel, &SymbolLibraryPanel::register_requested, this,
            &MainWindow::_register_figure_from_selection);
    connect(_symbol_dock, &QDockWidget::topLevelChanged, this, &MainWindow::_sync_symbol_presentation);

    guide().build_guide_dock();

    // These minimum widths lie below the starting widths of 150 and 205 asked for next, so they do
    // not stand in their way.
    layer_panel().panel()->set_minimum_panel_width(110);
    guide().panel()->setMinimumWidth(175);
    // The docks take their widths once the window has laid them out.
    QTimer::singleShot(0, this, [this] {
        // The docks are fetched when the timer fires instead of being captured now, and if either
        // is missing nothing is resized.
        QDockWidget* layer_dock = layer_panel().dock();
        if (QDockWidget* guide_dock = guide().dock(); layer_dock && guide_dock)
            resizeDocks({layer_dock, guide_dock}, {150, 205}, Qt::Horizontal);
    });
    // The toolkit puts dock tabs at the bottom by default. At the top they take the place of the
    // title bars that _sync_dock_title_bars hides.
    for (Qt::DockWidgetArea area :
         {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea, Qt::TopDockWidgetArea, Qt::BottomDockWidgetArea})
        setTabPosition(area, QTabWidget::North);
    layer_panel().panel()->setMinimumHeight(60);
    guide().panel()->setMinimumHeight(60);
    _arrange_left_docks();
}

// Call it once, after the guide and properties docks are built: a missing dock is skipped and not
// picked up later, and a second call would connect every signal again.
void MainWindow::_attach_right_docks() {
    auto* properties = findChild<QDockWidget*>(QStringLiteral("PropertiesDock"));
    QDockWidget* guide_dock = guide().dock();
    if (guide_dock && properties) {
        // Tabbing takes the properties dock out and puts it back as a shown tab, so the guide is
        // raised afterwards to be the one in front.
        _tabify_docks(guide_dock, properties);
        guide_dock->raise();
    }
    for (QDockWidget* dock : {guide_dock, properties, layer_panel().dock(), _symbol_dock}) {
        if (!dock) continue;
        // These signals can arrive while the toolkit is still rearranging docks, so they only
        // queue a sync. The direct call at the end sets the title bars for the start.
        connect(dock, &QDockWidget::topLevelChanged, this, [this] { _queue_dock_title_sync(); });
        connect(dock, &QDockWidget::dockLocationChanged, this, [this] { _queue_dock_title_sync(); });
        connect(dock, &QDockWidget::visibilityChanged, this, [this] { _queue_dock_title_sync(); });
    }
    connect(this, &QMainWindow::tabifiedDockWidgetActivated, this, [this] { _queue_dock_title_sync(); });
    _sync_dock_title_bars();
}

// Looks the docks up by object name on each call, so one that is not built yet or already
// destroyed just drops out of the list. A floating dock is still a child of the window and is
// found too. The order of the table is the order in the panel menu.
std::vector<std::pair<QDockWidget*, QString>> MainWindow::_docks() const {
    std::vector<std::pair<QDockWidget*, QString>> out;
    const std::pair<QString, QString> named[] = {
        {QStringLiteral("LayerDock"), QStringLiteral("レイヤ")},
        {QStringLiteral("SymbolDock"), SYMBOL_TITLE},
        {QStringLiteral("GuideDock"), QStringLiteral("ガイド")},
        {QStringLiteral("PropertiesDock"), QStringLiteral("プロパティ")},
        {QStringLiteral("CommandDock"), QStringLiteral("コマンド")},
    };
    for (const auto& [object_name, label] : named)
        if (auto* dock = findChild<QDockWidget*>(object_name, Qt::FindDirectChildrenOnly)) out.emplace_back(dock, label);
    return out;
}

// False covers two cases, stacked and failed, so the result only tells whether the docks are
// tabbed now. The early returns come before the title change and leave the old title standing.
bool MainWindow::_arrange_left_docks(std::optional<double> avail_h) {
    QDockWidget* layer_dock = layer_panel().dock();
    if (!layer_dock || !_symbol_dock) return false;
    const bool tab = left_docks_tabbed(avail_h.value_or(_screen_avail_h));
    if (tab) {
        if (!_tabify_docks(layer_dock, _symbol_dock)) return false;
        layer_dock->raise();
    } else {
        if (layer_dock->isFloating() || _symbol_dock->isFloating()) return false;
        // Splitting beside a dock that is in a tab group would only add another tab, so the symbol
        // dock first leaves the group and goes back into the area by itself. Taking it out hides
        // it, hence the show.
        if (tabifiedDockWidgets(layer_dock).contains(_symbol_dock)) {
            removeDockWidget(_symbol_dock);
            addDockWidget(Qt::LeftDockWidgetArea, _symbol_dock);
            _symbol_dock->show();
        }
        splitDockWidget(layer_dock, _symbol_dock, Qt::Vertical);
        // The layer dock may still share tabs with some third dock. The split then made the symbol
        // dock a tab there, and the pair is not stacked after all.
        if (tabifiedDockWidgets(layer_dock).contains(_symbol_dock)) return false;
    }
    // The tab takes its text from the window title, and the short title keeps the tab narrow.
    _symbol_dock->setWindowTitle(tab ? SYMBOL_TAB_TITLE : SYMBOL_TITLE);
    _queue_dock_title_sync();
    return tab;
}

bool MainWindow::_tabify_docks(QDockWidget* first, QDockWidget* second) {
    if (!first || !second || first == second || first->isFloating() || second->isFloating()) return false;
    // Docks already tabbed together are not moved, so the order of the tabs and the one in front
    // stay as they are.
    if (tabifiedDockWidgets(first).contains(second)) return true;
    // Out of the layout first: tabbing two docks that stand side by side in
    // one area of a shown window can leave the toolkit a second tab bar that
    // it deletes and later uses.
    removeDockWidget(second);
    tabifyDockWidget(first, second);
    // Removing the dock from the layout hid it. As a result a dock that was hidden before the call
    // is shown after it.
    second->show();
    return tabifiedDockWidgets(first).contains(second);
}

// Keeps one action per dock object name. The map holds it weakly, so an action destroyed elsewhere
// reads as null and is made anew. The connections are made only together with the action, so
// refilling the menu does not add more of them; the text and the check are set on every call.
QAction* MainWindow::_panel_action(QDockWidget* dock, const QString& label) {
    if (!dock) return nullptr;
    const QString key = dock->objectName();
    QPointer<QAction>& action = _panel_actions[key];
    if (!action) {
        action = new QAction(this);
        action->setCheckable(true);
        // Held weakly, so an action that outlives its dock passes null, which _set_panel_visible
        // ignores.
        const QPointer<QDockWidget> target(dock);
        // Setting the check from code does not emit triggered, so a sync of the checks can never
        // show or hide a dock.
        connect(action, &QAction::triggered, this, [this, target](bool on) { _set_panel_visible(target, on); });
        connect(dock, &QDockWidget::visibilityChanged, this, [this] { _sync_panel_actions(); });
    }
    action->setText(label + QStringLiteral(" パネル"));
    const QSignalBlocker block(action);
    // Goes by isHidden and not isVisible, because before the window itself is shown no dock is
    // visible although none of them need be hidden.
    action->setChecked(!dock->isHidden());
    return action;
}

void MainWindow::_sync_panel_actions() {
    for (const auto& [key, action] : _panel_actions) {
        if (!action) continue;
        // The dock is looked up again by its name, so no pointer to a destroyed one is used;
        // without a dock the action keeps its last check.
        const auto* dock = findChild<QDockWidget*>(key, Qt::FindDirectChildrenOnly);
        if (!dock) continue;
        const QSignalBlocker block(action.data());
        action->setChecked(!dock->isHidden());
    }
    // The symbol library's check in the other menu is an action of its own outside the map, so it
    // is set separately.
    if (_act_symbol_panel && _symbol_dock) {
        const QSignalBlocker block(_act_symbol_panel);
        _act_symbol_panel->setChecked(!_symbol_dock->isHidden());
    }
}

void MainWindow::_set_panel_visible(QDockWidget* dock, bool visible) {
    if (!dock) return;
    if (visible) {
        dock->show();
        dock->raise();
    } else {
        // The window's focus widget, even while another window is active.
        QWidget* focused = focusWidget();
        // Has to be worked out before the dock is hidden, since hiding moves the focus elsewhere
        // and the answer would be lost.
        const bool had_focus = focused && (focused == dock || dock->isAncestorOf(focused));
        dock->hide();
        if (had_focus && viewport) viewport->setFocus(Qt::OtherFocusReason);
    }
    // A click has already flipped the action's check, so the sync sets it to what the dock really
    // does now.
    _sync_panel_actions();
    _queue_dock_title_sync();
}

// An empty visible region alone is not enough, because a dock also has one while the whole window
// is out of sight. Only with a shown tab partner does it mean that another tab covers the dock.
bool MainWindow::_panel_is_behind_tab(QDockWidget* dock) const {
    if (!dock || dock->isHidden() || dock->isFloating()) return false;
    return tabbed_with_shown(*this, dock) && dock->visibleRegion().isEmpty();
}

void MainWindow::_fill_panel_menu() {
    if (!_panel_menu) return;
    // Clearing deletes what the menu itself owns, the separator and the restore action. The panel
    // actions belong to the window and survive, so _panel_action hands out the same ones again.
    _panel_menu->clear();
    for (const auto& [dock, label] : _docks()) _panel_menu->addAction(_panel_action(dock, label));
    _panel_menu->addSeparator();
    QAction* restore = _panel_menu->addAction(QStringLiteral("すべて表示して初期配置に戻す"));
    connect(restore, &QAction::triggered, this, [this] { _restore_panels(); });
}

// Asks in turn the hook, the window's own screen and the primary screen; 0 stands for no usable
// answer.
int MainWindow::_screen_avail_h_now() const {
    if (screen_avail_h_hook) return screen_avail_h_hook();
    const QScreen* present = screen();
    if (!present) present = QGuiApplication::primaryScreen();
    if (!present) return 0;
    const QRect avail = present->availableGeometry();
    return avail.isValid() ? avail.height() : 0;
}

int MainWindow::_refresh_screen_avail_h() {
    const int now = _screen_avail_h_now();
    // Only a reading that differs from the last one replaces the remembered height. If 700 is
    // remembered while the last reading was 1040, reading 1040 again keeps 700, but reading 900
    // sets both to 900. A failed reading of 0 changes nothing.
    if (now > 0 && now != _screen_avail_h_read) _screen_avail_h = _screen_avail_h_read = now;
    return _screen_avail_h;
}

int MainWindow::_left_docks_avail_h() {
    int height = _refresh_screen_avail_h();
    // A window that is on show proves that at least its own height is available. With a reading of
    // 700 and a window 800 high, the result is 800 plus the margin.
    if (isVisible() && !isMinimized()) height = std::max(height, this->height() + LEFT_DOCKS_WINDOW_MARGIN);
    return height;
}

// Works in two rounds: first every dock goes back to its area and is shown, then the right and
// left pairs are put together. The pairs must wait, because _tabify_docks and _arrange_left_docks
// need both docks docked.
void MainWindow::_restore_panels() {
    const std::pair<QString, Qt::DockWidgetArea> places[] = {
        {QStringLiteral("LayerDock"), Qt::LeftDockWidgetArea},   {QStringLiteral("SymbolDock"), Qt::LeftDockWidgetArea},
        {QStringLiteral("GuideDock"), Qt::RightDockWidgetArea},  {QStringLiteral("PropertiesDock"), Qt::RightDockWidgetArea},
        {QStringLiteral("CommandDock"), Qt::BottomDockWidgetArea},
    };
    for (const auto& [object_name, area] : places) {
        auto* dock = findChild<QDockWidget*>(object_name, Qt::FindDirectChildrenOnly);
        if (!dock) continue;
        dock->setFloating(false);
        addDockWidget(area, dock);
        dock->show();
        dock->raise();
    }
    auto* properties = findChild<QDockWidget*>(QStringLiteral("PropertiesDock"), Qt::FindDirectChildrenOnly);
    if (QDockWidget* guide_dock = guide().dock(); guide_dock && properties) {
        _tabify_docks(guide_dock, properties);
        guide_dock->raise();
    }
    _arrange_left_docks(_left_docks_avail_h());
    // This sync sets the title bars at once; the ones queued along the way run after the layout
    // has settled.
    _sync_dock_title_bars();
    _sync_panel_actions();
    status->showMessage(QStringLiteral("パネルを初期配置に戻しました (表示→パネル で個別に切替)"), 3000);
}

void MainWindow::_sync_dock_title_bars() {
    if (_dock_title_syncing) return;
    _dock_title_syncing = true;
    // The toolkit's own signals during the sync start no second one, and the
    // mark goes whatever happens below.
    struct EndSync {
        bool& running;
        ~EndSync() { running = false; }
    } end_sync{_dock_title_syncing};
    auto* properties = findChild<QDockWidget*>(QStringLiteral("PropertiesDock"), Qt::FindDirectChildrenOnly);
    // Only a dock without a title bar widget gets the empty one, and only a widget with the mark
    // is taken away again. A title bar set by other code is therefore left alone in both
    // directions.
    for (QDockWidget* dock : {guide().dock(), properties, layer_panel().dock(), _symbol_dock}) {
        if (!dock) continue;
        const bool tabbed = !dock->isFloating() && tabbed_with_shown(*this, dock);
        QWidget* title = dock->titleBarWidget();
        if (tabbed && !title) {
            // The tab already names the panel, and the panel shows its own title.
            auto* empty = new QWidget(dock);
            empty->setProperty(HIDDEN_TITLE_MARK, true);
            dock->setTitleBarWidget(empty);
        } else if (!tabbed && title && title->property(HIDDEN_TITLE_MARK).toBool()) {
            // The standard title bar is what the user grabs to move or dock again.
            dock->setTitleBarWidget(nullptr);
            title->deleteLater();
        }
    }

    // The toolkit makes a tab bar per tabbed dock group; each is connected once.
    const QList<QTabBar*> bars = findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly);
    for (const QPointer<QTabBar> bar : bars) {
        // The document and layout tab bars belong to the window too, so they are told apart by
        // pointer. The mark sits on the bar itself, so a bar the toolkit makes later has none and
        // is connected by the next sync.
        if (!bar || bar == _doc_tabs || bar == _layout_tabs || bar->property(SYMBOL_CLICK_MARK).toBool()) continue;
        connect(bar, &QTabBar::tabBarClicked, this, &MainWindow::_symbol_tab_clicked);
        bar->setProperty(SYMBOL_CLICK_MARK, true);
    }
}

void MainWindow::_queue_dock_title_sync() {
    // A zero timer fires when control is back in the event loop. Several queued syncs do no harm,
    // since a later one finds the title bars already right. With the window as context, a call
    // still waiting ends with it.
    QTimer::singleShot(0, this, [this] { _sync_dock_title_bars(); });
}

// The symbol library's side, until the library is built.
QString MainWindow::_symbol_scale_hint() const { return {}; }
void MainWindow::_on_symbol_insert_requested(const QVariantMap&) {}
void MainWindow::_on_symbol_placement_changed(const QVariantMap&) {}
void MainWindow::_cancel_symbol_placement() {}
void MainWindow::_toggle_symbol_presentation() {}
void MainWindow::_size_symbol_popup(bool) {}
void MainWindow::_register_figure_from_selection() {}
void MainWindow::_sync_symbol_presentation(bool) {}
void MainWindow::_symbol_tab_clicked(int) {}

} // namespace pelmio
