/*
 * Tests how DXF objects hold their data and turn it into tags and back: attributes read and set by
 * name, by index and by key, type ids, extended data, reactors, extension dictionaries, copies and
 * handle parsing. Most tests build an entity with create_entity and need no document; those on
 * links and copies add it to one first. The tests of reading and writing go from a tag string
 * through tags_of and loaded to an object, then through export_tags back to tags that are compared
 * with the input or with an edited form of it.
 */
#include <gtest/gtest.h>

#include <optional>

#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/tables.h"
#include "dxf/document/writer.h"
#include "dxf/errors.h"
#include "dxf/model/registry.h"
#include "tag_spec.h"

using namespace pelmio::dxf;
using pelmio::dxf::test::tags_of;

namespace {

// Looks at the group code alone and not at the value, so a 39 that holds 0.0 counts as present.
bool has_code(const Tags& tags, int code) {
    for (const Tag& t : tags) {
        if (t.code == code) return true;
    }
    return false;
}

/// The object of `tags` read as the loader reads it.
ObjectPtr loaded(const Tags& tags, DxfVersion version) {
    // The list must not be empty, and its first tag must be the code 0 tag, whose value is the
    // type name.
    const std::string type = tags.front().value;
    const TypeInfo* info = find_type(type);
    // A BLOCK_RECORD is a table row and is built straight from its row schema; the other types go
    // through create_object. An unknown type has no TypeInfo, and the && then makes it a plain
    // object and not an entity.
    ObjectPtr o = type == "BLOCK_RECORD" ? std::make_shared<TableRow>(table_row_schema(type))
                                         : create_object(type, info && info->is_entity);
    o->load_tags(tags, 0, tags.size(), LoadContext{version});
    return o;
}

} // namespace

TEST(AttribStore, KeepsOnlyPresentValuesAndAbsentStaysAbsent) {
    EntityPtr line = create_entity("LINE");
    EXPECT_FALSE(line->has("thickness"));
    EXPECT_FALSE(line->get("thickness").has_value());
    // get stays empty for an unset attribute, while get_or_default answers from the schema.
    EXPECT_EQ(std::get<double>(line->get_or_default("thickness")), 0.0);
    // get_or passes over the schema default: the caller's 7.0 wins over 0.0. The typed reads by
    // index, such as get_double, do the opposite and take the schema default first.
    EXPECT_EQ(std::get<double>(line->get_or("thickness", 7.0)), 7.0);
    line->set("thickness", 2.5);
    line->set("start", Vec3{1, 2, 3});
    EXPECT_TRUE(line->has("thickness"));
    EXPECT_EQ(std::get<Vec3>(*line->get("start")), (Vec3{1, 2, 3}));
    // The copy is made before the discard and must still have the thickness afterwards, so the two
    // do not share their values.
    EntityPtr copy = line->copy_entity();
    line->discard("thickness");
    EXPECT_FALSE(line->has("thickness"));
    EXPECT_TRUE(copy->has("thickness"));
    auto all = line->all_set();
    // Only "start" is left. Attributes that merely have a schema default, such as thickness after
    // its discard, are not listed.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].first, "start");
}

// Two kinds of misuse raise two kinds of error: a name the type does not have gives
// DxfAttributeError, a value of the wrong kind for a known name gives DxfValueError.
TEST(AttribStore, RefusesUnknownNamesAndWrongKinds) {
    EntityPtr circle = create_entity("CIRCLE");
    EXPECT_TRUE(circle->is_supported("radius"));
    EXPECT_FALSE(circle->is_supported("start"));
    EXPECT_THROW(circle->get("start"), DxfAttributeError);
    EXPECT_THROW(circle->set("start", Vec3{}), DxfAttributeError);
    EXPECT_THROW(circle->set("radius", std::string("big")), DxfValueError);
    EXPECT_THROW(circle->set("center", 1.0), DxfValueError);
    // An integer attribute takes a double only when nothing is lost: 1.5 is refused here, and 3.0
    // below is stored as the integer 3.
    EXPECT_THROW(circle->set("color", 1.5), DxfValueError);
    circle->set("color", 3.0); // a whole double is a whole number
    EXPECT_EQ(std::get<std::int64_t>(*circle->get("color")), 3);
    // Asking has for an unknown name is allowed and answers false, whereas get and set throw.
    EXPECT_FALSE(circle->has("nonsense"));
}

