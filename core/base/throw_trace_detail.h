#pragma once
// Shared between the throw hook and describe_current_exception only.
#include <string>
#include <typeinfo>

namespace pelmio::detail {

/// The stack recorded by the last throw on this thread inside a
/// ThrowTraceScope, and the type thrown; empty / null otherwise.
const std::string& recorded_throw_trace();
const std::type_info* recorded_throw_type();

/// Formats raw frames, outermost first, dropping the `skip` innermost.
std::string format_frames(void* const* frames, int count, int skip);

} // namespace pelmio::detail
