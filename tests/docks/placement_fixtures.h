#pragma once
// What the window tests of placing blocks and pictures share: answering the
// block browser and a photograph turned by its EXIF orientation.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QStringList>
#include <QTreeWidget>

#include <filesystem>
#include <string>

#include "app/symbols/block_browser_dialog.h"
#include "tests/modules/state/image_attach/image_fixtures.h"

namespace symbols_test {

/// The names the browser lists, in its order; the row named `choose`, if
/// any, is made current.
inline QStringList list_and_choose(pelmio::BlockBrowserDialog& browser, const std::string& choose) {
    QStringList listed;
    for (int i = 0; i < browser.tree()->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = browser.tree()->topLevelItem(i);
        listed << row->text(0);
        if (row->text(0).toStdString() == choose) browser.tree()->setCurrentItem(row);
    }
    return listed;
}

/// A `w` × `h` JPEG encoded by the toolkit (the program's own decoders are
/// loaded only when they are needed) whose EXIF block says `orientation`.
inline bool write_oriented_jpeg(const std::filesystem::path& path, int w, int h, int orientation) {
    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "JPG")) return false;
    pelmio::test::write_bytes(path, pelmio::test::with_exif_orientation(jpeg.toStdString(), orientation));
    return true;
}

} // namespace symbols_test
