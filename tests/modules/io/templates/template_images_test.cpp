// Image locations of templates: relative names become absolute against the
// folder they were meant from, and come back afterwards.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

#include "dxf/document/document.h"
#include "dxf/named/images.h"
#include "modules/io/files/file_steps.h"
#include "modules/io/templates/template_images.h"

namespace fs = std::filesystem;
namespace dxf = pelmio::dxf;
namespace tpl = pelmio::templates;
using pelmio::path_from_utf8;
using pelmio::utf8_from_path;

namespace {

struct Drawing {
    std::unique_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010);
    // Adds the definition and also an image in modelspace that uses it, since a definition no
    // image refers to is left alone by the code under test. The test for that case calls
    // add_image_def directly.
    dxf::ImageDefPtr place(const std::string& stored, const std::string& key) {
        dxf::ImageDefPtr def = dxf::add_image_def(*doc, stored, {40, 30}, key);
        dxf::add_image(doc->modelspace(), def, {0, 0, 0}, {40, 30});
        return def;
    }
};

// The content is no real picture; only the presence of a file at the path matters here.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "png";
}

} // namespace

TEST(TemplateImages, RelativeNamesBecomeAbsoluteAgainstTheBaseAndComeBack) {
    QTemporaryDir dir;
    const fs::path base = path_from_utf8(dir.path().toStdString());
    touch(base / "img" / "photo.png");
    touch(base / "logo.png");
    Drawing d;
    const dxf::ImageDefPtr below = d.place("img\\photo.png", "photo");
    // There is no folder "old" under the base, but logo.png lies in the base itself, so the lookup
    // falls back to the bare file name and gives base/logo.png.
    const dxf::ImageDefPtr moved = d.place("old\\logo.png", "logo");
    // No such file exists in either place. The name is still made absolute, with its folder kept:
    // base/plans/site.png.
    const dxf::ImageDefPtr missing = d.place("plans\\site.png", "site");
    const dxf::ImageDefPtr absolute = d.place("C:\\maps\\site.png", "map");
    const dxf::ImageDefPtr network = d.place("\\\\server\\share\\a.png", "net");
    const dxf::ImageDefPtr unused = dxf::add_image_def(*d.doc, "unused.png", {4, 3}, "unused");
    // A second image of the same definition is visited once.
    dxf::add_image(d.doc->modelspace(), below, {100, 0, 0}, {40, 30});

    const tpl::ImageNameChanges changes = tpl::absolutize_template_images(*d.doc, dir.path().toStdString());
    // The three are photo, logo and site. Absolute and network names, the unused definition and
    // the second image of photo add no entry.
    EXPECT_EQ(changes.size(), 3u);
    EXPECT_EQ(path_from_utf8(below->filename()), base / "img" / "photo.png");
    EXPECT_TRUE(fs::is_regular_file(path_from_utf8(below->filename())));
    EXPECT_EQ(path_from_utf8(moved->filename()), base / "logo.png");
    EXPECT_EQ(path_from_utf8(missing->filename()), base / "plans" / "site.png");
    EXPECT_EQ(absolute->filename(), "C:\\maps\\site.png");
    EXPECT_EQ(network->filename(), "\\\\server\\share\\a.png");
    EXPECT_EQ(unused->filename(), "unused.png");

    // Restoring gets no document, so the changes themselves must lead back to the definitions and
    // carry the stored names, backslashes included.
    tpl::restore_template_images(changes);
    EXPECT_EQ(below->filename(), "img\\photo.png");
    EXPECT_EQ(moved->filename(), "old\\logo.png");
    EXPECT_EQ(missing->filename(), "plans\\site.png");
}

TEST(TemplateImages, WithoutABaseNothingChanges) {
    Drawing d;
    const dxf::ImageDefPtr def = d.place("photo.png", "photo");
    // No value and an empty string both mean that there is no base, so the name stays relative.
    EXPECT_TRUE(tpl::absolutize_template_images(*d.doc, std::nullopt).empty());
    EXPECT_TRUE(tpl::absolutize_template_images(*d.doc, std::string()).empty());
    EXPECT_EQ(def->filename(), "photo.png");
}
