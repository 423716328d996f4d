// Keeping the canvas in step with the active document: the full redraw, the
// layer relayout through the per-layer cache, and the refresh after commands.
#include <QElapsedTimer>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>

#include "app/main_window.h"
#include "app/status_bar.h"

namespace pelmio {
namespace {

QString seconds_text(const QElapsedTimer& timer) { return QString::number(timer.elapsed() / 1000.0, 'f', 2); }

QStringList scene_list(const QGraphicsScene& scene, const char* mark) {
    return scene.property(mark).toStringList();
}

long long layout_count(const dxf::LayoutPtr& layout) {
    try {
        return layout ? static_cast<long long>(layout->space().size()) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

QColor MainWindow::_canvas_bg() const {
    if (_canvas_bg_override) {
        const QColor c(*_canvas_bg_override);
        if (c.isValid()) return c;
    }
    return QColor(CadViewport::BG_COLOR);
}

bool MainWindow::_heavy_model() const {
    // The large-drawing scene does not exist yet: every drawing takes the light road.
    return false;
}

ShownLayers MainWindow::_shown_layers() const {
    const DocumentContext* ctx = _ctx();
    const dxf::Document* doc = _doc();
    if (!ctx || !doc) return {};
    if (!ctx->layer_panel_hidden) return doc_visible_layers(*doc);
    std::vector<std::string> hidden(ctx->layer_panel_hidden->begin(), ctx->layer_panel_hidden->end());
    for (const std::string& frozen : frozen_names(*doc)) hidden.push_back(frozen);
    return ShownLayers(table_names(*doc), hidden);
}

void MainWindow::_set_layer_checked(const std::string& name, bool checked) {
    DocumentContext* ctx = _ctx();
    const dxf::Document* doc = _doc();
    if (!ctx || !doc) return;
    if (!ctx->layer_panel_hidden) {
        const std::vector<std::string> at_open = hidden_at_open(*doc);
        ctx->layer_panel_hidden = std::set<std::string>(at_open.begin(), at_open.end());
    }
    std::set<std::string>& hidden = *ctx->layer_panel_hidden;
    for (auto it = hidden.begin(); it != hidden.end();) it = key(*it) == key(name) ? hidden.erase(it) : std::next(it);
    if (!checked) hidden.insert(name);
    _relayout();
}

std::unique_ptr<QGraphicsScene> MainWindow::build_scene(const dxf::Document& doc, const SceneRequest& request) {
    ++_scene_builds;
    std::unique_ptr<QGraphicsScene> scene = scene_builder(doc, request);
    return scene ? std::move(scene) : std::make_unique<QGraphicsScene>();
}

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

    const QColor background = _canvas_bg();
    const std::string layout_name = ctx->active_layout.empty() ? std::string("Model") : ctx->active_layout;
    const dxf::LayoutPtr layout = _layout_obj(layout_name);
    const bool model = layout_name == "Model";

    SceneRequest request;
    request.layout = layout_name;
    request.background = background;
    request.shown = _shown_layers();
    if (model) request.hidden_handles = ctx->hidden_handles;
    std::shared_ptr<QGraphicsScene> scene(build_scene(*doc, request).release());
    const QStringList missing = scene_list(*scene, "pelmio_missing_block_refs");
    const QStringList broken = scene_list(*scene, "pelmio_broken_entities");
    set_shown_scene(scene);
    viewport->setBackgroundBrush(background);
    viewport->fit_hint.reset();
    if (fit) QTimer::singleShot(50, viewport, [v = viewport] { v->fit_all(); });

    // The spatial index and the snap engine are rebuilt here once they exist.
    _layer_cache.invalidate();
    _layer_cache.set_document(doc);
    _populate_layout_tabs();

    QString label = QStringLiteral("[") + QString::number(layout_count(layout)) + QStringLiteral("ent ") +
                    seconds_text(timer) + QStringLiteral("s]");
    if (!model) label += QStringLiteral(" [") + QString::fromStdString(layout_name) + QStringLiteral("]");
    _perf_label->setText(label);
    _perf_label->setToolTip(QString());
    if (!missing.isEmpty() || !broken.isEmpty()) _report_missing_block_refs(missing, broken);
}

void MainWindow::_report_missing_block_refs(const QStringList& names, const QStringList& broken) {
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
    // Selection pruning and the frozen-layer bounce belong to the layer panel.
    QElapsedTimer timer;
    timer.start();
    const ShownLayers shown = _shown_layers();
    const QColor background = _canvas_bg();
    if (_in_paperspace()) {
        SceneRequest request;
        request.layout = ctx->active_layout;
        request.background = background;
        request.shown = shown;
        set_shown_scene(std::shared_ptr<QGraphicsScene>(build_scene(*doc, request).release()));
        if (fit) QTimer::singleShot(50, viewport, [v = viewport] { v->fit_all(); });
    } else if (_layer_cache.valid() && _layer_cache.hidden() == ctx->hidden_handles &&
               _layer_cache.document() == doc) {
        _layer_cache.set_visible(shown);
        if (_layer_cache.scene() != _shown_scene) set_shown_scene(_layer_cache.scene());
    } else {
        std::shared_ptr<QGraphicsScene> scene =
            _layer_cache.get_scene(*doc, shown, background, ctx->hidden_handles,
                                   [this](const dxf::Document& d, const SceneRequest& r) { return build_scene(d, r); });
        set_shown_scene(scene);
        if (fit) QTimer::singleShot(50, viewport, [v = viewport] { v->fit_all(); });
    }
    _perf_label->setText(QStringLiteral("[relayout ") + seconds_text(timer) + QStringLiteral("s]"));
}

void MainWindow::_refresh() {
    DocumentContext* ctx = _ctx();
    dxf::Document* doc = _doc();
    if (!ctx || !doc) return;
    QElapsedTimer timer;
    timer.start();
    ctx->cmd_history.take_pending();
    // The heavy road (_refresh_heavy) joins here with the large-drawing scene.
    SceneRequest request;
    request.layout = ctx->active_layout;
    request.background = _canvas_bg();
    request.shown = _shown_layers();
    if (!_in_paperspace()) request.hidden_handles = ctx->hidden_handles;
    set_shown_scene(std::shared_ptr<QGraphicsScene>(build_scene(*doc, request).release()));
    _layer_cache.invalidate();
    _layer_cache.set_document(doc);
    _perf_label->setText(QStringLiteral("[refresh ") + seconds_text(timer) + QStringLiteral("s]"));
    _update_undo_redo_state();
}

} // namespace pelmio
