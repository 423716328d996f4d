/*
 * Gathers PDFs, pages and options from the user and converts them to DXF through a background
 * worker. build_ui makes the widgets, build_params turns their state into the worker's JSON, and
 * run starts the worker, whose log and progress signals are queued and shown on later turns of the
 * event loop. on_worker_finished clears worker_, which marks the end of a run, and reports the
 * summary. Cancelling and closing first ask the worker to stop and offer a forced stop after a
 * wait. Raster pages of uncertain scale go to a panel, from which recalibrate_selected converts
 * them again one at a time.
 */
#include "app/pdf_batch/batch_pdf_convert_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <optional>

#include "app/host/dialog_host.h"
#include "app/pdf/pdf_inherit_checks.h"
#include "app/pdf/pdf_page_select_dialog.h"
#include "app/pdf/two_point_calibration_dialog.h"
#include "app/pdf_batch/batch_pdf_convert_worker.h"
#include "app/support/app_info.h"
#include "app/support/number_fields.h"
#include "app/support/worker.h"
#include "core/base/log.h"
#include "modules/pdf/batch_conversion/raster_core.h"

namespace pelmio {
namespace {

/// Each entry's short-stroke threshold in points; none keeps every stroke.
const std::array<std::pair<const char*, std::optional<double>>, 4> BATCH_NOISE_CHOICES = {{
    {"強 (0.3pt) — ハッチング/文字輪郭を大幅除去", 0.3},
    {"中 (0.15pt) — 細部保持+微小ノイズ除去 ★推奨", 0.15},
    {"弱 (0.08pt) — 細部優先 (ドア弧等も保持)", 0.08},
    {"OFF — 全ベクタ保持 (最も重い)", std::nullopt},
}};

/// The slow clean redraw of the single conversion is not offered here.
const std::array<std::pair<const char*, const char*>, 4> BATCH_RASTER_CONFIGS = {{
    {"部屋単位（スケルトン中線化）★推奨 — 求積向き", "skeleton"},
    {"細部忠実（面線＋曲線回収） — 下絵・修復向き", "faceline"},
    {"✒ グラフ復元（線幅・円弧・破線線種）新 — 復元忠実", "graph"},
    {"✒ 清書v2（グラフ基盤で引き直し＋文字OCR）新 — 図面化向き", "redraw2"},
}};

const char* BATCH_HELP_TEXT =
    "<b>📦 PDF 一括変換</b><br>複数の PDF を選び、まとめて DXF に変換します。<br>スケールは <b>自動校正</b> "
    "(寸法ラベル/タイトルブロック/グリッドピッチ) を使います。<br>🖨 スキャン画像だけの頁も <b>ラスタ図面モード</b> "
    "で一括変換できます (下の「3. ラスタ(スキャン)図面の扱い」— 既定は空ページの自動判定)。<br>個別の手動スケール指定・"
    "2点キャリブレーション・🧹清書は「PDF→DXF」(単一変換) を使ってください。";

int summary_count(const QVariantMap& summary, const char* key) { return summary.value(QString::fromLatin1(key)).toInt(); }

/// "・entry" lines of the first ten entries, then how many more there are.
QString first_ten_listed(const QVariantList& entries) {
    // With 12 entries this gives ten lines and then a line saying 2 more; with ten or fewer there
    // is no such line, and an empty list gives empty text.
    QStringList lines;
    for (int i = 0; i < std::min<int>(10, entries.size()); ++i) lines << QStringLiteral("・") + entries[i].toString();
    QString text = lines.join(QLatin1Char('\n'));
    if (entries.size() > 10) text += QStringLiteral("\n…ほか %1 件").arg(entries.size() - 10);
    return text;
}

// The wait named in the text comes from FORCE_STOP_AFTER_S, while the waits themselves run on
// force_stop_after_ms, so a change to one must be checked against the other.
QString force_stop_question(bool closing) {
    const QString seconds = QString::number(static_cast<int>(BatchPdfConvertDialog::FORCE_STOP_AFTER_S));
    if (closing)
        return seconds + QStringLiteral(
                             " 秒待っても処理が止まりません。\n重いページの処理中と思われます。\n\n強制的に打ち切って閉じますか?\n"
                             "・はい : 直ちに閉じます (書きかけの出力は破棄し、保存済みのDXFは残します)\n"
                             "・いいえ: 閉じずに待ちます (完了済みのDXFはそのまま残ります)");
    return seconds + QStringLiteral(" 秒待っても処理が止まりません。\n重いページの処理中と思われます。\n\n強制的に打ち切りますか?\n"
                                    "・はい : 直ちに打ち切ります (書きかけの出力は破棄し、保存済みのDXFは残します)\n"
                                    "・いいえ: このまま待ちます (完了済みのDXFはそのまま残ります)");
}

} // namespace

// Builds the text from the summary and leaves out the parts whose count or list is empty. Failures
// outrank empty pages for title and icon: a run with one failed and three empty pages is titled as
// partly failed, yet keeps its text on the empty pages. recalib_items says whether the panel has
// rows, and so whether the text may point to it.
BatchReportBox compose_batch_report(const QVariantMap& s, bool recalib_items) {
    const int ok = summary_count(s, "ok_count");
    const int ng = summary_count(s, "ng_count");
    QString text = QStringLiteral("処理が完了しました。\n成功: %1 / 失敗: %2").arg(ok).arg(ng);
    if (const int corrected = summary_count(s, "corrected"); corrected > 0)
        text += QStringLiteral("\nスケール補完: %1 ページ (文書多数派縮尺)").arg(corrected);
    if (const int ras_ok = summary_count(s, "ras_ok"); ras_ok > 0) {
        text += QStringLiteral("\n🖨 ラスタ図面モード変換: %1 ページ").arg(ras_ok);
        const int low = static_cast<int>(s.value(QStringLiteral("ras_low_items")).toList().size());
        if (low > 0) {
            text += QStringLiteral("\n⚠ うち縮尺が低信頼 %1 件").arg(low);
            text += recalib_items ? QStringLiteral("\n→ 下の「🎯 縮尺が低信頼の頁」で頁を選び、その場で2点校正でやり直せます")
                                  : QStringLiteral(" — 単一変換の🎯2点校正でのやり直しを推奨 (ログ参照)");
        }
    }
    for (const QVariant& line : s.value(QStringLiteral("inherit_lines")).toList())
        text += QLatin1Char('\n') + line.toString();
    const QVariantList empty = s.value(QStringLiteral("empty_pages")).toList();
    if (!empty.isEmpty()) {
        const QString mode = s.value(QStringLiteral("raster_mode"), QStringLiteral("auto")).toString();
        if (mode == QStringLiteral("auto"))
            text += QStringLiteral("\n\n空ページ %1 件は自動判定でラスタ図面モードへ回しました (結果は上記/ログ)").arg(empty.size());
        else
            text += QStringLiteral("\n\n⚠ 空ページ %1 件 (図形0件):\n").arg(empty.size()) + first_ten_listed(empty) +
                    QStringLiteral("\n→ スキャン画像のみの可能性。「3. ラスタ(スキャン)図面の扱い」を『自動判定』にして"
                                   "再実行すると画像解析で線分化できます");
    }
    if (const QString log_path = s.value(QStringLiteral("log_path")).toString(); !log_path.isEmpty())
        text += QStringLiteral("\n\n📝 走行ログ: ") + log_path;
    const QVariantList failed = s.value(QStringLiteral("failed_pages")).toList();
    if (ng > 0 || !failed.isEmpty())
        return {QMessageBox::Warning, QStringLiteral("一括変換 完了 (一部失敗)"),
                text + QStringLiteral("\n\n【失敗したページ】\n") + first_ten_listed(failed)};
    if (!empty.isEmpty()) return {QMessageBox::Warning, QStringLiteral("一括変換 完了 (空ページあり)"), text};
    return {QMessageBox::Information, QStringLiteral("一括変換 完了"), text};
}

BatchPdfConvertDialog::BatchPdfConvertDialog(DialogHost& dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs) {
    setWindowFlag(Qt::Window);
    setModal(false);
    setWindowTitle(QStringLiteral("📦 PDF 一括変換 (PDF→DXF)"));
    resize(720, 600);
    setMinimumSize(520, 320);
    build_ui();
    // Carries a request into the raster core and its answer back. Paths pass through
    // QFile::encodeName and decodeName to match the platform's encoding of file names, whereas
    // messages are read as UTF-8. A result without a scale of its own takes the requested
    // denominator.
    reconvert = [](const RecalibRequest& request, const std::function<bool(int, const QString&)>& progress) {
        batch_conversion::RasterCoreOptions options;
        options.raster_config = request.config.toStdString();
        options.scale_denom = request.denominator;
        options.dim_vlm = "off";
        options.extract_regions = request.extract_regions;
        options.bridge_openings = request.bridge_openings;
        // The core passes message then percent and the request's callback takes percent then
        // message, so the order is swapped here. The returned flag is handed through unchanged:
        // recalibrate_selected returns true in it once the user has cancelled.
        options.progress_callback = [progress](const std::string& message, int percent) {
            return progress(percent, QString::fromStdString(message));
        };
        const batch_conversion::RasterCoreResult r = batch_conversion::raster_convert_core(
            QFile::encodeName(request.pdf_path).toStdString(), request.page_index,
            QFile::encodeName(request.out_path).toStdString(), options);
        RecalibResult result;
        result.success = r.success;
        result.error = QString::fromStdString(r.error);
        result.out_path = QFile::decodeName(QByteArray::fromStdString(r.out_path));
        result.confidence = QString::fromStdString(r.confidence);
        result.denominator = r.scale_denom.value_or(request.denominator);
        result.segments = r.segments;
        return result;
    };
}

// inherit_ is made with new in build_ui and owned here, unlike the widgets, which Qt deletes with
// their parents.
BatchPdfConvertDialog::~BatchPdfConvertDialog() { delete inherit_; }

// The three numbered groups go into the scroll area, while the progress bar, log, redo panel and
// buttons go straight into the outer layout. Initial states are set by hand;
// update_raster_controls and update_count then bring the dependent widgets in line with them.
void BatchPdfConvertDialog::build_ui() {
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* help = new QLabel(QString::fromUtf8(BATCH_HELP_TEXT), content);
    help->setTextFormat(Qt::RichText);
    help->setWordWrap(true);
    help->setStyleSheet(QStringLiteral("font-size: 9pt; color: #888; padding: 4px;"));
    layout->addWidget(help);

    // 1. The PDFs.
    auto* files_group = new QGroupBox(QStringLiteral("1. 変換する PDF ファイル"), content);
    auto* files_layout = new QVBoxLayout(files_group);
    auto* files_buttons = new QHBoxLayout;
    auto* add_button = new QPushButton(QStringLiteral("📁 ファイル追加"), files_group);
    auto* folder_button = new QPushButton(QStringLiteral("📂 フォルダから一括追加"), files_group);
    auto* clear_button = new QPushButton(QStringLiteral("🗑 全クリア"), files_group);
    files_buttons->addWidget(add_button);
    files_buttons->addWidget(folder_button);
    files_buttons->addWidget(clear_button);
    files_buttons->addStretch(1);
    files_layout->addLayout(files_buttons);
    file_list = new QListWidget(files_group);
    files_layout->addWidget(file_list);
    count_label = new QLabel(files_group);
    files_layout->addWidget(count_label);
    layout->addWidget(files_group);
    connect(add_button, &QPushButton::clicked, this, &BatchPdfConvertDialog::add_files_from_dialog);
    connect(folder_button, &QPushButton::clicked, this, &BatchPdfConvertDialog::add_folder);
    connect(clear_button, &QPushButton::clicked, this, [this] {
        files_.clear();
        file_list->clear();
        update_count();
    });

    // 2. Pages and output options.
    auto* opts = new QGroupBox(QStringLiteral("2. ページ範囲 / 出力オプション"), content);
    auto* o = new QVBoxLayout(opts);
    all_pages_radio = new QRadioButton(QStringLiteral("各PDFの 全ページ を変換"), opts);
    first_page_radio = new QRadioButton(QStringLiteral("各PDFの 1ページ目のみ 変換"), opts);
    select_radio = new QRadioButton(QStringLiteral("ページを個別選択する"), opts);
    all_pages_radio->setChecked(true);
    auto* pages_group = new QButtonGroup(opts);
    for (QRadioButton* r : {all_pages_radio, first_page_radio, select_radio}) pages_group->addButton(r);
    o->addWidget(all_pages_radio);
    o->addWidget(first_page_radio);
    auto* select_row = new QHBoxLayout;
    select_row->addWidget(select_radio);
    pick_button = new QPushButton(QStringLiteral("📄 一覧を開いて選択..."), opts);
    pick_button->setEnabled(false);
    select_row->addWidget(pick_button);
    select_row->addStretch(1);
    o->addLayout(select_row);
    sel_summary = new QLabel(opts);
    sel_summary->setWordWrap(true);
    sel_summary->setStyleSheet(QStringLiteral("font-size: 9pt; color: #9a9da5;"));
    o->addWidget(sel_summary);
    connect(select_radio, &QRadioButton::toggled, this, &BatchPdfConvertDialog::on_select_mode_toggled);
    connect(pick_button, &QPushButton::clicked, this, &BatchPdfConvertDialog::pick_pages);

    ocr_check = new QCheckBox(QStringLiteral("🔍 OCR で縮尺表記も読む (低速・同梱の OCR)"), opts);
    exact_check = new QCheckBox(QStringLiteral("📏 寸法表記に厳密一致 — 計測値が図面の寸法値と一致するよう微調整"), opts);
    exact_check->setToolTip(QStringLiteral(
        "自動校正は通常、算出した縮尺を標準縮尺 (1/100 等) へ丸めます (±0.8%)。\n印刷時に用紙合わせ等でわずかに拡縮されたPDFでは、"
        "この丸めのぶん\n『表記 12000 の寸法を計測すると 11994』のような系統誤差が出ます。\nONにすると丸めを行わず、寸法ラベル群への"
        "最良フィット縮尺をそのまま\n使います → 計測値が寸法表記と一致します (残差 0.0x% 程度)。\n・ファイルの縮尺は 1:100.05 のような"
        "端数になります\n・寸法校正が高信頼 (high) のページだけに作用します\n・ラスタ図面モードのページには影響しません (ベクタ変換専用)"));
    snap_check = new QCheckBox(QStringLiteral("📐 記載寸法に幾何を合わせる (寸法拘束) — 寸法線の間隔を記載値ちょうどに"), opts);
    snap_check->setChecked(true);
    snap_check->setToolTip(QStringLiteral(
        "図面の寸法値を拘束にして寸法線の両端の軸位置を最小二乗で解き、全図形を\n追従させます → DXF 上で寸法を測ると記載値ちょうどに"
        "なります。\n・矛盾する寸法は拘束から外して警告、矛盾が多い頁・別縮尺混在の頁には適用しません\n・適用の根拠は DXF ヘッダ "
        "PELMIO_DIM_SNAP に残ります\n・ラスタ図面モードのページには影響しません (ベクタ変換専用)"));
    fill_check = new QCheckBox(QStringLiteral("🟪 塗り (面) も出力 — PDF の塗りつぶしを SOLID ハッチにする"), opts);
    fill_check->setToolTip(QStringLiteral(
        "PDF の塗りつぶしを塗りの色の SOLID ハッチ (レイヤ PDF_FILL_RRGGBB) で出します。\nほぼ白い塗りは出しません。形の自己採点は"
        "面も含めて採点します。\n線だけ欲しいとき (求積・積算) は OFF のままにしてください"));
    em_check = new QCheckBox(QStringLiteral("📐 文字高を em 基準にする (Jw_cad 向け)"), opts);
    em_check->setToolTip(QStringLiteral(
        "既定 (OFF) は Pelmio で PDF と同じ大きさ (height = サイズ × 0.76)。\nON にすると PDF の文字サイズをそのまま height に"
        "します。出力先で文字サイズを確認してください\n(Pelmio では 31% 大きく見えます)。"));
    for (QCheckBox* c : {ocr_check, exact_check, snap_check, fill_check, em_check}) o->addWidget(c);
    inherit_ = new PdfInheritChecks(add_pdf_inherit_checks(opts, o, QStringLiteral("PDF から引き継ぐもの")));

    auto* noise_row = new QHBoxLayout;
    noise_row->addWidget(new QLabel(QStringLiteral("🧹 ノイズフィルタ強度:"), opts));
    noise_combo = new QComboBox(opts);
    for (const auto& [label, threshold] : BATCH_NOISE_CHOICES) noise_combo->addItem(QString::fromUtf8(label));
    // Index 1 is the 0.15 pt entry of BATCH_NOISE_CHOICES. The items are added in the order of
    // that array and build_params looks the threshold up by the same index, so entries must not be
    // sorted or inserted in the combo box alone.
    noise_combo->setCurrentIndex(1);
    noise_combo->setToolTip(QStringLiteral(
        "短線分(ハッチング/文字輪郭)を閾値未満で除去します。\n『線が消える』と感じたら 弱 または OFF を試してください。"));
    noise_row->addWidget(noise_combo, 1);
    o->addLayout(noise_row);

    regions_check = new QCheckBox(QStringLiteral("▱ 閉領域も出力する（求積用 / Solvary 連携）"), opts);
    regions_check->setToolTip(QStringLiteral(
        "通常の線(LINE)出力に加えて、境界線から閉じた領域(閉ポリゴン)を生成し、\n専用レイヤ PELMIO_REGION に追加出力します "
        "(Solvary 求積用)。\n・既存の線・点線・寸法はそのまま保持されます (別レイヤに追加)。\n・⚠ 線の多い大きな図面では1ページあたり"
        "数秒〜十数秒増えることがあります。\n  一括変換では全ページに適用されるため、枚数が多いと時間がかかります。"));
    bridge_check = new QCheckBox(QStringLiteral("\u3000└ 開口部(ドア等)を仮境界でブリッジして部屋を閉じる"), opts);
    bridge_check->setEnabled(false);
    bridge_check->setToolTip(QStringLiteral(
        "ドア・窓の開口 (450〜1400mm級の壁の切れ目) を自動検出し、仮の境界線で\n橋渡ししてから閉領域化します (部屋単位の求積が"
        "成立しやすくなります)。\n仮境界は PELMIO_BRIDGE レイヤ(橙)に出力され、削除も可能です。"));
    // Bridging depends on closed regions, so switching regions off also unticks it; switching them
    // on again enables the box but leaves it unticked.
    connect(regions_check, &QCheckBox::toggled, this, [this](bool on) {
        bridge_check->setEnabled(on);
        if (!on) bridge_check->setChecked(false);
    });
    o->addWidget(regions_check);
    o->addWidget(bridge_check);

    auto* out_row = new QHBoxLayout;
    out_row->addWidget(new QLabel(QStringLiteral("出力先:"), opts));
    out_label = new QLabel(QStringLiteral("(各PDFと同じフォルダ)"), opts);
    out_row->addWidget(out_label, 1);
    auto* out_button = new QPushButton(QStringLiteral("📁 変更..."), opts);
    out_row->addWidget(out_button);
    o->addLayout(out_row);
    connect(out_button, &QPushButton::clicked, this, &BatchPdfConvertDialog::choose_out_dir);
    layout->addWidget(opts);

    // 3. Scanned pages.
    auto* ras = new QGroupBox(QStringLiteral("3. ラスタ(スキャン)図面の扱い 🖨"), content);
    auto* r = new QVBoxLayout(ras);
    raster_auto = new QRadioButton(
        QStringLiteral("⭐ 自動判定 — 通常変換で空ページになった頁だけラスタ図面モードで再変換 (混在束向き・推奨)"), ras);
    raster_auto->setToolTip(QStringLiteral(
        "ベクタPDF頁は従来どおり通常変換し、スキャン画像だけの頁 (図形0件) を\n自動でラスタ図面モード (画像解析) に回します。\n"
        "・ベクタのみの束では従来と完全に同じ動作・同じ速度です。\n・スキャン頁は1頁あたり数十秒〜数分かかります (進捗ログに表示)。"));
    raster_all = new QRadioButton(QStringLiteral("全ページをラスタ図面モードで変換 (スキャン束用 — 通常変換を試さない)"), ras);
    raster_off = new QRadioButton(QStringLiteral("ラスタ変換しない (ベクタPDFのみ・空ページはそのまま)"), ras);
    // Set before the signals are connected below: update_raster_controls uses the combo box, the
    // scale buttons and vlm_check, which do not exist yet at this point. It is called once by hand
    // when the whole group has been built.
    raster_auto->setChecked(true);
    auto* mode_group = new QButtonGroup(ras);
    for (QRadioButton* b : {raster_auto, raster_all, raster_off}) {
        mode_group->addButton(b);
        r->addWidget(b);
        connect(b, &QRadioButton::toggled, this, &BatchPdfConvertDialog::update_raster_controls);
    }
    auto* cfg_row = new QHBoxLayout;
    cfg_row->addWidget(new QLabel(QStringLiteral("└ 構成:"), ras));
    raster_cfg_combo = new QComboBox(ras);
    for (const auto& [label, key] : BATCH_RASTER_CONFIGS) raster_cfg_combo->addItem(QString::fromUtf8(label), QString::fromLatin1(key));
    raster_cfg_combo->setToolTip(QStringLiteral(
        "🧹清書は1頁10〜30分かかるため一括変換の対象外です\n(単一変換の「PDF→DXF」から実行してください)。"));
    cfg_row->addWidget(raster_cfg_combo, 1);
    r->addLayout(cfg_row);
    auto* scale_row = new QHBoxLayout;
    scale_row->addWidget(new QLabel(QStringLiteral("└ 縮尺:"), ras));
    scale_auto = new QRadioButton(QStringLiteral("自動 (表題OCR+寸法実測検算)"), ras);
    scale_manual = new QRadioButton(QStringLiteral("手動 1:"), ras);
    scale_auto->setChecked(true);
    // The raster mode buttons and the scale buttons share one parent widget, within which Qt would
    // treat ungrouped radio buttons as one exclusive set. A group for each set keeps the choice of
    // a scale from clearing the choice of a mode.
    auto* scale_group = new QButtonGroup(ras);
    scale_group->addButton(scale_auto);
    scale_group->addButton(scale_manual);
    scale_field = new ExprDoubleSpinBox(ras);
    scale_field->setRange(1.0, 5000.0);
    scale_field->setDecimals(2);
    scale_field->setValue(100.0);
    scale_field->setFixedWidth(100);
    scale_field->setToolTip(QStringLiteral("束全体に同じ縮尺を適用します (信頼度=高)。\n縮小コピー混在の束では「自動」を推奨します。"));
    scale_row->addWidget(scale_auto);
    scale_row->addWidget(scale_manual);
    scale_row->addWidget(scale_field);
    scale_row->addStretch(1);
    r->addLayout(scale_row);
    connect(scale_manual, &QRadioButton::toggled, this, &BatchPdfConvertDialog::update_raster_controls);
    vlm_check = new QCheckBox(
        QStringLiteral("└ 自動縮尺のAI精密検算 (ローカルAI/Ollama・1頁あたり数分・手書き寸法向け)"), ras);
    vlm_check->setToolTip(QStringLiteral(
        "自動縮尺の寸法実測検算をローカルVLM (Ollama) で補強します。\n手書き寸法の束で精度が上がりますが、1頁あたり数分かかります。\n"
        "OFF (既定) でも印字寸法の検算 (同梱の OCR) は動作します。外部送信なし。"));
    r->addWidget(vlm_check);
    auto* note = new QLabel(QStringLiteral(
        "  ※ ラスタ変換した頁はファイル名に信頼度 _(高)/(中)/(低)/(ー) が付きます。(低)/(ー) の頁は、変換後にこの画面の下に出る"
        "「🎯 縮尺が低信頼の頁」から選んでその場でやり直せます。"), ras);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("font-size: 9pt; color: #888;"));
    r->addWidget(note);
    layout->addWidget(ras);
    layout->addStretch(1);
    update_raster_controls();

