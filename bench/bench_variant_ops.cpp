// The variant operators against the native operation on the same values:
// a Double multiply, an Int32 equality, an Int32 add and a Currency add.
// Each pair runs in one process, one after the other, so their ratio is
// what to read.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "variant/comparisons.h"
#include "variant/pel_variant.h"

namespace {

using variant::Currency;
using variant::TPelVariant;

// Hides the operands from the compiler anew on every round, so that neither
// side is folded or hoisted out of the loop.
template <class T>
void Binary(benchmark::State& state, T a, T b, auto op) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    auto result = op(a, b);
    benchmark::DoNotOptimize(result);
  }
}

constexpr double D1 = 1.1, D2 = 2.3;
constexpr std::int32_t I1 = 123456, I2 = 654321;
constexpr std::int64_t R1 = 15000, R2 = 27500;  // 1.5 and 2.75

void NativeDoubleMultiply(benchmark::State& state) {
  Binary(state, D1, D2, [](double a, double b) { return a * b; });
}
void VariantDoubleMultiply(benchmark::State& state) {
  Binary(state, TPelVariant(D1), TPelVariant(D2),
                [](const TPelVariant& a, const TPelVariant& b) { return a * b; });
}

void NativeInt32Equality(benchmark::State& state) {
  Binary(state, I1, I2, [](std::int32_t a, std::int32_t b) { return a == b; });
}
void VariantInt32Equality(benchmark::State& state) {
  Binary(state, TPelVariant(I1), TPelVariant(I2),
                [](const TPelVariant& a, const TPelVariant& b) { return a == b; });
}

void NativeInt32Add(benchmark::State& state) {
  Binary(state, I1, I2, [](std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
  });
}
void VariantInt32Add(benchmark::State& state) {
  Binary(state, TPelVariant(I1), TPelVariant(I2),
                [](const TPelVariant& a, const TPelVariant& b) { return a + b; });
}

// A Currency sum is a sum of raw counts, checked against the raw range.
void NativeCurrencyAdd(benchmark::State& state) {
  Binary(state, R1, R2, [](std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::int64_t{0} : sum;
  });
}
void VariantCurrencyAdd(benchmark::State& state) {
  Binary(state, TPelVariant(Currency(R1)), TPelVariant(Currency(R2)),
                [](const TPelVariant& a, const TPelVariant& b) { return a + b; });
}

BENCHMARK(NativeDoubleMultiply);
BENCHMARK(VariantDoubleMultiply);
BENCHMARK(NativeInt32Equality);
BENCHMARK(VariantInt32Equality);
BENCHMARK(NativeInt32Add);
BENCHMARK(VariantInt32Add);
BENCHMARK(NativeCurrencyAdd);
BENCHMARK(VariantCurrencyAdd);

}  // namespace

BENCHMARK_MAIN();
