/*
 * Shows a converted scan's source page beside tables of the drawing's dimensions and notes, and
 * writes corrections typed there back into the drawing. rebuild_tables() reads the modelspace into
 * dim_rows_ and note_rows_, whose indexes match the table rows. load_source() renders the page in
 * a worker and sets the scale and page size that to_display() and from_display() need to convert
 * between drawing and picture. A row click or a hit on the page ends in jump(), while poll()
 * carries a canvas selection back to the tables. apply() and the two-point pick change the drawing
 * through commands, then rebuild the tables.
 */
#include "app/raster/raster_review_popup.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QMessageBox>
#include <QResizeEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "app/pdf/two_point_calibration_dialog.h"
#include "app/support/qt_text.h"
#include "app/support/worker.h"
#include "core/base/log.h"
#include "core/base/number_format.h"
#include "core/base/user_error.h"
#include "core/commands/add_commands.h"
#include "core/commands/entity_commands.h"
#include "core/commands/text_commands.h"
#include "core/dims/dimension_drive.h"
#include "core/history/batch_command.h"
#include "core/history/document_context.h"
#include "core/history/lock_gate.h"
#include "dxf/dimensions/measurement.h"
#include "dxf/document/document.h"
#include "dxf/document/tables.h"
#include "dxf/entities/attr_keys.h"
#include "modules/annotate/dim_drive/dim_drive.h"
#include "modules/pdf/graph_dimensions/graph_dimensions.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "modules/pdf/raster_deskew_plus/raster_deskew_plus.h"
#include "modules/pdf/raster_vectorizer/page_gray.h"

namespace pelmio {
namespace {

constexpr int POLL_MS = 250;
// Longest side, in pixels, of the picture handed to the view. A larger page is shrunk in
// load_source() and the ratio kept in f_, so every conversion to source pixels has to divide by
// f_.
constexpr int MAX_DISPLAY_SIDE = 2500;
// Counted in pixels of the displayed picture, not of the screen, so the view's zoom does not
// change the reach. image_clicked() converts it to drawing units.
constexpr double CLICK_REACH_PX = 60.0;
// Manhattan distance between press and release, so moving 2 right and 2 down (4) is still a click,
// while 3 and 2 (5) is a drag.
constexpr int CLICK_SLOP_PX = 4;
constexpr double WHEEL_STEP = 1.15;
constexpr double MIN_ZOOM = 0.02, MAX_ZOOM = 50.0;
// The cross runs half of MARKER_ARM to each side, 14 pixels, which is exactly the circle's radius,
// so its ends touch the circle.
constexpr double MARKER_RADIUS = 14.0, MARKER_ARM = 28.0;
constexpr int JUMP_STATUS_MS = 4000, RESULT_STATUS_MS = 8000;
/// A two-point dimension further off its label than this share puts the label in "新しい値".
constexpr double LABEL_MISMATCH_PCT = 0.5;
const QColor MARKER_RED(230, 40, 40);
const QString NO_SOURCE_NOTE = QStringLiteral("原本: 未設定 (右下『原本PDFを指定...』で比較画像を読み込めます)");
const QString REDRAW_STYLE = QStringLiteral("PELMIO_REDRAW");
// Zero-based positions of the editable columns. They must agree with the header lists in build()
// and with the column numbers rebuild_tables() fills, because apply() reads the typed values
// through them.
constexpr int DIM_NEW_COL = 3, NOTE_NEW_COL = 2;
constexpr int NARROW_COLUMN_PX = 80;

std::string native_of(const QString& path) { return QFile::encodeName(path).toStdString(); }

/// A cross, a circle and a label that keep their screen size at every zoom.
class ReviewMarker : public QGraphicsItem {
public:
    explicit ReviewMarker(QString label) : label_(std::move(label)) {
        // With transformations ignored, the item's own units are screen pixels; only its position
        // follows the zoom.
        setFlag(ItemIgnoresTransformations);
        // Lifts the marker above items at the default height of 0, whatever order they were added
        // in.
        setZValue(10);
    }
    // Spans x from -28 to 172 and y from -48 to 48. The label starts at x = 18, which leaves 154
    // pixels for its text; a larger font or other offsets in paint() call for a new rectangle
    // here.
    QRectF boundingRect() const override { return QRectF(-MARKER_ARM, -MARKER_ARM - 20, 200, 2 * MARKER_ARM + 40); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        QPen pen(MARKER_RED, 2);
        pen.setCosmetic(true);
        painter->setPen(pen);
        painter->drawEllipse(QPointF(0, 0), MARKER_RADIUS, MARKER_RADIUS);
        painter->drawLine(QPointF(-MARKER_ARM / 2, 0), QPointF(MARKER_ARM / 2, 0));
        painter->drawLine(QPointF(0, -MARKER_ARM / 2), QPointF(0, MARKER_ARM / 2));
        QFont font = painter->font();
        font.setPointSize(11);
        font.setBold(true);
        painter->setFont(font);
        painter->drawText(QPointF(MARKER_RADIUS + 4, -MARKER_RADIUS), label_);
    }
    const QString& label() const { return label_; }

private:
    QString label_;
};

// Rounds to whole drawing units, so (1234.6, 99.4) reads "(1235, 99)". A missing point gives an
// empty cell.
QString position_text(const std::optional<dxf::Vec2>& p) {
    if (!p) return {};
    return QStringLiteral("(%1, %2)").arg(std::llround(p->x)).arg(std::llround(p->y));
}

QString entity_text(const EntityPtr& e) {
    // The std::string temporary supplies the terminated buffer that c_str() needs, and it lives
    // until fromUtf8() has decoded it.
    return QString::fromUtf8(std::string(e->get_text(dxf::keys::text.TEXT)).c_str());
}

dxf::Vec2 insert_of(const EntityPtr& e) { return e->get_point(dxf::keys::text.INSERT).xy(); }

bool ends_with(std::string_view s, std::string_view tail) {
    // The length test has to come first: for a shorter s the subtraction would wrap around and
    // substr() would throw.
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

/// What the worker gives back: the displayed page, its source height and factor.
struct LoadedPage {
    // Owns its pixels, so it can leave the worker after the matrix it was made from is gone.
    QImage image;
    // Height in source pixels, taken after any deskew and before shrinking; the y flip between
    // drawing and picture is based on it.
    int source_height = 0;
    // Displayed pixels per source pixel, at most 1: a page 5000 pixels wide shown at 2500 has 0.5.
    double factor = 1.0;
};

} // namespace

// ---------------------------------------------------------------- image view

RasterImageView::RasterImageView(QWidget* parent) : QGraphicsView(parent) {
    setScene(new QGraphicsScene(this));
    setDragMode(QGraphicsView::ScrollHandDrag);
    // Keeps the scene point under the cursor in place while wheelEvent() scales the view.
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setRenderHint(QPainter::SmoothPixmapTransform);
}

void RasterImageView::set_pixmap(const QImage& image) {
    // Clearing the scene deletes the old picture and the marker with it. marker_ therefore has to
    // be nulled next, or clear_marker() would delete it a second time.
    scene()->clear();
    marker_ = nullptr;
    // the picture pyramid halves three-byte pixels
    picture_ = new PagePictureItem(image.convertToFormat(QImage::Format_RGB888));
    scene()->addItem(picture_);
    // Scene coordinates equal pixels of the displayed picture from here on; set_marker() and
    // point_clicked both use them.
    scene()->setSceneRect(picture_->boundingRect());
    // A new picture does not follow the view's size until fit() is called, which load_source()
    // does right after.
    fitted_ = false;
}

// One matrix element is enough because fit(), set_zoom() and the wheel all scale x and y alike.
double RasterImageView::zoom_factor() const { return transform().m11(); }

void RasterImageView::fit() {
    if (!picture_) return;
    fitInView(picture_, Qt::KeepAspectRatio);
    // Set after the fit so that later resizes repeat it, until set_zoom() or the wheel clears the
    // flag.
    fitted_ = true;
    emit zoom_changed(zoom_factor());
}

void RasterImageView::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    // A fit made before the view had its final size would leave the page a
    // thumbnail in a corner: while nobody zoomed, the fit follows the size.
    if (fitted_) fit();
}

void RasterImageView::set_zoom(double z) {
    fitted_ = false;
    z = std::clamp(z, MIN_ZOOM, MAX_ZOOM);
    // Replaces the whole transform instead of multiplying it, so z is absolute: calling this twice
    // with 2.0 still gives 2.0.
    setTransform(QTransform::fromScale(z, z));
    emit zoom_changed(zoom_factor());
}

void RasterImageView::clear_marker() {
    // Deleting a graphics item also takes it out of its scene, and deleting null does nothing, so
    // this may be called with no marker set.
    delete marker_;
    marker_ = nullptr;
}

// Takes scene coordinates, that is displayed picture pixels, and replaces the previous marker so
// that at most one exists. Without a picture it does nothing.
void RasterImageView::set_marker(double x, double y, const QString& label) {
    if (!picture_) return;
    clear_marker();
    marker_ = new ReviewMarker(label);
    marker_->setPos(x, y);
    scene()->addItem(marker_);
    // Scrolls only as far as needed to bring an 80 by 80 area around the point into view with a 60
    // pixel margin; the zoom stays.
    ensureVisible(QRectF(x - 40, y - 40, 80, 80), 60, 60);
}

QString RasterImageView::marker_label() const {
    // The cast holds because set_marker() puts nothing but a ReviewMarker into marker_. Another
    // item type there would break it.
    return marker_ ? static_cast<ReviewMarker*>(marker_)->label() : QString();
}

void RasterImageView::wheelEvent(QWheelEvent* event) {
    const double step = event->angleDelta().y() > 0 ? WHEEL_STEP : 1.0 / WHEEL_STEP;
    // Zooming by hand ends the fit, otherwise the next resize would throw the chosen zoom away.
    fitted_ = false;
    scale(step, step);
    emit zoom_changed(zoom_factor());
    event->accept();
}

void RasterImageView::mousePressEvent(QMouseEvent* event) {
    // Remembered in view coordinates, because a hand drag scrolls the scene under the cursor and
    // scene points could not tell a drag from a click.
    pressed_at_ = event->position().toPoint();
    QGraphicsView::mousePressEvent(event);
}

void RasterImageView::mouseReleaseEvent(QMouseEvent* event) {
    // The base class goes first so that it ends its hand drag even when the early returns below
    // are taken.
    QGraphicsView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !picture_) return;
    if ((event->position().toPoint() - pressed_at_).manhattanLength() > CLICK_SLOP_PX) return;
    const QPointF at = mapToScene(event->position().toPoint());
    emit point_clicked(at.x(), at.y());
}

