// Temporary hiding of objects and the pick scope of the window: which
// entities the screen leaves out for the moment, and the one filter through
// which picking, selecting and snapping leave out what the user cannot see.
// Hiding is a view state only: the drawing, its history and its modified
// mark never change here.
#include <QElapsedTimer>
#include <QPushButton>

#include <cmath>

#include "app/documents/open_state.h"
#include "app/layers/layer_panel_controller.h"
#include "app/main_window.h"
#include "app/status_bar.h"
#include "app/theme/theme_controller.h"
#include "core/base/log.h"
#include "core/entity_refs.h"
#include "modules/select_filter/select_filter.h"
#include "render/lod.h"

namespace pelmio {
namespace {

QString count_with_thousands(std::size_t n) { return with_thousands(static_cast<long long>(n)); }

// Without a handle an entity cannot be in the set, and the first test also spares the lookup.
bool handle_in(const dxf::Entity& entity, const HandleSet& handles) {
    return entity.handle_value() && handles.count(entity.handle());
}

/// The selected model-space entities after the dead ones left the
/// selection; paper-space entities are passed over.
std::vector<EntityPtr> selected_model_entities(MainWindow& w) {
    // Pruning changes the stored selection, so dead entities are gone from it even if the command
    // then finds nothing to do.
    w._prune_dead_selection();
    std::vector<EntityPtr> out;
    for (const EntityPtr& e : w._ctx()->selected_entities)
        if (w._is_model_entity(e)) out.push_back(e);
    return out;
}

} // namespace

void MainWindow::_init_temp_hide() {
    connect(_stat_temp_hidden, &QPushButton::clicked, this, [this] { _show_all_hidden_objects(); });
    // The viewport gets functions rather than values, so a snap works with the shown layers,
    // hidden set and tool points of the moment it asks.
    viewport->snap_layer_filter = [this] { return _snap_layer_filter(); };
    viewport->snap_from_point = [this] { return _snap_from_point(); };
}

// The result is dereferenced without a test by its callers; the shared empty set stands in when
// there is no context or no set.
SharedHandleSet MainWindow::_temp_hidden() const {
    const DocumentContext* ctx = _ctx();
    return ctx && ctx->hidden_handles ? ctx->hidden_handles : empty_handle_set();
}

std::vector<EntityPtr> MainWindow::_temp_hidden_entities() const {
    std::vector<EntityPtr> out;
    const dxf::Document* doc = _doc();
    const SharedHandleSet hidden = _temp_hidden();
    if (!doc || hidden->empty()) return out;
    const dxf::Handle model = doc->modelspace().record_handle();
    for (const std::string& handle : *hidden) {
        // A handle can stay in the set after its entity was erased or moved to another space. The
        // cast gives null for an unknown handle or a non-entity, and the alive and owner tests
        // drop the rest, so the list can be shorter than the set.
        const auto entity = std::dynamic_pointer_cast<dxf::Entity>(doc->entitydb().get(std::string_view(handle)));
        if (entity && entity->is_alive() && entity->owner_value() == model) out.push_back(entity);
    }
    return out;
}

std::size_t MainWindow::_temp_hidden_count() {
    DocumentContext* ctx = _ctx();
    const dxf::Document* doc = _doc();
    if (!ctx || !doc || !ctx->hidden_handles || ctx->hidden_handles->empty()) return 0;
    const CommandPtr& top = ctx->cmd_history.top();
    const std::size_t entities = doc->modelspace().size();
    const auto& memo = ctx->_hidden_count_memo;
    // The stored count is valid while the set pointer, the top command and the model-space size
    // are the same. The pointer is a sufficient sign of a changed set because hiding commands
    // build a new one. The command and the size catch edits that erase or restore hidden entities
    // without touching the set.
    if (memo && memo->set == ctx->hidden_handles && memo->top == top && memo->entities == entities) return memo->count;
    const std::size_t count = _temp_hidden_entities().size();
    ctx->_hidden_count_memo = DocumentContext::HiddenCountMemo{ctx->hidden_handles, top, entities, count};
    return count;
}

QString MainWindow::_temp_hidden_note(const QString& verb) {
    const std::size_t n = _temp_hidden_count();
    if (n == 0) return {};
    return QStringLiteral("一時的に隠した図形 ") + count_with_thousands(n) + QStringLiteral(" 個も") + verb;
}

// Tells how far a change over the given entities reaches into the hidden ones: 8 entities with 2
// in the set give a note of 2, and none in the set gives an empty string.
QString MainWindow::_temp_hidden_included_note(const std::vector<EntityPtr>& entities) const {
    const SharedHandleSet hidden = _temp_hidden();
    if (hidden->empty()) return {};
    std::size_t n = 0;
    for (const EntityPtr& e : entities)
        if (e && handle_in(*e, *hidden)) ++n;
    if (n == 0) return {};
    return TEMP_HIDE_INCLUDED_NOTE + QStringLiteral("（隠している ") + count_with_thousands(n) + QStringLiteral(" 個）");
}

bool MainWindow::_is_model_entity(const EntityPtr& entity) const {
    const dxf::Document* doc = _doc();
    if (!doc || !entity) return false;
    // A throw while reading the entity becomes a plain no with a log line, so callers can test a
    // whole selection without handling exceptions themselves.
    try {
        return entity->is_alive() && entity->handle_value() &&
               entity->owner_value() == doc->modelspace().record_handle();
    } catch (const std::exception& e) {
        log_line("hide", std::string("an entity's owner could not be read: ") + e.what());
        return false;
    }
}

// Shows the message itself, so callers just return on false. The drawing is tested first, as the
// question about paper space makes sense only with one open.
bool MainWindow::_temp_hide_ready(const QString& what) {
    if (!_doc()) {
        status->showMessage(what + QStringLiteral(": 図面を開いてから使ってください"), 4000);
        return false;
    }
    if (_in_paperspace()) {
        status->showMessage(what + QStringLiteral(": モデル空間の表示で使えます (紙空間のレイアウトでは、図形を隠せません)"),
                            5000);
        return false;
    }
    return true;
}

void MainWindow::_hide_selected_objects() {
    const QString what = QStringLiteral("選んだ図形を隠す");
    if (!_temp_hide_ready(what)) return;
    const std::vector<EntityPtr> chosen = selected_model_entities(*this);
    if (chosen.empty()) {
        status->showMessage(what + QStringLiteral(": 先に図形を選んでください (選んで右クリック →「隠す」でも使えます)"), 5000);
        return;
    }
    // Copies the set before adding to it; the shared original stays as it was, and the new pointer
    // makes the memo recount. Handles hidden earlier remain, so repeated hiding accumulates.
    HandleSet handles = *_temp_hidden();
    for (const EntityPtr& e : chosen) handles.insert(e->handle());
    _set_temp_hidden(make_handle_set(std::move(handles)), chosen);
    status->showMessage(what + QStringLiteral(": ") + count_with_thousands(chosen.size()) +
                            QStringLiteral(" 個を一時的に隠しました (図面は変わりません・印刷には出ます) | 隠している図形 ") +
                            count_with_thousands(_temp_hidden_count()) + QStringLiteral(" 個 | ") + TEMP_HIDE_BACK_HINT,
                        0);
}

// Turns the selection into the visible remainder: chosen entities leave the hidden set and the
// others in model space enter it. The list of touched entities records real changes alone, which
// keeps the redraw as small as possible.
void MainWindow::_isolate_selected_objects() {
    const QString what = QStringLiteral("選んだ図形だけ表示");
    if (!_temp_hide_ready(what)) return;
    const std::vector<EntityPtr> keep = selected_model_entities(*this);
    if (keep.empty()) {
        status->showMessage(
            what + QStringLiteral(": 先に、残したい図形を選んでください (選んで右クリック →「分離」でも使えます)"), 5000);
        return;
    }
    HandleSet handles = *_temp_hidden();
    std::vector<EntityPtr> touched;
    std::unordered_set<const dxf::Entity*> kept;
    for (const EntityPtr& e : keep) {
        kept.insert(e.get());
        // True when the chosen entity was hidden until now, so it must reappear on screen.
        if (handles.erase(e->handle())) touched.push_back(e);
    }
    for (const EntityPtr& e : _doc()->modelspace()) {
        // Kept entities are recognised by address, and those without a handle are skipped because
        // the set could not name them.
        if (!e || kept.count(e.get()) || !e->handle_value()) continue;
        // The insertion reports false for a handle hidden earlier. With 6 others of which 4 are
        // hidden already, touched gains 2.
        if (handles.insert(e->handle()).second) touched.push_back(e);
    }
    // An empty list means the set equals the current one, so neither the set nor the scene is
    // replaced.
    if (touched.empty()) {
        status->showMessage(what + QStringLiteral(": ほかの図形は、すでに隠れています | ") + TEMP_HIDE_BACK_HINT, 5000);
        return;
    }
    _set_temp_hidden(make_handle_set(std::move(handles)), touched);
    status->showMessage(what + QStringLiteral(": 選んだ ") + count_with_thousands(keep.size()) +
                            QStringLiteral(" 個だけを表示しています (ほかの ") + count_with_thousands(_temp_hidden_count()) +
                            QStringLiteral(" 個を一時的に隠しました・図面は変わりません・印刷には出ます) | ") +
                            TEMP_HIDE_BACK_HINT,
                        0);
}

// Needs a drawing but not the model-space view: in a paper layout the set is still cleared, and
// the redraw step simply returns.
void MainWindow::_show_all_hidden_objects() {
    const QString what = QStringLiteral("隠した図形をすべて表示");
    if (!_doc()) {
        status->showMessage(what + QStringLiteral(": 図面を開いてから使ってください"), 4000);
        return;
    }
    if (_temp_hidden()->empty()) {
        status->showMessage(what + QStringLiteral(": 一時的に隠している図形はありません"), 4000);
        return;
    }
    // Must be read before the set is replaced by the empty one, as these are the entities to draw
    // again.
    const std::vector<EntityPtr> shown = _temp_hidden_entities();
    // The number reported below is that of entities found alive in model space, which can be
    // smaller than the number of handles removed.
    _set_temp_hidden(empty_handle_set(), shown);
    status->showMessage(what + QStringLiteral(": 隠していた ") + count_with_thousands(shown.size()) +
                            QStringLiteral(" 個を表示しました"),
                        5000);
}

// The one place in these commands where the set is stored. Selection, scene, selection visuals and
// count are then updated in that order, each relying on the steps before it: the filter and redraw
// read the new set, and the visuals belong on the scene the redraw leaves.
void MainWindow::_set_temp_hidden(SharedHandleSet handles, const std::vector<EntityPtr>& touched) {
    DocumentContext* ctx = _ctx();
    if (!ctx) return;
    // A null argument becomes the empty set, so the reference taken below is valid.
    ctx->hidden_handles = handles ? std::move(handles) : empty_handle_set();
    _break_hover.reset();
    const HandleSet& hidden = *ctx->hidden_handles;
    if (!hidden.empty() && !ctx->selected_entities.empty()) {
        // Hidden entities leave the selection so that a following command does not act on
        // something out of sight. If a handle cannot be read, the entity stays selected.
        std::erase_if(ctx->selected_entities, [&](const EntityPtr& e) {
            try {
                return e && handle_in(*e, hidden);
            } catch (const std::exception& error) {
                log_line("hide", std::string("a selected entity's handle could not be read: ") + error.what());
                return false;
            }
        });
    }
    _redraw_for_temp_hide(touched);
    if (ctx->selected_entities.empty()) _clear_selection_visuals();
    else _show_selection_visuals();
    _sync_temp_hide_ui();
}

void MainWindow::_redraw_for_temp_hide(const std::vector<EntityPtr>& touched) {
    DocumentContext* ctx = _ctx();
    dxf::Document* doc = _doc();
    // In a paper layout the stored set is left as it is and the scene is not rebuilt.
    if (!ctx || !doc || _in_paperspace()) return;
    QElapsedTimer timer;
    timer.start();
    bool incremental = false;
    if (_heavy_model()) {
        const std::size_t entities = doc->modelspace().size();
        // Either a small absolute number or a small share of the drawing allows patching. The
        // share is tested by multiplication: with a constant of 10, 30 touched entities would need
        // a drawing of at least 300.
        const bool small =
            touched.size() <= HEAVY_INCREMENTAL_ALWAYS || touched.size() * HEAVY_INCREMENTAL_MAX_SHARE <= entities;
        if (small && _shown_scene && is_heavy_scene(*_shown_scene)) {
            incremental =
                incremental_update_scene(*_shown_scene, touched, _heavy_visible_layers(), ctx->hidden_handles.get());
        }
        if (incremental) {
            // The other levels' scenes were drawn with the old set.
            for (auto it = _lod_scene_cache.begin(); it != _lod_scene_cache.end();) {
                if (it->second != _shown_scene) it = _lod_scene_cache.erase(it);
                else ++it;
            }
            viewport->raster_invalidate();
            viewport->viewport()->update();
        } else {
            // Cached scenes of the other levels still show the old set, so they are dropped before
            // the full rebuild.
            _drop_lod_scene_cache();
            set_shown_scene(_build_heavy_scene(viewport->current_lod(), theme().canvas_bg()));
        }
    } else {
        _drop_lod_scene_cache();
        SceneRequest request;
        request.background = theme().canvas_bg();
        request.shown = layer_panel().shown_layers();
        request.hidden_handles = ctx->hidden_handles;
        // Ownership passes from the pointer build_scene returns to the shared one, which releases
        // the scene when its last holder lets go.
        set_shown_scene(std::shared_ptr<QGraphicsScene>(build_scene(*doc, request).release()));
    }
    // Runs after both kinds of redraw, so the layer cache starts afresh from the current document.
    _layer_cache.invalidate();
    _layer_cache.set_document(doc);
    // Shows the time of the redraw in seconds: 1,250 ms is written as 1.25 give or take the
    // rounding, and 差分 marks an incremental update.
    _perf_label->setText(QStringLiteral("[hide ") + QString::number(timer.elapsed() / 1000.0, 'f', 2) +
                         QStringLiteral("s") + (incremental ? QStringLiteral(" 差分") : QString()) +
                         QStringLiteral("]"));
}

void MainWindow::_sync_temp_hide_ui() {
    const std::size_t n = _temp_hidden_count();
    _update_temp_hidden_button(static_cast<qint64>(n));
    // Set while a print dialog wants the count. An exception from it ends in the log, since the
    // hidden set and the scene are already up to date.
    if (set_hidden_note) {
        try {
            set_hidden_note(n);
        } catch (const std::exception& e) {
            log_line("hide", std::string("the print dialog's note could not be updated: ") + e.what());
        }
    }
}

// Without a drawing the filter is empty, which _drop_hidden_from_selection reads as nothing to
// restrict.
PickFilter MainWindow::_pick_layers_only() const {
    if (!_doc()) return {};
    return PickFilter(layer_panel().shown_layers());
}

PickFilter MainWindow::_with_temp_hidden(const PickFilter& layers) const {
    // The qualified name is needed: inside this member, the plain name would find the member
    // itself and not the free function.
    return pelmio::_with_temp_hidden(layers, _temp_hidden(), _doc());
}

// Layers first, then the hidden set on top; selection and snapping both start from this one
// filter, so they agree on what is out of reach.
PickFilter MainWindow::_pick_layer_filter() const { return _with_temp_hidden(_pick_layers_only()); }

PickFilter MainWindow::_snap_layer_filter() const { return snap_filter_of(_pick_layer_filter(), _doc()); }

// Gives the last point of the running tool in the plane. Its z is neither checked nor passed on,
// so (3, 4, 7) gives (3, 4), while an infinite or NaN x or y gives no point.
std::optional<dxf::Vec2> MainWindow::_snap_from_point() const {
    const DocumentContext* ctx = _ctx();
    if (!ctx || ctx->tool_points.empty()) return std::nullopt;
    const dxf::Vec3& last = ctx->tool_points.back();
    if (!std::isfinite(last.x) || !std::isfinite(last.y)) return std::nullopt;
    return dxf::Vec2{last.x, last.y};
}

// Brings the selection back in line with what can be picked. The survivors are collected in a
// separate list and swapped in at the end, so an exception during the tests leaves the selection
// as it was.
void MainWindow::_drop_hidden_from_selection() {
    DocumentContext* ctx = _ctx();
    if (!ctx || ctx->selected_entities.empty()) return;
    try {
        const PickFilter scope = _pick_layer_filter();
        if (!scope) return;
        std::vector<EntityPtr> kept;
        kept.reserve(ctx->selected_entities.size());
        for (const EntityPtr& e : ctx->selected_entities)
            if (_in_drawing(e) && _in_pick_scope(e, scope)) kept.push_back(e);
        const std::size_t dropped = ctx->selected_entities.size() - kept.size();
        // No entity was lost, so the visuals and the status line stay untouched.
        if (dropped == 0) return;
        ctx->selected_entities.swap(kept);
        if (ctx->selected_entities.empty()) _clear_selection_visuals();
        else _show_selection_visuals();
        // The second number is read after the swap and is thus what remains: from 10 selected with
        // 7 kept, the message says 3 removed and 7 left.
        status->showMessage(QStringLiteral("非表示にしたレイヤの図形 %1 個を選択から外しました (残り %2 個)")
                                .arg(dropped)
                                .arg(ctx->selected_entities.size()),
                            4000);
    } catch (const std::exception& e) {
        log_line("hide", std::string("the selection could not follow the shown layers: ") + e.what());
    }
}

// Pairs the pick filter with the frozen layers' names, so that a caller gets both from the same
// moment.
std::pair<PickFilter, std::set<std::string>> MainWindow::_selection_scope() const {
    return {_pick_layer_filter(), frozen_layers(_doc())};
}

} // namespace pelmio
