/*
 * Gathers drawings and print settings in a modal dialog and sends them as one batch to a combined
 * PDF, to a PDF per drawing or to a printer. items_ is the real list; refresh_list rebuilds the
 * list widget from it after a change, and update_enabled then decides which controls can be used.
 * start checks the input and asks for a destination, then run_batch stores the settings, drives a
 * runner over the items and returns the result for display. During a run editing is locked, and
 * closing the dialog becomes a cancel request.
 */
#include "app/printing/batch_print_dialog.h"

#include <QCoreApplication>
#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <cmath>

#include "app/host/dialog_host.h"
#include "app/host/status_sink.h"
#include "app/support/number_fields.h"
#include "core/base/log.h"
#include "core/base/settings.h"
#include "core/base/trim.h"

namespace pelmio {
namespace {

namespace bp = batch_print;

const QString BATCH_TITLE = QStringLiteral("連続印刷");
// An ideographic space, used to separate the parts of list rows, notes and progress lines.
const QString BATCH_GAP = QStringLiteral("\u3000");
const QString BATCH_EMPTY_NOTE = QStringLiteral("図面がありません。右のボタンで足してください（DXF・DWG・JWW）。");

// The length is passed along because a string_view need not end in a null character.
QString batch_text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

/// A stored value, or none when it is missing or blank.
std::optional<QString> batch_stored_text(const QString& key) {
    const QVariant v = setting_value(key);
    if (!v.isValid()) return std::nullopt;
    const QString text = v.toString().trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

std::optional<double> batch_stored_real(const QString& key) {
    const auto text = batch_stored_text(key);
    if (!text) return std::nullopt;
    bool ok = false;
    const double v = text->toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The fallback serves twice: for a missing or blank value, and inside as_bool for the text it is
// given.
bool batch_stored_flag(const QString& key, bool fallback) {
    const auto text = batch_stored_text(key);
    return text ? as_bool(text->toStdString(), fallback) : fallback;
}

/// The print dialog's pen table: ACI → millimetres, rows that do not read left out.
std::map<int, double> stored_pen_table() {
    std::map<int, double> pens;
    const QString stored = setting_value(QStringLiteral("print/pen_width_table"), QStringLiteral("[]")).toString();
    // With exceptions switched off, broken JSON yields a discarded value. That is not an array, so
    // the check below returns an empty table instead of throwing.
    const nlohmann::json rows = nlohmann::json::parse(stored.toStdString(), nullptr, false);
    if (!rows.is_array()) return pens;
    for (const nlohmann::json& row : rows) {
        if (!row.is_array() || row.size() < 2 || !row[0].is_number() || !row[1].is_number()) continue;
        const double aci = row[0].get<double>();
        const double width = row[1].get<double>();
        // Stored widths are in hundredths of a millimetre: the row [3, 25] becomes pens[3] = 0.25.
        // The range is tested on the double before the cast, so a huge number or NaN never reaches
        // the int conversion. A fractional index is cut down, and a later row for the same index
        // replaces the earlier one.
        if (aci >= 1 && aci <= 255 && std::isfinite(width) && width > 0) pens[static_cast<int>(aci)] = width / 100.0;
    }
    return pens;
}

// The button starts without a parent; Qt gives it one when its layout is attached to a widget.
QPushButton* batch_list_button(const QString& text, const QString& tip = {}) {
    auto* b = new QPushButton(text);
    if (!tip.isEmpty()) b->setToolTip(tip);
    return b;
}

} // namespace

// The order matters. load_settings ticks radio buttons, whose signals call update_enabled, and
// that touches widgets from every part of build, down to the run, cancel and close buttons.
// refresh_list comes last to show the empty-list note and set the first enabled states.
BatchPrintDialog::BatchPrintDialog(QWidget* parent, DialogHost& dialogs, StatusSink* status, OpenDrawings open_drawings)
    : QDialog(parent), dialogs_(dialogs), status_(status), open_drawings_(std::move(open_drawings)) {
    build();
    load_settings();
    refresh_list();
}

BatchPrintDialog::~BatchPrintDialog() = default;

void BatchPrintDialog::build() {
    setWindowTitle(QStringLiteral("連続印刷 / まとめて PDF 出力"));
    setModal(true);
    resize(780, 560);
    auto* layout = new QVBoxLayout(this);

    auto* rows_box = new QGroupBox(QStringLiteral("出す図面（上から順に出します）"), this);
    auto* rows_layout = new QHBoxLayout(rows_box);
    auto* left = new QVBoxLayout;
    list_ = new QListWidget(rows_box);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setMinimumHeight(96);
    left->addWidget(list_);
    note_ = new QLabel(BATCH_EMPTY_NOTE, rows_box);
    note_->setWordWrap(true);
    left->addWidget(note_);
    rows_layout->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    QPushButton* files = batch_list_button(QStringLiteral("ファイルを追加..."));
    QPushButton* folder = batch_list_button(QStringLiteral("フォルダから追加..."),
                                      QStringLiteral("フォルダの直下にある DXF・DWG・JWW を名前の順に足します（下のフォルダは見ません）"));
    QPushButton* open = batch_list_button(QStringLiteral("開いている図面を追加"),
                                    QStringLiteral("タブで開いている図面を足します。保存していない変更もそのまま出ます（モデル空間）"));
    QPushButton* up = batch_list_button(QStringLiteral("上へ"));
    QPushButton* down = batch_list_button(QStringLiteral("下へ"));
    QPushButton* remove = batch_list_button(QStringLiteral("外す"), QStringLiteral("選んだ行を一覧から外します（ファイルは消えません）"));
    QPushButton* clear = batch_list_button(QStringLiteral("すべて外す"));
    right->addWidget(files);
    right->addWidget(folder);
    right->addWidget(open);
    right->addSpacing(8);
    auto* move_row = new QHBoxLayout;
    move_row->addWidget(up);
    move_row->addWidget(down);
    right->addLayout(move_row);
    auto* remove_row = new QHBoxLayout;
    remove_row->addWidget(remove);
    remove_row->addWidget(clear);
    right->addLayout(remove_row);
    right->addStretch(1);
    rows_layout->addLayout(right);
    layout->addWidget(rows_box);
    // update_enabled addresses these buttons by position, 0 for files through 6 for clear, so a
    // change of order here must be matched there.
    list_buttons_ = {files, folder, open, up, down, remove, clear};
    connect(files, &QPushButton::clicked, this, [this] { add_files(); });
    connect(folder, &QPushButton::clicked, this, [this] { add_folder(); });
    connect(open, &QPushButton::clicked, this, [this] { add_open_drawings(); });
    connect(up, &QPushButton::clicked, this, [this] { move_selected(-1); });
    connect(down, &QPushButton::clicked, this, [this] { move_selected(+1); });
    connect(remove, &QPushButton::clicked, this, [this] { remove_selected(); });
    connect(clear, &QPushButton::clicked, this, [this] { remove_all(); });
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] { update_enabled(); });

