/*
 * Builds the cleaning dialog and carries one job from the user's choices to a reported outcome.
 * Choosing files fills input_ and output_, while output_automatic_ records whether a later input
 * may replace the output. run() checks both paths, copies the widgets' values into a CleaningJob
 * and hands that to the worker. What comes back, be it the cleaner's result or the worker's error,
 * goes through show_result(), so success and failure reach the status line, the log and a message
 * box by one route.
 */
#include "app/pdf/pdf_cleaning_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QFontInfo>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/host/dialog_host.h"
#include "app/support/qt_text.h"
#include "app/support/worker.h"

namespace pelmio {

namespace {

using pdf_image_cleaner::CleaningPreset;
using pdf_image_cleaner::CleanPdfResult;
using pdf_image_cleaner::PdfImageCleaner;

// One radio button of the preset group. `text` is UTF-8 and has to be decoded with fromUtf8.
struct PresetChoice {
    CleaningPreset preset;
    const char* text;
};

// The position of a row is also its button's id, which selected_preset() uses to index back into
// this table. Row 0 is the one checked at start, so moving rows changes the default; the fallback
// in selected_preset() is written out separately and does not follow.
const PresetChoice PRESET_CHOICES[] = {
    {CleaningPreset::PRESERVE_LINES_RECOVER, "🩹 おすすめ：青焼き・かすれ図面（薄い線も保持＋ノイズ除去）"},
    {CleaningPreset::STANDARD, "🌟 標準：黄ばみ・折り目を除去（白黒くっきり）"},
    {CleaningPreset::PRESERVE_LINES, "✨ 色を残す：線の色を保ちつつ背景をきれいに"},
    {CleaningPreset::STRONG, "💪 強力：劣化・シミが激しい図面向け"},
};

// Both path labels start in this dimmer colour; set_input() and set_output() switch them to the
// brighter one, and nothing switches them back.
const QString UNSET_COLOUR = QStringLiteral("color: #ccc;");
const QString SET_COLOUR = QStringLiteral("color: #fff;");

/// The log's 9-point fixed-pitch font: Consolas where it is installed, else
/// the system's fixed-pitch font. Where that resolves to a family the font
/// database does not mark fixed pitch (Noto Sans Mono under fontconfig's
/// "monospace" on Debian once the Noto fonts are in), the first installed
/// family of a few common fixed-pitch ones takes its place, so the log's
/// columns stay lined up.
QFont log_font() {
    const QStringList families = QFontDatabase::families();
    QFont mono = families.contains(QStringLiteral("Consolas")) ? QFont(QStringLiteral("Consolas"))
                                                               : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSize(9);
    // QFontInfo describes the font that was really matched, whereas QFont only holds the request,
    // so this test notices a substituted family.
    if (QFontInfo(mono).fixedPitch()) return mono;
    for (const char* name : {"DejaVu Sans Mono", "Liberation Mono", "Noto Mono", "Ubuntu Mono", "Courier New"}) {
        const QString family = QString::fromLatin1(name);
        // Asking for a family that is not installed would make Qt substitute another one, so such
        // names are passed over.
        if (!families.contains(family)) continue;
        QFont candidate(family);
        candidate.setStyleHint(QFont::Monospace);
        candidate.setPointSize(9);
        if (QFontInfo(candidate).fixedPitch()) return candidate;
    }
    // No candidate passed either, so the first pick is used even though it is not reported as
    // fixed pitch.
    return mono;
}

} // namespace

PdfCleaningDialog::PdfCleaningDialog(DialogHost& dialogs, QWidget* parent) : QDialog(parent), dialogs_(dialogs) {
    setWindowTitle(QStringLiteral("🧹 PDF修正 — ラスタPDF画像クリーニング"));
    resize(880, 640);

    // Has no parent yet; scroll->setWidget() below takes ownership of it and of the widgets laid
    // out inside.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);

    auto* help = new QLabel(QStringLiteral("<b>🧹 ラスタPDF画像クリーニング機能</b><br>"
                                           "古い建築図面 (青焼き / 黄ばみ / 折り目) を補正して、見やすい PDF として出力します。<br>"
                                           "OpenCV のみで処理し、AI/ML は使用しません。"));
    help->setTextFormat(Qt::RichText);
    help->setWordWrap(true);
    help->setStyleSheet(QStringLiteral("font-size: 9pt; color: #888; padding: 4px;"));
    column->addWidget(help);

    auto* input_group = new QGroupBox(QStringLiteral("1. 入力 PDF"));
    auto* input_row = new QHBoxLayout(input_group);
    input_label_ = new QLabel(QStringLiteral("(未選択)"));
    input_label_->setStyleSheet(UNSET_COLOUR);
    auto* input_button = new QPushButton(QStringLiteral("📂 PDF を選択..."));
    input_row->addWidget(input_label_, 1);
    input_row->addWidget(input_button);
    column->addWidget(input_group);

    auto* preset_group = new QGroupBox(QStringLiteral("2. クリーニングプリセット"));
    auto* preset_column = new QVBoxLayout(preset_group);
    presets_ = new QButtonGroup(this);
    presets_->setExclusive(true);
    // Ids are given explicitly from 0 so that they match the indexes of PRESET_CHOICES; ids
    // assigned by QButtonGroup itself would be negative.
    int id = 0;
    for (const PresetChoice& choice : PRESET_CHOICES) {
        auto* button = new QRadioButton(QString::fromUtf8(choice.text));
        presets_->addButton(button, id++);
        preset_column->addWidget(button);
    }
    presets_->button(0)->setChecked(true);
    column->addWidget(preset_group);

    auto* options_group = new QGroupBox(QStringLiteral("3. 出力オプション"));
    auto* options = new QVBoxLayout(options_group);
    auto* pages_row = new QHBoxLayout;
    all_pages_ = new QRadioButton(QStringLiteral("全ページを出力"));
    first_page_ = new QRadioButton(QStringLiteral("1ページ目のみ出力"));
    all_pages_->setChecked(true);
    // Keeps the two page buttons exclusive as a pair of their own, apart from the presets. run()
    // looks only at first_page_, so all pages is what applies whenever that one is unchecked.
    auto* pages_group = new QButtonGroup(this);
    pages_group->addButton(all_pages_);
    pages_group->addButton(first_page_);
    pages_row->addWidget(all_pages_);
    pages_row->addWidget(first_page_);
    pages_row->addStretch(1);
    options->addLayout(pages_row);
    auto* dpi_row = new QHBoxLayout;
    dpi_row->addWidget(new QLabel(QStringLiteral("出力DPI:")));
    dpi_ = new QSpinBox;
    // The range has to come before the value: a new QSpinBox goes from 0 to 99 and would cut 200
    // down to 99.
    dpi_->setRange(72, 600);
    dpi_->setValue(200);
    dpi_->setSuffix(QStringLiteral(" dpi"));
    dpi_row->addWidget(dpi_);
    dpi_row->addWidget(new QLabel(QStringLiteral("(150-300推奨)")));
    dpi_row->addStretch(1);
    options->addLayout(dpi_row);
    deskew_ = new QCheckBox(QStringLiteral("📐 図面の傾き補正 (推奨ON、±10°以内を自動水平化)"));
    deskew_->setChecked(true);
    deskew_->setToolTip(QStringLiteral("Hough変換で主要な水平/垂直線を検出し、画像を水平に補正します。\n"
                                       "スキャンした古い図面の微妙な傾きを修正できます。\n"
                                       "誤検出防止のため最大±10度まで補正します。"));
    options->addWidget(deskew_);
    column->addWidget(options_group);

    auto* output_group = new QGroupBox(QStringLiteral("4. 出力先 PDF"));
    auto* output_row = new QHBoxLayout(output_group);
    output_label_ = new QLabel(QStringLiteral("(未選択 — 自動で `_cleaned.pdf` として保存)"));
    output_label_->setStyleSheet(UNSET_COLOUR);
    auto* output_button = new QPushButton(QStringLiteral("📁 保存先..."));
    output_row->addWidget(output_label_, 1);
    output_row->addWidget(output_button);
    column->addWidget(output_group);

    progress_ = new QProgressBar;
    progress_->setRange(0, 100);
    progress_->setValue(0);
    column->addWidget(progress_);
    status_ = new QLabel(QStringLiteral("待機中"));
    column->addWidget(status_);
    log_ = new QPlainTextEdit;
    log_->setReadOnly(true);
    log_->setMaximumHeight(110);
    log_->setFont(log_font());
    column->addWidget(log_);
    column->addStretch(1);

    // Only the form scrolls. The button row is added to the outer layout beside the scroll area,
    // so run and close stay in view when the window is low.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);

    auto* buttons = new QDialogButtonBox;
    // The role only affects how the button is placed here: the box's accepted signal is left
    // unconnected, and the button's own click is connected below instead.
    run_button_ = buttons->addButton(QStringLiteral("▶ クリーニング実行 → PDF出力"), QDialogButtonBox::AcceptRole);
    close_button_ = buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
    auto* button_row = new QHBoxLayout;
    button_row->setContentsMargins(8, 4, 8, 8);
    button_row->addWidget(buttons);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll, 1);
    outer->addLayout(button_row);

