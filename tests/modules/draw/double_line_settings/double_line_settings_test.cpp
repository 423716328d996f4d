// The reading of the double-line tool's stored settings, one table of stored
// values, and what the settings give a shape and the summary.
#include <gtest/gtest.h>

#include <QVariantList>

#include <map>
#include <string>
#include <vector>

#include "modules/draw/double_line_settings/double_line_settings.h"

namespace pelmio::double_line {
namespace {

// Checks how stored settings become a DoubleLineSettings, how they are written back, and what they
// yield for a shape and for the summary text. A map stands for the settings store; read hands
// read_settings a lookup that returns an invalid QVariant for a key that is not there, which is
// what selects the default. Values may arrive typed or as text, and both must read alike. From the
// settings, multiline_specs fills the per-line lists and setting_text makes the sentence shown to
// the user.
DoubleLineSettings read(const std::map<QString, QVariant>& store) {
    return read_settings([&](const QString& key) {
        const auto it = store.find(key);
        return it == store.end() ? QVariant() : it->second;
    });
}

// Goes through the reading step, so the summary of an empty store also covers the defaults.
std::string summary(const std::map<QString, QVariant>& store) { return setting_text(read(store)); }

// Builds the JSON text [10,20,…,200]. No comma follows the last number, because a trailing comma
// is not valid JSON and the list would then be tested as unreadable.
QString twenty_positive() {
    QString text = QStringLiteral("[");
    for (int i = 1; i <= 20; ++i) text += QString::number(i * 10) + (i < 20 ? QStringLiteral(",") : QString());
    return text + QStringLiteral("]");
}

TEST(DoubleLineSettings, StoredValuesReadByTheirRules) {
    struct Case {
        const char* what;
        std::map<QString, QVariant> store;
        // A function for each row lets it look at the field its key affects, whatever the type of
        // that field.
        std::function<void(const DoubleLineSettings&)> check;
    };
    // Out-of-range and unreadable values are treated differently. A finite count is brought into 2
    // to 16, so 40 and 1e30 give 16 and -3 gives 2, while abc and inf fall back to the default of
    // 2. A width that is zero or no number falls back to 150. A spacings list with one bad entry
    // is dropped whole, but a linetypes list only loses its blank entries.
    const std::vector<Case> cases{
        {"an empty store", {}, [](const DoubleLineSettings& s) {
             // These are the values the fallback rows below return to, so a changed default has to
             // be changed there too.
             EXPECT_EQ(s.width, 150.0);
             EXPECT_EQ(s.count, 2);
             EXPECT_EQ(s.justify, "center");
             EXPECT_TRUE(s.uniform);
             EXPECT_EQ(s.linetype, "BYLAYER");
             EXPECT_FALSE(s.caps);
             EXPECT_TRUE(s.linetypes.empty());
             EXPECT_TRUE(s.spacings.empty());
         }},
        {"count 40", {{KEY_COUNT, 40}}, [](const DoubleLineSettings& s) { EXPECT_EQ(s.count, 16); }},
        {"count \"40\"", {{KEY_COUNT, "40"}}, [](const DoubleLineSettings& s) { EXPECT_EQ(s.count, 16); }},
        {"count -3", {{KEY_COUNT, -3}}, [](const DoubleLineSettings& s) { EXPECT_EQ(s.count, 2); }},
        {"count \"abc\"", {{KEY_COUNT, "abc"}}, [](const DoubleLineSettings& s) { EXPECT_EQ(s.count, 2); }},
        {"count \"1e30\"", {{KEY_COUNT, "1e30"}}, [](const DoubleLineSettings& s) { EXPECT_EQ(s.count, 16); }},
        {"count \"inf\"", {{KEY_COUNT, "inf"}}, [](const DoubleLineSettings& s) { EXPECT_EQ(s.count, 2); }},
        {"count \" 5 \"", {{KEY_COUNT, " 5 "}}, [](const DoubleLineSettings& s) { EXPECT_EQ(s.count, 5); }},
        {"width 0", {{KEY_WIDTH, 0.0}}, [](const DoubleLineSettings& s) { EXPECT_EQ(s.width, 150.0); }},
        {"width \"abc\"", {{KEY_WIDTH, "abc"}}, [](const DoubleLineSettings& s) { EXPECT_EQ(s.width, 150.0); }},
        {"width \"nan\"", {{KEY_WIDTH, "nan"}}, [](const DoubleLineSettings& s) { EXPECT_EQ(s.width, 150.0); }},
        {"width \"910\"", {{KEY_WIDTH, "910"}}, [](const DoubleLineSettings& s) { EXPECT_EQ(s.width, 910.0); }},
        {"justify \"1\"", {{KEY_JUSTIFY, "1"}}, [](const DoubleLineSettings& s) { EXPECT_EQ(s.justify, "left"); }},
        {"justify 2", {{KEY_JUSTIFY, 2}}, [](const DoubleLineSettings& s) { EXPECT_EQ(s.justify, "right"); }},
        {"justify \"1e30\"", {{KEY_JUSTIFY, "1e30"}}, [](const DoubleLineSettings& s) { EXPECT_EQ(s.justify, "center"); }},
        {"justify by label", {{KEY_JUSTIFY, QStringLiteral("左側に寄せる")}},
         [](const DoubleLineSettings& s) { EXPECT_EQ(s.justify, "left"); }},
        {"uniform \"OFF \"", {{KEY_UNIFORM, "OFF "}}, [](const DoubleLineSettings& s) { EXPECT_FALSE(s.uniform); }},
        {"uniform false", {{KEY_UNIFORM, false}}, [](const DoubleLineSettings& s) { EXPECT_FALSE(s.uniform); }},
        {"uniform \"yes\"", {{KEY_UNIFORM, "yes"}}, [](const DoubleLineSettings& s) { EXPECT_TRUE(s.uniform); }},
        {"uniform \"maybe\"", {{KEY_UNIFORM, "maybe"}}, [](const DoubleLineSettings& s) { EXPECT_TRUE(s.uniform); }},
        {"linetype blank", {{KEY_LINETYPE, "  "}}, [](const DoubleLineSettings& s) { EXPECT_EQ(s.linetype, "BYLAYER"); }},
        {"spacings [100, 0, 50]", {{KEY_SPACINGS, "[100, 0, 50]"}},
         [](const DoubleLineSettings& s) { EXPECT_TRUE(s.spacings.empty()); }},
        {"spacings with a text", {{KEY_SPACINGS, "[100, \"x\"]"}},
         [](const DoubleLineSettings& s) { EXPECT_TRUE(s.spacings.empty()); }},
        {"spacings of 20", {{KEY_SPACINGS, twenty_positive()}}, [](const DoubleLineSettings& s) {
             // Sixteen lines have fifteen gaps, so the list is cut after its fifteenth value, 15 *
             // 10 = 150.
             ASSERT_EQ(s.spacings.size(), 15u);
             EXPECT_EQ(s.spacings.back(), 150.0);
         }},
        {"spacings as a list", {{KEY_SPACINGS, QVariantList{100.0, 50.0}}},
         [](const DoubleLineSettings& s) { EXPECT_EQ(s.spacings, (std::vector<double>{100, 50})); }},
        {"spacings unreadable JSON", {{KEY_SPACINGS, "[100,"}},
         [](const DoubleLineSettings& s) { EXPECT_TRUE(s.spacings.empty()); }},
        {"spacings not a list", {{KEY_SPACINGS, "{\"a\": 1}"}},
         [](const DoubleLineSettings& s) { EXPECT_TRUE(s.spacings.empty()); }},
        {"linetypes with blanks and Japanese", {{KEY_LINETYPES, QStringLiteral("[\"BYLAYER\", \" \", \"壁線\"]")}},
         [](const DoubleLineSettings& s) { EXPECT_EQ(s.linetypes, (std::vector<std::string>{"BYLAYER", "壁線"})); }},
        {"linetypes of 20", {{KEY_LINETYPES, QStringList(20, QStringLiteral("PELMIO_DASHED"))}},
         [](const DoubleLineSettings& s) { EXPECT_EQ(s.linetypes.size(), 16u); }},
    };
    for (const Case& c : cases) {
        // The checks sit inside the lambdas, so a failure would not say which row it came from
        // without this trace.
        SCOPED_TRACE(c.what);
        c.check(read(c.store));
    }
}

TEST(DoubleLineSettings, WrittenValuesReadBackTheSame) {
    // The fields set here all differ from their defaults. A key that was not written, or was read
    // under another name, would fall back to its default and fail below.
    DoubleLineSettings s;
    s.width = 910;
    s.justify = "right";
    s.count = 4;
    s.uniform = false;
    s.linetype = "PELMIO_DASHED";
    s.linetypes = {"BYLAYER", "壁線"};
    s.spacings = {100, 50.5};
    std::map<QString, QVariant> store;
    // The two functions each give a part of the settings as key and value pairs; the round trip
    // needs both in one store.
    for (const auto& [key, value] : multiline_stored_values(s)) store[key] = value;
    for (const auto& [key, value] : width_stored_values(s)) store[key] = value;
    // Written as text, as a settings file gives them back.
    for (auto& [key, value] : store) value = value.toString();
    EXPECT_TRUE(store[KEY_LINETYPES].toString().contains(QStringLiteral("壁線"))) << "non-ASCII kept as it is";
    const DoubleLineSettings back = read(store);
    EXPECT_EQ(back.width, 910);
    EXPECT_EQ(back.justify, "right");
    EXPECT_EQ(back.count, 4);
    EXPECT_FALSE(back.uniform);
    EXPECT_EQ(back.linetype, "PELMIO_DASHED");
    EXPECT_EQ(back.linetypes, s.linetypes);
    EXPECT_EQ(back.spacings, s.spacings);
}

TEST(DoubleLineSettings, PerLineSpecsArePaddedFromTheStoredLists) {
    DoubleLineSettings s;
    s.count = 4;
    s.uniform = false;
    s.spacings = {100};
    s.linetypes = {"BYLAYER", "PELMIO_DASHED"};
    // Four lines need three gaps and four linetypes. Each list is filled up with its last entry,
    // so 100 becomes 100, 100, 100 and PELMIO_DASHED is repeated twice more.
    const LineSpecs specs = multiline_specs(s);
    EXPECT_EQ(specs.spacings, (std::vector<double>{100, 100, 100}));
    EXPECT_EQ(specs.linetypes, (std::vector<std::string>{"BYLAYER", "PELMIO_DASHED", "PELMIO_DASHED", "PELMIO_DASHED"}));

    // With no stored lists, but uniform still off, there is no last entry to repeat. The single
    // width and linetype fill the places instead.
    s.spacings.clear();
    s.linetypes.clear();
    s.width = 120;
    s.linetype = "PELMIO_DOTTED";
    const LineSpecs from_uniform = multiline_specs(s);
    EXPECT_EQ(from_uniform.spacings, (std::vector<double>{120, 120, 120}));
    EXPECT_EQ(from_uniform.linetypes, std::vector<std::string>(4, "PELMIO_DOTTED"));

    s.uniform = true;
    // Uniform lines have no list at all, rather than a list of equal gaps; a caller has to test
    // for it before use.
    EXPECT_FALSE(multiline_specs(s).spacings);
}

TEST(DoubleLineSettings, SummaryNamesCountGapJustificationLinetypesAndCaps) {
    // Parts that say nothing special are left out: the BYLAYER linetype and open ends do not
    // appear in the default sentence.
    EXPECT_EQ(summary({}), "2 本・間隔 150 mm・中心振り分け");
    DoubleLineSettings s;
    s.count = 3;
    s.uniform = false;
    // Three lines have two gaps, so this list is complete and shows as 100/50 without padding.
    s.spacings = {100, 50};
    s.justify = "left";
    s.linetypes = {"BYLAYER", "PELMIO_DASHED", "BYLAYER"};
    s.caps = true;
    EXPECT_EQ(setting_text(s), "3 本・間隔 100/50 mm (線ごと)・左側に寄せる・線種 BYLAYER/PELMIO_DASHED/BYLAYER・端を閉じる");
    // The second argument leaves out the part about closed ends, even though caps is set.
    EXPECT_EQ(setting_text(s, false), "3 本・間隔 100/50 mm (線ごと)・左側に寄せる・線種 BYLAYER/PELMIO_DASHED/BYLAYER");
    DoubleLineSettings dashed;
    // Widths are rounded to two decimals, 910.126 to 910.13, and a whole number such as 150 is
    // shown without any.
    dashed.width = 910.126;
    dashed.linetype = "PELMIO_DASHED";
    EXPECT_EQ(setting_text(dashed), "2 本・間隔 910.13 mm・中心振り分け・線種 PELMIO_DASHED");
    // The comparison with BYLAYER ignores case, so this spelling is left out of the sentence too.
    dashed.linetype = "bylayer";
    EXPECT_EQ(setting_text(dashed), "2 本・間隔 910.13 mm・中心振り分け");
    // Two lines have a name of their own; three already count as a multiline.
    EXPECT_EQ(kind_name(2), "2線");
    EXPECT_EQ(kind_name(3), "マルチライン");
}

} // namespace
} // namespace pelmio::double_line
