/*
 * Checks how build_dwg_document turns the JSON database from the DWG reader into a DXF document,
 * and how the losses on the way are counted and worded. database() makes a small complete drawing
 * around the entities a test gives it, and entity() fills in the properties they have in common.
 * Tests then change single parts of that JSON, build the document and read the result back through
 * the dxf classes. Objects refer to each other by handle, written as hex text or as a number, so
 * the handles in the helpers and in the tests must agree. left_out and simplified carry the losses
 * from the build to the messages.
 */
#include <gtest/gtest.h>

#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/dimensions/mleader.h"
#include "dxf/entities/types.h"
#include "dxf/named/images.h"
#include "dxf/named/table_rows.h"
#include "modules/io/dwg/dwg_database.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <numbers>

using namespace pelmio;
using nlohmann::json;

namespace {

json xyz(double x, double y, double z = 0) { return {{"x", x}, {"y", y}, {"z", z}}; }

// A database as the reader hands it over, with `model` as model space's entities.
json database(const json& model, const json& blocks = json::array()) {
    // The order matters: tests reach paper space as entries[1]. The handles 1F and 1B are what the
    // LAYOUT objects name in paperSpaceTableId. json::array is needed because bare braces turn
    // into an object when each item is a pair that starts with a string.
    json records = json::array({{{"handle", "1F"}, {"name", "*Model_Space"}, {"entities", model}},
                                {{"handle", "1B"}, {"name", "*Paper_Space"}, {"entities", json::array()}}});
    for (const json& b : blocks) records.push_back(b);
    // The model entities are given twice, in the *Model_Space record and under "entities" at the
    // top, and must still arrive only once. DIMTXSTY 0x4B is the number form of the STYLE handle
    // "4B", so the dimension style points at 明朝. Layer 壁 has no standardFlag, so its own "locked"
    // counts; where the flag exists, bit 4 decides: 16 is unlocked and 4 | 16 = 20 is locked.
    return {
        {"header", {{"INSUNITS", 4}, {"LTSCALE", 2.5}, {"DIMSCALE", 10}, {"MEASUREMENT", 1},
                    {"EXTMIN", xyz(-1, -2)}, {"EXTMAX", xyz(30, 40)}}},
        {"tables",
         {{"LTYPE",
           {{"entries",
             json::array({{{"name", "Continuous"}, {"pattern", json::array()}},
                          {{"name", "CENTER"}, {"description", "Center ____ _"},
                           {"pattern", json::array({{{"elementLength", 1.25}}, {{"elementLength", -0.25}},
                                                    {{"elementLength", 0.25}}, {{"elementLength", -0.25}}})}}})}}},
          {"LAYER",
           {{"entries",
             json::array({{{"name", "0"}, {"colorIndex", 7}, {"lineweight", 31}, {"lineType", "Continuous"}},
                          {{"name", "壁"}, {"colorIndex", 3}, {"off", true}, {"frozen", false}, {"locked", true},
                           {"plotFlag", 0}, {"lineweight", 13}, {"lineType", "CENTER"}},
                          {{"name", "True"}, {"colorIndex", 256}, {"color", 0x336699}, {"lineweight", 31}},
                          // The reader says "locked" of every layer; the flags tell.
                          {{"name", "開"}, {"standardFlag", 16}, {"locked", true}},
                          {{"name", "閉"}, {"standardFlag", 4 | 16}, {"locked", true}}})}}},
          {"STYLE",
           {{"entries", json::array({{{"handle", "11"}, {"name", "Standard"}, {"font", "txt"}},
                                     {{"handle", "4B"}, {"name", "明朝"}, {"font", "msmincho.ttc"},
                                      {"widthFactor", 0.8}, {"obliqueAngle", std::numbers::pi / 12}}})}}},
          {"DIMSTYLE",
           {{"entries", json::array({{{"name", "建築"}, {"DIMTXT", 3.5}, {"DIMASZ", 2.0}, {"DIMTAD", 1},
                                      {"DIMTXSTY", 0x4B}, {"DIMCLRD", {{"index", 1}}}, {"DIMDSEP", "."}}})}}},
          {"BLOCK_RECORD", {{"entries", records}}}}},
        {"objects", {{"LAYOUT", json::array({{{"layoutName", "Model"}, {"paperSpaceTableId", "1F"}},
                                             {{"layoutName", "平面"}, {"paperSpaceTableId", "1B"}}})}}},
        {"entities", model}};
}

json entity(const char* type, json fields) {
    // An empty {} arrives as null, and this first assignment by key makes it an object. It has to
    // come before the value() calls below, which throw on null.
    fields["type"] = type;
    // Each entity gets the same handle, so a test that needs to tell two apart must set its own
    // afterwards.
    fields["handle"] = "A0";
    if (!fields.contains("layer")) fields["layer"] = "0";
    if (!fields.contains("lineweight")) fields["lineweight"] = 29;
    // value() returns the caller's number if there is one and the default otherwise, so these two
    // lines never overwrite what a test has set.
    fields["colorIndex"] = fields.value("colorIndex", 256);
    fields["transparencyType"] = fields.value("transparencyType", 0);
    return fields;
}

double as_double(const dxf::DxfValue& v) {
    // A whole number may be stored as an integer, so both forms are accepted. Any other
    // alternative makes std::get throw, which fails the test.
    return std::holds_alternative<double>(v) ? std::get<double>(v) : static_cast<double>(std::get<std::int64_t>(v));
}

} // namespace

