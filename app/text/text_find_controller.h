#pragma once
// Finding and replacing text from the window: the operations behind the find
// window (app/text/text_find_dialog.h) on the current drawing. Hits come from
// the engine (modules/annotate/text_find); replacements run as text commands through
// the document's history, all of one "すべて置換" as one undo step.
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/text/text_find_dialog.h"
#include "core/history/batch_command.h"
#include "core/history/command.h"
#include "modules/annotate/text_find/text_find.h"

namespace pelmio {

class CommandTable;
class DialogHost;
class DocumentAccess;
class NamedViewsController;
class PickAccess;
class SceneAccess;
class SelectionAccess;
class StatusSink;
class TempHideController;
class ToolSwitch;

/// The status of a text hidden for the moment: listed, never replaced.
inline const QString TEMP_HIDE_STATUS = QStringLiteral("一時非表示");

/// Each word with how often it occurs, in the order each first occurs:
/// "ロック中 2・非表示 1".
QString count_summary(const std::vector<QString>& words);

struct TextFindNextResult {
    int replaced = 0;
    int matches = 0;
    QString reason;
};

struct TextFindAllResult {
    int replaced = 0;
    int matches = 0;
    std::vector<std::pair<text_find::Hit, QString>> skipped;
    QString message;
};

struct TextFindCommands {
    CommandList commands;
    std::vector<std::pair<text_find::Hit, QString>> skipped;
    int matches = 0;
};

class TextFindController {
public:
    /// `temp_hide` marks hidden hits; `views` keeps the view a jump leaves.
    TextFindController(DocumentAccess& documents, SelectionAccess& selection, ToolSwitch& tools, StatusSink& status,
                       DialogHost& dialogs, PickAccess& picking, SceneAccess& scene, TempHideController& temp_hide,
                       NamedViewsController& views);
    ~TextFindController();
    /// Registers the menu entry, Ctrl+F and FIND.
    void register_commands(CommandTable& table);

    /// Opens the one window (created at first use); nothing without a drawing.
    TextFindDialog* find_replace_text();
    /// The window, when it was made.
    TextFindDialog* dialog() const { return _dialog; }

    /// The first line of the text selected in the focused input field, trimmed.
    QString focused_text_selection() const;
    /// The selected entities that still exist.
    std::vector<EntityPtr> selection() const;
    text_find::Query query(const TextFindParams& params) const;
    std::vector<text_find::Hit> search(const TextFindParams& params) const;
    std::vector<text_find::Hit> mark_temp_hidden_hits(std::vector<text_find::Hit> hits) const;
    TextFindCommands commands(const std::vector<text_find::Hit>& hits, const TextFindParams& params) const;
    TextFindNextResult replace_next(const text_find::Hit& hit, const TextFindParams& params);
    TextFindAllResult replace_all(const std::vector<text_find::Hit>& hits, const TextFindParams& params);
    /// (x min, y min, x max, y max) of the hit's text, or nothing.
    std::optional<std::array<double, 4>> bbox(const text_find::Hit& hit) const;
    /// Selects the hit's owner and brings it to the middle of the view; false when it is gone.
    bool jump(const text_find::Hit& hit);

    /// The active drawing, or null.
    dxf::Document* document() const;

private:
    DocumentAccess& documents_;
    SelectionAccess& selection_;
    ToolSwitch& tools_;
    StatusSink& status_;
    DialogHost& dialogs_;
    PickAccess& picking_;
    SceneAccess& scene_;
    TempHideController& temp_hide_;
    NamedViewsController& views_;
    TextFindDialog* _dialog = nullptr;
};

} // namespace pelmio
