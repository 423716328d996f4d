// The snap kinds the drawing aids offer: the kind menu (View menu and the
// status-bar button), the short text of the active kinds, and their settings,
// which survive a restart; flags of older revisions are read as today's.
#include "app/aids/drawing_aids_controller.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <array>
#include <utility>

#include "app/aids/aid_widgets.h"
#include "app/canvas/cad_viewport.h"
#include "app/host/dialog_host.h"
#include "app/host/document_access.h"
#include "app/host/scene_access.h"
#include "app/host/status_sink.h"
#include "app/host/tool_switch.h"
#include "app/menus/menu_bar_entries.h"
#include "app/status/status_bar_controller.h"
#include "core/base/settings.h"

namespace pelmio {
namespace {

const QString KEY_MODES = QStringLiteral("snap/modes");
const QString KEY_MODES_REV = QStringLiteral("snap/modes_rev");

/// The kinds in menu order with their menu labels; the part before the first
/// blank is the kind's short name in the status texts.
const std::array<std::pair<SnapMode, const char*>, 10> SNAP_MODE_ITEMS = {{
    {SnapMode::ENDPOINT, "端点"},
    {SnapMode::MIDPOINT, "中点"},
    {SnapMode::CENTER, "中心"},
    {SnapMode::QUADRANT, "四半円点 — 円/弧の 0/90/180/270°"},
    {SnapMode::INTERSECTION, "交点 — 2 本の線の交わり"},
    {SnapMode::PERPENDICULAR, "垂線 — 直前に打った点から、線・円へ下ろした垂線の足"},
    {SnapMode::NEAREST, "近接点 — 線・円の上の、カーソルにいちばん近い点"},
    {SnapMode::TANGENT, "接線 — 直前の点から円・円弧へ引いた接線の接点"},
    {SnapMode::NODE, "点 — 点の図形の位置"},
    {SnapMode::INSERTION, "挿入基点 — 記号 (ブロック)・文字の基点"},
}};

/// The kinds of the table among `flags`.
SnapModes table_kinds(SnapModes flags) {
    SnapModes kinds = 0;
    for (const auto& [mode, label] : SNAP_MODE_ITEMS) kinds |= flags & snap_bit(mode);
    return kinds;
}

/// A stored integer, or none when it is missing, empty or unreadable.
std::optional<long long> stored_integer(const QSettings& settings, const QString& key) {
    const QVariant value = settings.value(key);
    if (!value.isValid() || value.toString().trimmed().isEmpty()) return std::nullopt;
    bool ok = false;
    const long long number = value.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<long long>(number) : std::nullopt;
}

} // namespace

QString DrawingAidsController::snap_modes_text() const {
    const SnapModes active = scene_.canvas().snap_modes();
    QStringList names;
    for (const auto& [mode, label] : SNAP_MODE_ITEMS) {
        if (has_snap_mode(active, mode)) names << QString::fromUtf8(label).section(QLatin1Char(' '), 0, 0);
    }
    return names.isEmpty() ? QStringLiteral("なし") : names.join(QLatin1Char('/'));
}

void DrawingAidsController::fill_snap_mode_menu(QMenu* menu) {
    if (!menu) return;
    menu->clear();
    const SnapModes active = scene_.canvas().snap_modes();
    for (const auto& [mode, label] : SNAP_MODE_ITEMS) {
        QAction* action = menu->addAction(QString::fromUtf8(label));
        action->setCheckable(true);
        action->setChecked(has_snap_mode(active, mode));
        QObject::connect(action, &QAction::triggered, menu,
                         [this, kind = mode](bool on) { set_snap_mode(kind, on); });
    }
    menu->addSeparator();
    QObject::connect(menu->addAction(QStringLiteral("すべて ON")), &QAction::triggered, menu,
                     [this] { set_all_snap_modes(true); });
    QObject::connect(menu->addAction(QStringLiteral("既定に戻す")), &QAction::triggered, menu,
                     [this] { reset_snap_modes(); });
}

void DrawingAidsController::snap_modes_menu(QPoint pos) {
    auto* menu = new QMenu(dialogs_.dialog_parent());
    fill_snap_mode_menu(menu);
    aid_popup_ = menu;
    popup_above(menu, status_bar_.stat_snap(), pos);
}

void DrawingAidsController::set_snap_mode(SnapMode mode, bool on) {
    CadViewport* viewport = &scene_.canvas();
    const SnapModes before = viewport->snap_modes();
    viewport->set_snap_modes(on ? before | snap_bit(mode) : before & ~snap_bit(mode));
    if (on && !viewport->snap_enabled) toggle_snap(true);
    save_snap_modes();
    status_.show_status(QStringLiteral("スナップ: %1 に吸着").arg(snap_modes_text()), 2500);
}

void DrawingAidsController::set_all_snap_modes(bool on) {
    scene_.canvas().set_snap_modes(on ? ALL_SNAP_MODES_MASK : SnapModes{0});
    save_snap_modes();
    status_.show_status(QStringLiteral("スナップ: %1 に吸着").arg(snap_modes_text()), 2500);
}

void DrawingAidsController::reset_snap_modes() {
    scene_.canvas().set_snap_modes(DEFAULT_SNAP_MODES);
    save_snap_modes();
    status_.show_status(QStringLiteral("スナップ: %1 に吸着 (既定)").arg(snap_modes_text()), 2500);
}

void DrawingAidsController::save_snap_modes() {
    // A store that cannot be written only loses the choice for the next start.
    QSettings settings(SETTINGS_ORGANISATION, SETTINGS_APPLICATION);
    settings.setValue(KEY_MODES, static_cast<qlonglong>(table_kinds(scene_.canvas().snap_modes())));
    settings.setValue(KEY_MODES_REV, SNAP_MODES_SETTINGS_REV);
}

void DrawingAidsController::load_snap_modes() {
    const QSettings settings(SETTINGS_ORGANISATION, SETTINGS_APPLICATION);
    if (settings.status() != QSettings::NoError) return;
    const std::optional<long long> stored = stored_integer(settings, KEY_MODES);
    // Nothing, 0 (every kind turned off one by one) or a negative value keeps
    // the start kinds, so such a user gets a working snap again.
    if (!stored || *stored <= 0 || *stored > 0xFFFFFFFFLL) return;
    const std::optional<long long> rev = stored_integer(settings, KEY_MODES_REV);
    const int revision = rev ? static_cast<int>(std::clamp<long long>(*rev, -1, 1000)) : 1;
    const SnapModes kinds = table_kinds(migrate_snap_flags(static_cast<SnapModes>(*stored), revision));
    if (kinds != 0) scene_.canvas().set_snap_modes(kinds);
}

} // namespace pelmio
