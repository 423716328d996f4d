// The batch child's life inside the test process: the start marker, the
// request, the event file and the exit codes, with the real converters on
// inputs that need no conversion (a text file named .pdf).
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "modules/io/files/file_steps.h"
#include "modules/pdf/batch_conversion/batch_child.h"
#include "modules/pdf/batch_conversion/job_folders.h"
#include "platform/child_tie.h"
#include "platform/process_liveness.h"
#include "tests/modules/pdf/batch_conversion/text_files.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace pelmio::batch_conversion::child_tests {
namespace {

using test_files::write_text;

// Each test gets its own temporary folder, which serves as the job folder. A test writes the
// request and the start marker first and then calls the child's main function directly, so the
// exit code is its return value and the events are read once it has ended.
class BatchChild : public ::testing::Test {
protected:
    QTemporaryDir dir;
    fs::path job() const { return path_from_utf8(dir.path().toStdString()); }
    std::string request_path() const { return utf8_from_path(job() / REQUEST_FILE); }

    // Besides building the JSON this writes bad.pdf into the job folder, so the listed file exists
    // and fails for its content. The parent pid is the real one, which keeps the child from taking
    // its window for gone.
    json request() const {
        write_text(job() / "bad.pdf", "not a PDF at all");
        json params = {{"enable_ocr", false},        {"noise_min_pt", nullptr}, {"noise_filter", false},
                       {"extract_regions", false},   {"bridge_openings", false}, {"dim_exact_fit", false},
                       {"all_pages", true},          {"select_mode", false},     {"page_selection", json::object()},
                       {"out_dir", utf8_from_path(job() / "out")}, {"raster_mode", "off"}, {"raster_cfg", "skeleton"},
                       {"raster_scale", 0},          {"raster_vlm", "off"}};
        return {{"pdf_files", {utf8_from_path(job() / "bad.pdf")}},
                {"params", params},
                {"version", "9.9.9"},
                {"parent_pid", platform::parent_pid()}};
    }

    // The request goes first because the marker is what a waiting child looks for: once it is
    // there, the request must be complete.
    void start(const json& req) const {
        write_text(job() / REQUEST_FILE, req.dump());
        write_text(job() / START_MARKER, "");
    }

    // The event file holds one JSON array per line, with the kind at index 0 and the payload at
    // index 1. A line that is not whole JSON makes the parser throw and fails the test; a file
    // that does not exist gives an empty list.
    std::vector<json> events() const {
        std::ifstream in(job() / EVENTS_FILE, std::ios::binary);
        std::vector<json> all;
        for (std::string line; std::getline(in, line);) all.push_back(json::parse(line));
        return all;
    }
};

// A file that cannot be converted is an error of that file, not of the run: it is logged under its
// name, adds nothing to the total, and the child still ends with EXIT_DONE.
TEST_F(BatchChild, RunsTheRequestAndEndsWithItsResult) {
    start(request());
    EXPECT_EQ(run_batch_child_main(request_path()), EXIT_DONE);
    const std::vector<json> e = events();
    // At least the opening log line, the error of bad.pdf and the closing result; further log
    // lines in between are allowed.
    ASSERT_GE(e.size(), 3u);
    EXPECT_EQ(e.front()[0], "log");
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the pid, which differs with each run, open.
    EXPECT_EQ(e.front()[1].get<std::string>().rfind("[変換プロセス] PID=", 0), 0u);
    EXPECT_EQ(e.back()[0], "result");
    const json& summary = e.back()[1];
    EXPECT_EQ(summary["total"], 0);
    EXPECT_FALSE(summary["cancelled"].get<bool>());
    bool err = false;
    for (const json& event : e)
        err = err || (event[0] == "log" && event[1].get<std::string>().rfind("[ERR] bad.pdf: ", 0) == 0);
    EXPECT_TRUE(err);
    // The run log sits in the output folder; nothing else was written there.
    ASSERT_TRUE(summary.contains("log_path"));
    EXPECT_EQ(path_from_utf8(summary["log_path"].get<std::string>()).parent_path(), job() / "out");
    EXPECT_EQ(std::distance(fs::directory_iterator(job() / "out"), fs::directory_iterator()), 1);
}

// The gap lies in the parameters, so the failure comes up within the run. It is reported as a
// "fatal" entry of the final result and the exit code stays EXIT_DONE, unlike a failure in the
// setup.
TEST_F(BatchChild, AMissingParameterIsAFatalSummaryOfACompletedChild) {
    json req = request();
    req["params"].erase("raster_cfg");
    start(req);
    EXPECT_EQ(run_batch_child_main(request_path()), EXIT_DONE);
    const std::vector<json> e = events();
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.back()[0], "result");
    EXPECT_TRUE(e.back()[1].contains("fatal"));
}

