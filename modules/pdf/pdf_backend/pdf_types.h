#pragma once
// The values every reader of a PDF page sees: points, matrices, boxes, the
// rendered picture, the painted paths and the characters. Positions are PDF
// points; paths and text are in unrotated page space (origin at the top-left
// corner of the page box, y downward, the page's /Rotate not applied), the
// page rectangle and pictures in display space (after /Rotate).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelmio::pdf_backend {

/// Millimetres per PDF point: 25.4 / 72, as the nearest double.
inline constexpr double PT_TO_MM = 0.3527777777777778;
/// A length in PDF points as millimetres on paper.
constexpr double pt_to_mm(double points) { return points * PT_TO_MM; }

/// Six coefficients in the PDF row-vector convention: x' = a·x + c·y + e, y' = b·x + d·y + f.
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    /// A uniform zoom, as callers choose the render scale (dpi / 72).
    static Matrix zoom(double z) { return {z, 0, 0, z, 0, 0}; }
    static Matrix zoom(double zx, double zy) { return {zx, 0, 0, zy, 0, 0}; }
    /// `child` first, then `parent`.
    static Matrix concat(const Matrix& child, const Matrix& parent);
    bool operator==(const Matrix&) const = default;
};

/// A position on the page in PDF points, not a drawing point: it is moved by
/// the page's matrices and has its own type so the two are not mixed up.
struct PagePoint {
    double x = 0, y = 0;
    double operator[](int i) const { return i == 0 ? x : y; }
    PagePoint operator*(const Matrix& m) const { return {x * m.a + y * m.c + m.e, x * m.b + y * m.d + m.f}; }
    bool operator==(const PagePoint&) const = default;
};

struct Rect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    double operator[](int i) const { return i == 0 ? x0 : i == 1 ? y0 : i == 2 ? x1 : y1; }
    bool operator==(const Rect&) const = default;
};

/// Four corners: upper left, upper right, lower left, lower right.
struct Quad {
    PagePoint ul, ur, ll, lr;
};

/// A rendered page: packed 8-bit RGB, rows from the top, no alpha ever.
struct Pixmap {
    std::vector<std::uint8_t> samples;
    int width = 0;
    int height = 0;
    int n = 3;
    int stride = 0;  ///< 3 × width

    /// The picture as an image file in memory; only "png" (any case) is known.
    std::vector<std::uint8_t> tobytes(const std::string& output = "png") const;
};

/// One piece of a path. This engine writes rectangles as four "l" items;
/// readers still take "re" and "qu".
struct PathItem {
    enum class Kind : std::uint8_t { line, curve, rect, quad };
    Kind kind = Kind::line;
    /// line: p[0] → p[1]; curve: p[0] through p[1], p[2] to p[3];
    /// rect: corners p[0] (x0, y0) and p[1] (x1, y1); quad: ul, ur, ll, lr.
    /// One array for all four keeps a page of 200,000 items small.
    std::array<PagePoint, 4> p{};

    static PathItem line(PagePoint a, PagePoint b) { return {Kind::line, {a, b, {}, {}}}; }
    static PathItem curve(PagePoint a, PagePoint c1, PagePoint c2, PagePoint b) { return {Kind::curve, {a, c1, c2, b}}; }
    static PathItem rectangle(const Rect& r) { return {Kind::rect, {PagePoint{r.x0, r.y0}, PagePoint{r.x1, r.y1}, {}, {}}}; }
    static PathItem quadrilateral(const Quad& q) { return {Kind::quad, {q.ul, q.ur, q.ll, q.lr}}; }
    Rect rect() const { return {p[0].x, p[0].y, p[1].x, p[1].y}; }
    Quad quad() const { return {p[0], p[1], p[2], p[3]}; }
    /// The tag readers switch on: "l", "c", "re" or "qu".
    const char* tag() const;
};

using Rgb = std::array<double, 3>;

/// One painted path, already cut to what the page's clipping leaves visible.
struct Drawing {
    std::vector<PathItem> items;
    std::optional<Rgb> color;      ///< stroke colour 0..1; none when not stroked
    std::optional<Rgb> fill;       ///< none when not filled
    double width = 0.1;            ///< in the path's own units; a hairline is 0.1 page point (0.1 / width_scale)
    std::string type = "s";        ///< "fs", "f" or "s"
    bool close_path = false;       ///< always false: closing is an explicit line item
    std::optional<std::string> ocg;  ///< PDF layer, innermost named one
    std::optional<std::vector<double>> dashes;  ///< on, off, … in page points
    double dash_phase = 0.0;       ///< page points; 0 when `dashes` is none
    double width_scale = 1.0;      ///< sqrt |det| of the path's transform
    /// How a fill paints where outlines overlap: true for even-odd, false for
    /// nonzero winding; none on a path that is only stroked.
    std::optional<bool> even_odd;
};

/// The box of one image in unrotated page space.
struct ImageBox {
    Rect bbox;
};

/// One character as the engine reports it, with what the line assembly needs.
struct CharRecord {
    std::string text;  ///< UTF-8; empty for a code that is not shown
    Rect box;          ///< tight glyph box, y0 the top edge
    double size = 0;   ///< font size in page points
    PagePoint origin;      ///< on the baseline
    double angle = 0;  ///< degrees 0..360; the reading direction is (cos, sin) with y downward
    std::optional<Rect> loose;  ///< advance box
    std::optional<std::string> layer;
    char32_t code = 0;           ///< the engine's character code; 0 when the record was made from text
    std::optional<Rect> clip;    ///< the clip the character was painted under, beyond the page box
};

/// A piece of a line that stands apart on the page.
struct TextRun {
    std::string text;
    Rect bbox;
    double size = 0;
    PagePoint origin;
    std::optional<double> adv;  ///< extent along the reading axis; none on a skewed axis
    std::optional<std::string> ocg;
};

/// The whole line as one piece.
struct TextSpan {
    std::string text;
    Rect bbox;
    double size = 0;
    PagePoint origin;
    std::optional<std::string> ocg;
};

struct TextLine {
    PagePoint dir;  ///< unit reading direction
    Rect bbox;
    std::vector<TextRun> runs;
    std::vector<TextSpan> spans;  ///< exactly one
};

struct TextBlock {
    int type = 0;
    std::vector<TextLine> lines;
};

/// The text of a page as lines; `blocks` holds one block, or none without text.
struct TextDict {
    std::vector<TextBlock> blocks;
};

/// Which characters a text dictionary keeps.
enum class TextKind : std::uint8_t {
    dict,      ///< characters hidden by clipping are left out
    dict_all,  ///< hidden characters kept, control codes shown as "□"
};

} // namespace pelmio::pdf_backend
