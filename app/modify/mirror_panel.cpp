/*
 * Lays out the mirror tool's floating window in code and turns its widgets' signals into the
 * panel's own: a flip button becomes flip_requested with "h" or "v", and the check box becomes
 * keep_changed. The panel does no mirroring itself; whoever listens to the signals acts on them.
 * No control takes the keyboard focus, so keys pressed while the panel is active reach the panel
 * itself, where Esc closes it. Both Esc and the close box end in closeEvent, which reports closed.
 */
#include "app/modify/mirror_panel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace pelmio {
namespace {

const QColor ACCENT(0, 170, 235);
constexpr int DIAGRAM_HEIGHT = 96;
constexpr int DIAGRAM_MIN_WIDTH = 260;

/// A flag on a staff at x0: up the staff, out to the tip (dir ±1) and back.
QPainterPath flag_path(double x0, double top, double bottom, int dir) {
    // The staff stops 4 short of both ends. With top 24 and bottom 88 it runs from y 84 up to 28,
    // the tip lies at y 39 and the cloth meets the staff again at y 51.
    QPainterPath path(QPointF(x0, bottom - 4));
    path.lineTo(x0, top + 4);
    path.lineTo(x0 + dir * 34, top + 15);
    path.lineTo(x0, top + 27);
    return path;
}

QPushButton* panel_button(const QString& text, const QString& tip, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setToolTip(tip);
    // A click on the button leaves the focus where it was, so keyPressEvent still gets Esc
    // afterwards.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

MirrorDiagram::MirrorDiagram(QWidget* parent) : QWidget(parent) {
    setFixedHeight(DIAGRAM_HEIGHT);
    setMinimumWidth(DIAGRAM_MIN_WIDTH);
}

QSize MirrorDiagram::sizeHint() const { return {DIAGRAM_MIN_WIDTH, DIAGRAM_HEIGHT}; }

void MirrorDiagram::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    // A font sized in pixels reports -1 points; the floor of 7 gives that case a usable size too.
    font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1.0));
    p.setFont(font);
    const double w = width(), h = height();
    const double cx = w / 2.0, top = 24.0, bottom = h - 8.0;
    const QColor fg = palette().color(QPalette::WindowText);

    QPen axis(ACCENT, 1.5, Qt::DashLine);
    p.setPen(axis);
    p.drawLine(QPointF(cx, top - 2), QPointF(cx, bottom));
    // The dots are drawn without an outline, as the dashed axis pen would otherwise go round them.
    p.setPen(Qt::NoPen);
    p.setBrush(ACCENT);
    p.drawEllipse(QPointF(cx, top + 8), 3.2, 3.2);
    p.drawEllipse(QPointF(cx, bottom - 8), 3.2, 3.2);
    p.setPen(ACCENT);
    p.drawText(QPointF(cx + 5, top + 12), QStringLiteral("①"));
    p.drawText(QPointF(cx + 5, bottom - 4), QStringLiteral("②"));

    // The distance of both staffs from the axis. At the minimum width of 260, cx is 130 and o is
    // 86: the source staff stands at 44 with its tip at 78, the image at 216 with its tip at 182.
    // The second term takes over below a width of 212.
    const double o = std::min(86.0, cx - 20.0);
    // The dots left a solid brush behind; drawPath would fill the flags with it.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(fg, 2));
    p.drawPath(flag_path(cx - o, top, bottom, +1));
    p.setPen(QPen(ACCENT, 2, Qt::DashLine));
    p.drawPath(flag_path(cx + o, top, bottom, -1));

    p.setPen(fg);
    // Three boxes side by side share the strip above the drawing: at width 260 they span 0 to 96,
    // 96 to 164 and 164 to 260.
    p.drawText(QRectF(0, 2, cx - 34, 18), Qt::AlignCenter, QStringLiteral("元の図形"));
    p.drawText(QRectF(cx - 34, 2, 68, 18), Qt::AlignCenter, QStringLiteral("鏡 (軸)"));
    p.drawText(QRectF(cx + 34, 2, w - cx - 34, 18), Qt::AlignCenter, QStringLiteral("反転後"));
}

MirrorPanel::MirrorPanel(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setWindowTitle(QStringLiteral("鏡像 (反転)"));
    // Shown without taking the focus: the canvas keeps its keys and Esc.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(6);
    layout->addWidget(new MirrorDiagram(this));

    auto* row = new QHBoxLayout;
    _flip_h = panel_button(QStringLiteral("⇆ 左右に反転"),
                          QStringLiteral("選んだ図形を、その場で左右に反転します (図形の中心を通る縦線が軸)"), this);
    _flip_v = panel_button(QStringLiteral("⇅ 上下に反転"),
                          QStringLiteral("選んだ図形を、その場で上下に反転します (図形の中心を通る横線が軸)"), this);
    row->addWidget(_flip_h);
    row->addWidget(_flip_v);
    layout->addLayout(row);

    _keep = new QCheckBox(QStringLiteral("元の図形を残す (反転コピー)"), this);
    _keep->setFocusPolicy(Qt::NoFocus);
    _keep->setToolTip(QStringLiteral("印あり: 元を残して、反転した複製を作ります (左右対称の作図向け)。\n"
                                     "ボタンで反転したときは、複製を元の図形の右隣 (上下なら上隣) に作ります。\n"
                                     "印なし: 元の図形そのものが反転します。"));
    layout->addWidget(_keep);

    auto* note = new QLabel(QStringLiteral("ボタン = 選んだ図形をその場で反転。\n"
                                           "軸を決めて反転 = 図面上で鏡 (軸) の位置を 2 点クリック\n"
                                           "(左右に反転するなら、上下に 2 点)。\n"
                                           "F8 (直交) か Shift で軸がまっすぐになります。Esc で終了。"),
                            this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #8a8d95;"));
    layout->addWidget(note);

    connect(_flip_h, &QPushButton::clicked, this, [this] { emit flip_requested(QStringLiteral("h")); });
    connect(_flip_v, &QPushButton::clicked, this, [this] { emit flip_requested(QStringLiteral("v")); });
    connect(_keep, &QCheckBox::toggled, this, &MirrorPanel::keep_changed);
}

bool MirrorPanel::keep() const { return _keep->isChecked(); }

void MirrorPanel::set_keep(bool on) {
    // Holds back toggled, which the constructor forwards as keep_changed, so a caller that sets
    // the box from its own state is not called back. The blocker lets signals through again at the
    // end of the scope.
    const QSignalBlocker quiet(_keep);
    _keep->setChecked(on);
}

void MirrorPanel::closeEvent(QCloseEvent* event) {
    // The base class runs first because it settles whether the event is accepted. A close() made
    // from code passes here as well and also emits closed; a plain hide() does not.
    QWidget::closeEvent(event);
    if (event->isAccepted()) emit closed();
}

void MirrorPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Goes through closeEvent, so Esc emits closed just as the close box does.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_mirror_panel.cpp"
