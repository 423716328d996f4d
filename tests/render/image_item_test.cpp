/*
 * Checks how raster images become pixmap items in a Qt scene, from single arrays up to whole
 * drawings. The first tests feed small generated arrays straight to the item functions and look at
 * stacking, orientation, sharing and graying. The later ones use a fixture that writes two PNG
 * files, attaches both to a drawing and deletes one, so that a render meets a found and a missing
 * image. The large-drawing test depends on order: emit, assemble, then an update after each edit
 * to the document.
 */
#include <gtest/gtest.h>

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QImage>
#include <QTemporaryDir>

#include <filesystem>

#include <opencv2/imgcodecs.hpp>

#include "modules/state/image_attach/image_attach.h"
#include "render/frontend.h"
#include "render/heavy_scene/heavy_scene.h"
#include "render/image_item.h"
#include "render/qt_backend.h"

using namespace pelmio;

namespace {

/// Rows × cols RGBA pixels: the top row red, the rest blue, alpha as given.
dxf::ImageData pixels(int rows, int cols, std::uint8_t alpha = 255, std::optional<std::string> key = std::nullopt) {
    // The vector starts zeroed, so green is never written and stays 0. Pixels lie row by row with
    // four bytes each: row 2, column 1 of a 3 × 2 array starts at byte (2 × 2 + 1) × 4 = 20.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::size_t(rows) * cols * 4);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            std::uint8_t* p = bytes->data() + (std::size_t(r) * cols + c) * 4;
            p[0] = r == 0 ? 255 : 0;
            p[2] = r == 0 ? 0 : 255;
            p[3] = alpha;
        }
    dxf::ImageData data;
    data.pixels = bytes;
    data.rows = rows;
    data.cols = cols;
    data.key = std::move(key);
    return data;
}

TEST(ZForHandle, StacksImagesByHandleBelowAllLineWork) {
    // A handle is read as a hexadecimal number and mapped into the band from -2.0 to -1.5. FF is
    // only 255, so it lands a hair above the floor; text that is not hexadecimal and an absent
    // handle give the floor itself.
    EXPECT_GT(z_for_handle("FF"), -2.0);
    EXPECT_LT(z_for_handle("FF"), -1.9999);
    EXPECT_EQ(z_for_handle("not hex"), -2.0);
    EXPECT_EQ(z_for_handle(std::nullopt), -2.0);
    EXPECT_EQ(z_for_handle("10000000000"), -1.5); // 2^40
    // Too large for 64 bits, yet it stays at the top of the band instead of wrapping to a low
    // value.
    EXPECT_EQ(z_for_handle("FFFFFFFFFFFFFFFFFFFFFF"), -1.5);
    // A difference of one in the handle must survive in the double, or neighbouring images would
    // lose their order.
    EXPECT_LT(z_for_handle("1A0"), z_for_handle("1A1"));
}

TEST(PixmapFromArray, TurnsThePictureOverAndRefusesOtherArrays) {
    const dxf::ImageData data = pixels(3, 2);
    // The function takes rows before columns while QImage::pixel takes x before y, so (0, 2) below
    // is the first column of the last of three rows.
    const QImage image = pixmap_from_array(*data.pixels, 3, 2).toImage();
    EXPECT_FALSE(image.hasAlphaChannel()) << "opaque pixels use the faster opaque format";
    EXPECT_EQ(QColor(image.pixel(0, 2)), QColor(255, 0, 0)) << "the array's top row is the pixmap's last";
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(0, 0, 255));
    EXPECT_TRUE(pixmap_from_array(*pixels(2, 2, 128).pixels, 2, 2).hasAlphaChannel());
    // Three bytes a pixel make 18 bytes where 3 × 2 RGBA pixels need 24, so the length gives the
    // wrong array away.
    const std::vector<std::uint8_t> rgb(3 * 2 * 3, 0);
    try {
        pixmap_from_array(rgb, 3, 2);
        // Reached only when nothing was thrown.
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "RGBA の配列ではありません");
    }
}

