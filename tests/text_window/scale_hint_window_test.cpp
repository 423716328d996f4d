// The drawing scale hint on a window: the set scale first, else the one the
// drawing's texts suggest, cached until the drawing changes; the unit of
// metre and inch drawings; the symbol panel and the centre lines follow it.
#include <gtest/gtest.h>

#include "app/dimensions/dimension_settings_controller.h"
#include "app/docks/docks_controller.h"
#include "app/symbols/symbol_library_panel.h"
#include "app/window/scene_controller.h"
#include <QLabel>
#include "core/commands/add_commands.h"
#include "dxf/entities/factories.h"
#include "tests/modules/geom/dim_autosize/dim_fixtures.h"
#include "tools_support.h"

using namespace tools_test;
namespace dxf = pelmio::dxf;

namespace {

/// A plan 30,000 across with three dimension values `h` high.
void shw_plan(ToolWindow& t, double h) {
    pelmio::test::add_extent(t.doc().modelspace(), 30000.0);
    for (int i = 0; i < 3; ++i) pelmio::test::add_dim(t.doc().modelspace(), i * 2000.0, h);
    t->scene().refresh();
}

/// Adds a line through the history, an edit of the drawing.
void shw_edit(ToolWindow& t) {
    t->run_tool_command(std::make_shared<pelmio::AddEntityDirectCommand>(
        &t.doc(), "add_line", pelmio::RecipeArgs{dxf::Vec3{0, 0, 0}, dxf::Vec3{10, 10, 0}}, pelmio::RecipeKeywords{}));
}

} // namespace

TEST(ScaleHintWindow, SetScaleFirstThenTheTextsThenNone) {
    ToolWindow t;
    pelmio::DimensionSettingsController& dims = t->dimension_settings();
    EXPECT_FALSE(dims.symbol_scale_hint());
    shw_plan(t, 250.0);
    const auto inferred = dims.inferred_scale_denominator();
    ASSERT_TRUE(inferred);
    EXPECT_EQ(inferred->reason, "図面の寸法値 (高さ 250) から 1/100 と推定");
    EXPECT_EQ(dims.symbol_scale_hint(), 100.0);
    // The centre lines overshoot by the same scale.
    EXPECT_EQ(t->tool_host().scale_denominator(), 100.0);
    dims.store_drawing_scale(QStringLiteral("1:50"));
    EXPECT_EQ(dims.symbol_scale_hint(), 50.0);
    // A drawing the user put on paper is not inferred.
    dims.store_drawing_scale(QStringLiteral("1:1"));
    t->context()->coord_basis = "paper";
    t->context()->coord_basis_doc = t->context()->doc();
    EXPECT_FALSE(dims.inferred_scale_denominator());
    EXPECT_FALSE(dims.symbol_scale_hint());
}

TEST(ScaleHintWindow, CachesAreKeptUntilAnEdit) {
    ToolWindow t;
    shw_plan(t, 250.0);
    t.doc().header().set("$INSUNITS", std::int64_t{6});
    pelmio::DimensionSettingsController& dims = t->dimension_settings();
    ASSERT_TRUE(dims.inferred_scale_denominator());
    ASSERT_TRUE(dims.symbol_drawing_unit());
    EXPECT_EQ(dims.symbol_drawing_unit()->mm, 1.0);  // 250-high texts overrule the metre header
    // Without an edit a planted answer is what comes back.
    dims.inferred_scale_cache()->result = pelmio::scale_hint::InferredScale{777.0, "planted"};
    dims.drawing_unit_cache()->result = pelmio::scale_hint::DrawingUnit{42.0, "x", 6, {}};
    EXPECT_EQ(dims.symbol_scale_hint(), 777.0);
    EXPECT_EQ(dims.symbol_drawing_unit()->mm, 42.0);
    shw_edit(t);
    EXPECT_EQ(dims.symbol_scale_hint(), 100.0);
    EXPECT_EQ(dims.symbol_drawing_unit()->mm, 1.0);
    // Undo is an edit too.
    dims.inferred_scale_cache()->result = pelmio::scale_hint::InferredScale{777.0, "planted"};
    t->undo();
    EXPECT_EQ(dims.symbol_scale_hint(), 100.0);
}

TEST(ScaleHintWindow, UnitOnlyForTheTableCodes) {
    ToolWindow t;
    pelmio::DimensionSettingsController& dims = t->dimension_settings();
    for (const char* word : {"居間", "台所", "寝室"}) pelmio::test::add_text(t.doc().modelspace(), word, 0.25);
    pelmio::test::add_extent(t.doc().modelspace(), 100.0);
    t->scene().refresh();
    t.doc().header().set("$INSUNITS", std::int64_t{6});
    ASSERT_TRUE(dims.symbol_drawing_unit());
    EXPECT_EQ(dims.symbol_drawing_unit()->label, "m");
    EXPECT_EQ(dims.inferred_scale_denominator()->reason, "図面の文字 (高さ 0.25 m) から 1/100 と推定");
    for (std::int64_t code : {0, 4, 3}) {
        t.doc().header().set("$INSUNITS", code);
        EXPECT_FALSE(dims.symbol_drawing_unit()) << code;
    }
    t.doc().header().set_raw("$INSUNITS", dxf::Tags{{70, std::string("x")}});
    EXPECT_FALSE(dims.symbol_drawing_unit());
}

TEST(ScaleHintWindow, SymbolPanelFollowsTheHint) {
    ToolWindow t;
    pelmio::SymbolLibraryPanel* panel = t->docks().symbol_panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->select_symbol(QStringLiteral("EL_OUT1")));
    t->scene().render_and_show();
    EXPECT_EQ(panel->scale_field()->value(), 1.0);
    EXPECT_TRUE(panel->size_info()->text().contains(QStringLiteral("縮尺未設定：表示→図面縮尺設定で確定してください")));
    shw_plan(t, 250.0);
    t->scene().render_and_show();
    EXPECT_EQ(panel->scale_field()->value(), 100.0);
    EXPECT_TRUE(panel->size_info()->text().contains(QStringLiteral("（1:100）"))) << panel->size_info()->text().toStdString();
}

// A background open hands over the sizes it inferred: they serve the drawing
// as it was opened, and an edit has them inferred again from the drawing.
TEST(ScaleHintWindow, SizesTheOpenInferredServeUntilAnEdit) {
    ToolWindow t;
    shw_plan(t, 250.0);
    pelmio::DimensionSettingsController& dims = t->dimension_settings();
    const std::optional<pelmio::dim_autosize::DimSizeHint> own = dims.dim_size_hint_from_drawing();
    ASSERT_TRUE(own);
    dims.dim_autosize_cache().reset();
    // A hint the drawing would never give tells whose it is.
    dims.take_opened_dim_size_hint(pelmio::dim_autosize::DimSizeHint{12.5, 6.25, "text"});
    const std::optional<pelmio::dim_autosize::DimSizeHint> taken = dims.dim_size_hint_from_drawing();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->text_height, 12.5);
    EXPECT_EQ(taken->source, "text");
    // "None found" is an answer too.
    dims.take_opened_dim_size_hint(std::nullopt);
    EXPECT_FALSE(dims.dim_size_hint_from_drawing());
    shw_edit(t);
    const std::optional<pelmio::dim_autosize::DimSizeHint> again = dims.dim_size_hint_from_drawing();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text_height, own->text_height);
    EXPECT_EQ(again->source, own->source);
}
