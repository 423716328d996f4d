// The vector conversion of a PDF page: snapping the ends of 1,000,000 lines
// and one gap-merge pass over 500,000 dashes, each within 250 ms; the whole
// conversion of a dense drawing page of about 200,000 segments, 20,000
// curves and 5,000 words within 2 s without the self-check, saved file
// included, and of each page of the public corpus and of a generated ARCH D
// sheet of strokes and image tiles within 1 s, the A3 floor plans also with
// closed regions; one path of 200,000 random long segments on an A1 sheet
// within 3 s, and a stop answered within 0.5 s while a long page is read.
// The snapped
// and merged line work is the mixed drawing's, flattened as a PDF page
// delivers it at 1:100 (lines, polyline edges, arc and circle pieces, ends
// that miss by a hair), on colour-and-width layers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/dense_pdf.h"
#include "bench/mixed_drawing.h"
#include "bench/run_folder.h"
#include "dxf/geometry/make_path.h"
#include "dxf/math/angles.h"
#include "modules/pdf/pdf_vectorizer/geometry.h"
#include "modules/pdf/pdf_vectorizer/pdf_vectorizer.h"
#include "tests/modules/pdf/pdf_vectorizer/hostile_pdfs.h"

namespace {

namespace pv = pelmio::pdf_vectorizer;

// The conversion's layer name for one of the drawing's twenty layers: a few
// colours, a few widths.
std::string colour_layer(std::string_view dxf_layer) {
    const std::size_t h = std::hash<std::string_view>{}(dxf_layer);
    const int colours[] = {0x000000, 0xFF0000, 0x0000FF, 0x00A000, 0x808080};
    const int widths[] = {4, 13, 18, 25, 35};
    char name[32];
    std::snprintf(name, sizeof name, "PDF_%06X_%03d", colours[h % 5], widths[(h / 5) % 5]);
    return name;
}

// At least `wanted` line records from the mixed drawing, flattened at the
// conversion's chord tolerance for 1:100 (5 mm); half the ends moved by up to
// 0.5 mm, as a PDF's corners miss by a hair.
std::vector<pv::LineRecord> page_line_work(std::size_t wanted) {
    std::vector<pv::LineRecord> out;
    std::mt19937 rng(87);
    std::uniform_real_distribution<double> jitter(-0.5, 0.5);
    const auto nudge = [&](double v, std::size_t i) { return i % 2 == 0 ? v + jitter(rng) : v; };
    const auto doc = pelmio::bench::mixed_drawing(static_cast<int>(wanted / 6));
    for (const auto& e : doc->modelspace()) {
        if (!pelmio::dxf::has_path(*e)) continue;
        const std::string layer = colour_layer(e->layer());
        for (const auto& sub : pelmio::dxf::make_path(*e).sub_paths()) {
            const auto pts = sub.flattening(5.0);
            for (std::size_t i = 1; i < pts.size(); ++i) {
                const pv::Point a{nudge(pts[i - 1].x, out.size()), nudge(pts[i - 1].y, out.size())};
                const pv::Point b{pts[i].x, pts[i].y};
                out.push_back({{a, b}, layer, 0, std::nullopt});
                if (out.size() == wanted) return out;
            }
        }
    }
    return out;
}

// `wanted` dashes of 6 pt on, 2 pt off at 1:100 (211.7 mm and 70.6 mm), cut
// from the lines and polyline edges of the line work in their drawn direction.
std::vector<pv::LineRecord> page_dashes(std::size_t wanted) {
    const double on = 6 * pv::PT_TO_MM * 100, off = 2 * pv::PT_TO_MM * 100;
    std::vector<pv::LineRecord> out;
    for (const pv::LineRecord& r : page_line_work(wanted * 5)) {
        const double dx = r.line.b.x - r.line.a.x, dy = r.line.b.y - r.line.a.y;
        const double len = std::hypot(dx, dy);
        if (len < 2 * on + off) continue;  // arc pieces and short edges are drawn solid
        for (double s = 0; s < len; s += on + off) {
            const double e = std::min(len, s + on);
            out.push_back({{{r.line.a.x + dx * s / len, r.line.a.y + dy * s / len},
                            {r.line.a.x + dx * e / len, r.line.a.y + dy * e / len}},
                           r.layer, 0, std::nullopt});
            if (out.size() == wanted) return out;
        }
    }
    return out;
}

void BM_SnapEndpoints(benchmark::State& state) {
    static const std::vector<pv::LineRecord> lines = page_line_work(1000000);
    int clusters = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<pv::LineRecord> work = lines;
        state.ResumeTiming();
        clusters = pv::snap_endpoints_globally(work, pv::GLOBAL_SNAP_MM_REAL);
        benchmark::DoNotOptimize(work.data());
    }
    state.counters["lines"] = static_cast<double>(lines.size());
    state.counters["clusters"] = clusters;
}
BENCHMARK(BM_SnapEndpoints)->Unit(benchmark::kMillisecond);

