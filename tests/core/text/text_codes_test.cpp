/*
 * Checks the two-way conversion between what a user types and what TEXT and MTEXT entities store.
 * The from_plain functions escape characters that would otherwise be read as codes; the to_plain
 * functions undo that, or return nullopt when the stored content holds something plain typing
 * cannot express. Tables pin single cases in each direction, and round trips then check that typed
 * text survives storage and that stored corpus text survives editing.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/text/text_codes.h"
#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "dxf/entities/types.h"
#include "tests/corpus_dir.h"

namespace pelmio {
namespace {

TEST(TextCodes, TypedTextIsStoredSoThatItShowsAsTyped) {
    struct Case {
        const char* typed;
        const char* text;
        const char* mtext;
    };
    // A caret is stored as a caret and a space, since a caret followed by another character would
    // be read as a control code. A space typed after it is kept, so "^ " gets two. MTEXT also
    // escapes backslashes and braces, which are ordinary characters in a TEXT.
    for (const Case& c : {
             Case{"2^3", "2^ 3", "2^ 3"},
             Case{"{仮}\n", "{仮}\n", "\\{仮\\}\n"},
             Case{"%%d", "%%d", "%%d"},
             Case{"a\\b", "a\\b", "a\\\\b"},
             Case{"^ ", "^  ", "^  "},
             Case{"\\P", "\\P", "\\\\P"},
             Case{"", "", ""},
         }) {
        EXPECT_EQ(text_from_plain(c.typed), c.text) << c.typed;
        EXPECT_EQ(mtext_from_plain(c.typed), c.mtext) << c.typed;
    }
}

TEST(TextCodes, StoredContentShowsItsTypedFormOrNoneWhenItCarriesFormatting) {
    struct Case {
        const char* stored;
        std::optional<std::string> text;
        std::optional<std::string> mtext;
    };
    const std::nullopt_t none = std::nullopt;
    // A caret without a space after it gives none for both kinds. Backslash codes and bare braces
    // give none for MTEXT alone, even in "{grouped}", because storing the typed form again would
    // escape the braces and change the content.
    for (const Case& c : {
             Case{"2^ 3", "2^3", "2^3"},
             Case{"^J", none, none},
             Case{"ends in a caret^", none, none},
             Case{"a\\Pb", "a\\Pb", "a\nb"},
             Case{"line\nfeed", "line\nfeed", "line\nfeed"},
             Case{"\\{仮\\}", "\\{仮\\}", "{仮}"},
             Case{"{\\fArial;x}", "{\\fArial;x}", none},
             Case{"{grouped}", "{grouped}", none},
             Case{"end\\", "end\\", none},
             Case{"\\pxqc;centred", "\\pxqc;centred", none},
             Case{"\\H2;big", "\\H2;big", none},
             Case{"no\\~break", "no\\~break", none},
             Case{"a\\\\b", "a\\\\b", "a\\b"},
             Case{"abc^^def", std::nullopt, std::nullopt},
             Case{" : abc^ def", " : abc^def", " : abc^def"},
             Case{"", "", ""},
         }) {
        EXPECT_EQ(text_to_plain(c.stored), c.text) << c.stored;
        EXPECT_EQ(mtext_to_plain(c.stored), c.mtext) << c.stored;
    }
}

TEST(TextCodes, ForwardThenBackGivesTheTypedTextAgain) {
    for (const char* typed : {"2^3", "^^ ^", "{仮}\n二行目", "C:\\temp\\{x}", "%%c50 %%p0.5", "\\P is typed", "^",
                              "}{", "", " ^ "}) {
        // Adjacent carets are the hard case: "^^ ^" is stored as "^ ^  ^ ", and reading each caret
        // with one following space gives the typed text back.
        EXPECT_EQ(text_to_plain(text_from_plain(typed)), std::optional<std::string>(typed)) << typed;
        EXPECT_EQ(mtext_to_plain(mtext_from_plain(typed)), std::optional<std::string>(typed)) << typed;
    }
}

TEST(TextCodes, CorpusMtextWithATypedFormComesBack) {
    PELMIO_REQUIRE_CORPUS();
    std::size_t typed_forms = 0;
    for (const char* name : {"mtext_complex_inline_codes.dxf", "caret_encoding.dxf", "mtext_text_frame.dxf", "text.dxf",
                             "dimension_in_block.dxf", "text_negative_extrusion.dxf"}) {
        const std::unique_ptr<dxf::Document> doc = dxf::read_file(test::corpus_file(std::string("dxf/") + name));
        for (const dxf::BlockLayoutPtr& block : doc->blocks()) {
            for (const dxf::EntityPtr& e : *block) {
                const auto* mtext = dynamic_cast<const dxf::MText*>(e.get());
                if (!mtext) continue;
                const std::string stored = mtext->text();
                const std::optional<std::string> typed = mtext_to_plain(stored);
                // Formatted content has no typed form and so nothing to compare.
                if (!typed) continue;
                ++typed_forms;
                // The writer stores line feeds as "\P", so compare in that form.
                std::string back = mtext_from_plain(*typed), as_read = stored;
                for (std::string* s : {&back, &as_read}) {
                    // The search may resume at the same position, because the inserted "\P"
                    // contains no line feed.
                    for (std::size_t at = s->find('\n'); at != std::string::npos; at = s->find('\n', at))
                        s->replace(at, 1, "\\P");
                }
                EXPECT_EQ(back, as_read) << name;
            }
        }
    }
    // Guards against a pass in which no text was compared.
    EXPECT_GT(typed_forms, 0u);
}

} // namespace
} // namespace pelmio
