#pragma once
// Raster images placed in a drawing: the drawing stores only where the file
// is (an IMAGE with its IMAGEDEF), never the pixels. This is where that
// location is decided and found again, where the image lands on the sheet,
// and how IMAGE and IMAGEDEF are made, listed, removed and rewritten when
// the drawing moves, becomes a template or is copied into another version.
// No window toolkit: the path and geometry rules run on any thread.
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/services/images.h"
#include "dxf/document/document.h"
#include "dxf/math/shapes.h"
#include "dxf/named/images.h"
#include "modules/state/image_attach/image_header.h"

namespace pelmio {

inline constexpr const char* MIN_DXF_VERSION = "AC1015";
inline constexpr const char* MESSAGE_OLD_VERSION =
    "この図面の形式 (DXF R12 など) には画像を保存できないので、画像を置けません。［ファイル］→［DXFバージョン指定で保存］で "
    "R2000 以降にした図面を開いてから置いてください。";
inline constexpr int FLAG_SHOW_IMAGE = 1;
inline constexpr int FLAG_SHOW_WHEN_NOT_ALIGNED = 2;
inline constexpr int FLAG_USE_CLIPPING_BOUNDARY = 4;
inline constexpr int FLAG_USE_TRANSPARENCY = 8;
/// The document's app-data key of the folder it was last told it lives in.
inline constexpr const char* IMAGE_BASE_DIR_KEY = "pelmio_image_base_dir";

using XY = dxf::Vec2;

// ------------------------------------------------------------ stored names

/// The folder of a drawing file; nothing for an unsaved (absent or empty) one.
std::optional<std::string> drawing_dir(const std::optional<std::string>& drawing_path);
/// The text to store for `image` seen from a drawing in `folder` (nothing:
/// unsaved): relative with backslashes in or below the folder, else absolute.
std::string stored_path_in(const std::string& image, const std::optional<std::string>& folder);
/// stored_path_in seen from the drawing file's folder.
std::string stored_path(const std::string& image, const std::optional<std::string>& drawing_path);
/// Drive-letter, network and rooted names, and anything the platform calls absolute.
bool is_absolute_name(const std::string& stored);
/// The existing file a stored name points to: the name itself, then (with
/// a folder) the bare file name in the folder. A relative name without a
/// folder is never looked up in the working folder.
std::optional<std::string> resolve_image_path(const std::string& stored, const std::optional<std::string>& folder);
/// The file name for messages; "(名前なし)" for an empty name.
std::string display_name(const std::string& stored);

/// Tells the drawing where its file lives (an empty text when unsaved).
void set_drawing_path(dxf::Document* doc, const std::optional<std::string>& drawing_path);
/// The folder the drawing was last told, else its file name's folder.
std::optional<std::string> base_dir_of(const dxf::Document* doc);

// ------------------------------------------------------------ placing

/// The visible lower-left corner and width turned into the IMAGE's vectors.
struct Placement {
    XY insert{};
    XY u_pixel{};
    XY v_pixel{};
    double width = 0;
    double height = 0;
};

/// (w, w × ph / pw); ImageAttachError for no pixels or a width not above 0.
std::pair<double, double> size_for_width(double pw, double ph, double width);
/// The width the second click asks for; a point straight above or below
/// gives the height; nothing for the same point.
std::optional<double> width_from_points(XY lower_left, XY other, double pw, double ph);
Placement placement(const ImageInfo& info, XY lower_left, double width);

/// Corners in the pixels' own order: I, I+U, I+U+V, I+V.
std::array<XY, 4> image_corners(const dxf::Entity& image);
/// (xmin, ymin, xmax, ymax).
std::array<double, 4> image_bbox(const dxf::Entity& image);
/// Inside or on the frame; nothing is inside a degenerate image.
bool point_in_image(const dxf::Entity& image, double x, double y);
double distance_to_frame(const dxf::Entity& image, double x, double y);
bool is_on_locked_layer(const dxf::Entity& image);

// ------------------------------------------------------------ versions and objects

bool can_hold_images(const dxf::Document* doc);
/// "R2000", "AC1015" and later: true; "R12", "R14", "AC1014": false.
bool version_can_hold_images(const std::string& version);

/// The IMAGEDEF of that stored name and pixel size, shared when there is
/// one (names compared without case, either slash); else a new one under
/// the stem of the name ("_1", "_2" … when taken). (definition, created).
std::pair<dxf::ImageDefPtr, bool> ensure_image_def(dxf::Document& doc, const std::string& stored, XY pixels);

struct PlacedImage {
    dxf::EntityPtr image;
    dxf::ImageDefPtr def;
    bool created = false;
};
/// Places an image: the visible lower-left corner, its width, on `layer`
/// of `layout` (model space when null). `drawing_path` decides the stored
/// form (nothing: the folder the drawing remembers). A failure leaves no
/// new IMAGEDEF behind.
PlacedImage add_image(dxf::Document* doc, const std::string& image_path, XY lower_left, double width,
                      const std::string& layer = "0", const std::optional<std::string>& drawing_path = std::nullopt,
                      dxf::BlockLayout* layout = nullptr, const std::optional<ImageInfo>& info = std::nullopt);
/// Deletes the image; with `drop_def` its IMAGEDEF too when no image uses it any more.
void remove_image(dxf::Document& doc, const dxf::EntityPtr& image, bool drop_def = false);

/// Whether the drawing holds any IMAGEDEF (true when that cannot be told).
bool has_image_defs(const dxf::Document& doc);
/// Live IMAGEs: model space, then (unless `modelspace_only`) the other
/// layouts and the blocks, each once.
std::vector<dxf::EntityPtr> iter_images(const dxf::Document* doc, bool modelspace_only = false);
std::size_t count_images(const dxf::Document* doc, bool modelspace_only = false);
/// The IMAGEDEF's stored name; "" when none.
std::string stored_name_of(const dxf::Entity& image);
/// Display names of the images whose files are not found, one per image.
std::vector<std::string> missing_images(const dxf::Document* doc,
                                        const std::optional<std::string>& drawing_path = std::nullopt,
                                        const std::optional<std::string>& base_dir = std::nullopt);

/// Stored names changed by a rewrite: (IMAGEDEF, the name before).
using NameChanges = std::vector<std::pair<dxf::ImageDefPtr, std::string>>;
/// Before a save to `new_path`: rewrites the stored names for the new
/// folder and tells the drawing its new file. Empty when the folder stays.
NameChanges rebase_image_paths(dxf::Document& doc, const std::string& new_path,
                               const std::optional<std::string>& old_path = std::nullopt);
/// Puts the names back; with a drawing, tells it `drawing_path`.
void restore_image_paths(const NameChanges& changes, dxf::Document* doc = nullptr,
                         const std::optional<std::string>& drawing_path = std::nullopt);
/// Makes relative names absolute from `base` (nothing: the remembered folder).
NameChanges absolutize_image_paths(dxf::Document& doc, const std::optional<std::string>& base = std::nullopt);
/// Copies the model-space images of `source` into `target`'s model space,
/// stored for the target's file; the number copied.
std::size_t copy_images(const dxf::Document* source, dxf::Document* target,
                        const std::optional<std::string>& source_path = std::nullopt,
                        const std::optional<std::string>& target_path = std::nullopt);

/// Plugs the image feature into the commands (AddImageCommand) and into the
/// document contexts (the folder a drawing remembers). Once at start-up.
void install_image_attach();

} // namespace pelmio