// ---------------------------------------------------------------- popup

QPoint visible_canvas_centre(const QRect& canvas, const QRect& covered) {
    // Looks for the middle of the wider canvas strip that the covering rectangle leaves free at
    // its left or right. With a canvas from x = 0 to 999 and a cover from 600 on, 600 columns are
    // free at the left and the result is x = 300. A strip left free above or below is not
    // considered; y stays the canvas centre.
    const QRect over = canvas.intersected(covered);
    // Also the path for an empty covered rectangle, which jump() passes while the review is
    // hidden.
    if (over.isEmpty()) return canvas.center();
    const int left_free = over.left() - canvas.left(), right_free = canvas.right() - over.right();
    // Covered over its whole width, the canvas has no free strip, so its plain centre has to do.
    if (left_free <= 0 && right_free <= 0) return canvas.center();
    if (left_free >= right_free) return {canvas.left() + left_free / 2, canvas.center().y()};
    // QRect::right() is the last covered column, hence the + 1. With columns 0 to 399 of a 1000
    // wide canvas covered, 600 remain and x = 399 + 1 + 300 = 700.
    return {over.right() + 1 + right_free / 2, canvas.center().y()};
}

QRect review_popup_geometry(const QRect& window, const QRect& screen, QSize preferred, int title) {
    // Narrower than this the page and the tables no longer sit side by side usefully.
    constexpr int MIN_WIDTH = 640;
    // Without a valid screen there is nothing to fit into, so the preferred size is used at the
    // window's corner.
    if (!screen.isValid()) return QRect(window.topLeft(), preferred);
    // Keeps room for the title bar within the screen's height and never goes below one pixel.
    const int height = std::max(1, std::min(preferred.height(), screen.height() - title));
    int width = std::min(preferred.width(), screen.width());
    // Free columns beside the window. On a screen from 0 to 1919 with the window ending at 1199
    // this is 720, enough for MIN_WIDTH, so a preferred width of 900 becomes 720 and x is 1200. A
    // window reaching past the screen edge gives a negative value and fails the test below.
    const int right_room = screen.right() - window.right();
    const int left_room = window.left() - screen.left();
    int x = 0;
    if (window.isValid() && right_room >= MIN_WIDTH) {
        width = std::min(width, right_room);
        x = window.right() + 1;
    } else if (window.isValid() && left_room >= MIN_WIDTH) {
        width = std::min(width, left_room);
        x = window.left() - width;
    } else {
        // Neither side has room, so the review overlaps the window at the screen's right edge,
        // with half the screen or MIN_WIDTH, whichever is more. A screen 1366 wide gives width 683
        // at x = 683, if the preferred width allows it.
        width = std::min(width, std::max(MIN_WIDTH, screen.width() / 2));
        x = screen.right() + 1 - width;
    }
    // Lowest top edge that still shows the full height and title: for a 1080 high screen starting
    // at 0, height 900 and title 30 it is 150, so a window top of 200 is pulled up to 150.
    const int lowest = screen.bottom() + 1 - height - title;
    // The inner max keeps the upper bound from falling below the lower one on a very low screen,
    // since std::clamp is undefined for reversed bounds.
    const int y = std::clamp(window.isValid() ? window.top() : screen.top(), screen.top(), std::max(screen.top(), lowest));
    return {x, y, width, height};
}

