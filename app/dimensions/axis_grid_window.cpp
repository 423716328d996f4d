// The structural axes drawn from the window: detection in relaxed mode,
// one undoable command, and the status line naming what was drawn.
#include <QMessageBox>
#include <QStatusBar>
#include <QStringList>

#include <memory>

#include "app/dimensions/dimension_edit_controller.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/status_sink.h"
#include "core/commands/add_commands.h"
#include "modules/annotate/axis_grid/axis_grid.h"

namespace pelmio {

// The vertical axes fill the X count and labels, the horizontal ones the Y part: axes_v labelled
// X1 and X2 with axes_h labelled Y1 read as 2 [X1,X2] and 1 [Y1].
QString axis_grid_summary(const AxisGridResult& result) {
    const auto labels = [](const std::vector<AxisCand>& axes) {
        QStringList out;
        for (const AxisCand& a : axes) out << QString::fromStdString(a.label);
        return out.join(QLatin1Char(','));
    };
    return QStringLiteral("通り芯を生成: X通り %1本 [%2] / Y通り %3本 [%4] (レイヤ %5・Ctrl+Z で取消)")
        .arg(result.axes_v.size())
        .arg(labels(result.axes_v))
        .arg(result.axes_h.size())
        .arg(labels(result.axes_h))
        .arg(QString::fromUtf8(AXIS_LAYER.data(), static_cast<qsizetype>(AXIS_LAYER.size())));
}

void DimensionEditController::generate_axis_grid() {
    dxf::Document* doc = documents_.document();
    if (!doc) {
        dialogs_.ask(QMessageBox::Information, QStringLiteral("通り芯"), QStringLiteral("図面を開いてから実行してください。"),
                     QMessageBox::Ok);
        return;
    }
    // Shared because the command receives the same result, and the status line still reads it
    // after the command has run.
    auto detected = std::make_shared<AxisGridResult>(axis_grid::detect_axes(*doc, false));
    // Axes in one direction are enough to go on. Both early exits come before a command exists, so
    // neither leaves an undo step.
    if (detected->axes_v.empty() && detected->axes_h.empty()) {
        dialogs_.ask(QMessageBox::Information, QStringLiteral("通り芯の自動生成"),
                     QStringLiteral("通り芯の候補が見つかりませんでした。\n根拠にするもの: 通り記号バブル (円+X1等の文字) / "
                                    "構造壁 (厚み100mm以上の二重線) の芯 / 最外周の寸法チェーンの区切り。"),
                     QMessageBox::Ok);
        return;
    }
    auto command = std::make_shared<AxisGridCommand>(doc, detected);
    // The success line must wait for this answer; the prefix passed here begins the text shown for
    // a failure.
    if (!documents_.run_tool_command(command, QStringLiteral("通り芯を生成できませんでした: "))) return;
    status_.show_status(axis_grid_summary(*detected), 8000);
}

} // namespace pelmio
