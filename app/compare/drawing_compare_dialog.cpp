/*
 * Drives one comparison at a time. start() checks the two choices, clears the previous run and
 * hands both documents to a worker thread; its finished signal brings control back to
 * finished_comparison(), which takes the outcome, builds the scene items on the window thread and
 * fills list, counts and warnings. A non-null _worker marks a run under way, so a close requested
 * meanwhile is put off until the worker has stopped. _last owns the scenes whose fragments the
 * items in _picture paint, hence the fixed teardown order: view, picture, outcome.
 */
#include "app/compare/drawing_compare_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QGraphicsItem>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

#include "app/compare/compare_view.h"
#include "app/host/dialog_host.h"
#include "core/base/log.h"
#include "core/base/number_format.h"
#include "dxf/geometry/bbox.h"

namespace pelmio {

namespace {

// Pairs the kind text, matched against Difference::kind and the list's first column, with the
// colour that filter_items() finds again on the drawn bundles. The position in KINDS is also the
// index into _boxes, and the first three positions index the counts, so the table, the boxes and
// the loops over three must change together.
struct KindColour {
    const char* kind;
    const char* color;
};
/// The kinds in the order of the filter boxes, with their colours.
constexpr KindColour KINDS[] = {{drawing_compare::KIND_ADDED, COMPARE_ADDED_COLOR},
                                {drawing_compare::KIND_REMOVED, COMPARE_REMOVED_COLOR},
                                {drawing_compare::KIND_CHANGED, COMPARE_CHANGED_COLOR},
                                {"共通", COMPARE_COMMON_COLOR}};

/// Lifts the items of the differences above every common item.
constexpr double DIFFERENCES_ABOVE = 1.0e6;

/// Slices of assembly between two turns of the event loop.
constexpr auto ASSEMBLY_SLICE = std::chrono::milliseconds(12);

QString counted(std::size_t n) { return QString::fromStdString(format_thousands(static_cast<double>(n), 0)); }

// The header value may be held as an integer or a double, so 4 and 4.0 both come out as 4 and
// compare equal. A missing entry or another type gives 0, so two drawings without the entry pass
// the unit check in start().
std::int64_t insunits_of(const dxf::Document& doc) {
    const dxf::DxfValue v = doc.header().get_or("$INSUNITS", std::int64_t{0});
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
    return 0;
}

} // namespace

// Keeps the contexts as plain pointers and asks for their documents later, in start(), so they
// must outlive the dialog.
DrawingCompareDialog::DrawingCompareDialog(DialogHost& dialogs, std::vector<DocumentContext*> contexts,
                                           dxf::Configuration config, QWidget* parent)
    : QDialog(parent), _dialogs(dialogs), _contexts(std::move(contexts)), _config(std::move(config)) {
    setWindowTitle(QStringLiteral("図面比較 — DXF・DWG・JWW"));
    resize(1120, 760);
    auto* layout = new QVBoxLayout(this);

    auto* hint = new QLabel(
        QStringLiteral("新旧の図面を「ファイル → 開く」で開いてから選択してください。未保存の編集も比較します。\n"
                       "モデル空間の同じ単位・縮尺・原点で比較します。形状・位置の変更は削除＋追加、属性だけの変更は橙色です。\n"
                       "元図面は変更しません。非表示レイヤも対象。外部画像・3D・拡張データ・表示順序は比較対象外です。"),
        this);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto* choice = new QHBoxLayout;
    _old_list = new QComboBox(this);
    _new_list = new QComboBox(this);
    // Both lists are filled in the order of _contexts, so a list index is also the context index;
    // start() relies on this.
    for (QComboBox* list : {_old_list, _new_list}) {
        for (std::size_t i = 0; i < _contexts.size(); ++i) {
            const DocumentContext& ctx = *_contexts[i];
            QString text = QString::fromStdString(ctx.title());
            if (ctx.is_modified()) text += QStringLiteral("（未保存の変更あり）");
            list->addItem(text);
            list->setItemData(static_cast<int>(i),
                              ctx.filepath() ? QString::fromStdString(*ctx.filepath()) : QStringLiteral("未保存の図面"),
                              Qt::ToolTipRole);
        }
        list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    }
    _old_list->setCurrentIndex(0);
    // Preselects the first two drawings; with a single one both lists show it, and start() refuses
    // the pair.
    _new_list->setCurrentIndex(_contexts.size() > 1 ? 1 : 0);
    _start_button = new QPushButton(QStringLiteral("比較する"), this);
    choice->addWidget(new QLabel(QStringLiteral("旧図面"), this));
    choice->addWidget(_old_list, 1);
    choice->addWidget(new QLabel(QStringLiteral("新図面"), this));
    choice->addWidget(_new_list, 1);
    choice->addWidget(_start_button);
    layout->addLayout(choice);

    auto* offset = new QHBoxLayout;
    offset->addWidget(new QLabel(QStringLiteral("旧図面の位置補正（図面単位）"), this));
    _x = new QDoubleSpinBox(this);
    _y = new QDoubleSpinBox(this);
    for (auto [field, name] : {std::pair{_x, "X"}, std::pair{_y, "Y"}}) {
        field->setRange(-1e10, 1e10);
        field->setDecimals(6);
        field->setValue(0.0);
        offset->addWidget(new QLabel(QString::fromUtf8(name), this));
        offset->addWidget(field);
    }
    offset->addStretch(1);
    layout->addLayout(offset);

    auto* filters = new QHBoxLayout;
    for (std::size_t i = 0; i < std::size(KINDS); ++i) {
        auto* box = new QCheckBox(QString::fromUtf8(KINDS[i].kind), this);
        // Ticked before the signal is connected: filter_items() uses _list and _view, which are
        // still null at this point.
        box->setChecked(true);
        box->setStyleSheet(QStringLiteral("QCheckBox { color: %1; font-weight: bold; }").arg(KINDS[i].color));
        connect(box, &QCheckBox::toggled, this, [this] { filter_items(); });
        filters->addWidget(box);
        _boxes[i] = box;
    }
    filters->addStretch(1);
    filters->addWidget(new QLabel(QStringLiteral("ホイール：拡大縮小 ／ ドラッグ：移動 ／ 一覧選択：差分へ拡大"), this));
    _fit_button = new QPushButton(QStringLiteral("全体表示"), this);
    filters->addWidget(_fit_button);
    layout->addLayout(filters);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    _list = new QTreeWidget(splitter);
    _list->setHeaderLabels({QStringLiteral("差分"), QStringLiteral("種類"), QStringLiteral("レイヤ")});
    _list->setRootIsDecorated(false);
    _list->setUniformRowHeights(true);
    _list->setMinimumWidth(250);
    _view = new CompareView(splitter);
    splitter->addWidget(_list);
    splitter->addWidget(_view);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);

