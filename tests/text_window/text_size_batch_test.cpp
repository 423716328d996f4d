// The batch text-size change on a window: its statistics, the three ways of
// giving the height, the scopes, the locked-layer gate and the one undo step.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "app/command_table/command_table.h"
#include "app/dimensions/dimension_settings_controller.h"
#include "app/support/number_fields.h"
#include "app/text/text_size_batch_controller.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "tools_support.h"

using namespace tools_test;
using pelmio::TextSizeBatchController;
using pelmio::TextSizeBatchDialog;
using pelmio::TextSizeParams;
using pelmio::dxf::EntityPtr;
namespace dxf = pelmio::dxf;

namespace {

// Writes straight into model space and so leaves no undo step; the tests can therefore expect an
// empty undo stack before the first change. Texts without an x all lie at the origin.
EntityPtr tsb_text(ToolWindow& t, double h, const std::string& layer = "0", double x = 0.0) {
    return dxf::add_text(t.doc().modelspace(), "階段", {{"height", h}, {"layer", layer}, {"insert", dxf::Vec3{x, 0, 0}}});
}

/// A linear dimension; `rendered` gives it a picture whose text is `dimtxt` high.
EntityPtr tsb_dim(ToolWindow& t, double dimtxt, bool rendered) {
    // The height is set as an override of this one dimension, so dimensions with different heights
    // can share a style.
    dxf::DimOptions options;
    options.override["dimtxt"] = dimtxt;
    dxf::DimStyleOverride ovr = dxf::add_linear_dim(t.doc().modelspace(), {0, 500, 0}, {0, 0, 0}, {1000, 0, 0}, 0.0, options);
    // Only a rendered dimension has a picture with a text in it. The other branch just stores the
    // override, leaving dimtxt as the sole source of a height.
    if (rendered)
        dxf::render(ovr);
    else
        ovr.commit();
    return ovr.dimension();
}

// For entities that have a height only: the optional is read unchecked, and a dimension with
// dimtxt 0 gives none.
double tsb_height(const EntityPtr& e) { return *TextSizeBatchController::text_height_of(e); }

// Parameters for a fixed height with dimensions included. The scope keeps its default, and tests
// change single fields of the result for the other modes.
TextSizeParams tsb_fixed(double height) {
    TextSizeParams p;
    p.mode = QStringLiteral("fixed");
    p.height = height;
    p.include_dims = true;
    return p;
}

} // namespace

TEST(TextSizeBatch, EntryIsBuiltAndAnswersTheTypedCommands) {
    ToolWindow t;
    EXPECT_TRUE(t->commands().built(pelmio::CommandId::batch_text_size));
    EXPECT_TRUE(pelmio::not_built_reason(pelmio::CommandId::batch_text_size).isEmpty());
}

TEST(TextSizeBatch, ReadsTheHeightOfEachKind) {
    ToolWindow t;
    const EntityPtr text = tsb_text(t, 3.5);
    const EntityPtr mtext = dxf::add_mtext(t.doc().modelspace(), "床", {{"char_height", 4.0}});
    const EntityPtr drawn = tsb_dim(t, 2.5, true);
    const EntityPtr bare = tsb_dim(t, 2.0, false);
    // A second override on the same dimension adds dimscale and keeps dimtxt, so the height to be
    // read is 2.0 × 100 = 200.
    dxf::DimStyleOverride scaled(bare);
    scaled.set("dimscale", 100.0);
    scaled.commit();
    // A dimtxt of 0 counts as no height at all, not as a height of zero. That keeps it out of the
    // statistics and out of a change by factor.
    const EntityPtr zero = tsb_dim(t, 0.0, false);
    const EntityPtr line = dxf::add_line(t.doc().modelspace(), {0, 0, 0}, {1, 1, 0});
    EXPECT_EQ(TextSizeBatchController::text_height_of(text), 3.5);
    EXPECT_EQ(TextSizeBatchController::text_height_of(mtext), 4.0);
    EXPECT_EQ(TextSizeBatchController::text_height_of(drawn), 2.5);
    EXPECT_EQ(TextSizeBatchController::text_height_of(bare), 200.0);  // dimtxt × dimscale without a picture
    EXPECT_FALSE(TextSizeBatchController::text_height_of(zero));
    EXPECT_FALSE(TextSizeBatchController::text_height_of(line));
    EXPECT_FALSE(TextSizeBatchController::text_height_of(nullptr));
}

