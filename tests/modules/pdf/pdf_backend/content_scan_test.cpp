// The q … Q count that refuses deep nests before the engine runs them:
// what looks like q inside strings, comments, names and inline image data
// does not count, and a stream given in pieces counts as one.
#include <gtest/gtest.h>

#include <string>

#include "modules/pdf/pdf_backend/content_scan.h"

using pelmio::pdf_backend::NestingCounter;

namespace {

// Feeds the content in pieces of the given size, 0 meaning all at once. The closing restart_stream
// ends the stream before the result is read.
int deepest(const std::string& content, std::size_t piece = 0) {
    NestingCounter c;
    c.restart_stream();
    const auto* data = reinterpret_cast<const unsigned char*>(content.data());
    if (piece == 0) piece = content.size();
    for (std::size_t at = 0; at < content.size(); at += piece) c.feed(data + at, std::min(piece, content.size() - at));
    c.restart_stream();
    return c.deepest();
}

} // namespace

TEST(PdfContentScan, CountsOnlyTheOperatorsQ) {
    // A surplus Q must not take the depth below zero: Q Q q q Q gives 2, where a plain running sum
    // would peak at 0.
    struct Case {
        const char* what;
        std::string content;
        int deepest;
    };
    const Case cases[] = {
        {"plain nest", "q q q 1 0 0 1 0 0 cm Q Q Q", 3},
        {"after one another", "q Q q Q q Q", 1},
        {"no space before a delimiter", "q[1 2]0 d q/GS0 gs Q Q", 2},
        {"in a string, escapes and nested brackets", "q (q q \\) (q) q) Tj Q", 1},
        {"in a hex string and a dictionary", "q <71717171> Tj /OC <</q 1>> BDC EMC Q", 1},
        {"in a comment", "q % q q q q\nQ", 1},
        {"a name", "q /q Do Q", 1},
        {"inline image data", "q BI /W 4 /H 1 /BPC 8 /CS /G ID q q q q EI Q", 1},
        {"a Q too many", "Q Q q q Q", 2},
        {"a word that starts with q", "qq q Q", 1},
        {"words and names that begin like an operator", "IDq /ID qQ q QQ IDI q Q", 2},
        {"inline data ends only at EI between white space", "q BI ID q EIq q EI q Q Q", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(deepest(c.content), c.deepest) << c.what;
        // One byte at a time splits each longer token, escape and EI, so the result holds only if
        // the counter carries its state from feed to feed.
        EXPECT_EQ(deepest(c.content, 1), c.deepest) << c.what << " byte by byte";
    }
}

TEST(PdfContentScan, AFormRunsInsideItsCallerButCannotPopIt) {
    NestingCounter c;
    c.restart_stream();
    const std::string page = "q q /Fm0 Do";
    c.feed(reinterpret_cast<const unsigned char*>(page.data()), page.size());
    // Keeps the two levels the page left open and makes them the floor for the form. The form's
    // three Q therefore pop nothing, and q q brings the depth to 2 + 2 = 4; were the caller's
    // levels popped, it would be 2.
    c.restart_stream();
    const std::string form = "Q Q Q q q";
    c.feed(reinterpret_cast<const unsigned char*>(form.data()), form.size());
    c.restart_stream();
    EXPECT_EQ(c.deepest(), 4);
}
