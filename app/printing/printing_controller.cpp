/*
 * Takes a print job from the command to the finished preview or PDF and keeps the print frame on
 * the canvas, its menu tick and the modeless dialog in step. One shared frame object per document
 * and layout is attached to the drawing; the canvas wrapper and the dialog hold that same object,
 * so an edit needs only on_print_frame_changed() to repaint and refresh the controls. print_pdf()
 * opens the dialog and wires its signals to the position pick and to run_print(), and
 * _on_dialog_closed() undoes that wiring. Layout and document changes close a dialog that belongs
 * to another drawing or layout before the canvas gets its new frame.
 */
#include "app/printing/printing_controller.h"

#include <QApplication>
#include <QFileDialog>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QSignalBlocker>

#include <any>
#include <cmath>
#include <map>

#include "app/canvas/cad_viewport.h"
#include "app/command_table/command_table.h"
#include "app/dimensions/dimension_settings_controller.h"
#include "app/support/save_proposal.h"
#include "app/hiding/temp_hide_controller.h"
#include "app/layers/layer_panel_controller.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/status_sink.h"
#include "app/host/tool_switch.h"
#include "app/menus/menu_bar_entries.h"
#include "app/printing/print_dialog.h"
#include "core/base/log.h"
#include "core/base/settings.h"
#include "core/history/document_context.h"
#include "modules/state/coord_basis/coord_basis.h"
#include "modules/io/jww_reader/jww_convert.h"
#include "modules/geom/spatial_index/spatial_index.h"
#include "render/print_page.h"

