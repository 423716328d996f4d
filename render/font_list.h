#pragma once
// The list of installed font files (file, family, style, weight) that text
// styles choose from. Drawings and new styles name Windows font files, so
// each Windows file of the font table whose stand-in is installed here is
// listed too, under its Windows family ("msgothic.ttc", "MS Gothic").
#include <vector>

#include "dxf/text/font_manager.h"

namespace pelmio {

/// The font files the system lists (fontconfig), then the Windows files
/// whose stand-in is installed. File names are lower case without folders.
std::vector<dxf::FontRecord> system_font_records();

/// Hands system_font_records() to the DXF library's font manager. Never raises.
void install_font_list();

} // namespace pelmio