TEST(DwgDatabase, EachEntityKindArrivesWithItsDefiningValues) {
    // The reader gives angles in radians and the document holds degrees, so pi / 2 must come out
    // as 90.
    const double quarter = std::numbers::pi / 2;
    // One source entity with the DXF type it must become and one attribute that shows its geometry
    // or settings came across.
    struct Case {
        json source;
        const char* dxftype;
        const char* attribute;
        dxf::DxfValue expected;
    };
    // The type can change on the way: POLYLINE2D and POLYLINE3D both become POLYLINE, told apart
    // by their flags. SOLID has no corner4, so its vtx3 repeats corner3 (0,1), while TRACE gives
    // its own fourth corner (1,1). ATTDEF keeps its text in a nested object. The last LINE has
    // colorIndex 256 together with a color, and that color must arrive as true_color.
    const Case cases[] = {
        {entity("LINE", {{"startPoint", xyz(0, 0)}, {"endPoint", xyz(3, 4)}}), "LINE", "end", dxf::Vec3{3, 4, 0}},
        {entity("POINT", {{"position", xyz(5, 6)}}), "POINT", "location", dxf::Vec3{5, 6, 0}},
        {entity("CIRCLE", {{"center", xyz(1, 1)}, {"radius", 2.5}}), "CIRCLE", "radius", 2.5},
        {entity("ARC", {{"center", xyz(0, 0)}, {"radius", 1}, {"startAngle", 0}, {"endAngle", quarter}}), "ARC",
         "end_angle", 90.0},
        {entity("ELLIPSE", {{"center", xyz(0, 0)}, {"majorAxisEndPoint", xyz(4, 0)}, {"axisRatio", 0.5},
                            {"startAngle", 0}, {"endAngle", quarter}}),
         "ELLIPSE", "ratio", 0.5},
        {entity("LWPOLYLINE", {{"flag", 1}, {"constantWidth", 0.2},
                               {"vertices", json::array({{{"x", 0}, {"y", 0}, {"bulge", 0}},
                                                         {{"x", 1}, {"y", 0}, {"bulge", 1}}})}}),
         "LWPOLYLINE", "const_width", 0.2},
        {entity("POLYLINE2D", {{"flag", 1}, {"vertices", json::array({xyz(0, 0), xyz(1, 0), xyz(1, 1)})}}), "POLYLINE",
         "flags", std::int64_t{1}},
        {entity("POLYLINE3D", {{"flag", 8}, {"vertices", json::array({xyz(0, 0, 1), xyz(1, 0, 2)})}}), "POLYLINE",
         "flags", std::int64_t{8}},
        {entity("SPLINE", {{"degree", 3}, {"flag", 8}, {"fitPoints", json::array({xyz(0, 0), xyz(1, 1), xyz(2, 0)})}}),
         "SPLINE", "degree", std::int64_t{3}},
        {entity("TEXT", {{"text", "寸法"}, {"startPoint", xyz(1, 2)}, {"textHeight", 3.5}, {"rotation", quarter},
                         {"styleName", "明朝"}}),
         "TEXT", "rotation", 90.0},
        {entity("MTEXT", {{"text", "一行目\\P二行目"}, {"insertionPoint", xyz(0, 5)}, {"textHeight", 2.5},
                          {"attachmentPoint", 7}, {"rectWidth", 40}}),
         "MTEXT", "attachment_point", std::int64_t{7}},
        {entity("ATTDEF", {{"tag", "NO"}, {"prompt", "番号"}, {"flags", 0},
                           {"text", {{"text", "1"}, {"startPoint", xyz(0, 0)}, {"textHeight", 2}}}}),
         "ATTDEF", "tag", std::string("NO")},
        {entity("INSERT", {{"name", "記号"}, {"insertionPoint", xyz(10, 10)}, {"xScale", 2}, {"yScale", 2},
                           {"zScale", 1}, {"rotation", quarter}}),
         "INSERT", "rotation", 90.0},
        {entity("DIMENSION", {{"name", "*D1"}, {"styleName", "建築"}, {"dimensionType", 32},
                              {"definitionPoint", xyz(0, 2)}, {"textPoint", xyz(1.5, 2.2)},
                              {"subDefinitionPoint1", xyz(0, 0)}, {"subDefinitionPoint2", xyz(3, 0)},
                              {"text", "<>"}}),
         "DIMENSION", "geometry", std::string("*D1")},
        {entity("LEADER", {{"styleName", "建築"}, {"isArrowheadEnabled", true},
                           {"vertices", json::array({xyz(0, 0), xyz(2, 2)})}}),
         "LEADER", "has_arrowhead", std::int64_t{1}},
        {entity("HATCH", {{"patternName", "SOLID"}, {"solidFill", 1},
                          {"boundaryPaths", json::array({{{"boundaryPathTypeFlag", 3}, {"isClosed", true},
                                                          {"vertices", json::array({{{"x", 0}, {"y", 0}},
                                                                                    {{"x", 1}, {"y", 0}},
                                                                                    {{"x", 1}, {"y", 1}}})}}})}}),
         "HATCH", "solid_fill", std::int64_t{1}},
        {entity("SOLID", {{"corner1", xyz(0, 0)}, {"corner2", xyz(1, 0)}, {"corner3", xyz(0, 1)}}), "SOLID", "vtx3",
         dxf::Vec3{0, 1, 0}},
        {entity("TRACE", {{"corner1", xyz(0, 0)}, {"corner2", xyz(1, 0)}, {"corner3", xyz(0, 1)},
                          {"corner4", xyz(1, 1)}}),
         "TRACE", "vtx3", dxf::Vec3{1, 1, 0}},
        {entity("3DFACE", {{"corner1", xyz(0, 0)}, {"corner2", xyz(1, 0)}, {"corner3", xyz(0, 1)}, {"flag", 2}}),
         "3DFACE", "invisible_edge", std::int64_t{2}},
        {entity("RAY", {{"firstPoint", xyz(0, 0)}, {"unitDirection", xyz(1, 0)}}), "RAY", "unit_vector",
         dxf::Vec3{1, 0, 0}},
        {entity("XLINE", {{"firstPoint", xyz(0, 0)}, {"unitDirection", xyz(0, 1)}}), "XLINE", "unit_vector",
         dxf::Vec3{0, 1, 0}},
        {entity("LINE", {{"startPoint", xyz(0, 0)}, {"endPoint", xyz(1, 0)}, {"colorIndex", 256},
                         {"color", 0x123456}, {"lineweight", 5}, {"lineTypeScale", 0.5}, {"lineType", "CENTER"},
                         {"transparencyType", 3}, {"transparency", 127}, {"layer", "壁"}}),
         "LINE", "true_color", std::int64_t{0x123456}},
    };
    // The DIMENSION case names *D1 as its drawn geometry and the INSERT case names 記号, so both
    // blocks are put into each database and no case refers to a missing one.
    const json dimension_block = {{"handle", "50"}, {"name", "*D1"}, {"basePoint", xyz(0, 0)},
                                  {"entities", json::array({entity("LINE", {{"startPoint", xyz(0, 0)},
                                                                            {"endPoint", xyz(3, 0)}})})}};
    const json symbol_block = {{"handle", "51"}, {"name", "記号"}, {"basePoint", xyz(0, 0)},
                               {"entities", json::array()}};
    for (const Case& c : cases) {
        // A fresh document for each case keeps model space at exactly one entity and makes a loss
        // belong to that case alone.
        const DwgDatabaseBuild build =
            build_dwg_document(database(json::array({c.source}), json::array({dimension_block, symbol_block})));
        EXPECT_TRUE(build.left_out.empty()) << c.dxftype << ": " << counts_text(build.left_out);
        // Must be an ASSERT: with an empty model space the [0] below would read past the end.
        ASSERT_EQ(build.doc->modelspace().size(), 1u) << c.dxftype;
        const dxf::EntityPtr& e = build.doc->modelspace()[0];
        EXPECT_EQ(e->dxftype(), c.dxftype);
        const std::optional<dxf::DxfValue> value = e->get(c.attribute);
        ASSERT_TRUE(value.has_value()) << c.dxftype << "." << c.attribute;
        // Doubles are compared with a tolerance because the angles went through a conversion from
        // radians. Everything else must match exactly, including the kind of value: an integer
        // does not equal a double in this variant.
        if (std::holds_alternative<double>(c.expected)) {
            EXPECT_NEAR(as_double(*value), std::get<double>(c.expected), 1e-9) << c.dxftype << "." << c.attribute;
        } else {
            EXPECT_EQ(*value, c.expected) << c.dxftype << "." << c.attribute;
        }
    }
}

