/*
 * Writes a drawing as a STEP AP202 (P21) file, plain or packed in a ZIP, by first exporting it to
 * a temporary SFC file and translating the parsed features. Each feature becomes a chain of
 * numbered instances in which a line refers to the numbers of earlier ones, so parts are written
 * before whatever uses them. Emit must run in order: header() fills the colour, font and width
 * tables, feature() uses them and collects occurrences, and closing() gathers these into the sheet
 * and its layers. Coordinates are multiplied by the scale denominator on the way in, and one
 * mapped symbol shrinks the whole figure back onto the sheet. Failures end up in the result's
 * error or warnings.
 */
#include "modules/io/sxf_writer/p21.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>

#include <QCoreApplication>

#include "dxf/math/angles.h"
#include "modules/io/sxf_writer/sxf_text.h"
#include "modules/io/sxf_writer/zip_deflate.h"
#include "platform/program_paths.h"

namespace pelmio::sxf_writer {

namespace {

namespace fs = std::filesystem;

/// The AP202 order of the colours; the schema's own draughting colours are
/// written by name, the others as RGB from PRE_COLOURS.
constexpr const char* AP202_COLOURS[] = {"red",   "deeppink", "green",      "black",     "blue",     "yellow",
                                         "magenta", "cyan",   "white",      "brown",     "orange",   "lightgreen",
                                         "lightblue", "lavender", "lightgray", "darkgray"};
// Names outside this list are written by header() as COLOUR_RGB instances with a "$$SXF_" prefix.
bool ap202_predefined(std::string_view name) {
    for (const char* n : {"red", "green", "black", "blue", "yellow", "magenta", "cyan", "white"})
        if (name == n) return true;
    return false;
}
constexpr const char* AP202_FONT_ORDER[] = {
    "long dashed double-dotted", "continuous",     "double-dashed double-dotted", "dashed",
    "dashed spaced",             "long dashed dotted", "long dashed triplicate-dotted", "dotted",
    "chain",                     "chain double dash", "dashed dotted",              "double-dashed dotted",
    "dashed double-dotted",      "dashed triplicate-dotted", "double-dashed triplicate-dotted"};

std::string fixed14(double v) { return fixed(v, 14); }

/// A file in the user's private temporary folder whose name no other run
/// can take, removed when this object goes, on every path.
class PrivateTemp {
public:
    // The constructor only makes up a name; the file appears when something writes to path(). The
    // process id separates running programs, the serial separates exports within one process, and
    // the random number guards against a file left by an earlier process with the same id.
    explicit PrivateTemp(const std::string& prefix, const std::string& suffix) {
        QString error;
        const QString dir = platform::private_temp_dir(&error);
        if (dir.isEmpty()) throw std::runtime_error("一時フォルダを用意できません: " + error.toStdString());
        static std::atomic<unsigned> serial{0};
        std::random_device rd;
        const std::string unique = std::to_string(QCoreApplication::applicationPid()) + "_" +
                                   std::to_string(serial.fetch_add(1)) + "_" + std::to_string(rd());
        path_ = (fs::path(dir.toStdString()) / (prefix + unique + suffix)).string();
    }
    ~PrivateTemp() {
        std::error_code ec;
        // The error_code form keeps the destructor from throwing, and a file that was never
        // created is not an error.
        fs::remove(path_, ec);
    }
    // A copy would share the path, and the first of the two to go would delete the file under the
    // other.
    PrivateTemp(const PrivateTemp&) = delete;
    PrivateTemp& operator=(const PrivateTemp&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

/// The instance lines of one P21 data section, numbered #10, #20, ….
class Instances {
public:
    /// The instance whose text is the pieces one after the other, appended
    /// straight to the file's text: instances are written by the million.
    template <class... Parts>
    long long add(const Parts&... pieces) {
        // Numbers go up by ten before use, so the first instance is #10 and a returned number can
        // be referred to at once.
        next_ += 10;
        std::string& text = sink_.text();
        char number[24] = {'#'};
        // The end passed to to_chars leaves one place free for the '=' that follows. A long long
        // needs at most 20 characters, so the number fits.
        const auto [end, ec] = std::to_chars(number + 1, number + sizeof number - 1, next_);
        *end = '=';
        text.append(number, end + 1);
        (text.append(std::string_view(pieces)), ...);
        text += ";\r\n";
        // The sink is stepped only after the closing ";" and line break, when its text ends on a
        // whole instance.
        sink_.step();
        ++count_;
        return next_;
    }
    /// A complex instance: "(" on its own line, one component a line, ")".
    long long add_complex(std::initializer_list<std::string> parts) {
        std::string s = "(\r\n";
        for (const std::string& p : parts) s += p + "\r\n";
        s += ")";
        return add(s);
    }
    Cp932Sink& sink() { return sink_; }
    long long count() const { return count_; }

private:
    Cp932Sink sink_;
    long long next_ = 0;
    long long count_ = 0;
};

std::string ref(long long n) {
    // to_chars writes no terminating zero, so the string is built from the range up to end: 30
    // gives "#30".
    char buf[24] = {'#'};
    const auto [end, ec] = std::to_chars(buf + 1, buf + sizeof buf, n);
    return std::string(buf, end);
}

double num(const std::vector<std::string>& args, std::size_t i) {
    if (i >= args.size()) throw std::runtime_error("引数が足りません");
    const std::string& a = args[i];
    double v = 0.0;
    const auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), v);
    // The whole argument must be one finite number: an empty string, "1.5mm", "inf" and "nan" all
    // throw. During feature conversion p21_text() catches this and drops just that feature.
    if (ec != std::errc() || end != a.data() + a.size() || !std::isfinite(v))
        throw std::runtime_error("数値ではありません: " + a);
    return v;
}

// Codes go through num() and are rounded to the nearest integer, so "3" and "3.0" give the same
// code.
int code(const std::vector<std::string>& args, std::size_t i) { return static_cast<int>(std::lround(num(args, i))); }

const std::string LENGTH_UNIT = "( LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.) )";
const std::string ANGLE_UNIT = "( NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.) )";

long long add_unit_complex(Instances& in, const std::string& complex) {
    // "( A() B() )" → components split where the depth returns to 0
    std::vector<std::string> parts;
    // Cuts the "( " and " )" at the ends, so the text must have exactly that frame, blanks
    // included.
    std::string inner = complex.substr(2, complex.size() - 4);
    int depth = 0;
    std::string cur;
    for (char c : inner) {
        // Only a blank outside parentheses separates components. In LENGTH_UNIT the pieces are
        // LENGTH_UNIT(), NAMED_UNIT(*) and SI_UNIT(.MILLI.,.METRE.), each pushed when its bracket
        // closes; the blank after it then finds cur empty and is skipped.
        if (c == ' ' && depth == 0) {
            if (!cur.empty()) parts.push_back(cur), cur.clear();
            continue;
        }
        cur += c;
        if (c == '(') ++depth;
        // The depth drops only on ")", and a component ends when it is back at 0, so nested
        // brackets stay inside their component.
        if (c == ')' && --depth == 0) parts.push_back(cur), cur.clear();
    }
    if (!cur.empty()) parts.push_back(cur);
    std::string s = "(\r\n";
    for (const std::string& p : parts) s += p + "\r\n";
    s += ")";
    return in.add(s);
}

// The state of one conversion: the text written so far and the instance numbers that later lines
// refer to. It holds the export result by reference, so that result must outlive it.
struct Emit {
    explicit Emit(const SfcExportResult& written) : sfc(written) {}
    Instances in;
    const SfcExportResult& sfc;
    // Factor from SFC coordinates to written ones. With R = 100 an x of 50 is written as 5000, and
    // the symbol target in closing() scales it by 0.01, back to 50 on the sheet.
    double R = 1.0;
    long long length_unit = 0;
    // The colour and font tables map names to instance numbers. They are read with at(), which
    // throws for a name that header() did not enter.
    std::map<std::string, long long> colour;
    std::map<std::string, long long> font;
    // curve_style() indexes this from 0 to 8, so header() must have entered at least nine widths
    // before the first curve.
    std::vector<long long> width;
    long long text_font = 0;
    std::map<int, long long> user_colour;
    // Each occurrence number is kept twice: here in drawing order for the subfigure, and in
    // by_layer for the layer assignments. An occurrence missing from either would lack its place
    // in the figure or its layer.
    std::vector<long long> occurrences;
    std::map<int, std::vector<long long>> by_layer;
    // Lines, circles, arcs and texts add to this count; point markers do not.
    int geometry_written = 0;
    int failed = 0;

