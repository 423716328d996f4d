// Colour, linetype and transparency edits of the selection and of layers:
// each dialog only reads, OK makes one undo step, and no change makes none.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QSlider>
#include <QSpinBox>

#include "app/support/number_fields.h"
#include "app/styles/hatch_opacity_preview.h"
#include "app/styles/style_dialogs.h"
#include "app/styles/style_edits_controller.h"
#include "app/styles/transparency_dialog.h"
#include "dxf/document/loader.h"
#include "dxf/entities/colors.h"
#include "dxf/named/table_rows.h"
#include "picking_support.h"
#include "tests/corpus_dir.h"

using namespace pelmio;
using picking_test::line_on;
using picking_test::PickWindow;

namespace {

// Adds three things to the pick window: an answer for the dialogs a command opens, a way to set
// the selection without picking, and the undo stack's length. With them a test can run a whole
// command and count the steps it left behind.
struct StylePickWindow : PickWindow {
    using PickWindow::PickWindow;
    // The edit runs instead of the dialog's exec(), on the real dialog the command built, so
    // expectations inside it see the opening values. The result code goes back to the command as
    // if a button had been pressed. A second call replaces the first, because the fake host holds
    // a single dialog answer.
    template <class D>
    void answer(std::function<void(D&)> edit, int result = QDialog::Accepted) {
        pelmio::answer_dialogs<D>(*w, [edit, result](D& dialog) {
            edit(dialog);
            return result;
        });
    }
    void select(std::vector<EntityPtr> entities) const { w->context()->selected_entities = std::move(entities); }
    std::size_t undo_depth() const { return w->context()->cmd_history.undo_stack().size(); }
};

// Gives nothing both when the attribute is absent and when it holds another type, so a comparison
// with a number fails in the test instead of throwing.
std::optional<std::int64_t> stored_int(const EntityPtr& e, const char* name) {
    const auto v = e->get(name);
    const auto* i = v ? std::get_if<std::int64_t>(&*v) : nullptr;
    return i ? std::optional<std::int64_t>(*i) : std::nullopt;
}

// The reference points into the dialog's own rows, so use it only while the dialog lives. A
// missing layer throws, which ends the test at once.
TransparencyDialog::LayerRow& row_named(TransparencyDialog& d, const std::string& name) {
    for (auto& r : d.layer_rows) {
        if (r.name == name) return r;
    }
    throw std::runtime_error("no row " + name);
}

} // namespace

// The plain line is selected first and the dialog opens with its values: number 256 and the box
// unticked, although the second line has a true colour. Accepting in that state must still strip
// the second line's true colour, or it would go on hiding the new number 3.
TEST(ColorEdit, OkWithoutTrueColourStripsTheSelectionsTrueColoursInOneStep) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    const EntityPtr plain = line_on(doc->modelspace(), {0, 0, 0}, {10, 0, 0});
    const EntityPtr coloured = line_on(doc->modelspace(), {0, 10, 0}, {10, 10, 0});
    coloured->set("true_color", std::int64_t{0x123456});
    coloured->set("color", std::int64_t{2});
    StylePickWindow win(doc);
    win.select({plain, coloured});
    win.answer<ColorEditDialog>([](ColorEditDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("色の編集"));
        EXPECT_EQ(d.aci_spin->value(), 256);
        EXPECT_FALSE(d.true_color_check->isChecked());
        EXPECT_EQ(d.chosen, QColor(Qt::white));
        d.aci_spin->setValue(3);
    });
    win->style_edits().edit_color();
    EXPECT_EQ(stored_int(plain, "color"), 3);
    EXPECT_EQ(stored_int(coloured, "color"), 3);
    EXPECT_FALSE(coloured->has("true_color"));
    EXPECT_EQ(win.message(), QStringLiteral("色変更完了: 2個のエンティティ"));
    // Two entities changed and an attribute was removed, yet one step holds it all, so the single
    // undo below must bring everything back.
    EXPECT_EQ(win.undo_depth(), 1u);
    win->undo();
    EXPECT_EQ(stored_int(coloured, "true_color"), 0x123456);
    EXPECT_EQ(stored_int(coloured, "color"), 2);
    // This also holds when the attribute is absent, since an empty optional differs from 3.
    EXPECT_NE(stored_int(plain, "color"), 3);
}