TEST(DwgDatabase, EntityPropertiesTablesHeaderAndLayoutsAreCarried) {
    const json line = entity("LINE", {{"startPoint", xyz(0, 0)}, {"endPoint", xyz(1, 0)}, {"layer", "壁"},
                                      {"colorIndex", 5}, {"lineweight", 5}, {"lineTypeScale", 0.5},
                                      {"lineType", "CENTER"}, {"transparencyType", 3}, {"transparency", 127},
                                      {"isVisible", false}});
    json paper = database(json::array({line}));
    // Entry 1 is *Paper_Space, so this circle belongs to the layout 平面 and not to model space.
    paper["tables"]["BLOCK_RECORD"]["entries"][1]["entities"] =
        json::array({entity("CIRCLE", {{"center", xyz(100, 100)}, {"radius", 10}})});
    const DwgDatabaseBuild build = build_dwg_document(paper);
    dxf::Document& doc = *build.doc;
    // The helper's JSON names no version, and the document is built as R2018.
    EXPECT_EQ(doc.dxfversion(), dxf::R2018);

    const dxf::EntityPtr& e = doc.modelspace()[0];
    EXPECT_EQ(e->get("layer"), dxf::DxfValue(std::string("壁")));
    EXPECT_EQ(e->get("color"), dxf::DxfValue(std::int64_t{5}));
    // The reader gives a position in the list of DXF line weights, not the weight: 5 stands for
    // 18, that is 0.18 mm.
    EXPECT_EQ(e->get("lineweight"), dxf::DxfValue(std::int64_t{18}));
    EXPECT_EQ(e->get("linetype"), dxf::DxfValue(std::string("CENTER")));
    EXPECT_EQ(e->get("ltscale"), dxf::DxfValue(0.5));
    EXPECT_EQ(e->get("invisible"), dxf::DxfValue(std::int64_t{1}));
    // The value 127 is 0x7F and goes into the low byte, under the 0x02000000 that marks a
    // transparency set by value.
    EXPECT_EQ(e->get("transparency"), dxf::DxfValue(std::int64_t{0x0200007F}));

    dxf::Layer wall(doc.layers().get("壁"));
    EXPECT_EQ(wall.color(), 3);
    EXPECT_FALSE(wall.is_on());
    EXPECT_TRUE(wall.is_locked());
    EXPECT_FALSE(wall.is_frozen());
    EXPECT_FALSE(wall.plot());
    // The same list as for entities: position 13 is 60, or 0.60 mm.
    EXPECT_EQ(wall.lineweight(), 60);
    EXPECT_EQ(wall.row().get("linetype"), dxf::DxfValue(std::string("CENTER")));
    EXPECT_EQ(dxf::Layer(doc.layers().get("True")).true_color(), std::optional<std::int64_t>(0x336699));
    EXPECT_FALSE(dxf::Layer(doc.layers().get("開")).is_locked());
    EXPECT_TRUE(dxf::Layer(doc.layers().get("閉")).is_locked());
    std::vector<double> lengths;
    for (const dxf::LinetypeElement& element : dxf::Linetype(doc.linetypes().get("CENTER")).elements()) {
        lengths.push_back(element.length);
    }
    // Order and signs must survive, since a positive length is a dash and a negative one a gap.
    // Exact comparison works because 1.25 and 0.25 have exact binary forms.
    EXPECT_EQ(lengths, (std::vector<double>{1.25, -0.25, 0.25, -0.25}));

    const dxf::RowPtr mincho = doc.styles().get("明朝");
    EXPECT_EQ(mincho->get("font"), dxf::DxfValue(std::string("msmincho.ttc")));
    // The angle was pi / 12 radians, and 180 / 12 = 15 degrees.
    EXPECT_NEAR(as_double(*mincho->get("oblique")), 15.0, 1e-9);
    dxf::DimStyle style(doc, "建築");
    EXPECT_DOUBLE_EQ(style.get_double("dimtxt"), 3.5);
    EXPECT_EQ(style.get_int("dimtad"), 1);
    EXPECT_EQ(style.get_int("dimclrd"), 1);
    // The reader gives the separator as the text "." while the style holds it as a character code.
    EXPECT_EQ(style.get_int("dimdsep"), '.');
    // The style keeps a name and not a handle: 0x4B was looked up among the text styles and found
    // as "4B", 明朝.
    EXPECT_EQ(style.get_string("dimtxsty"), "明朝");

    EXPECT_EQ(doc.header().get("$INSUNITS"), dxf::DxfValue(std::int64_t{4}));
    EXPECT_EQ(doc.header().get("$LTSCALE"), dxf::DxfValue(2.5));
    // The JSON holds the integer 10, but this variable must be stored as a real; an integer 10
    // would not compare equal. $INSUNITS above stays an integer.
    EXPECT_EQ(doc.header().get("$DIMSCALE"), dxf::DxfValue(10.0));
    EXPECT_EQ(doc.header().get("$EXTMAX"), dxf::DxfValue(dxf::Vec3{30, 40, 0}));

    // Found under its layoutName, although the block record behind it is called *Paper_Space;
    // handle 1B joins the two.
    const dxf::LayoutPtr layout = doc.layouts().find("平面");
    ASSERT_NE(layout, nullptr);
    // Beside the layout's own viewport.
    std::map<std::string, int> types;
    for (const dxf::EntityPtr& p : layout->space()) ++types[p->dxftype()];
    EXPECT_EQ(types["CIRCLE"], 1);
}

