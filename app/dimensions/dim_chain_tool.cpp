// The continued and baseline dimension tools: picking the source, the
// next-dimension preview and writing each dimension with the source's style,
// overrides, text height, layer and look.
#include "app/dimensions/dim_chain_tool.h"

#include <QPainterPath>

#include "app/canvas/overlays.h"
#include "core/base/number_format.h"
#include "core/commands/add_commands.h"
#include "core/history/document_context.h"
#include "dxf/model/type_ids.h"

namespace pelmio {
namespace {

using dxf::Vec2;
using dim_chain::ChainPlan;
using dim_chain::ChainState;

/// The canvas's snap radius in pixels; a source is reached within 1.5 times its diameter.
constexpr double SNAP_RADIUS_PX = 10.0;
// 1.5 times a diameter of 20 gives 30 screen pixels. pick_source multiplies this by the size of a
// pixel, so at 0.5 drawing units per pixel the reach is 15 units.
constexpr double SOURCE_REACH_PX = 1.5 * 2.0 * SNAP_RADIUS_PX;
constexpr int FAILED_MS = 5000;
constexpr int FINISHED_MS = 3000;

const QString TAIL = QStringLiteral(" | Enter: 元の寸法を選び直す | Esc・何も無い所で右クリック: 終了");

// The command may be null or hold no entity, so both are tested before the entity itself is asked.
bool alive(const std::shared_ptr<AddDimensionCommand>& command) {
    return command && command->entity && command->entity->is_alive();
}

} // namespace

DimChainTool::DimChainTool(ToolHost& host, ToolMode mode) : Tool(host), _mode(mode) {}

QString DimChainTool::label() const { return tool_display_name(_mode); }

// Any mode other than DIM_BASELINE counts as a continued row.
dim_chain::ChainMode DimChainTool::kind() const {
    return _mode == ToolMode::DIM_BASELINE ? dim_chain::MODE_BASELINE : dim_chain::MODE_CONTINUE;
}

void DimChainTool::cancel() { _dim_chain.reset(); }

// Without a usable last dimension the tool starts with no row, and the first press picks a source
// instead. The document comparison keeps a dimension placed in one drawing from starting a row in
// another.
void DimChainTool::entered() {
    _dim_chain.reset();
    const std::shared_ptr<AddDimensionCommand> last = host_.last_dimension();
    const DocumentContext* ctx = host_.document();
    if (!alive(last) || !ctx || last->entity->doc() != ctx->doc().get()) return;
    std::optional<dim_chain::DimSource> source = dim_chain::read_source(last->entity);
    if (!source) return;
    // The baseline row measures from the first point, the continued row goes on from the second.
    const int end = kind() == dim_chain::MODE_BASELINE ? 1 : 2;
    _dim_chain = Chain{dim_chain::start(kind(), std::move(*source), end), {}};
    prompt(QStringLiteral("直前に入れた寸法を元にします"));
}

void DimChainTool::prompt(const QString& head) {
    const QString what = kind() == dim_chain::MODE_BASELINE
                             ? QStringLiteral("次の点をクリック (同じ点から測る寸法が 1 段外側に入る)")
                             : QStringLiteral("次の点をクリック (前の寸法の端から今の点までの寸法が入る)");
    host_.show_status(QStringLiteral("[%1] %2 → %3 | 右クリック: 近くの角を自動で読む").arg(label(), head, what) + TAIL,
                      0);
}

// Works the state out afresh on each call, so undo does not have to notify the tool. With three
// steps of which the last two were undone, two are popped and the state after the first is
// returned; with all undone, the row is back at its first state. `lost` is only ever set to true,
// so the caller must initialise it to false.
std::optional<ChainState> DimChainTool::current(bool* lost) {
    if (!_dim_chain) return std::nullopt;
    const dxf::EntityPtr& source = _dim_chain->first.source.entity;
    if (!source || !source->is_alive()) {
        _dim_chain.reset();
        if (lost) *lost = true;
        return std::nullopt;
    }
    // Undone steps leave the row from its end; a later redo does not bring them back into it.
    std::vector<Step>& steps = _dim_chain->steps;
    while (!steps.empty() && !alive(steps.back().command)) steps.pop_back();
    return steps.empty() ? _dim_chain->first : steps.back().after;
}

// Counts without trimming, because right_finish does not go through current() first and undone
// steps may still be in the list.
int DimChainTool::live_steps() const {
    if (!_dim_chain) return 0;
    int n = 0;
    for (const Step& step : _dim_chain->steps) n += alive(step.command) ? 1 : 0;
    return n;
}

void DimChainTool::pick_source(Vec2 at, bool lost) {
    const DocumentContext* ctx = host_.document();
    if (!ctx || !ctx->doc()) return;
    const double pixel = host_.pixel_size();
    // The reach is fixed on screen and so grows in drawing units as the view zooms out. Without a
    // positive pixel size the host's own pick radius stands in.
    const double reach = pixel > 0.0 ? SOURCE_REACH_PX * pixel : host_.pick_radius();
    // The index gives the few entities near the click; without one the model space is read once.
    std::vector<dxf::EntityPtr> candidates;
    // Both ways of gathering share this filter, so pick_dimension sees only dimensions that the
    // host lets the user select.
    const auto take = [&](const dxf::EntityPtr& e) {
        if (e && e->type_id() == dxf::type_ids::DIMENSION && host_.selectable(e)) candidates.push_back(e);
    };
    // An empty list is an answer too: it means nothing is near. Only a missing result leads to
    // reading the whole model space.
    if (const std::optional<std::vector<dxf::EntityPtr>> near = host_.indexed_near(at, reach)) {
        for (const dxf::EntityPtr& e : *near) take(e);
    } else {
        for (const dxf::EntityPtr& e : ctx->doc()->modelspace()) take(e);
    }
    dim_chain::PickedSource picked = dim_chain::pick_dimension(candidates, at, reach);
    // No row is set here, so the next press tries to pick a source again.
    if (!picked.source) {
        host_.show_status(
            QStringLiteral("[%1] %2ここには元にできる寸法がありません — 水平/垂直寸法・平行寸法の寸法線か補助線の近く"
                           "をクリックしてください (半径・直径・角度の寸法は元にできません)")
                .arg(label(), lost ? QStringLiteral("元の寸法が図面から無くなりました。") : QString()),
            0);
        return;
    }
    // The end has to be found before the next statement moves the source away.
    const int end = dim_chain::nearest_end(*picked.source, at);
    _dim_chain = Chain{dim_chain::start(kind(), std::move(*picked.source), end), {}};
    prompt(QStringLiteral("元の寸法を決めました"));
}

// A click without a row only chooses the source and places nothing. With a row it goes from the
// current state to a plan, from the plan to a written dimension, and only then to a new step.
void DimChainTool::press(Vec2 at) {
    bool lost = false;
    const std::optional<ChainState> state = current(&lost);
    if (!state) {
        pick_source(at, lost);
        return;
    }
    const std::optional<ChainPlan> plan = dim_chain::plan_next(*state, at);
    if (!plan) {
        host_.show_status(QStringLiteral("[%1] 寸法線の向きに長さがありません (前の点と同じ位置です) — 別の点をクリックしてください")
                              .arg(label()),
                          FAILED_MS);
        return;
    }
    // After a null the row is unchanged, so the next click measures from the same state as this
    // one did.
    const std::shared_ptr<AddDimensionCommand> command = add_chain_dimension(*state, *plan);
    if (!command) return;
    // The following state is stored with its command, so current() can return to any earlier step
    // without planning again. It had already dropped undone steps from the end, so this one
    // follows a live step or the source.
    _dim_chain->steps.push_back({command, dim_chain::advance(*state, *plan)});
    if (ToolPreview* preview = host_.preview()) preview->clear();
    // In a dimension text "<>" stands for the measured value, so the status shows the number
    // instead: a length of 1500 with a dimlfac of 2 is formatted from 3000. Any other text is
    // shown as it is.
    const QString shown =
        plan->text.find("<>") == std::string::npos
            ? QString::fromStdString(plan->text)
            : QString::fromStdString(format_thousands(plan->length * state->source.dimlfac, host_.dimension_precision()));
    // The baseline count comes from the plan's level, the continued count from the list, which
    // already includes the step just added.
    const QString tail = kind() == dim_chain::MODE_BASELINE
                             ? QStringLiteral("%1 段目").arg(plan->level)
                             : QStringLiteral("%1 本目").arg(static_cast<int>(_dim_chain->steps.size()));
    host_.show_status(QStringLiteral("[%1] %2 を入れました (%3) → 続けて次の点をクリック").arg(label(), shown, tail) +
                          TAIL + QStringLiteral(" | Ctrl+Z: 戻す"),
                      0);
}

std::shared_ptr<AddDimensionCommand> DimChainTool::add_chain_dimension(const ChainState& state, const ChainPlan& plan) {
    DocumentContext* ctx = host_.document();
    if (!ctx || !ctx->doc()) return nullptr;
    dxf::Document& doc = *ctx->doc();
    try {
        dim_chain::ChainDimArgs args = dim_chain::dim_kwargs(state.source, plan);
        // A source whose layer was deleted since hands its row to the dimension layer.
        if (!doc.layers().find(state.source.layer)) args.keywords.dxfattribs["layer"] = host_.dimension_layer();
        auto command = std::make_shared<AddDimensionCommand>(&doc, "linear_dim", RecipeArgs{}, std::move(args.keywords),
                                                             args.dimstyle, AddDimensionCommand::StyleAttribs{},
                                                             std::move(args.overrides));
        const bool taken = host_.run_edit(command);
        host_.set_last_dimension(command);
        // A refusal of the locked-layer gate is reported by its own notice.
        return taken ? command : nullptr;
    } catch (const std::exception& e) {
        // The exception ends here and becomes a null, which press treats like a refusal.
        host_.show_status(QStringLiteral("寸法線エラー: ") + QString::fromUtf8(e.what()), FAILED_MS);
        return nullptr;
    }
}

// Uses the same current() and plan_next() as press, so the lines match what a click at this point
// would add. Returns false when there is no row, no preview or no plan.
bool DimChainTool::move(Vec2 at) {
    const std::optional<ChainState> state = current();
    ToolPreview* preview = host_.preview();
    if (!state || !preview) return false;
    const std::optional<ChainPlan> plan = dim_chain::plan_next(*state, at);
    if (!plan) return false;
    QPainterPath path;
    // Each segment begins with its own moveTo; otherwise the path would join separate lines to
    // each other.
    for (const dxf::Segment& s : dim_chain::plan_segments(*state, *plan)) {
        path.moveTo(s.a.x, s.a.y);
        path.lineTo(s.b.x, s.b.y);
    }
    preview->show_path(path);
    return true;
}

// Only the row is forgotten; dimensions already placed stay in the drawing.
bool DimChainTool::finish() {
    _dim_chain.reset();
    if (ToolPreview* preview = host_.preview()) preview->clear();
    host_.show_status(QStringLiteral("[%1] 元になる寸法をクリックしてください (水平/垂直寸法・平行寸法。続けたい側の端の近くを押す)"
                                     " | Esc・何も無い所で右クリック: 終了")
                          .arg(label()),
                      0);
    return true;
}

bool DimChainTool::right_finish() {
    // Counted before the tool changes: if the switch cancels this tool, the row is gone and the
    // count would be 0.
    const int placed = live_steps();
    const QString name = label();
    host_.set_tool(ToolMode::SELECT);
    if (ToolPreview* preview = host_.preview()) preview->clear();
    QString text = QStringLiteral("%1を終了しました").arg(name);
    if (placed > 0) text += QStringLiteral(" (%1 本)").arg(placed);
    host_.show_status(text, FINISHED_MS);
    return true;
}

// One class serves both modes. The tools go on using `host` after this call, so it must outlive
// them.
void add_dim_chain_tools(ToolRegistry& tools, ToolHost& host) {
    for (const ToolMode mode : {ToolMode::DIM_CONTINUE, ToolMode::DIM_BASELINE})
        tools.add(mode, std::make_unique<DimChainTool>(host, mode));
}

} // namespace pelmio
