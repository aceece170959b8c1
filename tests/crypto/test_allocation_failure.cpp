// A host thread that runs out of memory at each allocation an export makes:
// the export answers as it does for any failure, and the library is left as
// if the call had not been made or had been made whole.
//
// This program defines operator new itself and exports it (see
// tests/CMakeLists.txt), so the library's allocations reach it too; a thread
// can arm a failure of its k-th allocation.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "include/selvane2x.h"
#include "platform/modules.h"
#include "tests/crypto/test_support.h"
#include "tests/fixtures/engine_module/fixture_control.h"

namespace {

thread_local int AllocationCountdown = 0;  // armed while > 0: fails where it reaches 0
thread_local int AllocationsSeen = 0;

}  // namespace

void* operator new(std::size_t size) {
  using TNew = void* (*)(std::size_t);
  // The next definition (the C++ run-time's, or a sanitizer's), so that
  // what it gives is freed by its own operator delete.
  static const auto next = reinterpret_cast<TNew>(::dlsym(RTLD_NEXT, "_Znwm"));
  ++AllocationsSeen;
  if (AllocationCountdown > 0 && --AllocationCountdown == 0) throw std::bad_alloc();
  return next(size);
}

namespace {

using testsupport::TLibrary;

struct TArmedCall {
  const std::function<void()>& Call;
  int FailAt;    // 0: not armed
  int Seen = 0;  // the allocations the call made
};

void* RunArmed(void* aCall) {
  auto& armed = *static_cast<TArmedCall*>(aCall);
  AllocationsSeen = 0;
  AllocationCountdown = armed.FailAt;
  armed.Call();
  AllocationCountdown = 0;
  armed.Seen = AllocationsSeen;
  return nullptr;
}

// Runs the call on a thread of its own whose k-th allocation fails (none
// for 0); answers how many allocations it made.
int RunOnThread(const std::function<void()>& aCall, int aFailAt) {
  TArmedCall armed{aCall, aFailAt};
  pthread_t thread;
  if (::pthread_create(&thread, nullptr, &RunArmed, &armed) != 0) return -1;
  ::pthread_join(thread, nullptr);
  return armed.Seen;
}

// Runs the call once as it is, to count its allocations, then once for
// each of them with that one failing; after each, `aCheck` holds.
// `aPrepare` sets up each round; nothing but the call runs armed.
void FailAtEveryAllocation(const std::function<void()>& aPrepare,
                           const std::function<void()>& aCall,
                           const std::function<void(int)>& aCheck) {
  aPrepare();
  const int allocations = RunOnThread(aCall, 0);
  ASSERT_GT(allocations, 0);
  aCheck(0);
  for (int k = 1; k <= allocations; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(allocations) +
                 " failed");
    aPrepare();
    RunOnThread(aCall, k);
    aCheck(k);
  }
}

// Two host procedures; the last line the library logged went to the one
// named here.
std::atomic<void*> LastLineTo{nullptr};
void stdcall FirstCallBack(const char16_t*) { LastLineTo = reinterpret_cast<void*>(&FirstCallBack); }
void stdcall SecondCallBack(const char16_t*) {
  LastLineTo = reinterpret_cast<void*>(&SecondCallBack);
}

class AllocationFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::PlaceModules(FRoot / u"SYSTEM", "full", {"kv_jarro.dll", "kv_nessi.dll"});
    Load(true);
  }
  void TearDown() override {
    FLib.reset();
    ReleaseLeftModules();
  }

  // The library afresh, with the first procedure as callback and, when
  // asked, the root set.
  void Load(bool aWithRoot) {
    FLib = std::make_unique<TLibrary>();
    ASSERT_TRUE(FLib->Loaded());
    EXPORT(*FLib, SetCryptDebugCallBackProc)(&FirstCallBack);
    if (aWithRoot) SetRoot();
  }
  void SetRoot() {
    std::u16string root = FRoot.Path();
    EXPORT(*FLib, SetDllRoot)(root.data());
  }
  // A module that a round left loaded is released before the next one.
  static void ReleaseLeftModules() {
    for (const char16_t* file : {u"kv_jarro.dll", u"kv_nessi.dll"})
      for (int i = 0; i < 100; ++i) {
        const platform::ModuleHandle left = platform::FindLoadedModule(file, false);
        if (left == 0) break;
        platform::FreeModule(left);
      }
  }

  int32_t Status(std::u16string aType) {
    return EXPORT(*FLib, GetCryptoEngineStatus)(aType.data());
  }
  // The procedure the library logs to now: an unknown type logs a line.
  void* LibraryCallBack() {
    LastLineTo = nullptr;
    Status(u"no such engine type");
    return LastLineTo.load();
  }

  testsupport::TTempDir FRoot;
  std::unique_ptr<TLibrary> FLib;
};

