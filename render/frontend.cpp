/*
 * Draws a layout of a DXF document into a Qt scene. render_into_scene sets up the render context,
 * the Qt backend and a PelmioFrontend, then draws the layout through the front end's overrides for
 * composites and guide lines. References and entities that had to be skipped collect in the front
 * end during drawing and are copied onto the scene as properties afterwards. The stack of
 * composites being decomposed also lives in the front end, so a front end carries state from one
 * entity to the next.
 */
#include "render/frontend.h"

#include <QGraphicsScene>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <exception>
#include <map>

#include "core/base/log.h"
#include "core/base/type_names.h"
#include "dxf/document/document.h"
#include "dxf/draw/colors.h"
#include "dxf/geometry/attr_access.h"
#include "dxf/errors.h"
#include "render/infinite_lines.h"
#include "render/qt_backend.h"
#include "render/screen_pipeline.h"

namespace pelmio {
namespace {

using dxf::geometry_detail::point_attr;

// The configuration is taken by value because the contrast branch changes it. ScreenPipeline
// adjusts colours itself, so the black-and-white exchange is switched off there; otherwise colours
// would be altered twice.
std::unique_ptr<dxf::Pipeline> make_pipeline(dxf::Backend& out, dxf::Configuration config, bool screen_contrast) {
    if (!screen_contrast) return std::make_unique<dxf::Pipeline>(out, std::move(config));
    config.color_policy = dxf::ColorPolicy::AS_STORED;
    return std::make_unique<ScreenPipeline>(out, std::move(config));
}

// A value of another type gives "" silently; a read that throws gives "" and a log entry.
std::string text_attr(const dxf::Entity& e, std::string_view name) {
    try {
        const dxf::DxfValue v = e.get_or(name, std::string());
        if (const auto* s = std::get_if<std::string>(&v)) return *s;
    } catch (const std::exception&) {
        log_caught("render", "a " + e.dxftype() + " has no readable " + std::string(name));
    }
    return {};
}

// An absent list and an empty one both give an empty QStringList.
QStringList to_qstrings(const std::optional<std::vector<std::string>>& list) {
    QStringList out;
    if (list)
        for (const std::string& s : *list) out.append(QString::fromStdString(s));
    return out;
}

} // namespace

bool is_dark_background(std::string_view bg) {
    while (!bg.empty() && bg.front() == '#') bg.remove_prefix(1);
    // Short forms such as "#fff" end here and count as not dark.
    if (bg.size() < 6) return false;
    // Only the first six digits count, so "#1e1e1e80" is judged as "#1e1e1e" and the alpha is
    // ignored.
    const std::string color = "#" + std::string(bg.substr(0, 6));
    if (!dxf::parse_rgb(color)) return false;
    return dxf::is_dark_color(color);
}

// A background that cannot be parsed counts as not dark, so colours stay as stored.
dxf::ColorPolicy color_policy_for_background(std::string_view bg) {
    return is_dark_background(bg) ? dxf::ColorPolicy::BLACK_WHITE_EXCHANGE : dxf::ColorPolicy::AS_STORED;
}

// The background text is stored as given, even if it does not parse. The colour policy set here
// holds only without screen contrast, as make_pipeline overrides it otherwise.
dxf::Configuration render_config(std::string_view bg) {
    dxf::Configuration c;
    c.background_policy = dxf::BackgroundPolicy::CUSTOM;
    c.custom_bg_color = std::string(bg);
    c.color_policy = color_policy_for_background(bg);
    c.lineweight_policy = dxf::LineweightPolicy::RELATIVE;
    c.hatch_policy = dxf::HatchPolicy::NORMAL;
    c.text_policy = dxf::TextPolicy::FILLED;
    c.proxy_graphics = true;
    c.linetype_policy = dxf::LinetypePolicy::ACCURATE;
    return c;
}

dxf::EntityFilter hide_filter(const HandleSet* hidden) {
    if (!hidden || hidden->empty()) return {};
    // Copies of the filter share this one set, and the caller may change or destroy its own set
    // while a filter is still in use.
    auto frozen = std::make_shared<const HandleSet>(*hidden);
    return [frozen](const dxf::Entity& e) { return !handle_listed(e, *frozen); };
}

bool handle_listed(const dxf::Entity& entity, const HandleSet& handles) {
    if (!entity.handle_value()) return false;
    return handles.count(entity.handle()) != 0;
}

PelmioFrontend::PelmioFrontend(dxf::RenderContext& ctx, dxf::Backend& out, dxf::Configuration config,
                               bool screen_contrast)
    : dxf::Frontend(ctx, make_pipeline(out, std::move(config), screen_contrast)) {}

// The base call comes first because the code after it reads the layout colours back from the
// context. With screen contrast the policy is colours as stored, so only the base call takes
// effect.
void PelmioFrontend::set_background(const std::string& color) {
    dxf::Frontend::set_background(color);
    // ACI 7 resolves to the default foreground and the exchange turns it:
    // black here comes out white on the dark canvas.
    if (config().color_policy != dxf::ColorPolicy::BLACK_WHITE_EXCHANGE || !ctx().is_dark_background()) return;
    // A copy, since the next call sets the context's layout colours. The background goes back
    // unchanged and only the foreground becomes black; the pipeline then gets the same pair so
    // that both agree.
    const std::string bg = ctx().current_layout_bg();
    ctx().set_current_layout_colors(bg, "#000000");
    pipeline().set_layout_colors(bg, ctx().current_layout_fg());
}

// References to missing blocks are noted and skipped; other references, and composites that cannot
// be decomposed, go to the library. The rest are split here and their parts drawn through
// draw_entities, which may lead back into this method for nested composites.
void PelmioFrontend::draw_composite_entity(const dxf::Entity& e, const dxf::Properties& p) {
    const bool insert = e.type_id() == dxf::type_ids::INSERT;
    if (insert && insert_block_missing(e)) {
        if (!missing_block_refs) missing_block_refs.emplace();
        missing_block_refs->push_back(text_attr(e, "name"));
        return skip_entity(e, "block definition does not exist");
    }
    if (insert || !can_decompose(e)) return dxf::Frontend::draw_composite_entity(e, p);
    // A composite whose parts hold itself again would never end.
    if (std::find(_decomposing.begin(), _decomposing.end(), &e) != _decomposing.end())
        return skip_entity(e, "cyclic or too deeply nested block reference");
    // Owns the parts until drawing has finished.
    std::vector<dxf::EntityPtr> parts;
    try {
        parts = decompose(e);
    } catch (const dxf::DxfError& err) { // error value: the entity is left out and noted among the broken
        if (!broken_entities) broken_entities.emplace();
        // One entry per failure, so two broken entities of one type list its name twice.
        broken_entities->push_back(type_name(e.dxftype()));
        return skip_entity(e, std::string("cannot build the contents: ") + err.what());
    } catch (const std::exception&) { // error value: the library's own drawing of the composite takes over
        return dxf::Frontend::draw_composite_entity(e, p);
    }
    // The parts take BYBLOCK properties from the composite entity.
    ctx().push_state(p);
    _decomposing.push_back(&e);
    // Undoes both pushes even when drawing a part throws. An entry left behind would make a later
    // drawing of the same entity look cyclic, and a leftover state would pass its properties on to
    // unrelated entities.
    struct Restore {
        PelmioFrontend& f;
        ~Restore() {
            f._decomposing.pop_back();
            f.ctx().pop_state();
        }
    } restore{*this};
    draw_entities(parts);
}

// Only XLINE and RAY are handled here. Having no end, they are cut to the layout's extent and
// drawn as ordinary lines.
void PelmioFrontend::draw_line_entity(const dxf::Entity& e, const dxf::Properties& p) {
    const dxf::TypeId t = e.type_id();
    if (t != dxf::type_ids::XLINE && t != dxf::type_ids::RAY) return dxf::Frontend::draw_line_entity(e, p);
    std::optional<std::pair<dxf::Vec2, dxf::Vec2>> piece;
    dxf::Vec3 base;
    try {
        base = point_attr(e, "start");
        // Without a stored direction the line runs along the X axis.
        const dxf::Vec3 dir = point_attr(e, "unit_vector", dxf::Vec3{1, 0, 0});
        piece = clip_to_box(base.xy(), dir.xy(), layout_extent(e), t == dxf::type_ids::RAY);
    } catch (const std::exception&) { // error value: a guide line that cannot be read is not drawn
        return;
    }
    // No piece means nothing of the line is left to draw within the box.
    if (!piece) return;
    // Clipping works in X and Y only, so both ends take the base point's height: a start at z = 5
    // gives a line lying flat at 5, whatever the direction's z.
    pipeline().draw_line({piece->first.x, piece->first.y, base.z}, {piece->second.x, piece->second.y, base.z}, p);
}

void render_into_scene(QGraphicsScene& scene, const dxf::Document& doc, const QString& bg, const dxf::Layout* layout,
                       const HandleSet* hidden, const ShownInput& shown) {
    const dxf::Layout* target = layout;
    // Holds the model space for the whole function, because target is only a plain pointer.
    dxf::LayoutPtr model;
    if (!target) {
        model = doc.layouts().modelspace();
        target = model.get();
    }
    // The context and backend are declared before the front end that refers to them, so they are
    // destroyed after it.
    std::unique_ptr<dxf::RenderContext> ctx = render_context(doc, as_shown(doc, shown));
    PelmioQtBackend out(&scene);
    PelmioFrontend frontend(*ctx, out, render_config(bg.toStdString()), /*screen_contrast=*/true);
    // Without a target nothing is drawn, yet the marks below are still set, as empty lists.
    if (target) frontend.draw_layout(*target, hide_filter(hidden));
    try {
        // Both marks are written on every run, so a reused scene does not keep those of an earlier
        // drawing. Only failures in noting them are caught; exceptions from the drawing above
        // reach the caller.
        scene.setProperty("pelmio_missing_block_refs", to_qstrings(frontend.missing_block_refs));
        scene.setProperty("pelmio_broken_entities", to_qstrings(frontend.broken_entities));
    } catch (const std::exception&) {
        log_caught("render", "the skipped references and entities could not be noted on the scene");
    }
}

std::unique_ptr<QGraphicsScene> render_to_scene(const dxf::Document& doc, const QString& bg, const dxf::Layout* layout,
                                                const HandleSet* hidden, const ShownInput& shown) {
    // Owned from the start, so a drawing that throws frees the half-filled scene.
    auto scene = std::make_unique<QGraphicsScene>();
    render_into_scene(*scene, doc, bg, layout, hidden, shown);
    return scene;
}

} // namespace pelmio
