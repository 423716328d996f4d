/*
 * Runs numbered pieces of work on several threads while the calling thread reports them strictly
 * in index order. Workers draw indexes from a shared counter and leave progress, notes and errors
 * in one slot per index; the calling thread walks the slots from 0 up. For each index it calls
 * `begin`, passes on the notes, then calls `consume`, so these callbacks need no locking among
 * themselves. `work` runs on the workers, and `should_start` may be called from several threads at
 * once.
 */
#include "modules/pdf/batch_conversion/page_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "dxf/io/buffers.h"

namespace pelmio::batch_conversion {
namespace {

struct Slot {
    bool taken = false;    ///< a thread took the page up
    bool started = false;  ///< and started its work
    std::vector<std::string> notes;
    // How many of `notes` have gone to `on_note`; only the calling thread moves it.
    std::size_t passed_on = 0;
    bool done = false;
    std::exception_ptr error;
};

} // namespace

void run_side_by_side(int threads, std::size_t count, const std::function<bool()>& should_start,
                      const std::function<void(std::size_t k, const Note& note)>& work, const Note& on_note,
                      const std::function<bool(std::size_t k, bool started)>& begin,
                      const std::function<bool(std::size_t k)>& consume,
                      const std::function<bool(std::size_t k)>& on_stopped) {
    if (count == 0) return;
    // With `on_stopped` set, even a single page gets a worker, because the calling thread must
    // stay free to notice a stop while the page is running.
    if ((threads <= 1 || count == 1) && !on_stopped) {
        for (std::size_t k = 0; k < count; ++k) {
            const bool started = should_start();
            if (!begin(k, started) || !started) return;
            work(k, on_note);
            if (!consume(k)) return;
        }
        return;
    }

    std::vector<Slot> slots(count);
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};

    auto worker = [&] {
        for (;;) {
            if (stop.load()) return;
            // Indexes go out in ascending order, so every index below a refused one has been taken
            // too, and the calling thread reaches the refusal without waiting for a page nobody
            // took.
            const std::size_t k = next.fetch_add(1);
            if (k >= count) return;
            const bool go = should_start();
            {
                std::lock_guard<std::mutex> guard(mutex);
                slots[k].taken = true;
                slots[k].started = go;
            }
            changed.notify_all();
            if (!go) return;
            // This thread's pages take their memory from its own heap, fresh
            // at first: asked for in huge pages, it is faulted in 2 MiB at a
            // time instead of 4 KiB, where each fault in a virtual machine
            // costs about as much as the drawing written into it.
            dxf::prefer_huge_pages_for_heap();
            std::exception_ptr error;
            try {
                work(k, [&, k](const std::string& message) {
                    {
                        std::lock_guard<std::mutex> guard(mutex);
                        slots[k].notes.push_back(message);
                    }
                    changed.notify_all();
                });
            } catch (...) {  // boundary: carried to the consuming thread, which throws it again there
                error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> guard(mutex);
                slots[k].done = true;
                slots[k].error = error;
            }
            changed.notify_all();
        }
    };

    std::vector<std::thread> pool;
    // Joins the pool on every way out, the error ones included.
    struct Joiner {
        std::vector<std::thread>& pool;
        std::atomic<bool>& stop;
        ~Joiner() {
            // Workers take no new page after this, but a page under way is finished first, so
            // leaving early can still take as long as that page.
            stop.store(true);
            for (std::thread& t : pool)
                if (t.joinable()) t.join();
        }
    } joiner{pool, stop};
    // 8 threads for 3 pages start 3 workers; 0 threads still start 1.
    const int started = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), count));
    for (int t = 0; t < started; ++t) pool.emplace_back(worker);

    for (std::size_t k = 0; k < count; ++k) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return slots[k].taken; });
        const bool started = slots[k].started;
        lock.unlock();
        // A refused page is still announced, with `started` false, and ends the run whatever
        // `begin` answers.
        if (!begin(k, started) || !started) return;
        lock.lock();
        bool stop_answered = false;
        for (;;) {
            Slot& slot = slots[k];
            while (slot.passed_on < slot.notes.size()) {
                // Copied before unlocking, since the worker may append meanwhile and move the
                // strings.
                const std::string message = slot.notes[slot.passed_on++];
                lock.unlock();
                on_note(message);
                lock.lock();
            }
            // Tested under the same lock that found no more notes, so no last note is lost.
            if (slot.done) break;
            if (!on_stopped) {
                changed.wait(lock);
                continue;
            }
            if (!stop_answered) {
                lock.unlock();
                const bool stopped = !should_start();
                if (stopped) {
                    stop_answered = true;
                    if (!on_stopped(k)) return;
                }
                lock.lock();
                if (stopped) continue;
            }
            // A notification sent while the lock was released above is missed; the time limit
            // bounds that delay and repeats the stop check.
            changed.wait_for(lock, std::chrono::milliseconds(STOP_LOOK_MS));
        }
        const std::exception_ptr error = slots[k].error;
        lock.unlock();
        // The failed page's notes are already out, and `consume` is not called for it.
        if (error) std::rethrow_exception(error);
        if (!consume(k)) return;
    }
}

} // namespace pelmio::batch_conversion
