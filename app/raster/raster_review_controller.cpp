/*
 * Opens the review popup for the active document and ties its life to that document. The popup
 * gets a copy of the window's calls in which two are wrapped, so that bringing the window forward
 * and picking points first turn to the document it was opened for. The popup is taken down when
 * that document closes or this controller ends, because it holds a reference to the document's
 * context.
 */
#include "app/raster/raster_review_controller.h"

#include <QMessageBox>

#include "app/command_table/command_table.h"
#include "app/host/dialog_host.h"
#include "core/history/document_context.h"

namespace pelmio {

RasterReviewController::RasterReviewController(DialogHost& dialogs, std::function<DocumentContext*()> active,
                                               std::function<void(DocumentContext*, bool raise)> bring_forward,
                                               ReviewWindowCalls calls)
    : dialogs_(dialogs), active_(std::move(active)), bring_forward_(std::move(bring_forward)), calls_(std::move(calls)) {}

RasterReviewController::~RasterReviewController() {
    // the review has no parent: it would outlive the window and its drawing
    if (popup_) {
        // The pointer is read again after close(): if closing already destroyed the popup, it is
        // null and the delete does nothing.
        popup_->close();
        delete popup_.data();
    }
}

void RasterReviewController::register_commands(CommandTable& table) {
    table.add_run(CommandId::open_raster_review, [this] { open_raster_review(); });
}

// Returns the new popup, or null after a message when no drawing is open. An earlier popup is
// closed first.
RasterReviewPopup* RasterReviewController::open_raster_review(const std::optional<pdf_convert::RasterSource>& source) {
    DocumentContext* ctx = active_ ? active_() : nullptr;
    if (!ctx || !ctx->doc()) {
        dialogs_.ask(QMessageBox::Information, QStringLiteral("1次確認"), QStringLiteral("図面を開いてから実行してください。"),
                     QMessageBox::Ok);
        return nullptr;
    }
    if (popup_) popup_->close();
    // Only the copy is rewired. calls_ keeps the window's own begin_pick, which begin_review_pick
    // calls in the end; wrapping it in place would make the pick call itself.
    ReviewWindowCalls calls = calls_;
    calls.bring_forward = [this, ctx] {
        if (bring_forward_) bring_forward_(ctx, false);
    };
    calls.begin_pick = [this, ctx](int count, std::function<void(const std::vector<dxf::Vec2>&)> callback,
                                   const QString& prompt1, const QString& prompt2) {
        // Comes before the pick because begin_review_pick asks for the active document anew.
        if (bring_forward_) bring_forward_(ctx, true);
        return begin_review_pick(count, std::move(callback), prompt1, prompt2);
    };
    popup_ = new RasterReviewPopup(std::move(calls), *ctx, source);
    if (calls_.window_frame && calls_.screen_area) {
        const QRect frame = calls_.window_frame(), screen = calls_.screen_area();
        // Without a valid screen area the popup keeps its default size and place.
        if (screen.isValid()) {
            const QRect place = review_popup_geometry(frame, screen);
            popup_->resize(place.size());
            popup_->move(place.topLeft());
        }
    }
    popup_->show();
    popup_->raise();
    popup_->activateWindow();
    popup_->load_source();
    return popup_;
}

// False means that no pick was started: no active drawing, or no pick call from the window.
bool RasterReviewController::begin_review_pick(int count, std::function<void(const std::vector<dxf::Vec2>&)> callback,
                                               const QString& prompt1, const QString& prompt2) {
    DocumentContext* ctx = active_ ? active_() : nullptr;
    if (!ctx || !ctx->doc() || !calls_.begin_pick) return false;
    return calls_.begin_pick(count, std::move(callback), prompt1, prompt2);
}

// Has to run while ctx still exists. A popup that belongs to another document is left open.
void RasterReviewController::document_closing(DocumentContext* ctx) {
    if (popup_ && &popup_->context() == ctx) {
        popup_->close();
        delete popup_.data();
    }
}

} // namespace pelmio
