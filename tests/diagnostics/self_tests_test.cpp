/*
 * Checks the self-tests for region closing, icons and translation, first by direct calls and at
 * the end through the real program. The direct tests pass in a fake or the build's own part, then
 * compare the returned code with the result file, whose first line repeats that code and whose
 * report lines carry the routine's tag. The codes are 0 for success, 2 for a missing part, 3 for a
 * wrong answer and 4 for an exception. The fakes have fields that a test changes between calls, so
 * one object passes through several outcomes and a field must be set back before the next one is
 * tried. The last test starts the program once per switch and compares exit code, output, result
 * file and crash log.
 */
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "app/diagnostics/crash_log.h"
#include "app/diagnostics/region_closer_source.h"
#include "app/diagnostics/self_tests.h"
#include "app/diagnostics/translation_package_source.h"
#include "app/icons/icons.h"
#include "dxf/document/document.h"
#include "dxf/entities/factories.h"
#include "modules/pdf/region_closer/region_closer.h"
#include "diagnostics_support.h"
#include "tests/test_paths.h"
#include "verbamill/core.h"

using namespace pelmio;

namespace {

/// Result files go to a temporary folder for the length of a test.
class SelfTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        set_selftest_folder(dir.path());
    }
    // The folder setting outlives the fixture, while the temporary folder goes with it.
    void TearDown() override { set_selftest_folder({}); }
    // Empty parts are dropped, so last() is the last written line and not the empty rest after the
    // final line end. The file is read anew on each call; one that cannot be read gives an empty
    // list.
    QStringList result(const QString& name) const {
        return diag_test::read_text(dir.filePath(name)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QTemporaryDir dir;
};

/// A region closer whose answers the test sets.
struct FakeCloser : RegionCloser {
    bool success = true;
    // How many copies of one square close_regions returns, whatever lines it is given; 0 makes a
    // result that claims success but holds no region.
    int polygons = 1;
    bool throws = false;
    bool geos_available() const override { return true; }
    std::string load_error() const override { return {}; }
    std::string geos_version() const override { return "3.11.1-CAPI-1.17.1"; }
    RegionResult close_regions(const std::vector<RegionLine>& lines, double scale) override {
        // Comes before the checks of the input, so the exception is the same whatever the caller
        // passes.
        if (throws) throw std::runtime_error("TopologyException: side location conflict");
        // The fake also checks its caller: the routine must hand over four sides of a square of
        // 100 with a gap of 12 at the corner (0, 0), which a working closer has to bridge.
        EXPECT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[3].end, (std::array<double, 2>{0, 12}));  // the left side stops 12 short
        EXPECT_EQ(lines[0].layer, "PDF_000000_018");
        EXPECT_EQ(scale, 100.0);
        RegionResult r;
        r.success = success;
        for (int i = 0; i < polygons; ++i) r.polygons.push_back({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
        r.statistics = "{lines: 4, bridged: 1}";
        return r;
    }
    // Adds real polylines to the document instead of only returning a number, because the report
    // states both how many were added and how many were found on the layer.
    int add_regions_to_modelspace(dxf::Document& doc, const RegionResult& result) override {
        int added = 0;
        for (const auto& polygon : result.polygons) {
            dxf::PointList points;
            for (const auto& p : polygon) points.push_back({p[0], p[1]});
            dxf::add_lwpolyline(doc.modelspace(), points, "xy", true, {{"layer", std::string("PELMIO_REGION")}});
            ++added;
        }
        return added;
    }
};

QIcon filled_icon(const QColor& color) {
    QPixmap pixmap(22, 22);
    pixmap.fill(color);
    return QIcon(pixmap);
}

/// 57 names, as many as the toolbar table holds; `blank` draws nothing.
IconSource icons_with(const QString& blank, const QString& null_name = {}) {
    IconSource source;
    source.provider_available = true;
    for (int i = 0; i < 57; ++i) source.names << QStringLiteral("icon%1").arg(i);
    // Both names are captured by value, since the source is returned and the lambda is called
    // after the parameters are gone.
    source.make_icon = [blank, null_name](const QString& name, const QString& color) {
        EXPECT_EQ(color, QStringLiteral("#e6e6e9"));
        if (name == null_name) return QIcon();
        // A transparent pixmap gives an icon that is not null but shows nothing, so a blank icon
        // and a null one are separate failures. Names run from icon0 to icon56, so an empty
        // `blank` or `null_name` matches none of them.
        return filled_icon(name == blank ? QColor(Qt::transparent) : QColor(color));
    };
    return source;
}

struct FakeGlossary : TranslationPackage {
    std::string answer = "floor plan";
    // Marks the answer as coming from a machine model; the self-test has to refuse it even when
    // the text is right.
    bool machine = false;
    bool broken = false;
    bool available() const override { return true; }
    GlossaryInfo default_glossary() override {
        // Fails when the glossary is described, so the report of its version and entries cannot be
        // made.
        if (broken) throw std::runtime_error("glossary.json を読めません");
        return {"2026.09", {"en", "vi"}, 4211};
    }
    TranslationResult translate_text(const std::string& text, const std::string& target) override {
        // The request is checked as well as the answer: the self-test must ask for this word and
        // for English.
        EXPECT_EQ(text, "平面図");
        EXPECT_EQ(target, "en");
        return {answer, machine};
    }
};

} // namespace

TEST_F(SelfTest, ResultFileStartsWithTheCodeAndARerunReplacesIt) {
    // The code is known only when the body returns, yet it stands on the first line, so the file
    // cannot be finished while the body runs. The tag before "first" is added by the frame, not by
    // the caller.
    EXPECT_EQ(run_selftest_frame("[icon]", ICON_RESULT_FILE,
                                 [](SelftestOutput& out) {
                                     out.line("first");
                                     return 3;
                                 }),
              3);
    EXPECT_EQ(result(ICON_RESULT_FILE), (QStringList{"exit=3", "[icon] first"}));
    // The second run writes no line of its own; had the file been appended to, "[icon] first"
    // would still be in it.
    EXPECT_EQ(run_selftest_frame("[icon]", ICON_RESULT_FILE, [](SelftestOutput&) { return 0; }), 0);
    EXPECT_EQ(result(ICON_RESULT_FILE), QStringList{"exit=0"});
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{ICON_RESULT_FILE});  // no temporary left
}

