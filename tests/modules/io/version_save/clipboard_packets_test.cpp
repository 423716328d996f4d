/*
 * Checks how extended data travels with entities through the clipboard. clipboard_metadata takes a
 * packet from an entity, a paste command carries it, and after the command has made its entity
 * paste_metadata writes the data there. Handles inside the data are rewritten on the way, and the
 * number that found no target is returned. PasteMetadataBatchCommand does the same work inside the
 * command history, through an installed service, while the other tests call the functions
 * directly. A paste command must have run before its packet can be applied, because the new
 * handles exist only then.
 */
#include <gtest/gtest.h>

#include "core/history/batch_command.h"
#include "core/history/command_history.h"
#include "core/commands/add_commands.h"
#include "core/commands/entity_commands.h"
#include "dxf/dimensions/dim_factories.h"
#include "dxf/entities/factories.h"
#include "dxf/geometry/copies.h"
#include "modules/io/version_save/clipboard_packets.h"

using namespace pelmio;
using dxf::Vec3;

namespace {

/// Installs the packet service for one test.
struct WithService {
    // The service is set for the whole process. Clearing it in the destructor also covers a test
    // that an ASSERT ends early.
    WithService() { set_clipboard_metadata(clipboard_metadata_service()); }
    ~WithService() { set_clipboard_metadata(nullptr); }
};

/// A recipe command that pastes a line carrying `packet`.
std::shared_ptr<AddEntityDirectCommand> paste_line(dxf::Document& doc, const MetadataPacket& packet) {
    // The command is only prepared here; its entity is there after execute. It holds a plain
    // pointer to the document, which must therefore outlive it.
    auto add = std::make_shared<AddEntityDirectCommand>(&doc, "add_line", RecipeArgs{Vec3{0, 0, 0}, Vec3{1, 0, 0}},
                                                        RecipeKeywords{});
    add->clipboard_metadata = packet;
    return add;
}

} // namespace

TEST(ClipboardPackets, ACutAndPasteInOneDrawingKeepsItsReferences) {
    WithService service;
    auto doc = dxf::new_document(dxf::R2010);
    doc->appids().add("MYAPP");
    auto other = dxf::add_line(doc->modelspace(), {0, 0, 0}, {5, 0, 0});
    auto cut = dxf::add_line(doc->modelspace(), {0, 0, 0}, {1, 0, 0});
    // Code 1005 holds a handle. One points to a line that stays, the other to the cut line itself.
    cut->set_xdata("MYAPP", {{1005, other->handle()}, {1005, cut->handle()}});
    // Taken before the deletion, while the entity still has its data and handle.
    const MetadataPacket packet = clipboard_metadata(*cut);
    doc->modelspace().delete_entity(cut);

    auto batch = std::make_shared<PasteMetadataBatchCommand>(CommandList{paste_line(*doc, packet)}, "Paste", doc.get());
    CommandHistory history;
    history.execute(batch);
    // Nothing is missing although the cut line is gone, since its paste takes its place.
    EXPECT_EQ(batch->missing_references, 0);
    auto pasted = std::static_pointer_cast<AddEntityDirectCommand>(batch->members()[0])->entity;
    const dxf::Tags& tags = pasted->get_xdata("MYAPP");
    EXPECT_EQ(tags[0].value, other->handle());
    EXPECT_EQ(tags[1].value, pasted->handle()) << "a reference to the cut entity follows its copy";

    // redo applies the packet again, to the entity the redo made
    history.undo();
    history.redo();
    // Fetched from the command again, because the entity held from before the undo need not be the
    // one now in the drawing.
    auto again = std::static_pointer_cast<AddEntityDirectCommand>(batch->members()[0])->entity;
    ASSERT_TRUE(again->has_xdata("MYAPP"));
    EXPECT_EQ(again->get_xdata("MYAPP")[1].value, again->handle());
}

TEST(ClipboardPackets, IntoAnotherDrawingReferencesFollowCopiesNamesAndElseBecomeNull) {
    auto src = dxf::new_document(dxf::R2010);
    src->layers().add("壁");
    auto a = dxf::add_line(src->modelspace(), {0, 0, 0}, {1, 0, 0});
    auto b = dxf::add_line(src->modelspace(), {0, 0, 0}, {2, 0, 0});
    auto left_behind = dxf::add_line(src->modelspace(), {0, 0, 0}, {3, 0, 0});
    // One reference for each outcome: a line copied along, a line not copied, and a layer that the
    // target drawing has under the same name.
    a->set_xdata("MYAPP", {{1005, b->handle()}, {1005, left_behind->handle()}, {1005, src->layers().get("壁")->handle()}});
    b->set_xdata("MYAPP", {{1005, a->handle()}});

    auto dst = dxf::new_document(dxf::R2010);
    dst->layers().add("壁");
    auto pa = paste_line(*dst, clipboard_metadata(*a));
    auto pb = paste_line(*dst, clipboard_metadata(*b));
    pa->execute();
    pb->execute();
    // Both commands go into one call after both have run, so that a and b can find each other's
    // copies. The single missing reference is the line left behind.
    EXPECT_EQ(paste_metadata({pa, pb}, src.get(), dst.get()), 1);
    const dxf::Tags& ta = pa->entity->get_xdata("MYAPP");
    EXPECT_EQ(ta[0].value, pb->entity->handle());
    // "0" is the null handle; the tag stays in its place, so the tags after it do not shift.
    EXPECT_EQ(ta[1].value, "0");
    EXPECT_EQ(ta[2].value, dst->layers().get("壁")->handle());
    EXPECT_EQ(pb->entity->get_xdata("MYAPP")[0].value, pa->entity->handle());
    // The test never registered the name in the target drawing, so the paste must have done it.
    EXPECT_TRUE(dst->appids().has("MYAPP"));
}

