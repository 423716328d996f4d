/*
 * Supplies the texts that toolbars, menus and tooltips show for a tool, from one constant table
 * with at most one row per mode. Each public function looks up the row with tool_label and hands
 * it to row_text together with the field that its place uses. The button, menu and context texts
 * also pass the tool's display name as the fallback, while the key and the bar texts pass none.
 * The table is never changed after it is built, so the calls share no mutable state and may come
 * in any order once it exists.
 */
#include "app/labels/tool_labels.h"

#include <algorithm>
#include <array>

#include "app/command_table/label_text.h"

namespace pelmio {
namespace {

using T = ToolMode;

// Only what a place shows instead of the name is written here; the name itself
// comes from the tool's own record.
const std::array TOOL_LABELS = {
    ToolLabel{.mode = T::SELECT,
              .bar = "▶ 選択",
              .bar_tip = "選択モード — 左ドラッグ=移動 / 右ドラッグ=複製 / 空白ドラッグ=範囲選択\n"
                         "右クリック=詳細設定 / Ctrl+クリック=追加選択 / ダブルクリック=編集"},
    ToolLabel{.mode = T::STRETCH,
              .bar = "⇱ 伸縮",
              .bar_tip = "伸縮(リサイズ)モード — 図形をクリック選択し、青=頂点 / 緑=辺(面)グリップをドラッグ。\n"
                         "辺は面ごと平行移動(反対側は固定)・桃色ガイドに自動吸着。数値はプロパティの幅/高さで指定"},
    ToolLabel{.mode = T::PARAMETRIC,
              .button = "パラメ",
              .menu = "パラメトリック変形 (範囲内の端点だけ動かす・寸法追従)",
              .bar = "⇲ パラメ",
              .bar_tip = "パラメトリック変形 — 範囲 (角→対角) の内側にある端点だけを動かして図形を伸び縮み。\n"
                         "跨いだ線は範囲内の端だけ伸縮・丸ごと入った図形は移動・寸法は値が自動で追従。\n"
                         "基点 → 移動先クリック (または dx,dy 入力)。コマンド: S / PARA"},
    ToolLabel{.mode = T::DIM_LINEAR,
              .button = "水平垂直",
              .key = "D",
              .bar = "⊢ 水平/垂直寸法",
              .bar_tip = "水平/垂直寸法 — 2点+寸法線位置"},
    ToolLabel{.mode = T::DIM_ALIGNED, .button = "平行", .bar = "⟋ 平行寸法", .bar_tip = "平行寸法 — 2点+寸法線位置"},
    ToolLabel{.mode = T::DIM_RADIUS, .button = "半径", .bar = "⊙ 半径", .bar_tip = "半径寸法 — 円/円弧をクリック"},
    ToolLabel{.mode = T::DIM_DIAMETER, .button = "直径", .bar = "◯ 直径", .bar_tip = "直径寸法 — 円/円弧をクリック"},
    ToolLabel{.mode = T::DIM_ANGULAR,
              .button = "角度",
              .bar = "∠ 角度",
              .bar_tip = "角度寸法 — 2本の線をクリック+寸法位置"},
    ToolLabel{.mode = T::DIM_ORDINATE},
    ToolLabel{.mode = T::DIM_ARCLEN},
    ToolLabel{.mode = T::LEADER, .bar = "↖ 引出線", .bar_tip = "引出線 — 矢印点→文字位置→テキスト入力"},
    ToolLabel{.mode = T::LINE, .key = "L", .bar = "／ 直線", .bar_tip = "直線 (Shift=直交拘束)"},
    ToolLabel{.mode = T::POLYLINE,
              .button = "ポリ線",
              .key = "P",
              .bar = "⌒ ポリ",
              .bar_tip = "ポリライン (Enter/右クリックで確定)"},
    ToolLabel{.mode = T::CIRCLE, .key = "C", .bar = "○ 円", .bar_tip = "円 (中心→半径点)"},
    ToolLabel{.mode = T::ARC, .key = "A", .bar = "◜ 弧", .bar_tip = "円弧 (中心→始点→終点)"},
    ToolLabel{.mode = T::RECTANGLE, .key = "R", .bar = "□ 矩形", .bar_tip = "矩形 (角点→対角点)"},
    ToolLabel{.mode = T::POLYGON,
              .button = "多角形",
              .bar = "⬡ 多角形",
              .bar_tip = "正多角形 (辺数・内接/外接を指定→中心→半径点)"},
    ToolLabel{.mode = T::ELLIPSE, .bar = "⬯ 楕円", .bar_tip = "楕円 (中心→軸1端点→軸2半径点)"},
    ToolLabel{.mode = T::HATCH,
              .menu = "ハッチ (塗り)",
              .bar = "▨ ハッチ",
              .bar_tip = "ハッチ — 閉じた図形(閉ポリライン/円)をクリック、または囲まれた範囲の内側をクリックで塗り"},
    ToolLabel{.mode = T::CIRCLE_2P, .menu = "円 (2 点＝直径の両端)"},
    ToolLabel{.mode = T::CIRCLE_3P},
    ToolLabel{.mode = T::ARC_3P, .menu = "円弧 (3 点＝始点・通過点・終点)"},
    ToolLabel{.mode = T::SPLINE},
    ToolLabel{.mode = T::REVCLOUD, .menu = "雲マーク (指摘範囲)"},
    ToolLabel{.mode = T::POINT_DRAW},
    ToolLabel{.mode = T::CENTER_POINT,
              .menu = "中心点 (円の中心・線の中点・矩形の重心・2 点の中点)",
              .context = "中心点を描画",
              .bar = "• 中心",
              .bar_tip = "中心点: 円・円弧・楕円の中心 / 線の中点 / 矩形の重心 / 空白 2 点の中点 に点を描く (CEN)"},
    ToolLabel{.mode = T::MOVE,
              .key = "M",
              .bar = "⤧ 移動",
              .bar_tip = "移動 — 形を保持して移動。基点は角にスナップ可(コーナー基点で正確に)"},
    ToolLabel{.mode = T::COPY, .bar = "⧉ 複写", .bar_tip = "複写"},
    ToolLabel{.mode = T::MIRROR, .note = "反転", .bar = "⊽ 鏡像", .bar_tip = "鏡像反転"},
    ToolLabel{.mode = T::SCALE, .button = "尺度", .context = "拡大/縮小 (尺度変更)", .bar = "⤢ 尺度", .bar_tip = "尺度変更"},
    ToolLabel{.mode = T::OFFSET, .key = "O", .bar = "∥ オフセット", .bar_tip = "オフセット"},
    ToolLabel{.mode = T::ROTATE,
              .note = "基点を決めて回す",
              .bar = "↻ 基点回転",
              .bar_tip = "回転基点をクリック指定して回転"},
    ToolLabel{.mode = T::LENGTHEN, .menu = "長さ変更 (数値で伸ばす・縮める)"},
    ToolLabel{.mode = T::ALIGN, .menu = "位置合わせ (2 点で移動と回転)"},
    ToolLabel{.mode = T::TRIM,
              .bar = "⇿ 線伸縮",
              .bar_tip = "線伸縮(トリム): 線をクリック→延長先 (任意の線/図形/空白点) ※図形のリサイズは[⇱伸縮]"},
    ToolLabel{.mode = T::CORNER,
              .button = "コーナー",
              .note = "残す側を2本クリック",
              .menu = "コーナー接続 (CORNER)",
              .bar = "コーナー",
              .bar_tip = "残す側を2本クリックして交点で接続 (COR)"},
    ToolLabel{.mode = T::FILLET,
              .note = "フィレット",
              .menu = "⌒ 角丸 (FILLET)",
              .key = "F",
              .bar = "角丸",
              .bar_tip = "2本の直線をクリックして半径を指定 (F)"},
    ToolLabel{.mode = T::CHAMFER,
              .button = "面取",
              .menu = "面取り (CHAMFER)",
              .bar = "⌐ 面取",
              .bar_tip = "面取り: 2線をクリック→距離入力"},
    ToolLabel{.mode = T::ERASE,
              .button = "連続削除",
              .note = "連続削除",
              .context = "削除モード (クリック/右クリックで連続削除)",
              .bar = "🗑 削除モード",
              .bar_tip = "削除モード: 図形をクリック / 右クリックで続けて削除 — Esc で終了"},
    ToolLabel{.mode = T::ARRAY_POLAR, .menu = "◯ 極座標配列複写 (ARRAY-POLAR)"},
    ToolLabel{.mode = T::PASTE_BASE, .context = "位置を指定して貼り付け..."},
    ToolLabel{.mode = T::SELECT_FENCE, .menu = "フェンス (引いた線に掛かる図形)"},
    ToolLabel{.mode = T::SELECT_WPOLY, .menu = "多角形の窓 (囲んだ内側にまるごと入る図形)"},
    ToolLabel{.mode = T::SELECT_CPOLY, .menu = "多角形の交差 (囲んだ内側か、囲みの線に掛かる図形)"},
    ToolLabel{.mode = T::SELECT_CHAIN, .menu = "連続した線 (端がつながった線・円弧・ポリライン)"},
    ToolLabel{.mode = T::ZOOM_WINDOW, .menu = "ズーム窓 (範囲を拡大)"},
    ToolLabel{.mode = T::MEASURE_DIST, .menu = "距離計測 (2点間)"},
    ToolLabel{.mode = T::DIM_CONTINUE, .menu = "連続寸法 (直列)"},
    ToolLabel{.mode = T::BLOCK_INSERT, .button = "図形"},
};

} // namespace

// Returns a pointer into the constant table, so the caller does not own it and it stays valid
// while the program runs. Null means that the mode has no row, which is an ordinary case and not
// an error: LAYER_OFF_PICK, for example, has none.
const ToolLabel* tool_label(ToolMode mode) {
    // A linear search that stops at the first match. A second row for the same mode would never be
    // reached, so further texts for a tool belong in its existing row. The order of the rows does
    // not affect the result.
    const auto it = std::find_if(TOOL_LABELS.begin(), TOOL_LABELS.end(),
                                 [mode](const ToolLabel& label) { return label.mode == mode; });
    // The end iterator must not be dereferenced, so a missing row becomes null before the address
    // is taken.
    return it == TOOL_LABELS.end() ? nullptr : &*it;
}

// POLYLINE has a button text and shows "ポリ線"; LINE has a row but leaves this field null, so its
// display name is passed on to stand in.
QString tool_button_label(ToolMode mode) {
    return row_text(tool_label(mode), &ToolLabel::button, tool_display_name(mode));
}
// The note is fetched without a fallback, because a missing note must not turn into the name said
// twice. MIRROR adds "反転" to its name; LINE has no note.
QString tool_button_tip(ToolMode mode) {
    return with_note(tool_display_name(mode), row_text(tool_label(mode), &ToolLabel::note));
}
// The fields are independent of each other: CORNER sets both a button and a menu text, while
// POLYLINE sets a button but no menu text, so its menu entry uses the display name and not the
// short label.
QString tool_menu_label(ToolMode mode) { return row_text(tool_label(mode), &ToolLabel::menu, tool_display_name(mode)); }
// ERASE shows its longer description here, and MOVE, whose context field is null, shows its
// display name.
QString tool_context_label(ToolMode mode) {
    return row_text(tool_label(mode), &ToolLabel::context, tool_display_name(mode));
}
// No fallback is passed, since a tool's name in place of a key would read as a shortcut. LINE
// gives "L", ARC_3P nothing.
QString tool_key(ToolMode mode) { return row_text(tool_label(mode), &ToolLabel::key); }
// Here a missing text carries meaning: it says that the tool has no button in the one-row toolbar.
// A fallback to the name would hide that, so none is passed. HATCH has a text, SPLINE has a row
// without one.
QString tool_bar_text(ToolMode mode) { return row_text(tool_label(mode), &ToolLabel::bar); }
// In the table, each row that sets bar sets bar_tip as well; keep the two together when adding a
// button.
QString tool_bar_tip(ToolMode mode) { return row_text(tool_label(mode), &ToolLabel::bar_tip); }

} // namespace pelmio
