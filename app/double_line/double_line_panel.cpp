/*
 * Builds the settings form and reads its widgets back as Values and LineSpecs, so the widgets
 * themselves hold the current settings. User edits end in _changed(), which clears the notice and
 * emits changed, while the setters block the fields' signals and stay silent. With the uniform box
 * ticked, one spacing and one linetype are shown; otherwise a table with a row per line takes
 * their place. Changing the count or the box rebuilds that table from the values on show, giving n
 * linetypes and n − 1 spacings for n lines. Linetypes and justifications are identified by each
 * combo entry's data, not by its label.
 */
#include "app/double_line/double_line_panel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>

#include <algorithm>

#include "app/support/number_fields.h"
#include "app/support/panel_notes.h"
#include "modules/draw/double_line/double_line.h"

namespace pelmio {
namespace {

// Also stands in wherever a linetype name is empty, and is the sole choice when no list of
// linetypes is given.
const QString PANEL_BYLAYER = QStringLiteral("BYLAYER");
/// The table shows at most this many rows and scrolls beyond.
constexpr int WALL_TABLE_ROWS_SHOWN = 6;
/// The spacing fields' range, decimals and suffix.
constexpr double WALL_SPACING_MIN = 0.1;
constexpr double WALL_SPACING_MAX = 100000.0;
const QString WALL_MM = QStringLiteral(" mm");

} // namespace

DoubleLinePanel::DoubleLinePanel(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setWindowTitle(QStringLiteral("2線・マルチラインの設定"));
    // Shown without taking the focus: the canvas keeps its keys and Esc.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Must be filled before the linetype combo is built further down, because _fill_linetypes()
    // takes its entries from here.
    _rows = {{PANEL_BYLAYER, QStringLiteral("レイヤに従う (ByLayer)")}};
    auto* form = new QFormLayout(this);
    form->setContentsMargins(10, 8, 10, 8);
    form->setSpacing(6);

    _count = new QSpinBox(this);
    _count->setRange(double_line::MIN_COUNT, double_line::MAX_COUNT);
    _count->setValue(2);
    _count->setSuffix(QStringLiteral(" 本"));
    // Reports the count once typing is finished. Otherwise every keystroke would rebuild the table
    // while lines are set one by one.
    _count->setKeyboardTracking(false);
    _count->setToolTip(QStringLiteral("平行線の本数。2 本なら壁の両面、3 本以上なら配管などに使えます"));
    form->addRow(QStringLiteral("本数"), _count);

    _uniform = new QCheckBox(QStringLiteral("すべての線を同じ設定に揃える"), this);
    _uniform->setChecked(true);
    _uniform->setToolTip(QStringLiteral("ON: 間隔と線種を 1 つ決めて全部の線に使います (従来どおり)。\n"
                                        "OFF: 線ごとの線種と、隣の線との間隔を下の表で 1 本ずつ決めます "
                                        "(外したときは、今の間隔と線種から始まります)"));
    form->addRow(_uniform);

    _width = _spacing_field(this);
    _width->setValue(double_line::DEFAULT_WIDTH);
    _width->setToolTip(QStringLiteral("隣り合う線の間隔。全幅は 間隔 × (本数 − 1)。式も打てます (例 1820/2)"));
    // Lets eventFilter() catch Enter in this field and report it as typed.
    _width->installEventFilter(this);
    form->addRow(QStringLiteral("隣の線との間隔"), _width);

    _linetype = new NoWheelComboBox(this);
    _linetype->setToolTip(QStringLiteral("描く線の線種。「レイヤに従う」は作図先のレイヤの線種で描きます"));
    _fill_linetypes(*_linetype, PANEL_BYLAYER);
    form->addRow(QStringLiteral("線種"), _linetype);

    _table = new QTableWidget(0, 2, this);
    _table->setHorizontalHeaderLabels({QStringLiteral("線種"), QStringLiteral("次の線との間隔")});
    _table->setSelectionMode(QAbstractItemView::NoSelection);
    _table->setFocusPolicy(Qt::NoFocus);
    _table->horizontalHeader()->setStretchLastSection(true);
    _table->setToolTip(QStringLiteral("1 本目 = 点を打って進む向きの左端。間隔は、その線と次の線 (1 つ右) との間"));
    form->addRow(_table);

    _justify = new NoWheelComboBox(this);
    // The key is stored as item data next to the label; values() returns it and set_values()
    // searches for it.
    for (const double_line::JustifyLabel& entry : double_line::JUSTIFY_LABELS)
        _justify->addItem(QString::fromUtf8(entry.label), QString::fromLatin1(entry.key));
    _justify->setToolTip(QStringLiteral("左右は、点を打って進む向きで決めます。中心振り分け = クリックした線が壁の中心 / "
                                        "左側に寄せる = 壁が進む向きの左側に出る (クリックした線が右の面)"));
    form->addRow(QStringLiteral("基準"), _justify);

    _caps = new QCheckBox(QStringLiteral("端を閉じる (始点と終点に線を引く)"), this);
    form->addRow(_caps);

    _close = new QPushButton(QStringLiteral("閉じて確定 (最初の点へ戻る)"), this);
    _close->setAutoDefault(false);
    _close->setDefault(false);
    // Starts disabled; the owner switches it through set_can_close() as points are added or
    // removed.
    _close->setEnabled(false);
    _close->setToolTip(QStringLiteral("最後の点から最初の点へ戻して角をつなぎ、確定します (3 点目から)"));
    form->addRow(_close);

    add_panel_note(*form, QStringLiteral("壁の点を順にクリック → Enter・何も無い所で右クリック・Esc で確定。\n"
                                         "最初の点をもう一度クリックすると、ぐるりと閉じて確定します。\n"
                                         "ここを変えると、描いている途中の線にもすぐ効きます。\n"
                                         "交わる所は自動では整理しません。包絡処理 (ENV) で範囲を囲むと整理できます。"));
    _notice = add_panel_notice(*form);

    // Brings the rows in line with the ticked box. The signals are connected only after this, so
    // setting the starting values emits no changed.
    _apply_uniform_view();
    connect(_count, &QSpinBox::valueChanged, this, [this] { _on_count_changed(); });
    connect(_uniform, &QCheckBox::toggled, this, [this](bool on) { _on_uniform_toggled(on); });
    connect(_width, &QDoubleSpinBox::valueChanged, this, [this] { _changed(); });
    connect(_linetype, &QComboBox::currentIndexChanged, this, [this] { _changed(); });
    connect(_justify, &QComboBox::currentIndexChanged, this, [this] { _changed(); });
    connect(_caps, &QCheckBox::toggled, this, [this] { _changed(); });
    connect(_close, &QPushButton::clicked, this, [this] { emit close_requested(); });
    // valueChanged stays silent if an expression gives the number already in the field, so an
    // earlier refusal is cleared from here as well.
    connect(_width, &ExprDoubleSpinBox::expr_evaluated, this, [this] { set_notice({}); });
}

// Makes a spacing field for the form or for a table cell, with the same range, decimals and
// suffix. The caller sets the value and connects valueChanged itself, in that order, so that
// filling the field does not count as an edit.
NoWheelDoubleSpinBox* DoubleLinePanel::_spacing_field(QWidget* parent) {
    auto* field = new NoWheelDoubleSpinBox(parent);
    field->setDecimals(2);
    field->setRange(WALL_SPACING_MIN, WALL_SPACING_MAX);
    field->setSuffix(WALL_MM);
    // Typing 150 reports 150 once, rather than 1, 15 and 150 in turn, each of which would reach
    // the drawing.
    field->setKeyboardTracking(false);
    // All spacing fields share the panel's single notice line, so the latest refusal replaces the
    // one before.
    connect(field, &ExprDoubleSpinBox::expr_rejected, this,
            [this](const QString&, const QString& message) { set_notice(message); });
    return field;
}

DoubleLinePanel::Values DoubleLinePanel::values() const {
    const QString key = _justify->currentData().toString();
    // The spacing is that of the uniform field even while the table is in use; the gaps of the
    // single lines come from line_specs().
    return {_width->value(), key.isEmpty() ? QString::fromLatin1(double_line::JUSTIFY_CENTER) : key, _caps->isChecked()};
}

void DoubleLinePanel::set_values(double spacing, const QString& justify, bool caps) {
    const QSignalBlocker quiet_width(_width);
    const QSignalBlocker quiet_justify(_justify);
    const QSignalBlocker quiet_caps(_caps);
    // The field limits what it is given: a spacing of 0.05 lies below the range and becomes 0.1,
    // so values() may return something other than what was set.
    _width->setValue(spacing);
    // findData() returns -1 for an unknown key and max() turns that into 0. The fallback is
    // therefore whichever entry comes first in JUSTIFY_LABELS.
    _justify->setCurrentIndex(std::max(0, _justify->findData(justify)));
    _caps->setChecked(caps);
}

DoubleLinePanel::LineSpecs DoubleLinePanel::line_specs() const {
    LineSpecs specs;
    specs.uniform = _uniform->isChecked();
    // Filled in both modes. While the table is in use it still carries the hidden combo's choice,
    // so a reader must check uniform first.
    specs.linetype = _linetype->currentData().toString();
    if (!specs.uniform) _table_lists(specs.linetypes, specs.spacings);
    return specs;
}

void DoubleLinePanel::set_line_specs(bool uniform, const QString& linetype, const QStringList& linetypes,
                                     const std::vector<double>& spacings) {
    {
        const QSignalBlocker quiet_uniform(_uniform);
        const QSignalBlocker quiet_linetype(_linetype);
        _uniform->setChecked(uniform);
        _fill_linetypes(*_linetype, linetype.isEmpty() ? PANEL_BYLAYER : linetype);
    }
    if (!uniform) {
        // The table is sized from the count on show, so the owner has to set the count before
        // calling this.
        const int n = _count->value();
        // With a count of 4, the list A, B becomes A, B, B, B; a longer list is cut to the first
        // four names.
        QStringList types = linetypes.isEmpty() ? QStringList{linetype.isEmpty() ? PANEL_BYLAYER : linetype} : linetypes;
        while (types.size() < n) types.push_back(types.back());
        types = types.mid(0, n);
        std::vector<double> gaps = spacings.empty() ? std::vector<double>{_width->value()} : spacings;
        // There is one gap fewer than there are lines: for 4 lines a single spacing of 100 becomes
        // 100, 100, 100.
        gaps.resize(static_cast<std::size_t>(n - 1), gaps.back());
        _rebuild_table(n, types, gaps);
    }
    // Called directly because the checkbox's toggled signal was blocked above and could not switch
    // the rows.
    _apply_uniform_view();
}

void DoubleLinePanel::set_linetype_choices(const std::vector<LinetypeRow>& rows) {
    _rows = rows.empty() ? std::vector<LinetypeRow>{{PANEL_BYLAYER, QStringLiteral("レイヤに従う (ByLayer)")}} : rows;
    // Each combo is refilled around its current name. A name missing from the new list is added at
    // its end, so changing the choices does not alter a setting.
    _fill_linetypes(*_linetype, _linetype->currentData().toString());
    for (int row = 0; row < _table->rowCount(); ++row)
        if (auto* box = qobject_cast<NoWheelComboBox*>(_table->cellWidget(row, 0)))
            _fill_linetypes(*box, box->currentData().toString());
}

void DoubleLinePanel::set_can_close(bool can) { _close->setEnabled(can); }

void DoubleLinePanel::focus_width(const std::optional<QString>& text) {
    show();
    raise();
    // The panel is set to appear without activating, so it has to be activated here before the
    // field can receive keys.
    activateWindow();
    _width->setFocus(Qt::OtherFocusReason);
    QLineEdit* edit = _width->line_edit();
    if (!text) {
        edit->selectAll();
        return;
    }
    // Setting the text replaces the suffix too, so it is added again. Given "9", the field shows
    // "9 mm" with the cursor at position 1, and the next digit lands before the suffix.
    edit->setText(*text + _width->suffix());
    edit->setCursorPosition(static_cast<int>(text->size()));
}

void DoubleLinePanel::set_notice(const QString& text) {
    // Returns early when nothing would change, which spares a resize on each edit, since
    // _changed() clears the notice every time.
    if (text == _notice->text() && _notice->isVisible() == !text.isEmpty()) return;
    _notice->setText(text);
    _notice->setVisible(!text.isEmpty());
    adjustSize();
}

// isHidden() looks at the label's own state, not at the panel's. A notice that was set can
// therefore be read even while the panel is closed.
QString DoubleLinePanel::notice() const { return _notice->isHidden() ? QString() : _notice->text(); }

void DoubleLinePanel::_fill_linetypes(NoWheelComboBox& box, const QString& selected) const {
    // Clearing and refilling moves the current index, which would otherwise be reported as a
    // choice made by the user.
    const QSignalBlocker quiet(&box);
    box.clear();
    const QString wanted = selected.isEmpty() ? PANEL_BYLAYER : selected;
    int index = -1;
    for (const auto& [name, label] : _rows) {
        // Case is ignored and the first match wins. count() is read before the entry is added, so
        // it is that entry's index: with BYLAYER and DASHED listed, "dashed" matches when the
        // count is 1. The combo then carries the list's spelling.
        if (index < 0 && name.compare(wanted, Qt::CaseInsensitive) == 0) index = box.count();
        box.addItem(label, name);
    }
    if (index < 0) {
        // A name the drawing does not offer (read from the settings) still shows as itself.
        index = box.count();
        box.addItem(wanted, wanted);
    }
    box.setCurrentIndex(index);
}

// Creates new cell widgets for every row. Each gets its value before its signal is connected, so a
// rebuild emits no changed; callers announce the change themselves where it is due.
void DoubleLinePanel::_rebuild_table(int count, const QStringList& linetypes, const std::vector<double>& spacings) {
    _table->clearContents();
    _table->setRowCount(count);
    QStringList headers;
    for (int row = 0; row < count; ++row) {
        QString header = QString::number(row + 1);
        if (row == 0) header += QStringLiteral(" (左端)");
        else if (row == count - 1) header += QStringLiteral(" (右端)");
        headers << header;
        auto* box = new NoWheelComboBox(_table);
        // Lists that are too short do no harm: a missing linetype becomes BYLAYER, and a missing
        // gap below takes the uniform spacing.
        _fill_linetypes(*box, row < linetypes.size() ? linetypes[row] : PANEL_BYLAYER);
        connect(box, &QComboBox::currentIndexChanged, this, [this] { _changed(); });
        _table->setCellWidget(row, 0, box);
        // The last line has no neighbour on its right, so its cell holds a dash instead of a
        // field. This is why _table_lists() finds one spacing fewer than linetypes.
        if (row == count - 1) {
            auto* end = new QTableWidgetItem(QStringLiteral("—"));
            end->setTextAlignment(Qt::AlignCenter);
            end->setForeground(Qt::gray);
            // Enabled only, so the dash can be neither edited nor selected.
            end->setFlags(Qt::ItemIsEnabled);
            _table->setItem(row, 1, end);
            continue;
        }
        NoWheelDoubleSpinBox* field = _spacing_field(_table);
        field->setValue(static_cast<std::size_t>(row) < spacings.size() ? spacings[static_cast<std::size_t>(row)]
                                                                         : _width->value());
        connect(field, &QDoubleSpinBox::valueChanged, this, [this] { _changed(); });
        _table->setCellWidget(row, 1, field);
    }
    _table->setVerticalHeaderLabels(headers);
    _table->resizeColumnToContents(0);
    // Adds up the header, both frame edges, two spare pixels and the actual height of the rows on
    // show. Three lines add three rows; nine lines add six.
    int height = _table->horizontalHeader()->height() + 2 * _table->frameWidth() + 2;
    for (int row = 0; row < std::min(count, WALL_TABLE_ROWS_SHOWN); ++row) height += _table->rowHeight(row);
    _table->setFixedHeight(height);
    adjustSize();
}

// Appends to the lists it is given, so callers pass empty ones. A cell without the expected widget
// is skipped, because qobject_cast yields null for it.
void DoubleLinePanel::_table_lists(QStringList& linetypes, std::vector<double>& spacings) const {
    for (int row = 0; row < _table->rowCount(); ++row) {
        if (const auto* box = qobject_cast<NoWheelComboBox*>(_table->cellWidget(row, 0)))
            linetypes << box->currentData().toString();
        if (const auto* field = qobject_cast<NoWheelDoubleSpinBox*>(_table->cellWidget(row, 1)))
            spacings.push_back(field->value());
    }
}

void DoubleLinePanel::_apply_uniform_view() {
    // The cast relies on the constructor having installed a QFormLayout as the panel's layout.
    auto* form = static_cast<QFormLayout*>(layout());
    const bool uniform = _uniform->isChecked();
    // Hiding the whole row takes its label along, which hiding the field alone would not.
    form->setRowVisible(_width, uniform);
    form->setRowVisible(_linetype, uniform);
    form->setRowVisible(_table, !uniform);
    adjustSize();
}

void DoubleLinePanel::_on_count_changed() {
    // In uniform mode the hidden table is left at its old size; unticking the box rebuilds it for
    // the count of that moment.
    if (!_uniform->isChecked()) {
        QStringList types;
        std::vector<double> gaps;
        _table_lists(types, gaps);
        const int n = _count->value();
        // back() must not be called on an empty list, so each list gets at least one entry before
        // it is padded.
        if (types.isEmpty()) types << PANEL_BYLAYER;
        if (gaps.empty()) gaps.push_back(_width->value());
        while (types.size() < n) types.push_back(types.back());
        // Going from 3 to 5 lines turns gaps 100, 200 into 100, 200, 200, 200. Going down to 2
        // keeps only 100, and the dropped values do not return when the count rises again.
        gaps.resize(static_cast<std::size_t>(n - 1), gaps.back());
        _rebuild_table(n, types.mid(0, n), gaps);
    }
    _changed();
}

void DoubleLinePanel::_on_uniform_toggled(bool uniform) {
    if (!uniform) {
        const int n = _count->value();
        // Each line starts from the uniform settings, so unticking the box does not by itself
        // alter the lines drawn.
        _rebuild_table(n, QStringList(n, _linetype->currentData().toString()),
                       std::vector<double>(static_cast<std::size_t>(n - 1), _width->value()));
    } else {
        QStringList types;
        std::vector<double> gaps;
        _table_lists(types, gaps);
        // Blocked so that taking over two values does not emit changed for each; the single
        // _changed() at the end announces both.
        const QSignalBlocker quiet_linetype(_linetype);
        const QSignalBlocker quiet_width(_width);
        // The first line stands for all: its linetype and the gap to its right become the uniform
        // values, and the other rows are given up.
        if (!types.isEmpty()) _fill_linetypes(*_linetype, types.front());
        if (!gaps.empty()) _width->setValue(gaps.front());
    }
    _apply_uniform_view();
    _changed();
}

void DoubleLinePanel::_changed() {
    // Cleared before the signal goes out, so a refusal that a listener sets while handling changed
    // stays on show.
    set_notice({});
    emit changed();
}

void DoubleLinePanel::closeEvent(QCloseEvent* event) {
    // The base class decides first whether the close is accepted; closed is emitted only if it is.
    QWidget::closeEvent(event);
    if (event->isAccepted()) emit closed();
}

void DoubleLinePanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Goes through close() rather than hide(), so Esc also reaches closeEvent() and emits
        // closed.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool DoubleLinePanel::eventFilter(QObject* watched, QEvent* event) {
    // The filter watches the uniform spacing field alone; Enter in a table field does not emit
    // typed.
    if (watched == _width && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The field takes the value first (an expression is read here), then the owner returns to the canvas.
            static_cast<QObject*>(_width)->event(event);
            emit typed();
            // The field has already handled this key press above, so true keeps Qt from delivering
            // it a second time.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_double_line_panel.cpp"
