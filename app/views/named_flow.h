#pragma once
// Steps that the window operations on named things of a drawing (named views,
// layer states, groups) share: the bracketed status texts, asking for a name,
// settling the name of a new or renamed item and running its command.
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/views/named_items_dialog.h"

namespace pelmio {

class Command;
class DialogHost;
class DocumentAccess;
class StatusSink;
using CommandPtr = std::shared_ptr<Command>;

namespace named_flow {

/// "[label] text".
QString tagged(const QString& label, const QString& text);

/// The name to use: `given`, else the answer to a one-line question (title
/// `label`, `prompt`, preset `proposed`), trimmed. Nothing, with the status
/// text shown, when the question is cancelled, when the name equals
/// `unchanged_from` exactly, or when `check` gives a reason; a reason is also
/// passed to `warn` (the warning box) and shown after `refused`.
std::optional<std::string> settle_name(StatusSink& status, DialogHost& dialogs, const QString& label,
                                       std::optional<QString> given, const QString& prompt, const QString& proposed,
                                       const std::optional<QString>& unchanged_from,
                                       const std::function<std::string(const std::string&)>& check,
                                       const QString& refused, const std::function<void(const QString&)>& warn);

/// Runs the command of a named thing as one undo step of the active
/// document; a refusal is shown with `failure` ("%1" the reason). True when
/// the command is now the newest step.
bool run(DocumentAccess& documents, StatusSink& status, const CommandPtr& cmd, const QString& label,
         const QString& failure);

/// The list dialog of `setup` over the window; its note shows the status
/// text after each operation.
void show_list(StatusSink& status, DialogHost& dialogs, NamedItemsDialog::Setup setup);

} // namespace named_flow
} // namespace pelmio
