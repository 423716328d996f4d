#pragma once
// The continued (連続寸法) and baseline (並列寸法) dimension tools: a row of
// linear dimensions grows from a dimension of the drawing, or from the one
// this window placed last. Each click adds one dimension as one undoable
// step; undoing steps rolls the row back to where it stood before them.
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "app/tools/tool.h"
#include "modules/annotate/dim_chain/dim_chain.h"

namespace pelmio {

class AddDimensionCommand;

/// DIM_CONTINUE or DIM_BASELINE, by the mode it is built with.
class DimChainTool final : public Tool {
public:
    DimChainTool(ToolHost& host, ToolMode mode);
    /// Starts from the last dimension placed, when it is still there.
    void entered() override;
    /// Picks the source without a row; otherwise adds the next dimension.
    void press(dxf::Vec2 at) override;
    /// The dimension the next click would add, as dashed lines.
    bool move(dxf::Vec2 at) override;
    /// Enter or Space: the row is dropped and a new source is asked for.
    bool finish() override;
    /// A right click on nothing ends the tool, saying how many it placed.
    bool right_finish() override;
    void cancel() override;

private:
    struct Step {
        std::shared_ptr<AddDimensionCommand> command;
        dim_chain::ChainState after;
    };
    struct Chain {
        dim_chain::ChainState first;
        std::vector<Step> steps;
    };

    QString label() const;
    dim_chain::ChainMode kind() const;
    /// The row as it stands after undo: none once its source is gone, with
    /// `lost` set; undone steps dropped from its end.
    std::optional<dim_chain::ChainState> current(bool* lost = nullptr);
    void prompt(const QString& head);
    void pick_source(dxf::Vec2 at, bool lost);
    /// Writes the plan as one step; null after a failure or a refusal.
    std::shared_ptr<AddDimensionCommand> add_chain_dimension(const dim_chain::ChainState& state,
                                                             const dim_chain::ChainPlan& plan);
    /// The steps whose dimension is still in the drawing.
    int live_steps() const;

    ToolMode _mode;
    std::optional<Chain> _dim_chain;
};

/// Adds the continued and baseline tools to `tools`, seeing the application through `host`.
void add_dim_chain_tools(ToolRegistry& tools, ToolHost& host);

} // namespace pelmio
