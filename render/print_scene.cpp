/*
 * Renders a drawing into a Qt scene for print and then rewrites the pens and colours of that scene
 * for paper. While the front end draws, the tag backend notes each item's colour index, lineweight
 * and whether it belongs to a fill. The later passes read these tags through one common accessor,
 * so they work alike on print scenes with records and on other scenes with data roles. A page
 * first reverts the paper pens of the previous one, then sets widths, then colours if wanted, and
 * turns pens into drawing units last, because the width pass gives millimetre widths to cosmetic
 * pens only. Collecting the used colours is separate and reads only the document.
 */
#include "render/print_scene.h"

#include <QAbstractGraphicsShapeItem>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/base/log.h"
#include "dxf/document/layouts.h"
#include "dxf/named/table_rows.h"
#include "render/heavy_scene/heavy_scene.h"
#include "render/image_item.h"
#include "render/layer_visibility.h"

namespace pelmio {
namespace {

/// Clears the filled flag however the draw ends.
class FilledScope {
public:
    // The flag goes back to false rather than to its former value, so scopes on the same flag must
    // not be nested: the inner one would end the outer one early.
    explicit FilledScope(bool& flag) : _flag(flag) { _flag = true; }
    ~FilledScope() { _flag = false; }
    FilledScope(const FilledScope&) = delete;
    FilledScope& operator=(const FilledScope&) = delete;

private:
    bool& _flag;
};

/// The pen of an item that has one; none for images and groups.
std::optional<QPen> item_pen(const QGraphicsItem* item) {
    if (const auto* shape = dynamic_cast<const QAbstractGraphicsShapeItem*>(item)) return shape->pen();
    if (const auto* line = dynamic_cast<const QGraphicsLineItem*>(item)) return line->pen();
    return std::nullopt;
}

// Tests the same two item families as item_pen, so a pen that was read can be written back; an
// item of another kind is left alone.
void set_item_pen(QGraphicsItem* item, const QPen& pen) {
    if (auto* shape = dynamic_cast<QAbstractGraphicsShapeItem*>(item))
        shape->setPen(pen);
    else if (auto* line = dynamic_cast<QGraphicsLineItem*>(item))
        line->setPen(pen);
}

/// An item and its tags: the record of a print scene, else the item's data roles.
class Tagged {
public:
    Tagged(QGraphicsItem* item, PrintItem* record) : item(item), _record(record) {}
    QGraphicsItem* const item;

    /// The pen the item paints with: a bundle's own (a points bundle's is
    /// its item's), none for a fill bundle, which paints without outline.
    std::optional<QPen> pen() const {
        const Bundle* bundle = _record ? _record->bundle : nullptr;
        if (!bundle) return item_pen(item);
        if (bundle->kind == BundleKind::FILL) return std::nullopt;
        if (bundle->kind == BundleKind::POINTS) return static_cast<const PointsItem*>(item)->pen();
        return bundle->pen;
    }
    void set_pen(const QPen& pen) {
        Bundle* bundle = _record ? _record->bundle : nullptr;
        if (!bundle) return set_item_pen(item, pen);
        if (bundle->kind == BundleKind::POINTS) return static_cast<PointsItem*>(item)->set_pen(pen);
        // A fill bundle ignores the pen, matching pen(), which reports none for it.
        if (bundle->kind != BundleKind::STROKE) return;
        // the item paints with the bundle's pen; a pen in drawing units
        // widens what the item covers
        const bool reach_changes = pen.isCosmetic() != bundle->pen.isCosmetic() ||
                                   (!pen.isCosmetic() && pen.widthF() != bundle->pen.widthF());
        // The comparison above needs the old pen, so it comes before this assignment; the refresh
        // comes after it because the item paints with the bundle's pen.
        bundle->pen = pen;
        if (reach_changes) static_cast<BundleItem*>(item)->refresh();
    }
    /// The fill of a fill bundle; none for anything else.
    std::optional<QBrush> bundle_brush() const {
        const Bundle* bundle = _record ? _record->bundle : nullptr;
        return bundle && bundle->kind == BundleKind::FILL ? bundle->brush : std::nullopt;
    }
    void set_bundle_brush(const QBrush& brush) {
        // Does not check the bundle's kind. Call it only after bundle_brush() gave a value, as the
        // monochrome pass does, or a stroke bundle would receive a brush.
        if (_record && _record->bundle) _record->bundle->brush = brush;
    }

