// The raster writer: segments as plain LINEs, primitives with lineweights,
// linetypes, dimensions, texts, TODO boxes and the axis grid, and the two
// header values that tell where the geometry came from, also after the
// drawing is saved and opened again by an independent reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/document/blocks.h"
#include "dxf/document/tables.h"
#include "dxf/document/writer.h"
#include "dxf/named/table_rows.h"
#include "modules/pdf/raster_convert/raster_writer.h"
#include "tests/modules/pdf/pdf_backend/test_pdf.h"
#include "tests/modules/pdf/raster_convert/independent_check.h"

namespace pelmio::raster_convert {
namespace {

using raster_vectorizer::PrimsMm;
using raster_vectorizer::RasterConvertResult;

// Builds a result of `n` vertical segments, each 500 mm long and 10 mm apart, with fixed source
// and scale fields. With `n` = 0 only those fields remain, which the primitive tests use as their
// base.
RasterConvertResult skeleton_result(int n) {
    RasterConvertResult r;
    for (int i = 0; i < n; ++i) r.segments_mm.push_back({{i * 10.0, 0.0}, {i * 10.0, 500.0}});
    r.source_pdf = "/scans/平面図.pdf";
    r.source_page = 2;
    r.source_mode = "skeleton";
    r.source_dpi = 300;
    r.scale_denom = 100.0;
    // One pixel at 300 dpi is 25.4 / 300 = 0.084667 mm of paper; at 1:100 that stands for 8.466667
    // mm of building, the figure expected in the header value.
    r.px_to_mm = 25.4 / 300 * 100;
    return r;
}

// Counts entities under keys such as "LINE@PELMIO_RASTER", so one map comparison catches a missing
// entity, a stray one and one on the wrong layer.
std::map<std::string, int> kinds_by_layer(const dxf::Document& doc) {
    std::map<std::string, int> out;
    for (const dxf::EntityPtr& e : doc.modelspace()) ++out[e->dxftype() + "@" + std::string(e->layer())];
    return out;
}

// The names keep the spelling of their rows, so comparisons on this set are case-sensitive, unlike
// lookups through the table itself.
std::set<std::string> names(const dxf::Table& table) {
    std::set<std::string> out;
    for (const dxf::RowPtr& row : table) out.insert(row->name());
    return out;
}

TEST(RasterWriter, SkeletonSegmentsArePlainLines) {
    auto doc = dxf::new_document(dxf::R2010);
    // Taken before the write, so that the comparisons below show exactly what the writer added:
    // one layer and no linetype.
    const std::set<std::string> layers = names(doc->layers()), linetypes = names(doc->linetypes());
    RasterConvertResult r = skeleton_result(1200);
    EXPECT_EQ(add_result_to_modelspace(*doc, r), 1200);
    EXPECT_EQ(kinds_by_layer(*doc), (std::map<std::string, int>{{"LINE@PELMIO_RASTER", 1200}}));
    // A LINE without these attributes takes its lineweight and linetype from its layer.
    for (const dxf::EntityPtr& e : doc->modelspace()) {
        EXPECT_FALSE(e->has("lineweight"));
        EXPECT_FALSE(e->has("linetype"));
    }
    std::set<std::string> expected = layers;
    expected.insert("PELMIO_RASTER");
    EXPECT_EQ(names(doc->layers()), expected);
    EXPECT_EQ(names(doc->linetypes()), linetypes);
    // The source value joins path, page and mode with bars; the page number is written as stored,
    // and the non-ASCII path must come through unchanged.
    EXPECT_EQ(doc->header().custom_get(RASTER_SRC_VAR), "/scans/平面図.pdf|2|skeleton");
    EXPECT_EQ(doc->header().custom_get(RASTER_XFORM_VAR), "300|8.466667");
    // This result carries no primitives and so no dimension records; the axis grid leaves no entry
    // in the stats then.
    EXPECT_FALSE(r.stats.contains("axis_grid"));
}

TEST(RasterWriter, HeaderValuesOnlyWhenKnown) {
    struct Case {
        const char* name;
        std::string pdf;
        double px_to_mm;
        int dpi;
        std::optional<std::string> src, xform;
    };
    // The two header values are independent: an empty path drops only the source, a zero pixel
    // size only the transform. A zero dpi drops nothing and is written as 300. In the last row
    // 25.4 / 200 * 50 gives 6.35, printed with six decimals.
    const Case cases[] = {
        {"no source", "", 8.466667, 300, std::nullopt, "300|8.466667"},
        {"no scale", "a.pdf", 0.0, 300, "a.pdf|0|faceline", std::nullopt},
        {"no dpi", "a.pdf", 0.084667, 0, "a.pdf|0|faceline", "300|0.084667"},
        {"200 dpi", "a.pdf", 25.4 / 200 * 50, 200, "a.pdf|0|faceline", "200|6.350000"},
    };
    for (const Case& c : cases) {
        auto doc = dxf::new_document(dxf::R2010);
        RasterConvertResult r;
        r.source_pdf = c.pdf;
        r.source_page = 0;
        r.source_mode = "faceline";
        r.px_to_mm = c.px_to_mm;
        r.source_dpi = c.dpi;
        // The result holds neither segments nor primitives here; the header values are written all
        // the same.
        add_result_to_modelspace(*doc, r);
        EXPECT_EQ(doc->header().custom_get(RASTER_SRC_VAR), c.src) << c.name;
        EXPECT_EQ(doc->header().custom_get(RASTER_XFORM_VAR), c.xform) << c.name;
    }
}

TEST(RasterWriter, TargetLayerFoundWithoutRegardToCase) {
    auto doc = dxf::new_document(dxf::R2010);
    // The layer exists beforehand in lower case with a colour of its own. The lookup in capitals
    // must find that row with its colour kept, and the case-sensitive name set shows that no
    // second row was added.
    dxf::Layer(doc->layers().add("pelmio_raster")).set_color(3);
    RasterConvertResult r = skeleton_result(2);
    add_result_to_modelspace(*doc, r);
    EXPECT_EQ(dxf::Layer(doc->layers().get("PELMIO_RASTER")).color(), 3);
    EXPECT_FALSE(names(doc->layers()).count("PELMIO_RASTER"));
}

TEST(RasterWriter, PrimitivesWithLineweightsAndDashes) {
    struct Case {
        double width_mm;
        int lineweight;
    };
    // DXF stores lineweights as hundredths of a millimetre from a fixed list, so 0.27 mm becomes
    // 25, the nearest entry, while 0.13 and 0.5 have exact ones.
    for (const Case& c : {Case{0.27, 25}, Case{0.13, 13}, Case{0.5, 50}}) {
        auto doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal);
        RasterConvertResult r = skeleton_result(0);
        r.prims_mm = PrimsMm{};
        r.prims_mm->lines.push_back({{0, 0}, {1000, 0}, c.width_mm, "CONTINUOUS"});
        // The minimal setup must lack DASHED, or its presence further down would not prove that
        // the writer creates it on demand.
        ASSERT_FALSE(doc->linetypes().has("DASHED"));
        EXPECT_EQ(add_result_to_modelspace(*doc, r), 1);
        const dxf::EntityPtr line = *doc->modelspace().begin();
        EXPECT_EQ(line->get("lineweight"), dxf::DxfValue(std::int64_t{c.lineweight})) << c.width_mm;
        EXPECT_FALSE(doc->linetypes().has("DASHED"));
    }
    auto doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal);
    RasterConvertResult r = skeleton_result(0);
    r.prims_mm = PrimsMm{};
    r.prims_mm->lines.push_back({{0, 0}, {1000, 0}, 0.18, "DASHED"});
    r.prims_mm->arcs.push_back({{0, 0}, 500, 0, 90, 0.25});
    r.prims_mm->circles.push_back({{0, 0}, 300, 0.35});
    r.prims_mm->polys.push_back({{{0, 0}, {100, 0}, {100, 100}}, 0.25, true});
    r.prims_mm->check_lines = std::vector<PrimsMm::CheckLine>{{{0, 0}, {5, 5}, 0.13}};
    // Each text names its own layer, unlike the lines, arcs, circles and polylines above, which go
    // to the target layer.
    r.prims_mm->texts = std::vector<PrimsMm::Text>{{{0, 0}, 250, "LDK", 0, "PELMIO_REDRAW_TEXT"},
                                                   {{0, 0}, 250, "3640", 90, "PELMIO_REDRAW_DIM"}};
    // One each of line, arc, circle, polyline and check line, plus two texts.
    EXPECT_EQ(add_result_to_modelspace(*doc, r), 7);
    ASSERT_TRUE(doc->linetypes().has("DASHED"));
    const dxf::RowPtr dashed_type = doc->linetypes().get("DASHED");
    EXPECT_EQ(dashed_type->get("total_pattern_length"), dxf::DxfValue(4.5));
    EXPECT_EQ(dashed_type->get("description"), dxf::DxfValue(std::string("Dashed __ __ __")));
    // Relies on the lines being written before the other primitives, so that the first entity is
    // the dashed one.
    const dxf::EntityPtr dashed = *doc->modelspace().begin();
    EXPECT_EQ(dashed->get("linetype"), dxf::DxfValue(std::string("DASHED")));
    // The factor equals the scale denominator: the 4.5 mm pattern becomes 450 mm in the model,
    // which is 4.5 mm again on a 1:100 plot.
    EXPECT_EQ(dashed->get("ltscale"), dxf::DxfValue(100.0));
    EXPECT_EQ(kinds_by_layer(*doc), (std::map<std::string, int>{{"LINE@PELMIO_RASTER", 1},
                                                                {"ARC@PELMIO_RASTER", 1},
                                                                {"CIRCLE@PELMIO_RASTER", 1},
                                                                {"LWPOLYLINE@PELMIO_RASTER", 1},
                                                                {"LINE@PELMIO_REDRAW_CHECK", 1},
                                                                {"TEXT@PELMIO_REDRAW_TEXT", 1},
                                                                {"TEXT@PELMIO_REDRAW_DIM", 1}}));
    EXPECT_EQ(dxf::Layer(doc->layers().get("PELMIO_REDRAW_DIM")).color(), 140);
    EXPECT_EQ(dxf::Layer(doc->layers().get("PELMIO_REDRAW_CHECK")).color(), 30);
}

