#!/usr/bin/env python3
"""Checks SXF files we wrote against the published rules, with nothing but
the standard library. No program that reads SXF is on these machines, so this
reader is the check; it is written from the rules, not from our writer.

SFC (feature-comment form): an ISO 10303-21 exchange structure whose header
names the level-2 feature mode and the ASSOCIATIVE_DRAUGHTING schema; every
feature sits in a comment "/*SXF ... SXF*/" as "#n = name(args)". Each
feature's name and argument count are checked, and its codes against the
tables the rules define: 16 predefined colours and user colours up to code
256, 15 predefined line fonts, 9 widths, at most 256 layers.

P21: the same exchange structure in the AP202 mode. Every instance's entity
names are ones the AP202 schema defines, every #n reference resolves, and
strings follow ISO 10303-21 ('' for an apostrophe, \\\\ for a backslash,
\\X2\\ and \\X4\\ groups closed by \\X0\\, nothing outside printable ASCII).
P2Z: a ZIP archive that zipfile opens, holding exactly one member <stem>.p21,
checked as P21.

Each file's geometry counts are compared with the counts the writer reported,
and the drawing's extents in every form are compared with each other (paper
millimetres times the scale against real millimetres).

Exits 0 when every file passes, 1 when any fails, 77 (skip) when the corpus
is missing.

Usage: sxf_reader.py --write-with TOOL CORPUS_DIR OUT_DIR
           runs TOOL (sxf_export_corpus) on every .dxf of CORPUS_DIR/dxf and
           .jww of CORPUS_DIR/jww, writing into OUT_DIR
       sxf_reader.py FILE...      checks the files alone (no counts)
"""
import math
import os
import re
import subprocess
import sys
import zipfile

PRE_COLOURS = ["black", "red", "green", "blue", "yellow", "magenta", "cyan", "white", "deeppink",
               "brown", "orange", "lightgreen", "lightblue", "lavender", "lightgray", "darkgray"]
PRE_FONTS = ["continuous", "dashed", "dashed spaced", "long dashed dotted", "long dashed double-dotted",
             "long dashed triplicate-dotted", "dotted", "chain", "chain double dash", "dashed dotted",
             "double-dashed dotted", "dashed double-dotted", "double-dashed double-dotted",
             "dashed triplicate-dotted", "double-dashed triplicate-dotted"]
PRE_WIDTHS = [0.13, 0.18, 0.25, 0.35, 0.5, 0.7, 1.0, 1.4, 2.0]

# feature -> argument count
SFC_FEATURES = {
    "pre_defined_colour_feature": 1, "user_defined_colour_feature": 3, "text_font_feature": 1,
    "pre_defined_font_feature": 1, "width_feature": 1, "line_feature": 8, "circle_feature": 7,
    "arc_feature": 10, "point_marker_feature": 7, "text_string_feature": 13, "sfig_org_feature": 2,
    "sfig_locate_feature": 7, "drawing_sheet_feature": 5, "layer_feature": 2,
}

