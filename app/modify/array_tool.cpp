// The polar array tool's click with its count and angle, and the rectangular
// array with its grid: copies of the selection as one undo step each.
#include "app/modify/array_tool.h"

#include <QInputDialog>
#include <QMessageBox>

#include <cmath>

#include "app/host/dialog_host.h"
#include "app/modify/transform_dialogs.h"
#include "app/support/number_fields.h"
#include "core/base/log.h"
#include "core/history/batch_command.h"
#include "core/commands/entity_commands.h"
#include "core/commands/transform_commands.h"
#include "core/history/document_context.h"
#include "dxf/math/angles.h"

namespace pelmio {
namespace {

using dxf::Vec2;

const QString POLAR_TITLE = QStringLiteral("極座標配列複写");
const QString RECT_TITLE = QStringLiteral("矩形配列複写");
const QString SELECT_FIRST = QStringLiteral("複写するエンティティを先に選択してください。");

/// One number of a modify command, typed with arithmetic allowed; nothing when cancelled.
std::optional<double> ask_number(HostPrompts& prompts, const QString& title, const QString& label, double value,
                                 double lowest, double highest, int decimals) {
    ExprNumberDialog dialog(prompts.dialog_parent(), title, label, value, lowest, highest, decimals);
    if (prompts.exec_dialog(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.field()->value();
}

} // namespace

std::optional<int> ask_count(HostPrompts& prompts, const QString& title, const QString& label, int value, int lowest,
                             int highest) {
    QInputDialog dialog(prompts.dialog_parent());
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setInputMode(QInputDialog::IntInput);
    dialog.setIntRange(lowest, highest);
    dialog.setIntValue(value);
    if (prompts.exec_dialog(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.intValue();
}

void ArrayPolarTool::apply(Vec2 centre) {
    DocumentContext* ctx = host_.document();
    if (!ctx || !ctx->doc() || ctx->selected_entities.empty()) return;
    const std::optional<int> count = ask_count(host_, POLAR_TITLE, QStringLiteral("総個数 (元含む):"), 6, 2, 360);
    if (!count) return;
    const std::optional<double> total =
        ask_number(host_, POLAR_TITLE, QStringLiteral("全周の角度 (度、360で全周):"), 360.0, -360.0, 360.0, 1);
    if (!total) return;
    if (*total == 0.0) {
        host_.show_status(QStringLiteral("[極座標配列] 角度 0 では複写が重なります"), 3000);
        return;
    }
    const int n = *count;
    // A full turn shares the circle among the n items, so no copy lands on its
    // source; a part turn puts the last copy at the total angle.
    const double step = std::abs(*total) >= 360.0 ? *total / n : *total / (n - 1);
    CommandList commands;
    commands.reserve(ctx->selected_entities.size() * static_cast<std::size_t>(n - 1));
    for (const EntityPtr& e : ctx->selected_entities)
        for (int i = 1; i < n; ++i)
            commands.push_back(std::make_shared<PolarArrayCopyCommand>(ctx->doc().get(), e, centre.x, centre.y,
                                                                       i * step * dxf::PI / 180.0));
    // A refusal of the locked-layer gate is told by the gate's own notice.
    if (!host_.run_edit(std::make_shared<BatchCommand>(std::move(commands), "ArrayPolar " + std::to_string(n)))) return;
    host_.show_status(QStringLiteral("極座標配列複写完了: %1 個を %2° 等分配置").arg(n).arg(short_decimal(*total)), 3000);
}

void ArrayPolarTool::press(Vec2 at) {
    DocumentContext* ctx = host_.document();
    if (!ctx) return;
    host_.prune_selection();
    if (ctx->selected_entities.empty()) {
        host_.show_status(QStringLiteral("[極座標配列] 先に複写するエンティティを選択してください"), 3000);
        return;
    }
    try {
        apply(at);
        host_.show_selection();
    } catch (const std::exception& e) {  // boundary: the failure is the status text
        log_line("極座標配列", std::string("the polar array failed: ") + e.what());
        host_.show_status(QStringLiteral("[極座標配列] エラー: ") + QString::fromUtf8(e.what()), 3000);
    }
}

void apply_array_rect(HostDocument& documents, HostPicking& picking, HostPrompts& prompts, DialogHost& dialogs) {
    DocumentContext* ctx = documents.document();
    if (!ctx || !ctx->doc()) return;
    picking.prune_selection();
    if (ctx->selected_entities.empty()) {
        dialogs.ask(QMessageBox::Information, RECT_TITLE, SELECT_FIRST, QMessageBox::Ok);
        return;
    }
    const std::optional<int> rows = ask_count(prompts, RECT_TITLE, QStringLiteral("行数 (Y方向):"), 3, 1, 1000);
    if (!rows) return;
    const std::optional<int> cols = ask_count(prompts, RECT_TITLE, QStringLiteral("列数 (X方向):"), 3, 1, 1000);
    if (!cols) return;
    const std::optional<double> dx =
        ask_number(prompts, RECT_TITLE, QStringLiteral("X方向の間隔 (mm):"), 1000.0, -1e9, 1e9, 3);
    if (!dx) return;
    const std::optional<double> dy =
        ask_number(prompts, RECT_TITLE, QStringLiteral("Y方向の間隔 (mm):"), 1000.0, -1e9, 1e9, 3);
    if (!dy) return;
    if (*rows * *cols == 1) {
        prompts.show_status(QStringLiteral("[配列] 何も複製しませんでした"), 3000);
        return;
    }
    // Copies along a spacing of 0 would lie on each other and on their source.
    if ((*cols > 1 && *dx == 0.0) || (*rows > 1 && *dy == 0.0)) {
        prompts.show_status(QStringLiteral("[配列] 間隔 0 では複写が重なります"), 3000);
        return;
    }
    try {
        CommandList commands;
        commands.reserve(ctx->selected_entities.size() * static_cast<std::size_t>(*rows * *cols - 1));
        for (const EntityPtr& e : ctx->selected_entities)
            for (int r = 0; r < *rows; ++r)
                for (int c = 0; c < *cols; ++c)
                    if (r != 0 || c != 0) {
                        auto copy = std::make_shared<CopyEntityCommand>(ctx->doc().get(), e, c * *dx, r * *dy);
                        copy->must_move = true;
                        commands.push_back(std::move(copy));
                    }
        const std::string desc = "ArrayRect " + std::to_string(*rows) + "x" + std::to_string(*cols);
        // A refusal of the locked-layer gate is told by the gate's own notice.
        if (!documents.run_edit(std::make_shared<BatchCommand>(std::move(commands), desc))) return;
    } catch (const std::exception& e) {  // boundary: the failure is the status text
        log_line("配列", std::string("the rectangular array failed: ") + e.what());
        prompts.show_status(QStringLiteral("[配列] エラー: ") + QString::fromUtf8(e.what()), 3000);
        return;
    }
    prompts.show_status(QStringLiteral("矩形配列複写完了: %1行×%2列 = %3 個複製").arg(*rows).arg(*cols).arg(*rows * *cols - 1),
                     3000);
}

} // namespace pelmio
