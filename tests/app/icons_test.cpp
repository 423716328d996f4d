/*
 * Checks icons by drawing them and counting pixels, so a blank glyph or a wrong colour is noticed
 * even when the icon object is not null. One group needs the icon font and is skipped when no
 * glyphs were built in; another switches the font off and checks the painted icons that take its
 * place. The rest check how a button text is split into an icon name and a remaining label, and
 * that the names in the lookup maps can be drawn by one of the two ways.
 */
#include "app/icons/icons.h"

#include "app/icons/icon_font_names.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

#include <set>

namespace pelmio {
namespace {

/// The icon drawn at `side` px: how many pixels are solid, and whether every
/// solid pixel has the colour `expected`.
struct Scan {
    int solid = 0;
    int off_colour = 0;
    // Colour name of the first mismatch, for the failure message; empty while off_colour is 0.
    QString first_off;
};

Scan scan(const QIcon& icon, const QColor& expected, int side = 22) {
    // The loops below use the image's own width and height, because a pixmap need not come back at
    // exactly the size asked for.
    const QImage image = icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
    Scan s;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Smoothed edges are partly transparent and would blur the colour check, so only
            // nearly opaque pixels count.
            if (c.alpha() < 250) continue;
            ++s.solid;
            // Each channel may differ by 3: for an expected red of 31, values from 28 to 34 pass.
            if (std::abs(c.red() - expected.red()) > 3 || std::abs(c.green() - expected.green()) > 3 ||
                std::abs(c.blue() - expected.blue()) > 3) {
                // The comparison sees the value before the increment, so only the first mismatch
                // stores its name.
                if (s.off_colour++ == 0) s.first_off = c.name();
            }
        }
    }
    return s;
}

void expect_drawn_in(const QIcon& icon, const QString& colour, const QString& what) {
    // A failed ASSERT leaves only this helper, so a caller's loop goes on to the next icon.
    ASSERT_FALSE(icon.isNull()) << what.toStdString();
    const Scan s = scan(icon, QColor(colour));
    EXPECT_GE(s.solid, 8) << what.toStdString() << " draws nothing solid";
    EXPECT_EQ(s.off_colour, 0) << what.toStdString() << " has " << s.first_off.toStdString() << " instead of "
                               << colour.toStdString();
}

/// Switches the font off for one test and back on at its end.
struct WithoutFont {
    WithoutFont() { set_icon_font_enabled(false); }
    ~WithoutFont() { set_icon_font_enabled(true); }
};

class IconFont : public ::testing::Test {
protected:
    void SetUp() override {
        // No glyphs at build time skips the test; glyphs that were built in without a font found
        // at run time are a failure.
        if (icon_font::GLYPH_NAME_COUNT == 0) GTEST_SKIP() << "the icon font package was not installed at build time";
        ASSERT_TRUE(icon_font_available()) << "the font was built but not found beside the program";
    }
};

TEST_F(IconFont, EveryNameDrawsItsGlyphInItsGroupColour) {
    for (const IconSpecEntry& e : ICON_SPEC) {
        EXPECT_NE(icon_font::code_point(e.glyph), 0u) << e.glyph.toStdString();
        expect_drawn_in(make_icon(e.name), e.color.value_or(ICON_NEUTRAL), e.name);
    }
}

TEST_F(IconFont, NeutralColourReachesOnlyGlyphsWithoutAGroupColour) {
    // The argument colours "undo", which has no group colour, while "save" keeps its own.
    // make_icon_colored() overrides even that.
    const QString light = QStringLiteral("#1f2430");
    expect_drawn_in(make_icon(QStringLiteral("undo"), light), light, QStringLiteral("undo"));
    expect_drawn_in(make_icon(QStringLiteral("save"), light), GROUP_FILE, QStringLiteral("save"));
    expect_drawn_in(make_icon_colored(QStringLiteral("save"), QStringLiteral("#0F6E56")), QStringLiteral("#0F6E56"),
                    QStringLiteral("save coloured"));
}

