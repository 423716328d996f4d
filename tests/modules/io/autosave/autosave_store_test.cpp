// The autosave store on folders the tests build, with real drawings as the
// content and the owners' liveness answered by the tests.
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

#include "core/base/user_error.h"
#include "modules/io/autosave/autosave.h"
#include "platform/process_liveness.h"
#include "tests/corpus_dir.h"

namespace as = pelmio::autosave;
namespace fs = std::filesystem;

namespace {

// Tests hand these ids to only_live or to an installed probe, so their liveness does not depend on
// what the machine is running. Both also stand as digits in literal file names such as
// pelmio_910001_343434343434.dxf.part, so a changed value has to be changed there too.
constexpr qint64 DEAD = 910001;
constexpr qint64 LIVE = 910002;

std::string corpus(const char* name) { return pelmio::test::corpus_file(std::string("dxf/") + name).string(); }

// A file that cannot be opened reads as an empty array, just as an empty file does, so a caller
// cannot tell the two apart.
QByteArray read_all(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE leaves the function by a plain return, which is why this returns void: a failed open
// marks the test as failed, but the caller carries on. The handle closes on return, so the bytes
// are on disk before the next step reads them.
void write_bytes(const std::string& path, const QByteArray& bytes) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path;
    f.write(bytes);
}

/// A write operation that copies a corpus drawing.
as::WriteOperation copy_of(const std::string& source) {
    // The source path is captured by value, so the operation does not depend on the caller's
    // string. The target path is chosen by whoever runs it, which lets the store send the copy to
    // a place of its own.
    return [source](const std::string& path) { write_bytes(path, read_all(source)); };
}

/// The names in a folder, sorted.
std::set<std::string> names_in(const QTemporaryDir& dir) {
    // Subfolders are left out. Tests compare the whole set, so one unexpected leftover fails them
    // as surely as a missing file.
    std::set<std::string> out;
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) out.insert(name.toStdString());
    return out;
}

/// Writes one entry of another run the way that run would have.
struct EntryFiles {
    // Held by reference, so the temporary folder has to outlive the helper.
    const QTemporaryDir& dir;
    qint64 pid;
    std::string doc_id;
    // The id goes into the name exactly as given, without lowering its case; the listing test
    // relies on that for an upper-case name.
    std::string stem() const { return dir.path().toStdString() + "/pelmio_" + std::to_string(pid) + "_" + doc_id; }
    void dxf(const std::string& source) const { write_bytes(stem() + ".dxf", read_all(source)); }
    // An indent of 1 gives the one-space layout that the store's own sidecars are compared against
    // below.
    void sidecar(const nlohmann::ordered_json& meta) const { write_bytes(stem() + ".json", QByteArray::fromStdString(meta.dump(1))); }
    void raw_sidecar(const QByteArray& text) const { write_bytes(stem() + ".json", text); }
};

// The saved_at text is fixed and has no link to saved_epoch, so a test can see which of the two a
// value came from. The title is fixed as well, whatever original path is passed.
nlohmann::ordered_json meta_of(qint64 pid, std::optional<double> started, double saved_epoch,
                               const std::string& original = "C:\\図面\\平面図.dxf") {
    nlohmann::ordered_json m;
    m["version"] = 1;
    m["original_path"] = original;
    m["title"] = "平面図.dxf";
    m["saved_at"] = "2024-05-01 13:07:45";
    m["saved_epoch"] = saved_epoch;
    m["pid"] = pid;
    // A missing start time becomes a JSON null instead of a missing key. The explicit conversion
    // gives both arms of the conditional a common type.
    m["process_started"] = started ? nlohmann::ordered_json(*started) : nullptr;
    m["entity_count"] = 12345;
    return m;
}

/// Only LIVE runs, and only when it started at 5000 (±2 s).
bool only_live(qint64 pid, std::optional<double> started) {
    // Without a start time the id alone decides. With one, 5000.5 is 0.5 s off and counts as the
    // same process, while 4990.0 is 10 s off and counts as another.
    return pid == LIVE && (!started || std::abs(*started - 5000.0) <= 2.0);
}

} // namespace

TEST(AutosaveSettings, IntervalsAreWholeMinutesWithinBounds) {
    struct Case { QVariant value; int expected; };
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Finite numbers outside 1 to 60
    // are held at the nearer bound, so 1e12 gives 60, but text that is no finite number falls back
    // to 5, and that includes "inf".
    for (const Case& c : {Case{0, 1}, Case{61, 60}, Case{QStringLiteral("7"), 7}, Case{2.5, 2}, Case{3.5, 4},
                          Case{QStringLiteral("five"), 5}, Case{QStringLiteral(" 12 "), 12}, Case{QVariant(), 5},
                          Case{QStringLiteral("nan"), 5}, Case{QStringLiteral("inf"), 5}, Case{-3, 1}, Case{1e12, 60}})
        EXPECT_EQ(as::clamp_interval(c.value), c.expected) << c.value.toString().toStdString();
    // The second argument replaces the fallback of 5.
    EXPECT_EQ(as::clamp_interval(QStringLiteral("x"), 9), 9);
}

