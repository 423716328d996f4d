// The engines of the process and the choice among them. A Tesseract engine
// used by two threads at once corrupts its state, so each read gets an
// engine to itself from a small pool: made on first use, at most one per
// core for each set of languages, and never made again once making one
// failed.
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "core/base/log.h"
#include "modules/pdf/ocr_jp/engine_pool.h"
#include "modules/pdf/ocr_jp/ocr_jp.h"

namespace pelmio::ocr_jp {
namespace {

struct Shelf {
    std::vector<std::unique_ptr<OcrEngine>> idle;
    int made = 0;         ///< engines of these languages alive, lent or idle
    bool failed = false;  ///< making one failed: final
};

struct Pool {
    std::mutex lock;
    std::condition_variable given_back;
    EngineFactory factory;  ///< empty: the real Tesseract
    /// Counts the factories put in place, so that an engine lent under an
    /// earlier one is not shelved under the new one.
    unsigned generation = 0;
    std::map<std::string, Shelf> shelves;
};

Pool& pool() {
    static Pool p;
    return p;
}

int engines_per_language() { return static_cast<int>(std::max(1U, std::thread::hardware_concurrency())); }

std::string lowered_trimmed(const char* value) {
    std::string s = value ? value : "";
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    s = s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

} // namespace

void drop_engines_at_exit() {
    Pool& p = pool();
    std::lock_guard<std::mutex> guard(p.lock);
    ++p.generation;
    p.shelves.clear();
}

void set_engine_factory(EngineFactory factory) {
    Pool& p = pool();
    std::lock_guard<std::mutex> guard(p.lock);
    p.factory = std::move(factory);
    ++p.generation;
    p.shelves.clear();
    p.given_back.notify_all();
}

EngineLease::EngineLease(std::string languages, unsigned generation, std::unique_ptr<OcrEngine> engine)
    : languages_(std::move(languages)), generation_(generation), engine_(std::move(engine)) {}

EngineLease::EngineLease(EngineLease&& other) noexcept
    : languages_(std::move(other.languages_)), generation_(other.generation_), engine_(std::move(other.engine_)) {}

EngineLease::~EngineLease() {
    if (!engine_) return;
    Pool& p = pool();
    std::lock_guard<std::mutex> guard(p.lock);
    if (generation_ != p.generation) return;  // the pool was emptied meanwhile; the engine goes
    p.shelves[languages_].idle.push_back(std::move(engine_));
    p.given_back.notify_one();
}

EngineLease lease_engine(const std::string& languages) {
    Pool& p = pool();
    std::unique_lock<std::mutex> guard(p.lock);
    const unsigned generation = p.generation;
    for (;;) {
        if (generation != p.generation) return {};
        Shelf& shelf = p.shelves[languages];
        if (shelf.failed) return {};
        if (!shelf.idle.empty()) {
            std::unique_ptr<OcrEngine> engine = std::move(shelf.idle.back());
            shelf.idle.pop_back();
            return EngineLease(languages, generation, std::move(engine));
        }
        if (shelf.made < engines_per_language()) break;
        p.given_back.wait(guard);
    }
    // The slot is taken under the lock; the engine is made outside it, so
    // that two passes waiting for their first engines load them side by side.
    ++p.shelves[languages].made;
    const EngineFactory factory = p.factory;
    guard.unlock();
    std::unique_ptr<OcrEngine> engine;
    try {
        engine = factory ? factory(languages) : make_tesseract_engine(languages);
    } catch (const std::exception& e) {
        log_line("ocr", std::string("the OCR engine could not be made: ") + e.what());
    }
    guard.lock();
    if (generation != p.generation) return {};
    Shelf& shelf = p.shelves[languages];
    if (!engine) {
        --shelf.made;
        shelf.failed = true;
        p.given_back.notify_all();
        return {};
    }
    return EngineLease(languages, generation, std::move(engine));
}

bool is_available() { return false; }

bool tesseract_usable() {
    {
        Pool& p = pool();
        std::lock_guard<std::mutex> guard(p.lock);
        const auto found = p.shelves.find(PAGE_LANGUAGES);
        if (found != p.shelves.end()) {
            if (found->second.failed) return false;
            if (found->second.made > 0) return true;
        }
    }
    return static_cast<bool>(lease_engine(PAGE_LANGUAGES));
}

std::string select_backend() {
    const std::string asked = lowered_trimmed(std::getenv(BACKEND_ENV));
    if (asked == BACKEND_BUILTIN) {
        if (is_available()) return BACKEND_BUILTIN;
        static std::once_flag told;
        std::call_once(told, [] {
            log_line("ocr", "内蔵のニューラル OCR はこの版にありません — PELMIO_OCR_BACKEND を外すと Tesseract で読みます。");
        });
        return {};
    }
    if (asked == BACKEND_TESSERACT) {
        if (tesseract_usable()) return BACKEND_TESSERACT;
        return is_available() ? BACKEND_BUILTIN : "";
    }
    if (is_available()) return BACKEND_BUILTIN;
    return tesseract_usable() ? BACKEND_TESSERACT : "";
}

} // namespace pelmio::ocr_jp