    long long colour_ref(int c) {
        // Codes 1 to 16 are positions in PRE_COLOURS, counted from 1. What the next line still
        // catches is 0 and negative codes, which become black.
        if (c >= 1 && c <= 16) return colour.at(PRE_COLOURS[static_cast<std::size_t>(c - 1)].name);
        if (c <= 16) return colour.at("black");
        const auto it = user_colour.find(c);
        if (it != user_colour.end()) return it->second;
        dxf::colors::RGB rgb{0, 0, 0};
        // User colours start at code 17, which is index 0. A code past the end of the list keeps
        // the black set above.
        const std::size_t i = static_cast<std::size_t>(c - 17);
        if (i < sfc.user_colours.size()) rgb = sfc.user_colours[i];
        const long long n =
            in.add("COLOUR_RGB('',", f(rgb.r / 255.0), ",", f(rgb.g / 255.0), ",", f(rgb.b / 255.0), ")");
        // Remembering the number means that a user colour is written once, at its first use,
        // however many features share it.
        user_colour[c] = n;
        return n;
    }

    long long curve_style(int c, int linetype, int w) {
        // The colour comes first because a new user colour writes an instance of its own, and
        // CURVE_STYLE needs its number.
        const long long col = colour_ref(c);
        const std::string font_name =
            linetype >= 1 && linetype <= 15 ? PRE_LINE_FONTS[static_cast<std::size_t>(linetype - 1)] : "continuous";
        // Width codes count from 1 and are clamped to the table: 0 takes the first width and 12
        // the ninth. A line type outside 1 to 15 is likewise drawn as continuous.
        const long long wi = width[static_cast<std::size_t>(std::clamp(w - 1, 0, 8))];
        const long long cs = in.add("CURVE_STYLE(' ',", ref(font.at(font_name)), ",", ref(wi), ",", ref(col), ")");
        return in.add("PRESENTATION_STYLE_ASSIGNMENT((", ref(cs), "))");
    }

