#pragma once
// The rules for characters that a file's code page lacks, installed once at
// start-up before any drawing is read or written.
namespace pelmio {

/// Name under which the upper-case \U+ rule is registered; saves of
/// versions before R2007 select it by this name.
inline constexpr const char* DXF_UESC_RULE = "pelmio_dxf_uesc";

/// Registers "pelmio_dxf_uesc" and makes the lower-case \U+ rule the
/// writers' default. Safe to call more than once (same result).
void install_dxf_write_rules();

} // namespace pelmio
