#pragma once
// The raster library's file decoders, loaded into the process the first time
// a picture is decoded instead of when the program starts. That part of the
// library brings some 140 shared libraries with it (geodata and medical
// formats among them) whose loading and start-up cost about 0.3 s of every
// start of the editor, of each test program and of every helper tool, most
// of which never decode a picture.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace pelmio {

/// cv::imread(path, flags) through the decoders loaded on first use. An empty
/// matrix when the file cannot be decoded, or when the decoders cannot be
/// loaded (said once in the log under "[image]").
cv::Mat read_image_file(const std::string& path, int flags);

/// cv::imencode(ext, picture, out) through the same decoders: false when the
/// picture cannot be encoded or the decoders cannot be loaded. The library's
/// own errors (cv::Exception) pass through, as they would from cv::imencode.
bool encode_image(const std::string& ext, const cv::Mat& picture, std::vector<std::uint8_t>& out);

/// cv::imdecode(bytes, flags) through the same decoders: an empty matrix when
/// the bytes cannot be decoded or the decoders cannot be loaded.
cv::Mat decode_image(const std::vector<std::uint8_t>& bytes, int flags);

/// Why the decoders cannot be used from the shared library `file` (a name the
/// loader searches for, or a path); nothing when they can.
std::optional<std::string> codec_library_problem(const std::string& file);

} // namespace pelmio
