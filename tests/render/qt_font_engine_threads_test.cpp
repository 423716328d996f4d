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

} // namespace
} // namespace pelmio
