/*
 * Turns one scale into the pixel and point sizes of the toolbars and picks the scale that suits
 * the space. ToolbarMetrics scales and rounds base sizes, many of them ToolGroup's constants;
 * toolbar_scale_for() tries the scales through the caller's measuring functions.
 */
#include "app/toolbars/toolbar_size.h"

#include <algorithm>
#include <cmath>

#include "app/toolbars/tool_group.h"

namespace pelmio {

namespace {

// std::nearbyint rounds halves to the even neighbour in the default mode.
int px(double v, double scale) { return static_cast<int>(std::nearbyint(v * scale)); }
// Rounds to half points: 9.0 at 1.2 is 10.8 and becomes 11.0.
double pt(double v, double scale) { return std::nearbyint(v * scale * 2.0) / 2.0; }

}  // namespace

const std::vector<ToolbarSizeChoice> TOOLBAR_SIZE_CHOICES = {
    {QStringLiteral("auto"), QStringLiteral("自動 (窓の大きさに合わせる)"), std::nullopt},
    {QStringLiteral("s"), QStringLiteral("小 (100%)"), 1.0},
    {QStringLiteral("m"), QStringLiteral("中 (120%)"), 1.2},
    {QStringLiteral("l"), QStringLiteral("大 (140%)"), 1.4},
    {QStringLiteral("xl"), QStringLiteral("特大 (160%)"), 1.6},
};

const ToolbarSizeChoice& toolbar_size_choice(const QString& key) {
    for (const ToolbarSizeChoice& choice : TOOLBAR_SIZE_CHOICES)
        if (choice.key == key) return choice;
    // An unknown key falls back to the first entry, so "auto" has to stay in front.
    return TOOLBAR_SIZE_CHOICES.front();
}

double round_toolbar_scale(double scale) { return std::round(scale * 100.0) / 100.0; }

ToolbarMetrics::ToolbarMetrics(double s) {
    s = std::clamp(s, TOOLBAR_SCALES.front(), TOOLBAR_SCALES.back());
    scale = round_toolbar_scale(s);
    row_h = px(ToolGroup::ROW_H, s);
    icon = px(ToolGroup::ICON, s);
    icon_gap = ToolGroup::ICON_GAP;
    pad_l = px(ToolGroup::PAD_L, s);
    pad_r = px(ToolGroup::PAD_R, s);
    cap_h = px(ToolGroup::CAPTION_H, s);
    icon_only_w = px(ToolGroup::ICON_ONLY_W, s);
    font_pt = pt(ToolGroup::FONT_PT, s);
    cap_pt = pt(ToolGroup::CAPTION_PT, s);
    cap_indent = px(10, s);
    mark_w = std::max(3, px(3, s));
    slider_w = px(ToolGroup::SLIDER_W, s);
    group_h = cap_h + ToolGroup::ROWS * row_h + ToolGroup::ROWS * ToolGroup::V_SPACING;
    accent_label_h = px(14, s);
    accent_icon = px(22, s);
    // Makes the accent panel as tall as a group. At 1.2 the group is 18 + 2 * 28 + 2 = 76, which
    // leaves 76 - 6 - 17 = 53.
    accent_btn_h = group_h - 6 - accent_label_h;
    accent_pt = pt(8.0, s);
}

double toolbar_scale_for(int avail_w, int avail_h, const std::function<int(double)>& need_w,
                         const std::function<int(double)>& need_h, double current) {
    const double limit = avail_h * TOOLBAR_MAX_H_RATIO + TOOLBAR_SCALE_EPS;
    // Goes from the largest scale down and leaves out the smallest, which is returned below
    // whether it fits or not.
    for (auto it = TOOLBAR_SCALES.rbegin(); it != std::prev(TOOLBAR_SCALES.rend()); ++it) {
        const double scale = *it;
        if (need_h(scale) > limit) continue;
        // Only growing needs the extra margin, so a width right at the limit does not flip between
        // two sizes.
        const int margin = scale > current + TOOLBAR_SCALE_EPS ? TOOLBAR_AUTO_MARGIN : 0;
        if (need_w(scale) + margin <= avail_w) return scale;
    }
    return TOOLBAR_SCALES.front();
}

}  // namespace pelmio
