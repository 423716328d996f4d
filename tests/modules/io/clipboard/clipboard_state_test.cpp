// Held blocks and their names in other drawings, the table rows a paste
// brings along, and the R12 conversion with its note.
#include <gtest/gtest.h>

#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/tables.h"
#include "dxf/geometry/copies.h"
#include "dxf/entities/factories.h"
#include "modules/io/clipboard/clipboard_state.h"
#include "modules/io/clipboard/r12_specs.h"
#include "modules/io/clipboard/paste_repair.h"
#include "modules/io/clipboard/resource_hooks.h"

namespace pelmio::clipboard {
namespace {

std::shared_ptr<dxf::Document> drawing(dxf::DxfVersion v = dxf::R2010) { return dxf::new_document(v); }

// The one size sets both the line length and the circle diameter, so blocks of different size hold
// the same entity types and differ only in extents. With size 10 the x range runs from -5 (circle)
// to 10 (line end) and y from -5 to 5.
void define_block(dxf::Document& doc, const std::string& name, double size) {
    auto block = doc.blocks().new_block(name);
    dxf::add_line(*block, {0, 0}, {size, 0});
    dxf::add_circle(*block, {0, 0}, size / 2);
}

TEST(ClipboardBlocks, ShapeKeyComparesTypesExtentsAndBase) {
    auto a = drawing(), b = drawing();
    define_block(*a, "X", 10);
    define_block(*b, "X", 10);
    // Y has the same two entity types and the same base as X, so the inequality below can only
    // come from the extents: x from -10 to 20 against -5 to 10.
    define_block(*b, "Y", 20);
    EXPECT_EQ(block_shape_key(*a->blocks().get("X")), block_shape_key(*b->blocks().get("X")));
    EXPECT_NE(block_shape_key(*a->blocks().get("X")), block_shape_key(*b->blocks().get("Y")));
    // A block without entities still yields a key; only its second element, the extents, is unset.
    auto empty = b->blocks().new_block("E");
    const auto key = block_shape_key(*empty);
    ASSERT_TRUE(key);
    EXPECT_FALSE(std::get<1>(*key).has_value()) << "no extents for an empty block";
}

TEST(ClipboardBlocks, SameShapeReusedOtherShapeRenamedOnce) {
    auto source = drawing();
    define_block(*source, "DOOR", 900);
    define_block(*source, "WIN", 1200);
    ClipboardState state;
    // The request repeats DOOR and adds an empty name and one the source does not define. The
    // result is the set of blocks really held, so those extra entries vanish without an error.
    const auto held = hold_blocks(state, source, {"DOOR", "WIN", "DOOR", "", "NONE"});
    EXPECT_EQ(held, (std::set<std::string>{"DOOR", "WIN"}));
    ASSERT_TRUE(state.blocks);
    EXPECT_EQ(state.source, source);

    auto target = drawing();
    define_block(*target, "DOOR", 900);  // the same shape
    define_block(*target, "WIN", 600);   // another shape under the same name
    // Both DOOR blocks are built with size 900, so their shape keys match and the target's own
    // block serves the paste under its own name.
    EXPECT_EQ(clipboard_block_name(state, target, "DOOR"), "DOOR");
    const auto win = clipboard_block_name(state, target, "WIN");
    ASSERT_TRUE(win);
    EXPECT_NE(*win, "WIN");
    EXPECT_TRUE(target->blocks().exists(*win));
    // Counted after the first paste has imported the renamed block, so an equal count later shows
    // that the second call added nothing.
    const std::size_t blocks = target->blocks().size();
    EXPECT_EQ(clipboard_block_name(state, target, "WIN"), win) << "the second paste reuses the name";
    EXPECT_EQ(target->blocks().size(), blocks) << "and imports nothing again";
    // Into the source itself the names stand as they are.
    EXPECT_EQ(clipboard_block_name(state, source, "WIN"), "WIN");
    // A source that is also the target still has to contain the block; the name is not echoed back
    // unchecked.
    EXPECT_EQ(clipboard_block_name(state, source, "GONE"), std::nullopt);
    // A missing block gives nothing.
    EXPECT_EQ(clipboard_block_name(state, target, "NONE"), std::nullopt);
}

TEST(ClipboardBlocks, AMapOfAClosedDrawingIsNotTakenForAnother) {
    auto source = drawing();
    define_block(*source, "WIN", 1200);
    ClipboardState state;
    hold_blocks(state, source, {"WIN"});
    auto first = drawing();
    define_block(*first, "WIN", 600);
    const auto renamed = clipboard_block_name(state, first, "WIN");
    ASSERT_TRUE(renamed);
    // The raw pointer serves only as a map key from here on and must not be dereferenced once the
    // drawing is reset.
    const dxf::Document* key = first.get();
    first.reset();
    // Whatever drawing now sits at the old key, the stale table is dropped.
    ASSERT_TRUE(state.blockmap.count(key));
    // Indexing the map would create an entry if none existed, and its empty target would also
    // count as expired, so the count check has to come first. Expiry itself shows that the state
    // does not keep a pasted-into drawing alive.
    EXPECT_TRUE(state.blockmap[key].target.expired());
    // The new drawing may or may not be allocated at the old address, and the expected answer is
    // the same either way. It has no WIN of its own, so the block comes in under its plain name;
    // the old table would have answered with the renamed one.
    auto second = drawing();
    EXPECT_EQ(clipboard_block_name(state, second, "WIN"), "WIN");
}

TEST(ClipboardBlocks, LegacyTargetGetsDowngradedBlocks) {
    auto source = drawing();
    auto block = source->blocks().new_block("P");
    // R12 has no LWPOLYLINE entity, so this block cannot be imported into the R12 target as it
    // stands.
    dxf::add_lwpolyline(*block, {{0, 0, 0, 0, 0}, {5, 0, 0, 0, 0}});
    ClipboardState state;
    hold_blocks(state, source, {"P"});
    auto r12 = drawing(dxf::R12);
    const auto name = clipboard_block_name(state, r12, "P");
    ASSERT_TRUE(name);
    for (const dxf::EntityPtr& e : *r12->blocks().get(*name)) EXPECT_NE(e->dxftype(), "LWPOLYLINE");
    EXPECT_TRUE(is_legacy_doc(*r12));
    EXPECT_FALSE(is_legacy_doc(*source));
}

TEST(ClipboardTables, MissingRowsComeFromTheSourceOnly) {
    auto source = drawing();
    source->linetypes().add("DASHX");
    source->styles().add("明朝");
    source->dimstyles().add("D1");
    auto line = dxf::add_line(source->modelspace(), {0, 0}, {1, 0}, {{"linetype", std::string("DASHX")}});
    auto text = dxf::add_text(source->modelspace(), "A", {{"style", std::string("明朝")}});
    ClipboardState state;
    // No block is held here; the call is needed because it gives the state its source drawing,
    // where the import looks up the missing rows.
    hold_blocks(state, source, {});
    std::vector<EntitySpec> specs = {*serialize_clipboard_geometry(*line), *serialize_clipboard_geometry(*text)};
    // Two variants of the line's spec: ByLayer is a reserved name that needs no imported row, and
    // NOWHERE is in neither drawing.
    EntitySpec byl = specs[0];
    byl.attributes["linetype"] = std::string("ByLayer");
    EntitySpec absent = specs[0];
    absent.attributes["linetype"] = std::string("NOWHERE");
    specs.push_back(byl);
    specs.push_back(absent);
    auto target = drawing();
    // A new drawing already has linetypes of its own, so the test compares with this count.
    // Exactly one more afterwards means DASHX came in and neither ByLayer nor NOWHERE left a row.
    const std::size_t linetypes = target->linetypes().size();
    clipboard_import_tables(state, target.get(), specs);
    EXPECT_TRUE(target->linetypes().has("DASHX"));
    EXPECT_TRUE(target->styles().has("明朝"));
    EXPECT_FALSE(target->linetypes().has("NOWHERE"));
    EXPECT_EQ(target->linetypes().size(), linetypes + 1);
    EXPECT_FALSE(target->dimstyles().has("D1")) << "no spec names it";
}

TEST(ClipboardR12, RebuildsWhatItCanAndNamesTheRest) {
    auto source = drawing();
    dxf::BlockLayout& msp = source->modelspace();
    auto pline = dxf::add_lwpolyline(msp, {{0, 0, 0, 0, 0}, {10, 0, 0, 0, 0}, {10, 10, 0, 0, 0}});
    auto leader = dxf::add_leader(msp, {{0, 0, 0}, {10, 10, 0}});
    // \P is the MTEXT paragraph break, so this one entity holds two lines and becomes two TEXT
    // entries in the R12 list.
    auto mtext = dxf::add_mtext(msp, "一行目\\P二行目", {{"char_height", 5.0}});
    auto line = dxf::add_line(msp, {0, 0}, {3, 3});
    auto solid = dxf::add_solid(msp, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    std::vector<EntitySpec> specs;
    for (const auto& e : {pline, leader, mtext, line, solid})
        specs.push_back(translate_spec(*serialize_clipboard_geometry(*e), 100, 0));

    const R12Specs out = clipboard_specs_for_r12(specs);
    std::vector<std::string> kinds;
    // A spec carries either a copied entity, named here by its DXF type, or a recipe, named by its
    // factory method. That is why "add_line" stands among type names.
    for (const EntitySpec& s : out.specs) kinds.push_back(s.is_copy() ? s.copy->dxftype() : s.method);
    // Five specs go in and five come out, but not one for one: the leader is dropped and the MTEXT
    // counts twice, while the order of the rest is kept.
    EXPECT_EQ(kinds, (std::vector<std::string>{"POLYLINE", "TEXT", "TEXT", "add_line", "SOLID"}));
    EXPECT_FALSE(out.specs[0].dx) << "a rebuilt recipe stands where its points say";
    // The ellipse travels as a copy, so its move of 100 waits in dx instead of being worked into
    // points. Its POLYLINE replacement has to carry that dx on, or it would land 100 units off.
    const R12Specs shifted = clipboard_specs_for_r12({translate_spec(
        *serialize_clipboard_geometry(*dxf::add_ellipse(msp, {0, 0}, {10, 0}, 0.5)), 100, 0)});
    ASSERT_EQ(shifted.specs.size(), 1u);
    EXPECT_EQ(shifted.specs[0].copy->dxftype(), "POLYLINE");
    EXPECT_EQ(shifted.specs[0].dx, 100.0) << "a replacement of a copy keeps its pending shift";
    EXPECT_EQ(out.left_out.of("LEADER"), 1);
    EXPECT_EQ(clipboard_r12_note(out.left_out), "R12 形式の図面には置けないため、引出線 1 件は貼り付けていません");
    EXPECT_EQ(clipboard_r12_note({}), "");
    TypeCounts two;
    // The expected note lists the kinds in the order they are added here, and add without a number
    // counts one.
    two.add("XLINE", 2);
    two.add("WIPEOUT");
    two.add("LWPOLYLINE");
    two.add("CUSTOMTHING");
    // Each kind is called by its list label in the program's one type-name
    // table (a WIPEOUT is a マスク, an LWPOLYLINE a ポリライン); a kind the
    // table lacks keeps its DXF name.
    EXPECT_EQ(clipboard_r12_note(two), "R12 形式の図面には置けないため、構築線 2 件・マスク 1 件・ポリライン 1 件・CUSTOMTHING 1 件は"
                                       "貼り付けていません");
}

TEST(ClipboardResources, PastedOverridesStandOnTheTarget) {
    auto source = drawing();
    source->linetypes().add("DIMLT");
    auto leader = dxf::add_leader(source->modelspace(), {{0, 0, 0}, {10, 10, 0}});
    auto arrow = source->blocks().new_block("MYARROW");
    dxf::add_line(*arrow, {0, 0}, {1, 0});
    {
        dxf::DimStyleOverride ov = dxf::dim_override(leader);
        ov.set("dimldrblk", std::string("MYARROW"));
        ov.set("dimltype", std::string("DIMLT"));
        ov.commit();
    }
    // The names are read from the original leader while it stands in its source drawing, and both
    // repairs below use this same map.
    const dxf::DimOverrideMap names = dim_override_names(*leader);
    ASSERT_EQ(std::get<std::string>(names.at("dimldrblk")), "MYARROW");

    auto target = drawing();
    // The target has the arrow block only under its renamed form, so the override can be resolved
    // only through the rename map passed to the repair.
    target->blocks().new_block("MYARROW$0");
    auto copy = dxf::copy(*leader);
    target->modelspace().add_entity(copy);
    paste_fix_resources(*target, copy, names, {{"MYARROW", "MYARROW$0"}});
    const dxf::DimOverrideMap fixed = dxf::read_dstyle(*copy);
    EXPECT_EQ(std::get<std::string>(fixed.at("dimldrblk")), "MYARROW$0");
    EXPECT_EQ(std::get<std::string>(fixed.at("dimltype")), "Continuous") << "the target lacks the linetype";

    // The same leader again, now with an empty rename map: MYARROW itself is not in the target,
    // and MYARROW$0 is not tried in its place.
    auto other = dxf::copy(*leader);
    target->modelspace().add_entity(other);
    paste_fix_resources(*target, other, names, {});
    // An arrow the target cannot provide becomes the filled arrow (no block name).
    const dxf::DimOverrideMap plain = dxf::read_dstyle(*other);
    // A missing override and an empty block name both stand for the default arrow, so either is
    // accepted.
    auto it = plain.find("dimldrblk");
    EXPECT_TRUE(it == plain.end() || std::get<std::string>(it->second).empty());
}

} // namespace
} // namespace pelmio::clipboard