TEST(AutosaveSettings, ASlowWriteDoublesTheIntervalUpToHalfAnHour) {
    struct Case { int current; int expected; };
    // Doubling 20 would give 40, so the cap of 30 applies. An interval already above the cap, such
    // as 45, is kept and not shortened, and 0 is treated as 1 before doubling.
    for (const Case& c : {Case{1, 2}, Case{5, 10}, Case{20, 30}, Case{30, 30}, Case{45, 45}, Case{0, 2}})
        EXPECT_EQ(as::slowed_interval(c.current), c.expected) << c.current;
}

TEST(AutosaveSettings, TheEnvironmentSwitchesAutosaveOff) {
    struct Case { const char* value; bool disabled; };
    for (const Case& c : {Case{" Off ", true}, Case{"0", true}, Case{"FALSE", true}, Case{"no", true},
                          Case{"1", false}, Case{"", false}, Case{"on", false}}) {
        // Surrounding spaces and letter case do not matter. An empty value leaves autosave on,
        // just as an unset variable does.
        qputenv(as::ENV_ENABLED, c.value);
        EXPECT_EQ(as::env_disabled(), c.disabled) << "'" << c.value << "'";
    }
    // The environment belongs to the whole process, so a value left behind would reach the tests
    // that run later.
    qunsetenv(as::ENV_ENABLED);
    EXPECT_FALSE(as::env_disabled());
}

TEST(AutosaveSettings, TheFolderComesFromTheOverrideThenTheEnvironment) {
    qputenv(as::ENV_DIR, "  /tmp/pelmio-autosave-here  ");
    EXPECT_EQ(as::autosave_dir(), "/tmp/pelmio-autosave-here");
    // The argument wins even though the environment variable is still set. Only when both are
    // absent does the folder under data_dir() apply.
    EXPECT_EQ(as::autosave_dir(std::string("/elsewhere")), "/elsewhere");
    qunsetenv(as::ENV_DIR);
    EXPECT_EQ(as::autosave_dir(), as::data_dir() + "/autosave");
}

TEST(AutosaveProbe, AReusedIdWithAnotherStartIsAnotherProcess) {
    // Three kinds of answer are faked: a running process with a start time, a running one whose
    // start time is unknown, and no process at all.
    pelmio::platform::set_process_info_probe([](qint64 pid) {
        if (pid == LIVE) return pelmio::platform::ProcessInfo{true, 5000.0};
        if (pid == DEAD + 100) return pelmio::platform::ProcessInfo{true, std::nullopt};
        return pelmio::platform::ProcessInfo{};
    });
    EXPECT_TRUE(as::process_alive(LIVE, std::nullopt));
    // The tolerance is two seconds and includes its edge: 5001.9 is 1.9 s off and 4998.0 exactly 2
    // s off, both accepted, while 5002.5 is 2.5 s off and refused.
    EXPECT_TRUE(as::process_alive(LIVE, 5001.9));
    EXPECT_TRUE(as::process_alive(LIVE, 4998.0));
    EXPECT_FALSE(as::process_alive(LIVE, 5002.5));
    EXPECT_FALSE(as::process_alive(DEAD, std::nullopt));
    // Without the current time only the id can be compared.
    EXPECT_TRUE(as::process_alive(DEAD + 100, 1.0));
    EXPECT_FALSE(as::process_alive(0, std::nullopt));
    EXPECT_EQ(as::process_start_time(LIVE), std::optional<double>(5000.0));
    EXPECT_EQ(as::process_start_time(DEAD), std::nullopt);
    // The probe is shared by the whole process. Left in place, it would report the real process in
    // the next test as not running.
    pelmio::platform::set_process_info_probe({});
}

TEST(AutosaveProbe, ThisProcessIsAliveWithItsOwnStartTime) {
    const std::optional<double> started = as::process_start_time();
#ifdef Q_OS_LINUX
    // A start time is demanded on Linux only. Elsewhere it may be absent, and then the checks
    // below rest on the id alone.
    ASSERT_TRUE(started);
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    // The bounds show that the value is in seconds since the epoch: one counted from boot would
    // fall far below the lower bound.
    EXPECT_LE(*started, now + 2.0);
    EXPECT_GT(*started, now - 24 * 3600.0);
#endif
    EXPECT_TRUE(as::process_alive(pelmio::platform::current_pid(), started));
    if (started) {
        // Ten seconds is well outside the tolerance, so the same id with this start time has to
        // count as another process.
        EXPECT_FALSE(as::process_alive(pelmio::platform::current_pid(), *started - 10.0));
    }
}