// Fills the tables but does not load the page; load_source() is a separate call. ctx is held by
// reference, so the popup must be gone before the context is.
RasterReviewPopup::RasterReviewPopup(ReviewWindowCalls calls, DocumentContext& ctx,
                                     std::optional<pdf_convert::RasterSource> source)
    : QWidget(nullptr), calls_(std::move(calls)), ctx_(ctx), source_(std::move(source)) {
    // Closing destroys the object, so whoever keeps a pointer to it needs a QPointer, as the
    // controller and the pick callback have.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("🔍 1次確認 — 原本と比較して修正 → 完了で再描画"));
    resize(REVIEW_PREFERRED_SIZE);
    // Has to precede rebuild_tables() and the first poll, which use the tables, the view and the
    // summary label created here.
    build();
    rebuild_tables();
    poll_timer_.setInterval(POLL_MS);
    connect(&poll_timer_, &QTimer::timeout, this, [this] { poll(); });
    poll_timer_.start();
}

RasterReviewPopup::~RasterReviewPopup() = default;

void RasterReviewPopup::build() {
    auto* root = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* header = new QHBoxLayout;
    source_note_ = new QLabel(QStringLiteral("原本: 読込中..."), this);
    source_note_->setWordWrap(true);
    zoom_label_ = new QLabel(QStringLiteral("ズーム —"), this);
    zoom_label_->setToolTip(QStringLiteral("原本 (300dpi) に対する表示倍率。ホイールで拡大縮小・ドラッグで移動"));
    auto* whole = new QPushButton(QStringLiteral("全体"), this);
    whole->setFixedWidth(52);
    whole->setToolTip(QStringLiteral("原本全体が収まる倍率に戻す"));
    auto* actual = new QPushButton(QStringLiteral("100%"), this);
    actual->setFixedWidth(52);
    actual->setToolTip(QStringLiteral("原本 1px = 画面 1px (300dpi 等倍)"));
    header->addWidget(source_note_, 1);
    header->addWidget(zoom_label_);
    header->addWidget(whole);
    header->addWidget(actual);
    left->addLayout(header);
    view_ = new RasterImageView(this);
    left->addWidget(view_, 1);
    auto* hint = new QLabel(QStringLiteral("原本の数値をクリック → その寸法/注記の行を選択 (2点校正と同じ操作)。"
                                           "本体で寸法や文字をクリックしても行が同期します"),
                            this);
    hint->setWordWrap(true);
    left->addWidget(hint);
    connect(whole, &QPushButton::clicked, view_, &RasterImageView::fit);
    // One source pixel covers f_ picture pixels, so a zoom of 1 / f_ shows it as one screen pixel:
    // f_ = 0.5 needs zoom 2.0. The lower bound prevents a division by zero.
    connect(actual, &QPushButton::clicked, this, [this] { view_->set_zoom(1.0 / std::max(f_, 1e-9)); });
    connect(view_, &RasterImageView::zoom_changed, this, [this](double z) {
        // Turns the view's zoom into a percentage of the source page: zoom 2.0 at f_ = 0.5 reads
        // 100%. Below 10% one decimal is kept, as whole numbers would hide small steps.
        const double p = z * f_ * 100.0;
        zoom_label_->setText(QStringLiteral("ズーム %1%").arg(p, 0, 'f', p >= 10.0 ? 0 : 1));
    });
    connect(view_, &RasterImageView::point_clicked, this, &RasterReviewPopup::image_clicked);

    auto* right = new QVBoxLayout;
    // Labels wrap and the buttons take two rows: beside a maximised window
    // the review has about half a small screen.
    const auto wrapped = [this](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setWordWrap(true);
        return label;
    };
    right->addWidget(wrapped(QStringLiteral("寸法 (確定=DIMENSION実体 / 要確認=CHECK / 未対応=文字のみ)。"
                                            "『新しい値』を入れて完了 → 幾何が追従して再描画")));
    const auto table = [this](const QStringList& columns, int editable) {
        auto* t = new QTableWidget(0, static_cast<int>(columns.size()), this);
        t->setHorizontalHeaderLabels(columns);
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        t->horizontalHeader()->setStretchLastSection(true);
        // narrow enough that the new-value column is in view beside a maximised window
        t->horizontalHeader()->setDefaultSectionSize(NARROW_COLUMN_PX);
        t->setProperty("editable_column", editable);
        return t;
    };
    dim_table_ = table({QStringLiteral("表記"), QStringLiteral("実測(mm)"), QStringLiteral("状態"),
                        QStringLiteral("新しい値"), QStringLiteral("位置")},
                       DIM_NEW_COL);
    right->addWidget(dim_table_, 3);
    right->addWidget(wrapped(QStringLiteral("注記 (文字)。『新しい文字』を入れて完了")));
    note_table_ = table({QStringLiteral("文字"), QStringLiteral("レイヤ"), QStringLiteral("新しい文字"),
                         QStringLiteral("位置")},
                        NOTE_NEW_COL);
    right->addWidget(note_table_, 2);
    summary_ = new QLabel(this);
    summary_->setWordWrap(true);
    right->addWidget(summary_);
    auto* buttons = new QGridLayout;
    auto* apply_button = new QPushButton(QStringLiteral("✅ 完了 → 反映して再描画"), this);
    apply_button->setToolTip(QStringLiteral("表の『新しい値/文字』を図面へ反映します。寸法は寸法駆動\n"
                                            "(通り芯不変・仕上げ厚で吸収・総合値は端/共用部で吸収) で追従。"));
    auto* pick_button = new QPushButton(QStringLiteral("📐 2点で寸法を指定"), this);
    pick_button->setToolTip(QStringLiteral("選択中の寸法行 (表記) について、本体の図面上で両端を2点クリック\n"
                                           "→ その2点に DIMENSION を付けます (未対応の文字を寸法に昇格・\n"
                                           "位置がずれていても『どの数値か』を図面上で指せる)。Esc で中止。"));
    auto* rebuild_button = new QPushButton(QStringLiteral("↻ 表を更新"), this);
    auto* pdf_button = new QPushButton(QStringLiteral("原本PDFを指定..."), this);
    auto* close_button = new QPushButton(QStringLiteral("閉じる"), this);
    buttons->addWidget(apply_button, 0, 0);
    buttons->addWidget(pick_button, 0, 1);
    buttons->addWidget(rebuild_button, 0, 2);
    buttons->addWidget(pdf_button, 1, 0);
    buttons->addWidget(close_button, 1, 2);
    right->addLayout(buttons);
    connect(apply_button, &QPushButton::clicked, this, &RasterReviewPopup::apply);
    connect(pick_button, &QPushButton::clicked, this, &RasterReviewPopup::pick_two_points);
    connect(rebuild_button, &QPushButton::clicked, this, &RasterReviewPopup::rebuild_tables);
    connect(pdf_button, &QPushButton::clicked, this, &RasterReviewPopup::choose_pdf);
    connect(close_button, &QPushButton::clicked, this, &QWidget::close);
    connect(dim_table_, &QTableWidget::cellClicked, this, [this](int row, int) {
        // The table's row number is used directly as an index into dim_rows_. Sorting the table
        // would break that pairing.
        if (row >= 0 && row < static_cast<int>(dim_rows_.size()))
            jump(dim_rows_[row].entity, dim_rows_[row].position, dim_rows_[row].label);
    });
    connect(note_table_, &QTableWidget::cellClicked, this, [this](int row, int) {
        if (row >= 0 && row < static_cast<int>(note_rows_.size()))
            jump(note_rows_[row].entity, note_rows_[row].position, note_rows_[row].label);
    });
    root->addLayout(left, 3);
    root->addLayout(right, 4);
}

