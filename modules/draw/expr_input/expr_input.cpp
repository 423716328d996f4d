/*
 * Evaluates typed arithmetic made of numbers, pi, sqrt, brackets and the four basic operators, and
 * reads point input such as "dx,dy" or "length<angle" whose parts may be such expressions.
 * evaluate trims the text, normalises it, cuts it into tokens, checks their order, builds a tree
 * and computes it; each stage relies on the one before. Faults in the text are thrown as
 * ExprError, with the typed position where a stage knows it. parse_point_input splits its text and
 * hands the parts to evaluate or to the caller's reader. The remaining functions judge text still
 * being typed or format results.
 */
#include "modules/draw/expr_input/expr_input.h"

#include "dxf/io/codec.h"

#include <unicode/uchar.h>

#include <charconv>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "dxf/math/angles.h"

namespace pelmio::expr_input {

// The position is kept counting from 0 but shown counting from 1, so pos 0 reads "1 文字目". The base
// class is initialised first and copies the reason into its message, which is why the member may
// move it afterwards.
ExprError::ExprError(std::string reason_, std::optional<int> pos_)
    : ValueError(pos_ ? std::to_string(*pos_ + 1) + " 文字目: " + reason_ : reason_),
      reason(std::move(reason_)), pos(pos_) {}

std::string ExprError::message() const { return what(); }

namespace {

/// Code points of UTF-8 text; a malformed byte reads as a preserved byte,
/// which is neither white space nor printable.
std::u32string from_utf8(std::string_view text) {
    std::u32string out;
    for (std::size_t pos = 0; pos < text.size();) {
        // next_code_point moves pos past what it has read, so the loop header has no step of its
        // own.
        out += dxf::next_code_point(text, pos);
    }
    return out;
}

std::string to_utf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) {
        dxf::append_utf8(out, c);
    }
    return out;
}

/// White space in the Unicode sense, the ideographic space included.
bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

/// Shown as itself in a refusal: everything but control, format, private and
/// unassigned code points and separators other than the ordinary space.
bool is_printable(char32_t c) {
    // The ordinary space falls in the space separator category refused below, so it has to be let
    // through first.
    if (c == U' ') {
        return true;
    }
    switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR: case U_FORMAT_CHAR: case U_SURROGATE: case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED: case U_SPACE_SEPARATOR: case U_LINE_SEPARATOR: case U_PARAGRAPH_SEPARATOR:
        return false;
    default:
        return true;
    }
}

const std::string EMPTY = "式が空です";
const std::string TOO_LARGE = "計算の結果が大きすぎます";
const std::string DIVIDE_BY_ZERO = "0 で割っています";
// Starts with the closing quotation mark: cut_tokens puts the opening mark and the refused word in
// front.
const std::string NAME_REFUSED_TAIL = "」は使えません (使える名前は sqrt と pi)";
/// Four times MAX_DEPTH: signs and brackets at their limits still evaluate,
/// while no typed text can run the evaluator's recursion deep.
constexpr int MAX_TREE_DEPTH = 4 * MAX_DEPTH;

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
// Only space and tab may stand between tokens. Other white space, such as a line break, is trimmed
// at the ends of the text but refused by cut_tokens in the middle.
bool is_blank(char32_t c) { return c == U' ' || c == U'\t'; }

char32_t ascii_lower(char32_t c) { return (c >= U'A' && c <= U'Z') ? c + 32 : c; }

std::string lower_ascii(std::u32string_view word) {
    std::string out;
    for (char32_t c : word) {
        // The cast loses nothing, because the words passed in consist of ASCII letters, digits and
        // underscores.
        out += static_cast<char>(ascii_lower(c));
    }
    return out;
}

