#include "platform/float_env.h"

#include <sys/platform/x86.h>

#if !defined(__x86_64__)
#error "TFloatEnvironment is written for the x86-64 floating-point units"
#endif

namespace platform {

namespace {

// fnstenv's 28-byte layout: the control word in the low half of the first
// word, the status word in the low half of the second.
struct TX87Environment {
  std::uint32_t Words[7];
};

// Of the status word: the exception flags, stack fault, error summary and
// busy bit, which follows the error summary.
constexpr std::uint32_t X87FlagWord = 0x80FF;

}  // namespace

void TFloatEnvironment::GiveBackX87Flags() {
  // The current environment keeps its register tags and stack top, so that
  // no value the compiler keeps in an x87 register is lost.
  TX87Environment now;
  asm volatile("fnstenv %0" : "=m"(now));
  now.Words[0] = (now.Words[0] & 0xFFFF0000u) | FCallerControl;
  now.Words[1] = (now.Words[1] & ~X87FlagWord) | (FCallerStatus & X87FlagWord);
  asm volatile("fldenv %0" : : "m"(now));
}

TFloatFault TFloatEnvironment::TakeFaultFlags(std::uint32_t faults, std::uint32_t mxcsr) {
  const std::uint32_t cleared = mxcsr & ~0x3Fu;
  ClearX87Flags();
  LoadMxcsr(cleared);
  if (faults & InvalidFlag) return TFloatFault::InvalidOp;
  if (faults & ZeroDivideFlag) return TFloatFault::ZeroDivide;
  return TFloatFault::Overflow;
}

bool HasFusedMultiplyAdd() {
  static const bool usable = CPU_FEATURE_ACTIVE(FMA);
  return usable;
}

}  // namespace platform
