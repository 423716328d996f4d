#pragma once
// Reading what an image file's header tells (size, transparency, EXIF
// orientation) without decoding a pixel: PNG, JPEG (MPO counts as JPEG), BMP
// and TIFF. The decoder has no header-only call, and a picture too large to
// decode must be refused before anything is decoded.
#include <string>
#include <string_view>

#include "core/base/user_error.h"
#include "core/services/images.h"

namespace pelmio {

inline constexpr const char* TEXT_MISSING = "画像が見つかりません";
inline constexpr const char* TEXT_UNREADABLE = "画像を読めません";
inline constexpr const char* FILE_DIALOG_FILTER = "画像 (*.png *.jpg *.jpeg *.bmp *.tif *.tiff)";

/// A failure of an image operation the user can act on; its message is shown unchanged.
class ImageAttachError : public UserError {
public:
    using UserError::UserError;
};

/// The header of the file at `path` (made absolute). ImageAttachError when
/// the file is missing, cannot be read, is of another format or has no pixels.
ImageInfo read_image_info(const std::string& path);

/// The same from bytes already in memory; `name` is used in messages.
/// The result's path is left empty.
ImageInfo read_image_info_bytes(std::string_view bytes, const std::string& name);

} // namespace pelmio
