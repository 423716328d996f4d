// The selection of the active document and how it is shown: pruning what
// undo, redo or erase took out of the drawing, the highlight with the boxes
// the spatial index already holds, grips in STRETCH, and the properties panel.
#include "app/window/main_window.h"
#include "app/window/scene_controller.h"
#include "app/properties/properties_controller.h"
#include "app/support/status_bar.h"
#include "core/base/log.h"
#include "core/history/entity_refs.h"

namespace pelmio {

void MainWindow::prune_dead_selection() {
    DocumentContext* ctx = context();
    if (!ctx) return;
    try {
        std::vector<EntityPtr> alive;
        alive.reserve(ctx->selected_entities.size());
        for (const EntityPtr& e : ctx->selected_entities)
            if (still_in_drawing(e)) alive.push_back(e);
        if (alive.size() != ctx->selected_entities.size()) ctx->selected_entities.swap(alive);
    } catch (const std::exception& e) {
        log_line("selection", std::string("the selection could not be pruned: ") + e.what());
    }
}

void MainWindow::show_selection_visuals() {
    prune_dead_selection();
    DocumentContext* ctx = context();
    const std::vector<EntityPtr> none;
    const std::vector<EntityPtr>& selected = ctx ? ctx->selected_entities : none;
    if (SelectionOverlay* overlay = viewport->selection_overlay()) {
        if (selected.empty()) {
            overlay->clear();
        } else {
            // The index measured these boxes already; a change of the selection measures none.
            std::map<const dxf::Entity*, WorldBox> boxes;
            if (scene().spatial_index_owner() == ctx) {
                const BoxById& filed = scene().spatial_index()->_bbox_by_id();
                for (const EntityPtr& e : selected)
                    if (const Box* b = filed.find(e.get())) boxes[e.get()] = *b;
            }
            overlay->show_for_entities(selected, 5.0, &boxes);
        }
    }
    if (GripOverlay* grips = viewport->grip_overlay()) {
        if (tool_mode_ == ToolMode::STRETCH && !selected.empty()) grips->show_for_entities(selected);
        else grips->clear();
    }
    properties().update_properties_panel();
}

void MainWindow::clear_selection_visuals() {
    if (SelectionOverlay* overlay = viewport->selection_overlay()) overlay->clear();
    if (GripOverlay* grips = viewport->grip_overlay()) grips->clear();
    properties().update_properties_panel();
}

void MainWindow::set_selection(const std::vector<EntityPtr>& entities, const QString& message) {
    if (DocumentContext* ctx = context()) ctx->selected_entities = entities;
    if (entities.empty()) clear_selection_visuals();
    else show_selection_visuals();
    status->showMessage(message, 0);
}

void MainWindow::clear_selection() {
    if (DocumentContext* ctx = context()) ctx->selected_entities.clear();
    clear_selection_visuals();
    status->showMessage(QStringLiteral("選択解除"), 2000);
}

} // namespace pelmio