/// The replacement of one typed character; empty when it stays as it is.
std::u32string_view mapped(char32_t c) {
    // Characters a Japanese input method or a copied text brings in place of ASCII; the dashes and
    // the long vowel mark all read as minus. A replacement may be longer than one character and
    // joins what follows: "√(2)" becomes "sqrt(2)", but "√2" becomes "sqrt2", which cut_tokens
    // refuses as an unknown name.
    switch (c) {
    case 0x3000: return U" ";
    case 0x00D7: case 0x2715: case 0x2716: return U"*";
    case 0x00F7: return U"/";
    case 0x2212: case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015:
    case 0x30FC: case 0xFF70: return U"-";
    case 0x3001: return U",";
    case 0x3002: return U".";
    case 0x03C0: case 0x03A0: return U"pi";
    case 0x221A: return U"sqrt";
    default: return {};
    }
}

/// Normalised characters, each with the position of the typed character it came from.
struct Mapped {
    std::u32string chars;
    // Runs parallel to chars: both must grow together, as cut_tokens uses one index for both.
    std::vector<int> pos;
};

// first_pos is the number of characters trimmed off before this text, so positions refer to the
// whole typed text. With first_pos 0, "√(4)" gives the four letters of sqrt position 0 and the
// bracket position 1.
Mapped normalize_keeping_positions(std::u32string_view text, int first_pos) {
    Mapped out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        const int at = first_pos + static_cast<int>(i);
        // The full-width forms lie exactly 0xFEE0 above their ASCII partners: the full-width 1 at
        // 0xFF11 becomes 0x31.
        if (c >= 0xFF01 && c <= 0xFF5E) {
            out.chars += c - 0xFEE0;
            out.pos.push_back(at);
            continue;
        }
        const std::u32string_view repl = mapped(c);
        if (repl.empty()) {
            out.chars += c;
            out.pos.push_back(at);
        } else {
            for (char32_t r : repl) {
                out.chars += r;
                out.pos.push_back(at);
            }
        }
    }
    return out;
}

std::u32string normalized(std::u32string_view text) { return normalize_keeping_positions(text, 0).chars; }

enum class Tok { Number, Name, Op, Open, Close };

struct Token {
    Tok kind;
    std::string text; // as typed after normalising; names in lower case
    // Counted in code points from 0 in the typed text, leading white space included.
    int pos;
    std::string word; // a name as typed (case kept), for messages
};

// std::from_chars ignores the locale, so the decimal separator is the point on every system. A
// number beyond the range of a double is reported by the error code and refused as too large.
double number_value(std::string_view digits) {
    double value = 0.0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                           std::chars_format::fixed);
    if (ec != std::errc{} || end != digits.data() + digits.size() || !std::isfinite(value)) {
        throw ExprError(TOO_LARGE);
    }
    return value;
}

