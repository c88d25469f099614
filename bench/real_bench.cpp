// Micro-benchmarks of the real arithmetic on the evaluator's hot path (add,
// multiply, divide) and of the number reader and formatter.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "values/number_format.hpp"
#include "values/number_scan.hpp"
#include "values/real.hpp"

namespace {

using values::Real;

// Operands of moderate size with random mantissas and both signs, so that
// no result overflows and the operations take their usual paths.
std::vector<Real> operands(uint64_t seed, size_t count) {
    std::mt19937_64 rng(seed);
    std::vector<Real> v(count);
    for (auto& x : v) {
        uint64_t exponent = 1023 - 40 + rng() % 80;
        x.bits = (rng() & values::kSignBit) | (exponent << 52) | (rng() & values::kFractionMask);
    }
    return v;
}

constexpr size_t kCount = 4096;  // a power of two: the index wraps with a mask

template <Real (*Op)(Real, Real)>
void binary(benchmark::State& state) {
    std::vector<Real> a = operands(1, kCount), b = operands(2, kCount);
    size_t i = 0;
    for (auto _ : state) {
        Real r = Op(a[i], b[i]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kCount - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

// A dependent chain: each result feeds the next operation, which measures
// latency rather than throughput (a loop summing a series looks like this).
void add_chain(benchmark::State& state) {
    std::vector<Real> b = operands(2, kCount);
    for (auto& x : b) x.bits &= ~values::kSignBit;
    Real acc{0x3FF0000000000000};
    size_t i = 0;
    for (auto _ : state) {
        acc = values::real_add(acc, b[i]);
        benchmark::DoNotOptimize(acc);
        i = (i + 1) & (kCount - 1);
        if (i == 0) acc = Real{0x3FF0000000000000};
    }
    state.SetItemsProcessed(state.iterations());
}

void format_real(benchmark::State& state) {
    std::vector<Real> a = operands(3, kCount);
    char out[values::kNumberTextSize];
    size_t i = 0;
    for (auto _ : state) {
        int n = values::format_real(a[i], 10, false, out);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & (kCount - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

void scan_literal(benchmark::State& state) {
    const char* texts[] = {"1.2", "123.456", "3.14159265358979", "1E-11", "65536", "0.000123"};
    size_t i = 0;
    for (auto _ : state) {
        const char* t = texts[i];
        values::ScannedNumber r = values::scan_literal(t, std::strlen(t));
        benchmark::DoNotOptimize(r);
        i = (i + 1) % 6;
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(binary<values::real_add>)->Name("real_add");
BENCHMARK(binary<values::real_mul>)->Name("real_mul");
BENCHMARK(binary<values::real_div>)->Name("real_div");
BENCHMARK(add_chain)->Name("real_add_chain");
BENCHMARK(format_real)->Name("format_real");
BENCHMARK(scan_literal)->Name("scan_literal");
