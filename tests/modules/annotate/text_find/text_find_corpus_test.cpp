// Real drawings: replacing a letter everywhere keeps every format code of
// every text in its order and leaves none of the letter behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/annotate/text_find/text_find.h"
#include "tests/corpus_dir.h"
#include "tests/dxf/corpus_files.h"

using namespace pelmio;
using namespace pelmio::text_find;

namespace {

// Collects the raw spelling of each format code in order, so that comparing two lists catches a
// code that was lost, moved or rewritten.
std::vector<std::string> codes_of(const std::string& raw, std::string_view fmt) {
    std::vector<std::string> codes;
    for (const Token& t : tokenize(raw, fmt))
        if (t.kind == CODE) codes.push_back(raw.substr(t.start, t.end - t.start));
    return codes;
}

} // namespace

TEST(TextFindCorpus, ReplacingKeepsEveryCode) {
    PELMIO_REQUIRE_CORPUS();
    const Query query{"e", false, false};
    // Counts the plans checked, since a run in which each hit was refused would otherwise pass
    // without testing anything.
    int plans = 0;
    for (const char* name : {"mtext_complex_inline_codes.dxf", "caret_encoding.dxf", "multi_insert_with_attribs.dxf",
                             "dimension_in_block.dxf", "text_alignments.dxf"}) {
        SCOPED_TRACE(name);
        auto doc = dxf::test::read_corpus_drawing(test::corpus_file(std::string("dxf/") + name));
        ASSERT_TRUE(doc);
        for (const Hit& hit : scan(doc.get(), query)) {
            auto [p, reason] = plan(hit, query, "#");
            // A refused hit, such as one on a locked layer, has no new string to compare.
            if (!p) continue;
            ++plans;
            EXPECT_EQ(codes_of(p->new_raw, hit.fmt), codes_of(hit.raw, hit.fmt)) << hit.raw;
            // The replacement # holds no e, so a match found here was left over from the old text.
            EXPECT_EQ(count(p->new_raw, hit.fmt, query), 0) << p->new_raw;
            EXPECT_EQ(p->count, hit.count);
        }
    }
    EXPECT_GT(plans, 0);
}