// Cuts the characters into tokens and refuses what can never belong to an expression. Whether the
// tokens stand in a sensible order is left to check_order.
std::vector<Token> cut_tokens(const Mapped& text) {
    std::vector<Token> tokens;
    const std::u32string& s = text.chars;
    std::size_t i = 0;
    while (i < s.size()) {
        const char32_t c = s[i];
        const int at = text.pos[i];
        if (is_blank(c)) {
            ++i;
            continue;
        }
        // A point begins a number only when a digit follows, as in ".5"; a lone point falls
        // through to its own message in the switch.
        const bool point_number = c == U'.' && i + 1 < s.size() && is_digit(s[i + 1]);
        if (is_digit(c) || point_number) {
            std::size_t j = i;
            while (j < s.size() && is_digit(s[j])) {
                ++j;
            }
            // At most one point is taken, and digits after it are optional, so "5." is a number.
            // "1.2.3" is cut into "1.2" and ".3", which check_order then reports as two numbers
            // side by side.
            if (j < s.size() && s[j] == U'.') {
                ++j;
                while (j < s.size() && is_digit(s[j])) {
                    ++j;
                }
            }
            tokens.push_back({Tok::Number, to_utf8(s.substr(i, j - i)), at, {}});
            i = j;
            continue;
        }
        if (is_letter(c) || c == U'_') {
            std::size_t j = i + 1;
            // Digits belong to the word, so "pi2" is one unknown name and not pi followed by 2.
            while (j < s.size() && (is_letter(s[j]) || is_digit(s[j]) || s[j] == U'_')) {
                ++j;
            }
            const std::u32string_view word(s.data() + i, j - i);
            const std::string lower = lower_ascii(word);
            // From here on a Name token is either sqrt or pi, which check_order and TreeBuilder
            // rely on. Letter case does not matter.
            if (lower != "sqrt" && lower != "pi") {
                throw ExprError("「" + to_utf8(word) + NAME_REFUSED_TAIL, at);
            }
            tokens.push_back({Tok::Name, lower, at, to_utf8(word)});
            i = j;
            continue;
        }
        // Zero stands for the end of the text. Looking ahead gives "**" and "//" their own
        // messages; with a blank between, "2* *3" passes here and check_order reports the second
        // star.
        const char32_t next = i + 1 < s.size() ? s[i + 1] : 0;
        switch (c) {
        case U'*':
            if (next == U'*') {
                throw ExprError("累乗 (**) は使えません", at);
            }
            tokens.push_back({Tok::Op, "*", at, {}});
            break;
        case U'/':
            if (next == U'/') {
                throw ExprError("「//」は使えません (割り算は / を 1 つ)", at);
            }
            tokens.push_back({Tok::Op, "/", at, {}});
            break;
        case U'+': tokens.push_back({Tok::Op, "+", at, {}}); break;
        case U'-': tokens.push_back({Tok::Op, "-", at, {}}); break;
        case U'(': tokens.push_back({Tok::Open, "(", at, {}}); break;
        case U')': tokens.push_back({Tok::Close, ")", at, {}}); break;
        case U'.': throw ExprError("小数点の前後に数字がありません", at);
        case U'^': throw ExprError("累乗 (^) は使えません", at);
        default: {
            // A character that cannot be displayed appears as a question mark, which keeps control
            // characters out of the message.
            const std::string shown = is_printable(c) ? to_utf8(std::u32string(1, c)) : "?";
            throw ExprError("「" + shown + "」は使えません (使えるのは " + std::string(HELP_CHARS) + ")", at);
        }
        }
        // Only the one-character tokens get here; blanks, numbers and names have already moved i
        // themselves.
        ++i;
    }
    return tokens;
}

bool is_operand(const Token& t) { return t.kind == Tok::Number || (t.kind == Tok::Name && t.text == "pi"); }

