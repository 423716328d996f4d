/*
 * Checks the hatch pattern tables and the geometry made from them. pattern_definition() gives the
 * stored lines of a pattern from the metric or the inch table, pattern_lines() applies a scale and
 * an angle to them, and line_spacing() measures the distance between neighbouring parallels. Which
 * table a drawing uses follows from its $MEASUREMENT header variable through table_for().
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dxf/document/document.h"
#include "dxf/errors.h"
#include "dxf/patterns/patterns.h"

using namespace pelmio::dxf;
using namespace pelmio::dxf::patterns;

TEST(HatchPatterns, Ansi31SpacingFollowsTableAndScale) {
    struct Case { PatternTable table; double scale; double spacing; };
    for (const Case& c : {Case{PatternTable::Iso, 1.0, 3.175}, Case{PatternTable::Iso, 50.0, 158.75},
                          Case{PatternTable::Imperial, 1.0, 0.125}, Case{PatternTable::Imperial, 8.0, 1.0}}) {
        const auto lines = pattern_lines("ANSI31", c.scale, 0.0, c.table);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NEAR(lines[0].angle, 45.0, 1e-12);
        EXPECT_NEAR(line_spacing(lines[0]), c.spacing, 1e-9) << c.scale;
    }
}

TEST(HatchPatterns, AngleRotatesLinesAndKeepsSpacing) {
    const auto lines = pattern_lines("ANSI31", 50.0, 30.0);
    ASSERT_EQ(lines.size(), 1u);
    // The pattern's own 45 degrees and the 30 asked for add up. The offset has to turn with the
    // line, or the spacing measured across it would no longer be 3.175 * 50.
    EXPECT_NEAR(lines[0].angle, 75.0, 1e-12);
    EXPECT_NEAR(line_spacing(lines[0]), 158.75, 1e-9);
}

TEST(HatchPatterns, DashesAndOffsetsScaleTogether) {
    // ANSI33: the second family is dashed .125/-.0625 inch.
    const auto iso = pattern_lines("ansi33", 2.0, 0.0, PatternTable::Iso);
    const auto imp = pattern_lines("ANSI33", 2.0, 0.0, PatternTable::Imperial);
    ASSERT_EQ(iso.size(), 2u);
    ASSERT_EQ(iso[1].dashes.size(), 2u);
    // Scale 2 doubles the dash of 0.125 to 0.25 inch, and the metric table gives 25.4 times that.
    // The gap keeps its negative sign.
    EXPECT_NEAR(imp[1].dashes[0], 0.25, 1e-12);
    EXPECT_NEAR(iso[1].dashes[0], 0.25 * 25.4, 1e-9);
    EXPECT_NEAR(iso[1].dashes[1], -0.125 * 25.4, 1e-9);
    EXPECT_NEAR(line_spacing(iso[0]), 0.5 * 25.4, 1e-9);
}

TEST(HatchPatterns, EveryOfferedNameExistsInBothTables) {
    for (const char* name : {"ANSI31", "ANSI32", "ANSI33", "ANSI34", "ANSI37", "ANSI38", "AR-CONC", "AR-SAND",
                             "BRICK", "EARTH", "GRAVEL", "INSUL", "DOTS", "NET", "GRASS", "STEEL", "SOLID",
                             "ANGLE", "ANSI35", "ANSI36", "AR-B816", "AR-B816C", "AR-B88", "AR-BRELM",
                             "AR-BRSTD", "AR-HBONE", "AR-PARQ1", "AR-RROOF", "AR-RSHKE", "BOX", "BRASS",
                             "BRSTONE", "CLAY", "CORK", "CROSS", "DASH", "DOLMIT", "ESCHER", "FLEX", "GRATE",
                             "HEX", "HONEY", "HOUND", "LINE", "MUDST", "NET3", "PLAST", "PLASTI", "SACNCR",
                             "SQUARE", "STARS", "SWAMP", "TRANS", "TRIANG", "ZIGZAG", "ACAD_ISO02W100",
                             "ACAD_ISO15W100"}) {
        for (PatternTable t : {PatternTable::Iso, PatternTable::Imperial}) {
            EXPECT_TRUE(has_pattern(name, t)) << name;
            const auto& def = pattern_definition(name, t);
            // SOLID is a known name without lines, being a plain fill, so an empty definition does
            // not mean an unknown pattern.
            EXPECT_EQ(def.empty(), std::string(name) == "SOLID") << name;
            // An offset of zero would lay the parallels on top of each other, and a fill stepping
            // by it would not advance.
            for (const PatternLine& l : def) EXPECT_GT(std::hypot(l.offset.x, l.offset.y), 0.0) << name;
        }
    }
    EXPECT_EQ(pattern_names(PatternTable::Iso), pattern_names(PatternTable::Imperial));
}

TEST(HatchPatterns, MetricOnlyPatternsAreNotConverted) {
    const auto iso = pattern_definition("ACAD_ISO02W100", PatternTable::Iso);
    const auto imp = pattern_definition("ACAD_ISO02W100", PatternTable::Imperial);
    // This pattern is defined in millimetres, so the inch table holds the same numbers with no
    // factor of 25.4.
    EXPECT_EQ(iso, imp);
    EXPECT_NEAR(line_spacing(iso[0]), 5.0, 1e-12);
}

TEST(HatchPatterns, UnknownNameIsReported) {
    EXPECT_FALSE(has_pattern("NO-SUCH"));
    EXPECT_THROW(pattern_lines("NO-SUCH", 1, 0), DxfKeyError);
}

TEST(HatchPatterns, TableFollowsMeasurement) {
    auto doc = new_document(R2010);
    // A drawing without the variable counts as metric; 0 selects inches and 1 metric.
    doc->header().discard("$MEASUREMENT");
    EXPECT_EQ(table_for(*doc), PatternTable::Iso);
    doc->header().set("$MEASUREMENT", std::int64_t{0});
    EXPECT_EQ(table_for(*doc), PatternTable::Imperial);
    doc->header().set("$MEASUREMENT", std::int64_t{1});
    EXPECT_EQ(table_for(*doc), PatternTable::Iso);
}
