/*
 * Runs the print settings dialog, which edits a print frame shared with its creator and keeps a
 * table of line widths per colour. A handler changes the frame first and then calls _changed,
 * which reloads the widgets from the frame through sync_from_frame and emits frame_changed. The
 * frame is thus the source for paper, scale, margin and visibility, and the widgets mirror it;
 * _syncing and signal blockers keep that mirroring from being taken for user input. Preview and
 * PDF requests store the pen settings and are then passed on as a signal, since the printing is
 * done by the receiver.
 */
#include "app/printing/print_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSizeGrip>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "app/support/number_fields.h"
#include "core/base/log.h"
#include "core/base/settings.h"
#include "dxf/draw/colors.h"

namespace pelmio {

// Maps a pen number to its colour number, and stands in when the constructor receives no pen map
// from the drawing. Pen 7 has no entry, so the preset built from this map has no row for it.
const std::map<int, int> JW_PEN_TO_ACI = {{1, 4}, {2, 7}, {3, 3}, {4, 2}, {5, 6}, {6, 171}, {8, 230}};
// Maps a pen number to a width in hundredths of a millimetre, so 13 means 0.13 mm. A pen without
// an entry here is left out of the preset and of its tooltip.
const std::map<int, int> JW_PRINT_WIDTH_PRESET_HMM = {{1, 13}, {2, 25}, {3, 25}, {4, 35},
                                                      {5, 50}, {6, 13}, {7, 50}, {8, 50}};

namespace {

// The handlers recognise this entry and the custom one by their text, so the list and the
// comparisons must share these constants. They also have to be defined before SCALE_ENTRIES, which
// copies them during initialisation.
const QString FIT_ENTRY = QStringLiteral("図面範囲に合わせる");
const QString CUSTOM_ENTRY = QStringLiteral("カスタム");
// Numeric entries must keep the form "1:N" with a whole N. sync_from_frame builds that text to
// find the entry, and _on_scale reads the number after the colon.
const QStringList SCALE_ENTRIES = {FIT_ENTRY,          QStringLiteral("1:1"),   QStringLiteral("1:2"),
                                   QStringLiteral("1:5"),   QStringLiteral("1:10"),  QStringLiteral("1:20"),
                                   QStringLiteral("1:30"),  QStringLiteral("1:50"),  QStringLiteral("1:100"),
                                   QStringLiteral("1:200"), QStringLiteral("1:500"), CUSTOM_ENTRY};
const QString NOTE_STYLE = QStringLiteral("color: #9a9da5;");

// Gives up to six significant digits without trailing zeros, so 100.0 reads "100" and 0.5 reads
// "0.5".
QString g_text(double v) { return QString::number(v, 'g', 6); }

ExprDoubleSpinBox* print_field(double lo, double hi, int decimals, double value) {
    auto* field = new ExprDoubleSpinBox;
    field->setRange(lo, hi);
    field->setDecimals(decimals);
    // The value goes in last, because the spin box clamps it to the range and rounds it to the
    // decimals in force at that moment.
    field->setValue(value);
    return field;
}

/// An integer 1–255 in the text, else none.
std::optional<int> aci_of(const QString& text) {
    // toInt also refuses an empty cell, a decimal such as "7.0" and a number too big for an int,
    // so all of these count as no colour.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < 1 || v > 255) return std::nullopt;
    return v;
}

std::optional<double> width_of(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v <= 0) return std::nullopt;
    return v;
}

} // namespace

// Rounds to the nearest whole hundredth. In the default rounding mode a tie goes to the even
// number, so 12.5 gives 12 and 13.5 gives 14.
int round_pen_width(double hmm) { return static_cast<int>(std::nearbyint(hmm)); }

// The drawing's base scale and the pen map are settled before _build, whose tooltips quote them.
// The pen table and the frame are loaded after it, because both need the widgets to exist.
PrintDialog::PrintDialog(QWidget* parent, const QString& drawing_scale, UsedColors used_colors,
                         std::optional<std::map<int, int>> jw_pen_map, std::optional<std::string> basis,
                         print_frame::FramePtr frame, std::optional<double> base, BboxProvider bbox_provider)
    : QDialog(parent), _frame(std::move(frame)), _bbox_provider(std::move(bbox_provider)),
      _used_colors(std::move(used_colors)) {
    // A base of zero counts as not set. Any other value is held at 1e-6 or more, so the scale
    // later used as 100% is positive.
    if (base && *base != 0.0) _drawing_base = std::max(1e-6, *base);
    _jw_from_drawing = jw_pen_map.has_value();
    _jw_map = jw_pen_map ? *jw_pen_map : JW_PEN_TO_ACI;
    setWindowTitle(QStringLiteral("印刷 / PDF出力"));
    // The user has to reach the drawing while the dialog is open, for instance to click the
    // frame's position.
    setModal(false);
    _build();
    if (basis) {
        auto* note = findChild<QLabel*>(QStringLiteral("basis_note"));
        if (note) {
            // Any basis other than "paper" gets the wording for a drawing in real size.
            note->setText(*basis == "paper"
                              ? QStringLiteral("この図面の座標は用紙の mm です（図面縮尺 ") + drawing_scale +
                                    QStringLiteral("）。紙の上の大きさで出すには 1:1 のまま印刷します。")
                              : QStringLiteral("この図面の座標は実寸です。図面縮尺 ") + drawing_scale +
                                    QStringLiteral(" で縮めて印刷します。"));
            note->setVisible(true);
        }
    }
    _load_pen_table();
    sync_from_frame();
}

