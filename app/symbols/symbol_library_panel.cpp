/*
 * Lets the user pick a library symbol or a registered figure from a searchable tree, previews it,
 * and sends the choice with its angle, scale and display mode out as signals. A selection runs
 * through _on_current_changed(), then for symbols _refresh_symbol() and _update_dimensions();
 * placing or editing ends in request(), which reads the widgets afresh. The scale and size fields
 * describe the same thing and are tied by _last_auto_scale, the scale computed for the symbol,
 * which must be set before either is derived from the other. Signal blockers keep the two fields
 * from driving each other in a loop.
 */
#include "app/symbols/symbol_library_panel.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>

#include "app/widgets/restyle_scroll_area.h"
#include "core/base/log.h"
#include "core/base/number_format.h"
#include "modules/draw/symbol_library/symbols.h"

namespace pelmio {
namespace sl = symbol_library;
namespace {

// These strings are stored in the tree items under ROLE_KIND, and the "sym" and "fig" ones also
// leave the panel as "kind" in request(), so receivers depend on their spelling.
const QString KIND_CAT = QStringLiteral("cat");
const QString KIND_SYM = QStringLiteral("sym");
const QString KIND_FIG = QStringLiteral("fig");
const QString KIND_HINT = QStringLiteral("hint");

QString qs(const std::string& s) { return QString::fromStdString(s); }

/// Up to `decimals` decimals, trailing zeros and a trailing point removed.
QString trimmed_number(double value, int decimals) {
    QString text = QString::number(value, 'f', decimals);
    // Zeros are stripped only behind a decimal point: 12.500 becomes 12.5 and 3.000 becomes 3,
    // while a plain 100 must not shrink to 1.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    }
    // A tiny negative value rounds to "-0.000" and is trimmed to "-0"; it is shown as "0".
    if (text.isEmpty() || text == QStringLiteral("-0")) text = QStringLiteral("0");
    return text;
}

// A heading carries a kind but no key. current() rejects that kind, so selecting a heading counts
// as having nothing selected.
QTreeWidgetItem* heading(const QString& text) {
    auto* item = new QTreeWidgetItem(QStringList{text});
    item->setData(0, SymbolLibraryPanel::ROLE_KIND, KIND_CAT);
    return item;
}

} // namespace

QString size_text(const std::pair<double, double>& size) {
    return trimmed_number(size.first, 3) + QStringLiteral(" × ") + trimmed_number(size.second, 3) +
           QStringLiteral(" mm");
}

SymbolPreviewWidget::SymbolPreviewWidget(QWidget* parent) : QWidget(parent) { setMinimumHeight(110); }

// Replaces the outline but keeps the angle, so a rotation already entered also applies to the next
// symbol shown.
void SymbolPreviewWidget::set_polylines(sl::Polylines polylines, const QString& caption) {
    polylines_ = std::move(polylines);
    caption_ = caption;
    update();
}

void SymbolPreviewWidget::set_angle(double degrees) {
    angle_ = degrees;
    update();
}

void SymbolPreviewWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF frame = QRectF(rect()).adjusted(6, 6, -6, -6);
    p.setPen(QPen(palette().mid().color(), 1));
    p.setBrush(palette().base());
    p.drawRect(frame);
    // The stored outline stays unturned and is rotated afresh on each paint, so repeated angle
    // changes do not accumulate rounding errors. Fitting happens after the turn, because a rotated
    // shape has a different box.
    const sl::Polylines turned = sl::transform_polylines(polylines_, 1.0, angle_);
    if (const std::optional<dxf::Box> box = sl::bbox_of_polylines(turned)) {
        // The lower bound keeps the division below finite for an outline with no width or no
        // height, such as a single straight line.
        const double w = std::max(box->max().x - box->min().x, 1e-9);
        const double h = std::max(box->max().y - box->min().y, 1e-9);
        // One factor for both axes keeps the proportions. A frame of 212 by 124 leaves 200 by 100
        // for the outline, so a 400 by 100 shape gets min(0.5, 1) = 0.5. The larger vertical
        // allowance, with the centre moved up by 6, leaves room for the caption.
        const double k = std::min(std::max(frame.width() - 12, 1.0) / w, std::max(frame.height() - 24, 1.0) / h);
        const QPointF centre = frame.center() - QPointF(0, 6);
        const double bx = (box->min().x + box->max().x) / 2, by = (box->min().y + box->max().y) / 2;
        const auto map = [&](const dxf::Vec2& v) {
            // The y difference is subtracted because drawing coordinates grow upwards and widget
            // coordinates downwards.
            return QPointF(centre.x() + (v.x - bx) * k, centre.y() - (v.y - by) * k);
        };
        QPainterPath path;
        for (const sl::Polyline& line : turned) {
            if (line.size() < 2) continue;
            path.moveTo(map(line.front()));
            for (std::size_t i = 1; i < line.size(); ++i) path.lineTo(map(line[i]));
        }
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(palette().text().color(), 1.2));
        p.drawPath(path);
        // The red cross marks the point (0, 0) of the outline. It goes through the same mapping as
        // the lines but has no part in the box that decides the zoom.
        const QPointF base = map(dxf::Vec2{0.0, 0.0});
        p.setPen(QPen(QColor(220, 60, 60), 1));
        p.drawLine(base - QPointF(4, 0), base + QPointF(4, 0));
        p.drawLine(base - QPointF(0, 4), base + QPointF(0, 4));
    }
    p.setPen(palette().text().color());
    p.drawText(frame.adjusted(4, 0, -4, -2), Qt::AlignHCenter | Qt::AlignBottom, caption_);
}

