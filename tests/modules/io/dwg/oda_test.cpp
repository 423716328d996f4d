/*
 * Checks reading and writing DWG through the ODA File Converter, and the handover to dwg2dxf when
 * ODA fails. Shell scripts play both converters and leave marker files, which show whether a
 * converter was started and with what arguments. A read goes through read_dwg_file with a route
 * that holds the converters, the preference and the time limits; an export goes through
 * oda_export_dwg with a request that supplies the DXF. The tests also check that conversion
 * folders are removed and that a failed export leaves the old file in place.
 */
#include <gtest/gtest.h>

#include "modules/io/dwg/dwg_read.h"
#include "modules/io/dwg/dwg_versions.h"
#include "modules/io/dwg/oda_converter.h"
#include "dwg_test_support.h"

#include <QDir>
#include <chrono>

using namespace pelmio;
using namespace pelmio::testing_support;
using namespace std::chrono_literals;

namespace {

// Builds the fake converters and the read route. ODA fakes made here share one file name, so a
// later one in the same test overwrites the earlier.
class Oda : public FakeConverterTest {
protected:
    // An ODA File Converter that notes its arguments and whether Qt variables
    // reached it, then converts "$1/$7" into the output folder.
    std::string converting(const std::string& out_head = "") const {
        // $1 and $2 are the input and output folders, $3 the version, $4 the output type and $7
        // the file name. ${7%.*} cuts the extension, so "source.dwg" gives "source.dxf". The input
        // is never opened: the output is fixed text, and out_head can put a version code in front
        // of the DWG bytes.
        return script("ODAFileConverter",
                      "printf '%s\\n' \"$@\" > \"" + path("oda-args.txt") + "\"\n"
                      "env | grep -ci '^qt_' > \"" + path("oda-qt.txt") + "\"\n"
                      "stem=${7%.*}\n"
                      "if [ \"$4\" = DXF ]; then printf '" + std::string(TINY_DXF) + "' > \"$2/$stem.dxf\"; "
                      "else printf '" + out_head + "DWG bytes' > \"$2/$stem.dwg\"; fi\n");
    }
    std::string failing_with_log() const {
        // Leaves its reason in two places, on stderr and in an .err file in the output folder, and
        // writes no drawing.
        return script("ODAFileConverter",
                      "echo 'ODA: cannot load file' >&2\n"
                      "printf 'Error   : \"C:\\\\in\\\\source.dwg\" file is damaged\\n\\n  Audit  : failed\\n' "
                      "> \"$2/source.dwg.err\"\nexit 1\n");
    }
    std::string dwg2dxf_ok() const {
        // The marker file lets a test prove that this converter did not run. The second argument
        // is the DXF to write, and the OK line reports success.
        return script("dwg2dxf", "touch \"" + path("dwg2dxf-ran") + "\"\nprintf '" + std::string(TINY_DXF) +
                                     "' > \"$2\"\necho 'OK out=AC1032'\n");
    }
    std::string dwg2dxf_failing() const {
        return script("dwg2dxf", "touch \"" + path("dwg2dxf-ran") + "\"\n"
                                 "echo 'READ_FAILED System.NotSupportedException: AC1003 is not supported'\nexit 1\n");
    }
    DwgReadRoute route(const std::string& oda, const std::string& acad, const std::string& preference = "") const {
        DwgReadRoute r;
        // An empty name must become an empty command. A command with one empty word would count as
        // a converter that was found.
        r.converters = DwgConverters{oda, acad.empty() ? ConverterCommand{} : ConverterCommand{acad}};
        r.preference = preference;
        // Short, so that a fake that sleeps for 300 seconds is ended quickly; dwg2dxf gets ample
        // time.
        r.oda_timeout = 1s;
        r.dwg2dxf_timeout = 20s;
        return r;
    }
};

} // namespace

