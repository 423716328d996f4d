#pragma once
// The screen front end: the one front end every picture of a drawing goes
// through, with the system's own policies: black-and-white entities stay
// visible on a dark canvas; block references to missing blocks and composite
// entities whose parts cannot be built are skipped and listed; XLINE and RAY
// are drawn across the drawing's rough extent; colours are adjusted for
// contrast on the canvas; attached images show their pixels, or their frame
// and a note when the file is missing or unreadable. render_to_scene is the plain path from a drawing
// to a Qt scene.
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/history/handle_set.h"
#include "dxf/draw/frontend.h"
#include "modules/state/image_attach/display_cache.h"
#include "render/layer_visibility.h"

class QGraphicsScene;

namespace pelmio {

/// The default canvas background (the dark theme's canvas).
inline constexpr const char* BG_COLOR = "#1e1e1e";

/// True when 0.299 R + 0.587 G + 0.114 B of "#rrggbb[aa]" is below 128
/// (leading "#" characters skipped); false for anything that does not parse.
bool is_dark_background(std::string_view bg);
/// Black-and-white exchange on a dark background, colours as stored otherwise.
dxf::ColorPolicy color_policy_for_background(std::string_view bg);
/// The screen configuration for the canvas colour `bg`.
dxf::Configuration render_config(std::string_view bg = BG_COLOR);

/// A front-end filter that leaves out the entities whose handle is in
/// `hidden` (a frozen copy); an empty filter when there is nothing to hide.
dxf::EntityFilter hide_filter(const HandleSet* hidden);
/// Whether the entity's handle is in `handles` (false when it has none).
bool handle_listed(const dxf::Entity& entity, const HandleSet& handles);

class PelmioFrontend : public dxf::Frontend {
public:
    /// With `screen_contrast` the colours are shown through display_color
    /// against the configuration's background, and the colour policy is
    /// replaced by colours as stored.
    PelmioFrontend(dxf::RenderContext& ctx, dxf::Backend& out, dxf::Configuration config = {},
                   bool screen_contrast = false);

    /// Block names of references skipped because their block does not exist,
    /// in the order met ("" for an unreadable name); absent until the first.
    std::optional<std::vector<std::string>> missing_block_refs;
    /// Japanese type names of composite entities whose parts could not be built.
    std::optional<std::vector<std::string>> broken_entities;

protected:
    void set_background(const std::string& color) override;
    void draw_composite_entity(const dxf::Entity& entity, const dxf::Properties& props) override;
    void draw_line_entity(const dxf::Entity& entity, const dxf::Properties& props) override;
    void draw_image_entity(const dxf::Entity& entity, const dxf::Properties& props) override;

private:
    /// Hands the image's pixels to the pipeline; false when they do not fit the IMAGE.
    bool draw_image_pixels(const dxf::Entity& entity, const dxf::Properties& props, const DisplayImagePtr& pixels,
                           std::int64_t flags, const std::string& filename);
    /// The note centred in an image that cannot be shown, 75 % of its width.
    void draw_image_note(const dxf::Entity& entity, const dxf::Properties& props, const std::string& text);

    std::vector<const dxf::Entity*> _decomposing; // composites whose parts are being drawn
};

/// Renders a layout (model space when null) of `doc` into a new scene with
/// the canvas colour `bg`, leaving out the `hidden` handles and drawing the
/// `shown` layers (nothing: the drawing's own layer states). The scene
/// carries the marks pelmio_missing_block_refs and pelmio_broken_entities
/// (QStringList). Window thread only.
std::unique_ptr<QGraphicsScene> render_to_scene(const dxf::Document& doc, const QString& bg = BG_COLOR,
                                                const dxf::Layout* layout = nullptr, const HandleSet* hidden = nullptr,
                                                const ShownInput& shown = {});
/// The same into an existing scene (its items are kept).
void render_into_scene(QGraphicsScene& scene, const dxf::Document& doc, const QString& bg = BG_COLOR,
                       const dxf::Layout* layout = nullptr, const HandleSet* hidden = nullptr,
                       const ShownInput& shown = {});

} // namespace pelmio