ScaleSpinBox::ScaleSpinBox(QWidget* parent) : NoWheelDoubleSpinBox(parent) {
    // The decimals come before the range, since the spin box rounds its limits to them: with the
    // default two decimals the minimum of 1e-9 would become 0.
    setDecimals(9);
    setRange(1e-9, 100000.0);
    setValue(1.0);
}

// Shows 50 instead of 50.000000000 while small ratios keep their nine decimals.
QString ScaleSpinBox::textFromValue(double value) const { return trimmed_number(value, 9); }

// Builds the fixed rows around a scrolling middle part, then connects the signals, then fills the
// tree. The initial ranges and values are set before the connections exist, so they trigger no
// handler.
SymbolLibraryPanel::SymbolLibraryPanel(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    _presentation = new QPushButton(QStringLiteral("大きく開く"), this);
    _presentation->setToolTip(QStringLiteral("別ウィンドウで見やすく開く／レイヤの下へ戻す"));
    outer->addWidget(_presentation);
    _popup_row = new QWidget(this);
    auto* popup_layout = new QHBoxLayout(_popup_row);
    popup_layout->setContentsMargins(0, 0, 0, 0);
    auto* standard = new QPushButton(QStringLiteral("標準サイズ"), _popup_row);
    auto* large = new QPushButton(QStringLiteral("大きく表示"), _popup_row);
    popup_layout->addWidget(standard);
    popup_layout->addWidget(large);
    _popup_row->setVisible(false);
    outer->addWidget(_popup_row);
    auto* usage = new QLabel(QStringLiteral("①図形を選ぶ → ②向き・寸法 → ③配置 → 図面をクリック\n"
                                            "枠の端をドラッグで表示サイズ変更。Escで配置終了"),
                             this);
    usage->setWordWrap(true);
    outer->addWidget(usage);

    auto* scroll = new RestyleScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // With a resizable inner widget and no horizontal bar, the fields follow the width of the
    // panel and only scroll vertically.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // Made where the area keeps it and given to the area empty: the area
    // measures what it is given at once, and the fields added after ask
    // for their measure when the panel is first shown.
    auto* inner = new QWidget(scroll->viewport());
    scroll->setWidget(inner);
    auto* column = new QVBoxLayout(inner);
    _search = new QLineEdit(inner);
    _search->setPlaceholderText(QStringLiteral("検索 (例: コンセント / 便器 / ドア)"));
    _search->setClearButtonEnabled(true);
    column->addWidget(_search);
    _tree = new QTreeWidget(inner);
    _tree->setColumnCount(1);
    _tree->setHeaderHidden(true);
    _tree->setMinimumHeight(160);
    _tree->setToolTip(QStringLiteral(
        "分類を開いて記号を選ぶ。ダブルクリックまたは [配置] で図面に置く (続けて何個でも・Esc で終了)"));
    column->addWidget(_tree);
    _preview = new SymbolPreviewWidget(inner);
    column->addWidget(_preview);
    _desc = new QLabel(inner);
    _desc->setWordWrap(true);
    _desc->setStyleSheet(QStringLiteral("color: grey;"));
    column->addWidget(_desc);

    auto* grid = new QGridLayout();
    _angle = new NoWheelDoubleSpinBox(inner);
    // Typed angles may reach a full turn either way, while the 90° buttons bring the value back to
    // -180 up to 180 through turn().
    _angle->setRange(-360.0, 360.0);
    _angle->setDecimals(1);
    _angle->setSuffix(QStringLiteral("°"));
    _angle->setMinimumWidth(60);
    _angle->setToolTip(QStringLiteral(
        "配置する向き (反時計回り・度)。0° 以外だと置く記号が全部その向きになります。ホイールでは変わりません (クリックして入力)"));
    auto* zero = new QPushButton(QStringLiteral("0°"), inner);
    zero->setFlat(true);
    zero->setMinimumWidth(30);
    zero->setToolTip(QStringLiteral("向きを 0° (そのまま) に戻す"));
    grid->addWidget(new QLabel(QStringLiteral("回転"), inner), 0, 0);
    grid->addWidget(_angle, 0, 1);
    grid->addWidget(zero, 0, 2);
    _scale = new ScaleSpinBox(inner);
    _scale->setMinimumWidth(60);
    _scale->setToolTip(QStringLiteral(
        "用紙 mm で定義された記号 (電気・配管記号など) は図面縮尺の分母 (1/50 → 50) が自動で入る。縮尺が未設定の図面では、図面にある寸法値・文字の大きさから推定した分母が入る。実寸の記号 (照明器具・便器・扉・家具) は 1。座標が用紙 mm の図面では 1/縮尺、単位が mm でない図面ではその単位に直した値が入る。登録図形は 1"));
    grid->addWidget(new QLabel(QStringLiteral("倍率"), inner), 1, 0);
    grid->addWidget(_scale, 1, 1, 1, 2);
    _mode = new NoWheelComboBox(inner);
    _mode->setToolTip(QStringLiteral("照明は器具の実寸略図と配線用の紙上記号を切替。家具は実寸、スイッチは紙上記号です"));
    grid->addWidget(new QLabel(QStringLiteral("表示"), inner), 2, 0);
    grid->addWidget(_mode, 2, 1, 1, 2);
    _size_label = new QLabel(QStringLiteral("最大寸法"), inner);
    _size = new NoWheelDoubleSpinBox(inner);
    // The positive minimum means that a size typed here cannot produce a zero scale in
    // _size_changed().
    _size->setRange(0.001, 10000000.0);
    _size->setDecimals(3);
    _size->setSuffix(QStringLiteral(" mm"));
    _size->setMinimumWidth(60);
    _size->setToolTip(QStringLiteral(
        "実寸略図は本体の最大寸法（実寸 mm）、配線記号は紙上 mm。縦横の比率を保って変更します。回転前の寸法・外側の注記を除く。スイッチは丸本体の直径、家具セットは椅子を含む占有範囲"));
    grid->addWidget(_size_label, 3, 0);
    grid->addWidget(_size, 3, 1, 1, 2);
    column->addLayout(grid);
    auto* turns = new QHBoxLayout();
    auto* left = new QPushButton(QStringLiteral("左90°"), inner);
    auto* right = new QPushButton(QStringLiteral("右90°"), inner);
    for (QPushButton* b : {left, right}) {
        b->setToolTip(QStringLiteral("配置する図形を90°回転。配置中のプレビューにもすぐ反映します"));
        turns->addWidget(b);
    }
    column->addLayout(turns);
    column->addStretch(1);
    outer->addWidget(scroll, 1);

    _size_info = new QLabel(this);
    _size_info->setWordWrap(true);
    _size_info->setToolTip(QStringLiteral("回転前の本体寸法。紙上寸法は図面縮尺どおりに印刷した場合の値です"));
    outer->addWidget(_size_info);
    _place = new QPushButton(QStringLiteral("配置"), this);
    _place->setToolTip(QStringLiteral("図面上をクリックした位置に置く。続けてクリックで何個でも・Esc で終了"));
    outer->addWidget(_place);
    auto* fig_row = new QHBoxLayout();
    auto* reg = new QPushButton(QStringLiteral("図形登録..."), this);
    reg->setToolTip(QStringLiteral("選択中の図形を、いつでも呼び出せる図形として保存 (Ctrl+Shift+R)"));
    _delete = new QPushButton(QStringLiteral("削除"), this);
    _delete->setToolTip(QStringLiteral("登録図形を削除 (内蔵記号は消せません)"));
    fig_row->addWidget(reg);
    fig_row->addWidget(_delete);
    outer->addLayout(fig_row);

    connect(_presentation, &QPushButton::clicked, this, [this] { emit presentation_requested(); });
    connect(standard, &QPushButton::clicked, this, [this] { emit popup_size_requested(false); });
    connect(large, &QPushButton::clicked, this, [this] { emit popup_size_requested(true); });
    // Each keystroke rebuilds the whole tree, which also drops the current selection.
    connect(_search, &QLineEdit::textChanged, this, [this] { _rebuild(); });
    connect(_tree, &QTreeWidget::currentItemChanged, this, [this] { _on_current_changed(); });
    connect(_tree, &QTreeWidget::itemDoubleClicked, this, [this] { _emit_insert(); });
    connect(zero, &QPushButton::clicked, this, [this] { _angle->setValue(0.0); });
    connect(left, &QPushButton::clicked, this, [this] { turn(90.0); });
    connect(right, &QPushButton::clicked, this, [this] { turn(-90.0); });
    connect(_angle, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        _preview->set_angle(value);
        _emit_changed();
    });
    // This is also the path for edits of the size field: _size_changed() sets the scale, and the
    // handler here then refreshes the dimensions and reports the change.
    connect(_scale, &QDoubleSpinBox::valueChanged, this, [this] {
        _update_dimensions();
        _emit_changed();
    });
    // Switching the display mode computes the automatic scale anew and thereby discards a scale
    // the user had adjusted.
    connect(_mode, &QComboBox::currentIndexChanged, this, [this] {
        _refresh_symbol();
        _emit_changed();
    });
    connect(_size, &QDoubleSpinBox::valueChanged, this, [this](double size) { _size_changed(size); });
    connect(_place, &QPushButton::clicked, this, [this] { _emit_insert(); });
    connect(reg, &QPushButton::clicked, this, [this] { emit register_requested(); });
    connect(_delete, &QPushButton::clicked, this, [this] { _delete_current(); });

    installEventFilter(this);
    // Key presses go to the focused child and not to the panel, so every child needs the filter
    // for Escape to work. Only widgets that exist at this point are covered; one added later needs
    // its own installEventFilter() call.
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
    _rebuild();
}

