/*
 * Checks how read_dwg runs an outside converter and reports what came of it, with small shell
 * scripts written by each test acting as the converter. A test hands the script to read_dwg as a
 * command and looks at the returned conversion or at the error thrown. read_dwg puts the DWG path
 * and the output path after the command, so a script run by itself sees them as $1 and $2. The
 * number of pelmio_dwg_ folders is the shared yardstick: one while a conversion lives, none once
 * it has ended or failed.
 */
#include <gtest/gtest.h>

#include "modules/io/dwg/dwg2dxf.h"
#include "modules/io/dwg/dwg_errors.h"
#include "dwg_test_support.h"

#include <atomic>
#include <chrono>

using namespace pelmio;
using namespace pelmio::testing_support;
using namespace std::chrono_literals;

namespace {

class Dwg2Dxf : public FakeConverterTest {
protected:
    // A dwg2dxf that writes the DXF, notes its arguments and reports OK.
    std::string succeeding() const {
        // TINY_DXF serves as printf's format string, so a percent sign, backslash or single quote
        // in it would change the file written. The empty echo puts a blank line before the OK
        // line, which must still be found.
        return script("dwg2dxf", "printf '%s\\n' \"$@\" > \"" + path("args.txt") + "\"\nprintf '" + TINY_DXF +
                                     "' > \"$2\"\necho\necho 'OK src=AC1018 out=AC1032 entities=5951 read_ms=366 "
                                     "notes=many'\n");
    }

    // Converts and expects a failure; returns it.
    DwgConvertError failure_of(const std::string& converter, std::chrono::milliseconds timeout = 20s) {
        const std::string source = dwg("平面図.dwg");
        try {
            read_dwg(source, {converter}, timeout);
        } catch (const DwgConvertError& e) {
            // The exception has already unwound read_dwg here, so a folder still counted has
            // outlived the failed call.
            EXPECT_EQ(conversion_folders(), 0) << "the pelmio_dwg_ folder must go";
            return e;
        }
        // ADD_FAILURE does not leave the function, so a dummy error follows and the caller's
        // comparisons still run.
        ADD_FAILURE() << "no failure";
        return DwgConvertError("none");
    }
};

} // namespace

TEST_F(Dwg2Dxf, AnOkLineGivesTheDxfAndTheDwgInformation) {
    const std::string source = dwg("図面, 改訂 2.dwg", "AC1015");
    {
        // The conversion owns its folder: the count is 1 inside this block and 0 after the closing
        // brace destroys it.
        const DwgConversion conversion = read_dwg(source, {succeeding()});
        EXPECT_EQ(read_file(conversion.dxf_path), TINY_DXF);
        EXPECT_EQ(path_from_utf8(conversion.dxf_path).filename(), "converted.dxf");
        EXPECT_EQ(utf8_from_path(path_from_utf8(conversion.folder.path()).filename()).rfind("pelmio_dwg_", 0), 0u);
        EXPECT_EQ(read_file(path("args.txt")), source + "\n" + conversion.dxf_path + "\n");
        // The file's own code wins over the OK line's.
        EXPECT_EQ(std::get<std::string>(conversion.info.at("src_version")), "AC1015");
        EXPECT_EQ(std::get<std::string>(conversion.info.at("out_version")), "AC1032");
        EXPECT_EQ(std::get<long long>(conversion.info.at("entities")), 5951);
        EXPECT_EQ(std::get<std::string>(conversion.info.at("notes")), "many");
        EXPECT_EQ(std::get<std::string>(conversion.info.at("reader")), "acadsharp");
        EXPECT_EQ(std::get<std::string>(conversion.info.at("converter")), succeeding());
        EXPECT_EQ(conversion_folders(), 1);
    }
    EXPECT_EQ(conversion_folders(), 0);
}

TEST_F(Dwg2Dxf, ReadFailedNamesTheExceptionAndExplainsIt) {
    const DwgConvertError e = failure_of(script(
        "dwg2dxf", "echo 'READ_FAILED System.IO.IOException: The process cannot access the file because it is being "
                   "used by another process.'\nexit 2\n"));
    EXPECT_EQ(e.summary,
              "ファイルを読み取れませんでした (ほかのアプリで開いている・アクセス権がない・ネットワークが切れた など)。");
    // The namespace System.IO. is cut from the exception's name and the exit code is added in
    // brackets.
    EXPECT_EQ(e.detail, "IOException: The process cannot access the file because it is being used by another "
                        "process. [exit 2]");
    EXPECT_EQ(std::string(e.what()), "DWG を読めませんでした (平面図.dwg)。\n" + e.summary + "\n\n詳細: " + e.detail);
}

