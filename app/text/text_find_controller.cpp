/*
 * Searches the drawing's texts, turns hits into text commands and brings a hit into view, all on
 * behalf of the find window. A search passes the selection and the layer filter to the engine and
 * then marks temporarily hidden hits, whose status keeps them out of replacement. Both replace
 * operations build their commands through the same planning step and report success only after the
 * document has run them. Hits are snapshots that share entities with the drawing, so a jump checks
 * that they still exist, and planning decides again for each hit whether it can be replaced. The
 * window is created once and then reused.
 */
#include "app/text/text_find_controller.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/canvas/cad_viewport.h"
#include "app/command_table/command_table.h"
#include "app/hiding/temp_hide_controller.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/pick_access.h"
#include "app/host/scene_access.h"
#include "app/host/selection_access.h"
#include "app/host/status_sink.h"
#include "app/host/tool_switch.h"
#include "app/support/qt_text.h"
#include "app/views/named_views_controller.h"
#include "core/base/log.h"
#include "core/commands/text_commands.h"
#include "modules/geom/pick_geom/extents.h"

namespace pelmio {
namespace {

const QString FIND_TITLE = QStringLiteral("文字の検索と置換");

std::string find_utf8(const QString& s) { return s.toStdString(); }

// A null pointer counts as gone too, so callers can dereference what passes this test.
bool found_text_gone(const EntityPtr& e) { return !e || !e->is_alive(); }

} // namespace

// The linear search keeps the order of first occurrence, which a map would lose: a, b, a gives "a
// 2・b 1". No words give an empty string, which callers use as the sign to leave the summary out.
QString count_summary(const std::vector<QString>& words) {
    std::vector<std::pair<QString, int>> counts;
    for (const QString& word : words) {
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == word; });
        if (it == counts.end()) counts.emplace_back(word, 1);
        else ++it->second;
    }
    QStringList parts;
    for (const auto& [word, n] : counts) parts << word + QStringLiteral(" ") + QString::number(n);
    return parts.join(QStringLiteral("・"));
}

TextFindController::TextFindController(DocumentAccess& documents, SelectionAccess& selection, ToolSwitch& tools,
                                       StatusSink& status, DialogHost& dialogs, PickAccess& picking,
                                       SceneAccess& scene, TempHideController& temp_hide, NamedViewsController& views)
    : documents_(documents),
      selection_(selection),
      tools_(tools),
      status_(status),
      dialogs_(dialogs),
      picking_(picking),
      scene_(scene),
      temp_hide_(temp_hide),
      views_(views) {}

dxf::Document* TextFindController::document() const { return documents_.document(); }

TextFindController::~TextFindController() = default;

void TextFindController::register_commands(CommandTable& table) {
    table.add_run(CommandId::find_replace_text, [this] { find_replace_text(); });
}

TextFindDialog* TextFindController::find_replace_text() {
    if (!documents_.document()) {
        dialogs_.ask(QMessageBox::Information, FIND_TITLE, QStringLiteral("図面を開いてから実行してください。"), QMessageBox::Ok);
        return nullptr;
    }
    // The seed is read before the window is shown, because activating it and focusing its search
    // field take the focus away from the field that holds the selection.
    const QString seed = focused_text_selection();
    // The parent widget owns the window. Closing it only hides it, so the pointer stays usable for
    // later calls.
    if (!_dialog) _dialog = new TextFindDialog(*this, dialogs_.dialog_parent());
    _dialog->open_for(seed);
    _dialog->show();
    _dialog->raise();
    _dialog->activateWindow();
    _dialog->focus_find();
    return _dialog;
}

// A spin box or an editable combo box is itself the focus widget, so its inner line edit has to be
// looked up for the selection. A focus widget of another kind gives an empty string, which leaves
// the search field unchanged.
QString TextFindController::focused_text_selection() const {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return {};
    QString text;
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus)) {
        // The line edit is found as a child because QAbstractSpinBox does not expose it publicly.
        if (auto* inner = spin->findChild<QLineEdit*>()) text = inner->selectedText();
    } else if (auto* combo = qobject_cast<QComboBox*>(focus)) {
        if (combo->isEditable() && combo->lineEdit()) text = combo->lineEdit()->selectedText();
    } else if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        text = line->selectedText();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        text = plain->textCursor().selectedText();
    } else if (auto* rich = qobject_cast<QTextEdit*>(focus)) {
        text = rich->textCursor().selectedText();
    } else {
        return {};
    }
    // QTextCursor separates paragraphs with U+2029 rather than a newline, so both it and the
    // carriage return are mapped before the first line is cut out. "AB", U+2029, "CD" gives "AB";
    // a selection that starts with a break gives an empty seed.
    text.replace(QChar(0x2029), QChar('\n'));
    text.replace(QChar('\r'), QChar('\n'));
    return text.section(QChar('\n'), 0, 0).trimmed();
}