// Reads everything afresh from the drawing and replaces every cell, so values typed but not yet
// applied are lost, row numbers can shift, and references into the row lists become invalid.
// Without a document both tables end up empty.
void RasterReviewPopup::rebuild_tables() {
    dim_rows_.clear();
    note_rows_.clear();
    // Collected in separate groups so the rows that need attention come first, whatever the order
    // in the modelspace.
    std::vector<DimRow> checks, text_only, dims;
    if (const auto& doc = ctx_.doc()) {
        for (const EntityPtr& e : doc->modelspace()) {
            const std::string& type = e->dxftype();
            const std::string layer(e->layer());
            if (type == "DIMENSION") {
                DimRow row{e, {}, {}, QStringLiteral("確定"), std::nullopt, true, std::nullopt};
                const QString text = QString::fromUtf8(std::string(e->get_text(dxf::keys::dimension.TEXT)).c_str());
                // A dimension with no text of its own gets this placeholder as its label.
                // place_two_point_dimension() compares against the same words, so the two must
                // change together.
                row.label = text.isEmpty() ? QStringLiteral("(実測)") : text;
                try {
                    row.measured = q(format_thousands(dxf::get_measurement(*e), 0));
                } catch (const std::exception& ex) {  // a broken dimension still lists
                    log_line("review", std::string("a dimension's measurement failed: ") + ex.what());
                    row.measured = QStringLiteral("-");
                }
                // Both points are optional. A row without a position is still listed, but jump()
                // ignores it; label_at serves only as a second target for clicks on the page.
                if (e->has(dxf::keys::dimension.DEFPOINT)) row.position = e->get_point(dxf::keys::dimension.DEFPOINT).xy();
                if (e->has(dxf::keys::dimension.TEXT_MIDPOINT))
                    row.label_at = e->get_point(dxf::keys::dimension.TEXT_MIDPOINT).xy();
                dims.push_back(std::move(row));
            } else if ((type == "TEXT" || type == "MTEXT") &&
                       std::find(DIM_LAYERS.begin(), DIM_LAYERS.end(), layer) != DIM_LAYERS.end()) {
                // Every layer in DIM_LAYERS is listed, and the suffix alone decides between the
                // two groups of texts.
                const bool check = ends_with(layer, "CHECK");
                DimRow row{e, entity_text(e), QStringLiteral("-"),
                           check ? QStringLiteral("要確認") : QStringLiteral("未対応 (文字のみ)"), insert_of(e), false, std::nullopt};
                (check ? checks : text_only).push_back(std::move(row));
            } else if ((type == "TEXT" || type == "MTEXT") && layer == "PELMIO_REDRAW_TEXT") {
                note_rows_.push_back({e, entity_text(e), q(layer), insert_of(e)});
            }
        }
    }
    // Table order is checks, then plain texts, then real dimensions. The rows are moved out, so
    // the three groups must not be read afterwards.
    for (auto* group : {&checks, &text_only, &dims})
        for (DimRow& row : *group) dim_rows_.push_back(std::move(row));
    const auto cell = [](const QString& text, bool editable) {
        auto* item = new QTableWidgetItem(text);
        // New items are editable by default, so each cell except those of the new-value column
        // loses that flag.
        if (!editable) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        return item;
    };
    dim_table_->setRowCount(static_cast<int>(dim_rows_.size()));
    for (int r = 0; r < static_cast<int>(dim_rows_.size()); ++r) {
        const DimRow& row = dim_rows_[r];
        dim_table_->setItem(r, 0, cell(row.label, false));
        dim_table_->setItem(r, 1, cell(row.measured, false));
        dim_table_->setItem(r, 2, cell(row.status, false));
        dim_table_->setItem(r, 3, cell({}, true));
        dim_table_->setItem(r, 4, cell(position_text(row.position), false));
    }
    note_table_->setRowCount(static_cast<int>(note_rows_.size()));
    for (int r = 0; r < static_cast<int>(note_rows_.size()); ++r) {
        const NoteRow& row = note_rows_[r];
        note_table_->setItem(r, 0, cell(row.label, false));
        note_table_->setItem(r, 1, cell(row.layer, false));
        note_table_->setItem(r, 2, cell({}, true));
        note_table_->setItem(r, 3, cell(position_text(row.position), false));
    }
    // Overwrites whatever the summary said. Callers with a result to report set their text after
    // this call.
    summary_->setText(counts_text());
}

