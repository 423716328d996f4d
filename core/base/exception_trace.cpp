/*
 * Turns the exception being handled into a short type name, its message and a printable stack.
 * describe_current_exception asks the runtime for the type, rethrows to read the message, then
 * prefers the stack recorded at the throw and falls back to the one of the catch site. Both stacks
 * are laid out by format_frames, which the throw hook calls too. Where the stack functions are not
 * compiled in, the trace is just the type and message line.
 */
#include "core/base/exception_trace.h"
#include "core/base/throw_trace_detail.h"

#include <exception>
#include <typeinfo>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif
#if defined(__GLIBCXX__) && defined(__linux__)
#include <execinfo.h>
#define PELMIO_THROW_TRACE 1
#endif

#include <cstdlib>
#include <memory>

namespace pelmio {
namespace {

constexpr int MAX_FRAMES = 64;


std::string demangle(const char* name) {
#if defined(__GLIBCXX__)
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    if (status == 0 && out) return out.get();
#endif
    return name;
}

// "pelmio::UserError" -> "UserError"; template arguments keep their own
// namespaces, only the outer name is cut.
std::string unqualified_type_name(const std::string& full) {
    // Only a "::" at depth 0 moves the cut: "std::vector<a::B>" is cut at 5, which leaves
    // "vector<a::B>".
    int depth = 0;
    std::size_t cut = 0;
    for (std::size_t i = 0; i < full.size(); ++i) {
        const char c = full[i];
        if (c == '<' || c == '(') ++depth;
        else if (c == '>' || c == ')') --depth;
        else if (depth == 0 && c == ':' && i + 1 < full.size() && full[i + 1] == ':') cut = i + 2;
    }
    return full.substr(cut);
}

} // namespace

#ifdef PELMIO_THROW_TRACE
namespace detail {

// backtrace_symbols gives "binary(mangled+0x1f) [0xaddr]"; show the
// demangled function where there is one.
std::string format_frame(const char* raw) {
    std::string line(raw);
    const auto open = line.find('(');
    const auto plus = line.find('+', open == std::string::npos ? 0 : open);
    // In "app(+0x1f)" the plus directly follows the bracket, so there is no name to demangle and
    // the raw line is kept.
    if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
        const std::string mangled = line.substr(open + 1, plus - open - 1);
        return "  " + demangle(mangled.c_str()) + "  [" + line.substr(0, open) + "]";
    }
    return "  " + line;
}

std::string format_frames(void* const* frames, int count, int skip) {
    std::string out;
    char** symbols = backtrace_symbols(frames, count);
    if (!symbols) return out;
    // Outermost call first, as a reader follows the calls down.
    for (int i = count - 1; i >= skip; --i) {
        out += format_frame(symbols[i]);
        out += '\n';
    }
    // The strings lie in the same block as the array, so this one free releases them too.
    std::free(symbols);
    return out;
}

} // namespace detail
#endif

std::string current_stack_trace(int skip_frames) {
#ifdef PELMIO_THROW_TRACE
    void* frames[MAX_FRAMES];
    const int count = backtrace(frames, MAX_FRAMES);
    // One more than asked, to drop this function's own frame.
    return detail::format_frames(frames, count, skip_frames + 1);
#else
    (void)skip_frames;
    return {};
#endif
}

CaughtError describe_current_exception() {
    CaughtError error;
    const std::type_info* type = nullptr;
#if defined(__GLIBCXX__)
    type = abi::__cxa_current_exception_type();
#endif
    error.type_name = type ? unqualified_type_name(demangle(type->name())) : std::string("unknown");
    try {
        // A bare rethrow does not pass through __cxa_throw, so the recorded stack stays as it was.
        // Outside a handler it would terminate the program.
        throw;
    } catch (const std::exception& e) { // error value: the description of the caught error
        error.message = e.what();
    } catch (...) { // boundary: this describes whatever was thrown, of any type
        error.message = "(no message)";
    }
    std::string stack;
    // The record is of the thread's last throw, which may be another exception thrown and caught
    // since; a different type rules it out.
    if (type && detail::recorded_throw_type() == type && !detail::recorded_throw_trace().empty())
        stack = detail::recorded_throw_trace();
    else stack = current_stack_trace(1);
    error.trace = stack + error.type_name + ": " + error.message + "\n";
    return error;
}

} // namespace pelmio

