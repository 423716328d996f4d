// Text layout with the stand-in engine: the cost of the library's own work
// (parsing, wrapping, placing) per TEXT and per MTEXT, without a font engine.
#include <benchmark/benchmark.h>

#include "dxf/text/face_cache.h"
#include "dxf/text/mtext_layout.h"
#include "dxf/text/text_layout.h"

namespace {

using namespace pelmio::dxf;

// Both layout benchmarks share this engine, and the outline gets the same one as the layout, so
// both steps work from the same metrics.
const StandInFontEngine ENGINE;

void BM_TextLayoutAndOutline(benchmark::State& state) {
    TextParams p;
    p.text = "%%c150 配管 W=1200 %%p5";
    p.height = 2.5;
    // In DXF terms centred and middle, a justification that places the text by align_point instead
    // of insert.
    p.halign = 1;
    p.valign = 2;
    p.align_point = Vec3{100.0, 200.0, 0.0};
    for (auto _ : state) {
        const TextLayout layout = layout_text(p, ENGINE);
        benchmark::DoNotOptimize(outline(layout, ENGINE));
    }
}
BENCHMARK(BM_TextLayoutAndOutline);

void BM_MTextWrapped(benchmark::State& state) {
    MTextParams p;
    p.text = "{\\fMS Gothic|b1;特記事項}\\P1. 既存の壁は撤去し、新たに軽量鉄骨下地 "
             "t=12.5 PB 二重張りとする。\\P2. {\\H0.7x;\\S+0.5^-0.2;} Tolerance applies to all "
             "dimensions unless noted otherwise.\\P\\pxi-2,l2;3. 仕上げは別途図面による。";
    p.char_height = 2.5;
    // A column of 24 character heights (60 / 2.5) gives the long paragraphs a limit to wrap at.
    p.width = 60.0;
    p.attachment_point = 1;
    for (auto _ : state) benchmark::DoNotOptimize(layout_mtext(p, ENGINE));
}
BENCHMARK(BM_MTextWrapped);

void BM_FaceCacheHit(benchmark::State& state) {
    FaceCache cache;
    StyleInfo style;
    style.font_file = "msgothic.ttc";
    // The first lookup is made here, untimed, so the loop only repeats a lookup already made for
    // this style.
    cache.face_for_style(style);
    for (auto _ : state) benchmark::DoNotOptimize(cache.face_for_style(style));
}
BENCHMARK(BM_FaceCacheHit);

} // namespace

BENCHMARK_MAIN();