# Entity names of the AP202 (associative draughting) schema that may appear.
AP202_ENTITIES = {
    "ANNOTATION_CURVE_OCCURRENCE", "ANNOTATION_OCCURRENCE", "ANNOTATION_SUBFIGURE_OCCURRENCE",
    "ANNOTATION_SYMBOL", "ANNOTATION_SYMBOL_OCCURRENCE", "ANNOTATION_TEXT_OCCURRENCE",
    "AXIS2_PLACEMENT_2D", "CARTESIAN_POINT", "CIRCLE", "COLOUR_RGB", "CURVE_STYLE", "DIRECTION",
    "DRAUGHTING_ANNOTATION_OCCURRENCE", "DRAUGHTING_DRAWING_REVISION", "DRAUGHTING_PRE_DEFINED_COLOUR",
    "DRAUGHTING_PRE_DEFINED_CURVE_FONT", "DRAUGHTING_SUBFIGURE_REPRESENTATION", "DRAUGHTING_TITLE",
    "DRAWING_DEFINITION", "DRAWING_SHEET_REVISION", "DRAWING_SHEET_REVISION_USAGE",
    "EXTERNAL_SOURCE", "EXTERNALLY_DEFINED_TEXT_FONT", "GEOMETRIC_REPRESENTATION_CONTEXT",
    "GEOMETRIC_REPRESENTATION_ITEM", "GLOBAL_UNIT_ASSIGNED_CONTEXT", "LENGTH_MEASURE_WITH_UNIT",
    "LENGTH_UNIT", "LINE", "MAPPED_ITEM", "NAMED_UNIT", "PLANAR_BOX", "PLANAR_EXTENT",
    "PLANE_ANGLE_UNIT", "PRESENTATION_LAYER_ASSIGNMENT", "PRESENTATION_LAYER_USAGE",
    "PRESENTATION_SIZE", "PRESENTATION_STYLE_ASSIGNMENT", "REPRESENTATION_CONTEXT",
    "REPRESENTATION_ITEM", "SI_UNIT", "STYLED_ITEM", "SYMBOL_REPRESENTATION_MAP", "SYMBOL_TARGET",
    "TEXT_LITERAL_WITH_EXTENT", "TEXT_STYLE", "TEXT_STYLE_FOR_DEFINED_FONT",
    "TEXT_STYLE_WITH_BOX_CHARACTERISTICS", "TEXT_STYLE_WITH_SPACING", "TRIMMED_CURVE", "VECTOR",
}
# Typed parameters written inline; these are defined types of the schema, not entities.
AP202_TYPES = {"POSITIVE_LENGTH_MEASURE", "LENGTH_MEASURE", "IDENTIFIER", "PARAMETER_VALUE",
               "BOX_HEIGHT", "BOX_WIDTH", "BOX_SLANT_ANGLE", "BOX_ROTATE_ANGLE", "NULL_STYLE"}


class Bad(Exception):
    pass


def decode_p21_string(body):
    """The text of an ISO 10303-21 string body (between the quotes)."""
    out, i = [], 0
    while i < len(body):
        c = body[i]
        if ord(c) < 0x20 or ord(c) > 0x7E:
            raise Bad("character outside printable ASCII in a string: %r" % c)
        if c == "'":
            if body[i + 1:i + 2] != "'":
                raise Bad("lone apostrophe in a string")
            out.append("'")
            i += 2
        elif c == "\\":
            if body.startswith("\\\\", i):
                out.append("\\")
                i += 2
            elif body.startswith("\\X2\\", i) or body.startswith("\\X4\\", i):
                width = 4 if body[i + 2] == "2" else 8
                end = body.find("\\X0\\", i + 4)
                if end < 0:
                    raise Bad("\\X%s\\ group without \\X0\\" % body[i + 2])
                digits = body[i + 4:end]
                if not digits or len(digits) % width or not re.fullmatch(r"[0-9A-F]+", digits):
                    raise Bad("bad hex group %r" % digits)
                out.extend(chr(int(digits[k:k + width], 16)) for k in range(0, len(digits), width))
                i = end + 4
            elif re.match(r"\\X\\[0-9A-F]{2}", body[i:]):
                out.append(chr(int(body[i + 3:i + 5], 16)))
                i += 5
            elif re.match(r"\\[SP]\\", body[i:]):
                raise Bad("code-page escape not used by SXF: %r" % body[i:i + 4])
            else:
                raise Bad("lone backslash in a string")
        else:
            out.append(c)
            i += 1
    return "".join(out)


def tokens(text):
    """ISO 10303-21 tokens of an instance or header record."""
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c in " \t\r\n":
            i += 1
        elif c == "'":
            j = i + 1
            while True:
                j = text.find("'", j)
                if j < 0:
                    raise Bad("unterminated string")
                if text[j + 1:j + 2] == "'":
                    j += 2
                    continue
                break
            yield ("str", decode_p21_string(text[i + 1:j]))
            i = j + 1
        elif c == "#":
            m = re.match(r"#(\d+)", text[i:])
            if not m:
                raise Bad("bad reference")
            yield ("ref", int(m.group(1)))
            i += len(m.group(0))
        elif c == ".":
            m = re.match(r"\.[A-Z_][A-Z0-9_]*\.", text[i:])
            if not m:
                raise Bad("bad enumeration at %r" % text[i:i + 12])
            yield ("enum", m.group(0))
            i += len(m.group(0))
        elif c.isalpha() or c == "_":
            m = re.match(r"[A-Za-z_][A-Za-z0-9_]*", text[i:])
            yield ("name", m.group(0))
            i += len(m.group(0))
        elif c in "+-0123456789":
            m = re.match(r"[+-]?\d+(\.\d*)?([eE][+-]?\d+)?", text[i:])
            if not m:
                raise Bad("bad number at %r" % text[i:i + 12])
            yield ("num", float(m.group(0)))
            i += len(m.group(0))
        elif c in "(),;=$*":
            yield (c, c)
            i += 1
        else:
            raise Bad("unexpected character %r" % c)


