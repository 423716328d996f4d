/*
 * Feeds small files to the user dictionary reader and checks the table it returns, and what
 * merging that table into the built-in glossary changes. The reader keeps good rows and turns each
 * bad one into a warning with its line number, so one bad line does not cost the rest. Merging
 * yields a separate glossary, which is then used through TranslateOptions.
 */
#include "verbamill/user_dictionary.h"

#include <QTemporaryDir>

#include <fstream>

#include <gtest/gtest.h>

#include "verbamill/core.h"

namespace pelmio::verbamill {
namespace user_dictionary_test {

std::string write(const QTemporaryDir& dir, const std::string& name, const std::string& bytes) {
    const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
    // Binary mode keeps the CRLF and the raw bytes as given. The temporary stream closes at the
    // end of the statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST(UserDictionary, ARowReplacesTheBuiltInEntryAndABadRowIsNamed) {
    QTemporaryDir dir;
    const std::string path = write(dir, "terms.tsv",
                                   "ja\ten\tvi\tlock\n"
                                   "# the site's own wording\n"
                                   "養生\tcuring\tbảo dưỡng\n"
                                   "壊れた行\n");
    const UserTable table = read_user_table(path);
    ASSERT_EQ(table.rows.size(), 1u);
    ASSERT_EQ(table.warnings.size(), 1u);
    EXPECT_NE(table.warnings[0].find("line 4"), std::string::npos) << table.warnings[0];
    const Glossary merged = merge_user_table(default_glossary(), table);
    EXPECT_EQ(merged.size(), default_glossary().size());
    EXPECT_EQ(merged.lookup("養生", "en"), "curing");
    EXPECT_EQ(merged.lookup("CURING", "ja", "en"), "養生");
    // The old wording must leave the reverse lookup too, or it would still lead back to 養生.
    EXPECT_EQ(merged.lookup("protection (covering)", "ja", "en"), std::nullopt);
    EXPECT_EQ(merged.lock("養生シート", "en").placeholders.at(0).second, "curing");
    EXPECT_EQ(merged.terms_in("床の養生", "vi").back().second, "bảo dưỡng");
    TranslateOptions options;
    options.glossary = &merged;
    EXPECT_EQ(translate_text("養生", "en", options).text, "curing");
    // The built-in glossary itself is untouched.
    EXPECT_EQ(default_glossary().lookup("養生", "en"), "protection (covering)");
}

TEST(UserDictionary, ReadsWhatSpreadsheetsSave) {
    QTemporaryDir dir;
    struct Case { const char* name; std::string bytes; const char* ja; const char* en; bool lock; };
    // The BOM must be dropped for the first header to read as "ja". Columns follow the header's
    // names, a file without one starts with ja and en, and a missing lock cell means locked.
    for (const Case& c : {
             Case{"bom.csv", "\xEF\xBB\xBFja,en,vi,lock\r\n\"天井\",\"ceiling, suspended\",,false\r\n", "天井",
                  "ceiling, suspended", false},
             // 新規用語 in CP932, as spreadsheets in Japan save it; no header.
             Case{"sjis.tsv", "\x90\x56\x8B\x4B\x97\x70\x8C\xEA\tnew term\n", "新規用語", "new term", true},
             Case{"quotes.csv", "ja,en\n梁,\"the \"\"main\"\" beam\"\n", "梁", "the \"main\" beam", true},
             Case{"reordered.csv", "en,ja\nslab,スラブ\n", "スラブ", "slab", true},
         }) {
        const UserTable table = read_user_table(write(dir, c.name, c.bytes));
        ASSERT_EQ(table.rows.size(), 1u) << c.name << (table.warnings.empty() ? "" : table.warnings[0]);
        EXPECT_TRUE(table.warnings.empty()) << c.name;
        EXPECT_EQ(table.rows[0].ja, c.ja) << c.name;
        EXPECT_EQ(table.rows[0].value("en"), c.en) << c.name;
        EXPECT_EQ(table.rows[0].lock, c.lock) << c.name;
    }
}

TEST(UserDictionary, SkipsBadRowsWithTheirLineNumbers) {
    QTemporaryDir dir;
    const std::string long_cell(10000, 'x');
    struct Case { const char* name; std::string bytes; std::vector<int> bad_lines; std::size_t rows; };
    // The binary case states its length, 13, because its first byte is NUL and a plain C string
    // would end there. An open quote ends with its line, so the next row is still read. An unknown
    // lock word drops the row instead of falling back to locked.
    for (const Case& c : {
             Case{"one_column.tsv", "梁\n柱\tcolumn\n", {1}, 1},
             Case{"long.tsv", "梁\t" + long_cell + "\n柱\tcolumn\n", {1}, 1},
             Case{"binary.tsv", std::string("\x00\x01\x02\tab\n\x7f\x45\x4c\x46\x02\n", 13), {1, 2}, 0},
             Case{"no_wording.tsv", "梁\t\t\n\tbeam\n", {1, 2}, 0},
             Case{"bad_lock.tsv", "梁\tbeam\t\tmaybe\n", {1}, 0},
             Case{"open_quote.csv", "梁,\"beam\n柱,column\n", {1}, 1},
         }) {
        const UserTable table = read_user_table(write(dir, c.name, c.bytes));
        EXPECT_EQ(table.rows.size(), c.rows) << c.name;
        ASSERT_EQ(table.warnings.size(), c.bad_lines.size()) << c.name;
        for (std::size_t i = 0; i < c.bad_lines.size(); ++i)
            EXPECT_EQ(table.warnings[i].rfind("user dictionary line " + std::to_string(c.bad_lines[i]) + ":", 0), 0u)
                << c.name << ": " << table.warnings[i];
    }
    // A file that does not exist gives an empty table without a warning.
    const UserTable missing = read_user_table(dir.filePath(QStringLiteral("none.tsv")).toStdString());
    EXPECT_TRUE(missing.rows.empty());
    EXPECT_TRUE(missing.warnings.empty());
}

} // namespace user_dictionary_test
} // namespace pelmio::verbamill