    /// An annotation occurrence of `target` styled by `style`: the complex
    /// instance whose first components are the same for every occurrence of a kind.
    long long occurrence(const std::string& head, int layer, long long style, long long target) {
        // The head opens the complex instance with "(" and this piece adds the last component and
        // the closing ")", so a head must end with a line break and leave the bracket open.
        const long long n = in.add(head, "STYLED_ITEM((", ref(style), "),", ref(target), ")\r\n)");
        occurrences.push_back(n);
        by_layer[layer].push_back(n);
        return n;
    }

    void curve_occurrence(int layer, long long style, long long curve) {
        static const std::string head =
            "(\r\nANNOTATION_CURVE_OCCURRENCE()\r\nANNOTATION_OCCURRENCE()\r\nDRAUGHTING_ANNOTATION_OCCURRENCE()\r\n"
            "GEOMETRIC_REPRESENTATION_ITEM()\r\nREPRESENTATION_ITEM(' ')\r\n";
        occurrence(head, layer, style, curve);
    }

    long long point(double x, double y) { return in.add("CARTESIAN_POINT(' ',(", f(x), ",", f(y), "))"); }

    void header() {
        // The unit comes first because the width instances below refer to it. It takes #10, the
        // sixteen colours #20 to #170, the fifteen fonts #180 to #320, and the widths start at
        // #330.
        length_unit = add_unit_complex(in, LENGTH_UNIT);
        for (const char* name : AP202_COLOURS) {
            if (ap202_predefined(name)) {
                colour[name] = in.add(std::string("DRAUGHTING_PRE_DEFINED_COLOUR('"), name, "')");
                continue;
            }
            // Black remains if PRE_COLOURS has no entry of this name.
            dxf::colors::RGB rgb{0, 0, 0};
            for (const PreColour& c : PRE_COLOURS)
                if (std::string_view(c.name) == name) rgb = c.rgb;
            colour[name] = in.add(std::string("COLOUR_RGB('$$SXF_"), name, "',", f(rgb.r / 255.0), "," +
                                  f(rgb.g / 255.0), ",", f(rgb.b / 255.0), ")");
        }
        for (const char* name : AP202_FONT_ORDER)
            font[name] = in.add(std::string("DRAUGHTING_PRE_DEFINED_CURVE_FONT('"), name, "')");
        for (double w : PRE_WIDTHS)
            width.push_back(in.add("LENGTH_MEASURE_WITH_UNIT(POSITIVE_LENGTH_MEASURE(", f(w), ")," +
                                   ref(length_unit), ")"));
        const long long source = in.add("EXTERNAL_SOURCE(IDENTIFIER('scadec'))");
        // The font refers to the external source just written, and every text feature refers to
        // this one font.
        text_font = in.add("EXTERNALLY_DEFINED_TEXT_FONT(IDENTIFIER('", p21_name_escape("ＭＳ ゴシック"), "')," +
                           ref(source), ")");
    }

