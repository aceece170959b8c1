#include "crypto/debug_log.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "crypto/module_path.h"
#include "crypto/process_state.h"
#include "crypto/root_path.h"
#include "platform/modules.h"
#include "platform/threads.h"
#include "runtime/guard.h"

namespace selvane {

namespace {

// The host's procedure; read once per line, so a concurrent change never
// turns into a call through null.
constinit std::atomic<TCryptDebugCallBack> CryptDebugCallBack{nullptr};

constexpr const char* CallBackEntryName = "SetCryptDebugCallBackProc";
using TModuleSetCallBack = void(stdcall*)(TCryptDebugCallBack aCallBack);

// A module that was, or is being, handed the callback.
struct TListedModule {
  NativeUInt Handle;
  TModuleSetCallBack SetCallBack;  // its entry, looked up once when listed
  bool bReceived = false;  // handed one at least: listed for the export
  std::uint64_t Claim = 0; // the hand-over under way, 0 when none
};

// Guards the list, and the stores of the callback against the end of a
// hand-over.  Never held while a module or the host is called: a module's
// hand-over may log, set the callback again or load another module.
constinit std::mutex CallBackLibsLock;
constinit TProcessState<std::vector<TListedModule>> CallBackLibs;
// Numbers the hand-overs, so that one ends only its own claim, also where
// the module was dropped and listed again meanwhile.
constinit std::uint64_t LastClaim = 0;

TModuleSetCallBack ModuleSetCallBack(NativeUInt aModule) {
  return reinterpret_cast<TModuleSetCallBack>(platform::ModuleSymbol(aModule, CallBackEntryName));
}

TListedModule* FindListed_inlock(NativeUInt aModule) {
  if (!CallBackLibs) return nullptr;
  auto found = std::find_if(CallBackLibs->begin(), CallBackLibs->end(),
                            [&](const TListedModule& m) { return m.Handle == aModule; });
  return found != CallBackLibs->end() ? &*found : nullptr;
}

// A hand-over to a listed module that this thread has claimed.  It ends by
// handing the module the stored callback until the module holds the one
// stored last, and gives the claim up in the same locked step: a set that
// found the module claimed returned at once and relies on that.  So it does
// this however it ends, also on the unwind of a thread cancelled inside the
// module or the host's callback, then with cancellation held off (and
// logging nothing more).  The module counts as handed the callback then, as
// one that raised does, so that it is offered the next one.
class THandOverClaim {
 public:
  THandOverClaim(NativeUInt aModule, std::uint64_t aClaim, TModuleSetCallBack aSetCallBack)
      : FModule(aModule), FClaim(aClaim), FSetCallBack(aSetCallBack) {}
  THandOverClaim(THandOverClaim&& aOther) noexcept
      : FModule(aOther.FModule),
        FClaim(std::exchange(aOther.FClaim, 0)),
        FSetCallBack(aOther.FSetCallBack) {}
  ~THandOverClaim() {
    if (FClaim == 0) return;
    const platform::TCancellationHold hold;
    Deliver();
  }
  THandOverClaim(const THandOverClaim&) = delete;
  THandOverClaim& operator=(const THandOverClaim&) = delete;
  THandOverClaim& operator=(THandOverClaim&&) = delete;

  // Another callback stored during the call is delivered by this thread,
  // since the store's own hand-over found the module busy.
  void Deliver() {
    TCryptDebugCallBack callBack = CryptDebugCallBack.load();
    for (;;) {
      // A module that raises is skipped: it must not keep the callback from
      // the others.
      rtl::Guarded([&] { FSetCallBack(callBack); });
      std::lock_guard lock(CallBackLibsLock);
      const TCryptDebugCallBack stored = CryptDebugCallBack.load();
      TListedModule* listed = Mine_inlock();
      if (listed == nullptr) {  // dropped meanwhile
        FClaim = 0;
        return;
      }
      if (stored == callBack) {
        listed->Claim = 0;
        listed->bReceived = true;
        FClaim = 0;
        return;
      }
      callBack = stored;
    }
  }

 private:
  // The module's entry while this claim is its hand-over.
  TListedModule* Mine_inlock() const {
    TListedModule* listed = FindListed_inlock(FModule);
    return listed != nullptr && listed->Claim == FClaim ? listed : nullptr;
  }

