/*
 * Checks where the DWG converters are looked for, which of them a read will use, and how that is
 * worded for the user. The search tests build a fake installation in the fixture's temporary
 * folder and point PATH, ProgramFiles or the PELMIO_ variables at it through ScopedEnv, which
 * restores the old values when its scope ends. A search then meets the fakes rather than programs
 * of the machine, except where our Node.js converter is looked up in its real folders. The plan
 * and status tests at the end touch no files: they pass hand-made DwgConverters values and compare
 * the results.
 */
#include <gtest/gtest.h>

#include "modules/io/dwg/dwg_discovery.h"
#include "dwg_test_support.h"

#include <QCoreApplication>
#include <QDir>

using namespace pelmio;
using namespace pelmio::testing_support;

class Discovery : public FakeConverterTest {
protected:
    // Creates the parent folders first, because write_file does not make them and an ofstream into
    // a missing folder writes nothing. The file gets no execute permission, which is enough where
    // a test expects a plain existing path to be accepted.
    std::string place(const std::string& relative) const {
        const std::string file = path(relative);
        QDir().mkpath(QString::fromStdString(utf8_from_path(path_from_utf8(file).parent_path())));
        write_file(file, "exe");
        return file;
    }
    // As place(), but with the owner's execute bit set, as a program found through PATH needs.
    std::string executable(const std::string& relative) const {
        const std::string file = place(relative);
        std::filesystem::permissions(path_from_utf8(file), std::filesystem::perms::owner_all);
        return file;
    }
};

TEST_F(Discovery, Dwg2dxfTakesTheFirstExistingCandidate) {
    // "a/dwg2dxf.exe" is just named and never created, so the first list must skip it and the
    // second must give the empty string that stands for "not found".
    const std::string second = place("b/dwg2dxf.exe");
    EXPECT_EQ(discover_dwg2dxf(std::vector<std::string>{path("a/dwg2dxf.exe"), second}), second);
    EXPECT_EQ(discover_dwg2dxf(std::vector<std::string>{path("a/dwg2dxf.exe")}), "");
}

TEST_F(Discovery, EnvironmentPathsComeFirstWithBlanksAndQuotesStripped) {
    const std::string tool = place("my tools/dwg2dxf.exe");
    // The value has outer blanks, then quotes, then a path with a blank inside ("my tools"). The
    // outer layers must go and the inner blank must stay.
    ScopedEnv env("PELMIO_DWG2DXF", "  \"" + tool + "\" ");
    // An assertion that stops the test, since front() on an empty vector is undefined.
    ASSERT_FALSE(default_candidates().empty());
    EXPECT_EQ(default_candidates().front(), tool);
    EXPECT_EQ(discover_dwg2dxf(), tool);

    const std::string oda = place("oda here/ODAFileConverter");
    // The quotes are stripped for this variable too. The pinned file has no execute bit and is
    // still returned.
    ScopedEnv pinned("PELMIO_ODAFC", "\"" + oda + "\"");
    EXPECT_EQ(discover_odafc(), oda);
}

TEST_F(Discovery, TheNodeConverterNeedsNodeTheScriptAndThePackage) {
    // The script and the three package files that must be present together; the cases below leave
    // out one at a time.
    const std::vector<std::string> parts = {"dwg2dxf.mjs", "node_modules/@mlightcad/libredwg-web/dist/libredwg-web.js",
                                            "node_modules/@mlightcad/libredwg-web/wasm/libredwg-web.js",
                                            "node_modules/@mlightcad/libredwg-web/wasm/libredwg-web.wasm"};
    const std::string node = executable("bin/node");
    struct Case { const char* missing; bool node_on_path; bool found; };
    const Case cases[] = {
        {"", true, true},
        {"", false, false},
        {"dwg2dxf.mjs", true, false},
        {"node_modules/@mlightcad/libredwg-web/dist/libredwg-web.js", true, false},
        {"node_modules/@mlightcad/libredwg-web/wasm/libredwg-web.js", true, false},
        {"node_modules/@mlightcad/libredwg-web/wasm/libredwg-web.wasm", true, false},
    };
    int n = 0;
    // The folder number gives each case its own tree (tools1, tools2 and so on), so a file placed
    // for an earlier case cannot stand in for the one now missing.
    for (const Case& c : cases) {
        const std::string folder = "tools" + std::to_string(++n);
        for (const std::string& part : parts) {
            // The comparison is by content, as one side is a std::string. The empty "missing" of
            // the first two cases equals no part, so their trees are complete.
            if (part != c.missing) place(folder + "/" + part);
        }
        // PATH is replaced as a whole. The folder "empty" is never created, so no node can be
        // found there, not even one installed on the machine.
        ScopedEnv search("PATH", path(c.node_on_path ? "bin" : "empty"));
        // The command is node followed by the script; an empty command means that the converter
        // cannot be used.
        const ConverterCommand expected = c.found ? ConverterCommand{node, path(folder + "/dwg2dxf.mjs")} : ConverterCommand{};
        EXPECT_EQ(node_dwg2dxf(path(folder)), expected) << c.missing << " node on path: " << c.node_on_path;
    }
}

