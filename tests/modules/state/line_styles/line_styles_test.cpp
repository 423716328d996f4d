// The program's own linetypes: the list the user picks from and the creation
// of a missing linetype from a preset or a legacy name.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/base/user_error.h"
#include "core/services/linetype_presets.h"
#include "dxf/document/document.h"
#include "dxf/document/loader.h"
#include "dxf/document/tables.h"
#include "dxf/named/table_rows.h"
#include "modules/state/line_styles/line_styles.h"
#include "tests/corpus_dir.h"

namespace pelmio {
namespace {

using line_styles::Choice;

std::vector<std::string> names_of(const std::vector<Choice>& rows) {
    std::vector<std::string> out;
    for (const Choice& c : rows) out.push_back(c.name);
    return out;
}

TEST(LineStyles, EnsureMakesEachPresetAndAliasUnderTheAskedName) {
    // Patterns alternate line and gap lengths, with 0 for a dot: {16, 4, 0, 4} is a dash of 16, a
    // gap of 4, a dot and another gap of 4.
    struct Case {
        const char* name;
        std::vector<double> pattern;
        const char* description;
    };
    const std::vector<Case> cases = {
        {"PELMIO_DASHED", {12, 6}, "破線"},         {"dashed", {12, 6}, "破線"},
        {"hidden", {12, 6}, "破線"},                {"PELMIO_DOTTED", {0, 4}, "点線"},
        {"DOTTED", {0, 4}, "点線"},                 {"PELMIO_DASHDOT", {16, 4, 0, 4}, "一点鎖線"},
        {"DashDot", {16, 4, 0, 4}, "一点鎖線"},     {"CENTER", {16, 4, 0, 4}, "一点鎖線"},
        {"PELMIO_DOUBLE_DOT", {16, 4, 0, 4, 0, 4}, "二点鎖線"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal);
        // Makes sure the linetype is really missing, as ensure() would otherwise find it and the
        // checks below would test nothing.
        ASSERT_FALSE(doc->linetypes().has(c.name));
        EXPECT_TRUE(line_styles::ensure(*doc, c.name));
        const dxf::Linetype lt(doc->linetypes().get(c.name));
        // The row takes the spelling that was asked for, so "dashed" stays "dashed" even though
        // its pattern comes from a preset.
        EXPECT_EQ(lt.name(), c.name);
        EXPECT_EQ(lt.simplified_pattern(), c.pattern);
        EXPECT_EQ(lt.description(), c.description);
        // The result tells whether a linetype was made, so a second call returns false.
        EXPECT_FALSE(line_styles::ensure(*doc, c.name));
    }
}

TEST(LineStyles, EnsureLeavesAnExistingDefinitionAloneAndRefusesOtherNames) {
    auto doc = dxf::new_document();
    if (!doc->linetypes().has("Dashed")) dxf::add_linetype(*doc, "Dashed", {10.0, 5.0, -5.0}, "mine");
    const std::vector<double> before = dxf::Linetype(doc->linetypes().get("Dashed")).simplified_pattern();
    EXPECT_FALSE(line_styles::ensure(*doc, "Dashed"));
    // An existing row is found in any letter case. Without that, DASHED would be added beside
    // Dashed, or the user's own pattern would be replaced.
    EXPECT_FALSE(line_styles::ensure(*doc, "DASHED"));
    EXPECT_EQ(dxf::Linetype(doc->linetypes().get("Dashed")).simplified_pattern(), before);

    // A preset name must be spelled exactly; only the legacy names ignore case.
    doc->linetypes().remove("Continuous");
    for (const char* name : {"CONTINUOUS", "pelmio_dotted", "NO_SUCH"}) {
        SCOPED_TRACE(name);
        try {
            line_styles::ensure(*doc, name);
            ADD_FAILURE() << "made a linetype for an unknown name";
        } catch (const UserError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("線種「") + name + "」の定義が図面にありません");
        }
        // A refused name must leave the table as it was.
        EXPECT_FALSE(doc->linetypes().has(name));
    }
    EXPECT_TRUE(line_styles::ensure(*doc, "Continuous"));
    const dxf::Linetype continuous(doc->linetypes().get("Continuous"));
    // A solid line has no dashes, so its pattern is empty.
    EXPECT_TRUE(continuous.simplified_pattern().empty());
    EXPECT_EQ(continuous.description(), "実線");
}

TEST(LineStyles, InstalledServiceIsWhatTheCommandsCall) {
    auto doc = dxf::new_document(dxf::R2010, dxf::DocumentSetup::Minimal);
    // With no service installed the call still has an object to go to, and that one answers with a
    // UserError.
    set_linetype_presets(nullptr);
    EXPECT_THROW(linetype_presets().ensure(*doc, "HIDDEN"), UserError);
    line_styles::install_line_styles();
    EXPECT_TRUE(linetype_presets().ensure(*doc, "HIDDEN"));
    EXPECT_FALSE(linetype_presets().ensure(*doc, "hidden"));
    // The service is shared by the whole process, so it is cleared for the tests that follow.
    set_linetype_presets(nullptr);
}

TEST(LineStyles, ChoicesListPresetsFirstAndNeverRepeatAName) {
    auto doc = dxf::new_document();
    // Two of these names differ from a preset only in letter case and one is the ByLayer entry, so
    // MINE is the only one that may add a row.
    for (const char* name : {"pelmio_dashed", "ByLayer", "MINE", "continuous"}) {
        if (!doc->linetypes().has(name)) dxf::add_linetype(*doc, name, {10.0, 5.0, -5.0});
    }
    const std::vector<Choice> plain = line_styles::choices(*doc);
    // Five presets and MINE make at least six rows.
    ASSERT_GE(plain.size(), 6u);
    EXPECT_EQ(plain[0], (Choice{"Continuous", "実線 ━━━━━"}));
    EXPECT_EQ(plain[1], (Choice{"PELMIO_DASHED", "破線 ━ ━ ━"}));
    EXPECT_EQ(plain[4], (Choice{"PELMIO_DOUBLE_DOT", "二点鎖線 ━ · · ━"}));
    const std::vector<std::string> names = names_of(plain);
    EXPECT_EQ(std::count(names.begin(), names.end(), "MINE"), 1);
    for (const std::string& n : names) {
        EXPECT_NE(dxf::name_key(n), dxf::name_key("BYLAYER")) << n;
        // The preset keeps its own spelling, and the drawing's variant of the name is dropped.
        EXPECT_NE(n, "pelmio_dashed");
        EXPECT_NE(n, "continuous");
    }
    // Once the folded names are sorted, equal ones stand side by side, so adjacent_find() reaching
    // the end proves that there is no repeat.
    std::vector<std::string> keys;
    for (const std::string& n : names) keys.push_back(dxf::name_key(n));
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());

    const std::vector<Choice> with_layer = line_styles::choices(*doc, true);
    // The two extra rows go in front, which moves the presets down to index 2.
    ASSERT_EQ(with_layer.size(), plain.size() + 2);
    EXPECT_EQ(with_layer[0], (Choice{"BYLAYER", "レイヤに従う (ByLayer)"}));
    EXPECT_EQ(with_layer[1], (Choice{"BYBLOCK", "ブロックに従う (ByBlock)"}));
}

TEST(LineStyles, ChoicesOfARealDrawingAddNoRowForItsByLayerAndByBlockLinetypes) {
    PELMIO_REQUIRE_CORPUS();
    auto doc = dxf::read_file(test::corpus_file("dxf/colors.dxf"));
    const std::vector<Choice> rows = line_styles::choices(*doc);
    // As many rows as presets means that no linetype of this drawing added one.
    EXPECT_EQ(rows.size(), line_styles::PRESETS().size());
}

} // namespace
} // namespace pelmio
