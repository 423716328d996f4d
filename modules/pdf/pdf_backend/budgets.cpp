#include "modules/pdf/pdf_backend/budgets.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "dxf/io/buffers.h"

namespace pelmio::pdf_backend {

namespace {

// The engine's allocations are counted per job in a fixed table of slots
// that outlives every job: memory a job's engine work left in the engine's
// caches is freed later, from any thread, and still finds its slot. Slot 0
// counts what no job owns and has no limit.
struct MemorySlot {
    std::atomic<std::int64_t> used{0};
    std::atomic<std::int64_t> limit{std::numeric_limits<std::int64_t>::max()};
    std::atomic<std::int64_t> refused_at{0};  ///< what the refused allocation would have reached; 0: none
    std::atomic<bool> taken{false};
};

constexpr int SLOTS = 64;
// The engine's blocks from this size on ask for huge pages before they are
// written: a scanned page's packed picture (36 MB for an A3 colour scan) is
// read into one block grown by doubling, which otherwise faults in 4 KiB at
// a time.
constexpr std::size_t LARGE_BLOCK = std::size_t{4} << 20;
std::array<MemorySlot, SLOTS> slots;

thread_local int thread_slot = 0;
thread_local PageJob* thread_job = nullptr;

/// Each block carries its slot and size in front, on the engine's alignment.
struct alignas(16) BlockHead {
    std::uint32_t slot;
    std::uint64_t size;
};
static_assert(sizeof(BlockHead) == 16);

BlockHead* head_of(void* ptr) { return static_cast<BlockHead*>(ptr) - 1; }

/// Charges `size` more bytes to `slot`; false, with the figure kept, when past its limit.
bool charge(int slot, std::int64_t size) {
    MemorySlot& s = slots[static_cast<std::size_t>(slot)];
    const std::int64_t now = s.used.fetch_add(size, std::memory_order_relaxed) + size;
    if (slot == 0 || size <= 0 || now <= s.limit.load(std::memory_order_relaxed)) return true;
    s.used.fetch_sub(size, std::memory_order_relaxed);
    std::int64_t seen = s.refused_at.load(std::memory_order_relaxed);
    while (now > seen && !s.refused_at.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
    return false;
}

} // namespace

namespace detail {

void* counted_malloc(void*, std::size_t size) {
    const int slot = thread_slot;
    if (size > std::numeric_limits<std::size_t>::max() / 2 || !charge(slot, static_cast<std::int64_t>(size)))
        return nullptr;
    auto* head = static_cast<BlockHead*>(std::malloc(sizeof(BlockHead) + size));
    if (!head) {
        slots[static_cast<std::size_t>(slot)].used.fetch_sub(static_cast<std::int64_t>(size), std::memory_order_relaxed);
        return nullptr;
    }
    head->slot = static_cast<std::uint32_t>(slot);
    head->size = size;
    if (size >= LARGE_BLOCK) dxf::prefer_huge_pages(head, sizeof(BlockHead) + size);
    return head + 1;
}

void* counted_realloc(void* user, void* old, std::size_t size) {
    if (!old) return counted_malloc(user, size);
    if (size == 0) {
        counted_free(user, old);
        return nullptr;
    }
    BlockHead* head = head_of(old);
    const int slot = static_cast<int>(head->slot);
    const std::uint64_t before = head->size;
    const std::int64_t delta = static_cast<std::int64_t>(size) - static_cast<std::int64_t>(before);
    if (size > std::numeric_limits<std::size_t>::max() / 2 || !charge(slot, delta)) return nullptr;
    auto* moved = static_cast<BlockHead*>(std::realloc(head, sizeof(BlockHead) + size));
    if (!moved) {
        slots[static_cast<std::size_t>(slot)].used.fetch_sub(delta, std::memory_order_relaxed);
        return nullptr;  // the old block stays as it was
    }
    moved->size = size;
    if (size >= LARGE_BLOCK && size > before) dxf::prefer_huge_pages(moved, sizeof(BlockHead) + size);
    return moved + 1;
}

void counted_free(void*, void* ptr) {
    if (!ptr) return;
    BlockHead* head = head_of(ptr);
    slots[head->slot].used.fetch_sub(static_cast<std::int64_t>(head->size), std::memory_order_relaxed);
    std::free(head);
}

} // namespace detail

std::string grouped(std::uint64_t n) {
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

std::string megabytes(std::uint64_t bytes) { return grouped((bytes + (std::uint64_t{1} << 19)) >> 20) + " MB"; }

std::string too_large(const std::string& what, const std::string& figure, const std::string& limit) {
    return "PDF の内容が大きすぎます: " + what + " " + figure + " (上限 " + limit + ")";
}

PageJob::PageJob(const PdfBudgets& budgets, std::function<bool()> stop, std::optional<Clock::time_point> deadline)
    : _budgets(budgets), _stop(std::move(stop)), _deadline(deadline), _started(Clock::now()), _outer(thread_job) {
    for (int i = 1; i < SLOTS; ++i) {
        bool expected = false;
        if (!slots[static_cast<std::size_t>(i)].taken.compare_exchange_strong(expected, true)) continue;
        MemorySlot& s = slots[static_cast<std::size_t>(i)];
        // what an earlier job left in the engine's caches is not this job's
        const std::int64_t left = s.used.load(std::memory_order_relaxed);
        const auto budget = static_cast<std::int64_t>(
            std::min<std::uint64_t>(budgets.memory_bytes, std::numeric_limits<std::int64_t>::max() / 2));
        s.limit.store(left + budget, std::memory_order_relaxed);
        s.refused_at.store(0, std::memory_order_relaxed);
        _slot = i;
        break;
    }
    // with every slot taken (64 jobs at once) the job runs uncounted
    thread_job = this;
    thread_slot = _slot;
}

PageJob::~PageJob() {
    thread_job = _outer;
    thread_slot = _outer ? _outer->_slot : 0;
    if (_slot == 0) return;
    MemorySlot& s = slots[static_cast<std::size_t>(_slot)];
    s.limit.store(std::numeric_limits<std::int64_t>::max(), std::memory_order_relaxed);
    s.taken.store(false);
}

PageJob* PageJob::current() { return thread_job; }

void PageJob::checkpoint() const {
    if (stop_requested()) throw JobStopped();
    if (past_deadline()) throw BudgetExceeded(deadline_message());
}

namespace {

/// Seconds as the messages give them: one decimal below ten, whole above.
std::string seconds_text(double s) {
    if (!(s >= 0)) s = 0;
    if (s >= 10) return grouped(static_cast<std::uint64_t>(std::llround(s))) + " 秒";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f 秒", s);
    return text;
}

} // namespace

std::string PageJob::deadline_message() const {
    const double limit = _deadline ? std::chrono::duration<double>(*_deadline - _started).count() : 0.0;
    const double spent = std::chrono::duration<double>(Clock::now() - _started).count();
    return "PDF の変換に時間がかかりすぎるため中止しました: 処理時間 " + seconds_text(spent) + " (上限 " +
           seconds_text(limit) + ")";
}

bool PageJob::memory_hit() const {
    return _slot != 0 && slots[static_cast<std::size_t>(_slot)].refused_at.load(std::memory_order_relaxed) != 0;
}

std::string PageJob::memory_message() const {
    const MemorySlot& s = slots[static_cast<std::size_t>(_slot)];
    const std::int64_t base = s.limit.load(std::memory_order_relaxed) - static_cast<std::int64_t>(_budgets.memory_bytes);
    const std::int64_t reached = s.refused_at.load(std::memory_order_relaxed) - base;
    return too_large("読み取りに要るメモリ", megabytes(static_cast<std::uint64_t>(std::max<std::int64_t>(reached, 0))) + " 超",
                     megabytes(_budgets.memory_bytes));
}

std::uint64_t PageJob::memory_used() const {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(slots[static_cast<std::size_t>(_slot)].used.load(), 0));
}

AdoptJob::AdoptJob(int slot) : _before(thread_slot) { thread_slot = slot >= 0 && slot < SLOTS ? slot : 0; }
AdoptJob::~AdoptJob() { thread_slot = _before; }

const PdfBudgets& active_budgets() {
    static const PdfBudgets defaults;
    return thread_job ? thread_job->budgets() : defaults;
}

} // namespace pelmio::pdf_backend
