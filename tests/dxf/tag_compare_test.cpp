/*
 * Checks the comparison of two tag streams, the one read from a drawing and the one written for
 * it, and then uses that comparison to judge the writer. The small tests spell their tags as text,
 * let stream() set them into a frame of sections, and compare the sentences from described() with
 * the expected ones. The corpus test takes real files through reading and writing and sets aside
 * the differences that the loader's repair notes account for.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "corpus_files.h"
#include "dxf/document/tag_compare.h"
#include "dxf/document/writer.h"
#include "dxf/errors.h"
#include "dxf/io/recover.h"
#include "dxf/io/tag_reader.h"
#include "tag_spec.h"
#include "tests/test_paths.h"

using namespace pelmio::dxf;
using pelmio::dxf::test::tags_of;
namespace fs = std::filesystem;

namespace {

/// A stream of one header and the given sections' objects.
Tags stream(std::string_view header, std::string_view entities, std::string_view classes = "") {
    // The three sections come out in the same order for every call, and CLASSES is opened and
    // closed even when nothing is in it. The frame is thus equal on both sides of a comparison,
    // and a reported difference stems from the tags passed in.
    Tags t = tags_of("0 SECTION|2 HEADER");
    for (const Tag& x : tags_of(header)) t.push_back(x);
    for (const Tag& x : tags_of("0 ENDSEC|0 SECTION|2 CLASSES")) t.push_back(x);
    if (!classes.empty()) {
        for (const Tag& x : tags_of(classes)) t.push_back(x);
    }
    for (const Tag& x : tags_of("0 ENDSEC|0 SECTION|2 ENTITIES")) t.push_back(x);
    for (const Tag& x : tags_of(entities)) t.push_back(x);
    for (const Tag& x : tags_of("0 ENDSEC|0 EOF")) t.push_back(x);
    return t;
}

// The order of the arguments gives the words their sense: a tag found only in the first stream is
// dropped, one found only in the second is added. The expected lists also fix the order in which
// differences are reported.
std::vector<std::string> described(const Tags& file, const Tags& written) {
    std::vector<std::string> out;
    for (const TagDifference& d : compare_tag_streams(file, written)) out.push_back(d.describe());
    return out;
}

const char* const HEADER = "9 $ACADVER|1 AC1024|9 $HANDSEED|5 30";
// The first line carries a colour (62) and the second does not; the cases below are edits of these
// two objects, told apart by their handles 2A and 2B.
const char* const LINES = "0 LINE|5 2A|330 1F|100 AcDbEntity|8 0|62 1|100 AcDbLine|10 0.0,0.0,0.0|11 1.0,0.0,0.0|"
                          "0 LINE|5 2B|330 1F|100 AcDbEntity|8 0|100 AcDbLine|10 1.0,0.0,0.0|11 2.0,0.0,0.0";

} // namespace

TEST(TagCompare, ReportsWhatTheCopyAddsDropsChangesAndMoves) {
    struct Case { const char* what; const char* header; const char* entities; std::vector<std::string> expected; };
    const Case cases[] = {
        {"the same", HEADER, LINES, {}},
        {"numbers in another form", "9 $ACADVER|1 AC1024|9 $HANDSEED|5 99",
         "0 LINE|5 2A|330 1F|100 AcDbEntity|8 0|62  1|100 AcDbLine|10 0,0,0|11 1.00,0,0|"
         "0 LINE|5 2B|330 1F|100 AcDbEntity|8 0|100 AcDbLine|10 1,0,0|11 2,0,0",
         {}},
        {"a marker added", HEADER,
         "0 LINE|5 2A|330 1F|100 AcDbEntity|8 0|62 1|100 AcDbRasterImage|100 AcDbLine|10 0.0,0.0,0.0|11 1.0,0.0,0.0|"
         "0 LINE|5 2B|330 1F|100 AcDbEntity|8 0|100 AcDbLine|10 1.0,0.0,0.0|11 2.0,0.0,0.0",
         {"ENTITIES LINE 2A: added 100 'AcDbRasterImage'"}},
        {"a colour dropped and a point changed", HEADER,
         "0 LINE|5 2A|330 1F|100 AcDbEntity|8 0|100 AcDbLine|10 0.0,0.0,0.0|11 1.0,5.0,0.0|"
         "0 LINE|5 2B|330 1F|100 AcDbEntity|8 0|100 AcDbLine|10 1.0,0.0,0.0|11 2.0,0.0,0.0",
         {"ENTITIES LINE 2A: dropped 62 '1'", "ENTITIES LINE 2A: changed 11 (1.0, 0.0, 0.0) -> (1.0, 5.0, 0.0)"}},
        {"a colour moved", HEADER,
         "0 LINE|5 2A|330 1F|100 AcDbEntity|8 0|100 AcDbLine|10 0.0,0.0,0.0|11 1.0,0.0,0.0|62 1|"
         "0 LINE|5 2B|330 1F|100 AcDbEntity|8 0|100 AcDbLine|10 1.0,0.0,0.0|11 2.0,0.0,0.0",
         {"ENTITIES LINE 2A: moved 62 '1'"}},
        {"a line dropped and another added", HEADER,
         "0 LINE|5 2A|330 1F|100 AcDbEntity|8 0|62 1|100 AcDbLine|10 0.0,0.0,0.0|11 1.0,0.0,0.0|"
         "0 LINE|5 2C|330 1F|100 AcDbEntity|8 0|100 AcDbLine|10 1.0,0.0,0.0|11 2.0,0.0,0.0",
         {"ENTITIES LINE 2B: changed 5 '2B' -> '2C'"}},
        {"a line dropped", HEADER, "0 LINE|5 2A|330 1F|100 AcDbEntity|8 0|62 1|100 AcDbLine|10 0.0,0.0,0.0|11 1.0,0.0,0.0",
         {"ENTITIES LINE 2B: object dropped"}},
        {"the lines in the other order", HEADER,
         "0 LINE|5 2B|330 1F|100 AcDbEntity|8 0|100 AcDbLine|10 1.0,0.0,0.0|11 2.0,0.0,0.0|"
         "0 LINE|5 2A|330 1F|100 AcDbEntity|8 0|62 1|100 AcDbLine|10 0.0,0.0,0.0|11 1.0,0.0,0.0",
         {"ENTITIES LINE 2B: object moved to another place in ENTITIES"}},
        {"a header variable dropped", "9 $ACADVER|1 AC1024", LINES, {}},
        {"a header variable changed", "9 $ACADVER|1 AC1027|9 $HANDSEED|5 30", LINES,
         {"HEADER $ACADVER: changed 1 'AC1024' -> 'AC1027'"}},
    };
    const Tags file = stream(HEADER, LINES);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(described(file, stream(c.header, c.entities)), c.expected);
    }
}

TEST(TagCompare, OnlyTheTableOfNormalisationsExcusesADifference) {
    const Tags file = stream("9 $ACADVER|1 AC1024|9 $HANDSEED|5 30", LINES,
                             "0 CLASS|1 WIPEOUT|2 AcDbWipeout|3 WipeOut|90 127|91 3|280 0|281 1");
    // the next free handle and the class's instance count are counted anew; a class may be added
    const Tags written = stream("9 $ACADVER|1 AC1024|9 $HANDSEED|5 40", LINES,
                                "0 CLASS|1 WIPEOUT|2 AcDbWipeout|3 WipeOut|90 127|91 0|280 0|281 1|"
                                "0 CLASS|1 IMAGE|2 AcDbRasterImage|3 ISM|90 127|91 0|280 0|281 1");
    // Three differences are excused at once: the seed going from 30 to 40, the count under 91
    // going from 3 to 0, and the IMAGE class that only the written stream has.
    EXPECT_EQ(described(file, written), std::vector<std::string>{});
    const Tags other_flags = stream("9 $ACADVER|1 AC1024|9 $HANDSEED|5 30", LINES,
                                    "0 CLASS|1 WIPEOUT|2 AcDbWipeout|3 WipeOut|90 0|91 3|280 0|281 1");
    // The count of the same class may change, but its 90 may not, which shows that a normalisation
    // covers single codes and not the whole object. A class has no handle here and is named by its
    // record name instead.
    EXPECT_EQ(described(file, other_flags), std::vector<std::string>{"CLASSES CLASS WIPEOUT: changed 90 '127' -> '0'"});
    for (const TagNormalisation& n : tag_normalisations()) EXPECT_FALSE(n.reason.empty()) << n.section << " " << n.object;
}

TEST(TagCompare, ObjectsWithoutHandlesPairInOrderAndGainTheirHandles) {
    const Tags file = stream("9 $ACADVER|1 AC1009", "0 LINE|8 0|10 0.0,0.0,0.0|11 1.0,0.0,0.0|0 LINE|8 A|10 1.0,0.0,0.0|11 2.0,0.0,0.0");
    const Tags written = stream("9 $ACADVER|1 AC1009|9 $HANDLING|70 1|9 $HANDSEED|5 30",
                                "0 LINE|5 2A|8 0|10 0.0,0.0,0.0|11 1.0,0.0,0.0|0 LINE|5 2B|8 B|10 1.0,0.0,0.0|11 2.0,0.0,0.0");
    // Without handles in the file the lines are paired by position, and the second is called #2,
    // counted from 1, although the copy gave it the handle 2B. The handles gained and the two new
    // header variables go unreported; the layer changed from A to B does not.
    EXPECT_EQ(described(file, written), std::vector<std::string>{"ENTITIES LINE #2: changed 8 'A' -> 'B'"});
}

TEST(TagCompare, EveryCorpusFileIsWrittenWithItsOwnTags) {
    const fs::path dir = fs::path(PELMIO_CORPUS_DIR) / "dxf";
    PELMIO_REQUIRE_CORPUS();
    for (const fs::path& file : test::corpus_dxf_files()) {
        const std::string name = file.filename().string();
        SCOPED_TRACE(name);
        // read as the editor reads it; a file that needs recovery is compared with what recovery read
        const std::string bytes = read_file_bytes(file);
        // With false the call gives null for a file that only recovery can read, which selects the
        // branch below.
        std::unique_ptr<Document> doc = test::read_corpus_drawing(file, false);
        Tags before;
        if (doc) {
            // The tags must come from the same way of reading as the document. Were a recovered
            // drawing compared with the loader's tags, what recovery changed would be charged to
            // the writer.
            before = loader_tags(bytes);
        } else {
            doc = test::read_corpus_drawing(file);
            ASSERT_TRUE(doc);
            before = recover_tags(bytes).tags;
        }
        // the loader's repairs of a damaged file are noted object by object; everything else is the writer's
        for (const TagDifference& d : compare_tag_streams(before, loader_tags(write_string(*doc)))) {
            // ADD_FAILURE notes the difference and goes on, so one run lists the unexplained
            // differences of all files; the ASSERT above, in contrast, ends the whole test.
            if (!named_in_repair_notes(d, doc->load_notes())) ADD_FAILURE() << name << ": " << d.describe();
        }
    }
}
