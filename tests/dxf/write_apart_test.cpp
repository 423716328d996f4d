// The entities of a large layout are written in pieces whose text is made
// on several threads. Whatever the drawing holds (sub-entities, entities an
// old version leaves out, text its code page lacks), the file must be the
// one written one entity at a time.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "tests/corpus_dir.h"
#include "tests/dxf/corpus_files.h"
#include "tests/dxf/scoped_size.h"

using namespace pelmio::dxf;

namespace {

/// Sets the piece size for the span of a test and restores it after.
using EntitiesPiece = test::ScopedSize<set_entities_piece>;

std::string written_in_pieces(const Document& doc, std::size_t piece, const WriteOptions& options = {}) {
    const EntitiesPiece set(piece);
    return write_string(doc, options);
}

/// An R12 drawing in cp1252 of lines, texts with characters the code page
/// lacks, and polylines with their vertices and SEQEND.
std::string mixed_r12_drawing(int count) {
    std::string dxf = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n9\n$DWGCODEPAGE\n3\nANSI_1252\n0\nENDSEC\n"
                      "0\nSECTION\n2\nENTITIES\n";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 3) {
        case 0: dxf += "0\nLINE\n8\nL" + n + "\n10\n" + n + ".5\n20\n1\n30\n0\n11\n2\n21\n" + n + "\n31\n0\n"; break;
        case 1: dxf += "0\nTEXT\n8\n0\n10\n1\n20\n2\n30\n0\n40\n2.5\n1\nA\\U+58C1" + n + "\n"; break;
        default:
            dxf += "0\nPOLYLINE\n8\n0\n66\n1\n10\n0\n20\n0\n30\n0\n";
            for (int v = 0; v < 3; ++v) dxf += "0\nVERTEX\n8\n0\n10\n" + std::to_string(v) + "\n20\n" + n + "\n30\n0\n";
            dxf += "0\nSEQEND\n8\n0\n";
        }
    }
    return dxf + "0\nENDSEC\n0\nEOF\n";
}

} // namespace

TEST(WriteApart, PiecesOfAnySizeWriteTheSameFile) {
    const std::unique_ptr<Document> doc = read_bytes(mixed_r12_drawing(300));
    const std::string one = written_in_pieces(*doc, 0);
    for (const std::size_t piece : {1, 2, 7, 37}) EXPECT_EQ(written_in_pieces(*doc, piece), one) << piece;
    // The same drawing in a code page without the characters, and as UTF-8.
    WriteOptions cp932;
    cp932.encoding = "cp932";
    EXPECT_EQ(written_in_pieces(*doc, 3, cp932), written_in_pieces(*doc, 0, cp932));
}

TEST(WriteApart, CorpusWritesAlikeInPieces) {
    PELMIO_REQUIRE_CORPUS();
    for (const auto& file : test::corpus_dxf_files()) {
        const std::unique_ptr<Document> doc = test::read_corpus_drawing(file);
        if (!doc) continue;
        const std::string one = written_in_pieces(*doc, 0);
        for (const std::size_t piece : {1, 5}) {
            EXPECT_EQ(written_in_pieces(*doc, piece), one) << file.filename() << ", pieces of " << piece;
        }
    }
}