// Walks the tokens once, switching between two states: a value is due, or an operator or closing
// bracket is due. Each wrong token thus gets a message with its position, before any tree exists.
// In "2*(3" the walk ends with a value in place but position 2 still in the list of open brackets,
// so the bracket is reported as unclosed.
void check_order(const std::vector<Token>& tokens) {
    if (tokens.empty()) {
        throw ExprError(EMPTY);
    }
    bool operand_due = true;
    // Positions of the brackets still open, innermost last; its size is the current depth.
    std::vector<int> open;
    int signs = 0;
    const Token* prev = nullptr;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (operand_due) {
            if (is_operand(t)) {
                operand_due = false;
                signs = 0;
            } else if (t.kind == Tok::Name) { // sqrt
                // Checked here so that the message points at sqrt itself. A value stays due, and
                // the bracket is handled on the next round.
                if (i + 1 >= tokens.size() || tokens[i + 1].kind != Tok::Open) {
                    throw ExprError("sqrt の後ろには ( が要ります (例 sqrt(2))", t.pos);
                }
            } else if (t.kind == Tok::Open) {
                open.push_back(t.pos);
                // Nested brackets and runs of signs are what make TreeBuilder call itself, so the
                // two limits here keep its recursion bounded.
                if (static_cast<int>(open.size()) > MAX_DEPTH) {
                    throw ExprError("かっこが深すぎます (" + std::to_string(MAX_DEPTH) + " 重まで)", t.pos);
                }
                signs = 0;
            } else if (t.kind == Tok::Op && (t.text == "+" || t.text == "-")) {
                // Counts only signs in front of a value. In "1--2" the first minus is the operator
                // and the second is the one counted sign.
                if (++signs > MAX_DEPTH) {
                    throw ExprError("符号 (+ -) が続きすぎです", t.pos);
                }
            } else if (t.kind == Tok::Op) {
                throw ExprError("「" + t.text + "」の前に数がありません", t.pos);
            } else if (prev && prev->kind == Tok::Open) {
                // Only a closing bracket gets this far. The cases tell "()" from "2+)", where
                // nothing is open, and from "(2+)", where a value is missing.
                throw ExprError("かっこの中が空です", t.pos);
            } else if (open.empty()) {
                throw ExprError("「)」に合う「(」がありません", t.pos);
            } else {
                throw ExprError("「)」の前に数がありません", t.pos);
            }
        } else if (t.kind == Tok::Op) {
            operand_due = true;
        } else if (t.kind == Tok::Close) {
            if (open.empty()) {
                throw ExprError("「)」に合う「(」がありません", t.pos);
            }
            // A closed bracket counts as a finished value, so an operator or another closing
            // bracket is still what is due.
            open.pop_back();
        } else if (t.kind == Tok::Number && prev && prev->kind == Tok::Number) {
            throw ExprError("数字の書き方が正しくありません (小数点が 2 つ、または数と数の間に記号がありません)", t.pos);
        } else {
            // Multiplication has to be written out: "2(3)" and "2pi" end here.
            throw ExprError("この前に記号 (+ - * /) がありません", t.pos);
        }
        prev = &t;
    }
    if (operand_due) {
        // prev is set, since an empty token list was refused at the start. A text ending in "("
        // gets the message about the bracket, which is more telling than a missing number.
        if (prev->kind == Tok::Open) {
            throw ExprError("「(」が閉じていません", prev->pos);
        }
        throw ExprError("式が途中で終わっています (「" + prev->text + "」の後ろに数がありません)", prev->pos);
    }
    if (!open.empty()) {
        throw ExprError("「(」が閉じていません", open.back());
    }
}

/// A node of the syntax tree; only these kinds exist, so nothing else can be evaluated.
struct Node {
    // value is used by Number alone and op by Unary and Binary. Unary and Sqrt keep their operand
    // in left, Binary fills both sides.
    enum Kind { Number, Pi, Unary, Binary, Sqrt };
    explicit Node(Kind k) : kind(k) {}
    Kind kind;
    double value = 0.0;
    char op = 0;
    std::unique_ptr<Node> left;
    std::unique_ptr<Node> right;
};
using NodePtr = std::unique_ptr<Node>;

/// Recursive descent over tokens whose order is already checked:
/// sum := product (('+'|'-') product)*; product := unary (('*'|'/') unary)*;
/// unary := ('+'|'-') unary | atom; atom := number | pi | sqrt '(' sum ')' | '(' sum ')'.
class TreeBuilder {
public:
    // Keeps a reference, so the token list must outlive the builder.
    explicit TreeBuilder(const std::vector<Token>& tokens) : _tokens(tokens) {}

    NodePtr build() {
        NodePtr root = sum();
        // Tokens left over after a complete sum mean the text was not one expression.
        if (_at != _tokens.size()) {
            fail();
        }
        return root;
    }

private:
    // A backstop without a position: the order errors a user can type have been reported by
    // check_order before.
    [[noreturn]] static void fail() { throw ExprError("式を読めません"); }

    const Token* peek() const { return _at < _tokens.size() ? &_tokens[_at] : nullptr; }
    bool next_is_op(std::string_view ops) const {
        const Token* t = peek();
        return t && t->kind == Tok::Op && ops.find(t->text[0]) != std::string_view::npos;
    }

