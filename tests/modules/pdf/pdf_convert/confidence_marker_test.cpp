/*
 * Checks the marker that puts a conversion's confidence into its file name. The first tests work
 * on strings alone: making the marker, recognising it at the end of a stem and building the marked
 * path. The others rename files in a temporary folder and look at what is on disk afterwards,
 * above all that an older result of the same name is kept and that a failure leaves the drawing
 * under its unmarked name.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/base/settings.h"
#include "modules/io/files/file_steps.h"
#include "modules/io/files/safe_write.h"
#include "modules/pdf/pdf_convert/confidence_marker.h"
#include "tests/settings_sandbox.h"

namespace fs = std::filesystem;
using namespace pelmio;
using namespace pelmio::pdf_convert;

namespace {

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// renamed or read at once. An existing file is overwritten.
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file that cannot be opened reads as empty text, so a comparison with non-empty content also
// proves that the file exists.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The folder is deleted with the object, so each test or loop round starts empty. Names go through
// the UTF-8 conversions because the markers are Japanese: at() serves the file system, text() the
// functions that take and return strings.
struct Folder {
    QTemporaryDir dir;
    fs::path at(const std::string& name) const { return path_from_utf8(dir.path().toStdString()) / path_from_utf8(name); }
    std::string text(const std::string& name) const { return utf8_from_path(at(name)); }
};

} // namespace

// An unknown scale grade gets the same dash as "none". For the shape, a missing or empty grade
// adds nothing, while "none" adds its own dash.
TEST(ConfidenceMarker, TextJoinsScaleAndShapeMarks) {
    struct Case {
        const char* scale;
        std::optional<std::string> shape;
        const char* expected;
    };
    for (const Case& c : {Case{"high", std::nullopt, "高"}, Case{"medium", std::nullopt, "中"},
                          Case{"low", std::nullopt, "低"}, Case{"none", std::nullopt, "ー"},
                          Case{"unheard", std::nullopt, "ー"}, Case{"high", std::string("medium"), "高・形中"},
                          Case{"low", std::string("none"), "低・形ー"}, Case{"high", std::string(""), "高"}})
        EXPECT_EQ(confidence_marker_text(c.scale, c.shape), c.expected) << c.scale;
}

// A marker is an underscore and brackets around a known scale mark, with an optional shape part
// that needs its own mark. Only the last one is taken off, so "plan_(高)_(低)" keeps "_(高)", and a
// stem that is nothing but a marker becomes empty.
TEST(ConfidenceMarker, RecognisesOnlyWholeMarkersAtTheEnd) {
    struct Case {
        const char* stem;
        const char* stripped;
    };
    for (const Case& c : {Case{"plan_(高)", "plan"}, Case{"plan_(中・形ー)", "plan"}, Case{"plan_(ー)", "plan"},
                          Case{"plan_(高)_(低)", "plan_(高)"}, Case{"plan(高)", "plan(高)"},
                          Case{"plan_(大)", "plan_(大)"}, Case{"plan_(高・形)", "plan_(高・形)"},
                          Case{"plan_(高・中)", "plan_(高・中)"}, Case{"plan_(高) copy", "plan_(高) copy"},
                          Case{"_(高)", ""}, Case{"", ""}}) {
        EXPECT_EQ(strip_marker(c.stem), c.stripped) << c.stem;
        // Both functions have to agree: a stem ends in a marker exactly when stripping changes it.
        EXPECT_EQ(ends_in_marker(c.stem), std::string(c.stem) != c.stripped) << c.stem;
    }
}

// The old marker is removed before the new one is added, so grading a file again does not pile
// them up. The folder and the extension, with its upper or lower case, are carried over.
TEST(ConfidenceMarker, MarkedPathReplacesAnEarlierMarker) {
    EXPECT_EQ(marked_path("/d/plan.dxf", "medium", std::nullopt), "/d/plan_(中).dxf");
    EXPECT_EQ(marked_path("/d/plan_(中).dxf", "high", std::string("medium")), "/d/plan_(高・形中).dxf");
    EXPECT_EQ(marked_path("/d/plan_(高・形高).dxf", "high", std::nullopt), "/d/plan_(高).dxf");
    EXPECT_EQ(marked_path("/d/図面.DXF", "none", std::nullopt), "/d/図面_(ー).DXF");
}

// The second call meets a file that already has the right name, so source and target are the same.
// It has to stop there: treating the file as an older result to replace would put the only copy at
// risk.
TEST(ConfidenceMarker, RenamesTheFileAndLeavesASameMarkerAlone) {
    Folder f;
    write_text(f.at("plan.dxf"), "drawing");
    const MarkedFile marked = apply_confidence_marker(f.text("plan.dxf"), "high");
    EXPECT_EQ(marked.path, f.text("plan_(高).dxf"));
    EXPECT_FALSE(fs::exists(f.at("plan.dxf")));
    EXPECT_EQ(read_text(f.at("plan_(高).dxf")), "drawing");
    // Nothing was replaced, so there is no kept path, no backup on disk and no warning.
    EXPECT_FALSE(marked.replaced_kept_at);
    EXPECT_FALSE(fs::exists(f.at("plan_(高).dxf.bak")));
    EXPECT_TRUE(replaced_file_warning(marked).empty());

    const MarkedFile again = apply_confidence_marker(marked.path, "high");
    EXPECT_EQ(again.path, marked.path);
    EXPECT_EQ(read_text(f.at("plan_(高).dxf")), "drawing");
}

// The setting for backups does not govern this case: the older file would otherwise be lost
// through a rename the user did not ask for by name, so it is kept with the setting on or off.
TEST(ConfidenceMarker, KeepsAReplacedOlderFileEvenWithBackupsOff) {
    for (const bool backups : {false, true}) {
        set_setting(QString::fromLatin1(KEY_MAKE_BAK), backups);
        Folder f;
        write_text(f.at("plan_(中).dxf"), "older");
        write_text(f.at("plan.dxf"), "newer");
        const MarkedFile marked = apply_confidence_marker(f.text("plan.dxf"), "medium");
        EXPECT_EQ(marked.path, f.text("plan_(中).dxf")) << backups;
        EXPECT_EQ(read_text(f.at("plan_(中).dxf")), "newer") << backups;
        ASSERT_TRUE(marked.replaced_kept_at) << backups;
        EXPECT_EQ(*marked.replaced_kept_at, f.text("plan_(中).dxf.bak"));
        EXPECT_EQ(read_text(f.at("plan_(中).dxf.bak")), "older") << backups;
        EXPECT_NE(replaced_file_warning(marked).find("plan_(中).dxf.bak"), std::string::npos);
    }
    // The setting outlives the test, so it is left switched on for the ones that follow.
    set_setting(QString::fromLatin1(KEY_MAKE_BAK), true);
}

TEST(ConfidenceMarker, EachEarlierConversionOfTheSameNameIsKept) {
    // Skeleton, then redraw, then redraw2 of one page, all graded alike.
    Folder f;
    // The first round replaces nothing, the second moves "skeleton" to ".bak", and the third finds
    // that name taken and moves "redraw" to ".2.bak". An earlier backup is not overwritten.
    for (const char* content : {"skeleton", "redraw", "redraw2"}) {
        write_text(f.at("plan.dxf"), content);
        const MarkedFile marked = apply_confidence_marker(f.text("plan.dxf"), "medium");
        ASSERT_EQ(marked.path, f.text("plan_(中).dxf")) << content;
    }
    EXPECT_EQ(read_text(f.at("plan_(中).dxf")), "redraw2");
    EXPECT_EQ(read_text(f.at("plan_(中).dxf.bak")), "skeleton");
    EXPECT_EQ(read_text(f.at("plan_(中).dxf.2.bak")), "redraw");
    // The next one names where it kept the one it replaced.
    write_text(f.at("plan.dxf"), "faceline");
    const MarkedFile fourth = apply_confidence_marker(f.text("plan.dxf"), "medium");
    ASSERT_TRUE(fourth.replaced_kept_at);
    EXPECT_EQ(*fourth.replaced_kept_at, f.text("plan_(中).dxf.3.bak"));
    EXPECT_EQ(read_text(f.at("plan_(中).dxf.3.bak")), "redraw2");
    // The warning gives bare file names without the folder.
    EXPECT_EQ(replaced_file_warning(fourth),
              "同じ名前の以前の変換結果「plan_(中).dxf」を置き換えました。元の内容は「plan_(中).dxf.3.bak」に残しています。");
}

TEST(ConfidenceMarker, FailuresKeepTheUnmarkedName) {
    {
        // The marked name is taken by a folder: nothing is renamed.
        Folder f;
        write_text(f.at("plan.dxf"), "drawing");
        fs::create_directory(f.at("plan_(低).dxf"));
        const MarkedFile marked = apply_confidence_marker(f.text("plan.dxf"), "low");
        EXPECT_EQ(marked.path, f.text("plan.dxf"));
        EXPECT_EQ(read_text(f.at("plan.dxf")), "drawing");
        EXPECT_FALSE(marked.replaced_kept_at);
    }
    {
        // The older marked file cannot be kept (its ".bak" name is a folder):
        // it is not replaced.
        Folder f;
        write_text(f.at("plan.dxf"), "drawing");
        write_text(f.at("plan_(低).dxf"), "older");
        // The folder inside keeps the backup name from being an empty directory, which a plain
        // remove could clear away.
        fs::create_directories(f.at("plan_(低).dxf.bak/inside"));
        const MarkedFile marked = apply_confidence_marker(f.text("plan.dxf"), "low");
        EXPECT_EQ(marked.path, f.text("plan.dxf"));
        EXPECT_EQ(read_text(f.at("plan_(低).dxf")), "older");
        EXPECT_EQ(read_text(f.at("plan.dxf")), "drawing");
    }
    {
        // Only the deletion fails: both files stay and the old path is given back.
        Folder f;
        write_text(f.at("plan.dxf"), "drawing");
        // The last argument does the deleting, so the test can make just that step fail. The
        // exception must not reach the caller; it comes back as old_left.
        const MarkedFile marked = apply_confidence_marker_with(f.text("plan.dxf"), "low", std::nullopt,
                                                               [](const std::string&) {
                                                                   throw std::runtime_error("held open");
                                                               });
        EXPECT_EQ(marked.path, f.text("plan.dxf"));
        EXPECT_TRUE(marked.old_left);
        EXPECT_EQ(read_text(f.at("plan.dxf")), "drawing");
        // Both names hold the drawing, which shows that the marked file is complete before the old
        // one is deleted.
        EXPECT_EQ(read_text(f.at("plan_(低).dxf")), "drawing");
    }
}