    // Always visible below the settings.
    progress_bar = new QProgressBar(this);
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    outer->addWidget(progress_bar);
    status_label = new QLabel(QStringLiteral("待機中"), this);
    outer->addWidget(status_label);
    log_view = new QPlainTextEdit(this);
    log_view->setReadOnly(true);
    log_view->setMinimumHeight(40);
    log_view->setMaximumHeight(120);
    log_view->setStyleSheet(QStringLiteral("font-size: 9pt; font-family: Consolas, monospace;"));
    outer->addWidget(log_view);

    recalib_group = new QGroupBox(QStringLiteral("🎯 縮尺が低信頼の頁 — 選んでその場でやり直す"), this);
    auto* g = new QVBoxLayout(recalib_group);
    auto* explain = new QLabel(QStringLiteral(
        "縮尺を確定できなかった頁です。頁を選んで下のボタン（一覧のダブルクリックでも可）を押すと、図面上で既知寸法の2点をクリックして"
        "その頁だけやり直します。"), recalib_group);
    explain->setWordWrap(true);
    explain->setStyleSheet(QStringLiteral("color: #888;"));
    g->addWidget(explain);
    recalib_list = new QListWidget(recalib_group);
    recalib_list->setMinimumHeight(52);
    recalib_list->setMaximumHeight(120);
    g->addWidget(recalib_list);
    recalib_button = new QPushButton(QStringLiteral("🎯 選択した頁を2点校正でやり直す"), recalib_group);
    g->addWidget(recalib_button);
    recalib_hint = new QLabel(recalib_group);
    recalib_hint->setStyleSheet(QStringLiteral("color: #888;"));
    g->addWidget(recalib_hint);
    recalib_group->hide();
    outer->addWidget(recalib_group);
    connect(recalib_button, &QPushButton::clicked, this, &BatchPdfConvertDialog::recalibrate_selected);
    connect(recalib_list, &QListWidget::itemDoubleClicked, this, [this] { recalibrate_selected(); });

