// The window-thread half of the large-drawing scene: items for the bundles,
// updates after edits, restacking, layer visibility and pen scaling.
#include <QGraphicsPathItem>
#include <QPainter>
#include <QVariantMap>

#include <algorithm>
#include <functional>
#include <cmath>
#include <exception>

#include "core/base/log.h"
#include "render/heavy_scene/heavy_scene.h"
#include "render/image_item.h"
#include "render/qt_backend.h"
#include "render/screen_colors.h"
#include "dxf/entities/attr_keys.h"

namespace pelmio {

namespace {
/// A pair of the rank table whose entity left that bundle.
constexpr std::uint32_t NO_RANK = UINT32_MAX;
/// Up to this many items to take off and put back per new item, the stack
/// is put in order that way rather than by moving each new item down.
constexpr std::size_t RESTACK_READD_FACTOR = 4;
/// Up to this many items of emptied bundles are taken off the scene at once.
constexpr std::size_t TAKE_OFF_MOST = 64;
} // namespace

QGraphicsScene& HeavyScene::assemble(const std::optional<ShownLayers>& visible) {
    assemble_until(std::chrono::steady_clock::time_point::max(), visible);
    return *_scene;
}

bool HeavyScene::assemble_until(std::chrono::steady_clock::time_point until,
                                const std::optional<ShownLayers>& visible) {
    if (!_assembly.running) {
        ++_revision;
        _assembly = Assembly{true, 0, {}, false};
        // A scene without a rect of its own measures all its items again
        // after every slice to grow it; a fixed one stands until the items do.
        if (_scene->sceneRect().isNull()) _scene->setSceneRect(QRectF(0.0, 0.0, 1.0, 1.0));
    }
    const std::size_t first = _assembly.next;
    if (!_make_items(until)) return false;
    // What follows the items walks all of them once more: a slice that made
    // items and used its time leaves it to the next, so that no slice runs
    // twice as long.
    if (until != std::chrono::steady_clock::time_point::max() && _assembly.next != first &&
        std::chrono::steady_clock::now() >= until)
        return false;
    _assembly.running = false;
    _end_items();
    _flush_images();
    _apply_marks();
    if (visible) apply_visibility(*visible);
    _scene->setSceneRect(_scene->itemsBoundingRect());
    return true;
}

void HeavyScene::_register(QGraphicsItem* item, const std::string& layer) {
    item->setData(ITEM_LAYER_ROLE, QString::fromStdString(layer));
    if (_paint_disabled) item->setFlag(QGraphicsItem::ItemHasNoContents, true);
    _scene->addItem(item);
    _items_by_layer[layer].insert(item);
    // A layer remembered as hidden hides its new items from the start.
    if (auto it = _layer_vis.find(layer); it != _layer_vis.end() && !it->second) item->setVisible(false);
}

void HeavyScene::_rebuild_dirty() {
    _assembly = Assembly{};
    _make_items(std::chrono::steady_clock::time_point::max());
    _end_items();
}

void HeavyScene::_take_off(std::vector<Bundle*>& emptied) {
    // Qt finds an item to take off by walking the list of every item of the
    // scene, so thousands of emptied items (an undone change of looks over a
    // large selection) would cost a second. Past a few, they stay on the
    // scene empty: they paint nothing and have no extent, and the bundle
    // fills its item again when the entities come back (the redo).
    if (emptied.size() > TAKE_OFF_MOST) {
        for (Bundle* b : emptied) {
            if (b->kind == BundleKind::POINTS) static_cast<PointsItem*>(b->item)->set_points({});
            else static_cast<BundleItem*>(b->item)->refresh();
        }
        emptied.clear();
        return;
    }
    for (Bundle* b : emptied) {
        _scene->removeItem(b->item);
        _items_by_layer[b->layer()].erase(b->item);
        _bundle_of_item.erase(b->item);
        delete b->item;
        b->item = nullptr;
    }
    emptied.clear();
}

bool HeavyScene::_make_items(std::chrono::steady_clock::time_point until) {
    const bool sliced = until != std::chrono::steady_clock::time_point::max();
    const std::size_t first = _assembly.next;
    std::vector<Bundle*> emptied;
    for (; _assembly.next < _bundles.size(); ++_assembly.next) {
        // Asked before every bundle but the first, since one bundle of a
        // very large drawing can take milliseconds; every slice gets somewhere.
        if (sliced && _assembly.next != first && std::chrono::steady_clock::now() >= until) {
            _take_off(emptied);
            return false;
        }
        Bundle* b = _bundles[_assembly.next].get();
        if (!b->dirty) continue;
        b->dirty = false;
        if (b->empty()) {
            if (b->item) emptied.push_back(b);
            _assembly.emptied = true;
            continue;
        }
        if (b->kind == BundleKind::POINTS) {
            auto* item = static_cast<PointsItem*>(b->item);
            if (!item) {
                item = new PointsItem(b->pen);
                if (b->z != 0.0) item->setZValue(b->z);
                b->item = item;
                _bundle_of_item[item] = b;
                _register(item, b->layer());
                _assembly.created.push_back(b);
            }
            item->set_points(b->points());
            continue;
        }
        if (auto* item = static_cast<BundleItem*>(b->item)) {
            item->refresh();
            continue;
        }
        auto* item = new BundleItem(*b, _alive);
        if (b->z != 0.0) item->setZValue(b->z);
        b->item = item;
        _bundle_of_item[item] = b;
        _register(item, b->layer());
        _assembly.created.push_back(b);
    }
    _take_off(emptied);
    return true;
}

void HeavyScene::_end_items() {
    if (_assembly.emptied) {
        // The rank stays reserved for the key: a bundle made again gets it back.
        std::erase_if(_bundles, [this](const std::unique_ptr<Bundle>& b) {
            if (!b->empty() || b->item) return false;
            _by_rank[b->rank] = nullptr;
            return true;
        });
    }
    std::vector<Bundle*> created = std::move(_assembly.created);
    _assembly = Assembly{};
    if (!created.empty()) _restack(created);
}

void HeavyScene::_restack(const std::vector<Bundle*>& created) {
    bool ascending = true;
    for (std::size_t i = 1; i < created.size(); ++i) ascending &= created[i - 1]->rank < created[i]->rank;
    // Every item new (every first assembly) and added in rank order: the
    // stack is right without looking further.
    std::size_t with_items = 0;
    for (const std::unique_ptr<Bundle>& b : _bundles) with_items += b->item ? 1 : 0;
    if (ascending && created.size() == with_items) return;
    std::unordered_set<const Bundle*> is_created(created.begin(), created.end());
    std::size_t smallest_created = SIZE_MAX;
    for (const Bundle* b : created) smallest_created = std::min(smallest_created, b->rank);
    bool above_all = true;
    for (const std::unique_ptr<Bundle>& b : _bundles)
        if (b->item && !is_created.count(b.get()) && b->rank > smallest_created) above_all = false;
    if (ascending && above_all) return; // added in rank order already (every first assembly)
    std::vector<Bundle*> live;
    for (const std::unique_ptr<Bundle>& b : _bundles)
        if (b->item) live.push_back(b.get());
    std::sort(live.begin(), live.end(), [](const Bundle* a, const Bundle* b) { return a->rank < b->rank; });
    // Qt moves an item down the stack in time that grows with the whole
    // stack (tens of thousands of items in a large drawing), so moving each
    // of thousands of new items costs seconds. When the new items' places lie
    // near the top, the items from the lowest of them up are taken off the
    // stack, last first (Qt's cheap end), and put back in rank order.
    std::vector<Bundle*> above;
    for (Bundle* b : live)
        if (b->rank >= smallest_created) above.push_back(b);
    if (above.size() <= RESTACK_READD_FACTOR * created.size()) {
        // The items stand in rank order, the new ones after them as they were made.
        for (auto c = created.rbegin(); c != created.rend(); ++c) _scene->removeItem((*c)->item);
        for (auto b = above.rbegin(); b != above.rend(); ++b)
            if (!is_created.count(*b)) _scene->removeItem((*b)->item);
        for (Bundle* b : above) _scene->addItem(b->item);
        return;
    }
    std::vector<Bundle*> todo(created);
    std::sort(todo.begin(), todo.end(), [](const Bundle* a, const Bundle* b) { return a->rank > b->rank; });
    for (Bundle* c : todo) {
        // Qt stacks before only among items of equal Z.
        auto anchor = std::find_if(live.begin(), live.end(),
                                   [c](const Bundle* b) { return b->z == c->z && b->rank > c->rank; });
        if (anchor != live.end()) c->item->stackBefore((*anchor)->item);
    }
}

std::size_t HeavyScene::update_entities(const std::vector<dxf::EntityPtr>& touched,
                                        const std::optional<ShownLayers>& visible) {
    ++_revision;
    // The entities in address order: repeats show side by side, and the
    // removal below walks the rank table (in the same order) once.
    std::vector<EntityId> sorted;
    sorted.reserve(touched.size());
    for (const dxf::EntityPtr& e : touched)
        if (e) sorted.push_back(e.get());
    std::sort(sorted.begin(), sorted.end(), std::less<EntityId>{});
    const bool repeats = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
    std::vector<dxf::EntityPtr> distinct;
    if (repeats) {
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        std::unordered_set<EntityId> seen;
        for (const dxf::EntityPtr& e : touched)
            if (e && seen.insert(e.get()).second) distinct.push_back(e);
    }
    const std::vector<dxf::EntityPtr>& order = repeats ? distinct : touched;
    _remove_entities(sorted);
    const dxf::Handle model = _doc->modelspace().record_handle();
    std::vector<dxf::EntityPtr> again;
    again.reserve(sorted.size());
    for (const dxf::EntityPtr& e : order)
        if (e && e->is_alive() && e->owner_value() == model) again.push_back(e);
    if (!again.empty()) {
        _begin();
        try {
            for (const dxf::EntityPtr& e : again) _emit_top(*e);
        } catch (const std::exception&) {
            _end();
            throw;
        }
        _end();
    }
    _rebuild_dirty();
    _flush_images();
    if (visible) apply_visibility(*visible);
    _publish_issues();
    return again.size();
}

void HeavyScene::_remove_entities(const std::vector<EntityId>& sorted) {
    // Every bundle an entity is in, as (rank, entity): each bundle then takes
    // out all of its leaving entities at once.
    std::vector<std::pair<std::uint32_t, EntityId>> leaving;
    leaving.reserve(sorted.size());
    auto by_entity = [](const auto& pair, EntityId id) { return std::less<EntityId>{}(pair.first, id); };
    auto p = _rank_table.begin();
    for (const EntityId e : sorted) {
        _render_issues.erase(e);
        _remove_images(e);
        // Drawn by the full run: its pairs in the table lose their rank.
        for (p = std::lower_bound(p, _rank_table.end(), e, by_entity); p != _rank_table.end() && p->first == e; ++p) {
            if (p->second == NO_RANK) continue;
            leaving.emplace_back(p->second, e);
            p->second = NO_RANK;
        }
        // Drawn again by an update since.
        if (auto it = _entity_bundles.find(e); it != _entity_bundles.end()) {
            for (const std::uint32_t rank : it->second) leaving.emplace_back(rank, e);
            _entity_bundles.erase(it);
        }
    }
    std::sort(leaving.begin(), leaving.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : std::less<EntityId>{}(a.second, b.second);
    });
    std::vector<EntityId> ids;
    for (std::size_t i = 0; i < leaving.size();) {
        const std::uint32_t rank = leaving[i].first;
        ids.clear();
        for (; i < leaving.size() && leaving[i].first == rank; ++i)
            if (ids.empty() || ids.back() != leaving[i].second) ids.push_back(leaving[i].second);
        Bundle* b = rank < _by_rank.size() ? _by_rank[rank] : nullptr;
        if (b && b->remove_all(ids) > 0) b->dirty = true;
    }
}

