/*
 * Lays out a row of controls that folds into several rows when space is short, and draws buttons
 * whose text is shortened to fit. In the layout, columns_for() makes the folding decision;
 * heightForWidth() and setGeometry() both ask it, so the height promised for a width matches the
 * rows later placed. Hidden items are filtered out by shown() before any measuring. The button
 * lowers its minimum width and swaps the text at paint time.
 */
#include "app/widgets/narrow_panel.h"

#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QWidget>

#include <algorithm>

namespace pelmio {

// The layout owns its items, not the widgets behind them, which stay with their parent widget.
FoldingRowLayout::~FoldingRowLayout() {
    for (QLayoutItem* item : items_) delete item;
}

void FoldingRowLayout::addItem(QLayoutItem* item) {
    items_.push_back(item);
    invalidate();
}

// Null past the end is how code that walks a QLayout knows to stop. Indexes here count hidden
// items too, unlike positions in shown().
QLayoutItem* FoldingRowLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

// Ownership of the item passes to the caller; the destructor no longer deletes it.
QLayoutItem* FoldingRowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    invalidate();
    return item;
}

std::vector<QLayoutItem*> FoldingRowLayout::shown() const {
    std::vector<QLayoutItem*> out;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) out.push_back(item);
    return out;
}

// The same gap is used between columns and between rows. A style may answer with a negative
// spacing, which is raised to 0; without a parent widget there is no style to ask and 6 is used.
int FoldingRowLayout::gap() const {
    // spacing() follows the enclosing layout when none was set here
    const int own = spacing();
    if (own >= 0) return own;
    const QWidget* owner = parentWidget();
    return owner ? std::max(0, owner->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, owner)) : 6;
}

int FoldingRowLayout::row_height(const std::vector<QLayoutItem*>& items) const {
    int height = 0;
    for (const QLayoutItem* item : items) height = std::max(height, item->sizeHint().height());
    return height;
}

// Takes the full width and subtracts the margins itself. With four items of minimum 60, gap 6 and
// no margins, one row needs 258. At 200, two rows of two need 126 and fit; at 100, three rows
// still mean two columns, so four rows of one are chosen.
int FoldingRowLayout::columns_for(int width) const {
    const std::vector<QLayoutItem*> items = shown();
    const int n = static_cast<int>(items.size());
    if (n == 0) return 1;
    const QMargins m = contentsMargins();
    const int room = width - m.left() - m.right();
    int total = 0;
    int widest = 0;
    for (const QLayoutItem* item : items) {
        total += item->minimumSize().width();
        widest = std::max(widest, item->minimumSize().width());
    }
    if (total + gap() * (n - 1) <= room) return n;
    // the most columns of equal width, each as wide as the widest minimum,
    // among the counts that give a different number of rows
    for (int rows = 2; rows <= n; ++rows) {
        // Rounds up: 5 items in 2 rows need 3 columns.
        const int columns = (n + rows - 1) / rows;
        if (columns * widest + gap() * (columns - 1) <= room) return columns;
    }
    // One column is the floor even when the widest item does not fit, so callers can divide by the
    // result.
    return 1;
}

int FoldingRowLayout::heightForWidth(int width) const {
    const std::vector<QLayoutItem*> items = shown();
    if (items.empty()) return 0;
    const int n = static_cast<int>(items.size());
    const int columns = columns_for(width);
    const int rows = (n + columns - 1) / columns;
    const QMargins m = contentsMargins();
    return rows * row_height(items) + (rows - 1) * gap() + m.top() + m.bottom();
}

// The height is that of a single row; the extra height of a folded layout is reported by
// heightForWidth().
QSize FoldingRowLayout::minimumSize() const {
    const std::vector<QLayoutItem*> items = shown();
    int widest = 0;
    for (const QLayoutItem* item : items) widest = std::max(widest, item->minimumSize().width());
    const QMargins m = contentsMargins();
    return {widest + m.left() + m.right(), row_height(items) + m.top() + m.bottom()};
}

QSize FoldingRowLayout::sizeHint() const {
    const std::vector<QLayoutItem*> items = shown();
    int width = 0;
    for (const QLayoutItem* item : items) width += item->sizeHint().width();
    if (!items.empty()) width += gap() * (static_cast<int>(items.size()) - 1);
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), row_height(items) + m.top() + m.bottom()};
}

void FoldingRowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const std::vector<QLayoutItem*> items = shown();
    if (items.empty()) return;
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int n = static_cast<int>(items.size());
    // The outer width is passed, not area.width(), since columns_for() would otherwise take the
    // margins off twice.
    const int columns = columns_for(rect.width());
    const int height = row_height(items);
    const int space = gap();
    if (columns == n) {
        // one row: every item its minimum, what is left shared out evenly
        int spare = area.width() - space * (n - 1);
        for (const QLayoutItem* item : items) spare -= item->minimumSize().width();
        int x = area.left();
        for (int i = 0; i < n; ++i) {
            // The first spare % n items get the odd pixels: 10 spare over 4 items gives 3, 3, 2,
            // 2. A single item wider than the area also comes here with a negative spare, and the
            // clamp below keeps it at its minimum.
            const int share = spare / n + (i < spare % n ? 1 : 0);
            const int w = items[static_cast<std::size_t>(i)]->minimumSize().width() + std::max(0, share);
            items[static_cast<std::size_t>(i)]->setGeometry(QRect(x, area.top(), w, height));
            x += w + space;
        }
        return;
    }
    // Pixels lost in the division stay empty at the right edge.
    const int cell = std::max(0, (area.width() - space * (columns - 1)) / columns);
    for (int i = 0; i < n; ++i) {
        const int row = i / columns;
        const int column = i % columns;
        items[static_cast<std::size_t>(i)]->setGeometry(
            QRect(area.left() + column * (cell + space), area.top() + row * (height + space), cell, height));
    }
}

ElidingButton::ElidingButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    // a push button's own policy never shrinks it below its text
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ElidingButton::minimumSizeHint() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    // the first character whole, a surrogate pair included
    const QString& whole = text();
    const qsizetype first = !whole.isEmpty() && whole.front().isHighSurrogate() ? 2 : 1;
    const QString shortest = whole.isEmpty() ? QString() : whole.left(first) + QStringLiteral("…");
    const QSize content(fontMetrics().horizontalAdvance(shortest), fontMetrics().height());
    const QSize least = style()->sizeFromContents(QStyle::CT_PushButton, &option, content, this);
    // For a very short text the character plus ellipsis can be wider than the text itself, so the
    // natural width caps the minimum.
    return {std::min(least.width(), sizeHint().width()), sizeHint().height()};
}

QString ElidingButton::shown_text() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    return fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
}

void ElidingButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Must follow initStyleOption(), which fills in the whole text. Changing the option alone
    // leaves text() and the size hints as they were.
    option.text = shown_text();
    painter.drawControl(QStyle::CE_PushButton, option);
}

} // namespace pelmio
