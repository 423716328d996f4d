// The bundled print scene of a large model space against the print scene of
// one item per piece: the same page on paper (pen table, lineweights,
// monochrome, paper pens), the same tags, ticks and layer choice.
#include <gtest/gtest.h>

#include <QGraphicsItem>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/mixed_drawing.h"
#include "dxf/document/loader.h"
#include "dxf/entities/factories.h"
#include "dxf/entities/hatch.h"
#include "dxf/named/table_rows.h"
#include "modules/state/layer_visibility/layer_visibility.h"
#include "render/heavy_scene/heavy_scene.h"
#include "render/image_item.h"
#include "render/print_scene.h"
#include "render/qt_font_engine.h"
#include "tests/corpus_dir.h"
#include "tests/render/road_pictures.h"

using namespace pelmio;

namespace {

/// Entities enough for a large drawing.
constexpr int MIXED_COUNT = 5000;
/// The part of the drawing a page shows: 20 m square in the middle.
const QRectF WINDOW(40000, 40000, 20000, 20000);
constexpr int SIDE = 700;
constexpr double DPI = 300;

/// The mixed drawing with what it lacks: lineweights, true colours that
/// equal a colour number's colour, white lines, white and coloured fills,
/// points and a dashed linetype, all inside the window.
std::unique_ptr<dxf::Document> print_drawing() {
    auto doc = bench::mixed_drawing(MIXED_COUNT);
    auto& msp = doc->modelspace();
    const double x = WINDOW.x(), y = WINDOW.y();
    for (int i = 0; i < 40; ++i) {
        const double at = y + 500 + i * 450;
        // red by number and red by true colour under another number
        dxf::add_line(msp, {x + 500, at}, {x + 6000, at}, {{"color", std::int64_t{1}}, {"lineweight", std::int64_t{50}}});
        dxf::add_line(msp, {x + 7000, at}, {x + 12000, at},
                      {{"color", std::int64_t{5}}, {"true_color", std::int64_t{0xFF0000}}});
        dxf::add_line(msp, {x + 13000, at}, {x + 19000, at}, {{"true_color", std::int64_t{0xFFFFFF}}});
        dxf::add_point(msp, {x + 19500, at}, {{"color", std::int64_t{3}}});
    }
    dxf::add_line(msp, {x + 500, y + 19500}, {x + 19000, y + 19500},
                  {{"linetype", std::string("DASHED")}, {"ltscale", 40.0}, {"color", std::int64_t{4}}});
    dxf::add_solid(msp, {{x + 2000, y + 2000}, {x + 5000, y + 2000}, {x + 2000, y + 5000}},
                   {{"true_color", std::int64_t{0xFFFFFF}}});
    dxf::add_solid(msp, {{x + 8000, y + 8000}, {x + 11000, y + 8000}, {x + 8000, y + 11000}},
                   {{"color", std::int64_t{6}}});
    return doc;
}

struct PageCase {
    const char* name;
    bool table;
    bool lineweights;
    bool mono;
};

/// The page of the square `window` of `scene` as the page painting makes
/// it: pens reverted and set for 300 dpi, paper pens for the window at
/// `side` pixels, Y up.
QImage page(QGraphicsScene& scene, const PageCase& c, const QRectF& window = WINDOW, int side = SIDE) {
    const PenTable pens{{1, 0.5}, {5, 0.13}, {7, 0.25}};
    revert_print_pens(scene);
    apply_print_pen_widths(scene, DPI, c.table ? &pens : nullptr, 1.0, c.lineweights);
    if (c.mono) apply_print_monochrome(scene);
    print_pens_to_paper(scene, side / window.width(), DPI / 25.4);
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(0, side);
    painter.scale(1, -1);
    scene.render(&painter, QRectF(0, 0, side, side), window, Qt::IgnoreAspectRatio);
    painter.end();
    return image;
}

int inked_on_white(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) != qRgb(255, 255, 255);
    return count;
}

PrintScene& print_scene(QGraphicsScene& scene) {
    auto* print = dynamic_cast<PrintScene*>(&scene);
    if (!print) throw std::runtime_error("not a print scene");
    return *print;
}

} // namespace

class PrintBundles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        install_render_fonts();
        doc = print_drawing().release();
    }
    static void TearDownTestSuite() {
        delete doc;
        doc = nullptr;
    }
    static dxf::Document* doc;
};
dxf::Document* PrintBundles::doc = nullptr;

