// The batch child's life inside the test process: the start marker, the
// request, the event file and the exit codes, with the real converters on
// inputs that need no conversion (a text file named .pdf).
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "modules/io/files/file_steps.h"
#include "modules/pdf/batch_conversion/batch_child.h"
#include "platform/child_tie.h"
#include "tests/modules/pdf/batch_conversion/text_files.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace pelmio::batch_conversion::child_tests {
namespace {

using test_files::write_text;

class BatchChild : public ::testing::Test {
protected:
    QTemporaryDir dir;
    fs::path job() const { return path_from_utf8(dir.path().toStdString()); }
    std::string request_path() const { return utf8_from_path(job() / REQUEST_FILE); }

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

    void start(const json& req) const {
        write_text(job() / REQUEST_FILE, req.dump());
        write_text(job() / START_MARKER, "");
    }

    std::vector<json> events() const {
        std::ifstream in(job() / EVENTS_FILE, std::ios::binary);
        std::vector<json> all;
        for (std::string line; std::getline(in, line);) all.push_back(json::parse(line));
        return all;
    }
};

TEST_F(BatchChild, RunsTheRequestAndEndsWithItsResult) {
    start(request());
    EXPECT_EQ(run_batch_child_main(request_path()), EXIT_DONE);
    const std::vector<json> e = events();
    ASSERT_GE(e.size(), 3u);
    EXPECT_EQ(e.front()[0], "log");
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

TEST_F(BatchChild, AnUnreadableRequestEndsWithoutEvents) {
    write_text(job() / REQUEST_FILE, "{ not json");
    write_text(job() / START_MARKER, "");
    EXPECT_EQ(run_batch_child_main(request_path()), EXIT_ESCAPED);
    EXPECT_FALSE(fs::exists(job() / EVENTS_FILE));
}

TEST_F(BatchChild, ACancelMarkerBeforeTheStartCancelsTheRun) {
    write_text(job() / CANCEL_MARKER, "");
    start(request());
    EXPECT_EQ(run_batch_child_main(request_path()), EXIT_DONE);
    const json summary = events().back()[1];
    EXPECT_TRUE(summary["cancelled"].get<bool>());
    EXPECT_EQ(summary["ok_count"], 0);
    EXPECT_FALSE(summary.contains("total"));
}

#ifndef _WIN32
TEST_F(BatchChild, EndsAtOnceWithCodeThreeWhenTheWindowIsGone) {
    json req = request();
    req["parent_pid"] = 1;  // not our parent: as if the window had died and we were adopted
    // A PDF list long enough that the run would still be going.
    for (int i = 0; i < 2000; ++i) req["pdf_files"].push_back(utf8_from_path(job() / "bad.pdf"));
    start(req);
    const auto begun = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) std::_Exit(run_batch_child_main(request_path()));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const auto took = std::chrono::steady_clock::now() - begun;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), EXIT_PARENT_GONE);
    EXPECT_LT(took, std::chrono::seconds(5));
    // No result: the child ended without its clean-up.
    for (const json& event : events()) EXPECT_NE(event[0], "result");
}
#endif

} // namespace
} // namespace pelmio::batch_conversion::child_tests