TEST_F(SelfTest, AnExceptionGivesCodeFourWithItsMessageAndTrace) {
    // The return type has to be spelled out: the body only throws, so it would be deduced as void.
    const int code = run_selftest_frame("[translate]", TRANSLATE_RESULT_FILE, [](SelftestOutput& out) -> int {
        out.line("before");
        throw std::runtime_error("辞書が壊れています");
    });
    EXPECT_EQ(code, SELFTEST_EXCEPTION);
    const QStringList lines = result(TRANSLATE_RESULT_FILE);
    // At least the code, the line written before the throw, the EXCEPTION line and one line of
    // trace; what was reported before the failure is not lost.
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], "exit=4");
    EXPECT_EQ(lines[2], QStringLiteral("[translate] EXCEPTION: 辞書が壊れています"));
    EXPECT_EQ(lines.back(), QStringLiteral("runtime_error: 辞書が壊れています"));  // the trace, untagged
}

TEST_F(SelfTest, AnUnwritableFolderChangesNeitherLinesNorCode) {
    // Neither level of this path exists, and the last check shows that no result file appears
    // there.
    set_selftest_folder(dir.filePath("missing/deeper"));
    QStringList lines;
    EXPECT_EQ(run_selftest_frame("[icon]", ICON_RESULT_FILE,
                                 [&](SelftestOutput& out) {
                                     out.line("x");
                                     // Copied inside the body, because the output object is only
                                     // lent to it and there is no file to read afterwards.
                                     lines = out.lines();
                                     return 0;
                                 }),
              0);
    EXPECT_EQ(lines, QStringList{"[icon] x"});
    EXPECT_FALSE(QFile::exists(dir.filePath("missing/deeper/") + ICON_RESULT_FILE));
}