TEST_F(PrintBundles, ALargeModelSpaceIsBundledAPaperLayoutIsNot) {
    auto scene = render_to_print_scene(*doc, "#FFFFFF");
    ASSERT_TRUE(print_scene(*scene).bundled);
    // far fewer items than pieces, each with its tags
    EXPECT_LT(scene->items().size() * 3, render_to_print_items(*doc, "#FFFFFF")->items().size());
    for (QGraphicsItem* item : scene->items()) {
        if (is_image_item(item)) continue;
        EXPECT_TRUE(item->data(PRINT_ITEM_ACI_ROLE).isValid());
    }
    const dxf::LayoutPtr paper = doc->layouts().get("Layout1");
    ASSERT_TRUE(paper);
    auto sheet = render_to_print_scene(*doc, "#FFFFFF", paper.get());
    EXPECT_FALSE(print_scene(*sheet).bundled);
}

// Every mode of the page: what the bundled scene puts on paper, the scene of
// one item per piece puts there too, up to antialiasing and one-pixel shifts.
TEST_F(PrintBundles, PrintsTheSamePageAsOneItemPerPiece) {
    auto bundled = render_to_print_bundles(*doc, "#FFFFFF");
    auto items = render_to_print_items(*doc, "#FFFFFF");
    ASSERT_TRUE(bundled && items);
    for (const PageCase& c : {PageCase{"plain", false, false, false}, PageCase{"table", true, false, false},
                              PageCase{"lineweights", true, true, false}, PageCase{"mono", true, true, true}}) {
        // twice: the second page reverts the paper pens of the first
        for (int round = 0; round < 2; ++round) {
            const QImage a = page(*bundled, c), b = page(*items, c);
            const int ink = inked_on_white(b);
            ASSERT_GT(ink, SIDE * SIDE / 50) << c.name;
            EXPECT_LT(test::unmatched(a, b), ink / 100) << c.name << " round " << round;
            EXPECT_LT(test::unmatched(b, a), ink / 100) << c.name << " round " << round;
        }
    }
}

TEST_F(PrintBundles, PenNumbersOfOneColourKeepTheirOwnWidths) {
    auto scene = render_to_print_bundles(*doc, "#FFFFFF");
    const PenTable pens{{1, 0.5}, {5, 0.13}};
    apply_print_pen_widths(*scene, DPI, &pens);
    std::set<double> red_widths;
    for (const PrintItem& tags : print_scene(*scene).tagged) {
        if (!tags.bundle || tags.bundle->kind != BundleKind::STROKE) continue;
        if (tags.bundle->pen.color() != QColor(255, 0, 0)) continue;
        EXPECT_TRUE(tags.aci == 1 || tags.aci == 5) << tags.aci;
        EXPECT_NEAR(tags.bundle->pen.widthF(), pens.at(tags.aci) * DPI / 25.4, 1e-9);
        red_widths.insert(tags.bundle->pen.widthF());
    }
    EXPECT_EQ(red_widths.size(), 2u);
    // the passes are idempotent, and the paper pens go back exactly
    EXPECT_EQ(apply_print_pen_widths(*scene, DPI, &pens), 0);
    std::vector<QPen> before;
    for (const PrintItem& tags : print_scene(*scene).tagged)
        if (tags.bundle && tags.bundle->kind == BundleKind::STROKE) before.push_back(tags.bundle->pen);
    EXPECT_GT(print_pens_to_paper(*scene, 0.01, DPI / 25.4), 0);
    EXPECT_GT(revert_print_pens(*scene), 0);
    std::size_t at = 0;
    for (const PrintItem& tags : print_scene(*scene).tagged)
        if (tags.bundle && tags.bundle->kind == BundleKind::STROKE) {
            EXPECT_EQ(tags.bundle->pen, before[at++]);
        }
    EXPECT_EQ(revert_print_pens(*scene), 0);
}

TEST_F(PrintBundles, WhiteOnPaperPrintsBlackButWhiteFillsStay) {
    auto scene = render_to_print_bundles(*doc, "#FFFFFF");
    bool white_fill = false;
    for (const PrintItem& tags : print_scene(*scene).tagged) {
        if (!tags.bundle) continue;
        if (tags.bundle->kind == BundleKind::STROKE) {
            EXPECT_NE(tags.bundle->pen.color(), QColor(Qt::white));
        }
        if (tags.bundle->kind == BundleKind::FILL && tags.bundle->brush->color() == QColor(Qt::white))
            white_fill = true;
    }
    EXPECT_TRUE(white_fill);
    // on a dark background white stays white
    auto dark = render_to_print_bundles(*doc, "#1e1e1e");
    bool white_line = false;
    for (const PrintItem& tags : print_scene(*dark).tagged)
        if (tags.bundle && tags.bundle->kind == BundleKind::STROKE && tags.bundle->pen.color() == QColor(Qt::white))
            white_line = true;
    EXPECT_TRUE(white_line);
}