TEST(MakeImageItem, SharesThePixmapOfAKeyAndMarksTheItem) {
    dxf::ImageData data = pixels(4, 6, 255, "test-key-share");
    data.transform = dxf::Matrix44::translate(10, 20, 0);
    std::unique_ptr<QGraphicsPixmapItem> a(make_image_item(data, "2A"));
    std::unique_ptr<QGraphicsPixmapItem> b(make_image_item(data, "2B"));
    // Two pixmaps have equal cache keys only when they refer to the same contents, so this shows
    // that the second item reuses the first one's pixmap.
    EXPECT_EQ(a->pixmap().cacheKey(), b->pixmap().cacheKey());
    EXPECT_TRUE(is_image_item(a.get()));
    EXPECT_EQ(a->data(IMAGE_KEY_ROLE).toString(), "test-key-share");
    EXPECT_LT(a->zValue(), b->zValue());
    // Pixmap corner (0, 0) is the array's bottom-left pixel corner: column
    // -0.5, row 3.5 in array pixels, moved by the data's transformation.
    EXPECT_EQ(a->transform().map(QPointF(0, 0)), QPointF(9.5, 23.5));
    dxf::ImageData unkeyed = pixels(4, 6);
    std::unique_ptr<QGraphicsPixmapItem> c(make_image_item(unkeyed));
    // An image without a key leaves the role unset, and data() then returns an invalid QVariant.
    EXPECT_FALSE(c->data(IMAGE_KEY_ROLE).isValid());
}

TEST(ToGrayscale, TurnsEachImageOnceAndKeepsTransparency) {
    QGraphicsScene scene;
    // The scene takes ownership of its items, so no smart pointers are needed here.
    scene.addItem(make_image_item(pixels(2, 2, 255, "grey-a")));
    scene.addItem(make_image_item(pixels(2, 2, 100)));
    // A shape that is no image: it must be neither counted nor converted.
    scene.addRect(0, 0, 1, 1);
    EXPECT_EQ(image_items(&scene).size(), 2);
    EXPECT_EQ(to_grayscale(&scene), 2);
    EXPECT_EQ(to_grayscale(&scene), 0);
    for (QGraphicsItem* item : image_items(&scene)) {
        const QImage image = static_cast<QGraphicsPixmapItem*>(item)->pixmap().toImage();
        const QColor c = image.pixelColor(0, 0);
        EXPECT_EQ(c.red(), c.green());
        EXPECT_EQ(c.green(), c.blue());
        EXPECT_TRUE(item->data(IMAGE_MONO_ROLE).toBool());
    }
    for (QGraphicsItem* item : image_items(&scene)) {
        const int alpha = static_cast<QGraphicsPixmapItem*>(item)->pixmap().toImage().pixelColor(0, 0).alpha();
        // The key tells the two pictures apart: the keyed one was opaque, the other had alpha 100.
        EXPECT_EQ(alpha, item->data(IMAGE_KEY_ROLE).isValid() ? 255 : 100);
    }
}

/// A drawing with one image whose file exists and one whose file is gone.
struct TwoImages {
    // Removed with everything in it when the drawing goes, also after a failure.
    QTemporaryDir scratch;
    // Members are initialised in the order of their declaration, so scratch must stay above this
    // one, which reads its path.
    std::filesystem::path dir = scratch.path().toStdString();
    std::unique_ptr<dxf::Document> doc = dxf::new_document(dxf::R2010);
    PlacedImage found, missing;
    TwoImages() {
        // OpenCV takes rows before columns and colours as blue, green, red: this is 40 wide, 30
        // high and green.
        cv::imwrite((dir / "here.png").string(), cv::Mat(30, 40, CV_8UC3, cv::Scalar(0, 200, 0)));
        cv::imwrite((dir / "gone.png").string(), cv::Mat(30, 40, CV_8UC3, cv::Scalar(0, 0, 200)));
        set_drawing_path(doc.get(), (dir / "plan.dxf").string());
        found = add_image(doc.get(), (dir / "here.png").string(), {0, 0}, 40);
        missing = add_image(doc.get(), (dir / "gone.png").string(), {100, 0}, 40);
        // Removed only after both images are attached, so the drawing keeps a reference to a file
        // that is gone by the time it is rendered.
        std::filesystem::remove(dir / "gone.png");
    }
    // Finds what an entity produced by the handle stored on each item; one entity can give several
    // items.
    QList<QGraphicsItem*> items_of(const QGraphicsScene& scene, const dxf::EntityPtr& e) const {
        QList<QGraphicsItem*> out;
        for (QGraphicsItem* item : scene.items())
            if (item->data(ITEM_HANDLE_KEY).toString() == QString::fromStdString(e->handle())) out.append(item);
        return out;
    }
};