TEST_F(Oda, ReadsThroughACopyNamedSourceDwgInTheDwgsOwnVersion) {
    // Makes sure that at least one Qt variable exists, otherwise the count of 0 below would prove
    // nothing.
    ScopedEnv qt("QT_QPA_PLATFORM", std::string("offscreen"));
    // A name with a comma, a blank and Japanese characters, none of which may reach ODA.
    const std::string source = dwg("a,b 図面.dwg", "AC1015");
    const std::string oda = converting();
    {
        const DwgConversion conversion = oda_readfile(source, {oda});
        EXPECT_EQ(read_file(conversion.dxf_path), TINY_DXF);
        const std::string in = conversion.folder.file("in");
        const std::string out = conversion.folder.file("out");
        // The seven arguments, one per line. AC1015 in the head of the file becomes ACAD2000, and
        // the file name is that of the copy.
        EXPECT_EQ(read_file(path("oda-args.txt")), in + "\n" + out + "\nACAD2000\nDXF\n0\n0\nsource.dwg\n");
        EXPECT_EQ(read_file(path("oda-qt.txt")), "0\n");
        EXPECT_EQ(std::get<std::string>(conversion.info.at("src_version")), "AC1015");
        EXPECT_EQ(std::get<std::string>(conversion.info.at("reader")), "oda");
        EXPECT_EQ(utf8_from_path(path_from_utf8(conversion.folder.path()).filename()).rfind("pelmio_oda_", 0), 0u);
    }
    EXPECT_EQ(conversion_folders(), 0);
    // A version missing from the table is requested as ACAD2018. The result is not kept, so its
    // folder goes at the end of the statement.
    oda_readfile(dwg("new.dwg", "AC1099"), {oda});
    EXPECT_NE(read_file(path("oda-args.txt")).find("\nACAD2018\n"), std::string::npos);
}

TEST_F(Oda, AFailedReadCarriesTheErrLogWithoutQuotedNames) {
    try {
        oda_readfile(dwg("a.dwg"), {failing_with_log()});
        ADD_FAILURE() << "no failure";
    } catch (const DwgConvertError& e) {
        EXPECT_EQ(e.summary, "ODA File Converter が変換結果を出しませんでした。DWG "
                             "が壊れているか、対応していない版の可能性があります。");
        // Exit code, stderr and log are joined with " / ". In the log the blanks before a colon go
        // and the lines are joined. Removing the quoted path leaves the blanks on both sides of
        // it, hence the two after "Error:".
        EXPECT_EQ(e.detail, "exit 1 / ODA: cannot load file / Error:  file is damaged Audit: failed");
    }
    EXPECT_EQ(conversion_folders(), 0);
}

TEST_F(Oda, ChildEnvironmentDropsQtVariablesOnly) {
    // Names are matched at their start and without regard to case: qt_scale goes, while MYQT_X
    // stays because its QT_ is in the middle. The QML2_ variable goes as well.
    const auto env = oda_child_env(std::vector<std::string>{"QT_QPA_PLATFORM=offscreen", "qt_scale=2",
                                                            "QML2_IMPORT_PATH=x", "PATH=/bin", "MYQT_X=1"});
    EXPECT_EQ(env, (std::vector<std::string>{"PATH=/bin", "MYQT_X=1"}));
}

TEST_F(Oda, AHungOdaIsKilledAndTheFileRetriedWithDwg2dxf) {
    const std::string pid_file = path("oda-child.pid");
    // The script starts a background child and notes its process id. Killing the script alone
    // would leave that child running, so the test checks the child.
    const std::string oda = script("ODAFileConverter", "sleep 300 &\necho $! > \"" + pid_file + "\"\nsleep 300\n");
    const DwgConversion conversion = read_dwg_file(dwg("a.dwg"), {}, route(oda, dwg2dxf_ok()));
    EXPECT_EQ(std::get<std::string>(conversion.info.at("reader")), "acadsharp");
    EXPECT_EQ(read_file(conversion.dxf_path), TINY_DXF);
    const std::string pid = read_file(pid_file);
    // The id is cut at the line end that echo adds, because it becomes part of a /proc path. An
    // empty id counts as not gone, so a script that never started also fails here.
    EXPECT_TRUE(process_gone(pid.substr(0, pid.find('\n'))));
}