void HeavyScene::_set_layer_visible(const std::string& layer, bool shown) {
    auto [it, fresh] = _layer_vis.try_emplace(layer, shown);
    if (!fresh && it->second == shown) return;
    it->second = shown;
    for (QGraphicsItem* item : _items_by_layer[layer]) item->setVisible(shown);
    QVariantMap vis = _scene->property("pelmio_layer_vis").toMap();
    vis.insert(QString::fromStdString(layer), shown);
    _scene->setProperty("pelmio_layer_vis", vis);
}

void HeavyScene::apply_visibility(const ShownLayers& visible) {
    for (const auto& [layer, items] : _items_by_layer) _set_layer_visible(layer, visible.contains(layer));
}

void HeavyScene::apply_visibility(const std::vector<std::string>& visible) {
    const std::unordered_set<std::string> names(visible.begin(), visible.end());
    for (const auto& [layer, items] : _items_by_layer) _set_layer_visible(layer, names.count(layer) != 0);
}

void HeavyScene::set_paint_disabled(bool flag) {
    _paint_disabled = flag;
    for (const std::unique_ptr<Bundle>& b : _bundles)
        if (b->item) b->item->setFlag(QGraphicsItem::ItemHasNoContents, flag);
    for (const auto& [entity, items] : _extra_items)
        for (QGraphicsItem* item : items)
            if (is_image_item(item)) set_no_contents(item, flag);
}