void BM_GapMergePass(benchmark::State& state) {
    static const std::vector<pv::LineRecord> dashes = page_dashes(500000);
    int bridged = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<pv::LineRecord> work = dashes;
        state.ResumeTiming();
        const pv::GapMergeResult r =
            pv::merge_gap_collinear(std::move(work), pv::GAP_MERGE_MAX_MM, pv::GAP_MERGE_ANGLE_TOL_DEG);
        bridged = r.bridged;
        benchmark::DoNotOptimize(r.records.data());
    }
    state.counters["dashes"] = static_cast<double>(dashes.size());
    state.counters["bridged"] = bridged;
}
BENCHMARK(BM_GapMergePass)->Unit(benchmark::kMillisecond);

// A dense drawing page as a PDF: 500 clipped forms of polylines, rectangles
// and arcs, dashed and solid (about 200,000 pieces), plus 3,800 circles of
// four curves (20,000 curves in all) and 5,000 separate words.
std::string dense_page_pdf() {
    pelmio::test::PdfBuilder pdf;
    std::string extra = "0.5 w [] 0 d ";
    const double k = 0.5522847498;
    for (int i = 0; i < 3800; ++i) {
        const double cx = 40 + (i % 76) * 30.0, cy = 40 + (i / 76) * 30.0, r = 6 + (i % 5);
        using pelmio::bench::num;
        extra += num(cx + r) + " " + num(cy) + " m " + num(cx + r) + " " + num(cy + r * k) + " " + num(cx + r * k) +
                 " " + num(cy + r) + " " + num(cx) + " " + num(cy + r) + " c " + num(cx - r * k) + " " + num(cy + r) +
                 " " + num(cx - r) + " " + num(cy + r * k) + " " + num(cx - r) + " " + num(cy) + " c " +
                 num(cx - r) + " " + num(cy - r * k) + " " + num(cx - r * k) + " " + num(cy - r) + " " + num(cx) +
                 " " + num(cy - r) + " c " + num(cx + r * k) + " " + num(cy - r) + " " + num(cx + r) + " " +
                 num(cy - r * k) + " " + num(cx + r) + " " + num(cy) + " c S ";
    }
    for (int i = 0; i < 5000; ++i)
        extra += "BT /F1 6 Tf " + pelmio::bench::num(30 + (i % 100) * 23.0) + " " +
                 pelmio::bench::num(30 + (i / 100) * 33.0) + " Td (W" + std::to_string(1000 + i) + ") Tj ET ";
    pelmio::bench::add_dense_page(pdf, 2384, 1684, 500, 400, extra);
    return pdf.bytes();
}

/// Page content of stroked paths, counted as written.
class StrokeWriter {
public:
    std::string content;
    int strokes = 0;