// A "dwg2dxf" on the search path is used only when it answers the protocol:
// another program of that name (such as a DWG library's own command-line
// tool) is passed over for ours.
TEST_F(Discovery, ADwg2dxfOnTheSearchPathIsUsedOnlyWhenItSpeaksTheProtocol) {
    // Cleared because a pinned path would win over the search path tested here.
    ScopedEnv unpinned("PELMIO_DWG2DXF", std::nullopt);
    const std::string node = executable("bin/node");
    // The fake scripts still run with this narrow PATH: they name /bin/sh by its full path and use
    // just the shell's own echo and exit.
    ScopedEnv search("PATH", path("bin"));
    // May be empty, depending on whether the package is installed in the source tree or beside the
    // program. The test holds both ways, since it compares against whatever is found here.
    const ConverterCommand ours = node_dwg2dxf();
    EXPECT_EQ(find_dwg2dxf(), ours);
    if (!ours.empty()) {
        EXPECT_EQ(ours.front(), node);
    }

    struct Case { const char* name; const char* body; bool speaks; };
    // Speaking the protocol takes both signs at once: a READ_FAILED line and a failing exit code.
    // The third and fourth cases each break one of the two.
    const Case cases[] = {
        {"answers READ_FAILED", "echo 'READ_FAILED FileNotFoundException: no such file'\nexit 1\n", true},
        {"another tool's usage", "echo 'Usage: dwg2dxf [OPTION]... DWGFILE' >&2\nexit 1\n", false},
        {"claims success", "echo 'OK src=AC1015'\nexit 0\n", false},
        {"READ_FAILED but exit 0", "echo 'READ_FAILED IOException: x'\nexit 0\n", false},
        {"not a program", nullptr, false},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same bin/dwg2dxf. A null body leaves a file with the text "exe"
        // that is marked executable but is no script.
        const std::string own = c.body ? script("bin/dwg2dxf", c.body) : executable("bin/dwg2dxf");
        // An empty optional means no fault; otherwise it holds the reason, which is printed when
        // the expectation fails.
        const std::optional<std::string> fault = dwg2dxf_protocol_fault({own});
        EXPECT_EQ(!fault, c.speaks) << c.name << ": " << fault.value_or("");
        // A rejected program does not end the search: the result falls back to our Node.js
        // converter, or to nothing if that is absent.
        EXPECT_EQ(find_dwg2dxf(), c.speaks ? ConverterCommand{own} : ours) << c.name;
    }
    // Probing a candidate must not leave a conversion folder behind.
    EXPECT_EQ(conversion_folders(), 0);

    // The pinned file holds the same "exe" text that was refused in the last case, yet it is
    // returned: an explicit path is taken without passing the protocol test.
    const std::string pinned = place("pinned/dwg2dxf.exe");
    ScopedEnv env("PELMIO_DWG2DXF", pinned);
    EXPECT_EQ(find_dwg2dxf(), (ConverterCommand{pinned}));
}

