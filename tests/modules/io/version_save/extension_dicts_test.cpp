/*
 * Checks what happens to extension dictionaries when entities are copied into a drawing of another
 * version. The entities go through a tracking importer first, and the dictionaries follow in a
 * second pass that relies on the importer's record of which source object became which copy.
 * Records must then point at copies, and whatever cannot be carried is counted under a label that
 * gives the reason.
 */
#include <gtest/gtest.h>

#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "dxf/named/dictionaries.h"
#include "modules/io/version_save/extension_dicts.h"

using namespace pelmio;

namespace {

struct Copied {
    std::unique_ptr<dxf::Document> doc;
    DropReport counts;
};

/// Copies the model space of `src` into a new drawing of `version` and its
/// extension dictionaries after it.
Copied copy_with_dicts(const dxf::Document& src, dxf::DxfVersion version) {
    Copied out{dxf::new_document(version, dxf::DocumentSetup::Minimal), {}};
    // The order matters: the entities are imported and finalized first, because the dictionary
    // pass attaches clones to existing copies and translates handles through what the importer
    // recorded.
    TrackingImporter copier(src, *out.doc);
    for (const auto& e : src.modelspace()) copier.import_entity(*e);
    copier.finalize();
    out.counts = copy_extension_dicts(copier, src, *out.doc);
    return out;
}

// Gives null when the entity has no extension dictionary, so a test can assert on the result
// before using it.
dxf::DictionaryPtr xdict(const dxf::Entity& e) { return std::dynamic_pointer_cast<dxf::Dictionary>(e.get_extension_dict()); }

} // namespace

TEST(ExtensionDicts, R12CountsOncePerObjectAndLeavesTheDrawOrderTableAlone) {
    auto src = dxf::new_document(dxf::R2010);
    auto with_record = dxf::add_line(src->modelspace(), {0, 0, 0}, {1, 0, 0});
    auto d = std::dynamic_pointer_cast<dxf::Dictionary>(with_record->new_extension_dict());
    dxf::add_xrecord(*d, "A");
    dxf::add_xrecord(*d, "B");
    auto only_sortents = dxf::add_line(src->modelspace(), {0, 0, 0}, {2, 0, 0});
    // This line's dictionary holds nothing but a draw order table, which is not a loss to report,
    // since that table is left out in any version.
    dxf::add_xrecord(*std::dynamic_pointer_cast<dxf::Dictionary>(only_sortents->new_extension_dict()), "ACAD_SORTENTS");

    const Copied r12 = copy_with_dicts(*src, dxf::R12);
    // The first line loses two records but counts once, because the label counts objects that had
    // a dictionary and not the entries in it. The second line adds nothing.
    EXPECT_EQ(r12.counts.items, (std::vector<std::pair<std::string, int>>{{DROP_XDICT_R12, 1}}));

    const Copied r2010 = copy_with_dicts(*src, dxf::R2010);
    EXPECT_TRUE(r2010.counts.empty());
    const auto& copies = r2010.doc->modelspace().space().entities();
    ASSERT_EQ(copies.size(), 2u);
    ASSERT_TRUE(xdict(*copies[0]));
    EXPECT_EQ(xdict(*copies[0])->size(), 2u);
    EXPECT_FALSE(copies[1]->has_extension_dict()) << "a dictionary of only the draw-order table is not carried";
}

TEST(ExtensionDicts, RecordsPointAtCopiesAtEachOtherAndAtNothingOutsideTheCopy) {
    auto src = dxf::new_document(dxf::R2010);
    auto a = dxf::add_line(src->modelspace(), {0, 0, 0}, {1, 0, 0});
    auto b = dxf::add_line(src->modelspace(), {0, 0, 0}, {2, 0, 0});
    auto outside = src->new_entity("MULTILEADER");
    // The MULTILEADER is not copied by the importer, so a handle to it has no counterpart in the
    // target.
    src->modelspace().add_entity(outside);
    auto d = std::dynamic_pointer_cast<dxf::Dictionary>(a->new_extension_dict());
    auto r1 = dxf::add_xrecord(*d, "R1");
    auto r2 = dxf::add_xrecord(*d, "R2");
    // One tag for each case: plain text, a handle to a copied entity, a handle to a sibling
    // record, a handle to something not copied, and a null handle.
    r1->set_data({{1, "text"}, {330, b->handle()}, {340, r2->handle()}, {1005, outside->handle()}, {360, "0"}});
    // The two records refer to each other, so whichever is cloned first points at one that has no
    // clone yet. The handles can be settled only once both exist.
    r2->set_data({{340, r1->handle()}});

    const Copied c = copy_with_dicts(*src, dxf::R2018);
    // Only the handle to the MULTILEADER counts. The tag that was already 0 in the source lost
    // nothing.
    EXPECT_EQ(c.counts.of(DROP_XDICT_OUTSIDE), 1);
    const auto& copies = c.doc->modelspace().space().entities();
    auto cd = xdict(*copies[0]);
    ASSERT_TRUE(cd);
    auto c1 = std::dynamic_pointer_cast<dxf::XRecord>(cd->get_object("R1"));
    auto c2 = std::dynamic_pointer_cast<dxf::XRecord>(cd->get_object("R2"));
    ASSERT_TRUE(c1 && c2);
    EXPECT_EQ(c1->data()[0].value, "text");
    EXPECT_EQ(c1->data()[1].value, copies[1]->handle());
    EXPECT_EQ(c1->data()[2].value, c2->handle());
    // A handle without a counterpart becomes 0. Left as it was, it could name an unrelated object
    // in the target.
    EXPECT_EQ(c1->data()[3].value, "0");
    EXPECT_EQ(c1->data()[4].value, "0");
    EXPECT_EQ(c2->data()[0].value, c1->handle());
}

