#pragma once
// Draw order: the selection brought to the front or sent to the back of the
// model space's drawing order as one undo step, from the Transform menu, the
// canvas context menu and the command bar.
#include <string_view>

namespace pelmio {

class CommandTable;
class DialogHost;
class DocumentAccess;
class SceneAccess;
class SelectionAccess;
class StatusSink;

class DrawOrderController {
public:
    DrawOrderController(DocumentAccess& documents, SelectionAccess& selection, SceneAccess& scene, StatusSink& status,
                        DialogHost& dialogs);
    /// Front, back and the direction question, for the menus and the command bar.
    void register_commands(CommandTable& table);

    /// Moves the selection to "front" or "back"; true when the order changed.
    bool apply(std::string_view where);
    void front();
    void back();
    /// DRAWORDER, DR: asks for the direction, then moves.
    void ask();

private:
    /// Whether a move can start: an open drawing, the model space shown and a
    /// selection; otherwise shows why and answers false.
    bool ready();

    DocumentAccess& documents_;
    SelectionAccess& selection_;
    SceneAccess& scene_;
    StatusSink& status_;
    DialogHost& dialogs_;
};

} // namespace pelmio