    /// One geometry feature; the numbers are all read before anything is
    /// written, so a feature that fails leaves no instance behind.
    void feature(const SfcFeature& ft) {
        const auto& a = ft.args;
        // Arguments 0 to 3 are the layer, colour, line type and width codes, 4 to 7 the two end
        // points. A feature whose name matches no branch writes nothing and does not count as
        // failed.
        if (ft.name == "line_feature") {
            const int L = code(a, 0), C = code(a, 1), T = code(a, 2), W = code(a, 3);
            const double x1 = num(a, 4) * R, y1 = num(a, 5) * R, x2 = num(a, 6) * R, y2 = num(a, 7) * R;
            const long long p1 = point(x1, y1), p2 = point(x2, y2);
            // The direction is the plain difference of the end points, not a unit vector: from
            // (10, 20) to (40, 60) at R = 1 it is (30, 40). The length does not matter, since the
            // two points trim the line.
            const long long dir = in.add("DIRECTION(' ',(", f(x2 - x1), ",", f(y2 - y1), "))");
            const long long vec = in.add("VECTOR(' ',", ref(dir), ",1.000000)");
            const long long line = in.add("LINE(' ',", ref(p1), ",", ref(vec), ")");
            // LINE is unbounded, so the trim at p1 and p2 is what makes it a segment.
            const long long tc = in.add("TRIMMED_CURVE(' ',", ref(line), ",(", ref(p1), "),(", ref(p2) +
                                        "),.T.,.CARTESIAN.)");
            curve_occurrence(L, curve_style(C, T, W), tc);
            ++geometry_written;
        } else if (ft.name == "circle_feature" || ft.name == "arc_feature") {
            const bool arc = ft.name == "arc_feature";
            const int L = code(a, 0), C = code(a, 1), T = code(a, 2), W = code(a, 3);
            const double cx = num(a, 4) * R, cy = num(a, 5) * R, r = num(a, 6) * R;
            double a0 = 0, a1 = 0;
            if (arc) {
                a0 = num(a, 8) * dxf::DEG, a1 = num(a, 9) * dxf::DEG;
                // The end angle must lie beyond the start: 350° to 10° becomes 350° to 370°. Equal
                // angles give a full turn.
                if (a1 <= a0) a1 += dxf::TAU;
            }
            const long long p = point(cx, cy);
            const long long pl = in.add("AXIS2_PLACEMENT_2D(' ',", ref(p), ",$)");
            // For an arc this variable moves on from the circle to the trimmed curve around it, so
            // the occurrence below refers to the outermost curve in both cases.
            long long curve = in.add("CIRCLE(' ',", ref(pl), ",", f(r), ")");
            if (arc)
                curve = in.add("TRIMMED_CURVE(' ',", ref(curve), ",(PARAMETER_VALUE(", fixed14(a0) +
                               ")),(PARAMETER_VALUE(", fixed14(a1), ")),.T.,.PARAMETER.)");
            curve_occurrence(L, curve_style(C, T, W), curve);
            ++geometry_written;
        } else if (ft.name == "text_string_feature") {
            const int L = code(a, 0), C = code(a, 1);
            // Checked before a[3] is read, since that access, unlike num(), does not test the
            // index. Ten arguments are needed because the angle is argument 9.
            if (a.size() < 10) throw std::runtime_error("引数が足りません");
            const std::string& text = a[3];
            const double x = num(a, 4) * R, y = num(a, 5) * R, h = num(a, 6) * R, w = num(a, 7) * R;
            const double th = num(a, 9) * dxf::DEG;
            const long long p = point(x, y);
            // The text's angle is given as the x axis of its placement: 0° is (1, 0) and 90° is
            // (0, 1).
            const long long d = in.add("DIRECTION(' ',(", fixed14(std::cos(th)), ",", fixed14(std::sin(th)), "))");
            const long long pl = in.add("AXIS2_PLACEMENT_2D(' ',", ref(p), ",", ref(d), ")");
            const long long ext = in.add("PLANAR_EXTENT(' ',", f(w), ",", f(h), ")");
            const long long lit = in.add("TEXT_LITERAL_WITH_EXTENT('$$SXF_baseline left','", p21_name_escape(text) +
                                         "',", ref(pl), ",'baseline left',.RIGHT.,", ref(text_font), "," +
                                         ref(ext), ")");
            // The colour, and then the style built on it, must have numbers before the complex
            // TEXT_STYLE refers to them.
            const long long col = colour_ref(C);
            const long long sf = in.add("TEXT_STYLE_FOR_DEFINED_FONT(", ref(col), ")");
            // The character box is 0.8 times as wide as it is high, so a height of 5 gives a width
            // of 4. The width argument of the feature goes only into PLANAR_EXTENT.
            const long long ts = in.add_complex(
                {"TEXT_STYLE(' '," + ref(sf) + ")",
                 "TEXT_STYLE_WITH_BOX_CHARACTERISTICS((BOX_HEIGHT(" + f(h) + "),BOX_WIDTH(" + f(0.8 * h) +
                     "),BOX_SLANT_ANGLE(0.00000000000000),BOX_ROTATE_ANGLE(0.00000000000000)))",
                 "TEXT_STYLE_WITH_SPACING(LENGTH_MEASURE(0.000000))"});
            const long long psa = in.add("PRESENTATION_STYLE_ASSIGNMENT((", ref(ts), "))");
            static const std::string head =
                "(\r\nANNOTATION_OCCURRENCE()\r\nANNOTATION_TEXT_OCCURRENCE()\r\nDRAUGHTING_ANNOTATION_OCCURRENCE()\r\n"
                "GEOMETRIC_REPRESENTATION_ITEM()\r\nREPRESENTATION_ITEM(' ')\r\n";
            occurrence(head, L, psa, lit);
            ++geometry_written;
        } else if (ft.name == "point_marker_feature") {
            const int L = code(a, 0), C = code(a, 1);
            const double x = num(a, 2) * R, y = num(a, 3) * R;
            const long long p = point(x, y);
            const long long dir = in.add("DIRECTION(' ',(1.000000,0.000000))");
            const long long vec = in.add("VECTOR(' ',", ref(dir), ",1.000000)");
            const long long line = in.add("LINE(' ',", ref(p), ",", ref(vec), ")");
            // A marker becomes a line trimmed at the same point on both sides, so it has a
            // position but no length. It uses the first line type and the first width.
            const long long tc =
                in.add("TRIMMED_CURVE(' ',", ref(line), ",(", ref(p), "),(", ref(p), "),.T.,.CARTESIAN.)");
            curve_occurrence(L, curve_style(C, 1, 1), tc);
        }
    }

