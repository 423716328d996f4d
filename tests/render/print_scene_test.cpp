/*
 * Checks how a drawing becomes a print scene, how pens and colours in that scene are set for
 * paper, and how page size, margins and the printed page come out. Some tests fill a plain scene
 * through line_item, which writes the role data by hand, so the pen and colour functions run
 * without a drawing. Others render a small document and find its items again by entity handle. The
 * pen functions change the scene in place and remember what they replaced, so repeated calls and
 * reverts are checked as well as first results. The PDF test goes the whole way from entities to a
 * page and measures its ink in pixels.
 */
#include <gtest/gtest.h>

#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QPrinter>
#include <QTemporaryDir>

#include <cmath>
#include <filesystem>

#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"
#include "modules/pdf/pdf_pages/pdf_pages.h"
#include "render/print_page.h"
#include "render/print_scene.h"
#include "page_ink.h"

using namespace pelmio;

namespace {

QGraphicsPathItem* line_item(QGraphicsScene& scene, int aci, double width, bool filled = false,
                             std::optional<double> lw_mm = std::nullopt) {
    QPainterPath p;
    p.moveTo(0, 0);
    p.lineTo(10, 0);
    auto* item = scene.addPath(p);
    QPen pen(QColor(255, 0, 0));
    pen.setCosmetic(true);
    pen.setWidthF(width);
    item->setPen(pen);
    item->setData(PRINT_ITEM_ACI_ROLE, aci);
    item->setData(PRINT_ITEM_FILLED_ROLE, filled);
    // The role stays unset when no lineweight is given, which keeps "no lineweight" apart from a
    // lineweight of 0.0.
    if (lw_mm) item->setData(PRINT_ITEM_LW_MM_ROLE, *lw_mm);
    return item;
}

/// The first item of the scene drawn for the entity of `handle`.
QAbstractGraphicsShapeItem* item_of(QGraphicsScene& scene, const std::string& handle) {
    // QGraphicsScene::items() lists the topmost item first, so an entity drawn as several shapes
    // yields the one on top. Items with the handle that have no pen and brush, such as groups, are
    // passed over by the cast.
    for (QGraphicsItem* item : scene.items())
        if (item->data(ITEM_HANDLE_KEY).toString().toStdString() == handle)
            if (auto* shape = dynamic_cast<QAbstractGraphicsShapeItem*>(item)) return shape;
    return nullptr;
}

/// A page target whose printer cannot print closer to the edge than `minimum`.
class MarginPrinter : public PrintPageTarget {
public:
    explicit MarginPrinter(std::optional<double> minimum) : _minimum(minimum) {}
    void set_page(const QPageSize& size, QPageLayout::Orientation orientation) override {
        page = size;
        this->orientation = orientation;
    }
    bool set_margins_mm(double margin) override {
        // A refused margin leaves the stored one as it was, so margins holds the last value
        // accepted, or nothing.
        if (_minimum && margin < *_minimum) return false;
        margins = margin;
        return true;
    }
    std::optional<QMarginsF> minimum_margins_mm() override {
        if (!_minimum) return std::nullopt;
        // The sides differ on purpose: a minimum of 4.2 gives 4.2 left and right, 3.2 at the top
        // and 0 at the bottom. One margin for the whole page must therefore follow the largest
        // side.
        return QMarginsF(*_minimum, *_minimum - 1, *_minimum, 0);
    }
    QPageSize page;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    std::optional<double> margins;

private:
    std::optional<double> _minimum;
};

} // namespace

