// The horizontal/vertical and aligned dimension tools on a window, the
// automatic sizes and the drawing-scale command.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "app/dimensions/dimension_settings_controller.h"
#include "app/dimensions/dimension_tools.h"
#include "app/dimensions/drawing_scale_dialog.h"
#include "app/window/scene_controller.h"
#include "app/status/status_bar_controller.h"
#include "dxf/dimensions/dim_override.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "tools_support.h"

using namespace tools_test;
using pelmio::dxf::EntityPtr;
namespace dxf = pelmio::dxf;

namespace {

// Drives the dimension tools with simulated clicks and reads back what reached the drawing: text,
// layer, style overrides, status message and undo history. `dimension` picks the mode and makes
// the clicks, `give_extent` fixes the drawing's size beforehand, and `answer_drawing_scale`
// installs a reply before the command that opens the scale dialog. The window's dimension settings
// are shared state that later clicks read, so a test that wants a certain scale or size sets it
// first. The last test works on the dialog alone, without a window.
std::string dim_text(const EntityPtr& dim) { return std::get<std::string>(*dim->get("text")); }

// Reads one variable from the dimension's own style overrides. A missing variable gives NAN, which
// equals nothing, so a comparison fails instead of passing on a default. Integers are widened to
// double; a value of another type makes std::get throw, so ask for numeric variables only.
double override_of(const EntityPtr& dim, const std::string& var) {
    const auto values = dxf::read_dstyle(*dim);
    const auto it = values.find(var);
    if (it == values.end()) return NAN;
    if (const auto* d = std::get_if<double>(&it->second)) return *d;
    return static_cast<double>(std::get<std::int64_t>(it->second));
}

/// Three clicks of a dimension tool.
void dimension(ToolWindow& t, ToolMode mode, QPointF a, QPointF b, QPointF c) {
    // The mode comes first because clicks go to the current tool. The first two points are
    // measured; the third places the dimension line.
    t->set_tool(mode);
    t.click(a.x(), a.y());
    t.click(b.x(), b.y());
    t.click(c.x(), c.y());
}

/// A drawing 30,000 across, so that the sizes come from its extent (200).
void give_extent(ToolWindow& t) {
    // 18,000 by 24,000 is a 3-4-5 triangle, so the diagonal is exactly 30,000.
    dxf::add_line(t.doc().modelspace(), {0, 0, 0}, {18000, 24000, 0});
    t->scene().refresh();
}

} // namespace

// The axis follows the larger coordinate difference: (300, 1200) measures 1,200 vertically, and
// (-2500, 10) measures 2,500 horizontally, without its sign.
TEST(DimLinearTool, ThreeClicksWriteOneDimensionOfTheLargerDifference) {
    struct Case { QPointF p2; double angle; const char* text; };
    // The first case is a tie, 1000 against 1000, and a tie goes to the horizontal.
    for (const Case& c : {Case{{1000, 1000}, 0.0, "1,000.0"}, Case{{300, 1200}, 90.0, "1,200.0"},
                          Case{{-2500, 10}, 0.0, "2,500.0"}}) {
        ToolWindow t;
        // The third click is the same in all cases, so a different angle can only come from the
        // first two points.
        dimension(t, ToolMode::DIM_LINEAR, {0, 0}, c.p2, {5000, -7000});
        const auto dims = t.all("DIMENSION");
        ASSERT_EQ(dims.size(), 1u) << c.text;
        EXPECT_EQ(dim_text(dims[0]), c.text);
        // A horizontal dimension passes whether its angle is stored as 0 or left out, because
        // get_or supplies 0.0.
        EXPECT_DOUBLE_EQ(std::get<double>(dims[0]->get_or("angle", 0.0)), c.angle) << c.text;
        EXPECT_EQ(dims[0]->layer(), "寸法");
        // The finished dimension has used up its clicks; the next click starts a new one.
        EXPECT_EQ(t.points(), 0u);
        EXPECT_EQ(t.message(), QStringLiteral("水平/垂直寸法 作成完了"));
        EXPECT_EQ(t->context()->cmd_history.top()->description(), "Dim_linear_dim");
    }
}

