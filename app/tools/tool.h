#pragma once
// A tool of the canvas as an object: it owns the progress of its steps and
// sees the application only through its `ToolHost`. The window keeps one
// object per tool mode in a `ToolRegistry` and hands it the pointer and keys
// while its mode is active.
#include <QString>

#include <map>
#include <memory>
#include <string>

#include "app/tools/tool_host.h"
#include "app/tools/tool_mode.h"
#include "dxf/math/vec.h"

namespace pelmio {

class Tool {
public:
    explicit Tool(ToolHost& host) : host_(host) {}
    virtual ~Tool() = default;
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    /// The tool was entered, also again while it was active: it drops the
    /// progress it does not keep across entries.
    virtual void start() { cancel(); }
    /// A click at a world point (snaps applied).
    virtual void press(dxf::Vec2 at) = 0;
    /// The pointer moved to a world point: the tool draws its preview and
    /// answers whether it shows one (none clears the canvas's preview).
    virtual bool move(dxf::Vec2 at) {
        (void)at;
        return false;
    }
    /// Enter, or a right click on nothing: true when the tool finished a step.
    virtual bool finish() { return false; }
    /// A right click on nothing, for a tool that tells it from Enter.
    virtual bool right_finish() { return finish(); }
    /// The text the canvas adds to its cursor readout at `at`; empty for none.
    virtual std::string hud_note(dxf::Vec2 at) {
        (void)at;
        return {};
    }
    /// Left for another tool, or the document changed: all progress goes.
    virtual void cancel() {}
    /// The entry has been shown (prompt, canvas, selection): a tool that acts
    /// at once on being entered does so here.
    virtual void entered() {}
    /// A right click the canvas offers the active tool (the raw point, no
    /// snap) before it is taken as a click; true when the tool used it.
    virtual bool right_pick(dxf::Vec2 at) {
        (void)at;
        return false;
    }

protected:
    ToolHost& host_;
};

/// The tools built as objects, one per mode.
class ToolRegistry {
public:
    void add(ToolMode mode, std::unique_ptr<Tool> tool) { tools_[mode] = std::move(tool); }
    /// The tool of `mode`; null for a mode no tool was registered for.
    Tool* find(ToolMode mode) const {
        const auto it = tools_.find(mode);
        return it == tools_.end() ? nullptr : it->second.get();
    }
    /// Every tool but the one of `entered` drops its progress; that one starts.
    void enter(ToolMode entered) {
        for (auto& [mode, tool] : tools_)
            if (mode != entered) tool->cancel();
        if (Tool* tool = find(entered)) tool->start();
    }
    /// Every tool drops its progress (the active document changed).
    void cancel_all() {
        for (auto& [mode, tool] : tools_) tool->cancel();
    }

private:
    std::map<ToolMode, std::unique_ptr<Tool>> tools_;
};

} // namespace pelmio