    auto* buttons = new QDialogButtonBox(this);
    run_button = buttons->addButton(QStringLiteral("▶ 一括変換 開始"), QDialogButtonBox::AcceptRole);
    cancel_button = buttons->addButton(QStringLiteral("✕ 中止"), QDialogButtonBox::RejectRole);
    close_button = buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
    cancel_button->setToolTip(QStringLiteral(
        "処理の切れ目で中止します。30秒で止まらない場合は強制打ち切りを選べます。保存済みのDXFは残ります。"));
    cancel_button->hide();
    // The buttons act themselves: the box's accepted/rejected would close the dialog.
    connect(run_button, &QPushButton::clicked, this, &BatchPdfConvertDialog::run);
    connect(cancel_button, &QPushButton::clicked, this, &BatchPdfConvertDialog::on_cancel_clicked);
    connect(close_button, &QPushButton::clicked, this, &BatchPdfConvertDialog::reject);
    outer->addWidget(buttons);
    update_count();
}

// Appends to files_ and the visible list together, so that both stay in the same order. Duplicates
// are found by exact path text, so one file written in two ways gives two entries. The count label
// is left to the caller, which can add many files and call update_count once.
void BatchPdfConvertDialog::add_file(const QString& path) {
    if (path.isEmpty() || files_.contains(path)) return;
    files_ << path;
    file_list->addItem(path);
}

