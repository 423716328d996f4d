/*
 * Turns two points, or one point and a typed number, into an image entity in the drawing. The
 * pending image is the whole state: none means a click asks for a new start, one without
 * lower_left waits for the corner, one with it waits for the width. press and typed both end in
 * commit, which runs the edit, empties the state and goes back to selecting; move only draws the
 * outline. A failed commit keeps pending, so the user can try another width.
 */
#include "app/images/image_place_tool.h"

#include <QFileInfo>

#include <exception>

#include "app/canvas/overlays.h"
#include "app/support/number_fields.h"
#include "core/base/log.h"
#include "core/base/number_format.h"
#include "core/commands/add_commands.h"
#include "core/history/document_context.h"
#include "modules/state/image_attach/image_attach.h"
#include "app/support/qt_text.h"

namespace pelmio {
namespace {


} // namespace

void ImagePlaceTool::press(dxf::Vec2 at) {
    if (!pending) {
        if (restart) restart();
        return;
    }
    ImagePending& p = *pending;
    if (!p.lower_left) {
        p.lower_left = at;
        host_.tool_points().assign(1, dxf::Vec3{at.x, at.y, 0.0});
        host_.set_ortho_anchor(at);
        host_.show_status(QStringLiteral("[画像の貼り付け] 左下 (%1, %2) → (2)もう 1 点をクリックして幅を決める (縦横の比は保つ) | "
                                         "数値入力: 幅 (mm) → Enter | Esc: 1回目で入力欄を閉じ、もう1回で中止")
                              .arg(QString::number(at.x, 'f', 1), QString::number(at.y, 'f', 1)));
        // The number box is asked for only now, because typed refuses text until the corner is
        // set.
        host_.prompt_number();
        return;
    }
    const auto [pw, ph] = p.info.display_size();
    const std::optional<double> width = width_from_points(*p.lower_left, at, pw, ph);
    // Without a width the corner stays, so the next click is a fresh attempt at the second point.
    if (!width) {
        host_.show_status(QStringLiteral(
            "[画像の貼り付け] 置く位置と同じ点です。離れた点をクリックするか、幅を数値 (mm) で入れてください"));
        return;
    }
    commit(*width);
}

bool ImagePlaceTool::move(dxf::Vec2 at) {
    ToolPreview* preview = host_.preview();
    if (!pending || !pending->lower_left || !preview) return false;
    try {
        const auto [pw, ph] = pending->info.display_size();
        const dxf::Vec2 corner = *pending->lower_left;
        const std::optional<double> width = width_from_points(corner, at, pw, ph);
        if (!width) return false;
        const auto [w, h] = size_for_width(pw, ph, *width);
        // The height follows the displayed proportions: a picture of 800×600 pixels at width 1000
        // is outlined 750 high.
        preview->show_rect(corner.x, corner.y, corner.x + w, corner.y + h);
        return true;
    } catch (const std::exception& e) {
        log_line("image", std::string("preview: ") + e.what());
        return false;
    }
}

bool ImagePlaceTool::typed(const QString& text, bool& done) {
    done = false;
    if (!pending || !pending->lower_left) return false;
    QString rest = text.trimmed();
    // One leading @, plain or full-width, is dropped, so "@1000" gives 1000. "100,50" and "100<45"
    // are point entries, not widths, and go back to the caller.
    if (rest.startsWith(QLatin1Char('@')) || rest.startsWith(QChar(0xFF20))) rest = rest.mid(1).trimmed();
    if (rest.isEmpty() || rest.contains(QLatin1Char(',')) || rest.contains(QLatin1Char('<'))) return false;
    double width = 0.0;
    try {
        width = finite_num(rest);
    } catch (const std::exception&) {
        host_.show_status(QStringLiteral("[画像の貼り付け] 幅は数値 (mm) で入れてください (例: 1000)"), 3000);
        // Taken but not done: the text was meant for this tool, and the box stays open for a
        // correction.
        return true;
    }
    if (width <= 0) {
        host_.show_status(QStringLiteral("[画像の貼り付け] 幅は 0 より大きい数で入れてください (例: 1000)"), 3000);
        return true;
    }
    // Set before commit, so the box closes whether or not the image gets placed.
    done = true;
    commit(width);
    return true;
}

bool ImagePlaceTool::commit(double width) {
    DocumentContext* ctx = host_.document();
    if (!ctx || !pending || !pending->lower_left) return false;
    // A copy, because pending is reset below while the path is still needed for the final message.
    const ImagePending p = *pending;
    const auto [pw, ph] = p.info.display_size();
    std::shared_ptr<AddImageCommand> command;
    try {
        const auto [w, h] = size_for_width(pw, ph, width);
        command = std::make_shared<AddImageCommand>(ctx->doc().get(), p.path,
                                                    std::array<double, 2>{p.lower_left->x, p.lower_left->y}, width,
                                                    host_.draw_layer(), nullptr, p.info);
        if (!host_.run_edit(command)) return false;
        if (!command->entity) throw UserError("画像を図面に入れられませんでした");
        const std::string stored = stored_name_of(*command->entity);
        const QString where = is_absolute_name(stored) ? QStringLiteral("絶対パス") : QStringLiteral("図面のフォルダからの相対パス");
        // Emptied before set_tool, so the switch finds no image waiting; the message follows the
        // switch, so that it is the one left showing.
        pending.reset();
        host_.tool_points().clear();
        host_.set_ortho_anchor(std::nullopt);
        if (ToolPreview* preview = host_.preview()) preview->clear();
        host_.refresh();
        host_.set_tool(ToolMode::SELECT);
        host_.show_status(QStringLiteral("画像を貼り付けました: %1 (幅 %2 × 高さ %3 mm) — 図面には画像ファイルの場所 (%4) が入ります。画像ファイルは消さずに残してください")
                              .arg(QFileInfo(QString::fromStdString(p.path)).fileName(),
                                   one_decimal_with_thousands(w), one_decimal_with_thousands(h), where),
                          10000);
        return true;
    } catch (const std::exception& e) {
        host_.show_status(QStringLiteral("画像を貼り付けられませんでした: ") + QString::fromUtf8(e.what()), 8000);
        return false;
    }
}

} // namespace pelmio