// 0x00FF80 splits into red 0, green 255 and blue 128, which is the colour the dialog must open
// with and hand to the picker.
TEST(ColorEdit, TrueColourAndTheSpecialNumbersAreKept) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    const EntityPtr e = line_on(doc->modelspace(), {0, 0, 0}, {10, 0, 0});
    e->set("true_color", std::int64_t{0x00FF80});
    ColorEditDialog d(e);
    EXPECT_TRUE(d.true_color_check->isChecked());
    EXPECT_EQ(d.chosen, QColor(0, 0xFF, 0x80));
    // The hook stands in for the colour picker: it gets the current colour and returns the chosen
    // one, or nothing for Cancel.
    d.color_hook = [](const QColor& start) {
        EXPECT_EQ(start, QColor(0, 0xFF, 0x80));
        return std::optional<QColor>(QColor(1, 2, 3));
    };
    d._pick_color();
    // In DXF 0 means ByBlock and 256 ByLayer. Neither may drop the true colour, which is packed
    // from (1, 2, 3) as 0x010203.
    for (int aci : {0, 256}) {
        d.aci_spin->setValue(aci);
        EXPECT_EQ(d.get_result(), (std::pair<int, std::optional<std::int64_t>>{aci, 0x010203}));
    }
    // A cancelled picker must leave the earlier choice in place.
    d.color_hook = [](const QColor&) { return std::optional<QColor>(); };
    d._pick_color();
    EXPECT_EQ(d.chosen, QColor(1, 2, 3));
    d.true_color_check->setChecked(false);
    // The box alone decides: the second part is empty although `chosen` still holds a colour.
    EXPECT_EQ(d.get_result().second, std::nullopt);
}

// Answering for QDialog itself catches any dialog the command would run other than a message box,
// so the flag stays false only if none was opened.
TEST(ColorEdit, NothingSelectedAsksForASelection) {
    StylePickWindow win;
    bool shown = false;
    win.answer<QDialog>([&shown](QDialog&) { shown = true; });
    win->style_edits().edit_color();
    EXPECT_FALSE(shown);
    EXPECT_EQ(win.message(), QStringLiteral("先にエンティティを選択してください"));
}

TEST(ColorEdit, RealTrueColoursOfTheCorpusAreStripped) {
    PELMIO_REQUIRE_CORPUS();
    std::shared_ptr<dxf::Document> doc(dxf::read_file(test::corpus_file("dxf/colors.dxf")).release());
    std::vector<EntityPtr> coloured;
    for (const EntityPtr& e : doc->modelspace()) {
        if (e->has("true_color")) coloured.push_back(e);
    }
    // With an empty list the loops below would pass without checking anything.
    ASSERT_FALSE(coloured.empty());
    StylePickWindow win(doc);
    win.select(coloured);
    win.answer<ColorEditDialog>([](ColorEditDialog& d) {
        EXPECT_TRUE(d.true_color_check->isChecked());
        d.true_color_check->setChecked(false);
        d.aci_spin->setValue(1);
    });
    win->style_edits().edit_color();
    for (const EntityPtr& e : coloured) EXPECT_FALSE(e->has("true_color"));
    EXPECT_EQ(win.message(), QStringLiteral("色変更完了: %1個のエンティティ").arg(coloured.size()));
    win->undo();
    for (const EntityPtr& e : coloured) EXPECT_TRUE(e->has("true_color"));
}

// With no entities selected the command works on the current layer. A layer cannot defer to
// itself, so ByLayer is not offered, and the scale controls are disabled.
TEST(Linetype, LayerTargetOffersNoByLayerRowsAndRefusesThem) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    doc->layers().add("WALL");
    StylePickWindow win(doc);
    win->context()->current_layer = "WALL";
    win.answer<LinetypeDialog>([](LinetypeDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("線種の設定"));
        EXPECT_EQ(d.linetype_combo->itemData(0).toString(), QStringLiteral("Continuous"));
        EXPECT_EQ(d.linetype_combo->findData(QStringLiteral("BYLAYER")), -1);
        EXPECT_FALSE(d.scale_spin->isEnabled());
        EXPECT_FALSE(d.scale_check->isEnabled());
        d.linetype_combo->setCurrentIndex(d.linetype_combo->findData(QStringLiteral("PELMIO_DOTTED")));
    });
    win->style_edits().edit_linetype();
    const auto stored = win.doc().layers().get("WALL")->get("linetype");
    ASSERT_TRUE(stored);
    EXPECT_EQ(std::get<std::string>(*stored), "PELMIO_DOTTED");
    // The linetype was not in the new drawing's table; applying it added the definition. The undo
    // below must take out both the definition and the layer's attribute.
    EXPECT_TRUE(win.doc().linetypes().has("PELMIO_DOTTED"));
    EXPECT_EQ(win.message(), QStringLiteral("線種を設定しました: PELMIO_DOTTED | Ctrl+Z: 戻す"));

    // These calls go round the dialog, so the refusal has to come from apply_linetype itself. The
    // depth of 1 shows that a refused call records no step.
    EXPECT_FALSE(win->style_edits().apply_linetype("BYLAYER", std::nullopt, std::nullopt, std::string("WALL")));
    EXPECT_FALSE(win->style_edits().apply_linetype("NO_SUCH", std::nullopt, std::nullopt, std::string("WALL")));
    EXPECT_EQ(win.undo_depth(), 1u);
    win->undo();
    EXPECT_FALSE(win.doc().linetypes().has("PELMIO_DOTTED"));
    EXPECT_FALSE(win.doc().layers().get("WALL")->has("linetype"));
}

