/*
 * Checks the functions that turn a converter's raw result into something the program can show: the
 * OK line into typed fields, exit codes and exception text into a Japanese summary, and output
 * bytes into UTF-8. Most cases are tables of input and expected text, and need no converter to
 * run. The last test writes small files to check what is refused before a conversion is tried.
 */
#include <gtest/gtest.h>

#include "modules/io/dwg/dwg_output.h"
#include "modules/io/dwg/dwg_versions.h"
#include "dwg_test_support.h"

using namespace pelmio;
using namespace pelmio::testing_support;

// A word is split at its first "=", so "notes=a=b" keeps "a=b" as its value. Words without "=" are
// dropped, among them the leading OK. Whole numbers become long long, while "1.5" stays text. A
// wrong type makes std::get throw, which fails the test as well.
TEST(ParseOkLine, ReadsIntegersAndTextAndRenamesTheVersions) {
    const DwgInfo fields = parse_ok_line("OK src=AC1015 out=AC1032 entities=5951 read_ms=366 stray notes=a=b ratio=1.5");
    EXPECT_EQ(std::get<std::string>(fields.at("src_version")), "AC1015");
    EXPECT_EQ(std::get<std::string>(fields.at("out_version")), "AC1032");
    EXPECT_EQ(std::get<long long>(fields.at("entities")), 5951);
    EXPECT_EQ(std::get<long long>(fields.at("read_ms")), 366);
    EXPECT_EQ(std::get<std::string>(fields.at("notes")), "a=b");
    EXPECT_EQ(std::get<std::string>(fields.at("ratio")), "1.5");
    EXPECT_EQ(fields.count("stray"), 0u);
    EXPECT_EQ(fields.count("OK"), 0u);
}

TEST(ExceptionFromText, FindsTheNamedExceptionOnTheFirstLineThatHasOne) {
    struct Case { const char* text; const char* name; const char* message; };
    // The namespace before the last dot is dropped and blanks around the message are trimmed. In
    // the second case "Unhandled exception." comes before the name on the same line and is
    // skipped, and the stack lines after it are left out. A name may also end in "Error", and its
    // message may be empty.
    const Case cases[] = {
        {"READ_FAILED System.IO.FileNotFoundException: Could not find file 'x.dwg' ", "FileNotFoundException",
         "Could not find file 'x.dwg'"},
        {"noise\nUnhandled exception. System.OutOfMemoryException: Insufficient memory.\n   at A.B()",
         "OutOfMemoryException", "Insufficient memory."},
        {"ハンドルされていない例外: System.NotSupportedException : 版が違います", "NotSupportedException", "版が違います"},
        {"WRITE_FAILED ACadSharp.Exceptions.DxfWriterError:", "DxfWriterError", ""},
    };
    for (const Case& c : cases) {
        const auto found = exception_from_text(c.text);
        // Stops the test on an empty result, because the lines below dereference it.
        ASSERT_TRUE(found) << c.text;
        EXPECT_EQ(found->name, c.name);
        EXPECT_EQ(found->message, c.message);
    }
    EXPECT_FALSE(exception_from_text("Segmentation fault\n   at Foo()"));
}

TEST(ExitText, NamesCrashCodesOnTheirLow32Bits) {
    EXPECT_EQ(exit_text(0xE0434352LL), "exit 0xE0434352 = .NET の未処理例外");
    // -532462766 + 4294967296 = 3762504530, which is 0xE0434352.
    EXPECT_EQ(exit_text(-532462766LL), "exit 0xE0434352 = .NET の未処理例外"); // the same code, signed
    EXPECT_EQ(exit_text(0xC0000005LL), "exit 0xC0000005 = アクセス違反");
    EXPECT_EQ(exit_text(3), "exit 3");
    // The second argument is the signal that ended the process. When it is given it replaces the
    // exit code in the text, and signal 11 gets the same explanation as 0xC0000005.
    EXPECT_EQ(exit_text(-11, 11), "signal 11 = アクセス違反");
    EXPECT_EQ(exit_text(-15, 15), "signal 15");
}

