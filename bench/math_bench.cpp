// Micro-benchmarks of the mathematical functions, each beside the C library's
// function on the same arguments for a comparison figure. Only this file uses
// the host's floating point, and only for that comparison.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "values/math.hpp"

namespace {

using values::Real;

constexpr size_t kCount = 4096;  // a power of two: the index wraps with a mask

// Positive reals with unbiased exponents in [lo, hi] and random mantissas,
// with a random sign when asked.
std::vector<Real> arguments(uint64_t seed, int lo, int hi, bool signed_too) {
    std::mt19937_64 rng(seed);
    std::vector<Real> v(kCount);
    for (Real& x : v) {
        uint64_t e = uint64_t(values::kExponentBias + lo + int(rng() % uint64_t(hi - lo + 1)));
        uint64_t sign = signed_too ? (rng() & values::kSignBit) : 0;
        x.bits = sign | (e << 52) | (rng() & values::kFractionMask);
    }
    return v;
}

template <Real (*Function)(Real)>
void ours(benchmark::State& state, int lo, int hi, bool signed_too) {
    std::vector<Real> a = arguments(1, lo, hi, signed_too);
    size_t i = 0;
    for (auto _ : state) {
        Real r = Function(a[i]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kCount - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

template <double (*Function)(double)>
void host(benchmark::State& state, int lo, int hi, bool signed_too) {
    std::vector<Real> a = arguments(1, lo, hi, signed_too);
    std::vector<double> d(kCount);
    for (size_t k = 0; k < kCount; ++k) d[k] = std::bit_cast<double>(a[k].bits);
    size_t i = 0;
    for (auto _ : state) {
        double r = Function(d[i]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kCount - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

double host_sin(double x) { return std::sin(x); }
double host_cos(double x) { return std::cos(x); }
double host_tan(double x) { return std::tan(x); }
double host_atan(double x) { return std::atan(x); }
double host_asin(double x) { return std::asin(x); }
double host_exp(double x) { return std::exp(x); }
double host_log(double x) { return std::log(x); }
double host_sqrt(double x) { return std::sqrt(x); }

Real power_of_two_point_five(Real x) {
    return values::power(x, Real{0x4004000000000000});  // x ^ 2.5
}
double host_pow(double x) { return std::pow(x, 2.5); }

void rnd(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(values::random_draw());
    state.SetItemsProcessed(state.iterations());
}

// Each function beside its C library counterpart, on the same arguments:
// SIN, COS, TAN over 2^-4 .. 2^6 of both signs; EXP where it does not
// overflow; LN and SQR over a wide range; ATN below and above 1; ASN below 1.
template <Real (*Ours)(Real), double (*Host)(double)>
void pair(const char* name, const char* host_name, int lo, int hi, bool signed_too) {
    benchmark::RegisterBenchmark(name, [=](benchmark::State& s) { ours<Ours>(s, lo, hi, signed_too); });
    benchmark::RegisterBenchmark(host_name,
                                 [=](benchmark::State& s) { host<Host>(s, lo, hi, signed_too); });
}

struct Registration {
    Registration() {
        pair<values::math_sin, host_sin>("SIN", "libc sin", -4, 6, true);
        pair<values::math_cos, host_cos>("COS", "libc cos", -4, 6, true);
        pair<values::math_tan, host_tan>("TAN", "libc tan", -4, 6, true);
        pair<values::math_exp, host_exp>("EXP", "libc exp", -4, 8, true);
        pair<values::math_ln, host_log>("LN", "libc log", -60, 60, false);
        pair<values::math_sqr, host_sqrt>("SQR", "libc sqrt", -60, 60, false);
        pair<values::math_atn, host_atan>("ATN", "libc atan", -10, 10, true);
        pair<values::math_asn, host_asin>("ASN", "libc asin", -10, -1, true);
        pair<power_of_two_point_five, host_pow>("x^2.5", "libc pow", -10, 10, false);
        benchmark::RegisterBenchmark("RND draw", rnd);
    }
} g_registration;

}  // namespace