    static NodePtr binary(char op, NodePtr left, NodePtr right) {
        auto node = std::make_unique<Node>(Node::Binary);
        node->op = op;
        node->left = std::move(left);
        node->right = std::move(right);
        return node;
    }

    NodePtr sum() { return left_grouped("+-", &TreeBuilder::product); }
    NodePtr product() { return left_grouped("*/", &TreeBuilder::unary); }

    /// operand (op operand)*, grouped from the left (8/2/2 is 2).
    NodePtr left_grouped(std::string_view ops, NodePtr (TreeBuilder::*operand)()) {
        // The operand is a member function for the next tighter level, which gives * and /
        // precedence over + and -.
        NodePtr left = (this->*operand)();
        while (next_is_op(ops)) {
            const char op = _tokens[_at++].text[0];
            // The tree so far becomes the left child of each new operator, so a long chain grows
            // deep on the left. In "1+1+1+1" the first 1 sits on level 4, and eval_node counts
            // that against MAX_TREE_DEPTH.
            left = binary(op, std::move(left), (this->*operand)());
        }
        return left;
    }

    NodePtr unary() {
        // A sign binds tighter than * and /, so "-2*3" is read as (-2)*3, and "--2" becomes two
        // nested nodes.
        if (next_is_op("+-")) {
            auto node = std::make_unique<Node>(Node::Unary);
            node->op = _tokens[_at++].text[0];
            node->left = unary();
            return node;
        }
        return atom();
    }

    void expect_close() {
        const Token* t = peek();
        if (!t || t->kind != Tok::Close) {
            fail();
        }
        ++_at;
    }

    NodePtr atom() {
        const Token* t = peek();
        if (!t) {
            fail();
        }
        ++_at;
        if (t->kind == Tok::Number) {
            auto node = std::make_unique<Node>(Node::Number);
            node->value = number_value(t->text);
            return node;
        }
        if (t->kind == Tok::Name && t->text == "pi") {
            return std::make_unique<Node>(Node::Pi);
        }
        if (t->kind == Tok::Name) { // sqrt, always followed by '(' after the order check
            const Token* open = peek();
            if (!open || open->kind != Tok::Open) {
                fail();
            }
            ++_at;
            auto node = std::make_unique<Node>(Node::Sqrt);
            node->left = sum();
            expect_close();
            return node;
        }
        if (t->kind == Tok::Open) {
            // Plain brackets leave no node behind; they shape the tree but add nothing to its
            // depth.
            NodePtr inner = sum();
            expect_close();
            return inner;
        }
        fail();
    }

    const std::vector<Token>& _tokens;
    std::size_t _at = 0;
};

// Applied after each arithmetic operation and not only at the end, because an infinity could
// vanish again: 1 divided by an overflowed value would come out as 0.
double finite_or_fail(double value) {
    if (!std::isfinite(value)) {
        throw ExprError(TOO_LARGE);
    }
    return value;
}

double eval_node(const Node& node, int depth) {
    // Brackets and signs are limited earlier, but a long chain of operators also deepens the tree,
    // and this is where that is stopped.
    if (depth > MAX_TREE_DEPTH) {
        throw ExprError("式が複雑すぎます");
    }
    switch (node.kind) {
    case Node::Number: return finite_or_fail(node.value);
    case Node::Pi: return dxf::PI;
    case Node::Unary: {
        const double v = eval_node(*node.left, depth + 1);
        return node.op == '-' ? -v : v;
    }
    case Node::Binary: {
        const double a = eval_node(*node.left, depth + 1);
        const double b = eval_node(*node.right, depth + 1);
        switch (node.op) {
        case '+': return finite_or_fail(a + b);
        case '-': return finite_or_fail(a - b);
        case '*': return finite_or_fail(a * b);
        case '/':
            // Tested before dividing, since the quotient would otherwise be infinite or NaN and be
            // reported as too large. Negative zero compares equal and is caught as well.
            if (b == 0.0) {
                throw ExprError(DIVIDE_BY_ZERO);
            }
            return finite_or_fail(a / b);
        default: throw ExprError("この記号は使えません (使えるのは + - * /)");
        }
    }
    case Node::Sqrt: {
        const double x = eval_node(*node.left, depth + 1);
        if (x < 0.0) {
            throw ExprError("sqrt の中が負の数です");
        }
        return finite_or_fail(std::sqrt(x));
    }
    }
    throw ExprError("この書き方は使えません");
}