TEST_F(PrintBundles, TicksOncePerEntityAndAThrowStopsTheDrawing) {
    int ticks = 0;
    auto scene = render_to_print_scene(*doc, "#FFFFFF", nullptr, [&ticks] { ++ticks; });
    EXPECT_TRUE(print_scene(*scene).bundled);
    EXPECT_EQ(ticks, static_cast<int>(doc->modelspace().size()));
    int seen = 0;
    EXPECT_THROW(render_to_print_scene(*doc, "#FFFFFF", nullptr,
                                       [&seen] {
                                           if (++seen == 100) throw std::runtime_error("止めました");
                                       }),
                 std::runtime_error);
    EXPECT_EQ(seen, 100);
}

// The pieces are made while the caller's window goes on turning: the pause
// runs while one entity is still being drawn (here one held until three
// more pauses have run), tick and pause run on the calling thread only, and
// what a tick throws mid-drawing stops it and reaches the caller.
TEST_F(PrintBundles, PausesRunWhileAnEntityIsBeingDrawn) {
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> pauses{0};
    std::atomic<bool> held{false}, saw_pauses{false};
    int ticks = 0;
    bool off_thread = false;
    std::size_t asked = 0;
    const auto hold_one = [&](const dxf::Entity&) {
        if (++asked != doc->modelspace().size() / 2) return false;
        held = true;
        // held until the calling thread has paused three times more; the
        // deadline only keeps a drawing that never pauses from hanging
        const int from = pauses.load();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pauses.load() < from + 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        saw_pauses = pauses.load() >= from + 3;
        return false;
    };
    auto scene = render_to_print_bundles(
        *doc, "#FFFFFF",
        [&] {
            ++ticks;
            off_thread |= std::this_thread::get_id() != caller;
        },
        {}, {},
        [&] {
            ++pauses;
            off_thread |= std::this_thread::get_id() != caller;
        },
        hold_one);
    EXPECT_TRUE(held);
    EXPECT_TRUE(saw_pauses);
    EXPECT_FALSE(off_thread);
    EXPECT_EQ(ticks, static_cast<int>(doc->modelspace().size()));
    const PageCase plain_page{"plain", false, false, false};
    EXPECT_EQ(page(*scene, plain_page), page(*render_to_print_scene(*doc, "#FFFFFF"), plain_page));

    for (const int stop_at : {1, 100, static_cast<int>(doc->modelspace().size())}) {
        int seen = 0;
        EXPECT_THROW(render_to_print_scene(*doc, "#FFFFFF", nullptr,
                                           [&seen, stop_at] {
                                               if (++seen == stop_at) throw std::runtime_error("止めました");
                                           },
                                           {}, {}, [] {}),
                     std::runtime_error)
            << stop_at;
        EXPECT_EQ(seen, stop_at);
    }
}

TEST_F(PrintBundles, PausesAroundTheEntitiesLeaveTheSceneAsItIs) {
    // the pause runs while the extent is measured and between slices of item
    // making, never in place of a tick, and the scene is the one drawn without it
    int ticks = 0, pauses = 0;
    auto paused = render_to_print_scene(*doc, "#FFFFFF", nullptr, [&ticks] { ++ticks; }, {}, {}, [&pauses] { ++pauses; });
    auto plain = render_to_print_scene(*doc, "#FFFFFF");
    EXPECT_EQ(ticks, static_cast<int>(doc->modelspace().size()));
    EXPECT_GE(pauses, static_cast<int>(doc->modelspace().size() / 512));
    const auto& a = print_scene(*paused).tagged;
    const auto& b = print_scene(*plain).tagged;
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].aci, b[i].aci);
        EXPECT_EQ(a[i].item->boundingRect(), b[i].item->boundingRect());
        EXPECT_EQ(a[i].item->isVisible(), b[i].item->isVisible());
    }
    const PageCase plain_page{"plain", false, false, false};
    EXPECT_EQ(page(*paused, plain_page), page(*plain, plain_page));
    int seen = 0;
    EXPECT_THROW(render_to_print_scene(*doc, "#FFFFFF", nullptr, {}, {}, {},
                                       [&seen] {
                                           if (++seen == 3) throw std::runtime_error("止めました");
                                       }),
                 std::runtime_error);
    EXPECT_EQ(seen, 3);
}

TEST_F(PrintBundles, LayersSwitchedOffInThePanelDoNotPrint) {
    std::vector<std::string> shown = table_names(*doc);
    std::erase(shown, std::string("壁"));
    auto scene = render_to_print_bundles(*doc, "#FFFFFF", {}, ShownInput(shown));
    int wall = 0;
    for (const PrintItem& tags : print_scene(*scene).tagged) {
        if (!tags.bundle || tags.bundle->layer() != "壁") continue;
        ++wall;
        EXPECT_FALSE(tags.item->isVisible());
    }
    EXPECT_GT(wall, 0);
}