    void closing(const std::string& sheet_name) {
        const long long au = add_unit_complex(in, ANGLE_UNIT);
        const long long lu = add_unit_complex(in, LENGTH_UNIT);
        // Both contexts need unit instances that already exist, so each call is preceded by its
        // own pair of angle and length units.
        auto context = [&](long long angle, long long length) {
            return in.add_complex({"GEOMETRIC_REPRESENTATION_CONTEXT(2)",
                                   "GLOBAL_UNIT_ASSIGNED_CONTEXT((" + ref(angle) + "," + ref(length) + "))",
                                   "REPRESENTATION_CONTEXT('ID1','2D')"});
        };
        const long long sub_ctx = context(au, lu);
        const long long origin = point(0, 0);
        const long long origin_pl = in.add("AXIS2_PLACEMENT_2D(' ',", ref(origin), ",$)");
        std::string items;
        for (long long n : occurrences) items += (items.empty() ? "" : ",") + ref(n);
        // A drawing without occurrences would leave the item list empty; the origin point fills
        // it.
        if (items.empty()) items = ref(origin);
        const long long sub =
            in.add("DRAUGHTING_SUBFIGURE_REPRESENTATION('$$SXF_FM_-GLay-0-',(", items, "),", ref(sub_ctx), ")");
        const long long map = in.add("SYMBOL_REPRESENTATION_MAP(", ref(origin_pl), ",", ref(sub), ")");
        const long long d = in.add("DIRECTION(' ',(1.00000000000000,0.00000000000000))");
        const long long p = point(0, 0);
        const long long pl = in.add("AXIS2_PLACEMENT_2D(' ',", ref(p), ",", ref(d), ")");
        // Undoes the factor R applied to the coordinates: R = 50 gives 0.02 in both directions.
        // The lower bound keeps the division finite.
        const std::string s = fixed14(1.0 / std::max(R, 1e-9));
        const long long target = in.add("SYMBOL_TARGET(' ',", ref(pl), ",", s, ",", s, ")");
        const long long mapped = in.add_complex({"ANNOTATION_SYMBOL()", "GEOMETRIC_REPRESENTATION_ITEM()",
                                                 "MAPPED_ITEM(" + ref(map) + "," + ref(target) + ")",
                                                 "REPRESENTATION_ITEM(' ')"});
        // The subfigure as a whole carries a null style, because the occurrences inside it have
        // styles of their own.
        const long long null_style = in.add("PRESENTATION_STYLE_ASSIGNMENT((NULL_STYLE(.NULL.)))");
        const long long sub_occ = in.add_complex(
            {"ANNOTATION_OCCURRENCE()", "ANNOTATION_SUBFIGURE_OCCURRENCE()", "ANNOTATION_SYMBOL_OCCURRENCE()",
             "DRAUGHTING_ANNOTATION_OCCURRENCE()", "GEOMETRIC_REPRESENTATION_ITEM()",
             "REPRESENTATION_ITEM('$$SXF_FM_-GLay-0-')", "STYLED_ITEM((" + ref(null_style) + ")," + ref(mapped) + ")"});
        const long long def = in.add("DRAWING_DEFINITION('01',$)");
        const long long rev = in.add("DRAUGHTING_DRAWING_REVISION('01',", ref(def), ",$)");
        in.add("DRAUGHTING_TITLE((", ref(rev), "),'JAPANESE','sheet')");
        const long long bd = in.add("DIRECTION(' ',(1.000000,0.000000))");
        const long long bp = point(0, 0);
        const long long bpl = in.add("AXIS2_PLACEMENT_2D(' ',", ref(bp), ",", ref(bd), ")");
        // The sheet size is written without R: the box lies on the sheet itself, outside the
        // subfigure that is scaled down.
        const long long box = in.add("PLANAR_BOX(' ',", f(sfc.sheet_wh.first), ",", f(sfc.sheet_wh.second), "," +
                                     ref(bpl), ")");
        const long long au2 = add_unit_complex(in, ANGLE_UNIT);
        const long long lu2 = add_unit_complex(in, LENGTH_UNIT);
        const long long sheet_ctx = context(au2, lu2);
        // The sheet holds two items, the placed subfigure and the box, and the usage, size and
        // layer records below refer back to it.
        const long long sheet = in.add("DRAWING_SHEET_REVISION('", p21_name_escape(sheet_name), "',(" +
                                       ref(sub_occ), ",", ref(box), "),", ref(sheet_ctx), ",'01')");
        in.add("DRAWING_SHEET_REVISION_USAGE(", ref(sheet), ",", ref(rev), ",'01')");
        in.add("PRESENTATION_SIZE(", ref(sheet), ",", ref(box), ")");
        const long long dummy =
            in.add("PRESENTATION_LAYER_ASSIGNMENT('$$SXF_dummy_layer_for_subfigure',' ',(", ref(sub_occ), "))");
        in.add("PRESENTATION_LAYER_USAGE(", ref(dummy), ",", ref(sheet), ")");
        for (const auto& [layer, occs] : by_layer) {
            if (occs.empty()) continue;
            // Layer numbers count from 1, so layer 3 takes layer_names[2]. A number outside the
            // list gets a made-up name such as LAYER_0.
            const std::string name = layer >= 1 && static_cast<std::size_t>(layer) <= sfc.layer_names.size()
                                         ? sfc.layer_names[static_cast<std::size_t>(layer - 1)]
                                         : "LAYER_" + std::to_string(layer);
            std::string list;
            for (long long n : occs) list += (list.empty() ? "" : ",") + ref(n);
            const long long la =
                in.add("PRESENTATION_LAYER_ASSIGNMENT('", p21_name_escape(name), "',' ',(", list, "))");
            in.add("PRESENTATION_LAYER_USAGE(", ref(la), ",", ref(sheet), ")");
        }
    }
};

/// The P21 file's text for the features of a written SFC.
Chunks p21_text(const SfcParse& parsed, SfcExportResult& result, const std::string& file_name,
                     const SfcOptions& options) {
    static constexpr HeaderForm FORM{"SCADEC level2 AP202_mode", "\t\t", "\t\t   ", "SCADEC_API_Ver3.30",
                                     "yyyy-M-dTHH:mm:ss"};
    Emit em(result);
    // This assignment replaces the sink's text, so it must come before the first instance is
    // added.
    em.in.sink().text() = exchange_header(FORM, file_name, options);
    em.R = result.scale_denom > 0 ? result.scale_denom : 1.0;
    em.header();
    for (const SfcFeature& ft : parsed.features) {
        // The try is inside the loop, so one bad feature is counted and left out while the others
        // are still written. An exception from header() or closing() goes on to p21_bytes() and
        // fails the export.
        try {
            em.feature(ft);
        } catch (const std::exception& e) {
            // nothing of the feature was written: its numbers are read first
            ++em.failed;
            std::cerr << "[sxf] " << ft.name << " not converted: " << e.what() << '\n';
        }
    }
    const std::string sheet = result.sheet_name + (result.portrait ? "_vertical" : "_horizontal");
    em.closing(sheet);
    if (em.failed > 0)
        result.warnings.push_back("変換できなかった図形 " + std::to_string(em.failed) + " 個は P21 に含めていません");

    // The end records close the data section, so they follow the last instance and come before
    // take().
    em.in.sink().text() += "ENDSEC;\r\nEND-ISO-10303-21;\r\n";

    const int shapes = result.counts["line"] + result.counts["circle"] + result.counts["arc"] + result.counts["text"];
    // The figure shown is the smaller of the SFC's shape count and the shapes converted here, so
    // features that failed do not inflate it.
    result.warnings.push_back("AP202_mode: STEPインスタンス " + std::to_string(em.in.count()) + " 個 (図形" +
                              std::to_string(std::min(shapes, em.geometry_written)) +
                              ") — Jw_cad読み戻しでの縮尺/文字確認を推奨");
    return em.in.sink().take();
}

/// The P21 bytes of the drawing, with `file_name` in the FILE_NAME record;
/// `result` is the intermediate SFC's.
std::optional<Chunks> p21_bytes(const dxf::Document& doc, const SfcOptions& options, const std::string& file_name,
                                     SfcExportResult& result) {
    // The temporary file must last until it has been parsed; it goes when this function returns or
    // throws.
    PrivateTemp temp("~pelmio_ap202_", ".sfc");
    SfcOptions paper = options;
    // The intermediate SFC is made with sfig_mode off whatever the caller asked for, since the
    // subfigure and its scale are written by Emit. The exchange header still gets the caller's
    // options.
    paper.sfig_mode = false;
    result = export_sfc(doc, temp.path(), paper);
    // The SFC export's own error is already in result, so the callers return it unchanged.
    if (!result.success) return std::nullopt;
    try {
        const SfcParse parsed = parse_sfc(temp.path());
        return p21_text(parsed, result, file_name, options);
    } catch (const std::exception& e) {
        result.success = false;
        result.error = std::string("AP202 emit失敗: ") + e.what();
        return std::nullopt;
    }
}

} // namespace

SfcExportResult export_p21_ap202(const dxf::Document& doc, const std::string& path, const SfcOptions& options) {
    SfcExportResult result;
    try {
        const std::optional<Chunks> bytes = p21_bytes(doc, options, base_name(path), result);
        if (!bytes) return result;
        write_file_safely(path, *bytes);
        // Set only once the write has succeeded; a throw from it goes to the catch below.
        result.path = path;
        result.sfig_mode = false;
    } catch (const std::exception& e) {
        result.success = false;
        result.error = std::string("AP202 emit失敗: ") + e.what();
    }
    return result;
}

SfcExportResult export_p21(const dxf::Document& doc, const std::string& path, const SfcOptions& options) {
    return export_p21_ap202(doc, path, options);
}

SfcExportResult export_p2z(const dxf::Document& doc, const std::string& path, const SfcOptions& options) {
    SfcExportResult result;
    // For "plan.p2z" the member is "plan.p21", and the same name goes into the FILE_NAME record
    // inside it.
    const std::string member = fs::path(path).stem().string() + ".p21";
    std::optional<Chunks> bytes;
    try {
        bytes = p21_bytes(doc, options, member, result);
    } catch (const std::exception& e) {
        result.success = false;
        result.error = std::string("AP202 emit失敗: ") + e.what();
        return result;
    }
    if (!bytes) return result;
    try {
        // The archive is built in memory as one piece before the target is touched. A separate try
        // gives packing and writing failures a different message from conversion failures.
        write_file_safely(path, {zip_one_member(member, *bytes)});
        result.path = path;
        result.sfig_mode = false;
        result.warnings.push_back("P2Z = P21 の ZIP 梱包 (v1: P21 単体格納)");
    } catch (const std::exception& e) {
        result.success = false;
        result.error = std::string("P2Z 梱包失敗: ") + e.what();
    }
    return result;
}

} // namespace pelmio::sxf_writer
