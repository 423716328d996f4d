#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dxf/text/face_cache.h"
#include "dxf/text/font_engine.h"
#include "dxf/text/font_manager.h"

namespace pelmio::dxf {
namespace {

// One preserved byte: 0x80 kept as U+DC80 in its three-byte form.
const std::string FONTS_PRESERVED = "\xED\xB2\x80";

TEST(StandInFontEngine, MeasuresHalfAndFullWidthCharacters) {
    const StandInFontEngine engine;
    const FontFace face;
    // The em is the cap height over 0.7, so 2.1 gives 3. "AB" is then 3 wide, and "A 日" is 0.5 +
    // 0.5 + 1 = 2 ems, or 6.
    const double em = 2.1 / 0.7;
    struct Case { std::string text; double ems; };
    // The combining accent adds no width to its e, while the preserved byte takes half an em like
    // the x after it.
    for (const Case& c : {Case{"", 0.0}, Case{"AB", 1.0}, Case{"日本", 2.0}, Case{"A 日", 2.0},
                          Case{"e\xCC\x81", 0.5} /* e + combining acute */, Case{FONTS_PRESERVED + "x", 1.0}}) {
        EXPECT_NEAR(engine.advance(face, c.text, 2.1), c.ems * em, 1e-12) << c.text;
    }
    const FontMetrics m = engine.metrics(face, 2.1);
    EXPECT_DOUBLE_EQ(m.cap_height, 2.1);
    EXPECT_GT(m.ascender, m.cap_height);
    EXPECT_GT(m.descender, 0.0);
    EXPECT_LT(m.x_height, m.cap_height);
}

TEST(StandInFontEngine, OutlinesDrawnGlyphsOnly) {
    const StandInFontEngine engine;
    const FontFace face;
    EXPECT_TRUE(engine.glyph_paths(face, "   ", 1.0).empty());
    const auto glyphs = engine.glyph_paths(face, "A b" + FONTS_PRESERVED, 1.0);
    // Four characters give three outlines: the blank draws nothing, but the preserved byte does
    // get a glyph.
    ASSERT_EQ(glyphs.size(), 3u);
    for (const Path& glyph : glyphs) EXPECT_TRUE(glyph.is_closed());
    // A kanji reaches above the cap height, a "g" below the baseline.
    EXPECT_GT(engine.glyph_paths(face, "日", 1.0).front().bbox().extmax().y, 1.0);
    EXPECT_LT(engine.glyph_paths(face, "g", 1.0).front().bbox().extmin().y, 0.0);
}

TEST(FontEngine, MissingGlyphsComeFromTheFallbackFace) {
    const StandInFontEngine engine;
    FontFace face;
    face.family = "Arial";
    EXPECT_EQ(engine.glyph_face(face, U'A'), face);
    const FontFace fallback = engine.glyph_face(face, 0xDC80);
    // This asks the shared font_manager(), not one built here, so the literal name below holds
    // only while no other test in the process has set a different fallback.
    EXPECT_EQ(fallback.family, font_manager().fallback_font());
    EXPECT_EQ(fallback.family, "MS Gothic");
}

TEST(FontEngine, FirstRegistrationWins) {
    struct Recording : StandInFontEngine {};
    auto first = std::make_unique<Recording>();
    // The address is taken before the move, which leaves first empty. It is only compared, never
    // dereferenced.
    const FontEngine* expected = first.get();
    const bool registered = register_font_engine(std::move(first));
    // Another test may have registered before; either way the engine stays fixed.
    if (registered) {
        EXPECT_EQ(&font_engine(), expected);
    }
    // An engine is in place by now, whichever way the first call went. A second engine and a null
    // pointer must both be refused, and the address must not change.
    const FontEngine* before = &font_engine();
    EXPECT_FALSE(register_font_engine(std::make_unique<StandInFontEngine>()));
    EXPECT_FALSE(register_font_engine(nullptr));
    EXPECT_EQ(&font_engine(), before);
}

TEST(ShxSubstitutes, JapaneseTableHasEveryWrittenForm) {
    const auto table = japanese_shx_substitutes();
    EXPECT_EQ(table.size(), 216u);
    for (const auto& [key, file] : table) EXPECT_EQ(file, "msgothic.ttc") << key;
    for (const char* key : {"ROMANS", "@JISKAN.shx", "EXTFONT2.SHX", "@HZTXT_EUC", "MS-MINCHO.shx"})
        EXPECT_EQ(table.count(key), 1u) << key;
    // The table holds exact spellings and bare lower case is not among them. Finding "gdt" under
    // the key "GDT", as a later test does, is the work of shx_substitute.
    EXPECT_EQ(table.count("romans"), 0u);
}

// Arial has three entries, so a lookup by family has to choose by weight and slant. Capitals in
// MSGothic.TTC and the directory before meiryo.ttc are there because resolved faces are expected
// to carry a bare lower-case file name.
std::unique_ptr<FontManager> japanese_manager() {
    auto fonts = std::make_unique<FontManager>();
    fonts->set_installed_fonts({{"MSGothic.TTC", "MS Gothic", "Regular", 400},
                               {"arial.ttf", "Arial", "Regular", 400},
                               {"arialbd.ttf", "Arial", "Bold", 700},
                               {"ariali.ttf", "Arial", "Italic", 400},
                               {"C:\\Windows\\Fonts\\meiryo.ttc", "Meiryo", "Regular", 400}});
    fonts->add_shx_substitutes(japanese_shx_substitutes());
    return fonts;
}

// Italic comes before bold, so style("", "Arial", false, true) asks for the bold face.
StyleInfo style(std::string file, std::string family = "", bool italic = false, bool bold = false) {
    StyleInfo s;
    s.font_file = std::move(file);
    s.family = std::move(family);
    s.italic = italic;
    s.bold = bold;
    return s;
}

TEST(FontManager, SubstitutesShxNamesInAnyWrittenForm) {
    const auto owner = japanese_manager();
    const FontManager& fonts = *owner;
    // The lookup has to see through letter case, a leading @, the extension, a directory and
    // surrounding blanks.
    for (const char* name : {"ROMANS", "@JISKAN.shx", "JISKAN.SHX", "romans.shx", "C:\\fonts\\extfont2.shx",
                             " txt "}) {
        EXPECT_EQ(fonts.shx_substitute(name), std::optional<std::string>("msgothic.ttc")) << name;
    }
    EXPECT_EQ(fonts.shx_substitute("gdt.shx"), std::nullopt);
    EXPECT_EQ(fonts.shx_substitute(""), std::nullopt);
}

TEST(FontManager, LaterSubstitutesOverwriteSameKeysOnly) {
    const auto owner = japanese_manager();
    FontManager& fonts = *owner;
    // "ROMANS" and "ROMANS.shx" are separate keys, so replacing the first leaves the second on its
    // old file. An exact key is therefore preferred to another form of the same name.
    fonts.add_shx_substitutes({{"ROMANS", "simsun.ttc"}, {"GDT", "arial.ttf"}});
    EXPECT_EQ(fonts.shx_substitute("ROMANS"), std::optional<std::string>("simsun.ttc"));
    EXPECT_EQ(fonts.shx_substitute("ROMANS.shx"), std::optional<std::string>("msgothic.ttc"));
    EXPECT_EQ(fonts.shx_substitute("gdt"), std::optional<std::string>("arial.ttf"));
}

TEST(FontManager, ResolvesStylesInOrder) {
    const auto owner = japanese_manager();
    const FontManager& fonts = *owner;
    struct Case { StyleInfo style; std::string file; std::string family; bool bold; };
    // The file name counts before the family: "symbol.pfb" with Arial gives the default face, not
    // Arial. An unknown .otf keeps its file but gets no family, and a family that is not installed
    // keeps its name and bold flag but gets no file. ARIALBD.TTF turns out bold although its style
    // does not ask for it, since the installed entry decides.
    const std::vector<Case> cases = {
        {style("Arial.TTF"), "arial.ttf", "Arial", false},
        {style("C:\\Fonts\\ARIALBD.TTF"), "arialbd.ttf", "Arial", true},
        {style("ROMANS"), "msgothic.ttc", "MS Gothic", false},
        {style("@JISKAN.shx"), "msgothic.ttc", "MS Gothic", false},
        {style("missing.otf"), "missing.otf", "", false},
        {style("", "Arial", false, true), "arialbd.ttf", "Arial", true},
        {style("", "Meiryo"), "meiryo.ttc", "Meiryo", false},
        {style("", "Not Installed", false, true), "", "Not Installed", true},
        {style(""), "msgothic.ttc", "MS Gothic", false},             // the default face
        {style("gdt.shx"), "msgothic.ttc", "MS Gothic", false},      // SHX without a substitute
        {style("symbol.pfb", "Arial"), "msgothic.ttc", "MS Gothic", false},
    };
    for (const Case& c : cases) {
        const FontFace face = fonts.resolve_style(c.style);
        EXPECT_EQ(face.file, c.file) << c.style.font_file << "/" << c.style.family;
        EXPECT_EQ(face.family, c.family) << c.style.font_file << "/" << c.style.family;
        EXPECT_EQ(face.bold, c.bold) << c.style.font_file << "/" << c.style.family;
    }
}

TEST(FontManager, DefaultAndFallbackNamesCanBeSet) {
    const auto owner = japanese_manager();
    FontManager& fonts = *owner;
    EXPECT_EQ(fonts.default_font(), "MS Gothic");
    EXPECT_EQ(fonts.fallback_face().file, "msgothic.ttc");
    // Both setters take family names, and the files come from the installed list. The two settings
    // are independent, so changing one must not move the other.
    fonts.set_default_font("Meiryo");
    fonts.set_fallback_font("Arial");
    EXPECT_EQ(fonts.default_face().file, "meiryo.ttc");
    EXPECT_EQ(fonts.fallback_face().file, "arial.ttf");
    EXPECT_EQ(fonts.face_for_file("MEIRYO.TTC").family, "Meiryo");
}

TEST(FaceCache, The257thFaceEmptiesTheCache) {
    const auto owner = japanese_manager();
    const FontManager& fonts = *owner;
    FaceCache cache;
    // Each name is different, so each call adds an entry and the loop fills the cache exactly to
    // its limit.
    for (std::size_t i = 0; i < FaceCache::MAX_FACES; ++i) {
        StyleInfo style;
        style.font_file = "font" + std::to_string(i) + ".ttf";
        cache.face_for_style(style, fonts);
    }
    EXPECT_EQ(cache.size(), 256u);
    StyleInfo first;
    first.font_file = "font0.ttf";
    EXPECT_TRUE(cache.contains(first));
    StyleInfo extra;
    extra.font_file = "font256.ttf";
    EXPECT_EQ(cache.face_for_style(extra, fonts).file, "font256.ttf");
    // The cache does not drop single entries: a new face arriving at 256 clears them all and is
    // then stored alone, which leaves a size of 1.
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(cache.contains(extra));
    EXPECT_FALSE(cache.contains(first));
}

TEST(FaceCache, KeysByFileAndByFamilyOnlyWithoutFile) {
    const auto owner = japanese_manager();
    const FontManager& fonts = *owner;
    FaceCache cache;
    cache.face_for_style(style("arial.ttf", "Meiryo"), fonts);
    cache.face_for_style(style("arial.ttf", "Other"), fonts);  // same key: the file decides
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.face_for_style(style("", "Arial", false, true), fonts).file, "arialbd.ttf");
    EXPECT_EQ(cache.face_for_style(style("", "Arial", true, false), fonts).file, "ariali.ttf");
    // One entry for the file and two for the family: without a file the bold and italic flags are
    // part of the key, or the italic request would have returned the bold face.
    EXPECT_EQ(cache.size(), 3u);
}

TEST(FaceCache, ServesSeveralThreads) {
    const auto owner = japanese_manager();
    const FontManager& fonts = *owner;
    FaceCache cache;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, &fonts, t] {
            for (int i = 0; i < 400; ++i) {
                StyleInfo style;
                // 7 and 300 share no factor, so 400 steps take each thread through all 300 names.
                // That is more than the 256 the cache holds, so it is emptied while other threads
                // are using it. An unknown .ttf keeps its own name, which makes the right answer
                // easy to check.
                style.font_file = "f" + std::to_string((i * 7 + t) % 300) + ".ttf";
                if (cache.face_for_style(style, fonts).file != style.font_file) std::abort();
            }
        });
    }
    // The threads hold references to cache and fonts, so they must end before the size is read and
    // before either is destroyed.
    for (std::thread& thread : threads) thread.join();
    EXPECT_LE(cache.size(), FaceCache::MAX_FACES);
    EXPECT_GT(cache.size(), 0u);
}

} // namespace
} // namespace pelmio::dxf