bool HeavyScene::recolour(const std::string& background) {
    if (!_screen_contrast || _fe || _assembly.running || !_pending_images.empty()) return false;
    const std::string from = _config.custom_bg_color;
    if (from == background) return true;
    // A faded image is mixed with the background: only a new emission shows it.
    try {
        for (const auto& [entity, items] : _extra_items)
            if (!entity || entity->type_id() != dxf::type_ids::IMAGE || entity->get_int(dxf::keys::image.FADE, 0) != 0) return false;
    } catch (const std::exception& err) {
        log_caught("heavy", std::string("an image's fade could not be read; the scene is drawn again: ") + err.what());
        return false;
    }

    std::unordered_map<std::string, std::string> mapped;
    std::vector<const std::string*> style_colour(_styles.size(), nullptr);
    decltype(_styles) styles;
    styles.reserve(_styles.size());
    for (const auto& [key, number] : _styles) {
        auto it = mapped.find(key.color);
        if (it == mapped.end()) {
            std::optional<std::string> now = recoloured(key.color, from, background);
            if (!now) return false;
            it = mapped.emplace(key.color, std::move(*now)).first;
        }
        StyleKey moved = key;
        moved.color = it->second;
        // Two styles that became one would need their bundles merged.
        if (!styles.emplace(std::move(moved), number).second) return false;
        if (number < style_colour.size()) style_colour[number] = &it->second;
    }
    for (const std::unique_ptr<Bundle>& b : _bundles)
        if (b->rank >= _rank_styles.size() || _rank_styles[b->rank] >= style_colour.size() ||
            !style_colour[_rank_styles[b->rank]])
            return false;

    for (const std::unique_ptr<Bundle>& b : _bundles) {
        const QColor colour = qcolor_of(*style_colour[_rank_styles[b->rank]]);
        // Widths stay as they are (an export may have scaled them).
        b->pen.setColor(colour);
        if (b->brush) b->brush = QBrush(colour);
        if (b->kind == BundleKind::POINTS) {
            if (auto* item = static_cast<PointsItem*>(b->item)) {
                QPen pen = item->pen();
                pen.setColor(colour);
                item->set_pen(pen);
            }
        } else if (b->item) {
            b->item->update(); // its item paints with the bundle's pen
        }
    }
    _styles = std::move(styles);
    _last_style_key = nullptr;
    _last_bundle = nullptr;
    _pens.clear();
    _config.custom_bg_color = background;
    _config.color_policy = color_policy_for_background(background);
    if (_scene) _scene->setBackgroundBrush(qcolor_of(background));
    ++_revision;
    return true;
}