// Without the file list the child fails before the run begins. The result must come first and the
// trace after it, and these two are the whole event file: no opening log line precedes them.
TEST_F(BatchChild, AnErrorInTheSetupWritesTheFatalResultThenTheTrace) {
    json req = request();
    req.erase("pdf_files");
    start(req);
    EXPECT_EQ(run_batch_child_main(request_path()), EXIT_ESCAPED);
    const std::vector<json> e = events();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0][0], "result");
    EXPECT_TRUE(e[0][1].contains("fatal"));
    EXPECT_FALSE(e[0][1]["cancelled"].get<bool>());
    EXPECT_EQ(e[1][0], "log");
}

// The request cannot be parsed, so the child ends before it creates an event file. Whoever reads
// the events has only the exit code to go by here.
TEST_F(BatchChild, AnUnreadableRequestEndsWithoutEvents) {
    write_text(job() / REQUEST_FILE, "{ not json");
    write_text(job() / START_MARKER, "");
    EXPECT_EQ(run_batch_child_main(request_path()), EXIT_ESCAPED);
    EXPECT_FALSE(fs::exists(job() / EVENTS_FILE));
}

// The cancel marker is in place before the child is released, so the outcome does not depend on
// timing. The child still completes with EXIT_DONE, and its summary has an "ok_count" but no
// "total".
TEST_F(BatchChild, ACancelMarkerBeforeTheStartCancelsTheRun) {
    write_text(job() / CANCEL_MARKER, "");
    start(request());
    EXPECT_EQ(run_batch_child_main(request_path()), EXIT_DONE);
    // Taken by value, since the vector returned by events() is gone at the end of this statement
    // and a reference into it would dangle.
    const json summary = events().back()[1];
    EXPECT_TRUE(summary["cancelled"].get<bool>());
    EXPECT_EQ(summary["ok_count"], 0);
    EXPECT_FALSE(summary.contains("total"));
}

#ifndef _WIN32
/// A job folder and a staging folder named as the window names them, beside
/// a folder of the user's that a request names as staging by mistake.
class BatchChildEnd : public ::testing::Test {
protected:
    QTemporaryDir dir;
    fs::path root() const { return path_from_utf8(dir.path().toStdString()); }
    fs::path job() const { return root() / "pelmio-batch-job"; }
    fs::path out() const { return root() / "out"; }
    fs::path stage() const { return out() / ".pelmio-batch-stage"; }
    fs::path users() const { return root() / "users-folder"; }

