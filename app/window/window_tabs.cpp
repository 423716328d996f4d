// The main window's document tabs and layout tabs: installing, switching and
// closing documents, the unsaved-changes question and the titles.
#include <QFileInfo>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>

#include "app/raster/raster_review_controller.h"
#include "app/support/app_info.h"
#include "app/hiding/temp_hide_controller.h"
#include "app/printing/printing_controller.h"
#include "app/dimensions/dimension_settings_controller.h"
#include "app/double_line/double_line_tool.h"
#include "app/input/dynamic_input_controller.h"
#include "app/layers/layer_panel.h"
#include "app/documents/autosave_controller.h"
#include "app/documents/save_controller.h"
#include "app/layers/layer_panel_controller.h"
#include "app/window/main_window.h"
#include "app/window/qt_dialog_host.h"
#include "app/window/scene_controller.h"
#include "app/support/status_bar.h"
#include "core/base/log.h"
#include "app/welcome/welcome_page.h"

namespace pelmio {
namespace {

/// Whether a paper layout holds anything to show (more than its own viewport).
bool layout_has_content(const dxf::Layout& layout) {
    try {
        int viewports = 0;
        for (const dxf::EntityPtr& e : layout.space()) {
            if (!e) continue;
            if (e->dxftype() != "VIEWPORT") return true;
            ++viewports;
        }
        // One viewport counts as the sheet's own: a layout with a single VIEWPORT is empty, one
        // with two has content.
        return viewports > 1;
    } catch (const std::exception&) {
        log_caught("layouts", "the contents of a paper layout could not be read; its tab is shown");
        return true;
    }
}

} // namespace


// The pointer is borrowed from documents and dies when that slot is replaced or erased, so it must
// not be kept across a tab close. Null when active_index lies outside the list.
DocumentContext* MainWindow::context() const {
    if (active_index < 0 || active_index >= static_cast<int>(documents.size())) return nullptr;
    return documents[static_cast<std::size_t>(active_index)].get();
}

// Borrowed pointers in the order of documents, valid only until one of them is closed or replaced.
std::vector<DocumentContext*> MainWindow::open_contexts() const {
    std::vector<DocumentContext*> out;
    out.reserve(documents.size());
    for (const std::unique_ptr<DocumentContext>& ctx : documents) out.push_back(ctx.get());
    return out;
}

// Null both without an active context and for a context that holds no drawing, so a non-null
// context() does not promise a document.
dxf::Document* MainWindow::document() const {
    DocumentContext* ctx = context();
    return ctx ? ctx->doc().get() : nullptr;
}

void MainWindow::show_status(const QString& text, int timeout_ms) { status->showMessage(text, timeout_ms); }

QString MainWindow::status_text() const { return status->currentMessage(); }

// The window answers its parts' dialogs through whichever host is installed.
QWidget* MainWindow::dialog_parent() { return dialogs_->dialog_parent(); }

int MainWindow::exec_dialog(QDialog& dialog) { return dialogs_->exec_dialog(dialog); }

QMessageBox::StandardButton MainWindow::ask(QMessageBox::Icon icon, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton default_button,
                                            const std::map<QMessageBox::StandardButton, QString>& labels) {
    return dialogs_->ask(icon, title, text, buttons, default_button, labels);
}

void MainWindow::show_with_details(QMessageBox::Icon icon, const QString& title, const QString& text,
                                   const QString& details) {
    dialogs_->show_with_details(icon, title, text, details);
}

std::optional<QString> MainWindow::ask_text(const QString& title, const QString& label, const QString& text,
                                            bool multiline) {
    return dialogs_->ask_text(title, label, text, multiline);
}

std::optional<QString> MainWindow::ask_item(const QString& title, const QString& label, const QStringList& items,
                                            int current) {
    return dialogs_->ask_item(title, label, items, current);
}

void MainWindow::show_menu(QMenu& menu, const QPoint& global_pos) { dialogs_->show_menu(menu, global_pos); }

// A null host brings the Qt dialogs back, so dialogs_ is not left empty and the forwarding methods
// above can use it unchecked.
void MainWindow::answer_dialogs_with(std::unique_ptr<DialogHost> host) {
    dialogs_ = host ? std::move(host) : std::make_unique<QtDialogHost>(this);
}

void MainWindow::set_doc_tabs_visibility() { doc_tabs->setVisible(documents.size() >= 2); }

void MainWindow::new_document() {
    std::shared_ptr<dxf::Document> doc;
    try {
        doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Standard);
    } catch (const std::exception& e) {  // boundary: the failure is a message box
        // Nothing has been installed at this point, so a failure leaves the open documents and the
        // active tab as they were.
        ask(QMessageBox::Critical, QStringLiteral("新規作成エラー"), QString::fromUtf8(e.what()), QMessageBox::Ok);
        return;
    }
    // This makes the new document the active one, which the title calls below read through
    // context(). It has to come before them.
    add_or_replace_document(std::make_unique<DocumentContext>(std::move(doc)));
    scene().render_and_show();
    // Nothing to fit yet: on a canvas that never showed a drawing the first
    // texts would stand upside down and drags would move the wrong way.
    viewport->turn_y_up();
    update_undo_redo_state();
    sync_window_title();
    status->showMessage(QStringLiteral("新規図面を作成しました"), 3000);
}