TEST_F(SelfTest, RegionTestCodes) {
    // Not built: code 2 with the direct load reported.
    EXPECT_EQ(region_selftest_with(nullptr, [] { return std::string("/usr/lib/libgeos_c.so"); }), SELFTEST_MISSING);
    QStringList lines = result(REGION_RESULT_FILE);
    EXPECT_EQ(lines[0], "exit=2");
    EXPECT_TRUE(lines.last().contains("/usr/lib/libgeos_c.so"));
    // A direct load that throws is still a missing part, not code 4: its message goes into the
    // report and the code stays 2.
    EXPECT_EQ(region_selftest_with(nullptr, []() -> std::string { throw std::runtime_error("libgeos_c.so: not found"); }),
              SELFTEST_MISSING);
    EXPECT_TRUE(result(REGION_RESULT_FILE).join('\n').contains("libgeos_c.so: not found"));

    FakeCloser closer;
    EXPECT_EQ(region_selftest_with(&closer, {}), SELFTEST_OK);
    lines = result(REGION_RESULT_FILE);
    EXPECT_EQ(lines[0], "exit=0");
    EXPECT_TRUE(lines.contains(QStringLiteral("[selftest] PELMIO_REGION lwpolyline added=1 found=1")));
    EXPECT_EQ(lines.last(), QStringLiteral("[selftest] OK"));

    // Success without a polygon is wrong, and so is a polygon without success further down. The
    // count is put back to 1 in between, so that each call has a single reason to fail.
    closer.polygons = 0;
    EXPECT_EQ(region_selftest_with(&closer, {}), SELFTEST_WRONG);
    EXPECT_TRUE(result(REGION_RESULT_FILE).contains(QStringLiteral("[selftest] PELMIO_REGION lwpolyline added=0 found=0")));
    EXPECT_EQ(result(REGION_RESULT_FILE).last(), QStringLiteral("[selftest] NG"));
    closer.polygons = 1;
    closer.success = false;
    EXPECT_EQ(region_selftest_with(&closer, {}), SELFTEST_WRONG);

    // `success` is still false here, yet the result is 4 and not 3: the exception ends the run
    // before the answer can be judged.
    closer.throws = true;
    EXPECT_EQ(region_selftest_with(&closer, {}), SELFTEST_EXCEPTION);
    EXPECT_TRUE(result(REGION_RESULT_FILE).contains(
        QStringLiteral("[selftest] EXCEPTION: TopologyException: side location conflict")));
}

TEST_F(SelfTest, RegionTestWithTheRegionCloserOfThisBuild) {
    const std::unique_ptr<RegionCloser> closer = make_module_region_closer();
    // The test keeps ownership of the closer and only lends the pointer to the self-test.
    EXPECT_EQ(region_selftest_with(closer.get(), {}), SELFTEST_OK);
    const QStringList lines = result(REGION_RESULT_FILE);
    EXPECT_TRUE(lines.contains(QStringLiteral("[selftest] GEOS version ") + QString::fromStdString(closer->geos_version())));
    EXPECT_TRUE(lines.contains(QStringLiteral("[selftest] PELMIO_REGION lwpolyline added=1 found=1")));
    // The sample square has one open corner, so a real closer reports exactly one weld of a free
    // end.
    EXPECT_TRUE(lines.join('\n').contains(QStringLiteral("\"free_end_welds\":1")));

    // GEOS that cannot start: code 2, the kept load error and the direct load
    region_closer::set_geos_probe_error_for_tests("GEOS_init_r failed");
    // The code is kept in a variable so that the probe error can be cleared before anything is
    // checked; left in place, it would make GEOS look missing to later tests in this process.
    const int missing = region_selftest_with(closer.get(), [] { return std::string("/usr/lib/libgeos_c.so"); });
    region_closer::set_geos_probe_error_for_tests(std::nullopt);
    EXPECT_EQ(missing, SELFTEST_MISSING);
    EXPECT_TRUE(result(REGION_RESULT_FILE).join('\n').contains(QStringLiteral("GEOS_init_r failed")));
}

TEST_F(SelfTest, IconTestCodes) {
    // Has a name to draw but leaves provider_available as it comes, which must count as a missing
    // part and not as a failed icon.
    IconSource off;
    off.names << "line";
    EXPECT_EQ(icon_selftest_with(off), SELFTEST_MISSING);

    EXPECT_EQ(icon_selftest_with(icons_with({})), SELFTEST_OK);
    EXPECT_EQ(result(ICON_RESULT_FILE).last(), QStringLiteral("[icon] OK rendered=57/57"));

    // One blank icon of 57 leaves 56 rendered. It is listed under blank only, and the list of null
    // icons stays empty.
    EXPECT_EQ(icon_selftest_with(icons_with("icon9")), SELFTEST_WRONG);
    QStringList lines = result(ICON_RESULT_FILE);
    EXPECT_EQ(lines[0], "exit=3");
    EXPECT_TRUE(lines.contains(QStringLiteral("[icon] null(QIcon空)=[]")));
    EXPECT_TRUE(lines.contains(QStringLiteral("[icon] blank(フォント未ロード?)=['icon9']")));
    EXPECT_EQ(lines.last(), QStringLiteral("[icon] NG rendered=56/57"));

    // One blank and one null icon together: 57 - 2 = 55, so both kinds are taken off the count.
    EXPECT_EQ(icon_selftest_with(icons_with("icon1", "icon2")), SELFTEST_WRONG);
    EXPECT_EQ(result(ICON_RESULT_FILE).last(), QStringLiteral("[icon] NG rendered=55/57"));
}