TEST(ExplainFailure, TheFirstRuleThatAppliesGivesTheSummary) {
    struct Case { const char* name; const char* message; DwgPhase phase; long long code; int signal; const char* starts; };
    // The order of the rules shows where two could apply. A missing file means the temporary
    // folder in the write phase but the drawing in the read phase. A crash code counts when no
    // exception is named: InvalidCastException with 0xC0000005 still gives the "damaged" text,
    // which is also the answer when nothing else fits. Messages are matched without regard to
    // case.
    const Case cases[] = {
        {"FileNotFoundException", "x", DwgPhase::Write, 1, 0, "変換した図面を一時フォルダに書き出せませんでした"},
        {"DirectoryNotFoundException", "", DwgPhase::Read, 1, 0, "ファイルが見つかりません"},
        {"IOException", "", DwgPhase::Read, 1, 0, "ファイルを読み取れませんでした"},
        {"", "File is Being Used By Another Process", DwgPhase::Read, 1, 0, "ファイルを読み取れませんでした"},
        {"Exception", "ファイルは使用中です", DwgPhase::Read, 1, 0, "ファイルを読み取れませんでした"},
        {"InsufficientMemoryException", "", DwgPhase::Read, 1, 0, "メモリが足りません。"},
        {"NotSupportedException", "", DwgPhase::Read, 1, 0, "対応していない版の DWG です。"},
        {"InvalidDataException", "unknown Version AC1003", DwgPhase::Read, 1, 0, "対応していない版の DWG です。"},
        {"", "", DwgPhase::Read, 0xE0434352LL, 0, "変換器が異常終了しました。"},
        {"", "", DwgPhase::Read, -11, 11, "変換器が異常終了しました。"},
        {"InvalidCastException", "", DwgPhase::Read, 0xC0000005LL, 0, "DWG が壊れているか"},
        {"", "", DwgPhase::Read, 1, 0, "DWG が壊れているか"},
    };
    for (const Case& c : cases) {
        const std::string summary = explain_failure(c.name, c.message, c.phase, c.code, c.signal);
        EXPECT_EQ(summary.rfind(c.starts, 0), 0u) << c.name << "/" << c.message << " → " << summary;
    }
}

TEST(DecodeStream, FallsBackFromUtf8ToCp932ToReplacement) {
    EXPECT_EQ(decode_stream(""), "");
    EXPECT_EQ(decode_stream("例外 OK"), "例外 OK");
    EXPECT_EQ(decode_stream("\x83\x65\x83\x58\x83\x67"), "テスト"); // cp932
    // These bytes are valid in neither encoding, so the last step applies: the readable "a" is
    // kept and the rest is replaced.
    const std::string broken = decode_stream("a\xff\xfe");
    EXPECT_EQ(broken.rfind("a", 0), 0u);
    EXPECT_NE(broken.find("\xEF\xBF\xBD"), std::string::npos); // U+FFFD
}

TEST(VersionLabel, LabelsKnownCodesAndPassesOthers) {
    struct Case { const char* code; const char* label; };
    // Codes are matched without regard to case. An unknown code is shown as it is, and an empty
    // one as "?", so a label is never blank.
    for (const Case& c : {Case{"AC1032", "AutoCAD 2018"}, Case{"ac1015", "AutoCAD 2000"}, Case{"AC1009", "AutoCAD R12"},
                          Case{"AC9999", "AC9999"}, Case{"", "?"}}) {
        EXPECT_EQ(version_label(c.code), c.label);
    }
    // These are the names that ODA takes on its command line, a different set from the labels
    // above.
    EXPECT_EQ(oda_version_names().at("AC1015"), "ACAD2000");
    EXPECT_EQ(oda_version_names().at("AC1032"), "ACAD2018");
}

class PrecheckDwg : public FakeConverterTest {};

TEST_F(PrecheckDwg, RefusesFilesThatAreNotDwg) {
    const std::string missing = path("missing.dwg");
    const std::string empty = path("empty.dwg");
    write_file(empty, "");
    const std::string zip = path("drawing.dwg");
    // The length is given because the text contains a zero byte; without it the string would end
    // after five bytes. The 10 bytes are the six shown in the expected message plus "rest".
    write_file(zip, std::string("PK\x03\x04\x14\x00rest", 10));
    struct Case { std::string file; std::string message; std::string summary; std::string detail; };
    const Case cases[] = {
        {missing, "DWG が見つかりません: " + missing,
         "ファイルが見つかりません (移動・削除されたか、ネットワークの場所に届きません)。", missing},
        {empty,
         "DWG を読めませんでした (empty.dwg)。\nファイルが空です (0 バイト)。保存やコピーの途中で壊れた可能性があります。",
         "ファイルが空です (0 バイト)。保存やコピーの途中で壊れた可能性があります。", "0 bytes"},
        {zip,
         "DWG を読めませんでした (drawing.dwg)。\nDWG ファイルではありません (ファイルの先頭が DWG "
         "の形式ではありません)。\n\n詳細: 先頭 b'PK\\x03\\x04\\x14\\x00'",
         "DWG ファイルではありません (ファイルの先頭が DWG の形式ではありません)。", "head=b'PK\\x03\\x04\\x14\\x00'"},
    };
    for (const Case& c : cases) {
        try {
            precheck_dwg(c.file);
            // Reached only if nothing was thrown, which would otherwise pass unnoticed.
            ADD_FAILURE() << c.file;
        } catch (const DwgFileError& e) {
            // A missing file is reported with its full path, the others by file name. The summary
            // repeats the reason alone, and the detail keeps the raw finding.
            EXPECT_EQ(std::string(e.what()), c.message);
            EXPECT_EQ(e.summary, c.summary);
            EXPECT_EQ(e.detail, c.detail);
        }
    }
    // An accepted file gives back its six-byte version code.
    EXPECT_EQ(precheck_dwg(dwg("ok.dwg", "AC1024")), "AC1024");
    // Asking for the version of a file that is not a DWG gives an empty string and does not throw.
    EXPECT_EQ(dwg_file_version(zip), "");
}
