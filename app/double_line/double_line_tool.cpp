// The double-line tool ("2線・マルチライン"): points are clicked along a wall
// and the module builds its parallel lines, the same call for the ghost under
// the cursor and for the final shape so that the two always agree.
#include "app/double_line/double_line_tool.h"

#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <cmath>
#include <set>

#include "app/canvas/overlays.h"
#include "app/double_line/double_line_panel.h"
#include "core/base/log.h"
#include "core/base/settings.h"
#include "core/base/user_error.h"
#include "core/history/batch_command.h"
#include "core/commands/add_commands.h"
#include "core/commands/layer_commands.h"
#include "core/history/document_context.h"
#include "core/history/lock_gate.h"
#include "modules/state/line_styles/line_styles.h"

namespace pelmio {
namespace {

namespace wall = double_line;

/// Refusals shown again after leaving the tool stay this long.
constexpr int WALL_REFUSAL_AGAIN_MS = 8000;
/// Clicks this close to the last point are the same point.
constexpr double WALL_SAME_POINT = 1e-09;

QString wall_text(const std::string& text) { return QString::fromStdString(text); }

// Linetype names match without regard to case, so "Dashed" finds "DASHED". Comparing as QString
// folds letters outside ASCII too.
bool wall_same_name(const std::string& a, const std::string& b) {
    return wall_text(a).compare(wall_text(b), Qt::CaseInsensitive) == 0;
}

/// A short name of what kind of failure a command raised.
dxf::PointList wall_point_list(const wall::Line& line) {
    dxf::PointList list;
    list.reserve(line.size());
    for (const dxf::Vec2& p : line) list.push_back({p.x, p.y});
    return list;
}

} // namespace

// Each line starts with moveTo and so becomes its own subpath; nothing joins one parallel line to
// the next. Empty lines are skipped before front() is read. In a closed shape closeSubpath() draws
// the edge from the last point back to the first.
QPainterPath multiline_path(const wall::MultiLineResult& shape) {
    QPainterPath path;
    for (const wall::Line& line : shape.lines) {
        if (line.empty()) continue;
        path.moveTo(line.front().x, line.front().y);
        for (std::size_t i = 1; i < line.size(); ++i) path.lineTo(line[i].x, line[i].y);
        if (shape.closed) path.closeSubpath();
    }
    for (const wall::Cap& cap : shape.caps) {
        path.moveTo(cap.a.x, cap.a.y);
        path.lineTo(cap.b.x, cap.b.y);
    }
    return path;
}

// The QPointer turns null when the panel is destroyed elsewhere, for example with a parent widget,
// and deleting null does nothing, so the panel is not deleted twice.
DoubleLineTool::~DoubleLineTool() { delete panel_.data(); }

wall::DoubleLineSettings& DoubleLineTool::settings() {
    // The store is read once. From then on this copy is the one in use: panel_changed() edits it
    // in place and writes the values back to the store.
    if (!settings_) settings_ = wall::read_settings([](const QString& key) { return setting_value(key); });
    return *settings_;
}

QString DoubleLineTool::kind() { return wall_text(wall::kind_name(settings().count)); }

QString DoubleLineTool::hint() {
    return QStringLiteral("[マルチ線（%1）] 点を順にクリック → Enter・Esc・何も無い所で右クリックで確定 | "
                          "各点は数値入力可 (長さ / 長さ<角度 / dx,dy) | 最初の点をもう一度クリックで閉じる | "
                          "間隔・基準は設定の画面で (1 点目の前に数字を打つと間隔の欄へ) | 今: %2")
        .arg(kind(), wall_text(wall::setting_text(settings())));
}

void DoubleLineTool::show_status() {
    const std::size_t n = host_.tool_points().size();
    if (n == 0) {
        host_.show_status(hint(), 0);
        return;
    }
    // The two-argument arg() fills %3 and %4 in one pass, so a percent sign in either text is not
    // taken for a placeholder. The closing hint appears from 3 points on, the same limit that
    // press() uses.
    host_.show_status(QStringLiteral("[マルチ線（%1）] %2 点目 — 続けてクリック / 数値入力: 長さ<角度 / dx,dy%3 / "
                                     "Enter・何も無い所で右クリックで確定 / Esc はここまでの点で確定して終了 "
                                     "(入力欄が出ていれば1回目は欄を閉じる) | %4")
                          .arg(kind())
                          .arg(n)
                          .arg(n >= 3 ? QStringLiteral(" / 閉じる: 最初の点をクリック") : QString(),
                               wall_text(wall::setting_text(settings()))),
                      0);
}

void DoubleLineTool::say(const QString& text) {
    // The full text with the tool's name is kept for settle() to hand back; the panel gets only
    // the bare reason.
    last_refusal_ = QStringLiteral("[マルチ線（%1）] %2").arg(kind(), text);
    host_.show_status(last_refusal_, 0);
    if (panel_) panel_->set_notice(text);
}

QString DoubleLineTool::locked_text(const std::string& layer) const {
    return QStringLiteral("作図先のレイヤ「%1」はロックされているので描けません (ロックを外すか、作図先を別のレイヤにしてください)")
        .arg(wall_text(layer));
}

std::vector<dxf::Vec2> DoubleLineTool::placed() const {
    std::vector<dxf::Vec2> points;
    for (const dxf::Vec3& p : host_.tool_points()) points.push_back({p.x, p.y});
    return points;
}

// The floor keeps a small tolerance for rounding even if the pick radius is zero.
double DoubleLineTool::close_radius() { return std::max(host_.pick_radius(), 1e-09); }

// move() and finalize() both catch the DoubleLineError that can come out of here: the first falls
// back to a plain chain, the second refuses and keeps the points.
wall::MultiLineResult DoubleLineTool::build(const std::vector<dxf::Vec2>& path, bool closed) {
    const wall::DoubleLineSettings& s = settings();
    return wall::build_multiline(path, s.width, s.count, s.justify, closed, s.caps, wall::multiline_specs(s).spacings);
}

// The panel --------------------------------------------------------------------

DoubleLinePanel* DoubleLineTool::panel(bool create) {
    if (panel_ || !create) return panel_;
    // panel_ is set only after everything is filled and connected. A failure on the way leaves it
    // null, so callers must expect null, and the next panel(true) tries again.
    try {
        auto* built = new DoubleLinePanel(host_.dialog_parent());
        const wall::DoubleLineSettings& s = settings();
        built->set_values(s.width, wall_text(s.justify), s.caps);
        {
            // setValue() emits valueChanged; blocking it keeps the loading of the stored count
            // from passing for a change made by the user.
            const QSignalBlocker quiet(built->count_field());
            built->count_field()->setValue(s.count);
        }
        sync_panel(*built);
        // The panel is the context object of these connections, so they end with it. The lambdas
        // hold this tool, whose destructor deletes the panel, so none of them can run after the
        // tool is gone.
        QObject::connect(built, &DoubleLinePanel::changed, built, [this] { panel_changed(); });
        QObject::connect(built, &DoubleLinePanel::close_requested, built, [this] { close_shape(); });
        QObject::connect(built, &DoubleLinePanel::typed, built, [this] { back_to_canvas(true); });
        QObject::connect(built, &DoubleLinePanel::closed, built, [this] {
            // cancel() clears active_ before it hides the panel, so a closed signal raised by that
            // hiding does not start end() again.
            if (active_) end();
        });
        panel_ = built;
    } catch (const std::exception& e) {
        log_line("マルチ線", std::string("the settings panel could not be built: ") + e.what());
    }
    return panel_;
}

// The panel comes in as a parameter because panel() calls this while panel_ is still null.
void DoubleLineTool::sync_panel(DoubleLinePanel& shown) {
    std::vector<DoubleLinePanel::LinetypeRow> rows;
    if (DocumentContext* ctx = host_.document(); ctx && ctx->doc()) {
        try {
            for (const line_styles::Choice& choice : line_styles::choices(*ctx->doc(), true))
                if (!wall_same_name(choice.name, "BYBLOCK")) rows.emplace_back(wall_text(choice.name), wall_text(choice.label));
        } catch (const std::exception& e) {
            log_line("マルチ線", std::string("the drawing's linetypes could not be read: ") + e.what());
            // A list read halfway is dropped, so the panel gets either all the choices or none of
            // them from the drawing.
            rows.clear();
        }
    }
    shown.set_linetype_choices(rows);
    const wall::DoubleLineSettings& s = settings();
    const wall::LineSpecs specs = wall::multiline_specs(s);
    QStringList linetypes;
    // With one linetype for all lines the per-line list stays empty and s.linetype alone is passed
    // on.
    if (!s.uniform)
        for (const std::string& name : specs.linetypes) linetypes << wall_text(name);
    shown.set_line_specs(s.uniform, wall_text(s.linetype), linetypes, specs.spacings.value_or(std::vector<double>{}));
}

void DoubleLineTool::show_panel() {
    DoubleLinePanel* shown = panel(true);
    if (!shown) return;
    const wall::DoubleLineSettings& s = settings();
    shown->set_values(s.width, wall_text(s.justify), s.caps);
    {
        const QSignalBlocker quiet(shown->count_field());
        shown->count_field()->setValue(s.count);
    }
    // The linetype choices belong to the open drawing, which may have changed since the panel was
    // last shown, so they are read again each time.
    sync_panel(*shown);
    shown->set_notice({});
    shown->set_can_close(host_.tool_points().size() >= 3);
    if (!panel_positioned_) {
        // The first time at the canvas's top-right corner; afterwards where the user left it.
        host_.place_at_canvas_corner(*shown);
        panel_positioned_ = true;
    }
    shown->show();
    shown->raise();
}

void DoubleLineTool::panel_changed() {
    DoubleLinePanel* shown = panel_;
    if (!shown) return;
    wall::DoubleLineSettings& s = settings();
    const DoubleLinePanel::LineSpecs specs = shown->line_specs();
    // The count and the per-line values are taken and stored before the spacing is checked. A bad
    // spacing therefore still keeps them, while width, justification and caps stay at their last
    // good values.
    s.count = shown->count_field()->value();
    s.uniform = specs.uniform;
    s.linetype = specs.linetype.isEmpty() ? wall::BYLAYER : specs.linetype.toStdString();
    // While the uniform choice is on, the per-line lists are left alone, so the earlier linetypes
    // and spacings are still there when it is switched off.
    if (!specs.uniform) {
        s.linetypes.clear();
        for (const QString& name : specs.linetypes) s.linetypes.push_back(name.toStdString());
        s.spacings = specs.spacings;
    }
    for (const auto& [key, value] : wall::multiline_stored_values(s)) set_setting(key, value);

    const DoubleLinePanel::Values values = shown->values();
    // The finite test is needed besides the sign test: NaN <= 0.0 is false, so NaN would otherwise
    // get through and be stored.
    if (!std::isfinite(values.spacing) || values.spacing <= 0.0) {
        say(QStringLiteral("間隔は 0 より大きい数を入れてください"));
        return;
    }
    s.width = values.spacing;
    s.justify = wall::normalize_justify(std::string_view(values.justify.toStdString()));
    s.caps = values.caps;
    for (const auto& [key, value] : wall::width_stored_values(s)) set_setting(key, value);
    const DoubleLinePanel::Values now = shown->values();
    // The panel is written to only if it shows something other than the values now in force, such
    // as a justification that normalizing changed. Otherwise its fields are left alone while the
    // user works in them.
    if (now.spacing != s.width || now.justify != wall_text(s.justify) || now.caps != s.caps)
        shown->set_values(s.width, wall_text(s.justify), s.caps);
    // Settings are stored whether or not the tool is active; only the prompt and the ghost depend
    // on it.
    if (!active_) return;
    show_status();
    if (!host_.tool_points().empty() && cursor_) move(*cursor_);
}

void DoubleLineTool::back_to_canvas(bool show_hint) {
    host_.focus_canvas();
    if (show_hint && active_ && host_.tool_points().empty()) show_status();
}

// The tool's steps -------------------------------------------------------------

void DoubleLineTool::start() {
    active_ = true;
    last_refusal_.clear();
    // A pointer position from an earlier run must not be used by panel_changed() to redraw the
    // ghost.
    cursor_.reset();
    show_panel();
}

void DoubleLineTool::entered() { show_status(); }

void DoubleLineTool::cancel() {
    active_ = false;
    cursor_.reset();
    if (panel_) panel_->hide();
}

void DoubleLineTool::press(dxf::Vec2 at) {
    std::vector<dxf::Vec3>& points = host_.tool_points();
    DocumentContext* ctx = host_.document();
    // The lock is tested at the first point so that nobody clicks out a whole wall in vain.
    // finalize() tests it again, because the layer or its lock can change in between.
    if (points.empty()) {
        const std::string layer = host_.draw_layer();
        if (layer_is_locked(ctx ? ctx->doc().get() : nullptr, layer)) {
            say(locked_text(layer) + QStringLiteral(" | Esc: 終了"));
            return;
        }
    }
    // Closing is tested before the point is added, so the first point is not repeated at the end.
    // With (0,0), (4000,0) and (4000,3000) placed, a click within the radius of (0,0) closes the
    // triangle. With only the first two placed, the same click adds a third point instead.
    if (points.size() >= 3 && dxf::Vec2(points.front().x, points.front().y).distance(at) <= close_radius()) {
        finalize(true);
        return;
    }
    // A repeated point, as from a double click, would make a segment of no length, which has no
    // direction to lay parallel lines along.
    if (!points.empty() && dxf::Vec2(points.back().x, points.back().y).distance(at) <= WALL_SAME_POINT) {
        say(QStringLiteral("直前の点と同じ位置です — 次の点をクリック | Esc: 終了"));
        return;
    }
    points.push_back({at.x, at.y, 0.0});
    last_refusal_.clear();
    host_.set_ortho_anchor(at);
    if (panel_) {
        panel_->set_notice({});
        panel_->set_can_close(points.size() >= 3);
    }
    show_status();
    host_.prompt_number();
}

bool DoubleLineTool::move(dxf::Vec2 at) {
    // The position is kept even when there is nothing to draw, since panel_changed() replays it
    // after a settings change.
    cursor_ = at;
    ToolPreview* preview = host_.preview();
    if (!preview) return false;
    const std::vector<dxf::Vec2> points = placed();
    if (points.empty()) {
        preview->clear();
        return false;
    }
    // The limit and radius are those of press(), so the ghost shows a ring exactly where a click
    // would close it. The pointer is then left out of the path, because the ring returns to the
    // first point by itself.
    const bool closing = points.size() >= 3 && points.front().distance(at) <= close_radius();
    std::vector<dxf::Vec2> path = points;
    if (!closing) path.push_back(at);
    try {
        preview->show_path(multiline_path(build(path, closing)));
    } catch (const wall::DoubleLineError&) {  // boundary: a shape not yet drawable shows its plain chain
        preview->show_polyline(path);
    }
    return true;
}

bool DoubleLineTool::finish() {
    if (host_.tool_points().size() < 2) return false;
    // The result of finalize() is not passed on: true here means that there was a shape to finish,
    // even if it was refused and its points are still in place.
    finalize(false);
    return true;
}

// Everything that can be refused comes before the points are cleared, so each false return leaves
// them for another try. Without a document or with fewer than 2 points it returns false and says
// nothing.
bool DoubleLineTool::finalize(bool closed) {
    DocumentContext* ctx = host_.document();
    std::vector<dxf::Vec3>& points = host_.tool_points();
    if (!ctx || !ctx->doc() || points.size() < 2) return false;
    dxf::Document* doc = ctx->doc().get();
    const std::string layer = host_.draw_layer();
    if (layer_is_locked(doc, layer)) {
        say(locked_text(layer));
        return false;
    }
    wall::MultiLineResult shape;
    try {
        shape = build(placed(), closed);
    } catch (const wall::DoubleLineError& e) {  // boundary: the refusal is the status text
        say(QString::fromUtf8(e.what()));
        return false;
    }

    // Each line's linetype as the drawing spells it; unknown names draw by layer.
    const wall::DoubleLineSettings& s = settings();
    const std::vector<line_styles::Choice> choices = line_styles::choices(*doc, true);
    const dxf::Table* table = doc->find_table("LTYPE");
    std::vector<std::string> linetypes;
    std::set<std::string> missing;
    CommandList commands;
    std::set<std::string> ensured;
    // linetypes[i] belongs to shape.lines[i] in the loop further down, so every pass must push
    // exactly one name, also for a linetype that was not found.
    for (const std::string& wanted : wall::multiline_specs(s).linetypes) {
        const auto found = std::find_if(choices.begin(), choices.end(),
                                        [&](const line_styles::Choice& c) { return wall_same_name(c.name, wanted); });
        if (found == choices.end()) {
            missing.insert(wanted);
            linetypes.push_back(wall::BYLAYER);
            continue;
        }
        linetypes.push_back(found->name);
        const bool by_something = wall_same_name(found->name, "BYLAYER") || wall_same_name(found->name, "BYBLOCK");
        // Only a real linetype that the drawing's table lacks needs creating, and only once: two
        // lines both set to a missing DASHED give one command. These commands go into the batch
        // ahead of the polylines, so the linetype exists before an entity names it.
        if (!by_something && !(table && table->has(found->name)) && ensured.insert(found->name).second)
            commands.push_back(std::make_shared<EnsureLineTypeCommand>(doc, found->name));
    }

    for (std::size_t i = 0; i < shape.lines.size(); ++i) {
        RecipeKeywords keywords;
        keywords.dxfattribs["layer"] = layer;
        // An entity without a linetype attribute follows its layer, so BYLAYER is not written out.
        if (!wall_same_name(linetypes[i], "BYLAYER")) keywords.dxfattribs["linetype"] = linetypes[i];
        keywords.options["format"] = std::string("xy");
        // The ring is closed by the flag; the point list does not repeat its first point.
        if (shape.closed) keywords.options["close"] = std::int64_t{1};
        commands.push_back(std::make_shared<AddEntityDirectCommand>(doc, "add_lwpolyline",
                                                                    RecipeArgs{wall_point_list(shape.lines[i])}, keywords));
    }
    // A cap runs across the lines, so it takes a linetype only if they all share it. DASHED and
    // DASHED give a DASHED cap; DASHED and CENTER give one drawn by layer.
    const bool one_linetype = std::all_of(linetypes.begin(), linetypes.end(),
                                          [&](const std::string& t) { return t == linetypes.front(); });
    for (const wall::Cap& cap : shape.caps) {
        RecipeKeywords keywords;
        keywords.dxfattribs["layer"] = layer;
        if (one_linetype && !wall_same_name(linetypes.front(), "BYLAYER")) keywords.dxfattribs["linetype"] = linetypes.front();
        commands.push_back(std::make_shared<AddEntityDirectCommand>(
            doc, "add_line", RecipeArgs{dxf::Vec3(cap.a.x, cap.a.y, 0.0), dxf::Vec3(cap.b.x, cap.b.y, 0.0)},
            keywords));
    }

    const std::string name = wall::kind_name(s.count);
    // Linetypes, lines and caps go into one batch, so a single undo removes the whole shape.
    const auto batch = std::make_shared<AtomicBatchCommand>(std::move(commands), name);
    try {
        // The edit counts as done only when this very batch is on top of the history. Otherwise
        // the method returns without a text of its own, which is the case settle() recognizes by
        // an empty last_refusal_.
        if (!host_.run_edit(batch) || ctx->cmd_history.top() != batch) return false;
    } catch (const std::exception& e) {  // boundary: the batch has undone its own part
        say(QStringLiteral("図面に足せませんでした (%1: %2)").arg(QString::fromLatin1(error_kind_name(e)), QString::fromUtf8(e.what())));
        return false;
    }

    // The tool stays active with no points, ready for the first point of the next wall.
    points.clear();
    host_.set_ortho_anchor(std::nullopt);
    if (ToolPreview* preview = host_.preview()) preview->clear();
    last_refusal_.clear();
    if (panel_) {
        panel_->set_notice({});
        panel_->set_can_close(false);
    }
    const QString shape_name = (shape.closed ? QStringLiteral("閉じた ") : QString()) + wall_text(name);
    if (!missing.empty()) {
        QStringList names;
        for (const std::string& m : missing) names << wall_text(m);
        host_.show_status(QStringLiteral("[マルチ線] %1を描きました — この図面に無い線種 (%2) は「レイヤに従う」で描きました | "
                                         "Ctrl+Z: 戻す | Esc: 終了")
                              .arg(shape_name, names.join(QStringLiteral("・"))),
                          0);
    } else {
        host_.show_status(QStringLiteral("[マルチ線（%1）] %2を描きました (%3) — 続けて次の壁の 1 点目をクリック | "
                                         "交わる所は自動では整理しません。包絡処理 (ENV) で範囲を囲むと整理できます | "
                                         "Ctrl+Z: 戻す | Esc: 終了")
                              .arg(kind(), shape_name, wall_text(wall::setting_text(s, !shape.caps.empty()))),
                          0);
    }
    return true;
}

void DoubleLineTool::close_shape() {
    if (!active_) return;
    if (host_.tool_points().size() < 3) {
        say(QStringLiteral("閉じるには、壁の点を 3 点以上クリックしてください"));
        return;
    }
    finalize(true);
    // The button took the keyboard focus, so it goes back to the canvas. No hint is asked for, as
    // it would replace the message finalize() has just shown.
    back_to_canvas(false);
}

std::optional<QString> DoubleLineTool::settle() {
    if (host_.tool_points().size() < 2) return std::nullopt;
    // Cleared first, so that a text found after the failure comes from this attempt and not from
    // an earlier click.
    last_refusal_.clear();
    if (finalize(false)) return std::nullopt;
    // A refusal said its text; a refusal of the history's lock gate shows the gate's own notice.
    if (last_refusal_.isEmpty()) return std::nullopt;
    return last_refusal_;
}

void DoubleLineTool::end() {
    if (!active_) return;
    // The points are settled before the tool is switched, and a refusal is shown again after the
    // switch, so that status text from the switch does not cover it.
    const std::optional<QString> failed = settle();
    host_.set_tool(ToolMode::SELECT);
    if (failed) host_.show_status(*failed, WALL_REFUSAL_AGAIN_MS);
}

bool DoubleLineTool::type_width(const QString& text) {
    if (!active_ || !host_.tool_points().empty() || text.size() != 1) return false;
    const QChar c = text.front();
    // The second range holds the full-width digits 0 to 9, which Japanese input methods produce.
    const bool digit = (c >= u'0' && c <= u'9') || (c >= u'\uFF10' && c <= u'\uFF19');
    if (!digit && c != u'.' && c != u'(' && c != u'（') return false;
    DoubleLinePanel* shown = panel(true);
    if (!shown) return false;
    if (shown->isHidden()) show_panel();
    // The typed character is handed on to the field, so typing 120 on the canvas does not lose its
    // 1.
    shown->focus_width(text);
    host_.show_status(QStringLiteral("[マルチ線] 間隔 (壁の厚さ) を打って Enter — 式も打てます (例 1820/2) | 今: %1")
                          .arg(wall_text(wall::setting_text(settings()))),
                      0);
    return true;
}

} // namespace pelmio