TEST(ImageRender, AFoundImageShowsItsPixelsAndAMissingOneItsFrameAndName) {
    TwoImages d;
    const std::unique_ptr<QGraphicsScene> scene = render_to_scene(*d.doc, "#FFFFFF");
    const QList<QGraphicsItem*> shown = d.items_of(*scene, d.found.image);
    ASSERT_EQ(shown.size(), 1) << "pixels only: the drawing asks for no frames";
    EXPECT_TRUE(is_image_item(shown[0]));
    // 40 pixels placed 40 units wide make one unit per pixel, so the height follows as 30.
    EXPECT_EQ(shown[0]->sceneBoundingRect().toRect(), QRect(0, 0, 40, 30));

    const QList<QGraphicsItem*> gone = d.items_of(*scene, d.missing.image);
    ASSERT_GE(gone.size(), 2) << "frame and note";
    QRectF frame, note;
    // The widest item is taken as the frame and the rest is united into the note. When a wider
    // item turns up, the former candidate moves to the note; the first time that is a null
    // rectangle, which leaves the union as it was.
    for (QGraphicsItem* item : gone) {
        EXPECT_FALSE(is_image_item(item));
        const QRectF r = item->sceneBoundingRect();
        if (r.width() > frame.width()) {
            note |= frame;
            frame = r;
        } else {
            note |= r;
        }
    }
    EXPECT_NEAR(frame.width(), 40, 1e-6);
    EXPECT_NEAR(note.center().x(), frame.center().x(), 2.0);
    EXPECT_NEAR(note.center().y(), frame.center().y(), 3.0);
    // With a frame of 40 units the name has to be between 24 and 30.4 units wide.
    EXPECT_GT(note.width(), 0.6 * 40);
    EXPECT_LE(note.width(), 0.76 * 40);

    // Switched off: the frame alone.
    d.found.image->set("flags", std::int64_t{0});
    const std::unique_ptr<QGraphicsScene> off = render_to_scene(*d.doc, "#FFFFFF");
    const QList<QGraphicsItem*> frame_only = d.items_of(*off, d.found.image);
    ASSERT_EQ(frame_only.size(), 1);
    EXPECT_FALSE(is_image_item(frame_only[0]));
}

TEST(ImageRender, FramesFollowTheDrawingsRasterVariables) {
    TwoImages d;
    dxf::set_raster_variables(*d.doc, dxf::RasterVariables{1, 1, 1});
    const std::unique_ptr<QGraphicsScene> scene = render_to_scene(*d.doc, "#FFFFFF");
    EXPECT_EQ(d.items_of(*scene, d.found.image).size(), 2) << "pixels and frame";
}

TEST(HeavyImages, TheLargeDrawingSceneFlushesImagesOnTheWindowThread) {
    TwoImages d;
    HeavyScene heavy(*d.doc, render_config("#FFFFFF"));
    // Emission only gathers what is to be drawn. Pixmaps belong to the GUI thread in Qt, so the
    // image items come into being in assemble().
    heavy.emit_all();
    EXPECT_TRUE(image_items(&heavy.scene()).isEmpty()) << "emission makes no item";
    heavy.assemble();
    // Only the found image has an entry; the missing one adds none.
    ASSERT_EQ(heavy.extra_items().size(), 1u);
    QGraphicsItem* item = heavy.extra_items().at(d.found.image.get()).front();
    EXPECT_TRUE(is_image_item(item));
    EXPECT_LT(item->zValue(), -1.5 + 1e-9);
    EXPECT_TRUE(heavy.items_by_layer().at("0").count(item));

    heavy.set_paint_disabled(true);
    EXPECT_TRUE(item->flags() & QGraphicsItem::ItemHasNoContents);

    d.found.image->set("insert", dxf::Vec3{500, 0, 0});
    heavy.update_entities({d.found.image});
    // The scene is asked again because the update may replace the item; the pointer taken earlier
    // must not be used from here on.
    const QList<QGraphicsItem*> now = image_items(&heavy.scene());
    ASSERT_EQ(now.size(), 1);
    EXPECT_NEAR(now[0]->sceneBoundingRect().left(), 500, 1e-6);
    EXPECT_TRUE(now[0]->flags() & QGraphicsItem::ItemHasNoContents) << "new items follow the switch";

    d.doc->modelspace().delete_entity(d.found.image);
    // The fixture still holds the entity after it has left the model space, so it can be named to
    // the update, which then drops its item and its entry.
    heavy.update_entities({d.found.image});
    EXPECT_TRUE(image_items(&heavy.scene()).isEmpty());
    EXPECT_TRUE(heavy.extra_items().empty());
}

} // namespace
