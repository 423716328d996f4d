// The stages after a vector page's geometry is written: the shape self-check
// of a dense A1 page (100,000 segments in clipped, dashed forms and 2,000
// text spans) with the page's render (target 250 ms), with the picture
// already made (100 ms), and with the page's records read too (recorded); and the dimension snap's axes and warp over the
// mixed drawing of 200,000 entities (100 ms); and the take-over of PDF
// layers, dashes and widths over that drawing (100 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/dense_pdf.h"
#include "bench/mixed_drawing.h"
#include "bench/run_folder.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "modules/pdf/pdf_vectorizer/pdf_attributes.h"
#include "modules/pdf/shape_check/shape_check.h"
#include "modules/pdf/vector_dim_snap/vector_dim_snap.h"
#include "tests/modules/pdf/shape_check/page_drawing.h"

namespace {

namespace fs = std::filesystem;
namespace pb = pelmio::pdf_backend;
using pelmio::bench::num;

constexpr double SHEET_W = 2384, SHEET_H = 1684;
constexpr double DRAWING_SCALE = 100;

/// 2,000 short texts (room numbers and dimension values) over the sheet.
std::string text_spans(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        const double x = 30 + std::fmod(i * 173.0, SHEET_W - 80), y = 30 + std::fmod(i * 61.0, SHEET_H - 60);
        s += "BT /F1 6 Tf " + num(x) + " " + num(y) + " Td (" + std::to_string(910 * (1 + i % 9)) + ") Tj ET ";
    }
    return s;
}

const std::string& shape_a1_pdf() {
    static const pelmio::bench::RunFolder folder("pelmio_pdf_post_bench");
    static const std::string path = [] {
        pelmio::test::PdfBuilder pdf;
        pelmio::bench::add_dense_page(pdf, SHEET_W, SHEET_H, 250, 400, text_spans(2000));  // 100,000 segments
        const fs::path file = folder.dir / "shape_a1.pdf";
        std::ofstream(file, std::ios::binary) << pdf.bytes();
        return file.string();
    }();
    return path;
}

/// The page with its picture made once: what the check costs beyond the
/// render. Each check is handed a copy made outside the timing, as the
/// render would hand it its own. With `records`, the paths, text and image
/// boxes are read once too, leaving the check's own work.
struct PaintedPage final : pb::PageAccess {
    const pb::PageAccess* page;
    pb::Pixmap picture;
    mutable pb::Pixmap handed;
    std::shared_ptr<const std::vector<pb::Drawing>> drawings;
    std::optional<std::vector<pb::ImageBox>> images;
    std::optional<pb::TextDict> text;
    PaintedPage(const pb::PageAccess& p, double zoom, bool records)
        : page(&p), picture(p.get_pixmap(pb::Matrix::zoom(zoom))) {
        if (!records) return;
        drawings = p.shared_drawings();
        images = p.get_image_info();
        text = p.get_text_dict(pb::TextKind::dict_all);
    }
    pb::Rect rect() const override { return page->rect(); }
    int rotation() const override { return page->rotation(); }
    pb::Matrix rotation_matrix() const override { return page->rotation_matrix(); }
    std::vector<pb::Drawing> get_drawings() const override { return drawings ? *drawings : page->get_drawings(); }
    std::shared_ptr<const std::vector<pb::Drawing>> shared_drawings() const override {
        return drawings ? drawings : page->shared_drawings();
    }
    std::vector<pb::ImageBox> get_image_info() const override { return images ? *images : page->get_image_info(); }
    std::string get_text() const override { return page->get_text(); }
    pb::TextDict get_text_dict(pb::TextKind kind) const override {
        return text && kind == pb::TextKind::dict_all ? *text : page->get_text_dict(kind);
    }
    pb::Pixmap get_pixmap(std::optional<pb::Matrix>, bool, std::optional<double>) const override {
        return std::move(handed);
    }
};

