// The symbol library panel alone: the tree by category with subgroups only
// past twelve matches, search that leaves nothing current, the automatic
// scale and the user's factor across a change of the drawing scale, the
// quarter turns, Escape anywhere in the panel, the scale field's text and
// the figures listed, placed at scale 1 and deleted.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QLabel>

#include <cstdlib>

#include "app/symbols/symbol_library_panel.h"
#include "figure_root.h"
#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "modules/draw/symbol_library/symbols.h"

using pelmio::SymbolLibraryPanel;
namespace sl = pelmio::symbol_library;

namespace {


// Looks at the top rows only and returns the first whose text starts with the prefix. A prefix is
// needed because the rows end in a count, as in "登録図形 (1)". The result is nullptr when nothing
// matches, so a caller that uses it unchecked relies on that row being there.
QTreeWidgetItem* top_item(const QTreeWidget& tree, const QString& prefix) {
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        if (tree.topLevelItem(i)->text(0).startsWith(prefix)) return tree.topLevelItem(i);
    return nullptr;
}

} // namespace

TEST(SymbolPanel, CategoriesSplitIntoSubgroupsOnlyPastTwelve) {
    symbols_test::FigureRoot root;
    SymbolLibraryPanel panel;
    // Searches whose electrical matches fall on both sides of the threshold.
    int seen_small = 0, seen_large = 0;
    for (const char* text : {"", "コンセント", "照明", "スイッチ", "防災", "盤", "感知器", "EL_OUT", "誘導灯", "センサー"}) {
        panel.search_field()->setText(QString::fromUtf8(text));
        std::size_t matches = 0;
        // The expected count comes from the same search function and not from fixed numbers, so
        // symbols can be added without touching this test. The comparison adds 1 for an electrical
        // match and 0 for others.
        for (const sl::Symbol* s : sl::search(text)) matches += s->category == sl::CAT_ELEC;
        QTreeWidgetItem* elec = top_item(*panel.tree(), QString::fromUtf8(sl::CAT_ELEC));
        // A category without a match has no row at all, not a row reading (0). The early continue
        // also keeps the null pointer away from the checks below.
        if (matches == 0) {
            EXPECT_FALSE(elec) << text;
            continue;
        }
        ASSERT_TRUE(elec) << text;
        EXPECT_EQ(elec->text(0), QStringLiteral("%1 (%2)").arg(QString::fromUtf8(sl::CAT_ELEC)).arg(matches));
        // Strictly greater: a category with exactly SUBGROUP_MIN matches still lists its symbols
        // directly, and one more match puts subgroups in between.
        const bool split = matches > static_cast<std::size_t>(pelmio::SUBGROUP_MIN);
        (split ? seen_large : seen_small)++;
        // Each direct child has to be of the same kind, so a category mixing subgroups with loose
        // symbols fails here.
        for (int i = 0; i < elec->childCount(); ++i) {
            const QString kind = elec->child(i)->data(0, SymbolLibraryPanel::ROLE_KIND).toString();
            EXPECT_EQ(kind, split ? "cat" : "sym") << text;
            // A subgroup without a match is not shown.
            if (split) {
                EXPECT_GT(elec->child(i)->childCount(), 0) << text;
            }
        }
        // The category is open exactly when the search text holds something other than spaces.
        EXPECT_EQ(elec->isExpanded(), QString::fromUtf8(text).trimmed().size() > 0) << text;
    }
    // Without these two checks the loop could pass with one of the layouts never met, for example
    // after the symbol set has shrunk.
    EXPECT_GT(seen_small, 0);
    EXPECT_GT(seen_large, 0);
}

TEST(SymbolPanel, TypingLeavesNothingCurrent) {
    symbols_test::FigureRoot root;
    SymbolLibraryPanel panel;
    ASSERT_TRUE(panel.select_symbol(QStringLiteral("EL_OUT1")));
    EXPECT_TRUE(panel.place_button()->isEnabled());
    EXPECT_EQ(panel.current()->second, QStringLiteral("EL_OUT1"));
    // No event loop runs between this edit and the checks, so the panel has to rebuild the tree
    // and drop its current item within setText itself.
    panel.search_field()->setText(QStringLiteral("コンセント"));
    EXPECT_FALSE(panel.current());
    EXPECT_FALSE(panel.place_button()->isEnabled());
    EXPECT_FALSE(panel.select_symbol(QStringLiteral("PL_WC")));  // not listed by this search
}

