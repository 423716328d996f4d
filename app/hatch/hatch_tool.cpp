/*
 * Turns canvas clicks into hatch fills. A click on a circle or a closed LWPOLYLINE fills that
 * figure, and any other click searches for the region around it; both paths end in apply(), which
 * weighs the pattern's line count and runs the command through the host. settings_ follows the
 * panel's signals and fills a newly built panel, but while a panel exists its fields are what a
 * fill reads. Where no panel can be had, a dialog asks instead, and its answer stays in explicit_
 * until the tool starts or ends or a setting changes.
 */
#include "app/hatch/hatch_tool.h"

#include <QObject>

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/hatch/hatch_settings_panel.h"
#include "core/base/log.h"
#include "core/commands/add_commands.h"
#include "core/history/document_context.h"
#include "core/history/lock_gate.h"
#include "modules/draw/hatch_fill/hatch_fill.h"

namespace pelmio {
namespace {

constexpr int DONE_MS = 3000;
constexpr int ERROR_MS = 5000;

/// A number as the hatch texts write it: six significant digits, no trailing zeros.
QString short_number(double v) { return QString::number(v, 'g', 6); }

/// A count with a comma every three digits.
QString count_text(long long n) {
    QString digits = QString::number(n);
    // Works from the right, so an insertion does not shift the places still to come: 1234567
    // becomes 1234,567 and then 1,234,567. The limit of 1 for negative numbers keeps a comma from
    // following the sign: -123456 gives -123,456.
    for (qsizetype i = digits.size() - 3; i > (n < 0 ? 1 : 0); i -= 3) digits.insert(i, QLatin1Char(','));
    return digits;
}

std::vector<dxf::Vec3> as_path(const hatch_boundary::BulgePath& path) {
    std::vector<dxf::Vec3> out;
    out.reserve(path.size());
    // The third coordinate carries the vertex's bulge, not a height; the command receives its
    // boundary and islands in this form.
    for (const auto& v : path) out.push_back({v.point.x, v.point.y, v.bulge});
    return out;
}

bool closed_target(const dxf::EntityPtr& entity) {
    // A null pick, an open polyline and any other type give false, which sends the click to the
    // enclosed search.
    return entity && (entity->dxftype() == "CIRCLE" || (entity->dxftype() == "LWPOLYLINE" && lwpolyline_closed(*entity)));
}

} // namespace

// The panel's connections capture this tool, so the panel must not outlive it.
HatchTool::~HatchTool() { delete panel_.data(); }

// The panel ---------------------------------------------------------------------

HatchSettingsPanel* HatchTool::panel(bool create) {
    // Returns the existing panel, or null when none exists and building is not wanted or not
    // possible; callers have to handle null.
    if (panel_ || !create || !host_.tool_windows_available()) return panel_;
    try {
        auto* built = new HatchSettingsPanel(host_.dialog_parent());
        built->set_values(QString::fromStdString(settings_.pattern), settings_.scale, settings_.angle);
        built->set_transparency(settings_.transparency);
        built->set_boundary_options(settings_.keep_islands, settings_.gap_tolerance);
        // The panel is the context object of these connections, so they end when it is destroyed.
        QObject::connect(built, &HatchSettingsPanel::changed, built,
                         [this](const QString& pattern, double scale, double angle) {
                             on_settings_changed(pattern, scale, angle);
                         });
        QObject::connect(built, &HatchSettingsPanel::transparency_changed, built,
                         [this](double fraction) { settings_.transparency = fraction; });
        QObject::connect(built, &HatchSettingsPanel::options_changed, built,
                         [this](bool keep, double gap) { on_options_changed(keep, gap); });
        QObject::connect(built, &HatchSettingsPanel::closed, built, [this] {
            // Closing the panel leaves the tool, but only while the tool is active.
            if (active_) host_.set_tool(ToolMode::SELECT);
        });
        // Stored only once filled and connected. If building throws, panel_ stays null and
        // current_params() falls back to the question.
        panel_ = built;
    } catch (const std::exception& e) {
        log_line("hatch", std::string("the settings panel could not be built: ") + e.what());
    }
    return panel_;
}

void HatchTool::show_panel() {
    HatchSettingsPanel* shown = panel(true);
    if (!shown) return;
    if (!panel_positioned_) {
        // The first time at the canvas's top-right corner; afterwards where the user left it.
        host_.place_at_canvas_corner(*shown);
        panel_positioned_ = true;
    }
    shown->show();
    shown->raise();
}

void HatchTool::hide_panel() {
    if (!panel_) return;
    // hide() does not emit `closed`, so this does not ask the host to change tools.
    panel_->hide();
    panel_->set_notice({});
}

void HatchTool::set_notice(const QString& text) {
    if (panel_) panel_->set_notice(text);
}

void HatchTool::say(const QString& text) {
    // The same text goes to the panel, where it stays until cleared, and to the status bar with
    // the tool's prefix.
    set_notice(text);
    host_.show_status(QStringLiteral("[ハッチ] %1 | Esc: 終了").arg(text));
}

void HatchTool::on_settings_changed(const QString& pattern, double scale, double angle) {
    settings_.pattern = pattern.toStdString();
    settings_.scale = scale;
    settings_.angle = angle;
    // A new choice in the panel overrides an earlier explicit answer, which current_params() would
    // otherwise prefer.
    explicit_.reset();
    set_notice({});
    // The panel's fields can change while another tool is in force; the status line is then left
    // alone.
    if (active_)
        host_.show_status(QStringLiteral("[ハッチ] %1 ×%2 %3° — 閉じた図形をクリック、または囲まれた範囲の内側をクリックで塗り"
                                         " | Esc: 終了")
                              .arg(pattern, short_number(scale), short_number(angle)));
}

void HatchTool::on_options_changed(bool keep_islands, double gap_tolerance) {
    settings_.keep_islands = keep_islands;
    settings_.gap_tolerance = std::max(0.0, gap_tolerance);
    explicit_.reset();
    set_notice({});
}

// Entering and leaving ------------------------------------------------------------

void HatchTool::start() {
    active_ = true;
    // Each entry into the tool starts without a held answer, so a window without a panel asks
    // again on the first fill.
    explicit_.reset();
    show_panel();
}

void HatchTool::cancel() {
    // Cleared before the panel is hidden, so that a `closed` signal from here on no longer
    // switches the tool.
    active_ = false;
    explicit_.reset();
    hide_panel();
}

// The settings of the next fill ---------------------------------------------------

std::optional<HatchParams> HatchTool::current_params() {
    // A held answer wins, then the panel's fields, then the question. Returning it here is what
    // keeps the question from coming up at every click.
    if (explicit_) return explicit_;
    // This may build the panel, but does not show it.
    if (HatchSettingsPanel* shown = panel(true)) {
        const HatchSettingsPanel::Values values = shown->values();
        return HatchParams{values.pattern.toStdString(), values.scale, values.angle};
    }
    // No panel can be shown: the short question stands in for it.
    const std::optional<HatchParams> answer =
        host_.ask_hatch_params(HatchParams{settings_.pattern, settings_.scale, 0.0});
    // Nothing is stored for a cancelled question; both callers then switch to the select tool.
    if (!answer) return std::nullopt;
    // Pattern and scale become the starting point of the next question. settings_.angle keeps its
    // value although this fill uses 0.
    settings_.pattern = answer->pattern;
    settings_.scale = answer->scale;
    explicit_ = HatchParams{answer->pattern, answer->scale, 0.0};
    return explicit_;
}

// The panel's value is a whole percent of at most 90; the stored fraction is used only when there
// is no panel.
double HatchTool::current_transparency() { return panel_ ? panel_->transparency() : settings_.transparency; }

std::pair<bool, double> HatchTool::boundary_options() {
    if (panel_) {
        const HatchSettingsPanel::BoundaryOptions options = panel_->boundary_options();
        return {options.keep_islands, std::max(0.0, options.gap_tolerance)};
    }
    return {settings_.keep_islands, std::max(0.0, settings_.gap_tolerance)};
}

// Clicks -------------------------------------------------------------------------------

void HatchTool::press(dxf::Vec2 at) {
    DocumentContext* ctx = host_.document();
    if (!ctx) return;
    const dxf::EntityPtr picked = host_.pick(at);
    // The selection is dropped on every click with a document, whether or not a fill follows.
    ctx->selected_entities.clear();
    host_.show_selection();
    if (!closed_target(picked)) {
        fill_enclosed(at);
        return;
    }
    const std::optional<HatchParams> params = current_params();
    if (!params) {
        host_.set_tool(ToolMode::SELECT);
        return;
    }
    std::vector<dxf::Vec3> boundary;
    try {
        // Reading the figure may throw; the click then ends with a message and the tool stays in
        // force.
        boundary = hatch_boundary_of(picked);
    } catch (const std::exception& e) {
        log_line("hatch", std::string("the boundary could not be read: ") + e.what());
        host_.show_status(QStringLiteral("ハッチエラー: ") + QString::fromUtf8(e.what()), ERROR_MS);
        return;
    }
    const std::string layer = layer_name_of(picked);
    // A clicked figure passes no islands, so the island option has no effect on this path. The
    // fill goes on the figure's own layer, or "0" when that is empty, whereas an enclosed region
    // uses the host's drawing layer.
    apply(boundary, {}, layer.empty() ? std::string("0") : layer, *params,
          QStringLiteral("適用完了 — 続けて図形をクリック"));
}

// Returns true only when a fill was really added; each refusal, failure or cancelled question
// gives false.
bool HatchTool::fill_enclosed(dxf::Vec2 at) {
    if (!host_.document()) return false;
    const std::optional<HatchParams> params = current_params();
    if (!params) {
        host_.set_tool(ToolMode::SELECT);
        return false;
    }
    const auto [keep_islands, gap] = boundary_options();
    // A snapped click lies on a line and cannot point inside a region: search from the pointer.
    const dxf::Vec2 from = host_.region_search_point(at);
    hatch_boundary::BoundaryResult found;
    try {
        found = host_.find_hatch_boundary(from, keep_islands, gap);
    } catch (const std::exception& e) {
        log_line("hatch", std::string("the enclosed search failed: ") + e.what());
        host_.show_status(QStringLiteral("ハッチエラー: ") + QString::fromUtf8(e.what()), ERROR_MS);
        return false;
    }
    // Added to the refusal and to the success text alike, since blocks read only in part can
    // affect either result.
    const QString skipped = found.skipped_block_entities > 0
                                ? QStringLiteral("（ブロックの中の図形が多いので、一部は読んでいません）")
                                : QString();
    if (!found.ok) {
        QString text = QString::fromStdString(found.message);
        // The advice to raise the gap tolerance is given only while it is 0; with a tolerance
        // already set, the plain message stands.
        if ((found.reason == "not_found" || found.reason == "limited") && gap <= 0.0)
            text += QStringLiteral("。設定パネルの「すき間の許容」を上げると、離れた端をつないで探します");
        else if (found.reason == "error" && !found.detail.empty())
            text += QStringLiteral(" (%1)").arg(QString::fromStdString(found.detail));
        say(text + skipped);
        return false;
    }
    std::vector<std::vector<dxf::Vec3>> islands;
    for (const auto& island : found.islands) islands.push_back(as_path(island));
    QString done = QStringLiteral("囲まれた範囲を塗りました");
    if (!islands.empty()) done += QStringLiteral(" (内側の島 %1 つを塗り残し)").arg(islands.size());
    done += skipped + QStringLiteral(" — 続けてクリック");
    return apply(as_path(found.outer), islands, host_.draw_layer(), *params, done);
}

bool HatchTool::apply(const std::vector<dxf::Vec3>& boundary, const std::vector<std::vector<dxf::Vec3>>& islands,
                      const std::string& layer, const HatchParams& params, const QString& done) {
    DocumentContext* ctx = host_.document();
    if (!ctx || !ctx->doc()) return false;
    const dxf::Document& doc = *ctx->doc();
    // The estimate comes before the command is made, because a small scale on a large figure can
    // produce a huge number of lines. Up to HATCH_LIGHT_SEGMENTS the fill goes ahead unasked,
    // above it the user decides, and above HATCH_MAX_SEGMENTS it is refused outright.
    const long long count = estimate_hatch_segments(doc, params.pattern, params.scale, params.angle, boundary);
    const QString scale = short_number(params.scale);
    if (count > HATCH_LIGHT_SEGMENTS) {
        const QString suggested =
            short_number(suggest_hatch_scale(doc, params.pattern, params.scale, params.angle, boundary));
        if (count > HATCH_MAX_SEGMENTS) {
            say(QStringLiteral("スケール ×%1 はこの図形には細かすぎます (模様の線が約 %2 本)。"
                               "塗りませんでした — スケールを ×%3 以上にしてください")
                    .arg(scale, count_text(count), suggested));
            return false;
        }
        // Rounded to whole seconds but at least 1: an estimate of 0.4 would round to 0 and read as
        // no wait.
        const long long seconds =
            std::max(1LL, std::llround(static_cast<double>(count) * HATCH_SECONDS_PER_SEGMENT));
        const QString question = QStringLiteral("スケール ×%1 では、模様の線が約 %2 本になります。\n"
                                                "描き終わるまで %3 秒ほど止まり、その後の描き直しも重くなります。\n"
                                                "(スケールを ×%4 以上にすると軽くなります)\n\n"
                                                "このまま塗りますか?")
                                     .arg(scale, count_text(count), QString::number(seconds), suggested);
        // Declining is not an error: the status line repeats the suggested scale and the tool
        // stays ready for the next click.
        if (!host_.ask_yes_no(QStringLiteral("ハッチ"), question)) {
            host_.show_status(
                QStringLiteral("[ハッチ] 塗りませんでした — スケールを ×%1 以上にすると軽くなります | Esc: 終了")
                    .arg(suggested));
            return false;
        }
    }
    // The fill is going ahead, so the reason of an earlier refusal must not stay in the panel.
    set_notice({});
    // The transparency is read here and not from `params`, which carries only pattern, scale and
    // angle.
    const auto command = std::make_shared<AddHatchCommand>(ctx->doc().get(), boundary, params.pattern, params.scale,
                                                           layer, params.angle, islands, current_transparency());
    // A refusal of the locked-layer gate shows the history's own notice; a
    // failing command shows its reason after the hatch error prefix.
    if (!host_.run_command(command, QStringLiteral("ハッチエラー: "))) return false;
    // Shown only after the command succeeded, so it does not cover the message of a refusal.
    host_.show_status(QStringLiteral("ハッチ(%1 ×%2) %3 / 設定はパネルで変更 / Esc: 終了")
                          .arg(QString::fromStdString(params.pattern), scale, done),
                      DONE_MS);
    return true;
}

void add_hatch_tool(ToolRegistry& tools, ToolHost& host) {
    // The registry takes ownership of the tool, while the tool works through `host`, which
    // therefore has to outlive it.
    tools.add(ToolMode::HATCH, std::make_unique<HatchTool>(host));
}

} // namespace pelmio