// Takes ownership of ctx and makes it the active document, but does not draw it: new_document()
// renders afterwards.
void MainWindow::add_or_replace_document(std::unique_ptr<DocumentContext> ctx) {
    // Runs while active_index still points at the drawing being left, so an unfinished figure
    // lands there and not in the new document.
    settle_before_leaving_document();
    const QString title = QString::fromStdString(ctx->title());
    // A sole context with neither a drawing nor a path is only a placeholder. It is replaced in
    // place, so the first drawing takes tab 0 instead of opening beside an empty tab.
    if (documents.size() == 1 && !documents[0]->doc() && !documents[0]->filepath()) {
        documents[0] = std::move(ctx);
        active_index = 0;
        const QSignalBlocker block(doc_tabs);
        doc_tabs->setTabText(0, title);
        doc_tabs->setCurrentIndex(0);
    } else {
        documents.push_back(std::move(ctx));
        // Slot and tab index must stay equal: with two documents open, the third goes to slot 2
        // and its tab is added at index 2.
        active_index = static_cast<int>(documents.size()) - 1;
        const QSignalBlocker block(doc_tabs);
        doc_tabs->addTab(title);
        doc_tabs->setCurrentIndex(active_index);
    }
    set_doc_tabs_visibility();
    on_active_document_changed();
}

// Brings the panels, the tools and the spatial index in line with the document that active_index
// names, so active_index must be set before the call. It also runs when the active context holds
// no drawing.
void MainWindow::on_active_document_changed() {
    DocumentContext* ctx = context();
    if (ctx) {
        const double factor = ctx->dim_scale_factor;
        // A stored factor of 0 is read as 1, while any other value is taken as it is.
        dimension_settings().dim_style_settings().scale_factor = factor != 0.0 ? factor : 1.0;
    }
    layer_panel().panel()->clear_filter();
    if (!document()) layer_panel().layer_panel_show(); // no drawing: an empty panel
    scene().clear_foreign_spatial_index();
    scene().set_spatial_index_owner();
    drop_tool_progress();
    temp_hide().sync_temp_hide_ui();
    printing().on_document_changed();

    // The drawing-scale button follows the new document.
    dimension_settings().sync_drawing_scale_label();
}