TEST(SymbolPanel, QuarterTurnsWrapIntoHalfOpenRange) {
    SymbolLibraryPanel panel;
    struct Case { double start; double delta; double expected; };
    // Results lie in [-180, 180): 90 + 90 = 180 is written as -180, and -180 - 90 = -270 comes
    // back as 90. The case 170 - 90 = 80 shows that a turn adds to the angle and does not snap it
    // to a multiple of 90.
    for (const Case& c : {Case{-180, -90, 90}, Case{90, 90, -180}, Case{0, 90, 90}, Case{170, -90, 80},
                          Case{-90, -90, -180}}) {
        panel.angle_field()->setValue(c.start);
        panel.turn(c.delta);
        EXPECT_DOUBLE_EQ(panel.angle_field()->value(), c.expected) << c.start << " " << c.delta;
    }
}

TEST(SymbolPanel, AutomaticScaleKeepsTheUsersFactor) {
    symbols_test::FigureRoot root;
    SymbolLibraryPanel panel;
    double denominator = 50.0;
    // The lambda holds denominator by reference, so the assignment further down changes what the
    // next call returns without setting a new provider.
    panel.set_scale_hint_provider([&] { return std::optional<double>(denominator); });
    ASSERT_TRUE(panel.select_symbol(QStringLiteral("EL_OUT1")));
    EXPECT_DOUBLE_EQ(panel.scale_field()->value(), 50.0);
    EXPECT_FALSE(panel.mode_combo()->isEnabled());  // one representation only
    // The spy starts after the selection, so only the edit that follows is counted; one edit must
    // give one signal.
    QSignalSpy changed(&panel, &SymbolLibraryPanel::placement_changed);
    // Typing 100 while the automatic scale is 50 makes the user's factor 2. The panel has to
    // remember that factor and not the 100, so a drawing scale of 100 later gives 2 x 100 = 200.
    panel.scale_field()->setValue(100.0);
    ASSERT_EQ(changed.size(), 1);
    denominator = 100.0;
    // The provider cannot announce a change by itself, so the panel is told to ask again.
    panel.update_scale_hint();
    EXPECT_DOUBLE_EQ(panel.scale_field()->value(), 200.0);
    // The recomputed scale must also go out in the signal, not just into the field, since
    // listeners take it from the map.
    EXPECT_EQ(changed.last().at(0).toMap().value("scale").toDouble(), 200.0);
    // A real-size symbol is 1 whatever the drawing scale.
    ASSERT_TRUE(panel.select_symbol(QStringLiteral("PL_WC")));
    EXPECT_DOUBLE_EQ(panel.scale_field()->value(), 1.0);
    // A provider that fails counts as giving nothing.
    panel.set_scale_hint_provider([]() -> std::optional<double> { throw std::runtime_error("broken"); });
    ASSERT_TRUE(panel.select_symbol(QStringLiteral("EL_OUT1")));
    // The exception must not leave the panel. The value is 1 and not 2, so the factor typed
    // earlier is not applied to this new selection either.
    EXPECT_DOUBLE_EQ(panel.scale_field()->value(), 1.0);
}

TEST(SymbolPanel, InchDrawingKeepsNineDecimals) {
    symbols_test::FigureRoot root;
    SymbolLibraryPanel panel;
    panel.set_context_provider([] {
        pelmio::PlacementContext ctx;
        // Millimetres per drawing unit. A real-size symbol is then scaled by 1 / 25.4 =
        // 0.0393700787..., which nine decimals round to 0.039370079; fewer decimals would distort
        // the placed size.
        ctx.unit_mm = 25.4;
        ctx.unit_label = QStringLiteral("inch");
        return ctx;
    });
    ASSERT_TRUE(panel.select_symbol(QStringLiteral("PL_WC")));
    EXPECT_EQ(panel.scale_field()->text(), QStringLiteral("0.039370079"));
    // Zeros after the decimal point are dropped, but those of a whole number stay: 100 must not
    // shrink to 1.
    EXPECT_EQ(panel.scale_field()->textFromValue(2.5), QStringLiteral("2.5"));
    EXPECT_EQ(panel.scale_field()->textFromValue(100.0), QStringLiteral("100"));
}