    // Lays out what a run leaves behind and returns the path of the request. The start marker is
    // not written here, so each test decides whether its child runs or waits.
    std::string write_request(const json& parent_pid, int bad_pdfs) const {
        fs::create_directories(job());
        fs::create_directories(stage() / "page-1");
        // A file two levels down makes sure that the staging folder is removed with its content
        // and not only when empty.
        write_text(stage() / "page-1" / "plan_p01.dxf", "half written");
        fs::create_directories(users());
        write_text(users() / "keep.txt", "mine");
        write_text(root() / "bad.pdf", "not a PDF at all");
        json params = {{"enable_ocr", false},      {"noise_min_pt", nullptr}, {"noise_filter", false},
                       {"extract_regions", false}, {"bridge_openings", false}, {"dim_exact_fit", false},
                       {"all_pages", true},        {"select_mode", false},     {"page_selection", json::object()},
                       {"out_dir", utf8_from_path(out())}, {"raster_mode", "off"}, {"raster_cfg", "skeleton"},
                       {"raster_scale", 0},        {"raster_vlm", "off"}};
        // Pairs that start with a string become a JSON object here, with the output folder as key
        // and its staging folder as value. The second value lacks the name pattern of a staging
        // folder, so the clean-up must leave it alone.
        params["stage_dirs"] = {{utf8_from_path(out()), utf8_from_path(stage())},
                                {utf8_from_path(root()), utf8_from_path(users())}};
        json pdfs = json::array();
        for (int i = 0; i < bad_pdfs; ++i) pdfs.push_back(utf8_from_path(root() / "bad.pdf"));
        const json req = {{"pdf_files", pdfs}, {"params", params}, {"version", "9.9.9"}, {"parent_pid", parent_pid}};
        write_text(job() / REQUEST_FILE, req.dump());
        return utf8_from_path(job() / REQUEST_FILE);
    }

    // Both the job and the staging folder must go, while the folder around the staging one and the
    // wrongly named one survive with their content.
    void expect_cleaned() const {
        EXPECT_FALSE(fs::exists(job()));
        EXPECT_FALSE(fs::exists(stage()));
        EXPECT_TRUE(fs::exists(out()));  // the output folder is the user's
        EXPECT_TRUE(fs::exists(users() / "keep.txt"));
    }
};

TEST_F(BatchChildEnd, RemovesTheRunsFoldersAndEndsWithCodeThreeWhenTheWindowIsGone) {
    // Not our parent: as if the window had died and we were adopted; a PDF
    // list long enough that the run would still be going.
    const std::string request = write_request(1, 2000);
    // Written before the fork, so the child need not wait and is caught while it works through its
    // list.
    write_text(job() / START_MARKER, "");
    const auto begun = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // _Exit ends the forked copy without destructors or exit handlers. A normal return would go on
    // with the test in two processes, and the copy's QTemporaryDir would delete the folder under
    // the real test.
    if (pid == 0) std::_Exit(run_batch_child_main(request));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const auto took = std::chrono::steady_clock::now() - begun;
    // The exit code means something only after a normal end; a child killed by a signal must fail
    // here first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), EXIT_PARENT_GONE);
    EXPECT_LT(took, std::chrono::seconds(5));
    expect_cleaned();
}

