#pragma once
// The polyline edit menu: the two vertex tools and two operations on the
// current selection (open or close polylines; lines and arcs to polylines),
// offered in the Modify menu, the canvas context menu and, as a choice
// dialog, behind PE and PEDIT. The operations change what they can in one
// undo step and name what they left alone, with reasons and counts.
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "core/history/command.h"
#include "core/commands/add_commands.h"
#include "dxf/model/entity.h"
#include "modules/edit/pline_edit/pline_edit.h"

class QMenu;

namespace pelmio {

class CommandTable;
class DialogHost;
class DocumentAccess;
class DocumentContext;
class SceneAccess;
class StatusSink;
class ToolSwitch;

/// The tag of the choice dialog.
inline const QString PE_TAG = QStringLiteral("[ポリライン編集]");
/// The operations in menu order; the index of the chosen one selects it.
inline const QStringList PE_CHOICES = {QStringLiteral("頂点を追加"), QStringLiteral("頂点を削除"),
                                        QStringLiteral("開く / 閉じる"), QStringLiteral("線・円弧をポリラインにする")};

/// The four operations of the menu over the active drawing's selection.
class PlineMenu {
public:
    PlineMenu(DocumentAccess& documents, SceneAccess& scene, StatusSink& status, DialogHost& dialogs,
              ToolSwitch& tools);
    /// The submenu's filling and the three operations its entries, keys and aliases run.
    void register_commands(CommandTable& table);

    /// Adds the four operations to `menu`, which owns their actions.
    void fill_menu(QMenu* menu);
    /// PE / PEDIT: asks which operation to run and runs it.
    void edit_ask();
    /// Opens the closed and closes the open selected polylines, in one undo step.
    void toggle_closed();
    /// Turns the selected lines and arcs into polylines, joining pieces of one
    /// height and look whose ends meet, in one undo step.
    void convert_lines_arcs();

private:
    DocumentAccess& documents_;
    SceneAccess& scene_;
    StatusSink& status_;
    DialogHost& dialogs_;
    ToolSwitch& tools_;
};

/// True (with the reason in the status bar) when no drawing is open or the
/// paper space is shown.
bool pline_guard(DocumentAccess& documents, StatusSink& status, const QString& tag);
/// The selected entities of `ctx` still in the drawing whose type is one of `types`, in selection order.
std::vector<dxf::EntityPtr> pline_selected(const DocumentContext* ctx, std::initializer_list<std::string_view> types);
/// One line or arc taken for joining: its owner, its piece and its height.
struct PlinePiece {
    dxf::EntityPtr entity;
    pline_edit::Piece piece;
    double z = 0.0;
};
/// The piece of a LINE or ARC in world coordinates, or the reason to leave it
/// as it is (a locked layer, ends at two heights, no length, a tilted plane,
/// no sweep, unreadable).
std::variant<PlinePiece, QString> pline_take_line_or_arc(const dxf::Document* doc, const dxf::EntityPtr& e);
/// Runs `cmd` through the active history with the lock notice attached;
/// true when it ran and became the newest step. An error took back what the
/// step had done and shows after `failure` ("{tag} …: ") with
/// " (図面は変えていません)" for 8 s; a refusal of the lock gate is told by
/// the gate itself.
bool pline_run_step(DocumentAccess& documents, SceneAccess& scene, StatusSink& status, const CommandPtr& cmd,
                    const QString& failure);
/// The new LWPOLYLINE of one chain: its vertices, closed as the chain is,
/// with `look` and, at a height other than 0, that elevation.
std::shared_ptr<AddEntityDirectCommand> pline_chain_command(dxf::Document* doc, const pline_edit::Chain& chain,
                                                             const dxf::DxfAttribs& look, double z);
/// "レイヤ「{layer}」がロック", the skip reason of an entity on a locked layer.
QString pline_locked_reason(const dxf::EntityPtr& e);
/// " (そのままにした図形: reason ×n / …)" for the reasons in order of first
/// appearance; empty when nothing was skipped.
QString pline_skip_note(const std::vector<QString>& reasons);

} // namespace pelmio
