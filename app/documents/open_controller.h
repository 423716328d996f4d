#pragma once
// Opening drawings: the open dialog, the background open with its progress
// dialog, the synchronous open, the read begun ahead for the file named on
// the command line, drawings made elsewhere (a conversion) taken into a tab,
// and the route of dropped files. The tabs themselves stay with the window.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/documents/open_state.h"

class QProgressDialog;
class QTimer;

namespace pelmio {

class CommandTable;
class DialogHost;
class DocumentAccess;
class DocumentContext;
class LayerPanelController;
class RecentFilesController;
class SceneAccess;
class StatusSink;
class ThemeController;
namespace dxf {
class Document;
}

/// The background open while it runs: its record, dialog, poll timer and start.
struct OpenJob {
    std::shared_ptr<OpenState> state;
    QPointer<QProgressDialog> dialog;
    QPointer<QTimer> timer;
    QString path;
    qint64 started_ms = 0;
    /// When the dialog was last brought up to date.
    qint64 shown_ms = 0;
    /// Whether the scene's start was tried once the index stood.
    bool drawing_tried = false;
    /// Whether the scene's items are all made.
    bool assembled = false;
};

/// A background read begun before the window could take it: the file named
/// on the command line, read while the window is built. The open of the same
/// path takes it over in place of a read of its own.
struct ReadAhead {
    QString path;
    std::shared_ptr<OpenState> state;
    /// When the read began (milliseconds since the epoch).
    qint64 started_ms = 0;
};

/// Starts the background open worker on `path` with its own copies of the
/// reader and preparation; the worker keeps `state` alive until it ends.
void start_open_worker(const std::shared_ptr<OpenState>& state, const QString& path, DocumentLoader loader,
                       OpenPreparation prep);

/// Begins reading `path` with the default reader and preparation when it is
/// a drawing the window opens in the background (.dxf/.dwg/.jww); nothing
/// otherwise.
std::optional<ReadAhead> start_read_ahead(const QString& path);

/// Whether `path` names a drawing the window opens (.dxf, .dwg or .jww, any case).
bool opens_as_drawing(const QString& path);

/// How often a running background open is looked at, and how often its
/// dialog follows, in milliseconds.
inline constexpr int OPEN_POLL_MS = 5;
inline constexpr int OPEN_DIALOG_UPDATE_MS = 100;
/// The longest slice of the window thread that makes a scene's items.
inline constexpr int OPEN_SLICE_MS = 50;

/// Above this many model-space entities the synchronous open asks first.
inline constexpr long long LARGE_DRAWING_ENTITIES = 100000;

class OpenController {
public:
    /// What the window does with the tabs: `bring_forward` shows the tab
    /// of document `index`, `add_document` puts a drawing in a tab as the
    /// active one, `sync_doc_tab_title` names its tab; `take_dim_hint` hands
    /// the dimension sizes the open measured to the dimension settings.
    struct Calls {
        std::function<void(int index)> bring_forward;
        std::function<void(std::unique_ptr<DocumentContext>)> add_document;
        std::function<void()> sync_doc_tab_title;
        std::function<void(std::optional<dim_autosize::DimSizeHint>)> take_dim_hint;
        /// Names the tab of document `index` after its drawing again.
        std::function<void(int index)> retitle;
    };
    OpenController(DocumentAccess& docs, StatusSink& status, DialogHost& dialogs, SceneAccess& scene,
                   const std::vector<std::unique_ptr<DocumentContext>>& documents, ThemeController& theme,
                   LayerPanelController& layer_panel, RecentFilesController& recent_files, Calls calls);
    /// Registers the operations its menu entries, buttons and aliases run.
    void register_commands(CommandTable& table);

