/*
 * Runs one command through the active document's history, turns a thrown exception into a
 * StepOutcome, then updates the canvas on request and the undo/redo state.
 */
#include "app/selection_edits/selection_steps.h"

#include <exception>
#include <string>

#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "core/base/log.h"

namespace pelmio {

StepOutcome run_selection_step(DocumentAccess& documents, SceneAccess& scene, const CommandPtr& cmd, bool refresh) {
    StepOutcome outcome;
    DocumentContext* ctx = documents.context();
    if (!ctx) return outcome;
    ctx->cmd_history.lock_notice = [&documents](int count, const std::vector<std::string>& layers, bool refused) {
        documents.lock_notice(count, layers, refused);
    };
    try {
        ctx->cmd_history.execute(cmd);
        // execute can return without keeping the command, so only finding it on top counts as run.
        outcome.ran = ctx->cmd_history.top() == cmd;
    } catch (const std::exception& e) {
        log_line("modify", std::string("a selection edit was taken back: ") + e.what());
        outcome.error = QString::fromUtf8(e.what());
        // failed() tests for a non-empty message, so an exception without text needs one here.
        if (outcome.error.isEmpty()) outcome.error = QStringLiteral("不明なエラー");
    }
    if (refresh) scene.refresh();
    documents.update_undo_redo_state();
    return outcome;
}

} // namespace pelmio