// An installation puts the converter into "dwg2dxf" beside the program, which
// is looked in before the source tree; the script decides which folder is used.
TEST_F(Discovery, TheConverterBesideTheProgramComesBeforeTheSourceTree) {
    // Qt allows one application object at a time, and this test creates its own to make
    // applicationDirPath() work.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    // QCoreApplication keeps references to argc and argv, so they are locals declared before it
    // and outlive it.
    int argc = 1;
    char name[] = "module_dwg_tests";
    char* argv[] = {name, nullptr};
    const QCoreApplication app(argc, argv);
    const std::vector<std::string> folders = node_converter_folders();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders.front(), QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("dwg2dxf")).toStdString());
    EXPECT_EQ(path_from_utf8(folders.back()).filename(), "dwg2dxf");
    EXPECT_EQ(path_from_utf8(folders.back()).parent_path().filename(), "tools");
    // The expected folder depends on the build: the one beside the program wins if it holds the
    // script, otherwise the source tree's is used.
    const bool installed = exists(folders.front() + "/dwg2dxf.mjs");
    EXPECT_EQ(node_converter_folder(), installed ? folders.front() : folders.back());
}

TEST_F(Discovery, OdaIsFoundInVersionNamedFoldersNewestNameFirst) {
    place("pf/ODA/ODAFileConverter 25.1.0/ODAFileConverter.exe");
    place("pf/ODA/ODAFileConverter 26.12.0/ODAFileConverter.exe");
    // A decoy: "Other" does not begin with "ODA". In byte order it comes after "ODA", so a search
    // that took it in would put it first.
    place("pf/Other/ODAFileConverter.exe");
    ScopedEnv odafc("PELMIO_ODAFC", std::nullopt);
    // Every place that is searched is redirected or cleared, so that a real ODA installation
    // cannot change the result.
    ScopedEnv pf("ProgramFiles", path("pf"));
    ScopedEnv pf86("ProgramFiles(x86)", path("pf86"));
    ScopedEnv local("LOCALAPPDATA", std::nullopt);
    ScopedEnv search("PATH", path("empty-path"));
    EXPECT_EQ(QDir::fromNativeSeparators(QString::fromStdString(discover_odafc())).toStdString(),
              path("pf/ODA/ODAFileConverter 26.12.0/ODAFileConverter.exe"));

    // A folder whose name begins with "ODA" counts too, and sorts after "ODA/".
    place("pf/ODAFileConverter 21/ODAFileConverter.exe");
    // Version 21 now beats 26.12.0 because paths are compared as text and not as version numbers:
    // after "ODA", the "F" sorts above the "/".
    EXPECT_EQ(QDir::fromNativeSeparators(QString::fromStdString(discover_odafc())).toStdString(),
              path("pf/ODAFileConverter 21/ODAFileConverter.exe"));
}

TEST_F(Discovery, OdaOnTheSearchPathIsTheLastResort) {
    const std::string oda = place("bin/ODAFileConverter");
    // PATH lookup needs the execute bit, unlike the folder search above.
    std::filesystem::permissions(path_from_utf8(oda), std::filesystem::perms::owner_all);
    ScopedEnv odafc("PELMIO_ODAFC", std::nullopt);
    ScopedEnv pf("ProgramFiles", path("none"));
    ScopedEnv pf86("ProgramFiles(x86)", path("none"));
    ScopedEnv local("LOCALAPPDATA", std::nullopt);
    ScopedEnv search("PATH", path("bin"));
    EXPECT_EQ(discover_odafc(), oda);
}

TEST(ReaderPreference, OnlyTwoValuesPinTheRoute) {
    struct Case { const char* value; const char* expected; };
    // The value is trimmed and compared without regard to case, so " ODA " gives "oda". An unknown
    // word such as "both" counts as no preference.
    for (const Case& c : {Case{" ODA ", "oda"}, Case{"AcadSharp", "acadsharp"}, Case{"both", ""}, Case{"", ""}}) {
        ScopedEnv env("PELMIO_DWG_READER", std::string(c.value));
        EXPECT_EQ(reader_preference(), c.expected) << c.value;
    }
    ScopedEnv unset("PELMIO_DWG_READER", std::nullopt);
    EXPECT_EQ(reader_preference(), "");
}

