/*
 * Reads MULTILEADER entities, breaks them into plain parts (LINE, SPLINE, SOLID, MTEXT, INSERT)
 * and compares these with known geometry and properties. The helpers above the first test pick
 * parts by type and read attributes with defaults that make a missing value show up. A second path
 * checks round trips: the entity's tags and its written text are compared with the raw file,
 * before and after the parts are made. The remaining tests build leaders tag by tag, to see how
 * damaged data and arrow overrides for single lines are read.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "dxf/dimensions/arrows.h"
#include "dxf/dimensions/mleader.h"
#include "dxf/document/blocks.h"
#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "dxf/document/writer.h"
#include "dxf/entities/types.h"
#include "dxf/geometry/explode.h"
#include "dxf/io/codec.h"
#include "dxf/errors.h"
#include "dxf/io/tag_reader.h"
#include "dxf/math/bspline.h"
#include "dxf/model/registry.h"
#include "entity_reads.h"
#include "test_files.h"
#include "tests/corpus_dir.h"
#include "tests/test_paths.h"

using namespace pelmio::dxf;
namespace fs = std::filesystem;

namespace {

fs::path mleader_fixture() { return test::fixture_path("multileader_r2018.dxf"); }

// Keeps modelspace order, which the tests rely on: in the fixture, index 0 is the text leader and
// index 1 the spline leader with block content.
std::vector<EntityPtr> mleaders(const Document& doc) {
    std::vector<EntityPtr> out;
    for (const EntityPtr& e : doc.modelspace())
        if (is_mleader(*e)) out.push_back(e);
    return out;
}

std::vector<EntityPtr> parts_of_type(const std::vector<EntityPtr>& parts, const char* type) {
    std::vector<EntityPtr> out;
    for (const EntityPtr& e : parts)
        if (e->dxftype() == type) out.push_back(e);
    return out;
}

using test::pt_or_origin;
using test::str_or_empty;
// A missing attribute reads as 0, so this can't tell "absent" from a stored 0. A value stored as
// another type makes std::get throw instead of being converted.
double num_or_zero(const EntityPtr& e, const char* name) { return std::get<double>(e->get_or(name, 0.0)); }
// The default −99 is a value no test expects, so a missing attribute fails the comparison.
std::int64_t integer(const EntityPtr& e, const char* name) { return std::get<std::int64_t>(e->get_or(name, std::int64_t{-99})); }

// Direction counts: a line running from b to a does not match.
bool has_line(const std::vector<EntityPtr>& lines, Vec3 a, Vec3 b, double tol = 1e-9) {
    for (const EntityPtr& l : lines)
        if (pt_or_origin(l, "start").is_close(a, tol) && pt_or_origin(l, "end").is_close(b, tol)) return true;
    return false;
}

/// The tags of the entity with `handle` as the file holds them.
Tags file_tags(const fs::path& path, const std::string& handle) {
    const std::string bytes = read_file_bytes(path);
    const Tags all = read_tags(bytes, default_encoding(sniff_header(bytes)), DecodeErrors::Preserve);
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        // The handle must directly follow the type tag. Looking for code 5 anywhere in an entity
        // would need more care, as the search here does not track where entities begin.
        if (all[i].code != 0 || all[i + 1].code != 5 || all[i + 1].value != handle) continue;
        std::size_t j = i + 1;
        while (j < all.size() && all[j].code != 0) ++j;
        // The range starts at the type tag and stops before the next code 0, or at the end of the
        // file. This is the same extent export_tags is compared with.
        return Tags(all.begin() + static_cast<std::ptrdiff_t>(i), all.begin() + static_cast<std::ptrdiff_t>(j));
    }
    return {};
}

/// The text of the MULTILEADER with `handle` in a file's text, without carriage returns.
std::string entity_text(std::string text, const std::string& handle) {
    // Without the carriage returns, the patterns below match files with either line ending.
    std::erase(text, '\r');
    const std::size_t a = text.find("MULTILEADER\n  5\n" + handle + "\n");
    if (a == std::string::npos) return {};
    const std::size_t b = text.find("\n  0\n", a);
    // When no further entity follows, b is npos and the length is far too large; substr then cuts
    // it at the end of the text.
    return text.substr(a, b - a);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t a = 0;
    while (a <= text.size()) {
        const std::size_t b = std::min(text.find('\n', a), text.size());
        // The last line has no line feed, so npos becomes the text size, and a = size + 1 then
        // ends the loop. An empty text gives one empty line, and "x\n" gives "x" and "".
        out.push_back(text.substr(a, b - a));
        a = b + 1;
    }
    return out;
}

std::optional<double> as_number(const std::string& s) {
    double v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole string must be a number with a decimal point. Integers and handles are refused on
    // purpose: "12" and "012" must not pass as two spellings of one real.
    if (ec != std::errc() || p != s.data() + s.size() || s.find('.') == std::string::npos) return std::nullopt;
    return v;
}

} // namespace

TEST(MLeader, TextLeaderGivesLinesArrowsDoglegAndMText) {
    auto doc = read_file(mleader_fixture());
    auto mls = mleaders(*doc);
    ASSERT_EQ(mls.size(), 2u);
    const auto parts = mleader_parts(*mls[0]);
    const auto lines = parts_of_type(parts, "LINE");
    const auto solids = parts_of_type(parts, "SOLID");
    const auto texts = parts_of_type(parts, "MTEXT");
    ASSERT_EQ(lines.size(), 4u);   // one line, a two-segment line, the dogleg
    EXPECT_EQ(solids.size(), 8u);  // two "_DOT" arrows of four strips each
    ASSERT_EQ(texts.size(), 1u);
    // The three types add up to the whole list, so no part of another type slipped in.
    EXPECT_EQ(parts.size(), lines.size() + solids.size() + texts.size());
    // A dot does not shorten the line: it starts at the tip.
    EXPECT_TRUE(has_line(lines, {0, 0, 0}, {10, 10, 0}));
    EXPECT_TRUE(has_line(lines, {20, 0, 0}, {15, 5, 0}));
    EXPECT_TRUE(has_line(lines, {15, 5, 0}, {10, 10, 0}));
    EXPECT_TRUE(has_line(lines, {10, 10, 0}, {12, 10, 0})); // dogleg: 2 along (1, 0)
    // The dots sit on the tips, as big as the arrow size 4 says (radius 0.25 × 4).
    for (const EntityPtr& s : solids) {
        const Vec3 v = pt_or_origin(s, "vtx0");
        const double d = std::min(v.distance({0, 0, 0}), v.distance({20, 0, 0}));
        EXPECT_LE(d, 1.0 + 1e-9);
    }
    for (const EntityPtr& e : parts) EXPECT_EQ(e->layer(), "NOTE");
    // ByBlock colour and lineweight are the entity's own (colour 3, lineweight 25);
    // the second line overrides its linetype.
    for (const EntityPtr& l : lines) {
        EXPECT_EQ(l->color(), 3);
        EXPECT_EQ(integer(l, "lineweight"), 25);
    }
    int dashed = 0;
    for (const EntityPtr& l : lines) dashed += l->linetype() == "DASHED";
    // The override belongs to the two-segment line, so both its LINE parts carry it; the other
    // line and the dogleg do not.
    EXPECT_EQ(dashed, 2);
    const EntityPtr& m = texts[0];
    EXPECT_EQ(str_or_empty(m, "text"), "AB\\PCD");
    EXPECT_TRUE(pt_or_origin(m, "insert").is_close({12.5, 10, 0}));
    EXPECT_DOUBLE_EQ(num_or_zero(m, "char_height"), 2.5);
    EXPECT_EQ(integer(m, "attachment_point"), 4);
    EXPECT_EQ(str_or_empty(m, "style"), "Standard");
    // The text has its own colour 1, unlike the lines, which take the leader's 3.
    EXPECT_EQ(m->color(), 1);
}

TEST(MLeader, SplineLeaderAndBlockContent) {
    auto doc = read_file(mleader_fixture());
    const auto parts = mleader_parts(*mleaders(*doc)[1]);
    const auto splines = parts_of_type(parts, "SPLINE");
    const auto inserts = parts_of_type(parts, "INSERT");
    ASSERT_EQ(splines.size(), 1u);
    ASSERT_EQ(inserts.size(), 1u);
    EXPECT_TRUE(parts_of_type(parts, "LINE").empty()); // no dogleg: the leader has no dogleg vector
    EXPECT_FALSE(parts_of_type(parts, "MTEXT").size());
    // The spline runs through the line's vertices and on to the leader's last point.
    const auto* sp = dynamic_cast<const Spline*>(splines[0].get());
    ASSERT_TRUE(sp);
    const std::vector<Vec3> through = {{20, 20, 0}, {30, 40, 0}, {40, 42, 0}, {48, 48, 0}};
    EXPECT_EQ(sp->fit_points, through);
    // BSpline takes the order, one more than the degree: degree 3 is passed as 4.
    const BSpline curve(sp->control_points, static_cast<int>(integer(splines[0], "degree")) + 1, sp->knots);
    for (const Vec3& p : through) {
        double best = 1e9;
        // The curve parameter of a fit point is not known here, so 4001 samples are taken and the
        // nearest one counts. The limit of 0.01 leaves room for a point falling between two
        // samples.
        for (int k = 0; k <= 4000; ++k) best = std::min(best, curve.point(curve.t_min() + (curve.t_max() - curve.t_min()) * k / 4000.0).distance(p));
        EXPECT_LT(best, 0.01) << p.x << "," << p.y;
    }
    EXPECT_EQ(splines[0]->color(), 2); // the line's own colour
    // The closed filled arrow at the tip, size = 1.5 × content scale 2.
    const auto solids = parts_of_type(parts, "SOLID");
    ASSERT_FALSE(solids.empty());
    double reach = 0;
    for (const char* v : {"vtx0", "vtx1", "vtx2", "vtx3"})
        reach = std::max(reach, pt_or_origin(solids[0], v).distance({20, 20, 0}));
    // The farthest corner lies one arrow length from the tip, 1.5 × 2 = 3. The slack allows for a
    // corner beside the axis, which is a little farther away.
    EXPECT_NEAR(reach, 3.0, 0.05);
    // The block content: MARK at (50, 50), scale 2, turned 90°, colour 5.
    const EntityPtr& ins = inserts[0];
    EXPECT_EQ(str_or_empty(ins, "name"), "MARK");
    EXPECT_TRUE(pt_or_origin(ins, "insert").is_close({50, 50, 0}));
    EXPECT_DOUBLE_EQ(num_or_zero(ins, "xscale"), 2.0);
    EXPECT_NEAR(num_or_zero(ins, "rotation"), 90.0, 1e-9);
    EXPECT_EQ(ins->color(), 5);
}

TEST(MLeader, CorpusLeadersGiveTheirParts) {
    PELMIO_REQUIRE_CORPUS();
    const fs::path path = fs::path(PELMIO_CORPUS_DIR) / "dxf" / "uncommon.dxf";
    auto doc = read_file(path);
    auto mls = mleaders(*doc);
    ASSERT_EQ(mls.size(), 2u);
    struct Expect { Vec3 tip, last, dogleg_end, text; };
    // The two leaders mirror each other: the dogleg runs 0.36 to the right in the first and 0.36
    // to the left in the second. The text then sits 0.09 further out and 0.09 above the dogleg's
    // end.
    const Expect expected[] = {
        {{84.03099887243659, 54.78971325347647, 0}, {87.10686502456198, 56.913311978422, 0},
         {87.46686502456198, 56.913311978422, 0}, {87.55686502456198, 57.003311978422, 0}},
        {{89.79824779579544, 52.34251842861116, 0}, {87.10686502456198, 54.3245439302671, 0},
         {86.74686502456198, 54.3245439302671, 0}, {86.656865024562, 54.4145439302671, 0}}};
    for (std::size_t k = 0; k < mls.size(); ++k) {
        SCOPED_TRACE(k);
        // Through the general entry point the front end uses.
        const auto parts = virtual_entities(*mls[k]);
        const auto lines = parts_of_type(parts, "LINE");
        const auto texts = parts_of_type(parts, "MTEXT");
        ASSERT_EQ(lines.size(), 2u);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_FALSE(parts_of_type(parts, "SOLID").empty()); // the closed filled arrow
        const Expect& x = expected[k];
        // The line starts where the arrow (size 0.18) ends.
        const Vec3 start = x.tip + (x.last - x.tip).normalized() * 0.18;
        EXPECT_TRUE(has_line(lines, start, x.last, 1e-9));
        EXPECT_TRUE(has_line(lines, x.last, x.dogleg_end, 1e-9));
        EXPECT_EQ(str_or_empty(texts[0], "text"), "LEADER");
        EXPECT_TRUE(pt_or_origin(texts[0], "insert").is_close(x.text, 1e-9));
        EXPECT_DOUBLE_EQ(num_or_zero(texts[0], "char_height"), 0.18);
        // Attachment 1 is top left and 3 is top right, so the text's near edge faces its dogleg.
        EXPECT_EQ(integer(texts[0], "attachment_point"), k == 0 ? 1 : 3);
    }
}

namespace {

struct LeaderInFile { fs::path path; const char* handle; };

void expect_writes_back_as_read(const LeaderInFile& c) {
    SCOPED_TRACE(c.handle);
    auto doc = read_file(c.path);
    auto e = std::static_pointer_cast<Entity>(doc->entitydb().get(c.handle));
    ASSERT_TRUE(e);
    // Taken before the parts are made, so that the comparison after mleader_parts shows that
    // making them leaves the entity unchanged.
    const Tags before = export_tags(*e, doc->dxfversion());
    EXPECT_FALSE(mleader_parts(*e).empty());
    EXPECT_EQ(export_tags(*e, doc->dxfversion()), before);
    EXPECT_EQ(before, file_tags(c.path, c.handle));
    // Line for line as written; a real number may be spelt differently
    // ("…198" and "…199" can be one double) but keeps its exact value.
    const auto written = lines_of(entity_text(write_string(*doc), c.handle));
    const auto read = lines_of(entity_text(read_file_bytes(c.path), c.handle));
    // This must stop the function on failure, because the loop below indexes both lists with one
    // counter.
    ASSERT_EQ(written.size(), read.size());
    // Two entities that were not found would give one empty line each and compare equal; the
    // minimum length rules that out.
    ASSERT_GT(read.size(), 100u);
    for (std::size_t k = 0; k < read.size(); ++k) {
        if (written[k] == read[k]) continue;
        const auto a = as_number(written[k]), b = as_number(read[k]);
        // Lines that differ pass only if both are reals of exactly equal value; there is no
        // tolerance.
        EXPECT_TRUE(a && b && *a == *b) << k << ": " << written[k] << " vs " << read[k];
    }
}

} // namespace

TEST(MLeader, EntitiesWriteBackAsRead) {
    for (const LeaderInFile& c : {LeaderInFile{mleader_fixture(), "100"}, LeaderInFile{mleader_fixture(), "101"}})
        expect_writes_back_as_read(c);
}

TEST(MLeader, CorpusEntitiesWriteBackAsRead) {
    PELMIO_REQUIRE_CORPUS();
    const fs::path file = fs::path(PELMIO_CORPUS_DIR) / "dxf" / "uncommon.dxf";
    for (const LeaderInFile& c : {LeaderInFile{file, "4A5"}, LeaderInFile{file, "4A6"}})
        expect_writes_back_as_read(c);
}

TEST(MLeader, DamagedDataGivesWhatCanBeRead) {
    auto doc = new_document(R2018);
    EntityPtr e = create_entity("MULTILEADER");
    auto add = [&](Tag t) { e->add_unknown_tag(1, std::move(t)); };
    add(Tag(100, "AcDbMLeader"));
    add(Tag(300, "CONTEXT_DATA{"));
    // Neither this value nor the next gives a usable double: one is no number, the other
    // overflows. Reading goes on past them, and the content scale stays 1.0.
    add(Tag(40, "not a number"));
    add(Tag(140, "1e999"));
    add(Tag(302, "LEADER{"));
    // The meaning of code 10 depends on the open section: here it is the leader's last point,
    // inside LEADER_LINE{ it is a vertex of that line.
    add(Tag(10, Vec3{10, 0, 0}));
    add(Tag(304, "LEADER_LINE{"));
    add(Tag(10, Vec3{0, 0, 0}));
    add(Tag(10, Vec3{std::nan(""), 0, 0}));
    // the file ends here: no closing braces, no entity-wide part
    doc->modelspace().add_entity(e);
    MLeaderData d;
    ASSERT_NO_THROW(d = read_mleader(*e));
    EXPECT_DOUBLE_EQ(d.content_scale, 1.0);
    ASSERT_EQ(d.leaders.size(), 1u);
    ASSERT_EQ(d.leaders[0].lines.size(), 1u);
    EXPECT_EQ(d.leaders[0].lines[0].vertices.size(), 1u); // the NaN vertex is left out
    const auto parts = mleader_parts(*e);
    ASSERT_EQ(parts_of_type(parts, "LINE").size(), 1u);
    // The one vertex left is joined to the leader's last point, which makes the single LINE.
    EXPECT_TRUE(has_line(parts_of_type(parts, "LINE"), {0, 0, 0}, {10, 0, 0}));
}

TEST(MLeader, OtherTypesAreRefused) {
    auto doc = new_document(R2018);
    EntityPtr line = doc->new_entity("LINE");
    EXPECT_THROW(mleader_parts(*line), DxfTypeError);
}

TEST(MLeader, ArrowChosenPerLeaderLine) {
    auto doc = new_document(R2018);
    // Code 345 refers to the arrow by the handle of its block record, not by the block's name.
    const std::string dot = doc->blocks().get(create_arrow_block(*doc, "_DOT"))->block_record()->handle();
    EntityPtr e = create_entity("MULTILEADER");
    const Tags tags = {Tag(100, "AcDbMLeader"), Tag(300, "CONTEXT_DATA{"), Tag(140, "2.0"), Tag(302, "LEADER{"),
                       Tag(10, Vec3{10, 10, 0}), Tag(304, "LEADER_LINE{"), Tag(10, Vec3{0, 0, 0}), Tag(91, "0"),
                       Tag(305, "}"), Tag(304, "LEADER_LINE{"), Tag(10, Vec3{20, 0, 0}), Tag(91, "1"), Tag(305, "}"),
                       Tag(303, "}"), Tag(301, "}"), Tag(170, "1"), Tag(94, "1"), Tag(345, dot)};
    for (const Tag& t : tags) e->add_unknown_tag(1, t);
    doc->modelspace().add_entity(e);
    const MLeaderData d = read_mleader(*e);
    ASSERT_EQ(d.arrow_overrides.size(), 1u);
    EXPECT_EQ(d.arrow_overrides[0], std::make_pair(1, dot));
    int near_first = 0, near_second = 0;
    for (const EntityPtr& s : parts_of_type(mleader_parts(*e), "SOLID")) {
        const Vec3 v = pt_or_origin(s, "vtx0");
        // The arrow size is 2 and the tips are 20 apart, so a radius of 2.5 takes in an arrow's
        // corners without counting the other arrow's.
        near_first += v.distance({0, 0, 0}) < 2.5;
        near_second += v.distance({20, 0, 0}) < 2.5;
    }
    EXPECT_EQ(near_first, 1);  // the closed filled arrow
    EXPECT_EQ(near_second, 4); // the dot of line index 1
}

TEST(MLeader, BlockContentCarriesItsAttributeTexts) {
    auto doc = read_file(mleader_fixture());
    const auto inserts = parts_of_type(mleader_parts(*mleaders(*doc)[1]), "INSERT");
    ASSERT_EQ(inserts.size(), 1u);
    const auto& attribs = inserts[0]->sub_entities();
    ASSERT_EQ(attribs.size(), 1u);
    const EntityPtr& a = attribs[0];
    EXPECT_EQ(a->dxftype(), "ATTRIB");
    EXPECT_EQ(str_or_empty(a, "tag"), "NO");
    EXPECT_EQ(str_or_empty(a, "text"), "A-1");
    EXPECT_EQ(a->layer(), "NOTE");
    // The ATTDEF at (0, -2) of the block, height 1, placed by scale 2 and 90° at (50, 50).
    EXPECT_TRUE(pt_or_origin(a, "insert").is_close({54, 50, 0}, 1e-9));
    // Scale 2 takes (0, −2) to (0, −4), the quarter turn takes that to (4, 0), and adding (50, 50)
    // gives the point above. The height grows by the same scale, from 1 to 2.
    EXPECT_NEAR(num_or_zero(a, "height"), 2.0, 1e-9);
    EXPECT_NEAR(num_or_zero(a, "rotation"), 90.0, 1e-9);
}
