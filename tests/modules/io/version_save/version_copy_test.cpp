/*
 * Checks how a drawing is copied into a new one of a chosen DXF version, and what the copy reports
 * as lost. Most tests build a source, create an empty target and run a TrackingImporter between
 * the two. The importer remembers which source object became which copy; handle references in
 * extended data are translated from those pairs. That is why layers and entities are imported and
 * finalized before extended data is copied. Losses come back as counted labels, and the tests
 * compare these with what the target really holds.
 */
#include <gtest/gtest.h>

#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "modules/io/version_save/version_copy.h"

using namespace pelmio;
using dxf::Vec3;

namespace {

// The source is taken but not used: the target depends on the version alone, and whatever else it
// holds has to come from the copying.
std::unique_ptr<dxf::Document> target_for(const dxf::Document&, dxf::DxfVersion v) {
    return dxf::new_document(v, dxf::DocumentSetup::Minimal);
}

/// The copy of a target layout's LAYOUT attribute, as a double.
double layout_double(const dxf::Layout& l, const char* name) {
    // Reads the x of a point attribute, so a limmax of (420, 297) gives 420. A missing attribute
    // gives −1, which no expected value here equals.
    const auto v = l.dxf_layout()->get(name);
    return v ? std::get<dxf::Vec3>(*v).x : -1.0;
}

} // namespace

TEST(PaperLayouts, LayoutsAAndBBecomeTheCopysLayoutsInTabOrder) {
    auto src = dxf::new_document(dxf::R2010);
    src->layouts().rename("Layout1", "A");
    src->layouts().new_layout("B");
    src->layouts().get("A")->dxf_layout()->set("limmax", Vec3{420, 297, 0});
    dxf::add_line(src->layouts().get("A")->space(), {0, 0, 0}, {1, 1, 0});
    dxf::add_line(src->layouts().get("B")->space(), {0, 0, 0}, {2, 2, 0});
    src->layouts().set_active_layout("B");

    auto dst = target_for(*src, dxf::R2010);
    // Held from before the copy so that the later comparison can tell a renamed layout from a new
    // one with the same name.
    const dxf::LayoutPtr layout1 = dst->layouts().get("Layout1");
    TrackingImporter copier(*src, *dst);
    const PaperLayoutsCopy copied = copy_paper_layouts(copier, *src, *dst);

    EXPECT_TRUE(copied.labels.empty());
    ASSERT_EQ(copied.pairs.size(), 2u);
    EXPECT_EQ(dst->layouts().get("A"), layout1) << "the new drawing's own layout is reused";
    EXPECT_FALSE(dst->layouts().find("Layout1"));
    // Layout1 must be gone by name as well, since a leftover would show up as an additional empty
    // tab.
    EXPECT_EQ(dst->layouts().names(), (std::vector<std::string>{"Model", "A", "B"}));
    EXPECT_DOUBLE_EQ(layout_double(*dst->layouts().get("A"), "limmax"), 420.0);
    EXPECT_EQ(dst->layouts().get("A")->taborder(), 1);
    EXPECT_EQ(dst->layouts().get("B")->taborder(), 2);
    EXPECT_EQ(dst->layouts().active_layout()->name(), "B");
    // each holds its source's entities, not the sheet viewport of the new drawing beside them
    for (const char* name : {"A", "B"}) {
        std::vector<std::string> want, got;
        for (const auto& e : src->layouts().get(name)->space()) want.push_back(e->dxftype());
        for (const auto& e : dst->layouts().get(name)->space()) got.push_back(e->dxftype());
        EXPECT_EQ(got, want) << name;
    }
}