TEST(AutosaveComplete, OnlyADrawingThatEndsInEofIsComplete) {
    PELMIO_REQUIRE_CORPUS();
    QTemporaryDir dir;
    const QByteArray whole = read_all(corpus("ASCII_R12.dxf"));
    // The cases below are derived from this drawing, so its own ending has to be right before they
    // mean anything.
    ASSERT_TRUE(whole.trimmed().endsWith("EOF"));
    struct Case { const char* name; QByteArray bytes; bool complete; };
    // Line ends and blanks after the EOF are ignored. The five bytes of short.dxf hold no section
    // at all and still pass, so the check judges how the file ends, not its structure.
    for (const Case& c : {Case{"whole.dxf", whole, true}, Case{"crlf.dxf", whole.trimmed() + "\r\n\r\n  \n", true},
                          Case{"empty.dxf", QByteArray(), false}, Case{"cut.dxf", whole.left(whole.size() / 2), false},
                          Case{"short.dxf", QByteArray("0\nEOF"), true}}) {
        const std::string path = dir.filePath(c.name).toStdString();
        write_bytes(path, c.bytes);
        EXPECT_EQ(as::looks_complete_dxf(path), c.complete) << c.name;
    }
    EXPECT_FALSE(as::looks_complete_dxf(dir.filePath("missing.dxf").toStdString()));
}

TEST(AutosaveWrite, WritesTheDrawingAndItsSidecarAndNoLeftovers) {
    PELMIO_REQUIRE_CORPUS();
    QTemporaryDir dir;
    // Neither level of this folder exists yet, so the write has to create both.
    const std::string folder = dir.filePath("nested/autosave").toStdString();
    as::WriteInfo info;
    info.original_path = "/home/a/図面/平面図.dxf";
    info.title = "平面図.dxf";
    info.entity_count = 42;
    info.pid = 4321;
    // Fractions of .25 and .5 are exact in binary, so these numbers print in the sidecar just as
    // they are written here.
    info.process_started = 1714540000.25;
    info.saved_epoch = 1714540065.5;
    const as::WriteOutcome out = as::write_autosave(folder, "abcdef012345", copy_of(corpus("ASCII_R12.dxf")), info);
    const as::EntryPaths paths = as::entry_paths(folder, 4321, "abcdef012345");
    EXPECT_EQ(out.dxf_path, paths.dxf);
    EXPECT_GE(out.seconds, 0.0);
    EXPECT_EQ(read_all(paths.dxf), read_all(corpus("ASCII_R12.dxf")));
    EXPECT_TRUE(fs::path(paths.dxf).filename() == "pelmio_4321_abcdef012345.dxf");

    // The sidecar holds local time, so the expected text is computed and not fixed. 1714540065500
    // ms is the saved_epoch of 1714540065.5 s, and the format drops the half second.
    const std::string expected_time =
        QDateTime::fromMSecsSinceEpoch(1714540065500).toString("yyyy-MM-dd HH:mm:ss").toStdString();
    // Comparing the text and not the parsed values pins the key order, the indent, the unescaped
    // Japanese characters and the absence of a final newline.
    const std::string expected = "{\n \"version\": 1,\n \"original_path\": \"/home/a/図面/平面図.dxf\",\n"
                                 " \"title\": \"平面図.dxf\",\n \"saved_at\": \"" + expected_time + "\",\n"
                                 " \"saved_epoch\": 1714540065.5,\n \"pid\": 4321,\n"
                                 " \"process_started\": 1714540000.25,\n \"entity_count\": 42\n}";
    EXPECT_EQ(read_all(paths.meta).toStdString(), expected);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"pelmio_4321_abcdef012345.dxf", "pelmio_4321_abcdef012345.json"}));
    // The ownership lookup ignores the case of the id.
    EXPECT_TRUE(as::is_own(folder, 4321, "ABCDEF012345"));

    // An untitled drawing records nulls.
    as::WriteInfo untitled;
    untitled.pid = 4321;
    as::write_autosave(folder, "00000000aaaa", copy_of(corpus("ASCII_R12.dxf")), untitled);
    const auto meta = nlohmann::json::parse(read_all(as::entry_paths(folder, 4321, "00000000aaaa").meta).toStdString());
    EXPECT_TRUE(meta["original_path"].is_null());
    EXPECT_TRUE(meta["process_started"].is_null());
    EXPECT_TRUE(meta["entity_count"].is_null());
    // A missing title is stored as an empty string, unlike the other missing values, which are
    // null.
    EXPECT_EQ(meta["title"], "");
    // This key belongs to adopted entries only, so a plain write must not produce it.
    EXPECT_FALSE(meta.contains("recovered_from_pid"));
}

