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
#include "tests/crypto/armed_thread.h"
#include "tests/crypto/module_host.h"
#include "tests/crypto/test_support.h"
#include "tests/fixtures/engine_module/fixture_control.h"

extern "C" int close(int fd) {
  using TClose = int (*)(int);
  static const auto real = reinterpret_cast<TClose>(::dlsym(RTLD_NEXT, "close"));
  if (testsupport::TThreadEvents::Reached()) ::pthread_cancel(::pthread_self());
  return real(fd);
}

namespace {

using testsupport::TLogCapture;

// Runs the call once as it is, then once cancelled at each close it
// reaches; after each, the thread ended as cancelled and `aCheck` holds.
void CancelAtEveryClose(const std::function<void()>& aPrepare,
                        const std::function<void()>& aCall,
                        const std::function<void(int)>& aCheck) {
  testsupport::ArmEveryEvent("close", aPrepare, aCall, [&](int k, void* aResult) {
    EXPECT_EQ(aResult, k == 0 ? nullptr : PTHREAD_CANCELED);
    aCheck(k);
  });
}

void stdcall OtherCallBack(const char16_t*) {}

class CancelAtClose : public testsupport::TModuleHostTest {
 protected:
  CancelAtClose() : TModuleHostTest(&TLogCapture::Receive) {}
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
  CancelAtEveryClose(
      [&] { Reload(); },
      [&] { Status(u"Jasper SSL"); },
      [&](int) {
        // The type is usable, and its module holds the host's callback.
        EXPECT_EQ(Status(u"Jasper SSL"), 1);
        const auto jasper = fixture::TFixtureControl::OfLoaded(u"kv_jarro.dll");
        ASSERT_TRUE(jasper.Bound());
        EXPECT_EQ(jasper.LastCallback(), reinterpret_cast<void*>(&TLogCapture::Receive));
      });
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
