/*
 * Checks the reading of typed arithmetic and typed points, mostly by tables that pair a text with
 * its expected result and loop over them, printing the text on failure. Reading a text either
 * gives a finite double or throws an ExprError holding a bare reason and an optional 0-based
 * character position, and message() joins the two for display. The try_ and describe_ forms turn
 * the same refusals into empty results instead of exceptions. Exact wording and positions are
 * compared, so a changed message or a changed order of checks shows up here. The last test drives
 * the same functions with random texts to cover combinations the tables do not list.
 */
#include "modules/draw/expr_input/expr_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>

namespace pelmio::expr_input {
namespace {

// Gives an empty string when n is 0 or less. For a multi-byte character the result has n
// characters but n * s.size() bytes, which matters where limits are counted in characters.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

/// One typed text and what reading it gives: a value, or a reason with its
/// 1-based position (0 for a reason without a place).
struct Case {
    std::string text;
    // Empty for a text that must be refused; reason and position are compared only in that case.
    std::optional<double> value;
    std::string reason = {};
    int position = 0;
};

Case ok(std::string text, double value) { return {std::move(text), value}; }
Case refused(std::string text, std::string reason, int position = 0) {
    return {std::move(text), std::nullopt, std::move(reason), position};
}

TEST(Evaluate, ReadsOrRefusesEachTypedText) {
    // Starts with the closing bracket because each case puts 「 and the offending name in front, so
    // "「Foo" + name_refused gives the full sentence.
    const std::string name_refused = "」は使えません (使える名前は sqrt と pi)";
    const std::string ends_early = "式が途中で終わっています (「+」の後ろに数がありません)";
    // The rows also fix which reason wins. "1+)" is refused for the unmatched bracket, while
    // "(1+)", whose brackets match, is refused for the missing number. "2**3" is a power sign at
    // 2, but the space in "2* *3" makes two separate stars and blames the second, at 4. Leading
    // blanks count in positions: in "  1+" the plus is character 4. The last row has 100 + 1 + 99
    // + 1 + 99 = 300 characters, over the limit of 200.
    const std::vector<Case> cases = {
        ok("1820/2", 910),
        ok("９１０＊３＋４５５", 3185),
        ok("910×2", 1820),
        ok("1820÷2", 910),
        ok("ー5", -5),
        ok("−5", -5),
        ok("8/2/2", 2),
        ok("2*-3", -6),
        ok("2--3", 5),
        ok("-2*3+1", -5),
        ok("0910", 910),
        ok("5.", 5),
        ok(".5", 0.5),
        ok("√(2)", std::sqrt(2.0)),
        ok("SQRT(4)", 2),
        ok("PI", std::numbers::pi),
        ok("2*π", 2 * std::numbers::pi),
        ok("（１＋２）＊３", 9),
        ok("\u3000 12\t", 12),
        refused("2π", "この前に記号 (+ - * /) がありません", 2),
        refused("√2", "「sqrt2" + name_refused, 1),
        refused("sqrt 2", "sqrt の後ろには ( が要ります (例 sqrt(2))", 1),
        refused("1e5", "「e5" + name_refused, 2),
        refused("2*Foo", "「Foo" + name_refused, 3),
        refused("2**3", "累乗 (**) は使えません", 2),
        refused("2* *3", "「*」の前に数がありません", 4),
        refused("2^3", "累乗 (^) は使えません", 2),
        refused("7//2", "「//」は使えません (割り算は / を 1 つ)", 2),
        refused("  1+", ends_early, 4),
        refused("(1", "「(」が閉じていません", 1),
        refused("2*(", "「(」が閉じていません", 3),
        refused("((1)", "「(」が閉じていません", 1),
        refused("()", "かっこの中が空です", 2),
        refused("1)", "「)」に合う「(」がありません", 2),
        refused("(1+)", "「)」の前に数がありません", 4),
        refused("1+)", "「)」に合う「(」がありません", 3),
        refused(")", "「)」に合う「(」がありません", 1),
        refused("1.2.3", "数字の書き方が正しくありません (小数点が 2 つ、または数と数の間に記号がありません)", 4),
        refused("1 2", "数字の書き方が正しくありません (小数点が 2 つ、または数と数の間に記号がありません)", 3),
        refused("2(3)", "この前に記号 (+ - * /) がありません", 2),
        refused("1+.", "小数点の前後に数字がありません", 3),
        refused("1,2", "「,」は使えません (使えるのは 数字 + - * / ( ) sqrt pi)", 2),
        refused("1+\u00012", "「?」は使えません (使えるのは 数字 + - * / ( ) sqrt pi)", 3),
        refused("1+\u200b2", "「?」は使えません (使えるのは 数字 + - * / ( ) sqrt pi)", 3),
        // A wrong character is reported before any error of order.
        refused("*)1%", "「%」は使えません (使えるのは 数字 + - * / ( ) sqrt pi)", 4),
        refused("", "式が空です"),
        refused(" \u3000\t", "式が空です"),
        refused("1/0", "0 で割っています"),
        refused("1/(2-2)", "0 で割っています"),
        refused("1/-0", "0 で割っています"),
        refused("sqrt(-1)", "sqrt の中が負の数です"),
        refused(repeat("9", 100) + "*" + repeat("9", 99) + "*" + repeat("9", 99), "式が長すぎます (200 文字まで)"),
    };
    for (const Case& c : cases) {
        try {
            const double value = evaluate(c.text);
            // Must be fatal: it returns before *c.value would read an empty optional on the next
            // line.
            ASSERT_TRUE(c.value.has_value()) << c.text << " read as " << value;
            // Allows a difference of a few units in the last place, for the rows with roots and
            // multiples of pi.
            EXPECT_DOUBLE_EQ(value, *c.value) << c.text;
        } catch (const ExprError& e) {
            ASSERT_FALSE(c.value.has_value()) << c.text << ": " << e.message();
            // Compares the bare reason; message() would put the position in front of it.
            EXPECT_EQ(e.reason, c.reason) << c.text;
            // pos is 0-based and the table 1-based, so pos 1 becomes 2. A missing pos becomes 0,
            // the default of Case::position, so a reason that unexpectedly gains a place fails
            // too.
            EXPECT_EQ(e.pos ? *e.pos + 1 : 0, c.position) << c.text;
        }
    }
}

TEST(Evaluate, MessageCountsFromOneAndKeepsBareReasonsWithoutPlace) {
    try {
        evaluate("2π");
        // Reached only if nothing was thrown; without it a text that is wrongly accepted would
        // pass the test unnoticed.
        FAIL();
    } catch (const ExprError& e) {
        EXPECT_EQ(e.message(), "2 文字目: この前に記号 (+ - * /) がありません");
    }
    // The first member of the pair is the value and the second the message. Division by zero has
    // no position, so the message has no "文字目" prefix.
    EXPECT_EQ(try_evaluate("1/0").second, "0 で割っています");
    EXPECT_EQ(try_evaluate("1820/2").first, 910.0);
    EXPECT_FALSE(try_evaluate("1820/2").second);
}

// Callers that catch the wider ValueError or std::invalid_argument also receive refused
// expressions, so the inheritance is part of the contract.
TEST(Evaluate, ExprErrorIsAnInvalidValue) {
    EXPECT_THROW(evaluate("1+"), ValueError);
    EXPECT_THROW(evaluate("1+"), std::invalid_argument);
}

TEST(Evaluate, LimitsOfBracketsSignsAndLengthAreInclusive) {
    const std::string deep32 = repeat("(", 32) + "1" + repeat(")", 32);
    EXPECT_EQ(evaluate(deep32), 1.0);
    // The place named is the 33rd opening bracket, the first one over the limit, not the end of
    // the text.
    EXPECT_EQ(try_evaluate(repeat("(", 33) + "1" + repeat(")", 33)).second,
              "33 文字目: かっこが深すぎます (32 重まで)");

    // An even number of minus signs cancels out, so 32 of them leave +1.
    EXPECT_EQ(evaluate(repeat("-", 32) + "1"), 1.0);
    // After the star come 15 pairs and one more plus, 31 signs in a row and within the limit. The
    // 15 minus signs are an odd number, so the factor is -1 and the product -2.
    EXPECT_EQ(evaluate("2*" + repeat("+-", 15) + "+1"), -2.0);
    EXPECT_EQ(try_evaluate(repeat("-", 33) + "1").second, "33 文字目: 符号 (+ -) が続きすぎです");

    // 200 characters after trimming are read; one more fails before anything
    // else is examined, even an unknown character at the start.
    const std::string text200 = repeat("1+", 99) + "10";
    ASSERT_EQ(text200.size(), 200u);
    // 99 ones and the final 10 add up to 109. With the four outer spaces the typed text has 204
    // characters, which passes because blanks at the ends are cut before counting.
    EXPECT_EQ(evaluate("  " + text200 + "  "), 109.0);
    EXPECT_EQ(try_evaluate("%" + text200).second, "式が長すぎます (200 文字まで)");
    // Counted in characters as typed, not bytes: 200 full-width digits are read.
    EXPECT_EQ(evaluate(repeat("１", 200)), evaluate(repeat("1", 200)));
}

TEST(Evaluate, DeepTreesAreRefusedRatherThanRecursedInto) {
    // Each level of brackets with its signs adds to the tree's depth.
    std::string text = "1";
    // Each round adds 20 signs and two brackets, so the text ends at 1 + 8 * 22 = 177 characters.
    // With 8 levels of brackets and runs of 20 signs it stays under the limits for length,
    // brackets and signs, leaving the depth of the tree as the one reason to refuse it.
    for (int i = 0; i < 8; ++i) {
        text = repeat("-", 20) + "(" + text + ")";
    }
    ASSERT_LE(text.size(), 200u);
    EXPECT_EQ(try_evaluate(text).second, "式が複雑すぎます");
}

// In the mapped text "pi+1**2" the first star is the fifth character, so a position taken from
// there without converting back would point one too far.
TEST(Evaluate, PositionsCountCharactersAsTypedAcrossMappedCharacters) {
    // "π" becomes two letters but stays one typed character: the star after it is at 4.
    EXPECT_EQ(try_evaluate("π+１**2").second, "4 文字目: 累乗 (**) は使えません");
    // Characters beyond the BMP count once.
    EXPECT_EQ(try_evaluate("𝟘+😀").second,
              "1 文字目: 「𝟘」は使えません (使えるのは 数字 + - * / ( ) sqrt pi)");
    // The character is quoted whole in the message, unlike the control and zero-width characters
    // of the first table, which are shown as "?".
    EXPECT_EQ(try_evaluate("1+😀").second,
              "3 文字目: 「😀」は使えません (使えるのは 数字 + - * / ( ) sqrt pi)");
}

// Normalizing never judges the text: signs such as @ and < that evaluate has no use for come
// through as well, because point input needs them. One character may become several, as √ becomes
// sqrt.
TEST(Normalize, MapsFullWidthFormsAndLookAlikes) {
    EXPECT_EQ(normalize("＠１０００，２０００"), "@1000,2000");
    EXPECT_EQ(normalize("ｓｑｒｔ（２）＜４５"), "sqrt(2)<45");
    EXPECT_EQ(normalize("π×Π÷√"), "pi*pi/sqrt");
    // Nine different dashes and long-vowel marks give nine ASCII minus signs, one for one.
    EXPECT_EQ(normalize("‐‑‒–—―ーｰ−"), "---------");
    EXPECT_EQ(normalize("\u3000、。"), " ,.");
    EXPECT_EQ(normalize("ａ～"), "a~");
    // A character without an ASCII counterpart stays as typed, so that a later refusal can still
    // quote it.
    EXPECT_EQ(normalize("円"), "円");
}

TEST(PlainNumber, AcceptsOnlyOneOrdinaryAsciiNumber) {
    struct C { const char* text; bool plain; };
    // The text is judged as typed, without normalizing: "９１０" is not plain even though it
    // evaluates to 910. A sign and blanks around the number are accepted, an exponent is not.
    for (const C& c : {C{"910", true}, C{"-3.5", true}, C{".5", true}, C{"5.", true}, C{" \t+12 ", true},
                       C{".", false}, C{"-", false}, C{"", false}, C{"1820/2", false}, C{"９１０", false},
                       C{"1e3", false}, C{"1.2.3", false}}) {
        EXPECT_EQ(is_plain_number(c.text), c.plain) << c.text;
    }
}

TEST(ExpressionLike, TellsExpressionsFromNumbersBeingTyped) {
    struct C { const char* text; bool expression; };
    // Half-typed numbers such as "-", "." or "5." must not count as expressions, and neither do
    // malformed ones such as "1.2.3" or "12a". An unfinished "sqrt(" does count, so a true result
    // does not promise that the text can be evaluated. Full-width digits count too, since they
    // need reading before they are a number.
    for (const C& c : {C{"-", false}, C{"5.", false}, C{"3.14", false}, C{".", false}, C{"-.5", false},
                       C{"", false}, C{"  ", false}, C{"1820/2", true}, C{"９１０", true}, C{"1.2.3", false},
                       C{"1..", false}, C{"12a", false}, C{"sqrt(", true}, C{"910*2", true},
                       C{"1.5+2.5", true}, C{"1,2", false}}) {
        EXPECT_EQ(is_expression_like(c.text), c.expression) << c.text;
    }
}

TEST(FormatNumber, RoundsAndDropsTrailingZeros) {
    struct C { double value; int decimals; const char* text; };
    // Exact ties go to the even digit: 2.5 gives 2, 3.5 gives 4 and 1.25 gives 1.2. A value that
    // rounds to zero loses its minus sign, negative decimals act as 0, and zeros are dropped only
    // after the decimal point, so 1e9 keeps all of its own.
    for (const C& c : {C{2.0 / 3.0, 6, "0.666667"}, C{910.0, 6, "910"}, C{-0.0, 6, "0"},
                       C{1820.0 / 3.0, 6, "606.666667"}, C{-0.0000001, 6, "0"}, C{2.5, 0, "2"},
                       C{3.5, 0, "4"}, C{1.25, 1, "1.2"}, C{123.456, -3, "123"}, C{1e9, 2, "1000000000"},
                       C{-12.5, 2, "-12.5"}, C{INFINITY, 6, "inf"}, C{-INFINITY, 6, "-inf"}, C{NAN, 6, "nan"}}) {
        EXPECT_EQ(format_number(c.value, c.decimals), c.text) << c.value;
    }
    // All 301 digits are written out, with no exponent and no cut at a fixed buffer size.
    EXPECT_EQ(format_number(1e300).size(), 301u);
}

TEST(PointInput, ReadsTheThreeKinds) {
    struct C {
        const char* text;
        const char* kind;
        // For "xy" a and b are the two coordinates, for "polar" the length and the angle, and for
        // "length" only a is set. An empty a in "polar" means nothing stood before the "<", which
        // differs from a length of 0.
        std::optional<double> a;
        std::optional<double> b;
        bool had_at;
    };
    // Each part is read as an expression of its own, so "@ 910*2 , 0" gives 1820 and 0 with the
    // blanks ignored. Full-width signs and the Japanese comma separate the parts just like ASCII
    // ones.
    for (const C& c : {C{"1000,2000", "xy", 1000, 2000, false}, C{"＠1000，2000", "xy", 1000, 2000, true},
                       C{"@ 910*2 , 0", "xy", 1820, 0, true}, C{"<45", "polar", std::nullopt, 45, false},
                       C{"100<45", "polar", 100, 45, false}, C{"@ <90", "polar", std::nullopt, 90, true},
                       C{"1820/2", "length", 910, std::nullopt, false}, C{"1000、2000", "xy", 1000, 2000, false},
                       C{"＠１０００，２０００", "xy", 1000, 2000, true}}) {
        const PointInput p = parse_point_input(c.text);
        EXPECT_EQ(p.kind, c.kind) << c.text;
        EXPECT_EQ(p.a, c.a) << c.text;
        EXPECT_EQ(p.b, c.b) << c.text;
        EXPECT_EQ(p.had_at, c.had_at) << c.text;
    }
}

TEST(PointInput, RefusesWithTheReasonOfTheWholeOrOfAComponent) {
    struct C { const char* text; const char* message; };
    // Positions count within the failing part: in "5,1+" the plus is character 2 of "1+", though
    // it is the fourth of the whole text.
    for (const C& c : {C{"@", "@ の後ろに値がありません"}, C{"  ", "式が空です"},
                       C{"1,2,3", "「,」が多すぎます (dx,dy の 2 つまで)"}, C{"1,", "式が空です"},
                       C{"1<2<3", "「<」が多すぎます (長さ<角度)"}, C{"10<", "式が空です"},
                       // The comma is looked for first; the first part then fails as an expression,
                       // with its position counted from the start of that part.
                       C{"10<5,3", "3 文字目: 「<」は使えません (使えるのは 数字 + - * / ( ) sqrt pi)"},
                       C{"5,1+", "2 文字目: 式が途中で終わっています (「+」の後ろに数がありません)"}}) {
        try {
            parse_point_input(c.text);
            // Not fatal, so the remaining rows still run after one text is wrongly accepted.
            ADD_FAILURE() << c.text;
        } catch (const ExprError& e) {
            EXPECT_EQ(e.message(), c.message) << c.text;
        }
    }
}

TEST(PointInput, AppliesTheLimitAndTheGivenReader) {
    // evaluate refuses exponents, so "1e9" can be read only if the given reader replaces it for
    // the parts. The empty limit lets the large value through.
    EXPECT_EQ(parse_point_input("1e9,0", std::nullopt, [](const std::string& s) { return s == "1e9" ? 1e9 : 0.0; }).a,
              1e9);
    try {
        parse_point_input("2000,1", 1000.0);
        FAIL();
    } catch (const ExprError& e) {
        EXPECT_EQ(e.message(), "数が大きすぎます");
    }
    // The limit applies to the size without the sign and is inclusive, so -1000 and 1000 both pass
    // at 1000.
    EXPECT_EQ(parse_point_input("-1000<1000", 1000.0).a, -1000.0);
    // Whatever the reader throws reaches the caller.
    const ComponentReader refusing = [](const std::string&) -> double { throw ValueError("no"); };
    EXPECT_THROW(parse_point_input("1", std::nullopt, refusing), ValueError);
    const ComponentReader infinite = [](const std::string&) { return INFINITY; };
    // Even with no limit set, a reader's infinite result is refused, so callers never receive a
    // coordinate that is not finite.
    EXPECT_THROW(parse_point_input("1", std::nullopt, infinite), ExprError);
}

TEST(LooksLikePointInput, TellsNumbersFromCommandNames) {
    struct C { const char* text; bool numeric; };
    // Letters are accepted only as the whole names pi and sqrt: "PIT" and "SPI" contain pi but
    // stay commands, and "2L" is refused despite its digit. A lone sign or point holds no number
    // and is not taken as input either.
    for (const C& c : {C{"L", false}, C{"PL", false}, C{"pi", true}, C{"(2)", true}, C{"+", false},
                       C{"-", false}, C{".", false}, C{"PIT", false}, C{"SPI", false}, C{"", false},
                       C{"1000,2000", true}, C{"＠１０００，２０００", true}, C{"<45", true}, C{"1820/2", true},
                       C{"Ｌ", false}, C{"2L", false}, C{"sqrt(2)", true}, C{"1=2", false}}) {
        EXPECT_EQ(looks_like_point_input(c.text), c.numeric) << c.text;
    }
}

TEST(DescribePointInput, PreviewsOnlyWhatNeedsComputing) {
    struct C { const char* text; std::optional<std::string> preview; };
    // No preview is given where the text already shows its numbers, as in "1000,2000", nor where
    // it cannot be read yet, as in "1820/". The preview leaves out the @ and computes each part,
    // so "@910*2,0" shows "= 1820, 0".
    for (const C& c : {C{"1000,2000", std::nullopt}, C{"910", std::nullopt}, C{"1820/", std::nullopt},
                       C{"1820/2<45", "= 910<45"}, C{"@910*2,0", "= 1820, 0"}, C{"1820/2", "= 910"},
                       C{"<90/2", "= <45"}, C{"@", std::nullopt}, C{"2/3", "= 0.666667"},
                       C{"1000,", std::nullopt}, C{"1e3*1e3", std::nullopt}}) {
        EXPECT_EQ(describe_point_input(c.text), c.preview) << c.text;
    }
    // The product is 1,001,000,000, just over the limit of 1e9, so the refusal becomes an empty
    // preview rather than an exception.
    EXPECT_EQ(describe_point_input("1000*1000*1001", 1e9), std::nullopt);
    EXPECT_EQ(describe_point_input("1000*1000", 1e9), "= 1000000");
}

} // namespace
} // namespace pelmio::expr_input