QString RasterReviewPopup::counts_text() const {
    // Counts by the status wording, which must stay identical to the one rebuild_tables() assigns.
    const long long checked = std::count_if(dim_rows_.begin(), dim_rows_.end(),
                                            [](const DimRow& r) { return r.status == QStringLiteral("要確認"); });
    return QStringLiteral("寸法 %1 件 (要確認 %2) / 注記 %3 件")
        .arg(dim_rows_.size())
        .arg(checked)
        .arg(note_rows_.size());
}

void RasterReviewPopup::load_source() {
    const auto& doc = ctx_.doc();
    // A source already set, by the opener or by choose_pdf(), wins over the one recorded in the
    // drawing's header.
    if (!source_ && doc)
        if (const std::optional<std::string> text = doc->header().custom_get("PELMIO_RASTER_SRC"))
            source_ = pdf_convert::parse_raster_src(*text);
    // the pixel size first: the tables and clicks need it even before the page shows
    k_.reset();
    if (doc) {
        // The recorded transform is preferred; the scale is estimated only when it is absent or
        // yields no value.
        if (const std::optional<std::string> xform = doc->header().custom_get("PELMIO_RASTER_XFORM"))
            k_ = pdf_convert::parse_raster_xform(*xform);
        if (!k_) {
            double denom = 0.0;
            try {
                denom = dim_drive::estimate_scale_denom(*doc);
            } catch (const std::exception& e) {  // an estimate that fails reads as 1:100
                log_line("review", std::string("the scale estimate failed: ") + e.what());
            }
            k_ = pdf_convert::mm_per_source_px(denom);
        }
    }
    // Folder of the drawing, passed along for finding the PDF; it is empty when the drawing has no
    // path.
    const std::string folder =
        ctx_.filepath() ? QFileInfo(QString::fromStdString(*ctx_.filepath())).absolutePath().toStdString() : "";
    const std::optional<std::string> pdf =
        source_ ? pdf_convert::openable_source_pdf(source_->pdf_path, folder) : std::nullopt;
    if (!pdf) {
        source_note_->setText(NO_SOURCE_NOTE);
        return;
    }
    // Local copies for the worker to capture by value, so the job refers to nothing inside the
    // popup.
    const pdf_convert::RasterSource source = *source_;
    const std::string path = *pdf;
    const WorkerOutcome outcome = run_worker_blocking([source, path](FunctionWorker&) -> std::any {
        {
            // The inner scope closes this handle before the page is rendered.
            const pdf_backend::PdfDocument probe = pdf_backend::open(path);
            if (source.page >= probe.page_count()) return std::any();  // no such page: no source
        }
        cv::Mat grey = raster_vectorizer::load_page_gray(path, source.page, 300.0);
        // Must come before the height is read, because straightening can change the page's size
        // and the conversions have to match the picture shown.
        if (source.mode == "redraw2") grey = raster_deskew_plus::deskew(grey, 15.0).image;
        LoadedPage page;
        page.source_height = grey.rows;
        // The longer side decides: 5000 by 3500 gives 0.5 and a picture of 2500 by 1750. Pages
        // already within the limit are not enlarged and keep factor 1.
        const double f = static_cast<double>(MAX_DISPLAY_SIDE) / std::max(grey.cols, grey.rows);
        if (f < 1.0) {
            cv::Mat small;
            // Area averaging keeps thin lines visible as grey when shrinking. The minimum of 2
            // stops a very long, narrow page from collapsing to nothing.
            cv::resize(grey, small,
                       cv::Size(std::max(2, static_cast<int>(grey.cols * f)), std::max(2, static_cast<int>(grey.rows * f))),
                       0, 0, cv::INTER_AREA);
            grey = small;
            page.factor = f;
        }
        // This QImage constructor only wraps the matrix's memory, which is released when the job
        // ends; copy() gives the image its own pixels. The row stride is passed because rows may
        // be padded.
        page.image = QImage(grey.data, grey.cols, grey.rows, static_cast<int>(grey.step), QImage::Format_Grayscale8).copy();
        return page;
    });
    if (outcome.error) {
        source_note_->setText(QStringLiteral("原本: 読込失敗 (%1)").arg(outcome.error_message));
        return;
    }
    // An empty result, returned when the page number is past the end of the PDF, makes the cast
    // yield null.
    const auto* page = std::any_cast<LoadedPage>(&outcome.value);
    if (!page) {
        source_note_->setText(NO_SOURCE_NOTE);
        return;
    }
    // Height and factor are set together with the picture they belong to, and before fit(), whose
    // zoom signal makes the label compute with f_.
    image_height_ = page->source_height;
    f_ = page->factor;
    view_->set_pixmap(page->image);
    view_->fit();
    // Pages are counted from zero inside and from one for the user.
    QString note = QStringLiteral("原本: %1  p%2").arg(QFileInfo(QString::fromStdString(path)).fileName()).arg(source.page + 1);
    if (source.mode == "redraw2") note += QStringLiteral("  (傾き補正後)");
    source_note_->setText(note);
}

// Divides by k_ to get source pixels, flips y because the drawing counts up from the page's bottom
// edge, then applies f_. With k_ = 10, height 3500 and f_ = 0.5 the point (10000, 5000) lands at
// (500, 1500). Gives nothing while the scale or the page is missing.
std::optional<QPointF> RasterReviewPopup::to_display(dxf::Vec2 p) const {
    if (!k_ || image_height_ == 0) return std::nullopt;
    return QPointF(p.x / *k_ * f_, (image_height_ - p.y / *k_) * f_);
}