TEST(PrintScene, WhiteOnPaperPrintsBlackButWhiteFillsStay) {
    auto doc = dxf::new_document(dxf::R2010);
    auto& msp = doc->modelspace();
    const auto line = dxf::add_line(msp, {0, 0}, {100, 0}, {{"true_color", std::int64_t{0xFFFFFF}}});
    const auto solid = dxf::add_solid(msp, {{0, 10}, {10, 10}, {0, 20}}, {{"true_color", std::int64_t{0xFFFFFF}}});
    const auto red = dxf::add_line(msp, {0, 30}, {100, 30}, {{"color", std::int64_t{1}}});
    const auto plain = dxf::add_line(msp, {0, 40}, {100, 40}, {{"color", std::int64_t{7}}});

    auto paper = render_to_print_scene(*doc, "#FFFFFF");
    EXPECT_EQ(item_of(*paper, line->handle())->pen().color(), QColor(0, 0, 0));
    // Only strokes turn black. A white fill covers what lies beneath it and would become a black
    // patch if it were converted too.
    EXPECT_EQ(item_of(*paper, solid->handle())->brush().color(), QColor(255, 255, 255));
    EXPECT_EQ(item_of(*paper, red->handle())->data(PRINT_ITEM_ACI_ROLE).toInt(), 1);
    EXPECT_TRUE(item_of(*paper, solid->handle())->data(PRINT_ITEM_FILLED_ROLE).toBool());
    EXPECT_FALSE(item_of(*paper, line->handle())->data(PRINT_ITEM_FILLED_ROLE).toBool());

    auto dark = render_to_print_scene(*doc, "#1e1e1e");
    // on the dark background nothing turns black: ACI 7 is white as on the canvas
    EXPECT_EQ(item_of(*dark, plain->handle())->pen().color(), QColor(255, 255, 255));
    EXPECT_EQ(item_of(*paper, plain->handle())->pen().color(), QColor(0, 0, 0));

    dxf::Properties with_alpha;
    // Near white counts as white here: fc is 252 in each channel. The colour digits are replaced
    // and the alpha digits 80 are carried over.
    with_alpha.color = "#fcfcfc80";
    print_white_to_black(*line, with_alpha);
    EXPECT_EQ(with_alpha.color, "#00000080");
}

TEST(PrintScene, TickRunsPerEntityAndItsErrorStopsTheDrawing) {
    auto doc = dxf::new_document(dxf::R2010);
    for (int i = 0; i < 5; ++i) dxf::add_line(doc->modelspace(), {0, double(i)}, {10, double(i)});
    int ticks = 0;
    auto scene = render_to_print_scene(*doc, "#FFFFFF", nullptr, [&ticks] { ++ticks; });
    EXPECT_EQ(ticks, 5);
    // a print scene keeps no item index: pages paint it whole
    EXPECT_EQ(scene->itemIndexMethod(), QGraphicsScene::NoIndex);
    // The reference cast throws std::bad_cast if the returned scene is of another type. Each of
    // the five lines leaves one tagged item.
    EXPECT_EQ(dynamic_cast<PrintScene&>(*scene).tagged.size(), 5u);
    // The exception must pass through the renderer to the caller, since throwing from the tick is
    // how a caller cancels.
    EXPECT_THROW(render_to_print_scene(*doc, "#FFFFFF", nullptr, [] { throw std::runtime_error("止めました"); }),
                 std::runtime_error);
}

TEST(PrintPens, WidthsFromTableLineweightOrLineScale) {
    QGraphicsScene scene;
    const PenTable table{{7, 0.25}, {3, 0.0}};
    auto* in_table = line_item(scene, 7, 0.0);
    auto* scaled = line_item(scene, 1, 1.5);
    auto* fill = line_item(scene, 7, 1.0, true);
    // Colour 7 takes 0.25 mm from the table, and the line scale of 2.0 does not touch it. Colour 1
    // is not in the table, so its base width 1.5 is doubled to 3.0. The filled item keeps its
    // width although its colour is in the table.
    apply_print_pen_widths(scene, 1200, &table, 2.0);
    EXPECT_NEAR(in_table->pen().widthF(), 0.25 * 1200 / 25.4, 1e-9);
    EXPECT_NEAR(in_table->pen().widthF(), 11.8, 0.05);
    EXPECT_DOUBLE_EQ(scaled->pen().widthF(), 3.0);
    EXPECT_DOUBLE_EQ(fill->pen().widthF(), 1.0);
    // a second call starts from the remembered base widths
    EXPECT_EQ(apply_print_pen_widths(scene, 1200, &table, 2.0), 0);
    // Scaling the current width instead of the base would give 6.0 here.
    EXPECT_DOUBLE_EQ(scaled->pen().widthF(), 3.0);

    QGraphicsScene weights;
    auto* half = line_item(weights, 5, 1.0, false, 0.5);
    auto* thinnest = line_item(weights, 5, 1.0, false, 0.0);
    // 254 dpi is 10 pixels per millimetre. With no table, the 0.5 mm lineweight times the scale
    // 1.5 gives 0.75 mm, or 7.5 pixels. A lineweight of 0 gives no usable width, so that item
    // falls back to its base width 1.0 times 1.5.
    apply_print_pen_widths(weights, 254, nullptr, 1.5, true);
    EXPECT_NEAR(half->pen().widthF() / (254 / 25.4), 0.75, 1e-9);
    EXPECT_DOUBLE_EQ(thinnest->pen().widthF(), 1.5);
}