// Finishes what the current tool has begun in the drawing being left. Call it before active_index
// changes and before drop_tool_progress(), which clears the points it needs.
void MainWindow::settle_before_leaving_document() {
    // An unfinished wall is finished in the drawing being left; one that
    // cannot be is logged and its refusal shown, never dropped silently.
    if (tool_mode_ == ToolMode::DOUBLE_LINE)
        if (auto* walls = dynamic_cast<DoubleLineTool*>(tools_.find(tool_mode_))) {
            const std::size_t wall_points = tool_points().size();
            // Empty means the wall was settled. A refusal and an exception both end up here as
            // text, so one branch below reports either.
            std::optional<QString> failed;
            try {
                failed = walls->settle();
            } catch (const std::exception& e) {
                failed = QString::fromUtf8(e.what());
            }
            if (failed) {
                log_line("マルチ線", "the unfinished wall of " + std::to_string(wall_points) +
                                         " points could not be added to the drawing being left and is dropped: " +
                                         failed->toStdString());
                // Captured by value, because the timer runs from the event loop after this
                // function has returned. With the window as the timer's context, the call is
                // dropped if the window is gone by then.
                const QString text = *failed;
                // After the switch, whose own prompts would replace it at once.
                QTimer::singleShot(0, this, [this, text] { status->showMessage(text, 8000); });
            }
            return;
        }
    // An unfinished polyline or spline is kept as drawn so far.
    const std::size_t points = tool_points().size();
    DocumentContext* leaving = context();
    // The newest command before finishing, kept for comparison. If finish() returns true but the
    // top of the history is still this one, no command was added, and the figure is logged as
    // dropped.
    const CommandPtr newest = leaving ? leaving->cmd_history.top() : nullptr;
    const char* shape = nullptr;
    try {
        if (tool_mode_ == ToolMode::POLYLINE || tool_mode_ == ToolMode::SPLINE)
            if (Tool* tool = tools_.find(tool_mode_); tool && tool->finish())
                shape = tool_mode_ == ToolMode::POLYLINE ? "polyline" : "spline";
    } catch (const std::exception& e) {
        log_line("作図", std::string("an unfinished figure could not be finished before leaving: ") + e.what());
        return;
    }
    // A refused or failed shape is dropped with the points: say so rather than lose it silently.
    if (shape && leaving && leaving->cmd_history.top() == newest)
        log_line("作図", std::string("the unfinished ") + shape + " of " + std::to_string(points) +
                             " points could not be added to the drawing being left and is dropped");
}

void MainWindow::show_welcome() { central_stack->setCurrentWidget(welcome_->widget()); }

// Throws away half-done input and restarts the tool that was active. Anything worth keeping must
// have gone through settle_before_leaving_document() first.
void MainWindow::drop_tool_progress() {
    // The points of all open documents are cleared, not just those of the active one.
    for (const auto& ctx : documents) ctx->tool_points.clear();
    dyn_input().dyn_cancel();
    // Remembered here because set_tool() below switches the mode to SELECT. Going through SELECT
    // and back gives the earlier tool a fresh start.
    const ToolMode previous = tool_mode_;
    set_tool(ToolMode::SELECT);
    tools_.cancel_all();
    // A row never starts from a dimension of the document left behind.
    tool_host().set_last_dimension(nullptr);
    if (ToolPreview* preview = viewport->tool_preview()) preview->clear();
    viewport->set_ortho_anchor(std::nullopt);
    viewport->_otrack_clear();
    // The earlier tool returns only if a document change does not end it and a drawing is open;
    // otherwise SELECT stays.
    if (previous != ToolMode::SELECT && !ended_by_document_change(previous) && has_open_drawing()) set_tool(previous);
}

// Saves the view for restore_view(), which reads the nine matrix values back in the same
// row-by-row order. The scroll positions are kept separately because the view's transform does not
// contain them.
void MainWindow::store_view(DocumentContext& ctx) {
    const QTransform t = viewport->transform();
    ctx.view_transform = std::array<double, 9>{t.m11(), t.m12(), t.m13(), t.m21(), t.m22(),
                                               t.m23(), t.m31(), t.m32(), t.m33()};
    ctx.h_scroll = viewport->horizontalScrollBar()->value();
    ctx.v_scroll = viewport->verticalScrollBar()->value();
}