    void style(double width, double grey, const char* dash = "[] 0 d") {
        using pelmio::bench::num;
        content += num(width) + " w " + num(grey) + " G " + dash + " ";
    }
    void line(double x0, double y0, double x1, double y1) {
        using pelmio::bench::num;
        content += num(x0) + " " + num(y0) + " m " + num(x1) + " " + num(y1) + " l S ";
        ++strokes;
    }
    void polyline(std::initializer_list<std::pair<double, double>> pts) {
        using pelmio::bench::num;
        bool first = true;
        for (const auto& [x, y] : pts) {
            content += num(x) + " " + num(y) + (first ? " m " : " l ");
            first = false;
        }
        content += "S ";
        ++strokes;
    }
    void rect(double x, double y, double w, double h) {
        using pelmio::bench::num;
        content += num(x) + " " + num(y) + " " + num(w) + " " + num(h) + " re S ";
        ++strokes;
    }
    /// A quarter circle of one curve from angle `a0` (degrees, a multiple of 90), counter-clockwise.
    void quarter_arc(double cx, double cy, double r, int a0) {
        using pelmio::bench::num;
        const double k = 0.5522847498 * r;
        const double c = std::cos(a0 * pelmio::dxf::DEG), s = std::sin(a0 * pelmio::dxf::DEG);
        const auto at = [&](double u, double v) { return num(cx + u * c - v * s) + " " + num(cy + u * s + v * c) + " "; };
        content += at(r, 0) + "m " + at(r, k) + at(k, r) + at(0, r) + "c S ";
        ++strokes;
    }
    void circle(double cx, double cy, double r) {
        using pelmio::bench::num;
        const double k = 0.5522847498 * r;
        const auto at = [&](double u, double v) { return num(cx + u) + " " + num(cy + v) + " "; };
        content += at(r, 0) + "m " + at(r, k) + at(k, r) + at(0, r) + "c " + at(-k, r) + at(-r, k) + at(-r, 0) +
                   "c " + at(-r, -k) + at(-k, -r) + at(0, -r) + "c " + at(k, -r) + at(r, -k) + at(r, 0) + "c S ";
        ++strokes;
    }
    /// `chars` letters of height `h` from (x, y), each drawn as a plotter
    /// font draws it: two to four separate strokes, no font involved.
    void stroked_text(double x, double y, double h, int chars, int seed) {
        const double w = 0.7 * h, pitch = 0.95 * h;
        for (int i = 0; i < chars; ++i) {
            const double x0 = x + i * pitch;
            switch ((seed + i * 7) % 6) {
            case 0:  // like an E
                polyline({{x0 + w, y + h}, {x0, y + h}, {x0, y}, {x0 + w, y}});
                line(x0, y + h / 2, x0 + 0.8 * w, y + h / 2);
                break;
            case 1:  // like an A
                polyline({{x0, y}, {x0 + w / 2, y + h}, {x0 + w, y}});
                line(x0 + w / 4, y + h / 3, x0 + 3 * w / 4, y + h / 3);
                break;
            case 2:  // like a 4
                polyline({{x0 + 0.7 * w, y}, {x0 + 0.7 * w, y + h}, {x0, y + h / 3}, {x0 + w, y + h / 3}});
                break;
            case 3:  // like an H
                line(x0, y, x0, y + h);
                line(x0 + w, y, x0 + w, y + h);
                line(x0, y + h / 2, x0 + w, y + h / 2);
                break;
            case 4:  // like an O, of four straight strokes
                polyline({{x0 + w / 2, y}, {x0 + w, y + h / 2}, {x0 + w / 2, y + h}, {x0, y + h / 2}, {x0 + w / 2, y}});
                break;
            default:  // like a 7 with a bar
                polyline({{x0, y + h}, {x0 + w, y + h}, {x0 + w / 3, y}});
                line(x0 + w / 4, y + h / 2, x0 + 0.8 * w, y + h / 2);
                break;
            }
        }
    }
};

/// A small grey tile of diagonal hatching as an image object, as a plotter
/// driver rasterises a hatched area; `phase` shifts its lines.
std::string hatch_tile(int size, int phase) {
    std::string pixels(static_cast<std::size_t>(size * size), '\xff');
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if ((x + y + phase) % 8 < 2) pixels[static_cast<std::size_t>(y * size + x)] = '\x40';
    return pixels;
}

