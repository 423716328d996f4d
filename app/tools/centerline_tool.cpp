/*
 * Draws centre lines for a clicked shape, or a mid line between two clicked lines, and adds them
 * to the drawing through the host. A press either goes straight to apply_entity or, for a line,
 * waits in first_ until a second line completes the pair. Both routes work out segments and hand
 * them to add_centerlines, which prepares the layer and linetype and runs the command. The same
 * routes serve an existing selection when the tool is entered, with their own messages turned off.
 */
#include "app/tools/centerline_tool.h"

#include <exception>
#include <memory>

#include "core/base/log.h"
#include "core/history/batch_command.h"
#include "core/commands/add_commands.h"
#include "core/history/document_context.h"
#include "core/base/type_names.h"
#include "dxf/document/document.h"
#include "dxf/named/table_rows.h"

namespace pelmio {
namespace {

namespace cl = centerline;

const char* const PICK_PROMPT =
    "[中心線] 円・円弧・楕円・矩形 (閉じた折れ線) をクリック、または線を 2 本クリックしてください | Esc: 終了";
const char* const FIRST_LINE = "[中心線] 1 本目の線を選択 — 2 本目の線をクリック → 2 本の中間線を描く | Esc: 終了";

QString type_ja(const dxf::EntityPtr& e) { return QString::fromStdString(type_name(e->dxftype())); }

bool is_line(const dxf::EntityPtr& e) { return e && cl::line_endpoints(*e).has_value(); }

} // namespace

// A click that hits nothing leaves first_ alone, so a miss between the two lines doesn't lose the
// first one.
void CenterlineTool::press(dxf::Vec2 at) {
    DocumentContext* ctx = host_.document();
    if (!ctx) return;
    ctx->selected_entities.clear();
    const dxf::EntityPtr picked = host_.pick(at);
    if (!picked) {
        host_.show_selection();
        host_.show_status(QString::fromUtf8(PICK_PROMPT));
        return;
    }
    ctx->selected_entities.clear();
    host_.show_selection();
    if (is_line(picked)) {
        // A waiting line may have been deleted since its click, so a dead one is replaced by the
        // new pick. Clicking the waiting line again keeps it as the first, since a line can't be
        // paired with itself.
        if (!first_ || !first_->is_alive() || first_ == picked) {
            first_ = picked;
            host_.show_status(QString::fromUtf8(FIRST_LINE));
            return;
        }
        // first_ is emptied before pairing, so the next line clicked starts a new pair whatever
        // pair returns, even when it refuses a zero-length line.
        const dxf::EntityPtr a = std::move(first_);
        first_.reset();
        pair(a, picked);
        return;
    }
    // A shape that isn't a line abandons the waiting line; a line clicked afterwards counts as a
    // first one.
    first_.reset();
    apply_entity(picked);
}

// The overshoot past the outline is derived from the entity's size and the drawing scale. An empty
// segment list means the kind of entity is not supported, which gives 0 and, unless quiet, a
// message naming its type.
int CenterlineTool::apply_entity(const dxf::EntityPtr& entity, bool quiet) {
    DocumentContext* ctx = host_.document();
    if (!ctx || !ctx->doc() || !entity) return 0;
    const double overshoot = cl::extension(cl::entity_size(*entity), host_.scale_denominator());
    const std::vector<cl::Segment> segments = cl::entity_centerlines(*entity, overshoot);
    if (segments.empty()) {
        if (!quiet)
            host_.show_status(QStringLiteral("[中心線] %1 は対象外 — 円・円弧・楕円・閉じた折れ線 (矩形)、または線を 2 本 | "
                                             "Esc: 終了")
                                  .arg(type_ja(entity)));
        return 0;
    }
    return add_centerlines(segments, QStringLiteral("%1 の中心線").arg(type_ja(entity)), quiet);
}

// Both ends are checked again here because callers may pass entities that are not lines; those
// give 0 without a message.
int CenterlineTool::pair(const dxf::EntityPtr& a, const dxf::EntityPtr& b, bool quiet) {
    DocumentContext* ctx = host_.document();
    if (!ctx || !ctx->doc() || !a || !b) return 0;
    const auto ea = cl::line_endpoints(*a);
    const auto eb = cl::line_endpoints(*b);
    if (!ea || !eb) return 0;
    // A line without length has no direction to run a mid line along, so it is refused before
    // midline is called.
    if ((*ea)[0].distance((*ea)[1]) < 1e-09 || (*eb)[0].distance((*eb)[1]) < 1e-09) {
        if (!quiet)
            host_.show_status(QStringLiteral(
                "[中心線] 長さ 0 の線からは中間線を作れません — 別の線を 2 本クリックしてください | Esc: 終了"));
        return 0;
    }
    // The larger of the two sizes sets the overshoot, so the order in which the lines were clicked
    // doesn't change it.
    const double size = std::max(cl::entity_size(*a), cl::entity_size(*b));
    const double overshoot = cl::extension(size, host_.scale_denominator());
    const cl::Segment mid = cl::midline((*ea)[0], (*ea)[1], (*eb)[0], (*eb)[1], overshoot);
    return add_centerlines({mid}, QStringLiteral("2 本の線の中間線"), quiet);
}

int CenterlineTool::add_centerlines(const std::vector<cl::Segment>& segments, const QString& label, bool quiet) {
    DocumentContext* ctx = host_.document();
    if (!ctx || !ctx->doc()) return 0;
    // Degenerate segments are dropped before the layer and linetype are touched, so a call that
    // has nothing to draw returns without preparing either.
    std::vector<cl::Segment> kept;
    for (const cl::Segment& s : segments)
        if (s.length() > 1e-09) kept.push_back(s);
    if (kept.empty()) {
        if (!quiet)
            host_.show_status(QStringLiteral(
                "[中心線] 長さ 0 になるため中心線を描けません — 別の図形をクリックしてください | Esc: 終了"));
        return 0;
    }
    dxf::Document& doc = *ctx->doc();
    const std::string layer = cl::ensure_center_layer(doc);
    const std::string linetype = cl::ensure_center_linetype(doc);
    const double ltscale = cl::entity_ltscale(doc, host_.scale_denominator());
    CommandList commands;
    for (const cl::Segment& s : kept) {
        // The keywords are built anew for each segment because they are moved into its command.
        RecipeKeywords keywords;
        keywords.dxfattribs["layer"] = layer;
        keywords.dxfattribs["linetype"] = linetype;
        keywords.dxfattribs["ltscale"] = ltscale;
        commands.push_back(std::make_shared<AddEntityDirectCommand>(
            &doc, "add_line", RecipeArgs{dxf::Vec3{s.a.x, s.a.y, 0.0}, dxf::Vec3{s.b.x, s.b.y, 0.0}},
            std::move(keywords)));
    }
    // The count is taken before the list is moved into the batch, as it also chooses the form of
    // the command, its name and the return value. Three kept segments become one batch named "中心線
    // (3)", while a single one runs as its own command without a batch around it.
    const int n = static_cast<int>(commands.size());
    const CommandPtr command =
        n > 1 ? std::make_shared<BatchCommand>(std::move(commands), "中心線 (" + std::to_string(n) + ")")
              : commands.front();
    // The layer is in the table before the lines arrive, so the panel can list it.
    host_.list_new_layers();
    // A failed run returns 0, so callers that add up the results don't count lines that were not
    // drawn.
    if (!host_.run_command(command, QStringLiteral("中心線を描けませんでした: "))) return 0;
    // Layer name and note are filled in by one two-argument call, so a "%4" inside a layer name is
    // not mistaken for the place of the note.
    if (!quiet)
        host_.show_status(QStringLiteral("中心線を追加: %1 (%2 本・レイヤ「%3」一点鎖線)%4 — 続けて図形をクリック | Esc: 終了")
                              .arg(label)
                              .arg(n)
                              .arg(QString::fromStdString(layer), hidden_note(layer)));
    return n;
}

// Frozen is tested before hidden, so a layer that is both gets the advice about freezing. An
// exception while reading the layer is logged and gives an empty note, because the note is an
// addition to a message about lines already drawn.
QString CenterlineTool::hidden_note(const std::string& layer) {
    DocumentContext* ctx = host_.document();
    if (!ctx || !ctx->doc()) return {};
    try {
        const dxf::RowPtr row = ctx->doc()->layers().find(layer);
        const QString name = QString::fromStdString(layer);
        if (row && dxf::Layer(row).is_frozen())
            return QStringLiteral(" ※レイヤ「%1」は凍結中です (描きましたが見えません・レイヤプロパティで凍結を外すと見えます)")
                .arg(name);
        if (!host_.layer_shown(layer))
            return QStringLiteral(" ※レイヤ「%1」が非表示です (描きましたが見えません・レイヤ パネルで表示に戻せます)").arg(name);
    } catch (const std::exception& e) {
        log_line("centerline", std::string("the state of the centre line layer could not be read: ") + e.what());
    }
    return {};
}

void CenterlineTool::apply_selection() {
    DocumentContext* ctx = host_.document();
    if (!ctx || !ctx->doc()) return;
    // Works on a copy of the live entities, since the loop below runs commands while it goes
    // through them.
    std::vector<dxf::EntityPtr> chosen;
    for (const dxf::EntityPtr& e : ctx->selected_entities)
        if (e && e->is_alive()) chosen.push_back(e);
    if (chosen.empty()) return;
    int count = 0;
    std::vector<dxf::EntityPtr> lines;
    // Other shapes are drawn at once and lines are set aside. The calls are quiet so that one
    // summary replaces a message per shape.
    for (const dxf::EntityPtr& e : chosen) {
        if (is_line(e)) lines.push_back(e);
        else count += apply_entity(e, true);
    }
    // Exactly two lines make a pair. A circle and two lines, for instance, give the circle's
    // centre lines plus one mid line. With three or more lines it is unclear which belong
    // together, so none is paired and none becomes the first line.
    if (lines.size() == 2) count += pair(lines[0], lines[1], true);
    else if (lines.size() == 1) first_ = lines.front();
    host_.clear_selection();
    if (count > 0) {
        // The quiet calls hand back just counts, so the layer name for the summary comes from the
        // constant.
        const std::string layer = cl::CENTER_LAYER;
        host_.show_status(
            QStringLiteral("選択から中心線 %1 本を作成 (レイヤ「%2」一点鎖線)%3 — 続けて図形をクリック | Esc: 終了")
                .arg(count)
                .arg(QString::fromStdString(layer), hidden_note(layer)));
    } else if (lines.size() == 1) {
        host_.show_status(QStringLiteral("[中心線] 選択した線を 1 本目に — 2 本目の線をクリック → 中間線 | Esc: 終了"));
    }
}

void start_centerline_tool(HostDocument& documents, HostFeatures& features, CenterlineTool& tool) {
    DocumentContext* ctx = documents.document();
    // The selection is taken before entering, which may show the tool's own state.
    const std::vector<dxf::EntityPtr> selection = ctx ? ctx->selected_entities : std::vector<dxf::EntityPtr>{};
    // The entry counter tells whether the tool was really entered, because start() raises it. If
    // it reads 4 before set_tool and still 4 after, the entry was refused; 5 means the tool is
    // running.
    const int entries = tool.entries();
    features.set_tool(ToolMode::CENTERLINE);
    // Refused (the draw-target layer is locked, say): the selection stays untouched.
    if (tool.entries() == entries) return;
    // The document is fetched again after the tool change, and the saved selection is put back
    // because apply_selection reads it from there.
    ctx = documents.document();
    if (!ctx || selection.empty()) return;
    ctx->selected_entities = selection;
    tool.apply_selection();
}

} // namespace pelmio