  NativeUInt FModule;
  std::uint64_t FClaim;
  TModuleSetCallBack FSetCallBack;
};

// Claims the hand-over to a listed module for this thread: its number, 0
// when another hand-over is under way, which then delivers the callback
// stored last before it ends.
std::uint64_t ClaimHandOver_inlock(TListedModule& aListed) {
  if (aListed.Claim != 0) return 0;
  aListed.Claim = ++LastClaim;
  return aListed.Claim;
}

void LogHandOver(NativeUInt aModule) {
  DebugLog(u"SetCryptDebugCallBackProcToLib to: " + ModulePathByHandle(aModule));
}

}  // namespace

void InitDebugLog() {
  std::lock_guard lock(CallBackLibsLock);
  CallBackLibs.emplace();
  CryptDebugCallBack.store(nullptr);
}

void DoneDebugLog() {
  // The callback stays: a line logged during the rest of shut-down still
  // reaches the host.
  std::lock_guard lock(CallBackLibsLock);
  CallBackLibs.reset();
}

void DebugLog(const string& aLine) {
  const TCryptDebugCallBack callBack = CryptDebugCallBack.load();
  if (callBack == nullptr) return;
  // A failing host procedure must not break the operation that logs.
  rtl::Guarded([&] { callBack(aLine.c_str()); });
}

void SetCryptDebugCallBackProcToLib(NativeUInt aModule) {
  {
    std::lock_guard lock(CallBackLibsLock);
    if (FindListed_inlock(aModule) != nullptr) return;
  }
  const TModuleSetCallBack setCallBack = ModuleSetCallBack(aModule);
  std::optional<THandOverClaim> claim;
  {
    // Listed and claimed before anything that a cancel can cut short (its
    // line goes to the host), so that the module is handed the callback
    // however this call ends, and a callback stored meanwhile reaches it.
    std::lock_guard lock(CallBackLibsLock);
    if (!CallBackLibs || FindListed_inlock(aModule) != nullptr) return;
    if (setCallBack != nullptr) {
      TListedModule& listed = CallBackLibs->emplace_back(aModule, setCallBack);
      claim.emplace(aModule, ClaimHandOver_inlock(listed), setCallBack);
    }
  }
  LogHandOver(aModule);
  if (claim) claim->Deliver();
}

bool CallBackLibListed(NativeUInt aModule) {
  std::lock_guard lock(CallBackLibsLock);
  return FindListed_inlock(aModule) != nullptr;
}

void ForgetCallBackLib(NativeUInt aModule) {
  std::lock_guard lock(CallBackLibsLock);
  if (CallBackLibs)
    std::erase_if(*CallBackLibs, [&](const TListedModule& m) { return m.Handle == aModule; });
}

std::vector<NativeUInt> CallBackLibsSnapshot() {
  std::lock_guard lock(CallBackLibsLock);
  std::vector<NativeUInt> modules;
  if (!CallBackLibs) return modules;
  for (const TListedModule& m : *CallBackLibs)
    if (m.bReceived) modules.push_back(m.Handle);
  return modules;
}

void SetCryptDebugCallBack(TCryptDebugCallBack aCallBack) {
  struct THandOver {
    explicit THandOver(NativeUInt aModule) : Module(aModule) {}
    NativeUInt Module;
    std::optional<THandOverClaim> Claim;  // none: another thread hands it over
  };
  std::vector<THandOver> handOvers;
  {
    // The store and the claims are one locked step that allocates nothing
    // and reaches no cancellation point: a claimed module is handed the
    // stored callback however this call ends, and a set that finds no
    // memory for its list stores nothing rather than leave the modules on
    // the old one.
    std::lock_guard lock(CallBackLibsLock);
    handOvers.reserve(CallBackLibs ? CallBackLibs->size() : 0);
    CryptDebugCallBack.store(aCallBack);
    if (CallBackLibs) {
      for (TListedModule& listed : *CallBackLibs) {
        if (!listed.bReceived) continue;
        THandOver& handOver = handOvers.emplace_back(listed.Handle);
        if (const std::uint64_t claim = ClaimHandOver_inlock(listed))
          handOver.Claim.emplace(listed.Handle, claim, listed.SetCallBack);
      }
    }
  }
  DebugLog(u"SetCryptDebugCallBackProc to : " + OwnModulePath());
  for (THandOver& handOver : handOvers) {
    LogHandOver(handOver.Module);
    if (handOver.Claim) handOver.Claim->Deliver();
  }
}

}  // namespace selvane
