#pragma once
// The modal window in which the user lists drawings (files, a folder, the
// open tabs), chooses one PDF, a PDF each or the printer and the paper, runs
// the batch, follows and cancels it and reads the result. It opens no tab:
// the runner reads one file at a time. The choices are remembered under the
// batch_print/ keys of the settings store.
#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "modules/state/batch_print/batch_print.h"
#include "render/batch_print_runner.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace pelmio {

class DialogHost;
class StatusSink;
class NoWheelComboBox;
class NoWheelDoubleSpinBox;

/// One open tab with a drawing: the drawing, its title, its file or empty, its shown layers.
struct OpenDrawing {
    std::shared_ptr<const dxf::Document> doc;
    std::string title;
    std::string path;
    std::optional<ShownLayers> shown;
};

class BatchPrintDialog : public QDialog {
public:
    using OpenDrawings = std::function<std::vector<OpenDrawing>()>;

    BatchPrintDialog(QWidget* parent, DialogHost& dialogs, StatusSink* status, OpenDrawings open_drawings);
    ~BatchPrintDialog() override;

    batch_print::BatchSettings settings() const;
    std::vector<batch_print::BatchItem> items() const { return items_; }
    std::pair<int, int> add_items(const std::vector<batch_print::BatchItem>& rows, int unsupported = 0);
    std::pair<int, int> add_paths(const QStringList& paths);
    /// Runs the batch; none while one is running.
    std::optional<batch_print::BatchResult> run_batch(const std::optional<batch_print::BatchSettings>& settings,
                                                      const std::string& out_path, const std::string& out_dir,
                                                      BatchPrintRunner::PrinterFactory printer_factory = {},
                                                      bool threaded = true);
    const std::optional<batch_print::BatchResult>& last_result() const { return last_result_; }
    bool running() const { return runner_ != nullptr; }

    // Seams for tests: the file, folder and save dialogs, the printer, the result window.
    std::function<QStringList(const QString& start)> open_files_hook;
    std::function<QString(const QString& title, const QString& start)> folder_hook;
    std::function<QString(const QString& proposed)> save_pdf_hook;
    std::function<std::unique_ptr<QPrinter>()> choose_printer_hook;
    std::function<void(const batch_print::BatchResult&)> result_hook;
    /// Runs every batch on the calling thread (tests without a loader thread).
    bool threaded = true;

    QListWidget* list() const { return list_; }
    QLabel* note_label() const { return note_; }
    QLabel* progress_label() const { return progress_line_; }
    QPushButton* button(const QString& text) const;
    QRadioButton* output_button(std::string_view output) const;
    NoWheelDoubleSpinBox* margin_field() const { return margin_; }
    QCheckBox* pen_table_box() const { return use_pens_; }

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void load_settings();
    void store_settings() const;
    void refresh_list(const QString& action_note = {});
    void update_enabled();
    void add_files();
    void add_folder();
    void add_open_drawings();
    void move_selected(int delta);
    void remove_selected();
    void remove_all();
    void start();
    void cancel_run();
    void on_progress(int index, int total, const std::string& name, const std::string& phase, const std::string& detail,
                     double fraction);
    void show_result(const batch_print::BatchResult& result);
    std::unique_ptr<QPrinter> choose_printer();

    DialogHost& dialogs_;
    StatusSink* status_;
    OpenDrawings open_drawings_;
    std::vector<batch_print::BatchItem> items_;
    BatchPrintRunner* runner_ = nullptr;
    std::optional<batch_print::BatchResult> last_result_;
    std::map<int, double> pens_;
    bool object_lineweights_ = true;
    QString last_dir_;
    QString last_out_dir_;

    QListWidget* list_ = nullptr;
    QLabel* note_ = nullptr;
    QGroupBox* settings_box_ = nullptr;
    QButtonGroup* outputs_ = nullptr;
    NoWheelComboBox* paper_ = nullptr;
    NoWheelComboBox* orientation_ = nullptr;
    NoWheelDoubleSpinBox* margin_ = nullptr;
    NoWheelComboBox* colour_ = nullptr;
    QRadioButton* fit_ = nullptr;
    QRadioButton* scale_ = nullptr;
    NoWheelDoubleSpinBox* denom_ = nullptr;
    QCheckBox* saved_frame_ = nullptr;
    QCheckBox* use_pens_ = nullptr;
    QCheckBox* overwrite_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* progress_line_ = nullptr;
    QPushButton* run_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* close_ = nullptr;
    std::vector<QPushButton*> list_buttons_;
};

} // namespace pelmio