TEST(PrintPens, PaperFormRevertsExactly) {
    QGraphicsScene scene;
    auto* zero = line_item(scene, 7, 0.0);
    auto* wide = line_item(scene, 7, 30.0);
    auto* fill = line_item(scene, 7, 0.0, true);
    const QPen before = wide->pen();
    // ppu is device pixels per drawing unit: 10 pixels per millimetre divided by the scale 100
    // gives 0.1. Dividing a pixel width by it gives the width in drawing units, so 30 pixels
    // become 300 units.
    const double px_mm = 10.0, ppu = 0.1;  // 1:100 at 254 dpi
    EXPECT_EQ(print_pens_to_paper(scene, ppu, px_mm), 3);
    EXPECT_FALSE(zero->pen().isCosmetic());
    EXPECT_DOUBLE_EQ(zero->pen().widthF(), 0.1 * px_mm / ppu);  // 1 px raised to 0.1 mm = 10 units
    EXPECT_DOUBLE_EQ(wide->pen().widthF(), 300.0);
    EXPECT_DOUBLE_EQ(fill->pen().widthF(), 1.0 / ppu);
    EXPECT_TRUE(scene.property(PAPER_PENS_PROPERTY).toBool());
    EXPECT_EQ(revert_print_pens(scene), 3);
    EXPECT_EQ(wide->pen(), before);
    EXPECT_FALSE(scene.property(PAPER_PENS_PROPERTY).toBool());
    EXPECT_EQ(revert_print_pens(scene), 0);
    // A factor of zero, NaN or infinity cannot give a finite, usable width, so no pen is converted
    // and the count is 0.
    for (double bad : {0.0, std::nan(""), HUGE_VAL}) EXPECT_EQ(print_pens_to_paper(scene, bad, px_mm), 0) << bad;
}

TEST(PrintMonochrome, BlackButPaperWhiteAlphaKept) {
    QGraphicsScene scene;
    struct Case { QColor in; QColor out; };
    // A colour stays paper white only if red, green and blue are all at least 250, and it then
    // becomes full white. A single channel at 249 is enough to make it black.
    const Case cases[] = {{QColor(255, 0, 0), QColor(0, 0, 0)}, {QColor(250, 250, 250), QColor(255, 255, 255)},
                          {QColor(249, 255, 255), QColor(0, 0, 0)}, {QColor(10, 200, 30, 90), QColor(0, 0, 0, 90)}};
    std::vector<QGraphicsPathItem*> items;
    for (const Case& c : cases) {
        auto* item = line_item(scene, 1, 1.0);
        // This replaces the whole pen from line_item, so pen and brush start from the same colour
        // and can share one expected value.
        item->setPen(QPen(c.in));
        item->setBrush(c.in);
        items.push_back(item);
    }
    EXPECT_GT(apply_print_monochrome(scene), 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i]->pen().color(), cases[i].out) << i;
        EXPECT_EQ(items[i]->brush().color(), cases[i].out) << i;
    }
    // Black and full white map to themselves, so a second pass finds nothing to change.
    EXPECT_EQ(apply_print_monochrome(scene), 0);
    EXPECT_TRUE(is_paper_white_text("#FAFAFA"));
    EXPECT_FALSE(is_paper_white_text("#F9FFFF"));
    EXPECT_FALSE(is_paper_white_text("white"));
}

