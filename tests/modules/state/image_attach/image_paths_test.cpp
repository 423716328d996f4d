/*
 * Checks the rules for image file names: how a path is turned into the name stored in a drawing,
 * how that name is shown, and how it is looked up again on disk. Names are relative with
 * backslashes in or below the drawing's folder and absolute elsewhere. Windows rules are tested on
 * any system by switching the path style for one test; the other tests use real folders and the
 * system's own rules.
 */
#include <gtest/gtest.h>

#include "modules/state/image_attach/image_attach.h"
#include "platform/path_style.h"
#include "tests/modules/state/image_attach/image_fixtures.h"

namespace pelmio {
namespace {

/// Path rules as the Windows program sees them, for the life of the guard.
struct WindowsPaths {
    WindowsPaths() { platform::set_path_style(platform::PathStyle::Windows); }
    // The style is a global setting, so the destructor resets it even when a failed ASSERT leaves
    // the test early.
    ~WindowsPaths() { platform::set_path_style(std::nullopt); }
};

TEST(StoredPath, InWindowsModeIsRelativeOnlyInOrBelowTheDrawingFolder) {
    WindowsPaths windows;
    struct Case {
        const char* image;
        std::optional<std::string> drawing;
        const char* stored;
    };
    // Slashes in either direction and any letter case count as the same folder, and the stored
    // part keeps the spelling of the image path. Another folder, drive or network share keeps the
    // full path, and so does a drawing whose path is missing or empty.
    const std::vector<Case> cases = {
        {"C:\\work\\a.png", "C:\\work\\plan.dxf", "a.png"},
        {"C:\\work\\img\\a.png", "C:\\work\\plan.dxf", "img\\a.png"},
        {"C:/work/img/a.png", "C:\\work\\plan.dxf", "img\\a.png"},
        {"c:\\WORK\\img\\a.png", "C:\\work\\plan.dxf", "img\\a.png"},
        {"C:\\maps\\site.png", "C:\\work\\plan.dxf", "C:\\maps\\site.png"},
        {"D:\\maps\\site.png", "C:\\work\\plan.dxf", "D:\\maps\\site.png"},
        {"\\\\server\\share\\site.png", "C:\\work\\plan.dxf", "\\\\server\\share\\site.png"},
        {"C:\\work\\a.png", std::nullopt, "C:\\work\\a.png"},
        {"C:\\work\\a.png", "", "C:\\work\\a.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        EXPECT_EQ(stored_path(c.image, c.drawing), c.stored);
    }
    EXPECT_EQ(drawing_dir("C:\\work\\plan.dxf"), "C:\\work");
    EXPECT_EQ(drawing_dir(""), std::nullopt);
}

TEST(StoredPath, OnThisSystemUsesBackslashesBelowTheFolder) {
    const auto dir = test::fresh_dir("stored");
    std::filesystem::create_directories(dir / "img" / "deep");
    const std::string drawing = (dir / "plan.dxf").string();
    EXPECT_EQ(stored_path((dir / "img" / "deep" / "a.png").string(), drawing), "img\\deep\\a.png");
    EXPECT_EQ(stored_path((dir.parent_path() / "a.png").string(), drawing), (dir.parent_path() / "a.png").string());
    // A link to the folder is the same place.
    std::filesystem::create_directory_symlink(dir, dir.string() + "_link");
    // The folder img exists but a.png does not, so the link must be resolved even for a path whose
    // last part is missing.
    EXPECT_EQ(stored_path(dir.string() + "_link/img/a.png", drawing), "img\\a.png");
    // The link lies beside the scratch folder, not in it, so it would be left behind when that
    // folder is deleted.
    std::filesystem::remove(dir.string() + "_link");
}

TEST(IsAbsoluteName, KnowsDrivesNetworkNamesAndRootedNames) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"C:\\maps\\a.png", true}, {"c:/maps/a.png", true}, {"\\\\srv\\s\\a.png", true}, {"//srv/s/a.png", true},
        {"/maps/a.png", true},     {"img\\a.png", false},   {"a.png", false},            {"C:a.png", false},
        {"", false},
    };
    // "C:a.png" counts as relative: without a slash after the colon it means the current folder of
    // that drive.
    for (const auto& [name, absolute] : cases) EXPECT_EQ(is_absolute_name(name), absolute) << name;
}

TEST(DisplayName, IsTheFileNameOrASayingForNone) {
    EXPECT_EQ(display_name("C:/maps/site.png"), "site.png");
    EXPECT_EQ(display_name("img\\a.png"), "a.png");
    EXPECT_EQ(display_name("  "), "(名前なし)");
    EXPECT_EQ(display_name(""), "(名前なし)");
    // A name ending in a separator has no file part, so it is shown whole.
    EXPECT_EQ(display_name("C:\\maps\\"), "C:\\maps\\");
}

TEST(ResolveImagePath, LooksInTheStoredPlaceThenBesideTheDrawing) {
    const auto dir = test::fresh_dir("lookup");
    std::filesystem::create_directories(dir / "img");
    // One byte is enough, because the lookup asks whether the file exists and does not read it as
    // a picture.
    test::write_bytes(dir / "img" / "a.png", "x");
    test::write_bytes(dir / "b.png", "x");
    const std::string folder = dir.string();
    // In the stored subfolder first.
    EXPECT_EQ(resolve_image_path("img\\a.png", folder), (dir / "img" / "a.png").string());
    // Not in the subfolder: the bare name in the drawing's folder.
    EXPECT_EQ(resolve_image_path("img\\b.png", folder), (dir / "b.png").string());
    // An absolute name whose folder is gone: beside the drawing.
    EXPECT_EQ(resolve_image_path("C:\\old\\maps\\b.png", folder), (dir / "b.png").string());
    EXPECT_EQ(resolve_image_path((dir / "img" / "a.png").string(), std::nullopt), (dir / "img" / "a.png").string());
    EXPECT_EQ(resolve_image_path("", folder), std::nullopt);
    EXPECT_EQ(resolve_image_path("gone.png", folder), std::nullopt);
    // A relative name without a folder is never looked up in the working folder.
    const auto cwd = std::filesystem::current_path();
    // b.png does exist in this folder, so a lookup in the working folder would find it and fail
    // the check. The setting belongs to the whole process and is put back below.
    std::filesystem::current_path(dir);
    EXPECT_EQ(resolve_image_path("b.png", std::nullopt), std::nullopt);
    std::filesystem::current_path(cwd);
}

TEST(BaseDir, FollowsWhatTheDrawingWasToldAndFallsBackToItsFileName) {
    auto doc = dxf::new_document(dxf::R2010);
    EXPECT_EQ(base_dir_of(doc.get()), std::nullopt);
    doc->set_filename("/srv/drawings/plan.dxf");
    EXPECT_EQ(base_dir_of(doc.get()), "/srv/drawings");
    // The path told to the drawing wins over the file name the document carries.
    set_drawing_path(doc.get(), "/home/u/site/plan.dxf");
    EXPECT_EQ(base_dir_of(doc.get()), "/home/u/site");
    // Told it is unsaved: no folder, even though the library still has a file name.
    set_drawing_path(doc.get(), std::nullopt);
    EXPECT_EQ(base_dir_of(doc.get()), std::nullopt);
    EXPECT_EQ(base_dir_of(nullptr), std::nullopt);
}

} // namespace
} // namespace pelmio
