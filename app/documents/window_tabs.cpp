// The main window's document tabs and layout tabs: installing, switching and
// closing documents, the unsaved-changes question and the titles.
#include <QAbstractButton>
#include <QFileInfo>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>

#include "app/app_info.h"
#include "app/hiding/temp_hide_controller.h"
#include "app/dimensions/dimension_settings_controller.h"
#include "app/input/dynamic_input_controller.h"
#include "app/layers/layer_panel.h"
#include "app/documents/autosave_controller.h"
#include "app/documents/save_controller.h"
#include "app/layers/layer_panel_controller.h"
#include "app/main_window.h"
#include "app/scene_controller.h"
#include "app/status_bar.h"
#include "core/base/log.h"
#include "app/welcome/welcome_page.h"

namespace pelmio {
namespace {

/// Whether a paper layout holds anything to show (more than its own viewport).
bool layout_has_content(const dxf::Layout& layout) {
    // One entity other than a viewport settles the answer at once; viewports are only counted. A
    // layout with a single VIEWPORT gives 1 > 1, which is false, so it counts as empty, while two
    // viewports make it worth a tab. Null entries are skipped.
    try {
        int viewports = 0;
        for (const dxf::EntityPtr& e : layout.space()) {
            if (!e) continue;
            if (e->dxftype() != "VIEWPORT") return true;
            ++viewports;
        }
        return viewports > 1;
    } catch (const std::exception&) {
        // A layout that cannot be read counts as having content, so it still gets its tab instead
        // of silently vanishing from the bar.
        return true;
    }
}

} // namespace


// The active context, or null when _active_doc lies outside _docs, which includes a negative
// index. The pointer is borrowed from the unique_ptr in _docs and dies when that slot is replaced
// or erased, so it must not be kept across a close.
DocumentContext* MainWindow::_ctx() const {
    if (_active_doc < 0 || _active_doc >= static_cast<int>(_docs.size())) return nullptr;
    return _docs[static_cast<std::size_t>(_active_doc)].get();
}

// Null has two meanings here: no active context, or an active context without a drawing, as on the
// welcome page. Callers that need to tell them apart must ask _ctx().
dxf::Document* MainWindow::_doc() const {
    DocumentContext* ctx = _ctx();
    return ctx ? ctx->doc().get() : nullptr;
}

QMessageBox::StandardButton MainWindow::ask(QMessageBox::Icon icon, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton default_button,
                                            const std::map<QMessageBox::StandardButton, QString>& labels) {
    // A set hook answers in place of the real box. It receives neither the default button nor the
    // labels, so its answer cannot depend on them.
    if (box_hook) return box_hook(icon, title, text, buttons);
    QMessageBox box(icon, title, text, buttons, this);
    if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
    // A label for a button that was not requested is ignored, because box.button() returns null
    // for it.
    for (const auto& [button, label] : labels)
        if (QAbstractButton* b = box.button(button)) b->setText(label);
    // Esc is tied to Cancel whenever Cancel is offered, so dismissing the box cannot pick a button
    // that acts.
    if (buttons.testFlag(QMessageBox::Cancel)) box.setEscapeButton(QMessageBox::Cancel);
    const int answer = box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // The clicked button is mapped back to its standard value; exec()'s own result serves only
    // when no button was recorded as clicked.
    return clicked ? box.standardButton(clicked) : static_cast<QMessageBox::StandardButton>(answer);
}

void MainWindow::set_doc_tabs_visibility() { _doc_tabs->setVisible(_docs.size() >= 2); }

void MainWindow::_new_document() {
    std::shared_ptr<dxf::Document> doc;
    // The drawing is created before any tab is touched, so a failure here leaves the open
    // documents and the active tab as they were.
    try {
        doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Standard);
    } catch (const std::exception& e) {
        ask(QMessageBox::Critical, QStringLiteral("新規作成エラー"), QString::fromUtf8(e.what()), QMessageBox::Ok);
        return;
    }
    _add_or_replace_document(std::make_unique<DocumentContext>(std::move(doc)));
    scene().render_and_show();
    _update_undo_redo_state();
    _sync_window_title();
    status->showMessage(QStringLiteral("新規図面を作成しました"), 3000);
}