void MainWindow::restore_view(const DocumentContext& ctx) {
    // A document without a stored view keeps whatever view rendering has just given it.
    if (!ctx.view_transform) return;
    const auto& m = *ctx.view_transform;
    viewport->setTransform(QTransform(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]));
    // The scroll bars come after the transform: setting the transform recomputes their ranges, and
    // a value set earlier could be clamped to the old range.
    viewport->horizontalScrollBar()->setValue(ctx.h_scroll);
    viewport->verticalScrollBar()->setValue(ctx.v_scroll);
    viewport->_update_lod();
}

void MainWindow::activate_document(int index) {
    // An index that is already active does nothing, so a repeated tab signal neither redraws nor
    // clears the selection.
    if (index < 0 || index >= static_cast<int>(documents.size()) || index == active_index) return;
    // The order matters: the figure is finished in the old drawing, then its view is stored, then
    // the leftover points are dropped. All of it needs active_index to be unchanged still.
    settle_before_leaving_document();
    if (DocumentContext* leaving = context()) store_view(*leaving);
    drop_tool_progress();
    active_index = index;
    {
        const QSignalBlocker block(doc_tabs);
        doc_tabs->setCurrentIndex(index);
    }
    DocumentContext& ctx = *context();
    // A document comes back with nothing selected, even if it had a selection when it was left.
    ctx.selected_entities.clear();
    if (ctx.doc()) {
        // The argument is true only when no view is stored; otherwise restore_view() below sets
        // the view.
        scene().render_and_show(!ctx.view_transform.has_value());
        on_active_document_changed();
        // Comes last, so that neither rendering nor the panel updates can move the view after it
        // is restored.
        restore_view(ctx);
    } else {
        on_active_document_changed();
        show_welcome();
    }
    update_undo_redo_state();
    sync_window_title();
}

void MainWindow::on_doc_tab_changed(int index) { activate_document(index); }

void MainWindow::on_doc_tab_close(int index) {
    if (index < 0 || index >= static_cast<int>(documents.size())) return;
    // This may make the document at index the active one. On a refusal the method ends here and
    // the tab stays open.
    if (!confirm_unsaved(index)) return;
    // Both controllers get the pointer while the context still exists; the branches below destroy
    // it.
    raster_review().document_closing(documents[static_cast<std::size_t>(index)].get());
    autosave().autosave_drop(documents[static_cast<std::size_t>(index)].get());
    if (documents.size() == 1) {
        // The last document is replaced by a blank context rather than removed, so the list does
        // not become empty and index 0 stays valid. add_or_replace_document() can later reuse this
        // slot.
        documents[0] = std::make_unique<DocumentContext>();
        active_index = 0;
        {
            const QSignalBlocker block(doc_tabs);
            doc_tabs->setTabText(0, QString::fromStdString(documents[0]->title()));
        }
        set_doc_tabs_visibility();
        scene().layer_cache().invalidate();
        on_active_document_changed();
        scene().set_shown_scene(nullptr);
        populate_layout_tabs();
        show_welcome();
    } else {
        documents.erase(documents.begin() + index);
        // The document that slides into the closed slot becomes active, or the last one if there
        // is none. With three open, closing index 1 leaves 1 active, and closing index 2 gives
        // min(2, 1) = 1.
        active_index = std::min(index, static_cast<int>(documents.size()) - 1);
        {
            // Removing a current tab makes Qt choose another and signal it. The signal is held
            // back until the tab bar agrees with active_index again.
            const QSignalBlocker block(doc_tabs);
            doc_tabs->removeTab(index);
            doc_tabs->setCurrentIndex(active_index);
        }
        set_doc_tabs_visibility();
        if (document()) {
            scene().render_and_show(true);
        } else {
            scene().set_shown_scene(nullptr);
            show_welcome();
        }
        on_active_document_changed();
    }
    update_undo_redo_state();
    sync_window_title();
}