TEST(PaperLayouts, Layout1AndOneOtherLeaveNoEmptyExtraLayout) {
    auto src = dxf::new_document(dxf::R2010);
    // The source already has a Layout1 of its own, so here the target's layout is reused without a
    // new name, and just Sheet has to be created.
    src->layouts().new_layout("Sheet");
    auto dst = target_for(*src, dxf::R2018);
    TrackingImporter copier(*src, *dst);
    const PaperLayoutsCopy copied = copy_paper_layouts(copier, *src, *dst);
    EXPECT_EQ(copied.pairs.size(), 2u);
    EXPECT_EQ(dst->layouts().names(), (std::vector<std::string>{"Model", "Layout1", "Sheet"}));
}

TEST(PaperLayouts, R12KeepsTheActiveLayoutAndCountsTheOthersThatHoldEntities) {
    auto src = dxf::new_document(dxf::R2010);
    // R12 has a single paper space, so one layout can survive. Full loses a line and is counted;
    // Empty loses nothing and is not, which leaves a count of 1.
    src->layouts().new_layout("Full");
    src->layouts().new_layout("Empty");
    dxf::add_line(src->layouts().get("Full")->space(), {0, 0, 0}, {1, 0, 0});
    dxf::add_circle(src->layouts().get("Layout1")->space(), {0, 0, 0}, 5);
    // Taken from the source instead of written as a number, so that whatever the layout holds
    // besides the circle has to arrive too.
    const std::size_t active_count = src->layouts().get("Layout1")->space().size();

    auto dst = target_for(*src, dxf::R12);
    TrackingImporter copier(*src, *dst);
    const PaperLayoutsCopy copied = copy_paper_layouts(copier, *src, *dst);

    EXPECT_EQ(copied.labels.of(DROP_LAYOUTS_R12), 1);
    ASSERT_EQ(copied.pairs.size(), 1u);
    EXPECT_EQ(copied.pairs[0].first->name(), "Layout1");
    EXPECT_EQ(dst->layouts().active_layout()->space().size(), active_count);
}

TEST(Blocks, UnusedNamedBlocksAreCopiedAnonymousOnesAreNot) {
    auto src = dxf::new_document(dxf::R2010);
    dxf::add_line(*src->blocks().new_block("UNUSED"), {0, 0, 0}, {1, 0, 0});
    // An anonymous block is of use just to whatever refers to it. Nothing does here, so copying it
    // would leave a useless block in the target.
    dxf::add_line(*src->blocks().new_anonymous_block(dxf::AnonymousKind::U), {0, 0, 0}, {1, 0, 0});
    auto dst = target_for(*src, dxf::R2010);
    TrackingImporter copier(*src, *dst);

    EXPECT_TRUE(import_all_blocks(copier, *src).empty());
    ASSERT_TRUE(dst->blocks().find("UNUSED"));
    EXPECT_EQ(dst->blocks().find("UNUSED")->size(), 1u);
    int anonymous = 0;
    // Each matching block adds 1. The layout test keeps the blocks behind model and paper space
    // out of the count.
    for (const auto& b : dst->blocks()) anonymous += b->is_anonymous() && !b->is_layout();
    EXPECT_EQ(anonymous, 0);
    EXPECT_EQ(copier.entity_pairs.size(), 1u) << "entities inside copied blocks are tracked";
}

TEST(NotCopied, CountsTypesTheCopierSkipsInTheOrderMet) {
    auto src = dxf::new_document(dxf::R2010);
    auto& msp = src->modelspace();
    dxf::add_line(msp, {0, 0, 0}, {1, 0, 0});
    msp.add_entity(src->new_entity("MULTILEADER"));
    msp.add_entity(src->new_entity("WIPEOUT"));
    msp.add_entity(src->new_entity("MULTILEADER"));
    auto dst = target_for(*src, dxf::R2010);
    TrackingImporter copier(*src, *dst);
    // The import has to be tried first: the report is worked out from what the importer did not
    // turn into a copy.
    for (const auto& e : msp) copier.import_entity(*e);

    const DropReport left = entities_not_copied(copier, {&msp});
    ASSERT_EQ(left.items.size(), 2u);
    // The second MULTILEADER comes after the WIPEOUT but is added to the first item, so the order
    // is that of first appearance. The LINE was copied and is missing from the list.
    EXPECT_EQ(left.items[0], (std::pair<std::string, int>{"MULTILEADER", 2}));
    EXPECT_EQ(left.items[1], (std::pair<std::string, int>{"WIPEOUT", 1}));
}

