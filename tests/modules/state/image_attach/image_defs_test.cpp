/*
 * Checks how pictures are placed in a drawing as image entities that refer to shared definitions,
 * and how the file name stored in a definition follows the drawing's folder. The fixture puts one
 * picture below the folder of a drawing that has been told its path, so names start out relative.
 * From there the tests place, undo, redo, move, restore and copy images, and read the results back
 * from the definitions. The raster frame setting is tested on its own without the fixture.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "core/history/command_history.h"
#include "core/commands/add_commands.h"
#include "core/history/document_context.h"
#include "dxf/document/writer.h"
#include "modules/state/image_attach/display_cache.h"
#include "modules/state/image_attach/image_attach.h"
#include "tests/modules/state/image_attach/image_fixtures.h"

namespace pelmio {
namespace {

class ImageDefs : public ::testing::Test {
protected:
    // The img folder must exist before the picture is written, since cv::imwrite creates no
    // folders. The plan.dxf named here is not written; its path just tells the document which
    // folder it belongs to.
    void SetUp() override {
        install_image_attach();
        dir = test::fresh_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir / "img");
        photo = test::write_image(dir / "img" / "photo.png", test::ramp(40, 30, 4, true)).string();
        doc = dxf::new_document(dxf::R2010);
        set_drawing_path(doc.get(), (dir / "plan.dxf").string());
    }
    // The hook is set through a static call and would outlast the fixture, so it is cleared for
    // the tests that follow.
    void TearDown() override { DocumentContext::set_drawing_path_hook(nullptr); }

    // Keys come in the order in which the document lists its definitions, and the comparison with
    // {"photo", "photo_1"} depends on that order.
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const auto& [key, def] : dxf::image_defs(*doc)) out.push_back(key);
        return out;
    }

    // Its destructor deletes the folder and the pictures in it, after TearDown has run.
    test::ScratchDir dir;
    std::string photo;
    std::unique_ptr<dxf::Document> doc;
};

TEST_F(ImageDefs, PlacementsOfOneFileShareADefinitionAndAnotherSizeGetsItsOwnKey) {
    const PlacedImage first = add_image(doc.get(), photo, {0, 0}, 40);
    const PlacedImage second = add_image(doc.get(), photo, {50, 0}, 20);
    EXPECT_TRUE(first.created);
    EXPECT_FALSE(second.created);
    EXPECT_EQ(first.def, second.def);
    EXPECT_EQ(first.def->filename(), "img\\photo.png");
    EXPECT_EQ(first.def->image_size(), (dxf::Vec2{40, 30}));
    EXPECT_EQ(first.image->get_int(dxf::AttrKey("flags").in(first.image->schema()), 0),
              FLAG_SHOW_IMAGE | FLAG_SHOW_WHEN_NOT_ALIGNED | FLAG_USE_TRANSPARENCY);
    EXPECT_TRUE(dxf::raster_variables(*doc).has_value());

    // Same name, another picture: a new definition under the stem and "_1".
    test::write_image(dir / "img" / "photo.png", test::ramp(80, 30, 3));
    // The existing definition records 40 × 30 while the file now reads 80 × 30. The same path is
    // therefore not enough for sharing; the size has to match too.
    const PlacedImage third = add_image(doc.get(), photo, {0, 50}, 40);
    EXPECT_TRUE(third.created);
    EXPECT_EQ(keys(), (std::vector<std::string>{"photo", "photo_1"}));
    // Counts placed images, not definitions: three placements stand on two definitions.
    EXPECT_EQ(count_images(doc.get()), 3u);
}

TEST_F(ImageDefs, AnR12DrawingRefusesWithTheSentenceToShow) {
    auto old = dxf::new_document(dxf::R12);
    try {
        add_image(old.get(), photo, {0, 0}, 10);
        ADD_FAILURE();
    } catch (const ImageAttachError& e) {
        // Making one side a std::string compares the text; two char pointers would be compared by
        // address.
        EXPECT_EQ(e.what(), std::string(MESSAGE_OLD_VERSION));
    }
    EXPECT_EQ(copy_images(doc.get(), old.get()), 0u);
}

TEST_F(ImageDefs, UndoingAPlacementRemovesANewDefinitionAndKeepsAShared) {
    CommandHistory history;
    // The test keeps its own pointer to the command, so that it can ask for the entity again after
    // the history has undone and redone it.
    auto first = std::make_shared<AddImageCommand>(doc.get(), photo, std::array<double, 2>{0, 0}, 40.0);
    history.execute(first);
    ASSERT_TRUE(first->entity);
    auto second = std::make_shared<AddImageCommand>(doc.get(), photo, std::array<double, 2>{50, 0}, 40.0);
    history.execute(second);
    EXPECT_EQ(keys().size(), 1u);
    // Takes back the second placement, which had only borrowed the definition, so the key stays.
    // The next undo takes back the one that created it, and the key goes with it.
    history.undo();
    EXPECT_EQ(keys().size(), 1u) << "the first image still uses it";
    history.undo();
    EXPECT_TRUE(keys().empty());
    EXPECT_EQ(doc->modelspace().size(), 0u);
    history.redo();
    EXPECT_EQ(keys().size(), 1u);
    EXPECT_EQ(stored_name_of(*first->entity), "img\\photo.png");
}

TEST_F(ImageDefs, ARedoAfterASaveElsewhereStoresTheNameForTheNewFolder) {
    CommandHistory history;
    auto cmd = std::make_shared<AddImageCommand>(doc.get(), photo, std::array<double, 2>{0, 0}, 40.0);
    history.execute(cmd);
    history.undo();
    const auto other = test::fresh_dir("redo_elsewhere");
    // The drawing changes folder while the command is undone. The redo must therefore work out the
    // name afresh instead of replaying "img\photo.png"; the picture is not below the new folder,
    // so its full path is stored.
    rebase_image_paths(*doc, (other / "copy.dxf").string());
    history.redo();
    EXPECT_EQ(stored_name_of(*cmd->entity), photo);
}

TEST_F(ImageDefs, SavingAnUnsavedDrawingBesideItsImagesMakesTheirNamesRelative) {
    set_drawing_path(doc.get(), std::nullopt);
    const PlacedImage placed = add_image(doc.get(), photo, {0, 0}, 40);
    EXPECT_EQ(placed.def->filename(), photo);
    const NameChanges changes = rebase_image_paths(*doc, (dir / "plan.dxf").string());
    // Each change pairs a definition with the name it had before, which is what
    // restore_image_paths needs to go back.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].second, photo);
    EXPECT_EQ(placed.def->filename(), "img\\photo.png");
    EXPECT_EQ(base_dir_of(doc.get()), dir.string());
    // A second run for the same folder finds the names already right and reports no change.
    EXPECT_TRUE(rebase_image_paths(*doc, (dir / "plan.dxf").string()).empty());

    // Saved one folder up the name stays relative; restored it is back as it was.
    const NameChanges up = rebase_image_paths(*doc, (dir.parent_path() / "up.dxf").string());
    EXPECT_EQ(placed.def->filename(), dir.filename().string() + "\\img\\photo.png");
    // Given the document and its former path, the restore brings back the base folder as well as
    // the names.
    restore_image_paths(up, doc.get(), (dir / "plan.dxf").string());
    EXPECT_EQ(placed.def->filename(), "img\\photo.png");
    EXPECT_EQ(base_dir_of(doc.get()), dir.string());
}

TEST_F(ImageDefs, MissingImagesAreListedOncePerImage) {
    const PlacedImage a = add_image(doc.get(), photo, {0, 0}, 40);
    add_image(doc.get(), photo, {50, 0}, 40);
    EXPECT_TRUE(missing_images(doc.get()).empty());
    std::filesystem::remove(photo);
    // Both images use one definition, yet the file is listed twice, because the list goes by
    // placed image.
    EXPECT_EQ(missing_images(doc.get()), (std::vector<std::string>{"photo.png", "photo.png"}));
    // The definition outlives this removal because the second image still refers to it.
    remove_image(*doc, a.image, true);
    EXPECT_EQ(missing_images(doc.get()).size(), 1u);
    EXPECT_EQ(keys().size(), 1u);
}

TEST_F(ImageDefs, AbsolutizeMakesRelativeNamesFoundFromTheBase) {
    const PlacedImage placed = add_image(doc.get(), photo, {0, 0}, 40);
    const ImageInfo info = read_image_info(photo);
    std::string later = "later\\x.png";
    ImageInfo elsewhere = info;
    elsewhere.path = (dir / "later" / "x.png").string();
    // No file x.png exists, so its header cannot be read. The info borrowed from the photo, with
    // the path replaced, lets the image be placed all the same.
    const PlacedImage pending = add_image(doc.get(), elsewhere.path, {0, 0}, 40, "0", std::nullopt, nullptr, elsewhere);
    EXPECT_EQ(pending.def->filename(), later);
    const NameChanges changes = absolutize_image_paths(*doc);
    EXPECT_EQ(placed.def->filename(), photo);
    EXPECT_EQ(pending.def->filename(), (dir / "later" / "x.png").string());
    EXPECT_EQ(changes.size(), 2u);
    // Called without a document, this puts back just the names.
    restore_image_paths(changes);
    EXPECT_EQ(pending.def->filename(), later);
}

TEST_F(ImageDefs, CopiesIntoAnotherVersionKeepPlacementAndAreReadBack) {
    const PlacedImage placed = add_image(doc.get(), photo, {3, 4}, 40, "photos");
    // A value set by hand shows that the copy carries the attribute over and does not fall back to
    // a default.
    placed.image->set("fade", std::int64_t{30});
    auto copy = dxf::new_document(dxf::R2000);
    const auto out_dir = test::fresh_dir("copy_out");
    const std::string target = (out_dir / "copy.dxf").string();
    ASSERT_EQ(copy_images(doc.get(), copy.get(), (dir / "plan.dxf").string(), target), 1u);
    const std::vector<dxf::EntityPtr> copied = iter_images(copy.get());
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(stored_name_of(*copied[0]), photo) << "the copy lives in another folder";
    EXPECT_EQ(copied[0]->get("insert"), placed.image->get("insert"));
    EXPECT_EQ(copied[0]->get("fade"), placed.image->get("fade"));
    EXPECT_TRUE(copy->layers().has("photos"));

    // An independent reader opens the written file and sees the image and its definition.
    dxf::saveas(*copy, target);
    const std::string script = "import sys, ezdxf\n"
                               "d = ezdxf.readfile(sys.argv[1])\n"
                               "im = d.modelspace().query('IMAGE')\n"
                               "assert len(im) == 1, len(im)\n"
                               "assert im[0].image_def.dxf.filename == sys.argv[2], im[0].image_def.dxf.filename\n";
    test::write_bytes(out_dir / "check.py", script);
    // The checks inside this process have run by now; what is skipped is the reading by a separate
    // program.
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no independent reader";
    const std::string command = "/usr/bin/python3 -c 'import ezdxf' 2>/dev/null && /usr/bin/python3 " +
                                (out_dir / "check.py").string() + " " + target + " " + photo;
    // A failed assert in the script ends Python with a non-zero status, which arrives here as a
    // non-zero result.
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(FrameIsShown, FollowsTheRasterVariables) {
    auto doc = dxf::new_document(dxf::R2010);
    EXPECT_FALSE(frame_is_shown(doc.get()));
    // The first of the three values decides: with it at 1 the frame shows, with it at 0 it does
    // not, although the other two stay at 1. A drawing without raster variables and a null
    // document both count as not shown.
    dxf::set_raster_variables(*doc, dxf::RasterVariables{1, 1, 1});
    EXPECT_TRUE(frame_is_shown(doc.get()));
    dxf::set_raster_variables(*doc, dxf::RasterVariables{0, 1, 1});
    EXPECT_FALSE(frame_is_shown(doc.get()));
    EXPECT_FALSE(frame_is_shown(nullptr));
}

} // namespace
} // namespace pelmio