void MainWindow::_add_or_replace_document(std::unique_ptr<DocumentContext> ctx) {
    // Runs while _active_doc still names the old document, so an unfinished figure ends up in the
    // drawing it was drawn in.
    _settle_before_leaving_document();
    // Read now because ctx is moved into _docs below and is null afterwards.
    const QString title = QString::fromStdString(ctx->title());
    // A lone context with neither drawing nor file path is the empty placeholder, such as the one
    // left after closing the last document. It is overwritten in place, so opening a drawing from
    // the welcome page leaves no blank tab behind.
    if (_docs.size() == 1 && !_docs[0]->doc() && !_docs[0]->filepath()) {
        _docs[0] = std::move(ctx);
        _active_doc = 0;
        const QSignalBlocker block(_doc_tabs);
        _doc_tabs->setTabText(0, title);
        _doc_tabs->setCurrentIndex(0);
    } else {
        _docs.push_back(std::move(ctx));
        _active_doc = static_cast<int>(_docs.size()) - 1;
        // Tab i must stand for _docs[i]. Both lists grow at the end, which keeps them in step, and
        // the blocker keeps the bar from reporting this move as a tab change.
        const QSignalBlocker block(_doc_tabs);
        _doc_tabs->addTab(title);
        _doc_tabs->setCurrentIndex(_active_doc);
    }
    set_doc_tabs_visibility();
    _on_active_document_changed();
}

// Brings the rest of the window in line with the document that _active_doc now names, so it must
// run after the index and _docs have been updated. It also copes with a context that has no
// drawing.
void MainWindow::_on_active_document_changed() {
    DocumentContext* ctx = _ctx();
    if (ctx) {
        const double factor = ctx->dim_scale_factor;
        // A stored factor of 0 is replaced by 1.0; any other value, say 50, is passed on
        // unchanged.
        dimension_settings().dim_style_settings().scale_factor = factor != 0.0 ? factor : 1.0;
    }
    // The print dialog, print frame and temporary hiding are other parts of
    // the window; they follow this point when they exist.
    layer_panel().panel()->clear_filter();
    if (!_doc()) layer_panel().layer_panel_show(); // no drawing: an empty panel
    scene().clear_foreign_spatial_index();
    scene().set_spatial_index_owner();
    _drop_tool_progress();
    temp_hide().sync_temp_hide_ui();

    // The drawing-scale button follows the new document.
    dimension_settings().sync_drawing_scale_label();
}

// Finishes a polyline or spline in progress by way of its tool. Call it before _active_doc
// changes, since the points and the command history are read from the active context.
void MainWindow::_settle_before_leaving_document() {
    // An unfinished polyline or spline is kept as drawn so far.
    const std::size_t points = _tool_points().size();
    DocumentContext* leaving = _ctx();
    // The top of the history before finishing serves as the yardstick. If finish() adds a command,
    // the top differs afterwards; if the top is still this one, nothing reached the drawing and
    // the loss is logged.
    const CommandPtr newest = leaving ? leaving->cmd_history.top() : nullptr;
    const char* shape = nullptr;
    // A tool that throws must not block the switch: the error is logged and the caller carries on
    // leaving the document.
    try {
        if (tool_mode == ToolMode::POLYLINE || tool_mode == ToolMode::SPLINE)
            if (Tool* tool = _tools.find(tool_mode); tool && tool->finish())
                shape = tool_mode == ToolMode::POLYLINE ? "polyline" : "spline";
    } catch (const std::exception& e) {
        log_line("作図", std::string("an unfinished figure could not be finished before leaving: ") + e.what());
        return;
    }
    // A refused or failed shape is dropped with the points: say so rather than lose it silently.
    if (shape && leaving && leaving->cmd_history.top() == newest)
        log_line("作図", std::string("the unfinished ") + shape + " of " + std::to_string(points) +
                             " points could not be added to the drawing being left and is dropped");
}

void MainWindow::_show_welcome() { _central_stack->setCurrentWidget(welcome_->widget()); }

