/*
 * Shows one PDF page as a picture, collects two clicks on it and pairs them with a typed real
 * distance. The page is rendered once, and one scene unit is one pixel of that picture, so clicks,
 * marks and the dashed line share the same coordinates. `CalibrationView` turns mouse input into
 * scene points and the dialog stores up to two of them. Zooming and panning change only the view,
 * never the stored points. Results are brought back to PDF points by dividing by `_zoom`, the
 * factor the page was really rendered with.
 */
#include "app/pdf/two_point_calibration_dialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionGraphicsItem>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/support/number_fields.h"
#include "core/base/log.h"
#include "core/base/settings.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"

namespace pelmio {
namespace {

// Read by `last_calibration_distance` and written by `accept`; both must use the same key for the
// last distance to come back.
const QString KEY_LAST_REAL_MM = QStringLiteral("calib/last_real_mm");
// A point is 1/72 inch, so this is 25.4 / 72. For example, 200 pt come to about 70.556 mm on
// paper.
constexpr double MM_PER_PT = 0.3527777778;
/// The mark's arms reach this many image pixels from the point.
constexpr double MARK_REACH = 8.0;
/// Pyramid levels stop once the picture is this small across.
constexpr int SMALLEST_LEVEL = 512;

// Hands back two results that belong together: the picture and, through `zoom`, its pixels per
// point. At 200 dpi that is 200 / 72, about 2.78, unless the pixel limit lowers it. Nothing is
// caught here, so an exception while opening or rendering leaves the dialog's constructor too.
QImage render_page(const QString& pdf_path, int page_index, double max_pixels, double& zoom) {
    pdf_backend::PdfDocument doc = pdf_backend::open(QFile::encodeName(pdf_path).toStdString());
    const pdf_backend::PdfPage page = doc.load_page(page_index);
    const pdf_backend::Rect shown = page.rect();
    // A long roll at 200 dpi would pass what a picture may hold: the zoom is
    // lowered, and every click is read back by the zoom used.
    zoom = pdf_backend::zoom_within(shown.width(), shown.height(), TwoPointCalibrationDialog::DPI, max_pixels);
    // The pointer owns the pixmap while the document is being closed, so an exception there does
    // not leak it. Ownership is let go only just before the image takes over.
    auto pix = std::make_unique<pdf_backend::Pixmap>(page.get_pixmap(pdf_backend::Matrix::zoom(zoom)));
    doc.close();
    // The picture keeps the rendered bytes as they are: converting or copying
    // an A1 sheet's 90 MB would cost more than the rendering's own clearing.
    pdf_backend::Pixmap* owned = pix.release();
    // The image uses the pixmap's memory without copying it, and the cleanup function deletes the
    // pixmap when the last image sharing the data is gone. The stride is passed because rows may
    // be longer than three bytes per pixel.
    return QImage(
        owned->samples.data(), owned->width, owned->height, owned->stride, QImage::Format_RGB888,
        [](void* held) { delete static_cast<pdf_backend::Pixmap*>(held); }, owned);
}

/// Half the size by averaging each 2 × 2 block: one pass from the rendered
/// bytes straight into the format the screen draws fastest.
QImage half_of(const QImage& rgb888) {
    // Integer halving drops an odd last column or row: 1653 pixels become 826. A side of 1 stays 1
    // instead of becoming an empty image.
    const int w = std::max(1, rgb888.width() / 2), h = std::max(1, rgb888.height() / 2);
    QImage half(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        // The clamps matter for a picture one pixel high, where both source rows are then row 0.
        const uchar* a = rgb888.constScanLine(std::min(2 * y, rgb888.height() - 1));
        const uchar* b = rgb888.constScanLine(std::min(2 * y + 1, rgb888.height() - 1));
        auto* out = reinterpret_cast<QRgb*>(half.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Two source pixels of three bytes each make one target pixel, hence the step of 6.
            // For x = 2 the offsets are 12 and 15, which are source pixels 4 and 5. The limit
            // keeps a picture one pixel wide from reading past its row.
            const int i = 6 * x, j = std::min(6 * x + 3, 3 * (rgb888.width() - 1));
            // Adding 2 before dividing by 4 rounds to the nearest value instead of down: 10, 11,
            // 11 and 11 sum to 43 and give 11, not 10. Without it each picture would come out
            // slightly darker.
            const auto mean = [&](int c) { return (a[i + c] + a[j + c] + b[i + c] + b[j + c] + 2) / 4; };
            out[x] = qRgb(mean(0), mean(1), mean(2));
        }
    }
    return half;
}

QString three_decimals(double value) { return QString::number(value, 'f', 3); }

} // namespace

// Accepts the stored value only if it parses, is finite and is positive; anything else gives the
// default. The finite test is separate because text such as "inf" can parse as a number.
double last_calibration_distance() {
    bool ok = false;
    const double stored = setting_value(KEY_LAST_REAL_MM, TwoPointCalibrationDialog::DEFAULT_REAL_MM).toDouble(&ok);
    return ok && std::isfinite(stored) && stored > 0.0 ? stored : TwoPointCalibrationDialog::DEFAULT_REAL_MM;
}

// Keeps the full picture and builds ever smaller copies for drawing it zoomed out. 1653 × 2339
// pixels give levels of 826 × 1169, 413 × 584 and 206 × 292, the first whose longer side is at
// most 512. `_rect` is measured from `_full` after the move, so `_full` has to be declared before
// it in the class.
PagePictureItem::PagePictureItem(QImage picture)
    : _full(std::move(picture)), _rect(0, 0, _full.width(), _full.height()) {
    // Without this flag Qt passes the whole bounding rectangle as the exposed one, and every small
    // repaint would draw the entire page.
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
    // A small picture gets no levels at all; `paint` then draws from the full picture at every
    // zoom.
    if (std::max(_full.width(), _full.height()) <= SMALLEST_LEVEL) return;
    QImage level = half_of(_full);
    while (true) {
        const bool last = std::max(level.width(), level.height()) <= SMALLEST_LEVEL;
        // The next level has to be computed before the current one is moved into its pixmap, since
        // the moved image can no longer be read.
        QImage next = last ? QImage()
                           : level.scaled(std::max(1, level.width() / 2), std::max(1, level.height() / 2),
                                          Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        _levels.push_back(QPixmap::fromImage(std::move(level)));
        if (last) break;
        level = std::move(next);
    }
}

QRectF PagePictureItem::boundingRect() const { return _rect; }

// Draws only the exposed part, from the smallest copy that is still sharp enough. Item coordinates
// are pixels of the full picture at every level, so the choice of level never shifts what is
// shown.
void PagePictureItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
    const QRectF exposed = option->exposedRect.intersected(_rect);
    if (exposed.isEmpty()) return;
    // The finest level that still has at least one pixel per screen pixel;
    // level 0 is the full picture, level n the pyramid's n-th halving.
    const double screen_scale = std::max(1e-9, QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform()));
    // At a screen scale of 0.3, level 1 would be drawn at 0.6 and is accepted, but level 2 at 1.2
    // would have to be enlarged, so level 1 is used. Above 0.5 the full picture is drawn.
    std::size_t level = 0;
    while (level < _levels.size() && screen_scale * std::pow(2.0, double(level + 1)) <= 1.0) ++level;
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (level == 0) {
        // Source and target are the same rectangle because one item unit is one pixel of the full
        // picture.
        painter->drawImage(exposed, _full, exposed);
        return;
    }
    // The full picture is not part of `_levels`, so level n is found at index n - 1.
    const QPixmap& pixmap = _levels[level - 1];
    // The factors come from the real sizes and not from powers of two, because halving rounds
    // down: 826 / 1653 is slightly less than 0.5, and an assumed 0.5 would shift the picture
    // against the clicks.
    const double fx = pixmap.width() / _rect.width(), fy = pixmap.height() / _rect.height();
    const QRectF source(exposed.x() * fx, exposed.y() * fy, exposed.width() * fx, exposed.height() * fy);
    painter->drawPixmap(exposed, pixmap, source);
}

