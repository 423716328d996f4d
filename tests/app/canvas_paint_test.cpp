#include <gtest/gtest.h>

#include <QGraphicsEllipseItem>
#include <QImage>
#include <QPainter>
#include <cstdlib>

#include "canvas_test_support.h"

using namespace pelmio;

namespace {

/// A canvas whose background layers can be painted onto any image.
class PaintProbe : public CadViewport {
public:
    using CadViewport::drawBackground;
};

/// A canvas over a scene that holds one short line far from the origin, shown
/// 400 × 300 pixels at 10 pixels per unit: x from about -18.8 to 21.2, y from
/// -14.25 to 15.75, so that no grid line falls on the viewport's edge.
struct PaintFixture {
    QGraphicsScene scene;
    PaintProbe view;

    explicit PaintFixture(const char* canvas_colour) {
        scene.addLine(1000, 1000, 1001, 1000);
        view.setBackgroundBrush(QColor(canvas_colour));
        view.resize(400, 300);
        view.show();
        QApplication::processEvents();
        view.set_scene(&scene, false);
        view.fit_rect(QRectF(-18.75, -14.25, 40, 30));
        view._update_lod();
    }
    QImage shot() { return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QPoint pixel(double x, double y) { return view.mapFromScene(QPointF(x, y)); }
};

QColor pixel_colour(const QImage& image, QPoint p) { return image.pixelColor(p); }

/// Whether a pixel within one of `p` has exactly `colour` (a one-pixel line
/// may fall on either side of a rounded position).
bool near_colour(const QImage& image, QPoint p, const QColor& colour) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint q = p + QPoint(dx, dy);
            if (image.rect().contains(q) && image.pixelColor(q) == colour) return true;
        }
    return false;
}

/// The colours of one pixel row, left to right, with their columns.
std::vector<std::pair<int, QColor>> row_colours(const QImage& image, int y, const QColor& background) {
    std::vector<std::pair<int, QColor>> found;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c != background) found.emplace_back(x, c);
    }
    return found;
}

class FakeFrame : public PrintFrame {
public:
    WorldBox paper{0, 0, 20, 10};
    WorldBox printable{1, 1, 19, 9};
    bool is_visible() const override { return true; }
    WorldBox paper_rect() const override { return paper; }
    WorldBox print_rect() const override { return printable; }
    std::string label(double base) const override { return base == 1.0 ? "A3 横 1:100 倍率 100%" : "?"; }
};

} // namespace

TEST(CanvasPaint, GridColoursFollowTheCanvasAndEveryFifthAndTheOriginLineAreMajor) {
    struct Case { const char* canvas; const char* minor; const char* major; };
    for (const Case& c : {Case{"#ffffff", "#e3e6ea", "#d0d5db"}, Case{"#1e1e1e", "#26292f", "#31353d"},
                          Case{"#f0f0f0", "#e3e6ea", "#d0d5db"}, Case{"#808080", "#26292f", "#31353d"}}) {
        PaintFixture f(c.canvas);
        ASSERT_DOUBLE_EQ(f.view.grid_display_pitch().minor, 5);  // 0.1 units per pixel
        f.view.grid_enabled = true;
        const QImage image = f.shot();
        // Between the horizontal lines at y = 0 and y = -5 only vertical lines cross the row.
        const int row = f.pixel(0, -2.5).y();
        const auto lines = row_colours(image, row, QColor(c.canvas));
        ASSERT_EQ(lines.size(), 8u) << c.canvas;  // x = -15, -10, ..., 20
        int majors = 0;
        for (const auto& [x, colour] : lines) {
            const bool major = colour == QColor(c.major);
            EXPECT_TRUE(major || colour == QColor(c.minor)) << c.canvas << " " << colour.name().toStdString();
            if (major) {
                ++majors;
                EXPECT_LE(std::abs(x - f.pixel(0, 0).x()), 1) << "only the origin's line is major here";
            }
        }
        EXPECT_EQ(majors, 1) << c.canvas;

        f.view.grid_enabled = false;
        EXPECT_TRUE(row_colours(f.shot(), row, QColor(c.canvas)).empty()) << c.canvas;
    }
}

TEST(CanvasPaint, AFixedPitchIsDrawnThinnedAndAnAutomaticOneAtItsStep) {
    PaintFixture f("#ffffff");
    f.view.grid_enabled = true;
    f.view.grid_snap_pitch = 0.2;  // 2 px apart: drawn every 1 unit (x5 is 10 px)
    const GridDisplayPitch pitch = f.view.grid_display_pitch();
    EXPECT_DOUBLE_EQ(pitch.minor, 1.0);
    EXPECT_DOUBLE_EQ(pitch.factor, 5.0);
    const int row = f.pixel(0, -0.5).y();
    EXPECT_EQ(row_colours(f.shot(), row, Qt::white).size(), 40u);  // x = -18 ... 21
}