/// render:1 reads everything from the page; render:0 is handed the picture;
/// records:1 the page's paths, text and images as well. Without records,
/// each check gets the page from a document opened afresh outside the
/// timing, so that it pays for reading the page's records, which a page
/// keeps once read.
void BM_ShapeCheckA1(benchmark::State& state) {
    const bool render = state.range(0) != 0;
    const bool records = state.range(1) != 0;
    std::optional<pb::PdfDocument> doc = pb::open(shape_a1_pdf());
    std::optional<pb::PdfPage> page = (*doc)[0];
    auto drawing = pelmio::dxf::new_document();
    pelmio::test::draw_page_paths(*page, drawing->modelspace(), DRAWING_SCALE);
    const pb::Rect r = page->rect();
    PaintedPage painted(*page, pelmio::shape_check::resolution_for(r.width(), r.height()).px_per_pt, records);
    for (auto _ : state) {
        state.PauseTiming();
        if (!records) {
            page.reset();
            doc.reset();
            doc = pb::open(shape_a1_pdf());
            page = (*doc)[0];
            painted.page = &*page;
        }
        if (!render) painted.handed = painted.picture;
        const pb::PageAccess& given = render ? static_cast<const pb::PageAccess&>(*page) : painted;
        state.ResumeTiming();
        const pelmio::shape_check::ShapeCheck c =
            pelmio::shape_check::check_shape(given, drawing->modelspace(), DRAWING_SCALE, r.width(), r.height());
        if (!c.reason.empty()) state.SkipWithError(c.reason.c_str());
        benchmark::DoNotOptimize(c);
    }
    state.counters["entities"] = static_cast<double>(drawing->modelspace().size());
}
BENCHMARK(BM_ShapeCheckA1)
    ->ArgNames({"render", "records"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);

/// The engine's part alone: the page's picture at the check's resolution,
/// with every stroke at least a pixel wide as the check asks for it
/// (min_line:1), and as other renders make it (min_line:0).
void BM_RenderA1ForCheck(benchmark::State& state) {
    pb::PdfDocument doc = pb::open(shape_a1_pdf());
    const pb::PdfPage page = doc[0];
    const pb::Rect r = page.rect();
    const double zoom = pelmio::shape_check::resolution_for(r.width(), r.height()).px_per_pt;
    const bool widened = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(widened ? page.get_pixmap_min_line(pb::Matrix::zoom(zoom), 1.0)
                                         : page.get_pixmap(pb::Matrix::zoom(zoom)));
}
BENCHMARK(BM_RenderA1ForCheck)->ArgName("min_line")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_SnapAxesAndWarp200k(benchmark::State& state) {
    auto doc = pelmio::bench::mixed_drawing(200000);
    pelmio::dxf::BlockLayout& ms = doc->modelspace();
    namespace vs = pelmio::vector_dim_snap;
    for (auto _ : state) {
        const vs::AxesMm axes = vs::build_axes_mm(ms, DRAWING_SCALE);
        // Every tenth axis moves by a millimetre, as a snap moves a plan's grid.
        std::vector<double> x1 = axes.x, y1 = axes.y;
        std::vector<std::size_t> xi, yi;
        for (std::size_t k = 0; k < x1.size(); k += 10) x1[k] += 1.0, xi.push_back(k);
        for (std::size_t k = 0; k < y1.size(); k += 10) y1[k] -= 1.0, yi.push_back(k);
        const vs::DisplacementField fx(axes.x, x1, xi), fy(axes.y, y1, yi);
        benchmark::DoNotOptimize(vs::warp_entities(ms, fx, fy));
    }
}
BENCHMARK(BM_SnapAxesAndWarp200k)->Unit(benchmark::kMillisecond);

/// The take-over of PDF layers, dashes and widths over the mixed drawing of
/// 200,000 entities, as a converted page hands it over: every line, arc,
/// circle and polyline with a PDF layer of five and one of three widths,
/// every fifth dashed in one of two patterns, the texts with their layer.
/// Each pass starts from the drawing as the conversion wrote it.
void BM_ApplyPdfAttributes200k(benchmark::State& state) {
    namespace pv = pelmio::pdf_vectorizer;
    namespace dxf = pelmio::dxf;
    auto doc = pelmio::bench::mixed_drawing(200000);
    const char* pdf_layers[] = {"Walls", "Doors", "Dimensions", "Furniture", "Grid"};
    const double widths[] = {0.18, 0.35, 0.5};
    const pelmio::pdf_layers::DashPattern dashes[] = {{6, -3}, {3, -3}};
    std::vector<pv::GeometryItem> geometry;
    std::vector<pv::LayeredText> texts;
    std::vector<std::string> first_layer;
    std::size_t i = 0;
    for (const dxf::EntityPtr& e : doc->modelspace()) {
        ++i;
        const std::string& type = e->dxftype();
        if (type == "TEXT") {
            texts.push_back({e, "Notes"});
        } else if (type == "LINE" || type == "ARC" || type == "CIRCLE" || type == "LWPOLYLINE") {
            pv::AttrTriple t;
            t.pdf_layer = pdf_layers[i % 5];
            if (i % 5 == 0) t.dashes = dashes[i % 2];
            t.width_mm = widths[i % 3];
            e->set("true_color", std::int64_t(i % 7 == 0 ? 0xFF0000 : 0x000000));
            geometry.push_back({e, std::move(t)});
        } else {
            continue;
        }
        first_layer.emplace_back(e->layer());
    }
    const pelmio::pdf_layers::InheritFlags all{true, true, true};
    for (auto _ : state) {
        state.PauseTiming();
        std::size_t k = 0;
        for (const pv::GeometryItem& g : geometry) {
            g.entity->set_layer(first_layer[k++]);
            g.entity->discard("linetype");
            g.entity->discard("lineweight");
        }
        for (const pv::LayeredText& t : texts) t.entity->set_layer(first_layer[k++]);
        for (const char* name : {"Walls", "Doors", "Dimensions", "Furniture", "Grid", "Notes"})
            if (doc->layers().has(name)) doc->layers().remove(name);
        for (const char* name : {"PDF_DASH_6_3", "PDF_DASH_3_3"})
            if (doc->linetypes().has(name)) doc->linetypes().remove(name);
        state.ResumeTiming();
        benchmark::DoNotOptimize(pv::apply_pdf_attributes(*doc, geometry, texts, {}, all, pv::PT_TO_MM * 100));
    }
    state.counters["entities"] = static_cast<double>(geometry.size() + texts.size());
}
BENCHMARK(BM_ApplyPdfAttributes200k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
