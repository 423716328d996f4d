#pragma once
// The way into the image placement tool: a drawing that can hold images
// (one is made when none is open), the picture file chosen and its header
// read, then the tool with the image pending.
#include <QString>

#include <functional>
#include <optional>

namespace pelmio {

class CommandTable;
class DialogHost;
class DocumentAccess;
class ImagePlaceTool;
class StatusSink;
class ToolRegistry;
class ToolSwitch;

class ImageAttachController {
public:
    ImageAttachController(DocumentAccess& documents, ToolSwitch& tools, StatusSink& status, DialogHost& dialogs,
                          const ToolRegistry& registry);
    void register_commands(CommandTable& table);

    /// Starts the tool; with a path the file dialog is skipped.
    void start_image_attach(const std::optional<QString>& path = std::nullopt);
    /// Abandons the tool before an image is placed, with `message`.
    void image_attach_stop(const QString& message, int timeout_ms = 4000);
    /// Typed text of the number box: whether the tool took it; `done` closes the box.
    bool image_dyn_commit(const QString& text, bool& done);
    ImagePlaceTool* tool() const;

    /// Makes a new drawing when none is open.
    std::function<void()> new_document;
    /// Chooses the file instead of the file dialog (tests): (title, folder, filter) → path, empty for none.
    std::function<QString(const QString&, const QString&, const QString&)> choose_file;

private:
    DocumentAccess& documents_;
    ToolSwitch& tools_;
    StatusSink& status_;
    DialogHost& dialogs_;
    const ToolRegistry& registry_;
    /// The folder of the last chosen image, for the next file dialog.
    QString last_dir_;
};

} // namespace pelmio