TEST(DwgDatabase, WhatCannotBeCarriedIsCountedWithWhatTheReaderCouldNotConvert) {
    // Four entities that cannot be built and one good LINE, so a bad entity must be counted
    // without stopping the rest. The two LINEs also show that one type can be both lost and kept
    // in the same drawing.
    const json cases = json::array({
        entity("MLINE", {}),
        entity("LINE", {{"startPoint", xyz(0, 0)}}), // no end point
        entity("POLYLINE2D", {{"flag", 64}, {"vertices", json::array({xyz(0, 0)})}}),
        entity("IMAGE", {{"position", xyz(0, 0)}, {"uPixel", xyz(1, 0)}, {"vPixel", xyz(0, 1)},
                         {"imageSize", {{"x", 10}, {"y", 10}}}, {"imageDefHandle", "77"}}), // no such definition
        entity("LINE", {{"startPoint", xyz(0, 0)}, {"endPoint", xyz(1, 0)}}),
    });
    json db = database(cases);
    // What the reader itself had to drop is added to the build's own count: one MLINE here and one
    // in model space make 2, while POLYLINE_PFACE is known only from here.
    db["readerLeftOut"] = {{"POLYLINE_PFACE", 2}, {"MLINE", 1}};
    const DwgDatabaseBuild build = build_dwg_document(db);
    // Losses are counted under the reader's type names, so it is POLYLINE2D and not POLYLINE.
    EXPECT_EQ(build.left_out, (std::map<std::string, int>{
                                  {"IMAGE", 1}, {"LINE", 1}, {"MLINE", 2}, {"POLYLINE2D", 1}, {"POLYLINE_PFACE", 2}}));
    EXPECT_TRUE(build.simplified.empty());
    ASSERT_EQ(build.doc->modelspace().size(), 1u);
    EXPECT_EQ(build.doc->modelspace()[0]->dxftype(), "LINE");
    const std::string note = dwg_build_note(build);
    // The kinds come in the map's key order, which keeps the note the same from run to run.
    EXPECT_NE(note.find("取り込めませんでした: IMAGE 1, LINE 1, MLINE 2, POLYLINE2D 1, POLYLINE_PFACE 2。"), std::string::npos)
        << note;
    // The short text must be readable back into the same counts, so a change to its format has to
    // be made in both functions.
    EXPECT_EQ(parse_counts_text(counts_text(build.left_out)), build.left_out);
}