def read_exchange(raw, level):
    """Header checks shared by both forms; returns the text after DATA;."""
    text = raw.decode("cp932")
    if "\r\n" not in text or re.search(r"(?<!\r)\n", text):
        raise Bad("line ends are not CR LF")
    lines = text.split("\r\n")
    if lines[0] != "ISO-10303-21;" or lines[1] != "HEADER;":
        raise Bad("not an ISO 10303-21 exchange structure")
    head_end = text.index("ENDSEC;")
    header = text[len("ISO-10303-21;\r\nHEADER;\r\n"):head_end]
    records, current = [], []
    for tok in tokens(header):  # strings must be valid
        if tok[0] == ";":
            records.append(current)
            current = []
        else:
            current.append(tok)
    if current:
        raise Bad("header record without its semicolon")
    names = [r[0][1] if r and r[0][0] == "name" else None for r in records]
    if names != ["FILE_DESCRIPTION", "FILE_NAME", "FILE_SCHEMA"]:
        raise Bad("header records %s" % names)
    strings = [[v for k, v in r if k == "str"] for r in records]
    if strings[0] != ["SCADEC level2 %s" % level, "2;1"]:
        raise Bad("FILE_DESCRIPTION %s" % strings[0])
    if len(strings[1]) != 7 or not re.fullmatch(r"\d{4}-\d{1,2}-\d{1,2}T\d\d:\d\d:\d\d", strings[1][1]):
        raise Bad("FILE_NAME %s" % strings[1])
    if strings[2] != ["ASSOCIATIVE_DRAUGHTING"]:
        raise Bad("FILE_SCHEMA is not ASSOCIATIVE_DRAUGHTING")
    file_name = strings[1][0]
    rest = text[head_end + len("ENDSEC;\r\n"):]
    if not rest.startswith("DATA;\r\n"):
        raise Bad("no DATA section after the header")
    if not rest.endswith("ENDSEC;\r\nEND-ISO-10303-21;\r\n"):
        raise Bad("the file does not end with ENDSEC; END-ISO-10303-21;")
    return file_name, rest[len("DATA;\r\n"):-len("ENDSEC;\r\nEND-ISO-10303-21;\r\n")]


def sfc_args(arg_text):
    """Arguments of a feature: '...' numbers and codes, \\'...\\' strings."""
    args, i = [], 0
    while i < len(arg_text):
        if arg_text.startswith("\\'", i):
            end = arg_text.find("\\'", i + 2)
            if end < 0:
                raise Bad("unterminated string argument")
            args.append(("str", arg_text[i + 2:end]))
            i = end + 2
        elif arg_text[i] == "'":
            end = arg_text.find("'", i + 1)
            if end < 0:
                raise Bad("unterminated argument")
            args.append(("val", arg_text[i + 1:end]))
            i = end + 1
        else:
            raise Bad("argument not quoted at %r" % arg_text[i:i + 10])
        if i < len(arg_text):
            if arg_text[i] != ",":
                raise Bad("missing comma between arguments")
            i += 1
    return args


def number(v):
    x = float(v)
    if not math.isfinite(x):
        raise Bad("number not finite")
    return x


def code(v, low, high, what):
    if not re.fullmatch(r"\d+", v) or not low <= int(v) <= high:
        raise Bad("%s code %s outside %d..%d" % (what, v, low, high))
    return int(v)


class Extents:
    def __init__(self):
        self.box = None

    def add(self, x, y):
        if self.box is None:
            self.box = [x, y, x, y]
        else:
            b = self.box
            self.box = [min(b[0], x), min(b[1], y), max(b[2], x), max(b[3], y)]

    def size(self):
        return (self.box[2] - self.box[0], self.box[3] - self.box[1]) if self.box else (0.0, 0.0)


