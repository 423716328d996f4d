/*
 * Checks sanitize() on a document built in memory and the write rules on the cp932 codec itself.
 * sanitize() removes thickness values of zero and decodes code sequences still standing in entity
 * texts, and a second run must find nothing left to do. The write rules decide how a character
 * missing from the code page is spelled. The named rule is looked up after
 * install_dxf_write_rules() has run, because the test needs it to be found.
 */
#include "dxf/document/entity_types.h"
#include "dxf/entities/types.h"
#include "dxf/io/codec.h"
#include "dxf/io/encode_rules.h"
#include "load_test_support.h"
#include "modules/io/dxf_load/sanitize.h"
#include "modules/io/dxf_load/write_rules.h"

using namespace pelmio;
using namespace pelmio::testing_support;

TEST(Sanitize, DropsZeroThicknessAndDecodesStragglersOnce) {
    auto doc = dxf::new_document(dxf::R2018);
    dxf::BlockLayout& ms = doc->modelspace();
    auto zero = doc->new_entity("LINE");
    zero->set("thickness", 0.0);
    ms.add_entity(zero);
    auto thick = doc->new_entity("LINE");
    thick->set("thickness", 2.0);
    ms.add_entity(thick);
    auto text = doc->new_entity("TEXT");
    text->set("text", std::string("\\U+0041\\u+0042 \\U+00e9"));
    ms.add_entity(text);
    auto mtext = std::static_pointer_cast<dxf::MText>(doc->new_entity("MTEXT"));
    mtext->set_text("\\M+182A0\\P2nd");
    ms.add_entity(mtext);
    auto plain = doc->new_entity("TEXT");
    plain->set("text", std::string("\\U+001F stays"));
    ms.add_entity(plain);
    // A block's text counts too, and the ATTRIBs of an INSERT.
    auto block = doc->blocks().new_block("SYM");
    auto def = doc->new_entity("ATTDEF");
    def->set("text", std::string("\\U+58C1"));
    block->add_entity(def);
    auto insert = doc->new_entity("INSERT");
    insert->set("name", std::string("SYM"));
    auto attrib = doc->new_entity("ATTRIB");
    // The sequence takes four digits here: 0031 becomes 1 and the F behind it stays as text,
    // giving 1F.
    attrib->set("text", std::string("\\U+0031F"));
    insert->add_sub_entity(attrib);
    ms.add_entity(insert);

    const SanitizeCounts first = sanitize(*doc);
    EXPECT_EQ(first.thickness0, 1u);
    // This counts texts, not sequences: the TEXT holds two and the MTEXT, ATTDEF and ATTRIB one
    // each, so five sequences give 4.
    EXPECT_EQ(first.decoded, 4u);
    EXPECT_FALSE(zero->has("thickness"));
    EXPECT_EQ(std::get<double>(thick->get("thickness").value()), 2.0);
    EXPECT_EQ(std::get<std::string>(text->get("text").value()), "A\\u+0042 é");
    EXPECT_EQ(mtext->text(), "あ\\P2nd");
    EXPECT_EQ(std::get<std::string>(plain->get("text").value()), "\\U+001F stays");
    EXPECT_EQ(std::get<std::string>(def->get("text").value()), "壁");
    EXPECT_EQ(std::get<std::string>(attrib->get("text").value()), "1F");

    const SanitizeCounts second = sanitize(*doc);
    EXPECT_EQ(second.thickness0, 0u);
    EXPECT_EQ(second.decoded, 0u);
}

TEST(WriteRules, StandardReplacementAndNamedRule) {
    install_dxf_write_rules();
    const auto uesc = dxf::find_encode_rule(DXF_UESC_RULE);
    ASSERT_TRUE(uesc);
    dxf::Codec cp932("cp932");
    struct Case { std::string text; const char* by_default; const char* by_uesc; };
    std::string preserved;
    // U+DC81 carries the raw byte 81 through the document, and both rules must give that byte
    // back.
    dxf::append_utf8(preserved, 0xDC81);
    // The rules differ in digit case and above FFFF, where the default writes eight digits and the
    // named rule a surrogate pair.
    const Case cases[] = {
        {"é", "\\U+00e9", "\\U+00E9"},
        {"😀", "\\U+0001f600", "\\U+D83D\\U+DE00"},
        {"壁é", "\x95\xC7\\U+00e9", "\x95\xC7\\U+00E9"},
        {preserved, "\x81", "\x81"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cp932.encode(c.text), c.by_default) << c.text;
        EXPECT_EQ(cp932.encode(c.text, *uesc), c.by_uesc) << c.text;
    }
    // Installing twice changes nothing.
    install_dxf_write_rules();
    EXPECT_EQ(cp932.encode("é"), "\\U+00e9");
}
