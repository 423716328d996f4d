// The properties panel on a shown window: what it says about a selection,
// the layer and lineweight changes as one undo step each, the exact size of
// a single polyline, and the key guard of lists and combo boxes.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <limits>
#include <set>

#include "app/layers/layer_panel.h"
#include "app/layers/layer_panel_controller.h"
#include "app/support/number_fields.h"
#include "app/properties/properties_controller.h"
#include "app/properties/properties_panel.h"
#include "app/properties/selection_summary.h"
#include "app/widgets/narrow_panel.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/loader.h"
#include "dxf/entities/factories.h"
#include "dxf/model/registry.h"
#include "dxf/named/table_rows.h"
#include "picking_support.h"
#include "tests/corpus_dir.h"

using namespace pelmio;
using picking_test::line_on;
using picking_test::PickWindow;

namespace {

// The names go in out of alphabetical order, so a test that expects a sorted layer list cannot
// pass by insertion order. Layer "0" is not added here; it comes with the new document.
std::shared_ptr<dxf::Document> drawing_with_layers() {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    for (const char* name : {"WALL", "B", "A"}) doc->layers().add(name);
    return doc;
}

// A shown window with shortcuts to its properties panel. The choose and select helpers call the
// controller directly, while apply_size goes through the real fields and a key press, so the key
// handling of the width field is covered too.
struct PanelWindow : PickWindow {
    using PickWindow::PickWindow;
    PropertiesPanel& panel() const { return *w->properties().panel(); }
    // Replaces the whole selection and then refills the panel by an explicit call. A test that
    // changes an entity directly with set() has to call this again before it reads the panel.
    void select(std::vector<EntityPtr> entities) const {
        w->context()->selected_entities = std::move(entities);
        w->properties().update_properties_panel();
    }
    // Counts undo steps. Tests compare it before and after an action, to prove that a change to
    // several entities is one step or that a refused change is none.
    std::size_t undo_depth() const { return w->context()->cmd_history.undo_stack().size(); }
    // The values behind the rows, in list order: -1 for ByLayer, -3 for the default weight,
    // otherwise hundredths of a millimetre, so 50 is shown as 0.50 mm.
    std::vector<int> lineweight_rows() const {
        std::vector<int> out;
        for (int i = 0; i < panel()._prop_lw->count(); ++i) out.push_back(panel()._prop_lw->itemData(i).toInt());
        return out;
    }
    // With no current row the data is an invalid QVariant and this gives 0, which is also a real
    // weight. Tests for "no choice" therefore look at currentIndex() instead.
    int chosen_lineweight() const { return panel()._prop_lw->currentData().toInt(); }
    // Hands the slot the row of the value, as the combo box would. A value that is not listed
    // reaches the slot as row -1.
    void choose_lineweight(int value) const { w->properties().on_prop_lineweight_changed(panel()._prop_lw->findData(value)); }
    /// Types into the size fields and presses Enter in the width field.
    void apply_size(const QString& width, const QString& height) const {
        // A null string leaves the field as the panel filled it; an empty but non-null one would
        // clear it. Both texts are in place before the single Enter, so one call makes at most one
        // undo step.
        if (!width.isNull()) panel()._prop_w_edit->setText(width);
        if (!height.isNull()) panel()._prop_h_edit->setText(height);
        QTest::keyClick(panel()._prop_w_edit, Qt::Key_Return);
    }
};

// An entity without the attribute reads as -1, the same as one that stores ByLayer explicitly, so
// this cannot tell the two apart.
int stored_lineweight(const EntityPtr& e) {
    return static_cast<int>(e->attribs().get_int(dxf::ATTR_LINEWEIGHT).value_or(-1));
}

// Casting to a reference throws std::bad_cast for any other entity type, so a wrong entity fails
// the test instead of being read as a polyline. The result is valid only as long as the entity
// lives.
const dxf::LWPolyline& pline(const EntityPtr& e) { return dynamic_cast<const dxf::LWPolyline&>(*e); }

/// (min x, min y, max x, max y) of the stored vertices.
std::array<double, 4> stored_box(const EntityPtr& e) {
    // The box starts inside out, so the first vertex replaces all four values. Bulges and the
    // extrusion are not considered: these are raw stored coordinates, which the -Z test relies on.
    std::array<double, 4> box{1e300, 1e300, -1e300, -1e300};
    for (const dxf::LwVertex& v : pline(e).vertices()) {
        box[0] = std::min(box[0], v.x);
        box[1] = std::min(box[1], v.y);
        box[2] = std::max(box[2], v.x);
        box[3] = std::max(box[3], v.y);
    }
    return box;
}

// The corners run from (x, y) along the width first, so vertex 0 is the stored lower left and
// vertex 1 the lower right. Extra attributes such as a layer or an extrusion go in through
// `attribs`.
EntityPtr rectangle(dxf::BlockLayout& ms, double x, double y, double w, double h, const dxf::DxfAttribs& attribs = {}) {
    return dxf::add_lwpolyline(ms, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, "xy", true, attribs);
}

} // namespace