bool SymbolLibraryPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Returning true consumes the key, so the focused field does not handle Escape as well.
        emit cancel_requested();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SymbolLibraryPanel::refresh() { _rebuild(); }

// A missing callback and a throwing one give the same result, an unknown scale. Callers therefore
// only have to handle the empty optional.
std::optional<double> SymbolLibraryPanel::_hint() const {
    if (!_scale_hint) return std::nullopt;
    try {
        return _scale_hint();
    } catch (const std::exception& e) {
        log_line("symbols", std::string("scale hint: ") + e.what());
        return std::nullopt;
    }
}

// Falls back to a default PlacementContext in the same way, so a failing callback is logged and
// never breaks the panel's own updates.
PlacementContext SymbolLibraryPanel::_ctx() const {
    if (!_context) return {};
    try {
        return _context();
    } catch (const std::exception& e) {
        log_line("symbols", std::string("placement context: ") + e.what());
        return {};
    }
}

void SymbolLibraryPanel::_rebuild() {
    // Clearing and refilling would otherwise report changes of the current item while the tree is
    // half built. The state is brought up to date once by the explicit _on_current_changed() call
    // at each exit.
    const QSignalBlocker block(_tree);
    _tree->clear();
    _figures.clear();
    if (!sl::library_available()) {
        auto* item = new QTreeWidgetItem(QStringList{QStringLiteral("図形ライブラリを読み込めません (modules/symbol_library)")});
        item->setData(0, ROLE_KIND, KIND_HINT);
        item->setFlags(Qt::NoItemFlags);
        _tree->addTopLevelItem(item);
        _on_current_changed();
        return;
    }
    const QString text = _search->text();
    // While a search is active the symbol categories open so that hits are visible; without one
    // they start closed.
    const bool expand = !text.trimmed().isEmpty();
    const std::vector<const sl::Symbol*> found = sl::search(text.toStdString());
    for (const char* category : sl::CATEGORIES) {
        std::vector<const sl::Symbol*> mine;
        for (const sl::Symbol* s : found)
            if (s->category == category) mine.push_back(s);
        if (mine.empty()) continue;
        QTreeWidgetItem* top = heading(QStringLiteral("%1 (%2)").arg(QString::fromUtf8(category)).arg(mine.size()));
        _tree->addTopLevelItem(top);
        std::map<std::string, QTreeWidgetItem*> groups;
        const std::vector<std::string> names = sl::subgroup_names(category);
        // The limit is compared with the hits, not with the full category. A search that leaves
        // SUBGROUP_MIN symbols or fewer thus lists them directly under the category.
        if (static_cast<int>(mine.size()) > SUBGROUP_MIN && !names.empty()) {
            for (const std::string& name : names) {
                const auto n = std::count_if(mine.begin(), mine.end(),
                                             [&](const sl::Symbol* s) { return sl::subgroup_of(*s) == name; });
                // Subgroups without hits get no heading and no entry in the map.
                if (n == 0) continue;
                QTreeWidgetItem* group = heading(QStringLiteral("%1 (%2)").arg(qs(name)).arg(n));
                top->addChild(group);
                group->setExpanded(expand);
                groups[name] = group;
            }
        }
        for (const sl::Symbol* s : mine) {
            auto* item = new QTreeWidgetItem(QStringList{qs(s->name)});
            item->setData(0, ROLE_KIND, KIND_SYM);
            item->setData(0, ROLE_KEY, qs(s->id));
            item->setToolTip(0, qs(s->desc.empty() ? s->name : s->desc));
            // A symbol whose subgroup has no heading, or whose category is not split, hangs
            // directly under the category.
            const auto group = groups.find(sl::subgroup_of(*s));
            (group != groups.end() ? group->second : top)->addChild(item);
        }
        top->setExpanded(expand);
    }
    std::vector<sl::UserFigure> figures;
    // If listing fails, the built-in symbols stay usable and the figures section is shown as
    // empty.
    try {
        figures = sl::list_user_figures();
    } catch (const std::exception& e) {
        log_line("symbols", std::string("figures not listed: ") + e.what());
    }
    const QString needle = text.trimmed().toLower();
    std::map<QString, std::vector<const sl::UserFigure*>> by_category;
    for (const sl::UserFigure& f : figures) {
        // Name and category are searched together without regard to case. An empty search text is
        // contained in every string, so it keeps all figures.
        const QString hay = (qs(f.name) + QLatin1Char(' ') + qs(f.category)).toLower();
        if (hay.contains(needle)) by_category[qs(f.category)].push_back(&f);
    }
    std::size_t count = 0;
    for (const auto& [category, list] : by_category) count += list.size();
    QTreeWidgetItem* figs = heading(QStringLiteral("登録図形 (%1)").arg(count));
    _tree->addTopLevelItem(figs);
    for (const auto& [category, list] : by_category) {
        QTreeWidgetItem* cat = heading(QStringLiteral("%1 (%2)").arg(category).arg(list.size()));
        figs->addChild(cat);
        for (const sl::UserFigure* f : list) {
            auto* item = new QTreeWidgetItem(QStringList{qs(f->name)});
            item->setData(0, ROLE_KIND, KIND_FIG);
            item->setData(0, ROLE_KEY, qs(f->path));
            item->setToolTip(0, QStringLiteral("%1 図形 / %2").arg(f->count).arg(qs(f->path)));
            cat->addChild(item);
            // The map keeps its own copy of the figure, because the pointers in by_category end
            // with the local vector. figure() and deletion rely on these copies.
            _figures[qs(f->path)] = *f;
        }
        cat->setExpanded(true);
    }
    // The hint also appears when figures exist but none of them matches the search.
    if (count == 0) {
        auto* hint = new QTreeWidgetItem(QStringList{QStringLiteral("(図形を選んで [図形登録...] で追加)")});
        hint->setData(0, ROLE_KIND, KIND_HINT);
        hint->setFlags(Qt::NoItemFlags);
        figs->addChild(hint);
    }
    figs->setExpanded(true);
    // The blocked tree does not announce that nothing is selected any more, so the buttons and
    // fields are reset by the direct call that follows.
    _tree->setCurrentItem(nullptr);
    _on_current_changed();
}