TEST(CanvasPaint, NoGridWhenAFrameWouldNeedMoreThanSixHundredLines) {
    PaintFixture f("#ffffff");
    f.view.grid_enabled = true;
    f.view.fit_rect(QRectF(0, 0, 100, 75));  // 0.25 units per pixel: a minor pitch of 10
    f.view._update_lod();
    ASSERT_DOUBLE_EQ(f.view.grid_display_pitch().minor, 10);
    auto grid_pixels = [&](const QRectF& exposed) {
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setTransform(f.view.viewportTransform());
        f.view.drawBackground(&painter, exposed);
        painter.end();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) != Qt::white;
        return count;
    };
    EXPECT_GT(grid_pixels(QRectF(0, 0, 5000, 75)), 0);      // 502 lines across
    EXPECT_EQ(grid_pixels(QRectF(0, 0, 10000, 75)), 0);     // 1002 lines across
    EXPECT_EQ(grid_pixels(QRectF(0, 0, 100, 10000)), 0);    // the same upwards
}

TEST(CanvasPaint, TheUnderlayStandsUprightWithItsOpacityOverTheGrid) {
    PaintFixture f("#ffffff");
    QImage picture(20, 20, QImage::Format_RGB32);
    picture.fill(QColor(255, 0, 0));
    for (int y = 10; y < 20; ++y)
        for (int x = 0; x < 20; ++x) picture.setPixelColor(x, y, QColor(0, 0, 255));  // lower half blue
    f.view.underlay_picture = QPixmap::fromImage(picture);
    f.view.underlay_scale = 0.5;
    f.view.underlay_x = -5;
    f.view.underlay_y = -5;  // covers -5..5 in both directions
    f.view.underlay_opacity = 1.0;
    QImage image = f.shot();
    EXPECT_EQ(pixel_colour(image, f.pixel(0, 3)), QColor(255, 0, 0)) << "the picture's top row is at the top";
    EXPECT_EQ(pixel_colour(image, f.pixel(0, -3)), QColor(0, 0, 255));
    EXPECT_EQ(pixel_colour(image, f.pixel(-7, 0)), Qt::white) << "nothing beyond its scaled size";
    EXPECT_EQ(pixel_colour(image, f.pixel(7, 0)), Qt::white);

    f.view.underlay_opacity = 0.0;
    image = f.shot();
    EXPECT_EQ(pixel_colour(image, f.pixel(0, 3)), Qt::white);

    // A large picture seen small (drawn from a reduced copy) keeps its place and its way up.
    QImage large(2000, 2000, QImage::Format_RGB32);
    large.fill(QColor(255, 0, 0));
    for (int y = 1000; y < 2000; ++y)
        for (int x = 0; x < 2000; ++x) large.setPixelColor(x, y, QColor(0, 0, 255));
    f.view.underlay_picture = QPixmap::fromImage(large);
    f.view.underlay_scale = 0.005;
    f.view.underlay_opacity = 1.0;
    image = f.shot();
    EXPECT_EQ(pixel_colour(image, f.pixel(0, 3)), QColor(255, 0, 0));
    EXPECT_EQ(pixel_colour(image, f.pixel(0, -3)), QColor(0, 0, 255));
    EXPECT_EQ(pixel_colour(image, f.pixel(-5.5, 0)), Qt::white);
    EXPECT_EQ(pixel_colour(image, f.pixel(0, 5.5)), Qt::white);
    f.view.underlay_picture = QPixmap::fromImage(picture);
    f.view.underlay_scale = 0.5;
    f.view.underlay_opacity = 0.0;

    // Half opaque over a dark canvas: between the two.
    f.view.setBackgroundBrush(QColor(0, 0, 0));
    f.view.underlay_opacity = 0.5;
    const QColor half = pixel_colour(f.shot(), f.pixel(0, 3));
    EXPECT_NEAR(half.red(), 128, 3);
    EXPECT_EQ(half.green(), 0);

    // The grid lies under the picture and shows only as far as the opacity lets it.
    f.view.setBackgroundBrush(Qt::white);
    f.view.grid_enabled = true;
    f.view.underlay_opacity = 1.0;
    const int row = f.pixel(0, -2.5).y();
    image = f.shot();
    EXPECT_FALSE(near_colour(image, QPoint(f.pixel(0, 0).x(), row), QColor("#d0d5db")))
        << "the origin's line is covered";
    EXPECT_TRUE(near_colour(image, QPoint(f.pixel(0, 0).x(), f.pixel(0, -8).y()), QColor("#d0d5db")))
        << "and shows outside";
}

