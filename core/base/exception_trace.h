#pragma once
// Describing an exception after it was caught: its type name without the
// namespace, its message and a formatted trace. C++ keeps no stack with an
// exception, so a thread that wants the stack of the throw point opens a
// ThrowTraceScope: while it is open every throw on that thread records the
// stack it was thrown from (glibc builds; elsewhere the stack of the catch
// site stands in).
#include <string>

namespace pelmio {

struct CaughtError {
    std::string type_name;  ///< e.g. "UserError", "out_of_range"
    std::string message;
    /// The stack, outermost call first, then "type_name: message".
    std::string trace;
};

/// Describes the exception being handled. Call only inside a catch block.
CaughtError describe_current_exception();

/// The current call stack, outermost call first, one frame per line.
std::string current_stack_trace(int skip_frames = 0);

/// Records the throw-point stack of every exception thrown on this thread
/// while the scope lives. Scopes nest.
class ThrowTraceScope {
public:
    ThrowTraceScope();
    ~ThrowTraceScope();
    ThrowTraceScope(const ThrowTraceScope&) = delete;
    ThrowTraceScope& operator=(const ThrowTraceScope&) = delete;
};

} // namespace pelmio