namespace pelmio {
namespace {

using print_frame::FramePtr;

const QString PAPER_KEY = QStringLiteral("print/paper");
const QString MARGIN_KEY = QStringLiteral("print/margin_mm");
const QString TITLE = QStringLiteral("印刷");

/// What the canvas paints of a frame: the module's frame itself, shared.
class CanvasFrame : public pelmio::PrintFrame {
public:
    // Shares ownership, so the frame stays alive for as long as the canvas paints it.
    explicit CanvasFrame(FramePtr frame) : frame(std::move(frame)) {}
    bool is_visible() const override { return frame->visible; }
    WorldBox paper_rect() const override { return frame->paper_rect(); }
    WorldBox print_rect() const override { return frame->print_rect(); }
    std::string label(double base_denom) const override {
        // A base of 0 is how the canvas stores "no base scale known"; it turns back into an empty
        // optional here.
        return frame->label(base_denom > 0 ? std::optional<double>(base_denom) : std::nullopt);
    }
    // Public because the controller casts the canvas's frame back to this class to reach the
    // shared object.
    FramePtr frame;
};

// An empty layout name counts as model space too.
bool is_model(const std::string& layout) { return layout.empty() || layout == print_frame::MODEL_LAYOUT; }

// At most six significant digits without trailing zeros: 10.0 gives "10", 4.2333333 gives
// "4.23333".
QString margin_text(double v) { return QString::number(v, 'g', 6); }

} // namespace

PrintingController::PrintingController(DocumentAccess& documents, ToolSwitch& tools, StatusSink& status,
                                       DialogHost& dialogs, SceneAccess& scene, const MenuBarEntries& menus,
                                       DimensionSettingsController& dims, TempHideController& temp_hide,
                                       LayerPanelController& layer_panel)
    : documents_(documents),
      tools_(tools),
      status_(status),
      dialogs_(dialogs),
      scene_(scene),
      menus_(menus),
      dims_(dims),
      temp_hide_(temp_hide),
      layer_panel_(layer_panel) {}

PrintingController::~PrintingController() = default;

PrintDialog* PrintingController::dialog() const { return _dialog.data(); }

void PrintingController::register_commands(CommandTable& table) {
    table.add_run(CommandId::print_pdf, [this] { print_pdf(); });
    // a typed command or a key has no state of its own: it flips the shown frame
    table.add_toggle(CommandId::toggle_print_frame, [this](std::optional<bool> on) {
        const QAction* entry = menus_.act_print_frame;
        // Without a menu entry the frame counts as hidden, so the flip shows it.
        toggle_print_frame(on ? *on : !(entry && entry->isChecked()));
    });
}

std::string PrintingController::print_layout_name() const {
    const DocumentContext* ctx = documents_.context();
    return ctx ? ctx->active_layout : std::string(print_frame::MODEL_LAYOUT);
}

// The scale denominator the percent and label of a frame are measured against. A paper-space
// layout is 1:1 by definition; a model without a basis and with scale "1:1" or none takes the main
// scale of its JWW statistics, and stays unknown (no value) when there is none. Callers that need
// a plain number store the unknown case as 0.
std::optional<double> PrintingController::print_base_denom() const {
    const DocumentContext* ctx = documents_.context();
    if (!is_model(print_layout_name())) return 1.0;
    const std::optional<std::string> basis = dims_.current_coord_basis();
    const std::string scale = ctx ? ctx->drawing_scale : std::string("1:1");
    if (!basis && (scale.empty() || scale == "1:1")) {
        if (const dxf::Document* doc = documents_.document())
            if (const auto stats = jww_stats(*doc); stats && stats->main_scale > 0) return stats->main_scale;
        return std::nullopt;
    }
    const auto denom = coord_basis::parse_denom(coord_basis::print_scale_text(basis, scale));
    // The floor keeps the result above 0, since 0 means "unknown" on the canvas. A text that does
    // not parse counts as 1:1.
    return denom ? std::max(1e-6, *denom) : 1.0;
}

// Tries the sources in order: the JWW paper extent, the spatial index, then the bounding box of
// the scene's items. The first two apply to model space only. The first source that answers
// decides: if its box is not finite or not an extent, the result is empty and later sources are
// not tried.
std::optional<print_frame::Bbox> PrintingController::drawing_bbox() const {
    try {
        const auto valid = [](double x0, double y0, double x1, double y1) -> std::optional<print_frame::Bbox> {
            const print_frame::Bbox box{x0, y0, x1, y1};
            if (std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1) && print_frame::is_extent(box))
                return box;
            return std::nullopt;
        };
        if (is_model(print_layout_name())) {
            if (const auto paper = scene_.jww_fit_extent()) return valid(paper->xmin, paper->ymin, paper->xmax, paper->ymax);
            // the index files every model-space entity, hidden ones too (they print)
            SceneAccess& scenes = scene_;
            // The index can still belong to another document's context; its extent would then size
            // the frame for the wrong drawing, so the scene is measured instead.
            if (scenes.spatial_index_owner() == documents_.context())
                if (const auto box = scenes.spatial_index()->geometry_extent())
                    return valid(box->xmin, box->ymin, box->xmax, box->ymax);
        }
        const QGraphicsScene* scene = scene_.canvas().scene();
        if (!scene) return std::nullopt;
        const QRectF r = scene->itemsBoundingRect();
        // top() is the smaller y of a QRectF, so it goes in as the lower bound.
        return valid(r.left(), r.top(), r.right(), r.bottom());
    } catch (const std::exception& e) {
        log_line("print", std::string("the drawing's extent could not be measured: ") + e.what());
        return std::nullopt;
    }
}

// Paper and margin for a frame that is neither attached nor stored in the drawing. They are the
// values _on_dialog_closed() saved last; an unknown paper name or an unreadable margin falls back
// to the default paper and 10 mm.
std::pair<std::string, double> PrintingController::print_defaults() const {
    std::string paper(print_frame::DEFAULT_PAPER);
    const std::string stored = setting_value(PAPER_KEY).toString().toStdString();
    if (print_frame::is_paper_name(stored)) paper = stored;
    double margin = 10.0;
    bool ok = false;
    const double read = setting_value(MARGIN_KEY).toString().trimmed().toDouble(&ok);
    if (ok && std::isfinite(read)) margin = std::clamp(read, 0.0, print_frame::MAX_MARGIN_MM);
    return {paper, margin};
}