def check_sfc(raw):
    _, data = read_exchange(raw, "feature_mode")
    blocks = re.findall(r"/\*SXF\r\n(.*?)\r\nSXF\*/", data, re.S)
    leftover = re.sub(r"/\*SXF\r\n.*?\r\nSXF\*/", "", data, flags=re.S).strip()
    if leftover:
        raise Bad("text outside feature comments: %r" % leftover[:40])
    feats, last = [], 0
    for b in blocks:
        m = re.fullmatch(r"#(\d+) = ([a-z_]+)\((.*)\)", b)
        if not m:
            raise Bad("feature comment %r" % b[:60])
        n = int(m.group(1))
        if n <= last:
            raise Bad("instance numbers not increasing at #%d" % n)
        last = n
        name = m.group(2)
        if name not in SFC_FEATURES:
            raise Bad("unknown feature %s" % name)
        args = sfc_args(m.group(3))
        if len(args) != SFC_FEATURES[name]:
            raise Bad("%s has %d arguments, not %d" % (name, len(args), SFC_FEATURES[name]))
        feats.append((name, [v for _, v in args]))
    by = {}
    for name, args in feats:
        by.setdefault(name, []).append(args)
    colours = [a[0] for a in by.get("pre_defined_colour_feature", [])]
    if colours != PRE_COLOURS:
        raise Bad("predefined colours %s" % colours)
    users = by.get("user_defined_colour_feature", [])
    if 16 + len(users) > 256:
        raise Bad("%d user colours: codes beyond 256" % len(users))
    for rgb in users:
        for v in rgb:
            code(v, 0, 255, "RGB")
    if [a[0] for a in by.get("pre_defined_font_feature", [])] != PRE_FONTS:
        raise Bad("predefined line fonts")
    if [number(a[0]) for a in by.get("width_feature", [])] != PRE_WIDTHS:
        raise Bad("widths")
    if len(by.get("text_font_feature", [])) < 1:
        raise Bad("no text font")
    layers = by.get("layer_feature", [])
    if not 1 <= len(layers) <= 256:
        raise Bad("%d layers" % len(layers))
    for name, vis in layers:
        code(vis, 0, 1, "visibility")
    sheets = by.get("drawing_sheet_feature", [])
    if len(sheets) != 1:
        raise Bad("%d sheets" % len(sheets))
    _, size_code, orient, w, h = sheets[0]
    if size_code not in ("0", "1", "2", "3", "4", "9") or orient not in ("0", "1"):
        raise Bad("sheet codes %s %s" % (size_code, orient))
    sheet_w, sheet_h = number(w), number(h)
    n_colours, n_fonts, n_text_fonts = 16 + len(users), len(PRE_FONTS), len(by["text_font_feature"])
    counts = dict(line=0, circle=0, arc=0, point=0, text=0)
    ext = Extents()
    for name, a in feats:
        if name in ("line_feature", "circle_feature", "arc_feature"):
            code(a[0], 1, len(layers), "layer")
            code(a[1], 1, n_colours, "colour")
            code(a[2], 1, n_fonts, "line font")
            code(a[3], 1, len(PRE_WIDTHS), "width")
        if name == "line_feature":
            x1, y1, x2, y2 = map(number, a[4:8])
            ext.add(x1, y1), ext.add(x2, y2)
            counts["line"] += 1
        elif name in ("circle_feature", "arc_feature"):
            cx, cy, r = map(number, a[4:7])
            if r < 0:
                raise Bad("negative radius")
            ext.add(cx - r, cy - r), ext.add(cx + r, cy + r)
            if name == "arc_feature":
                code(a[7], 0, 1, "arc direction")
                number(a[8]), number(a[9])
            counts["circle" if name == "circle_feature" else "arc"] += 1
        elif name == "point_marker_feature":
            code(a[0], 1, len(layers), "layer")
            code(a[1], 1, n_colours, "colour")
            x, y = number(a[2]), number(a[3])
            ext.add(x, y)
            number(a[5]), number(a[6])
            counts["point"] += 1
        elif name == "text_string_feature":
            code(a[0], 1, len(layers), "layer")
            code(a[1], 1, n_colours, "colour")
            code(a[2], 1, n_text_fonts, "text font")
            if "'" in a[3] or "\\" in a[3]:
                raise Bad("quote or backslash inside a text")
            x, y = number(a[4]), number(a[5])
            for v in a[6:11]:
                number(v)
            ext.add(x, y)
            counts["text"] += 1
    sfig = by.get("sfig_locate_feature")
    ratio = number(sfig[0][5]) if sfig else None
    return counts, ext, ratio, (sheet_w, sheet_h)


