/*
 * Puts raster pictures into a drawing as IMAGE entities backed by IMAGEDEF objects, and keeps the
 * file names stored in those definitions usable when the drawing is saved elsewhere or copied.
 * Placing goes from the pixel size through placement and ensure_image_def to add_image, which
 * fills in the entity inside an EditTransaction. stored_path_in writes names and
 * resolve_image_path finds the files again, so the two must work from the same folder. That folder
 * is shared through the document's app_data: set_drawing_path notes it and base_dir_of reads it.
 * install_image_attach connects this to the images service and the DocumentContext hook.
 */
#include "modules/state/image_attach/image_attach.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_set>

#include "core/base/log.h"
#include "core/history/document_context.h"
#include "core/history/edit_transaction.h"
#include "core/history/lock_gate.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/entities/types.h"
#include "dxf/model/type_ids.h"
#include "dxf/named/table_rows.h"
#include "platform/path_style.h"

namespace pelmio {

namespace p = platform;

namespace {

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// Folds only ASCII letters; every other byte passes unchanged, so multi-byte file names are not
// damaged, but accented capitals stay different from their small forms.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

/// How two stored names are compared: lower case, every slash a backslash.
std::string name_key(const std::string& name) {
    std::string k = lower(name);
    // "Img/A.PNG" and "img\a.png" both become "img\a.png", so they count as the same stored name.
    std::replace(k.begin(), k.end(), '/', '\\');
    return k;
}

/// Whether two folders are one place (real paths, ignoring case).
bool same_folder(const std::string& a, const std::string& b) {
    return lower(p::real_path(a)) == lower(p::real_path(b));
}

dxf::Vec3 vec(XY v) { return dxf::Vec3(v); }

/// The IMAGE's insertion point and whole-picture edge vectors U = W·u, V = H·v.
struct Frame {
    dxf::Vec3 i, u, v;
};

// U_PIXEL and V_PIXEL are the steps of a single pixel, so each is multiplied by the pixel count
// along its side: 400 pixels with a step of 0.1 give an edge 40 units long. The defaults describe
// a 1 × 1 picture with unit steps.
Frame frame_of(const dxf::Entity& image) {
    const dxf::Vec3 size = image.get_point(dxf::keys::image.IMAGE_SIZE, dxf::Vec3{1, 1, 0});
    return {image.get_point(dxf::keys::image.INSERT), image.get_point(dxf::keys::image.U_PIXEL, dxf::X_AXIS) * size.x,
            image.get_point(dxf::keys::image.V_PIXEL, dxf::Y_AXIS) * size.y};
}

// A numeric sort key for handles. "1F" gives 31; "1FZ" stops after two characters, so `used`
// differs from the length and the result is 0; an empty string makes stoull throw and also gives
// 0.
double hex_value(const std::string& handle) {
    try {
        std::size_t used = 0;
        const unsigned long long v = std::stoull(handle, &used, 16);
        return used == handle.size() ? static_cast<double>(v) : 0.0;
    } catch (const std::exception&) { // boundary: a handle that is no hex number counts as 0, like a partial one
        return 0.0;
    }
}

/// The IMAGEDEFs the drawing's images refer to, each once, in image order.
std::vector<dxf::ImageDefPtr> used_defs(const dxf::Document& doc) {
    std::vector<dxf::ImageDefPtr> out;
    std::unordered_set<const dxf::ImageDef*> seen;
    for (const dxf::EntityPtr& image : iter_images(&doc)) {
        // The try sits inside the loop so that one unreadable definition costs only its own entry,
        // not the rest of the list.
        try {
            dxf::ImageDefPtr def = dxf::image_def_of(*image);
            if (def && def->is_alive() && seen.insert(def.get()).second) out.push_back(def);
        } catch (const std::exception&) {
            log_caught("image", "an image's definition could not be read");
        }
    }
    return out;
}

// Adapts the free functions to the ImagesService interface. It holds no state, and an
// ImageAttachError thrown while placing goes straight through to the caller.
class AttachedImagesService : public ImagesService {
public:
    AddedImage add_image(dxf::Document& doc, const std::string& image_path, dxf::Vec2 lower_left, double width,
                         const std::string& layer, const std::optional<std::filesystem::path>& drawing_path,
                         const std::optional<ImageInfo>& info) override {
        std::optional<std::string> where;
        // An absent path stays absent rather than becoming an empty string: add_image falls back
        // to the folder noted in the document only when it gets no path at all.
        if (drawing_path) where = drawing_path->string();
        // The pelmio:: qualifier is needed because the member of the same name hides the free
        // function here. The null layout selects model space.
        const PlacedImage placed =
            pelmio::add_image(&doc, image_path, {lower_left.x, lower_left.y}, width, layer, where, nullptr, info);
        return {placed.image, placed.def, placed.created};
    }
    void remove_image(dxf::Document& doc, const dxf::EntityPtr& image, bool drop_def) override {
        pelmio::remove_image(doc, image, drop_def);
    }
};

} // namespace

// ------------------------------------------------------------ stored names

std::optional<std::string> drawing_dir(const std::optional<std::string>& drawing_path) {
    if (!drawing_path || drawing_path->empty()) return std::nullopt;
    try {
        // Made absolute before the parent is taken, so a bare "plan.dxf" yields the folder it lies
        // in instead of an empty parent.
        std::string folder = p::path_parent(p::path_absolute(*drawing_path));
        if (folder.empty()) return std::nullopt;
        return folder;
    } catch (const std::exception&) {
        log_caught("image", "the folder of " + *drawing_path + " could not be told");
        return std::nullopt;
    }
}

// Gives a relative name only for a file inside the folder or below it. With the folder C:\work,
// C:\work\img\a.png is stored as "img\a.png", while C:\other\a.png would start with ".." and is
// stored absolute. Without a folder the name is absolute too.
std::string stored_path_in(const std::string& image, const std::optional<std::string>& folder) {
    const std::string absolute = p::path_absolute(image);
    if (!folder) return absolute;
    // Both sides are turned into real paths first; otherwise a link in just one of them could make
    // a file inside the folder look as if it lay outside.
    const std::optional<std::string> relative = p::path_relative(p::real_path(absolute), p::real_path(*folder));
    if (!relative) return absolute; // another drive or server
    if (p::path_is_absolute(*relative)) return absolute;
    std::vector<std::string> parts;
    std::string part;
    // The added slash closes the last part, which would otherwise never be pushed. Empty parts and
    // "." are dropped on the way.
    for (char c : *relative + "/") {
        if (c == '/' || c == '\\') {
            if (!part.empty() && part != ".") parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (parts.empty() || parts.front() == "..") return absolute;
    std::string out;
    // Parts are joined with a backslash on every platform; resolve_image_path turns them into
    // native separators when the name is read.
    for (const std::string& s : parts) out += (out.empty() ? "" : "\\") + s;
    return out;
}

std::string stored_path(const std::string& image, const std::optional<std::string>& drawing_path) {
    return stored_path_in(image, drawing_dir(drawing_path));
}

bool is_absolute_name(const std::string& stored) {
    // Drive and server forms are recognised by their text, so a name such as "C:\img\a.png" counts
    // as absolute even on a platform whose own paths look different. "C:a.png" does not pass this
    // test, as it has no slash after the colon.
    if (stored.size() >= 3 && std::isalpha(static_cast<unsigned char>(stored[0])) && stored[1] == ':' &&
        (stored[2] == '/' || stored[2] == '\\'))
        return true;
    if (stored.starts_with("\\\\") || stored.starts_with("//") || stored.starts_with("/")) return true;
    return !stored.empty() && p::path_is_absolute(p::to_native_separators(stored));
}

// Looks in up to two places and returns the first that is an existing file: the name itself
// (relative names joined to the folder), then the bare file name in the folder. If "D:\old\a.png"
// is gone and the folder is E:\new, E:\new\a.png is tried. A relative name without a folder is
// never looked up against the current directory. Failures of the lookup are logged and count as
// not found.
std::optional<std::string> resolve_image_path(const std::string& stored, const std::optional<std::string>& folder) {
    try {
        const std::string name = trimmed(stored);
        if (name.empty()) return std::nullopt;
        const std::string native = p::to_native_separators(name);
        if (p::path_is_absolute(native)) {
            if (p::is_file(native)) return p::path_absolute(native);
        } else if (folder) {
            const std::string joined = p::path_normalize(p::path_join(*folder, native));
            if (p::is_file(joined)) return joined;
        }
        // The drawing and its images may have moved together: the bare name beside the drawing.
        if (folder) {
            const std::string beside = p::path_join(*folder, p::path_filename(native));
            if (p::is_file(beside)) return p::path_normalize(beside);
        }
    } catch (const std::exception&) {
        log_caught("image", "an image file could not be looked up");
    }
    return std::nullopt;
}

std::string display_name(const std::string& stored) {
    const std::string name = trimmed(stored);
    if (name.empty()) return "(名前なし)";
    const auto cut = name.find_last_of("/\\");
    const std::string tail = cut == std::string::npos ? name : name.substr(cut + 1);
    // A name ending in a slash has no tail, so "img/" is shown whole instead of as nothing.
    return tail.empty() ? name : tail;
}

void set_drawing_path(dxf::Document* doc, const std::optional<std::string>& drawing_path) {
    if (!doc) return;
    try {
        // An unknown folder is noted as an empty string, not left out. base_dir_of treats the two
        // differently: an empty note means no folder, while a missing note lets it fall back to
        // the document's file name.
        doc->app_data()[IMAGE_BASE_DIR_KEY] = drawing_dir(drawing_path).value_or(std::string());
    } catch (const std::exception&) {
        log_caught("image", "the drawing's folder could not be noted");
    }
}

std::optional<std::string> base_dir_of(const dxf::Document* doc) {
    if (!doc) return std::nullopt;
    const auto it = doc->app_data().find(IMAGE_BASE_DIR_KEY);
    if (it != doc->app_data().end()) {
        // The pointer form of any_cast gives null for a value of another type instead of throwing,
        // so a foreign entry under this key reads as no folder.
        const auto* text = std::any_cast<std::string>(&it->second);
        if (!text || text->empty()) return std::nullopt;
        return *text;
    }
    // The library's file name depends on how the drawing was read: the last resort only.
    const std::string file = doc->filename().string();
    if (file.empty()) return std::nullopt;
    return drawing_dir(file);
}

// ------------------------------------------------------------ placing

std::pair<double, double> size_for_width(double pw, double ph, double width) {
    // Written as !(x > 0) so that NaN is refused along with zero and negatives. A picture of 800 ×
    // 600 pixels at width 40 gets the height 40 · 600 / 800 = 30.
    if (!(pw > 0) || !(ph > 0)) throw ImageAttachError("画像の画素数が 0 です");
    if (!(width > 0) || !std::isfinite(width)) throw ImageAttachError("幅は 0 より大きい数で指定してください");
    return {width, width * ph / pw};
}

// Turns two picked points into a width. The horizontal distance wins whenever it is more than a
// millionth of the larger one, so points 10 across and 30 up give 10. Only a practically vertical
// pick uses the height: 30 up for an 800 × 600 picture gives 30 · 800 / 600 = 40. Points that
// coincide give nothing, and so does a vertical pick without valid pixel counts.
std::optional<double> width_from_points(XY lower_left, XY other, double pw, double ph) {
    const double dx = std::abs(other.x - lower_left.x), dy = std::abs(other.y - lower_left.y);
    const double span = std::max(dx, dy);
    if (!(span > 1e-9)) return std::nullopt;
    if (dx > span * 1e-6) return dx;
    if (!(pw > 0) || !(ph > 0)) return std::nullopt;
    return dy * pw / ph;
}

// Places the picture so that its upright box has its lower left corner at `lower_left`, whatever
// the turn. `s` is drawing units per pixel, the same in both directions, and the pixel vectors
// carry the turn while the insertion point moves to the matching corner.
Placement placement(const ImageInfo& info, XY lower_left, double width) {
    const auto [dw, dh] = info.display_size();
    const auto [w, h] = size_for_width(dw, dh, width);
    const double s = w / dw;
    const double x = lower_left.x, y = lower_left.y;
    Placement out;
    out.width = w;
    out.height = h;
    // The double remainder brings negative turns into 0 to 3: -1 becomes 3.
    switch (((info.quarter_turns() % 4) + 4) % 4) {
    // Example: 400 × 300 stored pixels shown as 300 × 400 at width 30 give s = 0.1 and h = 40. U
    // runs 400 · 0.1 = 40 upwards and V runs 300 · 0.1 = 30 to the left, so starting from x + w
    // the picture fills exactly x to x + 30 and y to y + 40.
    case 1: out.insert = {x + w, y}, out.u_pixel = {0, s}, out.v_pixel = {-s, 0}; break;
    case 2: out.insert = {x + w, y + h}, out.u_pixel = {-s, 0}, out.v_pixel = {0, -s}; break;
    case 3: out.insert = {x, y + h}, out.u_pixel = {0, -s}, out.v_pixel = {s, 0}; break;
    default: out.insert = {x, y}, out.u_pixel = {s, 0}, out.v_pixel = {0, s}; break;
    }
    return out;
}

// The corners go round the outline: insertion point, end of U, opposite corner, end of V.
// distance_to_frame relies on neighbours in the array being joined by an edge.
std::array<XY, 4> image_corners(const dxf::Entity& image) {
    const Frame f = frame_of(image);
    auto xy = [](dxf::Vec3 v) { return v.xy(); };
    return {xy(f.i), xy(f.i + f.u), xy(f.i + f.u + f.v), xy(f.i + f.v)};
}

// Built from all four corners because a turned or mirrored picture can have any of them as its
// extreme. The order is xmin, ymin, xmax, ymax.
std::array<double, 4> image_bbox(const dxf::Entity& image) {
    const std::array<XY, 4> c = image_corners(image);
    dxf::Box box = dxf::Box::around(c[0], c[0]);
    for (const XY& q : c) box = box.united(q);
    return {box.xmin, box.ymin, box.xmax, box.ymax};
}

// Solves point = insertion + a·U + b·V by Cramer's rule; the point is inside when a and b both lie
// in 0 to 1. With U = (40, 0), V = (0, 30) and an offset of (10, 15), det is 1200, a = 300 / 1200
// = 0.25 and b = 600 / 1200 = 0.5. This works for turned and skewed pictures alike. The whole
// picture is tested; a clipping boundary plays no part.
bool point_in_image(const dxf::Entity& image, double x, double y) {
    try {
        const Frame f = frame_of(image);
        const double det = f.u.x * f.v.y - f.u.y * f.v.x;
        // Edges that are parallel or have no length enclose no area, and dividing by their
        // determinant would give meaningless a and b.
        if (std::abs(det) < 1e-18) return false;
        const double px = x - f.i.x, py = y - f.i.y;
        const double a = (px * f.v.y - py * f.v.x) / det, b = (f.u.x * py - f.u.y * px) / det;
        // The tolerance is a fraction of the edge length, not a distance in drawing units; it
        // keeps points on the border inside despite rounding.
        return a >= -1e-9 && a <= 1.000000001 && b >= -1e-9 && b <= 1.000000001;
    } catch (const std::exception&) {
        log_caught("image", "the frame of an image could not be read");
        return false;
    }
}

double distance_to_frame(const dxf::Entity& image, double x, double y) {
    const std::array<XY, 4> c = image_corners(image);
    double best = std::numeric_limits<double>::infinity();
    // The remainder joins the last corner back to the first. The distance is to the outline, so a
    // point in the middle of the picture is not at distance 0.
    for (std::size_t k = 0; k < 4; ++k) best = std::min(best, dxf::Segment{c[k], c[(k + 1) % 4]}.distance({x, y}));
    return best;
}

bool is_on_locked_layer(const dxf::Entity& image) {
    try {
        std::string layer(image.get_text(dxf::keys::common.LAYER));
        // An entity without a layer name belongs to layer "0", so that layer's lock decides. If
        // the lock cannot be determined, the answer is false.
        if (layer.empty()) layer = "0";
        return layer_is_locked(image.doc(), layer);
    } catch (const std::exception&) {
        log_caught("image", "whether an image's layer is locked could not be told");
        return false;
    }
}

// ------------------------------------------------------------ versions and objects

bool can_hold_images(const dxf::Document* doc) {
    if (!doc) return false;
    try {
        return dxf::version_code(doc->dxfversion()) >= MIN_DXF_VERSION;
    } catch (const std::exception&) {
        log_caught("image", "the drawing's version could not be read");
        return false;
    }
}

bool version_can_hold_images(const std::string& version) {
    const std::string v = upper(trimmed(version));
    // Codes of this form have equal length, so comparing them as text orders them by version.
    // Names that do not start with "AC" are checked against the list below, and anything not on
    // it, an empty string included, counts as able to hold images.
    if (v.starts_with("AC")) return v >= MIN_DXF_VERSION;
    static const std::set<std::string> old = {"R12", "R13", "R14", "R9", "R10", "R11"};
    return !old.count(v);
}

// Finds or makes the definition for a file. The second value is true only when a new one was made;
// add_image uses it to decide whether a rollback may delete it. Reuse needs both the same name and
// the same whole-pixel size, so a file that has since changed size gets its own definition under
// another key.
std::pair<dxf::ImageDefPtr, bool> ensure_image_def(dxf::Document& doc, const std::string& stored, XY pixels) {
    const std::string wanted = name_key(stored);
    const long w = std::lround(pixels.x), h = std::lround(pixels.y);
    std::set<std::string> keys;
    for (const auto& [key, def] : dxf::image_defs(doc)) {
        // Noted before the definition is read, so the key counts as taken even when reading it
        // throws.
        keys.insert(key);
        try {
            const dxf::Vec2 size = def->image_size();
            if (name_key(def->filename()) == wanted && std::lround(size.x) == w && std::lround(size.y) == h)
                return {def, false};
        } catch (const std::exception&) {
            log_caught("image", "an image definition could not be read");
        }
    }
    // The image dictionary may hold keys of other objects too.
    if (dxf::DictionaryPtr root = doc.rootdict())
        if (auto dict = std::dynamic_pointer_cast<dxf::Dictionary>(root->get_object("ACAD_IMAGE_DICT")))
            for (const auto& entry : dict->entries()) keys.insert(entry.first);
    std::string stem = display_name(stored);
    // Drops only the last extension, so "plan.v2.png" gives "plan.v2". A dot in first place is
    // kept, since cutting there would leave nothing.
    if (const auto dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem = stem.substr(0, dot);
    // The stored name is tested as well because display_name returns a placeholder text for a
    // blank one, which must not become a key.
    if (trimmed(stored).empty() || stem.empty()) stem = "IMAGE";
    std::string key = stem;
    // With "plan" and "plan_1" taken, the key becomes "plan_2".
    for (int n = 1; keys.count(key); ++n) key = stem + "_" + std::to_string(n);
    return {dxf::add_image_def(doc, stored, {static_cast<double>(w), static_cast<double>(h)}, key), true};
}

// Everything that can refuse the picture, such as the document, its version, the file and the
// width, is checked before the drawing is touched, so an ImageAttachError from these checks leaves
// it unchanged. A caller that already has the ImageInfo passes it in, which saves reading the file
// again.
PlacedImage add_image(dxf::Document* doc, const std::string& image_path, XY lower_left, double width,
                      const std::string& layer, const std::optional<std::string>& drawing_path,
                      dxf::BlockLayout* layout, const std::optional<ImageInfo>& info) {
    if (!doc) throw ImageAttachError("図面がありません");
    if (!can_hold_images(doc)) throw ImageAttachError(MESSAGE_OLD_VERSION);
    const ImageInfo file = info ? *info : read_image_info(image_path);
    const Placement at = placement(file, lower_left, width);
    dxf::BlockLayout& target = layout ? *layout : doc->modelspace();
    // A given path decides alone: if no folder can be derived from it, the name is stored absolute
    // and the noted folder is not consulted.
    const std::optional<std::string> folder = drawing_path ? drawing_dir(drawing_path) : base_dir_of(doc);
    const std::string source = file.path.empty() ? image_path : file.path;
    // Declared before the transaction so that it outlives it: the rollback steps below hold it by
    // reference.
    PlacedImage placed;
    std::tie(placed.def, placed.created) = ensure_image_def(*doc, stored_path_in(source, folder),
                                                            {static_cast<double>(file.width), static_cast<double>(file.height)});
    EditTransaction edit("image");
    // Only a definition made here may be deleted on failure; a reused one may still serve other
    // images.
    if (placed.created) {
        edit.on_rollback("the definition of a failed image", [&] { dxf::delete_image_def(*doc, placed.def); });
    }
    const double s = at.u_pixel.magnitude();
    placed.image = dxf::add_image(target, placed.def, vec(at.insert), {file.width * s, file.height * s}, 0.0,
                                  {{"layer", layer.empty() ? std::string("0") : layer}});
    edit.on_rollback("a half-made image", [&] {
        if (placed.image->is_alive()) dxf::delete_image(target, placed.image);
    });
    // The entity was created with rotation 0 and a plain width and height. These three values
    // replace that frame with the one from placement, which is what carries a quarter turn.
    placed.image->set("insert", vec(at.insert));
    placed.image->set("u_pixel", vec(at.u_pixel));
    placed.image->set("v_pixel", vec(at.v_pixel));
    std::int64_t flags = placed.image->get_int(dxf::keys::image.FLAGS, 3);
    // Bits are added to what the entity already has, so other flags survive. Transparency is
    // switched on only for files with an alpha channel.
    flags |= FLAG_SHOW_IMAGE | FLAG_SHOW_WHEN_NOT_ALIGNED;
    if (file.has_alpha) flags |= FLAG_USE_TRANSPARENCY;
    placed.image->set("flags", flags);
    edit.commit();
    return placed;
}

void remove_image(dxf::Document& doc, const dxf::EntityPtr& image, bool drop_def) {
    if (!image) return;
    dxf::ImageDefPtr def;
    try {
        // Read before the image is deleted, while the entity can still name its definition.
        def = dxf::image_def_of(*image);
    } catch (const std::exception&) {
        log_caught("image", "the definition of a removed image could not be read");
    }
    // An image that is already dead skips the deletion but still goes on to the definition, so an
    // unused one can be cleaned up.
    if (image->is_alive()) {
        try {
            dxf::BlockLayoutPtr owner = doc.blocks().by_record_handle(image->owner_value());
            dxf::delete_image(owner ? *owner : doc.modelspace(), image);
        } catch (const std::exception&) {
            log_caught("image", "an image could not be deleted");
        }
    }
    if (!drop_def || !def || !def->is_alive()) return;
    // The image was deleted above and iter_images lists only live entities, so a match here is
    // normally a different user of the definition.
    for (const dxf::EntityPtr& other : iter_images(&doc))
        if (dxf::image_def_of(*other) == def) return; // shared with another image: it stays
    try {
        if (dxf::DictionaryPtr root = doc.rootdict())
            if (auto dict = std::dynamic_pointer_cast<dxf::Dictionary>(root->get_object("ACAD_IMAGE_DICT"))) {
                // Keys are gathered first and removed afterwards, because removing while looping
                // over the entries would disturb the loop. All entries with this handle go,
                // however many there are.
                std::vector<std::string> keys;
                for (const auto& [key, handle] : dict->entries())
                    if (handle == def->handle()) keys.push_back(key);
                for (const std::string& key : keys) dict->remove_entry(key);
            }
    } catch (const std::exception&) {
        log_caught("image", "the image dictionary could not be cleared of a definition");
    }
    try {
        // Comes after the dictionary step so that no entry is left pointing at a deleted object.
        if (def->is_alive()) doc.objects().delete_object(def);
    } catch (const std::exception&) {
        log_caught("image", "an image definition could not be deleted");
    }
}

// A quick check that lets iter_images return without walking every layout and block. It follows
// that in a drawing with no live IMAGEDEF, no IMAGE is listed either.
bool has_image_defs(const dxf::Document& doc) {
    try {
        for (const dxf::ObjectPtr& o : doc.objects())
            if (o && o->is_alive() && o->dxftype() == "IMAGEDEF") return true;
        return false;
    } catch (const std::exception&) {
        log_caught("image", "the image definitions could not be looked for, images are searched for anyway");
        return true;
    }
}

// Lists live images in a fixed order: model space, then the layouts, then the remaining blocks.
// The result is a separate list of shared pointers, so callers may change or delete entities while
// going through it.
std::vector<dxf::EntityPtr> iter_images(const dxf::Document* doc, bool modelspace_only) {
    std::vector<dxf::EntityPtr> out;
    if (!doc || !has_image_defs(*doc)) return out;
    std::unordered_set<const dxf::BlockLayout*> visited;
    auto take = [&](const dxf::BlockLayout* space) {
        // A space can be reached more than once, for example model space again through the
        // layouts; the set keeps its images from being listed twice.
        if (!space || !visited.insert(space).second) return;
        try {
            for (const dxf::EntityPtr& e : *space)
                if (e && e->is_alive() && e->type_id() == dxf::type_ids::IMAGE) out.push_back(e);
        } catch (const std::exception&) {
            log_caught("image", "a layout's images could not be listed");
        }
    };
    take(&doc->modelspace());
    if (modelspace_only) return out;
    for (const dxf::LayoutPtr& layout : doc->layouts().all())
        if (layout) take(&layout->space());
    for (const dxf::BlockLayoutPtr& block : doc->blocks()) {
        const std::string name = upper(block->name());
        // The names are compared in upper case because their spelling varies. These blocks are the
        // contents of layouts, which the loop above has already covered.
        if (name.starts_with("*MODEL_SPACE") || name.starts_with("*PAPER_SPACE")) continue;
        take(block.get());
    }
    return out;
}

std::size_t count_images(const dxf::Document* doc, bool modelspace_only) {
    return iter_images(doc, modelspace_only).size();
}

std::string stored_name_of(const dxf::Entity& image) {
    try {
        const dxf::ImageDefPtr def = dxf::image_def_of(image);
        return def ? def->filename() : std::string();
    } catch (const std::exception&) {
        log_caught("image", "the stored name of an image could not be read");
        return {};
    }
}

std::vector<std::string> missing_images(const dxf::Document* doc, const std::optional<std::string>& drawing_path,
                                        const std::optional<std::string>& base_dir) {
    // The folder is taken from the first source that has one: the explicit base, the drawing's
    // path, then the document's own note.
    std::optional<std::string> folder = base_dir;
    if (!folder) folder = drawing_dir(drawing_path);
    if (!folder) folder = base_dir_of(doc);
    std::vector<std::string> out;
    for (const dxf::EntityPtr& image : iter_images(doc)) {
        const std::string name = stored_name_of(*image);
        // One entry per image, not per file, so a missing file used by three images appears three
        // times. An image without a stored name is reported under the placeholder of display_name.
        if (!resolve_image_path(name, folder)) out.push_back(display_name(name));
    }
    return out;
}

// Rewrites stored names for a drawing about to be saved in another folder. Moving from C:\a to
// C:\b, "img\x.png" is found as C:\a\img\x.png, lies outside C:\b and is stored absolute. The
// returned list pairs each changed definition with its former name, which is what
// restore_image_paths needs to undo this.
NameChanges rebase_image_paths(dxf::Document& doc, const std::string& new_path,
                               const std::optional<std::string>& old_path) {
    const std::optional<std::string> new_dir = drawing_dir(new_path);
    std::optional<std::string> old_dir = drawing_dir(old_path);
    if (!old_dir) old_dir = base_dir_of(&doc);
    NameChanges changes;
    // Without a target folder nothing is rewritten, and the noted folder stays as it was.
    if (!new_dir) return changes;
    // In the same folder relative names stay valid, so only the note is refreshed. With no old
    // folder known, the names are still gone through, but only absolute ones can be found.
    if (!old_dir || !same_folder(*old_dir, *new_dir)) {
        for (const dxf::ImageDefPtr& def : used_defs(doc)) {
            try {
                const std::string before = def->filename();
                const std::optional<std::string> found = resolve_image_path(before, old_dir);
                if (!found) continue; // not found: the name stays as the user left it
                const std::string after = stored_path_in(*found, new_dir);
                if (after == before) continue;
                def->set_filename(after);
                // Recorded only after the name was really set, so the list never holds a
                // definition that was left alone.
                changes.emplace_back(def, before);
            } catch (const std::exception&) {
                log_caught("image", "an image's stored name could not be rewritten");
            }
        }
    }
    // Told before the save happens, so stored names and the lookup folder always agree.
    set_drawing_path(&doc, new_path);
    return changes;
}

// Undoes the changes of rebase_image_paths or absolutize_image_paths. With a document, the lookup
// folder is set back too, so `drawing_path` must be the path that goes with the former names; with
// null only the names are restored.
void restore_image_paths(const NameChanges& changes, dxf::Document* doc,
                         const std::optional<std::string>& drawing_path) {
    for (const auto& [def, before] : changes) {
        try {
            if (def && def->is_alive()) def->set_filename(before);
        } catch (const std::exception&) {
            log_caught("image", "an image's stored name could not be put back");
        }
    }
    if (doc) set_drawing_path(doc, drawing_path);
}

// Makes relative names absolute without touching the noted folder. Blank names and names that are
// already absolute are skipped.
NameChanges absolutize_image_paths(dxf::Document& doc, const std::optional<std::string>& base) {
    const std::optional<std::string> folder = base ? base : base_dir_of(&doc);
    NameChanges changes;
    if (!folder) return changes;
    for (const dxf::ImageDefPtr& def : used_defs(doc)) {
        try {
            const std::string before = def->filename();
            if (trimmed(before).empty() || is_absolute_name(before)) continue;
            const std::optional<std::string> found = resolve_image_path(before, folder);
            // Not there yet: the place it will be shown from once the file is put there.
            const std::string after =
                found ? *found : p::path_normalize(p::path_join(p::path_absolute(*folder), p::to_native_separators(before)));
            if (after == before) continue;
            def->set_filename(after);
            changes.emplace_back(def, before);
        } catch (const std::exception&) {
            log_caught("image", "an image's stored name could not be made absolute");
        }
    }
    return changes;
}

// Copies the images of model space only, and returns how many were carried over completely. An
// image that fails is logged and not counted, and the others go on.
std::size_t copy_images(const dxf::Document* source, dxf::Document* target,
                        const std::optional<std::string>& source_path, const std::optional<std::string>& target_path) {
    if (!source || !target || !can_hold_images(target)) return 0;
    std::optional<std::string> folder = drawing_dir(source_path);
    if (!folder) folder = base_dir_of(source);
    std::vector<dxf::EntityPtr> images = iter_images(source, true);
    // Ordered by the handle's numeric value: as text, "10" would come before "9". Handles that do
    // not parse all count as 0 and keep their listed order among themselves.
    std::stable_sort(images.begin(), images.end(), [](const dxf::EntityPtr& a, const dxf::EntityPtr& b) {
        return hex_value(a->handle()) < hex_value(b->handle());
    });
    std::size_t copied = 0;
    for (const dxf::EntityPtr& image : images) {
        try {
            const dxf::ImageDefPtr def = dxf::image_def_of(*image);
            if (!def) continue;
            const std::optional<std::string> found = resolve_image_path(def->filename(), folder);
            // A file that was found gets a name fitting the target's folder; otherwise the stored
            // name is carried over as it is.
            const std::string name = found ? stored_path(*found, target_path) : def->filename();
            const dxf::Vec2 size = def->image_size();
            // Images of the same file and size end up sharing one definition in the target, as the
            // first call makes it and later ones find it.
            const auto [target_def, created] = ensure_image_def(*target, name, {size.x, size.y});
            std::string layer(image->get_text(dxf::keys::common.LAYER));
            if (layer.empty()) layer = "0";
            if (!target->layers().has(layer)) {
                try {
                    dxf::RowPtr row = target->layers().add(layer);
                    // Used when the source has no row for the layer.
                    int color = 7;
                    if (dxf::RowPtr src = source->table("LAYER").find(layer)) color = dxf::Layer(src).color();
                    dxf::Layer(row).set_color(color);
                } catch (const std::exception&) {
                    log_caught("image", "a layer of a copied image kept its defaults");
                }
            }
            const dxf::Vec3 px = image->get_point(dxf::keys::image.IMAGE_SIZE, dxf::Vec3{1, 1, 0});
            dxf::EntityPtr copy =
                dxf::add_image(target->modelspace(), target_def, image->get_point(dxf::keys::image.INSERT),
                               {px.x, px.y}, 0.0, {{"layer", layer}});
            // Copied exactly, over the values add_image worked out from the size, so turned,
            // scaled or skewed pictures keep their frame.
            for (const char* name : {"insert", "u_pixel", "v_pixel", "image_size"})
                if (auto v = image->get(name)) copy->set(name, *v);
            for (const char* name : {"color", "true_color", "linetype", "lineweight", "ltscale", "transparency",
                                     "invisible", "brightness", "contrast", "fade", "clipping", "clip_mode"}) {
                try {
                    // The target may be of a version that does not know an attribute, so each is
                    // tested and set on its own; one that fails does not stop the rest.
                    if (image->has(name) && copy->is_supported(name)) copy->set(name, *image->get(name));
                } catch (const std::exception&) {
                    log_caught("image", std::string("the attribute ") + name + " of a copied image was left out");
                }
            }
            const std::int64_t flags = image->get_int(dxf::keys::image.FLAGS, 3);
            // The boundary points are a member of dxf::Image, not an attribute reached by name, so
            // the loops above do not carry them.
            if (flags & FLAG_USE_CLIPPING_BOUNDARY) {
                auto* from = dynamic_cast<const dxf::Image*>(image.get());
                auto* to = dynamic_cast<dxf::Image*>(copy.get());
                if (from && to) {
                    to->boundary = from->boundary;
                    if (auto v = image->get("clipping_boundary_type")) copy->set("clipping_boundary_type", *v);
                }
            }
            copy->set("flags", flags);
            ++copied;
        } catch (const std::exception&) {
            log_caught("image", "an image could not be copied into the other version");
        }
    }
    return copied;
}

// Call this before code relies on the images service or on the noted folder being kept up to date.
// The hook passes on the drawing's file path, from which set_drawing_path derives the folder
// itself.
void install_image_attach() {
    set_images_service(std::make_shared<AttachedImagesService>());
    DocumentContext::set_drawing_path_hook(
        [](dxf::Document* doc, const std::optional<std::string>& where) { set_drawing_path(doc, where); });
}

} // namespace pelmio