TEST(CanvasPaint, ThePrintFrameShowsThePaperThePrintableAreaAndItsLabel) {
    PaintFixture f("#ffffff");
    auto frame = std::make_shared<FakeFrame>();
    f.view.print_frame = frame;
    const QColor colour("#c2410c");
    // On white the frame colour, blended or not, is the only reddish one.
    auto frame_pixels_in = [&](const QImage& image, const QRect& area) {
        int n = 0;
        for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
            for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
                const QColor c = image.pixelColor(x, y);
                n += c.red() - c.blue() > 60;
            }
        return n;
    };
    QImage image = f.shot();
    const QPoint corner = f.pixel(0, 10);  // the paper's upper-left corner
    EXPECT_TRUE(near_colour(image, f.pixel(10, 0), colour)) << "the paper's lower edge";
    EXPECT_TRUE(near_colour(image, f.pixel(0, 5), colour)) << "its left edge";
    const QRect dashed_edge(f.pixel(1, 5).x() - 1, f.pixel(1, 8).y(), 3, f.pixel(1, 2).y() - f.pixel(1, 8).y());
    const int dashes = frame_pixels_in(image, dashed_edge);
    EXPECT_GT(dashes, 0) << "the printable area's edge";
    EXPECT_LT(dashes, dashed_edge.height()) << "is dashed";
    EXPECT_GT(frame_pixels_in(image, QRect(corner.x() + 2, corner.y() - 30, 100, 27)), 0) << "the label above";
    EXPECT_EQ(frame_pixels_in(image, QRect(corner.x() + 15, corner.y() + 2, 60, 7)), 0) << "and not below";

    // Margins wider than the paper: only the solid sheet.
    frame->printable = {10, 5, 0, 0};
    image = f.shot();
    EXPECT_EQ(frame_pixels_in(image, dashed_edge), 0);

    // A frame whose top is near the viewport's top gets its label below the
    // edge; one left of the viewport has it at the viewport's left edge.
    frame->paper = {-30, -10, 10, 14};  // top at y = 14, 17 px below the top; left beyond the viewport
    image = f.shot();
    const int top = f.pixel(0, 14).y();
    EXPECT_GT(frame_pixels_in(image, QRect(0, top + 3, 2, 20)), 0) << "the label's left border at x 0";
    EXPECT_EQ(frame_pixels_in(image, QRect(0, 0, 400, top - 1)), 0) << "nothing above the frame";

    // Dark canvas: the dark frame colour.
    f.view.setBackgroundBrush(QColor("#1e1e1e"));
    frame->paper = {0, 0, 20, 10};
    image = f.shot();
    EXPECT_TRUE(near_colour(image, f.pixel(10, 0), QColor("#fb923c")));
    f.view.print_frame.reset();
    EXPECT_FALSE(near_colour(f.shot(), f.pixel(10, 0), QColor("#fb923c")));
}

TEST(CanvasPaint, TheSnapMarkerIsElevenPixelsAcrossAtAnyZoom) {
    test::CanvasFixture f;
    f.view.grid_snap = true;
    f.view.grid_snap_filter = [] { return true; };
    for (int zoom = 0; zoom < 3; ++zoom) {
        f.move(QPoint(150 + zoom, 100));
        QGraphicsEllipseItem* marker = f.view.snap_marker();
        ASSERT_TRUE(marker && marker->isVisible()) << zoom;
        const QRectF on_screen = f.view.mapFromScene(marker->mapRectToScene(marker->rect())).boundingRect();
        EXPECT_NEAR(on_screen.width(), 11.0, 1.0) << zoom;
        EXPECT_NEAR(marker->pen().widthF() / f.view.world_per_pixel(), 1.4, 1e-9) << zoom;
        for (int i = 0; i < 5; ++i) f.view.zoom_step(QPoint(200, 150), zoom % 2 == 0);
        // Zoomed with the pointer still: the marker left shown keeps its size.
        const QRectF after_zoom = f.view.mapFromScene(marker->mapRectToScene(marker->rect())).boundingRect();
        EXPECT_NEAR(after_zoom.width(), 11.0, 1.0) << zoom;
    }
    f.view.grid_snap_filter = [] { return false; };  // a tool off the grid list
    f.move(QPoint(160, 110));
    EXPECT_FALSE(f.view.snap_marker()->isVisible());
    EXPECT_FALSE(f.view.current_grid_point().has_value());
}
