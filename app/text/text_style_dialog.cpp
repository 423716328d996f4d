// The text style dialog: rows rebuilt from the drawing after every edit, the
// buttons kept to what the selected row allows, and each button one edit
// that the window runs as one undo step.
#include "app/text/text_style_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/text/text_styles_controller.h"
#include "core/text/text_style_edits.h"

namespace pelmio {
namespace {

const QString STYLE_TITLE = QStringLiteral("文字スタイル");
const QString SHX_TIP = QStringLiteral("SHX の書体です (表示だけ)。書体を変えるときは、下の一覧から選んで［書体を変える］");

QString style_qs(const std::string& s) { return QString::fromStdString(s); }

/// The shortest general form: 1 and 0.8, not 1.000.
QString style_number(double v) { return QString::number(v, 'g', 6); }

/// The last path component of a font field, either slash counting.
std::string font_base_name(std::string font) {
    // Turning every slash into a backslash lets one search find the last separator:
    // "fonts/arial.ttf" gives "arial.ttf". A name without a separator comes back whole.
    std::replace(font.begin(), font.end(), '/', '\\');
    const std::size_t cut = font.find_last_of('\\');
    return cut == std::string::npos ? font : font.substr(cut + 1);
}

/// Removes ASCII and ideographic blanks.
std::string without_blanks(const std::string& label) {
    // The removal works on a QString because the ideographic blank is a single character there,
    // while it takes three bytes in UTF-8.
    QString s = style_qs(label);
    s.remove(QLatin1Char(' '));
    s.remove(QChar(0x3000));
    return s.toStdString();
}

} // namespace

// The host objects are kept by reference and must outlive the dialog. The font list is the
// dialog's own and is not changed after this, which the combo box relies on.
TextStyleDialog::TextStyleDialog(DocumentAccess& documents, DialogHost& dialogs, TextStylesController& styles,
                                 std::vector<FontChoice> choices)
    : QDialog(dialogs.dialog_parent()),
      _documents(documents),
      _dialogs(dialogs),
      _styles(styles),
      _choices(std::move(choices)) {
    setWindowTitle(STYLE_TITLE);
    resize(800, 500);
    auto* layout = new QVBoxLayout(this);

    auto* intro = new QLabel(QStringLiteral("図面の文字スタイルの一覧です。行を選んで、下のボタンで変えます。"
                                            "どの変更もすぐ図面に入り、Ctrl+Z で 1 つずつ戻せます。"));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    _current = new QLabel;
    layout->addWidget(_current);

    _table = new QTableWidget(0, 6);
    _table->setHorizontalHeaderLabels({QStringLiteral("名前"), QStringLiteral("書体"), QStringLiteral("幅係数"),
                                       QStringLiteral("傾き (°)"), QStringLiteral("使っている文字"),
                                       QStringLiteral("作図先")});
    // Whole-row, single selection means that the selected items all belong to one row;
    // selected_name() depends on it.
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells cannot be typed into, so a change can only come from a button and the edit behind it.
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->verticalHeader()->setVisible(false);
    _table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    layout->addWidget(_table, 1);

    auto* font_row = new QHBoxLayout;
    font_row->addWidget(new QLabel(QStringLiteral("書体:")));
    _fonts = new QComboBox;
    // One item for each choice, in the same order: the combo index is used as an index into
    // _choices, so sorting or filtering only one of the two would pick the wrong font.
    for (const FontChoice& choice : _choices) {
        _fonts->addItem(style_qs(choice.label));
        _fonts->setItemData(_fonts->count() - 1, QStringLiteral("%1 (%2)").arg(style_qs(choice.family), style_qs(choice.file)),
                            Qt::ToolTipRole);
    }
    font_row->addWidget(_fonts, 1);
    _set_font = new QPushButton(QStringLiteral("書体を変える"));
    _set_font->setToolTip(QStringLiteral("選んでいる文字スタイルの書体を、左の一覧の書体にします"));
    font_row->addWidget(_set_font);
    layout->addLayout(font_row);

    auto* note = new QLabel(QStringLiteral(
        "書体は、この PC に入っている書体から選びます。SHX の書体 (線の書体) は名前を表示するだけで、一覧からは選べません。"
        "「作図先」のスタイルが、これから置く文字・複数行の文字に使われます (図面に保存されます)。"));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #888;"));
    layout->addWidget(note);

    auto* buttons = new QHBoxLayout;
    _new = new QPushButton(QStringLiteral("新規..."));
    _new->setToolTip(QStringLiteral("左の一覧の書体で、新しい文字スタイルを作ります"));
    _rename = new QPushButton(QStringLiteral("名前の変更..."));
    _delete = new QPushButton(QStringLiteral("削除"));
    _make_current = new QPushButton(QStringLiteral("作図先にする"));
    _make_current->setToolTip(QStringLiteral("これから置く文字・複数行の文字に、このスタイルを使います"));
    _apply = new QPushButton(QStringLiteral("選んでいる文字に使う"));
    _apply->setToolTip(QStringLiteral("図面で選んでいる文字・複数行の文字を、このスタイルにします"));
    auto* close = new QPushButton(QStringLiteral("閉じる"));
    for (QPushButton* b : {_new, _rename, _delete, _make_current, _apply}) {
        // Buttons in a QDialog are auto-default by themselves, which lets the Enter key press
        // them; these change the drawing or close the dialog.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    close->setAutoDefault(false);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    // This covers selections made by the user. refresh() silences the table while it rebuilds and
    // updates the buttons itself.
    connect(_table, &QTableWidget::itemSelectionChanged, this, [this] { _sync_buttons(); });
    connect(_set_font, &QPushButton::clicked, this, [this] { _on_set_font(); });
    connect(_new, &QPushButton::clicked, this, [this] { _on_new(); });
    connect(_rename, &QPushButton::clicked, this, [this] { _on_rename(); });
    connect(_delete, &QPushButton::clicked, this, [this] { _on_delete(); });
    connect(_make_current, &QPushButton::clicked, this, [this] { _on_current(); });
    connect(_apply, &QPushButton::clicked, this, [this] { _on_apply(); });
    // There is nothing to commit on closing, since each edit has already been run on the drawing.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Fills the table and sets the buttons for the first time, so it has to come after all the
    // widgets exist.
    refresh();
}

// The name is read from the first column of the table and returned as a copy, so it stays usable
// after a refresh has replaced the rows.
std::optional<std::string> TextStyleDialog::selected_name() const {
    const QList<QTableWidgetItem*> items = _table->selectedItems();
    if (items.isEmpty()) return std::nullopt;
    const QTableWidgetItem* name = _table->item(items.front()->row(), 0);
    if (!name) return std::nullopt;
    return name->text().toStdString();
}

// Names are compared through style_key rather than letter by letter. When no row matches, the
// selection is left as it is, and refresh() then deals with an empty one.
void TextStyleDialog::select_name(const std::string& name) {
    const std::string key = text_style::style_key(name);
    for (int row = 0; row < _table->rowCount(); ++row) {
        const QTableWidgetItem* item = _table->item(row, 0);
        if (item && text_style::style_key(item->text().toStdString()) == key) {
            _table->selectRow(row);
            return;
        }
    }
}

// Rebuilds everything shown from the drawing, then selects the style to keep. The name in `keep`
// wins; without one, the style selected until now is looked for again.
void TextStyleDialog::refresh(const std::optional<std::string>& keep) {
    // This must be read before the table is cleared below, or the old selection would be lost.
    const std::optional<std::string> kept = keep ? keep : selected_name();
    dxf::Document* doc = _documents.document();
    // Without a drawing the table is empty, and the line above it names the standard style.
    _rows = doc ? text_style::style_rows(*doc, _choices) : std::vector<StyleRow>{};
    _current->setText(QStringLiteral("作図先の文字スタイル (これから置く文字に使う): %1")
                          .arg(style_qs(doc ? text_style::current_style(*doc) : std::string(text_style::STANDARD))));
    {
        // Clearing and refilling would otherwise fire selection signals and run _sync_buttons() on
        // a half-filled table. The blocker ends with this scope, and the single call after it
        // brings the buttons up to date.
        const QSignalBlocker quiet(_table);
        _table->clearSelection();
        _table->setRowCount(static_cast<int>(_rows.size()));
        for (int r = 0; r < static_cast<int>(_rows.size()); ++r) {
            const StyleRow& row = _rows[static_cast<std::size_t>(r)];
            const QStringList cells = {style_qs(row.name),         style_qs(row.font_label),
                                       style_number(row.width),  style_number(row.oblique),
                                       QString::number(row.count), row.is_current ? QStringLiteral("●") : QString()};
            for (int c = 0; c < cells.size(); ++c) {
                // The table takes ownership of the item in setItem and deletes the one it
                // replaces.
                auto* item = new QTableWidgetItem(cells[c]);
                if (c >= 2) item->setTextAlignment(Qt::AlignCenter);
                if (c == 1 && row.is_shx) item->setToolTip(SHX_TIP);
                _table->setItem(r, c, item);
            }
        }
        // The kept style may be gone, for instance after a deletion. The first row is then
        // selected, so the buttons have a style to work on whenever the drawing has one.
        if (kept) select_name(*kept);
        if (_table->selectedItems().isEmpty() && !_rows.empty()) _table->selectRow(0);
    }
    _sync_buttons();
}

// The pointer leads into _rows and is valid only until the next refresh() replaces that vector. An
// exact comparison is enough, because the table text was made from the same row names.
const StyleRow* TextStyleDialog::_selected_row() const {
    const std::optional<std::string> name = selected_name();
    if (!name) return nullptr;
    for (const StyleRow& row : _rows)
        if (row.name == *name) return &row;
    return nullptr;
}

// Decides from the selected row what each button may do, and moves the font list to that row's
// font. It runs after each refresh and each change of selection.
void TextStyleDialog::_sync_buttons() {
    const StyleRow* row = _selected_row();
    _rename->setEnabled(row && !row->is_standard);
    // Deleting needs a style that is not the standard one, not the current one and not in use. The
    // tooltips below test in that order, so a standard style that is also current gets the reason
    // that can never be removed.
    const bool deletable = row && !row->is_standard && !row->is_current && !row->in_use;
    _delete->setEnabled(deletable);
    if (!row || deletable) _delete->setToolTip(QStringLiteral("使っていない文字スタイルを消します"));
    else if (row->is_standard) _delete->setToolTip(QStringLiteral("Standard は図面に必ず要るので消せません"));
    else if (row->is_current)
        _delete->setToolTip(QStringLiteral("作図先の文字スタイルは消せません (先に別のスタイルを作図先に)"));
    else _delete->setToolTip(QStringLiteral("文字・寸法などが使っているので消せません"));
    // Unlike renaming and deleting, a font change is allowed for the standard style too.
    _set_font->setEnabled(row && !_choices.empty());
    _make_current->setEnabled(row && !row->is_current);
    // This depends on the texts selected in the drawing, not only on the table; _on_apply() asks
    // for them again before it acts.
    _apply->setEnabled(row && !_styles.selected_texts().empty());
    if (!row) return;
    // A line font is found nowhere in the list, which then stays where it was.
    if (const std::optional<FontChoice> found = text_style::find_choice(_choices, font_base_name(row->font_file))) {
        // The position in the vector is also the combo index: a font found as the third choice
        // gives index 2.
        const auto at = std::find(_choices.begin(), _choices.end(), *found);
        _fonts->setCurrentIndex(static_cast<int>(at - _choices.begin()));
    }
}

// An empty combo box reports index -1, which ends as "no choice" here.
std::optional<FontChoice> TextStyleDialog::_current_choice() const {
    const int i = _fonts->currentIndex();
    if (i < 0 || i >= static_cast<int>(_choices.size())) return std::nullopt;
    return _choices[static_cast<std::size_t>(i)];
}

void TextStyleDialog::_tell(const QString& text) {
    _dialogs.ask(QMessageBox::Information, STYLE_TITLE, text, QMessageBox::Ok);
}

// Proposes a name made from the font's label without blanks. If it is taken or not allowed,
// numbers starting at 2 are tried: "Arial", "Arial2", "Arial3" and so on.
std::string TextStyleDialog::suggest_name(const FontChoice& choice) const {
    std::string base = without_blanks(choice.label);
    // A label made only of blanks leaves nothing to build a name from.
    if (base.empty()) base = "文字スタイル";
    const dxf::Document* doc = _documents.document();
    if (!doc) return base;
    for (int n = 1; n <= 998; ++n) {
        const std::string name = n == 1 ? base : base + std::to_string(n);
        if (!doc->find_style(name) && !text_style::name_problem(*doc, name)) return name;
    }
    // Reached only when all 998 candidates fail. This name is not tested here, but _on_new()
    // checks whatever the prompt returns.
    return "文字スタイル";
}

// The refresh follows a failed edit as well, so the table always shows what the drawing now holds.
// The edit has to come first, since the rows are read from its result.
bool TextStyleDialog::_run(std::shared_ptr<StyleEdit> edit, const std::optional<std::string>& keep) {
    const bool done = _styles.run_text_style_edit(std::move(edit));
    refresh(keep);
    return done;
}

// Asks for a name, checks it and creates the style with the font shown in the list. Without a font
// or a drawing it only shows a message.
void TextStyleDialog::_on_new() {
    const std::optional<FontChoice> choice = _current_choice();
    const dxf::Document* doc = _documents.document();
    if (!choice || !doc) {
        _tell(QStringLiteral("選べる書体が見つかりません。"));
        return;
    }
    const std::optional<QString> answer =
        _dialogs.ask_text(QStringLiteral("文字スタイルの新規作成"),
                          QStringLiteral("新しい文字スタイルの名前 (書体: %1):").arg(style_qs(choice->label)),
                          style_qs(suggest_name(*choice)));
    if (!answer) return;
    const std::string name = answer->trimmed().toStdString();
    // The check comes after trimming, so the name tested is exactly the one the edit receives. A
    // refused name ends the operation without asking again.
    if (const std::optional<std::string> problem = text_style::name_problem(*doc, name)) {
        _tell(style_qs(*problem));
        return;
    }
    // Passing the new name as the one to keep selects the new style's row after the rebuild.
    _run(std::make_shared<NewStyle>(name, *choice), name);
}

void TextStyleDialog::_on_rename() {
    const std::optional<std::string> old = selected_name();
    const dxf::Document* doc = _documents.document();
    if (!old || !doc) return;
    const std::optional<QString> answer = _dialogs.ask_text(
        QStringLiteral("文字スタイルの名前の変更"), QStringLiteral("「%1」の新しい名前:").arg(style_qs(*old)), style_qs(*old));
    if (!answer) return;
    const std::string name = answer->trimmed().toStdString();
    // Letter case counts: "abc" to "ABC" is a rename.
    if (name == *old) return;
    if (const std::optional<std::string> problem = text_style::name_problem(*doc, name, *old)) {
        _tell(style_qs(*problem));
        return;
    }
    // The new name is the one to keep, because the rebuilt table no longer lists the old one.
    _run(std::make_shared<RenameStyle>(*old, name), name);
}

void TextStyleDialog::_on_delete() {
    // With no name to keep, refresh() looks for the style that was selected. After a successful
    // deletion it finds none and takes the first row; if the deletion failed, the same style stays
    // selected.
    if (const std::optional<std::string> name = selected_name()) _run(std::make_shared<DeleteStyle>(*name), std::nullopt);
}

void TextStyleDialog::_on_set_font() {
    const std::optional<std::string> name = selected_name();
    const std::optional<FontChoice> choice = _current_choice();
    // The style's name does not change here, so the same row is selected again and the rebuilt
    // table shows its new font.
    if (name && choice) _run(std::make_shared<SetStyleFont>(*name, *choice), name);
}

void TextStyleDialog::_on_current() {
    if (const std::optional<std::string> name = selected_name()) _run(std::make_shared<SetCurrentStyle>(*name), name);
}

void TextStyleDialog::_on_apply() {
    const std::optional<std::string> name = selected_name();
    const std::vector<dxf::EntityPtr> texts = _styles.selected_texts();
    if (!name || texts.empty()) return;
    // This goes to the controller directly instead of through _run(), as it changes texts and not
    // a style. The refresh below is therefore needed here to update the use counts and whether the
    // style can be deleted.
    _styles.apply_text_style_to(texts, *name);
    refresh(name);
}

} // namespace pelmio