TEST(PrintPageSetup, PaperOrientationAndMargins) {
    MarginPrinter landscape(std::nullopt);
    EXPECT_EQ(apply_print_page_setup(landscape, 297, 210, 10), 10);
    EXPECT_EQ(landscape.page.id(), QPageSize::A4);
    EXPECT_EQ(landscape.orientation, QPageLayout::Landscape);

    MarginPrinter custom(std::nullopt);
    apply_print_page_setup(custom, 300, 200, 0);
    EXPECT_EQ(custom.page.id(), QPageSize::Custom);
    // A custom size already carries its width of 300 mm. Landscape on top of it would swap the
    // sides, so the orientation stays portrait, unlike A4, whose standard size is upright.
    EXPECT_EQ(custom.orientation, QPageLayout::Portrait);
    EXPECT_NEAR(custom.page.size(QPageSize::Millimeter).width(), 300, 1e-6);

    struct Case { double minimum; double asked; double used; };
    // A margin below the printer's minimum is raised to that minimum, rounded up to a tenth of a
    // millimetre: 4.23 becomes 4.3, while 5.0 and 4.2 stay. A request above the minimum, such as
    // 6, is used as asked.
    for (const Case& c : {Case{4.23, 2, 4.3}, Case{5.0, 2, 5.0}, Case{4.2, 3, 4.2}, Case{4.2, 6, 6}}) {
        MarginPrinter printer(c.minimum);
        EXPECT_DOUBLE_EQ(apply_print_page_setup(printer, 420, 297, c.asked), c.used) << c.minimum;
        EXPECT_EQ(printer.margins, c.used);
    }
    MarginPrinter silent(std::nullopt);
    // A negative margin is taken as 0.
    EXPECT_EQ(apply_print_page_setup(silent, 420, 297, -4), 0);
}

TEST(UsedColors, LayerColoursAndOrderOfUse) {
    auto doc = dxf::new_document(dxf::R2010);
    dxf::Layer(doc->layers().add("OFF")).set_color(3);
    dxf::Layer(doc->layers().get("OFF")).set_on(false);
    auto& msp = doc->modelspace();
    dxf::add_line(msp, {0, 0}, {1, 0}, {{"color", std::int64_t{5}}});
    dxf::add_line(msp, {0, 0}, {1, 0}, {{"layer", std::string("OFF")}});
    dxf::add_line(msp, {0, 0}, {1, 0}, {{"layer", std::string("NOWHERE")}});
    dxf::add_line(msp, {0, 0}, {1, 0}, {{"color", std::int64_t{0}}});
    dxf::add_line(msp, {0, 0}, {1, 0}, {{"color", std::int64_t{3}}});
    // Colour 3 counts twice, once through the switched-off layer and once directly. Colour 7 also
    // counts twice, for the unknown layer and for colour 0. Colour 5 is used once and comes last
    // although it was drawn first.
    EXPECT_EQ(collect_used_aci(*doc), (std::vector<int>{3, 7, 5}));
}