// --------------------------------------------------------------- bundle item

BundleItem::BundleItem(const Bundle& bundle, std::shared_ptr<const bool> alive)
    : _bundle(&bundle), _alive(std::move(alive)), _rect(bundle.bounds()) {}

void BundleItem::refresh() {
    prepareGeometryChange();
    _rect = *_alive ? _bundle->bounds() : QRectF();
    update();
}

namespace {

/// How far a stroke of `pen` reaches beyond the pieces, in scene units: half
/// a pen measured in drawing units (the paper pens of a print page); a
/// cosmetic pen's pixels are in no scene unit, and the margin covers them.
double pen_reach(const QPen& pen) {
    if (pen.style() == Qt::NoPen || pen.isCosmetic()) return 0.0;
    const double half = pen.widthF() / 2;
    return std::isfinite(half) && half > 0 ? half : 0.0;
}

} // namespace

QRectF BundleItem::boundingRect() const {
    // An emptied bundle's item, kept on a large scene, has no extent.
    if (*_alive && _bundle->empty()) return {};
    // The pens are cosmetic on screen: a small margin keeps the ends of
    // lines on the rectangle's edges inside it.
    double m = std::max(_rect.width(), _rect.height()) * 0.001 + 0.000001;
    if (*_alive && _bundle->kind != BundleKind::FILL) m += pen_reach(_bundle->pen);
    return _rect.adjusted(-m, -m, m, m);
}

void BundleItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (*_alive) paint_bundle(*painter, *_bundle);
}

// --------------------------------------------------------------- points item

PointsItem::PointsItem(const QPen& pen) : _pen(pen) {
    _pen.setCosmetic(true);
    _pen.setWidthF(2.0);
    _pen.setCapStyle(Qt::RoundCap);
}

void PointsItem::set_points(QPolygonF points) {
    prepareGeometryChange();
    _points = std::move(points);
    _rect = _points.isEmpty() ? QRectF() : _points.boundingRect();
}

void PointsItem::set_pen(const QPen& pen) {
    if (pen_reach(pen) != pen_reach(_pen)) prepareGeometryChange();
    _pen = pen;
    update();
}

QRectF PointsItem::boundingRect() const {
    if (_points.isEmpty()) return {};
    const double m = std::max(_rect.width(), _rect.height()) * 0.001 + 0.000001 + pen_reach(_pen);
    return _rect.adjusted(-m, -m, m, m);
}

void PointsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (_points.isEmpty()) return;
    painter->setPen(_pen);
    painter->drawPoints(_points);
}

} // namespace pelmio