TEST(PropertiesPanel, NothingSelectedDisablesEveryEdit) {
    PanelWindow win(drawing_with_layers());
    win.select({});
    PropertiesPanel& p = win.panel();
    EXPECT_EQ(p._prop_title->text(), QStringLiteral("選択なし"));
    for (QLabel* label : {p._prop_type, p._prop_color, p._prop_geom}) EXPECT_EQ(label->text(), QStringLiteral("-"));
    EXPECT_FALSE(p._prop_layer_combo->isEnabled());
    EXPECT_FALSE(p._prop_lw->isEnabled());
    // The lineweight list is emptied as well as disabled, whereas the disabled layer list keeps
    // its names.
    EXPECT_EQ(p._prop_lw->count(), 0);
    EXPECT_FALSE(p._prop_size_btn->isEnabled());
    for (QPushButton* b : p._prop_buttons) EXPECT_FALSE(b->isEnabled());
    // The layer choice lists the table's names, sorted.
    QStringList names;
    for (int i = 0; i < p._prop_layer_combo->count(); ++i) names << p._prop_layer_combo->itemText(i);
    EXPECT_EQ(names, (QStringList{"0", "A", "B", "WALL"}));
}

TEST(PropertiesPanel, ThreeLinesOnOneLayerInOneColour) {
    PanelWindow win(drawing_with_layers());
    std::vector<EntityPtr> lines;
    for (int i = 0; i < 3; ++i) {
        lines.push_back(line_on(win.ms(), {0, i * 10.0, 0}, {50, i * 10.0, 0}, "WALL"));
        lines.back()->set("color", std::int64_t{1});
    }
    // Takes the path through show_selection_visuals() instead of win.select(), so this test also
    // proves that showing a selection refills the panel.
    win->context()->selected_entities = lines;
    win->show_selection_visuals();
    PropertiesPanel& p = win.panel();
    EXPECT_EQ(p._prop_title->text(), QStringLiteral("選択: 3個"));
    EXPECT_EQ(p._prop_type->text(), QStringLiteral("線"));
    EXPECT_EQ(p._prop_layer_combo->currentText(), QStringLiteral("WALL"));
    EXPECT_EQ(p._prop_color->text(), QStringLiteral("ACI 1"));
    // With more than one entity the geometry line gives a count, not a length, and the size fields
    // stay off.
    EXPECT_EQ(p._prop_geom->text(), QStringLiteral("3個 選択中"));
    EXPECT_FALSE(p._prop_w_edit->isEnabled());
    EXPECT_FALSE(p._prop_size_btn->isEnabled());
    for (QPushButton* b : p._prop_buttons) EXPECT_TRUE(b->isEnabled());
    // No lineweight stored: ByLayer, labelled with the layer's own (default) weight.
    EXPECT_EQ(win.chosen_lineweight(), -1);
    EXPECT_EQ(p._prop_lw->currentText(), QStringLiteral("ByLayer (既定)"));
}

