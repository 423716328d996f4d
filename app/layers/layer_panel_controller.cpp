// The layer panel: the dock, the per-document memory of the checks, the
// shown-layers rule, keeping the panel in step with the drawing after
// commands, undo and redo, the layer-name click, and the draw-target display.
#include "app/layers/layer_panel_controller.h"

#include <QDockWidget>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>

#include <algorithm>
#include <unordered_set>

#include "app/layers/layer_info.h"
#include "app/layers/layer_name_sets.h"
#include "app/layers/layer_panel.h"
#include "app/canvas/cad_viewport.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/status_sink.h"
#include "app/support/qt_text.h"
#include "core/base/log.h"
#include "dxf/named/table_rows.h"
#include "modules/geom/spatial_index/spatial_index.h"

namespace pelmio {
namespace {

const QString FROZEN_NOTE = QStringLiteral("凍結中のレイヤ — 描かない・選べない。表示するには、レイヤプロパティで凍結を外す");
const QString OFF_NOTE =
    QStringLiteral("図面では非表示 (off) のレイヤ — チェックを付けると画面に出す (図面の設定は変えない)");
// Set by layer_panel_mark on rows whose folded name matches no layer in the table.
const QString MISSING_NOTE = QStringLiteral(
    "レイヤの一覧 (レイヤプロパティ) に無い名前 — 図形がこのレイヤ名を使っている。表示/非表示は切り替えられる (作図先にはできない)");


template <typename Range>
QStringList q_list(const Range& names) {
    QStringList out;
    for (const std::string& n : names) out.append(q(n));
    return out;
}

// A name with no row in the layer table counts as not off, so callers leave a list-only name's
// check alone.
bool layer_is_off(const dxf::Document& doc, std::string_view name) {
    const dxf::RowPtr row = doc.find_layer(name);
    return row && !dxf::Layer(row).is_on();
}

} // namespace

// The window, the tab list and the three services are kept as references, so they must outlive the
// controller. The panel and dock stay null until build_layer_dock runs, and methods that use
// panel_ without a test rely on that call having come first.
LayerPanelController::LayerPanelController(QMainWindow& window,
                                           const std::vector<std::unique_ptr<DocumentContext>>& open_documents,
                                           DocumentAccess& documents, SceneAccess& scene, StatusSink& status,
                                           LayerCalls layer_calls)
    : window_(window),
      open_documents_(open_documents),
      documents_(documents),
      scene_(scene),
      status_(status),
      layer_calls_(std::move(layer_calls)) {}

// Builds the dock and the one panel, with Qt parents doing the ownership: the window owns the
// dock, the dock owns the panel. The connections use the window as context object, so they end
// with the window, but their lambdas capture this, so the controller must still exist whenever the
// panel emits a signal.
void LayerPanelController::build_layer_dock() {
    dock_ = new QDockWidget(QStringLiteral("レイヤ"), &window_);
    // QMainWindow saves and restores dock positions by object name, so changing this string would
    // lose a stored position.
    dock_->setObjectName(QStringLiteral("LayerDock"));
    // Leaving out the closable feature means the dock has no close button; it can only be moved or
    // floated.
    dock_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    panel_ = new LayerPanel(dock_);
    dock_->setWidget(panel_);
    window_.addDockWidget(Qt::LeftDockWidgetArea, dock_);
    QObject::connect(panel_, &LayerPanel::layer_toggled, &window_, [this] { scene_.relayout(); });
    QObject::connect(panel_, &LayerPanel::layer_clicked, &window_,
                     [this](const QString& name) { on_layer_clicked(name); });
    QObject::connect(panel_, &LayerPanel::current_layer_changed, &window_,
                     [this](const QString& name) { layer_calls_.set_current_layer(name.toStdString()); });
    QObject::connect(panel_, &LayerPanel::select_layer_requested, &window_,
                     [this](const QString& name) { layer_calls_.select_layer_entities(name.toStdString()); });
}

// The stored context pointer is only compared with the open tabs and never followed, so it may
// point to a closed document. Comparing the drawing as well catches a tab whose drawing was
// replaced, and a new tab that happens to get the old one's address.
DocumentContext* LayerPanelController::layer_panel_owner_ctx() const {
    if (!owner_) return nullptr;
    const std::shared_ptr<dxf::Document> doc = owner_->doc.lock();
    if (!doc) return nullptr;
    // A closed tab is no longer among the documents; a replaced drawing ends the ownership.
    for (const auto& ctx : open_documents_)
        if (ctx.get() == owner_->ctx && ctx->doc() == doc) return ctx.get();
    return nullptr;
}

// The drawing is tested first so that, with nothing open, a null owner and a null active context
// do not count as a match.
bool LayerPanelController::layer_panel_is_current() const {
    return documents_.document() && layer_panel_owner_ctx() == documents_.context();
}

// Writes to the document the panel shows, which need not be the active one: layer_panel_show
// relies on this to save the old tab's checks after the switch. With rows 0, A, B and only 0 and B
// checked, known becomes {0, A, B} and hidden {A}.
void LayerPanelController::layer_panel_remember() {
    DocumentContext* ctx = layer_panel_owner_ctx();
    if (!ctx) return;
    try {
        const QSet<QString> all = panel_->all_layers();
        const QSet<QString> checked = panel_->visible_layers();
        // Both sets are built before either is stored, so an exception while building them leaves
        // the remembered pair as it was.
        std::set<std::string> known = s_set(all);
        std::set<std::string> hidden = s_set(all - checked);
        std::set<std::string>& forced = ctx->layer_panel_forced;
        // A forced name lasts only while its row is checked. With forced {A, B} and A now
        // unchecked, {B} remains, and checking A again needs a fresh note from
        // layer_panel_note_checked.
        if (!forced.empty()) {
            const std::set<std::string> on = s_set(checked);
            std::erase_if(forced, [&](const std::string& name) { return !on.count(name); });
        }
        ctx->layer_panel_known = std::move(known);
        ctx->layer_panel_hidden = std::move(hidden);
    } catch (const std::exception& e) {
        log_line("layers", std::string("the layer panel's checks could not be remembered: ") + e.what());
    }
}

// Finds what was checked since the last memory by comparing the remembered hidden names with the
// live rows. It must therefore run before layer_panel_remember, which overwrites that hidden set
// and would leave no difference to find.
void LayerPanelController::layer_panel_note_checked() {
    if (!layer_panel_is_current()) return;
    DocumentContext* ctx = documents_.context();
    // Nothing was remembered for this document yet, so there is no earlier state to compare with.
    if (!ctx->layer_panel_hidden) return;
    const QSet<QString> rows = panel_->all_layers();
    const QSet<QString> unchecked = panel_->hidden_layers();
    for (const std::string& name : *ctx->layer_panel_hidden) {
        const QString row = q(name);
        // A name whose row is gone, or which is still unchecked, was not checked by anyone.
        if (!rows.contains(row) || unchecked.contains(row)) continue;
        try {
            // Only off layers need forcing. For the others a checked row is enough for
            // shown_layers to show them.
            if (layer_is_off(*ctx->doc(), name)) ctx->layer_panel_forced.insert(name);
        } catch (const std::exception& e) {
            log_line("layers", "a checked layer could not be read: " + name + ": " + e.what());
        }
    }
}

// Switches the panel to the active document: saves the old owner's checks, works out which rows
// start unchecked, refills the rows, then takes ownership and saves the result. The first step has
// to come before populate, which replaces the rows it reads.
void LayerPanelController::layer_panel_show() {
    layer_panel_remember();
    DocumentContext* ctx = documents_.context();
    dxf::Document* doc = documents_.document();
    if (!ctx || !doc) {
        // Without a drawing the panel is emptied and has no owner, so later calls to
        // layer_panel_remember do nothing.
        panel_->populate({}, QStringLiteral("0"));
        owner_.reset();
        return;
    }
    const std::vector<std::string> table = table_names(*doc);
    // A background open found them off the window thread.
    const std::vector<std::string> extra = opened_extra_ && opened_extra_->doc == doc
                                               ? std::move(opened_extra_->extra)
                                               : extra_names(*doc);
    // Dropped even when it belonged to another drawing, so a prepared list serves one filling at
    // most and later ones call extra_names afresh.
    opened_extra_.reset();
    const std::vector<std::string> at_open = hidden_at_open(*doc);
    // On the first showing the drawing decides. Later the remembered checks do, and the drawing
    // decides only for layers not known then. With known {0, WALL, PIPE}, hidden {WALL} and
    // at_open {PIPE, DOOR}, the result is {WALL, DOOR}: PIPE was checked by the user and stays so,
    // DOOR is new and starts unchecked.
    std::set<std::string> unchecked;
    if (!ctx->layer_panel_hidden) {
        unchecked.insert(at_open.begin(), at_open.end());
    } else {
        unchecked = *ctx->layer_panel_hidden;
        std::unordered_set<std::string> known_keys;
        for (const std::string& n : ctx->layer_panel_known) known_keys.insert(key(n));
        // Layers that appeared since follow the drawing again.
        for (const std::string& n : at_open)
            if (!known_keys.count(key(n))) unchecked.insert(n);
    }
    // Added last and without conditions, so a layer frozen since the checks were remembered comes
    // up unchecked whatever the memory says.
    for (const std::string& n : frozen_names(*doc)) unchecked.insert(n);
    panel_->populate(q_list(table), q(documents_.draw_layer()), q_set(unchecked), q_set(extra));
    // Ownership changes only after the rows have, and before the next line, because
    // layer_panel_remember writes the current rows into whichever document the owner names.
    owner_ = LayerPanelOwner{ctx, ctx->doc()};
    layer_panel_remember();
    layer_panel_mark();
}

// Works in two passes: first rows for table layers, then rows for names that only entities use.
// The result lists the added names in that order and is empty when nothing was added, the panel
// shows another document, or an exception was caught.
std::vector<std::string> LayerPanelController::layer_panel_add_new(const std::optional<std::vector<EntityPtr>>& entities) {
    dxf::Document* doc = documents_.document();
    if (!doc || !layer_panel_is_current()) return {};
    try {
        const std::vector<std::string> table = table_names(*doc);
        QStringList added = panel_->ensure_layers(q_list(table), q_set(hidden_at_open(*doc)));
        std::vector<std::string> extra;
        if (!entities) {
            // The present rows, including those just added from the table, are handed over as
            // names already known.
            const std::set<std::string> rows = s_set(panel_->all_layers());
            const std::vector<std::string> known(rows.begin(), rows.end());
            extra = extra_names(*doc, &known);
        } else if (!entities->empty()) {
            // Keys of the table and of the rows together; a used name is new only when its key is
            // in neither.
            std::unordered_set<std::string> have;
            for (const std::string& n : table) have.insert(key(n));
            for (const QString& n : panel_->all_layers()) have.insert(key(n.toStdString()));
            // A large edit names few layers: each spelling is folded once.
            std::unordered_set<std::string_view> spellings;
            // Keyed by folded name, so the first spelling met wins. Entities on "Wall", "WALL" and
            // an empty layer name give two entries, "Wall" and "0".
            std::map<std::string, std::string> used;
            for (const EntityPtr& e : *entities) {
                // A touched list can hold null or deleted entities, for instance after an erase,
                // and those must not bring a row for their layer.
                if (!e || !e->is_alive()) continue;
                const std::string_view layer = e->layer();
                if (!spellings.insert(layer).second) continue;
                const std::string name = layer.empty() ? std::string("0") : std::string(layer);
                used.emplace(key(name), name);
            }
            for (const auto& [k, name] : used)
                if (!have.count(k)) extra.push_back(name);
            // The map yields names in the order of their keys; this puts them in the order of
            // their spellings.
            std::sort(extra.begin(), extra.end());
        }
        if (!extra.empty()) {
            const QStringList names = q_list(extra);
            added += panel_->ensure_layers(names, {}, QSet<QString>(names.begin(), names.end()));
        }
        // New rows have no notes yet. When no row was added the existing notes are left alone.
        if (!added.isEmpty()) layer_panel_mark();
        std::vector<std::string> out;
        for (const QString& n : added) out.push_back(n.toStdString());
        return out;
    } catch (const std::exception& e) {
        log_line("layers", std::string("new layers could not be added to the panel: ") + e.what());
        return {};
    }
}

// Compares folded keys, looking through the panel's rows first and the table second. An empty name
// means "0", and a name found in neither, or a failed lookup, comes back as it was given.
std::string LayerPanelController::layer_panel_spelling(const std::string& name) const {
    const std::string wanted = name.empty() ? std::string("0") : name;
    try {
        const std::string k = key(wanted);
        for (int i = 0; i < panel_->_list->count(); ++i) {
            const std::string row = panel_->_list->item(i)->text().toStdString();
            if (key(row) == k) return row;
        }
        if (const dxf::Document* doc = documents_.document())
            for (const std::string& t : table_names(*doc))
                if (key(t) == k) return t;
    } catch (const std::exception& e) {
        log_line("layers", std::string("a layer name could not be spelled as the panel does: ") + e.what());
    }
    return wanted;
}

// Returns only the names whose check was really taken away, so layer_panel_settle_checks can tell
// the user about those and stays silent when the frozen layers were unchecked already.
std::vector<std::string> LayerPanelController::layer_panel_uncheck_frozen() {
    const dxf::Document* doc = documents_.document();
    if (!doc) return {};
    std::vector<std::string> out;
    try {
        const QSet<QString> checked = panel_->visible_layers();
        for (const std::string& f : frozen_names(*doc))
            if (checked.contains(q(f)) && panel_->set_layer_visible(q(f), false)) out.push_back(f);
    } catch (const std::exception& e) {
        log_line("layers", std::string("frozen layers could not be unchecked: ") + e.what());
        return {};
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Rebuilds all notes from the table facts and the present rows. Table layers are noted by their
// table spelling; the test for rows outside the table goes by key, so a difference in case alone
// does not make a row list-only.
void LayerPanelController::layer_panel_mark() {
    const dxf::Document* doc = documents_.document();
    if (!doc) return;
    try {
        QHash<QString, QString> notes;
        std::unordered_set<std::string> table_keys;
        const std::vector<LayerFacts>* facts = layer_table_memo_.facts(*doc);
        if (facts) {
            for (const LayerFacts& f : *facts) {
                table_keys.insert(f.key);
                // Frozen wins over off: a layer that is both gets the frozen note, since checking
                // its row cannot bring it on screen.
                if (f.frozen) notes.insert(q(f.name), FROZEN_NOTE);
                else if (f.off) notes.insert(q(f.name), OFF_NOTE);
            }
        }
        for (const QString& row : panel_->all_layers())
            if (!table_keys.count(key(row.toStdString()))) notes.insert(row, MISSING_NOTE);
        panel_->set_layer_notes(notes);
    } catch (const std::exception& e) {
        log_line("layers", std::string("the layer notes could not be set: ") + e.what());
    }
}

// Reads the live rows when the panel shows the active document, otherwise what
// layer_panel_remember left in it. Nullopt means no checks are known, which is different from a
// state with nothing unchecked.
std::optional<LayerPanelController::LayerPanelState> LayerPanelController::layer_panel_state() const {
    const DocumentContext* ctx = documents_.context();
    if (!ctx || !ctx->doc()) return std::nullopt;
    if (layer_panel_is_current()) {
        try {
            const QSet<QString> all = panel_->all_layers();
            return LayerPanelState{s_set(all), s_set(all - panel_->visible_layers()), ctx->layer_panel_forced};
        } catch (const std::exception& e) {
            log_line("layers", std::string("the layer panel could not be read: ") + e.what());
            return std::nullopt;
        }
    }
    if (!ctx->layer_panel_hidden) return std::nullopt;
    return LayerPanelState{ctx->layer_panel_known, *ctx->layer_panel_hidden, ctx->layer_panel_forced};
}

// The returned reference stays valid while entries are added, because unordered_map does not move
// its elements on a rehash. Clearing the map ends it.
const LayerPanelController::RowName& LayerPanelController::layer_row_name(const QString& text) const {
    auto found = layer_row_names_.find(text);
    if (found != layer_row_names_.end()) return found->second;
    std::string name = text.toStdString();
    std::string folded = key(name);
    return layer_row_names_.emplace(text, RowName{std::move(name), std::move(folded)}).first->second;
}

// Collects the keys of hidden layers from the table facts and the unchecked rows, then lists every
// table or panel name whose key is not among them. The checks come from the live panel when it
// shows the active document, otherwise from the document's memory.
ShownLayers LayerPanelController::shown_layers() const {
    const dxf::Document* doc = documents_.document();
    if (!doc) return {};
    const std::vector<LayerFacts>* facts = layer_table_memo_.facts(*doc);
    if (!facts) return {};
    // Asked on every pick, snap filter and redraw: the panel's rows are read
    // in place, their names converted and folded once (layer_row_names_).
    const bool live = layer_panel_is_current();
    const DocumentContext* ctx = documents_.context();
    // From the live panel the set stays while the table's facts, the rows
    // and the forced names do: most asks find nothing changed.
    if (live && shown_memo_ && shown_memo_->doc == doc &&
        shown_memo_->table_revision == layer_table_memo_.revision() &&
        shown_memo_->rows_revision == panel_->rows_revision() && shown_memo_->forced == ctx->layer_panel_forced)
        return shown_memo_->shown;
    // Names of long-closed drawings need not stay for ever.
    if (layer_row_names_.size() > 200000) layer_row_names_.clear();
    const std::optional<LayerPanelState> state = live ? std::nullopt : layer_panel_state();
    // These point into layer_row_names_, so that map must not be cleared from here until the names
    // have been copied below.
    std::vector<const RowName*> rows;
    std::unordered_set<std::string> hidden;
    std::unordered_set<std::string> forced;
    if (live || state)
        for (const std::string& c : ctx->layer_panel_forced) forced.insert(key(c));
    // Being checked does not by itself show an off layer; its key must also be forced. An off
    // layer A in the forced set passes here, an off layer B outside it is hidden even with its row
    // checked, and a frozen layer is hidden in either case.
    for (const LayerFacts& f : *facts)
        if (f.frozen || (f.off && !forced.count(f.key))) hidden.insert(f.key);
    if (live) {
        rows.reserve(panel_->_list->count());
        for (int i = 0; i < panel_->_list->count(); ++i) {
            const QListWidgetItem* item = panel_->_list->item(i);
            const RowName& row = layer_row_name(item->text());
            rows.push_back(&row);
            if (item->checkState() != Qt::Checked) hidden.insert(row.key);
        }
    } else if (state) {
        for (const std::string& u : state->unchecked) hidden.insert(key(u));
    }
    std::vector<std::string> names;
    names.reserve(facts->size());
    // Compared by exact spelling, not by key. If the table says "Wall" and a row says "WALL", both
    // spellings go into the names, as both have the same visible key. The views point into the
    // facts, which must stay unchanged meanwhile.
    std::unordered_set<std::string_view> table_spelling;
    table_spelling.reserve(facts->size());
    for (const LayerFacts& f : *facts) {
        table_spelling.insert(f.name);
        if (!hidden.count(f.key)) names.push_back(f.name);
    }
    // Panel rows the table lacks (list-only names) belong to the set too.
    for (const RowName* row : rows)
        if (!table_spelling.count(row->name) && !hidden.count(row->key)) names.push_back(row->name);
    // Remembered names that the table lacks are added by the same rule as live rows.
    if (state) {
        for (const std::string& n : state->names)
            if (!table_spelling.count(n) && !hidden.count(key(n))) names.push_back(n);
    }
    ShownLayers shown = ShownLayers::from_keys(std::move(names), std::move(hidden));
    if (live) {
        shown_memo_ = ShownMemo{doc, layer_table_memo_.revision(), panel_->rows_revision(), ctx->layer_panel_forced,
                                shown};
    } else {
        // Remembered checks have no revision number to compare later, so a set made from them is
        // not kept.
        shown_memo_.reset();
    }
    return shown;
}

// The row is looked up in the panel's own spelling, and the drawing is laid out again only when
// the panel reports success.
void LayerPanelController::set_layer_checked(const std::string& name, bool checked) {
    if (panel_->set_layer_visible(q(layer_panel_spelling(name)), checked)) scene_.relayout();
}

// Names the first layer and counts the rest: three names show the first one followed by "ほか 2 個".
// An empty list shows nothing.
void LayerPanelController::layer_frozen_bounce_message(const std::vector<std::string>& names) {
    if (names.empty()) return;
    const QString more = names.size() > 1 ? QStringLiteral(" ほか %1 個").arg(names.size() - 1) : QString();
    status_.show_status(QStringLiteral("凍結中のレイヤ '") + q(names.front()) + QStringLiteral("'") + more +
                                    QStringLiteral(" は表示できません — 表示するには、レイヤプロパティで凍結を外してください"),
                                6000);
}

// A panel that cannot be read gives an empty set, which the caller cannot tell from a panel with
// every row checked.
std::set<std::string> LayerPanelController::panel_hidden_layers() const {
    try {
        return s_set(panel_->hidden_layers());
    } catch (const std::exception& e) {
        log_line("layers", std::string("the layer panel could not be read: ") + e.what());
        return {};
    }
}

// The match is exact, without the folding used elsewhere here: asking for "WALL" does not return
// entities on "Wall". An exception midway gives an empty list, not a partial one.
std::vector<EntityPtr> LayerPanelController::layer_entities(const std::string& name) const {
    const dxf::Document* doc = documents_.document();
    if (!doc) return {};
    std::vector<EntityPtr> out;
    try {
        for (const EntityPtr& e : doc->modelspace())
            if (e && e->layer() == name) out.push_back(e);
    } catch (const std::exception& e) {
        log_line("layers", std::string("the entities of a layer could not be listed: ") + e.what());
        return {};
    }
    return out;
}

// Highlighting and filling the properties fields are guarded separately, so a failure in one is
// logged and the other still runs, as does the status message.
void LayerPanelController::on_layer_clicked(const QString& name) {
    const dxf::Document* doc = documents_.document();
    if (!doc || name.isEmpty()) return;
    const std::string layer = name.toStdString();
    const std::vector<EntityPtr> entities = layer_entities(layer);
    try {
        if (SelectionOverlay* overlay = scene_.canvas().selection_overlay()) {
            // The limit applies to the highlight alone. A layer with 5000 entities has its first
            // 3000 highlighted, while the texts still report 5000.
            const std::size_t n = std::min(entities.size(), LAYER_CLICK_HIGHLIGHT_MAX);
            const std::vector<EntityPtr> shown(entities.begin(), entities.begin() + static_cast<std::ptrdiff_t>(n));
            std::map<const dxf::Entity*, WorldBox> boxes;
            // The spatial index may have been built for another tab. Its boxes are used only when
            // its owner is the active document; otherwise the overlay gets an empty map.
            if (scene_.spatial_index_owner() == documents_.context()) {
                const BoxById& filed = scene_.spatial_index()->_bbox_by_id();
                for (const EntityPtr& e : shown)
                    if (const Box* b = filed.find(e.get())) boxes[e.get()] = *b;
            }
            overlay->show_for_entities(shown, 5.0, &boxes);
        }
    } catch (const std::exception& e) {
        log_line("layers", std::string("the layer's entities could not be highlighted: ") + e.what());
    }
    const QString count = QString::number(entities.size());
    const bool shown_now = panel_->visible_layers().contains(name);
    if (layer_info_) {
        try {
            layer_info_->set_title(QStringLiteral("レイヤ: ") + name);
            layer_info_->set_type(QStringLiteral("レイヤ (図形 ") + count + QStringLiteral(" 個)"));
            const dxf::RowPtr row = doc->find_layer(layer);
            // A list-only name has no table row to read colour, lineweight or linetype from, so
            // placeholders are shown instead.
            if (!row) {
                layer_info_->set_color(QStringLiteral("—"));
                layer_info_->set_lineweight_mode(std::nullopt, -3);
                layer_info_->set_description((shown_now ? QStringLiteral("表示") : QStringLiteral("非表示")) +
                                             QStringLiteral(" / レイヤの一覧に無い名前 (図形だけが使っている)\n"
                                                            "[選択] でこのレイヤの図形を選択"));
            } else {
                const dxf::Layer view(row);
                // A missing colour, or one not stored as an integer, falls back to 7.
                const std::int64_t raw = [&] {
                    const auto v = row->get("color");
                    if (!v) return std::int64_t{7};
                    if (const auto* i = std::get_if<std::int64_t>(&*v)) return *i;
                    return std::int64_t{7};
                }();
                // DXF marks an off layer by a negative colour number, so the sign is dropped for
                // the label: -5 is shown as colour 5.
                layer_info_->set_color(aci_label(static_cast<int>(raw < 0 ? -raw : raw)));
                const int lw = view.lineweight();
                // All negative lineweights are passed on as the one value -3.
                layer_info_->set_lineweight_mode(name, lw < 0 ? -3 : lw);
                std::string linetype = "Continuous";
                if (const auto v = row->get("linetype"))
                    if (const auto* s = std::get_if<std::string>(&*v); s && !s->empty()) linetype = *s;
                // Shown here means checked and not frozen. The off, frozen and locked marks are
                // appended independently, so several can appear together.
                QString state = shown_now && !view.is_frozen() ? QStringLiteral("表示") : QStringLiteral("非表示");
                if (!view.is_on()) state += QStringLiteral("・図面では非表示 (off)");
                if (view.is_frozen()) state += QStringLiteral("・凍結");
                if (view.is_locked()) state += QStringLiteral("・ロック");
                layer_info_->set_description(QStringLiteral("線種 ") + q(linetype) + QStringLiteral(" / ") + state +
                                             QStringLiteral("\n線幅はここで変更可 / [選択] でこのレイヤの図形を選択"));
            }
            layer_info_->select_layer(name);
        } catch (const std::exception& e) {
            log_line("layers", std::string("the layer could not be shown in the properties panel: ") + e.what());
        }
    }
    status_.show_status(QStringLiteral("レイヤ '") + name + QStringLiteral("': 図形 ") + count +
                                    QStringLiteral(" 個をハイライト (図面クリックで解除・[選択] で選択)"),
                                4000);
}

// Nullopt stands for no drawing, an empty set for a drawing without frozen layers.
// layer_panel_follow_frozen needs the difference: it gives up on the first but compares the
// second.
std::optional<std::set<std::string>> LayerPanelController::frozen_now() const {
    const dxf::Document* doc = documents_.document();
    if (!doc) return std::nullopt;
    const std::vector<std::string> frozen = frozen_names(*doc);
    return std::set<std::string>(frozen.begin(), frozen.end());
}

std::optional<std::vector<std::string>> LayerPanelController::layer_table_now() const {
    const dxf::Document* doc = documents_.document();
    if (!doc) return std::nullopt;
    return table_names(*doc);
}

// The caller takes `before` ahead of the undo or redo. With before {A, B} and after {B, C}, C is
// unchecked, A is checked again if it is on, and B keeps its check.
void LayerPanelController::layer_panel_follow_frozen(const std::optional<std::set<std::string>>& before) {
    const std::optional<std::set<std::string>> after = frozen_now();
    if (!before || !after || *before == *after) return;
    try {
        const dxf::Document& doc = *documents_.document();
        for (const std::string& f : *after)
            if (!before->count(f)) panel_->set_layer_visible(q(f), false);
        for (const std::string& t : *before) {
            if (after->count(t)) continue;
            const dxf::RowPtr row = doc.find_layer(t);
            // A layer that is no longer frozen but is off stays unchecked, and so does one that
            // has left the table.
            if (row && dxf::Layer(row).is_on()) panel_->set_layer_visible(q(t), true);
        }
        layer_panel_mark();
        layer_panel_remember();
    } catch (const std::exception& e) {
        log_line("layers", std::string("the panel could not follow frozen layers: ") + e.what());
    }
}

// Compares the table before and after by key, so a change of case alone counts as neither removed
// nor added and leaves the rows as they are. Any other difference refills the whole panel with the
// checks carried over.
void LayerPanelController::layer_panel_follow_table(const std::optional<std::vector<std::string>>& before) {
    if (!layer_panel_is_current()) return;
    const std::optional<std::vector<std::string>> after = layer_table_now();
    if (!before || !after) return;
    try {
        DocumentContext* ctx = documents_.context();
        const dxf::Document& doc = *documents_.document();
        std::unordered_set<std::string> old_keys, new_keys;
        for (const std::string& n : *before) old_keys.insert(key(n));
        for (const std::string& n : *after) new_keys.insert(key(n));
        std::vector<std::string> removed, added;
        for (const std::string& n : *before)
            if (!new_keys.count(key(n))) removed.push_back(n);
        for (const std::string& n : *after)
            if (!old_keys.count(key(n))) added.push_back(n);
        if (removed.empty() && added.empty()) return;

        // Read before populate replaces the rows; this set carries the user's checks into the new
        // ones.
        QSet<QString> unchecked = panel_->hidden_layers();
        // Exactly one name gone and one new is taken as a rename, and the new name inherits the
        // old one's check. If "A" was unchecked and became "B", "B" is unchecked too; if "A" was
        // checked, "B" is checked even if a row of that name was unchecked.
        const bool rename = removed.size() == 1 && added.size() == 1;
        if (rename) {
            if (unchecked.contains(q(removed.front()))) unchecked.insert(q(added.front()));
            else unchecked.remove(q(added.front()));
        } else {
            // An off layer comes unchecked; any other keeps the check of a
            // row of its exact name (a former list-only row), else checked.
            for (const std::string& a : added)
                if (layer_is_off(doc, a)) unchecked.insert(q(a));
        }
        // Comes after the rename rule, so a frozen layer ends up unchecked even when it inherited
        // a check.
        for (const std::string& f : frozen_names(doc)) unchecked.insert(q(f));
        // The draw target follows a rename; when its layer was removed otherwise it falls back to
        // "0". This has to happen before sync_current_layer_ui reads it.
        if (std::find(removed.begin(), removed.end(), ctx->current_layer) != removed.end())
            ctx->current_layer = rename ? added.front() : std::string("0");
        panel_->populate(q_list(*after), q(documents_.draw_layer()), unchecked, q_set(extra_names(doc)));
        layer_panel_remember();
        layer_panel_mark();
        sync_current_layer_ui();
    } catch (const std::exception& e) {
        log_line("layers", std::string("the panel could not follow the layer table: ") + e.what());
    }
}

// Works with either display absent: the dock may not be built yet, the label callback may be
// unset, and it may return null. Without a document, or with an empty current layer, "0" is shown.
void LayerPanelController::sync_current_layer_ui() {
    const DocumentContext* ctx = documents_.context();
    const std::string name = ctx && !ctx->current_layer.empty() ? ctx->current_layer : std::string("0");
    try {
        if (panel_) panel_->set_current_layer(q(name));
    } catch (const std::exception& e) {
        log_line("layers", std::string("the draw-target layer could not be shown in the panel: ") + e.what());
    }
    if (QLabel* clayer = layer_calls_.draw_layer_label ? layer_calls_.draw_layer_label() : nullptr) clayer->setText(QStringLiteral("作図先: ") + q(name));
}

void LayerPanelController::layer_panel_follow_document() {
    layer_panel_show();
    sync_current_layer_ui();
}

// The order matters. Frozen rows are unchecked first, so a layer both frozen and off is not noted
// as forced on. The noting comes before remembering because it needs the old hidden set.
void LayerPanelController::layer_panel_settle_checks() {
    const std::vector<std::string> bounced = layer_panel_uncheck_frozen();
    layer_panel_note_checked();
    layer_panel_remember();
    if (!bounced.empty()) layer_frozen_bounce_message(bounced);
}

// Rows are added first so that a new layer which is frozen already has a row to uncheck. The notes
// are renewed even if no row was added, since a command may have frozen or switched off an
// existing layer.
void LayerPanelController::layer_panel_follow_edit(const std::optional<std::vector<EntityPtr>>& touched) {
    layer_panel_add_new(touched);
    layer_panel_uncheck_frozen();
    layer_panel_remember();
    layer_panel_mark();
}

// Replaces a list not yet taken. The drawing pointer is only compared in layer_panel_show, never
// followed.
void LayerPanelController::take_opened_extra_layers(const dxf::Document* doc, std::vector<std::string> extra) {
    opened_extra_ = OpenedLayers{doc, std::move(extra)};
}

} // namespace pelmio