// Returns a view into the text passed in, so the caller has to keep that text in a variable. lead
// receives the number of characters cut off in front. Text of nothing but white space gives an
// empty view.
std::u32string_view trimmed(std::u32string_view s, int* lead = nullptr) {
    std::size_t b = 0;
    while (b < s.size() && is_white_space(s[b])) {
        ++b;
    }
    std::size_t e = s.size();
    while (e > b && is_white_space(s[e - 1])) {
        --e;
    }
    if (lead) {
        *lead = static_cast<int>(b);
    }
    return s.substr(b, e - b);
}

/// Optional blanks or tabs, an optional sign, a number as `digits_needed`
/// allows, optional blanks or tabs. Strict: digits then an optional fraction,
/// or a point and at least one digit. Loose (a beginning of a number): the
/// number part may be missing or end in a point.
bool matches_number(std::string_view s, bool strict) {
    std::size_t i = 0;
    auto blanks = [&] {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) {
            ++i;
        }
    };
    auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            ++i;
        }
        return i - from;
    };
    blanks();
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    const std::size_t whole = digits();
    std::size_t fraction = 0;
    bool point = false;
    if (i < s.size() && s[i] == '.') {
        point = true;
        ++i;
        fraction = digits();
    }
    // The strict form needs a digit on at least one side of the point: "5." and ".5" pass, "-" and
    // "." do not. The loose form lets all four through.
    if (strict && whole == 0 && (!point || fraction == 0)) {
        return false;
    }
    blanks();
    // Whatever is left over, such as a second point or a unit, makes the match fail.
    return i == s.size();
}

// The range test comes before the cast, which would otherwise cut a character such as U+0131 down
// to 0x31 and take it for the digit 1.
bool in_set(char32_t c, std::string_view set) { return c < 0x80 && set.find(static_cast<char>(c)) != std::string_view::npos; }

double read_component(const std::string& part, std::optional<double> limit, const ComponentReader& read) {
    // An empty reader means evaluate. A reader from the caller may return anything, so its result
    // is checked for being finite here too.
    const double value = read ? read(part) : evaluate(part);
    if (!std::isfinite(value) || (limit && std::fabs(value) > *limit)) {
        throw ExprError("数が大きすぎます");
    }
    return value;
}

} // namespace

std::string normalize(std::string_view text) { return to_utf8(normalized(from_utf8(text))); }

double evaluate(std::string_view text) {
    // core is a view into this string, so it has to stay alive until the tokens are cut.
    const std::u32string typed = from_utf8(text);
    int lead = 0;
    const std::u32string_view core = trimmed(typed, &lead);
    if (core.empty()) {
        throw ExprError(EMPTY);
    }
    // Counts typed characters after trimming and before normalising, so π counts as one although
    // it becomes two.
    if (core.size() > static_cast<std::size_t>(MAX_LENGTH)) {
        throw ExprError("式が長すぎます (" + std::to_string(MAX_LENGTH) + " 文字まで)");
    }
    const std::vector<Token> tokens = cut_tokens(normalize_keeping_positions(core, lead));
    // Has to come before the tree is built: TreeBuilder itself can only say that the text is
    // unreadable.
    check_order(tokens);
    const NodePtr tree = TreeBuilder(tokens).build();
    return finite_or_fail(eval_node(*tree, 1));
}

