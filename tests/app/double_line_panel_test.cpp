// The double-line settings panel on its own: the per-line table as the count
// and the uniform box change, the linetype lists, the table's height, the red
// notice and the spacing fields' expressions.
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "app/double_line/double_line_panel.h"
#include "app/support/number_fields.h"
#include "typing_support.h"

namespace {

using pelmio::DoubleLinePanel;
using pelmio::NoWheelComboBox;
using pelmio::NoWheelDoubleSpinBox;

// Each row pairs a linetype name with the label the user reads. The combo boxes carry the name as
// item data, so the tests compare `currentData()` for the name and `currentText()` for the label.
const std::vector<DoubleLinePanel::LinetypeRow> DL_CHOICES{
    {"BYLAYER", "レイヤに従う (ByLayer)"}, {"Continuous", "実線"}, {"PELMIO_DASHED", "破線"}, {"PELMIO_DOTTED", "点線"}};

struct DlRow {
    QString header;
    QString linetype;
    /// The spacing, or none for the end row's "—".
    std::optional<double> spacing;
};

// Reads the table back as the user sees it, one entry per row from top to bottom, so that whole
// tables can be compared at once by dl_expect_rows.
std::vector<DlRow> dl_rows(const DoubleLinePanel& panel) {
    std::vector<DlRow> out;
    QTableWidget* table = panel.table();
    for (int r = 0; r < table->rowCount(); ++r) {
        DlRow row;
        row.header = table->verticalHeaderItem(r)->text();
        // Column 0 must hold a NoWheelComboBox in each row, because this cast is unchecked. Column
        // 1 is probed with `qobject_cast` instead, since the end row has no field there.
        row.linetype = static_cast<NoWheelComboBox*>(table->cellWidget(r, 0))->currentData().toString();
        if (auto* field = qobject_cast<NoWheelDoubleSpinBox*>(table->cellWidget(r, 1))) {
            row.spacing = field->value();
        } else {
            // Without a spin box the spacing stays empty, and the cell has to show the dash as a
            // plain item.
            EXPECT_EQ(table->item(r, 1)->text(), QStringLiteral("—"));
        }
        out.push_back(row);
    }
    return out;
}

void dl_expect_rows(const DoubleLinePanel& panel, const std::vector<DlRow>& want) {
    const std::vector<DlRow> got = dl_rows(panel);
    // Stops this helper before the loop could index past the shorter list. The assertion returns
    // from the helper only, so the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].header, want[i].header) << i;
        EXPECT_EQ(got[i].linetype, want[i].linetype) << i;
        // These are optionals: an empty wanted spacing matches only a row without a spacing field,
        // not a field that holds 0.
        EXPECT_EQ(got[i].spacing, want[i].spacing) << i;
    }
}

/// A shown panel with the drawing's choices, counting its `changed` signals.
struct DlPanelFixture {
    DoubleLinePanel panel;
    int changes = 0;
    // The choices go in before the signal is connected, so filling the combos cannot add to
    // `changes`. The lambda holds `this`, so a fixture must stay where it was built.
    DlPanelFixture() {
        panel.set_linetype_choices(DL_CHOICES);
        QObject::connect(&panel, &DoubleLinePanel::changed, [this] { ++changes; });
        panel.show();
    }
    // `findData` gives -1 for a name that is not in the box, and that index would deselect
    // everything, so pass a name the box already lists.
    void select_linetype(NoWheelComboBox* box, const QString& name) { box->setCurrentIndex(box->findData(name)); }
};

TEST(DoubleLinePanel, UncheckingUniformFillsOneRowPerLineFromTheUniformSettings) {
    DlPanelFixture f;
    f.panel.count_field()->setValue(3);
    f.panel.width_field()->setValue(120);
    f.select_linetype(f.panel.linetype_box(), "PELMIO_DASHED");
    EXPECT_TRUE(f.panel.table()->isHidden());
    // The three settings above announce changes of their own. Starting again from 0 isolates the
    // checkbox, which must signal once although it fills several rows.
    f.changes = 0;
    f.panel.uniform_box()->setChecked(false);
    EXPECT_EQ(f.changes, 1);
    EXPECT_FALSE(f.panel.table()->isHidden());
    EXPECT_TRUE(f.panel.width_field()->isHidden());
    EXPECT_TRUE(f.panel.linetype_box()->isHidden());
    // A row's spacing is the gap to the next line, so three lines have two gaps of 120 and the
    // right end row has none.
    dl_expect_rows(f.panel, {{"1 (左端)", "PELMIO_DASHED", 120}, {"2", "PELMIO_DASHED", 120}, {"3 (右端)", "PELMIO_DASHED", {}}});
    const DoubleLinePanel::LineSpecs specs = f.panel.line_specs();
    EXPECT_FALSE(specs.uniform);
    EXPECT_EQ(specs.linetypes, QStringList(3, "PELMIO_DASHED"));
    // The lists keep the same relation: n linetypes go with n - 1 spacings, here 3 and 2.
    EXPECT_EQ(specs.spacings, (std::vector<double>{120, 120}));
}