// Clears half-made input and returns the tool to its starting state. The points of every open
// document are dropped, not just those of the active one, so no old click can surface after a
// later switch.
void MainWindow::_drop_tool_progress() {
    for (const auto& ctx : _docs) ctx->tool_points.clear();
    dyn_input().dyn_cancel();
    // Remembered before the detour through SELECT, so the same tool can be picked again at the end
    // with no progress left in it.
    const ToolMode previous = tool_mode;
    _set_tool(ToolMode::SELECT);
    _tools.cancel_all();
    if (ToolPreview* preview = viewport->tool_preview()) preview->clear();
    viewport->set_ortho_anchor(std::nullopt);
    viewport->_otrack_clear();
    // The earlier tool is not taken up again if a document change is meant to end it or if no
    // drawing is open; the window then stays in SELECT.
    if (previous != ToolMode::SELECT && !ended_by_document_change(previous) && has_open_drawing()) _set_tool(previous);
}

void MainWindow::store_view(DocumentContext& ctx) {
    const QTransform t = viewport->transform();
    // Nine coefficients in row order, the same order in which restore_view() hands them back to
    // QTransform.
    ctx.view_transform = std::array<double, 9>{t.m11(), t.m12(), t.m13(), t.m21(), t.m22(),
                                               t.m23(), t.m31(), t.m32(), t.m33()};
    ctx.h_scroll = viewport->horizontalScrollBar()->value();
    ctx.v_scroll = viewport->verticalScrollBar()->value();
}

void MainWindow::restore_view(const DocumentContext& ctx) {
    // A document that has never been left has no stored view, and the viewport is then left as it
    // is.
    if (!ctx.view_transform) return;
    const auto& m = *ctx.view_transform;
    // The transform goes first because the scroll bars' ranges depend on the zoom. Set the other
    // way round, the stored positions would be clamped to the ranges of the previous zoom.
    viewport->setTransform(QTransform(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]));
    viewport->horizontalScrollBar()->setValue(ctx.h_scroll);
    viewport->verticalScrollBar()->setValue(ctx.v_scroll);
    viewport->_update_lod();
}

// Leaves one document and shows another, in a fixed order: the figure is settled and the view
// stored while _active_doc still names the old document, and only then does the index move.
// Choosing the active tab again does nothing.
void MainWindow::_activate_document(int index) {
    if (index < 0 || index >= static_cast<int>(_docs.size()) || index == _active_doc) return;
    _settle_before_leaving_document();
    if (DocumentContext* leaving = _ctx()) store_view(*leaving);
    _drop_tool_progress();
    _active_doc = index;
    {
        // The bar has to follow when the switch comes from code, as in _confirm_unsaved(), without
        // reporting that move as another tab change.
        const QSignalBlocker block(_doc_tabs);
        _doc_tabs->setCurrentIndex(index);
    }
    DocumentContext& ctx = *_ctx();
    ctx.selected_entities.clear();
    if (ctx.doc()) {
        // The argument is true only when the document has no stored view. With one, restore_view()
        // runs last, so the saved zoom and scroll position win over whatever the redraw and the
        // handler leave behind.
        scene().render_and_show(!ctx.view_transform.has_value());
        _on_active_document_changed();
        restore_view(ctx);
    } else {
        _on_active_document_changed();
        _show_welcome();
    }
    _update_undo_redo_state();
    _sync_window_title();
}

void MainWindow::_on_doc_tab_changed(int index) { _activate_document(index); }