// Gives a value only for a symbol or a figure; headings and hints count as no selection. The rest
// of the panel uses this as its one test for whether there is something to place.
std::optional<std::pair<QString, QString>> SymbolLibraryPanel::current() const {
    const QTreeWidgetItem* item = _tree->currentItem();
    if (!item) return std::nullopt;
    const QString kind = item->data(0, ROLE_KIND).toString();
    if (kind != KIND_SYM && kind != KIND_FIG) return std::nullopt;
    return std::pair{kind, item->data(0, ROLE_KEY).toString()};
}

// Walks the tree depth first with its own stack. Children are pushed in reverse so that items are
// visited from top to bottom. Only items now in the tree can be found, so an entry hidden by the
// search gives false.
bool SymbolLibraryPanel::_select(const QString& kind, const QString& key) {
    std::vector<QTreeWidgetItem*> stack;
    for (int i = _tree->topLevelItemCount() - 1; i >= 0; --i) stack.push_back(_tree->topLevelItem(i));
    while (!stack.empty()) {
        QTreeWidgetItem* item = stack.back();
        stack.pop_back();
        if (item->data(0, ROLE_KIND).toString() == kind && item->data(0, ROLE_KEY).toString() == key) {
            // The tree's signals are not blocked here, so a change of the current item updates the
            // preview and fields as a click would.
            _tree->setCurrentItem(item);
            _tree->scrollToItem(item);
            return true;
        }
        for (int i = item->childCount() - 1; i >= 0; --i) stack.push_back(item->child(i));
    }
    return false;
}