// Exact inverse of to_display(): (500, 1500) under the same values gives back (10000, 5000). A
// change to one needs the matching change to the other.
std::optional<dxf::Vec2> RasterReviewPopup::from_display(double x, double y) const {
    if (!k_ || image_height_ == 0) return std::nullopt;
    return dxf::Vec2{x / f_ * *k_, (image_height_ - y / f_) * *k_};
}

namespace {
// Doubles as a marker of state: image_clicked() compares the summary with it to see whether the
// hint of an earlier miss is still showing.
const QString NOTHING_NEAR = QStringLiteral("クリック位置の近くに寸法/注記がありません — 表の行を選ぶか、"
                                            "『📐 2点で寸法を指定』で図面上に付けられます");
} // namespace

void RasterReviewPopup::image_clicked(double x, double y) {
    const std::optional<dxf::Vec2> at = from_display(x, y);
    if (!at) return;
    double best = std::numeric_limits<double>::infinity();
    std::optional<std::pair<bool, int>> found;  // (dimension table, row)
    // a dimension is found by its defpoint or by its written value, whichever is nearer
    for (int r = 0; r < static_cast<int>(dim_rows_.size()); ++r)
        for (const std::optional<dxf::Vec2>& point : {dim_rows_[r].position, dim_rows_[r].label_at})
            if (point && point->distance(*at) < best) {
                // Only a strictly smaller distance replaces the best, so on a tie the earlier row
                // wins, and a dimension wins over a note.
                best = point->distance(*at);
                found = std::pair{true, r};
            }
    for (int r = 0; r < static_cast<int>(note_rows_.size()); ++r)
        if (note_rows_[r].position && note_rows_[r].position->distance(*at) < best) {
            best = note_rows_[r].position->distance(*at);
            found = std::pair{false, r};
        }
    // The reach is converted to drawing units, in which best is measured: 60 pixels at f_ = 0.5
    // and k_ = 10 are 60 / 0.5 * 10 = 1200. k_ is set here because from_display() returned a
    // point.
    if (!found || best > CLICK_REACH_PX / f_ * *k_) {
        // Marks the clicked spot itself; after a hit, jump() puts the marker at the row's recorded
        // position instead.
        view_->set_marker(x, y, QStringLiteral("?"));
        summary_->setText(NOTHING_NEAR);
        return;
    }
    // a hit after a miss: the miss's hint no longer holds beside the selected row
    if (summary_->text() == NOTHING_NEAR) summary_->setText(counts_text());
    if (found->first) {
        select_dim_row(found->second);
        const DimRow& row = dim_rows_[found->second];
        jump(row.entity, row.position, row.label);
    } else {
        select_note_row(found->second);
        const NoteRow& row = note_rows_[found->second];
        jump(row.entity, row.position, row.label);
    }
}

// Clears the other table so only one shows a selection, and makes the new-value cell current so
// that typing can start there. It does not emit cellClicked, so no jump follows from it.
void RasterReviewPopup::select_dim_row(int row) {
    note_table_->clearSelection();
    dim_table_->setCurrentCell(row, DIM_NEW_COL);
    dim_table_->scrollToItem(dim_table_->item(row, DIM_NEW_COL));
}

void RasterReviewPopup::select_note_row(int row) {
    dim_table_->clearSelection();
    note_table_->setCurrentCell(row, NOTE_NEW_COL);
    note_table_->scrollToItem(note_table_->item(row, NOTE_NEW_COL));
}

// Shows a row's entity on the page and on the canvas and selects it. The arguments refer into
// dim_rows_ or note_rows_, so none of the hooks called here may lead to rebuild_tables().
void RasterReviewPopup::jump(const EntityPtr& entity, const std::optional<dxf::Vec2>& position, const QString& label) {
    if (!position || !entity) return;
    try {
        // Recorded before the selection changes, so poll() recognises it as the review's own and
        // does not answer it.
        last_synced_ = entity->handle();
        // Without a page or scale only the marker is skipped; the canvas still moves.
        if (const std::optional<QPointF> shown = to_display(*position))
            view_->set_marker(shown->x(), shown->y(), label);
        if (calls_.bring_forward) calls_.bring_forward();
        // Hands over the area this window covers, so the point can be centred in what stays
        // visible; a hidden review covers nothing.
        if (calls_.centre_on) calls_.centre_on(*position, isVisible() ? frameGeometry() : QRect());
        ctx_.selected_entities = {entity};
        if (calls_.refresh) calls_.refresh();
        if (calls_.status)
            calls_.status(QStringLiteral("1次確認: (%1, %2) へ移動 — 本体で編集できます")
                              .arg(std::llround(position->x))
                              .arg(std::llround(position->y)),
                          JUMP_STATUS_MS);
    } catch (const std::exception& e) {  // a failed jump leaves the review as it is
        log_line("review", std::string("the jump to a row failed: ") + e.what());
    }
}

void RasterReviewPopup::poll() {
    try {
        // A pick still pending while the tool is no longer REVIEW_PICK means it was given up. A
        // completed pick does not get here, as place_two_point_dimension() clears pending_row_
        // first.
        if (pending_row_ && calls_.tool_mode && calls_.tool_mode() != ToolMode::REVIEW_PICK) {
            pending_row_.reset();
            summary_->setText(QStringLiteral("2点指定を中止しました"));
        }
        // An empty or multiple selection names no single row, so the tables stay as they are.
        if (ctx_.selected_entities.size() != 1) return;
        const EntityPtr& picked = ctx_.selected_entities.front();
        // An unchanged selection is left alone, otherwise each tick would move the current cell
        // away from where the user is typing.
        if (!picked || picked->handle() == last_synced_) return;
        // Stored even when no row matches, so an entity outside the tables is searched for once
        // and not on every tick.
        last_synced_ = picked->handle();
        for (int r = 0; r < static_cast<int>(dim_rows_.size()); ++r)
            if (dim_rows_[r].entity == picked) {
                // Selects and marks without calling jump(): the user has just clicked this entity
                // on the canvas, which should not move.
                select_dim_row(r);
                if (dim_rows_[r].position)
                    if (const std::optional<QPointF> at = to_display(*dim_rows_[r].position))
                        view_->set_marker(at->x(), at->y(), dim_rows_[r].label);
                return;
            }
        for (int r = 0; r < static_cast<int>(note_rows_.size()); ++r)
            if (note_rows_[r].entity == picked) {
                select_note_row(r);
                if (note_rows_[r].position)
                    if (const std::optional<QPointF> at = to_display(*note_rows_[r].position))
                        view_->set_marker(at->x(), at->y(), note_rows_[r].label);
                return;
            }
    } catch (const std::exception& e) {  // a poll that fails waits for the next
        log_line("review", std::string("the selection poll failed: ") + e.what());
    }
}

