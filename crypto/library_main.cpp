// Start-up and shut-down of the shared library: run when a host loads it and
// when the last reference is released.
#include "crypto/library_state.h"
#include "runtime/guard.h"

namespace {

// An exception cannot leave the loader's call of this without ending the
// host; a start-up that runs out of memory leaves the state it could not
// make absent, and the exports that need it answer as for any failure.
__attribute__((constructor)) void SelvaneLibraryLoaded() {
  rtl::Guarded([] { selvane::LibraryStartup(); });
}

__attribute__((destructor)) void SelvaneLibraryUnloaded() { selvane::LibraryShutdown(); }

}  // namespace
