#pragma once
// The modify tools built as objects.
namespace pelmio {

class ToolHost;
class ToolRegistry;

/// Adds the modify tools to `tools`, each seeing the application through `host`.
void add_modify_tools(ToolRegistry& tools, ToolHost& host);

} // namespace pelmio
