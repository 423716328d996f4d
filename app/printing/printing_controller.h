#pragma once
// The window's side of printing: one print frame per layout of each open
// drawing, handed to the canvas; the one modeless print dialog kept in step
// with frame and canvas; the frame placed by clicking; and the request that
// builds the print scene and paints the frame's print rectangle onto a
// preview or a PDF file at 1:N.
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/tools/tool_mode.h"
#include "modules/state/print_frame/print_frame.h"

class QPrinter;

namespace pelmio {

class CommandTable;
class DialogHost;
class DimensionSettingsController;
class DocumentAccess;
class LayerPanelController;
class SceneAccess;
class StatusSink;
class TempHideController;
class ToolSwitch;
struct MenuBarEntries;
class PrintDialog;
class PrintPageTarget;

class PrintingController {
public:
    /// `menus` holds the View menu's frame entry; `dims` the drawing scale
    /// and basis; `temp_hide` what is hidden; `layer_panel` the shown layers.
    PrintingController(DocumentAccess& documents, ToolSwitch& tools, StatusSink& status, DialogHost& dialogs,
                       SceneAccess& scene, const MenuBarEntries& menus, DimensionSettingsController& dims,
                       TempHideController& temp_hide, LayerPanelController& layer_panel);
    ~PrintingController();
    void register_commands(CommandTable& table);

    /// "印刷 / PDF出力" (Ctrl+P, 🖨, PLOT, PRINT): opens the print dialog.
    void print_pdf();
    /// The View menu's "印刷枠を表示".
    void toggle_print_frame(bool on);
    /// Prints the dialog's frame: 1 preview, 2 PDF.
    void run_print(int kind, PrintDialog* dialog);
    /// Every tool entry: leaving for another tool hides a frame shown
    /// without its dialog.
    void on_tool_entered(ToolMode mode);

    /// The layout whose frame is meant ("Model" without a document).
    std::string print_layout_name() const;
    /// N of the scale that counts as 100 %; none when the drawing has no scale.
    std::optional<double> print_base_denom() const;
    /// The drawing's extent for frame defaults, fitting and centring.
    std::optional<print_frame::Bbox> drawing_bbox() const;
    /// Paper and margin of the last closed dialog (settings).
    std::pair<std::string, double> print_defaults() const;
    /// The frame of the current layout, made when missing, shown by the canvas.
    print_frame::FramePtr ensure_print_frame();
    /// After a tab switch, an open, a recovery or a template: the canvas shows
    /// the current layout's frame (a stored one read and hidden), none made.
    void sync_print_frame_view();
    /// After a switch between model space and a paper-space layout.
    void on_print_layout_changed();
    /// The active document changed: a dialog of another drawing closes.
    void on_document_changed();
    /// Hides the shown frame; true when it was shown.
    bool hide_print_frame();
    /// After every frame change: canvas, dialog and menu entry follow.
    void on_print_frame_changed();
    void start_print_frame_pick(const QString& anchor);
    /// Moves the frame's anchor to the point; the click (final) ends the pick.
    void place_print_frame(double x, double y, bool final);
    /// Puts the frame back where the pick started.
    void cancel_print_frame_pick();

    /// The open print dialog, or null.
    PrintDialog* dialog() const;

    // Seams for tests.
    /// Runs the preview instead of the preview window: the printer and the paint function.
    std::function<void(QPrinter&, const std::function<void(QPrinter*)>&)> exec_print_preview_hook;
    /// The PDF path instead of the save dialog, given the path the dialog proposes (empty: cancelled).
    std::function<QString(const QString& proposed)> pdf_path_hook;
    /// The page target of the preview's printer (a printer with minimum margins).
    std::function<std::unique_ptr<PrintPageTarget>(QPrinter&)> page_target_hook;

private:
    void _on_dialog_closed();
    void _exec_print_preview(QPrinter& printer, const std::function<void(QPrinter*)>& paint);
    void _set_menu_check(bool on);
    void _show_frame_on_canvas(const print_frame::FramePtr& frame);
    void _repaint();

    DocumentAccess& documents_;
    ToolSwitch& tools_;
    StatusSink& status_;
    DialogHost& dialogs_;
    SceneAccess& scene_;
    const MenuBarEntries& menus_;
    DimensionSettingsController& dims_;
    TempHideController& temp_hide_;
    LayerPanelController& layer_panel_;
    QPointer<PrintDialog> _dialog;
    QString _pick_anchor = QStringLiteral("左下");
    struct Restore {
        print_frame::FramePtr frame;
        double x0 = 0, y0 = 0;
    };
    std::optional<Restore> _restore;
    ToolMode _last_tool = ToolMode::SELECT;
};

} // namespace pelmio