    _status = new QLabel(QStringLiteral("旧図面・新図面を選び「比較する」を押してください。"), this);
    _status->setWordWrap(true);
    layout->addWidget(_status);

    auto* bottom = new QHBoxLayout;
    _details_button = new QPushButton(QStringLiteral("比較できない図形の詳細"), this);
    _details_button->setEnabled(false);
    _close_button = new QPushButton(QStringLiteral("閉じる"), this);
    // Push buttons in a dialog are auto-default, so Enter could press them; closing is taken out
    // of that.
    _close_button->setAutoDefault(false);
    bottom->addWidget(_details_button);
    bottom->addStretch(1);
    bottom->addWidget(_close_button);
    layout->addLayout(bottom);

    connect(_start_button, &QPushButton::clicked, this, [this] { start(); });
    connect(_fit_button, &QPushButton::clicked, this, [this] { _fit_all(); });
    connect(_details_button, &QPushButton::clicked, this, [this] { show_warnings(); });
    connect(_close_button, &QPushButton::clicked, this, [this] { reject(); });
    // The current item is null when the list is emptied, as in _discard(). The row's user data
    // holds the index into the result's differences.
    connect(_list, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item) focus_difference(item->data(0, Qt::UserRole).toInt());
    });
    _timer.setInterval(150);
    connect(&_timer, &QTimer::timeout, this, [this] { progress(); });
}

