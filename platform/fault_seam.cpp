/*
 * A single process-wide atomic pointer holds the hook. TScopedFaultHook swaps a hook in and puts
 * the earlier one back on destruction, and FaultAt asks it, turning a nonzero answer into errno.
 */
#include "platform/fault_seam.h"

#include <atomic>
#include <cerrno>

namespace platform {

namespace {

std::atomic<TFaultHook> InstalledHook{nullptr};

}  // namespace

TScopedFaultHook::TScopedFaultHook(TFaultHook hook) : FPrevious(InstalledHook.exchange(hook)) {}

TScopedFaultHook::~TScopedFaultHook() { InstalledHook.store(FPrevious); }

bool FaultAt(TFaultPoint point) {
  const TFaultHook hook = InstalledHook.load(std::memory_order_acquire);
  if (hook == nullptr) return false;
  const Cardinal error = hook(point);
  if (error == 0) return false;
  errno = static_cast<int>(error);
  return true;
}

}  // namespace platform