CalibrationView::CalibrationView(QGraphicsScene* scene, QWidget* parent) : QGraphicsView(scene, parent) {
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    setCursor(Qt::CrossCursor);
}

// Each wheel event zooms by one fixed step; only the sign of the turn counts, not its size. The
// base class is not called, so the wheel does not scroll the page as well.
void CalibrationView::wheelEvent(QWheelEvent* event) {
    const double factor = event->angleDelta().y() > 0 ? WHEEL_STEP : 1.0 / WHEEL_STEP;
    // Must be read before scaling: it is the scene point that has to be under the mouse again
    // afterwards.
    const QPointF under = mapToScene(event->position().toPoint());
    scale(factor, factor);
    // The point under the mouse stays there, also where the scroll bars
    // cannot move (the whole page smaller than the view).
    const QPointF moved = mapFromScene(under) - event->position();
    // `moved` is how far the point has drifted from the mouse. If it now lies 10 pixels to the
    // right, the scroll value grows by 10 and the picture moves 10 to the left, back under the
    // mouse.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + int(std::lround(moved.x())));
    verticalScrollBar()->setValue(verticalScrollBar()->value() + int(std::lround(moved.y())));
    event->accept();
}

// The middle button starts panning and is used up here. The left button reports a point in scene
// coordinates, which are picture pixels whatever the current zoom, and then still reaches the base
// class.
void CalibrationView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton) {
        _panning = true;
        _pan_last = event->position().toPoint();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        const QPointF at = mapToScene(event->position().toPoint());
        emit point_clicked(at.x(), at.y());
    }
    QGraphicsView::mousePressEvent(event);
}

