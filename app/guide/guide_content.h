#pragma once
// The on-line help of the tools: one rich-text entry per tool for the guide
// panel, the common section every entry ends with, and the short plain-text
// guides offered the first time a tool is entered in a run.
#include <QString>

#include <map>
#include <optional>

#include "app/tools/tool_mode.h"

namespace pelmio {

/// The help entry of every tool (rich text, no trailing line break).
const std::map<ToolMode, QString>& guide_content();

/// The text appended to every help entry.
const QString& guide_common_html();

/// The first-time guides (plain text) of the tools that have one.
const std::map<ToolMode, QString>& first_time_guides();

/// The panel's text of a tool: its entry (empty when it has none) and the common section.
QString guide_body(ToolMode mode);

/// The first-time guide of a tool, or nothing.
std::optional<QString> first_time_guide(ToolMode mode);

} // namespace pelmio