TEST(RasterWriter, TodoLabelsFollowTheBox) {
    struct Case {
        double box_h, denom, label_h;
    };
    // The expected heights fit half the box height, held between 1 and 3.5 times the denominator:
    // 300 gives 150, 20000 is cut from 10000 to 350, and 0.5 is raised from 0.25 to 1.
    for (const Case& c : {Case{2, 100, 1.0}, Case{20000, 100, 350}, Case{0.5, 1, 1.0}, Case{300, 100, 150}}) {
        EXPECT_DOUBLE_EQ(todo_label_height(c.box_h, c.denom), c.label_h) << c.box_h;
    }
    auto doc = dxf::new_document(dxf::R2010);
    RasterConvertResult r = skeleton_result(0);
    r.prims_mm = PrimsMm{};
    // The box runs from (100, 200) to (600, 202), so it is 2 mm high and its label 1 mm, as in the
    // first case above.
    r.prims_mm->todo = std::vector<dxf::Box>{{100, 200, 600, 202}};
    EXPECT_EQ(add_result_to_modelspace(*doc, r), 2);
    EXPECT_EQ(kinds_by_layer(*doc), (std::map<std::string, int>{{"LWPOLYLINE@PELMIO_REDRAW_TODO", 1},
                                                                {"TEXT@PELMIO_REDRAW_TODO", 1}}));
    for (const dxf::EntityPtr& e : doc->modelspace()) {
        if (e->dxftype() != "TEXT") continue;
        EXPECT_EQ(e->get("text"), dxf::DxfValue(std::string(TODO_LABEL)));
        EXPECT_EQ(e->get("height"), dxf::DxfValue(1.0));
        // The label starts at the box's left edge, 0.3 above its top at 202.
        EXPECT_EQ(e->get("insert"), dxf::DxfValue(dxf::Vec3(100, 202.3, 0)));
    }
    EXPECT_EQ(dxf::Layer(doc->layers().get("PELMIO_REDRAW_TODO")).color(), 6);
}

