/*
 * Exercises the module API on shared-library fixtures: loading them, finding them by file name,
 * address or symbol, counting references until a handle goes stale, and refusing handles and files
 * that name no usable module. Each test frees what it loaded, so later tests can expect a lookup
 * of the same name to give 0. Some tests build scratch trees with TTempTree and change directory
 * with TScopedDirectory, to show that a module's name is fixed by the file that was mapped.
 * Inline-assembly helpers read the raw x87 control word and MXCSR, so FloatingPointGuard is
 * checked against the registers themselves. TFifoWatchdog puts a time limit on loads that could
 * block on a FIFO.
 */
#include "platform/modules.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/text.h"
#include "loaded_extent.h"
#include "scoped_directory.h"
#include "temp_tree.h"

using namespace platform;
using platform_test::TScopedDirectory;

namespace {

// The module API takes UTF-16 paths, so the build-time FIXTURE_DIR text is converted once here and
// the names below are joined onto it.
const std::u16string FixtureDir = FromUtf8(FIXTURE_DIR "/platform");
const std::u16string SignDataName = u"libfixture_signdata.so";
const std::u16string LinksSignDataName = u"libfixture_links_signdata.so";
const std::u16string VersionedName = u"libfixture_versioned.so";
const std::u16string FpuName = u"libfixture_fpu.so";

// Joins with a single slash. ModuleFileName must give back exactly this text for a module loaded
// through it.
std::u16string Fixture(const std::u16string& name) { return FixtureDir + u"/" + name; }

// fnstcw is the no-wait store: it reads the control word without first handling pending x87
// exceptions.
unsigned short X87Control() {
  unsigned short value;
  asm volatile("fnstcw %0" : "=m"(value));
  return value;
}

// stmxcsr stores the whole register, control bits and sticky flags alike. Callers mask with
// MxcsrFlags when they need to compare only one of the two parts.
unsigned int Mxcsr() {
  unsigned int value;
  asm volatile("stmxcsr %0" : "=m"(value));
  return value;
}

// Loads any control word, so the test can leave the x87 unit in a state that a guard must then
// undo.
void SetX87Control(unsigned short value) { asm volatile("fldcw %0" : : "m"(value)); }

// The low six MXCSR bits are the sticky exception flags. The bits above them are masks and
// rounding control.
constexpr unsigned int MxcsrFlags = 0x3F;

// Defined in the test executable itself. Its address therefore lies in the program's own mapping
// and not in any library.
int ProgramFunction() { return 7; }

TEST(Modules, FindsALoadedModuleByItsExactFileName) {
  const ModuleHandle module = LoadModule(Fixture(VersionedName));
  ASSERT_TRUE(IsValidModule(module)) << ToUtf8(LastErrorText());

  // Passing false makes the lookup take no reference, so one FreeModule at the end balances the
  // single load.
  EXPECT_EQ(FindLoadedModule(VersionedName, false), module);
  EXPECT_EQ(FindLoadedModule(Fixture(VersionedName), false), module);
  // "/./" is folded before matching, but the comparison is exact in every other way: changing
  // case, dropping "lib" or ".so", adding a trailing space and passing the empty string all fail.
  EXPECT_EQ(FindLoadedModule(FixtureDir + u"/./" + VersionedName, false), module);
  for (const std::u16string other :
       {u"LIBFIXTURE_VERSIONED.SO", u"libfixture_Versioned.so", u"libfixture_versioned",
        u"fixture_versioned.so", u"libfixture_versioned.so ", u""}) {
    SCOPED_TRACE(ToUtf8(other));
    EXPECT_EQ(FindLoadedModule(other, false), 0u);
  }

  EXPECT_EQ(ModuleFileName(module), Fixture(VersionedName));
  void* entry = ModuleSymbol(module, "VersionedFixture");
  ASSERT_NE(entry, nullptr);
  // Going back from a symbol's address gives the handle of the module that defines it.
  EXPECT_EQ(ModuleOfAddress(entry), module);
  EXPECT_TRUE(FreeModule(module));
}

// Three references exist: two loads give the same handle, and a lookup with true adds the third.
// Only the third FreeModule unloads the library, and after that every call on the old handle is
// refused.
TEST(Modules, ReleasedUntilGoneThenTheHandleIsStale) {
  const ModuleHandle first = LoadModule(Fixture(VersionedName));
  ASSERT_TRUE(IsValidModule(first));
  EXPECT_EQ(LoadModule(Fixture(VersionedName)), first);
  EXPECT_EQ(FindLoadedModule(VersionedName, true), first);  // a third reference
  EXPECT_EQ(FindLoadedModule(VersionedName, false), first);  // no reference

  // Counts 3, 2, 1. Before each release the module must still be found, so no release before the
  // last one unmaps it.
  for (int reference = 3; reference > 0; --reference) {
    SCOPED_TRACE(reference);
    EXPECT_EQ(FindLoadedModule(VersionedName, false), first);
    EXPECT_TRUE(FreeModule(first));
  }
  // A failed lookup leaves ENOENT as the last error, not just a 0 handle.
  EXPECT_EQ(FindLoadedModule(VersionedName, false), 0u);
  EXPECT_EQ(GetLastError(), static_cast<Cardinal>(ENOENT));

  EXPECT_EQ(ModuleFileName(first), u"");
  EXPECT_EQ(ModuleSymbol(first, "VersionedFixture"), nullptr);
  EXPECT_FALSE(FreeModule(first));
}

// Loading the links fixture pulls in libfixture_signdata.so as a dependency. That dependency gets
// a handle of its own, and it holds a reference only through the fixture that needs it.
TEST(Modules, SymbolsCountOnlyInTheModuleThatDefinesThem) {
  const ModuleHandle links = LoadModule(Fixture(LinksSignDataName));
  ASSERT_TRUE(IsValidModule(links)) << ToUtf8(LastErrorText());
  const ModuleHandle signData = FindLoadedModule(SignDataName, false);
  ASSERT_TRUE(IsValidModule(signData));  // loaded as a dependency
  EXPECT_NE(signData, links);

  // Symbol lookup stays inside the module that is asked and does not search its dependencies.
  // SignData lives only in the dependency, so asking links for it fails with ENOENT.
  EXPECT_EQ(ModuleSymbol(links, "SignData"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<Cardinal>(ENOENT));

  void* entry = ModuleSymbol(signData, "SignData");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(reinterpret_cast<int (*)()>(entry)(), 42);
  EXPECT_EQ(ModuleSymbol(signData, "signdata"), nullptr);  // case counts
  EXPECT_EQ(ModuleSymbol(signData, "NoSuchEntry"), nullptr);
  // A null name gives nullptr, the same as an unknown name.
  EXPECT_EQ(ModuleSymbol(signData, nullptr), nullptr);
  // Nobody opened the dependency itself, so there is no reference to give back.
  EXPECT_FALSE(FreeModule(signData));
  // Still loaded, because the links fixture keeps it.
  EXPECT_NE(FindLoadedModule(SignDataName, false), 0u);

  EXPECT_TRUE(FreeModule(links));
  // Releasing the last reference to links unloads the dependency it brought in.
  EXPECT_EQ(FindLoadedModule(SignDataName, false), 0u);  // went with it
}

// Lookups walk the loader's list while other threads load and unload.
TEST(Modules, LookupsAreSafeWhileAnotherThreadLoadsAndUnloads) {
  std::atomic<bool> done{false};
  std::thread loader([&] {
    // Runs 300 load and free cycles of the same fixture. The module keeps appearing and vanishing
    // under the lookups below.
    for (int i = 0; i < 300; ++i) {
      const ModuleHandle module = LoadModule(Fixture(VersionedName));
      if (module != 0) FreeModule(module);
    }
    done = true;
  });
  int rounds = 0;
  // The rounds == 0 test makes the lookup run at least once, even if the loader thread is done
  // before this loop starts.
  while (!done || rounds == 0) {
    // A handle found a moment ago may be stale by now: "" is fine then.
    const ModuleHandle found = FindLoadedModule(VersionedName, false);
    if (found != 0) {
      // The handle may have been unloaded between the lookup and this call, so ModuleFileName must
      // then give "" instead of reading freed loader data.
      const std::u16string name = ModuleFileName(found);
      EXPECT_TRUE(name.empty() || name == Fixture(VersionedName)) << ToUtf8(name);
    }
    ++rounds;
  }
  loader.join();
  // Each load was paired with a free, so nothing is left once the thread has been joined.
  EXPECT_EQ(FindLoadedModule(VersionedName, false), 0u);
}

TEST(Modules, HandlesThatNameNoModuleAreRefusedSafely) {
  int local = 0;
  const auto heap = std::make_unique<long[]>(64);
  // Covers small integers, stack, heap and code addresses, and all bits set. None of these is a
  // handle returned by a load.
  const ModuleHandle bogus[] = {0,
                                1,
                                32,
                                33,
                                reinterpret_cast<ModuleHandle>(&local),
                                reinterpret_cast<ModuleHandle>(heap.get()),
                                reinterpret_cast<ModuleHandle>(&ProgramFunction),
                                ~ModuleHandle{0}};
  for (const ModuleHandle handle : bogus) {
    SCOPED_TRACE(handle);
    // Handle 0 is skipped here because ModuleFileName(0) names the program.
    if (handle != 0) {
      EXPECT_EQ(ModuleFileName(handle), u"");
    }
    EXPECT_EQ(ModuleSymbol(handle, "SignData"), nullptr);
    EXPECT_FALSE(FreeModule(handle));
    // Each refusal also sets a nonzero last error.
    EXPECT_NE(GetLastError(), ErrorSuccess);
  }
  // Addresses outside every mapped module, including null, give 0.
  EXPECT_EQ(ModuleOfAddress(nullptr), 0u);
  EXPECT_EQ(ModuleOfAddress(&local), 0u);
  EXPECT_EQ(ModuleOfAddress(heap.get()), 0u);
}

TEST(Modules, TheProgramIsModuleZeroAndALoadedModule) {
  // The kernel's /proc/self/exe link gives the executable's path, which is what both handle 0 and
  // the program's real handle must name.
  const std::u16string exe = FromUtf8(std::filesystem::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(ModuleFileName(0), exe);

  const ModuleHandle program = ModuleOfAddress(reinterpret_cast<const void*>(&ProgramFunction));
  ASSERT_TRUE(IsValidModule(program));
  EXPECT_EQ(ModuleFileName(program), exe);
  // ExtractFileName drops the directory, so a lookup by the bare file name finds the program among
  // the loaded modules.
  EXPECT_EQ(FindLoadedModule(ExtractFileName(exe), false), program);
  EXPECT_EQ(ProgramFunction(), 7);
}

TEST(Modules, FailedLoadsSetTheErrorAndKeepTheLoaderText) {
  platform_test::TTempTree tree;
  const std::string text = "not a library";
  ASSERT_TRUE(WriteWholeFile(tree / u"text.so", text.data(), text.size()));
  // Files refused before the loader sees them give the system's message;
  // the loader's own failures keep its text, which names the file.
  const struct {
    std::u16string Name;
    Cardinal Code;
    // True when the loader's own message must be kept and must contain the name. False when the
    // text must equal the system message for Code.
    bool bLoaderText;
  } cases[] = {
      {tree / u"missing.so", ENOENT, true},
      {u"libno-such-platform-fixture.so", ENOENT, true},
      {tree / u"text.so", ENOEXEC, false},
      {tree.Path(), EACCES, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Name));
    // Cleared first, so that an error left over from an earlier case cannot make this case pass.
    SetLastError(0);
    EXPECT_EQ(LoadModule(c.Name), 0u);
    EXPECT_EQ(GetLastError(), c.Code);
    const std::u16string detail = LastErrorText();
    if (c.bLoaderText) {
      EXPECT_NE(detail.find(c.Name), std::u16string::npos) << ToUtf8(detail);
    } else {
      EXPECT_EQ(detail, SystemMessage(c.Code));
    }
  }
  // An empty name is refused before any loading, with EINVAL.
  EXPECT_EQ(LoadModule(u""), 0u);
  EXPECT_EQ(GetLastError(), static_cast<Cardinal>(EINVAL));
}

TEST(Modules, FloatingPointGuardUndoesWhatALoadChanged) {
  const unsigned short x87 = X87Control();
  const unsigned int mxcsr = Mxcsr();
  ModuleHandle module = 0;
  {
    // FreeModule below runs after the inner guard has ended, and only this outer guard is still
    // alive around it.
    FloatingPointGuard outer;
    {
      FloatingPointGuard guard;
      module = LoadModule(Fixture(FpuName));
      // If this assertion returns early, the inner guard's destructor still restores both units.
      ASSERT_TRUE(IsValidModule(module)) << ToUtf8(LastErrorText());
      // The fixture really changed both units and left a flag raised.
      EXPECT_NE(X87Control(), x87);
      // Only the control bits are compared, because loading the fixture can also have raised
      // flags.
      EXPECT_NE(Mxcsr() & ~MxcsrFlags, mxcsr & ~MxcsrFlags);
      EXPECT_NE(Mxcsr() & MxcsrFlags, 0u);
    }
    EXPECT_EQ(X87Control(), x87);
    // The control part is restored, and every flag is clear, including the one the fixture raised.
    EXPECT_EQ(Mxcsr(), mxcsr & ~MxcsrFlags);
    EXPECT_TRUE(FreeModule(module));
  }
  {
    // The guard restores on every way out, also after a load that failed.
    FloatingPointGuard guard;
    // A control word different from the saved one, which the guard must undo even though the load
    // below fails.
    SetX87Control(0x0C7B);
    EXPECT_EQ(LoadModule(Fixture(u"missing.so")), 0u);
  }
  EXPECT_EQ(X87Control(), x87);
}

// Only an address where a function starts may be called as one.
TEST(Modules, FunctionSymbolsAreToldFromData) {
  const platform::ModuleHandle module = platform::LoadModule(FromUtf8(FIXTURE_DIR "/dll/libfixture_dll.so"));
  ASSERT_TRUE(platform::IsValidModule(module));
  const auto* start = static_cast<const char*>(platform::ModuleSymbol(module, "Start"));
  const void* data = platform::ModuleSymbol(module, "DataSymbol");
  ASSERT_NE(start, nullptr);
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(platform::IsFunctionSymbol(start));
  // An indirect function's address is the code it resolved to.
  EXPECT_TRUE(platform::IsFunctionSymbol(platform::ModuleSymbol(module, "Indirect")));
  EXPECT_FALSE(platform::IsFunctionSymbol(data));
  const auto* print = static_cast<const char*>(platform::ModuleSymbol(module, "PrintLine"));
  ASSERT_NE(print, nullptr);
  // One byte past the function's start lies inside its code and is not a start.
  EXPECT_FALSE(platform::IsFunctionSymbol(print + 1));  // inside, not its start
  EXPECT_FALSE(platform::IsFunctionSymbol(nullptr));
  EXPECT_TRUE(platform::FreeModule(module));
}

// The name of a loaded module is the file the system mapped: not the name
// the loader keeps made absolute later, which a directory change or a link
// followed by ".." sends elsewhere.
TEST(Modules, TheFileNameIsTheFileMappedWhateverTheCurrentDirectory) {
  platform_test::TTempTree tree;
  // The tree holds the real copy plus decoys. elsewhere/real/relative.so is what
  // "real/relative.so" names once the current directory moves. lib/dotdot.so is what folding
  // "link/.." as text gives, while the kernel follows link to deep/sub and then ".." to deep.
  ASSERT_TRUE(MakeDirectories(tree / u"real") && MakeDirectories(tree / u"deep/sub") &&
              MakeDirectories(tree / u"deep/lib") && MakeDirectories(tree / u"elsewhere/real"));
  ASSERT_TRUE(CopyFile(Fixture(VersionedName), tree / u"real/relative.so"));
  // What the old names would lead to when folded against the wrong place.
  ASSERT_TRUE(CopyFile(Fixture(VersionedName), tree / u"elsewhere/real/relative.so"));
  ASSERT_TRUE(CopyFile(Fixture(VersionedName), tree / u"deep/lib/dotdot.so"));
  ASSERT_TRUE(MakeDirectories(tree / u"lib"));
  ASSERT_TRUE(CopyFile(Fixture(VersionedName), tree / u"lib/dotdot.so"));
  std::filesystem::create_directory_symlink(ToUtf8(tree / u"deep/sub"), ToUtf8(tree / u"link"));
  // A relative link inside real/, so alias.so and relative.so are the same file.
  std::filesystem::create_symlink("relative.so", ToUtf8(tree / u"real/alias.so"));

  ModuleHandle relative = 0, alias = 0;
  {
    TScopedDirectory inTree(tree.Path());
    ASSERT_TRUE(inTree.Changed());
    relative = LoadModule(u"real/relative.so");
    ASSERT_TRUE(IsValidModule(relative)) << ToUtf8(LastErrorText());
    // Another name for the same file gives the same handle and adds a reference.
    alias = LoadModule(u"./real/alias.so");  // the same file once more
    EXPECT_EQ(alias, relative);
  }
  {
    TScopedDirectory elsewhere(tree / u"elsewhere");
    ASSERT_TRUE(elsewhere.Changed());
    // Under the decoy directory the name is still the mapped file's full path, not the relative
    // text it was loaded by.
    EXPECT_EQ(ModuleFileName(relative), tree / u"real/relative.so");
    EXPECT_EQ(FindLoadedModule(u"relative.so", false), relative);
    // From here this relative name reaches the decoy copy, which was never loaded.
    EXPECT_EQ(FindLoadedModule(u"real/relative.so", false), 0u) << "that is another file now";
    EXPECT_EQ(FindLoadedModule(tree / u"real/alias.so", false), relative);
  }
  const ModuleHandle dotdot = LoadModule(tree / u"link/../lib/dotdot.so");
  ASSERT_TRUE(IsValidModule(dotdot)) << ToUtf8(LastErrorText());
  // The kernel resolved link before "..", so the name is under deep/lib, not the lib/ that folding
  // the text would give.
  EXPECT_EQ(ModuleFileName(dotdot), tree / u"deep/lib/dotdot.so");
  EXPECT_EQ(FindLoadedModule(tree / u"link/../lib/dotdot.so", false), dotdot);
  // The text-folded path names a different file, so it is not found.
  EXPECT_EQ(FindLoadedModule(tree / u"lib/dotdot.so", false), 0u);

  EXPECT_TRUE(FreeModule(dotdot));
  // Alias and relative share one handle with two references, so both frees are needed before the
  // module goes.
  EXPECT_TRUE(FreeModule(alias));
  EXPECT_TRUE(FreeModule(relative));
  // Only after both releases are gone is the module no longer found.
  EXPECT_EQ(FindLoadedModule(u"relative.so", false), 0u);
}

// Once the test has waited too long, opens the FIFO for writing: a load that
// blocked opening it for reading then goes on, and the test fails instead of
// hanging.
class TFifoWatchdog {
 public:
  // The thread waits up to 20 seconds for Stop. If Stop does not come, it opens the FIFO for
  // writing, which lets a blocked open for reading go on. O_NONBLOCK makes that open fail with
  // ENXIO instead of blocking when no reader is waiting.
  explicit TFifoWatchdog(const std::u16string& fifo)
      : FThread([this, name = ToUtf8(fifo)] {
          std::unique_lock lock(FLock);
          // The predicate covers spurious wakeups, and also a Stop that came before the wait
          // began.
          if (FDoneSignal.wait_for(lock, std::chrono::seconds(20), [this] { return FDone; }))
            return;
          FTimedOut = true;
          const int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK);
          // The write end is closed at once, so the reader sees end of file.
          if (fd >= 0) ::close(fd);
        }) {}
  ~TFifoWatchdog() { Stop(); }
  TFifoWatchdog(const TFifoWatchdog&) = delete;
  TFifoWatchdog& operator=(const TFifoWatchdog&) = delete;

  // Whether the watchdog had to step in.
  bool Stop() {
    {
      std::lock_guard lock(FLock);
      // Set under the lock, so the waiting thread cannot miss it between checking the predicate
      // and sleeping.
      FDone = true;
    }
    FDoneSignal.notify_all();
    // The joinable check lets the destructor call Stop again after an explicit Stop.
    if (FThread.joinable()) FThread.join();
    return FTimedOut;
  }

 private:
  std::mutex FLock;
  std::condition_variable FDoneSignal;
  bool FDone = false;
  // Written on the watchdog thread and read by Stop after the join.
  std::atomic<bool> FTimedOut{false};
  // Declared last, so it is started only after the mutex, condition variable and flags its lambda
  // uses have been built.
  std::thread FThread;
};

// The loader would block for good opening a FIFO, and die of SIGBUS touching
// a segment that a truncated file does not hold: such files fail first.
TEST(Modules, FilesTheLoaderCannotTakeSafelyFailFirst) {
  platform_test::TTempTree tree;
  std::string image;
  ASSERT_TRUE(ReadWholeFile(Fixture(VersionedName), image));
  // LoadedExtent gives the file length the loaded segments need. A copy cut at that length still
  // loads, and any shorter cut must fail.
  const std::size_t loaded = platform_test::LoadedExtent(image);
  // More than three pages, so the 4096-byte cut, the half cut and the one-byte-short cut are
  // distinct and all lie inside the segments.
  ASSERT_GT(loaded, 3 * 4096u);
  ASSERT_EQ(::mkfifo(ToUtf8(tree / u"fifo.so").c_str(), 0600), 0);
  ASSERT_TRUE(MakeDirectories(tree / u"dir.so"));
  // Dangling until whole.so, the first case, has been written.
  std::filesystem::create_symlink("whole.so", ToUtf8(tree / u"link.so"));

  std::string foreign = image;
  // Only the ELF class byte changes, to 32-bit. The rest of the image is intact.
  foreign[EI_CLASS] = ELFCLASS32;
  const struct {
    const char16_t* Name;
    std::string Contents;  // nothing is written for the FIFO, the directory and the link
    Cardinal Code;         // 0: loads
  } cases[] = {
      {u"whole.so", image, 0},
      {u"link.so", {}, 0},  // links are followed to a regular file
      {u"segments-only.so", image.substr(0, loaded), 0},
      {u"cut-4096.so", image.substr(0, 4096), ENOEXEC},
      {u"cut-half.so", image.substr(0, loaded / 2), ENOEXEC},
      {u"cut-one-byte.so", image.substr(0, loaded - 1), ENOEXEC},
      {u"header-only.so", image.substr(0, sizeof(Elf64_Ehdr)), ENOEXEC},
      {u"empty.so", {}, ENOEXEC},
      {u"32-bit.so", foreign, ENOEXEC},
      {u"fifo.so", {}, EACCES},
      {u"dir.so", {}, EACCES},
  };
  for (const auto& c : cases) {
    const std::u16string path = tree / c.Name;
    SCOPED_TRACE(ToUtf8(path));
    // Empty contents otherwise mean "write nothing", so empty.so is named to get a zero-length
    // file.
    if (!c.Contents.empty() || std::u16string_view(c.Name) == u"empty.so") {
      ASSERT_TRUE(WriteWholeFile(path, c.Contents.data(), c.Contents.size()));
    }
    // A fresh watchdog for each case, so any case whose load blocks on the FIFO is released and
    // reported.
    TFifoWatchdog watchdog(tree / u"fifo.so");
    SetLastError(0);
    const ModuleHandle module = LoadModule(path);
    // Stop returns true only when the watchdog had to open the FIFO.
    EXPECT_FALSE(watchdog.Stop()) << "the load waited on the FIFO";
    if (c.Code == 0) {
      ASSERT_TRUE(IsValidModule(module)) << ToUtf8(LastErrorText());
      EXPECT_TRUE(FreeModule(module));
    } else {
      EXPECT_EQ(module, 0u);
      EXPECT_EQ(GetLastError(), c.Code);
      EXPECT_EQ(LastErrorText(), SystemMessage(c.Code));
    }
  }
  for (const char* device : {"/dev/null", "/dev/zero"}) {
    SCOPED_TRACE(device);
    EXPECT_EQ(LoadModule(FromUtf8(device)), 0u);
    // Device files are refused with EACCES, like the FIFO and the directory.
    EXPECT_EQ(GetLastError(), static_cast<Cardinal>(EACCES));
  }
}

}  // namespace
