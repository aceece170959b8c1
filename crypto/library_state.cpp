#include "crypto/library_state.h"

#include "crypto/debug_log.h"
#include "crypto/engine_registry.h"
#include "crypto/root_path.h"
#include "platform/last_error.h"

namespace selvane {

void LibraryStartup() {
  InitRootPath();
  InitDebugLog();
  InitRegistry();
}

// The registry goes first, while the debug callback still receives the
// lines of the module releases; the error details go last, since those
// lines carry them.
void LibraryShutdown() {
  DoneRegistry();
  DoneDebugLog();
  DoneRootPath();
  platform::ReleaseErrorDetails();
}

}  // namespace selvane