// Filters into a new list and leaves the selection itself alone, so it can be called from const
// code and on each window activation.
std::vector<EntityPtr> TextFindController::selection() const {
    std::vector<EntityPtr> out;
    const DocumentContext* ctx = documents_.context();
    if (!ctx) return out;
    for (const EntityPtr& e : ctx->selected_entities)
        if (!found_text_gone(e)) out.push_back(e);
    return out;
}

text_find::Query TextFindController::query(const TextFindParams& params) const {
    return text_find::Query{find_utf8(params.find), params.match_case, params.fold_width};
}

std::vector<text_find::Hit> TextFindController::search(const TextFindParams& params) const {
    const dxf::Document* doc = documents_.document();
    if (!doc) return {};
    const std::vector<EntityPtr> selected = selection();
    // Any scope other than "selected" searches the whole drawing. With "selected" and nothing
    // selected, the engine gets an empty list rather than null, so the two cases stay distinct.
    const bool only_selected = params.scope == QStringLiteral("selected");
    const PickFilter filter = picking_.pick_layer_filter();
    // The layer test is passed on only when a filter exists and does not already cover every
    // layer. Otherwise null spares the engine a test per layer, and the lambda is not handed over
    // for a filter without a value.
    const bool restricted = filter.has_value() && !(filter.scope() && filter.scope()->every_layer());
    const text_find::ShownTest shown = [&filter](std::string_view layer) { return filter.contains(layer); };
    std::vector<text_find::Hit> hits =
        text_find::scan(doc, query(params), only_selected ? &selected : nullptr, restricted ? &shown : nullptr);
    return mark_temp_hidden_hits(std::move(hits));
}

std::vector<text_find::Hit> TextFindController::mark_temp_hidden_hits(std::vector<text_find::Hit> hits) const {
    const SharedHandleSet hidden = temp_hide_.temp_hidden();
    if (!hidden || hidden->empty()) return hits;
    for (text_find::Hit& h : hits) {
        // A hit that is already blocked keeps its first status, so a reason such as a locked layer
        // is not overwritten by the temporary one.
        if (!h.replaceable()) continue;
        const bool entity_hidden = h.entity && hidden->count(h.entity->handle());
        // An attribute can be hidden through its owner without its own handle being in the set, so
        // both handles are tested.
        const bool owner_hidden = h.owner && hidden->count(h.owner->handle());
        if (entity_hidden || owner_hidden) h.status = find_utf8(TEMP_HIDE_STATUS);
    }
    return hits;
}

// Only builds the commands; nothing changes until the caller runs them. Each hit ends up either as
// one command or in the skipped list with its reason. With two planned hits of 2 and 1 matches and
// one refused hit, there are two commands, one skipped entry and a match count of 3.
TextFindCommands TextFindController::commands(const std::vector<text_find::Hit>& hits,
                                              const TextFindParams& params) const {
    TextFindCommands out;
    const text_find::Query wanted = query(params);
    const std::string replacement = find_utf8(params.replace);
    for (const text_find::Hit& hit : hits) {
        auto [plan, reason] = text_find::plan(hit, wanted, replacement);
        if (!plan) {
            out.skipped.emplace_back(hit, q(reason));
            continue;
        }
        if (hit.kind == text_find::KIND_DIM) {
            // A dimension also has texts in its drawn block. Their new content travels in the same
            // command, so that the dimension and its drawing change and undo together.
            std::vector<DimBlockTextUpdate> updates;
            for (auto& [text, raw] : plan->block_updates) updates.push_back({text, raw});
            out.commands.push_back(std::make_shared<ChangeDimTextCommand>(hit.entity, plan->new_raw, std::move(updates)));
        } else if (hit.kind == text_find::KIND_ATTRIB) {
            out.commands.push_back(std::make_shared<ChangeAttribTextCommand>(hit.owner, hit.entity, plan->new_raw));
        } else {
            out.commands.push_back(std::make_shared<ChangeTextCommand>(hit.entity, plan->new_raw));
        }
        out.matches += plan->count;
    }
    return out;
}

