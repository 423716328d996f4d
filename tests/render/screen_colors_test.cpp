/*
 * Pins down how drawing colours are adapted to the canvas background: a colour below the minimum
 * contrast is shifted until it is readable, and a colour shown on one background can be translated
 * to another. Results are held in a bounded cache that threads share. recoloured answers from what
 * earlier display_color calls have shown on the old background, so within a test those calls have
 * to come first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "render/screen_colors.h"

using namespace pelmio;

TEST(DisplayColor, AdjustsColoursThatFallShortOfTheContrast) {
    // Strings are compared exactly, so a colour that already has enough contrast must come back as
    // written, capitals included, and an alpha pair must survive the change: #ffff0080 on white
    // turns into #7a7a0080. White on a light canvas flips to black instead of being darkened to a
    // grey.
    struct Case { const char* color; const char* bg; const char* expected; };
    for (const Case& c : {Case{"#0000ff", "#1e1e1e", "#7474ff"}, Case{"#ff0000", "#1e1e1e", "#ff2e2e"},
                          Case{"#ffffff", "#1e1e1e", "#ffffff"}, Case{"#000000", "#1e1e1e", "#ffffff"},
                          Case{"#ffffff", "#E4E9ED", "#000000"}, Case{"#FFFFFF", "#F7F7F2", "#000000"},
                          Case{"#ffff00", "#ffffff", "#7a7a00"}, Case{"#ffff0080", "#ffffff", "#7a7a0080"},
                          Case{"#0000FF", "#ffffff", "#0000FF"}}) {
        EXPECT_EQ(display_color(c.color, c.bg), c.expected) << c.color << " on " << c.bg;
    }
}

TEST(DisplayColor, EveryAdjustedColourReachesTheContrast) {
    for (const char* bg : {"#1e1e1e", "#303B46", "#15283B", "#FFFFFF", "#F7F7F2", "#E4E9ED"})
        for (const char* color : {"#808080", "#00ff00", "#336699", "#ff8000", "#101010", "#eeeeee"})
            EXPECT_GE(contrast_ratio(display_color(color, bg), bg), MIN_CONTRAST) << color << " on " << bg;
}

TEST(DisplayColor, CacheIsBoundedAndSafeUnderConcurrentUse) {
    std::vector<std::thread> threads;
    std::atomic<int> short_of_contrast{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &short_of_contrast] {
            for (int i = 0; i < 3000; ++i) {
                char color[8];
                // Each of the 12000 requests is a different colour, so the threads never ask for
                // the same one. With i = 300 and t = 1 the parts are 2101 % 256 = 53, 44 and 2,
                // giving #352c02. Eight bytes hold the hash sign, six digits and the terminator.
                std::snprintf(color, sizeof color, "#%02x%02x%02x", (i * 7 + t) % 256, i % 256, (i / 256 + t) % 256);
                if (contrast_ratio(display_color(color, "#1e1e1e"), "#1e1e1e") < MIN_CONTRAST) ++short_of_contrast;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(short_of_contrast.load(), 0);  // every colour handed out under concurrent use is still readable
    EXPECT_LE(display_color_cache_size(), DISPLAY_COLOR_CACHE_SIZE);
    // Without a lower bound, a cache that stored nothing would pass the size check above.
    EXPECT_GT(display_color_cache_size(), 1000u);
    EXPECT_EQ(display_color("#0000ff", "#1e1e1e"), "#7474ff");
}

TEST(ScreenColors, LuminanceAndContrastFollowTheStandardFormula) {
    EXPECT_NEAR(luminance("#1e1e1e"), 0.013, 0.001);
    EXPECT_NEAR(luminance("#303B46"), 0.042, 0.001);
    EXPECT_NEAR(luminance("#15283B"), 0.020, 0.001);
    EXPECT_NEAR(contrast_ratio("#0000ff", "#ffffff"), 8.59, 0.01);
    EXPECT_NEAR(contrast_ratio("#ffffff", "#0000ff"), 8.59, 0.01);
    EXPECT_NEAR(contrast_ratio("#0000ff", "#1e1e1e"), 1.94, 0.01);
    EXPECT_DOUBLE_EQ(contrast_ratio("#000000", "#ffffff"), 21.0);
}

TEST(ScreenColors, NormalizeBackgroundReplacesLegacyColours) {
    EXPECT_EQ(normalize_background(std::string("#E6E6E2")), "#E4E9ED");
    EXPECT_EQ(normalize_background(std::string("#f4f3ef")), "#F7F7F2");
    EXPECT_EQ(normalize_background(std::string("#123456")), "#123456");
    EXPECT_EQ(normalize_background(std::string("")), std::nullopt);
    EXPECT_EQ(normalize_background(std::nullopt), std::nullopt);
}

TEST(ScreenColors, PresetsAreInMenuOrder) {
    ASSERT_EQ(canvas_presets().size(), 6u);
    EXPECT_EQ(canvas_presets().front().first, "白");
    EXPECT_EQ(canvas_presets()[3], (std::pair<std::string, std::string>{"チャコール", "#1e1e1e"}));
    EXPECT_EQ(canvas_presets().back().second, "#15283B");
}

// The backgrounds below are used by these tests alone: what other tests show
// on the usual ones must not make a colour ambiguous here.
TEST(Recoloured, GivesWhatTheNewBackgroundWouldShow) {
    const char* dark = "#202021";
    const char* light = "#fefefd";
    for (const char* color : {"#0000ff", "#ff0000", "#00ff00", "#ffff00", "#336699", "#ff8000", "#80808080"}) {
        const std::string on_dark = display_color(color, dark);
        EXPECT_EQ(recoloured(on_dark, dark, light), display_color(color, light)) << color;
        const std::string on_light = display_color(color, light);
        EXPECT_EQ(recoloured(on_light, light, dark), on_dark) << color;
    }
}

TEST(Recoloured, ColourSevenIsWhiteOnDarkAndBlackOnLight) {
    // Colour 7 resolves to the foreground: white on a dark canvas, black on a light one.
    const char* dark = "#202022";
    const char* light = "#fefefc";
    ASSERT_EQ(display_color("#ffffff", dark), "#ffffff");
    EXPECT_EQ(recoloured("#ffffff", dark, light), "#000000");
    ASSERT_EQ(display_color("#000000", light), "#000000");
    EXPECT_EQ(recoloured("#000000", light, dark), "#ffffff");
}

TEST(Recoloured, AnswersNothingWhereTheSceneMustBeDrawnAgain) {
    const char* dark = "#202023";
    const char* light = "#fefefb";
    // Never shown on that background.
    EXPECT_FALSE(recoloured("#123456", dark, light));
    // Two colours shown alike that part on the new background.
    ASSERT_EQ(display_color("#0000ff", dark), display_color(display_color("#0000ff", dark), dark));
    // The blue and its lightened form both show as the same string on the dark canvas, but on the
    // light one pure blue can stay while the lightened form needs darkening, so one shown colour
    // would have two answers.
    EXPECT_FALSE(recoloured(display_color("#0000ff", dark), dark, light));
    // A mask fill kept as it is.
    display_color("#ff00ff", dark);
    // The same string now stands both for a colour adapted to the canvas and for a fill that must
    // not change, so no single translation is right.
    note_kept_color("#ff00ff", dark);
    EXPECT_FALSE(recoloured("#ff00ff", dark, light));
}
