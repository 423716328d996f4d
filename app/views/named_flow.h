#pragma once
// Steps that the window operations of named views and layer states share:
// the bracketed status texts and settling the name of a new or renamed item.
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace pelmio {

class MainWindow;

namespace named_flow {

/// "[label] text".
QString tagged(const QString& label, const QString& text);

/// The name to use: `given`, else the answer to a one-line question (title
/// `label`, `prompt`, preset `proposed`), trimmed. Nothing, with the status
/// text shown, when the question is cancelled, when the name equals
/// `unchanged_from` exactly, or when `check` gives a reason; a reason is also
/// passed to `warn` (the warning box) and shown after `refused`.
std::optional<std::string> settle_name(MainWindow& w, const QString& label, std::optional<QString> given,
                                       const QString& prompt, const QString& proposed,
                                       const std::optional<QString>& unchanged_from,
                                       const std::function<std::string(const std::string&)>& check,
                                       const QString& refused, const std::function<void(const QString&)>& warn);

} // namespace named_flow
} // namespace pelmio
