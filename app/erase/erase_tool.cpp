/*
 * Turns a press into the deletion of the one entity picked there, run through the host as a
 * command of its own. Without a drawing, in paper space or over empty ground the press deletes
 * nothing. The running total shown to the user rises only after a command has succeeded.
 */
#include "app/erase/erase_tool.h"

#include <memory>

#include "app/support/qt_text.h"
#include "core/commands/delete_commands.h"
#include "core/history/document_context.h"
#include "modules/geom/select_filter/select_filter.h"

namespace pelmio {
namespace {

const QString ERASE_PAPER_SPACE_REFUSAL =
    QStringLiteral("紙空間は閲覧・プロット用です。作図/編集はモデルタブで行ってください。");

} // namespace

void EraseTool::press(dxf::Vec2 at) {
    DocumentContext* ctx = host_.document();
    if (!ctx || !ctx->doc()) return;
    if (host_.in_paper_space()) {
        host_.show_status(ERASE_PAPER_SPACE_REFUSAL, 3000);
        return;
    }
    const dxf::EntityPtr target = host_.pick(at);
    if (!target) {
        host_.show_status(QStringLiteral("[削除モード] 図形の上でクリック / 右クリック → その場で削除 | Esc: 終了"), 0);
        return;
    }
    // Read before the command runs, because the status line names the kind after the entity has
    // been deleted.
    const QString kind = q(entity_kind_name(target));
    // No description of its own: the step is named by its one member.
    auto cmd = std::make_shared<DeleteEntitiesCommand>(ctx->doc().get(), std::vector<dxf::EntityPtr>{target});
    // Happens before the command runs, so a deletion that fails still leaves the selection empty.
    host_.clear_selection();
    if (!host_.run_command(cmd, QStringLiteral("削除できませんでした: "))) return;
    ++erased_;
    host_.show_status(QStringLiteral("[削除モード] %1を削除 (計 %2) — 続けてクリック / 右クリック | Ctrl+Z: 戻す | "
                                     "Esc: 終了")
                          .arg(kind)
                          .arg(erased_),
                      0);
}

void add_erase_tools(ToolRegistry& tools, ToolHost& host) {
    tools.add(ToolMode::ERASE, std::make_unique<EraseTool>(host));
}

} // namespace pelmio
