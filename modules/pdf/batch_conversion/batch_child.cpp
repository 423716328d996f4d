#include "modules/pdf/batch_conversion/batch_child.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/base/exception_trace.h"
#include "core/base/log.h"
#include "modules/io/files/file_steps.h"
#include "modules/pdf/batch_conversion/batch_conversion.h"
#include "modules/pdf/batch_conversion/cpu_budget.h"
#include "modules/pdf/batch_conversion/job_folders.h"
#include "platform/child_tie.h"
#include "platform/process_liveness.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace pelmio::batch_conversion {
namespace {

bool marker_exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

/// One event per line, flushed at once, so the window reads whole events as they come.
class EventWriter {
public:
    explicit EventWriter(const fs::path& path) : out_(path, std::ios::out | std::ios::trunc | std::ios::binary) {}
    bool open() const { return out_.is_open(); }
    void call(const json& event) {
        // Text that is not UTF-8 (a file name from an odd file system) is
        // replaced rather than losing the whole event.
        const std::string line = event.dump(-1, ' ', false, json::error_handler_t::replace);
        std::lock_guard<std::mutex> guard(mutex_);
        out_ << line << '\n';
        out_.flush();
    }

private:
    std::ofstream out_;
    std::mutex mutex_;
};

/// The window is gone (or the system asked us to end): nothing would read
/// our events, and nobody else would remove the run's temporary folders.
/// The pages under way are told to stop, the folders go, and the process
/// ends at once.
[[noreturn]] void end_without_window(const fs::path& job, const json& request, std::atomic<bool>* cancel_flag) {
    if (cancel_flag) cancel_flag->store(true);
    remove_run_folders(job, request);
    std::_Exit(EXIT_PARENT_GONE);
}

/// Looks for the cancel marker and, elsewhere than on Windows, for the
/// window's death every WATCH_POLL_MS until told to stop; an end request
/// (the parent's death signal) wakes it at once.
class Watcher {
public:
    Watcher(fs::path job, const json& request, std::shared_ptr<std::atomic<bool>> flag, qint64 parent)
        : job_(std::move(job)), request_(request), flag_(std::move(flag)), parent_(parent),
          thread_([this] { watch(); }) {}
    ~Watcher() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }

private:
    void watch() {
        while (!stop_.load()) {
            if (marker_exists(job_ / CANCEL_MARKER)) flag_->store(true);
#ifndef _WIN32
            // Reparented: the window is gone.
            if (parent_ > 0 && platform::parent_pid() != parent_) end_without_window(job_, request_, flag_.get());
#endif
            if (platform::wait_for_end_request(WATCH_POLL_MS)) end_without_window(job_, request_, flag_.get());
        }
    }

    fs::path job_;
    json request_;
    std::shared_ptr<std::atomic<bool>> flag_;
    qint64 parent_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

/// The request as far as it can be read, for the clean-up of an early end.
json request_if_readable(const fs::path& request_file) {
    std::ifstream in(request_file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return json::parse(text, nullptr, false);
}

} // namespace

int run_batch_child_main(const std::string& request_path) {
    const fs::path request_file = path_from_utf8(request_path);
    const fs::path job = request_file.parent_path();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(START_WAIT_MS);
    while (!marker_exists(job / START_MARKER)) {
        if (std::chrono::steady_clock::now() >= deadline) return EXIT_NO_START;
        if (platform::wait_for_end_request(START_POLL_MS))
            end_without_window(job, request_if_readable(request_file), nullptr);
    }

    json request;
    try {
        std::ifstream in(request_file, std::ios::binary);
        if (!in) throw std::runtime_error("the request file cannot be opened");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        request = json::parse(text);
        if (!request.is_object()) throw std::runtime_error("the request is not an object");
    } catch (const std::exception&) {
        log_caught("batch-child", "reading the request " + request_path);
        return EXIT_ESCAPED;
    }

    auto cancel_flag = std::make_shared<std::atomic<bool>>(marker_exists(job / CANCEL_MARKER));
    const json parent = request.value("parent_pid", json());
    const Watcher watcher(job, request, cancel_flag, parent.is_number_integer() ? parent.get<qint64>() : 0);

    EventWriter events(job / EVENTS_FILE);
    if (!events.open()) {
        log_line("batch-child", "the event file cannot be created in " + utf8_from_path(job));
        return EXIT_ESCAPED;
    }

    const ThrowTraceScope traces;
    try {
        if (decide_cpu_budget(std::nullopt, detect_ram_gb()).priority == "low" && !platform::lower_own_priority())
            log_line("batch-child", "the priority could not be lowered");
        json params = request.at("params");
        std::vector<std::string> pdfs;
        for (const json& path : request.at("pdf_files")) pdfs.push_back(path.get<std::string>());
        BatchConversion run(std::move(pdfs), std::move(params), request.value("version", std::string()), cancel_flag);
        run.log.connect([&](const std::string& text) { events.call(json::array({"log", text})); });
        run.progress.connect([&](int value, int maximum, const std::string& status) {
            events.call(json::array({"progress", value, maximum, status}));
        });
        run.result_ready.connect([&](const json& summary) { events.call(json::array({"result", summary})); });
        events.call(json::array({"log", "[変換プロセス] PID=" + std::to_string(platform::current_pid())}));
        run.run();
        return EXIT_DONE;
    } catch (...) {
        const CaughtError error = describe_current_exception();
        try {
            json summary = json::object();
            summary["fatal"] = error.type_name + ": " + error.message;
            summary["cancelled"] = cancel_flag->load();
            events.call(json::array({"result", summary}));
            events.call(json::array({"log", error.trace}));
        } catch (...) {
            log_caught("batch-child", "writing the fatal result");
        }
        return EXIT_ESCAPED;
    }
}

} // namespace pelmio::batch_conversion
