#pragma once
// Helpers of the document-flow window tests: a plain scene builder that
// draws one small square per entity with its layer tag, box answers, and
// generated drawings.
#include <QFile>
#include <QGraphicsRectItem>
#include <QMessageBox>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/scene/scene_request.h"
#include "app/guide/guide_controller.h"
#include "app/documents/open_controller.h"
#include "app/window/main_window.h"
#include "app/window/scene_controller.h"
#include "core/commands/entity_commands.h"
#include "dxf/entities/factories.h"
#include "tests/test_paths.h"
#include "tests/support/fake_dialog_host.h"

namespace docs_test {

/// The corpus's folder of DXF drawings, with the closing slash.
inline const QString CORPUS_DXF = QString::fromUtf8(PELMIO_CORPUS_DIR) + QStringLiteral("/dxf/");

/// A main window whose recent-files list lives in `dir`, not in the user's.
inline std::unique_ptr<pelmio::MainWindow> window_in(const QTemporaryDir& dir) {
    qputenv("PELMIO_RECENT_FILE", dir.filePath("recent.json").toUtf8());
    auto w = std::make_unique<pelmio::MainWindow>();
    qunsetenv("PELMIO_RECENT_FILE");
    return w;
}

/// A window at screenshot size, shown and exposed, with a new drawing and
/// without first-time guide boxes; null when the window never got exposed.
inline std::unique_ptr<pelmio::MainWindow> screenshot_window_in(const QTemporaryDir& dir) {
    std::unique_ptr<pelmio::MainWindow> w = window_in(dir);
    w->guide().set_show_tool_guides(false);
    w->resize(1400, 900);
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get())) return nullptr;
    w->new_document();
    return w;
}

/// Draws each entity of the layout as a square in storage order; honours the
/// shown layers and the hidden handles like the real renderer.
inline pelmio::SceneBuilder square_builder() {
    return [](const pelmio::dxf::Document& doc, const pelmio::SceneRequest& request) {
        auto scene = std::make_unique<QGraphicsScene>();
        pelmio::dxf::LayoutPtr layout = doc.layouts().find(request.layout);
        if (!layout) layout = doc.layouts().modelspace();
        int i = 0;
        for (const pelmio::dxf::EntityPtr& e : layout->space()) {
            ++i;
            if (!e || request.hidden_handles->count(e->handle())) continue;
            const std::string layer(e->layer());
            if (request.shown && !request.shown->contains(layer)) continue;
            auto* item = scene->addRect(i * 10.0, 0, 8, 8);
            item->setData(pelmio::ITEM_LAYER_ROLE, QString::fromStdString(layer));
            item->setData(0, QString::fromStdString(e->handle()));
        }
        return scene;
    };
}

/// Records every box and answers with a fixed button.
struct Boxes {
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    struct Seen {
        QString title, text;
        QMessageBox::StandardButtons buttons;
    };
    std::vector<Seen> seen;
    pelmio::MessageBoxHook hook() {
        return [this](QMessageBox::Icon, const QString& title, const QString& text, QMessageBox::StandardButtons b) {
            seen.push_back({title, text, b});
            return answer;
        };
    }
};

/// Writes an R12-style DXF with `lines` LINE entities on layer "0".
inline void write_lines_dxf(const QString& path, long long lines) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("0\nSECTION\n2\nENTITIES\n");
    QByteArray chunk;
    for (long long i = 0; i < lines; ++i) {
        chunk += "0\nLINE\n8\n0\n10\n" + QByteArray::number(i) + "\n20\n0\n11\n" + QByteArray::number(i) +
                 "\n21\n1\n";
        if (chunk.size() > (1 << 20)) {
            f.write(chunk);
            chunk.clear();
        }
    }
    f.write(chunk);
    f.write("0\nENDSEC\n0\nEOF\n");
}

/// A hidden main window with its own recent-files list, the square scene
/// builder and recorded message boxes.
struct SquareWindow {
    QTemporaryDir dir;
    Boxes boxes;
    std::unique_ptr<pelmio::MainWindow> w;
    SquareWindow() {
        w = window_in(dir);
        w->scene().scene_builder = square_builder();
        pelmio::fake_dialogs(*w).box = boxes.hook();
    }
    pelmio::MainWindow* operator->() const { return w.get(); }
    /// Adds a line to the active drawing and marks it changed.
    void change() {
        pelmio::dxf::add_line(w->document()->modelspace(), {0, 0, 0}, {10, 5, 0});
        w->context()->mark_unsaved();
        w->update_undo_redo_state();
    }
};

/// Lines i = 0 … count − 1 from (i, 0) to (i, 1), opened in the window.
inline void open_lines(SquareWindow& win, long long count) {
    const QString path = win.dir.filePath("lines.dxf");
    write_lines_dxf(path, count);
    win->opening().open_path_sync(path);
    ASSERT_TRUE(win->document());
}

/// Deletes `e` by a command and refreshes the window, as an edit would.
inline void delete_by_command(pelmio::MainWindow& w, const pelmio::dxf::EntityPtr& e) {
    pelmio::DocumentContext* ctx = w.context();
    ctx->cmd_history.execute(std::make_shared<pelmio::DeleteEntityCommand>(ctx->doc().get(), e));
    w.scene().refresh();
}

} // namespace docs_test