/// An ARCH D sheet (36 × 24 in) as a US architectural set is plotted to PDF:
/// about 40,000 strokes (walls with door openings, doors, dashed grid lines
/// and their bubbles, furniture, floor patterns, dimension strings, keynotes,
/// general notes and a title block) with every letter drawn as strokes and
/// no font on the page, and a few hundred small image tiles where the
/// hatched areas were rasterised. `strokes` and `tiles` receive the counts.
std::string arch_d_sheet_pdf(int& strokes, int& tiles) {
    using pelmio::bench::num;
    constexpr double W = 36 * 72, H = 24 * 72;
    pelmio::test::PdfBuilder pdf;
    StrokeWriter s;
    s.content = "1 J 1 j ";
    std::mt19937 rng(2026);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };

    // Border and title block down the right edge.
    s.style(1.4, 0);
    s.rect(36, 36, W - 72, H - 72);
    const double tb_x = W - 36 - 230;
    s.line(tb_x, 36, tb_x, H - 36);
    s.style(0.5, 0);
    for (int row = 1; row < 24; ++row) s.line(tb_x, 36 + row * 24.0, W - 36, 36 + row * 24.0);
    for (int row = 0; row < 24; ++row) s.stroked_text(tb_x + 8, 44 + row * 24.0, 7, 18 + row % 5, row);
    // General notes above the title block rows.
    s.style(0.25, 0);
    for (int row = 0; row < 80; ++row) s.stroked_text(tb_x + 8, 640 + row * 12.5, 5, 40 + row % 5, row * 3);

    // The plan: 18 × 11 bays of 1/4" = 1'-0" (about 120 × 130 pt).
    constexpr int COLS = 18, ROWS = 11;
    const double x0 = 110, y0 = 110, bay_w = (tb_x - 60 - x0) / COLS, bay_h = (H - 110 - y0) / ROWS;
    const double wall = 4.5;
    // Grid lines, dashed, with bubbles and their letters at both ends.
    s.style(0.25, 0.3, "[12 3 2 3] 0 d");
    for (int c = 0; c <= COLS; ++c) s.line(x0 + c * bay_w, y0 - 40, x0 + c * bay_w, y0 + ROWS * bay_h + 40);
    for (int r = 0; r <= ROWS; ++r) s.line(x0 - 40, y0 + r * bay_h, x0 + COLS * bay_w + 40, y0 + r * bay_h);
    s.style(0.35, 0);
    for (int c = 0; c <= COLS; ++c)
        for (const double y : {y0 - 52.0, y0 + ROWS * bay_h + 52}) {
            s.circle(x0 + c * bay_w, y, 12);
            s.stroked_text(x0 + c * bay_w - 4, y - 5, 10, c > 9 ? 2 : 1, c);
        }
    for (int r = 0; r <= ROWS; ++r)
        for (const double x : {x0 - 52.0, x0 + COLS * bay_w + 52}) {
            s.circle(x, y0 + r * bay_h, 12);
            s.stroked_text(x - 4, y0 + r * bay_h - 5, 10, 1, r + 3);
        }
    // Walls: two faces each, broken at a door opening in most bays.
    s.style(0.7, 0);
    const auto wall_run = [&](double ax, double ay, double bx, double by, bool opening) {
        const bool horizontal = ay == by;
        const double nx = horizontal ? 0 : wall / 2, ny = horizontal ? wall / 2 : 0;
        if (!opening) {
            s.line(ax - nx, ay - ny, bx - nx, by - ny);
            s.line(ax + nx, ay + ny, bx + nx, by + ny);
            return;
        }
        const double mx = (ax + bx) / 2, my = (ay + by) / 2, half = 18;
        const double ux = horizontal ? half : 0, uy = horizontal ? 0 : half;
        for (const double side : {-1.0, 1.0}) {
            s.line(ax + side * nx, ay + side * ny, mx - ux + side * nx, my - uy + side * ny);
            s.line(mx + ux + side * nx, my + uy + side * ny, bx + side * nx, by + side * ny);
        }
        s.line(mx - ux - nx, my - uy - ny, mx - ux + nx, my - uy + ny);  // jambs
        s.line(mx + ux - nx, my + uy - ny, mx + ux + nx, my + uy + ny);
    };
    for (int r = 0; r <= ROWS; ++r)
        for (int c = 0; c < COLS; ++c)
            wall_run(x0 + c * bay_w, y0 + r * bay_h, x0 + (c + 1) * bay_w, y0 + r * bay_h, r > 0 && r < ROWS && (r + c) % 3 != 0);
    for (int c = 0; c <= COLS; ++c)
        for (int r = 0; r < ROWS; ++r)
            wall_run(x0 + c * bay_w, y0 + r * bay_h, x0 + c * bay_w, y0 + (r + 1) * bay_h, c > 0 && c < COLS && (r * 2 + c) % 3 == 0);
    // Doors: a leaf and its swing in every opening of the horizontal walls.
    s.style(0.25, 0);
    for (int r = 1; r < ROWS; ++r)
        for (int c = 0; c < COLS; ++c) {
            if ((r + c) % 3 == 0) continue;
            const double hx = x0 + (c + 0.5) * bay_w - 18, hy = y0 + r * bay_h + wall / 2;
            s.line(hx, hy, hx, hy + 36);
            s.quarter_arc(hx, hy, 36, 0);
        }
    // Each room: furniture, a floor pattern in some, two dimension strings,
    // its name, number, area and finish, and five keynotes with leaders.
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLS; ++c) {
            const double bx = x0 + c * bay_w + wall, by = y0 + r * bay_h + wall;
            const double bw = bay_w - 2 * wall, bh = bay_h - 2 * wall;
            s.style(0.35, 0.25);
            for (int f = 0; f < 16; ++f) {
                const double fx = bx + 8 + pick(static_cast<int>(bw - 40)), fy = by + 8 + pick(static_cast<int>(bh - 40));
                if (f % 2 == 0) s.rect(fx, fy, 24, 14);
                else s.polyline({{fx, fy}, {fx + 20, fy}, {fx + 20, fy + 20}, {fx, fy + 20}, {fx, fy + 5}});
            }
            if ((r * COLS + c) % 2 == 0) {
                s.style(0.18, 0.5);
                for (double t = 12; t < bw; t += 12) s.line(bx + t, by, bx + t, by + bh);
                for (double t = 12; t < bh; t += 12) s.line(bx, by + t, bx + bw, by + t);
            }
            s.style(0.25, 0);
            const double dy = by + bh * 0.3;
            s.line(bx, dy, bx + bw, dy);
            s.line(bx, dy - 6, bx, dy + 6);
            s.line(bx + bw, dy - 6, bx + bw, dy + 6);
            s.line(bx - 3, dy - 3, bx + 3, dy + 3);
            s.line(bx + bw - 3, dy - 3, bx + bw + 3, dy + 3);
            s.stroked_text(bx + bw / 2 - 20, dy + 3, 6, 7, c);
            const double dx = bx + bw * 0.8;
            s.line(dx, by, dx, by + bh);
            s.line(dx - 6, by, dx + 6, by);
            s.line(dx - 6, by + bh, dx + 6, by + bh);
            s.line(dx - 3, by - 3, dx + 3, by + 3);
            s.line(dx - 3, by + bh - 3, dx + 3, by + bh + 3);
            s.stroked_text(dx - 24, by + bh / 2, 6, 7, r);
            s.stroked_text(bx + 14, by + bh * 0.55, 8, 10, r + c);
            s.stroked_text(bx + 24, by + bh * 0.55 - 12, 6, 3, r * c);
            s.stroked_text(bx + 18, by + bh * 0.55 - 22, 5, 7, r + 2 * c);
            s.stroked_text(bx + 8, by + bh * 0.55 - 32, 4, 16, r + 3 * c);
            for (int k = 0; k < 5; ++k) {
                const double kx = bx + 10 + k * 20, ky = by + bh - 18;
                s.line(kx, ky, kx + 12, ky - 14);
                s.polyline({{kx - 6, ky}, {kx - 3, ky + 5}, {kx + 3, ky + 5}, {kx + 6, ky}, {kx + 3, ky - 5},
                            {kx - 3, ky - 5}, {kx - 6, ky}});
                s.stroked_text(kx - 4, ky - 2.5, 5, 2, k + c);
            }
        }

    // Hatched areas rasterised as tiles: a few wet rooms and the stair cores,
    // each a block of 40 pt tiles, every tile its own small image.
    std::string xobjects;
    tiles = 0;
    for (int room = 0; room < 32; ++room) {
        const int r = (room * 5) % ROWS, c = (room * 7) % COLS;
        const double bx = x0 + c * bay_w + wall + 4, by = y0 + r * bay_h + wall + 4;
        for (int ty = 0; ty < 3; ++ty)
            for (int tx = 0; tx < 3; ++tx) {
                const int size = 32 + 16 * ((room + tx + ty) % 2);
                const int image = pdf.add_stream(hatch_tile(size, tiles % 8),
                                                 "/Type /XObject /Subtype /Image /Width " + std::to_string(size) +
                                                     " /Height " + std::to_string(size) +
                                                     " /ColorSpace /DeviceGray /BitsPerComponent 8");
                xobjects += "/T" + std::to_string(tiles) + " " + std::to_string(image) + " 0 R ";
                s.content += "q 40 0 0 40 " + num(bx + tx * 40) + " " + num(by + ty * 40) + " cm /T" +
                             std::to_string(tiles) + " Do Q ";
                ++tiles;
            }
    }
    strokes = s.strokes;
    pdf.add_page(s.content, "/MediaBox [0 0 " + num(W) + " " + num(H) + "] /Resources << /XObject << " + xobjects +
                                " >> >>");
    return pdf.bytes();
}