TEST(TextSizeBatch, DialogShowsTheHeightsAndPrefersPaperWithAKnownScale) {
    ToolWindow t;
    // With an even number of texts the median is the upper of the two middle values: for 2, 3, 5
    // and 8 it is 5, not 4.
    for (double h : {2.0, 3.0, 5.0, 8.0}) tsb_text(t, h);
    t->dimension_settings().store_drawing_scale(QStringLiteral("1:100"));
    int shown = 0;
    pelmio::answer_dialogs<TextSizeBatchDialog>(*t.w, [&](TextSizeBatchDialog& d) {
        // The checks in this answer run only if the dialog opens. Counting the openings keeps the
        // test from passing when it never does.
        ++shown;
        EXPECT_EQ(d.info_label->text(), QStringLiteral("図面内の文字: TEXT 4 / MTEXT 0 / 寸法値 0\n"
                                                       "現在の高さ: 最小 2 / 中央値 5 / 最大 8 mm"
                                                       "（用紙換算 中央値 0.05 mm・縮尺 1:100）"));
        EXPECT_TRUE(d.mode_paper->isChecked());
        EXPECT_TRUE(d.scope_all->isChecked());
        // Choices with nothing behind them are switched off: nothing is selected here, and the
        // drawing has no dimensions.
        EXPECT_FALSE(d.scope_selected->isEnabled());
        EXPECT_FALSE(d.include_dims->isEnabled());
        EXPECT_EQ(d.fixed_field->value(), 5.0);
        EXPECT_EQ(d.paper_field->toolTip(), QStringLiteral("縮尺 1:100 → 用紙 2.5 mm は実寸 250 mm"));
        EXPECT_EQ(d.result_label->text(), QStringLiteral("→ 文字を 250 mm (実寸) に（用紙 2.5 mm × 100）"));
        // The result line follows the chosen mode. By factor it is worked out from the median, 5 ×
        // 2 = 10.
        d.mode_factor->setChecked(true);
        d.factor_field->setValue(2.0);
        EXPECT_EQ(d.result_label->text(), QStringLiteral("→ 文字を 2 倍に（中央値 5 → 10 mm）"));
        // The parameters come from the mode that is checked at the end, so the paper mode is
        // chosen again before accepting: 2.5 mm × 100 = 250.
        d.mode_paper->setChecked(true);
        EXPECT_EQ(d.params().height, 250.0);
        return int(QDialog::Accepted);
    });
    t->text_size_batch().batch_text_size();
    ASSERT_EQ(shown, 1);
    for (const EntityPtr& e : t.all("TEXT")) EXPECT_EQ(tsb_height(e), 250.0);
    EXPECT_EQ(t.message(), QStringLiteral("文字サイズの一括変更: 4 件を変更しました (Ctrl+Z で戻せます)"));
    // One undo takes every height back.
    t->undo();
    std::vector<double> back;
    for (const EntityPtr& e : t.all("TEXT")) back.push_back(tsb_height(e));
    EXPECT_EQ(back, (std::vector<double>{2.0, 3.0, 5.0, 8.0}));
    // An empty stack after one undo shows that the four heights were changed in a single step.
    EXPECT_EQ(t->context()->cmd_history.undo_stack().size(), 0u);
}

