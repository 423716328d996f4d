/*
 * Shows the pages of a PDF as thumbnails with check boxes and gives back the zero-based indices of
 * the ticked ones. The constructor does all the loading: it opens the file, builds one cell per
 * page behind a progress dialog and closes the file again. A box's position in _boxes is its page
 * index, which the selection, the click handling and the single mode rely on. A changed tick leads
 * to recount, in single mode by way of keep_single, which clears the other boxes first. A file
 * that cannot be opened makes the constructor throw, while a page that fails only gets a grey
 * picture.
 */
#include "app/pdf/pdf_page_select_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/base/log.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"

namespace pelmio {

namespace {

constexpr int COLUMNS = 4;
// The property under which each picture carries its page index, so that eventFilter can tell which
// page was pressed.
constexpr char PAGE_INDEX[] = "pelmio_page_index";

/// The grey stand-in for a page that could not be drawn; it can still be chosen.
QImage placeholder() {
    QImage image(PdfPageSelectDialog::THUMB_W, 118, QImage::Format_RGB888);
    image.fill(QColor(QStringLiteral("#444")));
    return image;
}

QImage thumbnail_of(const pdf_backend::PdfPage& page, double zoom) {
    try {
        const pdf_backend::Pixmap pix = page.get_pixmap(pdf_backend::Matrix::zoom(zoom));
        // straight from the pixels, copied before the pixmap goes
        return QImage(pix.samples.data(), pix.width, pix.height, pix.stride, QImage::Format_RGB888).copy();
    } catch (const std::exception&) {
        log_caught("pdf", "a page thumbnail");
        return placeholder();
    }
}

} // namespace

double PdfPageSelectDialog::thumbnail_zoom(double display_width_pt) {
    // Scales the page to THUMB_W pixels across: a page twice that many points wide gets 0.5. The
    // floor of 1 point prevents a division by zero, and the limits keep tiny pages from being
    // blown up beyond 1.5 and huge ones from dropping below 0.05.
    return std::clamp(THUMB_W / std::max(display_width_pt, 1.0), 0.05, 1.5);
}

QString PdfPageSelectDialog::size_label(double w, double h) {
    // A point is 1/72 inch and an inch is 25.4 mm, so a page of 842 by 595 points becomes 297 by
    // 210 and is labelled "横 297×210mm". A square page counts as landscape.
    const long long mm_w = std::llround(w * 25.4 / 72.0);
    const long long mm_h = std::llround(h * 25.4 / 72.0);
    return (w >= h ? QStringLiteral("横 ") : QStringLiteral("縦 ")) + QString::number(mm_w) + QStringLiteral("×") +
           QString::number(mm_h) + QStringLiteral("mm");
}

PdfPageSelectDialog::PdfPageSelectDialog(const QString& pdf_path, QWidget* parent, bool multi,
                                         const std::optional<std::set<int>>& preselect)
    : QDialog(parent), _multi(multi) {
    setWindowTitle(QStringLiteral("📄 ページを選択 — ") + QFileInfo(pdf_path).fileName());
    resize(820, 660);
    auto* layout = new QVBoxLayout(this);

    QString heading = QStringLiteral("<b>📄 変換するページを選択</b><br>チェックを入れたページだけを DXF に変換します。");
    if (!multi) heading += QStringLiteral("<br>(このモードでは 1 ページのみ選択できます)");
    auto* head = new QLabel(heading, this);
    head->setWordWrap(true);
    head->setStyleSheet(QStringLiteral("font-size: 10pt; padding: 4px;"));
    layout->addWidget(head);

    auto* row = new QHBoxLayout;
    // The bulk buttons exist only in multi mode, as ticking or inverting everything would break
    // the one-page rule.
    if (multi) {
        auto* all = new QPushButton(QStringLiteral("☑ 全選択"), this);
        auto* none = new QPushButton(QStringLiteral("☐ 全解除"), this);
        auto* invert = new QPushButton(QStringLiteral("⇄ 選択反転"), this);
        connect(all, &QPushButton::clicked, this, &PdfPageSelectDialog::check_all);
        connect(none, &QPushButton::clicked, this, &PdfPageSelectDialog::uncheck_all);
        connect(invert, &QPushButton::clicked, this, &PdfPageSelectDialog::invert_selection);
        row->addWidget(all);
        row->addWidget(none);
        row->addWidget(invert);
    }
    _count = new QLabel(this);
    row->addWidget(_count);
    row->addStretch();
    layout->addLayout(row);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* cells = new QWidget(scroll);
    _grid = new QGridLayout(cells);
    _grid->setSpacing(8);
    scroll->setWidget(cells);
    layout->addWidget(scroll, 1);

    // An unreadable file ends here with the access layer's own message.
    pdf_backend::PdfDocument doc = pdf_backend::open(QFile::encodeName(pdf_path).toStdString());
    const int count = doc.page_count();
    // The null label leaves out the cancel button: the loop below runs through all pages and
    // checks for no cancel.
    QProgressDialog progress(QStringLiteral("ページを読み込み中..."), QString(), 0, count, this);
    progress.setWindowTitle(QStringLiteral("プレビュー生成"));
    progress.setMinimumDuration(300);
    progress.setWindowModality(Qt::WindowModal);
    for (int i = 0; i < count; ++i) {
        // The defaults stand in when the page cannot be read. Its cell is still built, because
        // skipping one would shift the indices of all later pages.
        QImage thumb = placeholder();
        QString size_text;
        try {
            const pdf_backend::PdfPage page = doc[i];
            const pdf_backend::Rect shown = page.rect();
            thumb = thumbnail_of(page, thumbnail_zoom(shown.width()));
            size_text = size_label(shown.width(), shown.height());
        } catch (const std::exception&) {
            log_caught("pdf", "page " + std::to_string(i + 1) + " of the page picker");
        }
        _thumbnails.push_back(thumb);

        auto* cell = new QFrame(cells);
        cell->setFrameShape(QFrame::StyledPanel);
        auto* box = new QVBoxLayout(cell);
        box->setContentsMargins(6, 6, 6, 6);
        auto* check = new QCheckBox(QStringLiteral("ページ ") + QString::number(i + 1), cell);
        // Without a preselection every page starts ticked. The tick is set before the signal is
        // connected below, so neither recount nor keep_single runs on a half-built list.
        check->setChecked(!preselect || preselect->count(i) > 0);
        auto* picture = new QLabel(cell);
        picture->setPixmap(QPixmap::fromImage(thumb));
        picture->setAlignment(Qt::AlignCenter);
        picture->setCursor(Qt::PointingHandCursor);
        picture->setProperty(PAGE_INDEX, i);
        // A QLabel has no clicked signal, so the dialog watches the picture's mouse presses
        // itself.
        picture->installEventFilter(this);
        auto* info = new QLabel(size_text, cell);
        info->setStyleSheet(QStringLiteral("font-size: 8pt; color: #9a9da5;"));
        info->setAlignment(Qt::AlignCenter);
        box->addWidget(check);
        box->addWidget(picture);
        box->addWidget(info);
        if (multi)
            connect(check, &QCheckBox::toggled, this, [this] { recount(); });
        else
            connect(check, &QCheckBox::toggled, this, [this, i](bool on) { keep_single(i, on); });
        _boxes.push_back(check);
        // Fills the grid row by row: with 4 columns, index 5 lands in row 1, column 1.
        _grid->addWidget(cell, i / COLUMNS, i % COLUMNS);
        progress.setValue(i + 1);
        QCoreApplication::processEvents();
    }
    // The thumbnails own their pixels, so the document can be closed before the dialog is shown.
    doc.close();
    progress.close();

    if (!multi) {
        // Single mode starts with the first page alone, whatever ticks the loop has set. The
        // signals are blocked so that keep_single does not run for each change.
        for (std::size_t i = 0; i < _boxes.size(); ++i) {
            const QSignalBlocker quiet(_boxes[i]);
            _boxes[i]->setChecked(i == 0);
        }
    }
    // No signal has reached the counter so far, so its first text is set by this direct call.
    recount();

    auto* buttons = new QDialogButtonBox(this);
    _accept = buttons->addButton(multi ? QStringLiteral("✅ 選択ページを変換") : QStringLiteral("✅ このページを変換"),
                                 QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("✕ キャンセル"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// The indices come out in ascending order. The list can be empty in either mode, so callers have
// to handle an accepted dialog without a page.
std::vector<int> PdfPageSelectDialog::get_selected_pages() const {
    std::vector<int> pages;
    for (std::size_t i = 0; i < _boxes.size(); ++i)
        if (_boxes[i]->isChecked()) pages.push_back(static_cast<int>(i));
    return pages;
}

void PdfPageSelectDialog::recount() {
    const auto checked = std::count_if(_boxes.begin(), _boxes.end(), [](QCheckBox* b) { return b->isChecked(); });
    _count->setText(QStringLiteral("選択中: ") + QString::number(checked) + QStringLiteral(" / ") +
                    QString::number(_boxes.size()) + QStringLiteral(" ページ"));
}

void PdfPageSelectDialog::check_all() {
    for (QCheckBox* b : _boxes) {
        // With its signal blocked a box does not trigger recount; the label is updated once after
        // the loop.
        const QSignalBlocker quiet(b);
        b->setChecked(true);
    }
    recount();
}

void PdfPageSelectDialog::uncheck_all() {
    for (QCheckBox* b : _boxes) {
        const QSignalBlocker quiet(b);
        b->setChecked(false);
    }
    recount();
}

void PdfPageSelectDialog::invert_selection() {
    for (QCheckBox* b : _boxes) {
        const QSignalBlocker quiet(b);
        b->setChecked(!b->isChecked());
    }
    recount();
}

// Clears the other boxes with their signals blocked, as each would otherwise call back into this
// method. Unticking the chosen page puts no other in its place, so the selection can become empty.
void PdfPageSelectDialog::keep_single(int index, bool checked) {
    if (checked)
        for (std::size_t i = 0; i < _boxes.size(); ++i) {
            if (static_cast<int>(i) == index) continue;
            const QSignalBlocker quiet(_boxes[i]);
            _boxes[i]->setChecked(false);
        }
    recount();
}

bool PdfPageSelectDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        const QVariant index = watched->property(PAGE_INDEX);
        // Only the pictures carry the property, so presses on other watched objects fall through
        // to the base class.
        if (index.isValid() && index.toInt() >= 0 && index.toInt() < static_cast<int>(_boxes.size())) {
            // Toggling leaves the box's signals on, so a press on the picture updates the count
            // and keeps the single-page rule just like a click on the box.
            _boxes[static_cast<std::size_t>(index.toInt())]->toggle();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_pdf_page_select_dialog.cpp"
