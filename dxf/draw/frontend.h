#pragma once
// The backend-neutral drawing front end: it walks a layout (or a list of
// entities), resolves each entity's properties through the render context,
// breaks entities down into primitives and hands them through the pipeline
// to a back end. Derived front ends override the hooks (background,
// composite entities, line-like entities, images) and may fall back to the
// library's handling by calling the base version.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/document/layouts.h"
#include "dxf/draw/config.h"
#include "dxf/draw/pipeline.h"
#include "dxf/draw/render_context.h"
#include "dxf/entities/hatch.h"

namespace pelmio::dxf {

/// Answers false for an entity that must not be drawn. An exception it raises reaches the caller.
using EntityFilter = std::function<bool(const Entity&)>;
/// Changes the resolved properties of an entity before it is drawn.
using PropertyOverride = std::function<void(const Entity&, Properties&)>;

struct SkipRecord {
    std::string handle;
    std::string dxftype;
    std::string reason;
};

/// A hatch reduced to what drawing needs (boundary loops and pattern lines in the hatch's OCS plane).
struct HatchData {
    std::vector<Path> loops;
    int style = 0; ///< 0 alternate (parity), 1 outermost, 2 ignore islands
    bool solid = false;
    std::vector<PatternLine> pattern_lines;
};

/// A vertex of a polyline with widths, in the polyline's OCS.
struct WideVertex {
    Vec2 point;
    double bulge = 0.0;
    double start_width = 0.0;
    double end_width = 0.0;
};

class Frontend {
public:
    /// A front end around the library's pipeline for `out`.
    Frontend(RenderContext& ctx, Backend& out, Configuration config = {});
    /// A front end around a caller's pipeline (screen contrast, capture); the
    /// configuration is the pipeline's.
    Frontend(RenderContext& ctx, std::unique_ptr<Pipeline> pipeline);
    virtual ~Frontend() = default;
    Frontend(const Frontend&) = delete;
    Frontend& operator=(const Frontend&) = delete;

    /// Draws a layout: background, then every entity the filter lets through.
    void draw_layout(const Layout& layout, const EntityFilter& filter = {}, bool finalize = true);
    /// Draws entities in the current state (used for the parts of composite entities).
    void draw_entities(const std::vector<EntityPtr>& entities, const EntityFilter& filter = {});
    /// Draws one entity: resolves, applies the overrides, checks visibility, dispatches.
    void draw_entity(const Entity& entity);
    /// Records that the entity is not drawn; the reason goes to the log only.
    void skip_entity(const Entity& entity, std::string_view reason);
    const std::vector<SkipRecord>& skipped() const noexcept { return _skipped; }

    void push_property_override(PropertyOverride f) { _overrides.push_back(std::move(f)); }
    /// Whether any property override was pushed.
    bool has_property_overrides() const noexcept { return !_overrides.empty(); }
    /// Applies the pushed overrides in order, as draw_entity does, for a
    /// caller that resolves an entity's properties itself.
    void apply_property_overrides(const Entity& entity, Properties& props) const {
        for (const PropertyOverride& f : _overrides) f(entity, props);
    }

    RenderContext& ctx() noexcept { return _ctx; }
    Pipeline& pipeline() noexcept { return *_pipeline; }
    const Configuration& config() const noexcept { return _pipeline->config(); }

    /// Whether the entity is made of parts that decompose() builds (dimensions,
    /// LEADER, MLINE, MULTILEADER).
    static bool can_decompose(const Entity& entity);
    static bool is_dimension(const Entity& entity);
    /// The parts of a composite entity, in the coordinates of the entity's own
    /// space: a dimension's picture block, else its private picture, else the
    /// dimension drawn through its style on the spot; the virtual parts of
    /// LEADER, MLINE and MULTILEADER. Raises DxfError when they cannot be built.
    std::vector<EntityPtr> decompose(const Entity& entity) const;
    /// True when the reference's block does not exist (or cannot be looked up).
    bool insert_block_missing(const Entity& insert) const;
    /// Block-to-world matrix of a reference for array cell (column, row).
    static Matrix44 insert_matrix(const Entity& insert, Vec3 base_point, int column = 0, int row = 0);
    /// Model-space-to-paper matrix of a paper-space VIEWPORT: a parallel
    /// projection along its view direction about its target, its twist, view
    /// centre and scale (depth dropped).
    static Matrix44 viewport_matrix(const Entity& viewport);
    /// Pixel-to-world matrix of an IMAGE or WIPEOUT (array pixels, row 0 at the top).
    static Matrix44 image_matrix(const Entity& image);
    /// The clipping boundary of an IMAGE or WIPEOUT in world coordinates.
    static std::vector<Vec3> image_boundary_world(const Entity& image);
    /// Draws hatch data with `props` (policies, style parity, pattern-line cap).
    void draw_hatch(const Entity& entity, const HatchData& hatch, const Properties& props);

protected:
    /// Sets the layout's background (and the foreground of ACI 7).
    virtual void set_background(const std::string& color);
    /// INSERT, DIMENSION and other entities made of parts.
    virtual void draw_composite_entity(const Entity& entity, const Properties& props);
    /// LINE, XLINE and RAY.
    virtual void draw_line_entity(const Entity& entity, const Properties& props);
    virtual void draw_image_entity(const Entity& entity, const Properties& props);

private:
    void dispatch(const Entity& e, const Properties& p);
    void draw_insert(const Entity& e, const Properties& p);
    /// The block's entities through `m`, clipped to `clip` (block coordinates) when given.
    void draw_block_contents(const BlockLayout& block, const Matrix44& m, const std::vector<Vec2>* clip);
    void draw_viewport(const Entity& e, const Properties& p);
    void draw_point_entity(const Entity& e, const Properties& p);
    void draw_lwpolyline(const Entity& e, const Properties& p);
    void draw_polyline(const Entity& e, const Properties& p);
    /// Segments with a width as filled polygons, those without as lines.
    void draw_wide_polyline(const std::vector<WideVertex>& vertices, bool closed, double elevation, const Vec3& extrusion,
                            const Properties& p);
    /// Draws the entity's proxy graphics; false when it has none.
    bool draw_proxy_graphic(const Entity& e, const Properties& p);
    void draw_text_entity(const Entity& e, const Properties& p);
    void draw_mtext_entity(const Entity& e, const Properties& p);
    void draw_text_layout(const struct TextLayout& layout, const Properties& p);
    void draw_face(const Entity& e, const Properties& p);
    void draw_hatch_entity(const Entity& e, const Properties& p);
    void draw_wipeout(const Entity& e, const Properties& p);

    RenderContext& _ctx;
    std::unique_ptr<Pipeline> _pipeline;
    std::vector<PropertyOverride> _overrides;
    std::vector<SkipRecord> _skipped;
    std::vector<std::string> _block_path; // name keys of blocks being drawn
    bool _paper_space = false;
    bool _in_viewport = false;
};

} // namespace pelmio::dxf