// The dialog opens with the first entity's scale, 2.5. Changing the scale ticks the box by itself,
// and the ticked box is what sends 4.0 to both lines.
TEST(Linetype, EntitiesGetLinetypeAndScaleOnlyWhenTheBoxIsTicked) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    const EntityPtr a = line_on(doc->modelspace(), {0, 0, 0}, {10, 0, 0});
    const EntityPtr b = line_on(doc->modelspace(), {0, 10, 0}, {10, 10, 0});
    a->set("ltscale", 2.5);
    StylePickWindow win(doc);
    win.select({a, b});
    win.answer<LinetypeDialog>([](LinetypeDialog& d) {
        EXPECT_EQ(d.linetype_combo->currentData().toString(), QStringLiteral("BYLAYER"));
        EXPECT_DOUBLE_EQ(d.scale_spin->value(), 2.5);
        EXPECT_FALSE(d.scale_check->isChecked());
        d.scale_spin->setValue(4.0);
        EXPECT_TRUE(d.scale_check->isChecked());
        d.linetype_combo->setCurrentIndex(d.linetype_combo->findData(QStringLiteral("PELMIO_DASHED")));
    });
    win->style_edits().edit_linetype();
    for (const EntityPtr& e : {a, b}) {
        EXPECT_EQ(std::get<std::string>(*e->get("linetype")), "PELMIO_DASHED");
        EXPECT_DOUBLE_EQ(std::get<double>(*e->get("ltscale")), 4.0);
    }
    win->undo();
    // Line b had neither attribute, so undo must remove them, not write defaults in their place.
    EXPECT_FALSE(b->has("linetype"));
    EXPECT_FALSE(b->has("ltscale"));
    EXPECT_DOUBLE_EQ(std::get<double>(*a->get("ltscale")), 2.5);
    EXPECT_FALSE(win.doc().linetypes().has("PELMIO_DASHED"));

    win.select({a, b});
    win.answer<LinetypeDialog>([](LinetypeDialog& d) {
        // The order matters: setting 9.0 ticks the box, so it has to be unticked afterwards. The
        // 9.0 is then ignored, and line a keeps 2.5 while b still has no scale.
        d.scale_spin->setValue(9.0);
        d.scale_check->setChecked(false);
        d.linetype_combo->setCurrentIndex(d.linetype_combo->findData(QStringLiteral("BYBLOCK")));
    });
    win->style_edits().edit_linetype();
    EXPECT_EQ(std::get<std::string>(*b->get("linetype")), "BYBLOCK");
    EXPECT_DOUBLE_EQ(std::get<double>(*a->get("ltscale")), 2.5);
    EXPECT_FALSE(b->has("ltscale"));
}

TEST(Linetype, ApplyRefusesDeadEntitiesOtherDrawingsAndBadScales) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    const EntityPtr a = line_on(doc->modelspace(), {0, 0, 0}, {10, 0, 0});
    auto other = dxf::new_document();
    const EntityPtr stranger = line_on(other->modelspace(), {0, 0, 0}, {1, 0, 0});
    StylePickWindow win(doc);
    EXPECT_FALSE(win->style_edits().apply_linetype("PELMIO_DASHED", std::nullopt, std::vector<EntityPtr>{}));
    // One entity from another drawing refuses the whole list, even though line a is valid.
    EXPECT_FALSE(win->style_edits().apply_linetype("PELMIO_DASHED", std::nullopt, std::vector<EntityPtr>{a, stranger}));
    // NaN needs its own case because every ordered comparison with it is false, so a plain "not
    // above zero" test written as `scale <= 0` would let it through.
    for (double bad : {0.0, -1.0, std::nan("")})
        EXPECT_FALSE(win->style_edits().apply_linetype("PELMIO_DASHED", bad, std::vector<EntityPtr>{a})) << bad;
    EXPECT_EQ(win.undo_depth(), 0u);
    // The name is matched without regard to case: the lower-case spelling finds the linetype
    // PELMIO_DASHED.
    EXPECT_TRUE(win->style_edits().apply_linetype("pelmio_dashed", 1.5, std::vector<EntityPtr>{a}));
    EXPECT_TRUE(win.doc().linetypes().has("PELMIO_DASHED"));
    EXPECT_DOUBLE_EQ(std::get<double>(*a->get("ltscale")), 1.5);
}

