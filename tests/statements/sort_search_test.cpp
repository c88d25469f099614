// SORT and SEARCH( on arrays built by typed programs and read back from the
// workspace: the order of every key kind with and without R and S, partner
// rows moving with their keys, string characters never moving, the
// insertion points of SEARCH( with X, and the time of large sorts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/workspace.hpp"
#include "platform/memory.hpp"
#include "tests/support/session.hpp"
#include "values/variables.hpp"

namespace {

using platform::get16;
using platform::get32;

// Types more lines into the workspace left by the previous session.
std::string type_more(const std::string& typed) {
    test::ScriptHost host;
    host.type(typed);
    return test::run_session(host, true);
}

// An array's block, found through its record.
struct ArrayView {
    int block;
    int dims;
    std::vector<int> bounds;
    uint16_t data;
    int kind;
};

ArrayView array(const std::string& name) {
    values::VariableRecord r =
        values::find_variable(reinterpret_cast<const uint8_t*>(name.data()), int(name.size()));
    const uint8_t* vars = core::block_ptr(core::kVariablesBlock);
    const uint8_t* type = vars + r.reference + vars[r.reference];
    ArrayView v;
    v.block = type[1];
    const uint8_t* a = core::block_ptr(v.block);
    v.dims = a[0];
    for (int k = 0; k < v.dims; ++k) v.bounds.push_back(get16(a + 2 + 2 * k));
    v.data = uint16_t(2 + 2 * v.dims);
    v.kind = *type & values::kKindMask;
    return v;
}

std::vector<int32_t> integers(const std::string& name) {
    ArrayView v = array(name);
    std::vector<int32_t> out;
    for (int i = 0; i <= v.bounds[0]; ++i)
        out.push_back(int32_t(get32(core::block_ptr(v.block, uint16_t(v.data + 4 * i)))));
    return out;
}

std::vector<uint64_t> real_bits(const std::string& name) {
    ArrayView v = array(name);
    std::vector<uint64_t> out;
    for (int i = 0; i <= v.bounds[0]; ++i) {
        const uint8_t* p = core::block_ptr(v.block, uint16_t(v.data + 8 * i));
        out.push_back(get32(p) | uint64_t(get32(p + 4)) << 32);
    }
    return out;
}

std::vector<std::string> strings(const std::string& name) {
    ArrayView v = array(name);
    std::vector<std::string> out;
    for (int i = 0; i <= v.bounds[0]; ++i) {
        const uint8_t* cell = core::block_ptr(v.block, uint16_t(v.data + 4 * i));
        const uint8_t* chars = core::block_ptr(v.block + 1, get16(cell + 2));
        out.emplace_back(reinterpret_cast<const char*>(chars), cell[1]);
    }
    return out;
}

// The bytes of a string array's private store.
std::vector<uint8_t> string_store(const std::string& name) {
    ArrayView v = array(name);
    const uint8_t* s = core::block_ptr(v.block + 1);
    return std::vector<uint8_t>(s, s + core::block_used(v.block + 1));
}

// A fresh session that fills K with n pseudo-random keys (fill is a
// statement setting element I%) and P% with the row numbers, then types
// `more`.
void build(const std::string& dim, int n, const std::string& fill, const std::string& more = "") {
    test::run_typed(dim + ":DIM P%(" + std::to_string(n - 1) + ")\n" + "FOR I%=0 TO " +
                    std::to_string(n - 1) + ":P%(I%)=I%:" + fill + ":NEXT\n" + more);
}

// Checks that P% is a permutation and that keys_after[i] == keys_before[P%(i)].
template <class T>
void expect_partner_follows(const std::vector<T>& before, const std::vector<T>& after) {
    std::vector<int32_t> p = integers("P%(");
    ASSERT_EQ(p.size(), before.size());
    std::vector<int32_t> sorted = p;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], int32_t(i)) << "not a permutation";
    for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i], before[p[i]]) << "row " << i;
}

// Equal keys keep the order of their rows (S): P% rises within each run.
template <class T>
void expect_stable(const std::vector<T>& after) {
    std::vector<int32_t> p = integers("P%(");
    for (size_t i = 1; i < after.size(); ++i)
        if (after[i] == after[i - 1]) {
            EXPECT_LT(p[i - 1], p[i]) << "rows " << i - 1 << ", " << i;
        }
}

struct SortCase {
    const char* options;  // "", "R,", "S," or "R,S,"
    int rows;
};

void PrintTo(const SortCase& c, std::ostream* os) { *os << "SORT " << c.options << " of " << c.rows; }

const SortCase kSortCases[] = {
    {"", 1}, {"", 2}, {"", 3}, {"", 4}, {"", 8}, {"", 9}, {"", 100}, {"", 1000},
    {"R,", 2}, {"R,", 9}, {"R,", 1000}, {"S,", 9}, {"S,", 300}, {"R,S,", 300},
};

class SortIntegers : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortIntegers, OrdersKeysAndCarriesThePartner) {
    const SortCase c = GetParam();
    // RND(7) gives many equal keys; the subtraction gives negative ones.
    build("DIM K%(" + std::to_string(c.rows - 1) + ")", c.rows, "K%(I%)=RND(7)-4");
    std::vector<int32_t> before = integers("K%(");
    type_more(std::string("SORT ") + c.options + "K%(0),P%(0)\n");
    std::vector<int32_t> after = integers("K%(");
    const bool descending = c.options[0] == 'R';
    if (descending)
        EXPECT_TRUE(std::is_sorted(after.rbegin(), after.rend()));
    else
        EXPECT_TRUE(std::is_sorted(after.begin(), after.end()));
    expect_partner_follows(before, after);
    if (std::strchr(c.options, 'S')) expect_stable(after);
}

