// The size of the grouped toolbars: the fixed modes of the View menu and the
// automatic mode, which measures each row with the real widgets once per
// configuration and follows the window as it is resized.
#include <QAction>
#include <QLayout>
#include <QMainWindow>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/toolbars/toolbars_controller.h"

#include "app/host/status_sink.h"
#include "app/support/status_bar.h"
#include "app/toolbars/tool_group.h"
#include "app/toolbars/toolbar_size.h"
#include "core/base/log.h"
#include "core/base/settings.h"

namespace pelmio {

namespace {

int hundredths(double value) { return static_cast<int>(std::lround(value * 100.0)); }

/// Switches screen updates of the bars off for its lifetime, so that the
/// sizes tried while measuring are never painted.
class UpdatesOff {
public:
    explicit UpdatesOff(std::vector<QToolBar*> bars) : bars_(std::move(bars)) {
        for (QToolBar* bar : bars_) bar->setUpdatesEnabled(false);
    }
    ~UpdatesOff() {
        for (QToolBar* bar : bars_) bar->setUpdatesEnabled(true);
    }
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

std::vector<std::vector<QToolBar*>> ToolbarsController::rows() const {
    std::vector<std::vector<QToolBar*>> rows;
    for (const QStringList& keys : TOOLBAR_ROWS) {
        std::vector<QToolBar*> row;
        for (const QString& key : keys) {
            if (user_hidden_.contains(key)) continue;
            const auto pair = std::find_if(pairs_.begin(), pairs_.end(),
                                           [&key](const auto& entry) { return entry.first == key; });
            if (pair != pairs_.end()) {
                row.push_back(grouped_ ? pair->second.second : pair->second.first);
            } else if (const auto single = singles_.find(key); single != singles_.end()) {
                row.push_back(single->second);
            }
        }
        if (!row.empty()) rows.push_back(std::move(row));
    }
    return rows;
}

int ToolbarsController::need_h(double scale) const {
    return static_cast<int>(rows().size()) * ToolbarMetrics(scale).row_height();
}

ToolbarsController::NeedKey ToolbarsController::need_key() const {
    QStringList hidden(user_hidden_.begin(), user_hidden_.end());
    hidden.sort();
    int with_icon = 0;
    for (const ToolGroup* group : tool_groups_)
        for (const GroupButton* button : group->buttons())
            if (!button->icon().isNull()) ++with_icon;
    const double ratio = window_.devicePixelRatioF();
    const int ratio_key = std::isfinite(ratio) && ratio > 0.0 ? hundredths(ratio) : 100;
    return {show_text_, grouped_, hidden, with_icon, ratio_key, window_.font().key()};
}

int ToolbarsController::need_w(double scale) {
    std::map<int, int>& widths = need_cache_[need_key()];
    const int scale_key = hundredths(scale);
    if (const auto it = widths.find(scale_key); it != widths.end()) return it->second;

    const std::vector<std::vector<QToolBar*>> shown_rows = rows();
    int widest = 0;
    {
        const UpdatesOff off(flat(shown_rows));
        const ToolbarMetrics before = metrics_.value_or(ToolbarMetrics(1.0));
        // Within autosize the scale tried stays applied: autosize puts the
        // right metrics back once, after the last scale it tries.
        struct Restore {
            ToolbarsController& w;
            const ToolbarMetrics& m;
            ~Restore() {
                if (!w.keep_trials_) w.apply_metrics(m);
            }
        } restore{*this, before};
        apply_metrics(ToolbarMetrics(scale));
        for (const auto& row : shown_rows) {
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

void ToolbarsController::apply_metrics(const ToolbarMetrics& metrics) {
    metrics_ = metrics;
    for (ToolGroup* group : tool_groups_) group->set_metrics(metrics);
    size_accent_panel(metrics);
    tighten_toolbars();
}

void ToolbarsController::set_scale(double scale) {
    const UpdatesOff off(flat(rows()));
    scale_ = round_toolbar_scale(scale);
    apply_metrics(ToolbarMetrics(scale_));
}

double ToolbarsController::target_scale() {
    // The one-row bars are never enlarged.
    if (pairs_.empty() || !grouped_) return 1.0;
    if (const std::optional<double> fixed = toolbar_size_choice(size_mode_).scale) return *fixed;
    // A row never narrows as the scale grows: every size in the metrics is
    // rounded from the scale, upward with it. So when the row at the scale in
    // force already leaves no margin to grow into, no larger scale is applied
    // to be measured (each would restyle every tool group): the width in
    // force stands for them, as it is too wide all the same.
    const int avail_w = window_.width();
    std::optional<int> width_now;
    const auto width_at = [this, avail_w, &width_now](double s) {
        if (s > scale_ + TOOLBAR_SCALE_EPS) {
            if (!width_now) width_now = need_w(scale_);
            if (*width_now + TOOLBAR_AUTO_MARGIN > avail_w) return *width_now;
        }
        return need_w(s);
    };
    return toolbar_scale_for(avail_w, window_.height(), width_at, [this](double s) { return need_h(s); }, scale_);
}

bool ToolbarsController::is_auto_sized() const {
    return grouped_ && toolbar_size_choice(size_mode_).key == QLatin1String("auto");
}

void ToolbarsController::pin_min_height() {
    // Without the pin a large toolbar raises the window's own minimum height
    // and stops a shrink (such as snapping to half the screen) halfway; the
    // automatic mode drops the scale as the window shrinks instead.
    const int height = is_auto_sized() ? ToolbarMetrics(1.0).row_height() : 0;
    std::vector<QToolBar*> bars;
    for (const auto& [key, pair] : pairs_) bars.push_back(pair.second);
    if (tb_accent_) bars.push_back(tb_accent_);
    for (QToolBar* bar : bars)
        if (bar->minimumHeight() != height) bar->setMinimumHeight(height);
}

double ToolbarsController::autosize() {
    if (pairs_.empty()) return 1.0;
    if (autosize_timer_) autosize_timer_->stop();
    // Each scale tried is applied to be measured, which restyles every tool
    // group. The scales are tried one after another and the metrics before
    // put back once, after the last; not at all when the last one tried is
    // the one chosen.
    const ToolbarMetrics before = metrics_.value_or(ToolbarMetrics(1.0));
    const auto same = [](double a, double b) { return std::abs(a - b) <= TOOLBAR_SCALE_EPS; };
    struct KeepTrials {
        ToolbarsController& w;
        const ToolbarMetrics& before;
        bool chosen = false;
        ~KeepTrials() {
            w.keep_trials_ = false;
            if (!chosen && w.metrics_ && std::abs(w.metrics_->scale - before.scale) > TOOLBAR_SCALE_EPS)
                w.apply_metrics(before);
        }
    };
    double target = scale_;
    {
        KeepTrials keep{*this, before};
        keep_trials_ = true;
        target = target_scale();
        const double rounded = round_toolbar_scale(target);
        if (!same(target, scale_) && metrics_ && same(metrics_->scale, rounded)) {
            // The last scale tried is the one chosen, and already applied.
            keep.chosen = true;
            scale_ = rounded;
        }
    }
    if (!same(target, scale_)) set_scale(target);
    pin_min_height();
    return target;
}

void ToolbarsController::autosize_if_shown() {
    if (window_.isVisible()) autosize();
}

void ToolbarsController::on_show() {
    try {
        autosize();
    } catch (const std::exception&) {
        log_caught("toolbar", "sizing the toolbars on show");
    }
}

void ToolbarsController::queue_autosize(int delay_ms) {
    if (pairs_.empty()) return;
    if (!autosize_timer_) {
        autosize_timer_ = new QTimer(&window_);
        autosize_timer_->setSingleShot(true);
        QObject::connect(autosize_timer_, &QTimer::timeout, &window_, [this] {
            try {
                autosize_if_shown();
            } catch (const std::exception&) {
                log_caught("toolbar", "the queued toolbar size check");
            }
        });
    }
    autosize_timer_->start(std::max(0, delay_ms));
}

void ToolbarsController::on_resize() {
    if (!window_.isVisible() || pairs_.empty()) return;
    try {
        // A shrink cannot wait: the buttons would fall into the » menu.
        if (target_scale() < scale_ - TOOLBAR_SCALE_EPS) autosize();
        else queue_autosize();
    } catch (const std::exception&) {
        log_caught("toolbar", "sizing the toolbars on resize");
    }
}

void ToolbarsController::set_size_mode(const QString& key) {
    const ToolbarSizeChoice& choice = toolbar_size_choice(key);
    size_mode_ = choice.key;
    try {
        set_setting(QStringLiteral("ui/toolbar_size"), choice.key);
    } catch (const std::exception&) {
        log_caught("toolbar", "storing ui/toolbar_size");
    }
    // The new entry first: an exclusive group refuses to uncheck its only checked entry.
    if (const auto it = menu_entries_.size_actions.find(choice.key); it != menu_entries_.size_actions.end()) {
        const QSignalBlocker block(it->second);
        it->second->setChecked(true);
    }
    for (const auto& [entry_key, action] : menu_entries_.size_actions) {
        if (entry_key == choice.key) continue;
        const QSignalBlocker block(action);
        action->setChecked(false);
    }
    const double scale = autosize();
    QString text;
    if (!grouped_) {
        text = QStringLiteral("ツールバーの大きさ: %1 (「グループごとに整理」の表示で効きます)").arg(choice.name);
    } else if (!choice.scale) {
        text = QStringLiteral("ツールバーの大きさ: 自動 (いまは %1%・窓を広げると大きくなります)")
                   .arg(std::lround(scale * 100.0));
    } else {
        text = QStringLiteral("ツールバーの大きさ: %1").arg(choice.name);
    }
    status_.show_status(text, 3000);
}

}  // namespace pelmio
