#!/usr/bin/env python3
"""Groups the feature folders of modules/ by what they serve, one level deep:
modules/<feature>/ becomes modules/<group>/<feature>/, and the folders that
mirror modules/ (tests/modules/, and bench/modules/ or fuzz/modules/ should
they appear) follow.

A feature keeps its name: the folder, its namespace, its library
pelmio_mod_<feature> and its test program module_<feature>_tests all stay as
they were, only the path gains the group. Every path that names a moved
folder, such as `#include "modules/dwg/dwg.h"`, a comment that points at
modules/offset_geom or a path in a CMake file, is rewritten in every text
file git tracks.

The script moves with `git mv` and may be run again on a newer tree: a folder
already in its group is left alone and a path already rewritten no longer
matches, so a second run changes nothing. A folder at the top of modules/
that the table does not name is left where it is and reported (exit status
3): add it to GROUPS and run again.

Usage: group-modules.py [--dry-run] [--also FILE...]   (from the repository root)
  --dry-run   print what would move and which files would change
  --also      rewrite the paths in files outside the repository too (such as
              a code map kept beside it)
"""
import argparse
import pathlib
import re
import subprocess
import sys

# What each group serves; the order of the report follows this table.
GROUPS = {
    # The drawing's own stored objects and settings beside its entities: the
    # layers and their states, names, views, groups, order, frames, images.
    "state": [
        "cad_names", "coord_basis", "draw_order", "groups", "image_attach",
        "layer_filter", "layer_states", "layer_visibility", "line_styles",
        "batch_print", "named_views", "print_frame", "purge", "undo_labels",
    ],
    # Geometry every tool asks: entity boxes and outlines, the spatial index,
    # what a click or a window picks, snaps, measures, the canvas aids, GEOS.
    "geom": [
        "canvas_aids", "circle_arc_geom", "click_pick", "dim_autosize",
        "geos_handle", "measure_geom", "pick_geom", "select_filter",
        "select_geom", "snap", "spatial_index",
    ],
    # The plans of the modify tools: trim, break, divide, lengthen, corner,
    # offset, align, stretch, explode, clean-up, polyline vertices, walls.
    "edit": [
        "align_geom", "break_trim", "corner_geom", "divide", "envelope",
        "explode_parts", "lengthen", "offset_geom", "overkill", "parametric",
        "pline_edit",
    ],
    # New geometry from clicks and typed input: shapes, double lines, hatches,
    # and the built-in symbols and user figures placed as blocks.
    "draw": [
        "double_line", "double_line_settings", "draw_geom", "expr_input",
        "hatch_boundary", "hatch_fill", "symbol_library",
    ],
    # Dimensions, centre lines, axis grids, texts and the scale they are read at.
    "annotate": [
        "axis_grid", "centerline", "dim_chain", "dim_constraints", "dim_drive",
        "dim_ordinate_arc", "graph_prim_types", "scale_hint", "text_find", "annotation_translate",
    ],
    # Files in and out: DXF, DWG and JWW reading, versions, safe saves,
    # autosave, recent files, templates, the clipboard, colour presets, SXF
    # export, and two drawings read from files compared by their DXF content.
    "io": [
        "autosave", "clipboard", "color_presets", "drawing_compare", "dwg", "dxf_load", "files",
        "image_export", "jww_reader", "recent", "sxf_writer", "templates", "version_save",
    ],
    # PDF to DXF: the MuPDF backend, pages, layers, scale, the vectorizer and
    # the stages after it, the conversion's window-free side; scanned pages:
    # their grey picture, deskew, the page cleaner, the line-extraction steps, the
# Japanese OCR and the clean redraw's records.
    "pdf": [
        "pdf_backend", "pdf_convert", "pdf_layers", "pdf_pages", "pdf_scale",
        "pdf_vectorizer", "region_closer", "shape_check", "vector_dim_snap",
        "raster_vectorizer", "raster_deskew_plus", "pdf_image_cleaner", "vellumix_types",
        "background_grid_remove", "line_extract_hough", "orthogonal_grid_snap", "thinning",
        "vellumix_pipeline", "ocr_jp", "raster_redraw", "local_http", "centerline_graph",
        "graph_primitives", "graph_redraw", "graph_dimensions", "raster_convert", "batch_conversion",
    ],
}

# Folders whose subfolders mirror modules/ feature by feature.
MIRRORS = ["modules", "tests/modules", "bench/modules", "fuzz/modules"]

