// The one catch-all of the system.  Every boundary that must not let an
// exception pass (an export, a callback into a host, the program's outermost
// frame) runs its body through these, so that none of them can forget the
// forced unwind of a cancelled thread: swallowing it aborts the process.
//
// The guards are inline, so that an export costs no more than its body: the
// catch-all has no cost until something is thrown, and only then calls the
// one out-of-line helper below.
#pragma once

#include <utility>

namespace rtl {

// Called inside a catch-all handler: rethrows the exception being handled
// when it is the unwind of a cancelled thread, and returns for any other.
[[gnu::cold]] void PassForcedUnwind();

// Runs body and returns its result; any exception gives `failure` instead.
// The unwind of a cancelled thread passes on (with every lock it crosses
// released by its destructor) and ends the thread as cancelled.
template <class R, class F>
R Guarded(R failure, F&& body) {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    PassForcedUnwind();
    return failure;
  }
}

// For bodies without a result: any exception is dropped.
template <class F>
void Guarded(F&& body) {
  try {
    std::forward<F>(body)();
  } catch (...) {
    PassForcedUnwind();
  }
}

// Runs body; an exception is handed to onError (called inside the handler,
// so std::current_exception() is the exception) and its result returned.
template <class F, class H>
auto GuardedOr(F&& body, H&& onError) -> decltype(std::forward<F>(body)()) {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    PassForcedUnwind();
    return std::forward<H>(onError)();
  }
}

}  // namespace rtl
