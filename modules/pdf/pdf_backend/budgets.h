#pragma once
// What reading one PDF page may cost. A hostile or broken file (a content
// stream that inflates a thousandfold, clips nested a million deep, a path
// of a million segments) would otherwise take all the memory or all the
// time of the program that reads it, and every open drawing with it. Each
// job names its budgets; a budget that is hit ends the job with a Japanese
// message that names it and the figure, and nothing of the job is kept.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/base/user_error.h"

namespace pelmio::pdf_backend {

struct PdfBudgets {
    /// The PDF engine's own memory for the job: pages, fonts, images, streams.
    std::uint64_t memory_bytes = std::uint64_t{1536} << 20;
    /// A page's content streams, its forms and patterns included, inflated.
    std::uint64_t content_bytes = std::uint64_t{256} << 20;
    /// Painted paths a page may deliver, and the segments in them (the
    /// largest real sheets have about 250,000).
    std::uint64_t paths = 1'000'000;
    std::uint64_t segments = 4'000'000;
    /// Characters a page may deliver.
    std::uint64_t chars = 2'000'000;
    /// How deep q … Q and clips may nest.
    int nesting = 1'000;
    /// Line records the conversion may hold after curves are flattened.
    std::uint64_t lines = 8'000'000;
};

/// A budget that was hit: its message names the budget and the figure.
class BudgetExceeded : public UserError {
public:
    explicit BudgetExceeded(const std::string& message) : UserError(message) {}
};

/// The job was asked to stop; nothing of it is kept.
class JobStopped : public std::runtime_error {
public:
    JobStopped() : std::runtime_error("stopped") {}
};

/// 1234567 → "1,234,567".
std::string grouped(std::uint64_t n);
/// Bytes as whole megabytes with thousands grouped: "1,024 MB".
std::string megabytes(std::uint64_t bytes);
/// 「PDF の内容が大きすぎます: {what} {figure} (上限 {limit})」
std::string too_large(const std::string& what, const std::string& figure, const std::string& limit);

/// The job this thread reads PDF pages for, from construction to
/// destruction: its budgets, a question whether to stop (asked from other
/// threads too, so it must be safe there) and an optional deadline. The
/// engine's allocations on this thread are counted against the job's memory
/// budget; an allocation past it fails, and the engine reports that as its
/// own clean error. Jobs do not nest on one thread.
class PageJob {
public:
    using Clock = std::chrono::steady_clock;
    explicit PageJob(const PdfBudgets& budgets, std::function<bool()> stop = {},
                     std::optional<Clock::time_point> deadline = std::nullopt);
    ~PageJob();
    PageJob(const PageJob&) = delete;
    PageJob& operator=(const PageJob&) = delete;

    /// The job of the calling thread, or null.
    static PageJob* current();
    const PdfBudgets& budgets() const { return _budgets; }
    /// Whether the stop question says yes; asked from the watches of the
    /// engine's runs as well as from the job's own thread.
    bool stop_requested() const { return _stop && _stop(); }
    bool past_deadline() const { return _deadline && Clock::now() >= *_deadline; }
    /// Stop requested or past the deadline.
    bool should_stop() const { return stop_requested() || past_deadline(); }
    /// Throws JobStopped when stop was asked, BudgetExceeded past the deadline.
    void checkpoint() const;
    /// The time budget's message.
    std::string deadline_message() const;
    /// Whether the engine refused an allocation for the memory budget, and
    /// its message (with the figure it would have reached).
    bool memory_hit() const;
    std::string memory_message() const;
    /// The engine's memory the job holds now.
    std::uint64_t memory_used() const;
    /// The slot the engine's allocations are charged to; a thread that works
    /// for this job (drawing a picture of its page) takes it with AdoptJob.
    int slot() const { return _slot; }

private:
    PdfBudgets _budgets;
    std::function<bool()> _stop;
    std::optional<Clock::time_point> _deadline;
    Clock::time_point _started;
    int _slot = 0;
    PageJob* _outer = nullptr;
};

/// While it lives, the calling thread's engine allocations are charged to
/// memory slot `slot` (0: none).
class AdoptJob {
public:
    explicit AdoptJob(int slot);
    ~AdoptJob();
    AdoptJob(const AdoptJob&) = delete;
    AdoptJob& operator=(const AdoptJob&) = delete;

private:
    int _before;
};

/// The budgets of the calling thread's job, else the defaults.
const PdfBudgets& active_budgets();

namespace detail {
/// The counting allocator the engine is created with.
void* counted_malloc(void* user, std::size_t size);
void* counted_realloc(void* user, void* old, std::size_t size);
void counted_free(void* user, void* ptr);
} // namespace detail

} // namespace pelmio::pdf_backend
