#pragma once
// What the commands need of attached images: adding an IMAGE with its
// IMAGEDEF and removing it again. The image module, which reads image files
// and knows where a drawing keeps them, is the one implementation; it
// installs itself through set_images_service, and without it placing an
// image is refused.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "dxf/document/document.h"
#include "dxf/math/vec.h"
#include "dxf/named/images.h"

namespace pelmio {

/// Counter-clockwise quarter turns (0 to 3) that show an image the way its
/// EXIF orientation says: 3 → 2, 6 → 3, 8 → 1; every other value, the
/// mirrored orientations included, → 0 (mirroring is never applied).
int exif_quarter_turns(int orientation) noexcept;

/// What the header of an image file tells, read without decoding pixels.
struct ImageInfo {
    /// Absolute path of the file.
    std::string path;
    /// Pixels as stored in the file.
    int width = 0;
    int height = 0;
    bool has_alpha = false;
    /// "PNG", "JPEG", "BMP" or "TIFF".
    std::string format;
    /// EXIF orientation 1 to 8.
    int orientation = 1;

    int quarter_turns() const noexcept { return exif_quarter_turns(orientation); }
    /// (width, height) as seen: turned a quarter, the sides swap.
    std::pair<int, int> display_size() const noexcept {
        return quarter_turns() % 2 ? std::pair{height, width} : std::pair{width, height};
    }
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
    /// Adds an IMAGE whose visible lower-left corner is `lower_left`, `width`
    /// drawing units wide, on `layer`. The stored file name is relative (with
    /// backslashes) when the image lies in or below the folder of
    /// `drawing_path` (nothing: the folder the drawing remembers), absolute
    /// otherwise; a definition of the same stored name and size is shared.
    /// Raises UserError when the drawing cannot hold images or the file
    /// cannot be read.
    virtual AddedImage add_image(dxf::Document& doc, const std::string& image_path, dxf::Vec2 lower_left,
                                 double width, const std::string& layer,
                                 const std::optional<std::filesystem::path>& drawing_path,
                                 const std::optional<ImageInfo>& info) = 0;
    /// Deletes the image; with `drop_def` also its definition when no other image uses it.
    virtual void remove_image(dxf::Document& doc, const dxf::EntityPtr& image, bool drop_def) = 0;
};

/// The installed service; UserError while none is installed.
ImagesService& images_service();
/// Installs the service; null uninstalls it.
void set_images_service(std::shared_ptr<ImagesService> service);

} // namespace pelmio
