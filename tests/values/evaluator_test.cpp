// The evaluator on hand-built tokenised expressions: precedence, the wanted
// type, integer overflow, DIV and MOD signs, comparisons by bit pattern,
// string comparison and concatenation, indirection, and the control stack
// left as it was found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/control_stack.hpp"
#include "core/errors.hpp"
#include "platform/big_stack.hpp"
#include "platform/memory.hpp"
#include "tests/support/session.hpp"
#include "values/evaluator.hpp"

namespace {

using namespace values;
using Bytes = std::vector<uint8_t>;

// Token and code bytes.
constexpr uint8_t OR = 0xF6, AND = 0xF4, EOR = 0xF5, MOD = 0xF2, DIV = 0xF3, NOT = 0xD3;
// The operators have codes of their own, not their ASCII characters: plus is 0x3B here, where
// ASCII has 0x2B.
constexpr uint8_t PLUS = 0x3B, MINUS = 0x3D, TIMES = 0x3A, SLASH = 0x3F, EQ = 0x4D, LT = 0x4C,
                  GT = 0x4E, NE = 0x48, LE = 0x47, GE = 0x49, OPEN = 0x38, CLOSE = 0x39,
                  QUERY = 0x4F, PLING = 0x31;

// A small integer constant: the marker 0x01 and its value. Negative numbers in the tables are
// written as MINUS in front of a constant.
Bytes i8(uint8_t v) { return {0x01, v}; }
// The marker 0x04 and four bytes, lowest first: 65536 becomes 04 00 00 01 00.
Bytes i32(uint32_t v) { return {0x04, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
// Takes the bits of the double rather than its value, so that a case fixes the operand exactly,
// and writes them lowest byte first.
Bytes real(uint64_t bits) {
    Bytes b = {0x07};
    for (int i = 0; i < 8; ++i) b.push_back(uint8_t(bits >> (8 * i)));
    return b;
}
// The length is one byte, so s may have at most 255 characters.
Bytes str(const std::string& s) {
    Bytes b = {0x0C, uint8_t(s.size())};
    b.insert(b.end(), s.begin(), s.end());
    return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes op(uint8_t c) { return {c}; }

// Doubles as bit patterns. Results are compared in this form, which keeps -0 and +0 apart and
// allows no rounding tolerance.
constexpr uint64_t kOne = 0x3FF0000000000000, kMinusOne = 0xBFF0000000000000,
                   kOneAndHalf = 0x3FF8000000000000, kTwoAndHalf = 0x4004000000000000,
                   kThreeAndHalf = 0x400C000000000000, kMinusTwo = 0xC000000000000000,
                   kMinusFivePointNine = 0xC01799999999999A, kTwoToThe31 = 0x41E0000000000000;

// An error leaves kTypeNone and 0 in the first two members. In the tables below, error 1 is
// integer overflow and error 2 is division by zero.
struct Result {
    ValueType type;
    int64_t value;  // integer value, or the bits of a real
    int error = -1;
};

class Evaluator : public ::testing::Test {
protected:
    void SetUp() override { test::fresh_interpreter(host_); }
    // Evaluates one expression and turns either outcome into a Result, so that the tables can list
    // errors beside values. The bytes are taken by value because the end mark is added to them.
    Result eval(Bytes b, ValueType wanted = kTypeInteger) {
        // The evaluator needs something to stop at: 13 ends a line, and finding p on it afterwards
        // shows that nothing was left unread.
        b.push_back(0x0D);
        const uint8_t* p = b.data();
        // Taken before the call, because what matters is that the depth comes back unchanged, not
        // that it is zero.
        uint16_t depth = core::stack_depth();
        try {
            ValueType t = evaluate(p, wanted);
            EXPECT_EQ(core::stack_depth(), depth) << "operand entries are all popped";
            EXPECT_EQ(*p, 0x0D) << "the whole expression is consumed";
            // The value is left in the global g_acc, and the returned type says which member holds
            // it. A real is passed on as its bits.
            return {t, t == kTypeReal ? int64_t(g_acc.real.bits) : g_acc.integer};
        } catch (const core::BasicError& e) {
            // The stack depth is not compared on this path, since an error leaves the expression
            // half done.
            return {kTypeNone, 0, e.number};
        }
    }
    test::ScriptHost host_;
};

// Integers and reals mix by fixed rules. AND, NOT and MOD cut a real operand to an integer first:
// 1.5 AND 3 is 1 AND 3, and -5.9 MOD 2.5 is -5 MOD 2 = -1. AND and NOT then give a real again, but
// MOD and DIV an integer. AND binds tighter than OR: 6 AND 3 OR 8 is 2 OR 8 = 10, where the other
// grouping would give 2. Comparisons run from left to right, so 1<2<3 compares -1 with 3.
TEST_F(Evaluator, ArithmeticTable) {
    struct Case {
        const char* what;
        Bytes expr;
        ValueType wanted;
        Result expect;
    } cases[] = {
        {"1 OR 2 AND 3", cat({i8(1), op(OR), i8(2), op(AND), i8(3)}), kTypeInteger, {kTypeInteger, 3}},
        {"6 AND 3 OR 8", cat({i8(6), op(AND), i8(3), op(OR), i8(8)}), kTypeInteger, {kTypeInteger, 10}},
        {"1 EOR 3", cat({i8(1), op(EOR), i8(3)}), kTypeInteger, {kTypeInteger, 2}},
        {"1.5 AND 3", cat({real(kOneAndHalf), op(AND), i8(3)}), kTypeInteger, {kTypeReal, int64_t(kOne)}},
        {"3 AND 1.5", cat({i8(3), op(AND), real(kOneAndHalf)}), kTypeInteger, {kTypeReal, int64_t(kOne)}},
        {"-7 MOD 2", cat({op(MINUS), i8(7), op(MOD), i8(2)}), kTypeInteger, {kTypeInteger, -1}},
        {"7 MOD -3", cat({i8(7), op(MOD), op(MINUS), i8(3)}), kTypeInteger, {kTypeInteger, 1}},
        {"-5.9 MOD 2.5", cat({real(kMinusFivePointNine), op(MOD), real(kTwoAndHalf)}), kTypeInteger, {kTypeInteger, -1}},
        {"7 DIV 2", cat({i8(7), op(DIV), i8(2)}), kTypeInteger, {kTypeInteger, 3}},
        {"-7 DIV 2", cat({op(MINUS), i8(7), op(DIV), i8(2)}), kTypeInteger, {kTypeInteger, -3}},
        {"7/2 is real", cat({i8(7), op(SLASH), i8(2)}), kTypeInteger, {kTypeReal, int64_t(kThreeAndHalf)}},
        {"5 MOD 0", cat({i8(5), op(MOD), i8(0)}), kTypeInteger, {kTypeNone, 0, 2}},
        {"0 DIV 0", cat({i8(0), op(DIV), i8(0)}), kTypeInteger, {kTypeNone, 0, 2}},
        {"0/0", cat({i8(0), op(SLASH), i8(0)}), kTypeInteger, {kTypeNone, 0, 2}},
        {"2147483647+1 integer", cat({i32(2147483647), op(PLUS), i8(1)}), kTypeInteger, {kTypeNone, 0, 1}},
        {"2147483647+1 real", cat({i32(2147483647), op(PLUS), i8(1)}), kTypeReal, {kTypeReal, int64_t(kTwoToThe31)}},
        {"-2147483647-2", cat({op(MINUS), i32(2147483647), op(MINUS), i8(2)}), kTypeInteger, {kTypeNone, 0, 1}},
        {"65536*65536", cat({i32(65536), op(TIMES), i32(65536)}), kTypeInteger, {kTypeNone, 0, 1}},
        {"-65536*32768 is refused too", cat({op(MINUS), i32(65536), op(TIMES), i32(32768)}), kTypeInteger, {kTypeNone, 0, 1}},
        {"-46340*46340", cat({op(MINUS), i32(46340), op(TIMES), i32(46340)}), kTypeInteger, {kTypeInteger, -2147395600}},
        {"-2147483648 DIV -1 wraps", cat({op(MINUS), i32(0x80000000), op(DIV), op(MINUS), i8(1)}), kTypeInteger, {kTypeInteger, INT32_MIN}},
        {"-2147483648 MOD -1", cat({op(MINUS), i32(0x80000000), op(MOD), op(MINUS), i8(1)}), kTypeInteger, {kTypeInteger, 0}},
        {"--3", cat({op(MINUS), op(MINUS), i8(3)}), kTypeInteger, {kTypeInteger, 3}},
        {"1.5+(2 DIV 1)", cat({real(kOneAndHalf), op(PLUS), op(OPEN), i8(2), op(DIV), i8(1), op(CLOSE)}), kTypeInteger, {kTypeReal, int64_t(kThreeAndHalf)}},
        {"2*3+4*5", cat({i8(2), op(TIMES), i8(3), op(PLUS), i8(4), op(TIMES), i8(5)}), kTypeInteger, {kTypeInteger, 26}},
        {"an integer wanted as real", i8(1), kTypeReal, {kTypeReal, int64_t(kOne)}},
        {"NOT 0", cat({op(NOT), i8(0)}), kTypeInteger, {kTypeInteger, -1}},
        {"NOT 1.5", cat({op(NOT), real(kOneAndHalf)}), kTypeInteger, {kTypeReal, int64_t(kMinusTwo)}},
        {"NOT 1=1", cat({op(NOT), i8(1), op(EQ), i8(1)}), kTypeInteger, {kTypeInteger, 0}},
        {"1<2<3", cat({i8(1), op(LT), i8(2), op(LT), i8(3)}), kTypeInteger, {kTypeInteger, -1}},
        {"3=3.0", cat({i8(3), op(EQ), real(0x4008000000000000)}), kTypeInteger, {kTypeReal, int64_t(kMinusOne)}},
        {"3<4", cat({i8(3), op(LT), i8(4)}), kTypeInteger, {kTypeInteger, -1}},
        {"-(0.0)=0.0 compares bits", cat({op(MINUS), real(0), op(EQ), real(0)}), kTypeInteger, {kTypeReal, 0}},
        {"-(0.0)<0.0", cat({op(MINUS), real(0), op(LT), real(0)}), kTypeInteger, {kTypeReal, int64_t(kMinusOne)}},
        {"3<>3 >= <= >", cat({i8(3), op(NE), i8(3), op(GE), i8(0)}), kTypeInteger, {kTypeInteger, -1}},
        {"2<=2", cat({i8(2), op(LE), i8(2)}), kTypeInteger, {kTypeInteger, -1}},
        {"2>2", cat({i8(2), op(GT), i8(2)}), kTypeInteger, {kTypeInteger, 0}},
        {"x-x is +0", cat({real(kOneAndHalf), op(MINUS), real(kOneAndHalf)}), kTypeInteger, {kTypeReal, 0}},
    };
    // The wanted type decides about overflow: 2147483647+1 is error 1 when an integer is wanted
    // and 2 to the power 31 when a real is. A product of exactly -2147483648 is refused although
    // it would fit in 32 bits, but dividing that number by -1 wraps round to itself.
    for (const Case& c : cases) {
        Result r = eval(c.expr, c.wanted);
        EXPECT_EQ(r.error, c.expect.error) << c.what;
        // Error cases pass through the same checks, as both sides then hold kTypeNone and 0.
        EXPECT_EQ(r.type, c.expect.type) << c.what;
        EXPECT_EQ(r.value, c.expect.value) << c.what;
    }
}

// The first differing byte decides, so "B" is greater than "ABC" despite being shorter. If there
// is none, the shorter string is the lesser, and the empty string comes before all others.
TEST_F(Evaluator, StringComparisonsTable) {
    // As long as a length byte allows, to test the comparison over a full string.
    std::string long_a(255, 'z');
    struct Case {
        std::string left;
        uint8_t op;
        std::string right;
        bool expect;
    } cases[] = {
        {"ABC", LT, "ABD", true}, {"AB", LT, "ABC", true},   {"", LT, "A", true},
        {"B", GT, "ABC", true},   {"a", GT, "A", true},      {"ABC", LT, "AB", false},
        {long_a, EQ, long_a, true}, {"A", NE, "A", false},   {"A", GE, "A", true},
        {"\xff", GT, "\x01", true},
    };
    // The pair 0xFF and 0x01 needs unsigned bytes: as a signed char 0xFF would be -1 and come
    // first.
    for (const Case& c : cases) {
        Result r = eval(cat({str(c.left), op(c.op), str(c.right)}));
        EXPECT_EQ(r.type, kTypeInteger) << c.left << " vs " << c.right;
        EXPECT_EQ(r.value, c.expect ? -1 : 0) << c.left << " vs " << c.right;
    }
    // A comparison in a real context gives a real TRUE.
    EXPECT_EQ(eval(cat({str("A"), op(EQ), str("A")}), kTypeReal).value, int64_t(kMinusOne));
    // It binds tighter than the numeric operators: ("A"="A") AND 1.
    EXPECT_EQ(eval(cat({str("A"), op(EQ), str("A"), op(AND), i8(1)})).value, 1);
}

TEST_F(Evaluator, ConcatenationAndItsLimit) {
    Bytes ab = cat({str("A"), op(PLUS), str("B")});
    ab.push_back(0x0D);
    const uint8_t* p = ab.data();
    // A string result does not go through g_acc, so this case calls evaluate_string itself and
    // reads the characters by their length.
    ASSERT_TRUE(evaluate_string(p));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(current_string().chars), current_string().length), "AB");

    // 200 + 55 is 255 characters, the most a length byte can hold. Comparing the result with a
    // string makes the whole expression a number, which eval can return.
    EXPECT_EQ(eval(cat({str(std::string(200, 'x')), op(PLUS), str(std::string(55, 'y')), op(EQ),
                        str("")})).value, 0);
    // 301 characters would leave 45 in a length byte that wrapped, so the sum has to be refused
    // before it is stored.
    EXPECT_EQ(eval(cat({str(std::string(200, 'x')), op(PLUS), str(std::string(101, 'y')), op(EQ),
                        str("")})).error, core::kErrStringTooLong);
}

TEST_F(Evaluator, IndirectionOnWorkspaceAddresses) {
    // Address &20000010 is paragraph &2000, offset &10: linear &20010.
    platform::wr32(platform::Linear{0x20010}, 0x12345678);
    // The lowest byte is stored first, so QUERY at the address itself reads 0x78 and three bytes
    // further on 0x12. PLING reads all four bytes.
    EXPECT_EQ(eval(cat({op(QUERY), op(OPEN), i32(0x20000010), op(CLOSE)})).value, 0x78);
    EXPECT_EQ(eval(cat({op(PLING), op(OPEN), i32(0x20000010), op(CLOSE)})).value, 0x12345678);
    // Binary forms: the address is the sum.
    EXPECT_EQ(eval(cat({i32(0x20000010), op(QUERY), i8(3)})).value, 0x12);
    // A carry out of the offset goes into the paragraph: &1FFFFFFF + &11 = &20000010.
    EXPECT_EQ(eval(cat({i32(0x1FFFFFFF), op(PLING), i8(0x11)})).value, 0x12345678);
    // A real address gives a real value.
    Result r = eval(cat({op(QUERY), op(OPEN), real(0x41C0000008000000), op(CLOSE)}));
    EXPECT_EQ(r.type, kTypeReal);
    // Addresses wrap at 1 MiB: paragraph &FFFF offset &20 is linear &10.
    platform::wr8(platform::Linear{0x10}, 0xAB);
    // &FFFF0 + &20 is &100010, one bit more than the 20 of an address, and dropping that bit
    // leaves &10.
    EXPECT_EQ(eval(cat({op(QUERY), op(OPEN), i32(0xFFFF0020), op(CLOSE)})).value, 0xAB);
}

TEST_F(Evaluator, DeepNestingEndsInNoSpaceNotACrash) {
    // 1+(1+(1+(... far deeper than a line allows, through the stack limit.
    Bytes b;
    // Each level adds four bytes and one open parenthesis whose sum cannot be finished yet, so
    // 20000 operands are pending before the innermost 1 is reached.
    for (int i = 0; i < 20000; ++i) b = cat({b, i8(1), op(PLUS), op(OPEN)});
    b = cat({b, i8(1)});
    for (int i = 0; i < 20000; ++i) b.push_back(CLOSE);
    Result r;
    // The nested calls get a large stack, so that the interpreter's own limit is what ends them.
    // eval catches the error inside the lambda and hands it out through r, so no exception has to
    // cross from one stack to the other.
    platform::run_on_big_stack([&] { r = eval(b); });
    EXPECT_EQ(r.error, core::kErrNoSpace);
}

}  // namespace
