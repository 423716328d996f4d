#include "render/image_scene.h"

#include <QGraphicsScene>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "core/base/log.h"
#include "dxf/util/parallel.h"
#include "modules/geom/pick_geom/extents.h"
#include "render/lod.h"

namespace pelmio {

namespace {

/// How far beyond the part of the drawing a picture shows an entity's box
/// may lie and still be drawn, as a share of the part's longer side: room
/// for the widths of the pens.
constexpr double PART_MARGIN = 0.1;
/// Each entity's box grows by this share of its own longer side: room for
/// texts, whose box is measured by estimate and not by their glyphs.
constexpr double BOX_MARGIN = 0.25;

/// Whether an entity of box `b` can reach `near`; true when the box does not tell.
bool may_reach(const Box& b, const QRectF& near) {
    if (!std::isfinite(b.xmin) || !std::isfinite(b.ymin) || !std::isfinite(b.xmax) || !std::isfinite(b.ymax))
        return true;
    const double g = BOX_MARGIN * std::max(b.width(), b.height());
    return b.xmax + g >= near.left() && b.xmin - g <= near.right() && b.ymax + g >= near.top() &&
           b.ymin - g <= near.bottom();
}

/// The model-space entities that can reach `part`, measured side by side:
/// those whose box meets it with the margins, and every one without a box
/// (infinite lines, what does not measure).
std::unordered_set<const dxf::Entity*> entities_near(const dxf::Document& doc, const QRectF& part) {
    const std::vector<dxf::EntityPtr>& entities = doc.modelspace().space().entities();
    const QRectF r = part.normalized();
    const double grow = PART_MARGIN * std::max(r.width(), r.height());
    const QRectF near = r.adjusted(-grow, -grow, grow, grow);
    dxf::RangeSplit split;
    split.count = entities.size();
    split.threads = entities.size() <= dxf::PASS_ALONE_UP_TO ? 1 : static_cast<std::size_t>(heavy_emit_threads());
    split.fewer_threads = [](const std::system_error& err) {
        log_line("image", std::string("the entities are measured on fewer threads: ") + err.what());
    };
    std::vector<std::vector<const dxf::Entity*>> kept(split.threads);
    dxf::for_ranges(split, [&](std::size_t begin, std::size_t end, std::size_t worker) {
        ExtentCache cache; // block contents measured once per range
        for (std::size_t i = begin; i < end; ++i) {
            const dxf::Entity* e = entities[i].get();
            if (!e) continue;
            const std::optional<Box> box = entity_box(*e, cache);
            if (!box || may_reach(*box, near)) kept[worker].push_back(e);
        }
    });
    std::unordered_set<const dxf::Entity*> out;
    for (const auto& part_kept : kept) out.insert(part_kept.begin(), part_kept.end());
    return out;
}

} // namespace

std::unique_ptr<QGraphicsScene> render_to_image_scene(const dxf::Document& doc, const QString& bg,
                                                      const dxf::Layout* layout, const ShownInput& shown,
                                                      bool screen_contrast, const std::optional<QRectF>& part) {
    const TaggedStyle style{/*white_to_black=*/false, screen_contrast};
    if (part && part->isValid() && print_bundled(doc, layout)) {
        const auto near = std::make_shared<const std::unordered_set<const dxf::Entity*>>(entities_near(doc, *part));
        if (std::unique_ptr<QGraphicsScene> scene =
                render_to_print_bundles(doc, bg, {}, shown, style, {},
                                        [near](const dxf::Entity& e) { return !near->contains(&e); }))
            return scene;
    }
    return render_to_print_scene(doc, bg, layout, {}, shown, style);
}
QImage paint_scene_to_image(QGraphicsScene& scene, const QRectF& source, int width, int height, const QColor& bg) {
    if (width <= 0 || height <= 0) return {};
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return {};
    image.fill(bg);
    QPainter painter;
    if (!painter.begin(&image)) return {};
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const QRectF target(0, 0, width, height);
    painter.setClipRect(target);
    // The scene has Y up like the drawing, the image Y down.
    painter.translate(0, height);
    painter.scale(1, -1);
    scene.render(&painter, target, source, Qt::IgnoreAspectRatio);
    painter.end();
    return image;
}

} // namespace pelmio
