#pragma once
// The click branches of the dimension, leader, text and placement tools,
// which the click routing table hands their clicks to.
#include <vector>

#include "app/tools/tool_mode.h"
#include "dxf/model/entity.h"

namespace pelmio {

class MainWindow;

/// DIM_ANGULAR: the first line, the second line, then where the arc goes.
void dim_angular_click(MainWindow& w, ToolMode, double x, double y);
/// LEADER: the arrow tip, then where the text goes, then the text asked for.
void leader_click(MainWindow& w, ToolMode, double x, double y);
/// DIM_RADIUS and DIM_DIAMETER: a circle or arc, then the dimension line's position.
void dim_radius_click(MainWindow& w, ToolMode mode, double x, double y);
/// TEXT and MTEXT with a pending text: one text at every click.
void text_place_click(MainWindow& w, ToolMode mode, double x, double y);
/// The parts of a block reference in world coordinates: the block's entities
/// for every insert of a multiple insert, then its attributes as texts.
std::vector<dxf::EntityPtr> block_ref_parts(const dxf::EntityPtr& reference);
/// BLOCK_INSERT: the pending block at every click, exploded when asked.
void block_insert_click(MainWindow& w, ToolMode, double x, double y);

} // namespace pelmio
