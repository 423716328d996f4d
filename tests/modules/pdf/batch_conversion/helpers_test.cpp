// The helpers of a batch run alone: markers read and renamed, the atomic
// publish with and without its backup, the pass-2 scale and the CPU budget.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "modules/io/files/file_steps.h"
#include "tests/modules/pdf/batch_conversion/text_files.h"
#include "modules/pdf/batch_conversion/batch_conversion.h"
#include "modules/pdf/batch_conversion/cpu_budget.h"
#include "modules/pdf/batch_conversion/publish.h"
#include "modules/pdf/pdf_convert/confidence_marker.h"

namespace fs = std::filesystem;
using namespace pelmio::batch_conversion::test_files;

namespace pelmio::batch_conversion {
namespace {

// Names in these tests hold Japanese characters, so they pass through the UTF-8 conversion instead
// of the platform's narrow encoding. `at` serves the file system calls and `text` the functions
// that take strings; the folder goes with the object.
struct Folder {
    QTemporaryDir dir;
    fs::path at(const std::string& name) const { return path_from_utf8(dir.path().toStdString()) / path_from_utf8(name); }
    std::string text(const std::string& name) const { return utf8_from_path(at(name)); }
};

using Marks = std::pair<std::optional<std::string>, std::optional<std::string>>;

// A marker counts only at the end of the name, with or without an extension. One in the middle is
// ignored, and so is an ASCII hyphen in place of the long mark "ー". The second value is the part
// after "・形" and is absent when the marker has none.
TEST(BatchMarkers, ReadsTheTrailingMarkerOnly) {
    struct Case {
        const char* name;
        Marks expected;
    };
    for (const Case& c : {Case{"plan_p03_(中・形高).dxf", {"中", "高"}}, Case{"plan_p03_(高)", {"高", std::nullopt}},
                          Case{"plan_(高)_x.dxf", {std::nullopt, std::nullopt}},
                          Case{"/a/b/plan_p01_(ー).dxf", {"ー", std::nullopt}},
                          Case{"plan_p01_(-).dxf", {std::nullopt, std::nullopt}},
                          Case{"plan_p01.dxf", {std::nullopt, std::nullopt}}}) {
        EXPECT_EQ(pdf_convert::parse_confidence_marker(c.name), c.expected) << c.name;
    }
    EXPECT_EQ(pdf_convert::confidence_marker_text("medium", std::string("low")), "中・形低");
    // An unknown level falls back to "ー", and an empty second level, as on the next line, is
    // treated like none at all.
    EXPECT_EQ(pdf_convert::confidence_marker_text("weird"), "ー");
    EXPECT_EQ(pdf_convert::confidence_marker_text("high", std::string()), "高");
}

TEST(BatchMarkers, RenamingReplacesTheLastMarkerAndTouchesNothingWhenItFits) {
    Folder f;
    write_text(f.at("plan_p03_(ー).dxf"), "new");
    EXPECT_EQ(apply_confidence_marker(f.text("plan_p03_(ー).dxf"), "high"), f.text("plan_p03_(高).dxf"));
    EXPECT_EQ(read_text(f.at("plan_p03_(高).dxf")), "new");
    EXPECT_FALSE(fs::exists(f.at("plan_p03_(ー).dxf")));
    // Already fitting: the same path, nothing touched.
    EXPECT_EQ(apply_confidence_marker(f.text("plan_p03_(高).dxf"), "high"), f.text("plan_p03_(高).dxf"));
    // With two markers in a row only the last one is exchanged; "_(高)" before it is part of the
    // name.
    write_text(f.at("x_(高)_(低).dxf"), "two");
    EXPECT_EQ(apply_confidence_marker(f.text("x_(高)_(低).dxf"), "medium", std::string("high")),
              f.text("x_(高)_(中・形高).dxf"));
    // A file that is not there keeps its path.
    EXPECT_EQ(apply_confidence_marker(f.text("missing.dxf"), "high"), f.text("missing.dxf"));
}

// The staged file is moved, not copied. With the backup the previous content goes to ".bak" beside
// the target; without it an older ".bak" is left as it is, so it still reads "old" after the
// second publish.
TEST(BatchPublish, KeepsTheReplacedContentOnlyWithTheBackup) {
    Folder f;
    fs::create_directory(f.at("stage"));
    write_text(f.at("out.dxf"), "old");
    write_text(f.at("stage/out.dxf"), "new");
    publish_output(f.text("stage/out.dxf"), f.text("out.dxf"), true);
    EXPECT_EQ(read_text(f.at("out.dxf")), "new");
    EXPECT_EQ(read_text(f.at("out.dxf.bak")), "old");
    EXPECT_FALSE(fs::exists(f.at("stage/out.dxf")));
    // Only the staged file is left behind nowhere: no temporary folder remains.
    EXPECT_TRUE(fs::is_empty(f.at("stage")));

    write_text(f.at("stage/out.dxf"), "newer");
    publish_output(f.text("stage/out.dxf"), f.text("out.dxf"), false);
    EXPECT_EQ(read_text(f.at("out.dxf")), "newer");
    EXPECT_EQ(read_text(f.at("out.dxf.bak")), "old");

    // A failed rename throws and leaves the target as it was.
    EXPECT_ANY_THROW(publish_output(f.text("stage/none.dxf"), f.text("out.dxf"), true));
    // The backup was asked for in the failed call too, and even so the target must still be in
    // place with its content.
    EXPECT_EQ(read_text(f.at("out.dxf")), "newer");
}

// The majority scale is 200 throughout. A title block of 210 is 5 % off and 220 exactly 10 %, so
// both lose; 1300 and 100 are further away and win. A missing scale or one of 0 leaves the
// majority.
TEST(BatchPass2Scale, TitleBlockWinsOnlyBeyondTenPercent) {
    struct Case {
        std::optional<double> title;
        double chosen;
        const char* source;
    };
    for (const Case& c : {Case{1300.0, 1300, "表題欄で補完"}, Case{210.0, 200, "文書多数派で補完"},
                          Case{220.0, 200, "文書多数派で補完"}, Case{std::nullopt, 200, "文書多数派で補完"},
                          Case{0.0, 200, "文書多数派で補完"}, Case{100.0, 100, "表題欄で補完"}}) {
        const auto [chosen, source] = batch_pass2_scale(1.0, 200.0, c.title);
        EXPECT_DOUBLE_EQ(chosen, c.chosen) << c.title.value_or(-1);
        EXPECT_EQ(source, c.source) << c.title.value_or(-1);
    }
}

// Six CPUs leave one free and get 5 threads, while little memory caps the run at 2, or at 1 where
// there is one CPU. No thread value means no limit, and unknown memory (8 CPUs) is not taken for
// low memory.
TEST(BatchCpuBudget, FollowsCpusAndMemoryAndNeverExceedsTheCpus) {
    struct Case {
        int cpus;
        std::optional<double> ram;
        std::optional<int> threads;
        const char* priority;
        const char* reason;
    };
    for (const Case& c :
         {Case{6, 16.0, 5, "normal", "論理6スレッド: 1コア空け(5)・通常優先度"},
          Case{16, 3.0, 2, "low", "論理16スレッド / RAM 3.0GB: 低メモリのため2スレッドに制限・低優先度"},
          Case{2, 8.0, std::nullopt, "low", "論理2スレッド: 本数維持・低優先度でGUIに譲る"},
          Case{1, 2.0, 1, "low", "論理1スレッド / RAM 2.0GB: 低メモリのため1スレッドに制限・低優先度"},
          Case{8, std::nullopt, std::nullopt, "normal", "論理8スレッド: 余力十分のため制限なし・通常優先度"},
          Case{4, 3.9, 2, "low", "論理4スレッド / RAM 3.9GB: 低メモリのため2スレッドに制限・低優先度"}}) {
        const CpuBudget b = decide_cpu_budget(c.cpus, c.ram);
        EXPECT_EQ(b.threads, c.threads) << c.cpus;
        EXPECT_EQ(b.priority, c.priority) << c.cpus;
        EXPECT_EQ(b.reason, c.reason) << c.cpus;
        EXPECT_LE(run_thread_count(b, c.cpus), c.cpus);
    }
    // Without a limit the run uses all CPUs, 8 of 8 and 2 of 2; a limit of 5 is taken as it is.
    EXPECT_EQ(run_thread_count(decide_cpu_budget(8, 16.0), 8), 8);
    EXPECT_EQ(run_thread_count(decide_cpu_budget(6, 16.0), 6), 5);
    EXPECT_EQ(run_thread_count(decide_cpu_budget(2, 8.0), 2), 2);
    const std::optional<double> ram = detect_ram_gb();
    // Asks the machine the test runs on, so only a very low bound can be checked.
    ASSERT_TRUE(ram.has_value());
    EXPECT_GT(*ram, 0.1);
}

// Nearness is the plain difference: 125 is 25 away from both 100 and 150, a tie that a comparison
// of ratios would not see. A value beyond the list, such as 5000, ends at 2000.
TEST(BatchScales, SnapToTheNearestCommonScaleSmallerOnTies) {
    EXPECT_DOUBLE_EQ(snap_to_common_scale(98.0), 100);
    EXPECT_DOUBLE_EQ(snap_to_common_scale(125.0), 100);  // between 100 and 150: tie → smaller
    EXPECT_DOUBLE_EQ(snap_to_common_scale(2.25), 2);
    EXPECT_DOUBLE_EQ(snap_to_common_scale(5000.0), 2000);
    EXPECT_EQ(confidence_label("none"), "信頼度:なし(1:1)");
    // A label without a translation comes back unchanged.
    EXPECT_EQ(confidence_label("odd"), "odd");
}

} // namespace
} // namespace pelmio::batch_conversion
