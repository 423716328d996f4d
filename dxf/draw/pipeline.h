#pragma once
// The stage between the front end and the back end: it applies the current
// transform (block references, viewports), the clip portals, linetypes and
// the text engine, and turns resolved properties into back-end properties.
// A pipeline belongs to one render on one thread.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dxf/draw/backend.h"
#include "dxf/draw/config.h"
#include "dxf/text/font_engine.h"

namespace pelmio::dxf {

class Pipeline {
public:
    Pipeline(Backend& out, Configuration config = {});
    virtual ~Pipeline() = default;
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    Backend& backend() noexcept { return _out; }
    const Configuration& config() const noexcept { return _config; }

    /// Background and foreground of the current layout (for colour policies).
    void set_layout_colors(const std::string& bg, const std::string& fg);
    const std::string& background() const noexcept { return _bg; }
    const std::string& foreground() const noexcept { return _fg; }

    // Transform of the coordinates that primitives arrive in -----------------
    /// `m` maps the coordinates of what follows into those of the current level.
    void push_transform(const Matrix44& m);
    void pop_transform();
    const Matrix44& transform() const noexcept { return _transforms.back(); }

    // Clip portals ---------------------------------------------------------
    /// A clipping polygon in the current coordinates (converted to world now).
    /// Nested portals clip against every portal on the stack.
    void push_clipping_polygon(const std::vector<Vec2>& polygon);
    void pop_clipping();
    bool is_clipping() const noexcept { return !_clips.empty(); }

    // Entities -------------------------------------------------------------
    virtual void enter_entity(const Entity& entity, const Properties& props);
    virtual void exit_entity(const Entity& entity);

    // Primitives, in current coordinates -------------------------------------
    void draw_point(const Vec3& pos, const Properties& props);
    /// A line with the linetype of `props`.
    void draw_line(const Vec3& start, const Vec3& end, const Properties& props);
    void draw_solid_lines(const LinePairs& lines, const Properties& props);
    /// A path with the linetype of `props`.
    void draw_path(const Path& path, const Properties& props);
    void draw_filled_paths(const std::vector<Path>& paths, const Properties& props);
    void draw_filled_polygon(const std::vector<Vec3>& points, const Properties& props);
    /// Text: `m` maps the text's glyph space (as the engine lays it out at
    /// cap height `cap`) into current coordinates.
    void draw_text(std::string_view text, const Matrix44& m, const Properties& props, double cap);
    /// `image.transform` maps array pixels into current coordinates.
    void draw_image(const ImageData& image, const Properties& props);

    // Text engine ----------------------------------------------------------
    const FontEngine& text_engine() const;
    double text_width(const FontFace& face, std::string_view text, double cap) const;

    /// Resolved properties → back-end properties (colour policy, lineweight
    /// policy, handle of the top-level entity being drawn).
    virtual BackendProperties backend_properties(const Properties& props);

protected:
    /// The back-end colour of a resolved colour under the colour policy;
    /// called once per distinct colour of a render.
    virtual std::string map_color(const std::string& resolved) const;
    std::unordered_map<std::string, std::string>& color_map() noexcept { return _color_map; }

private:
    std::vector<Vec3> flatten(const Path& world_path) const;
    void emit_world_lines(const LinePairs& lines, const BackendProperties& bp);
    void emit_polyline(const std::vector<Vec3>& world_points, const BackendProperties& bp, const Properties& props);
    std::vector<std::vector<Vec3>> clip_polyline(const std::vector<Vec3>& pts) const;
    std::vector<Vec3> clip_polygon(std::vector<Vec3> poly) const;
    bool inside_clip(const Vec3& p) const;

    Backend& _out;
    Configuration _config;
    std::string _bg = "#ffffff";
    std::string _fg = "#000000";
    std::vector<Matrix44> _transforms;
    std::vector<std::vector<Vec2>> _clips;
    std::vector<std::string> _entered; // handles of entered entities
    std::unordered_map<std::string, std::string> _color_map;
};

} // namespace pelmio::dxf