TEST(AutosaveWrite, AFailedWriteKeepsThePreviousAutosaveAndLeavesNoPart) {
    PELMIO_REQUIRE_CORPUS();
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    as::WriteInfo info;
    info.pid = 77;
    // A good write comes first, so that the failures below have a previous autosave they could
    // damage.
    as::write_autosave(folder, "aaaaaa111111", copy_of(corpus("ASCII_R12.dxf")), info);
    const as::EntryPaths paths = as::entry_paths(folder, 77, "aaaaaa111111");
    const QByteArray before_dxf = read_all(paths.dxf);
    const QByteArray before_meta = read_all(paths.meta);

    // A writer that breaks off half-way.
    const auto breaking = [](const std::string& path) {
        // Some bytes are written before the throw, so the store is left with a real partial file
        // to clear away.
        write_bytes(path, "0\nSECTION\n");
        throw std::runtime_error("ディスクがいっぱいです");
    };
    EXPECT_THROW(as::write_autosave(folder, "aaaaaa111111", breaking, info), std::runtime_error);
    // A writer that writes nothing at all.
    try {
        // This operation returns normally without making a file, so the store has to notice by
        // itself. The try block is there because the message is checked as well as the type.
        as::write_autosave(folder, "aaaaaa111111", [](const std::string&) {}, info);
        ADD_FAILURE() << "a write that made no file succeeded";
    } catch (const pelmio::UserError& e) {
        EXPECT_STREQ(e.what(), "自動保存の中身を書けませんでした");
    }
    // Both files are compared byte for byte, because a new sidecar beside the old drawing would
    // describe contents that were never saved.
    EXPECT_EQ(read_all(paths.dxf), before_dxf);
    EXPECT_EQ(read_all(paths.meta), before_meta);
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"pelmio_77_aaaaaa111111.dxf", "pelmio_77_aaaaaa111111.json"}));
}

TEST(AutosaveWrite, RemovingAnEntryTakesItsFilesAndItsOwnership) {
    PELMIO_REQUIRE_CORPUS();
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    as::WriteInfo info;
    info.pid = 78;
    as::write_autosave(folder, "bbbbbb222222", copy_of(corpus("ASCII_R12.dxf")), info);
    write_bytes(as::entry_paths(folder, 78, "bbbbbb222222").dxf + ".part", "half");
    // An empty id matches nothing. The count of 3 in the next call also shows that no file was
    // lost here.
    EXPECT_EQ(as::remove_autosave(folder, "", 78), 0);
    // The three files are the drawing, its sidecar and the .part beside them.
    EXPECT_EQ(as::remove_autosave(folder, "bbbbbb222222", 78), 3);
    EXPECT_TRUE(names_in(dir).empty());
    EXPECT_FALSE(as::is_own(folder, 78, "bbbbbb222222"));
}

