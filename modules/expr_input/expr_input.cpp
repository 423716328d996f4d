/*
 * Reports expression errors as exceptions or, through try_evaluate, as values. evaluate and
 * parse_point_input throw ExprError whatever text they get; try_evaluate catches it and hands back
 * the message in place of a number.
 */
#include "modules/expr_input/expr_input.h"

namespace pelmio::expr_input {

// pos counts from 0 but the message from 1, so pos 4 reads as 5. The base class is initialised
// before the members, so reason_ is still whole there and can be moved afterwards.
ExprError::ExprError(std::string reason_, std::optional<int> pos_)
    : ValueError(pos_ ? std::to_string(*pos_ + 1) + " 文字目: " + reason_ : reason_),
      reason(std::move(reason_)), pos(pos_) {}

std::string ExprError::message() const { return what(); }

std::string normalize(std::string_view text) { return std::string(text); }
double evaluate(std::string_view) { throw ExprError("式を読めません"); }
std::pair<std::optional<double>, std::optional<std::string>> try_evaluate(std::string_view text) {
    try {
        return {evaluate(text), std::nullopt};
    } catch (const ExprError& e) {
        return {std::nullopt, e.message()};
    }
}
bool is_plain_number(std::string_view) { return false; }
bool is_expression_like(std::string_view) { return false; }
std::string format_number(double, int) { return "0"; }
PointInput parse_point_input(std::string_view, std::optional<double>, const ComponentReader&) {
    throw ExprError("式が空です");
}
bool looks_like_point_input(std::string_view) { return false; }
std::optional<std::string> describe_point_input(std::string_view, std::optional<double>) { return std::nullopt; }

} // namespace pelmio::expr_input