TEST_F(Dwg2Dxf, FailuresAreExplainedFromWhatTheConverterLeft) {
    struct Case { const char* body; const char* summary_start; const char* detail; };
    // Stack frames starting with "   at" are passed over, whether they come before or after the
    // message. $$ is the shell's own pid, so that script dies of signal 11 and has no exit code to
    // show. In the last case the text starts like an OK line, but exit 5 still makes it a failure.
    const Case cases[] = {
        {"echo 'WRITE_FAILED System.IO.FileNotFoundException: x'\nexit 3\n", "変換した図面を一時フォルダに書き出せませんでした",
         "FileNotFoundException: x [exit 3]"},
        {"echo 'Unhandled exception. System.OutOfMemoryException: Insufficient memory.' >&2\n"
         "echo '   at ACadSharp.Read()' >&2\nexit 1\n",
         "メモリが足りません。", "OutOfMemoryException: Insufficient memory. [exit 1]"},
        {"kill -SEGV $$\n", "変換器が異常終了しました。", "(出力なし) [signal 11 = アクセス違反]"},
        {"echo '   at Broken.Frame()' >&2\necho 'reader gave up' >&2\nexit 4\n", "DWG が壊れているか",
         "reader gave up [exit 4]"},
        // Partial output: half a DXF written, then the converter died.
        {"printf '0\\nSECTION\\n2\\nHEA' > \"$2\"\nprintf 'OK src=' \nexit 5\n", "DWG が壊れているか",
         "OK src= [exit 5]"},
    };
    for (const Case& c : cases) {
        const DwgConvertError e = failure_of(script("dwg2dxf", c.body));
        EXPECT_EQ(e.summary.rfind(c.summary_start, 0), 0u) << c.body << " → " << e.summary;
        EXPECT_EQ(e.detail, c.detail) << c.body;
    }
}

TEST_F(Dwg2Dxf, AnOkWithoutADxfIsAFailure) {
    // The script exits with 0 but leaves $2 unwritten, so the OK line alone is not enough. With no
    // failing exit code, the detail has no bracketed part.
    const DwgConvertError e = failure_of(script("dwg2dxf", "echo 'OK src=AC1015 out=AC1032'\n"));
    EXPECT_EQ(e.summary, "変換結果の DXF が生成されませんでした。");
    EXPECT_EQ(e.detail, "変換結果の DXF が生成されませんでした: 平面図.dwg");
}

TEST_F(Dwg2Dxf, AHungConverterIsKilledWithItsChildrenAtTheLimit) {
    const std::string pid_file = path("child.pid");
    // The script's background sleep is a child of its own, with its pid saved from $!. Killing
    // only the shell would leave that child running, which process_gone would show.
    const DwgConvertError e = failure_of(
        script("dwg2dxf", "sleep 300 &\necho $! > \"" + pid_file + "\"\nprintf 'working' > \"$2\"\nsleep 300\n"),
        1s);
    EXPECT_EQ(e.summary, "DWG の変換が 1 秒で終わりませんでした (図面が大きすぎるか、変換器が止まりました)。");
    EXPECT_EQ(e.detail, "時間切れ 1 秒・平面図.dwg");
    EXPECT_TRUE(process_gone(read_file(pid_file).substr(0, read_file(pid_file).find('\n'))));
}

TEST_F(Dwg2Dxf, CancelEndsTheConverterQuietly) {
    const std::string started = path("started");
    const std::string converter = script("dwg2dxf", "touch \"" + started + "\"\nsleep 300\n");
    std::atomic<int> asked{0};
    // Turns true only after the script has touched its marker, so the cancel meets a running
    // converter and not one yet to start.
    const auto cancel = [&] { return ++asked > 0 && exists(started); };
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_THROW(read_dwg(dwg("a.dwg"), {converter}, 60s, cancel), DwgCancelled);
    // Far below both the 60 s limit and the 300 s sleep, so only the cancel can have ended the
    // call this early.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
    EXPECT_EQ(conversion_folders(), 0);
}

TEST_F(Dwg2Dxf, AConverterThatCannotStartSaysWhich) {
    const std::string missing = path("no-such-dwg2dxf");
    const DwgConvertError e = failure_of(missing);
    EXPECT_EQ(std::string(e.what()).rfind("DWG 変換器を起動できません (" + missing + "): ", 0), 0u) << e.what();
    EXPECT_EQ(e.summary, "DWG 変換器を起動できません。Pelmio を再インストールしてください。");
}

TEST_F(Dwg2Dxf, AConverterMayBeACommandPrefix) {
    const std::string body = script("convert.sh", "printf '" + std::string(TINY_DXF) + "' > \"$3\"\necho \"OK mode=$1\"\n");
    // The two paths come after the whole prefix, so the script gets --fast as $1, the DWG as $2
    // and the output as $3.
    const DwgConversion conversion = read_dwg(dwg("a.dwg"), {"/bin/sh", body, "--fast"});
    EXPECT_EQ(std::get<std::string>(conversion.info.at("mode")), "--fast");
    EXPECT_EQ(std::get<std::string>(conversion.info.at("converter")), "/bin/sh " + body + " --fast");
}

TEST_F(Dwg2Dxf, AFileFaultStopsBeforeTheConverterStarts) {
    const std::string started = path("started");
    const std::string converter = script("dwg2dxf", "touch \"" + started + "\"\n");
    const std::string zip = path("zip.dwg");
    // The space after \x04 ends the escape; without it the "a" of "archive" would be read as
    // another hex digit.
    write_file(zip, "PK\x03\x04 archive");
    EXPECT_THROW(read_dwg(zip, {converter}), DwgFileError);
    EXPECT_FALSE(exists(started));
}