// Creates the widgets, sizes the window and connects the signals, in that order, so that filling
// in the starting values does not reach a handler. The remembered colour mode is the exception and
// is applied at the end.
void PrintDialog::_build() {
    setMinimumWidth(400);
    auto* body = new QWidget;
    auto* form = new QFormLayout(body);

    _paper = new QComboBox;
    // The names serve as keys: sync_from_frame selects the paper by this text and _on_paper passes
    // it back to the frame. The length is given explicitly, so a name need not end in a null
    // character.
    for (const auto& p : print_frame::PAPER_SIZES_MM) _paper->addItem(QString::fromUtf8(p.name.data(), int(p.name.size())));
    form->addRow(QStringLiteral("用紙サイズ:"), _paper);
    _scale = new QComboBox;
    _scale->addItems(SCALE_ENTRIES);
    form->addRow(QStringLiteral("縮尺:"), _scale);
    auto* basis_note = new QLabel;
    // The constructor finds the label by this object name to fill it in and show it, so the two
    // strings must match.
    basis_note->setObjectName(QStringLiteral("basis_note"));
    basis_note->setStyleSheet(NOTE_STYLE);
    basis_note->setWordWrap(true);
    basis_note->setVisible(false);
    form->addRow(basis_note);
    _custom = print_field(0.0001, 10000, 4, 100);
    _custom->setPrefix(QStringLiteral("1:"));
    form->addRow(QStringLiteral("カスタム縮尺:"), _custom);
    _percent = print_field(0.01, 100000, 2, 100);
    _percent->setSuffix(QStringLiteral(" %"));
    const QString tail = QStringLiteral("\n変えると画面の印刷枠がその場で伸び縮みします");
    // The percentage acts against the denominator, so half the size means twice the denominator:
    // with a base of 100 the tooltip gives 1:100 for 100% and 1:200 for 50%.
    _percent->setToolTip(
        _drawing_base ? QStringLiteral("倍率 100% = 図面縮尺どおり (1:") + g_text(*_drawing_base) +
                            QStringLiteral(")。50% なら半分の大きさ (1:") + g_text(2 * *_drawing_base) +
                            QStringLiteral(")。") + tail
                      : QStringLiteral("倍率 100% = 上で選んだ縮尺どおり (この図面は図面縮尺が未設定)。50% なら半分の大きさ。\n"
                                       "図面縮尺を設定すると (表示メニュー →「図面縮尺設定...」) その縮尺が 100% になります。") +
                            tail);
    form->addRow(QStringLiteral("倍率:"), _percent);
    // Without a frame the margin starts at 10 mm, and the field is then the sole holder of the
    // value.
    _margin = print_field(0, print_frame::MAX_MARGIN_MM, 2, _frame ? _frame->margin_mm : 10.0);
    _margin->setSuffix(QStringLiteral(" mm"));
    form->addRow(QStringLiteral("余白:"), _margin);
    _white = new QCheckBox(QStringLiteral("白背景で印刷"));
    _white->setChecked(true);
    form->addRow(_white);
    _color = new QComboBox;
    _color->addItems({QStringLiteral("カラー"), QStringLiteral("モノクロ（黒）")});
    _color->setToolTip(QStringLiteral("モノクロ（黒）: 線・文字・塗りをすべて黒で、白い紙に印刷します (線種・線幅はそのまま)。\n"
                                      "カラー: 図面の色のまま印刷します。プリンタにもカラー/グレースケールを伝えます。"));
    form->addRow(QStringLiteral("色:"), _color);
    _line_scale = print_field(0.1, 10.0, 1, 1.0);
    _line_scale->setToolTip(QStringLiteral("線幅の表に無い色の線に掛ける倍率"));
    form->addRow(QStringLiteral("線幅倍率:"), _line_scale);
    _object_lw = new QCheckBox(QStringLiteral("図形の線の太さで印刷する"));
    _object_lw->setChecked(object_lineweights_setting());
    _object_lw->setToolTip(QStringLiteral("チェックあり: 図形の線の太さ (指定の無い線は 0.25mm) を、紙の上の太さにします。\n"
                                          "線幅倍率も掛けます。「色ごとの線幅」の表にある色は、表の太さが先です。\n"
                                          "チェックなし: どの線もプリンタの細い線で印刷します (v6.11.75 までと同じ)。"));
    form->addRow(_object_lw);

    _frame_group = new QGroupBox(QStringLiteral("印刷枠（画面の枠の内側が、そのまま紙に印刷されます）"));
    auto* frame_box = new QVBoxLayout(_frame_group);
    _info = new QLabel;
    _info->setWordWrap(true);
    QFont semi = _info->font();
    semi.setWeight(QFont::DemiBold);
    _info->setFont(semi);
    frame_box->addWidget(_info);
    _show_frame = new QCheckBox(QStringLiteral("画面に印刷枠を表示（用紙 = 実線・印刷される範囲 = 破線）"));
    frame_box->addWidget(_show_frame);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("基準点:")));
    _anchor = new QComboBox;
    // The text of the chosen anchor is what pick_position_requested carries, so the receiver has
    // to understand these names.
    for (const auto& a : print_frame::ANCHORS) _anchor->addItem(QString::fromUtf8(a.name.data(), int(a.name.size())));
    _anchor->setToolTip(QStringLiteral("「位置をクリックで指定」で、枠のどこをクリック点に合わせるか"));
    row->addWidget(_anchor);
    auto* pick = new QPushButton(QStringLiteral("📍 位置をクリックで指定"));
    pick->setToolTip(QStringLiteral("図面上をクリックした点に枠の基準点 (左の選択) を合わせます。枠がマウスに追従します"));
    row->addWidget(pick);
    row->addStretch();
    frame_box->addLayout(row);
    // the placing buttons on a line of their own, so that a narrow dialog shows them whole
    row = new QHBoxLayout;
    auto* center = new QPushButton(QStringLiteral("図面の中央へ"));
    center->setToolTip(QStringLiteral("枠を図面全体の中心に置きます (縮尺はそのまま)"));
    row->addWidget(center);
    auto* standard = new QPushButton(QStringLiteral("標準縮尺で収める"));
    standard->setToolTip(QStringLiteral("図面全体が枠に入る、いちばん大きい標準縮尺 (1:1〜1:500) にして中央に置きます"));
    row->addWidget(standard);
    row->addStretch();
    frame_box->addLayout(row);
    _frame_note = new QLabel;
    _frame_note->setStyleSheet(NOTE_STYLE);
    _frame_note->setWordWrap(true);
    _frame_note->setVisible(false);
    frame_box->addWidget(_frame_note);
    form->addRow(_frame_group);

    _pen_group = new QGroupBox(QStringLiteral("色ごとの線幅を使う（1/100mm）"));
    _pen_group->setCheckable(true);
    // Starts unchecked, with the body hidden further down to match. The body follows the toggled
    // signal, which fires only on a change, so the two must agree at the start.
    _pen_group->setChecked(false);
    auto* pen_outer = new QVBoxLayout(_pen_group);
    _pen_body = new QWidget;
    pen_outer->addWidget(_pen_body);
    auto* pen_box = new QVBoxLayout(_pen_body);
    auto* pen_note = new QLabel(QStringLiteral("表にある色番号の線をその太さで印刷します（13 = 0.13mm）。"
                                               "表に無い色は線幅倍率、文字と塗りは変わりません。"));
    pen_note->setWordWrap(true);
    pen_box->addWidget(pen_note);
    _table = new QTableWidget(0, 2);
    _table->setHorizontalHeaderLabels({QStringLiteral("色番号"), QStringLiteral("線幅 (1/100mm)")});
    _table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    _table->verticalHeader()->setVisible(false);
    // Leaves room for the header and four rows, so the table does not collapse inside the
    // scrolling form.
    _table->setMinimumHeight(_table->horizontalHeader()->sizeHint().height() +
                             4 * _table->verticalHeader()->defaultSectionSize() + 4);
    pen_box->addWidget(_table);
    auto* pen_buttons = new QHBoxLayout;
    auto* jw = new QPushButton(QStringLiteral("Jw_cad 線色の初期値"));
    QStringList pairs;
    for (const auto& [pen, aci] : _jw_map)
        if (JW_PRINT_WIDTH_PRESET_HMM.count(pen))
            pairs << QStringLiteral("線色%1=%2").arg(pen).arg(aci);
    jw->setToolTip(_jw_from_drawing
                       ? QStringLiteral("この図面（JWW を直接開いた図面）で使われている色番号で表を作ります\n") +
                             pairs.join(QStringLiteral(" / ")) + QStringLiteral("\n（補助線色は印刷しないので入れていません）")
                       : QStringLiteral("Jw_cad が書き出した DXF の色番号で表を作ります\n") + pairs.join(QStringLiteral(" / ")) +
                             QStringLiteral("\n（実データで確認した分。線色7 は未確認のため入れていません）\n"
                                            "色番号は Jw_cad の色設定で変わることがあります"));
    pen_buttons->addWidget(jw);
    auto* used = new QPushButton(QStringLiteral("図面の色を追加"));
    used->setToolTip(QStringLiteral("この図面で使われている色番号のうち、表に無いものを足します"));
    // Without a callback there are no colours to ask for, and calling an empty std::function would
    // throw.
    used->setEnabled(static_cast<bool>(_used_colors));
    pen_buttons->addWidget(used);
    auto* add = new QPushButton(QStringLiteral("行を追加"));
    pen_buttons->addWidget(add);
    auto* remove = new QPushButton(QStringLiteral("選択行を削除"));
    pen_buttons->addWidget(remove);
    pen_box->addLayout(pen_buttons);
    _pen_body->setVisible(false);
    form->addRow(_pen_group);

    _hidden = new QLabel;
    _hidden->setStyleSheet(QStringLiteral("color: #B26A00; font-weight: bold;"));
    _hidden->setWordWrap(true);
    _hidden->setVisible(false);
    form->addRow(_hidden);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The form takes the width of the scroll area, and the vertical bar takes over when the screen
    // is too low for all the rows.
    scroll->setWidgetResizable(true);
    scroll->setWidget(body);
    // without a horizontal scroll bar the body never gets narrower than its
    // rows need (the frame group's buttons)
    scroll->setMinimumWidth(body->minimumSizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
    auto* buttons = new QHBoxLayout;
    auto* preview = new QPushButton(QStringLiteral("印刷プレビュー"));
    preview->setToolTip(QStringLiteral("画面の印刷枠の内側を、そのままプレビューします"));
    auto* pdf = new QPushButton(QStringLiteral("PDF出力"));
    pdf->setToolTip(QStringLiteral("画面の印刷枠の内側を、そのまま PDF にします"));
    auto* close = new QPushButton(QStringLiteral("閉じる"));
    buttons->addStretch();
    buttons->addWidget(preview);
    buttons->addWidget(pdf);
    buttons->addWidget(close);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(scroll);
    outer->addLayout(buttons);
    setSizeGripEnabled(true);

    // Aims to show the whole form, adding space for the scroll bar, the button row and the
    // margins. The result is capped by the screen and then raised to the minimum: on a free area
    // of 1000 by 800 it is at most 900 by 680, and never lower than 240.
    QSize size = body->sizeHint();
    size.rwidth() += scroll->verticalScrollBar()->sizeHint().width() + 24;
    size.rheight() += preview->sizeHint().height() + 40;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        size = size.boundedTo(QSize(int(avail.width() * 0.9), int(avail.height() * 0.85)));
    }
    resize(std::max(size.width(), minimumWidth()), std::max(size.height(), 240));

    connect(_paper, &QComboBox::currentIndexChanged, this, &PrintDialog::_on_paper);
    connect(_scale, &QComboBox::currentIndexChanged, this, &PrintDialog::_on_scale);
    connect(_custom, &QDoubleSpinBox::valueChanged, this, [this] { _on_custom(); });
    connect(_percent, &QDoubleSpinBox::valueChanged, this, [this] { _on_percent(); });
    connect(_margin, &QDoubleSpinBox::valueChanged, this, [this] { _on_margin(); });
    connect(_color, &QComboBox::currentIndexChanged, this, &PrintDialog::_on_color_mode);
    connect(_show_frame, &QCheckBox::toggled, this, [this](bool on) {
        if (_syncing || !_frame) return;
        _frame->visible = on;
        _changed();
    });
    // The dialog does not move the frame itself here. It passes on the anchor, and the receiver
    // handles the click in the drawing.
    connect(pick, &QPushButton::clicked, this, [this] { emit pick_position_requested(_anchor->currentText()); });
    connect(center, &QPushButton::clicked, this, [this] { _center(); });
    connect(standard, &QPushButton::clicked, this, [this] { _fit_standard(); });
    connect(_pen_group, &QGroupBox::toggled, _pen_body, &QWidget::setVisible);
    connect(jw, &QPushButton::clicked, this, [this] { apply_jw_preset(); });
    connect(used, &QPushButton::clicked, this, [this] { _add_used_colors(); });
    connect(add, &QPushButton::clicked, this, [this] { _add_row(7, 25, {}); });
    connect(remove, &QPushButton::clicked, this, [this] { _delete_selected_rows(); });
    connect(_table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!item) return;
        if (item->column() == 1) {
            // a width is kept as the whole hundredths it prints with, as loading reads it
            if (const auto w = width_of(item->text())) {
                // A text of "12.6" becomes "13". A text that is not a width stays as typed, and
                // _valid_rows passes over its row.
                const QString rounded = QString::number(round_pen_width(*w));
                if (rounded != item->text()) {
                    // Setting the text would emit itemChanged again and re-enter this handler.
                    const QSignalBlocker block(_table);
                    item->setText(rounded);
                }
            }
            return;
        }
        // A changed colour number needs its cell repainted to show the new colour.
        _paint_row(item->row());
    });
    // The number tells the receiver what to make: 1 for the preview, 2 for the PDF.
    connect(preview, &QPushButton::clicked, this, [this] { _request(1); });
    connect(pdf, &QPushButton::clicked, this, [this] { _request(2); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    const QString mode = setting_value(COLOR_MODE_KEY, QStringLiteral("color")).toString();
    _color->setCurrentIndex(mode == QStringLiteral("mono") ? 1 : 0);
    // Called by hand because setCurrentIndex emits nothing when the index stays at 0, as it does
    // for the colour mode. In mono mode the handler runs twice with the same result.
    _on_color_mode(_color->currentIndex());
}

// Matches the visible text exactly and returns the first hit or null, so changing a caption also
// changes what callers have to ask for.
QPushButton* PrintDialog::button(const QString& text) const {
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

std::pair<double, double> PrintDialog::paper_size_mm() const {
    return print_frame::paper_size_mm(_paper->currentText().toStdString());
}
double PrintDialog::margin_mm() const { return _margin->value(); }
bool PrintDialog::white_background() const { return _white->isChecked(); }
bool PrintDialog::monochrome() const { return _color->currentIndex() == 1; }
double PrintDialog::line_scale() const { return _line_scale->value(); }
bool PrintDialog::object_lineweights() const { return _object_lw->isChecked(); }
// Returns the denominator of the frame's scale, 100 for 1:100, and 1 when there is no frame.
double PrintDialog::scale_factor() const { return _frame ? _frame->denom : 1.0; }

// Line weights of the shapes count as switched on until the user's choice has been stored.
bool PrintDialog::object_lineweights_setting() { return setting_bool(OBJECT_LW_KEY, true); }

// Collects the rows whose two cells both hold usable values. Half-typed rows stay in the table but
// are left out of printing and storing, so readers of the table should go through here.
std::vector<PrintDialog::PenRow> PrintDialog::_valid_rows() const {
    std::vector<PenRow> out;
    for (int r = 0; r < _table->rowCount(); ++r) {
        const QTableWidgetItem* a = _table->item(r, 0);
        const QTableWidgetItem* w = _table->item(r, 1);
        if (!a || !w) continue;
        const auto aci = aci_of(a->text());
        const auto width = width_of(w->text());
        if (aci && width) out.push_back({*aci, *width, a->data(PEN_MEMO_ROLE).toString()});
    }
    return out;
}

std::map<int, int> PrintDialog::pen_width_table_hmm() const {
    std::map<int, int> out;
    // Rows are read from top to bottom, so when a colour appears twice the lower row wins: 7 with
    // 25 above 7 with 50 gives 50.
    for (const PenRow& row : _valid_rows()) out[row.aci] = round_pen_width(row.width);
    return out;
}

// None means that no width table applies, either because the group is unchecked or because no
// usable row is left. Otherwise hundredths become millimetres, so 13 gives 0.13.
std::optional<PenTable> PrintDialog::pen_widths_mm() const {
    if (!_pen_group->isChecked()) return std::nullopt;
    PenTable out;
    for (const auto& [aci, hmm] : pen_width_table_hmm())
        if (hmm > 0) out[aci] = hmm / 100.0;
    if (out.empty()) return std::nullopt;
    return out;
}

// Picks the denominator that counts as 100%. The drawing's own base comes first, then the frame's
// chosen base, where 0 means not set. Failing both, the current denominator serves.
double PrintDialog::_base() const {
    if (_drawing_base) return *_drawing_base;
    if (!_frame) return 1.0;
    return _frame->base_denom != 0.0 ? _frame->base_denom : _frame->denom;
}

// Measures the drawing anew on each call. A missing provider, an extent the frame code does not
// accept and an exception all come back as none, so callers have one case to handle.
std::optional<print_frame::Bbox> PrintDialog::_valid_bbox() const {
    if (!_bbox_provider) return std::nullopt;
    try {
        const auto box = _bbox_provider();
        if (box && print_frame::is_extent(*box)) return box;
    } catch (const std::exception& e) {
        log_line("print", std::string("the drawing's extent could not be measured: ") + e.what());
    }
    return std::nullopt;
}

// Copies the frame into the widgets and never changes the frame. Without a frame it disables the
// frame group and leaves the other fields as they are.
void PrintDialog::sync_from_frame() {
    _frame_group->setEnabled(static_cast<bool>(_frame));
    if (!_frame) return;
    const QSignalBlocker guard_paper(_paper), guard_scale(_scale), guard_custom(_custom), guard_percent(_percent),
        guard_margin(_margin), guard_show(_show_frame);
    // The blockers silence the widgets being filled, and the flag makes the handlers return at
    // once should one be reached anyway.
    _syncing = true;
    _paper->setCurrentText(QString::fromStdString(_frame->paper));
    // With a drawing base the list shows the real scale. Without one it shows the chosen base
    // scale, so a percentage does not disturb the selection: a denominator of 200 over a base of
    // 100 still shows 1:100.
    const double shown = _drawing_base ? _frame->denom : (_frame->base_denom != 0.0 ? _frame->base_denom : _frame->denom);
    QString entry = CUSTOM_ENTRY;
    if (_frame->fit) {
        entry = FIT_ENTRY;
    } else if (std::abs(shown - std::round(shown)) <= 1e-9) {
        const QString text = QStringLiteral("1:") + QString::number(std::llround(shown));
        if (SCALE_ENTRIES.contains(text)) entry = text;
    }
    _scale->setCurrentText(entry);
    // Filled in even while disabled, so that choosing the custom entry starts from the scale in
    // use.
    _custom->setValue(shown);
    _custom->setEnabled(entry == CUSTOM_ENTRY);
    _percent->setValue(_frame->scale_percent(_base()));
    _margin->setValue(_frame->margin_mm);
    _show_frame->setChecked(_frame->visible);
    const auto box = _valid_bbox();
    // If the extent cannot be measured, the drawing counts as fitting, so no warning is shown
    // without evidence.
    const bool fits = !box || _frame->bbox_fits(*box);
    _info->setText(QString::fromStdString(_frame->label(_base())) + QChar(0x3000) +
                   (fits ? QStringLiteral("— 図面全体が枠に収まっています")
                         : QStringLiteral("— ※ 枠の外にはみ出した部分は印刷されません")));
    _syncing = false;
}

// An empty text hides the label, so that it takes no space in the frame group.
void PrintDialog::set_frame_note(const QString& text) {
    _frame_note->setText(text);
    _frame_note->setVisible(!text.isEmpty());
}

// Warns that shapes hidden on the screen will still be printed. A count of zero removes the
// warning, and larger counts are grouped, so 12345 reads "12,345".
void PrintDialog::set_hidden_note(std::size_t count) {
    if (count == 0) {
        _hidden->clear();
        _hidden->setVisible(false);
        return;
    }
    _hidden->setText(QStringLiteral("一時的に隠した図形 ") + QLocale(QLocale::English).toString(qulonglong(count)) +
                     QStringLiteral(" 個も印刷されます（隠すのは画面の表示だけです。印刷しないときは、"
                                    "図形を消すかレイヤを非表示にしてください）"));
    _hidden->setVisible(true);
}

// Ends each edit of the frame. The widgets are brought up to date before the signal goes out, so a
// listener that reads the dialog finds the new state.
void PrintDialog::_changed() {
    sync_from_frame();
    emit frame_changed();
}

// Makes the scale just chosen the new 100% when the drawing has no base of its own. A drawing base
// stays fixed, and then the percentage shows how far the chosen scale is from it.
void PrintDialog::_picked_scale() {
    if (!_drawing_base && _frame) _frame->base_denom = _frame->denom;
}

// Paper and margin change the space available, so a frame set to fit has to be fitted again.
// Without a measurable extent the fit is dropped and the scale stays. Callers must have checked
// _frame, which is used here without a test.
void PrintDialog::_refit() {
    if (!_frame->fit) return;
    if (const auto box = _valid_bbox()) {
        _frame->fit_to(*box, false);
        _picked_scale();
    } else {
        _frame->fit = false;
    }
}

// Refits before _changed, so that listeners hear once about the paper and the scale that goes with
// it.
void PrintDialog::_on_paper(int) {
    if (_syncing || !_frame) return;
    _frame->set_paper(_paper->currentText().toStdString());
    _refit();
    _changed();
}

// Applies the chosen entry to the frame in one of three ways: fit to the extent, take the custom
// field, or read the number from the text. All three then settle the base through _picked_scale.
void PrintDialog::_on_scale(int) {
    if (_syncing || !_frame) return;
    const QString text = _scale->currentText();
    if (text == FIT_ENTRY) {
        if (const auto box = _valid_bbox())
            _frame->fit_to(*box, false);
        else
            _frame->fit = false;
    } else if (text == CUSTOM_ENTRY) {
        _frame->set_denom(_custom->value());
    } else {
        bool ok = false;
        // Takes the part after the colon, so "1:50" gives 50.
        const double n = text.section(QLatin1Char(':'), 1).toDouble(&ok);
        if (!ok || n <= 0) return;
        _frame->set_denom(n);
    }
    _picked_scale();
    _changed();
}

void PrintDialog::_on_custom() {
    // The custom field also holds a copy of listed scales, so its value counts only while the
    // custom entry is selected.
    if (_syncing || !_frame || _scale->currentText() != CUSTOM_ENTRY) return;
    _frame->set_denom(_custom->value());
    _picked_scale();
    _changed();
}

// Leaves out _picked_scale on purpose of keeping the base: taking the new scale as the base would
// turn any percentage back into 100%.
void PrintDialog::_on_percent() {
    if (_syncing || !_frame) return;
    _frame->set_scale_percent(_percent->value(), _base());
    _changed();
}

void PrintDialog::_on_margin() {
    if (_syncing || !_frame) return;
    _frame->set_margin(_margin->value());
    // A wider margin leaves less room inside the paper, so a fitted frame needs a new scale.
    _refit();
    _changed();
}

void PrintDialog::_on_color_mode(int index) {
    const bool mono = index == 1;
    // Black output goes on white paper, so the white background is switched on and locked.
    // Returning to colour unlocks the box but leaves it checked.
    if (mono) _white->setChecked(true);
    _white->setEnabled(!mono);
    // The mode is stored as soon as it changes, whereas the pen settings wait for a print request.
    if (!_syncing) set_setting(COLOR_MODE_KEY, mono ? QStringLiteral("mono") : QStringLiteral("color"));
}

void PrintDialog::_fit_standard() {
    if (!_frame) return;
    const auto box = _valid_bbox();
    if (!box) return;
    // The second argument asks for a standard scale, where the fit entry of the list passes false.
    // Without an extent the button does nothing.
    _frame->fit_to(*box, true);
    _picked_scale();
    _changed();
}

void PrintDialog::_center() {
    if (!_frame) return;
    const auto box = _valid_bbox();
    if (!box) return;
    // Moves the frame to the midpoint of the extent: x from 0 to 200 gives 100. The scale is not
    // touched.
    _frame->move_center_to((box->xmin + box->xmax) / 2, (box->ymin + box->ymax) / 2);
    _changed();
}

void PrintDialog::_add_row(int aci, int width, const QString& memo) {
    // Filling the cells would emit itemChanged for a row that is still incomplete, so the signals
    // are blocked and the row is painted by hand at the end.
    const QSignalBlocker block(_table);
    const int row = _table->rowCount();
    _table->insertRow(row);
    auto* a = new QTableWidgetItem(QString::number(aci));
    if (!memo.isEmpty()) {
        // The memo travels with the colour cell as item data, so it survives an edit of the number
        // and can be stored with the row.
        a->setData(PEN_MEMO_ROLE, memo);
        a->setToolTip(memo);
    }
    _table->setItem(row, 0, a);
    _table->setItem(row, 1, new QTableWidgetItem(QString::number(width)));
    _paint_row(row);
}

void PrintDialog::_paint_row(int row) {
    QTableWidgetItem* a = _table->item(row, 0);
    if (!a) return;
    // Setting colours also counts as an item change, and without the blocker it would call this
    // method again.
    const QSignalBlocker block(_table);
    const auto aci = aci_of(a->text());
    if (!aci) {
        // An unusable number gets the default colours back, so the cell does not keep the colour
        // of its previous number.
        a->setData(Qt::BackgroundRole, QVariant());
        a->setData(Qt::ForegroundRole, QVariant());
        return;
    }
    const dxf::RGB c = dxf::aci_to_rgb(*aci);
    a->setBackground(QColor(c.r, c.g, c.b));
    // Weighs the channels by how bright they look, to keep the number readable. Yellow (255, 255,
    // 0) comes to about 226 and gets black text; blue (0, 0, 255) comes to about 29 and gets
    // white.
    const double luma = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    a->setForeground(luma < 128 ? QColor(Qt::white) : QColor(Qt::black));
}

// Replaces the whole table, including rows entered by hand, with one row per colour number.
// Several pens can share a colour, and a row can hold just one width, so the pens are grouped by
// colour first.
void PrintDialog::apply_jw_preset() {
    _table->setRowCount(0);
    std::vector<std::pair<int, std::vector<int>>> groups;  // ACI and its pens, in order of first appearance
    for (const auto& [pen, aci] : _jw_map) {
        if (!JW_PRINT_WIDTH_PRESET_HMM.count(pen)) continue;
        auto it = std::find_if(groups.begin(), groups.end(), [aci = aci](const auto& g) { return g.first == aci; });
        if (it == groups.end()) {
            groups.push_back({aci, {}});
            it = std::prev(groups.end());
        }
        it->second.push_back(pen);
    }
    const QString source = _jw_from_drawing ? QStringLiteral("JWW") : QStringLiteral("Jw_cad");
    for (const auto& [aci, pens] : groups) {
        // A group is created together with its first pen, so front is valid. The thinnest width
        // wins: if pens 2 and 5 share a colour, their 25 and 50 give 25, and the memo names both
        // pens.
        int width = JW_PRINT_WIDTH_PRESET_HMM.at(pens.front());
        QStringList names;
        for (int pen : pens) {
            width = std::min(width, JW_PRINT_WIDTH_PRESET_HMM.at(pen));
            names << QString::number(pen);
        }
        _add_row(aci, width, source + QStringLiteral(" 線色") + names.join(QStringLiteral("・")));
    }
    // Checking the group also opens the table through the toggled signal.
    _pen_group->setChecked(true);
}

// Adds the drawing's colours that have no usable row yet, each with a width of 25, and leaves
// existing rows alone. If the colours cannot be listed, the table stays as it is.
void PrintDialog::_add_used_colors() {
    std::vector<int> used;
    try {
        if (_used_colors) used = _used_colors();
    } catch (const std::exception& e) {
        log_line("print", std::string("the drawing's colours could not be listed: ") + e.what());
    }
    std::set<int> present;
    for (const auto& [aci, width] : pen_width_table_hmm()) present.insert(aci);
    bool added = false;
    for (int aci : used) {
        // Colour numbers outside 1 to 255 have no place in the table. Since added numbers join the
        // set, a colour listed twice still gets one row.
        if (aci < 1 || aci > 255 || present.count(aci)) continue;
        _add_row(aci, 25, QStringLiteral("図面の色"));
        present.insert(aci);
        added = true;
    }
    if (added) _pen_group->setChecked(true);
}

void PrintDialog::_delete_selected_rows() {
    // A row with both cells selected appears twice among the items, and the set reduces it to one.
    // Removal runs from the bottom up, because removing row 1 first would turn row 3 into row 2.
    std::set<int> rows;
    for (const QTableWidgetItem* item : _table->selectedItems()) rows.insert(item->row());
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) _table->removeRow(*it);
}

// Restores the rows that _store_pen_settings wrote as a JSON array of colour number, width and
// memo. It appends to the table and is meant to run once, while the table is still empty.
void PrintDialog::_load_pen_table() {
    const QString stored = setting_value(PEN_TABLE_KEY, QStringLiteral("[]")).toString();
    // With exceptions turned off, text that cannot be parsed yields a discarded value. That is not
    // an array, so the table just stays empty.
    const nlohmann::json rows = nlohmann::json::parse(stored.toStdString(), nullptr, false);
    if (!rows.is_array()) return;
    for (const nlohmann::json& row : rows) {
        // A malformed entry is skipped by itself and the others still load. The memo is optional.
        if (!row.is_array() || row.size() < 2 || !row[0].is_number() || !row[1].is_number()) continue;
        const double aci = row[0].get<double>();
        const double width = row[1].get<double>();
        if (!std::isfinite(aci) || !std::isfinite(width)) continue;
        const QString memo = row.size() > 2 && row[2].is_string() ? QString::fromStdString(row[2].get<std::string>()) : QString();
        _add_row(static_cast<int>(aci), round_pen_width(width), memo);
    }
    // The stored switch takes effect only if a row was loaded, so the group does not open on an
    // empty table.
    _pen_group->setChecked(setting_bool(PEN_ENABLED_KEY, false) && _table->rowCount() > 0);
    // Set directly as well, since the toggled signal stays silent when the state does not change.
    _pen_body->setVisible(_pen_group->isChecked());
}

// Runs on a print or PDF request, so closing the dialog without one leaves the stored pen settings
// as they were. Unusable rows are dropped; a row for colour 7 at 25 without a memo is written as
// [7,25.0,""].
void PrintDialog::_store_pen_settings() {
    nlohmann::json rows = nlohmann::json::array();
    for (const PenRow& row : _valid_rows()) rows.push_back({row.aci, row.width, row.memo.toStdString()});
    set_setting(PEN_TABLE_KEY, QString::fromStdString(rows.dump()));
    set_setting(PEN_ENABLED_KEY, _pen_group->isChecked());
    set_setting(OBJECT_LW_KEY, _object_lw->isChecked());
}

void PrintDialog::_request(int kind) {
    // Stores first, so that a receiver which reads the settings during the signal already finds
    // the current ones.
    _store_pen_settings();
    emit print_requested(kind);
}

} // namespace pelmio

#include "moc_print_dialog.cpp"
