// Saving the open drawing as another DXF version: the version dialog, the
// question about images the version cannot hold, the file dialog, the safe
// save of the copy, the status text and the report of what was not saved.
// The open document is only read: its path, modified mark and history stay.
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QStringList>
#include <QMessageBox>
#include <QVBoxLayout>

#include "app/documents/save_controller.h"
#include "app/support/save_proposal.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/status_sink.h"
#include "modules/state/image_attach/image_attach.h"
#include "modules/io/version_save/export_version.h"

namespace pelmio {

namespace {

/// The version dialog; the chosen list entry, nothing on anything but OK.
std::optional<QString> ask_version(DialogHost& dialogs) {
    // The dialog lives on the stack and owns the widgets made below, so they go with it on every
    // return.
    QDialog dialog(dialogs.dialog_parent());
    dialog.setWindowTitle(QStringLiteral("DXFバージョン指定で保存"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("バージョン:"), &dialog));
    auto* versions = new QComboBox(&dialog);
    // The entries keep the order of VERSION_CHOICES, since VERSION_DEFAULT is used below as an
    // index into this list.
    for (const VersionChoice& c : VERSION_CHOICES) versions->addItem(QString::fromUtf8(c.entry));
    versions->setCurrentIndex(static_cast<int>(VERSION_DEFAULT));
    row->addWidget(versions, 1);
    layout->addLayout(row);
    auto* note = new QLabel(
        QStringLiteral("※ R12 は、R12 に無い図形を置き換えて保存します（ポリライン・楕円・スプライン → ポリライン (旧形式)／単色の塗り → "
                       "三角形の塗り／複数行の文字 → 1 行ずつの文字。ブロックの中も同じ）。\n"
                       "\u3000 模様のハッチなど置き換えられない図形は保存されません（保存の後に数をお知らせします）。\n"
                       "※ R12・R2000・R2004 の文字は日本語（Shift_JIS）で保存します。通常は R2010 を推奨。"),
        &dialog);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #888;"));
    layout->addWidget(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialogs.exec_dialog(dialog) != QDialog::Accepted) return std::nullopt;
    // Gives the entry as displayed, not a version name; save_as_version turns it into one with
    // version_name_of. It is read while the dialog still exists, as the combo box is destroyed
    // with it.
    return versions->currentText();
}

} // namespace

// Asks only when something would be lost: with no drawing, a version name that is not recognised,
// R2000 or later, or no images, it answers true without a box. For R12 and a drawing with 3 images
// it shows the status text and then the question.
bool SaveController::confirm_images_dropped(const QString& version) {
    const dxf::Document* doc = docs_.document();
    const std::optional<dxf::DxfVersion> v = version_of_name(version.toStdString());
    // images need the objects section of R2000 and later
    if (!doc || !v || *v >= dxf::R2000) return true;
    // Every image is lost, those in layouts and blocks too.
    const int n = static_cast<int>(count_images(doc));
    if (n == 0) return true;
    status_.show_status(QStringLiteral("DXF %1 には画像を保存できません (画像 %2 個は保存されません)").arg(version).arg(n),
                        8000);
    // Here %1 is the count and %2 the version, the reverse of the status text above, so the order
    // of the arg calls differs too.
    const QString text = QStringLiteral("この図面には画像が %1 個あります。\nDXF %2 には画像を保存できないので、"
                                        "画像は保存されません (線・文字などは保存されます)。\n\n"
                                        "画像も残すときは、R2000 以降で保存してください。\n\nこのまま保存しますか?")
                             .arg(n)
                             .arg(version);
    // Only an explicit Yes goes on; with any other answer save_as_version ends before a path is
    // asked for.
    return dialogs_.ask(QMessageBox::Question, QStringLiteral("画像は保存されません"), text,
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

// Runs as the write step inside safe_write, so `path` is the temporary file there, not the name
// the user chose. What it throws, the missing drawing included, comes out through safe_write's
// caller and ends in the error box of save_as_version.
VersionExport SaveController::export_doc_as_version(const std::string& path, const std::string& version) {
    const dxf::Document* doc = docs_.document();
    if (!doc) throw UserError("図面がありません");
    return pelmio::export_document_as_version(*doc, path, version, version_save_steps);
}

// Gathers up to two parts, entities left out and layers renamed, into a single box, so that the
// user answers once. It needs the filled VersionExport and so runs after the write.
void SaveController::report_version_losses(const VersionExport& written, const std::string& version,
                                           const QString& advice) {
    QStringList parts;
    if (!written.dropped.empty()) {
        QString text = QString::fromStdString(dropped_message(version, written.dropped));
        if (!advice.isEmpty()) {
            // Keeps the message up to its first blank line, which states the loss, and puts the
            // caller's advice in place of what follows. This relies on dropped_message separating
            // its parts with a blank line.
            text.truncate(text.indexOf(QStringLiteral("\n\n")));
            text += QStringLiteral("\n\n") + advice;
        }
        parts << text;
    }
    if (!written.renamed_layers.empty()) parts << QString::fromStdString(renamed_layers_message(written.renamed_layers));
    if (parts.isEmpty()) return;
    // The title names the heavier loss: entities left out win over renamed layers when both
    // happened, and the text still holds both parts.
    dialogs_.ask(QMessageBox::Warning,
                 written.dropped.empty() ? QStringLiteral("レイヤ名を変えて保存しました")
                                         : QStringLiteral("一部を保存できませんでした"),
                 parts.join(QStringLiteral("\n\n")), QMessageBox::Ok);
}

// Goes from version to image question to path to write, and leaving any of the three dialogs ends
// it with nothing written. Unlike save_file and save_as it does not call finish_save, so the
// drawing stays marked as modified and its autosave is kept.
void SaveController::save_as_version() {
    if (!docs_.document()) {
        status_.show_status(QStringLiteral("図面がありません"), 3000);
        return;
    }
    const std::optional<QString> entry = ask_version(dialogs_);
    if (!entry) return;
    // From here on the short name is used for the image check, the proposed file name, the export
    // and the messages.
    const QString version = QString::fromStdString(version_name_of(entry->toStdString()));
    if (!confirm_images_dropped(version)) return;
    // beside the drawing, the version in the name so that the drawing itself is not proposed
    const QString path = ask_save_path(QStringLiteral("DXF ") + version + QStringLiteral(" で保存"),
                                       proposed_save_path(*docs_.context(), QStringLiteral(".dxf"), version),
                                       QStringLiteral("DXF Files (*.dxf)"));
    if (path.isEmpty()) return;
    try {
        // Declared outside the callback because safe_write returns only the backup outcome; the
        // export's own result, the code and the losses, reaches the lines below through this
        // variable.
        VersionExport written;
        const SaveResult result = safe_write(
            path.toStdString(),
            [&](const std::string& tmp) { written = export_doc_as_version(tmp, version.toStdString()); },
            make_bak_enabled());
        const auto [note, ms] = bak_note(result);
        // The notice stays at least 5 seconds: bak_note's plain 3000 ms is raised to 5000, while
        // the 10000 ms of a failed backup is kept.
        status_.show_status(
            QString::fromStdString(version_saved_message(QFileInfo(path).fileName().toStdString(),
                                                 version.toStdString(), written.code)) +
                note,
            std::max(ms, 5000));
        // Empty advice leaves the standard text of dropped_message whole.
        report_version_losses(written, version.toStdString(), QString());
    } catch (const std::exception& e) {  // boundary: the failure is a message box
        dialogs_.ask(QMessageBox::Critical, QStringLiteral("バージョン指定保存エラー"), QString::fromUtf8(e.what()),
                     QMessageBox::Ok);
    }
}

} // namespace pelmio
