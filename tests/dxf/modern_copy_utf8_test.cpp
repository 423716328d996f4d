// An R2007 or later file is UTF-8: what we write in those versions holds
// nothing else, even when the drawing was read from bytes that were not UTF-8.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dxf/document/doc_compare.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/io/codec.h"
#include "dxf/errors.h"
#include "test_files.h"

using namespace pelmio::dxf;
namespace fs = std::filesystem;

namespace {

using test::fixture_path;

std::vector<std::string> texts(const Document& doc) {
    std::vector<std::string> out;
    for (const EntityPtr& e : doc.modelspace()) {
        if (e->dxftype() == "TEXT") out.push_back(std::get<std::string>(*e->get("text")));
    }
    return out;
}

// The texts of text_not_utf8_r2013.dxf as a user sees them: the bytes that
// are not UTF-8 read through the file's code page (cp1252).
const std::vector<std::string> EXPECTED_TEXTS = {
    "Café",
    "日本è",           // the last character was cut: its lead byte is left
    "Aí§¦B",           // a lone surrogate from a damaged DWG
    "\U0001F600 ok",   // a surrogate pair written unit by unit
    "x\u0081y",        // 81 is not in cp1252: its Latin-1 character
};

} // namespace

TEST(ModernCopy, TextThatIsNotUtf8IsReadThroughTheCodePageAndWrittenAsUtf8) {
    const fs::path file = fixture_path("text_not_utf8_r2013.dxf");
    EXPECT_THROW(read_file(file), DxfDecodeError);
    RecoverResult recovered = recover(file);
    auto read = read_file(file, std::nullopt, DecodeErrors::Fallback);
    for (Document* doc : {recovered.doc.get(), read.get()}) {
        EXPECT_EQ(texts(*doc), EXPECTED_TEXTS);
        // a name and the references to it read alike
        EXPECT_TRUE(doc->layers().has("Straße"));
        EXPECT_EQ(doc->modelspace()[0]->layer(), "Straße");

        const std::string bytes = write_string(*doc);
        EXPECT_NO_THROW(decode(bytes, "utf-8", DecodeErrors::Strict));
        std::unique_ptr<Document> again;
        ASSERT_NO_THROW(again = read_bytes(bytes));
        EXPECT_EQ(texts(*again), EXPECTED_TEXTS);
        EXPECT_EQ(compare_documents(*doc, *again), std::vector<std::string>{});
    }
}

TEST(ModernCopy, PreservedBytesGoOutAsCharactersFromR2007OnAndAsThemselvesBefore) {
    struct Case { DxfVersion version; std::string expected; };
    for (const Case& c : {Case{R2018, "A\xC3\xA9Z"}, Case{R2007, "A\xC3\xA9Z"}, Case{R2000, "A\xE9Z"}}) {
        SCOPED_TRACE(version_code(c.version));
        // a text imported from a code-page drawing with a byte that did not decode
        auto doc = new_document(c.version);
        EntityPtr text = doc->new_entity("TEXT");
        std::string value = "A";
        append_utf8(value, 0xDC00 + 0xE9);
        value += "Z";
        text->set("text", value);
        doc->modelspace().add_entity(text);
        const std::string bytes = write_string(*doc);
        EXPECT_NE(bytes.find("\r\n" + c.expected + "\r\n"), std::string::npos);
        if (c.version >= R2007) {
            EXPECT_NO_THROW(read_bytes(bytes));
        }
    }
}
