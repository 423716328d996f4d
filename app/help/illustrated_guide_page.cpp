// The words of the illustrated guide: the beginner's manual in chapters, with
// the places of its pictures marked as {diag:name}.
#include <QRegularExpression>

#include "app/help/guide_pages.h"
#include "app/help/shortcuts.h"

namespace pelmio {

namespace {

// This block is joined on after the marks have been replaced, so a mark written here would reach
// the reader as typed.
const char* const TITLE_BLOCK = R"html(
<p style="font-size:15pt; font-weight:bold; color:#5b9bf8;">Pelmio 使い方ガイド</p>
<p style="color:#9a9da5;">CADがはじめての方向けに、基本操作から便利機能までを図で説明します。
まず「⓪ はじめての 10 分」を上から順に試してください。慣れてきたら、使いたい機能の章だけ読めば足ります。
メニューの場所・コマンド・キーの一覧は「ヘルプ → 📖 使い方ガイド (テキスト)」にまとめてあります。</p>
)html";

// The text carries three kinds of mark: {pending:operation} beside a feature, {diag:name} on a
// line of its own, and one {shortcuts} where the table goes. It stands outside any paragraph
// because a whole table takes its place. Chapter headings must open with a bare <h3>, since an
// attribute or space in the tag would keep the heading style from being applied. The text is
// markup already, so a literal less-than sign has to be written as an entity, as in the length and
// angle example of chapter ③.
const char* const CHAPTERS = R"html(
<h3>⓪ はじめての 10 分（CAD が初めての方へ）</h3>
<p>小さな部屋を 1 つ描いて印刷するまでを 8 つの手順で体験します。CAD の座標は<b>実物のミリメートル</b>です。
4 m の壁は 4000 と入力します。紙の大きさに合わせるのは印刷のときの縮尺の仕事です。</p>
{diag:mouse}
<ol>
<li><b>新しい図面</b>: <code>Ctrl+N</code> で白紙のタブが開きます。</li>
<li><b>縮尺を決める</b>: 下のステータスバーの縮尺ボタンで 1/50 や 1/100 を選びます。文字や寸法の大きさがこの縮尺に合わせて決まります。</li>
<li><b>部屋の外形を描く</b>: 矩形ツール (<code>REC</code>) で 1 点目をクリックし、幅と高さを <code>4000,3000</code> のように打って Enter。
線ツール (<code>L</code>) なら、向きをマウスで示して長さだけを打てば、その向きにその長さの線が引けます。
<code>F8</code> の直交をオンにすると水平・垂直にだけ描けます。</li>
<li><b>角を正確に指す</b>: 作図中の右クリックはいちばん近い端点・頂点を読み取ります。オブジェクトスナップ (<code>F3</code>) がオンなら、
カーソルを角に近づけるだけで印が出てそこに吸い付きます。</li>
<li><b>寸法を入れる</b>: 寸法ツールで 1 点目、2 点目、寸法線の位置の 3 回クリックです。</li>
<li><b>保存</b>: <code>Ctrl+S</code>。上書きするたびに前の内容が「ファイル名.bak」として残り、作業中は自動保存も別の場所に取られます。</li>
</ol>
{diag:firstroom}
{diag:rightclick}
<p><b>困ったときは</b></p>
<ul>
<li><code>Esc</code>: いまの操作をやめて選択に戻る（迷ったらまず Esc）</li>
<li><code>Ctrl+Z</code>: 直前の操作を取り消す（何度でも）</li>
<li><code>Home</code>: 図面全体が見えるように表示を戻す</li>
<li><code>F1</code>: このガイドを開く</li>
<li>画面下のステータスバー: いまのツールが次に何を待っているかが出ています</li>
</ul>
<p><b>よく出る言葉</b></p>
<ul>
<li><b>レイヤ</b>: 透明なシートの重なり。壁・寸法・文字などを分けて、表示や色をまとめて変えられます。</li>
<li><b>スナップ</b>: 端点・中点・交点などへカーソルを吸い付ける仕組み。</li>
<li><b>縮尺</b>: 実物を紙に縮める割合。1/100 なら実物 1000 mm が紙で 10 mm です。</li>
<li><b>紙のミリと実寸</b>: 文字の高さや記号の大きさは紙の上のミリで考え、縮尺の分母を掛けて実寸にします。</li>
<li><b>ブロック・記号ライブラリ</b>: 何度も使う形を 1 つの部品にしたもの。記号ライブラリ{pending:toggle_symbol_panel}から選んで置けます。</li>
</ul>

<h3>① 画面の見かた・基本操作</h3>
<p>マウスホイールでカーソルの位置を中心に拡大・縮小、中ボタンのドラッグで画面を動かします。<code>Home</code> で全体表示です。
よく見る範囲には名前を付けて残せます（コマンド <code>VIEW</code>）。</p>
<p>選択ツールでは、図形を左ドラッグすると移動、右ドラッグすると複写、何もない所からドラッグすると範囲選択、
図形を右クリックすると詳細が開きます。<code>Esc</code> で取り消します。作図中の右クリックはいちばん近い角を読み取ります。
取り消しは <code>Ctrl+Z</code>、やり直しは <code>Ctrl+Y</code> です。</p>

<h3>② 図形を描く（作図ツール）</h3>
<p>線 (<code>L</code>) はクリックを続けるとつながった線になります。</p>
{diag:line}
<p>円 (<code>C</code>) は中心と半径、円弧は 3 点で描きます。2 点・3 点を通る円や円弧は <code>C2P</code>、<code>C3P</code>、<code>A3P</code> です。</p>
{diag:circle}
{diag:arc}
<p>矩形 (<code>REC</code>) は 2 つの角か、1 つの角と幅・高さの入力で描きます。ポリライン (<code>PL</code>) は Enter か右クリックで確定します。</p>
{diag:rect}
{diag:polyline}
<p>二重線・多重線{pending:double_line}は 2 本から 16 本までの平行線を描きます。</p>
{diag:multiline}
<p>線種 (<code>LT</code>) では破線・一点鎖線などとパターンの縮尺を選び、選択中の図形か、これから描く図形に当てます。
「ByLayer」はレイヤの線種に従います。</p>
{diag:linetype}
<p>寸法は寸法設定で文字の高さや矢印を決めます。
中心点 (<code>CEN</code>) とハッチング (<code>HA</code>) を使えます。</p>

<h3>③ 正確に描く（精密入力）</h3>
<p>オブジェクトスナップ (<code>F3</code>) は端点・中点・交点・中心などに吸い付きます。種類はステータスバーの「スナップ」を右クリックして選びます。</p>
{diag:snap}
<p>直交 (<code>F8</code>) は水平・垂直だけ、極トラッキング (<code>F10</code>) は決まった角度（既定は 15° ごと）に線を合わせます。</p>
{diag:polar}
<p>オブジェクトスナップトラッキング (<code>F11</code>) は、スナップした点から伸びる水平・垂直の補助線に沿って点を取ります。
グリッドスナップ (<code>F9</code>) はグリッドの交点に吸い付きます。グリッドの間隔は表示に合わせるか、ミリで決められます。</p>
{diag:otrack}
<p>作図中に数字を打つとカーソルの横に入力欄が出ます。長さだけ（カーソルの向きにその長さ）、<code>長さ&lt;角度</code>、
<code>dx,dy</code> の相対座標が使えます。先頭に <code>@</code> を付けても相対座標です。</p>
{diag:dyninput}

<h3>④ 図形を編集する</h3>
<p>編集は「先に選んでから、ツールを選ぶ」が基本です。移動・複写ではカーソルの横に距離と角度が出るので、そのまま打ち込めます。
選んだ図形の青い四角（グリップ）をドラッグすると伸縮モードで端や頂点を動かせます。</p>
{diag:move}
{diag:grip}
<p>長さ変更 (<code>LEN</code>)、位置合わせ (<code>AL</code>)、消去モード (<code>EM</code>)、ポリライン編集 (<code>PE</code>)、
等分割 (<code>DIV</code>)、重複の整理 (<code>OVERKILL</code>) があります。</p>
<p>鏡像、似た図形の選択 (<code>SS</code>)、クイック選択 (<code>QS</code>)、選択の反転 (<code>INVERT</code>)、
選び方のフェンス (<code>FENCE</code>)・窓ポリゴン (<code>WP</code>)・交差ポリゴン (<code>CPOLY</code>)・連続 (<code>CHAIN</code>) が使えます。
図形が重なっている所では同じ位置を続けてクリックすると候補が順に切り替わります。
表示順 (<code>DRAWORDER</code>、<code>DR</code>、<code>FRONT</code>、<code>BACK</code>)、
グループ (<code>GROUP</code>、<code>UNGROUP</code>、<code>Ctrl+Shift+A</code> でグループごとに選ぶ) もあります。</p>
<p>最後に角の処理です。コーナー (<code>COR</code>) は 2 本の線を角まで伸ばすか切ってつなぎ、面取りとフィレットは角を斜めや丸に落とします。</p>
{diag:corner}

<h3>見づらい図面を整える・変更箇所を確認する</h3>
<p>キャンバス配色は画面の見え方だけを変える補正です。保存される色・印刷の色は変わりません。</p>
{diag:canvas_colors}
<p><b>文字サイズ・書体・コピー</b>: 文字の高さは図面の単位で決まります。1/100 で印刷する図面なら 250 の文字は紙で 2.5 mm です。
書体は文字スタイルで変え、文字もほかの図形と同じように複写できます。</p>
{diag:text_size}
{diag:object_drag}
<p>ハッチングの透過度を上げると、下の線が透けて見えます。</p>
{diag:transparency}
<p>図面比較{pending:compare_drawings}では、新しい図面で増えた所が青、消えた所が赤、属性だけ変わった所がオレンジで出ます。
記号ライブラリ{pending:toggle_symbol_panel}の記号は置く前に回転させてから配置できます。</p>
{diag:compare}

<h3>⑤ 複数の図面をタブで開く</h3>
<p>新規と開くは新しいタブになります。テンプレート (<code>TEMPLATE</code>) から始めることもできます。
タブごとに取り消しの履歴・選択・表示範囲を持ち、タブを切り替えると途中まで入力したツールの点は捨てられます。
定義のないブロック参照は読み飛ばします。最近使ったファイルから開き直せます。
DWG は外部の変換器を通して読み書きし、JWW は実寸の図面に変換して開きます。</p>
{diag:mdi}

<h3>⑥ モデル空間と紙空間（レイアウト）・印刷</h3>
<p>図面の下のタブでモデルとレイアウトを切り替えます。印刷と PDF 出力は印刷枠の内側だけを出します。
印刷枠は図面の上に置き、縮尺を決めます。線の太さは図形の線の太さで印刷でき、色番号ごとのペン表も使えます。
画像出力{pending:export_image}は範囲を PNG か JPEG の画像にします。</p>
{diag:paperspace}

<h3>⑦ レイヤ・色・PDF変換</h3>
<p>レイヤパネルで表示・ロック・色を切り替えます。ロックしたレイヤの図形は変更できません。名前の絞り込み欄で長い一覧から探せます。
新しく描く図形は現在レイヤに入ります。図形からレイヤを操作する <code>LAYISO</code>、<code>LAYOFF</code>、<code>LAYON</code>、<code>LAYMCUR</code> と
元に戻す <code>LAYUNISO</code> があります。図形を一時的に隠すのは <code>HIDEOBJECTS</code>、<code>ISOLATEOBJECTS</code>、<code>UNISOLATEOBJECTS</code>、
レイヤの状態を名前を付けて残すのは <code>LAYERSTATE</code>、使っていない定義の削除は <code>PU</code> です。</p>
<p>色と透過度は <code>Ctrl+T</code>、まとめて色を変えるのはバッチ色変換です。
PDF から DXF への変換は左上の緑のパネルの「PDF→DXF」から始めます。スキャンした PDF はラスタ図面モード{pending:open_raster_review}で、
図枠から読み取った縮尺で線にします。古いスキャン図面をきれいにする PDF 修正{pending:clean_pdf_dialog}もあります。</p>

<h3>⑧ 図面注記を翻訳する（英語 / ベトナム語）{pending:translate_annotations}</h3>
<p><span style="font-weight:bold; color:#5bc8ff;">🌐 翻訳</span> ボタンから図面の文字を英語かベトナム語に訳します。
訳文は元の文字の直下に <code>TRANSLATED</code> レイヤとして置かれ、元の文字は変わりません。まず辞書で訳し、
辞書にない文章は手元で動いている Ollama に任せます。接続はヘルプメニューから確認できます。
訳した文字には機械翻訳であることを示す印が付きます。</p>

<h3>⑨ 見やすさの調整</h3>
<p>キャンバスの配色は 6 通りから選べます。<code>Ctrl+Shift+T</code> でダークとライトのテーマを切り替えます。
ツールバーは「グループごとに整理」と「名前を表示」が最初からオンです。ツールバーの大きさは自動なら窓に合わせて
160 % まで大きくなり、「小」「中」「大」「特大」に固定することもできます。</p>

<h3>⑩ 主なショートカット</h3>
{shortcuts}
<p style="color:#9a9da5;">コマンドは画面下のコマンド欄に打ち込んで Enter で実行します。
図面の上で直接打つと 1 文字ずつ別のショートカットとして働きます。
すべてのショートカットは「ヘルプ → ⌨️ キーボードショートカット一覧」にあります。</p>
)html";

