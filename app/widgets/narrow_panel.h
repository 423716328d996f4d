#pragma once
// Parts that let a side panel narrower than its contents' natural width show
// every control whole: a scroll area that resizes its contents never makes
// them narrower than their minimum, and what sticks out is cut off by the
// dock's edge.
#include <QLayout>
#include <QPushButton>

#include <vector>

namespace pelmio {

/// Buttons side by side while the width holds them all; below that, in as
/// many equal columns as their widest minimum allows (four buttons fold into
/// two rows of two, then one column). The minimum width is one column's.
class FoldingRowLayout : public QLayout {
public:
    explicit FoldingRowLayout(QWidget* parent = nullptr) : QLayout(parent) {}
    ~FoldingRowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

    /// The columns a layout `width` pixels wide (margins included) uses.
    int columns_for(int width) const;

private:
    /// The items that take room (hidden widgets take none).
    std::vector<QLayoutItem*> shown() const;
    int gap() const;
    int row_height(const std::vector<QLayoutItem*>& items) const;

    std::vector<QLayoutItem*> items_;
};

/// A push button that may be narrower than its text: the text then ends in
/// "…" while text() stays whole. It never grows narrower than its first
/// character and the ellipsis.
class ElidingButton : public QPushButton {
public:
    explicit ElidingButton(const QString& text, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    /// The text as painted at the present width.
    QString shown_text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace pelmio