TextFindNextResult TextFindController::replace_next(const text_find::Hit& hit, const TextFindParams& params) {
    if (!documents_.document()) return {0, 0, QStringLiteral("図面がありません")};
    TextFindCommands built = commands({hit}, params);
    // The single hit was refused during planning, so its reason is the first skipped entry.
    // Returning zero replacements tells the window to stay on the row.
    if (built.commands.empty()) {
        const QString reason = built.skipped.empty() ? QString() : built.skipped.front().second;
        status_.show_status(QStringLiteral("文字の置換: 置換しませんでした (%1)").arg(reason), 5000);
        return {0, 0, reason};
    }
    // The lock gate may refuse a text whose layer was locked after the search:
    // only a command that reached the history was a replacement.
    if (!documents_.run_tool_command(built.commands.front(), QStringLiteral("文字の置換: 置換できませんでした: ")))
        return {0, 0, QStringLiteral("置換できませんでした")};
    status_.show_status(
QStringLiteral("文字の置換: 1 個の文字 (%1 か所) を置換しました (Ctrl+Z で戻せます)").arg(built.matches), 5000);
    return {1, built.matches, {}};
}

TextFindAllResult TextFindController::replace_all(const std::vector<text_find::Hit>& hits,
                                                  const TextFindParams& params) {
    TextFindAllResult result;
    if (!documents_.document()) {
        result.message = QStringLiteral("図面がありません。");
        return result;
    }
    TextFindCommands built = commands(hits, params);
    result.skipped = built.skipped;
    std::vector<QString> reasons;
    for (const auto& skipped : built.skipped) reasons.push_back(skipped.second);
    const QString counts = count_summary(reasons);
    const QString tail = counts.isEmpty() ? QString() : QStringLiteral(" 置換しなかった文字: %1。").arg(counts);
    if (built.commands.empty()) {
        result.message = QStringLiteral("置換できる文字がありませんでした。") + tail;
        status_.show_status(QStringLiteral("文字の置換: ") + result.message, 6000);
        return result;
    }
    // Counted before the list is moved into the batch, since both the title and the comparison
    // after the run need the original number.
    const int planned = static_cast<int>(built.commands.size());
    auto batch = std::make_shared<BatchCommand>(std::move(built.commands),
                                                "文字の置換 (" + std::to_string(planned) + ")");
    if (!documents_.run_tool_command(batch, QStringLiteral("文字の置換: 置換できませんでした: "))) {
        result.message = QStringLiteral("置換できませんでした。") + tail;
        return result;
    }
    // The lock gate takes out the texts on layers locked since the search;
    // only the commands left in the batch were replaced.
    result.replaced = static_cast<int>(batch->members().size());
    // With every command still in the batch, the total from planning holds. Otherwise the matches
    // are summed again over the remaining members: of three texts with 2, 1 and 1 matches, losing
    // the first leaves 2 replaced texts and 2 matches.
    if (result.replaced == planned) {
        result.matches = built.matches;
    } else {
        result.matches = 0;
        for (const CommandPtr& c : batch->members()) {
            // Each command class keeps its target in its own member, so each needs its own cast. A
            // new command kind built in commands() has to be added here, or its matches would be
            // missing from a reduced total. The entity pointer links the command back to its hit,
            // so an entity listed in two hits would be counted for both.
            const dxf::Entity* e = nullptr;
            if (auto* t = dynamic_cast<const ChangeTextCommand*>(c.get())) e = t->e.get();
            else if (auto* a = dynamic_cast<const ChangeAttribTextCommand*>(c.get())) e = a->e.get();
            else if (auto* d = dynamic_cast<const ChangeDimTextCommand*>(c.get())) e = d->d.get();
            for (const text_find::Hit& h : hits)
                if (h.entity.get() == e) result.matches += h.count;
        }
    }
    result.message = QStringLiteral("%1 個の文字 (%2 か所) を置換しました（Ctrl+Z の 1 回で全部戻せます）。")
                         .arg(result.replaced)
                         .arg(result.matches) +
                     tail;
    status_.show_status(QStringLiteral("文字の置換: ") + result.message, 8000);
    return result;
}

std::optional<std::array<double, 4>> TextFindController::bbox(const text_find::Hit& hit) const {
    try {
        std::vector<EntityPtr> measured{hit.entity};
        // A dimension is measured by its drawn texts where it has some, so that a jump centers on
        // the words and not on the whole dimension with its lines.
        if (hit.kind == text_find::KIND_DIM) {
            std::vector<EntityPtr> texts = dim_geometry_texts(*hit.entity);
            if (!texts.empty()) measured = std::move(texts);
        }
        std::optional<std::array<double, 4>> box;
        // Texts without a box are passed over and the others are merged: (0, 0, 4, 2) and (3, 1,
        // 9, 5) give (0, 0, 9, 5). The owner's box further down is used only when none of them
        // could be measured.
        for (const EntityPtr& e : measured) {
            const std::optional<Box> b = entity_box(*e);
            if (!b) continue;
            if (!box) box = std::array<double, 4>{b->xmin, b->ymin, b->xmax, b->ymax};
            else *box = {std::min((*box)[0], b->xmin), std::min((*box)[1], b->ymin), std::max((*box)[2], b->xmax),
                         std::max((*box)[3], b->ymax)};
        }
        if (!box && hit.owner) {
            if (const std::optional<Box> b = entity_box(*hit.owner)) box = std::array<double, 4>{b->xmin, b->ymin, b->xmax, b->ymax};
        }
        return box;
    } catch (const std::exception& e) {
        log_line("text_find", std::string("the extents of a found text could not be measured: ") + e.what());
        return std::nullopt;
    }
}

