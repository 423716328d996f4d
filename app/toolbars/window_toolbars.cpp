// The window's toolbars: the one-row bars with their actions, the grouped
// twins that mirror them, the icons put on both, the toggles of names and
// form, the toolbar display menu and the right-click menu of the toolbar area.
#include <QAction>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QToolBar>

#include "app/docks/docks_controller.h"
#include "app/icons/icons.h"
#include "app/main_window.h"
#include "app/status_bar.h"
#include "app/status_bar_controller.h"
#include "app/theme/theme_controller.h"
#include "app/toolbars/tool_group.h"
#include "app/command_table/command_table.h"
#include "app/convert_features.h"
#include "core/base/settings.h"

namespace pelmio {

namespace {

// The icon's name is kept on the action because the symbol it is found by is taken off the text.
// Later runs of `_apply_toolbar_icons` read this property instead of the text.
const char* const ICON_NAME_PROPERTY = "pelmio_icon_name";
// Item keys of the groups come in three kinds: "mode:LINE" names a tool, "widget:bg_opacity" an
// embedded widget, and a key without a prefix the short name of a plain button.
const QString MODE_PREFIX = QStringLiteral("mode:");
const QString WIDGET_PREFIX = QStringLiteral("widget:");

/// The short name of a button: its text after the first blank, or all of it.
QString short_name_of(const QString& text) {
    // Only the first blank counts: "📁 開く" gives "開く", and "レイヤ", which has none, is returned
    // whole.
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    return blank < 0 ? text : text.mid(blank + 1);
}

/// A one-row button of the tools bar: the tool it enters, or the operation
/// (with its short name) of the buttons that are no tool, and the icon of a
/// text that starts with no symbol of its own.
struct ToolRow {
    const char* text;
    // When set, the row becomes a checkable tool button and its command and icon are not read.
    // When empty, the command decides what the button does.
    std::optional<ToolMode> tool;
    const char* tooltip;
    CommandId command = CommandId::none;
    // Needed only where the text gives no symbol to find an icon by, as with "文字".
    const char* icon = nullptr;
};

}  // namespace

// Bars line up in the order of these calls. The title doubles as the object name, by which Qt
// tells toolbars apart when saving a window state, so each title has to be unique; the twins get
// theirs from the suffix "(グループ)".
QToolBar* MainWindow::_make_toolbar(const QString& title) {
    auto* bar = new QToolBar(title, this);
    bar->setObjectName(title);
    bar->setMovable(false);
    addToolBar(Qt::TopToolBarArea, bar);
    return bar;
}

// Makes a button for an operation and records it under its short name, which is how the grouped
// twin finds the same action later. A second button with the same name would replace the first in
// that record.
QAction* MainWindow::_toolbar_plain(QToolBar* bar, const QString& text, const QString& tooltip, CommandId command,
                                    const QString& short_name) {
    auto* action = new QAction(text, this);
    action->setToolTip(tooltip);
    // The table yields an empty function for an operation that cannot be run; the lambda below
    // keeps its own copy of a usable one.
    if (const std::function<void()> run = _commands.call(command)) {
        connect(action, &QAction::triggered, this, [run] { run(); });
    } else {
        // The button keeps its place until the feature behind it is built.
        action->setEnabled(false);
        // The reason takes the place of the ordinary tooltip, so the user learns why the button is
        // disabled.
        action->setToolTip(not_built_reason(command));
        _toolbar_unbuilt.push_back(command);
    }
    bar->addAction(action);
    // The name is taken from the text as passed in, before the icons remove its leading symbol.
    _tb_named[short_name.isEmpty() ? short_name_of(text) : short_name] = action;
    return action;
}

QAction* MainWindow::_toolbar_tool(QToolBar* bar, const QString& text, const QString& tooltip, ToolMode mode) {
    auto* action = new QAction(text, this);
    action->setToolTip(tooltip);
    action->setCheckable(true);
    // `triggered` fires on a user's click but not on `setChecked`, so code may press the button to
    // match the current tool without entering that tool again.
    connect(action, &QAction::triggered, this, [this, mode] { _set_tool(mode); });
    bar->addAction(action);
    // Tools are recorded by mode only, not by short name; the groups reach them through "mode:"
    // keys.
    _tool_buttons[mode] = action;
    return action;
}

// Works in stages that must keep their order: the one-row bars and their actions first, then the
// list of pairs, then the twins filled from the recorded actions, and last the look and
// visibility. The status bar has to exist already, because its ortho toggle is connected here.
void MainWindow::_build_toolbars(const ConvertFeatures& features) {
    _tool_buttons.clear();
    _tb_named.clear();
    _toolbar_widgets.clear();
    _toolbar_unbuilt.clear();

    QToolBar* main_bar = _make_toolbar(QStringLiteral("メイン"));
    QWidget* accent = _build_accent_panel(features);
    if (accent) {
        main_bar->addWidget(accent);
        _tb_accent = main_bar;
    } else {
        _tb_accent = nullptr;
        // The empty bar is not entered among the singles below, so applying the layout cannot show
        // it again.
        main_bar->hide();
    }
    _tool_groups.clear();
    // Each build starts with no toolbar hidden by the user.
    _toolbar_user_hidden.clear();

    // Table 1: the basic operations.
    QToolBar* basic = _make_toolbar(QStringLiteral("基本操作"));
    QToolBar* basic_g = _make_toolbar(QStringLiteral("基本操作 (グループ)"));
    _toolbar_plain(basic, QStringLiteral("📁 開く"), QStringLiteral("ファイルを開く (Ctrl+O)"), CommandId::open_file);
    _toolbar_plain(basic, QStringLiteral("💾 保存"), QStringLiteral("保存 (Ctrl+S)"), CommandId::save_file);
    _toolbar_plain(basic, QStringLiteral("🖨 印刷"), QStringLiteral("印刷/PDF (Ctrl+P)"), CommandId::print_pdf);
    basic->addSeparator();
    _act_undo = _toolbar_plain(basic, QStringLiteral("↶ 戻す"), QStringLiteral("元に戻す (Ctrl+Z)"),
                               CommandId::undo, QStringLiteral("戻す"));
    // Starts disabled whatever the command table says, as nothing has been done yet that could be
    // undone.
    _act_undo->setEnabled(false);
    _act_redo = _toolbar_plain(basic, QStringLiteral("↷ やり直し"), QStringLiteral("やり直し (Ctrl+Y)"),
                               CommandId::redo, QStringLiteral("やり直し"));
    _act_redo->setEnabled(false);
    _toolbar_plain(basic, QStringLiteral("✕ 削除"),
                   QStringLiteral("削除: 選択があれば消し、続けて図形を右クリック / クリックで連続削除 (削除モード)・Esc で終了"),
                   CommandId::delete_button);
    basic->addSeparator();
    _toolbar_plain(basic, QStringLiteral("⌂ 全体"), QStringLiteral("全体表示 (Home)"), CommandId::fit_all_view);
    _toolbar_plain(basic, QStringLiteral("レイヤ"), QStringLiteral("レイヤプロパティ"), CommandId::layer_properties);
    _toolbar_plain(basic, QStringLiteral("ブロック"), QStringLiteral("ブロックブラウザ"), CommandId::block_browser);
    _toolbar_plain(basic, QStringLiteral("📚 図形"),
                   QStringLiteral("図形ライブラリ (Ctrl+Shift+L) — 電気・給排水衛生・空調換気・建築の記号と登録図形を図面に置く"),
                   CommandId::toggle_symbol_panel);
    basic->addSeparator();
    // Built by hand instead of through `_toolbar_plain` because it is checkable and has to pass
    // its state on.
    _act_ortho = new QAction(QStringLiteral("⊥ 直交 OFF"), this);
    _act_ortho->setToolTip(QStringLiteral("直交モード — 直線/移動を水平/垂直に拘束 (F8)"));
    _act_ortho->setCheckable(true);
    _act_ortho->setShortcut(QKeySequence(QStringLiteral("F8")));
    // The new check state is passed along, so the switch is set to it and not flipped. The check
    // that `_toggle_ortho` sets in turn does not fire `triggered` again.
    connect(_act_ortho, &QAction::triggered, this, [this](bool checked) { _toggle_ortho(checked); });
    basic->addAction(_act_ortho);
    // On the window too, so that F8 works whichever form of the bar is shown.
    addAction(_act_ortho);
    // The text includes the state, so the usual rule would give the name "直交 OFF". The fixed name
    // lets the groups find the action.
    _tb_named[QStringLiteral("直交")] = _act_ortho;

    // Table 2: colours, and the underlay when the build has it.
    QToolBar* pdfcolor = _make_toolbar(QStringLiteral("PDF・色"));
    QToolBar* pdfcolor_g = _make_toolbar(QStringLiteral("PDF・色 (グループ)"));
    _tb_pdfcolor = pdfcolor;
    _toolbar_plain(pdfcolor, QStringLiteral("🎨 色"), QStringLiteral("色編集 — 選択エンティティの色を変更"),
                   CommandId::edit_color);
    _toolbar_plain(pdfcolor, QStringLiteral("線種"), QStringLiteral("線種の設定 — 選択図形 / 作図先レイヤ (LT)"),
                   CommandId::edit_linetype);
    _toolbar_plain(pdfcolor, QStringLiteral("▦ 透過"), QStringLiteral("透過度編集 (Ctrl+T) — 0-90%"),
                   CommandId::edit_transparency);
    _toolbar_plain(pdfcolor, QStringLiteral("■ 一括色"), QStringLiteral("バッチ色変換 (Ctrl+Shift+B) — レイヤごとに一括色変更"),
                   CommandId::batch_color);
    _toolbar_plain(pdfcolor, QStringLiteral("⚡ クイック"),
                   QStringLiteral("クイック色編集 (Ctrl+Shift+Q) — プリセット選択で一気通貫に色変更"),
                   CommandId::quick_workflow);
    QToolBar* bg = nullptr;
    QToolBar* bg_g = nullptr;
    // These pointers stay null when the underlay is not part of the build.
    _tb_bg = nullptr;
    _action_bg_clear = nullptr;
    _bg_slider_label = nullptr;
    _bg_slider = _bg_slider_g = nullptr;
    if (features.underlay) {
        pdfcolor->addSeparator();
        _action_bg_clear = _toolbar_plain(pdfcolor, QStringLiteral("⊘ 背景を消す"), QStringLiteral("背景画像を非表示にします"),
                                          CommandId::clear_background, QStringLiteral("背景を消す"));
        bg = _make_toolbar(QStringLiteral("背景の濃さ"));
        _tb_bg = bg;
        const QString tip = QStringLiteral("背景画像の濃さ（0=透明 / 80=濃い）");
        auto* box = new QWidget(bg);
        auto* box_layout = new QHBoxLayout(box);
        box_layout->setContentsMargins(4, 0, 4, 0);
        box_layout->setSpacing(4);
        _bg_slider_label = new QLabel(QStringLiteral("背景の濃さ:"), box);
        _bg_slider = new QSlider(Qt::Horizontal, box);
        _bg_slider->setRange(0, 80);
        // The value is set before the handler is connected, so the starting 40 does not count as a
        // change by the user.
        _bg_slider->setValue(40);
        _bg_slider->setFixedWidth(100);
        _bg_slider->setToolTip(tip);
        box_layout->addWidget(_bg_slider_label);
        box_layout->addWidget(_bg_slider);
        box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        bg->addWidget(box);
        connect(_bg_slider, &QSlider::valueChanged, this, &MainWindow::_on_bg_opacity_changed);

        auto* cell = new QWidget(this);
        auto* cell_layout = new QHBoxLayout(cell);
        cell_layout->setContentsMargins(0, 0, 2, 0);
        cell_layout->setSpacing(2);
        auto* note = new QLabel(QStringLiteral("濃さ"), cell);
        note->setObjectName(QStringLiteral("toolGroupNote"));
        // A widget can sit in one place only, so the grouped form needs a second slider that is
        // kept equal to the first.
        _bg_slider_g = new QSlider(Qt::Horizontal, cell);
        _bg_slider_g->setRange(0, 80);
        // Copied before the two are connected, so both start at the same value without a signal
        // between them.
        _bg_slider_g->setValue(_bg_slider->value());
        _bg_slider_g->setFixedWidth(_ToolGroup::SLIDER_W);
        _bg_slider_g->setToolTip(tip);
        cell_layout->addWidget(note);
        cell_layout->addWidget(_bg_slider_g);
        // Setting an equal value emits nothing, which ends the echo.
        connect(_bg_slider, &QSlider::valueChanged, _bg_slider_g, &QSlider::setValue);
        // Only the first slider calls the opacity handler. Moving the grouped one to 55 sets the
        // first to 55, which calls the handler and sends 55 back, where nothing changes any more.
        connect(_bg_slider_g, &QSlider::valueChanged, _bg_slider, &QSlider::setValue);
        // Recorded without the "widget:" prefix, which `_fill_grouped_toolbar` cuts off before it
        // looks here.
        _toolbar_widgets[QStringLiteral("bg_opacity")] = cell;
        bg_g = _make_toolbar(QStringLiteral("背景の濃さ (グループ)"));
    }

    // Table 3: the tools, on a second row.
    addToolBarBreak(Qt::TopToolBarArea);
    QToolBar* tools = _make_toolbar(QStringLiteral("ツール"));
    QToolBar* tools_g = _make_toolbar(QStringLiteral("ツール (グループ)"));
    _cad_role_label = new QLabel(QStringLiteral("CAD作図"), tools);
    _cad_role_label->setObjectName(QStringLiteral("cadRoleLabel"));
    tools->addWidget(_cad_role_label);
    theme().style_cad_role_label();
    tools->addSeparator();
    // Each inner list is one section between separators. The text of a row without a tool also
    // decides its short name: "↻ 回転" is recorded as "回転". Changing such a text therefore means
    // changing the matching item key of the groups too.
    static const std::vector<std::vector<ToolRow>> TOOL_ROWS = {
        {{"▶ 選択", ToolMode::SELECT,
          "選択モード — 左ドラッグ=移動 / 右ドラッグ=複製 / 空白ドラッグ=範囲選択\n"
          "右クリック=詳細設定 / Ctrl+クリック=追加選択 / ダブルクリック=編集"},
         {"⇱ 伸縮", ToolMode::STRETCH,
          "伸縮(リサイズ)モード — 図形をクリック選択し、青=頂点 / 緑=辺(面)グリップをドラッグ。\n"
          "辺は面ごと平行移動(反対側は固定)・桃色ガイドに自動吸着。数値はプロパティの幅/高さで指定"},
         {"⇲ パラメ", std::nullopt,
          "パラメトリック変形 — 範囲 (角→対角) の内側にある端点だけを動かして図形を伸び縮み。\n"
          "跨いだ線は範囲内の端だけ伸縮・丸ごと入った図形は移動・寸法は値が自動で追従。\n"
          "基点 → 移動先クリック (または dx,dy 入力)。コマンド: S / PARA",
          CommandId::parametric_stretch}},
        {{"⊢ 水平/垂直寸法", ToolMode::DIM_LINEAR, "水平/垂直寸法 — 2点+寸法線位置"},
         {"⟋ 平行寸法", ToolMode::DIM_ALIGNED, "平行寸法 — 2点+寸法線位置"},
         {"⊙ 半径", ToolMode::DIM_RADIUS, "半径寸法 — 円/円弧をクリック"},
         {"◯ 直径", ToolMode::DIM_DIAMETER, "直径寸法 — 円/円弧をクリック"},
         {"∠ 角度", ToolMode::DIM_ANGULAR, "角度寸法 — 2本の線をクリック+寸法位置"},
         {"↖ 引出線", ToolMode::LEADER, "引出線 — 矢印点→文字位置→テキスト入力"}},
        {{"／ 直線", ToolMode::LINE, "直線 (Shift=直交拘束)"},
         {"マルチ線", std::nullopt, "本数・間隔を指定して連続した平行線を描く (ML)", CommandId::double_line},
         {"⌒ ポリ", ToolMode::POLYLINE, "ポリライン (Enter/右クリックで確定)"},
         {"○ 円", ToolMode::CIRCLE, "円 (中心→半径点)"},
         {"◜ 弧", ToolMode::ARC, "円弧 (中心→始点→終点)"},
         {"□ 矩形", ToolMode::RECTANGLE, "矩形 (角点→対角点)"},
         {"⬡ 多角形", ToolMode::POLYGON, "正多角形 (辺数・内接/外接を指定→中心→半径点)"},
         {"⬯ 楕円", ToolMode::ELLIPSE, "楕円 (中心→軸1端点→軸2半径点)"},
         {"▨ ハッチ", ToolMode::HATCH,
          "ハッチ — 閉じた図形(閉ポリライン/円)をクリック、または囲まれた範囲の内側をクリックで塗り"}},
        {{"⤧ 移動", ToolMode::MOVE, "移動 — 形を保持して移動。基点は角にスナップ可(コーナー基点で正確に)"},
         {"⧉ 複写", ToolMode::COPY, "複写"},
         {"⊽ 鏡像", ToolMode::MIRROR, "鏡像反転"},
         {"⤢ 尺度", ToolMode::SCALE, "尺度変更"},
         {"∥ オフセット", ToolMode::OFFSET, "オフセット"},
         {"↻ 回転", std::nullopt, "選択物を中心で回転 (角度入力のみ)", CommandId::quick_rotate_selection},
         {"↻ 基点回転", ToolMode::ROTATE, "回転基点をクリック指定して回転"}},
        {{"⇿ 線伸縮", ToolMode::TRIM, "線伸縮(トリム): 線をクリック→延長先 (任意の線/図形/空白点) ※図形のリサイズは[⇱伸縮]"},
         {"コーナー", ToolMode::CORNER, "残す側を2本クリックして交点で接続 (COR)"},
         {"角丸", ToolMode::FILLET, "2本の直線をクリックして半径を指定 (F)"},
         {"⌐ 面取", ToolMode::CHAMFER, "面取り: 2線をクリック→距離入力"},
         {"• 中心", ToolMode::CENTER_POINT,
          "中心点: 円・円弧・楕円の中心 / 線の中点 / 矩形の重心 / 空白 2 点の中点 に点を描く (CEN)"},
         {"⊕ 中心線", std::nullopt,
          "中心線: 円・円弧・楕円・矩形をクリック → 十字の中心線 (一点鎖線) / 線を 2 本クリック → 中間線 (CL)",
          CommandId::start_centerline_tool},
         {"🗑 削除モード", ToolMode::ERASE, "削除モード: 図形をクリック / 右クリックで続けて削除 — Esc で終了"}},
        {{"文字", std::nullopt, "テキスト配置", CommandId::start_text_tool, "text"},
         {"Mテキスト", std::nullopt, "マルチテキスト配置", CommandId::start_mtext_tool, "mtext"},
         {"🌐 翻訳", std::nullopt,
          "図面注記を一括翻訳 — 図面全体/選択中の文字を英語/ベトナム語へ\n"
          "翻訳し、訳文用のレイヤ「TRANSLATED」に原文の直下へ併記 (原文は不変・Ctrl+Zで一括取消)。\n"
          "Ollama 未接続でも辞書一致分は翻訳。接続はヘルプ→「翻訳エンジンの接続を確認...」",
          CommandId::translate_annotations}},
        {{"⚙ 寸法設定", std::nullopt, "寸法スタイル設定 (寸法の倍率/小数点/文字高さ)", CommandId::dim_style_dialog}},
    };
    for (std::size_t section = 0; section < TOOL_ROWS.size(); ++section) {
        // Separators stand between sections only, so none follows directly on the one after the
        // role label.
        if (section > 0) tools->addSeparator();
        for (const ToolRow& row : TOOL_ROWS[section]) {
            const QString text = QString::fromUtf8(row.text);
            const QString tip = QString::fromUtf8(row.tooltip);
            if (row.tool) {
                _toolbar_tool(tools, text, tip, *row.tool);
                continue;
            }
            QAction* action = _toolbar_plain(tools, text, tip, row.command);
            // Set before the icons are applied; with the property present the text is left as it
            // is.
            if (row.icon) action->setProperty(ICON_NAME_PROPERTY, QString::fromLatin1(row.icon));
        }
    }
    // This only presses the button; it does not call `_set_tool`.
    if (auto it = _tool_buttons.find(ToolMode::SELECT); it != _tool_buttons.end()) it->second->setChecked(true);
    // The status bar's toggle is the other way to the same switch.
    connect(status_bar().stat_ortho(), &QPushButton::clicked, this, [this](bool checked) { _toggle_ortho(checked); });

    _toolbar_pairs.clear();
    _toolbar_singles.clear();
    _toolbar_order.clear();
    // The accent bar has a single form for both settings, so it goes among the singles. It comes
    // first in the order, which is also the order of the display menu.
    if (_tb_accent) {
        _toolbar_singles[QStringLiteral("変換・PDF")] = _tb_accent;
        _toolbar_order << QStringLiteral("変換・PDF");
    }
    // The key ties a pair to its groups, its row, its menu entry and the hidden set. It has to be
    // spelled the same in `TOOLBAR_GROUPS` and `_TOOLBAR_ROWS`, or the twin stays empty or the bar
    // is left out of the measured width.
    _toolbar_pairs.emplace_back(QStringLiteral("基本操作"), std::make_pair(basic, basic_g));
    _toolbar_pairs.emplace_back(QStringLiteral("PDF・色"), std::make_pair(pdfcolor, pdfcolor_g));
    if (bg) _toolbar_pairs.emplace_back(QStringLiteral("背景の濃さ"), std::make_pair(bg, bg_g));
    _toolbar_pairs.emplace_back(QStringLiteral("ツール"), std::make_pair(tools, tools_g));
    for (const auto& [key, pair] : _toolbar_pairs) {
        _toolbar_order << key;
        // Possible only now that the actions and the slider cell are recorded, since items that
        // are not found are left out silently.
        _fill_grouped_toolbar(key, pair.second);
        pair.second->setStyleSheet(GROUPED_TOOLBAR_STYLE);
    }

    // This call and the next both ask for a size check, but they share one timer, so a single
    // check follows.
    _sync_tool_groups();
    _apply_toolbar_layout();

    // Keys that stand in no menu or toolbar.
    for (const auto& [key, command] : {std::pair{"Ctrl+Shift+B", CommandId::batch_color},
                                       std::pair{"Ctrl+Shift+Q", CommandId::quick_workflow},
                                       std::pair{"Ctrl+T", CommandId::edit_transparency}}) {
        const std::function<void()> run = _commands.call(command);
        // An operation that cannot be run does not claim its key.
        if (!run) continue;
        auto* action = new QAction(this);
        action->setShortcut(QKeySequence(QString::fromLatin1(key)));
        connect(action, &QAction::triggered, this, [run] { run(); });
        // A shortcut works only while its action belongs to a widget. These actions are added to
        // the window itself and have no text, as they are shown nowhere.
        addAction(action);
    }
}

// Turns an item key into the action of the one-row bar. An unknown tool name, a tool without a
// button and an unknown short name all give null, and the caller then drops the item.
QAction* MainWindow::_toolbar_action(const QString& item_key) const {
    if (item_key.startsWith(MODE_PREFIX)) {
        // For "mode:LINE" the part after the prefix is "LINE".
        const std::optional<ToolMode> mode = tool_from_name(item_key.mid(MODE_PREFIX.size()).toStdString());
        if (!mode) return nullptr;
        const auto it = _tool_buttons.find(*mode);
        return it == _tool_buttons.end() ? nullptr : it->second;
    }
    const auto it = _tb_named.find(item_key);
    return it == _tb_named.end() ? nullptr : it->second;
}

// Builds the twin from the group table using the very actions of the one-row bar, so the enabled
// and checked states are held once for both forms. A key without groups leaves the twin empty.
void MainWindow::_fill_grouped_toolbar(const QString& key, QToolBar* twin) {
    const auto groups = std::find_if(TOOLBAR_GROUPS.begin(), TOOLBAR_GROUPS.end(),
                                     [&key](const auto& entry) { return entry.first == key; });
    if (groups == TOOLBAR_GROUPS.end()) return;
    bool first = true;
    for (const ToolbarGroupSpec& group : groups->second) {
        std::vector<_ToolGroup::Cell> cells;
        for (const ToolbarItem& item : group.items) {
            if (item.key.startsWith(WIDGET_PREFIX)) {
                const auto it = _toolbar_widgets.find(item.key.mid(WIDGET_PREFIX.size()));
                // The cell is missing when the underlay was not built; the item is then skipped.
                if (it != _toolbar_widgets.end() && it->second) cells.emplace_back(it->second);
            } else if (QAction* action = _toolbar_action(item.key)) {
                cells.emplace_back(std::make_pair(action, item.label));
            }
        }
        // A group that lost all its items gets neither a caption nor a separator.
        if (cells.empty()) continue;
        std::vector<std::vector<_ToolGroup::Cell>> columns;
        // Cells fill a column from top to bottom before the next one starts, and the last may be
        // shorter. With `ROWS` at 2, five cells give columns of 2, 2 and 1.
        for (std::size_t i = 0; i < cells.size(); i += _ToolGroup::ROWS)
            columns.emplace_back(cells.begin() + i,
                                 cells.begin() + std::min(cells.size(), i + _ToolGroup::ROWS));
        // Tied to the first group actually made, not the first in the table, so a skipped group
        // leaves no separator at the front.
        if (!first) twin->addSeparator();
        first = false;
        auto* widget = new _ToolGroup(group.caption, columns, group.color, twin);
        twin->addWidget(widget);
        // The list only refers to the widget; the twin is its parent and deletes it.
        _tool_groups.push_back(widget);
    }
}

bool MainWindow::_toolbar_is_grouped() const { return _toolbar_grouped; }

// Shows one form of each pair, or neither when its key is hidden. Before the bars are built there
// is nothing to do.
void MainWindow::_apply_toolbar_layout() {
    if (_toolbar_pairs.empty()) return;
    const bool grouped = _toolbar_is_grouped();
    for (const auto& [key, pair] : _toolbar_pairs) {
        const bool shown = !_toolbar_user_hidden.contains(key);
        pair.first->setVisible(shown && !grouped);
        pair.second->setVisible(shown && grouped);
    }
    for (const auto& [key, bar] : _toolbar_singles) bar->setVisible(!_toolbar_user_hidden.contains(key));
    // Showing or hiding a bar changes the width and height the rows need. The check waits for the
    // event loop, so several changes in a row cost one measurement.
    _queue_toolbar_autosize(0);
}

void MainWindow::_sync_tool_groups() {
    for (_ToolGroup* group : _tool_groups) {
        // An empty theme name, as before a theme has been chosen, counts as dark.
        group->set_theme(theme().current_theme().isEmpty() ? QStringLiteral("dark") : theme().current_theme());
        group->set_show_text(_toolbar_show_text);
    }
    // Names and icons change the width of the groups, hence the new size check after this.
    _tighten_toolbars();
    _queue_toolbar_autosize(0);
}

// Applies to the grouped twins and the accent bar; the one-row bars keep the margins of their
// style.
void MainWindow::_tighten_toolbars() {
    std::vector<QToolBar*> bars;
    for (const auto& [key, pair] : _toolbar_pairs) bars.push_back(pair.second);
    if (_tb_accent) bars.push_back(_tb_accent);
    for (QToolBar* bar : bars) {
        if (!bar->layout()) continue;
        bar->layout()->setContentsMargins(_GROUPED_TOOLBAR_MARGINS[0], _GROUPED_TOOLBAR_MARGINS[1],
                                          _GROUPED_TOOLBAR_MARGINS[2], _GROUPED_TOOLBAR_MARGINS[3]);
        bar->layout()->setSpacing(_GROUPED_TOOLBAR_SPACING);
    }
}

// May be run any number of times. It has to run again after a change of theme, because the colour
// is drawn into the icon, and after a change of the name setting, because style and icon size
// depend on it.
void MainWindow::_apply_toolbar_icons() {
    const QString neutral = theme().current_theme() == QStringLiteral("light") ? QStringLiteral("#1f2430") : ICON_NEUTRAL;
    const int side = _toolbar_show_text ? 20 : 22;
    // Direct children only, so toolbars inside docks or other widgets are left alone.
    for (QToolBar* bar : findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly)) {
        bar->setToolButtonStyle(_toolbar_show_text ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
        bar->setIconSize(QSize(side, side));
        for (QAction* action : bar->actions()) {
            QString name = action->property(ICON_NAME_PROPERTY).toString();
            // Separators and embedded widgets have no text and are passed over here. An action
            // that already has an icon name skips the search, so a symbol is taken off once at
            // most.
            if (name.isEmpty() && !action->text().isEmpty()) {
                const IconForText found = icon_for_text(action->text());
                if (!found.icon.isEmpty()) {
                    name = found.icon;
                    action->setProperty(ICON_NAME_PROPERTY, name);
                    // The name stays on the action, so the ortho button keeps its icon when
                    // `_toggle_ortho` later sets a text without the symbol.
                    action->setText(found.text);
                }
            }
            if (!name.isEmpty()) action->setIcon(make_icon(name, neutral));
        }
    }
    // After the loop, so that the groups are brought in step with actions that already have their
    // icons and shortened texts.
    _sync_tool_groups();
    _apply_toolbar_layout();
}

void MainWindow::_toggle_toolbar_grouped(bool checked) {
    _toolbar_grouped = checked;
    set_setting(QStringLiteral("ui/toolbar_grouped"), checked);
    if (_act_toolbar_grouped) {
        // Blocked so that bringing the menu entry in step cannot lead back into this method.
        const QSignalBlocker block(_act_toolbar_grouped);
        _act_toolbar_grouped->setChecked(checked);
    }
    // Also queues the size check, which matters here because the one-row form is held at a scale
    // of 1.0.
    _apply_toolbar_layout();
    status->showMessage(checked ? QStringLiteral("ツールバー: グループごとに整理 (見出しつき・2 段)")
                                : QStringLiteral("ツールバー: 1 段に並べる (入りきらない分は » の中)"),
                        3000);
}

void MainWindow::_toggle_toolbar_text(bool checked) {
    _toolbar_show_text = checked;
    set_setting(QStringLiteral("ui/toolbar_labels"), checked);
    if (_act_toolbar_text) {
        const QSignalBlocker block(_act_toolbar_text);
        _act_toolbar_text->setChecked(checked);
    }
    // Goes through the whole icon pass because the button style and the icon side (20 with names,
    // 22 without) both change; the groups and the size check follow from there.
    _apply_toolbar_icons();
    status->showMessage(checked ? QStringLiteral("ツールバー: アイコン+名前") : QStringLiteral("ツールバー: アイコンのみ"),
                        2000);
}

// The hidden set holds keys and not bars, so a hidden toolbar stays hidden when the form is
// switched. Nothing is written to the settings here.
void MainWindow::_set_toolbar_shown(const QString& key, bool shown) {
    if (shown) _toolbar_user_hidden.remove(key);
    else _toolbar_user_hidden.insert(key);
    _apply_toolbar_layout();
}

void MainWindow::_populate_toolbar_menu() {
    if (!_tb_menu) return;
    _tb_menu->clear();
    // Clearing the menu deletes the entries it owns, so the pointers to them have to go at the
    // same time.
    _tb_menu_actions.clear();
    for (const QString& key : _toolbar_order) {
        QAction* entry = _tb_menu->addAction(key + QStringLiteral(" ツールバー"));
        entry->setCheckable(true);
        // Set before the connection below, so filling the menu does not itself show or hide
        // anything.
        entry->setChecked(!_toolbar_user_hidden.contains(key));
        connect(entry, &QAction::toggled, this, [this, key](bool on) { _set_toolbar_shown(key, on); });
        _tb_menu_actions.emplace_back(key, entry);
    }
}

// Replaces Qt's own list, which would offer every bar separately. Qt calls this for a right click
// on the toolbar area, and the caller takes ownership of the menu, so a new one is made each time.
QMenu* MainWindow::createPopupMenu() {
    // One entry per pair: hiding one form alone would bring a pair out of step.
    auto* menu = new QMenu(this);
    // These are the display menu's own actions, so both menus show the same ticks, and deleting
    // the popup does not delete them.
    for (const auto& [key, entry] : _tb_menu_actions) menu->addAction(entry);
    menu->addSeparator();
    if (_act_toolbar_grouped) menu->addAction(_act_toolbar_grouped);
    if (_act_toolbar_text) menu->addAction(_act_toolbar_text);
    // The submenu is borrowed from the View menu; adding it does not pass on its ownership.
    if (_toolbar_size_menu) menu->addMenu(_toolbar_size_menu);
    // The panel actions: the toolkit disables a dock's own toggle when the dock has no close button.
    const std::vector<std::pair<QDockWidget*, QString>> panels = docks().docks();
    if (!panels.empty()) {
        menu->addSeparator();
        for (const auto& [dock, label] : panels) menu->addAction(docks().panel_action(dock, label));
    }
    return menu;
}

}  // namespace pelmio
