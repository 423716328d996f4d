#pragma once
// Opens the review of a converted scan for the active drawing, keeps one
// review at a time, and ties it to its drawing: it closes with that tab,
// and a jump or a pick brings that tab forward.
#include <QPointer>

#include <functional>
#include <optional>

#include "app/raster/raster_review_popup.h"

namespace pelmio {

class CommandTable;
class DialogHost;

class RasterReviewController {
public:
    /// `active` gives the active tab's context (null without a drawing);
    /// `bring_forward` shows the given context's tab, and with `raise` also
    /// raises the window (a jump leaves the review in front, a pick does not).
    RasterReviewController(DialogHost& dialogs, std::function<DocumentContext*()> active,
                           std::function<void(DocumentContext*, bool raise)> bring_forward, ReviewWindowCalls calls);
    ~RasterReviewController();
    RasterReviewController(const RasterReviewController&) = delete;
    RasterReviewController& operator=(const RasterReviewController&) = delete;

    /// Registers the menu's review entry.
    void register_commands(CommandTable& table);
    /// Closes any open review and opens one for the active drawing; null
    /// (after the message) without a drawing.
    RasterReviewPopup* open_raster_review(const std::optional<pdf_convert::RasterSource>& source = std::nullopt);
    /// The canvas's point request for the review; false without a drawing.
    bool begin_review_pick(int count, std::function<void(const std::vector<dxf::Vec2>&)> callback,
                           const QString& prompt1, const QString& prompt2);
    /// The tab of `ctx` is about to close: its review goes with it.
    void document_closing(DocumentContext* ctx);
    RasterReviewPopup* popup() const { return popup_; }

private:
    DialogHost& dialogs_;
    std::function<DocumentContext*()> active_;
    std::function<void(DocumentContext*, bool raise)> bring_forward_;
    ReviewWindowCalls calls_;
    QPointer<RasterReviewPopup> popup_;
};

} // namespace pelmio