// The details name each kind as the rest of the program names it (a REGION
// is a 領域 and a WIPEOUT a マスク, as in every other message), the table
// parts and settings by their own words, and an unnamed kind by itself.
TEST(DwgDatabase, LossDetailsNameEachKindAsTheRestOfTheProgramDoes) {
    DwgLosses losses;
    // SOMETHING has no name of its own in the program, and LAYER property is a table setting
    // rather than an entity kind.
    losses.left_out = {{"REGION", 1}, {"WIPEOUT", 2}, {"LAYER property", 3}, {"BLOCK", 1}, {"SOMETHING", 4}};
    losses.simplified = {{"MULTILEADER", 5}};
    // Lines are sorted by the key and not by the Japanese name, so BLOCK comes first and WIPEOUT
    // last. Each group has its own heading, and there is no line break after the last entry.
    EXPECT_EQ(dwg_loss_details(losses), "取り込めなかったもの:\n"
                                        "・ブロック定義 (BLOCK): 1 件\n"
                                        "・レイヤの設定 (LAYER property): 3 件\n"
                                        "・領域 (REGION): 1 件\n"
                                        "・SOMETHING: 4 件\n"
                                        "・マスク (WIPEOUT): 2 件\n"
                                        "線と文字だけで取り込んだもの (矢印などは省かれています):\n"
                                        "・引出線 (MULTILEADER): 5 件");
}

