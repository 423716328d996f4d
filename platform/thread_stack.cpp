/*
 * Collects the call stack of one thread on behalf of another, with one implementation for Linux
 * and one for Windows; elsewhere it only reports an error. The watched thread calls
 * watch_current_thread on itself, and its ThreadRef then goes to capture_thread_stack on the
 * asking thread. On Linux the two threads meet in the g_ variables: the armed flag decides who may
 * act, the buffer carries the addresses, and the semaphore says they are ready. Both
 * implementations gather bare addresses first and turn them into text once the walk is over.
 */
#include "platform/thread_stack.h"

#include <mutex>

#if defined(__linux__)
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <execinfo.h>
#include <memory>
#include <pthread.h>
#include <semaphore.h>
#elif defined(_WIN32)
#include <windows.h>
#include <dbghelp.h>
#include <chrono>
#include <cstdio>
#endif

namespace pelmio::platform {
namespace {

// Held for a whole capture: the Linux buffer, flag and semaphore exist once, and the DbgHelp
// functions must not be called from several threads at a time.
std::mutex& capture_mutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace

#if defined(__linux__)
namespace {

// Counts the handler's frames too, so at most 128 - 2 = 126 frames are reported. The walk starts
// at the innermost call, so on a deeper stack the outermost calls are the ones missing.
constexpr int MAX_FRAMES = 128;
// The handler's own frame and the kernel's return trampoline.
constexpr int HANDLER_FRAMES = 2;

void* g_frames[MAX_FRAMES];
int g_count = 0;
long long g_pause_ns = 0;
// A claim that is taken once: the handler and an asker that timed out both exchange it for false,
// and whoever got true decides the outcome. A signal that arrives late finds false and leaves the
// buffer alone.
std::atomic<bool> g_armed{false};
// A semaphore because sem_post may be called in a signal handler, unlike the operations of a mutex
// or condition variable.
sem_t g_done;

// A function, not a constant, because SIGRTMIN is worked out at run time.
int stack_signal() { return SIGRTMIN + 3; }

long long now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Runs on the watched thread: only the walk into the buffer made in
// advance and the post, both safe here once backtrace() has been primed.
void on_stack_signal(int) {
    // The interrupted code may be about to read errno after a failed call of its own, so the
    // handler must leave it as it was.
    const int saved_errno = errno;
    if (g_armed.exchange(false)) {
        const long long start = now_ns();
        g_count = backtrace(g_frames, MAX_FRAMES);
        g_pause_ns = now_ns() - start;
        sem_post(&g_done);
    }
    errno = saved_errno;
}

// The static's initialiser runs once, even with several callers, and its result is kept: a failed
// set-up is not tried again.
bool install_handler() {
    static const bool installed = [] {
        if (sem_init(&g_done, 0, 0) != 0) return false;
        struct sigaction action {};
        action.sa_handler = on_stack_signal;
        sigemptyset(&action.sa_mask);
        // Calls the watched thread was in go on after the walk.
        action.sa_flags = SA_RESTART;
        return sigaction(stack_signal(), &action, nullptr) == 0;
    }();
    return installed;
}

// __cxa_demangle allocates its result with malloc, hence std::free as the deleter. When it reports
// failure, the name is returned as it came.
std::string demangle(const std::string& name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && out ? std::string(out.get()) : name;
}

// "binary(mangled+0x1f) [0xaddr]" -> "  function+0x1f  [binary]"
std::string format_frame(const char* raw) {
    const std::string line(raw);
    const auto open = line.find('(');
    const auto close = line.find(')', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) return "  " + line;
    const std::string inside = line.substr(open + 1, close - open - 1);
    const std::string binary = line.substr(0, open);
    const auto plus = inside.find('+');
    const std::string symbol = inside.substr(0, plus);
    const std::string offset = plus == std::string::npos ? std::string() : inside.substr(plus);
    // No function name known: "lib.so(+0x1f) [0xaddr]" becomes "  lib.so+0x1f [0xaddr]", keeping
    // the address.
    if (symbol.empty()) return "  " + binary + offset + line.substr(close + 1);
    return "  " + demangle(symbol) + offset + "  [" + binary + "]";
}

} // namespace

ThreadRef watch_current_thread() {
    // The result can be ignored here, since capture_thread_stack asks again and reports a failure.
    install_handler();
    // The first backtrace() loads the unwinder; that may not happen in a handler.
    void* prime[4];
    backtrace(prime, 4);
    return {static_cast<std::uintptr_t>(pthread_self())};
}

ThreadStack capture_thread_stack(ThreadRef thread, int timeout_ms) {
    ThreadStack out;
    if (!thread.valid()) {
        out.error = "スレッドが指定されていません";
        return out;
    }
    if (!install_handler()) {
        out.error = "シグナルを設定できません";
        return out;
    }
    const std::lock_guard lock(capture_mutex());
    // Brings the count to zero, so that only a post made for this capture can end the wait below.
    while (sem_trywait(&g_done) == 0) {
    }
    // Must come before the signal: a handler that found the flag false would return without
    // posting.
    g_armed.store(true);
    // pthread_kill returns the error number itself and does not set errno.
    const int sent = pthread_kill(static_cast<pthread_t>(thread.native), stack_signal());
    if (sent != 0) {
        g_armed.store(false);
        out.error = std::string("シグナルを送れません: ") + std::strerror(sent);
        return out;
    }
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    // sem_timedwait wants an absolute time with tv_nsec below one second. For 900000000 ns and a
    // timeout of 250 ms, until is 1150000000, which carries one second and leaves 150000000 ns.
    const long long until = deadline.tv_nsec + static_cast<long long>(timeout_ms) * 1000000LL;
    deadline.tv_sec += static_cast<time_t>(until / 1000000000LL);
    deadline.tv_nsec = static_cast<long>(until % 1000000000LL);
    int waited = 0;
    // The deadline is absolute, so retrying after an interruption does not lengthen the wait.
    while ((waited = sem_timedwait(&g_done, &deadline)) != 0 && errno == EINTR) {
    }
    if (waited != 0) {
        // Unarmed before the handler started: it will touch nothing. Armed
        // no more means the handler is walking now and posts shortly.
        if (g_armed.exchange(false)) {
            out.error = "応答がありません (" + std::to_string(timeout_ms) + " ms)";
            return out;
        }
        // Waits without a limit, because returning now would release the mutex while the handler
        // still writes to the shared buffer.
        while (sem_wait(&g_done) != 0 && errno == EINTR) {
        }
    }
    out.pause_ns = g_pause_ns;
    const int count = g_count;
    // Nothing but the handler's own frames: the result has no frames and no error.
    if (count <= HANDLER_FRAMES) return out;
    char** symbols = backtrace_symbols(g_frames + HANDLER_FRAMES, count - HANDLER_FRAMES);
    if (!symbols) {
        out.error = "シンボルを読めません";
        return out;
    }
    // backtrace puts the innermost call first, so reading backwards gives the outermost first: a
    // count of 10 leaves 8 lines, taken from index 7 down to 0.
    for (int i = count - HANDLER_FRAMES - 1; i >= 0; --i) out.frames.push_back(format_frame(symbols[i]));
    // The lines share one allocated block, so only the array is freed.
    std::free(symbols);
    return out;
}

#elif defined(_WIN32)

ThreadRef watch_current_thread() {
    HANDLE self = nullptr;
    // GetCurrentThread gives a pseudo handle that means whichever thread uses it; the duplicate is
    // a real handle that still means this thread when another one uses it.
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                    THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, 0);
    static const bool symbols = [] {
        SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES);
        return SymInitialize(GetCurrentProcess(), nullptr, TRUE) != FALSE;
    }();
    (void)symbols;
    return {reinterpret_cast<std::uintptr_t>(self)};
}