bool SymbolLibraryPanel::select_symbol(const QString& id) { return _select(KIND_SYM, id); }
bool SymbolLibraryPanel::select_figure(const QString& path) { return _select(KIND_FIG, path); }

// The pointer leads into _figures and is valid only until the next _rebuild(), which clears that
// map.
const sl::UserFigure* SymbolLibraryPanel::figure(const QString& path) const {
    const auto it = _figures.find(path);
    return it == _figures.end() ? nullptr : &it->second;
}

// Returns the symbol in the form of the chosen display mode, or nothing for a figure, a heading or
// an unknown id. Callers use the empty result to tell that the symbol-specific steps do not apply.
std::optional<sl::Symbol> SymbolLibraryPanel::_symbol_to_place() const {
    const auto cur = current();
    if (!cur || cur->first != KIND_SYM) return std::nullopt;
    const sl::Symbol* symbol = sl::find_symbol(cur->second.toStdString());
    if (!symbol) return std::nullopt;
    const QString mode = _mode->currentData().toString();
    return sl::symbol_for_placement(*symbol, mode.isEmpty() ? std::string(sl::UNIT_REAL) : mode.toStdString());
}

// If the context cannot be used, the scale is computed from the hint alone, so that the fields
// still get a value.
double SymbolLibraryPanel::_auto_scale(const sl::Symbol& symbol) const {
    const std::optional<double> hint = _hint();
    try {
        const PlacementContext ctx = _ctx();
        return sl::symbol_scale(symbol, hint, ctx.on_paper, ctx.paper_denom, ctx.unit_mm);
    } catch (const std::exception& e) {
        log_line("symbols", std::string("symbol scale: ") + e.what());
        return sl::symbol_scale(symbol, hint);
    }
}