void RasterReviewPopup::apply() {
    const auto& doc = ctx_.doc();
    if (!doc) return;
    // Commands that have executed, in order. They must all reach the history at the end, even if a
    // later row throws.
    std::vector<CommandPtr> ran;
    std::vector<QString> errors;
    int driven = 0, texts = 0;
    // Checks the locks, executes at once and remembers the command. A refusal adds an error and
    // returns false, so the counters include only changes that were made.
    const auto run = [&](const CommandPtr& cmd, const QString& label) {
        if (const std::optional<LockVerdict> verdict = lock_gate(*cmd)) {
            // Names at most three locked layers to keep the message short.
            QStringList layers;
            for (std::size_t i = 0; i < std::min<std::size_t>(3, verdict->layers.size()); ++i)
                layers << q(verdict->layers[i]);
            errors.push_back(QStringLiteral("%1: レイヤ「%2」はロックされているので反映しません")
                                 .arg(label, layers.join(QStringLiteral("」「"))));
            return false;
        }
        // Executed before it is recorded, so a command that throws does not enter the batch.
        cmd->execute();
        ran.push_back(cmd);
        return true;
    };
    try {
        for (int r = 0; r < static_cast<int>(dim_rows_.size()); ++r) {
            const DimRow& row = dim_rows_[r];
            const QString typed = dim_table_->item(r, DIM_NEW_COL) ? dim_table_->item(r, DIM_NEW_COL)->text().trimmed()
                                                                   : QString();
            if (typed.isEmpty() || typed == row.label) continue;
            if (!row.is_dimension) {
                // These rows are plain texts, so any wording is accepted and no number has to be
                // parsed.
                if (run(std::make_shared<ChangeTextCommand>(row.entity, typed.toStdString()), row.label)) ++texts;
                continue;
            }
            const std::optional<double> value = pdf_convert::parse_new_dim_value(typed.toStdString());
            if (!value) {
                errors.push_back(QStringLiteral("%1: 数値として読めません").arg(typed));
                continue;
            }
            try {
                // Planned immediately before it runs, so the plan sees the geometry as earlier
                // rows have left it. Planning all rows up front would work from outdated
                // positions. A UserError costs only this row; other exceptions end both loops.
                EditPlan plan = dim_drive::plan_dimension_edit(*doc, row.entity, *value);
                if (run(std::make_shared<DimensionDriveCommand>(doc.get(), std::move(plan)), row.label)) ++driven;
            } catch (const UserError& e) {
                errors.push_back(QStringLiteral("%1→%2: %3").arg(row.label, typed, QString::fromUtf8(e.what())));
            }
        }
        for (int r = 0; r < static_cast<int>(note_rows_.size()); ++r) {
            const NoteRow& row = note_rows_[r];
            const QString typed = note_table_->item(r, NOTE_NEW_COL) ? note_table_->item(r, NOTE_NEW_COL)->text().trimmed()
                                                                     : QString();
            if (typed.isEmpty() || typed == row.label) continue;
            if (run(std::make_shared<ChangeTextCommand>(row.entity, typed.toStdString()), row.label)) ++texts;
        }
    } catch (const std::exception& e) {  // what ran so far still goes on the history below
        errors.push_back(QString::fromUtf8(e.what()));
    }
    if (!ran.empty()) {
        // Groups the commands that ran above into one batch, so the history receives a single
        // entry for the whole pass.
        auto batch = std::make_shared<AppliedBatchCommand>(ran, "1次確認の反映");
        ctx_.cmd_history.execute(batch);
    }
    if (calls_.refresh) calls_.refresh();
    // Must run before the result text is set below, because it replaces the summary with the row
    // counts.
    rebuild_tables();
    QString text = QStringLiteral("反映: 寸法駆動 %1 件 / 文字 %2 件 → 再描画しました").arg(driven).arg(texts);
    QString line = text;
    if (!errors.empty()) {
        QStringList first;
        // Only the first four errors are shown. The summary puts them on a second line, the status
        // message keeps them on one.
        for (std::size_t i = 0; i < std::min<std::size_t>(4, errors.size()); ++i) first << errors[i];
        text += QStringLiteral("\n⚠ ") + first.join(QStringLiteral("; "));
        line += QStringLiteral(" ⚠ ") + first.join(QStringLiteral("; "));
    }
    summary_->setText(text);
    if (calls_.status) calls_.status(line, RESULT_STATUS_MS);
}

void RasterReviewPopup::pick_two_points() {
    const int row = dim_table_->currentRow();
    if (row < 0 || row >= static_cast<int>(dim_rows_.size())) {
        QMessageBox::information(this, QStringLiteral("2点で寸法を指定"),
                                 QStringLiteral("先に寸法表の行 (表記) を選んでください。原本の数値をクリックしても選べます。"));
        return;
    }
    const QString label = dim_rows_[row].label;
    if (calls_.bring_forward) calls_.bring_forward();
    // The pick can finish after this window has been closed and destroyed; the guarded pointer
    // turns the callback into a no-op then.
    QPointer<RasterReviewPopup> self(this);
    const bool started =
        calls_.begin_pick && calls_.begin_pick(
                                 2,
                                 [self, row](const std::vector<dxf::Vec2>& points) {
                                     if (self) self->place_two_point_dimension(row, points);
                                 },
                                 QStringLiteral("[2点で寸法『%1』] 1/2: 寸法の一端 (壁面・通り芯など) をクリック").arg(label),
                                 QStringLiteral("[2点で寸法『%1』] 2/2: もう一端をクリック (Esc で中止)").arg(label));
    if (!started) return;
    // Set only once the pick has started, because poll() reads a pending row without the pick tool
    // as a cancelled pick.
    pending_row_ = row;
    summary_->setText(QStringLiteral("本体の図面上で『%1』の両端を2点クリックしてください (Esc で中止)").arg(label));
}