# Files whose text may name a module's path.
TEXT_SUFFIXES = {
    ".h", ".hpp", ".cpp", ".cc", ".c", ".inc", ".py", ".sh", ".cmake", ".md",
    ".txt", ".json", ".tsv", ".in", ".yml", ".yaml", ".mjs", ".js", ".qrc",
    ".toml", ".cfg", ".ini",
}
TEXT_NAMES = {"CMakeLists.txt", "Makefile", "Doxyfile"}


def feature_group():
    """{feature: group} from the table; a feature named twice is a fault of the table."""
    table = {}
    for group, features in GROUPS.items():
        for feature in features:
            if feature in table:
                raise SystemExit(f"group-modules: {feature} is in both {table[feature]} and {group}")
            if feature in GROUPS:
                raise SystemExit(f"group-modules: {feature} is the name of a group")
            table[feature] = group
    return table


def path_pattern(features):
    """A path naming modules/<feature> not yet in a group: `modules/` (maybe
    behind a folder, never inside a longer name such as node_modules) and the
    feature's whole name, followed by a separator or the end of the path."""
    names = "|".join(re.escape(f) for f in sorted(features, key=len, reverse=True))
    return re.compile(r"(?<![\w.-])modules/(" + names + r")(?![\w-]|\.\w)")


def rewrite(text, pattern, table):
    return pattern.sub(lambda m: f"modules/{table[m.group(1)]}/{m.group(1)}", text)


def tracked_text_files(root: pathlib.Path, skip):
    listing = subprocess.run(["git", "ls-files", "-z"], cwd=root, check=True,
                             capture_output=True).stdout.decode("utf-8", "replace")
    for name in listing.split("\0"):
        if not name:
            continue
        path = root / name
        if path.resolve() in skip or not path.is_file():
            continue
        if path.suffix in TEXT_SUFFIXES or path.name in TEXT_NAMES:
            yield path


def moves(root: pathlib.Path, table):
    """[(from, to)] of the folders still at the top of a mirror, and the
    folders at the top of modules/ that the table does not name."""
    planned, unknown = [], []
    for mirror in MIRRORS:
        base = root / mirror
        if not base.is_dir():
            continue
        for folder in sorted(p for p in base.iterdir() if p.is_dir()):
            name = folder.name
            if name in GROUPS:
                continue
            if name in table:
                target = base / table[name] / name
                if target.exists():
                    raise SystemExit(f"group-modules: both {folder} and {target} exist; merge them by hand")
                planned.append((folder, target))
            elif mirror == "modules":
                unknown.append(folder)
    return planned, unknown


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dry-run", action="store_true")
    parser.add_argument("--also", nargs="*", default=[], type=pathlib.Path)
    args = parser.parse_args()

    root = pathlib.Path.cwd()
    if not (root / "modules").is_dir() or not (root / ".git").exists():
        print("group-modules: run it from the repository root", file=sys.stderr)
        return 2
    table = feature_group()
    planned, unknown = moves(root, table)
    for source, target in planned:
        print(f"move {source.relative_to(root)} -> {target.relative_to(root)}")
        if not args.dry_run:
            target.parent.mkdir(exist_ok=True)
            subprocess.run(["git", "mv", str(source.relative_to(root)), str(target.relative_to(root))],
                           cwd=root, check=True)

    pattern = path_pattern(table)
    # This script and its test name module paths as examples and fixtures.
    skip = {pathlib.Path(__file__).resolve(), (root / "tests/scripts/group_modules_test.py").resolve()}
    files = list(tracked_text_files(root, skip)) + [p for p in args.also if p.is_file()]
    changed = 0
    for path in files:
        try:
            text = path.read_text(encoding="utf-8")
        except UnicodeDecodeError:
            continue
        new = rewrite(text, pattern, table)
        if new != text:
            changed += 1
            print(f"rewrite {path}: {len(pattern.findall(text))} paths")
            if not args.dry_run:
                path.write_text(new, encoding="utf-8")
    print(f"{len(planned)} folders moved, {changed} files rewritten" + (" (dry run)" if args.dry_run else ""))

    for folder in unknown:
        print(f"group-modules: modules/{folder.name} is in no group; add it to GROUPS and run again",
              file=sys.stderr)
    return 3 if unknown else 0


if __name__ == "__main__":
    sys.exit(main())