TEST(DimLinearTool, PromptsFollowTheClicks) {
    ToolWindow t;
    t->set_tool(ToolMode::DIM_LINEAR);
    // Prompts round to one decimal: 12.34 shows as 12.3 and -5 as -5.0.
    t.click(12.34, -5);
    EXPECT_EQ(t.message(), QStringLiteral("[寸法 1/3] 第1点確定(12.3,-5.0) → 次に第2点をクリック"));
    t.click(100, 0);
    EXPECT_EQ(t.message(), QStringLiteral("[寸法 2/3] 第2点確定 → 寸法線を表示したい位置をクリック（離すと大きく表示）"));
    // Two points are pending here. Changing the tool drops them, so the next click counts as 1/3
    // again and not as the third.
    t->set_tool(ToolMode::DIM_ALIGNED);
    t.click(1, 2);
    EXPECT_EQ(t.message(), QStringLiteral("[平行寸法 1/3] 第1点確定(1.0,2.0) → 次に第2点をクリック"));
}

TEST(DimLinearTool, ScaleFactorMultipliesTheTextAndIsWrittenAsDimlfac) {
    ToolWindow t;
    // The factor has to be set before the clicks, since the text is made from it: 1500 × 2 =
    // 3,000.0.
    t->dimension_settings().dim_style_settings().scale_factor = 2.0;
    dimension(t, ToolMode::DIM_LINEAR, {0, 0}, {1500, 0}, {700, 400});
    const auto dims = t.all("DIMENSION");
    ASSERT_EQ(dims.size(), 1u);
    EXPECT_EQ(dim_text(dims[0]), "3,000.0");
    EXPECT_DOUBLE_EQ(override_of(dims[0], "dimlfac"), 2.0);
    // One decimal place, in step with the ".0" of the text.
    EXPECT_DOUBLE_EQ(override_of(dims[0], "dimdec"), 1.0);
    // The factor must stand in the drawing's dimension style too, not just in the override on this
    // dimension.
    EXPECT_DOUBLE_EQ(dxf::DimStyle(t.doc(), "NORVANG_DIM").get_double("dimlfac"), 2.0);
}

TEST(DimAlignedTool, ThirdClickBelowGivesANegativeDistance) {
    // The distance carries a sign: a point below a line that runs from left to right is negative,
    // which is how the aligned tool knows the side.
    EXPECT_DOUBLE_EQ(pelmio::point_to_line_dist({500, -300}, {0, 0}, {1000, 0}), -300.0);
    // A line of zero length has no direction, so the result is the plain distance to its point: (3
    // - 1, 4 - 1) gives √13, about 3.61.
    EXPECT_DOUBLE_EQ(pelmio::point_to_line_dist({3, 4}, {1, 1}, {1, 1}), std::hypot(2.0, 3.0));
    ToolWindow t;
    dimension(t, ToolMode::DIM_ALIGNED, {0, 0}, {1000, 0}, {500, -300});
    const auto dims = t.all("DIMENSION");
    ASSERT_EQ(dims.size(), 1u);
    EXPECT_EQ(dim_text(dims[0]), "1,000.0");
    // The negative distance puts the dimension line on the clicked side, at y = -300.
    EXPECT_NEAR(std::get<dxf::Vec3>(*dims[0]->get("defpoint")).y, -300.0, 1e-9);
    EXPECT_EQ(t.message(), QStringLiteral("平行寸法 作成完了"));
}

TEST(DimLinearTool, UndoRemovesTheDimensionAndItsPictureBlock) {
    ToolWindow t;
    dimension(t, ToolMode::DIM_LINEAR, {0, 0}, {1000, 0}, {500, 300});
    const auto dims = t.all("DIMENSION");
    ASSERT_EQ(dims.size(), 1u);
    // The "geometry" value names the block with the drawn picture. It is read now because the
    // dimension is gone after the undo.
    const std::string block = std::get<std::string>(*dims[0]->get("geometry"));
    ASSERT_TRUE(t.doc().blocks().exists(block));
    t->undo();
    EXPECT_TRUE(t.all("DIMENSION").empty());
    // Undo has to take the block along, or the drawing would collect pictures that no dimension
    // uses.
    EXPECT_FALSE(t.doc().blocks().exists(block));
    t->redo();
    EXPECT_EQ(t.all("DIMENSION").size(), 1u);
}

