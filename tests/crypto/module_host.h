// A test that is a host of the built library: the library loaded afresh,
// with a debug callback of the test's choice and a root whose SYSTEM/
// holds the fixture modules of "Jasper SSL" and "Nimbus CSP".
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "include/selvane2x.h"
#include "platform/modules.h"
#include "tests/crypto/test_support.h"

namespace testsupport {

class TModuleHostTest : public ::testing::Test {
 protected:
  explicit TModuleHostTest(TCryptDebugCallBack aCallBack) : FCallBack(aCallBack) {}

  void SetUp() override {
    PlaceModules(FRoot / u"SYSTEM", "full", {"kv_jarro.dll", "kv_nessi.dll"});
    Load();
  }
  void TearDown() override {
    FLib.reset();
    ReleaseLeftModules();
  }

  void Load(bool aWithRoot = true) {
    FLib = std::make_unique<TLibrary>();
    ASSERT_TRUE(FLib->Loaded());
    EXPORT(*FLib, SetCryptDebugCallBackProc)(FCallBack);
    if (aWithRoot) SetRoot();
  }
  // The library afresh once the modules a cancelled or failed call left
  // loaded are gone.
  void Reload(bool aWithRoot = true) {
    FLib.reset();
    ReleaseLeftModules();
    Load(aWithRoot);
  }
  static void ReleaseLeftModules() {
    for (const char16_t* file : {u"kv_jarro.dll", u"kv_nessi.dll"})
      for (int i = 0; i < 100; ++i) {
        const platform::ModuleHandle left = platform::FindLoadedModule(file, false);
        if (left == 0) break;
        platform::FreeModule(left);
      }
  }

  void SetRoot() {
    std::u16string root = FRoot.Path();
    EXPORT(*FLib, SetDllRoot)(root.data());
  }
  int32_t Status(std::u16string aType) {
    return EXPORT(*FLib, GetCryptoEngineStatus)(aType.data());
  }

  TTempDir FRoot;
  std::unique_ptr<TLibrary> FLib;

 private:
  TCryptDebugCallBack FCallBack;
};

}  // namespace testsupport
