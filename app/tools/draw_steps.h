#pragma once
// The steps every draw tool's click shares: the command that adds one entity
// on the draw-target layer, the end of a finished shape, and keeping a point
// as the ortho anchor with its prompt.
#include <QString>

#include <map>
#include <string>

#include "core/command.h"
#include "core/commands/add_commands.h"
#include "dxf/math/vec.h"

namespace pelmio {

class MainWindow;

namespace draw_steps {

inline constexpr int DONE_MS = 3000;

inline dxf::Vec2 xy(const dxf::Vec3& p) { return {p.x, p.y}; }
inline dxf::Vec3 xyz(dxf::Vec2 p) { return {p.x, p.y, 0.0}; }

/// "x, y" with one decimal each (`separator` between them).
QString at_text(double x, double y, const char* separator = ", ");

/// The command that adds one entity by `method`, with only `layer` set to the draw target.
CommandPtr recipe_command(MainWindow& w, const char* method, RecipeArgs args,
                          std::map<std::string, dxf::RecipeValue> options = {});

/// Clears the points, the ortho anchor and the preview: the shape is done.
void finish_shape(MainWindow& w);

/// Makes (x, y) the ortho anchor, shows `text` until replaced and, when
/// asked, opens the dynamic input.
void anchor_and_prompt(MainWindow& w, double x, double y, const QString& text, bool dynamic_input = true);

} // namespace draw_steps
} // namespace pelmio
