/*
 * Checks dimension variables from the code table up to the formatted text. Values travel from a
 * style row or a per-dimension override, through the entity's ACAD/DSTYLE extended data, and back
 * through a second override object. An override keeps its values in memory until commit() writes
 * them, so the tests commit first and then read the stored pairs with dstyle_pairs(). The last
 * tests turn variables into length, angle and arc texts, and check how arrow names map to blocks
 * that are made on request.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "dxf/dimensions/arrows.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_text.h"
#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/document/blocks.h"
#include "dxf/document/document.h"
#include "dxf/errors.h"

using namespace pelmio::dxf;

namespace {

/// The (code, value tag) pairs of the entity's DSTYLE list.
std::vector<std::pair<int, Tag>> dstyle_pairs(const Entity& e) {
    std::vector<std::pair<int, Tag>> out;
    auto items = e.get_xdata_list("ACAD", "DSTYLE");
    // An entity without the list gives an empty vector, so the size checks in the tests also tell
    // whether anything was written.
    if (!items) return out;
    // The list alternates a code tag with a value tag, so the walk goes in twos. The bound k + 1 <
    // size keeps the value read inside the list: with five items it stops after the pair at 2 and
    // 3 and ignores the lone item at 4.
    for (std::size_t k = 0; k + 1 < items->size(); k += 2)
        out.emplace_back(static_cast<int>((*items)[k].as_int()), (*items)[k + 1]);
    return out;
}

} // namespace

TEST(DimVarTable, CodesAndNamesMapBothWays) {
    struct Case { const char* name; int code; };
    for (const Case& c : {Case{"dimtxt", 140}, Case{"dimasz", 41}, Case{"dimdli", 43}, Case{"dimtsz", 142},
                          Case{"dimblk_handle", 342}, Case{"dimtxsty_handle", 340}, Case{"dimldrblk_handle", 341},
                          Case{"dimltex2_handle", 347}, Case{"dimblk", 5}, Case{"dimlwd", 371}, Case{"dimdsep", 278}}) {
        // Both directions are checked for each pair, so two names sharing one code in the table
        // would fail here.
        EXPECT_EQ(dimvar_code(c.name), c.code) << c.name;
        EXPECT_EQ(dimvar_name(c.code), std::string(c.name)) << c.code;
    }
    // Variable names are looked up without regard to case.
    EXPECT_EQ(dimvar_code("DIMTXT"), 140);
    EXPECT_FALSE(dimvar_name(9999));
    // Each variable that refers to a block, text style or linetype needs a twin with the suffix
    // "_handle", for the form stored as a handle.
    for (const char* ref : {"dimblk", "dimblk1", "dimblk2", "dimldrblk", "dimtxsty", "dimltype", "dimltex1", "dimltex2"})
        EXPECT_NE(dimvar_by_name(std::string(ref) + "_handle"), nullptr) << ref;
}

TEST(DimStyleRow, ExplicitValueIsToldFromDefault) {
    auto doc = new_document(R2010);
    DimStyle standard(*doc, "Standard");
    // With the variable taken out of the row, the 3.75 below can only come from the built-in
    // default. That is the difference between has() and get_or_default().
    standard.discard("dimdli");
    EXPECT_FALSE(standard.has("dimdli"));
    EXPECT_DOUBLE_EQ(std::get<double>(standard.get_or_default("dimdli")), 3.75);
    const std::string handle = standard.row()->handle();
    standard.set("dimdli", 7.5);
    EXPECT_TRUE(standard.has("dimdli"));
    EXPECT_DOUBLE_EQ(standard.get_double("dimdli"), 7.5);
    // An unchanged handle shows that setting a variable edits the row and does not replace it with
    // a new one.
    EXPECT_EQ(standard.row()->handle(), handle);
    standard.set("dimblk", "_OPEN30");
    EXPECT_EQ(standard.get_string("dimblk"), "_OPEN30");
    // Naming an arrow in a style must leave its block in the document, so that the style has
    // something to refer to.
    EXPECT_TRUE(doc->blocks().exists("_OPEN30"));
}

TEST(DimStyleRow, VariableChangesInPlace) {
    auto doc = new_document(R2010);
    new_dimstyle(*doc, "NORVANG_DIM");
    DimStyle style(*doc, "NORVANG_DIM");
    RowPtr row = style.row();
    row->set_xdata("PELMIO", {Tag(1000, "kept")});
    // The row's position in the table is kept as a number, to show later that the edit did not
    // move it.
    const std::size_t place = static_cast<std::size_t>(
        std::find(doc->dimstyles().rows().begin(), doc->dimstyles().rows().end(), row) - doc->dimstyles().rows().begin());
    const std::string handle = row->handle();
    const std::size_t tags = row->unknown_tags().size();
    const double dimexo = style.get_double("dimexo");
    // The dimtxt tag and its neighbours, to see it changed where it stands.
    auto index_of = [&](int code) {
        // The tags are fetched anew at each call because set() and discard() change the list. A
        // code that is not found gives the size of the list, which is one past the last valid
        // index.
        const auto& u = row->unknown_tags();
        for (std::size_t k = 0; k < u.size(); ++k)
            if (u[k].second.code == code) return k;
        return u.size();
    };
    const std::size_t at = index_of(140);
    // Stops the test if the row has no dimtxt tag, since unknown_tags()[at] below would then read
    // past the end.
    ASSERT_LT(at, tags);

    style.set("dimtxt", 3.5);
    style.set("dimblk", "_DOT");
    EXPECT_EQ(style.row(), row); // the same object: holders of the row see the change
    EXPECT_TRUE(row->is_alive());
    EXPECT_EQ(row->handle(), handle);
    EXPECT_EQ(doc->dimstyles().rows()[place], row);
    EXPECT_EQ(index_of(140), at);
    // The row holds its values as text, so the number 3.5 is found as the string "3.5".
    EXPECT_EQ(row->unknown_tags()[at].second.value, "3.5");
    EXPECT_EQ(row->unknown_tags().size(), tags + 1); // the arrow handle is new
    EXPECT_DOUBLE_EQ(style.get_double("dimtxt"), 3.5);
    EXPECT_EQ(style.get_string("dimblk"), "_DOT");
    EXPECT_DOUBLE_EQ(style.get_double("dimexo"), dimexo);
    EXPECT_EQ(row->get_xdata("PELMIO").size(), 1u);
    style.discard("dimtxt");
    EXPECT_FALSE(style.has("dimtxt"));
    // The count went up by one for the arrow handle and down by one for dimtxt, which brings it
    // back to the starting number. The discard therefore took out one tag and left no empty one
    // behind.
    EXPECT_EQ(row->unknown_tags().size(), tags);
}

TEST(DimOverride, CommitAndReadBackNumbers) {
    auto doc = new_document(R2010);
    auto dim = add_linear_dim(doc->modelspace(), {0, 5, 0}, {0, 0, 0}, {10, 0, 0});
    dim.set("DIMTXT", 3.0);
    dim.set("dimasz", std::int64_t{2}); // an integer for a real variable is taken as 2.0
    // Setting the variable again replaces the earlier value. The two pairs counted after the
    // commit, dimtxt and dimasz, show that no second dimasz entry is written.
    dim.set("dimasz", 2.5);
    dim.commit();
    // A new override object built from the entity has only the stored list to read, so these
    // values prove the round trip and not just the memory of the first object.
    DimStyleOverride again(dim.dimension());
    EXPECT_DOUBLE_EQ(again.get_double("dimtxt"), 3.0);
    EXPECT_DOUBLE_EQ(again.get_double("dimasz"), 2.5);
    const auto pairs = dstyle_pairs(*dim.dimension());
    ASSERT_EQ(pairs.size(), 2u);
    for (const auto& [code, tag] : pairs) EXPECT_EQ(tag.code, 1040) << code;
    // Extended data is filed under an application name, and DXF requires that name in the APPID
    // table.
    EXPECT_TRUE(doc->appids().has("ACAD"));
    // Unset variables answer the style, then the default.
    EXPECT_DOUBLE_EQ(again.get_double("dimexo"), DimStyle(*doc, "Standard").get_double("dimexo"));
    // remove() has to clear both places: the list on the entity and the values held by the
    // override. If the values stayed in memory, a later commit would write them back.
    again.remove();
    EXPECT_FALSE(dim.dimension()->get_xdata_list("ACAD", "DSTYLE"));
    EXPECT_TRUE(again.raw().empty());
}

TEST(DimOverride, ArrowIsHandleFromR2000AndNameInR12) {
    for (DxfVersion v : {R2010, R12}) {
        auto doc = new_document(v);
        auto dim = add_linear_dim(doc->modelspace(), {0, 5, 0}, {0, 0, 0}, {10, 0, 0});
        // The short lower-case name is accepted and comes back in its block form "_OPEN" in both
        // versions.
        dim.set("dimblk", "open");
        dim.commit();
        const auto pairs = dstyle_pairs(*dim.dimension());
        ASSERT_EQ(pairs.size(), 1u);
        if (v == R12) {
            // In R12 the arrow is stored by name: code 5 with a string tag (1000). From R2000 on
            // it is a handle: code 342 with a handle tag (1005) that points at the block record,
            // not at the block itself.
            EXPECT_EQ(pairs[0].first, 5);
            EXPECT_EQ(pairs[0].second.code, 1000);
            EXPECT_EQ(pairs[0].second.value, "_OPEN");
        } else {
            EXPECT_EQ(pairs[0].first, 342);
            EXPECT_EQ(pairs[0].second.code, 1005);
            EXPECT_EQ(pairs[0].second.value, doc->blocks().get("_OPEN")->block_record()->handle());
        }
        // Reading hides the difference: a stored name and a stored handle both come back as the
        // same arrow name.
        EXPECT_EQ(DimStyleOverride(dim.dimension()).get_string("dimblk"), "_OPEN");
    }
}

TEST(DimOverride, ArrowHandleZeroIsTheClosedFilledArrow) {
    auto doc = new_document(R2010);
    auto dim = add_linear_dim(doc->modelspace(), {0, 5, 0}, {0, 0, 0}, {10, 0, 0});
    // The empty string is a real choice, not a missing value. It must still produce one pair,
    // written as handle "0".
    dim.set("dimblk", std::string());
    dim.commit();
    const auto pairs = dstyle_pairs(*dim.dimension());
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].second.value, "0");
    // Kept as "" over a style that names another arrow; a text style handle 0 is dangling.
    dim.dimension()->set_xdata_list("ACAD", "DSTYLE", {{1070, "342"}, {1005, "0"}, {1070, "340"}, {1005, "0"}});
    // Two pairs go in and one entry comes out: 342 with handle 0 becomes dimblk = "", while 340
    // with the same handle 0 is dropped.
    const DimOverrideMap read = read_dstyle(*dim.dimension());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(std::get<std::string>(read.at("dimblk")), "");
}

TEST(DimOverride, BadInputIsRefused) {
    auto doc = new_document(R2010);
    auto dim = add_linear_dim(doc->modelspace(), {0, 5, 0}, {0, 0, 0}, {10, 0, 0});
    // An unknown variable name and a value of the wrong type are refused as soon as they are set.
    EXPECT_THROW(dim.set("dimnothing", 1.0), DxfAttributeError);
    EXPECT_THROW(dim.set("dimtxt", std::string("big")), DxfValueError);
    // set() takes any string as an arrow name, and the name is resolved only in commit(). The
    // error must come before the list is written, which is why the entity still has no DSTYLE data
    // afterwards.
    dim.set("dimblk", "NoSuchBlock");
    EXPECT_THROW(dim.commit(), DxfKeyError);
    EXPECT_FALSE(dim.dimension()->get_xdata_list("ACAD", "DSTYLE")); // nothing half-written
}

TEST(DimText, LengthFormatting) {
    auto doc = new_document(R2010);
    auto dim = add_linear_dim(doc->modelspace(), {0, 5, 0}, {0, 0, 0}, {10, 0, 0});
    struct Case { DimOverrideMap vars; double value; const char* text; };
    // The rows isolate one rule each. With dimdec 2, 12.5 is "12.50", and dimzin 8 drops the
    // trailing zero; dimzin 4 drops the leading one, so 0.250 becomes ".250". dimlfac multiplies:
    // 12.5 * 100 = 1250. dimrnd rounds to a multiple: 12.4 / 5 is 2.48, so 2 * 5 = 10. In dimpost
    // "<>" marks the place of the number, and a text without it is put after the number.
    const std::vector<Case> cases = {
        {{{"dimdec", std::int64_t{2}}, {"dimzin", std::int64_t{0}}, {"dimdsep", std::int64_t{'.'}}}, 12.5, "12.50"},
        {{{"dimdec", std::int64_t{2}}, {"dimzin", std::int64_t{8}}, {"dimdsep", std::int64_t{','}}}, 12.5, "12,5"},
        {{{"dimdec", std::int64_t{3}}, {"dimzin", std::int64_t{4}}, {"dimdsep", std::int64_t{'.'}}}, 0.25, ".250"},
        {{{"dimdec", std::int64_t{0}}, {"dimlfac", 100.0}}, 12.5, "1250"},
        {{{"dimdec", std::int64_t{0}}, {"dimrnd", 5.0}}, 12.4, "10"},
        {{{"dimdec", std::int64_t{0}}, {"dimpost", std::string("<> mm")}}, 7.0, "7 mm"},
        {{{"dimdec", std::int64_t{0}}, {"dimpost", std::string("m")}}, 7.0, "7m"},
    };
    for (const Case& c : cases) {
        // A new override per case keeps the variables of one row from leaking into the next, as
        // nothing is committed to the entity.
        DimStyleOverride ovr(dim.dimension());
        for (const auto& [k, v] : c.vars) ovr.set(k, v);
        EXPECT_EQ(format_length(c.value, ovr), c.text);
    }
    EXPECT_EQ(dimension_text("", "5"), "5");
    EXPECT_EQ(dimension_text("<>", "5"), "5");
    // A single space suppresses the text, whereas an empty string asks for the measured value.
    EXPECT_EQ(dimension_text(" ", "5"), "");
    EXPECT_EQ(dimension_text("W=<> mm", "5"), "W=5 mm");
    EXPECT_EQ(dimension_text("fixed", "5"), "fixed");
}

TEST(DimText, AngleAndArcFormatting) {
    auto doc = new_document(R2010);
    auto dim = add_linear_dim(doc->modelspace(), {0, 5, 0}, {0, 0, 0}, {10, 0, 0});
    dim.set("dimadec", std::int64_t{1});
    EXPECT_EQ(format_angle(45.0, dim), "45.0°"); // Japanese drawings write the decimal point by default
    dim.set("dimdsep", std::int64_t{','});
    EXPECT_EQ(format_angle(45.0, dim), "45,0°");
    dim.set("dimdsep", std::int64_t{'.'});
    dim.set("dimaunit", std::int64_t{2});
    // The angle goes in as degrees and unit 2 shows gradians: 90 * 400 / 360 = 100.
    EXPECT_EQ(format_angle(90.0, dim), "100.0g");
    EXPECT_EQ(arc_length_prefix(dim), "⌒");
    dim.set("dimarcsym", std::int64_t{2});
    EXPECT_EQ(arc_length_prefix(dim), "");
}

TEST(Arrows, NamesNormaliseAndBlocksAppearOnDemand) {
    EXPECT_EQ(normalize_arrow_name("open30"), "_OPEN30");
    EXPECT_EQ(normalize_arrow_name("_ArchTick"), "_ARCHTICK");
    EXPECT_EQ(normalize_arrow_name(""), "");
    EXPECT_EQ(normalize_arrow_name("ClosedFilled"), "");
    // An unknown name gives no value at all. That is different from the empty string above, which
    // is the valid name of the closed filled arrow.
    EXPECT_FALSE(normalize_arrow_name("mine"));
    auto doc = new_document(R2010);
    EXPECT_FALSE(doc->blocks().exists("_DOT"));
    EXPECT_EQ(create_arrow_block(*doc, "dot"), "_DOT");
    EXPECT_TRUE(doc->blocks().exists("_DOT"));
    EXPECT_GT(doc->blocks().get("_DOT")->size(), 0u);
    // The closed filled arrow needs no block when a variable refers to it, so the empty name is
    // handed back.
    EXPECT_EQ(create_arrow_block(*doc, ""), "");
    EXPECT_THROW(create_arrow_block(*doc, "NoSuchArrow"), DxfKeyError);
    // A block reference needs a block even for the closed filled arrow.
    const std::string filled = create_arrow_insert_block(*doc, "ClosedFilled");
    EXPECT_EQ(filled, "_CLOSEDFILLED");
    EXPECT_GT(doc->blocks().get(filled)->size(), 0u);
    EXPECT_EQ(normalize_arrow_name(filled), "") << "and its name still reads as the closed filled arrow";
    EXPECT_EQ(create_arrow_insert_block(*doc, ""), filled) << "made once";
    EXPECT_EQ(create_arrow_insert_block(*doc, "dot"), "_DOT");
    EXPECT_THROW(create_arrow_insert_block(*doc, "NoSuchArrow"), DxfKeyError);
    for (const std::string& n : standard_arrow_names()) {
        auto parts = arrow_entities(*doc, n, {0, 0, 0}, 2.0, 0.0);
        // The parts are drawn at size 2.0 without a block reference. "_NONE" is the one standard
        // arrow that may give no entities.
        EXPECT_EQ(parts.empty(), n == "_NONE") << n;
    }
}
