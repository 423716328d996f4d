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
  tests/render/text_outline_test.cpp
)