void RasterReviewPopup::place_two_point_dimension(int row, const std::vector<dxf::Vec2>& points) {
    // Cleared before anything else so that poll() does not report the finished pick as cancelled
    // when the tool changes.
    pending_row_.reset();
    const auto& doc = ctx_.doc();
    if (!doc || points.size() < 2 || row >= static_cast<int>(dim_rows_.size())) return;
    // A copy, since rebuild_tables() below empties dim_rows_ while the label is still needed for
    // the messages.
    const DimRow target = dim_rows_[row];
    const dxf::Vec2 a = points[0], b = points[1];
    // The larger span sets the direction, horizontal on a tie: (0, 0) to (3000, 200) becomes a
    // horizontal dimension measuring 3000.
    const bool horizontal = std::abs(b.x - a.x) >= std::abs(b.y - a.y);
    const dxf::Vec2 mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
    // Runs the dimension line through the row's old position so the value stays near where it was
    // written: for those two points and a text at (1400, 800) the base is (1500, 800). Without a
    // position it runs through the midpoint.
    const dxf::Vec2 through = target.position.value_or(mid);
    const dxf::Vec2 base = horizontal ? dxf::Vec2{mid.x, through.y} : dxf::Vec2{through.x, mid.y};
    // Prefers the drawing's own redraw style, then whatever the hook provides, then "Standard".
    const std::string style = doc->dimstyles().has(REDRAW_STYLE.toStdString())
                                  ? REDRAW_STYLE.toStdString()
                                  : (calls_.ensure_dim_style ? calls_.ensure_dim_style() : std::string("Standard"));
    const bool own_text = !(target.label.isEmpty() || target.label == QStringLiteral("(実測)"));
    std::shared_ptr<AddDimensionCommand> add;
    try {
        RecipeKeywords keywords;
        keywords.dxfattribs["layer"] = std::string("PELMIO_REDRAW_DIM");
        keywords.options["base"] = dxf::Vec3(base.x, base.y, 0.0);
        keywords.options["p1"] = dxf::Vec3(a.x, a.y, 0.0);
        keywords.options["p2"] = dxf::Vec3(b.x, b.y, 0.0);
        keywords.options["angle"] = horizontal ? 0.0 : 90.0;
        // In DXF "<>" stands for the measured value, so a row that had only the placeholder keeps
        // showing its measurement.
        keywords.options["text"] = own_text ? target.label.toStdString() : std::string("<>");
        add = std::make_shared<AddDimensionCommand>(doc.get(), "linear_dim", RecipeArgs{}, keywords, style);
        // Deleting the old text or dimension and adding the new one form one batch, so a single
        // undo restores the former state.
        auto batch = std::make_shared<BatchCommand>(
            CommandList{std::make_shared<DeleteEntityCommand>(doc.get(), target.entity), add},
            "2点で寸法を指定 " + target.label.toStdString());
        ctx_.cmd_history.execute(batch);
    } catch (const std::exception& e) {
        summary_->setText(QStringLiteral("⚠ 寸法を作れませんでした: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    if (calls_.refresh) calls_.refresh();
    rebuild_tables();
    QString message = QStringLiteral("寸法『%1』を2点 (%2,%3)–(%4,%5) の %6寸法として付けました")
                          .arg(target.label)
                          .arg(std::llround(a.x))
                          .arg(std::llround(a.y))
                          .arg(std::llround(b.x))
                          .arg(std::llround(b.y))
                          .arg(horizontal ? QStringLiteral("水平") : QStringLiteral("垂直"));
    for (int r = 0; r < static_cast<int>(dim_rows_.size()); ++r) {
        // The new entity usually sits at another row number after the rebuild, as real dimensions
        // come last, so it is looked up by identity.
        if (!add || dim_rows_[r].entity != add->entity) continue;
        select_dim_row(r);
        const std::optional<int> written = graph_dimensions::parse_dim_value(target.label.toStdString());
        // The test for a positive value also protects the division below.
        if (written && *written > 0) {
            const double measured = dxf::get_measurement(*add->entity);
            // Deviation from the written value in percent: 3030 measured against 3000 written
            // gives +1.0. The plus sign is added by hand because number formatting writes only the
            // minus.
            const double d = (measured - *written) / *written * 100.0;
            message += QStringLiteral(" / 実測 %1 (表記との差 %2%)")
                           .arg(q(format_thousands(measured, 0)))
                           .arg(QStringLiteral("%1%2").arg(d >= 0 ? QStringLiteral("+") : QString()).arg(d, 0, 'f', 1));
            if (std::abs(d) > LABEL_MISMATCH_PCT) {
                dim_table_->item(r, DIM_NEW_COL)->setText(target.label);
                message += QStringLiteral(" → 『新しい値』に表記値を入れました。完了で図面がこの値に合います");
            }
        }
        break;
    }
    summary_->setText(message);
    if (calls_.status) calls_.status(message, RESULT_STATUS_MS);
}

void RasterReviewPopup::choose_pdf() {
    std::optional<std::pair<QString, int>> chosen;
    // When set, the hook replaces both dialogs; an empty result from it counts as cancelled.
    if (choose_pdf_hook) {
        chosen = choose_pdf_hook();
    } else {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("原本PDFを指定"), QString(),
                                                          QStringLiteral("PDF (*.pdf)"));
        if (path.isEmpty()) return;
        bool ok = false;
        const int page = QInputDialog::getInt(this, QStringLiteral("原本PDF"), QStringLiteral("ページ番号 (1始まり):"), 1,
                                              1, 9999, 1, &ok);
        if (!ok) return;
        chosen = std::pair{path, page};
    }
    if (!chosen) return;
    // The page entered from one is stored from zero. The mode of an earlier source is kept, and
    // without one "redraw2" applies, so the page is deskewed on loading.
    source_ = pdf_convert::RasterSource{native_of(chosen->first), chosen->second - 1,
                                        source_ ? source_->mode : std::string("redraw2")};
    load_source();
}

void RasterReviewPopup::closeEvent(QCloseEvent* event) {
    // Stops the poll before the state it reads is taken apart.
    poll_timer_.stop();
    // Returns the canvas to SELECT only while this review's pick is still active, so a tool the
    // user has since chosen stays in place.
    if (pending_row_ && calls_.tool_mode && calls_.tool_mode() == ToolMode::REVIEW_PICK && calls_.set_tool)
        calls_.set_tool(ToolMode::SELECT);
    pending_row_.reset();
    QWidget::closeEvent(event);
}

} // namespace pelmio
