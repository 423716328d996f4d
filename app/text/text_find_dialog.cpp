/*
 * Shows the find and replace fields with a table of hits, and leaves searching, replacing and
 * jumping to the controller. The hit list and the table rows run in parallel, so a row number
 * indexes both, and they are filled and cleared together. The document and the key remembered from
 * the last search tell whether the list still fits the drawing and the fields. Every replacement
 * is followed by a quiet search, because the old hits describe content that has just changed.
 * Since the window is not modal, the drawing and the selection can change behind it, and the state
 * is synchronized on activation and before each action.
 */
#include "app/text/text_find_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "app/support/qt_text.h"
#include "app/text/text_find_controller.h"

namespace pelmio {
TextFindDialog::TextFindDialog(TextFindController& controller, QWidget* parent)
    : QDialog(parent), _controller(controller) {
    setWindowTitle(QStringLiteral("文字の検索と置換"));
    setModal(false);
    setMinimumSize(580, 460);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    find_edit = new QLineEdit(this);
    replace_edit = new QLineEdit(this);
    form->addRow(QStringLiteral("検索する文字:"), find_edit);
    form->addRow(QStringLiteral("置換後の文字:"), replace_edit);
    auto* scope_row = new QHBoxLayout;
    scope_all = new QRadioButton(QStringLiteral("図面全体"), this);
    scope_selected = new QRadioButton(QStringLiteral("選択した図形"), this);
    scope_all->setChecked(true);
    scope_row->addWidget(scope_all);
    scope_row->addWidget(scope_selected);
    scope_row->addStretch(1);
    form->addRow(QStringLiteral("対象:"), scope_row);
    layout->addLayout(form);
    match_case_box = new QCheckBox(QStringLiteral("大文字と小文字を区別する"), this);
    fold_width_box = new QCheckBox(QStringLiteral("全角と半角を区別しない"), this);
    layout->addWidget(match_case_box);
    layout->addWidget(fold_width_box);
    auto* buttons = new QHBoxLayout;
    search_button = new QPushButton(QStringLiteral("検索"), this);
    next_button = new QPushButton(QStringLiteral("次を置換"), this);
    all_button = new QPushButton(QStringLiteral("すべて置換"), this);
    close_button = new QPushButton(QStringLiteral("閉じる"), this);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // whichever one has the focus. Turning this off leaves the search button as the one that Enter
    // in a field triggers.
    for (QPushButton* b : {search_button, next_button, all_button, close_button}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    search_button->setDefault(true);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    table = new QTableWidget(0, 4, this);
    table->setHorizontalHeaderLabels(
        {QStringLiteral("文字"), QStringLiteral("レイヤ"), QStringLiteral("種類"), QStringLiteral("状態")});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 4; ++c) table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    layout->addWidget(table, 1);
    _message = new QLabel(this);
    _message->setWordWrap(true);
    layout->addWidget(_message);
    auto* note = new QLabel(
        QStringLiteral("一覧の行をダブルクリックすると、その文字を画面の中央に出して選びます。置換は Ctrl+Z "
                       "で戻せます（「すべて置換」は 1 回で全部戻ります）。ブロックの中に描かれた文字は対象外です（属性は対象）。"),
        this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #888888;"));
    layout->addWidget(note);

    connect(search_button, &QPushButton::clicked, this, [this] { search(false); });
    connect(next_button, &QPushButton::clicked, this, [this] { replace_next(); });
    connect(all_button, &QPushButton::clicked, this, [this] { replace_all(); });
    // Hides the window like the title bar's close does, so the fields and the list are kept either
    // way.
    connect(close_button, &QPushButton::clicked, this, &QDialog::hide);
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { activate_row(row); });
    auto* find_key = new QShortcut(QKeySequence(QStringLiteral("Ctrl+F")), this);
    connect(find_key, &QShortcut::activated, this, [this] { focus_find(); });
}

// The selection count and the drawing may have changed while another window was active. The event
// still goes on to QDialog, which does its own work with it.
bool TextFindDialog::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) sync_state();
    return QDialog::event(e);
}

void TextFindDialog::closeEvent(QCloseEvent* e) {
    // Closing only hides: the fields and the list stay for the next opening.
    e->ignore();
    hide();
}

QString TextFindDialog::message() const { return _message->text(); }

void TextFindDialog::show_message(const QString& text) { _message->setText(text); }

void TextFindDialog::focus_find() {
    find_edit->setFocus(Qt::ShortcutFocusReason);
    find_edit->selectAll();
}

