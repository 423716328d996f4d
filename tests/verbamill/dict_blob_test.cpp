/*
 * Compares the glossary built into the program with the JSON document it is generated from, then
 * checks what the loaded glossary contains. The first test goes from the outside in: hash of the
 * document, base64, zlib, equal bytes, and finally version and entry count. An edit to the JSON
 * fails there until the blob is generated again, and an edit to the entries usually needs new
 * totals in the second test too.
 */
#include "verbamill/dict_blob.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include "tests/test_paths.h"
#include "verbamill/glossary.h"

namespace pelmio::verbamill {
namespace dict_blob_test {

// Binary mode keeps the line ends as they are on disk, since the hash is taken over exact bytes.
// If the file cannot be opened the result is an empty string, which the caller asserts against.
std::string source_json() {
    std::ifstream in(std::string(PELMIO_TEST_DATA_DIR) + "/../../assets/verbamill/glossary.json", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(DictBlob, IsTheSourceDocumentAsGenerated) {
    // Run scripts/gen-verbamill-blob.py after changing assets/verbamill/glossary.json.
    const std::string json = source_json();
    ASSERT_FALSE(json.empty());
    EXPECT_EQ(QCryptographicHash::hash(QByteArray::fromStdString(json), QCryptographicHash::Sha256).toHex().toStdString(),
              SHA256);
    // With this option a character outside the base64 alphabet makes decoding fail; by default Qt
    // would skip it.
    const auto compressed = QByteArray::fromBase64Encoding(QByteArray(DICT_BLOB), QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_TRUE(compressed);
    // The buffer is as long as the source document. A blob that expands to more makes uncompress
    // fail, and one that expands to less is cut to `size` below and then differs from `json`.
    std::string inflated(json.size(), '\0');
    uLongf size = static_cast<uLongf>(inflated.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size,
                         reinterpret_cast<const Bytef*>(compressed.decoded.constData()), static_cast<uLong>(compressed.decoded.size())),
              Z_OK);
    inflated.resize(size);
    EXPECT_EQ(inflated, json);
    const nlohmann::json doc = nlohmann::json::parse(json);
    EXPECT_EQ(doc["version"], SOURCE_VERSION);
    EXPECT_EQ(static_cast<int>(doc["entries"].size()), ENTRY_COUNT);
}

TEST(DictBlob, HoldsTheShippedGlossary) {
    const Glossary glossary = Glossary::load();
    EXPECT_EQ(glossary.version(), "1.3.0");
    EXPECT_EQ(glossary.review_status(), "参考訳・未監修（2026-07-11）");
    EXPECT_EQ(glossary.languages(), (std::vector<std::string>{"en", "vi"}));
    // Asserted, not just expected, because front() and back() below need a list that is not empty.
    ASSERT_EQ(glossary.size(), 298u);
    std::map<std::string, int> categories;
    int with_vi = 0, unlocked = 0, notes = 0;
    for (const GlossaryEntry* e : glossary.entries()) {
        ++categories[e->category];
        // Adds one for each entry with Vietnamese wording. It is a count because only 275 of the
        // 298 entries have one, whereas English is required of each entry in this loop.
        with_vi += !e->value("vi").empty();
        unlocked += !e->lock;
        notes += !e->note.empty();
        EXPECT_FALSE(e->value("en").empty()) << e->ja;
    }
    // The four categories add up to the full 298, so a new entry changes one of these numbers as
    // well as the size.
    EXPECT_EQ(categories, (std::map<std::string, int>{{"drawing", 158}, {"general", 126}, {"safety_plan", 8}, {"safety_education", 6}}));
    EXPECT_EQ(with_vi, 275);
    EXPECT_EQ(unlocked, 41);
    EXPECT_EQ(notes, 18);
    EXPECT_EQ(glossary.entries().front()->ja, "工事概要説明");
    EXPECT_EQ(glossary.entries().back()->ja, "中さん");
    // The plain document file reads the same.
    const Glossary file = Glossary::load(std::string(PELMIO_TEST_DATA_DIR) + "/../../assets/verbamill/glossary.json");
    EXPECT_EQ(file.size(), glossary.size());
    // A path that cannot be read raises an error and does not fall back to the built-in glossary.
    EXPECT_THROW(Glossary::load(std::string(PELMIO_TEST_DATA_DIR) + "/no-such-glossary.json"), std::runtime_error);
}

} // namespace dict_blob_test
} // namespace pelmio::verbamill
