// A host thread that runs out of memory at each allocation an export makes:
// the export answers as it does for any failure, and the library is left as
// if the call had not been made or had been made whole.
//
// This program defines operator new itself and exports it (see
// tests/CMakeLists.txt), so the library's allocations reach it too; a thread
// can arm a failure of its k-th allocation.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "include/selvane2x.h"
#include "platform/modules.h"
#include "tests/crypto/armed_thread.h"
#include "tests/crypto/module_host.h"
#include "tests/crypto/test_support.h"
#include "tests/fixtures/engine_module/fixture_control.h"

void* operator new(std::size_t size) {
  using TNew = void* (*)(std::size_t);
  // The next definition (the C++ run-time's, or a sanitizer's), so that
  // what it gives is freed by its own operator delete.
  static const auto next = reinterpret_cast<TNew>(::dlsym(RTLD_NEXT, "_Znwm"));
  if (testsupport::TThreadEvents::Reached()) throw std::bad_alloc();
  return next(size);
}

namespace {

// Runs the call once as it is, then once with each allocation it makes
// failing; after each, `aCheck` holds.
void FailAtEveryAllocation(const std::function<void()>& aPrepare,
                           const std::function<void()>& aCall,
                           const std::function<void(int)>& aCheck) {
  testsupport::ArmEveryEvent("allocation", aPrepare, aCall, [&](int k, void*) { aCheck(k); });
}

// Two host procedures; the last line the library logged went to the one
// named here.
std::atomic<void*> LastLineTo{nullptr};
void stdcall FirstCallBack(const char16_t*) { LastLineTo = reinterpret_cast<void*>(&FirstCallBack); }
void stdcall SecondCallBack(const char16_t*) {
  LastLineTo = reinterpret_cast<void*>(&SecondCallBack);
}

class AllocationFailure : public testsupport::TModuleHostTest {
 protected:
  AllocationFailure() : TModuleHostTest(&FirstCallBack) {}

  // The procedure the library logs to now: an unknown type logs a line.
  void* LibraryCallBack() {
    LastLineTo = nullptr;
    Status(u"no such engine type");
    return LastLineTo.load();
  }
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
        Reload(true);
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
        Reload(false);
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