// An empty seed keeps the previous search text, so reopening the window without a selection
// continues the last search.
void TextFindDialog::open_for(const QString& seed) {
    if (!seed.isEmpty()) find_edit->setText(seed);
    sync_state();
}

// The fields are read as they stand, without trimming, so leading and trailing blanks are part of
// both the search text and the replacement.
TextFindParams TextFindDialog::params() const {
    TextFindParams p;
    p.find = find_edit->text();
    p.replace = replace_edit->text();
    p.scope = scope_selected->isChecked() ? QStringLiteral("selected") : QStringLiteral("all");
    p.match_case = match_case_box->isChecked();
    p.fold_width = fold_width_box->isChecked();
    return p;
}

// Gives -1 unless the table's current row has a hit behind it, so a result of 0 or more can be
// used as an index into the list.
int TextFindDialog::current_row() const {
    const int row = table->currentRow();
    return row >= 0 && row < static_cast<int>(_hits.size()) ? row : -1;
}

void TextFindDialog::sync_state() {
    std::size_t n = 0;
    n = _controller.selection().size();
    scope_selected->setText(QStringLiteral("選択した図形 (%1)").arg(n));
    // Matters only after a search, when a document is remembered. Forgetting it here makes the
    // list count as old and shows the message once instead of on every activation.
    if (_doc && _doc != _controller.document()) {
        clear_list();
        _doc = nullptr;
        _key.reset();
        show_message(QStringLiteral("図面が変わりました。もう一度検索してください。"));
    }
}

// Any one of these conditions forces a new search before a replacement: no search yet, another
// drawing, or fields that give a different key than at the last search.
bool TextFindDialog::list_is_old() const {
    return !_doc || _doc != _controller.document() || !_key || *_key != key_of(params());
}

void TextFindDialog::clear_list() {
    _hits.clear();
    table->setRowCount(0);
}

void TextFindDialog::fill(std::vector<text_find::Hit> hits) {
    _hits = std::move(hits);
    table->clearSelection();
    table->setRowCount(static_cast<int>(_hits.size()));
    for (int r = 0; r < static_cast<int>(_hits.size()); ++r) {
        const text_find::Hit& h = _hits[static_cast<std::size_t>(r)];
        const QString cells[] = {q(h.display), q(h.layer), q(h.kind_label()), q(h.status)};
        for (int c = 0; c < 4; ++c) {
            // The table takes ownership of each item in setItem, and setting the row count above
            // has already removed surplus rows with their items.
            auto* item = new QTableWidgetItem(cells[c]);
            if (!h.replaceable()) item->setForeground(QColor(QStringLiteral("#888888")));
            table->setItem(r, c, item);
        }
        QString tip = q(h.display);
        if (h.count > 1) tip += QStringLiteral("\n（この文字の中に %1 か所）").arg(h.count);
        table->item(r, 0)->setToolTip(tip);
    }
    table->clearSelection();
    // Without a current cell, current_row() gives -1. A cell left over from the previous list
    // would otherwise look like the user's choice in the new one.
    table->setCurrentCell(-1, -1);
}

// Any row out of range clears the selection, so the -1 of first_replaceable() can be passed
// straight in. The current cell is what current_row() reads later; selecting the row makes it
// visible.
void TextFindDialog::select_row(int row) {
    if (row < 0 || row >= table->rowCount()) {
        table->clearSelection();
        table->setCurrentCell(-1, -1);
        return;
    }
    table->setCurrentCell(row, 0);
    table->selectRow(row);
}

// Looks from the given row to the end without wrapping; a caller that wants to start over asks
// again from 0. A negative start counts as 0.
int TextFindDialog::first_replaceable(int from) const {
    for (int r = std::max(0, from); r < static_cast<int>(_hits.size()); ++r)
        if (_hits[static_cast<std::size_t>(r)].replaceable()) return r;
    return -1;
}

QString TextFindDialog::blocked_summary() const {
    std::vector<QString> statuses;
    for (const text_find::Hit& h : _hits)
        if (!h.replaceable()) statuses.push_back(q(h.status));
    return count_summary(statuses);
}