// Exactly one half of the pair holds a value. Only ExprError is turned into a message; other
// exceptions pass through.
std::pair<std::optional<double>, std::optional<std::string>> try_evaluate(std::string_view text) {
    try {
        return {evaluate(text), std::nullopt};
    } catch (const ExprError& e) { // boundary: a wrong expression becomes the message shown under the box
        return {std::nullopt, e.message()};
    }
}

bool is_plain_number(std::string_view text) { return matches_number(text, true); }

bool is_expression_like(std::string_view text) {
    const std::u32string typed = from_utf8(text);
    // A number that is merely unfinished, such as "-" or "12.", does not count as an expression.
    if (trimmed(typed).empty() || matches_number(text, false)) {
        return false;
    }
    const std::u32string norm = normalized(typed);
    for (std::size_t i = 0; i < norm.size(); ++i) {
        if (norm[i] != U'.') {
            continue;
        }
        // Looks from each point over the digits behind it. "1.2.3" meets a second point and is
        // refused, while in "1.2+3.4" the plus ends the search.
        std::size_t j = i + 1;
        while (j < norm.size() && is_digit(norm[j])) {
            ++j;
        }
        if (j < norm.size() && norm[j] == U'.') {
            return false; // a second point in one number: no later typing makes it an expression
        }
    }
    for (char32_t c : norm) {
        // Only the characters are tested, not their order, so a half-typed expression is not
        // turned away for being incomplete.
        if (!in_set(c, TYPING_CHARS)) {
            return false;
        }
    }
    return true;
}

std::string format_number(double value, int decimals) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    decimals = std::max(decimals, 0);
    // The largest double has 309 digits before the point, so 400 characters leave room for those,
    // the sign and the point, with the decimals added on top.
    std::string buf(400 + static_cast<std::size_t>(decimals), '\0');
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                         std::chars_format::fixed, decimals);
    buf.resize(ec == std::errc{} ? static_cast<std::size_t>(end - buf.data()) : 0);
    // Zeros are cut only behind a point: 2.50 becomes 2.5 and 3.00 becomes 3, but 100 without
    // decimals keeps its zeros.
    if (buf.find('.') != std::string::npos) {
        while (!buf.empty() && buf.back() == '0') {
            buf.pop_back();
        }
        if (!buf.empty() && buf.back() == '.') {
            buf.pop_back();
        }
    }
    // A small negative value can round to zero: -0.001 with 2 decimals goes from "-0.00" to "-0"
    // and is shown as "0".
    if (buf.empty() || buf == "-0") {
        return "0";
    }
    return buf;
}

PointInput parse_point_input(std::string_view text, std::optional<double> limit, const ComponentReader& read) {
    const std::u32string norm = normalized(from_utf8(text));
    std::u32string_view rest = trimmed(norm);
    PointInput out;
    // The leading @ is only recorded in had_at; the values are read the same way with or without
    // it.
    if (!rest.empty() && rest.front() == U'@') {
        out.had_at = true;
        rest = trimmed(rest.substr(1));
    }
    if (rest.empty()) {
        throw ExprError(out.had_at ? "@ の後ろに値がありません" : EMPTY);
    }
    auto part = [](std::u32string_view s) { return to_utf8(s); };
    // The comma is looked for first, so "1,2<3" is taken as a pair, and evaluate then refuses the
    // "<" inside its second part.
    if (const std::size_t comma = rest.find(U','); comma != std::u32string_view::npos) {
        const std::u32string_view dy = rest.substr(comma + 1);
        if (dy.find(U',') != std::u32string_view::npos) {
            throw ExprError("「,」が多すぎます (dx,dy の 2 つまで)");
        }
        out.kind = "xy";
        out.a = read_component(part(rest.substr(0, comma)), limit, read);
        out.b = read_component(part(dy), limit, read);
        return out;
    }
    if (const std::size_t angle = rest.find(U'<'); angle != std::u32string_view::npos) {
        const std::u32string_view length = rest.substr(0, angle);
        const std::u32string_view degrees = rest.substr(angle + 1);
        if (degrees.find(U'<') != std::u32string_view::npos) {
            throw ExprError("「<」が多すぎます (長さ<角度)");
        }
        out.kind = "polar";
        // The length may be left out: "<45" leaves a without a value and sets b to 45. The angle
        // has no such exception and is always read.
        if (!trimmed(length).empty()) {
            out.a = read_component(part(length), limit, read);
        }
        out.b = read_component(part(degrees), limit, read);
        return out;
    }
    out.kind = "length";
    out.a = read_component(part(rest), limit, read);
    return out;
}