    connect(input_button, &QPushButton::clicked, this, [this] { choose_input(); });
    connect(output_button, &QPushButton::clicked, this, [this] { choose_output(); });
    // the run button runs the job and keeps the dialog open
    connect(run_button_, &QPushButton::clicked, this, [this] { run(); });
    connect(close_button_, &QPushButton::clicked, this, &QDialog::reject);
}

// Null when no button has this id, because qobject_cast passes a null pointer through.
QRadioButton* PdfCleaningDialog::preset_button(int index) const {
    return qobject_cast<QRadioButton*>(presets_->button(index));
}

// Only the last suffix is dropped, so "/plans/a.b.pdf" becomes "/plans/a.b_cleaned.pdf". A
// relative input is resolved against the current directory, which makes the result absolute.
QString PdfCleaningDialog::default_output(const QString& input) {
    const QFileInfo info(input);
    return QDir(info.absolutePath()).filePath(info.completeBaseName() + QStringLiteral("_cleaned.pdf"));
}

// The label shows just the file name; input_ keeps the path as given. The output is left alone
// here, and choose_input() decides whether it follows.
void PdfCleaningDialog::set_input(const QString& path) {
    input_ = path;
    input_label_->setText(QFileInfo(path).fileName());
    input_label_->setStyleSheet(SET_COLOUR);
}

