/*
 * Builds a scrollable form of radio buttons, combo boxes and check boxes for one PDF conversion,
 * and turns its state into plain values through getters. The constructor creates the widgets
 * first, connects the three that affect others, then settles the enabled states and the window
 * size once. From then on a change of the raster mode, its configuration or the closed regions
 * runs through `apply_enabling`, which works out the states anew from the ticks and `_steps`. The
 * combo boxes carry no data of their own: their index points into the constant tables below, so
 * table order and combo order must stay the same.
 */
#include "app/pdf/scale_method_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <array>

#include "app/support/number_fields.h"
#include "app/support/window_size.h"
#include "core/base/log.h"
#include "modules/pdf/pdf_scale/pdf_scale.h"

namespace pelmio {
namespace {

// One entry of the noise combo box. An empty threshold means that no filter runs, which keeps
// "off" apart from a threshold of 0.0.
struct NoiseChoice {
    const char* label;
    std::optional<double> threshold_pt;
};
// The combo box is filled in this order and its index is used to read the threshold back, so index
// 0 gives 0.3 pt, index 2 gives 0.08 pt and index 3 gives none. The array size must follow when an
// entry is added.
const std::array<NoiseChoice, 4> NOISE_CHOICES = {{
    {"強 (0.3pt) — ハッチング/文字輪郭を大幅除去", 0.3},
    {"中 (0.15pt) — 細部を保持しつつ微小ノイズ除去 ★推奨", 0.15},
    {"弱 (0.08pt) — 細部優先 (ドア弧・微小記号も保持)", 0.08},
    {"OFF — 元PDFの全ベクタを保持 (最も重い)", std::nullopt},
}};
// An index into `NOISE_CHOICES`, so it has to move along when entries are put before it. At 1 the
// dialog opens with 0.15 pt.
constexpr int DEFAULT_NOISE = 1;

// Pairs the text shown with the key handed to the caller. The label is read as UTF-8 but the key
// as Latin-1, so keys should stay plain ASCII.
struct RasterChoice {
    const char* label;
    const char* key;
};
// The first entry is the one a new dialog starts with, since nothing selects another.
// `apply_enabling` compares against the key "redraw", so renaming that key here without changing
// it there would leave the region boxes enabled for it.
const std::array<RasterChoice, 5> RASTER_CHOICES = {{
    {"部屋単位（スケルトン中線化）★推奨 — 求積向き", "skeleton"},
    {"細部忠実（面線＋曲線回収） — 下絵・修復向き", "faceline"},
    {"✒ グラフ復元（線幅・円弧・破線線種）新 — 復元忠実", "graph"},
    {"✒ 清書v2（グラフ基盤で引き直し＋文字OCR）新 — 図面化向き", "redraw2"},
    {"🧹 清書（直交・寸法駆動で引き直し）実験 — 図面化向き", "redraw"},
}};

// Used both for the left margin of the notes and for the spacing before the scale and raster rows,
// which keeps them on one indent.
constexpr int NOTE_INDENT = 20;
constexpr int GAP = 8;

// Grey explanatory text under an option. The owner becomes the Qt parent and deletes the label;
// the caller still has to add it to a layout.
QLabel* note(QWidget* owner, const QString& text) {
    auto* label = new QLabel(text, owner);
    label->setStyleSheet(QStringLiteral("color: #888; margin-left: %1px;").arg(NOTE_INDENT));
    return label;
}

QLabel* separator(QWidget* owner, const QString& title) {
    auto* label = new QLabel(QStringLiteral("─── %1 ───").arg(title), owner);
    label->setStyleSheet(QStringLiteral("color: #888;"));
    return label;
}

// Makes a check box without placing it in a layout. Boxes start unticked unless the caller passes
// `ticked`, as the dimension snap does.
QCheckBox* check(QWidget* owner, const QString& text, const QString& tip, bool ticked = false) {
    auto* box = new QCheckBox(text, owner);
    box->setToolTip(tip);
    box->setChecked(ticked);
    return box;
}

} // namespace

// Serves as the default argument of the dialog's constructor, so the OCR engine is looked up again
// for each dialog built without explicit steps. The other steps are switched on unconditionally.
ConversionSteps available_conversion_steps() {
    ConversionSteps steps;
    // An empty result from the selection counts as no engine; the OCR box then stays disabled in
    // every mode.
    steps.ocr = !pdf_scale::select_backend().empty();
    steps.dim_snap = true;
    steps.fills = true;
    steps.take_over = true;
    steps.regions = true;
    steps.raster = true;
    return steps;
}

// Builds the form from top to bottom, in the order the user sees it. The options sit on `_content`
// inside the scroll area, while OK and Cancel sit outside it and stay reachable however small the
// window is.
ScaleMethodDialog::ScaleMethodDialog(QWidget* parent, const ConversionSteps& steps) : QDialog(parent), _steps(steps) {
    setWindowTitle(QStringLiteral("スケール決定方法"));
    setMinimumWidth(560);
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content widget grow with the window; without it the content would keep its own size
    // and the stretching combo boxes would not use a wider dialog.
    scroll->setWidgetResizable(true);
    _content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(_content);
    QWidget* c = _content;

    layout->addWidget(new QLabel(QStringLiteral("PDF からの実寸スケールの決定方法を選んでください:"), c));
    _auto = new QRadioButton(QStringLiteral("(A) 自動校正 — 寸法ラベルから逆算（推奨）"), c);
    // One method is ticked from the start, so `get_method` has a definite answer even if the user
    // touches nothing.
    _auto->setChecked(true);
    layout->addWidget(_auto);
    layout->addWidget(note(c, QStringLiteral("  PDF内の『5,500』等の寸法テキストと対応線から実測ベースで算出。\n"
                                             "  精度 ±0.1% 前後。最も汎用的。")));
    _manual = new QRadioButton(QStringLiteral("(B) 手動指定 — 縮尺値を直接入力"), c);
    layout->addWidget(_manual);
    auto* scale_row = new QHBoxLayout;
    scale_row->addSpacing(NOTE_INDENT);
    scale_row->addWidget(new QLabel(QStringLiteral("1 :"), c));
    _scale = new ExprDoubleSpinBox(c);
    // The field holds N of a scale 1:N. Three decimals are needed for scales such as 283.05, which
    // the hint beside the field gives as an example. It stays editable under every method, but its
    // value is handed out only with (B).
    _scale->setRange(1.0, 5000.0);
    _scale->setDecimals(3);
    _scale->setValue(283.0);
    _scale->setFixedWidth(110);
    scale_row->addWidget(_scale);
    scale_row->addWidget(new QLabel(QStringLiteral("  (例: 200, 283.05, A3-from-A2補正済なら 283.0)"), c));
    scale_row->addStretch(1);
    layout->addLayout(scale_row);
    layout->addSpacing(GAP);
    _two_point = new QRadioButton(QStringLiteral("(C) 2点キャリブレーション — PDF上で2点クリック+実距離入力"), c);
    layout->addWidget(_two_point);
    layout->addWidget(note(c, QStringLiteral("  PDF のプレビューを開いて、既知の寸法の両端2点をクリック。\n"
                                             "  実距離(mm)を入力すると、その2点間で完璧にスケールが合います。\n"
                                             "  自動校正で精度に不満がある場合におすすめ。")));
    // A button group is exclusive by default, so ticking one method unticks the other two. That
    // lets `get_method` test two buttons and take the third as given.
    _methods = new QButtonGroup(this);
    for (QRadioButton* button : {_auto, _manual, _two_point}) _methods->addButton(button);

    layout->addSpacing(GAP);
    layout->addWidget(separator(c, QStringLiteral("自動校正の補助オプション")));
    auto* noise_row = new QHBoxLayout;
    noise_row->addWidget(new QLabel(QStringLiteral("🧹 ノイズフィルタ強度:"), c));
    _noise = new QComboBox(c);
    // Entries are added in table order; the getters rely on that to map the index back to a
    // threshold.
    for (const NoiseChoice& choice : NOISE_CHOICES) _noise->addItem(QString::fromUtf8(choice.label));
    _noise->setCurrentIndex(DEFAULT_NOISE);
    _noise->setToolTip(QStringLiteral("PDFのハッチングやフォント輪郭が大量の短線分として展開され\n"
                                      "図面が破綻する場合があります。閾値未満の短線を除去します。\n"
                                      "・強: ノイズの多い図面向け\n"
                                      "・中(推奨): 細部とノイズ除去のバランス\n"
                                      "・弱/OFF: 建具の開き軌跡など細部を最大限保持\n"
                                      "『線が消える』と感じたら 弱 または OFF を試してください。"));
    noise_row->addWidget(_noise, 1);
    layout->addLayout(noise_row);
    _ocr = check(c, QStringLiteral("🔍 OCR で縮尺表記も読む (テキストが画像化されたPDFで有効・同梱の OCR・低速 5-30秒)"),
                 QStringLiteral("寸法ラベル/タイトルブロック/グリッドピッチ全方式が失敗したとき、\n"
                                "PDFを画像化してOCRでスケール表記を読み取ります。\n"
                                "OCR は Pelmio に同梱されています (追加のインストールは不要・外部送信なし)。"));
    _exact_fit = check(c, QStringLiteral("📏 寸法表記に厳密一致 — 計測値が図面の寸法値と一致するよう微調整"),
                       QStringLiteral("自動校正は通常、算出した縮尺を標準縮尺 (1/100 等) へ丸めます (±0.8%)。\n"
                                      "印刷時に用紙合わせ等でわずかに拡縮されたPDFでは、この丸めのぶん\n"
                                      "『表記 12000 の寸法を計測すると 11994』のような系統誤差が出ます。\n"
                                      "ONにすると丸めを行わず、寸法ラベル群への最良フィット縮尺をそのまま\n"
                                      "使います → 計測値が寸法表記と一致します (残差 0.0x% 程度)。\n"
                                      "・ファイルの縮尺は 1:100.05 のような端数になります\n"
                                      "・寸法校正が高信頼 (high) のときだけ作用します (それ以外は従来どおり)\n"
                                      "・計測・求積の正確さを優先したいときにONにしてください。"));
    _dim_snap = check(c, QStringLiteral("📐 記載寸法に幾何を合わせる (寸法拘束) — 寸法線の間隔を記載値ちょうどに"),
                      QStringLiteral("縮尺を合わせても寸法 1 本ごとに ±0.1〜0.6% のずれ (PDF 出力の座標丸め等) が\n"
                                     "残ります。ONにすると図面の寸法値を拘束にして寸法線の両端の軸位置を最小二乗で\n"
                                     "解き、壁・建具・文字など全ての図形をその変位に追従させます (相対配置は保つ)。\n"
                                     "→ DXF 上で寸法を測ると記載値ちょうどになります (Solvary の検証表が差 0)。\n"
                                     "・矛盾する寸法 (連鎖の和≠総寸法・記載ミス) は拘束から外して警告します\n"
                                     "・矛盾が多い頁・別縮尺が混在する頁・移動が紙寸 1.7mm を超える頁には適用しません\n"
                                     "・適用の根拠は DXF ヘッダ PELMIO_DIM_SNAP に残ります\n"
                                     "・ラスタ図面モードのページには影響しません (ベクタ変換専用)"),
                      true);
    _fill = check(c, QStringLiteral("🟪 塗り (面) も出力 — PDF の塗りつぶしを SOLID ハッチにする"),
                  QStringLiteral("PDF の塗りつぶし (部屋の色分け・凡例の色・帯) を、塗りの色の SOLID ハッチとして\n"
                                 "レイヤ PDF_FILL_RRGGBB に出します (線は従来どおり)。\n"
                                 "・ほぼ白い塗り (背景・白抜き) は出しません\n"
                                 "・形の自己採点は面も含めて採点します (塗り主体の頁の再現率が上がります)\n"
                                 "・線だけ欲しいとき (求積・積算) は OFF のままにしてください"));
    _em = check(c, QStringLiteral("📐 文字高を em 基準にする (Jw_cad 向け)"),
                QStringLiteral("Pelmio は DXF の文字高さ (height) を大文字の高さとして描きます。\n"
                               "既定 (OFF) は PDF の文字サイズ × 0.76 を height にし、Pelmio で PDF と同じ大きさになります。\n"
                               "em 基準のソフトで使う場合は ON にして、出力後の文字サイズを確認してください。\n"
                               "ON にすると PDF の文字サイズをそのまま height にし、em 基準の文字高に\n"
                               "なります (Pelmio では 31% 大きく見え、隣の文字列に重なることがあります)。"));
    // The five boxes were created above without a place; this loop fixes their order on screen.
    for (QCheckBox* box : {_ocr, _exact_fit, _dim_snap, _fill, _em}) layout->addWidget(box);
    layout->addWidget(note(c, QStringLiteral("  ※ OCR は Pelmio に同梱されています（追加のインストールは不要）。\n"
                                             "  ※ 縮尺表記が読めなかったときは何もしません（通常の変換結果のまま）。")));

    layout->addSpacing(GAP);
    layout->addWidget(separator(c, QStringLiteral("PDF から引き継ぐもの")));
    // Adds the take-over boxes to this layout and returns them as one group. The group is kept
    // because `apply_enabling`, the getter and `accept` all work on it as a whole.
    _inherit = add_pdf_inherit_checks(c, layout);

    layout->addSpacing(GAP);
    layout->addWidget(separator(c, QStringLiteral("求積連携 (Solvary)")));
    _regions = check(c, QStringLiteral("▱ 閉領域も出力する（求積用 / Solvary 連携）"),
                     QStringLiteral("通常の線(LINE)出力に加えて、壁などの境界線から『閉じた領域(閉ポリゴン)』を\n"
                                    "生成し、専用レイヤ PELMIO_REGION に追加出力します。\n"
                                    "Solvary など面積計算ソフトに、そのまま渡せる入力になります。\n"
                                    "・既存の線・点線・寸法はそのまま保持されます (別レイヤに追加するだけ)。\n"
                                    "・⚠ 線の多い大きな図面では処理に数秒〜十数秒かかることがあります。\n"
                                    "  (途中で『キャンセル』を押せます)"));
    // Depends on the closed regions: it can be ticked only while `_regions` is ticked, and it
    // loses its tick when that one is cleared.
    _bridge = check(c, QStringLiteral("\u3000└ 開口部(ドア等)を仮境界でブリッジして部屋を閉じる"),
                    QStringLiteral("ドア・窓の開口 (450〜1400mm級の壁の切れ目) を自動検出し、仮の境界線で\n"
                                   "橋渡ししてから閉領域化します。部屋単位の求積が成立しやすくなります。\n"
                                   "・追加した仮境界は PELMIO_BRIDGE レイヤ(橙)に出力されます\n"
                                   "  (実在の線ではありません。不要なら削除できます)\n"
                                   "・二重線の壁(両面が同じ位置で切れている開口)のみ対象の安全設計です。"));
    layout->addWidget(_regions);
    layout->addWidget(_bridge);
    layout->addWidget(note(c, QStringLiteral("  ※ 求積に渡さない通常の編集用途では OFF のままで構いません（既定）。")));

    layout->addSpacing(GAP);
    layout->addWidget(separator(c, QStringLiteral("ラスタ(スキャン)図面")));
    _raster = check(c, QStringLiteral("🖨 ラスタ図面モードで変換する（スキャン画像だけのPDF用）"),
                    QStringLiteral("紙図面をスキャンしたPDF (線がベクタでなく画像のPDF) を、画像解析で\n"
                                   "線分に変換します。通常の変換で「空ページ」になるPDFはこちらを使います。\n"
                                   "・縮尺は表題の「S=1/400」等を自動読取 (OCR)。(B)手動指定も併用できます。\n"
                                   "・線画のスキャン図面が対象です (カラーのプレゼン資料は対象外)。\n"
                                   "・上の『閉領域も出力』と併用すると、部屋単位の面が Solvary に渡せます。"));
    layout->addWidget(_raster);
    auto* raster_row = new QHBoxLayout;
    raster_row->addSpacing(NOTE_INDENT);
    raster_row->addWidget(new QLabel(QStringLiteral("└ 構成:"), c));
    _raster_config = new QComboBox(c);
    // Same rule as for the noise combo box: the position in the list is the index into
    // `RASTER_CHOICES`.
    for (const RasterChoice& choice : RASTER_CHOICES) _raster_config->addItem(QString::fromUtf8(choice.label));
    _raster_config->setToolTip(QStringLiteral(
        "部屋単位: 二重線の壁を1本の中線に融合し、部屋のかたちの閉領域が\n"
        "  成立しやすい構成 (求積連携の推奨)。\n"
        "細部忠実: 壁の両面線・カーブ壁・ドア弧まで忠実に線化する構成\n"
        "  (トレース下絵や図面修復向き。面は細かく分かれます)。\n"
        "グラフ復元 (新): 原寸の中心線グラフで全ストロークを1回ずつ辿る\n"
        "  再設計エンジン。線の太さ (lineweight)・円/円弧 (ARC実体)・\n"
        "  破線 (DASHED線種) まで復元し、交差で切れない連続線を出力\n"
        "  (元図の忠実なCAD化の推奨)。\n"
        "清書 (実験): 図面を理解して引き直す構成 — 直線を1本化し直交に\n"
        "  整え、図面に書かれた寸法値で座標を解き直します (紙の歪み・\n"
        "  縮小コピーの縮尺ずれを寸法駆動で無効化)。破線・円・寸法も\n"
        "  実体化。手書き寸法はローカルAI (Ollama) が導入済みなら自動で\n"
        "  読み取ります (外部送信なし)。"));
    raster_row->addWidget(_raster_config, 1);
    layout->addLayout(raster_row);
    layout->addWidget(note(c, QStringLiteral("  ※ 縮尺の決め方は上の (A)自動〔=表題OCR〕/(B)手動/(C)2点 がそのまま使えます。\n"
                                             "  ※ 縮尺が読み取れない場合は紙寸(1:1)で出力し、信頼度（ー）を付けます。")));
    // Takes up spare height at the bottom, so a tall window leaves the rows together instead of
    // spreading them apart.
    layout->addStretch(1);

    // The scroll area takes ownership of the content here. This comes after the content has its
    // layout and children, as Qt asks for when a widget is handed to a scroll area.
    scroll->setWidget(_content);
    outer->addWidget(scroll, 1);
    _buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK goes through this class's own `accept`, which stores the take-over choices first; Cancel
    // goes to `reject` and stores nothing.
    connect(_buttons, &QDialogButtonBox::accepted, this, &ScaleMethodDialog::accept);
    connect(_buttons, &QDialogButtonBox::rejected, this, &ScaleMethodDialog::reject);
    outer->addWidget(_buttons);

    // The signals are connected only after every widget exists, because `apply_enabling` touches
    // nearly all of them through pointers that are null until then.
    connect(_raster, &QCheckBox::toggled, this, [this] { apply_enabling(); });
    connect(_raster_config, &QComboBox::currentIndexChanged, this, [this] { apply_enabling(); });
    connect(_regions, &QCheckBox::toggled, this, [this](bool on) { on_regions_toggled(on); });
    // Ticks set while building fired no handler, so the first state has to be worked out by hand.
    // With the regions unticked, this is what disables the bridge box at the start.
    apply_enabling();
    fit_to_screen();
}

// Derives every enabled state from the current ticks and never from the previous state, so it can
// be called at any time and in any order. It changes no tick: values set for vector conversion are
// still there when raster mode is switched off again.
void ScaleMethodDialog::apply_enabling() {
    const bool raster = _raster->isChecked();
    // The configuration counts only while raster mode is ticked. With "redraw" selected but raster
    // mode off, the region boxes remain usable; "redraw2" is a different key and does not disable
    // them.
    const bool redraw = raster && get_raster_config() == QStringLiteral("redraw");
    // A step this build does not run keeps its box disabled whatever the mode.
    _noise->setEnabled(!raster);
    _ocr->setEnabled(!raster && _steps.ocr);
    _exact_fit->setEnabled(!raster);
    _dim_snap->setEnabled(!raster && _steps.dim_snap);
    _fill->setEnabled(!raster && _steps.fills);
    _em->setEnabled(!raster);
    // The take-over boxes belong to the vector conversion and are switched as one block, whatever
    // their names.
    for (const auto& [name, box] : _inherit.boxes) box->setEnabled(!raster && _steps.take_over);
    // Regions are open to both vector and raster conversion. For example, raster mode with "graph"
    // leaves this box enabled, while raster mode with "redraw" disables it and the bridge box
    // below.
    _regions->setEnabled(!redraw && _steps.regions);
    _bridge->setEnabled(!redraw && _steps.regions && _regions->isChecked());
    _raster->setEnabled(_steps.raster);
    // Needs both the tick and the step: a raster box that is ticked but cannot run must not open
    // its list of configurations.
    _raster_config->setEnabled(raster && _steps.raster);
}

// Clears the bridge tick together with the regions, so ticking the regions again starts without
// bridges instead of bringing back an old choice. The enabled states follow afterwards.
void ScaleMethodDialog::on_regions_toggled(bool on) {
    if (!on) _bridge->setChecked(false);
    apply_enabling();
}

// Asks for the size at which the whole content shows without scrolling, then lets
// `fit_window_size` fit it to the screen. This is a convenience only: with no screen, an empty
// screen area or an exception, the dialog simply keeps its default size.
void ScaleMethodDialog::fit_to_screen() {
    try {
        const QMargins margins = layout()->contentsMargins();
        // A layout may report a negative spacing when its style has no single value; counting that
        // would make the window too short.
        const int spacing = std::max(0, layout()->spacing());
        // Room for the vertical scroll bar is included from the start. Otherwise its appearance
        // would narrow the content and could bring up a horizontal bar as well. For example,
        // content of 700, margins of 9 and 9 and a bar of 16 ask for 700 + 18 + 16 + 4 = 738.
        const int want_w = _content->sizeHint().width() + margins.left() + margins.right() +
                           style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
        // The button box lies outside the scroll area, so its height and the gap above it are
        // added to that of the content.
        const int want_h = _content->sizeHint().height() + _buttons->sizeHint().height() + spacing + margins.top() +
                           margins.bottom() + 4;
        // The parent's screen comes first, so that on a desk with several screens the size is
        // measured against the one the user is working on.
        const QScreen* screen = parentWidget() && parentWidget()->screen() ? parentWidget()->screen()
                                                                            : QGuiApplication::primaryScreen();
        if (!screen) return;
        const QRect avail = screen->availableGeometry();
        if (avail.width() <= 0 || avail.height() <= 0) return;
        resize(fit_window_size(want_w, want_h, avail.width(), avail.height(), 80));
    } catch (const std::exception&) {
        log_caught("pdf", "sizing the scale method dialog, the default size stays");
    }
}

// Stores the choices before closing, while the boxes still hold the confirmed state. The other
// options are not stored here; the caller reads them through the getters.
void ScaleMethodDialog::accept() {
    save_pdf_inherit_options(pdf_inherit_values(_inherit));
    QDialog::accept();
}

// Automatic calibration is the fallback: it is returned whenever neither of the other two buttons
// is ticked.
QString ScaleMethodDialog::get_method() const {
    if (_manual->isChecked()) return QStringLiteral("manual");
    if (_two_point->isChecked()) return QStringLiteral("two_point");
    return QStringLiteral("auto");
}

// Empty for the other methods, so a number left in the field cannot be mistaken for a chosen
// scale.
std::optional<double> ScaleMethodDialog::get_manual_scale() const {
    if (!_manual->isChecked()) return std::nullopt;
    return _scale->value();
}

// Like most getters here, it reports the tick even when the box is disabled; the caller has to
// combine it with the mode and the available steps.
bool ScaleMethodDialog::get_enable_ocr() const { return _ocr->isChecked(); }
// True exactly when `get_noise_min_pt` has a value, since both read the same entry: index 1 gives
// true and 0.15, index 3 gives false and none.
bool ScaleMethodDialog::get_noise_filter() const { return NOISE_CHOICES[std::size_t(_noise->currentIndex())].threshold_pt.has_value(); }
std::optional<double> ScaleMethodDialog::get_noise_min_pt() const {
    return NOISE_CHOICES[std::size_t(_noise->currentIndex())].threshold_pt;
}
bool ScaleMethodDialog::get_dim_exact_fit() const { return _exact_fit->isChecked(); }
bool ScaleMethodDialog::get_enable_dim_snap() const { return _dim_snap->isChecked(); }
bool ScaleMethodDialog::get_fill_hatch() const { return _fill->isChecked(); }
QString ScaleMethodDialog::get_text_height_mode() const {
    return _em->isChecked() ? QStringLiteral("em") : QStringLiteral("cap");
}
pdf_layers::InheritFlags ScaleMethodDialog::get_pdf_inherit_options() const { return pdf_inherit_values(_inherit); }
bool ScaleMethodDialog::get_extract_regions() const { return _regions->isChecked(); }
// Tests both ticks, so the result holds even if the bridge box is ticked from code while the
// regions are off.
bool ScaleMethodDialog::get_bridge_openings() const { return _regions->isChecked() && _bridge->isChecked(); }
bool ScaleMethodDialog::get_raster_mode() const { return _raster->isChecked(); }
QString ScaleMethodDialog::get_raster_config() const {
    // An empty combo selection has index -1; it is raised to 0 and gives the first entry,
    // "skeleton", instead of reading before the array.
    return QString::fromLatin1(RASTER_CHOICES[std::size_t(std::max(0, _raster_config->currentIndex()))].key);
}

} // namespace pelmio

// Meta-object code, compiled in this file's batch (see app/CMakeLists.txt).
#include "moc_scale_method_dialog.cpp"
