// The leader tool: the leader carries the arrow size of the dimension
// settings, its tail and text go to the side of the text point.
#include "app/annotate/leader_tool.h"

#include <QInputDialog>

#include "app/modify/base_point_steps.h"
#include "core/base/log.h"
#include "core/history/batch_command.h"
#include "core/commands/add_commands.h"
#include "core/history/document_context.h"
#include "core/history/edit_transaction.h"
#include "core/text/text_codes.h"
#include "dxf/dimensions/dim_override.h"

namespace pelmio {
namespace {

using dxf::Vec2;
using dxf::Vec3;

/// A LEADER from its recipe that then takes the dimension overrides it
/// carries as its own extended data; redo writes them again.
class AddLeaderCommand : public AddEntityDirectCommand {
public:
    AddLeaderCommand(dxf::Document* doc, dxf::PointList vertices, RecipeKeywords keywords,
                     dxf::DimOverrideMap override_values)
        : AddEntityDirectCommand(doc, "add_leader", RecipeArgs{std::move(vertices)}, std::move(keywords)),
          override_values(std::move(override_values)) {}
    void execute() override {
        // The base creates the entity that the override below is bound to, so it has to run first.
        AddEntityDirectCommand::execute();
        EditTransaction edit("leader");
        // Registered once the leader exists, so there is something to take back: if setting or
        // committing an override throws, the transaction is left uncommitted and the base's undo
        // removes the leader.
        edit.on_rollback("the leader whose overrides failed", [this] { AddEntityDirectCommand::undo(); });
        dxf::DimStyleOverride ovr(entity);
        for (const auto& [name, value] : override_values) ovr.set(name, value);
        ovr.commit();
        edit.commit();
    }

    // Kept for the life of the command and only read by execute, since a redo runs execute again
    // and needs the same values.
    dxf::DimOverrideMap override_values;
};

} // namespace

std::optional<QString> LeaderTool::ask_text() {
    std::optional<QString> answer;
    if (text_hook) {
        answer = text_hook();
    } else {
        bool ok = false;
        const QString text = QInputDialog::getText(host_.dialog_parent(), QStringLiteral("引出線"),
                                                   QStringLiteral("注記テキスト:"), QLineEdit::Normal, QString(), &ok);
        if (ok) answer = text;
    }
    // Cancelling and a blank text end the same way, with nothing, and press then draws no leader.
    if (!answer) return std::nullopt;
    const QString trimmed = answer->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

void LeaderTool::press(Vec2 at) {
    DocumentContext* ctx = host_.document();
    if (!ctx || !ctx->doc()) return;
    std::vector<Vec3>& points = host_.tool_points();
    if (points.empty()) {
        points.push_back({at.x, at.y, 0.0});
        host_.set_ortho_anchor(at);
        host_.show_status(QStringLiteral("[引出線] (2/2) 文字を置く位置をクリック"), 0);
        return;
    }
    // The tip is copied out before the tool state is cleared, because it is read from the tool's
    // own points.
    const Vec2 tip = points.front().xy();
    // Cleared before the text box opens, so the tool is back at its first step whether the text is
    // given, cancelled or fails to be placed.
    clear_tool_state(host_, host_);
    if (const std::optional<QString> text = ask_text()) add_leader(tip, at, *text);
}

void LeaderTool::add_leader(Vec2 tip, Vec2 at, const QString& text) {
    try {
        DocumentContext* ctx = host_.document();
        if (!ctx || !ctx->doc()) return;
        const AnnotationStyle s = host_.annotation_style();
        const double h = s.text_height;
        // Written as "not left of", so a text point straight above or below the tip counts as
        // right.
        const bool right = !(at.x < tip.x);
        // The tail runs on level from the text point, away from the tip. With a text height of
        // 2.5, a tip at x 0 and a text point at x 10, it ends at x 13.
        const double tail = right ? at.x + 1.2 * h : at.x - 1.2 * h;
        // Characters, not bytes: a text of average width ends near the tail.
        const auto characters = static_cast<double>(text.toUcs4().size());
        // Continuing that case, the text starts at 13.75. To the left, with the text point at x
        // -10, the tail ends at -13 and a text of 4 characters starts at -13.75 - 9 = -22.75, so
        // that it ends near the tail.
        const double text_x = right ? tail + 0.3 * h : (tail - 0.3 * h) - h * 0.9 * characters;
        RecipeKeywords leader_keywords;
        leader_keywords.dxfattribs["dimstyle"] = s.dim_style;
        leader_keywords.dxfattribs["layer"] = s.layer;
        RecipeKeywords text_keywords;
        text_keywords.dxfattribs["layer"] = s.layer;
        text_keywords.dxfattribs["height"] = h;
        // The text is inserted 0.4 of its height below the tail, 1 unit for a height of 2.5, which
        // puts the tail near the middle of the letters.
        text_keywords.dxfattribs["insert"] = Vec3{text_x, at.y - 0.4 * h, 0.0};
        CommandList commands{
            std::make_shared<AddLeaderCommand>(ctx->doc().get(),
                                               dxf::PointList{{tip.x, tip.y, 0.0}, {at.x, at.y, 0.0}, {tail, at.y, 0.0}},
                                               leader_keywords, dxf::DimOverrideMap{{"dimasz", s.arrow_size}}),
            std::make_shared<AddEntityDirectCommand>(ctx->doc().get(), "add_text",
                                                     RecipeArgs{text_from_plain(text.toStdString())}, text_keywords)};
        if (host_.run_command(std::make_shared<BatchCommand>(std::move(commands), "Leader"),
                              QStringLiteral("引出線エラー: ")))
            host_.show_status(QStringLiteral("引出線 作成完了 — 続けて矢印点をクリック"), 3000);
    } catch (const std::exception& e) {
        // The exception's own wording goes to the log only; the status bar shows a fixed message.
        log_line("leader", std::string("a leader could not be made: ") + e.what());
        host_.show_status(QStringLiteral("引出線エラー: 引出線を作図できませんでした。"), 5000);
    }
}

void add_leader_tool(ToolRegistry& tools, ToolHost& host) {
    tools.add(ToolMode::LEADER, std::make_unique<LeaderTool>(host));
}

} // namespace pelmio
