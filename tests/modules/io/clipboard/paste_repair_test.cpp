// Pasted whole copies made to stand on another drawing: overrides read as
// names at copy time, arrow names for the target, one entity's references,
// and a whole pasted dimension, leader and hatch.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "dxf/dimensions/arrows.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/dimensions/dim_render.h"
#include "dxf/dimensions/dimstyle_schema.h"
#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/loader.h"
#include "dxf/document/tables.h"
#include "dxf/document/writer.h"
#include "dxf/entities/factories.h"
#include "dxf/geometry/copies.h"
#include "modules/io/clipboard/entity_spec.h"
#include "modules/io/clipboard/paste_repair.h"

namespace pelmio::clipboard {
namespace {

using dxf::DimOverrideMap;
using dxf::DxfValue;

// Checks that whole copies pasted into another drawing end up with references the target can
// resolve. Dimension overrides are first read as names from the source entity, since handles mean
// something only in their own document. A copy is then placed in the target and repaired with
// paste_fix_resources, which takes those names and a map from source block names to target block
// names. Smaller tests try the steps alone, namely reading names, choosing an arrow name and
// fixing one entity's references. The larger ones repair dimensions, a leader and a hatch, and
// read the dimensions back from a saved file.
std::shared_ptr<dxf::Document> repair_drawing(dxf::DxfVersion v = dxf::R2010) { return dxf::new_document(v); }

// Gives a missing key and a value of another type their own markers. An empty string is a real
// value here, the closed filled arrow, and must not be confused with an absent key.
std::string text_of(const DimOverrideMap& map, const std::string& key) {
    auto it = map.find(key);
    if (it == map.end()) return "<absent>";
    const std::string* s = std::get_if<std::string>(&it->second);
    return s ? *s : "<not text>";
}

// The fallback "<unset>" keeps an attribute that is not there apart from one that is empty.
std::string attr_text(const dxf::Entity& e, const char* name) {
    return std::string(e.get_text(e.schema().index_of(name), "<unset>"));
}

// Draws an open arrow head with its tip at the origin: for size 1 the two strokes end at (-1,
// 0.25) and (-1, -0.25).
void define_arrow(dxf::Document& doc, const std::string& name, double size = 1.0) {
    auto block = doc.blocks().new_block(name);
    dxf::add_line(*block, {0, 0}, {-size, size / 4});
    dxf::add_line(*block, {0, 0}, {-size, -size / 4});
}

// A name without a handle gives "?", which is no hexadecimal number and so cannot match a real
// handle.
std::string handle_of(const dxf::Document& doc, dxf::DimRef ref, const std::string& name) {
    return dxf::dim_ref_handle(doc, ref, name).value_or("?");
}

/// A source drawing with a custom arrow block, a text style and a linetype,
/// and a dimension whose list names them by handle, points one arrow at a
/// linetype row (the wrong table), one at handle "0" and one at nothing.
struct RepairSource {
    std::shared_ptr<dxf::Document> doc = repair_drawing();
    // Points to the dimension inside doc's modelspace, so a test that changes it changes the
    // source drawing.
    dxf::EntityPtr dim;

