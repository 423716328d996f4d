// The throw hook behind ThrowTraceScope. It lives apart from the code that
// reads the runtime's exception data, because the runtime's own header
// declares the hooked function with attributes a definition cannot repeat.
#include <string>
#include <typeinfo>

#include "core/base/exception_trace.h"
#include "core/base/throw_trace_detail.h"

#if defined(__GLIBCXX__) && defined(__linux__)
#include <cstdlib>
#include <dlfcn.h>
#include <execinfo.h>
#define PELMIO_THROW_TRACE 1
#endif

namespace pelmio {
namespace {

thread_local int trace_scopes = 0;
thread_local std::string last_throw_trace;
thread_local const std::type_info* last_throw_type = nullptr;

} // namespace

ThrowTraceScope::ThrowTraceScope() { ++trace_scopes; }

ThrowTraceScope::~ThrowTraceScope() {
    if (--trace_scopes == 0) {
        last_throw_trace.clear();
        last_throw_type = nullptr;
    }
}

namespace detail {
const std::string& recorded_throw_trace() { return last_throw_trace; }
const std::type_info* recorded_throw_type() { return last_throw_type; }
} // namespace detail

} // namespace pelmio

#ifdef PELMIO_THROW_TRACE
// Every throw of the program passes here. Outside a ThrowTraceScope it only
// forwards to the runtime; inside one it first records the thrower's stack.
extern "C" void __cxa_throw(void* thrown, std::type_info* type, void (*destroy)(void*)) {
    using Throw = void (*)(void*, std::type_info*, void (*)(void*));
    static const Throw real = reinterpret_cast<Throw>(dlsym(RTLD_NEXT, "__cxa_throw"));
    if (pelmio::trace_scopes > 0) {
        constexpr int max_frames = 64;
        void* frames[max_frames];
        const int count = backtrace(frames, max_frames);
        pelmio::last_throw_trace = pelmio::detail::format_frames(frames, count, 1);
        pelmio::last_throw_type = type;
    }
    real(thrown, type, destroy);
    std::abort();  // the runtime's throw never returns
}
#endif
