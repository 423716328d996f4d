/*
 * Checks that jw_text_to_plain turns ^u and ^d markup into raised and lowered Unicode characters,
 * and leaves text without such markup as it stands.
 */
#include <gtest/gtest.h>

#include "modules/io/jww_reader/jww_format.h"

namespace pelmio {
namespace {

TEST(JwTextMarkup, SuperscriptsSubscriptsAndSquareMetres) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : {Case{"131.32ｍ^u2", "131.32㎡"}, Case{"10M^u3", "10㎥"}, Case{"x^u2", "x²"},
                          Case{"H^d2O", "H₂O"}, Case{"a^u２", "a²"}, Case{"^uＡ", "Ａ"}, Case{"ends^u", "ends^u"},
                          Case{"m^d2", "m₂"}, Case{"10^u-^u3", "10⁻³"}, Case{"x^un", "xⁿ"}, Case{"x^dn", "xn"},
                          Case{"no markup", "no markup"}, Case{"a^b^c", "a^b^c"}}) {
        const std::optional<std::string> plain = jw_text_to_plain(c.in);
        ASSERT_TRUE(plain) << c.in;
        EXPECT_EQ(*plain, c.out) << c.in;
    }
    // Text starting with ^@ gives no plain text at all, with or without something after it.
    EXPECT_FALSE(jw_text_to_plain("^@BM c:\\pic.bmp"));
    EXPECT_FALSE(jw_text_to_plain("^@"));
}

} // namespace
} // namespace pelmio