TEST_F(Oda, BothConvertersFailingGiveOneCombinedExplanation) {
    const std::string oda = script("ODAFileConverter", "sleep 300\n");
    try {
        read_dwg_file(dwg("平面図.dwg"), {}, route(oda, dwg2dxf_failing()));
        ADD_FAILURE() << "no failure";
    } catch (const DwgFileError&) {
        ADD_FAILURE() << "not a file fault";
    } catch (const DwgConvertError& e) {
        // dwg2dxf is listed first although ODA was tried first, and its reason also becomes the
        // summary. Each converter's own words follow in brackets.
        EXPECT_EQ(std::string(e.what()),
                  "DWG を読めませんでした (平面図.dwg)。\n"
                  "・同梱の変換器: 対応していない版の DWG です。\n"
                  "    (NotSupportedException: AC1003 is not supported [exit 1])\n"
                  "・ODA File Converter: ODA File Converter が 1 秒で終わりませんでした (止まったため終了させました)。\n"
                  "    (時間切れ 1 秒)");
        EXPECT_EQ(e.summary, "対応していない版の DWG です。");
        EXPECT_EQ(e.detail, "同梱の変換器: NotSupportedException: AC1003 is not supported [exit 1] | "
                            "ODA File Converter: 時間切れ 1 秒");
        // The box shows each converter's explanation; their own words go to its details.
        const DwgErrorText shown = dwg_error_text(e);
        // The same text without the bracketed lines, which remain available in the detail.
        EXPECT_EQ(shown.text, "DWG を読めませんでした (平面図.dwg)。\n"
                              "・同梱の変換器: 対応していない版の DWG です。\n"
                              "・ODA File Converter: ODA File Converter が 1 秒で終わりませんでした (止まったため終了させました)。");
        EXPECT_EQ(shown.detail, e.detail);
    }
    EXPECT_EQ(conversion_folders(), 0);
}

TEST_F(Oda, CancelDuringOdaIsNotRetried) {
    const std::string started = path("oda-started");
    const std::string oda = script("ODAFileConverter", "touch \"" + started + "\"\nsleep 300\n");
    DwgReadRoute r = route(oda, dwg2dxf_ok());
    // Raised from 1 second so that the cancel ends the run. A timeout would lead to the retry that
    // must not happen here.
    r.oda_timeout = 60s;
    // The callback reports a cancel as soon as the marker exists, which is when ODA is already
    // running.
    EXPECT_THROW(read_dwg_file(dwg("a.dwg"), [&] { return exists(started); }, r), DwgCancelled);
    EXPECT_FALSE(exists(path("dwg2dxf-ran")));
    EXPECT_EQ(conversion_folders(), 0);
}

TEST_F(Oda, AFileFaultIsNeverRetried) {
    const std::string zip = path("zip.dwg");
    write_file(zip, "PK\x03\x04 archive");
    // Both converters are available and would succeed, so the missing markers show that the file
    // was refused before either was started.
    EXPECT_THROW(read_dwg_file(zip, {}, route(converting(), dwg2dxf_ok())), DwgFileError);
    EXPECT_FALSE(exists(path("oda-args.txt")));
    EXPECT_FALSE(exists(path("dwg2dxf-ran")));
}

TEST_F(Oda, AFailureOfOdaAloneIsPassedOnUnchanged) {
    EXPECT_THROW(
        {
            try {
                // With no second converter there is nothing to combine: the detail begins with the
                // exit code and not with a converter's name.
                read_dwg_file(dwg("a.dwg"), {}, route(failing_with_log(), ""));
            } catch (const DwgConvertError& e) {
                EXPECT_EQ(e.detail.rfind("exit 1 / ", 0), 0u);
                // Thrown again so that EXPECT_THROW still sees the exception and its type.
                throw;
            }
        },
        DwgConvertError);
}

TEST_F(Oda, ThePreferencePinsTheRoute) {
    // Both converters are present, so it is the preference that keeps ODA from running.
    const DwgConversion conversion = read_dwg_file(dwg("a.dwg"), {}, route(converting(), dwg2dxf_ok(), "acadsharp"));
    EXPECT_EQ(std::get<std::string>(conversion.info.at("reader")), "acadsharp");
    EXPECT_FALSE(exists(path("oda-args.txt")));

    try {
        // ODA is pinned but was not found. The working dwg2dxf must not be used in its place.
        read_dwg_file(dwg("b.dwg"), {}, route("", dwg2dxf_ok(), "oda"));
        ADD_FAILURE() << "no refusal";
    } catch (const UserError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("環境変数 PELMIO_DWG_READER=oda で DWG の読み込みを ODA File Converter "
                                              "に固定していますが、ODA File Converter が見つかりません。\n",
                                              0),
                  0u);
    }
}