TEST(DoubleLinePanel, TheCountGrowsAndShrinksTheTableKeepingRowsAndCheckingBackTakesRowOne) {
    DlPanelFixture f;
    f.panel.count_field()->setValue(3);
    f.panel.uniform_box()->setChecked(false);
    f.select_linetype(static_cast<NoWheelComboBox*>(f.panel.table()->cellWidget(0, 0)), "Continuous");
    f.select_linetype(static_cast<NoWheelComboBox*>(f.panel.table()->cellWidget(2, 0)), "PELMIO_DOTTED");
    static_cast<NoWheelDoubleSpinBox*>(f.panel.table()->cellWidget(0, 1))->setValue(100);
    static_cast<NoWheelDoubleSpinBox*>(f.panel.table()->cellWidget(1, 1))->setValue(50);
    f.changes = 0;
    // Row 3 was the right end and had no spacing. On growing to five it needs one and takes the
    // last known gap, 50. Rows 4 and 5 copy the last linetype, PELMIO_DOTTED, and the right end
    // mark moves to row 5.
    f.panel.count_field()->setValue(5);
    EXPECT_EQ(f.changes, 1);
    dl_expect_rows(f.panel, {{"1 (左端)", "Continuous", 100},
                          {"2", "BYLAYER", 50},
                          {"3", "PELMIO_DOTTED", 50},
                          {"4", "PELMIO_DOTTED", 50},
                          {"5 (右端)", "PELMIO_DOTTED", {}}});
    // Shrinking cuts from the bottom. Row 2 becomes the right end, so it keeps its linetype but
    // shows a dash in place of its 50.
    f.panel.count_field()->setValue(2);
    dl_expect_rows(f.panel, {{"1 (左端)", "Continuous", 100}, {"2 (右端)", "BYLAYER", {}}});

    // Going back to uniform carries row one's spacing and linetype into the shared fields; the
    // values of the other row are not used.
    f.panel.uniform_box()->setChecked(true);
    EXPECT_DOUBLE_EQ(f.panel.width_field()->value(), 100);
    EXPECT_EQ(f.panel.linetype_box()->currentData().toString(), "Continuous");
    EXPECT_TRUE(f.panel.table()->isHidden());
    // In uniform mode the per-line linetype list comes back empty, so readers must look at the
    // shared linetype instead.
    EXPECT_TRUE(f.panel.line_specs().linetypes.isEmpty());
}

TEST(DoubleLinePanel, LinetypeNamesOutsideTheChoicesShowAsThemselvesAndCaseFindsTheRow) {
    DlPanelFixture f;
    // A name that is not among the four choices gets an extra item of its own, which makes five.
    f.panel.set_line_specs(true, "WALL_X", {}, {});
    EXPECT_EQ(f.panel.linetype_box()->currentText(), "WALL_X");
    EXPECT_EQ(f.panel.linetype_box()->count(), static_cast<int>(DL_CHOICES.size()) + 1);
    // The match ignores case and selects the listed item, so its label appears. The extra item for
    // WALL_X is gone again, which brings the count back to four.
    f.panel.set_line_specs(true, "pelmio_dashed", {}, {});
    EXPECT_EQ(f.panel.linetype_box()->currentText(), "破線");
    EXPECT_EQ(f.panel.linetype_box()->count(), static_cast<int>(DL_CHOICES.size()));
    EXPECT_EQ(f.changes, 0) << "setting from outside is quiet";

    // Per-line lists padded with their last entries.
    f.panel.count_field()->setValue(4);
    f.changes = 0;
    // Four lines need four names and three spacings, but two and one are given. The last name
    // fills rows 3 and 4, and the 100 fills the other two gaps.
    f.panel.set_line_specs(false, "BYLAYER", {"BYLAYER", "PELMIO_DASHED"}, {100});
    EXPECT_EQ(f.changes, 0);
    dl_expect_rows(f.panel, {{"1 (左端)", "BYLAYER", 100},
                          {"2", "PELMIO_DASHED", 100},
                          {"3", "PELMIO_DASHED", 100},
                          {"4 (右端)", "PELMIO_DASHED", {}}});
    // New choices keep each combo's name.
    f.panel.set_linetype_choices({});
    EXPECT_EQ(dl_rows(f.panel)[1].linetype, "PELMIO_DASHED");
    // Even with no choices given the combo has two items, one of them the name it had selected.
    EXPECT_EQ(static_cast<NoWheelComboBox*>(f.panel.table()->cellWidget(1, 0))->count(), 2);
}

