// Keeping the canvas in step with the active document: the full redraw, the
// layer relayout through the per-layer cache, and the refresh after commands.
#include <QElapsedTimer>
#include <QLabel>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <future>
#include <thread>

#include "app/documents/save_controller.h"
#include "app/layers/layer_panel.h"
#include "app/layers/layer_panel_controller.h"
#include "app/main_window.h"
#include "app/snap/snap_source.h"
#include "app/status_bar.h"
#include "app/theme/theme_controller.h"
#include "core/base/log.h"

namespace pelmio {
namespace {

// Rebuilds or updates what the canvas shows, together with the spatial index, the snap candidates
// and the caches that depend on the document. _render_and_show starts afresh for a document or
// layout, _relayout follows the layer panel's checks, and _refresh follows a command. Each asks
// _heavy_model which road to take: light scenes come new from build_scene or from _layer_cache,
// while a heavy scene is changed in place where possible and otherwise made by _build_heavy_scene.
// New scenes reach the canvas through set_shown_scene, and the layer panel is brought up to date
// before its shown layers are read.
QString elapsed_seconds_text(const QElapsedTimer& timer) { return QString::number(timer.elapsed() / 1000.0, 'f', 2); }

// A scene without the property gives an empty list, which the callers read as nothing to report.
QStringList scene_list(const QGraphicsScene& scene, const char* mark) {
    return scene.property(mark).toStringList();
}

// Counts for the label and for the share test in _refresh_heavy. A missing layout or one that
// throws counts as 0, so a failure here does not stop a redraw.
long long layout_count(const dxf::LayoutPtr& layout) {
    try {
        return layout ? static_cast<long long>(layout->space().size()) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

bool MainWindow::_heavy_model() const {
    // Without the large-drawing road every drawing takes the light one.
    if (!heavy_road().build || !_doc() || _in_paperspace()) return false;
    // A weight that cannot be estimated counts as light, so the drawing is still shown by the
    // ordinary road.
    try {
        const dxf::LayoutPtr model = _doc()->layouts().modelspace();
        return model && is_heavy_layout(*model);
    } catch (const std::exception& e) {
        log_line("render", std::string("the weight of the model space could not be estimated: ") + e.what());
        return false;
    }
}

// Does not return null: an empty scene stands in when the builder gives none, so callers may
// dereference the result.
std::unique_ptr<QGraphicsScene> MainWindow::build_scene(const dxf::Document& doc, const SceneRequest& request) {
    ++_scene_builds;
    std::unique_ptr<QGraphicsScene> scene = scene_builder(doc, request);
    return scene ? std::move(scene) : std::make_unique<QGraphicsScene>();
}

// The canvas gets a bare pointer, so _shown_scene has to own the scene for as long as it is shown.
// Clearing a cache therefore does not take the scene off the canvas.
void MainWindow::set_shown_scene(std::shared_ptr<QGraphicsScene> scene) {
    // The canvas lets go of the old scene before it is deleted.
    viewport->set_scene(scene.get(), true);
    _shown_scene = std::move(scene);
}

void MainWindow::_render_and_show(bool fit) {
    DocumentContext* ctx = _ctx();
    dxf::Document* doc = _doc();
    if (!ctx || !doc) return;
    _show_viewport();
    QElapsedTimer timer;
    timer.start();
    // The kept scenes may belong to another document or layout, which their key does not tell.
    // Clearing comes before the opened scene is filed below.
    _drop_lod_scene_cache();
    layer_panel().layer_panel_show();
    layer_panel().sync_current_layer_ui();

    const QColor background = theme().canvas_bg();
    const std::string layout_name = ctx->active_layout.empty() ? std::string("Model") : ctx->active_layout;
    const dxf::LayoutPtr layout = _layout_obj(layout_name);
    const bool model = layout_name == "Model";

    std::shared_ptr<QGraphicsScene> scene;
    // The opened scene is taken only if it was made for the present background; after a theme
    // change during the open it is dropped and made again. Filed under all three levels, it is
    // what _build_heavy_scene finds further down, so nothing is rendered.
    if (model && _opened_heavy_scene && _heavy_model() &&
        _opened_heavy_scene->backgroundBrush().color().name() == background.name()) {
        // The background open emitted this scene off the window thread.
        for (const char* level : {"high", "medium", "low"})
            _lod_scene_cache[{QString::fromLatin1(level), background.name()}] = _opened_heavy_scene;
    }
    _opened_heavy_scene.reset();
    const bool heavy = model && _heavy_model();
    bool index_pending = false;
    if (model && _opened_spatial_index) {
        // The background open filed this drawing already.
        _spatial_index = std::move(_opened_spatial_index);
        _set_spatial_index_owner();
    } else if (heavy) {
        // Before the scene, which takes its tiles from the index.
        _rebuild_spatial_index(true);
    } else if (model) {
        // A light scene does not need the index, so the scene is put on the canvas first and the
        // index is built after it.
        index_pending = true;
    } else {
        _clear_foreign_spatial_index();
        _set_spatial_index_owner();
    }
    _opened_spatial_index.reset();
    if (heavy) {
        // The extent comes from the index, which is why the heavy branch above fills it first. The
        // level only sets the canvas's current level here, since the same scene serves all three.
        const QString level = _initial_lod_for_extent(scene_extent_of(_spatial_index->geometry_extent()));
        scene = _build_heavy_scene(level, background);
        viewport->set_current_lod(level);
    }
    // Light drawings and paper layouts come here, as does a heavy build that gave no scene.
    if (!scene) {
        SceneRequest request;
        request.layout = layout_name;
        request.background = background;
        request.shown = layer_panel().shown_layers();
        if (model) request.hidden_handles = ctx->hidden_handles;
        scene.reset(build_scene(*doc, request).release());
    }
    const QStringList missing = scene_list(*scene, "pelmio_missing_block_refs");
    const QStringList broken = scene_list(*scene, "pelmio_broken_entities");
    set_shown_scene(scene);
    viewport->setBackgroundBrush(background);
    // The canvas is the timer's context object, so the call is dropped if the canvas is destroyed
    // within the 50 ms.
    if (fit) QTimer::singleShot(50, viewport, [v = viewport] { v->fit_all(); });

    if (index_pending) _rebuild_spatial_index(false);
    _snap_rebuild();
    // The paper extent reads the index's boxes; the fit runs after this.
    viewport->fit_hint = model ? _jww_fit_extent() : std::nullopt;
    // Fitted now, so that the first paint already shows the whole drawing: a
    // large drawing would otherwise be painted once unfitted and once again
    // by the later fit, which stays to follow a window still being laid out.
    if (fit) viewport->fit_all();
    // The next light _relayout in model space then builds its scene anew instead of switching
    // layers in one made before this redraw.
    _layer_cache.invalidate();
    _layer_cache.set_document(doc);
    _populate_layout_tabs();

    QString label = QStringLiteral("[") + QString::number(layout_count(layout)) + QStringLiteral("ent ") +
                    elapsed_seconds_text(timer) + QStringLiteral("s]");
    if (!model) label += QStringLiteral(" [") + QString::fromStdString(layout_name) + QStringLiteral("]");
    _perf_label->setText(label);
    _perf_label->setToolTip(QString());
    const bool block_report = !missing.isEmpty() || !broken.isEmpty();
    // Has to follow the setText above, because the report appends its marks to the label and
    // replaces the tooltip just cleared.
    if (block_report) _report_missing_block_refs(missing, broken);
    saving().report_missing_images(block_report);
}

void MainWindow::_report_missing_block_refs(const QStringList& names, const QStringList& broken) {
    // Names are listed once, three at most, while the count in the message is of all items: A, A,
    // B, C, D reads as 5 with A, B, C and the mark for more. Empty names are counted but not
    // listed.
    auto listed = [](const QStringList& items) {
        QStringList distinct;
        for (const QString& item : items)
            if (!item.isEmpty() && !distinct.contains(item)) distinct.append(item);
        QString text = QStringList(distinct.mid(0, 3)).join(QStringLiteral("・"));
        if (distinct.size() > 3) text += QStringLiteral(" ほか");
        return text;
    };
    QStringList parts;
    QString marks;
    if (!names.isEmpty()) {
        QString part = QStringLiteral("定義の無いブロック参照 ") + QString::number(names.size()) +
                       QStringLiteral(" 個は表示していません");
        const QString list = listed(names);
        if (!list.isEmpty()) part += QStringLiteral(" (") + list + QStringLiteral(")");
        parts << part;
        marks += QStringLiteral(" ⚠定義の無いブロック参照 ") + QString::number(names.size()) + QStringLiteral(" 個は非表示");
    }
    if (!broken.isEmpty()) {
        QString part =
            QStringLiteral("描けない図形 ") + QString::number(broken.size()) + QStringLiteral(" 個は表示していません");
        const QString list = listed(broken);
        if (!list.isEmpty()) part += QStringLiteral(" (") + list + QStringLiteral(")");
        parts << part;
        marks += QStringLiteral(" ⚠描けない図形 ") + QString::number(broken.size()) + QStringLiteral(" 個は非表示");
    }
    if (parts.isEmpty()) return;
    const QString message = parts.join(QStringLiteral(" / ")) + QStringLiteral(" — 図面の残りは表示・編集できます");
    _perf_label->setText(_perf_label->text() + marks);
    _perf_label->setToolTip(message);
    _last_missing_report = message;
    // After the open or tab-switch message, not overwritten by it.
    QTimer::singleShot(0, this, [this, message] { status->showMessage(message, 10000); });
}

void MainWindow::_relayout(bool fit) {
    DocumentContext* ctx = _ctx();
    dxf::Document* doc = _doc();
    if (!ctx || !doc) return;
    QElapsedTimer timer;
    timer.start();
    // Frozen layers are unchecked before shown_layers is read, so that a check the panel refuses
    // does not reach the scene.
    const std::vector<std::string> bounced = layer_panel().layer_panel_uncheck_frozen();
    layer_panel().layer_panel_note_checked();
    layer_panel().layer_panel_remember();
    if (!bounced.empty()) layer_panel().layer_frozen_bounce_message(bounced);
    _drop_hidden_from_selection();
    const ShownLayers shown = layer_panel().shown_layers();
    const QColor background = theme().canvas_bg();
    if (_heavy_model()) {
        // One large-drawing scene serves every level: switch its layers in place.
        std::vector<QGraphicsScene*> done;
        // The cache holds one heavy scene under three keys, and it is usually the shown one too;
        // the done list keeps it from being updated four times.
        auto apply = [&](const std::shared_ptr<QGraphicsScene>& scene) {
            if (!scene || std::find(done.begin(), done.end(), scene.get()) != done.end()) return;
            done.push_back(scene.get());
            incremental_update_scene(*scene, {}, shown);
        };
        for (const auto& [key, scene] : _lod_scene_cache) apply(scene);
        apply(_shown_scene);
        // The scene pointer stays the same, so set_shown_scene is not called and the canvas has to
        // be told that its raster is out of date.
        viewport->raster_invalidate();
        viewport->viewport()->update();
        _perf_label->setText(QStringLiteral("[relayout ") + elapsed_seconds_text(timer) + QStringLiteral("s]"));
        return;
    }
    // Light scenes of other levels were made with the old set of layers and would bring it back at
    // the next zoom.
    _drop_lod_scene_cache();
    if (_in_paperspace()) {
        SceneRequest request;
        request.layout = ctx->active_layout;
        request.background = background;
        request.shown = shown;
        set_shown_scene(std::shared_ptr<QGraphicsScene>(build_scene(*doc, request).release()));
        _snap_rebuild();
        // The cached scene is good only for the same document and the same hidden entities. Then
        // switching layer visibility is enough, and neither the scene nor the snap candidates are
        // made again.
        if (fit) QTimer::singleShot(50, viewport, [v = viewport] { v->fit_all(); });
    } else if (_layer_cache.valid() && same_handles(_layer_cache.hidden(), ctx->hidden_handles) &&
               _layer_cache.document() == doc) {
        _layer_cache.set_visible(shown);
        // After a change of level the canvas shows a scene from _lod_scene_cache, so the layer
        // cache's own scene has to be put back.
        if (_layer_cache.scene() != _shown_scene) set_shown_scene(_layer_cache.scene());
    } else {
        // Building through build_scene keeps the build count right and gives the cache an empty
        // scene instead of null.
        std::shared_ptr<QGraphicsScene> scene =
            _layer_cache.get_scene(*doc, shown, background, ctx->hidden_handles,
                                   [this](const dxf::Document& d, const SceneRequest& r) { return build_scene(d, r); });
        set_shown_scene(scene);
        _snap_rebuild();
        if (fit) QTimer::singleShot(50, viewport, [v = viewport] { v->fit_all(); });
    }
    _perf_label->setText(QStringLiteral("[relayout ") + elapsed_seconds_text(timer) + QStringLiteral("s]"));
}

void MainWindow::_refresh() {
    DocumentContext* ctx = _ctx();
    dxf::Document* doc = _doc();
    if (!ctx || !doc) return;
    QElapsedTimer timer;
    timer.start();
    const CommandPtr pending = ctx->cmd_history.take_pending();
    const bool heavy = !_in_paperspace() && _heavy_model();
    // A very large model space is scanned only where the command touched it;
    // the list is gathered once for the layer panel and the in-place update.
    std::optional<std::vector<dxf::EntityPtr>> touched =
        heavy && pending ? command_touched_entities(pending) : std::nullopt;
    layer_panel().layer_panel_add_new(touched);
    layer_panel().layer_panel_uncheck_frozen();
    layer_panel().layer_panel_remember();
    layer_panel().layer_panel_mark();
    if (heavy) {
        _refresh_heavy(std::move(touched), theme().canvas_bg(), timer);
        _show_selection_visuals();
        return;
    }
    _drop_lod_scene_cache();
    SceneRequest request;
    request.layout = ctx->active_layout;
    request.background = theme().canvas_bg();
    request.shown = layer_panel().shown_layers();
    if (!_in_paperspace()) request.hidden_handles = ctx->hidden_handles;
    set_shown_scene(std::shared_ptr<QGraphicsScene>(build_scene(*doc, request).release()));
    // Always from the model space, also while a layout is shown.
    _rebuild_spatial_index(false);
    _snap_rebuild();
    _layer_cache.invalidate();
    _layer_cache.set_document(doc);
    _perf_label->setText(QStringLiteral("[refresh ") + elapsed_seconds_text(timer) + QStringLiteral("s]"));
    _update_undo_redo_state();
    _show_selection_visuals();
}

// Tries to change the cached scene in place, and rebuilds scene, index and snap candidates when
// the touched entities are unknown, too many or refused by the update.
void MainWindow::_refresh_heavy(std::optional<std::vector<dxf::EntityPtr>> touched, const QColor& background,
                                const QElapsedTimer& timer) {
    DocumentContext* ctx = _ctx();
    dxf::Document* doc = _doc();
    if (!ctx || !doc) return;
    // Both limits must be passed: a short list is updated in place however small the drawing.
    // Multiplying instead of dividing avoids rounding; if the count fails and gives 0, a list over
    // the first limit leads to a rebuild.
    if (touched && touched->size() > HEAVY_INCREMENTAL_ALWAYS &&
        touched->size() * HEAVY_INCREMENTAL_MAX_SHARE >
            static_cast<std::size_t>(layout_count(doc->layouts().modelspace())))
        touched.reset(); // too many to update one by one: rebuild

    const QString bg = background.name();
    std::shared_ptr<QGraphicsScene> scene;
    if (auto it = _lod_scene_cache.find({viewport->current_lod(), bg}); it != _lod_scene_cache.end())
        scene = it->second;
    for (const char* level : {"high", "medium", "low"}) {
        if (scene) break;
        if (auto it = _lod_scene_cache.find({QString::fromLatin1(level), bg}); it != _lod_scene_cache.end())
            scene = it->second;
    }
    const bool in_place =
        touched && scene && incremental_update_scene(*scene, *touched, _heavy_visible_layers(), ctx->hidden_handles.get());
    if (in_place) {
        // Entity updates make sense only in an index built from this document; one owned by
        // another context is built again in full.
        if (_spatial_index_owner() == ctx) _spatial_index->update_entities(*touched);
        else _rebuild_spatial_index(false);
        _snap_follow(*touched);
        if (scene != _shown_scene) {
            set_shown_scene(scene);
        } else {
            viewport->raster_invalidate();
            viewport->viewport()->update();
        }
    } else {
        // Without this _build_heavy_scene would find the outdated scene in the cache and hand it
        // back unchanged.
        _drop_lod_scene_cache();
        // The snap candidates are gathered into a fresh engine while the
        // scene is made; the old one, now out of date, snaps to nothing.
        std::shared_ptr<SnapEngine> engine;
        if (_snap_source && !_opened_snap_engine) {
            _snap_source->invalidate();
            engine = std::make_shared<SnapEngine>();
        } else {
            _snap_rebuild();
        }
        // The index is filed again beside the scene too: the scene takes its
        // tiles from the drawing's extent, which the index knows once it has
        // measured the boxes, and does not wait for their filing.
        const std::shared_ptr<SpatialIndex> index = _spatial_index;
        // The scene, index and snap threads all read the document at once, so nothing may edit it
        // until _build_heavy_scene has returned.
        const dxf::Document& read = *doc;
        // Carries the extent from the side thread to the window thread, which blocks in
        // extent.get() until a value is set. A future gives its value once, so the extent function
        // may be called only once.
        std::promise<std::optional<Box>> measured;
        std::future<std::optional<Box>> extent = measured.get_future();
        const auto alongside = [&engine, &index, &read, &measured] {
            bool told = false;
            const auto tell = [&measured, &told](const std::optional<Box>& box) {
                // Setting a promise twice throws. The first report wins, and the later fallback
                // calls do nothing.
                if (told) return;
                told = true;
                measured.set_value(box);
            };
            std::exception_ptr snap_error;
            std::thread snap;
            // Guards run in reverse order, so this one must be declared before tell_anyway: the
            // waiting scene is released first, then the snap thread is joined.
            const auto join_snap = qScopeGuard([&snap] {
                if (snap.joinable()) snap.join();
            });
            // The scene waits for the extent: whatever fails here tells it
            // none at once, before the snap candidates are waited for.
            const auto tell_anyway = qScopeGuard([&tell] { tell(std::nullopt); });
            if (engine)
                snap = std::thread([&engine, &read, &snap_error] {
                    try {
                        engine->build_cache(read);
                    } catch (...) {
                        snap_error = std::current_exception();
                    }
                });
            index->build_from_doc(read, {}, 0, tell);
            // Covers an index build that ended without reporting an extent; otherwise this does
            // nothing.
            tell(index->robust_extent());
            if (snap.joinable()) snap.join();
            // Goes from the snap thread through this side thread, where _build_heavy_scene catches
            // it, to the window thread.
            if (snap_error) std::rethrow_exception(snap_error);
        };
        std::shared_ptr<QGraphicsScene> made =
            _build_heavy_scene(viewport->current_lod(), background, alongside,
                               [&extent] { return scene_extent_of(extent.get()); });
        // The index and the engine count as this document's only now, when the build has returned
        // and both threads are joined. An exception from the build skips these steps and leaves
        // the old scene on the canvas.
        _set_spatial_index_owner();
        if (engine) _snap_source->install(std::move(engine), ctx->doc());
        set_shown_scene(std::move(made));
    }
    _layer_cache.invalidate();
    _layer_cache.set_document(doc);
    _perf_label->setText(QStringLiteral("[refresh ") + elapsed_seconds_text(timer) + QStringLiteral("s") +
                         (in_place ? QStringLiteral(" 差分") : QString()) + QStringLiteral("]"));
    _update_undo_redo_state();
}

} // namespace pelmio