TEST(ExtensionDicts, A65DeepChainClonesDepth64AndCountsTheObjectBelow) {
    auto src = dxf::new_document(dxf::R2010);
    auto e = dxf::add_line(src->modelspace(), {0, 0, 0}, {1, 0, 0});
    auto parent = std::dynamic_pointer_cast<dxf::Dictionary>(e->new_extension_dict());
    // depth 0 is the first entry; depths 0..64 are dictionaries, 65 a record
    for (int depth = 0; depth <= XDICT_MAX_DEPTH; ++depth) parent = dxf::add_dict(*parent, "D", true);
    dxf::add_xrecord(*parent, "TOO_DEEP");

    const Copied c = copy_with_dicts(*src, dxf::R2010);
    EXPECT_EQ(c.counts.items, (std::vector<std::pair<std::string, int>>{{DROP_XDICT_BROKEN, 1}}));
    auto walk = xdict(*c.doc->modelspace()[0]);
    // Starts at -1 because the extension dictionary itself has no depth. The first step down to a
    // "D" entry makes it 0.
    int depth = -1;
    while (walk && walk->has("D")) {
        walk = std::dynamic_pointer_cast<dxf::Dictionary>(walk->get_object("D"));
        ++depth;
    }
    EXPECT_EQ(depth, XDICT_MAX_DEPTH);
    ASSERT_TRUE(walk);
    // The deepest dictionary is cloned but stays empty, since the record below it was counted and
    // not copied.
    EXPECT_EQ(walk->size(), 0u);
}

TEST(ExtensionDicts, OtherTypesDanglingEntriesAndKeysTheCopyHasAreLeftOut) {
    auto src = dxf::new_document(dxf::R2010);
    auto e = dxf::add_line(src->modelspace(), {0, 0, 0}, {1, 0, 0});
    auto d = std::dynamic_pointer_cast<dxf::Dictionary>(e->new_extension_dict());
    auto placeholder = std::make_shared<dxf::DxfObject>(dxf::placeholder_schema());
    placeholder->set_doc(src.get());
    dxf::add_object(*d, "OTHER", placeholder);
    // No object has this handle, so the entry leads nowhere and must be counted as broken instead
    // of stopping the copy.
    d->set_entry("DANGLING", "FFFFF");
    dxf::add_xrecord(*d, "KEPT")->set_data({{1, "source"}});

    auto dst = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal);
    TrackingImporter copier(*src, *dst);
    auto copy = copier.import_entity(*e);
    // The copy gets a dictionary of its own before the pass runs, so the source's entries have to
    // be merged into it.
    auto target_dict = std::dynamic_pointer_cast<dxf::Dictionary>(copy->new_extension_dict());
    dxf::add_xrecord(*target_dict, "KEPT")->set_data({{1, "target"}});
    copier.finalize();
    const DropReport counts = copy_extension_dicts(copier, *src, *dst);

    // The label ends with the type name and a closing bracket, so each unsupported type is counted
    // on its own line of the report.
    EXPECT_EQ(counts.of(std::string(DROP_XDICT_UNSUPPORTED) + "ACDBPLACEHOLDER）"), 1);
    EXPECT_EQ(counts.of(DROP_XDICT_BROKEN), 1);
    auto kept = std::dynamic_pointer_cast<dxf::XRecord>(target_dict->get_object("KEPT"));
    ASSERT_TRUE(kept);
    // On an equal key the target's record wins, and the source's data does not overwrite it.
    EXPECT_EQ(kept->data()[0].value, "target");
    EXPECT_FALSE(target_dict->has("OTHER"));
    // The map is keyed by source handle. The dictionary must be in it even though the target one
    // existed beforehand, or extended data that refers to it could not be translated.
    EXPECT_TRUE(copier.imported_objects().count(d->handle())) << "the clone is recorded for the extended data copy";
}