TEST(ClipboardPackets, AnOffsetMovesWorldPositionsOnlyAndLeavesThePacketAsItWas) {
    auto doc = dxf::new_document(dxf::R2010);
    auto e = dxf::add_line(doc->modelspace(), {0, 0, 0}, {1, 0, 0});
    // The same point stands under three codes, of which only 1011 is a position in the world that
    // moves with the entity.
    e->set_xdata("MYAPP", {{1010, Vec3{1, 2, 0}}, {1011, Vec3{1, 2, 0}}, {1012, Vec3{1, 2, 0}}, {1041, "3"}});
    const MetadataPacket held = clipboard_metadata(*e);
    const MetadataPacket first = translate_clipboard_metadata(held, 10, 20);
    // Starts from held again: (1, 2) moved by (-1, -2) gives (0, 0). Had the first offset stayed
    // in the packet, the result would be (10, 20).
    const MetadataPacket second = translate_clipboard_metadata(held, -1, -2);
    const dxf::Tags& t = first.xdata[0].second;
    EXPECT_EQ(t[0].point, (Vec3{1, 2, 0}));
    EXPECT_EQ(t[1].point, (Vec3{11, 22, 0}));
    EXPECT_EQ(t[2].point, (Vec3{1, 2, 0}));
    EXPECT_EQ(t[3].value, "3");
    EXPECT_EQ(second.xdata[0].second[1].point, (Vec3{0, 0, 0})) << "each paste starts from the copy-time positions";
    EXPECT_EQ(held.xdata[0].second[1].point, (Vec3{1, 2, 0}));
}

TEST(ClipboardPackets, AttributesCarryTheirOwnDataToThePastedAttributes) {
    auto doc = dxf::new_document(dxf::R2010);
    doc->blocks().new_block("B");
    auto insert = dxf::add_blockref(doc->modelspace(), "B", {0, 0, 0});
    dxf::add_attrib(*insert, "A", "1", {0, 0, 0})->set_xdata("MYAPP", {{1000, "first"}});
    dxf::add_attrib(*insert, "B", "2", {0, 1, 0})->set_xdata("MYAPP", {{1000, "second"}});
    const MetadataPacket packet = clipboard_metadata(*insert);
    ASSERT_EQ(packet.children.size(), 2u);
    // Clears the originals after the packet was taken, so data found on the pasted attributes can
    // only come from the packet.
    for (const EntityPtr& a : insert->sub_entities()) a->discard_xdata("MYAPP");

    auto paste = std::make_shared<PasteEntityCopyCommand>(doc.get(), insert, 5.0, 0.0);
    paste->clipboard_metadata = packet;
    paste->execute();
    EXPECT_EQ(paste_metadata({paste}, doc.get(), doc.get()), 0);
    const auto& subs = paste->copied->sub_entities();
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(subs[0]->get_xdata("MYAPP")[0].value, "first");
    EXPECT_EQ(subs[1]->get_xdata("MYAPP")[0].value, "second");
}

TEST(ClipboardPackets, AnotherTypeDropsTheAcadDataAndADimensionKeepsItsAdjustedOverrides) {
    auto doc = dxf::new_document(dxf::R2010);
    auto poly = dxf::add_lwpolyline(doc->modelspace(), {{0, 0}, {1, 0}});
    poly->set_xdata("ACAD", {{1000, "type data"}});
    poly->set_xdata("MYAPP", {{1000, "kept"}});
    // The packet of a polyline goes onto a line. ACAD data belongs to the entity type and is
    // dropped, while application data stays.
    auto as_line = paste_line(*doc, clipboard_metadata(*poly));
    as_line->execute();
    paste_metadata({as_line}, doc.get(), doc.get());
    EXPECT_FALSE(as_line->entity->has_xdata("ACAD"));
    EXPECT_TRUE(as_line->entity->has_xdata("MYAPP"));

    auto dim = dxf::add_linear_dim(doc->modelspace(), {0, 5, 0}, {0, 0, 0}, {10, 0, 0}).dimension();
    // The list named DSTYLE holds the style overrides as pairs: a 1070 code, then its value. The
    // tag "other" stands outside the braces and is not part of it.
    dim->set_xdata("ACAD", {{1000, "DSTYLE"}, {1002, "{"}, {1070, "140"}, {1040, "9"}, {1002, "}"}, {1000, "other"}});
    MetadataPacket packet = clipboard_metadata(*dim);
    auto paste = std::make_shared<PasteEntityCopyCommand>(doc.get(), dim);
    paste->clipboard_metadata = packet;
    paste->execute();
    // Stands for an override adjusted during the paste. The packet still holds 9, so applying it
    // must keep the list already on the copy and take only the remaining ACAD tags.
    paste->copied->set_xdata_list("ACAD", "DSTYLE", {{1070, "140"}, {1040, "2.5"}});
    paste_metadata({paste}, doc.get(), doc.get());
    const auto kept = paste->copied->get_xdata_list("ACAD", "DSTYLE");
    ASSERT_TRUE(kept);
    // The list comes back without its name and braces, so index 1 is the value that follows the
    // code.
    EXPECT_EQ((*kept)[1].value, "2.5");
    const dxf::Tags& acad = paste->copied->get_xdata("ACAD");
    EXPECT_TRUE(std::any_of(acad.begin(), acad.end(), [](const dxf::Tag& t) { return t.value == "other"; }));
}
