// The two-line tools' clicks, the steps they share, and the corner: two
// LINEs clicked on the sides they keep are extended or cut back to the
// crossing of their lines.
#include "app/modify/corner_tool.h"

#include <cmath>

#include "app/modify/offset_dialog.h"
#include "app/modify/transform_dialogs.h"
#include "app/support/status_bar.h"
#include "core/base/log.h"
#include "core/history/batch_command.h"
#include "core/commands/geometry_commands.h"
#include "core/history/document_context.h"
#include "modules/edit/corner_geom/corner_geom.h"

namespace pelmio {
namespace {

using dxf::Vec2;
using dxf::Vec3;

// The std::get throws when the attribute is not a Vec3, so callers make sure the entity is a LINE
// first.
Vec3 line_point(const EntityPtr& line, const char* name) { return std::get<Vec3>(line->get_or_default(name)); }

/// Alive, a LINE, and stored in the active drawing (not one left open in another tab).
bool line_of_drawing(const dxf::Document* doc, const EntityPtr& e) {
    // The null checks come first because the later tests dereference both pointers.
    if (!doc || !e || !e->is_alive() || e->dxftype() != "LINE") return false;
    try {
        // Handles are unique only within one drawing, so a line of another tab may share its
        // handle with an entity here. Comparing the stored pointer with `e` tells them apart.
        return doc->entitydb().get(e->handle()) == e;
    } catch (const std::exception& error) {
        log_line("コーナー", std::string("a line could not be looked up in the drawing: ") + error.what());
        return false;
    }
}

const QString CORNER_DONE = QStringLiteral("[コーナー] 接続しました — 続けて1本目の残す側をクリック | Ctrl+Z: 戻す");

} // namespace

std::optional<TwoLines> take_two_lines(HostDocument& documents, HostPicking& picking, HostPrompts& prompts, Vec2 at,
                                       std::optional<LinePick>& first, std::optional<Vec2>& first_click,
                                       const TwoLineTexts& texts) {
    DocumentContext* ctx = documents.document();
    if (!ctx) return std::nullopt;
    // Emptied before the pick, so even a click that hits nothing clears the old selection. A miss
    // or a wrong type leaves a held first line in place, and the user can simply click again.
    ctx->selected_entities.clear();
    picking.show_selection();
    const EntityPtr picked = picking.pick(at);
    if (!picked) {
        prompts.show_status(texts.missing, 0);
        return std::nullopt;
    }
    if (picked->dxftype() != "LINE") {
        prompts.show_status(texts.not_line, 3000);
        return std::nullopt;
    }
    if (!first) {
        first = LinePick{picked, line_point(picked, "start").xy(), line_point(picked, "end").xy(), 0, 0};
        first_click = at;
        prompts.show_status(texts.first_taken, 0);
        return std::nullopt;
    }
    // Copied out before the resets below, which would otherwise drop the held entity and its
    // click.
    TwoLines lines{first->entity, first_click.value_or(at), picked, at};
    first.reset();
    first_click.reset();
    // The first line is already forgotten here, so after clicking the same line twice the next
    // click starts a new pair.
    if (lines.a == lines.b) {
        prompts.show_status(texts.same, 3000);
        return std::nullopt;
    }
    return lines;
}

std::optional<double> ask_line_distance(HostPrompts& prompts, const QString& title) {
    OffsetDialog dialog(prompts.dialog_parent(), 100.0, false, false, title);
    if (prompts.exec_dialog(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.distance();
}

// Checks both lines, has corner_geom work out which end of each moves and where to, then runs the
// needed moves as one batch. An empty result means that nothing was shown from here.
QString apply_corner(HostDocument& documents, HostPrompts& prompts, const EntityPtr& a, Vec2 click_a,
                     const EntityPtr& b, Vec2 click_b) {
    DocumentContext* ctx = documents.document();
    const dxf::Document* doc = ctx ? ctx->doc().get() : nullptr;
    if (!doc || a == b) return {};
    // Shown, and handed back for the caller to tell whether the corner was made.
    const auto say = [&prompts](const QString& text, int ms) {
        prompts.show_status(text, ms);
        return text;
    };
    if (!line_of_drawing(doc, a) || !line_of_drawing(doc, b))
        return say(QStringLiteral("[コーナー] この図面の直線を 2 本選んでください"), 5000);
    std::pair<corner_geom::CornerEnd, corner_geom::CornerEnd> ends;
    try {
        // The clicks are 2D, so they are given a height of 0 to match the 3D line points.
        ends = corner_geom::corner_endpoints(line_point(a, "start"), line_point(a, "end"), Vec3{click_a.x, click_a.y, 0},
                                             line_point(b, "start"), line_point(b, "end"), Vec3{click_b.x, click_b.y, 0});
    } catch (const corner_geom::CornerError& e) {  // boundary: the refusal is the status text
        return say(QStringLiteral("[コーナー] ") + QString::fromUtf8(e.what()), 5000);
    }
    CommandList commands;
    for (const auto& [line, end] : {std::pair{a, ends.first}, std::pair{b, ends.second}}) {
        // The old point is read before anything runs, since the command needs it for undo.
        const Vec3 old = line_point(line, end.which.c_str());
        // An end already in place gets no command. With a crossing at (10,0), a line ending at
        // (10,0) has distance 0 and is skipped, while one ending at (10,2) has distance 2 and is
        // moved.
        if (old.distance(end.point) > 1e-9)
            commands.push_back(std::make_shared<SetLineEndpointCommand>(line, end.which, end.point, old));
    }
    // Returning here keeps an empty step out of the undo history.
    if (commands.empty()) return say(QStringLiteral("[コーナー] 既に交点で接続されています"), 4000);
    const auto batch = std::make_shared<AtomicBatchCommand>(std::move(commands), "コーナー接続");
    try {
        // A refusal of the locked-layer gate is told by the gate's own notice.
        if (!documents.run_edit(batch)) return {};
    } catch (const std::exception& e) {
        // Handled here because press() calls the corner outside its own try block.
        log_line("コーナー", std::string("the corner could not be made: ") + e.what());
        return say(QStringLiteral("[コーナー] ") + QString::fromUtf8(e.what()), 5000);
    }
    return say(CORNER_DONE, 0);
}

void TwoLineTool::start() {
    // The fillet's first line waits for its second across entries; the others start afresh.
    if (mode_ != ToolMode::FILLET) cancel();
}

// The line and its click are dropped together, so a later pair cannot combine a new line with an
// old click.
void TwoLineTool::cancel() {
    first_.reset();
    first_click_.reset();
}

// Each click goes through take_two_lines, which yields a pair only on the second valid one; the
// mode then decides which edit runs. The lines are forgotten by that time, so cancelling a
// distance dialog means picking both again.
void TwoLineTool::press(Vec2 at) {
    if (!host_.document()) return;
    if (mode_ == ToolMode::FILLET) {
        const TwoLineTexts texts{QStringLiteral("[角丸] 1本目の線をクリックしてください"),
                                 QStringLiteral("[角丸] 直線をクリックしてください (直線どうしに使えます)"),
                                 QStringLiteral("[角丸 1/2] 1本目選択 → 2本目の線をクリック"),
                                 QStringLiteral("[角丸] 同じ線です")};
        // The host serves as document, picking and prompt interface at once, hence the three equal
        // arguments.
        const std::optional<TwoLines> lines = take_two_lines(host_, host_, host_, at, first_, first_click_, texts);
        if (!lines) return;
        const std::optional<double> radius = ask_line_distance(host_, QStringLiteral("角丸 半径"));
        if (!radius) return;
        // Unlike the corner and the chamfer, apply_fillet takes no prompts and only returns its
        // text, so it is shown here.
        const QString said = apply_fillet(host_, lines->a, lines->click_a, lines->b, lines->click_b, *radius);
        if (!said.isEmpty()) host_.show_status(said, 3000);
        return;
    }
    const QString label = mode_ == ToolMode::CHAMFER ? QStringLiteral("面取り") : QStringLiteral("コーナー");
    const TwoLineTexts texts{QStringLiteral("[%1] 1本目の線をクリックしてください").arg(label),
                             QStringLiteral("[%1] 直線をクリックしてください (直線どうしに使えます)").arg(label),
                             QStringLiteral("[%1 1/2] 1本目選択 → 2本目の残す側をクリック").arg(label),
                             QStringLiteral("[%1] 同じ線です").arg(label)};
    const std::optional<TwoLines> lines = take_two_lines(host_, host_, host_, at, first_, first_click_, texts);
    if (!lines) return;
    if (mode_ == ToolMode::CORNER) {
        // The returned text is ignored because apply_corner has already shown it.
        apply_corner(host_, host_, lines->a, lines->click_a, lines->b, lines->click_b);
        return;
    }
    const std::optional<double> distance = ask_line_distance(host_, QStringLiteral("面取り距離"));
    if (!distance) return;
    // apply_chamfer throws for a distance that is not finite or not above 0, and lets exceptions
    // from the history pass through, so they are turned into a status text here.
    try {
        apply_chamfer(host_, host_, lines->a, lines->b, *distance);
    } catch (const std::exception& e) {
        log_line("面取り", std::string("the chamfer failed: ") + e.what());
        // Both arguments go in with one arg() call, so a percent sequence inside the error text is
        // not taken for a placeholder.
        host_.show_status(QStringLiteral("[%1] エラー: %2").arg(label, QString::fromUtf8(e.what())), 3000);
    }
}

} // namespace pelmio