/// A file of its own for the benchmark's PDF and its output.
struct BenchFiles {
    pelmio::bench::RunFolder folder{"pelmio_pdf_convert_bench"};
    const std::filesystem::path& dir = folder.dir;
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path p = dir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
};

/// Converts `pdf` once per iteration; the counter `save_ms` is the share of
/// the last run spent saving (the DXF writer's own speed is write_bench's).
/// `shape_check` as the conversion's own default, on: a corpus page is timed
/// as the user converts it; `regions` adds the closed regions and door bridges.
void convert_once(benchmark::State& state, const std::string& pdf, const std::string& out, bool shape_check = true,
                  bool regions = false) {
    using Clock = std::chrono::steady_clock;
    pv::ConvertOptions options;
    options.shape_check = shape_check;
    options.extract_regions = regions;
    options.region_bridge_openings = regions;
    Clock::time_point save_start, save_end;
    options.progress_callback = [&](const std::string&, int percent) {
        if (percent == 90) save_start = Clock::now();
        if (percent == 100) save_end = Clock::now();
        return false;
    };
    pv::ConversionResult r;
    for (auto _ : state) {
        r = pv::PdfVectorizer().convert(pdf, out, options);
        if (!r.success) state.SkipWithError(r.error.value_or("the conversion failed").c_str());
    }
    state.counters["save_ms"] = std::chrono::duration<double, std::milli>(save_end - save_start).count();
    state.counters["paths"] = r.stats.value("pdf_paths", 0.0);
    state.counters["lines"] = r.stats.value("line_entities", 0.0);
    state.counters["arcs"] = r.stats.value("arc_entities", 0.0) + r.stats.value("circle_entities", 0.0);
    state.counters["texts"] = r.stats.value("text_entities", 0.0);
    state.counters["bridged"] = r.stats.value("gap_bridged", 0.0);
}

