#pragma once
// Autosave of the open documents and the recovery of a run that ended
// abnormally: the tick that writes each changed document once its interval
// has passed, the drop of a document's autosave once it no longer holds
// anything unsaved, the notices, the recovery offer and the settings.
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "modules/io/autosave/autosave.h"

class QDialog;
class QTimer;

namespace pelmio {

class DialogHost;
class DocumentAccess;
class DocumentContext;
class OpenController;
class PrintingController;
class SceneAccess;
class TrackingStatusBar;
namespace dxf {
class Document;
}

class AutosaveController {
public:
    static constexpr int AUTOSAVE_TICK_MS = 10000;
    /// The user counts as busy while the last input is younger than this, seconds.
    static constexpr double AUTOSAVE_IDLE_SEC = 1.5;
    /// Once the most overdue document is this late, busy hands no longer delay the write.
    static constexpr double AUTOSAVE_IDLE_MAX_WAIT_SEC = 120.0;
    static inline const QString RECOVERED_PREFIX = QStringLiteral("復元: ");

    /// What the window does for a recovered drawing: `add_document` puts it
    /// in a tab as the active one, `sync_titles` brings the tab's and the
    /// window's titles in line.
    struct Calls {
        std::function<void(std::unique_ptr<DocumentContext>)> add_document;
        std::function<void()> sync_titles;
    };
    /// Starts the tick unless the environment switches autosave off. The
    /// notices go to `status_bar`, which gives back a standing prompt.
    AutosaveController(DocumentAccess& docs, DialogHost& dialogs, SceneAccess& scene,
                       const std::vector<std::unique_ptr<DocumentContext>>& documents, OpenController& opening,
                       PrintingController& printing, TrackingStatusBar& status_bar, Calls calls);

    /// (on, interval) as stored in the settings; the environment is not looked at.
    static std::pair<bool, int> autosave_settings();
    /// The effective (on, interval): off whenever the environment switches autosave off.
    static std::pair<bool, int> autosave_config();
    /// Writes every changed document whose interval has passed; returns how many.
    int autosave_tick(bool force = false);
    /// Writes one document; returns the note on a slowed interval, "" for none. Throws on failure.
    QString autosave_write(DocumentContext& ctx, int interval_min);
    /// Removes the document's autosave and restarts its clock.
    void autosave_drop(DocumentContext* ctx);
    /// Normal exit: the timer stops and every entry of this run goes.
    void autosave_shutdown();
    /// A short notice that gives back a standing prompt it covered.
    void autosave_notify(const QString& message, int ms = 3000);
    std::vector<autosave::AutosaveEntry> recoverable_autosaves();
    /// Offers the drawings of runs that ended abnormally; returns how many were opened.
    int offer_autosave_recovery();
    /// Opens one entry as an unsaved document; absent on success, else the reason.
    std::optional<QString> open_recovered(const autosave::AutosaveEntry& entry);
    QString unique_recovered_title(const QString& title, const QString& folder = {}) const;
    bool open_autosave_folder(const QString& folder = {});
    void show_autosave_settings();
    /// The tick's timer; null while the environment switches autosave off.
    QTimer* timer() const { return timer_; }

    /// Writes a drawing for the autosave instead of the DXF library's save-as (tests).
    std::function<void(dxf::Document&, const std::string& path)> autosave_writer;

private:
    /// This process's start time, read once it can be read.
    std::optional<double> autosave_proc_started();
    /// No mouse button held, no modal dialog, no open menu, no busy cursor.
    static bool autosave_can_write_now();
    static bool autosave_hands_busy(double overdue);
    int run_dialog(QDialog& dialog);
    /// The recovery list answered by itself when the process's test switch
    /// asks for it; unset otherwise.
    std::function<int(QDialog&)> scripted_dialog_;

    DocumentAccess& docs_;
    DialogHost& dialogs_;
    SceneAccess& scene_;
    const std::vector<std::unique_ptr<DocumentContext>>& documents_;
    OpenController& opening_;
    PrintingController& printing_;
    TrackingStatusBar& status_bar_;
    Calls calls_;
    QTimer* timer_ = nullptr;
    std::optional<double> started_;
};

} // namespace pelmio