TEST(DimLinearTool, LockedDimensionLayerWritesNothing) {
    ToolWindow t;
    // The layer is made and locked before the tool runs, so the tool meets an existing locked
    // layer.
    dxf::Layer(t.doc().layers().add("寸法")).lock();
    dimension(t, ToolMode::DIM_LINEAR, {0, 0}, {1000, 0}, {500, 300});
    EXPECT_TRUE(t.all("DIMENSION").empty());
    // A refused dimension must not leave an empty undo step either.
    EXPECT_FALSE(t->context()->cmd_history.can_undo());
}

TEST(DimLinearTool, CoincidentPointsAreRefusedInJapanese) {
    for (ToolMode mode : {ToolMode::DIM_LINEAR, ToolMode::DIM_ALIGNED}) {
        ToolWindow t;
        dimension(t, mode, {0, 0}, {1000, 0}, {500, 300});
        // The command of a good dimension is kept, so that the refused one can be shown to leave
        // the very same command on top.
        const pelmio::CommandPtr first = t->context()->cmd_history.top();
        ASSERT_TRUE(first);
        // Both measured points are the same, so there is no length to measure and no direction for
        // an aligned dimension.
        dimension(t, mode, {10, 10}, {10, 10}, {500, 300});
        EXPECT_EQ(t.all("DIMENSION").size(), 1u);
        EXPECT_TRUE(t.message().startsWith(QStringLiteral("寸法線エラー: ")));
        // "must" is the probe for an English error text reaching the user.
        EXPECT_FALSE(t.message().contains(QStringLiteral("must")));
        // The refused clicks are dropped as well; otherwise the next click would continue the
        // failed dimension.
        EXPECT_EQ(t.points(), 0u);
        EXPECT_EQ(t->context()->cmd_history.top(), first);
        EXPECT_EQ(t->context()->cmd_history.undo_stack().size(), 1u);
    }
}

TEST(DimAutoSizes, SecondDimensionTakesTheFirstOnesSize) {
    ToolWindow t;
    pelmio::DimensionSettingsController& dims = t->dimension_settings();
    // A reference, so it shows the sizes as each later dimension resolves them.
    const pelmio::DimStyleSettings& s = dims.dim_style_settings();
    give_extent(t);
    dimension(t, ToolMode::DIM_LINEAR, {0, 0}, {1000, 0}, {500, 300});
    EXPECT_DOUBLE_EQ(s.text_height, 200.0);
    // An extent leaves the source empty; only the label tells where the size came from.
    EXPECT_EQ(s.auto_source, QString());
    EXPECT_EQ(dims.dim_auto_source_label(), QStringLiteral("図面の外形から決めました"));
    // The extent alone would now give 2500; the drawing's own dimension wins.
    dxf::add_line(t.doc().modelspace(), {0, 0, 0}, {300000, 400000, 0});
    t->scene().refresh();
    dimension(t, ToolMode::DIM_LINEAR, {0, 2000}, {1000, 2000}, {500, 2300});
    EXPECT_DOUBLE_EQ(s.text_height, 200.0);
    // The first dimension's 200 is now evidence and outranks the extent.
    EXPECT_EQ(s.auto_source, QStringLiteral("dimension"));
    EXPECT_EQ(dims.dim_auto_source_label(), QStringLiteral("図面の寸法値に合わせました"));
    EXPECT_DOUBLE_EQ(override_of(t.all("DIMENSION").back(), "dimtxt"), 200.0);
}