def parse_instances(data):
    """#n -> list of entity names, plus every reference used."""
    instances, refs = {}, []
    for m in re.finditer(r"#(\d+)=(.*?);\r\n", data, re.S):
        n = int(m.group(1))
        if n in instances:
            raise Bad("instance #%d twice" % n)
        toks = list(tokens(m.group(2)))
        names, depth = [], 0
        complex_ = toks[0][0] == "("
        for i, (kind, value) in enumerate(toks):
            if kind == "(":
                depth += 1
            elif kind == ")":
                depth -= 1
            elif kind == "ref":
                refs.append((n, value))
            elif kind == "name":
                following = toks[i + 1][0] if i + 1 < len(toks) else None
                if following != "(":
                    raise Bad("#%d: name %s without parameters" % (n, value))
                top = depth == (1 if complex_ else 0)
                if top:
                    names.append(value)
                elif value not in AP202_TYPES and value not in AP202_ENTITIES:
                    raise Bad("#%d: unknown typed parameter %s" % (n, value))
            if depth < 0:
                raise Bad("#%d: unbalanced parentheses" % n)
        if depth != 0:
            raise Bad("#%d: unbalanced parentheses" % n)
        if complex_ and names != sorted(names):
            raise Bad("#%d: complex instance components not in alphabetical order" % n)
        for name in names:
            if name not in AP202_ENTITIES:
                raise Bad("#%d: %s is not an AP202 entity" % (n, name))
        instances[n] = (names, m.group(2))
    stripped = re.sub(r"#(\d+)=(.*?);\r\n", "", data, flags=re.S)
    if stripped.strip():
        raise Bad("text outside instances: %r" % stripped.strip()[:40])
    for owner, r in refs:
        if r not in instances:
            raise Bad("#%d refers to #%d, which does not exist" % (owner, r))
    return instances


def check_p21(raw, expected_name=None):
    file_name, data = read_exchange(raw, "AP202_mode")
    if expected_name is not None and file_name != expected_name:
        raise Bad("FILE_NAME %r, not %r" % (file_name, expected_name))
    inst = parse_instances(data)
    counts = dict(line=0, circle=0, arc=0, point=0, text=0)
    ext = Extents()
    points = {}
    for n, (names, body) in inst.items():
        if names == ["CARTESIAN_POINT"]:
            xy = [v for k, v in tokens(body) if k == "num"]
            points[n] = xy
    occurrence_targets = []
    for n, (names, body) in inst.items():
        if "STYLED_ITEM" in names and ("ANNOTATION_CURVE_OCCURRENCE" in names or
                                       "ANNOTATION_TEXT_OCCURRENCE" in names):
            occurrence_targets.append([v for k, v in tokens(body) if k == "ref"][-1])
    for target in occurrence_targets:
        names, body = inst[target]
        refs = [v for k, v in tokens(body) if k == "ref"]
        if names == ["TRIMMED_CURVE"]:
            basis = inst[refs[0]][0]
            if basis == ["LINE"]:
                a, b = points[refs[1]], points[refs[2]]
                ext.add(*a), ext.add(*b)
                counts["point" if refs[1] == refs[2] else "line"] += 1
            elif basis == ["CIRCLE"]:
                counts["arc"] += 1
                add_circle(inst, points, refs[0], ext)
            else:
                raise Bad("trimmed curve over %s" % basis)
        elif names == ["CIRCLE"]:
            counts["circle"] += 1
            add_circle(inst, points, target, ext)
        elif names == ["TEXT_LITERAL_WITH_EXTENT"]:
            counts["text"] += 1
            placement = inst[refs[0]]
            ext.add(*points[[v for k, v in tokens(placement[1]) if k == "ref"][0]])
        else:
            raise Bad("styled item over %s" % names)
    scale = None
    for n, (names, body) in inst.items():
        if names == ["SYMBOL_TARGET"]:
            nums = [v for k, v in tokens(body) if k == "num"]
            scale = nums[0]
    if scale is None:
        raise Bad("no SYMBOL_TARGET")
    return counts, ext, scale


def add_circle(inst, points, circle, ext):
    body = inst[circle][1]
    refs = [v for k, v in tokens(body) if k == "ref"]
    r = [v for k, v in tokens(body) if k == "num"][-1]
    if not r > 0:
        raise Bad("circle radius %s is not a positive length" % r)
    placement = inst[refs[0]][1]
    cx, cy = points[[v for k, v in tokens(placement) if k == "ref"][0]]
    ext.add(cx - r, cy - r), ext.add(cx + r, cy + r)