TEST(AutosaveList, OffersDeadOwnersOnlyUnreadableLastAndNewestFirst) {
    PELMIO_REQUIRE_CORPUS();
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const qint64 self = 910100;
    // Dead owner, older.
    EntryFiles old_dead{dir, DEAD, "aaaaaaaaaaaa"};
    old_dead.dxf(corpus("ASCII_R12.dxf"));
    old_dead.sidecar(meta_of(DEAD, 100.0, 1000.0));
    // Dead owner, newer, upper-case name.
    EntryFiles new_dead{dir, DEAD, "BBBBBBBBBBBB"};
    // The list below gives this id as bbbbbbbbbbbb: ids come back in lower case whatever the file
    // name holds.
    new_dead.dxf(corpus("AC1003_LINE_Example.dxf"));
    new_dead.sidecar(meta_of(DEAD, 100.0, 2000.0, "/srv/b/配管.dxf"));
    // Live owner: skipped.
    EntryFiles live{dir, LIVE, "cccccccccccc"};
    live.dxf(corpus("ASCII_R12.dxf"));
    // 5000.5 is within two seconds of 5000, so only_live reports the owner as running.
    live.sidecar(meta_of(LIVE, 5000.5, 3000.0));
    // The same id now belongs to another process started long after: offered.
    EntryFiles reused{dir, LIVE, "dddddddddddd"};
    reused.dxf(corpus("ASCII_R12.dxf"));
    reused.sidecar(meta_of(LIVE, 4990.0, 1500.0));
    // This very run, without a start time: never offered.
    EntryFiles mine{dir, self, "eeeeeeeeeeee"};
    mine.dxf(corpus("ASCII_R12.dxf"));
    // only_live answers false for this id, so nothing but the self argument keeps the entry out.
    // Its time of 9000 would otherwise put it first.
    mine.sidecar(meta_of(self, std::nullopt, 9000.0));
    // A cut drawing, the newest of all: unreadable, so last.
    EntryFiles cut{dir, DEAD, "ffffffffffff"};
    // The first 2000 bytes do not reach the EOF mark.
    write_bytes(cut.stem() + ".dxf", read_all(corpus("ASCII_R12.dxf")).left(2000));
    cut.sidecar(meta_of(DEAD, 100.0, 9999.0));
    // Only a sidecar: unreadable.
    EntryFiles lone{dir, DEAD, "121212121212"};
    lone.sidecar(meta_of(DEAD, 100.0, 9998.0));
    // Parts and strangers are never listed.
    write_bytes(dir.filePath("pelmio_910001_343434343434.dxf.part").toStdString(), "0\nEOF\n");
    write_bytes(dir.filePath("notes.dxf").toStdString(), "0\nEOF\n");
    // The prefix alone is not enough: the middle part of the name has to be a number.
    write_bytes(dir.filePath("pelmio_x_aaaaaaaaaaaa.dxf").toStdString(), "0\nEOF\n");

    const std::vector<as::AutosaveEntry> list = as::list_recoverable(folder, only_live, self);
    std::vector<std::string> ids;
    for (const as::AutosaveEntry& e : list) ids.push_back(e.doc_id);
    // Readable entries come first by falling time, 2000, 1500, 1000; then the unreadable ones,
    // 9999 before 9998. Sorting by time alone would put the two unreadable entries on top.
    EXPECT_EQ(ids, (std::vector<std::string>{"bbbbbbbbbbbb", "dddddddddddd", "aaaaaaaaaaaa", "ffffffffffff",
                                             "121212121212"}));
    // The checks below index into the list, so a wrong size has to end the test here.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_TRUE(list[0].readable);
    EXPECT_EQ(list[0].problem, "");
    // The sidecar's title is 平面図.dxf, so this shows that the name from the original path takes
    // precedence over the title.
    EXPECT_EQ(list[0].display_name(), "配管.dxf");
    EXPECT_EQ(list[0].folder(), "/srv/b");
    EXPECT_EQ(list[0].entity_count, std::optional<long long>(12345));
    EXPECT_EQ(list[0].pid, DEAD);
    EXPECT_EQ(list[2].display_name(), "平面図.dxf");
    // A backslash path is split correctly on every platform, so a sidecar written on Windows still
    // shows its folder.
    EXPECT_EQ(list[2].folder(), "C:\\図面");
    EXPECT_FALSE(list[3].readable);
    EXPECT_EQ(list[3].problem, "自動保存の図面ファイルが途中で切れています");
    EXPECT_FALSE(list[4].readable);
    EXPECT_EQ(list[4].problem, "自動保存の図面ファイルがありません");
}

TEST(AutosaveList, ThisRunsOwnEntriesAreNeverOffered) {
    PELMIO_REQUIRE_CORPUS();
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    // Written by this process through the store, with its real start time.
    as::WriteInfo info;
    // The pid is left at its default, which stands for this process. The listing below is called
    // without a liveness function or self id, so the store's real defaults are at work.
    info.process_started = as::process_start_time();
    as::write_autosave(folder, "aaaa0000aaaa", copy_of(corpus("ASCII_R12.dxf")), info);
    EXPECT_TRUE(as::list_recoverable(folder).empty());
    // Without a recorded start time the same id is still taken as this run.
    as::write_autosave(folder, "bbbb0000bbbb", copy_of(corpus("ASCII_R12.dxf")));
    EXPECT_TRUE(as::list_recoverable(folder).empty());
}