// `automatic` false pins the output: choose_input() then leaves it in place when another input is
// picked.
void PdfCleaningDialog::set_output(const QString& path, bool automatic) {
    output_ = path;
    output_automatic_ = automatic;
    output_label_->setText(QFileInfo(path).fileName());
    output_label_->setStyleSheet(SET_COLOUR);
}

void PdfCleaningDialog::choose_input() {
    const QString path = open_dialog_hook ? open_dialog_hook()
                                          : QFileDialog::getOpenFileName(this, QStringLiteral("クリーニングする PDF を選択"),
                                                                         QString(), QStringLiteral("PDF (*.pdf)"));
    // An empty path means the dialog was cancelled, and the earlier input and output both stay.
    if (path.isEmpty()) return;
    set_input(path);
    // an output made from the previous input follows the new one, so that
    // cleaning another file never writes over the first one's result
    if (!output_ || output_automatic_) set_output(default_output(path), true);
}

void PdfCleaningDialog::choose_output() {
    // With no input yet there is nothing to derive a name from, so the dialog opens without a
    // proposal.
    const QString proposed = input_ ? default_output(*input_) : QString();
    const QString path = save_dialog_hook ? save_dialog_hook(proposed)
                                          : QFileDialog::getSaveFileName(this, QStringLiteral("保存先 PDF を指定"),
                                                                         proposed, QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty()) return;
    // Tested before set_output(), so a refused path leaves the previous output, and its automatic
    // flag, as they were.
    if (is_input(path)) {
        warn_output_is_input();
        return;
    }
    set_output(path, false);
}

