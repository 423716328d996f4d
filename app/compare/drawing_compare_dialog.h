#pragma once
// The comparison window: the user picks an old and a new drawing among the
// open ones, may shift the old one, and compares; both drawings are then
// overlaid in one picture, common entities grey, additions blue, removals
// red, property-only changes orange, beside the list of differences, colour
// filters and a status line. The comparison runs on copies on a worker
// thread; the open drawings are never changed.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <memory>
#include <vector>

#include "app/compare/compare_worker.h"
#include "core/history/document_context.h"
#include "dxf/draw/config.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace pelmio {

class CompareView;
class DialogHost;

class DrawingCompareDialog : public QDialog {
public:
    /// Rows the list shows at most; the picture shows every difference.
    static constexpr int MAX_ROWS = 5000;
    /// Warnings the details box lists at most.
    static constexpr int MAX_WARNINGS_SHOWN = 100;

    /// `contexts`: the open tabs holding a drawing, in tab order (two or more).
    DrawingCompareDialog(DialogHost& dialogs, std::vector<DocumentContext*> contexts, dxf::Configuration config,
                         QWidget* parent = nullptr);
    ~DrawingCompareDialog() override;

    /// The "比較する" button: checks the choice and starts the worker.
    void start();
    /// Copies the worker's progress text into the status line (timer tick).
    void progress();
    /// The worker has finished: shows its picture, list and counts.
    void finished_comparison();
    /// Shows the picture's colours and the list's rows of the ticked kinds.
    void filter_items();
    /// Fits the view round the difference of list row `row`.
    void focus_difference(int row);
    /// Lists the entities that could not be compared or drawn.
    void show_warnings();
    /// Closes, or while a comparison runs, cancels it and closes once it stopped.
    void reject() override;

    bool running() const noexcept { return static_cast<bool>(_worker); }
    const std::optional<drawing_compare::Comparison>& comparison() const noexcept { return _last.result; }
    /// The warnings of the last run: the comparison's and the drawing's.
    const QStringList& warnings() const noexcept { return _warnings; }
    QString status_text() const;
    QComboBox* old_list() const { return _old_list; }
    QComboBox* new_list() const { return _new_list; }
    QDoubleSpinBox* x_field() const { return _x; }
    QDoubleSpinBox* y_field() const { return _y; }
    QPushButton* start_button() const { return _start_button; }
    QPushButton* close_button() const { return _close_button; }
    QPushButton* details_button() const { return _details_button; }
    /// The filter boxes in the order added, removed, changed, common.
    QCheckBox* filter_box(int i) const { return _boxes[static_cast<std::size_t>(i)]; }
    QTreeWidget* list() const { return _list; }
    CompareView* view() const { return _view; }
    /// The scenes of the last run (null before one).
    const CompareScene* old_scene() const { return _last.old_scene.get(); }
    const CompareScene* new_scene() const { return _last.new_scene.get(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _set_running(bool running);
    void _fit_all();
    void _set_status(const QString& text);
    /// Discards the picture, the scenes, the copies and the result.
    void _discard();

    DialogHost& _dialogs;
    std::vector<DocumentContext*> _contexts;
    dxf::Configuration _config;
    /// The drawings being compared, held while the worker reads them.
    std::shared_ptr<dxf::Document> _old_held, _new_held;

    QComboBox* _old_list = nullptr;
    QComboBox* _new_list = nullptr;
    QDoubleSpinBox* _x = nullptr;
    QDoubleSpinBox* _y = nullptr;
    QPushButton* _start_button = nullptr;
    QPushButton* _fit_button = nullptr;
    QPushButton* _details_button = nullptr;
    QPushButton* _close_button = nullptr;
    std::array<QCheckBox*, 4> _boxes{};
    QTreeWidget* _list = nullptr;
    CompareView* _view = nullptr;
    QLabel* _status = nullptr;
    QTimer _timer;

    std::unique_ptr<CompareWorker> _worker;
    CompareWorker::Outcome _last;
    std::unique_ptr<QGraphicsScene> _picture;
    QStringList _warnings;
    bool _close_pending = false;
};

} // namespace pelmio