TEST(AutosaveList, ADrawingWithoutSidecarIsOfferedAsUntitled) {
    PELMIO_REQUIRE_CORPUS();
    QTemporaryDir dir;
    EntryFiles bare{dir, DEAD, "abcabcabcabc"};
    bare.dxf(corpus("Minimal_DXF_AC1021.dxf"));
    const QDateTime stamp = QDateTime::fromString("2023-03-04 05:06:07", "yyyy-MM-dd HH:mm:ss");
    QFile f(QString::fromStdString(bare.stem() + ".dxf"));
    // ReadWrite keeps the contents, whereas WriteOnly would empty the drawing. The file has to be
    // open for its time to be set.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    f.close();
    EntryFiles broken{dir, DEAD, "defdefdefdef"};
    broken.dxf(corpus("ASCII_R12.dxf"));
    broken.raw_sidecar("{ not json");
    EntryFiles not_object{dir, DEAD, "456456456456"};
    not_object.dxf(corpus("ASCII_R12.dxf"));
    // This is valid JSON but has no named fields, so it is handled like a sidecar that is missing
    // or does not parse.
    not_object.raw_sidecar("[1, 2]");

    const auto list = as::list_recoverable(dir.path().toStdString(), only_live, 1);
    ASSERT_EQ(list.size(), 3u);
    for (const as::AutosaveEntry& e : list) {
        // Readable refers to the drawing alone. A lost sidecar still leaves a note in problem, so
        // a non-empty problem does not mean that the entry cannot be recovered.
        EXPECT_TRUE(e.readable) << e.doc_id;
        EXPECT_EQ(e.display_name(), "無題");
        EXPECT_EQ(e.folder(), "");
        EXPECT_EQ(e.problem, "添え書きが読めません (元のファイル名は分かりません)");
        EXPECT_FALSE(e.entity_count);
    }
    // Searched by id, so the check does not depend on how the three entries are ordered.
    const auto bare_entry = std::find_if(list.begin(), list.end(), [](const auto& e) { return e.doc_id == "abcabcabcabc"; });
    ASSERT_NE(bare_entry, list.end());
    // With no sidecar the time comes from the drawing's modification time, and the text stops at
    // the minute: 05:06:07 shows as 05:06.
    EXPECT_EQ(bare_entry->saved_text(), "2023-03-04 05:06");
}

TEST(AutosaveList, SidecarValuesOfTheWrongKindAreIgnored) {
    PELMIO_REQUIRE_CORPUS();
    QTemporaryDir dir;
    EntryFiles odd{dir, DEAD, "999999999999"};
    odd.dxf(corpus("ASCII_R12.dxf"));
    // Each wrong value is dropped on its own: the pid then comes from the file name, and an empty
    // original path counts as none. A fractional count is cut, not rounded, so 12.9 gives 12.
    odd.raw_sidecar(R"({"pid": true, "process_started": "yesterday", "original_path": "", "title": 5,
                        "saved_epoch": false, "entity_count": 12.9})");
    const auto list = as::list_recoverable(dir.path().toStdString(), only_live, 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].pid, DEAD);
    EXPECT_FALSE(list[0].started);
    EXPECT_FALSE(list[0].original_path);
    EXPECT_EQ(list[0].title, "");
    EXPECT_EQ(list[0].entity_count, std::optional<long long>(12));
    ASSERT_TRUE(list[0].saved_epoch);  // from the DXF's time instead
    // The sidecar is still a JSON object, so no problem is reported, unlike a sidecar that cannot
    // be read at all.
    EXPECT_EQ(list[0].problem, "");
}

TEST(AutosaveList, AnUnreadableFolderGivesNothing) {
    // A folder that does not exist counts as an empty one in all three calls, and none of them
    // throws.
    EXPECT_TRUE(as::list_recoverable(std::string("/nonexistent/pelmio/autosave"), only_live, 1).empty());
    EXPECT_EQ(as::cleanup_stale(std::string("/nonexistent/pelmio/autosave"), only_live, 1), 0);
    EXPECT_EQ(as::remove_session("/nonexistent/pelmio/autosave", 1, 1.0), 0);
}

TEST(AutosaveEntryView, TheOriginalIsNewerOnlyWhenSavedWellAfterTheAutosave) {
    QTemporaryDir dir;
    const std::string original = dir.filePath("平面図.dxf").toStdString();
    write_bytes(original, "0\nEOF\n");
    // Milliseconds are turned into seconds to match saved_epoch. The cases are offsets from the
    // file's real time, so its clock need not be set.
    const double modified =
        static_cast<double>(QFileInfo(QString::fromStdString(original)).lastModified().toMSecsSinceEpoch()) / 1000.0;
    as::AutosaveEntry e;
    e.original_path = original;
    struct Case { std::optional<double> saved; bool newer; };
    // The original has to be newer by a margin: saved 10 s after the autosave counts, 1 s after
    // does not. An unknown autosave time never counts as older.
    for (const Case& c : {Case{modified - 10.0, true}, Case{modified - 1.0, false}, Case{modified + 5.0, false},
                          Case{std::nullopt, false}}) {
        e.saved_epoch = c.saved;
        EXPECT_EQ(e.original_is_newer(), c.newer);
    }
    // With this time an existing original would count as newer, so the result is due to the
    // missing file alone.
    e.saved_epoch = modified - 10.0;
    e.original_path = dir.filePath("gone.dxf").toStdString();
    EXPECT_FALSE(e.original_is_newer());
    e.saved_epoch.reset();
    EXPECT_EQ(e.saved_text(), "—");
    e.title = "タイトル";
    e.original_path.reset();
    EXPECT_EQ(e.display_name(), "タイトル");
}