// Compares files rather than spellings where it can. Without an input nothing matches.
bool PdfCleaningDialog::is_input(const QString& output) const {
    if (!input_) return false;
    const QFileInfo a(*input_);
    const QFileInfo b(output);
    // Canonical paths resolve symbolic links, so a link pointing at the input counts as the input.
    // They are empty for a file that does not exist, which is why both must exist; an output still
    // to be created is compared by absolute path below.
    if (a.exists() && b.exists()) return a.canonicalFilePath() == b.canonicalFilePath();
#ifdef Q_OS_WIN
    // Windows paths normally ignore case, so "C:/Plans/A.pdf" and "c:/plans/a.pdf" count as the
    // same file here.
    return a.absoluteFilePath().compare(b.absoluteFilePath(), Qt::CaseInsensitive) == 0;
#else
    return a.absoluteFilePath() == b.absoluteFilePath();
#endif
}

void PdfCleaningDialog::warn_output_is_input() {
    dialogs_.ask(QMessageBox::Warning, QStringLiteral("出力先が入力と同じです"),
                 QStringLiteral("出力先に入力 PDF そのものが指定されています。元の図面が画像に置き換わってしまうため、"
                                "別の保存先を指定してください。"),
                 QMessageBox::Ok);
}

CleaningPreset PdfCleaningDialog::selected_preset() const {
    const int checked = presets_->checkedId();
    // checkedId() is -1 when no button is checked; the range test keeps that, or an id beyond the
    // table, from being used as an index.
    if (checked < 0 || checked >= static_cast<int>(std::size(PRESET_CHOICES))) return CleaningPreset::PRESERVE_LINES_RECOVER;
    return PRESET_CHOICES[checked].preset;
}

void PdfCleaningDialog::log(const QString& line) { log_->appendPlainText(line); }

// Goes through in a fixed order: check the paths, lock the buttons, take the settings, run the
// job, show the outcome, unlock. The early returns come before the buttons are disabled, so they
// have nothing to undo.
void PdfCleaningDialog::run() {
    if (!input_) {
        dialogs_.ask(QMessageBox::Warning, QStringLiteral("入力 PDF 未選択"),
                     QStringLiteral("クリーニングする PDF を選択してください。"), QMessageBox::Ok);
        return;
    }
    // Marked automatic, so that the next input chosen replaces it.
    if (!output_) set_output(default_output(*input_), true);
    // Checked again although choose_output() refuses the input, because the input can change
    // afterwards: choose b.pdf as the output, then open b.pdf as the input, and the pinned output
    // now names the input.
    if (is_input(*output_)) {
        warn_output_is_input();
        return;
    }
    // The window still responds during the job, so both buttons are disabled to keep a second run
    // from being started, or the dialog closed, by a click on them.
    run_button_->setEnabled(false);
    close_button_->setEnabled(false);
    log_->clear();

    CleaningJob job;
    job.input = input_->toStdString();
    job.output = output_->toStdString();
    job.preset = selected_preset();
    job.dpi = dpi_->value();
    // Pages count from 0. Left empty, page_index stands for all pages.
    if (first_page_->isChecked()) job.page_index = 0;
    job.deskew = deskew_->isChecked();

    log(QStringLiteral("=== クリーニング開始 ==="));
    log(QStringLiteral("入力: ") + QFileInfo(*input_).fileName());
    log(QStringLiteral("出力: ") + QFileInfo(*output_).fileName());
    log(QStringLiteral("プリセット: ") + q(pdf_image_cleaner::preset_label(job.preset)));
    log(QStringLiteral("DPI: ") + QString::number(job.dpi));
    log(QStringLiteral("傾き補正: ") + (job.deskew ? QStringLiteral("ON") : QStringLiteral("OFF")));
    status_->setText(QStringLiteral("処理中... (このウィンドウは操作できます)"));
    // A range of 0 to 0 turns QProgressBar into a busy indicator, since no page progress is
    // reported back to this dialog.
    progress_->setRange(0, 0);

    // A `cleaner` that has been set replaces the real one. Both branches end up as the same
    // std::function type, so the worker call below need not know which it got.
    auto clean = cleaner ? cleaner : [](const CleaningJob& j) {
        return PdfImageCleaner::clean_pdf_to_pdf(j.input, j.output, j.preset, j.dpi, j.page_index, j.deskew);
    };
    // `clean` and `job` are captured by copy, so the job reads no widget from the worker thread.
    // The result travels in a std::any and must be exactly a CleanPdfResult, or the any_cast below
    // throws.
    const WorkerOutcome outcome = run_worker_blocking([clean, job](FunctionWorker&) -> std::any { return clean(job); });
    CleanPdfResult result;
    if (!outcome.error && outcome.value.has_value()) {
        result = std::any_cast<CleanPdfResult>(outcome.value);
    } else {
        // An error from the worker, or an outcome holding no value, is turned into error text in
        // an otherwise default result, so that show_result() can report it like a failure of the
        // cleaner.
        result.error = outcome.error ? outcome.error_text().toStdString() : std::string("unknown");
    }
    // Ends the busy state before show_result() sets the bar to 100 or 0.
    progress_->setRange(0, 100);
    show_result(result);
    run_button_->setEnabled(true);
    close_button_->setEnabled(true);
}