// A cache entry is keyed by entity counts and the top undo command. Counts alone cannot tell a
// drawing from one where a dimension was undone and another drawn.
TEST(DimAutoSizes, EqualCountsAfterUndoStillMissTheCache) {
    ToolWindow t;
    pelmio::DimensionSettingsController& dims = t->dimension_settings();
    give_extent(t);
    dimension(t, ToolMode::DIM_LINEAR, {0, 0}, {1000, 0}, {500, 300});
    const pelmio::CommandPtr first = t->context()->cmd_history.top();
    // Fills the cache, so that the entry can be changed below.
    dims.dim_size_hint_from_drawing();
    ASSERT_TRUE(dims.dim_autosize_cache());
    const auto counts = dims.dim_autosize_cache()->counts;
    // The same generation hits: the entry is returned as it stands.
    dims.dim_autosize_cache()->hint = pelmio::dim_autosize::DimSizeHint{777, 777, "text"};
    // 777 cannot come from this drawing, so getting it back proves that the entry was reused and
    // not worked out again.
    EXPECT_EQ(dims.dim_size_hint_from_drawing()->text_height, 777);

    t->undo();
    dims.dim_style_settings().auto_size = false; // the tool leaves the cache alone
    // One dimension undone and one drawn: the counts are as before, but the top command is a new
    // one.
    dimension(t, ToolMode::DIM_LINEAR, {0, 0}, {1000, 0}, {500, 300});
    const auto gen = dims.dim_autosize_generation(&t.doc());
    // These two checks secure the situation under test. If the counts differed, the cache would
    // miss for the wrong reason.
    ASSERT_EQ(gen.counts, counts);
    ASSERT_NE(gen.top, first);
    const auto hint = dims.dim_size_hint_from_drawing();
    ASSERT_TRUE(hint);
    // 200 is read from the new dimension; 777 here would mean the old entry was still in use.
    EXPECT_DOUBLE_EQ(hint->text_height, 200.0);
    EXPECT_EQ(hint->source, "dimension");
}

TEST(DimAutoSizes, ScaleStrayAndSettingsDecideWithoutEvidence) {
    {
        ToolWindow t;
        pelmio::DimensionSettingsController& dims = t->dimension_settings();
        // The drawing is empty, so the scale is the only thing to go by. 2.5 mm × 50 is 125 while
        // 150 is expected, so the size is not the bare product.
        dims.store_drawing_scale(QStringLiteral("1:50"));
        dims.resolve_dim_sizes();
        EXPECT_DOUBLE_EQ(dims.dim_style_settings().text_height, 150.0);
        EXPECT_EQ(dims.dim_auto_source_label(), QStringLiteral("図面縮尺 (用紙上 2.5mm) から決めました"));
    }
    {
        ToolWindow t;
        // A body 400,000 across and one point far away.
        for (int i = 0; i < 8; ++i)
            dxf::add_line(t.doc().modelspace(), {i * 40000.0, i * 30000.0, 0}, {(i + 1) * 40000.0, (i + 1) * 30000.0, 0});
        // The eight lines reach (320000, 240000), a diagonal of 400,000. With this point counted
        // in, it would be about 9.9 million, so 2500 shows that the point was left out.
        dxf::add_point(t.doc().modelspace(), {7'000'000, 7'000'000, 0});
        t->scene().refresh();
        pelmio::DimensionSettingsController& dims = t->dimension_settings();
        dims.resolve_dim_sizes();
        EXPECT_DOUBLE_EQ(dims.dim_style_settings().text_height, 2500.0);
        EXPECT_EQ(dims.dim_auto_source_label(), QStringLiteral("図面の外形 (離れた置き忘れの図形を除く) から決めました"));
    }
    {
        ToolWindow t;
        pelmio::DimensionSettingsController& dims = t->dimension_settings();
        pelmio::DimStyleSettings& s = dims.dim_style_settings();
        // With no entities and no scale chosen, the size falls back to 2.5.
        dims.resolve_dim_sizes();
        EXPECT_DOUBLE_EQ(s.text_height, 2.5);
        // With automatic sizes off, the values set by hand must survive even a new drawing scale:
        // 7.0 and "text" stay.
        s.auto_size = false;
        s.text_height = 7.0;
        s.auto_source = QStringLiteral("text");
        dims.store_drawing_scale(QStringLiteral("1:100"));
        dims.resolve_dim_sizes();
        EXPECT_DOUBLE_EQ(s.text_height, 7.0);
        EXPECT_EQ(s.auto_source, QStringLiteral("text"));
        // A name of blanks counts as no name, so the default layer is created, with colour 1.
        s.layer = QStringLiteral("   ");
        EXPECT_EQ(dims.ensure_dim_layer(), "寸法");
        EXPECT_EQ(dxf::Layer(t.doc().layers().find("寸法")).color(), 1);
    }
}

