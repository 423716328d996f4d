// Keeping the canvas in step with the active document: the full redraw, the
// layer relayout through the per-layer cache, and the refresh after commands.
#include "app/window/scene_controller.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <future>
#include <thread>

#include "app/canvas/cad_viewport.h"
#include "app/canvas/raster.h"
#include "app/documents/open_state.h"
#include "app/host/document_access.h"
#include "app/host/selection_access.h"
#include "app/host/status_sink.h"
#include "app/snap/snap_source.h"
#include "app/window/decoded_images.h"
#include "modules/geom/snap/snap_engine.h"
#include "modules/geom/spatial_index/spatial_index.h"
#include "core/base/log.h"
#include "core/history/looks_only.h"

namespace pelmio {
namespace {

QString elapsed_seconds_text(const QElapsedTimer& timer) { return QString::number(timer.elapsed() / 1000.0, 'f', 2); }

QStringList scene_list(const QGraphicsScene& scene, const char* mark) {
    return scene.property(mark).toStringList();
}

long long layout_count(const dxf::LayoutPtr& layout) {
    return layout ? static_cast<long long>(layout->space().size()) : 0;
}

} // namespace

SceneController::SceneController(DocumentAccess& documents, SelectionAccess& selection, StatusSink& status,
                                 const std::vector<std::unique_ptr<DocumentContext>>& open_documents, Calls calls)
    : documents_(documents), selection_(selection), status_(status), open_documents_(open_documents),
      calls_(std::move(calls)), spatial_index_(std::make_shared<SpatialIndex>()),
      snap_source_(std::make_shared<EngineSnapSource>()) {}

void SceneController::attach_canvas(CadViewport& canvas) {
    canvas_ = &canvas;
    canvas_->set_snap_engine(snap_source_);
    watch_decoded_images(receiver_, *this, documents_, status_);
}

CadViewport& SceneController::canvas() const { return *canvas_; }

SceneController::~SceneController() {
    // A snap worker still running ends on its own; the window no longer waits.
    drop_snap_worker();
    drop_index_worker();
    delete worker_timer_.data();
}

QLabel* SceneController::perf_label() const { return calls_.perf_label(); }

void SceneController::take_opened(std::shared_ptr<QGraphicsScene> scene, std::shared_ptr<SpatialIndex> index,
                                  std::shared_ptr<SnapEngine> engine) {
    opened_heavy_scene_ = std::move(scene);
    opened_spatial_index_ = std::move(index);
    opened_snap_engine_ = std::move(engine);
}

void SceneController::drop_opened() {
    opened_heavy_scene_.reset();
    opened_spatial_index_.reset();
    opened_snap_engine_.reset();
    let_go_of_workers(opened_snap_worker_);
    let_go_of_workers(opened_index_worker_);
}

bool SceneController::heavy_model() const {
    // Without the large-drawing road every drawing takes the light one.
    if (!heavy_road().build || !documents_.document() || documents_.in_paperspace()) return false;
    try {
        const dxf::LayoutPtr model = documents_.document()->layouts().modelspace();
        return model && is_heavy_layout(*model);
    } catch (const std::exception& e) {
        log_line("render", std::string("the weight of the model space could not be estimated: ") + e.what());
        return false;
    }
}

std::unique_ptr<QGraphicsScene> SceneController::build_scene(const dxf::Document& doc, const SceneRequest& request) {
    ++scene_builds_;
    std::unique_ptr<QGraphicsScene> scene = scene_builder(doc, request);
    return scene ? std::move(scene) : std::make_unique<QGraphicsScene>();
}

void SceneController::set_shown_scene(std::shared_ptr<QGraphicsScene> scene) {
    // The canvas lets go of the old scene before it is deleted.
    canvas_->set_scene(scene.get(), true);
    shown_scene_ = std::move(scene);
    show_ready_full_images(receiver_, *this, documents_);
}

void SceneController::render_and_show(bool fit) {
    DocumentContext* ctx = documents_.context();
    dxf::Document* doc = documents_.document();
    if (!ctx || !doc) return;
    calls_.show_canvas();
    QElapsedTimer timer;
    timer.start();
    drop_lod_scene_cache();
    calls_.show_layers();

    const QColor background = calls_.canvas_background();
    const std::string layout_name = ctx->active_layout.empty() ? std::string("Model") : ctx->active_layout;
    const dxf::LayoutPtr layout = documents_.layout_obj(layout_name);
    const bool model = layout_name == "Model";

    std::shared_ptr<QGraphicsScene> scene;
    if (model && opened_heavy_scene_ && heavy_model() &&
        opened_heavy_scene_->backgroundBrush().color().name() == background.name()) {
        // The background open emitted this scene off the window thread.
        for (const char* level : {"high", "medium", "low"})
            lod_scene_cache_[{QString::fromLatin1(level), background.name()}] = opened_heavy_scene_;
    }
    opened_heavy_scene_.reset();
    const bool heavy = model && heavy_model();
    bool index_pending = false;
    bool index_coming = false;
    std::optional<SceneExtent> coming_extent;
    if (opened_index_worker_) {
        let_go_of_workers(index_worker_);
        index_worker_ = std::move(opened_index_worker_);
    }
    if (index_worker_ && (!model || index_worker_->result() != ctx->doc())) drop_index_worker();
    if (model && opened_spatial_index_) {
        // The background open filed this drawing already.
        drop_index_worker();
        spatial_index_ = std::move(opened_spatial_index_);
        set_spatial_index_owner();
    } else if (model && index_worker_) {
        // The background open still files this drawing: until it is done the
        // index is empty, so that a pick finds nothing instead of waiting.
        index_coming = true;
        coming_extent = index_worker_->scene_extent();
        spatial_index_ = std::make_shared<SpatialIndex>();
        set_spatial_index_owner();
        guard_edits(*ctx);
        watch_workers();
    } else if (heavy) {
        // Before the scene, which takes its tiles from the index.
        rebuild_spatial_index(true);
    } else if (model) {
        index_pending = true;
    } else {
        clear_foreign_spatial_index();
        set_spatial_index_owner();
    }
    opened_spatial_index_.reset();
    if (heavy) {
        const QString level = initial_lod_for_extent(
            index_worker_ ? coming_extent : scene_extent_of(spatial_index_->geometry_extent()));
        scene = build_heavy_scene(level, background);
        canvas_->set_current_lod(level);
    }
    if (!scene) {
        SceneRequest request;
        request.layout = layout_name;
        request.background = background;
        request.shown = calls_.shown_layers();
        if (model) request.hidden_handles = ctx->hidden_handles;
        scene.reset(build_scene(*doc, request).release());
    }
    const QStringList missing = scene_list(*scene, "pelmio_missing_block_refs");
    const QStringList broken = scene_list(*scene, "pelmio_broken_entities");
    set_shown_scene(scene);
    canvas_->setBackgroundBrush(background);
    if (fit) QTimer::singleShot(50, canvas_, [v = canvas_] { v->fit_all(); });

    if (index_pending) rebuild_spatial_index(false);
    snap_rebuild();
    // The paper extent reads the index's boxes; the fit runs after this.
    canvas_->fit_hint = model ? jww_fit_extent() : std::nullopt;
    // Fitted now, so that the first paint already shows the whole drawing: a
    // large drawing would otherwise be painted once unfitted and once again
    // by the later fit, which stays to follow a window still being laid out.
    if (fit) canvas_->fit_all();
    layer_cache_.invalidate();
    layer_cache_.set_document(doc);
    calls_.populate_layout_tabs();

    QString label = QStringLiteral("[") + QString::number(layout_count(layout)) + QStringLiteral("ent ") +
                    elapsed_seconds_text(timer) + QStringLiteral("s]");
    if (!model) label += QStringLiteral(" [") + QString::fromStdString(layout_name) + QStringLiteral("]");
    perf_label()->setText(label);
    perf_label()->setToolTip(QString());
    // The hint reads the drawing's measures from the index: one still being
    // filed would have it measure the whole drawing on this thread, so it
    // follows when the index is in place (poll_index_worker).
    if (!index_coming) calls_.update_symbol_scale_hint();
    const bool block_report = !missing.isEmpty() || !broken.isEmpty();
    if (block_report) report_missing_block_refs(missing, broken);
    calls_.report_missing_images(block_report);
}

bool SceneController::recolour_shown(const QColor& after) {
    if (!shown_scene_ || !documents_.document() || !heavy_model()) return false;
    HeavyScene* heavy = heavy_renderer_of(shown_scene_.get());
    if (!heavy || !heavy->recolour(after.name().toStdString())) return false;
    // The one large-drawing scene stands under every level: its entries move to the new colour.
    keep_only_shown_lod_scene();
    std::map<std::pair<QString, QString>, std::shared_ptr<QGraphicsScene>> moved;
    for (const auto& [key, scene] : lod_scene_cache_) moved[{key.first, after.name()}] = scene;
    lod_scene_cache_ = std::move(moved);
    shown_scene_->setBackgroundBrush(after);
    canvas_->setBackgroundBrush(after);
    canvas_->raster_invalidate();
    canvas_->viewport()->update();
    return true;
}

void SceneController::report_missing_block_refs(const QStringList& names, const QStringList& broken) {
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
    perf_label()->setText(perf_label()->text() + marks);
    perf_label()->setToolTip(message);
    last_missing_report_ = message;
    // After the open or tab-switch message, not overwritten by it.
    QTimer::singleShot(0, &receiver_, [this, message] { status_.show_status(message, 10000); });
}

void SceneController::relayout(bool fit) {
    DocumentContext* ctx = documents_.context();
    dxf::Document* doc = documents_.document();
    if (!ctx || !doc) return;
    QElapsedTimer timer;
    timer.start();
    calls_.settle_layer_checks();
    calls_.drop_hidden_from_selection();
    const ShownLayers shown = calls_.shown_layers();
    const QColor background = calls_.canvas_background();
    if (heavy_model()) {
        // One large-drawing scene serves every level: switch its layers in place.
        std::vector<QGraphicsScene*> done;
        auto apply = [&](const std::shared_ptr<QGraphicsScene>& scene) {
            if (!scene || std::find(done.begin(), done.end(), scene.get()) != done.end()) return;
            done.push_back(scene.get());
            incremental_update_scene(*scene, {}, shown);
        };
        for (const auto& [key, scene] : lod_scene_cache_) apply(scene);
        apply(shown_scene_);
        canvas_->raster_invalidate();
        canvas_->viewport()->update();
        perf_label()->setText(QStringLiteral("[relayout ") + elapsed_seconds_text(timer) + QStringLiteral("s]"));
        return;
    }
    drop_lod_scene_cache();
    if (documents_.in_paperspace()) {
        SceneRequest request;
        request.layout = ctx->active_layout;
        request.background = background;
        request.shown = shown;
        set_shown_scene(std::shared_ptr<QGraphicsScene>(build_scene(*doc, request).release()));
        snap_rebuild();
        if (fit) QTimer::singleShot(50, canvas_, [v = canvas_] { v->fit_all(); });
    } else if (layer_cache_.valid() && same_handles(layer_cache_.hidden(), ctx->hidden_handles) &&
               layer_cache_.document() == doc) {
        layer_cache_.set_visible(shown);
        if (layer_cache_.scene() != shown_scene_) set_shown_scene(layer_cache_.scene());
    } else {
        std::shared_ptr<QGraphicsScene> scene =
            layer_cache_.get_scene(*doc, shown, background, ctx->hidden_handles,
                                   [this](const dxf::Document& d, const SceneRequest& r) { return build_scene(d, r); });
        set_shown_scene(scene);
        snap_rebuild();
        if (fit) QTimer::singleShot(50, canvas_, [v = canvas_] { v->fit_all(); });
    }
    perf_label()->setText(QStringLiteral("[relayout ") + elapsed_seconds_text(timer) + QStringLiteral("s]"));
}

void SceneController::refresh() {
    DocumentContext* ctx = documents_.context();
    dxf::Document* doc = documents_.document();
    if (!ctx || !doc) return;
    QElapsedTimer timer;
    timer.start();
    const CommandPtr pending = ctx->cmd_history.take_pending();
    const bool heavy = !documents_.in_paperspace() && heavy_model();
    // A very large model space is scanned only where the command touched it;
    // the list is gathered once for the layer panel and the in-place update.
    std::optional<std::vector<dxf::EntityPtr>> touched =
        heavy && pending ? command_touched_entities(pending) : std::nullopt;
    // The index and the snap candidates hold geometry: a change of looks
    // alone (a layer, a colour) leaves them as they are.
    const std::optional<std::vector<dxf::EntityPtr>> reshaped =
        touched ? command_reshaped_entities(pending) : std::nullopt;
    calls_.follow_edit_layers(touched);
    if (heavy) {
        refresh_heavy(std::move(touched), reshaped, calls_.canvas_background(), timer);
        selection_.show_selection_visuals();
        return;
    }
    drop_lod_scene_cache();
    SceneRequest request;
    request.layout = ctx->active_layout;
    request.background = calls_.canvas_background();
    request.shown = calls_.shown_layers();
    if (!documents_.in_paperspace()) request.hidden_handles = ctx->hidden_handles;
    set_shown_scene(std::shared_ptr<QGraphicsScene>(build_scene(*doc, request).release()));
    // Always from the model space, also while a layout is shown.
    rebuild_spatial_index(false);
    snap_rebuild();
    layer_cache_.invalidate();
    layer_cache_.set_document(doc);
    perf_label()->setText(QStringLiteral("[refresh ") + elapsed_seconds_text(timer) + QStringLiteral("s]"));
    documents_.update_undo_redo_state();
    selection_.show_selection_visuals();
}

void SceneController::refresh_heavy(std::optional<std::vector<dxf::EntityPtr>> touched,
                                    const std::optional<std::vector<dxf::EntityPtr>>& reshaped,
                                    const QColor& background, const QElapsedTimer& timer) {
    DocumentContext* ctx = documents_.context();
    dxf::Document* doc = documents_.document();
    if (!ctx || !doc) return;
    if (touched && touched->size() > HEAVY_INCREMENTAL_ALWAYS &&
        touched->size() * HEAVY_INCREMENTAL_MAX_SHARE >
            static_cast<std::size_t>(layout_count(doc->layouts().modelspace())))
        touched.reset(); // too many to update one by one: rebuild

    const QString bg = background.name();
    std::shared_ptr<QGraphicsScene> scene;
    if (auto it = lod_scene_cache_.find({canvas_->current_lod(), bg}); it != lod_scene_cache_.end())
        scene = it->second;
    for (const char* level : {"high", "medium", "low"}) {
        if (scene) break;
        if (auto it = lod_scene_cache_.find({QString::fromLatin1(level), bg}); it != lod_scene_cache_.end())
            scene = it->second;
    }
    const bool in_place =
        touched && scene && incremental_update_scene(*scene, *touched, heavy_visible_layers(), ctx->hidden_handles.get());
    if (in_place) {
        // An index still being filed is filed again after the edit.
        const std::vector<dxf::EntityPtr>& moved = reshaped ? *reshaped : *touched;
        if (!index_worker_) {
            if (spatial_index_owner() == ctx) spatial_index_->update_entities(moved);
            else rebuild_spatial_index(false);
        }
        snap_follow(moved);
        if (scene != shown_scene_) {
            set_shown_scene(scene);
        } else {
            canvas_->raster_invalidate();
            canvas_->viewport()->update();
        }
    } else {
        drop_lod_scene_cache();
        // The snap candidates are gathered into a fresh engine while the
        // scene is made; the old one, now out of date, snaps to nothing.
        std::shared_ptr<SnapEngine> engine;
        // The candidates and the index are made alongside the scene below.
        drop_snap_worker();
        drop_index_worker();
        if (snap_source_ && !opened_snap_engine_) {
            snap_source_->invalidate();
            engine = std::make_shared<SnapEngine>();
        } else {
            snap_rebuild();
        }
        // The index is filed again beside the scene too: the scene takes its
        // tiles from the drawing's extent, which the index knows once it has
        // measured the boxes, and does not wait for their filing.
        const std::shared_ptr<SpatialIndex> index = spatial_index_;
        const dxf::Document& read = *doc;
        std::promise<std::optional<Box>> measured;
        std::future<std::optional<Box>> extent = measured.get_future();
        const auto alongside = [&engine, &index, &read, &measured] {
            bool told = false;
            const auto tell = [&measured, &told](const std::optional<Box>& box) {
                if (told) return;
                told = true;
                measured.set_value(box);
            };
            std::exception_ptr snap_error;
            std::thread snap;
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
                    } catch (...) {  // boundary: the snap thread's body; the error is raised after the join
                        snap_error = std::current_exception();
                    }
                });
            index->build_from_doc(read, {}, 0, tell);
            tell(index->robust_extent());
            if (snap.joinable()) snap.join();
            if (snap_error) std::rethrow_exception(snap_error);
        };
        std::shared_ptr<QGraphicsScene> made =
            build_heavy_scene(canvas_->current_lod(), background, alongside,
                               [&extent] { return scene_extent_of(extent.get()); });
        set_spatial_index_owner();
        if (engine) snap_source_->install(std::move(engine), ctx->doc());
        set_shown_scene(std::move(made));
    }
    layer_cache_.invalidate();
    layer_cache_.set_document(doc);
    perf_label()->setText(QStringLiteral("[refresh ") + elapsed_seconds_text(timer) + QStringLiteral("s") +
                         (in_place ? QStringLiteral(" 差分") : QString()) + QStringLiteral("]"));
    documents_.update_undo_redo_state();
}

} // namespace pelmio