// The result says whether a search ran, not whether it found something: no hits still gives true.
// Quiet leaves out only the result message; the messages for a missing drawing or an empty search
// text appear regardless.
bool TextFindDialog::search(bool quiet) {
    sync_state();
    const TextFindParams p = params();
    if (!_controller.document()) {
        clear_list();
        show_message(QStringLiteral("図面を開いてから検索してください。"));
        return false;
    }
    if (p.find.isEmpty()) {
        clear_list();
        // Forgetting the last search makes the emptied list count as old, so the next replacement
        // starts with a search.
        _doc = nullptr;
        _key.reset();
        show_message(QStringLiteral("検索する文字を入れてください。"));
        return false;
    }
    fill(_controller.search(p));
    _doc = _controller.document();
    _key = key_of(p);
    select_row(first_replaceable(0));
    if (quiet) return true;
    const QString place = p.scope == QStringLiteral("selected") ? QStringLiteral("選択した図形の中") : QStringLiteral("図面");
    if (_hits.empty()) {
        show_message(QStringLiteral("「%1」は、%2に見つかりませんでした。").arg(p.find, place));
        return true;
    }
    int total = 0;
    // One text can hold several matches, so the places are summed separately: two texts with 3 and
    // 1 matches are reported as 2 texts and 4 places.
    for (const text_find::Hit& h : _hits) total += h.count;
    QString text = QStringLiteral("%1の %2 個の文字に、%3 か所見つかりました。").arg(place).arg(_hits.size()).arg(total);
    if (const QString blocked = blocked_summary(); !blocked.isEmpty())
        text += QStringLiteral(" 置換しない文字: %1。").arg(blocked);
    show_message(text);
    return true;
}

void TextFindDialog::replace_next() {
    sync_state();
    // With an old or empty list the press only searches, so the user sees the selected row before
    // anything is replaced. The hint is appended to the message that the search has just written.
    if (list_is_old() || _hits.empty()) {
        search(false);
        if (!_hits.empty())
            show_message(message() + (current_row() >= 0 ? QStringLiteral(" ［次を置換］で、選んでいる行の文字から置換します。")
                                                          : QStringLiteral(" 置換できる文字がありません。")));
        return;
    }
    // Starts at the current row, or at the top without one, and wraps around once. With rows 0 and
    // 2 replaceable, current row 1 leads to row 2; if only row 0 is replaceable, the second call
    // finds it.
    int row = first_replaceable(current_row() < 0 ? 0 : current_row());
    if (row < 0) row = first_replaceable(0);
    if (row < 0) {
        QString text = QStringLiteral("置換できる文字がありません。");
        if (!_hits.empty()) text += QStringLiteral(" (%1)").arg(blocked_summary());
        show_message(text);
        return;
    }
    // A copy, because the quiet search below replaces the list while the hit is still needed to
    // find its text again.
    const text_find::Hit hit = _hits[static_cast<std::size_t>(row)];
    const TextFindNextResult result = _controller.replace_next(hit, params());
    if (result.replaced == 0) {
        select_row(row);
        show_message(QStringLiteral("置換しませんでした: ") + result.reason);
        return;
    }
    search(true);
    // If the replaced text no longer matches, the later rows move up and the same number is
    // already the next hit. If it still matches, as when "A" becomes "AB", the loop starts after
    // it: replaced in row 2 and still listed there, it gives 3. Without this, the same text would
    // be replaced again and again.
    int next_from = row;
    for (int r = 0; r < static_cast<int>(_hits.size()); ++r)
        if (_hits[static_cast<std::size_t>(r)].entity == hit.entity) next_from = r + 1;
    const int next = first_replaceable(next_from);
    select_row(next);
    if (next >= 0) _controller.jump(_hits[static_cast<std::size_t>(next)]);
    show_message(QStringLiteral("1 個の文字 (%1 か所) を置換しました。").arg(result.matches) +
                 (next >= 0 ? QStringLiteral(" 次の文字を選びました。") : QStringLiteral(" 置換できる文字は、これで終わりです。")));
}

void TextFindDialog::replace_all() {
    sync_state();
    // Searches again even when the list looks current, so the hits match the fields and the
    // drawing at this moment. When the search could not run, its own message stays in place.
    if (!search(true)) return;
    if (first_replaceable(0) < 0) {
        show_message(_hits.empty() ? QStringLiteral("「%1」は見つかりませんでした。").arg(params().find)
                                   : QStringLiteral("置換できる文字がありません (%1)。").arg(blocked_summary()));
        return;
    }
    const TextFindAllResult result = _controller.replace_all(_hits, params());
    search(true);
    show_message(result.message);
}

void TextFindDialog::activate_row(int row) {
    if (row < 0 || row >= static_cast<int>(_hits.size())) return;
    // The hits belong to the drawing that was searched. If another one is active, synchronizing
    // clears the list instead of jumping to a text that is not in view.
    if (_doc != _controller.document()) {
        sync_state();
        return;
    }
    select_row(row);
    _controller.jump(_hits[static_cast<std::size_t>(row)]);
}

} // namespace pelmio