std::string case_name(const ::testing::TestParamInfo<SortCase>& info) {
    std::string name;
    for (const char* o = info.param.options; *o; ++o)
        if (*o != ',') name += *o;
    return (name.empty() ? "Plain" : name) + std::to_string(info.param.rows);
}

INSTANTIATE_TEST_SUITE_P(Cases, SortIntegers, ::testing::ValuesIn(kSortCases), case_name);

// Reals in numeric order, -0 before +0, by their bits.
bool real_less(uint64_t a, uint64_t b) {
    auto key = [](uint64_t x) { return x >> 63 ? ~x : x | (uint64_t(1) << 63); };
    return key(a) < key(b);
}

TEST(SortReals, NumericOrderWithMinusZeroFirst) {
    build("DIM K(199)", 200, "K(I%)=(RND(9)-5)/4",
          "X=-(1.5-1.5):FOR I%=0 TO 199 STEP 7:K(I%)=X:NEXT\n");
    std::vector<uint64_t> before = real_bits("K(");
    ASSERT_NE(std::count(before.begin(), before.end(), 0x8000000000000000ull), 0) << "has -0";
    type_more("SORT K(0),P%(0)\n");
    std::vector<uint64_t> after = real_bits("K(");
    EXPECT_TRUE(std::is_sorted(after.begin(), after.end(), real_less));
    expect_partner_follows(before, after);
}

TEST(SortStrings, EmptyFirstPrefixFirstAndOnlyDescriptorsMove) {
    // Strings of 0 to 3 letters from A and B: many prefixes and duplicates.
    build("DIM K$(299)", 300, "K$(I%)=LEFT$(CHR$(64+RND(2))+CHR$(64+RND(2))+CHR$(64+RND(2)),RND(4)-1)");
    std::vector<std::string> before = strings("K$(");
    std::vector<uint8_t> store = string_store("K$(");
    type_more("SORT K$(0),P%(0)\n");
    std::vector<std::string> after = strings("K$(");
    EXPECT_TRUE(std::is_sorted(after.begin(), after.end()));  // byte order, "" first
    EXPECT_EQ(after.front(), "");
    expect_partner_follows(before, after);
    EXPECT_EQ(string_store("K$("), store) << "the characters stay where they are";

    type_more("FOR I%=0 TO 299:P%(I%)=I%:NEXT:SORT R,S,K$(0),P%(0)\n");
    std::vector<std::string> descending = strings("K$(");
    EXPECT_TRUE(std::is_sorted(descending.rbegin(), descending.rend()));
    EXPECT_EQ(descending.back(), "");
    expect_stable(descending);
}

TEST(SortRows, TwoDimensionalRowsMoveWhole) {
    // Row i holds (key, i, -i); sorting by column 0 must keep each row intact.
    test::run_typed("DIM M%(49,2):FOR I%=0 TO 49:M%(I%,0)=RND(10):M%(I%,1)=I%:M%(I%,2)=-I%:NEXT\n");
    type_more("SORT M%(0,0)\n");
    ArrayView v = array("M%(");
    int previous = -1;
    for (int i = 0; i <= 49; ++i) {
        const uint8_t* row = core::block_ptr(v.block, uint16_t(v.data + 12 * i));
        int key = int(get32(row)), a = int(get32(row + 4)), b = int(get32(row + 8));
        EXPECT_LE(previous, key);
        EXPECT_EQ(a, -b) << "row " << i << " was split";
        previous = key;
    }
}

// SEARCH( with X on an ascending array: the first row not less than s, as
// -(row + 1) when it is greater, and -(last + 2) past the end.
TEST(SearchOrdered, InsertionPointIsTheFirstRowNotLess) {
    test::run_typed("DIM N$(99):FOR I%=0 TO 99:N$(I%)=STR$(RND(50)):NEXT:SORT N$(0)\n");
    std::vector<std::string> sorted = strings("N$(");
    ASSERT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
    std::string program;
    std::vector<std::string> probes = {"", "0", "1", "25", "250", "5", "50", "51", "9", "99", "A"};
    for (const std::string& s : probes) program += "PRINT ;SEARCH(N$(0),\"" + s + "\"),X\n";
    std::string shown = type_more(program);
    std::string expected;
    for (const std::string& s : probes) {
        expected += ">PRINT ;SEARCH(N$(0),\"" + s + "\"),X\n";
        auto at = std::lower_bound(sorted.begin(), sorted.end(), s) - sorted.begin();
        bool found = at < int(sorted.size()) && sorted[at] == s;
        expected += std::to_string(found ? at : -(at + 1)) + "\n";
    }
    EXPECT_EQ(shown, expected + ">");
}

// The figures of the issue: 10 000 integers and 5 000 strings in well under a
// second.
double seconds_for(const std::string& typed) {
    auto start = std::chrono::steady_clock::now();
    type_more(typed);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(SortTiming, LargeArrays) {
    test::run_typed("DIM A%(9999):FOR I%=0 TO 9999:A%(I%)=RND:NEXT\n");
    double integers_s = seconds_for("SORT A%(0)\n");
    std::vector<int32_t> a = integers("A%(");
    EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));

    test::run_typed("DIM S$(4999):FOR I%=0 TO 4999:S$(I%)=STR$(RND)+\"x\":NEXT\n");
    double strings_s = seconds_for("SORT S$(0)\n");
    std::vector<std::string> s = strings("S$(");
    EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));

    std::printf("SORT of 10000 integers: %.1f ms; of 5000 strings: %.1f ms\n", integers_s * 1000,
                strings_s * 1000);
    EXPECT_LT(integers_s, 1.0);
    EXPECT_LT(strings_s, 1.0);
}

}  // namespace
