/*
 * A modal dialog lists the template files in a two-column tree and hands the chosen name and path
 * back once it is accepted. The constructor builds the widgets, wires the signals and then calls
 * reload(), which refills the tree from _root and resets the lead text, the current row and the
 * buttons. Opening and deleting both act on the tree's current row, whose file path travels as
 * item data beside the visible name. When a chosen file is gone or a deletion was tried, the list
 * is read again first and the notice is set after it.
 */
#include "app/documents/template_picker.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "modules/io/templates/templates.h"

namespace pelmio {

namespace {

// reload() stores each path under this role in column 0 and current_path() reads it back, so role
// and column must match on both sides.
constexpr int PATH_ROLE = Qt::UserRole;

QString current_name(const QTreeWidget& list) {
    const QTreeWidgetItem* item = list.currentItem();
    return item ? item->text(0) : QString();
}

QString current_path(const QTreeWidget& list) {
    const QTreeWidgetItem* item = list.currentItem();
    return item ? item->data(0, PATH_ROLE).toString() : QString();
}

} // namespace

const QString TemplatePickerDialog::LEAD_TEXT =
    QStringLiteral("テンプレートを選ぶと、その内容を写した「無題」の図面を新しいタブで開きます。"
                   "テンプレートのファイルは書き換わりません。");

const QString TemplatePickerDialog::EMPTY_TEXT =
    QStringLiteral("テンプレートは、まだありません。\n\n"
                   "作り方: レイヤ・線種・文字スタイル・図面枠などを用意した図面を開き、メニューの ファイル → "
                   "今の図面をテンプレートとして保存 を選びます。保存したテンプレートが、この一覧に並びます。");

TemplatePickerDialog::TemplatePickerDialog(QWidget* parent, QString root) : QDialog(parent), _root(std::move(root)) {
    setWindowTitle(QStringLiteral("テンプレートから新規"));
    setModal(true);
    setMinimumWidth(480);
    auto* layout = new QVBoxLayout(this);

    lead = new QLabel(this);
    lead->setWordWrap(true);
    layout->addWidget(lead);

    list = new QTreeWidget(this);
    list->setColumnCount(2);
    list->setHeaderLabels({QStringLiteral("名前"), QStringLiteral("更新日時")});
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    layout->addWidget(list, 1);

    notice = new QLabel(this);
    notice->setWordWrap(true);
    notice->setStyleSheet(QStringLiteral("color: #c0392b;"));
    notice->hide();
    layout->addWidget(notice);

    folder_label = new QLabel(QStringLiteral("置き場所: ") + _root, this);
    folder_label->setWordWrap(true);
    folder_label->setStyleSheet(QStringLiteral("color: #888;"));
    folder_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(folder_label);

    auto* row = new QHBoxLayout;
    btn_delete = new QPushButton(QStringLiteral("一覧から削除..."), this);
    btn_open = new QPushButton(QStringLiteral("このテンプレートで新規図面"), this);
    btn_cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    // A push button in a dialog is auto-default unless told otherwise, and Enter would press it
    // while it has the focus. With that off, Enter goes to btn_open even when delete or cancel is
    // focused.
    for (QPushButton* never_default : {btn_delete, btn_cancel}) {
        never_default->setAutoDefault(false);
        never_default->setDefault(false);
    }
    btn_open->setDefault(true);
    row->addWidget(btn_delete);
    row->addStretch(1);
    row->addWidget(btn_open);
    row->addWidget(btn_cancel);
    layout->addLayout(row);

    // clear() and setCurrentItem() in reload() can emit these signals too, so _sync_buttons() may
    // run in the middle of a refill. It only reads the current row, which makes repeated calls
    // harmless.
    connect(list, &QTreeWidget::currentItemChanged, this, [this] { _sync_buttons(); });
    connect(list, &QTreeWidget::itemSelectionChanged, this, [this] { _sync_buttons(); });
    connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { _accept_selected(); });
    connect(btn_open, &QPushButton::clicked, this, &TemplatePickerDialog::_accept_selected);
    connect(btn_delete, &QPushButton::clicked, this, &TemplatePickerDialog::_delete_selected);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    reload();
}

void TemplatePickerDialog::reload() {
    list->clear();
    for (const templates::TemplateInfo& info : templates::list_templates(_root.toStdString())) {
        // Constructing the item with the tree as parent appends it and gives the tree ownership;
        // the clear() of the next reload() deletes it.
        auto* item = new QTreeWidgetItem(list);
        item->setText(0, QString::fromStdString(info.name));
        item->setText(1, QString::fromStdString(info.mtime_text()));
        item->setData(0, PATH_ROLE, QString::fromStdString(info.path));
        item->setToolTip(0, QString::fromStdString(info.path));
    }
    const bool any = list->topLevelItemCount() > 0;
    if (any) list->setCurrentItem(list->topLevelItem(0));
    lead->setText(any ? LEAD_TEXT : EMPTY_TEXT);
    list->setVisible(any);
    // Called directly because an empty folder at the first opening changes no current row: no
    // signal would come, and the buttons would stay enabled as they were created.
    _sync_buttons();
}

void TemplatePickerDialog::_sync_buttons() {
    const bool current = list->currentItem() != nullptr;
    btn_open->setEnabled(current);
    btn_delete->setEnabled(current);
}

void TemplatePickerDialog::_say(const QString& text) {
    notice->setText(text);
    notice->setVisible(!text.isEmpty());
}

void TemplatePickerDialog::_accept_selected() {
    if (!list->currentItem()) return;
    // Both strings are copied out here because reload() deletes the item, and the message still
    // needs the old name.
    const QString name = current_name(*list);
    const QString path = current_path(*list);
    if (!QFileInfo::exists(path)) {
        reload();
        _say(QStringLiteral("「") + name + QStringLiteral("」は、もうありません。一覧を読み直しました"));
        return;
    }
    // Set nowhere else, and before accept() ends the dialog, so both stay empty after a cancel.
    _selected_name = name;
    _selected_path = path;
    accept();
}

void TemplatePickerDialog::_delete_selected() {
    if (!list->currentItem()) return;
    const QString name = current_name(*list);
    const QString path = current_path(*list);
    const QString title = QStringLiteral("テンプレートの削除");
    const QString text = QStringLiteral("テンプレート「") + name +
                         QStringLiteral("」を削除しますか？\n\nテンプレートのファイルを消します (元に戻せません)。\n"
                                        "このテンプレートから作って保存した図面は、消えません。");
    // An answer other than Yes leaves the file alone, and the message box starts on No, so a quick
    // Enter deletes nothing.
    const QMessageBox::StandardButton answer =
        question_hook ? question_hook(title, text)
                      : QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    try {
        templates::delete_template(path.toStdString(), _root.toStdString());
    } catch (const templates::TemplateError& e) {  // boundary: the refusal is the picker's message
        // The list is read again after a refusal as well, since the folder may no longer match the
        // rows shown. Only TemplateError is handled here; other exceptions leave the method.
        reload();
        _say(QString::fromUtf8(e.what()));
        return;
    }
    reload();
    _say(QStringLiteral("テンプレート「") + name + QStringLiteral("」を削除しました"));
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_template_picker.cpp"