void MainWindow::_on_doc_tab_close(int index) {
    if (index < 0 || index >= static_cast<int>(_docs.size())) return;
    // This may switch to the tab being closed in order to ask about it, so _active_doc can differ
    // afterwards. Nothing has been removed yet if the answer is to stay.
    if (!_confirm_unsaved(index)) return;
    // Must come before the context is replaced or erased below, because it is passed as a raw
    // pointer.
    autosave().autosave_drop(_docs[static_cast<std::size_t>(index)].get());
    // Closing the last document puts a fresh empty context in its slot, so _docs keeps one entry
    // and index 0 stays valid.
    if (_docs.size() == 1) {
        _docs[0] = std::make_unique<DocumentContext>();
        _active_doc = 0;
        {
            const QSignalBlocker block(_doc_tabs);
            _doc_tabs->setTabText(0, QString::fromStdString(_docs[0]->title()));
        }
        set_doc_tabs_visibility();
        scene().layer_cache().invalidate();
        _on_active_document_changed();
        scene().set_shown_scene(nullptr);
        // Without a drawing this leaves the Model tab alone and hides the layout bar.
        _populate_layout_tabs();
        _show_welcome();
    } else {
        _docs.erase(_docs.begin() + index);
        // The document that slides into the closed slot becomes active, or the new last one if the
        // end was closed. Closing index 2 of three leaves two documents, and min(2, 1) selects
        // index 1.
        _active_doc = std::min(index, static_cast<int>(_docs.size()) - 1);
        {
            // Removing a tab can shift the bar's current index, and a signal sent halfway would
            // carry an index that does not match _active_doc yet.
            const QSignalBlocker block(_doc_tabs);
            _doc_tabs->removeTab(index);
            _doc_tabs->setCurrentIndex(_active_doc);
        }
        set_doc_tabs_visibility();
        if (_doc()) {
            scene().render_and_show(true);
        } else {
            scene().set_shown_scene(nullptr);
            _show_welcome();
        }
        _on_active_document_changed();
    }
    _update_undo_redo_state();
    _sync_window_title();
}

// Returns true when the document may be closed: it is unmodified, its changes were given up, or
// they were saved. An index out of range also gives true, as there is nothing to lose.
bool MainWindow::_confirm_unsaved(int index) {
    if (index < 0 || index >= static_cast<int>(_docs.size())) return true;
    if (!_docs[static_cast<std::size_t>(index)]->is_modified()) return true;
    // Setting the variable to exactly 0 skips the question, and the changes are then dropped
    // without a prompt.
    if (qEnvironmentVariable("PELMIO_CONFIRM_UNSAVED") == QStringLiteral("0")) return true;
    // save_file() is not told which document to save, so the one in question is made active first.
    // The user also sees the drawing being asked about.
    if (index != _active_doc) _activate_document(index);
    DocumentContext& ctx = *_docs[static_cast<std::size_t>(index)];
    const QString text = QStringLiteral("「") + QString::fromStdString(ctx.title()) +
                         QStringLiteral("」に保存していない変更があります。\n保存しますか?");
    const QMessageBox::StandardButton answer =
        ask(QMessageBox::Question, QStringLiteral("保存していない変更"), text,
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save,
            {{QMessageBox::Save, QStringLiteral("保存する")},
             {QMessageBox::Discard, QStringLiteral("保存しない")},
             {QMessageBox::Cancel, QStringLiteral("キャンセル")}});
    if (answer == QMessageBox::Discard) return true;
    if (answer != QMessageBox::Save) return false;
    saving().save_file();
    // A save that fails or is abandoned leaves the document modified, and the close is then called
    // off.
    return !ctx.is_modified();
}

void MainWindow::_sync_doc_tab_title() {
    DocumentContext* ctx = _ctx();
    // The tab bar may hold fewer tabs than there are documents; without this test the title would
    // be set on a tab that does not exist.
    if (!ctx || _active_doc >= _doc_tabs->count()) return;
    const bool modified = ctx->is_modified();
    const QSignalBlocker block(_doc_tabs);
    _doc_tabs->setTabText(_active_doc,
                          QString::fromStdString(ctx->title()) + (modified ? QStringLiteral(" *") : QString()));
    // Records which state the titles show at present; _sync_window_title() writes the same field.
    ctx->_shown_modified = modified;
}

void MainWindow::_sync_window_title() {
    QStringList parts{APP_TITLE};
    if (DocumentContext* ctx = _ctx()) {
        const bool modified = ctx->is_modified();
        const QString mark = modified ? QStringLiteral(" *") : QString();
        // A document with a path shows its file name, with " *" added while modified. One without
        // a path appears by its title only once modified, so an untouched new drawing leaves just
        // the application title.
        if (ctx->filepath())
            parts << QFileInfo(QString::fromStdString(*ctx->filepath())).fileName() + mark;
        else if (modified)
            parts << QString::fromStdString(ctx->title()) + mark;
        ctx->_shown_modified = modified;
    }
    setWindowTitle(parts.join(QStringLiteral(" — ")));
}