TEST(PropertiesPanel, TypesAreListedUpToFourThenCounted) {
    PanelWindow win(drawing_with_layers());
    // One entity of each of five types; the cases further down pick from this list by index.
    std::vector<EntityPtr> all = {line_on(win.ms(), {0, 0, 0}, {3, 4, 0}), dxf::add_circle(win.ms(), {0, 0, 0}, 2.5),
                                  dxf::add_arc(win.ms(), {0, 0, 0}, 5, 10, 100),
                                  dxf::add_text(win.ms(), "壁", {{"insert", dxf::Vec3{0, 0, 0}}}),
                                  dxf::add_lwpolyline(win.ms(), {{0, 0}, {1, 0}, {1, 1}}, "xy")};
    win.select({all.begin(), all.begin() + 4});
    // The order is neither that of the selection nor that of the labels; it matches the DXF names
    // ARC, CIRCLE, LINE, TEXT. The fifth type, the polyline, takes the list over its limit of four
    // and leaves only the count.
    EXPECT_EQ(win.panel()._prop_type->text(), QStringLiteral("円弧, 円, 線, 文字"));
    win.select(all);
    EXPECT_EQ(win.panel()._prop_type->text(), QStringLiteral("5種類"));
    EXPECT_EQ(win.panel()._prop_geom->text(), QStringLiteral("5個 選択中"));

    struct Case {
        std::size_t index;
        const char* geometry;
    };
    // Each entity alone shows its own measure. The line from (0, 0) to (3, 4) has length 5, and
    // the arc gives its radius with its start and end angles.
    for (const Case& c : {Case{0, "長さ 5.0"}, Case{1, "半径 2.5"}, Case{2, "半径 5.0 / 10–100°"}, Case{3, "文字"},
                          Case{4, "頂点 3"}}) {
        win.select({all[c.index]});
        EXPECT_EQ(win.panel()._prop_geom->text(), QString::fromUtf8(c.geometry));
    }
}

// Calls summarize_selection() with just a document and entities, so the naming of types is checked
// without a window.
TEST(PropertiesSummary, TypesAreNamedAsEveryMessageNamesThem) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    dxf::BlockLayout& ms = doc->modelspace();
    const EntityPtr leader = dxf::create_entity("MULTILEADER");
    ms.add_entity(leader);
    EXPECT_EQ(pelmio::summarize_selection(*doc, {leader}).types, QStringLiteral("引出線"));
    // TEXT and MTEXT are both 文字: one kind in the list.
    const std::vector<EntityPtr> texts = {dxf::add_text(ms, "壁", {{"insert", dxf::Vec3{0, 0, 0}}}),
                                          dxf::add_mtext(ms, "床", {{"insert", dxf::Vec3{0, 0, 0}}})};
    EXPECT_EQ(pelmio::summarize_selection(*doc, texts).types, QStringLiteral("文字"));
}

TEST(PropertiesPanel, MixedLineweightsShowNoChoiceAndOneChoiceSetsAllInOneStep) {
    PanelWindow win(drawing_with_layers());
    const EntityPtr a = line_on(win.ms(), {0, 0, 0}, {10, 0, 0});
    const EntityPtr b = line_on(win.ms(), {0, 5, 0}, {10, 5, 0});
    a->set("lineweight", std::int64_t{25});
    b->set("lineweight", std::int64_t{35});
    win.select({a, b});
    // Index -1 is what lets the combo box show its placeholder text, here the word for several
    // values.
    EXPECT_EQ(win.panel()._prop_lw->currentIndex(), -1);
    EXPECT_EQ(win.panel()._prop_lw->placeholderText(), QStringLiteral("*複数*"));
    const std::size_t before = win.undo_depth();
    win.choose_lineweight(50);
    EXPECT_EQ(stored_lineweight(a), 50);
    EXPECT_EQ(stored_lineweight(b), 50);
    // Two entities changed, but one step: the single undo below must bring both back, each to its
    // own earlier weight.
    EXPECT_EQ(win.undo_depth(), before + 1);
    EXPECT_EQ(win.message(), QStringLiteral("線幅 → 0.50 mm: 2個"));
    // The panel was refilled from the changed entities.
    EXPECT_EQ(win.chosen_lineweight(), 50);
    EXPECT_TRUE(win.panel()._prop_lw->placeholderText().isEmpty());
    win->undo();
    EXPECT_EQ(stored_lineweight(a), 25);
    EXPECT_EQ(stored_lineweight(b), 35);

    // Selected again after the undo, so the panel is filled from the restored 25 and 35 before the
    // next choice.
    win.select({a, b});
    win.choose_lineweight(-1);
    EXPECT_EQ(win.message(), QStringLiteral("線幅 → ByLayer: 2個"));
    EXPECT_EQ(stored_lineweight(a), -1);
}