TEST_F(SelfTest, IconTestOfThisBuildWithAndWithoutTheFont) {
    set_icon_font_enabled(false);
    EXPECT_EQ(icon_selftest(), SELFTEST_MISSING);
    EXPECT_EQ(result(ICON_RESULT_FILE).first(), "exit=2");
    // Switched on again before the possible skip, which returns from the test at once and would
    // leave the font off for the tests after it.
    set_icon_font_enabled(true);
    if (!icon_font_available()) GTEST_SKIP() << "the icon font is not installed in this build";
    EXPECT_EQ(icon_selftest(), SELFTEST_OK);
    // Both %1 are replaced by the one arg call. The number comes from the icon table itself, so
    // this line needs no change when an icon is added, unlike the 57 of the fake source.
    EXPECT_EQ(result(ICON_RESULT_FILE).last(),
              QStringLiteral("[icon] OK rendered=%1/%1").arg(static_cast<int>(ICON_SPEC.size())));
}

TEST(IconDrawn, OnlyThePixelsOfEverySecondRowAndColumnCount) {
    struct Case { int x, y; bool drawn; };
    // A pixel counts when both coordinates are even: (0, 0) and (2, 4) are seen, (21, 21) is not,
    // and (1, 0) is missed for its odd column although its row is looked at.
    for (const Case& c : {Case{0, 0, true}, Case{2, 4, true}, Case{21, 21, false}, Case{1, 0, false}}) {
        QPixmap pixmap(22, 22);
        // A new pixmap has undefined contents, so without the fill stray pixels could count as
        // drawn.
        pixmap.fill(Qt::transparent);
        QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        image.setPixel(c.x, c.y, qRgba(255, 255, 255, 255));
        EXPECT_EQ(icon_draws_something(QIcon(QPixmap::fromImage(image))), c.drawn) << c.x << "," << c.y;
    }
    // A null icon has no pixels to look at and must answer false like a blank one.
    EXPECT_FALSE(icon_draws_something(QIcon()));
}

TEST_F(SelfTest, TranslationTestCodes) {
    // No package at all is code 2, and the report says so in a line of its own.
    EXPECT_EQ(translate_selftest_with(nullptr), SELFTEST_MISSING);
    EXPECT_TRUE(result(TRANSLATE_RESULT_FILE).contains(QStringLiteral("[translate] verbamill_available=false")));

    FakeGlossary glossary;
    EXPECT_EQ(translate_selftest_with(&glossary), SELFTEST_OK);
    QStringList lines = result(TRANSLATE_RESULT_FILE);
    EXPECT_TRUE(lines.contains(QStringLiteral("[translate] 辞書 version=2026.09 languages=['en', 'vi'] entries=4211")));
    EXPECT_EQ(lines.last(), QStringLiteral("[translate] OK"));

    glossary.machine = true;  // a model's answer is not the dictionary's
    EXPECT_EQ(translate_selftest_with(&glossary), SELFTEST_WRONG);
    // Set back so that the wrong text alone causes the next code 3. That text is a plausible
    // translation, but the self-test accepts only the one it expects.
    glossary.machine = false;
    glossary.answer = "plan view";
    EXPECT_EQ(translate_selftest_with(&glossary), SELFTEST_WRONG);
    // The answer is still wrong as well, but the exception decides the code.
    glossary.broken = true;
    EXPECT_EQ(translate_selftest_with(&glossary), SELFTEST_EXCEPTION);
}

TEST_F(SelfTest, TheBuiltInPackageAnswersAndADamagedGlossaryGivesFour) {
    const std::unique_ptr<TranslationPackage> package = make_verbamill_package();
    EXPECT_EQ(translate_selftest_with(package.get()), SELFTEST_OK);
    EXPECT_TRUE(result(TRANSLATE_RESULT_FILE).contains(QStringLiteral("[translate] 平面図 -> 'floor plan' machine_translated=false")));
    verbamill::set_builtin_blob_for_tests("eJzLSM3JyVcozy/KSQEAGgsEXQ==");  // zlib, but not a glossary
    // The same package object gives 0, then 4, then 0 again, so a change of the blob must reach a
    // package that has already answered, and a failed load must not stick.
    EXPECT_EQ(translate_selftest_with(package.get()), SELFTEST_EXCEPTION);
    // nullptr brings the built-in glossary back; without it later tests in this process would meet
    // the damaged one.
    verbamill::set_builtin_blob_for_tests(nullptr);
    EXPECT_EQ(translate_selftest_with(package.get()), SELFTEST_OK);
}