bool looks_like_point_input(std::string_view text) {
    const std::u32string norm = normalized(from_utf8(text));
    const std::u32string_view s = trimmed(norm);
    if (s.empty()) {
        return false;
    }
    // Set once something appears that points to a value or a coordinate, so signs or operators
    // alone are not taken for point input.
    bool numeric = false;
    for (std::size_t i = 0; i < s.size();) {
        const char32_t c = s[i];
        if (!in_set(c, POINT_CHARS)) {
            return false;
        }
        if (is_letter(c)) {
            // The whole run of letters is compared, so a command that merely contains pi is not
            // mistaken for a number.
            std::size_t j = i;
            while (j < s.size() && is_letter(s[j])) {
                ++j;
            }
            const std::string word = lower_ascii(s.substr(i, j - i));
            if (word != "sqrt" && word != "pi") {
                return false; // "PIT", "SPI": a mistyped command rather than a number
            }
            numeric = true;
            i = j;
            continue;
        }
        if (is_digit(c) || in_set(c, "()@<,")) {
            numeric = true;
        }
        ++i;
    }
    return numeric;
}

// Gives the computed values of an input only when there is something to compute: "10,5" gives
// nothing, "10/2,5" gives "= 5, 5".
std::optional<std::string> describe_point_input(std::string_view text, std::optional<double> limit) {
    const std::u32string norm = normalized(from_utf8(text));
    std::u32string_view s = trimmed(norm);
    // Keeps the @ for parse_point_input; only the search for pieces below works without it.
    const std::u32string_view whole = s;
    if (!s.empty() && s.front() == U'@') {
        s.remove_prefix(1);
    }
    bool any_piece = false;
    bool all_plain = true;
    std::size_t from = 0;
    // Runs one step past the last character, so the end of the text closes the final piece as a
    // separator would.
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i < s.size() && s[i] != U',' && s[i] != U'<') {
            continue;
        }
        const std::u32string_view piece = s.substr(from, i - from);
        from = i + 1;
        // An empty piece is no evidence either way; in "<10/2" the missing length is allowed.
        if (trimmed(piece).empty()) {
            continue;
        }
        any_piece = true;
        all_plain = all_plain && is_plain_number(to_utf8(piece));
    }
    if (!any_piece || all_plain) {
        return std::nullopt;
    }
    PointInput point;
    try {
        point = parse_point_input(to_utf8(whole), limit);
    } catch (const std::exception&) { // boundary: input still being typed is no point yet, never reported as wrong
        return std::nullopt;
    }
    if (point.kind == "xy") {
        // The values may be read without a test because parse_point_input sets both for "xy", b
        // for "polar" and a for "length". Only the polar length can be missing.
        return "= " + format_number(*point.a) + ", " + format_number(*point.b);
    }
    if (point.kind == "polar") {
        return "= " + (point.a ? format_number(*point.a) : std::string()) + "<" + format_number(*point.b);
    }
    return "= " + format_number(*point.a);
}

} // namespace pelmio::expr_input