TEST(DoubleLinePanel, TenLinesShowSixRowsAndScroll) {
    DlPanelFixture f;
    f.panel.count_field()->setValue(10);
    f.panel.uniform_box()->setChecked(false);
    QTableWidget* table = f.panel.table();
    ASSERT_EQ(table->rowCount(), 10);
    // The expected height is the header, the frame on both sides, 2 pixels more and six rows. The
    // next check makes sure that this is less than ten rows would take.
    int six = table->horizontalHeader()->height() + 2 * table->frameWidth() + 2;
    for (int r = 0; r < 6; ++r) six += table->rowHeight(r);
    EXPECT_EQ(table->height(), six);
    EXPECT_LT(table->height(), table->horizontalHeader()->height() + 10 * table->rowHeight(0));
}

TEST(DoubleLinePanel, TheNoticeShowsHidesAndLeavesTheSizeAloneWhenUnchanged) {
    DlPanelFixture f;
    f.panel.set_notice(QStringLiteral("点が一直線に並んでいるので閉じられません"));
    EXPECT_EQ(f.panel.notice(), QStringLiteral("点が一直線に並んでいるので閉じられません"));
    // An odd size that a fresh layout would hardly arrive at by itself, so a resize caused by
    // repeating the same notice would be noticed.
    f.panel.resize(f.panel.width() + 37, f.panel.height() + 11);
    const QSize size = f.panel.size();
    f.panel.set_notice(QStringLiteral("点が一直線に並んでいるので閉じられません"));
    EXPECT_EQ(f.panel.size(), size);
    f.panel.set_notice({});
    EXPECT_TRUE(f.panel.notice().isEmpty());
    // A change of any setting clears it.
    f.panel.set_notice(QStringLiteral("x"));
    f.panel.caps_box()->setChecked(true);
    EXPECT_TRUE(f.panel.notice().isEmpty());
    EXPECT_TRUE(f.panel.values().caps);
}

TEST(DoubleLinePanel, AnUnreadableSpacingInTheTableIsToldInRedAndTheValueKept) {
    DlPanelFixture f;
    f.panel.uniform_box()->setChecked(false);
    auto* field = static_cast<NoWheelDoubleSpinBox*>(f.panel.table()->cellWidget(0, 1));
    field->setValue(150);
    field->setFocus();
    // Replaces the whole text, suffix included, so that the field reads the expression alone.
    field->line_edit()->selectAll();
    typing_test::type_text(field, QStringLiteral("1820/0"));
    // Enter makes the field evaluate 1820/0. The division fails, so the 150 set before stays and
    // the reason appears in the panel's notice.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(field->value(), 150);
    EXPECT_TRUE(f.panel.notice().contains(QStringLiteral("0 で割っています"))) << f.panel.notice().toStdString();
}

TEST(DoubleLinePanel, EnterInTheSpacingFieldReadsTheExpressionThenAnnouncesIt) {
    DlPanelFixture f;
    double seen = 0;
    int typed = 0;
    QObject::connect(&f.panel, &DoubleLinePanel::typed, [&] {
        ++typed;
        // The value is read inside the handler, which proves that the expression is already stored
        // when `typed` is emitted.
        seen = f.panel.values().spacing;
    });
    // The given text starts the entry and the cursor stands right behind it, before the unit.
    // Typing 820/2 therefore makes 1820/2, which is 910.
    f.panel.focus_width(QStringLiteral("1"));
    EXPECT_EQ(f.panel.width_field()->line_edit()->text(), QStringLiteral("1 mm"));
    EXPECT_EQ(f.panel.width_field()->line_edit()->cursorPosition(), 1);
    typing_test::type_text(f.panel.width_field(), QStringLiteral("820/2"));
    QTest::keyClick(f.panel.width_field(), Qt::Key_Return);
    EXPECT_EQ(typed, 1);
    EXPECT_DOUBLE_EQ(seen, 910);
    EXPECT_EQ(f.panel.values().justify, QStringLiteral("center"));
    // An unknown justify name does not get through to the values: they still say center. A known
    // one selects its item, as the next call shows.
    f.panel.set_values(300, QStringLiteral("nonsense"), false);
    EXPECT_EQ(f.panel.values().justify, QStringLiteral("center"));
    f.panel.set_values(300, QStringLiteral("right"), true);
    EXPECT_EQ(f.panel.justify_box()->currentText(), QStringLiteral("右側に寄せる"));
}

} // namespace
