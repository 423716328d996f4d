# Files that compile alone instead of in a batch with their neighbours: their
# file-local names (helpers, constants in unnamed namespaces) clash with a
# neighbour's, or the headers they include do (the throw hook declares the
# runtime's throw function itself), or they include their own moc output.
# Test files keep their file-local names unique in their whole program, not
# just in today's batch (a batch's members shift when a file is added), and
# so compile in batches; the text outline test stays alone because the
# headers it includes define a pelmio::Box of their own
# (modules/pick_geom/geometry.h) besides the infinite-line test's
# (render/infinite_lines.h). Paths are below the source root.
set(PELMIO_UNITY_ALONE
  app/canvas/context_menu.cpp
  app/icons/icon_font.cpp
  app/layers/window_layer_panel.cpp
  app/number_fields.cpp
  app/selection/window_select_filter.cpp
  app/toolbars/window_toolbar_size.cpp
  app/tools/circle_arc_shapes.cpp
  app/tools/view_clicks.cpp
  app/views/window_named_views.cpp
  core/base/throw_hook.cpp
  core/commands/grip_points.cpp
  core/services/axis_grid.cpp
  core/services/clipboard_metadata.cpp
  core/services/draw_order.cpp
  core/services/groups.cpp
  core/services/images.cpp
  core/services/layer_states.cpp
  core/services/linetype_presets.cpp
  core/services/named_views.cpp
  core/services/purge.cpp
  core/services/text_service.cpp
  dxf/dimensions/dim_factories.cpp
  dxf/dimensions/dim_render.cpp
  dxf/document/entity_types.cpp
  dxf/document/header.cpp
  dxf/document/tag_compare.cpp
  dxf/document/write_check.cpp
  dxf/draw/proxy_graphics.cpp
  dxf/entities/types.cpp
  dxf/geometry/bbox.cpp
  dxf/geometry/explode.cpp
  dxf/geometry/hatch_geometry.cpp
  dxf/geometry/make_path.cpp
  dxf/geometry/transform.cpp
  dxf/geometry/upright.cpp
  dxf/io/escapes.cpp
  dxf/math/construction_ellipse.cpp
  dxf/math/flatten.cpp
  dxf/named/groups.cpp
  dxf/named/images.cpp
  dxf/named/object_types.cpp
  dxf/named/sortents.cpp
  modules/dwg/oda_converter.cpp
  modules/jww_reader/jww_convert.cpp
  modules/jww_reader/jww_text.cpp
  modules/offset_geom/offset_mutator.cpp
  modules/select_filter/select_filter.cpp
  modules/select_geom/shapes.cpp
  platform/process_liveness.cpp
  render/heavy_scene/heavy_scene.cpp
  tests/render/text_outline_test.cpp
)