// A set that runs out of memory leaves the library and every module on one
// procedure, the old or the new.
TEST_F(AllocationFailure, SetCryptDebugCallBackProc) {
  ASSERT_EQ(Status(u"Jasper SSL"), 1);
  ASSERT_EQ(Status(u"Nimbus CSP"), 1);
  const auto jasper = fixture::TFixtureControl::OfLoaded(u"kv_jarro.dll");
  const auto nimbus = fixture::TFixtureControl::OfLoaded(u"kv_nessi.dll");
  const auto set = EXPORT(*FLib, SetCryptDebugCallBackProc);
  TCryptDebugCallBack next = &FirstCallBack;
  FailAtEveryAllocation(
      [&] { next = next == &FirstCallBack ? &SecondCallBack : &FirstCallBack; },
      [&] { set(next); },
      [&](int) {
        const void* library = LibraryCallBack();
        EXPECT_EQ(jasper.LastCallback(), library);
        EXPECT_EQ(nimbus.LastCallback(), library);
      });
}

// A first load that runs out of memory leaves the type to be loaded again,
// or loaded; either way its module is handed every later procedure.
TEST_F(AllocationFailure, FirstModuleLoad) {
  decltype(&::GetCryptoEngineStatus) getStatus = nullptr;
  std::u16string type = u"Jasper SSL";
  FailAtEveryAllocation(
      [&] {
        FLib.reset();
        ReleaseLeftModules();
        Load(true);
        getStatus = EXPORT(*FLib, GetCryptoEngineStatus);
      },
      [&] { getStatus(type.data()); },
      [&](int) {
        EXPECT_EQ(Status(type), 1);
        EXPORT(*FLib, SetCryptDebugCallBackProc)(&SecondCallBack);
        const auto jasper = fixture::TFixtureControl::OfLoaded(u"kv_jarro.dll");
        ASSERT_TRUE(jasper.Bound());
        EXPECT_EQ(jasper.LastCallback(), reinterpret_cast<void*>(&SecondCallBack));
      });
}

// A root that runs out of memory is not kept: set again, its modules are
// found.
TEST_F(AllocationFailure, SetDllRoot) {
  decltype(&::SetDllRoot) setDllRoot = nullptr;
  std::u16string root = FRoot.Path();
  FailAtEveryAllocation(
      [&] {
        FLib.reset();
        ReleaseLeftModules();
        Load(false);
        setDllRoot = EXPORT(*FLib, SetDllRoot);
      },
      [&] { setDllRoot(root.data()); },
      [&](int) {
        SetRoot();
        EXPECT_EQ(Status(u"Jasper SSL"), 1);
      });
}

}  // namespace

namespace {

// A library loaded while memory runs short loads all the same; its exports
// answer as for any failure, or as usual.
TEST_F(AllocationFailure, LibraryLoad) {
  FLib.reset();
  void* library = nullptr;
  FailAtEveryAllocation(
      [&] {},
      [&] { library = ::dlopen(SELVANE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL); },
      [&](int) {
        ASSERT_NE(library, nullptr);
        const auto status = reinterpret_cast<decltype(&::GetCryptoEngineStatus)>(
            ::dlsym(library, "GetCryptoEngineStatus"));
        const auto setCallBack = reinterpret_cast<decltype(&::SetCryptDebugCallBackProc)>(
            ::dlsym(library, "SetCryptDebugCallBackProc"));
        std::u16string type = u"Emulation/2.0";
        const int32_t answer = status(type.data());
        EXPECT_TRUE(answer == 1 || answer == -1) << answer;
        setCallBack(&FirstCallBack);
        setCallBack(nullptr);
        ::dlclose(library);
      });
}

}  // namespace
