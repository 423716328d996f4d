// Extended data across the R12 downgrade: carried onto replacements, and
// references rewritten through the handle map of the replaced entities.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "modules/io/version_save/xdata_carry.h"

namespace pelmio {
namespace {

using dxf::Tag;
using dxf::Tags;

// The old line carries three applications and the replacements differ on purpose: `one` starts
// bare, `two` already owns "SECOND". The same call thus covers plain appending as well as
// overwriting.
TEST(CarryXdata, EveryApplicationButTheTypeSpecificOneGoesToEachReplacement) {
    auto doc = dxf::new_document(dxf::R12, dxf::DocumentSetup::Minimal);
    dxf::BlockLayout& msp = doc->modelspace();
    const auto old = dxf::add_line(msp, {0, 0, 0}, {1, 0, 0});
    old->set_xdata("FIRST", {Tag(1000, "a")});
    old->set_xdata("ACAD", {Tag(1000, "DSTYLE")});
    old->set_xdata("SECOND", {Tag(1005, "1F"), Tag(1040, "2.5")});
    const auto one = dxf::add_point(msp, {0, 0, 0});
    const auto two = dxf::add_point(msp, {1, 0, 0});
    // Set before the carry so that overwriting shows: the tags must become those of the old line,
    // while "SECOND" stays ahead of the newly added "FIRST".
    two->set_xdata("SECOND", {Tag(1000, "replaced")});

    carry_xdata_to_replacements(*old, {one, two});

    EXPECT_EQ(one->xdata_apps(), (std::vector<std::string>{"FIRST", "SECOND"}));
    EXPECT_EQ(two->xdata_apps(), (std::vector<std::string>{"SECOND", "FIRST"})) << "its own application keeps its place";
    for (const auto& e : {one, two}) {
        EXPECT_EQ(e->get_xdata("FIRST"), (Tags{Tag(1000, "a")}));
        EXPECT_EQ(e->get_xdata("SECOND"), (Tags{Tag(1005, "1F"), Tag(1040, "2.5")}));
    }
    EXPECT_TRUE(old->has_xdata("ACAD")) << "the old entity keeps its data";
}

TEST(RemapXdata, ReferencesInTheMapFollowAndOthersStay) {
    auto doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal);
    dxf::BlockLayout& msp = doc->modelspace();
    const auto line = dxf::add_line(msp, {0, 0, 0}, {1, 0, 0});
    // Each tag is one case: text under code 1000 stays even though it reads like a mapped handle,
    // " 1a " matches the key "1A" despite blanks and lower case, "2B" has no entry, and "0" and
    // the empty string stay as they are.
    line->set_xdata("APP", {Tag(1000, "1A"), Tag(1005, " 1a "), Tag(1005, "2B"), Tag(1005, "0"), Tag(1005, "")});
    line->set_xdata("UNTOUCHED", {Tag(1005, "2B")});
    const auto layer = doc->layers().get("0");
    layer->set_xdata("APP", {Tag(1005, "3c")});
    // A target of "0" is written like any other, so the layer's "3c" ends as "0" and its tag is
    // kept.
    const HandleRemap map = {{"1A", "99"}, {"3C", "0"}};

    // One reference on the line and one on the layer make 2, so layer table entries are visited as
    // well as entities in modelspace.
    EXPECT_EQ(remap_xdata_handles(*doc, map), 2);

    EXPECT_EQ(line->get_xdata("APP"), (Tags{Tag(1000, "1A"), Tag(1005, "99"), Tag(1005, "2B"), Tag(1005, "0"), Tag(1005, "")}));
    EXPECT_EQ(line->get_xdata("UNTOUCHED"), (Tags{Tag(1005, "2B")}));
    EXPECT_EQ(layer->get_xdata("APP"), (Tags{Tag(1005, "0")}));
    EXPECT_EQ(remap_xdata_handles(*doc, {}), 0);
}

} // namespace
} // namespace pelmio