TEST(SelfTestSwitches, EachExitsWithItsCodeAndOpensNoWindow) {
    // The program runs from a folder of its own: the crash log lies beside the
    // program, and other tests start the editor at the same time.
    QTemporaryDir own(QFileInfo(QString::fromUtf8(PELMIO_APP_BINARY)).absolutePath() + QStringLiteral("/selftest-XXXXXX"));
    const QString program = own.filePath(QStringLiteral("pelmio"));
    std::error_code linked;
    // A hard link saves copying the binary but works only within one file system, which is why the
    // folder is made beside the original. A symbolic link could lead the program back to the
    // original folder, and its log with it.
    std::filesystem::create_hard_link(PELMIO_APP_BINARY, program.toStdString(), linked);
    if (linked) {
        // Some file systems refuse hard links; the copy keeps the permissions, so it can still be
        // started.
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(PELMIO_APP_BINARY), program)) << linked.message();
    }
    const QString crash_log = own.filePath(CRASH_LOG_NAME);
    struct Case { const char* flag; QString file; const char* tag; };
    for (const Case& c : {Case{"--region-selftest", REGION_RESULT_FILE, "[selftest]"},
                          Case{"--icon-selftest", ICON_RESULT_FILE, "[icon]"},
                          Case{"--translate-selftest", TRANSLATE_RESULT_FILE, "[translate]"}}) {
        // A new folder for each switch, handed over as XDG_RUNTIME_DIR; the program puts its
        // result file there, so no result of an earlier run can be mistaken for this one.
        QTemporaryDir runtime;
        // The three runs append to one crash log. The size before the start marks where this run's
        // part begins; it is 0 while the file does not exist yet.
        const qint64 log_before = QFileInfo(crash_log).size();
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        // A drawing path beside the switch is not opened.
        process.start(program, {QStringLiteral("plan.dxf"), QString::fromLatin1(c.flag)});
        // Waits up to a minute. A program that opened a window and stayed in its event loop would
        // fail here instead of returning a code.
        ASSERT_TRUE(process.waitForFinished(60000)) << c.flag;
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        // The icon test finds everything it needs once the icon font is built in.
        const bool icons_complete = QString::fromLatin1(c.flag) == QStringLiteral("--icon-selftest") &&
                                    icon_source_of_this_build().provider_available;
        // The region closer and the translation package are built in and registered at start-up.
        const bool regions = QString::fromLatin1(c.flag) == QStringLiteral("--region-selftest");
        const bool translation = QString::fromLatin1(c.flag) == QStringLiteral("--translate-selftest");
        // The conditional binds weaker than ||, so this reads (icons_complete || regions ||
        // translation) ? 0 : SELFTEST_MISSING. Only the icon switch in a build without the font is
        // expected to give 2.
        const int expected = icons_complete || regions || translation ? 0 : SELFTEST_MISSING;
        EXPECT_EQ(process.exitCode(), expected) << c.flag << out.toStdString();
        const QString result = diag_test::read_text(runtime.filePath(c.file));
        // The line end belongs to the comparison: without it "exit=2" would also match a code such
        // as 20.
        EXPECT_TRUE(result.startsWith(QStringLiteral("exit=%1\n").arg(expected))) << c.flag;
        if (translation) {
            EXPECT_TRUE(result.contains(QStringLiteral("[translate] 平面図 -> 'floor plan' machine_translated=false\n")))
                << result.toStdString();
            // Version and number of entries are those of the built-in glossary, so this line has
            // to follow when that glossary changes.
            EXPECT_TRUE(out.contains(QStringLiteral("[translate] 辞書 version=1.3.0 languages=['en', 'vi'] entries=298")));
        }
        if (regions) {
            EXPECT_TRUE(out.contains(QStringLiteral("[selftest] GEOS version "))) << out.toStdString();
            EXPECT_TRUE(out.contains(QStringLiteral("[selftest] PELMIO_REGION lwpolyline added=1 found=1")));
        }
        // The program also prints where the result file lies, after the tag of the self-test that
        // ran.
        EXPECT_TRUE(out.contains(QString::fromLatin1(c.tag) + QStringLiteral(" 結果ファイル: ") + runtime.filePath(c.file)));
        // The early log of this run: its opening, no crash logger, no window.
        QFile log(crash_log);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        // Skips what earlier switches wrote; otherwise their "excepthook installed" would satisfy
        // the check below for this run too.
        log.seek(log_before);
        const QString written = QString::fromUtf8(log.readAll());
        EXPECT_TRUE(written.contains(QStringLiteral("excepthook installed"))) << c.flag;
        // install_crash_logger writes STARTUP, so its absence shows that the self-test ended
        // before the crash logger was installed.
        EXPECT_FALSE(written.contains(QStringLiteral("STARTUP"))) << c.flag;
        EXPECT_FALSE(written.contains(QStringLiteral("MainWindow"))) << c.flag;
    }
}