    int aci() const {
        if (_record) return _record->aci;
        const QVariant v = item->data(PRINT_ITEM_ACI_ROLE);
        // An item without a colour tag counts as colour 7, the same fallback that collect_used_aci
        // uses.
        return v.isValid() ? v.toInt() : 7;
    }
    bool filled() const { return _record ? _record->filled : item->data(PRINT_ITEM_FILLED_ROLE).toBool(); }
    std::optional<double> lw_mm() const {
        // In a record a non-finite number stands for "not set"; the data roles express the same by
        // an invalid variant.
        if (_record) return std::isfinite(_record->lw_mm) ? std::optional<double>(_record->lw_mm) : std::nullopt;
        const QVariant v = item->data(PRINT_ITEM_LW_MM_ROLE);
        return v.isValid() ? std::optional<double>(v.toDouble()) : std::nullopt;
    }
    std::optional<double> base_width() const {
        if (_record)
            return std::isfinite(_record->base_width) ? std::optional<double>(_record->base_width) : std::nullopt;
        const QVariant v = item->data(PRINT_ITEM_BASE_WIDTH_ROLE);
        return v.isValid() ? std::optional<double>(v.toDouble()) : std::nullopt;
    }
    void set_base_width(double w) {
        if (_record)
            _record->base_width = w;
        else
            item->setData(PRINT_ITEM_BASE_WIDTH_ROLE, w);
    }
    std::optional<QPen> orig_pen() const {
        if (_record) return _record->orig_pen;
        const QVariant v = item->data(PRINT_ITEM_ORIG_PEN_ROLE);
        return v.isValid() ? std::optional<QPen>(v.value<QPen>()) : std::nullopt;
    }
    void set_orig_pen(const std::optional<QPen>& pen) {
        // An empty pen clears the memory: the record's optional becomes empty, or the role gets an
        // invalid variant, which orig_pen() reads as none.
        if (_record)
            _record->orig_pen = pen;
        else
            item->setData(PRINT_ITEM_ORIG_PEN_ROLE, pen ? QVariant::fromValue(*pen) : QVariant());
    }

private:
    PrintItem* _record;
};

/// Runs `f` on every item of the scene with its tags, a print scene's in drawing order.
template <class F>
void for_each_tagged(QGraphicsScene& scene, F&& f) {
    if (auto* print = dynamic_cast<PrintScene*>(&scene)) {
        // The callback gets a pointer into the vector of records, so it must not add items to the
        // scene's records while the loop runs.
        for (PrintItem& record : print->tagged) f(Tagged(record.item, &record));
        return;
    }
    for (QGraphicsItem* item : scene.items()) f(Tagged(item, nullptr));
}

// All three channels must reach the limit. Pure yellow (255, 255, 0) fails on blue and therefore
// prints black.
bool is_paper_white(const QColor& c) {
    return c.red() >= PRINT_MONO_PAPER_MIN && c.green() >= PRINT_MONO_PAPER_MIN && c.blue() >= PRINT_MONO_PAPER_MIN;
}

// The alpha is carried over, so a half-transparent colour stays half transparent in black or
// white.
QColor monochrome(const QColor& c) {
    QColor out = is_paper_white(c) ? QColor(255, 255, 255) : QColor(0, 0, 0);
    out.setAlpha(c.alpha());
    return out;
}

int print_hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// Switches the scene's item index off while items are added, back in every case.
class NoIndexWhileAdding {
public:
    // The former method is read in the initialiser, before the body switches the index off; the
    // destructor depends on that value.
    explicit NoIndexWhileAdding(QGraphicsScene& scene) : _scene(scene), _was(scene.itemIndexMethod()) {
        _scene.setItemIndexMethod(QGraphicsScene::NoIndex);
    }
    ~NoIndexWhileAdding() { _scene.setItemIndexMethod(_was); }
    NoIndexWhileAdding(const NoIndexWhileAdding&) = delete;
    NoIndexWhileAdding& operator=(const NoIndexWhileAdding&) = delete;

private:
    QGraphicsScene& _scene;
    QGraphicsScene::ItemIndexMethod _was;
};

} // namespace

PrintTagBackend::PrintTagBackend(QGraphicsScene* scene)
    : PrintTagBackend(scene, scene ? nullptr : std::make_unique<PrintScene>()) {}

// The base class is initialised first and takes the raw pointer while `own` still holds the scene;
// only then does `_owned` take it over. `_print_scene` stays null when the caller's scene is not a
// print scene.
PrintTagBackend::PrintTagBackend(QGraphicsScene* scene, std::unique_ptr<PrintScene> own)
    : PelmioQtBackend(scene ? scene : own.get()), _owned(std::move(own)),
      _print_scene(dynamic_cast<PrintScene*>(this->scene())) {}

void PrintTagBackend::add_item(QGraphicsItem* item, const dxf::BackendProperties& props) {
    if (!item) return;
    PelmioQtBackend::add_item(item, props);
    if (_print_scene) {
        PrintItem& tags = _print_scene->tagged.emplace_back();
        tags.item = item;
        tags.aci = props.pen;
        tags.filled = _filled;
        if (std::isfinite(props.lineweight)) tags.lw_mm = props.lineweight;
    }
    item->setData(PRINT_ITEM_ACI_ROLE, props.pen);
    // a fill is the exception: an absent flag reads as false and saves a
    // data entry on every line of a large drawing
    if (_filled) item->setData(PRINT_ITEM_FILLED_ROLE, true);
    if (std::isfinite(props.lineweight)) item->setData(PRINT_ITEM_LW_MM_ROLE, props.lineweight);
}

// The flag is up for the whole base call, so whatever reaches add_item during it is tagged as a
// fill. The polygon and glyph overrides work the same way.
void PrintTagBackend::draw_filled_paths(const std::vector<dxf::Path>& paths, const dxf::BackendProperties& props) {
    const FilledScope filled(_filled);
    PelmioQtBackend::draw_filled_paths(paths, props);
}

void PrintTagBackend::draw_filled_polygon(const std::vector<dxf::Vec3>& points, const dxf::BackendProperties& props) {
    const FilledScope filled(_filled);
    PelmioQtBackend::draw_filled_polygon(points, props);
}

void PrintTagBackend::draw_glyphs(const std::vector<dxf::PlacedGlyph>& glyphs, const dxf::Matrix44& m,
                                  const dxf::BackendProperties& props) {
    const FilledScope filled(_filled);
    PelmioQtBackend::draw_glyphs(glyphs, m, props);
}

// Accepts "#RRGGBB" and "#RRGGBBAA" in either letter case. The loop reads the pairs at 1, 3 and 5,
// and one pair below the limit or with a bad digit is enough to refuse.
bool is_paper_white_text(std::string_view color) {
    if (color.size() != 7 && color.size() != 9) return false;
    if (color[0] != '#') return false;
    for (std::size_t at = 1; at < 7; at += 2) {
        const int hi = print_hex_digit(color[at]), lo = print_hex_digit(color[at + 1]);
        if (hi < 0 || lo < 0 || hi * 16 + lo < PRINT_MONO_PAPER_MIN) return false;
    }
    // The alpha digits must be valid hexadecimal, but their value plays no part in the answer.
    return color.size() == 7 || (print_hex_digit(color[7]) >= 0 && print_hex_digit(color[8]) >= 0);
}

void print_white_to_black(const dxf::Entity& entity, dxf::Properties& props) {
    const std::string& type = entity.dxftype();
    if (type.empty()) return;
    for (std::string_view keep : PRINT_KEEP_WHITE_TYPES)
        if (type == keep) return;
    if (!is_paper_white_text(props.color)) return;
    // The text has passed the check above, so it has at least 7 characters and substr(7) is either
    // empty or the alpha pair: "#ffffff80" becomes "#00000080".
    props.color = "#000000" + props.color.substr(7);
}

std::unique_ptr<QGraphicsScene> render_to_print_scene(const dxf::Document& doc, const QString& bg,
                                                      const dxf::Layout* layout, const std::function<void()>& tick,
                                                      const ShownInput& shown, const TaggedStyle& style,
                                                      const std::function<void()>& pause) {
    // The bundled road is tried first where it applies; when it yields no scene, the item road
    // renders the same request. `pause` is handed to the bundled road only.
    if (print_bundled(doc, layout)) {
        if (std::unique_ptr<QGraphicsScene> scene = render_to_print_bundles(doc, bg, tick, shown, style, pause))
            return scene;
    }
    return render_to_print_items(doc, bg, layout, tick, shown, style);
}

std::unique_ptr<QGraphicsScene> render_to_print_items(const dxf::Document& doc, const QString& bg,
                                                      const dxf::Layout* layout, const std::function<void()>& tick,
                                                      const ShownInput& shown, const TaggedStyle& style) {
    const dxf::Layout* target = layout;
    // Holds the model space for the whole function, since `target` is only a raw pointer into it.
    dxf::LayoutPtr model;
    if (!target) {
        model = doc.layouts().modelspace();
        target = model.get();
    }
    const std::string background = bg.toStdString();
    std::unique_ptr<dxf::RenderContext> ctx = render_context(doc, as_shown(doc, shown));
    PrintTagBackend out;
    PelmioFrontend frontend(*ctx, out, render_config(background), style.screen_contrast);
    // White becomes black only on a paper-white background; on a dark one the white lines stay as
    // they are.
    if (style.white_to_black && is_paper_white_text(background)) frontend.push_property_override(print_white_to_black);
    if (target) {
        // The inner block ends before the scene is handed over, so the scene leaves with its
        // former index method restored.
        const NoIndexWhileAdding no_index(*out.scene());
        if (tick) {
            frontend.draw_layout(*target, [&tick](const dxf::Entity&) {
                tick();
                return true;
            });
        } else {
            frontend.draw_layout(*target);
        }
    }
    return out.take_print_scene();
}

int apply_print_pen_widths(QGraphicsScene& scene, double dpi, const PenTable* table, double line_scale,
                           bool object_lineweights) {
    PenTable pens;
    if (table)
        for (const auto& [aci, mm] : *table)
            if (mm > 0) pens[aci] = mm;
    if (!std::isfinite(line_scale)) line_scale = 1.0;
    // An unusable resolution gives 0, which switches off both millimetre rules below and leaves
    // only the scaled base width.
    const double px_mm = dpi > 0 && std::isfinite(dpi) ? dpi / 25.4 : 0.0;
    const bool nothing_changes = pens.empty() && line_scale == 1.0 && (!object_lineweights || px_mm == 0.0);
    int changed = 0;
    for_each_tagged(scene, [&](Tagged tagged) {
        std::optional<QPen> pen = tagged.pen();
        if (!pen || pen->style() == Qt::NoPen || tagged.filled()) return;
        double base = 0.0;
        if (const auto remembered = tagged.base_width()) {
            // Starting from the remembered width keeps repeated calls from adding up: a base of 2
            // at scale 1.5 gives 3 each time, not 4.5 on the second call.
            base = *remembered;
        } else {
            // Only items never touched before may be skipped here. One with a remembered base must
            // go on, so that neutral settings bring it back to that base.
            if (nothing_changes) return;
            base = pen->widthF();
            tagged.set_base_width(base);
        }
        double width = base * line_scale;
        const auto in_table = pens.find(tagged.aci());
        const std::optional<double> lw = tagged.lw_mm();
        // A cosmetic width is in device pixels, so millimetres can be turned into it; a pen in
        // drawing units only takes the line scale.
        if (in_table != pens.end() && px_mm > 0 && pen->isCosmetic()) {
            width = in_table->second * px_mm;
        } else if (object_lineweights && lw && *lw > 0 && px_mm > 0 && pen->isCosmetic()) {
            width = *lw * px_mm * line_scale;
        }
        if (std::abs(pen->widthF() - width) <= 1e-9) return;
        pen->setWidthF(width);
        tagged.set_pen(*pen);
        ++changed;
    });
    return changed;
}

// Divides a width in device pixels by `ppu`, the pixels per drawing unit, so that the pen covers
// the same pixels once the scene is scaled. At 600 dpi and 1:100 with millimetre units `ppu` is
// 0.2362, and a pen of 5 pixels becomes about 21.17 units wide.
int print_pens_to_paper(QGraphicsScene& scene, double ppu, double px_mm, double min_mm) {
    if (!(ppu > 0) || !std::isfinite(ppu)) return 0;
    const double min_px = px_mm > 0 ? std::max(0.0, min_mm) * px_mm : 0.0;
    int changed = 0;
    double widest = 0.0;
    for_each_tagged(scene, [&](Tagged tagged) {
        std::optional<QPen> pen = tagged.pen();
        // Pens already in drawing units are passed over, so a second run cannot overwrite the
        // stored original with a converted pen.
        if (!pen || pen->style() == Qt::NoPen || !pen->isCosmetic()) return;
        tagged.set_orig_pen(*pen);
        // Qt draws a cosmetic pen of width 0 one pixel wide, so it is converted as 1; otherwise it
        // would have no width to scale.
        double w = pen->widthF() > 0 ? pen->widthF() : 1.0;
        // The minimum is for lines only: raising the outline of a fill would thicken glyphs and
        // solid areas.
        if (!tagged.filled()) w = std::max(w, min_px);
        widest = std::max(widest, w);
        pen->setCosmetic(false);
        pen->setWidthF(w / ppu);
        tagged.set_pen(*pen);
        ++changed;
    });
    if (changed > 0) scene.setProperty(PAPER_PENS_PROPERTY, true);
    // Kept in device pixels, not drawing units: paint_print_page widens its target by half of this
    // value and divides by the scale itself for the source.
    scene.setProperty(PAPER_PENS_WIDEST_PROPERTY, widest);
    return changed;
}

// Puts back the pens as they were when print_pens_to_paper stored them. Widths and colours set
// before that moment are part of the stored pen and stay.
int revert_print_pens(QGraphicsScene& scene) {
    if (!scene.property(PAPER_PENS_PROPERTY).toBool()) return 0;
    int restored = 0;
    for_each_tagged(scene, [&](Tagged tagged) {
        const std::optional<QPen> stored = tagged.orig_pen();
        if (!stored) return;
        tagged.set_pen(*stored);
        // Forgetting the stored pen lets the next conversion store a fresh one and keeps a later
        // revert from restoring an outdated pen.
        tagged.set_orig_pen(std::nullopt);
        ++restored;
    });
    scene.setProperty(PAPER_PENS_PROPERTY, false);
    scene.setProperty(PAPER_PENS_WIDEST_PROPERTY, 0.0);
    return restored;
}

// Handles pen, bundle fill, shape brush and text colour one after another, so one item can be
// counted more than once. Colours that are already pure black or white are neither written nor
// counted.
int apply_print_monochrome(QGraphicsScene& scene) {
    int changed = 0;
    for_each_tagged(scene, [&](Tagged tagged) {
        QGraphicsItem* item = tagged.item;
        if (std::optional<QPen> pen = tagged.pen(); pen && pen->style() != Qt::NoPen) {
            const QColor mono = monochrome(pen->color());
            if (mono != pen->color()) {
                pen->setColor(mono);
                tagged.set_pen(*pen);
                ++changed;
            }
        }
        if (std::optional<QBrush> brush = tagged.bundle_brush(); brush && brush->style() != Qt::NoBrush) {
            const QColor mono = monochrome(brush->color());
            if (mono != brush->color()) {
                brush->setColor(mono);
                tagged.set_bundle_brush(*brush);
                ++changed;
            }
        }
        if (auto* shape = dynamic_cast<QAbstractGraphicsShapeItem*>(item); shape && shape->brush().style() != Qt::NoBrush) {
            QBrush brush = shape->brush();
            const QColor mono = monochrome(brush.color());
            if (mono != brush.color()) {
                brush.setColor(mono);
                shape->setBrush(brush);
                ++changed;
            }
        }
        // QGraphicsTextItem is not a shape item and has neither pen nor brush here, so its colour
        // needs its own step; QGraphicsSimpleTextItem is a shape item and is covered by the brush
        // step above.
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item)) {
            const QColor mono = monochrome(text->defaultTextColor());
            if (mono != text->defaultTextColor()) {
                text->setDefaultTextColor(mono);
                ++changed;
            }
        }
    });
    return changed + to_grayscale(&scene);
}