TEST(AttribStore, TypedAccessorsServeTheHotPath) {
    auto line = std::static_pointer_cast<Line>(create_entity("LINE"));
    line->set_start({1, 1, 0});
    line->set_end({4, 5, 0});
    line->set_layer("壁");
    EXPECT_EQ(line->start(), (Vec3{1, 1, 0}));
    EXPECT_EQ(line->end(), (Vec3{4, 5, 0}));
    EXPECT_EQ(line->layer(), "壁");
    // Nothing set the colour or the linetype, so the accessors answer with defaults, and the
    // caller has no optional to unwrap.
    EXPECT_EQ(line->color(), 256);
    EXPECT_EQ(line->linetype(), "BYLAYER");
    // interned names share one copy
    auto other = create_entity("LINE");
    other->set_layer("壁");
    // Equal text would not prove sharing; the same data() address does.
    EXPECT_EQ(line->layer().data(), other->layer().data());
}

TEST(AttrIndex, AnAbsentAttributeIsNoIndexAndHasNoValue) {
    EntityPtr circle = create_entity("CIRCLE");
    circle->set("radius", 4.0);
    const AttrIndex radius = circle->schema().index_of("radius");
    const AttrIndex missing = circle->schema().index_of("start");
    // The index is dereferenced two lines on, so the test must stop here if it is empty.
    ASSERT_TRUE(radius);
    EXPECT_FALSE(missing);
    EXPECT_EQ(circle->schema().attr(*radius).name, "radius");
    // Forcing a value out of an absent index raises the library's own error, so a caller can
    // handle it like an unknown attribute name.
    EXPECT_THROW((void)missing.value(), DxfAttributeError);
    // Reads through an absent index find nothing rather than some other slot.
    EXPECT_FALSE(circle->attribs().get_double(missing).has_value());
    EXPECT_FALSE(circle->attribs().has(missing));
    EXPECT_EQ(circle->attribs().get_double(radius), 4.0);
    EXPECT_FALSE(circle->schema().first_with_code_any(999));
    // Code 999 belongs to no attribute of CIRCLE and gives an absent index, while the first
    // attribute with code 40 is the radius. The assertion guards the dereference that follows.
    ASSERT_TRUE(circle->schema().first_with_code_any(40));
    EXPECT_EQ(*circle->schema().first_with_code_any(40), *radius);
}

// The typed reads try three sources in a fixed order. The fallbacks are chosen to differ from the
// schema defaults, so the result shows which source answered: halign gives 0 and not 7, style
// gives "Standard" and not "x".
TEST(DxfObject, TypedReadsTakeStoredValueThenSchemaDefaultThenFallback) {
    EntityPtr text = create_entity("TEXT");
    const Schema& s = text->schema();
    text->set("rotation", 30.0);
    // stored
    EXPECT_EQ(text->get_double(s.index_of("rotation"), -1.0), 30.0);
    // absent: the schema default, whatever the caller's fallback
    EXPECT_EQ(text->get_double(s.index_of("height"), -1.0), std::get<double>(text->get_or_default("height")));
    EXPECT_EQ(text->get_point(s.index_of("extrusion"), Vec3{9, 9, 9}), (Vec3{0, 0, 1}));
    EXPECT_EQ(text->get_text(s.index_of("style"), "x"), "Standard");
    EXPECT_EQ(text->get_int(s.index_of("halign"), 7), 0);
    // no default: the fallback
    EXPECT_EQ(text->get_point(s.index_of("align_point"), Vec3{9, 9, 9}), (Vec3{9, 9, 9}));
    // not an attribute of the type: the fallback
    EXPECT_EQ(text->get_double(s.index_of("radius"), -1.0), -1.0);
    EXPECT_EQ(text->get_text(s.index_of("nothing"), "x"), "x");
}

