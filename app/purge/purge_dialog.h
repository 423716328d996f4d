#pragma once
// The list of definitions nothing uses, grouped by kind with tick boxes; the
// ticked ones are what the window purges. The dialog changes nothing itself.
#include <QDialog>
#include <QString>

#include <vector>

#include "modules/state/purge/purge.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace pelmio {

class PurgeDialog : public QDialog {
public:
    explicit PurgeDialog(const purge::PurgePlan& plan, QWidget* parent = nullptr);

    /// The plan's items whose rows are ticked, in the plan's order.
    std::vector<PurgeItem> selected_items() const;
    /// Ticks or unticks the row of that kind and name; false when there is none.
    bool set_checked(const QString& kind, const QString& name, bool ticked);
    void set_all_checked(bool ticked);

    QTreeWidget* tree() const { return _tree; }
    QLabel* count_line() const { return _count; }
    QLabel* note() const { return _note; }
    QPushButton* delete_button() const { return _delete; }

private:
    /// The count line and the delete button after a change of ticks.
    void recount();
    QTreeWidgetItem* row_of(const QString& key) const;

    purge::PurgePlan _plan;
    QTreeWidget* _tree = nullptr;
    QLabel* _count = nullptr;
    QLabel* _note = nullptr;
    QPushButton* _delete = nullptr;
    /// While rows are built or all ticks are set, the recount waits and runs once at the end.
    bool _hold_recount = false;
};

/// The text of an item row's key: "{kind}|{name}".
QString purge_item_key(const PurgeItem& item);

} // namespace pelmio
