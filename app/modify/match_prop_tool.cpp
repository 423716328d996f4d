/*
 * Runs the two-stage tool: while no source is held a click reads one, and after that clicks and
 * rectangles become targets handed to apply. apply filters the targets, gathers their commands
 * through MatchStep and runs them as a single edit, then reports the counts on the status line.
 * The source record and the chosen options live in the tool, and the panel, created lazily, only
 * mirrors them. Refusals and failures leave the source in place, so the user can go on clicking.
 */
#include "app/modify/match_prop_tool.h"

#include <QWidget>

#include <functional>
#include <limits>
#include <map>
#include <string>

#include "core/history/document_context.h"
#include "app/modify/match_prop_panel.h"
#include "app/support/qt_text.h"
#include "app/tools/measure_tools.h"
#include "core/base/log.h"
#include "core/history/batch_command.h"
#include "core/dims/match_dim_style.h"
#include "core/history/entity_refs.h"
#include "core/history/lock_gate.h"
#include "dxf/model/type_ids.h"
#include "modules/geom/pick_geom/extents.h"

namespace pelmio {
namespace {

const QString END = QStringLiteral(" | Esc: 終了");

// The source label has two lines and the status message wants one, so the break becomes a slash.
QString line_of(const std::string& label) {
    return QString::fromStdString(label).replace(QLatin1Char('\n'), QStringLiteral(" / "));
}

// The dimension whose drawn lines or texts lie nearest to `at`, within `threshold`.
EntityPtr nearest_dimension(HostDocument& documents, HostPicking& picking, HostCanvas& canvas, dxf::Vec2 at,
                            double threshold) {
    DocumentContext* ctx = documents.document();
    if (!ctx || !ctx->doc()) return nullptr;
    const std::function<bool(const EntityPtr&)> selectable = picking.selectable_test();
    EntityPtr best;
    // Starting at the threshold with a strict comparison makes it the limit too: a dimension
    // exactly that far away is not taken, and of two equally near the first one seen wins.
    double best_distance = threshold;
    const auto consider = [&](const EntityPtr& e) {
        if (!e || e->type_id() != dxf::type_ids::DIMENSION || e->in_paperspace()) return;
        // Asked before the distance, because measuring has to break the dimension into its drawn
        // parts.
        if (!selectable(e)) return;
        const double d = dimension_distance(*e, at);
        if (d < best_distance) {
            best_distance = d;
            best = e;
        }
    };
    // The index narrows tens of thousands of dimensions to the few whose
    // boxes lie near the click: drawing every one would take a second.
    if (const std::optional<std::vector<EntityPtr>> near = canvas.indexed_near(at, threshold)) {
        // An empty list is still an answer and ends the search. Only a missing one, when the index
        // cannot say, leads to the full scan below.
        for (const EntityPtr& e : *near) consider(e);
        return best;
    }
    for (const EntityPtr& e : ctx->doc()->modelspace()) {
        if (!e || e->type_id() != dxf::type_ids::DIMENSION) continue;
        const std::optional<Box> box = entity_box(*e);
        // The box is widened by the threshold on each side: with x from 0 to 100 and a threshold
        // of 5, a click at x = 106 is rejected without drawing the dimension. A dimension without
        // a box is passed over.
        if (!box || at.x < box->xmin - threshold || at.x > box->xmax + threshold || at.y < box->ymin - threshold ||
            at.y > box->ymax + threshold)
            continue;
        consider(e);
    }
    return best;
}

} // namespace

// The order is the rule: an ordinary hit wins over a nearby dimension, and a hatch is tried last,
// since its area may surround the other two.
EntityPtr MatchPropTool::pick(dxf::Vec2 at) {
    const PickCandidate found = host_.find_pick(at, nullptr);
    if (found.hit()) return found.entity;
    // A miss can still report the radius it searched with; the host's own radius is used only when
    // that is not positive.
    const double threshold = found.threshold > 0 ? found.threshold : host_.pick_radius();
    if (EntityPtr dim = nearest_dimension(host_, host_, host_, at, threshold)) return dim;
    return hatch_at(host_, host_, host_, at).first;
}

void MatchPropTool::set_source(std::optional<MatchSource> source) {
    // Stored before the label is built, so the panel shows the new source. Without a panel nothing
    // is lost: panel() fills the label when it creates one.
    _source = std::move(source);
    if (_panel) _panel->set_source_text(QString::fromStdString(match_source_label(_source)));
}

// Only the source is dropped; the chosen options stay for the next one.
void MatchPropTool::cancel() { set_source(std::nullopt); }

// Whether _source is set is the whole state: the click that sets it never writes to the drawing,
// and an empty click changes neither stage.
void MatchPropTool::press(dxf::Vec2 at) {
    const EntityPtr picked = pick(at);
    if (!_source) {
        if (!picked) {
            host_.show_status(QStringLiteral("[プロパティコピー] (1) 元の図形の上をクリックしてください (何も無い所でした)") +
                              END);
            return;
        }
        set_source(match_read_source(*picked));
        host_.show_status(
            QStringLiteral("[プロパティコピー] (2) 写す先の図形をクリック (続けて何個でも・ドラッグで範囲) | ") +
            line_of(match_source_label(_source)) + END);
        return;
    }
    if (!picked) {
        host_.show_status(
            QStringLiteral("[プロパティコピー] (2) 写す先の図形の上をクリックしてください (何も無い所でした)") + END);
        return;
    }
    apply({picked});
}

void MatchPropTool::area(double x1, double y1, double x2, double y2) {
    if (!_source) {
        host_.show_status(
            QStringLiteral("[プロパティコピー] (1) 先に、元の図形をクリックしてください (範囲で選べるのは写す先)") + END);
        return;
    }
    // Direction picks the selection mode: a drag from x = 10 to x = 4 is crossing, one from 4 to
    // 10 is not, and equal x counts as not crossing. It is read from the raw corners, before they
    // are made into a box.
    const bool crossing = x2 < x1;
    const std::vector<EntityPtr> targets =
        host_.area_targets(Box::around({x1, y1}, {x2, y2}), crossing);
    if (targets.empty()) {
        host_.show_status(
            QStringLiteral("[プロパティコピー] 範囲に図形がありません — 写す先をクリックするか、囲み直してください") + END);
        return;
    }
    apply(targets);
}

// Works in three stages: check that there is a document, a source and a checked item; gather
// commands without running them; then run them as one step. Each early return gives 0 and says why
// on the status line.
int MatchPropTool::apply(const std::vector<EntityPtr>& targets) {
    DocumentContext* ctx = host_.document();
    dxf::Document* doc = ctx ? ctx->doc().get() : nullptr;
    if (!doc || !_source) {
        host_.show_status(QStringLiteral("[プロパティコピー] (1) 先に、元の図形をクリックしてください"));
        return 0;
    }
    const MatchOptions chosen = options();
    if (std::none_of(chosen.begin(), chosen.end(), [](const auto& kv) { return kv.second; })) {
        host_.show_status(QStringLiteral("[プロパティコピー] 写す項目に印がありません — 設定パネルで印を付けてください") +
                          END);
        return 0;
    }
    CommandList commands;
    std::size_t locked = 0, same = 0, changed = 0;
    try {
        // Keeps a reference to the record inside _source, so the source must not be replaced
        // before take() below.
        MatchStep gathered(doc, *_source, chosen);
        // A large selection lies on few layers: each is looked up once.
        std::map<std::string, bool, std::less<>> locked_layers;
        for (const EntityPtr& target : targets) {
            // Entities that are null, no longer in the drawing or from another document are
            // skipped without entering any of the three counts.
            if (!target || !still_in_drawing(target) || target->doc() != doc) continue;
            const std::string_view layer = target->layer();
            // The transparent comparator lets the map be searched with a string_view; a string is
            // built only the first time a layer turns up.
            auto known = locked_layers.find(layer);
            if (known == locked_layers.end())
                known = locked_layers.emplace(std::string(layer), layer_is_locked(doc, layer)).first;
            if (known->second) {
                ++locked;
                continue;
            }
            // Targets that already match are counted apart, so the message can tell "already the
            // same" from "nothing could take the properties".
            if (gathered.add(target)) ++changed;
            else ++same;
        }
        commands = gathered.take();
    } catch (const std::exception& e) {
        // No command has been run at this point, so there is no edit to take back.
        host_.show_status(QStringLiteral("[プロパティコピー] 図形を調べられません: ") + QString::fromUtf8(e.what()), 6000);
        return 0;
    }
    QString tail;
    if (locked > 0)
        tail += QStringLiteral(" / ロックしたレイヤの %1 個は変えていません").arg(with_thousands(qint64(locked)));
    if (commands.empty()) {
        host_.show_status(QStringLiteral("[プロパティコピー] ") +
                          (same > 0 ? QStringLiteral("元の図形と同じでした") : QStringLiteral("写せる図形がありません")) +
                          tail + QStringLiteral(" — 続けて写す先をクリック") + END);
        return 0;
    }
    // Copied before the list is moved into the batch. The copies share the same command objects,
    // which lets the loop after the run read what each one recorded.
    const CommandList members = commands;
    // Several commands are wrapped in a batch so that one undo takes them all back; a single
    // command needs no wrapper.
    const CommandPtr step = commands.size() == 1
                                ? commands.front()
                                : std::make_shared<AtomicBatchCommand>(std::move(commands), "プロパティコピー");
    try {
        host_.run_edit(step);
    } catch (const std::exception& e) {
        host_.refresh();
        host_.show_status(QStringLiteral("[プロパティコピー] 写せませんでした (図面は元のまま): ") +
                              QString::fromUtf8(e.what()),
                          6000);
        return 0;
    }
    std::size_t failed = 0;
    // The failed flag is read only after the run, since a dimension that could not be redrawn does
    // not stop the step by throwing.
    for (const CommandPtr& c : members)
        if (const auto* dim = dynamic_cast<const MatchDimStyleCommand*>(c.get()); dim && dim->failed) ++failed;
    if (failed > 0)
        tail += QStringLiteral(" / 寸法 %1 個は描き直せず、寸法スタイルを変えていません").arg(with_thousands(qint64(failed)));
    // run_edit has refreshed the canvas from the step's touched entities (a
    // large drawing in place, in one batch); a second refresh here would find
    // no step to follow and redraw the whole drawing.
    host_.show_status(QStringLiteral("[プロパティコピー] %1 個に写しました").arg(with_thousands(qint64(changed))) + tail +
                      QStringLiteral(" — 続けて写す先をクリック (Ctrl+Z で戻せます)") + END);
    return static_cast<int>(changed);
}

// With create false this is a plain lookup that may give null. The panel is made at most once and
// then reused, so callers must check the result.
MatchPropPanel* MatchPropTool::panel(bool create) {
    if (_panel || !create || !host_.tool_windows_available()) return _panel;
    QWidget* parent = host_.dialog_parent();
    if (!parent) return nullptr;
    _panel = new MatchPropPanel(parent);
    if (_options) _panel->set_options(*_options);
    // A source may have been clicked before the panel was made, so its label is brought in here.
    _panel->set_source_text(QString::fromStdString(match_source_label(_source)));
    // The panel is the context object of these connections, so they end when it is deleted.
    QObject::connect(_panel, &MatchPropPanel::options_changed, _panel, [this] { on_options_changed(); });
    QObject::connect(_panel, &MatchPropPanel::repick_requested, _panel, [this] { repick(); });
    // Esc in the panel or its close button end the tool; hiding it on a tool
    // change does not come through here.
    QObject::connect(_panel, &QDialog::finished, _panel, [this](int) {
        // The check keeps a panel closed late from pulling the user out of another tool.
        if (host_.active_tool() == ToolMode::MATCH_PROP) host_.set_tool(ToolMode::SELECT);
    });
    return _panel;
}

void MatchPropTool::show_panel() {
    MatchPropPanel* shown = panel();
    if (!shown) return;
    shown->set_source_text(QString::fromStdString(match_source_label(_source)));
    // Placed only once, so a panel the user has moved is not put back in the corner at each
    // activation.
    if (!_panel_placed) {
        host_.place_at_canvas_corner(*shown);
        _panel_placed = true;
    }
    shown->show();
    shown->raise();
}

void MatchPropTool::hide_panel() {
    if (_panel) _panel->hide();
}

// The choice is stored even when another tool is active; only the status message depends on this
// one being in use.
void MatchPropTool::on_options_changed() {
    if (!_panel) return;
    _options = _panel->options();
    if (host_.active_tool() != ToolMode::MATCH_PROP) return;
    QStringList on;
    for (const MatchItem& item : MATCH_PROP_ITEMS) {
        // options() has filled in every key of the table, so the subscript adds no entry here.
        if (!(*_options)[item.key]) continue;
        QString label = QString::fromUtf8(item.label);
        // Cuts the condition off the label: "文字の高さ (元も先も文字のとき)" is listed as "文字の高さ". Labels
        // without a bracket stay whole.
        const qsizetype cut = label.indexOf(QStringLiteral(" ("));
        on << (cut >= 0 ? label.left(cut) : label);
    }
    host_.show_status(QStringLiteral("[プロパティコピー] 写す項目: ") +
                      (on.isEmpty() ? QStringLiteral("なし (印を付けてください)") : on.join(QStringLiteral("・"))) + END);
}

// Like cancel, but it also prompts for the next click when the tool is active.
void MatchPropTool::repick() {
    set_source(std::nullopt);
    if (host_.active_tool() == ToolMode::MATCH_PROP)
        host_.show_status(QStringLiteral("[プロパティコピー] (1) 元の図形をクリック") + END);
}

void add_match_prop_tool(ToolRegistry& tools, ToolHost& host) {
    tools.add(ToolMode::MATCH_PROP, std::make_unique<MatchPropTool>(host));
}

} // namespace pelmio