bool MainWindow::_in_paperspace() const {
    const DocumentContext* ctx = _ctx();
    return ctx && ctx->active_layout != "Model";
}

// Finds a layout by name and falls back to model space for a missing name, an unknown one or a
// lookup that throws. Null comes back without a drawing or when fetching model space throws as
// well, so callers must test the result.
dxf::LayoutPtr MainWindow::_layout_obj(const std::optional<std::string>& name) const {
    const dxf::Document* doc = _doc();
    if (!doc) return nullptr;
    try {
        if (!name || *name == "Model" || *name == "*Model_Space") return doc->layouts().modelspace();
        if (dxf::LayoutPtr layout = doc->layouts().find(*name)) return layout;
    } catch (const std::exception&) {
    }
    try {
        return doc->layouts().modelspace();
    } catch (const std::exception&) {
        return nullptr;
    }
}


void MainWindow::_populate_layout_tabs() {
    // Emptying and refilling the bar moves its current index several times; unblocked, each move
    // could be taken for the user choosing a layout.
    const QSignalBlocker block(_layout_tabs);
    while (_layout_tabs->count() > 0) _layout_tabs->removeTab(0);
    // Entry i holds the real layout name behind tab i. The name cannot be read back from the tab,
    // since the model tab shows a translated text.
    _layout_tab_names = {"Model"};
    if (const dxf::Document* doc = _doc()) {
        try {
            for (const dxf::LayoutPtr& layout : doc->layouts().in_tab_order()) {
                // One layout that throws is skipped and the others keep their tabs. If the list
                // itself cannot be walked, the outer handler falls back to Model alone.
                try {
                    if (!layout || layout->is_modelspace()) continue;
                    if (layout_has_content(*layout)) _layout_tab_names.push_back(layout->name());
                } catch (const std::exception&) {
                }
            }
        } catch (const std::exception&) {
            _layout_tab_names = {"Model"};
        }
    }
    for (const std::string& name : _layout_tab_names)
        _layout_tabs->addTab(name == "Model" ? QStringLiteral("モデル") : QString::fromStdString(name));
    DocumentContext* ctx = _ctx();
    const std::string active = ctx ? ctx->active_layout : std::string("Model");
    const auto it = std::find(_layout_tab_names.begin(), _layout_tab_names.end(), active);
    if (it != _layout_tab_names.end()) {
        _layout_tabs->setCurrentIndex(static_cast<int>(it - _layout_tab_names.begin()));
    } else {
        _layout_tabs->setCurrentIndex(0);
        // The remembered layout has no tab, for instance because it is empty. The context is moved
        // to Model too, so that the selected tab and active_layout agree.
        if (ctx && ctx->doc()) ctx->active_layout = "Model";
    }
    _layout_tabs->setVisible(_layout_tab_names.size() > 1);
}

void MainWindow::_on_layout_tab_changed(int index) {
    DocumentContext* ctx = _ctx();
    if (!ctx || !ctx->doc()) return;
    if (index < 0 || index >= static_cast<int>(_layout_tab_names.size())) return;
    const std::string& name = _layout_tab_names[static_cast<std::size_t>(index)];
    // Choosing the layout already shown must not drop the tool's progress or the selection.
    if (name == ctx->active_layout) return;
    ctx->active_layout = name;
    // Points and selected entities belong to the layout being left, so both are cleared before the
    // new one is drawn.
    _drop_tool_progress();
    ctx->selected_entities.clear();
    scene().render_and_show(true);
    // The model space message goes after three seconds. The paper space one is given 0, Qt's value
    // for no timeout, because its advice holds for as long as the layout is shown.
    if (name == "Model")
        status->showMessage(QStringLiteral("モデル空間 — 編集可能"), 3000);
    else
        status->showMessage(QStringLiteral("紙空間レイアウト「") + QString::fromStdString(name) +
                                QStringLiteral("」— 閲覧・プロット用 (作図/編集はモデルタブで)"),
                            0);
}

} // namespace pelmio