// An A3 landscape frame at 1:100 with a 10 mm margin: the 40000 × 27700
// rectangle fills the print rectangle, an L-shaped mark sits near its upper
// left corner, a line lies outside the frame's print rectangle.
TEST(PrintPdf, A3AtOneToHundredShowsThePrintRectangle) {
    auto doc = dxf::new_document(dxf::R2010);
    auto& msp = doc->modelspace();
    dxf::add_lwpolyline(msp, {{1000, 1000}, {41000, 1000}, {41000, 28700}, {1000, 28700}}, "xy", true);
    dxf::add_line(msp, {5000, 24700}, {5000, 20700});  // the mark's long leg, downwards
    dxf::add_line(msp, {5000, 24700}, {7000, 24700});  // its short foot, to the right
    // Unclipped, this line would land 5 mm from the left paper edge: (500 - 1000) / 100 is -5 mm
    // from the print rectangle, which starts at 10 mm.
    dxf::add_line(msp, {500, 5000}, {500, 20000});     // outside, inside the paper's margin
    QTemporaryDir dir;
    const QString path = dir.filePath("a3.pdf");
    {
        // Scene and printer live only in this block, so the printer is gone before the file is
        // read back.
        auto scene = render_to_print_scene(*doc, "#FFFFFF");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        EXPECT_EQ(apply_print_page_setup(printer, 420, 297, 10), 10);
        const PenTable pens{{7, 0.25}};
        PrintPageRequest request;
        // At 1:100 this is 400 × 277 mm, exactly A3 less 10 mm on each side.
        request.source = QRectF(1000, 1000, 40000, 27700);
        request.denom = 100;
        request.pens = &pens;
        request.clip = true;
        ASSERT_TRUE(print_one_page(printer, *scene, request));
    }
    const double dpi = 254;  // 10 pixels per millimetre
    const auto page = pdf_pages::render_page(path.toStdString(), 0, dpi);
    ASSERT_TRUE(page);
    EXPECT_NEAR(page->width, 4200, 2);
    EXPECT_NEAR(page->height, 2970, 2);
    // The first argument of across_x is a fixed row and that of across_y a fixed column; the other
    // two bound the stretch over which ink is summed, in pixels.
    const page_ink::PageInk ink{*page};
    // the rectangle's sides 10 mm inside the page edges, on the frame's edge
    EXPECT_GT(ink.across_x(1485, 95, 105), 0.8);
    EXPECT_GT(ink.across_x(1485, 4095, 4105), 0.8);
    EXPECT_GT(ink.across_y(2100, 95, 105), 0.8);
    EXPECT_GT(ink.across_y(2100, 2865, 2875), 0.8);
    // a 0.25 mm pen is 2.5 pixels wide on paper
    EXPECT_NEAR(ink.across_x(700, 480, 520), 2.5, 0.3);
    // the mark upright: its foot at the top (50 mm from the top edge), pointing right
    EXPECT_GT(ink.across_y(600, 480, 520), 1.5);
    EXPECT_GT(ink.across_x(700, 480, 520), 1.5);
    // The mark's corner is at pixel (500, 500) and its foot runs right to 700. Ink at column 400
    // would mean a mirrored page.
    EXPECT_LT(ink.across_y(400, 480, 520), 0.2);
    // The long leg ends at row 900, so a foot found here would mean the page was upside down.
    EXPECT_LT(ink.across_y(600, 880, 920), 0.2);
    // nothing outside the print rectangle
    EXPECT_LT(ink.across_x(1485, 0, 95), 0.2);
}

TEST(PrintPens, APrintSceneKeepsItsPenStateBesideTheItems) {
    auto doc = dxf::new_document(dxf::R2010);
    const auto red = dxf::add_line(doc->modelspace(), {0, 0}, {100, 0}, {{"color", std::int64_t{1}}});
    const auto heavy = dxf::add_line(doc->modelspace(), {0, 10}, {100, 10}, {{"lineweight", std::int64_t{50}}});
    auto scene = render_to_print_scene(*doc, "#FFFFFF");
    const PenTable table{{1, 0.25}};
    // The table is asked first: colour 1 gets 0.25 mm. The second line's colour is not in it, so
    // its lineweight of 50, in hundredths of a millimetre, gives 0.5 mm.
    apply_print_pen_widths(*scene, 1200, &table, 1.0, true);
    EXPECT_NEAR(item_of(*scene, red->handle())->pen().widthF(), 0.25 * 1200 / 25.4, 1e-9);
    EXPECT_NEAR(item_of(*scene, heavy->handle())->pen().widthF(), 0.5 * 1200 / 25.4, 1e-9);
    EXPECT_EQ(apply_print_pen_widths(*scene, 1200, &table, 1.0, true), 0);
    const QPen set = item_of(*scene, red->handle())->pen();
    EXPECT_EQ(print_pens_to_paper(*scene, 0.5, 1200 / 25.4), 2);
    EXPECT_FALSE(item_of(*scene, red->handle())->pen().isCosmetic());
    EXPECT_EQ(revert_print_pens(*scene), 2);
    // Reverting returns to the widths set for printing, not to the base widths from before
    // apply_print_pen_widths.
    EXPECT_EQ(item_of(*scene, red->handle())->pen(), set);
    EXPECT_EQ(revert_print_pens(*scene), 0);
}