namespace {

/// What the drawing-scale dialog offered (its scale, basis and the reason
/// after its "判定: "), answered with a scale and basis or none for Cancel.
using ScaleAnswer =
    std::function<std::optional<std::pair<QString, QString>>(const QString& scale, const QString& basis,
                                                             const QString& reason)>;

// The reply belongs to the window and serves each later opening of the dialog. The callback is
// copied, but what it captured by reference must live as long as the window may call it.
void answer_drawing_scale(pelmio::MainWindow& w, ScaleAnswer answer) {
    pelmio::answer_dialogs<pelmio::DrawingScaleDialog>(w, [answer](pelmio::DrawingScaleDialog& d) {
        // A dialog given no reason has no label, so the pointer is checked first.
        QString reason = d._reason_label ? d._reason_label->text() : QString();
        // The prefix is four characters: two kanji, the colon and a space.
        if (reason.startsWith(QStringLiteral("判定: "))) reason.remove(0, 4);
        const std::optional<std::pair<QString, QString>> chosen = answer(d.scale(), d.basis(), reason);
        // Cancel returns before any widget is touched.
        if (!chosen) return int(QDialog::Rejected);
        d._scale_combo->setCurrentText(chosen->first);
        // A combo box that cannot be edited ignores a text missing from its list, so this catches
        // a scale the dialog does not offer.
        EXPECT_EQ(d.scale(), chosen->first) << "the dialog offers the scale";
        (chosen->second == QStringLiteral("paper") ? d._paper_button : d._real_button)->setChecked(true);
        return int(QDialog::Accepted);
    });
}

} // namespace

TEST(DrawingScaleCommand, PaperAtOneToHundredMultipliesDimensions) {
    ToolWindow t;
    pelmio::DimensionSettingsController& dims = t->dimension_settings();
    std::vector<std::tuple<QString, QString, QString>> asked;
    // The callback holds this pair by reference, so assigning to it later changes the next reply.
    std::pair<QString, QString> answer{QStringLiteral("1:100"), QStringLiteral("paper")};
    answer_drawing_scale(*t.w, [&](const QString& s, const QString& b, const QString& r) {
        asked.emplace_back(s, b, r);
        return std::optional(answer);
    });
    dims.set_drawing_scale();
    // Coordinates in paper millimetres at 1:100 need a factor of 100, so the 15 units drawn below
    // read 1,500.0.
    EXPECT_DOUBLE_EQ(t->context()->dim_scale_factor, 100.0);
    EXPECT_DOUBLE_EQ(dims.dim_style_settings().scale_factor, 100.0);
    EXPECT_EQ(t->status_bar().scale_label()->text(), QStringLiteral("[1:100 用紙のmm]"));
    EXPECT_EQ(t.message(), QStringLiteral("図面縮尺: 1:100・座標は用紙のmm（寸法倍率 DIMLFAC=100）"));
    dimension(t, ToolMode::DIM_LINEAR, {0, 0}, {15, 0}, {5, 5});
    EXPECT_EQ(dim_text(t.all("DIMENSION").at(0)), "1,500.0");

    dims.set_drawing_scale();
    // Stops here if the dialog did not open twice, before asked[1] is read.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], std::make_tuple(QStringLiteral("1:100"), QStringLiteral("paper"),
                                        QStringLiteral("この図面で前回選んだ設定")));
    answer = {QStringLiteral("1:100"), QStringLiteral("real")};
    dims.set_drawing_scale();
    // With real-size coordinates the measured length is already right: the factor returns to 1
    // while the scale stays 1:100.
    EXPECT_DOUBLE_EQ(t->context()->dim_scale_factor, 1.0);
    EXPECT_EQ(t->status_bar().scale_label()->text(), QStringLiteral("[1:100 実寸]"));
    EXPECT_EQ(dims.current_coord_basis(), std::optional<std::string>("real"));

    // Another tab: its own scale and factor; back again: the choice is still there.
    t->new_document();
    EXPECT_EQ(t->status_bar().scale_label()->text(), QStringLiteral("[1:1]"));
    EXPECT_DOUBLE_EQ(dims.dim_style_settings().scale_factor, 1.0);
    EXPECT_FALSE(dims.current_coord_basis());
}