    // The block, text style and linetype are created first because their handles are looked up
    // when the list is written.
    RepairSource() {
        define_arrow(*doc, "MYARROW");
        doc->styles().add("明朝");
        doc->linetypes().add("DIMLT");
        dxf::DimStyleOverride ovr = dxf::add_linear_dim(doc->modelspace(), {0, 500, 0}, {0, 0, 0}, {1000, 0, 0});
        ovr.set("dimblk", std::string("MYARROW"));
        dxf::render(ovr); // the picture draws the custom arrow as block references
        dim = ovr.dimension();
        const dxf::Document& d = *doc;
        // Written after rendering, so the picture still shows MYARROW while the overrides are
        // those listed here. The tags come in pairs: a 1070 tag with the group code of the
        // dimension variable, then its value as a handle (1005), a real (1040) or a text (1000).
        // Codes 343 and 6 both stand for dimblk1.
        dim->set_xdata_list("ACAD", "DSTYLE",
                            {{1070, "342"}, {1005, handle_of(d, dxf::DimRef::Block, "MYARROW")},        // dimblk
                             {1070, "340"}, {1005, handle_of(d, dxf::DimRef::TextStyle, "明朝")},       // dimtxsty
                             {1070, "345"}, {1005, handle_of(d, dxf::DimRef::Linetype, "DIMLT")},       // dimltype
                             {1070, "343"}, {1005, handle_of(d, dxf::DimRef::Linetype, "DIMLT")},       // dimblk1: wrong table
                             {1070, "344"}, {1005, "0"},                                                // dimblk2: filled
                             {1070, "341"}, {1005, "FFFFF"},                                            // dimldrblk: dangling
                             {1070, "40"}, {1040, "2.5"},                                               // dimscale
                             {1070, "6"}, {1000, "open30"}});                                           // dimblk1, R12 form
    }
};

TEST(PasteRepair, TheReferenceTablesAreTheArrowAndLinetypeKeysAndTheTextStyle) {
    std::vector<std::string> blocks, linetypes, styles;
    for (const DimRefType& ref : DIM_REF_TYPES) {
        // Anything that is neither a block nor a linetype reference goes to styles, so an entry
        // with an unexpected table name would break the last comparison.
        std::vector<std::string>& into = ref.table == "BLOCK_RECORD" ? blocks : ref.table == "LTYPE" ? linetypes : styles;
        into.emplace_back(ref.key);
    }
    // The vectors are compared in order, so the table must list its keys in the same order as the
    // key functions.
    EXPECT_EQ(blocks, dim_arrow_keys());
    EXPECT_EQ(linetypes, dim_ltype_keys());
    EXPECT_EQ(styles, std::vector<std::string>{"dimtxsty"});
}

TEST(PasteRepair, CopyTimeReadsReferencesAsNames) {
    RepairSource source;
    const DimOverrideMap names = dim_override_names(*source.dim);
    EXPECT_EQ(text_of(names, "dimblk"), "MYARROW");
    EXPECT_EQ(text_of(names, "dimtxsty"), "明朝");
    EXPECT_EQ(text_of(names, "dimltype"), "DIMLT");
    EXPECT_EQ(text_of(names, "dimblk2"), "") << "handle 0 is the closed filled arrow, kept over the style's";
    EXPECT_EQ(text_of(names, "dimldrblk"), "<absent>") << "a dangling handle is left out";
    // The wrong-table handle is left out; the R12 name form of the same key
    // that follows it stands, in its standard spelling.
    EXPECT_EQ(text_of(names, "dimblk1"), "_OPEN30");
    ASSERT_TRUE(names.count("dimscale"));
    EXPECT_EQ(std::get<double>(names.at("dimscale")), 2.5);
    // Eight pairs were written. The dangling handle and the wrong-table handle drop out, which
    // leaves six keys, with dimblk1 supplied by its name form.
    EXPECT_EQ(names.size(), 6u);

    // The same list with the wrong-table handle alone: nothing for that key.
    dxf::Entity& dim = *source.dim;
    // Replaces the whole list, so nothing from the earlier one can stand in for dimblk1.
    dim.set_xdata_list("ACAD", "DSTYLE",
                       {{1070, "343"}, {1005, handle_of(*source.doc, dxf::DimRef::Linetype, "DIMLT")},
                        {1070, "342"}, {1005, "0"}});
    const DimOverrideMap alone = dim_override_names(dim);
    EXPECT_EQ(text_of(alone, "dimblk1"), "<absent>");
    EXPECT_EQ(text_of(alone, "dimblk"), "");

    // An entity without a DSTYLE list has no overrides, and the result is empty instead of being
    // filled from its dimension style.
    dim.discard_xdata_list("ACAD", "DSTYLE");
    EXPECT_TRUE(dim_override_names(dim).empty());
    // A standard arrow's block named by handle reads in its standard spelling.
    const std::string open = dxf::create_arrow_block(*source.doc, "open");
    dim.set_xdata_list("ACAD", "DSTYLE", {{1070, "342"}, {1005, handle_of(*source.doc, dxf::DimRef::Block, open)}});
    EXPECT_EQ(text_of(dim_override_names(dim), "dimblk"), "_OPEN");
}

TEST(PasteRepair, ArrowNamesForTheTarget) {
    auto target = repair_drawing();
    define_arrow(*target, "MYARROW$0");
    define_arrow(*target, "OWN");
    // Keys are block names in the source, values the names they were given for the target. GONE$0
    // is deliberately not defined in the target.
    const BlockMap map = {{"MYARROW", "MYARROW$0"}, {"GONE", "GONE$0"}};
    const struct {
        std::string name, want;
    } cases[] = {
        {"", ""},
        {"_OPEN30", "_OPEN30"},      // the library makes standard blocks on demand
        {"MYARROW", "MYARROW$0"},    // the clipboard's new name
        {"GONE", ""},                // mapped, but never provided
        {"OWN", "OWN"},              // not mapped, the target has it
        {"NOWHERE", ""},             // neither
    };
    // An empty result is a usable answer, the closed filled arrow, so an arrow whose block is
    // unavailable still has a shape to fall back on. MYARROW shows the normal path: the map gives
    // MYARROW$0, and the target has that block.
    for (const auto& c : cases) EXPECT_EQ(paste_arrow_name(*target, c.name, map), c.want) << c.name;
}

TEST(PasteRepair, OneEntityGetsBlockStyleLinetypeAndLayer) {
    auto target = repair_drawing();
    define_arrow(*target, "MYARROW$0");
    target->linetypes().add("HIDDENX");
    dxf::BlockLayout& msp = target->modelspace();
    const BlockMap map = {{"MYARROW", "MYARROW$0"}};
    // Three inserts for three outcomes: a name that the map changes, a standard arrow that can be
    // created, and a custom block that the target cannot supply.
    auto renamed = dxf::add_blockref(msp, "MYARROW", {0, 0});
    auto standard = dxf::add_blockref(msp, "_OPEN30", {0, 0});
    auto lost = dxf::add_blockref(msp, "CUSTOM", {0, 0});
    // The references are changed in place on the entities, which already belong to the target.
    for (const dxf::EntityPtr& ref : {renamed, standard, lost}) paste_fix_refs(*target, *ref, map);
    EXPECT_EQ(static_cast<dxf::Insert&>(*renamed).block_name(), "MYARROW$0");
    EXPECT_EQ(static_cast<dxf::Insert&>(*standard).block_name(), "_OPEN30");
    EXPECT_TRUE(target->blocks().exists("_OPEN30"));
    const std::string filled(static_cast<dxf::Insert&>(*lost).block_name());
    EXPECT_TRUE(target->blocks().exists(filled));
    // Normalizing turns the name of the closed filled arrow into an empty string, so the check
    // does not depend on how its block is spelled.
    EXPECT_EQ(dxf::normalize_arrow_name(filled), std::string()) << "the closed filled arrow: " << filled;
    EXPECT_GT(target->blocks().get(filled)->size(), 0u) << "and it draws something";

    // Style, linetype and layer are all unknown to the target. The first two are replaced by
    // defaults below, but the layer is created under its own name.
    auto text = dxf::add_text(msp, "x", {{"style", std::string("明朝")}, {"linetype", std::string("DASHX")},
                                         {"layer", std::string("注記")}});
    // This linetype exists in the target, so the repair must leave it alone.
    auto kept = dxf::add_line(msp, {0, 0}, {1, 0}, {{"linetype", std::string("HIDDENX")}});
    // ByBlock is a reserved linetype name that takes the linetype from the enclosing block, so it
    // must not be replaced by Continuous.
    auto by_block = dxf::add_line(msp, {0, 0}, {1, 0}, {{"linetype", std::string("ByBlock")}});
    for (const dxf::EntityPtr& e : {text, kept, by_block}) paste_fix_refs(*target, *e, map);
    EXPECT_EQ(attr_text(*text, "style"), "Standard");
    EXPECT_EQ(attr_text(*text, "linetype"), "Continuous");
    EXPECT_TRUE(target->layers().has("注記"));
    EXPECT_EQ(attr_text(*kept, "linetype"), "HIDDENX");
    EXPECT_EQ(attr_text(*by_block, "linetype"), "ByBlock");
}

/// `source`'s dimension copied into `target`, repaired with `map`.
dxf::EntityPtr paste_dimension_copy(const RepairSource& source, dxf::Document& target, const BlockMap& map) {
    // The names are read from the source dimension and not from the copy, because the handles in
    // the list belong to the source document.
    const DimOverrideMap names = dim_override_names(*source.dim);
    dxf::EntityPtr copy = dxf::copy(*source.dim);
    // The copy joins the target before its picture block is bound and its references are repaired;
    // the later checks on the picture's inserts depend on both steps.
    target.modelspace().add_entity(copy);
    dxf::bind_geometry_block(*copy);
    paste_fix_resources(target, copy, names, map);
    return copy;
}

TEST(PasteRepair, APastedDimensionStandsOnTheTargetAfterSaveAndReopen) {
    RepairSource source;
    // A style that the target also has keeps the first two repairs to the overrides and the
    // picture; a missing style is tried separately below.
    source.dim->set("dimstyle", std::string("Standard"));
    auto target = repair_drawing();
    define_arrow(*target, "MYARROW$0", 2.0);
    const dxf::EntityPtr renamed = paste_dimension_copy(source, *target, {{"MYARROW", "MYARROW$0"}});
    // With an empty map MYARROW has no new name, and the target knows just MYARROW$0, so this copy
    // has to fall back to the closed filled arrow.
    const dxf::EntityPtr unprovided = paste_dimension_copy(source, *target, {});
    renamed->set("dimstyle", std::string("寸法X"));
    // Repairs the same copy a second time, now with an unknown style. The checks on the first
    // dimension after reopening therefore also show that a repeated repair keeps the renamed
    // arrow.
    paste_fix_resources(*target, renamed, dim_override_names(*source.dim), {{"MYARROW", "MYARROW$0"}});
    EXPECT_EQ(attr_text(*renamed, "dimstyle"), "Standard") << "a style the target lacks";

    const std::filesystem::path path = std::filesystem::temp_directory_path() / "pelmio_paste_repair.dxf";
    dxf::saveas(*target, path);
    // Everything below is read from the saved file, so the names pass through handles that the
    // target itself had to write and resolve.
    const std::unique_ptr<dxf::Document> back = dxf::read_file(path);
    std::filesystem::remove(path);
    ASSERT_TRUE(back);
    std::vector<dxf::EntityPtr> dims;
    for (const dxf::EntityPtr& e : back->modelspace())
        if (e->dxftype() == "DIMENSION") dims.push_back(e);
    // Two dimensions must come back before they are indexed; they stand in the order of pasting,
    // the renamed one first.
    ASSERT_EQ(dims.size(), 2u);
    const DimOverrideMap first = dxf::read_dstyle(*dims[0]);
    const DimOverrideMap second = dxf::read_dstyle(*dims[1]);
    EXPECT_EQ(text_of(first, "dimblk"), "MYARROW$0");
    EXPECT_EQ(text_of(second, "dimblk"), "") << "the block the clipboard could not provide: closed filled";
    for (const DimOverrideMap* m : {&first, &second}) {
        // The target has neither the source's text style nor its linetype, so both copies carry
        // the default names.
        EXPECT_EQ(text_of(*m, "dimtxsty"), "Standard");
        EXPECT_EQ(text_of(*m, "dimltype"), "Continuous");
        EXPECT_EQ(text_of(*m, "dimblk1"), "_OPEN30");
        // Handle 0 in the source list has to survive as an explicit empty name and not vanish from
        // the overrides.
        EXPECT_EQ(text_of(*m, "dimblk2"), "");
        EXPECT_EQ(std::get<double>(m->at("dimscale")), 2.5);
    }
    // The pictures still draw their arrows: every block they refer to exists.
    const auto arrows_of = [&](const dxf::EntityPtr& d) {
        // A set counts a block once even if both ends of the dimension line use it.
        std::set<std::string> names;
        // A picture that cannot be found leaves the set empty, which then fails the comparisons
        // below.
        if (const dxf::BlockLayoutPtr picture = back->blocks().find(attr_text(*d, "geometry")))
            for (const dxf::EntityPtr& part : *picture)
                if (part->dxftype() == "INSERT") names.emplace(static_cast<dxf::Insert&>(*part).block_name());
        return names;
    };
    // The picture was drawn before the source's list was replaced, so it contains MYARROW under
    // its new name and not the _OPEN30 that dimblk1 now states.
    EXPECT_EQ(arrows_of(dims[0]), std::set<std::string>{"MYARROW$0"});
    EXPECT_EQ(arrows_of(dims[1]), std::set<std::string>{"_CLOSEDFILLED"});
    for (const dxf::EntityPtr& d : dims) {
        // The assertions on existence and size keep the loop over the parts from passing on a
        // missing or empty picture.
        const dxf::BlockLayoutPtr picture = back->blocks().find(attr_text(*d, "geometry"));
        ASSERT_TRUE(picture);
        EXPECT_GT(picture->size(), 0u);
        for (const dxf::EntityPtr& part : *picture) {
            if (part->dxftype() == "INSERT") {
                EXPECT_TRUE(back->blocks().exists(static_cast<dxf::Insert&>(*part).block_name()));
            }
        }
    }
}

TEST(PasteRepair, AnOverrideThatCannotBeWrittenIsLeftOutAlone) {
    auto target = repair_drawing();
    auto leader = dxf::add_leader(target->modelspace(), {{0, 0, 0}, {10, 10, 0}}, "Standard");
    // A text where a number belongs, and a linetype the target cannot name:
    // the other keys still go in and nothing raises.
    target->linetypes().remove("Continuous");
    const DimOverrideMap given = {{"dimtxt", DxfValue(std::string("abc"))},
                                  {"dimltype", DxfValue(std::string("NOPE"))},
                                  {"dimscale", DxfValue(3.0)},
                                  {"dimldrblk", DxfValue(std::string("_DOT"))}};
    // No block map is passed, so no name is mapped; _DOT needs none because it is a standard
    // arrow.
    EXPECT_NO_THROW(paste_fix_resources(*target, leader.dimension(), given));
    const DimOverrideMap written = dxf::read_dstyle(*leader.dimension());
    // Four keys went in. The text given for dimtxt and the linetype with no fallback drop out,
    // which leaves dimscale and dimldrblk.
    EXPECT_EQ(written.size(), 2u);
    EXPECT_EQ(std::get<double>(written.at("dimscale")), 3.0);
    EXPECT_EQ(text_of(written, "dimldrblk"), "_DOT");
    EXPECT_TRUE(target->blocks().exists("_DOT")) << "the standard arrow's block is made in the target";
}

TEST(PasteRepair, ALeaderWithoutItsStyleAndAHatchWithoutItsLayer) {
    auto source = repair_drawing();
    dxf::new_dimstyle(*source, "引出");
    source->layers().add("網掛け");
    auto leader = dxf::add_leader(source->modelspace(), {{0, 0, 0}, {10, 10, 0}}, "引出");
    dxf::EntityPtr hatch = dxf::add_hatch(source->modelspace(), 7, {{"layer", std::string("網掛け")}});
    auto target = repair_drawing();
    // The order fixes the indexes used below: the leader becomes entity 0 of the target and the
    // hatch entity 1.
    for (const dxf::EntityPtr& e : {leader.dimension(), hatch}) {
        dxf::EntityPtr copy = dxf::copy(*e);
        target->modelspace().add_entity(copy);
        // The override names come from the source entity again, while the repair works on the copy
        // already placed in the target.
        paste_fix_resources(*target, copy, dim_override_names(*e));
    }
    // The two missing resources are handled differently: the dimension style falls back to
    // Standard, while the layer is created so that the hatch keeps its layer name.
    EXPECT_EQ(attr_text(*target->modelspace()[0], "dimstyle"), "Standard");
    EXPECT_TRUE(target->layers().has("網掛け"));
    EXPECT_EQ(target->modelspace()[1]->layer(), "網掛け");
}

} // namespace
} // namespace pelmio::clipboard
