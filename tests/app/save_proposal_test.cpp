// The folder and name a save dialog proposes: beside the source file under
// its name, a layout or version joined with "_", unsafe characters replaced.
#include <gtest/gtest.h>

#include <QDir>
#include <QStandardPaths>

#include "app/support/save_proposal.h"
#include "core/history/document_context.h"

using pelmio::DocumentContext;
using pelmio::proposed_beside;
using pelmio::proposed_save_path;

TEST(SaveProposal, BesideTheSourceUnderItsName) {
    struct Case {
        const char* source;
        const char* extension;
        const char* part;
        const char* expected;
    };
    const Case cases[] = {
        {"/home/u/図面/room.dxf", ".pdf", "", "/home/u/図面/room.pdf"},
        {"/home/u/room.jww", ".dxf", "", "/home/u/room.dxf"},
        // only the last extension goes
        {"/home/u/room.v2.dxf", ".pdf", "Layout1", "/home/u/room.v2_Layout1.pdf"},
        // a layout name may hold what a file name cannot
        {"/home/u/room.dxf", ".pdf", "A3: 平面/詳細?", "/home/u/room_A3_ 平面_詳細_.pdf"},
        {"/home/u/noext", ".pdf", "", "/home/u/noext.pdf"},
        // the file's own name is kept as it is
        {"/home/u/a:b.pdf", ".dxf", "", "/home/u/a:b.dxf"},
        // a backup is named after the drawing it keeps, never as that drawing
        {"/home/u/平面図.dxf.bak", ".dxf", "", "/home/u/平面図_bak.dxf"},
        {"/home/u/平面図.DXF.2.BAK", ".pdf", "Model", "/home/u/平面図_bak2_Model.pdf"},
        {"/home/u/平面図.bak", ".dxf", "", "/home/u/平面図.dxf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(proposed_beside(QString::fromUtf8(c.source), QString::fromUtf8(c.extension), QString::fromUtf8(c.part)),
                  QString::fromUtf8(c.expected))
            << c.source << " " << c.part;
}

TEST(SaveProposal, ADrawingNeverSavedIsNamedByItsOriginElseItsTab) {
    DocumentContext recovered;
    recovered.set_autosave_origin(std::string("/home/u/図面/平面図.jww"));
    EXPECT_EQ(proposed_save_path(recovered, QStringLiteral(".pdf")), QStringLiteral("/home/u/図面/平面図.pdf"));

    DocumentContext untitled;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_EQ(proposed_save_path(untitled, QStringLiteral(".pdf")), QDir(documents).filePath(QStringLiteral("無題.pdf")));
    untitled.display_title = "walls/2F.pdf から";
    EXPECT_EQ(proposed_save_path(untitled, QStringLiteral(".dxf"), QStringLiteral("Model")),
              QDir(documents).filePath(QStringLiteral("walls_2F.pdf から_Model.dxf")));

    DocumentContext saved(nullptr, std::string("/home/u/room.dxf"));
    saved.set_autosave_origin(std::string("/elsewhere/old.dxf"));
    EXPECT_EQ(proposed_save_path(saved, QStringLiteral(".pdf")), QStringLiteral("/home/u/room.pdf"));
}
