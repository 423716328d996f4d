/*
 * Checks the APPID, LAYER, LTYPE and STYLE tables through the views Layer, Linetype and TextStyle,
 * which wrap a RowPtr and translate between typed values and the row's attributes, pattern tags
 * and extended data. A test usually builds a document, changes a row through its view and then
 * looks at the stored value as well as at the view's answer, so both sides of the mapping are
 * pinned. Several then pass the document through reloaded() to show that the values reach the
 * file. Refused input is often followed by a check that the old value or row is still there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "dxf/errors.h"
#include "dxf/named/table_rows.h"
#include "test_files.h"

using namespace pelmio::dxf;
namespace fs = std::filesystem;

namespace {

using test::fixture_path;

// Runs the writer and the loader in memory, so what a test reads afterwards comes from the written
// bytes. The result is a separate document: its rows have to be looked up again by name.
std::unique_ptr<Document> reloaded(const Document& doc) { return read_bytes(write_string(doc)); }

// Leaves the other members at their defaults, which is what a plain dash or gap compares equal to
// when it is read back. A positive length is a dash and a negative one a gap.
LinetypeElement simple_element(double length) {
    LinetypeElement e;
    e.length = length;
    return e;
}

// Reads the stored value past the view, which hides signs and flag bits. The attribute must be
// present and hold a 64-bit integer; std::get throws for another alternative.
std::int64_t int_attr(const TableRow& row, const char* name) { return std::get<std::int64_t>(*row.get(name)); }

} // namespace

// ---------------------------------------------------------------- APPID

TEST(AppidTable, RegisterIsIdempotentAndReturnsTheRow) {
    auto doc = new_document(R2010);
    const std::size_t before = doc->appids().size();
    RowPtr first = register_appid(*doc, "PELMIO");
    RowPtr again = register_appid(*doc, "pelmio");
    // The lookup ignores letter case, so the second call finds the first row, and the spelling
    // registered first stays.
    EXPECT_EQ(first, again);
    EXPECT_EQ(doc->appids().size(), before + 1);
    EXPECT_EQ(first->name(), "PELMIO");
    // ACAD is in a new document already. The count further down, still before + 1, shows that
    // neither this call nor the two refused names left a row behind.
    EXPECT_EQ(register_appid(*doc, "ACAD"), doc->appids().get("ACAD"));
    EXPECT_THROW(register_appid(*doc, ""), DxfTableNameError);
    EXPECT_THROW(register_appid(*doc, "bad|app"), DxfTableNameError);
    EXPECT_EQ(doc->appids().size(), before + 1);
    EXPECT_TRUE(reloaded(*doc)->appids().has("PELMIO"));
}

// Rows are paired by name in source order. A source row without a counterpart is left out, and
// when the source repeats a name that the target has once, both source rows are paired with that
// single target row.
TEST(TablePairs, PairsNamedRowsAndRepeatedViewportRowsInOrder) {
    auto source = new_document(R2010);
    auto target = new_document(R2000);
    // A viewport table may hold several *Active rows, one for each viewport on the screen, so
    // add_reserved() lets the name in a second time. The first such row comes with the new
    // document.
    RowPtr second_active = source->vports().add_reserved("*Active");
    source->ucs().add("正面");
    source->ucs().add("only_in_source");
    target->ucs().add("正面");
    source->appids().add(""); // unnamed rows take no part
    auto vports = pair_rows_by_name(source->vports(), target->vports());
    ASSERT_EQ(vports.size(), 2u);
    EXPECT_EQ(vports[0].second, target->vports().get("*ACTIVE"));
    EXPECT_EQ(vports[1].first, second_active);
    EXPECT_EQ(vports[1].second, target->vports().get("*Active")); // the target has only one
    auto ucs = pair_rows_by_name(source->ucs(), target->ucs());
    // Of the two source rows only_in_source finds no partner, which leaves one pair.
    ASSERT_EQ(ucs.size(), 1u);
    EXPECT_EQ(ucs[0].first->name(), "正面");
    EXPECT_EQ(ucs[0].second, target->ucs().get("正面"));
    for (const auto& [s, t] : pair_rows_by_name(source->appids(), target->appids())) EXPECT_FALSE(s->name().empty());
}

// ---------------------------------------------------------------- LAYER

TEST(LayerRow, OnOffKeepsTheColourNumber) {
    auto doc = new_document(R2010);
    Layer layer(doc->layers().add("WALL"));
    EXPECT_TRUE(layer.is_on());
    EXPECT_EQ(layer.color(), 7); // absent reads as the default
    layer.set_color(3);
    // The on/off state lives in the sign of the colour number: 3 is stored as -3 while color()
    // still answers 3. Switching the layer on again thus needs no second place to remember the
    // colour.
    layer.off();
    EXPECT_FALSE(layer.is_on());
    EXPECT_EQ(int_attr(layer.row(), "color"), -3);
    EXPECT_EQ(layer.color(), 3);
    layer.set_color(5); // recolouring a layer that is off leaves it off
    EXPECT_EQ(int_attr(layer.row(), "color"), -5);
    layer.on();
    EXPECT_EQ(int_attr(layer.row(), "color"), 5);
    // 0 and 256 mean BYBLOCK and BYLAYER, which a layer cannot refer to. A negative number is
    // refused because the sign belongs to off(), and a caller passing -3 would otherwise switch
    // the layer off by accident.
    for (int bad : {0, 256, -3}) EXPECT_THROW(layer.set_color(bad), DxfValueError) << bad;
    EXPECT_EQ(int_attr(layer.row(), "color"), 5);
}

TEST(LayerRow, FlagsPlotLineweightAndTrueColour) {
    auto doc = new_document(R2010);
    Layer layer(doc->layers().add("壁"));
    layer.freeze();
    layer.lock();
    // Frozen is bit 1 and locked is bit 4, so both together give 5. thaw() has to clear bit 1
    // alone, which leaves 4.
    EXPECT_EQ(int_attr(layer.row(), "flags"), 5);
    layer.thaw();
    EXPECT_FALSE(layer.is_frozen());
    EXPECT_TRUE(layer.is_locked());
    EXPECT_EQ(int_attr(layer.row(), "flags"), 4);

    EXPECT_TRUE(layer.plot());
    layer.set_plot(false);
    // Nothing has been set yet, and an absent lineweight reads as -3, the DXF value for the
    // default width.
    EXPECT_EQ(layer.lineweight(), -3);
    layer.set_lineweight(35);
    // -1 and -2 are BYLAYER and BYBLOCK, meaningful on an entity but not on a layer. Widths are
    // hundredths of a millimetre from a fixed list, which has 35 but not 36.
    for (int bad : {-1, -2, 36, 1000}) EXPECT_THROW(layer.set_lineweight(bad), DxfValueError) << bad;
    EXPECT_FALSE(layer.true_color().has_value());
    layer.set_true_color(0x12AB34);
    // A true colour is 24 bits of RGB, so 0xFFFFFF is the largest value and this is one above it.
    // The reload below still finds 0x12AB34.
    EXPECT_THROW(layer.set_true_color(0x1000000), DxfValueError);

    auto back = reloaded(*doc);
    Layer read(back->layers().get("壁"));
    EXPECT_TRUE(read.is_locked());
    EXPECT_FALSE(read.is_frozen());
    EXPECT_FALSE(read.plot());
    EXPECT_EQ(read.lineweight(), 35);
    EXPECT_EQ(read.true_color(), 0x12AB34);
    // Passing nullopt takes the attribute off the row, so the layer falls back to its colour
    // number.
    read.set_true_color(std::nullopt);
    EXPECT_FALSE(read.row().has("true_color"));
}

TEST(LayerRow, TransparencyLivesInExtendedData) {
    auto doc = new_document(R2010);
    Layer layer(doc->layers().add("GLASS"));
    EXPECT_DOUBLE_EQ(layer.transparency(), 0.0);
    layer.set_transparency(0.5);
    const Tags& tags = layer.row().get_xdata("AcCmTransparency");
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].code, 1071);
    // 0x02000000 | alpha, alpha = (1 - 0.5) * 255 rounded
    EXPECT_EQ(tags[0].as_int(), 0x02000000 | 128);
    // The same value in decimal is 33554432 + 128, as 127.5 is rounded up to 128.
    EXPECT_EQ(tags[0].as_int(), 33554560);
    // Alpha 128 reads back as 1 - 128 / 255, about 0.498. Storing a byte costs up to half a step
    // of 1 / 255, hence the tolerance.
    EXPECT_NEAR(layer.transparency(), 0.5, 0.5 / 255.0);
    // DXF wants an APPID row for an application name used in extended data, so the name has to be
    // registered by the time the tag is written.
    EXPECT_TRUE(doc->appids().has("AcCmTransparency"));

    auto back = reloaded(*doc);
    Layer read(back->layers().get("glass"));
    EXPECT_NEAR(read.transparency(), 0.5, 0.5 / 255.0);
    read.set_transparency(1.0);
    // Fully transparent is alpha 0, which leaves just the flag. The flag is what tells this value
    // from the plain 0 further down, which reads as opaque.
    EXPECT_EQ(read.row().get_xdata("AcCmTransparency")[0].as_int(), 0x02000000);
    EXPECT_THROW(read.set_transparency(1.5), DxfValueError);
    EXPECT_DOUBLE_EQ(read.transparency(), 1.0);
    read.set_transparency(0.0); // opaque: no extended data at all
    EXPECT_FALSE(read.row().has_xdata("AcCmTransparency"));

    // a value without the alpha flag (as some programs write) reads as opaque
    read.row().set_xdata("AcCmTransparency", {Tag(1071, "0")});
    EXPECT_DOUBLE_EQ(read.transparency(), 0.0);
    // Text that is not a number ends the same way as a missing flag: the reader answers opaque and
    // does not throw.
    read.row().set_xdata("AcCmTransparency", {Tag(1071, "junk")});
    EXPECT_DOUBLE_EQ(read.transparency(), 0.0);
}

// The views check their row on construction: a row of another table is a type error and a null
// RowPtr a value error. The methods can then count on a row of the right kind.
TEST(LayerRow, RefusesRowsOfOtherTables) {
    auto doc = new_document(R2010);
    EXPECT_THROW(Layer{doc->linetypes().get("Continuous")}, DxfTypeError);
    EXPECT_THROW(Linetype{doc->layers().get("0")}, DxfTypeError);
    EXPECT_THROW(TextStyle{RowPtr()}, DxfValueError);
}

// Entities refer to a layer by its name, so a rename has to reach them in modelspace, in block
// definitions, and among vertices and attached attributes. One left out would name a layer that is
// gone from the table.
TEST(LayerRename, CarriesEntitiesEverywhereAndKeepsTheRow) {
    auto doc = new_document(R2010);
    RowPtr row = doc->layers().add("Wall");
    // Kept to show that the row is edited in place. A new row would have another handle and cut
    // off whatever refers to the layer by handle.
    const Handle h = row->handle_value();
    BlockLayoutPtr block = doc->blocks().new_block("DOOR");
    auto in_model = add_line(doc->modelspace(), {0, 0, 0}, {1, 0, 0}, {{"layer", std::string("Wall")}});
    // An entity may spell the layer in another case than the table does, and it has to follow the
    // rename as well.
    auto other_case = add_line(doc->modelspace(), {0, 0, 0}, {1, 0, 0}, {{"layer", std::string("WALL")}});
    // "Walls" starts with the old name but is another layer: the whole name has to match, not its
    // beginning.
    auto elsewhere = add_line(doc->modelspace(), {0, 0, 0}, {1, 0, 0}, {{"layer", std::string("Walls")}});
    auto in_block = add_circle(*block, {0, 0, 0}, 1.0, {{"layer", std::string("Wall")}});
    auto poly = add_polyline2d(*block, {{0, 0, 0}, {1, 0, 0}}, false, {{"layer", std::string("Wall")}});
    auto ref = add_blockref(doc->modelspace(), "DOOR", {0, 0, 0});
    auto attrib = add_attrib(*ref, "NO", "1", {0, 0, 0}, {{"layer", std::string("wall")}});
    // With no vertices the loop over them below would pass without checking anything.
    ASSERT_FALSE(poly->sub_entities().empty());

    rename_layer(*doc, "WALL", "壁");
    EXPECT_EQ(row->name(), "壁");
    EXPECT_EQ(doc->layers().get("壁"), row);
    EXPECT_EQ(row->handle_value(), h);
    EXPECT_FALSE(doc->layers().has("Wall"));
    for (const EntityPtr& e : {in_model, other_case, in_block, poly, attrib}) EXPECT_EQ(e->layer(), "壁") << e->dxftype();
    for (const EntityPtr& v : poly->sub_entities()) EXPECT_EQ(v->layer(), "壁");
    EXPECT_EQ(elsewhere->layer(), "Walls");
    // The INSERT names no layer and so reads as 0. It stays there although its attribute and the
    // contents of its block move to the new name.
    EXPECT_EQ(ref->layer(), "0");

    // a change of letter case alone is a rename of its own
    rename_layer(*doc, "壁", "壁");
    doc->layers().add("Glass");
    // "glass" and "GLASS" find the same row, so the check for a taken name must not count the row
    // being renamed.
    rename_layer(*doc, "glass", "GLASS");
    EXPECT_EQ(doc->layers().get("glass")->name(), "GLASS");
}

TEST(LayerRename, RefusesProtectedTakenAndInvalidNamesWithoutChange) {
    auto doc = new_document(R2010);
    doc->layers().add("Defpoints");
    doc->layers().add("A");
    doc->layers().add("B");
    auto line = add_line(doc->modelspace(), {0, 0, 0}, {1, 0, 0}, {{"layer", std::string("A")}});
    struct Case { const char* from; const char* to; int kind; }; // 0 value, 1 name, 2 key
    // Layers 0 and Defpoints are protected both as source and as target, whatever the case used
    // here. "b" is taken because B exists, and the empty name and those with a bar or a colon
    // break the naming rules.
    for (const Case& c : {Case{"0", "Zero", 0}, Case{"DEFPOINTS", "Points", 0}, Case{"A", "0", 0},
                          Case{"A", "defpoints", 0}, Case{"A", "b", 1}, Case{"A", "a|b", 1}, Case{"A", "", 1},
                          Case{"A", "x:y", 1}, Case{"missing", "C", 2}}) {
        switch (c.kind) {
        case 0: EXPECT_THROW(rename_layer(*doc, c.from, c.to), DxfValueError) << c.from << " → " << c.to; break;
        case 1: EXPECT_THROW(rename_layer(*doc, c.from, c.to), DxfTableNameError) << c.from << " → " << c.to; break;
        default: EXPECT_THROW(rename_layer(*doc, c.from, c.to), DxfKeyError) << c.from << " → " << c.to; break;
        }
    }
    // The checks have to come before the first change. A refusal halfway through would leave
    // entities and table with different names.
    EXPECT_TRUE(doc->layers().has("A"));
    EXPECT_TRUE(doc->layers().has("Defpoints"));
    EXPECT_EQ(line->layer(), "A");
}

// The last argument of rename_layer() turns off the check of the new name's characters, so an undo
// can restore a name that came in with a file. The protection of layer 0 holds even then.
TEST(LayerRename, UndoGivesBackANameAnotherProgramWrote) {
    auto doc = new_document(R2010);
    // a name the rules refuse, as a file may hold it
    doc->layers().add("tmp")->set_name("壁:既存");
    // The row was renamed directly and not through the table, so the lookup by name has to be
    // rebuilt before the new name can be found.
    doc->layers().reindex();
    auto line = add_line(doc->modelspace(), {0, 0, 0}, {1, 0, 0}, {{"layer", std::string("壁:既存")}});
    rename_layer(*doc, "壁:既存", "壁");
    EXPECT_EQ(line->layer(), "壁");
    EXPECT_THROW(rename_layer(*doc, "壁", "壁:既存"), DxfTableNameError);
    rename_layer(*doc, "壁", "壁:既存", false);
    EXPECT_EQ(line->layer(), "壁:既存");
    EXPECT_THROW(rename_layer(*doc, "壁:既存", "0", false), DxfValueError);
}

// ---------------------------------------------------------------- LTYPE

TEST(LinetypeRow, AddsCenterFromItsPattern) {
    auto doc = new_document(R2010, DocumentSetup::Minimal);
    // The first number is the total length, the rest are the elements: 1.25 + 0.25 + 0.25 + 0.25 =
    // 2.0 with gaps counted by magnitude. The total is not an element, so the row gets 4 items.
    RowPtr row = add_linetype(*doc, "CENTER", {2.0, 1.25, -0.25, 0.25, -0.25}, "Center ____ _ ____ _ ____");
    Linetype lt(row);
    EXPECT_EQ(lt.description(), "Center ____ _ ____ _ ____");
    EXPECT_DOUBLE_EQ(lt.total_length(), 2.0);
    EXPECT_EQ(int_attr(*row, "items"), 4);
    std::vector<double> lengths;
    for (const LinetypeElement& e : lt.elements()) lengths.push_back(e.length);
    EXPECT_EQ(lengths, (std::vector<double>{1.25, -0.25, 0.25, -0.25}));
    // Dashes and gaps take turns here, so the position tells them apart and the sign is dropped:
    // even indexes are dashes, odd ones gaps.
    EXPECT_EQ(lt.simplified_pattern(), (std::vector<double>{1.25, 0.25, 0.25, 0.25}));
    EXPECT_FALSE(lt.is_complex());

    auto back = reloaded(*doc);
    Linetype read(back->linetypes().get("center"));
    EXPECT_EQ(read.elements(), lt.elements());
    EXPECT_DOUBLE_EQ(read.total_length(), 2.0);
    EXPECT_EQ(read.simplified_pattern(), lt.simplified_pattern());

    EXPECT_THROW(add_linetype(*doc, "Center", {1.0, 1.0, -1.0}), DxfTableNameError);
    // an R12 drawing has no element types
    auto old = new_document(R12, DocumentSetup::Minimal);
    RowPtr r12 = add_linetype(*old, "CENTER", {2.0, 1.25, -0.25, 0.25, -0.25});
    // A pattern length is written as a 49 tag. Type tags between them would be unknown to an R12
    // reader; the elements still compare equal because a missing type reads as a simple element.
    for (const auto& [sub, t] : r12->unknown_tags()) EXPECT_EQ(t.code, 49);
    EXPECT_EQ(Linetype(r12).elements(), lt.elements());
    // NaN has to be refused before the row is added, which the has() check after it confirms.
    EXPECT_THROW(add_linetype(*doc, "NAN", {1.0, std::nan(""), -1.0}), DxfValueError);
    EXPECT_FALSE(doc->linetypes().has("NAN"));
}

// A simplified pattern starts with a dash and has an even count, so a zero is put in where a
// partner is missing: GAP_FIRST with -1, 2 turns into 0, 1, 2, 0. A dash of zero is a dot. With no
// elements the list is empty, whatever total was given.
TEST(LinetypeRow, SimplifiedPatterns) {
    auto doc = new_document(R2010, DocumentSetup::Minimal);
    struct Case { const char* name; std::vector<double> pattern; std::vector<double> simple; };
    for (const Case& c : {Case{"SOLIDISH", {}, {}}, Case{"TOTAL_ONLY", {5.0}, {}},
                          Case{"DOTS", {0.5, 0.0, -0.5}, {0.0, 0.5}},
                          Case{"GAP_FIRST", {3.0, -1.0, 2.0}, {0.0, 1.0, 2.0, 0.0}},
                          Case{"SUMMED", {0.0, 1.0, -0.5}, {1.0, 0.5}}}) {
        Linetype lt(add_linetype(*doc, c.name, c.pattern));
        EXPECT_EQ(lt.simplified_pattern(), c.simple) << c.name;
    }
    // The pattern gave a total of 0, which is replaced by the sum of the magnitudes, 1.0 + 0.5.
    EXPECT_DOUBLE_EQ(Linetype(doc->linetypes().get("SUMMED")).total_length(), 1.5);
}

TEST(LinetypeRow, ComplexElementsSurviveARoundTrip) {
    auto doc = read_file(fixture_path("complex_linetypes_r2010.dxf"));
    Linetype gas(doc->linetypes().get("GAS_LINE"));
    auto elements = gas.elements();
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_TRUE(gas.is_complex());
    const LinetypeElement& text = elements[1];
    // Type 2 marks an element with embedded text and type 4 one with a shape. Both point to a text
    // style by handle, so the text or number alone would not be enough to draw them.
    EXPECT_EQ(text.type, 2);
    EXPECT_EQ(text.text, "GAS");
    EXPECT_EQ(text.style_handle, "31");
    EXPECT_DOUBLE_EQ(text.scale, 0.1);
    EXPECT_DOUBLE_EQ(text.x_offset, -0.1);
    EXPECT_DOUBLE_EQ(text.y_offset, -0.05);
    // the text counts by its element length: dash 0.5, then the two gaps join
    const std::vector<double> simple = gas.simplified_pattern();
    ASSERT_EQ(simple.size(), 2u);
    EXPECT_DOUBLE_EQ(simple[0], 0.5);
    // Neighbouring gaps are added up into one entry, since two gaps in a row would break the
    // alternation.
    EXPECT_DOUBLE_EQ(simple[1], 0.45);

    Linetype fence(doc->linetypes().get("FENCELINE1"));
    ASSERT_EQ(fence.elements().size(), 4u);
    EXPECT_EQ(fence.elements()[1].type, 4);
    EXPECT_EQ(fence.elements()[1].shape_number, 132);
    EXPECT_EQ(fence.elements()[1].style_handle, "32");

    std::vector<std::string> handles;
    fence.row().collect_handles(handles);
    // The style handle sits among the pattern tags, yet it has to be reported like other
    // references, or code that asks a row what it depends on would miss the style.
    EXPECT_NE(std::find(handles.begin(), handles.end(), "32"), handles.end());

    auto back = reloaded(*doc);
    for (const char* name : {"GAS_LINE", "FENCELINE1"}) {
        Linetype before(doc->linetypes().get(name));
        Linetype after(back->linetypes().get(name));
        EXPECT_EQ(after.elements(), before.elements()) << name;
        EXPECT_EQ(after.description(), before.description()) << name;
        EXPECT_DOUBLE_EQ(after.total_length(), before.total_length()) << name;
    }
    // the text style the element names is the same row after the round trip
    EXPECT_EQ(back->entitydb().get(*parse_handle("31")), back->styles().get("GAS_TEXT"));

    // replacing the elements writes exactly the new ones
    Linetype edit(back->linetypes().get("GAS_LINE"));
    std::vector<LinetypeElement> plain = {simple_element(1.0), simple_element(-0.5)};
    edit.set_elements(plain);
    // Text or style tags left over from the old elements would show up in this comparison or keep
    // is_complex() true.
    EXPECT_EQ(edit.elements(), plain);
    EXPECT_FALSE(edit.is_complex());
    // No total was passed in: set_elements() works it out from the magnitudes, 1.0 + 0.5.
    EXPECT_DOUBLE_EQ(edit.total_length(), 1.5);
    // The reloaded document is a temporary that lives until the comparison is done, so the view's
    // row stays valid.
    EXPECT_EQ(Linetype(reloaded(*back)->linetypes().get("GAS_LINE")).elements(), plain);
}

// ---------------------------------------------------------------- STYLE

TEST(TextStyleRow, FontFieldsAndFamilyRoundTrip) {
    auto doc = new_document(R2010, DocumentSetup::Minimal);
    TextStyle style(doc->styles().add("Note"));
    EXPECT_FALSE(style.font_family().has_value());
    EXPECT_DOUBLE_EQ(style.width(), 1.0);
    style.set_font("msgothic.ttc");
    style.set_bigfont("extfont.shx");
    style.set_width(0.8);
    style.set_oblique(15.0);
    style.set_height(3.5);
    style.set_last_height(2.0);
    style.set_generation_flags(2);
    style.set_font_family("ＭＳ ゴシック", true, true);

    auto back = reloaded(*doc);
    TextStyle read(back->styles().get("note"));
    EXPECT_EQ(read.font(), "msgothic.ttc");
    EXPECT_EQ(read.bigfont(), "extfont.shx");
    EXPECT_DOUBLE_EQ(read.width(), 0.8);
    EXPECT_DOUBLE_EQ(read.oblique(), 15.0);
    EXPECT_DOUBLE_EQ(read.height(), 3.5);
    EXPECT_DOUBLE_EQ(read.last_height(), 2.0);
    EXPECT_EQ(read.generation_flags(), 2);
    auto family = read.font_family();
    ASSERT_TRUE(family.has_value());
    EXPECT_EQ(family->family, "ＭＳ ゴシック");
    EXPECT_TRUE(family->italic);
    EXPECT_TRUE(family->bold);
    // 34 is the word of a regular font; italic adds 0x1000000 and bold 0x2000000.
    EXPECT_EQ(family->flags, 34 | 0x1000000 | 0x2000000);

    // regular again: the other bits of the word stay
    read.row().set_xdata("ACAD", {Tag(1000, "Arial"), Tag(1071, std::to_string(0x1000000 | 0x80 | 0x21))});
    // The arguments after the name are italic and bold. The italic bit of the stored word is
    // cleared, the bold bit is set, and 0x80 | 0x21 is carried over.
    read.set_font_family("Arial Narrow", false, true);
    const Tags& tags = read.row().get_xdata("ACAD");
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0], Tag(1000, "Arial Narrow"));
    EXPECT_EQ(tags[1].as_int(), 0x2000000 | 0x80 | 0x21);
    // With both styles off the result is 0x80 | 0x21 and not 34: an existing word is edited, and
    // 34 is for a row that has none.
    read.set_font_family("Arial", false, false);
    EXPECT_EQ(read.row().get_xdata("ACAD")[1].as_int(), 0x80 | 0x21);

    // An empty name removes the attribute instead of storing an empty string.
    read.set_bigfont("");
    EXPECT_FALSE(read.row().has("bigfont"));
    read.discard_font_family();
    EXPECT_FALSE(read.font_family().has_value());
    // NaN needs a test of its own, as it fails every ordered comparison and would slip past a
    // plain "width <= 0". The width read at the end is still 0.8.
    for (double bad : {0.0, -1.0, std::nan("")}) EXPECT_THROW(read.set_width(bad), DxfValueError) << bad;
    EXPECT_THROW(read.set_height(-1.0), DxfValueError);
    EXPECT_THROW(read.set_oblique(std::nan("")), DxfValueError);
    EXPECT_DOUBLE_EQ(read.width(), 0.8);
}

TEST(TextStyleRow, NewFamilyGetsTheRegularWord) {
    auto doc = new_document(R2010, DocumentSetup::Minimal);
    TextStyle style(doc->styles().get("Standard"));
    // Italic and bold are off unless asked for, and the row has no earlier word to keep.
    style.set_font_family("MS Gothic");
    const Tags& tags = style.row().get_xdata("ACAD");
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[1].as_int(), 34);
    // a family without a flag word still reads, as regular
    style.row().set_xdata("ACAD", {Tag(1000, "Meiryo")});
    auto family = style.font_family();
    ASSERT_TRUE(family.has_value());
    EXPECT_EQ(family->family, "Meiryo");
    EXPECT_FALSE(family->italic);
    EXPECT_FALSE(family->bold);
}
