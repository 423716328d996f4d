// Every corpus drawing that opens, saved in all seven versions and read back
// as the editor reads a file: it opens, its dimensions keep their geometry
// blocks, and its model space holds the source's entities less the report.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <unistd.h>

#include "modules/io/dxf_load/load_dxf.h"
#include "modules/io/version_save/export_version.h"
#include "tests/corpus_dir.h"

using namespace pelmio;
namespace fs = std::filesystem;

namespace {

// Tallies the model space by DXF type name. A type that does not occur has no key at all, so
// callers must test for it before calling at(). Two lines and a circle give {CIRCLE: 1, LINE: 2}.
std::map<std::string, int> model_types(const dxf::Document& doc) {
    std::map<std::string, int> out;
    for (const auto& e : doc.modelspace()) ++out[e->dxftype()];
    return out;
}

/// The DIMENSIONs of the model space whose geometry block is missing or empty.
int dimensions_without_geometry(const dxf::Document& doc) {
    int n = 0;
    for (const auto& e : doc.modelspace()) {
        if (e->dxftype() != "DIMENSION") continue;
        const auto g = e->get("geometry");
        const auto* name = g ? std::get_if<std::string>(&*g) : nullptr;
        // An unset geometry attribute, a value that is not a string and a name without a block
        // record all end as a null block here, so each counts the same as an empty block.
        const auto block = name ? doc.blocks().find(*name) : nullptr;
        if (!block || block->size() == 0) ++n;
    }
    return n;
}

// Turns a failed load into null, so each caller decides what that means: a source drawing that
// cannot be read may be skipped, while a written file that cannot be read fails the test.
std::unique_ptr<dxf::Document> open(const fs::path& path) {
    try {
        return load_dxf(path.string());
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

TEST(CorpusVersions, EveryDrawingSavesInEveryVersionAndReadsBack) {
    PELMIO_REQUIRE_CORPUS();
    // The process id keeps two test runs on one machine from writing into each other's directory.
    const fs::path out_dir = fs::temp_directory_path() / ("pelmio_corpus_versions_" + std::to_string(::getpid()));
    fs::create_directories(out_dir);
    int saved = 0;
    for (const auto& entry : fs::directory_iterator(test::corpus_file("dxf"))) {
        if (entry.path().extension() != ".dxf") continue;
        const std::unique_ptr<dxf::Document> src = open(entry.path());
        if (!src) continue;
        const std::map<std::string, int> before = model_types(*src);
        // Some source drawings may already hold dimensions without a picture. Their number is the
        // baseline, and a save may not raise it.
        const int broken_before = dimensions_without_geometry(*src);
        for (const VersionChoice& c : VERSION_CHOICES) {
            SCOPED_TRACE(entry.path().filename().string() + " as " + c.name);
            const fs::path out = out_dir / (entry.path().stem().string() + "." + c.name + ".dxf");
            VersionExport result;
            // An exception from one version is recorded as a failure and the loop goes on, so the
            // other versions of the same drawing are still tried.
            try {
                result = export_document_as_version(*src, out.string(), c.name);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "not saved: " << e.what();
                continue;
            }
            EXPECT_EQ(result.code, dxf::version_code(c.version));
            const std::unique_ptr<dxf::Document> back = open(out);
            // This has to be an ASSERT, because the lines below dereference the document.
            ASSERT_TRUE(back) << "the written file does not open";
            EXPECT_EQ(back->dxfversion(), c.version);
            EXPECT_LE(dimensions_without_geometry(*back), broken_before);
            ++saved;
            // R12 has passed the checks on opening, version and dimensions by now and is counted
            // in `saved`. Only the comparison by type is skipped.
            if (c.version <= dxf::R12) continue; // R12 replaces types by design
            const std::map<std::string, int> after = model_types(*back);
            for (const auto& [type, n] : before) {
                const int got = after.count(type) ? after.at(type) : 0;
                // Lost images may be reported under their own label instead of the type name, so
                // both counts are added for IMAGE.
                const int dropped = result.dropped.of(type) + (type == "IMAGE" ? result.dropped.of(DROP_IMAGES) : 0);
                EXPECT_LE(got, n) << type;
                // This is a lower bound, not an equality, because the report also counts entities
                // in blocks and paper space. With 3 in the source and 2 reported, anything from 1
                // to 3 passes.
                EXPECT_GE(got, n - dropped) << type << ": lost without being reported";
            }
        }
    }
    // Without this the test would pass when no drawing could be opened.
    EXPECT_GT(saved, 0);
    fs::remove_all(out_dir);
}

TEST(CorpusVersions, NamedDrawingsKeepTheirDimensionsAndReportWhatTheyLose) {
    PELMIO_REQUIRE_CORPUS();
    const fs::path out_dir = fs::temp_directory_path() / ("pelmio_corpus_named_" + std::to_string(::getpid()));
    fs::create_directories(out_dir);
    for (const char* name : {"dimension_in_block.dxf", "hatch_issues.dxf", "image__images.dxf", "VP4.dxf",
                             "acad_table_simple.dxf"}) {
        const fs::path in = test::corpus_file(std::string("dxf/") + name);
        const std::unique_ptr<dxf::Document> src = open(in);
        ASSERT_TRUE(src) << name;
        for (const char* version : {"R2010", "R12"}) {
            SCOPED_TRACE(std::string(name) + " as " + version);
            const fs::path out = out_dir / (std::string(version) + "_" + name);
            const VersionExport result = export_document_as_version(*src, out.string(), version);
            const std::unique_ptr<dxf::Document> back = open(out);
            ASSERT_TRUE(back);
            // These drawings must come out with no bare dimension at all, which is stricter than
            // the baseline used for the whole corpus.
            EXPECT_EQ(dimensions_without_geometry(*back), 0);
            if (std::string(name) == "acad_table_simple.dxf") {
                EXPECT_GE(result.dropped.of("ACAD_TABLE"), 1);
            }
            if (std::string(name) == "image__images.dxf") {
                EXPECT_GE(result.dropped.of(DROP_IMAGES), 1);
            }
        }
    }
    fs::remove_all(out_dir);
}

TEST(CorpusVersions, TypesNewerThanTheVersionAreCountedNotDroppedSilently) {
    PELMIO_REQUIRE_CORPUS();
    const std::unique_ptr<dxf::Document> src = open(test::corpus_file("dxf/uncommon.dxf"));
    ASSERT_TRUE(src);
    const fs::path out = fs::temp_directory_path() / ("pelmio_uncommon_" + std::to_string(::getpid()) + ".dxf");
    // arc-length and large radial dimensions came with R2004/R2007: an R2000 file cannot hold them
    const VersionExport r2000 = export_document_as_version(*src, out.string(), "R2000");
    EXPECT_GE(r2000.dropped.of("ARC_DIMENSION"), 1);
    EXPECT_GE(r2000.dropped.of("LARGE_RADIAL_DIMENSION"), 1);
    const VersionExport r2018 = export_document_as_version(*src, out.string(), "R2018");
    EXPECT_EQ(r2018.dropped.of("ARC_DIMENSION"), 0);
    fs::remove(out);
}
