// The R12 downgrade over every drawing of the corpus: each is copied into a
// new R12 drawing, downgraded, written and read back. Nothing but what the
// downgrade counted may be missing from the file.
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "modules/io/version_save/r12_downgrade.h"
#include "tests/dxf/corpus_files.h"
#include "tests/interop/corpus_copy.h"

namespace pelmio {
namespace {

using TypeTally = std::map<std::string, int>;

/// Entities per type over every block record: spaces, blocks and dimension pictures.
void tally(const dxf::Document& doc, TypeTally& r12, TypeTally& other) {
    for (const dxf::BlockLayoutPtr& block : doc.blocks())
        for (const dxf::EntityPtr& e : *block) ++(dxf::is_r12_entity_type(e->dxftype()) ? r12 : other)[e->dxftype()];
}

TEST(R12DowngradeCorpus, WrittenFilesHoldEverythingButWhatWasCounted) {
    PELMIO_REQUIRE_CORPUS();
    int downgraded = 0;
    for (const auto& file : dxf::test::corpus_dxf_files()) {
        SCOPED_TRACE(file.filename().string());
        auto source = dxf::test::read_corpus_drawing(file);
        if (!source) continue;
        bool complete = true;
        auto copy = dxf::test::copy_as(*source, dxf::R12, complete);

        const TypeCounts counts = downgrade_r12_entities(*copy);

        TypeTally kept, left;
        tally(*copy, kept, left);
        TypeTally counted(counts.items.begin(), counts.items.end());
        EXPECT_EQ(left, counted) << "every entity R12 lacks is counted, and only those";

        auto read = dxf::read_bytes(dxf::write_string(*copy));
        ASSERT_TRUE(read);
        TypeTally read_back, unexpected;
        tally(*read, read_back, unexpected);
        EXPECT_TRUE(unexpected.empty());
        EXPECT_EQ(read_back, kept) << "the file holds every R12 entity of the copy";
        ++downgraded;
    }
    EXPECT_GT(downgraded, 50);
}

} // namespace
} // namespace pelmio
