#pragma once
// The window's side of image export: the ranges (whole drawing, view, print
// frame), the scene drawn apart from the screen for the chosen background,
// the image painted by the plan of modules/io/image_export, written to a
// PNG or JPEG file or put on the clipboard, and the remembered choices.
#include <QImage>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

#include "app/printing/image_export_dialog.h"
#include "dxf/math/shapes.h"
#include "modules/io/image_export/image_export.h"
#include "modules/state/print_frame/print_frame.h"

class QGraphicsScene;
class QColor;

namespace pelmio {

class CommandTable;
class DialogHost;
class DocumentAccess;
class LayerPanelController;
class PrintingController;
class SceneAccess;
class StatusSink;
class TempHideController;

/// An image with its plan, or the reason there is none.
struct RenderedImage {
    QImage image;
    std::optional<image_export::ExportPlan> plan;
    QString reason;
};

class ImageExportController {
public:
    /// `canvas_background` is the canvas's colour now.
    ImageExportController(DocumentAccess& documents, StatusSink& status, DialogHost& dialogs, SceneAccess& scene,
                          TempHideController& temp_hide, LayerPanelController& layer_panel,
                          PrintingController& printing, std::function<QColor()> canvas_background);
    void register_commands(CommandTable& table);

    /// "画像として書き出す (PNG / JPEG)..." (PNGOUT, JPGOUT, IMAGEOUT): the dialog, then a file or the clipboard.
    void export_image();
    /// Writes the image of a range to `path`; false after its message.
    bool export_image_to(const QString& path, const QString& range_key = QStringLiteral("whole"),
                         double long_side = image_export::DEFAULT_LONG_SIDE, bool white_bg = true,
                         const std::optional<QString>& format = std::nullopt);
    /// Puts the image of a range on the clipboard; false after its message.
    bool copy_image_to_clipboard(const QString& range_key = QStringLiteral("view"),
                                 double long_side = image_export::DEFAULT_LONG_SIDE, bool white_bg = true);
    /// COPYIMAGE: the visible view with the remembered long side and background.
    void copy_view_image();
    RenderedImage render_image(const QString& range_key, double long_side, bool white_bg);

    /// The range of a key in drawing coordinates; none without a drawing or a range.
    std::optional<dxf::Box> image_export_rect(const QString& range_key);
    std::optional<dxf::Box> image_whole_rect();
    /// The frame of the displayed layout, else the one stored in the drawing; none creates none.
    std::optional<print_frame::PrintFrame> image_export_frame();
    QString image_default_name(const QString& format) const;
    ImageExportSettings image_export_defaults() const;
    void store_image_export_defaults(const ImageExportSettings& settings) const;

    // Seams for tests.
    /// The chosen path instead of the save dialog, given the proposed path and the filter (empty: cancelled).
    std::function<QString(const QString& proposed, const QString& filter)> image_path_hook;
    /// Puts the image on the clipboard instead of the system's; false when refused.
    std::function<bool(const QImage&)> clipboard_hook;

private:
    /// `part`: the part of the drawing the picture shows, when it is not the whole.
    std::unique_ptr<QGraphicsScene> export_scene(const QString& background, bool screen_contrast,
                                                 const std::optional<QRectF>& part = std::nullopt);
    /// The extent of the temporarily hidden entities on shown layers (they are exported too).
    std::optional<dxf::Box> temp_hidden_box();

    DocumentAccess& documents_;
    StatusSink& status_;
    DialogHost& dialogs_;
    SceneAccess& scene_;
    TempHideController& temp_hide_;
    LayerPanelController& layer_panel_;
    PrintingController& printing_;
    std::function<QColor()> canvas_background_;
};

} // namespace pelmio