bool TextFindController::jump(const text_find::Hit& hit) {
    // Both pointers are needed: the owner gets selected and the entity gets measured, and either
    // can vanish while the list stays open.
    if (!documents_.document() || found_text_gone(hit.owner) || found_text_gone(hit.entity)) {
        status_.show_status(QStringLiteral("文字の検索: その文字は図面から無くなっています (もう一度検索してください)"), 5000);
        return false;
    }
    if (tools_.tool_mode() != ToolMode::SELECT) tools_.set_tool(ToolMode::SELECT);
    const std::vector<EntityPtr> selected = selection();
    const QString description = QStringLiteral("「%1」 (レイヤ %2・%3)").arg(q(hit.display), q(hit.layer), q(hit.kind_label()));
    // If the owner is already part of the selection, the whole selection is kept and only its
    // marking is shown again. This lets the user step through hits of the "selected" scope without
    // shrinking that scope.
    if (std::find(selected.begin(), selected.end(), hit.owner) == selected.end())
        selection_.set_selection({hit.owner}, QStringLiteral("文字の検索: ") + description);
    else
        selection_.show_selection_visuals();
    // From here on the text is selected, so each remaining way out returns true, even when the
    // view cannot be moved. Only the status message tells the cases apart.
    if (documents_.in_paperspace()) {
        status_.show_status(QStringLiteral("文字の検索: ") + description +
                                QStringLiteral(" を選びました。文字はモデル空間にあるので、紙空間の表示は動かしません"),
                            6000);
        return true;
    }
    const std::optional<std::array<double, 4>> box = bbox(hit);
    if (!box) {
        status_.show_status(QStringLiteral("文字の検索: ") + description +
                                QStringLiteral(" を選びました (位置を測れないため、表示は動かしません)"),
                            6000);
        return true;
    }
    try {
        CadViewport& view = scene_.canvas();
        // The view is recorded before anything below moves it; recorded later, the place the user
        // came from would be lost.
        views_.push_view_history();
        const double vw = std::max(1, view.viewport()->width());
        const double vh = std::max(1, view.viewport()->height());
        // The lower bounds keep a box without width or height, and a view without size, from
        // producing zero sizes in the ratios and the rectangle below.
        const double w = std::max((*box)[2] - (*box)[0], 1e-9);
        const double h = std::max((*box)[3] - (*box)[1], 1e-9);
        const QPointF c(((*box)[0] + (*box)[2]) / 2.0, ((*box)[1] + (*box)[3]) / 2.0);
        view._update_lod();
        const double p = std::max(view.world_per_pixel(), 1e-12);
        // The zoom changes only when the text would be unreadable or would not fit. At 0.5 units
        // per pixel, a text 2.5 units high covers 5 pixels, which is under 10, so the view zooms
        // in.
        const bool too_small = std::min(w, h) / p < 10.0;
        const bool too_large = w / p > 0.9 * vw || h / p > 0.9 * vh;
        if (too_small || too_large) {
            // The rectangle leaves a margin of 1.6 times the box, or grows until the shorter side
            // takes 32 pixels. For a box of 20 by 2.5 in a view of 1600 by 800, fw is max(32, 125)
            // = 125 and fh is max(4, 62.5) = 62.5. That makes 12.8 pixels per unit, so the text is
            // 32 pixels high.
            const double fw = std::max(1.6 * w, std::min(w, h) * vw / 32.0);
            const double fh = std::max(1.6 * h, std::min(w, h) * vh / 32.0);
            // fit_rect keeps the y axis pointing up on screen.
            view.fit_rect(QRectF(c.x() - fw / 2.0, c.y() - fh / 2.0, fw, fh));
        }
        // Centering follows the zoom and also runs without one, so a text of readable size is
        // brought to the middle at the current scale.
        view._pin_scene_point_to_view(c, QPointF(vw / 2.0, vh / 2.0));
        view.resetCachedContent();
        view.viewport()->update();
        view._update_lod();
    } catch (const std::exception& e) {
        status_.show_status(QStringLiteral("文字の検索: ") + description +
                                QStringLiteral(" を選びましたが、表示を動かせませんでした (%1)").arg(q(e.what())),
                            6000);
        return true;
    }
    status_.show_status(QStringLiteral("文字の検索: ") + description + QStringLiteral(" を画面の中央に出して選びました"), 5000);
    return true;
}

} // namespace pelmio
