#pragma once
// Temporary hiding of objects: which model-space entities the screen leaves
// out for the moment (hide, isolate, show all), the status-bar count and the
// note of an open print dialog. Hiding is a view state only: the drawing, its
// history and its modified mark never change here. The hidden set itself is
// the active document's (DocumentContext::hidden_handles).
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "core/history/handle_set.h"
#include "dxf/model/entity.h"

namespace pelmio {

class DocumentAccess;
class LayerPanelController;
class SceneAccess;
class SelectionAccess;
class StatusBarController;
class StatusSink;
class ThemeController;

class TempHideController {
public:
    /// Connects the status-bar count, whose click shows everything again.
    TempHideController(DocumentAccess& documents, SelectionAccess& selection, SceneAccess& scene, StatusSink& status,
                       StatusBarController& status_bar, ThemeController& theme, LayerPanelController& layer_panel);

    static inline const QString TEMP_HIDE_INCLUDED_NOTE = QStringLiteral("一時的に隠した図形も対象です");
    static inline const QString TEMP_HIDE_BACK_HINT =
        QStringLiteral("戻すとき: 表示 →「隠した図形をすべて表示」/ 状態欄の「一時非表示」をクリック");

    /// The active document's hidden handles (the shared empty set without one).
    SharedHandleSet temp_hidden() const;
    /// The hidden entities that still exist in the model space.
    std::vector<dxf::EntityPtr> temp_hidden_entities() const;
    /// Their number, through the document's count memo.
    std::size_t temp_hidden_count();
    /// "一時的に隠した図形 {n} 個も{verb}", or "" while nothing is hidden.
    QString temp_hidden_note(const QString& verb);
    /// The note that a whole-drawing change reaches hidden entities too, with
    /// how many of `entities` are hidden; "" when none is.
    QString temp_hidden_included_note(const std::vector<dxf::EntityPtr>& entities) const;

    void hide_selected_objects();
    void isolate_selected_objects();
    void show_all_hidden_objects();
    /// The status-bar button and an open print dialog's note follow the count.
    void sync_temp_hide_ui();
    /// Shows "一時非表示 N" (thousands separated) while N > 0, else hides it.
    void update_temp_hidden_button(qint64 count);

    /// Set by an open print dialog: shows its note of n hidden entities.
    std::function<void(std::size_t)> set_hidden_note;

private:
    /// False, after its message, without a drawing or in a paper layout.
    bool _temp_hide_ready(const QString& what);
    /// The selected model-space entities after the dead ones left the
    /// selection; paper-space entities are passed over.
    std::vector<dxf::EntityPtr> _selected_model_entities();
    /// Replaces the hidden set; `touched` disappear or reappear on screen.
    /// `live_count`, when the caller knows it: how many live model-space
    /// entities the set hides, kept so that the status need not count them.
    void _set_temp_hidden(SharedHandleSet handles, const std::vector<dxf::EntityPtr>& touched,
                          std::optional<std::size_t> live_count = std::nullopt);
    void _redraw_for_temp_hide(const std::vector<dxf::EntityPtr>& touched);

    DocumentAccess& documents_;
    SelectionAccess& selection_;
    SceneAccess& scene_;
    StatusSink& status_;
    StatusBarController& status_bar_;
    ThemeController& theme_;
    LayerPanelController& layer_panel_;
};

} // namespace pelmio