// Both lines take their transparency from the layer, so moving the layer's slider from 20 to 40
// moves the entity slider too and the preview drops to 1 - 0.4 = 0.6. That movement must not count
// as an edit of the entities, or OK would write the value onto them.
TEST(Transparency, AFollowedLayersSliderChangesOnlyTheLayer) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    doc->layers().add("GLASS");
    dxf::Layer(doc->layers().get("GLASS")).set_transparency(0.2);
    const EntityPtr e = line_on(doc->modelspace(), {0, 0, 0}, {10, 0, 0}, "GLASS");
    const EntityPtr f = line_on(doc->modelspace(), {0, 5, 0}, {10, 5, 0}, "GLASS");
    StylePickWindow win(doc);
    win.select({e, f});
    win.answer<TransparencyDialog>([](TransparencyDialog& d) {
        EXPECT_EQ(d.entity_slider->value(), 20);
        EXPECT_TRUE(d.source_label->text().endsWith(QStringLiteral("（レイヤに従う）")));
        row_named(d, "GLASS").slider->setValue(40);
        EXPECT_EQ(d.entity_slider->value(), 40);
        EXPECT_EQ(static_cast<int>(d.entity_field->value()), 40);
        EXPECT_FALSE(d.entity_transparency_changed());
        EXPECT_NEAR(d.preview->opacity, 0.6, 1e-9);
    });
    win->style_edits().edit_transparency();
    // DXF keeps transparency in one byte, in steps of 1/255, hence the tolerance.
    EXPECT_NEAR(dxf::Layer(win.doc().layers().get("GLASS")).transparency(), 0.4, 0.01);
    EXPECT_FALSE(e->has("transparency"));
    // Two entities are selected, but the count is 1 because only the layer changed.
    EXPECT_EQ(win.message(), QStringLiteral("透過度変更完了: 1個のエンティティ"));
    EXPECT_EQ(win.undo_depth(), 1u);
}

// Setting the field gives the entity its own value of 30, which cuts the link to the layer: the
// later 60 goes to the layer's row and its result alone.
TEST(Transparency, OnceTheEntityFieldIsTouchedTheLayerNoLongerMovesIt) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    doc->layers().add("GLASS");
    const EntityPtr e = line_on(doc->modelspace(), {0, 0, 0}, {10, 0, 0}, "GLASS");
    TransparencyDialog d(*doc, e);
    d.entity_field->setValue(30);
    EXPECT_TRUE(d.entity_transparency_changed());
    EXPECT_TRUE(d.source_label->text().endsWith(QStringLiteral("（個別に設定）")));
    row_named(d, "GLASS").slider->setValue(60);
    EXPECT_EQ(d.entity_slider->value(), 30);
    EXPECT_DOUBLE_EQ(d.get_entity_transparency(), 0.3);
    EXPECT_EQ(d.get_layer_transparencies(), (std::map<std::string, double>{{"GLASS", 0.6}}));
    // Sliders and fields stop at 90 %.
    d.entity_field->setValue(120);
    EXPECT_EQ(d.entity_slider->value(), 90);
    // Field and slider of a row move together, and the limit holds whichever is set.
    row_named(d, "GLASS").field->setValue(95);
    EXPECT_EQ(row_named(d, "GLASS").slider->value(), 90);
}

// The empty edit still returns Accepted, so this is OK without a change, not Cancel.
TEST(Transparency, NoChangeMakesNoUndoStep) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    const EntityPtr e = line_on(doc->modelspace(), {0, 0, 0}, {10, 0, 0});
    StylePickWindow win(doc);
    win.select({e});
    win.answer<TransparencyDialog>([](TransparencyDialog&) {});
    win->style_edits().edit_transparency();
    EXPECT_EQ(win.undo_depth(), 0u);
    EXPECT_FALSE(e->has("transparency"));
}