TEST(PropertiesPanel, ANonStandardLineweightIsListedInItsPlaceAndChosen) {
    PanelWindow win(drawing_with_layers());
    const EntityPtr line = line_on(win.ms(), {0, 0, 0}, {10, 0, 0}, "WALL");
    line->set("lineweight", std::int64_t{33});
    // Layer is a thin wrapper over the table entry, so setting the weight on a temporary changes
    // the drawing. With 70 stored, the ByLayer row must name 0.70 mm instead of the default.
    dxf::Layer(win.doc().layers().find("WALL")).set_lineweight(70);
    win.select({line});
    const std::vector<int> rows = win.lineweight_rows();
    // Stops the test here if the list is too short, since the rows are indexed next.
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], -1);
    EXPECT_EQ(rows[1], -3);
    EXPECT_EQ(win.panel()._prop_lw->itemText(0), QStringLiteral("ByLayer (0.70 mm)"));
    // 33 is no standard weight, so it gets a row of its own, sorted in between its neighbours 30
    // and 35.
    const auto at = std::find(rows.begin(), rows.end(), 33);
    ASSERT_NE(at, rows.end());
    EXPECT_EQ(*(at - 1), 30);
    EXPECT_EQ(*(at + 1), 35);
    EXPECT_EQ(win.chosen_lineweight(), 33);
    // ByLayer and default, the 24 standard weights, and the added 33: 27 rows.
    EXPECT_EQ(rows.size(), 2u + 24u + 1u);
    // ByBlock has no row: nothing is chosen, and it is not called mixed.
    line->set("lineweight", std::int64_t{-2});
    // Changing the entity does not refill the panel by itself, hence the second selection.
    win.select({line});
    EXPECT_EQ(win.panel()._prop_lw->currentIndex(), -1);
    EXPECT_TRUE(win.panel()._prop_lw->placeholderText().isEmpty());
}

TEST(PropertiesPanel, ALayerClickedInTheLayerPanelHasNoByLayerRowAndItsLineweightChanges) {
    PanelWindow win(drawing_with_layers());
    line_on(win.ms(), {0, 0, 0}, {10, 0, 0}, "WALL");
    win->layer_panel().layer_panel_show();
    win->layer_panel().on_layer_clicked(QStringLiteral("WALL"));
    // The panel holds the name of the layer it shows here, and a lineweight choice then goes to
    // that layer instead of to entities.
    EXPECT_EQ(win.panel()._prop_layer_mode, QStringLiteral("WALL"));
    // The first -1 is the ByLayer value searched for, the second is Qt's "not found": a layer
    // cannot take its weight from itself.
    EXPECT_EQ(win.panel()._prop_lw->findData(-1), -1);
    // A layer added without a weight reads as -3, the default, and the undo at the end must lead
    // back to the same value.
    EXPECT_EQ(win.chosen_lineweight(), -3);
    const std::size_t before = win.undo_depth();
    win.choose_lineweight(50);
    EXPECT_EQ(dxf::Layer(win.doc().layers().find("WALL")).lineweight(), 50);
    EXPECT_EQ(win.undo_depth(), before + 1);
    EXPECT_EQ(win.message(), QStringLiteral("レイヤ 'WALL' の線幅 → 0.50 mm"));
    // The layer is shown again with its new weight.
    EXPECT_EQ(win.panel()._prop_layer_mode, QStringLiteral("WALL"));
    EXPECT_EQ(win.chosen_lineweight(), 50);
    win->undo();
    EXPECT_EQ(dxf::Layer(win.doc().layers().find("WALL")).lineweight(), -3);
}

TEST(PropertiesPanel, TheLayerChoiceMovesTheSelectionInOneStep) {
    PanelWindow win(drawing_with_layers());
    const EntityPtr a = line_on(win.ms(), {0, 0, 0}, {10, 0, 0}, "A");
    const EntityPtr b = line_on(win.ms(), {0, 5, 0}, {10, 5, 0}, "WALL");
    win.select({a, b});
    EXPECT_EQ(win.panel()._prop_layer_combo->currentIndex(), -1) << "several layers: no choice";
    const std::size_t before = win.undo_depth();
    // The slot takes a row, not a name, so the row is looked up in the sorted list first.
    win->properties().on_prop_layer_changed(win.panel()._prop_layer_combo->findText("B"));
    EXPECT_EQ(a->layer(), "B");
    EXPECT_EQ(b->layer(), "B");
    EXPECT_EQ(win.undo_depth(), before + 1);
    EXPECT_EQ(win.message(), QStringLiteral("レイヤ移動: 2個 → B"));
    EXPECT_EQ(win.panel()._prop_layer_combo->currentText(), QStringLiteral("B"));
    win->undo();
    // One undo puts each line back on its own former layer, though both had been moved to the same
    // one.
    EXPECT_EQ(a->layer(), "A");
    EXPECT_EQ(b->layer(), "WALL");
    // No selection, or a row that is not there: nothing happens.
    win.select({});
    // Row 0 exists, so only the empty selection can stop this call; in the next one the selection
    // is there and row 99 is past the end of the four layers.
    win->properties().on_prop_layer_changed(0);
    win.select({a});
    win->properties().on_prop_layer_changed(99);
    // The undo above took the move off the stack, so the depth is back at its start and must stay
    // there after both ignored calls.
    EXPECT_EQ(win.undo_depth(), before);
}

