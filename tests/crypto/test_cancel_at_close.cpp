// A host thread cancelled at each close() that an export reaches: it ends
// as cancelled, the process lives, and the library goes on as if the call
// had not been made or had been made whole.
//
// This program defines close() itself and exports it (see
// tests/CMakeLists.txt), so the library's calls reach it too; a thread can
// arm a cancel of itself at its k-th close.  A close inside a destructor is
// where a cancel used to end the whole process.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "include/selvane2x.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "tests/crypto/test_support.h"
#include "tests/fixtures/engine_module/fixture_control.h"

namespace {

thread_local int CloseCountdown = 0;  // armed while > 0: cancels where it reaches 0
thread_local int ClosesSeen = 0;

}  // namespace

extern "C" int close(int fd) {
  using TClose = int (*)(int);
  static const auto real = reinterpret_cast<TClose>(::dlsym(RTLD_NEXT, "close"));
  ++ClosesSeen;
  if (CloseCountdown > 0 && --CloseCountdown == 0) ::pthread_cancel(::pthread_self());
  return real(fd);
}

namespace {

using testsupport::TLibrary;
using testsupport::TLogCapture;

struct TArmedCall {
  const std::function<void()>& Call;
  int CancelAt;   // 0: not armed
  int Seen = 0;   // the closes the call reached
};

void* RunArmed(void* aCall) {
  auto& armed = *static_cast<TArmedCall*>(aCall);
  ClosesSeen = 0;
  CloseCountdown = armed.CancelAt;
  struct TCount {
    TArmedCall& Armed;
    ~TCount() {
      Armed.Seen = ClosesSeen;
      CloseCountdown = 0;
    }
  } count{armed};
  armed.Call();
  ::pthread_testcancel();  // a cancel held off inside the call takes effect here
  return nullptr;
}

// Runs the call on a thread of its own, cancelled at its k-th close (never
// for 0); answers the thread's result and how many closes it reached.
std::pair<void*, int> RunOnThread(const std::function<void()>& aCall, int aCancelAt) {
  TArmedCall armed{aCall, aCancelAt};
  pthread_t thread;
  if (::pthread_create(&thread, nullptr, &RunArmed, &armed) != 0) return {nullptr, -1};
  void* result = nullptr;
  ::pthread_join(thread, &result);
  return {result, armed.Seen};
}

// Runs the call once as it is, to count its closes, then once for each of
// them with a cancel armed there; after each, the thread ended as cancelled
// and `aCheck` holds.  `aPrepare` sets up each round.
void CancelAtEveryClose(const std::function<void()>& aPrepare,
                        const std::function<void()>& aCall,
                        const std::function<void(int)>& aCheck) {
  aPrepare();
  const auto [result, closes] = RunOnThread(aCall, 0);
  ASSERT_EQ(result, nullptr);
  ASSERT_GT(closes, 0);
  aCheck(0);
  for (int k = 1; k <= closes; ++k) {
    SCOPED_TRACE("cancelled at close " + std::to_string(k) + " of " + std::to_string(closes));
    aPrepare();
    const auto [cancelled, seen] = RunOnThread(aCall, k);
    EXPECT_GE(seen, k);
    EXPECT_EQ(cancelled, PTHREAD_CANCELED);
    aCheck(k);
  }
}

void stdcall OtherCallBack(const char16_t*) {}

class CancelAtClose : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::PlaceModules(FRoot / u"SYSTEM", "full", {"kv_jarro.dll", "kv_nessi.dll"});
    Load();
  }

  // The library afresh, with the capture as callback and the root set.
  void Load() {
    FLib = std::make_unique<TLibrary>();
    ASSERT_TRUE(FLib->Loaded());
    EXPORT(*FLib, SetCryptDebugCallBackProc)(&TLogCapture::Receive);
    std::u16string root = FRoot.Path();
    EXPORT(*FLib, SetDllRoot)(root.data());
  }

  int32_t Status(std::u16string aType) {
    return EXPORT(*FLib, GetCryptoEngineStatus)(aType.data());
  }

  testsupport::TTempDir FRoot;
  std::unique_ptr<TLibrary> FLib;
};

TEST_F(CancelAtClose, SetCryptDebugCallBackProc) {
  ASSERT_EQ(Status(u"Jasper SSL"), 1);
  ASSERT_EQ(Status(u"Nimbus CSP"), 1);
  const auto jasper = fixture::TFixtureControl::OfLoaded(u"kv_jarro.dll");
  const auto nimbus = fixture::TFixtureControl::OfLoaded(u"kv_nessi.dll");
  // Each round sets the other callback; however the set ends, every module
  // holds it afterwards.
  TCryptDebugCallBack next = &OtherCallBack;
  CancelAtEveryClose(
      [&] { next = next == &OtherCallBack ? &TLogCapture::Receive : &OtherCallBack; },
      [&] { EXPORT(*FLib, SetCryptDebugCallBackProc)(next); },
      [&](int) {
        EXPECT_EQ(jasper.LastCallback(), reinterpret_cast<void*>(next));
        EXPECT_EQ(nimbus.LastCallback(), reinterpret_cast<void*>(next));
      });
}

// A first load, in a library loaded afresh each round; a module that a
// cancelled round left loaded is released before the next one.
TEST_F(CancelAtClose, FirstModuleLoad) {
  const auto release = [] {
    for (int i = 0; i < 100; ++i) {
      const platform::ModuleHandle left = platform::FindLoadedModule(u"kv_jarro.dll", false);
      if (left == 0) return;
      platform::FreeModule(left);
    }
  };
  CancelAtEveryClose(
      [&] {
        FLib.reset();
        release();
        Load();
      },
      [&] { Status(u"Jasper SSL"); },
      [&](int) {
        // The type is usable, and its module holds the host's callback.
        EXPECT_EQ(Status(u"Jasper SSL"), 1);
        const auto jasper = fixture::TFixtureControl::OfLoaded(u"kv_jarro.dll");
        ASSERT_TRUE(jasper.Bound());
        EXPECT_EQ(jasper.LastCallback(), reinterpret_cast<void*>(&TLogCapture::Receive));
      });
  FLib.reset();
  release();
}

// A save cut short leaves the old file or the new one, and nothing beside it.
TEST_F(CancelAtClose, SaveSignedDataToFile) {
  std::u16string type = u"Emulation/2.0";
  void* handle = EXPORT(*FLib, InitCryptoEngine)(type.data());
  ASSERT_NE(handle, nullptr);
  const std::u16string dir = FRoot / u"out";
  ASSERT_TRUE(platform::MakeDirectories(dir));
  std::u16string file = dir + u"/signed.bin";
  unsigned char data[6] = {'n', 'e', 'w', 'd', 'a', 't'};
  unsigned char sign[3] = {'s', 'i', 'g'};
  CancelAtEveryClose(
      [&] { ASSERT_TRUE(platform::WriteWholeFile(file, "old", 3)); },
      [&] { EXPORT(*FLib, SaveSignedDataToFile)(handle, data, 6, sign, 3, file.data()); },
      [&](int) {
        std::vector<std::u16string> names;
        ASSERT_TRUE(platform::ListDirectory(dir, names));
        EXPECT_EQ(names, std::vector<std::u16string>{u"signed.bin"});
        std::string contents;
        ASSERT_TRUE(platform::ReadWholeFile(file, contents));
        EXPECT_TRUE(contents == "old" || contents == "newdatsig") << contents;
      });
  EXPORT(*FLib, DoneCryptoEngine)(handle);
}

}  // namespace