// Needs output_ to be set, which run() sees to before it starts the job.
void PdfCleaningDialog::show_result(const CleanPdfResult& result) {
    const QString path = *output_;
    if (result.success) {
        progress_->setValue(100);
        const QString seconds = one_decimal(result.elapsed_sec);
        status_->setText(QStringLiteral("✅ 完了: %1 ページ (%2秒)").arg(result.pages).arg(seconds));
        log(QString());
        log(QStringLiteral("=== ✅ 成功 ==="));
        log(QStringLiteral("  ページ数: ") + QString::number(result.pages));
        log(QStringLiteral("  処理時間: ") + seconds + QStringLiteral(" 秒"));
        const std::vector<double> angles = result.detected_angles.value_or(std::vector<double>{});
        // Angles are listed only if at least one is 0.1° or more either way, and then all are, so
        // their places still match: 0.05 and -0.3 log "0.05°, -0.30°", while 0.05 and -0.02 log
        // nothing. No detected angles count as an empty list, which also logs nothing.
        if (std::any_of(angles.begin(), angles.end(), [](double a) { return std::abs(a) >= 0.1; })) {
            QStringList shown;
            for (double a : angles) shown << QString::number(a, 'f', 2) + QStringLiteral("°");
            log(QString());
            log(QStringLiteral("  検出傾き: ") + shown.join(QStringLiteral(", ")));
        }
        log(QStringLiteral("  出力: ") + path);
        dialogs_.ask(QMessageBox::Information, QStringLiteral("クリーニング完了"),
                     QStringLiteral("クリーニング後の PDF を保存しました:\n%1\n\nページ数: %2\n処理時間: %3秒")
                         .arg(path)
                         .arg(result.pages)
                         .arg(seconds),
                     QMessageBox::Ok);
        return;
    }
    // A failed result may come without a text; "unknown" then stands in for it in the status, the
    // log and the box.
    const QString error = result.error ? q(*result.error) : QStringLiteral("unknown");
    progress_->setValue(0);
    status_->setText(QStringLiteral("❌ 失敗: ") + error);
    log(QString());
    log(QStringLiteral("=== ❌ 失敗 ==="));
    log(QStringLiteral("  ") + error);
    dialogs_.ask(QMessageBox::Critical, QStringLiteral("クリーニング失敗"),
                 QStringLiteral("処理に失敗しました:\n") + error, QMessageBox::Ok);
}

} // namespace pelmio