// True means the caller may close the document: it is unmodified, its changes are given up, or it
// has been saved. An index out of range is also true, as there is nothing to lose.
bool MainWindow::confirm_unsaved(int index) {
    if (index < 0 || index >= static_cast<int>(documents.size())) return true;
    if (!documents[static_cast<std::size_t>(index)]->is_modified()) return true;
    // Only the exact value 0 skips the question and lets changes go unsaved; an unset variable or
    // any other value still asks.
    if (qEnvironmentVariable("PELMIO_CONFIRM_UNSAVED") == QStringLiteral("0")) return true;
    // save_file() takes no index, so the document in question is made active first. It also stays
    // active if the user then cancels.
    if (index != active_index) activate_document(index);
    DocumentContext& ctx = *documents[static_cast<std::size_t>(index)];
    const QString text = QStringLiteral("「") + QString::fromStdString(ctx.title()) +
                         QStringLiteral("」に保存していない変更があります。\n保存しますか?");
    const QMessageBox::StandardButton answer =
        ask(QMessageBox::Question, QStringLiteral("保存していない変更"), text,
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save,
            {{QMessageBox::Save, QStringLiteral("保存する")},
             {QMessageBox::Discard, QStringLiteral("保存しない")},
             {QMessageBox::Cancel, QStringLiteral("キャンセル")}});
    if (answer == QMessageBox::Discard) return true;
    // Any answer other than the two buttons that let the close go on counts as a cancel.
    if (answer != QMessageBox::Save) return false;
    saving().save_file();
    // The outcome is read from the document, not from the save call: if it is still modified
    // afterwards, the tab must not close.
    return !ctx.is_modified();
}

void MainWindow::sync_doc_tab_title() {
    DocumentContext* ctx = context();
    if (!ctx || active_index >= doc_tabs->count()) return;
    const bool modified = ctx->is_modified();
    const QSignalBlocker block(doc_tabs);
    doc_tabs->setTabText(active_index,
                          QString::fromStdString(ctx->title()) + (modified ? QStringLiteral(" *") : QString()));
    // Records the mark as it is displayed, which sync_tab_title() repeats when it renames this tab
    // in the background.
    ctx->_shown_modified = modified;
}

void MainWindow::sync_tab_title(int index) {
    // The active tab takes the full path, which checks the modified state anew and updates the
    // window title as well.
    if (index == active_index) {
        sync_doc_tab_title();
        sync_window_title();
        return;
    }
    if (index < 0 || index >= static_cast<int>(documents.size()) || index >= doc_tabs->count()) return;
    const DocumentContext& ctx = *documents[static_cast<std::size_t>(index)];
    const QSignalBlocker block(doc_tabs);
    // The modified mark of a background tab is kept as it shows; only its name changes.
    doc_tabs->setTabText(index, QString::fromStdString(ctx.title()) +
                                    (ctx._shown_modified ? QStringLiteral(" *") : QString()));
}

// A saved file shows its file name, so a changed plan.dxf adds "plan.dxf *" after the
// application's name. A document without a path appears only once modified; until then the
// application's name stands alone.
void MainWindow::sync_window_title() {
    QStringList parts{APP_TITLE};
    if (DocumentContext* ctx = context()) {
        const bool modified = ctx->is_modified();
        const QString mark = modified ? QStringLiteral(" *") : QString();
        if (ctx->filepath())
            parts << QFileInfo(QString::fromStdString(*ctx->filepath())).fileName() + mark;
        else if (modified)
            parts << QString::fromStdString(ctx->title()) + mark;
        ctx->_shown_modified = modified;
    }
    setWindowTitle(parts.join(QStringLiteral(" — ")));
}

// False without a context too, so a false result does not mean that a drawing is open.
bool MainWindow::in_paperspace() const {
    const DocumentContext* ctx = context();
    return ctx && ctx->active_layout != "Model";
}