TEST_F(Oda, WithoutAnyConverterReadingShowsTheReadHint) {
    try {
        read_dwg_file(dwg("a.dwg"), {}, route("", ""));
        ADD_FAILURE() << "no refusal";
    } catch (const DwgConvertError&) {
        ADD_FAILURE() << "a blocked plan is a plain error";
    } catch (const UserError& e) {
        // The user sees the hint word for word, with no file name or heading around it.
        EXPECT_EQ(std::string(e.what()), dwg_read_hint());
        EXPECT_EQ(dwg_read_hint().rfind("DWG を読む変換器が見つかりません。\n", 0), 0u);
    }
}

class OdaExport : public Oda {
protected:
    // A request whose DXF is written by a callback into the path it is given. The one-second limit
    // serves the case of a hung converter; tests change single fields where they need to.
    DwgExportRequest request(const std::string& drawing_version = "AC1027") const {
        DwgExportRequest r;
        r.write_dxf = [](const std::string& p) {
            write_file(p, "  9\r\n$ACADVER\r\n  1\r\nAC1027\r\n  9\r\n$DWGCODEPAGE\r\n  3\r\nANSI_1252\r\n0\r\nEOF\r\n");
        };
        r.drawing_version = drawing_version;
        r.timeout = 1s;
        return r;
    }
};

TEST_F(OdaExport, WritesDwgAndKeepsThePreviousFileAsBackup) {
    const std::string target = path("plan.dwg");
    write_file(target, "AC1018 previous");
    DwgExportRequest r = request();
    // A chosen version, here in lower case, wins over the drawing's own AC1027.
    r.version = "ac1015";
    SaveResult saved;
    // The fake puts "AC1015 " at the head of its output, so the returned code can be checked
    // against the file that was written.
    const std::string code = oda_export_dwg(r, target, {converting("AC1015 ")}, &saved);
    EXPECT_EQ(code, "AC1015");
    EXPECT_EQ(read_file(target), "AC1015 DWG bytes");
    EXPECT_EQ(read_file(target + ".bak"), "AC1018 previous");
    EXPECT_EQ(saved.bak_path, target + ".bak");
    const std::string args = read_file(path("oda-args.txt"));
    // The DXF is handed over as "drawing.dxf", whatever the target is called.
    EXPECT_NE(args.find("\nACAD2000\nDWG\n0\n0\ndrawing.dxf\n"), std::string::npos) << args;
    EXPECT_EQ(conversion_folders(), 0);
}

TEST_F(OdaExport, AnUnknownVersionIsWrittenAs2018AndAnUnreadableHeadGivesTheChosenCode) {
    const std::string target = path("new.dwg");
    // The fake's output begins with "DWG bytes", which is no version code, so the code that was
    // asked for is returned: AC9999 is unknown and becomes AC1032. The target does not exist yet,
    // and the optional result pointer is left out.
    EXPECT_EQ(oda_export_dwg(request("AC9999"), target, {converting()}), "AC1032");
    EXPECT_NE(read_file(path("oda-args.txt")).find("\nACAD2018\nDWG\n"), std::string::npos);
}

TEST_F(OdaExport, FailuresLeaveTheTargetAlone) {
    const std::string target = path("plan.dwg");
    struct Case { std::string converter; std::string message_start; std::string summary; };
    // Three ways to fail: the converter hangs, ends without a drawing, or cannot be started
    // because its file does not exist.
    const Case cases[] = {
        {script("oda-hang", "sleep 300\n"), "DWG に書き出せませんでした (plan.dwg)。\nODA File Converter が 1 秒で",
         "ODA File Converter が 1 秒で終わりませんでした (止まったため終了させました)。"},
        {failing_with_log(), "DWG に書き出せませんでした (plan.dwg)。\nODA File Converter が DWG を出力しませんでした。\n\n詳細: exit 1",
         "ODA File Converter が DWG を出力しませんでした。"},
        {path("missing-oda"), "DWG に書き出せませんでした (plan.dwg)。\nODA File Converter を起動できません。",
         "ODA File Converter を起動できません。"},
    };
    for (const Case& c : cases) {
        // Written anew for each case, so that damage done by one cannot hide in the next.
        write_file(target, "AC1018 previous");
        try {
            oda_export_dwg(request(), target, {c.converter});
            ADD_FAILURE() << c.converter;
        } catch (const DwgConvertError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message_start, 0), 0u) << e.what();
            EXPECT_EQ(e.summary, c.summary);
        }
        EXPECT_EQ(read_file(target), "AC1018 previous");
        // No backup may appear either, since nothing was replaced.
        EXPECT_FALSE(exists(target + ".bak"));
        EXPECT_EQ(conversion_folders(), 0);
    }
}