TEST(AutosaveCleanup, BrokenLeftoversOfDeadRunsGoThoseOfLiveRunsStay) {
    PELMIO_REQUIRE_CORPUS();
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    // A lone sidecar of a dead run, and its parts.
    EntryFiles lone{dir, DEAD, "aaaaaaaaaaaa"};
    lone.sidecar(meta_of(DEAD, 100.0, 1.0));
    write_bytes(lone.stem() + ".dxf.part", "half");
    // Parts of a dead run beside a whole entry: only the parts go.
    EntryFiles whole{dir, DEAD, "bbbbbbbbbbbb"};
    whole.dxf(corpus("ASCII_R12.dxf"));
    whole.sidecar(meta_of(DEAD, 100.0, 1.0));
    write_bytes(whole.stem() + ".json.part", "{");
    // The same kinds of files of a live run stay.
    EntryFiles live_lone{dir, LIVE, "cccccccccccc"};
    live_lone.sidecar(meta_of(LIVE, 5000.0, 1.0));
    write_bytes(live_lone.stem() + ".dxf.part", "half");
    EntryFiles live_parts{dir, LIVE, "dddddddddddd"};
    // With no sidecar there is no start time, so the running id alone protects this part.
    write_bytes(live_parts.stem() + ".dxf.part", "half");
    // A part of this run with no known start time stays.
    write_bytes(dir.filePath("pelmio_7_eeeeeeeeeeee.json.part").toStdString(), "{");

    // The three files are the lone sidecar, its .dxf.part and the .json.part beside the whole
    // entry. only_live answers false for 7, so the part of that run stays because 7 is passed as
    // the self id.
    EXPECT_EQ(as::cleanup_stale(folder, only_live, 7), 3);
    EXPECT_EQ(names_in(dir),
              (std::set<std::string>{"pelmio_910001_bbbbbbbbbbbb.dxf", "pelmio_910001_bbbbbbbbbbbb.json",
                                     "pelmio_910002_cccccccccccc.json", "pelmio_910002_cccccccccccc.dxf.part",
                                     "pelmio_910002_dddddddddddd.dxf.part", "pelmio_7_eeeeeeeeeeee.json.part"}));
}

TEST(AutosaveSession, NormalExitRemovesThisRunsFilesAndKeepsAnEarlierRunsWithTheSameId) {
    PELMIO_REQUIRE_CORPUS();
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    constexpr qint64 pid = 910200;
    constexpr double started = 7000.0;
    as::WriteInfo info;
    info.pid = pid;
    info.process_started = started;
    // Writing through the store also registers the entry as this run's own, which the helper files
    // below are not.
    as::write_autosave(folder, "aaaaaaaaaaaa", copy_of(corpus("ASCII_R12.dxf")), info);
    // Written by this run in an earlier life of the registry: known by its start time.
    EntryFiles by_time{dir, pid, "bbbbbbbbbbbb"};
    by_time.dxf(corpus("ASCII_R12.dxf"));
    // 1.5 s lies within the tolerance, so the entry counts as this run's although it was never
    // registered.
    by_time.sidecar(meta_of(pid, started + 1.5, 1.0));
    // An earlier run that had the same id, postponed with "あとで".
    EntryFiles earlier{dir, pid, "cccccccccccc"};
    earlier.dxf(corpus("ASCII_R12.dxf"));
    // 86400 s is a full day, so the same id belonged to another run, whose drawing and sidecar
    // have to survive.
    earlier.sidecar(meta_of(pid, started - 86400.0, 1.0));
    write_bytes(earlier.stem() + ".dxf.part", "half");
    // Another process's entry.
    EntryFiles other{dir, DEAD, "dddddddddddd"};
    other.dxf(corpus("ASCII_R12.dxf"));

    // Five files go: two from the registered entry, two from the one known by its start time, and
    // the .part of the earlier run. That part goes although the entry beside it is kept.
    EXPECT_EQ(as::remove_session(folder, pid, started), 5);
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"pelmio_910200_cccccccccccc.dxf", "pelmio_910200_cccccccccccc.json",
                                                    "pelmio_910001_dddddddddddd.dxf"}));
    EXPECT_FALSE(as::is_own(folder, pid, "aaaaaaaaaaaa"));
}