TEST(DwgReadPlan, FollowsWhatWasFoundAndThePreference) {
    // The first member is the path of ODA and the second the dwg2dxf command; an empty one was not
    // found.
    const DwgConverters both{"/oda", {"/d2d"}}, oda_only{"/oda", {}}, d2d_only{"", {"/d2d"}}, none{"", {}};
    struct Case { DwgConverters found; const char* preference; bool oda; bool d2d; const char* message_start; };
    // A preference never falls back to the other converter: with dwg2dxf alone and "oda" pinned,
    // the plan is blocked and names the variable. With nothing found, the general message comes
    // first even if a preference is set.
    const Case cases[] = {
        {both, "", true, true, ""},
        {both, "acadsharp", false, true, ""},
        {both, "oda", true, false, ""},
        {d2d_only, "oda", false, false, "環境変数 PELMIO_DWG_READER=oda で"},
        {oda_only, "acadsharp", false, false, "環境変数 PELMIO_DWG_READER=acadsharp で"},
        {none, "", false, false, "DWG を読む変換器が見つかりません。"},
        {none, "oda", false, false, "DWG を読む変換器が見つかりません。"},
    };
    for (const Case& c : cases) {
        const DwgReadPlan plan = dwg_read_plan(c.found, c.preference);
        EXPECT_EQ(plan.use_oda, c.oda) << c.preference;
        EXPECT_EQ(plan.use_dwg2dxf, c.d2d) << c.preference;
        // rfind(x, 0) == 0 tests for a prefix. An empty prefix matches any message, so it is the
        // check of blocked() below that tells the usable plans from the refused ones.
        EXPECT_EQ(plan.message.rfind(c.message_start, 0), 0u) << plan.message;
        EXPECT_EQ(plan.blocked(), std::string(c.message_start) != "");
    }
}

TEST(DwgStatusText, TellsWhatWasFoundAndHowReadingAndWritingGo) {
    // Both converters and no preference: the text must say that ODA converts and that ours is the
    // second try.
    const std::string both = dwg_status_text(DwgConverters{"/opt/ODAFileConverter", {"/opt/dwg2dxf"}}, "");
    EXPECT_EQ(both.rfind("ODA File Converter: 検出\n  /opt/ODAFileConverter\n"
                         "同梱の DWG 読込変換器 (dwg2dxf・ACadSharp/MIT): 検出\n  /opt/dwg2dxf\n\n"
                         "読み込み: 「開く」で .dwg を読めます（ODA File Converter が変換します。"
                         "読めないときは同梱の変換器で再試行します）。\n書き出し: 「名前を付けて保存」で",
                         0),
              0u)
        << both;

    // Here the pin has to be mentioned, and writing is reported as needing ODA, because dwg2dxf
    // serves reading alone.
    const std::string pinned = dwg_status_text(DwgConverters{"", {"/opt/dwg2dxf"}}, "acadsharp");
    EXPECT_NE(pinned.find("読み込み: 「開く」で .dwg を読めます（同梱の変換器 が変換します）。\n"
                          "（環境変数 PELMIO_DWG_READER=acadsharp で読込経路を固定しています）\n"
                          "書き出し: ODA File Converter が必要です。\n"),
              std::string::npos)
        << pinned;
    // Reading works without ODA, which the install hint then says.
    EXPECT_NE(pinned.find("（DWG の読み込みは同梱の変換器で行えるため、ODA File Converter は不要です）"), std::string::npos);
    // With no converter at all, the hint must not claim that ODA is unnecessary.
    EXPECT_EQ(oda_install_hint(DwgConverters{}).find("不要です"), std::string::npos);

    // A command of node plus script is labelled Node.js instead of ACadSharp, and its words are
    // shown joined by a blank.
    const std::string node = dwg_status_text(DwgConverters{"", {"/usr/bin/node", "/src/tools/dwg2dxf/dwg2dxf.mjs"}}, "");
    EXPECT_NE(node.find("同梱の DWG 読込変換器 (dwg2dxf・Node.js): 検出\n  /usr/bin/node /src/tools/dwg2dxf/dwg2dxf.mjs\n"),
              std::string::npos)
        << node;

    const std::string blocked = dwg_status_text(DwgConverters{}, "");
    EXPECT_NE(blocked.find("読み込み: できません。\nDWG を読む変換器が見つかりません。"), std::string::npos);
}
