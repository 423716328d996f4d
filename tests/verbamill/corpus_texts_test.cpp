// The glossary over the texts of real drawings: converted PDF plans, DXF
// texts and MTEXT with inline codes, and a JWW file.
#include <iostream>
#include <set>

#include <gtest/gtest.h>

#include "dxf/document/document.h"
#include "dxf/entities/types.h"
#include "modules/io/dxf_load/load_dxf.h"
#include "modules/io/jww_reader/jww_convert.h"
#include "modules/pdf/pdf_backend/pdf_backend.h"
#include "tests/corpus_dir.h"
#include "verbamill/core.h"
#include "verbamill/text_util.h"

namespace pelmio::verbamill {
namespace corpus_texts_test {

// Drops lines that are empty after trimming but stores the others untrimmed, so the round trip
// further down is also checked with leading and trailing blanks in place.
void add_lines(std::vector<std::string>& out, const std::string& text) {
    for (const std::string& line : split_lines(text))
        if (!trim(line).empty()) out.push_back(line);
}

// Walks the block definitions and does not follow insertions, so a text inside a block is
// collected once however often that block is placed.
std::vector<std::string> drawing_texts(const dxf::Document& doc) {
    std::vector<std::string> out;
    for (const dxf::BlockLayoutPtr& block : doc.blocks())
        for (const dxf::EntityPtr& e : *block) {
            // An empty pointer has to be passed over before dxftype() is called on it.
            if (!e) continue;
            // The type name decides how the entity is read: the static_cast to dxf::MText is
            // unchecked and relies on the "MTEXT" comparison before it.
            if (e->dxftype() == "TEXT" || e->dxftype() == "ATTRIB" || e->dxftype() == "ATTDEF") add_lines(out, dxf::text_plain_text(*e));
            else if (e->dxftype() == "MTEXT") add_lines(out, static_cast<const dxf::MText&>(*e).plain_text());
        }
    return out;
}

// Each run is added on its own, so a label that the page stores as several runs becomes several
// lines here and is looked up piece by piece.
std::vector<std::string> pdf_texts(const std::string& path) {
    std::vector<std::string> out;
    pdf_backend::PdfDocument doc = pdf_backend::open(path);
    for (int i = 0; i < doc.page_count(); ++i)
        for (const auto& block : doc.load_page(i).get_text_dict().blocks)
            for (const auto& line : block.lines)
                for (const auto& run : line.runs) add_lines(out, run.text);
    return out;
}

/// An engine that gives back what it is given.
struct IdentityEngine : TranslateEngine {
    std::string name() const override { return "identity-fake"; }
    TranslationResult translate(const std::string& text, const std::string&, const std::string&, const TermMap*,
                                const std::string*) override {
        TranslationResult r;
        r.text = text;
        r.engine = name();
        return r;
    }
};

TEST(CorpusTexts, TheGlossaryAnswersRealDrawingTextsAndLockingRoundTrips) {
    PELMIO_REQUIRE_CORPUS();
    std::vector<std::pair<std::string, std::vector<std::string>>> sources;
    for (const char* pdf : {"pdf/ajc_02_kanseikei_floor-plans.pdf", "pdf/ajc_01_shikichizu_site-plan.pdf"})
        sources.emplace_back(pdf, pdf_texts(test::corpus_file(pdf).string()));
    // The loaded document is a temporary that lives until the end of this statement. That is long
    // enough, because drawing_texts returns its own strings.
    for (const char* dxf_file : {"dxf/text.dxf", "dxf/mtext_complex_inline_codes.dxf"})
        sources.emplace_back(dxf_file, drawing_texts(*load_dxf(test::corpus_file(dxf_file).string())));
    sources.emplace_back("jww/ezjww_2blocks.jww",
                         drawing_texts(*read_jww(test::corpus_file("jww/ezjww_2blocks.jww").string())));

    const Glossary& glossary = default_glossary();
    // `exact` takes lines that lookup answered whole, `found` takes terms seen anywhere inside a
    // line. Both collect over all sources, so a term expected at the end may come from any of the
    // files.
    std::set<std::string> exact;
    std::set<std::string> found;
    IdentityEngine identity;
    TranslateOptions options;
    // Only a pointer is stored, so `identity` must outlive every translate_text call that uses
    // these options.
    options.engine = &identity;
    for (const auto& [name, lines] : sources) {
        // Without this check a source that yields no text would pass, since the loop below would
        // have nothing to test.
        EXPECT_FALSE(lines.empty()) << name;
        std::size_t answered = 0, with_terms = 0;
        for (const std::string& line : lines) {
            if (glossary.lookup(line, "en")) {
                ++answered;
                // lookup ignores blanks around the text, so the line is trimmed here to compare
                // equal to the bare terms checked at the end.
                exact.insert(std::string(trim(line)));
            }
            // Locking and unlocking with the terms themselves gives the line back unchanged.
            const LockResult locked = glossary.lock(line, "en");
            // Pairs each placeholder with the source term it replaced instead of its translation.
            // For "基礎と基礎" the locked text is "⟦T0⟧と⟦T1⟧" and both numbers map back to 基礎. This
            // needs `placeholders` and `hits` to run in parallel, one entry per occurrence.
            PlaceholderMap back;
            for (std::size_t i = 0; i < locked.hits.size(); ++i) back.emplace_back(locked.placeholders[i].first, locked.hits[i]);
            // No target language is given, so unlock adds no spaces around the terms; with a
            // spaced language the line could come back changed.
            const UnlockResult restored = Glossary::unlock(locked.text, back, std::nullopt);
            EXPECT_EQ(restored.text, line) << name;
            EXPECT_TRUE(restored.warnings.empty()) << name << ": " << line;
            with_terms += !locked.hits.empty();
            for (const auto& [term, wording] : glossary.terms_in(line, "en")) found.insert(term);
            // Through the core with an engine that changes nothing: terms come back translated, nothing is lost.
            const TranslationResult r = translate_text(line, "en", options);
            // The streamed part is evaluated only when the check fails, which means there is a
            // warning and front() is valid.
            EXPECT_TRUE(r.warnings.empty()) << name << ": " << line << " → " << r.warnings.front();
            EXPECT_FALSE(has_placeholder_residue(r.text)) << line;
        }
        std::cout << "[corpus] " << name << ": " << lines.size() << " lines, " << answered
                  << " answered by the glossary, " << with_terms << " with glossary terms\n";
    }
    // Labels the plans write alone are answered whole; 平面図 stands before its scale ("平面図 S:1/100").
    for (const char* term : {"洋室", "階段", "玄関", "廊下", "縮尺", "工事名"}) EXPECT_TRUE(exact.count(term)) << term;
    for (const char* term : {"平面図", "洋室", "階段", "玄関", "廊下", "縮尺", "工事名"}) EXPECT_TRUE(found.count(term)) << term;
}

} // namespace corpus_texts_test
} // namespace pelmio::verbamill