TEST(CustomVars, BeforeR2004TheyCountButThePrintFramesOwnDoesNot) {
    auto src = dxf::new_document(dxf::R2010);
    src->header().custom_append("作成者", "山田");
    src->header().custom_append("案件", "A-1");
    src->header().custom_append("版", "3");
    src->header().custom_append("PELMIO_PRINT_FRAME", "{}");
    struct Case {
        dxf::DxfVersion version;
        int counted;
    };
    // Custom properties have a place in the file from R2004 on. Of the four, the print frame entry
    // is internal and not reported, which leaves 3 for the older versions and 0 for R2004.
    for (const Case& c : {Case{dxf::R2000, 3}, Case{dxf::R2004, 0}, Case{dxf::R12, 3}}) {
        auto dst = target_for(*src, c.version);
        const DropReport labels = copy_custom_vars(*src, *dst);
        EXPECT_EQ(labels.of(DROP_CUSTOM_VARS), c.counted) << dxf::version_release(c.version);
        EXPECT_EQ(dst->header().custom_properties().size(), 4u) << "they stay in the copy in memory";
    }
}

TEST(HandleMap, TheFirstPairOfASourceHandleWins) {
    auto src = dxf::new_document(dxf::R2010);
    auto dst = target_for(*src, dxf::R2010);
    auto a = dxf::add_line(src->modelspace(), {0, 0, 0}, {1, 0, 0});
    auto first = dxf::add_line(dst->modelspace(), {0, 0, 0}, {1, 0, 0});
    auto second = dxf::add_line(dst->modelspace(), {0, 0, 0}, {1, 0, 0});
    // All three pairs share one source handle. The second must not overwrite the first, and the
    // pair without a copy must neither add an entry nor crash.
    const HandleMapping map = build_handle_map({{a, first}, {a, second}, {a, nullptr}});
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(a->handle()), first->handle());
}

TEST(Remap, MapsReferencesAndNullsThoseNotCopied) {
    const HandleMapping map{{"1A", "2B"}};
    // The key is 1A, so " 1a " is found only after trimming and changing to upper case, and
    // becomes 2B. FF has no entry and becomes 0, while the empty value and the 0 already point at
    // nothing and stay as they are.
    const dxf::Tags tags{{1000, "1a"}, {1005, " 1a "}, {1005, "FF"}, {1005, ""}, {1005, "0"}, {1040, "1.5"}};
    const dxf::Tags out = remap(tags, map);
    EXPECT_EQ(out[0].value, "1a") << "only 1005 holds a handle";
    EXPECT_EQ(out[1].value, "2B");
    EXPECT_EQ(out[2].value, "0");
    EXPECT_EQ(out[3].value, "");
    EXPECT_EQ(out[4].value, "0");
    EXPECT_EQ(out[5].value, "1.5");
}