TEST(RasterWriter, DimensionsAndTheAxisGrid) {
    // Records but none confirmed: the axis grid still runs, no dimension layer.
    auto doc = dxf::new_document(dxf::R2010);
    RasterConvertResult r = skeleton_result(0);
    r.prims_mm = PrimsMm{};
    // An empty list is not the same as an unset one: set but empty is enough to start the axis
    // grid.
    r.prims_mm->dims = std::vector<PrimsMm::Dim>{};
    add_result_to_modelspace(*doc, r);
    ASSERT_TRUE(r.stats.contains("axis_grid"));
    // There are no lines to find a grid in, so either a result or a recorded error is accepted.
    // The writer puts it into the stats of the result passed in.
    EXPECT_TRUE(r.stats["axis_grid"].contains("x") || r.stats["axis_grid"].contains("error")) << r.stats.dump();
    EXPECT_FALSE(doc->layers().has("PELMIO_REDRAW_DIM"));

    auto with_dims = dxf::new_document(dxf::R2010);
    RasterConvertResult d = skeleton_result(0);
    d.prims_mm = PrimsMm{};
    // One horizontal and one vertical span of 3640 mm, one confirmed and one corrected; both
    // statuses must give a DIMENSION.
    d.prims_mm->dims = std::vector<PrimsMm::Dim>{{{0, 0}, {3640, 0}, {0, 0}, 0, "3640", "confirmed", ""},
                                                 {{0, 3640}, {0, 0}, {0, 3640}, 90, "3640", "corrected", "3460"}};
    const int n = add_result_to_modelspace(*with_dims, d);
    // Only a lower bound, because the axis grid runs here too; the DIMENSIONs are counted exactly
    // below.
    EXPECT_GE(n, 2);
    int dimensions = 0;
    for (const dxf::EntityPtr& e : with_dims->modelspace()) {
        if (e->dxftype() != "DIMENSION") continue;
        ++dimensions;
        EXPECT_EQ(e->layer(), "PELMIO_REDRAW_DIM");
        EXPECT_EQ(e->get("dimstyle"), dxf::DxfValue(std::string("PELMIO_REDRAW")));
        // `geometry` names the block that holds the drawn picture of the dimension.
        EXPECT_TRUE(e->has("geometry")) << "rendered at once";
    }
    EXPECT_EQ(dimensions, 2);
    dxf::DimStyle style(*with_dims, "PELMIO_REDRAW");
    // The sizes are paper millimetres times the denominator of 100: text 2.5, tick 1, extension
    // line offset 0.625 and overshoot 1.25. A tick size above zero draws oblique strokes instead
    // of arrowheads.
    EXPECT_DOUBLE_EQ(style.get_double("dimtxt"), 250.0);
    EXPECT_DOUBLE_EQ(style.get_double("dimtsz"), 100.0);
    EXPECT_DOUBLE_EQ(style.get_double("dimexo"), 62.5);
    EXPECT_DOUBLE_EQ(style.get_double("dimexe"), 125.0);
    EXPECT_EQ(style.get_int("dimdec"), 0);
    // With a factor of 1 and no decimals the measured text is the model length in whole
    // millimetres.
    EXPECT_DOUBLE_EQ(style.get_double("dimlfac"), 1.0);
}

