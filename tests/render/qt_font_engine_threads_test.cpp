// The Qt font engine answers texts laid out on several threads at once as it
// answers them on one, and an engine made after another has gone never sees
// what a thread remembered of the first.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "render/qt_font_engine.h"

namespace pelmio {
namespace {

dxf::FontFace face_of(const char* family, bool bold = false) {
    dxf::FontFace face;
    face.family = family;
    face.bold = bold;
    return face;
}

/// What an engine says of a few texts in a few faces, in one list of numbers.
std::vector<double> answers(const QtFontEngine& engine) {
    const std::vector<dxf::FontFace> faces{face_of("MS Gothic"), face_of("MS Mincho"), face_of("Arial", true),
                                           face_of("MS Gothic")};
    const std::vector<std::string> texts{"寸法線 W900", "通り芯 X1", "Ωµ°±", "abc ABC 123", ""};
    std::vector<double> out;
    for (const dxf::FontFace& face : faces) {
        const dxf::FontMetrics m = engine.metrics(face, 2.5);
        out.insert(out.end(), {m.cap_height, m.x_height, m.ascender, m.descender});
        for (const std::string& text : texts) {
            out.push_back(engine.advance(face, text, 3.5));
            const std::optional<std::vector<dxf::PlacedGlyph>> run = engine.glyph_run(face, text, 3.5);
            if (!run) continue;
            for (const dxf::PlacedGlyph& g : *run) out.insert(out.end(), {g.x, g.scale, double(g.outline != nullptr)});
        }
    }
    return out;
}

TEST(QtFontEngineThreads, ManyThreadsGetWhatOneGets) {
    const QtFontEngine alone;
    const std::vector<double> want = answers(alone);
    ASSERT_FALSE(want.empty());
    const QtFontEngine shared;
    std::vector<std::vector<double>> got(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < got.size(); ++t)
        threads.emplace_back([&shared, &got, t] {
            for (int round = 0; round < 3; ++round) got[t] = answers(shared);
        });
    for (std::thread& t : threads) t.join();
    for (std::size_t t = 0; t < got.size(); ++t) EXPECT_EQ(got[t], want) << "thread " << t;
}

TEST(QtFontEngineThreads, AnEngineMadeLaterIsNotConfusedWithAGoneOne) {
    std::vector<double> first;
    {
        auto engine = std::make_unique<QtFontEngine>();
        first = answers(*engine);
    }
    // Likely made where the first one was: this thread's memory of that one must not count.
    auto again = std::make_unique<QtFontEngine>();
    EXPECT_EQ(answers(*again), first);
    // Two engines used in turn on one thread each answer for themselves.
    const QtFontEngine other;
    EXPECT_EQ(answers(other), first);
    EXPECT_EQ(answers(*again), first);
}

// The workers of an index or a scene build end after each build. Faces and
// glyphs first met on such a thread must stay readable after it has ended
// (Qt frees a thread's font library with the thread), on later workers and
// on this thread, also for characters met only later.
TEST(QtFontEngineThreads, FacesFirstMetOnThreadsThatEndedStayReadable) {
    const QtFontEngine alone;
    const std::vector<double> want = answers(alone);
    const dxf::FontFace gothic = face_of("MS Gothic");
    const bool want_kanji = alone.has_glyph(gothic, U'階');
    const QtFontEngine shared;
    for (int build = 0; build < 3; ++build) {
        std::vector<std::vector<double>> got(4);
        std::vector<std::thread> workers;
        for (std::size_t t = 0; t < got.size(); ++t)
            workers.emplace_back([&shared, &got, t] { got[t] = answers(shared); });
        for (std::thread& t : workers) t.join();
        for (std::size_t t = 0; t < got.size(); ++t) EXPECT_EQ(got[t], want) << "build " << build << ", thread " << t;
    }
    // New characters of faces made on threads long gone.
    std::thread later([&] { EXPECT_EQ(shared.has_glyph(gothic, U'階'), want_kanji); });
    later.join();
    EXPECT_EQ(shared.advance(gothic, "配管図 1/100", 3.5), alone.advance(gothic, "配管図 1/100", 3.5));
    EXPECT_EQ(answers(shared), want);
}

} // namespace
} // namespace pelmio
