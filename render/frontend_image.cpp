// How the screen front end draws an attached image: the pixels from the
// display cache (a large photograph seen first as a preview, until a worker
// has decoded it in full), or, for a file that is missing or cannot be read, the
// image's frame with a centred note naming the file. No Qt object is made
// here: the large-drawing scene runs this on worker threads.
#include "core/base/log.h"
#include "dxf/document/document.h"
#include "dxf/draw/colors.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/entities/types.h"
#include "dxf/text/font_manager.h"
#include "modules/state/image_attach/display_cache.h"
#include "modules/state/image_attach/image_attach.h"
#include "render/frontend.h"

namespace pelmio {
namespace {

/// The note's cap height in the image's own pixel units.
constexpr double NOTE_CAP = 20.0;

/// Pixel coordinates with the origin at the lower-left corner of the
/// picture and Y up → world.
dxf::Matrix44 pixel_to_world(const dxf::Entity& e) {
    const dxf::Vec3 u = e.get_point(dxf::keys::image.U_PIXEL, dxf::X_AXIS);
    const dxf::Vec3 v = e.get_point(dxf::keys::image.V_PIXEL, dxf::Y_AXIS);
    return dxf::Matrix44::ucs(u, v, u.cross(v).normalized(), e.get_point(dxf::keys::image.INSERT));
}

/// "<head>: <file name>", the note shown in place of an image.
std::string note_text(std::string_view head, const std::string& stored) {
    const std::string name = display_name(stored);
    std::string out;
    out.reserve(head.size() + 2 + name.size());
    out.append(head).append(": ").append(name);
    return out;
}

} // namespace

void PelmioFrontend::draw_image_entity(const dxf::Entity& e, const dxf::Properties& p) {
    if (config().image_policy != dxf::ImagePolicy::DISPLAY) return dxf::Frontend::draw_image_entity(e, p);
    const dxf::Document* doc = e.doc() ? e.doc() : ctx().doc();
    std::string def_handle;
    try {
        def_handle = std::string(e.get_text(dxf::keys::image.IMAGE_DEF_HANDLE));
    } catch (const std::exception&) { // error value: no readable definition: drawn as a missing image
        def_handle.clear();
    }
    dxf::ObjectPtr def = doc && !def_handle.empty() ? doc->entitydb().get(def_handle) : nullptr;
    if (!def || !def->is_alive()) return skip_entity(e, "image definition does not exist");

    std::int64_t flags = 3;
    try {
        if (e.has(dxf::keys::image.FLAGS)) flags = e.get_int(dxf::keys::image.FLAGS, 3);
    } catch (const std::exception&) { // error value: unreadable flags: shown as by default
        flags = 3;
    }
    std::string filename;
    if (auto* image_def = dynamic_cast<const dxf::ImageDef*>(def.get())) filename = image_def->filename();

    bool drawn = false;
    std::optional<std::string> note;
    if (flags & FLAG_SHOW_IMAGE) {
        std::optional<std::string> folder = base_dir_of(doc);
        if (!folder) {
            const std::string known = ctx().document_dir();
            if (!known.empty()) folder = known;
        }
        const std::optional<std::string> found = resolve_image_path(filename, folder);
        if (!found) {
            note = note_text(TEXT_MISSING, filename);
        } else if (DisplayImagePtr pixels = display_image_for_canvas(*found, (flags & FLAG_USE_TRANSPARENCY) == 0)) {
            try {
                drawn = draw_image_pixels(e, p, pixels, flags, filename);
            } catch (const std::exception& err) {
                log_line("render", std::string("an image could not be drawn: ") + err.what());
                note = note_text(TEXT_UNREADABLE, filename);
            }
        } else {
            note = note_text(TEXT_UNREADABLE, filename);
        }
    }
    if (note) draw_image_note(e, p, *note);
    if (!drawn || frame_is_shown(doc)) {
        const std::vector<dxf::Vec3> frame = image_boundary_world(e);
        if (frame.size() < 2) return;
        dxf::LinePairs lines;
        for (std::size_t i = 0; i < frame.size(); ++i) lines.emplace_back(frame[i], frame[(i + 1) % frame.size()]);
        pipeline().draw_solid_lines(lines, p);
    }
}

bool PelmioFrontend::draw_image_pixels(const dxf::Entity& e, const dxf::Properties& p, const DisplayImagePtr& base,
                                       std::int64_t flags, const std::string& filename) {
    std::array<int, 3> bg{255, 255, 255};
    if (const auto rgb = dxf::parse_rgb(ctx().current_layout_bg())) bg = {rgb->r, rgb->g, rgb->b};
    const DisplayImagePtr pixels =
        adjusted_display_image(base, static_cast<int>(e.get_int(dxf::keys::image.CONTRAST, 50)),
                               static_cast<int>(e.get_int(dxf::keys::image.FADE, 0)),
                               static_cast<int>(e.get_int(dxf::keys::image.BRIGHTNESS, 50)), p.transparency, bg);
    const dxf::Vec3 size = e.get_point(dxf::keys::image.IMAGE_SIZE, dxf::Vec3{1, 1, 0});
    if (!pixels || pixels->rows <= 0 || pixels->cols <= 0) return false;
    const double kx = size.x / pixels->cols, ky = size.y / pixels->rows;
    if (!(kx > 0) || !(ky > 0)) return false;

    dxf::ImageData data;
    data.pixels = pixels->array;
    data.rows = pixels->rows;
    data.cols = pixels->cols;
    // Array pixel centres → the stored picture's pixel centres → world.
    data.transform = dxf::Matrix44::scale(kx, ky, 1) * dxf::Matrix44::translate(0.5 * kx - 0.5, 0.5 * ky - 0.5) *
                     image_matrix(e);
    const bool clip = (flags & FLAG_USE_CLIPPING_BOUNDARY) != 0;
    if (const auto* image = dynamic_cast<const dxf::Image*>(&e); image && clip)
        for (const dxf::Vec2& q : image->boundary) data.clip_boundary.push_back({(q.x + 0.5) / kx - 0.5, (q.y + 0.5) / ky - 0.5});
    data.use_clipping_boundary = clip;
    data.remove_outside = e.get_int(dxf::keys::image.CLIP_MODE, 0) == 0;
    data.filename = filename;
    // Pixels cut by a boundary are another picture: they must not be cached under the file's key.
    if (!clip && !pipeline().is_clipping()) data.key = pixels->key;
    pipeline().draw_image(data, p);
    return true;
}

void PelmioFrontend::draw_image_note(const dxf::Entity& e, const dxf::Properties& p, const std::string& text) {
    try {
        dxf::Properties props = p;
        try {
            props.font = dxf::font_manager().face_for_file("msgothic.ttc");
        } catch (const std::exception&) {
            log_caught("render", "the note of an image keeps the entity's font");
        }
        const double width = pipeline().text_width(props.font, text, NOTE_CAP);
        const dxf::Vec3 size = e.get_point(dxf::keys::image.IMAGE_SIZE, dxf::Vec3{1, 1, 0});
        if (!(width > 0) || !(size.x > 0)) return;
        const double want = 0.75 * size.x, scale = want / width;
        const dxf::Matrix44 m = dxf::Matrix44::scale(scale) *
                                dxf::Matrix44::translate((size.x - want) / 2, (size.y - NOTE_CAP * scale) / 2, 0) *
                                pixel_to_world(e);
        pipeline().draw_text(text, m, props, NOTE_CAP);
    } catch (const std::exception& err) {
        log_line("render", std::string("the note of an image could not be drawn: ") + err.what());
    }
}

} // namespace pelmio