def check_p2z(path):
    with zipfile.ZipFile(path) as z:
        if z.testzip() is not None:
            raise Bad("damaged member")
        names = z.namelist()
        stem = os.path.splitext(os.path.basename(path))[0]
        if names != [stem + ".p21"]:
            raise Bad("members %s, not [%s.p21]" % (names, stem))
        if z.infolist()[0].compress_type != zipfile.ZIP_DEFLATED:
            raise Bad("member not deflated")
        return check_p21(z.read(names[0]), stem + ".p21")


def check_file(path):
    with open(path, "rb") as f:
        raw = f.read()
    if path.endswith(".sfc"):
        counts, ext, ratio, _ = check_sfc(raw)
        return counts, ext, ratio
    if path.endswith(".p21"):
        counts, ext, s = check_p21(raw, os.path.basename(path))
        return counts, ext, s
    counts, ext, s = check_p2z(path)
    return counts, ext, s


def close(a, b, scale):
    return abs(a - b) <= 1e-4 * max(1.0, abs(a), abs(b)) + 2e-6 * scale


def run_tool(tool, corpus, out_dir):
    sources = []
    for sub, ext in (("dxf", ".dxf"), ("jww", ".jww")):
        folder = os.path.join(corpus, sub)
        if os.path.isdir(folder):
            sources += sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.lower().endswith(ext))
    failures, checked, unreadable, empty = [], 0, 0, 0
    for src in sources:
        target = os.path.join(out_dir, os.path.splitext(os.path.basename(src))[0])
        os.makedirs(target, exist_ok=True)
        p = subprocess.run([tool, src, target], capture_output=True, text=True)
        if p.returncode == 2:
            unreadable += 1
            continue
        if p.returncode != 0:
            failures.append("%s: writer failed: %s" % (src, p.stderr.strip()[-300:]))
        sizes = {}
        for line in p.stdout.splitlines():
            parts = line.split("\t")
            if parts[0] == "EMPTY":
                empty += 1
                continue
            path, scale = parts[1], float(parts[2])
            reported = dict(zip(("line", "circle", "arc", "point", "text"), map(int, parts[3:8])))
            try:
                counts, ext, ratio_or_scale = check_file(path)
                if counts != reported:
                    raise Bad("counts %s, the writer reported %s" % (counts, reported))
                w, h = ext.size()
                if path.endswith("_v1.sfc"):
                    real = (w * scale, h * scale)
                elif path.endswith(".sfc"):
                    if ratio_or_scale is None or not close(ratio_or_scale, 1.0 / scale, 1):
                        raise Bad("locate ratio %s for 1:%s" % (ratio_or_scale, scale))
                    real = (w, h)
                else:
                    if not close(ratio_or_scale, 1.0 / scale, 1):
                        raise Bad("symbol target %s for 1:%s" % (ratio_or_scale, scale))
                    real = (w, h)
                sizes[path] = real
                checked += 1
            except (Bad, ValueError, KeyError, IndexError, UnicodeDecodeError, zipfile.BadZipFile) as e:
                failures.append("%s: %s: %s" % (path, type(e).__name__, e))
        # every form shows the same drawing at real size
        if len(sizes) > 1:
            ref_path, ref = next(iter(sizes.items()))
            scale_hint = max(ref) or 1.0
            for path, size in sizes.items():
                if not (close(size[0], ref[0], scale_hint) and close(size[1], ref[1], scale_hint)):
                    failures.append("%s: extents %s differ from %s in %s" % (path, size, ref, ref_path))
    print("sxf_reader: %d files checked from %d sources (%d unreadable, %d with nothing to write)"
          % (checked, len(sources), unreadable, empty))
    for f in failures:
        print("FAIL " + f)
    return 1 if failures or checked == 0 else 0


def main(argv):
    if len(argv) == 4 and argv[0] == "--write-with":
        tool, corpus, out_dir = argv[1:]
        if not os.path.isdir(corpus):
            print("sxf_reader: no corpus at %s; skipped" % corpus)
            return 77
        os.makedirs(out_dir, exist_ok=True)
        return run_tool(tool, corpus, out_dir)
    if not argv:
        print(__doc__)
        return 2
    bad = 0
    for path in argv:
        try:
            counts, _, _ = check_file(path)
            print("OK %s %s" % (path, counts))
        except (Bad, ValueError, KeyError, IndexError, UnicodeDecodeError, zipfile.BadZipFile) as e:
            print("FAIL %s: %s: %s" % (path, type(e).__name__, e))
            bad = 1
    return bad


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
