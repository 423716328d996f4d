#pragma once
// Cleans an old scanned drawing PDF (blueprints, yellowing, folds) into a new,
// easier to read PDF: the input, one of four presets, all pages or the first,
// the resolution, straightening and the output are chosen here; the job runs
// on a worker thread while the dialog shows a busy bar and a log.
#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <string>

#include "modules/pdf/pdf_image_cleaner/pdf_image_cleaner.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace pelmio {

class DialogHost;

/// What one cleaning job is given, read from the widgets when it starts.
struct CleaningJob {
    std::string input;
    std::string output;
    pdf_image_cleaner::CleaningPreset preset = pdf_image_cleaner::CleaningPreset::PRESERVE_LINES_RECOVER;
    int dpi = 200;
    std::optional<int> page_index;
    bool deskew = true;
};

class PdfCleaningDialog : public QDialog {
    Q_OBJECT
public:
    /// Boxes go through `dialogs`.
    explicit PdfCleaningDialog(DialogHost& dialogs, QWidget* parent = nullptr);

    /// Asks for the input PDF; a chosen file becomes the input, and the
    /// output follows it as "<name>_cleaned.pdf" beside it unless the user
    /// chose the output.
    void choose_input();
    /// Asks where to save; a chosen path becomes the output and stays.
    void choose_output();
    /// The preset of the checked button; PRESERVE_LINES_RECOVER when none is.
    pdf_image_cleaner::CleaningPreset selected_preset() const;
    /// Runs one job with the current choices and shows its outcome.
    void run();

    /// "<folder>/<name>_cleaned.pdf" for `input`.
    static QString default_output(const QString& input);

    const std::optional<QString>& input_path() const { return input_; }
    const std::optional<QString>& output_path() const { return output_; }

    // Seams (tests put answers in place of the file dialogs and the job).
    /// The input PDF; "" cancels.
    std::function<QString()> open_dialog_hook;
    /// The output PDF given the proposed path; "" cancels.
    std::function<QString(const QString& proposed)> save_dialog_hook;
    /// The cleaning run on the worker thread.
    std::function<pdf_image_cleaner::CleanPdfResult(const CleaningJob&)> cleaner;

    QLabel* input_label() const { return input_label_; }
    QLabel* output_label() const { return output_label_; }
    QRadioButton* preset_button(int index) const;
    QRadioButton* all_pages_button() const { return all_pages_; }
    QRadioButton* first_page_button() const { return first_page_; }
    QSpinBox* dpi_box() const { return dpi_; }
    QCheckBox* deskew_box() const { return deskew_; }
    QProgressBar* progress_bar() const { return progress_; }
    QLabel* status_label() const { return status_; }
    QPlainTextEdit* log_box() const { return log_; }
    QPushButton* run_button() const { return run_button_; }
    QPushButton* close_button() const { return close_button_; }

private:
    void set_input(const QString& path);
    void set_output(const QString& path, bool automatic);
    /// True when `output` names the input file itself.
    bool is_input(const QString& output) const;
    void warn_output_is_input();
    void log(const QString& line);
    void show_result(const pdf_image_cleaner::CleanPdfResult& result);

    DialogHost& dialogs_;
    std::optional<QString> input_;
    std::optional<QString> output_;
    /// The output was made from the input, not chosen: it follows the input.
    bool output_automatic_ = false;

    QLabel* input_label_ = nullptr;
    QLabel* output_label_ = nullptr;
    QButtonGroup* presets_ = nullptr;
    QRadioButton* all_pages_ = nullptr;
    QRadioButton* first_page_ = nullptr;
    QSpinBox* dpi_ = nullptr;
    QCheckBox* deskew_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QPushButton* run_button_ = nullptr;
    QPushButton* close_button_ = nullptr;
};

} // namespace pelmio
