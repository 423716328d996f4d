#pragma once
// The arrays of the selection: the polar array tool, whose click is the
// centre, and the rectangular array, which runs at once from its entry.
#include <QString>

#include <optional>

#include "app/tools/tool.h"

class QWidget;

namespace pelmio {

class DialogHost;

/// ARRAY_POLAR: the click is the centre of a polar array of the selection,
/// its count and total angle asked in two dialogs. The tool and the
/// selection stay for the next centre.
class ArrayPolarTool final : public Tool {
public:
    using Tool::Tool;
    void press(dxf::Vec2 at) override;

private:
    /// Asks count and angle and copies the selection about `centre` as one
    /// batch. Throws what the batch threw (it has undone itself).
    void apply(dxf::Vec2 centre);
};

/// Asks for a whole number between `lowest` and `highest` in the integer
/// dialog of the modify tools; nothing when cancelled.
std::optional<int> ask_count(HostPrompts& prompts, const QString& title, const QString& label, int value, int lowest,
                             int highest);

/// Copies the selection on a grid of rows and columns asked in dialogs, as
/// one batch; every outcome is told in the status bar or a box.
void apply_array_rect(HostDocument& documents, HostPicking& picking, HostPrompts& prompts, DialogHost& dialogs);

} // namespace pelmio
