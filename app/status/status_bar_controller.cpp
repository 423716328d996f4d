// The status bar's permanent widgets, built in the order they stand.
#include "app/status/status_bar_controller.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>

#include <initializer_list>

#include "app/support/app_info.h"
#include "app/command_table/command_table.h"
#include "app/support/status_bar.h"

namespace pelmio {
namespace {

// The checked rule shows the on state by itself: blue bold text on a dark fill, against grey text
// when off, so no code has to recolour a toggle.
const QString TOGGLE_STYLE = QStringLiteral(
    "QPushButton { color: #9a9da5; border: none; padding: 3px 10px; font-size: 10pt; border-radius: 6px; }"
    "QPushButton:checked { color: #3b82f6; font-weight: 600; background: #26314a; }"
    "QPushButton:hover { background: #2f3136; }");
// Green instead of the toggles' blue, matching the colours the GPU button's tooltip explains.
const QString GPU_STYLE = QStringLiteral(
    "QPushButton { color: #9a9da5; border: none; padding: 3px 10px; font-size: 10pt; border-radius: 6px; }"
    "QPushButton:checked { color: #22c55e; font-weight: 600; }"
    "QPushButton:hover { background: #2f3136; }");
// Has no checked or hover rule, because it is applied to a button that has just been disabled.
const QString GPU_UNAVAILABLE_STYLE = QStringLiteral("QPushButton { color: #888; border: none; padding: 2px 8px; }");
const QString SCALE_STYLE = QStringLiteral(
    "QPushButton { color: #3b82f6; border: none; padding: 3px 10px; font-size: 10pt; font-weight: 600;"
    " border-radius: 6px; }"
    "QPushButton:hover { background: #2f3136; color: #5b9bf8; }");
const QString TEMP_HIDDEN_STYLE = QStringLiteral(
    "QPushButton { color: #e0a83a; border: none; padding: 3px 10px; font-size: 10pt; font-weight: 600;"
    " border-radius: 6px; }"
    "QPushButton:hover { background: #2f3136; }");

// The style sheet removes the border and the button is flat, so it reads as text in the bar while
// still taking clicks. The parent owns the button.
QPushButton* flat_button(const QString& text, const QString& style, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(style);
    return button;
}

} // namespace

// Creates the widgets as children of the bar and then adds them. Their order on screen follows the
// add calls, not the order of creation: stat_snap_ is created before stat_otrack_ but stands after
// it. The members are plain pointers into the bar's children, so they are valid only as long as
// the bar lives.
StatusBarController::StatusBarController(QMainWindow& window) {
    TrackingStatusBar* status = new TrackingStatusBar(&window);
    status_ = status;
    // The window takes ownership of the bar here.
    window.setStatusBar(status);

    coord_label_ = new QLabel(QStringLiteral("X: 0.00  Y: 0.00"), status);
    snap_label_ = new QLabel(status);
    tool_label_ = new QLabel(QStringLiteral("選択"), status);
    perf_label_ = new QLabel(status);
    lod_label_ = new QLabel(status);

    gpu_label_ = flat_button(QStringLiteral("⚡GPU"), GPU_STYLE, status);
    gpu_label_->setCheckable(true);
    gpu_label_->setToolTip(QStringLiteral("GPU加速 (OpenGL viewport)\n緑: ON / グレー: OFF\nクリックで切替"));
    // The switch waits for GPU drawing: a click would change nothing, so it
    // stands disabled and says why, as every entry of a feature to come does.
    if (!not_built_reason(CommandId::toggle_opengl).isEmpty()) {
        gpu_label_->setEnabled(false);
        gpu_label_->setToolTip(not_built_reason(CommandId::toggle_opengl));
    }
    // Comes after the check above so that a missing OpenGL has the last word on text and style.
    // The tooltip is left as it was set before.
    if (!capabilities().has_opengl) {
        gpu_label_->setEnabled(false);
        gpu_label_->setText(QStringLiteral("GPU不可"));
        gpu_label_->setStyleSheet(GPU_UNAVAILABLE_STYLE);
    }

    scale_label_ = flat_button(QStringLiteral("[1:1]"), SCALE_STYLE, status);

    // The default is set before the button is handed out, so no outside slot hears that first
    // toggled signal. Code that connects later has to read isChecked() for the starting state.
    auto mk_stat_toggle = [status](const QString& text, const QString& tip, bool on_default) {
        QPushButton* toggle = flat_button(text, TOGGLE_STYLE, status);
        toggle->setCheckable(true);
        toggle->setChecked(on_default);
        toggle->setToolTip(tip);
        return toggle;
    };
    stat_ortho_ = mk_stat_toggle(QStringLiteral("直交"), QStringLiteral("直交モード (F8)\n水平/垂直に拘束。クリックで切替"),
                                 false);
    stat_polar_ = mk_stat_toggle(QStringLiteral("極"),
                                 QStringLiteral("極トラッキング (F10)\n基点からの角度を一定刻みに拘束。\n"
                                                "クリックで切替 / 右クリックで角度選択 (既定15°)。"),
                                 false);
    // The only one of these five toggles that starts checked.
    stat_snap_ = mk_stat_toggle(
        QStringLiteral("スナップ"),
        QStringLiteral("オブジェクトスナップ (F3)\n端点/中点/中心/四半円/交点/垂線/近接/点/挿入基点に吸着。\n"
                       "接線 (直前の点から円・円弧へ) は、種類で ON にすると働きます。\n"
                       "クリックで切替・右クリックで種類を選択"),
        true);
    stat_otrack_ = mk_stat_toggle(
        QStringLiteral("追跡"),
        QStringLiteral("オブジェクトスナップトラッキング (F11)\n"
                       "取得点(ホバーしたスナップ点/作図基点)からの水平・垂直整列に吸着し点線ガイド表示。クリックで切替"),
        false);
    stat_grid_ = mk_stat_toggle(QStringLiteral("グリッド"),
                                QStringLiteral("グリッドに合わせる (F9)\n図形のスナップが無いときに、点をグリッドの交点へ寄せる。\n"
                                               "クリックで切替・右クリックで間隔"),
                                false);
    // The right-click menus of 極, スナップ and グリッド open at the button;
    // their contents come with the drawing aids.
    for (QPushButton* toggle : {stat_polar_, stat_snap_, stat_grid_}) toggle->setContextMenuPolicy(Qt::CustomContextMenu);

    // Added as a normal widget, which Qt keeps to the left and may cover with a temporary message;
    // the permanent widgets stay on the right and are not covered.
    status->addWidget(tool_label_);

    // Measured in the font the window's sheet gives the label.
    coord_label_->ensurePolished();
    // The sample has a sign and six integer digits on both axes, plus 8 pixels of slack. In a font
    // with equal digit widths, values up to 999999.99 in either direction fit without moving the
    // neighbouring widgets.
    const int coord_width =
        coord_label_->fontMetrics().horizontalAdvance(QStringLiteral("X: -000000.00  Y: -000000.00")) + 8;
    // A minimum, not a fixed width: longer coordinates still widen the label instead of being cut.
    coord_label_->setMinimumWidth(coord_width);
    status->addPermanentWidget(coord_label_);

    stat_clayer_ = new QLabel(QStringLiteral("作図先: 0"), status);
    stat_clayer_->setToolTip(QStringLiteral("作図先レイヤ (現在レイヤ)。レイヤパネル上部の「作図先」で切り替え"));
    stat_temp_hidden_ = flat_button(QStringLiteral("一時非表示 0"), TEMP_HIDDEN_STYLE, status);
    stat_temp_hidden_->setToolTip(
        QStringLiteral("一時的に隠している図形の数。クリックで、隠した図形をすべて表示します\n"
                       "(隠すのは画面の表示だけ。図面には保存されず、印刷 / PDF / 画像の書き出しには出ます)"));
    status->addPermanentWidget(stat_clayer_);
    status->addPermanentWidget(stat_temp_hidden_);
    // Hidden at the start, when the count is 0, and it stays so until some code shows it.
    stat_temp_hidden_->hide();

    // The list type is spelled out because labels and buttons are mixed, and the compiler cannot
    // deduce a common element type from them. The sequence here is the left-to-right order in the
    // bar.
    for (QWidget* widget : std::initializer_list<QWidget*>{stat_ortho_, stat_polar_, stat_otrack_, stat_snap_,
                                                           stat_grid_, scale_label_, gpu_label_, lod_label_,
                                                           perf_label_, snap_label_})
        status->addPermanentWidget(widget);
}

} // namespace pelmio
