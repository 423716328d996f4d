/*
 * Builds the dialog that collects an image's range, long side, background and format, and reports
 * them with the button that closed it. The constructor lays out the widgets, restores the
 * remembered choices and then connects the signals. From there, a new range or long side runs
 * sync_size, which asks the range provider for a box, recomputes the pixel limit and rewrites the
 * labels. The number the user asked for lives in wanted_, apart from the number in the field.
 * fit_height separately keeps the window tall enough for the wrapped notes.
 */
#include "app/printing/image_export_dialog.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#include "app/support/number_fields.h"
#include "core/base/log.h"
#include "core/base/number_format.h"
#include "modules/io/image_export/image_export.h"

namespace pelmio {
namespace {

namespace ie = image_export;

// Prints without decimals, so callers round megabytes themselves before passing them in.
QString grouped_digits(double value) { return QString::fromStdString(format_thousands(value, 0)); }

/// A grey note under a choice.
QLabel* grey_note(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Wrapping makes a note's height depend on its width, which is why fit_height has to measure
    // the layout again.
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #888; margin-left: 22px; margin-bottom: 4px;"));
    return label;
}

// Adds a radio button and the note under it to one box. The button and note start without a parent
// and get theirs from the box's layout. note_out hands back the note for a caller that may rewrite
// it later.
QRadioButton* choice(QVBoxLayout* box, QButtonGroup* group, const QString& text, const QString& under,
                     QLabel** note_out = nullptr) {
    auto* button = new QRadioButton(text);
    group->addButton(button);
    box->addWidget(button);
    QLabel* label = grey_note(under, nullptr);
    box->addWidget(label);
    if (note_out) *note_out = label;
    return button;
}

} // namespace

// Without a memory limit the hard limit applies. The remembered choices are set before the field
// and range buttons are connected, so restoring them runs no handler; the one sync_size call at
// the end brings the field, labels and buttons into line.
ImageExportDialog::ImageExportDialog(QWidget* parent, RangeProvider ranges, bool has_frame,
                                     std::optional<std::uint64_t> memory_limit, const ImageExportSettings& defaults)
    : QDialog(parent), ranges_(std::move(ranges)), limit_(memory_limit.value_or(ie::HARD_MEMORY_LIMIT)) {
    setWindowTitle(QStringLiteral("画像として書き出す (PNG / JPEG)"));
    auto* layout = new QVBoxLayout(this);

    auto* range_box = new QGroupBox(QStringLiteral("範囲"), this);
    auto* range_layout = new QVBoxLayout(range_box);
    auto* range_group = new QButtonGroup(this);
    whole_ = choice(range_layout, range_group, QStringLiteral("図面全体"),
                    QStringLiteral("図面にある図形がすべて入る範囲です。まわりに少し余白が付きます。"));
    view_ = choice(range_layout, range_group, QStringLiteral("今見えている範囲"),
                   QStringLiteral("作図画面に今映っている範囲です。"));
    QLabel* frame_note = nullptr;
    frame_ = choice(range_layout, range_group, QStringLiteral("印刷枠の内側"),
                    QStringLiteral("「印刷 / PDF出力」で決めた印刷枠の内側です。"), &frame_note);
    if (!has_frame) {
        // Disabling matters beyond the looks, since range_key accepts the frame choice only while
        // its button is enabled.
        frame_->setEnabled(false);
        frame_note->setText(
            QStringLiteral("この図面には印刷枠がまだありません。ファイル →「印刷 / PDF出力」を開くと印刷枠ができます。"));
    }
    layout->addWidget(range_box);

    auto* size_box = new QGroupBox(QStringLiteral("大きさ"), this);
    auto* size_layout = new QVBoxLayout(size_box);
    auto* side_row = new QHBoxLayout;
    side_row->addWidget(new QLabel(QStringLiteral("長い方の辺:"), size_box));
    side_ = new NoWheelDoubleSpinBox(size_box);
    side_->setDecimals(0);
    // These are the widest bounds. sync_size lowers the maximum to suit the shape of the chosen
    // range.
    side_->setRange(ie::MIN_LONG_SIDE, ie::MAX_LONG_SIDE);
    side_->setSingleStep(100);
    side_->setSuffix(QStringLiteral(" ピクセル"));
    // The value is reported once typing is finished, so entering 3000 does not recompute the size
    // at 300 on the way.
    side_->setKeyboardTracking(false);
    side_row->addWidget(side_);
    side_row->addStretch(1);
    size_layout->addLayout(side_row);
    size_line_ = new QLabel(size_box);
    size_layout->addWidget(size_line_);
    limit_line_ = grey_note(QString(), size_box);
    // Replaces the style from grey_note to drop its left indent, because this line does not sit
    // under a radio button.
    limit_line_->setStyleSheet(QStringLiteral("color: #888;"));
    size_layout->addWidget(limit_line_);
    QLabel* width_note = grey_note(QStringLiteral("線の太さは、長い方の辺が 1500 ピクセルまでは画面と同じです。"
                                             "それより大きい画像では、画像の大きさに合わせて太くなります。"),
                              size_box);
    width_note->setStyleSheet(QStringLiteral("color: #888;"));
    size_layout->addWidget(width_note);
    layout->addWidget(size_box);

    auto* bg_box = new QGroupBox(QStringLiteral("背景"), this);
    auto* bg_layout = new QVBoxLayout(bg_box);
    auto* bg_group = new QButtonGroup(this);
    white_ = choice(bg_layout, bg_group, QStringLiteral("白"),
                    QStringLiteral("白い背景に描きます。線の色は図面の色のままです（白の線だけは、白い背景で見えるように黒で描きます）。"));
    screen_bg_ = choice(bg_layout, bg_group, QStringLiteral("今の画面の背景色"),
                        QStringLiteral("作図画面と同じ背景色、同じ線の色で描きます。"));
    layout->addWidget(bg_box);

    auto* format_box = new QGroupBox(QStringLiteral("形式"), this);
    auto* format_layout = new QVBoxLayout(format_box);
    auto* format_group = new QButtonGroup(this);
    png_ = choice(format_layout, format_group, QStringLiteral("PNG"),
                  QStringLiteral("画質を落とさずに保存します。線と文字の輪郭がそのまま残ります。"));
    jpeg_ = choice(format_layout, format_group, QStringLiteral("JPEG"),
                   QStringLiteral("ファイルの大きさを小さくして保存します。線と文字のまわりに、にじみが出ます。"));
    QLabel* format_note = grey_note(QStringLiteral("形式は「ファイルに保存」のときに使います。"
                                              "「クリップボードへコピー」は形式に関係なく、画像をそのまま渡します。"),
                               format_box);
    format_note->setStyleSheet(QStringLiteral("color: #888;"));
    format_layout->addWidget(format_note);
    layout->addWidget(format_box);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    save_ = new QPushButton(QStringLiteral("ファイルに保存..."), this);
    save_->setDefault(true);
    copy_ = new QPushButton(QStringLiteral("クリップボードへコピー"), this);
    auto* close = new QPushButton(QStringLiteral("閉じる"), this);
    // Push buttons in a dialog are auto-default unless told otherwise. With this off, Enter does
    // not trigger the close button merely because it has the focus.
    close->setAutoDefault(false);
    buttons->addWidget(save_);
    buttons->addWidget(copy_);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // The action is recorded before accept closes the dialog, so the caller can read it as soon as
    // the dialog returns. Closing by reject leaves it empty.
    connect(save_, &QPushButton::clicked, this, [this] {
        action_ = QStringLiteral("save");
        accept();
    });
    connect(copy_, &QPushButton::clicked, this, [this] {
        action_ = QStringLiteral("copy");
        accept();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Wide enough that each note wraps into a line or two.
    setMinimumWidth(560);

    // The remembered choices; a remembered frame without a frame opens as the whole drawing.
    QRadioButton* range = whole_;
    // A range key that matches neither branch falls back to the whole drawing.
    if (defaults.range == QLatin1String(ie::RANGE_VIEW.data()))
        range = view_;
    else if (defaults.range == QLatin1String(ie::RANGE_FRAME.data()) && has_frame)
        range = frame_;
    range->setChecked(true);
    (defaults.white_bg ? white_ : screen_bg_)->setChecked(true);
    (defaults.format == QLatin1String(ie::FORMAT_JPEG.data()) ? jpeg_ : png_)->setChecked(true);
    // wanted_ takes the remembered number as it is, while the field gets it clamped to its bounds.
    wanted_ = defaults.long_side;
    side_->setValue(std::clamp(wanted_, ie::MIN_LONG_SIDE, ie::MAX_LONG_SIDE));

    // Only edits by the user may change wanted_. While sync_size sets the field itself, syncing_
    // is true and the change is ignored.
    connect(side_, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        if (syncing_) return;
        wanted_ = static_cast<int>(std::lround(value));
        sync_size();
    });
    for (QRadioButton* button : {whole_, view_, frame_})
        connect(button, &QRadioButton::toggled, this, [this](bool on) {
            // Switching the range toggles two buttons, one off and one on; reacting to the one
            // turned on measures the range once.
            if (on) sync_size();
        });
    sync_size();
}

// Fits the height before the base class handles the event, so the first display already has room
// for the wrapped notes.
void ImageExportDialog::showEvent(QShowEvent* event) {
    fit_height();
    QDialog::showEvent(event);
}

bool ImageExportDialog::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    // A note rewritten while the dialog shows (the memory limit of another range) may take another line.
    if (event->type() == QEvent::LayoutRequest && isVisible()) fit_height();
    return handled;
}

void ImageExportDialog::fit_height() {
    // A window's size comes from its layout's size hint, which counts every
    // word-wrapped note as one line: at the dialog's width the notes need
    // more, and without it they are cut off or drawn over the next row.
    QLayout* rows = layout();
    if (!rows) return;
    // Applies pending layout changes first, so that the height is measured with the current note
    // texts.
    rows->activate();
    const int width = std::max(this->width(), minimumWidth());
    const int needed = rows->totalHeightForWidth(width);
    // The window grows but never shrinks here. At width 560 and height 620, a needed height of 700
    // gives 560 by 700, while a needed height of 600 changes nothing.
    if (needed > height() || width > this->width()) resize(width, std::max(needed, height()));
}

// An unknown key gives the whole-drawing button, the same fallback the constructor uses.
QRadioButton* ImageExportDialog::range_button(const QString& key) const {
    if (key == QLatin1String(ie::RANGE_VIEW.data())) return view_;
    if (key == QLatin1String(ie::RANGE_FRAME.data())) return frame_;
    return whole_;
}

QString ImageExportDialog::range_key() const {
    if (view_->isChecked()) return QString::fromLatin1(ie::RANGE_VIEW.data());
    if (frame_->isChecked() && frame_->isEnabled()) return QString::fromLatin1(ie::RANGE_FRAME.data());
    return QString::fromLatin1(ie::RANGE_WHOLE.data());
}

// The field holds a double, so the value is rounded rather than cut to an int.
int ImageExportDialog::long_side() const { return static_cast<int>(std::lround(side_->value())); }
bool ImageExportDialog::white_background() const { return white_->isChecked(); }
QString ImageExportDialog::image_format() const {
    return QString::fromLatin1((jpeg_->isChecked() ? ie::FORMAT_JPEG : ie::FORMAT_PNG).data());
}

// Takes the long side from the field, so a value lowered for the current range is returned as
// lowered, not as wanted_.
ImageExportSettings ImageExportDialog::settings() const {
    return {range_key(), long_side(), white_background(), image_format()};
}

// Recomputes all that depends on the range and the long side. It must run after either changes,
// and it is the one place that enables or disables saving and copying.
void ImageExportDialog::sync_size() {
    std::optional<dxf::Box> range;
    const QString key = range_key();
    try {
        // A missing provider, an empty answer and an exception all end as no range, so a failed
        // measurement disables the output buttons instead of leaving the dialog.
        range = ie::valid_rect(ranges_ ? ranges_(key) : std::nullopt);
    } catch (const std::exception& e) {
        log_line("image_export", std::string("the range could not be measured: ") + e.what());
        range.reset();
    }
    // The field and wanted_ stay untouched here, so the user's number is still there when a usable
    // range is picked.
    if (!range) {
        save_->setEnabled(false);
        copy_->setEnabled(false);
        size_line_->setText(QStringLiteral("この範囲には図形がありません。ほかの範囲を選んでください。"));
        limit_line_->clear();
        return;
    }
    save_->setEnabled(true);
    copy_->setEnabled(true);
    // The margin depends on the range key and is added before thin shapes are widened. The limit
    // and the pixel size below both use this final shape, so they agree with each other.
    const dxf::Box shape = ie::widen_thin(ie::with_margin(*range, ie::margin_for(key.toStdString())));
    const int top = ie::max_long_side(shape.width(), shape.height(), limit_);
    // Starts from wanted_, not from the field. With wanted_ at 5000 and a top of 4000 the field
    // shows 4000, and a later range with a top of 6000 shows 5000 again. The clamp relies on top
    // being no lower than MIN_LONG_SIDE.
    const int shown = std::clamp(wanted_, ie::MIN_LONG_SIDE, top);
    // Both calls can emit valueChanged, and the flag keeps the lowered number out of wanted_. The
    // maximum goes first, because a value above the previous range's maximum would be cut down to
    // it.
    syncing_ = true;
    side_->setMaximum(top);
    side_->setValue(shown);
    syncing_ = false;
    const auto [w, h] = ie::pixel_size(shape.width(), shape.height(), shown);
    size_line_->setText(QStringLiteral("画像の大きさ: 幅 %1 × 高さ %2 ピクセル（使うメモリ 約 %3 MB）")
                            .arg(grouped_digits(w), grouped_digits(h), grouped_digits(std::round(ie::megabytes(ie::image_bytes(w, h))))));
    // The memory explanation appears only when the limit for this shape is below the general
    // maximum.
    if (top < ie::MAX_LONG_SIDE)
        limit_line_->setText(QStringLiteral("この範囲の形では、長い方の辺は %1 ピクセルまで選べます（画像 1 枚に使うメモリを %2 MB までにしているため）。")
                                 .arg(grouped_digits(top), grouped_digits(std::round(ie::megabytes(limit_)))));
    else
        limit_line_->setText(QStringLiteral("長い方の辺は 200 〜 %1 ピクセルで選べます。").arg(grouped_digits(top)));
}

} // namespace pelmio
