// The state of the x87 and SSE units that a caller may set and that the
// floating-point scope must give back: both control words and the
// exception flags (the x87 condition codes are every instruction's scratch).
#pragma once

#include <cstdint>

namespace platform_test {

struct TUnitState {
  std::uint16_t X87Control;
  std::uint16_t X87Flags;  // exception flags, stack fault, error summary, busy
  std::uint32_t Mxcsr;     // control and flags
  friend bool operator==(const TUnitState&, const TUnitState&) = default;
};

// The flag bits of the x87 status word.
inline constexpr std::uint16_t X87FlagBits = 0x80FF;
inline constexpr TUnitState DefaultUnitState = {0x037F, 0, 0x1F80};

inline TUnitState ReadUnitState() {
  TUnitState state{};
  std::uint16_t status = 0;
  asm volatile("fnstcw %0" : "=m"(state.X87Control));
  asm volatile("fnstsw %0" : "=m"(status));
  asm volatile("stmxcsr %0" : "=m"(state.Mxcsr));
  state.X87Flags = status & X87FlagBits;
  return state;
}

// Loads the state as given, x87 flags included (no instruction could raise
// overflow without inexact, say).  Flags that the control word unmasks are
// pending and trap at the next x87 instruction.
inline void LoadUnitState(const TUnitState& state) {
  std::uint32_t environment[7];
  asm volatile("fnstenv %0" : "=m"(environment));
  environment[0] = (environment[0] & 0xFFFF0000u) | state.X87Control;
  environment[1] = (environment[1] & ~std::uint32_t{X87FlagBits}) | state.X87Flags;
  asm volatile("fldenv %0" : : "m"(environment));
  asm volatile("ldmxcsr %0" : : "m"(state.Mxcsr));
}

}  // namespace platform_test
