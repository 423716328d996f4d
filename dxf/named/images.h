#pragma once
// Raster image definitions: IMAGEDEF objects in the root dictionary's
// ACAD_IMAGE_DICT, the IMAGEDEF_REACTOR that ties each IMAGE to its
// definition, and the RASTERVARIABLES under ACAD_IMAGE_VARS. The drawing
// stores only where the image file is, never its pixels. Images need
// DXF R2000 (AC1015) or later.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dxf/document/document.h"
#include "dxf/entities/factories.h"

namespace pelmio::dxf {

const Schema& image_def_schema();
const Schema& image_def_reactor_schema();
const Schema& raster_variables_schema();

/// IMAGEDEF: `filename` (1), `image_size` in pixels (10), `pixel_size` in
/// drawing units (11), `loaded` (280), `resolution_units` (281: 0 none,
/// 2 centimetre, 5 inch).
class ImageDef : public DxfObject {
public:
    explicit ImageDef(const Schema& s = image_def_schema()) : DxfObject(s) {}
    ObjectPtr clone() const override { return std::make_shared<ImageDef>(*this); }

    /// The stored location of the image file ("" when none).
    std::string filename() const;
    void set_filename(std::string_view name);
    /// Width and height in pixels ((0, 0) when absent).
    Vec2 image_size() const;
    /// DxfValueError unless both are above zero and finite.
    void set_image_size(Vec2 pixels);
};
using ImageDefPtr = std::shared_ptr<ImageDef>;

/// Raster display settings of a drawing (RASTERVARIABLES).
struct RasterVariables {
    /// Image frames: 0 off, 1 shown and plotted, 2 shown but not plotted.
    int frame = 0;
    /// Display quality: 0 draft, 1 high.
    int quality = 1;
    /// Units of inserted images: 0 none, 1 mm, 2 cm, 3 m, 4 km, 5 in, 6 ft, 7 yd, 8 mi.
    int units = 1;
};

/// Whether the document's version can hold images (R2000 or later).
bool supports_images(const Document& doc) noexcept;

/// The ACAD_IMAGE_DICT entries that are live IMAGEDEFs, as (key, definition)
/// in dictionary order; empty when the drawing has no image dictionary.
std::vector<std::pair<std::string, ImageDefPtr>> image_defs(const Document& doc);

/// A new IMAGEDEF for `filename` of `size_in_pixel`, filed in ACAD_IMAGE_DICT
/// under `name` (empty: the file name without folder and extension, "IMAGE"
/// when that is empty). Creates the image dictionary and, when the drawing
/// has none, the raster variables (frame 0, quality 1, millimetres).
/// DxfVersionError below R2000; DxfKeyError when the key is taken;
/// DxfValueError for a pixel size that is not above zero.
ImageDefPtr add_image_def(Document& doc, std::string_view filename, Vec2 size_in_pixel, std::string_view name = {});

/// Removes the definition from every key of the image dictionary that holds
/// it and deletes it. IMAGEs that still refer to it keep a dangling handle;
/// callers drop a definition only when no image uses it (`images_using`).
void delete_image_def(Document& doc, const ImageDefPtr& def);

/// The live IMAGE entities of the drawing (every block record) that refer to
/// the definition.
std::vector<EntityPtr> images_using(const Document& doc, const ImageDef& def);

/// The definition an IMAGE refers to; null when none or not found.
ImageDefPtr image_def_of(const Entity& image);

/// Ties a stored IMAGE to a definition: sets its `image_def_handle`, gives it
/// an IMAGEDEF_REACTOR (owned by the image) and lists that reactor among the
/// definition's reactors. An earlier tie of the image is undone first.
/// DxfVersionError below R2000; DxfValueError when the image is not a stored
/// IMAGE of the definition's document.
void link_image(Entity& image, ImageDef& def);
/// Undoes the tie: deletes the image's reactor object, removes it from the
/// definition's reactors and discards `image_def_reactor_handle` (the
/// `image_def_handle` stays, so the image still names its file).
void unlink_image(Entity& image);

/// A new IMAGE of `size` drawing units (width, height) showing `def`, tied to
/// it with a reactor; the pixel count comes from the definition.
/// DxfVersionError below R2000.
EntityPtr add_image(BlockLayout& layout, const ImageDefPtr& def, Vec3 insert, Vec2 size, double rotation = 0.0,
                    const DxfAttribs& dxfattribs = {});
/// Unties and deletes an IMAGE of the layout.
void delete_image(BlockLayout& layout, const EntityPtr& image);

/// The raster variables; nothing when the drawing has none.
std::optional<RasterVariables> raster_variables(const Document& doc);
/// Writes the raster variables, creating the object under ACAD_IMAGE_VARS
/// when missing. DxfVersionError below R2000.
void set_raster_variables(Document& doc, const RasterVariables& vars);

} // namespace pelmio::dxf