TEST(RasterWriter, SavedDrawingReopensWithItsHeaderValues) {
    test::TempDir tmp;
    auto doc = dxf::new_document(dxf::R2010);
    RasterConvertResult r = skeleton_result(50);
    add_result_to_modelspace(*doc, r);
    const std::filesystem::path path = tmp.dir / "raster.dxf";
    {
        // The inner block closes the stream, so the whole file is on disk before the reader's own
        // process opens it.
        std::ofstream out(path, std::ios::binary);
        dxf::write(*doc, out);
    }
    const int status = test::independent_check(
        path, "cv = doc.header.custom_vars\n"
              "assert cv.get('PELMIO_RASTER_XFORM') == '300|8.466667', cv.get('PELMIO_RASTER_XFORM')\n"
              "assert cv.get('PELMIO_RASTER_SRC') == '/scans/平面図.pdf|2|skeleton', cv.get('PELMIO_RASTER_SRC')\n"
              "lines = doc.modelspace().query('LINE')\n"
              "assert len(lines) == 50 and all(l.dxf.layer == 'PELMIO_RASTER' for l in lines)\n");
    // Has to come before the comparison with 0, or a machine without the reader would fail here. A
    // Python assert that does not hold also ends in a non-zero status, but not in 77.
    if (status == 77) GTEST_SKIP() << "no independent reader";
    EXPECT_EQ(status, 0);
}

} // namespace
} // namespace pelmio::raster_convert
