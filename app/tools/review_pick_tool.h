#pragma once
// The point request of the conversion review: the review asks for a number
// of points on the drawing, and the tool hands them over once all are clicked.
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "app/tools/tool.h"

namespace pelmio {

/// A point request of the conversion review: the callback gets the points.
struct ReviewPick {
    int count = 1;
    QString prompt;
    QString next_prompt;
    std::function<void(const std::vector<dxf::Vec2>&)> callback;
};

/// REVIEW_PICK: clicks collect the requested points; the last one ends the
/// tool and hands them to the request's callback. The request survives an
/// entry of REVIEW_PICK itself and goes with any other tool.
class ReviewPickTool final : public Tool {
public:
    using Tool::Tool;
    /// Enters the tool for `count` points; false without a drawing or when the entry was refused.
    bool begin(int count, std::function<void(const std::vector<dxf::Vec2>&)> callback, const QString& prompt = {},
               const QString& next_prompt = {});
    /// Keeps the request: the entry of `begin` comes before it is set.
    void start() override { entered_ = true; }
    void press(dxf::Vec2 at) override;
    void cancel() override { request_.reset(); }
    /// A request waits for its points.
    bool pending() const { return request_.has_value(); }

private:
    std::optional<ReviewPick> request_;
    /// The tool was entered since `begin` asked for it (an entry may be refused).
    bool entered_ = false;
};

} // namespace pelmio