TEST(XData, CopiesEveryPairWithReferencesToCopiesAndRegistersEveryAppid) {
    auto src = dxf::new_document(dxf::R2010);
    src->appids().add("UNUSED_APP");
    src->appids().add("MYAPP");
    auto& msp = src->modelspace();
    auto target_line = dxf::add_line(msp, {0, 0, 0}, {1, 0, 0});
    auto not_copied = src->new_entity("MULTILEADER");
    // This type is not copied, so the reference to it below has no target in the new drawing.
    msp.add_entity(not_copied);
    auto pointing = dxf::add_line(msp, {0, 0, 0}, {2, 0, 0});
    pointing->set_xdata("MYAPP", {{1005, target_line->handle()}, {1005, not_copied->handle()}, {1005, ""}});
    src->layers().add("L1")->set_xdata("MYAPP", {{1000, "row data"}});

    auto dst = target_for(*src, dxf::R2010);
    TrackingImporter copier(*src, *dst);
    copier.import_table_rows("LAYER", {"L1"});
    for (const auto& e : msp) copier.import_entity(*e);
    // Has to come before the extended data, which needs the finished pairs to find both the copies
    // and the handles they refer to.
    copier.finalize();
    const XDataCopy result = copy_all_xdata(copier, *src, *dst);

    // The two are the pointing line and the layer row; the layer shows that table rows are covered
    // as well as entities.
    EXPECT_EQ(result.copied, 2);
    EXPECT_EQ(result.failed, 0);
    EXPECT_TRUE(dst->appids().has("UNUSED_APP"));
    const auto& copies = dst->modelspace().space().entities();
    // The MULTILEADER was skipped, so the second copy is the pointing line, the third entity of
    // the source.
    ASSERT_EQ(copies.size(), 2u);
    const dxf::Tags& tags = copies[1]->get_xdata("MYAPP");
    EXPECT_EQ(tags[0].value, copies[0]->handle());
    EXPECT_EQ(tags[1].value, "0");
    EXPECT_EQ(tags[2].value, "");
    EXPECT_EQ(dst->layers().get("L1")->get_xdata("MYAPP")[0].value, "row data");
}

TEST(XData, AnR12ViewportCopyGetsNoAcadData) {
    auto src = dxf::new_document(dxf::R2010);
    auto vp = dxf::add_viewport(src->layouts().get("Layout1")->space(), {100, 100, 0}, {50, 50}, {0, 0, 0}, 10);
    vp->set_xdata("ACAD", {{1000, "MVIEW"}});
    vp->set_xdata("OTHER", {{1000, "kept"}});
    for (dxf::DxfVersion v : {dxf::R12, dxf::R2010}) {
        auto dst = target_for(*src, v);
        auto copy = dxf::add_viewport(dst->layouts().active_layout()->space(), {100, 100, 0}, {50, 50}, {0, 0, 0}, 10);
        // Clears whatever the new viewport was created with, so that ACAD data found afterwards
        // can come from copy_xdata alone.
        copy->discard_xdata("ACAD");
        // Leaving out the ACAD data for R12 is intended and does not count as a failure, so the
        // result is true for both versions.
        EXPECT_TRUE(copy_xdata(*vp, *copy, *dst, {}));
        EXPECT_EQ(copy->has_xdata("ACAD"), v != dxf::R12) << dxf::version_release(v);
        EXPECT_TRUE(copy->has_xdata("OTHER"));
    }
}

TEST(SubEntities, AttribsPairInOrderAndSeqendsAlways) {
    auto src = dxf::new_document(dxf::R2010);
    src->blocks().new_block("B");
    auto insert = dxf::add_blockref(src->modelspace(), "B", {0, 0, 0});
    dxf::add_attrib(*insert, "A", "1", {0, 0, 0});
    dxf::add_attrib(*insert, "B", "2", {0, 1, 0});
    auto dst = target_for(*src, dxf::R2010);
    TrackingImporter copier(*src, *dst);
    auto copy = copier.import_entity(*insert);
    ASSERT_TRUE(copy);
    const ObjectPairs pairs = sub_entity_pairs(*insert, *copy);
    // Two attributes plus the closing SEQEND, which is held apart from the sub-entities and comes
    // last.
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0].first, insert->sub_entities()[0]);
    EXPECT_EQ(pairs[1].second, copy->sub_entities()[1]);
    EXPECT_EQ(pairs[2].first, insert->seqend());
    // A LINE has no sub-entities, so there is nothing to pair even though the other side has some.
    EXPECT_TRUE(sub_entity_pairs(*dxf::add_line(src->modelspace(), {}, {1, 0, 0}), *copy).empty());
}