// Returns the layout's frame and makes one if needed: the attached frame first, then, in model
// space, the one stored in the drawing, then a default built from the extent. Null only without a
// document. The frame is attached at once, so later calls get the same object and not a second
// copy.
FramePtr PrintingController::ensure_print_frame() {
    dxf::Document* doc = documents_.document();
    if (!doc) return nullptr;
    const std::string layout = print_layout_name();
    FramePtr frame = print_frame::frame_for(doc, layout);
    if (!frame) {
        std::optional<print_frame::PrintFrame> made;
        if (is_model(layout)) made = print_frame::load(*doc);
        if (!made) {
            const auto [paper, margin] = print_defaults();
            made = is_model(layout) ? print_frame::default_frame(drawing_bbox(), print_base_denom().value_or(0.0), paper, margin)
                                    : print_frame::paper_space_frame(drawing_bbox(), paper, margin);
        }
        // A new frame starts hidden whatever was stored; the caller decides when it shows.
        made->visible = false;
        frame = std::make_shared<print_frame::PrintFrame>(*made);
        print_frame::attach_frame(doc, layout, frame);
    }
    // Also needed for a frame that was already attached, as the canvas may hold none or another
    // one.
    _show_frame_on_canvas(frame);
    return frame;
}

// A null frame takes the current one off the canvas.
void PrintingController::_show_frame_on_canvas(const FramePtr& frame) {
    scene_.canvas().print_frame = frame ? std::make_shared<CanvasFrame>(frame) : nullptr;
    scene_.canvas().print_frame_base_denom = print_base_denom().value_or(0.0);
}

void PrintingController::_repaint() {
    scene_.canvas().viewport()->update();
}

void PrintingController::_set_menu_check(bool on) {
    QAction* act = menus_.act_print_frame;
    if (!act || act->isChecked() == on) return;
    // setChecked() emits toggled; blocked here, so that mirroring the frame's state is not taken
    // for the user's own toggle.
    const QSignalBlocker block(act);
    act->setChecked(on);
}

// Puts the current layout's frame on the canvas after a switch. Unlike ensure_print_frame() it
// makes no default frame: a drawing without an attached or stored one shows none, and the menu
// tick goes off.
void PrintingController::sync_print_frame_view() {
    dxf::Document* doc = documents_.document();
    const std::string layout = print_layout_name();
    FramePtr frame = print_frame::frame_for(doc, layout);
    if (!frame && doc && is_model(layout)) {
        if (auto stored = print_frame::load(*doc)) {
            stored->visible = false;
            frame = std::make_shared<print_frame::PrintFrame>(*stored);
            print_frame::attach_frame(doc, layout, frame);
        }
    }
    _show_frame_on_canvas(frame);
    _set_menu_check(frame && frame->visible);
    dims_.sync_drawing_scale_label();
    _repaint();
}

void PrintingController::on_print_layout_changed() {
    if (_dialog && _dialog->layout_name != print_layout_name()) {
        _dialog->close();
        // QDialog emits finished from close() only while it is visible. That signal already runs
        // the cleanup and clears _dialog; a hidden dialog is still set here and is cleaned up by
        // hand.
        if (_dialog) _on_dialog_closed();
    }
    // The pick ends before the canvas receives the new layout's frame, so pointer moves cannot
    // shift that one.
    if (tools_.tool_mode() == ToolMode::PRINT_FRAME_PICK) tools_.set_tool(ToolMode::SELECT);
    sync_print_frame_view();
}

void PrintingController::on_document_changed() {
    if (_dialog && _dialog->drawing != documents_.document()) {
        _dialog->close();
        if (_dialog) _on_dialog_closed();
    }
    sync_print_frame_view();
}

// Returns true only if a visible frame was hidden. It works on the frame the canvas shows, which
// need not be looked up by layout.
bool PrintingController::hide_print_frame() {
    const auto* shown = dynamic_cast<const CanvasFrame*>(scene_.canvas().print_frame.get());
    if (!shown || !shown->frame->visible) return false;
    shown->frame->visible = false;
    on_print_frame_changed();
    return true;
}

