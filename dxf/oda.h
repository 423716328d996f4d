#pragma once
// Where the ODA File Converter lives. The path is set once at start-up (from
// the settings) and only read afterwards, so readers need no lock.
#include <filesystem>

namespace pelmio::dxf {

/// Sets the converter executable; call at start-up only.
void set_oda_converter_path(const std::filesystem::path& path);
/// The configured converter path (empty when none).
const std::filesystem::path& oda_converter_path();
/// True when the configured path names an existing executable file.
bool is_oda_installed();

} // namespace pelmio::dxf
