/*
 * Shows the last measurement in a small tool window and copies its text on request. set_result
 * replaces all the texts at once and keeps the bare result in _plain. The button and the
 * context-menu action both lead to copy_result, which writes _plain to the clipboard and its
 * outcome into the status label; copy_status reads that same label back.
 */
#include "app/tools/measure_result_panel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelmio {

MeasureResultPanel::MeasureResultPanel(QWidget* parent) : QDialog(parent, Qt::Tool) {
    setWindowTitle(QStringLiteral("計測結果"));
    // The canvas keeps the keys: Esc and the shortcuts go on working while it shows.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(6);
    _title = new QLabel(this);
    _title->setStyleSheet(QStringLiteral("color: gray;"));
    _result = new QLabel(this);
    // Plain text keeps Qt from reading a result as rich text when it happens to look like markup.
    _result->setTextFormat(Qt::PlainText);
    _result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _result->setStyleSheet(QStringLiteral("font-size: 11pt;"));
    _detail = new QLabel(this);
    _detail->setTextFormat(Qt::PlainText);
    _detail->setWordWrap(true);
    _detail->setStyleSheet(QStringLiteral("color: gray;"));
    _detail->hide();
    layout->addWidget(_title);
    layout->addWidget(_result);
    layout->addWidget(_detail);
    auto* row = new QHBoxLayout;
    auto* copy = new QPushButton(QStringLiteral("コピー"), this);
    copy->setToolTip(QStringLiteral("計測結果の文字を、ほかのソフトへ貼れるように写します"));
    // A click here leaves the keyboard focus where it was, and without the auto-default role Enter
    // in this dialog does not press the button.
    copy->setFocusPolicy(Qt::NoFocus);
    copy->setAutoDefault(false);
    _status = new QLabel(this);
    _status->setStyleSheet(QStringLiteral("color: gray;"));
    row->addWidget(copy);
    row->addWidget(_status, 1);
    layout->addLayout(row);
    connect(copy, &QPushButton::clicked, this, [this] { copy_result(); });
    auto* copy_action = new QAction(QStringLiteral("コピー"), this);
    connect(copy_action, &QAction::triggered, this, [this] { copy_result(); });
    addAction(copy_action);
    // This policy turns the widget's own actions into its right-click menu, so the action has to
    // be added to the panel itself.
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

void MeasureResultPanel::set_result(const QString& title, const QString& text, const QString& detail) {
    _plain = text;
    _title->setText(title);
    _result->setText(text);
    _detail->setText(detail);
    _detail->setVisible(!detail.isEmpty());
    // A copy message speaks of the former result, so it goes with it.
    _status->clear();
    adjustSize();
}

void MeasureResultPanel::copy_result() {
    // Before the first result a copy leaves both the clipboard and the status label untouched.
    if (_plain.isEmpty()) return;
    QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard) {
        _status->setText(QStringLiteral("コピーできません: クリップボードが使えません"));
        return;
    }
    clipboard->setText(_plain);
    _status->setText(QStringLiteral("コピーしました"));
}

QString MeasureResultPanel::copy_status() const { return _status->text(); }

} // namespace pelmio
