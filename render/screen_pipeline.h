#pragma once
// The drawing pipeline of the canvas: every resolved colour is shown through
// display_color against the canvas colour (the configuration's custom
// background), once per distinct colour and render. Mask fills (WIPEOUT, the
// background of an MTEXT) keep exactly the colour the front end gave them.
#include <string>
#include <vector>

#include "dxf/draw/pipeline.h"

namespace pelmio {

namespace detail {
/// Passes primitives on to the real back end; a mask fill gets its resolved colour back.
class MaskAwareBackend : public dxf::Backend {
public:
    explicit MaskAwareBackend(dxf::Backend& out) : _out(out) {}
    void set_background(const std::string& color) override { _out.set_background(color); }
    void enter_entity(const dxf::Entity& e, const std::string& handle) override { _out.enter_entity(e, handle); }
    void exit_entity(const dxf::Entity& e) override { _out.exit_entity(e); }
    void draw_point(const dxf::Vec3& p, const dxf::BackendProperties& bp) override { _out.draw_point(p, bp); }
    void draw_line(const dxf::Vec3& a, const dxf::Vec3& b, const dxf::BackendProperties& bp) override {
        _out.draw_line(a, b, bp);
    }
    void draw_solid_lines(const dxf::LinePairs& l, const dxf::BackendProperties& bp) override {
        _out.draw_solid_lines(l, bp);
    }
    void draw_path(const dxf::Path& p, const dxf::BackendProperties& bp) override { _out.draw_path(p, bp); }
    void draw_filled_paths(const std::vector<dxf::Path>& p, const dxf::BackendProperties& bp) override {
        _out.draw_filled_paths(p, bp);
    }
    void draw_filled_polygon(const std::vector<dxf::Vec3>& points, const dxf::BackendProperties& bp) override;
    void draw_glyphs(const std::vector<dxf::PlacedGlyph>& glyphs, const dxf::Matrix44& m,
                     const dxf::BackendProperties& bp) override {
        _out.draw_glyphs(glyphs, m, bp);
    }
    void draw_image(const dxf::ImageData& image, const dxf::BackendProperties& bp) override { _out.draw_image(image, bp); }
    void clear() override { _out.clear(); }
    void finalize() override { _out.finalize(); }

    /// Types of the entities being drawn, innermost last.
    std::vector<std::string> types;
    /// The resolved colour of the primitive being handed on.
    std::string resolved;
    /// The canvas colour the mask fills go onto.
    std::string background;

private:
    dxf::Backend& _out;
};

struct MaskAwareBackendHolder {
    explicit MaskAwareBackendHolder(dxf::Backend& out) : _mask_backend(out) {}
    MaskAwareBackend _mask_backend;
};
} // namespace detail

class ScreenPipeline : private detail::MaskAwareBackendHolder, public dxf::Pipeline {
public:
    ScreenPipeline(dxf::Backend& out, dxf::Configuration config);

    void enter_entity(const dxf::Entity& entity, const dxf::Properties& props) override;
    void exit_entity(const dxf::Entity& entity) override;
    dxf::BackendProperties backend_properties(const dxf::Properties& props) override;

    /// Types of the entities being drawn, innermost last.
    const std::vector<std::string>& entity_types() const noexcept { return _mask_backend.types; }

protected:
    std::string map_color(const std::string& resolved) const override;
};

} // namespace pelmio