namespace pelmio::expr_input {
namespace {

/// Random texts over the characters that matter: every one is read to a finite
/// value or refused with an ExprError whose position lies inside the text, and
/// no text slips past the token checks into a tree that cannot be built.
TEST(Evaluate, RandomTextsAreReadOrRefusedWithAPlaceInsideTheText) {
    // Multi-byte characters and the stray letters "e" and "_" are mixed in so that position
    // mapping and joined names such as "pi_" are exercised along with plain syntax.
    const std::vector<std::string> pieces = {"0", "1", "9", ".", "+", "-", "*", "/", "(", ")", " ", "\t",
                                             "pi", "sqrt", "e", "_", "１", "＋", "（", "）", "π", "√", "×",
                                             "ー", "\u3000", "😀", "\u200b", ",", "<", "^"};
    // The fixed seed repeats the same texts on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(20261215);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    // At most 24 pieces of at most 4 characters make 96, so the limit of 200 characters is never
    // what refuses a text here.
    std::uniform_int_distribution<int> length(0, 24);
    for (int round = 0; round < 50000; ++round) {
        std::string text;
        int chars = 0;
        for (int n = length(random); n > 0; --n) {
            const std::string& piece = pieces[pick(random)];
            text += piece;
            // Counts characters as typed, not bytes or mapped letters: "π" followed by "sqrt" and
            // "😀" makes 1 + 4 + 1 = 6.
            chars += piece == "pi" ? 2 : piece == "sqrt" ? 4 : 1;
        }
        try {
            const double value = evaluate(text);
            ASSERT_TRUE(std::isfinite(value)) << text;
        } catch (const ExprError& e) {
            // This reason means the token checks let a text through that then gave no tree, so
            // meeting it points to a gap in those checks.
            ASSERT_NE(e.reason, "式を読めません") << text;
            if (e.pos) {
                ASSERT_GE(*e.pos, 0) << text;
                // Strictly below the count, because pos is 0-based: in a text of 5 characters the
                // last one is at 4.
                ASSERT_LT(*e.pos, chars) << text;
            }
        }
        // These three run on each text, readable or not, and must answer without throwing.
        ASSERT_NO_THROW(looks_like_point_input(text));
        ASSERT_NO_THROW(describe_point_input(text));
        ASSERT_NO_THROW(is_expression_like(text));
    }
}

} // namespace
} // namespace pelmio::expr_input