// One key object serves several schemas, in each of which its attribute may sit at a different
// index.
TEST(AttrKey, FindsTheIndexInEachSchemaItMeets) {
    static const AttrKey extrusion{"extrusion"};
    static const AttrKey radius{"radius"};
    EntityPtr circle = create_entity("CIRCLE");
    EntityPtr text = create_entity("TEXT");
    EntityPtr line = create_entity("LINE");
    circle->set("extrusion", Vec3{0, 0, -1});
    text->set("extrusion", Vec3{1, 0, 0});
    // If both types had the attribute at the same index, a key that kept a wrong index would go
    // unnoticed and the loop below would prove nothing.
    ASSERT_NE(circle->schema().index_of("extrusion"), text->schema().index_of("extrusion"));
    // The same key alternating between types reads each type's own attribute.
    for (int round = 0; round < 2; ++round) {
        // The second round comes back to CIRCLE after TEXT and LINE. A key that held on to the
        // index of the last schema would then read the wrong attribute.
        EXPECT_EQ(extrusion.in(circle->schema()), circle->schema().index_of("extrusion"));
        EXPECT_EQ(circle->get_point(extrusion), (Vec3{0, 0, -1}));
        EXPECT_EQ(text->get_point(extrusion), (Vec3{1, 0, 0}));
        // LINE has no radius, so the caller's -1.0 comes back. CIRCLE has one that is not set, so
        // its schema default 1.0 comes before the same fallback.
        EXPECT_EQ(line->get_double(radius, -1.0), -1.0);
        EXPECT_EQ(circle->get_double(radius, -1.0), 1.0);
    }
}

TEST(TypeId, EveryObjectOfANameCarriesItsId) {
    struct Case { const char* type; TypeId id; };
    for (const Case& c : {Case{"LINE", type_ids::LINE}, Case{"3DFACE", type_ids::FACE3D}, Case{"MTEXT", type_ids::MTEXT},
                          Case{"INSERT", type_ids::INSERT}, Case{"HATCH", type_ids::HATCH},
                          Case{"LARGE_RADIAL_DIMENSION", type_ids::LARGE_RADIAL_DIMENSION},
                          Case{"MLEADER", type_ids::MLEADER}, Case{"ACAD_PROXY_ENTITY", type_ids::ACAD_PROXY_ENTITY}}) {
        EXPECT_EQ(type_id_of(c.type), c.id) << c.type;
        const ObjectPtr o = create_object(c.type, true);
        // The id is compared with that of the object's own dxftype and not with c.type, because
        // creation may change the name.
        EXPECT_EQ(o->type_id(), type_id_of(o->dxftype())) << c.type; // MLEADER loads as MULTILEADER
    }
    // For known names the id is the position in KNOWN_TYPE_NAMES, so the array and the type_ids
    // constants must keep the same order. Entry 0 is left out of the check.
    for (std::size_t i = 1; i < KNOWN_TYPE_NAMES.size(); ++i) EXPECT_EQ(type_id_of(KNOWN_TYPE_NAMES[i]), i);
    // A name the library does not know gets an id of its own, the same for
    // the entity and the object of that name.
    const TypeId odd = create_object("PELMIO_ODD_THING", true)->type_id();
    // Ids of unknown names begin at KNOWN_COUNT and so cannot meet those of known ones. The id
    // goes with the name: asking again gives the same number, and another name gives a different
    // one.
    EXPECT_GE(odd, type_ids::KNOWN_COUNT);
    EXPECT_EQ(create_object("PELMIO_ODD_THING", false)->type_id(), odd);
    EXPECT_EQ(type_id_of("PELMIO_ODD_THING"), odd);
    EXPECT_NE(type_id_of("PELMIO_OTHER_THING"), odd);
    EXPECT_EQ(create_entity("LINE")->type_id(), type_ids::LINE);
    EXPECT_EQ(create_entity("3DFACE")->type_id(), type_ids::FACE3D);
}

TEST(ExportTags, LineWithoutThicknessHasNo39) {
    EntityPtr line = create_entity("LINE");
    line->set("start", Vec3{0, 0, 0});
    line->set("end", Vec3{1, 0, 0});
    Tags tags = export_tags(*line, R2010);
    EXPECT_FALSE(has_code(tags, 39));
    EXPECT_TRUE(has_code(tags, 10));
    line->set("thickness", 0.0);
    // A value that was set is written even when it equals the default: 0.0 was set, so 39 appears.
    // Only the third argument, given as true below, drops it.
    EXPECT_TRUE(has_code(export_tags(*line, R2010), 39));
    EXPECT_FALSE(has_code(export_tags(*line, R2010, true), 39)); // equal to its default
    // attributes newer than the version are left out
    line->set("true_color", std::int64_t{0xFF0000});
    EXPECT_TRUE(has_code(export_tags(*line, R2010), 420));
    EXPECT_FALSE(has_code(export_tags(*line, R2000), 420));
    // R12 knows no subclass markers, so no code 100 may appear there.
    EXPECT_FALSE(has_code(export_tags(*line, R12), 100));
}