// Returns just the opening tag, which takes the place of the bare one; the closing tag already in
// the chapter text still ends the heading. Only the colour of the line under the heading follows
// the theme, while the blue of the words is the same in both.
QString chapter_heading_style(const QString& rule) {
    return QStringLiteral("<h3 style=\"color:#5b9bf8; border-bottom:1px solid %1; padding-bottom:3px; margin-top:16px;\">")
        .arg(rule);
}

// Rows appear in the order given, and no rows give an empty table rather than no table. The colour
// goes into the style attribute unescaped, so it must be a plain colour value such as "#374151".
QString shortcut_table(const std::vector<GuideShortcutRow>& rows, const QString& colour) {
    QString table = QStringLiteral("<table cellpadding=\"3\" style=\"color:%1;\">").arg(colour);
    // Keys and descriptions are plain text and are escaped here, so a less-than sign in them
    // cannot open a tag. Both values go in with one arg call; with two chained calls, a "%2"
    // inside a key would be taken for the second place marker.
    for (const auto& [key, description] : rows)
        table += QStringLiteral("<tr><td><code>%1</code></td><td>%2</td></tr>")
                     .arg(escape_text(key), escape_text(description));
    return table + QStringLiteral("</table>");
}

}  // namespace

// Works on a fresh copy of the chapters in a fixed order: pending notes, heading style, shortcut
// table, pictures, and the title block in front at the end. The caller must have settled which
// pictures exist before calling, because has_diagram is asked during the call and a picture it
// denies leaves no trace in the page.
QString illustrated_guide_html(const GuidePageColours& colours, const std::vector<GuideShortcutRow>& shortcuts,
                               const std::function<bool(const QString&)>& has_diagram,
                               const PendingQuery& pending) {
    // The pending marks go first, while the page holds nothing but the chapters' own text, so
    // words from the shortcut table are never searched for them. The chapters are UTF-8 bytes and
    // have to be decoded as such for the Japanese text to survive.
    QString page = mark_pending(QString::fromUtf8(CHAPTERS), pending);
    // This replaces every bare heading tag, including the unnumbered chapter between ④ and ⑤. It
    // runs before the table goes in, so only headings of the chapter text are styled.
    page.replace(QStringLiteral("<h3>"), chapter_heading_style(colours.heading_rule));
    // The table is in the page before the picture pass, so its text is scanned for {diag:name} as
    // well; a description must not contain such a mark.
    page.replace(QStringLiteral("{shortcuts}"), shortcut_table(shortcuts, colours.table_text));
    // Names may hold lower-case letters and underscores only; a digit or capital would leave the
    // mark visible in the page. The optional line break is taken along with the mark, so a picture
    // left out does not leave an empty line behind.
    static const QRegularExpression diagram(QStringLiteral("\\{diag:([a-z_]+)\\}\n?"));
    // With the picture registered, {diag:line} becomes a centred image whose source is
    // "diag:line", the name under which the browser's document holds it; otherwise the mark
    // becomes nothing.
    const QString out = replace_marks(page, diagram, [&has_diagram](const QRegularExpressionMatch& m) {
        const QString name = m.captured(1);
        // An empty has_diagram means no pictures at all. It is asked with the bare name, such as
        // "line", and not with the resource name.
        return has_diagram && has_diagram(name)
                   ? QStringLiteral("<p align=\"center\"><img src=\"%1\"></p>\n").arg(guide_diagram_resource(name))
                   : QString();
    });
    return QString::fromUtf8(TITLE_BLOCK) + out;
}

}  // namespace pelmio
