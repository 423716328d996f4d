/*
 * Brings the user from the image command to the moment the placement tool waits for its first
 * click. The conditions are tested before a file is asked for: the tool exists, a drawing is open,
 * model space is shown, the drawing can hold images. A refusal from the paper space test up to the
 * header reading ends in image_attach_stop, which also drops an image left from an earlier start.
 * Success hands the image over through the tool's pending member, which ImagePlaceTool then uses
 * up; typed widths reach the tool through image_dyn_commit.
 */
#include "app/images/image_attach_controller.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <exception>

#include "app/command_table/command_table.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/status_sink.h"
#include "app/host/tool_switch.h"
#include "app/images/image_place_tool.h"
#include "app/tools/tool.h"
#include "modules/state/image_attach/image_attach.h"
#include "modules/state/image_attach/image_header.h"

namespace pelmio {

ImageAttachController::ImageAttachController(DocumentAccess& documents, ToolSwitch& tools, StatusSink& status,
                                             DialogHost& dialogs, const ToolRegistry& registry)
    : documents_(documents), tools_(tools), status_(status), dialogs_(dialogs), registry_(registry) {}

void ImageAttachController::register_commands(CommandTable& table) {
    // Run without a path, so the command opens the file dialog. The captured this must stay alive
    // as long as the table can run it.
    table.add_run(CommandId::start_image_attach, [this] { start_image_attach(); });
}

ImagePlaceTool* ImageAttachController::tool() const {
    // Null when nothing is registered for the mode or it is of another type; the callers test for
    // it.
    return dynamic_cast<ImagePlaceTool*>(registry_.find(ToolMode::IMAGE_PLACE));
}

void ImageAttachController::image_attach_stop(const QString& message, int timeout_ms) {
    // A tool without an image would open the file dialog at every click.
    if (tools_.tool_mode() == ToolMode::IMAGE_PLACE) tools_.set_tool(ToolMode::SELECT);
    if (ImagePlaceTool* place = tool()) place->pending.reset();
    tools_.sync_tool_buttons();
    // Shown last, so that a text set during the tool switch does not replace the reason.
    status_.show_status(message, timeout_ms);
}

void ImageAttachController::start_image_attach(const std::optional<QString>& given) {
    ImagePlaceTool* place = tool();
    if (!place) return;
    if (!documents_.document() && new_document) new_document();
    // Asked again after new_document, which may have changed the answer; if there is still no
    // drawing, the start ends without a message.
    dxf::Document* doc = documents_.document();
    if (!doc) return;
    if (documents_.in_paperspace()) {
        image_attach_stop(QStringLiteral("紙空間は閲覧・プロット用です。画像はモデルタブで貼り付けてください。"), 4000);
        return;
    }
    if (!can_hold_images(doc)) {
        const QString text = QString::fromUtf8(MESSAGE_OLD_VERSION);
        image_attach_stop(text, 8000);
        dialogs_.ask(QMessageBox::Information, QStringLiteral("画像の貼り付け"), text, QMessageBox::Ok);
        return;
    }
    QString path = given.value_or(QString());
    if (!given) {
        QString folder = last_dir_;
        if (folder.isEmpty()) folder = QString::fromStdString(base_dir_of(doc).value_or(std::string()));
        const QString title = QStringLiteral("貼り付ける画像を選ぶ");
        const QString filter = QString::fromUtf8(FILE_DIALOG_FILTER) + QStringLiteral(";;すべてのファイル (*)");
        path = choose_file ? choose_file(title, folder, filter)
                           : QFileDialog::getOpenFileName(dialogs_.dialog_parent(), title, folder, filter);
        if (path.isEmpty()) {
            image_attach_stop(QStringLiteral("画像の貼り付けをやめました (画像を選んでいません)"), 3000);
            return;
        }
    }
    ImageInfo info;
    try {
        info = read_image_info(path.toStdString());
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        image_attach_stop(text, 8000);
        dialogs_.ask(QMessageBox::Warning, QStringLiteral("画像の貼り付け"), text, QMessageBox::Ok);
        return;
    }
    // Reached only with a readable header, so a failed choice does not change the folder of the
    // next dialog.
    last_dir_ = QFileInfo(path).absolutePath();
    ImagePending pending;
    pending.path = QFileInfo(path).absoluteFilePath().toStdString();
    pending.info = info;
    // Must come before set_tool: entering the tool keeps what pending holds. lower_left is still
    // empty, so the first click sets the corner.
    place->pending = std::move(pending);
    if (!tools_.set_tool(ToolMode::IMAGE_PLACE)) {
        place->pending.reset();
        return;
    }
    const auto [w, h] = info.display_size();
    status_.show_status(QStringLiteral("[画像の貼り付け] %1 (%2×%3 画素) — (1)置く位置 (画像の左下) をクリック | スナップ有効 | Esc: 中止")
                            .arg(QFileInfo(path).fileName())
                            .arg(w)
                            .arg(h),
                        0);
}

bool ImageAttachController::image_dyn_commit(const QString& text, bool& done) {
    done = false;
    ImagePlaceTool* place = tool();
    if (!place || tools_.tool_mode() != ToolMode::IMAGE_PLACE) return false;
    return place->typed(text, done);
}

} // namespace pelmio
