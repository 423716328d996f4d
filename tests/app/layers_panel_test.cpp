/*
 * Checks the layer panel widget by itself, without a main window or a drawing. Each panel is
 * filled by populate() and then read through its rows, its draw target choices, its count label
 * and its signals, with clicks made directly on its child widgets. Rows that the filter leaves out
 * are hidden, not removed, so they still count in the total and still obey the buttons for all
 * layers. Changes made by the program must stay silent, while a user's check or button press emits
 * a signal.
 */
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/layers/layer_panel.h"

using pelmio::LayerPanel;

namespace {

// With listed_only the rows hidden by the filter are skipped; otherwise they are returned too, in
// list order.
QStringList row_texts(const LayerPanel& panel, bool listed_only = false) {
    QStringList out;
    for (int i = 0; i < panel._list->count(); ++i)
        if (!listed_only || !panel._list->item(i)->isHidden()) out << panel._list->item(i)->text();
    return out;
}

QStringList choice_texts(const LayerPanel& panel) {
    QStringList out;
    for (int i = 0; i < panel._cur_combo->count(); ++i) out << panel._cur_combo->itemText(i);
    return out;
}

// Matches the case as well, so that names differing only in case stay apart. Returns null when
// there is no such row, so callers that use the result at once need a name they have filled in.
QListWidgetItem* row(const LayerPanel& panel, const QString& name) {
    const QList<QListWidgetItem*> found = panel._list->findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    return found.isEmpty() ? nullptr : found.first();
}

} // namespace

TEST(LayerPanel, ListsRowsAndChoicesInCodePointOrder) {
    LayerPanel panel;
    panel.populate({"b", "C", "a", "壁"}, QStringLiteral("a"));
    // Capital C (U+0043) sorts before a (U+0061), unlike in a case-blind or dictionary order.
    EXPECT_EQ(row_texts(panel), (QStringList{"C", "a", "b", "壁"}));
    EXPECT_EQ(choice_texts(panel), (QStringList{"C", "a", "b", "壁"}));
    // Beyond the basic plane code-point order differs from UTF-16 order.
    panel.populate({"\U00020B9F", "\uFF21"});
    // In UTF-16 the second name starts with the surrogate D842, which is below FF21, so a plain
    // QString comparison would put it first.
    EXPECT_EQ(row_texts(panel), (QStringList{"\uFF21", "\U00020B9F"}));
}

TEST(LayerPanel, DrawTargetRowIsBoldBlueAndItsMenuEntryDisabled) {
    LayerPanel panel;
    // After the names and the draw target come the names that start unchecked and those that get a
    // row without becoming a draw target choice.
    panel.populate({"A", "B"}, QStringLiteral("B"), {}, {QStringLiteral("X")});
    EXPECT_EQ(choice_texts(panel), (QStringList{"A", "B"})); // X is list-only
    EXPECT_TRUE(row(panel, "B")->font().bold());
    EXPECT_EQ(row(panel, "B")->foreground().color(), QColor(LayerPanel::CURRENT_COLOR));
    EXPECT_FALSE(row(panel, "A")->font().bold());
    // Other rows must carry no colour of their own, rather than a fixed black, so that they follow
    // the palette.
    EXPECT_FALSE(row(panel, "A")->data(Qt::ForegroundRole).isValid());
    // The first menu entry makes the row's layer the draw target, which is pointless on the row
    // that already is.
    EXPECT_FALSE(panel._row_menu("B")->actions().first()->isEnabled());
    EXPECT_TRUE(panel._row_menu("A")->actions().first()->isEnabled());

    QSignalSpy changed(&panel, &LayerPanel::current_layer_changed);
    panel._row_menu("A")->actions().first()->trigger();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().first().toString(), QStringLiteral("A"));
    panel.set_current_layer(QStringLiteral("A"));
    EXPECT_TRUE(row(panel, "A")->font().bold());
    EXPECT_FALSE(row(panel, "B")->font().bold());
    EXPECT_EQ(panel._cur_combo->currentText(), QStringLiteral("A"));
}

