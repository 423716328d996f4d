/*
 * Answers questions about a tool mode from one constant table, so that names, marks, diagrams and
 * prompts are kept in a single row per mode. Lookups go through `tool_info`, which uses the enum
 * value as the row index; only the search by name walks the table. The few facts that are not
 * columns, such as the shared toolbar button, the least point count, the end on a document change
 * and the canvas flags, are decided by small functions that compare the mode. Nothing here holds
 * changing state, so the functions can be called in any order.
 */
#include "app/tools/tool_mode.h"

namespace pelmio {

// Row order must equal the order of the ToolMode enumerators, because `tool_info` indexes by enum
// value and does not compare the `mode` column. LINE, for example, is enumerator 22 and must stay
// at index 22; two swapped rows would compile and give both tools the other's name, marks and
// prompt. A new mode needs its enumerator, its row at the same position and a higher TOOL_COUNT.
// Too many rows fail to compile, but a missing one leaves a zeroed last row whose null name
// `tool_from_name` would then compare.
const std::array<ToolInfo, TOOL_COUNT> TOOL_TABLE = {{
    {ToolMode::SELECT, "SELECT", "選択", 0, EntryFirst::None, "overview",
     "[選択] 図形上: 左ドラッグで移動・右ドラッグで複製・右クリックで詳細 | 空白ドラッグ: 範囲選択 | Ctrl+クリック: 追加/除外 | Esc: 中止"},
    {ToolMode::STRETCH, "STRETCH", "伸縮", MARK_FIRST_GUIDE, EntryFirst::None, nullptr,
     "[伸縮] 図形クリック=選択 → 辺やグリップ(青=頂点/緑=辺)をドラッグ | 辺は反対側固定・桃色ガイド吸着 | グリップをクリック(ドラッグせず)=数値入力 | 幅×高さはプロパティ | Esc: 解除"},
    {ToolMode::ZOOM_WINDOW, "ZOOM_WINDOW", "ズーム窓", 0, EntryFirst::None, nullptr,
     "[ズーム窓] (1)範囲の角 → (2)対角 をクリックで拡大 | 戻る=直前ズーム(Shift+Home・コマンド欄 ZP) | Esc: 中止"},
    {ToolMode::SELECT_FENCE, "SELECT_FENCE", "フェンス", MARK_SELECT_WAY, EntryFirst::None, nullptr,
     "[フェンス] 点を順にクリックして線を引く → 線に掛かる図形を選びます | 確定: Enter・右クリック・最後の点をもう一度クリック | Ctrl+クリック: 選択に足す | 図面は変わりません | Esc: 中止"},
    {ToolMode::SELECT_WPOLY, "SELECT_WPOLY", "多角形の窓", MARK_SELECT_WAY, EntryFirst::None, nullptr,
     "[多角形の窓] 囲む角を順にクリック (3 点以上) → 内側にまるごと入る図形を選びます | 確定: Enter・右クリック・1 点目をもう一度クリック | Ctrl+クリック: 選択に足す | 図面は変わりません | Esc: 中止"},
    {ToolMode::SELECT_CPOLY, "SELECT_CPOLY", "多角形の交差", MARK_SELECT_WAY, EntryFirst::None, nullptr,
     "[多角形の交差] 囲む角を順にクリック (3 点以上) → 内側にある図形と、囲みの線に掛かる図形を選びます | 確定: Enter・右クリック・1 点目をもう一度クリック | Ctrl+クリック: 選択に足す | 図面は変わりません | Esc: 中止"},
    {ToolMode::SELECT_CHAIN, "SELECT_CHAIN", "連続した線", MARK_SELECT_WAY, EntryFirst::None, nullptr,
     "[連続した線] 線・円弧・ポリラインをクリック → 端がつながった図形をたどって、まとめて選びます | Ctrl+クリック: 選択に足す | 図面は変わりません | Esc: 中止"},
    {ToolMode::MEASURE_DIST, "MEASURE_DIST", "距離計測", 0, EntryFirst::None, nullptr,
     "[距離計測] (1)1点目 → (2)2点目 クリックで 距離/ΔX/ΔY/角度 を表示 (スナップ有効) | 右クリック: 近くの角を自動で読む | 連続計測可 | Esc: 終了"},
    {ToolMode::MEASURE_ID, "MEASURE_ID", "点の座標表示", 0, EntryFirst::None, nullptr,
     "[点の座標表示] 点をクリックすると座標を表示 (スナップ有効) | Esc: 終了"},
    {ToolMode::POLYGON, "POLYGON", "正多角形", MARK_DRAW, EntryFirst::None, nullptr,
     "[正多角形] (1)中心 → (2)半径点 クリック | 最初のクリックで辺数・内接/外接を指定 | 半径は数値入力可 | Esc: 1回目で入力欄を閉じ、もう1回で中止"},
    {ToolMode::ELLIPSE, "ELLIPSE", "楕円", MARK_DRAW, EntryFirst::None, nullptr,
     "[楕円] (1)中心 → (2)軸1端点 → (3)軸2半径点 | 各点は数値入力可 (軸1は 長さ<角度) | Esc: 1回目で入力欄を閉じ、もう1回で中止"},
    {ToolMode::CIRCLE_2P, "CIRCLE_2P", "円 (2 点)", MARK_DRAW, EntryFirst::None, nullptr,
     "[円 (2 点)] (1)直径の片方の端をクリック → (2)反対側の端をクリック | 2 点目は数値入力可: 直径 (例: 1000) / 直径<角度 / dx,dy | Esc: 1回目で入力欄を閉じ、もう1回で中止"},
    {ToolMode::CIRCLE_3P, "CIRCLE_3P", "円 (3 点)", MARK_DRAW, EntryFirst::None, nullptr,
     "[円 (3 点)] 円が通る点を (1) → (2) → (3) の順に 3 つクリック | 各点は数値入力可 (長さ<角度 / dx,dy) | 3 点が一直線に並ぶと円は描けません | Esc: 1回目で入力欄を閉じ、もう1回で中止"},
    {ToolMode::ARC_3P, "ARC_3P", "円弧 (3 点)", MARK_DRAW, EntryFirst::None, nullptr,
     "[円弧 (3 点)] (1)始点 → (2)通過点 → (3)終点 をクリック | 各点は数値入力可 (長さ<角度 / dx,dy) | 3 点が一直線に並ぶと円弧は描けません | Esc: 1回目で入力欄を閉じ、もう1回で中止"},
    {ToolMode::DIM_ANGULAR, "DIM_ANGULAR", "角度寸法", 0, EntryFirst::None, nullptr,
     "[角度寸法] (1)1本目の線をクリック → (2)2本目の線 → (3)寸法(円弧)の位置 | 2線のなす角を記入 | Esc: 中止"},
    {ToolMode::LEADER, "LEADER", "引出線", MARK_DRAW, EntryFirst::None, nullptr,
     "[引出線] (1)矢印の先端(指したい点) → (2)文字の位置 をクリック → テキスト入力 | Esc: 中止"},
    {ToolMode::HATCH, "HATCH", "ハッチ", MARK_DRAW, EntryFirst::None, nullptr,
     "[ハッチ] 閉じた図形(閉ポリライン/円)をクリック、または囲まれた範囲の内側をクリックで塗り | パターン・スケール・角度・透過率は設定パネルで途中でも変更可 | 連続適用可 | Esc: 終了"},
    {ToolMode::COPY_BASE, "COPY_BASE", "基点コピー", MARK_NEEDS_SELECTION, EntryFirst::None, nullptr,
     "[基点コピー] 先に選択 → 基点(掴む位置)をクリック | その後[基点貼り付け](コマンド欄 PB)で好きな位置に配置"},
    {ToolMode::PASTE_BASE, "PASTE_BASE", "基点貼り付け", MARK_DRAW, EntryFirst::None, nullptr,
     "[基点貼り付け] 挿入点をクリック → 基点を合わせて配置 (連続クリックでスタンプ配置) | Esc: 終了"},
    {ToolMode::SPLINE, "SPLINE", "スプライン", MARK_DRAW, EntryFirst::None, nullptr,
     "[スプライン] 通過点を順にクリック (3点以上) → Enter・Esc・何も無い所で右クリックで確定 | Esc はここまでの点で確定して終了 (点が足りなければ中止)"},
    {ToolMode::REVCLOUD, "REVCLOUD", "雲マーク", MARK_DRAW, EntryFirst::None, nullptr,
     "[雲マーク] (1)範囲の角 → (2)対角 をクリックで雲形マーク (指摘・訂正範囲の明示に) | Esc: 終了"},
    {ToolMode::POINT_DRAW, "POINT_DRAW", "点", MARK_DRAW, EntryFirst::None, nullptr,
     "[点] クリックした位置に点(×印)を配置 | スナップ有効 | Esc: 終了"},
    {ToolMode::LINE, "LINE", "直線", MARK_DRAW | MARK_FIRST_GUIDE, EntryFirst::None, "line",
     "[直線] (1)始点クリック → (2)終点クリック | 2点目は数値入力可: 長さ / 長さ<角度 / dx,dy | Esc: 1回目で入力欄を閉じ、もう1回で中止"},
    {ToolMode::POLYLINE, "POLYLINE", "ポリライン", MARK_DRAW | MARK_FIRST_GUIDE, EntryFirst::None, "polyline",
     "[ポリ線 (ポリライン)] 手順: 頂点を順にクリック → Enter・Esc・何も無い所で右クリックで確定 | 各点は数値入力可(長さ/長さ<角度/dx,dy) | Esc はここまでの点で確定して終了 (点が足りなければ中止)"},
    {ToolMode::CIRCLE, "CIRCLE", "円", MARK_DRAW | MARK_FIRST_GUIDE, EntryFirst::None, "circle",
     "[円] (1)中心クリック → (2)円周点クリック | 半径は数値入力可(例: 500) | Esc: 1回目で入力欄を閉じ、もう1回で中止"},
    {ToolMode::ARC, "ARC", "円弧", MARK_DRAW | MARK_FIRST_GUIDE, EntryFirst::None, "arc",
     "[円弧] (1)中心 → (2)始点 → (3)終点 の3点クリック | 数値入力可 | Esc: 1回目で入力欄を閉じ、もう1回で中止"},
    {ToolMode::RECTANGLE, "RECTANGLE", "矩形", MARK_DRAW | MARK_FIRST_GUIDE, EntryFirst::None, "rect",
     "[矩形] (1)角点クリック → (2)対角点クリック | 幅×高さを数値入力可(例: 1000,2000) | Esc: 1回目で入力欄を閉じ、もう1回で中止"},
    {ToolMode::MOVE, "MOVE", "移動", MARK_NEEDS_SELECTION | MARK_FIRST_GUIDE, EntryFirst::None, "move",
     "[移動] 選択物をそのままドラッグ&ドロップ (角を掴めばコーナー基点・角に着地でスナップ・近くの線に桃色ガイドで吸着) | 基点を置く前に別の図形を押せばそちらに切り替え | 2点指定は (1)基点→(2)移動先 | F8: 直交 (水平/垂直)・Shift: 押している間だけ | Esc: 解除"},
    {ToolMode::COPY, "COPY", "複写", MARK_NEEDS_SELECTION | MARK_FIRST_GUIDE, EntryFirst::None, "move",
     "[複写] 手順: 先に選択 → 複写ボタン → (1)基点クリック → (2)複写先クリック (続けて何個でも) | カーソル横に距離・角度 | F8: 直交 (水平/垂直)・Shift: 押している間だけ | Esc: 終了"},
    {ToolMode::ROTATE, "ROTATE", "基点回転", MARK_NEEDS_SELECTION | MARK_FIRST_GUIDE, EntryFirst::None, nullptr,
     "[基点回転] 手順: 先に選択モードで図形を選択 → 基点回転ボタン → (1)基点クリック → 角度入力ダイアログ | 中心でそのまま回すなら「回転」ボタン"},
    {ToolMode::MIRROR, "MIRROR", "鏡像", MARK_NEEDS_SELECTION | MARK_FIRST_GUIDE, EntryFirst::None, nullptr,
     "[反転 (鏡像)] 図形を選ぶ → 設定パネルの [左右に反転] [上下に反転] でその場で反転 | 軸を決めるなら (1)鏡 (軸) の 1 点目 → (2) 2 点目 (左右に反転 = 上下に 2 点) | F8・Shift で軸をまっすぐに | 現在: {mode} | Esc: 終了"},
    {ToolMode::SCALE, "SCALE", "尺度変更", MARK_NEEDS_SELECTION | MARK_FIRST_GUIDE, EntryFirst::None, nullptr,
     "[尺度] エンティティ自体のサイズ変更 | 手順: 先に選択 → 尺度ボタン → 基点クリック → 倍率入力 | 図面縮尺は「表示→図面縮尺設定」"},
    {ToolMode::OFFSET, "OFFSET", "オフセット", MARK_NEEDS_SELECTION | MARK_FIRST_GUIDE, EntryFirst::None, nullptr,
     "[オフセット] 手順: 先に選択 → オフセットボタン → 距離入力 → 方向クリック (未選択なら図形クリック→距離入力→方向) | 右クリックで選ぶ=前回の距離のまま | 両側=距離入力でON | 直線=平行・円/弧=同心・ポリライン=辺ごと"},
    {ToolMode::DIM_LINEAR, "DIM_LINEAR", "水平/垂直寸法", MARK_FIRST_GUIDE, EntryFirst::None, nullptr,
     "[水平垂直寸法] 手順: (1)第1点 → (2)第2点 → (3)寸法線位置 の3点クリック | 右クリック: 近くの角を自動で読む | 2点間の水平/垂直距離を表示"},
    {ToolMode::DIM_ALIGNED, "DIM_ALIGNED", "平行寸法", MARK_FIRST_GUIDE, EntryFirst::None, nullptr,
     "[平行寸法] 手順: (1)第1点 → (2)第2点 → (3)寸法線位置 の3点クリック | 右クリック: 近くの角を自動で読む | 2点間の直線距離を表示"},
    {ToolMode::DIM_RADIUS, "DIM_RADIUS", "半径寸法", MARK_NEEDS_SELECTION | MARK_FIRST_GUIDE, EntryFirst::None, nullptr,
     "[半径寸法] 手順: まず円/弧を選択モードで選択 → 「半径」ボタン → 寸法線位置クリック"},
    {ToolMode::DIM_DIAMETER, "DIM_DIAMETER", "直径寸法", MARK_NEEDS_SELECTION | MARK_FIRST_GUIDE, EntryFirst::None, nullptr,
     "[直径寸法] 手順: まず円/弧を選択モードで選択 → 「直径」ボタン → 寸法線位置クリック"},
    {ToolMode::REVIEW_PICK, "REVIEW_PICK", "1次確認・点指定", 0, EntryFirst::None, nullptr,
     "[1次確認・点指定] 図面上の点をクリック (2点で寸法を指定) | Esc: 中止"},
    {ToolMode::TRIM, "TRIM", "線伸縮", 0, EntryFirst::None, nullptr,
     "[線伸縮] 手順: (1)伸縮させたい線をクリック(クリックした側の端が動く・反対側は固定) → (2)伸縮先をクリック(線・図形・空白点) | 交点/その位置まで自動伸縮"},
    {ToolMode::ERASE, "ERASE", "削除モード", 0, EntryFirst::None, nullptr,
     "[削除モード] 図形をクリック / 右クリック → その場で削除 (続けて次を消せる) | Ctrl+Z: 戻す | Esc: 終了"},
    {ToolMode::LAYER_OFF_PICK, "LAYER_OFF_PICK", "レイヤを非表示", 0, EntryFirst::LayerCheck, nullptr,
     "[レイヤを非表示] 図形をクリック → その図形のレイヤを非表示 (続けて何度でも) | 図面は変わりません | 戻す: 表示 → レイヤの操作 → レイヤの表示を元に戻す (コマンド欄 LAYERP) | Esc: 終了"},
    {ToolMode::LAYER_CURRENT_PICK, "LAYER_CURRENT_PICK", "レイヤを作図先に", 0, EntryFirst::LayerCheck, nullptr,
     "[レイヤを作図先に] 図形をクリック → その図形のレイヤが作図先になります (これから描く図形が入るレイヤ) | 図面は変わりません | Esc: 中止"},
    {ToolMode::CORNER, "CORNER", "コーナー接続", MARK_FIRST_GUIDE, EntryFirst::None, "corner",
     "[コーナー] 1本目の残す側 → 2本目の残す側をクリック | 交点で接続 | Esc: 終了"},
    {ToolMode::CHAMFER, "CHAMFER", "面取り", 0, EntryFirst::None, nullptr,
     "[面取り] 手順: (1)1本目の線 → (2)2本目の線 → 距離入力 | 2線の角を面取り"},
    {ToolMode::CENTER_POINT, "CENTER_POINT", "中心点", MARK_DRAW | MARK_FIRST_GUIDE, EntryFirst::None, nullptr,
     "[中心点] 図形をクリック → その中心に点 (円/弧/楕円=中心・線=中点・矩形=重心) / 空白を 2 回 → 2 点の中点 | Esc: 終了"},
    {ToolMode::PLINE_ADD_VERTEX, "PLINE_ADD_VERTEX", "頂点を追加", MARK_FIRST_GUIDE, EntryFirst::None, nullptr,
     "[頂点を追加] (1)ポリラインの辺をクリック → (2)頂点を置く位置をクリック (スナップ有効) | 同じ所をもう一度・Enter = 辺の上 (形は変わらない) | 辺からドラッグして離しても置けます | Esc: 終了"},
    {ToolMode::PLINE_DEL_VERTEX, "PLINE_DEL_VERTEX", "頂点を削除", MARK_FIRST_GUIDE, EntryFirst::None, nullptr,
     "[頂点を削除] ポリラインの消したい頂点をクリック (続けて何個でも) | 両隣の辺は 1 本になります | 頂点が 2 つのポリラインは消せません | Ctrl+Z: 戻す | Esc: 終了"},
    {ToolMode::FILLET, "FILLET", "角丸", 0, EntryFirst::None, nullptr,
     "[角丸] 手順: (1)1本目の線 → (2)2本目の線 → 半径入力 | 2線の角を円弧で接続"},
    {ToolMode::ARRAY_POLAR, "ARRAY_POLAR", "極座標配列", MARK_NEEDS_SELECTION, EntryFirst::None, nullptr,
     "[極座標配列] 先に選択 → 中心点をクリック → 個数・角度を入力"},
    {ToolMode::LENGTHEN, "LENGTHEN", "長さ変更", 0, EntryFirst::None, nullptr,
     "[長さ変更] 設定の画面で方法と値を決める → 線・円弧の、変えたい側の端の近くをクリック (続けて何本でも) | 右クリック・Esc: 終了"},
    {ToolMode::ALIGN, "ALIGN", "位置合わせ", 0, EntryFirst::None, nullptr,
     "[位置合わせ] 先に選択 → 元の点 1 → 先の点 1 → 元の点 2 → 先の点 2 の順にクリック (移動と回転を 1 回で) | 右クリックで端点・頂点へ吸着 | Esc: 中止"},
    {ToolMode::DIM_CONTINUE, "DIM_CONTINUE", "連続寸法", 0, EntryFirst::None, nullptr,
     "[連続寸法] (1)元になる寸法をクリック (続けたい側の端の近く) → (2)次の点を順にクリック | 右クリック: 近くの角を自動で読む | Esc・何も無い所で右クリック: 終了"},
    {ToolMode::DIM_BASELINE, "DIM_BASELINE", "並列寸法", 0, EntryFirst::None, nullptr,
     "[並列寸法] (1)元になる寸法をクリック (測り始めにしたい側の端の近く) → (2)次の点を順にクリック (1 段ずつ外へ) | 右クリック: 近くの角を自動で読む | Esc・何も無い所で右クリック: 終了"},
    {ToolMode::DIM_ORDINATE, "DIM_ORDINATE", "座標寸法", MARK_FIRST_GUIDE, EntryFirst::None, nullptr,
     "[座標寸法] 基準点: 図面の原点 (0, 0) | (1)測る点をクリック → (2)引出しの先をクリック (横に引く = Y の距離・縦に引く = X の距離) | 続けて次の点 | Enter: 基準点を選び直す | Esc: 終了"},
    {ToolMode::DIM_ARCLEN, "DIM_ARCLEN", "弧長寸法", MARK_FIRST_GUIDE, EntryFirst::None, nullptr,
     "[弧長寸法] (1)円弧 (ポリラインの円弧の辺も可) をクリック → (2)寸法線の位置をクリック | 続けて次の円弧 | Esc: 終了"},
    // The prompt with the present settings comes from the tool as it is entered.
    {ToolMode::DOUBLE_LINE, "DOUBLE_LINE", "2線・マルチライン", MARK_DRAW, EntryFirst::None, nullptr,
     "[マルチ線] 点を順にクリック → Enter・Esc・何も無い所で右クリックで確定 | Esc: 終了"},
    {ToolMode::CENTERLINE, "CENTERLINE", "中心線", MARK_DRAW | MARK_FIRST_GUIDE, EntryFirst::None, nullptr,
     "[中心線] 円・円弧・楕円・矩形をクリック → 十字の中心線 / 線を 2 本クリック → 中間線 | Esc: 終了"},
    {ToolMode::PARAMETRIC, "PARAMETRIC", "パラメトリック変形", MARK_FIRST_GUIDE, EntryFirst::None, nullptr,
     "[パラメ 1/4] 範囲の角をクリック → 対角 → 基点 → 移動先 (または dx,dy 入力) | 範囲内の端点だけ動く・寸法は自動追従 | Esc: 1回目で入力欄を閉じ、もう1回で中止"},
    {ToolMode::MEASURE_AREA, "MEASURE_AREA", "面積の計測", 0, EntryFirst::None, nullptr,
     "[面積の計測] 閉じた図形をクリック → その面積と周長 / 角を順にクリックして囲む → Enter か 何も無い所で右クリック か 1 点目をもう一度クリックで閉じる | 右クリック: 近くの角を読む | 図面は変わりません | Esc: 終了"},
    {ToolMode::MEASURE_ANGLE, "MEASURE_ANGLE", "角度の計測", 0, EntryFirst::None, nullptr,
     "[角度の計測] 線を 2 本クリック → なす角 / 何も無い所か右クリックで 頂点 → 1 点目 → 2 点目 の 3 点 | 図面は変わりません | Esc: 終了"},
    {ToolMode::BREAK_SEG, "BREAK_SEG", "節間消し", 0, EntryFirst::None, nullptr,
     "[節間消し] 線の消したい部分をクリック / 右クリック → 両隣の交点の間が消えます | 交点が片側だけ = 端まで | Ctrl+Z: 戻す | Esc: 終了"},
    {ToolMode::BREAK_2P, "BREAK_2P", "部分消し", 0, EntryFirst::None, nullptr,
     "[部分消し] (1)線 → (2)消し始めの点 → (3)消し終わりの点 (2 点はスナップ有効) | 同じ点を 2 回 = 切るだけ | 円は 1 点目から反時計回りの側が消えます | Esc: 終了"},
    {ToolMode::ENVELOPE, "ENVELOPE", "包絡処理", 0, EntryFirst::None, nullptr,
     "[包絡] (1)範囲の角 → (2)対角 をクリックで、囲んだ壁の線を整理 (T字・十字は開口、L字は角でつなぐ・重なりはまとめる) | 同じレイヤ・色・線種の線どうし | Ctrl+Z: 戻す | Esc: 終了"},
    {ToolMode::PRINT_FRAME_PICK, "PRINT_FRAME_PICK", "印刷枠の位置", 0, EntryFirst::None, nullptr,
     "[印刷枠] 枠を置く位置をクリック (基準点は印刷ダイアログで選ぶ) | Esc: 中止"},
    {ToolMode::MATCH_PROP, "MATCH_PROP", "プロパティコピー", 0, EntryFirst::None, nullptr,
     "[プロパティコピー] (1)元の図形をクリック → (2)写す先の図形をクリック (続けて何個でも・ドラッグで範囲) | 写す項目は設定パネルで選ぶ | Esc: 終了"},
    {ToolMode::TEXT, "TEXT", "テキスト", MARK_DRAW, EntryFirst::None, nullptr, "テキスト配置点をクリック"},
    {ToolMode::MTEXT, "MTEXT", "マルチテキスト", MARK_DRAW, EntryFirst::None, nullptr, "複数行の文字を置く位置をクリック"},
    {ToolMode::BLOCK_INSERT, "BLOCK_INSERT", "図形・ブロックの配置", MARK_DRAW | MARK_FIRST_GUIDE, EntryFirst::None, nullptr,
     "[図形・ブロックの配置] クリックで配置 (続けて何個でも) | Esc: 終了"},
    {ToolMode::IMAGE_PLACE, "IMAGE_PLACE", "画像の貼り付け", MARK_DRAW, EntryFirst::None, nullptr,
     "[画像の貼り付け] (1)置く位置 (画像の左下) をクリック → (2)もう 1 点をクリックして幅を決める (縦横の比は保つ) | 幅は数値入力可 (mm) | スナップ有効 | Esc: 1回目で入力欄を閉じ、もう1回で中止"},
}};

// Constant-time lookup without a bounds check: a value cast from an integer outside 0 to
// TOOL_COUNT - 1 would read past the table. The reference points into the constant table, so
// callers may keep it.
const ToolInfo& tool_info(ToolMode mode) { return TOOL_TABLE[static_cast<std::size_t>(mode)]; }

// Latin-1 is enough because the `name` column is plain ASCII. This is the text `tool_from_name`
// accepts, so the two convert back and forth.
QString tool_name(ToolMode mode) { return QString::fromLatin1(tool_info(mode).name); }

// The display column holds Japanese text, which has to be decoded as UTF-8; the Latin-1 conversion
// used for `name` would turn each byte into a character of its own.
QString tool_display_name(ToolMode mode) { return QString::fromUtf8(tool_info(mode).display); }

// Linear search for an exact, case-sensitive match on the `name` column: "ERASE" finds
// ToolMode::ERASE, while "erase" or the display name finds nothing. The result comes from the
// row's `mode` column, not from its position.
std::optional<ToolMode> tool_from_name(std::string_view name) {
    for (const ToolInfo& info : TOOL_TABLE)
        if (name == info.name) return info.mode;
    // An unknown or empty name gives no value rather than falling back to SELECT, so the caller
    // has to handle it.
    return std::nullopt;
}

// The mark tests mask one bit and let a non-zero result become true. LINE carries MARK_DRAW |
// MARK_FIRST_GUIDE = 1 | 8 = 9, so 9 & 1 is true here and 9 & 2 is false in `needs_selection`. The
// dimension tools do not carry MARK_DRAW, so this is false for them although they put dimensions
// on the drawing.
bool is_new_draw_tool(ToolMode mode) { return tool_info(mode).marks & MARK_DRAW; }
// Tells only that the tool is meant for an existing selection; whether one exists is for the
// caller to check. OFFSET has the mark even though its prompt also describes picking a figure
// after entry.
bool needs_selection(ToolMode mode) { return tool_info(mode).marks & MARK_NEEDS_SELECTION; }
// Wider than `select_shape`: SELECT_CHAIN has this mark too, but gathers no points and so has no
// shape there.
bool is_select_way(ToolMode mode) { return tool_info(mode).marks & MARK_SELECT_WAY; }
// Reads the mark alone; the guide text itself is kept elsewhere, so setting the bit on a row does
// not supply one.
bool has_first_time_guide(ToolMode mode) { return tool_info(mode).marks & MARK_FIRST_GUIDE; }

// Maps the construction variants of circle and arc to the basic tool, so that one button can stand
// for the whole family. A new variant without a button of its own needs a case here, or it is
// taken to have one.
ToolMode button_tool(ToolMode mode) {
    switch (mode) {
    case ToolMode::CIRCLE_2P:
    case ToolMode::CIRCLE_3P: return ToolMode::CIRCLE;
    case ToolMode::ARC_3P: return ToolMode::ARC;
    default: return mode;
    }
}

// Several modes may share a key: MOVE and COPY both give "move".
QString tool_diagram(ToolMode mode) {
    const char* key = tool_info(mode).diagram;
    // A null column means no diagram and becomes an empty string, so callers test for emptiness
    // and never meet a null pointer.
    return key ? QString::fromLatin1(key) : QString();
}

// Has a value just for the modes that collect a series of points, so it also serves as the test
// for them. The label repeats the `display` column of the same row; a renamed tool has to be
// changed in both places.
std::optional<SelectShape> select_shape(ToolMode mode) {
    switch (mode) {
    // A fence is an open line, so two points already make one segment to cross.
    case ToolMode::SELECT_FENCE: return SelectShape{"フェンス", 2};
    // A polygon needs three corners to enclose an area; the same holds for the crossing polygon
    // below.
    case ToolMode::SELECT_WPOLY: return SelectShape{"多角形の窓", 3};
    case ToolMode::SELECT_CPOLY: return SelectShape{"多角形の交差", 3};
    // SELECT_CHAIN ends here along with the tools that do not select, since one click is all it
    // takes.
    default: return std::nullopt;
    }
}

// Lists the modes that must not be carried over to another document. A mode that is absent counts
// as one to be entered again, so a new tool tied to the document it was started in has to be added
// here.
bool ended_by_document_change(ToolMode mode) {
    return mode == ToolMode::OFFSET || mode == ToolMode::REVIEW_PICK || mode == ToolMode::PRINT_FRAME_PICK ||
           mode == ToolMode::BLOCK_INSERT;
}

// Returns a fresh copy of the row's prompt, so filling in values leaves the table untouched.
// SELECT_FIRST_SUFFIX is not added here, because this function does not know whether anything is
// selected.
QString tool_prompt(ToolMode mode, const PromptValues& values) {
    QString text = QString::fromUtf8(tool_info(mode).prompt);
    // Only MIRROR's row has the {mode} placeholder, and the token must be spelled the same in both
    // places or the braces would be shown to the user. With `mirror_keep_source` true the text
    // names the mirrored copy that keeps the source; with false, the default, it names the
    // mirrored move.
    if (mode == ToolMode::MIRROR)
        text.replace(QStringLiteral("{mode}"), values.mirror_keep_source ? QStringLiteral("反転コピー・元を残す")
                                                                         : QStringLiteral("反転移動"));
    return text;
}

// Builds the complete set of flags from the mode, with nothing carried over from the tool before.
// MOVE with a selection, for instance, gives `drag_move_active` true, a boost of 2.0 and every
// other flag false. The selection matters only for MOVE, so in that mode the flags have to be
// computed again when the selection appears or goes.
CanvasFlags canvas_flags_for(ToolMode mode, bool has_selection) {
    using T = ToolMode;
    CanvasFlags flags;
    // Dragging needs something to drag: MOVE entered without a selection leaves this off.
    flags.drag_move_active = mode == T::MOVE && has_selection;
    // The conditional applies to the whole `||` expression: SELECT and ERASE get 1.0, every other
    // mode 2.0. The 2.0 repeats the default in CanvasFlags, so a change there alone has no effect
    // here.
    flags.right_endpoint_boost = mode == T::SELECT || mode == T::ERASE ? 1.0 : 2.0;
    flags.stretch_edge_grab = mode == T::STRETCH;
    // Covers more than ERASE: the two break tools and the two polyline vertex tools use the same
    // canvas mode, although they work on part of a figure rather than deleting it whole. The boost
    // above does not follow this group; BREAK_SEG, for example, has this flag and still gets 2.0.
    flags.erase_pick_mode = mode == T::ERASE || mode == T::BREAK_SEG || mode == T::BREAK_2P ||
                            mode == T::PLINE_ADD_VERTEX || mode == T::PLINE_DEL_VERTEX;
    // Tied to SELECT, whereas `stretch_edge_grab` belongs to STRETCH, so the two flags are never
    // on together.
    flags.dblclick_stretch_enabled = mode == T::SELECT;
    // MATCH_PROP shares the range drag with SELECT because its targets can also be picked by
    // dragging, as its prompt says.
    flags.drag_select_active = mode == T::SELECT || mode == T::MATCH_PROP;
    return flags;
}

} // namespace pelmio