void PrintingController::toggle_print_frame(bool on) {
    if (!documents_.document()) {
        // Takes back the tick that the click on the menu entry has already set.
        _set_menu_check(false);
        return;
    }
    const FramePtr frame = ensure_print_frame();
    if (!frame) return;
    frame->visible = on;
    on_print_frame_changed();
}

// To be called after each change to the frame's values or visibility. The frame is shared, so
// nothing is copied: the canvas repaints, the dialog rereads its controls and the menu tick
// follows the visibility.
void PrintingController::on_print_frame_changed() {
    scene_.canvas().print_frame_base_denom = print_base_denom().value_or(0.0);
    _repaint();
    if (_dialog) _dialog->sync_from_frame();
    const auto* shown = dynamic_cast<const CanvasFrame*>(scene_.canvas().print_frame.get());
    if (shown) _set_menu_check(shown->frame->visible);
}

// Starts the pick on the frame the canvas shows; without one nothing happens. An empty anchor
// means the lower left corner.
void PrintingController::start_print_frame_pick(const QString& anchor) {
    if (!documents_.document()) return;
    const auto* shown = dynamic_cast<const CanvasFrame*>(scene_.canvas().print_frame.get());
    if (!shown) return;
    const FramePtr frame = shown->frame;
    _pick_anchor = anchor.isEmpty() ? QStringLiteral("左下") : anchor;
    // A request during a running pick keeps the first saved position. If the frame stood at (0, 0)
    // and has followed the pointer to (500, 300) when another anchor is chosen, Esc still brings
    // it back to (0, 0).
    if (!(tools_.tool_mode() == ToolMode::PRINT_FRAME_PICK && _restore)) _restore = Restore{frame, frame->x0, frame->y0};
    frame->visible = true;
    on_print_frame_changed();
    tools_.set_tool(ToolMode::PRINT_FRAME_PICK);
    status_.show_status(QStringLiteral("[印刷枠] 枠の「") + _pick_anchor +
                            QStringLiteral("」を置く位置をクリック | Esc: 中止"),
                        0);
    // The keyboard has to leave the dialog: Esc pressed there would close it instead of cancelling
    // the pick.
    dialogs_.dialog_parent()->activateWindow();
    scene_.canvas().setFocus();
}

// Moves the chosen anchor of the frame to the point. Pointer moves (not final) only repaint, and
// the dialog catches up at the click, which also ends the tool and brings the dialog to the front.
void PrintingController::place_print_frame(double x, double y, bool final) {
    const auto* shown = dynamic_cast<const CanvasFrame*>(scene_.canvas().print_frame.get());
    if (!shown) {
        if (final) tools_.set_tool(ToolMode::SELECT);
        return;
    }
    shown->frame->anchor_at(_pick_anchor.toStdString(), x, y);
    _repaint();
    if (!final) return;
    // Must come before the tool switch: if leaving the tool calls cancel_print_frame_pick(), it
    // then finds nothing to restore and the new position stands.
    _restore.reset();
    tools_.set_tool(ToolMode::SELECT);
    on_print_frame_changed();
    status_.show_status(QStringLiteral("印刷枠を置きました: ") +
                            QString::fromStdString(shown->frame->label(print_base_denom())),
                        5000);
    if (_dialog) {
        _dialog->show();
        _dialog->raise();
        _dialog->activateWindow();
    }
}

// Puts the frame back where the pick began. It writes to the frame saved with the position, not to
// the one on the canvas, so the right object is restored even if the canvas shows another by now.
// Does nothing after a finished placement.
void PrintingController::cancel_print_frame_pick() {
    if (!_restore) return;
    // Copied first, because reset() destroys the stored value and may drop its hold on the frame.
    const Restore r = *_restore;
    _restore.reset();
    r.frame->x0 = r.x0;
    r.frame->y0 = r.y0;
    _repaint();
    if (_dialog && _dialog->frame() == r.frame) _dialog->sync_from_frame();
}

