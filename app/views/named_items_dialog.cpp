/*
 * Shows named items in a list and passes each button press to the callback in the setup. The
 * buttons and a double click lead to go, add, rename and remove. The last three call their
 * callback, rebuild the list through refresh, choose the row to make current and then put the
 * setup's message in the note; go closes the dialog on success and otherwise leaves the list as it
 * is. Rows are matched by name key instead of position, because refresh throws the old items away.
 */
#include "app/views/named_items_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/support/qt_text.h"
#include "core/base/log.h"
#include "modules/state/cad_names/cad_names.h"

namespace pelmio {

namespace {

// The visible text joins name, detail and reason, so the bare name and reason are kept on the item
// under these roles, and the other methods read them from there.
constexpr int NAME_ROLE = Qt::UserRole;
constexpr int REASON_ROLE = Qt::UserRole + 1;

// Both sides of each name comparison in this dialog go through this key.
QString key_of(const QString& name) { return q(cad_names::name_key(name.toStdString())); }

} // namespace

NamedItemsDialog::NamedItemsDialog(QWidget* parent, Setup setup) : QDialog(parent), _setup(std::move(setup)) {
    setWindowTitle(_setup.title);
    resize(580, 400);
    auto* layout = new QVBoxLayout(this);
    _intro = new QLabel(_setup.intro, this);
    _intro->setWordWrap(true);
    layout->addWidget(_intro);
    _list = new QListWidget(this);
    layout->addWidget(_list, 1);
    _note = new QLabel(this);
    _note->setWordWrap(true);
    layout->addWidget(_note);

    auto* buttons = new QHBoxLayout;
    _go = new QPushButton(_setup.go_text, this);
    _add = new QPushButton(_setup.add_text, this);
    _rename = new QPushButton(QStringLiteral("名前を変える..."), this);
    _delete = new QPushButton(QStringLiteral("削除"), this);
    for (QPushButton* b : {_go, _add, _rename, _delete}) {
        // Enter in the list must not press one of them.
        b->setAutoDefault(false);
        b->setDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(close);

    connect(_go, &QPushButton::clicked, this, [this] { go(); });
    connect(_add, &QPushButton::clicked, this, [this] { add(); });
    connect(_rename, &QPushButton::clicked, this, [this] { rename(); });
    connect(_delete, &QPushButton::clicked, this, [this] { remove(); });
    // A double click reaches go() even on a grey row, where the disabled button cannot, so go()
    // tests the reason itself.
    connect(_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { go(); });
    connect(_list, &QListWidget::currentRowChanged, this, [this](int) { _update_buttons(); });
    // Comes last because it writes to the list, the note and the buttons, which must all exist by
    // then.
    refresh();
}

QString NamedItemsDialog::row_text(const Row& row) {
    QString text = row.name;
    if (!row.detail.isEmpty()) text += QStringLiteral("\u3000— ") + row.detail;
    if (!row.reason.isEmpty()) text += QStringLiteral("\u3000（選べません: %1）").arg(row.reason);
    return text;
}

QStringList NamedItemsDialog::names() const {
    QStringList out;
    for (int i = 0; i < _list->count(); ++i) out << _list->item(i)->data(NAME_ROLE).toString();
    return out;
}

QString NamedItemsDialog::current_name() const {
    const QListWidgetItem* item = _list->currentItem();
    return item ? item->data(NAME_ROLE).toString() : QString();
}

QString NamedItemsDialog::note() const { return _note->text(); }

bool NamedItemsDialog::select(const QString& name) {
    const QString key = key_of(name);
    for (int i = 0; i < _list->count(); ++i) {
        if (key_of(_list->item(i)->data(NAME_ROLE).toString()) == key) {
            _list->setCurrentRow(i);
            return true;
        }
    }
    return false;
}

void NamedItemsDialog::refresh(const std::optional<QString>& keep) {
    // Read before the list is cleared, as clearing loses the current row.
    const QString wanted = keep ? *keep : current_name();
    _list->clear();
    std::vector<Row> rows;
    bool failed = false;
    try {
        if (_setup.rows) rows = _setup.rows();
    } catch (const std::exception& e) {
        // Keeps the error in the note: without the flag, the empty row list would replace it with
        // the text for a drawing that has no items.
        failed = true;
        rows.clear();
        _note->setText(QStringLiteral("一覧を読めませんでした: %1").arg(QString::fromUtf8(e.what())));
        log_line("named_items", std::string("the list could not be read: ") + e.what());
    }
    for (const Row& row : rows) {
        auto* item = new QListWidgetItem(row_text(row), _list);
        item->setData(NAME_ROLE, row.name);
        item->setData(REASON_ROLE, row.reason);
        if (!row.reason.isEmpty()) item->setForeground(QColor(128, 128, 128));
    }
    if (rows.empty() && !failed) _note->setText(_setup.empty_text);
    // With rows A, B, C and "B" wanted, row 1 becomes current. If B is gone, or nothing was
    // wanted, row 0 does.
    if (_list->count() > 0 && (wanted.isEmpty() || !select(wanted))) _list->setCurrentRow(0);
    // Called directly too, since a list left empty need not report a change of row.
    _update_buttons();
}

void NamedItemsDialog::_update_buttons() {
    const QListWidgetItem* item = _list->currentItem();
    const bool current = item != nullptr;
    // A reason bars only going to the item; a grey row can still be renamed or deleted.
    _go->setEnabled(current && item->data(REASON_ROLE).toString().isEmpty());
    _rename->setEnabled(current);
    _delete->setEnabled(current);
    _add->setEnabled(true);
}

// Replaces whatever refresh wrote in the note. Without a message callback, or when it throws, the
// note ends up blank.
void NamedItemsDialog::_show_message() {
    QString text;
    try {
        if (_setup.message) text = _setup.message();
    } catch (const std::exception& e) {
        log_line("named_items", std::string("the message could not be read: ") + e.what());
        text.clear();
    }
    _note->setText(text);
}

QStringList NamedItemsDialog::_keys() const {
    QStringList out;
    for (const QString& n : names()) out << key_of(n);
    return out;
}

std::optional<QString> NamedItemsDialog::_new_name(const QStringList& before) const {
    // With keys a, b before and names A, B, C now, this gives C. A change of letter case alone
    // gives nothing.
    for (const QString& n : names()) {
        if (!before.contains(key_of(n))) return n;
    }
    return std::nullopt;
}

std::optional<QString> NamedItemsDialog::_current() const {
    const QString name = current_name();
    if (name.isEmpty()) return std::nullopt;
    return name;
}

void NamedItemsDialog::go() {
    const std::optional<QString> name = _current();
    if (!name) return;
    const QString reason = _list->currentItem()->data(REASON_ROLE).toString();
    if (!reason.isEmpty()) {
        _note->setText(QStringLiteral("「%1」は選べません: %2").arg(*name, reason));
        return;
    }
    // Only success closes the dialog; after a refusal it stays open with the message, so another
    // row can be tried.
    if (_setup.on_go && _setup.on_go(*name)) {
        accept();
        return;
    }
    _show_message();
}

void NamedItemsDialog::add() {
    // Taken before the callback runs, because the new item is found by comparing the keys from
    // before and after.
    const QStringList before = _keys();
    const bool done = _setup.on_add && _setup.on_add();
    refresh();
    if (done) {
        if (const std::optional<QString> made = _new_name(before)) select(*made);
    }
    _show_message();
}

void NamedItemsDialog::rename() {
    const std::optional<QString> name = _current();
    if (!name) return;
    const QStringList before = _keys();
    const bool done = _setup.on_rename && _setup.on_rename(*name);
    // a change of letter case alone keeps the key, so the same row stays current
    refresh(*name);
    if (done) {
        // After "plan" becomes "north", refresh finds no "plan" and falls back to row 0; this
        // moves the selection to "north".
        if (const std::optional<QString> renamed = _new_name(before)) select(*renamed);
    }
    _show_message();
}

void NamedItemsDialog::remove() {
    const std::optional<QString> name = _current();
    if (!name) return;
    const int index = _list->currentRow();
    if (_setup.on_delete) _setup.on_delete(*name);
    refresh();
    // The row that moved up becomes current. Deleting row 2 of three leaves two rows, so min(2, 1)
    // picks row 1. After a refused delete the count is the same and the index stays put.
    if (_list->count() > 0) _list->setCurrentRow(std::min(index, _list->count() - 1));
    _show_message();
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_named_items_dialog.cpp"