TEST(PropertiesPanel, TheWheelStepsTheLineweightButNeverTheLayer) {
    PanelWindow win(drawing_with_layers());
    const EntityPtr line = line_on(win.ms(), {0, 0, 0}, {10, 0, 0}, "A");
    line->set("lineweight", std::int64_t{25});
    win.select({line});
    // One notch downwards (-120 is the usual angle delta of a notch), sent straight to the widget
    // at its centre. sendEvent() delivers it at once, so the effect can be checked on the next
    // line.
    const auto wheel = [](QWidget* target) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    };
    wheel(win.panel()._prop_layer_combo);
    EXPECT_EQ(line->layer(), "A");
    wheel(win.panel()._prop_lw);
    // A notch moves to the next row, 25 to 30. The second notch reaches 35 only if the first left
    // the panel on 30.
    EXPECT_EQ(stored_lineweight(line), 30);
    wheel(win.panel()._prop_lw);
    EXPECT_EQ(stored_lineweight(line), 35);
    // Each notch on the lineweight is an undo step of its own; the one over the layer list left
    // none.
    EXPECT_EQ(win.undo_depth(), 2u);
}

TEST(PropertiesSize, TheLowerLeftCornerStaysAndTypedSizesAreRead) {
    PanelWindow win(drawing_with_layers());
    const EntityPtr rect = rectangle(win.ms(), 200, 300, 1000, 500);
    win.select({rect});
    ASSERT_TRUE(win.panel()._prop_size_btn->isEnabled());
    EXPECT_EQ(win.panel()._prop_w_edit->text(), QStringLiteral("1000"));
    EXPECT_EQ(win.panel()._prop_h_edit->text(), QStringLiteral("500"));

    struct Case {
        const char* width;
        const char* height;
        std::array<double, 4> box;
    };
    // The cases build on one another, as the rectangle is never reset. "1820/2" is worked out to
    // 910, so the right edge is 200 + 910 = 1110, and the null height leaves 500 in its field. The
    // last case reads a thousands comma and full-width digits: 200 + 1820 = 2020 and 300 + 250 =
    // 550.
    for (const Case& c : {Case{"2000", "500", {200, 300, 2200, 800}}, Case{"1820/2", nullptr, {200, 300, 1110, 800}},
                          Case{"1,820", "２５０", {200, 300, 2020, 550}}}) {
        win.apply_size(QString::fromUtf8(c.width), c.height ? QString::fromUtf8(c.height) : QString());
        const std::array<double, 4> box = stored_box(rect);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(box[i], c.box[i], 1e-9) << c.width << " " << i;
    }
    EXPECT_EQ(win.message(), QStringLiteral("サイズ適用: 幅 1820 × 高さ 250 (左下角は固定・Ctrl+Zで戻せます)"));
    EXPECT_EQ(win.undo_depth(), 3u);
    // One undo takes back only the last case, so the right edge returns to the 1110 of the second.
    win->undo();
    EXPECT_NEAR(stored_box(rect)[2], 1110, 1e-9);
}

TEST(PropertiesSize, BadSizesAreRefusedAndChangeNothing) {
    PanelWindow win(drawing_with_layers());
    const EntityPtr rect = rectangle(win.ms(), 200, 300, 1000, 500);
    win.select({rect});
    struct Case {
        const char* width;
        const char* message;
    };
    // A null message means that only the common prefix is checked, not the wording. The height
    // passed with each is the rectangle's own 500, so the width alone causes the refusal.
    for (const Case& c : {Case{"0", "サイズ適用: 幅/高さは正の値で入力してください"},
                          Case{"-5", "サイズ適用: 幅/高さは正の値で入力してください"},
                          Case{"abc", nullptr}, Case{"1e12", "サイズ適用: 幅/高さは数値で入力してください"}}) {
        win.apply_size(QString::fromUtf8(c.width), QStringLiteral("500"));
        if (c.message) { EXPECT_EQ(win.message(), QString::fromUtf8(c.message)) << c.width; }
        else EXPECT_TRUE(win.message().startsWith(QStringLiteral("サイズ適用: "))) << c.width;
        // Exact comparison is right here: a refused size must not write the vertices at all, not
        // even with nearly equal values.
        EXPECT_EQ(stored_box(rect), (std::array<double, 4>{200, 300, 1200, 800})) << c.width;
    }
    EXPECT_EQ(win.undo_depth(), 0u);
}

