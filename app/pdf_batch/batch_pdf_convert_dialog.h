#pragma once
// The window in which many PDFs are converted at once: the PDFs, their pages
// and the options are gathered here; one run goes to a child process through
// a BatchPdfConvertWorker, whose progress and log are shown while the rest
// of the program stays usable; the run can be cancelled or force-stopped,
// and raster pages whose scale stayed uncertain can be re-calibrated by two
// clicks afterwards. Modeless and a window of its own.
#include <QDialog>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "app/pdf_batch/batch_pdf_convert_worker.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace pelmio {


class DialogHost;
class ExprDoubleSpinBox;
struct PdfInheritChecks;

class BatchPdfConvertDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr double FORCE_STOP_AFTER_S = 30.0;
    /// Entries of the run added to the log in one turn of the event loop.
    static constexpr qsizetype LOG_LINES_PER_TURN = 100;

    explicit BatchPdfConvertDialog(DialogHost& dialogs, QWidget* parent = nullptr);
    ~BatchPdfConvertDialog() override;

    /// Adds one PDF unless its path is listed already.
    void add_file(const QString& path);
    void update_count();
    QStringList files() const { return files_; }

    QString get_raster_batch_mode() const;
    QString get_raster_batch_config() const;
    double get_raster_batch_scale() const;
    QString get_raster_batch_dim_vlm() const;
    /// The run's options as the controls give them.
    QJsonObject build_params();

    bool running() const { return worker_ != nullptr; }
    BatchPdfConvertWorker* worker() const { return worker_; }
    const QVariantMap& last_summary() const { return summary_; }

    void reject() override;

    /// One low-confidence raster page of the last run.
    struct RecalibItem {
        QVariantMap entry;
        bool done = false;
    };
    const std::vector<RecalibItem>& recalib_items() const { return recalib_items_; }

    /// What a re-conversion of one page reports.
    struct RecalibResult {
        bool success = false;
        QString error;
        QString out_path;
        QString confidence;
        double denominator = 0;
        int segments = 0;
    };
    /// What a re-conversion of one page is given.
    struct RecalibRequest {
        QString pdf_path;
        int page_index = 0;
        QString out_path;
        QString config;
        double denominator = 0;
        bool extract_regions = false;
        bool bridge_openings = false;
    };

    /// Where the file and folder pickers open: the folder last chosen in this
    /// dialog, else that of the last listed PDF, else the user's home folder
    /// (never the program's own working folder).
    QString picker_start_folder() const;

    // Seams: tests answer the file dialogs and run scripted children.
    std::function<QStringList()> choose_files_hook;
    std::function<QString(const QString& title)> choose_folder_hook;
    std::function<std::optional<std::vector<int>>(const QString& pdf, const std::optional<std::vector<int>>& before)>
        pick_pages_hook;
    /// The two-point calibration of a page: the denominator, or nothing when cancelled.
    std::function<std::optional<double>(const QString& pdf, int page)> calibrate_hook;
    /// Re-converts one page; `progress` reports (percent, message) and
    /// returns true when the user asked to stop. Runs off the window thread.
    std::function<RecalibResult(const RecalibRequest&, const std::function<bool(int, const QString&)>& progress)>
        reconvert;
    /// Called with each new worker before it starts.
    std::function<void(BatchPdfConvertWorker&)> prepare_worker;
    /// The wait before the force-stop offer, in milliseconds.
    int force_stop_after_ms = static_cast<int>(FORCE_STOP_AFTER_S * 1000);

    // Controls, for the window's tests.
    QListWidget* file_list = nullptr;
    QLabel* count_label = nullptr;
    QRadioButton* all_pages_radio = nullptr;
    QRadioButton* first_page_radio = nullptr;
    QRadioButton* select_radio = nullptr;
    QPushButton* pick_button = nullptr;
    QLabel* sel_summary = nullptr;
    QCheckBox* ocr_check = nullptr;
    QCheckBox* exact_check = nullptr;
    QCheckBox* snap_check = nullptr;
    QCheckBox* fill_check = nullptr;
    QCheckBox* em_check = nullptr;
    QComboBox* noise_combo = nullptr;
    QCheckBox* regions_check = nullptr;
    QCheckBox* bridge_check = nullptr;
    QLabel* out_label = nullptr;
    QRadioButton* raster_auto = nullptr;
    QRadioButton* raster_all = nullptr;
    QRadioButton* raster_off = nullptr;
    QComboBox* raster_cfg_combo = nullptr;
    QRadioButton* scale_auto = nullptr;
    QRadioButton* scale_manual = nullptr;
    ExprDoubleSpinBox* scale_field = nullptr;
    QCheckBox* vlm_check = nullptr;
    QProgressBar* progress_bar = nullptr;
    QLabel* status_label = nullptr;
    QPlainTextEdit* log_view = nullptr;
    QGroupBox* recalib_group = nullptr;
    QListWidget* recalib_list = nullptr;
    QLabel* recalib_hint = nullptr;
    QPushButton* recalib_button = nullptr;
    QPushButton* run_button = nullptr;
    QPushButton* cancel_button = nullptr;
    QPushButton* close_button = nullptr;

    void run();
    void on_cancel_clicked();
    /// Force-stops the current worker; true when the run has finished.
    bool force_stop_worker();
    void pick_pages();
    void recalibrate_selected();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build_ui();
    void add_files_from_dialog();
    /// A folder chosen by the user; empty when cancelled.
    QString ask_folder(const QString& title);
    void add_folder();
    void choose_out_dir();
    void on_select_mode_toggled(bool on);
    void update_sel_summary();
    void update_raster_controls();
    void on_cancel();
    void offer_force_stop(QPointer<BatchPdfConvertWorker> worker);
    void on_worker_finished(BatchPdfConvertWorker* worker);
    void on_finished_cleanup();
    bool wait_worker_stop();
    void populate_recalib_panel(const QVariantMap& summary);
    QString recalib_row_text(const RecalibItem& item) const;
    void update_recalib_hint();
    /// Adds the dialog's own entry, after those still queued.
    void append_log(const QString& text);
    /// Queues an entry of the run for the next turn of the event loop.
    void queue_log(const QString& text);
    /// Shows every queued entry now.
    void flush_log();
    /// Shows up to `most` queued entries.
    void flush_log_part(qsizetype most);
    void schedule_log_part();
    /// Shows the last progress of a burst.
    void show_progress();

    DialogHost& dialogs_;
    QStringList files_;
    QString last_picked_folder_;
    QStringList pending_log_;
    std::optional<int> progress_value_;
    std::optional<int> progress_maximum_;
    QString progress_status_;
    bool progress_queued_ = false;
    std::map<QString, std::vector<int>> page_selection_;
    QString out_dir_;
    bool cancelled_ = false;
    QPointer<BatchPdfConvertWorker> worker_;
    QVariantMap summary_;
    bool has_summary_ = false;
    bool close_requested_ = false;
    std::vector<RecalibItem> recalib_items_;
    QString recalib_cfg_ = QStringLiteral("skeleton");
    bool recalib_regions_ = false;
    bool recalib_bridge_ = false;
    PdfInheritChecks* inherit_ = nullptr;
};

/// The box that reports a run which was neither stopped nor failed: its
/// icon, title and text.
struct BatchReportBox {
    QMessageBox::Icon icon = QMessageBox::Information;
    QString title;
    QString text;
};
BatchReportBox compose_batch_report(const QVariantMap& summary, bool recalib_items);

} // namespace pelmio