// A MULTILEADER stays one: its leader line, arrowhead, dogleg and text, or
// its block content, are drawn from it, in the drawing's own text style and
// with the arrow block the DWG named.
TEST(DwgDatabase, MultileadersKeepTheirArrowheadsAndTheirTextOrBlockContent) {
    // The leader runs from (0,0) to (10,5), and a dogleg of length 2 along (1,0) takes it on to
    // (12,5), just short of the text at 12.5. Both leaders below share this section.
    const json section = {{"lastLeaderLinePoint", xyz(10, 5)}, {"doglegVector", xyz(1, 0)}, {"doglegLength", 2},
                          {"leaderLines", json::array({{{"vertices", json::array({xyz(0, 0)})},
                                                        {"leaderLineIndex", 0}}})}};
    // Two handles have to be resolved: textStyleId 4B is the style 明朝, and arrowheadId 60 is the
    // block 矢印 defined below.
    const json with_text = entity(
        "MULTILEADER",
        {{"hasMText", true}, {"textContent", "注記"}, {"textAnchor", xyz(12.5, 5)}, {"textHeight", 2.5},
         {"textStyleId", "4B"}, {"doglegEnabled", true}, {"landingEnabled", true}, {"contentType", 2},
         {"arrowheadSize", 1.5}, {"leaderLineType", 1}, {"contentScale", 1.0}, {"arrowheadId", "60"},
         {"leaderSections", json::array({section})}});
    // No arrowheadId here, so this leader must fall back to the default arrow. blockContentId 51
    // is the block 記号, and the attribute text A-1 belongs to the ATTDEF with handle 52 inside it.
    json with_block = entity(
        "MULTILEADER",
        {{"hasBlock", true}, {"contentType", 1}, {"blockContentId", "51"}, {"arrowheadSize", 1.5},
         {"leaderLineType", 1}, {"contentScale", 1.0},
         {"blockContent", {{"blockContentId", "51"}, {"position", xyz(14, 5)}, {"scale", xyz(1, 1, 1)}}},
         {"blockAttributes", json::array({{{"id", "52"}, {"index", 0}, {"text", "A-1"}}})},
         {"leaderSections", json::array({section})}});
    // entity() gave both leaders the handle A0, so the second gets its own.
    with_block["handle"] = "A1";
    const json symbol = {{"handle", "51"}, {"name", "記号"}, {"basePoint", xyz(0, 0)},
                         {"entities", json::array({entity("CIRCLE", {{"center", xyz(0, 0)}, {"radius", 1}}),
                                                   [] {
                                                       json a = entity("ATTDEF", {{"tag", "NO"}, {"prompt", "番号"},
                                                                                  {"text", {{"startPoint", xyz(0, 0)},
                                                                                            {"textHeight", 1},
                                                                                            {"text", ""}}}});
                                                       // This replaces the handle from entity() with the id
                                                       // that blockAttributes uses; otherwise A-1 would
                                                       // have no definition to belong to.
                                                       a["handle"] = "52";
                                                       return a;
                                                   }()})}};
    const json arrow = {{"handle", "60"}, {"name", "矢印"}, {"basePoint", xyz(0, 0)},
                        {"entities", json::array({entity("CIRCLE", {{"center", xyz(0, 0)}, {"radius", 0.5}})})}};
    const DwgDatabaseBuild build = build_dwg_document(database(json::array({with_text, with_block}), json::array({symbol, arrow})));
    EXPECT_TRUE(build.left_out.empty()) << counts_text(build.left_out);
    // A leader reduced to plain lines and text would be counted in simplified, so an empty map
    // shows that both stayed real leaders.
    EXPECT_TRUE(build.simplified.empty()) << counts_text(build.simplified);
    ASSERT_EQ(build.doc->modelspace().size(), 2u);

    std::map<std::string, int> text_parts, block_parts;
    // mleader_parts gives the simple entities the leader is drawn with, so the test sees what
    // would appear on screen and not just the stored fields.
    std::vector<dxf::EntityPtr> parts = dxf::mleader_parts(*build.doc->modelspace()[0]);
    for (const dxf::EntityPtr& part : parts) {
        ++text_parts[part->dxftype()];
        if (part->dxftype() == "MTEXT") {
            EXPECT_EQ(part->get("text"), dxf::DxfValue(std::string("注記")));
            EXPECT_EQ(part->get("style"), dxf::DxfValue(std::string("明朝")));
        }
    }
    // The leader line, the dogleg, the arrow drawn as the DWG's own block and the text.
    EXPECT_EQ(text_parts["MTEXT"], 1);
    // At least two, for the leader line and the dogleg; the exact number is left open.
    EXPECT_GE(text_parts["LINE"], 2);
    // This leader has text as its content, so its single INSERT can only be the arrowhead.
    EXPECT_EQ(text_parts["INSERT"], 1);
    for (const dxf::EntityPtr& part : parts) {
        if (part->dxftype() == "INSERT") {
            EXPECT_EQ(part->get("name"), dxf::DxfValue(std::string("矢印")));
        }
    }
    for (const dxf::EntityPtr& part : dxf::mleader_parts(*build.doc->modelspace()[1])) {
        ++block_parts[part->dxftype()];
        // The remaining checks are for the content block; the arrow and the lines are only
        // counted.
        if (part->dxftype() != "INSERT") continue;
        EXPECT_EQ(part->get("name"), dxf::DxfValue(std::string("記号")));
        EXPECT_EQ(part->get("insert"), dxf::DxfValue(dxf::Vec3{14, 5, 0}));
        // The INSERT must carry exactly one attribute, and the ASSERT guards the [0] on the next
        // line.
        ASSERT_EQ(part->sub_entities().size(), 1u);
        EXPECT_EQ(part->sub_entities()[0]->get("text"), dxf::DxfValue(std::string("A-1")));
    }
    // The default arrow is a filled triangle.
    EXPECT_EQ(block_parts["INSERT"], 1);
    EXPECT_GE(block_parts["SOLID"], 1);
}