    /// The open dialog; the chosen drawing opens in the background.
    void open_file();
    /// Opens in the background with a progress dialog while the window shows
    /// (synchronously otherwise); a drawing open in a tab already is shown.
    void open_path_async(const QString& path);
    void open_path_sync(const QString& path);
    /// Takes a drawing made elsewhere (a conversion) into a tab named by `path`.
    void open_converted_doc(std::shared_ptr<dxf::Document> doc, const QString& path);
    /// A conversion put its new result at `replaced` after copying the older
    /// file there to `kept_at`: every tab still showing that older result now
    /// names `kept_at`, which holds what it shows, so that saving it can no
    /// longer write over the new result. Its title shows the kept name.
    void follow_kept_copy(const QString& replaced, const QString& kept_at);
    /// Reads a drawing through `loader` while the busy cursor shows; the
    /// cursor comes back whatever happens.
    std::shared_ptr<dxf::Document> load_busy(const std::string& path);

    /// The running background open, or nothing.
    const std::optional<OpenJob>& open_job() const { return job_; }
    /// Cancels a read begun ahead and a running open; a scene being emitted
    /// is let go on this thread (the window is closing).
    void cancel_opens();

    /// Hands over a read begun before the window stood; the open of its
    /// path takes it over.
    void set_read_ahead(ReadAhead read);
    /// Cancels the read begun ahead when no open took it over.
    void drop_read_ahead();
    bool has_read_ahead() const { return read_ahead_.has_value(); }

    /// Route of dropped paths or of a file named on the command line: the
    /// first .dxf/.dwg/.jww opens ("dxf"); else one PDF is converted
    /// ("pdf_single") or several go to the batch ("pdf_batch") while the
    /// converter is there; else the supported formats are named ("").
    QString handle_dropped_paths(const QStringList& paths);
    const QStringList& last_dropped_paths() const { return last_dropped_paths_; }

    // Seams (tests replace them).
    DocumentLoader loader = default_document_loader();
    OpenPreparation open_preparation = default_open_preparation();
    /// The single-PDF conversion with a path, until that feature is built.
    std::function<void(const QString& pdf_path)> convert_pdf_hook;
    /// The batch conversion dialog with PDFs, until that feature is built.
    std::function<void(const QStringList& pdf_paths)> batch_pdf_hook;

private:
    /// Shows the tab holding `path` when one does; true then.
    bool activate_open_path(const QString& path);
    /// The index of the first tab holding a drawing read from `path`, or -1.
    int tab_showing(const QString& path) const;
    void poll_open();
    /// Starts the emission of the read drawing's large-drawing scene on a
    /// worker when its model space is heavy; false when there is none to emit.
    bool start_open_drawing(const std::shared_ptr<OpenState>& state);
    /// Ends a background open whose worker is done (after the dialog has gone
    /// and the event loop has turned once).
    void complete_open(const std::shared_ptr<OpenState>& state, const QString& path);
    /// Shows the read drawing in a tab, files it among the recent files and
    /// reports the open; `count` is its model-space entity count.
    /// `dim_hint`: the dimension sizes a background open inferred, when it did.
    void show_opened(std::shared_ptr<dxf::Document> doc, const QString& path, long long count,
                     std::optional<std::optional<dim_autosize::DimSizeHint>> dim_hint = std::nullopt);
    /// For a drawing read from JWW: the status-bar line of what the import did
    /// (in place of the completion message); nothing for any other drawing.
    void report_jww_import(const dxf::Document& doc, const QString& path);
    /// For a drawing read from DWG that lost something: the status-bar line
    /// of how much, and a box whose details list each kind and count.
    void report_dwg_losses(const dxf::Document& doc);
    /// The read begun ahead of `path`, taken over; a read ahead of another
    /// path is cancelled. Null when there is none.
    std::shared_ptr<OpenState> take_read_ahead(const QString& path, qint64& started_ms);

    DocumentAccess& docs_;
    StatusSink& status_;
    DialogHost& dialogs_;
    SceneAccess& scene_;
    const std::vector<std::unique_ptr<DocumentContext>>& documents_;
    ThemeController& theme_;
    LayerPanelController& layer_panel_;
    RecentFilesController& recent_files_;
    Calls calls_;
    std::optional<OpenJob> job_;
    std::optional<ReadAhead> read_ahead_;
    QStringList last_dropped_paths_;
};

} // namespace pelmio