ThreadStack capture_thread_stack(ThreadRef thread, int timeout_ms) {
    (void)timeout_ms;
    ThreadStack out;
    if (!thread.valid()) {
        out.error = "スレッドが指定されていません";
        return out;
    }
    const std::lock_guard lock(capture_mutex());
    HANDLE handle = reinterpret_cast<HANDLE>(thread.native);
    const auto start = std::chrono::steady_clock::now();
    if (SuspendThread(handle) == DWORD(-1)) {
        out.error = "スレッドを止められません";
        return out;
    }
    CONTEXT context{};
    context.ContextFlags = CONTEXT_FULL;
    std::vector<DWORD64> addresses;
    if (GetThreadContext(handle, &context)) {
        STACKFRAME64 frame{};
        DWORD machine = IMAGE_FILE_MACHINE_AMD64;
        // The walk starts from the registers of the stopped thread: where it executes, its frame
        // and its stack top.
        frame.AddrPC.Offset = context.Rip;
        frame.AddrFrame.Offset = context.Rbp;
        frame.AddrStack.Offset = context.Rsp;
        frame.AddrPC.Mode = frame.AddrFrame.Mode = frame.AddrStack.Mode = AddrModeFlat;
        while (addresses.size() < 128 &&
               StackWalk64(machine, GetCurrentProcess(), handle, &frame, &context, nullptr,
                           SymFunctionTableAccess64, SymGetModuleBase64, nullptr) &&
               frame.AddrPC.Offset != 0)
            addresses.push_back(frame.AddrPC.Offset);
    } else {
        out.error = "スレッドの状態を読めません";
    }
    // Also reached when the context could not be read; without it the thread would stay stopped.
    ResumeThread(handle);
    out.pause_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    // Names are looked up after the thread runs again.
    for (auto it = addresses.rbegin(); it != addresses.rend(); ++it) {
        // SYMBOL_INFO ends in a name array that runs on past the structure, so the buffer has 512
        // bytes more, and MaxNameLen keeps the name within them.
        char buffer[sizeof(SYMBOL_INFO) + 512] = {};
        auto* symbol = reinterpret_cast<SYMBOL_INFO*>(buffer);
        symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
        symbol->MaxNameLen = 511;
        DWORD64 displacement = 0;
        std::string line;
        if (SymFromAddr(GetCurrentProcess(), *it, &displacement, symbol)) {
            char offset[32];
            std::snprintf(offset, sizeof offset, "+0x%llx", static_cast<unsigned long long>(displacement));
            line = std::string("  ") + symbol->Name + offset;
            IMAGEHLP_LINE64 source{};
            source.SizeOfStruct = sizeof(source);
            DWORD column = 0;
            if (SymGetLineFromAddr64(GetCurrentProcess(), *it, &column, &source))
                line += std::string("  (") + source.FileName + ":" + std::to_string(source.LineNumber) + ")";
        } else {
            char address[32];
            std::snprintf(address, sizeof address, "  0x%llx", static_cast<unsigned long long>(*it));
            line = address;
        }
        out.frames.push_back(line);
    }
    return out;
}

#else

// The default ThreadRef holds 0 and so is not valid.
ThreadRef watch_current_thread() { return {}; }

ThreadStack capture_thread_stack(ThreadRef, int) {
    ThreadStack out;
    out.error = "この環境ではスタックを取得できません";
    return out;
}

#endif

} // namespace pelmio::platform