TEST(PropertiesSize, AFlatAxisKeepsItsPlace) {
    PanelWindow win(drawing_with_layers());
    // All three points have x = 50, so the width is 0 and there is nothing to scale along x.
    const EntityPtr vertical = dxf::add_lwpolyline(win.ms(), {{50, 0}, {50, 100}, {50, 300}}, "xy");
    win.select({vertical});
    EXPECT_EQ(win.panel()._prop_w_edit->text(), QStringLiteral("0"));
    // A typed width cannot stretch a flat axis; the height still applies.
    win.apply_size(QStringLiteral("400"), QStringLiteral("600"));
    EXPECT_EQ(stored_box(vertical), (std::array<double, 4>{50, 0, 50, 600}));
    // Left as filled, the flat width is no refusal.
    win.select({vertical});
    // The null width leaves the filled "0" in its field. The same 0 is refused for a rectangle
    // that has a width; here it must not block the height.
    win.apply_size(QString(), QStringLiteral("900"));
    EXPECT_EQ(stored_box(vertical), (std::array<double, 4>{50, 0, 50, 900}));
}

// Resizing has to hold the corner the user sees, not the smallest stored x. Holding the stored
// -1200 would give -1200 … 800, which is world x -800 … 1200, and the visible left edge would jump
// from 200. So the stored right edge, -200, is the one that stays.
TEST(PropertiesSize, AMinusZRectangleKeepsItsWorldLowerLeftCorner) {
    PanelWindow win(drawing_with_layers());
    // Under −Z the stored x is the world's −x: world x runs 200 … 1200.
    const EntityPtr rect =
        rectangle(win.ms(), -1200, 300, 1000, 500, {{"extrusion", dxf::Vec3{0, 0, -1}}});
    win.select({rect});
    win.apply_size(QStringLiteral("2000"), QString());
    // World x 200 … 2200: stored −2200 … −200.
    EXPECT_EQ(stored_box(rect), (std::array<double, 4>{-2200, 300, -200, 800}));
}

TEST(PropertiesSize, AnUntouchedFieldKeepsItsExactExtent) {
    PanelWindow win(drawing_with_layers());
    const EntityPtr rect = rectangle(win.ms(), 0, 0, 1820.125, 910);
    win.select({rect});
    // The field shows two decimals, fewer than the width has. Reading the text back would shrink
    // the polyline to 1820.12; the exact comparison below catches this, as 1820.125 has an exact
    // binary value.
    EXPECT_EQ(win.panel()._prop_w_edit->text(), QStringLiteral("1820.12"));
    win.apply_size(QString(), QStringLiteral("455"));
    EXPECT_EQ(stored_box(rect), (std::array<double, 4>{0, 0, 1820.125, 455}));
}

TEST(PropertiesSize, APolylineThatCannotTakeTheNewPointsIsReportedNotCalledDone) {
    PanelWindow win(drawing_with_layers());
    // A vertex read from a damaged file: its bulge is no number.
    const EntityPtr bad = rectangle(win.ms(), 0, 0, 100, 50);
    auto& pl = dynamic_cast<dxf::LWPolyline&>(*bad);
    // The vertices are copied, changed and set back as a whole. The corner positions stay good, so
    // the panel can still measure the box and the failure comes only when the size is applied.
    std::vector<dxf::LwVertex> vertices = pl.vertices();
    vertices[1].bulge = std::numeric_limits<double>::quiet_NaN();
    pl.set_vertices(vertices);
    win.select({bad});
    win.apply_size(QStringLiteral("200"), QString());
    // This prefix differs from the one used for refused input: the size itself was valid, but
    // applying it failed.
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("サイズ適用エラー: "))) << win.message().toStdString();
    // The failure must leave neither a stretched vertex nor an undo step behind.
    EXPECT_NEAR(stored_box(bad)[2], 100, 1e-12);
    EXPECT_EQ(win.undo_depth(), 0u);
}