// Hides the frame when the user moves on to another tool. It stays while the dialog is open,
// during the position pick, and when the same tool is entered again.
void PrintingController::on_tool_entered(ToolMode mode) {
    const ToolMode was = _last_tool;
    // Recorded before the early return, so the pick also counts as the previous tool next time.
    _last_tool = mode;
    if (mode == was || mode == ToolMode::PRINT_FRAME_PICK || _dialog) return;
    hide_print_frame();
}

// Opens a new dialog for the current layout's frame, replacing one that is open.
void PrintingController::print_pdf() {
    DocumentContext* ctx = documents_.context();
    dxf::Document* doc = documents_.document();
    if (!ctx || !doc) {
        dialogs_.ask(QMessageBox::Information, TITLE, QStringLiteral("ファイルが開かれていません。"), QMessageBox::Ok);
        return;
    }
    const FramePtr frame = ensure_print_frame();
    if (!frame) return;
    if (_dialog) {
        // Closing the old dialog hides the frame, so this has to happen before the frame is made
        // visible for the new one.
        _dialog->close();
        if (_dialog) _on_dialog_closed();
    }
    frame->visible = true;
    const std::string layout = print_layout_name();
    const bool model = is_model(layout);
    const QString scale = model ? QString::fromStdString(ctx->drawing_scale) : QStringLiteral("1:1");
    const std::optional<std::string> basis =
        model ? dims_.current_coord_basis() : std::optional<std::string>("paper");
    std::optional<std::map<int, int>> jw_map;
    if (const auto it = doc->app_data().find(JWW_PEN_ACI_KEY); it != doc->app_data().end())
        if (const auto* map = std::any_cast<std::map<int, int>>(&it->second)) jw_map = *map;
    QWidget* window = dialogs_.dialog_parent();
    auto* dialog = new PrintDialog(
        window, scale, [doc] { return collect_used_aci(*doc); }, jw_map, basis, frame, print_base_denom(),
        [this] { return drawing_bbox(); });
    // Document address and layout name are what the change handlers and run_print() compare to
    // tell whether the dialog still fits the view.
    dialog->drawing = doc;
    dialog->layout_name = layout;
    if (model && !print_frame::can_persist(*doc))
        dialog->set_frame_note(QStringLiteral("この図面は DXF R12 形式のため、印刷枠の設定は図面に保存されません"
                                              "（次に開いたときは既定の枠になります）。"));
    else if (!model)
        dialog->set_frame_note(QStringLiteral("紙空間レイアウト「") + QString::fromStdString(layout) +
                               QStringLiteral("」の枠です（座標は用紙の mm・倍率 100% = 1:1）。この枠は図面に保存されません。"));
    dialog->set_hidden_note(temp_hide_.temp_hidden_count());
    // Keeps the note current while the dialog is open; _on_dialog_closed() removes the callback
    // again.
    temp_hide_.set_hidden_note = [this](std::size_t n) {
        if (_dialog) _dialog->set_hidden_note(n);
    };
    QObject::connect(dialog, &PrintDialog::frame_changed, window, [this] { on_print_frame_changed(); });
    QObject::connect(dialog, &PrintDialog::pick_position_requested, window,
                     [this](const QString& anchor) { start_print_frame_pick(anchor); });
    QObject::connect(dialog, &PrintDialog::print_requested, window,
                     [this, dialog](int kind) { run_print(kind, dialog); });
    QObject::connect(dialog, &QDialog::finished, window, [this, dialog] {
        // A finished signal from a replaced dialog must not tear down the one opened after it.
        if (_dialog == dialog) _on_dialog_closed();
    });
    // Set before the update below, which then fills the new dialog's controls as well.
    _dialog = dialog;
    on_print_frame_changed();
    dialog->show();
}

