/*
 * Builds documents and entities in memory, sends them through the writer and reader, and checks
 * that attributes, subclass markers, text chunks and colour values come out as expected. Tests
 * that need the full round trip go through reload_first, which writes the whole document and reads
 * it again; those that look at single group codes call export_tags on one entity. The attribute
 * sweep walks each type's schema and fills it with made-up values. The tests share only constant
 * data, so each one makes its own document or loose entities and can run alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "dxf/document/entity_types.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/entities/catalogue.h"
#include "dxf/entities/colors.h"
#include "dxf/entities/factories.h"
#include "dxf/entities/hatch.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/copies.h"
#include "dxf/errors.h"
#include "dxf/io/tag_reader.h"
#include "dxf/model/registry.h"
#include "tests/test_paths.h"

using namespace pelmio::dxf;
using namespace pelmio::dxf::colors;

namespace {

// Each name is used twice: to create the entity and to find it after the reload. It must therefore
// be the name dxftype() reports for what is read back, or reload_first finds nothing.
const char* const ALL_TYPES[] = {
    "LINE",   "POINT",     "CIRCLE",    "ARC",           "TEXT",   "ATTDEF",  "INSERT", "LWPOLYLINE",
    "POLYLINE", "VIEWPORT", "ELLIPSE",  "SPLINE",        "SOLID",  "TRACE",   "3DFACE", "MTEXT",
    "SHAPE",  "HATCH",     "MPOLYGON",  "DIMENSION",     "ARC_DIMENSION", "LARGE_RADIAL_DIMENSION",
    "LEADER", "IMAGE",     "WIPEOUT",   "XLINE",         "RAY",    "MLINE",   "TOLERANCE", "MULTILEADER"};

/// A value of the attribute's kind that differs from its default and from other attributes.
DxfValue sample(const AttrDef& d, std::size_t i) {
    // Counting from one keeps the first attribute away from zero: index 0 gives the double 0.375
    // and the 3D point (1, -1, 0.5).
    const double k = static_cast<double>(i) + 1.0;
    switch (d.type) {
    case AttrType::Int:
        // These integers get fixed values of a fitting form instead of the counted ones below. The
        // transparency carries its flag in the high byte and the amount, 77, in the low byte.
        if (d.name == "color") return std::int64_t{3};
        if (d.name == "lineweight") return std::int64_t{35};
        if (d.name == "transparency") return std::int64_t{0x02000000 | 77};
        // Stays within 2 to 8, so neither 0 nor 1 comes up: index 9 gives 9 % 7 + 2 = 4.
        return std::int64_t{static_cast<std::int64_t>(i % 7) + 2};
    case AttrType::Double: return 0.25 * k + 0.125;
    // A 2D point is held in a Vec3 too. Its z must be 0 here, because a file has no place for it
    // and the comparison after loading is exact.
    case AttrType::Point2: return Vec3{k, k + 0.5, 0};
    case AttrType::Point3: return Vec3{k, -k, 0.5 * k};
    // The non-ASCII ending makes the text pass through the encoder and decoder as well.
    case AttrType::String: return std::string("s") + std::to_string(i) + "_漢字";
    case AttrType::Name: return std::string("N") + std::to_string(i);
    case AttrType::Handle: break; // a pointer needs an object of the drawing: see pointer_sample
    }
    // Reached only for a handle attribute, which the sweep below sends to pointer_sample instead.
    return std::int64_t{0};
}

/// A pointer at an object of its own in the drawing, so that every handle attribute differs.
DxfValue pointer_sample(Document& doc) { return doc.objects().add_xrecord(doc.rootdict()->handle_value())->handle(); }

// Returns the first modelspace entity of that type, or null when there is none. The document read
// back is destroyed on return and the entity lives on through its shared pointer, so callers
// should look only at what the entity itself holds.
EntityPtr reload_first(const Document& doc, std::string_view type) {
    auto back = read_bytes(write_string(doc));
    for (const EntityPtr& e : back->modelspace()) {
        if (e->dxftype() == type) return e;
    }
    return nullptr;
}

} // namespace

TEST(Catalogue, EverySchemaAttributeSurvivesSaveAndLoad) {
    for (const char* type : ALL_TYPES) {
        SCOPED_TRACE(type);
        auto doc = new_document(R2018);
        EntityPtr e = doc->new_entity(type);
        const Schema& s = e->schema();
        for (std::size_t i = 0; i < s.attrs().size(); ++i) {
            const AttrDef& d = s.attr(i);
            // 67 follows the space the entity is stored in; 66 follows the sub-entities
            if (d.name == "paperspace" || d.name == "attribs_follow") continue;
            // A pointer's target is created in this same document, so it is written along with the
            // entity that refers to it.
            e->set(d.name, d.type == AttrType::Handle ? pointer_sample(*doc) : sample(d, i));
        }
        doc->modelspace().add_entity(e);
        EntityPtr back = reload_first(*doc, type);
        // A failed ASSERT leaves the whole test, so the types after this one are not tried;
        // SCOPED_TRACE names the type at fault.
        ASSERT_TRUE(back);
        // Goes through what the original entity holds, so a lost or changed value fails, while an
        // additional attribute on the reloaded entity would not.
        for (const auto& [name, value] : e->all_set()) {
            SCOPED_TRACE(name);
            auto got = back->get(name);
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, value);
        }
    }
}

TEST(Catalogue, DiscardedLinetypeAndScaleWriteNothing) {
    auto doc = new_document(R2010);
    EntityPtr line = add_line(doc->modelspace(), {0, 0, 0}, {1, 0, 0});
    line->set("linetype", std::string("DASHED"));
    line->set("ltscale", 2.0);
    EXPECT_EQ(export_tags(*line, R2010).size(), export_tags(*line, R2010).size());
    line->discard("linetype");
    line->discard("ltscale");
    // Group code 6 carries the linetype and 48 its scale. Discarding must remove the tags
    // altogether, not write default values.
    for (const Tag& t : export_tags(*line, R2010)) {
        EXPECT_NE(t.code, 6);
        EXPECT_NE(t.code, 48);
    }
    EntityPtr back = reload_first(*doc, "LINE");
    EXPECT_FALSE(back->has("linetype"));
    EXPECT_FALSE(back->has("ltscale"));
}

TEST(Catalogue, CommonAttributesKeepRawTransparencyAndExplicitZeroThickness) {
    auto doc = new_document(R2010);
    EntityPtr c = add_circle(doc->modelspace(), {1, 2, 0}, 3.0, {{"thickness", 0.0}});
    set_entity_transparency(*c, 0.295);
    const std::int64_t raw = std::get<std::int64_t>(*c->get("transparency"));
    // The low byte is opacity: (1 - 0.295) * 255 = 179.775, rounded to 180.
    EXPECT_EQ(raw, 0x02000000 | 180);
    EntityPtr back = reload_first(*doc, "CIRCLE");
    EXPECT_EQ(std::get<std::int64_t>(*back->get("transparency")), raw);
    // Rounding to a whole byte costs up to half a step. Here 1 - 180 / 255 is about 0.2941, within
    // 0.5 / 255 of 0.295.
    EXPECT_NEAR(*entity_transparency(*back), 0.295, 0.5 / 255);
    // the explicit zero stays explicit
    ASSERT_TRUE(back->has("thickness"));
    EXPECT_EQ(std::get<double>(*back->get("thickness")), 0.0);
    EXPECT_THROW(set_entity_transparency(*c, 1.5), DxfValueError);
}

TEST(Catalogue, MinVersionAndCopyRules) {
    EXPECT_EQ(min_version("LWPOLYLINE"), DxfVersion::AC1015);
    EXPECT_EQ(min_version("LINE"), DxfVersion::AC1009);
    EXPECT_EQ(min_version("ARC_DIMENSION"), R2004);
    EXPECT_EQ(min_version("MLEADER"), R2007);
    EXPECT_TRUE(can_copy("HATCH"));
    EXPECT_FALSE(can_copy("ACAD_TABLE"));
    EXPECT_FALSE(can_copy("3DSOLID"));
    // A type name the catalogue does not know answers false rather than throwing.
    EXPECT_FALSE(can_copy("ACME_THING"));
    EXPECT_FALSE(can_import("IMAGE"));
    EXPECT_TRUE(can_import("MPOLYGON"));
}

TEST(Catalogue, WritesTheSubclassMarkersFilesCarry) {
    // Types built on another's fields carry the markers of their own kind, not their base type's.
    struct Case { const char* type; std::int64_t dimtype; std::vector<std::string> markers; };
    // A dimtype of -1 means the attribute is left unset. Markers are compared in order and with
    // repeats, so TEXT must give AcDbText twice, and dimtype 0 one marker more than dimtype 1.
    const Case cases[] = {
        {"WIPEOUT", -1, {"AcDbEntity", "AcDbWipeout"}},
        {"IMAGE", -1, {"AcDbEntity", "AcDbRasterImage"}},
        {"TEXT", -1, {"AcDbEntity", "AcDbText", "AcDbText"}},
        {"ATTDEF", -1, {"AcDbEntity", "AcDbText", "AcDbAttributeDefinition"}},
        {"ATTRIB", -1, {"AcDbEntity", "AcDbText", "AcDbAttribute"}},
        {"ARC", -1, {"AcDbEntity", "AcDbCircle", "AcDbArc"}},
        {"DIMENSION", 0, {"AcDbEntity", "AcDbDimension", "AcDbAlignedDimension", "AcDbRotatedDimension"}},
        {"DIMENSION", 1, {"AcDbEntity", "AcDbDimension", "AcDbAlignedDimension"}},
        {"DIMENSION", 4, {"AcDbEntity", "AcDbDimension", "AcDbRadialDimension"}},
        {"DIMENSION", 6, {"AcDbEntity", "AcDbDimension", "AcDbOrdinateDimension"}},
        {"ARC_DIMENSION", -1, {"AcDbEntity", "AcDbDimension", "AcDbArcDimension"}},
        {"LARGE_RADIAL_DIMENSION", -1, {"AcDbEntity", "AcDbDimension", "AcDbRadialDimensionLarge"}},
        {"MTEXT", -1, {"AcDbEntity", "AcDbMText"}},
        {"MULTILEADER", -1, {"AcDbEntity", "AcDbMLeader"}},
        {"TOLERANCE", -1, {"AcDbEntity", "AcDbFcf"}},
        {"SOLID", -1, {"AcDbEntity", "AcDbTrace"}},
        {"HATCH", -1, {"AcDbEntity", "AcDbHatch"}},
        {"MPOLYGON", -1, {"AcDbEntity", "AcDbMPolygon"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.dimtype));
        EntityPtr e = create_entity(c.type);
        if (c.dimtype >= 0) e->set("dimtype", c.dimtype);
        std::vector<std::string> markers;
        for (const Tag& t : export_tags(*e, R2018)) {
            if (t.code == 100) markers.push_back(t.value);
        }
        EXPECT_EQ(markers, c.markers);
    }
}

TEST(Wipeout, ReadsAndWritesItsFieldsUnderItsOwnMarker) {
    const std::string bytes = read_file_bytes(std::filesystem::path(PELMIO_TEST_DATA_DIR) / "dxf" / "wipeout_subclass_markers.dxf");
    const Tags file = read_tags(bytes, "utf-8");
    auto begin = std::find(file.begin(), file.end(), Tag(0, "WIPEOUT"));
    ASSERT_NE(begin, file.end());
    // The search starts one past the entity's own code 0 tag, which would otherwise match at once
    // and leave an empty range.
    auto end = std::find_if(begin + 1, file.end(), [](const Tag& t) { return t.code == 0; });
    const Tags wipeout(begin, end);
    // Copies written before carried an image marker ahead of the wipeout's own: they still read, and are written as files carry it.
    std::string with_image_marker = bytes;
    // The line ends must be those of the data file, CR LF, or the marker is not found.
    const std::string own = "100\r\nAcDbWipeout\r\n";
    const std::size_t at = with_image_marker.find(own);
    ASSERT_NE(at, std::string::npos);
    with_image_marker.insert(at, "100\r\nAcDbRasterImage\r\n");
    for (const std::string& variant : {bytes, with_image_marker}) {
        auto doc = read_bytes(variant);
        ASSERT_EQ(doc->modelspace().size(), 1u);
        auto image = std::dynamic_pointer_cast<Image>(doc->modelspace()[0]);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->boundary.size(), 5u);
        EXPECT_EQ(image->get("u_pixel"), DxfValue(Vec3{1045.0, 0, 0}));
        EXPECT_EQ(image->get("clipping_boundary_type"), DxfValue(std::int64_t{2}));
        EXPECT_TRUE(image->unknown_tags().empty());
        // Exporting at the document's own version makes the result comparable, tag for tag, with
        // the stretch cut from the file. Both variants must give the same tags.
        EXPECT_EQ(export_tags(*image, doc->dxfversion()), wipeout);
    }
}

TEST(MText, ChunksJoinAndPlainText) {
    auto doc = new_document(R2010);
    std::string body;
    for (int i = 0; i < 120; ++i) body += "図面";  // 240 characters, 720 bytes
    body += "abcdefghijklmnop";                     // 256 characters
    auto m = std::static_pointer_cast<MText>(add_mtext(doc->modelspace(), body));
    Tags tags = export_tags(*m, R2010);
    int threes = 0, ones = 0;
    for (const Tag& t : tags) {
        if (t.code == 3) ++threes;
        if (t.code == 1) ++ones;
    }
    // Chunks are cut by characters: 256 make one full chunk of 250 under code 3 and a rest of 6
    // under code 1. Cutting the 736 bytes by 250 would give two code 3 chunks.
    EXPECT_EQ(threes, 1);
    EXPECT_EQ(ones, 1);
    auto back = std::static_pointer_cast<MText>(reload_first(*doc, "MTEXT"));
    EXPECT_EQ(back->text(), body);

    // \P breaks the paragraph, while the braces and the height code \H2; vanish from the plain
    // text.
    m->set_text("a\\Pb{\\H2;c}");
    EXPECT_EQ(m->plain_text(), "a\nbc");
    EXPECT_EQ(m->paragraphs(), (std::vector<std::string>{"a", "bc"}));
}

TEST(MText, ACaretSequenceIsOneCharacterOfAChunk) {
    // Files count "^I" (a tab) as the one character it stands for when they cut the text.
    auto doc = new_document(R2010);
    const std::string body = "^I" + std::string(300, 'a');
    auto m = add_mtext(doc->modelspace(), body);
    Tags chunks;
    for (const Tag& t : export_tags(*m, R2010)) {
        if (t.code == 3 || t.code == 1) chunks.push_back(t);
    }
    // The tab counts as one, so the first chunk takes 249 letters and 51 remain. Counted as two
    // characters, it would leave 52.
    EXPECT_EQ(chunks, (Tags{Tag(3, "^I" + std::string(249, 'a')), Tag(1, std::string(51, 'a'))}));
}

TEST(Text, PlainTextResolvesCodes) {
    auto doc = new_document(R2010);
    EntityPtr t = add_text(doc->modelspace(), "%%c50 %%d %%p1");
    EXPECT_EQ(text_plain_text(*t), "Ø50 ° ±1");
    EntityPtr line = add_line(doc->modelspace(), {}, {1, 0, 0});
    EXPECT_THROW(text_plain_text(*line), DxfTypeError);
}

TEST(Colors, PaletteConversionsAndLineweights) {
    EXPECT_EQ(colors::aci_to_rgb(1), (RGB{255, 0, 0}));
    EXPECT_EQ(colors::aci_to_rgb(7), (RGB{255, 255, 255}));
    EXPECT_EQ(colors::aci_to_rgb(8), (RGB{128, 128, 128}));
    EXPECT_EQ(colors::aci_to_rgb(21), (RGB{255, 159, 127}));
    EXPECT_EQ(colors::aci_to_rgb(23), (RGB{165, 103, 82}));
    EXPECT_EQ(colors::aci_to_rgb(60), (RGB{191, 255, 0}));
    EXPECT_EQ(colors::aci_to_rgb(250), (RGB{51, 51, 51}));
    // Numbers that are not colours (ByBlock, ByLayer, damaged ones) draw
    // white rather than stop a drawing.
    for (int not_a_colour : {0, 256, 257, -1, 1000}) EXPECT_EQ(colors::aci_to_rgb(not_a_colour), (RGB{255, 255, 255})) << not_a_colour;
    for (int i = 1; i < 256; ++i) {
        // Compares colours, not numbers, since several palette numbers may share one colour and
        // the way back can only pick one of them.
        const int back = rgb_to_aci(colors::aci_to_rgb(i));
        EXPECT_EQ(colors::aci_to_rgb(back), colors::aci_to_rgb(i)) << i;
    }
    // This colour is not pure red, so the lookup has to settle for the closest palette entry.
    EXPECT_EQ(rgb_to_aci(RGB{250, 5, 5}), 1);
    EXPECT_EQ(rgb_to_int(RGB{1, 2, 3}), 65536 + 512 + 3);
    EXPECT_EQ(int_to_rgb(0x123456), (RGB{0x12, 0x34, 0x56}));
    EXPECT_EQ(standard_lineweights().size(), 24u);
    EXPECT_EQ(standard_lineweights().front(), 0);
    EXPECT_EQ(standard_lineweights().back(), 211);
    EXPECT_TRUE(is_valid_lineweight(-3));
    EXPECT_FALSE(is_valid_lineweight(17));
    EXPECT_EQ(nearest_lineweight(17), 18);
    // ByBlock names no amount of its own, hence an empty optional instead of a number.
    EXPECT_EQ(transparency_to_float(TRANSPARENCY_BYBLOCK), std::nullopt);
    EXPECT_EQ(*transparency_to_float(float_to_transparency(0.0)), 0.0);
}