TEST(PropertiesLayout, EveryFieldLiesInsideTheDockAtEachWidth) {
    // a layer name wider than the dock, and a polyline, so that the size fields are filled
    const QString long_layer = QStringLiteral("A-ANNO-DIMS-EXTERIOR-ELEVATION-NORTH-SIDE-2F");
    std::shared_ptr<dxf::Document> doc = drawing_with_layers();
    doc->layers().add(long_layer.toStdString());
    PanelWindow win(doc);
    // Wide enough for the 600 px dock of the last case.
    win->resize(1400, 900);
    auto* dock = win->findChild<QDockWidget*>(QStringLiteral("PropertiesDock"));
    ASSERT_TRUE(dock);
    // Brings the dock to the front in case it shares a tab group, as fields on a covered tab would
    // fail the visibility check below.
    dock->raise();
    win.select({rectangle(win.ms(), 0, 0, 1820.125, 910, {{"layer", long_layer.toStdString()}})});
    auto* scroll = qobject_cast<QScrollArea*>(dock->widget());
    ASSERT_TRUE(scroll);
    PropertiesPanel& p = win.panel();
    auto* size_button = dynamic_cast<ElidingButton*>(p._prop_size_btn);
    ASSERT_TRUE(size_button);

    struct Case {
        int dock_width;  // asked for; the narrowest is held at the docks' own minimum
        bool folded;     // the four buttons in two rows
    };
    for (const Case& c : {Case{100, true}, Case{205, true}, Case{600, false}}) {
        win->resizeDocks({dock}, {c.dock_width}, Qt::Horizontal);
        // A new dock width can set off further layout events, so several rounds are run before
        // anything is measured.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        const QWidget* viewport = scroll->viewport();
        // Gives the real width beside the requested one, since the dock may refuse to become as
        // narrow as asked.
        const std::string at = "dock " + std::to_string(dock->width()) + " px, asked " + std::to_string(c.dock_width);
        EXPECT_LE(p.width(), viewport->width()) << at;
        std::vector<QWidget*> fields = {p._prop_title, p._prop_type,   p._prop_layer_combo, p._prop_color,
                                        p._prop_lw,    p._prop_geom,   p._prop_w_edit,      p._prop_h_edit,
                                        size_button};
        fields.insert(fields.end(), p._prop_buttons.begin(), p._prop_buttons.end());
        for (QWidget* field : fields) {
            ASSERT_TRUE(field->isVisible()) << at;
            // The field's rectangle in viewport coordinates. QRect::right() is left + width - 1,
            // so the last column allowed is the viewport width minus 1.
            const QRect shown(field->mapTo(viewport, QPoint(0, 0)), field->size());
            EXPECT_GE(shown.left(), 0) << at << " " << field->metaObject()->className();
            EXPECT_LE(shown.right(), viewport->width() - 1) << at << " " << field->metaObject()->className();
        }
        // the four buttons keep their texts whole, side by side or two by two
        std::set<int> rows;
        for (QPushButton* b : p._prop_buttons) {
            EXPECT_GE(b->width(), b->sizeHint().width()) << at << " " << b->text().toStdString();
            // Buttons in one row share their y, so the number of distinct values is the number of
            // rows.
            rows.insert(b->y());
        }
        EXPECT_EQ(rows.size(), c.folded ? 2u : 1u) << at;
        EXPECT_EQ(size_button->text(), QStringLiteral("⇲ サイズ適用 (左下角を固定)"));
        // text() keeps the full label at every width, while shown_text() is what is painted. The
        // two may differ only at the narrow widths, where the label is cut short.
        EXPECT_EQ(size_button->shown_text() == size_button->text(), !c.folded) << at;
    }
    EXPECT_EQ(p._prop_layer_combo->currentText(), long_layer);
    // a combo box narrower than its entries still opens its list as wide as the longest
    win->resizeDocks({dock}, {100}, Qt::Horizontal);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    QComboBox* layers = p._prop_layer_combo;
    // A precondition for the popup check: if the box were as wide as the long name, a list opened
    // at the box's width would pass too.
    ASSERT_LT(layers->width(), layers->fontMetrics().horizontalAdvance(long_layer));
    layers->showPopup();
    EXPECT_GE(layers->view()->viewport()->width(), layers->view()->sizeHintForColumn(0));
    layers->hidePopup();
}

