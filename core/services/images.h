#pragma once
// What the commands need of attached images: adding an IMAGE with its
// IMAGEDEF and removing it again. The image feature, which reads the pixels
// of image files, plugs in through set_images_service; the built-in service
// takes the pixel size from the caller.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "dxf/document/document.h"
#include "dxf/math/vec.h"
#include "dxf/named/images.h"

namespace pelmio {

/// What the caller knows of the image file.
struct ImageInfo {
    /// Width and height in pixels.
    dxf::Vec2 pixels;
};

struct AddedImage {
    dxf::EntityPtr image;
    dxf::ImageDefPtr def;
    /// Whether the definition was made for this image.
    bool created_def = false;
};

class ImagesService {
public:
    virtual ~ImagesService() = default;
    /// Adds an IMAGE of `width` drawing units at `lower_left` on `layer`. The
    /// stored file name is relative (with backslashes) when the image lies in
    /// or below the folder of `drawing_path`, absolute otherwise; a definition
    /// of the same stored name is shared. Raises when the drawing cannot hold
    /// images or the pixel size is not known.
    virtual AddedImage add_image(dxf::Document& doc, const std::string& image_path, dxf::Vec2 lower_left,
                                 double width, const std::string& layer,
                                 const std::optional<std::filesystem::path>& drawing_path,
                                 const std::optional<ImageInfo>& info);
    /// Deletes the image; with `drop_def` also its definition when no other image uses it.
    virtual void remove_image(dxf::Document& doc, const dxf::EntityPtr& image, bool drop_def);
};

/// The name an image file is stored under, seen from a drawing at `drawing_path`.
std::string stored_image_name(const std::filesystem::path& image, const std::optional<std::filesystem::path>& drawing_path);

ImagesService& images_service();
/// Replaces the service (null restores the built-in one).
void set_images_service(std::shared_ptr<ImagesService> service);

} // namespace pelmio
