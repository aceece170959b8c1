/*
 * Checks variant multiplication from several sides. Every pair of kinds must give MultiplyGrid's
 * result kind or the operator's refusal message. Integer products are checked against a 128-bit
 * oracle over boundary values, and a table of mixed integer, Currency and float values is checked
 * too. Currency times Currency must round in extended precision. Doubles must match a product
 * taken in long double and rounded once to double, over chosen near-tie witnesses, random operands
 * and special values. Failures are compared as the strings that Outcome and Failure give.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "operator_support.h"
#include "platform/float_env.h"
#include "variant/arithmetic_grids.h"

namespace variant_test {
namespace {

TEST(Multiply, EveryPairGivesTheGridsKindOrTheOperatorsMessage) {
  // The lambda builds the refusal text for one pair of kinds, naming the left kind before the
  // right.
  ExpectGrid("*", op_Multiply, MultiplyGrid, [](TKivType l, TKivType r) {
    return Refusal("Incompatible type in variant multiply operator: ", l, r);
  });
}

TEST(Multiply, IntegerOracleOverBoundaryValues) {
  using TUInt128 = unsigned __int128;
  // Every integer kind is paired with every integer kind, each over its own boundary values, so
  // signed and unsigned extremes meet in both orders.
  for (TKivType left : IntegerKinds)
    for (TKivType right : IntegerKinds)
      for (const TPelVariant& a : Boundaries(left))
        for (const TPelVariant& b : Boundaries(right)) {
          // Two 64-bit values can need 128 bits and a sign: wrap at 128.
          const auto product = static_cast<TInt128>(static_cast<TUInt128>(IntegerValue(a)) *
                                                    static_cast<TUInt128>(IntegerValue(b)));
          // IntegerOf reduces the exact product to the grid's result kind. For example, Int32
          // 65536 * 65536 is 4294967296, kept whole because the grid kind for that pair is Int64.
          // ASSERT stops at the first mismatch rather than flooding the nested loops.
          ASSERT_EQ(Describe(a * b), Describe(IntegerOf(*MultiplyGrid.At(left, right), product)))
              << Describe(a) << " * " << Describe(b);
        }
}

struct TValueCase {
  TPelVariant Result;
  std::string Expected;
};

// The signedness of the partner picks the kind: UInt64 * Word stays UInt64, but UInt64 * Smallint
// gives Int64. Int64 4294967296 squared is 2^64, which wraps to 0, and all-ones UInt64 * -1 reads
// as -1 * -1 = 1. An integer scales Currency's raw count, so raw 25000 * 4 gives raw 100000, while
// a Double meets Currency's value: 2 * 0.25 = 0.5.
TEST(Multiply, Values) {
  const TValueCase cases[] = {
      {TPelVariant(std::uint8_t{255}) * TPelVariant(std::uint8_t{255}), "Word 65025"},
      {TPelVariant(std::int16_t{-32768}) * TPelVariant(std::int16_t{-32768}), "Int32 1073741824"},
      {TPelVariant(std::uint16_t{65535}) * TPelVariant(std::uint16_t{65535}), "UInt32 4294836225"},
      {TPelVariant(std::int32_t{65536}) * TPelVariant(std::int32_t{65536}), "Int64 4294967296"},
      {TPelVariant(std::uint8_t{2}) * TPelVariant(std::int32_t{-3}), "Int64 -6"},
      {TPelVariant(std::int32_t{-1}) * TPelVariant(std::uint32_t{4294967295u}), "Int64 -4294967295"},
      {TPelVariant(std::uint32_t{4294967295u}) * TPelVariant(std::uint32_t{4294967295u}),
       "UInt64 18446744065119617025"},
      {TPelVariant(std::int64_t{4294967296}) * TPelVariant(std::int64_t{4294967296}), "Int64 0"},
      {TPelVariant(~std::uint64_t{0}) * TPelVariant(std::int32_t{-1}), "Int64 1"},
      {TPelVariant(std::uint64_t{2}) * TPelVariant(std::uint16_t{3}), "UInt64 6"},
      {TPelVariant(std::uint64_t{2}) * TPelVariant(std::int16_t{3}), "Int64 6"},
      {Cur(25000) * TPelVariant(std::int32_t{4}), "Currency raw 100000"},
      {TPelVariant(std::int32_t{4}) * Cur(25000), "Currency raw 100000"},
      {Cur(1) * TPelVariant(std::numeric_limits<std::int64_t>::min()),
       "Currency raw -9223372036854775808"},
      {Cur(20000) * TPelVariant(0.25), "Double 0.5"},
      {TPelVariant(1.5) * Ext(2.0), "Extended 3"},
      {TPelVariant(std::uint64_t{3}) * TPelVariant(0.5), "Double 1.5"},
  };
  for (const TValueCase& c : cases) EXPECT_EQ(Describe(c.Result), c.Expected);
}

// The raw product in extended precision, divided by 10000, rounded to a
// whole raw count, ties to even.
TEST(Multiply, CurrencyTimesCurrencyRoundsInExtendedPrecision) {
  // Raw 15000 * 20000 = 300000000, and dividing by 10000 gives 30000. Raw 3 * 5000 is 1.5, a tie
  // that goes to the even 2, while 0.5 goes to 0 and 2.5 goes to 2.
  const TValueCase cases[] = {
      {Cur(15000) * Cur(20000), "Currency raw 30000"},
      {Cur(3) * Cur(5000), "Currency raw 2"},   // 1.5
      {Cur(1) * Cur(5000), "Currency raw 0"},   // 0.5
      {Cur(5) * Cur(5000), "Currency raw 2"},   // 2.5
      {Cur(-3) * Cur(5000), "Currency raw -2"},
      // Exactly 1000000016639999999.4999; the extended product has dropped
      // the low digits already.
      {Cur(100000001667) * Cur(99999999997), "Currency raw 1000000016640000000"},
  };
  for (const TValueCase& c : cases) EXPECT_EQ(Describe(c.Result), c.Expected);
}

// The extended product rounded to double, as x87 arithmetic gives it.
std::string ExtendedProduct(double a, double b) {
  // The scope collects floating-point faults raised inside it, and TakeFault reports which one
  // occurred.
  platform::TFloatEnvironment scope;
  using platform::FloatBarrier;
  // Both operands are widened to long double, multiplied there, and only then narrowed to double,
  // so the result is rounded twice.
  const double product =
      FloatBarrier(static_cast<double>(FloatBarrier(static_cast<long double>(a)) * FloatBarrier(static_cast<long double>(b))));
  // Any fault other than None and Overflow is reported as FloatInvalid.
  switch (scope.TakeFault()) {
    case platform::TFloatFault::None: return Describe(TPelVariant(product));
    case platform::TFloatFault::Overflow: return Failure(TOperatorError::FloatOverflow);
    default: return Failure(TOperatorError::FloatInvalid);
  }
}

// Rounding the exact product to extended precision can land on a point
// halfway between two doubles, and the tie then goes to even: such products
// differ from the product rounded once.  Integers of 53 bits found by search;
// the results are those of the extended product.
TEST(Multiply, TwoDoublesGiveTheExtendedProductRoundedToDouble) {
  const struct {
    double A, B, Expected;
  } witnesses[] = {
      {8111349670722323.0, 5048021962964525.0, 0x1.026844e1ec21cp+105},
      {8849472143213673.0, 8609799137334252.0, 0x1.e0d71a14603b8p+105},
      {7810355636320811.0, 5472078890224101.0, 0x1.0db863614efc8p+105},
      {7835937269998681.0, 7616198613916283.0, 0x1.78a2540cd1212p+105},
      {5271283748541923.0, 8834904324914077.0, 0x1.25e7f918dea58p+105},
      {8421967819181789.0, 7885007727010323.0, 0x1.a316bfd31aec4p+105},
      {5390521653723823.0, 8377549161039560.0, 0x1.1cfee199505f8p+105},
      {8778803515558325.0, 8921463313359975.0, 0x1.ee446b1beb770p+105},
  };
  // Each scale is a power of two, so A * scale is exact, and the product stays between about 2^-94
  // and 2^296, inside the normal range. The double-rounding tie therefore falls the same way as it
  // does unscaled.
  for (const auto& w : witnesses)
    for (const double scale : {1.0, -0x1p-60, 0x1p-200, -0x1p+190}) {
      const double a = w.A * scale;
      SCOPED_TRACE(Number(a) + " * " + Number(w.B));
      EXPECT_EQ(Describe(TPelVariant(a) * TPelVariant(w.B)), Describe(TPelVariant(w.Expected * scale)));
      // With Ext on the left, the result must be an Extended holding the same twice-rounded value.
      EXPECT_EQ(Describe(Ext(a) * TPelVariant(w.B)), Describe(Ext(w.Expected * scale)));
    }
}

// Random doubles of every magnitude, and products of 53-bit integers close
// to a point halfway between two doubles, against the extended product.
TEST(Multiply, DoublesAgreeWithTheExtendedProductEverywhere) {
  // A fixed seed makes the random pairs the same on every run.
  std::mt19937_64 random(2024);
  const auto anyDouble = [&] {
    const std::uint64_t sign = random() & (std::uint64_t{1} << 63);
    // The biased exponent field runs from 323 to 1723, that is 2^-700 to 2^700. Products then span
    // about 2^-1400 to 2^1400, reaching underflow and overflow.
    const std::uint64_t exponent = 1023 - 700 + random() % 1401;
    const std::uint64_t mantissa = random() & ((std::uint64_t{1} << 52) - 1);
    return std::bit_cast<double>(sign | exponent << 52 | mantissa);
  };
  std::vector<std::pair<double, double>> pairs;
  for (int i = 0; i < 100000; ++i) pairs.emplace_back(anyDouble(), anyDouble());
  for (int i = 0; i < 20000; ++i) {
    // Bit 52 and bit 0 are set, so once it is masked to 53 bits, a is an odd integer in [2^52,
    // 2^53).
    const std::uint64_t a = (std::uint64_t{1} << 52) | random() | 1;
    const std::uint64_t k = (std::uint64_t{1} << 52) | (random() & ((std::uint64_t{1} << 52) - 1));
    // With k a 53-bit significand, k*2^53 and (k+1)*2^53 are adjacent doubles near 2^105, and
    // (2k+1)*2^52 is the midpoint between them.
    const auto halfway = (static_cast<unsigned __int128>(2 * k + 1)) << 52;
    // b = floor(halfway / a), so a*b and a*(b+1) fall just below and just above that midpoint.
    const auto b = static_cast<std::uint64_t>(halfway / (a & ((std::uint64_t{1} << 53) - 1)));
    // Only candidates in [2^52, 2^53) are kept, since only those are exact 53-bit doubles.
    for (const std::uint64_t near : {b, b + 1})
      if (near >> 52 == 1)
        pairs.emplace_back(static_cast<double>(a & ((std::uint64_t{1} << 53) - 1)), static_cast<double>(near));
  }
  // Each special value is paired with the negation of each, which covers 0 * infinity, max * max
  // overflow and denorm_min squared.
  const double specials[] = {0.0, -0.0, 1.0, std::numeric_limits<double>::denorm_min(), 0x1p-1022,
                             std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity()};
  for (const double x : specials)
    for (const double y : specials) pairs.emplace_back(x, -y);
  int mismatches = 0;
  for (const auto& [a, b] : pairs) {
    // Outcome gives either the described value or the failure string, in the same form that
    // ExtendedProduct returns.
    const std::string got = Outcome([&] { return TPelVariant(a) * TPelVariant(b); });
    // Only the first ten mismatches are reported; the count at the end still covers them all.
    if (got != ExtendedProduct(a, b) && ++mismatches <= 10)
      ADD_FAILURE() << Number(a) << " * " << Number(b) << " gave " << got << ", extended "
                    << ExtendedProduct(a, b);
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(Multiply, ArithmeticFailures) {
  constexpr std::int64_t maxRaw = std::numeric_limits<std::int64_t>::max();
  struct TCase {
    std::string Got;
    TOperatorError Error;
  };
  // 1e200 squared is 1e400, past the double range. Currency's value, about 9.2e14, times 1e300
  // also overflows as a float. The integer and Currency cases instead leave the raw range: for
  // example raw -1 * -2^63 is 2^63, one past the largest raw count.
  const TCase cases[] = {
      {Outcome([] { return TPelVariant(1e200) * TPelVariant(1e200); }), TOperatorError::FloatOverflow},
      {Outcome([] { return Cur(maxRaw) * TPelVariant(1e300); }), TOperatorError::FloatOverflow},
      {Outcome([] { return Cur(9223372036854770000) * TPelVariant(std::int32_t{10}); }),
       TOperatorError::CurrencyRange},
      {Outcome([] { return Cur(-1) * TPelVariant(std::numeric_limits<std::int64_t>::min()); }),
       TOperatorError::CurrencyRange},
      {Outcome([] { return Cur(maxRaw) * TPelVariant(~std::uint64_t{0}); }),
       TOperatorError::CurrencyRange},
      {Outcome([] { return Cur(maxRaw) * Cur(20000); }), TOperatorError::CurrencyRange},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Got, Failure(c.Error));
}

}  // namespace
}  // namespace variant_test