// Counts the entities standing directly in the model space; the contents of blocks they refer to
// are not looked into. The result runs from the most to the least used colour.
std::vector<int> collect_used_aci(const dxf::Document& doc) {
    std::unordered_map<std::string, int> layer_colors;
    if (const dxf::Table* layers = doc.find_table("LAYER")) {
        for (const dxf::RowPtr& row : *layers) {
            // Keyed by the normalised name, and the lookup below normalises the entity's layer
            // name in the same way, so both sides must keep using name_key.
            layer_colors[dxf::name_key(row->name())] = dxf::Layer(row).color();
        }
    }
    std::vector<int> order;
    std::vector<std::size_t> counts(256, 0);
    const auto count = [&](int aci) {
        // Keeps the index inside the 256 counters; a layer whose colour is outside 1 to 255 adds
        // nothing.
        if (aci < 1 || aci > 255) return;
        if (counts[static_cast<std::size_t>(aci)]++ == 0) order.push_back(aci);
    };
    // the layer's key is built once per spelling met, not per entity
    std::unordered_map<std::string, int> seen_layers;
    std::string layer;
    for (const dxf::EntityPtr& e : doc.modelspace()) {
        if (!e) continue;
        int aci = e->color();
        // 256 is the DXF value for "by layer", so the layer's colour counts instead, or 7 when the
        // table has no such layer.
        if (aci == 256) {
            layer.assign(e->layer());
            auto it = seen_layers.find(layer);
            if (it == seen_layers.end()) {
                const auto found = layer_colors.find(dxf::name_key(layer));
                it = seen_layers.emplace(layer, found == layer_colors.end() ? 7 : found->second).first;
            }
            aci = it->second;
        } else if (aci <= 0 || aci > 256) {
            // 0, which means "by block" in DXF, has no block to follow here, so it counts as 7, as
            // do negative values and those above 256.
            aci = 7;
        }
        count(aci);
    }
    // The sort is stable, so equal counts keep the order in which the colours were first met: with
    // 7 used 3 times, then 1 used 5 times and 2 used 3 times, the result is 1, 7, 2.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return counts[static_cast<std::size_t>(a)] > counts[static_cast<std::size_t>(b)];
    });
    return order;
}

} // namespace pelmio
