#pragma once
// The small floating window that keeps the last area or angle measured, so
// that the figure can be read again or copied after the status bar moved on.
// It holds texts only; the tools that measure fill it.
#include <QDialog>
#include <QString>

class QLabel;
class QWidget;

namespace pelmio {

class MeasureResultPanel final : public QDialog {
public:
    explicit MeasureResultPanel(QWidget* parent);

    /// Shows a result; the detail line is hidden while it is empty.
    void set_result(const QString& title, const QString& text, const QString& detail = {});
    const QString& result_text() const { return _plain; }
    /// Puts the result line (no title, no detail) on the clipboard.
    void copy_result();
    /// The line under the copy button: what the last copy did.
    QString copy_status() const;

private:
    QString _plain;
    QLabel* _title = nullptr;
    QLabel* _result = nullptr;
    QLabel* _detail = nullptr;
    QLabel* _status = nullptr;
};

} // namespace pelmio