// The inferred scale is of paper to real millimetres: in a metre drawing
// 2.5 paper mm at 1:100 are 0.25 drawing units, not 250.
TEST(TextSizeBatch, PaperHeightIsInTheDrawingsOwnUnit) {
    ToolWindow t;
    // In DXF the value 6 of $INSUNITS means metres.
    t.doc().header().set("$INSUNITS", std::int64_t{6});
    // No scale is stored in this test, so the 1:100 expected below has to be inferred from what
    // the drawing contains.
    dxf::add_line(t.doc().modelspace(), {0, 0, 0}, {60, 80, 0});
    for (double x : {0.0, 10.0, 20.0}) tsb_text(t, 0.25, "0", x);
    // The entities were added to the document directly, so the scene is brought up to date before
    // the dialog looks at the drawing.
    t->scene().refresh();
    pelmio::answer_dialogs<TextSizeBatchDialog>(*t.w, [&](TextSizeBatchDialog& d) {
        EXPECT_TRUE(d.info_label->text().endsWith(
            QStringLiteral("現在の高さ: 最小 0.25 / 中央値 0.25 / 最大 0.25 m（用紙換算 中央値 2.50 mm・縮尺 1:100）")))
            << d.info_label->text().toStdString();
        EXPECT_TRUE(d.mode_paper->isChecked());
        EXPECT_EQ(d.mode_fixed->text(), QStringLiteral("高さを指定 (実寸 m)"));
        EXPECT_EQ(d.mode_paper->toolTip(), QStringLiteral("縮尺 1:100 → 用紙 2.5 mm は実寸 0.25 m"));
        d.paper_field->setValue(3.5);
        // 3.5 mm on paper at 1:100 are 350 mm in reality, which is 0.35 in a drawing measured in
        // metres.
        EXPECT_DOUBLE_EQ(d.params().height, 0.35);
        EXPECT_EQ(d.result_label->text(), QStringLiteral("→ 文字を 0.35 m (実寸) に（用紙 3.5 mm × 100）"));
        return int(QDialog::Accepted);
    });
    t->text_size_batch().batch_text_size();
    for (const EntityPtr& e : t.all("TEXT")) EXPECT_DOUBLE_EQ(tsb_height(e), 0.35);
}

TEST(TextSizeBatch, WithoutAScaleThePaperChoiceIsOffAndNothingKnownShowsADash) {
    ToolWindow t;
    // One dimension without a height: the drawing has something to change, so the dialog opens,
    // but there is nothing to take a minimum, median or maximum from.
    tsb_dim(t, 0.0, false);
    pelmio::answer_dialogs<TextSizeBatchDialog>(*t.w, [&](TextSizeBatchDialog& d) {
        EXPECT_TRUE(d.info_label->text().endsWith(QStringLiteral("現在の高さ: —")));
        EXPECT_FALSE(d.mode_paper->isEnabled());
        EXPECT_TRUE(d.mode_fixed->isChecked());
        // Without a median to start from, the fixed height begins at 2.5.
        EXPECT_EQ(d.fixed_field->value(), 2.5);
        EXPECT_EQ(d.mode_paper->toolTip(), QStringLiteral("図面縮尺が未設定 (表示→図面縮尺設定 で入れると使えます)"));
        EXPECT_TRUE(d.include_dims->isChecked());
        return int(QDialog::Rejected);
    });
    t->text_size_batch().batch_text_size();
    EXPECT_EQ(t->context()->cmd_history.undo_stack().size(), 0u);
}

TEST(TextSizeBatch, FactorSkipsWhatHasNoHeightAndFixedSetsIt) {
    ToolWindow t;
    const EntityPtr bare = tsb_dim(t, 0.0, false);
    const EntityPtr drawn = tsb_dim(t, 2.5, true);
    const EntityPtr same = tsb_text(t, 5.0);
    // The height of 0.0 is a filler, since the factor mode does not use it.
    TextSizeParams factor = tsb_fixed(0.0);
    factor.mode = QStringLiteral("factor");
    factor.factor = 2.0;
    // Two are changed, 2.5 to 5 and 5 to 10. The bare dimension has no height to multiply and is
    // passed over.
    EXPECT_EQ(t->text_size_batch().apply_text_size(factor), 2);
    EXPECT_FALSE(TextSizeBatchController::text_height_of(bare));
    EXPECT_EQ(tsb_height(drawn), 5.0);
    EXPECT_EQ(tsb_height(same), 10.0);
    EXPECT_EQ(t->context()->cmd_history.top()->description(), "文字サイズ一括変更 (2)");
    // A text already at the height is not counted; the bare dimension takes it.
    EXPECT_EQ(t->text_size_batch().apply_text_size(tsb_fixed(10.0)), 2);
    // The rendered dimension went from 5 to 10 and the bare one from no height to 10, which makes
    // the two counted. The text was at 10 already.
    EXPECT_EQ(tsb_height(bare), 10.0);
    // Applying the same height again finds nothing that differs, so the count is 0.
    EXPECT_EQ(t->text_size_batch().apply_text_size(tsb_fixed(10.0)), 0);
    TextSizeParams without_dims = tsb_fixed(7.0);
    without_dims.include_dims = false;
    EXPECT_EQ(t->text_size_batch().apply_text_size(without_dims), 1);
    // With dimensions left out only the text goes to 7; the rendered dimension keeps its 10.
    EXPECT_EQ(tsb_height(drawn), 10.0);
}

