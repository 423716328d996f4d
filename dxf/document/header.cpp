/*
 * Keeps the drawing's header variables and custom properties, and checks typed writes against a
 * table that gives a variable its group code, value type, optional default and minimum version.
 * Values are stored as tags in insertion order, with an index from name to position beside them;
 * the two must change together. A typed write looks up the definition, turns the value into one
 * tag and goes through the raw setter, which consults no table, so names without a definition can
 * be stored and read too. Reads choose their result type from the stored tag, and the table comes
 * in when a default is wanted. Custom properties are a separate ordered list in which a tag may
 * occur more than once.
 */
#include "dxf/document/header.h"

#include <algorithm>
#include <unordered_map>

#include "dxf/errors.h"
#include "dxf/io/tag_writer.h"

namespace pelmio::dxf {

namespace {

using T = AttrType;

// Builds one table row. Leaving out the last two arguments gives a variable without a default that
// exists from R12 on, such as $TDCREATE; a later minimum version without a default needs an
// explicit std::nullopt in between, as for $LASTSAVEDBY.
HeaderVarDef v(const char* name, int code, AttrType type, std::optional<DxfValue> d = std::nullopt, DxfVersion min = R12) {
    return HeaderVarDef{name, code, type, std::move(d), min};
}

// Built once, on first use, and constant from then on. by_name() and header_var_def() hand out
// pointers to its elements, so the vector must not grow or be rebuilt after the initializer has
// run.
const std::vector<HeaderVarDef>& defs() {
    static const std::vector<HeaderVarDef> table = [] {
        // Integer defaults are held as std::int64_t and real ones as double, the same alternatives
        // get() yields for parsed tags. A caller of get_or_default() thus sees the same kind of
        // value whether it was stored or came from the table.
        const DxfValue i0 = std::int64_t{0}, i1 = std::int64_t{1}, d0 = 0.0, d1 = 1.0;
        const DxfValue o = Vec3{0, 0, 0};
        // The value type must suit the group code: set() formats by the type, while get() reads
        // back by the kind of the tag. Point2 rows still hold a Vec3 with z at 0, because set()
        // takes that alternative for both point types. The defaults of $EXTMIN and $EXTMAX form an
        // inverted box, with the minimum at 1e20 above the maximum at -1e20. Rows with
        // std::nullopt make get_or_default() throw when nothing is stored.
        std::vector<HeaderVarDef> t = {
            v("$ACADVER", 1, T::String, std::string("AC1024")), v("$ACADMAINTVER", 70, T::Int, std::nullopt, R2000),
            v("$DWGCODEPAGE", 3, T::String, std::string("ANSI_1252")), v("$LASTSAVEDBY", 1, T::String, std::nullopt, R2004),
            v("$INSBASE", 10, T::Point3, o), v("$EXTMIN", 10, T::Point3, Vec3{1e20, 1e20, 1e20}),
            v("$EXTMAX", 10, T::Point3, Vec3{-1e20, -1e20, -1e20}), v("$LIMMIN", 10, T::Point2, Vec3{0, 0, 0}),
            v("$LIMMAX", 10, T::Point2, Vec3{420, 297, 0}), v("$ORTHOMODE", 70, T::Int, i0),
            v("$REGENMODE", 70, T::Int, i1), v("$FILLMODE", 70, T::Int, i1), v("$QTEXTMODE", 70, T::Int, i0),
            v("$MIRRTEXT", 70, T::Int, i1), v("$LTSCALE", 40, T::Double, d1), v("$ATTMODE", 70, T::Int, i1),
            v("$TEXTSIZE", 40, T::Double, 2.5), v("$TRACEWID", 40, T::Double, d1),
            v("$TEXTSTYLE", 7, T::String, std::string("Standard")), v("$CLAYER", 8, T::String, std::string("0")),
            v("$CELTYPE", 6, T::String, std::string("ByLayer")), v("$CECOLOR", 62, T::Int, std::int64_t{256}),
            v("$CELTSCALE", 40, T::Double, d1, R2000), v("$DISPSILH", 70, T::Int, i0, R2000),
            v("$LUNITS", 70, T::Int, std::int64_t{2}), v("$LUPREC", 70, T::Int, std::int64_t{4}),
            v("$SKETCHINC", 40, T::Double, d1), v("$FILLETRAD", 40, T::Double, d0), v("$AUNITS", 70, T::Int, i0),
            v("$AUPREC", 70, T::Int, std::int64_t{2}), v("$MENU", 1, T::String, std::string(".")),
            v("$ELEVATION", 40, T::Double, d0), v("$PELEVATION", 40, T::Double, d0), v("$THICKNESS", 40, T::Double, d0),
            v("$LIMCHECK", 70, T::Int, i0), v("$CHAMFERA", 40, T::Double, d0), v("$CHAMFERB", 40, T::Double, d0),
            v("$CHAMFERC", 40, T::Double, d0, R2000), v("$CHAMFERD", 40, T::Double, d0, R2000),
            v("$SKPOLY", 70, T::Int, i0), v("$TDCREATE", 40, T::Double), v("$TDUCREATE", 40, T::Double, std::nullopt, R2000),
            v("$TDUPDATE", 40, T::Double), v("$TDUUPDATE", 40, T::Double, std::nullopt, R2000),
            v("$TDINDWG", 40, T::Double, d0), v("$TDUSRTIMER", 40, T::Double, d0), v("$USRTIMER", 70, T::Int, i1),
            v("$ANGBASE", 50, T::Double, d0), v("$ANGDIR", 70, T::Int, i0), v("$PDMODE", 70, T::Int, i0),
            v("$PDSIZE", 40, T::Double, d0), v("$PLINEWID", 40, T::Double, d0), v("$SPLFRAME", 70, T::Int, i0),
            v("$SPLINETYPE", 70, T::Int, std::int64_t{6}), v("$SPLINESEGS", 70, T::Int, std::int64_t{8}),
            v("$HANDSEED", 5, T::String, std::string("1")), v("$SURFTAB1", 70, T::Int, std::int64_t{6}),
            v("$SURFTAB2", 70, T::Int, std::int64_t{6}), v("$SURFTYPE", 70, T::Int, std::int64_t{6}),
            v("$SURFU", 70, T::Int, std::int64_t{6}), v("$SURFV", 70, T::Int, std::int64_t{6}),
            v("$UCSBASE", 2, T::String, std::nullopt, R2000), v("$UCSNAME", 2, T::String, std::string()),
            v("$UCSORG", 10, T::Point3, o), v("$UCSXDIR", 10, T::Point3, Vec3{1, 0, 0}),
            v("$UCSYDIR", 10, T::Point3, Vec3{0, 1, 0}), v("$PUCSNAME", 2, T::String, std::string()),
            v("$PUCSORG", 10, T::Point3, o), v("$PUCSXDIR", 10, T::Point3, Vec3{1, 0, 0}),
            v("$PUCSYDIR", 10, T::Point3, Vec3{0, 1, 0}), v("$WORLDVIEW", 70, T::Int, i1),
            v("$SHADEDGE", 70, T::Int, std::int64_t{3}), v("$SHADEDIF", 70, T::Int, std::int64_t{70}),
            v("$TILEMODE", 70, T::Int, i1), v("$MAXACTVP", 70, T::Int, std::int64_t{64}),
            v("$PINSBASE", 10, T::Point3, o, R2000), v("$PLIMCHECK", 70, T::Int, i0),
            v("$PEXTMIN", 10, T::Point3, Vec3{1e20, 1e20, 1e20}), v("$PEXTMAX", 10, T::Point3, Vec3{-1e20, -1e20, -1e20}),
            v("$PLIMMIN", 10, T::Point2, Vec3{0, 0, 0}), v("$PLIMMAX", 10, T::Point2, Vec3{420, 297, 0}),
            v("$UNITMODE", 70, T::Int, i0), v("$VISRETAIN", 70, T::Int, i1), v("$PLINEGEN", 70, T::Int, i0),
            v("$PSLTSCALE", 70, T::Int, i1), v("$TREEDEPTH", 70, T::Int, std::int64_t{3020}),
            v("$CMLSTYLE", 2, T::String, std::string("Standard"), R2000), v("$CMLJUST", 70, T::Int, i0, R2000),
            v("$CMLSCALE", 40, T::Double, d1, R2000), v("$PROXYGRAPHICS", 70, T::Int, i1, R2000),
            v("$MEASUREMENT", 70, T::Int, i1, R2000), v("$CELWEIGHT", 370, T::Int, std::int64_t{-1}, R2000),
            v("$ENDCAPS", 280, T::Int, i0, R2000), v("$JOINSTYLE", 280, T::Int, i0, R2000),
            v("$LWDISPLAY", 290, T::Int, i0, R2000), v("$INSUNITS", 70, T::Int, i0, R2000),
            v("$HYPERLINKBASE", 1, T::String, std::string(), R2000), v("$STYLESHEET", 1, T::String, std::string(), R2000),
            v("$XEDIT", 290, T::Int, i1, R2000), v("$CEPSNTYPE", 380, T::Int, i0, R2000),
            v("$PSTYLEMODE", 290, T::Int, i1, R2000), v("$FINGERPRINTGUID", 2, T::String, std::nullopt, R2000),
            v("$VERSIONGUID", 2, T::String, std::nullopt, R2000), v("$EXTNAMES", 290, T::Int, i1, R2000),
            v("$PSVPSCALE", 40, T::Double, d0, R2000), v("$OLESTARTUP", 290, T::Int, i0, R2000),
            v("$SORTENTS", 280, T::Int, std::int64_t{127}, R2004), v("$INDEXCTL", 280, T::Int, i0, R2004),
            v("$HIDETEXT", 280, T::Int, i1, R2004), v("$XCLIPFRAME", 280, T::Int, i0, R2004),
            v("$HALOGAP", 280, T::Int, i0, R2004), v("$OBSCOLOR", 70, T::Int, std::int64_t{257}, R2004),
            v("$OBSLTYPE", 280, T::Int, i0, R2004), v("$INTERSECTIONDISPLAY", 280, T::Int, i0, R2004),
            v("$INTERSECTIONCOLOR", 70, T::Int, std::int64_t{257}, R2004), v("$DIMASSOC", 280, T::Int, std::int64_t{2}, R2004),
            v("$PROJECTNAME", 1, T::String, std::string(), R2004), v("$CAMERADISPLAY", 290, T::Int, i0, R2007),
            v("$LENSLENGTH", 40, T::Double, 50.0, R2007), v("$CAMERAHEIGHT", 40, T::Double, d0, R2007),
            v("$STEPSPERSEC", 40, T::Double, 24.0, R2007), v("$STEPSIZE", 40, T::Double, 100.0, R2007),
            v("$3DDWFPREC", 40, T::Double, 2.0, R2007), v("$PSOLWIDTH", 40, T::Double, 0.25, R2007),
            v("$PSOLHEIGHT", 40, T::Double, 4.0, R2007), v("$LOFTANG1", 40, T::Double, 1.570796326794897, R2007),
            v("$LOFTANG2", 40, T::Double, 1.570796326794897, R2007), v("$LOFTMAG1", 40, T::Double, d0, R2007),
            v("$LOFTMAG2", 40, T::Double, d0, R2007), v("$LOFTPARAM", 70, T::Int, std::int64_t{7}, R2007),
            v("$LOFTNORMALS", 280, T::Int, i1, R2007), v("$LATITUDE", 40, T::Double, 37.795, R2007),
            v("$LONGITUDE", 40, T::Double, -122.394, R2007), v("$NORTHDIRECTION", 40, T::Double, d0, R2007),
            v("$TIMEZONE", 70, T::Int, std::int64_t{-8000}, R2007), v("$LIGHTGLYPHDISPLAY", 280, T::Int, i1, R2007),
            v("$TILEMODELIGHTSYNCH", 280, T::Int, i1, R2007), v("$CMATERIAL", 347, T::String, std::nullopt, R2007),
            v("$SOLIDHIST", 280, T::Int, i0, R2007), v("$SHOWHIST", 280, T::Int, i1, R2007),
            v("$DWFFRAME", 280, T::Int, std::int64_t{2}, R2007), v("$DGNFRAME", 280, T::Int, i0, R2007),
            v("$REALWORLDSCALE", 290, T::Int, i1, R2007), v("$INTERFERECOLOR", 62, T::Int, i1, R2007),
            v("$CSHADOW", 280, T::Int, i0, R2007), v("$SHADOWPLANELOCATION", 40, T::Double, d0, R2007),
            v("$SNAPMODE", 70, T::Int, i0), v("$GRIDMODE", 70, T::Int, i0), v("$SNAPUNIT", 10, T::Point2, Vec3{1, 1, 0}),
            v("$GRIDUNIT", 10, T::Point2, Vec3{10, 10, 0}), v("$OSMODE", 70, T::Int, std::int64_t{37}),
            v("$SNAPSTYLE", 70, T::Int, i0), v("$SNAPBASE", 10, T::Point2, Vec3{0, 0, 0}), v("$SNAPANG", 50, T::Double, d0),
            v("$ATTREQ", 70, T::Int, i1), v("$ATTDIA", 70, T::Int, i0), v("$BLIPMODE", 70, T::Int, i0),
            v("$COORDS", 70, T::Int, i1), v("$DRAGMODE", 70, T::Int, std::int64_t{2}),
            v("$VIEWCTR", 10, T::Point2), v("$VIEWSIZE", 40, T::Double), v("$VIEWDIR", 10, T::Point3),
        };
        // Dimension variables: name, code, type, default.
        struct D { const char* n; int c; AttrType t; DxfValue d; DxfVersion m; };
        // The rows spell out a default and a minimum version in full, so none of the dimension
        // variables can make get_or_default() throw for lack of a default.
        const D dims[] = {
            {"$DIMSCALE", 40, T::Double, d1, R12}, {"$DIMASZ", 40, T::Double, 2.5, R12},
            {"$DIMEXO", 40, T::Double, 0.625, R12}, {"$DIMDLI", 40, T::Double, 3.75, R12},
            {"$DIMEXE", 40, T::Double, 1.25, R12}, {"$DIMRND", 40, T::Double, d0, R12},
            {"$DIMDLE", 40, T::Double, d0, R12}, {"$DIMTP", 40, T::Double, d0, R12},
            {"$DIMTM", 40, T::Double, d0, R12}, {"$DIMTXT", 40, T::Double, 2.5, R12},
            {"$DIMCEN", 40, T::Double, 2.5, R12}, {"$DIMTSZ", 40, T::Double, d0, R12},
            {"$DIMTOL", 70, T::Int, i0, R12}, {"$DIMLIM", 70, T::Int, i0, R12},
            {"$DIMTIH", 70, T::Int, i0, R12}, {"$DIMTOH", 70, T::Int, i0, R12},
            {"$DIMSE1", 70, T::Int, i0, R12}, {"$DIMSE2", 70, T::Int, i0, R12},
            {"$DIMTAD", 70, T::Int, i1, R12}, {"$DIMZIN", 70, T::Int, std::int64_t{8}, R12},
            {"$DIMBLK", 1, T::String, std::string(), R12}, {"$DIMASO", 70, T::Int, i1, R12},
            {"$DIMSHO", 70, T::Int, i1, R12}, {"$DIMPOST", 1, T::String, std::string(), R12},
            {"$DIMAPOST", 1, T::String, std::string(), R12}, {"$DIMALT", 70, T::Int, i0, R12},
            {"$DIMALTD", 70, T::Int, std::int64_t{3}, R12}, {"$DIMALTF", 40, T::Double, 0.03937007874, R12},
            {"$DIMLFAC", 40, T::Double, d1, R12}, {"$DIMTOFL", 70, T::Int, i1, R12},
            {"$DIMTVP", 40, T::Double, d0, R12}, {"$DIMTIX", 70, T::Int, i0, R12},
            {"$DIMSOXD", 70, T::Int, i0, R12}, {"$DIMSAH", 70, T::Int, i0, R12},
            {"$DIMBLK1", 1, T::String, std::string(), R12}, {"$DIMBLK2", 1, T::String, std::string(), R12},
            {"$DIMSTYLE", 2, T::String, std::string("Standard"), R12}, {"$DIMCLRD", 70, T::Int, i0, R12},
            {"$DIMCLRE", 70, T::Int, i0, R12}, {"$DIMCLRT", 70, T::Int, i0, R12},
            {"$DIMTFAC", 40, T::Double, d1, R12}, {"$DIMGAP", 40, T::Double, 0.625, R12},
            {"$DIMJUST", 70, T::Int, i0, R2000}, {"$DIMSD1", 70, T::Int, i0, R2000},
            {"$DIMSD2", 70, T::Int, i0, R2000}, {"$DIMTOLJ", 70, T::Int, i0, R2000},
            {"$DIMTZIN", 70, T::Int, std::int64_t{8}, R2000}, {"$DIMALTZ", 70, T::Int, i0, R2000},
            {"$DIMALTTZ", 70, T::Int, i0, R2000}, {"$DIMUPT", 70, T::Int, i0, R2000},
            {"$DIMDEC", 70, T::Int, std::int64_t{2}, R2000}, {"$DIMTDEC", 70, T::Int, std::int64_t{2}, R2000},
            {"$DIMALTU", 70, T::Int, std::int64_t{2}, R2000}, {"$DIMALTTD", 70, T::Int, std::int64_t{3}, R2000},
            {"$DIMTXSTY", 7, T::String, std::string("Standard"), R2000}, {"$DIMAUNIT", 70, T::Int, i0, R2000},
            {"$DIMADEC", 70, T::Int, i0, R2000}, {"$DIMALTRND", 40, T::Double, d0, R2000},
            {"$DIMAZIN", 70, T::Int, i0, R2000}, {"$DIMDSEP", 70, T::Int, std::int64_t{46}, R2000},
            {"$DIMATFIT", 70, T::Int, std::int64_t{3}, R2000}, {"$DIMFRAC", 70, T::Int, i0, R2000},
            {"$DIMLDRBLK", 1, T::String, std::string(), R2000}, {"$DIMLUNIT", 70, T::Int, std::int64_t{2}, R2000},
            {"$DIMLWD", 70, T::Int, std::int64_t{-2}, R2000}, {"$DIMLWE", 70, T::Int, std::int64_t{-2}, R2000},
            {"$DIMTMOVE", 70, T::Int, i0, R2000}, {"$DIMFXL", 40, T::Double, d1, R2007},
            {"$DIMFXLON", 70, T::Int, i0, R2007}, {"$DIMJOGANG", 40, T::Double, 0.785398163397, R2007},
            {"$DIMTFILL", 70, T::Int, i0, R2007}, {"$DIMTFILLCLR", 70, T::Int, i0, R2007},
            {"$DIMARCSYM", 70, T::Int, i0, R2007}, {"$DIMLTYPE", 6, T::String, std::string(), R2007},
            {"$DIMLTEX1", 6, T::String, std::string(), R2007}, {"$DIMLTEX2", 6, T::String, std::string(), R2007},
            {"$DIMTXTDIRECTION", 70, T::Int, i0, R2010},
        };
        // Appending must finish inside the initializer: growing the vector can move its elements,
        // and by_name() takes their addresses once defs() has returned.
        for (const D& d : dims) t.push_back(v(d.n, d.c, d.t, d.d, d.m));
        return t;
    }();
    return table;
}

// Lookup by name over defs(). The keys are views and the values pointers into data that lives as
// long as the static table, so nothing is copied and the results stay valid until the program
// ends.
const std::unordered_map<std::string_view, const HeaderVarDef*>& by_name() {
    static const std::unordered_map<std::string_view, const HeaderVarDef*> m = [] {
        std::unordered_map<std::string_view, const HeaderVarDef*> out;
        // Iterating by reference matters, since the address of a loop copy would dangle. emplace
        // keeps the first entry if a name were listed twice, so a later duplicate row would have
        // no effect on lookups.
        for (const HeaderVarDef& d : defs()) out.emplace(d.name, &d);
        return out;
    }();
    return m;
}

// Groups the two types whose value is a Vec3; set() tells them apart again when it builds the tag.
bool is_point(AttrType t) { return t == T::Point2 || t == T::Point3; }

} // namespace

// Returns nullptr for a name without a definition, which callers have to test. The match is exact,
// including case and the leading $, so "LTSCALE" does not find "$LTSCALE".
const HeaderVarDef* header_var_def(std::string_view name) {
    auto it = by_name().find(name);
    return it == by_name().end() ? nullptr : it->second;
}

// Tests the name alone, whether or not the variable is stored or defined. $REQUIREDVERSIONS, for
// instance, is volatile here although defs() has no row for it, so a true result does not mean
// that set() accepts the name.
bool is_volatile_header_var(std::string_view name) {
    static const char* names[] = {"$ACADVER", "$ACADMAINTVER", "$HANDSEED", "$DWGCODEPAGE", "$TDUPDATE",
                                  "$TDUUPDATE", "$TDINDWG", "$LASTSAVEDBY", "$VERSIONGUID", "$FINGERPRINTGUID",
                                  "$REQUIREDVERSIONS", "$TDCREATE", "$TDUCREATE"};
    // The elements are C strings, but comparing them with a string_view compares the text, not the
    // pointers.
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Gives the first tag of the variable as a value, or nullopt if the name is not stored. The
// alternative follows the kind of the tag and not the type in the table, so this also works for
// names the table lacks. Callers must check which alternative they got, since a numeric variable
// can come back as a string.
std::optional<DxfValue> Header::get(std::string_view name) const {
    auto it = _index.find(std::string(name));
    if (it == _index.end()) return std::nullopt;
    const Tags& tags = _vars[it->second].second;
    // set_raw() accepts an empty tag list, and front() on one would be undefined. Such a variable
    // reads as absent here, although raw() and names() still show it.
    if (tags.empty()) return std::nullopt;
    const Tag& t = tags.front();
    // Points come first because their data sits in the point member; the cases below read the text
    // of the tag.
    if (t.is_point()) return DxfValue{t.point};
    // a number that does not parse is kept as its text
    switch (t.kind()) {
    case TagKind::Double:
        if (const std::optional<double> d = t.parsed_double()) return DxfValue{*d};
        return DxfValue{t.value};
    case TagKind::Int16:
    case TagKind::Int32:
    case TagKind::Int64:
    case TagKind::Bool:
        // Flags share this path, so a Bool tag yields an std::int64_t such as 0 or 1 and not a
        // bool.
        if (const std::optional<std::int64_t> i = t.parsed_int()) return DxfValue{*i};
        return DxfValue{t.value};
    default: return DxfValue{t.value};
    }
}

// The fallback is used when the variable is missing or has no tags. A number that fails to parse
// still counts as present, so its text is returned and the fallback is ignored.
DxfValue Header::get_or(std::string_view name, DxfValue fallback) const {
    auto val = get(name);
    return val ? *val : fallback;
}

// A stored value wins, even for a name the table does not know; the definition is looked up only
// after that.
DxfValue Header::get_or_default(std::string_view name) const {
    if (auto val = get(name)) return *val;
    const HeaderVarDef* d = header_var_def(name);
    // Covers two cases with one error: a name without a definition, and a defined one without a
    // default, such as $VIEWCTR or $TDCREATE. Callers that can do without a value should use get()
    // or get_or().
    if (!d || !d->default_value) throw DxfKeyError("header variable " + std::string(name) + " is missing and has no default");
    return *d->default_value;
}

// Checks the value against the defined type and replaces whatever was stored with a single tag.
// Names without a definition are refused, because the group code comes from there; set_raw() is
// the way to store those. The checks throw before anything is stored, so a refused value leaves
// the old one in place. The minimum version is not looked at here.
void Header::set(std::string_view name, const DxfValue& value) {
    const HeaderVarDef* d = header_var_def(name);
    if (!d) throw DxfKeyError("unknown header variable " + std::string(name));
    Tags tags;
    if (is_point(d->type)) {
        auto p = std::get_if<Vec3>(&value);
        if (!p) throw DxfValueError("header variable " + std::string(name) + " takes a point");
        // The last argument is true for a Point3 variable such as $INSBASE and false for a Point2
        // one such as $LIMMAX.
        tags.emplace_back(d->code, *p, d->type == T::Point3);
    } else if (d->type == T::Int) {
        std::int64_t i = 0;
        // A double is accepted if converting it to an integer and back changes nothing: 2.0 is
        // stored as "2", while 2.5 fails the comparison and throws.
        if (auto pi = std::get_if<std::int64_t>(&value)) i = *pi;
        else if (auto pd = std::get_if<double>(&value); pd && *pd == static_cast<double>(static_cast<std::int64_t>(*pd))) i = static_cast<std::int64_t>(*pd);
        else throw DxfValueError("header variable " + std::string(name) + " takes a whole number");
        tags.emplace_back(d->code, std::to_string(i));
    } else if (d->type == T::Double) {
        double x = 0;
        // Integers are widened, so a caller may pass 2 for $LTSCALE. A string is refused even if
        // it spells a number.
        if (auto pd = std::get_if<double>(&value)) x = *pd;
        else if (auto pi = std::get_if<std::int64_t>(&value)) x = static_cast<double>(*pi);
        else throw DxfValueError("header variable " + std::string(name) + " takes a number");
        tags.emplace_back(d->code, format_double(x));
    } else {
        // Takes the remaining type, which in the table is String. Handles such as $HANDSEED belong
        // here too, so they must be passed as text and not as an integer.
        auto s = std::get_if<std::string>(&value);
        if (!s) throw DxfValueError("header variable " + std::string(name) + " takes a text");
        tags.emplace_back(d->code, *s);
    }
    // Going through set_raw() keeps _index right and leaves an already stored variable at its
    // place in the order.
    set_raw(name, std::move(tags));
}

// Removes the variable if it is stored and does nothing otherwise, unlike custom_remove(), which
// throws.
void Header::discard(std::string_view name) {
    auto it = _index.find(std::string(name));
    if (it == _index.end()) return;
    // The position has to be read through the iterator before the index is cleared, as clearing
    // invalidates it.
    _vars.erase(_vars.begin() + static_cast<std::ptrdiff_t>(it->second));
    // Erasing shifts the later variables down by one, so their indexed positions are stale. With
    // A, B and C at 0, 1 and 2, removing B puts C at 1; the rebuild records that.
    _index.clear();
    for (std::size_t i = 0; i < _vars.size(); ++i) _index.emplace(_vars[i].first, i);
}

// Gives the stored tags themselves, possibly an empty list, and throws for a missing name instead
// of falling back to a default. The reference points into _vars, so a later set_raw(), set() or
// discard() may change or invalidate it; copy the tags to keep them across such a call.
const Tags& Header::raw(std::string_view name) const {
    auto it = _index.find(std::string(name));
    if (it == _index.end()) throw DxfKeyError("header variable " + std::string(name) + " is missing");
    return _vars[it->second].second;
}

// Stores tags unchecked: neither the name nor the group codes are compared with the table.
// Replacing keeps the variable's position, while a new name goes to the end.
void Header::set_raw(std::string_view name, Tags tags) {
    auto it = _index.find(std::string(name));
    if (it != _index.end()) {
        _vars[it->second].second = std::move(tags);
        return;
    }
    // The index entry must be made before the append, while size() is still the position the new
    // element will get. In the reverse order it would point one past it.
    _index.emplace(std::string(name), _vars.size());
    _vars.emplace_back(std::string(name), std::move(tags));
}

// Returns copies in storage order, so the caller may discard variables while walking the result. A
// variable that was discarded and set again appears at the end.
std::vector<std::string> Header::names() const {
    std::vector<std::string> out;
    for (const auto& v : _vars) out.push_back(v.first);
    return out;
}

// Returns a copy of the first match; later properties with the same tag are reached only after the
// earlier ones are removed.
std::optional<std::string> Header::custom_get(std::string_view tag) const {
    for (const auto& [t, val] : _custom) {
        if (t == tag) return val;
    }
    return std::nullopt;
}

// Changes the first match in place, keeping its position and any later duplicates. It never adds a
// property: an absent tag throws, and custom_append() is the call for that.
void Header::custom_replace(std::string_view tag, std::string_view value) {
    for (auto& [t, val] : _custom) {
        if (t == tag) {
            val = std::string(value);
            return;
        }
    }
    throw DxfKeyError("no custom property '" + std::string(tag) + "'");
}

// Does not look for an existing tag, so appending the same one twice leaves two entries, of which
// custom_get() sees the first.
void Header::custom_append(std::string_view tag, std::string_view value) { _custom.emplace_back(std::string(tag), std::string(value)); }

// Removes the first match, or with `all` set, all matches, and keeps the order of the rest. For
// tags X, Y, X, a plain call leaves Y, X and a call with `all` leaves Y.
void Header::custom_remove(std::string_view tag, bool all) {
    bool found = false;
    for (auto it = _custom.begin(); it != _custom.end();) {
        if (it->first == tag) {
            // erase() invalidates the iterator and returns the one after the removed entry, so
            // this branch must not advance again or it would skip a neighbouring duplicate.
            it = _custom.erase(it);
            found = true;
            if (!all) break;
        } else {
            ++it;
        }
    }
    // Checked after the loop, so nothing has been changed when this throws.
    if (!found) throw DxfKeyError("no custom property '" + std::string(tag) + "'");
}

} // namespace pelmio::dxf
