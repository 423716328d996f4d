#pragma once
// The large-drawing scene as the heavy road of the level-of-detail renderer:
// a heavy model space is emitted and assembled into one scene, which keeps its
// HeavyScene for in-place updates until the scene itself goes.
namespace pelmio {

/// Installs the road (window thread, before the first render).
void install_heavy_road();

} // namespace pelmio