void BM_ConvertDensePage(benchmark::State& state) {
    static const BenchFiles files;
    static const std::string pdf = files.write("dense.pdf", dense_page_pdf());
    convert_once(state, pdf, (files.dir / "dense.dxf").string(), false);
}
BENCHMARK(BM_ConvertDensePage)->Unit(benchmark::kMillisecond)->Iterations(3);

// One path of 200,000 random segments across an A1 sheet, most of them long:
// every end point's neighbourhood is crossed by thousands of lines, the
// worst case for the grids of the end-point snap and the gap merge.
void BM_ConvertRandomSegmentsA1(benchmark::State& state) {
    static const BenchFiles files;
    static const std::string pdf = files.write("random_a1.pdf", pelmio::test::random_segments_pdf(200000));
    convert_once(state, pdf, (files.dir / "random_a1.dxf").string());
}
BENCHMARK(BM_ConvertRandomSegmentsA1)->Unit(benchmark::kMillisecond)->Iterations(1);

// How long a stop takes to be answered while the engine reads a page of
// 64 MB of strokes (every budget but time roomy): the time from the stop to
// the conversion's return, the window's cancel as the user waits for it.
void BM_StopWhileReading(benchmark::State& state) {
    static const BenchFiles files;
    static const std::string pdf = files.write("long_read.pdf", pelmio::test::bomb_pdf(std::size_t{64} << 20));
    pv::ConvertOptions options;
    options.budgets.content_bytes = std::uint64_t{128} << 20;
    options.budgets.paths = options.budgets.segments = 100'000'000;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        options.stop_requested = [&stop] { return stop.load(); };
        std::chrono::steady_clock::time_point asked;
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            asked = std::chrono::steady_clock::now();
            stop = true;
        });
        const pv::ConversionResult r = pv::PdfVectorizer().convert(pdf, (files.dir / "long_read.dxf").string(), options);
        const auto ended = std::chrono::steady_clock::now();
        stopper.join();
        if (!r.cancelled) state.SkipWithError("the conversion was not stopped");
        state.SetIterationTime(std::chrono::duration<double>(ended - asked).count());
    }
}
BENCHMARK(BM_StopWhileReading)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The ARCH D sheet: its strokes and tiles are counted once the page is made.
void BM_ConvertArchDSheet(benchmark::State& state) {
    static const BenchFiles files;
    static int strokes = 0, tiles = 0;
    static const std::string pdf = files.write("arch_d.pdf", arch_d_sheet_pdf(strokes, tiles));
    convert_once(state, pdf, (files.dir / "arch_d.dxf").string());
    state.counters["strokes"] = strokes;
    state.counters["tiles"] = tiles;
}
BENCHMARK(BM_ConvertArchDSheet)->Unit(benchmark::kMillisecond);