TEST(LayerPanel, EnsureLayersAddsOnlyWhatIsMissing) {
    LayerPanel panel;
    panel.populate({"A", "X"}, std::nullopt, {QStringLiteral("X")}, {QStringLiteral("L")});
    // A name already in the list is not reported as added, and its unchecked state must survive
    // the call.
    EXPECT_TRUE(panel.ensure_layers({"X"}).isEmpty());
    EXPECT_EQ(row(panel, "X")->checkState(), Qt::Unchecked);
    // A list-only name passed as a table name becomes a choice, without a second row.
    EXPECT_TRUE(panel.ensure_layers({"L"}).isEmpty());
    EXPECT_TRUE(choice_texts(panel).contains("L"));
    EXPECT_EQ(row_texts(panel).count("L"), 1);
    // The empty name is dropped, so just "0" comes back as added.
    EXPECT_EQ(panel.ensure_layers({"0", ""}), (QStringList{"0"}));
    EXPECT_EQ(row_texts(panel).last(), QStringLiteral("0")); // appended, not sorted in
}

TEST(LayerPanel, ProgramChangesEmitNothingButAUserCheckDoes) {
    LayerPanel panel;
    QSignalSpy toggled(&panel, &LayerPanel::layer_toggled);
    panel.populate({"A", "B", "C"}, std::nullopt, {QStringLiteral("B")});
    // The return value tells whether anything changed: false for a row already checked and false
    // for a name without a row.
    EXPECT_TRUE(panel.set_layer_visible(QStringLiteral("B")));
    EXPECT_FALSE(panel.set_layer_visible(QStringLiteral("B")));
    EXPECT_FALSE(panel.set_layer_visible(QStringLiteral("nope")));
    // The call sets the whole hidden set at once. The unknown name is ignored, so the repeat finds
    // A already unchecked and returns false.
    EXPECT_TRUE(panel.set_hidden_layers({QStringLiteral("A"), QStringLiteral("nope")}));
    EXPECT_FALSE(panel.set_hidden_layers({QStringLiteral("A"), QStringLiteral("nope")}));
    panel.set_layer_notes({{QStringLiteral("A"), QStringLiteral("note")}});
    panel.ensure_layers({"D"});
    panel.remove_layers({"D"});
    EXPECT_EQ(toggled.count(), 0);
    EXPECT_EQ(panel.hidden_layers(), QSet<QString>{QStringLiteral("A")});
    EXPECT_EQ(row(panel, "A")->toolTip(), QStringLiteral("note"));
    EXPECT_TRUE(row(panel, "B")->toolTip().isEmpty());

    row(panel, "C")->setCheckState(Qt::Unchecked); // as a click would
    EXPECT_EQ(toggled.count(), 1);
}

TEST(LayerPanel, FilterFoldsWidthAndCaseButNotKana) {
    LayerPanel panel;
    panel.populate({"a-1", "A-1B", "A1", "カベ", "外カベ", "かべ"});
    struct Case { QString typed; QStringList listed; };
    const QStringList all = row_texts(panel);
    // The full-width input folds to "a-1", which is part of "A-1B" and "a-1" but not of "A1". The
    // half-width kana, with its separate voicing mark, folds to カベ, while hiragana かべ stays
    // different. Blanks alone, the ideographic space included, count as no filter.
    for (const Case& c : {Case{QStringLiteral("Ａ－１"), {"A-1B", "a-1"}}, Case{QStringLiteral("ｶﾍﾞ"), {"カベ", "外カベ"}},
                          Case{QStringLiteral("   "), all}, Case{QStringLiteral("\u3000"), all}, Case{QString(), all}}) {
        panel.set_filter_text(c.typed);
        EXPECT_EQ(row_texts(panel, true), c.listed) << c.typed.toStdString();
        EXPECT_EQ(panel.filter_counts().first, c.listed.size());
    }
}