TEST(DrawingScaleCommand, JwwHeaderProposesItsScaleOnlyOverOneToOne) {
    ToolWindow t;
    pelmio::DimensionSettingsController& dims = t->dimension_settings();
    t.doc().header().custom_append("PELMIO_JWW_MAIN_SCALE", "1:50");
    std::optional<std::tuple<QString, QString, QString>> asked;
    answer_drawing_scale(*t.w, [&](const QString& s, const QString& b, const QString& r) {
        asked = std::make_tuple(s, b, r);
        // An empty optional stands for Cancel.
        return std::optional<std::pair<QString, QString>>();
    });
    dims.set_drawing_scale();
    ASSERT_TRUE(asked);
    EXPECT_EQ(std::get<0>(*asked), QStringLiteral("1:50"));
    EXPECT_EQ(std::get<1>(*asked), QStringLiteral("real"));
    EXPECT_TRUE(std::get<2>(*asked).contains(QStringLiteral("1:50")));
    EXPECT_EQ(dims.drawing_scale(), QStringLiteral("1:1")); // cancelled: nothing changed
    // Once the drawing has a scale other than 1:1, that scale is proposed and the header no longer
    // counts.
    dims.store_drawing_scale(QStringLiteral("1:30"));
    dims.set_drawing_scale();
    EXPECT_EQ(std::get<0>(*asked), QStringLiteral("1:30"));
}

TEST(DrawingScaleCommand, ChoiceCountsOnlyForTheDrawingItWasMadeFor) {
    ToolWindow t;
    pelmio::DimensionSettingsController& dims = t->dimension_settings();
    answer_drawing_scale(*t.w, [](const QString&, const QString&, const QString&) {
        return std::optional(std::pair{QStringLiteral("1:20"), QStringLiteral("paper")});
    });
    dims.set_drawing_scale();
    ASSERT_TRUE(dims.current_coord_basis());
    // The tab and its context stay while the document is exchanged; the choice must not pass to
    // the new document.
    t->context()->set_doc(std::shared_ptr<dxf::Document>(dxf::new_document(dxf::R2010)));
    EXPECT_FALSE(dims.current_coord_basis());
}

TEST(DrawingScaleDialog, ListsAnUnusualScaleAndStatesTheEffect) {
    pelmio::DrawingScaleDialog dialog(nullptr, QStringLiteral("1:33.3333"), QStringLiteral("paper"),
                                      QStringLiteral("理由"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("図面縮尺設定"));
    // The usual ten scales and the unusual one that was passed in.
    EXPECT_EQ(dialog._scale_combo->count(), 11);
    EXPECT_EQ(dialog.scale(), QStringLiteral("1:33.3333"));
    EXPECT_EQ(dialog.basis(), QStringLiteral("paper"));
    ASSERT_TRUE(dialog._reason_label);
    EXPECT_EQ(dialog._reason_label->text(), QStringLiteral("判定: 理由"));
    // Paper coordinates multiply the numbers and print at 1:1; real ones, below, leave the numbers
    // alone and shrink the print.
    EXPECT_EQ(dialog.effect_text(),
              QStringLiteral("寸法の数字は、測った長さ × 33.3333 で出ます。印刷の既定は 1:1（座標がもう紙の大きさのため）。"));
    dialog._real_button->setChecked(true);
    dialog._scale_combo->setCurrentText(QStringLiteral("1:100"));
    EXPECT_EQ(dialog.effect_text(),
              QStringLiteral("寸法の数字は、測った長さのまま（× 1）で出ます。印刷の既定は 1:100（実物を 1/100 に縮めて印刷）。"));
    pelmio::DrawingScaleDialog plain(nullptr, QStringLiteral("1:100"));
    // 1:100 is already in the list, so nothing is added. Without further arguments the basis is
    // "real" and there is no reason label.
    EXPECT_EQ(plain._scale_combo->count(), 10);
    EXPECT_EQ(plain.basis(), QStringLiteral("real"));
    EXPECT_FALSE(plain._reason_label);
}