// Sets up the fields for the new selection without emitting placement_changed: each programmatic
// change of mode, scale or size is made under a blocker.
void SymbolLibraryPanel::_on_current_changed() {
    const auto cur = current();
    _place->setEnabled(cur.has_value());
    _delete->setEnabled(cur && cur->first == KIND_FIG);
    if (!cur) {
        _preview->set_polylines({}, {});
        _size->setEnabled(false);
        _mode->setEnabled(false);
        _size_info->clear();
        _desc->setText(QStringLiteral("分類を開いて記号を選ぶ。用紙 mm の記号は縮尺に合わせて自動で大きさが決まります"));
        return;
    }
    if (cur->first == KIND_SYM) {
        const sl::Symbol* symbol = sl::find_symbol(cur->second.toStdString());
        if (!symbol) return;
        {
            // Clearing the combo and adding the first entry both change its index. Unblocked, each
            // would run _refresh_symbol() and report a placement change; the single call further
            // down replaces them.
            const QSignalBlocker block(_mode);
            _mode->clear();
            // A symbol with a separate paper form offers both modes and starts with the real one,
            // since the first entry added becomes current. Other symbols get one fixed entry,
            // which still supplies the mode to _symbol_to_place().
            if (!symbol->paper_prims.empty()) {
                _mode->addItem(QStringLiteral("器具（実寸）"), QString::fromUtf8(sl::UNIT_REAL));
                _mode->addItem(QStringLiteral("配線記号（紙上）"), QString::fromUtf8(sl::UNIT_PAPER));
                _mode->setEnabled(true);
            } else if (symbol->unit == sl::UNIT_PAPER) {
                _mode->addItem(QStringLiteral("図面記号（紙上）"), QString::fromUtf8(sl::UNIT_PAPER));
                _mode->setEnabled(false);
            } else {
                _mode->addItem(QStringLiteral("実寸"), QString::fromUtf8(sl::UNIT_REAL));
                _mode->setEnabled(false);
            }
        }
        _size->setEnabled(true);
        _refresh_symbol();
        return;
    }
    const sl::UserFigure* fig = figure(cur->second);
    if (!fig) return;
    _preview->set_polylines(sl::figure_polylines(*fig),
                            QStringLiteral("%1  [%2 図形]").arg(qs(fig->name)).arg(fig->count));
    _desc->setText(QStringLiteral("登録図形 (%1)。基点 = 登録時に選んだ点。実寸のまま置く (倍率 1)").arg(qs(fig->category)));
    {
        // Blocked so that choosing a figure does not count as an edit of the scale.
        const QSignalBlocker block(_scale);
        _scale->setValue(1.0);
    }
    _mode->setEnabled(false);
    _size->setEnabled(false);
    _size_info->setText(QStringLiteral("登録時の寸法で配置。必要なら倍率を変更してください"));
}

