#include "app/tool_progress.h"

#include <algorithm>

namespace pelmio {

const std::vector<ProgressRule>& progress_rules() {
    using T = ToolMode;
    using P = ToolProgress;
    static const std::vector<ProgressRule> rules = {
        {"_angular_line1, _angular_line2", {T::DIM_ANGULAR},
         [](P& p) {
             p._angular_line1.reset();
             p._angular_line2.reset();
         }},
        {"_review_pick", {T::REVIEW_PICK}, [](P& p) { p._review_pick.reset(); }},
        {"_pick_cycle", {}, [](P& p) { p._pick_cycle.reset(); }},
        {"_sel_add", {}, [](P& p) { p._sel_add = false; }},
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