// Ends the dialog's session: hides the frame, remembers its paper and margin for print_defaults()
// and leaves a running pick.
void PrintingController::_on_dialog_closed() {
    PrintDialog* dialog = _dialog.data();
    // Cleared first, so that hiding the frame below does not refresh a closing dialog and a second
    // call from finished is ignored.
    _dialog.clear();
    temp_hide_.set_hidden_note = nullptr;
    const auto* shown = dynamic_cast<const CanvasFrame*>(scene_.canvas().print_frame.get());
    if (shown) {
        hide_print_frame();
        set_setting(PAPER_KEY, QString::fromStdString(shown->frame->paper));
        set_setting(MARGIN_KEY, shown->frame->margin_mm);
    }
    if (tools_.tool_mode() == ToolMode::PRINT_FRAME_PICK) tools_.set_tool(ToolMode::SELECT);
    _repaint();
    // Deferred, because this usually runs inside the dialog's own finished signal, where deleting
    // it at once would destroy the sender.
    if (dialog) dialog->deleteLater();
}

// Prints what the dialog holds now: kind 1 opens the preview, kind 2 writes a PDF, other values do
// nothing. The drawing is rendered to a scene of its own, the page is set up, and print_one_page()
// paints the part inside the frame's print rectangle.
void PrintingController::run_print(int kind, PrintDialog* dialog) {
    dxf::Document* doc = documents_.document();
    DocumentContext* ctx = documents_.context();
    if (!doc || !ctx || !dialog || (kind != 1 && kind != 2)) return;
    // The dialog is modeless, so the view may have changed under it; its frame and settings would
    // not fit the drawing shown now.
    if (dialog->drawing != doc || dialog->layout_name != print_layout_name()) {
        dialogs_.ask(QMessageBox::Warning, TITLE, QStringLiteral("表示中の図面が変わりました。印刷をやり直してください。"),
                     QMessageBox::Ok);
        return;
    }
    const FramePtr frame = dialog->frame();
    if (!frame) return;
    const auto [paper_w, paper_h] = dialog->paper_size_mm();
    const double margin = dialog->margin_mm();
    const bool mono = dialog->monochrome();
    // Monochrome implies a white background, whatever the box says.
    const bool white = mono || dialog->white_background();
    const std::optional<PenTable> pens = dialog->pen_widths_mm();

    const QString bg = white ? QStringLiteral("#FFFFFF") : QString::fromLatin1(BG_COLOR);
    const std::string layout = print_layout_name();
    const dxf::LayoutPtr layout_obj = is_model(layout) ? nullptr : documents_.layout_obj(layout);
    std::unique_ptr<QGraphicsScene> scene =
        render_to_print_scene(*doc, bg, layout_obj.get(), {}, ShownInput(layer_panel_.shown_layers()));

    dxf::Box r = frame->print_rect();
    PrintPageRequest request;
    request.source = QRectF(r.xmin, r.ymin, r.width(), r.height());
    request.denom = frame->denom;
    request.line_scale = dialog->line_scale();
    // Points into the local `pens`, which therefore has to outlive each paint made with this
    // request, copies included.
    request.pens = pens ? &*pens : nullptr;
    request.clip = true;
    request.mono = mono;
    request.object_lineweights = dialog->object_lineweights();
    if (!request.source.isValid() || r.width() <= 0 || r.height() <= 0) {
        dialogs_.ask(QMessageBox::Warning, TITLE, QStringLiteral("描画範囲が空です。"), QMessageBox::Ok);
        return;
    }

    QString path;
    std::unique_ptr<QPrinter> printer;
    if (kind == 2) {
        const QString proposed =
            proposed_save_path(*ctx, QStringLiteral(".pdf"), is_model(layout) ? QString() : QString::fromStdString(layout));
        // The name is asked before a printer exists, so a cancelled file dialog leaves nothing to
        // undo.
        path = pdf_path_hook ? pdf_path_hook(proposed)
                             : QFileDialog::getSaveFileName(dialogs_.dialog_parent(), QStringLiteral("PDF保存"), proposed,
                                                            QStringLiteral("PDF (*.pdf)"));
        if (path.isEmpty()) return;
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(path);
    } else {
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    }
    std::unique_ptr<PrintPageTarget> target =
        kind == 1 && page_target_hook ? page_target_hook(*printer) : std::make_unique<PrinterPageTarget>(*printer);
    // Returns the margin really in force, which can be wider than the one asked for.
    const double used = apply_print_page_setup(*target, paper_w, paper_h, margin);
    // Example: 5 mm asked, 6.35 mm in force. The frame takes 6.35, and the source rectangle is
    // read again, since the one computed above still belongs to the 5 mm margin. The small
    // tolerance keeps rounding noise from counting as a wider margin.
    if (used > margin + 1e-6) {
        frame->set_margin(used);
        on_print_frame_changed();
        r = frame->print_rect();
        request.source = QRectF(r.xmin, r.ymin, r.width(), r.height());
        dialogs_.ask(QMessageBox::Information, TITLE,
                     QStringLiteral("このプリンタは用紙の端から ") + margin_text(used) +
                         QStringLiteral(" mm より内側にしか印刷できません。\n余白を ") + margin_text(margin) +
                         QStringLiteral(" mm → ") + margin_text(used) + QStringLiteral(" mm にして、画面の印刷枠も合わせました。"),
                     QMessageBox::Ok);
    }
    printer->setColorMode(mono ? QPrinter::GrayScale : QPrinter::Color);

    const std::size_t hidden = temp_hide_.temp_hidden_count();
    const QString hidden_note = hidden > 0 ? temp_hide_.temp_hidden_note(QStringLiteral("印刷されます")) : QString();
    if (kind == 1) {
        if (hidden > 0) status_.show_status(QStringLiteral("印刷プレビュー: ") + hidden_note, 8000);
        QGraphicsScene& painted = *scene;
        // The scene is captured by reference and the request by value; both the scene and the pens
        // remain in this function, which is sound because the preview call returns only after its
        // dialog has closed. The preview may call this repeatedly, once for each repaint it asks
        // for.
        _exec_print_preview(*printer, [&painted, request](QPrinter* device) {
            if (device) print_one_page(*device, painted, request);
        });
        return;
    }
    if (!print_one_page(*printer, *scene, request)) {
        status_.show_status(QStringLiteral("PDF出力に失敗しました: ") + path, 8000);
        dialogs_.ask(QMessageBox::Critical, QStringLiteral("PDF出力"),
                     QStringLiteral("PDF を書き込めません。\n") + path +
                         QStringLiteral("\n\n同じ名前の PDF を他のアプリ (PDF ビューアなど) で開いていませんか。"
                                        "開いていれば閉じてから、もう一度 PDF 出力してください。\n"
                                        "保存先のフォルダがあるか・書き込めるかも確かめてください。"),
                     QMessageBox::Ok);
        return;
    }
    // The message stays longer when it also has to tell that hidden entities were printed.
    status_.show_status(
        QStringLiteral("PDF出力完了: ") + path + (hidden > 0 ? QStringLiteral(" — ") + hidden_note : QString()),
        hidden > 0 ? 8000 : 5000);
}

// Runs the preview modally and calls `paint` whenever it needs the page. A set hook replaces the
// dialog altogether.
void PrintingController::_exec_print_preview(QPrinter& printer, const std::function<void(QPrinter*)>& paint) {
    if (exec_print_preview_hook) {
        exec_print_preview_hook(printer, paint);
        return;
    }
    auto preview = std::make_unique<QPrintPreviewDialog>(&printer, dialogs_.dialog_parent());
    const QWidget* window = dialogs_.dialog_parent();
    // Sized to 80 % of the window's screen, or of the primary one if the window has none: 1920 ×
    // 1040 available gives 1536 × 832.
    if (const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        preview->resize(int(avail.width() * 0.8), int(avail.height() * 0.8));
    }
    const QMetaObject::Connection link =
        QObject::connect(preview.get(), &QPrintPreviewDialog::paintRequested, preview.get(), paint);
    preview->exec();
    // the painter must not outlive the request that holds the print scene
    QObject::disconnect(link);
}

} // namespace pelmio