// Stops a running worker and waits for it, since it refers to the held documents and to _picture.
// The view is a child widget and outlives the members, so it must let go of renderers and scene
// before those are freed.
DrawingCompareDialog::~DrawingCompareDialog() {
    if (_worker) {
        _worker->request_cancel();
        _worker->wait();
    }
    _view->set_renderers({});
    _view->setScene(nullptr);
    _picture.reset(); // the items go before the scenes whose fragments they paint
}

QString DrawingCompareDialog::status_text() const { return _status->text(); }

void DrawingCompareDialog::_set_status(const QString& text) { _status->setText(text); }

// Same teardown order as the destructor: the view lets go first, then the items, and last the
// outcome with the scenes and copies. Called before a new run and after a cancelled or failed one.
void DrawingCompareDialog::_discard() {
    _list->clear();
    _warnings.clear();
    _details_button->setEnabled(false);
    _view->set_renderers({});
    _view->setScene(nullptr);
    _picture.reset();
    _last = CompareWorker::Outcome{};
}

void DrawingCompareDialog::_set_running(bool running) {
    for (QWidget* w : std::initializer_list<QWidget*>{_start_button, _old_list, _new_list, _x, _y})
        w->setEnabled(!running);
    _close_button->setText(running ? QStringLiteral("中止して閉じる") : QStringLiteral("閉じる"));
}

void DrawingCompareDialog::start() {
    if (_worker) return;
    const int old_at = _old_list->currentIndex(), new_at = _new_list->currentIndex();
    if (old_at < 0 || new_at < 0 || old_at == new_at || old_at >= static_cast<int>(_contexts.size()) ||
        new_at >= static_cast<int>(_contexts.size())) {
        _set_status(QStringLiteral("異なる2つの図面を選択してください。"));
        return;
    }
    std::shared_ptr<dxf::Document> old_doc = _contexts[static_cast<std::size_t>(old_at)]->doc();
    std::shared_ptr<dxf::Document> new_doc = _contexts[static_cast<std::size_t>(new_at)]->doc();
    // Different list entries can still share one document, so the pointers are compared as well.
    if (!old_doc || !new_doc || old_doc == new_doc) {
        _set_status(QStringLiteral("異なる2つの図面を選択してください。"));
        return;
    }
    if (insunits_of(*old_doc) != insunits_of(*new_doc)) {
        _set_status(QStringLiteral("図面の単位が異なります。元図面の単位・縮尺を確認してそろえてください。"));
        return;
    }
    _discard();
    _picture = std::make_unique<QGraphicsScene>();
    _set_running(true);
    // The worker keeps references to the documents, so these shared pointers keep them alive even
    // if their owner lets go during the run.
    _old_held = std::move(old_doc);
    _new_held = std::move(new_doc);
    _worker = std::make_unique<CompareWorker>(*_old_held, *_new_held, _picture.get(), _config, _x->value(),
                                              _y->value());
    // Queued, so the handler runs from this thread's event loop and may delete the worker that
    // sent the signal.
    connect(_worker.get(), &QThread::finished, this, [this] { finished_comparison(); }, Qt::QueuedConnection);
    _set_status(_worker->phase());
    _worker->start();
    _timer.start();
}

void DrawingCompareDialog::progress() {
    if (_worker && !_close_pending) _set_status(_worker->phase());
}