TEST(LayerPanel, CountsFollowRowChangesIncrementally) {
    LayerPanel panel;
    QStringList names;
    // Gives wall-0 to wall-11 and L12 to L255, so 12 of 256 rows match "WALL".
    for (int i = 0; i < 256; ++i) names << (i < 12 ? QStringLiteral("wall-%1").arg(i) : QStringLiteral("L%1").arg(i));
    panel.populate(names);
    panel.set_filter_text(QStringLiteral("WALL"));
    EXPECT_EQ(panel._count_label->text(), QStringLiteral("12 / 256"));
    panel.ensure_layers({"new wall"});
    EXPECT_EQ(panel._count_label->text(), QStringLiteral("13 / 257"));
    EXPECT_FALSE(row(panel, "new wall")->isHidden());
    panel.ensure_layers({"other"});
    EXPECT_TRUE(row(panel, "other")->isHidden()); // a new row obeys the filter at once
    EXPECT_EQ(panel._count_label->text(), QStringLiteral("13 / 258"));
    // One removed row was listed and the other hidden, so the listed count drops by 1 and the
    // total by 2.
    panel.remove_layers({"wall-0", "other"});
    EXPECT_EQ(panel._count_label->text(), QStringLiteral("12 / 256"));
    row(panel, "L20")->setText(QStringLiteral("wall again")); // a renamed row is filtered again
    EXPECT_EQ(panel._count_label->text(), QStringLiteral("13 / 256"));
    // Clears the list widget behind the panel's back; the label must follow that too.
    panel._list->clear();
    EXPECT_EQ(panel._count_label->text(), QStringLiteral("0 / 0"));
    // The filter text survives a fill, and new rows obey it.
    panel.populate(names);
    EXPECT_EQ(panel.filter_counts(), std::make_pair(12, 256));
    panel.clear_filter();
    EXPECT_EQ(panel.filter_counts(), std::make_pair(256, 256));
}

TEST(LayerPanel, AllOffUnderAFilterUnchecksEveryRowAndEmitsOnce) {
    LayerPanel panel;
    panel.populate({"wall", "Wall-2", "door", "window"});
    panel.set_filter_text(QStringLiteral("wall"));
    QSignalSpy toggled(&panel, &LayerPanel::layer_toggled);
    // The filter lists two of the four rows, yet door and window must be unchecked as well. One
    // signal covers the whole change, so a listener reacts once and not once per row.
    panel._all_off_button->click();
    EXPECT_EQ(toggled.count(), 1);
    EXPECT_TRUE(panel.visible_layers().isEmpty());
    panel._all_on_button->click();
    EXPECT_EQ(toggled.count(), 2);
    EXPECT_EQ(panel.visible_layers(), panel.all_layers());
}

TEST(LayerPanel, SelectActsOnlyOnAListedCurrentRow) {
    LayerPanel panel;
    panel.populate({"wall", "door"});
    QSignalSpy requested(&panel, &LayerPanel::select_layer_requested);
    panel._select_button->click();
    EXPECT_EQ(requested.count(), 0); // no current row
    panel._list->setCurrentItem(row(panel, "door"));
    // The filter hides door while it is still the list's current row. It must then not count as
    // current, or the button would select a layer the user cannot see.
    panel.set_filter_text(QStringLiteral("wall"));
    EXPECT_FALSE(panel.current_layer().has_value());
    panel._select_button->click();
    EXPECT_EQ(requested.count(), 0);
    panel._list->setCurrentItem(row(panel, "wall"));
    panel._select_button->click();
    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested.first().first().toString(), QStringLiteral("wall"));
}

TEST(LayerPanel, PlaceholderFollowsTheFieldWidth) {
    pelmio::LayerFilterEdit field(LayerPanel::FILTER_PLACEHOLDERS);
    EXPECT_EQ(field.maxLength(), 100);
    EXPECT_TRUE(field.isClearButtonEnabled());
    EXPECT_EQ(field.accessibleName(), LayerPanel::FILTER_PLACEHOLDERS.first());
    // Qt holds back resize events of a hidden widget, so the field has to be shown before its
    // width is changed.
    field.show();
    const int long_width = field.fontMetrics().horizontalAdvance(LayerPanel::FILTER_PLACEHOLDERS.first());
    // Goes from wide to narrow and back to wide, so the long text must also return once there is
    // room again.
    for (int width : {long_width + 80, long_width / 2, 10, long_width + 80}) {
        field.resize(width, field.sizeHint().height());
        QApplication::processEvents();
        // The expected text follows from the room the field reports, not from its width, because
        // the frame and the clear button take a share that depends on the style.
        const bool fits = field.placeholder_room() >= long_width;
        EXPECT_EQ(field.placeholderText(), LayerPanel::FILTER_PLACEHOLDERS.at(fits ? 0 : 1)) << width;
    }
}

TEST(LayerPanel, MinimumWidthGoesToTheListLessTheMargins) {
    LayerPanel panel;
    panel.set_minimum_panel_width(110);
    // The margins take 8 in all: 110 - 8 = 102, while 3 - 8 would be negative and is held at 0.
    EXPECT_EQ(panel._list->minimumWidth(), 102);
    panel.set_minimum_panel_width(3);
    EXPECT_EQ(panel._list->minimumWidth(), 0);
}