const char* const CORPUS_PAGES[] = {"ajc_01_shikichizu_site-plan.pdf", "ajc_02_kanseikei_floor-plans.pdf",
                                    "mech_edocr2_Aufspannung_Ecke.pdf", "mech_waterscope-cartridge_A3.pdf"};

void BM_ConvertCorpusPage(benchmark::State& state) {
    static const BenchFiles files;
    const std::filesystem::path pdf =
        std::filesystem::path(PELMIO_CORPUS_DIR) / "pdf" / CORPUS_PAGES[state.range(0)];
    if (!std::filesystem::exists(pdf)) {
        state.SkipWithError("no corpus");
        return;
    }
    state.SetLabel(CORPUS_PAGES[state.range(0)]);
    convert_once(state, pdf.string(), (files.dir / "corpus.dxf").string());
}
BENCHMARK(BM_ConvertCorpusPage)->Unit(benchmark::kMillisecond)->DenseRange(0, 3);

// The A3 floor plans with closed regions and door bridges, as area take-off asks.
void BM_ConvertPlanWithRegions(benchmark::State& state) {
    static const BenchFiles files;
    const std::filesystem::path pdf = std::filesystem::path(PELMIO_CORPUS_DIR) / "pdf" / CORPUS_PAGES[1];
    if (!std::filesystem::exists(pdf)) {
        state.SkipWithError("no corpus");
        return;
    }
    convert_once(state, pdf.string(), (files.dir / "regions.dxf").string(), true, true);
}
BENCHMARK(BM_ConvertPlanWithRegions)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