TEST(TextSizeBatch, ScopeIsTheSelectionOrOneLayerAsWritten) {
    ToolWindow t;
    // Only "A" gets a row in the layer table. The name "a" exists solely on its text, and the
    // dialog must still offer it as a layer of its own.
    dxf::Layer(t.doc().layers().add("A"));
    const EntityPtr upper = tsb_text(t, 2.0, "A");
    const EntityPtr lower = tsb_text(t, 2.0, "a");
    const EntityPtr other = tsb_text(t, 2.0, "0");
    t->context()->selected_entities = {other};
    pelmio::answer_dialogs<TextSizeBatchDialog>(*t.w, [&](TextSizeBatchDialog& d) {
        QStringList offered;
        for (int i = 0; i < d.layer_combo->count(); ++i) offered << d.layer_combo->itemText(i);
        EXPECT_EQ(offered, (QStringList{"0", "A", "a"}));
        // An existing selection makes the selected scope the one the dialog starts with.
        EXPECT_TRUE(d.scope_selected->isChecked());
        EXPECT_EQ(d.scope_selected->text(), QStringLiteral("選択中の図形 (1)"));
        return int(QDialog::Rejected);
    });
    t->text_size_batch().batch_text_size();

    TextSizeParams layer = tsb_fixed(9.0);
    layer.scope = QStringLiteral("layer");
    layer.layer = QStringLiteral("A");
    // The layer name is compared with its case: "A" takes one text, and the one on "a" keeps its
    // height.
    EXPECT_EQ(t->text_size_batch().apply_text_size(layer), 1);
    EXPECT_EQ(tsb_height(upper), 9.0);
    EXPECT_EQ(tsb_height(lower), 2.0);
    TextSizeParams selected = tsb_fixed(4.0);
    selected.scope = QStringLiteral("selected");
    EXPECT_EQ(t->text_size_batch().apply_text_size(selected), 1);
    EXPECT_EQ(tsb_height(other), 4.0);
    EXPECT_EQ(tsb_height(lower), 2.0);
}

TEST(TextSizeBatch, LockedTextsAreLeftAndTheGateSaysWhy) {
    ToolWindow t;
    dxf::Layer(t.doc().layers().add("LOCKED")).lock();
    tsb_text(t, 2.0, "LOCKED");
    tsb_text(t, 3.0, "LOCKED");
    // Nothing can be changed, and no empty step may be left on the undo stack either.
    EXPECT_EQ(t->text_size_batch().apply_text_size(tsb_fixed(5.0)), 0);
    EXPECT_EQ(t->context()->cmd_history.undo_stack().size(), 0u);

    pelmio::answer_dialogs<TextSizeBatchDialog>(*t.w, [](TextSizeBatchDialog&) { return int(QDialog::Accepted); });
    t->text_size_batch().batch_text_size();
    // Events still waiting are handled first, so the message read next is the final one.
    QApplication::processEvents();
    EXPECT_TRUE(t.message().contains(QStringLiteral("ロック"))) << t.message().toStdString();
    // The reason must stay visible: the message that nothing needed changing would hide the fact
    // that the texts are locked.
    EXPECT_FALSE(t.message().contains(QStringLiteral("変更する文字がありませんでした"))) << t.message().toStdString();
    for (const EntityPtr& e : t.all("TEXT")) EXPECT_NE(tsb_height(e), 5.0);

    // One unlocked text among them changes alone.
    const EntityPtr free_text = tsb_text(t, 1.0, "0");
    EXPECT_EQ(t->text_size_batch().apply_text_size(tsb_fixed(5.0)), 1);
    EXPECT_EQ(tsb_height(free_text), 5.0);
}