// Moves the picture along with the mouse: a drag of 12 pixels to the right lowers the horizontal
// scroll value by 12. The last position is renewed with every event, so each one adds only its own
// step.
void CalibrationView::mouseMoveEvent(QMouseEvent* event) {
    if (_panning) {
        const QPoint now = event->position().toPoint();
        const QPoint delta = now - _pan_last;
        _pan_last = now;
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() - delta.y());
        event->accept();
        return;
    }
    QGraphicsView::mouseMoveEvent(event);
}

// Ends panning only if a middle press began it, and puts the cross cursor back.
void CalibrationView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton && _panning) {
        _panning = false;
        setCursor(Qt::CrossCursor);
        event->accept();
        return;
    }
    QGraphicsView::mouseReleaseEvent(event);
}

// The page is rendered before any widget is made, which also sets `_zoom`, needed for every later
// conversion. A page that cannot be rendered ends the constructor with an exception.
TwoPointCalibrationDialog::TwoPointCalibrationDialog(const QString& pdf_path, int page_index, QWidget* parent,
                                                     double max_pixels)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("2点キャリブレーション — マウスホイールでズーム / 中ボタンドラッグでパン"));
    resize(1280, 900);
    QImage picture = render_page(pdf_path, page_index, max_pixels, _zoom);

    auto* layout = new QVBoxLayout(this);
    auto* instructions = new QLabel(QStringLiteral("PDF 上で既知の寸法の『両端 2 点』をクリックしてください。\n"
                                                   "🖱 ホイール=ズーム / 中ボタンドラッグ=パン / [全体表示] で初期位置に戻る"),
                                    this);
    instructions->setStyleSheet(QStringLiteral("font-size: 11pt; padding: 4px;"));
    layout->addWidget(instructions);

    _scene = new QGraphicsScene(this);
    // The size has to be taken here, because the picture is moved into its item on the next line.
    const QRectF page(0, 0, picture.width(), picture.height());
    _scene->addItem(new PagePictureItem(std::move(picture)));
    // A fixed scene rectangle keeps marks near the edge from enlarging the scene, so `fit_all`
    // frames exactly the page.
    _scene->setSceneRect(page);
    _view = new CalibrationView(_scene, this);
    // The view may move a page's width and height past each edge: a point
    // zoomed at stays under the mouse even while the whole page is smaller
    // than the view. Panning is the middle button's, so no scroll bars show.
    _view->setSceneRect(page.adjusted(-page.width(), -page.height(), page.width(), page.height()));
    // Hidden scroll bars still hold the view's position; the wheel and the panning move the view
    // by setting their values.
    _view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(_view, 1);
    connect(_view, &CalibrationView::point_clicked, this, [this](double x, double y) { add_point({x, y}); });

    auto* zoom_row = new QHBoxLayout;
    // Captures by reference and is used only during construction; the action itself is handed to
    // the connection, which outlives this helper.
    const auto zoom_button = [&](const QString& text, auto action) {
        auto* button = new QPushButton(text, this);
        connect(button, &QPushButton::clicked, this, action);
        zoom_row->addWidget(button);
    };
    zoom_button(QStringLiteral("⌂ 全体表示"), [this] { fit_all(); });
    zoom_button(QStringLiteral("🔍+ 拡大"), [this] { _view->scale(1.5, 1.5); });
    zoom_button(QStringLiteral("🔍- 縮小"), [this] { _view->scale(1 / 1.5, 1 / 1.5); });
    // Back to one picture pixel per view unit. This is the size of the rendering, not the size on
    // paper.
    zoom_button(QStringLiteral("100% 等倍"), [this] { _view->resetTransform(); });
    zoom_row->addStretch(1);
    layout->addLayout(zoom_row);

    auto* status_row = new QHBoxLayout;
    _status = new QLabel(this);
    _status->setStyleSheet(QStringLiteral("font-size: 10pt;"));
    status_row->addWidget(_status);
    status_row->addStretch(1);
    status_row->addWidget(new QLabel(QStringLiteral("実距離:"), this));
    _distance = new ExprDoubleSpinBox(this);
    // The range begins above zero because a real distance of zero could not give a scale.
    _distance->setRange(0.1, 1000000.0);
    _distance->setDecimals(1);
    _distance->setSuffix(QStringLiteral(" mm"));
    _distance->setFixedWidth(140);
    _distance->setValue(last_calibration_distance());
    status_row->addWidget(_distance);
    layout->addLayout(status_row);

    _reset = new QPushButton(QStringLiteral("🔄 2点をリセット"), this);
    connect(_reset, &QPushButton::clicked, this, [this] { reset_points(); });
    layout->addWidget(_reset);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    _ok = buttons->button(QDialogButtonBox::Ok);
    // OK opens with the second point and closes again on a reset.
    _ok->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &TwoPointCalibrationDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TwoPointCalibrationDialog::reject);
    layout->addWidget(buttons);

    update_status();
    // The view gets its final size only when the dialog is laid out, so fitting right here would
    // use the wrong size. With `this` as context, the timer does nothing if the dialog is gone by
    // then.
    QTimer::singleShot(50, this, [this] { fit_all(); });
}