void SymbolLibraryPanel::_refresh_symbol() {
    const std::optional<sl::Symbol> symbol = _symbol_to_place();
    if (!symbol) return;
    const bool paper = symbol->unit == sl::UNIT_PAPER;
    _preview->set_polylines(sl::prims_polylines(symbol->prims),
                            qs(symbol->name) + (paper ? QStringLiteral("  [紙上 mm]") : QStringLiteral("  [実寸 mm]")));
    // The check for a paper form is made on the library's own entry, not on the form prepared for
    // placement.
    const sl::Symbol* original = sl::find_symbol(symbol->id);
    _desc->setText(original && !original->paper_prims.empty() && paper
                       ? QStringLiteral("配線図で位置・種類を表す記号。器具の外形寸法は「器具（実寸）」で確認できます")
                       : qs(symbol->desc));
    // The automatic scale is stored before _update_dimensions() runs, because the size shown there
    // is relative to it.
    _last_auto_scale = _auto_scale(*symbol);
    {
        const QSignalBlocker block(_scale);
        _scale->setValue(_last_auto_scale);
    }
    _update_dimensions();
}

void SymbolLibraryPanel::_update_dimensions() {
    const std::optional<sl::Symbol> symbol = _symbol_to_place();
    if (!symbol) {
        // For a selected figure the text set by _on_current_changed() must stay, so the label is
        // cleared only when nothing is selected.
        if (!current()) _size_info->clear();
        return;
    }
    const bool paper = symbol->unit == sl::UNIT_PAPER;
    _size_label->setText(paper ? QStringLiteral("紙上径/長辺") : QStringLiteral("実寸径/長辺"));
    const auto [bw, bd] = sl::symbol_body_size(*symbol);
    // The size field stands for the longer side of the body.
    const double nominal = std::max(bw, bd);
    const double scale = _scale->value();
    if (_last_auto_scale > 0) {
        const QSignalBlocker block(_size);
        // The size grows with the ratio of the scale in use to the automatic one: a nominal 6 with
        // automatic scale 50 and current scale 100 shows 6 * 100 / 50 = 12. The blocker stops this
        // rounded value from being written back to the scale.
        _size->setValue(nominal * scale / _last_auto_scale);
    }
    const PlacementContext ctx = _ctx();
    // In a drawing kept in paper coordinates the denominator comes from the context, otherwise
    // from the hint. If neither is known, the closing line asks for the scale to be set.
    const std::optional<double> n = ctx.on_paper ? ctx.paper_denom : _hint();
    std::map<std::string, sl::SizePair> dims;
    try {
        dims = sl::placement_dimensions(*symbol, scale, n, ctx.on_paper, ctx.unit_mm);
    } catch (const std::exception& e) {
        // After a failure the map stays empty, so both dimension lines are left out.
        log_line("symbols", std::string("placement dimensions: ") + e.what());
    }
    QStringList lines;
    if (const auto it = dims.find("real"); it != dims.end() && it->second)
        lines << (paper ? QStringLiteral("記号の換算寸法 ") : QStringLiteral("実寸 ")) + size_text(*it->second);
    if (const auto it = dims.find("paper"); it != dims.end() && it->second)
        lines << QStringLiteral("紙上 ") + size_text(*it->second) +
                     (n ? QStringLiteral("（1:%1）").arg(qs(format_general(*n))) : QString());
    if (!n)
        lines << QStringLiteral("縮尺未設定：表示→図面縮尺設定で確定してください") +
                     (ctx.on_paper ? QStringLiteral("（実寸図形の配置には必要）") : QString());
    _size_info->setText(lines.join(QLatin1Char('\n')));
}

