#include "app/tool_progress.h"

#include <algorithm>

namespace pelmio {

const std::vector<ProgressRule>& progress_rules() {
    using T = ToolMode;
    using P = ToolProgress;
    static const std::vector<ProgressRule> rules = {
        {"_erase_count", {}, [](P& p) { p._erase_count = 0; }},
        {"_layer_off_count", {}, [](P& p) { p._layer_off_count = 0; }},
        {"_break_wide", {}, [](P& p) { p._break_wide = BreakWideCache{}; }},
        {"_pe_add, _pe_count", {},
         [](P& p) {
             p._pe_add.reset();
             p._pe_count = 0;
         }},
    };
    return rules;
}

void ToolProgress::enter(ToolMode mode) {
    for (const ProgressRule& rule : progress_rules())
        if (std::find(rule.kept_for.begin(), rule.kept_for.end(), mode) == rule.kept_for.end()) rule.reset(*this);
}

void ToolProgress::reset_all() { *this = ToolProgress{}; }

} // namespace pelmio