/// Files whose colour pages differ on purpose, with the reason.
const std::map<std::string, std::string>& colour_differences() {
    // Bundles stack style by style within a tile and draw-order level, as
    // on the canvas, not entity by entity: where thick strokes of different
    // colours cross, another colour lies on top.
    static const std::string crossing = "thick strokes of different colours cross at many places";
    static const std::map<std::string, std::string> files = {{"text_fonts.dxf", crossing},
                                                             {"text_mirror_shx_font.dxf", crossing},
                                                             {"text_mirror_true_type_font.dxf", crossing}};
    return files;
}

// Real drawings, bundled whatever their size, on paper with a pen table and
// lineweights, in colour and in monochrome: the page agrees with the one of
// one item per piece up to antialiasing, one-pixel shifts and a few stray
// pixels.
TEST(PrintBundlesCorpus, EveryFilePrintsTheSamePageBundled) {
    PELMIO_REQUIRE_CORPUS();
    install_render_fonts();
    namespace fs = std::filesystem;
    const std::vector<fs::path> files = test::corpus_files("dxf", ".dxf");
    const PageCase paper{"colour", true, true, false}, mono{"mono", true, true, true};
    int compared = 0;
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        // a damaged file prints as it is recovered; one that does not even recover is not compared
        std::unique_ptr<dxf::Document> doc;
        try {
            doc = dxf::recover(path).doc;
        } catch (const std::exception& err) { // error value: the file is left out
            std::cerr << "[test] left out, unreadable: " << err.what() << "\n";
        }
        if (!doc) continue;
        auto items = render_to_print_items(*doc, "#FFFFFF");
        auto bundled = render_to_print_bundles(*doc, "#FFFFFF");
        ASSERT_TRUE(items && bundled);
        const QRectF drawn = items->itemsBoundingRect();
        if (!drawn.isValid() || drawn.isEmpty()) continue;
        const double half = std::max(drawn.width(), drawn.height()) * 0.52;
        const QRectF window(drawn.center().x() - half, drawn.center().y() - half, 2 * half, 2 * half);
        const std::string name = path.filename().string();
        for (const PageCase& c : {paper, mono}) {
            const QImage a = page(*bundled, c, window, 400), b = page(*items, c, window, 400);
            const int ink = inked_on_white(b);
            const int differing = test::unmatched(a, b) + test::unmatched(b, a);
            const bool allowed = differing <= 20 + ink / 50;
            if (!c.mono && colour_differences().count(name)) continue;
            EXPECT_TRUE(allowed) << c.name << ": " << differing << " differing of " << ink << " pixels drawn";
            // a folder for the pages of a failing file
            if (const char* dump = std::getenv("PELMIO_PRINT_CORPUS_DUMP"); dump && !allowed) {
                a.save(QString::fromStdString((fs::path(dump) / (name + "." + c.name + ".bundled.png")).string()));
                b.save(QString::fromStdString((fs::path(dump) / (name + "." + c.name + ".items.png")).string()));
            }
        }
        ++compared;
    }
    EXPECT_GT(compared, 50);
}

// A line just outside the page whose paper pen reaches over the page's edge
// prints that part of its stroke, as the line's own item does.
TEST(PrintBundlesEdge, AThickStrokeReachesOverThePageEdge) {
    auto doc = dxf::new_document(dxf::R2010);
    dxf::add_line(doc->modelspace(), {100, -5}, {900, -5}, {{"color", std::int64_t{1}}});
    const QRectF window(0, 0, 1000, 1000);
    const int side = 200;
    const PageCase table{"table", true, false, false};
    // 0.5 mm at 300 dpi on 0.2 pixels a unit: a pen about 30 units wide
    const auto edge_ink = [&](QGraphicsScene& scene) {
        const QImage image = page(scene, table, window, side);
        int ink = 0;
        for (int y = side - 2; y < side; ++y)
            for (int x = 0; x < side; ++x) ink += image.pixel(x, y) != qRgb(255, 255, 255);
        return ink;
    };
    auto items = render_to_print_items(*doc, "#FFFFFF");
    auto bundled = render_to_print_bundles(*doc, "#FFFFFF");
    const int expected = edge_ink(*items);
    EXPECT_GT(expected, 200);
    EXPECT_NEAR(edge_ink(*bundled), expected, expected / 20);
    // back to screen pens, the item covers the line alone again
    revert_print_pens(*bundled);
    apply_print_pen_widths(*bundled, 0);
    for (QGraphicsItem* item : bundled->items()) EXPECT_LT(item->boundingRect().top(), -4.0);
    for (QGraphicsItem* item : bundled->items()) EXPECT_GT(item->boundingRect().top(), -7.0);
}
