/*
 * Keeps or resets tool progress by walking one table of rules: entering a tool runs the reset of
 * each rule whose `kept_for` list lacks that tool.
 */
#include "app/tool_progress.h"

#include <algorithm>

namespace pelmio {

const std::vector<ProgressRule>& progress_rules() {
    using T = ToolMode;
    using P = ToolProgress;
    static const std::vector<ProgressRule> rules = {
    };
    return rules;
}

void ToolProgress::enter(ToolMode mode) {
    for (const ProgressRule& rule : progress_rules())
        if (std::find(rule.kept_for.begin(), rule.kept_for.end(), mode) == rule.kept_for.end()) rule.reset(*this);
}

void ToolProgress::reset_all() { *this = ToolProgress{}; }

} // namespace pelmio
