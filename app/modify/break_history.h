#pragma once
// What the polyline vertex tools keep between two mouse events: the history
// key that tells whether the drawing changed since, and the list of entities
// whose drawn extent reaches beyond their spatial-index box (the index
// measures polylines by their vertices only), cached per drawing and history
// key so that a hover pick stays cheap.
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "core/history/command.h"
#include "dxf/document/document.h"
#include "dxf/model/entity.h"
#include "modules/geom/pick_geom/geometry.h"

namespace pelmio {

class DocumentContext;
class SceneAccess;

/// The newest undo and redo commands of a history and the lengths of both
/// lists: any executed, undone or redone command changes it.
struct HistoryKey {
    CommandPtr undo_top;
    CommandPtr redo_top;
    std::size_t undo_len = 0;
    std::size_t redo_len = 0;
};

/// One entity that can be drawn outside its index box, with its true box.
struct WideEntry {
    dxf::EntityPtr entity;
    Box box;
};

/// The wide-entity list of one drawing at one history key.
struct BreakWideCache {
    std::weak_ptr<dxf::Document> doc;
    HistoryKey key;
    std::vector<WideEntry> list;
};

/// The key of the active document's history; nothing without a document.
std::optional<HistoryKey> break_history_key(const DocumentContext* ctx);
/// Both keys exist, their newest commands are the same objects and the lengths are equal.
bool break_same_key(const std::optional<HistoryKey>& a, const std::optional<HistoryKey>& b);
/// The spatial index holds an entity and belongs to the active drawing (or
/// to no recorded one); false on any error.
bool break_index_ready(const SceneAccess& scene, const DocumentContext* ctx);
/// The box an entity can reach outside its index box (an ellipse, a polyline
/// with an arc edge), else nothing; nothing on any error.
std::optional<Box> break_true_box(const dxf::EntityPtr& e);
/// The (entity, true box) of every model-space entity that has one. Kept per
/// drawing and history key; after one executed, undone or redone command it
/// is brought up to date from the entities that command touched, otherwise,
/// or with `fresh`, or when a listed entity has left the drawing, built
/// anew. An error gives the empty list. `cache` is the caller's, kept between its picks.
const std::vector<WideEntry>& break_wide_list(const DocumentContext* ctx, BreakWideCache& cache, bool fresh = false);

} // namespace pelmio
