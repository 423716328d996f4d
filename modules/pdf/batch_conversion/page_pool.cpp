#include "modules/pdf/batch_conversion/page_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace pelmio::batch_conversion {
namespace {

struct Slot {
    std::vector<std::string> notes;
    std::size_t passed_on = 0;
    bool done = false;
    std::exception_ptr error;
};

} // namespace

void run_side_by_side(int threads, std::size_t count, const std::function<void(std::size_t k, const Note& note)>& work,
                      const Note& on_note, const std::function<bool(std::size_t k)>& begin,
                      const std::function<bool(std::size_t k)>& consume) {
    if (count == 0) return;
    if (threads <= 1 || count == 1) {
        for (std::size_t k = 0; k < count; ++k) {
            if (!begin(k)) return;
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
            const std::size_t k = next.fetch_add(1);
            if (k >= count) return;
            std::exception_ptr error;
            try {
                work(k, [&, k](const std::string& message) {
                    {
                        std::lock_guard<std::mutex> guard(mutex);
                        slots[k].notes.push_back(message);
                    }
                    changed.notify_all();
                });
            } catch (...) {
                // Carried to the consuming thread, which throws it again there.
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
            stop.store(true);
            for (std::thread& t : pool)
                if (t.joinable()) t.join();
        }
    } joiner{pool, stop};
    const int started = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads), count));
    for (int t = 0; t < started; ++t) pool.emplace_back(worker);

    for (std::size_t k = 0; k < count; ++k) {
        if (!begin(k)) return;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            Slot& slot = slots[k];
            while (slot.passed_on < slot.notes.size()) {
                const std::string message = slot.notes[slot.passed_on++];
                lock.unlock();
                on_note(message);
                lock.lock();
            }
            if (slot.done) break;
            changed.wait(lock);
        }
        const std::exception_ptr error = slots[k].error;
        lock.unlock();
        if (error) std::rethrow_exception(error);
        if (!consume(k)) return;
    }
}

} // namespace pelmio::batch_conversion
