// The size of the grouped toolbars: the fixed modes of the View menu and the
// automatic mode, which measures each row with the real widgets once per
// configuration and follows the window as it is resized.
#include <QAction>
#include <QLayout>
#include <QResizeEvent>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/main_window.h"
#include "app/status_bar.h"
#include "app/toolbars/tool_group.h"
#include "app/toolbars/toolbar_size.h"
#include "core/base/log.h"
#include "core/base/settings.h"

namespace pelmio {

namespace {

// Rounding to whole hundredths makes a double usable as a map key: 1.25 and 1.2499999 both become
// 125, so float noise cannot cause a second measurement.
int hundredths(double value) { return static_cast<int>(std::lround(value * 100.0)); }

/// Switches screen updates of the bars off for its lifetime, so that the
/// sizes tried while measuring are never painted.
class UpdatesOff {
public:
    // Keeps its own copy of the list, so the destructor treats the same bars even if the rows
    // change meanwhile.
    explicit UpdatesOff(std::vector<QToolBar*> bars) : bars_(std::move(bars)) {
        for (QToolBar* bar : bars_) bar->setUpdatesEnabled(false);
    }
    // Updates are switched on without regard to their earlier state, so two guards over the same
    // bar must follow one another, not nest.
    ~UpdatesOff() {
        for (QToolBar* bar : bars_) bar->setUpdatesEnabled(true);
    }
    // A copy would switch the updates back on when the first of the two is destroyed.
    UpdatesOff(const UpdatesOff&) = delete;
    UpdatesOff& operator=(const UpdatesOff&) = delete;

private:
    std::vector<QToolBar*> bars_;
};

std::vector<QToolBar*> flat(const std::vector<std::vector<QToolBar*>>& rows) {
    std::vector<QToolBar*> out;
    for (const auto& row : rows) out.insert(out.end(), row.begin(), row.end());
    return out;
}

}  // namespace

// Works from the settings and the hidden keys, not from what is visible at the moment, so the
// result is right even before the layout has been applied. A key found in neither the pairs nor
// the singles, such as a bar that was not built, is skipped.
std::vector<std::vector<QToolBar*>> MainWindow::_toolbar_rows() const {
    std::vector<std::vector<QToolBar*>> rows;
    for (const QStringList& keys : _TOOLBAR_ROWS) {
        std::vector<QToolBar*> row;
        for (const QString& key : keys) {
            if (_toolbar_user_hidden.contains(key)) continue;
            const auto pair = std::find_if(_toolbar_pairs.begin(), _toolbar_pairs.end(),
                                           [&key](const auto& entry) { return entry.first == key; });
            if (pair != _toolbar_pairs.end()) {
                // Only the form in use counts; a single bar below stands in the row in both forms.
                row.push_back(_toolbar_grouped ? pair->second.second : pair->second.first);
            } else if (const auto single = _toolbar_singles.find(key); single != _toolbar_singles.end()) {
                row.push_back(single->second);
            }
        }
        // Rows without a bar are dropped because the needed height is the number of rows times the
        // row height.
        if (!row.empty()) rows.push_back(std::move(row));
    }
    return rows;
}

int MainWindow::_toolbar_need_h(double scale) const {
    return static_cast<int>(_toolbar_rows().size()) * _ToolbarMetrics(scale).row_height();
}

MainWindow::ToolbarNeedKey MainWindow::_toolbar_need_key() const {
    // The order in which a QSet is walked is unspecified; without the sort the same hidden keys
    // could give different cache keys.
    QStringList hidden(_toolbar_user_hidden.begin(), _toolbar_user_hidden.end());
    hidden.sort();
    // Icons arrive after the buttons are made and widen them, so widths measured before that must
    // not be reused.
    int with_icon = 0;
    for (const _ToolGroup* group : _tool_groups)
        for (const _GroupButton* button : group->buttons())
            if (!button->icon().isNull()) ++with_icon;
    const double ratio = devicePixelRatioF();
    // A ratio that is zero, negative or not finite counts as 100; a ratio of 1.5 gives 150.
    const int ratio_key = std::isfinite(ratio) && ratio > 0.0 ? hundredths(ratio) : 100;
    return {_toolbar_show_text, _toolbar_grouped, hidden, with_icon, ratio_key, font().key()};
}

// On a cache miss the metrics of the asked scale are put on the real widgets, the size hints of
// each row are added up and the largest sum is kept. Rows of 300 + 500 and of 700 give 800.
int MainWindow::_toolbar_need_w(double scale) {
    std::map<int, int>& widths = _toolbar_need_cache[_toolbar_need_key()];
    const int scale_key = hundredths(scale);
    if (const auto it = widths.find(scale_key); it != widths.end()) return it->second;

    const std::vector<std::vector<QToolBar*>> rows = _toolbar_rows();
    int widest = 0;
    {
        // Declared before the restorer and therefore destroyed after it: the old metrics are back
        // in place before painting resumes.
        const UpdatesOff off(flat(rows));
        // This has to be a copy, since applying the trial metrics overwrites the member it is read
        // from.
        const _ToolbarMetrics before = _toolbar_metrics.value_or(_ToolbarMetrics(1.0));
        struct Restore {
            MainWindow& w;
            const _ToolbarMetrics& m;
            // As a destructor this also runs when measuring throws, so a failed trial does not
            // leave its sizes on the bars.
            ~Restore() { w._apply_toolbar_metrics(m); }
        } restore{*this, before};
        _apply_toolbar_metrics(_ToolbarMetrics(scale));
        for (const auto& row : rows) {
            int sum = 0;
            for (QToolBar* bar : row) {
                if (bar->layout()) bar->layout()->invalidate();
                sum += bar->sizeHint().width();
            }
            widest = std::max(widest, sum);
        }
    }
    widths[scale_key] = widest;
    return widest;
}

// Leaves the stored scale alone, so a trial during measuring does not change what counts as the
// current scale.
void MainWindow::_apply_toolbar_metrics(const _ToolbarMetrics& metrics) {
    _toolbar_metrics = metrics;
    for (_ToolGroup* group : _tool_groups) group->set_metrics(metrics);
    _size_accent_panel(metrics);
    _tighten_toolbars();
}

void MainWindow::_set_toolbar_scale(double scale) {
    const UpdatesOff off(flat(_toolbar_rows()));
    // The metrics are made from the rounded scale that was stored, which keeps the two in
    // agreement.
    _toolbar_scale = round_toolbar_scale(scale);
    _apply_toolbar_metrics(_ToolbarMetrics(_toolbar_scale));
}

double MainWindow::_toolbar_target_scale() {
    // The one-row bars are never enlarged.
    if (_toolbar_pairs.empty() || !_toolbar_grouped) return 1.0;
    // A fixed size returns here without any measuring; only a choice without a scale goes on to
    // the window's size.
    if (const std::optional<double> fixed = toolbar_size_choice(_toolbar_size_mode).scale) return *fixed;
    // The needs go in as functions because each width not yet cached costs a pass over the real
    // widgets.
    return toolbar_scale_for(
        width(), height(), [this](double s) { return _toolbar_need_w(s); },
        [this](double s) { return _toolbar_need_h(s); }, _toolbar_scale);
}

bool MainWindow::_toolbar_is_auto_sized() const {
    return _toolbar_grouped && toolbar_size_choice(_toolbar_size_mode).key == QLatin1String("auto");
}

void MainWindow::_pin_toolbar_min_height() {
    // Without the pin a large toolbar raises the window's own minimum height
    // and stops a shrink (such as snapping to half the screen) halfway; the
    // automatic mode drops the scale as the window shrinks instead.
    const int height = _toolbar_is_auto_sized() ? _ToolbarMetrics(1.0).row_height() : 0;
    // Only the grouped twins and the accent bar are pinned. Outside the automatic mode the height
    // is 0, which lifts an earlier pin.
    std::vector<QToolBar*> bars;
    for (const auto& [key, pair] : _toolbar_pairs) bars.push_back(pair.second);
    if (_tb_accent) bars.push_back(_tb_accent);
    for (QToolBar* bar : bars)
        if (bar->minimumHeight() != height) bar->setMinimumHeight(height);
}

// Every path to a new size ends here. A waiting check is cancelled because this call does its
// work, and differences within the tolerance leave the widgets untouched.
double MainWindow::_autosize_toolbar() {
    if (_toolbar_pairs.empty()) return 1.0;
    if (_toolbar_autosize_timer) _toolbar_autosize_timer->stop();
    const double target = _toolbar_target_scale();
    if (std::abs(target - _toolbar_scale) > TOOLBAR_SCALE_EPS) _set_toolbar_scale(target);
    // Done even when the scale stays the same, since the mode may have changed and with it the
    // need for a pin.
    _pin_toolbar_min_height();
    return target;
}

void MainWindow::_autosize_toolbar_if_shown() {
    if (isVisible()) _autosize_toolbar();
}

void MainWindow::_autosize_toolbar_on_show() {
    // Qt does not support exceptions that leave an event handler, so they end here and in the
    // other handlers of this file.
    try {
        _autosize_toolbar();
    } catch (const std::exception&) {
        log_caught("toolbar", "sizing the toolbars on show");
    }
}

void MainWindow::_queue_toolbar_autosize(int delay_ms) {
    if (_toolbar_pairs.empty()) return;
    if (!_toolbar_autosize_timer) {
        // One timer, owned by the window, serves all requests. Starting it again while it runs
        // restarts the wait, so a burst of resizes ends in a single check.
        _toolbar_autosize_timer = new QTimer(this);
        _toolbar_autosize_timer->setSingleShot(true);
        connect(_toolbar_autosize_timer, &QTimer::timeout, this, [this] {
            try {
                _autosize_toolbar_if_shown();
            } catch (const std::exception&) {
                log_caught("toolbar", "the queued toolbar size check");
            }
        });
    }
    // A delay of 0 still waits for the event loop, so the caller's own changes are complete by
    // then.
    _toolbar_autosize_timer->start(std::max(0, delay_ms));
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (!isVisible() || _toolbar_pairs.empty()) return;
    // At a scale of 1.3 a target of 1.1 is applied at once, while 1.3 or 1.5 only queues a check.
    try {
        // A shrink cannot wait: the buttons would fall into the » menu.
        if (_toolbar_target_scale() < _toolbar_scale - TOOLBAR_SCALE_EPS) _autosize_toolbar();
        else _queue_toolbar_autosize();
    } catch (const std::exception&) {
        log_caught("toolbar", "sizing the toolbars on resize");
    }
}

void MainWindow::_set_toolbar_size_mode(const QString& key) {
    const ToolbarSizeChoice& choice = toolbar_size_choice(key);
    _toolbar_size_mode = choice.key;
    // If storing fails, the chosen size still applies to the running window.
    try {
        set_setting(QStringLiteral("ui/toolbar_size"), choice.key);
    } catch (const std::exception&) {
        log_caught("toolbar", "storing ui/toolbar_size");
    }
    // The new entry first: an exclusive group refuses to uncheck its only checked entry.
    if (const auto it = _toolbar_size_actions.find(choice.key); it != _toolbar_size_actions.end()) {
        const QSignalBlocker block(it->second);
        it->second->setChecked(true);
    }
    // With its signals blocked the newly checked entry does not notify the group, so the others
    // are unchecked by hand.
    for (const auto& [entry_key, action] : _toolbar_size_actions) {
        if (entry_key == choice.key) continue;
        const QSignalBlocker block(action);
        action->setChecked(false);
    }
    const double scale = _autosize_toolbar();
    QString text;
    // The one-row form stays at 1.0, so the message says that the stored choice takes effect in
    // the grouped form.
    if (!_toolbar_grouped) {
        text = QStringLiteral("ツールバーの大きさ: %1 (「グループごとに整理」の表示で効きます)").arg(choice.name);
    } else if (!choice.scale) {
        text = QStringLiteral("ツールバーの大きさ: 自動 (いまは %1%・窓を広げると大きくなります)")
                   .arg(std::lround(scale * 100.0));
    } else {
        text = QStringLiteral("ツールバーの大きさ: %1").arg(choice.name);
    }
    status->showMessage(text, 3000);
}

}  // namespace pelmio
