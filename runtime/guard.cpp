#include "runtime/guard.h"

#include <cxxabi.h>

namespace rtl {

// The forced unwind carries no object: its handler binds a null reference,
// which the undefined-behaviour checker would report.  This is the only
// handler of it, so the exemption stays here.
[[gnu::noinline, gnu::no_sanitize("null")]] void PassForcedUnwind() {
  try {
    throw;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
  }
}

}  // namespace rtl
