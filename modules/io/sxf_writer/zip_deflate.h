#pragma once
// A ZIP archive of one member, deflated with the zlib the program links
// anyway; P2Z files are nothing more.
#include <string>
#include <vector>

namespace pelmio::sxf_writer {

/// The bytes of a ZIP archive holding `content` as `member_name` (UTF-8
/// name flag set). Throws std::runtime_error when compression fails or the
/// content is too large for a plain (non-ZIP64) archive.
/// The content comes in pieces, read in order.
std::string zip_one_member(const std::string& member_name, const std::vector<std::string>& content);

} // namespace pelmio::sxf_writer