TEST_F(BatchChildEnd, TheWindowsDeathSignalRemovesTheRunsFolders) {
    // No parent to compare (0): only the signal the system sends when the
    // window dies can end this child, here while it waits for the start.
    const std::string request = write_request(0, 1);
    // The child is forked inside the window process, so the test learns its pid only through this
    // pipe.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t window = fork();
    ASSERT_GE(window, 0);
    if (window == 0) {
        const pid_t child = fork();
        if (child == 0) {
            // The tie comes before the pid is written. Once the test has read the pid, the death
            // signal is already arranged, and killing the window cannot come too early.
            platform::tie_to_parent();
            const pid_t me = getpid();
            (void)!write(ready[1], &me, sizeof me);
            std::_Exit(run_batch_child_main(request));
        }
        // pause() returns after a handled signal, hence the loop: the window must live until it is
        // killed.
        for (;;) pause();
    }
    pid_t child = 0;
    ASSERT_EQ(read(ready[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    close(ready[0]);
    close(ready[1]);
    // Shows that the child has not cleaned up on its own yet, so the later removal follows from
    // the window's death.
    ASSERT_TRUE(fs::exists(job()));
    // SIGKILL cannot be caught, so the window gets no chance to tidy up or to tell its child.
    kill(window, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(window, &status, 0), window);
    // The child is not ours to reap: its folders go, and it ends.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls until the job folder is gone and the child has ended, since the two need not happen
    // together. After five seconds the loop gives up and the checks below fail instead of the test
    // hanging.
    while ((fs::exists(job()) || platform::system_process_info(child).running) &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    expect_cleaned();
    EXPECT_FALSE(platform::system_process_info(child).running);
}
#endif

/// Runs left in a temporary folder: only those whose window is gone, or that
/// never got a request long ago, are swept, with their staging folders.
TEST(AbandonedRuns, OnlyRunsOfGoneWindowsAreSweptWithTheirStagingFolders) {
    QTemporaryDir dir;
    const fs::path root = path_from_utf8(dir.path().toStdString());
    const fs::path temp = root / "tmp";
    // Plants a job folder with its request under `temp` and the staging folder elsewhere, under
    // "out-" plus the job name. The sweep can find the staging folder only through the request.
    auto plant = [&](const std::string& job_name, const json& parent, const std::string& stage_name) {
        const fs::path job = temp / job_name;
        const fs::path stage = root / ("out-" + job_name) / stage_name;
        fs::create_directories(job);
        fs::create_directories(stage / "page-1");
        write_text(stage / "page-1" / "a.dxf", "half written");
        const json params = {{"stage_dirs", {{utf8_from_path(stage.parent_path()), utf8_from_path(stage)}}}};
        write_text(job / REQUEST_FILE, json{{"parent_pid", parent}, {"params", params}}.dump());
        return std::pair{job, stage};
    };
    const auto gone = plant("pelmio-batch-gone", 111, ".pelmio-batch-s1");
    const auto living = plant("pelmio-batch-living", 222, ".pelmio-batch-s2");
    // A parent pid that is no number gives nothing to ask about, so the run is kept rather than
    // taken for abandoned.
    const auto no_pid = plant("pelmio-batch-nopid", "x", ".pelmio-batch-s3");
    const auto not_ours = plant("someone-else", 111, ".pelmio-batch-s4");
    // A request naming a folder of the user's as staging never removes it.
    const auto users = plant("pelmio-batch-gone2", 111, "drawings");
    fs::create_directories(temp / "pelmio-batch-fresh");
    fs::create_directories(temp / "pelmio-batch-stale");
    // Neither of the last two folders has a request, so only their age tells them apart: two hours
    // is old enough to be swept, just created is not.
    fs::last_write_time(temp / "pelmio-batch-stale", fs::file_time_type::clock::now() - std::chrono::hours(2));

    std::vector<qint64> asked;
    // The predicate replaces the real process check, so the pids are free to choose: 222 lives and
    // any other is gone.
    const int swept = sweep_abandoned_runs(temp, [&](qint64 pid) {
        asked.push_back(pid);
        return pid == 222;
    });
    EXPECT_EQ(swept, 3);  // gone, gone2, stale
    EXPECT_FALSE(fs::exists(gone.first));
    EXPECT_FALSE(fs::exists(gone.second));
    EXPECT_TRUE(fs::exists(gone.second.parent_path()));  // the output folder stays
    EXPECT_TRUE(fs::exists(living.first) && fs::exists(living.second));
    EXPECT_TRUE(fs::exists(no_pid.first) && fs::exists(no_pid.second));
    EXPECT_TRUE(fs::exists(not_ours.first) && fs::exists(not_ours.second));
    EXPECT_FALSE(fs::exists(users.first));
    EXPECT_TRUE(fs::exists(users.second / "page-1" / "a.dxf"));
    EXPECT_TRUE(fs::exists(temp / "pelmio-batch-fresh"));
    EXPECT_FALSE(fs::exists(temp / "pelmio-batch-stale"));
    // A temporary folder that does not exist counts as nothing to sweep and does not throw.
    EXPECT_EQ(sweep_abandoned_runs(root / "missing", [](qint64) { return false; }), 0);
}

} // namespace
} // namespace pelmio::batch_conversion::child_tests
