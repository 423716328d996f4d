// The tracing underlay: choosing the file and the page, placing the picture
// over the drawing, clearing it and its opacity slider. The picture belongs
// to the one canvas, so it stays across tabs.
#include "app/underlay/underlay_controller.h"

#include <QFileDialog>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QSlider>
#include <QToolBar>

#include <algorithm>
#include <utility>

#include "app/canvas/overlays.h"
#include "app/command_table/command_table.h"
#include "app/canvas/cad_viewport.h"
#include "app/host/dialog_host.h"
#include "app/host/scene_access.h"
#include "app/underlay/pdf_tracer.h"
#include "app/widgets/placed_widget_action.h"

namespace pelmio {

namespace {

// Repaints in full after an underlay change: drops the view's cached background, invalidates the
// scene's layers if there is a scene, then schedules a paint of the viewport.
void repaint_canvas(CadViewport& view) {
    view.resetCachedContent();
    if (QGraphicsScene* scene = view.scene()) scene->invalidate();
    view.viewport()->update();
}

} // namespace

// The references are kept, so the scene access and the dialog host must outlive the controller.
// Both functions are called without a test for empty, so each must hold a target.
UnderlayController::UnderlayController(SceneAccess& scene, DialogHost& dialogs, std::function<void()> show_canvas,
                                       FrameRect frame_rect)
    : scene_(scene), dialogs_(dialogs), show_canvas_(std::move(show_canvas)), frame_rect_(std::move(frame_rect)) {}

// The handlers capture this, so the controller must outlive any use of them through the table.
void UnderlayController::register_commands(CommandTable& table) {
    table.add_run(CommandId::open_background, [this] { open_background(); });
    table.add_run(CommandId::clear_background, [this] { clear_background(); });
}

// The slider pointers are cleared before the early return, so open_background never reads a slider
// of an earlier build. The action is stored even without a toolbar.
QWidget* UnderlayController::build_bar(QAction* clear_action, QToolBar* bar, int grouped_slider_w) {
    clear_action_ = clear_action;
    slider_label_ = nullptr;
    slider_ = slider_g_ = nullptr;
    if (!bar) return nullptr;
    const QString tip = QStringLiteral("背景画像の濃さ（0=透明 / 80=濃い）");
    auto* box = new QWidget(bar);
    auto* box_layout = new QHBoxLayout(box);
    box_layout->setContentsMargins(4, 0, 4, 0);
    box_layout->setSpacing(4);
    slider_label_ = new QLabel(QStringLiteral("背景の濃さ:"), box);
    slider_ = new QSlider(Qt::Horizontal, box);
    // The upper end of 80 limits the opacity to 0.8. The starting value of 40 is the same as
    // open_background's fallback when there is no slider.
    slider_->setRange(0, 80);
    slider_->setValue(40);
    slider_->setFixedWidth(100);
    slider_->setToolTip(tip);
    box_layout->addWidget(slider_label_);
    box_layout->addWidget(slider_);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    add_placed_widget(bar, box);
    // Connected after the starting value is set, so building the bar does not touch the canvas.
    // Only this slider drives the opacity; the grouped one reaches the canvas through it.
    QObject::connect(slider_, &QSlider::valueChanged, slider_, [this](int value) { on_opacity_changed(value); });

    // The cell belongs to the dialog parent until the caller places it elsewhere.
    auto* cell = new QWidget(dialogs_.dialog_parent());
    auto* cell_layout = new QHBoxLayout(cell);
    cell_layout->setContentsMargins(0, 0, 2, 0);
    cell_layout->setSpacing(2);
    auto* note = new QLabel(QStringLiteral("濃さ"), cell);
    note->setObjectName(QStringLiteral("toolGroupNote"));
    slider_g_ = new QSlider(Qt::Horizontal, cell);
    slider_g_->setRange(0, 80);
    // Copied before the two sliders are linked, so they start equal.
    slider_g_->setValue(slider_->value());
    slider_g_->setFixedWidth(grouped_slider_w);
    slider_g_->setToolTip(tip);
    cell_layout->addWidget(note);
    cell_layout->addWidget(slider_g_);
    // Setting an equal value emits nothing, which ends the echo.
    QObject::connect(slider_, &QSlider::valueChanged, slider_g_, &QSlider::setValue);
    // Moving the grouped slider to 55 sets the main one to 55, which updates the opacity to 0.55
    // and sets the grouped one to 55 again, where the chain stops.
    QObject::connect(slider_g_, &QSlider::valueChanged, slider_, &QSlider::setValue);
    return cell;
}

// Everything that can be cancelled or can fail comes before the first change to the canvas, so an
// early return leaves the previous underlay as it was.
void UnderlayController::open_background() {
    const QString path = background_file_hook
                             ? background_file_hook()
                             : QFileDialog::getOpenFileName(
                                   dialogs_.dialog_parent(), QStringLiteral("背景ファイルを選択"), QString(),
                                   QStringLiteral("図面ファイル (*.pdf *.png *.jpg *.jpeg *.tif *.tiff *.bmp);;"
                                                  "すべてのファイル (*)"));
    if (path.isEmpty()) return;
    int page = 0;
    if (path.endsWith(PdfTracer::SUPPORTED_PDF_EXT, Qt::CaseInsensitive)) {
        const int pages = PdfTracer::page_count(path);
        // The question is skipped for one page, which is also the count given for a PDF that
        // cannot be read; the load below then reports the failure.
        if (pages > 1) {
            QInputDialog question(dialogs_.dialog_parent());
            question.setWindowTitle(QStringLiteral("ページ選択"));
            question.setLabelText(QStringLiteral("ページを選択してください（1〜%1）:").arg(pages));
            question.setInputMode(QInputDialog::IntInput);
            question.setIntRange(1, pages);
            question.setIntStep(1);
            question.setIntValue(1);
            if (dialogs_.exec_dialog(question) != QDialog::Accepted) return;
            // The user counts from 1 and PdfTracer from 0: the answer 3 loads page 2.
            page = std::clamp(question.intValue(), 1, pages) - 1;
        }
    }
    const QPixmap picture = PdfTracer::load(path, page, PdfTracer::DEFAULT_DPI);
    if (picture.isNull()) {
        dialogs_.ask(QMessageBox::Warning, QStringLiteral("読み込みエラー"),
            QStringLiteral("ファイルを読み込めませんでした。\nPDF、PNG、JPG、TIF 形式のファイルに対応しています。"),
            QMessageBox::Ok);
        return;
    }

    // A drawing with objects is covered by the picture; with none (no scene,
    // or a new empty drawing whose scene holds only the canvas's own items)
    // the picture lies at one unit per pixel from the origin.
    CadViewport* viewport = &scene_.canvas();
    QGraphicsScene* scene = viewport->scene();
    // Measured before a scene may be created below, so the extent describes the drawing alone and
    // not the picture.
    const QRectF extent = scene ? drawing_extent(*scene) : QRectF();
    const UnderlayPlacement place = underlay_placement(extent, picture.size());
    viewport->underlay_picture = picture;
    // The slider holds a percentage, so 40 becomes 0.4.
    viewport->underlay_opacity = (slider_ ? slider_->value() : 40) / 100.0;
    viewport->underlay_scale = place.scale;
    viewport->underlay_x = place.x;
    viewport->underlay_y = place.y;
    // Without a scene, an empty one of the picture's size is shown. The local pointer stays null
    // and the extent stays empty, so the framing below still takes the branch for no drawing.
    if (!scene) scene_.set_shown_scene(std::make_shared<QGraphicsScene>(QRectF(0, 0, picture.width(), picture.height())));
    show_canvas_();

    // The same test of the extent as in underlay_placement. The picture is not null here, so a
    // failed test means that the placement is scale 1 at the origin.
    const bool over_drawing = extent.isValid() && extent.width() > 0 && extent.height() > 0;
    if (over_drawing) {
        viewport->fit_all();
    } else {
        // A fit finds no objects to frame here; frame the picture as a fit would.
        const double w = picture.width() * place.scale, h = picture.height() * place.scale;
        // A margin of 5 % on each side: a picture 1000 pixels wide at scale 1 is framed 1100 units
        // wide around x 500.
        const double margin = 1.0 + 2 * 0.05;
        frame_rect_(place.x + w / 2, place.y + h / 2, w * margin, h * margin);
    }
    repaint_canvas(*viewport);
}

// A null pixmap stands for no underlay, as on_opacity_changed tests it. Scale, position and
// opacity keep their old values until the next opening sets them.
void UnderlayController::clear_background() {
    scene_.canvas().underlay_picture = QPixmap();
    repaint_canvas(scene_.canvas());
}

// The value is stored even with no picture, but the repaint is spared because nothing visible
// changes.
void UnderlayController::on_opacity_changed(int value) {
    CadViewport& viewport = scene_.canvas();
    viewport.underlay_opacity = value / 100.0;
    if (!viewport.underlay_picture.isNull()) repaint_canvas(viewport);
}

} // namespace pelmio
