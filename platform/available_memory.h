#pragma once
// The physical memory free right now, which bounds how large one raster image
// or how many parallel jobs may be. Windows reports it through its memory
// status; elsewhere the free pages times the page size.
#include <cstdint>
#include <functional>
#include <optional>

namespace pelmio::platform {

/// Bytes of physical memory installed, or absent when the system does not
/// tell.
std::optional<std::uint64_t> installed_memory_bytes();

/// Bytes of physical memory available now, or absent when the system does
/// not tell. Goes through the installed probe when a test set one.
std::optional<std::uint64_t> available_memory_bytes();

using MemoryProbe = std::function<std::optional<std::uint64_t>()>;
/// Replaces the system's answer (tests); an empty probe puts it back.
void set_memory_probe(MemoryProbe probe);

} // namespace pelmio::platform