// Uses the scene's rectangle, which is the page alone. The view's own rectangle is three times as
// wide and high and would make the page appear small.
void TwoPointCalibrationDialog::fit_all() { _view->fitInView(_scene->sceneRect(), Qt::KeepAspectRatio); }

// Takes a click in picture pixels and draws its mark. Further clicks after the second are ignored
// until `reset_points`, so a stray click cannot replace a chosen point.
void TwoPointCalibrationDialog::add_point(QPointF pixel) {
    if (_points.size() >= 2) return;
    _points.push_back(pixel);
    QPen red(QColor(QStringLiteral("#ff3333")), 2);
    // A cosmetic pen keeps its width on screen at any zoom, while the arms themselves are measured
    // in picture pixels and grow with the page.
    red.setCosmetic(true);
    _marks.push_back(_scene->addLine(pixel.x() - MARK_REACH, pixel.y(), pixel.x() + MARK_REACH, pixel.y(), red));
    _marks.push_back(_scene->addLine(pixel.x(), pixel.y() - MARK_REACH, pixel.x(), pixel.y() + MARK_REACH, red));
    // The corner is moved back by half the diameter, so the circle of radius 4 is centred on the
    // point.
    _marks.push_back(_scene->addEllipse(pixel.x() - MARK_REACH / 2, pixel.y() - MARK_REACH / 2, MARK_REACH,
                                        MARK_REACH, red));
    if (_points.size() == 2) {
        QPen blue(QColor(QStringLiteral("#44aaff")));
        blue.setCosmetic(true);
        blue.setStyle(Qt::DashLine);
        // The connecting line is kept with the marks, so a reset removes it together with them.
        _marks.push_back(_scene->addLine(QLineF(_points[0], _points[1]), blue));
        _ok->setEnabled(true);
    }
    update_status();
}

// Takes out what `add_point` drew and leaves the page picture, the zoom and the typed distance as
// they are.
void TwoPointCalibrationDialog::reset_points() {
    for (QGraphicsItem* mark : _marks) {
        // Removing an item from the scene passes its ownership to the caller, so it has to be
        // deleted here.
        _scene->removeItem(mark);
        delete mark;
    }
    _marks.clear();
    _points.clear();
    _ok->setEnabled(false);
    update_status();
}

void TwoPointCalibrationDialog::update_status() {
    if (_points.size() < 2) {
        _status->setText(QStringLiteral("2 点を選択してください（%1/2）").arg(_points.size()));
        return;
    }
    // Pixels divided by pixels per point give points: about 555.6 pixels at a zoom of 2.778 are
    // 200 pt, shown as 70.556 mm on paper.
    const double points = QLineF(_points[0], _points[1]).length() / _zoom;
    _status->setText(QStringLiteral("2 点選択済: 画面距離 ") + three_decimals(points) + QStringLiteral(" pt = ") +
                     three_decimals(points * MM_PER_PT) + QStringLiteral(" mm paper → 右側に実距離を入力してOK"));
}

// Checks the points itself and does not rely on the disabled button. The distance is fixed here,
// so `get_calibration` returns what was confirmed.
void TwoPointCalibrationDialog::accept() {
    if (_points.size() < 2) return;
    _real_mm = _distance->value();
    try {
        // Storing only prepares the starting value of the next dialog, so a failure is logged and
        // the calibration is still accepted.
        set_setting(KEY_LAST_REAL_MM, *_real_mm);
    } catch (const std::exception&) {
        log_caught("calibration", "storing the last real distance");
    }
    QDialog::accept();
}

std::optional<pdf_scale::TwoPointCalibration> TwoPointCalibrationDialog::get_calibration() const {
    if (_points.size() < 2 || !_real_mm || result() != QDialog::Accepted) return std::nullopt;
    return pdf_scale::TwoPointCalibration{_points[0].x() / _zoom, _points[0].y() / _zoom, _points[1].x() / _zoom,
                                          _points[1].y() / _zoom, *_real_mm};
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_two_point_calibration_dialog.cpp"