    settings_box_ = new QGroupBox(QStringLiteral("出し方と用紙"), this);
    auto* grid = new QGridLayout(settings_box_);
    grid->addWidget(new QLabel(QStringLiteral("出し方:")), 0, 0);
    auto* output_row = new QHBoxLayout;
    // The output and size radio buttons end up under the same parent, where Qt would treat them as
    // one exclusive set. Separate button groups let one of each be ticked at the same time.
    outputs_ = new QButtonGroup(this);
    for (const bp::Label& label : bp::OUTPUT_LABELS) {
        auto* radio = new QRadioButton(batch_text(label.text));
        // The stored value travels with the button as a property, so output_button, settings and
        // update_enabled do not depend on the visible label.
        radio->setProperty("output", batch_text(label.value));
        outputs_->addButton(radio);
        output_row->addWidget(radio);
    }
    output_row->addStretch(1);
    grid->addLayout(output_row, 0, 1, 1, 7);
    grid->addWidget(new QLabel(QStringLiteral("用紙:")), 1, 0);
    paper_ = new NoWheelComboBox(settings_box_);
    for (std::string_view p : bp::PAPER_BASES) paper_->addItem(batch_text(p));
    grid->addWidget(paper_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("向き:")), 1, 2);
    orientation_ = new NoWheelComboBox(settings_box_);
    // The visible text is paired with the stored value as item data, which settings reads back and
    // load_settings searches for.
    for (const bp::Label& label : bp::ORIENT_LABELS) orientation_->addItem(batch_text(label.text), batch_text(label.value));
    orientation_->setToolTip(QStringLiteral("自動: 図面が横に長ければ横、縦に長ければ縦の用紙にします（図面ごとに決めます）"));
    grid->addWidget(orientation_, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("余白:")), 1, 4);
    margin_ = new NoWheelDoubleSpinBox(settings_box_);
    // load_settings clamps a stored margin to this same range, so the two limits must stay in
    // step.
    margin_->setRange(0, print_frame::MAX_MARGIN_MM);
    margin_->setDecimals(1);
    margin_->setSuffix(QStringLiteral(" mm"));
    grid->addWidget(margin_, 1, 5);
    grid->addWidget(new QLabel(QStringLiteral("色:")), 1, 6);
    colour_ = new NoWheelComboBox(settings_box_);
    colour_->addItems({QStringLiteral("カラー"), QStringLiteral("モノクロ（黒）")});
    colour_->setToolTip(QStringLiteral("モノクロ（黒）: 線・文字・塗りをすべて黒で出します（線種・線幅はそのまま）。\n"
                                       "カラー: 図面の色のまま出します。背景はどちらも白（紙の色）です"));
    grid->addWidget(colour_, 1, 7);
    grid->addWidget(new QLabel(QStringLiteral("大きさ:")), 2, 0);
    auto* size_row = new QHBoxLayout;
    auto* sizes = new QButtonGroup(this);
    fit_ = new QRadioButton(QStringLiteral("用紙に収める"));
    fit_->setToolTip(QStringLiteral("図面の全体が、余白の内側にちょうど入る大きさにします（図面ごとに決めます）"));
    scale_ = new QRadioButton(QStringLiteral("縮尺を指定"));
    scale_->setToolTip(QStringLiteral("どの図面も同じ縮尺 1:N で、図面の中央を紙の中央に置いて出します。\n"
                                      "紙に入りきらない部分は出ません（結果の一覧に注意を書きます）"));
    sizes->addButton(fit_);
    sizes->addButton(scale_);
    denom_ = new NoWheelDoubleSpinBox(settings_box_);
    denom_->setRange(bp::MIN_DENOM, bp::MAX_DENOM);
    denom_->setDecimals(4);
    denom_->setPrefix(QStringLiteral("1:"));
    size_row->addWidget(fit_);
    size_row->addWidget(scale_);
    size_row->addWidget(denom_);
    size_row->addStretch(1);
    grid->addLayout(size_row, 2, 1, 1, 7);
    saved_frame_ = new QCheckBox(
        QStringLiteral("保存されている印刷枠を使う（印刷枠がある図面だけ、その枠の用紙・縮尺・位置で出します）"), settings_box_);
    saved_frame_->setToolTip(QStringLiteral("印刷の画面（Ctrl+P）で決めた印刷枠は、図面を保存すると図面と一緒に残ります。\n"
                                            "チェックを入れると、枠が残っている図面は上の用紙・大きさではなく、その枠のとおりに出します。\n"
                                            "枠の無い図面は、上の用紙・大きさで出します"));
    grid->addWidget(saved_frame_, 3, 0, 1, 8);
    use_pens_ = new QCheckBox(QStringLiteral("色ごとの線幅を使う（印刷の画面で決めた表）"), settings_box_);
    use_pens_->setToolTip(QStringLiteral("印刷の画面（Ctrl+P）の「色ごとの線幅を使う」で決めた表を、どの図面にも当てます"));
    grid->addWidget(use_pens_, 4, 0, 1, 4);
    overwrite_ = new QCheckBox(QStringLiteral("同じ名前の PDF があれば上書きする"), settings_box_);
    overwrite_->setToolTip(QStringLiteral("「図面ごとに別の PDF」のときに使います。\n"
                                          "外すと、同じ名前の PDF があるときは 名前_2.pdf のように別の名前で出します"));
    grid->addWidget(overwrite_, 4, 4, 1, 4);
    layout->addWidget(settings_box_);
    // Either choice changes which fields apply: the output kind governs the overwrite box, and the
    // size mode governs the scale field.
    connect(outputs_, &QButtonGroup::buttonToggled, this, [this] { update_enabled(); });
    connect(sizes, &QButtonGroup::buttonToggled, this, [this] { update_enabled(); });

    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bar_->setMaximumHeight(14);
    layout->addWidget(bar_);
    progress_line_ = new QLabel(QStringLiteral("まだ実行していません。"), this);
    progress_line_->setWordWrap(true);
    layout->addWidget(progress_line_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    run_ = new QPushButton(QStringLiteral("実行"), this);
    run_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("中止"), this);
    close_ = new QPushButton(QStringLiteral("閉じる"), this);
    buttons->addWidget(run_);
    buttons->addWidget(cancel_);
    buttons->addWidget(close_);
    layout->addLayout(buttons);
    connect(run_, &QPushButton::clicked, this, [this] { start(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { cancel_run(); });
    connect(close_, &QPushButton::clicked, this, [this] { reject(); });
}

// Searches nested children too and returns the first button with exactly this text, or null. The
// cancel button's text changes during a cancelled run, so it cannot be found by its usual label
// then.
QPushButton* BatchPrintDialog::button(const QString& text) const {
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// Returns null for an unknown or empty value, which load_settings relies on to pick its default.
// The static cast holds because build puts nothing but QRadioButton objects in this group.
QRadioButton* BatchPrintDialog::output_button(std::string_view output) const {
    for (QAbstractButton* b : outputs_->buttons())
        if (b->property("output").toString() == batch_text(output)) return static_cast<QRadioButton*>(b);
    return nullptr;
}

void BatchPrintDialog::load_settings() {
    const QString output = batch_stored_text(QStringLiteral("batch_print/output")).value_or(QString());
    // An unknown stored value falls back to the single PDF button. That fallback is used without a
    // null check, so OUTPUT_SINGLE_PDF has to stay among OUTPUT_LABELS.
    QRadioButton* chosen = output_button(output.toStdString());
    (chosen ? chosen : output_button(bp::OUTPUT_SINGLE_PDF))->setChecked(true);
    const QString paper = batch_stored_text(QStringLiteral("batch_print/paper")).value_or(QStringLiteral("A3"));
    // A paper name that is no longer in the combo box is replaced by A3, because setCurrentText
    // would silently ignore it.
    paper_->setCurrentText(paper_->findText(paper) >= 0 ? paper : QStringLiteral("A3"));
    const int orient = orientation_->findData(batch_stored_text(QStringLiteral("batch_print/orientation")).value_or(QString()));
    // findData gives -1 for a missing or unknown value, which becomes index 0, the first entry of
    // ORIENT_LABELS.
    orientation_->setCurrentIndex(std::max(0, orient));
    // The margin is looked up in three steps: this dialog's own value, then the one under the
    // print/ key, then 10 mm. Once store_settings has run, the first step wins.
    double margin = batch_stored_real(QStringLiteral("batch_print/margin_mm"))
                        .value_or(batch_stored_real(QStringLiteral("print/margin_mm")).value_or(10.0));
    // A stored margin out of range is pulled to the nearest limit, so -3 becomes 0. The scale
    // below is treated differently.
    margin_->setValue(std::clamp(margin, 0.0, print_frame::MAX_MARGIN_MM));
    (batch_stored_text(QStringLiteral("batch_print/size_mode")) == QStringLiteral("scale") ? scale_ : fit_)->setChecked(true);
    const double denom = batch_stored_real(QStringLiteral("batch_print/denom")).value_or(100.0);
    // A scale outside the limits is dropped for 1:100 rather than clamped, so a bad value does not
    // turn into an extreme scale.
    denom_->setValue(denom >= bp::MIN_DENOM && denom <= bp::MAX_DENOM ? denom : 100.0);
    saved_frame_->setChecked(batch_stored_flag(QStringLiteral("batch_print/use_saved_frame"), false));
    // Falls back from the batch key to the print/ key and then to colour. Any text other than
    // "mono" selects colour.
    const QString colour = batch_stored_text(QStringLiteral("batch_print/color_mode"))
                               .value_or(batch_stored_text(QStringLiteral("print/color_mode")).value_or(QStringLiteral("color")));
    colour_->setCurrentIndex(colour == QStringLiteral("mono") ? 1 : 0);
    overwrite_->setChecked(batch_stored_flag(QStringLiteral("batch_print/overwrite"), false));
    pens_ = stored_pen_table();
    object_lineweights_ = batch_stored_flag(QStringLiteral("print/object_lineweights"), true);
    // Without a usable pen table the option is cleared and disabled in its own right.
    // update_enabled later switches the whole settings box on and off, but Qt keeps a child
    // disabled once it was disabled explicitly.
    if (pens_.empty()) {
        use_pens_->setChecked(false);
        use_pens_->setEnabled(false);
        use_pens_->setToolTip(QStringLiteral("色ごとの線幅の表がまだありません。印刷の画面（Ctrl+P）の「色ごとの線幅を使う」で表を作ると、ここで使えます"));
    } else {
        // Until this dialog has stored its own choice, the tick follows print/pen_width_enabled.
        use_pens_->setChecked(batch_stored_flag(QStringLiteral("batch_print/use_pen_table"),
                                          batch_stored_flag(QStringLiteral("print/pen_width_enabled"), false)));
    }
    last_dir_ = batch_stored_text(QStringLiteral("batch_print/last_dir")).value_or(QString());
    last_out_dir_ = batch_stored_text(QStringLiteral("batch_print/last_out_dir")).value_or(QString());
}

// Saves what settings() reports, plus the two remembered folders. It is called when a run starts
// and when the dialog is closed, so call it while the controls are not locked by a run.
void BatchPrintDialog::store_settings() const {
    const bp::BatchSettings s = settings();
    set_setting(QStringLiteral("batch_print/output"), QString::fromStdString(s.output));
    set_setting(QStringLiteral("batch_print/paper"), QString::fromStdString(s.paper));
    set_setting(QStringLiteral("batch_print/orientation"), QString::fromStdString(s.orientation));
    set_setting(QStringLiteral("batch_print/margin_mm"), s.margin_mm);
    set_setting(QStringLiteral("batch_print/size_mode"), QString::fromStdString(s.size_mode));
    set_setting(QStringLiteral("batch_print/denom"), s.denom);
    set_setting(QStringLiteral("batch_print/use_saved_frame"), s.use_saved_frame);
    set_setting(QStringLiteral("batch_print/color_mode"), s.mono ? QStringLiteral("mono") : QStringLiteral("color"));
    set_setting(QStringLiteral("batch_print/overwrite"), s.overwrite);
    // With no pen table the box is forced off, so its state says nothing about the user's wish.
    // Skipping the write keeps the earlier choice for when a table exists again.
    if (!pens_.empty()) set_setting(QStringLiteral("batch_print/use_pen_table"), use_pens_->isChecked());
    set_setting(QStringLiteral("batch_print/last_dir"), last_dir_);
    set_setting(QStringLiteral("batch_print/last_out_dir"), last_out_dir_);
}

// Builds a snapshot from the widgets. The denominator is filled in even in fit mode, so the stored
// number survives a switch between the two modes.
bp::BatchSettings BatchPrintDialog::settings() const {
    bp::BatchSettings s;
    if (QAbstractButton* b = outputs_->checkedButton()) s.output = b->property("output").toString().toStdString();
    s.paper = paper_->currentText().toStdString();
    s.orientation = orientation_->currentData().toString().toStdString();
    s.size_mode = std::string(scale_->isChecked() ? bp::SIZE_SCALE : bp::SIZE_FIT);
    s.denom = denom_->value();
    s.use_saved_frame = saved_frame_->isChecked();
    s.margin_mm = margin_->value();
    s.mono = colour_->currentIndex() == 1;
    // isEnabled is also false while the parent settings box is disabled, as it is during a run.
    // The settings must therefore be read before update_enabled marks the dialog busy, or the pen
    // widths would be missing.
    if (use_pens_->isEnabled() && use_pens_->isChecked() && !pens_.empty()) s.pen_widths_mm = pens_;
    s.line_scale = 1.0;
    s.object_lineweights = object_lineweights_;
    s.overwrite = overwrite_->isChecked();
    return s;
}

// Rebuilds every row, which drops the selection and the current row. Callers that want a row
// selected afterwards have to set it after this call. The optional note is shown after the count
// and lasts until the next refresh.
void BatchPrintDialog::refresh_list(const QString& action_note) {
    list_->clear();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const bp::BatchItem& item = items_[i];
        // Numbering starts at 1 for display. The name is substituted last, so a sequence like %1
        // inside a file name is not taken for a placeholder.
        QString text = QStringLiteral("%1.  %2").arg(i + 1).arg(QString::fromStdString(item.name()));
        if (item.is_open_drawing())
            text += BATCH_GAP + QStringLiteral("（開いている図面）");
        else
            text += BATCH_GAP + QStringLiteral("—") + BATCH_GAP + QFileInfo(QString::fromStdString(item.path)).absolutePath();
        auto* row = new QListWidgetItem(text, list_);
        // An open drawing that was never saved has an empty path, so its tooltip says so; a saved
        // one shows its path even when it came from a tab.
        row->setToolTip(item.path.empty() ? QStringLiteral("開いている図面（まだ保存していません）")
                                          : QString::fromStdString(item.path));
    }
    QString note = items_.empty() ? BATCH_EMPTY_NOTE : QStringLiteral("%1 枚").arg(items_.size());
    if (!action_note.isEmpty()) note += BATCH_GAP + action_note;
    note_->setText(note);
    update_enabled();
}

// Works out every enabled state afresh from the run state, the selection and the chosen options,
// so it can be called at any time after build. It needs items_ and the list widget to agree, which
// refresh_list ensures.
void BatchPrintDialog::update_enabled() {
    const bool busy = running();
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    // -1 stands for no single row, which switches off both move buttons. With three items, row 0
    // can only go down, row 2 can only go up and row 1 can go both ways.
    const int one = selected.size() == 1 ? list_->row(selected[0]) : -1;
    const int n = static_cast<int>(items_.size());
    list_->setEnabled(!busy);
    settings_box_->setEnabled(!busy);
    list_buttons_[0]->setEnabled(!busy);
    list_buttons_[1]->setEnabled(!busy);
    // The callback is optional; without one there are no tabs to ask for.
    list_buttons_[2]->setEnabled(!busy && open_drawings_ != nullptr);
    list_buttons_[3]->setEnabled(!busy && one > 0);
    list_buttons_[4]->setEnabled(!busy && one >= 0 && one < n - 1);
    list_buttons_[5]->setEnabled(!busy && !selected.isEmpty());
    list_buttons_[6]->setEnabled(!busy && n > 0);
    // No busy test is needed for this field or the overwrite box, because both sit inside the
    // settings box, which is disabled as a whole during a run.
    denom_->setEnabled(scale_->isChecked());
    const QAbstractButton* out = outputs_->checkedButton();
    overwrite_->setEnabled(out && out->property("output").toString() == batch_text(bp::OUTPUT_PER_FILE_PDF));
    run_->setEnabled(!busy && n > 0);
    cancel_->setEnabled(busy);
    close_->setEnabled(!busy);
}

// Common end of the file, folder and open-tab routes. The rows are merged into items_, and the
// counts become one note: two new drawings, one already listed and one of another type give three
// parts joined by a middle dot. `unsupported` affects the note alone, as those files were left out
// by the caller.
std::pair<int, int> BatchPrintDialog::add_items(const std::vector<bp::BatchItem>& rows, int unsupported) {
    const auto [added, skipped] = bp::add_items(items_, rows);
    QStringList parts;
    parts << (added > 0 ? QStringLiteral("%1 枚を足しました").arg(added) : QStringLiteral("足した図面はありません"));
    if (skipped > 0) parts << QStringLiteral("すでに一覧にある %1 枚は足していません").arg(skipped);
    if (unsupported > 0) parts << QStringLiteral("DXF・DWG・JWW でないファイル %1 個は足していません").arg(unsupported);
    refresh_list(QStringLiteral("（") + parts.join(QStringLiteral("・")) + QStringLiteral("）"));
    // refresh_list has just cleared the selection, so the newest row is selected here. If nothing
    // was added, no row is selected.
    if (added > 0) list_->setCurrentRow(list_->count() - 1);
    return {added, skipped};
}

// Filters by is_supported and counts the rejects for the note. Paths are made absolute, so an item
// does not depend on the working directory at the time of the run.
std::pair<int, int> BatchPrintDialog::add_paths(const QStringList& paths) {
    std::vector<bp::BatchItem> rows;
    int unsupported = 0;
    for (const QString& p : paths) {
        if (!bp::is_supported(p.toStdString())) {
            ++unsupported;
            continue;
        }
        bp::BatchItem item;
        item.path = QFileInfo(p).absoluteFilePath().toStdString();
        rows.push_back(item);
    }
    return add_items(rows, unsupported);
}

// The file dialog offers an all-files filter, so a pick may include other types; add_paths sorts
// those out. An empty pick means the user cancelled, and nothing changes, not even the remembered
// folder.
void BatchPrintDialog::add_files() {
    const QStringList picked =
        open_files_hook ? open_files_hook(last_dir_)
                        : QFileDialog::getOpenFileNames(this, QStringLiteral("連続印刷に足す図面"), last_dir_,
                                                        QStringLiteral("図面 (*.dxf *.dwg *.jww);;すべてのファイル (*)"));
    if (picked.isEmpty()) return;
    last_dir_ = QFileInfo(picked.front()).absolutePath();
    add_paths(picked);
}

void BatchPrintDialog::add_folder() {
    const QString title = QStringLiteral("図面のあるフォルダ");
    const QString folder =
        folder_hook ? folder_hook(title, last_dir_) : QFileDialog::getExistingDirectory(this, title, last_dir_);
    if (folder.isEmpty()) return;
    // Remembered before the folder is searched, so the next dialog starts here even if no drawing
    // turns up.
    last_dir_ = folder;
    QStringList paths;
    for (const std::string& p : bp::collect_folder(folder.toStdString())) paths << QString::fromStdString(p);
    if (paths.isEmpty()) {
        refresh_list(QStringLiteral("（このフォルダの直下に DXF・DWG・JWW はありませんでした: %1）").arg(folder));
        dialogs_.ask(QMessageBox::Information, BATCH_TITLE,
                     QStringLiteral("このフォルダの直下に DXF・DWG・JWW はありませんでした。\n%1\n\n"
                                    "下のフォルダの中は見ません。図面のあるフォルダを選んでください。")
                         .arg(folder),
                     QMessageBox::Ok);
        return;
    }
    add_paths(paths);
}

void BatchPrintDialog::add_open_drawings() {
    if (!open_drawings_) return;
    std::vector<OpenDrawing> open;
    // The callback walks the open tabs and may throw. Catching it here keeps the exception out of
    // Qt's event handling and leaves the list as it was.
    try {
        open = open_drawings_();
    } catch (const std::exception& e) {
        dialogs_.ask(QMessageBox::Warning, BATCH_TITLE,
                     QStringLiteral("開いている図面を調べられませんでした。\n") + QString::fromStdString(e.what()),
                     QMessageBox::Ok);
        return;
    }
    if (open.empty()) {
        refresh_list(QStringLiteral("（開いている図面はありません）"));
        dialogs_.ask(QMessageBox::Information, BATCH_TITLE, QStringLiteral("開いている図面はありません。"), QMessageBox::Ok);
        return;
    }
    std::vector<bp::BatchItem> rows;
    for (const OpenDrawing& d : open) {
        bp::BatchItem item;
        // The path stays empty for a drawing that was never saved; the label and the document then
        // identify the row.
        item.path = d.path;
        item.label = d.title.empty() ? std::string("無題") : d.title;
        item.doc = d.doc;
        item.shown = d.shown;
        rows.push_back(item);
    }
    add_items(rows);
}

// Moves the current row by delta and then selects the position move_item reports, so repeated
// clicks carry the same drawing along.
void BatchPrintDialog::move_selected(int delta) {
    const int row = list_->currentRow();
    const int to = bp::move_item(items_, row, delta);
    refresh_list();
    list_->setCurrentRow(to);
}

void BatchPrintDialog::remove_selected() {
    std::vector<int> rows;
    for (QListWidgetItem* item : list_->selectedItems()) rows.push_back(list_->row(item));
    if (rows.empty()) return;
    // Erasing from the highest row down keeps the remaining indexes valid. With rows 1 and 3 of
    // five selected, 3 goes first and 1 still points at the right item.
    std::sort(rows.rbegin(), rows.rend());
    for (int r : rows) items_.erase(items_.begin() + r);
    refresh_list(QStringLiteral("（%1 枚を一覧から外しました）").arg(rows.size()));
    // After the sort, rows.back() is the lowest removed row. Removing rows 1 and 3 of five selects
    // row 1 again; removing row 4 of five selects min(4, 3), the new last row.
    if (!items_.empty()) list_->setCurrentRow(std::min(rows.back(), static_cast<int>(items_.size()) - 1));
}

void BatchPrintDialog::remove_all() {
    // The count is taken before clearing because the note reports it.
    const std::size_t n = items_.size();
    items_.clear();
    refresh_list(n > 0 ? QStringLiteral("（%1 枚を一覧から外しました）").arg(n) : QString());
}

// Returns null when no printer is installed, the dialog is cancelled or the final question is not
// answered with yes; start then stops without a run. The hook replaces all of these steps.
std::unique_ptr<QPrinter> BatchPrintDialog::choose_printer() {
    if (choose_printer_hook) return choose_printer_hook();
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        dialogs_.ask(QMessageBox::Warning, BATCH_TITLE,
                     QStringLiteral("このパソコンに、使えるプリンタが見つかりません。\nプリンタを登録するか、出し方で PDF を選んでください。"),
                     QMessageBox::Ok);
        return nullptr;
    }
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // The dialog writes the user's choice into the printer object, so that object must outlive the
    // dialog.
    QPrintDialog dialog(printer.get(), this);
    dialog.setWindowTitle(QStringLiteral("プリンタを選ぶ（連続印刷）"));
    if (dialogs_.exec_dialog(dialog) != QDialog::Accepted) return nullptr;
    const QString name = printer->printerName().isEmpty() ? QStringLiteral("選んだプリンタ") : printer->printerName();
    const auto answer = dialogs_.ask(
        QMessageBox::Question, BATCH_TITLE,
        QStringLiteral("%1 枚の図面を、プリンタ「%2」へ続けて印刷します。\n用紙と向きは、この画面で決めた内容を図面ごとにプリンタへ伝えます。\n\n印刷を始めますか？")
            .arg(items_.size())
            .arg(name),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return nullptr;
    return printer;
}

// Goes through the checks first, then asks for a destination, and runs last. Leaving at any
// question starts nothing, and the remembered output folder changes only once a destination has
// been accepted.
void BatchPrintDialog::start() {
    if (running()) return;
    if (items_.empty()) {
        dialogs_.ask(QMessageBox::Information, BATCH_TITLE, QStringLiteral("出す図面がありません。一覧に図面を足してください。"),
                     QMessageBox::Ok);
        return;
    }
    const bp::BatchSettings s = settings();
    if (const std::vector<std::string> problems = s.problems(); !problems.empty()) {
        QStringList lines;
        for (const std::string& p : problems) lines << QString::fromStdString(p);
        dialogs_.ask(QMessageBox::Warning, BATCH_TITLE, lines.join(QLatin1Char('\n')), QMessageBox::Ok);
        return;
    }
    std::string out_path, out_dir;
    BatchPrintRunner::PrinterFactory factory;
    if (s.output == bp::OUTPUT_SINGLE_PDF) {
        // Prefers the last output folder, then the last input folder; with neither, the bare file
        // name is proposed.
        const QString folder = !last_out_dir_.isEmpty() ? last_out_dir_ : last_dir_;
        const QString name = QString::fromStdString(bp::safe_stem(items_.front().name())) + QStringLiteral("_まとめ.pdf");
        const QString proposed = folder.isEmpty() ? name : QDir(folder).filePath(name);
        QString path = save_pdf_hook ? save_pdf_hook(proposed)
                                     : QFileDialog::getSaveFileName(this, QStringLiteral("まとめた PDF の保存先"), proposed,
                                                                    QStringLiteral("PDF (*.pdf)"));
        if (path.isEmpty()) return;
        // The test ignores case, so a name ending in .PDF is kept as typed.
        if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
            path += QStringLiteral(".pdf");
            // The save dialog could only ask about the name as typed. If "plans" was entered, the
            // file to be written is plans.pdf, so an existing file of that name needs its own
            // question here.
            if (QFileInfo::exists(path) &&
                dialogs_.ask(QMessageBox::Question, BATCH_TITLE,
                             QFileInfo(path).fileName() + QStringLiteral(" は既にあります。\n上書きしますか？"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
                return;
        }
        last_out_dir_ = QFileInfo(path).absolutePath();
        out_path = path.toStdString();
    } else if (s.output == bp::OUTPUT_PER_FILE_PDF) {
        const QString title = QStringLiteral("PDF の保存先のフォルダ");
        const QString start = !last_out_dir_.isEmpty() ? last_out_dir_ : last_dir_;
        const QString folder =
            folder_hook ? folder_hook(title, start) : QFileDialog::getExistingDirectory(this, title, start);
        if (folder.isEmpty()) return;
        last_out_dir_ = folder;
        out_dir = folder.toStdString();
    } else {
        // Shared ownership lets the factory be copied and passed on while the chosen printer stays
        // alive for as long as a copy of the factory does.
        std::shared_ptr<QPrinter> printer(choose_printer());
        if (!printer) return;
        // One printer for every row; each row is its own print job.
        factory = [printer](int, const std::string&) {
            auto job = std::make_unique<QPrinter>(QPrinter::HighResolution);
            job->setPrinterName(printer->printerName());
            job->setOutputFormat(printer->outputFormat());
            job->setOutputFileName(printer->outputFileName());
            return job;
        };
    }
    // An empty result means a run was already under way; otherwise even a failed or cancelled run
    // gives a result to show.
    const std::optional<bp::BatchResult> result = run_batch(s, out_path, out_dir, factory, threaded);
    if (result) show_result(*result);
}

// Runs the batch and returns once it has ended. Settings passed in apply to this run, while the
// widgets' own values are what gets stored. The runner is a local object, and runner_ points to it
// just for the length of the run.
std::optional<bp::BatchResult> BatchPrintDialog::run_batch(const std::optional<bp::BatchSettings>& settings_in,
                                                           const std::string& out_path, const std::string& out_dir,
                                                           BatchPrintRunner::PrinterFactory printer_factory,
                                                           bool threaded_run) {
    if (running()) return std::nullopt;
    // This and the settings() call below must come before update_enabled locks the settings box,
    // because settings() leaves the pen widths out when that box is disabled.
    store_settings();
    BatchPrintRunner runner(items_, settings_in.value_or(settings()), out_path, out_dir);
    runner.printer_factory = std::move(printer_factory);
    runner.threaded = threaded_run;
    runner.progress = [this](int i, int total, const std::string& name, const std::string& phase,
                             const std::string& detail, double fraction) {
        on_progress(i, total, name, phase, detail, fraction);
    };
    runner_ = &runner;
    // Each drawing gets 100 steps, so three drawings give a range of 0 to 300. At least one row is
    // assumed because Qt shows a bar with the range 0 to 0 as a busy indicator.
    const int rows = std::max<int>(1, static_cast<int>(items_.size()));
    bar_->setRange(0, 100 * rows);
    bar_->setValue(0);
    progress_line_->setText(QStringLiteral("0 / %1 枚").arg(items_.size()) + BATCH_GAP + QStringLiteral("準備しています…"));
    // An earlier cancel_run may have changed this text, so it is put back at the start of a run.
    cancel_->setText(QStringLiteral("中止"));
    // runner_ has to be set first, as the busy state is what locks the controls and enables the
    // cancel button.
    update_enabled();
    // Lets Qt paint the preparing message and the locked controls before the run begins.
    QCoreApplication::processEvents();
    bp::BatchResult result;
    try {
        result = runner.run();
    } catch (const std::exception& e) {
        // An exception loses the return value but not the progress, which is taken from the
        // runner's own result. The message is added on a new line if a fatal text is already
        // there.
        result = runner.result;
        result.fatal += (result.fatal.empty() ? "" : "\n") + std::string("思わぬ失敗で止まりました: ") + e.what();
        // Rebuilt from the items: if A is in done, B in failed and C in neither, not_run becomes C
        // alone. Items are matched by name.
        result.not_run.clear();
        for (const bp::BatchItem& item : items_) {
            const std::string name = item.name();
            const bool seen = std::any_of(result.done.begin(), result.done.end(), [&](const auto& d) { return d.source == name; }) ||
                              std::any_of(result.failed.begin(), result.failed.end(), [&](const auto& f) { return f.source == name; });
            if (!seen) result.not_run.push_back(name);
        }
    }
    // Reached on normal return and after a caught exception alike. It must be cleared before
    // update_enabled, so the controls unlock, and before the local runner goes out of scope.
    runner_ = nullptr;
    update_enabled();
    last_result_ = result;
    // After a cancel or a fatal stop the bar stays where the work ended. Single failed drawings do
    // not keep it from filling.
    if (!result.cancelled && result.fatal.empty()) bar_->setValue(bar_->maximum());
    progress_line_->setText(QString::fromStdString(result.headline()));
    // The status sink is optional. The message is passed with a time of 10000.
    if (status_) status_->show_status(QStringLiteral("連続印刷: ") + QString::fromStdString(result.headline()), 10000);
    return result;
}

// Turns a runner report into the status line and a bar position. The known phases get Japanese
// wording, and any other phase is shown as received.
void BatchPrintDialog::on_progress(int index, int total, const std::string& name, const std::string& phase,
                                   const std::string& detail, double fraction) {
    QString words = QString::fromStdString(phase);
    if (phase == BatchPrintRunner::PHASE_LOAD)
        words = QStringLiteral("読み込んでいます");
    else if (phase == BatchPrintRunner::PHASE_DRAW)
        words = QStringLiteral("描いています");
    else if (phase == BatchPrintRunner::PHASE_WRITE)
        words = QStringLiteral("紙へ写しています（大きな図面は数秒かかります）");
    QString line = QStringLiteral("%1 / %2 枚目").arg(index + 1).arg(total) + BATCH_GAP + QString::fromStdString(name) + BATCH_GAP +
                   QStringLiteral("—") + BATCH_GAP + words;
    if (!detail.empty()) line += BATCH_GAP + QString::fromStdString(detail);
    // setText below replaces the whole line, including the notice cancel_run added, so it is added
    // again while a cancel is pending.
    if (runner_ && runner_->cancel_requested()) line += BATCH_GAP + QStringLiteral("（中止しています…）");
    progress_line_->setText(line);
    // With three drawings, index 1 at fraction 0.5 gives 100 + 50 = 150 of 300. Clamping the
    // fraction keeps one drawing from running into the next one's share.
    const int value = static_cast<int>(std::lround(100.0 * index + 100.0 * std::clamp(fraction, 0.0, 1.0)));
    bar_->setValue(std::min(value, bar_->maximum()));
}

// Only asks the runner to stop; the result still comes back through run_batch, which also clears
// runner_. The button is disabled at once so the request is not repeated.
void BatchPrintDialog::cancel_run() {
    if (!runner_) return;
    runner_->cancel();
    cancel_->setEnabled(false);
    cancel_->setText(QStringLiteral("中止しています…"));
    progress_line_->setText(progress_line_->text() + BATCH_GAP + QStringLiteral("（中止しています…）"));
}

// Handles the close button and the Escape key. During a run it must not close the dialog, because
// run_batch is still using the dialog and its widgets; the user has to close again after the run
// has stopped.
void BatchPrintDialog::reject() {
    if (running()) {
        cancel_run();
        return;
    }
    store_settings();
    QDialog::reject();
}

// The window's own close button arrives here. When idle, QDialog's handler calls reject for a
// visible dialog, so the settings are stored on this route as well.
void BatchPrintDialog::closeEvent(QCloseEvent* event) {
    if (running()) {
        cancel_run();
        // Without this the close event would be accepted and the window would go away in mid-run.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// The hook takes the place of the whole result window, so no modal loop is started when it is set.
void BatchPrintDialog::show_result(const bp::BatchResult& result) {
    if (result_hook) {
        result_hook(result);
        return;
    }
    QDialog box(this);
    box.setWindowTitle(QStringLiteral("連続印刷の結果"));
    box.resize(680, 420);
    auto* layout = new QVBoxLayout(&box);
    auto* headline = new QLabel(QString::fromStdString(result.headline()), &box);
    headline->setWordWrap(true);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    layout->addWidget(headline);
    auto* text = new QPlainTextEdit(QString::fromStdString(result.report_text()), &box);
    text->setReadOnly(true);
    layout->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // The folder button appears only if the batch wrote something, and it opens the folder of the
    // first output. A printer run may have no output to point to.
    if (!result.outputs.empty()) {
        auto* open = new QPushButton(QStringLiteral("出力先のフォルダを開く"), &box);
        const QString folder = QFileInfo(QString::fromStdString(result.outputs.front())).absolutePath();
        // The folder is captured by value, since the local string belongs to this inner block and
        // is gone by the time the button is clicked.
        connect(open, &QPushButton::clicked, &box, [this, folder] {
            if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
                dialogs_.ask(QMessageBox::Warning, BATCH_TITLE, QStringLiteral("フォルダを開けませんでした。\n") + folder,
                             QMessageBox::Ok);
        });
        buttons->addWidget(open);
    }
    auto* close = new QPushButton(QStringLiteral("閉じる"), &box);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, &box, &QDialog::accept);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    dialogs_.exec_dialog(box);
}

} // namespace pelmio