void BatchPdfConvertDialog::update_count() { count_label->setText(QStringLiteral("ファイル数: %1").arg(files_.size())); }

QString BatchPdfConvertDialog::picker_start_folder() const {
    if (!last_picked_folder_.isEmpty()) return last_picked_folder_;
    if (!files_.isEmpty()) return QFileInfo(files_.back()).absolutePath();
    return QDir::homePath();
}

void BatchPdfConvertDialog::add_files_from_dialog() {
    const QStringList chosen =
        choose_files_hook ? choose_files_hook()
                          : QFileDialog::getOpenFileNames(this, QStringLiteral("PDF ファイルを選択"), picker_start_folder(),
                                                          QStringLiteral("PDF (*.pdf)"));
    if (!chosen.isEmpty()) last_picked_folder_ = QFileInfo(chosen.front()).absolutePath();
    for (const QString& path : chosen) add_file(path);
    update_count();
}

// Serves the choice of both input and output folders, so one remembered folder is shared between
// them. A cancelled dialog gives an empty string, which leaves the remembered folder as it was and
// which the callers take as no change.
QString BatchPdfConvertDialog::ask_folder(const QString& title) {
    const QString folder = choose_folder_hook ? choose_folder_hook(title)
                                              : QFileDialog::getExistingDirectory(this, title, picker_start_folder());
    if (!folder.isEmpty()) last_picked_folder_ = folder;
    return folder;
}