TEST(DxfObject, XDataPerApplicationInOrder) {
    EntityPtr e = create_entity("POINT");
    e->set_xdata("ACAD", {Tag(1000, "DSTYLE")});
    e->set_xdata("PELMIO", {Tag(1070, "5")});
    EXPECT_EQ(e->xdata_apps(), (std::vector<std::string>{"ACAD", "PELMIO"}));
    // Setting the data of an application again replaces its tags but keeps its place: ACAD stays
    // in front of PELMIO.
    e->set_xdata("ACAD", {Tag(1000, "other")});
    EXPECT_EQ(e->xdata_apps().front(), "ACAD");
    EXPECT_EQ(e->get_xdata("ACAD").front().value, "other");
    e->discard_xdata("ACAD");
    EXPECT_FALSE(e->has_xdata("ACAD"));
    // get_xdata throws for an application without data, so callers ask has_xdata first.
    EXPECT_THROW(e->get_xdata("ACAD"), DxfKeyError);
}

TEST(DxfObject, NamedXDataListsAsDstyle) {
    EntityPtr e = create_entity("LINE");
    e->set_xdata_list("ACAD", "DSTYLE", {Tag(1070, "40"), Tag(1040, "2.0")});
    auto list = e->get_xdata_list("ACAD", "DSTYLE");
    ASSERT_TRUE(list);
    // The list comes back as its two tags only, without the name and braces that enclose it in the
    // stored data.
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1].value, "2.0");
    e->set_xdata_list("ACAD", "DSTYLE", {Tag(1070, "77")});
    // One listed tag plus the name and the two braces make 4. The first list had two tags and so
    // took 5, which an appending call would have left in place.
    EXPECT_EQ(e->get_xdata("ACAD").size(), 4u); // replaced, not appended
    e->discard_xdata_list("ACAD", "DSTYLE");
    EXPECT_FALSE(e->get_xdata_list("ACAD", "DSTYLE"));
}

// Follows an extension dictionary through its life: created, detached, linked again by handle and
// finally destroyed with its owner's link. The entity is put into a document first, since the
// dictionary is entered in that document's database and owned by the entity's handle.
TEST(DxfObject, ReactorsAndExtensionDictionary) {
    auto doc = new_document(R2010);
    EntityPtr e = create_entity("LINE");
    doc->modelspace().add_entity(e);
    e->append_reactor("1F");
    e->append_reactor("20");
    e->append_reactor("1F");
    // A reactor is held once, at the place of its first mention; the second "1F" changes nothing.
    EXPECT_EQ(e->reactors(), (std::vector<std::string>{"1F", "20"}));
    e->discard_reactor("1F");
    EXPECT_EQ(e->reactors(), (std::vector<std::string>{"20"}));
    EXPECT_FALSE(e->has_extension_dict());
    ObjectPtr xdict = e->new_extension_dict();
    EXPECT_TRUE(e->has_extension_dict());
    EXPECT_EQ(e->get_extension_dict(), xdict);
    EXPECT_EQ(xdict->owner_value(), e->handle_value());
    EXPECT_TRUE(std::static_pointer_cast<Dictionary>(xdict)->is_hard_owner());
    // A second request returns the dictionary that is there and makes no new one.
    EXPECT_EQ(e->new_extension_dict(), xdict);
    // Detaching cuts only the link. The dictionary lives on, and the returned handle is what is
    // needed to attach it again or to find it.
    std::string h = e->detach_extension_dict();
    EXPECT_EQ(h, xdict->handle());
    EXPECT_TRUE(xdict->is_alive());
    e->set_extension_dict_handle(h);
    e->discard_extension_dict();
    // The shared pointer keeps the memory, so a destroyed object can still be asked whether it is
    // alive. Its handle has left the database by then.
    EXPECT_FALSE(xdict->is_alive());
    EXPECT_FALSE(doc->entitydb().contains(h));
}

