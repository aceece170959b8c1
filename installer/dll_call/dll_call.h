// The helper library through which Tarnwick calls a library's procedure.
//
// Tarnwick carries its own C++ run-time and unwinder; a library uses the
// system's.  An exception that the library throws can be caught, and a
// thread's end unwound, only by code of the same unwinder, so the helper,
// linked against the system's, makes the call and hands back plain texts.
// No exception crosses this interface in either direction.
#pragma once

#include <cstddef>

extern "C" {

// Given the class name and message of what the procedure raised while the
// exception is still being handled (its type name and text may live in the
// library), to be copied before returning.  Must not throw.
using TDllCallFailure = void (*)(void* context, const char16_t* className, std::size_t classNameLength,
                                 const char16_t* message, std::size_t messageLength) noexcept;

// Calls the procedure.  True when it returned; false when it raised an
// exception, which onFailure was given.  A procedure that ends the calling
// thread ends the process with exit code 0, as the end of a program's only
// thread does: that unwind may neither stop in the helper nor go on into the
// caller's frames.
using TDllCallProcedure = bool (*)(void (*procedure)(), TDllCallFailure onFailure, void* context) noexcept;

}  // extern "C"

// The name under which the helper exports its TDllCallProcedure.
inline constexpr char DllCallProcedureSymbol[] = "TarnwickCallProcedure";
