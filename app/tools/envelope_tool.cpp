/*
 * Replaces the wall lines in a window marked by two clicks with cleaned-up ones, as one undoable
 * batch. The first click waits in the host's tool points; the second empties them and starts the
 * clean-up. The lines and polylines the index finds are split into straight pieces, each numbered
 * by entity and piece, and env::envelope answers with the changed numbers and their new pieces. An
 * entity with a changed piece is then deleted whole and rebuilt from its untouched and new pieces.
 */
#include "app/tools/envelope_tool.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/canvas/overlays.h"
#include "core/base/log.h"
#include "core/base/user_error.h"
#include "core/history/batch_command.h"
#include "core/commands/add_commands.h"
#include "core/commands/delete_commands.h"
#include "core/history/document_context.h"
#include "core/history/lock_gate.h"
#include "dxf/document/document.h"
#include "dxf/document/entity_types.h"
#include "dxf/document/tables.h"
#include "dxf/entities/attr_keys.h"
#include "dxf/entities/factories.h"
#include "dxf/model/type_ids.h"
#include "modules/edit/break_trim/curve.h"
#include "modules/edit/envelope/envelope.h"
#include "modules/state/layer_visibility/pick_scope.h"

namespace pelmio {
namespace {

namespace ids = dxf::type_ids;
namespace env = envelope;

const char* const ENVELOPE_TAIL = " | Esc: 終了";

std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

/// Only alike lines are cleaned up together: layer, colour, linetype,
/// lineweight and true colour, each with its default when unset.
std::string group_key(const dxf::Entity& e) {
    const dxf::keys::CommonKeys& k = dxf::keys::common;
    std::string key = upper_ascii(e.has(k.LAYER) ? e.get_text(k.LAYER, "0") : std::string_view("0"));
    // The separator keeps neighbouring fields apart: without it layer "A1" with colour 2 and layer
    // "A" with colour 12 would both begin "A12" and could fall into one group.
    key += '\x1f' + std::to_string(e.has(k.COLOR) ? e.get_int(k.COLOR, 256) : 256);
    key += '\x1f' + upper_ascii(e.has(k.LINETYPE) ? e.get_text(k.LINETYPE, "BYLAYER") : std::string_view("BYLAYER"));
    key += '\x1f' + std::to_string(e.has(k.LINEWEIGHT) ? e.get_int(k.LINEWEIGHT, -1) : -1);
    // Unset is written "-" because 0 is itself a true colour (black) and must not share a group
    // with it.
    key += '\x1f' + (e.has(k.TRUE_COLOR) ? std::to_string(e.get_int(k.TRUE_COLOR, 0)) : std::string("-"));
    return key;
}

/// One entity taken into the clean-up, with its straight pieces in world
/// coordinates (a polyline's in vertex order, the closing edge last).
struct Taken {
    dxf::EntityPtr entity;
    std::vector<env::Piece> pieces;
};

/// The source identifier of a piece: the entity's place in the intake and the
/// piece's index within the entity.
env::Source source_of(std::size_t taken, std::size_t piece) {
    // The entity takes the upper 32 bits and the piece the lower: entity 2, piece 3 gives 2 * 2^32
    // + 3 = 8589934595, from which taken_of reads 2 again. A piece index of 2^32 or more would run
    // into the entity's bits.
    return static_cast<env::Source>((static_cast<std::uint64_t>(taken) << 32) | static_cast<std::uint64_t>(piece));
}
std::size_t taken_of(env::Source src) { return static_cast<std::size_t>(static_cast<std::uint64_t>(src) >> 32); }

/// The straight pieces of a LINE or LWPOLYLINE that the clean-up can take,
/// in world coordinates; nothing for other kinds, tilted or mirrored planes,
/// 3D lines, polylines with arcs or vertex widths (the pieces could not carry
/// their shape) and polylines of fewer than two vertices.
std::optional<std::vector<env::Piece>> clean_up_pieces(const dxf::Entity& e) {
    const dxf::TypeId type = e.type_id();
    if (type != ids::LINE && type != ids::LWPOLYLINE) return std::nullopt;
    const dxf::Vec3 ext = e.get_point(dxf::keys::common.EXTRUSION, {0.0, 0.0, 1.0});
    if (std::abs(ext.x) > 1e-09 || std::abs(ext.y) > 1e-09 || !(ext.z > 0.0)) return std::nullopt;
    if (type == ids::LINE) {
        const dxf::Vec3 a = e.get_point(dxf::keys::line.START), b = e.get_point(dxf::keys::line.END);
        // The new lines are written at z 0, so a line at another height would be flattened.
        if (std::abs(a.z) > 1e-09 || std::abs(b.z) > 1e-09) return std::nullopt;
    } else if (const auto* lw = dynamic_cast<const dxf::LWPolyline*>(&e); !lw || lw->vertices().size() < 2) {
        return std::nullopt;
    }
    return env::entity_segments(e);
}

dxf::PointList xy_list(const std::vector<env::Point>& points) {
    dxf::PointList list;
    list.reserve(points.size());
    for (const env::Point& p : points) list.push_back({p.x, p.y});
    return list;
}

} // namespace

bool EnvelopeTool::move(dxf::Vec2 at) {
    ToolPreview* preview = host_.preview();
    const std::vector<dxf::Vec3>& points = host_.tool_points();
    if (!preview || points.empty()) return false;
    preview->show_rect(points.front().x, points.front().y, at.x, at.y);
    return true;
}

void EnvelopeTool::_envelope_click(dxf::Vec2 at) {
    if (!host_.document()) return;
    std::vector<dxf::Vec3>& points = host_.tool_points();
    if (points.empty()) {
        points.push_back({at.x, at.y, 0.0});
        host_.show_status(QStringLiteral("[包絡] (2/2) 範囲の対角をクリック | Esc: 中止"), 0);
        return;
    }
    // Copied out before the clear, as `points` refers to the host's own list. Clearing ahead of
    // the clean-up makes the next click a first corner again, whatever the outcome.
    const dxf::Vec2 first = points.front().xy();
    points.clear();
    if (ToolPreview* preview = host_.preview()) preview->clear();
    _apply_envelope({first.x, first.y, at.x, at.y});
}

double EnvelopeTool::_envelope_max_wall(const std::array<double, 4>& window) {
    double mm = 1.0;
    try {
        if (const std::optional<scale_hint::DrawingUnit> unit = host_.symbol_drawing_unit(); unit && unit->mm > 0.0)
            mm = unit->mm;
    } catch (const std::exception& e) {
        log_line("包絡", std::string("the drawing unit could not be read, millimetres assumed: ") + e.what());
    }
    const double longer = std::max(std::abs(window[2] - window[0]), std::abs(window[3] - window[1]));
    // In a metre drawing (mm = 1000) the limit is 1000 / 1000 = 1 unit, and a window of 0.4 by 0.6
    // lowers it to 0.6. The floor keeps it above zero when both corners coincide.
    return std::max(std::min(ENVELOPE_MAX_WALL_MM / mm, longer), 1e-09);
}

bool EnvelopeTool::_apply_envelope(const std::array<double, 4>& window) {
    DocumentContext* ctx = host_.document();
    if (!ctx || !ctx->doc()) return false;
    if (host_.in_paper_space()) {
        host_.show_status(QStringLiteral("[包絡] 紙空間では使えません — モデルのタブで使ってください"), 6000);
        return false;
    }
    dxf::Document& doc = *ctx->doc();
    const dxf::BlockLayout& msp = doc.modelspace();

    // Intake: what the index files over the window, in storage order, so that
    // a click costs what the window holds and not what the drawing holds. The
    // clean-up counts lines within its tolerance of the window as reaching it.
    const WorldBox box{std::min(window[0], window[2]), std::min(window[1], window[3]), std::max(window[0], window[2]),
                       std::max(window[1], window[3])};
    // A window of 3000 by 4000 has a diagonal of 5000 and so a tolerance of 0.0005. The same value
    // later chains pieces into runs and tells a closed ring.
    const double tol = std::max(1e-09, std::hypot(box.xmax - box.xmin, box.ymax - box.ymin) * 1e-07);
    std::vector<std::pair<std::ptrdiff_t, dxf::EntityPtr>> found;
    for (const dxf::EntityPtr& e : host_.indexed_in({box.xmin - tol, box.ymin - tol, box.xmax + tol, box.ymax + tol})) {
        if (!e || !e->is_alive()) continue;
        if (e->type_id() != ids::LINE && e->type_id() != ids::LWPOLYLINE) continue;
        const std::ptrdiff_t at = msp.index_of(e);
        if (at >= 0) found.emplace_back(at, e);
    }
    // The order decides the numbers the entities get below, so the pieces are handed over in the
    // same order however the index lists them.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    const PickFilter scope = host_.pick_filter();
    const std::set<std::string> locked = locked_layer_keys(&doc);
    std::vector<Taken> taken;
    std::vector<env::KeyedSegment> segs;
    std::set<std::string> locked_names;
    for (const auto& [place, e] : found) {
        // Each entity has its own try, so one that cannot be read is logged and left out while the
        // rest are still cleaned up.
        try {
            if (!in_pick_scope(e, scope)) continue;
            std::optional<std::vector<env::Piece>> pieces = clean_up_pieces(*e);
            if (!pieces || pieces->empty()) continue;
            const dxf::AttrKey& layer_key = dxf::keys::common.LAYER;
            const std::string layer(e->has(layer_key) ? e->get_text(layer_key, "0") : std::string_view("0"));
            // Lines on locked layers stay out of `segs`: they are neither changed nor counted as
            // walls for the others.
            if (!locked.empty() && locked.contains(dxf::name_key(layer))) {
                // Only a locked line the window reaches was left alone by this clean-up.
                const bool reached = std::any_of(pieces->begin(), pieces->end(), [&](const env::Piece& p) {
                    return env::reaches_window(p.a, p.b, window);
                });
                if (reached) locked_names.insert(layer);
                continue;
            }
            const std::string key = group_key(*e);
            // taken.size() is the place this entity gets in the push below, so its pieces must be
            // numbered before that push; afterwards each source would point one entity too far.
            for (std::size_t i = 0; i < pieces->size(); ++i)
                segs.push_back({(*pieces)[i].a, (*pieces)[i].b, source_of(taken.size(), i), key});
            taken.push_back({e, std::move(*pieces)});
        } catch (const std::exception& error) {
            log_line("包絡", std::string("an entity could not be read for the clean-up: ") + error.what());
        }
    }

    env::EnvelopeResult result;
    try {
        result = env::envelope(segs, window, _envelope_max_wall(window));
    } catch (const env::EnvelopeError& error) {
        host_.show_status(QStringLiteral("[包絡] %1%2").arg(QString::fromUtf8(error.what()), QString::fromUtf8(ENVELOPE_TAIL)), 0);
        return false;
    }

    QString lock_note;
    if (!locked_names.empty()) {
        const std::vector<std::string> names =
            sorted_layer_names(std::vector<std::string>(locked_names.begin(), locked_names.end()));
        QStringList shown;
        for (const std::string& n : names) shown << QString::fromStdString(n);
        lock_note = QStringLiteral(" (ロックしたレイヤ「%1」の線は変えていません)").arg(shown.join(QStringLiteral("・")));
    }
    // Leaving before a batch is built keeps an empty step out of the undo history.
    if (result.changed.empty()) {
        host_.show_status(QStringLiteral("[包絡] 範囲の中に整理する線がありませんでした%1 — 壁の交わり (T字・十字・L字) を囲んでください%2")
                              .arg(lock_note, QString::fromUtf8(ENVELOPE_TAIL)),
                          0);
        return false;
    }

    // Several changed pieces can belong to one polyline, which must be deleted and rebuilt only
    // once: pieces 0 and 3 of entity 2 and piece 0 of entity 5 give 2, 2, 5 and then 2, 5.
    std::vector<std::size_t> changed;
    for (env::Source src : result.changed) changed.push_back(taken_of(src));
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    std::stable_sort(changed.begin(), changed.end(), [&](std::size_t a, std::size_t b) {
        return taken[a].entity->handle_value() < taken[b].entity->handle_value();
    });

    std::vector<dxf::EntityPtr> deleted;
    CommandList adds;
    for (std::size_t index : changed) {
        const Taken& t = taken[index];
        std::vector<env::Piece> pieces;
        for (std::size_t i = 0; i < t.pieces.size(); ++i) {
            // An unchanged piece is carried over, a changed one gives way to its new pieces, and a
            // changed one without an entry disappears. A square whose edge 1 is split in two gives
            // edge 0, the two parts, edge 2 and edge 3.
            const env::Source src = source_of(index, i);
            if (!result.changed.contains(src)) {
                pieces.push_back(t.pieces[i]);
            } else if (const auto it = result.pieces.find(src); it != result.pieces.end()) {
                pieces.insert(pieces.end(), it->second.begin(), it->second.end());
            }
        }
        RecipeKeywords keywords;
        keywords.dxfattribs = break_trim::carry_attribs(*t.entity);
        deleted.push_back(t.entity);
        if (t.entity->type_id() == ids::LINE) {
            // A line with no pieces left adds nothing and is simply deleted; one cut in two adds
            // two lines.
            for (const env::Piece& p : pieces)
                adds.push_back(std::make_shared<AddEntityDirectCommand>(
                    &doc, "add_line", RecipeArgs{dxf::Vec3{p.a.x, p.a.y, 0.0}, dxf::Vec3{p.b.x, p.b.y, 0.0}},
                    keywords));
            continue;
        }
        // Set before the loop over the runs, so each polyline made from this one keeps its height
        // and constant width.
        for (const char* name : {"elevation", "const_width"})
            if (t.entity->has(name))
                if (std::optional<dxf::DxfValue> v = t.entity->get(name)) keywords.dxfattribs[name] = *v;
        keywords.options["format"] = std::string("xy");
        // The pieces follow the polyline's own vertex order, so an opened ring
        // starts at its opening and keeps its winding.
        const bool closed = (t.entity->get_int(dxf::keys::lwpolyline.FLAGS, 0) & 1) != 0;
        // An open polyline with pieces AB, BC gives A, B, C. A closed square AB, BC, CD, DA gives
        // A, B, C, D, with `closed` standing for the edge back to A.
        std::vector<env::Point> path;
        for (const env::Piece& p : t.pieces) path.push_back(p.a);
        // A ring lists its closing edge; two vertices make one edge either way.
        if (!closed || t.pieces.size() < 3) path.push_back(t.pieces.back().b);
        for (std::vector<env::Point>& run : env::chain_along(path, closed, pieces, tol)) {
            // Each run works on its own copy, so the "close" set for a ring does not carry over to
            // an open run after it.
            RecipeKeywords kw = keywords;
            // The smallest ring is a triangle A, B, C, A with four points; A, B, A only goes there
            // and back and stays open. A ring drops its repeated last point, since "close" already
            // draws the edge back to the start.
            const bool ring = run.size() >= 4 && std::hypot(run.front().x - run.back().x, run.front().y - run.back().y) <= tol;
            if (ring) {
                run.pop_back();
                kw.options["close"] = std::int64_t{1};
            }
            adds.push_back(std::make_shared<AddEntityDirectCommand>(&doc, "add_lwpolyline", RecipeArgs{xy_list(run)}, kw));
        }
    }

    const std::size_t n_deleted = deleted.size(), n_added = adds.size();
    CommandList commands;
    // The deletion and the additions share one batch, so a single undo brings the old lines back
    // and removes the new ones.
    commands.push_back(std::make_shared<DeleteEntitiesCommand>(&doc, deleted));
    commands.insert(commands.end(), adds.begin(), adds.end());
    const auto batch = std::make_shared<AtomicBatchCommand>(std::move(commands), "包絡");
    try {
        // run_edit answers false when the locked-layer gate refuses. Success also needs this very
        // batch to be the newest step in the history.
        if (!host_.run_edit(batch) || ctx->cmd_history.top() != batch) return false;
    } catch (const std::exception& error) {  // the batch has undone what it had done
        host_.show_status(QStringLiteral("[包絡] 図面を変えられませんでした (%1: %2)")
                              .arg(QString::fromLatin1(error_kind_name(error)), QString::fromUtf8(error.what())),
                          0);
        return false;
    }
    // The selection may still hold entities the batch has just deleted.
    host_.clear_selection();
    host_.show_status(QStringLiteral("[包絡] 整理しました (線 %1 本 → %2 本)%3 — 続けて次の範囲の角をクリック | Ctrl+Z: 戻す%4")
                          .arg(n_deleted)
                          .arg(n_added)
                          .arg(lock_note, QString::fromUtf8(ENVELOPE_TAIL)),
                      0);
    return true;
}

} // namespace pelmio
