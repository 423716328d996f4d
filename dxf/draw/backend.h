#pragma once
// The abstract back end of the drawing front end: it receives primitives in
// world coordinates with back-end properties and makes the picture (Qt scene
// items in render/, a record in tests, fragments in the large-drawing scene).
// Nothing here touches a window toolkit, so drawing may run on worker threads.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dxf/draw/properties.h"
#include "dxf/math/matrix44.h"
#include "dxf/math/path.h"
#include "dxf/math/vec.h"
#include "dxf/text/font_engine.h"

namespace pelmio::dxf {

class Entity;

/// An attached raster image handed to the back end.
struct ImageData {
    /// RGBA pixels, rows × cols × 4, 8 bits per channel; null when the front
    /// end has no pixels (the back end may load `filename` itself).
    std::shared_ptr<const std::vector<std::uint8_t>> pixels;
    int rows = 0;
    int cols = 0;
    /// Maps array pixel coordinates (column, row; row 0 at the top) to world coordinates.
    Matrix44 transform;
    /// Clipping boundary in array pixels.
    std::vector<Vec2> clip_boundary;
    bool use_clipping_boundary = false;
    /// True: the outside of the boundary is removed; false: the inside.
    bool remove_outside = true;
    /// The image file as the image definition names it.
    std::string filename;
    /// Key of the pixels in a display cache; absent when they must not be cached.
    std::optional<std::string> key;
};

using LinePairs = std::vector<std::pair<Vec3, Vec3>>;

class Backend {
public:
    virtual ~Backend() = default;

    virtual void set_background(const std::string& color) { (void)color; }
    /// A top-level or nested entity starts / ends; `handle` is "" for parts made on the fly.
    virtual void enter_entity(const Entity& entity, const std::string& handle) { (void)entity; (void)handle; }
    virtual void exit_entity(const Entity& entity) { (void)entity; }

    virtual void draw_point(const Vec3& pos, const BackendProperties& props) = 0;
    virtual void draw_line(const Vec3& start, const Vec3& end, const BackendProperties& props) = 0;
    virtual void draw_solid_lines(const LinePairs& lines, const BackendProperties& props) = 0;
    virtual void draw_path(const Path& path, const BackendProperties& props) = 0;
    virtual void draw_filled_paths(const std::vector<Path>& paths, const BackendProperties& props) = 0;
    virtual void draw_filled_polygon(const std::vector<Vec3>& points, const BackendProperties& props) = 0;
    virtual void draw_image(const ImageData& image, const BackendProperties& props) = 0;
    /// Filled text: every glyph placed in its text by its offset and scale,
    /// then mapped to world coordinates by `m`. By default the glyphs become
    /// paths for draw_filled_paths; a back end that keeps outlines of its own
    /// places them straight from the shared ones.
    virtual void draw_glyphs(const std::vector<PlacedGlyph>& glyphs, const Matrix44& m, const BackendProperties& props);

    virtual void clear() {}
    virtual void finalize() {}
};

} // namespace pelmio::dxf