// IMAGE arrives tied to a definition made from the DWG's IMAGEDEF (one per
// definition however many images show it); WIPEOUT keeps its frame; a layer's
// transparency comes from the alpha the reader gives.
TEST(DwgDatabase, ImagesWithTheirDefinitionWipeoutsAndLayerTransparency) {
    // With 640 by 480 pixels of 0.1 units each, an image covers 64 by 48 units, so the copies at x
    // = 0 and x = 100 do not overlap. The clip is given in pixel coordinates that start half a
    // pixel early: from -0.5 to 639.5 is the full width of 640.
    const auto image = [](const char* handle, double x) {
        json e = entity("IMAGE", {{"position", xyz(x, 0)}, {"uPixel", xyz(0.1, 0)}, {"vPixel", xyz(0, 0.1)},
                                  {"imageSize", {{"x", 640}, {"y", 480}}}, {"imageDefHandle", "90"}, {"flags", 7},
                                  {"clipping", 1}, {"brightness", 60}, {"clippingBoundaryType", 1},
                                  {"clippingBoundaryPath", json::array({xyz(-0.5, -0.5), xyz(639.5, 479.5)})}});
        e["handle"] = handle;
        return e;
    };
    // Boundary type 2 is a polygon, here with its first point repeated at the end to close it,
    // while the images use type 1 with only two opposite corners.
    const json wipeout = entity("WIPEOUT", {{"position", xyz(5, 5)}, {"uPixel", xyz(2, 0)}, {"vPixel", xyz(0, 2)},
                                            {"imageSize", {{"x", 1}, {"y", 1}}}, {"clipping", 1},
                                            {"clippingBoundaryType", 2},
                                            {"clippingBoundaryPath", json::array({xyz(-0.5, -0.5), xyz(0.5, -0.5),
                                                                                  xyz(0, 0.5), xyz(-0.5, -0.5)})}});
    json db = database(json::array({image("B1", 0), image("B2", 100), wipeout}));
    // Handle 90 is what imageDefHandle in both images refers to.
    db["objects"]["IMAGEDEF"] = json::array({{{"handle", "90"}, {"fileName", "C:\\図面\\写真.jpg"},
                                              {"size", {{"x", 640}, {"y", 480}}},
                                              {"sizeOfOnePixel", {{"x", 0.1}, {"y", 0.1}}}, {"isLoaded", 1}}});
    // The definition itself has no name; it gets 現場写真 from the dictionary entry that points at
    // handle 90.
    db["objects"]["DICTIONARY"] = json::array({{{"handle", "80"}, {"entries", {{"現場写真", "90"}}}}});
    // Entry 1 is the layer 壁. The other layers get no transparency value and so stay opaque.
    db["tables"]["LAYER"]["entries"][1]["transparency"] = 127;
    const DwgDatabaseBuild build = build_dwg_document(db);
    EXPECT_TRUE(build.left_out.empty()) << counts_text(build.left_out);

    const auto defs = dxf::image_defs(*build.doc);
    // Two images share one definition, so a second one here would mean it was made once per image.
    ASSERT_EQ(defs.size(), 1u);
    EXPECT_EQ(defs[0].first, "現場写真");
    EXPECT_EQ(defs[0].second->filename(), "C:\\図面\\写真.jpg");
    EXPECT_EQ(defs[0].second->image_size(), (dxf::Vec2{640, 480}));
    std::map<std::string, int> types;
    for (const dxf::EntityPtr& e : build.doc->modelspace()) {
        ++types[e->dxftype()];
        if (e->dxftype() == "IMAGE") {
            // Both images must lead to this same definition, not merely to one with an equal file
            // name.
            EXPECT_EQ(dxf::image_def_of(*e), defs[0].second);
            EXPECT_EQ(e->get("brightness"), dxf::DxfValue(std::int64_t{60}));
            EXPECT_EQ(e->get("u_pixel"), dxf::DxfValue(dxf::Vec3{0.1, 0, 0}));
            // The two corners are kept as two points and not expanded into a rectangle. The cast
            // to a reference throws if the entity is of another class, which also fails the test.
            EXPECT_EQ(dynamic_cast<dxf::Image&>(*e).boundary.size(), 2u);
        }
        if (e->dxftype() == "WIPEOUT") {
            EXPECT_EQ(e->get("insert"), dxf::DxfValue(dxf::Vec3{5, 5, 0}));
            // All four points are kept, including the repeated closing one.
            EXPECT_EQ(dynamic_cast<dxf::Image&>(*e).boundary.size(), 4u);
        }
    }
    // Comparing the whole map also catches an entity of an unexpected type.
    EXPECT_EQ(types, (std::map<std::string, int>{{"IMAGE", 2}, {"WIPEOUT", 1}}));
    // The reader gives opacity and the layer reports the opposite: alpha 127 of 255 leaves 128 /
    // 255, about 0.502. The tolerance leaves room for rounding when the value is stored.
    EXPECT_NEAR(dxf::Layer(build.doc->layers().get("壁")).transparency(), 128.0 / 255.0, 1e-2);
    EXPECT_EQ(dxf::Layer(build.doc->layers().get("0")).transparency(), 0.0);
}
