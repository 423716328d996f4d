// The text core with the Qt font engine, warm: the outline of a one-line TEXT
// (the spatial index outlines every text when a drawing opens; target under
// 5 µs), the style dialog's rows over 50,000 texts in 200,000 entities (under
// 50 ms), a style rename applied and reverted over 100,000 texts (under 50 ms)
// and a font change re-measuring 100,000 aligned TEXTs (under 1 s).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/qt_bench_main.h"
#include "core/text/text_anchor.h"
#include "core/text/text_style.h"
#include "core/text/text_style_edits.h"
#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "dxf/named/table_rows.h"

namespace {

using namespace pelmio;

std::unique_ptr<dxf::Document> empty_drawing() { return dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal); }

/// `texts` texts of style `style` (right-aligned when asked) among `total` entities.
std::unique_ptr<dxf::Document> drawing_with_texts(int total, int texts, const std::string& style, bool aligned) {
    auto doc = empty_drawing();
    doc->styles().add(style)->set("font", std::string("msgothic.ttc"));
    doc->styles().add("Other")->set("font", std::string("arial.ttf"));
    dxf::BlockLayout& ms = doc->modelspace();
    const int every = total / texts;
    for (int i = 0; i < total; ++i) {
        const dxf::Vec3 p{i * 10.0, (i % 100) * 7.0, 0};
        if (i % every != 0) {
            dxf::add_line(ms, p, {p.x + 5, p.y + 3, 0});
            continue;
        }
        dxf::DxfAttribs a{{"insert", p}, {"height", 2.5}, {"style", i % (2 * every) == 0 ? style : std::string("Other")}};
        if (aligned) {
            a["style"] = style;
            a["halign"] = std::int64_t{2};
            a["align_point"] = p;
        }
        dxf::add_text(ms, "通り芯 X" + std::to_string(i % 50), a);
    }
    return doc;
}

void BM_OutlineOneLineText(benchmark::State& state) {
    auto doc = empty_drawing();
    doc->styles().add("Body")->set("font", std::string("msgothic.ttc"));
    const dxf::EntityPtr text =
        dxf::add_text(doc->modelspace(), "壁芯 120", {{"style", std::string("Body")}, {"height", 2.5}});
    benchmark::DoNotOptimize(text_anchor::outline(*text)); // warm the face and the glyph extents
    for (auto _ : state) benchmark::DoNotOptimize(text_anchor::outline(*text));
}
BENCHMARK(BM_OutlineOneLineText)->Unit(benchmark::kMicrosecond);

void BM_StyleRows(benchmark::State& state) {
    auto doc = drawing_with_texts(200000, 50000, "Notes", false);
    const std::vector<FontChoice> choices = text_style::installed_fonts();
    for (auto _ : state) benchmark::DoNotOptimize(text_style::style_rows(*doc, choices));
}
BENCHMARK(BM_StyleRows)->Unit(benchmark::kMillisecond);

void BM_RenameStyleApplyAndRevert(benchmark::State& state) {
    auto doc = drawing_with_texts(100000, 100000, "Notes", false);
    RenameStyle rename("Notes", "Annotations");
    for (auto _ : state) {
        rename.apply(*doc);
        rename.revert(*doc);
    }
}
BENCHMARK(BM_RenameStyleApplyAndRevert)->Unit(benchmark::kMillisecond);

void BM_SetStyleFontRemeasuresAlignedTexts(benchmark::State& state) {
    auto doc = drawing_with_texts(100000, 100000, "Body", true);
    const FontChoice mincho{"MS 明朝", "msmincho.ttc", "MS Mincho", true};
    SetStyleFont change("Body", mincho);
    for (auto _ : state) {
        change.apply(*doc);
        change.revert(*doc);
    }
}
BENCHMARK(BM_SetStyleFontRemeasuresAlignedTexts)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return pelmio::bench::run_qt_benchmarks(argc, argv); }