// The locked line sits between the two free ones, so the check on `free2` also shows that a
// skipped entity does not stop the rest.
TEST(Transparency, CountsOnlyTheEntitiesTheLockGateLeft) {
    std::shared_ptr<dxf::Document> doc = dxf::new_document();
    doc->layers().add("LOCKED");
    dxf::Layer(doc->layers().get("LOCKED")).set_locked(true);
    const EntityPtr free1 = line_on(doc->modelspace(), {0, 0, 0}, {10, 0, 0});
    const EntityPtr free2 = line_on(doc->modelspace(), {0, 5, 0}, {10, 5, 0});
    const EntityPtr locked = line_on(doc->modelspace(), {0, 10, 0}, {10, 10, 0}, "LOCKED");
    StylePickWindow win(doc);
    win.select({free1, locked, free2});
    win.answer<TransparencyDialog>([](TransparencyDialog& d) { d.entity_field->setValue(30); });
    win->style_edits().edit_transparency();
    EXPECT_TRUE(win.message().startsWith(QStringLiteral("透過度変更完了: 2個のエンティティ"))) << win.message().toStdString();
    EXPECT_FALSE(locked->has("transparency"));
    EXPECT_NEAR(*dxf::colors::transparency_to_float(*stored_int(free2, "transparency")), 0.3, 0.01);
}

// set_pattern only starts the timer; the test calls _rebuild itself so that it need not wait for
// it.
TEST(HatchOpacityPreview, FinePatternsShowAMessageAndOpacityAloneKeepsTheImage) {
    HatchOpacityPreview preview;
    EXPECT_GE(preview.minimumWidth(), 280);
    EXPECT_EQ(preview.minimumHeight(), 148);
    EXPECT_EQ(preview.maximumHeight(), 148);
    preview.set_pattern(QStringLiteral("ANSI31"), 0.01, 0.0, QStringLiteral("#ff0000"));
    EXPECT_TRUE(preview.timer.isActive());
    preview._rebuild();
    EXPECT_FALSE(preview.image.has_value());
    EXPECT_EQ(preview.message, QStringLiteral("模様が細かすぎます。スケールを大きくしてください"));

    preview.set_pattern(QStringLiteral("SOLID"), 50.0, 0.0, QStringLiteral("#ff0000"));
    preview._rebuild();
    ASSERT_TRUE(preview.image.has_value());
    EXPECT_TRUE(preview.message.isEmpty());
    EXPECT_EQ(preview.image->size(), QSize(1000, 600));
    // The solid sample is the key's colour in the middle of the image.
    const QColor middle = preview.image->pixelColor(500, 300);
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.green(), 60);
    EXPECT_EQ(middle.alpha(), 255);
    // QImage changes its cache key when its pixels are modified, so an equal key at the end proves
    // that opacity changes did not redraw the sample.
    const qint64 key = preview.image->cacheKey();
    // The same four arguments again must not schedule a rebuild.
    preview.set_pattern(QStringLiteral("SOLID"), 50.0, 0.0, QStringLiteral("#ff0000"));
    EXPECT_FALSE(preview.timer.isActive());
    preview.set_transparency(0);
    EXPECT_DOUBLE_EQ(preview.opacity, 1.0);
    // Values beyond 100 are clamped, otherwise 150 would give an opacity of -0.5.
    preview.set_transparency(150);
    EXPECT_DOUBLE_EQ(preview.opacity, 0.0);
    EXPECT_EQ(preview.image->cacheKey(), key);
}

TEST(Transparency, ARealHatchGivesTheSampleItsPatternAndColour) {
    PELMIO_REQUIRE_CORPUS();
    std::shared_ptr<dxf::Document> doc(dxf::read_file(test::corpus_file("dxf/hatches_1.dxf")).release());
    EntityPtr hatch;
    for (const EntityPtr& e : doc->modelspace()) {
        if (e->dxftype() == "HATCH") {
            hatch = e;
            break;
        }
    }
    ASSERT_TRUE(hatch);
    TransparencyDialog d(*doc, hatch);
    // The lines below dereference the key, which the constructor must already have set from the
    // hatch.
    ASSERT_TRUE(d.preview->key.has_value());
    EXPECT_EQ(d.preview->key->pattern, QStringLiteral("SOLID"));
    EXPECT_TRUE(QColor(d.preview->key->color).isValid());
    // Each layer of the drawing has a row, not just the hatch's own.
    EXPECT_EQ(d.layer_rows.size(), doc->layers().size());
}