TEST(SymbolPanel, SizeFieldSetsTheScale) {
    symbols_test::FigureRoot root;
    SymbolLibraryPanel panel;
    // A hint of 100 is given on purpose: the symbol is real size, so doubling its size must give a
    // scale of 2 and not 200.
    panel.set_scale_hint_provider([] { return std::optional<double>(100.0); });
    ASSERT_TRUE(panel.select_symbol(QStringLiteral("PL_WC")));
    // The nominal size is read from the panel, so the test does not depend on the symbol's
    // dimensions. It must be above zero for a ratio of sizes to give a scale.
    const double nominal = panel.size_field()->value();
    ASSERT_GT(nominal, 0.0);
    panel.size_field()->setValue(nominal * 2);
    EXPECT_NEAR(panel.scale_field()->value(), 2.0, 1e-9);
    EXPECT_TRUE(panel.size_info()->text().startsWith(QStringLiteral("実寸 "))) << panel.size_info()->text().toStdString();
}

TEST(SymbolPanel, EscapeAnywhereAsksToEndPlacing) {
    SymbolLibraryPanel panel;
    QSignalSpy cancel(&panel, &SymbolLibraryPanel::cancel_requested);
    // Each event goes straight to its widget, so no focus is needed. Qt passes an ignored key
    // press on to the parent, so a press handled both in a child and in the panel would raise the
    // total above three.
    for (QWidget* target : std::initializer_list<QWidget*>{panel.search_field(), panel.tree(), &panel}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }
    EXPECT_EQ(cancel.size(), 3);
}

TEST(SymbolPanel, FiguresListPlaceAtOneAndDelete) {
    symbols_test::FigureRoot root;
    auto doc = pelmio::dxf::new_document();
    auto line = pelmio::dxf::add_line(doc->modelspace(), {0, 0, 0}, {100, 50, 0});
    const sl::UserFigure saved = sl::save_user_figure(*doc, {line}, "机", "家具", {0.0, 0.0});
    // The figure is saved before the panel exists and no refresh is called, so the constructor's
    // own listing has to find it.
    SymbolLibraryPanel panel;
    QTreeWidgetItem* figs = top_item(*panel.tree(), QStringLiteral("登録図形"));
    ASSERT_TRUE(figs);
    EXPECT_EQ(figs->text(0), QStringLiteral("登録図形 (1)"));
    ASSERT_TRUE(panel.select_figure(QString::fromStdString(saved.path)));
    EXPECT_DOUBLE_EQ(panel.scale_field()->value(), 1.0);
    EXPECT_FALSE(panel.size_field()->isEnabled());
    EXPECT_TRUE(panel.delete_button()->isEnabled());
    QSignalSpy insert(&panel, &SymbolLibraryPanel::insert_requested);
    panel.place_button()->click();
    ASSERT_EQ(insert.size(), 1);
    EXPECT_EQ(insert.at(0).at(0).toMap().value("kind").toString(), QStringLiteral("fig"));
    // Search by category.
    panel.search_field()->setText(QStringLiteral("家具"));
    EXPECT_EQ(top_item(*panel.tree(), QStringLiteral("登録図形"))->text(0), QStringLiteral("登録図形 (1)"));
    // Typing has cleared the current item, so the figure must be selected again before the delete
    // button can act on it.
    ASSERT_TRUE(panel.select_figure(QString::fromStdString(saved.path)));
    // No keeps the file; Yes deletes it and rebuilds.
    bool answer = false;
    // Takes the place of the question to the user. It reads answer by reference, so the same
    // function says No on the first click and Yes on the second.
    panel.ask_yes_no = [&](const QString&, const QString&) { return answer; };
    panel.delete_button()->click();
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(saved.path)));
    answer = true;
    panel.delete_button()->click();
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(saved.path)));
    // Unlike a symbol category, the figures row stays when it is empty and shows (0).
    EXPECT_EQ(top_item(*panel.tree(), QStringLiteral("登録図形"))->text(0), QStringLiteral("登録図形 (0)"));
}
