# Files that compile alone instead of in a batch with their neighbours. Paths
# are below the source root. A library source declares no name of its own
# that another source of the same library declares too, so that its batch
# may change with every file added; the library sources left here cannot
# share a batch for another reason:
# - app/icons/icon_font.cpp has a compile definition of its own (the build
#   tree's asset folder) that a batch would not pass on;
# - app/tools/circle_arc_shapes.cpp includes the circle and arc module's
#   header; its pelmio::Arc is defined again by the pick geometry's header,
#   which the other window sources include;
# - core/base/throw_hook.cpp defines the runtime's throw function, which
#   <cxxabi.h>, included by a neighbour, declares with attributes the
#   definition cannot repeat.
# The tests listed have file-local names (helpers, constants in unnamed
# namespaces) that clash with a neighbour's, or include their own moc output.
set(PELMIO_UNITY_ALONE
  app/icons/icon_font.cpp
  app/tools/circle_arc_shapes.cpp
  core/base/throw_hook.cpp
  tests/app/autosave_recovery_test.cpp
  tests/app/dimensions_test.cpp
  tests/app/documents_save_test.cpp
  tests/app/documents_save_version_test.cpp
  tests/app/documents_templates_test.cpp
  tests/app/documents_window_test.cpp
  tests/app/layers_ops_test.cpp
  tests/app/picking_window_test.cpp
  tests/app/toolbars_test.cpp
  tests/app/tools_shapes_test.cpp
  tests/app/window_index_test.cpp
  tests/app/window_lod_test.cpp
  tests/app/window_snap_test.cpp
  tests/app/window_undo_test.cpp
  tests/core/dimension_drive_test.cpp
  tests/core/grip_edit_test.cpp
  tests/core/named_object_commands_test.cpp
  tests/core/property_commands_test.cpp
  tests/core/text/text_style_edits_test.cpp
  tests/core/text/text_style_test.cpp
  tests/core/text_commands_test.cpp
  tests/core/transform_commands_test.cpp
  tests/dxf/draw_frontend_test.cpp
  tests/dxf/draw_parts_test.cpp
  tests/dxf/entities_catalogue_test.cpp
  tests/dxf/entities_factories_test.cpp
  tests/dxf/geometry_explode_test.cpp
  tests/dxf/geometry_transform_test.cpp
  tests/dxf/geometry_upright_test.cpp
  tests/dxf/legacy_writer_test.cpp
  tests/dxf/links_test.cpp
  tests/dxf/math_ellipse_test.cpp
  tests/dxf/math_flatten_test.cpp
  tests/dxf/math_matrix44_test.cpp
  tests/dxf/named_objects_test.cpp
  tests/dxf/named_tables_test.cpp
  tests/dxf/roundtrip_test.cpp
  tests/dxf/tag_reader_test.cpp
  tests/dxf/text_mtext_test.cpp
  tests/dxf/text_plain_text_test.cpp
  tests/modules/break_trim/curve_test.cpp
  tests/modules/clipboard/entity_spec_test.cpp
  tests/modules/clipboard/paste_plan_test.cpp
  tests/modules/color_presets/workflow_engine_test.cpp
  tests/modules/dwg/oda_test.cpp
  tests/modules/pick_geom/extents_test.cpp
  tests/modules/select_filter/select_filter_test.cpp
  tests/modules/select_geom/select_geom_test.cpp
  tests/render/heavy_scene_test.cpp
  tests/render/heavy_text_test.cpp
  tests/render/text_outline_test.cpp
)

