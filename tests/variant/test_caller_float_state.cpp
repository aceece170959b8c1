// The floating-point state a host may call with: traps enabled, another
// precision or rounding, flush-to-zero, sticky flags already up.  Every call
// that computes in floating point must give the same answer under each, give
// the state back with its control words and flags as they were, and never
// die of a signal.  Each state runs in a child process of its own, since a
// trap would end it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "operator_support.h"
#include "platform/ole_variant.h"
#include "platform/regional_settings.h"
#include "tests/platform/float_unit_state.h"
#include "variant/comparisons.h"

namespace {

using namespace variant_test;

using platform_test::TUnitState;

// Each caller state is loaded in a child before a call, and every field must read back the same
// after the call.
struct TCallerState {
  const char* Name;
  TUnitState State;  // x87 flags and MXCSR flags preset
};

// These defaults come from DefaultUnitState, so a row that changes only one unit keeps the other
// at its default.
constexpr std::uint16_t X87Default = platform_test::DefaultUnitState.X87Control;
constexpr std::uint32_t MxcsrDefault = platform_test::DefaultUnitState.Mxcsr;

// Each row runs every call in Calls. The last two rows preset nonzero flags, so a call that clears
// a flag the host had up, or raises one it should not, fails the state check.
const TCallerState CallerStates[] = {
    {"default", platform_test::DefaultUnitState},
    // The original platform's: invalid, zero divide and overflow unmasked,
    // x87 precision 53 bits.
    {"original platform", {0x1372, 0, 0x1900}},
    {"every trap unmasked", {0x0340, 0, 0x0000}},
    {"x87 precision 24", {0x007F, 0, MxcsrDefault}},
    {"x87 precision 53", {0x027F, 0, MxcsrDefault}},
    {"rounding down", {0x077F, 0, 0x3F80}},
    {"rounding up", {0x0B7F, 0, 0x5F80}},
    {"rounding toward zero", {0x0F7F, 0, 0x7F80}},
    {"flush-to-zero and denormals-are-zero", {X87Default, 0, 0x9FC0}},
    // What any program that did arithmetic before has: inexact up.
    {"inexact flags up", {X87Default, 0x20, 0x1FA0}},
    // Flags that few calls raise, so that a lost or an added one shows.
    {"zero divide and underflow up", {X87Default, 0x14, 0x1F94}},
};

// The value is printed as at least four hex digits, so a mismatched control word or flag set shows
// in hex rather than in decimal. Sixteen bytes hold "0x", eight digits and the terminator.
std::string HexWord(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// Expected is either the Describe text of the result or the class name of the rtl::Exception
// raised; both are compared as strings.
struct TCall {
  const char* Name;
  std::function<TPelVariant()> Run;
  const char* Expected;
};

TPelVariant Truth(bool value) { return TPelVariant(TBoolean(value)); }
// The value is converted to string, so the conversion to text itself runs under the caller's
// state.
TPelVariant Text(const TPelVariant& v) { return TPelVariant(static_cast<string>(v)); }

// These operands are built at static initialisation in the parent, before any child loads a state.
const double SignallingNaN = std::numeric_limits<double>::signaling_NaN();
const double SmallestDenormal = std::numeric_limits<double>::denorm_min();

// The list is rebuilt for each test; the lambdas capture nothing. A 2^64 - 1 rounds to 2^64 as a
// double, so the UInt64 comparison answers true only if it is made without that rounding.
std::vector<TCall> Calls() {
  return {
      {"text of Double 1.1", [] { return Text(TPelVariant(1.1)); }, "String 1.1"},
      {"text of the smallest denormal", [] { return Text(TPelVariant(SmallestDenormal)); },
       "String 4.94065645841247E-324"},
      {"text of a signalling NaN Double", [] { return Text(TPelVariant(SignallingNaN)); }, "String NAN"},
      {"text of a signalling NaN Extended", [] { return Text(Ext(SignallingNaN)); }, "String NAN"},
      {"text of a signalling NaN DateTime", [] { return Text(Date(SignallingNaN)); }, "EInvalidOp"},
      {"text of DateTime 43831.5", [] { return Text(Date(43831.5)); }, "String 01/01/20 12:00:00"},
      {"text of DateTime -1.25", [] { return Text(Date(-1.25)); }, "String 12/29/99 06:00:00"},
      {"text of a denormal DateTime", [] { return Text(Date(SmallestDenormal)); }, "String 12/30/99"},
      {"text of SysDate 40", [] { return Text(SysDate(40)); }, "String 09.02.0001"},
      {"text of SysDate 737425", [] { return Text(SysDate(737425)); }, "String 01.01.2020"},
      {"signalling NaN DateTime = SysDate 1",
       [] { return Truth(Date(SignallingNaN) == SysDate(1)); }, "EInvalidOp"},
      {"signalling NaN DateTime < SysTime 0",
       [] { return Truth(Date(SignallingNaN) < SysTime(0)); }, "EInvalidOp"},
      {"DateTime 0 <= signalling NaN DateTime",
       [] { return Truth(Date(0) <= Date(SignallingNaN)); }, "EInvalidOp"},
      {"denormal DateTime > DateTime 0", [] { return Truth(Date(SmallestDenormal) > Date(0)); },
       "Boolean 1"},
      {"denormal Double > Double 0", [] { return Truth(TPelVariant(SmallestDenormal) > TPelVariant(0.0)); },
       "Boolean 1"},
      {"signalling NaN Double = Int32 1", [] { return Truth(TPelVariant(SignallingNaN) == TPelVariant(1)); },
       "EInvalidOp"},
      {"UInt64 2^64 - 1 < Double 2^64",
       [] { return Truth(TPelVariant(~0ULL) < TPelVariant(18446744073709551616.0)); }, "Boolean 1"},
      {"Int32 5 = Int64 5", [] { return Truth(TPelVariant(5) == TPelVariant(5LL)); }, "Boolean 1"},
      {"SysTime 1 as a DateTime", [] { return TPelVariant(static_cast<rtl::TDateTime>(SysTime(1))); },
       "DateTime 1.1574074074074074e-09"},
      {"Double 1.1 * Double 2.3", [] { return TPelVariant(1.1) * TPelVariant(2.3); },
       "Double 2.5299999999999998"},
      {"Double 0.3 - Currency raw 2997", [] { return TPelVariant(0.3) - Cur(2997); },
       "Double 0.00029999999999998891"},
      {"Currency raw 100000001667 * raw 99999999997", [] { return Cur(100000001667) * Cur(99999999997); },
       "Currency raw 1000000016640000000"},
      {"Int64 2^53 + 1 - Double 2^53",
       [] { return TPelVariant(9007199254740993LL) - TPelVariant(9007199254740992.0); }, "Double 1"},
      {"Double 1 / Double 3", [] { return TPelVariant(1.0) / TPelVariant(3.0); },
       "Double 0.33333333333333331"},
      {"Double 1 / Double 0", [] { return TPelVariant(1.0) / TPelVariant(0.0); }, "EZeroDivide"},
      {"Double 0 / Double 0", [] { return TPelVariant(0.0) / TPelVariant(0.0); }, "EInvalidOp"},
      {"Double 1e300 * Double 1e300", [] { return TPelVariant(1e300) * TPelVariant(1e300); }, "EOverflow"},
      {"the denormal read from text", [] { return TPelVariant(_StrToDouble(u"4.9406564584124654e-324")); },
       "Double 4.9406564584124654e-324"},
      {"a denormal single of the platform variant",
       [] {
         // The single-precision denormal must widen to the Double 1.4e-45 under every row,
         // including the flush-to-zero one.
         platform::TOleVariant single;
         single.SetSingle(std::numeric_limits<float>::denorm_min());
         return TPelVariant(single);
       },
       "Double 1.4012984643248171e-45"},
  };
}

// A nonzero Signal means the child was killed by that signal; Outcome is then empty and After is
// left as constructed.
struct TChildReport {
  std::string Outcome;
  TUnitState After;
  int Signal = 0;
};

// Runs the call in a child that has the caller's state loaded; what it gave
// and the state after it come back through a pipe.
TChildReport RunInChild(const TCallerState& state, const TCall& call) {
  TChildReport report;
  int channel[2];
  // "(no pipe)" matches no Expected text, so a failed pipe shows as a mismatch.
  if (::pipe(channel) != 0) {
    report.Outcome = "(no pipe)";
    return report;
  }
  // Each call gets a fresh child, so a loaded state, a trap or a raised flag never reaches the
  // parent or the next call.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    std::string failure;
    TPelVariant result;
    platform_test::LoadUnitState(state.State);
    try {
      // Only rtl::Exception is caught. Any other exception ends the child through std::terminate,
      // which the parent sees as a signal.
      result = call.Run();
    } catch (const rtl::Exception& e) {
      failure = e.ClassName();
    }
    // The state is read before anything else computes, so it is the state the call left behind.
    const TUnitState after = platform_test::ReadUnitState();
    // Describing a result may compute: in the default state only.
    platform_test::LoadUnitState(platform_test::DefaultUnitState);
    const std::string outcome = failure.empty() ? Describe(result) : failure;
    // The message has the outcome on the first line, then three decimal numbers: control word, x87
    // flags and MXCSR.
    const std::string message = outcome + "\n" + std::to_string(after.X87Control) + " " +
                                std::to_string(after.X87Flags) + " " + std::to_string(after.Mxcsr);
    const bool written = ::write(channel[1], message.data(), message.size()) ==
                         static_cast<ssize_t>(message.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(channel[1]);
  std::string text;
  char buffer[512];
  // Reads until end of file. This comes only after the child's write end closes, on its exit,
  // because the parent closed its own copy first; a read interrupted by a signal is retried.
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(channel[0]);
  int status = 0;
  while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // If fork failed, the read above already met end of file, since no child held the write end.
  if (child < 0) {
    report.Outcome = "(no child)";
    return report;
  }
  // A signal death leaves Outcome empty and is reported instead of the comparisons.
  if (WIFSIGNALED(status)) {
    report.Signal = WTERMSIG(status);
    return report;
  }
  // The outcome is the text up to the first newline. If the three numbers don't parse, After keeps
  // its constructed value and the state checks fail.
  const std::size_t lineEnd = text.find('\n');
  report.Outcome = text.substr(0, lineEnd);
  unsigned control = 0, flags = 0, mxcsr = 0;
  if (lineEnd != std::string::npos &&
      std::sscanf(text.c_str() + lineEnd + 1, "%u %u %u", &control, &flags, &mxcsr) == 3)
    report.After = {static_cast<std::uint16_t>(control), static_cast<std::uint16_t>(flags), mxcsr};
  return report;
}

// The fixture member sets the regional settings for the whole test, before any child is forked, so
// each child formats dates with them.
class CallerFloatState : public ::testing::Test {
 protected:
  // The run-time's defaults: mm/dd/yy and hh:nn:ss.
  platform::ScopedRegionalSettings FSettings{platform::TRegionalSettings{}};
};

// This runs 11 caller states × 29 calls, one child each.
TEST_F(CallerFloatState, EveryCallAnswersAlikeAndGivesTheStateBackUnderEveryCallerState) {
  const std::vector<TCall> calls = Calls();
  for (const TCallerState& state : CallerStates)
    for (const TCall& call : calls) {
      SCOPED_TRACE(std::string(state.Name) + ": " + call.Name);
      const TChildReport report = RunInChild(state, call);
      // A killed child reported neither an outcome nor a state, so its comparisons are skipped.
      if (report.Signal != 0) {
        ADD_FAILURE() << "killed by " << strsignal(report.Signal);
        continue;
      }
      EXPECT_EQ(report.Outcome, call.Expected);
      // The words are compared as hex text, so a failure prints both values in hex.
      EXPECT_EQ(HexWord(report.After.X87Control), HexWord(state.State.X87Control));
      EXPECT_EQ(HexWord(report.After.X87Flags), HexWord(state.State.X87Flags));
      EXPECT_EQ(HexWord(report.After.Mxcsr), HexWord(state.State.Mxcsr));
    }
}

}  // namespace
