// The guide pictures: the catalogue, the palettes of a call, the grid in
// image pixels and the colours of the drawing primitives.
#include <QPainter>
#include <gtest/gtest.h>

#include <set>

#include "app/guide/guide_diagrams.h"

using pelmio::make_diagram;

namespace {

/// The distinct colours of an image (alpha included).
std::set<QRgb> colours_of(const QImage& image) {
    std::set<QRgb> out;
    // One fixed format, so that the values put in the set compare directly with QColor::rgba() in
    // the tests below.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) out.insert(argb.pixel(x, y));
    return out;
}

} // namespace

TEST(GuideDiagrams, TheCatalogueHoldsItsPicturesInOrder) {
    QStringList keys;
    // Keys are gathered in catalogue order and the list comparison heeds order, so a new, dropped
    // or moved picture fails here until the expected names follow.
    for (const pelmio::DiagramEntry& entry : pelmio::diagram_catalogue()) keys << QString::fromLatin1(entry.key);
    // The names are one string split at single spaces. Each piece of the literal but the last must
    // end in a space, or two keys would run together.
    EXPECT_EQ(keys, QString("object_drag text_size multiline corner linetype transparency compare canvas_colors line "
                            "circle arc rect polyline move grip polar otrack dyninput snap mdi paperspace overview "
                            "mouse firstroom rightclick double_line")
                        .split(QLatin1Char(' ')));
}

TEST(GuideDiagrams, EveryPictureDrawsInBothPalettes) {
    for (const pelmio::DiagramEntry& entry : pelmio::diagram_catalogue()) {
        for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
            const std::optional<QImage> image = make_diagram(QString::fromLatin1(entry.key), 226, 138, theme);
            // The image is dereferenced below, so a missing one ends the whole test here, with its
            // key in the message.
            ASSERT_TRUE(image) << entry.key;
            EXPECT_EQ(image->size(), QSize(226, 138));
            // Background, grid and at least something drawn on them.
            EXPECT_GT(colours_of(*image).size(), 3u) << entry.key << " " << theme.toStdString();
        }
    }
    EXPECT_FALSE(make_diagram(QStringLiteral("no_such_picture")));
}

TEST(GuideDiagrams, TheThemePicksThePaletteOfThatCallOnly) {
    struct Case { QString theme; QColor background; };
    // Only "light" gets the light background; a name without a palette of its own, such as "blue",
    // falls back to the dark one.
    for (const Case& c : {Case{"light", QColor("#f6f7fa")}, Case{"dark", QColor("#15171c")},
                          Case{"blue", QColor("#15171c")}, Case{"", QColor("#15171c")}}) {
        const QImage image = *make_diagram(QStringLiteral("line"), 226, 138, c.theme);
        // (5, 5) lies between grid lines and away from every shape.
        EXPECT_EQ(image.pixelColor(5, 5), c.background) << c.theme.toStdString();
    }
    // The result is dropped on purpose: a light call comes first, then one with default arguments,
    // which must be dark again. A palette kept from call to call would show here.
    make_diagram(QStringLiteral("overview"), 226, 138, QStringLiteral("light"));
    EXPECT_EQ(make_diagram(QStringLiteral("overview"))->pixelColor(5, 5), QColor("#15171c"));
}

TEST(GuideDiagrams, TheGridStaysAt22PixelsWhateverTheSize) {
    // The size is smaller than 226 by 138, so a grid scaled with the picture would put its second
    // line near x = 15 (22 × 155 / 226) instead of 22.
    const QImage image = *make_diagram(QStringLiteral("line"), 155, 95, QStringLiteral("dark"));
    const QColor grid("#23262d");
    // Row 3 lies between the horizontal lines at 0 and 22, so only a vertical line can colour it.
    // 154 is 7 × 22 and the last column of the image.
    for (const int x : {0, 22, 44, 66, 88, 110, 132, 154}) EXPECT_EQ(image.pixelColor(x, 3), grid) << x;
    for (const int y : {0, 22, 44, 66, 88}) EXPECT_EQ(image.pixelColor(3, y), grid) << y;
    // Halfway between two lines, to rule out an area filled with the grid colour.
    EXPECT_NE(image.pixelColor(11, 3), grid);
}

TEST(GuideDiagrams, UncolouredTextAndArrowsTakeTheHintColourFixedColoursStay) {
    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        const pelmio::DiagramPalette& palette = pelmio::diagram_palette(theme);
        QImage image(120, 60, QImage::Format_ARGB32);
        // Pixels left unpainted keep alpha 0, so the filter on opaque pixels below drops them.
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is read.
            QPainter p(&image);
            pelmio::label(p, palette, {4, 30}, QStringLiteral("寸法"), std::nullopt, 20);
            pelmio::arrow(p, palette, {60, 40}, {110, 40});
        }
        // Edge pixels may be blended; every pixel the pen covers fully has its colour.
        std::set<QRgb> solid;
        for (const QRgb c : colours_of(image))
            if (qAlpha(c) == 255) solid.insert(c);
        // Equality of the sets also fails when nothing opaque was drawn, so text and arrow cannot
        // pass by being absent.
        EXPECT_EQ(solid, std::set<QRgb>{palette.hint.rgba()}) << theme.toStdString();
    }
    // The green of "line" is the same in both palettes.
    for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")})
        EXPECT_TRUE(colours_of(*make_diagram(QStringLiteral("line"), 226, 138, theme)).count(QColor("#34D399").rgba()))
            << theme.toStdString();
}
