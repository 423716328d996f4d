/*
 * Turns pointer moves and clicks on the canvas into previews and undoable breaks. A click ends in
 * a plan from the break module, which `execute` turns into one batch of a delete and the adds for
 * the remaining pieces. `pick` and `cutters` both take candidates from the host's spatial index,
 * widened by `wide_list`, or from the whole model space when the index gives no answer. Moves
 * reuse `hover_`, `curves_` and `wide_` while the history key stands; clicks build the curve
 * afresh. In the two-point mode `target_` and `first_` record how far the user has got, and
 * `restart` takes both back.
 */
#include "app/modify/break_tools.h"

#include <QGraphicsPathItem>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "app/canvas/overlays.h"
#include "app/support/qt_text.h"
#include "core/base/log.h"
#include "core/history/batch_command.h"
#include "core/commands/add_commands.h"
#include "core/commands/entity_commands.h"
#include "core/history/document_context.h"
#include "core/history/entity_refs.h"
#include "core/history/handle_set.h"
#include "core/history/lock_gate.h"
#include "dxf/document/entity_types.h"
#include "modules/edit/break_trim/cutters.h"
#include "modules/geom/select_filter/select_filter.h"

namespace pelmio {
namespace {

namespace bt = break_trim;
namespace ids = dxf::type_ids;

const QString ESC_TAIL = QStringLiteral(" | Esc: 終了");
const QString PAPER_SPACE = QStringLiteral("紙空間は閲覧・プロット用です。作図/編集はモデルタブで行ってください。");
/// Around the target's box, the distance within which other entities are asked whether they cut it.
constexpr double CUTTER_PAD = 5.0;
/// A span to be erased: red, thicker than the chosen line.
const QColor REMOVED_COLOR(255, 70, 70, 235);
// In screen pixels, because `show` makes the pen cosmetic.
constexpr double REMOVED_PEN_PX = 3.5;
const QColor CHOSEN_COLOR(0, 200, 255, 220);
constexpr double CHOSEN_PEN_PX = 2.5;

// Dereferences `e`, so callers test for null first.
bool breakable(const dxf::EntityPtr& e) {
    const dxf::TypeId id = e->type_id();
    return id == ids::LINE || id == ids::ARC || id == ids::CIRCLE || id == ids::LWPOLYLINE;
}

// Boxes that only touch along an edge or at a corner count as overlapping.
bool overlaps(const Box& a, const Box& b) {
    return a.xmin <= b.xmax && b.xmin <= a.xmax && a.ymin <= b.ymax && b.ymin <= a.ymax;
}

/// Two filters leave the same entities pickable: the same hidden layers and
/// the same temporarily hidden entities.
bool same_layers(const PickFilter& a, const PickFilter& b) {
    // Each level must be absent on both sides or present on both before its contents are compared;
    // this also keeps the dereferences below from meeting a null.
    if (a.has_value() != b.has_value()) return false;
    if (!a.has_value()) return true;
    const ShownLayers* la = a.shown_layers();
    const ShownLayers* lb = b.shown_layers();
    if ((la == nullptr) != (lb == nullptr) || (la && la->hidden_keys() != lb->hidden_keys())) return false;
    const LayerPickScope* sa = a.scope();
    const LayerPickScope* sb = b.scope();
    if ((sa == nullptr) != (sb == nullptr)) return false;
    if (!sa) return true;
    if (sa->every_layer() != sb->every_layer() || !same_handles(sa->hidden_set(), sb->hidden_set())) return false;
    const std::unordered_set<std::string>* ka = sa->hidden_keys();
    const std::unordered_set<std::string>* kb = sb->hidden_keys();
    if ((ka == nullptr) != (kb == nullptr)) return false;
    // Layer names are compared only when neither scope has a set of hidden keys.
    return ka ? *ka == *kb : sa->names() == sb->names();
}

/// The distance between two positions on the curve, the shorter way round a closed one.
double gap(const bt::Curve& curve, double sa, double sb) {
    // On a closed curve of length 100, positions 5 and 95 give d = 90 and a gap of min(90, 10) =
    // 10; on an open curve the gap stays 90.
    const double d = std::abs(sa - sb);
    return curve.closed() ? std::min(d, curve.length() - d) : d;
}

} // namespace

QString BreakTool::tag() const {
    return mode_ == ToolMode::BREAK_SEG ? QStringLiteral("[節間消し]") : QStringLiteral("[部分消し]");
}

// Resets the tool's own state only; the preview and the host's raw-pick setting are not touched
// here.
void BreakTool::cancel() {
    target_.reset();
    first_.reset();
    hover_.reset();
    wide_ = BreakWideCache{};
    curves_.clear();
    curves_key_.reset();
    count_ = 0;
}

// Keeps the count and the caches, so it can run between two breaks of one session. Raw picks come
// back on because the next click chooses a line again, undoing the `set_raw_picks(false)` made
// when the target was taken.
void BreakTool::restart() {
    target_.reset();
    first_.reset();
    hover_.reset();
    if (mode_ == ToolMode::BREAK_2P) host_.set_raw_picks(true);
    clear_preview();
}

// Without a document the refusal is silent; only paper space puts a message in the status bar.
bool BreakTool::refused() {
    const DocumentContext* ctx = host_.document();
    if (!ctx || !ctx->doc()) return true;
    // The break module is linked in, so the "module missing" refusal cannot occur.
    if (host_.in_paper_space()) {
        host_.show_status(PAPER_SPACE, 3000);
        return true;
    }
    return false;
}

void BreakTool::press(dxf::Vec2 at) {
    if (mode_ == ToolMode::BREAK_SEG) seg_click(at);
    else two_point_click(at);
}

const std::vector<WideEntry>& BreakTool::wide_list() {
    const DocumentContext* ctx = host_.document();
    // Between two changes through the history the list stands as it is: an
    // entity taken away otherwise is passed over where the list is read.
    if (ctx && ctx->doc() && wide_.doc.lock() == ctx->doc() && break_same_key(wide_.key, break_history_key(ctx)))
        return wide_.list;
    // Reached when the drawing or the key differs from the cached one, or when either is missing.
    // Callers loop over the returned reference at once and do not keep it.
    return break_wide_list(ctx, wide_);
}

// A click bypasses the memory and builds the curve from the entity as it is now, since the break
// is planned from it.
std::optional<bt::Curve> BreakTool::curve_of(const dxf::EntityPtr& e, bool hover) {
    if (!hover) return bt::curve_from_entity(*e).first;
    const std::optional<HistoryKey> key = break_history_key(host_.document());
    // The pointer meets the same neighbours move after move; a change of the drawing forgets them.
    if (!break_same_key(curves_key_, key) || curves_.size() > 4096) {
        // A missing key never equals another, so without one the memory is emptied on each call.
        // The size test bounds it: once it holds 4097 curves, the next call starts over.
        curves_.clear();
        curves_key_ = key;
    }
    const auto found = curves_.find(e.get());
    // The address finds the entry, and the stored pointer must match as well. An entry whose curve
    // is empty is also a hit, so an entity that gives no curve is not converted again on each
    // move.
    if (found != curves_.end() && found->second.first == e) return found->second.second;
    std::optional<bt::Curve> curve = bt::curve_from_entity(*e).first;
    curves_[e.get()] = {e, curve};
    return curve;
}

// Gathers candidates roughly by box, then decides by the exact distance to each curve. The
// threshold is applied only to the winner at the end.
std::optional<BreakTool::Picked> BreakTool::pick(dxf::Vec2 at, bool hover) {
    const DocumentContext* ctx = host_.document();
    if (!ctx || !ctx->doc()) return std::nullopt;
    const double thr = host_.pick_radius();
    std::vector<dxf::EntityPtr> candidates;
    if (std::optional<std::vector<dxf::EntityPtr>> near = host_.indexed_near(at, thr)) {
        candidates = std::move(*near);
        // The index measures a polyline by its vertices: an arc edge can reach beyond that box.
        for (const WideEntry& wide : wide_list()) {
            const Box& b = wide.box;
            // With a box from x = 0 to 10 and a radius of 2, a pointer at x = 12 still qualifies
            // and one at 12.1 does not.
            if (at.x >= b.xmin - thr && at.x <= b.xmax + thr && at.y >= b.ymin - thr && at.y <= b.ymax + thr)
                candidates.push_back(wide.entity);
        }
    } else {
        for (const dxf::EntityPtr& e : ctx->doc()->modelspace()) candidates.push_back(e);
    }
    const PickFilter scope = host_.pick_filter();
    // An entity can come from both the index and the wide list; this lets it be measured once.
    std::unordered_set<const dxf::Entity*> seen;
    std::optional<Picked> best;
    double best_distance = std::numeric_limits<double>::infinity();
    for (const dxf::EntityPtr& e : candidates) {
        if (!e || !seen.insert(e.get()).second) continue;
        // The curve is built only for entities that pass these tests. The wide list also carries
        // kinds these tools do not take, such as ellipses, and `breakable` drops them here.
        if (!still_in_drawing(e) || !breakable(e) || !in_pick_scope(e, scope)) continue;
        const std::optional<bt::Curve> curve = curve_of(e, hover);
        if (!curve) continue;
        const double d = curve->project(at).distance;
        // Of two equally near entities the first one met stays. Written as a negation, the test
        // also skips a distance that is not a number.
        if (!(d < best_distance)) continue;
        best_distance = d;
        best = Picked{e, *curve};
    }
    // A distance exactly equal to the pick radius still counts as a hit.
    if (!best || best_distance > thr) return std::nullopt;
    return best;
}

// Asks the host's general pick what lies under the click, so that the message can name an
// unsuitable kind or give the reason why the entity has no curve. A failed pick, no hit, or a hit
// that does give a curve all end in the general hint at the bottom.
QString BreakTool::miss_text(dxf::Vec2 at) {
    try {
        const PickCandidate found = host_.find_pick(at, nullptr);
        if (found.hit()) {
            if (!breakable(found.entity))
                return q(entity_kind_name(found.entity)) +
                       QStringLiteral("は消せません (消せるのは %1)").arg(BREAK_KINDS_TEXT);
            const bt::CurveOrReason curve = bt::curve_from_entity(*found.entity);
            if (!curve.first && !curve.second.empty()) return q(curve.second);
        }
    } catch (const std::exception& e) {
        log_line("break", std::string("the general pick failed: ") + e.what());
    }
    return QStringLiteral("線の上でクリックしてください");
}

// An empty result means the entity may be broken; `choose` relies on that.
QString BreakTool::locked_text(const dxf::EntityPtr& e) {
    const DocumentContext* ctx = host_.document();
    const std::string layer = layer_name_of(e);
    if (!layer_is_locked(ctx ? ctx->doc().get() : nullptr, layer)) return {};
    return QStringLiteral("レイヤ「%1」はロックされているので消しません (ロックを外すか、別の線をクリック)").arg(q(layer));
}

// Narrows in two steps: first entities whose box meets the padded box of the whole curve, then
// those whose box comes near the curve itself according to `index`. Only the survivors are turned
// into pieces, which spend the budget.
BreakTool::Cutters BreakTool::cutters(const dxf::EntityPtr& target, const bt::Curve& curve,
                                      const bt::CurveIndex& index) {
    const DocumentContext* ctx = host_.document();
    Cutters out;
    if (!ctx || !ctx->doc()) return out;
    const Box cb = curve.bbox();
    // A curve box from x = 0 to 10 gives an area from x = -5 to 15.
    const Box area{cb.xmin - CUTTER_PAD, cb.ymin - CUTTER_PAD, cb.xmax + CUTTER_PAD, cb.ymax + CUTTER_PAD};
    // Each candidate once, with the box it is known by (none: not known).
    std::vector<std::pair<dxf::EntityPtr, std::optional<Box>>> candidates;
    if (std::optional<std::vector<std::pair<dxf::EntityPtr, Box>>> filed =
            host_.indexed_boxes(area)) {
        // Maps each entity to its position in `candidates`, so that the wide loop below can
        // replace the box of one already listed.
        std::unordered_map<const dxf::Entity*, std::size_t> place;
        candidates.reserve(filed->size());
        for (auto& [e, box] : *filed) {
            // The size before the append is the position the entity is about to take.
            if (!e || !place.emplace(e.get(), candidates.size()).second) continue;
            candidates.emplace_back(std::move(e), box);
        }
        // A true box holds the index box, so every wide entity the index met is met here too.
        for (const WideEntry& wide : wide_list()) {
            if (!overlaps(wide.box, area)) continue;
            const auto [at, added] = place.emplace(wide.entity.get(), candidates.size());
            if (added) candidates.emplace_back(wide.entity, wide.box);
            else candidates[at->second].second = wide.box;
        }
    } else {
        // With no box known, the `touches` test is skipped and each entity that passes the other
        // filters is asked for its pieces.
        for (const dxf::EntityPtr& e : ctx->doc()->modelspace()) candidates.emplace_back(e, std::nullopt);
    }
    const PickFilter scope = host_.pick_filter();
    // One budget serves the whole loop, so what earlier candidates use is no longer there for
    // later ones.
    bt::CutterBudget budget;
    for (const auto& [e, box] : candidates) {
        // The target must not cut itself, and an entity outside the pick filter does not cut
        // either. This is why the preview gathers its crossings again when the layers change.
        if (!e || e == target || !still_in_drawing(e) || !in_pick_scope(e, scope)) continue;
        if (box && !index.touches(*box, CUTTER_PAD)) continue;
        std::vector<bt::CurvePiece> segs = bt::cutter_segs(*e, budget);
        out.segs.insert(out.segs.end(), segs.begin(), segs.end());
    }
    // A budget used up exactly to zero is reported as exhausted too.
    out.exhausted = budget.left <= 0;
    return out;
}

// Expects a document, which both click handlers have checked through `refused`. `e` is a
// reference, so it must not refer to `hover_` or `target_`, which are reset around this call.
bool BreakTool::execute(const dxf::EntityPtr& e, const bt::Plan& plan, const QString& description) {
    DocumentContext* ctx = host_.document();
    dxf::Document* doc = ctx->doc().get();
    // The delete and the adds go into one batch, so a single undo brings the whole entity back.
    // With no specs the batch is the delete alone.
    CommandList commands{std::make_shared<DeleteEntityCommand>(doc, e)};
    for (const dxf::Recipe& r : plan.specs)
        commands.push_back(std::make_shared<AddEntityDirectCommand>(doc, r.method, RecipeArgs(r.args.begin(), r.args.end()),
                                                                    RecipeKeywords{r.dxfattribs, r.options}));
    // The remembered curve and crossings belong to the entity that is about to go.
    hover_.reset();
    const auto batch = std::make_shared<BatchCommand>(std::move(commands), description.toStdString());
    if (!host_.run_command(batch, tag() + QStringLiteral(" 消せませんでした: "))) return false;
    std::vector<dxf::EntityPtr>& selected = ctx->selected_entities;
    const std::size_t before = selected.size();
    // After a successful break the old entity must not stay selected. A selection of {e} becomes
    // empty and is cleared through the host; {a, e} shrinks from 2 to 1 and is shown again; one
    // that never held `e` is left alone.
    std::erase(selected, e);
    if (selected.empty()) {
        if (before > 0) host_.clear_selection();
    } else if (selected.size() != before) {
        host_.show_selection();
    }
    return true;
}

// No span means a cut that erases nothing; a span with no remaining pieces means the whole entity
// went. Otherwise the erased length is given to one decimal, so 12.34 reads as 12.3.
QString BreakTool::result_text(const dxf::EntityPtr& e, const bt::Plan& plan) const {
    const QString kind = q(entity_kind_name(e));
    if (!plan.span) return kind + QStringLiteral("をその点で切りました");
    if (plan.specs.empty()) return kind + QStringLiteral("を端から端まで消しました");
    return kind + QStringLiteral("の %1 を消しました").arg(QString::number(plan.removed, 'f', 1));
}

std::optional<BreakTool::Picked> BreakTool::choose(dxf::Vec2 at) {
    std::optional<Picked> found = pick(at, false);
    const QString why = found ? locked_text(found->entity) : miss_text(at);
    // `miss_text` always returns some text, so an empty reason means that a line was found and its
    // layer is not locked.
    if (why.isEmpty()) return found;
    host_.show_status(tag() + " " + why + ESC_TAIL);
    return std::nullopt;
}

// Gathers the crossings anew instead of taking those the preview stored in `hover_`, which is
// dropped first.
void BreakTool::seg_click(dxf::Vec2 at) {
    if (refused()) return;
    hover_.reset();
    clear_preview();
    const std::optional<Picked> found = choose(at);
    if (!found) return;
    bt::PlanOrReason planned;
    bool exhausted = false;
    try {
        const bt::CurveIndex index(found->curve, bt::auto_tol(found->curve));
        Cutters cut = cutters(found->entity, found->curve, index);
        exhausted = cut.exhausted;
        planned = bt::plan_break_by_click(*found->entity, cut.segs, at);
    } catch (const std::exception& e) {
        log_line("break", std::string("the crossings could not be found: ") + e.what());
        host_.show_status(tag() + QStringLiteral(" 交点を調べている途中でエラーになりました: ") + q(e.what()), 5000);
        return;
    }
    // A plan that cannot be made comes back without a first part, and the second holds the reason
    // to show.
    if (!planned.first) {
        host_.show_status(tag() + " " + q(planned.second) + ESC_TAIL);
        return;
    }
    if (!execute(found->entity, *planned.first, QStringLiteral("節間消し"))) return;
    // Counted only after the command has gone through.
    ++count_;
    const QString note = exhausted ? QStringLiteral(" ※ブロックの中の図形が多いため、交点は一部だけで調べました") : QString();
    host_.show_status(tag() + " " + result_text(found->entity, *planned.first) +
                      QStringLiteral(" (計 %1 か所)%2 — 続けてクリック | Ctrl+Z: 戻す").arg(count_).arg(note) + ESC_TAIL);
}

// Handles three stages, told apart by the members: no `target_` chooses the line, no `first_` sets
// the starting point, and with both set the click ends the span and runs the break.
void BreakTool::two_point_click(dxf::Vec2 at) {
    if (refused()) return;
    // The line can vanish between clicks, for instance by an undo. This same click then goes on to
    // choose a new one.
    if (target_ && !still_in_drawing(target_)) restart();
    if (!target_) {
        const std::optional<Picked> found = choose(at);
        if (!found) return;
        target_ = found->entity;
        first_.reset();
        // Hands the curve just built to the preview, so the next move need not build it again.
        hover_ = Hover{found->entity, break_history_key(host_.document()), found->curve, std::nullopt, {}, false};
        // The next two clicks mark points on the line and should arrive snapped.
        host_.set_raw_picks(false);
        show_whole(found->curve);
        host_.show_status(tag() + QStringLiteral(" 1/2 %1を選びました → 消し始めの点をクリック (スナップ有効・線の上に無い点は"
                                                 "垂線を下ろした位置)")
                                      .arg(q(entity_kind_name(found->entity))) +
                          ESC_TAIL);
        return;
    }
    // Rebuilt at each click because the entity may have changed since it was chosen.
    bt::CurveOrReason curve = bt::curve_from_entity(*target_);
    if (!curve.first) {
        restart();
        host_.show_status(tag() + " " + q(curve.second) + QStringLiteral(" — 線を選び直してください") + ESC_TAIL);
        return;
    }
    if (!first_) {
        // A click beside the line is moved to its nearest position on it. It is kept as a point,
        // not as a length along the curve, so the preview can project it onto whichever curve is
        // current.
        first_ = curve.first->point_at(curve.first->project(at).s);
        const QString side = curve.first->closed() ? QStringLiteral(" | 1 点目から反時計回りにたどる側が消えます") : QString();
        host_.show_status(tag() + QStringLiteral(" 2/2 消し終わりの点をクリック (同じ点をもう一度 = その点で切るだけ)") + side +
                          ESC_TAIL);
        return;
    }
    bt::PlanOrReason planned;
    try {
        planned = bt::plan_break_two_points(*target_, *first_, at);
    } catch (const std::exception& e) {
        log_line("break", std::string("the two-point break could not be planned: ") + e.what());
        restart();
        host_.show_status(tag() + QStringLiteral(" 途中でエラーになりました: ") + q(e.what()), 5000);
        return;
    }
    // `target_` and `first_` stay set here, so the user only has to point at the end again.
    if (!planned.first) {
        host_.show_status(tag() + " " + q(planned.second) + QStringLiteral(" (消し終わりの点を指し直せます)") + ESC_TAIL);
        return;
    }
    // A copy, because `restart` empties `target_` while `execute` and the message still need the
    // entity.
    const dxf::EntityPtr e = target_;
    // Done before the command runs, so the tool is ready for the next line whether or not the
    // break succeeds.
    restart();
    if (!execute(e, *planned.first, QStringLiteral("部分消し"))) return;
    ++count_;
    host_.show_status(tag() + " " + result_text(e, *planned.first) +
                      QStringLiteral(" (計 %1 か所) — 続けて次の線をクリック | Ctrl+Z: 戻す").arg(count_) + ESC_TAIL);
}

void BreakTool::clear_preview() {
    if (ToolPreview* shown = host_.preview()) shown->clear();
}

void BreakTool::show(const std::vector<dxf::Vec2>& points, bool removed) {
    ToolPreview* shown = host_.preview();
    if (!shown) return;
    // A single point makes no line, so whatever was shown before is taken away.
    if (points.size() < 2) {
        shown->clear();
        return;
    }
    shown->show_polyline(points);
    if (QGraphicsPathItem* item = shown->item()) {
        QPen pen(removed ? REMOVED_COLOR : CHOSEN_COLOR, removed ? REMOVED_PEN_PX : CHOSEN_PEN_PX, Qt::SolidLine);
        // A cosmetic pen keeps its width on screen at any zoom.
        pen.setCosmetic(true);
        item->setPen(pen);
    }
}

void BreakTool::show_whole(const bt::Curve& curve) { show(bt::outline(curve, 0.0, curve.length()), false); }

bool BreakTool::move(dxf::Vec2 at) {
    preview(at);
    return true;
}

// Runs on each pointer move, so the costly results are kept in `hover_`: the curve for as long as
// the entity and the history key stay the same, the crossings for as long as the layers do too. In
// the usual case only a pick, a projection and the outline remain to be done.
void BreakTool::preview(dxf::Vec2 at) {
    const DocumentContext* ctx = host_.document();
    if (!host_.preview() || !ctx || !ctx->doc() || host_.in_paper_space()) return;
    try {
        const std::optional<HistoryKey> key = break_history_key(ctx);
        // Any command, undo or redo may have altered the curve or what crosses it.
        if (hover_ && !break_same_key(hover_->key, key)) hover_.reset();
        if (mode_ == ToolMode::BREAK_2P && target_) {
            if (!still_in_drawing(target_)) {
                restart();
                return;
            }
            if (!hover_ || hover_->entity != target_) {
                std::optional<bt::Curve> curve = bt::curve_from_entity(*target_).first;
                if (!curve) {
                    clear_preview();
                    return;
                }
                hover_ = Hover{target_, key, *curve, std::nullopt, {}, false};
            }
            const bt::Curve& curve = hover_->curve;
            if (!first_) {
                show_whole(curve);
                return;
            }
            const double sa = curve.project(*first_).s;
            const double sb = curve.project(at).s;
            // The two points count as one, where a click only cuts and erases nothing, so no red
            // is shown. `gap` makes this hold across the seam of a closed curve too: positions 0
            // and the full length are 0 apart.
            if (gap(curve, sa, sb) <= bt::auto_tol(curve)) {
                show_whole(curve);
                return;
            }
            // The order matters on a closed curve: the first point comes first, and swapping the
            // two would mark the other side.
            const bt::Span span = bt::span_by_two_points(curve, sa, sb);
            show(bt::outline(curve, span.first, span.second), true);
            return;
        }
        // The line is picked where a raw click would pick it.
        const dxf::Vec2 raw = host_.raw_cursor(at);
        const std::optional<Picked> found = pick(raw, true);
        if (!found) {
            clear_preview();
            return;
        }
        // Staying on the same entity keeps its crossings. A new `Hover` starts with no layers,
        // which forces them to be gathered below.
        if (!hover_ || hover_->entity != found->entity)
            hover_ = Hover{found->entity, key, found->curve, std::nullopt, {}, false};
        // While a line is still to be chosen, the two-point break shows just the line the click
        // would take.
        if (mode_ == ToolMode::BREAK_2P) {
            show_whole(found->curve);
            return;
        }
        const PickFilter layers = host_.pick_filter();
        if (!hover_->layers || !same_layers(*hover_->layers, layers)) {
            const double tol = bt::auto_tol(hover_->curve);
            const bt::CurveIndex index(hover_->curve, tol);
            const Cutters cut = cutters(hover_->entity, hover_->curve, index);
            hover_->cuts = bt::cut_positions(hover_->curve, cut.segs, tol, &index);
            hover_->exhausted = cut.exhausted;
            // Set last, so that an exception while gathering leaves the old mark and the next move
            // tries again.
            hover_->layers = layers;
        }
        const std::optional<bt::Span> span =
            bt::span_by_click(hover_->curve, hover_->cuts, hover_->curve.project(raw).s);
        if (!span) {
            clear_preview();
            return;
        }
        show(bt::outline(hover_->curve, span->first, span->second), true);
    } catch (const std::exception& e) {
        // A failure costs only this preview: it is logged, and the pointer move carries on.
        log_line("break", std::string("the preview failed: ") + e.what());
        clear_preview();
    }
}

// Each mode gets its own object, so the two tools share no target, cache or count.
void add_break_tools(ToolRegistry& tools, ToolHost& host) {
    for (const ToolMode mode : {ToolMode::BREAK_SEG, ToolMode::BREAK_2P})
        tools.add(mode, std::make_unique<BreakTool>(host, mode));
}

} // namespace pelmio
