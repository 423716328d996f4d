#pragma once
// The reader of everything the user types as a number or a point: small
// calculations ("1820/2", "910*3+455"), full-width digits and a few look-alike
// signs. Text is never executed: every character is examined, the order of
// the tokens is checked, and only then is a tree of the few allowed node kinds
// evaluated. Texts are UTF-8; every position is a 0-based count of characters
// (code points) of the text as typed.
#include "core/base/value_error.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pelmio::expr_input {

/// Most characters of the trimmed text.
inline constexpr int MAX_LENGTH = 200;
/// Deepest bracket nesting and most unary signs in a row; four times it bounds
/// the depth of the evaluated tree.
inline constexpr int MAX_DEPTH = 32;
/// What may be typed, quoted in the reason for a refused character.
inline constexpr std::string_view HELP_CHARS = "数字 + - * / ( ) sqrt pi";
/// The characters of an expression being typed into a number field.
inline constexpr std::string_view TYPING_CHARS = "0123456789.+-*/() \tsqrtpiSQRTPI";
/// TYPING_CHARS and the separators of a typed point.
inline constexpr std::string_view POINT_CHARS = "0123456789.+-*/() \tsqrtpiSQRTPI,<@";

/// A refused expression: the Japanese reason and, where there is one, the
/// position of the offending character in the text that was read.
class ExprError : public ValueError {
public:
    explicit ExprError(std::string reason, std::optional<int> pos = std::nullopt);

    /// The reason, preceded by the 1-based position and " 文字目: " when there is one.
    std::string message() const;

    std::string reason;
    std::optional<int> pos;
    /// The text that was being read; attached by the number reader of the window layer.
    std::optional<std::string> source;
};

/// One point typed while drawing. `xy`: a = dx, b = dy (relative to the base
/// point); `polar`: a = length (absent when only an angle was typed), b = the
/// angle in degrees counter-clockwise from +X; `length`: a = the length along
/// the cursor direction.
struct PointInput {
    std::string kind;
    std::optional<double> a;
    std::optional<double> b;
    bool had_at = false;
};

/// Turns one component of a point into a double; throws a ValueError when it cannot.
using ComponentReader = std::function<double(const std::string&)>;

/// The text with full-width forms and look-alike signs replaced by their ASCII forms.
std::string normalize(std::string_view text);

/// The value of the expression; throws ExprError.
double evaluate(std::string_view text);

/// (value, none) on success, else (none, the error's message); never throws.
std::pair<std::optional<double>, std::optional<std::string>> try_evaluate(std::string_view text);

/// One ordinary ASCII number with optional blanks or tabs around it ("910", "-3.5", ".5", "5.").
bool is_plain_number(std::string_view text);

/// A number field holds an expression or full-width digits, also half typed.
bool is_expression_like(std::string_view text);

/// A result for showing: fixed-point with `decimals` decimals, trailing zeros
/// and point removed, "-0" shown as "0".
std::string format_number(double value, int decimals = 6);

/// One typed point: "dx,dy", "length<angle", "<angle" or a length, optionally
/// after "@". Each component is read with `read` (evaluate when empty) and
/// must be finite and, with a limit, of magnitude at most `limit`.
PointInput parse_point_input(std::string_view text, std::optional<double> limit = std::nullopt,
                             const ComponentReader& read = {});

/// Text typed into the command bar is numeric input rather than a command name.
bool looks_like_point_input(std::string_view text);

/// A one-line preview ("= 910<45") of a half-typed point, or none when there
/// is nothing to compute or the text cannot be read yet.
std::optional<std::string> describe_point_input(std::string_view text,
                                                std::optional<double> limit = std::nullopt);

} // namespace pelmio::expr_input
