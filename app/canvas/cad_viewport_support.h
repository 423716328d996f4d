#pragma once
// Small helpers the canvas's source files share: calling a hook the window
// installed (a hook that throws counts as no answer) and scene points as
// drawing vectors.
#include <QPointF>
#include <exception>

#include "core/base/log.h"
#include "dxf/math/vec.h"

namespace pelmio::canvas_detail {

template <typename Result, typename Fn, typename... Args>
Result call_hook(const Fn& hook, Result none, Args... args) {
    if (!hook) return none;
    try {
        return hook(args...);
    } catch (const std::exception&) {
        log_caught("canvas", "a canvas hook failed");
        return none;
    }
}

inline dxf::Vec2 to_vec(QPointF p) { return {p.x(), p.y()}; }

} // namespace pelmio::canvas_detail