void BatchPdfConvertDialog::add_folder() {
    const QString folder = ask_folder(QStringLiteral("PDF が入ったフォルダを選択"));
    if (folder.isEmpty()) return;
    QStringList found;
    QDirIterator it(folder, {QStringLiteral("*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    // QDirIterator promises no order, so the paths are sorted to list the same folder in the same
    // order each time.
    found.sort();
    for (const QString& path : found) add_file(path);
    update_count();
}

void BatchPdfConvertDialog::choose_out_dir() {
    const QString folder = ask_folder(QStringLiteral("出力先フォルダを選択"));
    if (folder.isEmpty()) return;
    out_dir_ = folder;
    out_label->setText(folder);
}

// The scale field needs both a raster mode and the manual choice. Disabled widgets keep their
// values and the getters below go on reading them, so with raster off it is the mode string that
// tells the settings are not in use.
void BatchPdfConvertDialog::update_raster_controls() {
    const bool raster = !raster_off->isChecked();
    raster_cfg_combo->setEnabled(raster);
    scale_auto->setEnabled(raster);
    scale_manual->setEnabled(raster);
    vlm_check->setEnabled(raster);
    scale_field->setEnabled(raster && scale_manual->isChecked());
}

QString BatchPdfConvertDialog::get_raster_batch_mode() const {
    if (raster_all->isChecked()) return QStringLiteral("all");
    if (raster_off->isChecked()) return QStringLiteral("off");
    return QStringLiteral("auto");
}
QString BatchPdfConvertDialog::get_raster_batch_config() const { return raster_cfg_combo->currentData().toString(); }
// Zero stands for the automatic scale. It cannot clash with a typed one, since the field's range
// starts at 1.
double BatchPdfConvertDialog::get_raster_batch_scale() const {
    return scale_manual->isChecked() ? scale_field->value() : 0.0;
}
QString BatchPdfConvertDialog::get_raster_batch_dim_vlm() const {
    return vlm_check->isChecked() ? QStringLiteral("auto") : QStringLiteral("off");
}

// Turning the mode off clears the summary text but keeps page_selection_, so coming back shows the
// earlier choice again. Without an earlier choice, a single listed PDF opens the picker at once;
// with several the user is told to select one first, and with none to add a file.
void BatchPdfConvertDialog::on_select_mode_toggled(bool on) {
    pick_button->setEnabled(on);
    if (!on) {
        sel_summary->clear();
        return;
    }
    if (!page_selection_.empty()) {
        update_sel_summary();
        return;
    }
    if (files_.size() == 1) {
        pick_pages();
    } else if (files_.size() > 1) {
        sel_summary->setText(QStringLiteral("リストで PDF を選び「📄 一覧を開いて選択...」を押してください "
                                            "(PDFごとにページを選べます／未選択のPDFは全ページ変換)"));
    } else {
        sel_summary->setText(QStringLiteral(
            "先に PDF を追加してから、もう一度このモードを選んでください (または「📄 一覧を開いて選択...」)"));
    }
}

// Asks for the pages of the PDF selected in the list, or of each listed PDF in turn when no row is
// current. The row's text is the path itself, which is also the key in page_selection_.
void BatchPdfConvertDialog::pick_pages() {
    if (files_.isEmpty()) {
        dialogs_.ask(QMessageBox::Warning, QStringLiteral("PDF 未選択"), QStringLiteral("先に PDF を追加してください。"),
                     QMessageBox::Ok);
        return;
    }
    QStringList targets;
    if (QListWidgetItem* current = file_list->currentItem()) targets << current->text();
    else targets = files_;
    for (const QString& pdf : targets) {
        std::optional<std::vector<int>> before;
        if (auto it = page_selection_.find(pdf); it != page_selection_.end() && !it->second.empty()) before = it->second;
        std::optional<std::vector<int>> chosen;
        if (pick_pages_hook) {
            chosen = pick_pages_hook(pdf, before);
        } else {
            // Opening the picker can throw for a file that cannot be shown; the catch sits inside
            // the loop, so the remaining PDFs are still offered.
            try {
                std::optional<std::set<int>> pre;
                if (before) pre = std::set<int>(before->begin(), before->end());
                PdfPageSelectDialog picker(pdf, this, true, pre);
                if (dialogs_.exec_dialog(picker) == QDialog::Accepted) chosen = picker.get_selected_pages();
            } catch (const std::exception& e) {  // boundary: the file cannot be shown; the user is told
                dialogs_.ask(QMessageBox::Warning, QStringLiteral("PDF を開けません"), QString::fromUtf8(e.what()),
                             QMessageBox::Ok);
            }
        }
        // chosen stays empty when the picker is cancelled or fails, and then the earlier choice
        // for this PDF is kept.
        if (chosen) page_selection_[pdf] = *chosen;
    }
    update_sel_summary();
}

void BatchPdfConvertDialog::update_sel_summary() {
    if (page_selection_.empty()) {
        sel_summary->setText(QStringLiteral("(ページ未選択 — 全ページ変換)"));
        return;
    }
    std::size_t pages = 0;
    for (const auto& [pdf, chosen] : page_selection_) pages += chosen.size();
    sel_summary->setText(QStringLiteral("選択済み: %1 PDF / 計 %2 ページ").arg(page_selection_.size()).arg(pages));
}

// Takes a snapshot of the settings, so later changes to the widgets do not alter the parameters of
// a run in progress. It does more than read: the inheritance choices are also saved through
// save_pdf_inherit_options, which happens at each start of a run.
QJsonObject BatchPdfConvertDialog::build_params() {
    QJsonObject p;
    p[QStringLiteral("all_pages")] = all_pages_radio->isChecked();
    p[QStringLiteral("select_mode")] = select_radio->isChecked();
    QJsonObject selection;
    for (const auto& [pdf, chosen] : page_selection_) {
        QJsonArray pages;
        for (int page : chosen) pages.append(page);
        selection[pdf] = pages;
    }
    p[QStringLiteral("page_selection")] = selection;
    p[QStringLiteral("enable_ocr")] = ocr_check->isChecked();
    p[QStringLiteral("dim_exact_fit")] = exact_check->isChecked();
    p[QStringLiteral("enable_dim_snap")] = snap_check->isChecked();
    p[QStringLiteral("fill_hatch")] = fill_check->isChecked();
    p[QStringLiteral("text_height_mode")] = em_check->isChecked() ? QStringLiteral("em") : QStringLiteral("cap");
    // currentIndex is -1 when nothing is selected; max turns that into the first entry and keeps
    // the array index valid. The last entry has no threshold, which goes out as null together with
    // noise_filter false, while the second gives 0.15 and true.
    const std::optional<double> noise = BATCH_NOISE_CHOICES[static_cast<std::size_t>(std::max(0, noise_combo->currentIndex()))].second;
    p[QStringLiteral("noise_min_pt")] = noise ? QJsonValue(*noise) : QJsonValue(QJsonValue::Null);
    p[QStringLiteral("noise_filter")] = noise.has_value();
    p[QStringLiteral("extract_regions")] = regions_check->isChecked();
    p[QStringLiteral("bridge_openings")] = regions_check->isChecked() && bridge_check->isChecked();
    p[QStringLiteral("out_dir")] = out_dir_.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(out_dir_);
    p[QStringLiteral("raster_mode")] = get_raster_batch_mode();
    p[QStringLiteral("raster_cfg")] = get_raster_batch_config();
    p[QStringLiteral("raster_scale")] = get_raster_batch_scale();
    p[QStringLiteral("raster_vlm")] = get_raster_batch_dim_vlm();
    const pdf_layers::InheritFlags inherit = pdf_inherit_values(*inherit_);
    p[QStringLiteral("use_pdf_layers")] = inherit.use_pdf_layers;
    p[QStringLiteral("keep_dashes")] = inherit.keep_dashes;
    p[QStringLiteral("keep_lineweights")] = inherit.keep_lineweights;
    save_pdf_inherit_options(inherit);
    return p;
}

// For the dialog's own messages, which are shown at once. Waiting worker entries are written
// first, because otherwise this line would appear above entries that came before it.
void BatchPdfConvertDialog::append_log(const QString& text) {
    flush_log();
    log_view->appendPlainText(text);
}

void BatchPdfConvertDialog::queue_log(const QString& text) {
    // A burst of entries (thousands in one read of the event file) is shown
    // as one insertion on the next turn of the event loop: one by one, the
    // text view's work per entry would hold the window for seconds.
    pending_log_ << text;
    // Just the entry that makes the queue non-empty starts a turn; later ones are picked up by the
    // turn already on its way, which schedules the next while entries remain. A turn that finds
    // the queue emptied by flush_log does nothing.
    if (pending_log_.size() == 1) schedule_log_part();
}

// Shows at most LOG_LINES_PER_TURN entries per turn of the event loop, so clicks and repaints get
// their chance between parts. The dialog is the timer's context object, so a pending turn is
// dropped if the dialog is destroyed.
void BatchPdfConvertDialog::schedule_log_part() {
    QTimer::singleShot(0, this, [this] {
        flush_log_part(LOG_LINES_PER_TURN);
        if (!pending_log_.isEmpty()) schedule_log_part();
    });
}

void BatchPdfConvertDialog::flush_log() {
    flush_log_part(pending_log_.size());
}

void BatchPdfConvertDialog::flush_log_part(qsizetype most) {
    if (pending_log_.isEmpty()) return;
    const qsizetype n = std::min(most, pending_log_.size());
    log_view->appendPlainText(pending_log_.mid(0, n).join(QLatin1Char('\n')));
    pending_log_.remove(0, n);
}

// Starts a run if there are files and no other run is going on. What the last run left in the log,
// the redo panel and the summary is cleared first. The method returns right after the start; the
// rest happens in the slots connected here.
void BatchPdfConvertDialog::run() {
    if (files_.isEmpty()) {
        dialogs_.ask(QMessageBox::Warning, QStringLiteral("PDF 未選択"),
                     QStringLiteral("変換する PDF を 1 つ以上追加してください。"), QMessageBox::Ok);
        return;
    }
    if (running()) {
        dialogs_.ask(QMessageBox::Information, QStringLiteral("変換中"), QStringLiteral("すでに一括変換を実行中です。"),
                     QMessageBox::Ok);
        return;
    }
    cancelled_ = false;
    run_button->setEnabled(false);
    cancel_button->show();
    cancel_button->setEnabled(true);
    close_button->setEnabled(false);
    pending_log_.clear();
    log_view->clear();
    recalib_items_.clear();
    recalib_list->clear();
    recalib_group->hide();
    const QJsonObject params = build_params();
    // A range of 0 to 0 makes the bar show activity without a percentage until the first maximum
    // arrives.
    progress_bar->setRange(0, 0);
    status_label->setText(QStringLiteral("準備中: ページ数を数えています..."));
    summary_.clear();
    has_summary_ = false;

    auto* worker = new BatchPdfConvertWorker(files_, params, this, VERSION);
    worker_ = worker;
    connect(worker, &BatchPdfConvertWorker::log, this, &BatchPdfConvertDialog::queue_log);
    // A negative value or maximum means no change. Both are kept apart until shown, so a maximum
    // from early in a burst is not lost when later reports bring just a value: (0, 40), (1, -1),
    // (2, -1) ends as value 2 of 40.
    connect(worker, &BatchPdfConvertWorker::progress, this, [this](int value, int maximum, const QString& status) {
        // Only the last of a burst is shown, once, on the next turn.
        if (maximum >= 0) progress_maximum_ = maximum;
        if (value >= 0) progress_value_ = value;
        progress_status_ = status;
        if (!progress_queued_) {
            progress_queued_ = true;
            QTimer::singleShot(0, this, &BatchPdfConvertDialog::show_progress);
        }
    });
    connect(worker, &BatchPdfConvertWorker::result_ready, this, [this, worker](const QVariantMap& summary) {
        if (worker != worker_) return;
        summary_ = summary;
        has_summary_ = true;
    });
    connect(worker, &BatchPdfConvertWorker::finished, this, [this, worker] { on_worker_finished(worker); });
    if (prepare_worker) prepare_worker(*worker);
    worker->start();
}

// Called by the queued timer and directly by on_worker_finished; the flag makes the later of the
// two do nothing. The range is set before the value, because QProgressBar ignores a value outside
// its current range.
void BatchPdfConvertDialog::show_progress() {
    if (!progress_queued_) return;
    progress_queued_ = false;
    if (progress_maximum_) progress_bar->setRange(0, *progress_maximum_);
    if (progress_value_) progress_bar->setValue(*progress_value_);
    status_label->setText(progress_status_);
    progress_maximum_.reset();
    progress_value_.reset();
}

// Ends a run in one of four ways: forced stop, fatal error, cancelled or completed. A run that
// finished without a summary counts as cancelled. While the queued log is being written worker_
// stays set, so wait_worker_stop keeps waiting. A call for a worker that is no longer the current
// one does nothing.
void BatchPdfConvertDialog::on_worker_finished(BatchPdfConvertWorker* worker) {
    if (worker != worker_) return;
    if (!pending_log_.isEmpty()) {
        // The run's last entries are shown first, a part per turn as they came.
        QTimer::singleShot(0, this, [this, worker] { on_worker_finished(worker); });
        return;
    }
    show_progress();
    if (!has_summary_) summary_ = QVariantMap{{QStringLiteral("cancelled"), true}};
    const QVariantMap summary = summary_;
    // worker_ is cleared before the boxes and the close below, since wait_worker_stop reads null
    // as the end of the run. The worker is deleted later rather than at once, because this may
    // still be running inside its own finished signal.
    worker_ = nullptr;
    worker->deleteLater();
    run_button->setEnabled(true);
    cancel_button->hide();
    close_button->setEnabled(true);

    if (summary.value(QStringLiteral("forced")).toBool()) {
        append_log(QStringLiteral("[中止] 変換プロセスを打ち切りました。保存済みのDXFは残っています。"));
        status_label->setText(QStringLiteral("強制的に打ち切りました"));
        on_finished_cleanup();
        return;
    }
    if (const QString fatal = summary.value(QStringLiteral("fatal")).toString(); !fatal.isEmpty()) {
        progress_bar->setRange(0, 1);
        progress_bar->setValue(0);
        status_label->setText(QStringLiteral("エラーで中断しました"));
        dialogs_.ask(QMessageBox::Critical, QStringLiteral("一括変換 エラー"),
                     QStringLiteral("変換中に想定外のエラーが発生しました。\n\n") + fatal +
                         QStringLiteral("\n\n詳細はログを確認してください。"),
                     QMessageBox::Ok);
        on_finished_cleanup();
        return;
    }
    // Filled before the report, whose text depends on whether the panel has rows. A cancelled run
    // gets here too, so its uncertain pages can still be redone.
    populate_recalib_panel(summary);
    const int ok = summary_count(summary, "ok_count");
    const int ng = summary_count(summary, "ng_count");
    const bool was_cancelled = summary.value(QStringLiteral("cancelled")).toBool();
    if (was_cancelled) {
        status_label->setText(QStringLiteral("中止しました: %1 成功 / %2 失敗").arg(ok).arg(ng));
    } else {
        const int total = summary_count(summary, "total");
        // With a total of 0 the range would become 0 to 0, which QProgressBar draws as busy; the
        // lower bound of 1 gives an empty bar instead.
        progress_bar->setRange(0, std::max(1, total));
        progress_bar->setValue(total);
        status_label->setText(QStringLiteral("完了: %1 成功 / %2 失敗").arg(ok).arg(ng));
    }
    // A close put off during the run happens now, before the closing message, which would
    // otherwise hold it back until answered.
    on_finished_cleanup();
    if (was_cancelled) {
        dialogs_.ask(QMessageBox::Information, QStringLiteral("一括変換 中止"),
                     QStringLiteral("中止しました。\n完了済み: %1 成功 / %2 失敗\n変換済みのDXFはそのまま残っています。")
                         .arg(ok)
                         .arg(ng),
                     QMessageBox::Ok);
        return;
    }
    const BatchReportBox box = compose_batch_report(summary, !recalib_items_.empty());
    dialogs_.ask(box.icon, box.title, box.text, QMessageBox::Ok);
}

void BatchPdfConvertDialog::on_finished_cleanup() {
    if (!close_requested_) return;
    close_requested_ = false;
    close();
}

// Sends the request and returns without waiting for the worker to stop. The button is disabled, so
// a second press cannot start a second countdown.
void BatchPdfConvertDialog::on_cancel() {
    cancelled_ = true;
    if (worker_) worker_->cancel();
    cancel_button->setEnabled(false);
    append_log(QStringLiteral("[中止] 中止リクエストを送信... (処理の切れ目で停止します)"));
    status_label->setText(QStringLiteral("中止しています — 少しお待ちください"));
}

// Starts the countdown to the offer of a forced stop. The QPointer lets the timer tell later
// whether this same worker is still there: it becomes null when the worker is deleted, and differs
// from worker_ when a new run has begun.
void BatchPdfConvertDialog::on_cancel_clicked() {
    if (!worker_) return;
    on_cancel();
    QPointer<BatchPdfConvertWorker> worker = worker_;
    QTimer::singleShot(force_stop_after_ms, this, [this, worker] { offer_force_stop(worker); });
}

// Does nothing if the run has ended in the meantime. The check is repeated after the question,
// because the run can end while the box is open. After a no the cancel request stands and no
// further timer is set.
void BatchPdfConvertDialog::offer_force_stop(QPointer<BatchPdfConvertWorker> worker) {
    if (!worker || worker != worker_ || !worker->isRunning()) return;
    const QMessageBox::StandardButton answer =
        dialogs_.ask(QMessageBox::Question, QStringLiteral("まだ停止しません"), force_stop_question(false),
                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes && worker && worker == worker_) force_stop_worker();
}

// Returns true when there is no worker to stop or force_stop reports success. True does not mean
// that worker_ is null yet: on_worker_finished sees to that, which is why closeEvent checks both.
bool BatchPdfConvertDialog::force_stop_worker() {
    if (!worker_) return true;
    const bool done = worker_->force_stop(3000);
    if (!done) status_label->setText(QStringLiteral("変換プロセスの終了を確認しています"));
    return done;
}

// During a run the dialog goes through close and its questions; otherwise it is hidden.
// QDialog::closeEvent itself calls reject on a visible dialog, so closeEvent must hand over to it
// after the run is over, or the two would call each other in a circle.
void BatchPdfConvertDialog::reject() {
    if (running()) close();
    else hide();
}

// Waits up to force_stop_after_ms for worker_ to be cleared. Events must be processed here:
// on_worker_finished comes back by timer until the queued log is written, so a plain sleep could
// hold back the very end it waits for. The short sleep keeps the loop from using a full processor
// core.
bool BatchPdfConvertDialog::wait_worker_stop() {
    QElapsedTimer clock;
    clock.start();
    while (worker_ && clock.elapsed() < force_stop_after_ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return !worker_;
}

// Accepts the close at once when idle. During a run it asks, cancels, waits for the end and, if
// the worker does not stop, offers a forced stop. A no to the first question leaves the run
// untouched. After the cancel, a close that cannot happen yet is remembered in close_requested_,
// and on_finished_cleanup carries it out when the run ends.
void BatchPdfConvertDialog::closeEvent(QCloseEvent* event) {
    if (!running()) {
        QDialog::closeEvent(event);
        return;
    }
    if (dialogs_.ask(QMessageBox::Question, QStringLiteral("変換中です"),
                     QStringLiteral("一括変換を実行中です。中止して閉じますか?\n(閉じずに最小化しておけば、そのまま処理は続きます)"),
                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    // The run may have ended while the question was open; then there is
    // nothing left to stop, and its report stays as it is.
    if (!running()) {
        QDialog::closeEvent(event);
        return;
    }
    on_cancel();
    if (wait_worker_stop()) {
        QDialog::closeEvent(event);
        return;
    }
    if (dialogs_.ask(QMessageBox::Question, QStringLiteral("まだ停止しません"), force_stop_question(true),
                     QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes) {
        close_requested_ = true;
        event->ignore();
        return;
    }
    // Both parts are needed: force_stop_worker can succeed while on_worker_finished has not run
    // yet. Then, as after a failed stop, the close waits for on_finished_cleanup.
    if (force_stop_worker() && !worker_) {
        QDialog::closeEvent(event);
        return;
    }
    close_requested_ = true;
    event->ignore();
}

// Entries without a source PDF are dropped, as they could not be converted again. Row n of the
// list is item n of recalib_items_, and recalibrate_selected relies on that, so the list must not
// be sorted or filtered by itself.
void BatchPdfConvertDialog::populate_recalib_panel(const QVariantMap& summary) {
    recalib_items_.clear();
    recalib_list->clear();
    for (const QVariant& entry : summary.value(QStringLiteral("ras_low_items")).toList()) {
        const QVariantMap item = entry.toMap();
        if (item.value(QStringLiteral("pdf_path")).toString().isEmpty()) continue;
        recalib_items_.push_back({item, false});
    }
    // The redo takes these settings from the run's summary, not from the widgets, which the user
    // may have changed since; a page is thus converted again with the run's settings, apart from
    // its scale.
    recalib_cfg_ = summary.value(QStringLiteral("raster_cfg"), QStringLiteral("skeleton")).toString();
    recalib_regions_ = summary.value(QStringLiteral("extract_regions")).toBool();
    recalib_bridge_ = summary.value(QStringLiteral("bridge_openings")).toBool();
    for (const RecalibItem& item : recalib_items_) recalib_list->addItem(recalib_row_text(item));
    recalib_group->setVisible(!recalib_items_.empty());
    if (!recalib_items_.empty()) recalib_list->setCurrentRow(0);
    update_recalib_hint();
}

// Page indices are stored from 0 and shown from 1, so 0 reads as p1. A denominator of 99.6 shows
// as 1:100; a missing one converts to 0 and gives the text for an unknown scale.
QString BatchPdfConvertDialog::recalib_row_text(const RecalibItem& item) const {
    const QVariantMap& e = item.entry;
    const QString name = QFileInfo(e.value(QStringLiteral("out_path")).toString()).fileName();
    const int page = e.value(QStringLiteral("page")).toInt() + 1;
    if (item.done) return QStringLiteral("✅ %1  (p%2 — 2点校正でやり直し済み)").arg(name).arg(page);
    const double denominator = e.value(QStringLiteral("denominator")).toDouble();
    const QString scale = denominator > 0 ? QStringLiteral("1:%1").arg(std::llround(denominator))
                                          : QStringLiteral("紙寸1:1 (縮尺不明)");
    return QStringLiteral("⚠ %1  (p%2 — %3)").arg(name).arg(page).arg(scale);
}

void BatchPdfConvertDialog::update_recalib_hint() {
    if (recalib_items_.empty()) {
        recalib_hint->clear();
        return;
    }
    const auto done = std::count_if(recalib_items_.begin(), recalib_items_.end(), [](const RecalibItem& i) { return i.done; });
    recalib_hint->setText(QStringLiteral("残り %1 件 / 完了 %2 件")
                              .arg(static_cast<qsizetype>(recalib_items_.size()) - done)
                              .arg(done));
}

// Converts one listed page again at a scale the user measures on it: two clicks and a real length
// give the denominator, reconvert runs in a worker behind a progress dialog, and on success the
// item, its row and the hint are updated. The early returns before that leave the item as it was,
// so the page can be tried again.
void BatchPdfConvertDialog::recalibrate_selected() {
    if (running()) {
        dialogs_.ask(QMessageBox::Information, QStringLiteral("変換中"),
                     QStringLiteral("一括変換の実行中はやり直せません。完了までお待ちください。"), QMessageBox::Ok);
        return;
    }
    const int row = recalib_list->currentRow();
    if (row < 0 || row >= static_cast<int>(recalib_items_.size())) {
        dialogs_.ask(QMessageBox::Information, QStringLiteral("頁を選んでください"),
                     QStringLiteral("やり直す頁を一覧から選んでから押してください。"), QMessageBox::Ok);
        return;
    }
    // A reference into the vector, held across the dialogs and the worker below, which process
    // events. Nothing reached from there may clear or extend recalib_items_, or the reference
    // would dangle.
    RecalibItem& item = recalib_items_[static_cast<std::size_t>(row)];
    const QString pdf = item.entry.value(QStringLiteral("pdf_path")).toString();
    const int page_index = item.entry.value(QStringLiteral("page")).toInt();
    const int page = page_index + 1;
    if (!QFileInfo::exists(pdf)) {
        dialogs_.ask(QMessageBox::Warning, QStringLiteral("元のPDFが見つかりません"),
                     QStringLiteral("やり直しには変換元のPDFが必要です:\n") + pdf, QMessageBox::Ok);
        return;
    }
    std::optional<double> denominator;
    if (calibrate_hook) {
        denominator = calibrate_hook(pdf, page_index);
    } else {
        try {
            TwoPointCalibrationDialog calibration(pdf, page_index, this);
            if (dialogs_.exec_dialog(calibration) != QDialog::Accepted) return;
            const std::optional<pdf_scale::TwoPointCalibration> c = calibration.get_calibration();
            if (!c) return;
            // The points are in page points of 1/72 inch, so the distance times 25.4 / 72 is its
            // length on paper in mm. Two points 144 apart are 50.8 mm on paper; with a real length
            // of 5080 mm the denominator becomes 5080 / 50.8 = 100, a scale of 1:100.
            const double paper_mm = std::hypot(c->x2 - c->x1, c->y2 - c->y1) * 25.4 / 72.0;
            // Two clicks on the same spot give a paper length of about 0, and the division below
            // would then yield an infinite or absurd scale.
            if (paper_mm <= 1e-6) {
                dialogs_.ask(QMessageBox::Warning, QStringLiteral("校正できませんでした"),
                             QStringLiteral("2点が近すぎます。もう一度、離れた2点を選んでください。"), QMessageBox::Ok);
                return;
            }
            denominator = c->real_mm / paper_mm;
        } catch (const std::exception& e) {  // boundary: the page cannot be shown; the user is told
            dialogs_.ask(QMessageBox::Warning, QStringLiteral("やり直し失敗"), QString::fromUtf8(e.what()), QMessageBox::Ok);
            return;
        }
    }
    if (!denominator) return;
    if (!reconvert) {
        dialogs_.ask(QMessageBox::Warning, QStringLiteral("やり直し失敗"),
                     QStringLiteral("再変換に失敗しました:\nラスタ図面の変換はこの版では使えません"), QMessageBox::Ok);
        return;
    }
    // The fields are given by position, so their order must match RecalibRequest. The page index
    // is the zero-based one; page is for display.
    RecalibRequest request{pdf,          page_index,       item.entry.value(QStringLiteral("out_path")).toString(),
                           recalib_cfg_, *denominator,     recalib_regions_,
                           recalib_bridge_};
    QProgressDialog progress(QStringLiteral("ラスタ図面を解析中..."), QStringLiteral("キャンセル"), 0, 100, this);
    progress.setWindowTitle(QStringLiteral("🎯 2点校正でやり直し (p%1)").arg(page));
    progress.setMinimumDuration(0);
    progress.show();
    auto run = reconvert;
    WorkerOptions options;
    options.progress_dialog = &progress;
    options.cancel_label = DEFAULT_CANCEL_LABEL;
    const WorkerOutcome outcome = run_worker_blocking(
        [run, request](FunctionWorker& w) -> std::any {
            // Each progress report doubles as the question whether to go on: the message is passed
            // on to the progress dialog and the cancel state is returned, so a cancel reaches the
            // converter with its next report.
            return run(request, [&w](int percent, const QString& message) {
                emit w.progress(percent, 100, QStringLiteral("🖨 ") + message);
                return w.cancelled();
            });
        },
        options);
    if (outcome.cancelled) {
        append_log(QStringLiteral("[中止] p%1 のやり直しを中止しました").arg(page));
        return;
    }
    if (outcome.error) {
        dialogs_.ask(QMessageBox::Critical, QStringLiteral("やり直し失敗"),
                     QStringLiteral("再変換でエラーが発生しました:\n") + outcome.error_text(), QMessageBox::Ok);
        return;
    }
    // any_cast throws unless the stored type is exactly RecalibResult, so reconvert's return type
    // and this line must change together. Cancel and error have been dealt with above, before the
    // value is read.
    const auto result = std::any_cast<RecalibResult>(outcome.value);
    if (!result.success) {
        dialogs_.ask(QMessageBox::Warning, QStringLiteral("やり直し失敗"),
                     QStringLiteral("再変換に失敗しました:\n") +
                         (result.error.isEmpty() ? QStringLiteral("原因不明") : result.error),
                     QMessageBox::Ok);
        return;
    }
    // The path comes from the result and not from the request, as the new file may have another
    // name; a further redo of this row starts from it. An empty confidence is recorded as high.
    item.entry[QStringLiteral("out_path")] = result.out_path;
    item.entry[QStringLiteral("confidence")] = result.confidence.isEmpty() ? QStringLiteral("high") : result.confidence;
    item.entry[QStringLiteral("denominator")] = result.denominator;
    item.done = true;
    recalib_list->item(row)->setText(recalib_row_text(item));
    append_log(QStringLiteral("  🎯 p%1: 2点校正 1:%2 で再変換 → %3 (%4 本)")
                   .arg(page)
                   .arg(result.denominator, 0, 'f', 1)
                   .arg(QFileInfo(result.out_path).fileName())
                   .arg(result.segments));
    update_recalib_hint();
    // Moves on to the first item not done, counted from the top and not from the current row: if
    // rows 1 and 2 are done and 0 is not, row 0 is chosen. The final message appears when none is
    // left, also after a finished page has been converted once more.
    for (std::size_t i = 0; i < recalib_items_.size(); ++i) {
        if (!recalib_items_[i].done) {
            recalib_list->setCurrentRow(static_cast<int>(i));
            return;
        }
    }
    dialogs_.ask(QMessageBox::Information, QStringLiteral("やり直し完了"),
                 QStringLiteral("低信頼だった頁をすべてやり直しました。\nファイル名の信頼度は _(高) に更新されています。"),
                 QMessageBox::Ok);
}

} // namespace pelmio