TEST_F(OdaExport, AReadOnlyTargetIsReportedUnchanged) {
    const std::string target = path("plan.dwg");
    write_file(target, "AC1018 previous");
    // Leaves the owner read permission alone, so the target can still be read for the comparison
    // at the end.
    std::filesystem::permissions(path_from_utf8(target), std::filesystem::perms::owner_read);
    try {
        oda_export_dwg(request(), target, {converting()});
        ADD_FAILURE() << "no failure";
    } catch (const DwgConvertError& e) {
        EXPECT_EQ(e.summary, "保存先に書き込めませんでした (ほかのアプリで開いている・読み取り専用・アクセス権がない "
                             "など)。元のファイルは変更していません。");
        EXPECT_EQ(e.detail, "保存先は読み取り専用のファイルです: " + target);
    }
    EXPECT_EQ(read_file(target), "AC1018 previous");
}

TEST_F(OdaExport, AMissingFolderIsReportedBeforeTheConverterStarts) {
    const std::string folder = path("nowhere");
    try {
        oda_export_dwg(request(), folder + "/plan.dwg", {converting()});
        ADD_FAILURE() << "no failure";
    } catch (const DwgConvertError& e) {
        // The message names the folder and not the drawing, as the fault lies with the place to
        // save to.
        EXPECT_EQ(std::string(e.what()), "保存先のフォルダがありません: " + folder);
        EXPECT_EQ(e.summary, "保存先のフォルダがありません。");
        EXPECT_EQ(e.detail, folder);
    }
    // The fake notes its arguments as its first step, so a missing note means it was never
    // started.
    EXPECT_FALSE(exists(path("oda-args.txt")));
}

TEST_F(Oda, CodePageEditReplacesOnlyTheHeaderValueAndKeepsLineEnds) {
    struct Case { std::string before; std::string after; bool replaced; };
    // The value is replaced when group code 3 follows $DWGCODEPAGE, with or without blanks or a
    // tab before it. With code 1, or without the variable, the file must stay the same byte for
    // byte and the result is false. CRLF and LF line ends are both kept.
    const Case cases[] = {
        {"  9\r\n$DWGCODEPAGE\r\n  3\r\nANSI_1252\r\n0\r\nEOF\r\n", "  9\r\n$DWGCODEPAGE\r\n  3\r\nANSI_932\r\n0\r\nEOF\r\n", true},
        {"9\n$DWGCODEPAGE\n\t3\nANSI_1252\n", "9\n$DWGCODEPAGE\n\t3\nANSI_932\n", true},
        {"9\n$DWGCODEPAGE\n1\nANSI_1252\n", "9\n$DWGCODEPAGE\n1\nANSI_1252\n", false},
        {"0\nEOF\n", "0\nEOF\n", false},
    };
    for (const Case& c : cases) {
        const std::string file = path("cp.dxf");
        write_file(file, c.before);
        EXPECT_EQ(set_dxf_codepage(file, "ANSI_932"), c.replaced);
        EXPECT_EQ(read_file(file), c.after);
    }
}

TEST(DwgExportVersion, ARecordedSourceVersionWins) {
    // The recorded version is put in upper case and outranks the AC1032 passed in. AC1003 is not
    // accepted for export, so the second argument is used, as it is when nothing was recorded.
    EXPECT_EQ(dwg_export_version({{"src_version", std::string("ac1015")}}, "AC1032"), "AC1015");
    EXPECT_EQ(dwg_export_version({{"src_version", std::string("AC1003")}}, "AC1024"), "AC1024");
    EXPECT_EQ(dwg_export_version({}, "AC1024"), "AC1024");
}