// Checks the layout that folds the panel's buttons, alone and with round numbers. The parts and
// the layout belong to `holder` and go with it.
TEST(FoldingRowLayout, OneRowWhileItFitsThenEqualColumns) {
    QWidget holder;
    auto* row = new FoldingRowLayout(&holder);
    // Margins and spacing are fixed because the style's defaults would change the numbers below.
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    std::vector<QWidget*> parts;
    for (int i = 0; i < 4; ++i) {
        parts.push_back(new QWidget(&holder));
        parts.back()->setMinimumSize(50, 20);
        row->addWidget(parts.back());
    }
    // Shown before any measuring, since the layout leaves hidden parts out.
    holder.show();
    struct Case {
        int width;
        int columns;
        int height;
    };
    // four of 50 with 6 px between make 218; two columns need 106
    for (const Case& c : {Case{400, 4, 20}, Case{218, 4, 20}, Case{217, 2, 46}, Case{106, 2, 46}, Case{105, 1, 98},
                          Case{10, 1, 98}}) {
        EXPECT_EQ(row->columns_for(c.width), c.columns) << c.width;
        EXPECT_EQ(row->heightForWidth(c.width), c.height) << c.width;
    }
    row->setGeometry(QRect(0, 0, 217, 46));
    // Two columns share 217 - 6 = 211, which rounds down to 105 each. The second starts at 105 + 6
    // = 111, and the second row at 20 + 6 = 26.
    EXPECT_EQ(parts[1]->geometry(), QRect(111, 0, 105, 20));
    EXPECT_EQ(parts[2]->geometry(), QRect(0, 26, 105, 20));
    // a hidden part takes no room: three fit where four did not
    parts[3]->hide();
    // Three parts need 3 × 50 + 2 × 6 = 162, which fits into 217 on one row.
    EXPECT_EQ(row->columns_for(217), 3);
    // The minimum is the size of one part, not of a whole row, so the layout does not keep its
    // dock from getting narrow.
    EXPECT_EQ(row->minimumSize(), QSize(50, 20));
}

TEST(PropertiesCorpus, ANonStandardWeightOfARealFileIsListed) {
    PELMIO_REQUIRE_CORPUS();
    std::shared_ptr<dxf::Document> doc(dxf::read_file(test::corpus_file("dxf/valid_lineweights.dxf")).release());
    PanelWindow win(doc);
    std::vector<EntityPtr> lines;
    EntityPtr ten;
    for (const EntityPtr& e : win.ms()) {
        if (e->dxftype() != "LINE") continue;
        lines.push_back(e);
        if (stored_lineweight(e) == 10) ten = e;
    }
    // Without a line of weight 10 in the file the rest would select a null entity, so the test
    // stops here.
    ASSERT_TRUE(ten);
    win.select({ten});
    EXPECT_EQ(win.chosen_lineweight(), 10);
    EXPECT_EQ(win.panel()._prop_lw->currentText(), QStringLiteral("0.10 mm"));
    win.select(lines);
    EXPECT_EQ(win.panel()._prop_lw->currentIndex(), -1);
    // The same weight did get a row while its line was selected alone.
    EXPECT_EQ(win.panel()._prop_lw->findData(10), -1) << "a mixed selection adds no value of its own";
    EXPECT_EQ(win.panel()._prop_title->text(), QStringLiteral("選択: %1個").arg(lines.size()));
}

TEST(PropertiesCorpus, ColoursOfARealFile) {
    PELMIO_REQUIRE_CORPUS();
    std::shared_ptr<dxf::Document> doc(dxf::read_file(test::corpus_file("dxf/colors.dxf")).release());
    PanelWindow win(doc);
    std::vector<EntityPtr> all(win.ms().begin(), win.ms().end());
    win.select(all);
    // Again in the order of the DXF type names, with TEXT and MTEXT sharing one label; four kinds
    // are still listed by name.
    EXPECT_EQ(win.panel()._prop_type->text(), QStringLiteral("円, ブロック, ポリライン, 文字"));
    EXPECT_EQ(win.panel()._prop_color->text(), QStringLiteral("*複数*"));
    EXPECT_EQ(win.panel()._prop_layer_combo->currentIndex(), -1);
    std::vector<QString> circles;
    for (const EntityPtr& e : all) {
        // Only the circles on layer BLUE, taken in the order of the modelspace, which the expected
        // list of colours depends on.
        if (e->dxftype() != "CIRCLE" || e->layer() != "BLUE") continue;
        win.select({e});
        circles.push_back(win.panel()._prop_color->text());
        EXPECT_EQ(win.panel()._prop_layer_combo->currentText(), QStringLiteral("BLUE"));
    }
    // All three lie on the same layer, so the texts differ only by the colour of each circle: from
    // the layer, its own index 30, and from the block.
    EXPECT_EQ(circles, (std::vector<QString>{"BYLAYER", "ACI 30", "BYBLOCK"}));
}