void SymbolLibraryPanel::_size_changed(double size) {
    const std::optional<sl::Symbol> symbol = _symbol_to_place();
    if (!symbol) return;
    const auto [bw, bd] = sl::symbol_body_size(*symbol);
    const double nominal = std::max(bw, bd);
    // The reverse of the formula in _update_dimensions(): size 12 for a nominal 6 at automatic
    // scale 50 gives 50 * 12 / 6 = 100. A body without extent has no such ratio and leaves the
    // scale alone.
    if (nominal > 0) _scale->setValue(_last_auto_scale * size / nominal);
}

void SymbolLibraryPanel::update_scale_hint() {
    const std::optional<sl::Symbol> symbol = _symbol_to_place();
    if (!symbol) {
        // Asked all the same after each full rendering: the hint is then
        // ready, from the index's measures, when a symbol is chosen.
        _hint();
        return;
    }
    // The user's own factor is taken before the automatic scale is replaced. With 50 automatic and
    // 100 entered it is 2, so a new automatic scale of 20 leads to 40.
    const double relative = _last_auto_scale > 0 ? _scale->value() / _last_auto_scale : 1.0;
    _last_auto_scale = _auto_scale(*symbol);
    _scale->setValue(_last_auto_scale * relative);
    // Called directly as well, because an unchanged scale value sends no signal although the
    // context behind the dimensions may have changed.
    _update_dimensions();
}

void SymbolLibraryPanel::turn(double delta) {
    // Wraps the sum into -180 up to but not including 180: 170 + 90 becomes 440, then 80, then
    // -100. fmod keeps the sign of its first operand, hence the correction for negative results;
    // 90 + 90 ends as -180.
    double a = std::fmod(_angle->value() + delta + 180.0, 360.0);
    if (a < 0) a += 360.0;
    _angle->setValue(a - 180.0);
}

QVariantMap SymbolLibraryPanel::request() const {
    const auto cur = current();
    if (!cur) return {};
    return {{QStringLiteral("kind"), cur->first},
            {QStringLiteral("key"), cur->second},
            {QStringLiteral("display_mode"), _mode->currentData().toString()},
            {QStringLiteral("angle"), _angle->value()},
            {QStringLiteral("scale"), _scale->value()}};
}

void SymbolLibraryPanel::_emit_insert() {
    const auto cur = current();
    if (!cur) return;
    if (const std::optional<sl::Symbol> symbol = _symbol_to_place()) {
        // The drawing's scale may have changed since the symbol was selected, so it is asked again
        // right before placing.
        const double fresh = _auto_scale(*symbol);
        // The tolerance is relative, so rounding noise does not count as a change for large or for
        // tiny scales.
        if (std::abs(fresh - _last_auto_scale) > 1e-12 * std::max(std::abs(fresh), std::abs(_last_auto_scale))) {
            const double relative = _last_auto_scale > 0 ? _scale->value() / _last_auto_scale : 1.0;
            _last_auto_scale = fresh;
            // Blocked so that this correction sends no placement_changed ahead of the insertion;
            // request() below reads the corrected value.
            const QSignalBlocker block(_scale);
            _scale->setValue(fresh * relative);
            _update_dimensions();
        }
    }
    emit insert_requested(request());
}

void SymbolLibraryPanel::_emit_changed() {
    if (current()) emit placement_changed(request());
}

void SymbolLibraryPanel::_delete_current() {
    const auto cur = current();
    if (!cur || cur->first != KIND_FIG) return;
    const sl::UserFigure* fig = figure(cur->second);
    if (!fig) return;
    const QString title = QStringLiteral("登録図形の削除");
    // The three-argument arg() fills all places in one pass, so a percent sign with a digit inside
    // a figure's name is not taken for a placeholder.
    const QString text = QStringLiteral("「%1」(%2) を削除しますか？\n%3").arg(qs(fig->name), qs(fig->category), qs(fig->path));
    if (ask_yes_no && !ask_yes_no(title, text)) return;
    try {
        sl::delete_user_figure(*fig);
    } catch (const std::exception& e) {
        if (warn) warn(title, QStringLiteral("削除できませんでした: ") + QString::fromUtf8(e.what()));
    }
    // Runs after a failed deletion too, so the tree shows what the library lists now. The fig
    // pointer is invalid from here on.
    _rebuild();
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_symbol_library_panel.cpp"
