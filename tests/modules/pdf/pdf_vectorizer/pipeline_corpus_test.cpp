// The vector conversion on the public PDF drawings: real sizes, spans and
// holes measured in the saved drawing, the colour layers, the take-over
// triples, and the saved files opened by an independent DXF reader.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "tests/corpus_dir.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"
#include "tests/modules/pdf/pdf_vectorizer/pipeline_helpers.h"

namespace pelmio::pdf_vectorizer {
namespace {

// The name is taken relative to the pdf folder of the corpus, and the result is a plain string
// because the converter takes its source path as one.
std::string corpus_pdf(const char* name) { return test::corpus_file(std::string("pdf/") + name).string(); }

// Measures in the plane of the sheet and leaves z out. The unit is that of the saved drawing, real
// millimetres after scaling, so callers pass full-size spans and not paper lengths.
double length(const dxf::EntityPtr& line) {
    const dxf::Vec3 a = vec(line, "start"), b = vec(line, "end");
    return std::hypot(b.x - a.x, b.y - a.y);
}

/// Whether some LINE is `mm` long within the relative tolerance.
bool has_line_of(const dxf::Document& doc, double mm, double rel) {
    // The tolerance grows with the span: 17248 mm at 0.001 accepts about 17.2 mm either way, and
    // 5915 mm at 0.005 about 29.6 mm.
    for (const dxf::EntityPtr& e : doc.modelspace().query_type("LINE"))
        if (std::abs(length(e) - mm) <= mm * rel) return true;
    return false;
}

/// Whether some CIRCLE is `mm` across within `tol` millimetres.
bool has_circle_across(const dxf::Document& doc, double mm, double tol) {
    // The radius is doubled because callers pass the diameter, as a drawing labels a hole. Unlike
    // has_line_of, the tolerance here is absolute.
    for (const dxf::EntityPtr& e : doc.modelspace().query_type("CIRCLE"))
        if (std::abs(2 * num(e, "radius") - mm) <= tol) return true;
    return false;
}

/// Whether some chain of at least `min_lines` LINEs joined end to end spans
/// `mm` within `tol` millimetres both ways: a circle drawn as a polyline.
bool has_ring_across(const dxf::Document& doc, double mm, double tol, std::size_t min_lines) {
    // Lines sharing an end point are joined into groups with a union-find, then the extent of each
    // group is measured. The list is fetched once, so that lines[i] and ends[i] below stay the
    // same line.
    const auto lines = doc.modelspace().query_type("LINE");
    std::map<std::pair<long long, long long>, int> ids;
    std::vector<int> parent;
    // Points are matched on a grid of a thousandth of a millimetre, so ends that differ by
    // rounding noise normally get one id: x = 12.34561 and x = 12.34559 both become 12346.
    const auto id = [&](const dxf::Vec3& p) {
        const auto key = std::make_pair(std::llround(p.x * 1000), std::llround(p.y * 1000));
        // The id offered is the next free index of parent. When the key is already known, emplace
        // leaves the map alone and returns the old id, so parent must grow only when a point was
        // added.
        const auto [it, added] = ids.emplace(key, static_cast<int>(parent.size()));
        if (added) parent.push_back(it->second);
        return it->second;
    };
    // Follows the parents up to the group's representative and hangs each node it passes on its
    // grandparent, which keeps later searches short.
    const auto root = [&](int i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    std::vector<std::pair<int, int>> ends;
    for (const dxf::EntityPtr& e : lines) {
        // Both ids must exist before the join on the next line, because id() may lengthen parent
        // and root() indexes it.
        ends.emplace_back(id(vec(e, "start")), id(vec(e, "end")));
        parent[root(ends.back().first)] = root(ends.back().second);
    }
    // The box starts inside out, so the first point put into it sets all four sides. n counts
    // lines, not points.
    struct Box {
        std::size_t n = 0;
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    };
    std::map<int, Box> boxes;
    // This needs a second pass: a group's representative can still change while lines are being
    // joined, and boxes filled during the first pass would split one ring over several keys.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Box& b = boxes[root(ends[i].first)];
        ++b.n;
        for (const char* end : {"start", "end"}) {
            const dxf::Vec3 p = vec(lines[i], end);
            b.x0 = std::min(b.x0, p.x), b.x1 = std::max(b.x1, p.x), b.y0 = std::min(b.y0, p.y), b.y1 = std::max(b.y1, p.y);
        }
    }
    // Width and height must both match, so a straight chain or a shallow arc fails. The line count
    // rules out simpler shapes of the same size: a square of four lines fails when 40 are asked
    // for.
    return std::any_of(boxes.begin(), boxes.end(), [&](const auto& kv) {
        const Box& b = kv.second;
        return b.n >= min_lines && std::abs(b.x1 - b.x0 - mm) <= tol && std::abs(b.y1 - b.y0 - mm) <= tol;
    });
}

bool has_layer(const dxf::Document& doc, const char* name) { return doc.find_layer(name) != nullptr; }

Converted convert_corpus(const char* name, const char* out, ConvertOptions options = {}, const ConversionStages& stages = {}) {
    // Set up on the first call and shared by the later ones. The folder has a fixed name, so every
    // caller needs its own output name to keep its drawing from being overwritten by another.
    static const std::filesystem::path folder = [] {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "pelmio_pdf_convert_corpus";
        std::filesystem::create_directories(dir);
        return dir;
    }();
    return run(corpus_pdf(name), folder / out, std::move(options), stages);
}

TEST(PdfConvertCorpus, SitePlanAtOneToHundredIsAnA3SheetOfRealMillimetres) {
    PELMIO_REQUIRE_CORPUS();
    const Converted r = convert_corpus("ajc_01_shikichizu_site-plan.pdf", "ajc_01.dxf");
    ASSERT_TRUE(r.result.success) << r.result.error.value_or("");
    EXPECT_NEAR(r.result.scale_factor, 100, 1e-9) << r.result.scale_source;
    // An A3 sheet is 420 by 297 mm, which at 1:100 gives 42000 by 29700. The tolerances of 42 and
    // 30 are about 0.1 percent, or 0.4 and 0.3 mm on paper.
    EXPECT_NEAR(r.result.real_size_mm.first, 42000, 42);
    EXPECT_NEAR(r.result.real_size_mm.second, 29700, 30);
    EXPECT_TRUE(has_line_of(*r.doc, 17248, 0.001));
    for (const char* layer : {"PDF_000000_013", "PDF_000000_017", "PDF_000000_030"})
        EXPECT_TRUE(has_layer(*r.doc, layer)) << layer;
    EXPECT_GT(r.doc->modelspace().query_type("TEXT").size(), 0u);
}

TEST(PdfConvertCorpus, FloorPlanSpansMeasureAsLabelled) {
    PELMIO_REQUIRE_CORPUS();
    const Converted r = convert_corpus("ajc_02_kanseikei_floor-plans.pdf", "ajc_02.dxf");
    ASSERT_TRUE(r.result.success) << r.result.error.value_or("");
    // No scale is given and none is asserted. Two labelled spans of the right length prove it
    // instead, and the factor is printed if one is missing.
    EXPECT_TRUE(has_line_of(*r.doc, 5915, 0.005)) << r.result.scale_factor;
    EXPECT_TRUE(has_line_of(*r.doc, 9100, 0.005)) << r.result.scale_factor;
    std::set<std::string> texts;
    for (const dxf::EntityPtr& t : r.doc->modelspace().query_type("TEXT")) texts.insert(std::get<std::string>(*t->get("text")));
    EXPECT_TRUE(texts.count("洋室"));
    EXPECT_TRUE(texts.count("ＬＤＫ"));
    // the closing note reports how the door swings and polylines came out
    std::cout << "[ajc_02] scale 1:" << r.result.scale_factor << " lines " << r.result.stats["line_entities"]
              << " arcs " << r.result.stats["arc_entities"] << " circles " << r.result.stats["circle_entities"]
              << " rects " << r.result.stats["rect_lwpolyline"] << '\n';
}

TEST(PdfConvertCorpus, MechanicalPartHoleAndDashesAtManualScale) {
    PELMIO_REQUIRE_CORPUS();
    ConvertOptions o;
    // An override of 2 means 1:2, so lengths in the drawing are twice those on paper and the hole
    // can be checked at its labelled size.
    o.scale_override = 2;
    o.keep_dashes = true;
    Fakes fakes;
    const Converted r = convert_corpus("mech_edocr2_Aufspannung_Ecke.pdf", "edocr2.dxf", o, fakes.stages());
    ASSERT_TRUE(r.result.success) << r.result.error.value_or("");
    // its circles are polylines of straight pieces, and stay lines
    EXPECT_TRUE(has_ring_across(*r.doc, 23.98, 0.02, 40));
    // Positive numbers are drawn pieces and negative ones gaps, in points: a long dash, a gap, a
    // short dash, a gap. The comparison is exact, so the pattern must arrive unscaled and
    // unrounded.
    const pdf_layers::DashPattern wanted = {43.2, -3.6, 3.6, -3.6};
    EXPECT_TRUE(std::any_of(fakes.attributes->geometry.begin(), fakes.attributes->geometry.end(),
                            [&](const GeometryItem& g) { return g.triple.dashes == wanted; }));
}

TEST(PdfConvertCorpus, A3MechanicalSheetAtFullSizeKeepsCirclesArcsAndLayers) {
    PELMIO_REQUIRE_CORPUS();
    ConvertOptions o;
    o.scale_override = 1;
    // Without this option the triples carry no layer names, and the set collected below would stay
    // empty.
    o.use_pdf_layers = true;
    Fakes fakes;
    const Converted r = convert_corpus("mech_waterscope-cartridge_A3.pdf", "waterscope.dxf", o, fakes.stages());
    ASSERT_TRUE(r.result.success) << r.result.error.value_or("");
    EXPECT_TRUE(has_circle_across(*r.doc, 18.0, 0.05));
    EXPECT_TRUE(has_circle_across(*r.doc, 14.5, 0.05));
    EXPECT_GT(r.doc->modelspace().query_type("ARC").size(), 0u);
    for (const char* layer : {"PDF_000000_051", "PDF_000000_025"}) EXPECT_TRUE(has_layer(*r.doc, layer)) << layer;
    std::set<std::string> pdf_layers;
    for (const GeometryItem& g : fakes.attributes->geometry)
        if (g.triple.pdf_layer) pdf_layers.insert(*g.triple.pdf_layer);
    EXPECT_TRUE(pdf_layers.count("Visible")) << pdf_layers.size();
    EXPECT_TRUE(pdf_layers.count("Annotations")) << pdf_layers.size();
}

TEST(PdfConvertCorpus, SavedDrawingsPassTheIndependentReader) {
    PELMIO_REQUIRE_CORPUS();
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no independent reader";
    test::TempDir tmp;
    // a test-made page with the common kinds of entity besides the corpus files
    test::PdfBuilder pdf;
    // Draws a line, a stroked rectangle, a grey rectangle with a black outline, and a circle of
    // radius 50 about (200, 600) in four curves.
    pdf.add_page("1 w 100 100 m 300 100 l S 50 50 100 50 re S 0 G 0.5 g 100 400 200 50 re B "
                 "250 600 m 250 627.6 227.6 650 200 650 c 172.4 650 150 627.6 150 600 c "
                 "150 572.4 172.4 550 200 550 c 227.6 550 250 572.4 250 600 c S",
                 "/MediaBox [0 0 595 842]");
    const std::string made = tmp.write("made.pdf", pdf);
    const std::filesystem::path out = tmp.dir / "made.dxf";
    ConvertOptions o;
    o.scale_override = 50;
    ASSERT_TRUE(run(made, out, o).result.success);
    const std::filesystem::path manifest = tmp.dir / "manifest.txt";
    {
        // The inner block closes the stream, and so flushes the manifest, before the reader's
        // process opens it.
        std::ofstream m(manifest);
        m << made << '\t' << out.string() << '\n';
        for (const char* name : {"ajc_01_shikichizu_site-plan.pdf", "ajc_02_kanseikei_floor-plans.pdf",
                                 "mech_edocr2_Aufspannung_Ecke.pdf", "mech_waterscope-cartridge_A3.pdf"}) {
            const std::filesystem::path file = tmp.dir / (std::string(name) + ".dxf");
            // These runs use the default options, so the reader also sees drawings whose scale was
            // not given by hand.
            ASSERT_TRUE(run(corpus_pdf(name), file).result.success) << name;
            m << corpus_pdf(name) << '\t' << file.string() << '\n';
        }
    }
    const int status = independent_reader_status(manifest);
    // The script answers 77 when its library is missing, which is no failure. A reader that ends
    // abnormally gives -1 and fails the check below.
    if (status == 77) GTEST_SKIP() << "the independent reader is not installed";
    EXPECT_EQ(status, 0);
}

} // namespace
} // namespace pelmio::pdf_vectorizer