TEST(TextSizeBatch, NothingToChangeIsSaidOnlyWhenNothingWasBuilt) {
    ToolWindow t;
    tsb_text(t, 2.5);
    pelmio::answer_dialogs<TextSizeBatchDialog>(*t.w, [](TextSizeBatchDialog& d) {
        d.mode_fixed->setChecked(true);
        // The height is the one the text already has, so no change is built although the text is
        // free to be edited. This is the case the general message is meant for.
        d.fixed_field->setValue(2.5);
        return int(QDialog::Accepted);
    });
    t->text_size_batch().batch_text_size();
    EXPECT_EQ(t.message(), QStringLiteral("文字サイズの一括変更: 変更する文字がありませんでした"));
}

TEST(TextSizeBatch, PaperLayoutChangesOnlyModelTextsAndSaysSo) {
    ToolWindow t;
    const EntityPtr model_text = tsb_text(t, 2.0);
    std::string layout;
    // Model space is among the layout names, so a paper layout is any other name; when there are
    // several, the last one is used.
    for (const std::string& name : t.doc().layouts().names())
        if (name != "Model") layout = name;
    ASSERT_FALSE(layout.empty());
    // Both texts start at the same height, so only the space they lie in can explain why one
    // changes and the other does not.
    const EntityPtr paper_text = dxf::add_text(t.doc().layouts().get(layout)->space(), "表題", {{"height", 2.0}});
    t->context()->active_layout = layout;
    pelmio::answer_dialogs<TextSizeBatchDialog>(*t.w, [&](TextSizeBatchDialog& d) {
        EXPECT_TRUE(d.note_label);
        // EXPECT_TRUE does not stop the test, and an ASSERT cannot be used in a function that
        // returns a value. The pointer is therefore checked again before it is read.
        if (d.note_label) {
            EXPECT_EQ(d.note_label->text(),
                      QStringLiteral("対象はモデル空間の文字です。表示中の紙空間レイアウト「%1」の文字は変わりません。")
                          .arg(QString::fromStdString(layout)));
        }
        d.mode_fixed->setChecked(true);
        d.fixed_field->setValue(6.0);
        return int(QDialog::Accepted);
    });
    t->text_size_batch().batch_text_size();
    EXPECT_EQ(tsb_height(model_text), 6.0);
    EXPECT_EQ(tsb_height(paper_text), 2.0);
    EXPECT_EQ(t.message(), QStringLiteral("文字サイズの一括変更 (モデル空間の文字・表示中の紙空間は変わりません): 1 件を変更しました (Ctrl+Z で戻せます)"));
}

TEST(TextSizeBatch, WithoutDrawingOrTextsABoxSaysWhy) {
    {
        ToolWindow t(false);
        t->text_size_batch().batch_text_size();
        ASSERT_EQ(t.boxes.seen.size(), 1u);
        EXPECT_EQ(t.boxes.seen[0].title, QStringLiteral("文字サイズの一括変更"));
        EXPECT_EQ(t.boxes.seen[0].text, QStringLiteral("図面を開いてから実行してください。"));
    }
    // A new window starts with no boxes seen, so the count of one belongs to this part alone.
    ToolWindow t;
    // The line makes the drawing non-empty; what is missing is a text, and a box appears in place
    // of the dialog.
    dxf::add_line(t.doc().modelspace(), {0, 0, 0}, {1, 1, 0});
    t->text_size_batch().batch_text_size();
    ASSERT_EQ(t.boxes.seen.size(), 1u);
    EXPECT_EQ(t.boxes.seen[0].text, QStringLiteral("図面に文字 (TEXT / MTEXT / 寸法値) がありません。\n"
                                                   "ブロックの中の文字は対象外です (選択 → 右クリック → 分解 で対象になります)。"));
}
