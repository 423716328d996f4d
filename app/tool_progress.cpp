#include "app/tool_progress.h"

#include <algorithm>

namespace pelmio {

const std::vector<ProgressRule>& progress_rules() {
    using T = ToolMode;
    using P = ToolProgress;
    static const std::vector<ProgressRule> rules = {
        {"_trim_boundary, _trim_target", {T::TRIM},
         [](P& p) {
             p._trim_boundary.reset();
             p._trim_target.reset();
         }},
        {"_chamfer_a, _chamfer_a_click", {},
         [](P& p) {
             p._chamfer_a.reset();
             p._chamfer_a_click.reset();
         }},
        {"_fillet_a, _fillet_a_click", {T::FILLET},
         [](P& p) {
             p._fillet_a.reset();
             p._fillet_a_click.reset();
         }},
        {"_offset_ready", {}, [](P& p) { p._offset_ready = false; }},
        {"_erase_count", {}, [](P& p) { p._erase_count = 0; }},
        {"_layer_off_count", {}, [](P& p) { p._layer_off_count = 0; }},
        {"_break_wide", {}, [](P& p) { p._break_wide = BreakWideCache{}; }},
        {"_pe_add, _pe_count", {},
         [](P& p) {
             p._pe_add.reset();
             p._pe_count = 0;
         }},
        {"_align_boxes", {}, [](P& p) { p._align_boxes.reset(); }},
    };
    return rules;
}

void ToolProgress::enter(ToolMode mode) {
    for (const ProgressRule& rule : progress_rules())
        if (std::find(rule.kept_for.begin(), rule.kept_for.end(), mode) == rule.kept_for.end()) rule.reset(*this);
}

void ToolProgress::reset_all() { *this = ToolProgress{}; }

} // namespace pelmio