void DrawingCompareDialog::finished_comparison() {
    if (!_worker) return;
    _timer.stop();
    // A QThread must not be destroyed while running, and finished is emitted just before the
    // thread ends; wait() closes that gap before the outcome is taken and the worker deleted.
    _worker->wait();
    _last = _worker->take_outcome();
    _worker.reset();
    _old_held.reset();
    _new_held.reset();
    // A close asked for during the run wins even if the comparison completed in the meantime: the
    // outcome is dropped and the deferred close carried out.
    if (_close_pending) {
        _discard();
        QDialog::reject();
        return;
    }
    _set_running(false);
    // No result means cancelled or failed; an empty error text tells the first from the second.
    if (!_last.result) {
        const QString why = _last.error.isEmpty() ? QStringLiteral("中止しました") : _last.error;
        _discard();
        _set_status(QStringLiteral("比較できませんでした：") + why);
        return;
    }

    // The items are made here, in slices, so that the window keeps turning.
    for (CompareScene* scene : {_last.old_scene.get(), _last.new_scene.get()}) {
        // One slice works for about 12 ms, then pending events get a turn. Clicks and keys are
        // held back until assembly is over: _worker is already null here, so a click on the start
        // button would begin a new run and free the scenes being walked.
        while (!scene->assemble_until(std::chrono::steady_clock::now() + ASSEMBLY_SLICE))
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // Differences lie over the common grey: a removal where a duplicate
    // stayed would else be hidden under it.
    for (const CompareScene* scene : {_last.old_scene.get(), _last.new_scene.get()})
        for (const std::unique_ptr<Bundle>& b : scene->bundles())
            if (b && b->item && b->pen.color().name() != QLatin1String(COMPARE_COMMON_COLOR))
                b->item->setZValue(b->item->zValue() + DIFFERENCES_ABOVE);
    const drawing_compare::Comparison& result = *_last.result;
    for (const std::string& w : result.warnings) _warnings << QString::fromStdString(w);
    for (const CompareScene* scene : {_last.old_scene.get(), _last.new_scene.get()})
        for (const auto& [entity, issues] : scene->render_issues())
            for (const auto& [kind, detail] : issues)
                _warnings << QStringLiteral("表示できない図形: ") + QString::fromStdString(detail);

    _view->setScene(_picture.get());
    _view->set_renderers({_last.old_scene.get(), _last.new_scene.get()});
    _picture->setSceneRect(_picture->itemsBoundingRect());
    _fit_all();

    std::size_t counts[3] = {0, 0, 0};
    for (const drawing_compare::Difference& d : result.differences)
        for (int k = 0; k < 3; ++k)
            if (d.kind == KINDS[k].kind) ++counts[k];
    QString status = QStringLiteral("追加 %1個 ／ 削除 %2個 ／ 変更 %3個 ／ 共通 %4個 ／ 比較対象外 %5件")
                         .arg(counted(counts[0]), counted(counts[1]), counted(counts[2]), counted(result.unchanged),
                              counted(static_cast<std::size_t>(_warnings.size())));
    if (!_warnings.isEmpty()) status += QStringLiteral(" — 対象外があるため、図面全体が一致するとは判定できません。");
    if (result.differences.size() > static_cast<std::size_t>(MAX_ROWS))
        status += QStringLiteral(" 一覧は先頭5,000件を表示しています（画面は全件）。");
    _set_status(status);
    _details_button->setEnabled(!_warnings.isEmpty());

    QList<QTreeWidgetItem*> rows;
    // With 7,200 differences the list gets 5,000 rows, while the counts above cover all 7,200.
    const std::size_t shown = std::min(result.differences.size(), static_cast<std::size_t>(MAX_ROWS));
    rows.reserve(static_cast<qsizetype>(shown));
    for (std::size_t i = 0; i < shown; ++i) {
        const drawing_compare::Difference& d = result.differences[i];
        const dxf::EntityPtr& e = d.kind == drawing_compare::KIND_REMOVED ? d.old_entity : d.new_entity;
        auto* row = new QTreeWidgetItem({QString::fromStdString(d.kind), QString::fromStdString(e->dxftype()),
                                         QString::fromUtf8(e->layer().data(), static_cast<qsizetype>(e->layer().size()))});
        row->setData(0, Qt::UserRole, static_cast<int>(i));
        rows.append(row);
    }
    _list->addTopLevelItems(rows);
    // Boxes may have been unticked before or during the run, when filter_items() had nothing to
    // act on; their state is applied now.
    filter_items();
}

// Works on two separate sets: picture bundles are matched to a box by their colour, list rows by
// their kind text. A toggle during a run returns at once and takes effect when
// finished_comparison() calls this again.
void DrawingCompareDialog::filter_items() {
    if (_worker) return;
    // The colours as numbers, read once: a toggle walks thousands of bundles.
    QRgb kind_rgb[std::size(KINDS)];
    for (std::size_t i = 0; i < std::size(KINDS); ++i) kind_rgb[i] = QColor(KINDS[i].color).rgb() & RGB_MASK;
    auto box_of = [this, &kind_rgb](const QColor& color) -> QCheckBox* {
        const QRgb rgb = color.rgb() & RGB_MASK;
        for (std::size_t i = 0; i < std::size(KINDS); ++i)
            if (rgb == kind_rgb[i]) return _boxes[i];
        return nullptr;
    };
    for (const CompareScene* scene : {_last.old_scene.get(), _last.new_scene.get()}) {
        if (!scene) continue;
        for (const std::unique_ptr<Bundle>& b : scene->bundles()) {
            if (!b || !b->item) continue;
            QCheckBox* box = box_of(b->pen.color());
            // A bundle whose pen has no kind's colour is judged by its brush, if it has one; with
            // no match there either it stays visible whatever the boxes say.
            if (!box && b->brush) box = box_of(b->brush->color());
            b->item->setVisible(!box || box->isChecked());
        }
    }
    // Rows change only where their box changed: hiding thousands of rows
    // one by one relays the list each time.
    const QString kinds[3] = {QString::fromUtf8(KINDS[0].kind), QString::fromUtf8(KINDS[1].kind),
                              QString::fromUtf8(KINDS[2].kind)};
    for (int i = 0, n = _list->topLevelItemCount(); i < n; ++i) {
        QTreeWidgetItem* row = _list->topLevelItem(i);
        bool shown = true;
        for (std::size_t k = 0; k < 3; ++k)
            if (row->text(0) == kinds[k]) shown = _boxes[k]->isChecked();
        // isHidden() equal to shown means the row is in the wrong state: hidden and wanted gives
        // true == true and is shown, visible and wanted gives false == true and is left alone.
        if (row->isHidden() == shown) row->setHidden(!shown);
    }
    _view->picture_changed();
}

void DrawingCompareDialog::focus_difference(int row) {
    if (!_last.result || row < 0 || static_cast<std::size_t>(row) >= _last.result->differences.size()) return;
    const drawing_compare::Difference& d = _last.result->differences[static_cast<std::size_t>(row)];
    // Whichever sides the difference has go into one box, so the view covers the old and the new
    // place together.
    std::vector<dxf::EntityPtr> both;
    for (const dxf::EntityPtr& e : {d.old_entity, d.new_entity})
        if (e) both.push_back(e);
    dxf::BoundingBox box;
    try {
        box = dxf::bbox(both);
    } catch (const std::exception& err) {
        log_line("compare", std::string("the extent of a difference could not be told: ") + err.what());
    }
    if (!box.has_data()) {
        _set_status(QStringLiteral("この差分の範囲を取得できません。全体表示で確認してください。"));
        return;
    }
    const double x0 = box.extmin().x, y0 = box.extmin().y, w = box.extmax().x - x0, h = box.extmax().y - y0;
    // The margin is a quarter of the longer side, with 1.0 as the least side. A 40 by 20 box gets
    // 10 on each edge and shows as 60 by 40; a single point gets 0.25 and a 0.5 by 0.5 view
    // instead of an empty rectangle.
    const double grow = std::max({w, h, 1.0}) / 4.0;
    _view->fit_rect(QRectF(x0 - grow, y0 - grow, w + 2 * grow, h + 2 * grow));
}

void DrawingCompareDialog::show_warnings() {
    QStringList lines = _warnings.mid(0, MAX_WARNINGS_SHOWN);
    if (_warnings.size() > MAX_WARNINGS_SHOWN) lines << QStringLiteral("…先頭100件を表示");
    _dialogs.ask(QMessageBox::Information, QStringLiteral("比較対象外"), lines.join(QLatin1Char('\n')),
                 QMessageBox::Ok);
}

void DrawingCompareDialog::_fit_all() {
    if (!_picture) return;
    _view->fit_rect(_picture->itemsBoundingRect());
}

// Escape and the close button arrive here. While a run is under way the dialog stays open and
// returns to the event loop rather than waiting; finished_comparison() then does the closing.
void DrawingCompareDialog::reject() {
    if (_worker) {
        _close_pending = true;
        _worker->request_cancel();
        _set_status(QStringLiteral("中止しています…"));
        return;
    }
    QDialog::reject();
}

// The title bar's close button comes this way. Ignoring the event keeps the window up until the
// worker has stopped, and reject() records the wish to close.
void DrawingCompareDialog::closeEvent(QCloseEvent* event) {
    if (_worker) {
        event->ignore();
        reject();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace pelmio