TEST(AutosaveAdopt, LeavesOneDrawingAndOneSidecarUnderThisRun) {
    PELMIO_REQUIRE_CORPUS();
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    EntryFiles old{dir, DEAD, "aaaaaaaaaaaa"};
    old.dxf(corpus("ASCII_R12.dxf"));
    old.sidecar(meta_of(DEAD, 100.0, 1714540065.0));
    const auto list = as::list_recoverable(folder, only_live, 1);
    ASSERT_EQ(list.size(), 1u);

    const std::string id = as::adopt_entry(list[0], folder, 555, 8000.0);
    EXPECT_EQ(id.size(), 12u);
    // Adoption gives a fresh id instead of carrying over the old one.
    EXPECT_NE(id, "aaaaaaaaaaaa");
    const as::EntryPaths paths = as::entry_paths(folder, 555, id);
    // With exactly these two names in the folder, the old drawing and sidecar are gone and no
    // .part remains.
    EXPECT_EQ(names_in(dir), (std::set<std::string>{fs::path(paths.dxf).filename().string(),
                                                    fs::path(paths.meta).filename().string()}));
    EXPECT_EQ(read_all(paths.dxf), read_all(corpus("ASCII_R12.dxf")));
    const auto meta = nlohmann::ordered_json::parse(read_all(paths.meta).toStdString());
    std::vector<std::string> keys;
    for (const auto& [key, value] : meta.items()) keys.push_back(key);
    // The first eight keys keep the order of an ordinary sidecar, and the origin is added at the
    // end.
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "original_path", "title", "saved_at", "saved_epoch", "pid",
                                              "process_started", "entity_count", "recovered_from_pid"}));
    EXPECT_EQ(meta["recovered_from_pid"], DEAD);
    // The time of the original save is carried over as text and as a number, while pid and
    // process_started change to the new owner's. The recovered drawing therefore does not look
    // freshly saved.
    EXPECT_EQ(meta["saved_at"], "2024-05-01 13:07:45");
    EXPECT_EQ(meta["saved_epoch"], 1714540065.0);
    EXPECT_EQ(meta["pid"], 555);
    EXPECT_EQ(meta["process_started"], 8000.0);
    EXPECT_EQ(meta["original_path"], "C:\\図面\\平面図.dxf");
    EXPECT_TRUE(as::is_own(folder, 555, id));

    // The adopted entry is this run's: a normal exit removes it.
    EXPECT_EQ(as::remove_session(folder, 555, 8000.0), 2);
    EXPECT_TRUE(names_in(dir).empty());
}

TEST(AutosaveAdopt, AFailedMoveLeavesTheOldEntryAsItWas) {
    PELMIO_REQUIRE_CORPUS();
    QTemporaryDir dir;
    EntryFiles old{dir, DEAD, "aaaaaaaaaaaa"};
    old.dxf(corpus("ASCII_R12.dxf"));
    old.sidecar(meta_of(DEAD, 100.0, 1.0));
    auto list = as::list_recoverable(dir.path().toStdString(), only_live, 1);
    ASSERT_EQ(list.size(), 1u);
    const std::set<std::string> before = names_in(dir);
    // Only the path in the entry is changed. The real files stay on disk, so the move fails while
    // there is still something to lose.
    list[0].dxf_path += ".missing";
    EXPECT_ANY_THROW(as::adopt_entry(list[0], dir.path().toStdString(), 555, 1.0));
    // The same names as before mean that neither a new sidecar nor a half-finished move was left
    // behind.
    EXPECT_EQ(names_in(dir), before);
}

TEST(AutosaveDiscard, RemovesTheEntrysFiles) {
    PELMIO_REQUIRE_CORPUS();
    QTemporaryDir dir;
    EntryFiles old{dir, DEAD, "aaaaaaaaaaaa"};
    old.dxf(corpus("ASCII_R12.dxf"));
    old.sidecar(meta_of(DEAD, 100.0, 1.0));
    write_bytes(old.stem() + ".json.part", "{");
    const auto list = as::list_recoverable(dir.path().toStdString(), only_live, 1);
    ASSERT_EQ(list.size(), 1u);
    // The count covers the drawing, its sidecar and the .json.part. The entry itself tells where
    // they are, as no folder is passed.
    EXPECT_EQ(as::discard_entry(list[0]), 3);
    EXPECT_TRUE(names_in(dir).empty());
}

TEST(AutosaveNames, DocumentIdsAreTwelveLowerHexDigits) {
    std::set<std::string> seen;
    // Twelve hex digits give 2^48 ids. Fifty draws form 1225 pairs, so if the ids are evenly
    // random, the chance of a repeat is about 4 in 10^12.
    for (int i = 0; i < 50; ++i) {
        const std::string id = as::new_doc_id();
        EXPECT_EQ(id.size(), 12u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 50u);
}
