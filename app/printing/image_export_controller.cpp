/*
 * Renders the whole drawing, the current view or the print frame to an image and delivers it to a
 * file or the clipboard. Both deliveries go through render_image, which resolves the range key to
 * a box, gets a plan for the pixel size, draws a scene apart from the canvas and paints it; a
 * filled reason in its result means there is no image to use. export_image runs the dialog, stores
 * the choices and passes them on, while copy_view_image reuses the stored long side and background
 * without a dialog. Sizes, formats and memory limits come from the image_export helpers.
 */
#include "app/printing/image_export_controller.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QImageWriter>

#include <cmath>
#include <exception>
#include <new>

#include "app/canvas/cad_viewport.h"
#include "app/command_table/command_table.h"
#include "app/hiding/temp_hide_controller.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/status_sink.h"
#include "app/layers/layer_panel_controller.h"
#include "app/printing/printing_controller.h"
#include "core/base/log.h"
#include "core/base/number_format.h"
#include "core/base/settings.h"
#include "core/base/user_error.h"
#include "dxf/geometry/bbox.h"
#include "modules/io/files/safe_write.h"
#include "render/image_scene.h"

namespace pelmio {
namespace {

namespace ie = image_export;

const QString EXPORT_TITLE = QStringLiteral("画像として書き出す");
// These keys are the link between store_image_export_defaults and image_export_defaults. Renaming
// one makes a stored choice fall back to its default.
const QString KEY_RANGE = QStringLiteral("image_export/range");
const QString KEY_LONG_SIDE = QStringLiteral("image_export/long_side");
const QString KEY_WHITE_BG = QStringLiteral("image_export/white_bg");
const QString KEY_FORMAT = QStringLiteral("image_export/format");

// The length is passed along because a string_view need not end in a null byte.
QString latin_text(std::string_view s) { return QString::fromLatin1(s.data(), static_cast<int>(s.size())); }
QString grouped(int value) { return QString::fromStdString(format_thousands(value, 0)); }

bool in_model_space(const std::string& layout) { return layout.empty() || layout == print_frame::MODEL_LAYOUT; }

// An empty first box yields the second unchanged, so a union never starts from the origin: nothing
// united with (2, 3, 5, 7) stays (2, 3, 5, 7) rather than growing to (0, 0, 5, 7).
std::optional<dxf::Box> united(const std::optional<dxf::Box>& a, const dxf::Box& b) {
    return a ? a->united(b) : b;
}

/// Shows the wait cursor and a status message while an image is made.
class BusyImage {
public:
    BusyImage(StatusSink& status, const QString& text) {
        status.show_status(text);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    // Override cursors form a stack, so this pop must match the one push of the constructor. As a
    // destructor it also runs when painting returns early or throws.
    ~BusyImage() { QApplication::restoreOverrideCursor(); }
    // A copy would pop the cursor stack a second time, hence no copying.
    BusyImage(const BusyImage&) = delete;
    BusyImage& operator=(const BusyImage&) = delete;
};

} // namespace

// The collaborators are kept as references and must outlive the controller. The background is kept
// as a function and asked at render time, so a changed canvas colour is picked up by the next
// image.
ImageExportController::ImageExportController(DocumentAccess& documents, StatusSink& status, DialogHost& dialogs,
                                             SceneAccess& scene, TempHideController& temp_hide,
                                             LayerPanelController& layer_panel, PrintingController& printing,
                                             std::function<QColor()> canvas_background)
    : documents_(documents),
      status_(status),
      dialogs_(dialogs),
      scene_(scene),
      temp_hide_(temp_hide),
      layer_panel_(layer_panel),
      printing_(printing),
      canvas_background_(std::move(canvas_background)) {}

// The commands capture this controller by pointer, so it must still exist whenever the table runs
// one of them.
void ImageExportController::register_commands(CommandTable& table) {
    table.add_run(CommandId::export_image, [this] { export_image(); });
    table.add_run(CommandId::copy_view_image, [this] { copy_view_image(); });
}

std::optional<print_frame::PrintFrame> ImageExportController::image_export_frame() {
    const dxf::Document* doc = documents_.document();
    if (!doc) return std::nullopt;
    const std::string layout = printing_.print_layout_name();
    // The frame is returned by value, so what a caller holds is its own copy.
    if (const print_frame::FramePtr frame = print_frame::frame_for(doc, layout)) return *frame;
    // The frame stored in the drawing stands in for model space alone. Another layout without a
    // frame of its own gives none, which render_image turns into a message.
    if (in_model_space(layout)) return print_frame::load(*doc);
    return std::nullopt;
}

// Unites the boxes of the temporarily hidden entities. Null entries and entities on layers that
// are not shown are skipped, since the export draws by the same shown layers; the result is empty
// when nothing is left to measure.
std::optional<dxf::Box> ImageExportController::temp_hidden_box() {
    const ShownLayers shown = layer_panel_.shown_layers();
    std::optional<dxf::Box> box;
    for (const dxf::EntityPtr& e : temp_hide_.temp_hidden_entities()) {
        if (!e || !shown.contains(e->layer())) continue;
        // One entity that cannot be measured is logged and left out, so the others still count
        // towards the box.
        try {
            const dxf::BoundingBox b = dxf::bbox(*e);
            // An entity without extents has no corners to read and must not enter the union.
            if (b.has_data()) box = united(box, dxf::Box{b.extmin().x, b.extmin().y, b.extmax().x, b.extmax().y});
        } catch (const std::exception& err) {
            log_line("image_export", std::string("a hidden entity could not be measured: ") + err.what());
        }
    }
    return box;
}

// Finds the extent of everything to be drawn. In model space a valid extent from jww_fit_extent
// wins outright; otherwise the visible canvas items are united. The result is empty when no item
// has a size.
std::optional<dxf::Box> ImageExportController::image_whole_rect() {
    const bool model = in_model_space(printing_.print_layout_name());
    if (model)
        if (const auto paper = scene_.jww_fit_extent())
            if (auto valid = ie::rect_from_corners(paper->xmin, paper->ymin, paper->xmax, paper->ymax); ie::valid_rect(valid))
                return valid;
    std::optional<dxf::Box> box;
    if (const QGraphicsScene* scene = scene_.canvas().scene()) {
        for (const QGraphicsItem* item : scene->items()) {
            // The canvas's overlays lie above 0.
            if (!item->isVisible() || item->zValue() > 0 || item->topLevelItem()->zValue() > 0) continue;
            const QRectF r = item->sceneBoundingRect();
            // An item is dropped when it has neither width nor height. A rectangle 10 wide and 0
            // high, such as a level line, still counts.
            if (!(r.width() > 0 || r.height() > 0)) continue;
            // The top of a QRectF is its smaller y, so it goes in as ymin. render_image turns the
            // box back into a rectangle by the same convention.
            box = united(box, dxf::Box{r.left(), r.top(), r.right(), r.bottom()});
        }
    }
    // Temporarily hidden entities appear in the export although the screen does not show them.
    // Without their box the picture could cut them off.
    if (model)
        if (const auto hidden = temp_hidden_box()) box = united(box, *hidden);
    return box;
}

// A key that is neither the view nor the frame is taken as the whole drawing. render_image and
// copy_image_to_clipboard read unknown keys the same way and must stay in step.
std::optional<dxf::Box> ImageExportController::image_export_rect(const QString& range_key) {
    if (!documents_.document()) return std::nullopt;
    std::optional<dxf::Box> range;
    if (range_key == latin_text(ie::RANGE_VIEW)) {
        CadViewport& canvas = scene_.canvas();
        // The mapped viewport is a polygon that may be slanted when the view is rotated, so its
        // bounding rectangle is taken. It then covers at least what is visible.
        const QRectF r = canvas.mapToScene(canvas.viewport()->rect()).boundingRect();
        range = dxf::Box{r.left(), r.top(), r.right(), r.bottom()};
    } else if (range_key == latin_text(ie::RANGE_FRAME)) {
        // With no frame the range stays empty; it does not fall back to the whole drawing.
        if (const auto frame = image_export_frame()) {
            range = frame->print_rect();
        }
    } else {
        range = image_whole_rect();
    }
    // All three ranges pass this check, so callers need to test only for an empty result.
    return ie::valid_rect(range);
}

// Needs an open document, because the pointer is dereferenced unchecked; render_image tests for it
// first.
std::unique_ptr<QGraphicsScene> ImageExportController::export_scene(const QString& background, bool screen_contrast,
                                                                     const std::optional<QRectF>& part) {
    const dxf::Document* doc = documents_.document();
    const std::string layout = printing_.print_layout_name();
    // A null layout stands for model space. The local keeps hold of the layout object while its
    // raw pointer is in use.
    const dxf::LayoutPtr layout_obj = in_model_space(layout) ? nullptr : documents_.layout_obj(layout);
    // A heavy model space comes bundled from the same call, as printing draws it.
    return render_to_image_scene(*doc, background, layout_obj.get(), ShownInput(layer_panel_.shown_layers()),
                                 screen_contrast, part);
}

// Does the work shared by file and clipboard output. It shows no message box: a failure comes back
// as text in reason, and the callers put it before the user in their own wording.
RenderedImage ImageExportController::render_image(const QString& range_key, double long_side, bool white_bg) {
    RenderedImage out;
    if (!documents_.document()) {
        out.reason = QStringLiteral("ファイルが開かれていません。");
        return out;
    }
    const std::optional<dxf::Box> range = image_export_rect(range_key);
    if (!range) {
        if (range_key == latin_text(ie::RANGE_FRAME))
            out.reason = QStringLiteral("この図面には印刷枠がありません。ファイル →「印刷 / PDF出力」を開くと印刷枠ができます。");
        else if (range_key == latin_text(ie::RANGE_VIEW))
            out.reason = QStringLiteral("今見えている範囲を決められません。");
        else
            out.reason = QStringLiteral("図面に図形がありません (表示しているレイヤに図形があるか確かめてください)。");
        return out;
    }
    ie::ExportPlan plan;
    try {
        // The free memory may be unknown, in which case memory_limit is given no figure. It is
        // read anew here because the amount may have changed since the dialog opened.
        const std::optional<std::uint64_t> free = ie::available_memory_bytes();
        plan = ie::make_plan(range, long_side, ie::margin_for(range_key.toStdString()),
                             ie::memory_limit(free ? std::optional<double>(static_cast<double>(*free)) : std::nullopt));
    } catch (const UserError& e) {
        // The text of a UserError is shown to the user as it stands.
        out.reason = QString::fromStdString(e.what());
        return out;
    }
    const QString background = white_bg ? QStringLiteral("#FFFFFF") : canvas_background_().name();
    {
        // The enclosing block ends the wait cursor once painting is over, before a caller opens a
        // message box.
        BusyImage busy(status_, QStringLiteral("画像を作成中… (幅 %1 × 高さ %2 ピクセル)")
                                    .arg(grouped(plan.width_px), grouped(plan.height_px)));
        try {
            const dxf::Box& s = plan.source;
            const QRectF source(s.xmin, s.ymin, s.width(), s.height());
            // The view or the frame of a large drawing: only what can reach the picture is drawn.
            const bool whole = range_key != latin_text(ie::RANGE_VIEW) && range_key != latin_text(ie::RANGE_FRAME);
            // A part is passed for the view and the frame only; for the whole drawing nothing is
            // cut away. Screen contrast is asked for when the canvas colour is kept and turned off
            // on white.
            std::unique_ptr<QGraphicsScene> scene =
                export_scene(background, !white_bg, whole ? std::nullopt : std::optional<QRectF>(source));
            // Pen widths are touched only when the plan asks for another line weight; a factor of
            // 1.0 leaves the scene as it was drawn.
            if (plan.line_factor != 1.0) apply_print_pen_widths(*scene, 0, nullptr, plan.line_factor);
            out.image = paint_scene_to_image(*scene, source, plan.width_px, plan.height_px, QColor(background));
        } catch (const std::bad_alloc&) {
            // This handler must come before the one for std::exception, its base class. The empty
            // image leads to the memory message below instead of the general one.
            out.image = QImage();
        } catch (const std::exception& e) {
            out.reason = QStringLiteral("画像を作れませんでした: ") + QString::fromStdString(e.what());
            return out;
        }
    }
    // QImage reports a failed allocation as a null image rather than by throwing, so both kinds of
    // memory shortage meet here.
    if (out.image.isNull() || out.image.width() == 0 || out.image.height() == 0) {
        out.reason = QStringLiteral("画像を作るメモリが足りません。「大きさ」の長い方の辺を小さくして、もう一度書き出してください。");
        return out;
    }
    // Stores a resolution in a frame image so that it can be printed at the frame's scale. The
    // width is that of plan.source, the area the pixels really cover, divided by the denominator:
    // 42000 drawing units at 1:100 make 420 on paper. If no resolution can be worked out, the
    // image keeps its own.
    if (range_key == latin_text(ie::RANGE_FRAME))
        if (const auto frame = image_export_frame())
            if (const auto dpm = ie::dots_per_meter(out.image.width(), plan.source.width() / frame->denom)) {
                out.image.setDotsPerMeterX(*dpm);
                out.image.setDotsPerMeterY(*dpm);
            }
    // The plan is set last, so a result that failed carries none.
    out.plan = plan;
    return out;
}

// Settles the format first, then renders, then writes. A bad format or a failed render therefore
// returns before the target file is touched.
bool ImageExportController::export_image_to(const QString& path_in, const QString& range_key, double long_side,
                                            bool white_bg, const std::optional<QString>& format_in) {
    std::string format;
    try {
        // A format given by the caller wins over the path's extension; PNG is used when the path
        // names no known format.
        if (format_in)
            format = ie::normalize_format(format_in->toStdString());
        else
            format = ie::format_of_path(path_in.toStdString()).value_or(std::string(ie::FORMAT_PNG));
    } catch (const UserError& e) {
        status_.show_status(QString::fromStdString(e.what()), 6000);
        return false;
    }
    // The extension is brought into line with the format, so the file written may have another
    // name than the one passed in. The messages below show the adjusted path.
    const QString path = QString::fromStdString(ie::path_with_extension(path_in.toStdString(), format));
    const RenderedImage made = render_image(range_key, long_side, white_bg);
    if (!made.reason.isEmpty()) {
        status_.show_status(QStringLiteral("画像を書き出せませんでした: ") + made.reason, 8000);
        dialogs_.ask(QMessageBox::Warning, EXPORT_TITLE, made.reason, QMessageBox::Ok);
        return false;
    }
    const bool jpeg = format == ie::FORMAT_JPEG;
    try {
        // A new file goes in beside the old one and replaces it only when complete.
        safe_write(
            path.toStdString(),
            [&](const std::string& target) {
                // The format is named explicitly because the target comes from safe_write, and its
                // name need not end in the image's extension.
                QImageWriter writer(QString::fromStdString(target), jpeg ? "jpg" : "png");
                if (jpeg) writer.setQuality(ie::JPEG_QUALITY);
                // QImageWriter reports failure by returning false. Throwing hands the failure to
                // safe_write and on to the handler below, so an incomplete file is not taken for a
                // finished one.
                if (!writer.write(made.image)) throw UserError(writer.errorString().toStdString());
            },
            /*make_bak=*/false);
    } catch (const std::exception& e) {
        log_line("image_export", "the image could not be saved to " + path.toStdString() + ": " + e.what());
        status_.show_status(QStringLiteral("画像を保存できませんでした: ") + path, 8000);
        dialogs_.ask(QMessageBox::Critical, EXPORT_TITLE,
                     QStringLiteral("画像を保存できません。\n") + path +
                         QStringLiteral("\n\n同じ名前の画像をほかのアプリで開いていませんか。開いていれば閉じてから、もう一度書き出してください。\n"
                                        "保存先のフォルダがあるか・書き込めるかも確かめてください。"),
                     QMessageBox::Ok);
        return false;
    }
    QString text = QStringLiteral("画像を書き出しました: %1（幅 %2 × 高さ %3 ピクセル・%4）")
                       .arg(path, grouped(made.image.width()), grouped(made.image.height()),
                            QString::fromStdString(format));
    // Hidden entities are in the image though not on the screen, so the message says so and stays
    // up for 8 seconds instead of 6.
    const std::size_t hidden = temp_hide_.temp_hidden_count();
    if (hidden > 0) text += QStringLiteral(" — ") + temp_hide_.temp_hidden_note(QStringLiteral("書き出されます"));
    status_.show_status(text, hidden > 0 ? 8000 : 6000);
    return true;
}

// Renders with the same steps as the file export, then hands over the image. A render failure gets
// a message box as well as a status line; a clipboard failure gets the status line alone.
bool ImageExportController::copy_image_to_clipboard(const QString& range_key, double long_side, bool white_bg) {
    const RenderedImage made = render_image(range_key, long_side, white_bg);
    if (!made.reason.isEmpty()) {
        status_.show_status(QStringLiteral("画像をコピーできませんでした: ") + made.reason, 8000);
        dialogs_.ask(QMessageBox::Warning, QStringLiteral("画像としてコピー"), made.reason, QMessageBox::Ok);
        return false;
    }
    try {
        // The system clipboard's setImage returns nothing, so that path counts as successful. Only
        // the hook or a missing clipboard can turn this to false.
        bool put = true;
        if (clipboard_hook)
            put = clipboard_hook(made.image);
        else if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setImage(made.image);
        else
            put = false;
        // A refusal is thrown so that it shares one handler with exceptions raised by the hook.
        if (!put) throw UserError("クリップボードが画像を受け取りませんでした");
    } catch (const std::exception& e) {
        status_.show_status(QStringLiteral("画像をコピーできませんでした: ") + QString::fromStdString(e.what()), 8000);
        return false;
    }
    const QString name = range_key == latin_text(ie::RANGE_VIEW)    ? QStringLiteral("今見えている範囲")
                         : range_key == latin_text(ie::RANGE_FRAME) ? QStringLiteral("印刷枠の内側")
                                                               : QStringLiteral("図面全体");
    QString text = QStringLiteral("%1を画像としてコピーしました（幅 %2 × 高さ %3 ピクセル・背景 %4）。貼り付け先で Ctrl+V を押してください")
                       .arg(name, grouped(made.image.width()), grouped(made.image.height()),
                            white_bg ? QStringLiteral("白") : QStringLiteral("画面の色"));
    if (temp_hide_.temp_hidden_count() > 0)
        text += QStringLiteral(" — ") + temp_hide_.temp_hidden_note(QStringLiteral("画像に入ります"));
    status_.show_status(text, 8000);
    return true;
}

void ImageExportController::copy_view_image() {
    // Checked here so that the shortcut ends with a brief status line; copy_image_to_clipboard
    // would open a warning box for the same case.
    if (!documents_.document()) {
        status_.show_status(QStringLiteral("ファイルが開かれていません"), 3000);
        return;
    }
    const ImageExportSettings remembered = image_export_defaults();
    copy_image_to_clipboard(latin_text(ie::RANGE_VIEW), remembered.long_side, remembered.white_bg);
}

// Proposes a name beside the drawing, or a bare file name without a folder when the drawing has no
// path. Any format other than JPEG gets the PNG extension.
QString ImageExportController::image_default_name(const QString& format) const {
    const std::string ext = format == latin_text(ie::FORMAT_JPEG) ? ".jpg" : ".png";
    const DocumentContext* ctx = documents_.context();
    if (ctx && ctx->filepath() && !ctx->filepath()->empty()) {
        const QFileInfo info(QString::fromStdString(*ctx->filepath()));
        // Only the last suffix is dropped: plan.rev2.dxf becomes plan.rev2.png, not plan.png.
        return info.dir().filePath(info.completeBaseName() + QString::fromStdString(ext));
    }
    return QStringLiteral("図面") + QString::fromStdString(ext);
}

// Reads range, long side, background and format in that order. Stored values may be missing or
// damaged, so each return hands back a complete set of usable choices.
ImageExportSettings ImageExportController::image_export_defaults() const {
    ImageExportSettings s{latin_text(ie::RANGE_WHOLE), ie::DEFAULT_LONG_SIDE, true, latin_text(ie::FORMAT_PNG)};
    // A value that cannot be read keeps its default and the ones after it.
    const QString range = setting_value(KEY_RANGE, s.range).toString();
    if (range != latin_text(ie::RANGE_WHOLE) && range != latin_text(ie::RANGE_VIEW) && range != latin_text(ie::RANGE_FRAME)) return s;
    s.range = range;
    bool ok = false;
    const double side = setting_value(KEY_LONG_SIDE, s.long_side).toDouble(&ok);
    // Text such as "inf" or "nan" converts without an error, and rounding it to an integer would
    // have no defined result, so a finite value is required as well.
    if (!ok || !std::isfinite(side)) return s;
    // Rounded to whole pixels, so 1999.6 becomes 2000. No upper or lower limit is applied here.
    s.long_side = static_cast<int>(std::lround(side));
    s.white_bg = setting_bool(KEY_WHITE_BG, true);
    try {
        s.format = QString::fromStdString(ie::normalize_format(setting_value(KEY_FORMAT, s.format).toString().toStdString()));
    } catch (const UserError&) {
        // Format comes last, so an unknown one falls back to PNG while the range, long side and
        // background already read are kept.
        s.format = latin_text(ie::FORMAT_PNG);
    }
    return s;
}

// Writes the choices unchecked; the checks happen on reading. The background is stored as the word
// true or false and read back through setting_bool.
void ImageExportController::store_image_export_defaults(const ImageExportSettings& s) const {
    set_setting(KEY_RANGE, s.range);
    set_setting(KEY_LONG_SIDE, s.long_side);
    set_setting(KEY_WHITE_BG, s.white_bg ? QStringLiteral("true") : QStringLiteral("false"));
    set_setting(KEY_FORMAT, s.format);
}

void ImageExportController::export_image() {
    if (!documents_.document()) {
        dialogs_.ask(QMessageBox::Information, EXPORT_TITLE, QStringLiteral("ファイルが開かれていません。"), QMessageBox::Ok);
        return;
    }
    const std::optional<std::uint64_t> free = ie::available_memory_bytes();
    ImageExportSettings chosen;
    QString action;
    {
        // The block destroys the dialog before the save dialog or a message box opens, so action
        // and settings are copied out first. The range callback captures this controller and lets
        // the dialog ask for the extent of a range while it is open.
        ImageExportDialog dialog(
            dialogs_.dialog_parent(), [this](const QString& key) { return image_export_rect(key); },
            image_export_frame().has_value(),
            ie::memory_limit(free ? std::optional<double>(static_cast<double>(*free)) : std::nullopt),
            image_export_defaults());
        if (dialogs_.exec_dialog(dialog) != QDialog::Accepted) return;
        action = dialog.action();
        chosen = dialog.settings();
    }
    if (action != QLatin1String("save") && action != QLatin1String("copy")) return;
    // Stored before a path is picked, so the choices are remembered even if the user then cancels
    // the save dialog.
    store_image_export_defaults(chosen);
    if (action == QLatin1String("copy")) {
        copy_image_to_clipboard(chosen.range, chosen.long_side, chosen.white_bg);
        return;
    }
    const bool jpeg = chosen.format == latin_text(ie::FORMAT_JPEG);
    const QString filter = jpeg ? QStringLiteral("JPEG (*.jpg *.jpeg)") : QStringLiteral("PNG (*.png)");
    const QString proposed = image_default_name(chosen.format);
    const QString picked = image_path_hook ? image_path_hook(proposed, filter)
                                           : QFileDialog::getSaveFileName(dialogs_.dialog_parent(),
                                                                          QStringLiteral("画像として保存"), proposed, filter);
    if (picked.isEmpty()) return;
    // The format chosen in the dialog decides the extension, whatever was typed.
    const QString fixed = QString::fromStdString(ie::path_with_extension(picked.toStdString(), chosen.format.toStdString()));
    // Makes two spellings of a path comparable: absolute, without redundant parts, and with letter
    // case ignored.
    const auto key = [](const QString& p) { return QDir::cleanPath(QFileInfo(p).absoluteFilePath()).toCaseFolded(); };
    // The save dialog could ask about overwriting only the name that was picked. If "plan" turns
    // into "plan.png" and that file exists, nobody has been asked about it yet; when the name did
    // not change, a second question would be a repeat.
    if (key(fixed) != key(picked) && QFileInfo::exists(fixed)) {
        // No is the default button, so pressing Enter does not overwrite the file.
        const auto answer = dialogs_.ask(QMessageBox::Question, EXPORT_TITLE,
                                         QFileInfo(fixed).fileName() + QStringLiteral(" は既にあります。\n上書きしますか？"),
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) return;
    }
    export_image_to(fixed, chosen.range, chosen.long_side, chosen.white_bg, chosen.format);
}

} // namespace pelmio