TEST_F(IconFont, GlyphsScaleWithTheAskedSize) {
    const QIcon icon = make_icon(QStringLiteral("folder"));
    // From 22 to 48 px the area grows about 4.8 times. The expression asks for more than twice the
    // pixels, which leaves room for edge pixels that are not solid.
    EXPECT_GT(scan(icon, QColor(GROUP_FILE), 48).solid, 4 * scan(icon, QColor(GROUP_FILE), 22).solid / 2);
}

TEST_F(IconFont, ProviderRefusesNamesAndGlyphsItLacks) {
    EXPECT_FALSE(icon_font::icon(QStringLiteral("mdi6.no-such-glyph"), Qt::red).has_value());
    // The "mdi6." prefix may be left out of a glyph name.
    EXPECT_EQ(icon_font::code_point(QStringLiteral("vector-line")), icon_font::code_point(QStringLiteral("mdi6.vector-line")));
    EXPECT_TRUE(make_icon(QStringLiteral("no_such_icon")).isNull());
}

TEST(IconsWithoutFont, SixteenNamesArePaintedInTheNeutralColourOthersAreEmpty) {
    // The guard switches the font on again even when an ASSERT below ends the test early.
    WithoutFont off;
    EXPECT_FALSE(icon_font_available());
    const QString neutral = QStringLiteral("#1f2430");
    expect_drawn_in(make_icon(QStringLiteral("save"), neutral), neutral, QStringLiteral("painted save"));
    expect_drawn_in(make_icon(QStringLiteral("ruler"), neutral), neutral, QStringLiteral("painted ruler"));
    EXPECT_TRUE(make_icon(QStringLiteral("line"), neutral).isNull());
    EXPECT_TRUE(make_icon(QStringLiteral("no_such_icon"), neutral).isNull());
    ASSERT_EQ(painted_icon_names().size(), 16u);
    for (const QString& name : painted_icon_names()) {
        const QIcon icon = make_icon(name, neutral, 32);
        ASSERT_FALSE(icon.isNull()) << name.toStdString();
        // Line drawings are thin: count what the pen left at all.
        const QImage image = icon.pixmap(32, 32).toImage();
        // Each comparison adds 0 or 1, so this counts the pixels that are not fully transparent.
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_GT(inked, 20) << name.toStdString();
    }
}

TEST(IconsForText, LeadingSymbolsAndLabelsGiveIconNames) {
    struct Case {
        const char* text;
        const char* icon;
        const char* rest;
    };
    // A leading letter counts as a symbol only before a space: "A 文字" gives "text" and "文字", but
    // "Apple" stays whole. Both spaces of "M  複数" are dropped. A known label such as "線種" gives an
    // icon and keeps its text.
    for (const Case& c : {
             Case{"⌂ 全体", "fit", "全体"},
             Case{"📁 開く", "folder", "開く"},  // a symbol outside the basic plane
             Case{"／ 直線", "line", "直線"},
             Case{"Mテキスト", "", "Mテキスト"},
             Case{"A 文字", "text", "文字"},
             Case{"M  複数", "mtext", "複数"},
             Case{"Apple", "", "Apple"},
             Case{"ﾚｲﾔ", "layers", "ﾚｲﾔ"},
             Case{"レイヤ", "layers", "レイヤ"},
             Case{"線種", "linetype", "線種"},
             Case{"", "", ""},
         }) {
        const IconForText got = icon_for_text(QString::fromUtf8(c.text));
        EXPECT_EQ(got.icon, QString::fromUtf8(c.icon)) << c.text;
        EXPECT_EQ(got.text, QString::fromUtf8(c.rest)) << c.text;
    }
}

TEST(IconsForText, EveryMappedNameCanBeDrawn) {
    // A name is drawable if either the font table or the painter knows it.
    std::set<QString> known;
    for (const IconSpecEntry& e : ICON_SPEC) known.insert(e.name);
    for (const QString& n : painted_icon_names()) known.insert(n);
    for (const auto& [key, name] : PREFIX_MAP) {
        // Counts code points, not UTF-16 units: "📁" takes two units but must pass as one symbol.
        EXPECT_EQ(key.toUcs4().size(), 1) << key.toStdString();
        EXPECT_TRUE(known.count(name)) << name.toStdString();
    }
    for (const auto& [key, name] : LABEL_MAP) EXPECT_TRUE(known.count(name)) << name.toStdString();
}

}  // namespace
}  // namespace pelmio
