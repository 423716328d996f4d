/*
 * Keeps a set of handles that the screen leaves out, and swaps it as a whole when the user hides,
 * isolates or shows objects again. The three commands work out a new set plus the list of entities
 * whose visibility changes, then pass both to _set_temp_hidden. That method stores the set in the
 * document's context, takes hidden entities out of the selection, redraws, and brings the status
 * bar and print note up to date. Counts go through a memo kept in the same context, so repeated
 * questions about an unchanged set need no new walk.
 */
#include "app/hiding/temp_hide_controller.h"

#include <QElapsedTimer>
#include <QPushButton>

#include <unordered_set>

#include "app/layers/layer_panel_controller.h"
#include "app/canvas/cad_viewport.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/selection_access.h"
#include "app/host/status_sink.h"
#include "app/status/status_bar_controller.h"
#include "app/theme/theme_controller.h"
#include "app/support/qt_text.h"
#include "core/base/log.h"
#include "render/lod.h"

namespace pelmio {
namespace {

QString count_with_thousands(std::size_t n) { return with_thousands(static_cast<long long>(n)); }

// An entity without a handle cannot be named in the set, so it counts as not hidden.
bool handle_in(const dxf::Entity& entity, const HandleSet& handles) {
    return entity.handle_value() && handles.count(entity.handle());
}

/// Alive, with a handle, and owned by the model space of `doc`.
bool is_model_entity(const dxf::Document* doc, const EntityPtr& entity) {
    if (!doc || !entity) return false;
    try {
        // The handle is required because the hidden set can name an entity in no other way. If
        // reading throws, the entity is treated as outside model space and the command goes on
        // with the others.
        return entity->is_alive() && entity->handle_value() &&
               entity->owner_value() == doc->modelspace().record_handle();
    } catch (const std::exception& e) {
        log_line("hide", std::string("an entity's owner could not be read: ") + e.what());
        return false;
    }
}

} // namespace

TempHideController::TempHideController(DocumentAccess& documents, SelectionAccess& selection, SceneAccess& scene,
                                       StatusSink& status, StatusBarController& status_bar, ThemeController& theme,
                                       LayerPanelController& layer_panel)
    : documents_(documents),
      selection_(selection),
      scene_(scene),
      status_(status),
      status_bar_(status_bar),
      theme_(theme),
      layer_panel_(layer_panel) {
    QPushButton* count = status_bar_.stat_temp_hidden();
    // The lambda keeps a pointer to this controller, which must therefore live as long as the
    // button can be clicked.
    QObject::connect(count, &QPushButton::clicked, count, [this] { show_all_hidden_objects(); });
}

// Callers dereference the result without a test, so a missing context or a null set is answered
// with the shared empty set.
SharedHandleSet TempHideController::temp_hidden() const {
    const DocumentContext* ctx = documents_.context();
    return ctx && ctx->hidden_handles ? ctx->hidden_handles : empty_handle_set();
}

namespace {

// Calls `fn` with each hidden handle's entity that is alive in model space; a
// set can outlive the entities it names (erased, or in another space).
template <class Fn> void for_each_hidden_model_entity(const dxf::Document& doc, const HandleSet& hidden, Fn&& fn) {
    const dxf::Handle model = doc.modelspace().record_handle();
    for (const std::string& handle : hidden) {
        const dxf::ObjectPtr object = doc.entitydb().get(std::string_view(handle));
        // The cast of a null object gives null, so a handle the database no longer knows is
        // skipped together with objects that are not entities. The owner test then drops entities
        // that now belong to another space or block.
        const auto* entity = dynamic_cast<const dxf::Entity*>(object.get());
        if (entity && entity->is_alive() && entity->owner_value() == model) fn(object);
    }
}

} // namespace

std::vector<EntityPtr> TempHideController::temp_hidden_entities() const {
    std::vector<EntityPtr> out;
    const dxf::Document* doc = documents_.document();
    // This copy of the shared pointer keeps the set alive during the walk.
    const SharedHandleSet hidden = temp_hidden();
    if (!doc || hidden->empty()) return out;
    out.reserve(hidden->size());
    for_each_hidden_model_entity(*doc, *hidden, [&](const dxf::ObjectPtr& object) {
        // The helper has already checked the type with a dynamic cast, so a static one is enough
        // here.
        out.push_back(std::static_pointer_cast<dxf::Entity>(object));
    });
    return out;
}

std::size_t TempHideController::temp_hidden_count() {
    DocumentContext* ctx = documents_.context();
    const dxf::Document* doc = documents_.document();
    if (!ctx || !doc || !ctx->hidden_handles || ctx->hidden_handles->empty()) return 0;
    // The memo holds for one combination of set, top command and model-space size. The set is
    // compared by pointer, which works because a change of hiding installs a new set and does not
    // edit the old one. The other two matter because an edit can erase or bring back hidden
    // entities while the set stays the same: with 3 handles hidden and one of them erased by a
    // command, the new top forces a recount, which gives 2.
    const CommandPtr& top = ctx->cmd_history.top();
    const std::size_t entities = doc->modelspace().size();
    const auto& memo = ctx->_hidden_count_memo;
    if (memo && memo->set == ctx->hidden_handles && memo->top == top && memo->entities == entities) return memo->count;
    // Counted in place: isolating one entity of a million hides the rest, and
    // gathering them into a list only to count it doubled the isolate's time.
    std::size_t count = 0;
    for_each_hidden_model_entity(*doc, *ctx->hidden_handles, [&](const dxf::ObjectPtr&) { ++count; });
    ctx->_hidden_count_memo = DocumentContext::HiddenCountMemo{ctx->hidden_handles, top, entities, count};
    return count;
}

QString TempHideController::temp_hidden_note(const QString& verb) {
    const std::size_t n = temp_hidden_count();
    if (n == 0) return {};
    return QStringLiteral("一時的に隠した図形 ") + count_with_thousands(n) + QStringLiteral(" 個も") + verb;
}

// Counts within the given list, not within the whole set: 10 entities of which 3 are hidden give
// 3, even if the drawing hides 500. Null entries are passed over.
QString TempHideController::temp_hidden_included_note(const std::vector<EntityPtr>& entities) const {
    const SharedHandleSet hidden = temp_hidden();
    if (hidden->empty()) return {};
    std::size_t n = 0;
    for (const EntityPtr& e : entities)
        if (e && handle_in(*e, *hidden)) ++n;
    if (n == 0) return {};
    return TEMP_HIDE_INCLUDED_NOTE + QStringLiteral("（隠している ") + count_with_thousands(n) + QStringLiteral(" 個）");
}

// Call this after _temp_hide_ready has found a drawing, as both commands do, because the context
// is used here without a null test. Pruning comes first and shortens the stored selection itself,
// while paper-space entities are merely left out of the result and stay selected.
std::vector<EntityPtr> TempHideController::_selected_model_entities() {
    selection_.prune_dead_selection();
    std::vector<EntityPtr> out;
    for (const EntityPtr& e : documents_.context()->selected_entities)
        if (is_model_entity(documents_.document(), e)) out.push_back(e);
    return out;
}

bool TempHideController::_temp_hide_ready(const QString& what) {
    if (!documents_.document()) {
        status_.show_status(what + QStringLiteral(": 図面を開いてから使ってください"), 4000);
        return false;
    }
    if (documents_.in_paperspace()) {
        status_.show_status(what + QStringLiteral(": モデル空間の表示で使えます (紙空間のレイアウトでは、図形を隠せません)"),
                                    5000);
        return false;
    }
    return true;
}

// Adds the selection to what is hidden already. With 2 objects hidden and 3 more chosen, the new
// set holds 5, and the status reports 3 just hidden and 5 in total.
void TempHideController::hide_selected_objects() {
    const QString what = QStringLiteral("選んだ図形を隠す");
    if (!_temp_hide_ready(what)) return;
    const std::vector<EntityPtr> chosen = _selected_model_entities();
    if (chosen.empty()) {
        status_.show_status(what + QStringLiteral(": 先に図形を選んでください (選んで右クリック →「隠す」でも使えます)"), 5000);
        return;
    }
    // Works on a copy, since the current set is shared and the count memo recognises it by its
    // pointer.
    HandleSet handles = *temp_hidden();
    for (const EntityPtr& e : chosen) handles.insert(e->handle());
    _set_temp_hidden(make_handle_set(std::move(handles)), chosen);
    // _set_temp_hidden has already refreshed the count through sync_temp_hide_ui, so the total
    // asked for here comes from the memo.
    status_.show_status(what + QStringLiteral(": ") + count_with_thousands(chosen.size()) +
                                    QStringLiteral(" 個を一時的に隠しました (図面は変わりません・印刷には出ます) | 隠している図形 ") +
                                    count_with_thousands(temp_hidden_count()) + QStringLiteral(" 個 | ") + TEMP_HIDE_BACK_HINT,
                                0);
}

// Hides the rest of the model space and brings back chosen entities that were hidden. Take 10 live
// entities with 2 hidden and 3 visible ones chosen: the set ends with 7 handles, live is 7, and
// touched holds the 5 that newly disappear.
void TempHideController::isolate_selected_objects() {
    const QString what = QStringLiteral("選んだ図形だけ表示");
    if (!_temp_hide_ready(what)) return;
    const std::vector<EntityPtr> keep = _selected_model_entities();
    if (keep.empty()) {
        status_.show_status(
            what + QStringLiteral(": 先に、残したい図形を選んでください (選んで右クリック →「分離」でも使えます)"), 5000);
        return;
    }
    HandleSet handles = *temp_hidden();
    const auto& model = documents_.document()->modelspace();
    handles.reserve(handles.size() + model.size());
    std::vector<EntityPtr> touched;
    touched.reserve(model.size());
    // Raw pointers are enough for this lookup because keep owns the entities until the method
    // returns.
    std::unordered_set<const dxf::Entity*> kept;
    for (const EntityPtr& e : keep) {
        kept.insert(e.get());
        // Erasing succeeds just for a chosen entity that was hidden; it has to be drawn again, so
        // it counts as touched.
        if (handles.erase(e->handle())) touched.push_back(e);
    }
    // Every other model-space entity ends up hidden: counted here, the
    // status needs no second walk over a million handles to say how many.
    const dxf::Handle model_handle = documents_.document()->modelspace().record_handle();
    std::size_t live = 0;
    for (const EntityPtr& e : model) {
        if (!e || kept.count(e.get()) || !e->handle_value()) continue;
        // Counted before the insertion below, so that entities hidden earlier are included
        // although they are not touched. The conditions match those of
        // for_each_hidden_model_entity; if they drifted apart, the stored count would differ from
        // a recount.
        if (e->is_alive() && e->owner_value() == model_handle) ++live;
        if (handles.insert(e->handle()).second) touched.push_back(e);
    }
    // Nothing was erased and nothing inserted, so the set is unchanged and a redraw would show the
    // same picture.
    if (touched.empty()) {
        status_.show_status(what + QStringLiteral(": ほかの図形は、すでに隠れています | ") + TEMP_HIDE_BACK_HINT, 5000);
        return;
    }
    _set_temp_hidden(make_handle_set(std::move(handles)), touched, live);
    status_.show_status(what + QStringLiteral(": 選んだ ") + count_with_thousands(keep.size()) +
                                    QStringLiteral(" 個だけを表示しています (ほかの ") + count_with_thousands(temp_hidden_count()) +
                                    QStringLiteral(" 個を一時的に隠しました・図面は変わりません・印刷には出ます) | ") +
                                    TEMP_HIDE_BACK_HINT,
                                0);
}

// Does not ask _temp_hide_ready, so it also works from a paper layout. There the set is emptied as
// usual and _redraw_for_temp_hide returns without touching the scene.
void TempHideController::show_all_hidden_objects() {
    const QString what = QStringLiteral("隠した図形をすべて表示");
    if (!documents_.document()) {
        status_.show_status(what + QStringLiteral(": 図面を開いてから使ってください"), 4000);
        return;
    }
    if (temp_hidden()->empty()) {
        status_.show_status(what + QStringLiteral(": 一時的に隠している図形はありません"), 4000);
        return;
    }
    // Gathered before the set is replaced, because the list is read from the set that is about to
    // go.
    const std::vector<EntityPtr> shown = temp_hidden_entities();
    _set_temp_hidden(empty_handle_set(), shown);
    status_.show_status(what + QStringLiteral(": 隠していた ") + count_with_thousands(shown.size()) +
                                    QStringLiteral(" 個を表示しました"),
                                5000);
}

// The order matters: the set is stored first, since the selection, the redraw and the count all
// read it from the context. The selection visuals follow the redraw, which may have put a
// different scene in place.
void TempHideController::_set_temp_hidden(SharedHandleSet handles, const std::vector<EntityPtr>& touched,
                                          std::optional<std::size_t> live_count) {
    DocumentContext* ctx = documents_.context();
    if (!ctx) return;
    ctx->hidden_handles = handles ? std::move(handles) : empty_handle_set();
    // Seeds the memo with the caller's number. The key must consist of the same three values that
    // temp_hidden_count compares, taken after the new set is stored, or the first question would
    // miss and walk the set again.
    if (live_count && documents_.document())
        ctx->_hidden_count_memo = DocumentContext::HiddenCountMemo{
            ctx->hidden_handles, ctx->cmd_history.top(), documents_.document()->modelspace().size(), *live_count};
    const HandleSet& hidden = *ctx->hidden_handles;
    if (!hidden.empty() && !ctx->selected_entities.empty()) {
        // What cannot be seen should not stay selected. An entity whose handle cannot be read is
        // kept, so one failure does not stop the filtering.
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
    if (ctx->selected_entities.empty()) selection_.clear_selection_visuals();
    else selection_.show_selection_visuals();
    sync_temp_hide_ui();
}

void TempHideController::_redraw_for_temp_hide(const std::vector<EntityPtr>& touched) {
    DocumentContext* ctx = documents_.context();
    dxf::Document* doc = documents_.document();
    if (!ctx || !doc || documents_.in_paperspace()) return;
    QElapsedTimer timer;
    timer.start();
    bool incremental = false;
    if (scene_.heavy_model()) {
        const std::size_t entities = doc->modelspace().size();
        // Few changes are patched into the shown scene and many lead to a rebuild. Multiplying
        // avoids the rounding of an integer division: if the share constant were 20, then 50
        // touched of 1,000 entities would pass and 51 would not.
        const bool small = touched.size() <= SceneAccess::HEAVY_INCREMENTAL_ALWAYS ||
                           touched.size() * SceneAccess::HEAVY_INCREMENTAL_MAX_SHARE <= entities;
        if (small && scene_.shown_scene() && is_heavy_scene(*scene_.shown_scene())) {
            incremental =
                incremental_update_scene(*scene_.shown_scene(), touched, scene_.heavy_visible_layers(),
                                         ctx->hidden_handles.get());
        }
        if (incremental) {
            // The other levels' scenes were drawn with the old set.
            scene_.keep_only_shown_lod_scene();
            // The canvas may hold an image painted with the old set, so it is discarded before the
            // repaint is requested.
            scene_.canvas().raster_invalidate();
            scene_.canvas().viewport()->update();
        } else {
            // Reached also when the incremental update declines. The cached scenes go before the
            // new one is built, since they show the old set.
            scene_.drop_lod_scene_cache();
            scene_.set_shown_scene(scene_.build_heavy_scene(scene_.canvas().current_lod(), theme_.canvas_bg()));
        }
    } else {
        scene_.drop_lod_scene_cache();
        SceneRequest request;
        request.background = theme_.canvas_bg();
        request.shown = layer_panel_.shown_layers();
        request.hidden_handles = ctx->hidden_handles;
        scene_.set_shown_scene(std::shared_ptr<QGraphicsScene>(scene_.build_scene(*doc, request).release()));
    }
    scene_.layer_cache().invalidate();
    scene_.layer_cache().set_document(doc);
    // Milliseconds become seconds with two decimals: 340 ms reads "[hide 0.34s]", with 差分 added
    // after an incremental update.
    status_bar_.perf_label()->setText(QStringLiteral("[hide ") + QString::number(timer.elapsed() / 1000.0, 'f', 2) +
                           QStringLiteral("s") + (incremental ? QStringLiteral(" 差分") : QString()) +
                           QStringLiteral("]"));
}

void TempHideController::sync_temp_hide_ui() {
    const std::size_t n = temp_hidden_count();
    update_temp_hidden_button(static_cast<qint64>(n));
    // The callback is optional, and its failure is logged here so that the hiding, already done,
    // still completes normally.
    if (set_hidden_note) {
        try {
            set_hidden_note(n);
        } catch (const std::exception& e) {
            log_line("hide", std::string("the print dialog's note could not be updated: ") + e.what());
        }
    }
}

// The text is set even for zero; visibility alone decides whether the user sees it.
void TempHideController::update_temp_hidden_button(qint64 count) {
    status_bar_.stat_temp_hidden()->setText(QStringLiteral("一時非表示 ") + with_thousands(count));
    status_bar_.stat_temp_hidden()->setVisible(count > 0);
}

} // namespace pelmio