// No name, "Model" and "*Model_Space" all mean model space, and a name that is not found falls
// back to it as well. Callers that must tell a missing layout apart cannot do so from the result.
dxf::LayoutPtr MainWindow::layout_obj(const std::optional<std::string>& name) const {
    const dxf::Document* doc = document();
    if (!doc) return nullptr;
    try {
        if (!name || *name == "Model" || *name == "*Model_Space") return doc->layouts().modelspace();
        if (dxf::LayoutPtr layout = doc->layouts().find(*name)) return layout;
    } catch (const std::exception&) {
        log_caught("layouts", "the layout " + name.value_or("Model") + " could not be looked up; model space stands in");
    }
    // Reached both after a failed lookup and when find() had no such layout.
    try {
        return doc->layouts().modelspace();
    } catch (const std::exception&) {
        log_caught("layouts", "model space could not be looked up");
        return nullptr;
    }
}


// Rebuilds the tabs from the active document. layout_tab_names runs parallel to the tab bar, and
// on_layout_tab_changed() uses a tab's index to look up its name, so both must be filled in the
// same order.
void MainWindow::populate_layout_tabs() {
    // Removing and adding tabs changes the current index. Without the block, those signals would
    // go out while names and tabs do not match.
    const QSignalBlocker block(layout_tabs);
    while (layout_tabs->count() > 0) layout_tabs->removeTab(0);
    layout_tab_names = {"Model"};
    if (const dxf::Document* doc = document()) {
        try {
            for (const dxf::LayoutPtr& layout : doc->layouts().in_tab_order()) {
                try {
                    // Model space already has its place at the front of the list, so listing it
                    // here would give it a second tab.
                    if (!layout || layout->is_modelspace()) continue;
                    if (layout_has_content(*layout)) layout_tab_names.push_back(layout->name());
                } catch (const std::exception&) {
                    log_caught("layouts", "a paper layout's name could not be read; it gets no tab");
                }
            }
        } catch (const std::exception&) {
            log_caught("layouts", "the paper layouts could not be listed; model space alone has a tab");
            // Names gathered before the exception are discarded too, so a listing that broke off
            // halfway shows no paper tabs.
            layout_tab_names = {"Model"};
        }
    }
    // Only the caption is translated: the list keeps "Model", the value that active_layout is
    // compared with.
    for (const std::string& name : layout_tab_names)
        layout_tabs->addTab(name == "Model" ? QStringLiteral("モデル") : QString::fromStdString(name));
    DocumentContext* ctx = context();
    const std::string active = ctx ? ctx->active_layout : std::string("Model");
    const auto it = std::find(layout_tab_names.begin(), layout_tab_names.end(), active);
    if (it != layout_tab_names.end()) {
        layout_tabs->setCurrentIndex(static_cast<int>(it - layout_tab_names.begin()));
    } else {
        // The active layout has no tab, for example because it is empty. The first tab is
        // selected, and active_layout must follow it, or the tab bar and in_paperspace() would
        // disagree.
        layout_tabs->setCurrentIndex(0);
        if (ctx && ctx->doc()) ctx->active_layout = "Model";
    }
    layout_tabs->setVisible(layout_tab_names.size() > 1);
}

void MainWindow::on_layout_tab_changed(int index) {
    DocumentContext* ctx = context();
    if (!ctx || !ctx->doc()) return;
    if (index < 0 || index >= static_cast<int>(layout_tab_names.size())) return;
    const std::string& name = layout_tab_names[static_cast<std::size_t>(index)];
    // Choosing the layout that is already active must not drop the tool's progress or the
    // selection.
    if (name == ctx->active_layout) return;
    // Set before the steps below, so that in_paperspace() already answers for the new layout while
    // the tools restart and the scene is drawn.
    ctx->active_layout = name;
    drop_tool_progress();
    // The selection was made in the layout being left, so it is not carried into the new one.
    ctx->selected_entities.clear();
    scene().render_and_show(true);
    printing().on_print_layout_changed();
    if (name == "Model")
        status->showMessage(QStringLiteral("モデル空間 — 編集可能"), 3000);
    else
        status->showMessage(QStringLiteral("紙空間レイアウト「") + QString::fromStdString(name) +
                                QStringLiteral("」— 閲覧・プロット用 (作図/編集はモデルタブで)"),
                            0);
}

} // namespace pelmio