TEST(DxfObject, CopyKeepsDataButNotLinks) {
    auto doc = new_document(R2010);
    EntityPtr e = create_entity("LINE");
    doc->modelspace().add_entity(e);
    e->set_xdata("PELMIO", {Tag(1000, "x")});
    e->set_app_data("ACME", {Tag(1070, "1")});
    e->append_reactor("1F");
    e->new_extension_dict();
    EntityPtr c = e->copy_entity();
    // The copy belongs to the same document but has handle 0, which means none yet. Reactors and
    // the extension dictionary name other objects by handle and stay with the original.
    EXPECT_EQ(c->handle_value(), 0u);
    EXPECT_EQ(c->doc(), doc.get());
    EXPECT_TRUE(c->has_xdata("PELMIO"));
    EXPECT_TRUE(c->has_app_data("ACME"));
    EXPECT_TRUE(c->reactors().empty());
    EXPECT_FALSE(c->has_extension_dict());
}

TEST(DxfObject, WritesItsTagsBackInTheOrderTheFileGave) {
    // In the tags string a bar ends a tag and the first blank parts code from value, so "1 |4 A3"
    // holds a code 1 with an empty value.
    struct Case { const char* what; DxfVersion version; const char* tags; };
    // Each case breaks a writer that relies on the schema alone: by the schema's order, by one
    // field for each code, or by leaving out what the version does not know. In the LAYOUT case,
    // fields newer than R2000 must come back because the file had them, while a newer attribute
    // set by a program is dropped, as true_color is in the export test above.
    const Case cases[] = {
        {"fields in another order than the schema's", R2018,
         "0 MLEADERSTYLE|5 2C|330 F|100 AcDbMLeaderStyle|170 2|174 1|175 1|176 0|178 1|140 1.0|294 1|141 0.0|142 1.0"},
        {"an unknown field among known ones, the style name last", R2010,
         "0 DIMENSION|5 9D|330 1F|100 AcDbEntity|8 0|100 AcDbDimension|280 0|2 *D1|10 10.0,3.9,0.0|11 5.0,5.8,0.0|"
         "70 32|71 5|42 10.0|73 0|74 0|75 0|3 ISO-25|100 AcDbAlignedDimension|13 0.0,0.0,0.0|14 10.0,0.0,0.0|"
         "100 AcDbRotatedDimension"},
        {"a group after the fields and preview bytes before the flags", R2018,
         "0 BLOCK_RECORD|5 B1|330 1|100 AcDbSymbolTableRecord|100 AcDbBlockTableRecord|2 BLK|340 0|"
         "102 {BLKREFS|331 C5|331 C6|102 }|310 28000000|70 1|280 1|281 0"},
        {"the extension dictionary before the reactors", R2018,
         "0 MATERIAL|5 E4|102 {ACAD_XDICTIONARY|360 1F0|102 }|102 {ACAD_REACTORS|330 78|102 }|330 78|"
         "100 AcDbMaterial|1 Global|72 1"},
        {"the second of two fields of one code, alone", R2018,
         "0 ATTDEF|5 3CF|330 3CC|100 AcDbEntity|8 0|100 AcDbText|10 0.0,1.0,0.0|40 3.0|1 V|"
         "100 AcDbAttributeDefinition|3 Enter|2 V|70 0|280 1"},
        {"records whose braces do not close as groups", R2018,
         "0 XRECORD|5 1B8|330 1BE|100 AcDbXrecord|280 1|1 Schema|102 {ATTRRECORD|341 1B9|2 Data|280 1|"
         "102 ATTRRECORD}|2 Thumbnail|91 0"},
        {"a face record without the vertex marker", R2018,
         "0 VERTEX|5 4F2|330 4E9|100 AcDbEntity|8 0|100 AcDbFaceRecord|10 0.0,0.0,0.0|70 128|71 1|72 2|73 3"},
        {"fields of a later version in an older file", R2000,
         "0 LAYOUT|5 1A|330 1|100 AcDbPlotSettings|1 |4 A3|75 16|76 0|77 2|78 300|147 1.0|100 AcDbLayout|1 Model|"
         "70 1|71 0|76 0|330 1F"},
        {"R12: the colour after the points", R12, "0 LINE|5 3|8 1|6 CONTINUOUS|10 1.5,2.0,0.0|11 0.0,0.0,0.0|62 5"},
        {"the colours of a gradient among its other fields", R2018,
         "0 HATCH|5 248|330 1F|100 AcDbEntity|8 0|100 AcDbHatch|10 0.0,0.0,0.0|210 0.0,0.0,1.0|2 SOLID|70 1|71 1|"
         "91 1|92 7|72 0|73 1|93 3|10 69.5,30.5|10 69.5,26.5|10 79.0,26.5|97 1|330 228|75 1|76 1|47 0.02|98 0|"
         "450 0|451 0|460 0.0|461 0.0|452 0|462 0.0|453 2|463 0.0|63 5|421 255|463 1.0|63 2|421 16776960|470 LINEAR|"
         "1001 GradientColor1ACI|1070 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Tags file = tags_of(c.tags);
        Tags out;
        loaded(file, c.version)->export_tags(out, WriteContext{c.version, false, {}});
        // The whole lists are compared, so a tag that is moved, lost, added or doubled fails the
        // case.
        EXPECT_EQ(out, file);
    }
}

// Code 280 stands for two attributes here, and its place among the other tags decides which.
// ATTDEF has a single 280 after the 70, which is lock_position, so version stays unset. ATTRIB has
// one before the 2, read as version 0, and one after the 70, read as lock_position 1.
TEST(DxfObject, ReadsTheFieldAPlaceOfACodeMeans) {
    ObjectPtr attdef = loaded(tags_of("0 ATTDEF|5 3CF|100 AcDbEntity|8 0|100 AcDbText|1 V|100 AcDbAttributeDefinition|"
                                      "3 Enter|2 V|70 0|280 1"),
                              R2018);
    // The fallback -1 does not occur in the tags, so an unset attribute cannot pass for a value
    // that was read.
    EXPECT_EQ(attdef->get_or("lock_position", std::int64_t{-1}), DxfValue(std::int64_t{1}));
    EXPECT_FALSE(attdef->has("version"));
    ObjectPtr attrib = loaded(tags_of("0 ATTRIB|5 3D|100 AcDbEntity|8 0|100 AcDbText|1 V|100 AcDbAttribute|280 0|2 V|"
                                      "70 0|280 1"),
                              R2018);
    EXPECT_EQ(attrib->get_or("version", std::int64_t{-1}), DxfValue(std::int64_t{0}));
    EXPECT_EQ(attrib->get_or("lock_position", std::int64_t{-1}), DxfValue(std::int64_t{1}));
}

TEST(DxfObject, EditsOfAnObjectReadInAnotherOrderAreWritten) {
    ObjectPtr style = loaded(tags_of("0 MLEADERSTYLE|5 2C|330 F|100 AcDbMLeaderStyle|170 2|176 0|178 1|140 1.0|294 1|142 1.0"),
                             R2018);
    // The three edits show what becomes of the order read. The changed scale keeps its place as
    // 142, the discarded 294 vanishes, and unknown2, which the input did not have, is added at the
    // end as 298.
    style->set("scale", 2.5);
    style->set("unknown2", std::int64_t{7});
    style->discard("has_block_rotation");
    Tags out;
    style->export_tags(out, WriteContext{R2018, false, {}});
    EXPECT_EQ(out, tags_of("0 MLEADERSTYLE|5 2C|330 F|100 AcDbMLeaderStyle|170 2|176 0|178 1|140 1.0|142 2.5|298 7"));
}

// Blanks, tabs and carriage returns around the digits are dropped, but a blank between them is
// refused, and so are signs and the 0x prefix. Zero in any length gives no handle, since 0 means
// that an object has none. Sixteen F digits just fill the 64 bits of a Handle; 1 followed by
// sixteen zeros is one more and is refused instead of wrapping round to 0.
TEST(ParseHandle, ReadsHexOfEitherCaseAndRefusesTheRest) {
    struct Case { const char* text; std::optional<Handle> handle; };
    for (const Case& c : {Case{"1F", 0x1F}, Case{"1f", 0x1F}, Case{" 2A\t", 0x2A}, Case{"3B\r", 0x3B},
                          Case{"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFull}, Case{"0000000000000001", 1},
                          Case{"0", std::nullopt}, Case{"000", std::nullopt}, Case{"", std::nullopt},
                          Case{"  ", std::nullopt}, Case{"10000000000000000", std::nullopt}, Case{"G1", std::nullopt},
                          Case{"-1", std::nullopt}, Case{"+1", std::nullopt}, Case{"0x1F", std::nullopt},
                          Case{"1 F", std::nullopt}}) {
        EXPECT_EQ(parse_handle(c.text), c.handle) << c.text;
    }
}
